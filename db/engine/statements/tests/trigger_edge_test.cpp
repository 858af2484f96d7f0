// Trigger bodies at their edges, over a database of the builder's with the
// undo log and triggers on as the engine's start has them: each body runs on
// a stack of its own (a nested one on one more), and statement triggers
// fire once per statement also when no row qualifies, the before-statement
// ones with empty transition tables; row triggers read the columns the
// statement leaves alone; the builder makes no trigger on a view.
#include <stdint.h>
#include <unistd.h>

#include <vector>

#include "engine/statements/executor.h"
#include "engine/statements/options.h"
#include "engine/statements/tests/session_fixture.h"
#include "engine/values/fnsystem.h"
#include "engine/base/task.h"
#include "engine/storage/cache.h"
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

// Where the statement-text routine found itself, once per call: how many
// swaps were in progress, whether it ran inside the innermost swap's stack,
// and that stack.
struct StackSeen {
  int swaps;
  bool inside_swap;
  void* block;
};
std::vector<StackSeen> seen;

int16_t note_stack(uint16_t, Value*, Value*) {
  char here = 0;
  TaskRecord* task = task_current();
  StackSeen one = {0, false, nullptr};
  for (TaskSwap* s = task ? task->swap_pieces : nullptr; s; s = s->outer) one.swaps++;
  if (TaskSwap* s = task ? task->swap_pieces : nullptr) {
    auto at = reinterpret_cast<uintptr_t>(&here);
    auto from = reinterpret_cast<uintptr_t>(s->block);
    one.inside_swap = at >= from && at < from + s->block_bytes;
    one.block = s->block;
  }
  seen.push_back(one);
  return 0;
}

// A body runs on a swapped stack; a body fired from inside another runs on
// one more stack of its own.
TEST_F(TriggerEdgeTest, EachBodyRunsOnAStackOfItsOwn) {
  open(std::string(std::string(kTables) +
                   "CREATE TABLE relay (n INTEGER, what CHAR(20));"
                   "CREATE TRIGGER noted AFTER INSERT ON t REFERENCING NEW AS fresh FOR EACH ROW "
                   "BEGIN INSERT INTO relay VALUES (fresh.x, traceback(*)) END;"
                   "CREATE TRIGGER passed AFTER INSERT ON relay REFERENCING NEW AS fresh FOR EACH ROW "
                   "BEGIN INSERT INTO log VALUES (fresh.n + 1, traceback(*)) END")
           .c_str());
  FsysTextRoutine installed = fsys_text_routine;
  fsys_text_routine = note_stack;
  seen.clear();
  EXPECT_EQ(run("INSERT INTO t VALUES (1, 5)"), 0);
  fsys_text_routine = installed;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].swaps, 1) << "the first body on one swap";
  EXPECT_EQ(seen[1].swaps, 2) << "the nested body on a second";
  EXPECT_TRUE(seen[0].inside_swap && seen[1].inside_swap) << "each body's frames lie on its swapped stack";
  EXPECT_NE(seen[0].block, seen[1].block);
  TaskRecord* task = task_current();
  EXPECT_EQ(task ? task->swap_pieces : nullptr, nullptr) << "back on the connection's stack";
  EXPECT_EQ(select_rows(a, "SELECT n FROM relay"), "5;");
  EXPECT_EQ(select_rows(a, "SELECT n FROM log"), "6;");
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

// An INSERT from a query that reads its own target collects the source's
// rows first, also when they fill far more pages than the cache holds: each
// doubling inserts exactly the rows that stood before it.  With insert
// triggers every source is collected first; a BEFORE INSERT row trigger
// gives each row its value, also for a source that reads the target.
TEST_F(TriggerEdgeTest, AnInsertFromALargeQueryInsertsEachSourceRowOnce) {
  open("CREATE TABLE plain (n INTEGER, x INTEGER, y INTEGER);"
       "CREATE TABLE stamped (n INTEGER, x INTEGER, y INTEGER);"
       "CREATE TRIGGER stamp BEFORE INSERT ON stamped REFERENCING NEW AS fresh FOR EACH ROW "
       "BEGIN SET fresh.y = fresh.x + 1 END");
  ASSERT_EQ(run("INSERT INTO plain VALUES (1, 1, 0)"), 0);
  for (int rows = 1; rows < 2048; rows *= 2)
    ASSERT_EQ(run("INSERT INTO plain SELECT n + " + std::to_string(rows) + ", x, y FROM plain"), 0)
        << "from " << rows << " rows";
  EXPECT_EQ(select_rows(a, "SELECT count(*), sum(n), min(n), max(n), sum(y) FROM plain"), "2048|2098176|1|2048|0;");
  ASSERT_EQ(run("INSERT INTO plain SELECT n, x, 5 FROM plain"), 0);
  EXPECT_EQ(select_rows(a, "SELECT count(*), sum(n), count(DISTINCT n) FROM plain"), "4096|4196352|2048;");
  EXPECT_EQ(select_rows(a, "SELECT y, count(*) FROM plain GROUP BY y ORDER BY y"), "0|2048;5|2048;");
  // The trigger's table: from another table, then from itself.
  ASSERT_EQ(run("INSERT INTO stamped SELECT n, x, 0 FROM plain WHERE y = 0 AND n <= 700"), 0);
  ASSERT_EQ(run("INSERT INTO stamped SELECT n + 700, x, 0 FROM stamped"), 0);
  EXPECT_EQ(select_rows(a, "SELECT count(*), sum(n), count(DISTINCT n), min(y), max(y) FROM stamped"),
            "1400|980700|1400|2|2;");
}

// The builder makes triggers on tables only: a view's triggers would never
// be loaded, so never fire.
TEST_F(TriggerEdgeTest, TheBuilderRefusesATriggerOnAView) {
  ozsqlmk::Options o;
  std::string why;
  ASSERT_TRUE(ozsqlmk::split_schema(std::string(kTables) +
                                        "CREATE VIEW seen AS SELECT k FROM t;\n"
                                        "CREATE TRIGGER never AFTER INSERT ON seen FOR EACH ROW BEGIN DELETE FROM log END",
                                    &o.schema, &why))
      << why;
  std::string path = dir.file("VIEWTRIG.DB"), error;
  EXPECT_EQ(ozsqlmk::write_database(path, o, &error), 3);
  EXPECT_NE(error.find("statement 4 (line 2): seen is a view"), std::string::npos) << error;
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file is left";
}

// A row trigger reads every column it names through its old and new rows,
// also those the statement neither assigns nor keys on.
TEST_F(TriggerEdgeTest, RowTriggersReadColumnsTheStatementLeavesAlone) {
  open("CREATE TABLE t (k INTEGER NOT NULL PRIMARY KEY, x INTEGER, y INTEGER);"
       "CREATE TABLE log (n INTEGER, what CHAR(20));"
       "CREATE TRIGGER sums BEFORE UPDATE ON t REFERENCING NEW AS now FOR EACH ROW "
       "BEGIN SET now.x = now.k + now.y END;"
       "CREATE TRIGGER moved AFTER UPDATE ON t REFERENCING OLD AS was NEW AS now FOR EACH ROW "
       "BEGIN INSERT INTO log VALUES (was.y * 100 + now.y, 'updated') END;"
       "CREATE TRIGGER gone AFTER DELETE ON t REFERENCING OLD AS was FOR EACH ROW "
       "BEGIN INSERT INTO log VALUES (was.y, 'deleted') END");
  struct Case {
    const char* statement;
    const char* rows;
    const char* log;
  } cases[] = {
      {"INSERT INTO t VALUES (1, 0, 5)", "1|0|5;", ""},
      {"INSERT INTO t VALUES (2, 0, 6)", "1|0|5;2|0|6;", ""},
      {"UPDATE t SET x = 0", "1|6|5;2|8|6;", "505|updated;606|updated;"},
      {"UPDATE t SET y = 7 WHERE k = 2", "1|6|5;2|9|7;", "505|updated;606|updated;607|updated;"},
      {"DELETE FROM t WHERE k = 1", "2|9|7;", "505|updated;606|updated;607|updated;5|deleted;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.statement), 0) << c.statement;
    EXPECT_EQ(select_rows(a, "SELECT k, x, y FROM t ORDER BY k"), c.rows) << c.statement;
    EXPECT_EQ(select_rows(a, "SELECT n, what FROM log ORDER BY what DESC, n"), c.log) << c.statement;
  }
}

// Row triggers fired by an INSERT from a query of many rows give back what
// each row's NEW values took: no fewer buffers are free after the statement
// than before it, and a statement of some thousands of rows is not refused
// for want of them.
TEST_F(TriggerEdgeTest, RowTriggersOfAManyRowInsertHoldNoBuffersAfterIt) {
  open("CREATE TABLE source (n INTEGER, x INTEGER);"
       "CREATE TABLE stamped (n INTEGER, x INTEGER, y INTEGER, z CHAR(12));"
       "CREATE TABLE log (n INTEGER);"
       "CREATE TRIGGER stamp BEFORE INSERT ON stamped REFERENCING NEW AS fresh FOR EACH ROW "
       "BEGIN SET fresh.y = fresh.x + 1; SET fresh.z = 'row ' || fresh.n END;"
       "CREATE TRIGGER noted AFTER INSERT ON stamped REFERENCING NEW AS fresh FOR EACH ROW "
       "BEGIN INSERT INTO log VALUES (fresh.y) END");
  ASSERT_EQ(run("INSERT INTO source VALUES (1, 1)"), 0);
  for (int rows = 1; rows < 3000; rows *= 2)
    ASSERT_EQ(run("INSERT INTO source SELECT n + " + std::to_string(rows) + ", x + 1 FROM source"), 0);
  ASSERT_EQ(run("DELETE FROM source WHERE n > 3000"), 0);
  // Two rows first, so the triggers' bodies are loaded before the count.
  ASSERT_EQ(run("INSERT INTO stamped SELECT n + 3000, x, 0, '' FROM source WHERE n <= 2"), 0);
  uint32_t before = cache_free_buffer_count();
  ASSERT_EQ(run("INSERT INTO stamped SELECT n, x, 0, '' FROM source"), 0) << "3000 fired rows";
  // No buffer stays held (one may come free on the way, as pages are written).
  EXPECT_GE(cache_free_buffer_count(), before);
  EXPECT_EQ(select_rows(a, "SELECT count(*), sum(y - x), count(DISTINCT n), sum(n) FROM stamped"),
            "3002|3002|3002|4507503;");
  EXPECT_EQ(select_rows(a, "SELECT z FROM stamped WHERE n IN (1, 1501, 3000) ORDER BY n"),
            "row 1;row 1501;row 3000;");
  EXPECT_EQ(select_rows(a, "SELECT count(*), sum(n) FROM log"),
            select_rows(a, "SELECT count(*), sum(y) FROM stamped"));
}


// A value beyond a decimal column's precision is refused with 22003
// (SQLCODE -158) before any row changes: through a before-row trigger that
// reads and sets the new value, and through plain statements of a table
// without triggers; the stored rows stay as they were.
TEST_F(TriggerEdgeTest, ADecimalBeyondItsColumnIsRefusedWithOrWithoutATrigger) {
  open("CREATE TABLE p (id INTEGER, score NUMERIC(8,2));"
       "CREATE TRIGGER pupd BEFORE UPDATE ON p REFERENCING NEW AS now FOR EACH ROW "
       "BEGIN IF now.score < 0 THEN SET now.score = 0 END IF; "
       "IF now.score = 7 THEN SET now.score = 99999999 END IF END;"
       "CREATE TABLE q (id INTEGER, score NUMERIC(8,2))");
  struct Case {
    const char* statement;
    int sqlcode;
    const char* p_rows;
    const char* q_rows;
  } cases[] = {
      {"INSERT INTO p VALUES (1, 5)", 0, "1|5;", ""},
      {"INSERT INTO q VALUES (1, 5)", 0, "1|5;", "1|5;"},
      {"UPDATE p SET score = 1000000", -158, "1|5;", "1|5;"},
      {"UPDATE p SET score = score * 1000000", -158, "1|5;", "1|5;"},
      {"UPDATE p SET score = 7", -158, "1|5;", "1|5;"},
      {"UPDATE p SET score = -3", 0, "1|0;", "1|5;"},
      {"UPDATE p SET score = 999999.99", 0, "1|999999.99;", "1|5;"},
      {"UPDATE q SET score = 1000000", -158, "1|999999.99;", "1|5;"},
      {"INSERT INTO q VALUES (2, 1000000)", -158, "1|999999.99;", "1|5;"},
      {"INSERT INTO q VALUES (2, CAST(1000000 AS NUMERIC(8,2)))", -158, "1|999999.99;", "1|5;"},
      {"UPDATE q SET score = 999999", 0, "1|999999.99;", "1|999999;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.statement), c.sqlcode) << c.statement;
    EXPECT_EQ(select_rows(a, "SELECT id, score FROM p ORDER BY id"), c.p_rows) << c.statement;
    EXPECT_EQ(select_rows(a, "SELECT id, score FROM q ORDER BY id"), c.q_rows) << c.statement;
  }
}

}  // namespace
