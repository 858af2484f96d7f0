// The thread builder, its verification of blocks, and the executor.
#include "rtexec_fixture.h"

#include "engine/rtengine.h"
#include "win16/module.h"

using rtexec_fixture::Engine;
using typedefs_fixture::v;

namespace {

TEST(RtThread, SizeIsTwiceTheCodeWithOrWithoutTheAppendedReturn) {
  Engine t;
  // Ends in SM_RETURN: no extra entry.
  ObPcodeBlock* a = t.block({SM_PUSH_CONST_INT, 7, SM_RETURN, 1, 0});
  EXPECT_EQ(rt_pcode_block_to_thread(t.ctx, a, t.ctx->perm_pool), 20);
  EXPECT_EQ(v(a->thread_word), 20);
  EXPECT_EQ(v(a->engine_word), 1);
  EXPECT_EQ(Engine::thread_word(a, 0), Engine::handler_word(SM_PUSH_CONST_INT));
  EXPECT_EQ(Engine::thread_word(a, 4), 7u);
  EXPECT_EQ(Engine::thread_word(a, 8), Engine::handler_word(SM_RETURN));
  EXPECT_EQ(Engine::thread_word(a, 12), 1u);
  // Not ending in SM_RETURN: the return entry with two zero operands.
  ObPcodeBlock* b = t.block({SM_PUSH_CONST_INT, 0xFFFF, SM_POP});
  EXPECT_EQ(rt_pcode_block_to_thread(t.ctx, b, t.ctx->perm_pool), 6 * 2 + 16);
  EXPECT_EQ(Engine::thread_word(b, 4), 0xFFFFu);  // widened without sign
  EXPECT_EQ(Engine::thread_word(b, 12), Engine::handler_word(SM_RETURN));
  EXPECT_EQ(Engine::thread_word(b, 16), 0u);
  EXPECT_EQ(Engine::thread_word(b, 20), 0u);
  // No code at all: only the return.
  ObPcodeBlock* c = t.block({});
  EXPECT_EQ(rt_pcode_block_to_thread(t.ctx, c, t.ctx->perm_pool), 16);
  EXPECT_EQ(t.run(c), 1);
}

TEST(RtThread, JumpOperandsAreDoubledAndLand) {
  Engine t;
  // 0 JUMP 10; 4 PUSH_CONST_INT 1; 8 POP (both skipped); 10 PUSH_CONST_INT 2;
  // 14 RETURN 1 0.  (Offsets in p-code bytes.)
  ObPcodeBlock* b = t.block({SM_JUMP, 10, SM_PUSH_CONST_INT, 1, SM_POP, SM_PUSH_CONST_INT, 2, SM_RETURN, 1, 0});
  ASSERT_EQ(t.run(b), 1);
  EXPECT_EQ(Engine::thread_word(b, 4), 20u);
  EXPECT_EQ(Engine::thread_word(b, 20), Engine::handler_word(SM_PUSH_CONST_INT));
  EXPECT_EQ(t.returned_int(), 2);
  EXPECT_EQ(t.depth(), 0u);
}

TEST(RtThread, LineEntriesStopAtTheFirstOneOffABoundary) {
  Engine t;
  // Instructions at 0, 4, 6, 10; line entries at 0 (10), 4 (11), 5 (12: no
  // boundary), 10 (13).
  ObPcodeBlock* b = t.block({SM_PUSH_CONST_INT, 1, SM_POP, SM_PUSH_CONST_INT, 2, SM_POP},
                            8, {{10, 0}, {11, 4}, {12, 5}, {13, 10}});
  ASSERT_GT(rt_pcode_block_to_thread(t.ctx, b, t.ctx->perm_pool), 0);
  auto* lines = (RtThreadLine*)b->thread_lines;
  EXPECT_EQ(v(lines[0].line), 10);
  EXPECT_EQ(v(lines[0].offset), 0);
  EXPECT_EQ(v(lines[1].line), 11);
  EXPECT_EQ(v(lines[1].offset), 8);
  EXPECT_EQ(v(lines[2].line), 0);  // not taken, and nothing after it
  EXPECT_EQ(v(lines[3].line), 0);
  // The first entry is taken for the first instruction whatever its offset.
  ObPcodeBlock* c = t.block({SM_PUSH_CONST_INT, 1, SM_POP}, 8, {{7, 2}, {8, 4}});
  ASSERT_GT(rt_pcode_block_to_thread(t.ctx, c, t.ctx->perm_pool), 0);
  lines = (RtThreadLine*)c->thread_lines;
  EXPECT_EQ(v(lines[0].line), 7);
  EXPECT_EQ(v(lines[0].offset), 0);
  EXPECT_EQ(v(lines[1].line), 8);
  EXPECT_EQ(v(lines[1].offset), 8);
}

TEST(RtThread, BuildingAgainFreesTheOldThread) {
  Engine t;
  ObPcodeBlock* b = t.block({SM_RETURN, 0, 0}, 8, {{1, 0}});
  ASSERT_GT(rt_pcode_block_to_thread(t.ctx, b, t.ctx->perm_pool), 0);
  int32_t live = t.storage->live_blocks;
  ASSERT_GT(rt_pcode_block_to_thread(t.ctx, b, t.ctx->perm_pool), 0);
  EXPECT_EQ(t.storage->live_blocks, live);
}

// Every block below is refused: never built, never run, 560 reported.
TEST(RtVerify, DamagedBlocksAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint16_t> code;
    uint16_t max_depth;
  };
  const std::vector<Case> cases = {
      {"opcode 390", {390}, 8},
      {"opcode 0xFFFF", {0xFFFF, 0, 0}, 8},
      {"operands past the end", {SM_PUSH_CONST_INT}, 8},
      {"return's second operand missing", {SM_RETURN, 0}, 8},
      {"jump into an instruction", {SM_JUMP, 6, SM_PUSH_CONST_INT, 1, SM_POP}, 8},
      {"jump to an odd offset", {SM_JUMP, 3, SM_RETURN, 0, 0}, 8},
      {"jump past the end", {SM_JUMP, 40, SM_RETURN, 0, 0}, 8},
      {"jump to the end behind a return", {SM_JUMP, 10, SM_RETURN, 0, 0}, 8},
      {"pop of an empty stack", {SM_POP}, 8},
      {"jump condition on an empty stack", {SM_JUMPTRUE, 0}, 8},
      {"deeper than declared", {SM_PUSH_CONST_INT, 1, SM_PUSH_CONST_INT, 2, SM_POP_POP}, 1},
      {"depths that disagree where paths meet",
       {SM_PUSH_CONST_BOOL, 1, SM_JUMPFALSE, 12, SM_PUSH_CONST_INT, 5, SM_PUSH_CONST_INT, 6, SM_POP}, 8},
      {"a loop that grows the stack", {SM_PUSH_CONST_INT, 1, SM_JUMP, 0}, 100},
      {"depth operand 0", {SM_PUSH_CONST_INT, 1, SM_FREE_NODE_N, 0}, 8},
      {"depth operand below the stack", {SM_PUSH_CONST_INT, 1, SM_COPY_CONST_STRING, 2}, 8},
      {"returned value missing", {SM_RETURN, 1, 0}, 8},
      {"a stored breakpoint", {SM_BREAKPOINT, SM_RETURN, 0, 0}, 8},
      {"odd code length", {SM_RETURN, 0, 0}, 8},
  };
  for (const Case& c : cases) {
    Engine t;
    ObPcodeBlock* b = t.block(c.code, c.max_depth);
    if (std::string(c.what) == "odd code length") b->code_length = 5;
    rt_error_reset();
    EXPECT_EQ(t.run(b), 0) << c.what;
    EXPECT_EQ(v(b->engine_word), 0) << c.what;
    EXPECT_EQ(b->thread, nullptr) << c.what;
    EXPECT_EQ(rt_error_last(), 560) << c.what;
    EXPECT_EQ(t.depth(), 0u) << c.what;
  }
}

TEST(RtVerify, VariableAndConstantIndexesStayBelowTheirCounts) {
  ObPcodeBlock b;
  memset(&b, 0, sizeof b);
  uint16_t code[] = {SM_PUSH_LOCAL_VAR, 2, SM_PUSH_SHARED_VAR, 1, SM_PUSH_CONST_STRING, 8, 0x8000,
                     SM_PUSH_CONST_STRING, 4, 0, SM_RETURN, 0, 0};
  b.code = code;
  b.code_length = sizeof code;
  b.header_word2 = 4;
  ObConstPool routine_pool, group_pool;
  memset(&routine_pool, 0, sizeof routine_pool);
  memset(&group_pool, 0, sizeof group_pool);
  uint8_t data[16] = {};
  routine_pool.data = group_pool.data = data;
  routine_pool.data_length = 5;
  group_pool.data_length = 9;
  EXPECT_EQ(rt_verify_pcode(&b, 3, 2, &routine_pool, &group_pool), 1);
  EXPECT_EQ(rt_verify_pcode(&b, 2, 2, &routine_pool, &group_pool), 0);  // local 2 of 2
  EXPECT_EQ(rt_verify_pcode(&b, 3, 1, &routine_pool, &group_pool), 0);  // shared 1 of 1
  group_pool.data_length = 8;
  EXPECT_EQ(rt_verify_pcode(&b, 3, 2, &routine_pool, &group_pool), 0);  // group constant at 8 of 8
  group_pool.data_length = 9;
  routine_pool.data_length = 4;
  EXPECT_EQ(rt_verify_pcode(&b, 3, 2, &routine_pool, &group_pool), 0);  // routine constant at 4 of 4
  // Counts and pools that are not there are left to the handlers.
  EXPECT_EQ(rt_verify_pcode(&b, 0xFFFF, 0xFFFF, nullptr, nullptr), 1);
}

TEST(RtVerify, SoundBlocksOfEveryShapeAreAccepted) {
  Engine t;
  // A loop: i pushed, tested, popped; depths agree at the join.
  ObPcodeBlock* loop = t.block({SM_PUSH_CONST_BOOL, 0, SM_JUMPTRUE, 16, SM_PUSH_CONST_BOOL, 1,
                                SM_JUMPFALSE, 0, SM_RETURN, 0, 0},
                               1);
  EXPECT_EQ(t.run(loop), 1);
  // A jump to the end of a block that has its return appended.
  ObPcodeBlock* to_end = t.block({SM_JUMP, 8, SM_PUSH_CONST_INT, 1}, 1);
  EXPECT_EQ(t.run(to_end), 1);
  EXPECT_EQ(t.depth(), 0u);
  // An opcode whose family is not built ends the path: what follows it is
  // not walked, and running it reports 560.
  if (rt_opcode_table[SM_DBSTART].handler == rt_unbuilt_handler) {
    ObPcodeBlock* sql = t.block({SM_DBSTART, 0, SM_POP, SM_POP}, 0);
    rt_error_reset();
    EXPECT_EQ(rt_pcode_block_to_thread(t.ctx, sql, t.ctx->perm_pool), 2 * 8 + 16);
    EXPECT_EQ(t.run(sql), 0);
    EXPECT_EQ(rt_error_last(), 560);
  }
}

TEST(RtExec, HaltAndAStartWhileHaltedGiveZero) {
  Engine t;
  ObPcodeBlock* halt = t.block({SM_HALT, 1, SM_RETURN, 0, 0});
  EXPECT_EQ(t.run(halt), 0);
  EXPECT_EQ(v(t.engine->halted), 1);
  EXPECT_EQ(v(t.engine->closing), 0);
  ObPcodeBlock* other = t.block({SM_RETURN, 0, 0});
  EXPECT_EQ(t.run(other), 0);
  EXPECT_EQ(v(other->engine_word), 0);  // not even built
  // While closing, a halted run still executes (the close event).
  t.engine->closing = 1;
  EXPECT_EQ(t.run(other), 0);  // runs, but the halted flag forces 0
  EXPECT_EQ(v(other->engine_word), 1);
}

TEST(RtExec, NormalEndSetsNothingBehind) {
  Engine t;
  t.engine->instruction = 77;
  ObPcodeBlock* b = t.block({SM_PUSH_CONST_INT, 3, SM_RETURN, 1, 0});
  EXPECT_EQ(t.run(b), 1);
  EXPECT_EQ(v(t.engine->returned), 0);
  EXPECT_EQ(v(t.engine->instruction), 77);
  EXPECT_EQ(v(t.engine->pcode), nullptr);
  EXPECT_EQ(v(t.engine->frame_base), nullptr);
  EXPECT_EQ(v(t.engine->frame_position), nullptr);
  EXPECT_EQ(RT_GET_CURRENT_TASK_INFO(0), nullptr);
  EXPECT_EQ(t.returned_int(), 3);
}

TEST(RtExec, StackGrowsToTheNeedPlusEightyAndKeepsItsEntries) {
  Engine t;
  ObPcodeBlock* small = t.block({SM_RETURN, 0, 0}, 5);
  ASSERT_EQ(t.run(small), 1);
  OtEvalStack& s = t.ctx->evalstack;
  ASSERT_NE(s.base, nullptr);
  OtStackEntry* base = s.base;
  s.capacity = 100;
  for (int i = 0; i < 3; i++) {
    OtStackEntry* e = s.top;
    memset(e, 0, sizeof *e);
    e->value.data.u32 = 0xAB00u + i;
    s.top = e + 1;
  }
  EXPECT_EQ(t.run(small), 1);
  EXPECT_EQ(v(s.capacity), 100);
  ObPcodeBlock* big = t.block({SM_RETURN, 0, 0}, 120);
  EXPECT_EQ(t.run(big), 1);
  EXPECT_EQ(v(s.capacity), 200);
  EXPECT_EQ(v(s.base), base);  // reserved once: never moves
  EXPECT_EQ(t.depth(), 3u);
  for (int i = 0; i < 3; i++) EXPECT_EQ(v(s.base[i].value.data.u32), 0xAB00u + i);
}

TEST(RtExec, AnAbnormalEndDropsTheInterruptedExpression) {
  Engine t;
  // Two pushes, then a default handler (560): the stack is back at 0.
  ObPcodeBlock* b = t.block({SM_PUSH_CONST_INT, 1, SM_PUSH_CONST_INT, 2, SM_NOOP}, 2);
  EXPECT_EQ(t.run(b), 0);
  EXPECT_EQ(rt_error_last(), 560);
  EXPECT_EQ(t.depth(), 0u);
}

TEST(RtExec, CurrentLineFollowsThePosition) {
  Engine t;
  ObPcodeBlock* b = t.block({SM_PUSH_CONST_INT, 1, SM_POP, SM_PUSH_CONST_INT, 2, SM_POP}, 2,
                            {{10, 0}, {14, 6}});
  ASSERT_GT(rt_pcode_block_to_thread(t.ctx, b, t.ctx->perm_pool), 0);
  RtExecFrame f;
  memset(&f, 0, sizeof f);
  f.base = (uint8_t*)b->thread;
  t.engine->pcode = b;
  t.engine->frame_base = &f.base;
  t.engine->frame_position = &f.position;
  f.position = f.base + 8;  // code offset 4: line 10
  EXPECT_EQ(rt_get_current_line(t.engine), 10);
  EXPECT_EQ(v(t.engine->line_index), 0);
  f.position = f.base + 12;  // code offset 6: line 14
  EXPECT_EQ(rt_get_current_line(t.engine), 14);
  EXPECT_EQ(v(t.engine->line_index), 1);
  EXPECT_EQ(rt_current_frame(t.engine), &f);
  t.engine->pcode = nullptr;
  t.engine->frame_base = t.engine->frame_position = nullptr;
  EXPECT_EQ(rt_get_current_line(t.engine), 0);
}

// A nested execution (run from inside a handler of the outer one) leaves the
// instruction counter, block and frame pointers as it found them; an unwind
// through task pointer 0 from deep inside ends the outer execution with 0.
struct Nested {
  Engine* t;
  ObPcodeBlock* inner;
  uint16_t inner_result = 9;
  bool restored = false;
  bool unwind = false;
};

uint16_t nested_script(RtEngineContext* ctx, int16_t, int16_t, uint16_t, void* data) {
  auto* n = (Nested*)data;
  uint16_t instruction = ctx->instruction;
  ObPcodeBlock* block = ctx->pcode;
  void* base = ctx->frame_base;
  void* position = ctx->frame_position;
  uint16_t saved_class = (uint16_t)ctx->ob->engine_words;
  n->inner_result = rt_exec_pcode(ctx, nullptr, n->inner);
  n->restored = ctx->instruction == instruction && ctx->pcode == block && ctx->frame_base == base &&
                ctx->frame_position == position && (uint16_t)ctx->ob->engine_words == saved_class;
  if (n->unwind) {
    // What a halt from outside does: set the flags, leave through pointer 0.
    // The inner execution set it back to null when it ended, so the test
    // uses the outer frame's buffer.
    RtExecFrame* f = rt_current_frame(ctx);
    ctx->halted = 1;
    longjmp(*f->unwind, 1);
  }
  return 0;
}

TEST(RtExec, NestedExecutionRestoresCounterBlockAndFrame) {
  Engine t;
  Nested n{&t, t.block({SM_PUSH_CONST_INT, 4, SM_RETURN, 1, 0})};
  rt_event_set_script(nested_script, &n);
  t.engine->app_instance = OB_INST_ID(1, 2);
  // SM_HALT 0 runs the close event (our call-back) from inside its handler.
  ObPcodeBlock* outer = t.block({SM_HALT, 0, SM_RETURN, 0, 0});
  EXPECT_EQ(t.run(outer), 0);
  EXPECT_EQ(n.inner_result, 1);
  EXPECT_TRUE(n.restored);
  EXPECT_EQ(rt_event_last_index(), 2);
  EXPECT_EQ(rt_event_last_instance(), OB_INST_ID(1, 2));
  EXPECT_EQ(v(t.engine->closing), 1);
  EXPECT_EQ(v(t.engine->halted), 1);
  EXPECT_EQ(RT_GET_CURRENT_TASK_INFO(0), nullptr);
}

// Runs `outer`, whose SM_HALT 0 runs the close event: the call-back `script`
// with `data`, from inside the halt's handler.
template <class Script>
uint16_t run_with_close_script(Engine& t, Script script, void* data, ObPcodeBlock* outer) {
  rt_event_set_script(script, data);
  t.engine->app_instance = OB_INST_ID(1, 2);
  return t.run(outer);
}

// Task pointer 0 names the innermost running execution at every depth of
// nesting, and the one around it again once an inner one has ended.
struct Depths {
  ObPcodeBlock* inner;
  int level = 0;
  std::vector<int> seen;  // per call-back: 1 when pointer 0 names the running frame, before and after
};

uint16_t depth_script(RtEngineContext* ctx, int16_t, int16_t, uint16_t, void* data) {
  auto* d = (Depths*)data;
  RtExecFrame* f = rt_current_frame(ctx);
  d->seen.push_back(RT_GET_CURRENT_TASK_INFO(0) == (void*)f->unwind);
  if (d->level < 3) {
    ++d->level;
    rt_exec_pcode(ctx, nullptr, d->inner);  // whose SM_HALT 0 calls back again
    d->seen.push_back(RT_GET_CURRENT_TASK_INFO(0) == (void*)f->unwind && rt_current_frame(ctx) == f);
  }
  return 0;
}

TEST(RtExec, TaskPointerZeroNamesTheInnermostExecutionAtEveryDepth) {
  Engine t;
  Depths d{t.block({SM_HALT, 0, SM_RETURN, 0, 0})};
  EXPECT_EQ(run_with_close_script(t, depth_script, &d, t.block({SM_HALT, 0, SM_RETURN, 0, 0})), 0);
  EXPECT_EQ(d.level, 3);
  EXPECT_EQ(d.seen, (std::vector<int>{1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(RT_GET_CURRENT_TASK_INFO(0), nullptr);
}

// When the task's slot passes to another task during a nested execution, the
// end of that execution leaves the other task's pointer 0 alone.
struct SlotMove {
  ObPcodeBlock* inner;
  int level = 0;
  uint16_t me = 0;
  uint16_t slot = 24;
  void* other_seen = nullptr;
};

uint16_t slot_move_script(RtEngineContext* ctx, int16_t, int16_t, uint16_t, void* data) {
  auto* m = (SlotMove*)data;
  RtTaskTable* table = rt_task_table();
  if (m->level++ == 0) {
    rt_exec_pcode(ctx, nullptr, m->inner);  // whose SM_HALT 0 calls back again
    m->other_seen = table->slots[m->slot].info[0];
    table->slots[m->slot].task = m->me;  // back to the running task for the outer end
    return 0;
  }
  m->me = (uint16_t)GetCurrentTask();
  for (uint16_t i = 0; i < 24; i++)
    if (table->slots[i].task == m->me) m->slot = i;
  if (m->slot < 24) {
    table->slots[m->slot].task = 0x7777;
    table->slots[m->slot].info[0] = (void*)0x1234;
  }
  return 0;
}

TEST(RtExec, ANestedExecutionEndsWithoutTouchingASlotThatChangedTask) {
  Engine t;
  SlotMove m{t.block({SM_HALT, 0, SM_RETURN, 0, 0})};
  EXPECT_EQ(run_with_close_script(t, slot_move_script, &m, t.block({SM_HALT, 0, SM_RETURN, 0, 0})), 0);
  ASSERT_LT(m.slot, 24);
  EXPECT_EQ(m.other_seen, (void*)0x1234);
  EXPECT_EQ(RT_GET_CURRENT_TASK_INFO(0), nullptr);
}

// A nested execution on the stack its outer one reserved is still held to
// the reservation with the outer's entries on it, and one that finds another
// stack in its place (a smaller one made meanwhile) moves it into a full
// reservation with its entries, as the outermost execution does.
struct StackSwap {
  Engine* t;
  ObPcodeBlock* too_big;
  ObPcodeBlock* inner;
  uint16_t too_big_result = 9, inner_result = 9;
  bool moved = false;
};

uint16_t swap_script(RtEngineContext* ctx, int16_t, int16_t, uint16_t, void* data) {
  auto* w = (StackSwap*)data;
  OtEvalStack& s = ctx->ob->evalstack;
  w->too_big_result = rt_exec_pcode(ctx, nullptr, w->too_big);
  uint32_t depth = (uint32_t)(s.top - s.base);
  auto* small = (OtStackEntry*)KVSTG_ALLOC(ctx->ob->storage, 8 * sizeof(OtStackEntry), ctx->ob->perm_pool);
  memcpy(small, s.base, depth * sizeof(OtStackEntry));
  KVSTG_FREE(ctx->ob->storage, s.base);
  s.base = small;
  s.top = small + depth;
  w->inner_result = rt_exec_pcode(ctx, nullptr, w->inner);
  w->moved = s.base != small && KVSTG_SIZE(ctx->ob->storage, s.base) >= RT_EVAL_STACK_RESERVE * sizeof(OtStackEntry) &&
             s.top == s.base + depth && depth == 1 && v(s.base[0].value.data.s[0]) == 7;
  return 0;
}

TEST(RtExec, ANestedExecutionChecksTheStackItFinds) {
  Engine t;
  StackSwap w{&t, t.block({SM_RETURN, 0, 0}, (uint16_t)RT_EVAL_STACK_RESERVE),
              t.block({SM_PUSH_CONST_INT, 4, SM_RETURN, 1, 0}, 2)};
  EXPECT_EQ(run_with_close_script(t, swap_script, &w, t.block({SM_PUSH_CONST_INT, 7, SM_HALT, 0, SM_RETURN, 0, 0}, 2)),
            0);
  EXPECT_EQ(w.too_big_result, 0);  // the outer's entry and the need exceed the reservation
  EXPECT_EQ(w.inner_result, 1);
  EXPECT_TRUE(w.moved);
}

TEST(RtExec, AnUnwindFromDeepInsideEndsWithZero) {
  Engine t;
  Nested n{&t, t.block({SM_RETURN, 0, 0})};
  n.unwind = true;
  rt_event_set_script(nested_script, &n);
  ObPcodeBlock* outer = t.block({SM_PUSH_CONST_INT, 1, SM_HALT, 0, SM_POP, SM_RETURN, 0, 0}, 1);
  EXPECT_EQ(t.run(outer), 0);
  EXPECT_EQ(v(t.engine->frame_base), nullptr);
  EXPECT_EQ(v(t.engine->pcode), nullptr);
  EXPECT_EQ(RT_GET_CURRENT_TASK_INFO(0), nullptr);
  EXPECT_EQ(t.depth(), 0u);
}

}  // namespace
