// Running event scripts: the results of a window event, the trace lines,
// the close event of a halt.
#include "rtexec_fixture.h"

using rtexec_fixture::Scripts;
using typedefs_fixture::v;

namespace {

TEST(RtEvent, ResultsOfAWindowEvent) {
  Scripts t;
  t.declare_events({{"clicked", 1}, {"open", 2}, {"close", 3}});
  t.script("clicked", {SM_PUSH_CONST_INT, 5, SM_POP, SM_RETURN, 0, 0});
  t.script("close", {SM_NOOP});
  ObInstId inst = t.create();
  ASSERT_NE(OB_INST_SLOT(inst), -1);
  EXPECT_EQ(RT_EVT_EXECUTE(t.engine, inst, 1), 0);  // ran to its end
  EXPECT_EQ(RT_EVT_EXECUTE(t.engine, inst, 2), 1);  // no script
  EXPECT_EQ(RT_EVT_EXECUTE(t.engine, inst, 3), 2);  // ended by an error
  EXPECT_EQ(rt_error_last(), 560);
  EXPECT_EQ(RT_EVT_EXECUTE(t.engine, inst, 99), 3);  // no such event
  EXPECT_EQ(RT_EVT_EXECUTE(t.engine, OB_INST_ID(t.g->id, 0x8000 | 60), 1), 3);  // no such instance
  // The object manager restored: no routine, no instance, no group left over.
  EXPECT_EQ(v(t.ctx->current_run_entry), nullptr);
  EXPECT_EQ(v(t.ctx->current_inst_slot), -1);
  EXPECT_EQ(t.depth(), 0u);
  // In development mode nothing runs.
  t.ctx->mode = OB_MODE_DEVELOP;
  EXPECT_EQ(RT_EVT_EXECUTE(t.engine, inst, 1), 3);
  t.ctx->mode = OB_MODE_RUN_EXE;
  // By index: the same without the token look-up.
  uint16_t clicked = ob_type_eventtoken_ref(t.ctx, t.g, t.cls, 1);
  EXPECT_EQ(RT_EVT_HANDLER(t.engine, inst, clicked), 0);
  EXPECT_EQ(v(t.engine->event_index), 0);
}

TEST(RtEvent, TraceLines) {
  Scripts t;
  t.declare_events({{"clicked", 1}, {"open", 2}});
  t.script("clicked", {SM_RETURN, 0, 0});
  ObInstId inst = t.create();
  std::string file = t.trace_on({RT_TRC_FIRED, RT_TRC_EVENTS});
  EXPECT_EQ(RT_EVT_EXECUTE(t.engine, inst, 99), 3);  // nothing written
  EXPECT_EQ(RT_EVT_EXECUTE(t.engine, inst, 2), 1);   // only the "Event" line
  EXPECT_EQ(RT_EVT_EXECUTE(t.engine, inst, 1), 0);
  std::string text = t.trace_text(file);
  EXPECT_EQ(text,
            "Event\tOPEN for class WIN_MAIN, lib entry WIN_APP.WIN\r\n"
            "Event\tCLICKED for class WIN_MAIN, lib entry WIN_APP.WIN\r\n"
            "Executing\tevent script\tCLICKED for class WIN_MAIN, lib entry WIN_APP.WIN\r\n"
            "End event\tscript\tCLICKED for class WIN_MAIN, lib entry WIN_APP.WIN\r\n"
            "\r\n");
}

TEST(RtEvent, TheCloseEventOfAHaltRunsOnceWithTheHaltCleared) {
  Scripts t;
  t.declare_events({{"close", 3}, {"clicked", 1}});
  // The close script halts again: that only ends the close script.
  t.script("close", {SM_HALT, 0, SM_RETURN, 0, 0});
  t.script("clicked", {SM_HALT, 0, SM_RETURN, 0, 0});
  ObInstId app = t.create();
  uint16_t close = ob_type_eventtoken_ref(t.ctx, t.g, t.cls, 3);
  // The engine's close event is event 2 of the application object.
  if (close != 2) GTEST_SKIP() << "close is event " << close;
  RT_SET_CLASS_HANDLE(t.engine, OB_CLASS_HANDLE(t.g->id, t.cls), app);
  EXPECT_EQ(RT_EVT_EXECUTE(t.engine, app, 1), 2);
  EXPECT_EQ(v(t.engine->halted), 1);
  EXPECT_EQ(v(t.engine->closing), 1);
  EXPECT_EQ(v(t.engine->close_nesting), 0);
  // Halted: nothing runs any more.
  EXPECT_EQ(RT_EVT_EXECUTE(t.engine, app, 1), 2);
}

}  // namespace
