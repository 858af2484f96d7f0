// Float values: exact numbers converted to float keep their fraction, a
// float node follows its argument from row to row, and arithmetic that
// mixes an approximate and an exact number stays approximate.
#include "engine/query/tests/expr_fixture.h"

#include "engine/values/exprops.h"

#include <stdlib.h>

namespace exprtest {
namespace {

class FloatValuesTest : public ExprTest {};

TEST_F(FloatValuesTest, ExactNumbersBecomeFloatsThroughDouble) {
  // The conversion table's choice for a decimal to float: decimal to
  // double (then down to float), not int to double.
  Value* node = val_alloc(ctx, 1);
  node->slots[0].arg = var(TYPE_DECIMAL, 10);
  int16_t exact = 1;
  EXPECT_EQ(expr_match_signature(ConversionTable, node, TypeTable[TYPE_FLOAT], 0, &exact), &ConversionTable[1]);
  EXPECT_EQ(exact, 0);
  val_free(node);
  conversion_errors(true);
  struct Case {
    const char* decimal;
    uint16_t precision, scale;
    float expected;
  } cases[] = {
      {"7.25", 3, 2, 7.25f},         {"2.5", 2, 1, 2.5f},     {"-0.125", 4, 3, -0.125f},
      {"10000000000", 11, 0, 1e10f}, {"0.001", 4, 3, 0.001f},
  };
  for (const Case& c : cases) {
    err_set(0);
    Value* r = expr_cast(ctx, dec(c.decimal, c.precision, c.scale), TYPE_FLOAT, 0, 0);
    val_eval(r);
    ASSERT_EQ(err_pending(), STATUS_OK) << c.decimal;
    ASSERT_STREQ(r->type->name, "float") << c.decimal;
    ASSERT_FALSE(r->state & VAL_NULL) << c.decimal;
    EXPECT_EQ(r->d.f32, c.expected) << c.decimal;
  }
  // A decimal variable (a column) the same way, row after row.
  Value* column = var(TYPE_DECIMAL, 5, 2);
  Value* r = expr_coerce(ctx, column, TYPE_FLOAT);
  for (const char* row : {"1.75", "-3.5", "0.25"}) {
    Value* source = val_eval(dec(row, 5, 2));
    val_invalidate(column);
    type_assign_value(column, source);
    val_eval(r);
    EXPECT_EQ(r->d.f32, strtof(row, nullptr)) << row;
  }
}

TEST_F(FloatValuesTest, AFloatNodeFollowsItsArgumentFromRowToRow) {
  // A float column read as text, a cast of an int to float read as text and
  // a float widened to double: each row gives its own value.
  Value* f = var(TYPE_FLOAT);
  Value* a = var(TYPE_INT);
  Value* f_text = expr_coerce(ctx, f, TYPE_STRING);
  Value* cast_text = expr_coerce(ctx, expr_cast(ctx, a, TYPE_FLOAT, 0, 0), TYPE_STRING);
  Value* f_double = expr_coerce(ctx, f, TYPE_DOUBLE);
  const float floats[] = {1.5f, 2.5f, 3.5f};
  const char* texts[] = {"1.5", "2.5", "3.5"};
  for (int row = 0; row < 3; row++) {
    set_host(f, &floats[row], 4);
    set_i32(a, row + 1);
    EXPECT_EQ(text(f_text), texts[row]) << row;
    EXPECT_EQ(text(cast_text), std::to_string(row + 1)) << row;
    EXPECT_EQ(text(f_double), texts[row]) << row;
  }
}

TEST_F(FloatValuesTest, ArithmeticOfAnApproximateAndAnExactNumberIsDouble) {
  struct Case {
    uint16_t a, b;
    const char* result;
  } cases[] = {
      {TYPE_FLOAT, TYPE_INT, "double"},      {TYPE_INT, TYPE_FLOAT, "double"},  {TYPE_DOUBLE, TYPE_SMALLINT, "double"},
      {TYPE_DECIMAL, TYPE_DOUBLE, "double"}, {TYPE_FLOAT, TYPE_FLOAT, "float"}, {TYPE_INT, TYPE_DECIMAL, "decimal"},
      {TYPE_INT, TYPE_INT, "int"},
  };
  const Signature* lists[] = {sig_add, sig_subtract, sig_multiply, sig_divide};
  for (const Case& c : cases)
    for (const Signature* list : lists) {
      err_set(0);
      Value* r = expr_arithmetic(ctx, list, var(c.a, c.a == TYPE_DECIMAL ? 10 : 0),
                                 var(c.b, c.b == TYPE_DECIMAL ? 10 : 0));
      EXPECT_EQ(err_pending(), STATUS_OK) << c.a << " " << c.b;
      EXPECT_STREQ(r->type->name, c.result) << c.a << " " << c.b;
    }
  // The value: a float column times 2, each row its own.
  Value* f = var(TYPE_FLOAT);
  Value* r = expr_arithmetic(ctx, sig_multiply, f, i32(2));
  const float floats[] = {1.5f, 2.5f, 0.375f};
  const char* texts[] = {"3", "5", ".75"};
  for (int row = 0; row < 3; row++) {
    set_host(f, &floats[row], 4);
    EXPECT_EQ(text(r), texts[row]) << row;
  }
}

}  // namespace
}  // namespace exprtest
