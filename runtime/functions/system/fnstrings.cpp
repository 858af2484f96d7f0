// The built-ins that inspect and build texts.
#include "fn/fnstrings.h"

#include <cstring>

#include "fn/fnvalargs.h"
#include "kvutil/kvstg.h"
#include "kvutil/kvstgmem.h"
#include "kvutil/shregexp.h"
#include "ob/obcore.h"
#include "ot/otargs.h"
#include "ot/ottypes.h"
#include "ot/otvalue.h"
#include "win16/kernel.h"

namespace {

// Inspects, cuts and builds texts for the built-ins. Each built-in reads its arguments in order,
// sets one result cell through the fn_return functions and answers 1, also when it refuses a size.
// A null argument gives a null result. Built texts are written into a block from fn_text_block and
// handed over with fn_return_text_block, while left, right and mid copy a slice through
// fn_return_text_n. Sizes are clamped or refused before a block is taken.
constexpr int32_t fn_space_limit = 60000;

int32_t fn_long_arg(RtEngineContext* engine, uint16_t* is_null) { return OT_GET_LONGARG(engine->ob, is_null); }

// A copy of the text changed in place by edit.
int16_t fn_text_edit(RtEngineContext* engine, char* (*edit)(char*)) {
  uint16_t null_text = 0;
  const char* text = fn_arg_text(engine, &null_text);
  // A null text becomes an empty block, so edit still has a valid text to work on and the null bit
  // alone marks the result.
  size_t n = null_text ? 0 : std::strlen(text);
  char* block = fn_text_block(engine, n);
  std::memcpy(block, text, n);
  // The pointer edit returns is ignored, so an edit must leave its text at the start of the block
  // and must not lengthen it.
  edit(block);
  fn_return_text_block(engine, block, null_text);
  return 1;
}

char* fn_upper(char* s) { return AnsiUpper(s); }
char* fn_lower(char* s) { return AnsiLower(s); }
char* fn_trim_right(char* s) { return KVSTG_STR_TRIM_CHAR(s, ' '); }
char* fn_trim_left(char* s) {
  size_t lead = std::strspn(s, " ");
  // Source and target overlap, hence memmove; the extra byte carries the terminator. For two
  // blanks and "ab", three bytes move down by two.
  if (lead) std::memmove(s, s + lead, std::strlen(s + lead) + 1);
  return s;
}
char* fn_trim_both(char* s) { return fn_trim_left(fn_trim_right(s)); }

// The first count characters, or the last.
int16_t fn_text_end(RtEngineContext* engine, bool last) {
  uint16_t null_text = 0, null_count = 0;
  const char* text = fn_arg_text(engine, &null_text);
  int32_t count = fn_long_arg(engine, &null_count);
  if (null_text || null_count) {
    fn_return_text(engine, "", 1);
    return 1;
  }
  size_t len = std::strlen(text);
  // Testing for count <= 0 first keeps a negative count from turning into a huge unsigned one. For
  // "hello" a count of 3 gives "hel", or from the end offset 5 - 3 = 2 and "llo"; a count of 9
  // gives the whole text.
  size_t n = count <= 0 ? 0 : (static_cast<uint32_t>(count) >= len ? len : static_cast<size_t>(count));
  fn_return_text_n(engine, last ? text + len - n : text, n, 0);
  return 1;
}

// A text of n blanks, n checked against the limit first (error 516).
int16_t fn_text_refused(RtEngineContext* engine) {
  RT_ERROR(engine, 516);
  // The result is an empty text, not a null one, so a script that continues after the error has a
  // usable value.
  fn_return_text(engine, "", 0);
  return 1;
}

}  // namespace

extern "C" {

// Compiles the pattern into a temporary program, then runs it over the text. The answer is 0 for a
// null or empty text or pattern, for a pattern that doesn't compile and for a match that is too
// complex, so callers can't tell these from a plain mismatch.
int16_t fn_text_matches(StgContext* storage, const char* text, const char* pattern) {
  if (!text || !pattern || !*text || !*pattern) return 0;
  size_t plen = std::strlen(pattern);
  // The first guess is twice the pattern's length, at least 16, and doubles while the compiler
  // reports no room: a pattern of 10 characters tries 20, 40, 80 and so on.
  uint32_t size = static_cast<uint32_t>(plen * 2);
  if (size < 16) size = 16;
  for (;;) {
    // The size is passed as 16 bits, so 65536 would arrive as 0. At this cap a further lack of
    // room no longer retries, which ends the loop.
    if (size > 0xFFFFu) size = 0xFFFFu;
    auto* program = static_cast<uint8_t*>(KVSTG_ALLOC(storage, size, 0));
    uint16_t answer = SHREGEXPRCMPL(program, pattern, static_cast<uint16_t>(size));
    if (answer == SHREGEXPR_NO_ROOM && size < 0xFFFFu) {
      KVSTG_FREE(storage, program);
      size *= 2;
      continue;
    }
    int16_t found = 0;
    if (answer == SHREGEXPR_OK) {
      uint16_t count = SHREGEXPRMATCH(text, reinterpret_cast<const ShRegExprProgram*>(program));
      // SHREGEXPR_TOO_COMPLEX comes back in place of a count and must be excluded before the count
      // is tested.
      found = (count != SHREGEXPR_TOO_COMPLEX && count > 0) ? 1 : 0;
    }
    KVSTG_FREE(storage, program);
    return found;
  }
}

int16_t fn_bi_asc(RtEngineContext* engine, uint16_t) {
  uint16_t null_text = 0;
  const char* text = fn_arg_text(engine, &null_text);
  // The byte is widened unsigned, so 0xE9 gives 233 and not -23. An empty text gives 0, its
  // terminator.
  fn_return_int(engine, OT_TYPE_INT, null_text ? -1 : static_cast<int16_t>(static_cast<uint8_t>(text[0])), null_text);
  return 1;
}

// Takes the character code from the first byte of a text or blob, or from the value of an integer
// type. An empty text or blob, or another type, gives code 0 without the null bit.
int16_t fn_bi_char(RtEngineContext* engine, uint16_t) {
  ObContext* ob = engine->ob;
  OtValue* value = OT_GET_NEXT_EVALED_ARG(ob);
  if (!value || (value->flags & OT_FLAG_NULL)) {
    if (value) OT_FREE_VAL_PTR(ob, value);
    fn_return_int(engine, OT_TYPE_CHAR, 0, 1);
    return 1;
  }
  int16_t code = 0;
  if (value->type == OT_TYPE_STRING) {
    auto* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(OT_GET_VALPTR(ob, value)));
    code = text ? static_cast<uint8_t>(text[0]) : 0;
  } else if (value->type == OT_TYPE_BLOB) {
    auto* blob = reinterpret_cast<const FnBlob*>(static_cast<uintptr_t>(OT_GET_VALPTR(ob, value)));
    code = (blob && blob->count >= 1) ? blob->bytes[0] : 0;
  } else if (OT_TYPE_ATTR(value->type) == 1) {
    code = OT_GET_INT_VALUE(ob, value);
  }
  // The value is released only after its first byte has been read, since text and blob point into
  // its data.
  OT_FREE_VAL_PTR(ob, value);
  // Only the low byte is kept: 321 becomes 65.
  fn_return_int(engine, OT_TYPE_CHAR, static_cast<int16_t>(code & 0xFF), 0);
  return 1;
}

int16_t fn_bi_fill(RtEngineContext* engine, uint16_t) {
  uint16_t null_text = 0, null_count = 0;
  const char* text = fn_arg_text(engine, &null_text);
  int32_t n = fn_long_arg(engine, &null_count);
  if (null_text || null_count) {
    fn_return_text(engine, "", 1);
    return 1;
  }
  if (n < 0) n = 0;
  // The limit is checked before the text's length, so a count that is too large is refused even
  // when the text to repeat is empty.
  if (static_cast<uint32_t>(n) >= FN_TEXT_LIMIT) return fn_text_refused(engine);
  size_t k = std::strlen(text);
  // An empty text can't fill anything; a count of 0 also keeps the loop from dividing by zero in
  // the modulo.
  if (k == 0) n = 0;
  char* block = fn_text_block(engine, static_cast<size_t>(n));
  // The text repeats and is cut off at n: "ab" with 5 gives "ababa".
  for (int32_t i = 0; i < n; ++i) block[i] = text[static_cast<size_t>(i) % k];
  block[n] = 0;
  fn_return_text_block(engine, block, 0);
  return 1;
}

int16_t fn_bi_left(RtEngineContext* engine, uint16_t) { return fn_text_end(engine, false); }
int16_t fn_bi_right(RtEngineContext* engine, uint16_t) { return fn_text_end(engine, true); }
int16_t fn_bi_lefttrim(RtEngineContext* engine, uint16_t) { return fn_text_edit(engine, fn_trim_left); }
int16_t fn_bi_righttrim(RtEngineContext* engine, uint16_t) { return fn_text_edit(engine, fn_trim_right); }
int16_t fn_bi_trim(RtEngineContext* engine, uint16_t) { return fn_text_edit(engine, fn_trim_both); }
int16_t fn_bi_upper(RtEngineContext* engine, uint16_t) { return fn_text_edit(engine, fn_upper); }
int16_t fn_bi_lower(RtEngineContext* engine, uint16_t) { return fn_text_edit(engine, fn_lower); }

int16_t fn_bi_len(RtEngineContext* engine, uint16_t) {
  ObContext* ob = engine->ob;
  OtValue* value = OT_GET_NEXT_EVALED_ARG(ob);
  if (!value || (value->flags & OT_FLAG_NULL)) {
    if (value) OT_FREE_VAL_PTR(ob, value);
    fn_return_long(engine, OT_TYPE_LONG, 0, 1);
    return 1;
  }
  // A text is measured up to its terminator, a blob by its stored count, so zero bytes inside a
  // blob are counted. Other types leave 0.
  int32_t n = 0;
  uint32_t data = OT_GET_VALPTR(ob, value);
  if (data && value->type == OT_TYPE_STRING)
    n = static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(static_cast<uintptr_t>(data))));
  else if (data && value->type == OT_TYPE_BLOB)
    n = static_cast<int32_t>(reinterpret_cast<const FnBlob*>(static_cast<uintptr_t>(data))->count);
  OT_FREE_VAL_PTR(ob, value);
  fn_return_long(engine, OT_TYPE_LONG, n, 0);
  return 1;
}

int16_t fn_bi_match(RtEngineContext* engine, uint16_t) {
  uint16_t null_text = 0, null_pattern = 0;
  const char* text = fn_arg_text(engine, &null_text);
  const char* pattern = fn_arg_text(engine, &null_pattern);
  int null_flag = null_text || null_pattern;
  // The pattern isn't compiled when either argument is null.
  int16_t found = null_flag ? 0 : fn_text_matches(engine->storage, text, pattern);
  fn_return_int(engine, OT_TYPE_BOOLEAN, found, null_flag);
  return 1;
}

int16_t fn_bi_mid(RtEngineContext* engine, uint16_t count) {
  uint16_t null_text = 0, null_start = 0, null_count = 0;
  const char* text = fn_arg_text(engine, &null_text);
  int32_t start = fn_long_arg(engine, &null_start);
  // The parameter count is the number of arguments passed; the third is read only if it is there,
  // and without it the slice runs to the end of the text.
  int32_t n = count >= 3 ? fn_long_arg(engine, &null_count) : 0;
  if (null_text || null_start || null_count) {
    fn_return_text(engine, "", 1);
    return 1;
  }
  size_t len = std::strlen(text);
  if (count < 3) n = static_cast<int32_t>(len);
  if (start < 1) start = 1;
  // Positions are 1-based and a start past the end is held at len, which keeps len - offset from
  // underflowing below. For "hello", start 2 and count 3 give offset 1 and "ell"; start 9 gives an
  // empty text.
  size_t offset = static_cast<uint32_t>(start - 1) > len ? len : static_cast<size_t>(start - 1);
  size_t take = n <= 0 ? 0 : static_cast<size_t>(n);
  if (take > len - offset) take = len - offset;
  fn_return_text_n(engine, text + offset, take, 0);
  return 1;
}

int16_t fn_bi_pos(RtEngineContext* engine, uint16_t count) {
  uint16_t null_text = 0, null_search = 0, null_start = 0;
  const char* text = fn_arg_text(engine, &null_text);
  const char* search = fn_arg_text(engine, &null_search);
  int32_t start = count >= 3 ? fn_long_arg(engine, &null_start) : 1;
  if (null_text || null_search || null_start) {
    fn_return_long(engine, OT_TYPE_LONG, 0, 1);
    return 1;
  }
  size_t len = std::strlen(text);
  int32_t found = 0;
  // An empty search text is never found. A given start must lie within the text and not exceed
  // fn_space_limit; otherwise the answer is 0, the same as not found.
  bool searched = *search && (count < 3 || (start >= 1 && start <= fn_space_limit && len > 0 &&
                                            static_cast<size_t>(start) <= len));
  if (searched) {
    const char* at = std::strstr(text + (start - 1), search);
    // The position is counted from the start of the whole text, not from where the search began:
    // "an" in "banana" from 3 is found at index 3 and gives 4.
    if (at) found = static_cast<int32_t>(at - text) + 1;
  }
  fn_return_long(engine, OT_TYPE_LONG, found, 0);
  return 1;
}

int16_t fn_bi_replace(RtEngineContext* engine, uint16_t) {
  uint16_t null_text = 0, null_start = 0, null_count = 0, null_new = 0;
  const char* text = fn_arg_text(engine, &null_text);
  int32_t start = fn_long_arg(engine, &null_start);
  int32_t n = fn_long_arg(engine, &null_count);
  const char* repl = fn_arg_text(engine, &null_new);
  if (null_text || null_start || null_count || null_new) {
    fn_return_text(engine, "", 1);
    return 1;
  }
  size_t len = std::strlen(text);
  // A start of 0 or less means the beginning, and one past the end appends the new text.
  size_t offset = start <= 0 ? 0 : (static_cast<uint32_t>(start - 1) > len ? len : static_cast<size_t>(start - 1));
  size_t removed = n <= 0 ? 0 : static_cast<size_t>(n);
  if (removed > len - offset) removed = len - offset;
  size_t rlen = std::strlen(repl);
  // Since removed is held to what follows offset, this can't underflow. "hello" with start 2,
  // count 3 and "XY" gives 5 - 3 + 2 = 4, the text "hXYo".
  size_t total = len - removed + rlen;
  if (total >= FN_TEXT_LIMIT) return fn_text_refused(engine);
  char* block = fn_text_block(engine, total);
  std::memcpy(block, text, offset);
  std::memcpy(block + offset, repl, rlen);
  std::memcpy(block + offset + rlen, text + offset + removed, len - offset - removed);
  block[total] = 0;
  fn_return_text_block(engine, block, 0);
  return 1;
}

int16_t fn_bi_space(RtEngineContext* engine, uint16_t) {
  uint16_t null_count = 0;
  int32_t n = fn_long_arg(engine, &null_count);
  if (null_count) {
    fn_return_text(engine, "", 1);
    return 1;
  }
  // The limit itself is allowed here, unlike in fn_bi_fill, where a count equal to FN_TEXT_LIMIT
  // is refused. A negative count gives an empty text.
  if (n > fn_space_limit) return fn_text_refused(engine);
  if (n < 0) n = 0;
  char* block = fn_text_block(engine, static_cast<size_t>(n));
  std::memset(block, ' ', static_cast<size_t>(n));
  block[n] = 0;
  fn_return_text_block(engine, block, 0);
  return 1;
}

}  // extern "C"
