// The script compiler's stand-in: the block scanner and the block compiler
// (README.md gives the block syntax and the assembly form of bodies).
#include "kvcompil/kvcompil.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "kvcompil/pcasm.h"
#include "kvutil/kvstg.h"
#include "kvutil/shdebug.h"
#include "ob/obclass.h"
#include "ob/obcurent.h"
#include "ob/obevents.h"
#include "ob/obmanip.h"
#include "ob/obpcode.h"
#include "ob/objapi.h"
#include "ob/obscnsrc.h"
#include "ob/obsource.h"
#include "ob/typedefs.h"

namespace {

// The scanner object: ObScanner first, then what the scanner needs.
#pragma pack(push, 1)
struct Scanner {
  ObScanner head;
  StgContext* storage;
  uint16_t capacity;  // descriptors allocated
};
#pragma pack(pop)

CmContext cm_context = {nullptr, nullptr, 0, 0, 0, {0}};

// A line's words, lower-cased, up to eight (the opener and header tests
// need no more).
struct Words {
  char w[8][24];
  uint16_t n;
};

Words scn_words(const char* line, uint32_t length) {
  Words r;
  memset(&r, 0, sizeof r);
  uint32_t i = 0;
  while (i < length && r.n < 8) {
    while (i < length && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= length) break;
    uint32_t k = 0;
    bool word = isalnum((unsigned char)line[i]) || line[i] == '_';
    while (i < length && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
           (!word || isalnum((unsigned char)line[i]) || line[i] == '_')) {
      if (k < sizeof r.w[0] - 1) r.w[r.n][k++] = (char)tolower((unsigned char)line[i]);
      ++i;
      if (!word) break;  // punctuation is a word of its own
    }
    ++r.n;
  }
  return r;
}

bool scn_is(const Words& w, uint16_t i, const char* s) { return i < w.n && strcmp(w.w[i], s) == 0; }

bool scn_has(const Words& w, const char* s) {
  for (uint16_t i = 0; i < w.n; ++i)
    if (strcmp(w.w[i], s) == 0) return true;
  return false;
}

// The kind of block a line opens and the word that closes it ("end <word>");
// kind 6 is a line that is a block by itself (no closer).
uint16_t scn_opener(const Words& w, const char** closer) {
  *closer = nullptr;
  if (!w.n) return 0xFFFF;
  uint16_t at = scn_is(w, 0, "global") || scn_is(w, 0, "shared") || scn_is(w, 0, "public") ||
                        scn_is(w, 0, "private") || scn_is(w, 0, "protected")
                    ? 1
                    : 0;
  if (scn_is(w, 0, "forward") && w.n == 1) return *closer = "forward", 0;
  if (scn_is(w, 0, "forward") && scn_is(w, 1, "prototypes")) return *closer = "prototypes", 9;
  if (scn_is(w, 0, "type") && scn_is(w, 1, "prototypes")) return *closer = "prototypes", 7;
  if (scn_is(w, 0, "type") && scn_is(w, 1, "variables")) return *closer = "variables", 8;
  if (scn_is(w, at, "variables")) return *closer = "variables", 1;
  if (scn_is(w, at, "type")) return *closer = "type", scn_has(w, "within") ? 2 : 3;
  if (scn_is(w, 0, "event")) return *closer = "event", 4;
  if (scn_is(w, 0, "on")) return *closer = "on", 4;
  for (uint16_t i = 0; i < w.n && !scn_is(w, i, "("); ++i) {
    if (scn_is(w, i, "function")) return *closer = "function", 5;
    if (scn_is(w, i, "subroutine")) return *closer = "subroutine", 5;
  }
  return 6;
}

void scn_add(Scanner* s, uint16_t kind, uint16_t first, uint16_t last) {
  if (s->head.count == s->capacity) {
    s->capacity = (uint16_t)(s->capacity ? s->capacity * 2 : 16);
    s->head.blocks = (ObScanBlock*)KVSTG_REALLOC(s->storage, s->head.blocks, 6u * s->capacity, 0);
  }
  s->head.blocks[s->head.count++] = ObScanBlock{kind, first, last};
}

// ------------------------------------------------------------ compiling

void cm_error(uint16_t number, uint16_t line, const char* message) {
  cm_context.last_line = line;
  snprintf(cm_context.message, sizeof cm_context.message, "%s", message ? message : "");
  cm_compiler_error(&cm_context, number);
}

// A copy of n bytes of text with a NUL, a block of the context's storage.
char* cm_copy(ObContext* ob, const char* from, uint32_t n) {
  char* b = (char*)KVSTG_ALLOC(ob->storage, n + 1, ob->temp_pool);
  memcpy(b, from, n);
  b[n] = 0;
  return b;
}

struct Block {
  const char* text;  // from the start of its first line
  uint32_t length;   // through the '\n' of its last line
  const char* body;  // the lines between the first and the last
  uint32_t body_length;
  uint16_t first_line;
  uint16_t kind;
};

// Finds the text of each described block (the same cut as the object
// manager's); false when the text does not hold them.
bool cm_locate(const char* text, const ObScanBlock* d, Block* b) {
  const char* p = text;
  uint32_t line = 1;
  while (*p && line < d->first_line) {
    if (*p++ == '\n') ++line;
  }
  if (line != d->first_line) return false;
  b->text = p;
  b->first_line = d->first_line;
  b->kind = d->unread;
  const char* first_end = strchr(p, '\n');
  b->body = first_end ? first_end + 1 : p + strlen(p);
  const char* last_start = p;
  while (*p && line < d->last_line) {
    if (*p++ == '\n') {
      ++line;
      last_start = p;
    }
  }
  const char* e = strchr(p, '\n');
  e = e ? e + 1 : p + strlen(p);
  b->length = (uint32_t)(e - b->text);
  b->body_length = last_start > b->body ? (uint32_t)(last_start - b->body) : 0;
  if (d->first_line == d->last_line) b->body_length = 0;
  return true;
}

// The name after the header's opener word, and the words "from X" and
// "within Y" of a type header.
void cm_word_after(const Words& w, const char* key, char* out) {
  out[0] = 0;
  for (uint16_t i = 0; i + 1 < w.n; ++i)
    if (scn_is(w, i, key)) {
      strcpy(out, w.w[i + 1]);
      return;
    }
}

struct Compile {
  ObContext* ob;
  int16_t group;
  uint16_t current_class;  // the top-level class being compiled
  uint16_t last_declared;  // source holder of continuation blocks
};

bool cm_type_block(Compile& c, const Block& b) {
  Words w = scn_words(b.text, (uint32_t)(strchr(b.text, '\n') ? strchr(b.text, '\n') - b.text : b.length));
  char name[24], parent[24], owner[24];
  cm_word_after(w, "type", name);
  cm_word_after(w, "from", parent);
  cm_word_after(w, "within", owner);
  if (!name[0] || !parent[0]) return cm_error(CM_ERR_SYNTAX, b.first_line, "type header without name or parent"), false;
  ObGroup* g = ob_group_by_id(c.ob, c.group);
  if (!g) return cm_error(CM_ERR_NO_CONTEXT, b.first_line, "no group"), false;
  // The parent: a class of the group, or one found over the libraries (an
  // external reference is made for it).
  uint16_t status = 0;
  uint16_t parent_id = OB_GET_LOCAL_CLASS(c.ob, g, parent, 0, &status);
  if (parent_id == 0xC000) return cm_error(CM_ERR_CLASS, b.first_line, "unknown parent class"), false;
  uint16_t enclosing = 0xC000;
  if (b.kind == 2) {
    enclosing = OB_TYPE_REFERENCE(c.ob, g, owner);
    if (enclosing == 0xC000 || c.current_class == 0xC000)
      return cm_error(CM_ERR_CLASS, b.first_line, "unknown owner class"), false;
  }
  ObClassHandle h = OB_CLASS_DECLARE(c.ob, c.group, name, parent_id, enclosing);
  uint16_t id = (uint16_t)(h >> 16);
  if (id == 0xC000) return cm_error(CM_ERR_STORE, b.first_line, "class not declared"), false;
  if (b.kind == 3) {
    c.current_class = id;
    OB_STORE_SOURCE(c.ob, id, c.group, cm_copy(c.ob, b.text, b.length), (uint16_t)(b.length + 1));
    return true;
  }
  // A nested type continues the declaration source of its top-level class.
  uint16_t old_length = 0;
  const char* old = ob_get_class_source(c.ob, g, c.current_class, &old_length);
  uint32_t keep = old && old_length ? old_length - 1u : 0;
  char* joined = (char*)KVSTG_ALLOC(c.ob->storage, keep + b.length + 1, c.ob->temp_pool);
  if (keep) memcpy(joined, old, keep);
  memcpy(joined + keep, b.text, b.length);
  joined[keep + b.length] = 0;
  OB_STORE_SOURCE(c.ob, c.current_class, c.group, joined, (uint16_t)(keep + b.length + 1));
  return true;
}

bool cm_event_block(Compile& c, const Block& b) {
  Words w = scn_words(b.text, (uint32_t)(strchr(b.text, '\n') ? strchr(b.text, '\n') - b.text : b.length));
  if (w.n < 2 || c.current_class == 0xC000) return cm_error(CM_ERR_SYNTAX, b.first_line, "event outside a type"), false;
  const char* name = w.w[1];
  ObGroup* g = ob_group_by_id(c.ob, c.group);
  ObGroup* eg = g;
  ObClassEntry* e = g ? OB_GET_CLASS_ENTRY(c.ob, &eg, c.current_class) : nullptr;
  if (!e) return cm_error(CM_ERR_NO_CONTEXT, b.first_line, "no class entry"), false;
  PcAsmResult r;
  if (!pcasm_assemble(c.ob->storage, c.ob->temp_pool, b.body, b.body_length, (uint16_t)(b.first_line + 1), &r))
    return cm_error(CM_ERR_ASSEMBLY, r.error_line, r.message), false;
  if (!OB_DECL_AND_STORE_ROUTINE_SRC(c.ob, c.current_class, c.group, name, cm_copy(c.ob, b.text, b.length),
                                     (uint16_t)(b.length + 1))) {
    pcasm_free(c.ob->storage, &r);
    return cm_error(CM_ERR_STORE, b.first_line, "event script not declared"), false;
  }
  uint16_t symbol = ob_find_event_script(c.ob, e, name);
  ObLookupEntry* sym = symbol != 0xFFFF && e->routines.lookup ? &e->routines.lookup->entries[symbol] : nullptr;
  uint16_t is_event = 0;
  ObRoutineEntry* routine = sym ? ob_get_routine_entry(e, sym->value.data.w[0], &is_event) : nullptr;
  if (!routine) {
    pcasm_free(c.ob->storage, &r);
    return cm_error(CM_ERR_STORE, b.first_line, "event routine not found"), false;
  }
  if (routine->pcode) OB_DEL_PCODE_BLK(c.ob, routine->pcode);
  routine->pcode = pcasm_to_block(c.ob, &r, g->pool);
  if (routine->status) routine->status->code_status = 1;
  return true;
}

bool cm_block(Compile& c, const Block& b) {
  ObContext* ob = c.ob;
  Words w = scn_words(b.text, (uint32_t)(strchr(b.text, '\n') ? strchr(b.text, '\n') - b.text : b.length));
  switch (b.kind) {
    case 0:
      return OB_INIT_SOURCE(ob, c.group, cm_copy(ob, b.body, b.body_length), (uint16_t)(b.body_length + 1)) ||
             (cm_error(CM_ERR_STORE, b.first_line, "forward declarations not stored"), false);
    case 1:
      if (scn_is(w, 0, "shared"))
        return OB_STORE_SHARED_SRC(ob, c.group, cm_copy(ob, b.text, b.length), (uint16_t)(b.length + 1)) ||
               (cm_error(CM_ERR_STORE, b.first_line, "shared variables not stored"), false);
      return OB_STORE_GLOBAL_SRC(ob, c.group, cm_copy(ob, b.text, b.length), (uint16_t)(b.length + 1)) ||
             (cm_error(CM_ERR_STORE, b.first_line, "global variables not stored"), false);
    case 2:
    case 3:
      return cm_type_block(c, b);
    case 4:
      return cm_event_block(c, b);
    case 7:
    case 8:
      if (c.current_class == 0xC000) return cm_error(CM_ERR_SYNTAX, b.first_line, "declarations outside a type"), false;
      if (b.kind == 7)
        OB_STORE_PROTOTYPE_SOURCE(ob, c.current_class, c.group, cm_copy(ob, b.text, b.length),
                                  (uint16_t)(b.length + 1));
      else
        OB_STORE_INSTVAR_SOURCE(ob, c.current_class, c.group, cm_copy(ob, b.text, b.length),
                                (uint16_t)(b.length + 1));
      return true;
    case 9:
      return true;  // rebuilt by the object manager from the functions
    default:
      return cm_error(CM_ERR_SYNTAX, b.first_line, "block not taken by this compiler"), false;
  }
}

}  // namespace

extern "C" void* scn_init(void* /*trace*/, void* storage) {
  auto* st = (StgContext*)storage;
  if (!st) return nullptr;
  auto* s = (Scanner*)KVSTG_ALLOC(st, sizeof(Scanner), 0);
  memset(s, 0, sizeof *s);
  s->storage = st;
  return s;
}

extern "C" uint16_t scn_source(void* scanner, uint16_t (*getch)(void)) {
  auto* s = (Scanner*)scanner;
  if (!s || !getch) return 0;
  s->head.count = 0;
  char line[512];
  uint32_t n = 0;
  bool at_end = false;
  uint16_t number = 0, open_first = 0, open_kind = 0;
  const char* closer = nullptr;
  while (!at_end) {
    // One line (its words are all the scanner needs; longer lines are cut
    // for the test, not in the text).
    n = 0;
    bool any = false;
    for (;;) {
      uint16_t c = getch();
      if (c == OB_SCAN_END) {
        at_end = true;
        break;
      }
      any = true;
      if (c == '\n') break;
      if (n < sizeof line) line[n++] = (char)c;
    }
    if (!any) break;
    ++number;
    Words w = scn_words(line, n);
    if (closer) {
      if (scn_is(w, 0, "end") && scn_is(w, 1, closer)) {
        scn_add(s, open_kind, open_first, number);
        closer = nullptr;
      }
      continue;
    }
    const char* want = nullptr;
    uint16_t kind = scn_opener(w, &want);
    if (kind == 0xFFFF) continue;  // a blank line
    if (!want) {
      scn_add(s, kind, number, number);
      continue;
    }
    open_first = number;
    open_kind = kind;
    closer = want;
  }
  return closer ? 0 : 1;  // a block left open is a scanning error
}

extern "C" CmContext* cm_get_curr_this(void) { return &cm_context; }

extern "C" void cm_compiler_error(CmContext* compiler, uint16_t number) {
  if (!compiler) return;
  ++compiler->errors;
  compiler->last_error = number;
  if (compiler->ob && compiler->ob->trace)
    _SH_DBG_OUT(OB_TRC_ALWAYS, "Compiler error %u at line %u: %s\n", (unsigned)number,
                (unsigned)compiler->last_line, compiler->message);
}

extern "C" uint16_t cm_src_block_compile(int16_t group, const char* text, uint16_t* kinds, uint16_t count,
                                         uint16_t /*flag*/) {
  ObContext* ob = cm_context.ob;
  cm_context.last_line = 0;
  cm_context.message[0] = 0;
  // The blocks are those of the context's scanner, which cut this text.
  const ObScanner* scanned = ob ? (const ObScanner*)ob->scanner : nullptr;
  if (!ob || group < 0 || !text || !scanned || scanned->count != count) {
    cm_error(CM_ERR_NO_CONTEXT, 0, "no object manager, group or scanned text");
    return 0;
  }
  Compile c{ob, group, 0xC000, 0xC000};
  for (uint16_t i = 0; i < count; ++i) {
    Block b;
    const ObScanBlock* d = &scanned->blocks[i];
    if (!cm_locate(text, d, &b)) {
      cm_error(CM_ERR_SYNTAX, d->first_line, "block outside the text");
      return 0;
    }
    if (kinds) b.kind = kinds[i];
    if (!cm_block(c, b)) return 0;
  }
  return 1;
}

extern "C" uint16_t cm_group_compile(CmContext* compiler, int16_t group) {
  // The copied group already holds the compiled routines of the group it
  // was copied from; the stand-in has nothing to translate again.
  ObContext* ob = compiler ? compiler->ob : nullptr;
  return ob && group >= 0 && ob_group_by_id(ob, group) ? 1 : 0;
}
