// The engine's cooperative task kernel.
//
// The engine is one Windows program with one thread; it serves several
// clients at once by running cooperative tasks of its own inside that thread.
// Each task has a stack of its own, and the processor passes from one task to
// another only inside the calls below: a blocking wait, a send, a yield, or a
// time-slice check.  Nothing is preemptive and no kernel list needs a lock.
//
// Ready queues: 16 circular lists, numbered 0 (lowest) to 15; a higher queue
// always runs first.  Inside a queue a task of weight w gives away w turns to
// its neighbours before it runs again (skip_count counts them down).
//
// The clock is the platform's tick count with its low 7 bits cleared, so it
// moves in steps of 128 ms; a time slice is measured on it.
//
// Event bits (every task agrees on them):
//   0x01 main task: Windows input waits (go back to the message loop);
//        checkpoint timer: a worker finished a request
//   0x02 main task: the idle task found nothing to do;
//        checkpoint timer: the main task dispatched a request
//   0x04 a worker: cancel the request it runs;
//        main task: cancelled queued requests wait for their replies
//   0x08 a worker: the connection it waited for has released it
//   0x10 a worker: resume after a pause point
//
// Stacks: a task's stack size is given in the engine's configured units
// (6000 bytes for a worker, 1500 for the checkpoint timer, 300 for the idle
// task); those sizes were made for frames far smaller than this build's
// sanitized C++ frames, so the host stack of a task is the configured size
// times TASK_STACK_FACTOR (a worker: 6000 x 512 bytes, about 3 MB, which
// holds the front end's 1000-level recursions under AddressSanitizer).  Each
// host stack is a mapping of its own with a guard page below it, and the
// task's record lies right above the stack.  The main task runs on the
// program's own stack; its record is static.
//
// Recovery frames: every request runs under a RecoveryFrame on the stack of
// its task; an error that ends the request (err_raise, the fatal I/O path)
// unwinds to the innermost frame with task_abort, the task survives and the
// request is answered.  The frames are setjmp/longjmp points: every frame an
// abort crosses must hold nothing with a destructor (plain records from
// heaps).
//
// Assertions: 40241 no task can run (every task waits; only possible without
// the idle task, which never blocks).
#pragma once
#include <setjmp.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct TaskRecord;
struct RecoveryFrame;
struct TaskSwap;

// The scale from configured stack bytes to host stack bytes.
#define TASK_STACK_FACTOR 512
// The configured stack sizes of the engine's tasks.
#define TASK_STACK_WORKER 6000
#define TASK_STACK_TIMER 1500
#define TASK_STACK_IDLE 300

#define TASK_CLASS_MAIN 8
#define TASK_QUEUES 16
#define TASK_NO_LIMIT 0xFFFF

#define TASK_EVENT_INPUT 0x01
#define TASK_EVENT_IDLE 0x02
#define TASK_EVENT_CANCEL 0x04
#define TASK_EVENT_RELEASED 0x08
#define TASK_EVENT_RESUME 0x10
#define TASK_EVENTS_ALL 0xFFFF

// A link of a circular doubly linked list with a sentinel head.
typedef struct TaskLink {
  struct TaskLink* next;
  struct TaskLink* prev;
} TaskLink;

typedef uint32_t (*TaskOutHook)(void);          // result kept in hook_value
typedef void (*TaskInHook)(uint32_t hook_value);
typedef void (*TaskBody)(uint32_t argument);
typedef uint32_t (*TaskSwapRoutine)(uint32_t argument);

typedef struct TaskRecord {
  TaskLink link;                     // next, prev: the one list the task is in
  uint16_t slice;                    // time slice in ms; 1 after creation; 0xFFFF no limit
  uint16_t skip_count;               // turns still given away in the ready queue
  uint16_t weight;                   // reload value of skip_count at every yield
  uint16_t events;                   // posted event bits
  uint16_t wait_mask;                // bits awaited; 0xFFFF after creation
  TaskLink senders;                  // tasks waiting for this one to take their message
  TaskLink* queue;                   // ready-queue header; its index is the priority class
  uint32_t message;                  // value passed by send, receive and reply
  struct TaskRecord* partner;        // sender taken last and not yet answered
  uint8_t* stack_base;               // lowest byte of the host stack (null: the program's)
  uint16_t stack_size;               // configured bytes (even)
  void* saved_sp;                    // host stack pointer while the task does not run
  uint32_t hook_value;               // switch-out hook result, handed to the switch-in hook
  TaskOutHook switch_out_hook;       // null: does nothing
  TaskInHook switch_in_hook;
  uint16_t hook_depth;               // blocking operations that called the switch-out hook
  uint16_t ready;                    // 1 while linked in a ready queue
  uint16_t no_switch;                // nesting count of no-switch sections
  struct RecoveryFrame* recovery;    // innermost recovery frame; null when none
  // Stack swap (task_call_on_swapped_stack): the routine and its argument,
  // the stack pointer at the call, the innermost swap in progress, the stack
  // bytes in use at the call and the routine's abort code.
  TaskSwapRoutine swap_routine;
  uint32_t swap_argument;
  void* swap_sp;
  struct TaskSwap* swap_pieces;
  uint32_t swap_used;
  int32_t swap_code;
  // Host state.
  uint8_t where;                     // TASK_IN_*: the list the task is linked into
  TaskBody body;                     // the routine the task runs, and its argument
  uint32_t body_argument;
  void* host_block;                  // the mapping that holds guard, stack and record
  uint32_t host_stack_bytes;         // bytes of the host stack
  const void* run_bottom;            // the stack the task runs on now (for the
  uint32_t run_size;                 //   address sanitizer's fiber switches)
} TaskRecord;

#define TASK_IN_READY 0
#define TASK_IN_EVENT_WAIT 1
#define TASK_IN_SENDERS 2
#define TASK_IN_REPLY_WAIT 3
#define TASK_IN_FREE 4

// A recovery frame on the stack of the task that set it up.
typedef struct RecoveryFrame {
  jmp_buf resume;                    // where the protected call resumes after an abort
  struct RecoveryFrame* previous;    // the task's recovery pointer before this frame
  int32_t code;                      // the code given to task_abort
} RecoveryFrame;

// One call on a swapped stack, kept on the current connection's chain of
// saved stacks while it runs.
typedef struct TaskSwap {
  struct TaskSwap* previous;         // the connection's chain (next older swap)
  struct TaskSwap* outer;            // the task's swap that was in progress at the call
  void* owner;                       // the Connection whose chain holds it (null: gone)
  void* block;                       // the host mapping of the swap's stack
  uint32_t block_bytes;
  void* return_sp;                   // the caller's stack pointer
  const void* caller_bottom;         // the caller's stack
  uint32_t caller_size;
  TaskSwapRoutine routine;
  uint32_t argument;
  uint32_t result;
  int32_t code;
} TaskSwap;

typedef void (*TaskRoutine)(void);
typedef void (*TaskRoutineArg)(uint32_t argument);

// ---- Set-up ---------------------------------------------------------------
// Empties the 16 queues and the wait and free lists and makes the main task
// (the program's stack, class 8) ready and current with these hooks.  Run
// once by the first kernel call when nobody called it.
void sched_init(TaskOutHook main_out_hook, TaskInHook main_in_hook);
// Fills a record: links self-linked, slice 1, skip count and weight 0,
// message and partner null, events 0, wait mask 0xFFFF, hook depth and
// no-switch count 0, queue min(class, 15), the hooks, recovery null.
void task_init(TaskRecord* record, TaskOutHook out_hook, TaskInHook in_hook, uint16_t task_class);
// A record whose stack has that many configured bytes (made even): an ended
// task's of the same size, else a new one; null when no memory.
TaskRecord* task_alloc_stack(uint16_t size);
// Creates a task and starts it at once: body(argument) runs on the new stack
// until it first gives the processor away; the creator stays ready and gets
// the new task when it runs again.  When the body returns the task ends.
// Null when no memory.
TaskRecord* task_create(TaskBody body, TaskOutHook out_hook, TaskInHook in_hook, uint16_t task_class,
                        uint16_t stack_size, uint32_t argument);
// Ends a task: a partner waiting for its reply gets 0 (so does every sender
// still queued for it), the record goes to the free list, and when it was
// the current task the next task runs (no return).  The main task never ends.
void task_end(TaskRecord* task);

// ---- Reading and setting --------------------------------------------------
TaskRecord* task_current(void);
TaskRecord* task_main(void);
TaskRecord* task_partner(void);
uint16_t task_queue_number(void);   // 0-15 of the current task
uint16_t task_get_weight(void);
// null: the current task.
void task_set_queue(TaskRecord* task, uint16_t task_class);
void task_set_priority(TaskRecord* task, uint16_t weight);
void task_set_frequency(TaskRecord* task, uint16_t per_second);  // 0: no limit
// The kernel's clock: the tick count with its low 7 bits cleared.
uint32_t task_clock(void);
// 1 when the current task's slice is over (unsigned difference).
int16_t task_slice_over(void);

// ---- Switching ------------------------------------------------------------
// Gives the processor to the next task (nothing inside a no-switch section).
void task_switch(void);
void task_switch_if_slice_over(void);
void task_enter_no_switch(void);
// 1 when the count returned to 0.
int16_t task_leave_no_switch(void);

// ---- Events and messages --------------------------------------------------
// Sets the bits and ends the running slice; never switches.
void task_post_events(TaskRecord* task, uint16_t bits);
// The bits of `bits` that were set in the current task's events; cleared.
uint16_t task_take_events(uint16_t bits);
// Waits until an event of the mask is posted (at once when one is pending:
// then only a yield) or a sender hands a message over: the message of the
// sender, else 0.  Events are not cleared.  Switches even inside a
// no-switch section.
uint32_t task_wait_events(uint16_t mask);
// Sends a message and waits for the reply: the reply value.
uint32_t task_send(TaskRecord* target, uint32_t message);
// Answers a sender (null: the current task's partner, which is cleared).
void task_reply(TaskRecord* task, uint32_t value);

// ---- Protected calls --------------------------------------------------------
// Runs the routine under a new recovery frame: 0 when it returned (its own
// result is dropped), else the code given to task_abort.  The task's
// recovery pointer is restored in both cases.
int32_t task_run_protected(TaskRoutine routine);
int32_t task_run_protected_arg(TaskRoutineArg routine, uint32_t argument);
// Unwinds to the current task's innermost recovery frame, whose protected
// call then returns `code`.  Without a frame: on the main task the program
// ends with exit code 127; another task ends.
[[noreturn]] void task_abort(int32_t code);

// Runs the routine on a fresh stack of a worker's size (its own mapping,
// taken for the call and given back after it), under a recovery frame, with
// the swap kept on the current connection's chain of saved stacks: the
// routine's result; when the routine was aborted the same code is passed on
// with task_abort.  The caller's stack, and every pointer into it, stays
// valid while the routine runs.
uint32_t task_call_on_swapped_stack(TaskSwapRoutine routine, uint32_t argument);

#ifdef __cplusplus
}
#endif
