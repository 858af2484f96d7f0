// The on-disk form of pages: the scrambler against an independent walk,
// the round trip of a page through scrambling, the 6-byte exchange and the
// blanking of its free gap, and sequential reads without seeks.
#include <stdio.h>
#include <stdlib.h>

#include <random>

#include "storage_fixture.h"

namespace {

using sqlt::StorageTest;

// One line of the walk's input: the key, the direction (reading undoes what writing did) and the
// bytes to work on.
struct WalkCase {
  uint32_t key;
  bool reading;
  std::vector<uint8_t> in;
};

// Two lowercase digits a byte, high half first and without separators, so 0x5E gives "5e". The
// walk's output is compared as text and has to use the same form.
std::string hex_of(const std::vector<uint8_t>& b) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// The independent walk's results for every case, in hex, in one run.
std::vector<std::string> python_walks(const std::string& folder, const std::vector<WalkCase>& cases) {
  std::string src = std::string(KV_SOURCE_FOLDER) + "/db/engine/storage/tests/scramble_walk.py";
  std::string a = folder + "/walks.in", b = folder + "/walks.out";
  FILE* f = fopen(a.c_str(), "w");
  for (const WalkCase& c : cases)
    fprintf(f, "%08x %s %s\n", c.key, c.reading ? "read" : "write", hex_of(c.in).c_str());
  // Closing flushes the buffered lines; the script started next would otherwise find the input
  // incomplete.
  fclose(f);
  std::string cmd = "python3 " + src + " " + a + " " + b;
  // An ASSERT cannot be used in a function that returns a value, so a failed run goes on to the
  // reading below.
  EXPECT_EQ(system(cmd.c_str()), 0);
  std::vector<std::string> out;
  f = fopen(b.c_str(), "r");
  // An empty result is caught by the caller's check of the number of lines.
  if (!f) return out;
  std::string line;
  for (int c; (c = fgetc(f)) != EOF;) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  fclose(f);
  return out;
}

TEST_F(StorageTest, ScramblerAgreesWithAnIndependentWalkAndUndoes) {
  // The fixed seed gives the same page on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<uint8_t> page(2048);
  for (auto& c : page) c = static_cast<uint8_t>(rng());
  std::vector<WalkCase> cases;
  std::vector<std::string> ours;
  for (uint32_t key : {0x00000001u, 0x12345678u, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFFu,
                       0xDEADBEEFu, 0u}) {
    for (uint32_t n : {512u, 2048u}) {
      std::vector<uint8_t> in(page.begin(), page.begin() + n);
      std::vector<uint8_t> written = in;
      page_scramble(written.data(), n, key, 0);
      // Key 0 need not change the page, but it must still round-trip and agree with the walk.
      if (key) {
        EXPECT_NE(written, in) << std::hex << key;
      }
      std::vector<uint8_t> back = written;
      page_scramble(back.data(), n, key, 1);
      EXPECT_EQ(back, in) << std::hex << key;
      // cases and ours grow in step, so index i means the same case in both. Eight keys, two sizes
      // and two directions make 32 lines for a single run of the script.
      cases.push_back({key, false, in});
      ours.push_back(hex_of(written));
      cases.push_back({key, true, written});
      ours.push_back(hex_of(back));
    }
  }
  std::vector<std::string> theirs = python_walks(dir.path(), cases);
  // Must stop the test on a mismatch, because the loop indexes theirs by the size of ours.
  ASSERT_EQ(theirs.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i)
    EXPECT_EQ(ours[i], theirs[i]) << std::hex << cases[i].key << (cases[i].reading ? " read" : " write");
}

// A table page with three slots and a data area, the rest of the gap garbage.
void fill_table_page(uint8_t* p, uint16_t size, PageId id) {
  for (uint16_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(i * 7 + 3);
  auto* h = reinterpret_cast<PageHeader*>(p);
  h->page_id = id;
  h->kind = PAGE_KIND_TABLE | PAGE_FLAG_CURRENT;
  h->zero5 = 0;
  h->count = 3;
  // Offsets count from the end of the 20-byte header: for 2048 bytes this is 1928, or byte 1948 of
  // the page, leaving 100 bytes of data. The slots become 1928, 0 and 1978.
  h->data_start = static_cast<uint16_t>(size - 20 - 100);
  uint16_t slots[3] = {h->data_start, 0, static_cast<uint16_t>(h->data_start + 50)};
  memcpy(p + 20, slots, sizeof slots);
}

TEST_F(StorageTest, PagesRoundTripThroughTheirOnDiskForm) {
  for (uint32_t stamp : {0x5EED0000u, 0x5EED0001u, 0x7FFFFFFFu}) {
    std::string host = dir.file(stamp & 1 ? "SCR.DB" : "PLAIN.DB");
    // Both odd stamps use SCR.DB, and a database cannot be created over an existing file.
    remove(host.c_str());
    Database* db = create_database(sqlt::dos(host), 11, stamp);
    DbFile* f = dbfile_slot(SLOT_DATABASE);
    std::vector<uint8_t> page(2048), mem(2048), disk;
    fill_table_page(page.data(), 2048, 5);
    mem = page;
    // Page 5 is written to a file that holds only page 0, so the file grows to six pages. The call
    // works in the caller's buffer, hence the separate copy in mem.
    ASSERT_EQ(dbfile_write_page(mem.data(), f, 5, 0), 1);
    disk = sqlt::file_bytes(host);
    ASSERT_EQ(disk.size(), 6u * 2048);
    std::vector<uint8_t> raw(disk.begin() + 5 * 2048, disk.end());
    // The gap of the page as written: 20 + 3 slots .. the data start.
    uint16_t gap_start = 26, gap_end = static_cast<uint16_t>(20 + 2048 - 20 - 100);
    std::vector<uint8_t> expect = page;
    for (uint16_t i = gap_start; i < gap_end; ++i) expect[i] = 0x20;
    if (stamp & 1) {
      // An odd stamp turns scrambling on, with the stamp plus the page number as key: 0x7FFFFFFF
      // and page 5 give 0x80000004.
      page_scramble(expect.data(), 2048, stamp + 5, 0);
      std::vector<uint8_t> gap_kept = page;
      page_scramble(gap_kept.data(), 2048, stamp + 5, 0);
      expect = gap_kept;  // no blanking when scrambled
    }
    // The exchange of the first and last six bytes comes after blanking or scrambling, so it is
    // the last step to the disk form.
    std::swap_ranges(expect.begin(), expect.begin() + 6, expect.end() - 6);
    EXPECT_EQ(raw, expect) << std::hex << stamp;
    std::vector<uint8_t> back(2048);
    ASSERT_EQ(dbfile_read_page(back.data(), f, 5), 1);
    std::vector<uint8_t> want = page;
    // Reading undoes the exchange and the scrambling, but blanks written over the gap of a plain
    // page are there to stay.
    if (!(stamp & 1))
      for (uint16_t i = gap_start; i < gap_end; ++i) want[i] = 0x20;
    EXPECT_EQ(back, want);
    EXPECT_EQ(mem, want);  // restored after the write, its gap blanks kept
    // Page 0 is stored as it stands.
    std::vector<uint8_t> zero(disk.begin(), disk.begin() + 2048), zero_back(2048);
    ASSERT_EQ(dbfile_read_page(zero_back.data(), f, 0), 1);
    EXPECT_EQ(zero_back, zero);
    // The signature's first byte is readable even under an odd stamp, so page 0 is neither
    // scrambled nor exchanged.
    EXPECT_EQ(zero[20], 0x5E);
    (void)db;
    close_database();
  }
}

TEST_F(StorageTest, SequentialReadsDoNotSeek) {
  std::string host = dir.file("SEQ.DB");
  create_database(sqlt::dos(host), 11, 0x5EED0000);
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  std::vector<uint8_t> page(2048);
  for (uint32_t n = 1; n <= 6; ++n) {
    fill_table_page(page.data(), 2048, n);
    ASSERT_EQ(dbfile_write_page(page.data(), f, n, 0), 1);
  }
  w16::dos_seek_count_reset();
  // The last write left the file position behind page 6, so page 4 costs one seek. Page 5 then
  // follows on without one, reading page 5 again needs a second, and page 6 follows on again.
  ASSERT_EQ(dbfile_read_page(page.data(), f, 4), 1);
  EXPECT_EQ(w16::dos_seek_count(), 1u);
  ASSERT_EQ(dbfile_read_page(page.data(), f, 5), 1);
  EXPECT_EQ(w16::dos_seek_count(), 1u);
  ASSERT_EQ(dbfile_read_page(page.data(), f, 5), 1);
  EXPECT_EQ(w16::dos_seek_count(), 2u);
  ASSERT_EQ(dbfile_read_page(page.data(), f, 6), 1);
  EXPECT_EQ(w16::dos_seek_count(), 2u);
  // A short read at the end of the file is an I/O failure of the request.
  EXPECT_EQ(sqlt::run_protected([&] { dbfile_read_page(page.data(), f, 9); }), -1);
  EXPECT_EQ(engine_fatal_status, STATUS(28673, 1026));
  // The status is global and would otherwise outlast the provoked failure.
  engine_fatal_status = 0;
  close_database();
}

}  // namespace
