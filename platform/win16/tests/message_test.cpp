#include <gtest/gtest.h>
#include <vector>
#include "desk_support.h"
#include "win16/module.h"
#include "win16/task.h"

namespace {
int g_nested_seen = 0;
bool g_quit_seen = false;
LRESULT modal_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 1) {
    // A modal loop: dispatches until WM_USER+3; takes a WM_QUIT out and posts it again.
    MSG msg;
    for (;;) {
      if (!PeekMessage(&msg, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) break;
      if (msg.message == WM_QUIT) {
        g_quit_seen = true;
        continue;
      }
      if (msg.message == WM_USER + 3) break;
      DispatchMessage(&msg);
    }
    if (g_quit_seen) PostQuitMessage(0);
    return 0;
  }
  if (m == WM_USER + 2) ++g_nested_seen;
  return DefWindowProc(h, m, w, l);
}
}  // namespace

TEST(Message, FiltersNoRemoveAndNestedModalLoop) {
  g_nested_seen = 0;
  g_quit_seen = false;
  HWND a = CreateWindow(desktest::logging_class(), "a", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 1, 0);
  HWND b = CreateWindow(desktest::logging_class(), "b", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 1, 0);
  PostMessage(a, WM_USER + 10, 1, 0);
  PostMessage(b, WM_USER + 20, 2, 0);
  PostMessage(a, WM_USER + 30, 3, 0);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, b, 0, 0, PM_NOREMOVE | PM_NOYIELD));
  EXPECT_EQ(m.message, WM_USER + 20);
  ASSERT_TRUE(PeekMessage(&m, 0, WM_USER + 25, WM_USER + 40, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(m.message, WM_USER + 30);
  ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 10);
  ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 20);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD));
  // HWND_BROADCAST reaches every top-level window.
  desktest::log().clear();
  EXPECT_EQ(SendMessage(HWND_BROADCAST, WM_USER + 99, 1, 0), 0);
  EXPECT_EQ(desktest::messages_of(a).size(), 1u);
  EXPECT_EQ(desktest::messages_of(b).size(), 1u);
  UINT r1 = RegisterWindowMessage("DBREQUEST");
  EXPECT_GE(r1, 0xC000);
  EXPECT_EQ(RegisterWindowMessage("dbrequest"), r1);
  EXPECT_NE(RegisterWindowMessage("REPLY_DBREQUEST"), r1);
  EXPECT_EQ(RegisterWindowMessage(""), 0);
  // A nested loop dispatches inside a window procedure and keeps WM_QUIT for the outer loop.
  WNDCLASS wc{};
  wc.lpfnWndProc = modal_proc;
  wc.hInstance = 5;
  wc.lpszClassName = "DeskModal";
  RegisterClass(&wc);
  HWND mw = CreateWindow("DeskModal", "", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 5, 0);
  PostMessage(mw, WM_USER + 1, 0, 0);
  PostMessage(mw, WM_USER + 2, 0, 0);
  PostAppMessage(GetCurrentTask(), WM_QUIT, 0, 0);  // in the queue, in order
  PostMessage(mw, WM_USER + 2, 0, 0);
  PostMessage(mw, WM_USER + 3, 0, 0);
  PostMessage(mw, WM_USER + 2, 0, 0);
  int outer = 0;
  while (GetMessage(&m, 0, 0, 0)) {
    ++outer;
    DispatchMessage(&m);
  }
  EXPECT_EQ(g_nested_seen, 3);  // two in the nested loop, one in the outer
  EXPECT_EQ(outer, 2);
  EXPECT_TRUE(g_quit_seen);
  DestroyWindow(mw);
  DestroyWindow(a);
  DestroyWindow(b);
  UnregisterClass("DeskModal", 5);
}
