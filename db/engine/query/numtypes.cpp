// Numeric, date stamp and record id types.
#include "engine/query/numtypes.h"

#include <math.h>

#include "engine/query/datestamp.h"
#include "engine/server/fatal.h"
#include "engine/storage/pageaccess.h"

namespace {

uint8_t* at_ptr(RowPosition* at) { return at->buffer + at->offset; }

// With neither flag set the answer is CMP_EQUAL; the float and double comparisons therefore give
// CMP_EQUAL when an operand is a NaN.
uint8_t cmp_of(bool greater, bool less) { return greater ? CMP_GREATER : less ? CMP_LESS : CMP_EQUAL; }

// ---- Common operations of the inline and reference types ---------------------------
uint16_t fixed_max_image(uint16_t size) { return size; }
void fixed_set_size(Value*, uint16_t, uint16_t) {}
uint16_t fixed_image_size(const uint8_t*, uint16_t declared) { return declared; }
uint16_t fixed_value_image_size(Value* v) { return v->size; }
uint32_t fixed_data_length(Value* v) { return v->size; }
int16_t inline_read(Value* v, ByteStream* s) { return s->read(s, v->d.bytes, v->size); }
int16_t inline_write(Value* v, ByteStream* s) { return s->write(s, v->d.bytes, v->size); }
// The value is marked valid and not NULL before its bytes are written, so the caller has to fill
// them at once.
void* inline_begin_write(Value* v) {
  v->state = (uint8_t)((v->state | VAL_VALID) & ~VAL_NULL);
  return v->d.bytes;
}
void inline_clear(Value* v) {
  v->d.u32 = 0;
  v->state = (uint8_t)((v->state | VAL_NULL) & ~VAL_VALID);
}
void fixed_detach(Value*) {}
// Changes the flags only: data, blocks and page fixes stay as they are, unlike block_clear, which
// releases them.
void fixed_reset(Value* v) { v->state = (uint8_t)((v->state | VAL_NULL) & ~VAL_VALID); }
void copy_eval(Value* node) { type_install_copy(node); }
// Takes the source's inline bytes; the target becomes valid.
void inline_assign(Value* t, Value* s) {
  // A NULL source sets flags only and leaves the target's old bytes. Otherwise all four bytes are
  // copied whatever the type's size, which is why the smallint functions zero the word before
  // filling its half.
  t->state |= VAL_VALID;
  if (s->state & VAL_NULL) {
    t->state |= VAL_NULL;
    return;
  }
  t->d.u32 = s->d.u32;
  t->state &= (uint8_t)~VAL_NULL;
}
// Dispatches through the target's own type rather than calling inline_assign directly, so the
// target's record decides how the bytes are taken.
void inline_assign_convert(Value* t, Value* s, int16_t) { t->type->assign(t, s); }
void host_nothing(Value*, const void*, uint16_t) {}

// ---- smallint (and NULL) --------------------------------------------------------
void small_init(Value* v, uint16_t, uint16_t) { v->size = 2; }
uint16_t small_load(Value* v, RowPosition* at) {
  // Only two bytes come from the row; clearing the word first keeps remains of an earlier value
  // out of the upper half, which inline_assign copies too.
  v->d.u32 = 0;
  memcpy(&v->d.i16, at_ptr(at), 2);
  return 2;
}
uint16_t small_store(Value* v, RowPosition* at) {
  memcpy(at_ptr(at), &v->d.i16, 2);
  return 2;
}
void small_from_host(Value* v, const void* host, uint16_t) {
  inline_begin_write(v);
  v->d.u32 = 0;
  memcpy(&v->d.i16, host, 2);
}
uint16_t small_to_host(Value* v, void* buffer, uint16_t) {
  memcpy(buffer, &v->d.i16, 2);
  return 0;
}
uint8_t small_compare(Value* a, Value* b) { return cmp_of(a->d.i16 > b->d.i16, a->d.i16 < b->d.i16); }
uint8_t small_compare_image(Value* v, RowPosition* at) {
  int16_t x;
  memcpy(&x, at_ptr(at), 2);
  return cmp_of(v->d.i16 > x, v->d.i16 < x);
}
uint16_t small_key(uint8_t* dest, uint16_t n, Value* v) {
  uint16_t u = (uint16_t)v->d.i16;
  // Flipping the sign bit makes unsigned byte order follow signed order: -1 (FFFF) becomes 7F FF,
  // 0 becomes 80 00 and 1 becomes 80 01.
  uint8_t be[2] = {(uint8_t)((u >> 8) ^ 0x80), (uint8_t)u};
  type_key_be(dest, n, be, 2);
  return 2;
}
void small_widen_eval_run(Value* node) { node->d.i32 = node->slots[0].arg->d.i16; }
void small_widen(Value* node) { node->eval = small_widen_eval_run; }
void small_narrow_eval_run(Value* node) {
  Value* a = node->slots[0].arg;
  // NULL is set first and taken back only on success, so a NULL operand and an out-of-range one
  // such as 40000 both leave the function with it set.
  node->state |= VAL_NULL;
  if (a->state & VAL_NULL) return;
  if (a->d.i32 >= -32768 && a->d.i32 <= 32767) {
    node->d.u32 = 0;
    node->d.i16 = (int16_t)a->d.i32;
    node->state &= (uint8_t)~VAL_NULL;
    return;
  }
  type_conversion_error(a, node->type, node->size);
}
void small_narrow(Value* node) {
  // The evaluation writes the NULL flag itself, because a non-NULL operand can still fail to
  // convert; the flag tells this of the node.
  node->state |= VAL_OWN_NULLS;
  node->eval = small_narrow_eval_run;
}

// ---- int ------------------------------------------------------------------------
void int_init(Value* v, uint16_t, uint16_t) { v->size = 4; }
uint16_t u32_load(Value* v, RowPosition* at) {
  memcpy(&v->d.u32, at_ptr(at), 4);
  return 4;
}
uint16_t u32_store(Value* v, RowPosition* at) {
  memcpy(at_ptr(at), &v->d.u32, 4);
  return 4;
}
void u32_from_host(Value* v, const void* host, uint16_t) {
  inline_begin_write(v);
  memcpy(&v->d.u32, host, 4);
}
uint16_t u32_to_host(Value* v, void* buffer, uint16_t) {
  memcpy(buffer, &v->d.u32, 4);
  return 0;
}
uint8_t int_compare(Value* a, Value* b) { return cmp_of(a->d.i32 > b->d.i32, a->d.i32 < b->d.i32); }
uint8_t int_compare_image(Value* v, RowPosition* at) {
  int32_t x;
  memcpy(&x, at_ptr(at), 4);
  return cmp_of(v->d.i32 > x, v->d.i32 < x);
}
void be32(uint32_t u, uint8_t* out) {
  out[0] = (uint8_t)(u >> 24);
  out[1] = (uint8_t)(u >> 16);
  out[2] = (uint8_t)(u >> 8);
  out[3] = (uint8_t)u;
}
uint16_t int_key(uint8_t* dest, uint16_t n, Value* v) {
  uint8_t be[4];
  // The same sign flip as in small_key: -1 becomes 7FFFFFFF and 0 becomes 80000000, so negative
  // numbers sort first bytewise.
  be32(v->d.u32 ^ 0x80000000u, be);
  type_key_be(dest, n, be, 4);
  return 4;
}
void int_widen_eval_run(Value* node) {
  // An int needs at most five base-100 digits and two leading bytes, 7 in all, so the 8-byte
  // buffer is enough.
  uint8_t dec[8];
  uint16_t len = num_decimal_from_long(node->slots[0].arg->d.i32, dec);
  uint8_t* out = static_cast<uint8_t*>(type_begin_write(node));
  memcpy(out, dec, len);
}
void int_widen(Value* node) {
  Value* a = node->slots[0].arg;
  // Ten digits hold every int, the largest being 2147483647. A valid, non-NULL constant gets its
  // exact digit count instead: 12345 gives 5. dec_begin_write sizes its block from this number, so
  // it must not be smaller than the value needs.
  uint16_t precision = 10;
  if ((a->node & NODE_CONSTANT) && (a->state & VAL_VALID) && !(a->state & VAL_NULL)) {
    // Negating in unsigned arithmetic gives -2147483648 its magnitude 2147483648, which a signed
    // negation would overflow on.
    uint32_t m = a->d.i32 < 0 ? 0u - (uint32_t)a->d.i32 : (uint32_t)a->d.i32;
    precision = 1;
    while (m >= 10) {
      m /= 10;
      precision++;
    }
  }
  node->size = precision;  // scale 0 in the high byte
  node->eval = int_widen_eval_run;
}
void int_narrow_eval_run(Value* node) { node->d.i32 = num_decimal_to_long(node->slots[0].arg->d.data); }
void int_narrow(Value* node) { node->eval = int_narrow_eval_run; }

// ---- float ----------------------------------------------------------------------
uint8_t float_compare(Value* a, Value* b) { return cmp_of(a->d.f32 > b->d.f32, a->d.f32 < b->d.f32); }
uint8_t float_compare_image(Value* v, RowPosition* at) {
  float x;
  memcpy(&x, at_ptr(at), 4);
  return cmp_of(v->d.f32 > x, v->d.f32 < x);
}
// Big-endian bytes of an IEEE number, top bit set when positive, all
// inverted when negative.
uint16_t real_key(uint8_t* dest, uint16_t n, const uint8_t* le, uint16_t count) {
  // Eight bytes limit count to the size of a double. The input is in little-endian order, so it is
  // reversed before the sign in the first byte is tested.
  uint8_t be[8];
  for (uint16_t i = 0; i < count; i++) be[i] = le[count - 1 - i];
  bool negative = (be[0] & 0x80) != 0;
  // Inverting a negative number turns its growing magnitude into a falling key. For floats, -2.0
  // (C0000000) becomes 3FFFFFFF, -1.0 (BF800000) becomes 407FFFFF and 1.0 (3F800000) becomes
  // BF800000, which is their numeric order.
  if (negative)
    for (uint16_t i = 0; i < count; i++) be[i] = (uint8_t)~be[i];
  else
    be[0] |= 0x80;
  return type_key_be(dest, n, be, count);
}
uint16_t float_key(uint8_t* dest, uint16_t n, Value* v) {
  real_key(dest, n, v->d.bytes, 4);
  return 4;
}
void float_widen_eval_run(Value* node) {
  double x = node->slots[0].arg->d.f32;
  memcpy(type_begin_write(node), &x, 8);
}
void float_widen(Value* node) { node->eval = float_widen_eval_run; }
void float_narrow_eval_run(Value* node) {
  Value* a = node->slots[0].arg;
  node->state |= VAL_NULL;
  if (a->state & VAL_NULL) return;
  double x;
  memcpy(&x, a->d.data, 8);
  double m = fabs(x);
  // Beyond the largest float, infinities included, the conversion fails. So does a nonzero
  // magnitude under the smallest normal float, such as 1e-40, instead of losing digits or turning
  // into 0. Zero itself passes, and so does a NaN, for which both comparisons are false.
  if (m > 3.402823466e+38 || (m != 0.0 && m < 1.175494351e-38)) {
    type_conversion_error(a, node->type, node->size);
    return;
  }
  node->d.f32 = (float)x;
  node->state &= (uint8_t)~VAL_NULL;
}
void float_narrow(Value* node) {
  node->state |= VAL_OWN_NULLS;
  node->eval = float_narrow_eval_run;
}

// ---- Shared-block types (double, decimal) ----------------------------------------------
void block_clear(Value* v) { type_release_data(v); }
uint16_t block_load(Value* v, RowPosition* at, uint16_t length) {
  // What the value held has to go before the pointer is overwritten, since the pointer is the way
  // to its old block or page.
  type_release_data(v);
  v->d.data = at_ptr(at);
  // The data stays in the page instead of being copied, so the value takes a fix of its own, which
  // VAL_IN_PAGE records as something to give back.
  page_add_fix(v->d.data);
  v->state |= VAL_IN_PAGE;
  return length;
}
void block_share(Value* t, Value* s) {
  // The reference count lies in the two bytes before the data. The source must own a block: for a
  // value pointing into a page these bytes belong to the page and would be overwritten. Both
  // callers detach the source first for that reason.
  uint8_t* block = s->d.data - 2;
  uint16_t count;
  memcpy(&count, block, 2);
  count++;
  memcpy(block, &count, 2);
  type_release_data(t);
  t->d.data = s->d.data;
  t->state = (uint8_t)((t->state | VAL_OWNS_BLOCK | VAL_VALID) & ~VAL_NULL);
}

// ---- double ---------------------------------------------------------------------
void double_init(Value* v, uint16_t, uint16_t) { v->size = 8; }
// Copied bytewise because the data follows a 16-bit count, or lies anywhere in a page, and need
// not be aligned for a double.
double double_of(const uint8_t* p) {
  double x;
  memcpy(&x, p, 8);
  return x;
}
uint16_t double_load(Value* v, RowPosition* at) { return block_load(v, at, 8); }
uint16_t double_store(Value* v, RowPosition* at) {
  memcpy(at_ptr(at), v->d.data, 8);
  return 8;
}
void* double_begin_write(Value* v) {
  uint8_t* p = type_block_new(v, 8);
  v->state &= (uint8_t)~VAL_VALID;  // evaluation sets it
  return p;
}
int16_t double_read(Value* v, ByteStream* s) {
  uint8_t* p = type_block_new(v, 8);
  return s->read(s, p, 8);
}
int16_t double_write(Value* v, ByteStream* s) { return s->write(s, v->d.data, 8); }
void double_from_host(Value* v, const void* host, uint16_t) {
  memcpy(double_begin_write(v), host, 8);
  // double_begin_write left the value not valid for an evaluation to finish; here nothing else
  // follows, so the flag is set by hand.
  v->state |= VAL_VALID;
}
uint16_t double_to_host(Value* v, void* buffer, uint16_t) {
  memcpy(buffer, v->d.data, 8);
  return 0;
}
void double_detach(Value* v) { type_detach_bytes(v, 8); }
uint8_t double_compare(Value* a, Value* b) {
  double x = double_of(a->d.data), y = double_of(b->d.data);
  return cmp_of(x > y, x < y);
}
uint8_t double_compare_image(Value* v, RowPosition* at) {
  double x = double_of(v->d.data), y = double_of(at_ptr(at));
  return cmp_of(x > y, x < y);
}
uint16_t double_key(uint8_t* dest, uint16_t n, Value* v) {
  real_key(dest, n, v->d.data, 8);
  return 8;
}
void double_assign(Value* t, Value* s) {
  t->state |= VAL_VALID;
  if (s->state & VAL_NULL) {
    t->state |= VAL_NULL;
    return;
  }
  // Assigning can change the source: data still in a page moves into a block of its own, so that
  // there is a reference count to share. The check after it stops a source that has no block.
  type_detach(s);
  if (!(s->state & VAL_OWNS_BLOCK)) engine_assert_fail(53200);
  block_share(t, s);
}
void double_assign_convert(Value* t, Value* s, int16_t) {
  if (type_assign_null_source(t, s)) return;
  // Copies into a new block rather than sharing, so the source needs neither detaching nor a block
  // of its own.
  memcpy(type_block_new(t, 8), s->d.data, 8);
}

// ---- decimal --------------------------------------------------------------------
uint16_t dec_length(const uint8_t* d) { return (uint16_t)(d[0] + 2); }
// The size word of a decimal is packed, precision in the low byte and scale in the high byte: 30
// and 6 give 0x061E. It is not a byte count, unlike the size of the fixed types.
void dec_init(Value* v, uint16_t, uint16_t) { v->size = (uint16_t)(NUM_DEFAULT_PRECISION | (NUM_DEFAULT_SCALE << 8)); }
void dec_set_size(Value* v, uint16_t length, uint16_t scale) {
  v->size = (uint16_t)((length & 0xFF) | ((scale & 0xFF) << 8));
}
// Half the precision, one more digit for a number that starts or ends inside a base-100 pair, and
// the two leading bytes: precision 30 gives 18.
uint16_t dec_max_image(uint16_t size) { return (uint16_t)((size & 0xFF) / 2 + 3); }
uint16_t dec_load(Value* v, RowPosition* at) { return block_load(v, at, dec_length(at_ptr(at))); }
uint16_t dec_store(Value* v, RowPosition* at) {
  uint16_t n = dec_length(v->d.data);
  memcpy(at_ptr(at), v->d.data, n);
  return n;
}
uint16_t dec_image_size(const uint8_t* image, uint16_t) { return dec_length(image); }
uint16_t dec_value_image_size(Value* v) { return dec_length(v->d.data); }
uint32_t dec_data_length(Value* v) { return dec_length(v->d.data); }
int16_t dec_read(Value* v, ByteStream* s) {
  uint8_t n;
  if (!s->read(s, &n, 1)) return 0;
  uint8_t* p = type_block_new(v, (uint16_t)(n + 2));
  p[0] = n;
  // The count byte has been read already, so n digits and the sign/exponent byte remain. A failure
  // here leaves the value with its new block, while a failure on the count byte leaves it
  // untouched.
  return s->read(s, p + 1, (uint16_t)(n + 1));
}
int16_t dec_write(Value* v, ByteStream* s) { return s->write(s, v->d.data, dec_length(v->d.data)); }
uint16_t dec_to_host(Value*, void*, uint16_t) { return 0; }
// The block is sized from the declared precision, so v->size has to be set before writing starts.
void* dec_begin_write(Value* v) { return type_block_new(v, (uint16_t)((v->size & 0xFF) / 2 + 3)); }
void dec_detach(Value* v) {
  if (v->state & VAL_IN_PAGE) type_detach_bytes(v, dec_length(v->d.data));
}
// The decimal order of normalised numbers.
uint8_t dec_compare_bytes(const uint8_t* a, const uint8_t* b) {
  // A number without digits is not negative here, whatever its sign byte says, so zeros compare
  // equal to each other.
  bool neg_a = a[0] && !(a[1] & 0x80), neg_b = b[0] && !(b[1] & 0x80);
  if (neg_a != neg_b) return neg_a ? CMP_LESS : CMP_GREATER;
  if (!a[0] || !b[0]) {
    if (!a[0] && !b[0]) return CMP_EQUAL;
    bool a_bigger = b[0] == 0;  // a nonzero against zero
    // The signs already agree and a zero counts as not negative, so the nonzero side is positive:
    // a is greater exactly when b is the zero.
    return (a_bigger != neg_a) ? CMP_GREATER : CMP_LESS;
  }
  // Magnitude: the position of the leading digit, then the digits.
  int top_a = a[0] + (a[1] & 0x7F), top_b = b[0] + (b[1] & 0x7F);
  int mag = 0;
  // Adding the digit count to the exponent places the leading digit: 12345 gives 3 + 64 = 67 and
  // 99 gives 1 + 64 = 65, so the digits need no look. This relies on normalised input, since a
  // leading zero digit would raise the sum.
  if (top_a != top_b) {
    mag = top_a > top_b ? 1 : -1;
  } else {
    for (int i = 0; mag == 0 && (i < a[0] || i < b[0]); i++) {
      // Digits are stored least significant first, so the index runs down from the last one, and
      // the shorter number is filled with zeros. 12300 against 12345 agrees on 1 and 23, then 0
      // against 45 makes it smaller.
      int da = i < a[0] ? a[2 + a[0] - 1 - i] : 0, db = i < b[0] ? b[2 + b[0] - 1 - i] : 0;
      if (da != db) mag = da > db ? 1 : -1;
    }
  }
  if (mag == 0) return CMP_EQUAL;
  if (neg_a) mag = -mag;
  return mag > 0 ? CMP_GREATER : CMP_LESS;
}
uint8_t dec_compare(Value* a, Value* b) { return dec_compare_bytes(a->d.data, b->d.data); }
uint8_t dec_compare_image(Value* v, RowPosition* at) { return dec_compare_bytes(v->d.data, at_ptr(at)); }
uint16_t dec_key(uint8_t* dest, uint16_t n, Value* v) {
  const uint8_t* d = v->d.data;
  // The zero fill doubles as padding for short numbers. The return value is the full length of the
  // decimal, not the number of key bytes written, and holds even when n is 0.
  memset(dest, 0, n);
  if (n == 0) return dec_length(d);
  if (d[0] == 0) {
    dest[0] = 0x80;
    return dec_length(d);
  }
  // The first byte carries the place of the leading digit, as in dec_compare_bytes, with the top
  // bit putting positive numbers above zero's 0x80: 1 gives C1 01. Digits that do not fit into n
  // bytes are dropped, so long numbers can share a key.
  dest[0] = (uint8_t)((d[0] + (d[1] & 0x7F)) | 0x80);
  for (uint16_t i = 0; i < d[0] && i + 1 < n; i++) dest[i + 1] = d[2 + d[0] - 1 - i];
  // The padding is inverted along with the digits. In three bytes -1 becomes 3E FE FF and -1.5
  // becomes 3E FE CD, so -1.5 sorts first; with padding left at 0 the order would be reversed.
  if (!(d[1] & 0x80))
    for (uint16_t i = 0; i < n; i++) dest[i] = (uint8_t)~dest[i];
  return dec_length(d);
}
void dec_assign_convert(Value* t, Value* s, int16_t) {
  if (type_assign_null_source(t, s)) return;
  uint16_t n = dec_length(s->d.data);
  memcpy(type_block_new(t, n), s->d.data, n);
}
void dec_assign(Value* t, Value* s) {
  if (type_assign_null_source(t, s)) return;
  type_detach(s);
  block_share(t, s);
}
void dec_from_host_raw(Value* v, const void* host, uint16_t host_length) {
  const uint8_t* d = static_cast<const uint8_t*>(host);
  uint16_t n = dec_length(d);
  // From here on the value uses the plain decimal operations, not those of the host form it came
  // in. host_length becomes its size word, while the number of bytes copied follows from the digit
  // count in the data itself.
  v->type = &type_ops_decimal;
  v->size = host_length;
  memcpy(type_block_new(v, n), d, n);
}
// Returns the number of bytes written, where the other host functions here return 0. The buffer
// must have room for the whole decimal, as the length argument is not used.
uint16_t dec_to_host_raw(Value* v, void* buffer, uint16_t) {
  uint16_t n = dec_length(v->d.data);
  memcpy(buffer, v->d.data, n);
  return n;
}

// ---- date stamp ---------------------------------------------------------------
uint16_t date_load(Value* v, RowPosition* at) {
  uint32_t stamp;
  memcpy(&stamp, at_ptr(at), 4);
  // Rows and streams hold stamps while values in memory hold minute counts. Comparisons and keys
  // work on minutes, because the addition behind a stamp wraps around and loses their order.
  v->d.u32 = num_minutes_of_stamp(stamp);
  return 4;
}
uint16_t date_store(Value* v, RowPosition* at) {
  uint32_t stamp = num_stamp_of_minutes(v->d.u32);
  memcpy(at_ptr(at), &stamp, 4);
  return 4;
}
int16_t date_read(Value* v, ByteStream* s) {
  uint32_t stamp;
  if (!s->read(s, &stamp, 4)) return 0;
  v->d.u32 = num_minutes_of_stamp(stamp);
  return 1;
}
int16_t date_write(Value* v, ByteStream* s) {
  uint32_t stamp = num_stamp_of_minutes(v->d.u32);
  return s->write(s, &stamp, 4);
}
uint8_t date_compare(Value* a, Value* b) { return cmp_of(a->d.u32 > b->d.u32, a->d.u32 < b->d.u32); }
uint8_t date_compare_image(Value* v, RowPosition* at) {
  uint32_t stamp;
  memcpy(&stamp, at_ptr(at), 4);
  uint32_t m = num_minutes_of_stamp(stamp);
  return cmp_of(v->d.u32 > m, v->d.u32 < m);
}
uint16_t date_key(uint8_t* dest, uint16_t n, Value* v) {
  uint32_t x = v->d.u32;
  // Three ranges keep their order: counts up to 841518719 stay as they are, 841518720 becomes
  // 0x80000000 with the rest following upward, and counts with the top bit set all share
  // 0xFFFFFFFF.
  uint32_t k = x <= 841518719u ? x : (x & 0x80000000u) ? 0xFFFFFFFFu : ((x - 841518720u) | 0x80000000u);
  uint8_t be[4];
  be32(k, be);
  type_key_be(dest, n, be, 4);
  return 4;
}

// ---- record id --------------------------------------------------------------------
void rid_init(Value* v, uint16_t, uint16_t) { v->size = 5; }
uint16_t rid_load(Value* v, RowPosition* at) {
  // d.data points at five bytes provided by the value's creator; nothing is allocated here, so the
  // pointer has to be set before loading.
  memcpy(v->d.data, at_ptr(at), 5);
  return 5;
}
uint16_t rid_store(Value* v, RowPosition* at) {
  memcpy(at_ptr(at), v->d.data, 5);
  return 5;
}
void rid_from_host(Value* v, const void* host, uint16_t) {
  memcpy(v->d.data, host, 5);
  v->state = (uint8_t)((v->state | VAL_VALID) & ~VAL_NULL);
}
uint16_t rid_to_host(Value* v, void* buffer, uint16_t) {
  memcpy(buffer, v->d.data, 5);
  return 0;
}
void* rid_begin_write(Value* v) {
  v->state = (uint8_t)((v->state | VAL_VALID) & ~VAL_NULL);
  return v->d.data;
}
// Only the flags change, since the five bytes belong to the value's creator and are not released
// here.
void rid_clear(Value* v) { v->state = (uint8_t)((v->state | VAL_NULL) & ~VAL_VALID); }
uint8_t rid_compare_bytes(const uint8_t* a, const uint8_t* b) {
  uint32_t pa, pb;
  memcpy(&pa, a, 4);
  memcpy(&pb, b, 4);
  // The first four bytes are compared as one number, since comparing them bytewise in
  // little-endian order would put 256 before 1. The fifth byte decides between equal numbers.
  if (pa != pb) return pa > pb ? CMP_GREATER : CMP_LESS;
  return cmp_of(a[4] > b[4], a[4] < b[4]);
}
uint8_t rid_compare(Value* a, Value* b) { return rid_compare_bytes(a->d.data, b->d.data); }
uint8_t rid_compare_image(Value* v, RowPosition* at) { return rid_compare_bytes(v->d.data, at_ptr(at)); }
uint16_t rid_key(uint8_t* dest, uint16_t n, Value* v) {
  uint32_t page;
  memcpy(&page, v->d.data, 4);
  uint8_t be[5];
  // Big-endian order makes the key sort as rid_compare_bytes does: page 256 becomes 00 00 01 00
  // and follows page 1, 00 00 00 01.
  be32(page, be);
  be[4] = v->d.data[4];
  type_key_be(dest, n, be, 5);
  return 5;
}
void rid_assign(Value* t, Value* s) {
  t->state |= VAL_VALID;
  if (s->state & VAL_NULL) {
    t->state |= VAL_NULL;
    return;
  }
  // The bytes are copied, not the pointer, so that each value keeps the storage its creator gave
  // it.
  memcpy(t->d.data, s->d.data, 5);
  t->state &= (uint8_t)~VAL_NULL;
}
void rid_assign_convert(Value* t, Value* s, int16_t) { rid_assign(t, s); }

}  // namespace

extern "C" {

// The initialisers are positional, so entries must stay in the field order of TypeOps. Code 0
// turns the third and fourth numbers into 0; the functions are the same for both records made from
// it.
#define SMALL_OPS(code_, name_)                                                                       \
  {code_, code_, code_ == 0 ? (uint16_t)0 : (uint16_t)2, (uint16_t)(code_ == 0 ? 0 : 0x05), name_,     \
   small_init, fixed_set_size, fixed_max_image, small_load, small_store, fixed_image_size,              \
   fixed_value_image_size, inline_read, inline_write, fixed_data_length, small_from_host, small_to_host, \
   inline_begin_write, inline_clear, fixed_detach, small_compare, small_compare, small_compare_image,    \
   small_key, inline_assign, inline_assign_convert, small_widen, small_narrow, fixed_reset}

const TypeOps type_ops_null = SMALL_OPS(0, "NULL");
const TypeOps type_ops_smallint = SMALL_OPS(1, "smallint");

// The third number, 3, matches the first number of the decimal record, the type int_widen
// produces; smallint with int and float with double pair up the same way.
const TypeOps type_ops_int = {2, 2, 3, 0x05, "int", int_init, fixed_set_size, fixed_max_image, u32_load,
                              u32_store, fixed_image_size, fixed_value_image_size, inline_read, inline_write,
                              fixed_data_length, u32_from_host, u32_to_host, inline_begin_write, inline_clear,
                              fixed_detach, int_compare, int_compare, int_compare_image, int_key, inline_assign,
                              inline_assign_convert, int_widen, int_narrow, fixed_reset};

// Loading, storing and host transfer only move four raw bytes, so the functions of int serve here;
// comparison, keys and conversions are the ones that must know the number format.
const TypeOps type_ops_float = {4, 4, 5, 0x05, "float", int_init, fixed_set_size, fixed_max_image, u32_load,
                                u32_store, fixed_image_size, fixed_value_image_size, inline_read, inline_write,
                                fixed_data_length, u32_from_host, u32_to_host, inline_begin_write, inline_clear,
                                fixed_detach, float_compare, float_compare, float_compare_image, float_key,
                                inline_assign, inline_assign_convert, float_widen, float_narrow, fixed_reset};

const TypeOps type_ops_double = {5, 5, 5, 0x05, "double", double_init, fixed_set_size, fixed_max_image,
                                 double_load, double_store, fixed_image_size, fixed_value_image_size,
                                 double_read, double_write, fixed_data_length, double_from_host, double_to_host,
                                 double_begin_write, block_clear, double_detach, double_compare, double_compare,
                                 double_compare_image, double_key, double_assign, double_assign_convert,
                                 copy_eval, copy_eval, fixed_reset};

// The three records made from this have 3 as their first number and are told apart by the second.
// Otherwise only the name and the host functions differ.
#define DEC_OPS(code_, from_host_, to_host_)                                                           \
  {3, code_, 3, 0x04, code_ == 3 ? "decimal" : "base100", dec_init, dec_set_size, dec_max_image,       \
   dec_load, dec_store, dec_image_size, dec_value_image_size, dec_read, dec_write, dec_data_length,     \
   from_host_, to_host_, dec_begin_write, block_clear, dec_detach, dec_compare, dec_compare,            \
   dec_compare_image, dec_key, dec_assign, dec_assign_convert, copy_eval, copy_eval, fixed_reset}

const TypeOps type_ops_decimal = DEC_OPS(3, host_nothing, dec_to_host);
const TypeOps type_ops_base100 = DEC_OPS(15, dec_from_host_raw, dec_to_host_raw);
const TypeOps type_ops_base100_record = DEC_OPS(16, host_nothing, dec_to_host);

// Host transfer uses the plain four-byte functions, so a host program exchanges minute counts;
// only rows and streams see stamps.
const TypeOps type_ops_date = {6, 6, 13, 0x01, "date", int_init, fixed_set_size, fixed_max_image, date_load,
                               date_store, fixed_image_size, fixed_value_image_size, date_read, date_write,
                               fixed_data_length, u32_from_host, u32_to_host, inline_begin_write, inline_clear,
                               fixed_detach, date_compare, date_compare, date_compare_image, date_key,
                               inline_assign, inline_assign_convert, copy_eval, copy_eval, fixed_reset};

const TypeOps type_ops_record_id = {19, 19, 19, 0x01, "record id", rid_init, fixed_set_size, fixed_max_image,
                                    rid_load, rid_store, fixed_image_size, fixed_value_image_size, inline_read,
                                    inline_write, fixed_data_length, rid_from_host, rid_to_host,
                                    rid_begin_write, rid_clear, fixed_detach, rid_compare, rid_compare,
                                    rid_compare_image, rid_key, rid_assign, rid_assign_convert, copy_eval,
                                    copy_eval, fixed_reset};

uint32_t num_stamp_of_minutes(uint32_t minutes) { return dt_stamp_to_minutes(minutes); }

uint32_t num_minutes_of_stamp(uint32_t stamp) {
  // Tagged day counts come back from the stamps just above 0xC5D7717F.
  if (stamp >= 0xC5D77180u && stamp <= 0xCDD7717Eu) return 0xF8000000u | (stamp - 0xC5D7717Fu);
  // 841518720 is 2^32 - 0xCDD77180, so the addition undoes the one made for the stamp: minute 0 is
  // stored as 0xCDD77180 and wraps back to 0.
  return stamp + 841518720u;
}

uint16_t num_decimal_from_long(int32_t x, uint8_t* out) {
  uint32_t m = x < 0 ? 0u - (uint32_t)x : (uint32_t)x;
  // Zero has to leave early, because the loop that strips trailing zero digits would not end on
  // it.
  if (m == 0) {
    out[0] = 0;
    out[1] = 0x81;
    return 2;
  }
  uint8_t exponent = 64, n = 0;
  // Pairs of trailing zeros move into the exponent, which keeps the result normalised. 12300
  // becomes 123 with exponent 65, then digits 23 and 1, stored as 02 C1 17 01.
  while (m % 100 == 0) {
    m /= 100;
    exponent++;
  }
  while (m) {
    out[2 + n++] = (uint8_t)(m % 100);
    m /= 100;
  }
  out[0] = n;
  out[1] = (uint8_t)(exponent | (x < 0 ? 0 : 0x80));
  return (uint16_t)(n + 2);
}

int32_t num_decimal_to_long(const uint8_t* dec) {
  int n = dec[0], e = (dec[1] & 0x7F) - 64;
  // n + e is the number of base-100 digits before the point; above five the answer is 0. The limit
  // also keeps r under 10^10, well within 64 bits.
  if (n == 0 || n + e > 5) return 0;
  int64_t r = 0;
  for (int i = n - 1; i >= 0; i--) {
    // Going from the most significant digit down, the first fraction digit ends the loop, so the
    // result is cut toward zero: 1.5 gives 1 and -1.5 gives -1.
    if (i + e < 0) break;  // fraction digits
    r = r * 100 + dec[2 + i];
  }
  // Puts back the zero pairs held in the exponent: digits 1 and 23 with e = 1 give 123, then
  // 12300.
  for (int i = 0; i < e; i++) r *= 100;
  // Tested on the magnitude before the sign is applied, so the narrowing casts below cannot lose
  // bits.
  if (r > 0x7FFFFFFF) return 0;
  return (dec[1] & 0x80) ? (int32_t)r : (int32_t)-r;
}

}  // extern "C"
