// Runs: the library manager told when a run starts and stops, the state a
// start and a stop leave, the loaded DLLs closed; the halt from outside
// (from a built-in inside a running handler, and from an inner execution);
// run contexts made, current, and deleted again.
#include <string.h>

#include "objmgr/oblibmgr.h"
#include "ob/obgrplst.h"
#include "ob/obliblst.h"
#include "ot/otdll.h"
#include "rt/rtrun.h"
#include "rtexec_fixture.h"
#include "win16/module.h"

using rtexec_fixture::Engine;
using rtexec_fixture::Scripts;
using typedefs_fixture::v;

namespace {

// A library file holding one entry, written through the library manager.
void write_library(const ObLibMgr* lm, StgContext* storage, const std::string& path, const char* entry) {
  DWORD out = lm->create_output(storage, path.c_str(), 0, 0);
  ASSERT_NE(out, 0u);
  ASSERT_EQ(lm->close_output(out), LM_OK);
  DWORD h = lm->open_library(storage, path.c_str(), LM_MODE_READ_WRITE, 0, 0);
  ASSERT_NE(h, 0u);
  ASSERT_EQ(lm->open_entry(h, entry, LM_ENTRY_WRITE, 0), LM_OK);
  ASSERT_EQ(lm->write(h, "data", 4), 4u);
  ASSERT_EQ(lm->close_library(h), LM_OK);
}

// Whether the library manager still knows a library for the context: it
// forgets a context's libraries when the context's last run ends.
bool known(const ObLibMgr* lm, ObContext* ob, StgContext* storage, const char* entry) {
  DWORD h = lm->open_listed_entry(ob, storage, entry, LM_ENTRY_READ, 0);
  if (h) lm->close_library(h);
  return h != 0;
}

TEST(RtRun, StartAndStopTellTheLibraryManager) {
  Engine t;
  const ObLibMgr* lm = ob_libmgr();
  ASSERT_NE(lm, nullptr);
  std::string path = t.dir.file("runs.kvl");
  write_library(lm, t.storage, path, "win_one.win");
  DWORD h = lm->open_library_for_read(t.ctx, t.storage, path.c_str());
  ASSERT_NE(h, 0u);
  lm->close_library(h);
  ASSERT_TRUE(known(lm, t.ctx, t.storage, "win_one.win"));
  // A stop without a start: no run of the context ends, nothing is forgotten.
  EXPECT_EQ(RT_STOP_RUN(t.engine), 1);
  EXPECT_TRUE(known(lm, t.ctx, t.storage, "win_one.win"));
  // Runs nest in the library manager: the end of the outer one forgets.
  EXPECT_EQ(RT_START_RUN(t.engine), 1);
  EXPECT_EQ(RT_START_RUN(t.engine), 1);
  EXPECT_EQ(RT_STOP_RUN(t.engine), 1);
  EXPECT_TRUE(known(lm, t.ctx, t.storage, "win_one.win"));
  EXPECT_EQ(RT_STOP_RUN(t.engine), 1);
  EXPECT_FALSE(known(lm, t.ctx, t.storage, "win_one.win"));
}

TEST(RtRun, TheStateAStartAndAStopLeave) {
  Engine t;
  t.ctx->mode = OB_MODE_DEVELOP;
  ObPcodeBlock* b = t.block({SM_PUSH_CONST_INT, 1, SM_PUSH_CONST_INT, 2, SM_RETURN, 0, 0});
  t.engine->halted = 1;
  t.engine->closing = 1;
  t.engine->terminated_by_error = 1;
  // Something left on the evaluation stack by an earlier run.
  ASSERT_TRUE(rt_reserve_eval_stack(t.ctx));
  t.ctx->evalstack.top = t.ctx->evalstack.base + 3;
  EXPECT_EQ(RT_START_RUN(t.engine), 1);
  EXPECT_EQ(v(t.ctx->runtime), 1);
  EXPECT_EQ(v(t.ctx->mode), OB_MODE_RUN_DEV);
  EXPECT_EQ(t.depth(), 0u);
  EXPECT_EQ(v(t.engine->halted), 0);
  EXPECT_EQ(v(t.engine->closing), 0);
  EXPECT_EQ(v(t.engine->terminated_by_error), 0);
  EXPECT_EQ(t.run(b), 1);
  // The stop: two DLLs in the loaded-library list are closed and freed.
  t.engine->dlls = SHLIST_NEW(t.storage, t.ctx->perm_pool);
  for (const char* name : {"kvcompil.dll", "KVLIBMGR.DLL"}) {
    HINSTANCE m = LoadLibrary(name);
    ASSERT_GE(m, 32);
    auto* e = (OtDllCacheEntry*)KVSTG_ALLOC(t.storage, sizeof(OtDllCacheEntry), t.ctx->perm_pool);
    e->module = m;
    e->name = OBSTRDUP(t.ctx, name, t.ctx->perm_pool);
    SHLIST_INSERT(t.engine->dlls, e);
  }
  t.engine->unload_counter = 77;
  t.engine->halted = 1;
  t.engine->closing = 1;
  EXPECT_EQ(RT_STOP_RUN(t.engine), 1);
  EXPECT_EQ(v(t.engine->dlls), nullptr);
  EXPECT_EQ(v(t.ctx->runtime), 0);
  EXPECT_EQ(v(t.ctx->mode), OB_MODE_DEVELOP);
  EXPECT_EQ(v(t.engine->unload_counter), 0);
  EXPECT_EQ(v(t.engine->halted), 0);
  EXPECT_EQ(v(t.engine->closing), 0);
  // With nothing loaded the close has nothing to do.
  rt_close_loaded_dlls(t.engine);
  EXPECT_EQ(v(t.engine->dlls), nullptr);
}

// --- the halt from outside ------------------------------------------------

struct HaltProbe {
  int16_t answer = 99;
  ObPcodeBlock* inner = nullptr;
  uint16_t inner_result = 99;
};
HaltProbe* g_probe = nullptr;

// A built-in that halts the run and returns to the code that called it, as
// a call opcode does (one operand word, like the opcode it stands in for).
int32_t halting_builtin(RtExecFrame* f) {
  g_probe->answer = RT_EXTERNAL_HALT((uint16_t)GetCurrentTask());
  return rt_next(f, 1);
}

// A call that runs another block and goes on whatever it answered.
int32_t careless_call(RtExecFrame* f) {
  g_probe->inner_result = rt_exec_pcode(f->engine, nullptr, g_probe->inner);
  return rt_next(f, 1);
}

// The handler address of the thread entry at a byte offset replaced.
void replace_handler(ObPcodeBlock* b, uint32_t offset, RtHandler h) {
  memcpy((uint8_t*)b->thread + offset, &h, sizeof h);
}

// SM_PUSH_CONST_INT 5 (thread 0), SM_PUSH_CONST_INT 7 (thread 8, its
// handler replaced by a test handler), SM_NOOP (thread 16: reports 560 if it
// runs), SM_RETURN.
const std::vector<uint16_t> kHaltCode = {SM_PUSH_CONST_INT, 5, SM_PUSH_CONST_INT, 7, SM_NOOP, SM_RETURN, 0, 0};

TEST(RtRun, ExternalHaltWithoutTaskOrExecution) {
  Engine t;
  EXPECT_EQ(RT_EXTERNAL_HALT(0), -1);
  EXPECT_EQ(RT_EXTERNAL_HALT(0x7123), -1);
  EXPECT_EQ(RT_EXTERNAL_HALT((uint16_t)GetCurrentTask()), -2);
  EXPECT_EQ(v(t.engine->halted), 0);
  EXPECT_EQ(v(t.engine->closing), 0);
}

TEST(RtRun, ExternalHaltFromABuiltInEndsTheRunningExecution) {
  Engine t;
  HaltProbe probe;
  g_probe = &probe;
  ObPcodeBlock* b = t.block(kHaltCode, 4);
  ASSERT_GT(rt_pcode_block_to_thread(t.ctx, b, t.ctx->perm_pool), 0);
  replace_handler(b, 8, halting_builtin);
  EXPECT_EQ(t.run(b), 0);
  EXPECT_EQ(probe.answer, 0);
  EXPECT_EQ(rt_error_count(), 0);  // the instruction after the built-in never ran
  EXPECT_EQ(v(t.engine->halted), 1);
  EXPECT_EQ(v(t.engine->closing), 1);
  EXPECT_EQ(RT_GET_CURRENT_TASK_INFO(0), nullptr);
  // The thread has its real handlers again (the table's).
  EXPECT_EQ(Engine::thread_word(b, 0), Engine::handler_word(SM_PUSH_CONST_INT));
  EXPECT_EQ(Engine::thread_word(b, 16), Engine::handler_word(SM_NOOP));
  // A new run starts clean: the same block runs to the NOOP's error.
  RT_START_RUN(t.engine);
  rt_error_set_answer(0);
  EXPECT_EQ(t.run(b), 0);
  EXPECT_EQ(rt_error_last(), 560);
  RT_STOP_RUN(t.engine);
  g_probe = nullptr;
}

TEST(RtRun, ExternalHaltInAnInnerExecutionEndsTheOuterOneToo) {
  Engine t;
  HaltProbe probe;
  g_probe = &probe;
  ObPcodeBlock* outer = t.block(kHaltCode, 4);
  ObPcodeBlock* inner = t.block(kHaltCode, 4);
  for (ObPcodeBlock* b : {outer, inner}) ASSERT_GT(rt_pcode_block_to_thread(t.ctx, b, t.ctx->perm_pool), 0);
  replace_handler(outer, 8, careless_call);
  replace_handler(inner, 8, halting_builtin);
  probe.inner = inner;
  EXPECT_EQ(t.run(outer), 0);
  EXPECT_EQ(probe.answer, 0);
  EXPECT_EQ(probe.inner_result, 0);
  EXPECT_EQ(rt_error_count(), 0);
  EXPECT_EQ(Engine::thread_word(outer, 16), Engine::handler_word(SM_NOOP));
  EXPECT_EQ(Engine::thread_word(inner, 16), Engine::handler_word(SM_NOOP));
  g_probe = nullptr;
}

// --- run contexts ---------------------------------------------------------

struct Outer : Scripts {
  Outer() {
    OB_SET_DEFAULT_APPL(ctx, "app.kvl", "sales");
    engine->fn_context = (void*)0x1234;
    engine->inherited = 0xABCD0001u;
  }
};

TEST(RtRunContext, IsMadeCurrentAndDeletingItRestoresTheOuter) {
  Outer t;
  t.g->modified = 0;  // loaded and written: the run reads it from its library
  RtEngineContext* run = RT_CREATE_RUN_CONTEXT(t.engine);
  ASSERT_NE(run, nullptr);
  ObContext* ob = run->ob;
  EXPECT_NE(ob, t.ctx);
  EXPECT_EQ(RT_GET_CURRENT_THIS(), run);
  EXPECT_EQ(RT_GET_CURRENT_TASK_INFO(1), t.engine);
  EXPECT_EQ(v(ob->engine), run);
  EXPECT_EQ(v(run->fn_context), (void*)0x1234);
  EXPECT_EQ(v(run->inherited), 0xABCD0001u);
  EXPECT_EQ(v(ob->client_pool), t.ctx->client_pool);
  EXPECT_EQ(v(ob->perm_pool), t.ctx->perm_pool);
  EXPECT_EQ(v(ob->temp_pool), t.ctx->temp_pool);
  EXPECT_NE(v(ob->result_pool), t.ctx->result_pool);
  EXPECT_EQ(v(ob->typedef_group), t.ctx->typedef_group);
  EXPECT_STREQ(ob->appl_name, "sales.apl");
  EXPECT_STREQ(ob->appl_library, "app.kvl");
  EXPECT_EQ(SHLIST_GET_COUNT(ob->liblist), SHLIST_GET_COUNT(t.ctx->liblist));
  EXPECT_NE(v(ob->liblist), t.ctx->liblist);
  EXPECT_GT(v(ob->group_count), 0);
  EXPECT_STREQ(ob->group_table[0].name, OB_TYPES_GROUP);
  EXPECT_EQ(v(ob->evalstack.base), nullptr);
  // The unmarked group is not copied.
  EXPECT_EQ(ob_find_group_id(ob, "app.kvl", "win_app.win"), OB_NO_GROUP);
  RT_DELETE_RUN_CONTEXT(run);
  EXPECT_EQ(RT_GET_CURRENT_THIS(), t.engine);
  EXPECT_EQ(v(t.ctx->engine), t.engine);
}

TEST(RtRunContext, AGroupThatCannotBeMadeDeletesTheNewContext) {
  Outer t;
  t.g->modified = 1;
  // The entry names no library: no group can be made for it.
  ObLibNode* lib = t.ctx->group_table[t.g->id].lib;
  t.ctx->group_table[t.g->id].lib = nullptr;
  EXPECT_EQ(RT_CREATE_RUN_CONTEXT(t.engine), nullptr);
  t.ctx->group_table[t.g->id].lib = lib;
  EXPECT_EQ(RT_GET_CURRENT_THIS(), t.engine);
  EXPECT_EQ(v(t.ctx->engine), t.engine);
  // A group that is not loaded is never copied: the context is made.
  ObGroupEntry saved = t.ctx->group_table[t.g->id];
  t.ctx->group_table[t.g->id].group = nullptr;
  RtEngineContext* run = RT_CREATE_RUN_CONTEXT(t.engine);
  t.ctx->group_table[t.g->id] = saved;
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(ob_find_group_id(run->ob, "app.kvl", "win_app.win"), OB_NO_GROUP);
  RT_DELETE_RUN_CONTEXT(run);
  EXPECT_EQ(RT_GET_CURRENT_THIS(), t.engine);
}

TEST(RtRunContext, AMarkedGroupIsCompiledIntoTheRunContext) {
  Outer t;
  t.declare_events({{"clicked", 1}});
  t.g->modified = 1;
  RtEngineContext* run = RT_CREATE_RUN_CONTEXT(t.engine);
  ASSERT_NE(run, nullptr);
  int16_t id = ob_find_group_id(run->ob, "app.kvl", "win_app.win");
  ASSERT_NE(id, OB_NO_GROUP);
  ObGroup* copy = run->ob->group_table[id].group;
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, t.g);
  RT_DELETE_RUN_CONTEXT(run);
  EXPECT_EQ(RT_GET_CURRENT_THIS(), t.engine);
}

}  // namespace

namespace {

// An inner execution that has returned leaves the outer one halting from
// outside: task pointer 0 names the outer execution again.
ObPcodeBlock* g_inner_block = nullptr;
int16_t g_halt_answer = 99;
int32_t run_inner(RtExecFrame* f) {
  rt_exec_pcode(f->engine, nullptr, g_inner_block);
  return rt_next(f, 1);
}
int32_t halt_from_outside(RtExecFrame* f) {
  g_halt_answer = RT_EXTERNAL_HALT((uint16_t)GetCurrentTask());
  return rt_next(f, 1);
}

TEST(RtRunHalt, AfterANestedExecutionReturnedTheOuterOneStillHalts) {
  Engine t;
  ObPcodeBlock* outer =
      t.block({SM_PUSH_CONST_INT, 5, SM_PUSH_CONST_INT, 7, SM_PUSH_CONST_INT, 9, SM_RETURN, 0, 0}, 4);
  g_inner_block = t.block({SM_PUSH_CONST_INT, 1, SM_POP, SM_RETURN, 0, 0}, 2);
  ASSERT_GT(rt_pcode_block_to_thread(t.ctx, outer, t.ctx->perm_pool), 0);
  // The second instruction runs the inner block, the third halts.
  RtHandler inner = run_inner, halt = halt_from_outside;
  memcpy((uint8_t*)outer->thread + 8, &inner, sizeof inner);
  memcpy((uint8_t*)outer->thread + 16, &halt, sizeof halt);
  g_halt_answer = 99;
  EXPECT_EQ(t.run(outer), 0);
  EXPECT_EQ(g_halt_answer, 0);
  EXPECT_EQ(v(t.engine->halted), 1);
  EXPECT_EQ(RT_GET_CURRENT_TASK_INFO(0), nullptr);  // nothing runs any more
}

// Run contexts made inside one another are deleted back to the right one.
TEST(RtRunContext, NestedRunContextsAreDeletedBackToTheirOuterOnes) {
  Outer t;
  t.g->modified = 0;
  RtEngineContext* a = RT_CREATE_RUN_CONTEXT(t.engine);
  ASSERT_NE(a, nullptr);
  RtEngineContext* b = RT_CREATE_RUN_CONTEXT(a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(RT_GET_CURRENT_THIS(), b);
  RT_DELETE_RUN_CONTEXT(b);
  EXPECT_EQ(RT_GET_CURRENT_THIS(), a);
  EXPECT_EQ(RT_GET_CURRENT_TASK_INFO(1), t.engine);
  RT_DELETE_RUN_CONTEXT(a);
  EXPECT_EQ(RT_GET_CURRENT_THIS(), t.engine);
}

}  // namespace
