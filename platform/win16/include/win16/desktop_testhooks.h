// Hooks of the desktop for tests, scripted input and the program starter:
// start and join tasks, drive the clock, inject keys, bound the queue size.
#pragma once
#include <functional>
#include "win16/types.h"

namespace w16 {

// Starts `body` on a new thread as a new desktop task and answers its
// handle once the task exists (0 when no task could be made).  The task
// first runs when the caller gives the processor away; when `body` returns,
// the task ends (its windows are destroyed) and passes the processor on.
HTASK task_start(std::function<int()> body);
// Waits (giving the processor away) until the task started by task_start has
// ended, joins its thread and answers what `body` returned (-1 for a handle
// that task_start did not give or that was joined already).
int task_join(HTASK task);

// The clock: virtual from `start` (GetTickCount answers it until advanced),
// or real again.  clock_advance moves the virtual clock on.
void clock_use_virtual(DWORD start);
void clock_use_real();
void clock_advance(DWORD ms);

// A key pressed (down) or let go, as the keyboard would deliver it: to the
// focus window's task (see win16/hook.h); lParam has repeat count 1, the
// scan code given, and bits 30-31 set for a key let go.  Makes the caller a
// desktop task.  FALSE when no window has the focus or is active.
bool input_key(UINT virtual_key, bool down, BYTE scan_code = 0);

// The largest size SetMessageQueue grants (1-120; 120 by default); sizes
// above it are refused.
void queue_set_largest(int16_t size);

}  // namespace w16
