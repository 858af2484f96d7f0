// fnwndproc: the window procedure of the runtime's script windows
// (FN_WINDOWWND, registered for "FNWND040", "FNWNR040" and "FNWNS040"),
// with the common tail of windows and user objects, closing with its close
// query, the keyboard hook, drop-down closing, default keys and menu events.
//
// The keyboard hook (FN_EVTKEYHOOK) is one per task: the first runtime
// window of a task installs it for that task, and the task's last runtime
// window removes it at WM_NCDESTROY, so one application's end never removes
// another's hook.
#pragma once
#include <stdint.h>

#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

LRESULT FN_WINDOWWND(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT FN_USERCUSTOMWND(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT FN_EVTKEYHOOK(int16_t code, WPARAM key, LPARAM data);

// The common tail: mapped messages and WM_USER+0..+74 (kvm_custom01..75),
// kvm_other from WM_USER+75 up; unprocessed messages go to the fallback
// procedure, or (null) to the window's default procedure by kind.
LRESULT fn_window_tail(HWND window, UINT message, WPARAM wparam, LPARAM lparam, WNDPROC fallback);

// Nonzero when the window's close query refuses closing.
int32_t fn_window_closequery(HWND window);
// 0 when a grid control of the window refuses to end.
int16_t fn_grids_queryend(HWND window);
// 1 when a child window refuses.
int16_t fn_children_queryend(HWND window);
void fn_window_endsession(HWND window);
void fn_keyhook_install(HWND window);
// The task's keyboard hook, 0 when none; the number of its runtime windows.
uint32_t fn_keyhook_of_task(void);
uint16_t fn_keyhook_windows_of_task(void);
HWND fn_mdiclient_if_all_iconic(HWND frame);
uint16_t fn_window_default_key(HWND window, WPARAM key);
LRESULT fn_window_menu_event(HWND window, UINT message, WPARAM wparam, LPARAM lparam, uint16_t mode);
void fn_close_dropdowns(HWND window);

#ifdef __cplusplus
}
#endif
