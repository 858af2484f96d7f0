// The statement executor over a database the builder wrote: statements
// parsed from their text and run by kind; CALL and unlisted kinds refused;
// INSERT ... VALUES with its counts, DEFAULT and refusals; a failing DDL
// statement leaves no DDL flag and none of its work; LOCK TABLE.
#include "engine/statements/executor.h"

#include "engine/statements/binder.h"
#include "engine/statements/ddltable.h"
#include "engine/statements/dml.h"
#include "engine/statements/dmlstmt.h"
#include "engine/catalog/lookup.h"
#include "engine/statements/maintstmt.h"
#include "engine/statements/options.h"
#include "engine/statements/stmtexec.h"
#include "engine/statements/tests/session_fixture.h"
#include "engine/catalog/users.h"
#include "engine/sql/reqparse.h"
#include "engine/values/exprnode.h"
#include "engine/query/pexec.h"
#include "engine/sql/ptree.h"
#include "engine/base/memheap.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/txn.h"

namespace {

using namespace cattest;

// Statements run here from their text, on logged-in connections, against a real database file
// holding one table, items. Its key k refuses NULL and duplicates, v has no default, and w has the
// default 77. Work stays uncommitted until a test runs COMMIT, so locks and rows carry over from
// one statement to the next.
class ExecutorTest : public SessionTest {
 protected:
  // Taken into use once in SetUp on the system connection; the tests read the stored rows and the
  // owner through this pointer.
  TableDef* items = nullptr;
  void SetUp() override {
    CatalogDbTest::SetUp();
    ozsqlmk::Options o;
    o.dba = "ADMIN";
    o.password = "admin words";
    ASSERT_EQ(build("EXEC.DB", o), 0);
    start();
    uint16_t id = make_table("items", {{"k", TYPE_INT, false, true}, {"v"}, {"w"}});
    conn_set_current(system_connection());
    EXPECT_EQ(txn_checkpoint(), 0u);
    items = cat_table_use(id, nullptr);
    ColumnDef* w = nullptr;
    // The column is found by its number and not by its place in the list, so the order of the list
    // does not matter.
    for (ColumnDef* c = items->columns; c; c = c->next)
      if (c->column_id == 3) w = c;
    // Three bytes hold the two digits and the closing zero. The text comes from the heap, like
    // other memory of the table definition, and not from a literal.
    w->default_text = static_cast<char*>(mem_alloc(nullptr, MEM_TAG_BYTES, 3));
    memcpy(w->default_text, "77", 3);
    option_init_database_set();
  }
  // The user connections are logged out before the database's option set is released. The loop
  // relies on logout taking the connection out of the list.
  void TearDown() override {
    while (!connections.empty()) logout(connections.back());
    option_release_database_set();
    SessionTest::TearDown();
  }
  Status run(Connection* c, const std::string& text) {
    // The count is set to a value no test expects, so a count read afterwards comes from this
    // statement and not from the one before it.
    c->row_count = 0xFFFF;
    return run_text(c, text, [](StatementRecord* root) { stmt_execute(root, 0, 0); });
  }
  std::vector<std::vector<int32_t>> rows() {
    // Reading on the system connection also shows rows that a user connection has not committed
    // yet. It stays the current connection afterwards, so a test that calls the engine directly
    // has to set its own again.
    conn_set_current(system_connection());
    return int_rows(items);
  }
};

TEST_F(ExecutorTest, KindsOutsideTheTableAreRefused) {
  Connection* a = login("ADMIN", 1);
  EXPECT_EQ(run(a, "CALL report(1)"), EXEC_STATUS_NOT_HERE);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -275);
  EXPECT_EQ(run(a, "CREATE VIEW seen AS SELECT k FROM items"), EXEC_STATUS_UNLISTED);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -133);
  // These records hold nothing but a kind, with no parsed node behind them, so the executor has to
  // refuse them by kind before it looks at anything else.
  StatementRecord odd = {};
  odd.kind = 70;
  err_set(0);
  stmt_execute(&odd, 0, 0);
  EXPECT_EQ(err_pending(), EXEC_STATUS_UNLISTED);
  odd.kind = 3;
  err_set(0);
  stmt_execute(&odd, 0, 0);
  EXPECT_EQ(err_pending(), EXEC_STATUS_UNLISTED);
  // SQL variables reach their executors.
  EXPECT_EQ(run(a, "CREATE VARIABLE counter INTEGER"), 0u);
  EXPECT_EQ(run(a, "DROP VARIABLE counter"), 0u);
  // Maintenance statements reach their executors: CHECKPOINT (this
  // database keeps no undo log, which it says), DROP CACHE answers that it
  // changes nothing.
  EXPECT_EQ(run(a, "CHECKPOINT"), MAINT_STATUS_NO_UNDO_LOG);
  // The answer is a positive code, a warning and not an error, and it has to be cleared before the
  // next check.
  run(a, "DROP CACHE");
  EXPECT_EQ(sqlcode_from_status(err_pending()), 200);
  err_set(0);
  // The DDL statements above, finished or refused, may not leave any of these flags on the
  // connection.
  EXPECT_EQ(a->flags & (CONN_FLAG_DDL | CONN_FLAG_DDL_COMMIT | CONN_FLAG_NO_SWITCH), 0);
}

// A declared temporary table made by its statement takes rows at once and
// is the connection's own.
TEST_F(ExecutorTest, ADeclaredTemporaryTableTakesRowsOnItsConnection) {
  Connection* a = login("ADMIN", 1);
  ASSERT_EQ(run(a, "DECLARE LOCAL TEMPORARY TABLE scratch (x INTEGER PRIMARY KEY, y INTEGER DEFAULT 5)"), 0u);
  EXPECT_EQ(run(a, "INSERT INTO scratch (x) VALUES (1)"), 0u);
  EXPECT_EQ(run(a, "INSERT INTO scratch VALUES (2, 6)"), 0u);
  EXPECT_EQ(run(a, "INSERT INTO scratch VALUES (2, 7)"), STATUS(28673, 526)) << "its key holds";
  // Row 1 got y = 5 from the default and becomes 6, the same as row 2. The DELETE for y = 6
  // therefore removes both, which gives the count of 2 below.
  EXPECT_EQ(run(a, "UPDATE scratch SET y = y + 1 WHERE x = 1"), 0u);
  EXPECT_EQ(a->row_count, 1u);
  EXPECT_EQ(run(a, "DELETE FROM scratch WHERE y = 6"), 0u);
  EXPECT_EQ(a->row_count, 2u);
  // NULLs into columns of every kind of storage.
  ASSERT_EQ(run(a, "DECLARE LOCAL TEMPORARY TABLE mixed (k INTEGER, c CHAR(10), d DECIMAL(10,2), v VARCHAR(20), "
                   "t TIMESTAMP, l LONG VARCHAR)"),
            0u);
  // Explicit NULLs come first, then columns that are simply left out; both ways have to store a
  // NULL in each kind of column.
  EXPECT_EQ(run(a, "INSERT INTO mixed VALUES (1, NULL, NULL, NULL, NULL, NULL)"), 0u);
  EXPECT_EQ(run(a, "INSERT INTO mixed (k) VALUES (2)"), 0u);
  // The same columns go from NULL to a value and back, so the stored row has to grow and shrink
  // again.
  EXPECT_EQ(run(a, "UPDATE mixed SET c = 'x', d = 1.5 WHERE k = 2"), 0u);
  EXPECT_EQ(run(a, "UPDATE mixed SET c = NULL, d = NULL WHERE k = 2"), 0u);
  EXPECT_EQ(a->row_count, 1u);
}

TEST_F(ExecutorTest, InsertValuesCountsDefaultsAndRefusals) {
  Connection* a = login("ADMIN", 1);
  struct Case {
    const char* text;
    Status status;
    uint32_t count;
  } cases[] = {
      {"INSERT INTO items VALUES (1, 10, 100)", 0, 1},
      {"INSERT INTO items (k, v) VALUES (2, 20)", 0, 1},
      {"INSERT INTO items (k, w, v) VALUES (3, DEFAULT, 30)", 0, 1},
      {"INSERT INTO items VALUES (4, 40)", DMLSTMT_STATUS_COUNT, 0},
      {"INSERT INTO items (k, v) VALUES (5, 50, 500)", DMLSTMT_STATUS_COUNT, 0},
      {"INSERT INTO items (k, nosuch) VALUES (6, 1)", BIND_STATUS_NO_COLUMN, 0},
      {"INSERT INTO items VALUES (1, 11, 111)", STATUS(28673, 526), 0},
      {"INSERT INTO items (v) VALUES (7)", STATUS(20482, 524), 0},
      {"INSERT INTO nothere VALUES (1)", STATUS(0x7001, 0x050A), 0},
  };
  // The cases run in order in one transaction: the duplicate of key 1 is refused because the first
  // case stored it. The count is compared only for statements that succeed.
  for (const Case& k : cases) {
    EXPECT_EQ(run(a, k.text), k.status) << k.text;
    if (k.status == 0) { EXPECT_EQ(a->row_count, k.count) << k.text; }
  }
  err_set(0);
  EXPECT_EQ(sqlcode_from_status(DMLSTMT_STATUS_COUNT), -207);
  // The 77 appears both where w was left out (row 2) and where DEFAULT was written (row 3). In row
  // 3 the column list is k, w, v, so 30 lands in v.
  EXPECT_EQ(rows(), (std::vector<std::vector<int32_t>>{{1, 10, 100}, {2, 20, 77}, {3, 30, 77}}));
  // Without the privilege: -121, nothing stored.
  system_row(9, {{1, 5}, {2, 0, "CLERK"}, {3, 0, "pw"}, {4, 0, "N"}, {5, 0, "N"}, {6, 0, "N"}, {7, 0, "N"}});
  // The user exists only through the row written above, with no grant on the table.
  Connection* clerk = login("CLERK", 2);
  EXPECT_EQ(run(clerk, "INSERT INTO ADMIN.items VALUES (9, 9, 9)"), SQLCA_STATUS_PERMISSION);
  // The refused statement must not have stored its row, so the three from before are all there is.
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(ExecutorTest, InsertFromAQueryInsertsEachRowOnce) {
  Connection* a = login("ADMIN", 1);
  for (int k = 1; k <= 3; k++)
    ASSERT_EQ(run(a, "INSERT INTO items VALUES (" + std::to_string(k) + ", " + std::to_string(10 * k) + ", 0)"), 0u);
  // The source reads the target: its rows are collected first.
  EXPECT_EQ(run(a, "INSERT INTO items SELECT s.k + 100, s.v, s.w FROM items s"), 0u);
  EXPECT_EQ(a->row_count, 3u);
  EXPECT_EQ(rows().size(), 6u);
  // An empty source is reported as no row found, with a count of 0, and not as plain success.
  EXPECT_EQ(run(a, "INSERT INTO items SELECT k, v, w FROM items WHERE 1 = 0"), DMLSTMT_STATUS_NO_ROW);
  EXPECT_EQ(a->row_count, 0u);
  // Two columns are named but the query delivers one, which is refused with the same status as a
  // VALUES list of the wrong length.
  EXPECT_EQ(run(a, "INSERT INTO items (k, v) SELECT k + 1000 FROM items"), DMLSTMT_STATUS_COUNT);
  // AUTOINCREMENT numbers follow one another.
  uint16_t id = make_table("numbered", {{"n", TYPE_INT, false, true}, {"v"}});
  TableDef* numbered = cat_table_use(id, nullptr);
  numbered->flags |= TABLE_AUTOINCREMENT;
  for (ColumnDef* c = numbered->columns; c; c = c->next)
    if (c->column_id == 1) c->flags |= COLUMN_AUTOINCREMENT;
  // The condition picks keys 1 to 3 and leaves out 101 to 103, so exactly three numbers are handed
  // out.
  EXPECT_EQ(run(a, "INSERT INTO numbered (v) SELECT v FROM items WHERE k < 100"), 0u);
  EXPECT_EQ(a->row_count, 3u);
  conn_set_current(system_connection());
  StatementContext* c = tcur_context_new(nullptr);
  TableCursor* x = tcur_cursor_new(c, numbered, nullptr);
  // The first column of the list is n, the numbered one; the loop collects its values in scan
  // order.
  tcur_select_add(c, expr_column(tcur_column_ref_add(x, numbered->columns)));
  std::vector<int32_t> ids;
  while (tcur_fetch_next(c)) ids.push_back(val_eval(c->current_block->select_list->value)->d.i32);
  tcur_context_free(c);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
  // Collected (the source reads the target), the numbers go on from there.
  EXPECT_EQ(run(a, "INSERT INTO numbered (v) SELECT v + 1 FROM numbered"), 0u);
  EXPECT_EQ(a->row_count, 3u);
  conn_set_current(system_connection());
  c = tcur_context_new(nullptr);
  x = tcur_cursor_new(c, numbered, nullptr);
  tcur_select_add(c, expr_column(tcur_column_ref_add(x, numbered->columns)));
  ids.clear();
  while (tcur_fetch_next(c)) ids.push_back(val_eval(c->current_block->select_list->value)->d.i32);
  tcur_context_free(c);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  // Numbers the source gives are kept and raise the next one.
  EXPECT_EQ(run(a, "INSERT INTO numbered SELECT k + 100, v FROM items WHERE k < 3"), 0u);
  EXPECT_EQ(run(a, "INSERT INTO numbered (v) VALUES (0)"), 0u);
  EXPECT_EQ(uint32_t{numbered->columns->autoincrement_max}, 103u);
  conn_set_current(a);
  cat_table_release(numbered);
}

TEST_F(ExecutorTest, AFailingDdlStatementLeavesNoFlagAndNoWork) {
  Connection* a = login("ADMIN", 1);
  // The first grantee is made, the second refused: the statement is undone.
  EXPECT_EQ(run(a, "GRANT CONNECT TO newcomer, PUBLIC IDENTIFIED BY one, two"), SQLCA_STATUS_PERMISSION);
  EXPECT_EQ(std::string(err_argument(0)), "change password for PUBLIC");
  EXPECT_EQ(a->flags & (CONN_FLAG_DDL | CONN_FLAG_DDL_COMMIT | CONN_FLAG_NO_SWITCH), 0);
  err_set(0);
  // Looked up by name after the failure, the first grantee must not be found, although its part of
  // the statement had succeeded.
  UserRecord* u = user_find_by_name("newcomer");
  EXPECT_EQ(u, nullptr);
  user_release(u);
  // Authority granted to an earlier grantee of a failing statement is
  // withdrawn from the cached record too.
  EXPECT_EQ(run(a, "GRANT CONNECT TO helper IDENTIFIED BY h"), 0u);
  // The record is held across the next GRANT, so the flag is read from the very object that
  // statement may have changed, and not from a fresh copy.
  u = user_find_by_name("helper");
  ASSERT_NE(u, nullptr);
  // The name helper is valid and comes first; nobody is unknown, so the whole statement fails
  // after the first grantee was handled.
  EXPECT_EQ(run(a, "GRANT DBA TO helper, nobody"), USER_STATUS_UNKNOWN);
  EXPECT_EQ(u->flags & USER_DBA, 0);
  user_release(u);
  err_set(0);
  EXPECT_EQ(run(a, "SET OPTION PUBLIC.Scale = 'many'"), OPTION_STATUS_INVALID);
  EXPECT_EQ(a->flags & (CONN_FLAG_DDL | CONN_FLAG_DDL_COMMIT | CONN_FLAG_NO_SWITCH), 0);
  // Transaction statements run through the table too.
  EXPECT_EQ(run(a, "INSERT INTO items VALUES (8, 8, 8)"), 0u);
  EXPECT_EQ(run(a, "ROLLBACK"), 0u);
  EXPECT_EQ(rows().size(), 0u);
  EXPECT_EQ(run(a, "INSERT INTO items VALUES (8, 8, 8)"), 0u);
  EXPECT_EQ(run(a, "COMMIT"), 0u);
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ExecutorTest, SearchedUpdatesAndDeletesTouchEachRowOnce) {
  Connection* a = login("ADMIN", 1);
  for (int k = 1; k <= 4; k++)
    ASSERT_EQ(run(a, "INSERT INTO items VALUES (" + std::to_string(k) + ", " + std::to_string(10 * k) + ", 0)"), 0u);
  // Each case works on what the earlier ones left. Keys 1 to 4 become 11 to 14, w is set to 7 for
  // 13 and 14, and the last DELETE removes those two because their v is 30 and 40. Rows 11 and 12
  // remain.
  struct Case {
    const char* text;
    Status status;
    uint32_t count;
  } cases[] = {
      {"UPDATE items SET v = 0 WHERE 1 = 0", DMLSTMT_STATUS_NO_ROW, 0},
      {"UPDATE items SET w = w + 1", 0, 4},
      // The key moves over the index on k: collected first, each row once.
      {"UPDATE items SET k = k + 10", 0, 4},
      {"UPDATE FIRST items SET w = 100", 0, 1},
      {"UPDATE items SET w = 7 WHERE k > 12", 0, 2},
      {"UPDATE items SET nosuch = 1", BIND_STATUS_NO_COLUMN, 0},
      // A single-row block that finds no row changes none (and says so).
      {"UPDATE FIRST items SET w = 1 WHERE k = 999", DMLSTMT_STATUS_NO_ROW, 0},
      // Two changeable tables: refused, not reported as no row.
      {"DELETE items FROM items, items AS other WHERE items.k = other.k", DML_STATUS_NOT_CHANGEABLE, 0},
      {"DELETE FROM items WHERE k = 99", DMLSTMT_STATUS_NO_ROW, 0},
      // The subquery reads the table: collected first.
      {"DELETE FROM items WHERE k IN (SELECT k FROM items WHERE v > 20)", 0, 2},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(run(a, k.text), k.status) << k.text;
    // Finding no row is a warning and not an error, so those cases have their count of 0 checked
    // as well.
    if (!status_is_error(k.status)) { EXPECT_EQ(a->row_count, k.count) << k.text; }
  }
  err_set(0);
  EXPECT_EQ(sqlcode_from_status(DMLSTMT_STATUS_NO_ROW), 100);
  std::vector<std::vector<int32_t>> left = rows();
  ASSERT_EQ(left.size(), 2u);
  // The sum is compared so that the order of the two rows does not matter.
  EXPECT_EQ(left[0][0] + left[1][0], 11 + 12);
  int hundred = 0;
  // UPDATE FIRST changed one row to 100. Exactly one such row is left, so it was 11 or 12; on 13
  // or 14 the later w = 7 would have overwritten it.
  for (auto& r : left) hundred += r[2] == 100;
  EXPECT_EQ(hundred, 1);
  // Another connection's change of a row this one changed: -210, nothing
  // changed; after the commit it goes through.
  Connection* b = login("ADMIN", 2);
  option_load_user_set(b->login_user->number, &b->options);  // Blocking off
  // The change is left uncommitted on purpose: a's lock on row 12 is what b runs into, and it
  // lasts until a commits.
  EXPECT_EQ(run(a, "UPDATE items SET v = 1 WHERE k = 12"), 0u);
  EXPECT_EQ(run(b, "UPDATE items SET v = 2 WHERE k = 12"), LOCK_STATUS_HELD);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -210);
  EXPECT_EQ(run(a, "COMMIT"), 0u);
  EXPECT_EQ(run(b, "UPDATE items SET v = 2 WHERE k = 12"), 0u);
  EXPECT_EQ(b->row_count, 1u);
  EXPECT_EQ(run(b, "COMMIT"), 0u);
}

TEST_F(ExecutorTest, PositionedChangesOfACursorsCurrentRow) {
  Connection* a = login("ADMIN", 1);
  for (int k = 1; k <= 3; k++)
    ASSERT_EQ(run(a, "INSERT INTO items VALUES (" + std::to_string(k) + ", " + std::to_string(10 * k) + ", 0)"), 0u);
  conn_set_current(a);
  // The statements are only parsed here, not run, so that the one UPDATE record can be applied to
  // the cursor several times.
  StatementRecord* query = req_parse_text("SELECT k, v, w FROM items", REQ_START_STATEMENT);
  StatementRecord* update = req_parse_text("UPDATE items SET v = 99 WHERE CURRENT OF c", REQ_START_STATEMENT);
  ASSERT_TRUE(query && update);
  StatementContext* cursor = stmt_open_query(nullptr, static_cast<OrderedQuery*>(query->node), 0, -1, 0);
  ASSERT_NE(cursor, nullptr);
  // Anything left pending from opening the query is cleared, so that the checks below see only the
  // status of the positioned statements.
  err_set(0);
  int32_t moved = 0;
  // No current row yet: -197.
  stmt_cursor_update(static_cast<UpdateRecord*>(update->node), 0, cursor);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -197);
  err_set(0);
  ASSERT_EQ(pexec_fetch(cursor, 0, 1, &moved), PEXEC_ROW);
  // No table name is given, which is enough while the cursor reads a single table. The cursor
  // keeps its position after the delete, but without a current row until the next fetch.
  stmt_cursor_delete(nullptr, cursor);
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_EQ(a->row_count, 1u);
  // The row the cursor deleted: -197 for the positioned UPDATE.
  stmt_cursor_update(static_cast<UpdateRecord*>(update->node), 0, cursor);
  EXPECT_EQ(err_pending(), DMLSTMT_STATUS_NO_CURRENT_ROW);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -197);
  err_set(0);
  // The fetch moves on to the second row, which gives the cursor a current row again, and the same
  // UPDATE now succeeds.
  ASSERT_EQ(pexec_fetch(cursor, 0, 1, &moved), PEXEC_ROW);
  stmt_cursor_update(static_cast<UpdateRecord*>(update->node), 0, cursor);
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_EQ(a->row_count, 1u);
  // A table name that the cursor does not have is refused, even though the cursor stands on a row.
  stmt_cursor_delete("nosuch", cursor);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -141);
  err_set(0);
  // The cursor goes first and the parse trees after it, since it was opened over the query's tree.
  stmt_context_drop(cursor);
  ptree_destroy_statement(query);
  ptree_destroy_statement(update);
  EXPECT_EQ(run(a, "COMMIT"), 0u);
  std::vector<std::vector<int32_t>> left = rows();
  ASSERT_EQ(left.size(), 2u);
  // The row with v = 10 was deleted, 20 became 99, and 30 was never touched.
  EXPECT_EQ(left[0][1] + left[1][1], 99 + 30);
}

// A positioned UPDATE over a join changes the current row of every table
// node it assigns columns of, and only those.
TEST_F(ExecutorTest, APositionedUpdateOverAJoinChangesEachAssignedTable) {
  uint16_t id = make_table("tags", {{"k", TYPE_INT, false, true}, {"t"}});
  conn_set_current(system_connection());
  EXPECT_EQ(txn_checkpoint(), 0u);
  TableDef* tags = cat_table_use(id, nullptr);
  Connection* a = login("ADMIN", 1);
  for (int k = 1; k <= 2; k++) {
    ASSERT_EQ(run(a, "INSERT INTO items VALUES (" + std::to_string(k) + ", " + std::to_string(10 * k) + ", 0)"), 0u);
    ASSERT_EQ(run(a, "INSERT INTO tags VALUES (" + std::to_string(k) + ", " + std::to_string(100 * k) + ")"), 0u);
  }
  // The expected rows add up from case to case: v = 11 from the first is still there in the other
  // two. In the second case the statement names items but assigns only a column of tags, so items
  // must stay as it was.
  struct Case {
    const char* update;
    std::vector<std::vector<int32_t>> items, tags;  // after the change of the first joined row
  } cases[] = {
      {"UPDATE items SET v = 11, tags.t = 101 WHERE CURRENT OF c", {{1, 11, 0}, {2, 20, 0}}, {{1, 101}, {2, 200}}},
      {"UPDATE items SET tags.t = 102 WHERE CURRENT OF c", {{1, 11, 0}, {2, 20, 0}}, {{1, 102}, {2, 200}}},
      {"UPDATE items SET w = 5 WHERE CURRENT OF c", {{1, 11, 5}, {2, 20, 0}}, {{1, 102}, {2, 200}}},
  };
  for (const Case& k : cases) {
    conn_set_current(a);
    // The ORDER BY makes the row with k = 1 the first one fetched, so the changed row is known.
    StatementRecord* query =
        req_parse_text("SELECT items.k, tags.t FROM items, tags WHERE items.k = tags.k ORDER BY items.k", REQ_START_STATEMENT);
    StatementRecord* update = req_parse_text(k.update, REQ_START_STATEMENT);
    ASSERT_TRUE(query && update) << k.update;
    StatementContext* cursor = stmt_open_query(nullptr, static_cast<OrderedQuery*>(query->node), 0, -1, 0);
    ASSERT_NE(cursor, nullptr);
    int32_t moved = 0;
    ASSERT_EQ(pexec_fetch(cursor, 0, 1, &moved), PEXEC_ROW);
    stmt_cursor_update(static_cast<UpdateRecord*>(update->node), 0, cursor);
    EXPECT_EQ(err_pending(), 0u) << k.update;
    // The count is of joined rows, not of tables: it is 1 even where both tables were changed.
    EXPECT_EQ(a->row_count, 1u) << k.update;
    err_set(0);
    stmt_context_drop(cursor);
    ptree_destroy_statement(query);
    ptree_destroy_statement(update);
    // The commit ends the transaction before the tables are read and the next case opens its
    // cursor.
    EXPECT_EQ(run(a, "COMMIT"), 0u);
    EXPECT_EQ(rows(), k.items) << k.update;
    conn_set_current(system_connection());
    EXPECT_EQ(int_rows(tags), k.tags) << k.update;
  }
  conn_set_current(a);
  cat_table_release(tags);
}

TEST_F(ExecutorTest, LockTableExclusiveIsRefusedWhileAnotherConnectionUsesTheTable) {
  Connection* a = login("ADMIN", 1);
  Connection* b = login("ADMIN", 2);
  // A use is counted for the connection that is current when it is taken, so b has to be set
  // first; the same holds for the release further down.
  conn_set_current(b);
  TableDef* held = cat_table_use(items->id, nullptr);
  ASSERT_EQ(held, items);
  EXPECT_EQ(run(a, "LOCK TABLE items IN EXCLUSIVE MODE"), CAT_STATUS_LOCK_CONFLICT);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -210);
  EXPECT_STREQ(err_argument(1), "items");
  // SHARE can be granted beside b's use of the table, where EXCLUSIVE was refused just above.
  EXPECT_EQ(run(a, "LOCK TABLE items IN SHARE MODE"), 0u);
  conn_set_current(b);
  cat_table_release(items);
  // Only b's use stood in the way. The one the fixture took on the system connection still exists,
  // and the exclusive lock is granted all the same.
  EXPECT_EQ(run(a, "LOCK TABLE items IN EXCLUSIVE MODE"), 0u);
  // The owner is the handle of the connection with the exclusive lock, and 0 means there is none.
  // The unary plus passes the field's value to the macro instead of a reference to it.
  EXPECT_EQ(+items->owner, +a->handle);
  // The owner is given up when the transaction ends.
  EXPECT_EQ(run(a, "COMMIT"), 0u);
  EXPECT_EQ(+items->owner, 0);
  // SHARE keeps the table in use until the transaction ends: another
  // connection's exclusive lock is refused meanwhile, its row writes are not.
  EXPECT_EQ(run(a, "LOCK TABLE items IN SHARE MODE"), 0u);
  EXPECT_EQ(run(b, "LOCK TABLE items IN EXCLUSIVE MODE"), CAT_STATUS_LOCK_CONFLICT);
  EXPECT_EQ(run(b, "INSERT INTO items VALUES (5, 5, 5)"), 0u);
  EXPECT_EQ(run(b, "COMMIT"), 0u);
  // ROLLBACK ends the shared use just as COMMIT would, after which b gets the exclusive lock it
  // was refused before.
  EXPECT_EQ(run(a, "ROLLBACK"), 0u);
  EXPECT_EQ(run(b, "LOCK TABLE items IN EXCLUSIVE MODE"), 0u);
  EXPECT_EQ(run(b, "COMMIT"), 0u);
  // Only the row b inserted beside the SHARE lock is there; a's ROLLBACK had no row changes to
  // undo.
  EXPECT_EQ(rows().size(), 1u);
}

}  // namespace
