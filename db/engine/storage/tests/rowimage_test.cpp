// Row images and rows in table pages, over a real database file.
#include <gtest/gtest.h>

#include "engine/catalog/catalog.h"
#include "engine/values/strtypes.h"
#include "engine/base/typeops.h"
#include "engine/storage/rowimage.h"
#include "engine/base/conn.h"
#include "engine/base/status.h"
#include "engine/storage/tablepage.h"
#include "engine/storage/tablescan.h"
#include "storage_fixture.h"

namespace {

class RowTest : public sqlt::StorageTest {
 protected:
  TableDef* table = nullptr;
  uint8_t exponent = 11;
  void SetUp() override {
    StorageTest::SetUp();
    if (exponent != 11) restart_cache(exponent, 4, 8);
    create_database(dir.file("ROWS.DB"), exponent);
  }
  void TearDown() override {
    if (table) cat_tabledef_free(table);
    StorageTest::TearDown();
  }
  TableDef* make_table(uint16_t id = 30) {
    table = cat_tabledef_make(nullptr, id, 1, 0, "t");
    cat_tabledef_link(table);
    return table;
  }
  // A vector of values for the table's columns, set from host forms.
  ValueVector* row(const std::vector<const void*>& host) {
    ValueVector* v = vec_for_table(table);
    for (uint16_t i = 0; i < host.size(); i++)
      if (host[i]) type_from_host(vec_get(v, i), host[i], 0);
    return v;
  }
  std::vector<uint8_t> piece_bytes(const RowId& r) {
    uint8_t* page = row_locate_piece(&r);
    uint16_t word = tpage_slot_word(page, r.slot);
    uint8_t* piece = page + 20 + word;
    std::vector<uint8_t> out(piece, piece + (tpage_piece_header(piece) & PIECE_LENGTH_MASK));
    page_release(page);
    return out;
  }
};

struct ImageCase {
  uint16_t code, width;
  std::vector<uint8_t> host;   // host form
  std::vector<uint8_t> image;  // stored column image
};

TEST_F(RowTest, ColumnImagesMatchTheStoredLayouts) {
  uint8_t rid[5] = {0x04, 0x03, 0x02, 0x01, 0x09};
  const ImageCase cases[] = {
      {TYPE_SMALLINT, 2, {0xFE, 0xFF}, {0xFE, 0xFF}},
      {TYPE_INT, 4, {0x78, 0x56, 0x34, 0x12}, {0x78, 0x56, 0x34, 0x12}},
      {TYPE_FLOAT, 4, {0x00, 0x00, 0xC0, 0x3F}, {0x00, 0x00, 0xC0, 0x3F}},  // 1.5f
      {TYPE_DOUBLE, 8, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      // Minute count 841,518,720 + 5 (the date's host form is text) is stored
      // as the stamp 5.
      {TYPE_DATE, 4, {'0', '2', '/', '2', '9', '/', '1', '6', '0', '0', ' ', '0', '0', ':', '0', '5', 0},
       {0x05, 0, 0, 0}},
      {TYPE_RECORD_ID, 5, {rid, rid + 5}, {rid, rid + 5}},
      {TYPE_STRING, 10, {'a', 'b', 'c', 0}, {3, 'a', 'b', 'c'}},
      {TYPE_STRING, 10, {0}, {0}},
      {TYPE_BINARY, 10, {2, 0, 0x00, 0xFF}, {2, 0x00, 0xFF}},
      {TYPE_VARCHAR, 10, {1, 0, 'z'}, {1, 'z'}},
      {TYPE_STRUCTURE, 3, {1, 2, 3}, {1, 2, 3}},
  };
  uint16_t id = 40;
  for (const ImageCase& k : cases) {
    SCOPED_TRACE(k.code);
    make_table(id++);
    cat_column_new(table, 1, k.code, k.width, 0, 0);
    uint8_t target[5] = {};
    ValueVector* v = vec_for_table(table);
    Value* val = vec_get(v, 0);
    if (k.code == TYPE_RECORD_ID) val->d.data = target;
    type_from_host(val, k.host.data(), (uint16_t)k.host.size());
    RowId r;
    row_insert_image(&r, table, v);
    std::vector<uint8_t> piece = piece_bytes(r);
    std::vector<uint8_t> expect = {0, 0};  // header, no bitmap
    expect.insert(expect.end(), k.image.begin(), k.image.end());
    while (expect.size() < 7) expect.push_back(piece[expect.size()]);  // a first piece is at least 7 bytes
    uint16_t length = (uint16_t)expect.size();
    expect[0] = (uint8_t)length;
    EXPECT_EQ(piece, expect);
    // Read back and compare through the type.
    ValueVector* back = vec_for_table(table);
    uint8_t other[5] = {};
    if (k.code == TYPE_RECORD_ID) vec_get(back, 0)->d.data = other;
    row_read_values(&r, table, back);
    EXPECT_EQ(type_compare_exact(vec_get(back, 0), val), CMP_EQUAL);
    EXPECT_EQ(row_read_column(&r, table, nullptr, 1, val), CMP_EQUAL);
    vec_free(back);
    vec_free(v);
    cat_tabledef_free(table);
    table = nullptr;
  }
}

TEST_F(RowTest, NullBitmapAndMultiPieceRows) {
  make_table();
  // 12 nullable strings of 200 bytes: more than one piece of P - 29 bytes.
  for (uint16_t i = 0; i < 12; i++) cat_column_new(table, (uint16_t)(i + 1), TYPE_STRING, 250, 0, COLUMN_NULLABLE);
  std::string texts[12];
  std::vector<const void*> host;
  for (int i = 0; i < 12; i++) {
    texts[i] = std::string(200, (char)('a' + i));
    host.push_back(i == 3 ? nullptr : texts[i].c_str());
  }
  ValueVector* v = row(host);
  RowId r;
  row_insert_image(&r, table, v);
  std::vector<uint8_t> first = piece_bytes(r);
  uint16_t header = (uint16_t)(first[0] | first[1] << 8);
  EXPECT_TRUE(header & PIECE_HAS_NEXT);
  EXPECT_EQ(first[7], 0xEF);  // column 4 is NULL
  EXPECT_EQ(first[8], 0xF0);  // 12 bits, the low four unused
  ValueVector* back = vec_for_table(table);
  row_read_values(&r, table, back);
  for (uint16_t i = 0; i < 12; i++) {
    Value* b = vec_get(back, i);
    if (i == 3) {
      EXPECT_EQ(b->state & (VAL_NULL | VAL_VALID), VAL_NULL | VAL_VALID);
      continue;
    }
    EXPECT_EQ(type_compare_exact(b, vec_get(v, i)), CMP_EQUAL) << i;
  }
  vec_free(back);
  vec_free(v);
}

// A scan's row buffer: the first use after the scan moved loads every value
// of the row, later uses reload only what lost its data, and a release
// leaves the values unloaded for the next row.
TEST_F(RowTest, RowBufferLoadsOnFirstUseAndReleases) {
  make_table();
  cat_column_new(table, 1, TYPE_INT, 4, 0, 0);
  cat_column_new(table, 2, TYPE_STRING, 20, 0, COLUMN_NULLABLE);
  cat_column_new(table, 3, TYPE_STRING, 20, 0, 0);
  int32_t one = 1, two = 2;
  ValueVector* a = row({&one, "first", "x"});
  ValueVector* b = row({&two, nullptr, "second"});
  RowId ra, rb;
  row_insert_image(&ra, table, a);
  row_insert_image(&rb, table, b);
  ValueVector* vector = vec_for_table(table);
  for (uint16_t i = 0; i < 3; i++) vec_get(vector, i)->state |= VAL_COLUMN;
  Value* id = vec_get(vector, 0);
  Value* name = vec_get(vector, 1);
  Value* text = vec_get(vector, 2);
  RowBuffer buffer = {vector, vector->entries, 0, nullptr};
  auto use = [&](Value* v, const RowId& at) {
    v->state |= VAL_VALID;  // as the evaluation that calls the loader leaves it
    row_load_buffer_value(&buffer, &at, table, v);
  };
  auto same = [](Value* x, Value* y) { return type_compare_exact(x, y) == CMP_EQUAL; };

  use(name, ra);
  EXPECT_EQ(buffer.holds_row, 1);
  EXPECT_EQ(buffer.end, vector->entries + 12);
  for (uint16_t i = 0; i < 3; i++) {
    Value* v = vec_get(vector, i);
    EXPECT_EQ(v->state & (VAL_VALID | VAL_NULL), VAL_VALID) << i;
    EXPECT_TRUE(v->node & NODE_TEMP) << i;
    EXPECT_TRUE(same(v, vec_get(a, i))) << i;
  }
  // A loaded value that lost its data is loaded again; the others stay.
  uint8_t* text_data = text->d.data;
  val_invalidate(id);
  use(id, ra);
  EXPECT_EQ(id->d.i32, 1);
  EXPECT_EQ(text->d.data, text_data);

  // The scan moves on: released, then the next row.
  row_release_buffer_values(&buffer);
  EXPECT_EQ(buffer.holds_row, 0);
  EXPECT_EQ(buffer.end, vector->entries);
  for (uint16_t i = 0; i < 3; i++) {
    Value* v = vec_get(vector, i);
    EXPECT_EQ(v->state & (VAL_VALID | VAL_NULL | VAL_IN_PAGE), VAL_NULL) << i;
    EXPECT_FALSE(v->node & NODE_TEMP) << i;
  }
  use(text, rb);
  EXPECT_EQ(id->d.i32, 2);
  EXPECT_EQ(name->state & (VAL_VALID | VAL_NULL), VAL_VALID | VAL_NULL);
  EXPECT_TRUE(same(text, vec_get(b, 2)));
  // A scan on no row loads nothing.
  row_release_buffer_values(&buffer);
  RowId nowhere = {rb.page, ROW_NO_SLOT};
  use(id, nowhere);
  EXPECT_EQ(buffer.holds_row, 0);
  // Only column values belong to a buffer.
  Value* plain = val_alloc(nullptr, 0);
  val_set_type(plain, TYPE_INT, 4, 0);
  EXPECT_EQ(sqlt::assertion_of([&] { row_load_buffer_value(&buffer, &ra, table, plain); }), 51403);
  // A value that holds data it was not loaded with is in the wrong state.
  row_release_buffer_values(&buffer);
  type_from_host(text, "stale", 0);
  EXPECT_EQ(sqlt::assertion_of([&] { use(id, ra); }), 51402);
  val_free(plain);
  vec_free(vector);
  vec_free(a);
  vec_free(b);
}

// A column that cannot be NULL, appended to one of the catalog's tables 1-7
// after its rows were written, has no image in them: reading, comparing and
// updating take it as NULL; in any other table the short row is damage.
TEST_F(RowTest, ARowOfACatalogTableEndsBeforeAColumnAddedAfterIt) {
  for (uint16_t id : {3, 30}) {
    SCOPED_TRACE(id);
    make_table(id);
    cat_column_new(table, 1, TYPE_INT, 4, 0, 0);
    cat_column_new(table, 2, TYPE_STRING, 20, 0, COLUMN_NULLABLE);
    cat_number_columns(table);
    int32_t n = 7;
    ValueVector* v = row({&n, "kept"});
    RowId r;
    row_insert_image(&r, table, v);
    vec_free(v);
    cat_column_new(table, 3, TYPE_INT, 4, 0, 0);
    cat_number_columns(table);
    ValueVector* back = vec_for_table(table);
    if (id == 30) {
      EXPECT_EQ(sqlt::assertion_of([&] { row_read_values(&r, table, back); }), 51901);
      vec_free(back);
      cat_tabledef_free(table);
      table = nullptr;
      continue;
    }
    row_read_values(&r, table, back);
    EXPECT_EQ(vec_get(back, 0)->d.i32, 7);
    EXPECT_EQ(str_length(vec_get(back, 1)->d.data), 4u);
    EXPECT_TRUE(vec_get(back, 2)->state & VAL_NULL);
    int32_t five = 5;
    ValueVector* probes = row({nullptr, nullptr, &five});
    Value* probe = vec_get(probes, 2);
    EXPECT_EQ(row_read_column(&r, table, nullptr, 3, probe), CMP_GREATER) << "only the stored column is NULL";
    // Given a value, the row is rewritten with its image.
    ValueVector* change = vec_for_table(table);
    type_from_host(vec_get(change, 2), &five, 0);
    vec_get(change, 2)->node |= NODE_CHANGED;
    row_update_values(&r, table, change);
    vec_clear(back);
    row_read_values(&r, table, back);
    EXPECT_EQ(vec_get(back, 0)->d.i32, 7);
    EXPECT_EQ(vec_get(back, 2)->d.i32, 5);
    EXPECT_EQ(row_read_column(&r, table, nullptr, 3, probe), CMP_EQUAL);
    vec_free(probes);
    vec_free(change);
    vec_free(back);
    cat_tabledef_free(table);
    table = nullptr;
  }
}

TEST_F(RowTest, UpdatesKeepTheRowIdInPlaceOrRewritten) {
  make_table();
  cat_column_new(table, 1, TYPE_INT, 4, 0, 0);
  cat_column_new(table, 2, TYPE_STRING, 100, 0, COLUMN_NULLABLE);
  int32_t n = 7;
  ValueVector* v = row({&n, "hello"});
  RowId r;
  row_insert_image(&r, table, v);
  std::vector<uint8_t> before = piece_bytes(r);
  // Same size in place.
  ValueVector* change = vec_for_table(table);
  type_from_host(vec_get(change, 1), "world", 0);
  vec_get(change, 1)->node |= NODE_CHANGED;
  row_update_values(&r, table, change);
  std::vector<uint8_t> after = piece_bytes(r);
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(std::string(after.begin() + 8, after.end()), "world");
  // Another size in the one-piece row: rewritten under the same row id.
  vec_clear(change);
  type_from_host(vec_get(change, 1), "a much longer text", 0);
  vec_get(change, 1)->node |= NODE_CHANGED;
  row_update_values(&r, table, change);
  // To NULL and back.
  ValueVector* back = vec_for_table(table);
  row_read_values(&r, table, back);
  EXPECT_EQ(vec_get(back, 0)->d.i32, 7);
  EXPECT_EQ(type_compare_exact(vec_get(back, 1), vec_get(change, 1)), CMP_EQUAL);
  vec_free(back);
  vec_clear(change);
  vec_get(change, 1)->state = VAL_NULL | VAL_VALID;
  vec_get(change, 1)->node |= NODE_CHANGED;
  row_update_values(&r, table, change);
  std::vector<uint8_t> nulled = piece_bytes(r);
  EXPECT_EQ(nulled[2], 0x00);  // the bit cleared
  EXPECT_EQ((uint32_t)table->storage->row_count, 1u);
  vec_free(change);
  vec_free(v);
}

TEST_F(RowTest, InPlaceRuleOfLaterPieces) {
  // Two pieces; a change in the second piece grows in place only when the
  // piece's new data length exceeds its room (P - 29 less the first
  // piece's data length... here: the free space of the first piece's page).
  make_table();
  for (uint16_t i = 0; i < 10; i++) cat_column_new(table, (uint16_t)(i + 1), TYPE_STRING, 250, 0, 0);
  std::string big(240, 'x');
  std::vector<const void*> host(10, big.c_str());
  ValueVector* v = row(host);
  RowId r;
  row_insert_image(&r, table, v);
  std::vector<uint8_t> first = piece_bytes(r);
  RowId second;
  memcpy(&second, first.data() + 2, 5);
  // The second piece holds the last two columns (482 bytes); the first page
  // has about P - 20 - 2 - 7 - 8 x 241 bytes free, less than the new length.
  ValueVector* change = vec_for_table(table);
  std::string bigger(250, 'y');
  type_from_host(vec_get(change, 9), bigger.c_str(), 0);
  vec_get(change, 9)->node |= NODE_CHANGED;
  row_update_values(&r, table, change);
  std::vector<uint8_t> still = piece_bytes(r);
  RowId second_after;
  memcpy(&second_after, still.data() + 2, 5);
  EXPECT_EQ(second_after.page, second.page);  // grown in place: the same piece
  EXPECT_EQ(second_after.slot, second.slot);
  ValueVector* back = vec_for_table(table);
  row_read_values(&r, table, back);
  EXPECT_EQ(type_compare_exact(vec_get(back, 9), vec_get(change, 9)), CMP_EQUAL);
  EXPECT_EQ(type_compare_exact(vec_get(back, 0), vec_get(v, 0)), CMP_EQUAL);
  vec_free(back);
  vec_free(change);
  vec_free(v);
}

TEST_F(RowTest, AFullPageLeavesAForwardingStub) {
  make_table();
  cat_column_new(table, 1, TYPE_STRING, 250, 0, 0);
  std::string text(200, 'q');
  ValueVector* small = row({"tiny text!"});
  ValueVector* v = row({text.c_str()});
  std::vector<RowId> rows;
  RowId r;
  row_insert_image(&r, table, small);
  rows.push_back(r);
  vec_free(small);
  do {
    row_insert_image(&r, table, v);
    rows.push_back(r);
  } while (r.page == rows[0].page);
  // The first page is full; grow its first row so that it must move.
  ValueVector* change = vec_for_table(table);
  std::string longer(240, 'w');
  type_from_host(vec_get(change, 0), longer.c_str(), 0);
  vec_get(change, 0)->node |= NODE_CHANGED;
  row_update_values(&rows[0], table, change);
  std::vector<uint8_t> stub = piece_bytes(rows[0]);
  ASSERT_EQ(stub.size(), 7u);
  EXPECT_EQ(stub[0] | stub[1] << 8, 0x4007);
  RowId moved;
  memcpy(&moved, stub.data() + 2, 5);
  std::vector<uint8_t> data = piece_bytes(moved);
  EXPECT_TRUE((data[0] | data[1] << 8) & PIECE_CONTINUATION);
  ValueVector* back = vec_for_table(table);
  row_read_values(&rows[0], table, back);
  EXPECT_EQ(type_compare_exact(vec_get(back, 0), vec_get(change, 0)), CMP_EQUAL);
  vec_free(back);
  EXPECT_EQ(sqlt::assertion_of([&] { RowCursor c = {}; c.row = moved; row_cursor_open(&c); }), 51908);
  vec_free(change);
  vec_free(v);
}

class BigPageRowTest : public RowTest {
 protected:
  BigPageRowTest() { exponent = 12; }
};

TEST_F(BigPageRowTest, APageWith255RowsIsNeverChosen) {
  make_table();
  cat_column_new(table, 1, TYPE_SMALLINT, 2, 0, COLUMN_NULLABLE);
  ValueVector* v = vec_for_table(table);  // all NULL: 7-byte pieces
  RowId r;
  for (int i = 0; i < 255; i++) row_insert_image(&r, table, v);
  EXPECT_EQ(r.page, (PageId)table->storage->first_page);
  EXPECT_EQ(r.slot, 254);
  uint8_t* page = page_fix_read(r.page);
  EXPECT_GT(row_page_free_space(page), 20);  // bytes left, but no slot
  EXPECT_FALSE(row_page_has_free_slot(page));
  page_release(page);
  row_insert_image(&r, table, v);
  EXPECT_NE(r.page, (PageId)table->storage->first_page);
  EXPECT_EQ(r.slot, 0);
  EXPECT_EQ((uint32_t)table->storage->row_count, 256u);
  vec_free(v);
}

TEST_F(RowTest, DeleteMarksUndeleteAndPagesFreed) {
  make_table();
  cat_column_new(table, 1, TYPE_STRING, 250, 0, 0);
  table->storage->page_count = 0;  // counted from the start
  std::string text(240, 'p');
  ValueVector* v = row({text.c_str()});
  std::vector<RowId> rows;
  RowId r;
  for (int i = 0; i < 30; i++) {
    row_insert_image(&r, table, v);
    rows.push_back(r);
  }
  TableStorage* s = table->storage;
  uint32_t pages = s->page_count;
  EXPECT_GE(pages, 3u);
  // With undo on the row stays, marked.
  db_current->options[0] |= DBO1_UNDO;
  row_delete(&rows[0], table);
  EXPECT_TRUE((piece_bytes(rows[0])[1] << 8) & PIECE_DELETED);
  EXPECT_EQ((uint32_t)s->row_count, 29u);
  row_undelete(&rows[0], table);
  EXPECT_FALSE((piece_bytes(rows[0])[1] << 8) & PIECE_DELETED);
  EXPECT_EQ((uint32_t)s->row_count, 30u);
  // Undo off: a middle page emptied is freed and its neighbours relinked.
  db_current->options[0] &= (uint8_t)~DBO1_UNDO;
  PageId middle = 0;
  for (const RowId& x : rows)
    if (x.page != s->first_page && x.page != s->last_page) middle = x.page;
  ASSERT_NE(middle, 0u);
  uint8_t* p = page_fix_read(middle);
  PageId prev = reinterpret_cast<PageHeader*>(p)->link1, next = reinterpret_cast<PageHeader*>(p)->link2;
  page_release(p);
  for (const RowId& x : rows)
    if (x.page == middle) row_delete(&x, table);
  EXPECT_EQ((uint32_t)s->page_count, pages - 1);
  p = page_fix_read(prev);
  EXPECT_EQ((PageId)reinterpret_cast<PageHeader*>(p)->link2, next);
  page_release(p);
  p = page_fix_read(next);
  EXPECT_EQ((PageId)reinterpret_cast<PageHeader*>(p)->link1, prev);
  page_release(p);
  // The first page emptied stays.
  PageId first = s->first_page;
  for (const RowId& x : rows)
    if (x.page == first) row_delete(&x, table);
  EXPECT_EQ((PageId)s->first_page, first);
  // Truncate keeps the first and last pages, emptied and linked to each other.
  EXPECT_EQ(tscan_truncate_table(table, 0), 1);
  EXPECT_EQ((uint32_t)s->row_count, 0u);
  p = page_fix_read(first);
  EXPECT_EQ((PageId)reinterpret_cast<PageHeader*>(p)->link2, (PageId)s->last_page);
  EXPECT_EQ(tpage_slot_count(p), 1);
  page_release(p);
  row_insert_image(&r, table, v);
  EXPECT_TRUE(r.page == first || r.page == s->last_page);
  EXPECT_EQ(tscan_truncate_table(table, 1), 1);
  EXPECT_EQ((PageId)s->first_page, 0u);
  vec_free(v);
}

TEST_F(RowTest, DamagedSlotWordsStopTheEngine) {
  make_table();
  cat_column_new(table, 1, TYPE_INT, 4, 0, 0);
  int32_t n = 1;
  ValueVector* v = row({&n});
  RowId r;
  row_insert_image(&r, table, v);
  uint8_t* page = page_fix_write(r.page);
  uint16_t word = tpage_slot_word(page, 0);
  uint16_t wild = (uint16_t)(db_current->page_size - 21);  // the piece would pass the page end
  memcpy(page + 20, &wild, 2);
  page_release_changed(page);
  EXPECT_EQ(sqlt::assertion_of([&] { page_release(row_locate_piece(&r)); }), 51901);
  page = page_fix_write(r.page);
  memcpy(page + 20, &word, 2);
  page_release_changed(page);
  RowId beyond = {r.page, 9};
  EXPECT_EQ(sqlt::assertion_of([&] { page_release(row_locate_piece(&beyond)); }), 51901);
  vec_free(v);
}

// Conversion after a change of the definition: the rows of t (id 30: a
// NOT NULL int and a nullable string) read through a second definition of
// the same table.
class ConvertTest : public RowTest {
 protected:
  Connection* conn = nullptr;
  std::vector<RowId> ids;
  std::vector<TableDef*> defs;
  void SetUp() override {
    RowTest::SetUp();
    conn = conn_construct(1, nullptr);
    conn_set_current(conn);
    make_table();
    cat_column_new(table, 1, TYPE_INT, 4, 0, 0);
    cat_column_new(table, 2, TYPE_STRING, 20, 0, COLUMN_NULLABLE);
  }
  void TearDown() override {
    for (TableDef* d : defs) cat_tabledef_free(d);
    err_set(0);
    conn_set_current(system_connection());
    conn_destroy(conn);
    RowTest::TearDown();
  }
  void fill(int n, const char* (*text)(int)) {
    for (int i = 0; i < n; i++) {
      int32_t x = i;
      ValueVector* v = row({&x, text(i)});
      RowId r;
      row_insert_image(&r, table, v);
      vec_free(v);
      ids.push_back(r);
    }
  }
  // A new definition of t: columns {type, width, flags, source}.
  struct Col {
    uint16_t type, width;
    uint8_t flags;
    int16_t source;
  };
  TableDef* redefine(std::vector<Col> cols) {
    TableDef* d = cat_tabledef_make(nullptr, 30, 1, 0, "t");
    uint16_t id = 1;
    for (const Col& c : cols) cat_column_new(d, id++, c.type, c.width, 0, c.flags)->source_column = c.source;
    defs.push_back(d);
    EXPECT_TRUE(d->storage == table->storage);
    return d;
  }
  std::string text_of(const RowId& r, TableDef* def, uint16_t column) {
    ValueVector* v = vec_for_table(def);
    row_read_values(&r, def, v);
    Value* x = vec_get(v, column);
    std::string out = "NULL";
    if (!(x->state & VAL_NULL)) {
      if (x->type->code == TYPE_INT) {
        out = std::to_string(x->d.i32);
      } else {
        static char buf[4096];
        memset(buf, 0, sizeof buf);
        type_to_host(x, buf, sizeof buf - 1);
        // A long varchar's host form counts its bytes in 4 bytes first.
        out = x->type->code == TYPE_LONG_VARCHAR ? std::string(buf + 4) : std::string(buf);
      }
    }
    vec_free(v);
    return out;
  }
  uint32_t rows_seen(TableDef* def) {
    ScanState s;
    tscan_init(&s);
    uint32_t n = 0;
    for (Status st = tscan_start(def, nullptr, &s); !st && s.current_page; st = tscan_next(&s)) n++;
    tscan_close(&s);
    return n;
  }
};

const char* some_text(int i) {
  static std::string t;
  if (i % 5 == 0) return nullptr;
  t = "v" + std::to_string(i) + std::string(static_cast<size_t>(i % 17), 'y');
  return t.c_str();
}

TEST_F(ConvertTest, EveryRowIsReadConvertedAndWrittenUnderItsRowId) {
  fill(400, some_text);
  // The string first and wider (a long varchar), the int after it, the
  // string once more, a new nullable int: every row is rewritten and grows,
  // so that rows of full pages go behind forwarding stubs.
  TableDef* d = redefine({{TYPE_LONG_VARCHAR, 300, COLUMN_NULLABLE, 1},
                          {TYPE_INT, 4, 0, 0},
                          {TYPE_STRING, 20, COLUMN_NULLABLE, 1},
                          {TYPE_INT, 4, COLUMN_NULLABLE, -1}});
  ASSERT_EQ(row_convert_table(table, d), STATUS_OK);
  EXPECT_FALSE(db_current->options[0] & DBO1_CONVERSION_ERROR);
  int stubs = 0;
  for (int i = 0; i < 400; i++) {
    const char* t = some_text(i);
    ASSERT_EQ(text_of(ids[i], d, 0), t ? t : "NULL") << i;
    ASSERT_EQ(text_of(ids[i], d, 1), std::to_string(i)) << i;
    ASSERT_EQ(text_of(ids[i], d, 2), t ? t : "NULL") << i;
    ASSERT_EQ(text_of(ids[i], d, 3), "NULL") << i;
    std::vector<uint8_t> p = piece_bytes(ids[i]);
    stubs += (p[1] & 0x40) && p.size() == 7;
  }
  EXPECT_GT(stubs, 0);
  EXPECT_EQ(rows_seen(d), 400u);
  EXPECT_EQ(table->storage->row_count, 400u);
  // And back again.
  TableDef* e = redefine({{TYPE_INT, 4, 0, 1}, {TYPE_STRING, 20, COLUMN_NULLABLE, 0}});
  ASSERT_EQ(row_convert_table(d, e), STATUS_OK);
  for (int i = 0; i < 400; i += 7) {
    const char* t = some_text(i);
    ASSERT_EQ(text_of(ids[i], e, 0), std::to_string(i)) << i;
    ASSERT_EQ(text_of(ids[i], e, 1), t ? t : "NULL") << i;
  }
  EXPECT_EQ(rows_seen(e), 400u);
}

TEST_F(ConvertTest, AppendedNullableColumnsNeedNoConversion) {
  fill(50, some_text);
  const std::vector<uint8_t> before = piece_bytes(ids[7]), first = piece_bytes(ids[0]);
  uint16_t changes = table->storage->change_counter;
  TableDef* d = redefine({{TYPE_INT, 4, 0, 0}, {TYPE_STRING, 20, COLUMN_NULLABLE, 1}, {TYPE_INT, 4, COLUMN_NULLABLE, -1}});
  EXPECT_EQ(row_convert_table(table, d), STATUS_OK);
  EXPECT_EQ(piece_bytes(ids[7]), before);
  EXPECT_EQ(table->storage->change_counter, changes);
  EXPECT_EQ(text_of(ids[7], d, 2), "NULL");
  // A NOT NULL column appended, or the nullable ones reordered, converts.
  TableDef* e = redefine({{TYPE_INT, 4, 0, 0}, {TYPE_STRING, 20, COLUMN_NULLABLE, 1}, {TYPE_INT, 4, 0, -1}});
  EXPECT_EQ(row_convert_table(table, e), ROW_STATUS_NULL_COLUMN);
  EXPECT_EQ(piece_bytes(ids[0]), first);  // the first row failed: untouched
}

TEST_F(ConvertTest, LongValuesAreWrittenAnewAndTheOldPiecesGo) {
  cat_column_new(table, 3, TYPE_LONG_VARCHAR, 1000, 0, COLUMN_NULLABLE);
  ASSERT_TRUE(table->flags & TABLE_LONG_VALUES);
  auto long_text = [](int i) { return std::string(300 + i * 7, static_cast<char>('a' + i % 26)); };
  for (int i = 0; i < 30; i++) {
    int32_t x = i;
    std::string t = long_text(i);
    std::vector<uint8_t> host(4 + t.size());
    uint32_t n = static_cast<uint32_t>(t.size());
    memcpy(host.data(), &n, 4);
    memcpy(host.data() + 4, t.data(), t.size());
    ValueVector* v = row({&x, "s", host.data()});
    RowId r;
    row_insert_image(&r, table, v);
    vec_free(v);
    ids.push_back(r);
  }
  auto pieces = [&] {
    uint32_t used = 0;
    for (PageId page = table->storage->first_page; page;) {
      uint8_t* p = page_fix_read(page);
      for (uint16_t k = 0; k < tpage_slot_count(p); k++) used += tpage_slot_word(p, k) != 0;
      PageId next = reinterpret_cast<PageHeader*>(p)->link2;
      page_release(p);
      page = next;
    }
    return used;
  };
  const uint32_t before = pieces();
  TableDef* d = redefine({{TYPE_LONG_VARCHAR, 1000, COLUMN_NULLABLE, 2}, {TYPE_INT, 4, 0, 0}});
  ASSERT_EQ(row_convert_table(table, d), STATUS_OK);
  for (int i = 0; i < 30; i++) {
    ASSERT_EQ(text_of(ids[i], d, 0), long_text(i)) << i;
    ASSERT_EQ(text_of(ids[i], d, 1), std::to_string(i)) << i;
  }
  EXPECT_LE(pieces(), before) << "every old long value's pieces went";
  EXPECT_EQ(rows_seen(d), 30u);
}

const char* text_until_ten(int i) { return i < 10 ? "w" : nullptr; }

const char* digits(int i) {
  static char text[20][8];
  snprintf(text[i], sizeof text[i], "%d", i * 7);
  return i == 15 ? "fifteen" : text[i];
}

TEST_F(ConvertTest, TypesOfOtherFamiliesConvertThroughTheValuesConversions) {
  fill(20, digits);
  // The string column becomes an int, the int a string.
  TableDef* d = redefine({{TYPE_INT, 4, COLUMN_NULLABLE, 1}, {TYPE_STRING, 12, 0, 0}});
  // A text that is no number fails its conversion (Conversion_error is on
  // for the run): the run stops there, the rows before it converted.
  EXPECT_EQ(row_convert_table(table, d), ROW_STATUS_NOT_CONVERTIBLE);
  err_set(0);
  for (int i = 0; i < 15; i++) {
    EXPECT_EQ(text_of(ids[i], d, 0), std::to_string(i * 7)) << i;
    EXPECT_EQ(text_of(ids[i], d, 1), std::to_string(i)) << i;
  }
  EXPECT_EQ(text_of(ids[16], table, 1), "112") << "not converted";
}

TEST_F(ConvertTest, FailuresStopTheRunAndKeepWhatWasConverted) {
  fill(20, text_until_ten);
  // The string becomes NOT NULL: the run stops at the first NULL (row 10).
  TableDef* d = redefine({{TYPE_STRING, 30, 0, 1}, {TYPE_INT, 4, 0, 0}});
  EXPECT_EQ(row_convert_table(table, d), ROW_STATUS_NULL_COLUMN);
  for (int i = 0; i < 10; i++) EXPECT_EQ(text_of(ids[i], d, 1), std::to_string(i)) << i;
  for (int i = 10; i < 20; i++) EXPECT_EQ(text_of(ids[i], table, 0), std::to_string(i)) << i;
  // A string that would have to become a record id (no conversion exists):
  // nothing is converted.
  TableDef* e = redefine({{TYPE_RECORD_ID, 5, COLUMN_NULLABLE, 1}, {TYPE_INT, 4, 0, 0}});
  std::vector<uint8_t> last = piece_bytes(ids[19]);
  EXPECT_EQ(row_convert_table(table, e), ROW_STATUS_NOT_CONVERTIBLE);
  err_set(0);
  EXPECT_EQ(piece_bytes(ids[19]), last);
  // The catalog's own tables and empty tables are never converted.
  TableDef* empty = cat_tabledef_make(nullptr, 31, 1, 0, "u");
  cat_column_new(empty, 1, TYPE_INT, 4, 0, 0);
  defs.push_back(empty);
  EXPECT_EQ(row_convert_table(empty, e), STATUS_OK);
}

}  // namespace
