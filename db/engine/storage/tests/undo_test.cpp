// The undo log and transaction end: rollbacks (whole, to a mark, after a
// crash) that restore rows and index entries, commits that finish deleted
// rows and checkpoint, rollbacks without undo that go back to the checkpoint,
// the undo ring across restarts, the checkpoint's wait on committers, damaged
// records, and the estimates table kept through the header.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "engine/catalog/catalog.h"
#include "engine/catalog/dml.h"
#include "engine/query/typeops.h"
#include "engine/query/valvec.h"
#include "engine/server/dbrecover.h"
#include "engine/server/sched.h"
#include "engine/storage/btree.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/idxscan.h"
#include "engine/storage/pagehash.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablepage.h"
#include "engine/storage/tablescan.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"
#include "storage_fixture.h"
#include "txntable.h"

namespace {

using Row = std::tuple<int32_t, int32_t, std::string>;  // unique key, key, text
using State = std::map<uint64_t, Row>;                   // by row id

uint64_t code(const RowId& r) { return (uint64_t)r.page << 8 | r.slot; }

int g_messages;
void count_message(const char*) { ++g_messages; }

class UndoTest : public sqlt::StorageTest {
 protected:
  std::string host, name;
  TableDef* table = nullptr;
  IndexDef* unique = nullptr;
  IndexDef* plain = nullptr;
  Connection* a = nullptr;
  Connection* b = nullptr;

  void SetUp() override {
    StorageTest::SetUp();
    restart_cache(10, 4, 32);
    host = dir.file("UNDO.DB");
    name = sqlt::dos(host);
    create_database(name, 10);
    begin_database();
    make_table(0, 0, 0);
    a = conn_construct(1, nullptr);
    b = conn_construct(2, nullptr);
    undo_stream_init(a);
    undo_stream_init(b);
    conn_set_current(a);
    g_messages = 0;
    txn_set_message_hook(count_message);
    ASSERT_EQ(txn_checkpoint(), 0u);
  }
  void TearDown() override {
    txn_set_message_hook(nullptr);
    sched_set_wait_hook(nullptr);
    conn_set_current(nullptr);
    if (db_current) free_table();
    conn_destroy(a);
    conn_destroy(b);
    StorageTest::TearDown();
  }
  void begin_database() { txntest::begin_database(); }
  void free_table() {
    while (db_current->catalog[0]) cat_tabledef_free(static_cast<TableDef*>(db_current->catalog[0]));
    table = nullptr;
  }
  txntest::TwoIndexTable shape;
  // The table (a unique and a plain index), new or over the pages named.
  void make_table(PageId first, PageId uroot, PageId proot) {
    shape.make(first, uroot, proot);
    table = shape.table;
    unique = shape.unique;
    plain = shape.plain;
    if (!first) return;
    TableStorage* s = table->storage;
    uint32_t n = 0;
    tscan_each_row(
        table, 0, [](const RowId*, void* ctx) -> Status { return ++*static_cast<uint32_t*>(ctx), STATUS_OK; }, &n);
    s->row_count = s->row_count_stored = n;
  }

  ValueVector* values(int32_t k, int32_t v, const std::string& text) { return shape.values(k, v, text); }
  RowId insert(int32_t k, int32_t v, const std::string& text) {
    ValueVector* vec = values(k, v, text);
    RowId r{0, ROW_NO_SLOT};
    EXPECT_EQ(dml_insert_row(table, vec, &r), 0u);
    vec_free(vec);
    return r;
  }
  // Sets the columns given (-1: unchanged; text "" unchanged).
  void update(const RowId& r, int32_t k, int32_t v, const std::string& text) {
    ValueVector* vec = values(k, v, text.empty() ? "-" : text);
    if (k >= 0) vec_get(vec, 0)->node |= NODE_CHANGED;
    if (v >= 0) vec_get(vec, 1)->node |= NODE_CHANGED;
    if (!text.empty()) vec_get(vec, 2)->node |= NODE_CHANGED;
    EXPECT_EQ(dml_update_row(table, &r, vec), 0u);
    vec_free(vec);
  }
  void remove(const RowId& r) { EXPECT_EQ(dml_delete_row(table, &r), 0u); }

  // Every row by a table scan, checked against both indexes.
  State state() {
    State out;
    tscan_each_row(
        table, 0,
        [](const RowId* r, void* ctx) -> Status {
          auto* self = static_cast<UndoTest*>(ctx);
          ValueVector* vec = vec_for_table(self->table);
          row_read_values(r, self->table, vec);
          char text[200] = "";
          Value* t = vec_get(vec, 2);
          if (!(t->state & VAL_NULL)) text[type_to_host(t, text, sizeof text - 1)] = 0;
          self->found[code(*r)] = Row{vec_get(vec, 0)->d.i32, vec_get(vec, 1)->d.i32, text};
          RowId hit;
          ValueVector* k = dml_index_keys(self->unique, vec);
          EXPECT_EQ(iscan_find_key(self->table, self->unique, k, &hit), 1);
          EXPECT_EQ(code(hit), code(*r));
          mem_free(k);
          EXPECT_EQ(iscan_key_exists(self->table, self->plain, vec, r), 1);
          vec_free(vec);
          return STATUS_OK;
        },
        this);
    out.swap(found);
    EXPECT_EQ(btree_check_tree(table, unique), (int32_t)out.size());
    EXPECT_EQ(btree_check_tree(table, plain), (int32_t)out.size());
    EXPECT_EQ(table->storage->row_count, out.size());
    return out;
  }
  State found;

  std::pair<PageId, PageId> ring() {
    uint8_t* p = page_fix_read(db_current->header_page_id);
    auto* h = reinterpret_cast<DbFileHeader*>(p);
    PageId last = h->undo_last, first = h->undo_first;
    std::pair<PageId, PageId> r{last, first};
    page_release(p);
    return r;
  }
  std::string text(int i, int len = 60) { return std::string(static_cast<size_t>(len), static_cast<char>('a' + i % 26)); }

  // The engine stops: cached pages lost unwritten, files closed untouched.
  void crash() {
    free_table();
    crash_database();
    for (Connection* c : {a, b}) {
      while (TableUse* u = c->table_uses) c->table_uses = u->next, mem_free(u);
      undo_stream_init(c);
    }
  }
  void restart(PageId first, PageId uroot, PageId proot) {
    ASSERT_EQ(open_database(name), 0);
    begin_database();
    make_table(first, uroot, proot);
  }
};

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
  dbstart_set_replay([] {
    // Runs between the reload and the rollbacks: both connections are back.
    for (uint16_t h : {uint16_t{1}, uint16_t{2}}) {
      Connection* c = conn_lookup(h);
      if (c && undo_stream_of(c)->page_id) replays++;
    }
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

TEST_F(UndoTest, ADamagedRecordKindIsAnIoFailureAndAGroupNeverWrapsTheCount) {
  insert(1, 1, "x");
  insert(2, 2, "y");
  undo_note_group_count(1000);
  EXPECT_EQ(undo_mark(), 3u);
  undo_rollback(1);  // only the group record goes; the count stays sane
  EXPECT_LE(undo_mark(), 3u);
  EXPECT_EQ(state().size(), 2u);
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
  static Connection* holder;
  static int waits;
  holder = b;
  waits = 0;
  sched_set_wait_hook([]() -> Status {
    waits++;
    Connection* me = conn_current;
    conn_set_current(holder);
    lock_release_all();
    conn_set_current(me);
    return STATUS_OK;
  });
  g_messages = 0;
  EXPECT_EQ(txn_checkpoint(), 0u);
  EXPECT_EQ(waits, 1);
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
  TableDef* temp = cat_tabledef_new(nullptr, 0x8001, 1, 0, "tt");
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
    ASSERT_EQ(dml_insert_row(temp, vec, &r), 0u);
    rows.push_back(r);
    vec_free(vec);
  }
  ASSERT_EQ(dml_delete_row(temp, &rows[1]), 0u);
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
