// Tasks of the desktop.
//
// Every Windows task is a thread, and exactly one task runs at a time: the
// one that holds the processor.  A thread becomes a desktop task, and takes
// the processor (waiting until it is free), the first time it makes a call of
// the desktop (windows, messages, timers, hooks; not atoms, memory or files).
// It gives the processor away only in GetMessage, PeekMessage (when nothing
// matches, unless PM_NOYIELD), WaitMessage, Yield, a SendMessage to a window
// of another task, and at its end.  So code written without locks is correct
// as long as it runs on desktop tasks.  New tasks are started by
// w16::task_start (win16/desktop_testhooks.h) and WinExec.
//
// When a task ends, its windows are destroyed, its timers and hooks removed,
// and a task waiting for its reply to a sent message gets 0.
//
// The message queue of a task holds 8 posted messages until SetMessageQueue
// gives it another size.  SetMessageQueue grants 1 to 120 messages (the
// largest size granted can be lowered by a test, to see a caller's retry);
// a size it refuses leaves the queue as it was; a size it grants makes a new,
// empty queue (messages posted before are lost).
#pragma once
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

BOOL SetMessageQueue(int16_t size);
// Posts a message with window 0 to a task's queue; FALSE for an unknown task
// (or one that never used the desktop) or a full queue.
BOOL PostAppMessage(HTASK task, UINT message, WPARAM wParam, LPARAM lParam);
// Lets every other task that can run take its turn first.
void Yield(void);

#ifdef __cplusplus
}
#endif
