// A whole application window as the runtime builds one: a frame with a menu
// bar and window list, an MDI client with three sheets, and on the first
// sheet a push button, a check box, a radio group, a single- and a multi-line
// edit, a sorted list box and a drop-down combo box, driven by scripted
// clicks and keys through the frame's message loop.
#include <gtest/gtest.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "control_support.h"
#include "mdi_support.h"
#include "win16/kernel.h"
#include "win16/listctl.h"
#include "win16/menu_testhooks.h"
#include "win16/screenshot.h"

namespace {

using mditest::rect_in_parent;
using mditest::same;

// The ids run from 1001 to 1009 in this order. The three radio buttons must stay consecutive, 1003
// to 1005, because CheckRadioButton is given kLeft and kRight as the ends of a range.
enum : WORD { kPush = 1001, kCheck, kLeft, kCentre, kRight, kLine, kText, kList, kCombo };

// GoogleTest builds a new fixture for each test, so the frame, its sheets and the controls start
// from the same state whatever an earlier test clicked or closed.
struct FrameTest : ::testing::Test {
  mditest::Frame f{800, 600};
  HWND controls = 0, notes = 0, log = 0;
  HWND push = 0, check = 0, left = 0, centre = 0, right = 0, line = 0, text = 0, list = 0, combo = 0;

  // Makes a visible child of the Controls sheet, so that sheet has to exist first. The id travels
  // in the menu argument, as it does for child windows.
  HWND make(const char* cls, const char* title, DWORD style, WORD id, int16_t x, int16_t y, int16_t cx,
            int16_t cy) const {
    return CreateWindow(cls, title, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, controls, id, 1, nullptr);
  }

  void SetUp() override {
    controls = f.sheet("Controls");
    notes = f.sheet("Notes");
    log = f.sheet("Log");
    push = make("button", "&Apply", BS_PUSHBUTTON | WS_TABSTOP, kPush, 10, 10, 90, 24);
    check = make("button", "&Bold", BS_AUTOCHECKBOX | WS_TABSTOP, kCheck, 10, 40, 120, 20);
    // WS_GROUP here opens the radio group and WS_GROUP on the single-line edit closes it. The
    // automatic buttons clear one another within those bounds, so a control created in between
    // would join the group.
    left = make("button", "&Left", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, kLeft, 10, 64, 120, 20);
    centre = make("button", "&Centre", BS_AUTORADIOBUTTON, kCentre, 10, 86, 120, 20);
    right = make("button", "&Right", BS_AUTORADIOBUTTON, kRight, 10, 108, 120, 20);
    line = make("edit", "", WS_BORDER | ES_AUTOHSCROLL | WS_GROUP | WS_TABSTOP, kLine, 150, 10, 200, 24);
    text = make("edit", "", ES_MULTILINE | ES_WANTRETURN | WS_BORDER | WS_VSCROLL | WS_TABSTOP, kText, 150,
                40, 200, 80);
    list = make("listbox", "", LBS_SORT | LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP, kList, 150, 130,
                200, 100);
    combo = make("combobox", "", CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP, kCombo, 10, 140, 130, 120);
    // Both lists get the same strings, but only the list box sorts: it holds apple, fig, pear,
    // while the combo box keeps pear, apple, fig. Tests that pick by index depend on this
    // difference.
    for (const char* s : {"pear", "apple", "fig"}) {
      SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    }
    // Raising Controls after all three sheets exist gives the front-to-back order Controls, Log,
    // Notes, which the sheet-key and tiling tests count on.
    SendMessage(f.client, WM_MDIACTIVATE, controls, 0);
    // Drops what building the window recorded, so a test finds just the notifications it caused
    // itself.
    desktest::log().clear();
  }

  // The frame's message loop: the sheet keys first, as the runtime's loop does.
  void pump() const {
    MSG m;
    // PeekMessage returns false on an empty queue instead of waiting, which hands control back to
    // the test. Characters that TranslateMessage posts are picked up by a later turn of the same
    // loop.
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE))
      if (!TranslateMDISysAccel(f.client, &m)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
  }
  // Moves the key one way and handles the result at once. A modifier pressed with true stays down
  // over later calls, so the test must release it itself.
  void press(UINT vk, bool down) const {
    w16::input_key(vk, down);
    pump();
  }
  void key(UINT vk) const {
    press(vk, true);
    press(vk, false);
  }
  // Letters work because their virtual key codes equal the upper-case ASCII codes; with no Shift
  // held they arrive in lower case. Use letters, digits and spaces here: most punctuation has
  // other key codes, for instance '.' has the value of VK_DELETE.
  void type(const char* s) const {
    for (; *s; ++s) key(*s == ' ' ? VK_SPACE : static_cast<UINT>(toupper(static_cast<unsigned char>(*s))));
  }
  // Neither message carries a buffer size, so an item may have at most 63 characters plus its
  // terminator.
  std::string item(HWND lb, int i, bool is_combo = false) const {
    char buf[64] = {};
    SendMessage(lb, is_combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    return buf;
  }
};

TEST_F(FrameTest, WindowListNamesTheSheetsAndChoosingOneActivatesIt) {
  std::vector<std::string> l = f.window_list();
  // Three entries come before the sheets, so the sheets sit at 3 to 5. They are numbered in order
  // of creation, not z-order, which makes kFirstSheet + 2 the Log sheet.
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[3], "&1 Controls");
  EXPECT_EQ(l[4], "&2 Notes");
  EXPECT_EQ(l[5], "&3 Log");
  EXPECT_TRUE(GetMenuState(f.window_menu, mditest::kFirstSheet, MF_BYCOMMAND) & MF_CHECKED);
  ASSERT_TRUE(w16::menu_choose(f.frame, mditest::kFirstSheet + 2));
  pump();
  EXPECT_EQ(f.active(), log);
  EXPECT_TRUE(GetMenuState(f.window_menu, mditest::kFirstSheet + 2, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_FALSE(GetMenuState(f.window_menu, mditest::kFirstSheet, MF_BYCOMMAND) & MF_CHECKED);
}

TEST_F(FrameTest, SheetKeysWalkTheSheetsThroughTheMessageLoop) {
  SetFocus(line);
  // Control stays down over both F6 strokes, so each is seen as Ctrl+F6 and moves on one sheet:
  // Controls to Log, then Log to Notes.
  press(VK_CONTROL, true);
  key(VK_F6);
  EXPECT_EQ(f.active(), log);  // z-order was controls, log, notes
  key(VK_F6);
  EXPECT_EQ(f.active(), notes);
  press(VK_CONTROL, false);
  press(VK_CONTROL, true);
  key(VK_F4);  // closes the active sheet
  press(VK_CONTROL, false);
  EXPECT_FALSE(IsWindow(notes));
  // Six entries less the closed Notes sheet.
  EXPECT_EQ(f.window_list().size(), 5u);
}

TEST_F(FrameTest, PushButtonClickNotifiesItsSheet) {
  ASSERT_TRUE(w16::control_click(push));
  EXPECT_EQ(ctltest::notes(push), (std::vector<WORD>{BN_CLICKED}));
  EXPECT_EQ(GetFocus(), push);
  // The space key presses it too.
  desktest::log().clear();
  // The click above left the focus on the button, so the key goes there. The button needs both the
  // press and the release to count as one click.
  key(VK_SPACE);
  EXPECT_EQ(ctltest::notes(push), (std::vector<WORD>{BN_CLICKED}));
}

TEST_F(FrameTest, CheckBoxClicksTurnItsCheckOver) {
  EXPECT_EQ(IsDlgButtonChecked(controls, kCheck), 0u);
  w16::control_click(check);
  EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), 1);
  w16::control_click(check);
  EXPECT_EQ(IsDlgButtonChecked(controls, kCheck), 0u);
  EXPECT_EQ(ctltest::notes(check), (std::vector<WORD>{BN_CLICKED, BN_CLICKED}));
}

TEST_F(FrameTest, RadioGroupKeepsOneChecked) {
  w16::control_click(centre);
  EXPECT_EQ(IsDlgButtonChecked(controls, kCentre), 1u);
  w16::control_click(right);
  EXPECT_EQ(IsDlgButtonChecked(controls, kRight), 1u);
  EXPECT_EQ(IsDlgButtonChecked(controls, kCentre), 0u);
  EXPECT_EQ(IsDlgButtonChecked(controls, kLeft), 0u);
  // Setting the group from code sends no click notification, so the last check still finds just
  // the one from the mouse click on the right button.
  CheckRadioButton(controls, kLeft, kRight, kLeft);
  EXPECT_EQ(IsDlgButtonChecked(controls, kLeft), 1u);
  EXPECT_EQ(IsDlgButtonChecked(controls, kRight), 0u);
  EXPECT_EQ(ctltest::notes(right), (std::vector<WORD>{BN_CLICKED}));
}

TEST_F(FrameTest, SingleLineEditTakesTypedKeys) {
  SetFocus(line);
  desktest::log().clear();
  type("hello world");
  EXPECT_EQ(ctltest::text_of(line), "hello world");
  // The low word is the start of the selection and the high word its end. Equal values mean an
  // empty selection, here the caret behind the 11 typed characters.
  EXPECT_EQ(SendMessage(line, EM_GETSEL, 0, 0), MAKELONG(11, 11));
  EXPECT_TRUE(SendMessage(line, EM_GETMODIFY, 0, 0));
  std::vector<WORD> n = ctltest::notes(line);
  EXPECT_EQ(std::count(n.begin(), n.end(), EN_CHANGE), 11);
  key(VK_BACK);
  EXPECT_EQ(ctltest::text_of(line), "hello worl");
  key(VK_RETURN);  // a single line takes no line break
  EXPECT_EQ(ctltest::text_of(line), "hello worl");
  // The text has 10 characters at this point, so "a" and "b" fill it to 12 and "c" is refused,
  // which makes EN_MAXTEXT the last notification.
  SendMessage(line, EM_LIMITTEXT, 12, 0);
  type("abc");
  EXPECT_EQ(ctltest::text_of(line), "hello worlab");
  EXPECT_EQ(ctltest::notes(line).back(), EN_MAXTEXT);
}

TEST_F(FrameTest, MultiLineEditBreaksLinesOnReturn) {
  SetFocus(text);
  type("one");
  key(VK_RETURN);
  type("two");
  EXPECT_EQ(ctltest::text_of(text), "one\r\ntwo");
  EXPECT_EQ(SendMessage(text, EM_GETLINECOUNT, 0, 0), 2);
  // "one" takes 3 characters and the line break 2, so the second line starts at 5. EM_LINELENGTH
  // below takes such a character position, not a line number, and -1 asks EM_LINEFROMCHAR for the
  // caret's line.
  EXPECT_EQ(SendMessage(text, EM_LINEINDEX, 1, 0), 5);
  EXPECT_EQ(SendMessage(text, EM_LINELENGTH, 5, 0), 3);
  EXPECT_EQ(SendMessage(text, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0), 1);
}

TEST_F(FrameTest, SortedListBoxOrdersAndReportsClicks) {
  ASSERT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(item(list, 0), "apple");
  EXPECT_EQ(item(list, 1), "fig");
  EXPECT_EQ(item(list, 2), "pear");
  // The new string sorts in between apple and fig and its index comes back. From here on fig is at
  // 2 and pear at 3.
  EXPECT_EQ(SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("banana")), 1);
  ASSERT_TRUE(w16::list_click(list, 2, false));
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(item(list, 2), "fig");
  ASSERT_TRUE(w16::list_click(list, 3, true));
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 3);
  std::vector<WORD> n = ctltest::notes(list);
  // The double click on pear also moves the selection, so it adds a second LBN_SELCHANGE besides
  // its LBN_DBLCLK.
  EXPECT_EQ(std::count(n.begin(), n.end(), LBN_SELCHANGE), 2);
  EXPECT_EQ(std::count(n.begin(), n.end(), LBN_DBLCLK), 1);
  // Starting after -1 searches from the first item, and "pe" matches as a prefix.
  EXPECT_EQ(SendMessage(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("pe")), 3);
}

TEST_F(FrameTest, DropDownComboSelectsAndTakesTyping) {
  EXPECT_EQ(item(combo, 0, true), "pear");  // as added: a combo box without CBS_SORT keeps the order
  SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
  HWND drop = 0;
  // The drop-down list is looked up by class among the combo box's own children, with letter case
  // ignored.
  for (HWND c = GetWindow(combo, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[16];
    GetClassName(c, cls, sizeof cls);
    if (lstrcmpi(cls, "listbox") == 0) drop = c;
  }
  ASSERT_TRUE(drop);
  ASSERT_TRUE(w16::list_click(drop, 2, false));
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(ctltest::text_of(combo), item(combo, 2, true));
  std::vector<WORD> n = ctltest::notes(combo);
  EXPECT_EQ(std::count(n.begin(), n.end(), CBN_SELCHANGE), 1);
  // Typing goes to its edit field.
  HWND edit = GetWindow(combo, GW_CHILD);
  for (; edit; edit = GetWindow(edit, GW_HWNDNEXT)) {
    char cls[16];
    GetClassName(edit, cls, sizeof cls);
    if (lstrcmpi(cls, "edit") == 0) break;
  }
  ASSERT_TRUE(edit);
  SetFocus(edit);
  // The 16-bit message packs start and end into lParam; 0 and -1 select the whole text. The first
  // letter typed therefore replaces "fig", and four letters give four changes.
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, -1));
  desktest::log().clear();
  type("kiwi");
  EXPECT_EQ(ctltest::text_of(combo), "kiwi");
  n = ctltest::notes(combo);
  EXPECT_EQ(std::count(n.begin(), n.end(), CBN_EDITCHANGE), 4);
}

TEST_F(FrameTest, TileAndCascadeGiveTheDocumentedRectangles) {
  RECT cr;
  GetClientRect(f.client, &cr);
  const int16_t W = cr.right, H = cr.bottom;
  ASSERT_EQ(W, 792);
  ASSERT_EQ(H, 554);
  // Three sheets, z-order controls, log, notes: two columns, the second holds two.
  SendMessage(f.client, WM_MDITILE, MDITILE_VERTICAL, 0);
  // With a client area of 792 by 554 the halves are 396 and 277. The front sheet gets the
  // undivided column, and the other two share the second one in z-order. The casts are needed
  // because W / 2 is an int, which braces won't narrow to int16_t.
  EXPECT_TRUE(same(rect_in_parent(controls), RECT{0, 0, static_cast<int16_t>(W / 2), H}));
  EXPECT_TRUE(same(rect_in_parent(log), RECT{static_cast<int16_t>(W / 2), 0, W, static_cast<int16_t>(H / 2)}));
  EXPECT_TRUE(same(rect_in_parent(notes), RECT{static_cast<int16_t>(W / 2), static_cast<int16_t>(H / 2), W, H}));
  SendMessage(f.client, WM_MDITILE, MDITILE_HORIZONTAL, 0);
  EXPECT_TRUE(same(rect_in_parent(controls), RECT{0, 0, W, static_cast<int16_t>(H / 2)}));
  EXPECT_TRUE(same(rect_in_parent(log), RECT{0, static_cast<int16_t>(H / 2), static_cast<int16_t>(W / 2), H}));
  EXPECT_TRUE(same(rect_in_parent(notes), RECT{static_cast<int16_t>(W / 2), static_cast<int16_t>(H / 2), W, H}));
  SendMessage(f.client, WM_MDICASCADE, 0, 0);
  // Two steps of 24 are taken off the size, giving 744 by 506, so the third sheet, placed at 48,
  // ends exactly at 792 by 554. The rearmost sheet goes first and the active one last.
  const int16_t cx = W - 48, cy = H - 48;
  EXPECT_TRUE(same(rect_in_parent(notes), RECT{0, 0, cx, cy}));
  EXPECT_TRUE(same(rect_in_parent(log), RECT{24, 24, static_cast<int16_t>(24 + cx), static_cast<int16_t>(24 + cy)}));
  EXPECT_TRUE(same(rect_in_parent(controls), RECT{48, 48, static_cast<int16_t>(48 + cx), static_cast<int16_t>(48 + cy)}));
  EXPECT_EQ(f.active(), controls);
}

// The folder for pictures of the build: $KV_BUILD_DIR/test-output, else
// beside the test program's folder.
std::string output_folder() {
  std::string base;
  // An empty variable counts as unset.
  if (const char* b = getenv("KV_BUILD_DIR"); b && *b) {
    base = b;
  } else {
    char exe[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    base = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(".");
    // The first cut removes the program's name, the second its folder: /b/tests/prog becomes /b.
    // The fallback "." has no slash and stays as it is.
    for (int i = 0; i < 2; ++i) base = base.substr(0, base.find_last_of('/'));
  }
  std::string dir = base + "/test-output";
  // The result is ignored because the folder may be there from an earlier run. Just the last level
  // is created, so the base folder must exist.
  mkdir(dir.c_str(), 0755);
  return dir;
}

TEST_F(FrameTest, ScreenshotOfTheFrameIsWritten) {
  SendMessage(f.client, WM_MDITILE, MDITILE_VERTICAL, 0);
  SetWindowText(line, "single line");
  SetWindowText(text, "first line\r\nsecond line");
  // Index 1 in the sorted list and index 2 in the combo box are both "fig".
  SendMessage(list, LB_SETCURSEL, 1, 0);
  SendMessage(combo, CB_SETCURSEL, 2, 0);
  CheckDlgButton(controls, kCheck, 1);
  CheckRadioButton(controls, kLeft, kRight, kCentre);
  std::string png = output_folder() + "/frame.png";
  ASSERT_TRUE(w16::window_screenshot(f.frame, png.c_str()));
  FILE* in = fopen(png.c_str(), "rb");
  ASSERT_TRUE(in);
  unsigned char sig[8] = {};
  EXPECT_EQ(fread(sig, 1, 8, in), 8u);
  fclose(in);
  // The test reads back the letters of the PNG signature, which follow its first byte; the picture
  // itself is not compared.
  EXPECT_EQ(sig[1], 'P');
  EXPECT_EQ(sig[2], 'N');
  EXPECT_EQ(sig[3], 'G');
  printf("frame screenshot: %s\n", png.c_str());
}

}  // namespace
