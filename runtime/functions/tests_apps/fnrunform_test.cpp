// FN_RUNFORM: a window object runs as a sheet of the caller's MDI frame in a
// nested run of its own (a run context of the caller's engine), taking the
// place of one of the caller's sheets; the sheet's destruction ends the
// nested loop and run, and the caller's FnContext, lists and resource cache
// are as they were.  Also FN_RUNAPPLICATION's link failure and the active
// window of a run without records.
#include <gtest/gtest.h>

#include <string.h>

#include "fn/fnrunctl.h"
#include "fn/fnwindow.h"
#include "rt/rtrun.h"
#include "window_support.h"
#include "win16/testhooks.h"
#include "win16/dialog.h"
#include "win16/mdi.h"
#include "win16/timer.h"

namespace {

using wintest::AsmRun;
using wintest::v;

const char* kApp = R"(object application shop
  uses sheetwin
end
object window framewin
  set windowtype 4
  set title "Frame"
  set visible 1
  set enabled 1
  set titlebar 1
  set width 1600
  set height 1200
  control mdiclient client
    set visible 1
  end control
end
object window sheetwin
  set title "Sheet"
  set visible 1
  set enabled 1
  set titlebar 1
  set width 600
  set height 400
end
)";

TEST(RunForm, AWindowRunsAsASheetOfTheCallersFrameInANestedRun) {
  AsmRun r(kApp);
  ObInstId fo = r.create("framewin");
  ASSERT_EQ(fn_window_create(r.engine, fo, 0), 1);
  HWND frame = r.window_of(fo);
  HWND client = GetDlgItem(frame, FN_MDICLIENT_ID);
  ASSERT_EQ(fn_sheet_create(r.engine, r.create("sheetwin"), frame, -1, 0), 1);
  HWND placeholder = LOWORD(SendMessage(client, WM_MDIGETACTIVE, 0, 0));
  ASSERT_TRUE(IsWindow(placeholder));
  // What the caller has before.
  FnContext* caller = r.fn;
  FnContext before = *caller;
  uint16_t records = fn_ctl_count(r.engine);
  FnWindowRec* frame_record = fn_wndrec_of(frame);
  // The nested run's context: a run context of the caller's engine.
  RtEngineContext* run = RT_CREATE_RUN_CONTEXT(r.engine);
  ASSERT_NE(run, nullptr);
  ASSERT_EQ(v(run->fn_context), caller);
  {
    std::lock_guard<std::mutex> lock(AsmRun::runs_lock());
    AsmRun::runs()[run] = &r;
  }
  // The user closes the new sheet once it is there.
  static HWND placed, sheet;
  static FnContext* nested;
  static RtEngineContext* nested_engine;
  static uint32_t sheet_run;
  sheet_run = 0;
  placed = placeholder;
  sheet = 0;
  nested = nullptr;
  nested_engine = run;
  SetTimer(frame, 77, 10, [](HWND f, UINT, UINT, DWORD) {
    HWND active = LOWORD(SendMessage(GetDlgItem(f, FN_MDICLIENT_ID), WM_MDIGETACTIVE, 0, 0));
    if (!active || active == placed || sheet) return;
    sheet = active;
    nested = fn_context(nested_engine);
    sheet_run = static_cast<uint32_t>(GetWindowLong(active, FN_WINDOW_RUN_LONG));
    PostMessage(active, WM_CLOSE, 0, 0);
  });
  int16_t group = OB_GROUP_REFERENCE(run->ob, r.lib.c_str(), "shop", OB_SYSCLS_APPLICATION);
  int16_t sheet_group = OB_GROUP_REFERENCE(run->ob, r.lib.c_str(), "sheetwin", OB_SYSCLS_WINDOW);
  ASSERT_NE(group, OB_NO_GROUP);
  uint16_t accelerate = 0, accelerators = 0;
  FnRunFormRequest request{};
  request.sheet = placeholder;
  request.frame = frame;
  request.mdiClient = client;
  request.acceleratorFlag = &accelerate;
  request.appClassName = "shop";
  request.currentAccelerators = &accelerators;
  request.group = group;
  request.windowClass = OB_CLASS_REFERENCE(run->ob, sheet_group, "sheetwin");
  RECT place;
  GetWindowRect(placeholder, &place);
  EXPECT_EQ(FN_RUNFORM(run, &request), 1);
  {
    std::lock_guard<std::mutex> lock(AsmRun::runs_lock());
    AsmRun::runs().erase(run);
  }
  ASSERT_NE(sheet, 0);
  EXPECT_NE(nested, caller) << "the nested run had a FnContext of its own";
  EXPECT_NE(sheet_run, 0u);
  EXPECT_NE(sheet_run, fn_run_id(caller)) << "the sheet carries the nested run's own id";
  EXPECT_FALSE(IsWindow(sheet)) << "closed, which ended the nested run";
  // The caller's context, lists and cache are as before; its frame keeps
  // its record.
  EXPECT_EQ(v(r.engine->fn_context), caller);
  EXPECT_EQ(v(caller->controls), v(before.controls));
  EXPECT_EQ(v(caller->resourceCache), v(before.resourceCache));
  EXPECT_EQ(v(caller->menuItems), v(before.menuItems));
  EXPECT_EQ(v(caller->openFiles), v(before.openFiles));
  EXPECT_EQ(v(caller->timerWindow), v(before.timerWindow));
  EXPECT_EQ(fn_ctl_count(r.engine), records);
  EXPECT_EQ(fn_wndrec_of(frame), frame_record);
  EXPECT_TRUE(IsWindow(placeholder));
  KillTimer(frame, 77);
  fn_window_close_all(r.engine, 1);
}

// A quit that names no live form run of the task ends the form loop only;
// the nested run then ends with its sheet, and the caller is as before.
TEST(RunForm, AQuitOfNoFormRunEndsTheLoopAndTheRunItsSheet) {
  AsmRun r(kApp);
  ObInstId fo = r.create("framewin");
  ASSERT_EQ(fn_window_create(r.engine, fo, 0), 1);
  HWND frame = r.window_of(fo);
  HWND client = GetDlgItem(frame, FN_MDICLIENT_ID);
  uint16_t records = fn_ctl_count(r.engine);
  RtEngineContext* run = RT_CREATE_RUN_CONTEXT(r.engine);
  ASSERT_NE(run, nullptr);
  static HWND sheet;
  static uint16_t caller_run;
  sheet = 0;
  caller_run = fn_run_id(r.fn);
  SetTimer(frame, 78, 10, [](HWND f, UINT, UINT, DWORD) {
    HWND active = LOWORD(SendMessage(GetDlgItem(f, FN_MDICLIENT_ID), WM_MDIGETACTIVE, 0, 0));
    if (!active || sheet) return;
    sheet = active;
    // The caller's run is no form run: its id ends nothing but the loop.
    PostQuitMessage(0);
    (void)caller_run;
  });
  int16_t group = OB_GROUP_REFERENCE(run->ob, r.lib.c_str(), "shop", OB_SYSCLS_APPLICATION);
  int16_t sheet_group = OB_GROUP_REFERENCE(run->ob, r.lib.c_str(), "sheetwin", OB_SYSCLS_WINDOW);
  uint16_t accelerate = 0, accelerators = 0;
  FnRunFormRequest request{};
  request.frame = frame;
  request.mdiClient = client;
  request.acceleratorFlag = &accelerate;
  request.appClassName = "shop";
  request.currentAccelerators = &accelerators;
  request.group = group;
  request.windowClass = OB_CLASS_REFERENCE(run->ob, sheet_group, "sheetwin");
  EXPECT_EQ(FN_RUNFORM(run, &request), 1);
  KillTimer(frame, 78);
  ASSERT_NE(sheet, 0);
  EXPECT_FALSE(IsWindow(sheet)) << "the sheet went with its run";
  EXPECT_EQ(v(r.engine->fn_context), r.fn);
  EXPECT_EQ(fn_ctl_count(r.engine), records);
  EXPECT_TRUE(IsWindow(frame));
  fn_window_close_all(r.engine, 1);
}

TEST(RunForm, ALinkFailureOfARunBeepsOnceAndShowsNoBox) {
  AsmRun r(kApp);
  // A development tool's context runs the application from its libraries.
  r.ob->mode = OB_MODE_DEVELOP;
  unsigned beeps = w16::beep_count(), boxes = w16::msgbox_log().size();
  EXPECT_NE(FN_RUNAPPLICATION(r.engine, 0, r.lib.c_str(), "nowhere", 0, 0), 1) << "no such application";
  EXPECT_EQ(w16::beep_count(), beeps + 1);
  // The same for a form run: the caller's FnContext stays the engine's.
  RtEngineContext* run = RT_CREATE_RUN_CONTEXT(r.engine);
  ASSERT_NE(run, nullptr);
  FnRunFormRequest request{};
  request.group = OB_NO_GROUP;
  request.appClassName = "nowhere";
  EXPECT_NE(FN_RUNFORM(run, &request), 1);
  EXPECT_EQ(w16::beep_count(), beeps + 2);
  EXPECT_EQ(v(r.engine->fn_context), r.fn);
  EXPECT_EQ(w16::msgbox_log().size(), boxes);
  EXPECT_EQ(v(r.fn->runActive), 0);
}

// An application run from its libraries on the caller's engine: its open
// event runs, no window keeps the run, the teardown runs its close event;
// the FnContext shows a run not from an executable.
TEST(RunForm, AnApplicationRunsFromItsLibraries) {
  AsmRun r(kApp);
  r.ob->mode = OB_MODE_DEVELOP;
  r.calls.clear();
  rt_event_reset();
  EXPECT_EQ(FN_RUNAPPLICATION(r.engine, 77, r.lib.c_str(), "shop", 5, 1), 1);
  EXPECT_GE(rt_event_count(), 3) << "create, open and close of the application";
  EXPECT_EQ(rt_event_last_index(), 1) << "the application object was destroyed last";
  EXPECT_EQ(v(r.fn->showState), 0xFFFF);
  EXPECT_EQ(v(r.fn->windowInstance), 77);
  EXPECT_EQ(v(r.fn->appIcon), 5);
  EXPECT_EQ(v(r.fn->runActive), 0);
  EXPECT_EQ(v(r.engine->group_check), 0) << "run flag bit 0: no group checks";
}

TEST(RunForm, TheActiveWindowOfARunWithoutRecordsIsNone) {
  AsmRun r(kApp);
  ObInstId s = r.create("sheetwin");
  ASSERT_EQ(fn_window_create(r.engine, s, 0), 1);
  HWND w = r.window_of(s);
  EXPECT_EQ(FN_RTACTIVEWND(r.engine), w);
  DestroyWindow(w);
  EXPECT_EQ(fn_ctl_count(r.engine), 0);
  EXPECT_EQ(v(r.fn->activeWindow), w) << "the field still holds the handle";
  EXPECT_EQ(FN_RTACTIVEWND(r.engine), 0);
}

}  // namespace
