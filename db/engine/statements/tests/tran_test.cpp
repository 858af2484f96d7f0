// COMMIT, ROLLBACK, BEGIN TRANSACTION nesting, savepoints, atomic
// operations, cursors at the transaction's end, the refused COMMIT, the DDL
// bracket and a failing storage commit.
#include "engine/statements/tran.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/catalog/users.h"
#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/base/sched.h"
#include "engine/storage/btree.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tests/storage_fixture.h"
#include "engine/storage/txn.h"

namespace {

class TranTest : public sqlt::StorageTest {
 protected:
  Connection* c = nullptr;
  Connection* other = nullptr;
  void SetUp() override {
    StorageTest::SetUp();
    create_database(sqlt::dos(dir.file("TRAN.DB")));
    db_current->options[0] |= DBO1_UNDO;
    lock_table_create();
    c = conn_construct(1, nullptr);
    other = conn_construct(2, nullptr);
    ASSERT_TRUE(c && other);
    c->db_number = other->db_number = db_current->number;
    db_current->connection_count = 2;
    conn_set_current(c);
    err_set(0);
  }
  void TearDown() override {
    if (conn_lookup(1) == c) {
      conn_set_current(c);
      conn_savepoint_pop_to(nullptr);
      conn_free_cursors_and_statements();
      conn_set_current(nullptr);
      conn_destroy(c);
    }
    conn_set_current(nullptr);
    lock_table_destroy();
    conn_destroy(other);
    txn_set_log_hooks(nullptr);
    StorageTest::TearDown();
  }
  uint32_t commits() const { return c->statistics->counter[CONN_STAT_COMMITS]; }
  uint32_t rollbacks() const { return c->statistics->counter[CONN_STAT_ROLLBACKS]; }
  std::vector<std::string> savepoint_names() const {
    std::vector<std::string> out;
    for (SavepointRecord* s = c->savepoints; s; s = s->next) out.push_back(s->name ? s->name : "-");
    return out;
  }
  // A held row lock stands for the transaction's data: a commit releases it.
  bool holds(const RowId& row) {
    conn_set_current(other);
    Status s = lock_row_exclusive_read(&row);
    if (!s) lock_row_release(&row);
    conn_set_current(c);
    return s != 0;
  }
};

const RowId kRow{0x200, 1};

TEST_F(TranTest, OnlyTheOutermostCommitOfNestedTransactionsCommits) {
  struct Case {
    uint32_t pending;        // undo records before the first BEGIN
    int begins;
    int commits_before_commit;  // COMMITs that only count down
  } cases[] = {{0, 2, 1}, {0, 1, 0}, {1, 1, 1}, {1, 2, 2}};
  for (const Case& k : cases) {
    ASSERT_EQ(lock_row_exclusive_read(&kRow), 0u);
    c->undo_position = k.pending;
    for (int i = 0; i < k.begins; ++i) tran_begin();
    uint32_t before = commits();
    for (int i = 0; i < k.commits_before_commit; ++i) {
      tran_commit(0);
      EXPECT_EQ(commits(), before) << k.pending << " " << k.begins;
      EXPECT_TRUE(holds(kRow));
    }
    tran_commit(0);
    EXPECT_EQ(commits(), before + 1) << k.pending << " " << k.begins;
    EXPECT_EQ(c->nesting, 0);
    EXPECT_FALSE(holds(kRow));
    EXPECT_EQ(err_pending(), 0u);
  }
}

TEST_F(TranTest, SavepointsReleaseAndRollBackByName) {
  tran_savepoint("a");
  tran_savepoint("b");
  tran_savepoint(nullptr);
  EXPECT_EQ(savepoint_names(), (std::vector<std::string>{"-", "b", "a"}));
  // An unnamed savepoint matches no name; RELEASE without a name takes the innermost.
  tran_release_savepoint(nullptr);
  EXPECT_EQ(savepoint_names(), (std::vector<std::string>{"b", "a"}));
  tran_rollback_to_savepoint("A");  // names fold
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_TRUE(savepoint_names().empty());
  tran_release_savepoint("b");
  EXPECT_EQ(err_pending(), TRAN_STATUS_NO_SAVEPOINT);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -220);
  EXPECT_STREQ(err_argument(0), "b");
  err_set(0);
  tran_release_savepoint(nullptr);
  EXPECT_STREQ(err_argument(0), "current");
  err_set(0);
  // ROLLBACK with a name that is no savepoint is a full rollback.
  uint32_t before = rollbacks();
  tran_savepoint("s");
  tran_rollback_named(0, "s");
  EXPECT_EQ(rollbacks(), before);
  EXPECT_TRUE(savepoint_names().empty());
  tran_rollback_named(0, "t");
  EXPECT_EQ(rollbacks(), before + 1);
}

TEST_F(TranTest, SavepointsNeedTheUndoFlag) {
  db_current->options[0] &= static_cast<uint8_t>(~DBO1_UNDO);
  for (auto op : {tran_savepoint, tran_release_savepoint, tran_rollback_to_savepoint}) {
    op("a");
    EXPECT_EQ(err_pending(), TRAN_STATUS_NO_UNDO);
    EXPECT_EQ(sqlcode_from_status(err_pending()), -213);
    err_set(0);
  }
  EXPECT_EQ(c->savepoints, nullptr);
}

TEST_F(TranTest, AtomicOperationsRefuseTheTransactionEndAndKeepOlderSavepoints) {
  tran_savepoint("before");
  uint32_t outer = conn_atomic_begin();
  EXPECT_EQ(outer, 0xFFFFFFFFu);
  tran_savepoint("inside");
  uint32_t before = commits();
  tran_commit(0);
  EXPECT_EQ(err_pending(), TRAN_STATUS_IN_ATOMIC);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -267);
  err_set(0);
  tran_rollback(1);
  EXPECT_EQ(err_pending(), TRAN_STATUS_IN_ATOMIC);
  EXPECT_EQ(conn_lookup(1), c);  // the release did nothing
  err_set(0);
  EXPECT_EQ(commits(), before);
  // A savepoint made before the operation cannot be rolled back to inside it.
  tran_rollback_to_savepoint("before");
  EXPECT_EQ(err_pending(), TRAN_STATUS_SAVEPOINT_OUTSIDE);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -221);
  err_set(0);
  // The operation fails: its own savepoints go, the older one stays.
  conn_atomic_rollback(outer);
  EXPECT_EQ(savepoint_names(), (std::vector<std::string>{"before"}));
  EXPECT_EQ(c->savepoints->nesting, 0);
  EXPECT_EQ(c->undo_mark, 0xFFFFFFFFu);
  // A deferred rollback is left to the connection's next request.
  c->undo_position = 5;
  uint32_t m = conn_atomic_begin();
  conn_atomic_defer_rollback(m);
  EXPECT_EQ(c->pending_action, CONN_ACTION_UNDO);
  EXPECT_EQ(c->pending_undo_position, 5u);
  c->undo_position = 0;
}

TEST_F(TranTest, CursorsAtCommitAndRollback) {
  struct Case {
    uint16_t options;
    bool open;
    bool after_commit;    // still in the list after COMMIT
    bool after_rollback;  // and after ROLLBACK
  } cases[] = {
      {CURSOR_CLOSE_AT_COMMIT, true, false, false},
      {0, true, true, true},
      {0, false, false, false},
  };
  for (bool rollback : {false, true}) {
    for (const Case& k : cases) {
      DeclaredCursor* d = cursor_entry_create("k");
      d->options = k.options;
      if (k.open) d->state = CURSOR_OPEN;
      if (rollback)
        tran_rollback(0);
      else
        tran_commit(0);
      bool kept = cursor_entry_find("k") == d;
      EXPECT_EQ(kept, rollback ? k.after_rollback : k.after_commit) << k.options << " " << k.open;
      if (kept) {
        EXPECT_TRUE(d->state & CURSOR_OPEN);  // open and positioned as before
        cursor_entry_remove(&c->cursors);
      }
    }
  }
}

TEST_F(TranTest, ARefusedCommitChangesNothingEvenWithRelease) {
  for (int16_t release : {0, 1}) {
    ASSERT_EQ(lock_row_exclusive_read(&kRow), 0u);
    PreparedStatement* s = stmt_entry_create("u");
    DeclaredCursor* d = cursor_entry_create("k");
    d->state = CURSOR_OPEN;
    d->options = CURSOR_CLOSE_AT_COMMIT;
    tran_savepoint("a");
    tran_begin();
    btree_fk_count_add(7, 3, 1);  // a foreign key with an outstanding reference
    uint32_t before = commits();
    tran_commit(release);
    EXPECT_EQ(err_pending(), TRAN_STATUS_FK_OUTSTANDING) << release;
    EXPECT_EQ(sqlcode_from_status(err_pending()), -194);
    err_set(0);
    EXPECT_EQ(commits(), before);
    EXPECT_EQ(conn_lookup(1), c);
    EXPECT_EQ(c->statements, s);
    EXPECT_EQ(c->cursors, d);
    EXPECT_TRUE(d->state & CURSOR_OPEN);
    EXPECT_EQ(savepoint_names(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(c->nesting, 1);
    EXPECT_TRUE(holds(kRow));
    btree_fk_counts_clear();
    tran_commit(0);
    EXPECT_EQ(commits(), before + 1);
    EXPECT_FALSE(holds(kRow));
    EXPECT_EQ(c->cursors, nullptr);
    EXPECT_TRUE(c->savepoints == nullptr);
    stmt_entry_free(s);
  }
  // With the check passed, COMMIT with release ends the connection.
  stmt_entry_create("u");
  tran_commit(1);
  EXPECT_EQ(conn_lookup(1), nullptr);
  EXPECT_EQ(conn_current, conn_system);
  EXPECT_EQ(db_current->connection_count, 1);
}

TEST_F(TranTest, AFailingStorageCommitReachesTheClientAndChangesNoCount) {
  static const TxnLogHooks failing = {[] { engine_io_failure(STATUS(0x7047, 0x0022)); }, nullptr, nullptr,
                                      nullptr, nullptr};
  tran_savepoint("a");
  tran_begin();
  uint32_t before = commits();
  txn_set_log_hooks(&failing);
  int32_t code = task_run_protected([] { tran_commit(0); });
  txn_set_log_hooks(nullptr);
  EXPECT_EQ(code, -1);
  EXPECT_TRUE(status_is_error(err_pending()));
  EXPECT_EQ(commits(), before);
  EXPECT_EQ(c->nesting, 1);
  EXPECT_EQ(savepoint_names(), (std::vector<std::string>{"a"}));
  engine_fatal_status = 0;
  err_set(0);
}

TEST_F(TranTest, EveryClientConnectionTakesTheSchemaLockAroundDdl) {
  // Another client holds the schema: a client's DDL waits, and with nobody
  // to release it (no worker yet) gives up with 42W19 naming the holder.
  conn_set_current(other);
  txn_take_schema_lock();
  conn_set_current(c);
  tran_commit_before_ddl();
  EXPECT_EQ(err_pending(), TRAN_STATUS_SCHEMA_LOCK);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -211);
  EXPECT_TRUE(c->flags & CONN_FLAG_DDL);
  EXPECT_FALSE(c->flags & CONN_FLAG_DDL_COMMIT);
  tran_commit_after_ddl();
  EXPECT_FALSE(c->flags & (CONN_FLAG_DDL | CONN_FLAG_DDL_COMMIT));
  err_set(0);
  conn_set_current(other);
  lock_release_all();
  // Free: the client takes it, and the commit after the DDL gives it back.
  conn_set_current(c);
  uint32_t before = commits();
  tran_commit_before_ddl();
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_TRUE(c->flags & CONN_FLAG_DDL_COMMIT);
  conn_set_current(other);
  EXPECT_FALSE(txn_schema_lock_free());
  conn_set_current(c);
  tran_commit_after_ddl();
  EXPECT_EQ(commits(), before + 2);
  conn_set_current(other);
  EXPECT_TRUE(txn_schema_lock_free());
  // Work on the system connection takes no lock and does not commit.
  conn_set_current(nullptr);
  tran_commit_before_ddl();
  EXPECT_FALSE(conn_system->flags & CONN_FLAG_DDL_COMMIT);
  tran_commit_after_ddl();
  EXPECT_EQ(err_pending(), 0u);
  conn_set_current(c);
}

TEST_F(TranTest, ExclusiveDdlIsRefusedWhileAnotherUserIsConnected) {
  UserRecord* u = user_register("ANNA");
  conn_set_current(other);
  conn_set_user(u);
  conn_set_current(c);
  tran_commit_before_exclusive_ddl();
  EXPECT_EQ(err_pending(), TRAN_STATUS_SCHEMA_LOCK);
  EXPECT_STREQ(err_argument(0), "ANNA");
  err_set(0);
  tran_commit_after_ddl();
  conn_set_current(other);
  conn_destroy(other);
  other = conn_construct(2, nullptr);
  user_table_free();
}

}  // namespace
