#include <gtest/gtest.h>
#include "control_support.h"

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
