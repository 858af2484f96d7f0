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
#include "engine/statements/dml.h"
#include "engine/catalog/systables.h"
#include "engine/query/tcursor.h"
#include "engine/catalog/users.h"
#include "engine/sql/ptree.h"
#include "engine/sql/reqparse.h"
#include "engine/query/pexec.h"
#include "engine/statements/qcompile.h"
#include "engine/values/collation.h"
#include "engine/query/estimate.h"
#include "engine/query/planest.h"
#include "engine/base/typeops.h"
#include "engine/values/valtext.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/sched.h"
#include "engine/storage/btree.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagehash.h"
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
  uint32_t statistic = 0;  // the column row's statistic
  uint16_t width = 0;      // the declared width (0: 40 for strings, 2 for smallint, else 4)
  uint16_t scale = 0;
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
    {
      // The estimates table the header names, as the first start adopts it.
      uint8_t* h = page_fix_read(db_current->header_page_id);
      txn_adopt_estimates(reinterpret_cast<const DbFileHeader*>(h));
      page_release(h);
    }
    conn_set_current(system_connection());
    EXPECT_EQ(sqlt::run_protected([] { cat_load_at_start(); }), 0);
    cat_init_next_ids();
    started = true;
  }
  // Stops it (a checkpoint first when asked).
  void stop(bool checkpoint = false) {
    conn_set_current(system_connection());
    if (checkpoint) { EXPECT_EQ(txn_checkpoint(), 0u); }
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

  // ---- Client connections ---------------------------------------------------------------
  // A client connection of the current database as the named user (its
  // effective and login user, one reference each).
  Connection* connect_as(const char* user, uint16_t handle = 1) {
    Connection* c = conn_construct(handle, nullptr);
    c->db_number = db_current->number;
    conn_set_current(c);
    c->effective_user = user_find_by_name(user);
    c->login_user = c->effective_user;
    if (c->login_user) user_addref(c->login_user);
    return c;
  }
  // Its table uses and users given back, the connection destroyed.
  void disconnect(Connection*& c) {
    if (!c) return;
    conn_set_current(c);
    txn_drop_table_uses();
    user_release(c->effective_user);
    user_release(c->login_user);
    c->effective_user = c->login_user = nullptr;
    conn_set_current(system_connection());
    conn_destroy(c);
    c = nullptr;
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
    bool keyed = false;
    for (const ColumnSpec& c : columns) keyed = keyed || c.key;
    if (keyed && !strcmp(type, "GBL TEMP")) {
      image.primary_root = 1;  // each connection's instance makes its own tree
    } else if (keyed) {
      TableDef* scratch = cat_tabledef_make(nullptr, id, creator, 0, nullptr);
      image.primary_root = btree_create(scratch);
      cat_tabledef_free(scratch);
    }
    Value* text_value = nullptr;
    if (text) {
      // A long value's host form: its 32-bit length, then the bytes.
      std::vector<uint8_t> host(4 + strlen(text));
      uint32_t n = (uint32_t)strlen(text);
      memcpy(host.data(), &n, 4);
      memcpy(host.data() + 4, text, n);
      text_value = val_new(nullptr, 0);
      val_set_type(text_value, TYPE_LONG_VARCHAR, 32767, 0);
      type_from_host(text_value, host.data(), 0);
      text_value->state = VAL_VALID;
    }
    Connection* saved = conn_current;
    conn_set_current(system_connection());
    RowId row;
    EXPECT_EQ(err_pending(), 0u);
    EXPECT_EQ(cat_systable_insert_row(&row, 1, &image, name, type, text_value), 1) << std::hex << err_pending();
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
      r.scale = c.scale;
      r.width = c.width ? c.width : c.type == TYPE_STRING ? 40 : c.type == TYPE_SMALLINT ? 2 : 4;
      r.statistic = c.statistic;
      EXPECT_EQ(cat_systable_insert_row(nullptr, 2, &r, c.name, nullptr, nullptr), 1);
    }
    conn_set_current(saved);
    return id;
  }
  // A row of a system table (8-18) through the row and index writers: the
  // columns by id, ints or texts; the others NULL.
  struct Cell {
    uint16_t column;
    int32_t number;
    const char* text = nullptr;
  };
  void system_row(uint16_t n, std::initializer_list<Cell> cells) {
    Connection* saved = conn_current;
    conn_set_current(system_connection());
    TableDef* t = cat_table_use(n, nullptr);
    ASSERT_NE(t, nullptr);
    cat_load_table_indexes(t);
    ValueVector* v = vec_for_table(t);
    for (uint16_t i = 0; i < v->count; i++) {
      Value* x = vec_get(v, i);
      type_clear(x);
      x->state = VAL_NULL;
    }
    for (const Cell& c : cells) {
      Value* x = nullptr;
      for (ColumnDef* d = t->columns; d; d = d->next)
        if (d->column_id == c.column) x = vec_get(v, d->position);
      ASSERT_NE(x, nullptr);
      type_clear(x);
      if (c.text) type_from_host(x, c.text, 0);
      else if (x->type->code == TYPE_SMALLINT) x->d.i16 = (int16_t)c.number;
      else x->d.i32 = c.number;
      x->state = VAL_VALID;
    }
    RowId r = {0, ROW_NO_SLOT};
    row_insert_image(&r, t, v);
    EXPECT_EQ(dml_index_insert_all(t, v, &r), 0u);
    vec_free(v);
    conn_set_current(saved);
  }

  // The rows of a SELECT on the connection as texts, "|" between cells, ";" after each row.
  std::string select_rows(Connection* on, const std::string& text) {
    conn_set_current(on);
    err_set(0);
    StatementRecord* root = req_parse_text(text.c_str(), 's');
    EXPECT_NE(root, nullptr) << text;
    if (!root) return "parse error";
    auto* q = static_cast<OrderedQuery*>(root->node);
    MemHeap* h = nullptr;
    mem_heap_create(&h);
    StatementContext* c = query_compile(h, q->query, q->order_by, 0, -1, 0);
    std::string out;
    if (!c) {
      out = "error " + std::to_string(sqlcode_from_status(err_pending()));
      err_set(0);
    } else {
      pexec_open(c);
      int32_t moved = 0;
      for (int guard = 0; guard < 10000 && pexec_fetch(c, 0, 1, &moved) == PEXEC_ROW; guard++) {
        for (SelectEntry* e = c->current_block->select_list; e; e = e->next) {
          Value* v = val_eval(e->value);
          char buffer[256];
          out += (!v || (v->state & VAL_NULL)) ? std::string("NULL") : std::string(buffer, val_to_text(v, buffer, 255));
          out += e->next ? "|" : ";";
        }
      }
      tcur_context_free(c);
    }
    mem_heap_destroy(&h);
    ptree_destroy_statement(root);
    return out;
  }

  // Rows of the table through the row and index writers (as_statement: as
  // a statement inserts them, undo records written, so that a commit makes
  // them durable).
  void fill(TableDef* t, int rows, bool as_statement = false) {
    for (int k = 1; k <= rows; k++) {
      ValueVector* v = vec_for_table(t);
      for (ColumnDef* c = t->columns; c; c = c->next) {
        Value* x = vec_get(v, c->position);
        type_clear(x);
        x->d.i32 = k;
        x->state = VAL_VALID;
      }
      RowId r = {0, ROW_NO_SLOT};
      if (as_statement) {
        EXPECT_EQ(dml_table_insert(t, v, &r), 0u);
      } else {
        row_insert_image(&r, t, v);
        dml_index_insert_all(t, v, &r);
      }
      vec_free(v);
    }
  }
};

}  // namespace cattest
