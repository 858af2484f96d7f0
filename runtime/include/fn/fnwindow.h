// fnwindow: the window core of the runtime's windows ("FNWND040",
// "FNWNR040", "FNWNS040"): opening a window object (Open), the set-up at
// WM_CREATE (registry, kind, resources, controls with their ids, default
// and cancel buttons, tab order, system menu of response windows, menus and
// accelerators), showing (the first window of a run takes the run's show
// state), the response window's modal loop, closing and destroying (the
// end of a message loop), background erasing, default processing by kind,
// activation with the accelerators and the MDI menu switch, focus memory,
// tab order and scrolling.  The per-window record is fnwndrec.h.
//
// The first window long (offset 0) is 0 until the window's set-up ends;
// then it holds the id of the window's run (fn_run_id), a small number
// that stands for the run wherever a message carries it: the WM_QUIT that
// the destruction of a run's last window (or of a response window) posts
// carries that id in its lParam, never a pointer.
#pragma once
#include <stdint.h>

#include "fn/fncontext.h"
#include "fn/fnrunctl.h"
#include "fn/fnwndrec.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FN_MDICLIENT_ID 2000
#define FN_FIRST_CONTROL_ID 1000
#define FN_WINDOW_RUN_LONG 0

int16_t fn_window_create(RtEngineContext* engine, ObInstId window, uint16_t parent);
// Opens a window object as a sheet of an MDI frame (a sheet given stands for
// its frame); arrange 0 default place and size, 1 covering the client area,
// other: the object's own size.  1 or -1.
int16_t fn_sheet_create(RtEngineContext* engine, ObInstId window, HWND frame, int16_t list_position,
                        uint16_t arrange);
int16_t fn_window_on_create(HWND window, const CREATESTRUCT* create);
uint16_t fn_window_register_controls(RtEngineContext* engine, HWND window, FnCtlParams* first);
void fn_window_show(RtEngineContext* engine, HWND window);
void fn_window_after_open(RtEngineContext* engine, HWND window);
// Marks the window's set-up as ended: selector 9 and its run's id.
void fn_window_setup_done(HWND window);
void fn_window_close(HWND window);
int16_t fn_window_on_destroy(HWND window);
int16_t FN_WNDERASEBKGND(FnCtlParams* record, uint16_t dc);
int16_t fn_window_erase_bkgnd(HWND window, uint16_t dc);
void fn_window_icon_erase(HWND window, uint16_t dc);
LRESULT fn_window_default_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void fn_palette_check(HWND window);
void fn_window_on_activate(HWND window);
void fn_sheet_on_mdiactivate(HWND sheet, uint16_t activating, HWND other);
void fn_window_on_size(HWND frame, int16_t width, int16_t height);
void fn_wndrec_note_focus(HWND control);
void fn_window_restore_focus(HWND window);
int16_t fn_window_set_cursor(HWND window, uint16_t hit);
int16_t fn_window_broadcast_tree(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
int16_t fn_window_send_children(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void fn_window_scroll_setup(HWND window, int16_t width, int16_t height);
void fn_window_hscroll(HWND window, uint16_t code, int16_t thumb);
void fn_window_vscroll(HWND window, uint16_t code, int16_t thumb);
HWND fn_taborder_link(RtEngineContext* engine, HWND window);
void fn_taborder_focus_first(RtEngineContext* engine, HWND window);
// The kind (selector 0) a window object's type gives.
uint16_t fn_window_kind_of_type(uint16_t type);

#ifdef __cplusplus
}
#endif
