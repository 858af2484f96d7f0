// Index scans through ScanState: walks in key order both ways over a tree of
// several levels whose leaves also hold another index's entries; seeks to
// every key (whole and partial keys, both directions) against a model; steps
// around entries deleted under the scan; equal runs; lock modes; key lookups;
// an index build while another task deletes rows at every switch point; the
// choice of an insert page for bulk loads; the bulk-change mark.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

#include "engine/catalog/catalog.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/sched.h"
#include "engine/storage/btree.h"
#include "engine/storage/idxscan.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablepage.h"
#include "engine/storage/tablescan.h"
#include "storage_fixture.h"

namespace {

using Key = std::pair<int32_t, int32_t>;
using Entry = std::tuple<int32_t, int32_t, uint64_t>;  // a, b, row code

uint64_t code_of(const RowId& r) { return (uint64_t)r.page << 8 | r.slot; }

class IdxScanTest : public sqlt::StorageTest {
 protected:
  TableDef* table = nullptr;
  Connection* a = nullptr;
  Connection* b = nullptr;
  std::map<uint64_t, Key> rows;  // every row of the table and its key
  std::vector<IndexDef*> indexes;

  void SetUp() override {
    StorageTest::SetUp();
    restart_cache(11, 24, 29);
    create_database(dir.file("i.db"));
    for (int i = 0; i < 256; i++) db_current->case_fold[i] = db_current->sort_order[i] = static_cast<uint8_t>(i);
    lock_table_create();
    a = conn_construct(1, nullptr);
    b = conn_construct(2, nullptr);
    conn_set_current(a);
    table = cat_tabledef_make(nullptr, 30, 0, 0, "T");
    cat_column_new(table, 1, TYPE_INT, 4, 0, COLUMN_NULLABLE);
    cat_column_new(table, 2, TYPE_INT, 4, 0, COLUMN_NULLABLE);
    cat_number_columns(table);
    cat_tabledef_link(table);
  }
  void TearDown() override {
    sched_set_point_hook(nullptr);
    sched_set_switch_hook(nullptr);
    for (Connection* c : {a, b}) {
      conn_set_current(c);
      lock_release_all();
    }
    conn_set_current(nullptr);
    lock_table_destroy();
    conn_destroy(a);
    conn_destroy(b);
    db_current->open_scans = nullptr;
    while (db_current->catalog[0]) cat_tabledef_free(static_cast<TableDef*>(db_current->catalog[0]));
    StorageTest::TearDown();
  }

  // An index over the first n columns (its entries in `root`'s tree when given).
  IndexDef* index(uint16_t id, uint16_t n, uint8_t flags, PageId root = 0) {
    IndexDef* ix = cat_index_def_new(table, n);
    ix->id = id;
    ix->flags = static_cast<uint8_t>(flags | INDEX_PREFIX_DECIDES);
    ColumnDef* col = table->columns;
    for (uint16_t j = 0; j < n; j++, col = col->next) cat_index_set_column(ix, col, j, 1);
    ix->prefix_columns = n;
    ix->prefix_bytes = static_cast<uint16_t>(5 * n);
    ix->last_prefix_length = 4;
    ix->flags2 = BT_BUILT;
    ix->root = root ? root : btree_create(table);
    indexes.push_back(ix);
    return ix;
  }

  static void set(Value* v, int32_t x) {
    v->d.i32 = x;
    v->state = VAL_VALID;
  }
  // The key vector of an index over a row vector (entries borrowed).
  static ValueVector* keys_of(IndexDef* ix, ValueVector* row) {
    ValueVector* k = vec_alloc(nullptr, ix->key_count);
    for (uint16_t j = 0; j < ix->key_count; j++) vec_set(k, j, vec_get(row, ix->keys[j].column->position));
    return k;
  }
  // A new row (x, y) with its entries in every index.
  RowId add(int32_t x, int32_t y) {
    ValueVector* v = vec_for_table(table);
    set(vec_get(v, 0), x);
    set(vec_get(v, 1), y);
    RowId r;
    row_insert_image(&r, table, v);
    for (IndexDef* ix : indexes) {
      ValueVector* k = keys_of(ix, v);
      EXPECT_EQ(btree_insert(table, ix, k, &r), STATUS_OK);
      mem_free(k);
    }
    vec_free(v);
    rows[code_of(r)] = {x, y};
    return r;
  }
  // Deletes the row and its entries.
  void drop(const RowId& r) {
    Key k = rows.at(code_of(r));
    ValueVector* v = vec_for_table(table);
    set(vec_get(v, 0), k.first);
    set(vec_get(v, 1), k.second);
    for (IndexDef* ix : indexes) {
      ValueVector* kv = keys_of(ix, v);
      EXPECT_EQ(btree_delete(table, ix, kv, &r), STATUS_OK);
      mem_free(kv);
    }
    vec_free(v);
    row_delete_now(&r, table);
    rows.erase(code_of(r));
  }
  // The model of an index over the first n columns: entries in key order.
  std::vector<Entry> model(uint16_t n) {
    std::set<Entry> m;
    for (auto& [code, k] : rows) m.insert({k.first, n > 1 ? k.second : 0, code});
    return {m.begin(), m.end()};
  }
  Entry entry_of(const ScanState& s, uint16_t n) {
    Key k = rows.at(code_of(s.row));
    return {k.first, n > 1 ? k.second : 0, code_of(s.row)};
  }
  std::vector<Entry> walk(IndexDef* ix, bool forward) {
    ScanState s;
    tscan_init(&s);
    std::vector<Entry> seen;
    Status st = forward ? tscan_start(table, ix, &s) : tscan_start_last(table, ix, &s);
    while (st == 0 && s.current_page) {
      EXPECT_EQ(s.kind, TSCAN_KIND_INDEX);
      seen.push_back(entry_of(s, ix->key_count));
      st = forward ? tscan_next(&s) : tscan_prior(&s);
    }
    EXPECT_EQ(st, STATUS_OK);
    EXPECT_EQ(tscan_open_scans(), nullptr);
    tscan_close(&s);
    return seen;
  }
  // A vector of n key values.
  ValueVector* key_vector(std::initializer_list<int32_t> values) {
    ValueVector* k = vec_alloc(nullptr, static_cast<uint16_t>(values.size()));
    uint16_t j = 0;
    for (int32_t x : values) {
      Value* v = val_alloc(nullptr, 0);
      val_set_type(v, TYPE_INT, 4, 0);
      set(v, x);
      vec_set(k, j++, v);
    }
    return k;
  }
  int tree_depth(IndexDef* ix) {
    int depth = 0;
    for (PageId page = ix->root;; depth++) {
      uint8_t* p = page_fix_read(page);
      bool leaf = bt_is_leaf(p);
      PageId next = leaf ? 0 : bt_entry_child(bt_entry(p, 0));
      page_release(p);
      if (leaf) return depth;
      page = next;
    }
  }
};

TEST_F(IdxScanTest, WalksInKeyOrderBothWaysAndSkipsAnotherIndexesEntries) {
  IndexDef* ix = index(3, 1, INDEX_ORDINARY);
  IndexDef* other = index(5, 1, INDEX_ORDINARY, ix->root);  // the same tree
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; i++) add(static_cast<int32_t>(rng() % 700) - 350, i);
  ASSERT_GE(tree_depth(ix), 1);
  std::vector<Entry> want = model(1);
  EXPECT_EQ(walk(ix, true), want);
  std::vector<Entry> back = walk(ix, false);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, want);
  EXPECT_EQ(walk(other, true), want);
  // An empty index: no entry either way.
  IndexDef* empty = index(7, 1, INDEX_ORDINARY);
  EXPECT_TRUE(walk(empty, true).empty());
  EXPECT_TRUE(walk(empty, false).empty());
  // An index without a tree yet: nothing to find, nothing to walk.
  IndexDef* none = index(9, 1, INDEX_ORDINARY);
  none->root = 0;
  EXPECT_TRUE(walk(none, true).empty());
  ValueVector* k = key_vector({1});
  ScanState s;
  tscan_init(&s);
  EXPECT_EQ(iscan_seek_key(table, none, &s, k, 1, 0), STATUS_OK);
  EXPECT_EQ(s.current_page, 0u);
  RowId out;
  EXPECT_EQ(iscan_find_key(table, none, k, &out), 0);
  indexes.pop_back();
  vec_free(k);
}

TEST_F(IdxScanTest, SeeksToEveryKeyAndPrefixBothWays) {
  IndexDef* ix = index(3, 2, INDEX_ORDINARY);
  std::mt19937 rng(11);
  for (int i = 0; i < 2500; i++) add(static_cast<int32_t>(rng() % 120) * 2, static_cast<int32_t>(rng() % 9));
  ASSERT_GE(tree_depth(ix), 1);
  const std::vector<Entry> m = model(2);
  auto first = [&](ScanState& s) -> const Entry* {
    static Entry e;
    if (!s.current_page) return nullptr;
    e = entry_of(s, 2);
    return &e;
  };
  for (int32_t x = -2; x <= 242; x++) {
    for (int backwards = 0; backwards < 2; backwards++) {
      // One key value of two: the first entry at or after the prefix, or the
      // last at or before it.
      ValueVector* k = key_vector({x});
      ScanState s;
      tscan_init(&s);
      ASSERT_EQ(iscan_seek_key(table, ix, &s, k, 1, (int16_t)backwards), STATUS_OK);
      const Entry* got = first(s);
      if (!backwards) {
        auto it = std::lower_bound(m.begin(), m.end(), Entry{x, INT32_MIN, 0});
        if (it == m.end()) EXPECT_EQ(got, nullptr) << x;
        else ASSERT_TRUE(got && *got == *it) << x;
      } else {
        auto it = std::upper_bound(m.begin(), m.end(), Entry{x, INT32_MAX, UINT64_MAX});
        if (it == m.begin()) EXPECT_EQ(got, nullptr) << x;
        else ASSERT_TRUE(got && *got == *std::prev(it)) << x;
      }
      EXPECT_FALSE(s.flags & TSCAN_EQUAL_RUN);
      tscan_close(&s);
      vec_free(k);
      // The whole key: the first / last equal entry, none when absent.
      for (int32_t y = 3; y <= 4; y++) {
        ValueVector* kk = key_vector({x, y});
        tscan_init(&s);
        ASSERT_EQ(iscan_seek_key(table, ix, &s, kk, 2, (int16_t)backwards), STATUS_OK);
        auto lo = std::lower_bound(m.begin(), m.end(), Entry{x, y, 0});
        auto hi = std::upper_bound(m.begin(), m.end(), Entry{x, y, UINT64_MAX});
        got = first(s);
        if (lo == hi) EXPECT_EQ(got, nullptr) << x << "," << y;
        else ASSERT_TRUE(got && *got == (backwards ? *std::prev(hi) : *lo)) << x << "," << y;
        tscan_close(&s);
        vec_free(kk);
      }
    }
  }
  // No key value: the first / last entry.
  ValueVector* none = vec_alloc(nullptr, 0);
  ScanState s;
  tscan_init(&s);
  ASSERT_EQ(iscan_seek_key(table, ix, &s, none, 0, 0), STATUS_OK);
  ASSERT_TRUE(first(s) && *first(s) == m.front());
  ASSERT_EQ(iscan_seek_key(table, ix, &s, none, 0, 1), STATUS_OK);
  ASSERT_TRUE(first(s) && *first(s) == m.back());
  // A NULL key value answers its position and leaves the scan as it was.
  ValueVector* k = key_vector({4, 5});
  vec_get(k, 1)->state = VAL_VALID | VAL_NULL;
  RowId before = s.row;
  EXPECT_EQ(iscan_seek_key(table, ix, &s, k, 2, 0), 2u);
  EXPECT_EQ(code_of(s.row), code_of(before));
  vec_get(k, 1)->node |= NODE_CONSTANT;  // a NULL constant is searched for
  EXPECT_EQ(iscan_seek_key(table, ix, &s, k, 2, 0), STATUS_OK);
  EXPECT_EQ(s.current_page, 0u);
  tscan_close(&s);
  vec_free(k);
  mem_free(none);
}

TEST_F(IdxScanTest, StepsAroundEntriesDeletedUnderTheScan) {
  IndexDef* ix = index(3, 1, INDEX_ORDINARY);
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; i++) add(static_cast<int32_t>(rng() % 500), 0);
  std::set<Entry> m;
  for (const Entry& e : model(1)) m.insert(e);
  auto gone = [&](const RowId& r) {
    m.erase({rows.at(code_of(r)).first, 0, code_of(r)});
    drop(r);
  };
  for (int round = 0; round < 40; round++) {
    bool forward = round % 2 == 0;
    ScanState s;
    tscan_init(&s);
    ASSERT_EQ(forward ? tscan_start(table, ix, &s) : tscan_start_last(table, ix, &s), STATUS_OK);
    std::vector<Entry> seen;
    // The entries the scan must still return: those beyond its position.
    while (s.current_page) {
      Entry at = entry_of(s, 1);
      seen.push_back(at);
      int roll = static_cast<int>(rng() % 10);
      if (roll < 3) {
        gone(s.row);  // the entry the scan stands on, its page held
      } else if (roll < 5 && rows.size() > 1) {
        auto it = rows.begin();
        std::advance(it, rng() % rows.size());
        if (it->first != code_of(s.row)) gone(RowId{static_cast<PageId>(it->first >> 8), (uint8_t)(it->first & 0xFF)});
      }
      ASSERT_EQ(forward ? tscan_next(&s) : tscan_prior(&s), STATUS_OK);
      if (!s.current_page) break;
      Entry now = entry_of(s, 1);
      // The next entry returned is the model's neighbour of the one left.
      if (forward) {
        auto it = m.upper_bound(at);
        ASSERT_TRUE(it != m.end());
        ASSERT_EQ(now, *it) << round;
      } else {
        auto it = m.lower_bound(at);
        ASSERT_TRUE(it != m.begin());
        ASSERT_EQ(now, *std::prev(it)) << round;
      }
      if (rng() % 40 == 0) break;
    }
    tscan_close(&s);
    ASSERT_EQ(btree_check_tree(table, ix), static_cast<int32_t>(rows.size()));
    if (rows.size() < 200) break;
  }
}

TEST_F(IdxScanTest, AUniqueKeySeekIsAnEqualRun) {
  IndexDef* ix = index(3, 1, INDEX_UNIQUE);
  for (int i = 0; i < 600; i++) add(i * 3, 0);
  for (int32_t x : {0, 3, 300, 1797}) {
    for (int backwards = 0; backwards < 2; backwards++) {
      ValueVector* k = key_vector({x});
      ScanState s;
      tscan_init(&s);
      ASSERT_EQ(iscan_seek_key(table, ix, &s, k, 1, (int16_t)backwards), STATUS_OK);
      ASSERT_NE(s.current_page, 0u);
      EXPECT_TRUE(s.flags & TSCAN_EQUAL_RUN);
      EXPECT_EQ(rows.at(code_of(s.row)).first, x);
      ASSERT_EQ(backwards ? tscan_prior(&s) : tscan_next(&s), STATUS_OK);
      EXPECT_EQ(s.current_page, 0u) << "the run ends with the key";
      EXPECT_EQ(tscan_open_scans(), nullptr);
      tscan_close(&s);
      vec_free(k);
    }
  }
}

TEST_F(IdxScanTest, LockModesLockReturnedRowsAndTheGap) {
  IndexDef* ix = index(3, 1, INDEX_ORDINARY);
  std::vector<RowId> r;
  for (int i = 0; i < 10; i++) r.push_back(add(i * 10, 0));
  // b changes the row of key 50: a's scan under lock mode 2 stops before it.
  conn_set_current(b);
  ASSERT_EQ(lock_row_exclusive_read(&r[5]), STATUS_OK);
  conn_set_current(a);
  ScanState s;
  tscan_init(&s);
  s.lock_mode = 2;
  ASSERT_EQ(tscan_start(table, ix, &s), STATUS_OK);
  for (int i = 1; i < 5; i++) ASSERT_EQ(tscan_next(&s), STATUS_OK);
  EXPECT_EQ(code_of(s.row), code_of(r[4]));
  EXPECT_EQ(tscan_next(&s), LOCK_STATUS_HELD);
  EXPECT_EQ(code_of(s.row), code_of(r[4])) << "a refused step stands where it stood";
  EXPECT_EQ(a->blocker, b->handle);
  tscan_close(&s);
  for (Connection* c : {a, b}) {
    conn_set_current(c);
    lock_release_all();
  }
  // A seek for an absent key under lock mode 3 locks what follows the gap
  // through the index: b may not change that row, nor insert into the gap.
  conn_set_current(a);
  ValueVector* k = key_vector({35});
  tscan_init(&s);
  s.lock_mode = 3;
  ASSERT_EQ(iscan_seek_key(table, ix, &s, k, 1, 0), STATUS_OK);
  EXPECT_EQ(s.current_page, 0u);
  conn_set_current(b);
  EXPECT_EQ(lock_row_exclusive_read(&r[4]), LOCK_STATUS_HELD);
  EXPECT_EQ(lock_index_test(&r[4], 3), LOCK_STATUS_HELD);
  EXPECT_EQ(lock_row_exclusive_read(&r[3]), STATUS_OK);
  // Past the last key the end position (the root, slot 255) is locked.
  conn_set_current(a);
  set(vec_get(k, 0), 1000);
  ASSERT_EQ(iscan_seek_key(table, ix, &s, k, 1, 0), STATUS_OK);
  RowId end{ix->root, ROW_NO_SLOT};
  conn_set_current(b);
  EXPECT_EQ(lock_index_test(&end, 3), LOCK_STATUS_HELD);
  // So b may not insert a key after the last one (a phantom) until a ends.
  ValueVector* v = vec_for_table(table);
  set(vec_get(v, 0), 2000);
  set(vec_get(v, 1), 0);
  RowId nr;
  row_insert_image(&nr, table, v);
  ValueVector* kv = keys_of(ix, v);
  EXPECT_NE(btree_insert(table, ix, kv, &nr), STATUS_OK);
  EXPECT_EQ(btree_check_tree(table, ix), 10);
  conn_set_current(a);
  tscan_close(&s);
  lock_release_all();
  conn_set_current(b);
  EXPECT_EQ(btree_insert(table, ix, kv, &nr), STATUS_OK);
  EXPECT_EQ(btree_check_tree(table, ix), 11);
  rows[code_of(nr)] = {2000, 0};
  mem_free(kv);
  vec_free(v);
  lock_release_all();
  // A backward seek under lock mode 3: an absent key locks its gap (what
  // follows it) and finds nothing; a present one locks the entry after its
  // position first, then stands on the last equal key, locked too.
  conn_set_current(a);
  for (int32_t x : {45, 40}) {
    set(vec_get(k, 0), x);
    tscan_init(&s);
    s.lock_mode = 3;
    ASSERT_EQ(iscan_seek_key(table, ix, &s, k, 1, 1), STATUS_OK);
    conn_set_current(b);
    EXPECT_EQ(lock_index_test(&r[5], 3), LOCK_STATUS_HELD) << x;
    EXPECT_EQ(lock_index_test(&r[6], 3), STATUS_OK) << x;
    if (x == 45) {
      EXPECT_EQ(s.current_page, 0u);
      EXPECT_EQ(lock_index_test(&r[4], 3), STATUS_OK);
    } else {
      EXPECT_EQ(code_of(s.row), code_of(r[4]));
      EXPECT_EQ(lock_index_test(&r[4], 3), LOCK_STATUS_HELD);
    }
    conn_set_current(a);
    tscan_close(&s);
    lock_release_all();
  }
  conn_set_current(a);
  tscan_close(&s);
  vec_free(k);
}

TEST_F(IdxScanTest, FindKeyAndKeyExistsAgreeWithTheModel) {
  IndexDef* ix = index(3, 1, INDEX_ORDINARY);
  std::mt19937 rng(3);
  std::vector<RowId> all;
  for (int i = 0; i < 1500; i++) all.push_back(add(static_cast<int32_t>(rng() % 400), 0));
  for (size_t i = 0; i < all.size(); i += 3) drop(all[i]);
  std::map<int32_t, std::set<uint64_t>> by_key;
  for (auto& [code, k] : rows) by_key[k.first].insert(code);
  for (int32_t x = -1; x <= 400; x++) {
    ValueVector* k = key_vector({x});
    RowId found{0, ROW_NO_SLOT};
    int16_t got = iscan_find_key(table, ix, k, &found);
    ASSERT_EQ(got, by_key.count(x) ? 1 : 0) << x;
    if (got) { EXPECT_TRUE(by_key[x].count(code_of(found))) << x; }
    vec_free(k);
  }
  ValueVector* v = vec_for_table(table);
  for (size_t i = 0; i < all.size(); i++) {
    bool there = rows.count(code_of(all[i])) != 0;
    int32_t x = there ? rows[code_of(all[i])].first : 0;
    if (!there) continue;
    set(vec_get(v, 0), x);
    EXPECT_EQ(iscan_key_exists(table, ix, v, &all[i]), 1);
  }
  set(vec_get(v, 0), 7);
  EXPECT_EQ(iscan_key_exists(table, ix, v, &all[0]), 0);  // a deleted row
  vec_free(v);
}

// The other task of the build test: deletes the row the build's scan stands
// on at every switch point.
TableDef* g_table;
std::map<uint64_t, Key>* g_rows;
int g_deleted;
void delete_under_the_build() {
  for (ScanState* s = tscan_open_scans(); s; s = s->next) {
    if (s->kind != TSCAN_KIND_TABLE || !s->current_page || (s->flags & TSCAN_ON_NEXT) ||
        !g_rows->count(code_of(s->row)))
      continue;
    RowId r = s->row;
    row_delete_now(&r, g_table);
    g_rows->erase(code_of(r));
    g_deleted++;
    return;
  }
}

TEST_F(IdxScanTest, ABuildHoldsUpWhenAnotherTaskDeletesRowsAtEverySwitch) {
  for (int i = 0; i < 800; i++) add(i % 97, i);
  IndexDef* ix = index(3, 1, INDEX_ORDINARY);
  ix->flags2 = 0;
  g_table = table;
  g_rows = &rows;
  g_deleted = 0;
  sched_set_switch_hook(delete_under_the_build);
  ASSERT_EQ(btree_build_index(table, ix), STATUS_OK);
  sched_set_switch_hook(nullptr);
  EXPECT_GT(g_deleted, 3);
  EXPECT_EQ(btree_check_tree(table, ix), static_cast<int32_t>(rows.size()));
  EXPECT_EQ(walk(ix, true), model(1));
}

TEST_F(IdxScanTest, ABulkLoadPicksACachedPageWithRoomNearTheKey) {
  IndexDef* ix = index(3, 1, INDEX_ORDINARY);
  // Rows of keys 0..399 fill pages in key order; the last pages have room.
  for (int i = 0; i < 400; i++) add(i, 0);
  ValueVector* v = vec_for_table(table);
  // Every page keeps some room (the free-space hints leave it): the page of
  // the key's neighbours is chosen.
  for (int32_t x : {0, 200, 399}) {
    set(vec_get(v, 0), x);
    row_pick_insert_page(table, ix, v);
    RowId of_key{0, ROW_NO_SLOT};
    ValueVector* k = key_vector({x});
    ASSERT_EQ(iscan_find_key(table, ix, k, &of_key), 1);
    vec_free(k);
    EXPECT_EQ(table->storage->insert_page, of_key.page) << x;
  }
  // Pages that are not in the cache are not looked at.
  cache_flush(0, -1);
  cache_drop_pages(0);
  set(vec_get(v, 0), 200);
  row_pick_insert_page(table, ix, v);
  EXPECT_EQ(table->storage->insert_page, 0u);
  vec_free(v);

  // The bulk-change mark names the connection and the mode.
  cache_begin_bulk_change(1);
  EXPECT_EQ(db_current->bulk_holder, (int16_t)a->handle);
  EXPECT_EQ(db_current->bulk_mode, 1);
  cache_end_bulk_change();
  EXPECT_EQ(db_current->bulk_holder, -1);
  EXPECT_EQ(db_current->bulk_mode, 0);
}

}  // namespace
