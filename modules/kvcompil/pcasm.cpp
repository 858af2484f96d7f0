// The p-code line assembler: two passes over the lines (label offsets, then
// words), then a walk of every path for the deepest stack depth.  Scratch
// tables come from the caller's storage context (allocation there may unwind,
// so no frame here holds anything with a destructor).
#include "kvcompil/pcasm.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "ob/obpcode.h"
#include "rt/rtexec.h"

namespace {

// Counted in 16-bit words: 32767 words are 65534 bytes, the largest even count a uint16_t can
// hold. The second pass sizes its scratch buffers by it, and the first pass refuses longer code
// before those buffers exist.
constexpr uint32_t kMaxWords = 32767;  // code length is a 16-bit byte count
constexpr uint16_t kMaxOperands = 3;

// The name points into the source text and has no terminating NUL, so it is compared by length and
// bytes, and the text must outlive both passes.
struct Label {
  const char* name;
  uint32_t length;
  uint16_t offset;  // byte offset
};

// State shared by the passes. The first fills the label table, the second needs it complete to
// fill the code and lines, and the depth walk reads those two. It has to stay plain data, because
// pcasm_assemble clears it with memset.
struct Asm {
  StgContext* storage;
  StgPoolId pool;
  const char* text;
  uint32_t length;
  uint16_t first_line;
  Label* labels;
  uint32_t label_count;
  uint32_t label_capacity;
  uint16_t* code;  // scratch, kMaxWords words
  // Stays zero through the first pass, which keeps its own offset. Byte offsets are twice this
  // count.
  uint32_t words;
  ObPcodeLine* lines;
  uint32_t line_count;
  PcAsmResult* out;
};

// Records the line and a message, and returns false so a caller can return the failure directly.
// The format must hold exactly one %s, so messages without a word end in "%s" and pass "". The
// word need not be NUL-terminated; it is copied into a local buffer and cut to 39 characters.
bool pcasm_fail(Asm& a, uint16_t line, const char* format, const char* word, uint32_t word_length) {
  a.out->error_line = line;
  char w[40];
  uint32_t n = word_length < sizeof w - 1 ? word_length : (uint32_t)sizeof w - 1;
  memcpy(w, word ? word : "", word ? n : 0);
  w[word ? n : 0] = 0;
  snprintf(a.out->message, sizeof a.out->message, format, w);
  return false;
}

bool pcasm_ident_start(char c) { return isalpha((unsigned char)c) || c == '_'; }
bool pcasm_ident_char(char c) { return isalnum((unsigned char)c) || c == '_'; }

// One line cut into its label, opcode word and operand words.
struct LinePieces {
  // Null when the line has no label. The pointers in this struct refer to the source line itself.
  const char* label;
  uint32_t label_length;
  // Null for a blank line, a comment or a label standing alone; both passes then emit nothing for
  // the line.
  const char* op;
  uint32_t op_length;
  const char* operand[kMaxOperands + 1];
  uint32_t operand_length[kMaxOperands + 1];
  uint16_t operands;  // up to kMaxOperands + 1 (one too many is an error)
};

// Fails solely when the text after an optional label cannot begin an opcode. It does not check the
// operand count or the opcode name, which is left to the passes.
bool pcasm_split(Asm& a, const char* p, const char* end, uint16_t line, LinePieces* parts) {
  memset(parts, 0, sizeof *parts);
  // The comment ends the line.
  for (const char* q = p; q < end; ++q)
    if (*q == ';' || (*q == '/' && q + 1 < end && q[1] == '/')) {
      end = q;
      break;
    }
  // Commas count as blanks, so "return 0, 0x1" and "return 0 0x1" split alike. Skipping '\r' lets
  // lines ending in CR LF through.
  auto skip = [&]() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == ',' || *p == '\r')) ++p;
  };
  skip();
  if (p < end && pcasm_ident_start(*p)) {
    const char* w = p;
    while (p < end && pcasm_ident_char(*p)) ++p;
    // A first word is a label only if the colon touches it; "top:" is one, "top :" is not.
    if (p < end && *p == ':') {
      parts->label = w;
      parts->label_length = (uint32_t)(p - w);
      ++p;
      skip();
    } else {
      // The word was the opcode, so step back and let the code below read it again.
      p = w;
    }
  }
  if (p >= end) return true;
  if (!pcasm_ident_start(*p)) return pcasm_fail(a, line, "unexpected text \"%s\"", p, (uint32_t)(end - p));
  parts->op = p;
  while (p < end && pcasm_ident_char(*p)) ++p;
  parts->op_length = (uint32_t)(p - parts->op);
  for (;;) {
    skip();
    if (p >= end) break;
    // Stops once a fourth operand is stored. That one extra is enough for the second pass to see a
    // count that is too high, and it keeps the writes inside the arrays.
    if (parts->operands > kMaxOperands) break;
    const char* w = p;
    while (p < end && *p != ' ' && *p != '\t' && *p != ',' && *p != '\r') ++p;
    parts->operand[parts->operands] = w;
    parts->operand_length[parts->operands] = (uint32_t)(p - w);
    ++parts->operands;
  }
  return true;
}

// Labels are case-sensitive, unlike opcodes. The returned pointer goes into a table that the first
// pass may reallocate, so it must not be kept while labels are still being added.
const Label* pcasm_find_label(const Asm& a, const char* name, uint32_t length) {
  for (uint32_t i = 0; i < a.label_count; ++i)
    if (a.labels[i].length == length && memcmp(a.labels[i].name, name, length) == 0) return &a.labels[i];
  return nullptr;
}

// Accepts -32768 to 65535 in decimal or hex, so signed and unsigned operands share one 16-bit
// word. For "-1", v is 1 and 0x10000 - 1 gives 0xFFFF.
bool pcasm_number(const char* w, uint32_t n, uint16_t* value) {
  uint32_t i = 0;
  bool negative = false;
  if (i < n && (w[i] == '-' || w[i] == '+')) negative = w[i++] == '-';
  if (i >= n) return false;
  uint32_t base = 10;
  // Needs a digit after the prefix: a bare "0x" stays decimal and is refused at the 'x'.
  if (n - i > 2 && w[i] == '0' && (w[i + 1] == 'x' || w[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  uint32_t v = 0;
  for (; i < n; ++i) {
    int d;
    char c = w[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && isxdigit((unsigned char)c)) d = (tolower((unsigned char)c) - 'a') + 10;
    else return false;
    v = v * base + (uint32_t)d;
    // Tested after every digit, so v is at most 65535 before the next multiplication and the
    // 32-bit arithmetic cannot wrap, however long the word.
    if (v > 0xFFFFu) return false;
  }
  if (negative && v > 0x8000u) return false;
  *value = (uint16_t)(negative ? (uint16_t)(0x10000u - v) : v);
  return true;
}

// Runs fn(line number, line start, line end) over every line.
template <typename F>
bool pcasm_each_line(const Asm& a, F fn) {
  const char* p = a.text;
  const char* end = a.text + a.length;
  uint32_t line = a.first_line;
  while (p < end) {
    const char* e = (const char*)memchr(p, '\n', (size_t)(end - p));
    // The last line may lack its newline. A newline at the very end of the text does not produce a
    // further empty line.
    if (!e) e = end;
    if (!fn((uint16_t)line, p, e)) return false;
    p = e < end ? e + 1 : end;
    ++line;
  }
  return true;
}

// Sizes each instruction by the operand count in the opcode table, not by the operands written.
// Label offsets are therefore known before any operand is read, which is what makes forward jumps
// possible.
bool pcasm_first_pass(Asm& a) {
  uint32_t offset = 0;
  return pcasm_each_line(a, [&](uint16_t line, const char* p, const char* e) {
    LinePieces parts;
    if (!pcasm_split(a, p, e, line, &parts)) return false;
    if (parts.label) {
      if (pcasm_find_label(a, parts.label, parts.label_length))
        return pcasm_fail(a, line, "label \"%s\" defined twice", parts.label, parts.label_length);
      // Doubles from 16 entries, starting from a null table.
      if (a.label_count == a.label_capacity) {
        a.label_capacity = a.label_capacity ? a.label_capacity * 2 : 16;
        a.labels = (Label*)KVSTG_REALLOC(a.storage, a.labels, a.label_capacity * (uint32_t)sizeof(Label),
                                         a.pool);
      }
      // The label takes the offset before its own line's opcode is counted, so it names that
      // instruction, or the next one if it stands alone. Offsets count words: after 6 words the
      // label is byte 12.
      a.labels[a.label_count++] = Label{parts.label, parts.label_length, (uint16_t)(offset * 2)};
    }
    if (!parts.op) return true;
    int16_t op = pcasm_opcode(parts.op, parts.op_length);
    if (op < 0) return pcasm_fail(a, line, "unknown opcode \"%s\"", parts.op, parts.op_length);
    offset += 1u + RT_SEMFUN_ARGS_INDEX((uint16_t)op);
    // Checked after each instruction, so the doubled offset of a later label still fits its 16
    // bits.
    if (offset > kMaxWords) return pcasm_fail(a, line, "code longer than 65534 bytes%s", "", 0);
    return true;
  });
}

bool pcasm_second_pass(Asm& a) {
  return pcasm_each_line(a, [&](uint16_t line, const char* p, const char* e) {
    LinePieces parts;
    // The result can be ignored, as the first pass has already split this same line successfully.
    // The opcode lookup below relies on that pass in the same way.
    pcasm_split(a, p, e, line, &parts);
    if (!parts.op) return true;
    uint16_t op = (uint16_t)pcasm_opcode(parts.op, parts.op_length);
    uint16_t want = RT_SEMFUN_ARGS_INDEX(op);
    if (parts.operands != want) {
      char n[8];
      snprintf(n, sizeof n, "%u", (unsigned)want);
      return pcasm_fail(a, line, "wrong number of operands: %s expected", n, (uint32_t)strlen(n));
    }
    // Recorded before the opcode is written, so the offset is that of the instruction's first
    // word. The depth walk finds instruction starts from these entries.
    a.lines[a.line_count++] = ObPcodeLine{line, (uint16_t)(a.words * 2)};
    a.code[a.words++] = op;
    for (uint16_t i = 0; i < want; ++i) {
      uint16_t v;
      // A leading letter or underscore decides for a label, so a hex number needs its 0x prefix:
      // "ff" is looked up as a label.
      if (pcasm_ident_start(parts.operand[i][0])) {
        const Label* l = pcasm_find_label(a, parts.operand[i], parts.operand_length[i]);
        if (!l) return pcasm_fail(a, line, "undefined label \"%s\"", parts.operand[i], parts.operand_length[i]);
        v = l->offset;
      } else if (!pcasm_number(parts.operand[i], parts.operand_length[i], &v)) {
        return pcasm_fail(a, line, "bad operand \"%s\"", parts.operand[i], parts.operand_length[i]);
      }
      a.code[a.words++] = v;
    }
    return true;
  });
}

// Walks every path from word 0; false on an underflow or a jump into the
// middle of an instruction.
bool pcasm_depth(Asm& a) {
  a.out->max_depth = 0;
  a.out->block_depth = 0;
  if (!a.words) return true;
  // Depth on entry of each word (-1 not reached) and whether a word starts
  // an instruction; a work list of word indexes.
  int32_t* depth = (int32_t*)KVSTG_ALLOC(a.storage, a.words * 4u, a.pool);
  uint8_t* starts = (uint8_t*)KVSTG_ALLOC(a.storage, a.words, a.pool);
  uint32_t* work = (uint32_t*)KVSTG_ALLOC(a.storage, a.words * 4u, a.pool);
  uint16_t* line_of = (uint16_t*)KVSTG_ALLOC(a.storage, a.words * 2u, a.pool);
  memset(starts, 0, a.words);
  for (uint32_t i = 0; i < a.words; ++i) depth[i] = -1;
  for (uint32_t i = 0; i < a.line_count; ++i) {
    // Words without a line entry are operands; they keep 0 here, and a jump to one is refused.
    starts[a.lines[i].offset / 2] = 1;
    line_of[a.lines[i].offset / 2] = a.lines[i].line;
  }
  bool ok = true, unknown = false;
  uint32_t top = 0;
  int32_t deepest = 0;
  depth[0] = 0;
  work[top++] = 0;
  // target: a word index, or kOdd for a byte offset inside a word.
  constexpr uint32_t kOdd = 0xFFFFFFFFu;
  // Offers a word a new entry depth and queues it if that is deeper than before. The range test
  // comes ahead of the lookup in starts, so a label placed after the last instruction is reported
  // rather than read out of bounds.
  auto reach = [&](uint32_t target, int32_t d, uint16_t line) {
    if (target == kOdd || target >= a.words || !starts[target]) {
      ok = pcasm_fail(a, line, "jump target is not an instruction%s", "", 0);
      return;
    }
    if (depth[target] >= d) return;  // deepest entry depth is kept
    depth[target] = d;
    work[top++] = target;
  };
  while (ok && top) {
    uint32_t w = work[--top];
    uint16_t op = a.code[w];
    uint16_t n = RT_SEMFUN_ARGS_INDEX(op);
    const RtOpcodeInfo& info = rt_opcode_info[op];
    int32_t pops = 0, pushes = 0;
    // Gets the instruction's address, not just its opcode, because the effect can depend on
    // operands: pop_n_times 3 pops three values.
    if (!rt_opcode_effect(a.code + w, &pops, &pushes)) {
      unknown = true;  // the path ends here for the walk
      continue;
    }
    if (pops > depth[w]) {
      ok = pcasm_fail(a, line_of[w], "stack underflow at %s", RT_PCODE_NAME_INDEX(op),
                     (uint32_t)strlen(RT_PCODE_NAME_INDEX(op)));
      break;
    }
    // Example: an entry depth of 3 with 3 pops and 1 push leaves 1. This depth goes to each
    // successor of the instruction.
    int32_t d = depth[w] - pops + pushes;
    if (d > deepest) deepest = d;
    for (uint16_t i = 0; i < n && info.kinds[i]; ++i)
      if (info.kinds[i] == 'j') reach(a.code[w + 1 + i] % 2u ? kOdd : a.code[w + 1 + i] / 2u, d, line_of[w]);
    // These three never continue to the next word. The target of a jump was already queued through
    // its 'j' operand above.
    if (op == SM_RETURN || op == SM_JUMP || op == SM_HALT) continue;
    if (w + 1u + n < a.words) reach(w + 1u + n, d, line_of[w]);
  }
  a.out->block_depth = (uint16_t)(deepest > 0xFFFE ? 0xFFFE : deepest);
  // block_depth still holds the deepest depth seen when an opcode's effect is unknown; max_depth
  // alone reports that the walk was incomplete.
  a.out->max_depth = unknown ? (uint16_t)PCASM_DEPTH_UNKNOWN : a.out->block_depth;
  KVSTG_FREE(a.storage, depth);
  KVSTG_FREE(a.storage, starts);
  KVSTG_FREE(a.storage, work);
  KVSTG_FREE(a.storage, line_of);
  return ok;
}

}  // namespace

extern "C" int16_t pcasm_opcode(const char* name, uint32_t len) {
  if (!name) return -1;
  // The prefix is optional and matches in either case. It is dropped only if something follows it,
  // so "SM_" alone finds no opcode.
  if (len > 3 && (name[0] == 'S' || name[0] == 's') && (name[1] == 'M' || name[1] == 'm') && name[2] == '_') {
    name += 3;
    len -= 3;
  }
  for (uint16_t op = 0; op < RT_OPCODE_COUNT; ++op) {
    const char* n = RT_PCODE_NAME_INDEX(op) + 3;  // past "SM_"
    if (strlen(n) != len) continue;
    uint32_t i = 0;
    while (i < len && toupper((unsigned char)name[i]) == (unsigned char)n[i]) ++i;
    if (i == len) return (int16_t)op;
  }
  return -1;
}

// Returns 1 on success, with code and lines owned by the result until pcasm_free, or 0 with
// error_line and message set and no buffers. Text without instructions succeeds with null buffers.
extern "C" uint16_t pcasm_assemble(StgContext* storage, StgPoolId pool, const char* text, uint32_t length,
                                   uint16_t first_line, PcAsmResult* out) {
  memset(out, 0, sizeof *out);
  Asm a;
  memset(&a, 0, sizeof a);
  a.storage = storage;
  a.pool = pool;
  a.text = text ? text : "";
  a.length = text ? length : 0;
  a.first_line = first_line;
  a.out = out;
  bool ok = pcasm_first_pass(a);
  if (ok) {
    a.code = (uint16_t*)KVSTG_ALLOC(storage, kMaxWords * 2u, pool);
    // An instruction takes at least one word, so there can be no more line entries than words.
    a.lines = (ObPcodeLine*)KVSTG_ALLOC(storage, (kMaxWords + 1u) * (uint32_t)sizeof(ObPcodeLine), pool);
    ok = pcasm_second_pass(a) && pcasm_depth(a);
  }
  if (a.labels) KVSTG_FREE(storage, a.labels);
  if (!ok || !a.words) {
    if (a.code) KVSTG_FREE(storage, a.code);
    if (a.lines) KVSTG_FREE(storage, a.lines);
    uint16_t depth = out->max_depth, block_depth = out->block_depth;
    if (ok) {
      memset(out, 0, sizeof *out);
      out->max_depth = depth;
      out->block_depth = block_depth;
    }
    return ok ? 1 : 0;
  }
  // Cuts the full-size scratch buffers down to what was used and hands them to the caller.
  out->code = (uint16_t*)KVSTG_REALLOC(storage, a.code, a.words * 2u, pool);
  out->code_length = (uint16_t)(a.words * 2u);
  out->lines = (ObPcodeLine*)KVSTG_REALLOC(storage, a.lines, a.line_count * (uint32_t)sizeof(ObPcodeLine), pool);
  out->line_count = (uint16_t)a.line_count;
  return 1;
}

// Copies code and lines into the block's pool, then empties the result through pcasm_free. The
// result must therefore come from the same storage context as ctx, and its contents are gone
// afterwards.
extern "C" ObPcodeBlock* pcasm_to_block(ObContext* ctx, PcAsmResult* result, StgPoolId pool) {
  ObPcodeBlock* block = OB_INIT_PCODE_BLK(ctx, 100, 32, pool);
  // The greatest depth in the header: the stack the executor reserves and
  // the bound its verifier holds every path to.
  block->header_word2 = result->block_depth;
  if (result->code_length) {
    block->code = (uint16_t*)KVSTG_ALLOC(ctx->storage, result->code_length, pool);
    memcpy(block->code, result->code, result->code_length);
    block->code_length = result->code_length;
  }
  if (result->line_count) {
    uint32_t n = result->line_count * (uint32_t)sizeof(ObPcodeLine);
    block->lines = (ObPcodeLine*)KVSTG_ALLOC(ctx->storage, n, pool);
    memcpy(block->lines, result->lines, n);
    block->line_count = result->line_count;
  }
  pcasm_free(ctx->storage, result);
  return block;
}

// Leaves null pointers and zero counts, so a second call does nothing. Depths and message are
// kept.
extern "C" void pcasm_free(StgContext* storage, PcAsmResult* result) {
  if (result->code) KVSTG_FREE(storage, result->code);
  if (result->lines) KVSTG_FREE(storage, result->lines);
  result->code = nullptr;
  result->lines = nullptr;
  result->code_length = 0;
  result->line_count = 0;
}
