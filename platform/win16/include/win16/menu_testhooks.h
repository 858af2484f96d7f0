// Hooks of the menus, accelerators, clipboard and help for tests and
// scripted input: they stand for the user's clicks and show what the
// system asked for.  Nothing of the system itself calls them.
#pragma once
#include <string>
#include <vector>
#include "win16/types.h"

namespace w16 {

// The next TrackPopupMenu takes the item with this command id (queued
// choices are taken in order; 0: the menu is dismissed without a choice).
void menu_queue_choice(UINT id);
void menu_clear_choices();
// Chooses the item with this command id in the window's menu bar (or its
// system menu), with the messages of a click (win16/menu.h); true when a
// WM_COMMAND (or WM_SYSCOMMAND) was posted.
bool menu_choose(HWND window, UINT id);
// Menus now alive (a window's menus count until the window goes).
unsigned menu_live_count();
// The windows DrawMenuBar was called for, in order.
std::vector<HWND> menu_drawbar_log();
void menu_clear_drawbar_log();

// WinHelp calls, in order.
struct WinHelpRecord {
  HWND window;
  std::string file;   // empty for a null name
  UINT command;
  DWORD data;         // the data as given
  std::string key;    // HELP_KEY, HELP_PARTIALKEY, HELP_COMMAND: the text data points at
};
std::vector<WinHelpRecord> winhelp_log();
void winhelp_clear_log();

}  // namespace w16
