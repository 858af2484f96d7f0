// The deepest expressions and conditions the parser accepts bind, compile
// and run on a worker task's stack.
#include <functional>

#include "engine/statements/tests/query_fixture.h"
#include "engine/base/task.h"

namespace {

using namespace plantest;
using Body = std::function<void()>;

// The task argument is 32 bits wide, so the address of the Body travels as a number and is cast
// back here. That needs addresses that fit in 32 bits and a Body that lives until the task has
// finished.
void run_body(uint32_t argument) { (*reinterpret_cast<Body*>(static_cast<uintptr_t>(argument)))(); }

class DeepTest : public querytest::QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    // The NULL in the second row makes b = 2 true for one row and unknown for the other, which the
    // NOT and IS FALSE shapes depend on.
    fill(table("t", {{"a"}, {"b"}}), {{1, 2}, {3, N}});
  }
  // 1 when the statement parses (nothing reported).
  bool parses(const std::string& text) {
    StatementContext* scratch = context();
    Value* v = expr_string_constant(scratch, text.c_str());
    StatementRecord* root = parse_text(v->d.data, 's', nullptr);
    // A refused parse leaves its error pending; it is cleared so that the next probe starts
    // without one.
    err_set(0);
    if (!root) return false;
    ptree_destroy_statement(root);
    return true;
  }
  // The largest depth at which shape(depth) parses.
  int deepest(const std::function<std::string(int)>& shape) {
    // Bisection, which needs depth 1 to parse and every depth past the limit to be refused. The
    // midpoint rounds up: with lo 5 and hi 6, rounding down would give 5 again and the loop would
    // not end.
    int lo = 1, hi = 4000;
    while (lo < hi) {
      int mid = (lo + hi + 1) / 2;
      if (parses(shape(mid))) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }
  // The rows of the text, compiled and run on a worker task's stack.
  std::string on_worker(const std::string& text) {
    std::string out;
    // The Body and the string it fills live in this frame, so the function may not return before
    // the worker is done; the loop below yields until the task record is free again.
    Body body([&] { out = show(run(text)); });
    TaskRecord* t = task_create(run_body, nullptr, nullptr, TASK_CLASS_MAIN, TASK_STACK_WORKER,
                                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&body)));
    EXPECT_NE(t, nullptr);
    while (t && t->where != TASK_IN_FREE) task_switch();
    return out;
  }
};

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

TEST_F(DeepTest, TheDeepestExpressionsRunOnAWorkerStack) {
  struct Shape {
    const char* name;
    std::function<std::string(int)> text;
    // For the sums, row (1, 2) gives d * 1 + 2 and row (3, NULL) gives NULL. Each NOT swaps the
    // selected row, so an odd depth leaves 3.
    std::function<std::string(int)> rows;  // the rows at that depth
  } shapes[] = {
      {"parentheses", [](int d) { return "SELECT " + repeat("(", d) + "a" + repeat(")", d) + " FROM t"; },
       [](int) { return std::string("(1)(3)"); }},
      {"right-nested sums",
       [](int d) { return "SELECT " + repeat("a + (", d) + "b" + repeat(")", d) + " FROM t"; },
       [](int d) { return "(" + std::to_string(d + 2) + ")(NULL)"; }},
      {"nested NOT",
       [](int d) { return "SELECT a FROM t WHERE " + repeat("NOT (", d) + "a = 1" + repeat(")", d); },
       [](int d) { return std::string(d % 2 ? "(3)" : "(1)"); }},
      {"nested IS FALSE",
       [](int d) { return "SELECT a FROM t WHERE " + repeat("(", d) + "b = 2" + repeat(") IS FALSE", d); },
       // true and unknown are both not false; from then on both rows agree.
       [](int d) { return std::string(d % 2 ? "" : "(1)(3)"); }},
      {"nested OR",
       [](int d) { return "SELECT a FROM t WHERE " + repeat("(a = 7 OR ", d) + "b = 2" + repeat(")", d); },
       [](int) { return std::string("(1)"); }},
      {"nested subqueries",
       [](int d) { return "SELECT a FROM t WHERE " + repeat("a IN (SELECT a FROM t WHERE ", d) + "b = 2" + repeat(")", d); },
       [](int) { return std::string("(1)"); }},
  };
  for (auto& s : shapes) {
    int d = deepest(s.text);
    EXPECT_GT(d, 40) << s.name;
    // One level more must fail, which shows that d is the real limit and not the upper bound of
    // the search.
    EXPECT_FALSE(parses(s.text(d + 1))) << s.name;
    EXPECT_EQ(on_worker(s.text(d)), s.rows(d)) << s.name << " at depth " << d;
    EXPECT_EQ(err_pending(), 0u) << s.name;
    err_set(0);
  }
}

}  // namespace
