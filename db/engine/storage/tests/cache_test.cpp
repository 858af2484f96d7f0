// The page cache and the page access interface: list order, replacement,
// read hints, buckets shared by databases, flush runs, statistics, a random
// workload, and a stop without checkpoint.
#include <random>

#include "storage_fixture.h"

namespace {

using sqlt::StorageTest;

// Makes n pages in the database file, each released changed, their bodies
// filled from their ids; returns their ids.
std::vector<PageId> make_pages(int n, uint8_t salt = 0) {
  std::vector<PageId> ids;
  for (int i = 0; i < n; ++i) {
    uint8_t* p = page_new(PAGE_SLOT_BASE(SLOT_DATABASE));
    auto* h = reinterpret_cast<PageHeader*>(p);
    h->kind = static_cast<uint8_t>((h->kind & ~PAGE_KIND_MASK) | PAGE_KIND_MAP);
    for (uint16_t k = 24; k < db_current->page_size; ++k) p[k] = static_cast<uint8_t>(h->page_id * 31 + k + salt);
    ids.push_back(h->page_id);
    page_release_changed(p);
  }
  return ids;
}

bool body_matches(const uint8_t* p, PageId id, uint8_t salt = 0) {
  for (uint16_t k = 24; k < db_current->page_size; ++k)
    if (p[k] != static_cast<uint8_t>(id * 31 + k + salt)) return false;
  return true;
}

// Buffers from the front of the list to the back.
std::vector<PageBuffer*> lru_order() {
  std::vector<PageBuffer*> v;
  for (PageBuffer* b = cache_state.lru.next; b != &cache_state.lru; b = b->next) v.push_back(b);
  return v;
}

class CacheTest : public StorageTest {
 protected:
  std::string host;
  void open_fresh() {
    host = dir.file("CACHE.DB");
    create_database(sqlt::dos(host));
  }
};

TEST_F(CacheTest, ReleaseOrderAndFixDiscipline) {
  open_fresh();
  std::vector<PageId> ids = make_pages(3);
  cache_flush(0, -1);
  for (PageId id : ids) page_release(page_fix_read(id));
  std::vector<PageBuffer*> order = lru_order();
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0]->page_id, ids[2]);  // released last: at the front
  EXPECT_EQ(order[1]->page_id, ids[1]);
  EXPECT_EQ(order[2]->page_id, ids[0]);

  // Two fixes, one release: still fixed; the second release puts it on the list.
  uint8_t* p = page_fix_read(ids[0]);
  page_add_fix(p);
  page_release(p);
  PageBuffer* b = cache_buffer_of(p);
  EXPECT_EQ(b->fix_count, 1);
  EXPECT_EQ(b->next, nullptr);
  page_release(p);
  EXPECT_EQ(lru_order()[0], b);

  // Ending a change on a page fixed for reading; fixing a page whose change
  // was left open.
  uint8_t* q = page_fix_read(ids[1]);
  EXPECT_EQ(sqlt::assertion_of([&] { page_end_change(q); }), 50206);
  page_release(q);
  uint8_t* w = page_fix_write(ids[2]);
  page_release(w);  // change left open
  EXPECT_EQ(sqlt::assertion_of([&] { page_fix_read(ids[2]); }), 50204);

  // Every data pointer maps back to its own buffer.
  uint32_t mapped = 0;
  for (uint16_t i = 0; i < cache_state.chunk_count; ++i) {
    CacheChunk* c = cache_state.chunks[i];
    PageBuffer* headers = reinterpret_cast<PageBuffer*>(c->free_start) - c->buffers;
    for (uint16_t k = 0; k < c->buffers; ++k) {
      EXPECT_EQ(cache_buffer_of(headers[k].data), &headers[k]);
      EXPECT_EQ(cache_buffer_of(headers[k].data + 1000), &headers[k]);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(headers[k].data) % 2048, 0u);
      ++mapped;
    }
  }
  EXPECT_EQ(mapped, cache_state.total_buffers);
  EXPECT_EQ(cache_state.total_buffers, 64);
  cache_buffer_of(w)->change_count = 0;
}

TEST_F(CacheTest, FreedPageGoesBackAtTheLastRelease) {
  open_fresh();
  std::vector<PageId> ids = make_pages(2);
  uint8_t* p = page_fix_read(ids[0]);
  page_add_fix(p);
  page_free(p);
  PageBuffer* b = cache_buffer_of(p);
  EXPECT_EQ(b->state & PB_HASHED, PB_HASHED);  // another fix still held
  page_release(p);
  EXPECT_EQ(b->state & PB_HASHED, 0);
  EXPECT_EQ(b->page_id, 0u);
  EXPECT_EQ(lru_order().back(), b);  // unhashed: reused first
  EXPECT_EQ(cache_lookup(ids[0]), nullptr);
  // A page made since the checkpoint is taken again at once.
  EXPECT_EQ(make_pages(1)[0], ids[0]);
}

class SmallCacheTest : public CacheTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    restart_cache(11, 1, 12);
  }
};

TEST_F(SmallCacheTest, AllDirtyReplacementWritesBackToFront) {
  open_fresh();
  uint32_t free_now = cache_free_buffer_count();
  std::vector<PageId> ids = make_pages(static_cast<int>(free_now));
  ASSERT_EQ(cache_free_buffer_count(), free_now);
  std::vector<PageBuffer*> order = lru_order();
  for (PageBuffer* b : order) ASSERT_TRUE(b->write_flags & PBW_DIRTY);
  PageBuffer* front = order.front();
  uint32_t writes = StatisticCounters[STAT_DISK_SYNC_WRITE];
  w16::dos_seek_count_reset();
  PageBuffer* got = cache_take_buffer();
  EXPECT_EQ(got, front);
  // Two counts per buffer written through a transfer; the front-most one,
  // written as it is taken, counts once.
  EXPECT_EQ(StatisticCounters[STAT_DISK_SYNC_WRITE] - writes, 2 * free_now - 1);
  EXPECT_EQ(w16::dos_seek_count(), 0u);  // back to front is page order, right after page 0
  EXPECT_EQ(cache_state.forced_writes, 0u);
  cache_release(got);
  // Every page reads back.
  for (PageId id : ids) {
    uint8_t* p = page_fix_read(id);
    EXPECT_TRUE(body_matches(p, id)) << id;
    page_release(p);
  }
}

TEST_F(CacheTest, ReadHints) {
  open_fresh();
  std::vector<PageId> ids = make_pages(3);
  cache_flush(0, SLOT_DATABASE);  // written and out of the cache
  ASSERT_EQ(cache_lookup(ids[0]), nullptr);
  EXPECT_EQ(cache_read_page(ids[0], 2), nullptr);
  PageBuffer* b = cache_lookup(ids[0]);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->fix_count, 0);
  EXPECT_EQ(lru_order().front(), b);
  EXPECT_EQ(StatisticCounters[STAT_READ_HINT], 1u);
  EXPECT_EQ(StatisticCounters[STAT_HINT_USED], 0u);
  page_release(page_fix_read(ids[1]));
  // A hint for a cached page: counted as a lookup, and it moves the page to the front.
  uint32_t reads = StatisticCounters[STAT_DISK_SYNC_READ];
  EXPECT_EQ(cache_read_page(ids[0], 2), nullptr);
  EXPECT_EQ(lru_order().front(), b);
  EXPECT_EQ(StatisticCounters[STAT_READ_HINT], 1u);
  EXPECT_EQ(StatisticCounters[STAT_DISK_SYNC_READ], reads);
  uint8_t* p = page_fix_read(ids[0]);
  EXPECT_EQ(StatisticCounters[STAT_HINT_USED], 1u);
  page_release(p);
  page_release(page_fix_read(ids[0]));
  EXPECT_EQ(StatisticCounters[STAT_HINT_USED], 1u);
}

TEST_F(CacheTest, TwoDatabasesShareABucket) {
  open_fresh();
  Database* a = db_current;
  make_pages(1);
  create_database(sqlt::dos(dir.file("OTHER.DB")), 11, 0x0BADF00D);
  Database* b = db_current;
  make_pages(1, 9);
  dbfile_set_current(a->number);
  PageBuffer* ba = cache_lookup(2);  // the first page of a fresh file
  dbfile_set_current(b->number);
  PageBuffer* bb = cache_lookup(2);
  ASSERT_TRUE(ba && bb);
  EXPECT_NE(ba, bb);
  uint32_t bucket = 2 & cache_state.hash_mask;
  int found = 0;
  for (PageBuffer* x = cache_state.buckets[bucket]; x; x = x->hash_link) found += x == ba || x == bb;
  EXPECT_EQ(found, 2);
  EXPECT_TRUE(body_matches(bb->data, 2, 9));
  dbfile_set_current(a->number);
  EXPECT_TRUE(body_matches(ba->data, 2));
}

TEST_F(CacheTest, FlushWritesRunsUpwardAndCountsAsTabled) {
  open_fresh();
  std::vector<PageId> ids = make_pages(20);
  cache_flush(0, -1);
  memset(StatisticCounters, 0, sizeof StatisticCounters);
  for (PageId id : {ids[6], ids[2], ids[4], ids[3], ids[19]}) {
    uint8_t* p = page_fix_write(id);  // a hit and a first change each
    page_release_changed(p);
  }
  EXPECT_EQ(StatisticCounters[STAT_CACHE_READ], 5u);
  EXPECT_EQ(StatisticCounters[STAT_CACHE_WRITE], 5u);
  w16::dos_seek_count_reset();
  cache_flush(0, -1);
  EXPECT_EQ(StatisticCounters[STAT_CHKPT_FLUSH], 5u);
  EXPECT_EQ(StatisticCounters[STAT_SYNC_WT_CHKPT], 5u);
  EXPECT_EQ(StatisticCounters[STAT_DISK_SYNC_WRITE], 10u);  // once per buffer, once per page written
  EXPECT_EQ(w16::dos_seek_count(), 3u);  // runs 3-4-5-7 and 20, upwards
  EXPECT_EQ(cache_idle_write(0), 0u);
  // A read from disk: two synchronous-read counts and one disk table read.
  cache_flush(0, SLOT_DATABASE);
  uint8_t* p = page_fix_read(ids[0]);
  reinterpret_cast<PageHeader*>(p)->kind = PAGE_KIND_TABLE | PAGE_FLAG_CURRENT;
  page_release(p);
  memset(StatisticCounters, 0, sizeof StatisticCounters);
  page_release(page_fix_read(ids[0]));
  EXPECT_EQ(StatisticCounters[STAT_CREAD_TABLE], 1u);
  EXPECT_EQ(StatisticCounters[STAT_DISK_SYNC_READ], 0u);
  page_release(page_fix_read(ids[1]));
  EXPECT_EQ(StatisticCounters[STAT_DISK_SYNC_READ], 2u);
  EXPECT_EQ(StatisticCounters[STAT_CACHE_READ], 2u);
}

TEST_F(CacheTest, RandomWorkloadReadsBackAfterFlushAndReopen) {
  open_fresh();
  std::mt19937 rng(42);
  const int kPages = 10000;
  std::vector<PageId> ids = make_pages(kPages);
  std::vector<uint8_t> salt(kPages, 0);
  for (int round = 0; round < 20000; ++round) {
    int i = static_cast<int>(rng() % kPages);
    if (rng() % 3 == 0) {
      uint8_t* p = page_fix_write(ids[i]);
      salt[i] = static_cast<uint8_t>(rng());
      for (uint16_t k = 24; k < 2048; ++k) p[k] = static_cast<uint8_t>(ids[i] * 31 + k + salt[i]);
      page_release_changed(p);
    } else {
      uint8_t* p = page_fix_read(ids[i]);
      ASSERT_TRUE(body_matches(p, ids[i], salt[i])) << i;
      page_release(p);
    }
  }
  cache_flush(0, -1);
  close_database();
  ASSERT_EQ(open_database(sqlt::dos(host)), 0);
  for (int i = 0; i < kPages; ++i) {
    uint8_t* p = page_fix_read(ids[i]);
    ASSERT_TRUE(body_matches(p, ids[i], salt[i])) << i;
    page_release(p);
  }
  close_database();
}

TEST_F(CacheTest, StopWithoutCheckpointKeepsTheInUseMark) {
  // A database opened and closed without a change stays clean.
  open_fresh();
  close_database();
  ASSERT_EQ(open_database(sqlt::dos(host)), 0);
  EXPECT_EQ(dbfile_in_use(SLOT_DATABASE), 0);
  // A finished change and an open one, then a stop without checkpoint.
  std::vector<PageId> ids = make_pages(2);
  cache_flush(0, -1);
  uint8_t* open_change = page_fix_write(ids[1]);
  open_change[100] ^= 0xFF;
  EXPECT_EQ(dbfile_in_use(SLOT_DATABASE), 1);
  close_database();
  std::vector<uint8_t> disk = sqlt::file_bytes(host);
  EXPECT_EQ(disk[86 + 3], 0x80);  // in-use mark of slot 0 still set on disk
  ASSERT_EQ(open_database(sqlt::dos(host)), 0);
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  EXPECT_TRUE(f->flags & DBF_IN_USE);
  EXPECT_EQ(f->page_count, 1u);  // the checkpoint's page count: later pages are free again
  uint8_t* p = page_fix_read(ids[1]);
  EXPECT_TRUE(body_matches(p, ids[1]));  // the open change never reached the file
  page_release(p);
  close_database();
}

}  // namespace
