// Row locks: the conflict rules, index marks, change records, the sequence
// and its mark, transaction end with other tasks running in between, rows
// whose hashes collide, a full bucket.
#include <random>

#include "engine/base/conn.h"
#include "engine/base/sched.h"
#include "engine/storage/pagehash.h"
#include "engine/storage/rowlock.h"
#include "storage_fixture.h"

namespace {

class RowLockTest : public sqlt::StorageTest {
 protected:
  Connection* a = nullptr;
  Connection* b = nullptr;
  void SetUp() override {
    StorageTest::SetUp();
    create_database(sqlt::dos(dir.file("LOCK.DB")));
    lock_table_create();
    a = conn_construct(1, nullptr);
    b = conn_construct(2, nullptr);
    ASSERT_TRUE(a && b);
  }
  void TearDown() override {
    sched_set_point_hook(nullptr);
    sched_set_wait_hook(nullptr);
    conn_set_current(nullptr);
    lock_table_destroy();
    conn_destroy(a);
    conn_destroy(b);
    StorageTest::TearDown();
  }
  Status as(Connection* c, Status (*op)(const RowId*), const RowId& r) {
    conn_set_current(c);
    c->blocker = 0xFFFF;
    return op(&r);
  }
  static Status shared(const RowId* r) { return lock_row_shared(r); }
  static Status exclusive(const RowId* r) { return lock_row_exclusive_read(r); }
  static Status release(const RowId* r) { return lock_row_release(r); }
  void end(Connection* c) {
    conn_set_current(c);
    lock_release_all();
  }
};

// The row whose lock hash is h (slot 0): the hash is an odd multiple, so invertible.
RowId row_of_hash(uint32_t h) {
  uint32_t inv = 1;
  for (int i = 0; i < 5; ++i) inv *= 2 - 0x5E8273CBu * inv;
  RowId r{h * inv, 0};
  return r;
}

TEST_F(RowLockTest, SharedAndExclusiveRequestsConflictAsTheMatrixSays) {
  struct Case {
    Status (*first)(const RowId*);
    Status (*second)(const RowId*);
    bool refused;
  } cases[] = {{shared, shared, false}, {shared, exclusive, true}, {exclusive, shared, true},
               {exclusive, exclusive, true}, {shared, release, false}};
  uint32_t page = 0x100;
  for (const Case& c : cases) {
    RowId r{page++, 3};
    ASSERT_EQ(as(a, c.first, r), 0u);
    Status s = as(b, c.second, r);
    EXPECT_EQ(s, c.refused ? LOCK_STATUS_HELD : 0u) << page;
    EXPECT_EQ(b->blocker, c.refused ? 1 : 0xFFFF);
    // The holder's own requests never conflict with itself; an upgrade
    // works when nobody else holds the row.
    EXPECT_EQ(as(a, exclusive, r), c.refused || c.second == release ? 0u : LOCK_STATUS_HELD);
  }
  EXPECT_EQ(a->row_lock_count, 5u);
  // The release of a lock never held does nothing; of one held drops it.
  RowId r{0x100, 3};
  EXPECT_EQ(as(b, release, r), 0u);
  EXPECT_EQ(as(a, release, r), 0u);
  EXPECT_EQ(as(b, exclusive, r), 0u);
  EXPECT_EQ(a->row_lock_count, 4u);
}

TEST_F(RowLockTest, IndexMarksMergeAndTestsSeeThem) {
  RowId r{0x200, 1}, plain{0x201, 1};
  conn_set_current(b);
  EXPECT_EQ(lock_index_test(&r, 3), 0u);  // no entry names an index: answered at once
  conn_set_current(a);
  ASSERT_EQ(lock_row_shared_index(&r, 300), 0u);  // 300 is index 48
  EXPECT_EQ(lock_indexed_count(), 1u);
  EXPECT_TRUE(lock_any_indexed());
  conn_set_current(b);
  EXPECT_EQ(lock_index_test(&r, 48), LOCK_STATUS_HELD);
  EXPECT_EQ(lock_index_test(&r, 5), 0u);
  conn_set_current(a);
  ASSERT_EQ(lock_row_shared_index(&r, 3), 0u);  // two indexes: several
  EXPECT_EQ(lock_index_test(&r, 3), LOCK_STATUS_OWN);
  conn_set_current(b);
  EXPECT_EQ(lock_index_test(&r, 5), LOCK_STATUS_HELD);
  EXPECT_EQ(lock_indexed_count(), 1u);
  // Index -1 sees plain locks; -4 only exclusive ones.
  conn_set_current(a);
  ASSERT_EQ(lock_row_shared(&plain), 0u);
  EXPECT_EQ(lock_index_test(&plain, LOCK_NO_INDEX), LOCK_STATUS_OWN);
  conn_set_current(b);
  EXPECT_EQ(lock_index_test(&plain, LOCK_NO_INDEX), LOCK_STATUS_HELD);
  EXPECT_EQ(lock_index_test(&plain, LOCK_EXCLUSIVE_ONLY), 0u);
  end(a);
  EXPECT_EQ(lock_indexed_count(), 0u);
  EXPECT_EQ(a->row_lock_count, 0u);
}

TEST_F(RowLockTest, CommittedChangesStayAsChangeRecordsAboveTheMark) {
  RowId r{0x300, 2}, s{0x301, 2};
  EXPECT_EQ(lock_current_sequence(), 0u);
  conn_set_current(b);
  uint32_t opened = lock_take_sequence(1);
  EXPECT_EQ(opened, 0u);
  EXPECT_EQ(lock_take_sequence(0), 0xFFFFFFFFu);
  ASSERT_EQ(as(a, exclusive, r), 0u);
  uint32_t changed = lock_current_sequence();
  ASSERT_EQ(as(a, shared, s), 0u);
  EXPECT_EQ(lock_row_last_change(&r, opened), changed);
  EXPECT_EQ(lock_row_last_change(&s, opened), 0u);  // a read is no change
  end(a);
  // The change record: no conflict, still visible as the last change.
  EXPECT_EQ(as(b, shared, r), 0u);
  EXPECT_EQ(lock_row_last_change(&r, opened), changed);
  // The lowest remaining change became the mark: older history is gone.
  EXPECT_FALSE(lock_sequence_before_mark(changed));
  EXPECT_TRUE(lock_sequence_before_mark(changed - 1));
  EXPECT_EQ(lock_row_last_change(&s, changed), 0u);
  EXPECT_EQ(lock_row_last_change(&s, changed - 1), lock_current_sequence());
  // An upgrade by the reader replaces the change record.
  ASSERT_EQ(as(b, exclusive, r), 0u);
  EXPECT_EQ(lock_row_last_change(&r, opened), lock_current_sequence());
  EXPECT_EQ(as(a, shared, r), LOCK_STATUS_HELD);
  // Below the mark a change record goes at the next transaction end.
  conn_set_current(b);
  lock_set_sequence_mark(0xFFFFFFF0u);
  end(b);
  conn_set_current(a);
  lock_set_sequence_mark(0);
  EXPECT_EQ(lock_row_last_change(&r, 0), 0u);
}

TEST_F(RowLockTest, AnOpenCursorsSequenceHoldsTheMarkUntilItCloses) {
  // b's cursor takes a sequence at its open; a changes row r and commits,
  // twice.  While the cursor is open the untouched row s keeps its history
  // (no change since the cursor's sequence) and r shows its change.
  RowId r{0x500, 1}, s{0x501, 1};
  LockCursor cursor{};
  cursor.owner = 2;
  conn_set_current(b);
  const uint32_t held = lock_take_sequence(1);
  cursor.sequence = held;
  cursor.holds = 1;
  lock_cursor_open(&cursor);
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(as(a, exclusive, r), 0u);
    uint32_t changed = lock_current_sequence();
    end(a);
    EXPECT_FALSE(lock_sequence_before_mark(held)) << round;
    EXPECT_EQ(lock_row_last_change(&s, held), 0u) << round;
    EXPECT_EQ(lock_row_last_change(&r, held), changed) << round;
  }
  // Closed, the sequence is released: the next transaction end raises the
  // mark past it (an open cursor holding none does not stop that), and a row
  // without kept history reads as changed.
  lock_cursor_close(&cursor);
  LockCursor plain{};
  lock_cursor_open(&plain);
  ASSERT_EQ(as(a, exclusive, r), 0u);
  end(a);
  EXPECT_TRUE(lock_sequence_before_mark(held));
  EXPECT_GT(lock_row_last_change(&s, held), held);
  lock_cursor_close(&plain);
}

TEST_F(RowLockTest, TheSequenceRestartsOnlyWithNoCursorOpen) {
  RowId r{0x400, 0};
  LockCursor cursor{};
  cursor.owner = 2;
  lock_cursor_open(&cursor);
  ASSERT_EQ(as(a, shared, r), 0u);
  ASSERT_EQ(as(a, shared, RowId{0x401, 0}), 0u);
  uint32_t before = lock_current_sequence();
  end(a);
  EXPECT_EQ(lock_current_sequence(), before);  // a cursor holds numbers: no restart
  lock_cursor_close(&cursor);
  ASSERT_EQ(as(a, shared, r), 0u);
  end(a);
  EXPECT_EQ(lock_current_sequence(), 0u);
  // A cursor of another connection standing on a row refuses an exclusive request.
  cursor.positioned = 1;
  cursor.row = r;
  lock_cursor_open(&cursor);
  EXPECT_EQ(as(a, exclusive, r), LOCK_STATUS_HELD);
  EXPECT_EQ(a->blocker, 2);
  EXPECT_EQ(memcmp(a->blocking_row, &r, 5), 0);
  EXPECT_EQ(cursor.disturbed, 1);
  EXPECT_EQ(a->row_lock_count, 0u);
  cursor.owner = 1;  // its own cursor does not
  EXPECT_EQ(as(a, exclusive, r), 0u);
  lock_cursor_close(&cursor);
}

TEST_F(RowLockTest, RowsWhoseHashesCollideAreLockedAndReleasedIndependently) {
  RowId r1{0x00100005, 0}, r2{0x00000005, 1};
  ASSERT_EQ(lock_hash(&r1), lock_hash(&r2));
  ASSERT_EQ(as(a, exclusive, r1), 0u);
  ASSERT_EQ(as(a, exclusive, r2), 0u);
  EXPECT_EQ(as(a, release, r1), 0u);
  EXPECT_EQ(as(b, shared, r2), LOCK_STATUS_HELD);  // r2 is still held
  EXPECT_EQ(as(b, shared, r1), LOCK_STATUS_HELD);  // and its hash blocks r1 too
  EXPECT_EQ(a->row_lock_count, 1u);
  EXPECT_EQ(as(a, release, r2), 0u);
  EXPECT_EQ(a->row_lock_count, 0u);
  EXPECT_EQ(as(b, shared, r1), 0u);
  // Shared locks of two connections on colliding rows stay apart as well.
  ASSERT_EQ(as(a, shared, r2), 0u);
  EXPECT_EQ(as(b, release, r2), 0u);
  EXPECT_EQ(as(b, exclusive, r2), LOCK_STATUS_HELD);
}

TEST_F(RowLockTest, AFullBucketHasItsOwnStatusAndNoBlocker) {
  const uint16_t e = db_current->entry_limits[1];
  for (uint32_t i = 0; i < e; ++i) ASSERT_EQ(as(a, exclusive, row_of_hash(0xC0DE0000u + i * 7)), 0u) << i;
  EXPECT_EQ(as(a, exclusive, row_of_hash(0xC0DE0000u + 5)), LOCK_STATUS_TABLE_FULL);
  EXPECT_EQ(a->blocker, 0xFFFF);
  EXPECT_EQ(a->row_lock_count, e);
  EXPECT_EQ(as(b, shared, row_of_hash(0xC0DE0000u + 7)), LOCK_STATUS_HELD);  // others still conflict
  end(a);
}

// Transaction end lets other tasks run after every page of the table: the
// other connection takes and releases locks there.
Connection* other;
std::vector<RowId>* other_rows;
uint32_t other_next;
int other_runs;
int wakes;
void other_task(int16_t point) {
  if (point == SCHED_POINT_RELEASE_WAITERS) ++wakes;
  if (point != SCHED_POINT_SWITCH_CHECK) return;
  Connection* me = conn_current;
  conn_set_current(other);
  for (int i = 0; i < 30; ++i) {
    RowId r{0x01000000u + other_next++ * 977u, 9};
    ASSERT_EQ(lock_row_shared(&r), 0u);
    other_rows->push_back(r);
  }
  ++other_runs;
  conn_set_current(me);
}

Status blocker_commits() {
  Connection* me = conn_current;
  conn_set_current(other);
  lock_release_all();
  conn_set_current(me);
  return 0;
}

TEST_F(RowLockTest, TransactionEndHoldsUpWhenAnotherConnectionRunsAtEverySwitch) {
  std::vector<RowId> mine, theirs;
  for (uint32_t i = 0; i < 3000; ++i) {
    RowId r{0x20000u + i * 13u, static_cast<uint8_t>(i % 7)};
    ASSERT_EQ(as(a, i % 2 ? exclusive : shared, r), 0u);
    mine.push_back(r);
  }
  other = b;
  other_rows = &theirs;
  other_next = 1;
  other_runs = 0;
  wakes = 0;
  sched_set_point_hook(other_task);
  end(a);
  sched_set_point_hook(nullptr);
  EXPECT_GT(other_runs, 10);  // a switch after every page
  EXPECT_EQ(wakes, 1);        // the waiters were woken once
  EXPECT_EQ(a->row_lock_count, 0u);
  // Every exclusive lock is a change record now, every shared one gone.
  for (uint32_t i = 0; i < mine.size(); ++i) {
    EXPECT_EQ(lock_row_last_change(&mine[i], 0xFFFFFFFFu) != 0, i % 2 == 1) << i;
    EXPECT_EQ(as(b, shared, mine[i]), 0u);
  }
  // The other connection's locks all survived.
  for (const RowId& r : theirs) ASSERT_EQ(as(a, exclusive, r), LOCK_STATUS_HELD);
  // A lock wait: the blocker's commit runs during the wait, then the request goes through.
  sched_set_wait_hook(blocker_commits);
  conn_set_current(a);
  ASSERT_EQ(lock_row_exclusive_read(&theirs.front()), LOCK_STATUS_HELD);
  EXPECT_EQ(sched_wait_for_blocker(), 0u);
  EXPECT_EQ(lock_row_exclusive_read(&theirs.front()), 0u);
  end(a);
}

TEST_F(RowLockTest, WithoutReadingALockPageThatLeftTheCacheIsAnsweredNoWait) {
  // Locks in many buckets, then enough new database pages to push the lock
  // table's pages out of the cache (they are written to the temporary file).
  std::vector<RowId> held;
  conn_set_current(a);
  for (uint32_t i = 0; i < 400; ++i) {
    RowId r{0x30000u + i * 17u, 3};
    ASSERT_EQ(i % 3 ? lock_row_shared(&r) : lock_row_shared_index(&r, 4), 0u);
    held.push_back(r);
  }
  EXPECT_EQ(db_current->lock_indexed, 134u);
  const uint32_t count = a->row_lock_count;
  for (int i = 0; i < 200; ++i) make_page(static_cast<uint8_t>(i));
  RowId fresh{0x7000000u, 9};
  int uncached = 0;
  for (const RowId& r : held) {
    conn_set_current(b);
    Status st = lock_row_exclusive(&r, 0);
    if (st == LOCK_STATUS_NOT_CACHED) {
      ++uncached;
      // Nothing changed, and the other no-wait requests answer the same.
      EXPECT_EQ(lock_index_test_opt(&r, 4, 0), LOCK_STATUS_NOT_CACHED);
      conn_set_current(a);
      EXPECT_EQ(lock_row_shared_opt(&r, 0), LOCK_STATUS_NOT_CACHED);
      EXPECT_EQ(a->row_lock_count, count);
      EXPECT_EQ(b->row_lock_count, 0u);
    } else {
      EXPECT_EQ(st, LOCK_STATUS_HELD);
    }
    // Reading allowed: the lock is found where it was.
    conn_set_current(b);
    EXPECT_EQ(lock_row_exclusive_read(&r), LOCK_STATUS_HELD);
  }
  EXPECT_GT(uncached, 0);
  conn_set_current(b);
  EXPECT_EQ(lock_row_exclusive_read(&fresh), 0u);
  end(a);
  end(b);
  EXPECT_EQ(db_current->lock_indexed, 0u);
}

TEST_F(RowLockTest, TheCommitInterlockAndSchemaLockArePseudoRowsOfTheRecord) {
  const RowId commit = db_current->commit_lock_row, schema = db_current->schema_lock_row;
  EXPECT_EQ(commit.page, 0u);  // the header page holds no rows
  EXPECT_NE(commit.slot, schema.slot);
  conn_set_current(a);
  ASSERT_EQ(lock_row_shared(&commit), 0u);
  EXPECT_EQ(lock_index_test(&commit, LOCK_NO_INDEX), LOCK_STATUS_OWN);
  conn_set_current(b);
  EXPECT_EQ(lock_index_test(&commit, LOCK_NO_INDEX), LOCK_STATUS_HELD);
  EXPECT_EQ(lock_index_test(&schema, LOCK_NO_INDEX), 0u);
  ASSERT_EQ(lock_row_shared(&commit), 0u);  // commits go together
  EXPECT_EQ(lock_row_exclusive_read(&schema), 0u);
  conn_set_current(a);
  EXPECT_EQ(lock_row_exclusive_read(&schema), LOCK_STATUS_HELD);
  end(a);
  end(b);
}

}  // namespace
