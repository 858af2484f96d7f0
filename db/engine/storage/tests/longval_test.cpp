// Long values: building and reading in every form, storing with rows, growing
// in place, SUBSTR, concatenation and LIKE, over a real database file.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "engine/catalog/catalog.h"
#include "engine/values/strtypes.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/values/longval.h"
#include "engine/storage/rowimage.h"
#include "engine/storage/tablepage.h"
#include "storage_fixture.h"

namespace {

// Since 31 mod 26 is 5, each byte steps five letters on, and i / 253 moves the phase by one letter
// every 253 bytes. A run read from the wrong place or in the wrong order therefore tends to
// differ. With seed 7 the text starts "hm": 7 gives 'h' and 38 % 26 = 12 gives 'm'.
std::string pattern_text(uint32_t n, uint32_t seed = 7) {
  std::string s(n, '\0');
  for (uint32_t i = 0; i < n; i++) s[i] = (char)('a' + (i * 31 + seed + i / 253) % 26);
  return s;
}

// Fixture with a fresh database for each test. Values made by the helpers go on one list and are
// freed at the end, so a test that frees such a value itself must take it off the list first.
class LongValueTest : public sqlt::StorageTest {
 protected:
  TableDef* table = nullptr;
  std::vector<Value*> values;
  void SetUp() override {
    StorageTest::SetUp();
    create_database(dir.file("LONG.DB"), 11);
  }
  void TearDown() override {
    // Newest first, so an expression node goes before the arguments it points to. The values must
    // be cleared while the work table still exists, because their chains lie in its pages; that is
    // why the table is released after this loop.
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
      type_clear(*it);
      mem_free(*it);
    }
    if (table) cat_tabledef_free(table);
    longval_release_work_table();
    StorageTest::TearDown();
  }
  // Makes a text through the host form, a 4-byte length followed by the bytes: "ab" is passed as
  // the number 2 and then two letters. The same path serves binary values through the type code.
  Value* text(const std::string& s, uint16_t code = TYPE_LONG_VARCHAR) {
    Value* v = val_alloc(nullptr, 0);
    val_set_type(v, code, 32767, 0);
    v->node = NODE_LEAF;
    uint32_t n = (uint32_t)s.size();
    std::vector<uint8_t> host(4 + n);
    memcpy(host.data(), &n, 4);
    memcpy(host.data() + 4, s.data(), n);
    type_from_host(v, host.data(), 0);
    // Own the bytes: kind 1 would point into the host buffer.
    type_assign_convert(v, v, 0);
    values.push_back(v);
    return v;
  }
  // A typed NULL without data. The tests use it both as an operand and as an empty target for
  // assignments and stream reads.
  Value* null_text() {
    Value* v = val_alloc(nullptr, 0);
    val_set_type(v, TYPE_LONG_VARCHAR, 32767, 0);
    v->state = VAL_VALID | VAL_NULL;
    values.push_back(v);
    return v;
  }
  Value* integer(int32_t x) {
    Value* v = val_alloc(nullptr, 0);
    val_set_type(v, TYPE_INT, 0, 0);
    v->node = NODE_LEAF;
    v->d.i32 = x;
    v->state = VAL_VALID;
    values.push_back(v);
    return v;
  }
  // Makes an operator node with one slot per argument. The slots hold plain pointers; the
  // arguments stay on the values list and are released from there.
  Value* node(std::vector<Value*> args) {
    Value* v = val_alloc(nullptr, (uint16_t)args.size());
    val_set_type(v, TYPE_LONG_VARCHAR, 32767, 0);
    for (size_t i = 0; i < args.size(); i++) v->slots[i].arg = args[i];
    values.push_back(v);
    return v;
  }
  // Reads through a reader instead of looking at the image, so the same check works for short
  // texts and for each chained form. The reader's length is known once it is open.
  static std::string bytes_of(uint8_t* image) {
    ValueReader r;
    longval_reader_open(&r, image);
    std::string out(r.length, '\0');
    longval_read_bytes(&r, out.data(), r.length);
    longval_reader_close(&r);
    return out;
  }
  static std::string bytes_of(Value* v) { return bytes_of(v->d.data); }
  // Builds a value of the text through a builder in the work table.
  uint8_t* build(const std::string& s, ValueReader* b) {
    // The builder is told the full length before the first byte arrives. It is closed with the
    // reader's close, and the caller then owns the image.
    uint8_t* image = longval_builder_open(b, (uint32_t)s.size(), nullptr);
    longval_append_bytes(b, s.data(), (uint32_t)s.size());
    longval_reader_close(b);
    return image;
  }
  // The chain goes first, because its first row id is stored in the image. The allocated block
  // starts two bytes before the image, hence the - 2. A short value has no chain and needs just
  // the second step.
  static void free_built(uint8_t* image) {
    longval_free_chain(image);
    mem_free(image - 2);
  }
  // Copies a piece out, so that the page can be released before the caller looks at it. The slot
  // word is an offset counted from byte 20 of the page, and the length in the piece's header
  // includes the header itself.
  std::vector<uint8_t> piece_of(const RowId& r) {
    uint8_t* page = row_locate_piece(&r);
    uint8_t* piece = page + 20 + tpage_slot_word(page, r.slot);
    std::vector<uint8_t> out(piece, piece + (tpage_piece_header(piece) & PIECE_LENGTH_MASK));
    page_release(page);
    return out;
  }
  // The pieces left in the table's pages.
  static uint32_t used_pieces(TableDef* t) {
    // Follows the page list from the storage's first page; the next page's id is at byte 14 and 0
    // ends the list. A slot word of 0 is a free slot. Rows and chain pieces are counted alike, so
    // 0 means that neither is left.
    uint32_t used = 0;
    for (PageId id = t->storage->first_page; id;) {
      uint8_t* page = page_fix_read(id);
      for (uint16_t i = 0; i < tpage_slot_count(page); i++) used += tpage_slot_word(page, i) != 0;
      memcpy(&id, page + 14, 4);
      page_release(page);
    }
    return used;
  }
  // Valid just for a value whose kind keeps a chain: in a value of the memory kind the same bytes
  // hold a pointer instead of a row id.
  static RowId first_piece(const uint8_t* image) {
    RowId r;
    memcpy(&r, image + STR_LONG_WHERE, 5);
    return r;
  }
};

TEST_F(LongValueTest, BuiltValuesRoundTripAcrossTheShortLongBoundary) {
  const uint32_t limit = db_current->largest_row_piece;
  // 254 is the longest short text, as a first byte of 255 marks the long form. 255 + limit fills
  // one piece exactly, and one byte more needs a second piece.
  for (uint32_t n : {0u, 1u, 254u, 255u, 256u, 255u + limit, 256u + limit, 1u << 20}) {
    SCOPED_TRACE(n);
    std::string s = pattern_text(n);
    ValueReader b;
    uint8_t* image = build(s, &b);
    EXPECT_EQ(bytes_of(image), s);
    if (n < 255) {
      EXPECT_EQ(image[0], n);
      mem_free(image - 2);
      continue;
    }
    EXPECT_EQ(image[0], 255);
    EXPECT_EQ(image[STR_LONG_KIND], LONG_KIND_WORK);
    // The chain: the first piece is a key row, never a continuation; pieces
    // hold the bytes after the first 255, at most P - 29 each.
    RowId at = first_piece(image);
    uint32_t data = 0, pieces = 0;
    for (;;) {
      std::vector<uint8_t> p = piece_of(at);
      uint16_t h = (uint16_t)(p[0] | p[1] << 8);
      EXPECT_EQ(pieces == 0, (h & PIECE_KEY_ROW) != 0);
      EXPECT_EQ(pieces != 0, (h & PIECE_CONTINUATION) != 0);
      // A piece starts with a 2-byte header word; when another piece follows, that piece's 5-byte
      // row id comes next, which makes 7.
      uint16_t header = (h & PIECE_HAS_NEXT) ? 7 : 2;
      uint32_t d = (uint32_t)p.size() - header;
      EXPECT_LE(d, limit);
      pieces++;
      if (!(h & PIECE_HAS_NEXT)) {
        // The padding must not count as data. For n = 256 one byte is left for the chain, but the
        // piece is 7 bytes long, so d is 5 and min(5, 1) adds 1. For n = 255 the piece is there
        // and adds 0.
        data += std::min(d, n - 255 - data);  // a first piece is padded to 7 bytes
        break;
      }
      data += d;
      memcpy(&at, p.data() + 2, 5);
    }
    EXPECT_EQ(data, n - 255);
    // The division rounds up: for n = 256 + limit it is (1 + limit + limit - 1) / limit = 2. The
    // case of no bytes at all needs the separate branch, because one piece is expected there too.
    EXPECT_EQ(pieces, n - 255 <= limit ? 1u : (n - 255 + limit - 1) / limit);
    free_built(image);
  }
}

// The work table that holds built values keeps its pages in the temporary
// file, never in the database file; at database stop its definition goes,
// and the next built value makes a new one.
TEST_F(LongValueTest, TheWorkTableLivesInTheTemporaryFile) {
  // Taken before anything is built; the comparison at the end shows that neither round added a
  // page to the database file.
  const uint32_t db_pages = dbfile_slot(0)->page_count;
  std::set<PageId> first_pages;
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    std::string s = pattern_text(3 * db_current->largest_row_piece);
    ValueReader b;
    uint8_t* image = build(s, &b);
    TableDef* work = db_current->long_work_table;
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->kind, TABLE_KIND_TEMP);
    EXPECT_EQ(work->file_id, SLOT_TEMP);
    // The pages given back by the first table serve the second.
    if (round == 1) { EXPECT_EQ(first_pages.count(work->storage->first_page), 1u); }
    for (PageId id = work->storage->first_page; id;) {
      EXPECT_EQ(PAGE_SLOT(id), SLOT_TEMP);
      first_pages.insert(id);
      uint8_t* page = page_fix_read(id);
      memcpy(&id, page + 14, 4);
      page_release(page);
    }
    EXPECT_EQ(PAGE_SLOT(first_piece(image).page), SLOT_TEMP);
    EXPECT_EQ(bytes_of(image), s);
    // The stop gives back every page of the table, the value's pieces too.
    longval_release_work_table();
    // The block alone is freed here. free_built would follow the chain into pages that went with
    // the work table.
    mem_free(image - 2);
    EXPECT_EQ(db_current->long_work_table, nullptr);
    longval_release_work_table();  // nothing left: ignored
  }
  EXPECT_EQ(dbfile_slot(0)->page_count, db_pages);
}

TEST_F(LongValueTest, ReadersAndBuildersRefuseWhatTheirValueCannotHold) {
  ValueReader b;
  uint8_t* image = build(pattern_text(300), &b);
  // The value holds 300 bytes, so skipping 301 from its start is one too many.
  EXPECT_EQ(sqlt::assertion_of([&] {
              ValueReader r;
              longval_reader_open(&r, image);
              longval_skip(&r, 301);
            }), 50301);
  std::string s256 = pattern_text(256);
  EXPECT_EQ(sqlt::assertion_of([&] {
              ValueReader w;
              // The limit applies to the sum of the appends, not to one call: 1 byte fits, and 256
              // more would make 257 in a value opened for 256.
              uint8_t* again = longval_builder_open(&w, 256, nullptr);
              (void)again;
              longval_append_bytes(&w, "x", 1);
              longval_append_bytes(&w, s256.data(), 256);
            }), 50305);
  uint8_t bad[268] = {255};
  bad[STR_LONG_KIND] = 3;
  EXPECT_EQ(sqlt::assertion_of([&] {
              ValueReader r;
              longval_reader_open(&r, bad);
            }), 50300);
  // A value held in memory cannot grow.
  Value* v = val_alloc(nullptr, 0);
  val_set_type(v, TYPE_LONG_VARCHAR, 32767, 0);
  std::string s = pattern_text(400);
  uint32_t n = 400;
  // Host input is copied into a long value of its own now: a text of kind 1
  // (its rest in host memory) is made by hand.
  uint8_t* text = str_alloc(v, n);
  memcpy(text, s.data(), 255);
  // The STR_LONG_* offsets count from the length byte, which lies just before the text that
  // str_alloc returns.
  uint8_t* form = text - 1;
  form[STR_LONG_KIND] = LONG_KIND_MEMORY;
  memcpy(form + STR_LONG_TOTAL, &n, 4);
  const char* rest = s.data() + 255;
  memcpy(form + STR_LONG_WHERE, &rest, 4);
  v->state = VAL_VALID | VAL_OWNS_BLOCK;
  values.push_back(v);
  EXPECT_EQ(sqlt::assertion_of([&] {
              ValueReader w;
              longval_append(&w, v, 10);
            }), 50307);
  free_built(image);
}

TEST_F(LongValueTest, TextBufferKeepsTheFirst255Bytes) {
  ValueReader b;
  // Unlike longval_builder_open, this builder is given no total length, so the text may go on past
  // what the image keeps.
  uint8_t* image = longval_string_builder(&b, nullptr);
  longval_append_cstr(&b, "abc");
  EXPECT_EQ(image[0], 3);
  std::string s = pattern_text(5000);
  longval_append_bytes(&b, s.data(), 5000);
  EXPECT_EQ(image[0], 255);
  // The first 3 bytes came from the earlier append, so 252 bytes of s fill the rest. The remaining
  // bytes have no chain, and freeing the block is enough afterwards.
  EXPECT_EQ(std::string((char*)image + 1, 255), ("abc" + s).substr(0, 255));
  mem_free(image - 2);
}

TEST_F(LongValueTest, GrowingInPlaceKeepsEveryByteAcrossPieceBoundaries) {
  // Appends of every awkward size: into the padding of a first piece, within
  // the page's room, and past it (links added, new pieces chained).
  Value* v = text(pattern_text(200));
  std::string expect = pattern_text(200);
  uint32_t step = 0;
  // 200 + 55 is exactly 255, the first long length. A first piece padded to 7 bytes has room for 5
  // data bytes after its 2-byte header: the next 1 and 3 fill four of them, and the following 4 no
  // longer fit.
  for (uint32_t n : {55u, 1u, 3u, 4u, 2000u, 1u, 5u, 6000u, 70000u, 2u}) {
    SCOPED_TRACE(step++);
    // step was already raised in the trace line, so the seeds run from 1 to 10. Each run has its
    // own letters, and one written at the wrong offset does not pass for its neighbour.
    std::string more = pattern_text(n, step);
    ValueReader b;
    // Opens the builder for exactly n further bytes at the end of v. It has to be filled and
    // closed before the value is read back.
    longval_append(&b, v, n);
    longval_append_bytes(&b, more.data(), n);
    longval_reader_close(&b);
    expect += more;
    ASSERT_EQ(str_length(v->d.data), expect.size());
    ASSERT_EQ(bytes_of(v), expect);
  }
}

TEST_F(LongValueTest, StoredRowsKeepMegabyteValuesAndDeletingTheRowFreesTheirPieces) {
  table = cat_tabledef_make(nullptr, 40, 1, 0, "t");
  cat_tabledef_link(table);
  table->flags |= TABLE_LONG_VALUES;
  cat_column_new(table, 1, TYPE_INT, 4, 0, 0);
  cat_column_new(table, 2, TYPE_LONG_VARCHAR, 32767, 0, COLUMN_NULLABLE);
  cat_column_new(table, 3, TYPE_LONG_BINARY, 32767, 0, COLUMN_NULLABLE);
  for (uint32_t n : {254u, 255u, 256u, 1u << 20}) {
    SCOPED_TRACE(n);
    // The binary column is at least 300 bytes, so it is long in each round, even when the text
    // column is short: for n = 254 it has 427.
    std::string a = pattern_text(n), bin = pattern_text(n / 2 + 300, 3);
    ValueVector* row = vec_for_table(table);
    int32_t key = (int32_t)n;
    type_from_host(vec_get(row, 0), &key, 0);
    type_assign(vec_get(row, 1), text(a));
    type_assign(vec_get(row, 2), text(bin, TYPE_LONG_BINARY));
    RowId id;
    row_insert_image(&id, table, row);
    // The vector is freed before the row is read, so what comes back was taken from the table's
    // pages.
    vec_free(row);

    ValueVector* back = vec_for_table(table);
    row_read_values(&id, table, back);
    Value* col = vec_get(back, 1);
    ASSERT_EQ(bytes_of(col), a);
    EXPECT_EQ(bytes_of(vec_get(back, 2)), bin);
    RowId chain = {};
    if (n >= 255) {
      EXPECT_EQ(col->d.data[STR_LONG_KIND], LONG_KIND_STORED);
      chain = first_piece(col->d.data);
      // Host forms and comparisons read the whole text.
      std::vector<uint8_t> host(n + 5);
      // The buffer size is a 16-bit number and the returned length stops at 32767. For n = 255 the
      // buffer is 260 bytes and the result 259, prefix included; for a megabyte they are 65535 and
      // 32767, yet 65531 text bytes are still compared below.
      EXPECT_EQ(type_to_host(col, host.data(), (uint16_t)std::min<uint32_t>(n + 5, 65535)),
                std::min<uint32_t>(n + 4, 32767));
      EXPECT_EQ(memcmp(host.data() + 4, a.data(), std::min<uint32_t>(n, 65535 - 4)), 0);
      EXPECT_EQ(type_compare(col, text(a)), CMP_EQUAL);
      std::string bigger = a;
      // The texts differ in their last byte alone, so the comparison has to read the chain to its
      // end. A final 'z' becomes '{', which still sorts higher.
      bigger.back() = (char)(bigger.back() + 1);
      Value* bv = text(bigger);
      EXPECT_EQ(type_compare_exact(col, bv), CMP_LESS);
      EXPECT_EQ(type_compare_exact(bv, col), CMP_GREATER);
    }
    vec_free(back);
    (void)chain;
    // The vector read back refers to the stored chains, so it is freed before the row is deleted.
    row_delete_now(&id, table);
    EXPECT_EQ(used_pieces(table), 0u);
  }
}

TEST_F(LongValueTest, UpdatingALongColumnRemovesTheChainsItReplaces) {
  table = cat_tabledef_make(nullptr, 41, 1, 0, "t");
  cat_tabledef_link(table);
  table->flags |= TABLE_LONG_VALUES;
  cat_column_new(table, 1, TYPE_LONG_VARCHAR, 32767, 0, COLUMN_NULLABLE);
  cat_column_new(table, 2, TYPE_LONG_VARCHAR, 32767, 0, COLUMN_NULLABLE);
  ValueVector* row = vec_for_table(table);
  type_assign(vec_get(row, 0), text(pattern_text(3000)));
  type_assign(vec_get(row, 1), text(pattern_text(4000, 9)));
  RowId id;
  row_insert_image(&id, table, row);
  vec_free(row);
  ValueVector* old = vec_for_table(table);
  row_read_values(&id, table, old);
  RowId chain0 = first_piece(vec_get(old, 0)->d.data), chain1 = first_piece(vec_get(old, 1)->d.data);
  vec_free(old);

  ValueVector* change = vec_for_table(table);
  type_assign(vec_get(change, 0), text(pattern_text(500, 4)));
  // The mark selects the column to update. Column 1 of this vector has neither text nor mark, and
  // its stored text has to survive the update.
  vec_get(change, 0)->node |= NODE_CHANGED;
  row_update_values(&id, table, change);
  vec_free(change);

  ValueVector* back = vec_for_table(table);
  row_read_values(&id, table, back);
  EXPECT_EQ(bytes_of(vec_get(back, 0)), pattern_text(500, 4));
  EXPECT_EQ(bytes_of(vec_get(back, 1)), pattern_text(4000, 9));
  RowId now0 = first_piece(vec_get(back, 0)->d.data), now1 = first_piece(vec_get(back, 1)->d.data);
  vec_free(back);
  (void)chain0;
  (void)chain1;
  (void)now0;
  (void)now1;
  // The row and its two chains: nothing of the old chains is left behind.
  uint32_t pieces = used_pieces(table);
  row_delete_now(&id, table);
  // A chain that the update had left behind would belong to no row, so deleting the row could not
  // reach it and its pieces would still be counted here.
  EXPECT_EQ(used_pieces(table), 0u);
  EXPECT_LE(pieces, 1u + 2u + 2u);
}

TEST_F(LongValueTest, ByteStreamsCarryEveryByteOfALongText) {
  // Derives from ByteStream, so that the callbacks can cast the stream pointer back and reach the
  // buffer and the read position.
  struct Memory : ByteStream {
    std::vector<uint8_t> bytes;
    size_t at = 0;
  } m;
  m.write = [](ByteStream* s, const void* p, uint16_t n) -> int16_t {
    auto* mm = static_cast<Memory*>(s);
    mm->bytes.insert(mm->bytes.end(), (const uint8_t*)p, (const uint8_t*)p + n);
    return 1;
  };
  m.read = [](ByteStream* s, void* p, uint16_t n) -> int16_t {
    auto* mm = static_cast<Memory*>(s);
    // A read past the end fails as a whole: it returns 0 and leaves the position where it was.
    if (mm->at + n > mm->bytes.size()) return 0;
    memcpy(p, mm->bytes.data() + mm->at, n);
    mm->at += n;
    return 1;
  };
  // More than the 65535 bytes a single callback can take, so the text has to cross the stream in
  // several calls.
  std::string s = pattern_text(70000);
  Value* v = text(s);
  ASSERT_TRUE(type_write(v, &m));
  // One length byte, a 4-byte total and the text: 70005 bytes.
  EXPECT_EQ(m.bytes.size(), 1 + 4 + s.size());
  Value* back = null_text();
  ASSERT_TRUE(type_read(back, &m));
  EXPECT_EQ(back->d.data[STR_LONG_KIND], LONG_KIND_WORK);
  EXPECT_EQ(bytes_of(back), s);
}

struct SubstrCase {
  int32_t start, length;  // length 0x7FFFFFFF: no length argument
  const char* expect;
};

TEST_F(LongValueTest, SubstrCountsFromEitherEndAndGivesLongResultsWherePast255) {
  const int32_t none = 0x7FFFFFFF;
  // A positive start counts from 1, 0 acts like 1, and a negative start counts from the end. A
  // negative length takes the characters that end at the start: (4, -2) gives "cd". Positions
  // outside the text are dropped from the result: (-8, 3) covers two places before the text and
  // then 'a', and (2, -5) keeps "ab".
  const SubstrCase cases[] = {
      {1, 1, "a"}, {0, 1, "a"},      {4, -2, "cd"},  {2, 3, "bcd"},  {-2, none, "ef"},
      {-8, 3, "a"}, {7, 2, ""},      {3, none, "cdef"}, {-10, 2, ""}, {1, -1, "a"}, {2, -5, "ab"}, {-2, -2, "de"}, {0, -1, "a"}, {3, 0, ""},
  };
  Value* src = text("abcdef");
  for (const SubstrCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.length));
    Value* n = c.length == none ? node({src, integer(c.start)}) : node({src, integer(c.start), integer(c.length)});
    longval_substring(n);
    EXPECT_EQ(bytes_of(n), c.expect);
    EXPECT_TRUE(n->state & VAL_VALID);
    // An empty result is still a value: the cases that expect "" must not give NULL.
    EXPECT_FALSE(n->state & VAL_NULL);
  }
  // Over a long value: inside the first 255 bytes a short copy, else a long
  // value read through the pieces; the first 255 bytes are never short.
  std::string big = pattern_text(5000);
  Value* lv = text(big);
  // 254 and 255 bytes are the two sides of the short form. (250, 10) starts in the first 255 bytes
  // and ends in the chain, and (256, 1) is the chain's first byte.
  struct { int32_t start, length; bool is_long; } long_cases[] = {
      {10, 20, false}, {1, 254, false}, {1, 255, true}, {2, 254, false}, {250, 10, false},
      {256, 1, false}, {300, 3000, true}, {-100, none, false}, {4990, 100, false}};
  for (auto& c : long_cases) {
    SCOPED_TRACE(c.start);
    Value* n = c.length == none ? node({lv, integer(c.start)}) : node({lv, integer(c.start), integer(c.length)});
    longval_substring(n);
    // A start of -100 becomes offset 4900. For (4990, 100) the offset is 4989, and substr cuts the
    // expected text to the 11 bytes that are left.
    int64_t from = c.start > 0 ? c.start - 1 : (int64_t)big.size() + c.start;
    std::string want = big.substr((size_t)from, c.length == none ? std::string::npos : (size_t)c.length);
    EXPECT_EQ(bytes_of(n), want);
    EXPECT_EQ(n->d.data[0] == 255, c.is_long || want.size() >= 255);
  }
}

TEST_F(LongValueTest, ConcatenationGrowsOnlyWhatItOwnsAlone) {
  // NULL contributes nothing; only NULLs give the empty text.
  Value* all_null = node({null_text(), null_text()});
  longval_concat(all_null, 1);
  EXPECT_FALSE(all_null->state & VAL_NULL);
  EXPECT_EQ(bytes_of(all_null), "");
  Value* short_one = node({text("ab"), null_text(), text("cd")});
  longval_concat(short_one, 0);
  EXPECT_EQ(bytes_of(short_one), "abcd");

  std::string a = pattern_text(600), b = pattern_text(300, 5);
  // An owned value of its own, alone: grown in place and shared.
  Value* own = text(a);
  Value* grow = node({own, text(b)});
  longval_concat(grow, 1);
  // The same pointer shows that nothing was copied. From here on own reads as a + b too, which the
  // last check of this test relies on.
  EXPECT_EQ(grow->d.data, own->d.data);
  EXPECT_EQ(bytes_of(grow), a + b);

  // A value shared with another holder is copied: the other keeps its text.
  Value* shared = text(a);
  Value* holder = null_text();
  // Assigning between long varchars shares the block, so shared now has a second holder and may
  // not be grown in place.
  type_assign(holder, shared);
  Value* copy = node({shared, text(b)});
  longval_concat(copy, 1);
  EXPECT_NE(copy->d.data, shared->d.data);
  EXPECT_EQ(bytes_of(copy), a + b);
  EXPECT_EQ(bytes_of(holder), a);
  EXPECT_EQ(str_length(shared->d.data), a.size());

  // A long value referred to (kind 6) is copied as well.
  Value* referred = null_text();
  // With 0 as the last argument the chain stays with own, and referred merely points to it;
  // growing it would change own's text.
  type_assign_convert(referred, own, 0);
  ASSERT_EQ(referred->d.data[STR_LONG_KIND], LONG_KIND_WORK_SHARED);
  Value* again = node({referred, text("z")});
  longval_concat(again, 1);
  EXPECT_EQ(bytes_of(again), a + b + "z");
  EXPECT_EQ(bytes_of(own), a + b);
}

TEST_F(LongValueTest, LikeMatchesShortAndLongValues) {
  // The database's sort order: letters fold to lower case.
  for (int c = 0; c < 256; c++) db_current->sort_order[c] = (uint8_t)(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // An escape of 0 means that there is none. Before an ordinary character the escape stands for
  // itself, so "a!b" matches "a!b" with '!' as escape.
  struct Case {
    std::string value, pattern;
    uint8_t escape;
    bool match;
  } cases[] = {
      {"a", "a%", 0, true},       {"abc", "a%", 0, true},      {"ba", "a%", 0, false},
      {"%", "!%", '!', true},     {"a", "!%", '!', false},     {"abc", "a_c", 0, true},
      {"abc", "%c", 0, true},     {"abc", "%b", 0, false},     {"abcbc", "%b%c", 0, true},
      {"ab", "ab%%", 0, true},    {"", "%", 0, true},          {"", "_", 0, false},
      {"ABC", "abc", 0, true},    {"a!b", "a!b", '!', true},   {"a_c", "a!_c", '!', true},
      {"abc", "a!_c", '!', false}, {"mississippi", "%iss%ppi", 0, true}, {"ab", "a", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value + " LIKE " + c.pattern);
    Value* v = text(c.value);
    EXPECT_EQ(longval_like_match(v->d.data, (const uint8_t*)c.pattern.data(), (uint16_t)c.pattern.size(), c.escape),
              c.match ? 1 : 0);
  }
  std::string big = "a" + pattern_text(3000) + "zq";
  Value* lv = text(big);
  // The 20 bytes from offset 1000 are found only by searching in the chain, and the 300-byte
  // prefix runs from the first 255 bytes into it. big + "_" asks for one character more than there
  // is.
  for (auto& c : std::vector<std::pair<std::string, int>>{
           {"a%", 1}, {"%zq", 1}, {"%z", 0}, {"a%" + big.substr(1000, 20) + "%q", 1}, {"b%", 0},
           {big.substr(0, 300) + "%", 1}, {big, 1}, {big + "_", 0}}) {
    EXPECT_EQ(longval_like_match(lv->d.data, (const uint8_t*)c.first.data(), (uint16_t)c.first.size(), 0), c.second)
        << c.first.substr(0, 40);
  }
  // The prefix ends at the first escape or wildcard. With '!' as escape "ab" remains; without one
  // '!' is an ordinary character and the prefix runs up to '%'.
  EXPECT_EQ(iscan_like_prefix_length((const uint8_t*)"ab!c%", 5, '!'), 2);
  EXPECT_EQ(iscan_like_prefix_length((const uint8_t*)"ab!c%", 5, 0), 4);
}

// Random patterns over a small alphabet against a plain recursive matcher:
// short texts (matched run by run), long texts (read byte by byte) and long
// patterns give the same answers.
TEST_F(LongValueTest, LikeAgreesWithAPlainMatcher) {
  for (int c = 0; c < 256; c++) db_current->sort_order[c] = (uint8_t)(c >= 'A' && c <= 'Z' ? c + 32 : c);
  const uint8_t* order = db_current->sort_order;
  std::function<bool(const std::string&, size_t, const std::string&, size_t)> plain =
      [&](const std::string& v, size_t i, const std::string& p, size_t j) -> bool {
    // An exhausted pattern matches just an exhausted text. '%' either stands for nothing or takes
    // one byte and is tried again. A '!' that is not before '!', '%' or '_' falls through to the
    // last line as a plain character.
    if (j == p.size()) return i == v.size();
    char c = p[j];
    if (c == '!' && j + 1 < p.size() && (p[j + 1] == '!' || p[j + 1] == '%' || p[j + 1] == '_'))
      return i < v.size() && order[(uint8_t)v[i]] == order[(uint8_t)p[j + 1]] && plain(v, i + 1, p, j + 2);
    if (c == '%') return plain(v, i, p, j + 1) || (i < v.size() && plain(v, i + 1, p, j));
    if (c == '_') return i < v.size() && plain(v, i + 1, p, j + 1);
    return i < v.size() && order[(uint8_t)v[i]] == order[(uint8_t)c] && plain(v, i + 1, p, j + 1);
  };
  // The seed is fixed, so each run draws the same cases and a failure can be repeated.
  std::mt19937 random(45);
  auto draw = [&](const char* alphabet, int most) {
    std::string s(random() % (most + 1), ' ');
    for (char& c : s) c = alphabet[random() % strlen(alphabet)];
    return s;
  };
  // Each text freed after its match (long texts hold work-table pages).
  auto like = [&](const std::string& value, const std::string& pattern) {
    Value* v = text(value);
    int16_t m = longval_like_match(v->d.data, (const uint8_t*)pattern.data(), (uint16_t)pattern.size(), '!');
    // text() has just put v at the end of the list. It is taken off, because TearDown would
    // otherwise free it a second time.
    values.pop_back();
    type_clear(v);
    mem_free(v);
    return m;
  };
  std::string lead(300, 'x');
  for (int round = 0; round < 2000; round++) {
    // The texts contain '!' and '%' so that escaped characters find something to match, and 'A' so
    // that the folding of case takes part.
    std::string value = draw("abA!%", 8), pattern = draw("ab%_!A", 6);
    SCOPED_TRACE(value + " LIKE " + pattern);
    int16_t expected = plain(value, 0, pattern, 0) ? 1 : 0;
    EXPECT_EQ(like(value, pattern), expected);
    if (round % 10) continue;
    // The 300 leading letters make the text long. They match themselves and occur in neither
    // alphabet, so the short answer still holds.
    EXPECT_EQ(like(lead + value, lead + pattern), expected);
    // A leading '%' can change the answer and it is worked out anew: "ba" does not match "a" but
    // matches "%a".
    EXPECT_EQ(like(lead + value, "%" + pattern), plain(lead + value, 0, "%" + pattern, 0) ? 1 : 0);
  }
}

// The prefix is 1 byte for a string, 2 for a varchar and 4 for a long varchar. A size below the
// prefix gives 0 instead of wrapping round, and a type without a prefix keeps its size.
TEST(LongValueLengths, StringDataLengthDropsThePrefix) {
  EXPECT_EQ(longval_string_data_length(TYPE_STRING, 10), 9u);
  EXPECT_EQ(longval_string_data_length(TYPE_VARCHAR, 10), 8u);
  EXPECT_EQ(longval_string_data_length(TYPE_LONG_VARCHAR, 10), 6u);
  EXPECT_EQ(longval_string_data_length(TYPE_LONG_VARCHAR, 3), 0u);
  EXPECT_EQ(longval_string_data_length(TYPE_INT, 4), 4u);
}

}  // namespace

namespace {

TEST_F(LongValueTest, AssignmentsCutShareAndCopyLongTexts) {
  std::string s = pattern_text(1000);
  Value* src = text(s);
  // Cut to a declared size of 255 or more: the long form, its total cut, and
  // the chain only referred to.
  Value* cut = val_alloc(nullptr, 0);
  val_set_type(cut, TYPE_VARCHAR, 300, 0);
  values.push_back(cut);
  type_assign(cut, src);
  // The chain still holds all 745 bytes past the first 255; the cut total of 300 lets a reader
  // take 45 of them.
  EXPECT_EQ(cut->d.data[STR_LONG_KIND], LONG_KIND_WORK_SHARED);
  EXPECT_EQ(bytes_of(cut), s.substr(0, 300));
  Value* small = val_alloc(nullptr, 0);
  val_set_type(small, TYPE_VARCHAR, 10, 0);
  values.push_back(small);
  type_assign(small, src);
  EXPECT_EQ(bytes_of(small), s.substr(0, 10));
  // Long varchar targets share the block.
  Value* shared = null_text();
  type_assign(shared, src);
  EXPECT_EQ(shared->d.data, src->d.data);
  // A converting copy with the flag takes the chain over: clearing the
  // source leaves the copy readable.
  Value* taken = null_text();
  Value* own = text(s);
  type_assign_convert(taken, own, 1);
  // The flag swaps the roles: the source is left as the one that merely refers, and the copy owns
  // the chain. Clearing the source therefore must not free the pieces.
  EXPECT_EQ(own->d.data[STR_LONG_KIND], LONG_KIND_WORK_SHARED);
  EXPECT_EQ(taken->d.data[STR_LONG_KIND], LONG_KIND_WORK);
  type_clear(own);
  EXPECT_EQ(bytes_of(taken), s);
  // Host forms of a long text.
  std::vector<char> host(1200);
  // The 4-byte length and 1000 bytes of text; the buffer of 1200 has room for both, so nothing is
  // cut.
  EXPECT_EQ(type_to_host(src, host.data(), 1200), 1004);
  uint32_t n;
  memcpy(&n, host.data(), 4);
  EXPECT_EQ(n, 1000u);
  EXPECT_EQ(std::string(host.data() + 4, 1000), s);
}

}  // namespace

namespace {

TEST_F(LongValueTest, DeletingWithUndoMarksTheFirstPiecesAndKeepsThem) {
  table = cat_tabledef_make(nullptr, 42, 1, 0, "t");
  cat_tabledef_link(table);
  table->flags |= TABLE_LONG_VALUES;
  cat_column_new(table, 1, TYPE_LONG_VARCHAR, 32767, 0, 0);
  ValueVector* row = vec_for_table(table);
  type_assign(vec_get(row, 0), text(pattern_text(5000)));
  RowId id;
  row_insert_image(&id, table, row);
  vec_free(row);
  ValueVector* back = vec_for_table(table);
  row_read_values(&id, table, back);
  // Noted before the delete, as the row can no longer be relied on to lead to its chain
  // afterwards.
  RowId chain = first_piece(vec_get(back, 0)->d.data);
  vec_free(back);
  uint8_t keep = db_current->options[0];
  // Under this option row_delete marks the pieces and leaves them in place. The old options come
  // back right after it, so the removal below runs with the settings the test began with.
  db_current->options[0] |= DBO1_UNDO;
  row_delete(&id, table);
  db_current->options[0] = keep;
  std::vector<uint8_t> p = piece_of(chain);
  EXPECT_TRUE((p[0] | p[1] << 8) & PIECE_DELETED);
  // Until commit removes the row for good, with its chain.
  row_remove_uncounted(&id, table);
  EXPECT_EQ(used_pieces(table), 0u);
}

}  // namespace
