/*
 * Checks static controls by their messages and by the pixels they draw, then paints a window
 * holding the various control types together. The first test reads pixels back through a device
 * context after forcing a paint; the second writes a screenshot and checks that no GDI objects are
 * left over.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include "control_support.h"
#include "kvtest.h"
#include "win16/screenshot.h"

using ctltest::Parent;

TEST(Static, TextRectanglesFramesAndIcons) {
  Parent p;
  HWND text = p.child("static", "Name:", SS_RIGHT, 1, 10, 10, 100, 20);
  HWND black = p.child("static", "", SS_BLACKRECT, 2, 10, 40, 20, 20);
  HWND frame = p.child("static", "", SS_BLACKFRAME, 3, 40, 40, 20, 20);
  HWND icon = p.child("static", "APPICON", SS_ICON, 4, 70, 40, 32, 32);
  EXPECT_EQ(ctltest::text_of(text), "Name:");
  SetWindowText(text, "Address:");
  EXPECT_EQ(ctltest::text_of(text), "Address:");
  EXPECT_EQ(SendMessage(text, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  // STM_SETICON returns the icon held before, 0 here. The value 0x1234 is only stored and read
  // back; this control is left out of the paint loop below.
  EXPECT_EQ(SendMessage(icon, STM_SETICON, 0x1234, 0), 0);
  EXPECT_EQ(SendMessage(icon, STM_GETICON, 0, 0), 0x1234);
  // UpdateWindow paints at once instead of waiting for a message loop, so the pixels are there for
  // GetPixel to read.
  for (HWND h : {black, frame, text}) {
    InvalidateRect(h, nullptr, TRUE);
    UpdateWindow(h);
  }
  HDC dc = GetDC(black);
  EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 0));
  ReleaseDC(black, dc);
  dc = GetDC(frame);
  // x = 0 lies on the left edge of the frame, while (10, 10) is the middle of the 20 by 20
  // control.
  EXPECT_EQ(GetPixel(dc, 0, 10), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 255, 255));  // the inside is the background
  ReleaseDC(frame, dc);
  // Right-aligned text leaves the left of the control blank.
  dc = GetDC(text);
  bool ink_left = false, ink_right = false;
  // Black pixels are sorted by column: below 30 they count as left, the rest as right. One is
  // enough to set its flag.
  for (int16_t x = 0; x < 100; ++x)
    for (int16_t y = 0; y < 16; ++y)
      if (GetPixel(dc, x, y) == RGB(0, 0, 0)) (x < 30 ? ink_left : ink_right) = true;
  ReleaseDC(text, dc);
  EXPECT_FALSE(ink_left);
  EXPECT_TRUE(ink_right);
}

// One of each control in a window; the screenshot is kept when
// KV_CONTROLS_PNG names a file, so a person can look at it.
TEST(Static, AWindowWithOneOfEachControlPaints) {
  // Taken before the inner block, whose end destroys the Parent, so the comparison after it covers
  // creation, painting and teardown.
  unsigned gdi_before = w16::gdi_live_objects();
  {
    Parent p;
    p.child("static", "Name:", SS_LEFT, 1, 10, 10, 60, 20);
    HWND edit = p.child("edit", "Kolvane", WS_BORDER, 2, 80, 10, 150, 22);
    p.child("edit", "first line\r\nsecond line", ES_MULTILINE | WS_BORDER, 3, 80, 40, 150, 50);
    p.child("button", "OK", BS_DEFPUSHBUTTON, 4, 250, 10, 80, 26);
    HWND check = p.child("button", "Check box", BS_AUTOCHECKBOX, 5, 250, 45, 120, 20);
    p.child("button", "Options", BS_GROUPBOX, 6, 10, 100, 170, 80);
    HWND r1 = p.child("button", "Radio one", BS_AUTORADIOBUTTON | WS_GROUP, 7, 20, 120, 140, 20);
    p.child("button", "Radio two", BS_AUTORADIOBUTTON, 8, 20, 145, 140, 20);
    HWND sb = p.child("scrollbar", "", SBS_HORZ, 9, 200, 110, 170, 16);
    p.child("static", "", SS_BLACKFRAME, 10, 200, 140, 60, 40);
    p.child("static", "ICON", SS_ICON, 11, 280, 140, 40, 40);
    SetScrollRange(sb, SB_CTL, 0, 10, FALSE);
    SetScrollPos(sb, SB_CTL, 3, FALSE);
    // The clicks and the selection of the first three letters put the controls in non-default
    // states, so those are painted too.
    w16::control_click(check);
    w16::control_click(r1);
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, 3));
    kvtest::TempDir dir;
    const char* keep = getenv("KV_CONTROLS_PNG");
    // An empty variable counts as unset, and the picture then goes to the temporary directory.
    std::string path = keep && *keep ? keep : dir.path() + "/controls.png";
    ASSERT_TRUE(w16::window_screenshot(p.h, path.c_str()));
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 500);
  }
  EXPECT_EQ(w16::gdi_live_objects(), gdi_before);
}
