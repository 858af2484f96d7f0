// Trigger bodies at their edges, over a database of the builder's with the
// undo log and triggers on as the engine's start has them: a body runs on a
// stack of its own, and a before-statement trigger sees empty transition
// tables, however many rows its statement then changes.
#include <stdint.h>

#include "engine/catalog/executor.h"
#include "engine/catalog/options.h"
#include "engine/catalog/tests/session_fixture.h"
#include "engine/query/fnsystem.h"
#include "engine/server/task.h"
#include "engine/storage/dbflags.h"

namespace {

using namespace cattest;

class TriggerEdgeTest : public SchemaSessionTest {
 protected:
  void open(const char* schema) {
    open_schema("EDGE.DB", schema);
    db_current->options[2] |= DBO3_TRIGGERS;
  }
};

const char* const kTables =
    "CREATE TABLE t (k INTEGER NOT NULL PRIMARY KEY, x INTEGER);"
    "CREATE TABLE log (n INTEGER, what CHAR(20));";

// Where the statement-text routine found itself: inside the stack of the
// swap in progress, and how many swaps were in progress.
struct StackSeen {
  int calls;
  bool inside_swap;
  int swaps;
};
StackSeen seen;

int16_t note_stack(uint16_t, Value*, Value*) {
  char here = 0;
  seen.calls++;
  TaskRecord* task = task_current();
  seen.swaps = 0;
  for (TaskSwap* s = task ? task->swap_pieces : nullptr; s; s = s->outer) seen.swaps++;
  TaskSwap* s = task ? task->swap_pieces : nullptr;
  auto at = reinterpret_cast<uintptr_t>(&here);
  auto from = s ? reinterpret_cast<uintptr_t>(s->block) : 0;
  seen.inside_swap = s && at >= from && at < from + s->block_bytes;
  return 0;
}

TEST_F(TriggerEdgeTest, ABodyRunsOnAStackOfItsOwn) {
  open(std::string(std::string(kTables) +
                   "CREATE TRIGGER noted AFTER INSERT ON t REFERENCING NEW AS fresh FOR EACH ROW "
                   "BEGIN INSERT INTO log VALUES (fresh.x, traceback(*)) END")
           .c_str());
  FsysTextRoutine installed = fsys_text_routine;
  fsys_text_routine = note_stack;
  seen = {};
  EXPECT_EQ(run("INSERT INTO t VALUES (1, 5)"), 0);
  fsys_text_routine = installed;
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.swaps, 1) << "one swap in progress while the body runs";
  EXPECT_TRUE(seen.inside_swap) << "the body's frames lie on the swapped stack";
  TaskRecord* task = task_current();
  EXPECT_EQ(task ? task->swap_pieces : nullptr, nullptr) << "back on the connection's stack";
  EXPECT_EQ(select_rows(a, "SELECT n FROM log"), "5;");
}

// Statement triggers fire once per statement, also when no row qualifies:
// a before-statement trigger before the first row operation with both
// transition tables empty, the after-statement one with the rows changed.
TEST_F(TriggerEdgeTest, StatementTriggersFireOnceAlsoWithoutRowsAndBeforeOnesSeeEmptyTables) {
  open(std::string(std::string(kTables) +
                   "CREATE TRIGGER ahead BEFORE UPDATE ON t REFERENCING OLD AS was NEW AS now "
                   "FOR EACH STATEMENT BEGIN INSERT INTO log SELECT count(*), 'before old' FROM was; "
                   "INSERT INTO log SELECT count(*), 'before new' FROM now END;"
                   "CREATE TRIGGER behind AFTER UPDATE ON t REFERENCING OLD AS was NEW AS now "
                   "FOR EACH STATEMENT BEGIN INSERT INTO log SELECT count(*), 'after old' FROM was; "
                   "INSERT INTO log SELECT count(*), 'after new' FROM now END;"
                   "CREATE TRIGGER gone AFTER DELETE ON t REFERENCING OLD AS was FOR EACH STATEMENT "
                   "BEGIN INSERT INTO log SELECT count(*), 'deleted' FROM was END;"
                   "CREATE TRIGGER came AFTER INSERT ON t REFERENCING NEW AS now FOR EACH STATEMENT "
                   "BEGIN INSERT INTO log SELECT count(*), 'inserted' FROM now END")
           .c_str());
  for (int k = 1; k <= 3; k++) ASSERT_EQ(run("INSERT INTO t VALUES (" + std::to_string(k) + ", 0)"), 0);
  EXPECT_GE(run("DELETE FROM log"), 0);
  struct Case {
    const char* statement;
    int code;
    const char* log;
  } cases[] = {
      {"UPDATE t SET x = x + 1", 0, "3|after new;3|after old;0|before new;0|before old;"},
      {"UPDATE t SET x = 9 WHERE k > 100", 100, "0|after new;0|after old;0|before new;0|before old;"},
      {"UPDATE t SET x = 2 WHERE k = 2", 0, "1|after new;1|after old;0|before new;0|before old;"},
      {"DELETE FROM t WHERE k > 100", 100, "0|deleted;"},
      {"DELETE FROM t WHERE k = 3", 0, "1|deleted;"},
      {"INSERT INTO t SELECT k + 10, x FROM t WHERE k > 100", 100, "0|inserted;"},
      {"INSERT INTO t SELECT k + 10, x FROM t", 0, "2|inserted;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.statement), c.code) << c.statement;
    EXPECT_EQ(select_rows(a, "SELECT n, what FROM log ORDER BY what"), c.log) << c.statement;
    EXPECT_GE(run("DELETE FROM log"), 0);
  }
  EXPECT_EQ(select_rows(a, "SELECT k, x FROM t ORDER BY k"), "1|1;2|2;11|1;12|2;");
}

}  // namespace
