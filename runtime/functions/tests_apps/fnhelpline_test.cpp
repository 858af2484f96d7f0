// The help line of an assembled MDI frame of window type 5: its font and
// height, its place at the bottom, the texts it shows (cut, defaults,
// repainted only on a change), clicks handed to the frame, and the help
// texts of menu items.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fn/fnhelpline.h"
#include "fn/fnlibinit.h"
#include "fn/fnwndrec.h"
#include "kvutil/kvstg.h"
#include "window_support.h"
#include "win16/gdi.h"
#include "win16/mdi.h"
#include "win16/menu.h"
#include "win16/screenshot.h"

namespace {

using wintest::AsmRun;
using wintest::v;

// Checks the help line by opening real windows from this script text and reading back what the
// frame's window record holds: the line's window, font, height and text. A test first makes one of
// the two application objects current and then opens the frame, since opening already shows a
// default text. Texts arrive by a direct call, through a sheet or through menu messages, and are
// read from the same record. Two tests put their own window procedure in front of the original and
// restore it before TearDown closes the windows.
const char* kApp = R"(object window framewin
  set windowtype 5
  set title "Orders"
  set visible 1
  set enabled 1
  set titlebar 1
  set width 1600
  set height 1200
  event lbuttondown kvm_lbuttondown
  control mdiclient client
    set visible 1
  end control
end
object window plainframe
  set windowtype 4
  set visible 1
  set enabled 1
  set width 1200
  set height 900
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
end
object application quiet
  set appname "quiet"
end
object application talking
  set appname "talking"
  set microhelpdefault "Choose an order"
end
)";

// Gives a test its own engine, built from kApp by the member initializer. The windows are closed
// while that engine still exists, since closing works through it; delete comes last.
struct HelpLine : ::testing::Test {
  AsmRun* r = new AsmRun(kApp);
  void TearDown() override {
    fn_window_close_all(r->engine, 1);
    delete r;
  }
  HWND open(const char* name) {
    ObInstId o = r->create(name);
    EXPECT_EQ(fn_window_create(r->engine, o, 0), 1) << name;
    return r->window_of(o);
  }
  // Has to run before open(): the frame takes its first default text while it is being created.
  void use_application(const char* name) { r->fn->appInstance = r->create(name, OB_SYSCLS_APPLICATION); }
  static std::string shown(HWND frame) {
    // The record keeps the text's address as a 32-bit value. A zero becomes "(none)", as a
    // std::string must not be built from a null pointer.
    const char* t = reinterpret_cast<const char*>(static_cast<uintptr_t>(fn_wndrec_get_handle(frame, FN_WR_STATUSTEXT)));
    return t ? t : "(none)";
  }
};

// What MulDiv(a, b, c) answers, computed by Python: rounded to the nearest.
int python_muldiv(int a, int b, int c) {
  char command[160];
  // Adding half the divisor before an integer division rounds to the nearest for the positive
  // values used here: 8, 96, 72 gives (1536 + 72) // 144 = 11. Without python3 the command prints
  // nothing, so the scan below fails and yields -1.
  snprintf(command, sizeof command, "python3 -c 'a,b,c=%d,%d,%d; print((2*a*b + c)//(2*c))' 2>/dev/null", a, b, c);
  FILE* p = popen(command, "r");
  if (!p) return -1;
  int value = -1;
  if (fscanf(p, "%d", &value) != 1) value = -1;
  pclose(p);
  return value;
}

TEST_F(HelpLine, TheFrameCarriesALineOfItsFontsHeightAtTheBottom) {
  use_application("quiet");
  HWND frame = open("framewin");
  HWND line = fn_wndrec_get_word(frame, FN_WR_STATUSWINDOW);
  ASSERT_TRUE(IsWindow(line));
  char cls[32] = "";
  GetClassName(line, cls, sizeof cls);
  EXPECT_STREQ(cls, "FNHELP040");
  // An 8-point "MS Sans Serif" at the screen's resolution.
  HDC dc = GetDC(frame);
  int16_t dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(frame, dc);
  EXPECT_EQ(dpi, 96);
  int expected = python_muldiv(8, dpi, 72);
  // Leaves the test here, so without python3 the checks of font, height and place below do not run
  // either.
  if (expected < 0) GTEST_SKIP() << "python3 is not installed";
  EXPECT_EQ(expected, 11);
  LOGFONT lf;
  memset(&lf, 0, sizeof lf);
  HFONT font = fn_wndrec_get_word(frame, FN_WR_STATUSFONT);
  ASSERT_GT(GetObject(font, sizeof lf, &lf), 0);
  // A negative lfHeight asks for the character height without internal leading, here -11; tmHeight
  // below is the cell height and may be larger.
  EXPECT_EQ(lf.lfHeight, -expected);
  EXPECT_STREQ(lf.lfFaceName, "MS Sans Serif");
  // The height is the character height + 9, written into field 7 in units.
  dc = GetDC(frame);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(frame, dc);
  int16_t height = static_cast<int16_t>(fn_wndrec_get_word(frame, FN_WR_STATUSHEIGHT));
  EXPECT_EQ(height, tm.tmHeight + 9);
  ObInstId object = fn_ctl_find_by_hwnd(r->engine, frame)->object;
  EXPECT_EQ(r->get(object, 7), FN_CONVERTUNITS(height, 2));
  // Along the bottom, its border outside the client area.
  RECT client, rc;
  GetClientRect(frame, &client);
  GetWindowRect(line, &rc);
  MapWindowPoints(0, frame, reinterpret_cast<LPPOINT>(&rc), 2);
  // One pixel hangs over on the left, right and bottom. For a client area 400 wide the line runs
  // from -1 to 401, which is 402 wide; starting at client.bottom - height, it ends one pixel below
  // the client area.
  EXPECT_EQ(rc.left, -1);
  EXPECT_EQ(rc.top, client.bottom - height);
  EXPECT_EQ(rc.right - rc.left, client.right + 2);
  EXPECT_EQ(rc.bottom - rc.top, height + 1);
  // After a resize too.
  SetWindowPos(frame, 0, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
  // Read right after SetWindowPos with no message loop between, so the frame must move its line
  // while it handles the size change.
  GetClientRect(frame, &client);
  GetWindowRect(line, &rc);
  MapWindowPoints(0, frame, reinterpret_cast<LPPOINT>(&rc), 2);
  EXPECT_EQ(rc.top, client.bottom - height);
  EXPECT_EQ(rc.right - rc.left, client.right + 2);
}

// Counts the line's paints.
WNDPROC g_line_proc = nullptr;
int g_paints = 0;
LRESULT counting_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) ++g_paints;
  return CallWindowProc(g_line_proc, w, m, wp, lp);
}

TEST_F(HelpLine, TextsAreCutDefaultedAndRepaintedOnlyWhenChanged) {
  use_application("quiet");
  HWND frame = open("framewin");
  EXPECT_EQ(shown(frame), "Ready") << "an empty default shows the library's text";
  HWND line = fn_wndrec_get_word(frame, FN_WR_STATUSWINDOW);
  g_line_proc = reinterpret_cast<WNDPROC>(static_cast<uintptr_t>(
      SetWindowLong(line, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<uintptr_t>(&counting_proc)))));
  g_paints = 0;
  EXPECT_EQ(fn_microhelp_set_text(frame, "Saving the order"), 1);
  // No messages are pumped here, so the count shows that the call paints before it returns.
  EXPECT_EQ(g_paints, 1);
  EXPECT_EQ(fn_microhelp_set_text(frame, "Saving the order"), 1);
  EXPECT_EQ(g_paints, 1) << "the same text twice repaints once";
  // A picture of the frame with its line, as a user sees it.
  const char* b = getenv("KV_BUILD_DIR");
  std::string png = std::string(b ? b : ".") + "/fn_helpline_frame.png";
  EXPECT_TRUE(w16::window_screenshot(frame, png.c_str())) << png;
  std::string longer(200, 'x');
  fn_microhelp_set_text(frame, longer.c_str());
  EXPECT_EQ(shown(frame), std::string(128, 'x'));
  fn_microhelp_set_text(frame, "");
  EXPECT_EQ(shown(frame), "Ready");
  // Puts a different text in between, so that the "Ready" below must come from the null pointer
  // and not from the empty string.
  fn_microhelp_set_text(frame, "Busy");
  fn_microhelp_set_text(frame, nullptr);
  EXPECT_EQ(shown(frame), "Ready");
  // A sheet stands for its frame; a frame without a line answers -1.
  ObInstId sheet = r->create("sheetwin");
  ASSERT_EQ(fn_sheet_create(r->engine, sheet, frame, -1, 0), 1);
  EXPECT_EQ(fn_microhelp_set_text(r->window_of(sheet), "From the sheet"), 1);
  EXPECT_EQ(shown(frame), "From the sheet");
  HWND plain = open("plainframe");
  EXPECT_EQ(fn_wndrec_get_word(plain, FN_WR_STATUSWINDOW), 0);
  EXPECT_EQ(fn_microhelp_set_text(plain, "nowhere"), -1);
  SetWindowLong(line, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<uintptr_t>(g_line_proc)));
}

TEST_F(HelpLine, TheApplicationsDefaultTextStandsForAnEmptyOne) {
  use_application("talking");
  HWND frame = open("framewin");
  EXPECT_EQ(shown(frame), "Choose an order");
  fn_microhelp_set_text(frame, "Printing");
  fn_microhelp_set_text(frame, "");
  EXPECT_EQ(shown(frame), "Choose an order");
}

// What the frame received.
WNDPROC g_frame_proc = nullptr;
UINT g_frame_message = 0;
WPARAM g_frame_wparam = 0;
LPARAM g_frame_lparam = 0;
LRESULT frame_spy(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // The range runs from moves through the down, up and double-click messages of the left, right
  // and middle buttons; other messages just pass through.
  if (m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK) {
    g_frame_message = m;
    g_frame_wparam = wp;
    g_frame_lparam = lp;
  }
  return CallWindowProc(g_frame_proc, w, m, wp, lp);
}

TEST_F(HelpLine, AClickOnTheLineReachesTheFrameInItsCoordinates) {
  use_application("quiet");
  HWND frame = open("framewin");
  HWND line = fn_wndrec_get_word(frame, FN_WR_STATUSWINDOW);
  g_frame_proc = reinterpret_cast<WNDPROC>(static_cast<uintptr_t>(
      SetWindowLong(frame, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<uintptr_t>(&frame_spy)))));
  struct Row {
    UINT message;
    int16_t x, y;
  };
  for (Row row : {Row{WM_LBUTTONDOWN, 7, 5}, Row{WM_RBUTTONUP, 30, 2}, Row{WM_MOUSEMOVE, 0, 0}}) {
    POINT expected = {row.x, row.y};
    MapWindowPoints(line, frame, &expected, 1);
    g_frame_message = 0;
    r->calls.clear();
    SendMessage(line, row.message, MK_LBUTTON, MAKELONG(row.x, row.y));
    EXPECT_EQ(g_frame_message, row.message);
    EXPECT_EQ(g_frame_wparam, MK_LBUTTON);
    EXPECT_EQ(g_frame_lparam, MAKELONG(expected.x, expected.y));
    // Guards the comparison itself: the line lies at the frame's bottom, so a point left in line
    // coordinates could not pass.
    EXPECT_GT(expected.y, row.y) << "below the client area's top";
    // kApp ties an event to the left button going down and to no other mouse message, so the other
    // rows have none to look for.
    if (row.message == WM_LBUTTONDOWN) { EXPECT_TRUE(r->called("framewin.lbuttondown")) << "the frame's own event ran"; }
  }
  SetWindowLong(frame, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<uintptr_t>(g_frame_proc)));
}

// A menu item record built by hand: its help text while it is selected, the
// default once its command ran.
TEST_F(HelpLine, MenuItemsShowTheirHelpTextWhileSelected) {
  use_application("quiet");
  HWND frame = open("framewin");
  HMENU popup = CreatePopupMenu();
  ObInstId item = OB_CREATE_OBINST(r->ob, OB_CLASS_HANDLE(r->ob->typedef_group_id, OB_SYSCLS_MENU));
  OB_SET_PTR_FIELD(r->ob, item, 8, KVSTG_STRDUP(r->storage, "Opens an order", 0));
  auto* rec = static_cast<FnMenuItemRec*>(KVSTG_ALLOC(r->storage, sizeof(FnMenuItemRec), 0));
  memset(rec, 0, sizeof *rec);
  rec->item = item;
  rec->owner = frame;
  // With MF_POPUP the message carries a popup's handle in place of a command number, and this key
  // is what it is matched with.
  rec->key = popup;
  rec->command = 600;
  fn_menuitem_list_add(r->engine, rec);
  SendMessage(frame, WM_MENUSELECT, popup, MAKELONG(MF_POPUP, 0));
  EXPECT_EQ(shown(frame), "Opens an order");
  HMENU other = CreatePopupMenu();
  SendMessage(frame, WM_MENUSELECT, other, MAKELONG(MF_POPUP, 0));
  EXPECT_EQ(shown(frame), "Ready") << "no item: the default";
  // Brings the help text back; without this step the line would already show "Ready" and the
  // command would prove nothing.
  SendMessage(frame, WM_MENUSELECT, popup, MAKELONG(MF_POPUP, 0));
  SendMessage(frame, WM_COMMAND, 600, 0);
  EXPECT_EQ(shown(frame), "Ready") << "after the command the default again";
  DestroyMenu(popup);
  DestroyMenu(other);
}

}  // namespace
