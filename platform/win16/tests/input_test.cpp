/*
 * Feeds simulated mouse and key input to windows and checks which messages arrive, in what order
 * and with which coordinates. The windows write what they receive to the shared desktest log; a
 * test usually drains and clears it, injects input through the w16 calls, runs pump and reads the
 * log back. Hit-test, cursor and activation messages are sent while the input is injected, but
 * button and move messages wait in the queue until pump takes them. What a check sees therefore
 * depends on which side of pump it stands. The Mouse fixture resets the state that the tests
 * share.
 */
#include <gtest/gtest.h>
#include <vector>
#include "desk_support.h"
#include "win16/cursor.h"
#include "win16/desktop_testhooks.h"
#include "win16/gdi.h"
#include "win16/hook.h"
#include "win16/input.h"
#include "win16/input_testhooks.h"
#include "win16/menu.h"

using desktest::log;
using desktest::logging_class;
using desktest::logging_class_with;

namespace {

// The mouse state, the clock and the key state back to the start around each test.
class Mouse : public ::testing::Test {
 protected:
  void SetUp() override {
    w16::mouse_reset();
    w16::cursor_reset();
    BYTE none[256] = {};
    SetKeyboardState(none);
    ReleaseCapture();
    // Cleared last, so that messages caused by the resets do not count.
    log().clear();
  }
  // A failed ASSERT leaves a test early, but gtest still runs this, so a clip rectangle or a
  // virtual clock does not reach the next test.
  void TearDown() override {
    ClipCursor(nullptr);
    w16::mouse_reset();
    w16::clock_use_real();
  }
};

// Runs until the queue is empty. There is no TranslateMessage, so key presses taken here produce
// no WM_CHAR.
void pump() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) DispatchMessage(&m);
}

// The messages of the window from the mouse family, in order.
std::vector<UINT> mouse_messages(HWND h) {
  // Painting, activation and other messages are dropped, so a test can compare the whole list
  // exactly.
  std::vector<UINT> out;
  for (UINT m : desktest::messages_of(h))
    if (m == WM_NCHITTEST || m == WM_SETCURSOR || m == WM_MOUSEACTIVATE ||
        (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK))
      out.push_back(m);
  return out;
}

// Returns null when the window never got the message. The pointer leads into the log itself, so
// use it before the next pump or clear, which may invalidate it.
const desktest::Seen* last_of(HWND h, UINT message) {
  const desktest::Seen* found = nullptr;
  for (const desktest::Seen& s : log())
    if (s.hwnd == h && s.message == message) found = &s;
  return found;
}

// WM_NCHITTEST carries screen coordinates, hence the conversion; the false asks for window rather
// than client coordinates. DefWindowProc is called directly, so the window need not be visible and
// its own procedure logs nothing.
int16_t hit(HWND h, int x, int y) {  // window coordinates
  POINT p = w16::window_point(h, static_cast<int16_t>(x), static_cast<int16_t>(y), false);
  return static_cast<int16_t>(DefWindowProc(h, WM_NCHITTEST, 0, MAKELONG(p.x, p.y)));
}

}  // namespace

TEST_F(Mouse, HitTestFollowsTheNonClientModel) {
  HMENU menu = CreateMenu();
  AppendMenu(menu, MF_STRING, 1, "File");
  // 300 x 200 at (100, 50): frame 4, caption 20, menu 18, both scroll bars 16.
  HWND h = CreateWindow(logging_class(), "Hit", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL, 100, 50,
                        300, 200, 0, menu, 1, 0);
  // With these sizes the caption covers y 4 to 23 and the menu 24 to 41. The vertical bar covers x
  // 280 to 295 and the horizontal one y 180 to 195, so (285, 185) lies in both and is the grow
  // box. The corner zones reach further along an edge than the frame is thick: (20, 1) is still
  // HTTOPLEFT.
  struct Case {
    int x, y;
    int16_t want;
  } cases[] = {
      {-1, 10, HTNOWHERE},     {150, 2, HTTOP},          {1, 1, HTTOPLEFT},
      {20, 1, HTTOPLEFT},      {298, 100, HTRIGHT},      {298, 198, HTBOTTOMRIGHT},
      {2, 100, HTLEFT},        {150, 198, HTBOTTOM},     {2, 190, HTBOTTOMLEFT},
      {10, 10, HTSYSMENU},     {150, 10, HTCAPTION},     {290, 10, HTMAXBUTTON},
      {270, 10, HTMINBUTTON},  {150, 30, HTMENU},        {100, 100, HTCLIENT},
      {285, 100, HTVSCROLL},   {100, 185, HTHSCROLL},    {285, 185, HTGROWBOX},
  };
  for (const Case& c : cases) EXPECT_EQ(hit(h, c.x, c.y), c.want) << c.x << "," << c.y;
  // A thin border has no sizing zones; an iconic window is all caption.
  HWND plain = CreateWindow(logging_class(), "", WS_POPUP | WS_BORDER, 0, 0, 50, 50, 0, 0, 1, 0);
  // The border is one pixel wide, so x 0 is on it and x 1 is already client area.
  EXPECT_EQ(hit(plain, 0, 20), HTBORDER);
  EXPECT_EQ(hit(plain, 1, 20), HTCLIENT);
  ShowWindow(h, SW_SHOWMINIMIZED);
  EXPECT_EQ(hit(h, 5, 5), HTCAPTION);
  DestroyWindow(plain);
  DestroyWindow(h);
}

TEST_F(Mouse, WindowFromPointTakesTheDeepestVisibleWindow) {
  HWND back = CreateWindow(logging_class(), "Back", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, 0, 0, 1, 0);
  HWND front = CreateWindow(logging_class(), "Front", WS_POPUP | WS_VISIBLE, 150, 150, 100, 100, 0, 0, 1, 0);
  HWND child = CreateWindow(logging_class(), "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, back, 7, 1, 0);
  // Positions are relative to the parent, so this window covers 15 to 24 on the screen both ways:
  // (17, 17) hits it and (12, 12) only its parent.
  HWND inner = CreateWindow(logging_class(), "", WS_CHILD | WS_VISIBLE, 5, 5, 10, 10, child, 8, 1, 0);
  HWND hidden = CreateWindow(logging_class(), "", WS_CHILD, 100, 10, 50, 50, back, 9, 1, 0);
  HWND off = CreateWindow(logging_class(), "", WS_CHILD | WS_VISIBLE | WS_DISABLED, 10, 100, 50, 50,
                          back, 10, 1, 0);
  EXPECT_EQ(WindowFromPoint(POINT{17, 17}), inner);
  EXPECT_EQ(WindowFromPoint(POINT{12, 12}), child);
  EXPECT_EQ(WindowFromPoint(POINT{120, 20}), back);   // a hidden child is passed over
  EXPECT_EQ(WindowFromPoint(POINT{20, 120}), back);   // so is a disabled one
  // The point lies in both popups; the one created later is on top.
  EXPECT_EQ(WindowFromPoint(POINT{160, 160}), front); // z-order among top-level windows
  EXPECT_EQ(WindowFromPoint(POINT{900, 700}), 0);
  // One level only, hidden and disabled children included; 0 outside the parent.
  EXPECT_EQ(ChildWindowFromPoint(back, POINT{17, 17}), child);
  EXPECT_EQ(ChildWindowFromPoint(back, POINT{120, 20}), hidden);
  EXPECT_EQ(ChildWindowFromPoint(back, POINT{20, 120}), off);
  EXPECT_EQ(ChildWindowFromPoint(back, POINT{190, 190}), back);
  EXPECT_EQ(ChildWindowFromPoint(back, POINT{250, 10}), 0);
  DestroyWindow(front);
  // Takes its four descendants with it, so they are not destroyed one by one.
  DestroyWindow(back);
}

TEST_F(Mouse, AClickIsDeliveredAsTheRealMessages) {
  HWND h = CreateWindow(logging_class(), "Click", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, 0, 0, 1, 0);
  // Creating and showing a window leaves messages behind. They are drained and dropped so that the
  // log holds the click alone.
  pump();
  log().clear();
  // The press and the release each ask for the hit test and the cursor, which is why the pair
  // appears twice below.
  ASSERT_TRUE(w16::mouse_click(w16::window_point(h, 30, 40)));
  // The hit test and the cursor are asked at once; the button messages wait for the pump.
  EXPECT_EQ(mouse_messages(h), (std::vector<UINT>{WM_NCHITTEST, WM_SETCURSOR, WM_NCHITTEST, WM_SETCURSOR}));
  pump();
  EXPECT_EQ(mouse_messages(h), (std::vector<UINT>{WM_NCHITTEST, WM_SETCURSOR, WM_NCHITTEST, WM_SETCURSOR,
                                                  WM_LBUTTONDOWN, WM_LBUTTONUP}));
  const desktest::Seen* down = last_of(h, WM_LBUTTONDOWN);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->lParam, MAKELONG(30, 40));  // client coordinates
  // wParam gives the buttons as they stand after the event: the left one down for the press, none
  // for the release.
  EXPECT_EQ(down->wParam, MK_LBUTTON);
  EXPECT_EQ(last_of(h, WM_LBUTTONUP)->wParam, 0);
  const desktest::Seen* sc = last_of(h, WM_SETCURSOR);
  EXPECT_EQ(sc->wParam, h);
  // The last cursor question belongs to the release: the hit code is in the low word, the mouse
  // message in the high word.
  EXPECT_EQ(sc->lParam, MAKELONG(HTCLIENT, WM_LBUTTONUP));
  POINT p;
  GetCursorPos(&p);
  // A popup without a border has its client area at its corner, so 100 + 30 and 100 + 40.
  EXPECT_EQ(p.x, 130);
  EXPECT_EQ(p.y, 140);
  DestroyWindow(h);
}

TEST_F(Mouse, AClickOnTheCaptionOfAnInactiveWindowActivatesIt) {
  HWND a = CreateWindow(logging_class(), "A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 150, 0, 0, 1, 0);
  HWND b = CreateWindow(logging_class(), "B", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 0, 200, 150, 0, 0, 1, 0);
  ASSERT_EQ(GetActiveWindow(), b);
  pump();
  log().clear();
  // 10 pixels below the window's top edge is inside the caption. Activation is checked before pump
  // because it happens during the injection.
  ASSERT_TRUE(w16::mouse_click(w16::window_point(a, 100, 10, false)));
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetTopWindow(0), a);
  const desktest::Seen* ma = last_of(a, WM_MOUSEACTIVATE);
  ASSERT_TRUE(ma);
  EXPECT_EQ(ma->wParam, a);
  EXPECT_EQ(ma->lParam, MAKELONG(HTCAPTION, WM_NCLBUTTONDOWN));
  // Read before the pump, because the pointers into the log may not outlive new entries.
  const desktest::Seen* act = last_of(a, WM_ACTIVATE);
  ASSERT_TRUE(act);
  EXPECT_EQ(act->wParam, WA_CLICKACTIVE);
  pump();
  const desktest::Seen* nc = last_of(a, WM_NCLBUTTONDOWN);
  ASSERT_TRUE(nc);
  EXPECT_EQ(nc->wParam, HTCAPTION);
  POINT at = w16::window_point(a, 100, 10, false);
  EXPECT_EQ(nc->lParam, MAKELONG(at.x, at.y));  // screen coordinates
  DestroyWindow(b);
  DestroyWindow(a);
}

TEST_F(Mouse, AClickInTheClientAreaOfAnInactiveWindowActivatesItAndArrives) {
  HWND a = CreateWindow(logging_class(), "A", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 1, 0);
  HWND kid = CreateWindow(logging_class(), "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, a, 3, 1, 0);
  HWND b = CreateWindow(logging_class(), "B", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100, 0, 0, 1, 0);
  pump();
  log().clear();
  ASSERT_TRUE(w16::mouse_click(w16::window_point(kid, 5, 6)));
  EXPECT_EQ(GetActiveWindow(), a);
  // The child is asked (its DefWindowProc asks the parent, which has no objection).
  const desktest::Seen* ma = last_of(kid, WM_MOUSEACTIVATE);
  ASSERT_TRUE(ma);
  // wParam names the top-level window that would be activated, not the child under the mouse.
  EXPECT_EQ(ma->wParam, a);
  EXPECT_EQ(ma->lParam, MAKELONG(HTCLIENT, WM_LBUTTONDOWN));
  EXPECT_NE(last_of(a, WM_MOUSEACTIVATE), nullptr);
  pump();
  const desktest::Seen* down = last_of(kid, WM_LBUTTONDOWN);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->lParam, MAKELONG(5, 6));
  DestroyWindow(b);
  DestroyWindow(a);
}

namespace {
// Logs in the same form as the logging class, so last_of also works for this window. The refusal
// is returned without asking DefWindowProc.
LRESULT no_activate_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  log().push_back(desktest::Seen{h, m, w, l, {}});
  if (m == WM_MOUSEACTIVATE) return MA_NOACTIVATEANDEAT;
  return DefWindowProc(h, m, w, l);
}
}  // namespace

TEST_F(Mouse, MouseActivateAnswersDecideActivationAndTheClick) {
  WNDCLASS wc{};
  // The class outlives the test, so a repeated run in the same process finds it and skips the
  // registration.
  if (!GetClassInfo(1, "NoActivate", &wc)) {
    wc.lpfnWndProc = no_activate_proc;
    wc.hInstance = 1;
    wc.lpszClassName = "NoActivate";
    RegisterClass(&wc);
  }
  HWND a = CreateWindow("NoActivate", "A", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 1, 0);
  HWND b = CreateWindow(logging_class(), "B", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100, 0, 0, 1, 0);
  // A child of a window that answers for it: the parent's answer holds.
  HWND kid = CreateWindow(logging_class(), "", WS_CHILD | WS_VISIBLE, 10, 10, 30, 30, a, 1, 1, 0);
  pump();
  log().clear();
  ASSERT_TRUE(w16::mouse_click(w16::window_point(kid, 5, 5)));
  pump();
  // The child passes the question to its parent, whose MA_NOACTIVATEANDEAT does two things: the
  // later popup stays active and the press is dropped.
  EXPECT_EQ(GetActiveWindow(), b);
  EXPECT_EQ(last_of(kid, WM_LBUTTONDOWN), nullptr);  // eaten
  EXPECT_NE(last_of(kid, WM_LBUTTONUP), nullptr);    // the release is not a press
  DestroyWindow(b);
  DestroyWindow(a);
}

TEST_F(Mouse, DoubleClicksNeedTheClassStyleTimeAndPlace) {
  // With a virtual clock the gaps between presses come from clock_advance and not from the speed
  // of the machine.
  w16::clock_use_virtual(1000);
  HWND dbl = CreateWindow(logging_class_with("DblLog", CS_DBLCLKS), "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 1, 0);
  HWND plain = CreateWindow(logging_class(), "", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100, 0, 0, 1, 0);
  // Keeps only the presses and double clicks of the left and right buttons; releases and moves
  // would hide the pattern.
  auto downs = [](HWND h) {
    std::vector<UINT> out;
    for (UINT m : desktest::messages_of(h))
      if (m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDOWN || m == WM_RBUTTONDBLCLK)
        out.push_back(m);
    return out;
  };
  pump();
  log().clear();
  POINT p = w16::window_point(dbl, 10, 10);
  ASSERT_TRUE(w16::mouse_double_click(p));
  ASSERT_TRUE(w16::mouse_click(p));  // a third press starts over
  w16::clock_advance(600);           // too late for a double click
  ASSERT_TRUE(w16::mouse_click(p));
  w16::clock_advance(600);
  ASSERT_TRUE(w16::mouse_click(p));
  // No time passes before this press, so only the 5 pixels keep it from being a double click.
  ASSERT_TRUE(w16::mouse_click(POINT{static_cast<int16_t>(p.x + 5), p.y}));  // too far
  w16::clock_advance(600);
  ASSERT_TRUE(w16::mouse_double_click(p, w16::MouseButton::Right));
  ASSERT_TRUE(w16::mouse_double_click(w16::window_point(plain, 10, 10)));
  pump();
  // In order: the double click gives the first two, then come the third press, the two late ones
  // and the distant one, and last the right button's pair.
  EXPECT_EQ(downs(dbl), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN, WM_LBUTTONDOWN,
                                           WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_RBUTTONDBLCLK}));
  EXPECT_EQ(downs(plain), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDOWN}));  // no CS_DBLCLKS
  DestroyWindow(plain);
  DestroyWindow(dbl);
}

TEST_F(Mouse, TheCaptureTakesEveryMouseMessageInClientCoordinates) {
  HWND a = CreateWindow(logging_class(), "A", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 1, 0);
  HWND b = CreateWindow(logging_class(), "B", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100, 0, 0, 1, 0);
  pump();
  SetCapture(a);
  log().clear();
  ASSERT_TRUE(w16::mouse_move(POINT{250, 50}));
  // The capture window takes this move although nothing lies under it; once the capture is
  // released, the same point makes mouse_move return false.
  ASSERT_TRUE(w16::mouse_move(POINT{900, 700}));  // over no window at all
  pump();
  EXPECT_TRUE(desktest::messages_of(b).empty());
  EXPECT_EQ(mouse_messages(a), (std::vector<UINT>{WM_MOUSEMOVE, WM_MOUSEMOVE}));  // no hit test
  // The window sits at (0, 0) without a border, so client and screen coordinates agree, even far
  // outside its 100 x 100 area.
  EXPECT_EQ(last_of(a, WM_MOUSEMOVE)->lParam, MAKELONG(900, 700));
  ReleaseCapture();
  log().clear();
  ASSERT_TRUE(w16::mouse_move(POINT{250, 50}));
  pump();
  EXPECT_EQ(mouse_messages(b), (std::vector<UINT>{WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE}));
  EXPECT_FALSE(w16::mouse_move(POINT{900, 700}));
  DestroyWindow(b);
  DestroyWindow(a);
}

TEST_F(Mouse, ButtonStateReachesGetKeyStateWhenTakenAndAsyncAtOnce) {
  HWND h = CreateWindow(logging_class(), "K", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 1, 0);
  pump();
  POINT p{10, 10};
  ASSERT_TRUE(w16::mouse_button(p, w16::MouseButton::Left, true));
  // Bit 0 tells of a press since the last call and reading it clears it, so this first call uses
  // it up and the next one finds 0.
  EXPECT_LT(GetAsyncKeyState(VK_LBUTTON), 0);
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON) & 1, 0);  // the press was reported once
  // GetKeyState follows the messages already taken from the queue, so it changes only after pump,
  // for the press and for the release alike.
  EXPECT_GE(GetKeyState(VK_LBUTTON), 0);            // not taken yet
  pump();
  EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
  ASSERT_TRUE(w16::mouse_move(POINT{20, 20}));
  pump();
  EXPECT_EQ(last_of(h, WM_MOUSEMOVE)->wParam, MK_LBUTTON);  // dragging
  ASSERT_TRUE(w16::mouse_button(POINT{20, 20}, w16::MouseButton::Left, false));
  EXPECT_GE(GetAsyncKeyState(VK_LBUTTON), 0);
  pump();
  EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
  // A key pressed and let go between two calls is reported by bit 0.
  w16::input_key('Q', true);
  w16::input_key('Q', false);
  // The key is up again, so the top bit is clear and only bit 0 is left, giving exactly 1; the
  // second call gives 0.
  EXPECT_EQ(GetAsyncKeyState('Q'), 1);
  EXPECT_EQ(GetAsyncKeyState('Q'), 0);
  pump();
  DestroyWindow(h);
}

TEST_F(Mouse, DisabledWindowsGetOnlyTheCursorQuestion) {
  HWND h = CreateWindow(logging_class(), "Off", WS_POPUP | WS_VISIBLE | WS_DISABLED, 0, 0, 100, 100, 0, 0, 1, 0);
  pump();
  log().clear();
  ASSERT_TRUE(w16::mouse_click(POINT{10, 10}));
  pump();
  EXPECT_EQ(mouse_messages(h), (std::vector<UINT>{WM_NCHITTEST, WM_SETCURSOR, WM_NCHITTEST, WM_SETCURSOR}));
  // A disabled window is reported with HTERROR in place of a hit code, and neither the press nor
  // the release is queued for it.
  EXPECT_EQ(last_of(h, WM_SETCURSOR)->lParam, MAKELONG(HTERROR, WM_LBUTTONUP));
  DestroyWindow(h);
}

TEST_F(Mouse, CaptionButtonsAndSystemMenuDoubleClickSendSystemCommands) {
  HWND h = CreateWindow(logging_class(), "Sys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 1, 0);
  pump();
  ASSERT_TRUE(w16::mouse_click(w16::window_point(h, 290, 10, false)));  // the maximise button
  pump();
  EXPECT_TRUE(IsZoomed(h));
  log().clear();
  // The point is worked out anew because maximising moved the window. This class has no
  // CS_DBLCLKS, yet the double click counts, so outside the client area the style is not needed.
  ASSERT_TRUE(w16::mouse_double_click(w16::window_point(h, 10, 10, false)));  // the system menu box
  pump();
  // The double click closed the window, so there is no DestroyWindow at the end.
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(Mouse, CursorPositionIsHeldInsideTheClip) {
  SetCursorPos(5000, -3);
  POINT p;
  GetCursorPos(&p);
  // The right and bottom edges are exclusive: on a 1024-pixel screen 5000 is held at 1023, and -3
  // at 0.
  EXPECT_EQ(p.x, 1023);
  EXPECT_EQ(p.y, 0);
  RECT clip{100, 100, 200, 150};
  ClipCursor(&clip);
  GetCursorPos(&p);  // moved inside at once
  // From (1023, 0) the nearest point inside the clip is (199, 100); the edges 200 and 150 are
  // already outside.
  EXPECT_EQ(p.x, 199);
  EXPECT_EQ(p.y, 100);
  SetCursorPos(10, 400);
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 149);
  RECT got;
  GetClipCursor(&got);
  EXPECT_TRUE(EqualRect(&got, &clip));
  // A null rectangle gives the cursor the whole screen again.
  ClipCursor(nullptr);
  GetClipCursor(&got);
  EXPECT_EQ(got.right, 1024);
  SetCursorPos(500, 600);
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 500);
}

TEST_F(Mouse, SetCursorMessageSetsTheClassCursorOrTheSizingOne) {
  HCURSOR cross = LoadCursor(0, IDC_CROSS);
  // The cursor belongs to the class, so this test needs a logging class of its own name.
  HWND h = CreateWindow(logging_class_with("CrossLog", 0, cross), "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 1, 0);
  ASSERT_TRUE(w16::mouse_move(w16::window_point(h, 50, 50)));
  // No pump is needed, because the cursor question is sent during the move itself.
  EXPECT_EQ(GetCursor(), cross);
  ASSERT_TRUE(w16::mouse_move(w16::window_point(h, 1, 100, false)));
  // One pixel from the left edge is the sizing frame, which overrides the class cursor; the
  // caption below gives the arrow. Comparing handles works because a stock cursor loads as the
  // same one each time.
  EXPECT_EQ(GetCursor(), LoadCursor(0, IDC_SIZEWE));
  ASSERT_TRUE(w16::mouse_move(w16::window_point(h, 150, 10, false)));
  EXPECT_EQ(GetCursor(), LoadCursor(0, IDC_ARROW));
  pump();
  DestroyWindow(h);
}
