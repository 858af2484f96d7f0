// Compressed read-only databases: the stream expander on its own, and whole
// compressed images made by the test writer, run read-only through a write
// file.
#include <random>

#include "compress_writer.h"
#include "engine/storage/compress.h"
#include "storage_fixture.h"

namespace {

using sqlt::StorageTest;

// A refused stream comes back as the two-byte marker DE AD, which matches none of the results
// expected below, so a refusal shows up as an ordinary mismatch. Otherwise the buffer is cut to
// the length the expander reports.
std::vector<uint8_t> expand(const std::vector<uint8_t>& in, uint16_t cap = 2048) {
  std::vector<uint8_t> out(cap);
  int32_t n = compress_expand(in.data(), static_cast<uint16_t>(in.size()), out.data(), cap);
  if (n < 0) return {0xDE, 0xAD};
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(CompressExpand, ItemsOfEveryKind) {
  const uint8_t k = COMPRESS_RUN_KEY_START;
  // A literal run of one byte 'a' (stored 'a' ^ key), then a long back
  // reference of distance 1 and length 5 (bit 6 set: distance A = 1, B = 2).
  EXPECT_EQ(expand({0x01, static_cast<uint8_t>('a' ^ k), 0xC2, 0x02}),
            std::vector<uint8_t>({'a', 'a', 'a', 'a', 'a', 'a'}));
  // Two literal runs start their chains from consecutive keys; the chain
  // key grows by each byte produced.
  uint8_t t0 = k, t1 = static_cast<uint8_t>(k + 1);
  // Each literal is stored as the byte XOR the chain key, and the key then grows by the plain
  // byte: 'x' uses k, 'y' uses k + 'x'. The 'z' stands in the second run and so starts again from
  // k + 1, whatever the first run added.
  uint8_t x0 = static_cast<uint8_t>('x' ^ t0), x1 = static_cast<uint8_t>('y' ^ static_cast<uint8_t>(t0 + 'x'));
  uint8_t z = static_cast<uint8_t>('z' ^ t1);
  EXPECT_EQ(expand({0x02, x0, x1, 0x01, z}), std::vector<uint8_t>({'x', 'y', 'z'}));
  // A short reference: length ((c >> 3) & 7) + 3 = 3, distance (c & 7) + 3 = 3.
  std::vector<uint8_t> abc = {0x03, static_cast<uint8_t>('a' ^ k), 0, 0, 0x40};
  // The key for a literal depends on the plain bytes before it in the same run, so 'b' needs k +
  // 'a' and 'c' needs k + 'a' + 'b'. The closing 0x40 has both of its three-bit fields zero, which
  // gives length 3 and distance 3.
  uint8_t t = static_cast<uint8_t>(k + 'a');
  abc[2] = static_cast<uint8_t>('b' ^ t);
  t = static_cast<uint8_t>(t + 'b');
  abc[3] = static_cast<uint8_t>('c' ^ t);
  EXPECT_EQ(expand(abc), std::vector<uint8_t>({'a', 'b', 'c', 'a', 'b', 'c'}));
  // Bit 6 clear: distance B = 2, length A + 3 = 4.
  std::vector<uint8_t> ab = {abc[0], abc[1], abc[2], 0x80 | 0x02, 0x02};
  // The run shrinks from three literals to two; the stored 'a' and 'b' stay valid because their
  // keys do not depend on the run's length. Copying 4 bytes from distance 2 overlaps its own
  // output and so repeats "ab" twice.
  ab[0] = 0x02;
  EXPECT_EQ(expand(ab), std::vector<uint8_t>({'a', 'b', 'a', 'b', 'a', 'b'}));
  // The final run takes every remaining byte as literal, even ones that look
  // like control bytes.
  std::vector<uint8_t> fin = {0x00};
  std::vector<uint8_t> want = {0xC0, 0x80, 0x00, 0x41};
  t = k;
  // A zero control byte carries no length, so the end of the input ends the run. The bytes are
  // chained from k like those of a first literal run.
  for (uint8_t y : want) {
    fin.push_back(static_cast<uint8_t>(y ^ t));
    t = static_cast<uint8_t>(t + y);
  }
  EXPECT_EQ(expand(fin), want);
}

TEST(CompressExpand, DamagedStreamsAreRefusedWithoutWritingOutside) {
  const uint8_t a = static_cast<uint8_t>('a' ^ COMPRESS_RUN_KEY_START);
  // Each stream breaks one bound. In the second, bit 6 is clear, so the distance is 2 while one
  // byte has been produced; in the fifth, the run claims 5 literals and 2 follow; in the last, 3
  // literals meet a capacity of 2.
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    uint16_t cap;
  } cases[] = {
      {"reference before any output", {0xC2, 0x02}, 64},
      {"distance beyond the output", {0x01, a, 0x80, 0x02}, 64},
      {"distance 0", {0x01, a, 0xC0, 0x05}, 64},
      {"long reference cut after its control byte", {0x01, a, 0xC2}, 64},
      {"literal run longer than the input", {0x05, a, a}, 64},
      {"output past the page", {0x01, a, 0xC3, 0xFF}, 64},
      {"literal run past the page", {0x03, a, a, a}, 2},
  };
  for (const Case& c : cases) {
    // Sixteen guard bytes of 0xEE follow the capacity handed to the expander. They must survive
    // even when the stream is refused halfway; bytes inside the capacity may have been written by
    // then.
    std::vector<uint8_t> out(c.cap + 16, 0xEE);
    EXPECT_EQ(compress_expand(c.in.data(), static_cast<uint16_t>(c.in.size()), out.data(), c.cap), -1) << c.what;
    for (size_t i = c.cap; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << c.what;
  }
}

TEST(CompressExpand, TheTestWriterRoundTrips) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 40; ++trial) {
    // Lengths run from 0 to 2047, so the empty input can occur and a result fits the 2048-byte
    // buffer. About a third of the bytes are copied from elsewhere in the same data, and a small
    // alphabet adds further repeats, which gives the writer matches to encode.
    std::vector<uint8_t> s(rng() % 2048);
    uint8_t alphabet = static_cast<uint8_t>(1 + rng() % 255);
    for (auto& b : s) b = rng() % 3 ? static_cast<uint8_t>(rng() % alphabet) : (s.empty() ? 0 : s[rng() % s.size()]);
    for (bool final_run : {true, false}) {
      std::vector<uint8_t> enc = ctest::encode(s, final_run);
      // The expander takes its input length as 16 bits; a longer encoding would be cut by the cast
      // below.
      ASSERT_LT(enc.size(), 0x10000u);
      std::vector<uint8_t> out(2048);
      int32_t n = compress_expand(enc.data(), static_cast<uint16_t>(enc.size()), out.data(), 2048);
      ASSERT_EQ(n, static_cast<int32_t>(s.size()));
      out.resize(static_cast<size_t>(n));
      ASSERT_EQ(out, s) << "trial " << trial;
    }
  }
}

// Holds one compressed database and what it was made from. Tests call build first; it fills pages,
// where page n is at index n - 1, and keeps the stamp that make_write_file passes on.
class CompressedDatabaseTest : public StorageTest {
 protected:
  std::string main_host, comp_host, write_host;
  uint16_t size = 0;
  uint32_t stamp = 0;
  std::vector<std::vector<uint8_t>> pages;  // pages 1.. as the engine read them

  void SetUp() override {
    StorageTest::SetUp();
    main_host = dir.file("MAIN.DB");
    comp_host = dir.file("COMP.DB");
    write_host = dir.file("COMP.WRT");
  }

  // A table page holding rows of text (each a piece: its length, then the
  // text), its gap between the slots and the data.
  PageId make_table_page(int rows, char fill) {
    // Slots grow from the front of the body and rows are packed from its end downwards; offsets
    // count from the end of the page header. "row 0 of q qqq" has 14 characters, so its piece is
    // 16 bytes with 16 in its length field, and it starts at body - 16.
    uint8_t* p = page_new(0);
    auto* h = reinterpret_cast<PageHeader*>(p);
    h->kind = PAGE_KIND_TABLE | PAGE_FLAG_CURRENT;
    uint16_t body = db_current->body_length;
    uint16_t at = body;
    for (int r = 0; r < rows; ++r) {
      char row[40];
      int n = snprintf(row + 2, sizeof row - 2, "row %d of %c %c%c%c", r, fill, fill, fill, fill) + 2;
      uint16_t header = static_cast<uint16_t>(n);
      memcpy(row, &header, 2);
      at = static_cast<uint16_t>(at - n);
      memcpy(p + PAGE_HEADER_SIZE + at, row, static_cast<size_t>(n));
      uint16_t slot = at;
      memcpy(p + PAGE_HEADER_SIZE + 2 * r, &slot, 2);
    }
    h->count = static_cast<uint16_t>(rows);
    h->data_start = at;
    // The garbage makes the gap differ from zeros, so a comparison that forgot to leave the gap
    // out could fail.
    memset(p + PAGE_HEADER_SIZE + 2 * rows, 0x77, at - 2 * rows);  // gap garbage
    PageId id = h->page_id;
    page_release_changed(p);
    return id;
  }

  PageId make_random_page(uint32_t seed) {
    std::mt19937 rng(seed);
    uint8_t* p = page_new(0);
    auto* h = reinterpret_cast<PageHeader*>(p);
    h->kind = PAGE_KIND_HEAP;
    // Random bytes offer few repeats to refer back to. The fixed seed gives the same page on every
    // run.
    for (uint16_t i = PAGE_HEADER_SIZE; i < db_current->page_size; ++i) p[i] = static_cast<uint8_t>(rng());
    PageId id = h->page_id;
    page_release_changed(p);
    return id;
  }

  PageId make_empty_table_page() {
    uint8_t* p = page_new(0);
    auto* h = reinterpret_cast<PageHeader*>(p);
    PageId id = h->page_id;
    // Clearing takes the header with it, so the page id is saved before and put back after. With a
    // count of zero and the data start at the end of the body, the page has no slots and no rows.
    memset(p, 0, db_current->page_size);
    h->page_id = id;
    h->kind = PAGE_KIND_TABLE | PAGE_FLAG_CURRENT;
    h->data_start = db_current->body_length;
    page_release_changed(p);
    return id;
  }

  // Makes MAIN.DB, reads every page back, writes COMP.DB from them and a
  // write file COMP.WRT for it.
  void build() {
    // The order of the pages matters, because the tests pick some by number: page 2 is changed and
    // damaged, and the last page is the one cut short.
    create_database(sqlt::dos(main_host));
    size = db_current->page_size;
    make_page(0x11);
    make_table_page(5, 'q');
    make_random_page(3);
    make_empty_table_page();
    make_table_page(40, 'z');
    make_page(0x00);
    // Page 0 is copied from the file after the close, so the checkpoint must come first to bring
    // the file up to date.
    free_checkpoint();
    uint32_t count = dbfile_slot(SLOT_DATABASE)->page_count;
    // The page count includes page 0, which is taken from the raw file instead.
    for (uint32_t n = 1; n < count; ++n) {
      uint8_t* p = page_fix_read(n);
      pages.emplace_back(p, p + size);
      page_release(p);
    }
    stamp = db_current->db_stamp;
    close_database();
    std::vector<uint8_t> raw = sqlt::file_bytes(main_host);
    std::vector<uint8_t> page0(raw.begin(), raw.begin() + size);
    std::vector<uint8_t> comp = ctest::compressed_file(page0, pages);
    FILE* f = fopen(comp_host.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(comp.data(), 1, comp.size(), f);
    fclose(f);
    chmod(comp_host.c_str(), 0444);
    make_write_file();
  }

  void make_write_file() {
    // On the first call there is no write file and both calls fail without effect; later calls
    // remove the one from the previous case.
    chmod(write_host.c_str(), 0644);
    unlink(write_host.c_str());
    // The qualified name is needed because this function hides the fixture's one of the same name.
    StorageTest::make_write_file(write_host, comp_host, stamp, "COMP.DB");
  }

  // The page as read now equals the page as first read, outside its gap.
  void expect_same_outside_gap(uint32_t n, const uint8_t* p) {
    const std::vector<uint8_t>& want = pages[n - 1];
    // Both bounds start at the page size, so if no gap is set the first comparison covers the
    // whole page and the second has length zero.
    uint16_t gs = size, ge = size;
    ctest::gap_of(want.data(), size, &gs, &ge);
    EXPECT_EQ(memcmp(p, want.data(), gs), 0) << "page " << n;
    EXPECT_EQ(memcmp(p + ge, want.data() + ge, size - ge), 0) << "page " << n;
  }
};

TEST_F(CompressedDatabaseTest, RunsReadOnlyThroughItsWriteFileWithEveryPageAsBefore) {
  build();
  const std::vector<uint8_t> comp = sqlt::file_bytes(comp_host);
  // Every kind of image is there: empty, stored whole and streamed.
  bool empty = false, whole = false, streamed = false;
  // A table of 4-byte offsets follows page 0. Image n runs from entry n - 1 to entry n, so there
  // is one more entry than there are pages; with 2048-byte pages, page 2 uses the entries at 2052
  // and 2056.
  for (size_t n = 1; n <= pages.size(); ++n) {
    uint32_t a, b;
    memcpy(&a, &comp[size + 4 * (n - 1)], 4);
    memcpy(&b, &comp[size + 4 * n], 4);
    empty |= a == b;
    whole |= b - a == size;
    streamed |= b != a && b - a != size;
  }
  EXPECT_TRUE(empty && whole && streamed);
  EXPECT_EQ(open_database(sqlt::dos(comp_host)), FILE_ERR_COMPRESSED);
  ASSERT_EQ(open_database(sqlt::dos(write_host)), 0);
  EXPECT_TRUE(dbfile_slot(SLOT_DATABASE)->flags & DBF_COMPRESSED);
  int32_t r = sqlt::run_protected([&] {
    for (uint32_t n = 1; n <= pages.size(); ++n) {
      uint8_t* p = page_fix_read(n);
      expect_same_outside_gap(n, p);
      page_release(p);
    }
    // Dropping the cached pages after the flush and checkpoint forces the next read of page 2 to
    // come from the files, not from a buffer. The final comparison then shows that the change did
    // not go into the compressed file.
    uint8_t* p = page_fix_write(2);
    memset(p + size - 10, 'W', 10);
    page_release_changed(p);
    cache_flush(0, -1);
    free_checkpoint();
    cache_drop_database_pages();
    p = page_fix_read(2);
    EXPECT_EQ(p[size - 1], 'W');
    page_release(p);
  });
  EXPECT_EQ(r, 0);
  close_database();
  EXPECT_EQ(sqlt::file_bytes(comp_host), comp);
}

TEST_F(CompressedDatabaseTest, DamageIsAFailedReadNeverACrash) {
  build();
  std::vector<uint8_t> comp = sqlt::file_bytes(comp_host);
  uint32_t a, b;
  memcpy(&a, &comp[size + 4], 4);  // page 2, the small table page
  memcpy(&b, &comp[size + 8], 4);
  // A shorter image than a page is not stored whole, so the first case's 0xFF is read as a control
  // byte rather than as plain page data.
  ASSERT_LT(b - a, size);
  const uint32_t last = static_cast<uint32_t>(pages.size());
  struct Case {
    const char* what;
    uint32_t offset;          // where the damage goes (0: the file is cut)
    std::vector<uint8_t> bytes;
    uint32_t page;            // the page whose read fails
  } cases[] = {
      {"stream opens with a reference", a, {0xFF}, 2},
      {"image longer than a page", (uint32_t)(size + 8), {0xFF, 0xFF, 0x00, 0x00}, 2},
      {"image end before its start", (uint32_t)(size + 8), {0x00, 0x00, 0x00, 0x00}, 2},
      {"the file cut inside the last image", 0, {}, last},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = comp;
    if (c.offset) memcpy(&damaged[c.offset], c.bytes.data(), c.bytes.size());
    else damaged.resize(damaged.size() - 3);
    // The file was left read-only by build, so it must be made writable before it is rewritten.
    chmod(comp_host.c_str(), 0644);
    FILE* f = fopen(comp_host.c_str(), "wb");
    fwrite(damaged.data(), 1, damaged.size(), f);
    fclose(f);
    make_write_file();  // records the compressed file's new date and time
    // Opening still succeeds: the damage is met when the page is read.
    ASSERT_EQ(open_database(sqlt::dos(write_host)), 0) << c.what;
    uint32_t page = c.page;
    int32_t r = sqlt::run_protected([&] {
      uint8_t* p = page_fix_read(page);
      page_release(p);
    });
    EXPECT_EQ(r, -1) << c.what;
    EXPECT_NE(engine_fatal_status, 0u) << c.what;
    // The message names what failed.
    std::string said;
    for (uint16_t i = 0; i < msgwin_line_count(); ++i) said += msgwin_line(i);
    if (c.offset) { EXPECT_NE(said.find("a database page could not be read"), std::string::npos) << c.what << ": " << said; }
    // "Success" is the C library's text for error number 0; it would appear if the message were
    // built from an error number that was not set.
    EXPECT_EQ(said.find("Success"), std::string::npos) << c.what << ": " << said;
    msgwin_clear();
    // The status is cleared so that the next read starts without the failure; page 1 must still
    // read correctly after it.
    engine_fatal_status = 0;
    r = sqlt::run_protected([&] {
      uint8_t* p = page_fix_read(1);
      expect_same_outside_gap(1, p);
      page_release(p);
    });
    EXPECT_EQ(r, 0) << c.what;
    // The next case rewrites the same file, so no cached page may stand in for a read from it.
    cache_drop_database_pages();
    close_database();
  }
}

}  // namespace
