// The undo log and transaction end: rollbacks (whole, to a mark, after a
// crash) that restore rows and index entries, commits that finish deleted
// rows and checkpoint, rollbacks without undo that go back to the checkpoint,
// the undo ring across restarts, the checkpoint's wait on committers, damaged
// records, and the estimates table kept through the header.
#include <gtest/gtest.h>

#include "testsupport/dbtest_tasks.h"
#include "undofixture.h"

namespace {

using namespace undotest;

TEST_F(UndoTest, RollbackRestoresRowsAndIndexEntriesAcrossUndoPages) {
  std::vector<RowId> rows;
  for (int i = 0; i < 40; i++) rows.push_back(insert(i, i % 7, text(i)));
  txn_commit();
  State before = state();
  ASSERT_EQ(before.size(), 40u);
  EXPECT_EQ(ring(), std::make_pair(PageId{0}, PageId{0}));

  // Inserts, updates (a row twice, keys changing, texts long enough that the
  // records run over many undo pages and split), deletes.
  for (int i = 0; i < 30; i++) insert(100 + i, i % 3, text(i, 110));
  for (int i = 0; i < 20; i++) update(rows[i], 200 + i, 50 + i, text(i + 5, 100 + i % 20));
  update(rows[0], 300, -1, text(9, 7));
  update(rows[25], -1, -1, text(3, 119));
  for (int i = 30; i < 40; i++) remove(rows[i]);
  EXPECT_GT(undo_mark(), 60u);
  EXPECT_NE(ring().second, 0u);
  txn_rollback();
  EXPECT_EQ(state(), before);
  EXPECT_EQ(undo_mark(), 0u);
  EXPECT_EQ(ring(), std::make_pair(PageId{0}, PageId{0}));
}

TEST_F(UndoTest, RollbackToAMarkUndoesOnlyTheLaterChanges) {
  std::vector<RowId> rows;
  for (int i = 0; i < 10; i++) rows.push_back(insert(i, i, text(i)));
  txn_commit();
  update(rows[1], 11, -1, "");
  remove(rows[2]);
  insert(50, 5, text(50));
  State at_mark = state();
  uint32_t mark = undo_mark();
  EXPECT_EQ(mark, 3u);
  update(rows[1], 12, 99, text(1, 115));
  remove(rows[3]);
  insert(51, 5, text(51));
  txn_rollback_to_mark(mark);
  EXPECT_EQ(undo_mark(), mark);
  EXPECT_EQ(state(), at_mark);
  txn_rollback_to_mark(mark);  // nothing more
  EXPECT_EQ(state(), at_mark);
  g_messages = 0;
  txn_commit();
  EXPECT_EQ(g_messages, 2);  // the commit's checkpoint
  EXPECT_EQ(state(), at_mark);
  // The deleted row left its page at commit.
  uint8_t* p = page_fix_read(rows[2].page);
  EXPECT_EQ(tpage_slot_count(p) > rows[2].slot ? tpage_slot_word(p, rows[2].slot) : 0, 0);
  page_release(p);
}

TEST_F(UndoTest, ADeletedRowStaysMarkedUntilCommitAndACommitOfNothingRunsNoCheckpoint) {
  RowId r = insert(1, 1, "one");
  txn_commit();
  g_messages = 0;
  txn_commit();
  EXPECT_EQ(g_messages, 0);
  remove(r);
  uint8_t* p = page_fix_read(r.page);
  const uint8_t* piece = p + PAGE_HEADER_SIZE + tpage_slot_word(p, r.slot);
  EXPECT_TRUE(tpage_piece_header(piece) & PIECE_DELETED);
  page_release(p);
  EXPECT_TRUE(state().empty());
  txn_commit();
  EXPECT_EQ(g_messages, 2);
  EXPECT_EQ(g_last_message, "Checkpoint done");
  p = page_fix_read(r.page);
  EXPECT_EQ(tpage_slot_count(p) > r.slot ? tpage_slot_word(p, r.slot) : 0, 0);
  page_release(p);
}

TEST_F(UndoTest, WithUndoOffRecordsAreOnlyCountedAndRollbackGoesBackToTheCheckpoint) {
  for (int i = 0; i < 10; i++) insert(i, i, text(i));
  txn_commit();
  State committed = state();
  db_current->options[0] &= static_cast<uint8_t>(~DBO1_UNDO);
  for (int i = 0; i < 50; i++) insert(100 + i, i, text(i, 100));
  EXPECT_EQ(undo_mark(), 50u);
  EXPECT_EQ(ring(), std::make_pair(PageId{0}, PageId{0}));
  txn_rollback();
  EXPECT_EQ(undo_mark(), 0u);
  EXPECT_EQ(state(), committed);
}

TEST_F(UndoTest, TwoTransactionsOpenAtACheckpointAreRolledBackAfterACrash) {
  std::vector<RowId> rows;
  for (int i = 0; i < 20; i++) rows.push_back(insert(i, i % 4, text(i)));
  txn_commit();
  State committed = state();
  PageId first = table->storage->first_page, uroot = unique->root, proot = plain->root;
  conn_set_current(a);
  for (int i = 0; i < 15; i++) insert(100 + i, 1, text(i, 100));
  update(rows[0], 500, 7, text(2, 90));
  conn_set_current(b);
  remove(rows[5]);
  update(rows[6], -1, 8, text(4, 110));
  for (int i = 0; i < 5; i++) insert(200 + i, 2, text(i, 110));
  ASSERT_EQ(txn_checkpoint(), 0u);
  // Work after the checkpoint that the crash loses.
  conn_set_current(a);
  insert(300, 3, "late");
  remove(rows[10]);
  conn_set_current(nullptr);
  crash();

  restart(first, uroot, proot);
  auto r = ring();
  EXPECT_NE(r.first, 0u);
  static int replays;
  replays = 0;
  dbstart_set_replay([](const DbFileHeader*) -> Status {
    // Runs between the reload and the rollbacks: both connections are back.
    for (uint16_t h : {uint16_t{1}, uint16_t{2}}) {
      Connection* c = conn_lookup(h);
      if (c && undo_stream_of(c)->page_id) replays++;
    }
    return STATUS_OK;
  });
  EXPECT_EQ(dbstart_recover_database(nullptr), 0);
  dbstart_set_replay(nullptr);
  EXPECT_EQ(replays, 2);
  conn_set_current(nullptr);
  EXPECT_EQ(ring(), std::make_pair(PageId{0}, PageId{0}));
  EXPECT_EQ(state(), committed);
}

TEST_F(UndoTest, GivingUpUnfinishedWorkEmptiesTheRingAndANewRingStartsFromItsFirstPage) {
  for (int i = 0; i < 5; i++) insert(i, i, text(i));
  txn_commit();
  PageId first = table->storage->first_page, uroot = unique->root, proot = plain->root;
  for (int i = 0; i < 30; i++) insert(100 + i, 1, text(i, 100));
  ASSERT_EQ(txn_checkpoint(), 0u);
  conn_set_current(nullptr);
  crash();
  restart(first, uroot, proot);
  EXPECT_NE(ring().first, 0u);
  // Undo off is refused unless the database has one client.
  db_current->options[0] &= static_cast<uint8_t>(~DBO1_UNDO);
  EXPECT_EQ(dbstart_recover_database(nullptr), -1);
  db_current->options[0] |= DBO1_UNDO;
  db_current->options[2] |= DBO3_GIVE_UP_UNFINISHED;
  EXPECT_EQ(dbstart_recover_database(nullptr), 0);
  EXPECT_EQ(ring(), std::make_pair(PageId{0}, PageId{0}));
  EXPECT_EQ(state().size(), 35u);  // the unfinished rows are neither rolled back nor reloaded
  conn_set_current(a);
  insert(400, 4, "new");
  auto r = ring();
  EXPECT_NE(r.first, 0u);
  EXPECT_EQ(r.first, r.second);
  txn_rollback();
  EXPECT_EQ(state().size(), 35u);
}

TEST_F(UndoTest, ADamagedRecordKindIsAnIoFailureAndAGroupNeverWrapsTheCountNorTakesAMark) {
  insert(1, 1, "x");
  insert(2, 2, "y");
  undo_note_group_count(1000);
  EXPECT_EQ(undo_mark(), 3u);
  undo_rollback(1);  // only the group record goes; the count stays sane
  EXPECT_LE(undo_mark(), 3u);
  EXPECT_EQ(state().size(), 2u);
  txn_rollback();
  EXPECT_TRUE(state().empty());

  // A mark that the group's count covers is refused; nothing changes.
  insert(5, 5, "p");
  insert(6, 6, "q");
  uint32_t inside = undo_mark();
  insert(7, 7, "r");
  undo_note_group_count(3);  // stands for the two records below it
  State grouped = state();
  uint32_t count = undo_mark();
  txn_rollback_to_mark(inside);
  EXPECT_EQ(a->status, UNDO_STATUS_MARK_IN_GROUP);
  a->status = 0;
  EXPECT_EQ(undo_mark(), count);
  EXPECT_EQ(state(), grouped);
  txn_rollback_to_mark(count);  // at the group: nothing to do, nothing refused
  EXPECT_EQ(a->status, 0u);
  // Many groups (kept in blocks): each claims the mark before it.
  for (int i = 0; i < 100; i++) undo_note_group_count(2);
  uint32_t many = undo_mark();
  txn_rollback_to_mark(count + 10);
  EXPECT_EQ(a->status, UNDO_STATUS_MARK_IN_GROUP);
  a->status = 0;
  EXPECT_EQ(undo_mark(), many);
  txn_rollback();
  EXPECT_TRUE(state().empty());

  insert(3, 3, "z");
  PageId undo_page = undo_stream_of(a)->page_id;
  ASSERT_NE(undo_page, 0u);
  uint8_t* p = page_fix_write(undo_page);
  p[reinterpret_cast<PageHeader*>(p)->data_start] = 9;
  page_release_changed(p);
  EXPECT_EQ(sqlt::run_protected([] { undo_rollback_all(); }), -1);
  engine_fatal_status = 0;
}

TEST_F(UndoTest, ACheckpointWaitsForARunningCommitToReleaseTheInterlock) {
  lock_table_create();
  conn_set_current(b);
  txn_take_commit_lock();
  conn_set_current(a);
  EXPECT_FALSE(txn_commit_lock_free());
  dbtest::hold_locks_until_wait(b);
  g_messages = 0;
  EXPECT_EQ(txn_checkpoint(), 0u);
  EXPECT_EQ(dbtest::lock_holder_waits(), 1);
  EXPECT_EQ(g_messages, 2);
  sched_set_wait_hook(nullptr);
  conn_set_current(nullptr);
  lock_table_destroy();
}

TEST_F(UndoTest, TheEstimatesTablePersistsThroughTheHeaderAcrossARestart) {
  hash_est_create(db_current);
  auto* est = static_cast<HashEstimates*>(db_current->estimates);
  ASSERT_TRUE(est && est->table);
  Value* v = val_alloc(nullptr, 0);
  val_set_type(v, TYPE_INT, 4, 0);
  int32_t x = 42;
  type_from_host(v, &x, 4);
  hash_est_store(7, v, 333, 1);
  EXPECT_EQ(hash_est_lookup(7, v), 333);
  est->counter += 5;
  uint32_t counter = est->counter;
  PageId first = table->storage->first_page, uroot = unique->root, proot = plain->root;
  ASSERT_EQ(txn_checkpoint(), 0u);
  conn_set_current(nullptr);
  crash();
  restart(first, uroot, proot);
  DbFileHeader header;
  uint8_t* p = page_fix_read(db_current->header_page_id);
  memcpy(&header, p, sizeof header);
  page_release(p);
  txn_adopt_estimates(&header);
  est = static_cast<HashEstimates*>(db_current->estimates);
  ASSERT_TRUE(est && est->table);
  EXPECT_EQ(est->counter, counter);
  EXPECT_EQ(hash_est_lookup(7, v), 333);
  val_free(v);
}

}  // namespace

namespace {

TEST_F(UndoTest, TemporaryTableChangesSurviveARollbackInAStartedDatabase) {
  db_current->options[3] |= DBO4_STARTED;  // temporary-table undo off
  TableDef* base = table;
  TableDef* temp = cat_tabledef_make(nullptr, 0x8001, 1, 0, "tt");
  temp->kind = TABLE_KIND_TEMP;
  cat_column_new(temp, 1, TYPE_INT, 4, 0, 0);
  cat_column_new(temp, 2, TYPE_INT, 4, 0, 0);
  cat_column_new(temp, 3, TYPE_STRING, 120, 0, COLUMN_NULLABLE);
  cat_number_columns(temp);
  cat_tabledef_link(temp);
  table = temp;
  unique = plain = nullptr;
  std::vector<RowId> rows;
  for (int i = 0; i < 5; i++) {
    ValueVector* vec = values(i, i, text(i));
    RowId r;
    ASSERT_EQ(dml_table_insert(temp, vec, &r), 0u);
    rows.push_back(r);
    vec_free(vec);
  }
  ASSERT_EQ(dml_table_delete(temp, &rows[1]), 0u);
  // Removed at once: nothing at commit would remove it.
  uint8_t* p = page_fix_read(rows[1].page);
  EXPECT_EQ(tpage_slot_count(p) > rows[1].slot ? tpage_slot_word(p, rows[1].slot) : 0, 0);
  page_release(p);
  EXPECT_EQ(undo_mark(), 6u);
  txn_rollback();
  EXPECT_EQ(temp->storage->row_count, 4u);
  uint32_t n = 0;
  tscan_each_row(
      temp, 0, [](const RowId*, void* ctx) -> Status { return ++*static_cast<uint32_t*>(ctx), STATUS_OK; }, &n);
  EXPECT_EQ(n, 4u);
  table = base;
  conn_set_current(a);
  cat_tabledef_free(temp);
}

}  // namespace

namespace {

TEST_F(UndoTest, EmptyingTheRingStopsAtADamagedLinkWithoutAnAssertion) {
  std::vector<RowId> rows;
  for (int i = 0; i < 20; i++) rows.push_back(insert(i, i, text(i, 110)));
  txn_commit();
  State committed = state();
  for (const RowId& r : rows) update(r, -1, -1, text(3, 100));  // several undo pages
  PageId newest = undo_stream_of(a)->page_id;
  uint8_t* p = page_fix_read(newest);
  PageId second = reinterpret_cast<PageHeader*>(p)->link2;
  page_release(p);
  ASSERT_NE(second, 0u);
  p = page_fix_write(second);
  reinterpret_cast<PageHeader*>(p)->link2 = 0x0FFFFFF0;  // beyond the file
  page_release_changed(p);
  msgwin_clear();
  EXPECT_EQ(sqlt::run_protected([] { undo_clear_chain_start(); }), 0);
  EXPECT_EQ(sqlt::last_assertion(), 0);
  EXPECT_EQ(ring(), std::make_pair(PageId{0}, PageId{0}));
  EXPECT_EQ(undo_stream_of(a)->page_id, 0u);
}

// The pages that held images saved before the last checkpoint must no
// longer look like saved images.  Here undo pages take those pages (new
// pages, only in the cache), so the disk still holds the old images: going
// back to the checkpoint must not write them back (the plain index would come
// back from before the commit).
TEST_F(UndoTest, GoingBackToTheCheckpointAfterASecondCheckpointKeepsItsState) {
  std::vector<RowId> rows;
  for (int i = 0; i < 20; i++) rows.push_back(insert(i, i, text(i, 110)));
  txn_commit();  // the second checkpoint (the first ran at set-up)
  State committed = state();
  for (const RowId& r : rows) update(r, -1, -1, text(3, 100));
  db_current->options[0] &= static_cast<uint8_t>(~DBO1_UNDO);
  txn_rollback();
  EXPECT_EQ(state(), committed);
}

}  // namespace

namespace {

using namespace undotest;

// Bulk changes as a bulk load makes them: the commit interlock held,
// bulk-change mode on, pages changed directly.  Their first changes record
// page images in the undo log; a checkpoint inside the change (the holder's
// own) must not hand the pages holding the images out again.
class BulkImageTest : public UndoTest {
 protected:
  std::vector<PageId> pages;
  std::vector<std::vector<uint8_t>> before;

  std::vector<uint8_t> bytes_of(PageId id) {
    uint8_t* p = page_fix_read(id);
    std::vector<uint8_t> out(p, p + db_current->page_size);
    page_release(p);
    return out;
  }
  void scribble(PageId id, uint8_t fill) {
    uint8_t* p = page_fix_write(id);
    memset(p + PAGE_HEADER_SIZE, fill, db_current->body_length);
    page_release_changed(p);
  }
  void SetUp() override {
    UndoTest::SetUp();
    for (int i = 0; i < 4; i++) pages.push_back(make_page(static_cast<uint8_t>(0x40 + i)));
    ASSERT_EQ(txn_checkpoint(), 0u);
    for (PageId id : pages) before.push_back(bytes_of(id));
  }
  // Changes every page, checkpoints, changes two again, makes new pages
  // (which would take any image page handed out), changes the others.
  void bulk_change() {
    txn_take_commit_lock();
    cache_begin_bulk_change(1);
    scribble(pages[0], 0xA1);
    scribble(pages[1], 0xA2);
    ASSERT_EQ(txn_checkpoint(), 0u);
    scribble(pages[1], 0xB2);
    scribble(pages[0], 0xB1);
    for (int i = 0; i < 40; i++) make_page(0xEE);
    scribble(pages[2], 0xB3);
    scribble(pages[3], 0xB4);
    cache_end_bulk_change();
    EXPECT_GE(undo_mark(), 6u);  // two images before the checkpoint, four after
  }
  void expect_restored() {
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(bytes_of(pages[i]), before[i]) << "page " << pages[i];
    EXPECT_EQ(ring(), std::make_pair(PageId{0}, PageId{0}));
  }
};

TEST_F(BulkImageTest, ARollbackRestoresEveryPageFromItsImage) {
  bulk_change();
  txn_rollback();
  expect_restored();
  // The pages that held the images are free again, and saved images no more:
  // going back to the checkpoint after the next one changes nothing.
  ASSERT_EQ(txn_checkpoint(), 0u);
  conn_set_current(nullptr);
  free_back_to_checkpoint();
  expect_restored();
}

TEST_F(BulkImageTest, ACrashAfterACheckpointInsideTheChangeRestoresThePagesAtRestart) {
  PageId first = table->storage->first_page, uroot = unique->root, proot = plain->root;
  bulk_change();
  conn_set_current(nullptr);
  crash();
  restart(first, uroot, proot);
  EXPECT_EQ(dbstart_recover_database(nullptr), 0);
  conn_set_current(nullptr);
  expect_restored();
}

TEST_F(BulkImageTest, ACommitReleasesTheImagesAndKeepsTheChange) {
  bulk_change();
  txn_commit();
  EXPECT_EQ(bytes_of(pages[3])[PAGE_HEADER_SIZE], 0xB4);
  EXPECT_EQ(ring(), std::make_pair(PageId{0}, PageId{0}));
  // Released image pages are reused by later pages; nothing is handed out twice.
  for (int i = 0; i < 40; i++) make_page(0x11);
  ASSERT_EQ(txn_checkpoint(), 0u);
  EXPECT_EQ(bytes_of(pages[0])[PAGE_HEADER_SIZE], 0xB1);
}

// In a database started through its write file a page's first change since
// the checkpoint gives it a new copy in the write file; in bulk-change mode
// the copy it leaves (in the database file, or an older write-file copy)
// keeps its old contents for the undo log across a checkpoint.
class BulkWriteFileTest : public sqlt::StorageTest {};

TEST_F(BulkWriteFileTest, ARollbackBringsBackThePagesAsTheCopiesTheyLeftHeldThem) {
  std::string main_host = dir.file("MAIN.DB"), write_host = dir.file("MAIN.WRT");
  create_database(sqlt::dos(main_host));
  std::vector<PageId> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(make_page(static_cast<uint8_t>(0x10 + i)));
  free_checkpoint();
  uint32_t stamp = db_current->db_stamp;
  close_database();
  make_write_file(write_host, main_host, stamp, "MAIN.DB");
  const std::vector<uint8_t> original = sqlt::file_bytes(main_host);
  ASSERT_EQ(open_database(sqlt::dos(write_host)), 0);
  db_current->options[0] |= DBO1_UNDO;
  Connection* c = conn_construct(1, nullptr);
  undo_stream_init(c);
  conn_set_current(c);
  auto bytes_of = [](PageId id) {
    uint8_t* p = page_fix_read(id);
    std::vector<uint8_t> out(p + PAGE_HEADER_SIZE, p + db_current->page_size);
    page_release(p);
    return out;
  };
  auto scribble = [](PageId id, uint8_t fill) {
    uint8_t* p = page_fix_write(id);
    memset(p + PAGE_HEADER_SIZE, fill, 64);
    page_release_changed(p);
  };
  scribble(ids[0], 0x55);  // an older copy in the write file
  ASSERT_EQ(txn_checkpoint(), 0u);
  std::vector<std::vector<uint8_t>> before;
  for (PageId id : ids) before.push_back(bytes_of(id));

  txn_take_commit_lock();
  cache_begin_bulk_change(1);
  for (PageId id : ids) scribble(id, 0xC0);
  ASSERT_EQ(txn_checkpoint(), 0u);
  scribble(ids[1], 0xC1);
  for (int i = 0; i < 120; i++) make_page(0xEE);
  cache_end_bulk_change();
  txn_rollback();
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(bytes_of(ids[i]), before[i]) << "page " << ids[i];
  ASSERT_EQ(txn_checkpoint(), 0u);
  conn_set_current(nullptr);
  conn_destroy(c);
  close_database();
  EXPECT_EQ(sqlt::file_bytes(main_host), original);
  ASSERT_EQ(open_database(sqlt::dos(write_host)), 0);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(bytes_of(ids[i]), before[i]) << "page " << ids[i];
}

}  // namespace
