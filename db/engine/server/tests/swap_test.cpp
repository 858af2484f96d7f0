// The stack swap: deep work of the front end on a stack of its own, the
// caller's stack left in place, nested swaps on the connection's chain, an
// abort passed on; and the same depth on a worker's own stack.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/conn.h"
#include "engine/base/task.h"
#include "engine/sql/tests/sql_fixture.h"
#include "engine/sql/tests/unparse_fixture.h"
#include "engine/storage/tests/storage_fixture.h"

namespace {

using Body = std::function<void()>;

void run_body(uint32_t argument) { (*reinterpret_cast<Body*>(static_cast<uintptr_t>(argument)))(); }

TaskRecord* start(Body& body) {
  return task_create(run_body, nullptr, nullptr, TASK_CLASS_MAIN, TASK_STACK_WORKER,
                     static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&body)));
}

// A database is current, so that long statement texts have a work table.
class SwapTest : public sqlt::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    create_database(sqlt::dos(dir.file("SWAP.DB")));
  }
};

// ---- The stack swap ----------------------------------------------------------

int32_t* swap_target;
uint32_t deep_unparse(uint32_t depth) {
  *swap_target = 41;  // the caller's local is still where it was
  std::string text = "select ";
  for (uint32_t i = 0; i < depth; i++) text += "a+";
  text += "a from t";
  sqltest::Parse p = sqltest::parse(text);
  if (!p.ok()) { return 0; }
  std::string out = uptest::unparse(p.root);
  return static_cast<uint32_t>(out.size());
}
uint32_t aborting(uint32_t code) { task_abort(static_cast<int32_t>(code)); }
uint32_t nested_swap(uint32_t) {
  Connection* c = conn_current;
  uint32_t depth = 0;
  for (TaskSwap* s = static_cast<TaskSwap*>(c->saved_stacks); s; s = s->previous) ++depth;
  return depth * 10 + task_call_on_swapped_stack([](uint32_t) -> uint32_t {
           uint32_t d = 0;
           for (TaskSwap* s = static_cast<TaskSwap*>(conn_current->saved_stacks); s; s = s->previous) ++d;
           return d;
         }, 0);
}

// The deepest expression the unparser takes (it stops at its own limit),
// found on the program's stack.
uint32_t deepest_unparse() {
  static uint32_t found = 0;
  if (found) return found;
  int32_t local = 0;
  swap_target = &local;
  uint32_t lo = 1, hi = UNPARSE_DEPTH_LIMIT;
  while (lo < hi) {
    uint32_t mid = (lo + hi + 1) / 2;
    if (deep_unparse(mid) > 2 * mid) lo = mid;
    else hi = mid - 1;
  }
  swap_target = nullptr;  // `local` ends here
  return found = lo;
}

TEST_F(SwapTest, TheStackSwapRunsDeepWorkOnAStackOfItsOwn) {
  const uint32_t deepest = deepest_unparse();
  ASSERT_GT(deepest, 900u);
  std::vector<uint32_t> results;
  int32_t code = 0;
  Body worker([&] {
    int32_t local = 0;
    swap_target = &local;
    // As deep as the unparser goes before its own limit, on the main task's
    // stack size and through a swap.
    results.push_back(task_call_on_swapped_stack(deep_unparse, deepest));
    results.push_back(static_cast<uint32_t>(local));
    results.push_back(task_call_on_swapped_stack(nested_swap, 0));
    code = task_run_protected_arg([](uint32_t) { task_call_on_swapped_stack(aborting, 9); }, 0);
    results.push_back(conn_current->saved_stacks == nullptr);
  });
  TaskRecord* t = start(worker);
  ASSERT_TRUE(t);
  while (t->where != TASK_IN_FREE) task_switch();
  ASSERT_EQ(results.size(), 4u);
  EXPECT_GT(results[0], 2u * deepest);
  EXPECT_EQ(results[1], 41u);
  EXPECT_EQ(results[2], 12u);  // one swap outside, two inside
  EXPECT_EQ(code, 9);
  EXPECT_EQ(results[3], 1u);
}

TEST_F(SwapTest, AWorkerStackHoldsTheDeepestUnparse) {
  const uint32_t deepest = deepest_unparse();
  uint32_t length = 0;
  Body worker([&] { length = deep_unparse(deepest); });
  int32_t local = 0;
  swap_target = &local;
  TaskRecord* t = start(worker);
  ASSERT_TRUE(t);
  while (t->where != TASK_IN_FREE) task_switch();
  EXPECT_GT(length, 2u * deepest);
}

}  // namespace
