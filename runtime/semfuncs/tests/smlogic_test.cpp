// The logical opcodes: truth tables with nulls (the typed OR and the ANY OR
// treat a null operand differently), and the run-time type checks.
#include "smexpr_test.h"

using namespace smexpr;
using smtest::v;

namespace {

// An operand: its data word and null bit.
struct B {
  // Kept apart from the null bit, because some opcodes compute on the word of a null operand and
  // others ignore it.
  uint16_t word;
  bool null;
};
// N and NT are both null and differ in the word beneath, which shows whether a handler reads that
// word.
const B T{1, false}, F{0, false}, N{0, true}, NT{1, true};

struct Case {
  const char* what;
  RtHandler h;
  B a, b;
  bool value, null;
};

// AND in both forms, and the ANY OR, combine the words and set null if either operand is null, so
// false AND null is null. The typed OR counts a null as false, whatever its word, and gives null
// when both operands are null: null(1) OR false is a plain false.
TEST(SmLogic, TruthTablesWithNulls) {
  const Case cases[] = {
      {"true AND true", sm_and, T, T, true, false},
      {"true AND false", sm_and, T, F, false, false},
      {"null AND true", sm_and, N, T, false, true},
      {"false AND null", sm_and, F, N, false, true},
      {"null(1) AND true", sm_and, NT, T, true, true},
      {"null OR true", sm_or, N, T, true, false},
      {"true OR null", sm_or, T, N, true, false},
      {"false OR null", sm_or, F, N, false, false},
      {"null(1) OR false", sm_or, NT, F, false, false},
      {"null OR null", sm_or, N, N, false, true},
      {"false OR false", sm_or, F, F, false, false},
      {"AND_ANY true AND null", sm_and_any, T, N, false, true},
      {"AND_ANY true AND true", sm_and_any, T, T, true, false},
      {"OR_ANY null(0) OR true", sm_or_any, N, T, true, true},
      {"OR_ANY null(1) OR false", sm_or_any, NT, F, true, true},
      {"OR_ANY false OR false", sm_or_any, F, F, false, false},
  };
  for (const Case& c : cases) {
    Machine m;
    word(m, OT_TYPE_BOOLEAN, c.a.word, c.a.null);
    word(m, OT_TYPE_BOOLEAN, c.b.word, c.b.null);
    ASSERT_EQ(m.exec(c.h), RT_CONTINUE) << c.what;
    EXPECT_EQ(m.depth(), 1u) << c.what;
    EXPECT_EQ(v(m.top()->value.type), OT_TYPE_BOOLEAN) << c.what;
    EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_INT16 | (c.null ? OT_FLAG_NULL : 0)) << c.what;
    // The word is checked under a null result too, since a later opcode may read it.
    EXPECT_EQ(m.top()->value.data.w[0], c.value ? 1 : 0) << c.what;
  }
  EXPECT_EQ(rt_error_count(), 0);
}

// The word is inverted even under a null, so null(0) becomes null(1). A nonzero word counts as
// true: 5 gives 0.
TEST(SmLogic, Not) {
  for (RtHandler h : {sm_not, sm_not_any}) {
    Machine m;
    word(m, OT_TYPE_BOOLEAN, 0, true);
    m.exec(h);
    EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_INT16 | OT_FLAG_NULL);
    EXPECT_EQ(m.top()->value.data.w[0], 1);
    word(m, OT_TYPE_BOOLEAN, 5);
    m.exec(h);
    EXPECT_EQ(m.top()->value.data.w[0], 0);
    // Two operands were pushed and two results remain, so the opcode takes one entry and leaves
    // one.
    EXPECT_EQ(m.depth(), 2u);
  }
}

// An operand that is not boolean reports 540 from the two-operand forms and 541 from NOT. While
// errors are continued the result is a null boolean, so the stack depth stays as the following
// code expects.
TEST(SmLogic, AnyFormsCheckForBooleans) {
  Machine m;
  word(m, OT_TYPE_BOOLEAN, 1);
  word(m, OT_TYPE_INT, 1);
  ASSERT_EQ(m.exec(sm_and_any), RT_CONTINUE);
  EXPECT_EQ(rt_error_last(), 540);
  EXPECT_EQ(m.depth(), 1u);  // a null boolean keeps the depth
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_INT16 | OT_FLAG_NULL);
  str(m, "x");
  word(m, OT_TYPE_BOOLEAN, 1);
  m.exec(sm_or_any);
  EXPECT_EQ(rt_error_count(), 2);
  str(m, "x");
  m.exec(sm_not_any);
  EXPECT_EQ(rt_error_last(), 541);
  EXPECT_EQ(v(m.top()->value.type), OT_TYPE_BOOLEAN);
  // One result remains from each of the three failed opcodes.
  EXPECT_EQ(m.depth(), 3u);
  // From here an error ends the run, with result flag 0.
  rt_error_set_answer(0);
  word(m, OT_TYPE_INT, 1);
  EXPECT_EQ(m.exec(sm_not_any), RT_END);
  EXPECT_EQ(m.result_flag, 0);
  word(m, OT_TYPE_INT, 1);
  word(m, OT_TYPE_BOOLEAN, 1);
  EXPECT_EQ(m.exec(sm_or_any), RT_END);
}

}  // namespace
