/* kvdlltest: external functions for the tests of external calls, written by
 * the rules of README.md (kvdlltest.h).  The script declarations that the
 * tests make are given above each entry. */
#include "kvdlltest.h"

#include <string.h>

static KvdllSeen seen;

KvdllSeen* kvdll_seen(void) { return &seen; }

static void keep(char* out, const char* text, size_t size) {
  out[0] = 0;
  if (text) {
    strncpy(out, text, size - 1);
    out[size - 1] = 0;
  }
}

/* long kvdll_every(int i, uint ui, boolean b, char c, long l, ulong ul,
 *   real r, double d, decimal dec, string s, blob bl, date dt, time tm,
 *   datetime ts): every by-value type; answers l + i.  The 16-bit values
 *   arrive in 4-byte slots: taken whole, to see their upper halves. */
int32_t KVDLL_PASCAL kvdll_every(const uint8_t* ts, const uint8_t* tm, const uint8_t* dt, const uint8_t* bl,
                                 const char* s, double dec, double d, float r, uint32_t ul, int32_t l, uint32_t c,
                                 uint32_t b, uint32_t ui, uint32_t i) {
  ++seen.calls;
  seen.i = (int16_t)i;
  seen.high_i = (uint16_t)(i >> 16);
  seen.ui = (uint16_t)ui;
  seen.high_ui = (uint16_t)(ui >> 16);
  seen.b = (uint16_t)b;
  seen.high_b = (uint16_t)(b >> 16);
  seen.c = (uint16_t)c;
  seen.high_c = (uint16_t)(c >> 16);
  seen.l = l;
  seen.ul = ul;
  seen.r = r;
  seen.d = d;
  seen.dec = dec;
  keep(seen.s, s, sizeof seen.s);
  memset(seen.blob, 0, sizeof seen.blob);
  if (bl) memcpy(seen.blob, bl, 4);
  if (dt) memcpy(seen.date, dt, 12);
  if (tm) memcpy(seen.time, tm, 12);
  if (ts) memcpy(seen.datetime, ts, 12);
  return l + (int16_t)i;
}

/* int/uint/boolean/char kvdll_ret16(int x): x + 1 (declared with any of the
 * 16-bit return types; also declared taking a long, which fills the same
 * 4-byte slot). */
uint16_t KVDLL_PASCAL kvdll_ret16(uint16_t x) {
  ++seen.calls;
  return (uint16_t)(x + 1);
}

/* long/ulong kvdll_ret32(long x): x + 1. */
uint32_t KVDLL_PASCAL kvdll_ret32(uint32_t x) {
  ++seen.calls;
  return x + 1;
}

/* long kvdll_add3(long a, int b, long c): a * 100 + b * 10 + c (the
 * benchmark's entry; the order shows that the first parameter comes last). */
int32_t KVDLL_PASCAL kvdll_add3(int32_t c, int16_t b, int32_t a) { return a * 100 + b * 10 + c; }

/* real kvdll_ret_real(real x): 2x, written into the first 4 bytes of the
 * hidden result area (a real is not returned as a C float). */
void* KVDLL_PASCAL kvdll_ret_real(void* result, float x) {
  ++seen.calls;
  float r = x * 2;
  memcpy(result, &r, 4);
  return result;
}

/* double/decimal kvdll_ret_double(double x): x / 4, returned as a C double
 * (it takes the hidden area all the same). */
double KVDLL_PASCAL kvdll_ret_double(void* result, double x) {
  (void)result;
  ++seen.calls;
  return x / 4;
}

/* double kvdll_ret_double_area(double x): x - 1, written into the hidden
 * result area. */
void* KVDLL_PASCAL kvdll_ret_double_area(void* result, double x) {
  ++seen.calls;
  double r = x - 1;
  memcpy(result, &r, 8);
  return result;
}

/* string kvdll_ret_string(int which): "from the library", null for 0. */
const char* KVDLL_PASCAL kvdll_ret_string(int16_t which) {
  ++seen.calls;
  return which ? "from the library" : 0;
}

/* date kvdll_ret_date(int which): a fixed ShDateTime, null for 0. */
const void* KVDLL_PASCAL kvdll_ret_date(int16_t which) {
  static const uint8_t date[12] = {1, 2, 3, 4, 99, 0, 6, 15, 10, 20, 30, 0};
  ++seen.calls;
  return which ? date : 0;
}

/* kvdll_ret_void(long x): keeps x. */
void KVDLL_PASCAL kvdll_ret_void(int32_t x) {
  ++seen.calls;
  seen.void_arg = x;
}

/* kvdll_ref_long(ref long x): x := x * 10 + 7 in place. */
void KVDLL_PASCAL kvdll_ref_long(int32_t* x) {
  ++seen.calls;
  *x = *x * 10 + 7;
}

/* kvdll_ref_int(ref int x): x := x - 3 in place. */
void KVDLL_PASCAL kvdll_ref_int(int16_t* x) {
  ++seen.calls;
  *x = (int16_t)(*x - 3);
}

/* kvdll_ref_double(ref double x): x := x + 0.5 in place. */
void KVDLL_PASCAL kvdll_ref_double(double* x) {
  ++seen.calls;
  *x += 0.5;
}

/* int kvdll_scribble(string s) and kvdll_scribble(ref string s): writes
 * "J" over the first character; answers the text's length. */
int16_t KVDLL_PASCAL kvdll_scribble(char* s) {
  ++seen.calls;
  if (!s) return -1;
  size_t n = strlen(s);
  if (n) s[0] = 'J';
  return (int16_t)n;
}

/* int kvdll_struct(rec_rec r), by value or by reference: keeps the block and
 * changes every field: id + 1, total * 2, code 'Z', a new name, the tag
 * reversed, nums * 10, inner.x + 1.5, inner.y -1.  Answers the block's
 * first id. */
int16_t KVDLL_PASCAL kvdll_struct(KvdllRec* r) {
  static char renamed[] = "renamed";
  ++seen.calls;
  seen.rec_address = r;
  memcpy(&seen.rec, r, sizeof *r);
  keep(seen.rec_name, r->name, sizeof seen.rec_name);
  int16_t id = r->id;
  r->id = (int16_t)(r->id + 1);
  r->total *= 2;
  r->code = 'Z';
  r->name = renamed;
  for (int k = 0; k < 2; ++k) {
    uint8_t t = r->tag[k];
    r->tag[k] = r->tag[3 - k];
    r->tag[3 - k] = t;
  }
  for (int k = 0; k < 3; ++k) r->nums[k] = (int16_t)(r->nums[k] * 10);
  r->inner.x += 1.5;
  r->inner.y = -1;
  return id;
}

/* kvdll_names(ref rec_rec r): sets the name to an empty text (the script's
 * field becomes null). */
void KVDLL_PASCAL kvdll_names(KvdllRec* r) {
  static char empty[] = "";
  ++seen.calls;
  r->name = empty;
}

/* kvdll_inners(ref rec_inner items[3]): keeps the items and sets each y to
 * 100 + its index, each x to x * 2. */
void KVDLL_PASCAL kvdll_inners(KvdllInner* items) {
  ++seen.calls;
  memcpy(seen.inners, items, sizeof seen.inners);
  for (int k = 0; k < 3; ++k) {
    items[k].y = (int16_t)(100 + k);
    items[k].x *= 2;
  }
}

/* kvdll_chars(ref char c[4]): the items become "wxyz". */
void KVDLL_PASCAL kvdll_chars(char* c) {
  ++seen.calls;
  memcpy(c, "wxyz", 4);
}

/* An entry written the way a 16-bit callee taking one int (2 bytes) was:
 * it removes 2 bytes of parameters.  Declared taking a long, the stack is
 * left 2 bytes off. */
__asm__(
    ".pushsection .text\n"
    ".globl kvdll_pop2\n"
    ".type kvdll_pop2, @function\n"
    "kvdll_pop2:\n"
    "  movzwl 4(%esp), %eax\n"
    "  ret $2\n"
    ".size kvdll_pop2, .-kvdll_pop2\n"
    ".popsection\n");

/* A C function of the default convention: it removes nothing. */
int32_t kvdll_cdecl(int32_t x) {
  ++seen.calls;
  return x;
}
