// The task kernel: weighted turns, events, send/receive/reply, no-switch
// sections, protected calls inside tasks, the clock's wrap, the stack swap.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/conn.h"
#include "engine/base/task.h"
#include "engine/server/tests/sqltest_env.h"
#include "win16/desktop_testhooks.h"

namespace {

using Body = std::function<void()>;

void run_body(uint32_t argument) {
  Body* b = reinterpret_cast<Body*>(static_cast<uintptr_t>(argument));
  (*b)();
}

// A task of that class running the body (kept alive by the caller).
TaskRecord* start(Body& body, uint16_t task_class, uint16_t stack = TASK_STACK_WORKER) {
  return task_create(run_body, nullptr, nullptr, task_class, stack,
                     static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&body)));
}

class KernelTest : public sqltest::EngineTest {
 protected:
  void SetUp() override {
    sqltest::EngineTest::SetUp();
    sqltest::main_task_fresh();
  }
};

TEST_F(KernelTest, WeightsShareTheTurnsOfAQueue) {
  int runs[2] = {0, 0};
  int total = 0;
  auto turns = [&](int who, uint16_t weight) {
    return Body([&, who, weight] {
      task_set_priority(nullptr, weight);
      task_wait_events(TASK_EVENT_INPUT);
      task_take_events(TASK_EVENT_INPUT);
      while (total < 500) {
        ++runs[who];
        ++total;
        task_switch();
      }
    });
  };
  Body a = turns(0, 0), b = turns(1, 3);
  TaskRecord* ta = start(a, 9);
  TaskRecord* tb = start(b, 9);
  ASSERT_TRUE(ta && tb);
  task_post_events(ta, TASK_EVENT_INPUT);
  task_post_events(tb, TASK_EVENT_INPUT);
  task_switch();  // the higher queue runs until both have ended
  EXPECT_EQ(total, 500);
  EXPECT_EQ(runs[0], 400);
  EXPECT_EQ(runs[1], 100);
  EXPECT_EQ(task_current(), task_main());
}

TEST_F(KernelTest, APendingWantedBitDoesNotBlockAndStaysSet) {
  task_post_events(nullptr, TASK_EVENT_CANCEL | TASK_EVENT_RESUME);
  EXPECT_EQ(task_wait_events(TASK_EVENT_CANCEL), 0u);
  EXPECT_EQ(task_take_events(TASK_EVENT_CANCEL), TASK_EVENT_CANCEL);
  EXPECT_EQ(task_take_events(TASK_EVENT_CANCEL), 0);
  EXPECT_EQ(task_take_events(TASK_EVENTS_ALL), TASK_EVENT_RESUME);
}

TEST_F(KernelTest, SendsToABusyTaskQueueInOrder) {
  uint32_t replies[2] = {0, 0};
  Body s1([&] { replies[0] = task_send(task_main(), 11); });
  Body s2([&] { replies[1] = task_send(task_main(), 22); });
  ASSERT_TRUE(start(s1, 9));
  ASSERT_TRUE(start(s2, 9));
  // Both wait in the main task's sender list: receiving takes the oldest.
  EXPECT_EQ(task_wait_events(0), 11u);
  TaskRecord* first = task_partner();
  task_reply(nullptr, 100);
  EXPECT_EQ(task_partner(), nullptr);
  EXPECT_EQ(task_wait_events(0), 22u);
  EXPECT_NE(task_partner(), first);
  task_reply(nullptr, 200);
  task_switch();
  EXPECT_EQ(replies[0], 100u);
  EXPECT_EQ(replies[1], 200u);
}

TEST_F(KernelTest, ASendToAWaitingTaskIsHandedOverAndAnEndedPartnerAnswersZero) {
  std::vector<uint32_t> got;
  Body receiver([&] {
    got.push_back(task_wait_events(TASK_EVENT_IDLE));  // blocked: the send hands over
    task_reply(nullptr, 5);
    got.push_back(task_wait_events(TASK_EVENT_IDLE));
    // Ends without replying: the sender gets 0.
  });
  TaskRecord* r = start(receiver, 9);
  EXPECT_EQ(task_send(r, 7), 5u);
  EXPECT_EQ(task_send(r, 8), 0u);
  EXPECT_EQ(got, (std::vector<uint32_t>{7, 8}));
}

TEST_F(KernelTest, NoSwitchSectionsStopSwitchesButNotWaits) {
  int count = 0;
  bool stop = false;
  Body other([&] {
    while (!stop) {
      ++count;
      task_post_events(task_main(), TASK_EVENT_INPUT);
      task_switch();
    }
  });
  ASSERT_TRUE(start(other, TASK_CLASS_MAIN));
  task_take_events(TASK_EVENTS_ALL);
  task_enter_no_switch();
  task_enter_no_switch();
  int before = count;
  task_switch();
  EXPECT_EQ(count, before);  // returned at once
  task_wait_events(TASK_EVENT_INPUT);
  EXPECT_GT(count, before);  // the wait gave the processor away
  EXPECT_EQ(task_leave_no_switch(), 0);
  EXPECT_EQ(task_leave_no_switch(), 1);
  stop = true;
  task_switch();
}

TEST_F(KernelTest, AbortsReturnFromTheInnermostFrameOfATask) {
  std::vector<int32_t> codes;
  static std::vector<int32_t>* seen;
  seen = &codes;
  Body body([&] {
    codes.push_back(task_run_protected([] {
      seen->push_back(task_run_protected([] { task_abort(7); }));
      task_switch();  // a frame survives a switch
      task_abort(8);
    }));
    codes.push_back(task_run_protected([] {}));
    // No frame: the task ends.
    task_abort(9);
  });
  TaskRecord* t = start(body, TASK_CLASS_MAIN);
  ASSERT_TRUE(t);
  for (int i = 0; i < 4; ++i) task_switch();
  EXPECT_EQ(codes, (std::vector<int32_t>{7, 8, 0}));
  EXPECT_EQ(t->where, TASK_IN_FREE);
  // An ended task's stack is reused by the next task of that size.
  Body nothing([] {});
  TaskRecord* first = start(nothing, TASK_CLASS_MAIN, 1234);
  EXPECT_EQ(first->stack_size, 1234);
  EXPECT_EQ(start(nothing, TASK_CLASS_MAIN, 1233), first);  // made even
}

TEST_F(KernelTest, TheSliceTestHoldsAcrossTheClockWrap) {
  w16::clock_use_virtual(0xFFFFFF00u);
  TaskRecord* m = task_main();
  uint16_t slice = m->slice;
  task_set_frequency(nullptr, 8);  // 125 ms
  EXPECT_EQ(m->slice, 125);
  task_switch();  // a new slice starts at the clock
  EXPECT_EQ(task_slice_over(), 0);
  w16::clock_advance(0x100);  // wraps to 0
  EXPECT_EQ(task_clock(), 0u);
  EXPECT_EQ(task_slice_over(), 1);
  task_set_frequency(nullptr, 0);
  EXPECT_EQ(m->slice, TASK_NO_LIMIT);
  EXPECT_EQ(task_slice_over(), 0);
  m->slice = slice;
  w16::clock_use_real();
}

TEST_F(KernelTest, TheQueueOfATaskCanChange) {
  std::vector<int> order;
  Body low([&] {
    order.push_back(1);
    task_wait_events(TASK_EVENT_INPUT);
    order.push_back(3);
  });
  TaskRecord* t = start(low, 2);
  EXPECT_EQ(task_queue_number(), TASK_CLASS_MAIN);
  task_post_events(t, TASK_EVENT_INPUT);
  task_switch();  // the low task is below the main task: it does not run
  order.push_back(2);
  task_set_queue(t, 12);
  task_switch();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
