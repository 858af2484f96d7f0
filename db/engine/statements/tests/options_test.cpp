// Options over a database the builder wrote: SET OPTION statements parsed
// and run by their executor, the PUBLIC set and the connection's set, the
// option table's rows, values checked before anything changes, TEMPORARY
// settings, stored values that fail the check, and two started databases
// with PUBLIC values of their own.
#include "engine/statements/options.h"

#include "engine/statements/tests/catalog_fixture.h"
#include "engine/catalog/catrows.h"
#include "engine/catalog/users.h"
#include "engine/values/exprnode.h"
#include "engine/sql/reqparse.h"
#include "engine/sql/ptree.h"
#include "engine/sql/stmtrec.h"
#include "engine/query/pexec.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"

namespace {

using namespace cattest;

class OptionsTest : public CatalogDbTest {
 protected:
  Connection* a = nullptr;
  void SetUp() override {
    CatalogDbTest::SetUp();
    ozsqlmk::Options o;
    o.dba = "ADMIN";
    o.password = "secret words";
    ASSERT_EQ(build("OPT.DB", o), 0);
    start();
    // User 5 without DBA authority.
    system_row(9, {{1, 5}, {2, 0, "CLERK"}, {3, 0, "pw"}, {4, 0, "N"}, {5, 0, "N"}, {6, 0, "N"}, {7, 0, "N"}});
    // Its row count stored, so that a rollback keeps the row.
    conn_set_current(system_connection());
    EXPECT_EQ(txn_checkpoint(), 0u);
    option_init_database_set();
    a = connect("ADMIN", 1);
  }
  void TearDown() override {
    disconnect(a);
    conn_set_current(system_connection());
    option_release_database_set();
    user_cache_flush();
    CatalogDbTest::TearDown();
  }
  Connection* connect(const char* user, uint16_t handle) {
    Connection* c = conn_construct(handle, nullptr);
    c->db_number = db_current->number;
    c->login_user = user_find_by_name(user);
    c->effective_user = user_find_by_name(user);
    conn_set_current(c);
    option_load_user_set(c->login_user->number, &c->options);
    return c;
  }
  void disconnect(Connection* c) {
    if (!c) return;
    conn_set_current(c);
    txn_drop_table_uses();
    option_release_user_set(&c->options);
    user_release(c->effective_user);
    user_release(c->login_user);
    c->effective_user = c->login_user = nullptr;
    conn_set_current(system_connection());
    conn_destroy(c);
  }
  // Runs the statement text on the current connection: its status.
  Status run(const std::string& text) {
    err_set(0);
    StatementRecord* root = req_parse_text(text.c_str(), REQ_START_STATEMENT);
    EXPECT_NE(root, nullptr) << text;
    if (!root) return err_pending();
    EXPECT_EQ(+root->kind, 26) << text;
    option_statement(root->node);
    ptree_destroy_statement(root);
    return err_pending();
  }
  uint32_t public_value(uint16_t n) { return option_public_set()->slot[n]->value; }
  uint32_t own_value(Connection* c, uint16_t n) { return c->options.slot[n]->value; }
  std::string stored(const char* user, const char* name) {
    char text[256];
    Status s = option_get_text(user, name, text, sizeof text);
    err_set(0);
    return s ? "<none>" : text;
  }
  // The option table positioned on PUBLIC's row of the name, on the system
  // connection inside a catalog-update stretch (closed by the caller).
  StatementContext* open_public_row(const char* name) {
    conn_set_current(system_connection());
    cat_update_begin();
    StatementContext* c = tcur_systable_open(12);
    static uint16_t pub = 2;
    tcur_key_equals(cat_system_column(76), &pub);
    tcur_key_equals_text(cat_system_column(77), name);
    return c;
  }
  // The rows of the option table.
  int option_rows() {
    cat_update_begin();
    StatementContext* c = tcur_systable_open(12);
    int n = 0;
    while (tcur_fetch_next(c)) n++;
    tcur_systable_close(c);
    cat_update_end();
    return n;
  }
};

TEST_F(OptionsTest, ValuesAreCheckedBeforeAnythingChanges) {
  int rows = option_rows();
  struct Case {
    const char* text;
    Status status;
    uint16_t option;
    uint32_t public_after;
  } cases[] = {
      {"SET OPTION PUBLIC.Date_order = 'ydm'", OPTION_STATUS_INVALID, OPT_DATE_ORDER, 2},
      {"SET OPTION PUBLIC.Blocking = 'yes'", OPTION_STATUS_INVALID, OPT_BLOCKING, 0},
      {"SET OPTION PUBLIC.Precision = 200", OPTION_STATUS_INVALID, OPT_PRECISION, 30},
      {"SET OPTION PUBLIC.Precision = 0", OPTION_STATUS_INVALID, OPT_PRECISION, 30},
      {"SET OPTION PUBLIC.Precision = 'abc'", OPTION_STATUS_INVALID, OPT_PRECISION, 30},
      {"SET OPTION PUBLIC.Thread_stack = 'abc'", OPTION_STATUS_INVALID, OPT_THREAD_STACK, 750},
      {"SET OPTION PUBLIC.Checkpoint_time = 70000", OPTION_STATUS_INVALID, OPT_CHECKPOINT_TIME, 60},
      {"SET OPTION PUBLIC.Scale = 31", OPTION_STATUS_INVALID, OPT_SCALE, 6},
      {"SET OPTION PUBLIC.Isolation_level = 4", OPTION_STATUS_INVALID, OPT_ISOLATION_LEVEL, 0},
      {"SET OPTION PUBLIC.Isolation_level = 3", 0, OPT_ISOLATION_LEVEL, 3},
      {"SET OPTION PUBLIC.Blocking = 'On'", 0, OPT_BLOCKING, 1},
      {"SET OPTION PUBLIC.Blocking = 'oFF'", 0, OPT_BLOCKING, 0},
      {"SET OPTION PUBLIC.Date_order = 'dmy'", 0, OPT_DATE_ORDER, 3},
      {"SET OPTION PUBLIC.Precision = 40", 0, OPT_PRECISION, 40},
      {"SET OPTION PUBLIC.Scale = 31", 0, OPT_SCALE, 31},
      {"SET OPTION PUBLIC.Precision = 20", OPTION_STATUS_INVALID, OPT_PRECISION, 40},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(run(k.text), k.status) << k.text;
    if (k.status) {
      EXPECT_EQ(sqlcode_from_status(err_pending()), -201);
      EXPECT_STREQ(err_argument(0), OptionTable[k.option].name);
    }
    EXPECT_EQ(public_value(k.option), k.public_after) << k.text;
    // The connection shares the PUBLIC value.
    EXPECT_EQ(own_value(a, k.option), k.public_after) << k.text;
  }
  err_set(0);
  EXPECT_EQ(option_rows(), rows);
  EXPECT_EQ(stored("PUBLIC", "Date_order"), "dmy");
  // A connected user's current value.
  EXPECT_EQ(stored("ADMIN", "Date_order"), "DMY");
  EXPECT_EQ(stored("CLERK", "Blocking"), "oFF");
  // The current set carries the new Precision and Scale.
  option_set_current(&a->options);
  EXPECT_EQ(option_precision(), 40);
  EXPECT_EQ(option_scale(), 31);
  option_set_current(nullptr);
  // The built-in defaults stay as they were.
  EXPECT_EQ(OptionTable[OPT_PRECISION].builtin.value, 30u);
}

TEST_F(OptionsTest, UserSettingsTemporarySettingsAndPermissions) {
  int rows = option_rows();
  // A user's own setting reaches its connection only.
  Connection* clerk = connect("CLERK", 2);
  conn_set_current(a);
  EXPECT_EQ(run("SET OPTION Date_order = 'ymd'"), 0u);
  EXPECT_EQ(own_value(a, OPT_DATE_ORDER), 1u);
  EXPECT_EQ(own_value(clerk, OPT_DATE_ORDER), 2u);
  EXPECT_EQ(public_value(OPT_DATE_ORDER), 2u);
  EXPECT_EQ(option_rows(), rows + 1);
  EXPECT_EQ(stored("ADMIN", "Date_order"), "YMD");
  // TEMPORARY: the current connection at once, no row.
  conn_set_current(clerk);
  EXPECT_EQ(run("SET TEMPORARY OPTION Blocking = 'ON'"), 0u);
  EXPECT_EQ(own_value(clerk, OPT_BLOCKING), 1u);
  EXPECT_EQ(own_value(a, OPT_BLOCKING), 0u);
  EXPECT_EQ(option_rows(), rows + 1);
  EXPECT_EQ(run("SET TEMPORARY OPTION PUBLIC.Blocking = 'ON'"), OPTION_STATUS_NO_PUBLIC);
  EXPECT_STREQ(err_argument(0), "PUBLIC");
  // Another user's or PUBLIC's setting needs DBA authority.
  EXPECT_EQ(run("SET OPTION PUBLIC.Blocking = 'on'"), SQLCA_STATUS_PERMISSION);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -121);
  EXPECT_EQ(run("SET OPTION ADMIN.Blocking = 'on'"), SQLCA_STATUS_PERMISSION);
  EXPECT_EQ(public_value(OPT_BLOCKING), 0u);
  // An unknown user: -140.
  conn_set_current(a);
  EXPECT_EQ(run("SET OPTION NOBODY.Blocking = 'on'"), USER_STATUS_UNKNOWN);
  // A user-defined option needs a PUBLIC row before a user's setting.
  EXPECT_EQ(run("SET OPTION CLERK.Report_width = 80"), OPTION_STATUS_NO_PUBLIC);
  EXPECT_STREQ(err_argument(0), "Report_width");
  EXPECT_EQ(run("SET OPTION PUBLIC.Report_width = 72"), 0u);
  EXPECT_EQ(run("SET OPTION CLERK.Report_width = 80"), 0u);
  err_set(0);
  EXPECT_EQ(stored("PUBLIC", "Report_width"), "72");
  EXPECT_EQ(stored("CLERK", "Report_width"), "80");
  EXPECT_EQ(stored("ADMIN", "Report_width"), "72");
  EXPECT_EQ(stored("ADMIN", "No_such_option"), "<none>");
  EXPECT_EQ(option_rows(), rows + 3);
  disconnect(clerk);
}

// A setting whose row cannot be written is rolled back and reaches no set.
TEST_F(OptionsTest, AFailedSettingChangesNoSet) {
  // Another connection holds PUBLIC's Scale row.
  StatementContext* c = open_public_row("Scale");
  ASSERT_TRUE(tcur_fetch_next(c));
  RowId held = *pexec_current_row_id(c);
  tcur_systable_close(c);
  cat_update_end();
  Connection* other = connect("CLERK", 2);
  EXPECT_EQ(lock_row_exclusive(&held, 1), 0u);
  conn_set_current(a);
  uint32_t undo = undo_mark();
  EXPECT_EQ(run("SET OPTION PUBLIC.Scale = 3"), LOCK_STATUS_HELD);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -210);
  err_set(0);
  EXPECT_EQ(public_value(OPT_SCALE), 6u);
  EXPECT_EQ(own_value(a, OPT_SCALE), 6u);
  EXPECT_EQ(undo_mark(), undo);
  EXPECT_EQ(stored("PUBLIC", "Scale"), "6");
  // Released, the same statement goes through.
  conn_set_current(other);
  lock_row_release(&held);
  conn_set_current(a);
  EXPECT_EQ(run("SET OPTION PUBLIC.Scale = 3"), 0u);
  EXPECT_EQ(public_value(OPT_SCALE), 3u);
  EXPECT_EQ(own_value(other, OPT_SCALE), 3u);
  disconnect(other);
}

TEST_F(OptionsTest, AStoredValueThatFailsTheCheckIsReadAsTheDefault) {
  // Rows written past the check (an older engine wrote any text).
  auto row = [&](uint16_t user, const char* name, const char* setting) {
    conn_set_current(system_connection());
    cat_update_begin();
    StatementContext* c = tcur_systable_open(12);
    tcur_key_equals(cat_system_column(76), &user);
    tcur_key_equals_text(cat_system_column(77), name);
    cat_row_fetch_all(c);
    bool found = tcur_fetch_next(c) != 0;
    if (!found) {
      tcur_column_assign(cat_system_column(76), expr_constant_of_type(c, &user, TYPE_SMALLINT));
      tcur_column_assign_text(cat_system_column(77), name);
    }
    tcur_column_assign_text(cat_system_column(78), setting);
    EXPECT_EQ(found ? cat_row_update_current(c) : cat_row_insert(c), 1) << std::hex << err_pending() << " " << name;
    tcur_systable_close(c);
    cat_update_end();
  };
  row(3, "Isolation_level", "9");
  row(3, "Date_order", "sideways");
  row(3, "Scale", "4");
  Connection* again = connect("ADMIN", 3);
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_EQ(own_value(again, OPT_ISOLATION_LEVEL), 0u);
  EXPECT_EQ(own_value(again, OPT_DATE_ORDER), 2u);
  EXPECT_EQ(own_value(again, OPT_SCALE), 4u);
  disconnect(again);
  // At database start the PUBLIC rows are read the same way.
  row(2, "Thread_swaps", "-5");
  option_init_database_set();
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_EQ(public_value(OPT_THREAD_SWAPS), 18u);
  conn_set_current(a);
}

// Without a PUBLIC row for a built-in option, a user's setting of it is
// refused and stores nothing; PUBLIC's own setting puts the row back.
TEST_F(OptionsTest, AUsersSettingNeedsThePublicRowOfABuiltInOptionToo) {
  StatementContext* c = open_public_row("Scale");
  cat_row_fetch_all(c);
  ASSERT_TRUE(tcur_fetch_next(c));
  EXPECT_EQ(cat_row_delete_current(c), 1);
  tcur_systable_close(c);
  cat_update_end();
  EXPECT_EQ(txn_checkpoint(), 0u);
  int rows = option_rows();
  conn_set_current(a);
  EXPECT_EQ(run("SET OPTION CLERK.Scale = 4"), OPTION_STATUS_NO_PUBLIC);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -200);
  EXPECT_STREQ(err_argument(0), "Scale");
  EXPECT_EQ(run("SET OPTION Scale = 4"), OPTION_STATUS_NO_PUBLIC);
  err_set(0);
  EXPECT_EQ(option_rows(), rows);
  EXPECT_EQ(stored("CLERK", "Scale"), "<none>");
  EXPECT_EQ(own_value(a, OPT_SCALE), 6u);
  EXPECT_EQ(run("SET OPTION PUBLIC.Scale = 5"), 0u);
  EXPECT_EQ(run("SET OPTION CLERK.Scale = 4"), 0u);
  EXPECT_EQ(stored("CLERK", "Scale"), "4");
  EXPECT_EQ(public_value(OPT_SCALE), 5u);
}

TEST_F(OptionsTest, TwoStartedDatabasesKeepTheirOwnPublicValues) {
  Database* first = db_current;
  conn_set_current(a);
  EXPECT_EQ(run("SET OPTION PUBLIC.Scale = 2"), 0u);
  EXPECT_EQ(public_value(OPT_SCALE), 2u);
  // A second database, started beside the first.
  std::string second_path = dir.file("SECOND.DB");
  ozsqlmk::Options o;
  std::string error;
  conn_set_current(system_connection());
  db_current = nullptr;
  ASSERT_EQ(ozsqlmk::write_database(second_path, o, &error), 0) << error;
  Database* second = nullptr;
  ASSERT_EQ(open_database(second_path, &second), 0);
  for (int i = 0; i < 256; i++) {
    second->sort_order[i] = first->sort_order[i];
    second->case_fold[i] = first->case_fold[i];
  }
  lock_table_create();
  EXPECT_EQ(sqlt::run_protected([] { cat_load_at_start(); }), 0);
  option_init_database_set();
  EXPECT_EQ(public_value(OPT_SCALE), 6u);
  dbfile_set_current(first->number);
  EXPECT_EQ(public_value(OPT_SCALE), 2u);
  // The second stops; the first keeps its value.
  dbfile_set_current(second->number);
  option_release_database_set();
  cat_unload_at_stop();
  cat_state_free();
  lock_table_destroy();
  close_database();
  dbfile_set_current(first->number);
  EXPECT_EQ(public_value(OPT_SCALE), 2u);
  conn_set_current(a);
}

}  // namespace
