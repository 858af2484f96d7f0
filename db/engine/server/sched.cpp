// Connection scheduling services over the task kernel.
#include "engine/base/sched.h"

#include <string.h>
#include <time.h>

#include "engine/statements/options.h"
#include "engine/catalog/users.h"
#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/base/task.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/txn.h"
#include "protocol/dbrequest.h"
#include "win16/message.h"
#include "win16/user.h"

// Shares the processor among connections on a task kernel and manages their waits for one another.
// Running requests pass through the switch points, where kWeights gives them a new weight as they
// use up slices. A blocked connection first records its holder with sched_set_blocker or
// sched_set_blocking_lock, then calls sched_wait_for_blocker, which links it into the holder's
// waiters until it is released or cancelled. lock_waiters has to follow the waiting flags, because
// it decides whether another wait is allowed. Separately, the checkpoint timer weighs elapsed time
// against pages written to choose between idle writing and a checkpoint pass.
int16_t worker_count = 0;
int16_t lock_waiters = 0;
int16_t paused_tasks = 0;

namespace {

uint32_t sched_pages_written = 0;
uint32_t sched_urgency_value = 0;
uint32_t sched_walk_stamp = 0;
SchedSwitchHook sched_switch_hook = nullptr;
SchedPointHook sched_point_hook = nullptr;
SchedWaitHook sched_wait_hook = nullptr;

struct WeightRow {
  uint16_t weight;
  uint16_t switch_limit;
  uint16_t interval;   // ms
  uint16_t urgency;    // %
  uint16_t unused;
};
// The zeros end the scans: the interval scan stops at the fourth row at the latest, the urgency
// scan at the fifth. Weight 288 is therefore reached only by the checkpoint timer.
constexpr WeightRow kWeights[5] = {
    {1, 1, 1000, 60, 0}, {2, 2, 500, 50, 0}, {4, 6, 250, 40, 0}, {8, 11, 0, 30, 0}, {288, 0, 0, 0, 0},
};

constexpr uint16_t kSysCommand = 0x0112;
constexpr uint16_t kScClose = 0xF060;
constexpr uint16_t kClose = 0x0010;
constexpr uint16_t kEndSession = 0x0016;

// Without a current connection the system connection stands in; many services here return early
// for it, so it never joins a lock wait.
Connection* sched_conn() { return conn_current ? conn_current : system_connection(); }

// A switch point: the test stand-ins for other tasks run unless the current
// task is inside a no-switch section.
void sched_switch_point(int16_t point) {
  if (task_current()->no_switch) return;
  if (sched_switch_hook) sched_switch_hook();
  if (sched_point_hook) sched_point_hook(point);
}

void sched_event(int16_t point) {
  if (sched_point_hook) sched_point_hook(point);
}

// The connection's option_values decide first, then its OPT_BLOCKING slot; with neither set,
// waiting is allowed.
bool sched_blocking_on(const Connection* c) {
  if (c->option_values) return c->option_values[0] != 0;
  if (const OptionValue* v = c->options.slot[OPT_BLOCKING]) return v->value != 0;
  return true;
}

void sched_count_pending_input() {
  if (task_current() == task_main()) return;  // the main task is where the input goes
  if (!sched_windows_input_waiting()) return;
  StatisticCounters[STAT_PEND_REQ]++;
  task_post_events(task_main(), TASK_EVENT_INPUT);
}

// The caller must have taken w off its holder's list and saved next_waiter, which is cleared here.
void sched_release_one(Connection* w) {
  if (lock_waiters > 0) --lock_waiters;
  w->waiting = 0;
  w->blocker = CONN_NO_BLOCKER;
  w->next_waiter = nullptr;
  if (w->worker) task_post_events(w->worker, TASK_EVENT_RELEASED);
}

// An option as a minute or recovery count: 0 or below takes the default.
int64_t sched_option_or(uint16_t number, int64_t fallback) {
  int32_t v = static_cast<int32_t>(option_value(number));
  return v > 0 ? v : fallback;
}

uint32_t sched_clock_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// One checkpoint pass over the databases (the timer's step 4).
void sched_checkpoint_pass() {
  Database* start = db_current;
  for (uint8_t n = 0; n < db_table_count; ++n) {
    if (!dbfile_select(n)) continue;
    // Other tasks run during the wait and may change the current database, so slot n is selected
    // again after each wake-up.
    while (!txn_commit_lock_free()) {
      task_set_queue(nullptr, 2);
      task_wait_events(TASK_EVENTS_ALL);
      task_take_events(TASK_EVENTS_ALL);
      if (!dbfile_select(n)) break;
    }
    // Also skips the slot when the wait loop ended because the database could no longer be
    // selected.
    if (db_current != db_table[n]) continue;
    if (!(db_current->options[0] & DBO1_TIMED_CHECKPOINT)) continue;
    StatisticCounters[STAT_IDLE_CHKPT]++;
    uint32_t t0 = sched_clock_ms();
    txn_checkpoint();
    // Milliseconds divided by 10, so the counter grows in hundredths of a second: a checkpoint of
    // 250 ms adds 25.
    StatisticCounters[STAT_IDLE_CHK_TIME] += (sched_clock_ms() - t0) / 10;
    task_switch();
  }
  db_current = start;
}

}  // namespace

extern "C" {

int16_t sched_switch_check(int16_t flag) {
  sched_switch_point(SCHED_POINT_SWITCH_CHECK);
  Connection* c = sched_conn();
  if (c == conn_system || c->waiting) return 0;
  if (task_slice_over()) {
    sched_count_pending_input();
    // The weight is changed before the switch so that the kernel already sees the new one when it
    // picks the next task.
    req_adjust_weight();
    if (c->statistics) c->statistics->counter[CONN_STAT_TASK_SWITCHES]++;
    task_switch();
  }
  // With flag 0 the cancel event is not taken here and is left for a later check.
  if (flag && task_take_events(TASK_EVENT_CANCEL)) return 1;
  return 0;
}

// Gives up the processor without asking whether the slice is over, unlike sched_switch_check.
void sched_yield_now(void) {
  sched_switch_point(SCHED_POINT_YIELD);
  if (sched_conn() == conn_system) return;
  sched_count_pending_input();
  task_set_priority(nullptr, 1);
  task_switch();
}

void sched_pause_point(void) {
  Connection* c = sched_conn();
  if (c->flags & CONN_FLAG_NO_SWITCH) return;
  sched_switch_point(SCHED_POINT_PAUSE);
  if (c == conn_system) return;
  // Counts the tasks that are inside this switch; the resume event is taken afterwards so that it
  // does not end a later wait.
  ++paused_tasks;
  task_switch();
  --paused_tasks;
  task_take_events(TASK_EVENT_RESUME);
}

void sched_enter_exclusive(void) {
  task_enter_no_switch();
  sched_conn()->flags |= CONN_FLAG_NO_SWITCH;
}

int16_t sched_leave_exclusive(void) {
  // While the kernel answers 0 the connection flag stays set, so sched_pause_point keeps returning
  // at once.
  if (!task_leave_no_switch()) return 0;
  sched_conn()->flags &= static_cast<uint8_t>(~CONN_FLAG_NO_SWITCH);
  return 1;
}

void sched_defer_undo(uint32_t position) {
  Connection* c = sched_conn();
  c->pending_action = CONN_ACTION_UNDO;
  c->pending_undo_position = position;
}

// Handle 0 or an unknown handle clears the blocker and returns 0. The blocker's login user gets a
// use counted for as long as it is recorded here, and the use held for the previous blocker is
// released first.
int16_t sched_set_blocker(uint16_t handle) {
  Connection* c = sched_conn();
  int16_t recorded = 0;
  if (c != conn_system) {
    Connection* b = handle ? conn_lookup(handle) : nullptr;
    if (c->blocker_user) {
      user_release(c->blocker_user);
      c->blocker_user = nullptr;
    }
    c->blocker = b ? handle : CONN_NO_BLOCKER;
    if (b && b->login_user) {
      b->login_user->uses++;
      c->blocker_user = b->login_user;
    }
    c->has_lock = 0;
    recorded = b ? 1 : 0;
  }
  sched_event(SCHED_POINT_SET_BLOCKER);
  return recorded;
}

int16_t sched_set_blocking_lock(uint16_t handle, Status status, const void* row_id) {
  // Has to come before the fields below, because it resets has_lock to 0.
  int16_t r = sched_set_blocker(handle);
  Connection* c = sched_conn();
  if (c == conn_system) return r;
  c->has_lock = 1;
  c->blocking_status = status;
  if (row_id) memcpy(c->blocking_row, row_id, sizeof c->blocking_row);
  return r;
}

// The use counted by sched_set_blocker passes to the caller, since the field is cleared without
// user_release.
UserRecord* sched_take_blocker_user(void) {
  Connection* c = sched_conn();
  UserRecord* u = c->blocker_user;
  c->blocker_user = nullptr;
  return u;
}

Status sched_wait_for_blocker(void) {
  Connection* c = sched_conn();
  if (c == conn_system || !sched_blocking_on(c)) {
    c->blocker = CONN_NO_BLOCKER;
    return SCHED_STATUS_NOT_BLOCKING;
  }
  if (c->blocker == CONN_NO_BLOCKER) return STATUS_OK;
  if (sched_wait_hook && task_current()->no_switch == 0) {
    sched_event(SCHED_POINT_WAIT);
    Status s = sched_wait_hook();
    c->blocker = CONN_NO_BLOCKER;
    return s;
  }
  if (worker_count == 0) {
    // No worker task exists yet: nobody could release the wait.
    c->blocker = CONN_NO_BLOCKER;
    return SCHED_STATUS_ALL_WAITING;
  }
  if (!c->worker) engine_assert_fail(40205);
  Connection* b = conn_lookup(c->blocker);
  if (!b) {
    c->blocker = CONN_NO_BLOCKER;
    return STATUS_OK;
  }
  // The deadlock walk: each connection at most once.  Reaching the current
  // connection is a deadlock; meeting one again is another cycle, and this
  // connection waits.
  uint32_t stamp = ++sched_walk_stamp;
  for (Connection* x = b; x && x->waiting && x->walk_mark != stamp;) {
    x->walk_mark = stamp;
    Connection* next = x->blocker == CONN_NO_BLOCKER ? nullptr : conn_lookup(x->blocker);
    if (next == c) {
      c->blocker = CONN_NO_BLOCKER;
      return SCHED_STATUS_DEADLOCK;
    }
    x = next;
  }
  // One worker has to stay free to reach a release: with 4 workers and 3 already waiting, 3 >= 3
  // refuses the fourth.
  if (lock_waiters >= worker_count - 1) {
    c->blocker = CONN_NO_BLOCKER;
    return SCHED_STATUS_ALL_WAITING;
  }
  ++lock_waiters;
  c->waiting = 1;
  c->next_waiter = b->waiters;
  b->waiters = c;
  sched_event(SCHED_POINT_WAIT);
  task_wait_events(TASK_EVENTS_ALL);
  task_set_priority(nullptr, 0);
  c->request_switches = 0;
  uint16_t ev = task_take_events(TASK_EVENTS_ALL);
  // Cancel is tested first and wins when both events arrived; the withdrawal then finds waiting
  // already 0 and changes nothing.
  if (ev & TASK_EVENT_CANCEL) {
    sched_withdraw_wait(c);
    return SCHED_STATUS_CANCELLED;
  }
  // sched_release_one has already cleared the wait fields and the count, so nothing is left to
  // undo.
  if (ev & TASK_EVENT_RELEASED) return STATUS_OK;
  if (ev) engine_assert_fail(40240);
  return SCHED_STATUS_NOT_BLOCKING;
}

// The holder is looked up before blocker is cleared, as that handle is the only way to its list.
// If the holder is gone, the connection's own fields and the count are still put right.
void sched_withdraw_wait(Connection* c) {
  if (!c || !c->waiting) return;
  Connection* holder = conn_lookup(c->blocker);
  if (holder)
    for (Connection** at = &holder->waiters; *at; at = &(*at)->next_waiter)
      if (*at == c) {
        *at = c->next_waiter;
        break;
      }
  c->next_waiter = nullptr;
  if (lock_waiters > 0) --lock_waiters;
  c->waiting = 0;
  c->blocker = CONN_NO_BLOCKER;
}

void sched_release_waiters_of(Connection* conn) {
  if (!conn) return;
  Connection* w = conn->waiters;
  // The whole list is detached before any waiter is woken, so a connection that starts to wait
  // later goes onto a new list.
  conn->waiters = nullptr;
  while (w) {
    Connection* next = w->next_waiter;
    sched_release_one(w);
    w = next;
  }
}

void sched_release_waiters(void) {
  sched_event(SCHED_POINT_RELEASE_WAITERS);
  Connection* c = sched_conn();
  if (c == conn_system) return;
  sched_release_waiters_of(c);
}

void sched_release_lock_waiters(const void* lock) {
  sched_event(SCHED_POINT_RELEASE_WAITERS);
  Connection* c = sched_conn();
  // Walks by the address of the link, so removing a waiter needs no previous pointer. After a
  // removal the link already names the next waiter and is not advanced; the unlinking has to
  // precede the release, which clears next_waiter.
  for (Connection** at = &c->waiters; *at;) {
    Connection* w = *at;
    if (w->has_lock && memcmp(w->blocking_row, lock, sizeof w->blocking_row) == 0) {
      *at = w->next_waiter;
      sched_release_one(w);
    } else {
      at = &w->next_waiter;
    }
  }
}

// Returns the amount just added, not the running total.
uint32_t sched_io_count_add(uint32_t n) {
  sched_pages_written += n;
  return n;
}

void sched_io_count_reset(void) { sched_pages_written = 0; }

uint32_t sched_io_count(void) { return sched_pages_written; }

void req_set_weight_from_interval(Connection* conn, TaskRecord* worker) {
  uint32_t t = task_clock();
  // A moving average in which the newest gap counts one sixteenth: mean 800 and a gap of 160 give
  // (12000 + 160) / 16 = 760, which selects the 500 ms row and weight 2. The cap of 10000 limits
  // how long one long pause keeps the mean high.
  uint32_t m = (15 * conn->mean_interval + (t - conn->last_request_time)) / 16;
  conn->mean_interval = m > 10000 ? 10000 : m;
  conn->request_switches = 0;
  conn->last_request_time = t;
  const WeightRow* row = kWeights;
  while (row->interval > conn->mean_interval) ++row;
  task_set_priority(worker, row->weight);
}

// Takes the first row whose weight is not below the present one and whose limit covers the
// switches so far. With weight 1 at the third switch, limits 1 and 2 are too small and the row
// with limit 6 gives weight 4. From the twelfth switch on it stays at 8. A connection that others
// wait for gets 0 instead.
void req_adjust_weight(void) {
  Connection* c = sched_conn();
  c->request_switches++;
  if (c->waiters) {
    task_set_priority(nullptr, 0);
    return;
  }
  uint16_t w = task_get_weight();
  int r = 0;
  while (r < 3 && !(kWeights[r].weight >= w && kWeights[r].switch_limit >= c->request_switches)) ++r;
  task_set_priority(nullptr, kWeights[r].weight);
}

// Looks at messages without removing them: a request or a closing message stays queued and gives
// 1, while others are dispatched right here until the queue is empty.
int16_t sched_windows_input_waiting(void) {
  static UINT request_message = 0;
  if (!request_message) request_message = RegisterWindowMessage(REQ_MESSAGE_REQUEST);
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE | PM_NOYIELD)) {
    // The end of the session stops every database: the main task's work
    // (on a worker's stack it would stop them under the running request
    // and leave the requests in flight unanswered).
    if (msg.message == request_message || msg.message == kClose || msg.message == kEndSession ||
        (msg.message == kSysCommand && msg.wParam == kScClose))
      return 1;
    if (!GetMessage(&msg, 0, 0, 0)) {
      // The end of the message loop is the main task's to see: posted again.
      PostQuitMessage(static_cast<int16_t>(msg.wParam));
      return 1;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return 0;
}

uint32_t sched_checkpoint_urgency(void) { return sched_urgency_value; }

void sched_checkpoint_timer(uint32_t) {
  if (db_table_count && db_table[0]) db_current = db_table[0];
  const uint64_t C = static_cast<uint64_t>(sched_option_or(OPT_CHECKPOINT_TIME, 60)) * 60000;
  const uint64_t R = static_cast<uint64_t>(sched_option_or(OPT_RECOVERY_TIME, 2)) * 3000;
  // The clock's arithmetic is 32-bit (it wraps after about 49.7 days).
  const uint32_t C32 = C > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(C);
  for (;;) {
    // Set again in each round, because the checkpoint pass may have moved the task to queue 2.
    task_set_queue(nullptr, 1);
    uint32_t now = task_clock();
    uint32_t last = now;
    uint32_t next = now + C32;
    uint32_t remaining = C32;
    uint32_t idle_written = 0;
    sched_pages_written = 0;
    for (;;) {
      StatisticCounters[STAT_IDLE_CHECK]++;
      // p1 is the share of the checkpoint time used, p2 the share of the page allowance R. With
      // the defaults, 36 minutes and 1500 pages give 60 and 25, so u is 60: a checkpoint starts
      // now if the last idle write wrote nothing, otherwise at 100.
      uint64_t p1 = static_cast<uint64_t>(now - last) * 100 / C;
      uint64_t p2 = (static_cast<uint64_t>(sched_pages_written) + idle_written) * 100 / R;
      uint64_t u = p1 > p2 ? p1 : p2;
      // Both shares are below 100 and fit a byte each: 60 and 25 are stored as 60 * 256 + 25 =
      // 15385.
      if (p1 < 100 && p2 < 100) sched_urgency_value = static_cast<uint32_t>((p1 << 8) | p2);
      if (u >= 100 || (idle_written == 0 && u >= 50)) break;
      // At u = 45 the rows for 60 and 50 are passed and the one for 40 gives weight 4. Below 30
      // the last row applies, and the timer sleeps until an event arrives.
      const WeightRow* row = kWeights;
      while (row->urgency > u) ++row;
      task_set_priority(nullptr, row->weight);
      // The timer runs on the system connection, whose sched_yield_now does
      // nothing: it yields through the kernel.
      if (row->urgency == 0) {
        task_switch();
        task_wait_events(TASK_EVENTS_ALL);
      } else {
        sched_count_pending_input();
        task_switch();
      }
      // Uses the page count of the previous idle write, so it must be worked out before
      // idle_written is replaced.
      bool aggressive = idle_written > 75 || u > 70;
      task_take_events(TASK_EVENTS_ALL);
      idle_written = cache_idle_write(aggressive ? 1 : 0);
      now = task_clock();
      // True when the clock has fallen behind the start of the period. With start 1000 and C32
      // 3600000, next is 3601000; a clock of 500 gives 3600500, so the period restarts at 500 with
      // the time that remained.
      if (static_cast<uint32_t>(now + C32) < next) {
        last = now;
        next = static_cast<uint32_t>(now + remaining);
      } else {
        remaining = next - now;
      }
    }
    sched_checkpoint_pass();
  }
}

void engine_checkpoint_hook(void) {}


void sched_set_switch_hook(SchedSwitchHook hook) { sched_switch_hook = hook; }
void sched_set_point_hook(SchedPointHook hook) { sched_point_hook = hook; }
void sched_set_wait_hook(SchedWaitHook hook) { sched_wait_hook = hook; }

}  // extern "C"
