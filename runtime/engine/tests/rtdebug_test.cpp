// The debugger's exports driven by a test debugger: debugging on and off,
// breakpoints moved to lines with code (lines not in rising order among
// them), executable lines, and a script run that stops at a breakpoint,
// steps by line, and is stopped by the debugger, its thread uninstrumented
// afterwards.
#include <string.h>

#include "rt/rtdebug.h"
#include "rt/rtrun.h"
#include "rtexec_fixture.h"
#include "win16/module.h"

using rtexec_fixture::Engine;
using rtexec_fixture::Scripts;
using typedefs_fixture::v;

namespace {

struct TestDebugger {
  std::vector<RtLocation> stops;
  std::vector<int16_t> answers;  // then 1 (continue)
};

int16_t test_debugger(void* data, void* location) {
  auto* d = (TestDebugger*)data;
  RtLocation loc;
  memcpy(&loc, location, sizeof loc);
  d->stops.push_back(loc);
  if (d->answers.empty()) return 1;
  int16_t a = d->answers.front();
  d->answers.erase(d->answers.begin());
  return a;
}

// The clicked script of win_main: code offsets and the lines of its entries
// (a line table in code order whose lines do not rise: 14 before 12).
//   0 PUSH_CONST_INT 1   line 10      4 POP   line 14
//   6 PUSH_CONST_INT 2   line 12     10 POP   (inside line 12)
//  12 RETURN 0 0         line 20
struct Debuggee : Scripts {
  TestDebugger d;
  ObPcodeBlock* b;
  uint16_t routine = 0;
  ObInstId inst;
  ObClassHandle handle;
  Debuggee() {
    declare_events({{"clicked", 1}});
    b = script("clicked", {SM_PUSH_CONST_INT, 1, SM_POP, SM_PUSH_CONST_INT, 2, SM_POP, SM_RETURN, 0, 0});
    script_lines(b, {{10, 0}, {14, 4}, {12, 6}, {20, 12}});
    routine = event_routine_id(b);
    handle = OB_CLASS_HANDLE(g->id, cls);
    inst = create();
  }
  uint16_t clicked() { return RT_EVT_EXECUTE(engine, inst, 1); }
  int16_t bp(int16_t set, uint16_t line) { return RT_BREAKPOINT(engine, set, handle, routine, line); }
  std::vector<uint16_t> stored_lines() {
    std::vector<uint16_t> out;
    for (void* item = SHLIST_GET_FIRST(engine->breakpoints); item; item = SHLIST_GET_NEXT(engine->breakpoints))
      out.push_back(((RtLocation*)item)->line);
    return out;
  }
  std::vector<uint16_t> stop_lines() const {
    std::vector<uint16_t> out;
    for (const RtLocation& l : d.stops) out.push_back(l.line);
    return out;
  }
  // Every thread entry holds its real handler.
  void expect_uninstrumented() const {
    EXPECT_EQ(Engine::thread_word(b, 0), Engine::handler_word(SM_PUSH_CONST_INT));
    EXPECT_EQ(Engine::thread_word(b, 8), Engine::handler_word(SM_POP));
    EXPECT_EQ(Engine::thread_word(b, 12), Engine::handler_word(SM_PUSH_CONST_INT));
    EXPECT_EQ(Engine::thread_word(b, 20), Engine::handler_word(SM_POP));
    EXPECT_EQ(Engine::thread_word(b, 24), Engine::handler_word(SM_RETURN));
  }
};

TEST(RtDebug, DebuggingOnAndOff) {
  Debuggee t;
  EXPECT_EQ(t.bp(1, 10), 0);  // debugging off: nothing is stored
  EXPECT_EQ(RT_STOP_DEBUG(t.engine), 0);
  EXPECT_EQ(v(t.ctx->mode), OB_MODE_RUN_EXE);
  t.engine->halted = 1;
  EXPECT_EQ(RT_START_DEBUG(t.engine, test_debugger, &t.d), 1);
  EXPECT_EQ(v(t.ctx->mode), OB_MODE_DEBUG);
  EXPECT_EQ(v(t.engine->saved_ob_mode), OB_MODE_RUN_EXE);
  EXPECT_EQ(v(t.engine->halted), 0);
  EXPECT_EQ(v(t.engine->step_line), -1);
  ASSERT_NE(v(t.engine->breakpoints), nullptr);
  EXPECT_EQ(t.bp(1, 10), 1);
  // Switching on again starts from an empty list and keeps the first saved mode.
  EXPECT_EQ(RT_START_DEBUG(t.engine, test_debugger, &t.d), 1);
  EXPECT_EQ(SHLIST_GET_COUNT(t.engine->breakpoints), 0);
  EXPECT_EQ(v(t.engine->saved_ob_mode), OB_MODE_RUN_EXE);
  t.engine->step = 1;
  t.engine->halted = 1;
  EXPECT_EQ(RT_STOP_DEBUG(t.engine), 1);
  EXPECT_EQ(v(t.engine->breakpoints), nullptr);
  EXPECT_EQ(v(t.engine->step), 0);
  EXPECT_EQ(v(t.engine->halted), 0);
  EXPECT_EQ(v(t.ctx->mode), OB_MODE_RUN_EXE);
  EXPECT_EQ(RT_STOP_DEBUG(t.engine), 0);
}

TEST(RtDebug, BreakpointLinesMoveToLinesWithCode) {
  Debuggee t;
  RT_START_DEBUG(t.engine, test_debugger, &t.d);
  struct Case {
    uint16_t line, stored;
    int16_t executable;
  };
  const Case cases[] = {
      {10, 10, 1}, {11, 10, 0},  // inside a statement of lines 10-11
      {12, 12, 1}, {13, 12, 0},  // the nearest entry line before it, not the previous entry's
      {14, 14, 1}, {15, 14, 0}, {20, 20, 1}, {99, 20, 0}, {3, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(RT_IS_LINE_EXECUTABLE(t.engine, t.handle, t.routine, c.line), c.executable);
    ASSERT_EQ(t.bp(1, c.line), 1);
    RtLocation* last = (RtLocation*)SHLIST_GET_LAST(t.engine->breakpoints);
    EXPECT_EQ(v(last->line), c.stored);
    EXPECT_EQ(v(last->group), t.g->id);
    EXPECT_EQ(v(last->class_id), t.cls);
    EXPECT_EQ(v(last->routine), t.routine);
  }
  // A routine, class or group that is not there.
  uint16_t absent = (uint16_t)(t.routine + 5);
  EXPECT_EQ(RT_IS_LINE_EXECUTABLE(t.engine, t.handle, absent, 10), 0);
  EXPECT_EQ(RT_BREAKPOINT(t.engine, 1, t.handle, absent, 10), 0);
  EXPECT_EQ(RT_IS_LINE_EXECUTABLE(t.engine, OB_CLASS_HANDLE(t.g->id, 0x8033), t.routine, 10), 0);
  EXPECT_EQ(RT_IS_LINE_EXECUTABLE(t.engine, OB_CLASS_HANDLE(77, t.cls), t.routine, 10), 0);
  EXPECT_EQ(SHLIST_GET_COUNT(t.engine->breakpoints), (uint16_t)(sizeof cases / sizeof cases[0]));
  RT_STOP_DEBUG(t.engine);
}

TEST(RtDebug, EqualBreakpointsAreClearedOneAtATime) {
  Debuggee t;
  RT_START_DEBUG(t.engine, test_debugger, &t.d);
  EXPECT_EQ(t.bp(1, 12), 1);
  EXPECT_EQ(t.bp(1, 13), 1);  // the same record again
  EXPECT_EQ(t.bp(1, 20), 1);
  EXPECT_EQ(t.stored_lines(), (std::vector<uint16_t>{12, 12, 20}));
  EXPECT_EQ(t.bp(0, 12), 1);
  EXPECT_EQ(t.stored_lines(), (std::vector<uint16_t>{12, 20}));
  EXPECT_EQ(t.bp(0, 13), 1);  // cleared by its moved line as well
  EXPECT_EQ(t.bp(0, 12), 0);
  EXPECT_EQ(t.stored_lines(), (std::vector<uint16_t>{20}));
  RT_STOP_DEBUG(t.engine);
}

TEST(RtDebug, ARunStopsAtABreakpointOnALineWithoutCode) {
  Debuggee t;
  RT_START_DEBUG(t.engine, test_debugger, &t.d);
  ASSERT_EQ(t.bp(1, 11), 1);
  EXPECT_EQ(t.clicked(), 0);
  ASSERT_EQ(t.d.stops.size(), 1u);
  EXPECT_EQ(v(t.d.stops[0].group), t.g->id);
  EXPECT_EQ(v(t.d.stops[0].class_id), t.cls);
  EXPECT_EQ(v(t.d.stops[0].routine), t.routine);
  EXPECT_EQ(v(t.d.stops[0].line), 10);
  t.expect_uninstrumented();
  // Breakpoints survive between executions.
  EXPECT_EQ(t.clicked(), 0);
  EXPECT_EQ(t.d.stops.size(), 2u);
  RT_STOP_DEBUG(t.engine);
  // Debugging off: the next run stops nowhere and leaves the thread as it was.
  EXPECT_EQ(t.clicked(), 0);
  EXPECT_EQ(t.d.stops.size(), 2u);
  t.expect_uninstrumented();
}

TEST(RtDebug, AnswerThreeStepsByLine) {
  Debuggee t;
  RT_START_DEBUG(t.engine, test_debugger, &t.d);
  ASSERT_EQ(t.bp(1, 10), 1);
  // Each stop answered 3: lines 14 and 12 stop (the POP inside line 12 does
  // not); at the return of the outermost script a zero record; answering 3
  // there gives one more zero record at once and stepping ends.
  t.d.answers = {3, 3, 3, 3};
  EXPECT_EQ(t.clicked(), 0);
  EXPECT_EQ(t.stop_lines(), (std::vector<uint16_t>{10, 14, 12, 0, 0}));
  EXPECT_EQ(v(t.d.stops[3].group), 0);
  EXPECT_EQ(v(t.d.stops[3].routine), 0);
  EXPECT_EQ(v(t.engine->step), 0);
  t.expect_uninstrumented();
  RT_STOP_DEBUG(t.engine);
}

TEST(RtDebug, AnswerTwoStopsTheRunWithOneMoreZeroRecord) {
  Debuggee t;
  RT_START_DEBUG(t.engine, test_debugger, &t.d);
  ASSERT_EQ(t.bp(1, 14), 1);
  t.d.answers = {2};
  EXPECT_EQ(t.clicked(), 2);  // ended by the debugger
  EXPECT_EQ(t.stop_lines(), (std::vector<uint16_t>{14, 0}));
  EXPECT_EQ(v(t.d.stops[1].group), 0);
  EXPECT_EQ(v(t.d.stops[1].class_id), 0);
  t.expect_uninstrumented();
  RT_STOP_DEBUG(t.engine);
}

// The debugger halts the run from its call-back (as a development tool
// does when its user stops the application) and answers "continue".
int16_t halting_debugger(void* data, void* location) {
  int16_t answer = test_debugger(data, location);
  RtLocation loc;
  memcpy(&loc, location, sizeof loc);
  if (loc.line) {
    EXPECT_EQ(RT_EXTERNAL_HALT((uint16_t)GetCurrentTask()), 0);
  }
  return answer;
}

TEST(RtDebug, AHaltFromTheCallBackEndsTheExecutionThere) {
  Debuggee t;
  RT_START_DEBUG(t.engine, halting_debugger, &t.d);
  ASSERT_EQ(t.bp(1, 14), 1);
  ASSERT_EQ(t.bp(1, 12), 1);
  EXPECT_EQ(t.clicked(), 2);
  // Line 14 stopped; the run ended before line 12: one zero record.
  EXPECT_EQ(t.stop_lines(), (std::vector<uint16_t>{14, 0}));
  EXPECT_EQ(v(t.engine->halted), 1);
  t.expect_uninstrumented();
  RT_STOP_DEBUG(t.engine);
  EXPECT_EQ(v(t.engine->halted), 0);
}

// On its first stop the debugger runs the stopped block once more, as a
// nested execution of the same block does (a recursive call): that
// execution puts the real handlers back when it ends, and the stopped one
// must still stop at its next breakpoint.
ObPcodeBlock* g_again = nullptr;
int16_t reentering_debugger(void* data, void* location) {
  int16_t answer = test_debugger(data, location);
  if (ObPcodeBlock* b = g_again) {
    g_again = nullptr;
    EXPECT_EQ(rt_exec_pcode(RT_GET_CURRENT_THIS(), nullptr, b), 1);
  }
  return answer;
}

TEST(RtDebug, ANestedRunOfTheSameBlockLeavesTheOuterOneInstrumented) {
  Debuggee t;
  RT_START_DEBUG(t.engine, reentering_debugger, &t.d);
  ASSERT_EQ(t.bp(1, 10), 1);
  ASSERT_EQ(t.bp(1, 12), 1);
  g_again = t.b;
  EXPECT_EQ(t.clicked(), 0);
  // Outer 10, inner 10 and 12, outer 12.
  EXPECT_EQ(t.stop_lines(), (std::vector<uint16_t>{10, 10, 12, 12}));
  t.expect_uninstrumented();
  RT_STOP_DEBUG(t.engine);
}

}  // namespace

namespace {

// The running routine (group 4, class 0x8002) for the length of a test.
struct Running {
  Engine& t;
  ObRunStackEntry run;
  Running(Engine& engine, uint16_t symbol) : t(engine) {
    memset(&run, 0, sizeof run);
    run.group = 4;
    run.class_id = 0x8002;
    run.symbol = symbol;
    t.ctx->current_run_entry = &run;
  }
  ~Running() { t.ctx->current_run_entry = nullptr; }
};

// A recursive run of a block whose thread the outer execution instrumented
// for stepping, while the inner one plants nothing (the stop cleared the
// step flag): it runs through a map of its own, without an error.
struct Recursion {
  ObPcodeBlock* block;
  int calls = 0;
  uint16_t inner = 9;
};
uint16_t run_again(RtEngineContext* ctx, int16_t, int16_t, uint16_t, void* data) {
  auto* r = (Recursion*)data;
  if (r->calls++ == 0) {
    ctx->closing = 0;
    r->inner = rt_exec_pcode(ctx, nullptr, r->block);
  }
  return 0;
}
int16_t go_on(void*, void*) { return 1; }

TEST(RtDebugRuns, ARecursiveRunOfAnInstrumentedBlockRunsThroughItsOwnMap) {
  Engine t;
  Running running(t, 0x8005);
  RT_START_DEBUG(t.engine, go_on, nullptr);
  t.engine->step = 1;
  // The halt sends the close event, whose script (the event seam) runs the
  // block again.
  ObPcodeBlock* b = t.block({SM_PUSH_CONST_INT, 1, SM_POP, SM_HALT, 0, SM_RETURN, 0, 0}, 1, {{1, 0}, {2, 6}});
  Recursion r{b};
  rt_event_set_script(run_again, &r);
  rt_error_set_answer(0);
  t.run(b);
  EXPECT_GE(r.calls, 1);  // the inner run's own halt sends the event again: it does nothing then
  EXPECT_EQ(r.inner, 0);  // ended by the halt it reaches, not by an error
  EXPECT_EQ(rt_error_count(), 0) << rt_error_last();
  rt_event_set_script(nullptr, nullptr);
  RT_STOP_DEBUG(t.engine);
}

// A call-back that switches debugging off and answers "step" at the last
// instruction: no step, no call of a call-back that is gone.
int16_t stop_and_step(void* data, void*) {
  RT_STOP_DEBUG((RtEngineContext*)data);
  return 3;
}

TEST(RtDebugRuns, ACallBackThatSwitchesDebuggingOffAndStepsEndsTheStepping) {
  Engine t;
  Running running(t, 0x8001);
  RT_START_DEBUG(t.engine, (RtDebugCallback)stop_and_step, t.engine);
  auto* bp = (RtLocation*)KVSTG_ALLOC(t.storage, sizeof(RtLocation), t.ctx->perm_pool);
  *bp = RtLocation{4, 0x8002, 0x8001, 11};
  SHLIST_INSERT(t.engine->breakpoints, bp);
  ObPcodeBlock* b = t.block({SM_PUSH_CONST_INT, 5, SM_POP, SM_RETURN, 0, 0}, 1, {{10, 0}, {11, 6}});
  EXPECT_EQ(t.run(b), 1);
  EXPECT_EQ(v(t.engine->step), 0);
  EXPECT_EQ(v(t.engine->debugger), nullptr);
}

}  // namespace
