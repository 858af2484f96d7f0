// The arithmetic opcodes: wrapping integer arithmetic, real and double
// overflow and zero tests, decimals, negation, the ANY forms with their
// common types, and the concatenation of strings and blobs.
#include <float.h>

#include <random>

#include "smexpr_test.h"

using namespace smexpr;
using smtest::v;

namespace {

// ---------------------------------------------------------------- integers

struct IntCase {
  const char* what;
  RtHandler handler;
  // Also decides the operand width: LONG and ULONG push a 32-bit value, the other types push only
  // the low word of a and b.
  uint16_t type;
  // Raw bit patterns, not signed numbers: -32768 is written 0x8000 and -2 is 0xFFFE. For 16-bit
  // types expect is compared with the zero-extended result word, so it must lie in 0..65535.
  uint32_t a, b, expect;
};

// The two types whose value fills 32 bits. The tests use it to choose between dword and word when
// pushing, and between data.u32 and data.w[0] when reading the result.
bool is_long(uint16_t type) { return type == OT_TYPE_LONG || type == OT_TYPE_ULONG; }

// Sums, differences and products keep the low bits: 300 * 300 = 90000 leaves 24464 in 16 bits.
// Power differs by width: the 32-bit forms saturate (2 ^ 31 as LONG gives 0x7FFFFFFF), while 2 ^
// 16 as INT gives 0. A negative exponent, 2 ^ -1, also gives 0.
TEST(SmArith, IntegerOperationsWrapAndNeverFail) {
  const IntCase cases[] = {
      {"32767 + 1", sm_add_int, OT_TYPE_INT, 32767, 1, 0x8000},
      {"65535 + 1 (uint)", sm_add_uint, OT_TYPE_UINT, 65535, 1, 0},
      {"-32768 - 1", sm_sub_int, OT_TYPE_INT, 0x8000, 1, 32767},
      {"0 - 1 (uint)", sm_sub_uint, OT_TYPE_UINT, 0, 1, 65535},
      {"300 * 300", sm_mult_int, OT_TYPE_INT, 300, 300, 90000 & 0xFFFF},
      {"65535 * 65535 (uint)", sm_mult_uint, OT_TYPE_UINT, 65535, 65535, 1},
      {"0x7FFFFFFF + 1", sm_add_long, OT_TYPE_LONG, 0x7FFFFFFF, 1, 0x80000000u},
      {"0xFFFFFFFF + 2 (ulong)", sm_add_ulong, OT_TYPE_ULONG, 0xFFFFFFFFu, 2, 1},
      {"0x80000000 - 1", sm_sub_long, OT_TYPE_LONG, 0x80000000u, 1, 0x7FFFFFFF},
      {"0 - 1 (ulong)", sm_sub_ulong, OT_TYPE_ULONG, 0, 1, 0xFFFFFFFFu},
      {"65536 * 65537", sm_mult_long, OT_TYPE_LONG, 65536, 65537, 65536},
      {"0xFFFFFFFF squared (ulong)", sm_mult_ulong, OT_TYPE_ULONG, 0xFFFFFFFFu, 0xFFFFFFFFu, 1},
      {"2 ^ -1", sm_power_int, OT_TYPE_INT, 2, 0xFFFF, 0},
      {"2 ^ 16", sm_power_int, OT_TYPE_INT, 2, 16, 0},
      {"-2 ^ 3", sm_power_int, OT_TYPE_INT, 0xFFFE, 3, 0xFFF8},
      {"3 ^ 4 (uint)", sm_power_uint, OT_TYPE_UINT, 3, 4, 81},
      {"2 ^ 16 (long)", sm_power_long, OT_TYPE_LONG, 2, 16, 65536},
      {"2 ^ 31 (long, saturated)", sm_power_long, OT_TYPE_LONG, 2, 31, 0x7FFFFFFF},
      {"2 ^ 31 (ulong)", sm_power_ulong, OT_TYPE_ULONG, 2, 31, 0x80000000u},
      {"2 ^ 40 (ulong, saturated)", sm_power_ulong, OT_TYPE_ULONG, 2, 40, 0xFFFFFFFFu},
  };
  for (const IntCase& c : cases) {
    // The checks of depth 1 and error count 0 rely on each case having a new machine, with an
    // empty stack and the error state cleared.
    Machine m;
    if (is_long(c.type)) {
      // The left operand goes on first, so the right one is on top when the handler runs. The
      // order matters for differences and powers.
      dword(m, c.type, c.a);
      dword(m, c.type, c.b);
    } else {
      word(m, c.type, (uint16_t)c.a);
      word(m, c.type, (uint16_t)c.b);
    }
    ASSERT_EQ(m.exec(c.handler), RT_CONTINUE) << c.what;
    EXPECT_EQ(m.depth(), 1u) << c.what;
    EXPECT_EQ(v(m.top()->value.type), c.type) << c.what;
    EXPECT_EQ(v(m.top()->value.flags), is_long(c.type) ? OT_FLAGS_INT32 : OT_FLAGS_INT16) << c.what;
    // A 16-bit result is read from its own word only; nothing is expected here of the upper half
    // of the value.
    uint32_t got = is_long(c.type) ? m.top()->value.data.u32 : m.top()->value.data.w[0];
    EXPECT_EQ(got, c.expect) << c.what;
    EXPECT_EQ(rt_error_count(), 0) << c.what;
  }
}

// A null operand marks the result null, but what the data then holds depends on the operation: the
// integer and real sums are still computed, the power leaves 0. The results pile up on one
// machine, and top() is the latest.
TEST(SmArith, NullOperandsMakeNullResults) {
  Machine m;
  word(m, OT_TYPE_INT, 5, true);
  word(m, OT_TYPE_INT, 7);
  m.exec(sm_add_int);
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_INT16 | OT_FLAG_NULL);
  EXPECT_EQ(m.top()->value.data.w[0], 12);  // computed from the bytes all the same
  dword(m, OT_TYPE_LONG, 2);
  dword(m, OT_TYPE_LONG, 10, true);
  m.exec(sm_power_long);
  EXPECT_TRUE(top_null(m));
  EXPECT_EQ(m.top()->value.data.u32, 0u);  // a null power computes nothing
  real(m, 1.5f, true);
  real(m, 2.0f);
  m.exec(sm_add_float);
  EXPECT_TRUE(top_null(m));
  EXPECT_EQ(m.top()->value.data.real, 3.5f);
  EXPECT_EQ(rt_error_count(), 0);
}

// ---------------------------------------------------------------- doubles and reals

TEST(SmArith, DoubleOverflowRaises525AndLeavesTheMark) {
  // The mark is a finite double, four representable steps below the largest one (…FFFB against
  // …FFFF). The test of a result must catch this value as well as infinity, which the case mark +
  // 0.0 checks.
  const double mark = sm_double_mark();
  EXPECT_EQ(bits_of(mark), 0x7FEFFFFFFFFFFFFBull);
  struct {
    const char* what;
    RtHandler h;
    double a, b;
  } cases[] = {
      {"sum to infinity", sm_add_double, 1e308, 1e308},
      {"difference to -infinity", sm_sub_double, -1e308, 1e308},
      {"product to infinity", sm_mult_double, 1e200, 1e200},
      {"the mark itself", sm_add_double, mark, 0.0},
      {"power to infinity", sm_power_double, 10.0, 400.0},
      {"quotient by a tiny divisor", sm_div_double, 1.0, 5e-324},
  };
  // Each case runs three times on separate machines: with errors answered "continue", with a null
  // left operand, and with the answer that ends the execution.
  for (auto& c : cases) {
    Machine m;
    dbl(m, c.a);
    dbl(m, c.b);
    ASSERT_EQ(m.exec(c.h), RT_CONTINUE) << c.what;
    EXPECT_EQ(rt_error_count(), 1) << c.what;
    EXPECT_EQ(rt_error_last(), 525) << c.what;
    // The mark is positive whatever the sign of the overflow: -1e308 - 1e308 leaves the same value
    // as 1e308 + 1e308.
    EXPECT_EQ(top_double(m), mark) << c.what;
    // An 8-byte value does not fit the entry's data field, so the data must point at this entry's
    // own inline storage. A pointer left on an operand's entry would dangle once that entry is
    // reused.
    EXPECT_EQ(m.top()->value.data.ptr, (void*)m.top()->inline_data) << c.what;
    EXPECT_EQ(v(m.top()->value.flags), OT_FLAG_INUSE) << c.what;
    // The same with a null operand: 0.0 and no error.
    Machine n;
    dbl(n, c.a, true);
    dbl(n, c.b);
    n.exec(c.h);
    EXPECT_EQ(rt_error_count(), 0) << c.what;
    EXPECT_EQ(top_double(n), 0.0) << c.what;
    EXPECT_TRUE(top_null(n)) << c.what;
    // An error report that ends the execution.
    Machine u;
    // With answer 0 the handler must return RT_END and clear result_flag. The next round expects
    // RT_CONTINUE again, so the setting must not outlast this machine.
    rt_error_set_answer(0);
    dbl(u, c.a);
    dbl(u, c.b);
    EXPECT_EQ(u.exec(c.h), RT_END) << c.what;
    EXPECT_EQ(u.result_flag, 0) << c.what;
  }
}

// The zero test comes before the null test: a null zero divisor still raises 501, and going on
// leaves a null 0.0. The real and decimal divisions differ: there a null operand suppresses the
// error.
TEST(SmArith, DoubleDivisionTestsTheDivisorFirst) {
  // The two zeros differ in the sign bit, so a test of the divisor by its bit pattern would miss
  // one of them.
  for (double zero : {0.0, -0.0}) {
    Machine m;
    dbl(m, 1.0);
    dbl(m, zero, true);  // even a null divisor
    ASSERT_EQ(m.exec(sm_div_double), RT_CONTINUE);
    EXPECT_EQ(rt_error_last(), 501);
    EXPECT_EQ(top_double(m), 0.0);
    EXPECT_TRUE(top_null(m));
  }
  Machine m;
  dbl(m, 7.0);
  dbl(m, 2.0);
  m.exec(sm_div_double);
  EXPECT_EQ(top_double(m), 3.5);
  EXPECT_EQ(rt_error_count(), 0);
}

// Sums and differences raise 525 only when the result is infinite, so FLT_MAX / 2 + FLT_MAX / 2 =
// FLT_MAX passes. Products, quotients and powers are tested against a limit, so FLT_MAX / 1,
// though exact, raises 525. After that error the value is +FLT_MAX, also for a negative overflow.
TEST(SmArith, RealTestsOfProductQuotientAndPower) {
  struct {
    const char* what;
    RtHandler h;
    float a, b;
    // 0 stands for no error: rt_error_last() is then expected to be still 0 on the new machine.
    uint16_t error;
    float expect;
  } cases[] = {
      {"3 * 4", sm_mult_float, 3.0f, 4.0f, 0, 12.0f},
      {"product beyond the largest real", sm_mult_float, 2e38f, 2.0f, 525, FLT_MAX},
      {"7 / 2", sm_div_float, 7.0f, 2.0f, 0, 3.5f},
      {"by +0.0", sm_div_float, 1.0f, 0.0f, 501, 0.0f},
      {"by -0.0", sm_div_float, 1.0f, -0.0f, 501, 0.0f},
      {"quotient the largest real", sm_div_float, FLT_MAX, 1.0f, 525, FLT_MAX},
      {"quotient to infinity", sm_div_float, 1e30f, 1e-30f, 525, FLT_MAX},
      {"tiny divisor", sm_div_float, 1e-30f, 1e-40f, 0, (float)(1e-30f / 1e-40f)},
      {"2 ^ 10", sm_power_float, 2.0f, 10.0f, 0, 1024.0f},
      {"2 ^ 128", sm_power_float, 2.0f, 128.0f, 525, FLT_MAX},
      {"-8 ^ 0.5", sm_power_float, -8.0f, 0.5f, 527, 0.0f},
      {"-2 ^ 3", sm_power_float, -2.0f, 3.0f, 0, -8.0f},
      {"sum to infinity", sm_add_float, 3e38f, 3e38f, 525, FLT_MAX},
      {"difference to -infinity", sm_sub_float, -3e38f, 3e38f, 525, FLT_MAX},
      {"sum of the largest reals' halves", sm_add_float, FLT_MAX / 2, FLT_MAX / 2, 0, FLT_MAX},
  };
  for (auto& c : cases) {
    Machine m;
    real(m, c.a);
    real(m, c.b);
    ASSERT_EQ(m.exec(c.h), RT_CONTINUE) << c.what;
    EXPECT_EQ(rt_error_last(), c.error) << c.what;
    // Comparing bits tells 0.0 from -0.0, so the results after errors 501 and 527 must be positive
    // zero.
    EXPECT_EQ(bits_of(m.top()->value.data.real), bits_of(c.expect)) << c.what;
    EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_REAL) << c.what;
  }
  // The real limit and the largest real, from their bit patterns.
  EXPECT_EQ(bits_of(sm_real_limit()), 0x47EFFFFFDFF07035ull);
  EXPECT_EQ(bits_of(sm_real_max()), 0x7F7FFFFFu);
  // The power test counts from the limit upward: a power just below passes.
  Machine m;
  // This is the real just below 2^64. Its square is about 2^128 - 2^105, a little under FLT_MAX
  // (2^128 - 2^104), and so must not raise 525.
  real(m, 1.8446743e19f);
  real(m, 2.0f);
  m.exec(sm_power_float);
  EXPECT_EQ(rt_error_count(), 0);
  // A null real sum that overflows is 0.0, without an error.
  Machine s;
  real(s, 3e38f, true);
  real(s, 3e38f);
  s.exec(sm_add_float);
  EXPECT_EQ(rt_error_count(), 0);
  EXPECT_EQ(bits_of(s.top()->value.data.real), 0u);
  EXPECT_TRUE(top_null(s));
  // A null operand: nothing computed, no error, even for a zero divisor.
  Machine n;
  real(n, 1.0f, true);
  real(n, 0.0f);
  n.exec(sm_div_float);
  EXPECT_EQ(rt_error_count(), 0);
  EXPECT_TRUE(top_null(n));
}

// A negative base needs a whole exponent: -2 ^ 3 is -8, while -8 ^ 0.5 raises 527. Being whole is
// not enough: 40000 is refused and -32768 accepted, so the exponent's size counts too. A null base
// gives a null 0.0 and no error.
TEST(SmArith, DoublePowerOfNegativeBases) {
  struct {
    double base, exponent;
    bool null;
    uint16_t error;
    double expect;
  } cases[] = {
      {-2.0, 3.0, false, 0, -8.0},      {-8.0, 0.5, false, 527, 0.0},
      {-2.0, 40000.0, false, 527, 0.0}, {-8.0, 0.5, true, 0, 0.0},
      {-2.0, -32768.0, false, 0, pow(-2.0, -32768.0)},
  };
  for (auto& c : cases) {
    Machine m;
    dbl(m, c.base, c.null);
    dbl(m, c.exponent);
    m.exec(sm_power_double);
    EXPECT_EQ(rt_error_last(), c.error) << c.base << "^" << c.exponent;
    EXPECT_EQ(top_double(m), c.expect) << c.base << "^" << c.exponent;
    EXPECT_EQ(top_null(m), c.null);
  }
}

// ---------------------------------------------------------------- decimals

TEST(SmArith, DecimalOperationsAndTheirTests) {
  // The null flag applies to the left operand only. "null by zero" expects no error, so decimals
  // look at null before they test the divisor, the reverse of the double division.
  struct {
    const char* what;
    RtHandler h;
    const char *a, *b;
    bool null;
    uint16_t error;
    const char* expect;
  } cases[] = {
      {"sum", sm_add_dec, "1.1", "2.2", false, 0, "3.3"},
      {"difference", sm_sub_dec, "1", "2.5", false, 0, "-1.5"},
      {"product", sm_mult_dec, "1.5", "1.5", false, 0, "2.25"},
      {"quotient", sm_div_dec, "1", "4", false, 0, "0.25"},
      {"by zero", sm_div_dec, "1", "0.00", false, 501, "0"},
      {"null by zero", sm_div_dec, "1", "0", true, 0, "0"},
      {"null sum", sm_add_dec, "1", "2", true, 0, "0"},
      {"power", sm_power_dec, "2", "10", false, 0, "1024"},
      {"negative base, fraction", sm_power_dec, "-8", "0.5", false, 527, "0"},
  };
  for (auto& c : cases) {
    Machine m;
    dec(m, c.a, c.null);
    dec(m, c.b);
    ASSERT_EQ(m.exec(c.h), RT_CONTINUE) << c.what;
    EXPECT_EQ(rt_error_last(), c.error) << c.what;
    // Decimals are compared by their text, so the test does not depend on how the 16 bytes encode
    // a value.
    EXPECT_EQ(dec_text(m.top()), c.expect) << c.what;
    EXPECT_EQ(top_null(m), c.null) << c.what;
    EXPECT_EQ(v(m.top()->value.type), OT_TYPE_DECIMAL);
    EXPECT_EQ(m.top()->value.data.ptr, (void*)m.top()->inline_data);
  }
}

// ---------------------------------------------------------------- negation

TEST(SmArith, NegationInPlace) {
  // Every operand pushed here stays on the stack after its negation, because the handlers rewrite
  // the top entry. The final depth of 12 therefore equals the number of values pushed.
  Machine m;
  word(m, OT_TYPE_INT, 0x8000);
  m.exec(sm_negate_int);
  // -32768 has no positive counterpart in 16 bits, so negation wraps back to 0x8000 without an
  // error.
  EXPECT_EQ(m.top()->value.data.w[0], 0x8000);
  word(m, OT_TYPE_UINT, 1);
  m.exec(sm_negate_uint);
  EXPECT_EQ(m.top()->value.data.w[0], 65535);
  dword(m, OT_TYPE_ULONG, 1);
  m.exec(sm_negate_ulong);
  EXPECT_EQ(m.top()->value.data.u32, 4294967295u);
  dword(m, OT_TYPE_ULONG, 65536, true);
  m.exec(sm_negate_ulong);
  // 65536 is 0x00010000, and its negation modulo 2^32 is 0xFFFF0000. The value is negated although
  // the entry is null.
  EXPECT_EQ(m.top()->value.data.u32, 4294901760u);
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_INT32 | OT_FLAG_NULL);  // flags stay
  // Both zeros must come out as +0.0. Flipping the sign bit alone would turn 0.0 into -0.0, which
  // the comparison of bits would catch.
  for (float x : {0.0f, -0.0f}) {
    real(m, x);
    m.exec(sm_negate_float);
    EXPECT_EQ(bits_of(m.top()->value.data.real), 0u);
  }
  real(m, 2.5f);
  m.exec(sm_negate_float);
  EXPECT_EQ(m.top()->value.data.real, -2.5f);
  for (double x : {0.0, -0.0}) {
    dbl(m, x);
    m.exec(sm_negate_double);
    EXPECT_EQ(bits_of(top_double(m)), 0ull);
  }
  dbl(m, 1e-310);  // a tiny value is negated like any other
  m.exec(sm_negate_double);
  EXPECT_EQ(top_double(m), -1e-310);
  dec(m, "1.5");
  m.exec(sm_negate_dec);
  EXPECT_EQ(dec_text(m.top()), "-1.5");
  dec(m, "7", true);
  m.exec(sm_negate_dec);
  // Unlike the null ULONG above, a null decimal is not negated: its value becomes zero.
  EXPECT_EQ(dec_text(m.top()), "0");
  EXPECT_EQ(m.depth(), 12u);
  EXPECT_EQ(rt_error_count(), 0);
}

// The operand's type selects the negation and stays the result's type. A type without one, such as
// a string, raises 541.
TEST(SmArith, NegateAny) {
  Machine m;
  word(m, OT_TYPE_UINT, 1);
  m.exec(sm_negate_any);
  EXPECT_EQ(v(m.top()->value.type), OT_TYPE_UINT);
  EXPECT_EQ(m.top()->value.data.w[0], 65535);
  dbl(m, 2.0, true);
  m.exec(sm_negate_any);
  // The null double is negated like a valid one and keeps its null flag, so a null entry's data is
  // not necessarily zero.
  EXPECT_EQ(top_double(m), -2.0);
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAG_INUSE | OT_FLAG_NULL);
  dec(m, "3.25");
  m.exec(sm_negate_any);
  EXPECT_EQ(dec_text(m.top()), "-3.25");
  str(m, "x");
  ASSERT_EQ(m.exec(sm_negate_any), RT_CONTINUE);
  EXPECT_EQ(rt_error_last(), 541);
  EXPECT_EQ(m.depth(), 4u);  // a null stands in for the result
  EXPECT_TRUE(top_null(m));
  rt_error_set_answer(0);
  str(m, "y");
  EXPECT_EQ(m.exec(sm_negate_any), RT_END);
}

// ---------------------------------------------------------------- ANY

TEST(SmArith, AnyOperationsUseTheCommonType) {
  // Both operands are converted to a common type before the operation, so 32767 + 1 gives LONG
  // 32768 instead of wrapping. Mixing signed with unsigned gives ULONG: INT -1 becomes 0xFFFFFFFF,
  // and times 2 modulo 2^32 that is 4294967294. Two ints divide as doubles, 7 / 2 = 3.5.
  struct {
    const char* what;
    RtHandler h;
    uint16_t lt;
    uint32_t l;
    uint16_t rt;
    uint32_t r;
    uint16_t type;
    double expect;
  } cases[] = {
      {"int 7 / int 2", sm_div_any, OT_TYPE_INT, 7, OT_TYPE_INT, 2, OT_TYPE_DOUBLE, 3.5},
      {"int 32767 + int 1", sm_add_any, OT_TYPE_INT, 32767, OT_TYPE_INT, 1, OT_TYPE_LONG, 32768},
      {"long 5 + uint 1", sm_add_any, OT_TYPE_LONG, 5, OT_TYPE_UINT, 1, OT_TYPE_ULONG, 6},
      {"int -1 * uint 2", sm_mult_any, OT_TYPE_INT, 0xFFFF, OT_TYPE_UINT, 2, OT_TYPE_ULONG, 4294967294.0},
      {"int 2 ^ int 16", sm_power_any, OT_TYPE_INT, 2, OT_TYPE_INT, 16, OT_TYPE_LONG, 65536},
      {"uint 10 - long 11", sm_sub_any, OT_TYPE_UINT, 10, OT_TYPE_LONG, 11, OT_TYPE_ULONG, 4294967295.0},
  };
  for (auto& c : cases) {
    Machine m;
    // Pushes a raw value in the width its type needs. The 16-bit types take only the low word, so
    // 0xFFFF with type INT is -1.
    auto put = [&](uint16_t t, uint32_t x) {
      if (is_long(t))
        dword(m, t, x);
      else
        word(m, t, (uint16_t)x);
    };
    put(c.lt, c.l);
    put(c.rt, c.r);
    ASSERT_EQ(m.exec(c.h), RT_CONTINUE) << c.what;
    ASSERT_EQ(v(m.top()->value.type), c.type) << c.what;
    // LONG is read signed and ULONG unsigned, or 4294967295 would come back as -1. A double holds
    // every 32-bit integer exactly, so one expect column serves all the types.
    double got = c.type == OT_TYPE_DOUBLE ? top_double(m)
                 : c.type == OT_TYPE_LONG ? (double)m.top()->value.data.i32
                                          : (double)m.top()->value.data.u32;
    EXPECT_EQ(got, c.expect) << c.what;
  }
  // int + real is real; double / double keeps the zero test; decimals.
  Machine m;
  word(m, OT_TYPE_INT, 2);
  real(m, 0.5f);
  m.exec(sm_add_any);
  EXPECT_EQ(v(m.top()->value.type), OT_TYPE_REAL);
  EXPECT_EQ(m.top()->value.data.real, 2.5f);
  word(m, OT_TYPE_INT, 3);
  dec(m, "0.5");
  m.exec(sm_mult_any);
  EXPECT_EQ(v(m.top()->value.type), OT_TYPE_DECIMAL);
  EXPECT_EQ(dec_text(m.top()), "1.5");
  EXPECT_EQ(m.top()->value.data.ptr, (void*)m.top()->inline_data);
  word(m, OT_TYPE_INT, 3);
  word(m, OT_TYPE_INT, 0);
  // The ints are divided as doubles, so a zero divisor raises 501 here and not the 560 of the
  // integer division opcodes.
  m.exec(sm_div_any);
  EXPECT_EQ(rt_error_last(), 501);
  dec(m, "1e300");
  dbl(m, 1e300);
  rt_error_reset();
  m.exec(sm_mult_any);  // decimal with double is double: overflows
  EXPECT_EQ(rt_error_last(), 525);
  EXPECT_EQ(top_double(m), sm_double_mark());
}

// The error count is cumulative on this machine: one for INT + STRING, two after STRING - BLOB,
// three after STRING * STRING. Each failure still replaces both operands by one null entry, so the
// stack stays balanced when execution goes on.
TEST(SmArith, AnyWithoutARuleRaises540) {
  Machine m;
  word(m, OT_TYPE_INT, 1);
  str(m, "1");
  ASSERT_EQ(m.exec(sm_add_any), RT_CONTINUE);
  EXPECT_EQ(rt_error_last(), 540);
  EXPECT_EQ(m.depth(), 1u);
  EXPECT_TRUE(top_null(m));
  str(m, "a");
  blob(m, "b", 1);
  m.exec(sm_sub_any);
  EXPECT_EQ(rt_error_count(), 2);
  str(m, "a");
  str(m, "b");
  m.exec(sm_mult_any);  // only addition joins strings
  EXPECT_EQ(rt_error_count(), 3);
  rt_error_set_answer(0);
  word(m, OT_TYPE_BOOLEAN, 1);
  word(m, OT_TYPE_BOOLEAN, 1);
  EXPECT_EQ(m.exec(sm_add_any), RT_END);
}

// ---------------------------------------------------------------- concatenation

TEST(SmArith, StringConcatenation) {
  Machine m;
  // Taken before the operands are pushed. Each operand owns a block and the result needs one, so
  // after both are released the net change must be +1: a larger number is a leak.
  int32_t before = m.storage->live_blocks;
  str(m, "abc");
  str(m, "de");
  m.exec(sm_add_any);
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_POINTER);
  EXPECT_EQ(v(m.top()->value.type), OT_TYPE_STRING);
  EXPECT_STREQ((const char*)m.top()->value.data.ptr, "abcde");
  EXPECT_EQ(m.storage->live_blocks, before + 1);  // both operands released
  // A variable's own text (bit 7 clear) and a null operand.
  char* own = m.text("var");
  // Flags without bit 7 mean that the entry only borrows the text. The handler must release the
  // other operand but not this one, and own is read again below to prove it.
  m.put(smtest::pointer(0x0C00, OT_TYPE_STRING, own));
  str(m, "x", true);
  m.exec(sm_add_any);
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_POINTER | OT_FLAG_NULL);
  EXPECT_EQ(m.top()->value.data.ptr, nullptr);
  EXPECT_STREQ(own, "var");
  EXPECT_EQ(rt_error_count(), 0);
}

// 30000 + 29999 = 59999 characters still join; one more makes 60000 and raises 516. The limit
// itself is thus already refused.
TEST(SmArith, StringLimitOf60000Bytes) {
  Machine m;
  std::string a(30000, 'a'), b(29999, 'b'), c(30000, 'c');
  str(m, a.c_str());
  str(m, b.c_str());
  m.exec(sm_add_any);
  EXPECT_EQ(strlen((const char*)m.top()->value.data.ptr), 59999u);
  EXPECT_EQ(rt_error_count(), 0);
  str(m, a.c_str());
  str(m, c.c_str());
  m.exec(sm_add_any);
  EXPECT_EQ(rt_error_last(), 516);
  // Going on, the result is a null string.
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_POINTER | OT_FLAG_NULL);
  EXPECT_EQ(m.top()->value.data.ptr, nullptr);
  // The same entry serves the member opcodes' join, which releases nothing.
  OtValue l = smtest::pointer(OT_FLAGS_POINTER, OT_TYPE_STRING, m.text("left"));
  // The constant's 6 bytes include the terminator. The join must take the text up to it and find
  // the bytes through the constant reference, since this value holds no pointer.
  OtValue r = smtest::value(OT_FLAGS_CONSTREF, OT_TYPE_STRING, m.constant("right", 6));
  OtValue out;
  EXPECT_EQ(sm_concat_strings(&m.engine, m.ob, &l, &r, &out), 1);
  EXPECT_STREQ((const char*)out.data.ptr, "leftright");
  EXPECT_STREQ((const char*)l.data.ptr, "left");
  // A char (an Any value converted to string keeps its char) joins as its
  // character; a value that is no text is an internal failure.
  OtValue ch = smtest::value(OT_FLAGS_INT16, OT_TYPE_CHAR, '!');
  EXPECT_EQ(sm_concat_strings(&m.engine, m.ob, &l, &ch, &out), 1);
  EXPECT_STREQ((const char*)out.data.ptr, "left!");
  // 0x1234 is a number, not an address. The type has to be checked before the data is used as a
  // pointer, or the join would read from an arbitrary place.
  OtValue n = smtest::value(OT_FLAGS_INT16, OT_TYPE_INT, 0x1234);
  EXPECT_EQ(sm_concat_strings(&m.engine, m.ob, &l, &n, &out), 0);
  EXPECT_EQ(rt_error_last(), 560);
  EXPECT_EQ(sm_concat_blobs(&m.engine, m.ob, &n, &n, &out), 0);
  rt_error_set_answer(0);
  OtValue big = smtest::pointer(OT_FLAGS_POINTER, OT_TYPE_STRING, m.text(c.c_str()));
  // 30000 + 30000 characters exceed the limit, and with answer 0 the function returns 0, which
  // tells the caller to end the execution. Answered "continue", an oversized join returns 1 with a
  // null result, as the blobs below show.
  EXPECT_EQ(sm_concat_strings(&m.engine, m.ob, &big, &big, &out), 0);
}

// A blob block is a 4-byte length followed by that many bytes. The joined length is the sum, 3 + 2
// = 5, and the two data parts follow one another without the second length between them.
TEST(SmArith, BlobConcatenation) {
  Machine m;
  blob(m, "\x01\x02\x03", 3);
  // The zero byte in the data shows that the length decides how much is copied; a join that
  // stopped at a terminator would lose the 0x04.
  blob(m, "\x00\x04", 2);
  m.exec(sm_add_any);
  EXPECT_EQ(v(m.top()->value.type), OT_TYPE_BLOB);
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_POINTER);
  const uint8_t* p = (const uint8_t*)m.top()->value.data.ptr;
  uint32_t n;
  memcpy(&n, p, 4);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(memcmp(p + 4, "\x01\x02\x03\x00\x04", 5), 0);
  blob(m, "a", 1, true);
  blob(m, "b", 1);
  m.exec(sm_add_any);
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_POINTER | OT_FLAG_NULL);
  // A total that no 32-bit block holds is refused before anything is read.
  uint8_t huge[5] = {0xF0, 0xFF, 0xFF, 0xFF, 0};
  uint8_t some[5] = {0x20, 0, 0, 0, 0};
  OtValue l = smtest::pointer(OT_FLAGS_POINTER, OT_TYPE_BLOB, huge);
  OtValue r = smtest::pointer(OT_FLAGS_POINTER, OT_TYPE_BLOB, some);
  OtValue out;
  EXPECT_EQ(sm_concat_blobs(&m.engine, m.ob, &l, &r, &out), 1);
  EXPECT_EQ(rt_error_last(), 516);
  EXPECT_EQ(out.data.ptr, nullptr);
  EXPECT_NE(out.flags & OT_FLAG_NULL, 0);
  // A non-null blob without a block counts as empty.
  OtValue empty = smtest::pointer(OT_FLAGS_POINTER, OT_TYPE_BLOB, nullptr);
  OtValue one = smtest::pointer(OT_FLAGS_POINTER, OT_TYPE_BLOB, blob_block(m, "z", 1));
  sm_concat_blobs(&m.engine, m.ob, &empty, &one, &out);
  memcpy(&n, out.data.ptr, 4);
  EXPECT_EQ(n, 1u);
}

// Unlike the arithmetic errors, 560 ends the execution even though errors are answered "continue"
// here. 6 / 3 has no remainder and no zero divisor, so the refusal does not depend on the
// operands.
TEST(SmArith, IntegerDivisionIsRefused) {
  for (RtHandler h : {sm_div_int, sm_div_uint, sm_div_long, sm_div_ulong}) {
    Machine m;
    word(m, OT_TYPE_INT, 6);
    word(m, OT_TYPE_INT, 3);
    EXPECT_EQ(m.exec(h), RT_END);
    EXPECT_EQ(m.result_flag, 0);
    EXPECT_EQ(rt_error_last(), 560);
  }
}

// ---------------------------------------------------------------- against C

// Random operands through the handlers and through C with explicit
// wrapping and IEEE single and double rounding.
TEST(SmArith, AgreesWithCOnRandomOperands) {
  // The fixed seed repeats the same operands on each run, so a failure can be reproduced.
  std::mt19937 rng(20261221);
  std::uniform_int_distribution<uint32_t> any32;
  // Random bit patterns reach every exponent, subnormals included, which a uniform range of values
  // would hardly do. Infinities and NaNs are replaced by 1.0, so a result that is not finite can
  // only come from the operation.
  auto any_double = [&]() {
    double x;
    uint64_t b = ((uint64_t)any32(rng) << 32) | any32(rng);
    memcpy(&x, &b, 8);
    return isfinite(x) ? x : 1.0;
  };
  auto any_float = [&]() {
    float x;
    uint32_t b = any32(rng);
    memcpy(&x, &b, 4);
    return isfinite(x) ? x : 1.0f;
  };
  Machine m;
  for (int i = 0; i < 3000; ++i) {
    uint32_t a = any32(rng), b = any32(rng);
    uint16_t a16 = (uint16_t)a, b16 = (uint16_t)b;
    // The expected values are computed in a wider type and then cut down, because signed overflow
    // is undefined in C++. The UINT product needs its cast too: two uint16_t operands are promoted
    // to int, and 65535 * 65535 does not fit there.
    struct {
      RtHandler h;
      uint16_t type;
      uint32_t expect;
    } ints[] = {
        {sm_add_int, OT_TYPE_INT, (uint16_t)(a16 + b16)},
        {sm_sub_uint, OT_TYPE_UINT, (uint16_t)(a16 - b16)},
        {sm_mult_int, OT_TYPE_INT, (uint16_t)((int32_t)(int16_t)a16 * (int32_t)(int16_t)b16)},
        {sm_mult_uint, OT_TYPE_UINT, (uint16_t)((uint32_t)a16 * b16)},
        {sm_add_long, OT_TYPE_LONG, (uint32_t)((int64_t)(int32_t)a + (int32_t)b)},
        {sm_sub_long, OT_TYPE_LONG, (uint32_t)((int64_t)(int32_t)a - (int32_t)b)},
        {sm_mult_long, OT_TYPE_LONG, (uint32_t)((int64_t)(int32_t)a * (int64_t)(int32_t)b)},
        {sm_mult_ulong, OT_TYPE_ULONG, (uint32_t)((uint64_t)a * b)},
    };
    for (auto& c : ints) {
      // Empties the stack so that one machine serves all rounds. Dropping entries this way
      // releases nothing, which suits numbers, whose data lies within the entry.
      m.ob->evalstack.top = m.ob->evalstack.base;
      if (is_long(c.type)) {
        dword(m, c.type, a);
        dword(m, c.type, b);
      } else {
        word(m, c.type, a16);
        word(m, c.type, b16);
      }
      m.exec(c.h);
      uint32_t got = is_long(c.type) ? m.top()->value.data.u32 : m.top()->value.data.w[0];
      ASSERT_EQ(got, c.expect) << a << " " << b;
    }
    // ANY: two ints are added as longs, exactly.
    m.ob->evalstack.top = m.ob->evalstack.base;
    word(m, OT_TYPE_INT, a16);
    word(m, OT_TYPE_INT, b16);
    m.exec(sm_add_any);
    // The sum of two 16-bit values lies between -65536 and 65534, so neither the C expression nor
    // the LONG result can overflow.
    ASSERT_EQ(m.top()->value.data.i32, (int32_t)(int16_t)a16 + (int16_t)b16);

    float fa = any_float(), fb = any_float();
    double da = any_double(), db = any_double();
    // The last row multiplies widened reals: two 24-bit significands need at most 48 bits, so the
    // product is exact in a double.
    struct {
      RtHandler h;
      double l, r, expect;
    } doubles[] = {
        {sm_add_double, da, db, da + db},
        {sm_sub_double, da, db, da - db},
        {sm_mult_double, da, db, da * db},
        {sm_div_double, da, db, da / db},
        {sm_mult_double, (double)fa, (double)fb, (double)fa * (double)fb},
    };
    for (auto& c : doubles) {
      // Leaves out operands for which the handler would raise 525 or 501, since the error count
      // must still be 0 at the end.
      if (!isfinite(c.expect) || c.expect == sm_double_mark() || c.r == 0.0) continue;
      m.ob->evalstack.top = m.ob->evalstack.base;
      dbl(m, c.l);
      dbl(m, c.r);
      m.exec(c.h);
      ASSERT_EQ(bits_of(top_double(m)), bits_of(c.expect)) << c.l << " " << c.r;
    }
    struct {
      RtHandler h;
      float expect;
      // True for the product and the quotient, whose handlers also refuse results from the real
      // limit upward. The sum and the difference are left out only when infinite.
      bool tested;
    } reals[] = {
        {sm_add_float, fa + fb, false},
        {sm_sub_float, fa - fb, false},
        {sm_mult_float, (float)((double)fa * (double)fb), true},
        {sm_div_float, fa / fb, true},
    };
    for (auto& c : reals) {
      if (c.tested && (!isfinite(c.expect) || fabsf(c.expect) >= FLT_MAX || fb == 0.0f)) continue;
      if (!isfinite(c.expect)) continue;
      m.ob->evalstack.top = m.ob->evalstack.base;
      real(m, fa);
      real(m, fb);
      m.exec(c.h);
      ASSERT_EQ(bits_of(m.top()->value.data.real), bits_of(c.expect)) << fa << " " << fb;
    }
  }
  // A single check covers all 3000 rounds, since nothing in the loop resets the error count: no
  // operands that got past the filters may have raised an error.
  EXPECT_EQ(rt_error_count(), 0);
}

}  // namespace
