// The caret.
//
// One per desktop, owned by a window.  CreateCaret gives the
// window a new caret (destroying the one there was): width and height in
// pixels (0: the window-border width SM_CXBORDER, or height SM_CYBORDER), or
// the size of the bitmap given ((HBITMAP)1: a grey caret of width x height);
// it starts hidden at (0, 0).  HideCaret and ShowCaret count: the caret shows
// when ShowCaret has been called as often as HideCaret plus once; window 0
// means the caret's own window, another window than its owner is ignored.
// DestroyCaret destroys it when it belongs to a window of the calling task.
// A caret goes with its window.  SetCaretPos moves it (client coordinates),
// GetCaretPos reads that.  The blink time (500 ms by default) is kept; the
// headless caret does not blink; a window screenshot shows a shown caret as
// the inverted rectangle.
#pragma once
#include "win16/types.h"
#include "win16/gdi.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

void CreateCaret(HWND window, HBITMAP bitmap, int16_t width, int16_t height);
void DestroyCaret(void);
void ShowCaret(HWND window);
void HideCaret(HWND window);
void SetCaretPos(int16_t x, int16_t y);
void GetCaretPos(LPPOINT point);
void SetCaretBlinkTime(UINT ms);
UINT GetCaretBlinkTime(void);

#ifdef __cplusplus
}
#endif
