// Table definitions run as the DDL statement runs them, over a database of
// the builder's with the DBA "ADMIN" and a connection of that user.
#pragma once
#include <string>

#include "engine/statements/ddltable.h"
#include "engine/statements/tests/catalog_fixture.h"
#include "engine/sql/reqparse.h"
#include "engine/sql/ptree.h"

namespace cattest {

// A database of the builder's with the DBA "ADMIN", started, and a
// connection of that user; table definitions run as the DDL statement runs
// them.
class DdlDbTest : public CatalogDbTest {
 protected:
  Connection* a = nullptr;
  void open_db(uint16_t version = 10, bool procedures = true) {
    ozsqlmk::Options o;
    o.version = version;
    o.procedures = procedures;
    o.dba = "ADMIN";
    o.password = "pw for admin";
    ASSERT_EQ(build("DDL.DB", o), 0);
    start();
    connect();
  }
  void connect() { a = connect_as("ADMIN"); }
  void disconnect() { CatalogDbTest::disconnect(a); }
  void TearDown() override {
    disconnect();
    user_cache_flush();
    CatalogDbTest::TearDown();
  }
  // Runs a DECLARE LOCAL TEMPORARY TABLE text, given extra flags (a
  // permanent table: the temporary flags taken away); the status it leaves
  // (its first argument in *argument).
  Status run(const std::string& text, uint16_t add = 0, bool permanent = false, std::string* argument = nullptr) {
    conn_set_current(a);
    err_set(0);
    uint32_t at = 0;
    StatementRecord* root = req_parse_text_at(text.c_str(), 's', &at);
    EXPECT_NE(root, nullptr) << text << " at " << at;
    if (!root) {
      Status s = err_pending();
      err_set(0);
      return s;
    }
    auto* d = static_cast<TableDefinition*>(root->node);
    d->flags = (uint16_t)(d->flags | add);
    if (permanent) d->flags &= (uint16_t)~(TABLE_DEF_TEMPORARY | TABLE_DEF_DELETE_ROWS);
    ddl_create_table(d);
    ptree_destroy_statement(root);
    Status s = err_pending();
    if (argument) *argument = s && err_argument(0) ? err_argument(0) : "";
    err_set(0);
    return s;
  }
  // A row of integers (INT32_MIN: NULL; missing values NULL) stored through
  // the row operations' table insert; its status.
  Status insert(TableDef* t, std::initializer_list<int32_t> values) {
    conn_set_current(a);
    ValueVector* v = vec_for_table(t);
    auto it = values.begin();
    for (ColumnDef* c = t->columns; c; c = c->next) {
      Value* x = vec_get(v, c->position);
      type_clear(x);
      if (it == values.end() || *it == INT32_MIN) {
        x->state = VAL_NULL | VAL_VALID;
      } else {
        x->d.i32 = *it;
        x->state = VAL_VALID;
      }
      if (it != values.end()) ++it;
    }
    RowId r = {0, ROW_NO_SLOT};
    Status s = dml_table_insert(t, v, &r);
    vec_free(v);
    err_set(0);
    return s;
  }
  // The column names of the table in list order.
  static std::string columns(TableDef* t) {
    std::string out;
    for (ColumnDef* c = t->columns; c; c = c->next) out += std::string(out.empty() ? "" : ",") + c->name->text;
    return out;
  }
};

}  // namespace cattest
