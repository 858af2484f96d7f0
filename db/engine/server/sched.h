// Connection scheduling services: the points where a request lets other
// tasks run, lock waits, and the count of pages written since the last
// checkpoint.
//
// The engine runs its requests on cooperative tasks that switch only here.
// Until the scheduler runs several tasks, the one task never gives the
// processor away: switch checks, pause points and yields return at once, and
// a wait for a blocker is refused because no other task could release it.
#pragma once
#include <stdint.h>
#include "engine/sql/status.h"

#ifdef __cplusplus
extern "C" {
#endif

// Lets other tasks run when the current time slice is over; with flag 1 the
// result is nonzero when the current request was cancelled.
int16_t sched_switch_check(int16_t flag);
// Lets other tasks run, unless the connection may not be switched.
void sched_pause_point(void);
// Lets other tasks run now.  (The scheduler's yield; the C library owns the
// name sched_yield.)
void sched_yield_now(void);

// No-switch sections (they nest): inside one, switch checks, pause points and
// yields do not give the processor away.  The connection's flag 0x20 is set
// while the current task is inside one.
void sched_enter_exclusive(void);
// 1 when the outermost section ended.
int16_t sched_leave_exclusive(void);

// The single-task scheduler's stand-in for other tasks: a routine run at
// every switch point (switch check, pause point, yield) outside a no-switch
// section, as another task would run there; null for none.  For tests of
// code that must hold up when another task runs in between.
typedef void (*SchedSwitchHook)(void);
void sched_set_switch_hook(SchedSwitchHook hook);

// The same for tests that must know which point they stand at: run with the
// point's kind at every switch point outside a no-switch section (after the
// switch hook), and at every blocker record and waiter release; null none.
#define SCHED_POINT_SWITCH_CHECK 1
#define SCHED_POINT_PAUSE 2
#define SCHED_POINT_YIELD 3
#define SCHED_POINT_SET_BLOCKER 4
#define SCHED_POINT_RELEASE_WAITERS 5
#define SCHED_POINT_WAIT 6
typedef void (*SchedPointHook)(int16_t point);
void sched_set_point_hook(SchedPointHook hook);
// The stand-in for the blocker's task during a lock wait: when set,
// sched_wait_for_blocker (with Blocking on) runs it, as if other tasks ran
// until the wait ended, and answers its status; null: the wait is refused.
typedef Status (*SchedWaitHook)(void);
void sched_set_wait_hook(SchedWaitHook hook);

// The engine-wide count of pages written since the last checkpoint.
void sched_io_count_add(uint32_t n);
void sched_io_count_reset(void);
uint32_t sched_io_count(void);

// Records that connection as the blocker of the current one; 1 when set.
int16_t sched_set_blocker(uint16_t handle);
// The same, also keeping the awaited lock's status and row id (5 bytes).
int16_t sched_set_blocking_lock(uint16_t handle, Status status, const void* row_id);
// Waits until the blocker releases the current connection: 0 then, else
// (28744, 1034) when the connection's Blocking option is off, (1, 1024) on a
// wait cycle, (28678, 1026) when every other worker is already waiting,
// (68, 1308) when cancelled.
Status sched_wait_for_blocker(void);
// Wakes every connection that waits on the current one.
void sched_release_waiters(void);
// Wakes the connections waiting on the current one for that lock.
void sched_release_lock_waiters(const void* lock);

// Called at the end of every checkpoint; does nothing.
void engine_checkpoint_hook(void);

#ifdef __cplusplus
}
#endif
