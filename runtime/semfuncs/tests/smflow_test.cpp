// The control-flow opcodes, each called as the executor calls it, and in
// whole blocks run by the executor.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "engine/rterror.h"
#include "engine/rtevent.h"
#include "kvutil/kvstg.h"
#include "ob/objapi.h"
#include "ob/obpcode.h"
#include "ot/otreturn.h"
#include "rt/rtexec.h"

namespace {

template <typename T>
T v(T x) {
  return x;
}

// An engine context on a fresh object-manager context; one-instruction
// threads run by hand.
struct Flow {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ob = OB_MGR_INIT(nullptr, storage);
  RtEngineContext* engine = RT_INIT(ob, storage);
  uint32_t thread[4] = {};
  OtStackEntry result[4];
  uint16_t result_flag = 1;
  RtExecFrame frame;
  std::vector<ObPcodeBlock*> blocks;

  Flow() {
    ob->mode = OB_MODE_RUN_EXE;
    rt_error_reset();
    rt_event_reset();
    EXPECT_EQ(rt_reserve_eval_stack(ob), 1);
    ob->evalstack.capacity = 16;
  }
  ~Flow() {
    for (ObPcodeBlock* b : blocks) OB_DEL_PCODE_BLK(ob, b);
    RT_TERMINATE(engine);
    OB_MGR_TERMINATE(ob);
    KVSTG_END(storage);
    rt_error_reset();
    rt_event_reset();
  }

  OtStackEntry* put(uint16_t flags, uint16_t type, uint16_t word) {
    OtStackEntry* e = ob->evalstack.top++;
    memset(e, 0, sizeof *e);
    e->value.flags = flags;
    e->value.type = type;
    e->value.data.w[0] = word;
    return e;
  }
  uint32_t depth() const { return rt_stack_depth(ob); }

  // Calls the handler on a thread entry with the operands; RT_CONTINUE or
  // RT_END.  The position after it is at()
  int32_t call(RtHandler h, std::initializer_list<uint32_t> operands) {
    memset(thread, 0, sizeof thread);
    thread[0] = (uint32_t)(uintptr_t)h;
    int i = 1;
    for (uint32_t o : operands) thread[i++] = o;
    memset(&frame, 0, sizeof frame);
    frame.engine = engine;
    frame.ob = ob;
    frame.result = result;
    frame.base = frame.position = (uint8_t*)thread;
    frame.result_flag = &result_flag;
    result_flag = 1;
    return h(&frame);
  }
  uint32_t at() const { return (uint32_t)(frame.position - frame.base); }

  ObPcodeBlock* block(const std::vector<uint16_t>& code, uint16_t max_depth = 4) {
    ObPcodeBlock* b = OB_INIT_PCODE_BLK(ob, 100, 32, ob->perm_pool);
    b->code = (uint16_t*)KVSTG_ALLOC(storage, (uint32_t)(2 * code.size()), ob->perm_pool);
    memcpy(b->code, code.data(), 2 * code.size());
    b->code_length = (uint16_t)(2 * code.size());
    b->header_word2 = max_depth;
    blocks.push_back(b);
    return b;
  }
};

TEST(SmFlow, ConditionalJumps) {
  // A null condition jumps in both; 0 / 1 as false / true; a boolean word of
  // 2 is neither and falls through both.  The popped data is not freed.
  struct Case {
    uint16_t flags, word;
    bool true_jumps, false_jumps;
  };
  const Case cases[] = {
      {OT_FLAGS_INT16, 1, true, false},
      {OT_FLAGS_INT16, 0, false, true},
      {OT_FLAGS_INT16 | OT_FLAG_NULL, 0, true, true},
      {OT_FLAGS_INT16 | OT_FLAG_NULL, 1, true, true},
      {OT_FLAGS_INT16, 2, false, false},
      {OT_FLAGS_INT16, 0xFFFF, false, false},
  };
  for (const Case& c : cases) {
    for (bool is_true : {true, false}) {
      Flow t;
      t.put(c.flags, OT_TYPE_BOOLEAN, c.word);
      RtHandler h = rt_opcode_handler(is_true ? SM_JUMPTRUE : SM_JUMPFALSE);
      EXPECT_EQ(t.call(h, {40}), RT_CONTINUE);
      bool jumped = t.at() == 40;
      EXPECT_EQ(jumped, is_true ? c.true_jumps : c.false_jumps)
          << (is_true ? "JUMPTRUE " : "JUMPFALSE ") << c.flags << "/" << c.word;
      if (!jumped) {
        EXPECT_EQ(t.at(), 8u);
      }
      EXPECT_EQ(t.depth(), 0u);
    }
  }
  Flow t;
  EXPECT_EQ(t.call(rt_opcode_handler(SM_JUMP), {24}), RT_CONTINUE);
  EXPECT_EQ(t.at(), 24u);
}

TEST(SmFlow, ReturnFillsOrClearsTheSlot) {
  Flow t;
  // With a value: popped and stored with its lvalue's group; a double's
  // eight bytes are kept in the slot.
  OtStackEntry* e = t.put(0x0080, OT_TYPE_DOUBLE, 0);
  double d = 2.5;
  memcpy(e->inline_data, &d, 8);
  e->value.data.ptr = e->inline_data;
  e->lvalue.group = 7;
  EXPECT_EQ(t.call(rt_opcode_handler(SM_RETURN), {1, 0}), RT_END);
  EXPECT_EQ(t.result_flag, 1);
  EXPECT_EQ(v(t.engine->returned), 1);
  EXPECT_EQ(t.depth(), 0u);
  double out = 0;
  int16_t group = 0;
  EXPECT_EQ(v(ot_fetch_return_double(t.ob, &out, &group)->type), OT_TYPE_DOUBLE);
  EXPECT_EQ(out, 2.5);
  EXPECT_EQ(group, 7);
  // Both flags 0: not set, so the fetch sees void; result 1.
  t.put(OT_FLAGS_INT16, OT_TYPE_INT, 5);
  OT_SET_RETURN_VAL(t.ob, &t.ob->evalstack.base[0].value);
  EXPECT_EQ(t.call(rt_opcode_handler(SM_RETURN), {0, 0}), RT_END);
  EXPECT_EQ(t.result_flag, 1);
  EXPECT_EQ(t.depth(), 1u);  // nothing popped
  EXPECT_EQ(v(ot_fetch_return_val(t.ob, &group)->type), OT_TYPE_VOID);
}

TEST(SmFlow, ReturnOfAnInlineValueTypedAsADouble) {
  // A damaged block: an enumeration constant of type 4 returned.  Its data
  // is no pointer and is not read through.
  Flow t;
  t.put(OT_FLAGS_INT16, OT_TYPE_DOUBLE, 0x0001);
  EXPECT_EQ(t.call(rt_opcode_handler(SM_RETURN), {1, 0}), RT_END);
  EXPECT_EQ(t.result_flag, 1);
  int16_t group = 0;
  EXPECT_EQ(v(ot_fetch_return_val(t.ob, &group)->data.w[0]), 1);
}

TEST(SmFlow, ReturnOfAnInlineDoubleNamingAnotherPlace) {
  // A damaged block: an inline double whose data word names something
  // other than its entry's own area is never read through: 560; answered
  // "continue", a null double returns.
  for (int16_t answer : {0, 1}) {
    Flow t;
    rt_error_reset();
    rt_error_set_answer(answer);
    OtStackEntry* e = t.put(0x0080, OT_TYPE_DOUBLE, 0);
    e->value.data.u32 = 0x6e67f854u;
    EXPECT_EQ(t.call(rt_opcode_handler(SM_RETURN), {1, 0}), RT_END);
    EXPECT_EQ(rt_error_last(), 560);
    EXPECT_EQ(t.result_flag, answer ? 1 : 0);
    if (answer) {
      double out = 1;
      int16_t group = 0;
      OtValue* slot = ot_fetch_return_double(t.ob, &out, &group);
      EXPECT_EQ(v(slot->type), OT_TYPE_DOUBLE);
      EXPECT_TRUE(slot->flags & OT_FLAG_NULL);
      EXPECT_EQ(out, 0.0);
    }
    rt_error_reset();
  }
}

TEST(SmFlow, ReturnWithoutTheDeclaredValue) {
  Flow t;
  // 518 continued: a normal end, the slot as it was.
  t.put(OT_FLAGS_INT16, OT_TYPE_INT, 9);
  OT_SET_RETURN_VAL(t.ob, &t.ob->evalstack.base[0].value);
  EXPECT_EQ(t.call(rt_opcode_handler(SM_RETURN), {0, 1}), RT_END);
  EXPECT_EQ(rt_error_last(), 518);
  EXPECT_EQ(t.result_flag, 1);
  EXPECT_EQ(v(t.engine->returned), 1);
  EXPECT_EQ(v(ot_return_is_set(t.ob)), 1);
  // 518 answered 0: the execution ends with 0.
  rt_error_set_answer(0);
  t.engine->returned = 0;
  EXPECT_EQ(t.call(rt_opcode_handler(SM_RETURN), {0, 1}), RT_END);
  EXPECT_EQ(t.result_flag, 0);
  EXPECT_EQ(v(t.engine->returned), 0);
}

TEST(SmFlow, NoopEndsEvenWhenTheErrorIsContinued) {
  for (uint16_t op : {SM_NOOP, SM_CONV_TO_LVALUE}) {
    Flow t;
    EXPECT_EQ(rt_opcode_handler(op), rt_opcode_handler(SM_NOOP));
    EXPECT_EQ(t.call(rt_opcode_handler(op), {}), RT_END);
    EXPECT_EQ(t.result_flag, 0);
    EXPECT_EQ(rt_error_last(), 560);
    // In a block: the run ends with 0 although the error asked to continue.
    EXPECT_EQ(rt_exec_pcode(t.engine, nullptr, t.block({op, SM_RETURN, 0, 0})), 0);
  }
}

// The close event of a halt: a script that halts again only ends itself.
struct CloseScript {
  Flow* t;
  ObPcodeBlock* body;
  int runs = 0;
  uint16_t halted_inside = 9;
  uint16_t result = 9;
};

uint16_t close_script(RtEngineContext* ctx, int16_t, int16_t, uint16_t index, void* data) {
  auto* c = (CloseScript*)data;
  ++c->runs;
  // What the event runner does for the application's close event.
  ctx->halted = 0;
  ctx->close_nesting++;
  c->halted_inside = ctx->halted;
  c->result = rt_exec_pcode(ctx, nullptr, c->body);
  if (--ctx->close_nesting == 0) ctx->halted = 1;
  return c->result == 1 ? 0 : 2;
}

TEST(SmFlow, HaltRunsTheCloseEventOnceAndStaysHalted) {
  Flow t;
  CloseScript c{&t, t.block({SM_HALT, 0, SM_RETURN, 0, 0})};
  rt_event_set_script(close_script, &c);
  t.engine->app_instance = OB_INST_ID(3, 4);
  EXPECT_EQ(rt_exec_pcode(t.engine, nullptr, t.block({SM_HALT, 0, SM_RETURN, 0, 0})), 0);
  EXPECT_EQ(c.runs, 1);
  EXPECT_EQ(c.halted_inside, 0);
  EXPECT_EQ(c.result, 0);  // the second halt ended the close script
  EXPECT_EQ(rt_event_last_index(), 2);
  EXPECT_EQ(rt_event_last_instance(), OB_INST_ID(3, 4));
  EXPECT_EQ(v(t.engine->halted), 1);
  EXPECT_EQ(v(t.engine->closing), 1);
  EXPECT_EQ(v(t.engine->close_nesting), 0);
  // A halt with a nonzero operand runs no close event.
  Flow u;
  rt_event_set_script(close_script, &c);
  EXPECT_EQ(rt_exec_pcode(u.engine, nullptr, u.block({SM_HALT, 1})), 0);
  EXPECT_EQ(c.runs, 1);
  EXPECT_EQ(v(u.engine->halted), 1);
  EXPECT_EQ(v(u.engine->closing), 0);
}

TEST(SmFlow, JumpsInARunningBlock) {
  // 0 PUSH_CONST_BOOL b; 4 JUMPTRUE 16; 8 PUSH_CONST_INT 1; 12 JUMP 20;
  // 16 PUSH_CONST_INT 2; 20 RETURN 1 0.
  for (uint16_t b : {0, 1, 2}) {
    Flow t;
    ObPcodeBlock* block = t.block({SM_PUSH_CONST_BOOL, b, SM_JUMPTRUE, 16, SM_PUSH_CONST_INT, 1, SM_JUMP, 20,
                                   SM_PUSH_CONST_INT, 2, SM_RETURN, 1, 0});
    if (rt_opcode_table[SM_PUSH_CONST_BOOL].handler == rt_unbuilt_handler) GTEST_SKIP();
    ASSERT_EQ(rt_exec_pcode(t.engine, nullptr, block), 1) << b;
    int16_t group = 0;
    EXPECT_EQ(v(ot_fetch_return_val(t.ob, &group)->data.w[0]), b == 1 ? 2 : 1) << b;
    EXPECT_EQ(t.depth(), 0u);
  }
}

}  // namespace
