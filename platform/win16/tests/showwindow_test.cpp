/*
 * Checks what showing, hiding, moving, sizing and restacking windows does to their state and to
 * the areas that need painting. Most tests follow one pattern: create windows, validate them to
 * clear pending updates, make one change, then read each window's update rectangle. Others walk a
 * window through the ShowWindow commands or count the screenshots written on its events.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <filesystem>
#include <set>
#include <string>
#include "desk_support.h"
#include "kvtest.h"
#include "win16/gdi.h"
#include "win16/screenshot.h"

using desktest::logging_class;

namespace {

// Reads without validating or erasing, so repeated calls see the same area. The result is in h's
// own client coordinates.
RECT update_of(HWND h) {
  RECT u{0, 0, 0, 0};
  GetUpdateRect(h, &u, FALSE);
  return u;
}

// Clears what creation or an earlier step left to paint, so that a later rectangle comes from the
// next change alone.
void validate_all(std::initializer_list<HWND> hs) {
  for (HWND h : hs) ValidateRect(h, nullptr);
}

// With these two class styles a change of width or height invalidates the entire client area, not
// just the new part.
const char* redraw_class() { return desktest::logging_class_with("RedrawLog", CS_HREDRAW | CS_VREDRAW); }

}  // namespace

TEST(ShowWindow, ShowingInvalidatesTheWindowAndItsVisibleChildren) {
  HWND top = CreateWindow(logging_class(), "T", WS_POPUP, 0, 0, 100, 80, 0, 0, 1, 0);
  HWND kid = CreateWindow(logging_class(), "", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, top, 1, 1, 0);
  HWND off = CreateWindow(logging_class(), "", WS_CHILD, 40, 10, 20, 20, top, 2, 1, 0);
  validate_all({top, kid, off});
  ShowWindow(top, SW_SHOWNORMAL);
  RECT u = update_of(top);
  EXPECT_EQ(u.right, 100);
  EXPECT_EQ(u.bottom, 80);
  EXPECT_EQ(update_of(kid).right, 20);
  // Without WS_VISIBLE this child stays hidden when its parent is shown, so it gets nothing to
  // paint. The assignment is there because IsRectEmpty needs an address.
  EXPECT_TRUE(IsRectEmpty(&(u = update_of(off))));
  DestroyWindow(top);
}

TEST(ShowWindow, HidingOrMovingUncoversTheWindowsBeneath) {
  HWND back = CreateWindow(logging_class(), "Back", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, 0, 0, 1, 0);
  HWND a = CreateWindow(logging_class(), "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, back, 1, 1, 0);
  HWND b = CreateWindow(logging_class(), "", WS_CHILD | WS_VISIBLE, 30, 30, 50, 50, back, 2, 1, 0);
  // a is above b (children are made at the bottom).
  validate_all({back, a, b});
  ShowWindow(a, SW_HIDE);
  RECT u = update_of(back);
  EXPECT_EQ(u.left, 10);
  EXPECT_EQ(u.top, 10);
  EXPECT_EQ(u.right, 60);
  EXPECT_EQ(u.bottom, 60);
  u = update_of(b);  // the part of b that a covered
  // a covered 10..60 of the parent and b starts at 30, so the shared part 30..60 is 0..30 in b's
  // coordinates.
  EXPECT_EQ(u.right, 30);
  EXPECT_EQ(u.bottom, 30);
  validate_all({back, a, b});
  // b moves right by 40: the strip it left is uncovered; nothing of b itself is new.
  MoveWindow(b, 70, 30, 50, 50, TRUE);
  u = update_of(back);
  // b spanned 30..80 and now spans 70..120, which leaves 30..70 of the parent uncovered.
  EXPECT_EQ(u.left, 30);
  EXPECT_EQ(u.right, 70);
  EXPECT_TRUE(IsRectEmpty(&(u = update_of(b))));
  validate_all({back, b});
  MoveWindow(b, 70, 30, 50, 50, FALSE);  // no change, nothing to paint
  EXPECT_TRUE(IsRectEmpty(&(u = update_of(back))));
  SetWindowPos(b, 0, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
  EXPECT_TRUE(IsRectEmpty(&(u = update_of(back))));  // SWP_NOREDRAW
  DestroyWindow(back);
}

TEST(ShowWindow, GrowingInvalidatesTheNewPartsOrAllWithTheRedrawStyles) {
  HWND plain = CreateWindow(logging_class(), "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 40, 0, 0, 1, 0);
  // Placed at x = 100 so that plain, growing to 80 wide, never overlaps it and each update has a
  // single cause.
  HWND redraw = CreateWindow(redraw_class(), "", WS_POPUP | WS_VISIBLE, 100, 0, 50, 40, 0, 0, 1, 0);
  validate_all({plain, redraw});
  MoveWindow(plain, 0, 0, 80, 40, TRUE);
  RECT u = update_of(plain);
  // The width goes from 50 to 80, so only the strip 50..80 is new.
  EXPECT_EQ(u.left, 50);
  EXPECT_EQ(u.right, 80);
  MoveWindow(redraw, 100, 0, 80, 40, TRUE);
  u = update_of(redraw);
  EXPECT_EQ(u.left, 0);
  EXPECT_EQ(u.right, 80);
  validate_all({plain, redraw});
  MoveWindow(plain, 0, 0, 30, 40, TRUE);  // shrinking shows nothing new of it
  EXPECT_TRUE(IsRectEmpty(&(u = update_of(plain))));
  DestroyWindow(redraw);
  DestroyWindow(plain);
}

TEST(ShowWindow, EveryCommandSetsTheStateAndSendsShowWindowOnce) {
  HWND owner = CreateWindow(logging_class(), "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 1, 0);
  HWND h = CreateWindow(logging_class(), "W", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, 0, 0, 1, 0);
  // The rows run in order on one window and each starts from the state the last one left, so
  // reordering them changes the expected values. The final SW_HIDE follows a minimize, which is
  // why the window is hidden yet still iconic.
  struct Case {
    int16_t cmd;
    bool visible, iconic, zoomed, active;
  } cases[] = {
      {SW_SHOWNOACTIVATE, true, false, false, false}, {SW_HIDE, false, false, false, false},
      {SW_SHOWNA, true, false, false, false},         {SW_SHOW, true, false, false, true},
      {SW_SHOWMAXIMIZED, true, false, true, true},    {SW_RESTORE, true, false, false, true},
      {SW_MINIMIZE, true, true, false, false},        {SW_SHOWNORMAL, true, false, false, true},
      {SW_SHOWMINNOACTIVE, true, true, false, false}, {SW_SHOWMINIMIZED, true, true, false, true},
      {SW_HIDE, false, true, false, false},
  };
  for (const Case& c : cases) {
    // Activation starts from owner in each row, so c.active shows what the command itself did.
    // This precedes the clear to keep its messages out of the count.
    SetActiveWindow(owner);
    desktest::log().clear();
    bool was = IsWindowVisible(h);
    // ShowWindow returns whether the window was visible before the call, not whether it succeeded.
    EXPECT_EQ(ShowWindow(h, c.cmd) != 0, was) << c.cmd;
    EXPECT_EQ(IsWindowVisible(h) != 0, c.visible) << c.cmd;
    EXPECT_EQ(IsIconic(h) != 0, c.iconic) << c.cmd;
    EXPECT_EQ(IsZoomed(h) != 0, c.zoomed) << c.cmd;
    EXPECT_EQ(GetActiveWindow() == h, c.active) << c.cmd;
    int shows = 0;
    for (UINT m : desktest::messages_of(h)) shows += m == WM_SHOWWINDOW;
    // WM_SHOWWINDOW is expected only when visibility changes: SW_SHOW after SW_SHOWNA sends none.
    EXPECT_EQ(shows, was != c.visible ? 1 : 0) << c.cmd;
  }
  RECT r;
  ShowWindow(h, SW_RESTORE);
  GetWindowRect(h, &r);  // the normal rectangle comes back
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 210);
  DestroyWindow(h);
  DestroyWindow(owner);
}

TEST(ShowWindow, TheScreenshotSettingTakesShownSizedAndClosed) {
  kvtest::TempDir dir;
  // Must be set before CreateWindow, since a window created visible already counts as shown, and
  // stay set until DestroyWindow has produced the closed picture.
  setenv("KV_SCREENSHOTS", dir.path().c_str(), 1);
  HWND h = CreateWindow(logging_class(), "Auto", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 60, 50, 0, 0, 1, 0);
  HWND kid = CreateWindow(logging_class(), "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, h, 1, 1, 0);
  MoveWindow(kid, 5, 5, 20, 20, TRUE);  // a child's changes take none
  MoveWindow(h, 10, 10, 60, 50, TRUE);  // moved, not sized: none
  MoveWindow(h, 10, 10, 90, 50, TRUE);
  DestroyWindow(h);
  unsetenv("KV_SCREENSHOTS");
  // A multiset keeps duplicates, so a second picture for the same event would fail the comparison.
  std::multiset<std::string> events;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    std::string name = e.path().filename().string();
    // The event is the part after the last dash: a name ending in "-sized.png" yields "sized.png".
    size_t dash = name.rfind('-');
    events.insert(name.substr(dash + 1));
  }
  EXPECT_EQ(events, (std::multiset<std::string>{"shown.png", "sized.png", "closed.png"}));
}

TEST(ShowWindow, ComingToTheTopShowsWhatTheWindowsAboveHid) {
  HWND a = CreateWindow(logging_class(), "A", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 1, 0);
  HWND b = CreateWindow(logging_class(), "B", WS_POPUP | WS_VISIBLE, 60, 70, 100, 100, 0, 0, 1, 0);
  HWND c = CreateWindow(logging_class(), "C", WS_POPUP | WS_VISIBLE, 500, 500, 50, 50, 0, 0, 1, 0);
  validate_all({a, b, c});
  SetActiveWindow(a);  // to the top: the corner b covered
  RECT u = update_of(a);
  // a covers 0..100 both ways and b starts at (60, 70), so they share 60..100 by 70..100.
  EXPECT_EQ(u.left, 60);
  EXPECT_EQ(u.top, 70);
  EXPECT_EQ(u.right, 100);
  EXPECT_EQ(u.bottom, 100);
  EXPECT_TRUE(IsRectEmpty(&(u = update_of(b))));  // it went under: nothing new of it shows
  validate_all({a, b});
  SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  u = update_of(b);  // b shows what a covered of it
  EXPECT_EQ(u.left, 0);
  EXPECT_EQ(u.top, 0);
  // The same shared area in b's coordinates: 100 - 60 = 40 wide and 100 - 70 = 30 high.
  EXPECT_EQ(u.right, 40);
  EXPECT_EQ(u.bottom, 30);
  EXPECT_TRUE(IsRectEmpty(&(u = update_of(c))));  // no overlap, nothing
  DestroyWindow(c);
  DestroyWindow(b);
  DestroyWindow(a);
}
