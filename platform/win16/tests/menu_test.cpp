#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "desk_support.h"
#include "menu_support.h"
#include "win16/menu.h"
#include "win16/menu_testhooks.h"
#include "win16/module_testhooks.h"
#include "win16/testhooks.h"

using desktest::logging_class;

namespace {

constexpr UINT kClick = MF_HILITE | MF_MOUSESELECT;  // what a click adds to WM_MENUSELECT

struct MenuMsg {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const MenuMsg&) const = default;
};

// The menu messages the window received, in order.
std::vector<MenuMsg> menu_messages(HWND h) {
  std::vector<MenuMsg> out;
  for (const desktest::Seen& s : desktest::log())
    if (s.hwnd == h && (s.message == WM_INITMENU || s.message == WM_INITMENUPOPUP ||
                        s.message == WM_MENUSELECT))
      out.push_back(MenuMsg{s.message, s.wParam, s.lParam});
  return out;
}

// The command messages waiting in the queue for the window (taken out).
std::vector<MSG> take_commands(HWND h) {
  std::vector<MSG> out;
  MSG m;
  while (PeekMessage(&m, h, WM_COMMAND, WM_SYSCOMMAND, PM_REMOVE | PM_NOYIELD)) out.push_back(m);
  return out;
}

std::string text_of(HMENU m, UINT item, UINT flags, int16_t size = 64) {
  char buf[64];
  GetMenuString(m, item, buf, size, flags);
  return buf;
}

// File (New 101, separator, Recent > (One 111, Two 112)), Edit (Copy 201 grayed).
struct Bar {
  HMENU bar, file, recent, edit;
  Bar() {
    bar = CreateMenu();
    file = CreatePopupMenu();
    recent = CreatePopupMenu();
    edit = CreatePopupMenu();
    AppendMenu(recent, MF_STRING, 111, "One");
    AppendMenu(recent, MF_STRING | MF_CHECKED, 112, "Two");
    AppendMenu(file, MF_STRING, 101, "&New");
    AppendMenu(file, MF_SEPARATOR, 0, nullptr);
    AppendMenu(file, MF_POPUP, recent, "&Recent");
    AppendMenu(edit, MF_STRING | MF_GRAYED, 201, "&Copy");
    AppendMenu(bar, MF_POPUP, file, "&File");
    AppendMenu(bar, MF_POPUP, edit, "&Edit");
  }
};

}  // namespace

TEST(Menu, ItemsAnswerByPositionAndByCommandThroughPopups) {
  unsigned base = w16::menu_live_count();
  Bar b;
  EXPECT_EQ(w16::menu_live_count(), base + 4);
  EXPECT_EQ(GetMenuItemCount(b.bar), 2);
  EXPECT_EQ(GetMenuItemCount(b.file), 3);
  EXPECT_EQ(GetSubMenu(b.bar, 0), b.file);
  EXPECT_EQ(GetSubMenu(b.file, 0), 0);  // a plain item opens nothing
  EXPECT_EQ(GetSubMenu(b.bar, 5), 0);
  EXPECT_EQ(GetMenuItemID(b.file, 0), 101);
  EXPECT_EQ(GetMenuItemID(b.file, 1), 0);        // separator
  EXPECT_EQ(GetMenuItemID(b.file, 2), 0xFFFF);   // pop-up
  EXPECT_EQ(GetMenuItemID(b.file, 9), 0xFFFF);
  // A pop-up item's state has its item count in the high byte.
  EXPECT_EQ(GetMenuState(b.bar, 0, MF_BYPOSITION), MAKEWORD(MF_POPUP, 3));
  EXPECT_EQ(GetMenuState(b.file, 2, MF_BYPOSITION | MF_POPUP), MAKEWORD(MF_POPUP, 2));
  EXPECT_EQ(GetMenuState(b.file, 1, MF_BYPOSITION), MF_SEPARATOR);
  // By command, the search goes into every pop-up.
  EXPECT_EQ(GetMenuState(b.bar, 112, MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(GetMenuState(b.bar, 201, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(GetMenuState(b.bar, 999, MF_BYCOMMAND), 0xFFFF);
  EXPECT_EQ(text_of(b.bar, 111, MF_BYCOMMAND), "One");
  EXPECT_EQ(text_of(b.bar, 0, MF_BYPOSITION), "&File");
  EXPECT_EQ(text_of(b.file, 0, MF_BYPOSITION, 3), "&N");  // cut to size - 1
  char buf[8] = "x";
  EXPECT_EQ(GetMenuString(b.bar, 999, buf, sizeof buf, MF_BYCOMMAND), 0);
  EXPECT_STREQ(buf, "");

  // Check and enable answer the previous state, -1 for no such item.
  EXPECT_EQ(CheckMenuItem(b.bar, 111, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
  EXPECT_EQ(CheckMenuItem(b.bar, 111, MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(GetMenuState(b.recent, 0, MF_BYPOSITION), 0u);
  EXPECT_EQ(CheckMenuItem(b.bar, 999, MF_CHECKED), -1);
  EXPECT_EQ(EnableMenuItem(b.bar, 201, MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(b.bar, 1, MF_BYPOSITION | MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(GetMenuState(b.bar, 1, MF_BYPOSITION), MAKEWORD(MF_POPUP | MF_GRAYED, 1));
  EXPECT_EQ(EnableMenuItem(b.bar, 7, MF_BYPOSITION | MF_GRAYED), -1);
  EXPECT_EQ(GetMenuItemCount(0x1234), -1);

  // A pop-up cannot hold the menu it is in.
  EXPECT_FALSE(AppendMenu(b.recent, MF_POPUP, b.file, "loop"));
  EXPECT_FALSE(AppendMenu(b.bar, MF_POPUP, 0x1234, "no menu"));
  EXPECT_TRUE(DestroyMenu(b.bar));  // with its pop-ups
  EXPECT_FALSE(IsMenu(b.recent));
  EXPECT_FALSE(DestroyMenu(b.bar));
  EXPECT_EQ(w16::menu_live_count(), base);
}

TEST(Menu, InsertModifyRemoveAndDeleteKeepOwnershipStraight) {
  unsigned base = w16::menu_live_count();
  Bar b;
  // Insert by position (past the end appends) and before an item named by command.
  EXPECT_TRUE(InsertMenu(b.bar, 0, MF_BYPOSITION, 301, "First"));
  EXPECT_TRUE(InsertMenu(b.bar, 0xFFFF, MF_BYPOSITION, 302, "Last"));
  EXPECT_TRUE(InsertMenu(b.bar, 112, MF_BYCOMMAND, 113, "Before two"));  // into Recent
  EXPECT_FALSE(InsertMenu(b.bar, 999, MF_BYCOMMAND, 1, "x"));
  EXPECT_EQ(GetMenuItemID(b.bar, 0), 301);
  EXPECT_EQ(GetMenuItemID(b.bar, 3), 302);
  EXPECT_EQ(GetMenuItemID(b.recent, 1), 113);

  // ModifyMenu with MF_POPUP replaces the item by the pop-up.
  HMENU extra = CreatePopupMenu();
  AppendMenu(extra, MF_STRING, 401, "Inside");
  EXPECT_TRUE(ModifyMenu(b.bar, 0, MF_BYPOSITION | MF_POPUP, extra, "Extra"));
  EXPECT_EQ(GetSubMenu(b.bar, 0), extra);
  EXPECT_EQ(text_of(b.bar, 0, MF_BYPOSITION), "Extra");
  EXPECT_EQ(GetMenuState(b.bar, 0, MF_BYPOSITION), MAKEWORD(MF_POPUP, 1));
  // Giving the same pop-up again (a new text) keeps it.
  EXPECT_TRUE(ModifyMenu(b.bar, 0, MF_BYPOSITION | MF_POPUP | MF_GRAYED, extra, "Extra 2"));
  EXPECT_TRUE(IsMenu(extra));
  EXPECT_EQ(GetMenuState(b.bar, 0, MF_BYPOSITION) & 0xFF, MF_POPUP | MF_GRAYED);
  // A plain item in its place destroys the pop-up it replaces.
  EXPECT_TRUE(ModifyMenu(b.bar, 0, MF_BYPOSITION | MF_STRING, 303, "Plain"));
  EXPECT_FALSE(IsMenu(extra));
  EXPECT_EQ(GetMenuItemID(b.bar, 0), 303);
  // By command: text and state change in place.
  EXPECT_TRUE(ModifyMenu(b.bar, 111, MF_BYCOMMAND | MF_CHECKED, 111, "Uno"));
  EXPECT_EQ(text_of(b.bar, 111, MF_BYCOMMAND), "Uno");
  EXPECT_EQ(GetMenuState(b.bar, 111, MF_BYCOMMAND), MF_CHECKED);
  EXPECT_FALSE(ModifyMenu(b.bar, 999, MF_BYCOMMAND, 1, "x"));

  // RemoveMenu keeps the item's pop-up alive; DeleteMenu destroys it.
  EXPECT_TRUE(RemoveMenu(b.bar, 1, MF_BYPOSITION));  // File
  EXPECT_TRUE(IsMenu(b.file));
  EXPECT_EQ(GetSubMenu(b.bar, 1), b.edit);
  EXPECT_TRUE(DeleteMenu(b.bar, 1, MF_BYPOSITION));  // Edit
  EXPECT_FALSE(IsMenu(b.edit));
  EXPECT_TRUE(DeleteMenu(b.file, 101, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(b.file), 2);
  EXPECT_FALSE(RemoveMenu(b.bar, 9, MF_BYPOSITION));
  // A pop-up destroyed on its own leaves no stale item behind.
  EXPECT_TRUE(DestroyMenu(b.recent));
  EXPECT_EQ(GetSubMenu(b.file, 1), 0);
  EXPECT_TRUE(DestroyMenu(b.file));
  EXPECT_TRUE(DestroyMenu(b.bar));
  EXPECT_EQ(w16::menu_live_count(), base);
}

TEST(Menu, LoadMenuReadsATemplateAndRefusesABrokenOne) {
  // MENU: "&File" POPUP (New 100, separator, "Sub" POPUP (Deep 110 checked)), "&Help" 900.
  static const BYTE kTemplate[] = {
      0, 0, 0, 0,                                          // header: version 0, no extension
      MF_POPUP, 0, '&', 'F', 'i', 'l', 'e', 0,             // popup
      0, 0, 100, 0, 'N', 'e', 'w', 0,                      //   New
      0, 0, 0, 0, 0,                                       //   separator
      MF_POPUP | MF_END, 0, 'S', 'u', 'b', 0,              //   popup, last of File
      MF_CHECKED | MF_END, 0, 110, 0, 'D', 'e', 'e', 'p', 0,  //     Deep, last of Sub
      MF_END, 0, 0x84, 3, '&', 'H', 'e', 'l', 'p', 0,      // Help 900, last of the bar
  };
  static const BYTE kCut[] = {0, 0, 0, 0, MF_POPUP, 0, 'A', 0, 0, 0, 1, 0, 'B', 0};  // no MF_END
  static const BYTE kVersion[] = {1, 0, 0, 0, MF_END, 0, 1, 0, 'A', 0};
  static const BYTE kNoNul[] = {0, 0, 0, 0, MF_END, 0, 1, 0, 'A', 'B'};
  static const W16Resource kTable[] = {
      {RT_MENU, MAKEINTRESOURCE(300), kTemplate, sizeof kTemplate},
      {RT_MENU, "CUT", kCut, sizeof kCut},
      {RT_MENU, "VERSION", kVersion, sizeof kVersion},
      {RT_MENU, "NONUL", kNoNul, sizeof kNoNul},
  };
  HMODULE mod = w16::module_add_virtual("/opt/kolvane/kvmenus.dll");
  ASSERT_GE(mod, 32);
  w16::module_add_resources(mod, kTable, 4);
  unsigned base = w16::menu_live_count();
  uint32_t blocks = w16::global_live_blocks();

  HMENU m = LoadMenu(mod, MAKEINTRESOURCE(300));
  ASSERT_NE(m, 0);
  EXPECT_EQ(GetMenuItemCount(m), 2);
  HMENU file = GetSubMenu(m, 0);
  ASSERT_NE(file, 0);
  EXPECT_EQ(text_of(m, 0, MF_BYPOSITION), "&File");
  EXPECT_EQ(GetMenuState(m, 0, MF_BYPOSITION), MAKEWORD(MF_POPUP, 3));
  EXPECT_EQ(GetMenuItemID(file, 0), 100);
  EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_EQ(GetMenuState(m, 110, MF_BYCOMMAND), MF_CHECKED);  // the end mark is no state
  EXPECT_EQ(text_of(m, 110, MF_BYCOMMAND), "Deep");
  EXPECT_EQ(GetMenuItemID(m, 1), 900);
  EXPECT_EQ(w16::menu_live_count(), base + 3);
  EXPECT_TRUE(DestroyMenu(m));

  for (const char* bad : {"CUT", "VERSION", "NONUL", "ABSENT"}) {
    EXPECT_EQ(LoadMenu(mod, bad), 0) << bad;
    EXPECT_EQ(w16::menu_live_count(), base) << bad;
  }
  EXPECT_EQ(w16::global_live_blocks(), blocks);  // the loaded template is given back
  w16::module_remove_virtual(mod);
}

TEST(Menu, AWindowsMenuBarTakesClientSpaceAndGoesWithTheWindow) {
  unsigned base = w16::menu_live_count();
  desktest::log().clear();
  HWND w = CreateWindow(logging_class(), "M", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, 0, 0, 1, 0);
  ASSERT_NE(w, 0);
  RECT before, after;
  GetClientRect(w, &before);
  Bar b;
  EXPECT_TRUE(SetMenu(w, b.bar));
  EXPECT_EQ(GetMenu(w), b.bar);
  GetClientRect(w, &after);
  EXPECT_EQ(before.bottom - after.bottom, GetSystemMetrics(SM_CYMENU));
  EXPECT_EQ(after.bottom, 200 - 2 * 4 - 20 - 18);
  bool sized = false;
  for (const desktest::Seen& s : desktest::log())
    if (s.hwnd == w && s.message == WM_SIZE && HIWORD(s.lParam) == after.bottom) sized = true;
  EXPECT_TRUE(sized);
  // SetMenu(0) takes the bar away and leaves the menu to the caller.
  EXPECT_TRUE(SetMenu(w, 0));
  GetClientRect(w, &after);
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_TRUE(IsMenu(b.bar));
  EXPECT_TRUE(SetMenu(w, b.bar));
  HWND child = CreateWindow(logging_class(), "", WS_CHILD, 0, 0, 10, 10, w, 7, 1, 0);
  EXPECT_FALSE(SetMenu(child, b.edit));
  EXPECT_EQ(GetMenu(child), 0);
  DrawMenuBar(w);
  EXPECT_EQ(w16::menu_drawbar_log().back(), w);
  w16::menu_clear_drawbar_log();

  // A menu given to CreateWindow is the window's too.
  HMENU given = CreateMenu();
  AppendMenu(given, MF_STRING, 5, "Five");
  HWND w2 = CreateWindow(logging_class(), "G", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, 0, given, 1, 0);
  EXPECT_EQ(GetMenu(w2), given);
  EXPECT_NE(GetSystemMenu(w, FALSE), 0);
  EXPECT_EQ(w16::menu_live_count(), base + 4 + 1 + 1);
  // Windows take their menus and system menus with them.
  DestroyWindow(w);
  DestroyWindow(w2);
  EXPECT_FALSE(IsMenu(b.bar));
  EXPECT_FALSE(IsMenu(given));
  EXPECT_EQ(w16::menu_live_count(), base);
}

TEST(Menu, TheSystemMenuCanBeCutDownAndReverted) {
  HWND w = CreateWindow(logging_class(), "S", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, 0, 0, 1, 0);
  HMENU sys = GetSystemMenu(w, FALSE);
  ASSERT_NE(sys, 0);
  EXPECT_EQ(GetSystemMenu(w, FALSE), sys);  // the same copy
  const UINT ids[] = {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, 0, SC_CLOSE, 0, SC_TASKLIST};
  ASSERT_EQ(GetMenuItemCount(sys), 9);
  for (int16_t i = 0; i < 9; ++i) EXPECT_EQ(GetMenuItemID(sys, i), ids[i]) << i;
  EXPECT_EQ(text_of(sys, SC_CLOSE, MF_BYCOMMAND), "&Close\tAlt+F4");
  // A response window keeps Move and Close.
  for (UINT id : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_TASKLIST})
    EXPECT_TRUE(RemoveMenu(sys, id, MF_BYCOMMAND));
  EXPECT_TRUE(RemoveMenu(sys, 1, MF_BYPOSITION));
  EXPECT_TRUE(RemoveMenu(sys, 2, MF_BYPOSITION));
  ASSERT_EQ(GetMenuItemCount(sys), 2);
  EXPECT_EQ(GetMenuItemID(sys, 0), SC_MOVE);
  EXPECT_EQ(GetMenuItemID(sys, 1), SC_CLOSE);
  EXPECT_EQ(GetSystemMenu(w, TRUE), 0);
  EXPECT_FALSE(IsMenu(sys));
  EXPECT_EQ(GetMenuItemCount(GetSystemMenu(w, FALSE)), 9);
  HWND plain = CreateWindow(logging_class(), "P", WS_POPUP, 0, 0, 30, 20, 0, 0, 1, 0);
  EXPECT_EQ(GetSystemMenu(plain, FALSE), 0);  // no WS_SYSMENU, no system menu
  DestroyWindow(plain);
  // A sheet's system menu closes with Ctrl+F4 and goes on to the next sheet.
  HWND sheet = CreateWindow(logging_class(), "C", WS_CHILD | WS_CAPTION | WS_SYSMENU, 0, 0, 30, 20,
                            w, 1, 1, 0);
  HMENU ss = GetSystemMenu(sheet, FALSE);
  EXPECT_EQ(text_of(ss, SC_CLOSE, MF_BYCOMMAND), "&Close\tCtrl+F4");
  EXPECT_EQ(GetMenuItemID(ss, 8), SC_NEXTWINDOW);
  unsigned live = w16::menu_live_count();
  DestroyWindow(sheet);
  EXPECT_EQ(w16::menu_live_count(), live - 1);
  DestroyWindow(w);
}

TEST(Menu, TrackPopupMenuPostsTheQueuedChoiceWithTheMessagesOfAClick) {
  HWND w = CreateWindow(logging_class(), "T", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, 0, 0, 1, 0);
  Bar b;
  desktest::log().clear();
  w16::menu_queue_choice(112);
  EXPECT_TRUE(TrackPopupMenu(b.file, TPM_RIGHTBUTTON, 10, 10, 0, w, nullptr));
  std::vector<MenuMsg> want = {
      {WM_INITMENU, b.file, 0},
      {WM_INITMENUPOPUP, b.file, MAKELONG(0, 0)},
      {WM_MENUSELECT, b.recent, MAKELONG(MF_POPUP | kClick, b.file)},
      {WM_INITMENUPOPUP, b.recent, MAKELONG(2, 0)},
      {WM_MENUSELECT, 112, MAKELONG(MF_CHECKED | kClick, b.recent)},
      {WM_MENUSELECT, 0, MAKELONG(0xFFFF, 0)},
  };
  EXPECT_EQ(menu_messages(w), want);
  std::vector<MSG> cmds = take_commands(w);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].message, WM_COMMAND);
  EXPECT_EQ(cmds[0].wParam, 112);
  EXPECT_EQ(LPARAM{cmds[0].lParam}, 0);
  // No choice queued, or a grayed one: the menu closes and nothing is posted.
  desktest::log().clear();
  EXPECT_TRUE(TrackPopupMenu(b.file, TPM_RIGHTBUTTON, 10, 10, 0, w, nullptr));
  EXPECT_EQ(menu_messages(w).back(), (MenuMsg{WM_MENUSELECT, 0, MAKELONG(0xFFFF, 0)}));
  w16::menu_queue_choice(201);
  EXPECT_TRUE(TrackPopupMenu(b.edit, 0, 10, 10, 0, w, nullptr));
  EXPECT_TRUE(take_commands(w).empty());
  EXPECT_FALSE(TrackPopupMenu(0x1234, 0, 0, 0, 0, w, nullptr));
  DestroyMenu(b.bar);
  DestroyWindow(w);
}

TEST(Menu, AChoiceOnTheBarLetsTheWindowPrepareThePopupFirst) {
  HWND w = menutest::enabling_window("B");
  Bar b;
  SetMenu(w, b.bar);
  desktest::log().clear();
  menutest::enable_on_open() = {b.edit, 201};  // Copy is grayed until Edit opens
  EXPECT_TRUE(w16::menu_choose(w, 201));
  std::vector<MenuMsg> want = {
      {WM_INITMENU, b.bar, 0},
      {WM_MENUSELECT, b.edit, MAKELONG(MF_POPUP | kClick, b.bar)},
      {WM_INITMENUPOPUP, b.edit, MAKELONG(1, 0)},
      {WM_MENUSELECT, 201, MAKELONG(kClick, b.edit)},
      {WM_MENUSELECT, 0, MAKELONG(0xFFFF, 0)},
  };
  EXPECT_EQ(menu_messages(w), want);
  std::vector<MSG> cmds = take_commands(w);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].wParam, 201);
  // A grayed item is not chosen; an id in neither menu sends nothing.
  menutest::enable_on_open() = {};
  EnableMenuItem(b.bar, 201, MF_GRAYED);
  EXPECT_FALSE(w16::menu_choose(w, 201));
  EXPECT_TRUE(take_commands(w).empty());
  desktest::log().clear();
  EXPECT_FALSE(w16::menu_choose(w, 4242));
  EXPECT_TRUE(menu_messages(w).empty());
  // The system menu's items come as WM_SYSCOMMAND, its pop-up marked as the system menu.
  EXPECT_TRUE(w16::menu_choose(w, SC_MAXIMIZE));
  HMENU sys = GetSystemMenu(w, FALSE);
  EXPECT_EQ(menu_messages(w)[1], (MenuMsg{WM_INITMENUPOPUP, sys, MAKELONG(0, 1)}));
  cmds = take_commands(w);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].message, WM_SYSCOMMAND);
  EXPECT_EQ(cmds[0].wParam, SC_MAXIMIZE);
  DestroyWindow(w);
}
