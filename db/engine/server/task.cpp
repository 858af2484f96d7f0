// Task records and recovery frames of the engine's cooperative tasks.
#include "engine/server/task.h"

#include "engine/server/fatal.h"

namespace {

// The main task runs on the program's own stack; its record is static.
TaskRecord task_main_record = {};
TaskRecord* task_running = &task_main_record;

}  // namespace

extern "C" TaskRecord* task_current(void) { return task_running; }

extern "C" TaskRecord* task_main(void) { return &task_main_record; }

// The protected call proper: the frame lives in this function's own stack
// frame, so an abort from the routine (however deep) lands here.  Nothing
// with a destructor lives between this frame and the routine's.
static int32_t task_protected_call(TaskRoutineArg routine, TaskRoutine plain, uint32_t argument) {
  TaskRecord* task = task_running;
  RecoveryFrame frame;
  frame.previous = task->recovery;
  frame.code = 0;
  task->recovery = &frame;
  if (setjmp(frame.resume) == 0) {
    if (plain) {
      plain();
    } else {
      routine(argument);
    }
    task->recovery = frame.previous;
    return 0;
  }
  // Resumed by task_abort, which stored the code in the frame.
  task->recovery = frame.previous;
  return *static_cast<volatile int32_t*>(&frame.code);
}

extern "C" int32_t task_run_protected(TaskRoutine routine) {
  return task_protected_call(nullptr, routine, 0);
}

extern "C" int32_t task_run_protected_arg(TaskRoutineArg routine, uint32_t argument) {
  return task_protected_call(routine, nullptr, argument);
}

extern "C" void task_abort(int32_t code) {
  TaskRecord* task = task_running;
  RecoveryFrame* frame = task->recovery;
  if (frame) {
    frame->code = code;
    longjmp(frame->resume, 1);
  }
  // No frame.  Every task is the main task until the scheduler creates
  // others; on the main task the program ends.
  engine_exit(127);
}
