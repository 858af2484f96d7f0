// Scripted input for the standard controls, for tests and the demo: what a
// person's mouse would do to a control.  Nothing of the system calls these.
#pragma once
#include "win16/types.h"
namespace w16 {
// A left-button click in the middle of the control's client area: the
// button-down and button-up messages are sent to it, so it does what a
// click does (a button clicks and notifies its parent).  FALSE for a
// window that is not there or is disabled.
bool control_click(HWND control);
// A left-button click at a client point of the control.
bool control_click_at(HWND control, int16_t x, int16_t y);
// One step on a scroll bar, as its arrows, page areas or thumb give it:
// for a scroll bar control (bar SB_CTL) WM_HSCROLL or WM_VSCROLL (by the
// control's SBS_VERT) goes to its parent with lParam MAKELONG(pos, control);
// for a window's bar (SB_HORZ, SB_VERT) to the window with MAKELONG(pos, 0).
// `pos` matters for SB_THUMBPOSITION and SB_THUMBTRACK.
bool control_scroll(HWND window, int16_t bar, UINT code, int16_t pos = 0);
}  // namespace w16
