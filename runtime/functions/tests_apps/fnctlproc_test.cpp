// The control procedures of an assembled window under scripted keys and
// focus changes: edits (Tab, Enter and Escape, display-only keys, the Enter
// rules of multi-line edits, one change event per change), the Default
// state following the focus, drop-down selections by message, a grid closed
// through its control menu, the edit mask's own instance block and the idle
// timer beside a window's own timer on a virtual clock.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "fn/fnctlcreate.h"
#include "fn/fngeom.h"
#include "fn/fngroup.h"
#include "fn/fnhelpline.h"
#include "fn/fnwndrec.h"
#include "kvutil/kvstg.h"
#include "window_support.h"
#include "win16/clipboard.h"
#include "win16/controls.h"
#include "win16/desktop_testhooks.h"
#include "win16/dialog.h"
#include "win16/hook.h"
#include "win16/input.h"
#include "win16/kernel.h"
#include "win16/listctl.h"
#include "win16/module.h"
#include "win16/testhooks.h"
#include "win16/timer.h"

namespace {

using wintest::AsmRun;
using wintest::Call;
using wintest::press;
using wintest::pump;
using wintest::v;

// The controls differ in what the tests need: codefield is display-only, okbutton is the default
// button, remarks sets ignoredefaultbutton where notes does not, and citybox allows editing where
// sizebox does not. Tab order runs from namefield (10) to remarks (60); the last three controls
// have no taborder.
const char* kForm = R"(object window formwin
  set title "Customer"
  set visible 1
  set enabled 1
  set titlebar 1
  set width 1400
  set height 1000
  event timer kvm_timer
  control singlelineedit namefield
    set text "Smith"
    set x 40
    set y 40
    set width 480
    set height 60
    set enabled 1
    set visible 1
    set taborder 10
    event modified kvm_enmodified
  end control
  control singlelineedit codefield
    set text "fixed"
    set x 40
    set y 120
    set width 480
    set height 60
    set enabled 1
    set visible 1
    set taborder 20
    set displayonly 1
  end control
  control commandbutton okbutton
    set text "OK"
    set x 40
    set y 800
    set width 320
    set height 64
    set enabled 1
    set visible 1
    set taborder 30
    set default 1
    event pressed kvm_bnclicked
  end control
  control commandbutton helpbutton
    set text "Help"
    set x 400
    set y 800
    set width 320
    set height 64
    set enabled 1
    set visible 1
    set taborder 40
  end control
  control multilineedit notes
    set x 40
    set y 200
    set width 480
    set height 200
    set enabled 1
    set visible 1
    set taborder 50
  end control
  control multilineedit remarks
    set x 600
    set y 200
    set width 480
    set height 200
    set enabled 1
    set visible 1
    set taborder 60
    set ignoredefaultbutton 1
  end control
  control dropdownlistbox sizebox
    set x 600
    set y 40
    set width 300
    set height 200
    set enabled 1
    set visible 1
    set item "small" "large"
    event setcursel kvm_cbsetcursel
  end control
  control editmask datefield
    set x 600
    set y 500
    set width 300
    set height 60
    set enabled 1
    set visible 1
    set mask "##/##/##"
  end control
  control dropdownlistbox citybox
    set x 1000
    set y 40
    set width 300
    set height 200
    set enabled 1
    set visible 1
    set allowedit 1
    set item "Leeds" "York"
    event modified kvm_cbnmodified
  end control
end
object application sales
  set appname "sales"
end
)";

// Indexes into Controls::c, in the order in which the form declares its controls. A control added
// to or moved in kForm needs the same change here.
enum { kName, kCode, kOk, kHelp, kNotes, kRemarks, kSize, kDate, kCity };

// Each test gets a fresh run with the form open. The run records the events that reach scripts in
// r->calls, and the tests clear that list just before the step they want to observe.
struct Controls : ::testing::Test {
  AsmRun* r = new AsmRun(kForm);
  HWND w = 0;
  std::vector<FnCtlParams*> c;
  // runActive is set before the window is created because creation depends on it: the edit mask
  // gets its own instance block in a running application. The count is asserted last, as at()
  // indexes c without a check.
  void SetUp() override {
    r->fn->runActive = 1;  // a running application's window
    ObInstId o = r->create("formwin");
    ASSERT_EQ(fn_window_create(r->engine, o, 0), 1);
    w = r->window_of(o);
    c = r->controls(w);
    ASSERT_EQ(c.size(), 9u);
  }
  // The windows are closed while the engine still exists, and the run is deleted after that.
  // googletest calls this even when an ASSERT in SetUp failed.
  void TearDown() override {
    fn_window_close_all(r->engine, 1);
    delete r;
  }
  HWND at(int i) { return c[i]->window; }
  // Reads the text of the window itself, at most 255 characters. The control record and the
  // object's field hold text of their own, which the tests check separately.
  std::string text(HWND h) {
    char t[256] = "";
    GetWindowText(h, t, sizeof t);
    return t;
  }
  // Counts the presses of the OK button recorded since r->calls was last cleared.
  int clicks() {
    int n = 0;
    for (const Call& k : r->calls) n += k.name == "okbutton.bnclicked";
    return n;
  }
};

// Gives an empty string when the clipboard cannot be opened or holds no text. The handle stays the
// property of the clipboard, so it is unlocked but not freed, and the clipboard is closed whether
// or not text was found.
std::string clipboard_text() {
  std::string s;
  if (!OpenClipboard(0)) return s;
  HANDLE h = GetClipboardData(CF_TEXT);
  if (const char* p = h ? static_cast<const char*>(GlobalLock(h)) : nullptr) {
    s = p;
    GlobalUnlock(h);
  }
  CloseClipboard();
  return s;
}

// The block has one byte more for the terminator and is unlocked before it is handed over. After
// SetClipboardData it belongs to the clipboard and must not be freed here. A failed ASSERT leaves
// just this helper, not the test that called it.
void clipboard_put(const char* text) {
  ASSERT_TRUE(OpenClipboard(0));
  EmptyClipboard();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, strlen(text) + 1);
  strcpy(static_cast<char*>(GlobalLock(h)), text);
  GlobalUnlock(h);
  SetClipboardData(CF_TEXT, h);
  CloseClipboard();
}

TEST_F(Controls, TabEnterAndEscapeNeverTypeOrBeepAndEnterPressesTheDefault) {
  HWND edit = at(kName);
  SetFocus(edit);
  // The beep counter runs on through the process, so the tests compare it with a reading taken
  // beforehand.
  uint32_t beeps = w16::beep_count();
  for (WPARAM k : {VK_TAB, VK_RETURN, VK_ESCAPE}) {
    // The character message is sent straight to the edit, bypassing the dialog keyboard handling,
    // so this shows what the control procedure does with the key by itself.
    EXPECT_EQ(SendMessage(edit, WM_CHAR, k, 0), 0) << k;
    EXPECT_EQ(text(edit), "Smith") << k;
  }
  EXPECT_EQ(w16::beep_count(), beeps);
  r->calls.clear();
  SetFocus(edit);
  press(VK_RETURN);
  EXPECT_EQ(clicks(), 1) << "Enter pressed the default button";
  EXPECT_EQ(text(edit), "Smith");
  // Focus is set again so that Tab starts from the name field, tab order 10; the next control is
  // the code field with 20.
  SetFocus(edit);
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), at(kCode)) << "Tab went on in tab order";
  EXPECT_EQ(w16::beep_count(), beeps);
}

TEST_F(Controls, ADisplayOnlyEditBeepsOnCharactersAndOnlyCopies) {
  HWND edit = at(kCode);
  SetFocus(edit);
  // Selects all five characters of "fixed". A delete or cut that got through would empty the
  // field, and the copy at the end takes the whole word.
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, 5));
  // A known text on the clipboard serves two checks: a paste that got through would put it into
  // the edit, and a cut would replace it with "fixed".
  clipboard_put("pasted");
  struct Row {
    const char* what;
    UINT vk, held;
    bool beeps;
  };
  const Row rows[] = {
      {"printable key", 'X', 0, true},     {"Delete", VK_DELETE, 0, false},
      {"Insert", VK_INSERT, 0, false},     {"Shift+Insert", VK_INSERT, VK_SHIFT, false},
      {"Shift+Delete", VK_DELETE, VK_SHIFT, false},
  };
  for (const Row& row : rows) {
    uint32_t beeps = w16::beep_count();
    press(row.vk, row.held);
    EXPECT_EQ(text(edit), "fixed") << row.what;
    EXPECT_EQ(w16::beep_count() - beeps, row.beeps ? 1u : 0u) << row.what;
  }
  // Only the key-down message is sent, so no character message follows it, and this step checks
  // the text without counting beeps.
  EXPECT_EQ(SendMessage(edit, WM_KEYDOWN, VK_BACK, 0), 0);
  EXPECT_EQ(text(edit), "fixed") << "Backspace";
  EXPECT_EQ(clipboard_text(), "pasted") << "nothing was cut";
  press(VK_INSERT, VK_CONTROL);
  EXPECT_EQ(clipboard_text(), "fixed") << "Ctrl+Insert copies";
}

TEST_F(Controls, TheDefaultStateFollowsTheFocusAmongButtons) {
  HWND ok = at(kOk), help = at(kHelp);
  // The window record keeps two buttons: FN_WR_DEFAULT is the designated one, and FN_WR_DEFSTYLED
  // the one that has the default state at the moment. They start out as the same button and part
  // when another button takes the focus.
  ASSERT_EQ(fn_wndrec_get_word(w, FN_WR_DEFAULT), ok);
  SetFocus(help);
  EXPECT_EQ(fn_wndrec_get_word(w, FN_WR_DEFSTYLED), help);
  // The state is kept in several places that have to agree: the window record, field 22 of each
  // button's object, the window's style and the control record's style. The test checks that one
  // button gains it and the other loses it.
  EXPECT_EQ(r->get(c[kHelp]->object, 22), 1);
  EXPECT_EQ(r->get(c[kOk]->object, 22), 0);
  // BS_DEFPUSHBUTTON is 1 and a plain push button is 0, so testing the one bit tells the two
  // apart.
  EXPECT_TRUE(GetWindowLong(help, GWL_STYLE) & BS_DEFPUSHBUTTON);
  EXPECT_FALSE(GetWindowLong(ok, GWL_STYLE) & BS_DEFPUSHBUTTON);
  EXPECT_TRUE(v(c[kHelp]->style) & BS_DEFPUSHBUTTON) << "the record's style follows";
  EXPECT_FALSE(v(c[kOk]->style) & BS_DEFPUSHBUTTON);
  // The focus on an edit gives the state back to the designated button.
  SetFocus(at(kName));
  EXPECT_EQ(fn_wndrec_get_word(w, FN_WR_DEFSTYLED), ok);
  EXPECT_EQ(r->get(c[kOk]->object, 22), 1);
  EXPECT_EQ(r->get(c[kHelp]->object, 22), 0);
  EXPECT_TRUE(GetWindowLong(ok, GWL_STYLE) & BS_DEFPUSHBUTTON);
}

TEST_F(Controls, MultiLineEditsEnterByTheirFlagAndTheDefaultButton) {
  struct Row {
    const char* what;
    int control;
    bool usable_default;
    bool new_line;
    int presses;
  };
  // Enter goes to the default button only when ignoredefaultbutton is clear and that button is
  // enabled. In the other two cases it starts a new line and presses nothing.
  const Row rows[] = {
      {"flag clear, default button", kNotes, true, false, 1},
      {"flag set, default button", kRemarks, true, true, 0},
      {"flag clear, default disabled", kNotes, false, true, 0},
  };
  for (const Row& row : rows) {
    HWND edit = at(row.control);
    // Starting from an empty edit, a new line is the entire text, so it can be compared with
    // "\r\n" as a whole.
    SetWindowText(edit, "");
    EnableWindow(at(kOk), row.usable_default);
    r->calls.clear();
    SetFocus(edit);
    press(VK_RETURN);
    EXPECT_EQ(text(edit) == "\r\n", row.new_line) << row.what;
    EXPECT_EQ(clicks(), row.presses) << row.what;
    // Bits 30 and 31 are set, as in a real release: the key was down before and is now going up.
    EXPECT_EQ(SendMessage(edit, WM_KEYUP, VK_RETURN, 0xC0000000), 0) << row.what;
  }
  EnableWindow(at(kOk), TRUE);
  // Tab in a multi-line edit types nothing either.
  SetWindowText(at(kNotes), "");
  EXPECT_EQ(SendMessage(at(kNotes), WM_CHAR, VK_TAB, 0), 0);
  EXPECT_EQ(text(at(kNotes)), "");
}

TEST_F(Controls, AChangedEditReportsItsChangeOnce) {
  HWND edit = at(kName);
  SetFocus(edit);
  press('A');
  EXPECT_NE(text(edit), "Smith");
  // Cleared after the typing, so what is counted comes from the focus changes alone. The first
  // loss of focus reports the change; the second finds nothing typed since and adds no event,
  // which gives 1.
  r->calls.clear();
  SetFocus(at(kHelp));
  SetFocus(edit);
  SetFocus(at(kHelp));
  int changes = 0;
  for (const Call& k : r->calls) changes += k.name == "namefield.enmodified";
  EXPECT_EQ(changes, 1);
  // Enter reports a change at once.
  SetFocus(edit);
  press('B');
  r->calls.clear();
  // No focus change lies between the typing and this message, so the report has to come from Enter
  // itself.
  SendMessage(edit, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(r->called("namefield.enmodified"));
  // Only edits are asked for a change.
  r->calls.clear();
  EXPECT_EQ(fn_edit_notify_modified(at(kOk), 0x060C), 0);
  EXPECT_EQ(fn_edit_notify_modified(at(kSize), 19), 0);
  EXPECT_TRUE(r->calls.empty());
}

// The drop-down's edit reports the combo box's change, once per change.
TEST_F(Controls, ADropDownsEditReportsItsChangeForTheComboBox) {
  // An editable drop-down has an edit window as its child. Keys and focus go to that child, while
  // the event is recorded under the name of the combo box.
  HWND edit = fn_find_child_by_class(at(kCity), "edit");
  ASSERT_TRUE(IsWindow(edit));
  SetFocus(edit);
  press('H');
  uint32_t beeps = w16::beep_count();
  EXPECT_EQ(SendMessage(edit, WM_CHAR, VK_TAB, 0), 0);
  EXPECT_EQ(SendMessage(edit, WM_CHAR, VK_RETURN, 0), 0);
  EXPECT_EQ(w16::beep_count(), beeps);
  r->calls.clear();
  SetFocus(at(kHelp));
  SetFocus(edit);
  SetFocus(at(kHelp));
  int changes = 0;
  for (const Call& k : r->calls) changes += k.name == "citybox.cbnmodified";
  EXPECT_EQ(changes, 1);
}

TEST_F(Controls, SelectingByMessageSetsTheTextBeforeTheEvent) {
  HWND box = at(kSize);
  std::string seen = "(not run)";
  // The script reads the object's text field while the event is running, which is what shows that
  // the field was set first. It holds a reference to seen, so it is valid only while this test
  // body runs. "(not run)" tells an event that did not happen from one with an empty text.
  r->scripts["sizebox.cbsetcursel"] = [&](AsmRun& a, const Call& k) {
    const char* t = static_cast<const char*>(
        OB_GET_PTR_FIELD(a.ob, OB_INST_SLOT(k.instance), OB_INST_GROUP(k.instance), 22));
    seen = t ? t : "(null)";
    return 0;
  };
  struct Row {
    int16_t index;
    const char* text;
  };
  // An index without an item gives an empty text, nothing read.
  for (Row row : {Row{1, "large"}, Row{0, "small"}, Row{7, ""}}) {
    seen = "(not run)";
    SendMessage(box, CB_SETCURSEL, static_cast<WPARAM>(row.index), 0);
    EXPECT_EQ(seen, row.text) << row.index;
  }
  // No selection: the text stays.
  SendMessage(box, CB_SETCURSEL, 1, 0);
  // seen is not reset here, so "large" alone does not say whether the event ran; the field read
  // next shows that the text itself stayed.
  SendMessage(box, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(seen, "large");
  EXPECT_STREQ(static_cast<const char*>(OB_GET_PTR_FIELD(r->ob, OB_INST_SLOT(c[kSize]->object),
                                                         OB_INST_GROUP(c[kSize]->object), 22)),
               "large");
  // A string that selects an item becomes the text; one that selects none
  // leaves it.
  EXPECT_EQ(SendMessage(box, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                        static_cast<LPARAM>(reinterpret_cast<uintptr_t>("small"))),
            0);
  EXPECT_STREQ(v(c[kSize]->text), "small");
  EXPECT_EQ(SendMessage(box, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                        static_cast<LPARAM>(reinterpret_cast<uintptr_t>("medium"))),
            CB_ERR);
  EXPECT_STREQ(v(c[kSize]->text), "small");
}

TEST_F(Controls, TheEditMaskFreesOnlyItsOwnInstanceBlock) {
  HWND mask = at(kDate);
  ASSERT_TRUE(IsWindow(mask));
  HANDLE heap = GetProp(mask, "FNHEAP");
  ASSERT_NE(heap, 0) << "a running application's mask has a block of its own";
  // A text set by message reaches the field and marks the mask changed.
  SetWindowText(mask, "01/02/03");
  EXPECT_STREQ(v(c[kDate]->text), "01/02/03");
  // Asks the mask's saved class procedure directly, without passing through the runtime's own
  // procedure, so the answer is the control's own modified flag.
  EXPECT_TRUE(CallWindowProc(fn_saved_class_proc(FN_SLOT_EDITMASK), mask, EM_GETMODIFY, 0, 0));
  // Comparing counts of live blocks shows both a block left behind and one released too many. The
  // checks on the parent window after it show that its record was not freed along with the child.
  uint32_t live = w16::global_live_blocks();
  DestroyWindow(mask);
  EXPECT_EQ(w16::global_live_blocks(), live - 2) << "its \"CTLDATA\" block and its instance block, once";
  EXPECT_EQ(GetProp(w, "FNHEAP"), 0);
  EXPECT_TRUE(IsWindow(w));
  EXPECT_EQ(fn_ctldata_get(w, FN_CTLDATA_RECORD) != nullptr, true) << "the window's record stays";
}

// The grid stand-in's window subclassed as a grid control.
TEST_F(Controls, AGridClosedThroughItsControlMenuIsHidden) {
  HINSTANCE grid = LoadLibrary("KVGRID.DLL");
  // A result below 32 is an error code, not a module handle.
  ASSERT_GE(grid, 32);
  typedef void* (*FromReport)(const char*, void*);
  typedef uint16_t (*Create)(const char*, const char*, uint32_t, int16_t, int16_t, int16_t, int16_t, uint16_t, uint16_t,
                             uint16_t, void*);
  auto from_report = reinterpret_cast<FromReport>(GetProcAddress(grid, MAKEINTRESOURCE(162)));
  auto create = reinterpret_cast<Create>(GetProcAddress(grid, MAKEINTRESOURCE(109)));
  ASSERT_TRUE(from_report && create);
  std::string report = r->dir.file("orders.rpt");
  // Opened and closed at once so that a file, though an empty one, exists at the path passed to
  // the grid library.
  FILE* f = fopen(report.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  HWND g = create("kvgv040", "", WS_CHILD | WS_VISIBLE | WS_SYSMENU, 0, 0, 100, 80, w, 0, 0,
                  from_report(report.c_str(), nullptr));
  ASSERT_TRUE(IsWindow(g));
  // This control is not made from a form, so its record is built by hand: zeroed, then given
  // class, window, style and object. All of that has to be in place before it is registered, and
  // registration comes before subclassing.
  auto* rec = static_cast<FnCtlParams*>(KVSTG_ALLOC(r->storage, sizeof(FnCtlParams), 0));
  memset(rec, 0, sizeof *rec);
  rec->classId = OB_SYSCLS_GRID;
  rec->window = g;
  rec->style = WS_CHILD | WS_VISIBLE;
  rec->object = OB_CREATE_OBINST(r->ob, OB_CLASS_HANDLE(r->ob->typedef_group_id, OB_SYSCLS_GRID));
  ASSERT_NE(fn_ctl_register(r->engine, rec, w), nullptr);
  fn_ctl_subclass(r->engine, rec);
  // Set to 1 so that the 0 expected after the close is a real change.
  OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(rec->object), OB_INST_GROUP(rec->object), FN_FIELD_VISIBLE, 1);
  // By default SC_CLOSE leads to WM_CLOSE, which destroys the window. Here the command is answered
  // with 0 and the grid is hidden instead, which must show in the window, in the object's field
  // and in the record's style.
  EXPECT_EQ(SendMessage(g, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
  EXPECT_TRUE(IsWindow(g)) << "not destroyed";
  EXPECT_FALSE(IsWindowVisible(g));
  EXPECT_EQ(r->get(rec->object, FN_FIELD_VISIBLE), 0);
  EXPECT_EQ(v(rec->style) & WS_VISIBLE, 0u);
  // Out of tab order a click does not activate it.
  EXPECT_EQ(SendMessage(g, WM_MOUSEACTIVATE, w, 0), MA_NOACTIVATE);
  // The window goes before its library is unloaded, so that no window of the library's class is
  // left without its code.
  DestroyWindow(g);
  FreeLibrary(grid);
}

// The idle event on a virtual clock: once when the limit is reached, again
// only after a further full limit without activity; the window's own timer
// keeps running beside it.
TEST_F(Controls, TheIdleEventRunsOncePerQuietLimitBesideTheWindowsTimer) {
  ObInstId app = r->create("sales", OB_SYSCLS_APPLICATION);
  r->fn->appInstance = app;
  HWND hidden = CreateWindow("static", "", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  // The attached block ties the hidden window to the engine. FN_EVTTIMERWND is handed just a
  // window, and it leaves windows without such a block alone.
  ASSERT_TRUE(fn_ctldata_attach(hidden, r->engine, nullptr));
  r->fn->timerWindow = hidden;
  // The virtual clock has to start before the tick count is read and the timers are set, or they
  // would be measured against real time.
  w16::clock_use_virtual(100000);
  // What the Idle built-in does with 5 seconds.
  r->fn->lastIdleTick = GetTickCount();
  r->fn->idleInterval = 5;
  ASSERT_EQ(SetTimer(hidden, 1, 1000, FN_EVTTIMERWND), 1u);
  r->fn->timerFlag = 1;
  // What the Timer built-in does: timer 1 of the window itself.
  ASSERT_EQ(SetTimer(w, 1, 1000, nullptr), 1u);
  std::vector<int> idle_at;
  int window_ticks = 0;
  for (int second = 1; second <= 16; ++second) {
    w16::clock_advance(1000);
    // Cleared before the messages are pumped, so each pass sees the events of its own second.
    r->calls.clear();
    pump();
    for (const Call& k : r->calls) {
      if (k.instance == app) idle_at.push_back(second);
      if (k.name == "formwin.timer") ++window_ticks;
    }
    // Activity at second 7 puts the next idle event a full limit later.
    if (second == 7) SendMessage(at(kName), WM_MOUSEMOVE, 0, 0);
  }
  // Counting from 0, the limit of 5 is reached at second 5. The activity at second 7 starts a new
  // count that ends at 12, and the next one would end at 17, after the loop's last second.
  EXPECT_EQ(idle_at, (std::vector<int>{5, 12}));
  EXPECT_EQ(window_ticks, 16);
  // The test set up these timers, the clock and the hidden window itself, so it also undoes them;
  // going back to the real clock keeps later tests in the process from running on virtual time.
  KillTimer(w, 1);
  KillTimer(hidden, 1);
  w16::clock_use_real();
  fn_ctldata_detach(hidden);
  DestroyWindow(hidden);
}

}  // namespace

namespace {

// The outside modules' settings that the property push calls by ordinal are
// recorded by their stand-ins in the order made.
TEST(OutsideModules, EditMaskAndGridSettingsAreRecordedByOrdinal) {
  HINSTANCE ext = LoadLibrary("KVEXTCTL.DLL");
  HINSTANCE grid = LoadLibrary("KVGRID.DLL");
  ASSERT_GE(ext, 32);
  ASSERT_GE(grid, 32);
  auto log = reinterpret_cast<const char* (*)()>(GetProcAddress(ext, "KVEXTCTL_LOG"));
  auto clear = reinterpret_cast<void (*)()>(GetProcAddress(ext, "KVEXTCTL_LOG_CLEAR"));
  auto on = reinterpret_cast<void (*)(uint16_t)>(GetProcAddress(ext, MAKEINTRESOURCE(14)));
  auto settings = reinterpret_cast<void (*)(uint16_t, int16_t, const char*, const char*, uint32_t)>(
      GetProcAddress(ext, MAKEINTRESOURCE(15)));
  auto off = reinterpret_cast<void (*)(uint16_t)>(GetProcAddress(ext, MAKEINTRESOURCE(16)));
  auto flags = reinterpret_cast<void (*)(uint16_t, uint16_t)>(GetProcAddress(ext, MAKEINTRESOURCE(25)));
  auto style = reinterpret_cast<void (*)(uint16_t, uint32_t)>(GetProcAddress(grid, MAKEINTRESOURCE(8)));
  auto grid_log = reinterpret_cast<const char* (*)()>(GetProcAddress(grid, "KVGRID_LOG"));
  auto grid_clear = reinterpret_cast<void (*)()>(GetProcAddress(grid, "KVGRID_LOG_CLEAR"));
  // Every export is checked before the first call, since calling through a null pointer would end
  // the whole test program.
  ASSERT_TRUE(log && clear && on && settings && off && flags && style && grid_log && grid_clear);
  // The log belongs to the loaded library, so entries from earlier use are dropped first.
  clear();
  on(1);
  settings(1, 5, "codes", "1~10", 0x40000000u);
  settings(1, -3, nullptr, "", 0);
  flags(1, 3);
  off(1);
  // Each line starts with the ordinal, followed by the arguments after the first one. 0x40000000
  // is printed in decimal as 1073741824. The null and the empty string both print as nothing,
  // which leaves three blanks between -3 and 0.
  EXPECT_STREQ(log(), "14\n15 5 codes 1~10 1073741824\n15 -3   0\n25 3\n16\n");
  grid_clear();
  style(1, 0x50800000u);
  EXPECT_STREQ(grid_log(), "8 0x50800000\n");
  FreeLibrary(grid);
  FreeLibrary(ext);
}

}  // namespace

namespace {

// Windows the runtime did not make (no "CTLDATA", no record) are left alone.
TEST(ForeignWindows, TheControlRoutinesLeaveThemAlone) {
  HWND plain = CreateWindow("static", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
  // A real radio button, so the group routines meet a control of the kind they handle and can
  // refuse it only for lacking the runtime's data.
  HWND button = CreateWindow("button", "x", WS_CHILD | BS_AUTORADIOBUTTON, 0, 0, 10, 10, plain, 0, 0, nullptr);
  ASSERT_TRUE(IsWindow(plain) && IsWindow(button));
  EXPECT_EQ(fn_group_order(plain), 0);
  EXPECT_EQ(fn_radio_next(plain, VK_RIGHT, button), 0);
  // The calls without an expectation have no result to compare; the test is that they return.
  fn_group_focus(button);
  EXPECT_EQ(fn_microhelp_set_text(plain, "text"), -1);
  EXPECT_EQ(fn_microhelp_set_text(0, nullptr), -1);
  fn_microhelp_place(plain, 100, 100);
  EXPECT_EQ(fn_edit_notify_modified(button, 0x060C), 0);
  fn_defbutton_on_focus(button);
  fn_defbutton_on_blur(button, plain);
  // The timer procedure is called directly, once with a window that has no engine attached and
  // once with no window at all.
  FN_EVTTIMERWND(plain, WM_TIMER, 1, 5000);
  FN_EVTTIMERWND(0, WM_TIMER, 1, 5000);
  EXPECT_EQ(fn_radio_group(nullptr), nullptr);
  // Destroying the parent destroys its child button too.
  DestroyWindow(plain);
}

}  // namespace
