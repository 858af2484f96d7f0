// User objects opened and closed at run time by assembled scripts that run
// for real: the declared class made into an empty variable, a second open
// refused, the Message parameters of OpenUserObjectWithParm, the tab order
// of a window that had no controls, the destructor on close; an external
// user object whose class lives in the test library (dialctl), found only
// on the module path, else a black frame; a VBX user object made through
// the VBX host's least forms: its window class, every field forwarded (a
// 526 too), its items, its events and their parameters, the notifications
// of its window and its drag states.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/rterror.h"
#include "fn/fndrag.h"
#include "fn/fnpropush.h"
#include "fn/fnuserobj.h"
#include "fn/fnwinopen.h"
#include "ob/obcomplx.h"
#include "ob/obobjstk.h"
#include "ob/obquery.h"
#include "ot/otargs.h"
#include "ot/otreturn.h"
#include "vbx/vbxhost.h"
#include "window_support.h"
#include "win16/controls.h"
#include "win16/gdi.h"
#include "win16/input.h"
#include "win16/input_testhooks.h"
#include "win16/module.h"
#include "win16/screenshot.h"

namespace {

using wintest::AsmRun;
using wintest::v;

// A call of a built-in whose int result goes into the global `into`.
std::string call(const char* into, const char* builtin, const std::string& args, int n) {
  // The order of pushes matters: the target's lvalue goes down first and stays below the
  // arguments, so assign_int finds it under the result. The count n goes both to the call and to
  // pop_n_times, so it must equal the number of values that args pushes: openit pushes the
  // variable, 40 and 20 and passes 3, and opennamed adds a name and passes 4.
  return std::string("        push_shared_globref_lv global ") + into + "\n" + args + "        sysfunccall builtin " +
         builtin + " " + std::to_string(n) + "\n        pop_n_times " + std::to_string(n) + "\n        assign_int\n";
}

// The event and its script share one name, which is how a test runs it through r->run. The body
// must leave the stack as it found it, since a plain return follows it.
std::string event(const char* name, const std::string& body) {
  return std::string("  event ") + name + "\n  script " + name + "\n" + body + "        return 0 0\n  end script\n";
}

// counter = counter + 1
std::string count(const char* counter) {
  // The variable is pushed twice, first as the place to assign to and then as the value to add to.
  // Constructor and destructor use this, so a test can tell one run from two.
  return std::string("        push_shared_globref_lv global ") + counter + "\n        push_shared_globref global " +
         counter + "\n        push_const_int 1\n        add_int\n        assign_int\n";
}

// Pushes the variable itself and not its value, because the built-in has to store the new object
// in it. The close events push the value with push_shared_globref instead.
const std::string kPanelVar = "        push_shared_globref_lv global panel\n";

std::string app() {
  // Each board event makes one built-in call. The answers go to the global result, except that
  // openagain writes to second, so a later close does not overwrite what the repeated open
  // answered.
  std::string board_events =
      event("openit", call("result", "openuserobject", kPanelVar + "        push_const_int 40\n        push_const_int 20\n", 3)) +
      event("openagain", call("second", "openuserobject", kPanelVar, 1)) +
      event("opennamed", call("result", "openuserobject",
                              "        push_shared_globref_lv global panel\n        push_const_string \"panel\"\n"
                              "        push_const_int 80\n        push_const_int 60\n", 4)) +
      event("openintoany", call("result", "openuserobject",
                                "        push_shared_globref_lv global anyobject\n        push_const_string \"panel\"\n", 2)) +
      event("openparm", call("result", "openuserobjectwithparm", kPanelVar + "        push_const_double double 7.5\n", 2)) +
      event("openparmtext", call("result", "openuserobjectwithparm",
                                 kPanelVar + "        push_const_string \"seven\"\n", 2)) +
      event("closeit", call("result", "closeuserobject", "        push_shared_globref global panel\n", 1)) +
      event("opendial", call("result", "openuserobject", "        push_shared_globref_lv global dial\n", 1)) +
      event("closedial", call("result", "closeuserobject", "        push_shared_globref global dial\n", 1)) +
      event("opengauge", call("result", "openuserobject", "        push_shared_globref_lv global gauge\n", 1)) +
      event("closegauge", call("result", "closeuserobject", "        push_shared_globref global gauge\n", 1));
  // Written out by hand because this event needs an event id and two locals, which event() has no
  // place for. The built-ins fill the locals by reference and give their success as the int
  // result. The number is then copied to the global count and the text to the Message object's
  // stringparm, where the test can read them after the script has returned.
  std::string gauge_events =
      "  event vbchange kvm_custom01\n"
      "  script vbchange\n"
      "        local number long\n"
      "        local word string\n" +
      call("parmresult", "eventparmdouble", "        push_const_int 1\n        push_local_var_lv local number\n", 2) +
      "        push_shared_globref_lv global count\n"
      "        push_local_var local number\n"
      "        assign_long\n" +
      call("textresult", "eventparmstring", "        push_const_int 2\n        push_local_var_lv local word\n", 2) +
      "        push_shared_globref global message\n"
      "        push_const_ref member message.stringparm\n"
      "        dot_lv\n"
      "        push_local_var local word\n"
      "        assign_string\n"
      "        return 0 0\n"
      "  end script\n";
  // Three user objects cover the three ways of making one: panel has controls of its own, dial
  // names a class in a DLL and gauge a control in a VBX file. The board uses all three but
  // declares no control itself, so its tab order and its control list start empty. The variables
  // panel, dial and gauge are declared beside their classes, the others in shop.
  return "object application shop\n"
         "  uses panel\n"
         "  global message message new\n"
         "  global result int\n"
         "  global second int\n"
         "  global started int\n"
         "  global ended int\n"
         "  global parmresult int\n"
         "  global textresult int\n"
         "  global count long\n"
         "  global anyobject userobject\n"
                  "end\n"
         "object userobject panel\n"
         "  global panel panel\n"
         "  set visible 1\n"
         "  set enabled 1\n"
         "  set width 600\n"
         "  set height 300\n"
         "  set taborder 10\n"
         "  set backcolor 16777215\n"
         "  script constructor\n" +
         count("started") +
         "        return 0 0\n"
         "  end script\n"
         "  script destructor\n" +
         count("ended") +
         "        return 0 0\n"
         "  end script\n" +
         event("probe", call("parmresult", "eventparmdouble",
                             "        push_const_int 1\n        push_shared_globref_lv global count\n", 2)) +
         "  control commandbutton inner\n"
         "    set text \"Inner\"\n"
         "    set x 40\n"
         "    set y 40\n"
         "    set width 300\n"
         "    set height 80\n"
         "    set visible 1\n"
         "    set enabled 1\n"
         "    set taborder 10\n"
         "    set dragauto 1\n"
         "  end control\n"
         "  control oval dot\n"
         "    set visible 1\n"
         "    set fillcolor 255\n"
         "    set x 400\n"
         "    set y 40\n"
         "    set width 80\n"
         "    set height 80\n"
         "  end control\n"
         "end\n"
         "object userobject dial\n"
         "  global dial dial\n"
         "  set type 1\n"
         "  set classname \"DialControl\"\n"
         "  set libraryname \"dialctl.dll\"\n"
         "  set text \"Dial\"\n"
         "  set style 1073741824\n"
         "  set visible 1\n"
         "  set enabled 1\n"
         "  set width 400\n"
         "  set height 200\n"
         "end\n"
         "object userobject gauge\n"
         "  global gauge gauge\n"
         "  set type 2\n"
         "  set classname \"Gauge\"\n"
         "  set libraryname \"gauge.vbx\"\n"
         "  set text \"Level\"\n"
         "  set visible 1\n"
         "  set enabled 1\n"

         "  set width 400\n"
         "  set height 200\n"
         "  set taborder 20\n" +
         gauge_events +
         "end\n"
         "object window board\n"
         "  uses panel\n"
         "  uses dial\n"
         "  uses gauge\n"
         "  set title \"Board\"\n"
         "  set visible 1\n"
         "  set enabled 1\n"
         "  set titlebar 1\n"
         "  set width 1600\n"
         "  set height 1000\n"
         "  set backcolor 12632256\n" +
         board_events + "end\n";
}

// Each test gets a freshly assembled application with an open board window. SetUp creates the
// application object, references the user objects' groups and opens the board; a test then runs
// board events by name and reads the answers back from the globals. The engine is held by pointer
// so that TearDown can end it at a chosen point, after the windows are closed and before the
// host's record and the module path are put back.
struct UserObjects : ::testing::Test {
  POINT middle(HWND h) { return wintest::middle(h); }
  void move(POINT p) { wintest::mouse_to(p); }
  void button(POINT p, bool down) { wintest::left_button(p, down); }
  // Must stay declared above r: members are initialised in the order of declaration, and r's
  // initialiser reads this string.
  std::string text = app();
  AsmRun* r = new AsmRun(text.c_str());
  ObInstId board = 0;
  HWND w = 0;
  std::string old_path;
  bool had_path = false;
  void SetUp() override {
    // The value is copied into a string because a later setenv or unsetenv, which some tests call,
    // may invalidate the pointer that getenv returned.
    if (const char* p = getenv("KV_MODULE_PATH")) {
      had_path = true;
      old_path = p;
    }
    // Host answers, host log and mouse state outlive a fixture, so they are cleared before
    // anything of this test can use them.
    vbx_test_reset();
    w16::mouse_reset();
    // No run entry is called in these tests, so the flag that marks a run as active is set by
    // hand.
    r->fn->runActive = 1;
    r->use_real_scripts();
    // The application object comes before the board, whose scripts write to the globals that shop
    // declares. A fatal failure here skips the test body, yet TearDown still runs, so TearDown
    // must not rely on the board or its window.
    ASSERT_NE(OB_INST_SLOT(r->create("shop", OB_SYSCLS_APPLICATION)), -1);
    // Referenced up front because the tests look up the variables declared in these groups, the
    // first one before any script has run.
    for (const char* g : {"panel", "dial", "gauge"})
      ASSERT_NE(OB_GROUP_REFERENCE(r->ob, r->lib.c_str(), g, OB_SYSCLS_USEROBJECT), OB_NO_GROUP) << g;
    board = r->create("board");
    ASSERT_EQ(fn_window_create(r->engine, board, 0), 1);
    w = r->window_of(board);
    ASSERT_NE(w, 0);
    // Last step of the setup, so that an error count read in a test starts from zero.
    rt_error_reset();
  }
  void TearDown() override {
    rt_error_report();
    // The windows close while the engine still exists, as their closing uses it and may call the
    // VBX host; the host's log is therefore cleared after both. A test that has already closed
    // everything simply gets a second call with nothing left to close.
    fn_window_close_all(r->engine, 1);
    delete r;
    vbx_test_reset();
    // A variable that was not set before is removed and not set to an empty text, since those are
    // two different states for whoever reads it next.
    if (had_path)
      setenv("KV_MODULE_PATH", old_path.c_str(), 1);
    else
      unsetenv("KV_MODULE_PATH");
  }
  // Reads the low 16 bits of the value, which fits the int globals. The long global count is read
  // through data.i32 instead.
  int16_t global_int(const char* name) { return r->global(name)->data.s[0]; }
  ObInstId global_object(const char* name) { return r->global(name)->data.u32; }
  // Gives null both for an empty variable, whose slot is -1, and for an object that has no control
  // record, so a test can also call it after a close.
  FnControlRec* record_of(ObInstId o) { return OB_INST_SLOT(o) == -1 ? nullptr : fn_ctl_find_by_object(r->engine, o); }
  std::string class_of(HWND h) {
    // Starts as an empty string, so a failed GetClassName gives "" and the comparison fails with a
    // readable message.
    char name[64] = "";
    GetClassName(h, name, sizeof name);
    return name;
  }
  // The coordinates are relative to the client area of h. It reads what has already been painted,
  // so the callers force a repaint first.
  COLORREF pixel(HWND h, int x, int y) {
    HDC dc = GetDC(h);
    COLORREF c = GetPixel(dc, static_cast<int16_t>(x), static_cast<int16_t>(y));
    ReleaseDC(h, dc);
    return c;
  }
  // The middle of a window's left edge.
  COLORREF frame_pixel(HWND h) {
    // Repaints the window and its children at once, because the pixel is read straight afterwards.
    // With a client area 50 high the sample is taken at (0, 25), on the frame and away from its
    // corners.
    RedrawWindow(w, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT rc;
    GetClientRect(h, &rc);
    return pixel(h, 0, rc.bottom / 2);
  }
  // The external user object opened, its class the test library's; its
  // record.
  FnControlRec* open_dial() {
    // The caller must set KV_MODULE_PATH first, or the class check below fails. The checks are
    // EXPECTs because the ASSERT macros cannot be used in a function that returns a value; the
    // callers assert on the returned pointer.
    r->run(board, "opendial");
    EXPECT_EQ(global_int("result"), 1);
    FnControlRec* rec = record_of(global_object("dial"));
    if (rec) { EXPECT_EQ(class_of(rec->window), "DialControl"); }
    return rec;
  }
  void screenshot(const char* name) {
    // Without KV_BUILD_DIR no picture is written and nothing is checked, so the tests also run
    // outside the build.
    if (const char* dir = getenv("KV_BUILD_DIR")) {
      std::string png = std::string(dir) + "/" + name;
      EXPECT_TRUE(w16::window_screenshot(w, png.c_str())) << png;
    }
  }
  static std::string test_modules() {
    const char* dir = getenv("KV_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/testmodules";
  }
  // Formats a pointer as the tests expect it in the host's log. The buffer holds 15 characters and
  // the terminator; a longer text would be cut by snprintf.
  std::string hex(const void* p) {
    char b[16];
    snprintf(b, sizeof b, "%p", p);
    return b;
  }
};

// One panel goes through its whole life here: opened, changed through its fields, refused a second
// open, closed, closed again and opened anew. The steps build on each other, above all the
// counters started and ended, so a step put in between changes the numbers expected further down.
TEST_F(UserObjects, OpenUserObjectMakesTheDeclaredClassOnceAndJoinsTheTabOrder) {
  ASSERT_EQ(OB_INST_SLOT(global_object("panel")), -1) << "the variable starts empty";
  // The board's own record is kept for the whole test: its firstChild goes from null to the
  // panel's parameters and back to null after the close.
  auto* own = static_cast<FnCtlParams*>(fn_ctldata_get(w, FN_CTLDATA_PARAMS));
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->firstChild, nullptr) << "a window without controls";
  r->run(board, "openit");
  EXPECT_EQ(global_int("result"), 1);
  ObInstId panel = global_object("panel");
  ASSERT_NE(OB_INST_SLOT(panel), -1);
  EXPECT_STREQ(OB_GET_OBINST_CLASS_NAME(r->ob, panel), "panel");
  FnControlRec* rec = record_of(panel);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(v(rec->parent), w);
  EXPECT_EQ(class_of(rec->window), "FNUDO040");
  EXPECT_TRUE(IsWindowVisible(rec->window));
  EXPECT_EQ(global_int("started"), 1) << "its constructor ran once it was registered";
  UpdateWindow(w);
  screenshot("userobj_panel.png");
  EXPECT_EQ(own->firstChild, rec->params) << "the window's list holds it";
  // At its position (units to pixels), written back to its fields.
  RECT rc;
  // GetWindowRect answers in screen coordinates, so the corner is converted to the board's client
  // area before it is compared with the position the script passed. The second argument of
  // FN_CONVERTUNITS is 3 for x and 4 for y.
  GetWindowRect(rec->window, &rc);
  POINT at = {rc.left, rc.top};
  ScreenToClient(w, &at);
  EXPECT_EQ(at.x, FN_CONVERTUNITS(40, 3));
  EXPECT_EQ(at.y, FN_CONVERTUNITS(20, 4));
  // Fields 2 and 3 keep the position in units, so they must read 40 and 20 and not the pixel
  // values above.
  EXPECT_EQ(r->get(panel, 2), 40);
  EXPECT_EQ(r->get(panel, 3), 20);
  // Its button is registered and is the window's tab ring.
  FnCtlParams* inner = rec->params->firstChild;
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(fn_ctl_find_by_hwnd(r->engine, inner->window), nullptr);
  // A ring with one member points to itself. The panel's oval has no taborder in the source and is
  // not in the ring.
  EXPECT_EQ(v(inner->tabNext), inner->window);
  EXPECT_EQ(fn_taborder_link(r->engine, w), inner->window);
  // Its fields: a class block word refills the record, the kind cannot
  // change (526), a custom object's text goes nowhere.
  OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(panel), OB_INST_GROUP(panel), 22, 5);
  // Writing the field changes only the object; this call carries the new value to the control.
  // Field 22 arrives as the first custom word, hence the 5 expected there.
  FN_FIELDUPDATE(r->engine, panel, 22);
  ASSERT_NE(rec->params->classBlock, nullptr);
  EXPECT_EQ(v(static_cast<FnUserObjectBlock*>(rec->params->classBlock)->customWords[0]), 5);
  EXPECT_EQ(rec->params->firstChild, inner) << "its controls stay";
  // The refusal is reported as a runtime error and not as a return value. It is cleared below so
  // that it does not reach the later steps.
  FN_FIELDUPDATE(r->engine, panel, 14);
  EXPECT_EQ(rt_error_last(), 526);
  rt_error_reset();
  // Opened again: refused, nothing new.
  r->run(board, "openagain");
  // The refusal shows in three places: -1 as the answer, the same object still in the variable,
  // and no second constructor run.
  EXPECT_EQ(global_int("second"), -1);
  EXPECT_EQ(global_object("panel"), panel);
  EXPECT_EQ(global_int("started"), 1);
  // Closed: its destructor, its window and records go.
  HWND gone = rec->window, inner_window = inner->window;
  // Taken before the close, as the record must not be read once the panel has gone. The three
  // records that go are the panel, its button and its oval.
  uint16_t records = fn_ctl_count(r->engine);
  r->run(board, "closeit");
  EXPECT_EQ(global_int("result"), 1);
  EXPECT_EQ(global_int("ended"), 1) << "its destructor ran";
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_FALSE(IsWindow(inner_window));
  // The old object id was kept in a local, so its slot is not -1 and the lookup by object really
  // takes place.
  EXPECT_EQ(record_of(panel), nullptr);
  EXPECT_EQ(fn_ctl_count(r->engine), records - 3) << "its record, its button's and its oval's";
  EXPECT_EQ(own->firstChild, nullptr);
  // The first close answered 1, so the -1 can only come from this second call.
  r->run(board, "closeit");
  EXPECT_EQ(global_int("result"), -1) << "nothing left to close";
  // A user object that holds no VBX control has no event parameters.
  r->run(board, "openagain");
  // The event runs on the panel itself and not on the board, so the built-in is asked about an
  // object without a VBX control.
  r->run(global_object("panel"), "probe");
  EXPECT_EQ(global_int("parmresult"), -1);
  r->run(board, "closeit");
  // The variable of a closed object is empty again: it opened anew.
  EXPECT_EQ(global_int("second"), 1);
  // One run from openit and one from the opening after the close; the refused open added none.
  EXPECT_EQ(global_int("started"), 2);
}

// With a class name as the second argument, x and y move to the third and fourth place. openit
// passes variable, 40, 20; this event passes variable, "panel", 80, 60.
TEST_F(UserObjects, OpenUserObjectWithAClassNameMakesThatClassAtItsPlace) {
  r->run(board, "opennamed");
  EXPECT_EQ(global_int("result"), 1);
  ObInstId opened = global_object("panel");
  ASSERT_NE(OB_INST_SLOT(opened), -1);
  EXPECT_STREQ(OB_GET_OBINST_CLASS_NAME(r->ob, opened), "panel");
  ASSERT_NE(record_of(opened), nullptr);
  EXPECT_EQ(class_of(record_of(opened)->window), "FNUDO040");
  // x and y after the name.
  EXPECT_EQ(r->get(opened, 2), 80);
  EXPECT_EQ(r->get(opened, 3), 60);
  RECT rc;
  GetWindowRect(record_of(opened)->window, &rc);
  POINT at = {rc.left, rc.top};
  ScreenToClient(w, &at);
  EXPECT_EQ(at.x, FN_CONVERTUNITS(80, 3));
  EXPECT_EQ(at.y, FN_CONVERTUNITS(60, 4));
}

// A variable of the system user-object class takes a class that descends
// from it, named by the call.
TEST_F(UserObjects, AVariableOfTheUserObjectClassTakesANamedClass) {
  // The variable is declared with the base class, so a panel in it can only come from the name in
  // the call.
  r->run(board, "openintoany");
  EXPECT_EQ(global_int("result"), 1);
  ObInstId opened = global_object("anyobject");
  ASSERT_NE(OB_INST_SLOT(opened), -1);
  EXPECT_STREQ(OB_GET_OBINST_CLASS_NAME(r->ob, opened), "panel");
  EXPECT_NE(record_of(opened), nullptr);
}

// OpenUserObject called on the window with the variable and a null class
// name: a null -1 and nothing made.
TEST_F(UserObjects, ANullArgumentGivesANullMinusOneAndMakesNothing) {
  // Calls the built-in directly and not through a script, so that a null argument can be passed
  // and the null flag of the answer can be read. It sets up by hand what a script call would have:
  // the argument list, the current object and an empty return value.
  auto open = [&](bool null_name, bool* null_result) -> int16_t {
    OtValue args[2];
    // The first argument is a pointer to the variable itself, the counterpart of the lvalue that
    // the scripts push.
    args[0].flags = OT_FLAGS_ARGREF;
    args[0].type = OB_SYSCLS_USEROBJECT;
    args[0].data.ptr = r->global("panel");
    // Null is marked by the flag as well as by the pointer, and the two must agree.
    args[1].flags = static_cast<uint16_t>(OT_FLAGS_POINTER | (null_name ? OT_FLAG_NULL : 0));
    args[1].type = OT_TYPE_STRING;
    args[1].data.ptr = null_name ? nullptr : KVSTG_STRDUP(r->storage, "panel", r->ob->result_pool);
    uint16_t lvalues[6] = {0, 0, 0, 0, 1, 0};
    OtArgList saved;
    // Makes the board the object the built-in is called on. The push is undone after the call, as
    // is the argument list, so the engine's state is as before for the rest of the test.
    ob_push_curr_obinst(r->ob, OB_INST_GROUP(board), OB_INST_SLOT(board));
    ot_set_arglist(r->ob, args, lvalues, 2, &saved);
    ot_clear_return(r->ob);
    // This 1 is the C function's own answer. The -1 that a script would see is in the return value
    // fetched below.
    EXPECT_EQ(fn_bi_openuserobject(r->engine, 2), 1);
    ot_restore_arglist(r->ob, &saved);
    ob_pop_curr_obinst(r->ob);
    // Skipped when the pointer is null, so a text that is no longer there is not freed.
    if (args[1].data.ptr) KVSTG_FREE(r->storage, args[1].data.ptr);
    uint8_t dbl[8] = {0};
    int16_t group = 0;
    // Hides wintest::v for the rest of this lambda.
    OtValue* v = ot_fetch_return_double(r->ob, dbl, &group);
    *null_result = (v->flags & OT_FLAG_NULL) != 0;
    return static_cast<int16_t>(v->data.s[0]);
  };
  bool null_result = false;
  EXPECT_EQ(open(true, &null_result), -1);
  EXPECT_TRUE(null_result);
  EXPECT_EQ(OB_INST_SLOT(global_object("panel")), -1) << "nothing made";
  EXPECT_EQ(fn_ctl_count(r->engine), 1) << "the window's own record only";
}

TEST_F(UserObjects, OpenUserObjectWithParmSetsTheMessageParameters) {
  r->run(board, "openparm");
  EXPECT_EQ(global_int("result"), 1);
  // Both opens fill the same Message object, so its slot and group are worked out once and used
  // again for the text case.
  int16_t slot = OB_INST_SLOT(r->message), group = OB_INST_GROUP(r->message);
  auto* number = static_cast<double*>(OB_GET_PTR_FIELD(r->ob, slot, group, 7));
  ASSERT_NE(number, nullptr);
  // 7.5 has an exact binary form, so an exact comparison is right here.
  EXPECT_EQ(*number, 7.5);
  EXPECT_STREQ(static_cast<const char*>(OB_GET_PTR_FIELD(r->ob, slot, group, 6)), "");
  ObInstId object = 0;
  OB_GET_OBINST_FIELD(r->ob, r->message, 8, &object);
  EXPECT_EQ(OB_INST_SLOT(object), -1) << "no object";
  // A text parameter: field 6 the text, field 7 zero.
  r->run(board, "closeit");
  // The panel had to be closed first: a second open into a filled variable is refused, and the
  // answer would be -1.
  r->run(board, "openparmtext");
  EXPECT_EQ(global_int("result"), 1);
  EXPECT_STREQ(static_cast<const char*>(OB_GET_PTR_FIELD(r->ob, slot, group, 6)), "seven");
  // Fetched again because the second open may have stored its number in another place.
  number = static_cast<double*>(OB_GET_PTR_FIELD(r->ob, slot, group, 7));
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(*number, 0.0);
}

TEST_F(UserObjects, TheTestLibrarysControlIsMadeAndHearsItsMessages) {
  setenv("KV_MODULE_PATH", test_modules().c_str(), 1);
  // The test's own use of the library keeps it loaded and reads its log.
  HINSTANCE lib = LoadLibrary("DIALCTL.DLL");
  // Win16 loaders report an error as a value below 32, so a check against zero would not be
  // enough.
  ASSERT_GE(lib, 32) << test_modules();
  // Both functions live inside the library and may be called only while it is loaded, that is,
  // before the FreeLibrary at the end.
  auto log = reinterpret_cast<const char* (*)(void)>(GetProcAddress(lib, "dialctl_log"));
  auto clear = reinterpret_cast<void (*)(void)>(GetProcAddress(lib, "dialctl_clear"));
  ASSERT_TRUE(log && clear);
  clear();
  FnControlRec* rec = open_dial();
  ASSERT_NE(rec, nullptr);
  HWND dial = rec->window;
  auto* x = static_cast<FnUserObjectExtra*>(rec->params->extraBlock);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(v(x->moduleHandle), lib) << "the DLL's instance is kept";
  UpdateWindow(dial);
  // The library's class answers this message with 42 and logs it as a knock, which is looked for
  // below. A runtime procedure that kept the message to itself would give neither.
  EXPECT_EQ(SendMessage(dial, WM_USER + 1, 0, 0), 42) << "the runtime's procedure passes it to the class's";
  RECT inside;
  GetClientRect(dial, &inside);
  EXPECT_EQ(pixel(dial, inside.right / 2, inside.bottom / 2), RGB(0, 0, 255)) << "the control painted itself";
  screenshot("userobj_dial.png");
  // Its text field goes to the window.
  OB_SET_PTR_FIELD(r->ob, rec->object, 20, KVSTG_STRDUP(r->storage, "Speed", 0));
  FN_FIELDUPDATE(r->engine, rec->object, 20);
  // A copy of the text, so it can be searched in peace while the library goes on writing its log.
  std::string seen = log();
  EXPECT_NE(seen.find("create Dial\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("show 1\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("paint\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("knock\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("settext Speed\n"), std::string::npos) << seen;
  // A class the library does not have: the control is made again, as a
  // black frame, and the library's class heard its window go.
  OB_SET_PTR_FIELD(r->ob, rec->object, 18, KVSTG_STRDUP(r->storage, "NoSuchClass", 0));
  FN_FIELDUPDATE(r->engine, rec->object, 18);
  // Changing field 18 makes a new window, so the record is looked up again and the old pointer is
  // not used any more. The local dial still holds the old handle, which must be dead by now.
  rec = record_of(global_object("dial"));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(class_of(rec->window), "static");
  EXPECT_FALSE(IsWindow(dial));
  seen = log();
  EXPECT_NE(seen.find("destroy\n"), std::string::npos) << seen;
  r->run(board, "closedial");
  EXPECT_EQ(global_int("result"), 1);
  // One FreeLibrary for each LoadLibrary: the test's own use is the last.
  FreeLibrary(lib);
  // A LoadLibrary of the runtime without its FreeLibrary would leave the library loaded, and this
  // would not be 0.
  EXPECT_EQ(GetModuleHandle("DIALCTL"), 0) << "the library is gone";
}

// Left open when its window closes: the control goes with the window and
// the library with the control.
TEST_F(UserObjects, AnExternalControlLeftOpenGoesWithItsWindow) {
  setenv("KV_MODULE_PATH", test_modules().c_str(), 1);
  FnControlRec* rec = open_dial();
  ASSERT_NE(rec, nullptr);
  HWND dial = rec->window;
  // The test takes no hold of the library itself here, so the module is present through the user
  // object's load alone.
  EXPECT_NE(GetModuleHandle("DIALCTL"), 0);
  fn_window_close_all(r->engine, 1);
  // Lets messages that are still queued be handled before the window and the module are checked.
  wintest::pump();
  EXPECT_FALSE(IsWindow(dial));
  EXPECT_EQ(GetModuleHandle("DIALCTL"), 0) << "one FreeLibrary for its LoadLibrary";
}

TEST_F(UserObjects, ALibraryOffTheModulePathGivesABlackFrame) {
  // Not on the module path; a copy in the current folder is not looked at.
  unsetenv("KV_MODULE_PATH");
  std::error_code ignored;
  // The form with an error code does not throw, so a failed copy does not end the test here.
  std::filesystem::copy_file(test_modules() + "/libdialctl.so", "libdialctl.so",
                             std::filesystem::copy_options::overwrite_existing, ignored);
  r->run(board, "opendial");
  EXPECT_EQ(global_int("result"), 1) << "the control still opens";
  FnControlRec* rec = record_of(global_object("dial"));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(class_of(rec->window), "static");
  // The low five bits of a static control's style hold its kind; the mask removes the window style
  // bits above them.
  EXPECT_EQ(GetWindowLong(rec->window, GWL_STYLE) & 0x1F, SS_BLACKFRAME);
  EXPECT_TRUE(IsWindowVisible(rec->window));
  EXPECT_EQ(v(static_cast<FnUserObjectExtra*>(rec->params->extraBlock)->moduleHandle), 0);
  EXPECT_EQ(GetModuleHandle("DIALCTL"), 0) << "nothing was loaded";
  UpdateWindow(w);
  // A frame is drawn along the edge and leaves the middle alone, so the sample comes from the left
  // edge.
  EXPECT_EQ(frame_pixel(rec->window), RGB(0, 0, 0)) << "a visible black frame";
  screenshot("userobj_frame.png");
  std::filesystem::remove("libdialctl.so", ignored);
}

TEST_F(UserObjects, AVbxFileThatCannotBeLoadedGivesABlackFrame) {
  // The fixture cleared the host and this test prepares no answer, so loading the file fails. The
  // log must then hold no attempt to create a control, since that step needs a loaded library.
  r->run(board, "opengauge");
  EXPECT_EQ(global_int("result"), 1);
  FnControlRec* rec = record_of(global_object("gauge"));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(class_of(rec->window), "static");
  EXPECT_TRUE(IsWindowVisible(rec->window));
  UpdateWindow(w);
  EXPECT_EQ(frame_pixel(rec->window), RGB(0, 0, 0)) << "a visible black frame";
  std::string log = vbx_test_log();
  EXPECT_EQ(log.find("VBX_CREATECONTROL"), std::string::npos) << log;
}

// A VBX user object whose library and control the host gives.
struct VbxUserObject : UserObjects {
  // Made-up non-null values. The tests compare them and look for them in the log but never follow
  // them as pointers.
  void* library = reinterpret_cast<void*>(0x1234);
  void* control = reinterpret_cast<void*>(0x5678);
  FnControlRec* rec = nullptr;
  HWND gauge = 0;
  void SetUp() override {
    // Must run first: the base setup clears the host's answers, so answers given before it would
    // be lost. The control is opened after all three are in place.
    UserObjects::SetUp();
    vbx_test_answer("VBX_LOADLIBRARY", reinterpret_cast<intptr_t>(library));
    vbx_test_answer("VBX_CREATECONTROL", reinterpret_cast<intptr_t>(control));
    vbx_test_answer("VBX_GETCONTROLWINDOWSTYLE", 0x00000004);
    r->run(board, "opengauge");
    ASSERT_EQ(global_int("result"), 1);
    rec = record_of(global_object("gauge"));
    ASSERT_NE(rec, nullptr);
    gauge = rec->window;
  }
  std::string c() { return hex(control); }
};

TEST_F(VbxUserObject, TheHostMakesTheControlAndTakesItBack) {
  EXPECT_EQ(class_of(gauge), "ThunderGauge");
  // Only the bits in the mask are compared, so any other style bit may be set without failing the
  // test. The 4 is the style the fixture let the host answer.
  uint32_t style = static_cast<uint32_t>(GetWindowLong(gauge, GWL_STYLE));
  EXPECT_EQ(style & (WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE | 0x4u),
            WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE | 0x4u)
      << "the host's style and the runtime's bits";
  auto* x = static_cast<FnUserObjectExtra*>(rec->params->extraBlock);
  EXPECT_EQ(v(x->vbxLibrary), library);
  EXPECT_EQ(v(x->vbxControl), control);
  std::string log = vbx_test_log();
  // Found at position 0, so loading the library is the first call the host gets.
  EXPECT_EQ(log.find("VBX_LOADLIBRARY(gauge.vbx,"), 0u) << log;
  EXPECT_NE(log.find("VBX_CREATECONTROL(Gauge,"), std::string::npos) << log;
  EXPECT_NE(log.find("VBX_SETCONTROLHWND(" + c() + "," + std::to_string(gauge) + ")"), std::string::npos) << log;
  // Clears the log so that what follows can only come from the close.
  vbx_test_reset();
  r->run(board, "closegauge");
  EXPECT_EQ(global_int("result"), 1);
  EXPECT_FALSE(IsWindow(gauge));
  log = vbx_test_log();
  EXPECT_NE(log.find("VBX_DESTROYCONTROL(" + c() + ")"), std::string::npos) << log;
  EXPECT_NE(log.find("VBX_FREELIBRARY(" + hex(library) + ")"), std::string::npos) << log;
}

TEST_F(VbxUserObject, EveryFieldIsForwardedAlsoAfterA526) {
  uint16_t fields = 0;
  // Called for the number of fields alone; the description it returns is freed at once.
  ObVarInfo* info = OB_GET_OBINST_FIELD_INFO(r->ob, rec->object, &fields);
  if (info) OB_FREE_MEMORY(r->ob, info);
  // Makes sure the loop reaches at least the fields 0 to 26, among them 14 and 15, which raise the
  // error.
  ASSERT_GE(fields, 27);
  for (uint16_t f = 0; f < fields; ++f) {
    // Fields that re-make or move the window are left as they stand.
    vbx_test_reset();
    // Cleared on each turn, so the count of one below belongs to this field and not to an earlier
    // one.
    rt_error_reset();
    FN_FIELDUPDATE(r->engine, rec->object, f);
    std::string want = "VBX_FIELDUPDATE(" + c() + "," + std::to_string(f) + ",cell)\n";
    std::string log = vbx_test_log();
    // Searched for and not compared as a whole, so further host calls during the same update do no
    // harm.
    EXPECT_NE(log.find(want), std::string::npos) << "field " << f << ": " << log;
    if (f == 14 || f == 15) {
      EXPECT_EQ(rt_error_count(), 1) << f;
      EXPECT_EQ(rt_error_last(), 526) << f;
    }
  }
  rt_error_reset();
  // One item of an array field goes to the host with its index.
  vbx_test_reset();
  EXPECT_EQ(FN_FIELDITEMUPDATE(r->engine, rec->object, 21, 3), 1);
  EXPECT_EQ(std::string(vbx_test_log()), "VBX_FIELDITEMUPDATE(" + c() + ",21,cell,3)\n");
  // A script's assignment takes the same road.
  vbx_test_reset();
  OB_SET_PTR_FIELD(r->ob, rec->object, 20, KVSTG_STRDUP(r->storage, "Height", 0));
  FN_FIELDUPDATE(r->engine, rec->object, 20);
  char text[32] = "";
  GetWindowText(gauge, text, sizeof text);
  EXPECT_STREQ(text, "Height") << "the text goes to the window first";
  // Here the whole log is compared: the assignment makes exactly one host call.
  EXPECT_EQ(std::string(vbx_test_log()), "VBX_FIELDUPDATE(" + c() + ",20,cell)\n");
}

TEST_F(VbxUserObject, ItsEventReadsItsParameters) {
  vbx_test_text("VBX_GETEVENTNAME", "vbchange");
  vbx_test_double("VBX_GETEVENTPARMDOUBLE", 7.0);
  vbx_test_answer("VBX_GETEVENTPARMSTRINGLENGTH", 5);
  vbx_test_text("VBX_GETEVENTPARMSTRING", "level");
  // In the Win16 form of WM_COMMAND the low word of lParam is the child window and the high word
  // the notification code. The code 3 becomes the event number the host is asked to name, and the
  // answer "vbchange" picks the script.
  SendMessage(w, WM_COMMAND, 0, MAKELONG(gauge, 3));
  EXPECT_EQ(global_int("parmresult"), 1);
  EXPECT_EQ(r->global("count")->data.i32, 7);
  EXPECT_EQ(global_int("textresult"), 1);
  // The script put the text into its global Message object's text field.
  ObInstId m = global_object("message");
  EXPECT_STREQ(static_cast<const char*>(OB_GET_PTR_FIELD(r->ob, OB_INST_SLOT(m), OB_INST_GROUP(m), 6)), "level");
  std::string log = vbx_test_log();
  EXPECT_NE(log.find("VBX_GETEVENTNAME(" + c() + ",3,128)"), std::string::npos) << log;
  // The second argument is the parameter's number as the script passed it, the third the room for
  // the text: 5 characters and the terminator make 6.
  EXPECT_NE(log.find("VBX_GETEVENTPARMSTRING(" + c() + ",2,6)"), std::string::npos) << "length + 1: " << log;
  // A parameter the control does not have: -1.
  vbx_test_answer("VBX_GETEVENTPARMDOUBLE", -1);
  SendMessage(w, WM_COMMAND, 0, MAKELONG(gauge, 3));
  EXPECT_EQ(global_int("parmresult"), -1);
  // A negative length reads nothing; a failing read gives -1 too.
  for (intptr_t length : {-1, -7}) {
    // The reset also drops the event's name, which must be given again or the script would not run
    // and textresult would keep an old value.
    vbx_test_reset();
    vbx_test_text("VBX_GETEVENTNAME", "vbchange");
    vbx_test_answer("VBX_GETEVENTPARMSTRINGLENGTH", length);
    SendMessage(w, WM_COMMAND, 0, MAKELONG(gauge, 3));
    EXPECT_EQ(global_int("textresult"), -1) << length;
    EXPECT_EQ(std::string(vbx_test_log()).find("VBX_GETEVENTPARMSTRING("), std::string::npos) << length;
  }
  vbx_test_answer("VBX_GETEVENTPARMSTRINGLENGTH", 4);
  // The host's -2 does not reach the script, which sees -1 for this failure too.
  vbx_test_answer("VBX_GETEVENTPARMSTRING", -2);
  SendMessage(w, WM_COMMAND, 0, MAKELONG(gauge, 3));
  EXPECT_EQ(global_int("textresult"), -1);
  // An event the host does not name runs nothing.
  vbx_test_answer("VBX_GETEVENTNAME", -5023);
  // A mark that the script cannot produce, since it stores 1 or -1 there. If it is still 99, the
  // script did not run.
  r->global("parmresult")->data.s[0] = 99;
  SendMessage(w, WM_COMMAND, 0, MAKELONG(gauge, 9));
  EXPECT_EQ(global_int("parmresult"), 99);
}

TEST_F(VbxUserObject, ItsListMethodsCountFromOneAndFreeTheirText) {
  // One list method with its arguments by value: text and position.
  auto method = [&](int16_t (*m)(uint16_t*, RtEngineContext*, ObInstId), const char* text, int16_t position,
                    uint16_t* null_flag, bool* text_freed) {
    OtValue args[2];
    args[0].flags = OT_FLAGS_POINTER;
    args[0].type = OT_TYPE_STRING;
    args[0].data.ptr = KVSTG_STRDUP(r->storage, text, r->ob->result_pool);
    args[1].flags = OT_FLAGS_INT16;
    args[1].type = OT_TYPE_INT;
    // Passing through 16 unsigned bits keeps the upper half of the value zero, for a negative
    // position too: -1 becomes 0x0000FFFF.
    args[1].data.u32 = static_cast<uint16_t>(position);
    // The list starts at the first argument the method takes: deleteitem begins at the position,
    // additem takes the text alone and insertitem both.
    OtValue* first = m == fn_vbx_deleteitem ? &args[1] : &args[0];
    uint16_t n = m == fn_vbx_insertitem ? 2 : 1;
    uint16_t lvalues[6] = {0, 1, 0, 0, 1, 0};
    OtArgList saved;
    ot_set_arglist(r->ob, first, lvalues, n, &saved);
    int16_t answer = m(null_flag, r->engine, rec->object);
    ot_restore_arglist(r->ob, &saved);
    *text_freed = args[0].data.ptr == nullptr;
    // Frees the text if the method left it, as deleteitem does because it is never given one; a
    // text the method has freed is not touched again.
    if (args[0].data.ptr) KVSTG_FREE(r->storage, args[0].data.ptr);
    return answer;
  };
  // The host counts from 0 and scripts from 1. Position 2 reaches the host as 1, an added item at
  // host index 4 is answered as 5, and an inserted one at 1 as 2. deleteitem's 0 is passed on
  // unchanged, and a negative answer from the host becomes -1. The field logged is a format with
  // one place for the control.
  struct Row {
    int16_t (*m)(uint16_t*, RtEngineContext*, ObInstId);
    const char* answer_name;
    intptr_t answer;
    int16_t result;
    const char* logged;
  } rows[] = {
      {fn_vbx_additem, "VBX_METHODADDITEM", 4, 5, "VBX_METHODADDITEM(%s,red)\n"},
      {fn_vbx_additem, "VBX_METHODADDITEM", -3, -1, "VBX_METHODADDITEM(%s,red)\n"},
      {fn_vbx_insertitem, "VBX_METHODINSERTITEM", 1, 2, "VBX_METHODINSERTITEM(%s,red,1)\n"},
      {fn_vbx_insertitem, "VBX_METHODINSERTITEM", -1, -1, "VBX_METHODINSERTITEM(%s,red,1)\n"},
      {fn_vbx_deleteitem, "VBX_METHODDELETEITEM", 0, 0, "VBX_METHODDELETEITEM(%s,1)\n"},
      {fn_vbx_deleteitem, "VBX_METHODDELETEITEM", -9, -1, "VBX_METHODDELETEITEM(%s,1)\n"},
  };
  for (const Row& row : rows) {
    vbx_test_reset();
    vbx_test_answer(row.answer_name, row.answer);
    uint16_t null_flag = 0;
    bool freed = false;
    EXPECT_EQ(method(row.m, "red", 2, &null_flag, &freed), row.result) << row.answer_name << " " << row.answer;
    EXPECT_EQ(null_flag, 0);
    char want[128];
    snprintf(want, sizeof want, row.logged, c().c_str());
    EXPECT_EQ(std::string(vbx_test_log()), want);
    if (row.m != fn_vbx_deleteitem) { EXPECT_TRUE(freed) << "the item text is freed: " << row.answer_name; }
  }
  // A control that is no VBX user object: -1, and the text still freed.
  vbx_test_reset();
  uint16_t null_flag = 0;
  bool freed = false;
  FnUserObjectExtra* x = static_cast<FnUserObjectExtra*>(rec->params->extraBlock);
  // Taken away only for this call and put back at the end, so that the teardown still finds the
  // control to destroy.
  x->vbxControl = nullptr;
  EXPECT_EQ(method(fn_vbx_additem, "red", 1, &null_flag, &freed), -1);
  EXPECT_TRUE(freed);
  EXPECT_EQ(std::string(vbx_test_log()), "");
  x->vbxControl = control;
}

TEST_F(VbxUserObject, ChildNotificationsAboutItReachItsControl) {
  vbx_test_reset();
  // An answer other than 0, so the result of SendMessage shows that the control's reply comes back
  // to the sender.
  vbx_test_answer("VBX_REFLECT", 1);
  DRAWITEMSTRUCT draw = {};
  draw.hwndItem = gauge;
  EXPECT_EQ(SendMessage(w, WM_DRAWITEM, 0, static_cast<LPARAM>(reinterpret_cast<uintptr_t>(&draw))), 1);
  MEASUREITEMSTRUCT measure = {};
  // A MEASUREITEMSTRUCT has no window handle, so the control can be found by its id alone.
  measure.CtlID = static_cast<UINT>(GetWindowWord(gauge, GWW_ID));
  SendMessage(w, WM_MEASUREITEM, measure.CtlID, static_cast<LPARAM>(reinterpret_cast<uintptr_t>(&measure)));
  DELETEITEMSTRUCT deleted = {};
  deleted.hwndItem = gauge;
  SendMessage(w, WM_DELETEITEM, 0, static_cast<LPARAM>(reinterpret_cast<uintptr_t>(&deleted)));
  SendMessage(w, WM_PARENTNOTIFY, WM_CREATE, MAKELONG(gauge, 0));
  // Its colours: the control's answer, asked as a button's.
  HDC dc = GetDC(w);
  EXPECT_EQ(SendMessage(w, WM_CTLCOLOR, dc, MAKELONG(gauge, CTLCOLOR_BTN)), 1);
  ReleaseDC(w, dc);
  // A notification about another window goes nowhere.
  DRAWITEMSTRUCT elsewhere = {};
  // Names the board itself, which is no VBX control. It must add nothing, which is why the total
  // below is 5 and not 6.
  elsewhere.hwndItem = w;
  SendMessage(w, WM_DRAWITEM, 0, static_cast<LPARAM>(reinterpret_cast<uintptr_t>(&elsewhere)));
  std::string log = vbx_test_log();
  std::string p = "VBX_REFLECT(" + c() + ",";
  // Hides the script helper of the same name. The searched texts end in a comma after the message
  // number, so a number that merely begins with the same digits is not counted.
  auto count = [&](const std::string& s) {
    size_t n = 0;
    for (size_t at = log.find(s); at != std::string::npos; at = log.find(s, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(p + std::to_string(WM_DRAWITEM) + ","), 1u) << log;
  EXPECT_EQ(count(p + std::to_string(WM_MEASUREITEM) + ","), 1u) << log;
  EXPECT_EQ(count(p + std::to_string(WM_DELETEITEM) + ","), 1u) << log;
  EXPECT_EQ(count(p + std::to_string(WM_PARENTNOTIFY) + ","), 1u) << log;
  EXPECT_EQ(count(p + std::to_string(WM_CTLCOLOR) + ","), 1u) << log;
  EXPECT_EQ(count("VBX_REFLECT("), 5u) << log;
}

TEST_F(VbxUserObject, AsADragTargetItHearsItsOwnStates) {
  // The panel's button drags itself; the VBX user object is a target.
  r->run(board, "openit");
  FnControlRec* panel = record_of(global_object("panel"));
  ASSERT_NE(panel, nullptr);
  // The panel's first child is its button, whose dragauto is set in the source, so pressing the
  // mouse on it starts the drag.
  HWND source = panel->params->firstChild->window;
  // Opened at 0, 0 as the panel was at 40, 20: the gauge moves away.
  OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(rec->object), OB_INST_GROUP(rec->object), 2, 1000);
  OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(rec->object), OB_INST_GROUP(rec->object), 3, 700);
  // Both coordinates are written before this one update. The forwarded field lands in the host's
  // log, which is cleared below before the drag begins.
  FN_FIELDUPDATE(r->engine, rec->object, 2);
  RedrawWindow(w, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  wintest::pump();
  vbx_test_reset();
  // Worked out after the gauge has moved; its earlier middle would miss it.
  POINT in = middle(gauge);
  // A second point inside the gauge, 3 to the right and 2 down, so that one move happens without
  // entering or leaving.
  POINT in2 = {static_cast<int16_t>(in.x + 3), static_cast<int16_t>(in.y + 2)};
  POINT out = w16::window_point(w, 5, 5);
  // If another window lay over the button, the press would go there and no drag would start.
  ASSERT_EQ(WindowFromPoint(middle(source)), source);
  button(middle(source), true);
  ASSERT_EQ(r->fn->dragSource, source);
  move(in);
  move(in2);
  move(out);
  move(in);
  button(in, false);
  EXPECT_EQ(r->fn->dragSource, 0);
  std::string log = vbx_test_log();
  std::string seen;
  const std::string p = "VBX_DRAGDROPNOTIFY(" + c() + ",0,0,";
  // Takes the one character after the fixed part of each call, which is the state. The five steps
  // give in turn: move to in 0, to in2 2, to out 1, back to in 0, release 3. The press on the
  // button itself adds nothing.
  for (size_t at = log.find(p); at != std::string::npos; at = log.find(p, at + 1)) seen += log[at + p.size()];
  EXPECT_EQ(seen, "02103") << "enter 0, within 2, leave 1, enter 0, drop 3: " << log;
}

}  // namespace
