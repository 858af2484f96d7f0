#include <gtest/gtest.h>
#include "control_support.h"
#include "win16/input_testhooks.h"
#include "win16/syscolor.h"

using ctltest::notes;
using ctltest::Parent;

TEST(Button, ClicksTurnTheCheckOverByStyleAndNotify) {
  struct Case {
    DWORD style;
    UINT after_one, after_two, after_three;
  } cases[] = {
      {BS_PUSHBUTTON, 0, 0, 0},     {BS_DEFPUSHBUTTON, 0, 0, 0}, {BS_CHECKBOX, 0, 0, 0},
      {BS_AUTOCHECKBOX, 1, 0, 1},   {BS_3STATE, 0, 0, 0},        {BS_AUTO3STATE, 1, 2, 0},
      {BS_RADIOBUTTON, 0, 0, 0},    {BS_AUTORADIOBUTTON, 1, 1, 1},
  };
  for (const Case& c : cases) {
    Parent p;
    HWND b = p.child("button", "Press", c.style, 77);
    ASSERT_TRUE(b);
    UINT seen[3];
    for (UINT& s : seen) {
      EXPECT_TRUE(w16::control_click(b));
      s = static_cast<UINT>(SendMessage(b, BM_GETCHECK, 0, 0));
    }
    EXPECT_EQ(seen[0], c.after_one) << c.style;
    EXPECT_EQ(seen[1], c.after_two) << c.style;
    EXPECT_EQ(seen[2], c.after_three) << c.style;
    EXPECT_EQ(notes(b), (std::vector<WORD>{BN_CLICKED, BN_CLICKED, BN_CLICKED})) << c.style;
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ(GetCapture(), 0);
  }
}

TEST(Button, SetCheckKeepsToTheStylesValues) {
  Parent p;
  HWND check = p.child("button", "c", BS_CHECKBOX, 1);
  HWND three = p.child("button", "t", BS_3STATE, 2);
  HWND push = p.child("button", "p", BS_PUSHBUTTON, 3);
  SendMessage(check, BM_SETCHECK, 2, 0);
  SendMessage(three, BM_SETCHECK, 2, 0);
  SendMessage(push, BM_SETCHECK, 1, 0);
  EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(SendMessage(three, BM_GETCHECK, 0, 0), 2);
  EXPECT_EQ(SendMessage(push, BM_GETCHECK, 0, 0), 0);
  EXPECT_TRUE(notes(check).empty());  // setting is not clicking
  // BM_GETSTATE: check | 4 while pushed | 8 with the focus.
  SendMessage(three, BM_SETSTATE, 1, 0);
  EXPECT_EQ(SendMessage(three, BM_GETSTATE, 0, 0), 2 | 4);
  SetFocus(three);
  EXPECT_EQ(SendMessage(three, BM_GETSTATE, 0, 0), 2 | 4 | 8);
  SendMessage(three, BM_SETSTATE, 0, 0);
  SetFocus(push);
  EXPECT_EQ(SendMessage(three, BM_GETSTATE, 0, 0), 2);
  // CheckDlgButton and IsDlgButtonChecked by id.
  EXPECT_TRUE(CheckDlgButton(p.h, 1, 0));
  EXPECT_EQ(IsDlgButtonChecked(p.h, 1), 0);
  EXPECT_FALSE(CheckDlgButton(p.h, 99, 1));
}

TEST(Button, AutoRadioButtonsKeepOneCheckedInTheirGroup) {
  Parent p;
  HWND a = p.child("button", "a", BS_AUTORADIOBUTTON | WS_GROUP, 11);
  HWND b = p.child("button", "b", BS_AUTORADIOBUTTON, 12);
  HWND c = p.child("button", "c", BS_AUTORADIOBUTTON, 13);
  HWND other = p.child("button", "x", BS_AUTORADIOBUTTON | WS_GROUP, 14);  // the next group
  SendMessage(other, BM_SETCHECK, 1, 0);
  // BM_SETCHECK on an auto radio button unchecks the other radio buttons of its group.
  SendMessage(a, BM_SETCHECK, 1, 0);
  SendMessage(b, BM_SETCHECK, 1, 0);
  EXPECT_EQ(SendMessage(a, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), 1);
  // A click does the same.
  w16::control_click(c);
  EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(SendMessage(other, BM_GETCHECK, 0, 0), 1);
  // CheckRadioButton checks one id and unchecks the rest of the range.
  EXPECT_TRUE(CheckRadioButton(p.h, 11, 13, 11));
  EXPECT_EQ(IsDlgButtonChecked(p.h, 11), 1u);
  EXPECT_EQ(IsDlgButtonChecked(p.h, 12), 0u);
  EXPECT_EQ(IsDlgButtonChecked(p.h, 13), 0u);
  EXPECT_EQ(IsDlgButtonChecked(p.h, 14), 1u);
}

TEST(Button, PressesThatAreNotClicks) {
  Parent p;
  HWND group = p.child("button", "Group", BS_GROUPBOX, 1);
  HWND push = p.child("button", "OK", BS_PUSHBUTTON, 2);
  HWND radio = p.child("button", "r", BS_RADIOBUTTON, 3);
  w16::control_click(group);
  EXPECT_TRUE(notes(group).empty());
  // Let go outside the button: no click, no longer pushed.
  SendMessage(push, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(5, 5));
  EXPECT_EQ(SendMessage(push, BM_GETSTATE, 0, 0) & 4, 4);
  SendMessage(push, WM_LBUTTONUP, 0, MAKELONG(500, 5));
  EXPECT_EQ(SendMessage(push, BM_GETSTATE, 0, 0) & 4, 0);
  EXPECT_TRUE(notes(push).empty());
  // A disabled button is not clicked.
  EnableWindow(push, FALSE);
  EXPECT_FALSE(w16::control_click(push));
  EnableWindow(push, TRUE);
  // The space key clicks the focus button.
  SetFocus(push);
  ctltest::key(VK_SPACE);
  EXPECT_EQ(notes(push), std::vector<WORD>{BN_CLICKED});
  // A double click on a radio button is reported as such.
  SendMessage(radio, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELONG(5, 5));
  EXPECT_EQ(notes(radio), std::vector<WORD>{BN_DOUBLECLICKED});
  // BM_SETSTYLE makes the push button a check box that clicks itself.
  SendMessage(push, BM_SETSTYLE, BS_AUTOCHECKBOX, TRUE);
  EXPECT_EQ(GetWindowLong(push, GWL_STYLE) & 0x0F, BS_AUTOCHECKBOX);
  EXPECT_TRUE(GetWindowLong(push, GWL_STYLE) & WS_CHILD);
  w16::control_click(push);
  EXPECT_EQ(SendMessage(push, BM_GETCHECK, 0, 0), 1);
  // The class is there for every instance, with its text and font.
  WNDCLASS wc{};
  EXPECT_TRUE(GetClassInfo(42, "BUTTON", &wc));
  EXPECT_EQ(ctltest::text_of(push), "OK");
  SendMessage(push, WM_SETFONT, GetStockObject(SYSTEM_FONT), 0);
  EXPECT_EQ(SendMessage(push, WM_GETFONT, 0, 0), GetStockObject(SYSTEM_FONT));
}

namespace {
std::vector<DRAWITEMSTRUCT> g_drawn;
LRESULT owner_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DRAWITEM) {
    auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
    g_drawn.push_back(*d);
    FillRect(d->hDC, &d->rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    return TRUE;
  }
  return DefWindowProc(h, m, w, l);
}
}  // namespace

TEST(Button, AnOwnerDrawnButtonIsDrawnByItsParent) {
  WNDCLASS wc{};
  wc.lpfnWndProc = owner_proc;
  wc.hInstance = 1;
  wc.lpszClassName = "OwnerParent";
  RegisterClass(&wc);
  HWND parent = CreateWindow("OwnerParent", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                             0, 0, 1, nullptr);
  HWND b = CreateWindow("button", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 10, 10, 40, 20, parent,
                        21, 1, nullptr);
  g_drawn.clear();
  SendMessage(b, BM_SETSTATE, 1, 0);
  UpdateWindow(b);
  ASSERT_EQ(g_drawn.size(), 1u);
  const DRAWITEMSTRUCT& d = g_drawn[0];
  EXPECT_EQ(d.CtlType, ODT_BUTTON);
  EXPECT_EQ(d.CtlID, 21);
  EXPECT_EQ(d.itemAction, ODA_DRAWENTIRE);
  EXPECT_EQ(d.itemState, ODS_SELECTED);
  EXPECT_EQ(d.hwndItem, b);
  EXPECT_EQ(d.rcItem.right, 40);
  EXPECT_EQ(d.rcItem.bottom, 20);
  HDC dc = GetDC(b);
  EXPECT_EQ(GetPixel(dc, 20, 10), RGB(0, 0, 0));  // what the parent drew
  ReleaseDC(b, dc);
  DestroyWindow(parent);
  UnregisterClass("OwnerParent", 1);
}

namespace {
// A subclass that notes every BM_SETCHECK it passes on, and the state the
// parent's BN_CLICKED comes after.
WNDPROC g_button_proc = nullptr;
std::vector<WPARAM> g_set_checks;
LRESULT noting_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == BM_SETCHECK) g_set_checks.push_back(w);
  return CallWindowProc(g_button_proc, h, m, w, l);
}
}  // namespace

// An automatic button clicked by the user (the mouse, the space key) changes
// its state by BM_SETCHECK through its own procedure, so a subclass hears the
// new state before the parent hears BN_CLICKED.
TEST(Button, AUserClickChangesTheStateThroughTheWindowsProcedure) {
  struct Case {
    DWORD style;
    std::vector<WPARAM> by_mouse, by_space;  // BM_SETCHECK heard: click, click again
  } cases[] = {
      {BS_AUTOCHECKBOX, {1, 0}, {1, 0}},
      {BS_AUTO3STATE, {1, 2}, {1, 2}},
      {BS_AUTORADIOBUTTON, {1, 1}, {1, 1}},
      {BS_CHECKBOX, {}, {}},  // not automatic: the parent decides
  };
  for (const Case& c : cases) {
    for (bool space : {false, true}) {
      Parent p;
      HWND b = p.child("button", "Wrap", c.style | WS_GROUP, 5);
      g_button_proc = reinterpret_cast<WNDPROC>(
          SetWindowLong(b, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<uintptr_t>(&noting_proc))));
      g_set_checks.clear();
      for (int i = 0; i < 2; ++i) {
        if (space) {
          SetFocus(b);
          ctltest::key(VK_SPACE);
        } else {
          POINT at = w16::window_point(b, 10, 5);
          w16::mouse_new_click();
          ASSERT_TRUE(w16::mouse_click(at));
          ctltest::pump();
        }
      }
      EXPECT_EQ(g_set_checks, space ? c.by_space : c.by_mouse) << c.style << " space " << space;
      EXPECT_EQ(notes(b), (std::vector<WORD>{BN_CLICKED, BN_CLICKED})) << c.style;
    }
  }
}

// The standard look: a push button's frame and its bevel, two pixels light
// along the top and left and dark along the bottom and right (one dark pixel
// at the top and left while it is held down); the default button's frame is
// two pixels; the focus rectangle of a check box goes around its text only.
TEST(Button, PushButtonsHaveTheirBevelAndCheckBoxesFocusTheirText) {
  Parent p;
  const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW),
                 black = RGB(0, 0, 0), face = RGB(192, 192, 192);
  struct Row {
    DWORD style;
    bool pushed;
    COLORREF corner[4];  // at (n, n) and (w-1-n, h-1-n), n = 0 .. 3, from the top-left
    COLORREF far_corner[4];
  } rows[] = {
      {BS_PUSHBUTTON, false, {black, light, light, face}, {black, dark, dark, face}},
      {BS_DEFPUSHBUTTON, false, {black, black, light, light}, {black, black, dark, dark}},
      {BS_PUSHBUTTON, true, {black, dark, face, face}, {black, face, face, face}},
  };
  for (const Row& r : rows) {
    HWND b = p.child("button", "", r.style, 9, 10, 10, 80, 30);
    SendMessage(b, BM_SETSTATE, r.pushed ? 1 : 0, 0);
    UpdateWindow(b);
    HDC dc = GetDC(b);
    for (int n = 0; n < 4; ++n) {
      EXPECT_EQ(GetPixel(dc, static_cast<int16_t>(n), static_cast<int16_t>(n)), r.corner[n])
          << r.style << " pushed " << r.pushed << " at " << n;
      EXPECT_EQ(GetPixel(dc, static_cast<int16_t>(79 - n), static_cast<int16_t>(29 - n)), r.far_corner[n])
          << r.style << " pushed " << r.pushed << " at " << n;
    }
    // Along the edges too, not just at the corners.
    EXPECT_EQ(GetPixel(dc, 40, 1), r.corner[1]) << r.style;
    EXPECT_EQ(GetPixel(dc, 1, 15), r.corner[1]) << r.style;
    ReleaseDC(b, dc);
    DestroyWindow(b);
  }
  // The focus rectangle: a pixel clear of the text, not to the end of the control.
  HWND check = p.child("button", "Wrap", BS_AUTOCHECKBOX, 10, 10, 60, 200, 30);
  SetFocus(check);
  UpdateWindow(check);
  TEXTMETRIC tm;
  HDC dc = GetDC(check);
  GetTextMetrics(dc, &tm);
  int text_left = 17, text_right = text_left + 4 * tm.tmAveCharWidth;
  int top = (30 - tm.tmHeight) / 2 - 1, bottom = top + tm.tmHeight + 1;
  auto inked = [&](int x0, int x1, int y) {
    int n = 0;
    for (int x = x0; x <= x1; ++x) n += GetPixel(dc, static_cast<int16_t>(x), static_cast<int16_t>(y)) != RGB(255, 255, 255);
    return n;
  };
  EXPECT_GT(inked(text_left - 1, text_right, top), 4) << "the top of the focus rectangle";
  EXPECT_GT(inked(text_left - 1, text_right, bottom), 4) << "its bottom";
  EXPECT_EQ(inked(text_right + 2, 199, top), 0) << "nothing right of the text";
  EXPECT_EQ(inked(text_right + 2, 199, bottom), 0);
  ReleaseDC(check, dc);
}
