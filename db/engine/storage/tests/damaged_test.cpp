// Damaged database files (tests/damaged/, see its README): each start over
// one runs through with its rows or stops with the engine's assertion, never
// reading or writing outside a page and never looping; a second start on the
// same file ends the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "damagerun.h"
#include "storage_fixture.h"

namespace {

std::string data_dir() {
  const char* src = getenv("KV_SOURCE_DIR");
  return std::string(src ? src : ".") + "/db/engine/storage/tests/damaged";
}

struct Case {
  const char* file;
  bool crashed;   // written with a transaction open at its checkpoint
  int assertion;  // the assertion the start stops with
  int chunks = 1, per_chunk = 32;
};

class DamagedFile : public ::testing::TestWithParam<Case> {};

TEST_P(DamagedFile, StopsCleanlyTheSameWayTwice) {
  kvtest::TempDir dir;
  const Case& c = GetParam();
  std::string host = dir.file("DAMAGED.DB");
  std::filesystem::copy_file(data_dir() + "/" + c.file, host);
  std::filesystem::permissions(host, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::vector<uint8_t> before = sqlt::file_bytes(host);
  damage::Outcome first = damage::start_database(host, dir.path(), c.chunks, c.per_chunk);
  const std::vector<uint8_t> after = sqlt::file_bytes(host);
  damage::Outcome second = damage::start_database(host, dir.path(), c.chunks, c.per_chunk);
  EXPECT_EQ(first.code, 100) << first.last_line;
  EXPECT_EQ(first.assertion, c.assertion) << first.last_line;
  EXPECT_FALSE(first.endless);
  EXPECT_TRUE(first == second) << second.code << " " << second.assertion;
  // A clean file stays as it was (a crashed one keeps what its start wrote
  // before the damage was met: saved images back, rolled-back pages).
  if (!c.crashed) {
    EXPECT_TRUE(after == before);
    EXPECT_TRUE(sqlt::file_bytes(host) == after);
  }
}

// Each file's damage and the check that now meets it (see damaged/README.md).
const Case kCases[] = {
    {"a-slotword.db", false, 57017},          // slot word past the page
    {"a-rootcount.db", false, 57027},         // root's entry count
    {"a-leafcount.db", false, 57027},         // leaf's entry count
    {"a-0373624e.db", true, 57027},           // saved leaf: a key offset
    {"a-28ecac86.db", true, 57027},           // saved leaf: entry count
    {"a-49cbcfb9.db", true, 57027},           // saved leaf: count and data start
    {"a-2b1d90cb.db", true, 51102},           // index root of another kind
    {"a-5e833d1a.db", true, 57027},           // saved leaf: data start
    {"a-28f23c8f.db", true, 57017},           // saved table page: data start off by one
    {"a-4b455731.db", true, 51901},           // saved table page: a byte inside a piece
    {"a-3a0805d5.db", true, 51901},           // a string image's length byte
    {"a-strload-90cc6268.db", false, 51901},  // row image past its piece
    {"a-u32load.db", false, 51901},           // row image past its piece
    {"a-longkind1.db", false, 51903},         // a stored long image of kind 1
    {"a-794f6fa7.db", true, 57027, 8, 8},     // saved leaf: the end entry's key offset
    {"a-drop-after-io.db", true, 50227},      // a saved image names a page beyond the file
    {"a-timeout-4f55fcc1.db", false, 52302},  // two pages naming each other
    {"a-prevlink-self.db", false, 52302},     // a previous link naming its page
    {"a-nextlink-beyond.db", false, 52302},   // a next link beyond the file
};
INSTANTIATE_TEST_SUITE_P(Files, DamagedFile, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.file;
  n = n.substr(2, n.size() - 5);
  for (auto& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

}  // namespace

namespace {

// The byte sweep: every byte of the header page, the first table page, the
// unique index's root and a leaf of it, and a page of long-value pieces set
// to 0x00, to 0xFF and with one bit turned, each through a start, the walks
// and the stop: each start runs through or stops with the engine's
// assertion or I/O failure, never loops, and never touches memory outside
// the pages (the sanitizers watch).
class DamageSweep : public ::testing::Test {
 protected:
  kvtest::TempDir dir;
};

// The on-disk offset in a page of a byte at an offset in memory: bytes 0-5
// and the last 6 trade places on disk.
size_t disk_offset(size_t in_page, size_t page_size) {
  if (in_page < 6) return page_size - 6 + in_page;
  if (in_page >= page_size - 6) return in_page - (page_size - 6);
  return in_page;
}

TEST_F(DamageSweep, EveryByteOfFivePagesStopsCleanly) {
  std::string ref = dir.file("REF.DB"), host = dir.file("SWEEP.DB");
  damage::Layout layout = damage::build_reference(ref, dir.path(), false);
  const std::vector<uint8_t> clean = sqlt::file_bytes(ref);
  const size_t P = 512;
  // A leaf of the unique tree and a page of long-value pieces, found in the
  // clean file (pages in memory order).
  auto page_of = [&](uint32_t n) {
    std::vector<uint8_t> p(clean.begin() + n * P, clean.begin() + (n + 1) * P);
    std::swap_ranges(p.begin(), p.begin() + 6, p.end() - 6);  // disk form back to memory form
    return p;
  };
  std::vector<uint8_t> root = page_of(layout.unique_root);
  PageId leaf = layout.unique_root;
  if (!(root[4] & PAGE_FLAG_LEAF)) memcpy(&leaf, root.data() + 20 + 8, 4);
  uint32_t long_page = 0;
  for (uint32_t n = 1; n < clean.size() / P && !long_page; ++n) {
    std::vector<uint8_t> p = page_of(n);
    auto* h = reinterpret_cast<PageHeader*>(p.data());
    if ((h->kind & PAGE_KIND_MASK) != PAGE_KIND_TABLE || h->owner != damage::kTableId || n == layout.first)
      continue;
    for (uint16_t s = 0; s < h->count && 22u + 2 * s <= P; ++s) {
      uint16_t w, header;
      memcpy(&w, p.data() + 20 + 2 * s, 2);
      if (!w || w + 22u > P) continue;
      memcpy(&header, p.data() + 20 + w, 2);
      if (header & 0x2000) long_page = n;
    }
  }
  ASSERT_NE(long_page, 0u);
  ASSERT_NE(leaf, layout.unique_root);
  const uint32_t pages[] = {0, layout.first, layout.unique_root, PAGE_NUMBER(leaf), long_page};
  // Each byte takes one of the three forms in turn (every form of every byte
  // with KV_SWEEP_FULL set: some minutes under the sanitizers); of page 0
  // the bytes of the file header.
  const bool full = getenv("KV_SWEEP_FULL") != nullptr;
  uint32_t starts = 0, stopped = 0;
  for (uint32_t page : pages) {
    for (size_t at = 0; at < (page ? P : sizeof(DbFileHeader)); ++at) {
      size_t offset = page * P + (page ? disk_offset(at, P) : at);
      for (int form = 0; form < 3; ++form) {
        if (!full && form != static_cast<int>(at % 3)) continue;
        std::vector<uint8_t> bytes = clean;
        uint8_t was = bytes[offset];
        bytes[offset] = form == 0 ? 0x00 : form == 1 ? 0xFF : static_cast<uint8_t>(was ^ (1u << (at % 8)));
        if (bytes[offset] == was) continue;
        FILE* f = fopen(host.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        damage::Outcome o = damage::start_database(host, dir.path(), 8, 8, 0, layout, true);
        ++starts;
        stopped += o.code != 0;
        ASSERT_TRUE(o.code == 0 || o.code == 100 || o.code == -1) << "page " << page << " byte " << at;
        ASSERT_FALSE(o.endless) << "page " << page << " byte " << at;
      }
    }
  }
  printf("byte sweep: %u starts, %u stopped by a check\n", starts, stopped);
}

}  // namespace

namespace {

// Long values whose chain loops or whose length outgrows the file: the
// reference file with one piece's next link turned to the piece itself, or
// one stored long image's total length made huge.
class DamagedLongValue : public ::testing::Test {
 protected:
  kvtest::TempDir dir;
  static constexpr size_t P = 512;
  std::vector<uint8_t> bytes;
  damage::Layout layout;
  void SetUp() override {
    std::string ref = dir.file("REF.DB");
    layout = damage::build_reference(ref, dir.path(), false);
    bytes = sqlt::file_bytes(ref);
  }
  // Page n in memory form (a copy) and back.
  std::vector<uint8_t> page(uint32_t n) {
    std::vector<uint8_t> p(bytes.begin() + n * P, bytes.begin() + (n + 1) * P);
    std::swap_ranges(p.begin(), p.begin() + 6, p.end() - 6);
    return p;
  }
  void put(uint32_t n, std::vector<uint8_t> p) {
    std::swap_ranges(p.begin(), p.begin() + 6, p.end() - 6);
    std::copy(p.begin(), p.end(), bytes.begin() + n * P);
  }
  int start() {
    std::string host = dir.file("LONG.DB");
    FILE* f = fopen(host.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    damage::Outcome o = damage::start_database(host, dir.path(), 8, 8, 0, layout);
    EXPECT_EQ(o.code, 100) << o.last_line;
    return o.assertion;
  }
  // Calls edit(page, slot word) on the first used slot of a table page of
  // the table whose piece header passes the test; the page is stored back.
  template <typename Test, typename Edit>
  bool edit_first_piece(Test test, Edit edit) {
    for (uint32_t n = 1; n < bytes.size() / P; ++n) {
      std::vector<uint8_t> p = page(n);
      auto* h = reinterpret_cast<PageHeader*>(p.data());
      if ((h->kind & PAGE_KIND_MASK) != PAGE_KIND_TABLE || h->owner != damage::kTableId) continue;
      for (uint16_t s = 0; s < h->count; ++s) {
        uint16_t w, header;
        memcpy(&w, p.data() + 20 + 2 * s, 2);
        if (!w) continue;
        memcpy(&header, p.data() + 20 + w, 2);
        if (!test(header)) continue;
        edit(p, static_cast<uint16_t>(20 + w), n, s);
        put(n, p);
        return true;
      }
    }
    return false;
  }
};

TEST_F(DamagedLongValue, AChainPieceLinkedToItselfStops) {
  ASSERT_TRUE(edit_first_piece([](uint16_t h) { return (h & 0x4000) && (h & 0x2000); },
                               [](std::vector<uint8_t>& p, uint16_t at, uint32_t n, uint16_t slot) {
                                 RowId self{n, static_cast<uint8_t>(slot)};
                                 memcpy(p.data() + at + 2, &self, sizeof self);
                               }));
  EXPECT_EQ(start(), 51901);
}

TEST_F(DamagedLongValue, ALengthBeyondTheFileStops) {
  // A row piece holding a stored long image: 255, 255 bytes, 0, kind 2.
  ASSERT_TRUE(edit_first_piece([](uint16_t h) { return !(h & 0xA000); },
                               [](std::vector<uint8_t>& p, uint16_t at, uint32_t, uint16_t) {
                                 for (size_t i = at; i + 268 <= P; ++i)
                                   if (p[i] == 0xFF && p[i + 256] == 0 && p[i + 257] == 2) {
                                     uint32_t huge = 0x7FFFFFF0;
                                     memcpy(p.data() + i + 258, &huge, 4);
                                     return;
                                   }
                                 ADD_FAILURE() << "no long image in the row";
                               }));
  EXPECT_EQ(start(), 50309);
}

}  // namespace
