// Connection scheduling services of the one task that runs so far.
#include "engine/server/sched.h"

#include <string.h>

#include "engine/server/conn.h"
#include "engine/server/task.h"

namespace {

uint32_t sched_pages_written = 0;
SchedSwitchHook sched_switch_hook = nullptr;
SchedPointHook sched_point_hook = nullptr;
SchedWaitHook sched_wait_hook = nullptr;

constexpr uint8_t kConnNoSwitch = 0x20;

// A switch point: the stand-in for other tasks runs unless the current task
// is inside a no-switch section.
void sched_switch_point(int16_t point) {
  if (task_current()->no_switch) return;
  if (sched_switch_hook) sched_switch_hook();
  if (sched_point_hook) sched_point_hook(point);
}

void sched_event(int16_t point) {
  if (sched_point_hook) sched_point_hook(point);
}

constexpr Status STATUS_LOCK_HELD = STATUS(28744, 1034);   // Blocking off
constexpr Status STATUS_ALL_WAITING = STATUS(28678, 1026); // no other worker can release

}  // namespace

extern "C" int16_t sched_switch_check(int16_t flag) {
  sched_switch_point(SCHED_POINT_SWITCH_CHECK);
  return 0;
}

extern "C" void sched_pause_point(void) {
  if (conn_current && (conn_current->flags & kConnNoSwitch)) return;
  sched_switch_point(SCHED_POINT_PAUSE);
}

extern "C" void sched_yield_now(void) { sched_switch_point(SCHED_POINT_YIELD); }

extern "C" void sched_enter_exclusive(void) {
  ++task_current()->no_switch;
  if (conn_current) conn_current->flags |= kConnNoSwitch;
}

extern "C" int16_t sched_leave_exclusive(void) {
  TaskRecord* t = task_current();
  if (t->no_switch) --t->no_switch;
  if (t->no_switch) return 0;
  if (conn_current) conn_current->flags &= static_cast<uint8_t>(~kConnNoSwitch);
  return 1;
}

extern "C" void sched_set_switch_hook(SchedSwitchHook hook) { sched_switch_hook = hook; }

extern "C" void sched_set_point_hook(SchedPointHook hook) { sched_point_hook = hook; }

extern "C" void sched_set_wait_hook(SchedWaitHook hook) { sched_wait_hook = hook; }

extern "C" void sched_io_count_add(uint32_t n) { sched_pages_written += n; }

extern "C" void sched_io_count_reset(void) { sched_pages_written = 0; }

extern "C" uint32_t sched_io_count(void) { return sched_pages_written; }

extern "C" int16_t sched_set_blocker(uint16_t handle) {
  conn_current->blocker = handle;
  sched_event(SCHED_POINT_SET_BLOCKER);
  return 1;
}

extern "C" int16_t sched_set_blocking_lock(uint16_t handle, Status status, const void* row_id) {
  conn_current->blocker = handle;
  conn_current->blocking_status = status;
  if (row_id) memcpy(conn_current->blocking_row, row_id, sizeof conn_current->blocking_row);
  sched_event(SCHED_POINT_SET_BLOCKER);
  return 1;
}

extern "C" Status sched_wait_for_blocker(void) {
  Connection* c = conn_current;
  if (c->option_values && c->option_values[0] == 0) {
    c->blocker = 0xFFFF;
    return STATUS_LOCK_HELD;
  }
  if (sched_wait_hook && task_current()->no_switch == 0) {
    sched_event(SCHED_POINT_WAIT);
    Status s = sched_wait_hook();
    c->blocker = 0xFFFF;
    return s;
  }
  c->blocker = 0xFFFF;
  // No other task runs that could release the lock.
  return STATUS_ALL_WAITING;
}

extern "C" void sched_release_waiters(void) { sched_event(SCHED_POINT_RELEASE_WAITERS); }

extern "C" void sched_release_lock_waiters(const void* lock) { sched_event(SCHED_POINT_RELEASE_WAITERS); }

extern "C" void engine_checkpoint_hook(void) {}
