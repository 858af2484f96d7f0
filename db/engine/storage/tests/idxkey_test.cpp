// The key image of an index: parts, completeness, trailing repeats, descending
// columns, NULL and missing parts, the 15-byte bound, and the order of two
// images.
#include <gtest/gtest.h>

#include "engine/catalog/catalog.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/storage/idxkey.h"
#include "storage_fixture.h"

namespace {

class IdxKeyTest : public sqlt::StorageTest {
 protected:
  TableDef* table = nullptr;
  std::vector<Value*> values;

  void SetUp() override {
    StorageTest::SetUp();
    create_database(dir.file("k.db"));
    // Keys of texts map through the database's sort order: the identity here.
    if (db_current->sort_order)
      for (int i = 0; i < 256; i++) db_current->sort_order[i] = static_cast<uint8_t>(i);
    table = cat_tabledef_make(nullptr, 40, 0, 0, "K");
  }
  void TearDown() override {
    for (ValueVector* k : kv) mem_free(k);
    for (Value* v : values) val_free(v);
    cat_tabledef_free(table);
    StorageTest::TearDown();
  }
  // An index over columns of the given types and declared sizes (ascending
  // unless listed in `descending`), its prefix as the catalog lays it out.
  IndexDef* index(std::vector<std::pair<uint16_t, uint16_t>> cols, uint16_t prefix_columns, uint16_t last,
                  uint8_t flags = INDEX_ORDINARY, std::vector<int> descending = {}) {
    IndexDef* ix = cat_index_def_new(table, static_cast<uint16_t>(cols.size()));
    ix->flags = flags;
    for (size_t i = 0; i < cols.size(); i++) {
      ColumnDef* c = cat_column_new(table, static_cast<uint16_t>(100 + i + 10 * table->column_count), cols[i].first,
                                    cols[i].second, 0, COLUMN_NULLABLE);
      bool desc = std::find(descending.begin(), descending.end(), static_cast<int>(i)) != descending.end();
      cat_index_set_column(ix, c, static_cast<uint16_t>(i), desc ? 0 : 1);
    }
    ix->prefix_columns = prefix_columns;
    ix->last_prefix_length = last;
    return ix;
  }
  Value* text(const char* t, uint16_t size = 10) {
    Value* v = val_alloc(nullptr, 0);
    val_set_type(v, TYPE_STRING, size, 0);
    type_from_host(v, t, 0);
    values.push_back(v);
    return v;
  }
  Value* integer(int32_t x) {
    Value* v = val_alloc(nullptr, 0);
    val_set_type(v, TYPE_INT, 4, 0);
    v->d.i32 = x;
    v->state = VAL_VALID;
    values.push_back(v);
    return v;
  }
  Value* null_int() {
    Value* v = integer(0);
    v->state = VAL_NULL | VAL_VALID;
    return v;
  }
  ValueVector* keys(std::vector<Value*> vs) {
    ValueVector* k = vec_alloc(nullptr, static_cast<uint16_t>(vs.size()));
    for (size_t i = 0; i < vs.size(); i++) vec_set(k, static_cast<uint16_t>(i), vs[i]);
    kv.push_back(k);
    return k;
  }
  std::vector<ValueVector*> kv;
  std::vector<uint8_t> image(IndexDef* ix, ValueVector* k, uint8_t* noted = nullptr, bool last_equal = false) {
    uint8_t buf[IDXKEY_MAX + 4];
    memset(buf, 0xEE, sizeof buf);
    uint8_t n = 0;
    uint16_t parts = 0;
    uint16_t len = idxkey_build(ix, k, nullptr, last_equal, buf, &n, &parts);
    EXPECT_LE(len, IDXKEY_MAX);
    EXPECT_EQ(buf[IDXKEY_MAX], 0xEE) << "written past the image";
    if (noted) *noted = n;
    return std::vector<uint8_t>(buf + parts, buf + len);
  }
  uint8_t order(IndexDef* ix, ValueVector* a, ValueVector* b, uint16_t count = 1) {
    auto ia = image(ix, a), ib = image(ix, b);
    return iscan_compare_parts(ia.data(), ib.data(), count);
  }
};

TEST_F(IdxKeyTest, PartsOfIntegersAndTextsWithCompletenessAndTrailingRepeatsCut) {
  IndexDef* ix = index({{TYPE_INT, 4}}, 1, 4);
  // 0x80000000 ^ 0 = 80 00 00 00: the repeated zero bytes are cut to one.
  EXPECT_EQ(image(ix, keys({integer(0)})), (std::vector<uint8_t>{0x82, 0x80, 0x00}));
  EXPECT_EQ(image(ix, keys({integer(0x01020304)})), (std::vector<uint8_t>{0x84, 0x81, 0x02, 0x03, 0x04}));
  IndexDef* tx = index({{TYPE_STRING, 10}}, 1, 6);
  // Text padded with blanks to the 6 bytes asked for; the pad cut to one blank.
  EXPECT_EQ(image(tx, keys({text("ab")})), (std::vector<uint8_t>{0x83, 'a', 'b', ' '}));
  // Longer than the stored bytes: not complete.
  EXPECT_EQ(image(tx, keys({text("abcdefgh")})), (std::vector<uint8_t>{0x06, 'a', 'b', 'c', 'd', 'e', 'f'}));
}

TEST_F(IdxKeyTest, OrderOfImagesFollowsTheValuesNotTheLengthBytes) {
  IndexDef* tx = index({{TYPE_STRING, 10}}, 1, 8);
  struct Case {
    const char* a;
    const char* b;
    uint8_t r;
  } cases[] = {
      {"b", "ab", CMP_GREATER},  {"ab", "b", CMP_LESS},       {"ab", "ab ", CMP_EQUAL | IDXKEY_EXACT},
      {"abc", "abd", CMP_LESS},  {"abcdefghij", "abcdefghzz", CMP_EQUAL},  // equal on the stored prefix only
      {"", "a", CMP_LESS},
  };
  for (const Case& c : cases) EXPECT_EQ(order(tx, keys({text(c.a)}), keys({text(c.b)})), c.r) << c.a << " / " << c.b;
  IndexDef* ix = index({{TYPE_INT, 4}}, 1, 4);
  int32_t ints[] = {INT32_MIN, -65536, -1, 0, 1, 255, 256, 65536, INT32_MAX};
  for (int32_t a : ints)
    for (int32_t b : ints) {
      uint8_t r = static_cast<uint8_t>(order(ix, keys({integer(a)}), keys({integer(b)})) & 0x07);
      EXPECT_EQ(r, a > b ? CMP_GREATER : a < b ? CMP_LESS : CMP_EQUAL) << a << " " << b;
    }
}

TEST_F(IdxKeyTest, NullAndMissingPartsAndDescendingColumns) {
  IndexDef* ix = index({{TYPE_INT, 4}, {TYPE_INT, 4}}, 2, 4);
  uint8_t noted = 0;
  EXPECT_EQ(image(ix, keys({null_int(), integer(5)}), &noted), (std::vector<uint8_t>{0xFF, 0x84, 0x80, 0, 0, 5}));
  EXPECT_EQ(noted, IDXKEY_NOTED_NULL);
  // NULL sorts before every value.
  EXPECT_EQ(order(ix, keys({null_int()}), keys({integer(INT32_MIN)})), CMP_LESS);
  EXPECT_EQ(order(ix, keys({integer(INT32_MIN)}), keys({null_int()})), CMP_GREATER);
  // A missing trailing column: 0xFF, or 0x01 0xFF when searching past equal keys.
  EXPECT_EQ(image(ix, keys({integer(7)}), &noted), (std::vector<uint8_t>{0x84, 0x80, 0, 0, 7, 0xFF}));
  EXPECT_EQ(noted, IDXKEY_NOTED_NULL);
  auto upper = image(ix, keys({integer(7)}), nullptr, true);
  EXPECT_EQ(upper, (std::vector<uint8_t>{0x84, 0x80, 0, 0, 7, 0x01, 0xFF}));
  auto stored = image(ix, keys({integer(7), integer(1000)}));
  EXPECT_EQ(iscan_compare_parts(upper.data(), stored.data(), 2), CMP_GREATER);
  // Against the largest value the bound is equal as far as stored, never exact.
  auto largest = image(ix, keys({integer(7), integer(INT32_MAX)}));
  EXPECT_EQ(iscan_compare_parts(upper.data(), largest.data(), 2), CMP_EQUAL);
  // Descending: the key bytes complemented, the length byte not.
  IndexDef* dx = index({{TYPE_INT, 4}}, 1, 4, INDEX_ORDINARY, {0});
  EXPECT_EQ(image(dx, keys({integer(0x01020304)})), (std::vector<uint8_t>{0x84, 0x7E, 0xFD, 0xFC, 0xFB}));
  EXPECT_EQ(order(dx, keys({integer(1)}), keys({integer(2)})), CMP_GREATER);
  // A key column beyond the stored ones still notes its NULL.
  IndexDef* two = index({{TYPE_INT, 4}, {TYPE_INT, 4}}, 1, 4);
  image(two, keys({integer(1), null_int()}), &noted);
  EXPECT_EQ(noted, IDXKEY_NOTED_NULL);
}

TEST_F(IdxKeyTest, ImageNeverExceedsFifteenBytes) {
  // A definition that asks for more than fits: every part is cut to the room
  // left and loses its complete bit; nothing is written past 15 bytes.
  IndexDef* ix = index({{TYPE_STRING, 40}, {TYPE_STRING, 40}, {TYPE_INT, 4}}, 3, 40, INDEX_CONSTRAINT | INDEX_UNIQUE);
  uint8_t buf[IDXKEY_MAX + 8];
  memset(buf, 0xEE, sizeof buf);
  uint8_t noted = 0;
  uint16_t parts = 0;
  uint16_t len = idxkey_build(ix, keys({text("abcdefghijklmnopqrstuvwxyz", 40), text("zz", 40), integer(3)}), nullptr,
                              0, buf, &noted, &parts);
  EXPECT_EQ(parts, 5);
  EXPECT_EQ(len, IDXKEY_MAX);
  EXPECT_EQ(buf[parts], 9);  // 9 bytes, not complete
  for (int i = IDXKEY_MAX; i < IDXKEY_MAX + 8; i++) EXPECT_EQ(buf[i], 0xEE);
  EXPECT_EQ(idxkey_parts_length(buf + parts, 3, static_cast<uint16_t>(len - parts)), len - parts);
}

}  // namespace
