// A sequence run as one under the debugger and the trace: a breakpoint on
// its second instruction stops before the store, the trace lists each of
// its instructions, and once the instrumented run ends the internal handler
// is back in the thread and runs the next time.
#include <string.h>

#include "rt/rtdebug.h"
#include "rt/rtrun.h"
#include "ob/obglbsym.h"
#include "ob/obglobal.h"
#include "ob/oblksym.h"
#include "rtexec_fixture.h"

using rtexec_fixture::Engine;
using rtexec_fixture::Scripts;
using typedefs_fixture::v;

namespace {

struct Stops {
  std::vector<uint16_t> lines;
  std::vector<uint32_t> x_at_stop;
  OtValue* x = nullptr;
};

int16_t record_stop(void* data, void* location) {
  auto* s = (Stops*)data;
  RtLocation loc;
  memcpy(&loc, location, sizeof loc);
  s->lines.push_back(loc.line);
  s->x_at_stop.push_back(s->x->data.u32);
  return 1;
}

// The clicked script: x = y + 5 on two shared long variables of the group,
//   0 PUSH_SHARED_VAR_LV x  line 10     4 PUSH_SHARED_VAR y  line 11
//   8 PUSH_CONST_LONG 5     14 ADD_LONG  16 ASSIGN_LONG      18 RETURN  line 12
struct FusedScript : Scripts {
  ObPcodeBlock* b;
  uint16_t routine = 0;
  ObInstId inst;
  OtValue* x;
  OtValue* y;
  FusedScript() {
    declare_events({{"clicked", 1}});
    if (!g->symbols.lookup) ob_init_looksym(ctx, &g->symbols, 8, 16, 100, g->pool);
    if (!g->glbsym) g->glbsym = ob_init_glbsym(ctx, 10, g->pool);
    uint16_t status = 0;
    uint16_t flags = OT_FLAGS_INT32 & ~OT_FLAG_INUSE;
    uint16_t xi = OB_GLOBAL_VAR_DECLARE(ctx, g, "x", flags, 0, OT_TYPE_LONG, &status);
    uint16_t yi = OB_GLOBAL_VAR_DECLARE(ctx, g, "y", flags, 0, OT_TYPE_LONG, &status);
    b = script("clicked", {SM_PUSH_SHARED_VAR_LV, xi, SM_PUSH_SHARED_VAR, yi, SM_PUSH_CONST_LONG, 5, 0, SM_ADD_LONG,
                           SM_ASSIGN_LONG, SM_RETURN, 0, 0});
    script_lines(b, {{10, 0}, {11, 4}, {12, 18}});
    routine = event_routine_id(b);
    inst = create();
    x = &ob_var_entry(&g->symbols, xi)->value;
    y = &ob_var_entry(&g->symbols, yi)->value;
    x->flags = y->flags = flags;
  }
  uint16_t clicked() { return RT_EVT_EXECUTE(engine, inst, 1); }
  bool internal_first() const { return Engine::thread_word(b, 0) != Engine::handler_word(SM_PUSH_SHARED_VAR_LV); }
};

TEST(RtFuseDebug, ABreakpointOnTheSecondInstructionStopsBeforeTheStore) {
  FusedScript t;
  t.y->data.u32 = 7;
  t.clicked();
  EXPECT_EQ(t.x->data.u32, 12u);
  ASSERT_TRUE(t.internal_first());
  Stops s;
  s.x = t.x;
  t.x->data.u32 = 0;
  ASSERT_EQ(RT_START_DEBUG(t.engine, record_stop, &s), 1);
  ASSERT_EQ(RT_BREAKPOINT(t.engine, 1, OB_CLASS_HANDLE(t.g->id, t.cls), t.routine, 11), 1);
  t.clicked();
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(s.lines[0], 11);
  EXPECT_EQ(s.x_at_stop[0], 0u);  // the store had not run
  EXPECT_EQ(t.x->data.u32, 12u);
  RT_STOP_DEBUG(t.engine);
  // The sequence runs as one again.
  EXPECT_TRUE(t.internal_first());
  t.y->data.u32 = 8;
  t.clicked();
  EXPECT_EQ(t.x->data.u32, 13u);
}

TEST(RtFuseDebug, TheTraceListsEveryInstructionOfASequence) {
  FusedScript t;
  t.y->data.u32 = 1;
  std::string file = t.trace_on({RT_TRC_INSTR});
  t.clicked();
  std::string text = t.trace_text(file);
  size_t at = 0;
  for (const char* name : {"(SM_PUSH_SHARED_VAR_LV", "(SM_PUSH_SHARED_VAR ", "(SM_PUSH_CONST_LONG", "(SM_ADD_LONG",
                           "(SM_ASSIGN_LONG", "(SM_RETURN"}) {
    at = text.find(name, at);
    ASSERT_NE(at, std::string::npos) << name << "\n" << text;
  }
  EXPECT_EQ(t.x->data.u32, 6u);
  EXPECT_TRUE(t.internal_first());
}

}  // namespace
