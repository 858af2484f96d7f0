// The MDI client: creating, activating, walking, destroying and arranging
// sheets, the window list, the frame's and sheet's default procedures and
// the sheet keys.
#include <gtest/gtest.h>
#include "control_support.h"
#include "mdi_support.h"
#include "win16/hook.h"
#include "win16/menu_testhooks.h"

namespace {

using mditest::Frame;
using mditest::rect_in_parent;

constexpr int16_t W = 632, H = 434;  // the client area of the test frame

std::vector<std::pair<WPARAM, LPARAM>> mdiactivates(HWND sheet) {
  std::vector<std::pair<WPARAM, LPARAM>> out;
  for (const desktest::Seen& s : desktest::log())
    if (s.hwnd == sheet && s.message == WM_MDIACTIVATE) out.push_back({s.wParam, s.lParam});
  return out;
}

MDICREATESTRUCT* g_seen_mcs = nullptr;
LPARAM g_seen_param = 0;
LRESULT capture_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCT*>(l);
    g_seen_mcs = static_cast<MDICREATESTRUCT*>(cs->lpCreateParams);
    g_seen_param = g_seen_mcs ? g_seen_mcs->lParam : 0;
  }
  return DefMDIChildProc(h, m, w, l);
}

TEST(Mdi, CreateGivesIdsStyleParameterAndList) {
  Frame f;
  ASSERT_TRUE(f.client);
  HWND a = f.sheet("Alpha");
  HWND b = f.sheet("Beta");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(GetParent(a), f.client);
  EXPECT_EQ(GetWindowWord(a, GWW_ID), mditest::kFirstSheet);
  EXPECT_EQ(GetWindowWord(b, GWW_ID), mditest::kFirstSheet + 1);
  DWORD st = static_cast<DWORD>(GetWindowLong(a, GWL_STYLE));
  EXPECT_EQ(st & (WS_CHILD | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
            WS_CHILD | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
  EXPECT_TRUE(IsWindowVisible(a));  // shown without WS_VISIBLE
  EXPECT_EQ(f.active(), b);
  std::vector<std::string> list = f.window_list();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[2], "");  // the separator
  EXPECT_EQ(list[3], "&1 Alpha");
  EXPECT_EQ(list[4], "&2 Beta");
  EXPECT_EQ(GetMenuState(f.window_menu, mditest::kFirstSheet + 1, MF_BYCOMMAND) & MF_CHECKED,
            static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(GetMenuState(f.window_menu, mditest::kFirstSheet, MF_BYCOMMAND) & MF_CHECKED, 0u);

  // The sheet's WM_CREATE carries the MDICREATESTRUCT with the caller's parameter.
  WNDCLASS wc{};
  wc.lpfnWndProc = capture_proc;
  wc.hInstance = 1;
  wc.lpszClassName = "MdiCapture";
  RegisterClass(&wc);
  MDICREATESTRUCT m{"MdiCapture", "Gamma", 1, 10, 20, 200, 100, 0, 0x12345678};
  HWND c = static_cast<HWND>(SendMessage(f.client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&m)));
  ASSERT_TRUE(c);
  EXPECT_EQ(g_seen_mcs, &m);
  EXPECT_EQ(g_seen_param, 0x12345678);
  RECT r = rect_in_parent(c);
  EXPECT_TRUE(mditest::same(r, RECT{10, 20, 210, 120}));
  DestroyWindow(c);
  UnregisterClass("MdiCapture", 1);

  // An unknown class gives 0 and no sheet.
  MDICREATESTRUCT bad{"NoSuchClass", "x", 1, 0, 0, 10, 10, 0, 0};
  EXPECT_EQ(SendMessage(f.client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&bad)), 0);
  EXPECT_EQ(f.window_list().size(), 5u);
}

TEST(Mdi, DefaultPlacesCascadeAndSizeIsThreeQuarters) {
  Frame f;
  for (int k = 0; k < 3; ++k) {
    HWND s = f.sheet("S");
    RECT r = rect_in_parent(s);
    EXPECT_EQ(r.left, 24 * k);
    EXPECT_EQ(r.top, 24 * k);
    EXPECT_EQ(r.right - r.left, W * 3 / 4);
    EXPECT_EQ(r.bottom - r.top, H * 3 / 4);
  }
}

TEST(Mdi, ActivationSendsMessagesInOrderAndMovesToTop) {
  Frame f;
  HWND a = f.sheet("A"), b = f.sheet("B");
  desktest::log().clear();
  SendMessage(f.client, WM_MDIACTIVATE, a, 0);
  EXPECT_EQ(f.active(), a);
  auto ma = mdiactivates(a), mb = mdiactivates(b);
  ASSERT_EQ(mb.size(), 1u);
  EXPECT_EQ(mb[0].first, FALSE);
  EXPECT_EQ(mb[0].second, MAKELONG(a, b));
  ASSERT_EQ(ma.size(), 1u);
  EXPECT_EQ(ma[0].first, TRUE);
  EXPECT_EQ(ma[0].second, MAKELONG(a, b));
  EXPECT_EQ(GetWindow(f.client, GW_CHILD), a);
  EXPECT_EQ(GetFocus(), a);
  // Activating the active one again sends nothing.
  desktest::log().clear();
  SendMessage(f.client, WM_MDIACTIVATE, a, 0);
  EXPECT_TRUE(mdiactivates(a).empty());
  // Focus on a sheet activates it (a click would do that).
  SetFocus(b);
  EXPECT_EQ(f.active(), b);
}

TEST(Mdi, NextAndPreviousWalkTheZOrder) {
  Frame f;
  HWND a = f.sheet("A"), b = f.sheet("B"), c = f.sheet("C");  // z-order: c, b, a
  SendMessage(f.client, WM_MDINEXT, 0, 0);
  EXPECT_EQ(f.active(), b);  // c went to the bottom: b, a, c
  SendMessage(f.client, WM_MDINEXT, 0, 0);
  EXPECT_EQ(f.active(), a);  // a, c, b
  SendMessage(f.client, WM_MDINEXT, 0, 1);
  EXPECT_EQ(f.active(), b);  // the bottom one
  SendMessage(f.client, WM_MDINEXT, 0, 1);
  EXPECT_EQ(f.active(), c);
  // A single sheet stays.
  DestroyWindow(a);
  DestroyWindow(b);
  SendMessage(f.client, WM_MDINEXT, 0, 0);
  EXPECT_EQ(f.active(), c);
}

TEST(Mdi, DestroyPassesActivationAndClosesUpIds) {
  Frame f;
  HWND a = f.sheet("A"), b = f.sheet("B"), c = f.sheet("C");
  SendMessage(f.client, WM_MDIDESTROY, c, 0);
  EXPECT_FALSE(IsWindow(c));
  EXPECT_EQ(f.active(), b);
  // Destroying a sheet that is not active renumbers the later ones.
  SendMessage(f.client, WM_MDIACTIVATE, a, 0);
  HWND d = f.sheet("D");
  EXPECT_EQ(GetWindowWord(d, GWW_ID), mditest::kFirstSheet + 2);
  DestroyWindow(b);  // not through the client
  EXPECT_EQ(GetWindowWord(d, GWW_ID), mditest::kFirstSheet + 1);
  std::vector<std::string> list = f.window_list();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[3], "&1 A");
  EXPECT_EQ(list[4], "&2 D");
  // The last sheet to go is told there is no successor; the list goes.
  DestroyWindow(d);
  desktest::log().clear();
  SendMessage(f.client, WM_MDIDESTROY, a, 0);
  EXPECT_EQ(f.active(), 0);
  EXPECT_EQ(f.window_list().size(), 2u);
}

TEST(Mdi, LastSheetGoingGetsDeactivation) {
  Frame f;
  HWND a = f.sheet("A");
  desktest::log().clear();
  SendMessage(f.client, WM_MDIDESTROY, a, 0);
  auto ma = mdiactivates(a);
  ASSERT_EQ(ma.size(), 1u);
  EXPECT_EQ(ma[0].first, FALSE);
  EXPECT_EQ(ma[0].second, MAKELONG(0, a));
}

TEST(Mdi, MaximizeFillsTheClientAndFollowsActivation) {
  Frame f;
  HWND a = f.sheet("A"), b = f.sheet("B");
  RECT normal_b = rect_in_parent(b);
  SendMessage(f.client, WM_MDIMAXIMIZE, b, 0);
  EXPECT_TRUE(IsZoomed(b));
  EXPECT_EQ(HIWORD(SendMessage(f.client, WM_MDIGETACTIVE, 0, 0)), 1);
  RECT cr;
  GetClientRect(b, &cr);
  EXPECT_EQ(cr.right, W);
  EXPECT_EQ(cr.bottom, H);
  POINT o{0, 0};
  ClientToScreen(b, &o);
  POINT c{0, 0};
  ClientToScreen(f.client, &c);
  EXPECT_EQ(o.x, c.x);
  EXPECT_EQ(o.y, c.y);
  // Another sheet activated takes the maximized state over.
  SendMessage(f.client, WM_MDIACTIVATE, a, 0);
  EXPECT_TRUE(IsZoomed(a));
  EXPECT_FALSE(IsZoomed(b));
  EXPECT_TRUE(mditest::same(rect_in_parent(b), normal_b));
  // The client growing refits it.
  MoveWindow(f.client, 0, 0, 300, 200, TRUE);
  GetClientRect(a, &cr);
  EXPECT_EQ(cr.right, 300);
  EXPECT_EQ(cr.bottom, 200);
  SendMessage(f.client, WM_MDIRESTORE, a, 0);
  EXPECT_FALSE(IsZoomed(a));
  EXPECT_EQ(HIWORD(SendMessage(f.client, WM_MDIGETACTIVE, 0, 0)), 0);
}

// Tiles n sheets; their rectangles, active (last made) first.
std::vector<RECT> tiled(int n, WPARAM how, std::vector<HWND>* sheets = nullptr, Frame* given = nullptr) {
  Frame local;
  Frame& f = given ? *given : local;
  std::vector<HWND> v;
  for (int i = 0; i < n; ++i) v.push_back(f.sheet("T"));
  EXPECT_TRUE(SendMessage(f.client, WM_MDITILE, how, 0));
  std::vector<RECT> out;
  for (auto it = v.rbegin(); it != v.rend(); ++it) out.push_back(rect_in_parent(*it));
  if (sheets) *sheets = v;
  return out;
}

TEST(Mdi, TileRectanglesFollowTheRule) {
  struct Case {
    int n;
    WPARAM how;
    std::vector<RECT> want;
  };
  const int16_t w2 = W / 2, h2 = H / 2, w3 = W / 3, w23 = W * 2 / 3, h3 = H / 3, h23 = H * 2 / 3;
  const Case cases[] = {
      {1, MDITILE_VERTICAL, {{0, 0, W, H}}},
      {2, MDITILE_VERTICAL, {{0, 0, w2, H}, {w2, 0, W, H}}},
      {2, MDITILE_HORIZONTAL, {{0, 0, W, h2}, {0, h2, W, H}}},
      // 3: two columns, the last holds two.
      {3, MDITILE_VERTICAL, {{0, 0, w2, H}, {w2, 0, W, h2}, {w2, h2, W, H}}},
      {3, MDITILE_HORIZONTAL, {{0, 0, W, h2}, {0, h2, w2, H}, {w2, h2, W, H}}},
      // 5: three columns of 1, 2, 2.
      {5, MDITILE_VERTICAL | MDITILE_SKIPDISABLED,
       {{0, 0, w3, H}, {w3, 0, w23, h2}, {w3, h2, w23, H}, {w23, 0, W, h2}, {w23, h2, W, H}}},
      {4, MDITILE_HORIZONTAL, {{0, 0, w2, h2}, {w2, 0, W, h2}, {0, h2, w2, H}, {w2, h2, W, H}}},
  };
  (void)h3;
  (void)h23;
  for (const Case& c : cases) {
    std::vector<RECT> got = tiled(c.n, c.how);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(mditest::same(got[i], c.want[i]))
          << "n " << c.n << " how " << c.how << " sheet " << i << ": " << got[i].left << ","
          << got[i].top << "," << got[i].right << "," << got[i].bottom;
  }
}

TEST(Mdi, TileSkipsDisabledAndLeavesRoomForIcons) {
  Frame f;
  HWND a = f.sheet("A"), b = f.sheet("B"), c = f.sheet("C");
  EnableWindow(b, FALSE);
  RECT before_b = rect_in_parent(b);
  SendMessage(f.client, WM_MDITILE, MDITILE_VERTICAL | MDITILE_SKIPDISABLED, 0);
  EXPECT_TRUE(mditest::same(rect_in_parent(c), RECT{0, 0, W / 2, H}));
  EXPECT_TRUE(mditest::same(rect_in_parent(a), RECT{W / 2, 0, W, H}));
  EXPECT_TRUE(mditest::same(rect_in_parent(b), before_b));
  // Without the flag the disabled one is tiled too; an icon takes a row.
  EnableWindow(b, TRUE);
  ShowWindow(b, SW_MINIMIZE);
  SendMessage(f.client, WM_MDITILE, MDITILE_HORIZONTAL, 0);
  EXPECT_TRUE(mditest::same(rect_in_parent(b), RECT{16, static_cast<int16_t>(H - 48), 48,
                                                    static_cast<int16_t>(H - 16)}));
  const int16_t h = H - 64;
  EXPECT_TRUE(mditest::same(rect_in_parent(c), RECT{0, 0, W, static_cast<int16_t>(h / 2)}));
  EXPECT_TRUE(mditest::same(rect_in_parent(a), RECT{0, static_cast<int16_t>(h / 2), W, h}));
  // Nothing to tile: FALSE.
  Frame g;
  EXPECT_FALSE(SendMessage(g.client, WM_MDITILE, 0, 0));
}

TEST(Mdi, CascadeRectanglesFollowTheRule) {
  Frame f;
  std::vector<HWND> v;
  for (int i = 0; i < 3; ++i) v.push_back(f.sheet("C", 0, 100, 100, 50, 50));
  SendMessage(f.client, WM_MDIMAXIMIZE, v[2], 0);
  EXPECT_TRUE(SendMessage(f.client, WM_MDICASCADE, 0, 0));
  EXPECT_FALSE(IsZoomed(v[2]));  // restored first
  // z-order: v2 (active), v1, v0; the active one lies last, at the largest offset.
  for (int m = 0; m < 3; ++m) {
    HWND s = v[static_cast<size_t>(2 - m)];
    int16_t d = static_cast<int16_t>(24 * (2 - m));
    EXPECT_TRUE(mditest::same(rect_in_parent(s), RECT{d, d, static_cast<int16_t>(d + W - 48),
                                                        static_cast<int16_t>(d + H - 48)}))
        << m;
  }
  EXPECT_EQ(GetWindow(f.client, GW_CHILD), v[2]);
  // Ten sheets wrap after eight steps and keep a size of seven steps less.
  Frame g;
  std::vector<HWND> t;
  for (int i = 0; i < 10; ++i) t.push_back(g.sheet("C"));
  SendMessage(g.client, WM_MDICASCADE, 0, 0);
  RECT top = rect_in_parent(t[9]);  // m = 0: offset 24 * (9 mod 8)
  EXPECT_EQ(top.left, 24);
  EXPECT_EQ(top.right - top.left, W - 24 * 7);
  RECT bottom = rect_in_parent(t[0]);  // m = 9: offset 0
  EXPECT_EQ(bottom.left, 0);
}

TEST(Mdi, IconArrangeFillsRowsFromTheBottomLeft) {
  Frame f(200, 300);  // client 192 wide: three slots a row
  RECT cr;
  GetClientRect(f.client, &cr);
  std::vector<HWND> v;
  for (int i = 0; i < 4; ++i) {
    v.push_back(f.sheet("I"));
    ShowWindow(v.back(), SW_MINIMIZE);
  }
  HWND normal = f.sheet("N");
  RECT before = rect_in_parent(normal);
  EXPECT_TRUE(SendMessage(f.client, WM_MDIICONARRANGE, 0, 0));
  for (int k = 0; k < 4; ++k) {
    int16_t x = static_cast<int16_t>(64 * (k % 3) + 16), y = static_cast<int16_t>(cr.bottom - 48 - 64 * (k / 3));
    EXPECT_TRUE(mditest::same(rect_in_parent(v[static_cast<size_t>(k)]),
                              RECT{x, y, static_cast<int16_t>(x + 32), static_cast<int16_t>(y + 32)}))
        << k;
  }
  EXPECT_TRUE(mditest::same(rect_in_parent(normal), before));
}

TEST(Mdi, SetMenuMovesTheWindowList) {
  Frame f;
  f.sheet("A");
  HMENU bar2 = CreateMenu();
  HMENU win2 = CreatePopupMenu();
  AppendMenu(win2, MF_STRING, 120, "&Arrange");
  AppendMenu(bar2, MF_POPUP, win2, "&Window");
  HMENU old = static_cast<HMENU>(SendMessage(f.client, WM_MDISETMENU, 0, MAKELONG(bar2, win2)));
  EXPECT_EQ(old, f.bar);
  EXPECT_EQ(GetMenu(f.frame), bar2);
  EXPECT_EQ(GetMenuItemCount(f.window_menu), 2);  // the list left the old window menu
  ASSERT_EQ(GetMenuItemCount(win2), 3);
  char buf[32];
  GetMenuString(win2, 2, buf, sizeof buf, MF_BYPOSITION);
  EXPECT_STREQ(buf, "&1 A");
  // 0 keeps either menu; a refresh keeps the list where it is.
  SendMessage(f.client, WM_MDISETMENU, TRUE, 0);
  EXPECT_EQ(GetMenu(f.frame), bar2);
  EXPECT_EQ(GetMenuItemCount(win2), 3);
  SendMessage(f.client, WM_MDISETMENU, 0, MAKELONG(f.bar, f.window_menu));
  DestroyMenu(bar2);
  EXPECT_EQ(GetMenuItemCount(f.window_menu), 4);
}

TEST(Mdi, RenamingASheetRenamesItsListItem) {
  Frame f;
  HWND a = f.sheet("A");
  SetWindowText(a, "Renamed");
  EXPECT_EQ(f.window_list().back(), "&1 Renamed");
}

TEST(Mdi, FrameAndSheetDefaultProcedures) {
  Frame f;
  HWND a = f.sheet("A"), b = f.sheet("B");
  // A window-list command activates that sheet.
  SendMessage(f.frame, WM_COMMAND, mditest::kFirstSheet, 0);
  EXPECT_EQ(f.active(), a);
  // The frame's WM_SIZE fits the client to it.
  SendMessage(f.frame, WM_SIZE, SIZE_RESTORED, MAKELONG(300, 200));
  RECT cr;
  GetClientRect(f.client, &cr);
  EXPECT_EQ(cr.right, 300);
  EXPECT_EQ(cr.bottom, 200);
  // Focus on the frame goes to the active sheet.
  SetFocus(f.frame);
  EXPECT_EQ(GetFocus(), a);
  // System commands of a sheet go through the client.
  SendMessage(a, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(IsZoomed(a));
  // With the active sheet maximized, a system command from the frame's menu goes to it.
  SendMessage(f.frame, WM_COMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsZoomed(a));
  SendMessage(a, WM_SYSCOMMAND, SC_NEXTWINDOW, 0);
  EXPECT_EQ(f.active(), b);
  // WM_CLOSE destroys the sheet through the client.
  SendMessage(b, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(b));
  EXPECT_EQ(f.active(), a);
  // A posted menu choice of the window list arrives as WM_COMMAND too.
  HWND c = f.sheet("C");
  EXPECT_EQ(f.active(), c);
  EXPECT_TRUE(w16::menu_choose(f.frame, mditest::kFirstSheet));
  ctltest::pump();
  EXPECT_EQ(f.active(), a);
}

TEST(Mdi, ClientFocusFrameActivationAndTheClientGoing) {
  Frame f;
  HWND a = f.sheet("A");
  // The frame's activation reaches the active sheet.
  desktest::log().clear();
  SendMessage(f.frame, WM_NCACTIVATE, FALSE, 0);
  bool seen = false;
  for (const desktest::Seen& s : desktest::log())
    if (s.hwnd == a && s.message == WM_NCACTIVATE && s.wParam == FALSE) seen = true;
  EXPECT_TRUE(seen);
  // An iconic active sheet leaves the focus with the client.
  ShowWindow(a, SW_MINIMIZE);
  SetFocus(f.client);
  EXPECT_EQ(GetFocus(), f.client);
  ShowWindow(a, SW_RESTORE);
  SetFocus(f.frame);  // through the client to the sheet
  EXPECT_EQ(GetFocus(), a);
  // The client going takes the window list away.
  EXPECT_EQ(GetMenuItemCount(f.window_menu), 4);
  DestroyWindow(f.client);
  EXPECT_EQ(GetMenuItemCount(f.window_menu), 2);
  EXPECT_FALSE(IsWindow(a));
}

// A subclassed client, as the runtime makes it: WM_MDIDESTROY of a sheet
// it still runs is kept back; the rest goes to the saved procedure.
WNDPROC g_saved_client = nullptr;
HWND g_kept = 0;
LRESULT subclass_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_MDIDESTROY && w == g_kept) return 0;
  return CallWindowProc(g_saved_client, h, m, w, l);
}

TEST(Mdi, ASubclassedClientKeepsWorking) {
  Frame f;
  g_saved_client = reinterpret_cast<WNDPROC>(
      static_cast<uintptr_t>(GetWindowLong(f.client, GWL_WNDPROC)));
  SetWindowLong(f.client, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<uintptr_t>(&subclass_proc)));
  HWND a = f.sheet("A"), b = f.sheet("B");
  g_kept = b;
  SendMessage(b, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(b));
  SendMessage(a, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(a));
  EXPECT_EQ(f.active(), b);
  EXPECT_EQ(GetWindowWord(b, GWW_ID), mditest::kFirstSheet);
  g_kept = 0;
}

TEST(Mdi, SheetKeysTranslate) {
  Frame f;
  HWND a = f.sheet("A"), b = f.sheet("B");
  SetFocus(b);
  auto translate = [&](UINT vk) {
    w16::input_key(vk, true);
    MSG m;
    BOOL done = FALSE;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      if ((m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) && m.wParam == vk) {
        done = TranslateMDISysAccel(f.client, &m);
        if (!done) DispatchMessage(&m);
      } else {
        DispatchMessage(&m);
      }
    }
    w16::input_key(vk, false);
    ctltest::pump();
    return done;
  };
  EXPECT_FALSE(translate(VK_F6));  // no Ctrl
  ctltest::press(VK_CONTROL, true);
  EXPECT_TRUE(translate(VK_F6));
  EXPECT_EQ(f.active(), a);
  ctltest::press(VK_SHIFT, true);
  EXPECT_TRUE(translate(VK_TAB));  // Ctrl+Shift+Tab: previous
  EXPECT_EQ(f.active(), b);
  ctltest::press(VK_SHIFT, false);
  EXPECT_TRUE(translate(VK_F4));
  EXPECT_FALSE(IsWindow(b));
  EXPECT_FALSE(translate('A'));
  ctltest::press(VK_CONTROL, false);
  MSG m{a, WM_KEYDOWN, VK_F4, 0, 0, {0, 0}};
  EXPECT_FALSE(TranslateMDISysAccel(f.frame, &m));  // not an MDI client
  EXPECT_FALSE(TranslateMDISysAccel(f.client, nullptr));
  EXPECT_TRUE(IsWindow(a));
}

TEST(Mdi, CreateMaximizedAndMinimized) {
  Frame f;
  HWND b = f.sheet("B", WS_MINIMIZE);
  EXPECT_TRUE(IsIconic(b));
  EXPECT_EQ(f.active(), b);
  HWND a = f.sheet("A", WS_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(a));
  EXPECT_EQ(f.active(), a);
  EXPECT_TRUE(IsIconic(b));
}

}  // namespace
