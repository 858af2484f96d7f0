// The stack opcodes run by the executor: for every push, pop, free and copy
// opcode a block that uses it is accepted by the thread builder's
// verification (the table's operand kinds and stack effects agree with what
// the handler does), runs to its SM_RETURN and leaves the stack as it found
// it; and an error answered "continue" inside a block lets it run on with
// the stack as the code expects.
#include <string.h>

#include <vector>

#include "smtest.h"

namespace {

using smtest::v;

struct Exec : smtest::Executor {
  uint16_t n = local("n", OT_FLAGS_INT16, OT_TYPE_INT);
  uint16_t s = shared("s", OT_FLAGS_INT16, OT_TYPE_INT);
  ObConstRef dbl = 0, date = 0, text = 0;
  Exec() {
    local_cell(n)->flags = 0x0400;
    shared_cell(s)->flags = 0x0400;
    double d = 0.5;
    const uint8_t when[12] = {0};
    ob->current_routine = nullptr;  // group constants
    dbl = constant(&d, 8);
    date = constant(when, 12);
    text = constant("text", 5);
    ob->current_routine = routine;
  }
};

uint16_t lo(uint32_t x) { return (uint16_t)(x & 0xFFFF); }
uint16_t hi(uint32_t x) { return (uint16_t)(x >> 16); }

TEST(SmStackExec, EveryStackOpcodeRunsInAVerifiedBlock) {
  Exec e;
  ASSERT_NE(e.rt, nullptr);
  const uint16_t n = e.n, s = e.s;
  const std::vector<std::vector<uint16_t>> blocks = {
      {SM_PUSH_CONST_INT, 1, SM_PUSH_CONST_UINT, 2, SM_PUSH_CONST_BOOL, 1, SM_POP, SM_POP, SM_POP},
      {SM_PUSH_CONST_LONG, 1, 2, SM_PUSH_CONST_ULONG, 3, 4, SM_PUSH_CONST_FLOAT, 0, 0x3F80, SM_POP_POP, SM_POP,
       SM_POP},
      {SM_PUSH_CONST_ENUM, 1, 0x4001, SM_PUSH_CONST_REF, lo(e.text), hi(e.text), SM_POP, SM_POP},
      {SM_PUSH_CONST_STRING, lo(e.text), hi(e.text), SM_COPY_CONST_STRING, 1, SM_FREE},
      {SM_PUSH_CONST_DATE, lo(e.date), hi(e.date), SM_COPY_CONST_DATE, 1, SM_PUSH_CONST_TIME, lo(e.date),
       hi(e.date), SM_COPY_CONST_TIME, 1, SM_COPY_LVALUE_TIME, 1, SM_FREE_FREE, SM_POP},
      {SM_PUSH_CONST_DOUBLE, lo(e.dbl), hi(e.dbl), SM_COPY_CONST_DOUBLE, 1, SM_PUSH_CONST_DEC, lo(e.dbl),
       hi(e.dbl), SM_COPY_EXPR_DEC, 1, SM_POP_FREE, SM_FREE},
      {SM_PUSH_LOCAL_VAR, n, SM_PUSH_SHARED_VAR, s, SM_PUSH_LOCAL_VAR_LV, n, SM_PUSH_SHARED_VAR_LV, s,
       SM_POP_N_TIMES, 4, SM_POP},
      {SM_PUSH_LOCAL_VAR_DOUBLE, n, SM_COPY_LVALUE_DOUBLE, 1, SM_PUSH_SHARED_VAR_DEC, s, SM_COPY_LVALUE_DEC, 1,
       SM_COPY_EXPR_DOUBLE, 2, SM_FREE_NODE_N, 2, SM_FREE_POP, SM_POP},
      {SM_PUSH_LOCAL_VAR_ANY, n, SM_PUSH_SHARED_VAR_ANY, s, SM_PUSH_LOCAL_VAR_DEC, n, SM_PUSH_SHARED_VAR_DOUBLE, s,
       SM_COPY_LVALUE_STRING, 1, SM_COPY_LVALUE_BINARY, 2, SM_COPY_LVALUE_DATE, 3, SM_COPY_LVALUE_DATETIME, 4,
       SM_COPY_CONST_DATETIME, 4, SM_POP_N_TIMES, 4, SM_POP},
      {SM_PUSH_RESULT, SM_COPY_ARRAY_INSTANCE, 1, SM_COPY_STRUCTURE_INSTANCE, 1, SM_POP},
  };
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(e.run(blocks[i]), 1) << "block " << i << " (error " << rt_error_last() << ")";
    EXPECT_EQ(e.depth(), 0u) << "block " << i;
  }
  EXPECT_EQ(rt_error_count(), 0);
  // A block that leaves entries behind, or takes one too many, is refused.
  EXPECT_EQ(e.run({SM_POP}), 0);
  EXPECT_EQ(rt_error_last(), 560);
  EXPECT_EQ(e.run({SM_PUSH_LOCAL_VAR, (uint16_t)(n + 9), SM_POP}), 0);
}

TEST(SmStackExec, AnErrorAnsweredContinueLeavesTheStackAsTheCodeExpects) {
  Exec e;
  ASSERT_NE(e.rt, nullptr);
  // The current object has no parent: 543.  Answered "continue", a null
  // reference stands in its place and the rest of the block runs.
  uint16_t slot = ob_add_complex(e.ob, e.g->complex);
  OtValue cell;
  cell.flags = OT_FLAGS_POINTER;
  cell.type = 0x4001;
  cell.data.ptr = nullptr;
  ob_complex_fill_instance(slot, 0, 0, &cell, -1, -1, e.g->complex);
  e.ob->current_inst_group = e.gid;
  e.ob->current_inst_slot = (int16_t)(slot | OB_SLOT_GROUP_LEVEL);
  rt_error_set_answer(1);
  EXPECT_EQ(e.run({SM_PUSH_PARENT, SM_PUSH_THIS, SM_POP_POP, SM_POP}), 1);
  EXPECT_EQ(rt_error_last(), 543);
  EXPECT_EQ(e.depth(), 0u);
  // Answered "unwind": the block ends with 0.
  rt_error_set_answer(0);
  EXPECT_EQ(e.run({SM_PUSH_PARENT, SM_POP}), 0);
}

}  // namespace
