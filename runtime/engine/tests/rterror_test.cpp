// Run-time errors: the string table's texts, the error box with the place of
// the error and the halted run, the flags that answer at once, the
// system-error event that takes an error (the error object filled, the
// script continues) and an error raised inside it, bounded formatting, a
// pending WM_QUIT posted again unchanged, and the fatal-error box.
#include <string>
#include <vector>

#include "rterror_fixture.h"
#include "win16/module.h"
#include "win16/task.h"

// The run's windows, as kvfuncs would end them: each call is noted with the
// number of boxes shown before it.  (Answers as kvfuncs' entries do.)
namespace {
// Shared by every test in the program and not reset by Machine, so a test that checks this string
// must clear it first.
std::string g_window_calls;
// The box log is read at the moment of the call, so each entry fixes the order of window calls and
// boxes. A suspend made before the first box reads "suspend 1 after 0 boxes;". Machine clears the
// box log, so the count starts at 0 for each machine.
void note_window_call(const char* what, int16_t flag) {
  g_window_calls += std::string(what) + " " + std::to_string(flag) + " after " +
                    std::to_string(w16::msgbox_log().size()) + " boxes;";
}
}  // namespace

// Defined outside the unnamed namespace and with C linkage, so the engine's calls by this name
// link to it. The same holds for FN_RTTERMINATE below.
extern "C" int16_t FN_RTSUSPEND(RtEngineContext*, int16_t flag) {
  note_window_call("suspend", flag);
  return 1;
}

extern "C" int16_t FN_RTTERMINATE(RtEngineContext*, int16_t flag) {
  note_window_call("terminate", flag);
  return 1;
}

namespace {

using rterror_fixture::App;
using rterror_fixture::Machine;
using rterror_fixture::v;

// The text comes from the temporary pool, so it is copied to a string and its block freed here. A
// null answer becomes "<null>", which makes a text that cannot be loaded fail as a plain mismatch
// instead of building a string from a null pointer.
std::string text(Machine& r, uint16_t id) {
  char* t = rt_load_error_text(&r.engine, id, r.ctx->temp_pool);
  std::string s = t ? t : "<null>";
  if (t) KVSTG_FREE(r.storage, t);
  return s;
}

// The texts are compared as stored: rt_load_error_text fills in no arguments, so %s and %04d stay
// in the expected strings. The id is printed with each mismatch, and one wrong text does not end
// the loop.
TEST(RtError, EveryTextOfTheStringTable) {
  const std::pair<uint16_t, const char*> texts[] = {
      {100, "Kolvane Application Execution Error (R%04d)"},
      {101, "Kolvane Unable To Continue"},
      {102, "Fatal Application Error.\n\nOccurred"},
      {103, "Application terminated.\n\nError: %s"},
      {104, " at line %d in %s event"},
      {105, " at line %d in function %s"},
      {106, " of object %s of %s."},
      {107, " of object %s."},
      {501, "Divide by zero"},
      {502, "Null object reference"},
      {503, "Array boundary exceeded"},
      {504, "Enumerated value is out of range for function"},
      {505, "Negative value encountered in function"},
      {506, "Invalid Gridvane row/column specified"},
      {507, "Unresolvable external when linking reference"},
      {508, "Reference of array with null subscript"},
      {509, "DLL function not found in current application"},
      {510, "Unsupported argument type in DLL function %s"},
      {511, "Object file is out of date, must be converted to current version"},
      {512, "Gridvane column type does not match GetItem type"},
      {513, "Unresolved attribute reference"},
      {514, "Error opening DLL library %s for external function"},
      {515, "Error calling external function %s"},
      {516, "Maximum string size exceeded"},
      {517, "Gridvane referenced in Gridvane object does not exist"},
      {518, "Function doesn't return value"},
      {519, "Cannot convert %s in Any variable to %s"},
      {520, "Database command has not been successfully prepared"},
      {521, "Bad runtime function reference"},
      {522, "Unknown object type: %s"},
      {523, "Cannot assign object of type %s to variable of type %s"},
      {524, "Function call doesn't match its definition"},
      {525, "Double or Real expression has overflowed"},
      {526, "Field %s assignment not supported"},
      {527, "Cannot take a negative to a non-integer power"},
      {528, "VBX Error: %s"},
      {529, "unused"},
      {530, "External object does not support data type %s"},
      {531, "External object data type %s not supported"},
      {532, "Name not found calling external object function %s"},
      {533, "Invalid parameter type calling external object function %s"},
      {534, "Incorrect number of parameters calling external object function %s"},
      {535, "Error calling external object function %s"},
      {536, "Name not found accessing external object attribute %s"},
      {537, "Type mismatch accessing external object attribute %s"},
      {538, "Incorrect number of subscripts accessing external object attribute %s"},
      {539, "Error accessing external object attribute %s"},
      {540, "Mismatched ANY data types in expression: %s, %s"},
      {541, "Illegal ANY data type in expression: %s"},
      {542,
       "Specified argument type differs from required argument type at runtime in DLL function %s.\n (invalid stack "
       "pointer on return from function call)"},
      {543, "Parent object doesn't exist"},
      {544, "Function has conflicting argument or return type in ancestor"},
      {545, "Internal table overflow. Maximum number of objects exceeded"},
      {546, "unused"},
      {547, "unused"},
      {548, "unused"},
      {549, "unused"},
      {550, "Application reference could not be resolved"},
      {551, "Failure loading dynamic library"},
      {552, "Missing ancestor object %s"},
      {553, "Missing ancestor object %s in %s"},
      {554, "Conflicting ancestor object %s in %s and %s"},
      {555, "Window close occurred processing yield function"},
      {556, "Database Interface does not support Remote Procedure Calls"},
      {557, "Database Interface does not support Array variables (function %s)"},
      {558, "Blob variable for %s cannot be empty"},
      {559, "Maximum %s size %ld (%ld) exceeded for %s"},
      {560, "Internal Runtime Engine failure.  Contact Tarnwell Tech. Support. (NOOP)"},
      {701, "Cursor is not open"},
      {702, "Procedure has not been executed or has no results"},
      {703, "Cursor is already open"},
      {704, "Procedure has already been executed"},
      {705, "Mismatch between retrieve columns and fetch columns"},
      {706, "Select returned more than one row"},
      {707, "Login failed"},
      {708, "Transaction not connected"},
      {709, "Transaction already connected"},
      {710, "Commit invalid when autocommit = TRUE"},
      {711, "Rollback invalid when autocommit = TRUE"},
      {712, "Database does not support WHERE CURRENT OF <cursor-name>"},
      {713, "Mismatch between prepared number of substitution variables and execute parameters"},
      {714, "Database does not support FETCH ( FIRST/LAST/PRIOR )"},
      {715, "Open <cursor> or execute <procedure> must reference DESCRIPTOR"},
      {716, "Database statement must refer to blob variable"},
      {717, "Blob variable for UPDATEBLOB cannot be empty"},
      {800, " referenced from object '%s'"},
      {901, "Unresolved Gridvane '%s'"},
      {902, "Unresolved resource '%s'"},
      {903, "Unresolved external class '%s'"},
      {904, "Unresolved external function '%s'"},
      {905, "Unresolved external variable '%s'"},
      {951, "Create of .EXE file failed"},
      {952, "Missing application object"},
      {906, ""},
      {960, ""},
  };
  Machine r;
  for (auto& t : texts) EXPECT_EQ(text(r, t.first), t.second) << t.first;
}

// Flags of the box RT_ERROR shows. The fatal-error box at the end uses MB_SYSTEMMODAL and no icon
// instead.
constexpr UINT kErrorBox = MB_OK | MB_TASKMODAL | MB_ICONSTOP;

TEST(RtError, WithoutASystemErrorScriptTheBoxNamesThePlaceAndTheRunHalts) {
  Machine r;
  // Tracing has to be on before the error is raised, as the trace is written while RT_ERROR runs.
  r.tracing({32});
  g_window_calls.clear();
  // An answer of 0 tells the caller to unwind its script, and 1 to go on with it.
  EXPECT_EQ(RT_ERROR(&r.engine, 501), 0);
  // Dispatch is suspended before the box, the windows are ended after it.
  EXPECT_EQ(g_window_calls, "suspend 1 after 0 boxes;terminate 1 after 1 boxes;");
  EXPECT_EQ(v(r.engine.halted), 1);
  // The end of the run rolls the open transactions back.
  EXPECT_EQ(rt_run_end_commits(&r.engine), 0);
  auto boxes = r.boxes();
  // ASSERT leaves the test here, so boxes[0] is not read from an empty log.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Kolvane Application Execution Error (R0001)");
  EXPECT_EQ(boxes[0].text,
            "Application terminated.\n\nError: Divide by zero at line 12 in clicked event of object okbutton of "
            "mainwin.");
  EXPECT_EQ(boxes[0].flags, kErrorBox);
  // Halted: a later error answers 0 at once and shows nothing.
  EXPECT_EQ(RT_ERROR(&r.engine, 502), 0);
  EXPECT_EQ(r.boxes().size(), 1u);
  // written() closes the trace before it reads the file, so it comes after the last error. It also
  // turns CR LF into "\n", which the expected texts rely on.
  std::string t = r.written();
  EXPECT_NE(t.find("Application terminated.\n\nError: Divide by zero at line 12 in clicked event of object "
                   "okbutton of mainwin.\n"),
            std::string::npos)
      << t;
  // Both positions are checked against npos on their own, because npos is the largest size_t and a
  // missing second line would still pass the a < b comparison.
  size_t a = t.find("Initiating shutdown code\n"), b = t.find("Terminating shutdown code\n");
  EXPECT_NE(a, std::string::npos) << t;
  EXPECT_NE(b, std::string::npos) << t;
  EXPECT_LT(a, b);
}

// Each flag of a case changes one part of the fixture's running script, which is the clicked event
// of okbutton in mainwin. The ending then shows which parts of the place are printed: line, event
// or function, object, and group.
TEST(RtError, ThePlaceOfTheBox) {
  struct Case {
    const char* name;
    uint16_t error;
    bool own_class, function, global, no_routine;
    const char* ending;
  };
  const Case cases[] = {
      {"control event", 503, false, false, false, false,
       "Array boundary exceeded at line 12 in clicked event of object okbutton of mainwin."},
      {"the window's own event", 503, true, false, false, false,
       "Array boundary exceeded at line 12 in open event of object mainwin."},
      {"object function", 516, true, true, false, false,
       "Maximum string size exceeded at line 12 in function open of object mainwin."},
      {"global function", 516, true, true, true, false, "Maximum string size exceeded at line 12 in function open"},
      {"fatal: no place", 551, false, false, false, false, "Failure loading dynamic library"},
      {"no running routine", 501, false, false, false, true, "Divide by zero"},
  };
  // Each case needs a machine of its own, since an error halts the engine and a halted engine
  // shows no further box.
  for (const Case& c : cases) {
    Machine r;
    // The entry's own name is kept to be put back below. The local array fun ends before the
    // machine is destroyed, so the group table must not point at it by then.
    char* entry = r.ctx->group_table[r.win->id].name;
    char fun[] = "mainwin.fun";
    // Class and symbol change together, since the open script belongs to mainwin. The class then
    // bears the name of its group, and the place ends in the short form "of object mainwin."
    // instead of "of object okbutton of mainwin."
    if (c.own_class) r.run.class_id = r.mainwin, r.run.symbol = r.open;
    // The fixture sets this word to 2 for an event; with 3 the place reads "in function open"
    // instead of "in open event".
    if (c.function) r.run.words[0] = 3;
    // With a group entry named *.fun the place stops after the function's name and no object is
    // given.
    if (c.global) r.ctx->group_table[r.win->id].name = fun;
    if (c.no_routine) r.ctx->current_run_entry = nullptr;
    EXPECT_EQ(RT_ERROR(&r.engine, c.error), 0) << c.name;
    r.ctx->group_table[r.win->id].name = entry;
    auto boxes = r.boxes();
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    EXPECT_EQ(boxes[0].text, std::string("Application terminated.\n\nError: ") + c.ending) << c.name;
  }
}

// Each block takes a fresh machine and sets one flag or mode. What is checked is the answer, the
// boxes, the window calls, and whether rt_run_end_commits still answers 1, so that the run's end
// commits instead of rolling back.
TEST(RtError, FlagsThatAnswerAtOnce) {
  {
    // Every error continues: nothing is shown or changed.
    Machine r;
    // The answer is 1 for plain and formatted errors alike, so the calling script goes on and the
    // run still ends with a commit.
    r.engine.error_continue = 1;
    EXPECT_EQ(RT_ERROR(&r.engine, 501), 1);
    EXPECT_EQ(_RT_FORMATTED_ERROR(&r.engine, 514, "a.dll"), 1);
    EXPECT_TRUE(r.boxes().empty());
    EXPECT_EQ(v(r.engine.halted), 0);
    EXPECT_EQ(rt_run_end_commits(&r.engine), 1);
  }
  {
    // A run without window updates ends the run's windows, no box.
    Machine r;
    // No box is shown here, so dispatch is not suspended first and terminate is the only window
    // call. The run still counts as failed and does not commit.
    r.ctx->mode = OB_MODE_NO_WINDOWS;
    g_window_calls.clear();
    EXPECT_EQ(RT_ERROR(&r.engine, 501), 0);
    EXPECT_TRUE(r.boxes().empty());
    EXPECT_EQ(g_window_calls, "terminate 1 after 0 boxes;");
    EXPECT_EQ(rt_run_end_commits(&r.engine), 0);
  }
  {
    // No shutdown: the box, 0, and the run is neither halted nor ended.
    Machine r;
    // The mode is set along with the flag because it decides whether the box appears:
    // OB_MODE_RUN_EXE shows it, OB_MODE_DEVELOP below does not.
    r.engine.no_shutdown = 1;
    r.ctx->mode = OB_MODE_RUN_EXE;
    g_window_calls.clear();
    EXPECT_EQ(RT_ERROR(&r.engine, 501), 0);
    EXPECT_EQ(r.boxes().size(), 1u);
    EXPECT_EQ(g_window_calls, "");
    EXPECT_EQ(v(r.engine.halted), 0);
    EXPECT_EQ(rt_run_end_commits(&r.engine), 1);
    // ... and in development mode not even the box.
    r.ctx->mode = OB_MODE_DEVELOP;
    EXPECT_EQ(RT_ERROR(&r.engine, 501), 0);
    // The count is still the one box of the run before, so the second error added none.
    EXPECT_EQ(r.boxes().size(), 1u);
  }
  {
    // Without an engine context nothing can be reported: unwind.
    Machine r;
    EXPECT_EQ(RT_ERROR(nullptr, 501), 0);
  }
}

// Both the orders for probe_script and its notes. The field app must be set before an error is
// raised, as the script reads the error object through it. An answer of 0 lets RT_ERROR return 1,
// while 2 makes it return 0. A nested_error of 0 raises nothing, and nested_answer stays -1 until
// a nested error has been answered.
struct EventProbe {
  App* app = nullptr;
  int calls = 0;
  uint16_t answer = 0;
  uint16_t nested_error = 0;
  int16_t nested_answer = -1;
  ObInstId instance = 0;
  uint16_t index = 0;
  // What the error object held when the event ran.
  int16_t number = 0;
  std::string message, group, cls, script;
  uint32_t line = 0;
};

// Stands in for the system-error script through rt_event_set_script. It copies the fields while
// the event runs, because a later error may fill the same object again. Fields 0 to 5 are number,
// text, group, class, script and line, in the order the App fixture lays them out.
uint16_t probe_script(RtEngineContext* ctx, int16_t group, int16_t slot, uint16_t index, void* data) {
  auto* p = static_cast<EventProbe*>(data);
  ++p->calls;
  p->instance = OB_INST_ID(group, slot);
  p->index = index;
  p->number = (int16_t)p->app->field(0)->data.w[0];
  p->message = p->app->text_field(1);
  p->group = p->app->text_field(2);
  p->cls = p->app->text_field(3);
  p->script = p->app->text_field(4);
  p->line = p->app->field(5)->data.u32;
  // Raised only after the fields are copied, so the notes describe the outer error whatever the
  // nested one does.
  if (p->nested_error) p->nested_answer = RT_ERROR(ctx, p->nested_error);
  return p->answer;
}

// The error object gets the bare message, and the place goes to its own fields instead of into the
// text. The number is the id less 500, as in the box caption: 501 is stored as 1 and 515 as 15.
TEST(RtError, TheSystemErrorEventTakesTheErrorAndTheScriptContinues) {
  App a;
  EventProbe p;
  p.app = &a;
  rt_event_set_script(probe_script, &p);
  EXPECT_EQ(RT_ERROR(&a.engine, 501), 1);
  EXPECT_EQ(p.calls, 1);
  // The fixture declares systemerror with the number 4, while the script is called with index 5.
  EXPECT_EQ(p.index, 5);
  EXPECT_EQ(p.instance, a.engine.app_instance);
  EXPECT_EQ(p.number, 1);
  EXPECT_EQ(p.message, "Divide by zero");
  EXPECT_EQ(p.group, "mainwin");
  EXPECT_EQ(p.cls, "okbutton");
  EXPECT_EQ(p.script, "clicked");
  EXPECT_EQ(p.line, 12u);
  // The fixture creates the fields as null, so filling them must also clear the null flag.
  EXPECT_EQ(v(a.field(0)->flags) & OT_FLAG_NULL, 0);
  EXPECT_TRUE(a.boxes().empty());
  EXPECT_EQ(v(a.engine.halted), 0);
  // A formatted error is stored formatted; an event that did not run to its
  // end makes the error unwind.
  p.answer = 2;
  EXPECT_EQ(_RT_FORMATTED_ERROR(&a.engine, 515, "calc"), 0);
  EXPECT_EQ(p.calls, 2);
  EXPECT_EQ(p.number, 15);
  EXPECT_EQ(p.message, "Error calling external function calc");
  // Fatal errors never reach the event.
  EXPECT_EQ(RT_ERROR(&a.engine, 551), 0);
  EXPECT_EQ(p.calls, 2);
  EXPECT_EQ(a.boxes().size(), 1u);
}

// The probe reads the fields through the fixture's error_slot and not through the variable. It can
// therefore still look at the object and show that it was left null.
TEST(RtError, WithoutAnErrorObjectTheEventStillRuns) {
  App a;
  EventProbe p;
  p.app = &a;
  rt_event_set_script(probe_script, &p);
  // The "error" variable holds no instance: nothing is filled.
  OtValue* g = OB_GET_GLOBAL_VAR_DATA(a.ctx, "error");
  ASSERT_NE(g, nullptr);
  // This is the half of the reference that holds the slot; the fixture stored the group in the
  // other half.
  g->data.w[1] = OT_NO_SLOT;
  EXPECT_EQ(RT_ERROR(&a.engine, 501), 1);
  EXPECT_EQ(p.calls, 1);
  EXPECT_EQ(p.message, "<none>");
  EXPECT_NE(v(a.field(0)->flags) & OT_FLAG_NULL, 0);
}

// Error 501 enters the event, and 503 is raised inside it. The inner error goes to the box and
// halts the run, and the outer one then answers 0 without a box of its own. The single caption,
// R0003, shows which of the two was reported.
TEST(RtError, AnErrorInsideTheSystemErrorEventGoesToTheBox) {
  App a;
  EventProbe p;
  p.app = &a;
  p.nested_error = 503;
  p.answer = 2;
  rt_event_set_script(probe_script, &p);
  EXPECT_EQ(RT_ERROR(&a.engine, 501), 0);
  EXPECT_EQ(p.calls, 1);  // never entered again from inside itself
  EXPECT_EQ(p.nested_answer, 0);
  auto boxes = a.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Kolvane Application Execution Error (R0003)");
  EXPECT_EQ(v(a.engine.halted), 1);
  // Once it has ended, the event takes errors again.
  a.engine.halted = 0;
  // With halted cleared by hand the engine takes errors again. The nested error must be switched
  // off too, or the event would raise 503 once more.
  p.nested_error = 0;
  p.answer = 0;
  // An answer of 1 and a second call show that the bar on re-entry ends with the event, even when
  // that event itself failed.
  EXPECT_EQ(RT_ERROR(&a.engine, 502), 1);
  EXPECT_EQ(p.calls, 2);
}

// The first error fits and is shown whole. The second has three names of 600 characters, and its
// box text stops at 255, which with the closing zero makes 256 bytes.
TEST(RtError, FormattedTextsAreCutToTheirBuffers) {
  Machine r;
  std::string name(600, 'x');
  EXPECT_EQ(_RT_FORMATTED_ERROR(&r.engine, 514, "user.dll"), 0);
  // Without this the second error would be answered at once and show no box.
  r.engine.halted = 0;
  EXPECT_EQ(_RT_FORMATTED_ERROR(&r.engine, 554, name.c_str(), name.c_str(), name.c_str()), 0);
  auto boxes = r.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text,
            "Application terminated.\n\nError: Error opening DLL library user.dll for external function at line 12 "
            "in clicked event of object okbutton of mainwin.");
  EXPECT_EQ(boxes[1].text.size(), 255u);
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the text.
  EXPECT_EQ(boxes[1].text.rfind("Application terminated.\n\nError: Conflicting ancestor object xxx", 0), 0u);
}

// A modal box's message loop ends at a WM_QUIT in the queue, so a quit that is already pending has
// to be kept apart from the box and still be there afterwards, with both parameters intact.
TEST(RtError, APendingQuitIsPostedAgainUnchanged) {
  Machine r;
  // A quit that ends a nested form run carries the engine context in lParam.
  ASSERT_TRUE(PostAppMessage(GetCurrentTask(), WM_QUIT, 3, 0x12345678));
  EXPECT_EQ(RT_ERROR(&r.engine, 501), 0);
  ASSERT_EQ(r.boxes().size(), 1u);
  MSG m;
  // The filter takes only WM_QUIT, and PM_REMOVE takes it off the queue. The second peek below
  // then proves that the quit was posted again once and not twice.
  ASSERT_TRUE(PeekMessage(&m, 0, WM_QUIT, WM_QUIT, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(v(m.wParam), 3);
  EXPECT_EQ(v(m.lParam), 0x12345678);
  EXPECT_FALSE(PeekMessage(&m, 0, WM_QUIT, WM_QUIT, PM_REMOVE | PM_NOYIELD));
  // The quit of PostQuitMessage keeps its exit code.
  r.engine.halted = 0;
  PostQuitMessage(7);
  EXPECT_EQ(RT_ERROR(&r.engine, 501), 0);
  ASSERT_TRUE(PeekMessage(&m, 0, WM_QUIT, WM_QUIT, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(v(m.wParam), 7);
  EXPECT_EQ(v(m.lParam), 0);
}

// RT_FATAL_ERROR describes the place in its own words. It prints the group entry's name with its
// extension, as in "mainwin.win", where the error box prints "mainwin".
TEST(RtError, TheFatalErrorBox) {
  Machine r;
  r.tracing({});
  SH_DBG_SET(r.trace, 1);
  // An event of a window: its name, the current instance's class, the entry.
  r.win->complex = ob_init_complex(r.ctx, 10, r.win->pool);
  uint16_t slot = ob_add_complex(r.ctx, r.win->complex);
  OtValue cell;
  cell.flags = OT_FLAGS_POINTER;
  cell.type = r.okbutton;
  cell.data.ptr = nullptr;
  // An instance without fields or data is enough here, as the box needs only the class held in the
  // cell's type.
  ob_complex_fill_instance(slot, 0, 0, &cell, -1, -1, r.win->complex);
  r.ctx->current_inst_group = r.win->id;
  // The slot is marked as belonging to the group's own table, the same form in which App keeps its
  // error_slot.
  r.ctx->current_inst_slot = (int16_t)(slot | OB_SLOT_GROUP_LEVEL);
  r.ctx->current_group = r.win;
  r.engine.event_index = 2;
  RT_FATAL_ERROR(&r.engine);
  // A function object.
  char* entry = r.ctx->group_table[r.win->id].name;
  char fun[] = "func_tax.fun";
  // The instance and event set above stay in place. The .fun name alone turns the wording to
  // "function func_tax.fun" and drops the event and object.
  r.ctx->group_table[r.win->id].name = fun;
  RT_FATAL_ERROR(&r.engine);
  r.ctx->group_table[r.win->id].name = entry;
  auto boxes = r.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Kolvane Unable To Continue");
  EXPECT_EQ(boxes[0].flags, (UINT)(MB_OK | MB_SYSTEMMODAL));
  EXPECT_EQ(boxes[0].text, "Fatal Application Error.\n\nOccurred at line 12 of clicked for okbutton of mainwin.win");
  EXPECT_EQ(boxes[1].text, "Fatal Application Error.\n\nOccurred at line 12 of function func_tax.fun");
  // Unlike RT_ERROR, the fatal box leaves the halted flag as it was.
  EXPECT_EQ(v(r.engine.halted), 0);
  std::string t = r.written();
  EXPECT_NE(t.find("Occurred at line 12 of function func_tax.fun\n"), std::string::npos) << t;
}

}  // namespace
