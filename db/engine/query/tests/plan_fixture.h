// What the plan and cursor tests stand on: a database with the engine's own
// collation and a row-lock table, two client connections, tables made with
// the catalog's definitions and filled through the storage writers (rows and
// index entries), and statement contexts whose blocks and condition items
// are built by hand with the cursor and condition-item routines, then
// opened and fetched through the cursor interpreter.
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/statements/dml.h"
#include "engine/statements/options.h"
#include "engine/query/tcursor.h"
#include "engine/values/collation.h"
#include "engine/query/estimate.h"
#include "engine/values/exprnode.h"
#include "engine/query/pexec.h"
#include "engine/query/planest.h"
#include "engine/query/planprep.h"
#include "engine/query/pred.h"
#include "engine/values/valtext.h"
#include "engine/query/worktab.h"
#include "engine/base/conn.h"
#include "engine/base/sched.h"
#include "engine/base/status.h"
#include "engine/storage/btree.h"
#include "engine/storage/idxscan.h"
#include "engine/base/memheap.h"
#include "engine/storage/pagehash.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablepage.h"
#include "engine/storage/txn.h"
#include "engine/storage/tablescan.h"
#include "testsupport/dbtest_query.h"
#include "engine/storage/tests/storage_fixture.h"

namespace plantest {

// A cell of a row: an int or NULL.
using Cell = std::optional<int32_t>;
using Row = std::vector<Cell>;
inline const Cell N = std::nullopt;

struct ColumnSpec {
  const char* name;
  uint16_t type = TYPE_INT;
  bool nullable = true;
};

class PlanTest : public sqlt::StorageTest {
 protected:
  Connection* a = nullptr;
  Connection* b = nullptr;
  std::vector<StatementContext*> contexts;
  std::vector<MemHeap*> heaps;
  uint16_t next_table_id = 30;

  void SetUp() override {
    StorageTest::SetUp();
    restart_cache(11, 40, 29);
    create_database(dir.file("PLAN.DB"));
    coll_build(0, 0, nullptr);
    for (int i = 0; i < 256; i++) {
      db_current->sort_order[i] = coll_order_table()[i];
      db_current->case_fold[i] = coll_case_table()[i];
    }
    lock_table_create();
    a = conn_construct(1, nullptr);
    b = conn_construct(2, nullptr);
    conn_set_current(a);
    err_set(0);
    est_set_cache_size(0);
  }
  void TearDown() override {
    conn_set_current(a);
    for (StatementContext* c : contexts) tcur_context_free(c);
    contexts.clear();
    for (MemHeap*& h : heaps) mem_heap_destroy(&h);
    heaps.clear();
    for (Connection* c : {a, b}) {
      conn_set_current(c);
      lock_release_all();
      txn_release_all_uses();
    }
    conn_set_current(nullptr);
    lock_table_destroy();
    conn_destroy(a);
    conn_destroy(b);
    db_current->open_scans = nullptr;
    while (db_current->catalog[0]) cat_tabledef_free(static_cast<TableDef*>(db_current->catalog[0]));
    if (db_current->estimates) hash_est_close(db_current);
    sched_set_wait_hook(nullptr);
    sched_set_switch_hook(nullptr);
    est_set_cache_size(0);
    StorageTest::TearDown();
  }
  // Table uses of a connection given back (the tests hold no transaction).
  void txn_release_all_uses() {
    for (TableUse* u = conn_current->table_uses; u;) {
      TableUse* next = u->next;
      if (u->table) u->table->use_count = (uint16_t)(u->table->use_count - u->count);
      mem_free(u);
      u = next;
    }
    conn_current->table_uses = nullptr;
  }

  // ---- Tables ----------------------------------------------------------------------
  TableDef* table(const char* name, std::initializer_list<ColumnSpec> columns) {
    TableDef* t = cat_tabledef_make(nullptr, next_table_id++, 1, 0, name);
    uint16_t id = 1;
    for (const ColumnSpec& c : columns) {
      ColumnDef* d = cat_column_new(t, id++, c.type, c.type == TYPE_STRING ? 40 : 0, 0,
                                    c.nullable ? COLUMN_NULLABLE : 0);
      d->name = mem_name_intern_cstr(c.name);
    }
    cat_number_columns(t);
    cat_tabledef_link(t);
    t->flags |= TABLE_INDEXES_LOADED;
    return t;
  }
  ColumnDef* column(TableDef* t, const char* name) {
    ColumnDef* c = dbtest::find_column(t, name);
    if (!c) ADD_FAILURE() << "no column " << name;
    return c;
  }
  // An index over the named columns (ascending unless listed in desc).
  IndexDef* index(TableDef* t, std::initializer_list<const char*> names, uint8_t flags = 0,
                  std::initializer_list<const char*> desc = {}) {
    std::vector<ColumnDef*> keys;
    std::vector<uint8_t> ascending;
    for (const char* name : names) {
      bool d = false;
      for (const char* x : desc) d = d || strcmp(x, name) == 0;
      keys.push_back(column(t, name));
      ascending.push_back(!d);
    }
    uint16_t id = 1;
    for (IndexDef* i = t->indexes; i; i = i->next) id++;
    Status built = 0;
    IndexDef* ix = dbtest::build_index(t, id, keys.data(), ascending.data(), static_cast<uint16_t>(keys.size()),
                                       flags, &built);
    // Rows already stored get their entries.
    EXPECT_EQ(built, 0u);
    return ix;
  }
  void set(Value* v, const Cell& c) {
    type_clear(v);
    if (!c) {
      v->state = (uint8_t)((v->state | VAL_NULL) & ~VAL_VALID);
      return;
    }
    if (v->type->code == TYPE_STRING) {
      std::string s = std::to_string(*c);
      type_from_host(v, s.c_str(), 0);
    } else {
      v->d.i32 = *c;
    }
    v->state = (uint8_t)((v->state | VAL_VALID) & ~VAL_NULL);
  }
  RowId insert(TableDef* t, const Row& row) {
    ValueVector* v = vec_for_table(t);
    uint16_t i = 0;
    for (ColumnDef* c = t->columns; c; c = c->next, i++) set(vec_get(v, c->position), i < row.size() ? row[i] : N);
    RowId r = {0, ROW_NO_SLOT};
    row_insert_image(&r, t, v);
    EXPECT_EQ(dml_index_insert_all(t, v, &r), 0u);
    vec_free(v);
    return r;
  }
  // Rows of a table given in column-list order (the columns as declared:
  // the tests declare no primary-key columns, so the list is the id order).
  void fill(TableDef* t, const std::vector<Row>& rows) {
    for (const Row& r : rows) insert(t, r);
  }

  // ---- Statements --------------------------------------------------------------------
  StatementContext* context() {
    MemHeap* h = nullptr;
    mem_heap_create(&h);
    heaps.push_back(h);
    StatementContext* c = tcur_context_new(h);
    contexts.push_back(c);
    return c;
  }
  TableCursor* cursor(StatementContext* c, TableDef* t, const char* correlation = nullptr) {
    Status st = 0;
    TableDef* used = cat_table_use(t->id, &st);
    EXPECT_EQ(used, t);
    return tcur_cursor_new(c, t, correlation);
  }
  Value* col(TableCursor* t, const char* name) { return dbtest::column_value(t, column(t->table, name)); }
  Value* num(StatementContext* c, int32_t x) { return dbtest::int_constant(c, x); }
  ConditionItem* cmp(QueryBlock* b, Value* l, Value* r, uint8_t op) {
    pred_root(b);
    return pred_compare(b, l, r, op);
  }
  void select(StatementContext* c, std::initializer_list<Value*> values) {
    for (Value* v : values) tcur_select_add(c, v);
  }
  void order(StatementContext* c, Value* v, bool ascending = true) { tcur_add_condition(c, v, ascending ? 1 : 0); }

  // The select values of the current row.
  Row current(StatementContext* c) {
    Row r;
    for (SelectEntry* e = c->current_block->select_list; e; e = e->next) {
      Value* v = val_eval(e->value);
      if (v->state & VAL_NULL) r.push_back(N);
      else if (v->type->base == TYPE_STRING) r.push_back(atoi(val_text(v)));
      else if (v->type->code == TYPE_SMALLINT) r.push_back(v->d.i16);
      else r.push_back(v->d.i32);
    }
    return r;
  }
  uint8_t fetch(StatementContext* c, bool absolute, int32_t count, int32_t* moved = nullptr) {
    int32_t m = 0;
    uint8_t st = pexec_fetch(c, absolute ? 1 : 0, count, &m);
    if (moved) *moved = m;
    return st;
  }
  // Every row forwards (or backwards) from a fresh open.
  std::vector<Row> rows(StatementContext* c, bool forward = true) {
    pexec_open(c);
    std::vector<Row> out;
    if (!forward) {
      if (fetch(c, true, -1) != PEXEC_ROW) return out;
      out.push_back(current(c));
    }
    while (fetch(c, false, forward ? 1 : -1) == PEXEC_ROW) out.push_back(current(c));
    return out;
  }
  // The kinds of the block's program from its start item along TRUE links.
  std::vector<int> program(QueryBlock* b) {
    std::vector<int> kinds;
    for (ConditionItem* i = b->start_item; i && kinds.size() < 64; i = i->on_true) {
      kinds.push_back(i->kind);
      if (i->kind == PRED_ANCHOR) break;
    }
    return kinds;
  }
};

inline std::string show(const std::vector<Row>& rows) {
  std::string s;
  for (const Row& r : rows) {
    s += "(";
    for (size_t i = 0; i < r.size(); i++) {
      if (i) s += ",";
      s += r[i] ? std::to_string(*r[i]) : "N";
    }
    s += ")";
  }
  return s;
}

}  // namespace plantest
