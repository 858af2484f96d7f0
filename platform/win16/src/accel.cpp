// Accelerator tables and their translation into commands.
#include <string.h>
#include "desk.h"
#include "menuint.h"
#include "win16/accel.h"
#include "win16/hook.h"
#include "win16/kernel.h"
#include "win16/module.h"
#include "win16/resource.h"

namespace {

// Loads accelerator tables from a module's resources and turns a key message into the command of
// the first matching entry. TranslateAccelerator scans the locked table, testing entries against
// the message and the current key state, then sends the command to the window before returning.
// TRUE means the key is used up, even if no command was sent.
constexpr LPARAM kAltContext = 0x20000000;  // key data: Alt was down

// Does entry `a` stand for the key message `m`?
bool accel_matches(const ACCEL& a, const MSG& m) {
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      if (!(a.fVirt & FVIRTKEY) || a.key != m.wParam) return false;
      bool alt = GetKeyState(VK_MENU) < 0 || (m.message == WM_SYSKEYDOWN && (m.lParam & kAltContext));
      // Modifiers must match exactly: an entry with only FCONTROL fails while Shift is also down.
      return shift == ((a.fVirt & FSHIFT) != 0) && ctrl == ((a.fVirt & FCONTROL) != 0) &&
             alt == ((a.fVirt & FALT) != 0);
    }
    case WM_CHAR:
    case WM_SYSCHAR:
      // Shift and Ctrl are not compared for character entries; the message kind alone tells Alt.
      return !(a.fVirt & FVIRTKEY) && a.key == m.wParam &&
             ((a.fVirt & FALT) != 0) == (m.message == WM_SYSCHAR);
  }
  return false;
}

}  // namespace

extern "C" HACCEL LoadAccelerators(HINSTANCE module, LPCSTR name) {
  HRSRC r = FindResource(module, name, RT_ACCELERATOR);
  return r ? LoadResource(module, r) : 0;
}

extern "C" int16_t TranslateAccelerator(HWND h, HACCEL table, LPMSG msg) {
  w16desk::task_enter();
  if (!msg || !table || !IsWindow(h)) return FALSE;
  UINT kind = msg->message;
  if (kind != WM_KEYDOWN && kind != WM_SYSKEYDOWN && kind != WM_CHAR && kind != WM_SYSCHAR)
    return FALSE;
  const BYTE* p = static_cast<const BYTE*>(GlobalLock(table));
  if (!p) return FALSE;
  size_t n = GlobalSize(table) / sizeof(ACCEL);
  bool found = false;
  WORD cmd = 0;
  for (size_t i = 0; i < n && !found; ++i) {
    ACCEL a;
    memcpy(&a, p + i * sizeof(ACCEL), sizeof a);
    if (accel_matches(a, *msg)) {
      found = true;
      cmd = a.cmd;
    }
    // The flagged entry is tested before the scan stops; n only bounds a table without the flag.
    if (a.fVirt & FLASTKEY) break;
  }
  GlobalUnlock(table);
  if (!found) return FALSE;
  bool system = false;
  int state = w16menu::menu_accel_command(h, cmd, &system);
  if (state == 0 || !IsWindow(h)) return TRUE;
  // The lParam is 0x00010000: high word 1 marks an accelerator, low word 0 means no control
  // window.
  SendMessage(h, system ? WM_SYSCOMMAND : WM_COMMAND, cmd, MAKELONG(0, 1));
  return TRUE;
}

// TranslateMDISysAccel lives with the MDI client windows (mdi.cpp).
