// fntoolbar: the toolbar manager and tool groups of frames and sheets, as
// the window core and window procedure call them.
//
// Until toolbars are built these are their least forms: FN_TOOLBARINIT
// makes no manager (0), a toolbar command is recorded (fn_toolbar_last),
// and laying out, activating, showing and destroying do nothing.
#pragma once
#include <stdint.h>

#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

void* FN_TOOLBARINIT(HWND mdi_client, uint16_t height);
void FN_TOOLBARUNINIT(void* manager);
void FN_TOOLBARSIZE(HWND frame, uint16_t mode);
uint16_t FN_TOOLBARCTLCOLOR(void* manager, WPARAM dc, LPARAM lparam);
void FN_TOOLBARSYSKEYDOWN(void* manager, WPARAM key, LPARAM data);
void fn_toolbar_command(HWND window, uint16_t code, WPARAM wparam);
void fn_window_toolbar_activate(HWND frame, uint16_t active);
void fn_window_toolgroup_destroy(HWND window);
void fn_window_toolgroup_show(HWND window);

// The last toolbar command handed over: its window, code and wParam, and how
// many there were since the last reset.
typedef struct FnToolbarCommand {
  HWND window;
  uint16_t code;
  WPARAM wparam;
  uint32_t count;
} FnToolbarCommand;
FnToolbarCommand fn_toolbar_last(void);
void fn_toolbar_reset(void);

#ifdef __cplusplus
}
#endif
