// Hooks of the mouse, caret and cursors for tests and scripted input: what a
// person's mouse would do.  Nothing of the system itself calls them.
//
// A mouse event moves the pointer to the screen point and is delivered as
// win16/input.h describes: the hit test, WM_SETCURSOR and, for a press on a
// window whose top-level window is not active, WM_MOUSEACTIVATE and the
// activation are sent at once; the mouse message itself waits in the input
// queue of the window's task until GetMessage or PeekMessage takes it.  Each
// answers false when no window is under the point (and none holds the
// capture) or the window went while the event was delivered.
#pragma once
#include "win16/types.h"
#include "win16/window.h"

namespace w16 {

enum class MouseButton { Left, Right, Middle };

// The screen point of (x, y) relative to the window: to its client area's
// corner (client), or to its window rectangle's corner (caption and frame
// included).
POINT window_point(HWND window, int16_t x, int16_t y, bool client = true);

bool mouse_move(POINT screen);
bool mouse_button(POINT screen, MouseButton button, bool down);
// Press and release; a second click on the same spot within the double-click
// time is a double click for a window that takes them.
bool mouse_click(POINT screen, MouseButton button = MouseButton::Left);
bool mouse_double_click(POINT screen, MouseButton button = MouseButton::Left);
// A left click (two for a double click) at (x, y) of the window's client
// area, delivered to that window as if nothing lay in front of it there
// (the capture still takes it); the messages wait in the input queue like
// any other mouse input, so whatever the click starts (a modal window)
// runs on the program's own task.
bool mouse_click_on(HWND window, int16_t x, int16_t y, bool double_click = false);
// The next press starts a new click: it is never the second half of a
// double click, whatever the clock says.
void mouse_new_click();
// Back to the start: pointer in the middle of the screen, no clip, buttons up,
// the double-click time 500 ms, no press remembered, buttons not swapped.
void mouse_reset();

// The caret: its window (0: there is none), rectangle (client coordinates of
// that window) and whether it is shown now.
HWND caret_info(RECT* rect, bool* shown);
// The cursor set now (SetCursor) and the display count of ShowCursor.
HCURSOR cursor_current();
int cursor_show_count();
// Back to the start: the arrow, display count 0, the cursors loaded from
// resources destroyed.
void cursor_reset();

}  // namespace w16
