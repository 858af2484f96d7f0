// fndrag: drag and drop of controls, as window procedures call it: the
// tracking step of a mouse move, the automatic-drag test of a button press,
// the start at a point and the end of a drag.
//
// Until dragging is built these are its least forms: nothing is tracked,
// no control drags automatically, starting and ending do nothing.
#pragma once
#include <stdint.h>

#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

// The tracking step of WM_MOUSEMOVE; nonzero swallows the message.
int32_t fn_drag_track(HWND window, LPARAM point);
// Nonzero when the control drags automatically on a button press.
int32_t fn_drag_auto(HWND window);
void fn_drag_begin(HWND window, LPARAM point);
void fn_drag_end(HWND window);
// Ends a drag capture held by the window (deactivation).
void fn_drag_cancel(HWND window);

#ifdef __cplusplus
}
#endif
