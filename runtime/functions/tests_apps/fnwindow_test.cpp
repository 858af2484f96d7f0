// Assembled windows opened by the window core under scripted input: the
// events of creation, geometry, activation, keys, mouse, closing; control
// notifications and mapped messages through the Message object; response
// windows, tab order, control ids, default and cancel buttons.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <future>
#include <thread>
#include <vector>

#include "fn/fngeom.h"
#include "fn/fnmenubld.h"
#include "fn/fnmsgloop.h"
#include "fn/fntoolbar.h"
#include "fn/fnwndproc.h"
#include "fn/fnwndrec.h"
#include "ob/obarray.h"
#include "ob/obcomplx.h"
#include "window_support.h"
#include "win16/controls.h"
#include "win16/desktop_testhooks.h"
#include "win16/hook.h"
#include "win16/input.h"
#include "win16/input_testhooks.h"
#include "win16/dialog.h"
#include "win16/listctl.h"
#include "win16/mdi.h"
#include "win16/accel.h"
#include "win16/menu.h"
#include "win16/module.h"
#include "win16/screenshot.h"
#include "win16/task.h"
#include "win16/timer.h"

namespace {

using wintest::AsmRun;
using wintest::Call;
using wintest::v;

// Window definitions in assembler text that the tests share, each opened by its object name. A
// call is recorded under the object and the handler's name without kvm_, so the button's "event
// pressed kvm_bnclicked" shows up as okbutton.bnclicked. The order of mainwin's controls matters:
// the tests reach them by position, from c[0] okbutton to c[4] sizebox, so a control added in
// between shifts the indexes and the expected ids.
const char* kApp = R"(object window mainwin
  set title "Orders"
  set visible 1
  set enabled 1
  set titlebar 1
  set controlmenu 1
  set resizable 1
  set minbox 1
  set maxbox 1
  set backcolor 12632256
  set x 40
  set y 30
  set width 1200
  set height 900
  event create kvm_create
  event constructor kvm_constructor
  event destructor kvm_destructor
  event size kvm_size
  event move kvm_move
  event activate kvm_activate
  event keydown kvm_keydown
  event syskeydown kvm_syskeydown
  event lbuttondown kvm_lbuttondown
  event closequery kvm_closequery
  event close kvm_close
  event destroy kvm_destroy
  event custom75 kvm_custom75
  event other kvm_other
  control commandbutton okbutton
    set text "&OK"
    set x 40
    set y 600
    set width 320
    set height 64
    set enabled 1
    set visible 1
    set taborder 3
    set cancel 1
    event pressed kvm_bnclicked
    event ldown kvm_lbuttondown
    event other kvm_other
    event constructor kvm_constructor
    event destructor kvm_destructor
  end control
  control commandbutton quitbutton
    set text "&Quit"
    set x 400
    set y 600
    set width 320
    set height 64
    set enabled 1
    set visible 1
    set taborder 1
    set cancel 1
    event constructor kvm_constructor
  end control
  control singlelineedit namefield
    set text "Smith"
    set backcolor 16777215
    set x 40
    set y 40
    set width 480
    set height 60
    set enabled 1
    set visible 1
    set taborder 2
  end control
  control listbox choices
    set backcolor 16777215
    set item "north" "south"
    set x 40
    set y 200
    set width 400
    set height 200
    set enabled 1
    set visible 1
    set taborder 0
    event showwindow kvm_showwindow
  end control
  control dropdownlistbox sizebox
    set x 600
    set y 40
    set width 300
    set height 200
    set enabled 1
    set visible 1
    set item "small" "large"
    event selchange kvm_cbnselchange
  end control
end
object window scrollwin
  set visible 1
  set enabled 1
  set titlebar 1
  set hscrollbar 1
  set vscrollbar 1
  set resizable 1
  set backcolor 16777215
  set unitspercolumn 10
  set columnsperpage 5
  set width 800
  set height 600
end
object window framewin
  set windowtype 4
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
  set visible 1
  set enabled 1
  set titlebar 1
  set width 600
  set height 400
  event create kvm_create
end
object window childwin
  set windowtype 1
  set visible 1
  set width 400
  set height 300
end
object window askwin
  set windowtype 3
  set title "Sure?"
  set visible 1
  set enabled 1
  set titlebar 1
  set width 800
  set height 400
  event create kvm_create
  event close kvm_close
end
)";

// Gives each test its own run assembled from kApp. TearDown closes what is still open with flag 1,
// so no close query can hold a window back, and deletes the run only afterwards, since closing
// still works through its engine.
struct Windows : ::testing::Test {
  AsmRun* r = new AsmRun(kApp);
  void TearDown() override {
    fn_window_close_all(r->engine, 1);
    delete r;
  }
  // Makes an instance of the named object and opens it; a second call with the same name gives a
  // second, independent window. A failed opening is only an EXPECT, so the test goes on and gets
  // whatever handle the object has; callers that depend on the window check it with IsWindow.
  HWND open(const char* name, uint16_t parent = 0) {
    ObInstId o = r->create(name);
    EXPECT_EQ(fn_window_create(r->engine, o, parent), 1) << name;
    return r->window_of(o);
  }
  // Empties the task's queue and returns at once when nothing waits. Needed wherever an effect is
  // posted and not sent, such as clicks and keys; TranslateMessage makes the character messages
  // out of key messages.
  void pump() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
};

TEST_F(Windows, OpeningRunsConstructorsBeforeCreateAndGivesIdsAndButtons) {
  HWND w = open("mainwin");
  ASSERT_TRUE(IsWindow(w));
  std::vector<std::string> n = r->names();
  // Position of the first call with this name. A name that never ran gives n.size(), so comparing
  // with the size is what proves that a call took place.
  auto at = [&](const char* e) { return std::find(n.begin(), n.end(), e) - n.begin(); };
  ASSERT_LT(at("okbutton.constructor"), (long)n.size());
  EXPECT_LT(at("okbutton.constructor"), at("mainwin.create"));
  EXPECT_LT(at("quitbutton.constructor"), at("mainwin.create"));
  auto c = r->controls(w);
  ASSERT_EQ(c.size(), 5u);
  // Ids count up from 1000 in the order of the script: okbutton 1000, quitbutton 1001, up to
  // sizebox 1004.
  for (size_t i = 0; i < c.size(); ++i) EXPECT_EQ(GetWindowWord(c[i]->window, GWW_ID), 1000 + (int)i);
  // Of two Cancel buttons only the first counts; the second's flag reads 0.
  EXPECT_EQ(fn_wndrec_get_word(w, FN_WR_CANCEL), c[0]->window);
  // The script sets cancel 1 on both buttons, so the 0 read here was written during opening.
  EXPECT_EQ(r->get(c[1]->object, 21), 0);
  EXPECT_EQ(r->get(c[0]->object, 21), 1);
  // Tab order 3, 1, 2 (and 0 out): the 1 first, then 2, then 3.
  EXPECT_EQ(fn_wndrec_get_word(w, FN_WR_FOCUS), c[1]->window);
  // The links form a ring: quitbutton (1) to namefield (2) to okbutton (3) and back to quitbutton.
  // The list box with tab order 0 is not linked at all.
  EXPECT_EQ(v(c[1]->tabNext), c[2]->window);
  EXPECT_EQ(v(c[2]->tabNext), c[0]->window);
  EXPECT_EQ(v(c[0]->tabNext), c[1]->window);
  EXPECT_EQ(v(c[3]->tabNext), 0);
  // Set-up done: selector 9 and the run's id in the first long.
  EXPECT_EQ(fn_wndrec_get_word(w, FN_WR_ENDSLOOP), 1);
  EXPECT_EQ(GetWindowLong(w, 0), fn_run_id(r->fn));
  EXPECT_NE(fn_keyhook_of_task(), 0u);
  // A picture of the opened window, as a user sees it.
  const char* b = getenv("KV_BUILD_DIR");
  std::string png = std::string(b ? b : ".") + "/fn_opened_window.png";
  EXPECT_TRUE(w16::window_screenshot(w, png.c_str())) << png;
}

// Each script here reads the object's field while its event runs. A field updated only after the
// event would still hold the old value then, which a check after the call could not tell.
TEST_F(Windows, GeometryFieldsBeforeTheirEvents) {
  HWND w = open("mainwin");
  ObInstId o = fn_ctl_find_by_hwnd(r->engine, w)->object;
  // Neither 0 nor 1, so a size script that never ran cannot pass for a window state.
  int16_t seen_state = -1;
  r->scripts["mainwin.size"] = [&](AsmRun& a, const Call&) {
    seen_state = a.get(o, FN_FIELD_WINDOWSTATE);
    return 0;
  };
  ShowWindow(w, SW_MINIMIZE);
  // State 1 is minimised and 0 is normal.
  EXPECT_EQ(seen_state, 1);
  ShowWindow(w, SW_RESTORE);
  EXPECT_EQ(seen_state, 0);
  SetWindowPos(w, 0, 64, 48, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // Fields hold units, not pixels. The second argument picks the conversion: 1 is used for x and
  // width, 2 for y and height.
  EXPECT_EQ(r->get(o, FN_FIELD_X), FN_CONVERTUNITS(64, 1));
  EXPECT_EQ(r->get(o, FN_FIELD_Y), FN_CONVERTUNITS(48, 2));
  auto c = r->controls(w);
  HWND list = c[3]->window;
  SetWindowPos(list, 0, 10, 12, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(r->get(c[3]->object, FN_FIELD_X), FN_CONVERTUNITS(10, 1)) << "in the parent's client area";
  SetWindowPos(list, 0, 0, 0, 120, 70, SWP_NOMOVE | SWP_NOZORDER);
  RECT rc;
  GetWindowRect(list, &rc);
  // The expected width is the difference of two converted edges, not the conversion of the width
  // itself; the two can differ because each conversion rounds on its own. The edges are screen
  // positions, so the result depends on where the list stands. The right edge is taken 118 pixels
  // from the left for a width set to 120, the lower edge 76 from the top for a height set to 70.
  EXPECT_EQ(r->get(c[3]->object, FN_FIELD_WIDTH), FN_CONVERTUNITS(rc.left + 118, 1) - FN_CONVERTUNITS(rc.left, 1));
  EXPECT_EQ(r->get(c[3]->object, FN_FIELD_HEIGHT), FN_CONVERTUNITS(rc.top + 76, 2) - FN_CONVERTUNITS(rc.top, 2));
  int16_t visible_seen = -1;
  r->scripts["choices.showwindow"] = [&](AsmRun& a, const Call&) {
    // Hiding must have written 0 to the field before the showwindow event starts.
    visible_seen = a.get(c[3]->object, FN_FIELD_VISIBLE);
    return 0;
  };
  ShowWindow(list, SW_HIDE);
  EXPECT_EQ(visible_seen, 0);
}

TEST_F(Windows, MappedMessagesFillTheMessageObjectAndProcessedAnswers) {
  HWND w = open("mainwin");
  auto c = r->controls(w);
  HWND ok = c[0]->window;
  // A script that returns 0 counts as having handled the event. The value given to processed()
  // becomes the result of SendMessage, here 5, and kvm_other is not run for the message.
  r->scripts["okbutton.lbuttondown"] = [](AsmRun& a, const Call&) {
    a.processed(5);
    return 0;
  };
  r->calls.clear();
  EXPECT_EQ(SendMessage(ok, WM_LBUTTONDOWN, 1, MAKELONG(3, 4)), 5);
  ASSERT_EQ(r->names(), std::vector<std::string>{"okbutton.lbuttondown"});
  EXPECT_EQ(r->calls[0].handle, ok);
  EXPECT_EQ(r->calls[0].number, WM_LBUTTONDOWN);
  EXPECT_EQ(r->calls[0].wordparm, 1);
  EXPECT_EQ(r->calls[0].longparm, MAKELONG(3, 4));
  // No script for the event: kvm_other with the same fields.
  r->scripts["okbutton.lbuttondown"] = [](AsmRun&, const Call&) { return 1; };
  r->calls.clear();
  SendMessage(ok, WM_LBUTTONDOWN, 2, MAKELONG(5, 6));
  // Ends the press begun above, so that the button is not left held down for the next part. It may
  // bring calls of its own, hence the check for at least two.
  SendMessage(ok, WM_LBUTTONUP, 2, MAKELONG(5, 6));
  ASSERT_GE(r->calls.size(), 2u);
  EXPECT_EQ(r->calls[1].name, "okbutton.other");
  EXPECT_EQ(r->calls[1].longparm, MAKELONG(5, 6));
  // Suspended: nothing runs, the button still gets its messages.
  r->fn->suspend = 1;
  r->calls.clear();
  SendMessage(ok, WM_LBUTTONDOWN, 0, 0);
  SendMessage(ok, WM_LBUTTONUP, 0, 0);
  EXPECT_TRUE(r->calls.empty());
  // Must be taken back here, or the user messages below would run no events either.
  r->fn->suspend = 0;
  // User messages of the window: +74 kvm_custom75, +75 kvm_other.
  r->calls.clear();
  // Custom events count from 1 while the messages count from WM_USER + 0, so WM_USER + 74 is
  // custom75. mainwin has no handler for the next one, so WM_USER + 75 falls through to kvm_other.
  SendMessage(w, WM_USER + 74, 0, 0);
  SendMessage(w, WM_USER + 75, 0, 0);
  EXPECT_EQ(r->names(), (std::vector<std::string>{"mainwin.custom75", "mainwin.other"}));
  // WM_SYSKEYDOWN: twice, the second time with the Message fields.
  r->calls.clear();
  // Bit 29 of lParam says that Alt is held. Only the second call is checked for the message number
  // and the key.
  SendMessage(w, WM_SYSKEYDOWN, 'X', 0x20000000);
  ASSERT_EQ(r->names(), (std::vector<std::string>{"mainwin.syskeydown", "mainwin.syskeydown"}));
  EXPECT_EQ(r->calls[1].number, WM_SYSKEYDOWN);
  EXPECT_EQ(r->calls[1].wordparm, 'X');
  // A high word of 1 in lParam marks the popup as the system menu.
  EXPECT_EQ(SendMessage(w, WM_INITMENUPOPUP, 0, MAKELONG(0, 1)), 0) << "the system menu";
}

TEST_F(Windows, AClickOnAButtonRunsItsClickedScript) {
  HWND w = open("mainwin");
  HWND ok = r->controls(w)[0]->window;
  r->calls.clear();
  // The click arrives as queued input, so nothing has run until pump() hands the press and the
  // release to the button. The button then notifies its parent with WM_COMMAND, and that becomes
  // the bnclicked event.
  EXPECT_TRUE(w16::mouse_click(w16::window_point(ok, 5, 5)));
  pump();
  EXPECT_TRUE(r->called("okbutton.bnclicked"));
  EXPECT_EQ(v(r->fn->eventWindow), w);
  // Without a record the child's toolbar code goes to the toolbar handler.
  fn_toolbar_reset();
  // Made directly with CreateWindow and never registered, so the window core holds no record for
  // it. The low word of lParam names this child and the high word carries the code, 105.
  HWND bar = CreateWindow("static", "", WS_CHILD, 0, 0, 10, 10, w, 0, 0, nullptr);
  r->calls.clear();
  SendMessage(w, WM_COMMAND, 7, MAKELONG(bar, 105));
  EXPECT_EQ(fn_toolbar_last().count, 1u);
  EXPECT_EQ(fn_toolbar_last().code, 105);
  for (const Call& c : r->calls) EXPECT_EQ(c.name, "mainwin.other") << "no notification event, only the command tail";
  DestroyWindow(bar);
}

TEST_F(Windows, MnemonicsPressTheButtonAndSwallowTheMenuKey) {
  HWND w = open("mainwin");
  auto c = r->controls(w);
  HWND edit = c[2]->window;
  SetFocus(edit);
  r->calls.clear();
  // The lower-case o matches the mnemonic of "&OK". The answer 1 means that the key is used up.
  // The focus moves at once, but the press itself is only posted and needs the pump() below.
  EXPECT_EQ(fn_ctl_preprocess(edit, WM_SYSCHAR, 'o', 0), 1);
  EXPECT_EQ(GetFocus(), c[0]->window);
  // 0xF100 is SC_KEYMENU, the command by which Alt and a letter would open a menu, with the letter
  // in lParam. It is swallowed once for each mnemonic used; the same command sent again is passed
  // on, so the menu keys keep working.
  EXPECT_NE(fn_ctl_preprocess(edit, WM_SYSCOMMAND, 0xF100, 'o'), 0) << "swallowed once";
  EXPECT_EQ(fn_ctl_preprocess(edit, WM_SYSCOMMAND, 0xF100, 'o'), 0);
  pump();
  EXPECT_TRUE(r->called("okbutton.bnclicked")) << "the posted space pressed it";
}

TEST_F(Windows, EnterWithADisabledDefaultButtonDoesNothing) {
  HWND w = open("mainwin");
  HWND ok = r->controls(w)[0]->window;
  // Makes okbutton the default button by writing the record directly, without going through the
  // focus.
  fn_wndrec_set_word(w, FN_WR_DEFSTYLED, ok);
  EnableWindow(ok, FALSE);
  r->calls.clear();
  // With the default button disabled the key is answered with 0 and nothing is pressed. Once the
  // button is enabled the same key gives 1, and the click arrives through the queue.
  EXPECT_EQ(SendMessage(w, WM_KEYDOWN, VK_RETURN, 0), 0);
  pump();
  EXPECT_FALSE(r->called("okbutton.bnclicked"));
  EnableWindow(ok, TRUE);
  EXPECT_EQ(SendMessage(w, WM_KEYDOWN, VK_RETURN, 0), 1);
  pump();
  EXPECT_TRUE(r->called("okbutton.bnclicked"));
}

TEST_F(Windows, CloseQueryKeepsTheWindowAndClosingRunsInOrder) {
  HWND w = open("mainwin");
  r->scripts["mainwin.closequery"] = [](AsmRun& a, const Call&) {
    // A closequery answer of 1 keeps the window: SendMessage returns that 1, and neither close nor
    // destroy runs.
    a.processed(1);
    return 0;
  };
  r->calls.clear();
  EXPECT_EQ(SendMessage(w, WM_CLOSE, 0, 0), 1);
  EXPECT_TRUE(IsWindow(w));
  EXPECT_EQ(r->names(), std::vector<std::string>{"mainwin.closequery"});
  EXPECT_EQ(r->calls[0].handle, w);
  // The close query is an event of the window core and carries no message number, even though
  // WM_CLOSE set it off.
  EXPECT_EQ(r->calls[0].number, 0);
  // Without its script the query no longer objects, so the second WM_CLOSE goes through.
  r->scripts.erase("mainwin.closequery");
  r->calls.clear();
  // Closing the last window takes this count down again, which the check for 0 below relies on.
  r->fn->loopCount = 1;  // as inside the run's loop
  SendMessage(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(w));
  std::vector<std::string> n = r->names();
  auto at = [&](const char* e) { return std::find(n.begin(), n.end(), e) - n.begin(); };
  // These comparisons work as a chain. A missing name would stand at n.size(), and the last check
  // puts destroy below that, so all four calls must have run: query, close, the controls'
  // destructors, then the window's destroy.
  EXPECT_LT(at("mainwin.closequery"), at("mainwin.close"));
  EXPECT_LT(at("mainwin.close"), at("okbutton.destructor"));
  EXPECT_LT(at("okbutton.destructor"), at("mainwin.destroy"));
  EXPECT_LT(at("mainwin.destroy"), (long)n.size());
  // The last window's WM_QUIT carries the run's id, no pointer.
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, WM_QUIT, WM_QUIT, PM_REMOVE) || m.message == WM_QUIT);
  EXPECT_EQ(v(m.message), WM_QUIT);
  EXPECT_EQ(v(m.lParam), fn_run_id(r->fn));
  EXPECT_EQ(v(r->fn->loopCount), 0);
  EXPECT_EQ(fn_keyhook_of_task(), 0u) << "the task's last window removed its hook";
}

TEST_F(Windows, ChildWithoutActiveWindowFailsAndResponseReturnsAfterClose) {
  ObInstId child = r->create("childwin");
  // Must come before mainwin is opened: a child without a given parent needs an active window, and
  // at this point there is none.
  EXPECT_EQ(fn_window_create(r->engine, child, 0), -1);
  HWND w = open("mainwin");
  (void)w;
  // Opening a response window does not return until the window is closed, so the window has to
  // arrange its own closing. The message is posted, not sent, so that it is taken up once creation
  // is over; without it the test would hang in fn_window_create.
  r->scripts["askwin.create"] = [](AsmRun& a, const Call& c) {
    PostMessage(a.window_of(c.instance), WM_CLOSE, 0, 0);
    return 0;
  };
  uint16_t before = r->fn->responseCount;
  ObInstId ask = r->create("askwin");
  EXPECT_EQ(fn_window_create(r->engine, ask, 0), 1);
  EXPECT_TRUE(r->called("askwin.close")) << "Open returned after the window closed";
  EXPECT_EQ(r->window_of(ask), 0);
  // The count of open response windows must be balanced again when the call returns.
  EXPECT_EQ(v(r->fn->responseCount), before);
}

TEST_F(Windows, TheFirstWindowOfARunTakesTheShowState) {
  // Has to be set before the first window opens. That window uses the state up, so the second one
  // opens normally.
  r->fn->showState = SW_SHOWMINIMIZED;
  HWND w = open("mainwin");
  EXPECT_TRUE(IsIconic(w));
  HWND second = open("mainwin");
  EXPECT_FALSE(IsIconic(second));
}

TEST_F(Windows, EventQueries) {
  ObInstId o = r->create("mainwin");
  ObClassHandle h = OB_GET_OBINST_CLASS_HNDL(r->ob, o);
  // An index of -1 is accepted and reported as not existing, so the result of a failed
  // FN_EVENTINDEX can be passed on directly.
  EXPECT_EQ(FN_EVENTEXISTS(r->ob, h, -1), 0);
  EXPECT_EQ(FN_EVENTINDEX(r->ob, h, "no such event"), -1);
  int16_t a = FN_EVENTINDEX(r->ob, h, "closequery");
  EXPECT_GE(a, 0);
  // Event names are compared without regard to case.
  EXPECT_EQ(FN_EVENTINDEX(r->ob, h, "CloseQuery"), a);
  // This object never gets a window, so the test destroys it itself.
  OB_DESTROY_OBINST(r->ob, o);
}

TEST_F(Windows, ASelectionSetsTheTextBeforeSelchangeAndCloseAllRunsTheQueries) {
  HWND w = open("mainwin");
  FnCtlParams* box = r->controls(w)[4];
  ASSERT_EQ(SendMessage(box->window, CB_GETCOUNT, 0, 0), 2);
  // Three distinct starting points: "(not run)" if the event never came, "(null)" if the text
  // field had no pointer, otherwise the text itself.
  std::string seen = "(not run)";
  r->scripts["sizebox.cbnselchange"] = [&](AsmRun& a, const Call& c) {
    // Field 22 holds the box's text. It is read inside the event to show that the selection was
    // copied there first.
    OtValue* cell = OB_GET_FIELD_DATA(a.ob, OB_INST_GROUP(c.instance), OB_INST_SLOT(c.instance), 22);
    seen = cell && cell->data.ptr ? static_cast<const char*>(cell->data.ptr) : "(null)";
    return 0;
  };
  // Setting the selection by message makes the box send no CBN_SELCHANGE, so the test sends the
  // notification itself. Index 1 is the second item, "large".
  SendMessage(box->window, CB_SETCURSEL, 1, 0);
  SendMessage(w, WM_COMMAND, GetWindowWord(box->window, GWW_ID), MAKELONG(box->window, CBN_SELCHANGE));
  EXPECT_EQ(seen, "large");
  // No selection: an empty text, nothing read.
  SendMessage(box->window, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  SendMessage(w, WM_COMMAND, GetWindowWord(box->window, GWW_ID), MAKELONG(box->window, CBN_SELCHANGE));
  // The previous run left "large" in seen, so the empty text also proves that the event ran again.
  EXPECT_EQ(seen, "");
  // Close-all with flag 0 runs the close query and close scripts.
  r->calls.clear();
  fn_window_close_all(r->engine, 0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_TRUE(r->called("mainwin.closequery"));
  EXPECT_TRUE(r->called("mainwin.close"));
  // With flag 1 none.
  r->fn->suspend = 0;
  HWND second = open("mainwin");
  r->calls.clear();
  fn_window_close_all(r->engine, 1);
  EXPECT_FALSE(IsWindow(second));
  EXPECT_FALSE(r->called("mainwin.closequery"));
  EXPECT_FALSE(r->called("mainwin.close"));
}

TEST_F(Windows, SheetsOpenInTheFramesClient) {
  HWND frame = open("framewin");
  HWND client = GetDlgItem(frame, FN_MDICLIENT_ID);
  ASSERT_TRUE(IsWindow(client));
  EXPECT_EQ(fn_wndrec_get_word(frame, FN_WR_KIND), 4);
  ObInstId sheet = r->create("sheetwin");
  r->calls.clear();
  // The last argument 1 asks for the sheet to be arranged, which the size comparison below checks;
  // the later sheets pass 0.
  ASSERT_EQ(fn_sheet_create(r->engine, sheet, frame, -1, 1), 1);
  HWND s = r->window_of(sheet);
  ASSERT_TRUE(IsWindow(s));
  EXPECT_EQ(GetParent(s), client);
  // sheetwin gives no window type of its own. It gets kind 5 by being opened as a sheet, while the
  // frame has kind 4.
  EXPECT_EQ(fn_wndrec_get_word(s, FN_WR_KIND), 5);
  EXPECT_EQ(fn_wndrec_get_word(s, FN_WR_ENDSLOOP), 1);
  EXPECT_TRUE(r->called("sheetwin.create"));
  RECT cr, sr;
  GetClientRect(client, &cr);
  GetWindowRect(s, &sr);
  EXPECT_EQ(sr.right - sr.left, cr.right - cr.left) << "arranged to cover the client area";
  // A sheet given as frame stands for its frame; a frame object is no sheet;
  // a window that is not a frame takes none.
  ObInstId second = r->create("sheetwin");
  EXPECT_EQ(fn_sheet_create(r->engine, second, s, -1, 0), 1);
  EXPECT_EQ(fn_sheet_create(r->engine, r->create("framewin"), frame, -1, 0), -1);
  HWND plain = open("mainwin");
  EXPECT_EQ(fn_sheet_create(r->engine, r->create("sheetwin"), plain, -1, 0), -1);
  // A double click at the left of the frame's menu bar closes the maximised
  // active sheet; not maximised, nothing.
  HWND active = LOWORD(SendMessage(client, WM_MDIGETACTIVE, 0, 0));
  ASSERT_TRUE(IsWindow(active));
  POINT p = {2, 0};
  // Non-client mouse messages carry screen coordinates, so the point is converted before it is
  // packed into lParam.
  ClientToScreen(frame, &p);
  SendMessage(frame, WM_NCLBUTTONDBLCLK, HTMENU, MAKELONG(p.x, p.y));
  // A close that was only posted would not show yet. Pumping first makes the check that the sheet
  // is still open mean something.
  pump();
  EXPECT_TRUE(IsWindow(active)) << "not maximised";
  SendMessage(client, WM_MDIMAXIMIZE, active, 0);
  ASSERT_NE(HIWORD(SendMessage(client, WM_MDIGETACTIVE, 0, 0)), 0);
  SendMessage(frame, WM_NCLBUTTONDBLCLK, HTMENU, MAKELONG(p.x, p.y));
  pump();
  EXPECT_FALSE(IsWindow(active)) << "the maximised sheet closed";
}

TEST_F(Windows, AWindowWhoseControlsCannotBeMadeIsDestroyedWithoutEvents) {
  ObInstId o = r->create("mainwin");
  // A menu listed among the controls: no control can be made of it.
  OtValue* cell = OB_GET_FIELD_DATA(r->ob, OB_INST_GROUP(o), OB_INST_SLOT(o), 20);
  ASSERT_NE(cell, nullptr);
  int16_t g = 0;
  ObArrayDesc* d = ob_get_array(r->ob, cell->data.s[0] == OB_NO_GROUP ? OB_INST_GROUP(o) : cell->data.s[0],
                                cell->data.s[1], &g, 1);
  ASSERT_NE(d, nullptr);
  uint16_t flag = 0;
  // Item 6 lies past mainwin's five controls, so the proper ones come before the one that cannot
  // be made.
  OtValue* item = ob_array_item_for_set(r->ob, d, g, 6, &flag);
  ASSERT_NE(item, nullptr);
  item->flags = static_cast<uint16_t>(OT_FLAGS_INSTREF & ~OT_FLAG_INUSE);
  item->data.u32 = OB_CREATE_OBINST(r->ob, OB_CLASS_HANDLE(r->ob->typedef_group_id, OB_SYSCLS_MENU));
  r->calls.clear();
  EXPECT_EQ(fn_window_create(r->engine, o, 0), -1);
  EXPECT_EQ(r->window_of(o), 0);
  EXPECT_FALSE(r->called("mainwin.create"));
  // okbutton stands ahead of the menu in the list, yet its constructor did not run. A maintainer
  // must therefore not start the constructors while controls are still being made.
  EXPECT_FALSE(r->called("okbutton.constructor"));
  EXPECT_EQ(fn_ctl_count(r->engine), 0) << "nothing of it stays registered";
}

TEST_F(Windows, ScrollingAPageBeyondTheMaximumStopsAtIt) {
  HWND w = open("scrollwin");
  int16_t line = FN_CONVERTUNITS(10, 3);
  uint32_t steps = fn_wndrec_get_handle(w, FN_WR_HSTEPS);
  // The steps are packed in one long: one column in the high word, one page in the low word. With
  // 10 units per column and 5 columns per page, a page is five lines.
  EXPECT_EQ(HIWORD(steps), line);
  EXPECT_EQ(LOWORD(steps), 5 * line);
  // The scroll state is packed as well: the maximum in the low word, the position in the high
  // word.
  int16_t maximum = static_cast<int16_t>(LOWORD(fn_wndrec_get_handle(w, FN_WR_HSCROLL)));
  EXPECT_EQ(maximum, 100 * line);
  // 25 pages of 5 lines would be 125 lines, but the maximum is 100. Page 20 reaches it and the
  // last five must not move the position.
  for (int i = 0; i < 25; ++i) SendMessage(w, WM_HSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(HIWORD(fn_wndrec_get_handle(w, FN_WR_HSCROLL)), maximum);
  EXPECT_EQ(GetScrollPos(w, SB_HORZ), maximum);
  SendMessage(w, WM_HSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(HIWORD(fn_wndrec_get_handle(w, FN_WR_HSCROLL)), maximum - line);
  // A picture: both bars with their arrows and thumbs, the size box.
  const char* b = getenv("KV_BUILD_DIR");
  std::string png = std::string(b ? b : ".") + "/fn_scrolled_window.png";
  EXPECT_TRUE(w16::window_screenshot(w, png.c_str())) << png;
}

// Without a Message object mapped messages run no script; notifications do.
TEST(WindowsWithoutMessage, MappedMessagesRunNothingNotificationsRun) {
  // The second argument leaves out the Message object. The run lives on the stack without the
  // fixture, so the test closes its windows itself at the end, before the run goes away.
  AsmRun r(kApp, false);
  ObInstId o = r.create("mainwin");
  ASSERT_EQ(fn_window_create(r.engine, o, 0), 1);
  HWND w = r.window_of(o);
  HWND ok = r.controls(w)[0]->window;
  r.calls.clear();
  SendMessage(w, WM_USER + 74, 0, 0);
  SendMessage(ok, WM_LBUTTONDOWN, 0, 0);
  SendMessage(ok, WM_LBUTTONUP, 0, 0);
  EXPECT_FALSE(r.called("mainwin.custom75"));
  EXPECT_FALSE(r.called("okbutton.lbuttondown"));
  // A notification reaches its event by the control's id and window and needs no Message object,
  // so it runs where the mapped messages above did not.
  SendMessage(w, WM_COMMAND, GetWindowWord(ok, GWW_ID), MAKELONG(ok, BN_CLICKED));
  EXPECT_TRUE(r.called("okbutton.bnclicked"));
  fn_window_close_all(r.engine, 1);
}

// The grid stand-in answers what a test sets: a grid with state refusing
// WM_QUERYENDSESSION keeps its window open; a click closes its drop-down;
// Enter's notification with a default button calls ordinal 92.
TEST_F(Windows, GridsAreAskedBeforeClosingAndLeaveByEnter) {
  HWND w = open("mainwin");
  HINSTANCE grid = LoadLibrary("KVGRID.DLL");
  // LoadLibrary reports errors as values below 32.
  ASSERT_GE(grid, 32);
  typedef void* (*FromReport)(const char*, void*);
  typedef uint16_t (*Create)(const char*, const char*, uint32_t, int16_t, int16_t, int16_t, int16_t, uint16_t, uint16_t,
                             uint16_t, void*);
  typedef void (*SetAnswer)(uint16_t, int32_t);
  typedef const char* (*Log)(void);
  typedef void (*Clear)(void);
  auto from_report = reinterpret_cast<FromReport>(GetProcAddress(grid, MAKEINTRESOURCE(162)));
  auto create = reinterpret_cast<Create>(GetProcAddress(grid, MAKEINTRESOURCE(109)));
  auto set_answer = reinterpret_cast<SetAnswer>(GetProcAddress(grid, "KVGRID_SET_ANSWER"));
  auto reset = reinterpret_cast<Clear>(GetProcAddress(grid, "KVGRID_RESET_ANSWERS"));
  auto log = reinterpret_cast<Log>(GetProcAddress(grid, "KVGRID_LOG"));
  auto clear = reinterpret_cast<Clear>(GetProcAddress(grid, "KVGRID_LOG_CLEAR"));
  ASSERT_TRUE(from_report && create && set_answer && reset && log && clear);
  std::string report = r->dir.file("orders.rpt");
  // An empty file is enough here; the grid is only given its path.
  FILE* f = fopen(report.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  HWND g = create("kvgv040", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 80, w, 0, 0, from_report(report.c_str(), nullptr));
  ASSERT_TRUE(IsWindow(g));
  // The grid was created directly and not by opening an object, so the test builds the record that
  // the core would otherwise have made. It is zeroed first, so the fields not set below read as 0.
  // Only registration ties the grid to w and lets the core ask it before closing.
  auto* rec = static_cast<FnCtlParams*>(KVSTG_ALLOC(r->storage, sizeof(FnCtlParams), 0));
  memset(rec, 0, sizeof *rec);
  rec->classId = OB_SYSCLS_GRID;
  rec->window = g;
  rec->object = OB_CREATE_OBINST(r->ob, OB_CLASS_HANDLE(r->ob->typedef_group_id, OB_SYSCLS_GRID));
  ASSERT_NE(fn_ctl_register(r->engine, rec, w), nullptr);
  clear();
  // An answer of 0 to WM_QUERYENDSESSION is a refusal. WM_CLOSE then returns 1, just as when a
  // close query objects.
  set_answer(WM_QUERYENDSESSION, 0);
  EXPECT_EQ(SendMessage(w, WM_CLOSE, 0, 0), 1);
  EXPECT_TRUE(IsWindow(w)) << "the grid refused";
  EXPECT_NE(std::string(log()).find("message 0x0011"), std::string::npos) << log();
  // Takes the refusal back. The log is cleared before each step, so a message found in it belongs
  // to that step alone.
  reset();
  clear();
  SendMessage(w, WM_LBUTTONDOWN, 0, 0);
  EXPECT_NE(std::string(log()).find("message 0x0542"), std::string::npos) << "drop-down closed";
  clear();
  // The step for Enter needs a default button, so okbutton is entered by hand.
  fn_wndrec_set_word(w, FN_WR_DEFAULT, r->controls(w)[0]->window);
  r->scripts.clear();
  SendMessage(w, WM_COMMAND, 0, MAKELONG(g, 0x0904));
  EXPECT_NE(std::string(log()).find("92 0 1"), std::string::npos) << log();
  FreeLibrary(grid);
}

// Two applications on two tasks: the first one's end leaves the second's
// keyboard hook.
// Waits for the other task, answering what it sends meanwhile.
void wait_pumping(std::promise<void>& p) {
  std::shared_future<void> f = p.get_future().share();
  while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    MSG m;
    if (PeekMessage(&m, 0, 0, 0, PM_REMOVE))  // gives the processor away when idle
      DispatchMessage(&m);
    else
      Yield();
  }
}

TEST(WindowTasks, EachTaskKeepsItsOwnKeyboardHook) {
  // The promises force the order: the first task opens, the second opens, the first closes, the
  // second looks at its hook again. They live outside both tasks, which are joined before this
  // function returns.
  std::promise<void> a_opened, b_opened, a_closed, b_done;
  // first_after starts at 1, so the 0 expected at the end must have been read by the first task.
  uint32_t hook_before = 0, hook_after = 0, first_after = 1;
  HTASK first = w16::task_start([&] {
    AsmRun r(kApp);
    ObInstId o = r.create("mainwin");
    EXPECT_EQ(fn_window_create(r.engine, o, 0), 1);
    a_opened.set_value();
    wait_pumping(b_opened);
    fn_window_close_all(r.engine, 1);
    first_after = fn_keyhook_of_task();
    a_closed.set_value();
    // Keeps the first task alive until the second is done, so the second reads its hook after the
    // other's window is closed but before the other task has ended.
    wait_pumping(b_done);
    return 0;
  });
  HTASK second = w16::task_start([&] {
    wait_pumping(a_opened);
    AsmRun r(kApp);
    ObInstId o = r.create("mainwin");
    EXPECT_EQ(fn_window_create(r.engine, o, 0), 1);
    hook_before = fn_keyhook_of_task();
    b_opened.set_value();
    wait_pumping(a_closed);
    hook_after = fn_keyhook_of_task();
    fn_window_close_all(r.engine, 1);
    b_done.set_value();
    return 0;
  });
  w16::task_join(first);
  w16::task_join(second);
  EXPECT_EQ(first_after, 0u) << "the first task's last window removed its hook";
  EXPECT_NE(hook_before, 0u);
  EXPECT_EQ(hook_after, hook_before);
}

}  // namespace

// The menu bar of a frame follows its active sheet: a sheet with a menu of
// its own shows it, a sheet without one shows the frame's, and when the last
// sheet goes the frame's menu is back.  (The menu builder hands back menus
// the test made.)
TEST_F(Windows, TheFramesMenuBarFollowsTheActiveSheet) {
  r->fn->runActive = 1;
  HMENU frame_menu = CreateMenu(), sheet_menu = CreateMenu();
  AppendMenu(frame_menu, MF_STRING, 101, "&File");
  AppendMenu(frame_menu, MF_POPUP, CreatePopupMenu(), "&Window");
  AppendMenu(sheet_menu, MF_STRING, 201, "&Edit");
  AppendMenu(sheet_menu, MF_POPUP, CreatePopupMenu(), "&Window");
  // The menu given here is handed out for windows opened from now on, so it has to be set before
  // each opening; the second argument is the accelerator table, 0 for none.
  fn_menu_builder_hand_back(frame_menu, 0);
  HWND frame = open("framewin");
  ASSERT_TRUE(IsWindow(frame));
  EXPECT_EQ(GetMenu(frame), frame_menu);
  EXPECT_EQ(fn_wndrec_get_word(frame, FN_WR_MENU), frame_menu);
  fn_menu_builder_hand_back(sheet_menu, 0);
  ObInstId own = r->create("sheetwin");
  ASSERT_EQ(fn_sheet_create(r->engine, own, frame, -1, 0), 1);
  HWND with_menu = r->window_of(own);
  EXPECT_EQ(fn_wndrec_get_word(with_menu, FN_WR_MENU), sheet_menu);
  EXPECT_EQ(GetMenu(frame), sheet_menu) << "the active sheet's own menu";
  // With 0 handed back the next sheet has no menu of its own, and its record takes the frame's
  // menu handle.
  fn_menu_builder_hand_back(0, 0);
  ObInstId plain = r->create("sheetwin");
  ASSERT_EQ(fn_sheet_create(r->engine, plain, frame, -1, 0), 1);
  HWND without = r->window_of(plain);
  EXPECT_EQ(fn_wndrec_get_word(without, FN_WR_MENU), frame_menu);
  EXPECT_EQ(GetMenu(frame), frame_menu) << "a sheet without menu shows the frame's";
  HWND client = GetDlgItem(frame, FN_MDICLIENT_ID);
  // Reactivating the first sheet must switch the bar back without any window being opened or
  // closed.
  SendMessage(client, WM_MDIACTIVATE, with_menu, 0);
  EXPECT_EQ(GetMenu(frame), sheet_menu);
  // This sheet is no longer active, so closing it must leave the bar alone.
  SendMessage(without, WM_CLOSE, 0, 0);
  pump();
  EXPECT_FALSE(IsWindow(without));
  EXPECT_EQ(GetMenu(frame), sheet_menu) << "the active sheet keeps its menu";
  SendMessage(with_menu, WM_CLOSE, 0, 0);
  pump();
  EXPECT_FALSE(IsWindow(with_menu));
  EXPECT_EQ(GetMenu(frame), frame_menu) << "deactivating the last sheet restores the frame's menu";
  // The record of the sheet without a menu held this same handle, so closing that sheet must not
  // have destroyed the frame's menu.
  EXPECT_TRUE(IsMenu(frame_menu));
}

// The accelerators of the active window's menu: the message loop translates
// Ctrl+S into the menu command, which reaches the window as WM_COMMAND (its
// kvm_other with the Message fields, the item having no record).
TEST_F(Windows, TheLoopAppliesTheActiveWindowsAccelerators) {
  r->fn->runActive = 1;
  HMENU menu = CreateMenu();
  AppendMenu(menu, MF_STRING, 101, "&Save");
  HGLOBAL table = GlobalAlloc(GMEM_MOVEABLE, 2 * sizeof(ACCEL));
  auto* a = static_cast<ACCEL*>(GlobalLock(table));
  a[0] = ACCEL{FVIRTKEY | FCONTROL, 'S', 101};
  // An accelerator table carries no count; FLASTKEY marks its end and must be on the last entry.
  a[1] = ACCEL{FVIRTKEY | FLASTKEY, VK_F6, 102};
  GlobalUnlock(table);
  fn_menu_builder_hand_back(menu, table);
  HWND w = open("mainwin");
  // Taken back at once, so that no later window is given the same menu and table.
  fn_menu_builder_hand_back(0, 0);
  ASSERT_TRUE(IsWindow(w));
  EXPECT_EQ(GetMenu(w), menu);
  EXPECT_EQ(fn_wndrec_get_word(w, FN_WR_ACCEL), table);
  EXPECT_EQ(v(r->fn->accelerators), table);
  SetActiveWindow(w);
  r->calls.clear();
  // Control goes down before S and comes up after it, because the accelerator matches only while
  // Control is held.
  w16::input_key(VK_CONTROL, true);
  w16::input_key('S', true);
  w16::input_key('S', false);
  w16::input_key(VK_CONTROL, false);
  // The command ends the loop; without it a timer does, after the keys.
  r->scripts["mainwin.other"] = [](AsmRun&, const Call& c) -> uint16_t {
    if (c.number == WM_COMMAND) PostQuitMessage(0);
    return 0;
  };
  SetTimer(w, 5, 2000, [](HWND, UINT, UINT, DWORD) { PostQuitMessage(1); });
  EXPECT_EQ(fn_message_loop(r->engine), 0);
  KillTimer(w, 5);
  bool command = false;
  for (const Call& c : r->calls)
    if (c.name == "mainwin.other" && c.number == WM_COMMAND && c.wordparm == 101) command = true;
  EXPECT_TRUE(command) << ::testing::PrintToString(r->names());
  // Were the S dispatched as well as translated, the window would act on the key twice, once as a
  // command and once as keydown.
  for (const Call& c : r->calls)
    EXPECT_FALSE(c.name == "mainwin.keydown" && c.wordparm == 'S') << "a translated key is not dispatched";
}
