// The platform beside what 16-bit Windows documents for the calls the system
// makes: one table per area (formatted output, strings, profiles, DrawText,
// statics, list boxes, the clipboard, menus), each row a behaviour and the
// result a program of that system relies on.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "control_support.h"
#include "env_setting.h"
#include "kvtest.h"
#include "win16/clipboard.h"
#include "win16/kernel.h"
#include "win16/listctl.h"
#include "win16/menu.h"
#include "win16/profile.h"
#include "win16/wsprintf.h"

namespace {

// ---- wsprintf ------------------------------------------------------------------

TEST(Conformance, Wsprintf) {
  struct Row {
    const char* format;
    long number;          // the argument, unless text is given
    const char* text;
    const char* want;
  } rows[] = {
      {"%d", -1, nullptr, "-1"},
      {"%u", -1, nullptr, "65535"},          // an int is 16 bits
      {"%X", -1, nullptr, "FFFF"},
      {"%x", 0x12345, nullptr, "2345"},
      {"%lx", 0x12345678, nullptr, "12345678"},
      {"%ld", -70000, nullptr, "-70000"},
      {"%lu", 70000, nullptr, "70000"},
      {"%04d", 7, nullptr, "0007"},
      {"%-4d|", 7, nullptr, "7   |"},
      {"%#x", 255, nullptr, "0xff"},
      {"%#X", 255, nullptr, "0XFF"},
      {"%c", 'A', nullptr, "A"},
      {"100%%", 0, nullptr, "100%"},
      {"%s", 0, "text", "text"},
      {"%5s|", 0, "ab", "   ab|"},
      {"%-5s|", 0, "ab", "ab   |"},
      {"%.2s", 0, "abc", "ab"},
      {"[%s]", 0, "", "[]"},
  };
  for (const Row& r : rows) {
    char out[WSPRINTF_LIMIT];
    memset(out, '#', sizeof out);
    int16_t n = r.text ? wsprintf(out, r.format, r.text) : wsprintf(out, r.format, r.number);
    EXPECT_STREQ(out, r.want) << r.format;
    EXPECT_EQ(n, static_cast<int16_t>(strlen(r.want))) << r.format;  // the length, without the NUL
  }
  // Output stops at 1024 bytes with the NUL.
  std::string wide(2000, 'x');
  char out[WSPRINTF_LIMIT + 16];
  EXPECT_EQ(wsprintf(out, "%s", wide.c_str()), WSPRINTF_LIMIT - 1);
  EXPECT_EQ(strlen(out), static_cast<size_t>(WSPRINTF_LIMIT - 1));
}

// ---- strings -------------------------------------------------------------------

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(Conformance, StringComparisonAndCase) {
  struct Compare {
    const char* a;
    const char* b;
    int cmp, cmpi;  // the sign of lstrcmp and of lstrcmpi
  } compares[] = {
      {"abc", "abc", 0, 0},
      {"abc", "ABC", -1, 0},  // the same letters: lower case first
      {"a", "B", -1, -1},     // letters by the alphabet, not by code
      {"B", "a", 1, 1},
      {"ab", "abc", -1, -1},
      {"", "a", -1, -1},
  };
  for (const Compare& c : compares) {
    EXPECT_EQ(sign(lstrcmp(c.a, c.b)), c.cmp) << c.a << " " << c.b;
    EXPECT_EQ(sign(lstrcmpi(c.a, c.b)), c.cmpi) << c.a << " " << c.b;
  }
  EXPECT_EQ(lstrlen(nullptr), 0);
  EXPECT_EQ(lstrlen("four"), 4);
  char buf[16];
  EXPECT_EQ(lstrcpy(buf, "ab"), buf);
  EXPECT_EQ(lstrcat(buf, "cd"), buf);
  EXPECT_STREQ(buf, "abcd");

  struct Case {
    const char* in;
    const char* upper;
    const char* lower;
  } cases[] = {
      {"Hello, World 1!", "HELLO, WORLD 1!", "hello, world 1!"},
      {"\xe9t\xe9", "\xc9T\xc9", "\xe9t\xe9"},  // the ANSI letters too
      {"", "", ""},
  };
  for (const Case& c : cases) {
    char u[32], l[32];
    strcpy(u, c.in);
    strcpy(l, c.in);
    EXPECT_EQ(AnsiUpper(u), u);
    EXPECT_STREQ(u, c.upper);
    EXPECT_EQ(AnsiLower(l), l);
    EXPECT_STREQ(l, c.lower);
  }
  // A value whose high word is zero is one character: converted and answered.
  struct One {
    unsigned char in, upper, lower;
  } ones[] = {{'a', 'A', 'a'}, {'Q', 'Q', 'q'}, {'5', '5', '5'}, {0xe9, 0xc9, 0xe9}};
  for (const One& o : ones) {
    auto as_ptr = [](unsigned char c) { return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(c)); };
    EXPECT_EQ(reinterpret_cast<uintptr_t>(AnsiUpper(as_ptr(o.in))), o.upper) << o.in;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(AnsiLower(as_ptr(o.in))), o.lower) << o.in;
  }
}

// ---- profiles ------------------------------------------------------------------

TEST(Conformance, PrivateProfiles) {
  kvtest::TempDir dir;
  EnvSetting windir("KV_WINDIR", dir.path());
  std::string file = dir.file("app.ini");
  const char* f = file.c_str();
  ASSERT_TRUE(WritePrivateProfileString("Main", "Name", "Jones", f));
  ASSERT_TRUE(WritePrivateProfileString("Main", "Count", "12abc", f));
  ASSERT_TRUE(WritePrivateProfileString("Main", "Gone", "x", f));
  ASSERT_TRUE(WritePrivateProfileString("Other", "Key", "v", f));
  ASSERT_TRUE(WritePrivateProfileString("Main", "Gone", nullptr, f));  // deletes the key
  struct Row {
    const char* section;
    const char* key;
    const char* def;
    int16_t size;
    const char* want;
  } rows[] = {
      {"Main", "Name", "-", 64, "Jones"},
      {"MAIN", "name", "-", 64, "Jones"},  // names without regard to case
      {"Main", "Missing", "none", 64, "none"},
      {"Nowhere", "Name", "none", 64, "none"},
      {"Main", "Gone", "deleted", 64, "deleted"},
      {"Main", "Name", "-", 4, "Jon"},  // cut to the buffer, with its NUL
  };
  for (const Row& r : rows) {
    char buf[64];
    int16_t n = GetPrivateProfileString(r.section, r.key, r.def, buf, r.size, f);
    EXPECT_STREQ(buf, r.want) << r.section << "/" << r.key;
    EXPECT_EQ(n, static_cast<int16_t>(strlen(r.want))) << r.section << "/" << r.key;
  }
  // No key: every key of the section, each with its NUL, and one more NUL.
  char keys[64];
  memset(keys, '#', sizeof keys);
  int16_t n = GetPrivateProfileString("Main", nullptr, "", keys, sizeof keys, f);
  EXPECT_EQ(std::string(keys, static_cast<size_t>(n)), std::string("Name\0Count\0", 11));
  EXPECT_EQ(keys[n], '\0');
  struct Int {
    const char* key;
    int16_t def;
    UINT want;
  } ints[] = {{"Count", 5, 12}, {"Name", 5, 0}, {"Missing", 5, 5}};
  for (const Int& i : ints) EXPECT_EQ(GetPrivateProfileInt("Main", i.key, i.def, f), i.want) << i.key;
  ASSERT_TRUE(WritePrivateProfileString("Other", nullptr, nullptr, f));  // deletes the section
  char buf[16];
  GetPrivateProfileString("Other", "Key", "none", buf, sizeof buf, f);
  EXPECT_STREQ(buf, "none");
}

// ---- DrawText --------------------------------------------------------------------

TEST(Conformance, DrawTextMeasures) {
  HDC dc = CreateCompatibleDC(0);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(dc, &tm));
  const int cw = tm.tmAveCharWidth, ch = tm.tmHeight;
  struct Row {
    const char* text;
    UINT format;
    int16_t width;       // of the rectangle given
    int right, bottom;   // of the rectangle measured, from (0, 0)
  } rows[] = {
      {"abc", DT_SINGLELINE, 200, 3 * cw, ch},
      {"&File", DT_SINGLELINE, 200, 4 * cw, ch},              // the prefix is not shown
      {"&File", DT_SINGLELINE | DT_NOPREFIX, 200, 5 * cw, ch},
      {"a&&b", DT_SINGLELINE, 200, 3 * cw, ch},               // && is one &
      {"a\nbbb", 0, 200, 3 * cw, 2 * ch},                     // lines, the widest
      {"a\nbbb", DT_SINGLELINE, 200, 5 * cw, ch},             // one line: the break is a character
      {"aaa bbb", DT_WORDBREAK, static_cast<int16_t>(4 * cw), 4 * cw, 2 * ch},  // broken at the blank
      {"", DT_SINGLELINE, 200, 0, ch},
  };
  for (const Row& r : rows) {
    RECT rc{0, 0, r.width, 0};
    int16_t h = DrawText(dc, r.text, -1, &rc, r.format | DT_CALCRECT);
    EXPECT_EQ(rc.left, 0) << r.text;
    EXPECT_EQ(rc.top, 0) << r.text;
    EXPECT_EQ(rc.right, r.right) << r.text;
    EXPECT_EQ(rc.bottom, r.bottom) << r.text;
    EXPECT_EQ(h, r.bottom) << r.text;  // the answer is the height
  }
  // In a mapping mode whose y axis points up, the text goes down from the
  // top: the bottom measured is below 0, the height in logical units.
  SetMapMode(dc, MM_HIENGLISH);
  RECT rc{0, 0, 10000, 0};
  int16_t h = DrawText(dc, "abc", -1, &rc, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_GT(h, 0);
  EXPECT_EQ(rc.bottom, -h);
  EXPECT_GT(rc.right, 0);
  SIZE extent;
  GetTextExtentPoint(dc, "abc", 3, &extent);
  EXPECT_EQ(rc.right, extent.cx);
  EXPECT_EQ(h, extent.cy);
  // Drawn so, the second line lies below the first on the screen.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 100, 60);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SetMapMode(dc, MM_TEXT);
  RECT all{0, 0, 100, 60};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetMapMode(dc, MM_HIENGLISH);
  RECT text{0, 0, 10000, -10000};
  EXPECT_EQ(DrawText(dc, "a\nb", -1, &text, 0), 2 * h);
  SetMapMode(dc, MM_TEXT);
  auto inked_rows = [&](int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < cw; ++x) n += GetPixel(dc, static_cast<int16_t>(x), static_cast<int16_t>(y)) != RGB(255, 255, 255);
    return n;
  };
  EXPECT_GT(inked_rows(0, ch), 0) << "the first line at the top";
  EXPECT_GT(inked_rows(ch, 2 * ch), 0) << "the second line below it";
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// ---- statics ---------------------------------------------------------------------

TEST(Conformance, Statics) {
  ctltest::Parent p;
  struct Row {
    DWORD style;
    const char* text;
  } rows[] = {{SS_LEFT, "Name:"}, {SS_CENTER, "Centre"}, {SS_RIGHT, "Right"}, {SS_LEFTNOWORDWRAP, "Plain"},
              {SS_SIMPLE, "Simple"}, {SS_BLACKFRAME, ""}};
  WORD id = 10;
  for (const Row& r : rows) {
    HWND s = p.child("static", r.text, r.style, id++);
    ASSERT_NE(s, 0);
    EXPECT_EQ(ctltest::text_of(s), r.text);
    EXPECT_EQ(SendMessage(s, WM_GETDLGCODE, 0, 0), DLGC_STATIC) << r.style;
    SetWindowText(s, "changed");
    EXPECT_EQ(ctltest::text_of(s), "changed");
    EXPECT_EQ(GetWindowTextLength(s), 7);
  }
}

// ---- list boxes ------------------------------------------------------------------

TEST(Conformance, ListBoxes) {
  ctltest::Parent p;
  HWND lb = p.child("listbox", "", LBS_SORT | LBS_NOTIFY, 20, 10, 10, 120, 100);
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), LB_ERR);  // nothing selected at first
  struct Add {
    const char* text;
    LRESULT index;
  } adds[] = {{"pear", 0}, {"apple", 0}, {"Banana", 1}, {"cherry", 2}, {"apple pie", 1}};
  for (const Add& a : adds)
    EXPECT_EQ(SendMessage(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(a.text)), a.index) << a.text;
  // apple, apple pie, Banana, cherry, pear
  struct Find {
    UINT message;
    int start;
    const char* text;
    LRESULT want;
  } finds[] = {
      {LB_FINDSTRING, -1, "APP", 0},           // a prefix, without regard to case
      {LB_FINDSTRING, 0, "app", 1},            // from the item after start
      {LB_FINDSTRING, 1, "app", 0},            // wrapping round
      {LB_FINDSTRING, -1, "kiwi", LB_ERR},
      {LB_FINDSTRINGEXACT, -1, "APPLE", 0},
      {LB_FINDSTRINGEXACT, -1, "appl", LB_ERR},
      {LB_SELECTSTRING, -1, "ch", 3},
  };
  for (const Find& f : finds)
    EXPECT_EQ(SendMessage(lb, f.message, static_cast<WPARAM>(f.start), reinterpret_cast<LPARAM>(f.text)), f.want)
        << f.text;
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 3);
  char buf[32];
  EXPECT_EQ(SendMessage(lb, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(buf)), 6);
  EXPECT_STREQ(buf, "Banana");
  EXPECT_EQ(SendMessage(lb, LB_GETTEXTLEN, 1, 0), 9);
  EXPECT_EQ(SendMessage(lb, LB_GETTEXTLEN, 9, 0), LB_ERR);
  EXPECT_EQ(SendMessage(lb, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);  // clears the selection
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessage(lb, LB_DELETESTRING, 0, 0), 4);  // the count left
  EXPECT_EQ(SendMessage(lb, LB_DELETESTRING, 7, 0), LB_ERR);
  EXPECT_EQ(SendMessage(lb, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("zz")), 4);
  EXPECT_EQ(SendMessage(lb, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("aa")), 0);  // no sorting on insert
  EXPECT_EQ(SendMessage(lb, LB_GETCOUNT, 0, 0), 6);
  SendMessage(lb, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessage(lb, LB_GETCOUNT, 0, 0), 0);
  // Whole items only, unless the style says otherwise.
  struct Height {
    DWORD style;
    int16_t asked;
    int client;  // the client height it keeps
  } heights[] = {{0, 100, 96}, {0, 40, 32}, {0, 32, 32}, {LBS_NOINTEGRALHEIGHT, 100, 100}};
  for (const Height& h : heights) {
    HWND l = p.child("listbox", "", h.style, 21, 150, 10, 100, h.asked);
    LRESULT item = SendMessage(l, LB_GETITEMHEIGHT, 0, 0);
    ASSERT_EQ(item, 16);
    RECT c;
    GetClientRect(l, &c);
    EXPECT_EQ(c.bottom, h.client) << h.style << " " << h.asked;
    SetWindowPos(l, 0, 0, 0, 100, static_cast<int16_t>(h.asked + 5), SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(l, &c);
    if (!(h.style & LBS_NOINTEGRALHEIGHT)) {
      EXPECT_EQ(c.bottom % item, 0) << h.asked;  // and when sized
    }
    DestroyWindow(l);
  }
}

// ---- the clipboard ---------------------------------------------------------------

TEST(Conformance, Clipboard) {
  ctltest::Parent p;
  HWND other = CreateWindow(desktest::logging_class(), "Other", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 1, nullptr);
  HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, 6);
  strcpy(static_cast<char*>(GlobalLock(text)), "hello");
  GlobalUnlock(text);
  EXPECT_EQ(SetClipboardData(CF_TEXT, text), 0);  // not open by the caller
  EXPECT_EQ(GetClipboardData(CF_TEXT), 0);
  ASSERT_TRUE(OpenClipboard(p.h));
  EXPECT_FALSE(OpenClipboard(other));  // one opener at a time
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardOwner(), p.h);
  EXPECT_EQ(SetClipboardData(CF_TEXT, text), text);
  UINT mine = RegisterClipboardFormat("Kolvane Rows");
  EXPECT_GE(mine, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormat("KOLVANE ROWS"), mine);  // the name without regard to case
  EXPECT_EQ(RegisterClipboardFormat(""), 0u);
  EXPECT_EQ(SetClipboardData(mine, 0), 0);  // known, without data
  EXPECT_EQ(CountClipboardFormats(), 2);
  EXPECT_EQ(EnumClipboardFormats(0), static_cast<UINT>(CF_TEXT));  // in the order set
  EXPECT_EQ(EnumClipboardFormats(CF_TEXT), mine);
  EXPECT_EQ(EnumClipboardFormats(mine), 0u);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
  ASSERT_TRUE(OpenClipboard(other));  // any window reads what was left
  HGLOBAL got = GetClipboardData(CF_TEXT);
  ASSERT_NE(got, 0);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(got)), "hello");
  GlobalUnlock(got);
  EXPECT_EQ(GetClipboardData(mine), 0);
  EmptyClipboard();
  CloseClipboard();
  DestroyWindow(other);
}

// ---- menus -----------------------------------------------------------------------

TEST(Conformance, Menus) {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  ASSERT_TRUE(AppendMenu(file, MF_STRING, 101, "&Open...\tCtrl+O"));
  ASSERT_TRUE(AppendMenu(file, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenu(file, MF_STRING | MF_CHECKED, 102, "&Wrap"));
  ASSERT_TRUE(AppendMenu(file, MF_STRING | MF_GRAYED, 103, "E&xit"));
  ASSERT_TRUE(AppendMenu(bar, MF_POPUP, file, "&File"));
  EXPECT_EQ(GetMenuItemCount(bar), 1);
  EXPECT_EQ(GetMenuItemCount(file), 4);
  EXPECT_EQ(GetMenuItemCount(0x7777), -1);
  EXPECT_EQ(GetSubMenu(bar, 0), file);
  EXPECT_EQ(GetMenuItemID(bar, 0), 0xFFFFu);  // a pop-up has no command
  EXPECT_EQ(GetMenuItemID(file, 0), 101u);
  char buf[64];
  EXPECT_EQ(GetMenuString(bar, 101, buf, sizeof buf, MF_BYCOMMAND), 15);  // found in the pop-up
  EXPECT_STREQ(buf, "&Open...\tCtrl+O");
  EXPECT_EQ(GetMenuString(file, 0, buf, 6, MF_BYPOSITION), 5);  // cut to the buffer
  EXPECT_STREQ(buf, "&Open");
  struct State {
    UINT item, flags, want;
  } states[] = {
      {101, MF_BYCOMMAND, MF_UNCHECKED | MF_ENABLED},
      {102, MF_BYCOMMAND, MF_CHECKED},
      {103, MF_BYCOMMAND, MF_GRAYED},
      {1, MF_BYPOSITION, MF_SEPARATOR},
      {999, MF_BYCOMMAND, 0xFFFFu},
  };
  for (const State& s : states) EXPECT_EQ(GetMenuState(file, s.item, s.flags), s.want) << s.item;
  EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION) >> 8, 4u);  // a pop-up: its item count in the high byte
  // Checking and enabling answer the state before.
  struct Change {
    BOOL (*call)(HMENU, UINT, UINT);
    UINT item, flags;
    BOOL before;
  } changes[] = {
      {CheckMenuItem, 102, MF_BYCOMMAND | MF_UNCHECKED, MF_CHECKED},
      {CheckMenuItem, 102, MF_BYCOMMAND | MF_UNCHECKED, MF_UNCHECKED},
      {CheckMenuItem, 0, MF_BYPOSITION | MF_CHECKED, MF_UNCHECKED},
      {CheckMenuItem, 999, MF_BYCOMMAND | MF_CHECKED, -1},
      {EnableMenuItem, 103, MF_BYCOMMAND | MF_ENABLED, MF_GRAYED},
      {EnableMenuItem, 101, MF_BYCOMMAND | MF_GRAYED, MF_ENABLED},
      {EnableMenuItem, 999, MF_BYCOMMAND | MF_ENABLED, -1},
  };
  for (const Change& c : changes) EXPECT_EQ(c.call(file, c.item, c.flags), c.before) << c.item;
  EXPECT_EQ(GetMenuState(file, 101, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED | MF_GRAYED));
  ASSERT_TRUE(ModifyMenu(file, 102, MF_BYCOMMAND | MF_STRING, 104, "&Bold"));
  EXPECT_EQ(GetMenuItemID(file, 2), 104u);
  EXPECT_EQ(GetMenuString(file, 104, buf, sizeof buf, MF_BYCOMMAND), 5);
  ASSERT_TRUE(DeleteMenu(file, 1, MF_BYPOSITION));  // the separator
  EXPECT_EQ(GetMenuItemCount(file), 3);
  EXPECT_FALSE(DeleteMenu(file, 999, MF_BYCOMMAND));
  ASSERT_TRUE(RemoveMenu(bar, 0, MF_BYPOSITION));  // the pop-up lives on
  EXPECT_TRUE(IsMenu(file));
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_TRUE(DestroyMenu(file));
  EXPECT_FALSE(IsMenu(file));
}

// ---- painting a form -----------------------------------------------------------

// A parent without WS_CLIPCHILDREN paints over its children, so a whole
// refresh of it (InvalidateRect(parent, NULL, TRUE), UpdateWindow) repaints
// the controls in that area too; with the style, the children are left alone.
TEST(Conformance, ARefreshOfAParentRepaintsItsChildren) {
  for (DWORD clip : {0ul, static_cast<unsigned long>(WS_CLIPCHILDREN)}) {
    HWND top = CreateWindow(desktest::logging_class(), "Form", WS_OVERLAPPED | WS_VISIBLE | clip, 0, 0, 300, 200,
                            0, 0, 1, nullptr);
    HWND inside = CreateWindow(desktest::logging_class(), "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, top, 1, 1,
                               nullptr);
    HWND button = CreateWindow("button", "OK", WS_CHILD | WS_VISIBLE, 80, 10, 60, 24, top, 2, 1, nullptr);
    ctltest::pump();
    desktest::log().clear();
    InvalidateRect(top, nullptr, TRUE);
    UpdateWindow(top);
    auto painted = [&](HWND h) {
      for (const desktest::Seen& s : desktest::log())
        if (s.hwnd == h && s.message == WM_PAINT) return true;
      return false;
    };
    EXPECT_TRUE(painted(top));
    EXPECT_EQ(painted(inside), clip == 0) << clip;
    RECT r;
    EXPECT_FALSE(GetUpdateRect(inside, &r, FALSE));  // nothing left to paint
    EXPECT_EQ(GetUpdateRect(button, &r, FALSE), FALSE);
    // A part of the parent: only the children in it.
    ctltest::pump();
    desktest::log().clear();
    RECT part{0, 0, 70, 40};
    InvalidateRect(top, &part, TRUE);
    EXPECT_EQ(GetUpdateRect(inside, &r, FALSE), clip == 0 ? TRUE : FALSE) << clip;
    EXPECT_FALSE(GetUpdateRect(button, &r, FALSE));
    UpdateWindow(top);
    EXPECT_EQ(painted(inside), clip == 0) << clip;
    DestroyWindow(top);
  }
}

}  // namespace
