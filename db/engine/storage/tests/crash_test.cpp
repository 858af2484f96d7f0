// A database stopped without closing goes back to its last checkpoint: every
// page in use at the checkpoint comes back byte for byte, and an extension
// that did not finish is made again.
#include <map>
#include <set>

#include "storage_fixture.h"

namespace {

using sqlt::StorageTest;

class CrashTest : public StorageTest {
 protected:
  std::string host;
  std::string name;

  void SetUp() override {
    StorageTest::SetUp();
    host = dir.file("CRASH.DB");
    name = sqlt::dos(host);
  }

  void rewrite(PageId id, uint8_t fill) {
    uint8_t* p = page_fix_write(id);
    memset(p + PAGE_HEADER_SIZE, fill, 100);
    page_release_changed(p);
  }

  std::vector<uint8_t> disk_page(const std::vector<uint8_t>& bytes, PageId id) {
    size_t at = static_cast<size_t>(PAGE_NUMBER(id)) * db_current->page_size;
    if (at + db_current->page_size > bytes.size()) return {};
    return std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + db_current->page_size);
  }

  // The engine stops: cached pages are lost unwritten, files are closed
  // without touching them, the record is gone.
  void crash() {
    crash_database();
  }
};

TEST_F(CrashTest, PagesInUseAtTheCheckpointComeBack) {
  restart_cache(11, 1, 12);  // a small cache: changed pages reach the disk early
  create_database(name);
  std::vector<PageId> pages;
  for (int i = 0; i < 45; ++i) pages.push_back(make_page(static_cast<uint8_t>(i + 1)));
  free_checkpoint();
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  EXPECT_EQ(f->flags & (DBF_IN_USE | DBF_CHANGED), 0);
  std::vector<uint8_t> at_checkpoint = sqlt::file_bytes(host);
  std::map<PageId, std::vector<uint8_t>> snapshot;
  for (PageId id : pages) snapshot[id] = disk_page(at_checkpoint, id);
  std::vector<uint8_t> header0 = disk_page(at_checkpoint, 0);

  // Work after the checkpoint: changes (some twice), new pages, frees of
  // old and new pages, changed pages forced to disk.
  uint32_t saved_before = StatisticCounters[STAT_CHKPT_PAGE];
  for (size_t i = 0; i < pages.size(); i += 2) rewrite(pages[i], 0xEE);
  rewrite(pages[0], 0xDD);
  // Each changed page once, and the header page (its in-use mark).
  const uint32_t saved = static_cast<uint32_t>((pages.size() + 1) / 2 + 1);
  EXPECT_EQ(StatisticCounters[STAT_CHKPT_PAGE] - saved_before, saved);
  std::vector<PageId> fresh;
  for (int i = 0; i < 40; ++i) fresh.push_back(make_page(0x77));
  for (PageId id : fresh) rewrite(id, 0x78);
  EXPECT_EQ(StatisticCounters[STAT_CHKPT_PAGE] - saved_before, saved);  // new pages are never saved
  for (size_t i = 1; i < pages.size(); i += 3) page_free_by_id(pages[i]);
  for (size_t i = 0; i < fresh.size(); i += 2) page_free_by_id(fresh[i]);
  for (int i = 0; i < 10; ++i) make_page(0x55);
  cache_flush(0, -1);
  std::vector<uint8_t> before_crash = sqlt::file_bytes(host);
  EXPECT_NE(disk_page(before_crash, pages[0]), snapshot[pages[0]]);  // overwritten in place
  crash();

  ASSERT_EQ(open_database(name), 0);
  std::vector<uint8_t> after = sqlt::file_bytes(host);
  for (PageId id : pages) EXPECT_EQ(disk_page(after, id), snapshot[id]) << "page " << id;
  // The header differs at most in its in-use bits.
  std::vector<uint8_t> h0 = disk_page(after, 0);
  auto* a = reinterpret_cast<DbFileHeader*>(h0.data());
  auto* b = reinterpret_cast<DbFileHeader*>(header0.data());
  for (int s = 0; s < 16; ++s) a->file_table[s] &= ~DB_FILE_IN_USE;
  EXPECT_EQ(memcmp(a, b, sizeof(DbFileHeader)), 0);
  EXPECT_EQ(dbfile_slot(SLOT_DATABASE)->page_count, b->checkpoint_pages);

  // The recovered file hands out no page that was in use at the checkpoint.
  for (int i = 0; i < 80; ++i) {
    PageId id = make_page(0x99);
    EXPECT_EQ(snapshot.count(id), 0u) << "page " << id << " was in use";
  }
  free_checkpoint();
  std::vector<uint8_t> later = sqlt::file_bytes(host);
  for (PageId id : pages) EXPECT_EQ(disk_page(later, id), snapshot[id]) << "page " << id;
  close_database();
}

TEST_F(CrashTest, AnUnfinishedExtensionIsMadeAgain) {
  create_database(name);
  make_page(1);  // the first group: pages 1-33
  free_checkpoint();
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  ASSERT_EQ(f->page_count, 34u);
  // The engine stopped just after the mark of a new group was written.
  dbfile_set_in_use(f, 1);
  uint8_t* scratch = cache_scratch_take(1);
  memset(scratch, 0, db_current->page_size);
  auto* h = reinterpret_cast<PageHeader*>(scratch);
  h->page_id = 34;
  h->kind = PAGE_FLAG_CURRENT;
  h->count = FREE_EXTENDING_COUNT;
  h->data_start = db_current->body_length;
  auto* entries = reinterpret_cast<uint32_t*>(scratch + PAGE_HEADER_SIZE);
  for (int i = 0; i < 32; ++i) entries[i] = 66 - i;
  ASSERT_EQ(dbfile_write_page(scratch, f, 34, 0), 1);
  cache_scratch_release(scratch);
  crash();

  ASSERT_EQ(open_database(name), 0);
  EXPECT_EQ(sqlt::file_bytes(host).size(), 67u * 2048);
  uint8_t* list = page_fix_read(34);
  auto* lh = reinterpret_cast<PageHeader*>(list);
  EXPECT_EQ(lh->count, 32);
  EXPECT_EQ(uint32_t{lh->link2}, 67u);
  uint32_t last;
  memcpy(&last, list + PAGE_HEADER_SIZE + 31 * 4, 4);
  EXPECT_EQ(last, 35u);
  page_release(list);
  // The repaired chain hands out distinct pages, none of them in use.
  std::set<PageId> seen;
  for (int i = 0; i < 70; ++i) {
    PageId id = make_page(2);
    EXPECT_NE(id, 2u);
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
  close_database();
}

}  // namespace
