/*
 * Drives the window calls and checks both the state they report and the messages that window
 * procedures receive. The tree test registers a class of its own, whose procedure writes to
 * g_order; the others share the logging class, whose messages are read back through
 * desktest::log() and messages_of(). That log grows until it is cleared, so tests clear it just
 * before the calls they examine. Activation, focus, class words and global atoms outlive a single
 * test, so windows are destroyed at the end of each.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "desk_support.h"
#include "win16/atom.h"

using desktest::logging_class;
using desktest::messages_of;

namespace {
// Holds the plain handle for WM_DESTROY and the handle with bit 15 set for WM_NCDESTROY: window 5
// would give 5, then 0x8005. The two can be told apart only while handles stay below 0x8000.
std::vector<HWND> g_order;
LRESULT order_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DESTROY || m == WM_NCDESTROY) g_order.push_back(m == WM_DESTROY ? h : 0x8000 | h);
  return DefWindowProc(h, m, w, l);
}
// The procedure that sub_proc passes its messages on to; it must be set before the subclassed
// window gets a message.
WNDPROC g_old;
LRESULT sub_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The added 1 shows that the message went through both procedures.
  if (m == WM_USER + 99) return 1 + CallWindowProc(g_old, h, m, w, l);
  return CallWindowProc(g_old, h, m, w, l);
}
}  // namespace

TEST(Window, TreeZOrderAndDestroyOrder) {
  WNDCLASS wc{};
  wc.lpfnWndProc = order_proc;
  wc.hInstance = 4;
  wc.lpszClassName = "DeskOrder";
  ASSERT_NE(RegisterClass(&wc), 0);
  EXPECT_EQ(RegisterClass(&wc), 0);  // same name, same instance
  // Class names are matched without regard to case.
  HWND top = CreateWindow("deskorder", "Top", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, 0, 0, 4, 0);
  HWND a = CreateWindow("DeskOrder", "", WS_CHILD, 0, 0, 10, 10, top, 11, 4, 0);
  HWND b = CreateWindow("DeskOrder", "", WS_CHILD, 0, 0, 10, 10, top, 12, 4, 0);
  HWND a1 = CreateWindow("DeskOrder", "", WS_CHILD, 0, 0, 5, 5, a, 13, 4, 0);
  // A child cannot own a popup: given a, the popup gets a's top-level window, top, as its owner.
  HWND popup = CreateWindow("DeskOrder", "", WS_POPUP, 0, 0, 5, 5, a, 0, 4, 0);
  ASSERT_TRUE(top && a && b && a1 && popup);
  EXPECT_EQ(CreateWindow("DeskOrder", "", WS_CHILD, 0, 0, 5, 5, 0, 0, 4, 0), 0);  // no parent
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);  // children in the order made
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
  EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), 0);
  EXPECT_EQ(GetParent(a1), a);
  EXPECT_EQ(GetParent(popup), top);  // a top-level window's parent is its owner
  EXPECT_EQ(GetWindow(popup, GW_OWNER), top);
  EXPECT_EQ(GetParent(top), 0);
  EXPECT_TRUE(IsChild(top, a1));
  EXPECT_FALSE(IsChild(top, popup));
  EXPECT_EQ(GetTopWindow(0), popup);  // new top-level windows go on top
  EXPECT_EQ(GetWindowWord(b, GWW_ID), 12);
  EXPECT_EQ(GetWindowWord(b, GWW_HINSTANCE), 4);
  EXPECT_EQ(FindWindow("DESKORDER", "top"), top);
  // A null class name matches by title alone.
  EXPECT_EQ(FindWindow(nullptr, "nothing"), 0);
  // The order of top's children goes from a, b to b, a.
  SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(GetWindow(top, GW_CHILD), b);
  // The second argument is the window to come after, so a stays behind b.
  SetWindowPos(a, b, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);
  std::vector<HWND> seen;
  EnumChildWindows(top, [](HWND h, LPARAM l) -> BOOL {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&seen));
  // A window's own descendants follow it directly, children in z-order. The popup is missing
  // because it is owned by top, not a child of it.
  EXPECT_EQ(seen, (std::vector<HWND>{b, a, a1}));
  // SetParent answers the former parent. From here on a1 hangs under b, which changes the destroy
  // order expected below.
  EXPECT_EQ(SetParent(a1, b), a);
  EXPECT_EQ(GetParent(a1), b);
  EXPECT_EQ(SetParent(b, a1), 0);  // not under its own child
  EXPECT_FALSE(UnregisterClass("DeskOrder", 4));  // windows of it exist
  g_order.clear();
  // The tree is now top over b and a, with a1 under b. Going down gives top, b, a1, a; coming back
  // up gives a1, b, a, top.
  EXPECT_TRUE(DestroyWindow(top));
  // The owned popup first; then WM_DESTROY parents before children, WM_NCDESTROY children first.
  EXPECT_EQ(g_order, (std::vector<HWND>{popup, HWND(0x8000 | popup), top, b, a1, a,
                                        HWND(0x8000 | a1), HWND(0x8000 | b), HWND(0x8000 | a),
                                        HWND(0x8000 | top)}));
  for (HWND h : {top, a, b, a1, popup}) EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(DestroyWindow(top));
  // This works now because the last window of the class is gone; before the destruction the same
  // call failed.
  EXPECT_TRUE(UnregisterClass("DeskOrder", 4));
}

TEST(Window, CreateMessagesStructAndVisibility) {
  desktest::log().clear();
  HWND top = CreateWindow(logging_class(), "Hidden", WS_OVERLAPPED | WS_CAPTION, 0, 0, 100, 100, 0,
                          0, 1, reinterpret_cast<void*>(0x1234));
  std::vector<UINT> first = messages_of(top);
  // Stops the test here if the list is too short for the indexing that follows.
  ASSERT_GE(first.size(), 4u);
  EXPECT_EQ(first[0], WM_NCCREATE);
  EXPECT_EQ(first[1], WM_CREATE);
  HWND child = CreateWindow(logging_class(), "c", WS_CHILD | WS_VISIBLE, 1, 2, 30, 40, top, 5, 1, 0);
  EXPECT_TRUE(GetWindowLong(child, GWL_STYLE) & WS_VISIBLE);
  EXPECT_FALSE(IsWindowVisible(child));  // a visible child under a hidden parent is not visible
  // ShowWindow answers whether the window was visible before the call, hence FALSE for this first
  // show and TRUE for the hide below.
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_EQ(GetActiveWindow(), top);
  EXPECT_EQ(GetFocus(), top);  // DefWindowProc of WM_ACTIVATE
  EXPECT_TRUE(ShowWindow(top, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_NE(GetActiveWindow(), top);
  // The parent hears of its child's creation.
  bool notified = false;
  // The low word of lParam is the child's handle and the high word its id, the 5 given to
  // CreateWindow. The log has not been cleared since the child was made.
  for (const auto& s : desktest::log())
    if (s.hwnd == top && s.message == WM_PARENTNOTIFY && s.wParam == WM_CREATE &&
        LOWORD(s.lParam) == child && HIWORD(s.lParam) == 5)
      notified = true;
  EXPECT_TRUE(notified);
  char text[8];
  EXPECT_EQ(GetWindowText(top, text, sizeof text), 6);
  EXPECT_STREQ(text, "Hidden");
  SetWindowText(top, "A longer title");
  EXPECT_EQ(GetWindowTextLength(top), 14);
  // The buffer takes 8 bytes, so 7 of the 14 characters are copied and the last byte is the
  // terminating null; the count leaves out the null.
  EXPECT_EQ(GetWindowText(top, text, sizeof text), 7);
  EXPECT_STREQ(text, "A longe");
  // EnableWindow answers whether the window was disabled before: FALSE here, TRUE when it is
  // enabled again.
  EXPECT_FALSE(EnableWindow(child, FALSE));
  EXPECT_FALSE(IsWindowEnabled(child));
  EXPECT_TRUE(EnableWindow(child, TRUE));
  DestroyWindow(top);
}

TEST(Window, ExtraBytesPropertiesAndSubclassing) {
  HWND w = CreateWindow(logging_class(), "x", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 1, 0);
  EXPECT_EQ(GetWindowLong(w, 0), 0);  // zeroed
  EXPECT_EQ(SetWindowLong(w, 4, 0x12345678), 0);
  EXPECT_EQ(GetWindowLong(w, 4), 0x12345678);
  // The long at 4 is stored low byte first as 78 56 34 12, so the word at 6 is its high half.
  EXPECT_EQ(GetWindowWord(w, 6), 0x1234);
  // Offset 14 is the last that holds a whole word: 14 + 2 = 16.
  EXPECT_EQ(SetWindowWord(w, 14, 0xBEEF), 0);
  EXPECT_EQ(GetWindowWord(w, 14), 0xBEEF);
  // A long here would need bytes 13 to 16, one more than there are, so the read gives 0 although
  // bytes 14 and 15 hold 0xBEEF.
  EXPECT_EQ(GetWindowLong(w, 13), 0);  // past the 16 extra bytes
  EXPECT_EQ(SetWindowLong(w, 13, 5), 0);
  SetClassWord(w, 6, 0);  // the class is shared with other tests
  EXPECT_EQ(SetClassWord(w, 6, 0x77), 0);
  EXPECT_EQ(GetClassWord(w, 6), 0x77);
  EXPECT_EQ(GetClassWord(w, GCW_CBWNDEXTRA), 16);
  char name[16];
  EXPECT_EQ(GetClassName(w, name, sizeof name), 7);
  EXPECT_STREQ(name, "DeskLog");
  // Properties by string (kept as a global atom) and by atom.
  EXPECT_TRUE(SetProp(w, "CTLDATA", 0x4321));
  ATOM a = GlobalFindAtom("ctldata");
  ASSERT_NE(a, 0);
  EXPECT_EQ(GetProp(w, MAKEINTATOM(a)), 0x4321);
  // The name differs only in case, so this replaces the value and adds no second entry: one
  // RemoveProp below is enough.
  EXPECT_TRUE(SetProp(w, "ctlData", 0x1111));
  EXPECT_EQ(GetProp(w, "CTLDATA"), 0x1111);
  EXPECT_EQ(GetProp(w, "Other"), 0);
  EXPECT_EQ(RemoveProp(w, "CTLDATA"), 0x1111);
  EXPECT_EQ(GetProp(w, "CTLDATA"), 0);
  EXPECT_EQ(GlobalFindAtom("CTLDATA"), 0);  // the window's reference went
  EXPECT_TRUE(SetProp(w, "Kept", 9));      // freed with the window
  // Subclassing through GWL_WNDPROC.
  EXPECT_EQ(SendMessage(w, WM_USER + 99, 4, 0), 8);
  // SetWindowLong returns the procedure it replaces, which sub_proc needs for forwarding. The
  // casts rely on a procedure address fitting in a LONG.
  g_old = reinterpret_cast<WNDPROC>(SetWindowLong(w, GWL_WNDPROC, reinterpret_cast<LONG>(sub_proc)));
  EXPECT_EQ(g_old, desktest::logging_proc);
  // The logging procedure's 8 plus the 1 from sub_proc.
  EXPECT_EQ(SendMessage(w, WM_USER + 99, 4, 0), 9);
  DestroyWindow(w);
  EXPECT_EQ(GlobalFindAtom("Kept"), 0);
}

TEST(Window, GeometryWithTheNonClientModel) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 20);
  HWND top = CreateWindow(logging_class(), "g", WS_OVERLAPPEDWINDOW | WS_VSCROLL, 100, 50, 400, 300,
                          0, 0, 1, 0);
  RECT r;
  GetWindowRect(top, &r);
  EXPECT_EQ(r.left, 100); EXPECT_EQ(r.top, 50); EXPECT_EQ(r.right, 500); EXPECT_EQ(r.bottom, 350);
  GetClientRect(top, &r);  // frame 4, caption 20, scroll bar 16
  EXPECT_EQ(r.right, 400 - 8 - 16);
  EXPECT_EQ(r.bottom, 300 - 8 - 20);
  // The reverse of the client size above: 376 + 8 + 16 = 400 and 272 + 8 + 20 = 300. The scroll
  // bar style is counted here too.
  RECT adj{0, 0, 376, 272};
  AdjustWindowRect(&adj, WS_OVERLAPPEDWINDOW | WS_VSCROLL, FALSE);
  EXPECT_EQ(adj.right - adj.left, 400);
  EXPECT_EQ(adj.bottom - adj.top, 300);
  HWND child = CreateWindow(logging_class(), "", WS_CHILD | WS_BORDER, 10, 20, 50, 40, top, 1, 1, 0);
  POINT p{0, 0};
  ClientToScreen(child, &p);
  // Window left, frame, the child's x and its own border add up to 115; down the screen the
  // caption comes in as well, giving 95.
  EXPECT_EQ(p.x, 100 + 4 + 10 + 1);
  EXPECT_EQ(p.y, 50 + 4 + 20 + 20 + 1);
  // The client area of top starts at (104, 74), so (115, 95) becomes (11, 21).
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 11);
  EXPECT_EQ(p.y, 21);
  POINT pts[1] = {{5, 5}};
  MapWindowPoints(child, top, pts, 1);
  // The child's client origin lies 11 to the right of top's, and 5 + 11 = 16.
  EXPECT_EQ(pts[0].x, 16);
  desktest::log().clear();
  MoveWindow(child, 30, 40, 70, 60, TRUE);
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 100 + 4 + 30);
  EXPECT_EQ(r.right - r.left, 70);
  std::vector<UINT> moved = messages_of(child);
  EXPECT_EQ(moved, (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}));
  LPARAM size = 0;
  for (const auto& s : desktest::log())
    if (s.message == WM_SIZE) size = s.lParam;
  // WM_SIZE carries the client size: 70 by 60 less a border of 1 on each side.
  EXPECT_EQ(size, MAKELONG(68, 58));
  // Iconic and zoomed, and back.
  ShowWindow(top, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(top));
  GetWindowRect(top, &r);
  // A maximized window hangs over the 1024 by 768 screen by its frame of 4 on each side, hence -4,
  // 1028 and 772.
  EXPECT_EQ(r.left, -4); EXPECT_EQ(r.right, 1028); EXPECT_EQ(r.bottom, 772);
  ShowWindow(top, SW_SHOWMINIMIZED);
  EXPECT_TRUE(IsIconic(top));
  EXPECT_FALSE(IsZoomed(top));
  GetWindowRect(top, &r);
  EXPECT_EQ(r.right - r.left, 32);
  EXPECT_EQ(r.top, 768 - 32);
  // The window was maximized before it was minimized, yet it comes back to its normal rectangle,
  // with the bottom at 50 + 300.
  ShowWindow(top, SW_RESTORE);
  EXPECT_FALSE(IsIconic(top));
  GetWindowRect(top, &r);
  EXPECT_EQ(r.left, 100); EXPECT_EQ(r.bottom, 350);
  DestroyWindow(top);
}

TEST(Window, FocusAndActivation) {
  HWND a = CreateWindow(logging_class(), "a", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 50, 50, 0, 0, 1, 0);
  HWND e1 = CreateWindow(logging_class(), "", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, a, 1, 1, 0);
  HWND e2 = CreateWindow(logging_class(), "", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, a, 2, 1, 0);
  HWND b = CreateWindow(logging_class(), "b", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 50, 50, 0, 0, 1, 0);
  EXPECT_EQ(GetActiveWindow(), b);
  desktest::log().clear();
  // The answer is the former focus: b got it when it was activated.
  EXPECT_EQ(SetFocus(e1), b);
  EXPECT_EQ(GetActiveWindow(), a);  // focus activates the child's top-level window
  EXPECT_EQ(GetFocus(), e1);
  EXPECT_EQ(GetTopWindow(0), a);
  // The focus now moves inside one active window, so no activation messages come and the log holds
  // exactly two entries.
  desktest::log().clear();
  EXPECT_EQ(SetFocus(e2), e1);
  ASSERT_EQ(desktest::log().size(), 2u);
  EXPECT_EQ(desktest::log()[0].hwnd, e1);
  EXPECT_EQ(desktest::log()[0].message, WM_KILLFOCUS);
  // The loser is told first, and each side is told the other's handle in wParam.
  EXPECT_EQ(desktest::log()[0].wParam, e2);
  EXPECT_EQ(desktest::log()[1].hwnd, e2);
  EXPECT_EQ(desktest::log()[1].message, WM_SETFOCUS);
  EXPECT_EQ(desktest::log()[1].wParam, e1);
  EnableWindow(e2, FALSE);
  EXPECT_EQ(GetFocus(), 0);  // disabling takes the focus away
  SetFocus(e1);
  EXPECT_EQ(SetCapture(e1), 0);
  EXPECT_EQ(GetCapture(), e1);
  DestroyWindow(e1);
  EXPECT_EQ(GetFocus(), 0);
  EXPECT_EQ(GetCapture(), 0);
  DestroyWindow(a);
  EXPECT_EQ(GetActiveWindow(), b);  // the next window of the task
  DestroyWindow(b);
  // This needs the task to have no other window left that could become active.
  EXPECT_EQ(GetActiveWindow(), 0);
}
