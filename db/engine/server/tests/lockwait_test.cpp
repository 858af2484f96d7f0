// Lock waits between worker tasks over the storage engine's row locks:
// waiting for a holder's commit, deadlock, no free worker, Blocking off,
// cancellation, the release of one lock; the turn weights; the checkpoint
// timer on the virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/statements/options.h"
#include "engine/base/conn.h"
#include "engine/base/sched.h"
#include "engine/base/task.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/rowlock.h"
#include "engine/server/tests/sqltest_env.h"
#include "engine/storage/tests/storage_fixture.h"
#include "engine/storage/txn.h"
#include "testsupport/dbtest_tasks.h"
#include "win16/desktop_testhooks.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/task.h"
#include "win16/window.h"

namespace {

using Body = std::function<void()>;

using dbtest::Worker;

class LockWaitTest : public sqlt::StorageTest {
 protected:
  Connection* c[4] = {};
  std::vector<Worker*> workers;
  void SetUp() override {
    StorageTest::SetUp();
    create_database(sqlt::dos(dir.file("WAIT.DB")));
    lock_table_create();
    for (uint16_t h = 1; h <= 3; ++h) {
      c[h] = conn_construct(h, nullptr);
      ASSERT_TRUE(c[h]);
      c[h]->db_number = db_current->number;
    }
    worker_count = 2;
    lock_waiters = 0;
    sqltest::main_task_fresh();
  }
  void TearDown() override {
    for (Worker* w : workers) {
      if (!w->done) task_end(w->task);
      delete w;
    }
    conn_set_current(nullptr);
    worker_count = 0;
    lock_waiters = 0;
    lock_table_destroy();
    for (uint16_t h = 1; h <= 3; ++h) conn_destroy(c[h]);
    StorageTest::TearDown();
  }
  // A worker task for the connection; it runs at once until it first waits.
  Worker* run(Connection* conn, Body body) {
    Worker* w = dbtest::start_worker(conn, std::move(body));
    workers.push_back(w);
    EXPECT_TRUE(w->task);
    return w;
  }
  // Lets the workers run until the condition holds (bounded).
  void until(const std::function<bool()>& cond) {
    for (int i = 0; i < 1000 && !cond(); ++i) task_switch();
    EXPECT_TRUE(cond());
  }
  static void wait_for_go() {
    task_wait_events(TASK_EVENT_IDLE);
    task_take_events(TASK_EVENT_IDLE);
  }
};

const RowId kRow1{0x100, 1};
const RowId kRow2{0x100, 2};

TEST_F(LockWaitTest, AWaiterProceedsWhenTheHolderCommits) {
  std::vector<std::string> log;
  Worker* b = run(c[2], [&] {
    EXPECT_EQ(lock_row_exclusive_wait(&kRow1), 0u);
    log.push_back("b holds");
    wait_for_go();
    log.push_back("b commits");
    txn_commit();
  });
  Worker* a = run(c[1], [&] {
    Status s = lock_row_exclusive_wait(&kRow1);
    log.push_back(s == 0 ? "a locked" : "a refused");
    EXPECT_EQ(conn_current, c[1]);  // the worker came back to its connection
  });
  EXPECT_EQ(c[1]->waiting, 1);
  EXPECT_EQ(lock_waiters, 1);
  EXPECT_EQ(c[2]->waiters, c[1]);
  task_post_events(b->task, TASK_EVENT_IDLE);
  until([&] { return a->done && b->done; });
  EXPECT_EQ(log, (std::vector<std::string>{"b holds", "b commits", "a locked"}));
  EXPECT_EQ(lock_waiters, 0);
  EXPECT_EQ(c[1]->waiting, 0);
  EXPECT_EQ(c[2]->waiters, nullptr);
}

TEST_F(LockWaitTest, TheSecondWaiterOfACycleGetsTheDeadlock) {
  Status second = 0;
  Worker* a = run(c[1], [&] {
    EXPECT_EQ(lock_row_exclusive_wait(&kRow1), 0u);
    wait_for_go();
    EXPECT_EQ(lock_row_exclusive_wait(&kRow2), 0u);  // after b gave up and rolled back
  });
  Worker* b = run(c[2], [&] {
    EXPECT_EQ(lock_row_exclusive_wait(&kRow2), 0u);
    wait_for_go();
    second = lock_row_exclusive_wait(&kRow1);
    txn_rollback();
  });
  task_post_events(a->task, TASK_EVENT_IDLE);
  until([&] { return c[1]->waiting == 1; });
  task_post_events(b->task, TASK_EVENT_IDLE);
  until([&] { return a->done && b->done; });
  EXPECT_EQ(second, SCHED_STATUS_DEADLOCK);
}

TEST_F(LockWaitTest, AWaitIsRefusedWhenNoOtherWorkerIsFree) {
  Status third = 0;
  run(c[2], [&] {
    lock_row_exclusive_wait(&kRow1);
    wait_for_go();
  });
  run(c[1], [&] { lock_row_exclusive_wait(&kRow1); });
  ASSERT_EQ(lock_waiters, 1);
  Worker* w3 = run(c[3], [&] { third = lock_row_exclusive_wait(&kRow1); });
  EXPECT_TRUE(w3->done);
  EXPECT_EQ(third, SCHED_STATUS_ALL_WAITING);
  EXPECT_EQ(c[3]->waiting, 0);
}

TEST_F(LockWaitTest, BlockingOffReportsTheConflictAtOnce) {
  run(c[2], [&] {
    lock_row_exclusive_wait(&kRow1);
    wait_for_go();
  });
  // Off through the connection's option set.
  OptionValue off{0, 1};
  c[1]->options.slot[OPT_BLOCKING] = &off;
  conn_set_current(c[1]);
  EXPECT_EQ(lock_row_exclusive_wait(&kRow1), SCHED_STATUS_NOT_BLOCKING);
  EXPECT_EQ(c[1]->waiting, 0);
  EXPECT_EQ(lock_waiters, 0);
  c[1]->options.slot[OPT_BLOCKING] = nullptr;
  // The system connection never waits.
  conn_set_current(nullptr);
  EXPECT_EQ(sched_wait_for_blocker(), SCHED_STATUS_NOT_BLOCKING);
}

TEST_F(LockWaitTest, ACancelEndsTheWaitAndTheNextSwitchCheck) {
  Status s = 0;
  int16_t cancelled = 0;
  run(c[2], [&] {
    lock_row_exclusive_wait(&kRow1);
    wait_for_go();
  });
  Worker* a = run(c[1], [&] {
    s = lock_row_exclusive_wait(&kRow1);
    cancelled = sched_switch_check(1);
  });
  ASSERT_EQ(c[2]->waiters, c[1]);
  task_post_events(a->task, TASK_EVENT_CANCEL);
  until([&] { return a->done; });
  EXPECT_EQ(s, SCHED_STATUS_CANCELLED);
  EXPECT_EQ(cancelled, 0);  // the wait took the cancel event
  EXPECT_EQ(c[2]->waiters, nullptr);
  EXPECT_EQ(lock_waiters, 0);
  EXPECT_EQ(c[1]->blocker, CONN_NO_BLOCKER);
  // A cancel posted while a request runs ends its long loops.
  Worker* w = run(c[3], [&] {
    wait_for_go();
    cancelled = sched_switch_check(1);
  });
  task_post_events(w->task, TASK_EVENT_IDLE | TASK_EVENT_CANCEL);
  until([&] { return w->done; });
  EXPECT_EQ(cancelled, 1);
}

TEST_F(LockWaitTest, ReleasingOneLockWakesOnlyItsWaiters) {
  worker_count = 3;
  LockCursor cursor{};
  cursor.positioned = 1;
  cursor.row = kRow1;
  cursor.owner = 2;
  std::vector<int> order;
  Worker* b = run(c[2], [&] {
    EXPECT_EQ(lock_row_exclusive_wait(&kRow2), 0u);
    lock_cursor_open(&cursor);  // b's open cursor stands on row 1
    wait_for_go();
    cursor.positioned = 0;      // it moves off row 1
    sched_release_lock_waiters(&kRow1);
    wait_for_go();
    lock_cursor_close(&cursor);
    txn_commit();
  });
  Worker* a = run(c[1], [&] {
    EXPECT_EQ(lock_row_exclusive_wait(&kRow1), 0u);  // waits for b's cursor
    order.push_back(1);
  });
  Worker* w3 = run(c[3], [&] {
    EXPECT_EQ(lock_row_exclusive_wait(&kRow2), 0u);  // waits for b's transaction
    order.push_back(3);
  });
  EXPECT_EQ(c[1]->has_lock, 1);
  EXPECT_EQ(c[3]->has_lock, 0);
  EXPECT_EQ(lock_waiters, 2);
  task_post_events(b->task, TASK_EVENT_IDLE);
  until([&] { return a->done; });
  EXPECT_FALSE(w3->done);
  EXPECT_EQ(c[3]->waiting, 1);
  task_post_events(b->task, TASK_EVENT_IDLE);
  until([&] { return w3->done && b->done; });
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

// ---- Turn weights -----------------------------------------------------------------

TEST_F(LockWaitTest, ARequestsWeightGrowsAndNeverShrinks) {
  conn_set_current(c[1]);
  task_set_priority(nullptr, 1);
  c[1]->request_switches = 0;
  std::vector<uint16_t> weights;
  for (int i = 0; i < 13; ++i) {
    req_adjust_weight();
    weights.push_back(task_get_weight());
  }
  EXPECT_EQ(weights, (std::vector<uint16_t>{1, 2, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8}));
  // Others waiting for it: full share until it lets them go.
  c[1]->waiters = c[2];
  req_adjust_weight();
  EXPECT_EQ(task_get_weight(), 0);
  c[1]->waiters = nullptr;
  conn_set_current(nullptr);
  task_set_priority(nullptr, 0);
}

TEST_F(LockWaitTest, TheWeightAtHandOverFollowsTheIntervalBetweenRequests) {
  w16::clock_use_virtual(0x10000);
  TaskRecord* m = task_main();
  struct Case {
    uint32_t interval;
    uint16_t weight;
  } cases[] = {{1024, 1}, {512, 2}, {256, 4}, {128, 8}};
  for (const Case& k : cases) {
    c[1]->mean_interval = 10000;
    c[1]->last_request_time = task_clock();
    for (int i = 0; i < 200; ++i) {
      w16::clock_advance(k.interval);
      req_set_weight_from_interval(c[1], m);
      if (i == 0) { EXPECT_EQ(m->weight, 1) << k.interval; }  // a slow start always begins at 1
    }
    EXPECT_EQ(m->weight, k.weight) << k.interval;
    EXPECT_EQ(c[1]->request_switches, 0u);
  }
  task_set_priority(nullptr, 0);
  w16::clock_use_real();
}

// ---- The checkpoint timer -------------------------------------------------------

class TimerTest : public LockWaitTest {
 protected:
  OptionValue checkpoint_time{0, 1};
  OptionValue recovery_time{0, 1};
  OptionSet set{};
  TaskRecord* timer = nullptr;
  void SetUp() override {
    LockWaitTest::SetUp();
    option_init_set(&set);
    set.slot[OPT_CHECKPOINT_TIME] = &checkpoint_time;
    set.slot[OPT_RECOVERY_TIME] = &recovery_time;
    db_current->options[0] |= DBO1_TIMED_CHECKPOINT;
    db_table[db_current->number] = db_current;
    w16::clock_use_virtual(0x40000);
  }
  void TearDown() override {
    if (timer) task_end(timer);
    option_set_current(nullptr);
    set.slot[OPT_CHECKPOINT_TIME] = set.slot[OPT_RECOVERY_TIME] = nullptr;
    option_release_set(&set);
    task_set_queue(nullptr, TASK_CLASS_MAIN);
    w16::clock_use_real();
    LockWaitTest::TearDown();
  }
  // The test runs as the idle task would: below the timer.
  void start_timer(int32_t minutes) {
    checkpoint_time.value = static_cast<uint32_t>(minutes);
    option_set_current(&set);
    task_set_queue(nullptr, 0);
    timer = task_create(sched_checkpoint_timer, nullptr, nullptr, 1, TASK_STACK_TIMER, 0);
    ASSERT_TRUE(timer);
  }
  // Moves the clock on and lets the timer look once.
  void tick(uint32_t ms) {
    w16::clock_advance(ms);
    task_post_events(timer, TASK_EVENT_IDLE);
    task_switch();
  }
};

TEST_F(TimerTest, SleepsBelowThirtyAndCheckpointsAtAHundred) {
  start_timer(0);  // taken as 60 minutes
  const uint32_t C = 60 * 60000;
  uint32_t looks = StatisticCounters[STAT_IDLE_CHECK];
  tick(C / 5);  // 20 %: it looks once and sleeps again
  EXPECT_EQ(StatisticCounters[STAT_IDLE_CHECK], looks + 1);
  EXPECT_EQ(sched_checkpoint_urgency(), 20u << 8);
  EXPECT_EQ(StatisticCounters[STAT_IDLE_CHKPT], 0u);
  tick(C);  // past 100 %: a checkpoint, then a new time base
  EXPECT_EQ(StatisticCounters[STAT_IDLE_CHKPT], 1u);
  EXPECT_EQ(sched_checkpoint_urgency(), 0u);
  EXPECT_EQ(timer->queue, task_current()->queue + 1);  // back in class 1, asleep
}

uint32_t urgency_at_checkpoint;
TEST_F(TimerTest, UrgencyIsRightAfterTwelveHoursOfALongInterval) {
  // 12 hours of a 1000-minute interval: 72 %.  (100 times the elapsed
  // milliseconds no longer fits 32 bits.)  With nothing written by the idle
  // writes, 50 % or more checkpoints.
  start_timer(1000);
  urgency_at_checkpoint = 0;
  txn_set_message_hook([](const char*) {
    if (!urgency_at_checkpoint) urgency_at_checkpoint = sched_checkpoint_urgency();
  });
  tick(12u * 3600 * 1000);
  txn_set_message_hook(nullptr);
  EXPECT_EQ(urgency_at_checkpoint, 72u << 8);
  EXPECT_EQ(StatisticCounters[STAT_IDLE_CHKPT], 1u);
}

int dispatched;
LRESULT counting_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == 0x0400) ++dispatched;
  return DefWindowProc(h, m, w, l);
}

TEST_F(LockWaitTest, AWorkerLooksAtTheEnginesInputFromItsOwnStack) {
  WNDCLASS wc{};
  wc.lpfnWndProc = counting_proc;
  wc.hInstance = 9;
  wc.lpszClassName = "LockWaitInput";
  RegisterClass(&wc);
  HWND window = CreateWindow("LockWaitInput", "", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 9, 0);
  ASSERT_NE(window, 0);
  dispatched = 0;
  w16::clock_use_virtual(0x80000);
  uint32_t pending = StatisticCounters[STAT_PEND_REQ];
  Worker* w = run(c[1], [&] {
    // A message for a window repaints (is dispatched) right here.
    PostMessage(window, 0x0400, 0, 0);
    EXPECT_EQ(sched_windows_input_waiting(), 0);
    EXPECT_EQ(dispatched, 1);
    // A request waiting for the main task: at the end of the slice the main
    // task is told, and the worker gives the processor away.
    PostMessage(window, RegisterWindowMessage("DBREQUEST"), 0, 0);
    w16::clock_advance(1024);
    sched_switch_check(0);
  });
  EXPECT_FALSE(w->done);
  EXPECT_EQ(task_take_events(TASK_EVENT_INPUT), TASK_EVENT_INPUT);
  EXPECT_EQ(StatisticCounters[STAT_PEND_REQ], pending + 1);
  EXPECT_EQ(c[1]->statistics->counter[CONN_STAT_TASK_SWITCHES], 1u);
  until([&] { return w->done; });
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) {
  }
  DestroyWindow(window);
  w16::clock_use_real();
}

TEST_F(LockWaitTest, TheInputCheckLeavesWhatTheMainTaskMustHandle) {
  HTASK me = GetCurrentTask();
  MSG msg;
  ASSERT_TRUE(PostAppMessage(me, 0x0400, 1, 2));  // any other message: dispatched here
  EXPECT_EQ(sched_windows_input_waiting(), 0);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE | PM_NOYIELD));
  ASSERT_TRUE(PostAppMessage(me, RegisterWindowMessage("DBREQUEST"), 0, 0));
  EXPECT_EQ(sched_windows_input_waiting(), 1);
  EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE | PM_NOYIELD));  // left in the queue
  ASSERT_TRUE(PostAppMessage(me, 0x0112, 0xF060, 0));  // WM_SYSCOMMAND SC_CLOSE
  EXPECT_EQ(sched_windows_input_waiting(), 1);
  EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE | PM_NOYIELD));
  // The end of the message loop is not swallowed: WM_QUIT comes again.
  PostQuitMessage(3);
  EXPECT_EQ(sched_windows_input_waiting(), 1);
  EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
  EXPECT_EQ(msg.wParam, 3);
}

}  // namespace
