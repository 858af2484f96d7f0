// Timers and the platform clock.
//
// The clock counts milliseconds: GetTickCount (and GetCurrentTime, the same)
// is real time since the process started, unless a test switched the
// platform to a virtual clock that it advances itself
// (win16/desktop_testhooks.h).
//
// A timer belongs to its window's task (or, with no window, to the task that
// set it).  When it is due, GetMessage and PeekMessage of that task make a
// WM_TIMER (window, wParam = id, lParam = the timer procedure or 0) after
// every posted message, and the next turn is due `elapse` milliseconds after
// that moment: a timer never queues more than one WM_TIMER however long it was
// late.  Of timers due together, the earliest due comes first, then the one
// set first.  DispatchMessage of a WM_TIMER with a procedure calls the
// procedure (window, WM_TIMER, id, tick count) in place of the window's.
//
// SetTimer with a window: the id is the caller's; setting it again for the
// same window and id restarts it with the new values; the answer is the id
// (1 for an id of 0).  Without a window: the platform picks a new id and
// answers it.  0 when the window is not one, or for no window and no
// procedure.  A window's timers go with the window.
#pragma once
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*TIMERPROC)(HWND window, UINT message, UINT id, DWORD time);

UINT SetTimer(HWND window, UINT id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT id);
DWORD GetTickCount(void);
DWORD GetCurrentTime(void);

#ifdef __cplusplus
}
#endif
