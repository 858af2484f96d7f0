// fndecor: the decoration the runtime paints around and on controls: the
// border strips of a control (invalidated in its parent when the control
// moves, resizes or hides), three-dimensional check boxes, radio buttons and
// group boxes, and the decoration of a window's children after it painted.
//
// The strips are real.  Until the three-dimensional painting is built these
// are its least forms: the button and group-box painters answer 0 (so the
// control paints itself) and a window's children get no decoration.
#pragma once
#include <stdint.h>

#include "fn/fncontext.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

// Nonzero when it painted the check box or radio button itself.
int16_t fn_3d_button_paint(HWND control, UINT message, WPARAM wparam, LPARAM lparam);
// 1 when it drew the group box (border style 1 or 2).
int16_t FN_DRAW3DGROUPBOX(FnContext* fn, FnControlRec* record);
// Invalidates (erasing) the strips around the control where its border is
// drawn: 1 pixel left, 1 above, 3 right, 3 below (the top and bottom strips
// run 4 pixels past the right edge), each in the sibling under the strip's
// corner or in the parent; with the flag the parent is updated at once.
void fn_ctl_invalidate_border(const FnCtlParams* record, uint16_t update);
// After a window or custom user object painted itself: its drawing objects
// and the borders of its children.
void fn_children_decorate(HWND window, HDC dc);

#ifdef __cplusplus
}
#endif
