// What the catalog tests stand on: a database written by the builder,
// started as the engine starts one (its file opened, its collation set, the
// row-lock table made, the catalog loaded from its system tables), client
// connections, and user tables made through the catalog's own writers (rows
// of the table, column and index tables, then loaded like any table).
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/catalog/dml.h"
#include "engine/catalog/systables.h"
#include "engine/catalog/tcursor.h"
#include "engine/query/collation.h"
#include "engine/query/estimate.h"
#include "engine/query/planest.h"
#include "engine/query/typeops.h"
#include "engine/query/valtext.h"
#include "engine/query/valvec.h"
#include "engine/server/conn.h"
#include "engine/server/sched.h"
#include "engine/storage/btree.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tests/storage_fixture.h"
#include "engine/storage/txn.h"
#include "mkdb.h"

namespace cattest {

struct ColumnSpec {
  const char* name;
  uint16_t type = TYPE_INT;
  bool nullable = true;
  bool key = false;
};

class CatalogDbTest : public sqlt::StorageTest {
 protected:
  std::string db_path;
  bool started = false;
  uint8_t cache_exponent = 11;

  void SetUp() override {
    StorageTest::SetUp();
    est_set_cache_size(0);
    err_set(0);
  }
  void TearDown() override {
    if (started) stop();
    StorageTest::TearDown();
  }

  // Writes a database with the builder; 0 or its exit code.
  int build(const std::string& name, ozsqlmk::Options o = {}) {
    db_path = dir.file(name);
    if (o.page_exponent != cache_exponent) {
      // A cache of the database's page size (no database is open).
      mem_free(db_table);
      db_table = nullptr;
      db_table_count = 0;
      restart_cache(o.page_exponent, 6, (int)(0xF000 >> o.page_exponent) - 1);
      cache_exponent = o.page_exponent;
    }
    std::string error;
    int code = ozsqlmk::write_database(db_path, o, &error);
    EXPECT_EQ(code, 0) << error;
    return code;
  }
  // Starts it: file opened, collation, lock table, catalog loaded.
  void start() {
    ASSERT_EQ(open_database(db_path), 0);
    coll_build(0, 0, nullptr);
    for (int i = 0; i < 256; i++) {
      db_current->sort_order[i] = coll_order_table()[i];
      db_current->case_fold[i] = coll_case_table()[i];
    }
    lock_table_create();
    conn_set_current(system_connection());
    EXPECT_EQ(sqlt::run_protected([] { cat_load_at_start(); }), 0);
    cat_init_next_ids();
    started = true;
  }
  // Stops it (a checkpoint first when asked).
  void stop(bool checkpoint = false) {
    conn_set_current(system_connection());
    if (checkpoint) EXPECT_EQ(txn_checkpoint(), 0u);
    cat_unload_at_stop();
    cat_state_free();
    lock_table_destroy();
    close_database();
    started = false;
  }
  void restart() {
    stop(true);
    start();
  }

  // ---- User tables through the catalog's writers ----------------------------------------
  // A user table of the creator: its row in table 1 (a first page of its
  // own), its columns in table 2, loaded and returned with one use.
  uint16_t make_table(const char* name, std::initializer_list<ColumnSpec> columns, uint16_t creator = 3,
                      const char* type = "BASE", const char* text = nullptr) {
    CatalogState* st = cat_state();
    uint16_t id = ++st->highest_table_id;
    TableRowImage image = {};
    image.table_id = id;
    image.creator = creator;
    cat_storage_first_page(&image);
    Value* text_value = nullptr;
    if (text) {
      text_value = val_new(nullptr, 0);
      val_set_type(text_value, TYPE_LONG_VARCHAR, 32767, 0);
      type_from_host(text_value, text, 0);
      text_value->state = VAL_VALID;
    }
    Connection* saved = conn_current;
    conn_set_current(system_connection());
    RowId row;
    EXPECT_EQ(cat_systable_insert_row(&row, 1, &image, name, type, text_value), 1);
    if (text_value) val_free(text_value);
    uint16_t cid = 0;
    for (const ColumnSpec& c : columns) {
      ColumnRowImage r = {};
      r.table_id = id;
      r.column_id = ++cid;
      r.primary_key[0] = r.nullable[0] = 1;
      r.primary_key[1] = c.key ? 'Y' : 'N';
      r.nullable[1] = c.nullable ? 'Y' : 'N';
      r.domain = c.type;
      r.width = c.type == TYPE_STRING ? 40 : c.type == TYPE_SMALLINT ? 2 : 4;
      EXPECT_EQ(cat_systable_insert_row(nullptr, 2, &r, c.name, nullptr, nullptr), 1);
    }
    conn_set_current(saved);
    return id;
  }
  // Rows of the table through the row and index writers.
  void fill(TableDef* t, int rows) {
    for (int k = 1; k <= rows; k++) {
      ValueVector* v = vec_for_table(t);
      for (ColumnDef* c = t->columns; c; c = c->next) {
        Value* x = vec_get(v, c->position);
        type_clear(x);
        x->d.i32 = k;
        x->state = VAL_VALID;
      }
      RowId r = {0, ROW_NO_SLOT};
      row_insert_image(&r, t, v);
      dml_index_insert_all(t, v, &r);
      vec_free(v);
    }
  }
};

}  // namespace cattest
