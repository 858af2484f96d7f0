// Page layouts of format versions 6-9 and the current one: kinds 0, 2 and 3
// converted both ways, and the checks that refuse damaged pages.
#include "storage_fixture.h"

namespace {

using sqlt::StorageTest;

constexpr uint16_t P = 2048;

void put16(std::vector<uint8_t>& p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint16_t get16(const std::vector<uint8_t>& p, size_t at) { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); }

PageHeader& hdr(std::vector<uint8_t>& p) { return *reinterpret_cast<PageHeader*>(p.data()); }

std::vector<uint8_t> free_list_page(uint16_t n) {
  std::vector<uint8_t> p(P, 0);
  hdr(p).kind = PAGE_KIND_FREE | PAGE_FLAG_CURRENT;
  hdr(p).count = n;
  // Data offsets in the current layout count from the end of the 20-byte header, so P - 20 is the
  // page end: no data.
  hdr(p).data_start = P - 20;
  for (uint16_t i = 0; i < n; ++i) p[20 + 4 * i] = static_cast<uint8_t>(i + 1);
  return p;
}

// Three slots, the middle one empty. The pieces lie at body offsets 1900 and 1950, which are bytes
// 1920 and 1970 of the page; their lengths 50 and 78 fill the area exactly to the page end, so a
// last length one larger already fails.
std::vector<uint8_t> table_page() {
  std::vector<uint8_t> p(P, 0);
  hdr(p).kind = PAGE_KIND_TABLE | PAGE_FLAG_CURRENT;
  hdr(p).count = 3;
  hdr(p).data_start = 1900;
  put16(p, 20, 1900);
  put16(p, 22, 0);
  put16(p, 24, 1950);
  put16(p, 20 + 1900, 50);  // piece lengths, header included
  put16(p, 20 + 1950, P - 20 - 1950);
  return p;
}

// An index page in the current layout: n entries and the end entry (interior
// pages: keys in slots of 10 bytes up to the page end).
std::vector<uint8_t> index_page(bool leaf, uint16_t n) {
  std::vector<uint8_t> p(P, 0);
  hdr(p).kind = static_cast<uint8_t>(PAGE_KIND_INDEX | PAGE_FLAG_CURRENT | (leaf ? PAGE_FLAG_LEAF : 0));
  hdr(p).count = n;
  // Interior keys must fill the area to the page end in equal slots, so the start depends on n:
  // for n = 3 it is 2028 - 30 = 1998.
  const uint16_t start = leaf ? 1800 : static_cast<uint16_t>(P - 20 - 10 * n);
  hdr(p).data_start = start;
  uint16_t size = leaf ? INDEX_LEAF_ENTRY : INDEX_INTERIOR_ENTRY;
  for (uint16_t i = 0; i <= n; ++i) {
    size_t e = 20 + size * i;
    for (int k = 0; k < 5; ++k) p[e + k] = static_cast<uint8_t>(0x10 * i + k);  // row id
    uint16_t value = i < n ? static_cast<uint16_t>(0x7FF - i) : 0;
    uint16_t key = i < n ? static_cast<uint16_t>(start + 10 * i) : P - 20;
    // Bytes 5 to 7 pack an 11-bit value, a 12-bit key offset and a flag in the top bit, set here
    // on odd entries. For leaf entry 1 the value is 0x7FE and the key 1810: key_word is 0x3890 |
    // 0x8000 = 0xB890, and the bytes are FE 97 B8.
    uint16_t key_word = static_cast<uint16_t>((key << 3) | (i % 2 ? 0x8000 : 0));
    p[e + 5] = static_cast<uint8_t>(value);
    p[e + 6] = static_cast<uint8_t>((value >> 8) | (key_word & 0xF8));
    p[e + 7] = static_cast<uint8_t>(key_word >> 8);
    if (!leaf) {
      p[e + 8] = static_cast<uint8_t>(0x40 + i);
      p[e + 11] = 0x01;
    }
  }
  return p;
}

// The header, the entries and the data area of a current-layout page (the
// gap between them may keep residue of a conversion).
std::vector<uint8_t> meaningful(std::vector<uint8_t> p) {
  // Index entries are a byte shorter in the current layout: four leaf entries and the end entry
  // take 45 bytes in the old one and 40 after conversion back, which can leave 5 stale bytes in
  // the gap. The page is taken by value, so the caller's stays as it is.
  uint16_t start, end;
  page_free_gap(p.data(), &start, &end);
  std::fill(p.begin() + start, p.begin() + end, 0);
  return p;
}

class PageFormatTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    new_record("C:\\FMT.DB", 11, 0);
  }
  // Runs the conversion in place and returns the number of the assertion it raises, or 0.
  // after_read is 1 for a page just read and 0 for one about to be written.
  int convert(std::vector<uint8_t>& p, int after_read) {
    uint8_t* data = p.data();
    return sqlt::assertion_of([&] { page_convert(data, after_read); });
  }
};

// Under version 9 a write turns the current layout into the old one and a read turns it back, so
// the pair must restore each page outside its gap.
TEST_F(PageFormatTest, OldLayoutsConvertBothWays) {
  db_current->format_version = 9;
  struct Case {
    const char* what;
    std::vector<uint8_t> page;
  } cases[] = {
      {"free list", free_list_page(5)},
      {"table", table_page()},
      {"empty table", [] {
         std::vector<uint8_t> p(P, 0);
         hdr(p).kind = PAGE_KIND_TABLE | PAGE_FLAG_CURRENT;
         hdr(p).data_start = P - 20;
         return p;
       }()},
      {"leaf", index_page(true, 4)},
      {"interior", index_page(false, 3)},
      {"empty leaf", index_page(true, 0)},
  };
  for (Case& c : cases) {
    std::vector<uint8_t> p = c.page;
    ASSERT_EQ(convert(p, 0), 0) << c.what;
    EXPECT_EQ(hdr(p).kind & PAGE_FLAG_CURRENT, 0) << c.what;
    EXPECT_EQ(hdr(p).data_start, hdr(c.page).data_start + 20) << c.what;
    ASSERT_EQ(convert(p, 1), 0) << c.what;
    EXPECT_EQ(meaningful(p), meaningful(c.page)) << c.what;
  }
  // The old forms themselves.
  std::vector<uint8_t> t = table_page();
  convert(t, 0);
  EXPECT_EQ(get16(t, 20), 1920);
  EXPECT_EQ(get16(t, 22), 0);  // an empty slot stays 0
  EXPECT_EQ(get16(t, 24), 1970);
  std::vector<uint8_t> leaf = index_page(true, 2);
  // An old leaf entry has 9 bytes: the key offset word, the value word with the flag in bit 15,
  // then 5 bytes of row id. Entry 1 has key 1810 + 20 = 1830 and, being odd, the flag.
  convert(leaf, 0);
  EXPECT_EQ(get16(leaf, 20), 1820);           // key offset from the page start
  EXPECT_EQ(get16(leaf, 22), 0x7FF);          // value, flag clear
  EXPECT_EQ(leaf[24], 0x00);                  // row id
  EXPECT_EQ(get16(leaf, 20 + 9), 1830);
  EXPECT_EQ(get16(leaf, 22 + 9), 0x8000 | 0x7FE);
  EXPECT_EQ(leaf[24 + 9], 0x10);
  EXPECT_EQ(get16(leaf, 20 + 18), P);         // the end entry
  std::vector<uint8_t> inner = index_page(false, 1);
  convert(inner, 0);
  EXPECT_EQ(inner[20 + 9], 0x40);             // child page id after the row id
  EXPECT_EQ(inner[20 + 12], 0x01);
}

TEST_F(PageFormatTest, CurrentDatabasesReadOldPagesAndKeepCurrentOnes) {
  std::vector<uint8_t> t = table_page();
  db_current->format_version = 9;
  convert(t, 0);
  // From here the database is version 10: old pages are still upgraded on read, while current
  // pages are written unchanged.
  db_current->format_version = 10;
  ASSERT_EQ(convert(t, 1), 0);
  // Table slots keep their two-byte size in both layouts, so no residue arises and the whole page
  // can be compared.
  EXPECT_EQ(t, table_page());
  std::vector<uint8_t> leaf = index_page(true, 3);
  ASSERT_EQ(convert(leaf, 0), 0);
  EXPECT_EQ(leaf, index_page(true, 3));
  for (auto kind : {PAGE_KIND_HEAP, PAGE_KIND_MAP, PAGE_KIND_HASH, PAGE_KIND_UNDO, PAGE_KIND_HEADER}) {
    std::vector<uint8_t> p(P, 0x5A);
    p[4] = static_cast<uint8_t>(kind);
    std::vector<uint8_t> copy = p;
    EXPECT_EQ(convert(p, 0), 0);
    EXPECT_EQ(convert(p, 1), 0);
    EXPECT_EQ(p, copy);
  }
}

TEST_F(PageFormatTest, DamagedPagesStopTheEngine) {
  // Takes an undamaged page, since page_convert is called here without the catch that convert has;
  // damage is applied to the result. It leaves the version at 9, so whoever uses the page next
  // must set the version again.
  auto old = [](std::vector<uint8_t> p) {
    // The same page in the old layout, as a version 9 database writes it.
    db_current->format_version = 9;
    uint8_t* d = p.data();
    page_convert(d, 0);
    return p;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> page;
    uint16_t version;
    int after_read;
    int want;
  };
  std::vector<Case> cases;
  auto with = [](std::vector<uint8_t> p, auto edit) {
    edit(p);
    return p;
  };
  cases.push_back({"old free list written", old(free_list_page(2)), 10, 0, 57022});
  // An old start may equal P, the page end, so P + 1 is the first bad value.
  cases.push_back({"old free list start past page", with(old(free_list_page(2)), [](auto& p) { hdr(p).data_start = P + 1; }), 10, 1, 57023});
  cases.push_back({"old free list too many", with(old(free_list_page(2)), [](auto& p) { hdr(p).count = 600; }), 10, 1, 57024});
  cases.push_back({"free list too many", with(free_list_page(2), [](auto& p) { hdr(p).count = 600; }), 10, 1, 57025});
  cases.push_back({"current free list in version 9", free_list_page(2), 9, 1, 57026});
  cases.push_back({"old table written", old(table_page()), 10, 0, 57012});
  cases.push_back({"old table start below 20", with(old(table_page()), [](auto& p) { hdr(p).data_start = 10; }), 10, 1, 57013});
  cases.push_back({"old table too many", with(old(table_page()), [](auto& p) { hdr(p).count = 1000; }), 10, 1, 57014});
  cases.push_back({"table written to version 9, too many", with(table_page(), [](auto& p) { hdr(p).count = 1000; }), 9, 0, 57015});
  cases.push_back({"current table in version 9", table_page(), 9, 1, 57016});
  cases.push_back({"table start past body", with(table_page(), [](auto& p) { hdr(p).data_start = P; }), 10, 1, 57017});
  cases.push_back({"old index written", old(index_page(true, 2)), 10, 0, 57018});
  cases.push_back({"current index in version 9", index_page(true, 2), 9, 1, 57019});
  cases.push_back({"old index start past page", with(old(index_page(true, 2)), [](auto& p) { hdr(p).data_start = P + 2; }), 10, 1, 57001});
  // Two old entries and the end entry need 27 bytes; this start leaves 26. The old interior case
  // below does the same with 39 and 38.
  cases.push_back({"old leaf too many", with(old(index_page(true, 2)), [](auto& p) { hdr(p).data_start = 20 + 26; }), 10, 1, 57002});
  cases.push_back({"old leaf word of 12 bits", with(old(index_page(true, 2)), [](auto& p) { put16(p, 22, 0x0800); }), 10, 1, 57003});
  cases.push_back({"old leaf end offset", with(old(index_page(true, 2)), [](auto& p) { put16(p, 20 + 18, P - 2); }), 10, 1, 57004});
  cases.push_back({"old interior too many", with(old(index_page(false, 2)), [](auto& p) { hdr(p).data_start = 20 + 38; }), 10, 1, 57005});
  cases.push_back({"old interior word", with(old(index_page(false, 2)), [](auto& p) { put16(p, 22 + 13, 0x4000); }), 10, 1, 57006});
  cases.push_back({"index start past body", with(index_page(true, 2), [](auto& p) { hdr(p).data_start = P - 19; }), 9, 0, 57008});
  // The current entries take 24 bytes and would fit below 26, but their old form needs 27, so the
  // check must count old sizes before writing to version 9.
  cases.push_back({"leaf too many for old", with(index_page(true, 2), [](auto& p) { hdr(p).data_start = 26; }), 9, 0, 57009});
  cases.push_back({"leaf end offset", with(index_page(true, 2), [](auto& p) { p[20 + 16 + 6] &= 0x07; p[20 + 16 + 7] = 0; }), 9, 0, 57010});
  cases.push_back({"interior too many for old", with(index_page(false, 2), [](auto& p) { hdr(p).data_start = 38; }), 9, 0, 57011});
  // Slot words, piece lengths, counts and key offsets of current pages.
  cases.push_back({"table data start above a piece", with(table_page(), [](auto& p) { hdr(p).data_start = 1901; }), 10, 1, 57017});
  cases.push_back({"table slot word past the page", with(table_page(), [](auto& p) { put16(p, 24, 0xFF36); }), 10, 1, 57017});
  // Offset 2027 is the last byte of the body, too little for the two-byte length.
  cases.push_back({"table slot word at the end", with(table_page(), [](auto& p) { put16(p, 24, P - 21); }), 10, 0, 57017});
  // 78 bytes remain from offset 1950, so 79 is one too many.
  cases.push_back({"table piece past the page", with(table_page(), [](auto& p) { put16(p, 20 + 1950, 79); }), 10, 1, 57017});
  cases.push_back({"table linked piece too short", with(table_page(), [](auto& p) { put16(p, 20 + 1900, 0x4006); }), 10, 1, 57017});
  cases.push_back({"old table piece past the page", with(old(table_page()), [](auto& p) { put16(p, 1970, 0x0100); }), 10, 1, 57017});
  cases.push_back({"leaf count past the data start", with(index_page(true, 2), [](auto& p) { hdr(p).count = 0xFF02; }), 10, 1, 57027});
  cases.push_back({"leaf data start past the page", with(index_page(true, 2), [](auto& p) { hdr(p).data_start = P - 19; }), 10, 1, 57027});
  cases.push_back({"leaf key offset below the data start", with(index_page(true, 2), [](auto& p) { p[20 + 6] = 0; p[20 + 7] = 0; }), 10, 1, 57027});
  // Only the high byte changes, so the low bits of 1810 remain and the offset reads 1778, below
  // the first key at 1800.
  cases.push_back({"leaf keys out of order", with(index_page(true, 2), [](auto& p) { p[20 + 8 + 7] = static_cast<uint8_t>((1790 << 3) >> 8); }), 10, 0, 57027});
  cases.push_back({"leaf end offset, current", with(index_page(true, 2), [](auto& p) { p[20 + 16 + 6] &= 0x07; p[20 + 16 + 7] = 0; }), 10, 1, 57027});
  cases.push_back({"interior slots of two sizes", with(index_page(false, 2), [](auto& p) { hdr(p).data_start = P - 20 - 21; }), 10, 1, 57027});
  cases.push_back({"interior key past the page", with(index_page(false, 2), [](auto& p) { p[20 + 12 + 7] = 0x7F; }), 10, 1, 57027});
  // Old offset 30 becomes 10 in the current layout, far below the data start of 1800; the number
  // is the one the current leaf cases give.
  cases.push_back({"old leaf key below its data", with(old(index_page(true, 2)), [](auto& p) { put16(p, 20, 30); }), 10, 1, 57027});
  for (Case& c : cases) {
    // Set for each case just before converting, because building the old pages left the version at
    // 9.
    db_current->format_version = c.version;
    EXPECT_EQ(convert(c.page, c.after_read), c.want) << c.what;
  }
  // The largest 11-bit value is accepted.
  std::vector<uint8_t> ok = with(old(index_page(true, 2)), [](auto& p) { put16(p, 22, 0x87FF); });
  // Building the page left the version at 9 again. Its word 0x87FF is the flag in bit 15 plus the
  // value 0x7FF, whereas 0x0800 above needs a twelfth bit.
  db_current->format_version = 10;
  EXPECT_EQ(convert(ok, 1), 0);
  EXPECT_EQ(sqlt::assertion_of([] { cache_buffer_in_state(cache_state.lru.next, 0, 3); }), 31109);
}

}  // namespace
