/*
 * Drives the combobox window class through SendMessage and checks its replies, its child windows,
 * the text it shows and the notifications its parent gets. Each test builds a Form whose top
 * window has the logging class, so messages that reach the parent can be read back from
 * desktest::log(). The notes() helper reduces that log to the notification codes of the combo
 * boxes. The log carries over from step to step, so a test clears it just before the action it
 * wants to judge.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "desk_support.h"
#include "win16/hook.h"
#include "win16/kernel.h"
#include "win16/listctl.h"

namespace {

// Also carries output buffers: CB_GETLBTEXT writes through the pointer, so a caller must pass
// writable memory there despite the const.
LPARAM S(const char* s) { return reinterpret_cast<LPARAM>(s); }

// Owns the parent window. Destroying it takes the child combo boxes with it, so tests never
// destroy those themselves.
struct Form {
  HWND top = 0;
  Form() {
    top = CreateWindow(desktest::logging_class(), "Combos", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                       400, 300, 0, 0, 1, nullptr);
  }
  ~Form() { DestroyWindow(top); }
  // The id 9 is what notes() filters on, so the two must change together. The height of 120 covers
  // the field and the list: 20 for the field leaves 100 for the dropped list.
  HWND combo(DWORD style, LPCSTR title = "") {
    return CreateWindow("combobox", title, WS_CHILD | WS_VISIBLE | style, 10, 10, 150, 120, top, 9, 1,
                        nullptr);
  }
};

// The first direct child of the given class, as the runtime looks it up.
HWND child_of_class(HWND parent, const char* cls) {
  // Only direct children are walked, and the class name is compared without regard to case.
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char name[32];
    GetClassName(c, name, sizeof name);
    if (lstrcmpi(name, cls) == 0) return c;
  }
  // Callers rely on 0 to prove that a style has no such child.
  return 0;
}

std::string window_text(HWND h) {
  char buf[128];
  GetWindowText(h, buf, sizeof buf);
  return buf;
}

// Notification codes of the combo boxes, in the order the parent got them. The code sits in the
// high word of lParam; the cast to int16_t keeps a negative code negative, so 0xFFFF reads as -1.
std::vector<int> notes(HWND form) {
  std::vector<int> v;
  for (const desktest::Seen& s : desktest::log())
    if (s.hwnd == form && s.message == WM_COMMAND && s.wParam == 9)
      v.push_back(static_cast<int16_t>(HIWORD(s.lParam)));
  return v;
}

}  // namespace

TEST(ComboBox, ChildrenAsEachStyleHasThem) {
  Form f;
  HWND simple = f.combo(CBS_SIMPLE, "start");
  HWND drop = f.combo(CBS_DROPDOWN);
  HWND dlist = f.combo(CBS_DROPDOWNLIST);
  ASSERT_TRUE(simple && drop && dlist);
  HWND edit = child_of_class(simple, "edit");
  ASSERT_TRUE(edit);
  EXPECT_EQ(GetWindowWord(edit, GWW_ID), 1001);
  EXPECT_EQ(window_text(edit), "start");  // the title goes to the edit field
  HWND list = child_of_class(simple, "listbox");
  ASSERT_TRUE(list);
  EXPECT_EQ(GetWindowWord(list, GWW_ID), 1000);
  EXPECT_TRUE(IsWindowVisible(list));  // always shown
  EXPECT_TRUE(child_of_class(drop, "edit"));
  EXPECT_FALSE(IsWindowVisible(child_of_class(drop, "listbox")));
  EXPECT_EQ(child_of_class(dlist, "edit"), 0);  // a drop-down list has no edit field
  RECT r;
  GetClientRect(drop, &r);
  EXPECT_EQ(r.bottom, 20);  // as high as its field while closed
  // The list of a simple combo box is always shown, so the window keeps the full 120 it was
  // created with.
  GetClientRect(simple, &r);
  EXPECT_EQ(r.bottom, 120);
}

TEST(ComboBox, ListMessagesMirrorTheListBox) {
  Form f;
  HWND cb = f.combo(CBS_DROPDOWN | CBS_SORT);
  EXPECT_EQ(SendMessage(cb, CB_ADDSTRING, 0, S("pear")), 0);
  EXPECT_EQ(SendMessage(cb, CB_ADDSTRING, 0, S("apple")), 0);  // sorted: where it landed
  EXPECT_EQ(SendMessage(cb, CB_ADDSTRING, 0, S("Fig")), 1);
  EXPECT_EQ(SendMessage(cb, CB_INSERTSTRING, 0, S("zz")), 0);  // inserting never sorts
  EXPECT_EQ(SendMessage(cb, CB_GETCOUNT, 0, 0), 4);
  // The list now reads zz, apple, Fig, pear, so index 2 is Fig with 3 characters.
  EXPECT_EQ(SendMessage(cb, CB_GETLBTEXTLEN, 2, 0), 3);
  char buf[16];
  EXPECT_EQ(SendMessage(cb, CB_GETLBTEXT, 2, S(buf)), 3);
  EXPECT_STREQ(buf, "Fig");
  EXPECT_EQ(SendMessage(cb, CB_GETLBTEXTLEN, 7, 0), CB_ERR);
  // A start of -1 searches from the first item; a prefix is enough and case is ignored.
  EXPECT_EQ(SendMessage(cb, CB_FINDSTRING, static_cast<WPARAM>(-1), S("FI")), 2);
  EXPECT_EQ(SendMessage(cb, CB_FINDSTRING, 2, S("zz")), 0);  // wraps
  // The exact search ignores case too, but "fi" is only part of "Fig".
  EXPECT_EQ(SendMessage(cb, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), S("fi")), CB_ERR);
  EXPECT_EQ(SendMessage(cb, CB_SETITEMDATA, 1, 77), CB_OKAY);
  EXPECT_EQ(SendMessage(cb, CB_GETITEMDATA, 1, 0), 77);
  // The reply is the count left. Every item moves up by one, and the 77 set on apple at index 1
  // must travel with it to index 0.
  EXPECT_EQ(SendMessage(cb, CB_DELETESTRING, 0, 0), 3);
  EXPECT_EQ(SendMessage(cb, CB_GETITEMDATA, 0, 0), 77);
  EXPECT_EQ(SendMessage(cb, CB_RESETCONTENT, 0, 0), CB_OKAY);
  EXPECT_EQ(SendMessage(cb, CB_GETCOUNT, 0, 0), 0);
}

TEST(ComboBox, SelectingSetsTheShownText) {
  Form f;
  for (DWORD style : {CBS_DROPDOWNLIST, CBS_DROPDOWN, CBS_SIMPLE}) {
    HWND cb = f.combo(style);
    for (const char* s : {"Red", "Green", "Blue"}) SendMessage(cb, CB_ADDSTRING, 0, S(s));
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), CB_ERR);
    // The prefix "gr" picks Green at index 1, and the whole item becomes the text, not the part
    // searched for.
    EXPECT_EQ(SendMessage(cb, CB_SELECTSTRING, static_cast<WPARAM>(-1), S("gr")), 1);
    EXPECT_EQ(window_text(cb), "Green");
    EXPECT_EQ(GetWindowTextLength(cb), 5);
    EXPECT_EQ(SendMessage(cb, CB_SELECTSTRING, static_cast<WPARAM>(-1), S("violet")), CB_ERR);
    EXPECT_EQ(window_text(cb), "Green");  // nothing found: nothing changes
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessage(cb, CB_SETCURSEL, 2, 0), 2);
    EXPECT_EQ(window_text(cb), "Blue");
    // A drop-down list has no edit field and skips this check; its text is covered by the
    // window_text(cb) checks alone.
    if (HWND edit = child_of_class(cb, "edit")) {
      EXPECT_EQ(window_text(edit), "Blue");
    }
    // Clearing the selection answers CB_ERR even though it works, so the empty text is the real
    // check.
    EXPECT_EQ(SendMessage(cb, CB_SETCURSEL, static_cast<WPARAM>(-1), 0), CB_ERR);
    EXPECT_EQ(window_text(cb), "");
  }
}

TEST(ComboBox, DropsDownClosesAndNotifies) {
  Form f;
  HWND cb = f.combo(CBS_DROPDOWNLIST);
  for (const char* s : {"one", "two", "three"}) SendMessage(cb, CB_ADDSTRING, 0, S(s));
  HWND list = child_of_class(cb, "listbox");
  desktest::log().clear();
  EXPECT_EQ(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0), FALSE);
  EXPECT_TRUE(SendMessage(cb, CB_SHOWDROPDOWN, TRUE, 0));
  EXPECT_EQ(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0), TRUE);
  EXPECT_TRUE(IsWindowVisible(list));
  RECT r;
  EXPECT_EQ(SendMessage(cb, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&r)), CB_OKAY);
  EXPECT_EQ(r.bottom - r.top, 100);  // the height given, less the field
  SendMessage(cb, CB_SHOWDROPDOWN, TRUE, 0);  // already down: nothing
  EXPECT_EQ(notes(f.top), (std::vector<int>{CBN_DROPDOWN}));
  desktest::log().clear();
  ASSERT_TRUE(w16::list_click(list, 1, false));  // a click picks and closes
  EXPECT_EQ(notes(f.top), (std::vector<int>{CBN_SELCHANGE, CBN_CLOSEUP}));
  EXPECT_EQ(window_text(cb), "two");
  EXPECT_EQ(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0), FALSE);
  EXPECT_FALSE(IsWindowVisible(list));
  desktest::log().clear();
  SendMessage(cb, CB_SETCURSEL, 0, 0);  // messages notify nothing
  // In a field 150 wide and 20 high, x = 140 lies near the right edge, where the button is.
  SendMessage(cb, WM_LBUTTONDOWN, 0, MAKELONG(140, 10));  // the button drops it
  EXPECT_EQ(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0), TRUE);
  SendMessage(cb, WM_KEYDOWN, VK_DOWN, 0);  // keys move the selection, the list stays
  EXPECT_EQ(window_text(cb), "two");
  EXPECT_EQ(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0), TRUE);
  SendMessage(cb, CB_SHOWDROPDOWN, FALSE, 0);
  // The click gives the focus before the list drops. No CBN_SELCHANGE comes first, which shows
  // that CB_SETCURSEL stayed silent, while closing by message still reports CBN_CLOSEUP.
  EXPECT_EQ(notes(f.top), (std::vector<int>{CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELCHANGE, CBN_CLOSEUP}));
  // A simple combo box has nothing to drop.
  HWND simple = f.combo(CBS_SIMPLE);
  SendMessage(simple, CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_EQ(SendMessage(simple, CB_GETDROPPEDSTATE, 0, 0), FALSE);
}

TEST(ComboBox, EditFieldMessagesAndNotifications) {
  Form f;
  HWND cb = f.combo(CBS_DROPDOWN);
  HWND dlist = f.combo(CBS_DROPDOWNLIST);
  EXPECT_EQ(SendMessage(cb, CB_LIMITTEXT, 5, 0), TRUE);
  // Messages meant for the edit field answer CB_ERR when the style has none.
  EXPECT_EQ(SendMessage(dlist, CB_LIMITTEXT, 5, 0), CB_ERR);
  EXPECT_EQ(SendMessage(dlist, CB_GETEDITSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendMessage(dlist, CB_SETEDITSEL, 0, MAKELONG(0, 1)), CB_ERR);
  SetWindowText(cb, "hello");
  EXPECT_EQ(window_text(child_of_class(cb, "edit")), "hello");
  // The low word is the start and the high word the end of the selection; CB_GETEDITSEL packs its
  // reply the same way.
  EXPECT_EQ(SendMessage(cb, CB_SETEDITSEL, 0, MAKELONG(1, 3)), TRUE);
  EXPECT_EQ(SendMessage(cb, CB_GETEDITSEL, 0, 0), MAKELONG(1, 3));
  SendMessage(cb, CB_ADDSTRING, 0, S("x"));
  desktest::log().clear();
  SendMessage(cb, CB_SETCURSEL, 0, 0);  // the combo's own change of its text says nothing
  EXPECT_TRUE(notes(f.top).empty());
  // Selecting the item left "x" in the field, so this character fits under the limit of 5 set
  // above. The five letters of "hello" would have filled it.
  SendMessage(child_of_class(cb, "edit"), WM_CHAR, 'y', 0);  // typing does
  EXPECT_EQ(notes(f.top), (std::vector<int>{CBN_EDITUPDATE, CBN_EDITCHANGE}));
}

TEST(ComboBox, ColoursAreAskedOfTheParent) {
  Form f;
  HWND cb = f.combo(CBS_DROPDOWN);
  desktest::log().clear();
  // Sent to the combo box on behalf of its edit field, which is named in the low word; the combo
  // box has to pass the question on to its own parent.
  SendMessage(cb, WM_CTLCOLOR, 0, MAKELONG(child_of_class(cb, "edit"), 1));
  bool asked = false;
  for (const desktest::Seen& s : desktest::log()) asked |= s.hwnd == f.top && s.message == WM_CTLCOLOR;
  EXPECT_TRUE(asked);
}
