/*
 * Checks scroll bars in both forms: as a child control (SB_CTL) and as the bars on a window's own
 * edge (SB_VERT, SB_HORZ). The tests set a range and position and read them back, or click, press
 * keys and script steps, then read which WM_HSCROLL and WM_VSCROLL messages reached the receiver.
 * Those messages come from the shared desktest log, so a test clears it before the action it
 * measures.
 */
#include <gtest/gtest.h>
#include "control_support.h"

using ctltest::Parent;

namespace {

struct Scroll {
  UINT message;
  WORD code, pos;
  HWND bar;
};

// Keeps log order and drops other messages and other receivers. The code is in wParam; lParam
// holds the position in its low word and the bar's handle in its high word.
std::vector<Scroll> scrolls(HWND to) {
  std::vector<Scroll> out;
  for (const desktest::Seen& s : desktest::log())
    if (s.hwnd == to && (s.message == WM_HSCROLL || s.message == WM_VSCROLL))
      out.push_back(Scroll{s.message, s.wParam, LOWORD(s.lParam), HIWORD(s.lParam)});
  return out;
}

// MAKELONG(minimum, maximum).
LONG range(HWND h, int16_t bar) {
  // Starting at -1 keeps a call that wrote nothing from passing for a range of 0..0.
  int16_t lo = -1, hi = -1;
  GetScrollRange(h, bar, &lo, &hi);
  return MAKELONG(lo, hi);
}

}  // namespace

TEST(ScrollBar, ControlRangeAndPosition) {
  Parent p;
  HWND sb = p.child("scrollbar", "", SBS_HORZ, 5, 10, 10, 200, 16);
  EXPECT_EQ(range(sb, SB_CTL), MAKELONG(0, 0));
  SetScrollRange(sb, SB_CTL, 10, 50, FALSE);
  EXPECT_EQ(range(sb, SB_CTL), MAKELONG(10, 50));
  EXPECT_EQ(GetScrollPos(sb, SB_CTL), 10);  // kept inside the range
  EXPECT_EQ(SetScrollPos(sb, SB_CTL, 30, TRUE), 10);
  // SetScrollPos returns the position it replaces, here 30, while the new one is clamped: 99
  // becomes 50, and -4 below becomes 10.
  EXPECT_EQ(SetScrollPos(sb, SB_CTL, 99, TRUE), 30);
  EXPECT_EQ(GetScrollPos(sb, SB_CTL), 50);
  EXPECT_EQ(SetScrollPos(sb, SB_CTL, -4, TRUE), 50);
  EXPECT_EQ(GetScrollPos(sb, SB_CTL), 10);
  SetScrollPos(sb, SB_CTL, 45, FALSE);
  SetScrollRange(sb, SB_CTL, 0, 20, TRUE);  // the position follows a smaller range
  EXPECT_EQ(GetScrollPos(sb, SB_CTL), 20);
  ShowScrollBar(sb, SB_CTL, FALSE);
  EXPECT_FALSE(IsWindowVisible(sb));
}

TEST(ScrollBar, PressesOnTheControlSendScrollCodesToTheParent) {
  Parent p;
  HWND v = p.child("scrollbar", "", SBS_VERT, 6, 10, 10, 16, 160);
  SetScrollRange(v, SB_CTL, 0, 100, FALSE);
  SetScrollPos(v, SB_CTL, 50, FALSE);
  // The thumb (16 pixels) stands at 16 + 112 * 50 / 100 = 72.
  struct Case {
    // Client y in a bar 160 high. Arrows take 0..15 and 144..159 and the thumb 72..87, so 30 and
    // 120 fall in the page areas and 80 on the thumb.
    int16_t y;
    std::vector<WORD> codes;
  } cases[] = {
      {4, {SB_LINEUP, SB_ENDSCROLL}},        {155, {SB_LINEDOWN, SB_ENDSCROLL}},
      {30, {SB_PAGEUP, SB_ENDSCROLL}},       {120, {SB_PAGEDOWN, SB_ENDSCROLL}},
      {80, {SB_THUMBPOSITION, SB_ENDSCROLL}},
  };
  for (const Case& c : cases) {
    desktest::log().clear();
    w16::control_click_at(v, 8, c.y);
    std::vector<WORD> codes;
    for (const Scroll& s : scrolls(p.h)) {
      EXPECT_EQ(s.message, static_cast<UINT>(WM_VSCROLL));
      EXPECT_EQ(s.bar, v);
      codes.push_back(s.code);
      if (s.code == SB_THUMBPOSITION) {
        // The click does not drag, so the position sent is the one already set.
        EXPECT_EQ(s.pos, 50);
      }
    }
    EXPECT_EQ(codes, c.codes) << c.y;
  }
  EXPECT_EQ(GetScrollPos(v, SB_CTL), 50);  // the receiver moves the thumb, not the bar
  // Scripted steps and keys.
  desktest::log().clear();
  HWND h = p.child("scrollbar", "", SBS_HORZ, 7, 40, 10, 100, 16);
  // This logs one message with the given position; the Page Down key, sent to the focused v, adds
  // a page code and an end code, which makes three.
  EXPECT_TRUE(w16::control_scroll(h, SB_CTL, SB_THUMBTRACK, 33));
  SetFocus(v);
  ctltest::key(VK_NEXT);
  auto got = scrolls(p.h);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, static_cast<UINT>(WM_HSCROLL));
  EXPECT_EQ(got[0].code, SB_THUMBTRACK);
  EXPECT_EQ(got[0].pos, 33);
  EXPECT_EQ(got[0].bar, h);
  EXPECT_EQ(got[1].code, SB_PAGEDOWN);
  EXPECT_EQ(got[2].code, SB_ENDSCROLL);
}

TEST(ScrollBar, TheBarsOfAWindow) {
  Parent p;
  HWND w = p.child(desktest::logging_class(), "", WS_VSCROLL | WS_HSCROLL, 1, 0, 0, 200, 150);
  EXPECT_EQ(range(w, SB_VERT), MAKELONG(0, 100));
  SetScrollRange(w, SB_VERT, 0, 40, FALSE);
  // Returns the old position 0; the 70 is clamped to 40.
  EXPECT_EQ(SetScrollPos(w, SB_VERT, 70, TRUE), 0);
  EXPECT_EQ(GetScrollPos(w, SB_VERT), 40);
  EXPECT_EQ(GetScrollPos(w, SB_HORZ), 0);
  // A range of 0..0 takes the bar away and gives its room to the client area.
  RECT before, after;
  GetClientRect(w, &before);
  SetScrollRange(w, SB_VERT, 0, 0, TRUE);
  GetClientRect(w, &after);
  EXPECT_FALSE(GetWindowLong(w, GWL_STYLE) & WS_VSCROLL);
  EXPECT_EQ(after.right, before.right + GetSystemMetrics(SM_CXVSCROLL));
  // A non-empty range alone brings the bar back, without ShowScrollBar.
  SetScrollRange(w, SB_VERT, 0, 10, TRUE);
  EXPECT_TRUE(GetWindowLong(w, GWL_STYLE) & WS_VSCROLL);
  ShowScrollBar(w, SB_BOTH, FALSE);
  EXPECT_FALSE(GetWindowLong(w, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL));
  ShowScrollBar(w, SB_HORZ, TRUE);
  EXPECT_TRUE(GetWindowLong(w, GWL_STYLE) & WS_HSCROLL);
  // Scripted steps go to the window itself.
  desktest::log().clear();
  EXPECT_TRUE(w16::control_scroll(w, SB_VERT, SB_LINEDOWN));
  auto got = scrolls(w);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, static_cast<UINT>(WM_VSCROLL));
  // A window's own bar has no control handle to report, so the field is 0.
  EXPECT_EQ(got[0].bar, 0);
  // A window made after one is gone starts with fresh bars.
  DestroyWindow(w);
  HWND again = p.child(desktest::logging_class(), "", WS_VSCROLL, 1, 0, 0, 200, 150);
  EXPECT_EQ(GetScrollPos(again, SB_VERT), 0);
  EXPECT_EQ(range(again, SB_VERT), MAKELONG(0, 100));
}
