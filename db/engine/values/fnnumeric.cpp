// Numeric and mathematical functions.
#include "engine/values/fnnumeric.h"

#include <errno.h>
#include <math.h>
#include <string.h>

#include "engine/values/decimals.h"
#include "engine/values/exprops.h"

extern "C" {

// The bytes are copied out with memcpy, so the data block needs no 8-byte alignment. The value
// must be a double that holds its block; a NULL has to be ruled out by the caller.
double fnum_get_double(const Value* v) {
  double x;
  memcpy(&x, v->d.data, 8);
  return x;
}

// Flags are only added after the release, so a routine that handles NULL arguments itself must
// clear VAL_NULL again once it has a result, as the integer abs and mod routines do.
void fnum_set_null(Value* node) {
  type_release_data(node);
  node->state |= VAL_VALID | VAL_NULL;
}

void fnum_set_double(Value* node, double x) {
  if (!isfinite(x)) {
    fnum_set_null(node);
    return;
  }
  memcpy(type_block_new(node, 8), &x, 8);
}

void fnum_set_smallint(Value* node, int16_t x) {
  // Zeroed before the smallint is stored: both members share the same bytes, so the other order
  // would wipe the result.
  node->d.i32 = 0;
  node->d.i16 = x;
}

// A missing slot counts as NULL, so a caller can ask about an optional argument without checking
// slot_count first.
int16_t fnum_arg_null(Value* node, uint16_t i) {
  if (i >= node->slot_count || !node->slots[i].arg) return 1;
  return (node->slots[i].arg->state & VAL_NULL) ? 1 : 0;
}

static void fnum_set_decimal(Value* node, const uint8_t* d) {
  memcpy(type_block_new(node, dec_length(d)), d, dec_length(d));
}

// ---- abs ------------------------------------------------------------------------

// abs of the smallest smallint or int is beyond its type: NULL with the
// overflow status, after which the node handles NULL arguments itself.
static void fnum_abs_exact(Value* node, int32_t x, int32_t largest) {
  // Widened to 64 bits before the sign is turned, since -(-2147483648) does not fit an int. For a
  // smallint, -32768 becomes 32768, which is above the largest 32767 and takes the overflow path.
  int64_t r = x < 0 ? -(int64_t)x : x;
  if (r > largest) {
    expr_integer_overflow(r);
    fnum_set_null(node);
    node->state |= VAL_OWN_NULLS;
    return;
  }
  // The limit also tells which type the node has, so callers pass exactly INT16_MAX or INT32_MAX.
  if (largest == INT16_MAX) fnum_set_smallint(node, (int16_t)r);
  else node->d.i32 = (int32_t)r;
  node->state &= (uint8_t)~VAL_NULL;
}

// The NULL test matters after an overflow: the node then has VAL_OWN_NULLS set, and a NULL
// argument is left to this routine.
void fnum_abs_smallint(Value* node) {
  if (fnum_arg_null(node, 0)) return fnum_set_null(node);
  fnum_abs_exact(node, node->slots[0].arg->d.i16, INT16_MAX);
}

void fnum_abs_int(Value* node) {
  if (fnum_arg_null(node, 0)) return fnum_set_null(node);
  fnum_abs_exact(node, node->slots[0].arg->d.i32, INT32_MAX);
}

void fnum_abs_float(Value* node) {
  // Clearing the top bit drops the sign and leaves exponent and fraction alone: 0xBF800000 (-1.0)
  // becomes 0x3F800000 (1.0), and -0.0 becomes 0.0.
  uint32_t bits = node->slots[0].arg->d.u32 & 0x7FFFFFFFu;
  node->d.u32 = bits;
}

void fnum_abs_double(Value* node) {
  uint8_t* p = type_block_new(node, 8);
  memcpy(p, node->slots[0].arg->d.data, 8);
  // The sign is the top bit of the last byte, as the double is stored lowest byte first.
  p[7] &= 0x7F;
}

void fnum_abs_decimal(Value* node) {
  const uint8_t* a = node->slots[0].arg->d.data;
  uint8_t work[DEC_MAX_BYTES];
  if (dec_is_negative(a)) dec_negate(work, a);
  else memcpy(work, a, dec_length(a));
  fnum_set_decimal(node, work);
}

// ---- mod and remainder ----------------------------------------------------------------

// The remainder of the truncating division, sign of a; b = -1 gives 0 (no
// overflow of the smallest value).
static int32_t fnum_remainder(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

// The zero divisor is caught here because fnum_remainder divides without testing for it. -7 mod 3
// gives -1, and -32768 mod -1 gives 0.
void fnum_mod_smallint(Value* node) {
  if (fnum_arg_null(node, 0) || fnum_arg_null(node, 1) || node->slots[1].arg->d.i16 == 0) {
    fnum_set_null(node);
    return;
  }
  fnum_set_smallint(node, (int16_t)fnum_remainder(node->slots[0].arg->d.i16, node->slots[1].arg->d.i16));
  node->state &= (uint8_t)~VAL_NULL;
}

void fnum_mod_int(Value* node) {
  if (fnum_arg_null(node, 0) || fnum_arg_null(node, 1) || node->slots[1].arg->d.i32 == 0) {
    fnum_set_null(node);
    return;
  }
  node->d.i32 = fnum_remainder(node->slots[0].arg->d.i32, node->slots[1].arg->d.i32);
  node->state &= (uint8_t)~VAL_NULL;
}

// The integer part of a decimal (the digits below the units cut off).
static void fnum_dec_truncate(uint8_t* result, const uint8_t* a) {
  // The exponent of the lowest digit byte. a[0] counts the digit bytes, which follow from the
  // lowest up, so a negative e says how many of them lie below the units.
  int e = (a[1] & 0x7F) - DEC_BIAS;
  uint8_t n = a[0];
  // A value without digits below the units passes through unchanged, and so does an error value,
  // whose bytes must not be read as digits.
  if (e >= 0 || dec_is_error(a)) {
    memcpy(result, a, dec_length(a));
    return;
  }
  // Every digit byte lies below the units, as with 2 bytes and e = -2, so the result is zero: no
  // digit bytes and a positive sign.
  if (-e >= n) {
    result[0] = 0;
    result[1] = DEC_POSITIVE | DEC_BIAS;
    return;
  }
  uint8_t work[DEC_MAX_BYTES];
  // With 3 digit bytes and e = -1, 2 bytes are kept, copied from a + 3 so that the lowest one is
  // left out. The sign stays and the exponent becomes 0.
  work[0] = (uint8_t)(n + e);
  work[1] = (uint8_t)((a[1] & DEC_POSITIVE) | DEC_BIAS);
  memcpy(work + 2, a + 2 - e, work[0]);
  dec_normalize(result, work);
}

void fnum_mod_decimal(Value* node) {
  if (fnum_arg_null(node, 0) || fnum_arg_null(node, 1)) {
    fnum_set_null(node);
    return;
  }
  const uint8_t* a = node->slots[0].arg->d.data;
  const uint8_t* b = node->slots[1].arg->d.data;
  // Zero is stored with no digit bytes, so b[0] == 0 stops a zero divisor before dec_divide.
  if (b[0] == 0 || dec_is_error(b) || dec_is_error(a)) {
    fnum_set_null(node);
    return;
  }
  uint8_t t[DEC_MAX_BYTES], r[DEC_MAX_BYTES];
  // The remainder is a - trunc(a / b) * b and takes the sign of a. For 7.5 and 2 the quotient 3.75
  // is cut to 3, the product is 6 and the result 1.5; for -7.5 it is -1.5.
  dec_divide(t, a, b);
  fnum_dec_truncate(t, t);
  dec_multiply(r, t, b);
  dec_subtract(r, a, r);
  if (dec_is_error(r)) {
    fnum_set_null(node);
    return;
  }
  fnum_set_decimal(node, r);
  node->state &= (uint8_t)~VAL_NULL;
}

Value* fnum_bind_mod_decimal(StatementContext*, Value* node, uint8_t) {
  node->state |= VAL_OWN_NULLS;
  uint16_t sa = node->slots[0].arg->size, sb = node->slots[1].arg->size;
  // The size holds precision and scale only for a decimal, so the first argument counts as scale 0
  // when it is of another type.
  if (node->slots[0].arg->type->base != TYPE_DECIMAL) sa = 0;
  int16_t scale_a = (int16_t)(sa >> 8), scale_b = (int16_t)(sb >> 8);
  int16_t scale = scale_a > scale_b ? scale_a : scale_b;
  // The divisor's integer digits are kept and the scale widened. With scale 4 for a, and precision
  // 10 and scale 2 for b, the scale is 4 and the precision 10 + (4 - 2) = 12.
  uint16_t precision = (uint16_t)((sb & 0xFF) + (scale - scale_b));
  node->type = node->slots[1].arg->type;
  node->size = expr_decimal_limit(precision, scale);
  return node;
}

// ---- sign and pi ------------------------------------------------------------------------

void fnum_sign_double(Value* node) {
  uint8_t b[8];
  memcpy(b, node->slots[0].arg->d.data, 8);
  uint16_t high = (uint16_t)(b[6] | (b[7] << 8));
  fnum_set_smallint(node, high == 0 ? 0 : (b[7] & 0x80) ? -1 : 1);
}

void fnum_sign_int(Value* node) {
  int32_t x = node->slots[0].arg->d.i32;
  fnum_set_smallint(node, x < 0 ? -1 : x > 0 ? 1 : 0);
}

void fnum_sign_decimal(Value* node) {
  const uint8_t* a = node->slots[0].arg->d.data;
  // Zero is tested before the sign, so it gives 0 whatever its sign bit holds.
  fnum_set_smallint(node, a[0] == 0 ? 0 : dec_is_negative(a) ? -1 : 1);
}

void fnum_pi(Value* node) { fnum_set_double(node, 3.141592653589793); }

// ---- The mathematics library ---------------------------------------------------------------

// One library call under the error rule: the indicator cleared before, and
// a call that sets it (or gives no finite number) leaves the node NULL.
static void fnum_library(Value* node, double (*f)(double)) {
  if (fnum_arg_null(node, 0)) {
    fnum_set_null(node);
    return;
  }
  // Library functions set errno but do not reset it on success, so an old value would make a good
  // result NULL.
  errno = 0;
  double y = f(fnum_get_double(node->slots[0].arg));
  if (errno) {
    errno = 0;
    fnum_set_null(node);
    return;
  }
  // The finite check in fnum_set_double also catches failures shown only by the result, such as an
  // infinity with errno left at 0.
  fnum_set_double(node, y);
}

#define FNUM_LIBRARY(name, f) \
  static void fnum_##name(Value* node) { fnum_library(node, f); }
FNUM_LIBRARY(acos, acos)
FNUM_LIBRARY(asin, asin)
FNUM_LIBRARY(atan, atan)
FNUM_LIBRARY(ceiling, ceil)
FNUM_LIBRARY(cos, cos)
FNUM_LIBRARY(exp, exp)
FNUM_LIBRARY(floor, floor)
FNUM_LIBRARY(log, log)
FNUM_LIBRARY(log10, log10)
FNUM_LIBRARY(sin, sin)
FNUM_LIBRARY(sqrt, sqrt)
FNUM_LIBRARY(tan, tan)
#undef FNUM_LIBRARY

static double fnum_cot_of(double x) {
  // The test of errno below relies on fnum_library having cleared it before the call.
  double t = tan(x);
  if (errno) return t;
  if (t == 0.0) {
    // Raised by hand, since 1 / 0 need not set errno; fnum_library then turns cot(0) into NULL.
    errno = EDOM;
    return 0.0;
  }
  return 1.0 / t;
}
void fnum_cot(Value* node) { fnum_library(node, fnum_cot_of); }

// Repeats the error rule of fnum_library, which takes functions of one argument only. The first
// argument is the y of atan2, the second the x.
void fnum_atan2(Value* node) {
  if (fnum_arg_null(node, 0) || fnum_arg_null(node, 1)) {
    fnum_set_null(node);
    return;
  }
  errno = 0;
  double y = atan2(fnum_get_double(node->slots[0].arg), fnum_get_double(node->slots[1].arg));
  if (errno) {
    errno = 0;
    fnum_set_null(node);
    return;
  }
  fnum_set_double(node, y);
}

// ---- Signature lists ----------------------------------------------------------------------------

extern const Signature sig_abs[] = {
    {{TYPE_SMALLINT, TYPE_SMALLINT, TYPE_SMALLINT}, TYPE_SMALLINT, fnum_abs_smallint, expr_bind_same},
    {{TYPE_INT, TYPE_INT, TYPE_INT}, TYPE_INT, fnum_abs_int, expr_bind_same},
    {{TYPE_FLOAT, TYPE_FLOAT, TYPE_FLOAT}, TYPE_FLOAT, fnum_abs_float, expr_bind_same},
    {{TYPE_DOUBLE, TYPE_DOUBLE, TYPE_DOUBLE}, TYPE_DOUBLE, fnum_abs_double, expr_bind_same},
    {{TYPE_DECIMAL, TYPE_DECIMAL, TYPE_DECIMAL}, TYPE_DECIMAL, fnum_abs_decimal, expr_bind_same},
    SIG_END};

extern const Signature sig_mod[] = {
    {{TYPE_SMALLINT, TYPE_SMALLINT, TYPE_SMALLINT}, TYPE_SMALLINT, fnum_mod_smallint, expr_bind_own_nulls},
    {{TYPE_INT, TYPE_INT, TYPE_INT}, TYPE_INT, fnum_mod_int, expr_bind_own_nulls},
    {{TYPE_DECIMAL, TYPE_DECIMAL, TYPE_DECIMAL}, TYPE_DECIMAL, fnum_mod_decimal, fnum_bind_mod_decimal},
    SIG_END};

extern const Signature sig_sign[] = {
    {{TYPE_DOUBLE, TYPE_DOUBLE, TYPE_DOUBLE}, TYPE_SMALLINT, fnum_sign_double, expr_bind_same},
    {{TYPE_INT, TYPE_INT, TYPE_INT}, TYPE_SMALLINT, fnum_sign_int, expr_bind_same},
    {{TYPE_DECIMAL, TYPE_DECIMAL, TYPE_DECIMAL}, TYPE_SMALLINT, fnum_sign_decimal, expr_bind_same},
    SIG_END};

extern const Signature sig_pi[] = {{{0, 0, 0}, TYPE_DOUBLE, fnum_pi, expr_bind_same}, SIG_END};

// All of these are bound to handle their own NULLs, which is why fnum_library and fnum_atan2 test
// their arguments before reading a double.
#define FNUM_SIG1(name)                                                                                   \
  extern const Signature sig_##name[] = {                                                                  \
      {{TYPE_DOUBLE, TYPE_DOUBLE, TYPE_DOUBLE}, TYPE_DOUBLE, fnum_##name, expr_bind_own_nulls}, SIG_END};
FNUM_SIG1(acos)
FNUM_SIG1(asin)
FNUM_SIG1(atan)
FNUM_SIG1(ceiling)
FNUM_SIG1(cos)
FNUM_SIG1(cot)
FNUM_SIG1(exp)
FNUM_SIG1(floor)
FNUM_SIG1(log)
FNUM_SIG1(log10)
FNUM_SIG1(sin)
FNUM_SIG1(sqrt)
FNUM_SIG1(tan)
FNUM_SIG1(atan2)
#undef FNUM_SIG1

}  // extern "C"
