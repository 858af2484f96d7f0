// Random and damaged blocks through the verifier, the thread builder and the
// executor: never a crash, every result 0 or 1 (or only built).
#include <gtest/gtest.h>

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
                                  SM_ADD_INT, SM_EQ_INT, SM_NOT, SM_CNV_INT_TO_LONG, SM_CNV_ANY_TO_STRING};
  int ran = 0;
  for (int i = 0; i < 20000; i++) {
    std::vector<uint16_t> words;
    words.push_back((uint16_t)(rng() % 12));  // greatest depth
    int n = 1 + (int)(rng() % 24);
    for (int k = 0; k < n; k++) {
      uint32_t pick = rng() % 10;
      uint16_t op = pick < 7 ? common[rng() % common.size()] : (uint16_t)(rng() % (pick == 9 ? 65536 : 390));
      words.push_back(op);
      uint16_t operands = op < RT_OPCODE_COUNT ? RT_SEMFUN_ARGS_INDEX(op) : 0;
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
