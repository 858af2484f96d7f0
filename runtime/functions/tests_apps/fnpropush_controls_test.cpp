// The property push of lists, edits, the edit mask, check boxes, radio
// buttons, scroll bars and the MDI client: item fields raise 526, the
// drop-down's list opens and closes, limits are capped for edits, a
// re-created control keeps its record, "CTLDATA", id, place, tab place,
// items and focus.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "engine/rterror.h"
#include "fn/fnctlcreate.h"
#include "fn/fnmenusvc.h"
#include "fn/fnpipeline.h"
#include "fn/fntoolbar.h"
#include "fn/fnwndrec.h"
#include "fn/fnpropops.h"
#include "fn/fnpropush.h"
#include "window_support.h"
#include "win16/input.h"
#include "win16/input_testhooks.h"
#include "win16/controls.h"
#include "win16/listctl.h"
#include "win16/menu.h"
#include "win16/module.h"

namespace {

using wintest::AsmRun;
using wintest::v;

// Writes a field into a live object, calls FN_FIELDUPDATE and looks at the outcome in the window,
// the control's record, the last runtime error or a log. A control's existing window may take the
// change, the window may be replaced by a new one, or the assignment may be refused with an error.
// A replacement leaves the FnCtlParams record where it was and changes its window member, so the
// tests keep the record and read the handle again after such a push.
const char* kApp = R"(object window formwin
  set title "Form"
  set visible 1
  set enabled 1
  set titlebar 1
  set width 1600
  set height 1200
  control listbox places
    set x 40
    set y 40
    set width 400
    set height 300
    set visible 1
    set enabled 1
    set taborder 1
    set vscrollbar 1
    set item "north" "south" "east"
  end control
  control dropdownlistbox picker
    set x 500
    set y 40
    set width 400
    set height 300
    set visible 1
    set enabled 1
    set allowedit 1
    set item "red" "green"
  end control
  control dropdownlistbox chooser
    set x 1000
    set y 40
    set width 400
    set height 300
    set visible 1
    set enabled 1
    set text "none"
    set item "north" "south"
  end control
  control singlelineedit nameedit
    set x 40
    set y 400
    set width 400
    set height 60
    set visible 1
    set enabled 1
    set taborder 2
  end control
  control multilineedit notes
    set x 40
    set y 500
    set width 400
    set height 200
    set visible 1
    set enabled 1
  end control
  control editmask amount
    set x 500
    set y 500
    set width 400
    set height 60
    set visible 1
    set enabled 1
  end control
  control checkbox paid
    set text "Paid"
    set threestate 1
    event pressed kvm_bnclicked
    script pressed
        push_parent
        push_const_ref member paid
        dot
        push_const_ref member paid.lefttext
        dot_lv
        push_const_int 1
        assign_int
        return 0 0
    end script
    set x 40
    set y 800
    set width 300
    set height 60
    set visible 1
    set enabled 1
  end control
  control radiobutton express
    set text "Express"
    set x 400
    set y 800
    set width 300
    set height 60
    set visible 1
    set enabled 1
    set checked 1
  end control
  control vscrollbar level
    set x 1400
    set y 400
    set width 60
    set height 400
    set visible 1
    set maxposition 100
  end control
  control commandbutton okbutton
    set text "OK"
    set x 40
    set y 1000
    set width 300
    set height 64
    set visible 1
    set enabled 1
    set taborder 3
  end control
end
object application shop
  set appname "shop"
end
object menu filemenu
  set text "Open"
end
object window framewin
  set windowtype 4
  set title "Frame"
  set visible 1
  set titlebar 1
  set width 1600
  set height 1200
  control mdiclient client
    set visible 1
  end control
end
)";

// Indexes into c, in the order the controls stand in formwin; a control added to the script needs
// its name at the same place here and a new count in SetUp.
enum Control { kPlaces, kPicker, kChooser, kName, kNotes, kAmount, kPaid, kExpress, kLevel, kOk };

struct PushControls : ::testing::Test {
  AsmRun* r = new AsmRun(kApp);
  HWND w = 0;
  std::vector<FnCtlParams*> c;
  void SetUp() override {
    r->fn->runActive = 1;
    ObInstId form = r->create("formwin");
    ASSERT_EQ(fn_window_create(r->engine, form, 0), 1);
    w = r->window_of(form);
    c = r->controls(w);
    ASSERT_EQ(c.size(), 10u);
    rt_error_reset();
  }
  void TearDown() override {
    rt_error_report();
    fn_window_close_all(r->engine, 1);
    delete r;
  }
  // A refused assignment also answers 1, so this check does not show whether the control took the
  // value; tests for a refusal ask rt_error_last. Posted messages are not handled here, so a test
  // that depends on them calls pump() itself.
  void push_int(FnCtlParams* p, uint16_t field, int16_t value) {
    OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(p->object), OB_INST_GROUP(p->object), field, value);
    EXPECT_EQ(FN_FIELDUPDATE(r->engine, p->object, field), 1);
  }
  void push_text(FnCtlParams* p, uint16_t field, const char* s) {
    OB_SET_PTR_FIELD(r->ob, p->object, field, KVSTG_STRDUP(r->storage, s, 0));
    EXPECT_EQ(FN_FIELDUPDATE(r->engine, p->object, field), 1);
  }
  void pump() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  // Returns what the control library has logged since the last call and empties the log, so a call
  // whose result is ignored serves as a reset. The text is copied before the clearing and
  // FreeLibrary, since the pointer belongs to the library.
  std::string log() {
    HINSTANCE m = LoadLibrary("KVEXTCTL.DLL");
    auto f = reinterpret_cast<const char* (*)()>(GetProcAddress(m, "KVEXTCTL_LOG"));
    std::string s = f ? f() : "";
    if (auto clear = reinterpret_cast<void (*)()>(GetProcAddress(m, "KVEXTCTL_LOG_CLEAR"))) clear();
    FreeLibrary(m);
    return s;
  }
};

TEST_F(PushControls, ItemFieldsAreNotPushedAndRaise526) {
  // The object takes the new text but the list window does not, and the update still answers 1;
  // the refusal shows in the error number and in a message naming the object and the field.
  push_text(c[kPlaces], 28, "west");
  EXPECT_EQ(rt_error_last(), 526);
  EXPECT_STREQ(rt_error_last_text(), "Field places.item assignment not supported");
  rt_error_reset();
  EXPECT_EQ(FN_FIELDITEMUPDATE(r->engine, c[kPlaces]->object, 28, 1), 1) << "one item";
  EXPECT_EQ(rt_error_last(), 526);
  rt_error_reset();
  push_text(c[kPicker], 31, "blue");
  EXPECT_STREQ(rt_error_last_text(), "Field picker.item assignment not supported");
  EXPECT_EQ(SendMessage(c[kPlaces]->window, LB_GETCOUNT, 0, 0), 3) << "the list is as it was";
  // The edit mask's scroll fields cannot change; the multi-line edit's
  // re-create the window.
  rt_error_reset();
  push_int(c[kAmount], 24, 1);
  EXPECT_EQ(rt_error_last(), 526);
  push_int(c[kAmount], 26, 1);
  // Two refused pushes since the reset, so both were counted; the multi-line edit below must leave
  // the number at 2.
  EXPECT_EQ(rt_error_count(), 2);
  HWND notes = c[kNotes]->window;
  push_int(c[kNotes], 25, 1);
  EXPECT_EQ(rt_error_count(), 2);
  EXPECT_NE(v(c[kNotes]->window), notes);
  EXPECT_FALSE(IsWindow(notes));
  EXPECT_NE(GetWindowLong(c[kNotes]->window, GWL_STYLE) & WS_VSCROLL, 0);
}

TEST_F(PushControls, DropDownsShowTheirListSelectAndLimit) {
  HWND picker = c[kPicker]->window;
  // Kept to show that field 27 works by opening and closing the list, not through a style change;
  // the same window handle serves throughout.
  uint32_t style = static_cast<uint32_t>(GetWindowLong(picker, GWL_STYLE));
  push_int(c[kPicker], 27, 1);
  pump();
  EXPECT_NE(SendMessage(picker, CB_GETDROPPEDSTATE, 0, 0), 0) << "the list dropped down";
  push_int(c[kPicker], 27, 0);
  pump();
  EXPECT_EQ(SendMessage(picker, CB_GETDROPPEDSTATE, 0, 0), 0);
  EXPECT_EQ(static_cast<uint32_t>(GetWindowLong(picker, GWL_STYLE)), style) << "the style is not changed";
  // Without an edit field the text selects the first item it begins.
  HWND chooser = c[kChooser]->window;
  // Confirms the precondition: chooser has no allowedit line in the script and so no edit child to
  // take the text.
  ASSERT_EQ(fn_find_child_by_class(chooser, "edit"), 0);
  // "so" begins "south" at index 1 and not "north" at index 0, so the selection goes to 1.
  push_text(c[kChooser], 22, "so");
  EXPECT_EQ(SendMessage(chooser, CB_GETCURSEL, 0, 0), 1);
  EXPECT_STREQ(c[kChooser]->text, "so") << "the control procedure makes the given string the Text field";
  // Limits: an edit's is capped at 32768, a drop-down's stands.
  push_int(c[kName], 27, static_cast<int16_t>(40000));
  // 40000 does not fit a signed 16-bit field and is stored as 40000 - 65536 = -25536. Read as
  // unsigned it is 40000 again, which is above the cap, and the edit gets 32768.
  EXPECT_EQ(v(static_cast<FnSingleEditBlock*>(c[kName]->classBlock)->limit), 32768);
  push_int(c[kPicker], 30, static_cast<int16_t>(40000));
  EXPECT_EQ(v(static_cast<FnDropDownBlock*>(c[kPicker]->classBlock)->limit), 40000);
  // A drop-down with an edit field takes its text there.
  push_text(c[kPicker], 22, "purple");
  char text[32] = "";
  GetWindowText(fn_find_child_by_class(picker, "edit"), text, sizeof text);
  EXPECT_STREQ(text, "purple");
  EXPECT_STREQ(c[kPicker]->text, "purple");
}

TEST_F(PushControls, ARecreatedListKeepsItsRecordPlaceItemsAndFocus) {
  FnCtlParams* list = c[kPlaces];
  HWND old = list->window;
  // This item exists in the window and not in the object's item field, so a count of 4 later shows
  // that the items were copied from the old window and not built again from the object.
  SendMessage(old, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("added"));
  SendMessage(old, LB_SETCURSEL, 1, 0);
  SetFocus(old);
  HANDLE data = GetProp(old, "CTLDATA");
  uint16_t id = GetWindowWord(old, GWW_ID);
  // The neighbour below survives the push, so it can mark the place where the new window must be
  // inserted.
  HWND below = GetWindow(old, GW_HWNDNEXT);
  FnControlRec* rec = fn_ctl_find_by_hwnd(r->engine, old);
  ASSERT_NE(rec, nullptr);
  push_int(list, 25, 1);  // sorted
  HWND now = list->window;
  ASSERT_NE(now, old);
  EXPECT_FALSE(IsWindow(old));
  EXPECT_EQ(r->controls(w)[kPlaces], list) << "the same record";
  EXPECT_EQ(v(rec->window), now);
  EXPECT_EQ(fn_ctl_find_by_hwnd(r->engine, now), rec);
  EXPECT_EQ(GetProp(now, "CTLDATA"), data);
  EXPECT_EQ(GetWindowWord(now, GWW_ID), id);
  EXPECT_EQ(GetWindow(now, GW_HWNDNEXT), below) << "the old window's place in the z-order";
  EXPECT_NE(GetWindowLong(now, GWL_STYLE) & LBS_SORT, 0);
  EXPECT_TRUE(IsWindowVisible(now));
  EXPECT_EQ(SendMessage(now, LB_GETCOUNT, 0, 0), 4) << "items added at run time are kept";
  char item[16] = "";
  // In sorted order the items are added, east, north, south; an unsorted list would have "north"
  // first and "added" at index 3.
  SendMessage(now, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(item));
  EXPECT_STREQ(item, "added") << "sorted by the list";
  EXPECT_EQ(SendMessage(now, LB_GETCURSEL, 0, 0), LB_ERR) << "the selection is not carried over";
  EXPECT_EQ(GetFocus(), now);
  // Tab order runs places 1, nameedit 2, okbutton 3 and then round to places, so okbutton's link
  // held the old handle and had to be renewed.
  EXPECT_EQ(v(c[kOk]->tabNext), now) << "the tab chain names the new window";
  // The VBX host's request re-creates from the object the same way.
  FN_CTLRECREATE(r->engine, now);
  EXPECT_NE(v(list->window), now);
  EXPECT_EQ(SendMessage(list->window, LB_GETCOUNT, 0, 0), 4);
  FN_CTLRECREATE(r->engine, w) ;  // a window is not a control: its record is the window's own
  EXPECT_TRUE(IsWindow(w));
}

TEST_F(PushControls, ChecksScrollBarsAndTheEditMaskSettings) {
  push_int(c[kPaid], 24, 1);
  EXPECT_EQ(SendMessage(c[kPaid]->window, BM_GETCHECK, 0, 0), 1);
  // Field 24 still holds 1 here, yet the button goes to state 2. The later push of 0 to field 24
  // takes it straight to unchecked although field 27 still holds 1.
  push_int(c[kPaid], 27, 1);
  EXPECT_EQ(SendMessage(c[kPaid]->window, BM_GETCHECK, 0, 0), 2) << "the third state";
  push_int(c[kPaid], 24, 0);
  EXPECT_EQ(SendMessage(c[kPaid]->window, BM_GETCHECK, 0, 0), 0);
  ASSERT_EQ(SendMessage(c[kExpress]->window, BM_GETCHECK, 0, 0), 1);
  push_int(c[kExpress], 23, 0);
  EXPECT_EQ(SendMessage(c[kExpress]->window, BM_GETCHECK, 0, 0), 0);
  // Scroll bar range and position.
  push_int(c[kLevel], 13, 50);
  int16_t lo = -1, hi = -1;
  GetScrollRange(c[kLevel]->window, SB_CTL, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 50);
  push_int(c[kLevel], 14, 20);
  EXPECT_EQ(GetScrollPos(c[kLevel]->window, SB_CTL), 20);
  // The edit mask: option word, display settings on and off.
  log();
  push_int(c[kAmount], 39, 3);
  // Field 41 is stored without a push of its own; the push of field 40 picks it up, as "1-9" in
  // the log shows.
  OB_SET_PTR_FIELD(r->ob, c[kAmount]->object, 41, KVSTG_STRDUP(r->storage, "1-9", 0));
  push_int(c[kAmount], 40, 1);
  push_int(c[kAmount], 44, 1);
  push_int(c[kAmount], 40, 0);
  // Traced by push: 39 logs "25 3"; 40 set to 1 logs 14 and 15; 44 sends 15 again with the last
  // number raised from 0 to 1073741824, which is 2 to the power 30; 40 set to 0 logs 16.
  EXPECT_EQ(log(), "25 3\n14\n15 0  1-9 0\n15 0  1-9 1073741824\n16\n");
  // The increment goes as a 16-bit integer, saturated.
  auto* increment = static_cast<double*>(KVSTG_ALLOC(r->storage, sizeof(double), 0));
  *increment = 1e9;
  OB_SET_PTR_FIELD(r->ob, c[kAmount]->object, 42, increment);
  push_int(c[kAmount], 40, 1);
  // 1e9 is far above the 16-bit limit, so 32767 is sent. The setting from field 44 is still in
  // force from the pushes before.
  EXPECT_EQ(log(), "14\n15 32767  1-9 1073741824\n");
  push_int(c[kAmount], 37, 1);
  EXPECT_EQ(rt_error_last(), 526);
}

TEST_F(PushControls, TheMdiClientMovesHidesAndColours) {
  ObInstId frame = r->create("framewin");
  ASSERT_EQ(fn_window_create(r->engine, frame, 0), 1);
  FnCtlParams* client = r->controls(r->window_of(frame))[0];
  push_int(client, 1, 0);
  EXPECT_FALSE(IsWindowVisible(client->window));
  push_int(client, 1, 1);
  EXPECT_TRUE(IsWindowVisible(client->window));
  // The width is stored without a push; pushing field 2 alone then sizes the client as well, so
  // the new width shows.
  OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(client->object), OB_INST_GROUP(client->object), 4, 800);
  push_int(client, 2, 100);
  RECT rc;
  GetWindowRect(client->window, &rc);
  EXPECT_EQ(rc.right - rc.left, FN_CONVERTUNITS(800, 3));
  OB_SET_LONG_FIELD(r->ob, OB_INST_SLOT(client->object), OB_INST_GROUP(client->object), 6, 0x00FF0000);
  EXPECT_EQ(FN_FIELDUPDATE(r->engine, client->object, 6), 1);
  EXPECT_EQ(v(client->backColor), 0x00FF0000u);
}

// A check box whose clicked script changes a field that re-creates it: its
// window goes while its click is being handled, and all ends cleanly.
TEST_F(PushControls, AClickThatReCreatesTheClickedControlEndsCleanly) {
  // Here the pressed script in kApp has to run for real, since its assignment of 1 to lefttext is
  // what replaces the window under the click.
  r->use_real_scripts();
  FnCtlParams* paid = c[kPaid];
  HWND old = paid->window;
  EXPECT_TRUE(w16::mouse_click(w16::window_point(old, 5, 5)));
  pump();
  EXPECT_FALSE(IsWindow(old));
  ASSERT_TRUE(IsWindow(paid->window));
  EXPECT_NE(GetWindowLong(paid->window, GWL_STYLE) & BS_LEFTTEXT, 0);
  EXPECT_EQ(r->controls(w)[kPaid], paid);
  EXPECT_EQ(fn_ctl_find_by_hwnd(r->engine, paid->window)->params, paid);
  // The new window takes clicks again.
  EXPECT_TRUE(w16::mouse_click(w16::window_point(paid->window, 5, 5)));
  pump();
  // The script has assigned 1 once more; whether that replaced the window again is left open, so
  // the handle is read from the record.
  EXPECT_TRUE(IsWindow(paid->window));
}

// A list class whose new windows refuse to be created.
WNDPROC g_list_proc = nullptr;
LRESULT refusing_list(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // -1 from WM_CREATE makes CreateWindow destroy the window and return 0; other messages go to the
  // list's own procedure.
  if (m == WM_CREATE) return -1;
  return CallWindowProc(g_list_proc, w, m, wp, lp);
}

TEST_F(PushControls, ARecreationThatFailsLeavesTheOldWindowAndRecord) {
  FnCtlParams* list = c[kPlaces];
  HWND old = list->window;
  // A class procedure applies to windows created afterwards, so the existing list keeps working
  // while its replacement is refused.
  g_list_proc = reinterpret_cast<WNDPROC>(SetClassLong(old, GCL_WNDPROC, reinterpret_cast<LONG>(&refusing_list)));
  uint16_t records = fn_ctl_count(r->engine);
  push_int(list, 26, 1);  // multiple selection: a new window is needed
  SetClassLong(old, GCL_WNDPROC, reinterpret_cast<LONG>(g_list_proc));
  EXPECT_EQ(v(list->window), old);
  EXPECT_TRUE(IsWindow(old));
  EXPECT_EQ(fn_ctl_count(r->engine), records);
  EXPECT_EQ(static_cast<FnCtlParams*>(fn_ctldata_get(old, FN_CTLDATA_PARAMS)), list);
  EXPECT_EQ(SendMessage(old, LB_GETCOUNT, 0, 0), 3);
  EXPECT_STREQ(static_cast<FnListBoxBlock*>(list->classBlock)->items[0], "north") << "the old record's blocks stay";
}

// A list window whose item length answers are errors: the copy carries
// such an item over empty and reads no more than each item's length.
LRESULT odd_list(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case LB_GETCOUNT: return 3;
    // Item 0 claims an error length, while LB_GETTEXT would still write "xyz" for it; a copy that
    // ignored the error would show that text.
    case LB_GETTEXTLEN: return wp == 0 ? LB_ERR : 3;
    case LB_GETTEXT:
      strcpy(reinterpret_cast<char*>(static_cast<uintptr_t>(lp)), wp == 1 ? "abc" : "xyz");
      return 3;
    default: return DefWindowProc(w, m, wp, lp);
  }
}

TEST_F(PushControls, CopiedItemsWithAnErrorLengthComeOverEmpty) {
  WNDCLASS wc;
  memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = odd_list;
  wc.lpszClassName = "oddlist";
  RegisterClass(&wc);
  HWND odd = CreateWindow("oddlist", "", WS_CHILD, 0, 0, 10, 10, w, 0, 0, nullptr);
  ASSERT_NE(odd, 0);
  // A copy of the record with another window: the items are read from old.window while the real
  // record keeps its own list.
  FnCtlParams old = *c[kPlaces];
  old.window = odd;
  HWND list = c[kPlaces]->window;
  fn_copy_list_items(r->engine, &old, list);
  // Three and not six: the items already in the list are replaced.
  ASSERT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);
  char item[16] = "?";
  SendMessage(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(item));
  EXPECT_STREQ(item, "");
  SendMessage(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(item));
  EXPECT_STREQ(item, "abc");
  // The window goes first, because UnregisterClass fails while a window of the class exists.
  DestroyWindow(odd);
  UnregisterClass("oddlist", 0);
}

// The objects of the run: the application's fields, a menu item's record,
// the toolbar fields of a window (a stand-in manager pointer, as a frame's
// toolbar would give).
TEST_F(PushControls, ApplicationMenuItemAndToolbarFieldsReachTheirCalls) {
  ObInstId app = r->create("shop", OB_SYSCLS_APPLICATION);
  // Application fields take effect for the instance named here; the second shop object below is
  // not it, so its 7 seconds do not arrive.
  r->fn->appInstance = app;
  OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(app), OB_INST_GROUP(app), 9, 5);
  EXPECT_EQ(FN_FIELDUPDATE(r->engine, app, 9), 1);
  EXPECT_EQ(v(r->fn->dde.timeout), 5000u) << "seconds to milliseconds";
  // Toolbar text, tips and titles go to every frame with a manager.
  ObInstId frame = r->create("framewin");
  ASSERT_EQ(fn_window_create(r->engine, frame, 0), 1);
  HWND fw = r->window_of(frame);
  static int manager;
  fn_wndrec_set_handle(fw, FN_WR_TOOLBAR, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&manager)));
  fn_toolbar_log_clear();
  OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(app), OB_INST_GROUP(app), 1, 1);
  FN_FIELDUPDATE(r->engine, app, 1);
  OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(app), OB_INST_GROUP(app), 2, 1);
  FN_FIELDUPDATE(r->engine, app, 2);
  OB_SET_PTR_FIELD(r->ob, app, 4, KVSTG_STRDUP(r->storage, "Sheet tools", 0));
  FN_FIELDUPDATE(r->engine, app, 4);
  EXPECT_STREQ(fn_toolbar_log(), "text 1\ntips 1\ntitle 0 Sheet tools\n");
  FN_FIELDUPDATE(r->engine, app, 0);
  EXPECT_STREQ(rt_error_last_text(), "Field shop.appname assignment not supported");
  // Another application object reaches nothing.
  ObInstId other = r->create("shop", OB_SYSCLS_APPLICATION);
  OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(other), OB_INST_GROUP(other), 9, 7);
  FN_FIELDUPDATE(r->engine, other, 9);
  EXPECT_EQ(v(r->fn->dde.timeout), 5000u);
  // The window's toolbar fields with its tool group.
  fn_wndrec_set_handle(w, FN_WR_TOOLBAR, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&manager)));
  // The 3 after show, move and float in the log comes from here.
  fn_wndrec_set_word(w, FN_WR_TOOLGROUP, 3);
  ObInstId form = fn_ctl_find_by_hwnd(r->engine, w)->object;
  fn_toolbar_log_clear();
  OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(form), OB_INST_GROUP(form), 29, 1);
  FN_FIELDUPDATE(r->engine, form, 29);
  OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(form), OB_INST_GROUP(form), 30, 2);
  FN_FIELDUPDATE(r->engine, form, 30);
  // Stores 310, 320, 330 and 340 and then pushes field 33 alone; the float line in the log carries
  // all four, so one push sends the whole group.
  for (uint16_t f = 31; f <= 34; ++f) OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(form), OB_INST_GROUP(form), f, f * 10);
  FN_FIELDUPDATE(r->engine, form, 33);
  EXPECT_STREQ(fn_toolbar_log(), "show 3 1\nmove 3 2\nfloat 3 310 320 330 340\n");
  // Cleared before TearDown, so closing the windows finds no manager address that belongs to this
  // test.
  fn_wndrec_set_handle(w, FN_WR_TOOLBAR, 0);
  fn_wndrec_set_handle(fw, FN_WR_TOOLBAR, 0);
  // A menu item record built by hand, as the menu builder leaves it.
  ObInstId item = r->create("filemenu", OB_SYSCLS_MENU);
  HMENU menu = CreateMenu();
  ASSERT_TRUE(AppendMenu(menu, MF_STRING, 501, "Open"));
  SetMenu(w, menu);
  StgContext* stg = fn_storage_of(r->engine);
  auto* rec = static_cast<FnMenuItemRec*>(KVSTG_ALLOC(stg, sizeof(FnMenuItemRec), 0));
  // Both blocks are zeroed since the test fills in a part of the members and the rest must not
  // hold leftovers.
  memset(rec, 0, sizeof *rec);
  rec->item = item;
  rec->owner = w;
  rec->menu = menu;
  rec->command = 501;
  rec->onBar = 1;
  rec->fields = static_cast<FnMenuItemFields*>(KVSTG_ALLOC(stg, sizeof(FnMenuItemFields), 0));
  memset(rec->fields, 0, sizeof *rec->fields);
  rec->fields->visible = 1;
  rec->fields->enabled = 1;
  fn_menuitem_list_add(r->engine, rec);
  fn_menuitem_log_clear();
  OB_SET_PTR_FIELD(r->ob, item, 2, KVSTG_STRDUP(r->storage, "Close", 0));
  FN_FIELDUPDATE(r->engine, item, 2);
  char text[16] = "";
  GetMenuString(menu, 501, text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ(text, "Close");
  OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(item), OB_INST_GROUP(item), 4, 1);
  FN_FIELDUPDATE(r->engine, item, 4);
  EXPECT_NE(GetMenuState(menu, 501, MF_BYCOMMAND) & MF_CHECKED, 0u);
  OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(item), OB_INST_GROUP(item), 3, 0);
  FN_FIELDUPDATE(r->engine, item, 3);
  FN_FIELDUPDATE(r->engine, item, 12);
  // Hiding comes last of these steps because a hidden item no longer takes text, which the "Quit"
  // step below depends on.
  OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(item), OB_INST_GROUP(item), 1, 0);
  FN_FIELDUPDATE(r->engine, item, 1);
  EXPECT_STREQ(fn_menuitem_log(), "enable 1\ntoolitem 12\nvisible 0\n");
  rt_error_reset();
  FN_FIELDUPDATE(r->engine, item, 5);
  EXPECT_EQ(rt_error_last(), 526);
  // A hidden item's text is not shown.
  OB_SET_PTR_FIELD(r->ob, item, 2, KVSTG_STRDUP(r->storage, "Quit", 0));
  FN_FIELDUPDATE(r->engine, item, 2);
  GetMenuString(menu, 501, text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ(text, "Close");
  fn_menuitem_remove_owner(r->engine, w);
  // A pipeline reads its definition again for field 2 only; a transaction
  // without a connection changes nothing.
  ObInstId pipe = OB_CREATE_OBINST(r->ob, OB_CLASS_HANDLE(r->ob->typedef_group_id, OB_SYSCLS_PIPELINE));
  ASSERT_NE(OB_INST_SLOT(pipe), -1);
  // Compared as a difference, since loads made earlier also count. Of the two pushes that follow,
  // the one for field 2 adds 1 and the one for field 1 adds nothing.
  uint32_t loads = fn_pipeline_load_count();
  FN_FIELDUPDATE(r->engine, pipe, 2);
  FN_FIELDUPDATE(r->engine, pipe, 1);
  EXPECT_EQ(fn_pipeline_load_count(), loads + 1);
  ObInstId sqlca = OB_CREATE_OBINST(r->ob, OB_CLASS_HANDLE(r->ob->typedef_group_id, OB_SYSCLS_TRANSACTION));
  ASSERT_NE(OB_INST_SLOT(sqlca), -1);
  EXPECT_EQ(FN_FIELDUPDATE(r->engine, sqlca, 12), 1);
  EXPECT_EQ(FN_FIELDUPDATE(r->engine, sqlca, 13), 1);
}

}  // namespace
