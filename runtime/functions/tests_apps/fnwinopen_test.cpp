// Open and Close of windows, called by assembled scripts that run for real:
// the variable given by reference receives the new instance, an open window
// is only brought to the top, a parent that is not open raises 502, null
// arguments give a null -1, Close inside the close query closes nothing,
// and a button whose script closes its own window ends cleanly.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "engine/rterror.h"
#include "fn/fnwinopen.h"
#include "ot/otargs.h"
#include "ot/otlvalue.h"
#include "window_support.h"
#include "win16/input.h"
#include "win16/input_testhooks.h"

namespace {

using wintest::AsmRun;
using wintest::v;

// A call of a built-in whose int result goes into the global "result":
// the argument lines push the arguments, n is their count.
std::string call(const char* builtin, const char* args, int n) {
  return std::string("        push_shared_globref_lv global result\n") + args + "        sysfunccall builtin " +
         builtin + " " + std::to_string(n) + "\n        pop_n_times " + std::to_string(n) +
         "\n        assign_int\n";
}

std::string app() {
  const std::string open1 = call("open", "        push_shared_globref_lv global secondwin\n", 1);
  const std::string open_typed = call("open",
                                      "        push_shared_globref_lv global secondwin\n"
                                      "        push_const_string \"secondwin\"\n"
                                      "        push_shared_globref global other\n",
                                      3);
  const std::string open_named = call("open",
                                      "        push_shared_globref_lv global secondwin\n"
                                      "        push_const_string \"secondwin\"\n",
                                      2);
  const std::string open_other = call("open", "        push_shared_globref_lv global other\n", 1);
  const std::string open_other_named = call("open",
                                            "        push_shared_globref_lv global other\n"
                                            "        push_const_string \"secondwin\"\n",
                                            2);
  const std::string open_value = call("open", "        push_shared_globref global other\n", 1);
  const std::string close_second = call("close", "        push_shared_globref global secondwin\n", 1);
  const std::string close_other = call("close", "        push_shared_globref global other\n", 1);
  const std::string close_this = call("close", "        push_this\n", 1);
  const std::string close_parent = call("close", "        push_parent\n", 1);
  auto event = [](const char* name, const std::string& body) {
    return std::string("  event ") + name + "\n  script " + name + "\n" + body + "        return 0 0\n  end script\n";
  };
  return "object application shop\n"
         "  uses secondwin\n"
         "  global result int\n"
         "  global queries int\n"
         "  global other window\n"
         "end\n"
         "object window launcher\n"
         "  uses secondwin\n" +
         event("go", open1) + event("gotyped", open_typed) + event("gonamed", open_named) +
         event("goother", open_other) + event("goothernamed", open_other_named) + event("govalue", open_value) + event("closeit", close_second) + event("closeother", close_other) +
         "end\n"
         "object window secondwin\n"
         "  global secondwin secondwin\n"
         "  set title \"Second\"\n"
         "  set visible 1\n"
         "  set enabled 1\n"
         "  set titlebar 1\n"
         "  set width 800\n"
         "  set height 600\n"
         "  event closequery kvm_closequery\n"
         "  script closequery\n"
         "        push_shared_globref_lv global queries\n"
         "        push_shared_globref global queries\n"
         "        push_const_int 1\n"
         "        add_int\n"
         "        assign_int\n" +
         close_this +
         "        return 0 0\n"
         "  end script\n"
         "  control commandbutton quitbutton\n"
         "    set text \"Quit\"\n"
         "    set x 40\n"
         "    set y 40\n"
         "    set width 300\n"
         "    set height 80\n"
         "    set visible 1\n"
         "    set enabled 1\n"
         "    event pressed kvm_bnclicked\n"
         "    script pressed\n" +
         close_parent +
         "        return 0 0\n"
         "    end script\n"
         "  end control\n"
         "end\n";
}

struct OpenClose : ::testing::Test {
  std::string text = app();
  AsmRun* r = new AsmRun(text.c_str());
  ObInstId launcher = 0;
  void SetUp() override {
    r->fn->runActive = 1;
    r->use_real_scripts();
    // The application and the second window's group declare the globals.
    ASSERT_NE(OB_INST_SLOT(r->create("shop", OB_SYSCLS_APPLICATION)), -1);
    ASSERT_NE(OB_GROUP_REFERENCE(r->ob, r->lib.c_str(), "secondwin", OB_SYSCLS_WINDOW), OB_NO_GROUP);
    launcher = r->create("launcher");
    rt_error_reset();
  }
  void TearDown() override {
    rt_error_report();
    fn_window_close_all(r->engine, 1);
    delete r;
  }
  int16_t result() { return r->global("result")->data.s[0]; }
  ObInstId second() { return r->global("secondwin")->data.u32; }
  std::string message_text() {
    auto* s = static_cast<const char*>(
        OB_GET_PTR_FIELD(r->ob, OB_INST_SLOT(r->message), OB_INST_GROUP(r->message), 6));
    return s ? s : "(null)";
  }
  void set_message_text(const char* s) {
    OB_SET_PTR_FIELD(r->ob, r->message, 6, KVSTG_STRDUP(r->storage, s, 0));
  }
  void pump() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
};

TEST_F(OpenClose, OpenCreatesIntoTheVariableAndAnOpenWindowIsOnlyBroughtToTheTop) {
  set_message_text("left over");
  ASSERT_EQ(r->run(launcher, "go"), 0);
  EXPECT_EQ(result(), 1);
  ObInstId first = second();
  ASSERT_NE(OB_INST_SLOT(first), -1) << "the variable holds the new instance";
  HWND w = r->window_of(first);
  ASSERT_NE(w, 0);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(message_text(), "") << "the parameter fields are reset before the window opens";
  uint16_t records = fn_ctl_count(r->engine);
  // A window made later covers it; Open of the open window brings it back
  // to the top without a second instance or a change to the Message fields.
  ObInstId other = r->create("secondwin");
  ASSERT_EQ(fn_window_create(r->engine, other, 0), 1);
  HWND cover = r->window_of(other);
  EXPECT_EQ(GetWindow(w, GW_HWNDFIRST), cover);
  records = fn_ctl_count(r->engine);
  set_message_text("keep");
  ASSERT_EQ(r->run(launcher, "go"), 0);
  EXPECT_EQ(result(), 1);
  EXPECT_EQ(second(), first);
  EXPECT_EQ(fn_ctl_count(r->engine), records);
  EXPECT_EQ(GetWindow(w, GW_HWNDFIRST), w);
  EXPECT_EQ(message_text(), "keep");
  EXPECT_EQ(rt_error_count(), 0);
}

TEST_F(OpenClose, ATypeNameOpensThatClass) {
  // Open(secondwin, "secondwin"): the instance of the named class goes into
  // the variable; the name's string is freed after use.
  ASSERT_EQ(r->run(launcher, "gonamed"), 0);
  EXPECT_EQ(rt_error_count(), 0) << rt_error_last_text();
  EXPECT_EQ(result(), 1);
  ObInstId made = second();
  ASSERT_NE(OB_INST_SLOT(made), -1);
  HWND w = r->window_of(made);
  ASSERT_NE(w, 0);
  char title[32] = "";
  GetWindowText(w, title, sizeof title);
  EXPECT_STREQ(title, "Second");
}

TEST_F(OpenClose, AParentThatIsNotOpenRaisesNullObjectReference) {
  // other holds a window object that has no window.
  ObInstId closed = r->create("secondwin");
  OtValue source{OT_FLAGS_INSTREF, r->global("other")->type, {closed}};
  ASSERT_EQ(OT_SET_LVALUE(r->ob, OB_INST_GROUP(launcher), r->global("other"), &source, nullptr, 0), 1);
  uint16_t records = fn_ctl_count(r->engine);
  ASSERT_EQ(r->run(launcher, "gotyped"), 0) << "continued after the error";
  EXPECT_EQ(rt_error_last(), 502);
  EXPECT_STREQ(rt_error_last_text(), "Null object reference");
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(OB_INST_SLOT(second()), -1) << "nothing was created";
  EXPECT_EQ(fn_ctl_count(r->engine), records);
  // A variable that holds an object without a window is stale: -1, no error.
  rt_error_reset();
  ASSERT_EQ(r->run(launcher, "goother"), 0);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(rt_error_count(), 0);
  EXPECT_EQ(fn_ctl_count(r->engine), records);
}

TEST_F(OpenClose, NullArgumentsGiveMinusOneWithoutAnError) {
  // A null window value; a null parent after a type name; Close of null.
  ASSERT_NE(r->global("other")->flags & OT_FLAG_NULL, 0) << "an object variable starts null";
  uint16_t records = fn_ctl_count(r->engine);
  ASSERT_EQ(r->run(launcher, "govalue"), 0);
  EXPECT_EQ(result(), -1);
  ASSERT_EQ(r->run(launcher, "gotyped"), 0);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(OB_INST_SLOT(second()), -1);
  ASSERT_EQ(r->run(launcher, "closeother"), 0);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(rt_error_count(), 0);
  EXPECT_EQ(fn_ctl_count(r->engine), records);
  // The null flag reaches the result: the window forms answer it directly.
  OtValue arg = *r->global("other");
  uint16_t lvalue[3] = {0, 1, 0};
  OtArgList saved;
  ot_set_arglist(r->ob, &arg, lvalue, 1, &saved);
  uint16_t is_null = 0;
  EXPECT_EQ(fn_window_close_form(r->engine, &is_null), -1);
  EXPECT_EQ(is_null, 1);
  ot_restore_arglist(r->ob, &saved);
}

TEST_F(OpenClose, OpenByClassNameIntoAVariableOfTheWindowClassCreatesThatClass) {
  ASSERT_EQ(r->run(launcher, "goothernamed"), 0);
  EXPECT_EQ(result(), 1);
  EXPECT_EQ(rt_error_count(), 0);
  ObInstId made = r->global("other")->data.u32;
  ASSERT_EQ(r->global("other")->flags & OT_FLAG_NULL, 0);
  ASSERT_NE(OB_INST_SLOT(made), -1);
  HWND w = r->window_of(made);
  ASSERT_NE(w, 0);
  char title[32] = "";
  GetWindowText(w, title, sizeof title);
  EXPECT_STREQ(title, "Second");
}

TEST_F(OpenClose, CloseInsideTheCloseQueryClosesNothingAndTheOuterCloseGoesOn) {
  ASSERT_EQ(r->run(launcher, "go"), 0);
  HWND w = r->window_of(second());
  ASSERT_NE(w, 0);
  r->global("result")->data.s[0] = 7;
  ASSERT_EQ(r->run(launcher, "closeit"), 0);
  EXPECT_EQ(r->global("queries")->data.s[0], 1) << "one close query: the inner Close sent nothing";
  EXPECT_EQ(result(), 1) << "Close from the close query answered 1, then the outer Close 1";
  EXPECT_FALSE(IsWindow(w));
  // Close of a window that is no longer open.
  ASSERT_EQ(r->run(launcher, "closeit"), 0);
  EXPECT_EQ(result(), -1);
}

TEST_F(OpenClose, AButtonWhoseScriptClosesItsWindowEndsCleanly) {
  ASSERT_EQ(r->run(launcher, "go"), 0);
  HWND w = r->window_of(second());
  ASSERT_NE(w, 0);
  uint16_t before = fn_ctl_count(r->engine);
  ASSERT_EQ(before, 2u) << "the window and its button";
  HWND quit = r->controls(w)[0]->window;
  EXPECT_TRUE(w16::mouse_click(w16::window_point(quit, 5, 5)));
  pump();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(IsWindow(quit));
  EXPECT_EQ(fn_ctl_count(r->engine), 0u) << "window and button destroyed, each once";
  EXPECT_EQ(result(), 1);
}

}  // namespace
