// fnhelpline: the help line of an MDI frame of window type 5, a child
// window of class "FNHELP040" along the bottom of the frame's client area
// that shows one line of help text (at most 128 characters) in a sunken
// box: the text SetMicroHelp gives, else the application object's default
// help text (its field 7), else the library's string 310 "Ready".
//
// Everything about it lives in the frame's per-window record: selector 18
// the line's window, 19 the shadow pen (solid, 1 pixel, RGB(130,130,130)),
// 20 the font ("MS Sans Serif", 8 points: height -MulDiv(8, vertical pixels
// per inch, 72)), 21 the line height in pixels (the font's character height
// + 9; 0 when the frame has no line), 22 the 129-byte text buffer (run
// storage, made empty on first use).  It lives from the frame's WM_CREATE to
// its WM_DESTROY.
#pragma once
#include <stdint.h>

#include "fn/fnctlparm.h"
#include "ob/obcore.h"
#include "rt/rtengine.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

// Makes pen, font and window of the frame's line, writes its height (in
// vertical units) into field 7 of the frame's object and shows the default
// text; the height in pixels, 0 when the line could not be made.
int16_t fn_microhelp_create(RtEngineContext* engine, FnCtlParams* frame, ObInstId object);
// Destroys the window, deletes pen and font and frees the text buffer.
void fn_microhelp_destroy(RtEngineContext* engine, FnCtlParams* frame);
// Moves the line to the bottom edge of a client area of that size (its
// border 1 pixel outside the area left, right and below).
void fn_microhelp_place(HWND frame, int16_t width, int16_t height);
// Sets the text of the frame's line (a sheet stands for its frame; null or
// empty: the default); repaints only when it changed.  1, or -1 when the
// frame has no line.
int16_t fn_microhelp_set_text(HWND window, const char* text);
// Draws the line into the device context.
void fn_microhelp_paint(HWND line, HDC dc);
// The window procedure of the line: paints, hands mouse messages to the
// frame in the frame's client co-ordinates.
LRESULT FN_HELPWND(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

#ifdef __cplusplus
}
#endif
