#include <gtest/gtest.h>
#include <string.h>
#include "control_support.h"
#include "win16/caret.h"
#include "win16/clipboard.h"
#include "win16/kernel.h"

using ctltest::notes;
using ctltest::Parent;
using ctltest::text_of;
using ctltest::type;

namespace {

DWORD sel(HWND e) { return static_cast<DWORD>(SendMessage(e, EM_GETSEL, 0, 0)); }
void set_sel(HWND e, WORD a, WORD b) { SendMessage(e, EM_SETSEL, 0, MAKELONG(a, b)); }
LRESULT ask(HWND e, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessage(e, m, w, l); }
LPARAM str(const char* s) { return reinterpret_cast<LPARAM>(s); }

std::string clipboard_text() {
  std::string s;
  if (!OpenClipboard(0)) return "<busy>";
  if (HGLOBAL g = GetClipboardData(CF_TEXT)) {
    s = static_cast<const char*>(GlobalLock(g));
    GlobalUnlock(g);
  }
  CloseClipboard();
  return s;
}

void put_clipboard(const char* s) {
  ASSERT_TRUE(OpenClipboard(0));
  EmptyClipboard();
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, strlen(s) + 1);
  strcpy(static_cast<char*>(GlobalLock(g)), s);
  GlobalUnlock(g);
  SetClipboardData(CF_TEXT, g);
  CloseClipboard();
}

}  // namespace

TEST(Edit, TypedKeysChangeTheTextAndNotifyTheParent) {
  Parent p;
  HWND e = p.child("edit", "", WS_BORDER, 1234);
  SetFocus(e);
  EXPECT_EQ(notes(e), std::vector<WORD>{EN_SETFOCUS});
  EXPECT_FALSE(ask(e, EM_GETMODIFY));
  type("ab 1");
  EXPECT_EQ(text_of(e), "ab 1");
  EXPECT_EQ(sel(e), static_cast<DWORD>(MAKELONG(4, 4)));
  EXPECT_TRUE(ask(e, EM_GETMODIFY));
  std::vector<WORD> want{EN_SETFOCUS};
  for (int i = 0; i < 4; ++i) {
    want.push_back(EN_UPDATE);
    want.push_back(EN_CHANGE);
  }
  EXPECT_EQ(notes(e), want);
  // Editing keys: left, backspace, shift+home selects to the start, delete.
  ctltest::key(VK_LEFT);
  ctltest::key(VK_BACK);
  EXPECT_EQ(text_of(e), "ab1");
  ctltest::press(VK_SHIFT, true);
  ctltest::key(VK_HOME);
  ctltest::press(VK_SHIFT, false);
  EXPECT_EQ(sel(e), static_cast<DWORD>(MAKELONG(0, 2)));
  ctltest::key(VK_DELETE);
  EXPECT_EQ(text_of(e), "1");
  ask(e, EM_SETMODIFY, FALSE);
  EXPECT_FALSE(ask(e, EM_GETMODIFY));
  // Enter does nothing in a single-line edit; focus away notifies.
  ctltest::key(VK_RETURN);
  EXPECT_EQ(text_of(e), "1");
  SetFocus(p.h);
  EXPECT_EQ(notes(e).back(), EN_KILLFOCUS);
  // WM_SETTEXT replaces the text, clears the modify flag and the undo.
  type("x");
  SetWindowText(e, "fresh");
  EXPECT_EQ(text_of(e), "fresh");
  EXPECT_FALSE(ask(e, EM_GETMODIFY));
  EXPECT_FALSE(ask(e, EM_CANUNDO));
}

TEST(Edit, StylesShapeWhatIsTyped) {
  Parent p;
  HWND upper = p.child("edit", "", ES_UPPERCASE, 1);
  HWND ro = p.child("edit", "fixed", ES_READONLY, 2);
  HWND multi = p.child("edit", "", ES_MULTILINE, 3);
  SetFocus(upper);
  type("ab");
  EXPECT_EQ(text_of(upper), "AB");
  SetFocus(ro);
  type("z");
  EXPECT_EQ(text_of(ro), "fixed");
  ask(ro, EM_SETREADONLY, FALSE);
  type("z");
  EXPECT_EQ(text_of(ro), "zfixed");
  // A multi-line edit takes Enter as CR LF; backspace takes it away whole.
  SetFocus(multi);
  type("a");
  ctltest::key(VK_RETURN);
  type("b");
  EXPECT_EQ(text_of(multi), "a\r\nb");
  ctltest::key(VK_BACK);
  ctltest::key(VK_BACK);
  EXPECT_EQ(text_of(multi), "a");
}

TEST(Edit, LimitRefusesTypingPastItAndSendsMaxText) {
  Parent p;
  HWND e = p.child("edit", "", 0, 7);
  ask(e, EM_LIMITTEXT, 3);
  SetFocus(e);
  type("abcd");
  // EM_LIMITTEXT refuses typed characters past the limit and sends EN_MAXTEXT.
  EXPECT_EQ(text_of(e), "abc");
  EXPECT_EQ(notes(e).back(), EN_MAXTEXT);
  // Typing over a selection fits again.
  set_sel(e, 1, 2);
  type("x");
  EXPECT_EQ(text_of(e), "axc");
  // Replacing text is cut at the limit.
  set_sel(e, 3, 3);
  ask(e, EM_LIMITTEXT, 5);
  desktest::log().clear();
  ask(e, EM_REPLACESEL, 0, str("12345"));
  EXPECT_EQ(text_of(e), "axc12");
  EXPECT_EQ(notes(e), (std::vector<WORD>{EN_MAXTEXT, EN_UPDATE, EN_CHANGE}));
  // WM_SETTEXT is not bound by it.
  SetWindowText(e, "longer than five");
  EXPECT_EQ(text_of(e), "longer than five");
}

TEST(Edit, UndoRestoresTheTextBeforeTheLastChange) {
  Parent p;
  HWND e = p.child("edit", "", 0, 1);
  SetWindowText(e, "hello world");
  EXPECT_FALSE(ask(e, EM_CANUNDO));
  set_sel(e, 6, 11);
  ask(e, EM_REPLACESEL, 0, str("there"));
  EXPECT_EQ(text_of(e), "hello there");
  // EM_UNDO restores the text before the last replacement, and its selection.
  EXPECT_TRUE(ask(e, EM_CANUNDO));
  EXPECT_TRUE(ask(e, EM_UNDO));
  EXPECT_EQ(text_of(e), "hello world");
  EXPECT_EQ(sel(e), static_cast<DWORD>(MAKELONG(6, 11)));
  // Undoing the undo puts the replacement back.
  EXPECT_TRUE(ask(e, WM_UNDO));
  EXPECT_EQ(text_of(e), "hello there");
  // Characters typed in a row are one change.
  SetFocus(e);
  set_sel(e, 0xFFFF, 0xFFFF);
  set_sel(e, 11, 11);
  type("abc");
  EXPECT_EQ(text_of(e), "hello thereabc");
  ask(e, EM_UNDO);
  EXPECT_EQ(text_of(e), "hello there");
  ask(e, EM_EMPTYUNDOBUFFER);
  EXPECT_FALSE(ask(e, EM_CANUNDO));
  EXPECT_FALSE(ask(e, EM_UNDO));
  EXPECT_EQ(text_of(e), "hello there");
}

TEST(Edit, SelectionIndexes) {
  Parent p;
  HWND e = p.child("edit", "abcdef", 0, 1);
  struct Case {
    WORD start, end;
    WORD lo, hi;
  } cases[] = {
      {1, 3, 1, 3}, {4, 2, 2, 4}, {0, 0xFFFF, 0, 6}, {2, 99, 2, 6}, {50, 60, 6, 6},
  };
  for (const Case& c : cases) {
    set_sel(e, c.start, c.end);
    EXPECT_EQ(sel(e), static_cast<DWORD>(MAKELONG(c.lo, c.hi))) << c.start << "," << c.end;
  }
  // A start of -1 takes the selection away and leaves the caret.
  set_sel(e, 1, 3);
  set_sel(e, 0xFFFF, 0);
  EXPECT_EQ(sel(e), static_cast<DWORD>(MAKELONG(3, 3)));
}

TEST(Edit, LinesOfAMultiLineEdit) {
  Parent p;
  HWND e = p.child("edit", "ab\r\ncde\r\n\r\nf", ES_MULTILINE | WS_VSCROLL, 1, 10, 10, 200, 100);
  EXPECT_EQ(ask(e, EM_GETLINECOUNT), 4);
  const LRESULT starts[] = {0, 4, 9, 11};
  const LRESULT lengths[] = {2, 3, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ask(e, EM_LINEINDEX, i), starts[i]);
    EXPECT_EQ(ask(e, EM_LINELENGTH, static_cast<WPARAM>(starts[i])), lengths[i]);
    EXPECT_EQ(ask(e, EM_LINEFROMCHAR, static_cast<WPARAM>(starts[i])), i);
  }
  EXPECT_EQ(ask(e, EM_LINEINDEX, 4), -1);
  EXPECT_EQ(ask(e, EM_LINEFROMCHAR, 6), 1);
  char buf[16];
  WORD size = sizeof buf;
  memcpy(buf, &size, 2);
  EXPECT_EQ(ask(e, EM_GETLINE, 1, reinterpret_cast<LPARAM>(buf)), 3);
  EXPECT_EQ(std::string(buf, 3), "cde");
  size = 2;  // the first word bounds what is copied
  memcpy(buf, &size, 2);
  EXPECT_EQ(ask(e, EM_GETLINE, 1, reinterpret_cast<LPARAM>(buf)), 2);
  EXPECT_EQ(ask(e, EM_GETLINE, 9, reinterpret_cast<LPARAM>(buf)), 0);
  // -1: the caret's line; around a selection, what of its lines is not selected.
  set_sel(e, 5, 5);
  EXPECT_EQ(ask(e, EM_LINEINDEX, 0xFFFF), 4);
  EXPECT_EQ(ask(e, EM_LINELENGTH, 0xFFFF), 3);
  EXPECT_EQ(ask(e, EM_LINEFROMCHAR, 0xFFFF), 1);
  set_sel(e, 1, 6);  // "b" .. "cd" selected: "a" and "e" left
  EXPECT_EQ(ask(e, EM_LINELENGTH, 0xFFFF), 2);
  // Scrolling by lines.
  EXPECT_TRUE(ask(e, EM_LINESCROLL, 0, MAKELONG(2, 0)));
  EXPECT_EQ(ask(e, EM_GETFIRSTVISIBLELINE), 2);
  ask(e, EM_LINESCROLL, 0, MAKELONG(static_cast<WORD>(-9), 0));
  EXPECT_EQ(ask(e, EM_GETFIRSTVISIBLELINE), 0);
  // A single-line edit is one line.
  HWND one = p.child("edit", "xyz", 0, 2);
  EXPECT_EQ(ask(one, EM_GETLINECOUNT), 1);
  EXPECT_EQ(ask(one, EM_LINELENGTH, 0), 3);
  EXPECT_FALSE(ask(one, EM_LINESCROLL, 0, 1));
}

TEST(Edit, CutCopyPasteAndClearGoThroughTheClipboard) {
  Parent p;
  HWND e = p.child("edit", "one two", 0, 1);
  set_sel(e, 0, 3);
  ask(e, WM_COPY);
  EXPECT_EQ(clipboard_text(), "one");
  EXPECT_EQ(text_of(e), "one two");
  set_sel(e, 3, 7);
  ask(e, WM_CUT);
  EXPECT_EQ(clipboard_text(), " two");
  EXPECT_EQ(text_of(e), "one");
  set_sel(e, 0, 0);
  ask(e, WM_PASTE);
  EXPECT_EQ(text_of(e), " twoone");
  EXPECT_EQ(sel(e), static_cast<DWORD>(MAKELONG(4, 4)));
  set_sel(e, 0, 1);
  ask(e, WM_CLEAR);
  EXPECT_EQ(text_of(e), "twoone");
  EXPECT_TRUE(ask(e, EM_UNDO));
  EXPECT_EQ(text_of(e), " twoone");
  // The clipboard keys: Shift+Delete cuts, Shift+Insert pastes.
  SetFocus(e);
  set_sel(e, 1, 4);
  ctltest::press(VK_SHIFT, true);
  ctltest::key(VK_DELETE);
  EXPECT_EQ(text_of(e), " one");
  set_sel(e, 4, 4);
  ctltest::key(VK_INSERT);
  ctltest::press(VK_SHIFT, false);
  EXPECT_EQ(text_of(e), " onetwo");
  // A single-line edit pastes up to the first line break.
  put_clipboard("first\r\nsecond");
  SetWindowText(e, "");
  ask(e, WM_PASTE);
  EXPECT_EQ(text_of(e), "first");
  HWND multi = p.child("edit", "", ES_MULTILINE, 2);
  ask(multi, WM_PASTE);
  EXPECT_EQ(text_of(multi), "first\r\nsecond");
  // A read-only edit neither cuts nor pastes nor clears; it copies.
  HWND ro = p.child("edit", "keep", ES_READONLY, 3);
  set_sel(ro, 0, 4);
  ask(ro, WM_CUT);
  ask(ro, WM_CLEAR);
  ask(ro, WM_PASTE);
  EXPECT_EQ(text_of(ro), "keep");
  ask(ro, WM_COPY);
  EXPECT_EQ(clipboard_text(), "keep");
  // A password edit shows its character and gives nothing to the clipboard.
  HWND pw = p.child("edit", "secret", ES_PASSWORD, 4);
  EXPECT_EQ(ask(pw, EM_GETPASSWORDCHAR), '*');
  set_sel(pw, 0, 6);
  ask(pw, WM_COPY);
  ask(pw, WM_CUT);
  EXPECT_EQ(clipboard_text(), "keep");
  EXPECT_EQ(text_of(pw), "secret");
  ask(pw, EM_SETPASSWORDCHAR, '#');
  EXPECT_EQ(ask(pw, EM_GETPASSWORDCHAR), '#');
  ask(pw, EM_SETPASSWORDCHAR, 0);
  EXPECT_EQ(GetWindowLong(pw, GWL_STYLE) & ES_PASSWORD, 0);
}

TEST(Edit, TheFocusedEditOwnsTheCaretAtItsInsertionPoint) {
  Parent p;
  HWND e = p.child("edit", "", WS_BORDER | ES_MULTILINE, 77, 0, 0, 200, 80);
  HWND other = p.child("edit", "", WS_BORDER, 78, 0, 90, 200, 20);
  SetFocus(e);
  type("abc");
  UpdateWindow(e);
  POINT at{};
  GetCaretPos(&at);
  // Text starts 2 pixels in and 1 down; the system font is 8 pixels wide.
  EXPECT_EQ(at.x, 2 + 3 * 8);
  EXPECT_EQ(at.y, 1);
  ctltest::key(VK_RETURN);
  type("d");
  UpdateWindow(e);
  GetCaretPos(&at);
  EXPECT_EQ(at.x, 2 + 8);
  EXPECT_EQ(at.y, 1 + 16);
  // Another edit taking the focus takes the caret with it.
  SetFocus(other);
  UpdateWindow(other);
  GetCaretPos(&at);
  EXPECT_EQ(at.x, 2);
  EXPECT_EQ(at.y, 1);
}
