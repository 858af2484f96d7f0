// The cooperative task kernel: ready queues, the choice of the next task,
// context switches, events, send/receive/reply, switch hooks, no-switch
// sections, task creation and end, recovery frames and the stack swap.
#include "engine/base/task.h"

#include <sys/mman.h>
#include <unistd.h>

#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "win16/timer.h"

#if defined(__SANITIZE_ADDRESS__)
#define TASK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TASK_ASAN 1
#endif
#endif
#if TASK_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

// The stack switch: pushes the callee-saved registers on the running stack,
// stores the stack pointer in *save, loads `load` and pops the registers of
// the stack it names.  A new stack is prepared so that the pops take zeros
// and the return goes to its entry routine.
extern "C" void kv_stack_switch(void** save, void* load) __attribute__((visibility("hidden")));
asm(".text\n"
    ".globl kv_stack_switch\n"
    ".hidden kv_stack_switch\n"
    ".type kv_stack_switch,@function\n"
    "kv_stack_switch:\n"
    "  movl 4(%esp), %eax\n"
    "  movl 8(%esp), %edx\n"
    "  pushl %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl %esp, (%eax)\n"
    "  movl %edx, %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n"
    ".size kv_stack_switch, .-kv_stack_switch\n");

namespace {

struct Kernel {
  bool ready = false;
  TaskRecord* current = nullptr;
  TaskLink queues[TASK_QUEUES];
  TaskLink* highest = nullptr;       // highest queue that may be non-empty
  uint32_t slice_start = 0;
  bool posted = false;               // an event was posted since the last wake
  TaskLink event_wait;
  TaskLink reply_wait;
  TaskLink free_tasks;
  TaskRecord* switch_from = nullptr;  // the task that switched to the one now resuming
  TaskSwap* entering_swap = nullptr;  // the swap whose stack is being entered
};

Kernel k;
TaskRecord task_main_record = {};

TaskRecord* T(TaskLink* l) { return reinterpret_cast<TaskRecord*>(l); }

void list_init(TaskLink* h) { h->next = h->prev = h; }
bool list_empty(const TaskLink* h) { return h->next == h; }
void list_unlink(TaskLink* l) {
  l->prev->next = l->next;
  l->next->prev = l->prev;
  l->next = l->prev = l;
}
void list_append(TaskLink* h, TaskLink* l) {
  l->prev = h->prev;
  l->next = h;
  h->prev->next = l;
  h->prev = l;
}

uint32_t clock_now() { return GetTickCount() & ~0x7Fu; }

void kernel_ready() {
  if (!k.ready) sched_init(nullptr, nullptr);
}

TaskRecord* task_or_current(TaskRecord* t) { return t ? t : k.current; }

// Moves the task to the tail of its ready queue and marks it ready.
void make_ready(TaskRecord* t) {
  list_unlink(&t->link);
  list_append(t->queue, &t->link);
  t->ready = 1;
  t->where = TASK_IN_READY;
  if (t->queue > k.highest) k.highest = t->queue;
}

void move_to(TaskLink* list, TaskRecord* t, uint8_t where) {
  list_unlink(&t->link);
  list_append(list, &t->link);
  t->ready = 0;
  t->where = where;
}

void wake_event_waiters() {
  for (TaskLink* l = k.event_wait.next; l != &k.event_wait;) {
    TaskLink* next = l->next;
    TaskRecord* t = T(l);
    if (t->events & t->wait_mask) make_ready(t);
    l = next;
  }
}

// Posting zeroes slice_start, which the clock's first 128 ms also read as;
// the posted flag keeps a post from going unseen then.
TaskRecord* pick_next() {
  if (k.posted || clock_now() != k.slice_start) {
    k.posted = false;
    wake_event_waiters();
  }
  for (;;) {
    TaskLink* q = k.highest;
    if (list_empty(q)) {
      if (q == &k.queues[0]) {
        wake_event_waiters();
        if (k.highest == q && list_empty(q)) engine_assert_fail(40241);
      } else {
        --k.highest;
      }
      continue;
    }
    for (;;) {
      TaskLink* l = q->next;
      TaskRecord* t = T(l);
      if (t->skip_count == 0 || l->next == q) return t;
      --t->skip_count;
      list_unlink(l);
      list_append(q, l);
    }
  }
}

// A stack: its lowest byte and its size.
struct StackSpan {
  const void* bottom;
  uint32_t size;
};

// The stack a task runs on now, which a switch to it names to the sanitizer.
StackSpan run_stack(const TaskRecord* t) { return {t->run_bottom, t->run_size}; }
void set_run_stack(TaskRecord* t, StackSpan s) {
  t->run_bottom = s.bottom;
  t->run_size = s.size;
}

// Finishes the address sanitizer's switch onto the running stack (`fake`:
// what the switch away from this stack kept, null on the stack's first run)
// and gives the stack the switch came from to *from, when the sanitizer
// names one (without the sanitizer, nothing is given).
void fiber_arrived(void* fake, StackSpan* from) {
#if TASK_ASAN
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(fake, &bottom, &size);
  if (bottom) *from = StackSpan{bottom, static_cast<uint32_t>(size)};
#else
  (void)fake;
  (void)from;
#endif
}

// After a switch between tasks (`fake` as for fiber_arrived): the task that
// switched here keeps the stack it ran on, for the switch back to it.
void task_arrived(void* fake) {
  StackSpan from = {nullptr, 0};
  fiber_arrived(fake, &from);
  if (k.switch_from && from.bottom) set_run_stack(k.switch_from, from);
}

// The host switch with the address sanitizer told about the stacks; `ends`:
// the task switched away from never runs again on this stack.
void host_switch(void** save, void* load, StackSpan to, bool ends) {
  void* fake = nullptr;
#if TASK_ASAN
  __sanitizer_start_switch_fiber(ends ? nullptr : &fake, to.bottom, to.size);
#else
  (void)to;
  (void)ends;
#endif
  kv_stack_switch(save, load);
  task_arrived(fake);
}

uint32_t context_switch(TaskRecord* from, TaskRecord* to, bool ends = false) {
  k.slice_start = clock_now();
  if (from == to) return from->message;
  k.current = to;
  k.switch_from = from;
  host_switch(&from->saved_sp, to->saved_sp, run_stack(to), ends);
  return from->message;
}

// Gives the processor away, with the switch hooks around it when it goes to
// another task and no hooked operation is in progress.
uint32_t block_switch(TaskRecord* cur) {
  TaskRecord* next = pick_next();
  if (next == cur || cur->hook_depth > 0) return context_switch(cur, next);
  cur->hook_value = cur->switch_out_hook ? cur->switch_out_hook() : 0;
  ++cur->hook_depth;
  uint32_t r = context_switch(cur, next);
  --cur->hook_depth;
  if (cur->hook_depth == 0 && cur->switch_in_hook) cur->switch_in_hook(cur->hook_value);
  return r;
}

// A new stack: the stack switch pops four zero registers and returns to
// `entry`, with the stack aligned as a call would leave it.
void* prepare_stack(StackSpan stack, void (*entry)()) {
  uintptr_t top = (reinterpret_cast<uintptr_t>(stack.bottom) + stack.size) & ~static_cast<uintptr_t>(15);
  uint32_t* sp = reinterpret_cast<uint32_t*>(top);
  *--sp = 0;                                            // the entry's return address
  *--sp = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry));
  for (int i = 0; i < 4; ++i) *--sp = 0;                // ebp, ebx, esi, edi
  return sp;
}

uint32_t page_round(uint32_t n) {
  uint32_t page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

// A host mapping of a guard page, `stack` bytes of stack and `extra` bytes
// above them; null when no memory.  Its stack starts at stack_above_guard.
uint8_t* map_stack(uint32_t stack, uint32_t extra, uint32_t* total) {
  uint32_t guard = page_round(1);
  *total = guard + page_round(stack + extra);
  void* m = mmap(nullptr, *total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  mprotect(m, guard, PROT_NONE);
  return static_cast<uint8_t*>(m);
}

uint8_t* stack_above_guard(void* mapping) { return static_cast<uint8_t*>(mapping) + page_round(1); }

// The first thing a new task's stack runs.
void task_entry() {
  task_arrived(nullptr);
  TaskRecord* self = k.current;
  self->body(self->body_argument);
  task_end(self);
}

}  // namespace

extern "C" {

void sched_init(TaskOutHook main_out_hook, TaskInHook main_in_hook) {
  for (TaskLink& q : k.queues) list_init(&q);
  list_init(&k.event_wait);
  list_init(&k.reply_wait);
  list_init(&k.free_tasks);
  k.ready = true;
  TaskRecord* m = &task_main_record;
  RecoveryFrame* kept = m->recovery;
  task_init(m, main_out_hook, main_in_hook, TASK_CLASS_MAIN);
  m->recovery = kept;
  m->stack_base = nullptr;
  m->stack_size = 0;
  list_append(m->queue, &m->link);
  m->ready = 1;
  m->where = TASK_IN_READY;
  k.highest = m->queue;
  k.current = m;
  k.slice_start = clock_now();
}

void task_init(TaskRecord* t, TaskOutHook out_hook, TaskInHook in_hook, uint16_t task_class) {
  list_init(&t->link);
  list_init(&t->senders);
  t->slice = 1;
  t->skip_count = t->weight = 0;
  t->events = 0;
  t->wait_mask = TASK_EVENTS_ALL;
  t->queue = &k.queues[task_class > 15 ? 15 : task_class];
  t->message = 0;
  t->partner = nullptr;
  t->hook_value = 0;
  t->switch_out_hook = out_hook;
  t->switch_in_hook = in_hook;
  t->hook_depth = 0;
  t->ready = 0;
  t->no_switch = 0;
  t->recovery = nullptr;
  t->swap_routine = nullptr;
  t->swap_argument = 0;
  t->swap_sp = nullptr;
  t->swap_pieces = nullptr;
  t->swap_used = 0;
  t->swap_code = 0;
}

TaskRecord* task_alloc_stack(uint16_t size) {
  kernel_ready();
  size = static_cast<uint16_t>(size + (size & 1));
  for (TaskLink* l = k.free_tasks.next; l != &k.free_tasks; l = l->next) {
    if (T(l)->stack_size != size) continue;
    list_unlink(l);
    return T(l);
  }
  uint32_t stack = page_round(static_cast<uint32_t>(size) * TASK_STACK_FACTOR);
  uint32_t total = 0;
  uint8_t* m = map_stack(stack, sizeof(TaskRecord), &total);
  if (!m) return nullptr;
  uint8_t* base = stack_above_guard(m);
  TaskRecord* t = reinterpret_cast<TaskRecord*>(base + stack);
  *t = TaskRecord{};
  t->stack_base = base;
  t->stack_size = size;
  t->host_block = m;
  t->host_stack_bytes = stack;
  list_init(&t->link);
  return t;
}

TaskRecord* task_create(TaskBody body, TaskOutHook out_hook, TaskInHook in_hook, uint16_t task_class,
                        uint16_t stack_size, uint32_t argument) {
  TaskRecord* t = task_alloc_stack(stack_size);
  if (!t) return nullptr;
  task_init(t, out_hook, in_hook, task_class);
  t->body = body;
  t->body_argument = argument;
#if TASK_ASAN
  // The mapping may lie where frames of an ended task (or of a thread that
  // is gone) left their poisoned guards: a new task starts clean.
  __asan_unpoison_memory_region(t->stack_base, t->host_stack_bytes);
#endif
  StackSpan stack = {t->stack_base, t->host_stack_bytes};
  t->saved_sp = prepare_stack(stack, task_entry);
  set_run_stack(t, stack);
  make_ready(t);
  TaskRecord* creator = k.current;
  creator->hook_value = creator->switch_out_hook ? creator->switch_out_hook() : 0;
  context_switch(creator, t);
  if (creator->switch_in_hook) creator->switch_in_hook(creator->hook_value);
  return t;
}

void task_end(TaskRecord* t) {
  kernel_ready();
  if (!t || t == &task_main_record || t->where == TASK_IN_FREE) return;
  if (t->partner) {
    t->partner->message = 0;
    if (t->partner->where == TASK_IN_REPLY_WAIT) make_ready(t->partner);
    t->partner = nullptr;
  }
  // Senders still queued for the task would wait for ever: they get 0.
  while (!list_empty(&t->senders)) {
    TaskRecord* s = T(t->senders.next);
    s->message = 0;
    make_ready(s);
  }
  move_to(&k.free_tasks, t, TASK_IN_FREE);
  if (t == k.current) {
    TaskRecord* next = pick_next();
    context_switch(t, next, true);
  }
}

TaskRecord* task_current(void) {
  kernel_ready();
  return k.current;
}

TaskRecord* task_main(void) { return &task_main_record; }

TaskRecord* task_partner(void) { return task_current()->partner; }

uint16_t task_queue_number(void) {
  kernel_ready();
  return static_cast<uint16_t>(k.current->queue - k.queues);
}

uint16_t task_get_weight(void) { return task_current()->weight; }

void task_set_queue(TaskRecord* task, uint16_t task_class) {
  kernel_ready();
  TaskRecord* t = task_or_current(task);
  TaskLink* q = &k.queues[task_class > 15 ? 15 : task_class];
  if (q == t->queue) return;
  t->queue = q;
  if (t->ready) make_ready(t);
}

void task_set_priority(TaskRecord* task, uint16_t weight) {
  kernel_ready();
  TaskRecord* t = task_or_current(task);
  t->weight = weight;
  if (weight < t->skip_count) t->skip_count = weight;
}

void task_set_frequency(TaskRecord* task, uint16_t per_second) {
  kernel_ready();
  TaskRecord* t = task_or_current(task);
  if (per_second == 0) {
    t->slice = TASK_NO_LIMIT;
  } else {
    uint16_t ms = static_cast<uint16_t>(1000 / per_second);
    t->slice = ms ? ms : 1;
  }
}

uint32_t task_clock(void) { return clock_now(); }

int16_t task_slice_over(void) {
  kernel_ready();
  if (k.current->slice == TASK_NO_LIMIT) return 0;
  if (k.posted) return 1;
  return clock_now() - k.slice_start >= k.current->slice ? 1 : 0;
}

void task_switch(void) {
  kernel_ready();
  TaskRecord* cur = k.current;
  if (cur->no_switch) return;
  cur->skip_count = cur->weight;
  make_ready(cur);
  block_switch(cur);
}

void task_switch_if_slice_over(void) {
  if (task_slice_over()) task_switch();
}

void task_enter_no_switch(void) { ++task_current()->no_switch; }

int16_t task_leave_no_switch(void) {
  TaskRecord* t = task_current();
  if (t->no_switch) --t->no_switch;
  return t->no_switch == 0 ? 1 : 0;
}

void task_post_events(TaskRecord* task, uint16_t bits) {
  kernel_ready();
  TaskRecord* t = task_or_current(task);
  t->events = static_cast<uint16_t>(t->events | bits);
  k.slice_start = 0;
  k.posted = true;
}

uint16_t task_take_events(uint16_t bits) {
  TaskRecord* t = task_current();
  uint16_t r = static_cast<uint16_t>(t->events & bits);
  t->events = static_cast<uint16_t>(t->events & ~bits);
  return r;
}

uint32_t task_wait_events(uint16_t mask) {
  kernel_ready();
  TaskRecord* cur = k.current;
  cur->wait_mask = mask;
  if (list_empty(&cur->senders)) {
    cur->message = 0;
    if (!(cur->events & mask)) move_to(&k.event_wait, cur, TASK_IN_EVENT_WAIT);
    return block_switch(cur);
  }
  TaskRecord* s = T(cur->senders.next);
  cur->message = s->message;
  cur->partner = s;
  move_to(&k.reply_wait, s, TASK_IN_REPLY_WAIT);
  uint32_t m = cur->message;
  block_switch(cur);
  return m;
}

uint32_t task_send(TaskRecord* target, uint32_t message) {
  kernel_ready();
  TaskRecord* cur = k.current;
  cur->message = message;
  if (!target || target == cur || target->where == TASK_IN_FREE) return 0;
  if (target->where == TASK_IN_EVENT_WAIT) {
    target->message = message;
    target->partner = cur;
    make_ready(target);
    move_to(&k.reply_wait, cur, TASK_IN_REPLY_WAIT);
  } else {
    move_to(&target->senders, cur, TASK_IN_SENDERS);
  }
  return block_switch(cur);
}

void task_reply(TaskRecord* task, uint32_t value) {
  kernel_ready();
  if (!task) {
    task = k.current->partner;
    k.current->message = 0;
    k.current->partner = nullptr;
  }
  if (!task || task->where != TASK_IN_REPLY_WAIT) return;
  task->message = value;
  make_ready(task);
}

}  // extern "C"

// ---- Protected calls ------------------------------------------------------

// The protected call proper: the frame lives in this function's own stack
// frame, so an abort from the routine (however deep) lands here.  Nothing
// with a destructor lives between this frame and the routine's.
static int32_t task_protected_call(TaskRoutineArg routine, TaskRoutine plain, uint32_t argument) {
  TaskRecord* task = task_current();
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

extern "C" int32_t task_run_protected(TaskRoutine routine) { return task_protected_call(nullptr, routine, 0); }

extern "C" int32_t task_run_protected_arg(TaskRoutineArg routine, uint32_t argument) {
  return task_protected_call(routine, nullptr, argument);
}

extern "C" void task_abort(int32_t code) {
  TaskRecord* task = task_current();
  RecoveryFrame* frame = task->recovery;
  if (frame) {
    frame->code = code;
    longjmp(frame->resume, 1);
  }
  if (task == &task_main_record) engine_exit(127);
  task_end(task);
  engine_exit(127);  // not reached: an ended task never runs again
}

// ---- The stack swap ---------------------------------------------------------

namespace {

void swap_body(uint32_t argument) {
  TaskSwap* sw = reinterpret_cast<TaskSwap*>(static_cast<uintptr_t>(argument));
  sw->result = sw->routine(sw->argument);
}

// The swap's own stack: all of its mapping above the guard page.
StackSpan swap_stack(const TaskSwap* sw) { return {stack_above_guard(sw->block), sw->block_bytes - page_round(1)}; }

void swap_entry() {
  TaskSwap* sw = k.entering_swap;
  StackSpan caller = {sw->caller_bottom, sw->caller_size};
  fiber_arrived(nullptr, &caller);
  sw->caller_bottom = caller.bottom;
  sw->caller_size = caller.size;
  set_run_stack(k.current, swap_stack(sw));
  sw->code = task_run_protected_arg(swap_body, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sw)));
  // Back to the caller's stack; this one is given back after the switch.
  set_run_stack(k.current, caller);
  void* dead = nullptr;
  k.switch_from = nullptr;  // a switch inside the task: no other task's stack to learn
  host_switch(&dead, sw->return_sp, caller, true);
}

}  // namespace

extern "C" uint32_t task_call_on_swapped_stack(TaskSwapRoutine routine, uint32_t argument) {
  TaskRecord* t = task_current();
  uint32_t stack = page_round(static_cast<uint32_t>(TASK_STACK_WORKER) * TASK_STACK_FACTOR);
  uint32_t total = 0;
  uint8_t* m = map_stack(stack, 0, &total);
  if (!m) engine_io_failure(STATUS(0x7001, 0x0402));
  Connection* c = conn_current ? conn_current : system_connection();
  TaskSwap sw = {};
  sw.block = m;
  sw.block_bytes = total;
  sw.routine = routine;
  sw.argument = argument;
  sw.caller_bottom = t->run_bottom;
  sw.caller_size = t->run_size;
  sw.owner = c;
  sw.previous = static_cast<TaskSwap*>(c->saved_stacks);
  c->saved_stacks = &sw;
  sw.outer = t->swap_pieces;
  TaskSwapRoutine saved_routine = t->swap_routine;
  uint32_t saved_argument = t->swap_argument, saved_used = t->swap_used;
  void* saved_sp = t->swap_sp;
  t->swap_pieces = &sw;
  t->swap_routine = routine;
  t->swap_argument = argument;
  t->swap_sp = __builtin_frame_address(0);
  t->swap_used = t->stack_base ? static_cast<uint32_t>(t->stack_base + t->host_stack_bytes -
                                                       static_cast<uint8_t*>(t->swap_sp))
                               : 0;
  void* sp = prepare_stack(swap_stack(&sw), swap_entry);
  k.entering_swap = &sw;
  k.switch_from = nullptr;
  host_switch(&sw.return_sp, sp, swap_stack(&sw), false);
  // The routine has ended; this task runs on its own stack again.
  t = task_current();
  munmap(m, total);
  if (Connection* owner = static_cast<Connection*>(sw.owner)) {
    for (void** at = &owner->saved_stacks; *at; at = reinterpret_cast<void**>(&static_cast<TaskSwap*>(*at)->previous))
      if (*at == &sw) {
        *at = sw.previous;
        break;
      }
  }
  t->swap_pieces = sw.outer;
  t->swap_routine = saved_routine;
  t->swap_argument = saved_argument;
  t->swap_sp = saved_sp;
  t->swap_used = saved_used;
  t->swap_code = sw.code;
  if (sw.code) task_abort(sw.code);
  return sw.result;
}
