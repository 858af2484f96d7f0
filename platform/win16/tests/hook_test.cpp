/*
 * Puts two keyboard hooks in front of a focused logging window, queues a few keys and compares
 * what the hooks, the window and the message loop each saw. Both hooks append to g_hooked; the
 * newer one runs first and hands the key on through g_hook. The hooks run when PeekMessage looks
 * at a key, not when input_key queues it, so the message loop decides the recorded order.
 */
#include <gtest/gtest.h>
#include <vector>
#include "desk_support.h"
#include "win16/desktop_testhooks.h"
#include "win16/gdi.h"
#include "win16/hook.h"

namespace {
std::vector<int> g_hooked;
HHOOK g_hook;
LRESULT key_hook(int16_t code, WPARAM vk, LPARAM data) {
  // One int holds both values: code 3 with VK_SHIFT gives 3000 + VK_SHIFT, code 0 the bare key.
  // The older hook stores the same number negated.
  g_hooked.push_back(code * 1000 + vk);
  // Returning before CallNextHookEx also hides the key from the older hook, so 'X' has no negative
  // partner in the list.
  if (vk == 'X') return 1;  // swallowed
  (void)data;
  return CallNextHookEx(g_hook, code, vk, data);
}
LRESULT older_hook(int16_t code, WPARAM vk, LPARAM) {
  g_hooked.push_back(-(code * 1000 + vk));
  return 0;
}
}  // namespace

TEST(KeyboardHook, SeesKeysBeforeTheFocusWindowAndCanSwallowThem) {
  HWND w = CreateWindow(desktest::logging_class(), "k", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 9, 9, 0, 0,
                        1, 0);
  ValidateRect(w, nullptr);  // no WM_PAINT among the keys
  SetFocus(w);
  HHOOK older = SetWindowsHookEx(WH_KEYBOARD, older_hook, 1, GetWindowTask(w));
  g_hook = SetWindowsHookEx(WH_KEYBOARD, key_hook, 1, 0);
  ASSERT_TRUE(older && g_hook);
  EXPECT_EQ(SetWindowsHookEx(3, key_hook, 1, 0), 0u);  // only keyboard hooks are kept
  g_hooked.clear();
  desktest::log().clear();
  ASSERT_TRUE(w16::input_key(VK_SHIFT, true));
  ASSERT_TRUE(w16::input_key('A', true));
  ASSERT_TRUE(w16::input_key('X', true));
  ASSERT_TRUE(w16::input_key('A', false));
  MSG m;
  // The shift key stays queued here, so the hooks see it again when the loop removes it.
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE | PM_NOYIELD));  // HC_NOREMOVE
  std::vector<UINT> chars;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
    if (m.message == WM_CHAR) chars.push_back(m.wParam);
  }
  // The newest hook first, the older one through CallNextHookEx; 'X' never reaches the window.
  EXPECT_EQ(g_hooked, (std::vector<int>{3000 + VK_SHIFT, -(3000 + VK_SHIFT), VK_SHIFT, -VK_SHIFT,
                                        'A', -'A', 'X', 'A', -'A'}));
  EXPECT_EQ(desktest::messages_of(w),
            (std::vector<UINT>{WM_KEYDOWN, WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
  EXPECT_EQ(chars, std::vector<UINT>{'A'});  // shifted
  EXPECT_TRUE(GetKeyState(VK_SHIFT) < 0);
  EXPECT_FALSE(GetKeyState('A') < 0);
  EXPECT_TRUE(UnhookWindowsHookEx(g_hook));
  EXPECT_FALSE(UnhookWindowsHookEx(g_hook));
  EXPECT_TRUE(UnhookWindowsHookEx(older));
  // Lets go of shift so that it does not stay down for later tests.
  w16::input_key(VK_SHIFT, false);
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) DispatchMessage(&m);
  DestroyWindow(w);
  EXPECT_FALSE(w16::input_key('A', true));  // no focus, no active window
}
