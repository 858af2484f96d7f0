// Cursor execution over hand-built plans: moves in both directions and to
// absolute positions, re-reads, the ends of a table, the row count asked
// through a huge absolute move, tables changed under a cursor, single-row
// blocks, subquery values, lock waits, and the row number.
#include <algorithm>
#include <functional>

#include "engine/values/fnsystem.h"
#include "engine/base/task.h"
#include "plan_fixture.h"
#include "testsupport/dbtest_tasks.h"

namespace {

using namespace plantest;

class ExecTest : public PlanTest {
 protected:
  TableDef* t = nullptr;
  StatementContext* c = nullptr;
  TableCursor* tc = nullptr;
  // t(k, v): k = 1..n, v = 10 k.
  void SetUp() override {
    PlanTest::SetUp();
    t = table("t", {{"k"}, {"v"}});
    for (int k = 1; k <= 10; k++) insert(t, {k, 10 * k});
    c = context();
    tc = cursor(c, t);
    select(c, {col(tc, "k")});
  }
  // The row id of the n-th row in table-scan order.
  RowId row_of(int n) {
    ScanState s;
    tscan_init(&s);
    tscan_start(t, nullptr, &s);
    for (int i = 1; i < n; i++) tscan_next(&s);
    RowId r = s.row;
    tscan_reset(&s);
    return r;
  }
};

TEST_F(ExecTest, ScanReturnsEveryRowBothWays) {
  EXPECT_EQ(show(rows(c)), "(1)(2)(3)(4)(5)(6)(7)(8)(9)(10)");
  tcur_context_reset(c);
  select(c, {col(tc, "k")});
  EXPECT_EQ(show(rows(c, false)), "(10)(9)(8)(7)(6)(5)(4)(3)(2)(1)");
}

TEST_F(ExecTest, ConditionsFilterRows) {
  QueryBlock* b = c->current_block;
  cmp(b, col(tc, "v"), num(c, 30), CMP_GREATER);
  cmp(b, col(tc, "k"), num(c, 8), CMP_LESS | CMP_EQUAL);
  EXPECT_EQ(show(rows(c)), "(4)(5)(6)(7)(8)");
}

TEST_F(ExecTest, MovesAndPositions) {
  pexec_open(c);
  struct Step {
    bool absolute;
    int32_t count;
    uint8_t status;
    Cell row;      // the current row when positioned
    int32_t moved; // the part not made when the move ran off an end
  } steps[] = {
      {false, 1, PEXEC_ROW, 1, 0},
      {false, 0, PEXEC_ROW, 1, 0},       // RELATIVE 0 re-reads
      {false, 3, PEXEC_ROW, 4, 0},
      {true, -1, PEXEC_ROW, 10, 0},      // the last row, from the end
      {true, 5, PEXEC_ROW, 5, 0},
      {false, -2, PEXEC_ROW, 3, 0},
      {false, 10, PEXEC_NO_ROW, N, 2},   // 7 rows to the end, one past it: 2 not made
      {false, -1, PEXEC_ROW, 10, 0},     // PRIOR after the end: the last row
      {true, 0, PEXEC_NO_ROW, N, 0},     // before the first row
      {false, -1, PEXEC_NO_ROW, N, -1},  // nothing before it
      {false, 1, PEXEC_ROW, 1, 0},
      {true, -10, PEXEC_ROW, 1, 0},
      {true, -11, PEXEC_NO_ROW, N, -0},
  };
  int i = 0;
  for (const Step& s : steps) {
    int32_t moved = 0;
    EXPECT_EQ(fetch(c, s.absolute, s.count, &moved), s.status) << "step " << i;
    if (s.status == PEXEC_ROW) {
      EXPECT_EQ(current(c)[0], s.row) << "step " << i;
    }
    EXPECT_EQ(moved, s.moved) << "step " << i;
    i++;
  }
}

TEST_F(ExecTest, AHugeAbsoluteMoveGivesTheRowCount) {
  pexec_open(c);
  int32_t moved = 0;
  EXPECT_EQ(fetch(c, true, 1000000000, &moved), PEXEC_NO_ROW);
  EXPECT_EQ(1000000000 - moved - 1, 10);
  // PRIOR then gives the last row.
  EXPECT_EQ(fetch(c, false, -1), PEXEC_ROW);
  EXPECT_EQ(current(c)[0], 10);
}

}  // namespace

namespace {

using namespace plantest;

TEST_F(ExecTest, AChangeByAnotherConnectionMakesThePositionUnknownUntilARestart) {
  pexec_open(c);
  ASSERT_EQ(fetch(c, true, 3), PEXEC_ROW);
  QueryBlock* blk = c->current_block;
  EXPECT_EQ(blk->position, 3);
  conn_set_current(b);
  insert(t, {11, 110});
  conn_set_current(a);
  ASSERT_EQ(fetch(c, false, 1), PEXEC_ROW);
  EXPECT_EQ(current(c)[0], 4);
  EXPECT_TRUE(blk->flags & QB_POSITION_UNKNOWN);
  // Running off the end makes it known again: after the end.
  int32_t moved = 0;
  EXPECT_EQ(fetch(c, false, 100, &moved), PEXEC_NO_ROW);
  EXPECT_EQ(blk->position, -1);
  EXPECT_EQ(fetch(c, false, -1), PEXEC_ROW);
  EXPECT_EQ(current(c)[0], 11);
  // An absolute move restarts and the position is exact again.
  EXPECT_EQ(fetch(c, true, 2), PEXEC_ROW);
  EXPECT_EQ(current(c)[0], 2);
  EXPECT_FALSE(blk->flags & QB_POSITION_UNKNOWN);
  EXPECT_EQ(blk->position, 2);
}

TEST_F(ExecTest, ASingleRowBlockAnswersMovesPastItsRowWithAfterTheRow) {
  QueryBlock* blk = c->current_block;
  blk->flags2 |= QB2_SINGLE_ROW;
  cmp(blk, col(tc, "k"), num(c, 5), CMP_EQUAL);
  pexec_open(c);
  struct Step {
    bool absolute;
    int32_t count;
    uint8_t status;
  } steps[] = {{true, 1, PEXEC_ROW},     {false, 1, PEXEC_NO_ROW}, {false, -1, PEXEC_ROW}, {true, 5, PEXEC_NO_ROW},
               {true, -1, PEXEC_ROW},    {false, 3, PEXEC_NO_ROW}, {true, 0, PEXEC_NO_ROW}, {false, 1, PEXEC_ROW}};
  int i = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(fetch(c, s.absolute, s.count), s.status) << "step " << i;
    if (s.status == PEXEC_ROW) { EXPECT_EQ(current(c)[0], 5) << "step " << i; }
    i++;
  }
}

TEST_F(ExecTest, SubqueryValues) {
  // EXISTS over nothing is 0, not NULL; over a row 1.
  QueryBlock* outer = c->current_block;
  QueryBlock* child = tcur_query_block_new(c);
  child->parent = outer;
  child->flags |= QB_SUBQUERY;
  c->current_block = child;
  TableCursor* inner = cursor(c, t, "i");
  Value* key = col(inner, "k");
  ConditionItem* eq = cmp(child, key, num(c, 99), CMP_EQUAL);
  c->current_block = outer;
  Value* exists = expr_subquery_value(c, child);
  val_eval(exists);
  EXPECT_FALSE(exists->state & VAL_NULL);
  EXPECT_EQ(exists->d.i16, 0);
  (void)eq;
  // A scalar subquery with two rows: -186; with one row: its value; none: NULL.
  StatementContext* d = context();
  QueryBlock* top = d->current_block;
  QueryBlock* sub = tcur_query_block_new(d);
  sub->parent = top;
  sub->flags |= QB_SUBQUERY;
  d->current_block = sub;
  TableCursor* st = cursor(d, t);
  Value* v = col(st, "v");
  ConditionItem* le = cmp(sub, col(st, "k"), num(d, 2), CMP_LESS | CMP_EQUAL);
  tcur_select_add(d, v);
  d->current_block = top;
  SelectEntry* items = expr_subquery_items(d, sub);
  ASSERT_NE(items, nullptr);
  Value* item = items->value;
  pexec_prepare(sub);
  err_set(0);
  val_eval(item);
  EXPECT_EQ(err_pending(), PEXEC_STATUS_SUBQUERY_ROWS);
  err_set(0);
  (void)le;
}

TEST_F(ExecTest, ALockConflictWaitsForTheHolderAndContinues) {
  // Another connection holds row 3 exclusively; the cursor locks the rows
  // it stops on (isolation 2): the wait ends when the holder commits.
  c->lock_mode = 1;
  tc->scan->lock_mode = 1;
  pexec_open(c);
  conn_set_current(b);
  RowId r3 = row_of(3);
  ASSERT_EQ(lock_row_exclusive(&r3, 1), 0u);
  conn_set_current(a);
  dbtest::hold_locks_until_wait(b);
  ASSERT_EQ(fetch(c, true, 3), PEXEC_ROW);
  EXPECT_EQ(current(c)[0], 3);
  EXPECT_EQ(dbtest::lock_holder_waits(), 1);
  // Without anyone to end the wait the fetch ends with the wait's status.
  lock_release_all();  // the cursor's transaction ends: its shared lock goes
  conn_set_current(b);
  ASSERT_EQ(lock_row_exclusive(&r3, 1), 0u);
  conn_set_current(a);
  sched_set_wait_hook(nullptr);
  ASSERT_EQ(fetch(c, true, 1), PEXEC_ROW);
  EXPECT_EQ(fetch(c, false, 2), PEXEC_ERROR);
  EXPECT_TRUE(status_is_error(err_pending()));
  // Nothing of the failed move is kept: the cursor stands before its first
  // row, and once the lock is free a move to row 3 finds it.
  err_set(0);
  conn_set_current(b);
  lock_release_all();
  conn_set_current(a);
  EXPECT_EQ(fetch(c, false, 0), PEXEC_NO_ROW);
  EXPECT_EQ(fetch(c, false, 3), PEXEC_ROW);
  EXPECT_EQ(current(c)[0], 3);
  err_set(0);
}

}  // namespace

namespace {

using namespace plantest;

using dbtest::Worker;

TEST_F(ExecTest, ALockConflictWithAnotherConnectionsTaskWaitsAndContinues) {
  // The cursor (connection a) locks the rows it stops on; connection b holds
  // row 3 until it is told to commit.  a's fetch waits on its task while b
  // runs, and continues to row 3 once b has committed.
  c->lock_mode = 1;
  tc->scan->lock_mode = 1;
  a->db_number = b->db_number = db_current->number;
  worker_count = 2;
  RowId r3 = row_of(3);
  std::vector<std::string> log;
  auto make = [&](Connection* conn, std::function<void()> body) {
    Worker* w = dbtest::start_worker(conn, std::move(body));
    EXPECT_TRUE(w->task);
    return w;
  };
  Worker* holder = make(b, [&] {
    EXPECT_EQ(lock_row_exclusive_wait(&r3), 0u);
    log.push_back("b holds row 3");
    task_wait_events(TASK_EVENT_IDLE);
    task_take_events(TASK_EVENT_IDLE);
    log.push_back("b commits");
    txn_commit();
  });
  Cell got = N;
  Worker* reader = make(a, [&] {
    pexec_open(c);
    uint8_t st = fetch(c, true, 3);
    log.push_back(st == PEXEC_ROW ? "a on row 3" : "a failed");
    if (st == PEXEC_ROW) got = current(c)[0];
  });
  for (int i = 0; i < 100 && !a->waiting; ++i) task_switch();
  EXPECT_EQ(a->waiting, 1);
  EXPECT_FALSE(reader->done);
  task_post_events(holder->task, TASK_EVENT_IDLE);
  for (int i = 0; i < 1000 && !(reader->done && holder->done); ++i) task_switch();
  EXPECT_TRUE(reader->done && holder->done);
  EXPECT_EQ(log, (std::vector<std::string>{"b holds row 3", "b commits", "a on row 3"}));
  EXPECT_EQ(got, 3);
  for (Worker* w : {holder, reader}) {
    if (!w->done) task_end(w->task);
    delete w;
  }
  worker_count = 0;
  lock_waiters = 0;
  conn_set_current(a);
}

}  // namespace

namespace {

using namespace plantest;

TEST_F(ExecTest, APlainScanOfOneTableTellsItsRowCount) {
  pexec_open(c);
  EXPECT_EQ(tscan_cursor_table_rows(c), 10u);
  // A condition makes it no plain scan.
  StatementContext* d = context();
  TableCursor* dc = cursor(d, t);
  cmp(d->current_block, col(dc, "k"), num(d, 3), CMP_LESS);
  pexec_open(d);
  EXPECT_EQ(tscan_cursor_table_rows(d), 0u);
}

TEST_F(ExecTest, ATableNullSupplyingToTwoJoinsInConflictIsRefused) {
  // t LEFT JOIN (u LEFT JOIN v): u is null-supplying to the first join and
  // preserved in the second; v null-supplying to the second. Then a join
  // that would make t null-supplying to a table that t preserves: refused.
  TableDef* u = table("u", {{"k"}});
  StatementContext* d = context();
  QueryBlock* b = d->current_block;
  pred_root(b);
  pred_outer_join_begin(b);
  TableCursor* tt = cursor(d, t);
  EXPECT_EQ(pred_outer_join_add_table(b, tt), 1);
  pred_outer_join_inner(b);
  TableCursor* tu = cursor(d, u);
  EXPECT_EQ(pred_outer_join_add_table(b, tu), 1);
  pred_outer_join_end(b);
  EXPECT_TRUE(tu->marks & TCUR_MARK_NULL_SIDE);
  EXPECT_FALSE(tt->marks & TCUR_MARK_NULL_SIDE);
  // A second join with u preserved and t on its inner side: t would be
  // null-supplying to a join whose preserved u is null-supplying to t.
  pred_outer_join_begin(b);
  EXPECT_EQ(pred_outer_join_add_table(b, tu), 1);
  pred_outer_join_inner(b);
  EXPECT_EQ(pred_outer_join_add_table(b, tt), 0);
}

}  // namespace

namespace {

using namespace plantest;

TEST_F(ExecTest, TheRowNumberCountsTheCursorsRowsInEveryDirection) {
  // ORDER BY k DESC through an index on k: the block scans the index
  // backwards (reverse) and number() still counts 1, 2, 3 ... from the
  // cursor's first row, also when moving backwards and from the end.
  index(t, {"k"});
  StatementContext* d = context();
  TableCursor* dc = cursor(d, t);
  Value* number = val_alloc(d, 0);
  val_set_type(number, TYPE_INT, 0, 0);
  number->eval = fsys_number;
  number = sig_number[0].bind(d, number, TYPE_INT);
  number->owner = d->current_block;  // as the binder owns its nodes
  select(d, {number, col(dc, "k")});
  order(d, col(dc, "k"), false);
  pexec_open(d);
  EXPECT_TRUE(d->current_block->flags & QB_REVERSE);
  EXPECT_EQ(fetch(d, false, 1), PEXEC_ROW);
  EXPECT_EQ(show({current(d)}), "(1,10)");
  EXPECT_EQ(fetch(d, false, 2), PEXEC_ROW);
  EXPECT_EQ(show({current(d)}), "(3,8)");
  EXPECT_EQ(fetch(d, false, -1), PEXEC_ROW);
  EXPECT_EQ(show({current(d)}), "(2,9)");
  EXPECT_EQ(fetch(d, true, 5), PEXEC_ROW);
  EXPECT_EQ(show({current(d)}), "(5,6)");
  // From the end the position counts from the end: -1 is the last row.
  EXPECT_EQ(fetch(d, true, -1), PEXEC_ROW);
  EXPECT_EQ(current(d)[1], 1);
  EXPECT_EQ(current(d)[0], -1);
}

}  // namespace

namespace {

using namespace plantest;

TEST_F(ExecTest, ACursorForUpdateLocksItsRowExclusively) {
  tc->exec_byte |= TCUR_EXEC_FOR_UPDATE;
  pexec_open(c);
  ASSERT_EQ(fetch(c, true, 4), PEXEC_ROW);
  RowId r4 = *pexec_current_row_id(c);
  EXPECT_EQ(r4.page, row_of(4).page);
  EXPECT_EQ(r4.slot, row_of(4).slot);
  conn_set_current(b);
  EXPECT_EQ(lock_row_shared(&r4), LOCK_STATUS_HELD);
  RowId r5 = row_of(5);
  EXPECT_EQ(lock_row_shared(&r5), 0u);  // rows the cursor did not stop on are free
  lock_release_all();
  conn_set_current(a);
}

TEST_F(ExecTest, UnpinningDetachesValuesFromTheirPages) {
  TableDef* s = table("s", {{"name", TYPE_STRING}});
  fill(s, {{1234}, {5678}});
  StatementContext* d = context();
  TableCursor* sc = cursor(d, s);
  Value* name = col(sc, "name");
  select(d, {name});
  pexec_open(d);
  ASSERT_EQ(fetch(d, false, 1), PEXEC_ROW);
  EXPECT_EQ(current(d)[0], 1234);
  pexec_unpin_all(d);
  EXPECT_FALSE(name->state & VAL_IN_PAGE);
  EXPECT_EQ(sc->scan->page, nullptr);
  EXPECT_STREQ(val_text(name), "1234");
  // The cursor goes on from its row.
  ASSERT_EQ(fetch(d, false, 1), PEXEC_ROW);
  EXPECT_EQ(current(d)[0], 5678);
}

}  // namespace

namespace {

using namespace plantest;

TEST_F(ExecTest, ABlockWithoutTablesYieldsOneRow) {
  StatementContext* d = context();
  pred_root(d->current_block);
  select(d, {num(d, 5)});
  EXPECT_EQ(show(rows(d)), "(5)");
  EXPECT_EQ(show(rows(d, false)), "(5)");
  // A condition that fails leaves none.
  StatementContext* e = context();
  cmp(e->current_block, num(e, 1), num(e, 2), CMP_EQUAL);
  select(e, {num(e, 5)});
  EXPECT_EQ(show(rows(e)), "");
}

}  // namespace

namespace {

using namespace plantest;

TEST_F(ExecTest, PatternsAndNullTests) {
  TableDef* s = table("s", {{"name", TYPE_STRING}, {"n"}});
  fill(s, {{123, 1}, {1299, 2}, {512, N}, {12, 4}, {N, 5}});
  index(s, {"n"});
  struct Case {
    int kind;  // 0 LIKE '12%', 1 LIKE '1_', 2 n IS NULL, 3 NOT n IS NULL
    const char* want;
  } cases[] = {{0, "(1)(2)(4)"}, {1, "(4)"}, {2, "(N)"}, {3, "(1)(2)(4)(5)"}};
  for (const Case& k : cases) {
    StatementContext* d = context();
    TableCursor* sc = cursor(d, s);
    QueryBlock* b = d->current_block;
    ConditionItem* anchor = pred_root(b);
    if (k.kind < 2) {
      pred_like(b, col(sc, "name"), expr_string_constant(d, k.kind == 0 ? "12%" : "1_"), nullptr);
    } else {
      pred_is_null(b, col(sc, "n"));
      if (k.kind == 3) pred_set_dependencies(b, nullptr, anchor, nullptr);
    }
    select(d, {col(sc, "n")});
    std::vector<Row> got = rows(d);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(show(got), k.want) << k.kind;
    std::vector<Row> back = rows(d, false);
    std::sort(back.begin(), back.end());
    EXPECT_EQ(show(back), k.want) << k.kind << " backwards";
  }
}

}  // namespace
