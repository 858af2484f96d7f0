// Table scans: steps both ways over several pages, rows removed under a
// scan, lock modes, the table's page count learnt by a scan, a page that
// goes away under a scan, positioning at a row.
#include <gtest/gtest.h>

#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/base/typeops.h"
#include "engine/base/conn.h"
#include "engine/storage/pagemap.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablepage.h"
#include "engine/storage/tablescan.h"
#include "storage_fixture.h"

namespace {

// Checks table scans against a one-column table whose row order is known. Rows go in through fill,
// which records each row id in insertion order; index_of turns the row a scan stands on back into
// its insertion number, so the tests compare plain integers. A scan is started from one end,
// stepped until its current page is 0, or reset when left early. Connection a is current after
// set-up and runs the scans; b holds the locks that refuse them. The rows, the table's storage
// record and the list of open scans are shared state, which several tests change directly to stage
// a case.
class ScanTest : public sqlt::StorageTest {
 protected:
  TableDef* table = nullptr;
  Connection* a = nullptr;
  Connection* b = nullptr;
  std::vector<RowId> rows;
  void SetUp() override {
    StorageTest::SetUp();
    create_database(sqlt::dos(dir.file("SCAN.DB")));
    lock_table_create();
    a = conn_construct(1, nullptr);
    b = conn_construct(2, nullptr);
    conn_set_current(a);
    table = cat_tabledef_make(nullptr, 30, 1, 0, "t");
    cat_tabledef_link(table);
    cat_column_new(table, 1, TYPE_STRING, 200, 0, 0);
  }
  // Locks are released once per connection, each made current first, and before the lock table and
  // the connections go.
  void TearDown() override {
    conn_set_current(a);
    lock_release_all();
    conn_set_current(b);
    lock_release_all();
    conn_set_current(nullptr);
    lock_table_destroy();
    conn_destroy(a);
    conn_destroy(b);
    cat_tabledef_free(table);
    StorageTest::TearDown();
  }
  // n rows of about 200 bytes: several to a page.
  void fill(int n) {
    std::string text(190, 'x');
    for (int i = 0; i < n; i++) {
      ValueVector* v = vec_for_table(table);
      type_from_host(vec_get(v, 0), text.c_str(), 0);
      RowId r;
      row_insert_image(&r, table, v);
      vec_free(v);
      rows.push_back(r);
    }
  }
  // Matches page and slot together. Gives -1 for a position that is no recorded row, such as an
  // end position or a row struck out of the list.
  int index_of(const RowId& r) {
    for (size_t i = 0; i < rows.size(); i++)
      if (rows[i].page == r.page && rows[i].slot == r.slot) return (int)i;
    return -1;
  }
  // Starting already stands on a row, so the row is noted before each step. A failed step ends the
  // walk like the end of the table does, and the result is then just shorter. The caller's lock
  // mode in s applies.
  std::vector<int> walk(ScanState* s, bool forward) {
    std::vector<int> seen;
    Status st = forward ? tscan_start(table, nullptr, s) : tscan_start_last(table, nullptr, s);
    while (st == 0 && s->current_page) {
      seen.push_back(index_of(s->row));
      st = forward ? tscan_next(s) : tscan_prior(s);
    }
    return seen;
  }
};

TEST_F(ScanTest, WalksEveryRowBothWaysAndLeavesTheList) {
  fill(40);
  ASSERT_GT(table->storage->first_page, 0u);
  // The rows must fill more than one page, or the walks would never cross a page link.
  ASSERT_NE(table->storage->first_page, table->storage->last_page);
  ScanState s;
  tscan_init(&s);
  std::vector<int> fwd = walk(&s, true), back = walk(&s, false);
  ASSERT_EQ(fwd.size(), 40u);
  for (int i = 0; i < 40; i++) {
    EXPECT_EQ(fwd[i], i);
    EXPECT_EQ(back[i], 39 - i);
  }
  EXPECT_TRUE(s.page == nullptr);
  EXPECT_EQ(tscan_open_scans(), nullptr);
  // On a table without rows, starting succeeds and leaves the scan at the no-slot position.
  ScanState empty;
  tscan_init(&empty);
  TableDef* none = cat_tabledef_make(nullptr, 31, 1, 0, "e");
  EXPECT_EQ(tscan_start(none, nullptr, &empty), 0u);
  EXPECT_EQ(int(empty.slot), ROW_NO_SLOT);
  cat_tabledef_free(none);
}

TEST_F(ScanTest, ARowRemovedUnderTheScanLeavesTheFollowingRowNext) {
  fill(40);
  struct Case {
    bool forward;
    int stand;   // rows stepped before the removal
    int how;     // 0 counted delete, 1 uncounted removal, 2 deleted mark
  };
  // The cases share one table, so removals add up: the first stands on row 3 and removes it, the
  // second steps 0, 1, 2, 4 and removes row 4, the third removes row 5. The backward ones then
  // remove 36 and 33.
  const Case cases[] = {{true, 3, 0}, {true, 3, 1}, {true, 3, 2}, {false, 3, 0}, {false, 5, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.how * 10 + k.forward);
    ScanState s;
    tscan_init(&s);
    ASSERT_EQ(k.forward ? tscan_start(table, nullptr, &s) : tscan_start_last(table, nullptr, &s), 0u);
    for (int i = 0; i < k.stand; i++) ASSERT_EQ(k.forward ? tscan_next(&s) : tscan_prior(&s), 0u);
    // Number and id are both taken before the removal, because the next step moves s.row on.
    int at = index_of(s.row);
    RowId gone = s.row;
    if (k.how == 0) row_delete_now(&gone, table);
    else if (k.how == 1) row_remove_uncounted(&gone, table);
    else { row_count_delete(&gone, table); row_set_deleted_mark(&gone, 1); }
    ASSERT_EQ(k.forward ? tscan_next(&s) : tscan_prior(&s), 0u);
    int expect = k.forward ? at + 1 : at - 1;
    while (rows[expect].page == 0xFFFFFFFu) expect += k.forward ? 1 : -1;
    EXPECT_EQ(index_of(s.row), expect);
    tscan_reset(&s);
    // The marked row still occupies its slot. Its delete was counted when it was marked, so it is
    // taken out uncounted.
    if (k.how == 2) row_remove_uncounted(&gone, table);
    rows[at].page = 0xFFFFFFFu;  // gone
  }
}

TEST_F(ScanTest, AWholePageRemovedUnderTheScanGoesOnWithTheNextPage) {
  fill(40);
  ScanState s;
  tscan_init(&s);
  ASSERT_EQ(tscan_start(table, nullptr, &s), 0u);
  while (s.current_page == table->storage->first_page) ASSERT_EQ(tscan_next(&s), 0u);
  PageId middle = s.current_page;
  // Ends as the number of the last row on the middle page plus one, which is the first row of the
  // page after it.
  int first_after = -1;
  for (size_t i = 0; i < rows.size(); i++)
    if (rows[i].page == middle) first_after = (int)i + 1;
  ASSERT_NE(rows[first_after].page, middle);
  for (size_t i = 0; i < rows.size(); i++)
    if (rows[i].page == middle) row_delete_now(&rows[i], table);
  ASSERT_EQ(tscan_next(&s), 0u);
  EXPECT_EQ(index_of(s.row), first_after);
  tscan_reset(&s);
}

TEST_F(ScanTest, EveryScanOnAPageLeavingTheChainEndsWhenNoPageFollows) {
  fill(10);
  ScanState s[3];
  for (ScanState& x : s) {
    tscan_init(&x);
    ASSERT_EQ(tscan_start(table, nullptr, &x), 0u);
  }
  // One scan stands a row further on than the others, so the scans on the page do not all share
  // one position.
  ASSERT_EQ(tscan_next(&s[1]), 0u);
  // The second argument 0 says that no page follows. The scans must end and leave the open list by
  // this call alone, without a reset.
  tscan_page_leaving(table->storage->first_page, 0);
  for (ScanState& x : s) EXPECT_EQ(PageId(x.current_page), 0u);
  EXPECT_EQ(tscan_open_scans(), nullptr);
}

TEST_F(ScanTest, APageFreedUnderAHeldPositionIsANamedError) {
  fill(40);
  ScanState s;
  tscan_init(&s);
  ASSERT_EQ(tscan_start(table, nullptr, &s), 0u);
  while (s.current_page == table->storage->first_page) ASSERT_EQ(tscan_next(&s), 0u);
  PageId here = s.current_page;
  // The scan lets go of its page but keeps its position, so the page can be fixed for writing and
  // freed below.
  tscan_release_page(&s);
  // The page leaves the table without the row store knowing of the scan.
  uint8_t* p = page_fix_write(here);
  page_end_change(p);
  page_free(p);
  EXPECT_EQ(tscan_next(&s), TSCAN_STATUS_PAGE_LOST);
  EXPECT_EQ(PageId(s.current_page), 0u);
  EXPECT_EQ(tscan_open_scans(), nullptr);
}

// A chain whose last page leads back to the first with both links damaged
// alike holds no link that fails its check: the walk meets the table's page
// count, or while it is not counted the pages of the file.
TEST_F(ScanTest, AChainLoopedWithBothLinksMeetsThePageCount) {
  fill(40);
  std::vector<PageId> chain;
  for (PageId id = table->storage->first_page; id;) {
    chain.push_back(id);
    uint8_t* p = page_fix_read(id);
    id = reinterpret_cast<PageHeader*>(p)->link2;
    page_release(p);
  }
  ASSERT_GE(chain.size(), 3u);
  // Sets link2 when next is true, otherwise link1, with no check of the neighbouring page.
  auto set_link = [](PageId id, bool next, PageId to) {
    uint8_t* p = page_fix_write(id);
    auto* h = reinterpret_cast<PageHeader*>(p);
    (next ? h->link2 : h->link1) = to;
    page_release_changed(p);
  };
  set_link(chain.back(), true, chain.front());
  set_link(chain.front(), false, chain.back());
  for (uint32_t count : {static_cast<uint32_t>(chain.size()), TABLE_NOT_COUNTED}) {
    table->storage->page_count = count;
    for (bool forward : {true, false}) {
      SCOPED_TRACE(forward ? "forwards" : "backwards");
      if (!forward && count == TABLE_NOT_COUNTED) continue;  // the walk's place is not known
      ScanState s;
      tscan_init(&s);
      int n = sqlt::assertion_of([&] {
        // The limit ends a walk that never notices the loop: 40 rows would go round 250 times, and
        // the missing assertion then fails the test.
        for (int rows_seen = 0; rows_seen < 10000; ++rows_seen) {
          Status st = forward ? (rows_seen ? tscan_next(&s) : tscan_start(table, nullptr, &s))
                              : (rows_seen ? tscan_prior(&s) : tscan_start_last(table, nullptr, &s));
          if (st || !s.current_page) break;
        }
      });
      EXPECT_EQ(n, 52302);
      tscan_init(&s);
      // The assertion leaves the walk midway, with s possibly still in the list. The list is
      // emptied before s goes out of scope.
      if (db_current) db_current->open_scans = nullptr;
    }
  }
}

TEST_F(ScanTest, LockModesLockRowsAndTheEnd) {
  fill(3);
  // Another connection holds the second row exclusively.
  conn_set_current(b);
  ASSERT_EQ(lock_row_exclusive_read(&rows[1]), 0u);
  conn_set_current(a);
  for (uint8_t mode = 0; mode < 4; mode++) {
    SCOPED_TRACE(mode);
    ScanState s;
    tscan_init(&s);
    s.lock_mode = mode;
    ASSERT_EQ(tscan_start(table, nullptr, &s), 0u);
    EXPECT_EQ(index_of(s.row), 0);
    Status st = tscan_next(&s);
    // Modes 0 and 1 step onto the row b has locked; modes 2 and 3 are refused.
    if (mode < 2) {
      EXPECT_EQ(st, 0u);
      EXPECT_EQ(index_of(s.row), 1);
    } else {
      EXPECT_NE(st, 0u);
      EXPECT_EQ(Status(s.status), st);
      EXPECT_EQ(index_of(s.row), 0);  // stands where it stood
    }
    tscan_reset(&s);
  }
  conn_set_current(b);
  lock_release_all();
  // Mode 3 locks the end position: another connection's exclusive lock on it
  // refuses the last step.
  RowId end = {table->storage->first_page, ROW_NO_SLOT};
  ASSERT_EQ(lock_row_exclusive_read(&end), 0u);
  conn_set_current(a);
  ScanState s;
  tscan_init(&s);
  s.lock_mode = 3;
  ASSERT_EQ(tscan_start(table, nullptr, &s), 0u);
  ASSERT_EQ(tscan_next(&s), 0u);
  ASSERT_EQ(tscan_next(&s), 0u);
  EXPECT_NE(tscan_next(&s), 0u);
  EXPECT_EQ(index_of(s.row), 2);
  tscan_reset(&s);
  s.lock_mode = 2;
  EXPECT_EQ(walk(&s, true).size(), 3u);
}

TEST_F(ScanTest, TheScanLearnsThePageCount) {
  for (int pages : {5, 30}) {
    SCOPED_TRACE(pages);
    table->storage->page_count = TABLE_NOT_COUNTED;
    tscan_truncate_table(table, 1);
    rows.clear();
    // Set again after the truncation, so the count starts unknown whatever the truncation and the
    // emptying left there.
    table->storage->page_count = TABLE_NOT_COUNTED;
    // Adds single rows and counts the chain by hand, since the table's own count is what the walk
    // has to learn.
    while (true) {
      fill(1);
      uint32_t n = 0;
      for (PageId p = table->storage->first_page; p;) {
        uint8_t* x = page_fix_read(p);
        PageId nx = reinterpret_cast<PageHeader*>(x)->link2;
        page_release(x);
        n++;
        p = nx;
      }
      if ((int)n == pages) break;
    }
    ScanState s;
    tscan_init(&s);
    // The map is attached before any start has given the scan its table, so the table is set by
    // hand.
    s.table = table;
    tscan_attach_page_map(&s);
    // Kept in a local because the walk may clear the table's own reference, as it does for 5
    // pages.
    PageId map = table->storage->page_map;
    ASSERT_NE(map, 0u);
    walk(&s, true);
    EXPECT_EQ(table->storage->page_count, (uint32_t)pages);
    if (pages < 25) {
      EXPECT_EQ(table->storage->page_map, 0u);
    } else {
      // Map entries count from 0: with 30 pages, entry 0 is the first page and entry 29 the last.
      EXPECT_EQ(chain_map_lookup(map, 0, 1), table->storage->first_page);
      EXPECT_EQ(chain_map_lookup(map, (uint32_t)pages - 1, 1), table->storage->last_page);
    }
  }
}

TEST_F(ScanTest, PositionAtRowAlwaysLooksAtThePage) {
  fill(3);
  ScanState s;
  tscan_init(&s);
  EXPECT_EQ(tscan_position_at_row(&s, table, &rows[1]), 1);
  uint16_t counter = table->storage->delete_counter;
  row_delete_now(&rows[1], table);
  // The counter has 16 bits and comes round to the same value after 65536 deletes, so an equal
  // counter does not prove the row is still there. The page itself must be looked at.
  table->storage->delete_counter = counter;  // as after 65536 deletes
  EXPECT_EQ(tscan_position_at_row(&s, table, &rows[1]), 0);
  // Even when the row is gone, the scan takes the slot asked for.
  EXPECT_EQ(int(s.row.slot), int(rows[1].slot));
  // A position with no slot names no row that could be missing, and counts as found.
  RowId none = {rows[0].page, ROW_NO_SLOT};
  EXPECT_EQ(tscan_position_at_row(&s, table, &none), 1);
}

}  // namespace
