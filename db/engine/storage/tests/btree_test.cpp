// B-tree indexes: a model-based random workload with page and tree checks and
// open scans that must follow their entries; uniqueness, foreign keys with
// placeholder parents and their outstanding counts; refusals that leave the
// index and the parent table as they were; replace and rollback without
// refusable locks.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/catalog/catalog.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/storage/btree.h"
#include "engine/storage/idxscan.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablepage.h"
#include "engine/storage/tablescan.h"
#include "storage_fixture.h"

namespace {

using Entry = std::pair<int32_t, uint64_t>;  // key, row id as page << 8 | slot

uint64_t row_code(const RowId& r) { return (uint64_t)r.page << 8 | r.slot; }
RowId row_of(uint64_t code) { return RowId{static_cast<PageId>(code >> 8), static_cast<uint8_t>(code & 0xFF)}; }
RowId row_number(uint32_t n) { return RowId{0x100 + n / 250, static_cast<uint8_t>(n % 250)}; }

// The integer of a stored key part (trailing repeats restored).
int32_t key_int(const uint8_t* part) {
  uint8_t n = part[0] & 0x7F, be[4];
  for (int i = 0; i < 4; i++) be[i] = i < n ? part[1 + i] : part[n];
  uint32_t u = (uint32_t)be[0] << 24 | (uint32_t)be[1] << 16 | (uint32_t)be[2] << 8 | be[3];
  return static_cast<int32_t>(u ^ 0x80000000u);
}

struct LockLog {
  int calls = 0;
  int restore_calls = 0;
  int allowed = 1 << 30;    // requests granted before refusals start
  int refuse_mode = -1;     // -1 any mode
};
LockLog* g_locks;
Status lock_hook(const RowId*, int16_t mode, int16_t restore) {
  g_locks->calls++;
  if (restore) g_locks->restore_calls++;
  if (g_locks->allowed > 0) {
    g_locks->allowed--;
    return STATUS_OK;
  }
  if (g_locks->refuse_mode >= 0 && mode != g_locks->refuse_mode) return STATUS_OK;
  return STATUS(0x7048, 0x040A);
}

class BtreeTest : public sqlt::StorageTest {
 protected:
  TableDef* parent = nullptr;
  Value* value = nullptr;
  ValueVector* keys = nullptr;

  void SetUp() override {
    StorageTest::SetUp();
    restart_cache(11, 24, 29);  // room for the whole tree of the random workload
    create_database(dir.file("b.db"));
    // Names compare through the database's case table: the identity here.
    for (int i = 0; i < 256; i++) db_current->case_fold[i] = db_current->sort_order[i] = static_cast<uint8_t>(i);
    parent = table(30, "P");
    value = val_alloc(nullptr, 0);
    val_set_type(value, TYPE_INT, 4, 0);
    value->state = VAL_VALID;
    keys = vec_alloc(nullptr, 1);
    vec_set(keys, 0, value);
  }
  void TearDown() override {
    btree_set_lock_hook(nullptr);
    g_locks = nullptr;
    db_current->open_scans = nullptr;
    while (db_current->fk_pending) btree_fk_counts_clear(), db_current->fk_pending = nullptr;
    mem_free(keys);
    val_free(value);
    while (db_current->catalog[0]) cat_tabledef_free(static_cast<TableDef*>(db_current->catalog[0]));
    StorageTest::TearDown();
  }
  TableDef* table(uint16_t id, const char* name) {
    TableDef* t = cat_tabledef_make(nullptr, id, 0, 0, name);
    cat_column_new(t, 1, TYPE_INT, 4, 0, COLUMN_NULLABLE);
    cat_number_columns(t);
    cat_tabledef_link(t);
    return t;
  }
  IndexDef* index(TableDef* t, uint16_t id, uint8_t flags, PageId root = 0) {
    IndexDef* ix = cat_index_def_new(t, 1);
    ix->id = id;
    ix->flags = static_cast<uint8_t>(flags | INDEX_PREFIX_DECIDES);
    cat_index_set_column(ix, t->columns, 0, 1);
    ix->prefix_columns = 1;
    ix->prefix_bytes = 5;
    ix->last_prefix_length = 4;
    ix->flags2 = BT_BUILT;
    ix->root = root ? root : btree_create(t);
    return ix;
  }
  Status insert(TableDef* t, IndexDef* ix, int32_t key, const RowId& row) {
    value->d.i32 = key;
    value->state = VAL_VALID;
    return btree_insert(t, ix, keys, &row);
  }
  Status remove(TableDef* t, IndexDef* ix, int32_t key, const RowId& row) {
    value->d.i32 = key;
    value->state = VAL_VALID;
    return btree_delete(t, ix, keys, &row);
  }
  // The leaf entries of the tree in order, from the leftmost leaf along the chain.
  std::vector<Entry> leaf_entries(IndexDef* ix, uint16_t lead = 0) {
    std::vector<Entry> out;
    PageId page = ix->root;
    for (;;) {
      uint8_t* p = page_fix_read(page);
      bool leaf = p[4] & BT_LEAF;
      PageId next = leaf ? 0 : bt_entry_child(bt_entry(p, 0));
      page_release(p);
      if (leaf) break;
      page = next;
    }
    while (page) {
      uint8_t* p = page_fix_read(page);
      uint16_t n = reinterpret_cast<PageHeader*>(p)->count;
      for (uint16_t i = 0; i < n; i++) {
        RowId r;
        memcpy(&r, bt_entry(p, i), sizeof r);
        out.push_back({key_int(bt_entry_key(p, i) + lead), row_code(r)});
      }
      page = reinterpret_cast<PageHeader*>(p)->link2;
      page_release(p);
    }
    return out;
  }
  int32_t pending(uint16_t table_id, uint16_t index_id) {
    for (auto* r = static_cast<FkPendingCount*>(db_current->fk_pending); r; r = r->next)
      if (r->table_id == table_id && r->index_id == index_id) return r->count;
    return 0;
  }
  uint32_t used_slots(TableDef* t) {
    uint32_t used = 0;
    for (PageId page = t->storage->first_page; page;) {
      uint8_t* p = page_fix_read(page);
      for (uint16_t s = 0; s < tpage_slot_count(p); s++) used += tpage_slot_word(p, s) != 0;
      page = reinterpret_cast<PageHeader*>(p)->link2;
      page_release(p);
    }
    return used;
  }
};

// The entry an open scan names (key, row), or none.
bool scan_entry(const ScanState& s, Entry* out) {
  if (!s.current_page) return false;
  uint8_t* p = page_fix_read(s.current_page);
  uint16_t n = reinterpret_cast<PageHeader*>(p)->count;
  bool ok = s.slot < n && s.count == n;
  if (ok) {
    RowId r;
    memcpy(&r, bt_entry(p, s.slot), sizeof r);
    *out = {key_int(bt_entry_key(p, s.slot)), row_code(r)};
  }
  page_release(p);
  return ok;
}

TEST_F(BtreeTest, RandomWorkloadAgreesWithModelThroughSplitsShiftsAndCollapses) {
  const char* env = getenv("KV_BTREE_MODEL_OPS");
  const int ops = env ? atoi(env) : 100000;
  IndexDef* ix = index(parent, 3, INDEX_ORDINARY);
  const PageId root = ix->root;
  std::set<Entry> model;
  std::mt19937 rng(20261221);
  uint32_t next_row = 0;
  ScanState scans[4];
  Entry scan_at[4];
  for (auto& s : scans) tscan_init(&s);
  int max_depth = 0;
  bool collapsed_to_leaf = false;

  auto aim = [&](int i) {  // puts scan i on a random entry
    tscan_reset(&scans[i]);
    if (model.empty()) return;
    auto it = model.begin();
    std::advance(it, rng() % std::min<size_t>(model.size(), 64));
    IndexCursor c = {};
    c.table = parent;
    c.index = ix;
    c.keys = keys;
    value->d.i32 = it->first;
    c.op_row = row_of(it->second);
    ASSERT_TRUE(iscan_descend(&c));
    max_depth = std::max<int>(max_depth, c.depth);
    ASSERT_EQ(tscan_start_at_index_cursor(&scans[i], &c), STATUS_OK);
    ASSERT_EQ((int)scans[i].slot, (int)c.leaf_entry);
    tscan_release_page(&scans[i]);  // a plan holds no page between its fetches
    scan_at[i] = *it;
  };
  // Checks the pages on the path to the entry and the leaf's neighbours.
  auto check_touched = [&](int32_t key, const RowId& row) {
    IndexCursor c = {};
    c.table = parent;
    c.index = ix;
    c.keys = keys;
    value->d.i32 = key;
    c.op_row = row;
    ASSERT_TRUE(iscan_descend(&c));
    max_depth = std::max<int>(max_depth, c.depth);
    auto* h = reinterpret_cast<PageHeader*>(c.page);
    PageId around[2] = {h->link1, h->link2};
    page_release(c.page);
    for (uint16_t l = 0; l <= c.depth; l++) ASSERT_EQ(btree_check_page(ix, c.path[l].page), 1) << "level " << l;
    for (PageId n : around)
      if (n) { ASSERT_EQ(btree_check_page(ix, n), 1); }
  };

  for (int op = 0; op < ops; op++) {
    bool growing = op < ops * 6 / 10;
    int roll = static_cast<int>(rng() % 100);
    int32_t key = static_cast<int32_t>(rng() % 4000) - 2000;
    RowId row;
    Entry gone{0, 0};
    bool removed = false;
    if (roll < 3) {  // an entry that is not there
      row = row_number(0xFFFFFF);
      ASSERT_EQ(remove(parent, ix, key, row), BT_STATUS_NO_ENTRY);
    } else if (model.empty() || roll < (growing ? 70 : 30)) {
      row = row_number(next_row++);
      ASSERT_EQ(insert(parent, ix, key, row), STATUS_OK);
      model.insert({key, row_code(row)});
    } else {
      auto it = model.lower_bound({key, 0});
      if (it == model.end()) it = model.begin();
      gone = *it;
      key = it->first;
      row = row_of(it->second);
      ASSERT_EQ(remove(parent, ix, key, row), STATUS_OK);
      model.erase(it);
      removed = true;
    }
    check_touched(key, row);
    // Open scans still name their entry; one whose entry went names the next.
    for (int i = 0; i < 4; i++) {
      Entry now;
      if (removed && scans[i].current_page && scan_at[i] == gone) {
        ASSERT_TRUE(scans[i].flags & TSCAN_ON_NEXT);
        auto after = model.upper_bound(gone);
        if (after == model.end()) {
          ASSERT_TRUE(!scans[i].current_page || !scan_entry(scans[i], &now));
        } else {
          ASSERT_TRUE(scan_entry(scans[i], &now)) << "op " << op;
          ASSERT_EQ(now, *after) << "op " << op;
        }
        aim(i);
      } else if (scans[i].current_page) {
        ASSERT_TRUE(scan_entry(scans[i], &now)) << "op " << op << " scan " << i;
        ASSERT_EQ(now, scan_at[i]) << "op " << op << " scan " << i;
      }
      if (!scans[i].current_page || rng() % 500 == 0) aim(i);
    }
    if (op % 1000 == 999 || op + 1 == ops) {
      ASSERT_EQ(btree_check_tree(parent, ix), static_cast<int32_t>(model.size())) << "op " << op;
      ASSERT_EQ(leaf_entries(ix), std::vector<Entry>(model.begin(), model.end()));
      ASSERT_EQ(ix->root, root);
      uint8_t* r = page_fix_read(root);
      ASSERT_TRUE(r[4] & BT_ROOT);
      if (!growing && max_depth >= 2 && (r[4] & BT_LEAF)) collapsed_to_leaf = true;
      page_release(r);
    }
  }
  // Empty the tree: the root collapses back to an empty leaf.
  for (auto& s : scans) tscan_close(&s);
  for (const Entry& e : std::vector<Entry>(model.begin(), model.end()))
    ASSERT_EQ(remove(parent, ix, e.first, row_of(e.second)), STATUS_OK);
  ASSERT_EQ(btree_check_tree(parent, ix), 0);
  uint8_t* r = page_fix_read(root);
  EXPECT_TRUE((r[4] & BT_LEAF) && (r[4] & BT_ROOT));
  EXPECT_EQ(reinterpret_cast<PageHeader*>(r)->count, 0);
  page_release(r);
  if (ops >= 20000) {
    EXPECT_GE(max_depth, 2) << "the workload should grow the tree past one interior level";
    (void)collapsed_to_leaf;
  }
}

TEST_F(BtreeTest, EqualKeysShareTheirBytesAndSequentialKeysSplitIntoNewLeaves) {
  IndexDef* ix = index(parent, 3, INDEX_ORDINARY);
  for (uint32_t i = 0; i < 50; i++) ASSERT_EQ(insert(parent, ix, 77, row_number(i)), STATUS_OK);
  uint8_t* p = page_fix_read(ix->root);
  auto* h = reinterpret_cast<PageHeader*>(p);
  EXPECT_EQ(h->count, 50);
  // One key of 5 bytes (0x84, 0x80, 0, 0, 0x4D) for all 50 entries.
  EXPECT_EQ(h->data_start, db_current->body_length - 5);
  page_release(p);
  for (uint32_t i = 0; i < 2000; i++) ASSERT_EQ(insert(parent, ix, 1000 + static_cast<int32_t>(i), row_number(100 + i)), STATUS_OK);
  EXPECT_EQ(btree_check_tree(parent, ix), 2050);
  p = page_fix_read(ix->root);
  EXPECT_FALSE(p[4] & BT_LEAF);  // the root became an interior page, its id kept
  page_release(p);
  // Deleting from the middle of the shared run keeps the key for the rest.
  for (uint32_t i = 0; i < 50; i += 2) ASSERT_EQ(remove(parent, ix, 77, row_number(i)), STATUS_OK);
  EXPECT_EQ(btree_check_tree(parent, ix), 2025);
  EXPECT_EQ(remove(parent, ix, 77, row_number(0)), BT_STATUS_NO_ENTRY);
  // Emptied: every page below the root goes, the root is an empty leaf;
  // dropped: the root goes too.
  const PageId root = ix->root;
  btree_empty_index(ix, 0);
  EXPECT_EQ(ix->root, root);
  EXPECT_EQ(btree_check_tree(parent, ix), 0);
  EXPECT_EQ(insert(parent, ix, 5, row_number(5)), STATUS_OK);
  btree_empty_index(ix, 1);
  EXPECT_EQ(ix->root, 0u);
  EXPECT_EQ(remove(parent, ix, 5, row_number(5)), BT_STATUS_NO_ENTRY);
  IndexDef* unbuilt = index(parent, 4, INDEX_ORDINARY);
  unbuilt->flags2 = 0;
  EXPECT_EQ(insert(parent, unbuilt, 1, row_number(1)), BT_STATUS_NO_PARENT);
  EXPECT_EQ(remove(parent, unbuilt, 1, row_number(1)), BT_STATUS_NO_PARENT);
}

TEST_F(BtreeTest, EmptyingInAnyOrderFreesLeavesRepairsParentsAndCollapsesTheRoot) {
  const int kKeys = 6000;
  for (int order = 0; order < 3; order++) {
    IndexDef* ix = index(parent, static_cast<uint16_t>(10 + order), INDEX_ORDINARY);
    const PageId root = ix->root;
    for (int k = 0; k < kKeys; k++) ASSERT_EQ(insert(parent, ix, k, row_number(k)), STATUS_OK);
    std::vector<int> seq(kKeys);
    for (int i = 0; i < kKeys; i++)
      seq[i] = order == 0 ? i : order == 1 ? kKeys - 1 - i : (i % 2 ? kKeys / 2 + i / 2 : kKeys / 2 - 1 - i / 2);
    for (int i = 0; i < kKeys; i++) {
      ASSERT_EQ(remove(parent, ix, seq[i], row_number(seq[i])), STATUS_OK) << "order " << order << " at " << i;
      if (i % 250 == 0) { ASSERT_EQ(btree_check_tree(parent, ix), kKeys - 1 - i) << "order " << order << " at " << i; }
    }
    ASSERT_EQ(ix->root, root);
    uint8_t* r = page_fix_read(root);
    EXPECT_TRUE((r[4] & BT_LEAF) && (r[4] & BT_ROOT)) << "order " << order;
    EXPECT_EQ(reinterpret_cast<PageHeader*>(r)->count, 0);
    page_release(r);
  }
}

TEST_F(BtreeTest, TiedPrefixesAreDecidedByTheRowAndIndexesBuildFromStoredRows) {
  TableDef* t = cat_tabledef_make(nullptr, 40, 0, 0, "S");
  cat_column_new(t, 1, TYPE_STRING, 30, 0, 0);
  cat_number_columns(t);
  cat_tabledef_link(t);
  // A unique index whose stored prefix holds 4 bytes of the text: no more.
  IndexDef* ix = cat_index_def_new(t, 1);
  ix->id = 5;
  ix->flags = INDEX_UNIQUE;
  cat_index_set_column(ix, t->columns, 0, 1);
  ix->prefix_columns = 1;
  ix->prefix_bytes = 5;
  ix->last_prefix_length = 4;
  ix->root = btree_create(t);
  const char* texts[] = {"abcdef-2", "abcdef-1", "abcd", "abce", "abcdef-3", "zz"};
  std::vector<RowId> rows;
  ValueVector* row = vec_for_table(t);
  for (const char* x : texts) {
    type_from_host(vec_get(row, 0), x, 0);
    RowId r;
    row_insert_image(&r, t, row);
    rows.push_back(r);
  }
  ASSERT_EQ(btree_build_index(t, ix), STATUS_OK);
  EXPECT_EQ(btree_check_tree(t, ix), 6);
  EXPECT_EQ(btree_count_rows_check(t, ix), 1);
  // A text equal on the prefix but not in the row is no duplicate; an equal one is.
  ValueVector* k = vec_alloc(nullptr, 1);
  vec_set(k, 0, vec_get(row, 0));
  type_from_host(vec_get(row, 0), "abcdef-1", 0);
  RowId other = row_number(77);
  EXPECT_EQ(btree_insert(t, ix, k, &other), BT_STATUS_DUPLICATE);
  // The entries lie in text order: the row decided between the tied prefixes.
  IndexCursor c = {};
  c.table = t;
  c.index = ix;
  c.keys = k;
  c.flags = ICUR_ANY_ROW;
  for (int i : {1, 0, 4}) {
    type_from_host(vec_get(row, 0), texts[i], 0);
    ASSERT_TRUE(iscan_descend(&c));
    EXPECT_EQ(c.result, CMP_EQUAL) << texts[i];
    EXPECT_EQ(memcmp(&c.op_row, &rows[i], sizeof(RowId)), 0) << texts[i];
    page_release(c.page);
  }
  std::vector<uint16_t> slots_in_order;
  uint8_t* p = page_fix_read(ix->root);
  for (uint16_t i = 0; i < 6; i++) {
    RowId r;
    memcpy(&r, bt_entry(p, i), sizeof r);
    slots_in_order.push_back(r.slot);
  }
  page_release(p);
  EXPECT_EQ(slots_in_order, (std::vector<uint16_t>{rows[2].slot, rows[1].slot, rows[0].slot, rows[4].slot,
                                                    rows[3].slot, rows[5].slot}));
  btree_delete_index_entries(t->id, ix);
  EXPECT_EQ(btree_check_tree(t, ix), 0);
  mem_free(k);
  vec_free(row);
}

TEST_F(BtreeTest, OlderFormatReckonsNineByteEntriesAndSurvivesAReopen) {
  // A database of format version 9 stores index pages in the older layout.
  std::string name = dir.file("old.db");
  Database* db = create_database(name, 11, 0x5EED0000, 9);
  for (int i = 0; i < 256; i++) db->case_fold[i] = db->sort_order[i] = static_cast<uint8_t>(i);
  TableDef* t = table(50, "O");
  IndexDef* ix = index(t, 3, INDEX_ORDINARY);
  for (int k = 0; k < 5000; k++) ASSERT_EQ(insert(t, ix, (k * 7919) % 5000, row_number(k)), STATUS_OK);
  ASSERT_EQ(btree_check_tree(t, ix), 5000);
  PageId root = ix->root;
  cat_tabledef_free(t);
  close_database();
  ASSERT_EQ(open_database(name), 0);
  for (int i = 0; i < 256; i++) db_current->case_fold[i] = db_current->sort_order[i] = static_cast<uint8_t>(i);
  t = table(50, "O");
  ix = index(t, 3, INDEX_ORDINARY, root);
  EXPECT_EQ(btree_check_tree(t, ix), 5000);
  auto entries = leaf_entries(ix);
  ASSERT_EQ(entries.size(), 5000u);
  for (int k = 0; k < 5000; k++) EXPECT_EQ(entries[k].first, k);
}

TEST_F(BtreeTest, ADescentDeeperThanThePathStopsWithAnAssertion) {
  IndexDef* ix = index(parent, 3, INDEX_ORDINARY);
  // A damaged tree: the root as an interior page whose only child is itself.
  uint8_t* r = page_fix_write(ix->root);
  r[4] = static_cast<uint8_t>(r[4] & ~BT_LEAF);
  memset(bt_entry(r, 0), 0, INDEX_INTERIOR_ENTRY);
  PageId self = ix->root;
  memcpy(bt_entry(r, 0) + 8, &self, 4);
  page_release_changed(r);
  static IndexDef* s_ix;
  static TableDef* s_t;
  static ValueVector* s_k;
  s_ix = ix;
  s_t = parent;
  s_k = keys;
  EXPECT_EQ(sqlt::assertion_of([] {
              IndexCursor c = {};
              c.table = s_t;
              c.index = s_ix;
              c.keys = s_k;
              iscan_descend(&c);
            }),
            51101);
}

TEST_F(BtreeTest, DescentsFindTheFirstAndTheLastOfEqualKeys) {
  IndexDef* ix = index(parent, 3, INDEX_ORDINARY);
  // Three rows per key, inserted out of order, over many leaves.
  for (int i = 0; i < 3000; i++) {
    int k = (i * 7919) % 1000;
    ASSERT_EQ(insert(parent, ix, k, row_number(static_cast<uint32_t>(k * 3 + (i / 1000)))), STATUS_OK);
  }
  auto entry_at = [](IndexCursor& c) {
    RowId r;
    memcpy(&r, bt_entry(c.page, c.leaf_entry), sizeof r);
    return r;
  };
  for (int k : {0, 1, 499, 500, 998, 999}) {
    for (uint8_t mode : {uint8_t(ICUR_ANY_ROW), uint8_t(ICUR_ANY_ROW | ICUR_LAST_EQUAL)}) {
      IndexCursor c = {};
      c.table = parent;
      c.index = ix;
      c.keys = keys;
      c.flags = mode;
      value->d.i32 = k;
      ASSERT_TRUE(iscan_descend(&c));
      EXPECT_EQ(c.result, CMP_EQUAL) << k;
      RowId want = row_number(static_cast<uint32_t>(k * 3 + ((mode & ICUR_LAST_EQUAL) ? 2 : 0)));
      RowId got = entry_at(c);
      EXPECT_EQ(row_code(got), row_code(want)) << "key " << k << " mode " << int(mode);
      page_release(c.page);
    }
  }
  // A key between the stored ones: not equal, positioned before the next one.
  IndexCursor c = {};
  c.table = parent;
  c.index = ix;
  c.keys = keys;
  c.flags = ICUR_ANY_ROW;
  value->d.i32 = 5000;
  ASSERT_TRUE(iscan_descend(&c));
  EXPECT_EQ(c.result, CMP_GREATER);
  EXPECT_EQ(c.leaf_entry, c.path[c.depth].count);
  EXPECT_EQ(iscan_next_leaf(&c), 0);  // the last leaf
  ASSERT_EQ(iscan_prior_leaf(&c), 1);
  EXPECT_EQ(c.leaf_entry, c.path[c.depth].count - 1);
  page_release(c.page);
}

TEST_F(BtreeTest, KeyFractionEstimatesAreProportionalAndClamped) {
  IndexDef* ix = index(parent, 3, INDEX_ORDINARY);
  EXPECT_EQ(iscan_estimate_key_fraction(parent, ix, keys, 0), 0);  // no rows
  for (int k = 0; k < 40; k++) ASSERT_EQ(insert(parent, ix, k, row_number(k)), STATUS_OK);
  // One leaf: the entry over the table's row count, which may lag behind the
  // entries; never above 100%.
  parent->storage->row_count = 10;
  value->d.i32 = 20;
  EXPECT_EQ(iscan_estimate_key_fraction(parent, ix, keys, 0), 25600);
  parent->storage->row_count = 40;
  EXPECT_EQ(iscan_estimate_key_fraction(parent, ix, keys, 0), 12800);
  for (int k = 40; k < 20000; k++) ASSERT_EQ(insert(parent, ix, k, row_number(k)), STATUS_OK);
  parent->storage->row_count = 20000;
  // Over several levels: 0 below every key, all above every key, never
  // decreasing in between, and past equal keys never before them.
  int last = -1;
  for (int32_t key = -5; key <= 20005; key += 1000) {
    value->d.i32 = key;
    int f = iscan_estimate_key_fraction(parent, ix, keys, 0);
    int g = iscan_estimate_key_fraction(parent, ix, keys, 1);
    EXPECT_GE(f, last) << key;
    EXPECT_GE(g, f) << key;
    EXPECT_LE(g, 25600);
    last = f;
  }
  value->d.i32 = -5;
  EXPECT_EQ(iscan_estimate_key_fraction(parent, ix, keys, 0), 0);
  value->d.i32 = 1 << 30;
  EXPECT_EQ(iscan_estimate_key_fraction(parent, ix, keys, 1), 25600);
}

TEST_F(BtreeTest, UniqueAndPrimaryKeysRefuseDuplicatesAndNullParts) {
  IndexDef* uq = index(parent, 2, INDEX_UNIQUE);
  IndexDef* pk = index(parent, 0, INDEX_UNIQUE | INDEX_CONSTRAINT | INDEX_PRIMARY_KEY);
  for (int32_t k = 0; k < 500; k++) {
    ASSERT_EQ(insert(parent, uq, k, row_number(k)), STATUS_OK);
    ASSERT_EQ(insert(parent, pk, k, row_number(k)), STATUS_OK);
  }
  EXPECT_EQ(insert(parent, uq, 250, row_number(9000)), BT_STATUS_DUPLICATE);
  EXPECT_EQ(insert(parent, pk, 499, row_number(9000)), BT_STATUS_DUPLICATE_PRIMARY);
  EXPECT_EQ(insert(parent, pk, 0, row_number(9000)), BT_STATUS_DUPLICATE_PRIMARY);
  value->state = VAL_NULL | VAL_VALID;
  RowId r = row_number(9001);
  EXPECT_EQ(btree_insert(parent, uq, keys, &r), BT_STATUS_NULL_KEY);
  EXPECT_EQ(btree_check_tree(parent, uq), 500);
  EXPECT_EQ(btree_check_tree(parent, pk), 500);
  ASSERT_EQ(remove(parent, uq, 250, row_number(250)), STATUS_OK);
  EXPECT_EQ(insert(parent, uq, 250, row_number(9000)), STATUS_OK);
}

TEST_F(BtreeTest, ForeignKeysCheckParentsAndDeferWithPlaceholders) {
  TableDef* child = table(31, "C");
  IndexDef* pk = index(parent, 0, INDEX_UNIQUE | INDEX_CONSTRAINT | INDEX_PRIMARY_KEY);
  IndexDef* fk = index(child, 1, INDEX_CONSTRAINT | INDEX_FOREIGN_KEY, pk->root);
  fk->owner = parent->id;
  const RowId p5 = row_number(5), c1 = row_number(1001), c2 = row_number(1002);
  ASSERT_EQ(insert(parent, pk, 5, p5), STATUS_OK);
  // A parent row exists: the child's entry carries its row id.
  ASSERT_EQ(insert(child, fk, 5, c1), STATUS_OK);
  EXPECT_EQ(insert(child, fk, 6, c2), BT_STATUS_NO_PARENT);
  // A referenced primary key cannot go unless checks are deferred.
  EXPECT_EQ(remove(parent, pk, 5, p5), BT_STATUS_REFERENCED);
  EXPECT_EQ(btree_check_tree(parent, pk), 2);

  // Checked at commit: a missing parent becomes a placeholder key row.
  db_current->options[0] |= DBO1_WAIT_FOR_COMMIT;
  ASSERT_EQ(insert(child, fk, 6, c2), STATUS_OK);
  EXPECT_EQ(pending(parent->id, fk->id), 1);
  EXPECT_EQ(used_slots(parent), 1u);
  const char* tname = nullptr;
  const char* iname = nullptr;
  EXPECT_EQ(btree_fk_find_violation(&tname, &iname), BT_STATUS_NO_PARENT);
  EXPECT_STREQ(tname, "C");
  EXPECT_EQ(btree_fk_has_pending(parent, child), 1);
  db_current->options[0] &= static_cast<uint8_t>(~DBO1_WAIT_FOR_COMMIT);
  // The real parent arrives: the placeholder goes, the reference becomes real.
  const RowId p6 = row_number(6);
  ASSERT_EQ(insert(parent, pk, 6, p6), STATUS_OK);
  EXPECT_EQ(pending(parent->id, fk->id), 0);
  EXPECT_EQ(used_slots(parent), 0u);
  EXPECT_EQ(btree_fk_has_pending(parent, child), 0);
  EXPECT_EQ(btree_check_tree(parent, pk), 4);
  EXPECT_EQ(remove(parent, pk, 6, p6), BT_STATUS_REFERENCED);

  // Deferred delete of a referenced primary key leaves a placeholder parent.
  db_current->options[0] |= DBO1_WAIT_FOR_COMMIT;
  ASSERT_EQ(remove(parent, pk, 6, p6), STATUS_OK);
  EXPECT_EQ(pending(parent->id, fk->id), 1);
  EXPECT_EQ(used_slots(parent), 1u);
  // The last reference goes: the placeholder row and the count go too.
  ASSERT_EQ(remove(child, fk, 6, c2), STATUS_OK);
  EXPECT_EQ(pending(parent->id, fk->id), 0);
  EXPECT_EQ(used_slots(parent), 0u);
  EXPECT_EQ(btree_check_tree(parent, pk), 2);
  btree_fk_counts_clear();
  // A foreign key whose parent table is gone finds no parent.
  fk->owner = 99;
  EXPECT_EQ(insert(child, fk, 5, row_number(1003)), BT_STATUS_NO_PARENT);
  EXPECT_EQ(remove(child, fk, 5, c1), BT_STATUS_NO_ENTRY);
}

// A placeholder parent is a key row: removed when its last reference goes
// also from a parent table whose rows have long values, which a key row does
// not hold (read as a full row of that table, it would run past its image).
// Both ways to a placeholder: a NULL reference, and a missing parent while
// the check waits for the commit; each done twice.
TEST_F(BtreeTest, PlaceholdersOfAParentWithLongValuesGoWithTheirLastReference) {
  TableDef* wide = cat_tabledef_make(nullptr, 32, 0, 0, "W");
  cat_column_new(wide, 1, TYPE_INT, 4, 0, COLUMN_NULLABLE);
  cat_column_new(wide, 2, TYPE_VARCHAR, 20, 0, 0);
  cat_column_new(wide, 3, TYPE_DECIMAL, 8, 2, COLUMN_NULLABLE);
  cat_column_new(wide, 4, TYPE_LONG_VARCHAR, 32767, 0, COLUMN_NULLABLE);
  cat_column_new(wide, 5, TYPE_DATE, 4, 0, COLUMN_NULLABLE);
  cat_number_columns(wide);
  cat_tabledef_link(wide);
  wide->flags |= TABLE_LONG_VALUES;
  TableDef* child = table(31, "C");
  IndexDef* pk = index(wide, 0, INDEX_UNIQUE | INDEX_CONSTRAINT | INDEX_PRIMARY_KEY);
  // A nullable reference, as the catalog makes one.
  IndexDef* fk = index(child, 1, INDEX_CONSTRAINT | INDEX_FOREIGN_KEY | INDEX_ORDINARY, pk->root);
  fk->owner = wide->id;
  struct Case {
    bool null_key;
    bool wait_for_commit;
  } cases[] = {{true, false}, {false, true}, {true, false}, {false, true}};
  uint32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    if (c.wait_for_commit) db_current->options[0] |= DBO1_WAIT_FOR_COMMIT;
    const RowId r = row_number(1000 + n++);
    value->d.i32 = 6;
    value->state = c.null_key ? VAL_NULL | VAL_VALID : VAL_VALID;
    ASSERT_EQ(btree_insert(child, fk, keys, &r), STATUS_OK);
    EXPECT_EQ(used_slots(wide), 1u);
    value->state = c.null_key ? VAL_NULL | VAL_VALID : VAL_VALID;
    EXPECT_EQ(btree_delete(child, fk, keys, &r), STATUS_OK);
    EXPECT_EQ(used_slots(wide), 0u);
    EXPECT_EQ(btree_check_tree(wide, pk), 0);
    EXPECT_EQ(pending(wide->id, fk->id), 0);
    db_current->options[0] &= static_cast<uint8_t>(~DBO1_WAIT_FOR_COMMIT);
  }
}

TEST_F(BtreeTest, RefusedInsertRemovesItsPlaceholderAndUndoesItsCount) {
  TableDef* child = table(31, "C");
  IndexDef* pk = index(parent, 0, INDEX_UNIQUE | INDEX_CONSTRAINT | INDEX_PRIMARY_KEY);
  IndexDef* fk = index(child, 1, INDEX_CONSTRAINT | INDEX_FOREIGN_KEY | INDEX_CHECK_AT_COMMIT, pk->root);
  fk->owner = parent->id;
  LockLog log;
  g_locks = &log;
  btree_set_lock_hook(lock_hook);
  struct Case {
    int allowed;  // lock requests granted first
    int refuse_mode;
  } cases[] = {{0, 1}, {1, 2}};  // the placeholder's own lock; the next-key test
  for (const Case& c : cases) {
    log.allowed = c.allowed;
    log.refuse_mode = c.refuse_mode;
    EXPECT_EQ(insert(child, fk, 8, row_number(1008)), STATUS(0x7048, 0x040A));
    EXPECT_EQ(pending(parent->id, fk->id), 0);
    EXPECT_EQ(used_slots(parent), 0u);
    EXPECT_EQ(btree_check_tree(parent, pk), 0);
  }
}

TEST_F(BtreeTest, ParentRowLockedByAnotherConnectionRefusesTheReferenceUnlessRollingBack) {
  lock_table_create();
  Connection* a = conn_construct(1, nullptr);
  Connection* b = conn_construct(2, nullptr);
  TableDef* child = table(31, "C");
  IndexDef* pk = index(parent, 0, INDEX_UNIQUE | INDEX_CONSTRAINT | INDEX_PRIMARY_KEY);
  IndexDef* fk = index(child, 1, INDEX_CONSTRAINT | INDEX_FOREIGN_KEY, pk->root);
  fk->owner = parent->id;
  const RowId p5 = row_number(5);
  ASSERT_EQ(insert(parent, pk, 5, p5), STATUS_OK);
  conn_set_current(b);
  b->blocker = 0xFFFF;
  ASSERT_EQ(lock_row_exclusive_read(&p5), STATUS_OK);
  conn_set_current(a);
  a->blocker = 0xFFFF;
  EXPECT_NE(insert(child, fk, 5, row_number(1001)), STATUS_OK);
  EXPECT_EQ(btree_check_tree(parent, pk), 1);
  // Rolling back asks for no lock that can be refused.
  db_current->options[1] |= DBO2_ROLLBACK_RUNNING;
  EXPECT_EQ(insert(child, fk, 5, row_number(1002)), STATUS_OK);
  db_current->options[1] &= static_cast<uint8_t>(~DBO2_ROLLBACK_RUNNING);
  // Once the other connection lets go, the reference is accepted.
  conn_set_current(b);
  lock_release_all();
  conn_set_current(a);
  EXPECT_EQ(insert(child, fk, 5, row_number(1003)), STATUS_OK);
  EXPECT_EQ(btree_check_tree(parent, pk), 3);
  lock_release_all();
  conn_set_current(system_connection());
  lock_table_destroy();
  conn_destroy(a);
  conn_destroy(b);
}

TEST_F(BtreeTest, ReplaceRestoresTheOldKeyAndRollbackTakesNoRefusableLock) {
  IndexDef* ix = index(parent, 3, INDEX_ORDINARY);
  for (int32_t k = 0; k < 300; k++) ASSERT_EQ(insert(parent, ix, k, row_number(k)), STATUS_OK);
  LockLog log;
  g_locks = &log;
  btree_set_lock_hook(lock_hook);
  // The delete's lock test is granted, the new key's is refused.
  log.allowed = 1;
  ValueVector* old_keys = keys;
  Value* nv = val_alloc(nullptr, 0);
  val_set_type(nv, TYPE_INT, 4, 0);
  nv->d.i32 = 1000;
  nv->state = VAL_VALID;
  ValueVector* new_keys = vec_alloc(nullptr, 1);
  vec_set(new_keys, 0, nv);
  value->d.i32 = 150;
  RowId r = row_number(150);
  EXPECT_EQ(btree_replace(parent, ix, old_keys, new_keys, &r), STATUS(0x7048, 0x040A));
  EXPECT_GT(log.restore_calls, 0);
  auto entries = leaf_entries(ix);
  ASSERT_EQ(entries.size(), 300u);
  EXPECT_EQ(entries[150], (Entry{150, row_code(r)}));
  // While a rollback runs every lock is granted.
  log.restore_calls = 0;
  db_current->options[1] |= DBO2_ROLLBACK_RUNNING;
  EXPECT_EQ(btree_replace(parent, ix, old_keys, new_keys, &r), STATUS_OK);
  EXPECT_EQ(remove(parent, ix, 7, row_number(7)), STATUS_OK);
  EXPECT_GT(log.restore_calls, 0);
  db_current->options[1] &= static_cast<uint8_t>(~DBO2_ROLLBACK_RUNNING);
  entries = leaf_entries(ix);
  EXPECT_EQ(entries.back(), (Entry{1000, row_code(r)}));
  EXPECT_EQ(btree_check_tree(parent, ix), 299);
  mem_free(new_keys);
  val_free(nv);
}

}  // namespace
