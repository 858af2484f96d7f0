// Client sessions over a database the builder wrote: connections of the
// current database logged in as named users (each its own client), their
// statements parsed from text and run, and everything given back at the end.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "engine/statements/dmlstmt.h"
#include "engine/statements/executor.h"
#include "engine/statements/options.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/tests/catalog_fixture.h"
#include "engine/catalog/users.h"
#include "engine/values/exprnode.h"
#include "engine/sql/reqparse.h"
#include "engine/sql/ptree.h"
#include "engine/storage/dbflags.h"

namespace cattest {

class SessionTest : public CatalogDbTest {
 protected:
  std::vector<Connection*> connections;
  void TearDown() override {
    while (!connections.empty()) logout(connections.back());
    user_cache_flush();
    CatalogDbTest::TearDown();
  }
  // A connection logged in as the user, from client `client` (0: its handle).
  Connection* login(const char* name, uint16_t handle, uint16_t client = 0) {
    Connection* c = conn_construct(handle, nullptr);
    c->db_number = db_current->number;
    c->client_word1 = client ? client : handle;
    conn_set_current(c);
    c->login_user = user_find_by_name(name);
    c->effective_user = user_find_by_name(name);
    connections.push_back(c);
    return c;
  }
  void logout(Connection* c) {
    conn_set_current(c);
    stmt_lock_release_shared();
    txn_rollback();
    txn_drop_table_uses();
    option_release_user_set(&c->options);
    user_release(c->effective_user);
    user_release(c->login_user);
    c->effective_user = c->login_user = nullptr;
    conn_set_current(system_connection());
    conn_destroy(c);
    connections.erase(std::find(connections.begin(), connections.end(), c));
  }
  // The pending status's message arguments, each separator shown as '|'
  // (none after the last).
  std::string message_args() {
    const char* t = sqlca_error_text();
    std::string s = t ? std::string(t, conn_current->message_args_length) : "";
    for (char& c : s)
      if (c == 0 || (uint8_t)c == 0xFF) c = '|';
    if (!s.empty() && s.back() == '|') s.pop_back();
    return s;
  }
  // The user's number, -1 when there is none.
  int16_t number_of(const char* name) {
    UserRecord* u = user_find_by_name(name);
    int16_t n = u ? (int16_t)u->number : -1;
    user_release(u);
    err_set(0);
    return n;
  }
  // Every row of the table by a table scan, its int columns' values (-1
  // for NULL); the current connection stays.
  static std::vector<std::vector<int32_t>> int_rows(TableDef* table) {
    std::vector<std::vector<int32_t>> out;
    Connection* before = conn_current;
    conn_set_current(system_connection());
    StatementContext* c = tcur_context_new(nullptr);
    TableCursor* x = tcur_cursor_new(c, table, nullptr);
    for (ColumnDef* d = table->columns; d; d = d->next) tcur_select_add(c, expr_column(tcur_column_ref_add(x, d)));
    while (tcur_fetch_next(c)) {
      std::vector<int32_t> r;
      for (SelectEntry* e = c->current_block->select_list; e; e = e->next) {
        Value* v = val_eval(e->value);
        r.push_back(v->state & VAL_NULL ? -1 : v->d.i32);
      }
      out.push_back(r);
    }
    tcur_context_free(c);
    conn_set_current(before);
    return out;
  }
  // The statement text parsed and run by the given routine on the
  // connection: its status.
  template <typename F>
  Status run_text(Connection* c, const std::string& text, F&& execute) {
    conn_set_current(c);
    err_set(0);
    StatementRecord* root = req_parse_text(text.c_str(), REQ_START_STATEMENT);
    EXPECT_NE(root, nullptr) << text;
    if (!root) return err_pending();
    execute(root);
    ptree_destroy_statement(root);
    return err_pending();
  }
};

// Sessions over a database the builder makes from a schema, with the undo
// log kept as the engine's start keeps it and the PUBLIC option set made;
// `a` is a connection of its DBA, ADMIN.
class SchemaSessionTest : public SessionTest {
 protected:
  Connection* a = nullptr;
  void open_schema(const char* file, const char* schema) {
    ozsqlmk::Options o;
    o.dba = "ADMIN";
    o.password = "admin words";
    std::string why;
    ASSERT_TRUE(ozsqlmk::split_schema(schema, &o.schema, &why)) << why;
    ASSERT_EQ(build(file, o), 0);
    start();
    db_current->options[0] |= DBO1_UNDO;
    option_init_database_set();
    a = login("ADMIN", 1);
  }
  void TearDown() override {
    while (!connections.empty()) logout(connections.back());
    option_release_database_set();
    SessionTest::TearDown();
  }
  // A statement run by the executor on the connection (a when none); its SQLCODE.
  int run(const std::string& text, Connection* on = nullptr) {
    Status s = run_text(on ? on : a, text, [](StatementRecord* root) { stmt_execute(root, 0, 0); });
    int code = sqlcode_from_status(s);
    err_set(0);
    return code;
  }
};

}  // namespace cattest
