// Page maps: store, lookup, growth at a root that never moves, release.
#include "engine/base/sched.h"
#include "engine/storage/pagemap.h"
#include "storage_fixture.h"

namespace {

using sqlt::StorageTest;

uint32_t map_span(PageId id) {
  uint8_t* p = page_fix_read(id);
  uint32_t span = reinterpret_cast<MapPage*>(p)->span;
  page_release(p);
  return span;
}

PageId map_entry(PageId id, uint32_t i) {
  uint8_t* p = page_fix_read(id);
  PageId e = reinterpret_cast<MapPage*>(p)->entries[i];
  page_release(p);
  return e;
}

TEST_F(StorageTest, AMapGrowsAtItsRootAndFindsEveryEntry) {
  create_database(sqlt::dos(dir.file("MAP.DB")));
  const uint32_t n = chain_map_entries();
  ASSERT_EQ(n, 506u);
  PageId root = chain_map_new_leaf(0);
  EXPECT_EQ(chain_map_lookup(root, 3, 1), 0u);      // never stored
  EXPECT_EQ(chain_map_lookup(root, n + 7, 1), 0u);  // beyond the limit: nothing grows
  EXPECT_EQ(map_span(root), 1u);
  chain_map_store(root, 0, 0x100);
  chain_map_store(root, n - 1, 0x101);
  chain_map_store(root, n, 0x102);  // one past a leaf root
  EXPECT_EQ(map_span(root), n);
  PageId first = map_entry(root, 0), second = map_entry(root, 1);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(map_entry(first, 0), 0x100u);
  EXPECT_EQ(map_entry(first, n - 1), 0x101u);
  EXPECT_EQ(map_entry(second, 0), 0x102u);
  chain_map_store(root, 3 * n * n + 9, 0x103);  // a third level
  EXPECT_EQ(map_span(root), n * n);
  for (auto [index, value] : std::vector<std::pair<uint32_t, PageId>>{
           {0, 0x100}, {n - 1, 0x101}, {n, 0x102}, {3 * n * n + 9, 0x103}, {n + 1, 0}, {3 * n * n, 0}})
    EXPECT_EQ(chain_map_lookup(root, index, 0), value) << index;
  chain_map_store(root, n, 0);  // clears the mapping
  EXPECT_EQ(chain_map_lookup(root, n, 1), 0u);
  // An empty root grows without making a copy of itself.
  PageId empty = chain_map_new_leaf(0);
  chain_map_store(empty, 2 * n + 1, 0x200);
  EXPECT_EQ(map_span(empty), n);
  EXPECT_EQ(map_entry(empty, 0), 0u);
  EXPECT_EQ(chain_map_lookup(empty, 2 * n + 1, 1), 0x200u);
}

TEST_F(StorageTest, ReleasingAMapFreesTemporaryPagesButNeverDatabasePages) {
  create_database(sqlt::dos(dir.file("REL.DB")));
  uint8_t* d = page_new(0);
  PageId db_page = reinterpret_cast<PageHeader*>(d)->page_id;
  reinterpret_cast<PageHeader*>(d)->kind |= PAGE_KIND_HEAP;
  page_release_changed(d);
  uint8_t* t = page_new(PAGE_ID_TEMP_BASE);
  PageId temp_page = reinterpret_cast<PageHeader*>(t)->page_id;
  reinterpret_cast<PageHeader*>(t)->kind |= PAGE_KIND_HEAP;
  page_release_changed(t);
  PageId root = chain_map_new_leaf(PAGE_ID_TEMP_BASE);
  chain_map_store(root, 1, db_page);
  chain_map_store(root, 600, temp_page);
  DbFile* temp = dbfile_slot(SLOT_TEMP);
  int before = temp->pushable_list->count + temp->checkpoint_list->count;
  chain_release_tree(root);
  // The temporary page and the three map pages (root, the root's old
  // contents, the second child) were given back.
  EXPECT_EQ(temp->pushable_list->count + temp->checkpoint_list->count, before + 4);
  uint8_t* still = page_fix_read(db_page);
  EXPECT_EQ(reinterpret_cast<PageHeader*>(still)->kind & PAGE_KIND_MASK, PAGE_KIND_HEAP);
  page_release(still);
  EXPECT_EQ(chain_write_map_root(static_cast<uint16_t>(chain_map_entries()), 1), 0u);
}

// Another task that maps an index under the same child while the store
// makes the inner page writable.
PageId race_root;
uint32_t race_index;
bool race_pending;
void race_hook() {
  if (!race_pending) return;
  race_pending = false;
  chain_map_store(race_root, race_index, 0x300);
}

TEST_F(StorageTest, TwoTasksNeverBothMakeAChild) {
  create_database(sqlt::dos(dir.file("RACE.DB")));
  const uint32_t n = chain_map_entries();
  race_root = chain_map_new_leaf(0);
  chain_map_store(race_root, n, 0x1);  // an inner root
  free_checkpoint();                   // its next change saves its image, and may let others run
  race_index = 5 * n + 1;
  race_pending = true;
  sched_set_switch_hook(race_hook);
  chain_map_store(race_root, 5 * n + 2, 0x301);
  sched_set_switch_hook(nullptr);
  EXPECT_FALSE(race_pending);
  EXPECT_EQ(chain_map_lookup(race_root, 5 * n + 1, 1), 0x300u);
  EXPECT_EQ(chain_map_lookup(race_root, 5 * n + 2, 1), 0x301u);
  EXPECT_EQ(chain_map_lookup(race_root, n, 1), 0x1u);
}

}  // namespace
