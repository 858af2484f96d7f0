// The engine's cooperative tasks: task records and recovery frames.
//
// Every request runs under a RecoveryFrame on the stack of its task; an error
// that ends the request (err_raise, the fatal I/O path) unwinds to the
// innermost frame with task_abort, the task survives and the request is
// answered.  The frames are setjmp/longjmp points: every frame an abort
// crosses must hold nothing with a destructor (plain records from heaps).
//
// TaskRecord holds, in its order, the fields of the scheduler; the fields the
// recovery frames use are `recovery` alone.  The main task's record is a
// static record and is the current task until the scheduler makes others.
#pragma once
#include <setjmp.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct TaskRecord;
struct RecoveryFrame;

typedef void (*TaskHook)(void);

typedef struct TaskRecord {
  struct TaskRecord* next;           // ready queue, wait list, sender list or free list
  struct TaskRecord* prev;
  uint16_t slice;                    // time slice in ms; 0xFFFF: no limit
  uint16_t skip_count;               // turns still given away in the ready queue
  uint16_t weight;                   // reload value of skip_count
  uint16_t events;                   // posted event bits
  uint16_t wait_mask;                // bits awaited
  struct TaskRecord* senders_next;   // tasks waiting for this one to take their message
  struct TaskRecord* senders_prev;
  void* queue;                       // ready-queue header (its index is the priority class)
  uint32_t message;                  // value passed by send, receive and reply
  struct TaskRecord* partner;        // sender taken last and not yet answered
  uint8_t* stack_base;               // lowest byte of the task's stack
  uint16_t stack_size;
  uint16_t saved_sp;
  uint32_t hook_value;               // switch-out hook result, handed to the switch-in hook
  uint32_t (*switch_out_hook)(void);
  void (*switch_in_hook)(uint32_t value);
  uint16_t hook_depth;
  uint16_t ready;                    // 1 while linked in a ready queue
  uint16_t no_switch;                // nesting count of no-switch sections
  struct RecoveryFrame* recovery;    // innermost recovery frame; null when none
} TaskRecord;

// A recovery frame on the stack of the task that set it up.
typedef struct RecoveryFrame {
  jmp_buf resume;                    // where the protected call resumes after an abort
  struct RecoveryFrame* previous;    // the task's recovery pointer before this frame
  int32_t code;                      // the code given to task_abort
} RecoveryFrame;

typedef void (*TaskRoutine)(void);
typedef void (*TaskRoutineArg)(uint32_t argument);

// The running task (the main task's static record until others exist).
TaskRecord* task_current(void);
// The main task's record.
TaskRecord* task_main(void);

// Runs the routine under a new recovery frame: 0 when it returned (its own
// result is dropped), else the code given to task_abort.  The task's
// recovery pointer is restored in both cases.
int32_t task_run_protected(TaskRoutine routine);
int32_t task_run_protected_arg(TaskRoutineArg routine, uint32_t argument);

// Unwinds to the current task's innermost recovery frame, whose protected
// call then returns `code`.  Without a frame: on the main task the program
// ends with exit code 127; another task ends.
[[noreturn]] void task_abort(int32_t code);

#ifdef __cplusplus
}
#endif
