/*
 * Checks cursors and the caret through the public calls and through test hooks that show their
 * inner state. Cursor tests load stock shapes and a small set of resources built here, then follow
 * which cursor is current and how often it is hidden. Caret tests follow its owner window, size,
 * position and hide count, and compare pixels of a screenshot. Both are shared state, so the
 * fixture resets the cursor around each of its tests, and the caret tests destroy the caret or its
 * window.
 */
#include <gtest/gtest.h>
#include <string>
#include "desk_support.h"
#include "png_support.h"
#include "kvtest.h"
#include "win16/caret.h"
#include "win16/cursor.h"
#include "win16/desktop_testhooks.h"
#include "win16/input_testhooks.h"
#include "win16/resource.h"
#include "win16/screenshot.h"

using desktest::logging_class;

namespace {

// A cursor resource: hot spot (3, 4), 16 x 16, a mask of ones and an empty image.
struct CursorData {
  // An 8-byte header, then mask and image: 16 x 16 at one bit per pixel is 2 bytes by 16 rows, 32
  // bytes each.
  BYTE bytes[8 + 2 * 32];
  CursorData() {
    memset(bytes, 0, sizeof bytes);
    const int16_t head[] = {3, 4, 16, 16};
    memcpy(bytes, head, sizeof head);
    // Only the mask is filled; the image after it keeps the zeros from the memset.
    memset(bytes + 8, 0xFF, 32);
  }
};
CursorData g_cursor;
// Two little-endian 16-bit values, 7 and 9, with no size after them.
const BYTE g_short[4] = {7, 0, 9, 0};  // only the hot spot
const W16Resource kCursors[] = {
    {RT_CURSOR, "Pointer", g_cursor.bytes, sizeof g_cursor.bytes},
    {RT_CURSOR, MAKEINTRESOURCE(300), g_short, sizeof g_short},
};
HINSTANCE module() {
  // Static, so the resources are registered once however many tests ask for the module.
  static HINSTANCE m = W16RegisterResources(kCursors, kCursors, sizeof kCursors / sizeof kCursors[0]);
  return m;
}

class Cursors : public ::testing::Test {
 protected:
  // Tests count on starting with the arrow as current cursor and a show count of 0.
  void SetUp() override { w16::cursor_reset(); }
  void TearDown() override { w16::cursor_reset(); }
};

}  // namespace

TEST_F(Cursors, StockCursorsAreFixedHandles) {
  HCURSOR arrow = LoadCursor(0, IDC_ARROW);
  ASSERT_NE(arrow, 0);
  EXPECT_EQ(LoadCursor(0, IDC_ARROW), arrow);
  LPCSTR ids[] = {IDC_IBEAM, IDC_WAIT, IDC_CROSS, IDC_UPARROW, IDC_SIZE, IDC_ICON,
                  IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZEWE, IDC_SIZENS};
  for (LPCSTR id : ids) {
    HCURSOR c = LoadCursor(0, id);
    EXPECT_NE(c, 0);
    EXPECT_NE(c, arrow);
  }
  // Without a module only the stock ids are known; another number or a name gives 0.
  EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(1)), 0);
  EXPECT_EQ(LoadCursor(0, "Arrow"), 0);
  EXPECT_FALSE(DestroyCursor(arrow));  // a stock cursor stays
  EXPECT_EQ(GetCursor(), arrow);       // the start
}

TEST_F(Cursors, ResourceCursorsAreMadeOnceAndCanBeDestroyed) {
  HINSTANCE m = module();
  // Win16 uses values below 32 as error codes where an instance is expected.
  ASSERT_GE(m, 32);
  HCURSOR c = LoadCursor(m, "pointer");
  ASSERT_NE(c, 0);
  // The same handle again, whatever the case of the name: no second cursor is made.
  EXPECT_EQ(LoadCursor(m, "POINTER"), c);
  w16::IconImage img;
  ASSERT_TRUE(w16::icon_image(c, &img));
  EXPECT_TRUE(img.cursor);
  EXPECT_EQ(img.hot_x, 3);
  EXPECT_EQ(img.hot_y, 4);
  EXPECT_EQ(img.width, 16);
  HCURSOR small = LoadCursor(m, MAKEINTRESOURCE(300));
  ASSERT_TRUE(w16::icon_image(small, &img));
  // The short resource gives no size, so 32 is used, while its hot spot still counts.
  EXPECT_EQ(img.width, 32);
  EXPECT_EQ(img.hot_x, 7);
  EXPECT_EQ(img.hot_y, 9);
  EXPECT_EQ(LoadCursor(m, "Missing"), 0);
  EXPECT_EQ(SetCursor(c), LoadCursor(0, IDC_ARROW));
  EXPECT_EQ(GetCursor(), c);
  // The cursor is the current one at this moment, and destroying it still succeeds.
  EXPECT_TRUE(DestroyCursor(c));
  HCURSOR again = LoadCursor(m, "Pointer");  // loaded anew
  EXPECT_NE(again, 0);
  EXPECT_TRUE(w16::icon_image(again, &img));
}

TEST_F(Cursors, SetCursorRefusesWhatIsNoCursorAndShowCursorCounts) {
  HCURSOR wait = LoadCursor(0, IDC_WAIT);
  EXPECT_EQ(SetCursor(wait), LoadCursor(0, IDC_ARROW));
  // A refused handle gives 0 and leaves the current cursor alone, unlike a 0 argument, which is
  // accepted and means no cursor.
  EXPECT_EQ(SetCursor(0x1234), 0);
  EXPECT_EQ(GetCursor(), wait);
  EXPECT_EQ(SetCursor(0), wait);  // no cursor
  EXPECT_EQ(GetCursor(), 0);
  // The result is the new count: it starts at 0 and each hide takes one off.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(FALSE), -2);
  EXPECT_EQ(ShowCursor(TRUE), -1);
  EXPECT_EQ(w16::cursor_show_count(), -1);
}

TEST(Caret, OnePerDesktopWithACountedHideState) {
  HWND a = CreateWindow(logging_class(), "A", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 1, 0);
  HWND b = CreateWindow(logging_class(), "B", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100, 0, 0, 1, 0);
  RECT r;
  bool shown = true;
  CreateCaret(a, 0, 2, 12);
  EXPECT_EQ(w16::caret_info(&r, &shown), a);
  EXPECT_FALSE(shown);  // hidden at first
  ShowCaret(a);
  w16::caret_info(&r, &shown);
  EXPECT_TRUE(shown);
  // Window 0 stands for whichever window has the caret. Two hides and one valid show leave it
  // hidden, and the ShowCaret(0) further down brings it back.
  HideCaret(0);
  HideCaret(a);
  ShowCaret(b);  // not its window: ignored
  ShowCaret(a);
  w16::caret_info(&r, &shown);
  EXPECT_FALSE(shown);
  ShowCaret(0);
  SetCaretPos(10, 20);
  POINT p;
  GetCaretPos(&p);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 20);
  w16::caret_info(&r, &shown);
  EXPECT_TRUE(shown);
  EXPECT_EQ(r.right - r.left, 2);
  EXPECT_EQ(r.bottom - r.top, 12);
  // A new caret replaces the old one; zero sizes take the border width.
  CreateCaret(b, 0, 0, 0);
  EXPECT_EQ(w16::caret_info(&r, &shown), b);
  // The size given was 0 x 0, and the new caret starts hidden even though the old one was showing.
  EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXBORDER));
  EXPECT_FALSE(shown);
  SetCaretBlinkTime(250);
  EXPECT_EQ(GetCaretBlinkTime(), 250);
  // The blink time is not tied to a caret, so it is set again for later tests.
  SetCaretBlinkTime(500);
  // It goes with its window.
  DestroyWindow(b);
  // Both output pointers may be null when only the owner is wanted.
  EXPECT_EQ(w16::caret_info(nullptr, nullptr), 0);
  GetCaretPos(&p);
  EXPECT_EQ(p.x, 0);
  CreateCaret(a, 0, 3, 3);
  DestroyCaret();
  EXPECT_EQ(w16::caret_info(nullptr, nullptr), 0);
  DestroyWindow(a);
}

TEST(Caret, OnlyATaskOfItsWindowDestroysItAndAScreenshotShowsIt) {
  HWND a = CreateWindow(logging_class(), "A", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, 0, 0, 1, 0);
  CreateCaret(a, 0, 2, 10);
  HTASK other = w16::task_start([] {
    DestroyCaret();
    return 0;
  });
  // Joining first makes sure the other task's DestroyCaret has already run when the owner is
  // checked.
  w16::task_join(other);
  EXPECT_EQ(w16::caret_info(nullptr, nullptr), a);
  // At (5, 5) with size 2 x 10 the caret covers columns 5 and 6 and rows 5 to 14, so (6, 14) is
  // its last pixel, and (7, 5) and (5, 15) lie just outside.
  SetCaretPos(5, 5);
  ShowCaret(a);
  kvtest::TempDir dir;
  std::string png = dir.file("caret.png");
  ASSERT_TRUE(w16::window_screenshot(a, png.c_str()));
  // White background: the caret's two columns are inverted to black, the pixel beside stays.
  EXPECT_EQ(pngtest::pixels(dir, png, {{5, 5}, {6, 14}, {7, 5}, {5, 15}}), "40x30 000000 000000 ffffff ffffff");
  HideCaret(a);
  // Writes over the same file; with the caret hidden, the pixel is back to the background.
  ASSERT_TRUE(w16::window_screenshot(a, png.c_str()));
  EXPECT_EQ(pngtest::pixels(dir, png, {{5, 5}}), "40x30 ffffff");
  DestroyCaret();
  DestroyWindow(a);
}
