// Index keys of dates in a B-tree: date keys from minute 2^31 on and
// date/time keys before 1600-02-29 tie, so the entries order by the rows'
// own values; lookups find every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/values/calendar.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/storage/btree.h"
#include "engine/storage/idxkey.h"
#include "engine/storage/rowimage.h"
#include "engine/storage/tablescan.h"
#include "engine/storage/tests/storage_fixture.h"

namespace {

// Runs date and date/time values through a real table and its index, to show that keys which
// cannot tell two values apart still give the right order and the right row. A test first calls
// make() for the column type, then add() for each value while keeping a plain model of the same
// pairs; walk() and found() are then held against that model. All values are read back from the
// rows, not from the keys, and complete() shows on which side of the boundary a key falls. The
// table and index are shared by all the helpers.
class DateKeyTest : public sqlt::StorageTest {
 protected:
  TableDef* table = nullptr;
  IndexDef* ix = nullptr;

  void SetUp() override {
    StorageTest::SetUp();
    restart_cache(11, 24, 29);
    create_database(dir.file("K.DB"));
    // Identity tables: each byte sorts and folds as itself.
    for (int i = 0; i < 256; i++) db_current->case_fold[i] = db_current->sort_order[i] = static_cast<uint8_t>(i);
    err_set(0);
  }
  // Tables are freed while the database still exists, before the base class tears it down. The
  // loop ends only because freeing a table takes it off the head of the catalog list.
  void TearDown() override {
    db_current->open_scans = nullptr;
    while (db_current->catalog[0]) cat_tabledef_free(static_cast<TableDef*>(db_current->catalog[0]));
    StorageTest::TearDown();
  }
  void make(uint16_t code) {
    table = cat_tabledef_make(nullptr, 30, 0, 0, "D");
    cat_column_new(table, 1, code, 0, 0, COLUMN_NULLABLE);
    cat_number_columns(table);
    cat_tabledef_link(table);
    ix = cat_index_def_new(table, 1);
    ix->id = 3;
    ix->flags = INDEX_ORDINARY;  // ties of the stored prefix go to the row
    cat_index_set_column(ix, table->columns, 0, 1);
    ix->prefix_columns = 1;
    // The prefix is sized from the column type's largest image, so the same code serves the 4-byte
    // date and the 8-byte date/time.
    uint16_t n = table->columns->type->max_image(table->columns->length);
    ix->prefix_bytes = (uint16_t)(n + 1);
    ix->last_prefix_length = n;
    ix->flags2 = BT_BUILT;
    ix->root = btree_create(table);
  }
  static void set(Value* v, uint32_t minutes, uint32_t micro) {
    if (v->type->code == TYPE_DATE) {
      memcpy(type_begin_write(v), &minutes, 4);
    } else {
      Timestamp t = {minutes, micro};
      memcpy(type_begin_write(v), &t, 8);
      v->state |= VAL_VALID;
    }
  }
  RowId add(uint32_t minutes, uint32_t micro) {
    ValueVector* v = vec_for_table(table);
    set(vec_get(v, 0), minutes, micro);
    RowId r;
    // The row goes in first because the index entry needs its RowId.
    row_insert_image(&r, table, v);
    EXPECT_EQ(btree_insert(table, ix, v, &r), STATUS_OK);
    vec_free(v);
    return r;
  }
  // The rows' values in index order.
  std::vector<std::pair<uint32_t, uint32_t>> walk() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    ScanState s;
    tscan_init(&s);
    Status st = tscan_start(table, ix, &s);
    ValueVector* v = vec_for_table(table);
    // The scan ends either with a nonzero status or with no current page; an empty index would
    // give an empty list.
    while (st == 0 && s.current_page) {
      // One vector serves the whole scan, so the previous row's value has to be cleared before the
      // next is read.
      vec_clear(v);
      row_read_values(&s.row, table, v);
      Value* x = vec_get(v, 0);
      if (x->type->code == TYPE_DATE) {
        out.push_back({x->d.u32, 0});
      } else {
        Timestamp t;
        memcpy(&t, x->d.data, 8);
        out.push_back({t.minutes, t.micro});
      }
      st = tscan_next(&s);
    }
    vec_free(v);
    tscan_close(&s);
    return out;
  }
  bool found(uint32_t minutes, uint32_t micro) {
    ValueVector* v = vec_for_table(table);
    set(vec_get(v, 0), minutes, micro);
    RowId r;
    bool ok = iscan_find_key(table, ix, v, &r) == 1;
    if (ok) {
      // A hit on the key is not enough: values with tied keys share it, so the row found is read
      // back and must hold the very value asked for.
      ValueVector* back = vec_for_table(table);
      row_read_values(&r, table, back);
      ok = type_compare(vec_get(back, 0), vec_get(v, 0)) == CMP_EQUAL;
      vec_free(back);
    }
    vec_free(v);
    return ok;
  }
  // Whether the key part built for the value is marked complete.
  bool complete(uint32_t minutes, uint32_t micro) {
    ValueVector* v = vec_for_table(table);
    set(vec_get(v, 0), minutes, micro);
    uint8_t image[IDXKEY_MAX], noted;
    uint16_t parts;
    idxkey_build(ix, v, nullptr, 0, image, &noted, &parts);
    vec_free(v);
    return (image[parts] & IDXKEY_COMPLETE) != 0;
  }
};

TEST_F(DateKeyTest, DatesFromMinuteTwoToTheThirtyFirstOrderByTheirRows) {
  make(TYPE_DATE);
  std::mt19937 rng(8);
  std::vector<std::pair<uint32_t, uint32_t>> model;
  for (int i = 0; i < 1500; i++) {
    // A third each: ordinary dates from 1600-02-29 on, counts from 2^31 up to 0xEFFFFFFF, and
    // tagged days from 7911-01-01 on. The tag fills the highest bits, so sorting the plain numbers
    // also puts the tagged dates last.
    uint32_t m = i % 3 == 0 ? DT_STAMP_ZERO + rng() % 1000000u
               : i % 3 == 1 ? 0x80000000u + rng() % 0x70000000u
                            : DT_TAG | (2889374u + rng() % 100000u);
    add(m, 0);
    model.push_back({m, 0});
  }
  std::sort(model.begin(), model.end());
  EXPECT_EQ(walk(), model);
  EXPECT_FALSE(complete(0x80000000u, 0));
  EXPECT_FALSE(complete(DT_TAG | 2889374u, 0));
  // 0x7FFFFFFF is the last count whose key is complete; one minute more and the row has to decide.
  EXPECT_TRUE(complete(0x7FFFFFFFu, 0));
  for (int i = 0; i < 200; i++) {
    auto& e = model[rng() % model.size()];
    ASSERT_TRUE(found(e.first, e.second)) << e.first;
  }
}

TEST_F(DateKeyTest, DateTimesBefore1600OrderByTheirRows) {
  make(TYPE_DATETIME);
  std::mt19937 rng(9);
  std::vector<std::pair<uint32_t, uint32_t>> model;
  for (int i = 0; i < 1500; i++) {
    // Three out of four values lie before 1600-02-29, where keys tie, so nearly all of the order
    // among them must come from the rows.
    uint32_t m = i % 4 == 0 ? DT_STAMP_ZERO + rng() % 1000000u : rng() % DT_STAMP_ZERO;
    // Below 60000000, the microseconds of one minute, so the pairs sort by minute and then by
    // microsecond.
    uint32_t micro = rng() % 60000000u;
    add(m, micro);
    model.push_back({m, micro});
  }
  std::sort(model.begin(), model.end());
  EXPECT_EQ(walk(), model);
  EXPECT_FALSE(complete(DT_STAMP_ZERO - 1, 5));
  EXPECT_TRUE(complete(DT_STAMP_ZERO, 5));
  for (int i = 0; i < 200; i++) {
    auto& e = model[rng() % model.size()];
    ASSERT_TRUE(found(e.first, e.second)) << e.first;
  }
  // Only the key's zero bytes are written before 1600: no microseconds.
  ValueVector* v = vec_for_table(table);
  set(vec_get(v, 0), 1000, 0x01020304);
  uint8_t key[8];
  // The 0xEE fill shows that the zeros were really written, and each byte of 0x01020304 is
  // nonzero, so any microseconds reaching the key would be seen.
  memset(key, 0xEE, sizeof key);
  // A result above the 8 bytes of room tells the caller that the key does not hold the whole
  // value.
  EXPECT_GT(type_key(key, 8, vec_get(v, 0)), 8);
  for (uint8_t b : key) EXPECT_EQ(b, 0);
  vec_free(v);
}

}  // namespace
