// fngeom: geometry synchronisation.  When a window or control is moved,
// sized, shown, hidden, minimised or maximised, its procedure brings the
// object's fields up to date (in runtime units) before the script event
// runs: 1 Visible, 2 X, 3 Y, 4 Width, 5 Height, and a window's 19
// WindowState.  Each routine does nothing for a window without "CTLDATA".
#pragma once
#include <stdint.h>

#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { FN_FIELD_VISIBLE = 1, FN_FIELD_X = 2, FN_FIELD_Y = 3, FN_FIELD_WIDTH = 4, FN_FIELD_HEIGHT = 5,
       FN_FIELD_WINDOWSTATE = 19 };

// X and Y: screen position of a top-level window, a child's in its
// parent's client area.
void fn_sync_position(HWND window, uint16_t x_field, uint16_t y_field);
// Width and height from the converted edges (a list box's rectangle taken 2
// pixels narrower and 6 pixels taller).
void fn_sync_size(HWND window, uint16_t width_field, uint16_t height_field);
// The visible style bit of the creation record and the field.
void fn_sync_visible(HWND window, uint16_t field, uint16_t shown);
// WM_MOVE: X and Y; WM_SIZE: Width and Height; other messages nothing.
void fn_sync_geometry(HWND window, UINT message);
// WindowState: 1 minimised, 2 maximised, 0 otherwise.
void fn_window_state_sync(HWND window, uint16_t size_type);

#ifdef __cplusplus
}
#endif
