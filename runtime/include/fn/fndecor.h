// fndecor: the decoration the runtime paints around and on controls, and the
// drawing objects of windows and custom user objects.
//
// Border styles (FnCtlParams.borderStyle): 0 none; 1 raised and 2 lowered
// (the same lines with the highlight and shadow pens exchanged): a one-pixel
// frame just outside the control's window rectangle, drawn in the parent,
// and an inner edge in the button-face colour over the control's own border;
// 3 a shadow box: black strips 3 pixels wide on the right (from 3 below the
// top to 3 below the bottom) and along the bottom (from 3 right of the left
// edge).  The parent draws them after it painted (fn_children_decorate),
// for every visible control that has a border of its own.
//
// Three-dimensional check boxes and radio buttons (border style 1 or 2) are
// drawn in a 13 x 13 box (a quarter of the width and a third of the height of
// the system check-box bitmap), vertically centred, at the left (at the right
// with BS_LEFTTEXT).  In box co-ordinates, for style 1 (style 2 exchanges
// the shadow pen with the highlight pen and black with button face):
//   check box: shadow lines along the top (y 0, x 0-11) and the left (x 0,
//   y 0-11); highlight along the bottom (y 12, x 0-12) and the right (x 12,
//   y 0-12); black along the top (y 1, x 1-10) and left (x 1, y 1-10) one
//   in; button face along the bottom (y 11, x 1-11) and right (x 11,
//   y 1-11) one in; the inside x 2-10, y 2-10.  Checked: an X of two
//   diagonals (3,3)-(9,9) and (3,9)-(9,3), each with its two neighbour
//   lines one pixel right and one pixel down.
//   radio button (a 12-pixel circle): shadow runs (x 0, y 4-7) (x 1, y 2-3)
//   (x 1, y 8-9) (x 2-3, y 1) (x 4-7, y 0) (x 8-9, y 1); highlight runs
//   (x 10, y 2-3) (x 11, y 4-7) (x 10, y 8-9) (x 8-9, y 10) (x 4-7, y 11)
//   (x 2-3, y 10); black runs (x 1, y 4-7) (x 2, y 2-3) (x 3, y 2)
//   (x 4-7, y 1) (x 8-9, y 2) (x 2, y 8-9); button-face runs (x 9, y 3)
//   (x 10, y 4-7) (x 9, y 8-9) (x 8, y 9) (x 4-7, y 10) (x 3, y 9); the
//   inside rows y 2: x 4-7, y 3: x 3-8, y 4-7: x 2-9, y 8: x 3-8,
//   y 9: x 4-7; checked: a black dot (x 5-6, y 4) (x 4-7, y 5-6)
//   (x 5-6, y 7).
// The inside is button face when pushed or in the third state, else the
// button-highlight colour.  The text follows one average character width
// after the box, single-line and centred vertically, in the text colour, or
// RGB(128, 128, 128) when disabled.
//
// Drawing objects (line, oval, rectangle, round rectangle) have no window:
// their record's window is the window they are drawn in, and their
// geometry is in its client pixels (a line's x, y, width, height are its
// begin and end points).  Colour words: top byte 0x20 transparent (the null
// pen or brush); for a fill another nonzero top byte n is hatch style n - 1.
#pragma once
#include <stdint.h>

#include "fn/fncontext.h"
#include "rt/rtengine.h"
#include "win16/gdi.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

// Nonzero when it painted the check box or radio button itself (border
// style 1 or 2); the calling procedure then answers 0.
int16_t fn_3d_button_paint(HWND control, UINT message, WPARAM wparam, LPARAM lparam);
// 1 when drawn, 0 when the border style is neither 1 nor 2.  Paint flag 1:
// within BeginPaint/EndPaint, else GetDC/ReleaseDC.
int16_t FN_DRAW3DCHECKBOX(FnContext* fn, FnCtlParams* record, uint16_t paint, uint16_t box, uint16_t text);
int16_t FN_DRAW3DRADIOBUTTON(FnContext* fn, FnCtlParams* record, uint16_t paint, uint16_t box, uint16_t text);
// 1 when it drew the group box (border style 1 or 2), within BeginPaint.
int16_t FN_DRAW3DGROUPBOX(FnContext* fn, FnCtlParams* record);
// The border of a control in its parent: the inner edge (styles 1, 2) then
// the outer frame; answers as the outer frame.
int16_t FN_DRAW3DBORDER(FnContext* fn, FnCtlParams* record, HWND parent);
int16_t fn_border_inner(FnContext* fn, FnCtlParams* record);
int16_t fn_border_outer(FnContext* fn, FnCtlParams* record, HWND parent);
// True when the control has a border of its own (static text with its
// border flag, a graph with the border flag of its block, a drop-down list
// box that is not simple, WS_BORDER).
int16_t fn_ctl_has_own_border(const FnCtlParams* record);
// Invalidates (erasing) the strips around the control where its border is
// drawn: 1 pixel left, 1 above, 3 right, 3 below (the top and bottom strips
// run 4 pixels past the right edge), each in the sibling under the strip's
// corner or in the parent; with the flag the parent is updated at once.
void fn_ctl_invalidate_border(const FnCtlParams* record, uint16_t update);
// After a window or custom user object painted itself: its visible drawing
// objects and the borders of its visible children.
void fn_children_decorate(HWND window, HDC dc);

// One drawing object into a DC.
void FN_DRAWLINE(const FnCtlParams* line, HDC dc);
void FN_DRAWRECTANGLE(const FnCtlParams* shape, HDC dc);

// Pens from colour words (brushes: fn_make_brush of fn/fnrescache.h);
// fn_gdi_delete spares stock objects.
HPEN fn_make_pen(uint16_t style, uint32_t colour, uint16_t width);
void fn_set_hatch_background(HDC dc, uint32_t colour, uint16_t pattern);
void fn_gdi_delete(HGDIOBJ object);

// Drawing-object operations; with the write flag the object's fields follow
// (Visible; the position or size in units).
void fn_drawobj_invalidate(const FnCtlParams* record, BOOL erase);
void fn_drawobj_show(RtEngineContext* engine, FnCtlParams* record, uint16_t write);
void fn_drawobj_hide(RtEngineContext* engine, FnCtlParams* record, uint16_t write);
void fn_drawobj_move(RtEngineContext* engine, FnCtlParams* record, int16_t x, int16_t y, uint16_t write);
void fn_drawobj_resize(RtEngineContext* engine, FnCtlParams* record, int16_t width, int16_t height, uint16_t write);
// Every visible drawing object of the window moves by delta pixels (x with
// the flag, else y), its old and new areas invalidated.
void fn_drawobj_scroll(HWND window, int16_t delta, uint16_t horizontal);

#ifdef __cplusplus
}
#endif
