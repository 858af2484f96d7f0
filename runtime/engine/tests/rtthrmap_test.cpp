// Instrumented execution: the trace lines of switches 31, 34 and 36, and
// the debugger's stops at breakpoints and steps.
#include "rtexec_fixture.h"

using rtexec_fixture::Engine;
using typedefs_fixture::v;

namespace {

// 0 PUSH_CONST_INT 5 (line 10); 4 POP, 6 RETURN 0 0 (line 11).
std::vector<uint16_t> kCode = {SM_PUSH_CONST_INT, 5, SM_POP, SM_RETURN, 0, 0};
std::vector<ObPcodeLine> kLines = {{10, 0}, {11, 4}};

TEST(RtThreadMap, TraceLinesOfTheSwitches) {
  struct Case {
    std::initializer_list<int16_t> switches;
    const char* text;
  };
  const Case cases[] = {
      {{RT_TRC_INSTR},
       "Executing pcode #0 (SM_PUSH_CONST_INT 5) at\tline 10\r\n"
       "Executing pcode #4 (SM_POP) at line 11\r\n"
       "Executing pcode #6 (SM_RETURN 0\t0)\tat line\t11\r\n"},
      {{RT_TRC_LINES}, "Executing instruction at line 10\r\nExecuting instruction at line 11\r\n"},
      {{RT_TRC_DUMP},
       "Entering dump_pcode_stream\r\n"
       "Executing pcode #0 (SM_PUSH_CONST_INT 5) at\tline 10\r\n"
       "Executing pcode #4 (SM_POP) at line 11\r\n"
       "Executing pcode #6 (SM_RETURN 0\t0)\tat line\t11\r\n"
       "Leaving dump_pcode_stream\r\n"},
      {{RT_TRC_CALLS}, "Entering rt_exec_pcode\r\nLeaving rt_exec_pcode\r\n"},
  };
  for (const Case& c : cases) {
    Engine t;
    ObPcodeBlock* b = t.block(kCode, 1, kLines);
    std::string file = t.trace_on(c.switches);
    EXPECT_EQ(t.run(b), 1);
    EXPECT_EQ(t.trace_text(file), c.text);
    // The real handlers are back in the thread.
    EXPECT_EQ(Engine::thread_word(b, 0), Engine::handler_word(SM_PUSH_CONST_INT));
    EXPECT_EQ(Engine::thread_word(b, 8), Engine::handler_word(SM_POP));
    EXPECT_EQ(Engine::thread_word(b, 12), Engine::handler_word(SM_RETURN));
  }
}

TEST(RtThreadMap, TheMapWrapsEveryInstructionAndIsUndone) {
  Engine t;
  ObPcodeBlock* b = t.block(kCode, 1, kLines);
  ASSERT_GT(rt_pcode_block_to_thread(t.ctx, b, t.ctx->perm_pool), 0);
  t.engine->pcode = b;
  RtThreadMap* map = nullptr;
  rt_build_thread_map(t.engine, &map);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(v(map->count), 3u);
  RtThreadMapEntry* first = &map->entries[0];
  RtThreadMapEntry* second = &map->entries[1];
  RtThreadMapEntry* third = &map->entries[2];
  // The vector by thread offset finds each entry; no entry between them.
  EXPECT_EQ(rt_thread_map_entry(map, 0), first);
  EXPECT_EQ(rt_thread_map_entry(map, 8), second);
  EXPECT_EQ(rt_thread_map_entry(map, 12), third);
  EXPECT_EQ(rt_thread_map_entry(map, 4), nullptr);
  EXPECT_EQ(rt_thread_map_entry(map, 2), nullptr);
  EXPECT_EQ(rt_thread_map_entry(map, 4000), nullptr);
  EXPECT_EQ(v(first->line), 10);
  EXPECT_EQ(v(second->line), 11);
  EXPECT_EQ(v(third->line), 0);
  EXPECT_EQ(v(second->thread_offset), 8u);
  EXPECT_EQ(v(third->code_offset), 6u);
  EXPECT_EQ(v(first->handler), rt_opcode_handler(SM_PUSH_CONST_INT));
  for (uint32_t off : {0u, 8u, 12u}) EXPECT_EQ(Engine::thread_word(b, off), Engine::handler_word(SM_BREAKPOINT));
  rt_build_thread_map(t.engine, &map);  // a second build changes nothing
  EXPECT_EQ(v(map->count), 3u);
  rt_restore_thread_handlers(t.engine, &map);
  EXPECT_EQ(map, nullptr);
  EXPECT_EQ(Engine::thread_word(b, 8), Engine::handler_word(SM_POP));
  t.engine->pcode = nullptr;
}

// A block run again from inside its own execution (as a recursive call
// does) while tracing: the inner map keeps the real handlers, not the outer
// instrumentation, and the thread ends with its real handlers.
struct Recursion {
  ObPcodeBlock* block;
  int calls = 0;
  uint16_t inner = 9;
};

uint16_t recurse(RtEngineContext* ctx, int16_t, int16_t, uint16_t, void* data) {
  auto* r = (Recursion*)data;
  if (r->calls++ == 0) {
    ctx->closing = 0;
    r->inner = rt_exec_pcode(ctx, nullptr, r->block);
  }
  return 0;
}

TEST(RtThreadMap, ARecursiveRunOfAnInstrumentedBlock) {
  Engine t;
  ObPcodeBlock* b = t.block({SM_PUSH_CONST_INT, 1, SM_POP, SM_HALT, 0, SM_RETURN, 0, 0}, 1, {{1, 0}, {2, 6}});
  Recursion r{b};
  rt_event_set_script(recurse, &r);
  std::string file = t.trace_on({RT_TRC_INSTR});
  EXPECT_EQ(t.run(b), 0);
  EXPECT_EQ(r.calls, 2);
  EXPECT_EQ(r.inner, 0);
  std::string text = t.trace_text(file);
  EXPECT_NE(text.find("Executing pcode #6 (SM_HALT 0) at\tline 2"), std::string::npos) << text;
  EXPECT_EQ(Engine::thread_word(b, 0), Engine::handler_word(SM_PUSH_CONST_INT));
  EXPECT_EQ(Engine::thread_word(b, 12), Engine::handler_word(SM_HALT));
}

struct Debugger {
  std::vector<RtLocation> stops;
  std::vector<int16_t> answers;
};
Debugger* g_debugger = nullptr;

int16_t debugger_proc(void*, void* location) {
  RtLocation loc;
  memcpy(&loc, location, sizeof loc);
  g_debugger->stops.push_back(loc);
  if (g_debugger->answers.empty()) return 1;
  int16_t a = g_debugger->answers.front();
  g_debugger->answers.erase(g_debugger->answers.begin());
  return a;
}

struct Debugging : Engine {
  Debugger d;
  ObRunStackEntry entry_run;
  RtLocation* bp;
  Debugging() {
    g_debugger = &d;
    memset(&entry_run, 0, sizeof entry_run);
    entry_run.group = 4;
    entry_run.class_id = 0x8002;
    entry_run.symbol = 0x8001;
    ctx->current_run_entry = &entry_run;
    engine->breakpoints = SHLIST_NEW(storage, ctx->perm_pool);
    engine->debugger = (RtDebugCallback)(void*)debugger_proc;
    bp = (RtLocation*)KVSTG_ALLOC(storage, sizeof(RtLocation), ctx->perm_pool);
    *bp = RtLocation{4, 0x8002, 0x8001, 11};
    SHLIST_INSERT(engine->breakpoints, bp);
  }
  ~Debugging() {
    SHLIST_DELETEFREE(engine->breakpoints);
    engine->breakpoints = nullptr;
    ctx->current_run_entry = nullptr;
    g_debugger = nullptr;
  }
};

TEST(RtThreadMap, BreakpointStopsAndTheDebuggersAnswers) {
  {
    Debugging t;
    EXPECT_EQ(t.run(t.block(kCode, 1, kLines)), 1);
    ASSERT_EQ(t.d.stops.size(), 1u);  // the breakpoint at line 11
    EXPECT_EQ(v(t.d.stops[0].line), 11);
    EXPECT_EQ(v(t.d.stops[0].routine), 0x8001);
    EXPECT_EQ(v(t.engine->step_line), 11);
  }
  {
    // Answer 2 stops the run; one more call-back with a record of zeros.
    Debugging t;
    t.d.answers = {2};
    EXPECT_EQ(t.run(t.block(kCode, 1, kLines)), 0);
    ASSERT_EQ(t.d.stops.size(), 2u);
    EXPECT_EQ(v(t.d.stops[1].line), 0);
    EXPECT_EQ(v(t.d.stops[1].group), 0);
  }
  {
    // Stepping: every instruction that starts a line stops; 3 keeps stepping;
    // at the return of the outermost script a zero record ends the step.
    Debugging t;
    t.engine->step = 1;
    t.d.answers = {3, 3};
    EXPECT_EQ(t.run(t.block(kCode, 1, kLines)), 1);
    ASSERT_EQ(t.d.stops.size(), 3u);
    EXPECT_EQ(v(t.d.stops[0].line), 10);
    EXPECT_EQ(v(t.d.stops[1].line), 11);
    EXPECT_EQ(v(t.d.stops[2].line), 0);
    EXPECT_EQ(v(t.engine->step), 0);
  }
  {
    // A routine without a breakpoint and no stepping runs uninstrumented.
    Debugging t;
    t.entry_run.symbol = 0x8005;
    ObPcodeBlock* b = t.block(kCode, 1, kLines);
    EXPECT_EQ(t.run(b), 1);
    EXPECT_TRUE(t.d.stops.empty());
  }
}

}  // namespace
