// The expression opcodes run by the executor: blocks of arithmetic,
// conversions, comparisons and logic pass the thread builder's verification
// (the table's operand kinds and stack effects agree with the handlers),
// compute what they should and leave the stack as they found it, also when
// an ANY error is answered "continue".
#include <string.h>

#include <vector>

#include "smtest.h"

namespace {

struct Exec : smtest::Executor {
  ObConstRef half = 0, text = 0;
  Exec() {
    double d = 0.5;
    ob->current_routine = nullptr;  // group constants
    half = constant(&d, 8);
    text = constant("text", 5);
    ob->current_routine = routine;
  }
  // A block that computes a boolean and ends normally only when it is true:
  // otherwise it reaches an integer division, which ends it with 0.
  uint16_t holds(std::vector<uint16_t> expr) {
    uint16_t ok = (uint16_t)(2 * (expr.size() + 8));
    expr.insert(expr.end(), {SM_JUMPTRUE, ok, SM_PUSH_CONST_INT, 0, SM_PUSH_CONST_INT, 0, SM_DIV_INT, SM_POP});
    return run(expr);
  }
};

uint16_t lo(uint32_t x) { return (uint16_t)(x & 0xFFFF); }
uint16_t hi(uint32_t x) { return (uint16_t)(x >> 16); }

TEST(SmExprExec, BlocksComputeWhatTheyShould) {
  Exec e;
  ASSERT_NE(e.rt, nullptr);
  const uint16_t H0 = lo(e.half), H1 = hi(e.half), T0 = lo(e.text), T1 = hi(e.text);
  const std::vector<std::vector<uint16_t>> blocks = {
      {SM_PUSH_CONST_INT, 32767, SM_PUSH_CONST_INT, 1, SM_ADD_INT, SM_PUSH_CONST_INT, 0x8000, SM_EQ_INT},
      {SM_PUSH_CONST_INT, 0xFFFF, SM_CNV_INT_TO_ULONG, 1, SM_PUSH_CONST_INT, 1, SM_CNV_INT_TO_ULONG, 1,
       SM_ADD_ULONG, SM_PUSH_CONST_INT, 0, SM_CNV_INT_TO_ULONG, 1, SM_EQ_ULONG},
      {SM_PUSH_CONST_INT, 7, SM_PUSH_CONST_INT, 2, SM_CNV_INT_TO_DOUBLE, 2, SM_CNV_INT_TO_DOUBLE, 1,
       SM_DIV_DOUBLE, SM_PUSH_CONST_DOUBLE, H0, H1, SM_PUSH_CONST_INT, 7, SM_CNV_INT_TO_DOUBLE, 1,
       SM_MULT_DOUBLE, SM_EQ_DOUBLE},
      {SM_PUSH_CONST_INT, 3, SM_CNV_INT_TO_DEC, 1, SM_PUSH_CONST_INT, 4, SM_CNV_INT_TO_DEC, 1, SM_MULT_DEC,
       SM_PUSH_CONST_INT, 12, SM_CNV_INT_TO_DEC, 1, SM_EQ_DEC},
      {SM_PUSH_CONST_FLOAT, 0, 0x3F80, SM_PUSH_CONST_FLOAT, 0, 0x4000, SM_ADD_FLOAT, SM_PUSH_CONST_FLOAT, 0,
       0x4040, SM_EQ_FLOAT},
      {SM_PUSH_CONST_STRING, T0, T1, SM_PUSH_CONST_STRING, T0, T1, SM_EQ_STRING, 0, 0},
      {SM_PUSH_CONST_STRING, T0, T1, SM_PUSH_CONST_STRING, T0, T1, SM_ADD_ANY, SM_PUSH_CONST_STRING, T0, T1,
       SM_GT_ANY},
      {SM_PUSH_CONST_INT, 256, SM_PUSH_CONST_INT, 256, SM_MULT_ANY, SM_PUSH_CONST_INT, 2, SM_PUSH_CONST_INT, 16,
       SM_POWER_ANY, SM_EQ_ANY},
      {SM_PUSH_CONST_BOOL, 1, SM_PUSH_CONST_BOOL, 0, SM_OR, SM_NOT, SM_NOT, SM_PUSH_CONST_BOOL, 1, SM_AND,
       SM_PUSH_CONST_BOOL, 1, SM_AND_ANY, SM_PUSH_CONST_BOOL, 0, SM_OR_ANY, SM_NOT_ANY, SM_NOT},
      {SM_PUSH_CONST_INT, 5, SM_NEGATE_INT, SM_NEGATE_ANY, SM_PUSH_CONST_INT, 5, SM_EQ_INT},
      {SM_PUSH_CONST_DOUBLE, H0, H1, SM_PUSH_CONST_INT, 2, SM_CNV_INT_TO_DOUBLE, 1, SM_ADD_DOUBLE,
       SM_CNV_ANY_TO_INT, 1, SM_PUSH_CONST_INT, 2, SM_EQ_INT},
      {SM_PUSH_CONST_STRING, T0, T1, SM_CNV_STRING_TO_CHAR, 1, SM_PUSH_CONST_INT, 't', SM_EQ_CHAR},
      {SM_PUSH_CONST_INT, 'k', SM_CNV_CHAR_TO_STRING, 1, SM_CNV_STRING_TO_CHARARRAY, 1,
       SM_CNV_CHARARRAY_TO_STRING, 1, SM_PUSH_CONST_STRING, T0, T1, SM_LT_STRING},
  };
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(e.holds(blocks[i]), 1) << "block " << i << " (error " << rt_error_last() << ")";
    EXPECT_EQ(e.depth(), 0u) << "block " << i;
  }
  EXPECT_EQ(rt_error_count(), 0);
  // A false relation takes the path to the integer division: 560, ended.
  EXPECT_EQ(e.holds({SM_PUSH_CONST_INT, 1, SM_PUSH_CONST_INT, 2, SM_GT_INT}), 0);
  EXPECT_EQ(rt_error_last(), 560);
}

TEST(SmExprExec, AnyErrorsAnsweredContinueKeepTheStack) {
  Exec e;
  ASSERT_NE(e.rt, nullptr);
  const uint16_t T0 = lo(e.text), T1 = hi(e.text);
  rt_error_set_answer(1);
  const std::vector<std::vector<uint16_t>> blocks = {
      {SM_PUSH_CONST_BOOL, 1, SM_PUSH_CONST_STRING, T0, T1, SM_AND_ANY, SM_POP},
      {SM_PUSH_CONST_STRING, T0, T1, SM_PUSH_CONST_INT, 1, SM_EQ_ANY, SM_POP},
      {SM_PUSH_CONST_STRING, T0, T1, SM_NEGATE_ANY, SM_POP},
      {SM_PUSH_CONST_STRING, T0, T1, SM_NOT_ANY, SM_POP},
      {SM_PUSH_CONST_INT, 1, SM_PUSH_CONST_STRING, T0, T1, SM_MULT_ANY, SM_POP},
      {SM_PUSH_CONST_STRING, T0, T1, SM_CNV_ANY_TO_INT, 1, SM_POP},
  };
  for (size_t i = 0; i < blocks.size(); ++i) {
    uint16_t before = rt_error_count();
    EXPECT_EQ(e.run(blocks[i]), 1) << "block " << i;
    EXPECT_EQ(rt_error_count(), before + 1) << "block " << i;
    EXPECT_EQ(e.depth(), 0u) << "block " << i;
  }
  rt_error_set_answer(0);
  EXPECT_EQ(e.run(blocks[0]), 0);
}

}  // namespace
