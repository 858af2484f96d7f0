// Recovery frames: protected calls and aborts.
#include "engine/base/task.h"

#include <gtest/gtest.h>

#include "engine/server/tests/sqltest_env.h"

namespace {

int steps;
uint32_t seen_argument;

void returns_normally() { steps++; }
void aborts_with_7() {
  steps++;
  task_abort(7);
}
void nested() {
  EXPECT_EQ(task_run_protected(aborts_with_7), 7);  // only the inner call ends
  steps++;
}
void nested_then_abort() {
  // This frame is gone once the call returns, so the abort below ends the outer protected call,
  // which answers -1.
  EXPECT_EQ(task_run_protected(returns_normally), 0);
  task_abort(-1);
}
void takes_argument(uint32_t a) {
  seen_argument = a;
  task_abort(42);
}

TEST(TaskTest, ProtectedCallsAndAborts) {
  steps = 0;
  EXPECT_EQ(task_run_protected(returns_normally), 0);
  EXPECT_EQ(task_run_protected(nested), 0);
  // One step from the first call, then two from nested: one before the inner abort, one after it.
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(task_run_protected(nested_then_abort), -1);
  EXPECT_EQ(task_run_protected_arg(takes_argument, 0xCAFE), 42);
  EXPECT_EQ(seen_argument, 0xCAFEu);
  EXPECT_EQ(task_current(), task_main());
  EXPECT_EQ(task_current()->recovery, nullptr);
}

TEST(TaskTest, AbortWithoutFrameOnTheMainTaskEndsTheProgram) {
  // With no frame to return to, the abort reaches the exit routine, whose code is 127; -1 would
  // mean the body returned.
  EXPECT_EQ(sqltest::run_until_exit([] { task_abort(-1); }), 127);
}

}  // namespace
