#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include <vector>
#include "desk_support.h"
#include "gdi_support.h"
#include "kvtest.h"
#include "png_support.h"
#include "win16/screenshot.h"
#include "win16/desktop_testhooks.h"
#include "win16/task.h"
#include "win16/timer.h"
#include <filesystem>

using namespace gditest;

namespace {

std::vector<RECT> g_painted;
std::vector<BOOL> g_erase_flags;
int g_erased = 0;

// Paints a red square at (2, 2)-(12, 12) of its client area and a line of text.
LRESULT painter_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_ERASEBKGND) {  // the class brush, over what the DC may touch
    ++g_erased;
    RECT c;
    GetClientRect(h, &c);
    FillRect(static_cast<HDC>(w), &c, static_cast<HBRUSH>(GetClassWord(h, GCW_HBRBACKGROUND)));
    return 1;
  }
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    g_painted.push_back(ps.rcPaint);
    g_erase_flags.push_back(ps.fErase);
    HBRUSH red = CreateSolidBrush(kRed);
    RECT r{2, 2, 12, 12};
    FillRect(dc, &r, red);
    DeleteObject(red);
    SetBkMode(dc, TRANSPARENT);
    TextOut(dc, 2, 14, "Hi", 2);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

const char* painter_class() {
  WNDCLASS wc{};
  if (!GetClassInfo(1, "GdiPainter", &wc)) {
    wc.lpfnWndProc = painter_proc;
    wc.hInstance = 1;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = "GdiPainter";
    RegisterClass(&wc);
  }
  return "GdiPainter";
}

}  // namespace

TEST(Paint, UpdateRegionsAndWmPaint) {
  g_painted.clear();
  g_erased = 0;
  unsigned base = w16::gdi_live_objects();
  HWND top = CreateWindow(painter_class(), "Paint", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 150, 0, 0, 1, 0);
  ASSERT_NE(top, 0);
  ValidateRect(top, nullptr);
  {
    // The screen keeps what earlier windows left there: start from white.
    HDC clear = GetDC(top);
    PatBlt(clear, 0, 0, 200, 150, WHITENESS);
    ReleaseDC(top, clear);
  }
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, 0, WM_PAINT, WM_PAINT, PM_NOREMOVE | PM_NOYIELD));
  RECT a{10, 10, 20, 20}, b{30, 5, 40, 15};
  InvalidateRect(top, &a, FALSE);
  InvalidateRect(top, &b, TRUE);
  RECT u;
  ASSERT_TRUE(GetUpdateRect(top, &u, FALSE));
  EXPECT_EQ(u.left, 10);
  EXPECT_EQ(u.top, 5);
  EXPECT_EQ(u.right, 40);
  EXPECT_EQ(u.bottom, 20);
  // Posted messages come first; WM_PAINT stays in the queue until painted.
  PostMessage(top, WM_USER + 1, 0, 0);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(m.message, WM_USER + 1);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(m.message, WM_PAINT);
  EXPECT_EQ(m.hwnd, top);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(m.message, WM_PAINT);
  DispatchMessage(&m);
  ASSERT_EQ(g_painted.size(), 1u);
  EXPECT_EQ(g_painted[0].left, 10);
  EXPECT_EQ(g_painted[0].right, 40);
  EXPECT_EQ(g_erased, 1);  // BeginPaint sent WM_ERASEBKGND for the pending erase
  EXPECT_FALSE(g_erase_flags[0]);  // and the window erased
  // The DC was clipped to the update region.
  HDC dc = GetDC(top);
  EXPECT_EQ(GetPixel(dc, 11, 11), kRed);
  EXPECT_NE(GetPixel(dc, 5, 5), kRed);
  EXPECT_EQ(GetPixel(dc, 35, 10), RGB(192, 192, 192));
  EXPECT_NE(GetPixel(dc, 25, 10), RGB(192, 192, 192));
  ReleaseDC(top, dc);
  EXPECT_FALSE(GetUpdateRect(top, &u, FALSE));
  EXPECT_FALSE(PeekMessage(&m, 0, WM_PAINT, WM_PAINT, PM_NOREMOVE | PM_NOYIELD));

  // Validating part of the region leaves the rest.
  InvalidateRect(top, nullptr, FALSE);
  RECT left_half{0, 0, 100, 1000};
  ValidateRect(top, &left_half);
  ASSERT_TRUE(GetUpdateRect(top, &u, FALSE));
  EXPECT_EQ(u.left, 100);
  // UpdateWindow paints at once; with nothing invalid it sends nothing.
  UpdateWindow(top);
  ASSERT_EQ(g_painted.size(), 2u);
  EXPECT_EQ(g_painted[1].left, 100);
  UpdateWindow(top);
  EXPECT_EQ(g_painted.size(), 2u);
  // A hidden window gets no WM_PAINT; a region outside the client area is empty.
  ShowWindow(top, SW_HIDE);
  InvalidateRect(top, nullptr, TRUE);
  EXPECT_FALSE(PeekMessage(&m, 0, WM_PAINT, WM_PAINT, PM_NOREMOVE | PM_NOYIELD));
  ValidateRect(top, nullptr);
  RECT outside{500, 500, 600, 600};
  InvalidateRect(top, &outside, FALSE);
  EXPECT_FALSE(GetUpdateRect(top, &u, FALSE));
  DestroyWindow(top);
  EXPECT_EQ(w16::gdi_live_objects(), base);
}

TEST(Paint, WindowDCsAreClippedToTheWindow) {
  HWND top = CreateWindow(painter_class(), "Clip", WS_POPUP | WS_VISIBLE, 100, 100, 50, 40, 0, 0, 1, 0);
  HWND child = CreateWindow(painter_class(), "", WS_CHILD | WS_VISIBLE, 40, 30, 30, 30, top, 1, 1, 0);
  HDC dc = GetDC(child);
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 10);   // the parent's client area ends 10 pixels in
  EXPECT_EQ(box.bottom, 10);
  PatBlt(dc, 0, 0, 30, 30, BLACKNESS);
  ReleaseDC(child, dc);
  HDC screen = GetDC(0);
  EXPECT_EQ(GetPixel(screen, 140, 130), kBlack);
  EXPECT_NE(GetPixel(screen, 150, 140), kBlack);  // outside the parent
  ReleaseDC(0, screen);
  DestroyWindow(top);
}

TEST(Paint, ScreenshotShowsWhatWmPaintDrew) {
  kvtest::TempDir dir;
  unsigned base = w16::gdi_live_objects();
  HWND top = CreateWindow(painter_class(), "Shot", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 40, 160, 120, 0, 0, 1, 0);
  HWND child = CreateWindow(painter_class(), "", WS_CHILD | WS_VISIBLE | WS_BORDER, 60, 20, 50, 40, top, 1, 1, 0);
  HWND hidden = CreateWindow(painter_class(), "", WS_CHILD, 0, 60, 30, 30, top, 2, 1, 0);
  ASSERT_TRUE(top && child && hidden);
  std::string path = dir.file("shot.png");
  g_painted.clear();
  ASSERT_TRUE(w16::window_screenshot(child, path.c_str()));  // a child's top-level window is taken
  EXPECT_EQ(g_painted.size(), 2u);  // the frame and its visible child
  RECT u;
  EXPECT_FALSE(GetUpdateRect(top, &u, FALSE));
  EXPECT_FALSE(GetUpdateRect(child, &u, FALSE));
  // Python reads the file; the pixels say where things were drawn.
  std::string got = pngtest::pixels(dir, path, {{0, 0}, {50, 10}, {4 + 3, 4 + 20 + 3}, {4 + 100, 4 + 20 + 80},
                                                {4 + 60 + 1 + 5, 4 + 20 + 20 + 1 + 5}, {4 + 60, 4 + 20 + 20},
                                                {4 + 5, 4 + 20 + 65}});
  // 160 x 120; the black border, the navy caption, the frame's own red
  // square at client (2, 2), its grey background, the child's red square
  // inside its border, the child's black border; the hidden child left out.
  EXPECT_EQ(got, "160x120 000000 000080 ff0000 c0c0c0 ff0000 000000 c0c0c0");
  DestroyWindow(top);
  EXPECT_EQ(w16::gdi_live_objects(), base);
}

TEST(Paint, RedrawWindowAndGetDCEx) {
  HWND top = CreateWindow(painter_class(), "Redraw", WS_POPUP | WS_VISIBLE, 0, 0, 100, 80, 0, 0, 1, 0);
  HWND child = CreateWindow(painter_class(), "", WS_CHILD | WS_VISIBLE, 50, 40, 40, 30, top, 1, 1, 0);
  UpdateWindow(top);  // showing them made them invalid: their first painting
  UpdateWindow(child);
  g_painted.clear();
  g_erased = 0;
  // A rectangle of the parent reaches the child where it covers it.
  RECT r{60, 50, 70, 60};
  EXPECT_TRUE(RedrawWindow(top, &r, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW));
  ASSERT_EQ(g_painted.size(), 2u);
  EXPECT_EQ(g_painted[1].left, 10);  // in the child's coordinates
  EXPECT_EQ(g_painted[1].top, 10);
  EXPECT_EQ(g_erased, 2);
  // Without RDW_ALLCHILDREN only the window; RDW_VALIDATE takes it back.
  RedrawWindow(top, nullptr, 0, RDW_INVALIDATE);
  RECT u;
  EXPECT_TRUE(GetUpdateRect(top, &u, FALSE));
  EXPECT_FALSE(GetUpdateRect(child, &u, FALSE));
  RedrawWindow(top, nullptr, 0, RDW_VALIDATE);
  EXPECT_FALSE(GetUpdateRect(top, &u, FALSE));

  HRGN rgn = CreateRectRgn(10, 10, 20, 30);
  HDC dc = GetDCEx(top, rgn, DCX_INTERSECTRGN | DCX_CACHE);
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.bottom, 30);
  ReleaseDC(top, dc);
  dc = GetDCEx(top, rgn, DCX_EXCLUDERGN | DCX_WINDOW);
  EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
  EXPECT_FALSE(PtVisible(dc, 15, 15));
  EXPECT_TRUE(PtVisible(dc, 5, 5));
  ReleaseDC(top, dc);
  DeleteObject(rgn);
  DestroyWindow(top);
}

TEST(Paint, ScrollWindowMovesPixelsChildrenAndInvalidates) {
  HWND top = CreateWindow(painter_class(), "Scroll", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, 0, 0, 1, 0);
  HWND child = CreateWindow(painter_class(), "", WS_CHILD, 20, 10, 5, 5, top, 1, 1, 0);
  ValidateRect(top, nullptr);
  HDC dc = GetDC(top);
  PatBlt(dc, 0, 0, 40, 30, WHITENESS);
  SetPixel(dc, 5, 5, kRed);
  ReleaseDC(top, dc);
  ScrollWindow(top, 0, -3, nullptr, nullptr);
  dc = GetDC(top);
  EXPECT_EQ(GetPixel(dc, 5, 2), kRed);
  EXPECT_EQ(GetPixel(dc, 5, 5), kWhite);
  ReleaseDC(top, dc);
  RECT u;
  ASSERT_TRUE(GetUpdateRect(top, &u, FALSE));  // the strip at the bottom
  EXPECT_EQ(u.top, 27);
  EXPECT_EQ(u.bottom, 30);
  EXPECT_EQ(u.left, 0);
  RECT cr;
  GetWindowRect(child, &cr);
  EXPECT_EQ(cr.top, 7);
  DestroyWindow(top);
}

TEST(Paint, ScreenshotsOnRequestOfTheSetting) {
  kvtest::TempDir dir;
  HWND top = CreateWindow(painter_class(), "Auto", WS_POPUP, 0, 0, 20, 10, 0, 0, 1, 0);
  unsetenv("KV_SCREENSHOTS");
  EXPECT_FALSE(w16::window_auto_screenshot(top, "shown"));
  setenv("KV_SCREENSHOTS", dir.path().c_str(), 1);
  EXPECT_TRUE(w16::window_auto_screenshot(top, "shown"));
  unsetenv("KV_SCREENSHOTS");
  int pngs = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().string().find("-shown.png") != std::string::npos) ++pngs;
  EXPECT_EQ(pngs, 1);
  DestroyWindow(top);
}

// A task waiting in GetMessage is woken when another task invalidates one of
// its windows, and gets the WM_PAINT.
TEST(Paint, InvalidationFromAnotherTaskWakesTheWaitingTask) {
  HWND bw = 0;
  bool ready = false, painted = false;
  HTASK b = w16::task_start([&] {
    bw = CreateWindow(painter_class(), "b", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 40, 40, 0, 0, 1, 0);
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);  // the first painting
    ready = true;
    while (GetMessage(&m, 0, 0, 0)) {
      if (m.message == WM_PAINT && m.hwnd == bw) painted = true;
      DispatchMessage(&m);
      if (painted) break;
    }
    DestroyWindow(bw);
    return 1;
  });
  for (int i = 0; i < 100 && !ready; ++i) Yield();
  ASSERT_TRUE(ready);
  ASSERT_TRUE(IsWindow(bw));
  InvalidateRect(bw, nullptr, FALSE);
  EXPECT_EQ(w16::task_join(b), 1);
  EXPECT_TRUE(painted);
}

// The caption's boxes (system menu, minimize, maximize) in a screenshot:
// a black frame, then two pixels light along the top and left and dark
// along the bottom and right.
TEST(Paint, TheCaptionBoxesHaveTheirBevel) {
  kvtest::TempDir dir;
  HWND top = CreateWindow(painter_class(), "Boxes", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, 0, 0, 1, 0);
  std::string path = dir.file("boxes.png");
  ASSERT_TRUE(w16::window_screenshot(top, path.c_str()));
  const int f = GetSystemMetrics(SM_CXFRAME), bw = GetSystemMetrics(SM_CXSIZE), cy = GetSystemMetrics(SM_CYCAPTION);
  std::vector<std::pair<int, int>> points;
  for (int left : {f, 200 - f - 2 * bw, 200 - f - bw}) {  // system menu, minimize, maximize
    int right = left + bw - 1, bottom = f + cy - 1;
    points.insert(points.end(), {{left, f + 5}, {left + 1, f + 5}, {left + 2, f + 5}, {left + 5, f + 1},
                                 {left + 5, f + 2}, {right - 1, f + 5}, {right - 2, f + 5}, {left + 5, bottom - 1},
                                 {left + 5, bottom - 2}});
  }
  std::string box = "000000 ffffff ffffff ffffff ffffff 808080 808080 808080 808080";
  EXPECT_EQ(pngtest::pixels(dir, path, points), "200x100 " + box + " " + box + " " + box);
  DestroyWindow(top);
}
