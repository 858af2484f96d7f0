// Numeric, date stamp and record id types.
#include "engine/values/numtypes.h"

#include <math.h>
#include <stdio.h>

#include "engine/base/optionset.h"
#include "engine/base/status.h"
#include "engine/values/decimals.h"
#include "engine/values/dttypes.h"
#include "engine/values/valtext.h"
#include "engine/base/fatal.h"
#include "engine/storage/pageaccess.h"

namespace {

// Address of the image inside the row buffer. Images may start at any offset, so the routines
// below move multi-byte numbers with memcpy instead of through a cast pointer.
uint8_t* at_ptr(RowPosition* at) { return at->buffer + at->offset; }

// Two false flags mean equal, so an unordered pair such as a NaN would give CMP_EQUAL.
// real_refused keeps NaN out of the float and double host input.
uint8_t cmp_of(bool greater, bool less) { return greater ? CMP_GREATER : less ? CMP_LESS : CMP_EQUAL; }

// ---- Common operations of the inline and reference types ---------------------------
uint16_t fixed_max_image(uint16_t size) { return size; }
// These types have one size, set by their init routine, so a declared length or scale is ignored.
void fixed_set_size(Value*, uint16_t, uint16_t) {}
uint16_t fixed_image_size(const uint8_t*, uint16_t declared) { return declared; }
uint16_t fixed_value_image_size(Value* v) { return v->size; }
uint32_t fixed_data_length(Value* v) { return v->size; }
int16_t inline_read(Value* v, ByteStream* s) { return s->read(s, v->d.bytes, v->size); }
int16_t inline_write(Value* v, ByteStream* s) { return s->write(s, v->d.bytes, v->size); }
// Marks the value valid and not NULL before a byte is written, so the caller must fill the
// returned bytes at once.
void* inline_begin_write(Value* v) {
  v->state = (uint8_t)((v->state | VAL_VALID) & ~VAL_NULL);
  return v->d.bytes;
}
void inline_clear(Value* v) {
  v->d.u32 = 0;
  v->state = (uint8_t)((v->state | VAL_NULL) & ~VAL_VALID);
}
// Nothing to do: these types never hold a counted block or a pointer into a page.
void fixed_detach(Value*) {}
// Only the flags change. The data stays as it is, whereas inline_clear also zeroes the four inline
// bytes.
void fixed_reset(Value* v) { v->state = (uint8_t)((v->state | VAL_NULL) & ~VAL_VALID); }
void copy_eval(Value* node) { type_install_copy(node); }
// Takes the source's inline bytes; the target becomes valid.
void inline_assign(Value* t, Value* s) {
  // Valid and NULL are separate flags: a target that receives a NULL is valid with VAL_NULL set,
  // and its old bytes stay.
  t->state |= VAL_VALID;
  if (s->state & VAL_NULL) {
    t->state |= VAL_NULL;
    return;
  }
  // All four inline bytes are copied whatever the type. The smallint routines therefore zero the
  // upper half whenever they set a number.
  t->d.u32 = s->d.u32;
  t->state &= (uint8_t)~VAL_NULL;
}
void inline_assign_convert(Value* t, Value* s, int16_t) { t->type->assign(t, s); }

// ---- smallint (and NULL) --------------------------------------------------------
void small_init(Value* v, uint16_t, uint16_t) { v->size = 2; }
// Sets only the data; the flags are left to the caller. Returns the number of row bytes consumed,
// as the other load routines do.
uint16_t small_load(Value* v, RowPosition* at) {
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
// Turns the number into bytes that sort by plain unsigned comparison: big-endian with the sign bit
// flipped. -1 (FFFF) becomes 7F FF, 0 becomes 80 00 and 1 becomes 80 01. The result is the full
// key length, 2, even if n is smaller.
uint16_t small_key(uint8_t* dest, uint16_t n, Value* v) {
  uint16_t u = (uint16_t)v->d.i16;
  uint8_t be[2] = {(uint8_t)((u >> 8) ^ 0x80), (uint8_t)u};
  type_key_be(dest, n, be, 2);
  return 2;
}
// Reads the argument without looking at its NULL flag; small_widen does not set VAL_OWN_NULLS,
// unlike small_narrow.
void small_widen_eval_run(Value* node) { node->d.i32 = node->slots[0].arg->d.i16; }
void small_widen(Value* node) { node->eval = small_widen_eval_run; }
void small_narrow_eval_run(Value* node) {
  Value* a = node->slots[0].arg;
  // The result starts as NULL and only a number in range clears the flag, so a NULL argument and a
  // failed conversion both leave NULL. 32767 passes; 32768 goes to the conversion error.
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
  // The evaluation decides about NULL itself. Without this flag the node would clear VAL_NULL
  // afterwards and a number out of range would show up as a value.
  node->state |= VAL_OWN_NULLS;
  node->eval = small_narrow_eval_run;
}

// ---- int ------------------------------------------------------------------------
void int_init(Value* v, uint16_t, uint16_t) { v->size = 4; }
// Moves four raw bytes without interpreting them, which is why float uses it as well as int.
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
// The same scheme as small_key over four bytes: the flipped sign bit puts negatives first, so -1
// gives 7F FF FF FF and 0 gives 80 00 00 00.
uint16_t int_key(uint8_t* dest, uint16_t n, Value* v) {
  uint8_t be[4];
  be32(v->d.u32 ^ 0x80000000u, be);
  type_key_be(dest, n, be, 4);
  return 4;
}
void int_widen_eval_run(Value* node) {
  // Eight bytes are enough: a 32-bit number has at most 10 decimal digits, thus 5 base-100 digits,
  // plus the count and exponent bytes.
  uint8_t dec[8];
  uint16_t len = dec_from_long(node->slots[0].arg->d.i32, dec);
  uint8_t* out = static_cast<uint8_t*>(type_begin_write(node));
  memcpy(out, dec, len);
}
void int_widen(Value* node) {
  Value* a = node->slots[0].arg;
  // Ten digits hold any 32-bit number. For a non-NULL constant the value is already known, so its
  // own digits are counted: -250 runs 250, 25, 2 and gives precision 3, and 0 gives 1.
  uint16_t precision = 10;
  if ((a->node & NODE_CONSTANT) && (a->state & VAL_VALID) && !(a->state & VAL_NULL)) {
    // Negating as unsigned avoids the overflow of the smallest int: -2147483648 becomes
    // 2147483648.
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
// The node clears its NULL flag after evaluation unless it handles NULLs
// itself, so a decimal that does not fit sets that flag and stays NULL.
void int_narrow_eval_run(Value* node) {
  Value* a = node->slots[0].arg;
  if (a->state & VAL_NULL) {
    node->state |= VAL_NULL;
    return;
  }
  int32_t x;
  if (dec_to_long(a->d.data, &x)) {
    node->d.i32 = x;
    node->state &= (uint8_t)~VAL_NULL;
    return;
  }
  type_conversion_fails(node, a);
}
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
  uint8_t be[8];
  for (uint16_t i = 0; i < count; i++) be[i] = le[count - 1 - i];
  bool negative = (be[0] & 0x80) != 0;
  if (negative)
    for (uint16_t i = 0; i < count; i++) be[i] = (uint8_t)~be[i];
  else
    be[0] |= 0x80;
  return type_key_be(dest, n, be, count);
}
// A negative zero is stored and keyed as +0.0.
void float_positive_zero(Value* v) {
  // Both zeros equal 0.0f, so this clears the sign bit in the value itself. The two compare equal,
  // and without this step their keys would differ.
  if (v->d.f32 == 0.0f) v->d.u32 = 0;
}
uint16_t float_store(Value* v, RowPosition* at) {
  float_positive_zero(v);
  return u32_store(v, at);
}
uint16_t float_key(uint8_t* dest, uint16_t n, Value* v) {
  float_positive_zero(v);
  real_key(dest, n, v->d.bytes, 4);
  return 4;
}
bool real_refused(Value* v, double x);
void float_from_host(Value* v, const void* host, uint16_t) {
  float x;
  memcpy(&x, host, 4);
  // Checked before inline_begin_write, which would clear the NULL flag that a refused number has
  // to keep.
  if (real_refused(v, x)) return;
  inline_begin_write(v);
  v->d.f32 = x == 0.0f ? 0.0f : x;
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
  // The limits are the largest float and the smallest normal one. 1e39 is refused, and so is
  // 1e-40, which would lose digits as a float; an exact zero passes.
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
// Copies nothing: the value points straight into the row image. The added fix goes with that
// pointer, and VAL_IN_PAGE records that the bytes belong to the page. The old data must be
// released first, since its pointer is overwritten here.
uint16_t block_load(Value* v, RowPosition* at, uint16_t length) {
  type_release_data(v);
  v->d.data = at_ptr(at);
  page_add_fix(v->d.data);
  v->state |= VAL_IN_PAGE;
  return length;
}
void block_share(Value* t, Value* s) { type_share_block(t, s); }
// NaN and infinities never enter a value: the host's number is refused as a
// conversion error and the value stays NULL.
bool real_refused(Value* v, double x) {
  if (isfinite(x)) return false;
  type_release_data(v);
  v->state |= VAL_VALID;
  type_conversion_error_text(isnan(x) ? "NaN" : "Infinity", v->type, v->size);
  return true;
}

// ---- double ---------------------------------------------------------------------
void double_init(Value* v, uint16_t, uint16_t) { v->size = 8; }
double double_of(const uint8_t* p) {
  double x;
  memcpy(&x, p, 8);
  return x;
}
// The 8 bytes of a double with a negative zero as +0.0.
void double_bytes(const uint8_t* p, uint8_t* out) {
  double x = double_of(p);
  // Not a no-op: -0.0 compares equal to 0.0, so the assignment replaces it with the zero whose
  // sign bit is clear.
  if (x == 0.0) x = 0.0;
  memcpy(out, &x, 8);
}
uint16_t double_load(Value* v, RowPosition* at) { return block_load(v, at, 8); }
// Normalizes the zero on the way out and leaves the value's own bytes alone, because they may be
// shared with another value or lie in a page. float_store can change its value in place since its
// bytes are inline.
uint16_t double_store(Value* v, RowPosition* at) {
  double_bytes(v->d.data, at_ptr(at));
  return 8;
}
void* double_begin_write(Value* v) { return type_block_begin_write(v, 8); }
// The new block replaces the old data before the stream is read, so a failed read does not keep
// the previous number. The stream's result is passed on.
int16_t double_read(Value* v, ByteStream* s) {
  uint8_t* p = type_block_new(v, 8);
  return s->read(s, p, 8);
}
int16_t double_write(Value* v, ByteStream* s) {
  uint8_t bytes[8];
  double_bytes(v->d.data, bytes);
  return s->write(s, bytes, 8);
}
void double_from_host(Value* v, const void* host, uint16_t) {
  double x;
  memcpy(&x, host, 8);
  if (real_refused(v, x)) return;
  if (x == 0.0) x = 0.0;
  memcpy(double_begin_write(v), &x, 8);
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
  uint8_t bytes[8];
  double_bytes(v->d.data, bytes);
  real_key(dest, n, bytes, 8);
  return 8;
}
void double_assign(Value* t, Value* s) { type_assign_shared(t, s); }
// Gives the target a block of its own, whereas double_assign goes through the sharing routine.
void double_assign_convert(Value* t, Value* s, int16_t) {
  if (type_assign_null_source(t, s)) return;
  memcpy(type_block_new(t, 8), s->d.data, 8);
}

// ---- decimal --------------------------------------------------------------------
uint8_t size_precision(uint16_t size) { return (uint8_t)(size & 0xFF); }
uint8_t size_scale(uint16_t size) { return (uint8_t)(size >> 8); }
// A declared size of precision 1-126 and scale 0-precision.
uint16_t dec_size(unsigned precision, unsigned scale) {
  // The precision is limited first because the scale is then held to the limited precision:
  // precision 200 with scale 130 becomes 126 and 126.
  if (precision < DEC_MIN_PRECISION) precision = DEC_MIN_PRECISION;
  if (precision > DEC_MAX_PRECISION) precision = DEC_MAX_PRECISION;
  if (scale > precision) scale = precision;
  return (uint16_t)(precision | (scale << 8));
}
// Ignores the declared arguments and takes the precision and scale from the options; dec_set_size
// sets a declared pair.
void dec_init(Value* v, uint16_t, uint16_t) { v->size = dec_size(option_precision(), option_scale()); }
void dec_set_size(Value* v, uint16_t length, uint16_t scale) { v->size = dec_size(length & 0xFF, scale & 0xFF); }
// Whether a host length word names a precision of 1-126 and a scale within it.
bool dec_host_size_valid(uint16_t word) {
  uint8_t p = (uint8_t)(word & 0xFF), sc = (uint8_t)(word >> 8);
  return p >= DEC_MIN_PRECISION && p <= DEC_MAX_PRECISION && sc <= p;
}
uint16_t dec_max_image(uint16_t size) { return (uint16_t)((size & 0xFF) / 2 + 3); }
uint16_t dec_load(Value* v, RowPosition* at) { return block_load(v, at, dec_length(at_ptr(at))); }
// The value rounded to its declared precision and scale.
void dec_rounded(Value* v, uint8_t* out) { dec_round(out, v->d.data, size_precision(v->size), size_scale(v->size)); }
// What goes into the row is the rounded number, so the length written can differ from
// dec_data_length, which measures the number as held.
uint16_t dec_store(Value* v, RowPosition* at) {
  uint8_t r[DEC_MAX_BYTES];
  dec_rounded(v, r);
  uint16_t n = dec_length(r);
  memcpy(at_ptr(at), r, n);
  return n;
}
uint16_t dec_image_size(const uint8_t* image, uint16_t) { return dec_length(image); }
// Repeats the rounding of dec_store so that space reserved by this size matches the bytes written.
// The two must stay in step.
uint16_t dec_value_image_size(Value* v) {
  uint8_t r[DEC_MAX_BYTES];
  dec_rounded(v, r);
  return dec_length(r);
}
uint32_t dec_data_length(Value* v) { return dec_length(v->d.data); }
// A block for the declared precision, and never less than a result of the
// working precision needs.
uint16_t dec_block_bytes(uint16_t size) {
  uint16_t declared = (uint16_t)(size_precision(size) / 2 + 3), working = (uint16_t)(dec_working_digits() + 2);
  return declared > working ? declared : working;
}
// The first byte is the digit count n; the exponent byte and n digits follow, so n + 1 more bytes
// are read. A count above the limit is refused before a block is made, which leaves the value as
// it was.
int16_t dec_read(Value* v, ByteStream* s) {
  uint8_t n;
  if (!s->read(s, &n, 1)) return 0;
  if (n > DEC_MAX_DIGITS) return 0;
  uint8_t* p = type_block_new(v, (uint16_t)(n + 2));
  p[0] = n;
  return s->read(s, p + 1, (uint16_t)(n + 1));
}
int16_t dec_write(Value* v, ByteStream* s) { return s->write(s, v->d.data, dec_length(v->d.data)); }
void* dec_begin_write(Value* v) { return type_block_new(v, dec_block_bytes(v->size)); }
// Only bytes lying in a page need a copy; a number in a block is left there.
void dec_detach(Value* v) {
  if (v->state & VAL_IN_PAGE) type_detach_bytes(v, dec_length(v->d.data));
}
uint8_t dec_cmp_bits(int c) { return c > 0 ? CMP_GREATER : c < 0 ? CMP_LESS : CMP_EQUAL; }
uint8_t dec_compare_v(Value* a, Value* b) { return dec_cmp_bits(dec_compare(a->d.data, b->d.data)); }
uint8_t dec_compare_image(Value* v, RowPosition* at) { return dec_cmp_bits(dec_compare(v->d.data, at_ptr(at))); }
// In memory the digits run from the least significant, and byte 1 holds the sign in bit 7 (set
// when positive) and the exponent. The key starts with count plus exponent, the magnitude,
// followed by the digits from the most significant. Digits 12 34 with exponent field 64 give C2 0C
// 22; the negative gives 3D F3 DD. Missing digits count as zeros.
uint16_t dec_key(uint8_t* dest, uint16_t n, Value* v) {
  const uint8_t* d = v->d.data;
  memset(dest, 0, n);
  // Without room for a key only the length is reported. The length is one more than the key bytes
  // the number uses, so a result above n also covers a key that was cut short.
  if (n == 0) return dec_length(d);
  if (d[0] == 0) {
    dest[0] = 0x80;
    return dec_length(d);
  }
  dest[0] = (uint8_t)((d[0] + (d[1] & 0x7F)) | 0x80);
  for (uint16_t i = 0; i < d[0] && i + 1 < n; i++) dest[i + 1] = d[2 + d[0] - 1 - i];
  // Inverting every byte, padding included, places negatives below 0x80, the key of zero, and
  // reverses their order by magnitude.
  if (!(d[1] & 0x80))
    for (uint16_t i = 0; i < n; i++) dest[i] = (uint8_t)~dest[i];
  return dec_length(d);
}
// Status 22003 (SQLCODE -158) with the value's text, unless an error is pending.
void dec_out_of_range(Value* source) {
  char text[30];
  val_to_text(source, text, 29);
  stmt_set_status_text(status_from_sqlstate("22003"), text);
}
void dec_assign_convert(Value* t, Value* s, int16_t) {
  if (type_assign_null_source(t, s)) return;
  uint8_t r[DEC_MAX_BYTES];
  // Rounding goes to the stack first, so the target's old block is replaced only once the result
  // is known. A number that does not fit releases the target's data and marks it valid; the status
  // is set only for a target with an owner.
  if (!dec_round(r, s->d.data, size_precision(t->size), size_scale(t->size))) {
    type_release_data(t);
    t->state |= VAL_VALID;
    if (t->owner) dec_out_of_range(s);
    return;
  }
  uint16_t n = dec_length(r);
  memcpy(type_block_new(t, dec_block_bytes(t->size) > n ? dec_block_bytes(t->size) : n), r, n);
}
// Shares the source's block when rounding to the target's size changes no byte, and otherwise
// stores a rounded copy. 1.5 going to scale 2 can be shared; 1.005 going to scale 2 cannot.
void dec_assign(Value* t, Value* s) {
  if (type_assign_null_source(t, s)) return;
  uint8_t r[DEC_MAX_BYTES];
  if (dec_round(r, s->d.data, size_precision(t->size), size_scale(t->size)) &&
      dec_length(r) == dec_length(s->d.data) && memcmp(r, s->d.data, dec_length(r)) == 0) {
    // Detached before sharing, so that the target does not end up sharing bytes that lie in the
    // source's page.
    type_detach(s);
    block_share(t, s);
    return;
  }
  dec_assign_convert(t, s, 0);
}
// Host input refused: the value stays NULL (valid) and the conversion error
// rule names the host bytes.
void dec_host_refused(Value* v, const uint8_t* bytes, uint16_t n) {
  type_release_data(v);
  v->state |= VAL_VALID;
  char text[30] = "0x";
  // The bound leaves room for two hex digits and the NUL: at most 13 bytes are shown, 28
  // characters with the "0x". With n = 0 the text is just "0x".
  for (uint16_t i = 0; i < n && 2 + 2 * i + 2 < (uint16_t)sizeof text; i++) snprintf(text + 2 + 2 * i, 3, "%02X", bytes[i]);
  type_conversion_error_text(text, v->type, v->size);
}
void dec_take(Value* v, const uint8_t* d) {
  uint16_t n = dec_length(d);
  // The block gets at least the working size even for a short number, and more if the number
  // itself is longer.
  uint16_t room = dec_block_bytes(v->size);
  memcpy(type_block_new(v, room > n ? room : n), d, n);
}
// Packed decimal: precision in the low byte, scale in the high byte of the
// host length word.
void dec_from_host(Value* v, const void* host, uint16_t host_length) {
  const uint8_t* packed = static_cast<const uint8_t*>(host);
  uint8_t p = size_precision(host_length), sc = size_scale(host_length);
  v->size = host_length;
  if (!dec_host_size_valid(host_length)) {
    // With a bad size word the length of the packed bytes is unknown, so none are read or shown.
    // The size is brought into range before the error is reported with it.
    v->size = dec_size(p, sc);
    return dec_host_refused(v, packed, 0);
  }
  uint8_t r[DEC_MAX_BYTES];
  // Packed form has two digits a byte and a sign half-byte: precision 5 takes 5 / 2 + 1 = 3 bytes,
  // which are the ones the error shows.
  if (!dec_from_packed(r, packed, p, sc)) return dec_host_refused(v, packed, (uint16_t)(p / 2 + 1));
  dec_take(v, r);
}
// The value rounded for a host form; 0 (after 22003) when it does not fit.
int16_t dec_round_for_host(Value* v, uint8_t* r, uint8_t p, uint8_t sc) {
  // The size word comes from the host, so it is checked before dec_round uses it.
  if (dec_host_size_valid((uint16_t)(p | sc << 8)) && dec_round(r, v->d.data, p, sc)) return 1;
  dec_out_of_range(v);
  return 0;
}
uint16_t dec_to_host(Value* v, void* buffer, uint16_t size) {
  uint8_t p = size_precision(size), sc = size_scale(size);
  uint8_t r[DEC_MAX_BYTES];
  if (!dec_round_for_host(v, r, p, sc)) return 0;
  // A second place of failure: the number fitted the precision but could not be packed. Both
  // failures set the status, and the result is 0 either way.
  if (!dec_to_packed(r, static_cast<uint8_t*>(buffer), p, sc)) dec_out_of_range(v);
  return 0;
}
// Whether host Decimal bytes are a number: an exponent, digits 0-99, at most
// the longest working precision.
bool dec_host_valid(const uint8_t* d, uint8_t count) {
  // The count is tested first because it bounds the loop over the digits.
  if (count > DEC_MAX_DIGITS || (d[1] & 0x7F) == 0) return false;
  for (uint8_t i = 0; i < count; i++)
    if (d[2 + i] > 99) return false;
  return true;
}
void dec_from_host_raw(Value* v, const void* host, uint16_t host_length) {
  const uint8_t* d = static_cast<const uint8_t*>(host);
  // The value turns into a plain decimal: the host form matters only on the way in, and the bytes
  // are held as for any other decimal.
  v->type = &type_ops_decimal;
  v->size = dec_size(host_length & 0xFF, host_length >> 8);
  // The error shows the whole number when its count is within the limit, else only the count and
  // exponent bytes, since the count cannot then tell how far to read.
  if (!dec_host_valid(d, d[0])) return dec_host_refused(v, d, d[0] <= DEC_MAX_DIGITS ? (uint16_t)(d[0] + 2) : 2);
  uint8_t r[DEC_MAX_BYTES];
  dec_normalize(r, d);
  dec_take(v, r);
}
// Drops least significant digits (raising the exponent) down to `digits`.
void dec_drop_low(uint8_t* r, int digits) {
  if (digits < 0) digits = 0;
  if (r[0] <= digits) return;
  int drop = r[0] - digits;
  int e = (r[1] & 0x7F) + drop;
  // The least significant digits come first, so dropping them means moving the upper ones down.
  // The ranges may overlap, hence memmove.
  memmove(r + 2, r + 2 + drop, (size_t)digits);
  r[0] = (uint8_t)digits;
  if (digits == 0) {
    // With no digits left the number takes the form of zero used in this code: count 0 and
    // exponent byte 0x81.
    r[1] = 0x81;
    return;
  }
  // The exponent has seven bits; capping it at 127 keeps a carry out of the sign bit.
  r[1] = (uint8_t)((r[1] & 0x80) | (e > 127 ? 127 : e));
}
uint16_t dec_to_host_raw(Value* v, void* buffer, uint16_t size) {
  uint8_t r[DEC_MAX_BYTES];
  if (!dec_round_for_host(v, r, size_precision(size), size_scale(size))) return 0;
  // Precision 10 allows 10 / 2 + 1 = 6 base-100 digits, thus at most 8 bytes in the host buffer.
  // The result is the number of bytes written, or 0 after an error.
  dec_drop_low(r, size_precision(size) / 2 + 1);
  uint16_t n = dec_length(r);
  memcpy(buffer, r, n);
  return n;
}
// Record form: 16-bit byte count m (digits + 2), 16-bit word (bit 15 set for
// a positive number, bits 0-14 the base-100 exponent + 16384, 0 for zero),
// m - 2 digits, most significant first.
void dec_from_host_record(Value* v, const void* host, uint16_t) {
  const uint8_t* h = static_cast<const uint8_t*>(host);
  uint16_t m, word;
  memcpy(&m, h, 2);
  memcpy(&word, h + 2, 2);
  v->type = &type_ops_decimal;
  uint16_t exponent = word & 0x7FFF;
  uint8_t d[DEC_MAX_BYTES];
  // Zero has no digits and exponent 0; its sign bit is ignored.
  if (m == 2 && exponent == 0) {
    d[0] = 0;
    d[1] = 0x81;
    return dec_take(v, d);
  }
  uint16_t count = (uint16_t)(m - 2);
  // The exponent limits are 16384 - 63 and 16384 + 63. An m below 2 wraps count to a large number,
  // but the test of m refuses it, as it does a record without digits and a nonzero exponent.
  if (m < 3 || count > DEC_MAX_DIGITS || exponent < 16321 || exponent > 16447)
    return dec_host_refused(v, h, 4);
  d[0] = (uint8_t)count;
  d[1] = (uint8_t)((exponent - 16384 + DEC_BIAS) | (word & 0x8000 ? DEC_POSITIVE : 0));
  for (uint16_t i = 0; i < count; i++) {
    // The record runs from the most significant digit and the value from the least, so the order
    // is reversed here and again in dec_to_host_record.
    uint8_t digit = h[4 + count - 1 - i];
    if (digit > 99) return dec_host_refused(v, h, 4);
    d[2 + i] = digit;
  }
  uint8_t r[DEC_MAX_BYTES];
  dec_normalize(r, d);
  dec_take(v, r);
}
uint16_t dec_to_host_record(Value* v, void* buffer, uint16_t n) {
  uint8_t r[DEC_MAX_BYTES];
  if (!dec_round_for_host(v, r, size_precision(v->size), size_scale(v->size))) return 0;
  // Less than five bytes cannot hold the 4-byte header and a digit: nothing is written and the
  // length the number would need is returned.
  if (n < 5) return (uint16_t)(r[0] + 4);
  // Digits that do not fit the buffer are dropped from the low end. With n = 6 two digits remain,
  // m is 4 and the result is 6.
  dec_drop_low(r, n - 4);
  uint16_t m = (uint16_t)(r[0] + 2);
  uint16_t word = 0;
  // Undoes the exponent shift of dec_from_host_record; a number without digits keeps the word 0
  // that marks zero there.
  if (r[0]) word = (uint16_t)(((r[1] & 0x7F) - DEC_BIAS + 16384) | (r[1] & 0x80 ? 0x8000 : 0));
  uint8_t* out = static_cast<uint8_t*>(buffer);
  memcpy(out, &m, 2);
  memcpy(out + 2, &word, 2);
  for (uint16_t i = 0; i < r[0]; i++) out[4 + i] = r[2 + r[0] - 1 - i];
  return (uint16_t)(m + 2);
}

// ---- date stamp ---------------------------------------------------------------
uint16_t date_load(Value* v, RowPosition* at) {
  uint32_t stamp;
  memcpy(&stamp, at_ptr(at), 4);
  v->d.u32 = dt_minutes_from_stamp(stamp);
  return 4;
}
uint16_t date_store(Value* v, RowPosition* at) {
  // Despite its name, dt_stamp_to_minutes is given the minutes here, and its result is written as
  // the stamp that date_load converts back.
  uint32_t stamp = dt_stamp_to_minutes(v->d.u32);
  memcpy(at_ptr(at), &stamp, 4);
  return 4;
}
int16_t date_read(Value* v, ByteStream* s) {
  uint32_t stamp;
  if (!s->read(s, &stamp, 4)) return 0;
  v->d.u32 = dt_minutes_from_stamp(stamp);
  return 1;
}
int16_t date_write(Value* v, ByteStream* s) {
  uint32_t stamp = dt_stamp_to_minutes(v->d.u32);
  return s->write(s, &stamp, 4);
}
uint8_t date_compare(Value* a, Value* b) { return cmp_of(a->d.u32 > b->d.u32, a->d.u32 < b->d.u32); }
uint8_t date_compare_image(Value* v, RowPosition* at) {
  uint32_t stamp;
  memcpy(&stamp, at_ptr(at), 4);
  uint32_t m = dt_minutes_from_stamp(stamp);
  return cmp_of(v->d.u32 > m, v->d.u32 < m);
}
// From minute 2^31 on every key is 0xFFFFFFFF: such keys report more bytes
// needed than written, so that their ties go to the row.
uint16_t date_key(uint8_t* dest, uint16_t n, Value* v) {
  uint32_t x = v->d.u32;
  // Lower minutes keep their number and those from 841518720 on continue at 0x80000000: 841518719
  // stays, 841518720 gives 0x80000000 and 841518721 gives 0x80000001. The order of date_compare is
  // thus kept, though not the distance.
  uint32_t k = x <= 841518719u ? x : (x & 0x80000000u) ? 0xFFFFFFFFu : ((x - 841518720u) | 0x80000000u);
  uint8_t be[4];
  be32(k, be);
  type_key_be(dest, n, be, 4);
  // n + 1 exceeds whatever was written and so marks the key as not decisive.
  return (x & 0x80000000u) ? (uint16_t)(n + 1) : (uint16_t)4;
}
// Text host form: read under Date_order, written by the Date_format picture.
void date_from_host(Value* v, const void* host, uint16_t host_length) {
  DateParts p;
  // Cleared and marked valid before parsing, so text that is refused leaves a valid NULL instead
  // of the old date.
  inline_clear(v);
  v->state |= VAL_VALID;
  if (!dtt_host_text_in(host, host_length, &p, v->type)) return;
  inline_begin_write(v);
  v->d.u32 = dt_minutes_from_parts(&p);
}
uint16_t date_to_host(Value* v, void* buffer, uint16_t d) {
  Timestamp t = {v->d.u32, 0};
  return dtt_host_text_out(&t, option_text(OPT_DATE_FORMAT), buffer, d);
}
// Widening to date/time: the minutes and no microseconds.
void date_widen_run(Value* node) {
  Timestamp t = {node->slots[0].arg->d.u32, 0};
  memcpy(type_begin_write(node), &t, 8);
}
void date_widen(Value* node) { node->eval = date_widen_run; }
// Narrowing a date/time: its minutes, the microseconds dropped.
void date_narrow_run(Value* node) {
  Timestamp t;
  memcpy(&t, node->slots[0].arg->d.data, 8);
  node->d.u32 = t.minutes;
}
void date_narrow(Value* node) { node->eval = date_narrow_run; }

// ---- record id --------------------------------------------------------------------
void rid_init(Value* v, uint16_t, uint16_t) { v->size = 5; }
// The record id routines write through d.data and allocate nothing, so it must already point to
// five writable bytes.
uint16_t rid_load(Value* v, RowPosition* at) {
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
void rid_clear(Value* v) { v->state = (uint8_t)((v->state | VAL_NULL) & ~VAL_VALID); }
// The first four bytes are compared as one unsigned number, and the fifth decides only between
// equal ones.
uint8_t rid_compare_bytes(const uint8_t* a, const uint8_t* b) {
  uint32_t pa, pb;
  memcpy(&pa, a, 4);
  memcpy(&pb, b, 4);
  if (pa != pb) return pa > pb ? CMP_GREATER : CMP_LESS;
  return cmp_of(a[4] > b[4], a[4] < b[4]);
}
uint8_t rid_compare(Value* a, Value* b) { return rid_compare_bytes(a->d.data, b->d.data); }
uint8_t rid_compare_image(Value* v, RowPosition* at) { return rid_compare_bytes(v->d.data, at_ptr(at)); }
// Follows the order of rid_compare_bytes: the leading number goes big-endian, then the fifth byte.
// Number 0x0102 with byte 7 gives 00 00 01 02 07.
uint16_t rid_key(uint8_t* dest, uint16_t n, Value* v) {
  uint32_t page;
  memcpy(&page, v->d.data, 4);
  uint8_t be[5];
  be32(page, be);
  be[4] = v->d.data[4];
  type_key_be(dest, n, be, 5);
  return 5;
}
// Copies the five bytes into the target's own storage. inline_assign would copy from the union
// that holds the pointer and leave both values on the same bytes.
void rid_assign(Value* t, Value* s) {
  t->state |= VAL_VALID;
  if (s->state & VAL_NULL) {
    t->state |= VAL_NULL;
    return;
  }
  memcpy(t->d.data, s->d.data, 5);
  t->state &= (uint8_t)~VAL_NULL;
}
void rid_assign_convert(Value* t, Value* s, int16_t) { rid_assign(t, s); }

}  // namespace

extern "C" {

// The initializers are positional and must follow the field order of TypeOps. Code 0, the NULL
// type, uses all the smallint routines but has 0 in its third and fourth fields.
#define SMALL_OPS(code_, name_)                                                                       \
  {code_, code_, code_ == 0 ? (uint16_t)0 : (uint16_t)2, (uint16_t)(code_ == 0 ? 0 : 0x05), name_,     \
   small_init, fixed_set_size, fixed_max_image, small_load, small_store, fixed_image_size,              \
   fixed_value_image_size, inline_read, inline_write, fixed_data_length, small_from_host, small_to_host, \
   inline_begin_write, inline_clear, fixed_detach, small_compare, small_compare, small_compare_image,    \
   small_key, inline_assign, inline_assign_convert, small_widen, small_narrow, fixed_reset}

const TypeOps type_ops_null = SMALL_OPS(0, "NULL");
const TypeOps type_ops_smallint = SMALL_OPS(1, "smallint");

const TypeOps type_ops_int = {2, 2, 3, 0x05, "int", int_init, fixed_set_size, fixed_max_image, u32_load,
                              u32_store, fixed_image_size, fixed_value_image_size, inline_read, inline_write,
                              fixed_data_length, u32_from_host, u32_to_host, inline_begin_write, inline_clear,
                              fixed_detach, int_compare, int_compare, int_compare_image, int_key, inline_assign,
                              inline_assign_convert, int_widen, int_narrow, fixed_reset};

// Raw four-byte routines are shared with int where the bits are only moved; storing, keys,
// comparison and host input need float's own.
const TypeOps type_ops_float = {4, 4, 5, 0x05, "float", int_init, fixed_set_size, fixed_max_image, u32_load,
                                float_store, fixed_image_size, fixed_value_image_size, inline_read, inline_write,
                                fixed_data_length, float_from_host, u32_to_host, inline_begin_write, inline_clear,
                                fixed_detach, float_compare, float_compare, float_compare_image, float_key,
                                inline_assign, inline_assign_convert, float_widen, float_narrow, fixed_reset};

const TypeOps type_ops_double = {5, 5, 5, 0x05, "double", double_init, fixed_set_size, fixed_max_image,
                                 double_load, double_store, fixed_image_size, fixed_value_image_size,
                                 double_read, double_write, fixed_data_length, double_from_host, double_to_host,
                                 double_begin_write, block_clear, double_detach, double_compare, double_compare,
                                 double_compare_image, double_key, double_assign, double_assign_convert,
                                 copy_eval, copy_eval, fixed_reset};

// The three decimal types have 3 in their first field and differ in code, name and the two host
// conversions; the rest works on the same in-memory form.
#define DEC_OPS(code_, from_host_, to_host_)                                                           \
  {3, code_, 3, 0x04, code_ == 3 ? "decimal" : "base100", dec_init, dec_set_size, dec_max_image,       \
   dec_load, dec_store, dec_image_size, dec_value_image_size, dec_read, dec_write, dec_data_length,     \
   from_host_, to_host_, dec_begin_write, block_clear, dec_detach, dec_compare_v, dec_compare_v,        \
   dec_compare_image, dec_key, dec_assign, dec_assign_convert, copy_eval, copy_eval, fixed_reset}

const TypeOps type_ops_decimal = DEC_OPS(3, dec_from_host, dec_to_host);
const TypeOps type_ops_base100 = DEC_OPS(15, dec_from_host_raw, dec_to_host_raw);
const TypeOps type_ops_base100_record = DEC_OPS(16, dec_from_host_record, dec_to_host_record);

// The value is an inline number of minutes, so init, assignment and clearing are the shared inline
// ones; only access to the stored stamp, comparison, keys and text are its own.
const TypeOps type_ops_date = {6, 6, 13, 0x01, "date", int_init, fixed_set_size, fixed_max_image, date_load,
                               date_store, fixed_image_size, fixed_value_image_size, date_read, date_write,
                               fixed_data_length, date_from_host, date_to_host, inline_begin_write, inline_clear,
                               fixed_detach, date_compare, date_compare, date_compare_image, date_key,
                               inline_assign, inline_assign_convert, date_widen, date_narrow, fixed_reset};

const TypeOps type_ops_record_id = {19, 19, 19, 0x01, "record id", rid_init, fixed_set_size, fixed_max_image,
                                    rid_load, rid_store, fixed_image_size, fixed_value_image_size, inline_read,
                                    inline_write, fixed_data_length, rid_from_host, rid_to_host,
                                    rid_begin_write, rid_clear, fixed_detach, rid_compare, rid_compare,
                                    rid_compare_image, rid_key, rid_assign, rid_assign_convert, copy_eval,
                                    copy_eval, fixed_reset};

}  // extern "C"
