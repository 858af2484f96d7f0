// Page hash tables: agreement with a multimap under random work, splits,
// merges and directory halving, the depth limit, cursors, switches inside
// operations, and the estimates arithmetic.
#include <algorithm>
#include <map>
#include <random>

#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/sched.h"
#include "engine/storage/pagehash.h"
#include "engine/storage/pagemap.h"
#include "storage_fixture.h"

namespace {

using sqlt::StorageTest;

// Orders by hash, then by the data bytes; equal hash and data is equal.
int16_t test_search(const HashPage* page, uint32_t hash, const uint8_t* data, uint16_t* index) {
  uint16_t i = 0;
  while (i < page->count && (page->entries[i].hash < hash ||
                             (page->entries[i].hash == hash && memcmp(page->entries[i].data, data, 8) < 0)))
    ++i;
  *index = i;
  return i < page->count && page->entries[i].hash == hash && memcmp(page->entries[i].data, data, 8) == 0;
}

int16_t drop_odd(uint8_t* data, void*) { return data[0] & 1; }

struct Bytes8 {
  uint8_t b[8];
  bool operator<(const Bytes8& o) const { return memcmp(b, o.b, 8) < 0; }
  bool operator==(const Bytes8& o) const { return memcmp(b, o.b, 8) == 0; }
};
Bytes8 data_of(uint32_t v) {
  Bytes8 d{};
  memcpy(d.b, &v, 4);
  d.b[4] = 0x5A;
  return d;
}

using Model = std::multimap<uint32_t, Bytes8>;

// The structure is whole: the chain covers the hash range in order, every
// page fills exactly its directory slots, the full-depth count is right.
void check_structure(PageHash* t, size_t entries) {
  uint64_t next = 0;
  uint32_t full = 0;
  size_t total = 0;
  PageId prev = 0;
  uint16_t e = db_current->entry_limits[1];
  for (PageId id = chain_map_lookup(t->root, 0, 1); id;) {
    uint8_t* p = page_fix_read(id);
    auto* h = reinterpret_cast<HashPage*>(p);
    EXPECT_EQ(h->kind & PAGE_KIND_MASK, PAGE_KIND_HASH);
    EXPECT_EQ(PageId{h->prev}, prev);
    EXPECT_LE(h->depth, t->depth);
    EXPECT_LE(h->count, e);
    uint64_t start = h->depth ? uint64_t{h->prefix} << (32 - h->depth) : 0;
    EXPECT_EQ(start, next);
    next = start + (uint64_t{1} << (32 - h->depth));
    if (h->depth == t->depth) ++full;
    uint32_t first = h->prefix << (t->depth - h->depth), n = 1u << (t->depth - h->depth);
    for (uint32_t s = first; s < first + n; s += std::max(1u, n / 4)) EXPECT_EQ(chain_map_lookup(t->root, s, 1), id);
    for (uint16_t i = 0; i < h->count; ++i) {
      EXPECT_EQ(h->depth ? h->entries[i].hash >> (32 - h->depth) : 0, h->prefix);
      if (i) {
        EXPECT_LE(h->entries[i - 1].hash, h->entries[i].hash);
      }
    }
    total += h->count;
    prev = id;
    id = h->next;
    page_release(p);
  }
  EXPECT_EQ(next, uint64_t{1} << 32);
  EXPECT_EQ(full, t->full_count);
  if (t->depth) {
    EXPECT_GT(full, 0u);
  }
  EXPECT_EQ(total, entries);
}

void check_model(PageHash* t, const Model& m) {
  for (auto it = m.begin(); it != m.end(); it = m.upper_bound(it->first)) {
    std::vector<Bytes8> want, got;
    for (auto r = m.equal_range(it->first); r.first != r.second; ++r.first) want.push_back(r.first->second);
    HashCursor c;
    for (int16_t f = hash_cursor_first(t, it->first, &c, 1); f; f = hash_cursor_next(&c)) {
      Bytes8 d;
      memcpy(d.b, c.data, 8);
      got.push_back(d);
    }
    EXPECT_EQ(c.page, nullptr);
    std::sort(want.begin(), want.end());  // the search routine's order
    EXPECT_TRUE(got == want) << std::hex << it->first;
  }
}

TEST_F(StorageTest, AHashTableAgreesWithAMultimapThroughSplitsMergesAndHalving) {
  create_database(sqlt::dos(dir.file("HASH.DB")));
  PageHash* t = hash_open(PAGE_ID_TEMP_BASE, 1, test_search, drop_odd);
  EXPECT_EQ(t->depth, 0);
  EXPECT_EQ(t->full_count, 1u);
  Model m;
  std::mt19937 rng(7);
  std::vector<std::pair<uint32_t, Bytes8>> live;
  uint16_t max_depth = 0;
  for (int step = 0; step < 12000; ++step) {
    // Growth, then shrinking down to a few hundred entries.
    bool grow = step < 6000 ? rng() % 4 != 0 : live.size() < 300 || rng() % 4 == 0;
    if (grow || live.empty()) {
      // A third of the hashes come in runs of one hash.
      uint32_t h = rng() % 3 == 0 && !live.empty() ? live[rng() % live.size()].first : rng();
      Bytes8 d = data_of(rng());
      ASSERT_EQ(hash_insert(t, h, d.b), 0u);
      m.emplace(h, d);
      live.push_back({h, d});
      EXPECT_EQ(hash_insert(t, h, d.b), HASH_STATUS_DUPLICATE);
    } else {
      size_t i = rng() % live.size();
      auto [h, d] = live[i];
      live[i] = live.back();
      live.pop_back();
      ASSERT_EQ(hash_delete(t, h, d.b), 0u);
      auto r = m.equal_range(h);
      for (; r.first != r.second; ++r.first)
        if (r.first->second == d) break;
      m.erase(r.first);
      EXPECT_EQ(hash_delete(t, h, d.b), HASH_STATUS_NO_ENTRY);
    }
    max_depth = std::max(max_depth, t->depth);
    if (step % 1500 == 0) {
      check_structure(t, m.size());
      check_model(t, m);
    }
  }
  EXPECT_GE(max_depth, 5);
  EXPECT_LT(t->depth, max_depth);  // the directory halved
  check_structure(t, m.size());
  check_model(t, m);
  // Update overwrites the entry the search routine finds; a missing one is refused.
  auto [h0, d0] = live.front();
  EXPECT_EQ(hash_update(t, h0, d0.b), 0u);
  Bytes8 none = data_of(0xFFFFFFFF);
  none.b[5] = 1;
  EXPECT_EQ(hash_update(t, h0, none.b), HASH_STATUS_NO_ENTRY);
  // A sweep drops what the visit routine asks for.
  hash_sweep(t, nullptr);
  for (auto it = m.begin(); it != m.end();) it = (it->second.b[0] & 1) ? m.erase(it) : std::next(it);
  check_structure(t, m.size());
  check_model(t, m);
  // Deleting everything merges back into one bucket and halves the directory to depth 0.
  for (auto& [h, d] : m) ASSERT_EQ(hash_delete(t, h, const_cast<uint8_t*>(d.b)), 0u);
  EXPECT_EQ(t->depth, 0);
  check_structure(t, 0);
  // Adopting the root finds depth and full-depth count again.
  for (uint32_t i = 0; i < 500; ++i) ASSERT_EQ(hash_insert(t, i * 0x9E3779B9u, data_of(i).b), 0u);
  PageHash* again = hash_open(hash_root(t), 0, test_search, drop_odd);
  EXPECT_EQ(again->depth, t->depth);
  EXPECT_EQ(again->full_count, t->full_count);
  hash_destroy(again);
  hash_destroy(t);
}

TEST_F(StorageTest, ABucketOfOneSixteenBitPrefixRefusesWhenFull) {
  create_database(sqlt::dos(dir.file("FULL.DB")));
  PageHash* t = hash_open(PAGE_ID_TEMP_BASE, 1, test_search, drop_odd);
  const uint16_t e = db_current->entry_limits[1];
  ASSERT_EQ(e, 168);
  // The first split of the only bucket doubles the directory to two slots.
  for (uint32_t i = 0; i < e; ++i) ASSERT_EQ(hash_insert(t, (i & 1) << 31 | i, data_of(i).b), 0u);
  EXPECT_EQ(t->depth, 1);
  hash_destroy(t);
  t = hash_open(PAGE_ID_TEMP_BASE, 1, test_search, drop_odd);
  for (uint32_t i = 0; i < e; ++i) ASSERT_EQ(hash_insert(t, 0xBEEF0000u | (i * 331 % 65536), data_of(i).b), 0u);
  EXPECT_EQ(t->depth, 0);  // one full bucket
  EXPECT_EQ(hash_insert(t, 0xBEEF1234u, data_of(9999).b), HASH_STATUS_FULL);
  EXPECT_EQ(t->depth, 0);
  Model m;
  for (uint32_t i = 0; i < e; ++i) m.emplace(0xBEEF0000u | (i * 331 % 65536), data_of(i));
  // A hash outside the prefix still goes in: the bucket splits toward it;
  // the prefix's bucket still refuses, now at the depth limit.
  EXPECT_EQ(hash_insert(t, 0xBEEE0000u, data_of(1).b), 0u);
  EXPECT_EQ(t->depth, 16);
  EXPECT_EQ(hash_insert(t, 0xBEEF0001u, data_of(2).b), HASH_STATUS_FULL);
  m.emplace(0xBEEE0000u, data_of(1));
  check_structure(t, e + 1);
  check_model(t, m);
  hash_destroy(t);
}

TEST_F(StorageTest, ACursorReturnsOneHashInSearchOrderAndStopsAtTheNext) {
  create_database(sqlt::dos(dir.file("CUR.DB")));
  PageHash* t = hash_open(PAGE_ID_TEMP_BASE, 1, test_search, drop_odd);
  for (uint32_t v : {30u, 10u, 20u}) hash_insert(t, 77, data_of(v).b);
  hash_insert(t, 78, data_of(5).b);
  hash_insert(t, 76, data_of(5).b);
  HashCursor c;
  std::vector<uint32_t> seen;
  for (int16_t f = hash_cursor_first(t, 77, &c, 1); f; f = hash_cursor_next(&c)) {
    uint32_t v;
    memcpy(&v, c.data, 4);
    seen.push_back(v);
  }
  EXPECT_EQ(seen, (std::vector<uint32_t>{10, 20, 30}));
  EXPECT_EQ(c.page, nullptr);
  EXPECT_EQ(hash_cursor_first(t, 79, &c, 1), 0);
  EXPECT_EQ(c.page, nullptr);
  EXPECT_EQ(hash_cursor_first_cached(t, 77, &c), 1);
  hash_cursor_close(&c);
  hash_destroy(t);
}

// Another task inserting while an operation makes its bucket writable (the
// first change after a checkpoint saves the page's image and may switch).
PageHash* switch_table;
Model* switch_model;
uint32_t switch_next;
bool switch_busy;
void insert_from_another_task(int16_t point) {
  if (point != SCHED_POINT_SWITCH_CHECK || switch_busy) return;
  switch_busy = true;
  for (int i = 0; i < 40; ++i) {
    uint32_t h = (switch_next++) * 0x2545F491u;
    ASSERT_EQ(hash_insert(switch_table, h, data_of(h).b), 0u);
    switch_model->emplace(h, data_of(h));
  }
  switch_busy = false;
}

TEST_F(StorageTest, OperationsHoldUpWhenAnotherTaskChangesTheTableAtASwitch) {
  create_database(sqlt::dos(dir.file("SW.DB")));
  PageHash* t = hash_open(0, 1, test_search, drop_odd);
  Model m;
  std::mt19937 rng(3);
  switch_table = t;
  switch_model = &m;
  switch_next = 1;
  int switches = 0;
  for (int round = 0; round < 6; ++round) {
    free_checkpoint();
    sched_set_point_hook(insert_from_another_task);
    for (int i = 0; i < 300; ++i) {
      uint32_t h = rng();
      ASSERT_EQ(hash_insert(t, h, data_of(h).b), 0u);
      m.emplace(h, data_of(h));
    }
    // Deletes that merge, with the other task splitting meanwhile.
    for (int i = 0; i < 200 && !m.empty(); ++i) {
      auto it = std::next(m.begin(), rng() % m.size());
      ASSERT_EQ(hash_delete(t, it->first, it->second.b), 0u);
      m.erase(it);
    }
    sched_set_point_hook(nullptr);
    switches += static_cast<int>(switch_next / 40);
  }
  EXPECT_GT(switches, 10);
  check_structure(t, m.size());
  check_model(t, m);
  hash_destroy(t);
}

TEST_F(StorageTest, EstimatesFollowObservationsAndKeepTheLargestStored) {
  create_database(sqlt::dos(dir.file("EST.DB")));
  // The running estimate.
  EXPECT_EQ(hash_est_running(0, 100, 1), 100);
  EXPECT_EQ(hash_est_running(100, 20, 1), 90);
  EXPECT_EQ(hash_est_running(100, 20, 0), 100);
  EXPECT_EQ(hash_est_running(90, 200, 1), 187);
  // Keys: C * 0x3EF8197B, XOR H(v) * 0x43551CF3; H of an int is v XOR 0x43551CF3.
  Value v{};
  v.type = TypeTable[2];
  v.state = VAL_VALID;
  v.d.i32 = 1234;
  EXPECT_EQ(hash_est_value_hash(&v), 1234u ^ 0x43551CF3u);
  EXPECT_EQ(hash_est_key(7, &v), 7u * 0x3EF8197Bu ^ (1234u ^ 0x43551CF3u) * 0x43551CF3u);
  EXPECT_EQ(hash_est_value_hash(nullptr), 0x2343ACCEu);
  // The byte hash of a text: h = 5h + each little-endian group, then bytes.
  uint8_t text[] = {5, 'a', 'b', 'c', 'd', 'e'};
  Value s{};
  s.type = TypeTable[7];
  s.state = VAL_VALID;
  s.d.data = text;
  uint32_t h = 0x43551CF3u;
  h = 5 * h + ('a' | 'b' << 8 | 'c' << 16 | uint32_t{'d'} << 24);
  h = 5 * h + 'e';
  EXPECT_EQ(hash_est_value_hash(&s), h);
  // Storing and looking up.
  Database* db = db_current;
  hash_est_create(db);
  ColumnStats col{7, 0, 0, 0};
  hash_est_observe(&col, &v, 5, 1, 0);  // below the base: not stored
  EXPECT_EQ(hash_est_lookup(7, &v), 0);
  hash_est_observe(&col, &v, 50, 1, 0);
  EXPECT_EQ(hash_est_lookup(7, &v), 50);
  hash_est_observe(&col, &v, 30, 1, 0);  // smaller: kept
  EXPECT_EQ(hash_est_lookup(7, &v), 50);
  hash_est_observe(&col, &v, 30, 1, 1);  // forced
  EXPECT_EQ(hash_est_lookup(7, &v), 30);
  hash_est_store(7, nullptr, 400, 0);     // the whole-column entry is another one
  EXPECT_EQ(hash_est_lookup(7, nullptr), 400);
  EXPECT_EQ(hash_est_base(&col), 9);
  auto* est = static_cast<HashEstimates*>(db->estimates);
  EXPECT_EQ(est->counter, 2u);
  // Aging: once the counter passes the mark by 10000 the oldest entries go.
  for (uint32_t i = 0; i < 10010; ++i) hash_est_store(static_cast<uint16_t>(100 + i % 60000), nullptr, 20, 0);
  EXPECT_EQ(est->mark, 1000u);
  EXPECT_EQ(hash_est_lookup(7, &v), 0);
  hash_est_create(db);  // re-made empty
  EXPECT_EQ(hash_est_lookup(7, nullptr), 0);
  EXPECT_EQ(est->counter, 0u);
  PageId root = hash_root(est->table);
  hash_est_store(9, nullptr, 77, 0);
  hash_est_adopt(db, root, 10, 9500);
  est = static_cast<HashEstimates*>(db->estimates);
  EXPECT_EQ(est->mark, 500u);
  EXPECT_EQ(hash_est_lookup(9, nullptr), 77);
  hash_est_close(db);
}

}  // namespace
