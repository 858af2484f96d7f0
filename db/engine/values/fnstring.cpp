// String functions.
#include "engine/values/fnstring.h"

#include <ctype.h>
#include <string.h>

#include "engine/base/status.h"
#include "engine/values/collation.h"
#include "engine/values/fnnumeric.h"
#include "engine/values/strtypes.h"
#include "engine/values/valtext.h"
#include "engine/values/longval.h"

extern "C" {

// ---- Shared pieces ----------------------------------------------------------------------

static void fstr_take_image(Value* node, uint8_t* image) {
  // The old value is released only once the new image is complete, so callers close the builder
  // before they come here. From then on the node owns the image, and a NULL left from before is
  // cleared.
  longval_release_value(node);
  node->d.data = image;
  node->state = (uint8_t)((node->state | VAL_VALID | VAL_OWNS_BLOCK) & ~VAL_NULL);
}

// An empty string is a valid value and not NULL. It is made by str_alloc, and the callers turn a
// length of 0 here before they open a builder.
static void fstr_set_empty(Value* node) {
  longval_release_value(node);
  str_alloc(node, 0);
  node->state = (uint8_t)((node->state | VAL_VALID) & ~VAL_NULL);
}

void fstr_set_bytes(Value* node, const void* bytes, uint32_t n) {
  if (n == 0) {
    fstr_set_empty(node);
    return;
  }
  ValueReader b;
  // A ValueReader serves as builder too. It is opened with the final length, so exactly n bytes
  // must be appended before it is closed.
  uint8_t* image = longval_builder_open(&b, n, node);
  longval_append_bytes(&b, bytes, n);
  longval_reader_close(&b);
  fstr_take_image(node, image);
}

// The offset counts from 0, and from + n must not pass the end of the source; nothing is clamped
// here, so callers do it. The bytes go from reader to builder without a buffer for the whole part.
void fstr_set_part(Value* node, uint8_t* source, uint32_t from, uint32_t n) {
  if (n == 0) {
    fstr_set_empty(node);
    return;
  }
  ValueReader r, b;
  longval_reader_open(&r, source);
  longval_skip(&r, from);
  uint8_t* image = longval_builder_open(&b, n, node);
  longval_append_from_reader(&b, &r, n);
  longval_reader_close(&r);
  longval_reader_close(&b);
  fstr_take_image(node, image);
}

// Up to 32766 bytes the long type gives way to its short one, so a bound of 50 on a long varchar
// makes a varchar of size 50. Above that the node keeps its type, with 32767 as size.
void fstr_size_result(Value* node, uint32_t n) {
  if (n > 32766) {
    node->size = 32767;
    return;
  }
  node->type = TypeTable[node->type && node->type->code == TYPE_LONG_BINARY ? TYPE_BINARY : TYPE_VARCHAR];
  node->size = (uint16_t)n;
}

// A fixed set, tab to carriage return and the blank, so trimming does not depend on the C locale.
int16_t fstr_is_space(uint8_t c) { return (c >= 9 && c <= 13) || c == ' '; }

static uint8_t* fstr_image(Value* node, uint16_t i) { return node->slots[i].arg->d.data; }
static int32_t fstr_int(Value* node, uint16_t i) { return node->slots[i].arg->d.i32; }
static void fstr_set_int(Value* node, int32_t x) { node->d.i32 = x; }
// The declared size of argument i, 0 without one.
static uint16_t fstr_arg_size(Value* node, uint16_t i) {
  return i < node->slot_count && node->slots[i].arg ? node->slots[i].arg->size : 0;
}
// A constant int argument: 1 and its value.
static int16_t fstr_constant_int(Value* node, uint16_t i, int32_t* out) {
  if (i >= node->slot_count) return 0;
  Value* a = node->slots[i].arg;
  // Only a plain constant can narrow a size at bind time: no arguments of its own, already valid
  // and not NULL. One comparison tests both state bits. Otherwise the caller falls back to the
  // size of the source.
  if (!a || !(a->node & NODE_CONSTANT) || a->slot_count || (a->state & (VAL_VALID | VAL_NULL)) != VAL_VALID)
    return 0;
  if (a->type->code == TYPE_SMALLINT) *out = a->d.i16;
  else if (a->type->code == TYPE_INT) *out = a->d.i32;
  else return 0;
  return 1;
}

// ---- string and substr -----------------------------------------------------------------

void fstr_string(Value* node) { longval_concat_eval(node); }

static Value* fstr_bind_string(StatementContext*, Value* node, uint8_t) {
  node->state |= VAL_OWN_NULLS;
  uint32_t n = 0;
  // The sum cannot wrap: even 65535 arguments of size 65535 stay below 2^32.
  for (uint16_t i = 0; i < node->slot_count; i++) n += fstr_arg_size(node, i);
  fstr_size_result(node, n);
  return node;
}

void fstr_substr(Value* node) { longval_substring(node); }

static Value* fstr_bind_substr(StatementContext*, Value* node, uint8_t) {
  Value* s = node->slots[0].arg;
  node->type = s->type;
  node->size = s->size;
  int32_t length;
  if (fstr_constant_int(node, 2, &length)) {
    // A negative length counts by its magnitude, taken in unsigned arithmetic so that the smallest
    // int has one too. A constant -10 on a varchar of size 100 declares size 10.
    uint32_t a = length < 0 ? 0u - (uint32_t)length : (uint32_t)length;
    if (a < node->size) fstr_size_result(node, a);
  }
  return node;
}

// ---- length, left, right ------------------------------------------------------------------

void fstr_length(Value* node) { fstr_set_int(node, (int32_t)str_length(fstr_image(node, 0))); }

void fstr_left(Value* node) {
  uint8_t* s = fstr_image(node, 0);
  uint32_t total = str_length(s);
  int32_t n = fstr_int(node, 1);
  // The sign is tested before the cast, as a negative count would turn into a huge unsigned one. A
  // count of 0 or less gives the empty string, one past the end the whole string.
  uint32_t k = n <= 0 ? 0 : (uint32_t)n > total ? total : (uint32_t)n;
  fstr_set_part(node, s, 0, k);
}

void fstr_right(Value* node) {
  uint8_t* s = fstr_image(node, 0);
  uint32_t total = str_length(s);
  int32_t n = fstr_int(node, 1);
  uint32_t k = n <= 0 ? 0 : (uint32_t)n > total ? total : (uint32_t)n;
  // Since k is at most total, the offset cannot go below 0. For 'abcdef' and 2 it is 4, which
  // gives 'ef'.
  fstr_set_part(node, s, total - k, k);
}

static Value* fstr_bind_left_right(StatementContext*, Value* node, uint8_t) {
  int32_t n;
  // A constant count fixes the declared size, even when the argument is shorter. A count outside
  // this range, or one known only at run time, leaves the argument's own type and size.
  if (fstr_constant_int(node, 1, &n) && n >= 1 && n <= 32767) {
    fstr_size_result(node, (uint32_t)n);
  } else {
    node->type = node->slots[0].arg->type;
    node->size = node->slots[0].arg->size;
  }
  return node;
}

// ---- Trimming and case -----------------------------------------------------------------------

// The first byte that is not white space and the end just past the last one.
static void fstr_span(uint8_t* s, uint32_t* first, uint32_t* end) {
  ValueReader r;
  longval_reader_open(&r, s);
  uint32_t total = r.length, position = 0;
  *first = total;
  *end = 0;
  while (position < total) {
    uint32_t k;
    // A chunk may be shorter than asked for, so k is what counts, and the position of a byte is
    // the chunk's start plus i.
    const uint8_t* p = longval_read_chunk(&r, total - position, &k);
    for (uint32_t i = 0; i < k; i++) {
      if (fstr_is_space(p[i])) continue;
      // A first still equal to total means nothing has been found yet. For two blanks, 'ab' and a
      // blank, first ends as 2 and end as 4.
      if (*first == total) *first = position + i;
      *end = position + i + 1;
    }
    position += k;
  }
  longval_reader_close(&r);
  if (*first == total) *first = *end = 0;
}

static void fstr_trim_by(Value* node, bool leading, bool trailing) {
  uint8_t* s = fstr_image(node, 0);
  uint32_t first, end;
  fstr_span(s, &first, &end);
  uint32_t from = leading ? first : 0;
  uint32_t to = trailing ? end : str_length(s);
  // Both are 0 only when the string is empty or all white space, since any other byte makes end at
  // least 1. Without this line ltrim would give a string of blanks back whole.
  if (first == 0 && end == 0) from = to = 0;
  fstr_set_part(node, s, from, to - from);
}

void fstr_ltrim(Value* node) { fstr_trim_by(node, true, false); }
void fstr_rtrim(Value* node) { fstr_trim_by(node, false, true); }
void fstr_trim(Value* node) { fstr_trim_by(node, true, true); }

// Each byte mapped.  This engine keeps no separate lower- or upper-case
// table in its databases, so the standard library's mapping serves.
static void fstr_map(Value* node, int (*map)(int)) {
  uint8_t* s = fstr_image(node, 0);
  ValueReader r, b;
  longval_reader_open(&r, s);
  uint32_t total = r.length;
  // An empty source is settled before a builder is opened, and the reader still has to be closed
  // on this path.
  if (total == 0) {
    longval_reader_close(&r);
    fstr_set_empty(node);
    return;
  }
  uint8_t* image = longval_builder_open(&b, total, node);
  uint8_t buffer[256];
  uint32_t done = 0;
  while (done < total) {
    uint32_t k;
    // Each read is limited to the size of buffer. The mapped bytes go there because the chunk
    // belongs to the argument, which must stay as it is.
    const uint8_t* p = longval_read_chunk(&r, total - done < sizeof buffer ? total - done : sizeof buffer, &k);
    for (uint32_t i = 0; i < k; i++) buffer[i] = (uint8_t)map(p[i]);
    longval_append_bytes(&b, buffer, k);
    done += k;
  }
  longval_reader_close(&r);
  longval_reader_close(&b);
  fstr_take_image(node, image);
}

// Bytes from 128 up stay as they are, so the bytes of a multi-byte character are not changed one
// by one.
static int fstr_lower(int c) { return c < 128 ? tolower(c) : c; }
static int fstr_upper(int c) { return c < 128 ? toupper(c) : c; }
void fstr_lcase(Value* node) { fstr_map(node, fstr_lower); }
void fstr_ucase(Value* node) { fstr_map(node, fstr_upper); }

// ---- repeat and insertstr --------------------------------------------------------------------

// repeat and insertstr handle NULL so that a refused result stays NULL.
static int16_t fstr_any_null(Value* node) {
  // Stops at the first NULL or missing argument with the node already set to NULL, so the caller
  // has only to return.
  for (uint16_t i = 0; i < node->slot_count; i++)
    if (fnum_arg_null(node, i)) {
      fnum_set_null(node);
      return 1;
    }
  return 0;
}

void fstr_repeat(Value* node) {
  if (fstr_any_null(node)) return;
  uint8_t* s = fstr_image(node, 0);
  uint32_t length = str_length(s);
  int32_t n = fstr_int(node, 1);
  // A count of 0 or less gives the empty string, not NULL.
  if (n <= 0 || length == 0) {
    fstr_set_empty(node);
    return;
  }
  // Multiplied in 64 bits: 100000 bytes repeated 100000 times are 10^10, which would wrap in 32
  // bits and slip under the limit. The cast for the builder comes only after the test.
  uint64_t total = (uint64_t)length * (uint32_t)n;
  if (total > FSTR_LONG_LIMIT) {
    stmt_set_status_text(status_from_sqlstate("22003"), "repeat");
    fnum_set_null(node);
    return;
  }
  ValueReader b;
  uint8_t* image = longval_builder_open(&b, (uint32_t)total, node);
  for (int32_t i = 0; i < n; i++) longval_append_value(&b, s, length);
  longval_reader_close(&b);
  fstr_take_image(node, image);
}

void fstr_insertstr(Value* node) {
  if (fstr_any_null(node)) return;
  int32_t pos = fstr_int(node, 0);
  uint8_t* s = fstr_image(node, 1);
  uint8_t* t = fstr_image(node, 2);
  uint32_t ls = str_length(s), lt = str_length(t);
  // The number of bytes of s that stay in front of t. For 2, 'abcd' and 'XY' the result is
  // 'abXYcd'; a position of 0 or less puts t first, one past the end puts it last.
  uint32_t head = pos <= 0 ? 0 : (uint32_t)pos > ls ? ls : (uint32_t)pos;
  uint64_t total = (uint64_t)ls + lt;
  if (total > FSTR_LONG_LIMIT) {
    stmt_set_status_text(status_from_sqlstate("22003"), "insertstr");
    fnum_set_null(node);
    return;
  }
  if (total == 0) {
    fstr_set_empty(node);
    return;
  }
  ValueReader r, b;
  longval_reader_open(&r, s);
  uint8_t* image = longval_builder_open(&b, (uint32_t)total, node);
  // One reader serves both halves of s: after head bytes it stands where the second half begins,
  // so these three appends must keep their order.
  longval_append_from_reader(&b, &r, head);
  longval_append_value(&b, t, lt);
  longval_append_from_reader(&b, &r, ls - head);
  longval_reader_close(&r);
  longval_reader_close(&b);
  fstr_take_image(node, image);
}


// ---- locate -----------------------------------------------------------------------------------

void fstr_locate(Value* node) {
  if (fnum_arg_null(node, 0) || fnum_arg_null(node, 1)) {
    fnum_set_null(node);
    return;
  }
  uint8_t* s = fstr_image(node, 0);
  uint8_t* pattern = fstr_image(node, 1);
  uint32_t total = str_length(s), m = str_length(pattern);
  // Longer patterns give NULL. The limit keeps the pattern within the 255-byte tables below and
  // its match lengths within a byte.
  if (m >= 255) {
    fnum_set_null(node);
    return;
  }
  // Each path from here on gives an int, so a NULL from an earlier evaluation is cleared once for
  // all of them.
  node->state &= (uint8_t)~VAL_NULL;
  int32_t start = 1;
  // A missing or NULL start position does not make the result NULL; the search begins at 1.
  if (node->slot_count > 2 && !fnum_arg_null(node, 2)) start = fstr_int(node, 2);
  if (start < 1) start = 1;
  // An empty pattern is found at 1 whatever the start position.
  if (m == 0) {
    fstr_set_int(node, 1);
    return;
  }
  // The pattern cannot fit behind the start: with start 4, 3 pattern bytes and 5 in the string, 3
  // + 3 is more than 5. This also keeps the skip below inside the string.
  if ((uint64_t)(uint32_t)(start - 1) + m > total) {
    fstr_set_int(node, 0);
    return;
  }
  // A streaming search with the pattern's failure table, bytes compared by
  // their sort weights.
  const uint8_t* order = coll_order_table();
  uint8_t p[255];
  uint8_t fail[255];
  for (uint32_t i = 0; i < m; i++) p[i] = order[pattern[1 + i]];
  // fail[i] is the length of the longest proper prefix of the pattern that also ends at i. For
  // 'abab' the table is 0, 0, 1, 2, so a mismatch falls back without reading the string again.
  fail[0] = 0;
  for (uint32_t i = 1, k = 0; i < m; i++) {
    while (k && p[i] != p[k]) k = fail[k - 1];
    if (p[i] == p[k]) k++;
    fail[i] = (uint8_t)k;
  }
  ValueReader r;
  longval_reader_open(&r, s);
  longval_skip(&r, (uint32_t)(start - 1));
  // The count of matched bytes lives outside the chunk loop, so an occurrence that runs over a
  // chunk boundary is still found.
  uint32_t position = (uint32_t)(start - 1), matched = 0;
  int32_t found = 0;
  while (position < total && !found) {
    uint32_t k;
    const uint8_t* q = longval_read_chunk(&r, total - position, &k);
    for (uint32_t i = 0; i < k; i++) {
      uint8_t c = order[q[i]];
      while (matched && c != p[matched]) matched = fail[matched - 1];
      if (c == p[matched]) matched++;
      if (matched == m) {
        // position + i is the 0-based place of the last matching byte. For 'ab' in 'xxab' that is
        // 3, and 3 + 2 - 2 gives 3, counted from 1 at the start of the string and not at the start
        // position.
        found = (int32_t)(position + i + 2 - m);
        break;
      }
    }
    position += k;
  }
  longval_reader_close(&r);
  fstr_set_int(node, found);
}

// ---- ascii, char, soundex, similar --------------------------------------------------------------

void fstr_ascii(Value* node) {
  uint8_t* s = fstr_image(node, 0);
  fnum_set_smallint(node, str_length(s) ? s[1] : 0);
}

void fstr_char(Value* node) {
  Value* a = node->slots[0].arg;
  // The tests run on the signed smallint, before the cast to a byte, which would wrap 256 to 0.
  // Codes outside 0 to 255 give NULL.
  if ((a->state & VAL_NULL) || a->d.i16 < 0 || a->d.i16 > 255) {
    fnum_set_null(node);
    return;
  }
  uint8_t c = (uint8_t)a->d.i16;
  fstr_set_bytes(node, &c, 1);
}

static Value* fstr_bind_char(StatementContext*, Value* node, uint8_t) {
  // Leaves a NULL argument to fstr_char, which makes the same NULL result for it as for a code out
  // of range.
  node->state |= VAL_OWN_NULLS;
  fstr_size_result(node, 1);
  return node;
}

void fstr_soundex(Value* node) {
  Value* a = node->slots[0].arg;
  const char* text = val_text(a);
  fnum_set_smallint(node, (int16_t)coll_soundex(text, (uint16_t)strlen(text)));
}

void fstr_similar(Value* node) {
  // The texts are read up to their first 255 bytes.
  char a[256], b[256];
  strcpy(a, val_text(node->slots[0].arg));
  strcpy(b, val_text(node->slots[1].arg));
  fnum_set_smallint(node, coll_similar(a, (uint16_t)strlen(a), b, (uint16_t)strlen(b)));
}

// ---- Signature lists --------------------------------------------------------------------------

#define FSTR_SIG(a, b, c, r, eval, bind) {{a, b, c}, r, eval, bind}
enum : uint8_t {
  S = TYPE_SMALLINT, I = TYPE_INT, V = TYPE_VARCHAR, LV = TYPE_LONG_VARCHAR, B = TYPE_BINARY,
  LB = TYPE_LONG_BINARY
};

extern const Signature sig_string[] = {FSTR_SIG(LB, LB, LB, LB, fstr_string, fstr_bind_string),
                                       FSTR_SIG(LV, LV, LV, LV, fstr_string, fstr_bind_string), SIG_END};
extern const Signature sig_substr[] = {FSTR_SIG(LV, I, I, LV, fstr_substr, fstr_bind_substr),
                                       FSTR_SIG(LB, I, I, LB, fstr_substr, fstr_bind_substr),
                                       FSTR_SIG(B, I, I, B, fstr_substr, fstr_bind_substr),
                                       FSTR_SIG(V, I, I, V, fstr_substr, fstr_bind_substr), SIG_END};
// One routine serves the binary and the character signatures, since str_length takes the image and
// needs no type.
extern const Signature sig_length[] = {FSTR_SIG(LB, LB, LB, I, fstr_length, expr_bind_same),
                                       FSTR_SIG(LV, LV, LV, I, fstr_length, expr_bind_same),
                                       FSTR_SIG(V, V, V, I, fstr_length, expr_bind_same), SIG_END};
extern const Signature sig_left[] = {FSTR_SIG(V, I, I, V, fstr_left, fstr_bind_left_right), SIG_END};
extern const Signature sig_right[] = {FSTR_SIG(V, I, I, V, fstr_right, fstr_bind_left_right), SIG_END};
extern const Signature sig_ltrim[] = {FSTR_SIG(V, V, V, V, fstr_ltrim, expr_bind_same), SIG_END};
extern const Signature sig_rtrim[] = {FSTR_SIG(V, V, V, V, fstr_rtrim, expr_bind_same), SIG_END};
extern const Signature sig_trim[] = {FSTR_SIG(V, V, V, V, fstr_trim, expr_bind_same), SIG_END};
extern const Signature sig_lcase[] = {FSTR_SIG(V, V, V, V, fstr_lcase, expr_bind_same), SIG_END};
extern const Signature sig_ucase[] = {FSTR_SIG(V, V, V, V, fstr_ucase, expr_bind_same), SIG_END};
// Bound to handle its own NULLs, as a result over the length limit is NULL although no argument
// is.
extern const Signature sig_repeat[] = {FSTR_SIG(LV, I, I, LV, fstr_repeat, expr_bind_own_nulls), SIG_END};
extern const Signature sig_insertstr[] = {FSTR_SIG(I, LV, LV, LV, fstr_insertstr, expr_bind_own_nulls), SIG_END};
// The start position is optional, so the routine looks at slot_count before it reads the third
// argument.
extern const Signature sig_locate[] = {FSTR_SIG(V, V, I, I, fstr_locate, expr_bind_own_nulls), SIG_END};
extern const Signature sig_ascii[] = {FSTR_SIG(V, V, V, S, fstr_ascii, expr_bind_same), SIG_END};
extern const Signature sig_char[] = {FSTR_SIG(S, S, S, V, fstr_char, fstr_bind_char), SIG_END};
extern const Signature sig_soundex[] = {FSTR_SIG(V, V, V, S, fstr_soundex, expr_bind_same), SIG_END};
extern const Signature sig_similar[] = {FSTR_SIG(V, V, V, S, fstr_similar, expr_bind_same), SIG_END};
#undef FSTR_SIG

}  // extern "C"
