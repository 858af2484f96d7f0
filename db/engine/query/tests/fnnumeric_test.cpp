// The numeric and mathematical functions: exact integers, remainders,
// signs, and the library functions' error rule.
#include <math.h>

#include "engine/values/fnnumeric.h"
#include "fntest.h"

namespace {

// Evaluates the numeric functions on literal arguments and compares the results as text, with most
// cases placed at the ends of a type's range. Functions that can leave an error status or errno
// behind are checked for that state as well as for their value.
class NumericFunctions : public fnt::FunctionTest {};

TEST_F(NumericFunctions, AbsRefusesTheSmallestIntegersAndClearsSigns) {
  // abs of the smallest smallint or int lies beyond its type: the overflow
  // status naming the exact value, never the value itself.
  struct Case {
    Value* arg;
    const char* overflow;
  } cases[] = {{i16(-32768), "32768"}, {i32(INT32_MIN), "2147483648"}};
  for (const Case& c : cases) {
    // Clears the status of the previous case, so that the one checked below comes from this call.
    err_set(0);
    EXPECT_EQ(show(eval(sig_abs, {c.arg})), "NULL");
    EXPECT_EQ(err_pending(), status_from_sqlstate("22003"));
    EXPECT_STREQ(err_argument(0), c.overflow);
  }
  err_set(0);
  EXPECT_EQ(eval(sig_abs, {i16(-32767)})->type->code, TYPE_SMALLINT);  // bound exactly
  EXPECT_EQ(show(eval(sig_abs, {i16(-32767)})), "32767");
  EXPECT_EQ(show(eval(sig_abs, {i16(-7)})), "7");
  // -INT32_MAX is one above the smallest int, the lowest argument whose absolute value still fits.
  EXPECT_EQ(show(eval(sig_abs, {i32(-INT32_MAX)})), "2147483647");
  EXPECT_EQ(show(eval(sig_abs, {i32(-5)})), "5");
  EXPECT_EQ(show(eval(sig_abs, {f32(-2.5f)})), "2.5");
  EXPECT_EQ(show(eval(sig_abs, {dbl(-0.0)})), "0");
  // -0.0 compares equal to 0.0 and its text may not show the sign, so the sign bit is read
  // directly.
  EXPECT_FALSE(signbit(fnum_get_double(eval(sig_abs, {dbl(-0.0)}))));
  EXPECT_EQ(show(eval(sig_abs, {dec("-12.25")})), "12.25");
  EXPECT_EQ(show(eval(sig_abs, {dec("3")})), "3");
  EXPECT_EQ(show(eval(sig_abs, {null_of(TYPE_INT)})), "NULL");
}

TEST_F(NumericFunctions, RemaindersTruncateAndRefuseZeroDivisors) {
  struct Case {
    int32_t a, b;
    const char* want;
  } cases[] = {{-7, 2, "-1"}, {7, -2, "1"}, {7, 0, "NULL"}, {INT32_MIN, -1, "0"}, {12, 5, "2"}, {0, 3, "0"}};
  for (const Case& c : cases) {
    EXPECT_EQ(show(eval(sig_mod, {i32(c.a), i32(c.b)})), c.want) << c.a << " mod " << c.b;
    // Cases whose dividend fits run again through the smallint signature.
    if (c.a >= -32768 && c.a <= 32767) {
      EXPECT_EQ(show(eval(sig_mod, {i16((int16_t)c.a), i16((int16_t)c.b)})), c.want) << c.a << " mod " << c.b;
    }
  }
  EXPECT_EQ(show(eval(sig_mod, {i16(-32768), i16(-1)})), "0");
  // The node handles NULL: either operand NULL gives NULL.
  EXPECT_EQ(show(eval(sig_mod, {null_of(TYPE_INT), i32(3)})), "NULL");
  EXPECT_EQ(show(eval(sig_mod, {i32(3), null_of(TYPE_INT)})), "NULL");
  // Decimals: a - t x b with t truncated; sign of a; the larger scale.
  EXPECT_EQ(show(eval(sig_mod, {dec("7.5", 10 | (1 << 8)), dec("2", 10)})), "1.5");
  EXPECT_EQ(show(eval(sig_mod, {dec("-7.5"), dec("2")})), "-1.5");
  // 10 / 0.3 truncates to 33, and 10 - 33 * 0.3 = 0.1. A decimal prints without the zero before
  // its point.
  EXPECT_EQ(show(eval(sig_mod, {dec("10"), dec("0.3")})), ".1");
  EXPECT_EQ(show(eval(sig_mod, {dec("10"), dec("0")})), "NULL");
  Value* m = eval(sig_mod, {dec("7.55", 10 | (2 << 8)), dec("2", 10 | (0 << 8))});
  // Twelve digits hold the ten integer digits of the second operand and the two decimals of the
  // first.
  EXPECT_EQ(m->size & 0xFF, 12);
  EXPECT_EQ(m->size >> 8, 2);
}

TEST_F(NumericFunctions, SignLooksAtTheHighWordOfADouble) {
  // The high word of -0.0 holds only the sign bit, so read as an integer it is negative, although
  // the number equals zero.
  EXPECT_EQ(show(eval(sig_sign, {dbl(-0.0)})), "-1");
  EXPECT_EQ(show(eval(sig_sign, {dbl(0.0)})), "0");
  EXPECT_EQ(show(eval(sig_sign, {dbl(4.9e-324)})), "0");  // its high word is 0
  EXPECT_EQ(show(eval(sig_sign, {dbl(2.0)})), "1");
  EXPECT_EQ(show(eval(sig_sign, {i32(-9)})), "-1");
  EXPECT_EQ(show(eval(sig_sign, {i32(0)})), "0");
  EXPECT_EQ(show(eval(sig_sign, {dec("-0.5")})), "-1");
  EXPECT_EQ(show(eval(sig_sign, {dec("0")})), "0");
  EXPECT_EQ(show(eval(sig_sign, {dec("12")})), "1");
}

TEST_F(NumericFunctions, LibraryErrorsGiveNullNotAnError) {
  EXPECT_EQ(show(eval(sig_pi, {})), "3.14159265358979");
  EXPECT_EQ(show(eval(sig_sqrt, {dbl(-1)})), "NULL");
  EXPECT_EQ(show(eval(sig_log, {dbl(0)})), "NULL");
  EXPECT_EQ(show(eval(sig_log10, {dbl(-3)})), "NULL");
  EXPECT_EQ(show(eval(sig_acos, {dbl(2)})), "NULL");
  // exp passes the largest double at about 709.8, so this is a range error, unlike the domain
  // errors above.
  EXPECT_EQ(show(eval(sig_exp, {dbl(1e6)})), "NULL");
  EXPECT_EQ(show(eval(sig_cot, {dbl(0)})), "NULL");
  EXPECT_EQ(show(eval(sig_sqrt, {null_of(TYPE_DOUBLE)})), "NULL");
  // Fifteen significant digits give 1.41421356237310, and the final zero is dropped.
  EXPECT_EQ(show(eval(sig_sqrt, {dbl(2)})), "1.4142135623731");
  EXPECT_EQ(show(eval(sig_cot, {dbl(1)})), "0.642092615934331");
  EXPECT_EQ(show(eval(sig_atan2, {dbl(1), dbl(-1)})), "2.35619449019234");
  EXPECT_EQ(show(eval(sig_atan2, {null_of(TYPE_DOUBLE), dbl(1)})), "NULL");
  EXPECT_EQ(show(eval(sig_floor, {dbl(-1.5)})), "-2");
  EXPECT_EQ(show(eval(sig_ceiling, {dbl(-1.5)})), "-1");
  // A successful library call does not set errno back to 0, so this shows that the errors raised
  // above were cleared and not left for later code.
  EXPECT_EQ(errno, 0);
}

}  // namespace
