// The fixture of the transaction tests: a database with the two-index
// table, two client connections, row changes through the statement layer's
// row operations, the table's state checked against both indexes, and a
// crash and restart over the table's pages.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "engine/catalog/catalog.h"
#include "engine/statements/dml.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/server/dbstart.h"
#include "engine/base/sched.h"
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

namespace undotest {

using Row = std::tuple<int32_t, int32_t, std::string>;  // unique key, key, text
using State = std::map<uint64_t, Row>;                   // by row id

// Packs a row id into one map key: page 3, slot 5 gives 3 * 256 + 5 = 773. The page sits above the
// slot, so a State is ordered by page and then by slot.
inline uint64_t code(const RowId& r) { return (uint64_t)r.page << 8 | r.slot; }

inline int g_messages;
inline std::string g_last_message;
inline void count_message(const char* text) {
  ++g_messages;
  g_last_message = text;
}

class UndoTest : public sqlt::StorageTest {
 protected:
  std::string host, name;
  TableDef* table = nullptr;
  IndexDef* unique = nullptr;
  IndexDef* plain = nullptr;
  Connection* a = nullptr;
  Connection* b = nullptr;

  // The database must exist before make_table builds in it, and both undo streams are initialised
  // before a test changes rows. The closing checkpoint gives each test a saved starting point; it
  // runs after the counter reset and the hook, so messages it sends are counted.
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
    // A recovery disconnects (and frees) the client connections.
    conn_destroy(conn_lookup(1));
    conn_destroy(conn_lookup(2));
    StorageTest::TearDown();
  }
  void begin_database() { txntest::begin_database(); }
  // Each pass frees the head of the table list, so the loop ends only because cat_tabledef_free
  // also takes the table off that list.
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
    // A new table (first is 0) keeps the counts it was made with. Over existing pages the rows are
    // counted by a scan, because state() compares row_count with the rows it finds.
    if (!first) return;
    TableStorage* s = table->storage;
    uint32_t n = 0;
    tscan_each_row(
        table, 0, [](const RowId*, void* ctx) -> Status { return ++*static_cast<uint32_t*>(ctx), STATUS_OK; }, &n);
    // Both fields get the same number, so the next checkpoint sees no difference in the row count.
    s->row_count = s->row_count_stored = n;
  }

  ValueVector* values(int32_t k, int32_t v, const std::string& text) { return shape.values(k, v, text); }
  RowId insert(int32_t k, int32_t v, const std::string& text) {
    ValueVector* vec = values(k, v, text);
    RowId r{0, ROW_NO_SLOT};
    EXPECT_EQ(dml_table_insert(table, vec, &r), 0u);
    vec_free(vec);
    return r;
  }
  // Sets the columns given (-1: unchanged; text "" unchanged).
  void update(const RowId& r, int32_t k, int32_t v, const std::string& text) {
    // The "-" only fills the column when no text is given; it is not marked as changed. For
    // example, update(r, -1, 7, "") marks column 1 alone.
    ValueVector* vec = values(k, v, text.empty() ? "-" : text);
    if (k >= 0) vec_get(vec, 0)->node |= NODE_CHANGED;
    if (v >= 0) vec_get(vec, 1)->node |= NODE_CHANGED;
    if (!text.empty()) vec_get(vec, 2)->node |= NODE_CHANGED;
    EXPECT_EQ(dml_table_update(table, &r, vec), 0u);
    vec_free(vec);
  }
  void remove(const RowId& r) { EXPECT_EQ(dml_table_delete(table, &r), 0u); }

  // Every row by a table scan, checked against both indexes.
  State state() {
    State out;
    tscan_each_row(
        table, 0,
        [](const RowId* r, void* ctx) -> Status {
          // The scan passes a single context pointer, so the callback gets the fixture itself and
          // collects the rows in its member found.
          auto* self = static_cast<UndoTest*>(ctx);
          ValueVector* vec = vec_for_table(self->table);
          row_read_values(r, self->table, vec);
          char text[200] = "";
          Value* t = vec_get(vec, 2);
          // The conversion may fill at most 199 bytes, which leaves room for the terminating zero.
          // A null text is reported as an empty string.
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
    // The swap hands over the rows and leaves found empty for the next call.
    out.swap(found);
    // The lookups above prove that each row has its index entries. Comparing the entry counts also
    // catches entries left behind for rows that are gone.
    EXPECT_EQ(btree_check_tree(table, unique), (int32_t)out.size());
    EXPECT_EQ(btree_check_tree(table, plain), (int32_t)out.size());
    EXPECT_EQ(table->storage->row_count, out.size());
    return out;
  }
  State found;

  // The pair is the last undo page and then the first, copied out before the header page is
  // released.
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
    // The tables go first, while db_current still leads to their list.
    free_table();
    crash_database();
    // The table uses are freed without following their table pointers, because free_table has
    // already freed those tables. Resetting the stream drops its page id and count; a restart
    // finds the pages again through the ring.
    for (uint16_t h : {uint16_t{1}, uint16_t{2}}) {
      Connection* c = conn_lookup(h);  // a recovery may have disconnected it
      if (!c) continue;
      while (TableUse* u = c->table_uses) c->table_uses = u->next, mem_free(u);
      undo_stream_init(c);
    }
  }
  // The two client connections again, after a recovery disconnected them.
  void reconnect() {
    Connection** slots[2] = {&a, &b};
    for (uint16_t h = 1; h <= 2; ++h) {
      Connection* c = conn_lookup(h);
      // A connection that survived keeps its stream as it is; only a newly made one is
      // initialised, so work found by a recovery is not lost here.
      if (!c) {
        c = conn_construct(h, nullptr);
        undo_stream_init(c);
      }
      c->db_number = db_current->number;
      *slots[h - 1] = c;
    }
  }
  // The page ids must be noted before the crash, since free_table clears the table pointer.
  // Passing 0 for the first page would make a new table instead of reopening the old one.
  void restart(PageId first, PageId uroot, PageId proot) {
    ASSERT_EQ(open_database(name), 0);
    begin_database();
    make_table(first, uroot, proot);
  }
};

}  // namespace undotest
