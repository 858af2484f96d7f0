/*
 * Checks how accelerator tables turn key messages into WM_COMMAND or WM_SYSCOMMAND. The tests take
 * a table from a global block or a module's resources, set the keyboard state or feed in real
 * keys, hand a message to TranslateAccelerator and then read what the window received from the
 * desktest log. The log and the keyboard state are shared between tests, so the log is cleared
 * before a step is checked, and modifiers are set to known values before messages are built by
 * hand.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "desk_support.h"
#include "menu_support.h"
#include "win16/accel.h"
#include "win16/desktop_testhooks.h"
#include "win16/hook.h"
#include "win16/kernel.h"
#include "win16/menu.h"
#include "win16/module_testhooks.h"

using desktest::logging_class;

namespace {

// A moveable global block of entries, the last one marked, as a program builds it.
HGLOBAL make_table(std::vector<ACCEL> entries) {
  // The flag is what ends a table, as no count is stored. The list must not be empty, or back()
  // has nothing to refer to.
  entries.back().fVirt |= FLASTKEY;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, entries.size() * sizeof(ACCEL));
  // A moveable block has to be locked to get its address; the callers work with the handle.
  memcpy(GlobalLock(h), entries.data(), entries.size() * sizeof(ACCEL));
  GlobalUnlock(h);
  return h;
}

void set_keys(bool shift, bool ctrl, bool alt) {
  // The whole state is replaced, so keys other than these three read as up. The high bit, 0x80,
  // means the key is down.
  BYTE s[256] = {};
  s[VK_SHIFT] = shift ? 0x80 : 0;
  s[VK_CONTROL] = ctrl ? 0x80 : 0;
  s[VK_MENU] = alt ? 0x80 : 0;
  SetKeyboardState(s);
}

std::vector<desktest::Seen> seen_of(HWND h, UINT message) {
  // Returns copies in the order of arrival, so a result stays valid after the log is cleared.
  std::vector<desktest::Seen> out;
  for (const desktest::Seen& s : desktest::log())
    if (s.hwnd == h && s.message == message) out.push_back(s);
  return out;
}

// The default lParam is a repeat count of 1 with bit 29, the Alt bit, clear.
MSG key(HWND h, UINT message, WPARAM wp, LPARAM lp = 1) { return MSG{h, message, wp, lp, 0, {0, 0}}; }

}  // namespace

TEST(Accel, CtrlSBecomesCommand101ToTheWindowAndNotTheKey) {
  HWND w = CreateWindow(logging_class(), "A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, 0,
                        0, 1, 0);
  // Key input goes to the focus window, so without this the messages would not be addressed to w.
  SetFocus(w);
  HGLOBAL table = make_table({{FVIRTKEY | FCONTROL, 'S', 101},
                              {FVIRTKEY | FCONTROL | FSHIFT | FNOINVERT, VK_F1 + 4, 102},
                              {0, 'q', 103},
                              {FVIRTKEY | FALT, 'X', 104}});
  // Drops the messages of creation and focus, leaving only what the keys cause.
  desktest::log().clear();
  // Real keys through the message loop, as the runtime's loop runs it.
  w16::input_key(VK_CONTROL, true);
  // S goes down and up while Ctrl is still held; the table's entry needs that modifier.
  w16::input_key('S', true);
  w16::input_key('S', false);
  w16::input_key(VK_CONTROL, false);
  MSG m;
  int translated = 0;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) {
    // A translated message must skip TranslateMessage and DispatchMessage, or the window would get
    // the key as well as the command.
    if (TranslateAccelerator(w, table, &m)) {
      ++translated;
      continue;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  // Four key events are queued, but only the press of S matches; both releases and the Ctrl press
  // go on to the window.
  EXPECT_EQ(translated, 1);
  auto cmds = seen_of(w, WM_COMMAND);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].wParam, 101);
  EXPECT_EQ(cmds[0].lParam, MAKELONG(0, 1));  // from an accelerator
  for (const desktest::Seen& s : seen_of(w, WM_KEYDOWN)) EXPECT_NE(s.wParam, 'S');

  // Modifiers must be exactly those of the entry.
  struct Case {
    // These go to set_keys. The WM_SYSKEYDOWN row leaves alt false on purpose: its lParam,
    // 0x20000001, is bit 29 for Alt plus a repeat count of 1.
    bool shift, ctrl, alt;
    MSG msg;
    int command;  // 0: not translated
  } cases[] = {
      {false, false, false, key(w, WM_KEYDOWN, 'S'), 0},
      {true, true, false, key(w, WM_KEYDOWN, 'S'), 0},
      {true, true, false, key(w, WM_KEYDOWN, VK_F1 + 4), 102},  // Ctrl+Shift+F5
      {false, true, false, key(w, WM_KEYDOWN, VK_F1 + 4), 0},
      {false, false, false, key(w, WM_CHAR, 'q'), 103},
      {false, false, false, key(w, WM_CHAR, 'Q'), 0},
      {false, false, false, key(w, WM_SYSKEYDOWN, 'X', 0x20000001), 104},  // Alt in the key data
      {false, true, false, key(w, WM_KEYUP, 'S'), 0},
  };
  for (const Case& c : cases) {
    desktest::log().clear();
    set_keys(c.shift, c.ctrl, c.alt);
    // A copy, because the row is const and the function takes a pointer to a changeable message.
    MSG msg = c.msg;
    EXPECT_EQ(TranslateAccelerator(w, table, &msg), c.command ? TRUE : FALSE) << c.command;
    auto got = seen_of(w, WM_COMMAND);
    if (c.command) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].wParam, c.command);
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
  // Ctrl+S would match the table, so the refusals below come from the missing table and the bad
  // window handle, not from the key.
  set_keys(false, true, false);
  MSG msg = key(w, WM_KEYDOWN, 'S');
  EXPECT_FALSE(TranslateAccelerator(w, 0, &msg));
  EXPECT_FALSE(TranslateAccelerator(0x7FFE, table, &msg));
  EXPECT_FALSE(TranslateMDISysAccel(w, &msg));  // no MDI client handles keys
  // Leaves no modifier down for the tests that follow.
  set_keys(false, false, false);
  GlobalFree(table);
  DestroyWindow(w);
}

TEST(Accel, EntriesAfterTheLastMarkAreNotRead) {
  HWND w = CreateWindow(logging_class(), "L", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0, 1, 0);
  // make_table marks only the second entry; the first gets its mark below, so the table then holds
  // two.
  HGLOBAL table = make_table({{FVIRTKEY, VK_F1, 1}, {FVIRTKEY, VK_F1 + 1, 2}});
  ACCEL* a = static_cast<ACCEL*>(GlobalLock(table));
  a[0].fVirt |= FLASTKEY;  // the table now ends at its first entry
  GlobalUnlock(table);
  set_keys(false, false, false);
  MSG f1 = key(w, WM_KEYDOWN, VK_F1), f2 = key(w, WM_KEYDOWN, VK_F1 + 1);
  EXPECT_TRUE(TranslateAccelerator(w, table, &f1));
  // The F2 entry is still in the block, so only the earlier mark can keep it from matching.
  EXPECT_FALSE(TranslateAccelerator(w, table, &f2));
  GlobalFree(table);
  DestroyWindow(w);
}

TEST(Accel, AMenuCommandIsPreparedAndAGrayedOneIsEaten) {
  HWND w = menutest::enabling_window("M");
  // The bar gets Now at position 0 and the File pop-up at position 1; the WM_INITMENUPOPUP check
  // below depends on that order.
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenu(file, MF_STRING | MF_GRAYED, 101, "&Save");
  AppendMenu(file, MF_STRING | MF_GRAYED, 102, "&Print");
  AppendMenu(bar, MF_STRING, 100, "&Now");
  AppendMenu(bar, MF_POPUP, file, "&File");
  // Names the pop-up and the item to be enabled when it opens. Item 102 is not named, which is why
  // Print stays grayed.
  menutest::enable_on_open() = {file, 101};
  SetMenu(w, bar);
  HGLOBAL table = make_table({{FVIRTKEY, VK_F1 + 1, 101}, {FVIRTKEY, VK_F1 + 2, 102},
                              {FVIRTKEY | FALT, VK_F1 + 3, SC_CLOSE}});
  set_keys(false, false, false);
  // Save is grayed until its pop-up is prepared: the window enables it then.
  desktest::log().clear();
  MSG f2 = key(w, WM_KEYDOWN, VK_F1 + 1);
  EXPECT_TRUE(TranslateAccelerator(w, table, &f2));
  std::vector<UINT> order;
  for (const desktest::Seen& s : desktest::log())
    if (s.hwnd == w && (s.message == WM_INITMENU || s.message == WM_INITMENUPOPUP ||
                        s.message == WM_COMMAND))
      order.push_back(s.message);
  // The order matters: the command may go out only after the window has had its chance to enable
  // the item.
  EXPECT_EQ(order, (std::vector<UINT>{WM_INITMENU, WM_INITMENUPOPUP, WM_COMMAND}));
  // The low word is the position of File in the bar, 1; the high word is 0 because it is not the
  // system menu.
  EXPECT_EQ(seen_of(w, WM_INITMENUPOPUP)[0].lParam, MAKELONG(1, 0));
  // Print stays grayed: the key is taken, no command goes out.
  desktest::log().clear();
  MSG f3 = key(w, WM_KEYDOWN, VK_F1 + 2);
  // TRUE without a command tells a message loop to drop the key rather than dispatch it.
  EXPECT_TRUE(TranslateAccelerator(w, table, &f3));
  EXPECT_TRUE(seen_of(w, WM_COMMAND).empty());
  // A command of the system menu is a WM_SYSCOMMAND.
  desktest::log().clear();
  set_keys(false, false, true);
  // Alt is given both in the keyboard state and in bit 29 of lParam.
  MSG f4 = key(w, WM_SYSKEYDOWN, VK_F1 + 3, 0x20000001);
  EXPECT_TRUE(TranslateAccelerator(w, table, &f4));
  auto sys = seen_of(w, WM_SYSCOMMAND);
  ASSERT_EQ(sys.size(), 1u);
  EXPECT_EQ(sys[0].wParam, SC_CLOSE);
  // This is also why the test ends without a DestroyWindow call.
  EXPECT_FALSE(IsWindow(w));  // the default procedure closed it
  set_keys(false, false, false);
  // The setting is shared, so it must not reach a later test's window.
  menutest::enable_on_open() = {};
  GlobalFree(table);
}

TEST(Accel, LoadAcceleratorsGivesTheModulesTable) {
  // A resource table carries its own end mark, here on the second entry, since make_table is not
  // used.
  static const ACCEL kTable[] = {{FVIRTKEY | FCONTROL, 'O', 11}, {FVIRTKEY | FLASTKEY, VK_F1, 12}};
  static const W16Resource kRes[] = {{RT_ACCELERATOR, "KEYS", kTable, sizeof kTable}};
  HMODULE mod = w16::module_add_virtual("/opt/kolvane/kvkeys.dll");
  w16::module_add_resources(mod, kRes, 1);
  // The resource is named in capitals and asked for in small letters: names match without regard
  // to case.
  HACCEL h = LoadAccelerators(mod, "keys");
  ASSERT_NE(h, 0);
  EXPECT_EQ(LoadAccelerators(mod, "other"), 0);
  HWND w = CreateWindow(logging_class(), "R", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0, 1, 0);
  desktest::log().clear();
  set_keys(false, false, false);
  MSG f1 = key(w, WM_KEYDOWN, VK_F1);
  EXPECT_TRUE(TranslateAccelerator(w, h, &f1));
  ASSERT_EQ(seen_of(w, WM_COMMAND).size(), 1u);
  EXPECT_EQ(seen_of(w, WM_COMMAND)[0].wParam, 12);
  // The window goes first and the module last; the table is not freed with GlobalFree as in the
  // other tests.
  DestroyWindow(w);
  w16::module_remove_virtual(mod);  // the table goes with the module
}
