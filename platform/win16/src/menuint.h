// Inside the desktop: what the accelerators need of the menus.
#pragma once
#include "win16/types.h"

namespace w16menu {

// How a command of a window's menu bar or system menu stands, for an
// accelerator: the window is sent WM_INITMENU and WM_INITMENUPOPUP along the
// way to the item (not when it is disabled or iconic), as if the user opened
// the menu.  -1: the command is in neither menu; 0: it is there but grayed or
// disabled; 1: it is there and enabled.  *system: it is in the system menu.
int menu_accel_command(HWND window, UINT id, bool* system);

}  // namespace w16menu
