// Painting inside the desktop: what the queue and DefWindowProc ask of it.
#pragma once
#include "desk.h"

namespace w16desk {

// WM_PAINT for the first visible window of the task (top-level windows in
// z-order, each before its children) whose update region is not empty and
// that passes the filter; it stays until the region is validated.
bool paint_take(Task* t, HWND hwnd, UINT first, UINT last, MSG* out);
bool paint_pending(Task* t);
// DefWindowProc's share: WM_PAINT (BeginPaint and EndPaint, so the region
// is validated) and WM_ERASEBKGND (the class brush; 1 when there is one).
// False for other messages.
bool paint_default(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// The 3-D bevel of a push button or a caption box, `width` pixels inside the
// rectangle: raised, light (COLOR_BTNHIGHLIGHT) along the top and left and
// dark (COLOR_BTNSHADOW) along the bottom and right; pressed, dark along the
// top and left only.
void paint_bevel(HDC dc, const RECT& r, int width, bool raised);

}  // namespace w16desk
