/*
 * Checks the system colour table and its effect on drawing. Tests read default entries, change
 * some with SetSysColors, and compare screenshot pixels with the new values, both for a class
 * background brush and for frames and captions.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include "desk_support.h"
#include "png_support.h"
#include "win16/screenshot.h"
#include "win16/syscolor.h"

using desktest::logging_class;

namespace {
// The table outlives a single test, so it is reset on both sides: no test inherits changed colours
// or leaves any behind.
class SysColors : public ::testing::Test {
 protected:
  void SetUp() override { w16::syscolor_reset(); }
  void TearDown() override { w16::syscolor_reset(); }
};

// A class background may be a system colour index plus one instead of a real brush; the added one
// keeps index 0 distinct from no brush.
const char* window_brush_class() {
  return desktest::logging_class_with("SysBrushLog", 0, 0, static_cast<HBRUSH>(COLOR_APPWORKSPACE + 1));
}
}  // namespace

TEST_F(SysColors, TheTableAndItsEdges) {
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
  EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), RGB(0, 0, 128));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
  EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), RGB(128, 128, 128));
  EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_APPWORKSPACE), RGB(128, 128, 128));
  // An index off either end of the table gives 0, the same value as black.
  EXPECT_EQ(GetSysColor(-1), 0u);
  EXPECT_EQ(GetSysColor(COLOR_ENDCOLORS + 1), 0u);
}

TEST_F(SysColors, SetSysColorsTellsEveryWindowAndRepaintsInTheNewColours) {
  HWND a = CreateWindow(window_brush_class(), "A", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, 0, 0, 1, 0);
  HWND b = CreateWindow(logging_class(), "B", WS_POPUP, 100, 0, 40, 30, 0, 0, 1, 0);
  // With a clean window, the update found later must come from SetSysColors.
  ValidateRect(a, nullptr);
  desktest::log().clear();
  // 99 is outside the table. The entry after it must still take effect, so a bad index is skipped
  // and does not end the call.
  int16_t idx[] = {COLOR_APPWORKSPACE, 99, COLOR_HIGHLIGHT};
  COLORREF col[] = {RGB(10, 20, 30), RGB(1, 1, 1), RGB(200, 0, 0)};
  SetSysColors(3, idx, col);
  EXPECT_EQ(GetSysColor(COLOR_APPWORKSPACE), RGB(10, 20, 30));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(200, 0, 0));
  auto got = [](HWND h) {
    int n = 0;
    for (UINT m : desktest::messages_of(h)) n += m == WM_SYSCOLORCHANGE;
    return n;
  };
  EXPECT_EQ(got(a), 1);
  EXPECT_EQ(got(b), 1);  // hidden windows are told too
  RECT u;
  EXPECT_TRUE(GetUpdateRect(a, &u, FALSE));
  // The class brush (COLOR_APPWORKSPACE + 1) paints in the colour now set.
  kvtest::TempDir dir;
  std::string png = dir.file("a.png");
  ASSERT_TRUE(w16::window_screenshot(a, png.c_str()));
  // The picture size comes first, then each pixel in hex: 10, 20, 30 is 0a141e.
  EXPECT_EQ(pngtest::pixels(dir, png, {{5, 5}}), "40x30 0a141e");
  DestroyWindow(b);
  DestroyWindow(a);
}

TEST_F(SysColors, TheNonClientPartsDrawInTheSystemColours) {
  HWND back = CreateWindow(logging_class(), "Back", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 80, 60, 0, 0,
                           1, 0);
  HWND front = CreateWindow(logging_class(), "Front", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 100, 0, 80, 60, 0,
                            0, 1, 0);
  // The caption colours below depend on which window is active; the one created last should be.
  ASSERT_EQ(GetActiveWindow(), front);
  // Only the frame colour changes, to 008000 in hex, so both captions keep their default colours.
  int16_t idx[] = {COLOR_WINDOWFRAME};
  COLORREF col[] = {RGB(0, 128, 0)};
  SetSysColors(1, idx, col);
  kvtest::TempDir dir;
  std::string png = dir.file("n.png");
  ASSERT_TRUE(w16::window_screenshot(front, png.c_str()));
  EXPECT_EQ(pngtest::pixels(dir, png, {{0, 0}, {40, 5}}), "80x60 008000 000080");  // frame, active caption
  ASSERT_TRUE(w16::window_screenshot(back, png.c_str()));
  EXPECT_EQ(pngtest::pixels(dir, png, {{40, 5}}), "80x60 808080");  // inactive caption
  DestroyWindow(front);
  DestroyWindow(back);
}
