// fndrag: drag and drop of controls.  A control whose DragAuto field is set
// starts dragging when clicked (the click itself reaches no script), and the
// Drag built-in begins (mode 0), ends with a drop (1) or cancels (2) a drag.
// While the pointer moves the control or window under it is told enter,
// within and leave, and the last one that accepted gets the drop:
//   a script window: WM_USER+0x402 enter, +0x404 within, +0x403 leave,
//   +0x401 drop (SendMessage, no parameters);
//   a control: WM_COMMAND to its parent (its id, its handle and the code in
//   the high word): button-like 19/21/20/18, grid 0x0A01/0x0A03/0x0A02/
//   0x0A00, drop-down list 21/23/22/20, edit 0x060E/0x0610/0x060F/0x060D,
//   list box 17/19/18/16, scroll bar 22/24/23/21, user object 26/28/27/25,
//   OLE control 32/33/34/35 (enter/within/leave/drop); drawing objects are
//   told nothing.
// The drag cursor comes from the control's DragIcon; without one it is the
// arrow and a grey outline of the control's size (2 pixels, XOR, so drawing
// twice leaves nothing) follows the pointer.  Over a place where nothing
// can be dropped the "nosymbol!" cursor shows and the outline is taken away.
//
// The drag state lives in the FnContext (source, target, in-drop flag,
// cursors, outline pen, rectangle and last point); a window destroyed while
// a drag runs is forgotten: a dead target is told nothing, and a destroyed
// source ends the drag as a cancel.
#pragma once
#include <stdint.h>

#include "fn/fncontext.h"
#include "rt/rtengine.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { FN_DRAG_ENTER = 0, FN_DRAG_WITHIN = 1, FN_DRAG_LEAVE = 2, FN_DRAG_DROP = 3, FN_DRAG_BEGIN = 4 };

// The Drag built-in's work for a control: reads the mode argument; -1 for
// another mode, an argument error or an object without a control record.
int16_t fn_drag_control(RtEngineContext* engine, ObInstId instance, uint16_t* error);
// DraggedObject: a reference to the dragged control's object (class 16459
// and no instance when nothing is dragged); answers 1.
int16_t fn_dragged_object(RtEngineContext* engine);
// 1 when a click on the control starts a drag.
int32_t fn_drag_auto(HWND control);
// Starts dragging the control from a point of its client area; -1 while a
// drag runs.
int16_t fn_drag_begin(HWND control, int16_t x, int16_t y);
// The step of a mouse move of the capturing control; 1 while dragging.
int32_t fn_drag_track(HWND control, LPARAM point);
// The drop on the current target; -1 without a drag or during a drop.
int16_t fn_drag_end(HWND control);
// Capture, cursors and outline go (the drag source stays set); -1 without a
// drag or when the source does not hold the capture.
int16_t fn_drag_release(HWND control);
// Tells a target a state; 0 when it has no control record.
int16_t fn_drag_notify(HWND target, uint16_t state, FnControlRec* record);
// The drag cursor made from an icon name (0 when none can be made).
uint16_t fn_drag_cursor(RtEngineContext* engine, HWND window, const char* icon_name);
// A window going away while a drag runs.
void fn_drag_forget(FnContext* fn, HWND window);

#ifdef __cplusplus
}
#endif
