// Connection scheduling services: what the request handlers and the storage
// engine use to share the processor through the task kernel (task.h) at the
// level of connections: the time-slice check of long loops, yields and pause
// points, no-switch sections, lock waits with deadlock detection and their
// release, request cancellation, the deferred undo, a request's turn weight,
// the count of pages written since the last checkpoint and the checkpoint
// timer task.
//
// Turn weights (row 4 ends every search):
//   row  weight  switch limit  interval threshold (ms)  urgency threshold (%)
//   0    1       1             1000                     60
//   1    2       2             500                      50
//   2    4       6             250                      40
//   3    8       11            0                        30
//   4    288     0             0                        0
//
// Lock-wait statuses: 0 released; 40001 (1, 0x0400) deadlock; 40W06
// (0x7006, 0x0402) every other worker already waits; 42W18 (0x7048, 0x040A)
// Blocking is off (or the system connection asks); 57014 (0x0044, 0x051C)
// the request was cancelled while waiting.
//
// Blocking: the connection's forced override (option_values) when set, else
// its option set's Blocking value; a connection whose option set was never
// loaded (one the engine made itself) waits.
//
// The resume event 0x10 of a pause point is posted by nobody in this engine
// (it belongs to an asynchronous page reader it does not have), so a pause
// point yields once and returns.
//
// While no worker task exists (worker_count 0: work run on the task that
// asks, as tests do), nothing could release a wait, and every wait is
// refused with 40W06.
//
// Test hooks: the switch hook and the point hook stand for other tasks at
// switch points (they run before the kernel is asked); the wait hook stands
// for the blocker's task during a lock wait.
#pragma once
#include <stdint.h>
#include "engine/base/status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Connection;
struct TaskRecord;
struct UserRecord;

#define SCHED_STATUS_DEADLOCK STATUS(1, 0x0400)          // 40001
#define SCHED_STATUS_ALL_WAITING STATUS(0x7006, 0x0402)  // 40W06
#define SCHED_STATUS_NOT_BLOCKING STATUS(0x7048, 0x040A) // 42W18
#define SCHED_STATUS_CANCELLED STATUS(0x0044, 0x051C)    // 57014

// Engine-wide counts of the request dispatch: workers created, connections
// blocked on another connection, tasks at a pause point.
extern int16_t worker_count;
extern int16_t lock_waiters;
extern int16_t paused_tasks;

// Lets other tasks run when the current time slice is over; with flag 1 the
// result is 1 when the current request was cancelled (event 0x04 taken).
// Nothing for the system connection or a connection that waits.
int16_t sched_switch_check(int16_t flag);
// Gives way at a pause point (not inside a no-switch section, not for the
// system connection): yields once.
void sched_pause_point(void);
// Lets other tasks run now, at weight 1.  (The scheduler's yield; the C
// library owns the name sched_yield.)
void sched_yield_now(void);

// No-switch sections (they nest): inside one, switch checks, pause points and
// yields do not give the processor away.  The connection's flag 0x20 is set
// while the current task is inside one.
void sched_enter_exclusive(void);
// 1 when the outermost section ended.
int16_t sched_leave_exclusive(void);

// The undo back to that position runs before the connection's next request.
void sched_defer_undo(uint32_t position);

// Records that connection as the blocker of the current one: 1 when a
// blocker was recorded (handle 0, an unknown handle, or the system
// connection asking: none, 0).
int16_t sched_set_blocker(uint16_t handle);
// The same, and the awaited lock's status and row id (5 bytes) are kept.
int16_t sched_set_blocking_lock(uint16_t handle, Status status, const void* row_id);
// The blocker's login user kept by the last record (the caller owns the
// reference), cleared; null none.
struct UserRecord* sched_take_blocker_user(void);
// Waits until the blocker releases the current connection (see above).
Status sched_wait_for_blocker(void);
// Wakes every connection that waits on the current one.
void sched_release_waiters(void);
// Wakes the connections waiting on the current one for that lock (5 bytes).
void sched_release_lock_waiters(const void* lock);
// Takes the connection out of its lock wait (a cancelled wait): it no
// longer waits or counts as a lock waiter.
void sched_withdraw_wait(struct Connection* conn);
// Wakes every connection that waits on that one (a connection that goes).
void sched_release_waiters_of(struct Connection* conn);

// The engine-wide count of pages written since the last checkpoint.
uint32_t sched_io_count_add(uint32_t n);
void sched_io_count_reset(void);
uint32_t sched_io_count(void);

// The weight rules: at hand-over from the interval between requests, and at
// every switch of a running request.
void req_set_weight_from_interval(struct Connection* conn, struct TaskRecord* worker);
void req_adjust_weight(void);

// 1 when Windows input waits that the main task must handle: a "DBREQUEST"
// message, WM_CLOSE, WM_SYSCOMMAND SC_CLOSE, WM_ENDSESSION, or the end of the message loop
// (WM_QUIT, which is posted again with its exit code); other messages are
// dispatched right here.  0 for an empty queue.
int16_t sched_windows_input_waiting(void);

// The checkpoint timer task's body (class 1, 1500-byte stack).
void sched_checkpoint_timer(uint32_t argument);
// The timer's urgency as of its last computation in which both its
// percentages were below 100: time percentage in bits 8-15, pages in 0-7.
uint32_t sched_checkpoint_urgency(void);

// Called at the end of every checkpoint; does nothing.
void engine_checkpoint_hook(void);
// sched_start and sched_start_background (the request kernel and its
// background tasks) are the request dispatch's (dispatch.h).
void sched_start(void);
void sched_start_background(void);

// ---- Test hooks ---------------------------------------------------------------
typedef void (*SchedSwitchHook)(void);
void sched_set_switch_hook(SchedSwitchHook hook);
#define SCHED_POINT_SWITCH_CHECK 1
#define SCHED_POINT_PAUSE 2
#define SCHED_POINT_YIELD 3
#define SCHED_POINT_SET_BLOCKER 4
#define SCHED_POINT_RELEASE_WAITERS 5
#define SCHED_POINT_WAIT 6
typedef void (*SchedPointHook)(int16_t point);
void sched_set_point_hook(SchedPointHook hook);
typedef Status (*SchedWaitHook)(void);
void sched_set_wait_hook(SchedWaitHook hook);

#ifdef __cplusplus
}
#endif
