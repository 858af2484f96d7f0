// A block of p-code taken from untrusted bytes, verified, built and (when it
// cannot loop) run: shared by the random-block test and the fuzz target.
//
// Input: 2 bytes the block's greatest stack depth (low 10 bits), then the
// code words (at most 2048).  A block whose jumps all go forward and whose
// opcodes read no data through pointers is run; any other is only verified
// and built (a backward jump may loop for ever, as a script may).
#pragma once
#include <stdint.h>
#include <string.h>
#include <stdlib.h>

#include "engine/rterror.h"
#include "engine/rtevent.h"
#include "kvutil/kvstg.h"
#include "ob/objapi.h"
#include "ob/obpcode.h"
#include "ot/otreturn.h"
#include "rt/rtexec.h"

namespace rtexec_random {

struct Rig {
  StgContext* storage;
  ObContext* ob;
  RtEngineContext* engine;
  Rig() {
    storage = KVSTG_BEGIN(0);
    ob = OB_MGR_INIT(nullptr, storage);
    ob->mode = OB_MODE_RUN_EXE;
    engine = RT_INIT(ob, storage);
    rt_reserve_eval_stack(ob);
  }
  ~Rig() {
    RT_TERMINATE(engine);
    OB_MGR_TERMINATE(ob);
    KVSTG_END(storage);
  }
};

// Opcodes run on whatever the stack holds.  Typed handlers trust the types
// of their operands (the compiler's promise, which the verifier does not
// check); those that read data through a pointer may fault on a value of
// another type, so blocks holding them are only verified and built.  These
// read nothing but the entries' own bytes whatever the values are.
inline bool any_operand_opcode(uint16_t op) {
  static const uint16_t ranges[][2] = {
      {SM_RETURN, SM_JUMP}, {SM_HALT, SM_HALT}, {SM_PUSH_THIS, SM_NOT}, {SM_PUSH_CONST_INT, SM_PUSH_CONST_ULONG},
      {SM_PUSH_CONST_FLOAT, SM_PUSH_CONST_FLOAT}, {SM_PUSH_CONST_BOOL, SM_PUSH_CONST_ENUM},
      {SM_CNV_INT_TO_UINT, SM_CNV_FLOAT_TO_DOUBLE}, {SM_ADD_INT, SM_NEGATE_DOUBLE},
      {SM_CNV_UINT_TO_INT, SM_CNV_DOUBLE_TO_FLOAT}, {SM_EQ_INT, SM_EQ_DOUBLE}, {SM_EQ_BOOL, SM_EQ_BOOL},
      {SM_EQ_CHAR, SM_EQ_CHAR}, {SM_EQ_ENUM, SM_NE_DOUBLE}, {SM_NE_BOOL, SM_NE_BOOL}, {SM_NE_CHAR, SM_NE_CHAR},
      {SM_NE_ENUM, SM_GT_DOUBLE}, {SM_GT_CHAR, SM_LT_DOUBLE}, {SM_LT_CHAR, SM_GE_DOUBLE},
      {SM_GE_CHAR, SM_LE_DOUBLE}, {SM_LE_CHAR, SM_LE_CHAR}, {SM_CONV_TO_LVALUE, SM_CONV_TO_LVALUE},
      {SM_NOOP, SM_POP}, {SM_PUSH_RESULT, SM_POP_POP}, {SM_POP_N_TIMES, SM_POP_N_TIMES},
  };
  for (const auto& r : ranges)
    if (op >= r[0] && op <= r[1]) return true;
  return false;
}

// Every jump of the decodable prefix goes forward and every opcode is one
// of the above.
inline bool runnable(const uint16_t* code, uint32_t words) {
  for (uint32_t w = 0; w < words;) {
    uint16_t op = code[w];
    if (op >= RT_OPCODE_COUNT) return true;
    uint16_t n = RT_SEMFUN_ARGS_INDEX(op);
    if (w + n >= words) return true;
    if ((op == SM_JUMP || op == SM_JUMPTRUE || op == SM_JUMPFALSE) && code[w + 1] <= w * 2) return false;
    if (!any_operand_opcode(op) && !getenv("KV_FUZZ_ALL")) return false;
    w += 1u + n;
  }
  return true;
}

// Returns the execution's result, 2 when the block was only built.
inline uint16_t run_block(Rig& r, const uint8_t* data, size_t size) {
  if (size < 2) return 2;
  uint16_t max_depth = (uint16_t)((data[0] | (data[1] << 8)) & 0x3FF);
  uint32_t words = (uint32_t)((size - 2) / 2);
  if (words > 2048) words = 2048;
  ObContext* ob = r.ob;
  ObPcodeBlock* b = OB_INIT_PCODE_BLK(ob, 100, 32, ob->temp_pool);
  if (words) {
    b->code = (uint16_t*)KVSTG_ALLOC(r.storage, 2 * words, ob->temp_pool);
    memcpy(b->code, data + 2, 2 * words);
  }
  b->code_length = (uint16_t)(2 * words);
  b->header_word2 = max_depth;
  rt_error_reset();
  rt_event_reset();
  uint16_t result = 2;
  if (runnable(b->code, words)) {
    result = rt_exec_pcode(r.engine, nullptr, b);
  } else {
    rt_pcode_block_to_thread(ob, b, ob->temp_pool);
  }
  OB_DEL_PCODE_BLK(ob, b);
  // What the next input starts from.
  r.engine->halted = r.engine->closing = r.engine->close_nesting = 0;
  ob->evalstack.top = ob->evalstack.base;
  ot_clear_return(ob);
  KVSTG_FREE_POOL(r.storage, ob->result_pool);
  KVSTG_FREE_POOL(r.storage, ob->temp_pool);
  rt_error_reset();
  return result;
}

}  // namespace rtexec_random
