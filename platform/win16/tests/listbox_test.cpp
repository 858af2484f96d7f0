/*
 * Drives the list box by messages and simulated clicks, and checks its answers, selection,
 * scrolling, notifications and painting. Each test builds a Form, a top-level window whose class
 * logs what it receives, and creates lists as its children. Item texts are read back through the
 * control itself, while notifications are picked out of the shared desktest log. That log keeps
 * growing until it is cleared, so tests that check notifications clear it before the action they
 * measure.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "desk_support.h"
#include "kvtest.h"
#include "win16/gdi.h"
#include "win16/hook.h"
#include "win16/kernel.h"
#include "win16/listctl.h"
#include "win16/screenshot.h"

namespace {

// Packs a text pointer into an LPARAM. The memory must stay valid until SendMessage returns; for
// LB_GETTEXT it is the buffer the control writes to.
LPARAM S(const char* s) { return reinterpret_cast<LPARAM>(s); }

// Owns the parent window; destroying it in the destructor also destroys the child lists, so tests
// never destroy them one by one.
struct Form {
  HWND top = 0;
  Form() {
    top = CreateWindow(desktest::logging_class(), "Lists", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                       400, 300, 0, 0, 1, nullptr);
  }
  ~Form() { DestroyWindow(top); }
  // Every list gets the id 7, which comes back as wParam in its notifications. Rows are 16 high,
  // so a borderless list with cy = 48 shows three.
  HWND list(DWORD style, int16_t cy = 100) {
    return CreateWindow("listbox", "", WS_CHILD | WS_VISIBLE | style, 10, 10, 150, cy, top, 7, 1,
                        nullptr);
  }
};

// Asks for the length first, makes room for one more byte for the closing zero, then trims it off.
// LB_GETTEXT must report the same length. An index out of range gives "<err>".
std::string text_of(HWND lb, int i) {
  LRESULT n = SendMessage(lb, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  if (n < 0) return "<err>";
  std::string s(static_cast<size_t>(n) + 1, '\0');
  EXPECT_EQ(SendMessage(lb, LB_GETTEXT, static_cast<WPARAM>(i), S(s.data())), n);
  s.resize(static_cast<size_t>(n));
  return s;
}

std::vector<std::string> items(HWND lb) {
  std::vector<std::string> v;
  for (int i = 0; i < SendMessage(lb, LB_GETCOUNT, 0, 0); ++i) v.push_back(text_of(lb, i));
  return v;
}

// The list-box notifications the form received, in order.
std::vector<int> notes(HWND form) {
  std::vector<int> v;
  // The notification code is the high word of lParam. The cast to int16_t keeps negative codes
  // negative.
  for (const desktest::Seen& s : desktest::log())
    if (s.hwnd == form && s.message == WM_COMMAND) v.push_back(static_cast<int16_t>(HIWORD(s.lParam)));
  return v;
}

}  // namespace

TEST(ListBox, SortedInsertsInLstrcmpiOrderAndAddAnswersTheIndex) {
  Form f;
  HWND lb = f.list(LBS_SORT);
  ASSERT_TRUE(lb);
  // Each answer is the place at that moment, not the final one: "Apple" enters at 0 and ends at 2
  // once "a_b" and "ab" have gone in before it.
  EXPECT_EQ(SendMessage(lb, LB_ADDSTRING, 0, S("pear")), 0);
  EXPECT_EQ(SendMessage(lb, LB_ADDSTRING, 0, S("Apple")), 0);
  EXPECT_EQ(SendMessage(lb, LB_ADDSTRING, 0, S("banana")), 1);
  EXPECT_EQ(SendMessage(lb, LB_ADDSTRING, 0, S("apple")), 1);  // after its equal
  EXPECT_EQ(SendMessage(lb, LB_ADDSTRING, 0, S("a_b")), 0);  // punctuation before letters
  EXPECT_EQ(SendMessage(lb, LB_ADDSTRING, 0, S("ab")), 1);
  std::vector<std::string> v = items(lb);
  EXPECT_EQ(v, (std::vector<std::string>{"a_b", "ab", "Apple", "apple", "banana", "pear"}));
  // Not strictly less, since "Apple" and "apple" compare equal here.
  for (size_t i = 1; i < v.size(); ++i) EXPECT_LE(lstrcmpi(v[i - 1].c_str(), v[i].c_str()), 0);
  // LB_INSERTSTRING never sorts; -1 is the end; past the end is refused.
  EXPECT_EQ(SendMessage(lb, LB_INSERTSTRING, 0, S("zzz")), 0);
  // "zzz" made seven items, so the end is index 7. That leaves eight, where 8 would still be a
  // valid place to insert and 9 is not.
  EXPECT_EQ(SendMessage(lb, LB_INSERTSTRING, static_cast<WPARAM>(-1), S("aaa")), 7);
  EXPECT_EQ(SendMessage(lb, LB_INSERTSTRING, 9, S("x")), LB_ERR);
  EXPECT_EQ(SendMessage(lb, LB_DELETESTRING, 0, 0), 7);  // the remaining count
  EXPECT_EQ(SendMessage(lb, LB_DELETESTRING, 7, 0), LB_ERR);
  EXPECT_EQ(text_of(lb, 0), "a_b");
  EXPECT_EQ(SendMessage(lb, LB_GETTEXTLEN, 7, 0), LB_ERR);
  EXPECT_EQ(SendMessage(lb, LB_RESETCONTENT, 0, 0), LB_OKAY);
  EXPECT_EQ(SendMessage(lb, LB_GETCOUNT, 0, 0), 0);
  // Unsorted: the end.
  HWND plain = f.list(0);
  SendMessage(plain, LB_ADDSTRING, 0, S("b"));
  EXPECT_EQ(SendMessage(plain, LB_ADDSTRING, 0, S("a")), 1);
}

TEST(ListBox, FindMatchesWithoutCaseAfterTheStartAndWraps) {
  Form f;
  HWND lb = f.list(0);
  for (const char* s : {"Alpha", "beta", "alphabet", "Gamma"}) SendMessage(lb, LB_ADDSTRING, 0, S(s));
  // The search begins after start, wraps, and looks at start itself last. "AL" from 0 skips
  // "Alpha" and finds "alphabet" at 2, while an exact "alpha" from 0 comes round to 0 again. The
  // item must begin with the text, so "alphabets" finds nothing although "alphabet" is there, and
  // an empty text matches the first item looked at.
  struct Case {
    UINT msg;
    int start;
    const char* text;
    LRESULT want;
  } cases[] = {
      {LB_FINDSTRING, -1, "al", 0},      {LB_FINDSTRING, 0, "AL", 2},
      {LB_FINDSTRING, 2, "al", 0},       {LB_FINDSTRING, 3, "b", 1},
      {LB_FINDSTRING, 10, "gam", 3},     {LB_FINDSTRING, -1, "", 0},
      {LB_FINDSTRING, -1, "zeta", LB_ERR}, {LB_FINDSTRING, -1, "alphabets", LB_ERR},
      {LB_FINDSTRINGEXACT, -1, "ALPHA", 0}, {LB_FINDSTRINGEXACT, 0, "alpha", 0},
      {LB_FINDSTRINGEXACT, -1, "alp", LB_ERR}, {LB_FINDSTRINGEXACT, 1, "GAMMA", 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SendMessage(lb, c.msg, static_cast<WPARAM>(c.start), S(c.text)), c.want)
        << c.text << " from " << c.start;
  // Starts after item 0, so the prefix match "alphabet" at 2 is met before "Alpha".
  EXPECT_EQ(SendMessage(lb, LB_SELECTSTRING, 0, S("alpha")), 2);
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessage(lb, LB_SELECTSTRING, 0, S("delta")), LB_ERR);
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 2);  // unchanged
  SendMessage(lb, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessage(lb, LB_FINDSTRING, static_cast<WPARAM>(-1), S("a")), LB_ERR);
}

TEST(ListBox, SingleSelectionFollowsItsItem) {
  Form f;
  HWND lb = f.list(0, 48);  // three rows
  for (const char* s : {"a", "b", "c", "d", "e", "f"}) SendMessage(lb, LB_ADDSTRING, 0, S(s));
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessage(lb, LB_SETCURSEL, 4, 0), 4);
  // The list scrolls just far enough: with three rows, item 4 is the last one shown when the top
  // is 4 - 2 = 2.
  EXPECT_EQ(SendMessage(lb, LB_GETTOPINDEX, 0, 0), 2);  // scrolled into view
  EXPECT_GT(SendMessage(lb, LB_GETSEL, 4, 0), 0);
  EXPECT_EQ(SendMessage(lb, LB_GETSEL, 3, 0), 0);
  EXPECT_EQ(SendMessage(lb, LB_GETSEL, 6, 0), LB_ERR);
  // These messages belong to multiple-selection lists and are refused here.
  for (UINT m : {LB_SETSEL, LB_GETSELCOUNT, LB_GETSELITEMS}) EXPECT_EQ(SendMessage(lb, m, 1, 0), LB_ERR);
  // The selection stays on "e": inserting before it moves index 4 to 5, and deleting "a" moves it
  // back to 4. Deleting "e" itself then leaves no selection instead of passing it to a neighbour.
  SendMessage(lb, LB_INSERTSTRING, 0, S("first"));
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 5);  // it moved with its item
  SendMessage(lb, LB_DELETESTRING, 1, 0);
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 4);
  SendMessage(lb, LB_DELETESTRING, 4, 0);
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), LB_ERR);  // its item went
  SendMessage(lb, LB_SETCURSEL, 1, 0);
  // -1 clears the selection, and LB_ERR is the normal answer to that. For 40 the same value means
  // the index is out of range.
  EXPECT_EQ(SendMessage(lb, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessage(lb, LB_SETCURSEL, 40, 0), LB_ERR);
  // Top index, item data, extent, item height.
  EXPECT_EQ(SendMessage(lb, LB_SETTOPINDEX, 3, 0), LB_OKAY);
  EXPECT_EQ(SendMessage(lb, LB_GETTOPINDEX, 0, 0), 3);
  EXPECT_EQ(SendMessage(lb, LB_SETTOPINDEX, 30, 0), LB_ERR);
  EXPECT_EQ(SendMessage(lb, LB_SETITEMDATA, 2, 0x12345678), LB_OKAY);
  EXPECT_EQ(SendMessage(lb, LB_GETITEMDATA, 2, 0), 0x12345678);
  EXPECT_EQ(SendMessage(lb, LB_GETITEMDATA, 1, 0), 0);
  EXPECT_EQ(SendMessage(lb, LB_SETITEMDATA, 9, 1), LB_ERR);
  SendMessage(lb, LB_INSERTSTRING, 0, S("x"));
  EXPECT_EQ(SendMessage(lb, LB_GETITEMDATA, 3, 0), 0x12345678);  // data moves with its item
  SendMessage(lb, LB_SETHORIZONTALEXTENT, 500, 0);
  EXPECT_EQ(SendMessage(lb, LB_GETHORIZONTALEXTENT, 0, 0), 500);
  EXPECT_EQ(SendMessage(lb, LB_GETITEMHEIGHT, 0, 0), 16);
  RECT r;
  // Item rectangles are relative to the scrolled view: (4 - 3) * 16 = 16. Inserting "x" at the
  // front did not change the top index.
  EXPECT_EQ(SendMessage(lb, LB_GETITEMRECT, 4, reinterpret_cast<LPARAM>(&r)), LB_OKAY);
  EXPECT_EQ(r.top, 16);  // one row below the top index (3)
  // Tab stops only with LBS_USETABSTOPS.
  int16_t stops[] = {40};
  EXPECT_EQ(SendMessage(lb, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(stops)), FALSE);
  HWND tabbed = f.list(LBS_USETABSTOPS);
  EXPECT_EQ(SendMessage(tabbed, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(stops)), TRUE);
  // No stops and no array is a valid request.
  EXPECT_EQ(SendMessage(tabbed, LB_SETTABSTOPS, 0, 0), TRUE);
}

TEST(ListBox, MultipleSelectionKeepsAFlagPerItem) {
  Form f;
  // Both styles must answer these messages alike; only their handling of clicks differs.
  for (DWORD style : {LBS_MULTIPLESEL, LBS_EXTENDEDSEL}) {
    HWND lb = f.list(style);
    for (const char* s : {"a", "b", "c", "d"}) SendMessage(lb, LB_ADDSTRING, 0, S(s));
    EXPECT_EQ(SendMessage(lb, LB_GETSELCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessage(lb, LB_SETCURSEL, 1, 0), LB_ERR);
    // LB_SETSEL takes the flag in wParam and the index in lParam. It also moves the caret, which
    // is what LB_GETCURSEL reports in these lists.
    EXPECT_EQ(SendMessage(lb, LB_SETSEL, TRUE, 1), LB_OKAY);
    EXPECT_EQ(SendMessage(lb, LB_SETSEL, TRUE, 3), LB_OKAY);
    EXPECT_EQ(SendMessage(lb, LB_SETSEL, TRUE, 9), LB_ERR);
    EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 3);  // the caret
    EXPECT_EQ(SendMessage(lb, LB_GETSELCOUNT, 0, 0), 2);
    int16_t got[4] = {-1, -1, -1, -1};
    // wParam is the room in the array, counted in 16-bit indexes; the answer is how many were
    // written.
    EXPECT_EQ(SendMessage(lb, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(got)), 2);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 3);
    EXPECT_EQ(SendMessage(lb, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(got)), 1);  // at most wParam
    EXPECT_GT(SendMessage(lb, LB_GETSEL, 3, 0), 0);
    EXPECT_EQ(SendMessage(lb, LB_GETSEL, 2, 0), 0);
    // An index of -1 applies the flag to the whole list.
    SendMessage(lb, LB_SETSEL, TRUE, -1);
    EXPECT_EQ(SendMessage(lb, LB_GETSELCOUNT, 0, 0), 4);
    SendMessage(lb, LB_SETSEL, FALSE, -1);
    // The range includes both ends: first 1 in the low word, last 2 in the high word, so two
    // items.
    SendMessage(lb, LB_SELITEMRANGE, TRUE, MAKELONG(1, 2));
    EXPECT_EQ(SendMessage(lb, LB_GETSELCOUNT, 0, 0), 2);
    // The match joins the selection instead of replacing it: items 1 and 2 plus 3 make three.
    EXPECT_EQ(SendMessage(lb, LB_SELECTSTRING, static_cast<WPARAM>(-1), S("D")), 3);
    EXPECT_EQ(SendMessage(lb, LB_GETSELCOUNT, 0, 0), 3);
    // Item 0 was not selected, so the count stays 3 while the selected items move down to 0, 1 and
    // 2.
    SendMessage(lb, LB_DELETESTRING, 0, 0);
    EXPECT_EQ(SendMessage(lb, LB_GETSELCOUNT, 0, 0), 3);  // the flags go with their items
  }
}

// Without LBS_HASSTRINGS the lParam is the item itself, not a pointer to text. Its length is
// therefore 4, the size of a DWORD, LB_GETTEXT copies the value out, and LB_FINDSTRING compares
// values.
TEST(ListBox, OwnerDataItemsHoldTheirValue) {
  Form f;
  HWND lb = f.list(LBS_OWNERDRAWFIXED);
  EXPECT_EQ(SendMessage(lb, LB_ADDSTRING, 0, 0x11223344), 0);
  EXPECT_EQ(SendMessage(lb, LB_ADDSTRING, 0, 0x55), 1);
  EXPECT_EQ(SendMessage(lb, LB_GETTEXTLEN, 0, 0), 4);
  DWORD v = 0;
  EXPECT_EQ(SendMessage(lb, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(&v)), 4);
  EXPECT_EQ(v, 0x11223344u);
  EXPECT_EQ(SendMessage(lb, LB_FINDSTRING, static_cast<WPARAM>(-1), 0x55), 1);
  // With LBS_HASSTRINGS the texts are kept.
  HWND strings = f.list(LBS_OWNERDRAWFIXED | LBS_HASSTRINGS);
  SendMessage(strings, LB_ADDSTRING, 0, S("kept"));
  EXPECT_EQ(text_of(strings, 0), "kept");
}

TEST(ListBox, ClicksSelectAndNotifyTheParent) {
  Form f;
  HWND lb = f.list(LBS_NOTIFY, 48);
  for (const char* s : {"a", "b", "c", "d", "e"}) SendMessage(lb, LB_ADDSTRING, 0, S(s));
  desktest::log().clear();
  SendMessage(lb, LB_SETCURSEL, 0, 0);  // messages notify nothing
  EXPECT_TRUE(notes(f.top).empty());
  // The click also brings the focus to the list, and LBN_SETFOCUS comes before the selection
  // change.
  ASSERT_TRUE(w16::list_click(lb, 4, false));  // scrolled into view first
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(GetFocus(), lb);
  EXPECT_EQ(notes(f.top), (std::vector<int>{LBN_SETFOCUS, LBN_SELCHANGE}));
  for (const desktest::Seen& s : desktest::log())
    if (s.message == WM_COMMAND) {
      EXPECT_EQ(s.wParam, 7);
      EXPECT_EQ(LOWORD(s.lParam), lb);
    }
  desktest::log().clear();
  // The list already has the focus and item 4 is already selected, so this click notifies nothing.
  // The double click on item 2 then reports the change before LBN_DBLCLK.
  w16::list_click(lb, 4, false);  // no change, no LBN_SELCHANGE
  w16::list_click(lb, 2, true);
  EXPECT_EQ(notes(f.top), (std::vector<int>{LBN_SELCHANGE, LBN_DBLCLK}));
  // There are five items, so 5 is past the end; f.top is refused because it is no list box.
  EXPECT_FALSE(w16::list_click(lb, 5, false));
  EXPECT_FALSE(w16::list_click(f.top, 0, false));
  desktest::log().clear();
  // Moves from item 2 to 3 and notifies as a click does.
  SendMessage(lb, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 3);
  SetFocus(f.top);
  EXPECT_EQ(notes(f.top), (std::vector<int>{LBN_SELCHANGE, LBN_KILLFOCUS}));
  // Without LBS_NOTIFY the selection still follows the click.
  HWND quiet = f.list(0);
  SendMessage(quiet, LB_ADDSTRING, 0, S("x"));
  desktest::log().clear();
  // Without LBS_NOTIFY the focus change is still reported, but the selection change and the double
  // click are not.
  w16::list_click(quiet, 0, true);
  EXPECT_EQ(SendMessage(quiet, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(notes(f.top), (std::vector<int>{LBN_SETFOCUS}));
}

TEST(ListBox, ClicksInMultipleAndExtendedLists) {
  Form f;
  HWND multi = f.list(LBS_MULTIPLESEL | LBS_NOTIFY);
  HWND ext = f.list(LBS_EXTENDEDSEL);
  for (HWND lb : {multi, ext})
    for (const char* s : {"a", "b", "c", "d", "e"}) SendMessage(lb, LB_ADDSTRING, 0, S(s));
  // In a multiple-selection list each plain click toggles its own item and leaves the others
  // alone.
  w16::list_click(multi, 1, false);
  w16::list_click(multi, 3, false);
  w16::list_click(multi, 1, false);  // toggles off
  EXPECT_EQ(SendMessage(multi, LB_GETSELCOUNT, 0, 0), 1);
  EXPECT_GT(SendMessage(multi, LB_GETSEL, 3, 0), 0);
  // Only a positive answer means selected; 0 means not selected and LB_ERR is negative.
  auto selected = [](HWND lb) {
    std::vector<int> v;
    for (int i = 0; i < 5; ++i)
      if (SendMessage(lb, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) v.push_back(i);
    return v;
  };
  // This click selects item 1 and sets the anchor from which the Shift click extends.
  w16::list_click(ext, 1, false);
  w16::list_click(ext, 3, false, MK_SHIFT);  // a range from the anchor
  EXPECT_EQ(selected(ext), (std::vector<int>{1, 2, 3}));
  w16::list_click(ext, 2, false, MK_CONTROL);  // toggles one
  EXPECT_EQ(selected(ext), (std::vector<int>{1, 3}));
  w16::list_click(ext, 4, false);  // a plain click selects only it
  EXPECT_EQ(selected(ext), (std::vector<int>{4}));
}

TEST(ListBox, PaintsItsItems) {
  kvtest::TempDir dir;
  Form f;
  HWND lb = f.list(LBS_NOTIFY | WS_BORDER);
  for (const char* s : {"first", "second"}) SendMessage(lb, LB_ADDSTRING, 0, S(s));
  SendMessage(lb, LB_SETCURSEL, 1, 0);
  unsigned gdi_before = w16::gdi_live_objects();
  std::string png = dir.file("list.png");
  ASSERT_TRUE(w16::window_screenshot(f.top, png.c_str()));
  EXPECT_EQ(w16::gdi_live_objects(), gdi_before);  // painting leaves no object behind
  // Marks the whole list for repainting and paints it at once, so the pixels read below are up to
  // date.
  InvalidateRect(lb, nullptr, TRUE);
  UpdateWindow(lb);
  HDC dc = GetDC(lb);
  RECT r;
  SendMessage(lb, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
  bool navy = false, black = false;
  // The first two rows are 32 high together, and r.top divides them. The DC covers only the client
  // area, so the border cannot be taken for black text.
  for (int16_t x = 0; x < 60; ++x)
    for (int16_t y = 0; y < 32; ++y) {
      COLORREF c = GetPixel(dc, x, y);
      if (y >= r.top && c == RGB(0, 0, 128)) navy = true;  // the selected row
      if (y < r.top && c == RGB(0, 0, 0)) black = true;    // text of the first
    }
  ReleaseDC(lb, dc);
  EXPECT_TRUE(navy);
  EXPECT_TRUE(black);
}
