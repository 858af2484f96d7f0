// The property push on assembled windows: a field stored into a window or
// control object and reported (as the engine reports a script's store)
// reaches the window: visibility and z-order, moves in units, enabling and
// the focus, default buttons, the menu bar, window state, the static text's
// owner-drawn text; fields that cannot change raise 526 with their name.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/rterror.h"
#include "fn/fndecor.h"
#include "fn/fnowndraw.h"
#include "fn/fnpropops.h"
#include "fn/fnpropush.h"
#include "window_support.h"
#include "win16/controls.h"
#include "win16/gdi.h"
#include "win16/menu.h"
#include "win16/screenshot.h"

namespace {

using wintest::AsmRun;
using wintest::v;

// The tests index controls by their order here: in mainwin 0 is nametext, 1 nameedit, 2 okbutton
// and 3 applybutton, so a new control belongs at the end. Some start values are also relied on:
// nameedit's border style 2 and okbutton's default are asserted before the tests change them, and
// the single narrow "i" is the baseline for the dark pixel counts.
const char* kApp = R"(object window mainwin
  set title "Orders"
  set visible 1
  set enabled 1
  set titlebar 1
  set controlmenu 1
  set backcolor 12632256
  set x 40
  set y 30
  set width 1200
  set height 900
  control statictext nametext
    set text "i"
    set x 40
    set y 40
    set width 400
    set height 80
    set visible 1
    set enabled 1
    set textcolor 0
    set backcolor 16777215
  end control
  control singlelineedit nameedit
    set text "Smith"
    set x 40
    set y 200
    set width 400
    set height 60
    set visible 1
    set enabled 1
    set taborder 1
    set backcolor 16777215
    set borderstyle 2
  end control
  control commandbutton okbutton
    set text "OK"
    set x 40
    set y 400
    set width 300
    set height 64
    set visible 1
    set enabled 1
    set default 1
  end control
  control commandbutton applybutton
    set text "Apply"
    set x 400
    set y 400
    set width 300
    set height 64
    set visible 1
    set enabled 1
  end control
  event clicked kvm_lbuttondown
  script clicked
        push_this
        push_const_ref member nametext
        dot
        push_const_ref member nametext.text
        dot_lv
        push_const_string "WWWWWWWW"
        assign_string
        return 0 0
  end script
end
object window hiddenwin
  set title "Hidden"
  set visible 0
  set titlebar 1
  set width 400
  set height 300
end
object window childwin
  set windowtype 1
  set visible 1
  set x 100
  set y 80
  set width 400
  set height 300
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
object window sheetwin
  set visible 1
  set titlebar 1
  set width 600
  set height 400
end
object menu mainmenu
end
)";

// Googletest builds a new fixture for each test, so windows, objects and field values never carry
// over from one test to the next. The helpers split a store from its report, so that a test can do
// the first without the second.
struct Push : ::testing::Test {
  AsmRun* r = new AsmRun(kApp);
  void SetUp() override {
    // Reports change nothing in a window while this is 0, so a test that left it out would see its
    // pushes ignored without an error.
    r->fn->runActive = 1;
    // The tests read the error count and the last error, so an error left by an earlier test must
    // not remain.
    rt_error_reset();
  }
  void TearDown() override {
    rt_error_report();
    // The windows are closed while the engine still exists; deleting the run first would leave
    // this call with a dangling engine.
    fn_window_close_all(r->engine, 1);
    delete r;
  }
  // Opens a window object; its handle.
  HWND open(ObInstId o, uint16_t parent = 0) {
    // A failed creation is recorded but does not stop the test, so the handle returned after it
    // may be of no use.
    EXPECT_EQ(fn_window_create(r->engine, o, parent), 1);
    return r->window_of(o);
  }
  // There is no bounds check: n must be below the number of controls declared for the window.
  ObInstId control(HWND w, size_t n) { return r->controls(w)[n]->object; }
  // Gives null for an object without a record. It also finds the record of a window object, which
  // the colour test uses to reach the window's brush.
  FnCtlParams* record(ObInstId o) {
    FnControlRec* rec = fn_ctl_find_by_object(r->engine, o);
    return rec ? rec->params : nullptr;
  }
  // Writes the object only; the window does not follow until a report. Field numbers belong to a
  // class: 22 is the text of a static text or an edit but the default flag of a button, and 21 is
  // enabled on an edit but cancel on a button.
  void set_int(ObInstId o, uint16_t field, int16_t value) {
    OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(o), OB_INST_GROUP(o), field, value);
  }
  void set_text(ObInstId o, uint16_t field, const char* s) {
    // The field receives a duplicate made in the engine's storage, so it does not point at the
    // caller's literal.
    OB_SET_PTR_FIELD(r->ob, o, field, KVSTG_STRDUP(r->storage, s, 0));
  }
  // A store and its report, as an assignment of a script makes them.
  void push_int(ObInstId o, uint16_t field, int16_t value) {
    // The store must come first, because the report carries only the field number and the new
    // value is read from the object.
    set_int(o, field, value);
    // The answer is 1 even where nothing is applied or error 526 is raised, so it does not show
    // that the window changed. Tests have to check the window or the error state as well.
    EXPECT_EQ(FN_FIELDUPDATE(r->engine, o, field), 1);
  }
  void push_text(ObInstId o, uint16_t field, const char* s) {
    set_text(o, field, s);
    EXPECT_EQ(FN_FIELDUPDATE(r->engine, o, field), 1);
  }
  RECT place(HWND w) {
    RECT rc;
    // The result is in screen co-ordinates; for a child window the tests convert the corner with
    // ScreenToClient before comparing it with converted units.
    GetWindowRect(w, &rc);
    return rc;
  }
  // Dark pixels of a window as it shows now.
  int dark_pixels(HWND w) {
    RECT rc;
    GetClientRect(w, &rc);
    HDC dc = GetDC(w);
    int n = 0;
    for (int16_t y = rc.top; y < rc.bottom; ++y)
      for (int16_t x = rc.left; x < rc.right; ++x) {
        COLORREF c = GetPixel(dc, x, y);
        // A pixel counts when red, green and blue are each below 0x40: black text does, while the
        // window's grey 0xC0C0C0 and the label's white do not. 0xFFFFFFFF is what GetPixel answers
        // for a point it cannot read, such as one that is clipped away.
        if (c != 0xFFFFFFFFu && (c & 0xFF) < 0x40 && ((c >> 8) & 0xFF) < 0x40 && ((c >> 16) & 0xFF) < 0x40) ++n;
      }
    ReleaseDC(w, dc);
    return n;
  }
};

// A window procedure in front of the runtime's that counts what reaches it.
struct Spy {
  // The saved procedure and the counters are static because a window procedure has no object to
  // reach them through. Only one Spy may therefore live at a time: a second would overwrite the
  // saved procedure and clear the counts of the first.
  static inline WNDPROC saved = nullptr;
  static inline int positions = 0, drawitems = 0, paints = 0;
  static inline RECT painted{0, 0, 0, 0};
  static LRESULT proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // SetWindowPos sends this message before it changes anything, so the count stands for attempts
    // to place the window.
    if (m == WM_WINDOWPOSCHANGING) ++positions;
    if (m == WM_DRAWITEM) ++drawitems;
    if (m == WM_PAINT) {
      RECT rc;
      // The update rectangle has to be read before the message is passed on, since BeginPaint in
      // the saved procedure validates the region and leaves nothing to read.
      if (GetUpdateRect(w, &rc, FALSE)) {
        ++paints;
        // UnionRect ignores an empty rectangle, so the first paint replaces the initial zeros
        // instead of stretching the area to the origin.
        UnionRect(&painted, &painted, &rc);
      }
    }
    return CallWindowProc(saved, w, m, wp, lp);
  }
  // The counters are cleared before the procedure is installed, so they cover only messages that
  // arrive during this object's life.
  explicit Spy(HWND w) : window(w) {
    positions = drawitems = paints = 0;
    painted = RECT{0, 0, 0, 0};
    saved = reinterpret_cast<WNDPROC>(SetWindowLong(w, GWL_WNDPROC, reinterpret_cast<LONG>(&Spy::proc)));
  }
  ~Spy() {
    // The window may have been destroyed before the spy goes out of scope, and then there is no
    // procedure to put back.
    if (IsWindow(window)) SetWindowLong(window, GWL_WNDPROC, reinterpret_cast<LONG>(saved));
  }
  HWND window;
};

// Covers the cases in which a report must succeed quietly: each still answers 1, no window changes
// and no error is raised.
TEST_F(Push, NothingIsPushedWithoutARunOrWithoutAWindow) {
  ObInstId main = r->create("mainwin");
  HWND w = open(main);
  // No run active: no call-back runs.
  r->fn->runActive = 0;
  push_int(main, 1, 0);
  EXPECT_TRUE(IsWindowVisible(w));
  r->fn->runActive = 1;
  // A control of a window that is not open has no window: nothing happens.
  ObInstId unopened = r->create("mainwin");
  ObInstId label = OB_INST_ID(OB_NO_GROUP, -1);
  OB_GET_OBINST_FIELD(r->ob, unopened, 20, &label);
  uint32_t count = 0;
  void* items = OB_GET_ARRAY_FIELD(r->ob, OB_INST_SLOT(unopened), OB_INST_GROUP(unopened), 20, &count);
  // Stops the test before an item of an empty array is dereferenced.
  ASSERT_GE(count, 1u);
  label = OB_ARRAY_ITEM(r->ob, items, 1)->data.u32;
  push_text(label, 22, "nobody sees this");
  push_int(label, 1, 0);
  push_int(unopened, 2, 500);
  EXPECT_EQ(rt_error_count(), 0);
  // An object of a class without a call-back (the Message object).
  EXPECT_EQ(FN_FIELDUPDATE(r->engine, r->message, 6), 1);
  EXPECT_EQ(FN_FIELDITEMUPDATE(r->engine, unopened, 20, 0), 1);
}

TEST_F(Push, ShowingBringsToTheTopAndHidingKeepsTheOrder) {
  ObInstId main = r->create("mainwin");
  HWND w = open(main);
  std::vector<FnCtlParams*> c = r->controls(w);
  HWND label = c[0]->window, edit = c[1]->window;
  // With the label at the bottom, the later check that showing raises it cannot pass by accident.
  // The two flags make the zero position and size ignored.
  SetWindowPos(label, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  std::vector<HWND> before;
  // GW_CHILD gives the topmost child and GW_HWNDNEXT the one below it, so the list runs from top
  // to bottom.
  for (HWND x = GetWindow(w, GW_CHILD); x; x = GetWindow(x, GW_HWNDNEXT)) before.push_back(x);
  push_int(c[0]->object, 1, 0);
  EXPECT_FALSE(IsWindowVisible(label));
  // The style kept in the control's record must follow the window, not just the window itself.
  EXPECT_EQ(v(c[0]->style) & WS_VISIBLE, 0u);
  std::vector<HWND> after;
  for (HWND x = GetWindow(w, GW_CHILD); x; x = GetWindow(x, GW_HWNDNEXT)) after.push_back(x);
  EXPECT_EQ(after, before) << "hiding leaves the z-order";
  push_int(c[0]->object, 1, 1);
  EXPECT_TRUE(IsWindowVisible(label));
  EXPECT_EQ(GetWindow(w, GW_CHILD), label) << "showing brings it to the top";
  EXPECT_NE(GetWindow(w, GW_CHILD), edit);
}

TEST_F(Push, AMoveReadsAllFourFieldsAndRepaintsTheBorderAtBothPlaces) {
  ObInstId main = r->create("mainwin");
  HWND w = open(main);
  FnCtlParams* edit = r->controls(w)[1];
  ASSERT_EQ(v(edit->borderStyle), 2);
  RECT old_place = place(edit->window);
  // The old corner is converted before the push, for comparison with the painted area afterwards.
  POINT old_tl{old_place.left, old_place.top};
  ScreenToClient(w, &old_tl);
  // Flushes paints still pending from the opening, so that what the spy records comes from the
  // move.
  UpdateWindow(w);
  Spy spy(w);
  // y changed in the object without a report; the report of x re-reads it.
  set_int(edit->object, 3, 300);
  push_int(edit->object, 2, 600);
  // The second argument picks the axis: 3 converts horizontal units, for x and width, and 4
  // vertical ones, for y and height.
  int16_t x = FN_CONVERTUNITS(600, 3), y = FN_CONVERTUNITS(300, 4);
  RECT now = place(edit->window);
  POINT tl{now.left, now.top};
  ScreenToClient(w, &tl);
  EXPECT_EQ(tl.x, x);
  EXPECT_EQ(tl.y, y);
  EXPECT_EQ(v(edit->x), x);
  EXPECT_EQ(v(edit->y), y);
  EXPECT_EQ(now.right - now.left, FN_CONVERTUNITS(400, 3));
  // The parent painted the strips around the old place (one pixel left of
  // it) and around the new one (three pixels right of it).
  EXPECT_GE(Spy::paints, 1);
  // The control goes from units 40 to 440 across to units 600 to 1000. The left bound can
  // therefore be met only by painting at the old place, and the right bound only by painting at
  // the new one.
  EXPECT_LE(Spy::painted.left, old_tl.x - 1);
  EXPECT_GE(Spy::painted.right, tl.x + (now.right - now.left) + 3);
}

TEST_F(Push, WindowPositionsKeepTheOtherCoordinateAndSkipUnchangedMoves) {
  ObInstId main = r->create("mainwin");
  HWND w = open(main);
  RECT before = place(w);
  push_int(main, 3, 100);
  RECT after = place(w);
  EXPECT_EQ(after.left, before.left) << "a top-level window keeps its screen x";
  EXPECT_EQ(after.top, FN_CONVERTUNITS(100, 4));
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
  // A child window works in its parent's client co-ordinates.
  ObInstId child = r->create("childwin");
  HWND cw = open(child, w);
  push_int(child, 3, 200);
  RECT c = place(cw);
  POINT tl{c.left, c.top};
  ScreenToClient(w, &tl);
  EXPECT_EQ(tl.x, FN_CONVERTUNITS(100, 3));
  EXPECT_EQ(tl.y, FN_CONVERTUNITS(200, 4));
  // The same pixels again: no SetWindowPos.
  Spy spy(cw);
  // y is already 200 from the push above, and 400 is the width the window was declared with, so
  // both reports convert to the pixels the window already has.
  push_int(child, 3, 200);
  push_int(child, 4, 400);
  EXPECT_EQ(Spy::positions, 0);
  push_int(child, 4, 500);
  EXPECT_EQ(Spy::positions, 1);
  EXPECT_EQ(place(cw).right - place(cw).left, FN_CONVERTUNITS(500, 3));
}

TEST_F(Push, DisablingTheFocusedControlGivesTheFocusToItsWindow) {
  ObInstId main = r->create("mainwin");
  HWND w = open(main);
  FnCtlParams* edit = r->controls(w)[1];
  // The control must hold the focus first; otherwise the check after disabling would not show that
  // the push moved it.
  SetFocus(edit->window);
  ASSERT_EQ(GetFocus(), edit->window);
  push_int(edit->object, 21, 0);
  EXPECT_FALSE(IsWindowEnabled(edit->window));
  EXPECT_EQ(GetFocus(), w);
  EXPECT_NE(v(edit->style) & WS_DISABLED, 0u);
  push_int(edit->object, 21, 1);
  EXPECT_TRUE(IsWindowEnabled(edit->window));
}

// Four things have to agree: the button's style bit, its Default field, and two words of the
// window's record. FN_WR_DEFAULT names the default button and FN_WR_DEFSTYLED the button that
// carries the style, and they part when the field is cleared.
TEST_F(Push, ASecondDefaultButtonTakesTheStyleAndTheFieldFromTheFirst) {
  ObInstId main = r->create("mainwin");
  HWND w = open(main);
  FnCtlParams* ok = r->controls(w)[2];
  FnCtlParams* apply = r->controls(w)[3];
  ASSERT_EQ(fn_wndrec_get_word(w, FN_WR_DEFAULT), ok->window);
  ASSERT_NE(GetWindowLong(ok->window, GWL_STYLE) & BS_DEFPUSHBUTTON, 0);
  push_int(apply->object, 22, 1);
  EXPECT_EQ(r->get(ok->object, 22), 0) << "the first loses its Default field";
  EXPECT_EQ(GetWindowLong(ok->window, GWL_STYLE) & BS_DEFPUSHBUTTON, 0);
  EXPECT_NE(GetWindowLong(apply->window, GWL_STYLE) & BS_DEFPUSHBUTTON, 0);
  EXPECT_EQ(fn_wndrec_get_word(w, FN_WR_DEFAULT), apply->window);
  EXPECT_EQ(fn_wndrec_get_word(w, FN_WR_DEFSTYLED), apply->window);
  // Clearing it leaves the window's default button and drops the style.
  push_int(apply->object, 22, 0);
  EXPECT_EQ(GetWindowLong(apply->window, GWL_STYLE) & BS_DEFPUSHBUTTON, 0);
  EXPECT_EQ(fn_wndrec_get_word(w, FN_WR_DEFAULT), apply->window);
  EXPECT_EQ(fn_wndrec_get_word(w, FN_WR_DEFSTYLED), 0);
  // Cancel: the second button takes the place, the first's field clears.
  push_int(ok->object, 21, 1);
  EXPECT_EQ(fn_wndrec_get_word(w, FN_WR_CANCEL), ok->window);
  push_int(apply->object, 21, 1);
  EXPECT_EQ(fn_wndrec_get_word(w, FN_WR_CANCEL), apply->window);
  EXPECT_EQ(r->get(ok->object, 21), 0);
  // This field was already cleared when the other button took over, so the report comes from a
  // button that is no longer the cancel button and must not wipe the word.
  push_int(ok->object, 21, 0);
  EXPECT_EQ(fn_wndrec_get_word(w, FN_WR_CANCEL), apply->window) << "not the cancel button: nothing";
  push_int(apply->object, 21, 0);
  EXPECT_EQ(fn_wndrec_get_word(w, FN_WR_CANCEL), 0);
}

TEST_F(Push, ABlankMenuNameTakesTheMenuAwayAndAnyOtherRaises526) {
  ObInstId main = r->create("mainwin");
  HWND w = open(main);
  HMENU menu = CreateMenu();
  ASSERT_TRUE(AppendMenu(menu, MF_STRING, 1, "File"));
  ASSERT_TRUE(SetMenu(w, menu));
  ObInstId menu_object = r->create("mainmenu", OB_SYSCLS_MENU);
  // The window holds its menu twice, as the handle set above and as this object reference;
  // blanking the name has to release both.
  OB_SET_OBINST_FIELD(r->ob, main, 10, menu_object);
  // Another name: 526, the menu stays.
  push_text(main, 9, "othermenu");
  EXPECT_EQ(rt_error_last(), 526);
  EXPECT_STREQ(rt_error_last_text(), "Field mainwin.menuname assignment not supported");
  EXPECT_EQ(GetMenu(w), menu);
  // Without this, the count checked after the blank name would still include the 526 just raised.
  rt_error_reset();
  push_text(main, 9, "   ");
  EXPECT_EQ(rt_error_count(), 0);
  EXPECT_EQ(GetMenu(w), 0);
  EXPECT_FALSE(IsMenu(menu));
  EXPECT_EQ(OB_OBJECT_REFERENCE_COUNT(r->ob, OB_INST_GROUP(menu_object), OB_INST_SLOT(menu_object)), 0)
      << "the menu object is destroyed";
  // Starts at slot 0 so that the -1 expected below has to come from the field and not from the
  // initial value.
  ObInstId now = OB_INST_ID(OB_NO_GROUP, 0);
  OB_GET_OBINST_FIELD(r->ob, main, 10, &now);
  EXPECT_EQ(OB_INST_SLOT(now), -1);
  // The three blanks stored by the push are replaced by an empty string in the object.
  EXPECT_STREQ(static_cast<const char*>(OB_GET_PTR_FIELD(r->ob, OB_INST_SLOT(main), OB_INST_GROUP(main), 9)), "");
  // Without a menu, blanks raise 526 too; so does an MDI frame.
  push_text(main, 9, " ");
  EXPECT_EQ(rt_error_last(), 526);
  ObInstId frame = r->create("framewin");
  HWND fw = open(frame);
  HMENU frame_menu = CreateMenu();
  SetMenu(fw, frame_menu);
  // Clears the 526 raised for the main window, so the one checked next must come from the frame.
  rt_error_reset();
  push_text(frame, 9, "  ");
  EXPECT_EQ(rt_error_last(), 526);
  EXPECT_EQ(GetMenu(fw), frame_menu);
}

TEST_F(Push, ASheetsVisibleAndAHiddenWindowsStateChangeNothing) {
  ObInstId frame = r->create("framewin");
  HWND fw = open(frame);
  ObInstId sheet = r->create("sheetwin");
  ASSERT_EQ(fn_sheet_create(r->engine, sheet, fw, -1, 0), 1);
  HWND sw = r->window_of(sheet);
  // Makes sure the window really was opened as a sheet, since the same class could also be opened
  // as an ordinary window.
  ASSERT_EQ(fn_wndrec_get_word(sw, FN_WR_KIND), 5);
  push_int(sheet, 1, 0);
  EXPECT_TRUE(IsWindowVisible(sw));
  // A hidden window's state is not applied; a visible one's is.
  ObInstId hidden = r->create("hiddenwin");
  HWND hw = open(hidden);
  ASSERT_FALSE(IsWindowVisible(hw));
  // State 2 is maximised, 1 minimised and 0 normal. Maximising with ShowWindow would also make a
  // hidden window visible, which is why visibility is checked again afterwards.
  push_int(hidden, 19, 2);
  EXPECT_FALSE(IsZoomed(hw));
  EXPECT_FALSE(IsWindowVisible(hw));
  ObInstId main = r->create("mainwin");
  HWND w = open(main);
  push_int(main, 19, 1);
  EXPECT_TRUE(IsIconic(w));
  push_int(main, 19, 0);
  EXPECT_FALSE(IsIconic(w));
}

TEST_F(Push, StylesFollowTheirFieldsAndASheetKeepsItsFrame) {
  ObInstId main = r->create("mainwin");
  HWND w = open(main);
  push_int(main, 12, 1);  // minbox
  EXPECT_NE(GetWindowLong(w, GWL_STYLE) & WS_MINIMIZEBOX, 0);
  push_int(main, 12, 0);
  EXPECT_EQ(GetWindowLong(w, GWL_STYLE) & WS_MINIMIZEBOX, 0);
  // A minimised window stays minimised through a style change.
  ShowWindow(w, SW_SHOWMINIMIZED);
  push_int(main, 13, 0);
  EXPECT_TRUE(IsIconic(w));
  // Brings the window back from its icon, because the end of this test updates it and changes one
  // of its controls.
  ShowWindow(w, SW_RESTORE);
  // A sheet keeps its caption, system menu, frame and boxes whatever the
  // fields say.
  ObInstId frame = r->create("framewin");
  HWND fw = open(frame);
  ObInstId sheet = r->create("sheetwin");
  ASSERT_EQ(fn_sheet_create(r->engine, sheet, fw, -1, 0), 1);
  HWND sw = r->window_of(sheet);
  push_int(sheet, 13, 0);  // maxbox
  uint32_t style = static_cast<uint32_t>(GetWindowLong(sw, GWL_STYLE));
  // The mask joins WS_CHILD (0x40000000), WS_CAPTION (0x00C00000), WS_SYSMENU (0x00080000),
  // WS_THICKFRAME (0x00040000) and the minimise and maximise boxes (0x00030000). sheetwin itself
  // declares only a title bar, so the other bits do not come from its fields.
  EXPECT_EQ(style & 0x40CF0000u, 0x40CF0000u) << std::hex << style;
  // A border style change repaints the strips in the parent.
  FnCtlParams* edit = r->controls(w)[1];
  UpdateWindow(w);
  push_int(edit->object, 30, 3);
  EXPECT_EQ(v(edit->borderStyle), 3);
}

TEST_F(Push, NotSupportedNamesTheClassAndTheField) {
  ObInstId main = r->create("mainwin");
  HWND w = open(main);
  push_int(main, 7, 0);  // titlebar
  EXPECT_EQ(rt_error_last(), 526);
  EXPECT_STREQ(rt_error_last_text(), "Field mainwin.titlebar assignment not supported");
  EXPECT_NE(GetWindowLong(w, GWL_STYLE) & WS_CAPTION, 0) << "the window keeps its title bar";
  // The refusal does not roll the store back, so object and window disagree from here on.
  EXPECT_EQ(r->get(main, 7), 0) << "the value stays in the object";
  // The class has no field 400, so the message leaves out the dot and the field name and still
  // raises the error.
  fn_prop_not_supported(r->engine, main, 400);
  EXPECT_STREQ(rt_error_last_text(), "Field mainwin assignment not supported");
  // A control's field names the control's class.
  ObInstId edit = control(w, 1);
  fn_prop_not_supported(r->engine, edit, 22);
  EXPECT_STREQ(rt_error_last_text(), "Field nameedit.text assignment not supported");
}

TEST_F(Push, TextTitleColoursAndTabOrder) {
  ObInstId main = r->create("mainwin");
  HWND w = open(main);
  push_text(main, 8, "Invoices");
  char title[32] = "";
  GetWindowText(w, title, sizeof title);
  EXPECT_STREQ(title, "Invoices");
  FnCtlParams* edit = r->controls(w)[1];
  push_text(edit->object, 22, "Jones");
  GetWindowText(edit->window, title, sizeof title);
  EXPECT_STREQ(title, "Jones");
  EXPECT_STREQ(edit->text, "Jones");
  FnCtlParams* ok = r->controls(w)[2];
  push_text(ok->object, 20, "Go");
  GetWindowText(ok->window, title, sizeof title);
  EXPECT_STREQ(title, "Go");
  // Colours are long fields, and push_int takes 16 bits: 0x00FF00 is 65280 and would not fit. The
  // test therefore stores and reports them itself. A COLORREF has red in its low byte, so 0x0000FF
  // is red.
  OB_SET_LONG_FIELD(r->ob, OB_INST_SLOT(edit->object), OB_INST_GROUP(edit->object), 19, 0x0000FF);
  FN_FIELDUPDATE(r->engine, edit->object, 19);
  EXPECT_EQ(v(edit->textColor), 0x0000FFu);
  OB_SET_LONG_FIELD(r->ob, OB_INST_SLOT(main), OB_INST_GROUP(main), 21, 0x00FF00);
  FN_FIELDUPDATE(r->engine, main, 21);
  FnCtlParams* wr = record(main);
  EXPECT_EQ(v(wr->backColor), 0x00FF00u);
  EXPECT_NE(v(wr->brush), 0);
  // Tab order: the button joins the chain.
  push_int(ok->object, 6, 2);
  EXPECT_EQ(v(ok->tabOrder), 2);
  EXPECT_EQ(v(edit->tabNext), ok->window);
  // Font: a new height gives a new font handle.
  uint16_t font = edit->font;
  push_int(edit->object, 10, -20);
  EXPECT_NE(v(edit->font), font);
  // The control must have been told about the new font, not only its record.
  EXPECT_EQ(static_cast<uint16_t>(SendMessage(edit->window, WM_GETFONT, 0, 0)), v(edit->font));
}

TEST_F(Push, AStaticTextsNewTextRepaintsThroughOwnerDrawing) {
  ObInstId main = r->create("mainwin");
  HWND w = open(main);
  FnCtlParams* label = r->controls(w)[0];
  // Pushing the same "i" makes the label paint now, so the baseline is counted on a label that has
  // been drawn.
  push_text(label->object, 22, "i");
  int before = dark_pixels(label->window);
  // WM_DRAWITEM goes to the owner of a control, so the spy sits on the window and not on the
  // label.
  Spy spy(w);
  push_text(label->object, 22, "WWWWWWWW");
  EXPECT_STREQ(label->text, "WWWWWWWW");
  EXPECT_GE(Spy::drawitems, 1) << "the parent painted it (WM_DRAWITEM)";
  // Eight wide letters must add clearly more than one narrow one; the margin of 20 pixels keeps a
  // slight change from passing.
  EXPECT_GT(dark_pixels(label->window), before + 20) << "the new text shows";
  // The owner draw answers 0 for a selection change.
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.itemAction = ODA_SELECT;
  item.hwndItem = label->window;
  EXPECT_EQ(fn_ownerdraw_item(&item), 0);
  item.hwndItem = w;
  item.itemAction = ODA_DRAWENTIRE;
  EXPECT_EQ(fn_ownerdraw_item(&item), 0) << "a window is not owner-drawn";
}

TEST_F(Push, AScriptsAssignmentOfTheTextReachesTheScreen) {
  // Chosen before the object is created, so that the script in the source above is what runs.
  r->use_real_scripts();
  ObInstId main = r->create("mainwin");
  HWND w = open(main);
  FnCtlParams* label = r->controls(w)[0];
  // No push has painted the label in this test, so it is painted here before the baseline is
  // counted.
  InvalidateRect(label->window, nullptr, TRUE);
  UpdateWindow(label->window);
  int before = dark_pixels(label->window);
  // No helper reports the store here: the script's own assign_string must lead to the push, which
  // is the path the other tests imitate.
  ASSERT_EQ(r->run(main, "clicked"), 0);
  EXPECT_STREQ(label->text, "WWWWWWWW");
  EXPECT_GT(dark_pixels(label->window), before + 20);
  // The picture goes to the directory named by KV_BUILD_DIR, or to the current one when that is
  // unset. The test fails if it cannot be written.
  std::string png = std::string(getenv("KV_BUILD_DIR") ? getenv("KV_BUILD_DIR") : ".") + "/fn_pushed_text.png";
  EXPECT_TRUE(w16::window_screenshot(w, png.c_str()));
}

}  // namespace
