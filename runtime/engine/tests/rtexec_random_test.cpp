// Random and damaged blocks through the verifier, the thread builder and the
// executor: never a crash, every result 0 or 1 (or only built).
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include "rtexec_random.h"

namespace {

TEST(RtRandom, RandomBlocksNeverCrash) {
  rtexec_random::Rig r;
  std::mt19937 rng(1234);
  // Opcodes of the built families are drawn more often, so that more blocks
  // pass verification and run.
  std::vector<uint16_t> common = {SM_RETURN, SM_JUMPTRUE, SM_JUMPFALSE, SM_JUMP, SM_HALT, SM_NOOP,
                                  SM_PUSH_CONST_INT, SM_PUSH_CONST_BOOL, SM_PUSH_CONST_LONG, SM_PUSH_CONST_STRING, SM_PUSH_CONST_ENUM,
                                  SM_PUSH_RESULT, SM_PUSH_THIS, SM_POP, SM_FREE, SM_POP_POP, SM_FREE_FREE,
                                  SM_POP_N_TIMES, SM_FREE_NODE_N, SM_COPY_LVALUE_STRING, SM_COPY_CONST_DOUBLE,
                                  SM_ADD_INT, SM_EQ_INT, SM_NOT, SM_CNV_INT_TO_LONG, SM_CNV_ANY_TO_STRING,
                                  SM_PUSH_LOCAL_VAR, SM_PUSH_SHARED_VAR, SM_PUSH_LOCAL_VAR_ANY, SM_PUSH_SHARED_VAR_DOUBLE,
                                  SM_PUSH_LOCAL_VAR_DEC, SM_PUSH_CONST_DOUBLE, SM_PUSH_CONST_DEC, SM_PUSH_CONST_DATE,
                                  SM_COPY_CONST_STRING, SM_COPY_LVALUE_BINARY, SM_ADD_DOUBLE, SM_EQ_STRING,
                                  SM_PUSH_LOCAL_VAR_LV, SM_PUSH_SHARED_VAR_LV, SM_ASSIGN_INT, SM_ASSIGN_DOUBLE,
                                  SM_ASSIGN_STRING, SM_ASSIGN_ANY, SM_INCR_INT, SM_DECR_DOUBLE, SM_INCR_DEC,
                                  SM_ADDASSIGN_DOUBLE, SM_MULTASSIGN_DEC, SM_SUBASSIGN_LONG,
                                  SM_GLOBFUNCCALL, SM_DOTFUNCCALL_ANY, SM_SYSFUNCCALL, SM_DLLFUNCCALL,
                                  SM_EVENTCALL, SM_LVALUE_EXPR, SM_DESTROY, SM_DOT, SM_INDEX, SM_CREATE,
                                  SM_CAT_STRING, SM_DUP_STACKED_LVALUE};
  int ran = 0;
  for (int i = 0; i < 20000; i++) {
    std::vector<uint16_t> words;
    // Greatest depth; now and then errors are answered "stop".
    words.push_back((uint16_t)(rng() % 12 | (rng() % 4 == 0 ? 0x8000u : 0u)));
    int n = 1 + (int)(rng() % 24);
    for (int k = 0; k < n; k++) {
      uint32_t pick = rng() % 10;
      uint16_t op = pick < 7 ? common[rng() % common.size()] : (uint16_t)(rng() % (pick == 9 ? 65536 : 390));
      words.push_back(op);
      uint16_t operands = op < RT_OPCODE_COUNT ? RT_SEMFUN_ARGS_INDEX(op) : 0;
      const char* kinds = op < RT_OPCODE_COUNT ? rt_opcode_info[op].kinds : "";
      if (operands >= 2 && strncmp(kinds, "cc", 2) == 0 && rng() % 4 != 0) {
        // Mostly a constant the rig's pools hold (a call: a routine
        // reference, then a small count).
        bool call = operands == 3;
        uint32_t ref = call && rng() % 2 ? r.refs[r.ref_count - 1 - rng() % 2] : r.refs[rng() % r.ref_count];
        words.push_back((uint16_t)ref);
        words.push_back((uint16_t)(ref >> 16));
        if (call) words.push_back((uint16_t)(rng() % 4));
        continue;
      }
      for (uint16_t o = 0; o < operands; o++)
        words.push_back((uint16_t)(rng() % 4 == 0 ? rng() : rng() % (2 * n + 4)));
    }
    if (rng() % 8 == 0) words.pop_back();  // cut short
    uint16_t result = rtexec_random::run_block(r, (const uint8_t*)words.data(), 2 * words.size());
    EXPECT_LE(result, 2) << i;
    if (result == 1) ran++;
  }
  EXPECT_GT(ran, 0);
}

}  // namespace

namespace {

// A hand-written block run through the rig: its result and the last error.
struct Outcome {
  uint16_t result;
  uint16_t error;
};
Outcome run_words(rtexec_random::Rig& r, std::vector<uint16_t> words, int16_t answer = 1) {
  words.insert(words.begin(), 8);  // greatest depth
  Outcome o{2, 0};
  o.result = rtexec_random::run_block(r, (const uint8_t*)words.data(), 2 * words.size(), answer, &o.error);
  return o;
}

// Each block raises 560: answered "stop" it ends with 0, answered
// "continue" it runs to its end (1).
void expect_560_both_ways(rtexec_random::Rig& r, const std::vector<std::vector<uint16_t>>& blocks) {
  for (size_t i = 0; i < blocks.size(); ++i) {
    Outcome stop = run_words(r, blocks[i], 0), go_on = run_words(r, blocks[i], 1);
    EXPECT_EQ(stop.result, 0) << "block " << i;
    EXPECT_EQ(stop.error, 560) << "block " << i;
    EXPECT_EQ(go_on.result, 1) << "block " << i;
    EXPECT_EQ(go_on.error, 560) << "block " << i;
  }
}

// Damaged blocks that once read through a data word that was no pointer:
// each ends with 0 when the error is answered "stop", and runs to its end
// (1) when it is answered "continue".
TEST(RtRandom, DamagedBlocksEndOrGoOnWithoutReadingThroughAWord) {
  rtexec_random::Rig r;
  const std::vector<std::vector<uint16_t>> blocks = {
      // An enumerated constant typed as a double, then read as one.
      {SM_PUSH_CONST_ENUM, 1, OT_TYPE_DOUBLE, SM_CNV_INT_TO_DOUBLE, 1, SM_RETURN, 1, 0},
      // A decimal negated as a real: its inline address rewritten as a number.
      {SM_PUSH_CONST_INT, 5, SM_PUSH_CONST_FLOAT, 0x0101, 0x0122, SM_CNV_ANY_TO_DEC, 1, SM_NEGATE_FLOAT,
       SM_RETURN, 1, 0},
      // A text constant without its end (the last of its pool), compared.
      {SM_PUSH_CONST_STRING, (uint16_t)r.refs[11], (uint16_t)(r.refs[11] >> 16), SM_PUSH_CONST_STRING,
       (uint16_t)r.refs[0], (uint16_t)(r.refs[0] >> 16), SM_EQ_STRING, 0, 0, SM_POP, SM_RETURN, 0, 0},
      // A string negated as an int and a long.
      {SM_PUSH_CONST_STRING, (uint16_t)r.refs[0], (uint16_t)(r.refs[0] >> 16), SM_NEGATE_INT, SM_COPY_LVALUE_STRING,
       1, SM_FREE, SM_PUSH_LOCAL_VAR, 4, SM_NEGATE_LONG, SM_FREE, SM_RETURN, 0, 0},
  };
  expect_560_both_ways(r, blocks);
}

// Stores and steps through an entry that names no variable cell, or a cell
// of another type than the opcode's: 560, then the end (0) or the rest of
// the block with the stack balanced (1).  Locals of the rig: 0 int, 1 long,
// 2 double, 3 decimal, 4 string, 5 date, 6 blob, 7 any.
TEST(RtRandom, StoresThroughADamagedReferenceAreRefused) {
  rtexec_random::Rig r;
  uint32_t text = r.refs[0], dbl = r.refs[1];
  const std::vector<std::vector<uint16_t>> blocks = {
      // A decrement of a double whose reference entry is an int constant
      // (its data word 5 was read as the cell).
      {SM_PUSH_CONST_INT, 5, SM_DECR_DOUBLE, SM_RETURN, 0, 0},
      {SM_PUSH_CONST_LONG, 0x1000, 0, SM_INCR_INT, SM_RETURN, 0, 0},
      // A text pushed by value: its data word is the text, no cell.
      {SM_PUSH_LOCAL_VAR, 4, SM_PUSH_CONST_INT, 1, SM_ASSIGN_INT, SM_RETURN, 0, 0},
      {SM_PUSH_CONST_STRING, (uint16_t)text, (uint16_t)(text >> 16), SM_PUSH_CONST_DOUBLE, (uint16_t)dbl,
       (uint16_t)(dbl >> 16), SM_ADDASSIGN_DOUBLE, SM_RETURN, 0, 0},
      // Real cells of the wrong type: a double step on a text, a decimal on
      // a double, an int store into a text, a text into a double.
      {SM_PUSH_LOCAL_VAR_LV, 4, SM_INCR_DOUBLE, SM_RETURN, 0, 0},
      {SM_PUSH_SHARED_VAR_LV, 2, SM_DECR_DEC, SM_RETURN, 0, 0},
      {SM_PUSH_LOCAL_VAR_LV, 4, SM_PUSH_CONST_INT, 1, SM_ASSIGN_INT, SM_RETURN, 0, 0},
      {SM_PUSH_LOCAL_VAR_LV, 2, SM_PUSH_CONST_STRING, (uint16_t)text, (uint16_t)(text >> 16), SM_ASSIGN_STRING,
       SM_RETURN, 0, 0},
      {SM_PUSH_LOCAL_VAR_LV, 6, SM_PUSH_CONST_INT, 2, SM_MULTASSIGN_INT, SM_RETURN, 0, 0},
  };
  expect_560_both_ways(r, blocks);
  // The same opcodes through real cells of their type run clean.
  const std::vector<std::vector<uint16_t>> sound = {
      {SM_PUSH_LOCAL_VAR_LV, 2, SM_DECR_DOUBLE, SM_PUSH_SHARED_VAR_LV, 3, SM_INCR_DEC, SM_RETURN, 0, 0},
      {SM_PUSH_LOCAL_VAR_LV, 0, SM_PUSH_CONST_INT, 1, SM_ASSIGN_INT, SM_PUSH_SHARED_VAR_LV, 1, SM_INCR_LONG,
       SM_RETURN, 0, 0},
      {SM_PUSH_LOCAL_VAR_LV, 4, SM_PUSH_CONST_STRING, (uint16_t)text, (uint16_t)(text >> 16), SM_ASSIGN_STRING,
       SM_PUSH_LOCAL_VAR_LV, 2, SM_PUSH_CONST_DOUBLE, (uint16_t)dbl, (uint16_t)(dbl >> 16), SM_ADDASSIGN_DOUBLE,
       SM_RETURN, 0, 0},
  };
  for (size_t i = 0; i < sound.size(); ++i) {
    Outcome o = run_words(r, sound[i]);
    EXPECT_EQ(o.result, 1) << "sound block " << i;
    EXPECT_EQ(o.error, 0) << "sound block " << i;
  }
  // Values that hold no data of the store's kind: a reference entry (its
  // data word is a cell, neither copied as a text nor freed) and an int
  // stored as a blob (its number 7 was read as the blob's address).
  const std::vector<std::vector<uint16_t>> cells = {
      {SM_PUSH_LOCAL_VAR_LV, 4, SM_PUSH_LOCAL_VAR_LV, 4, SM_ASSIGN_STRING, SM_RETURN, 0, 0},
      {SM_PUSH_LOCAL_VAR_LV, 7, SM_PUSH_SHARED_VAR_LV, 4, SM_ASSIGN_ANY, SM_RETURN, 0, 0},
      {SM_PUSH_LOCAL_VAR_LV, 2, SM_PUSH_LOCAL_VAR_LV, 4, SM_ASSIGN_STRING, SM_RETURN, 0, 0},
      {SM_PUSH_SHARED_VAR_LV, 6, SM_PUSH_LOCAL_VAR, 0, SM_ASSIGN_BINARY, SM_RETURN, 0, 0},
      {SM_PUSH_SHARED_VAR_LV, 6, SM_PUSH_LOCAL_VAR_LV, 6, SM_ASSIGN_BINARY, SM_RETURN, 0, 0},
  };
  for (int16_t answer : {1, 0})
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_LE(run_words(r, cells[i], answer).result, 1) << "block " << i;
}

// The rig's variables and constants are there to be pushed and copied.
TEST(RtRandom, TheRigsVariablesAndConstantsRun) {
  rtexec_random::Rig r;
  ASSERT_GE(r.ref_count, 10);
  uint32_t dbl = r.refs[1], text = r.refs[5];
  const std::vector<std::vector<uint16_t>> blocks = {
      {SM_PUSH_LOCAL_VAR_DOUBLE, 2, SM_PUSH_CONST_DOUBLE, (uint16_t)dbl, (uint16_t)(dbl >> 16), SM_ADD_DOUBLE,
       SM_COPY_EXPR_DOUBLE, 1, SM_RETURN, 1, 0},
      {SM_PUSH_SHARED_VAR, 4, SM_COPY_LVALUE_STRING, 1, SM_PUSH_CONST_STRING, (uint16_t)text, (uint16_t)(text >> 16),
       SM_COPY_CONST_STRING, 1, SM_FREE_FREE, SM_FREE, SM_RETURN, 0, 0},
      {SM_PUSH_LOCAL_VAR_LV, 6, SM_COPY_LVALUE_BINARY, 1, SM_PUSH_SHARED_VAR, 5, SM_COPY_LVALUE_DATE, 1,
       SM_FREE_FREE, SM_FREE, SM_RETURN, 0, 0},
  };
  for (size_t i = 0; i < blocks.size(); ++i) {
    Outcome o = run_words(r, blocks[i]);
    EXPECT_EQ(o.result, 1) << "block " << i;
    EXPECT_EQ(o.error, 0) << "block " << i;
  }
}

}  // namespace

namespace {

// The rig's function class answers calls: globally and on the current
// object, with the long local 1 passed by reference; a call with another
// argument count is 524.
TEST(RtRandom, TheRigsFunctionAnswersGlobalAndObjectCalls) {
  rtexec_random::Rig r;
  ASSERT_NE(r.fn_class, OB_NO_CLASS);
  uint32_t global = r.refs[12], object = r.refs[13];
  // Each block halts (result 0) unless the call's result is its argument.
  Outcome o = run_words(r, {SM_PUSH_CONST_INT, 5, SM_PUSH_LOCAL_VAR_LV, 1, SM_GLOBFUNCCALL, (uint16_t)global,
                            (uint16_t)(global >> 16), 2, SM_POP_N_TIMES, 2, SM_PUSH_CONST_INT, 5, SM_EQ_INT,
                            SM_JUMPTRUE, 34, SM_HALT, 0, SM_RETURN, 0, 0});
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.error, 0);
  o = run_words(r, {SM_PUSH_CONST_INT, 5, SM_PUSH_LOCAL_VAR_LV, 1, SM_GLOBFUNCCALL, (uint16_t)global,
                    (uint16_t)(global >> 16), 2, SM_POP_N_TIMES, 2, SM_PUSH_CONST_INT, 7, SM_EQ_INT, SM_JUMPTRUE, 34,
                    SM_HALT, 0, SM_RETURN, 0, 0});
  EXPECT_EQ(o.result, 0);  // the check itself: another value halts
  o = run_words(r, {SM_PUSH_THIS, SM_PUSH_CONST_INT, 6, SM_PUSH_LOCAL_VAR_LV, 1, SM_DOTFUNCCALL, (uint16_t)object,
                    (uint16_t)(object >> 16), 2, SM_POP_N_TIMES, 3, SM_PUSH_CONST_INT, 6, SM_EQ_INT, SM_JUMPTRUE, 36,
                    SM_HALT, 0, SM_RETURN, 0, 0});
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.error, 0);
  o = run_words(r, {SM_PUSH_CONST_INT, 5, SM_GLOBFUNCCALL, (uint16_t)global, (uint16_t)(global >> 16), 1,
                    SM_POP_N_TIMES, 1, SM_RETURN, 1, 0});
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.error, 524);
}

}  // namespace
