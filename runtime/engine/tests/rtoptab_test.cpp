// The opcode table: both look-ups, the shared handlers and the defaults.
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>

#include "rt/rtexec.h"

namespace {

TEST(RtOptab, LookupsAgreeWithTheTable) {
  struct Case {
    uint16_t op;
    uint16_t operands;
    const char* name;
  };
  const Case cases[] = {
      {0, 2, "SM_RETURN"},          {17, 1, "SM_HALT"},           {316, 0, "SM_BREAKPOINT"},
      {365, 3, "SM_DLLFUNCCALL_ANY"}, {389, 1, "SM_INDEX_ERR_CHK_ANY"}, {170, 2, "SM_EQ_STRING"},
      {43, 3, "SM_ARRAYLIST"},      {312, 1, "SM_POP_N_TIMES"},   {1, 1, "SM_JUMPTRUE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RT_SEMFUN_ARGS_INDEX(c.op), c.operands) << c.name;
    EXPECT_STREQ(RT_PCODE_NAME_INDEX(c.op), c.name);
  }
  // Every row: the look-ups read the table; names are unique SM_ names; the
  // reserved word is 0; operand counts add up as the instruction set says.
  int by_count[4] = {};
  std::set<std::string> names;
  for (uint16_t op = 0; op < RT_OPCODE_COUNT; op++) {
    EXPECT_EQ(RT_SEMFUN_ARGS_INDEX(op), rt_opcode_table[op].operands);
    EXPECT_EQ(RT_PCODE_NAME_INDEX(op), rt_opcode_names[op]);
    EXPECT_EQ(rt_opcode_handler(op), rt_opcode_table[op].handler);
    EXPECT_NE(rt_opcode_table[op].handler, nullptr);
    EXPECT_EQ(rt_opcode_table[op].reserved, 0);
    EXPECT_EQ(strncmp(rt_opcode_names[op], "SM_", 3), 0);
    EXPECT_EQ(strlen(rt_opcode_info[op].kinds), rt_opcode_table[op].operands) << rt_opcode_names[op];
    names.insert(rt_opcode_names[op]);
    ASSERT_LT(rt_opcode_table[op].operands, 4);
    by_count[rt_opcode_table[op].operands]++;
  }
  EXPECT_EQ(names.size(), 390u);
  EXPECT_EQ(by_count[0], 212);
  EXPECT_EQ(by_count[1], 130);
  EXPECT_EQ(by_count[2], 28);
  EXPECT_EQ(by_count[3], 20);
  // Outside the set: no opcode.
  EXPECT_EQ(RT_SEMFUN_ARGS_INDEX(390), 0);
  EXPECT_STREQ(RT_PCODE_NAME_INDEX(0xFFFF), "SM_INVALID");
  EXPECT_EQ(rt_opcode_handler(390), nullptr);
}

TEST(RtOptab, SharedHandlersAreOneHandlerWithTwoRows) {
  const uint16_t groups[][4] = {
      {SM_EQ_INT, SM_EQ_BOOL, SM_EQ_CHAR, SM_EQ_ENUM}, {SM_NE_INT, SM_NE_BOOL, SM_NE_CHAR, SM_NE_ENUM},
      {SM_GT_INT, SM_GT_CHAR, SM_GT_CHAR, SM_GT_CHAR}, {SM_LT_INT, SM_LT_CHAR, SM_LT_CHAR, SM_LT_CHAR},
      {SM_GE_INT, SM_GE_CHAR, SM_GE_CHAR, SM_GE_CHAR}, {SM_LE_INT, SM_LE_CHAR, SM_LE_CHAR, SM_LE_CHAR},
      {SM_NOOP, SM_CONV_TO_LVALUE, SM_NOOP, SM_NOOP},
  };
  for (const auto& g : groups)
    for (uint16_t op : g) EXPECT_EQ(rt_opcode_handler(op), rt_opcode_handler(g[0])) << rt_opcode_names[op];
  EXPECT_EQ(SM_EQ_BOOL, 171);
  EXPECT_EQ(SM_EQ_INT, 163);
  EXPECT_STREQ(RT_PCODE_NAME_INDEX(171), "SM_EQ_BOOL");
  // Handlers that are not shared are distinct once built.
  EXPECT_NE(rt_opcode_handler(SM_JUMP), rt_opcode_handler(SM_JUMPTRUE));
  EXPECT_NE(rt_opcode_handler(SM_RETURN), rt_opcode_handler(SM_NOOP));
}

TEST(RtOptab, UnbuiltFamiliesRunTheDefault) {
  // The built rows of the control-flow family are never the default.
  for (uint16_t op : {SM_RETURN, SM_JUMPTRUE, SM_JUMPFALSE, SM_JUMP, SM_HALT, SM_NOOP, SM_BREAKPOINT})
    EXPECT_NE(rt_opcode_handler(op), rt_unbuilt_handler) << rt_opcode_names[op];
  // A row whose effect is not known yet must still have the default.
  for (uint16_t op = 0; op < RT_OPCODE_COUNT; op++) {
    const RtOpcodeInfo& info = rt_opcode_info[op];
    if (info.pops == RT_FX_UNKNOWN || info.pushes == RT_FX_UNKNOWN) {
      EXPECT_EQ(rt_opcode_handler(op), rt_unbuilt_handler) << rt_opcode_names[op] << ": fill its row";
    }
  }
}

}  // namespace
