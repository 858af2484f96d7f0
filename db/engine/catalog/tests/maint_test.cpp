// CHECKPOINT, VALIDATE TABLE, DROP OPTIMIZER STATISTICS and DROP CACHE over a
// database the builder wrote, by a DBA and by users without that authority.
#include "engine/catalog/maintstmt.h"

#include "engine/catalog/sqlca.h"
#include "engine/catalog/tests/session_fixture.h"
#include "engine/catalog/users.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/tablecheck.h"

namespace {

using namespace cattest;

// Runs maintenance statements as text through the session, hands each parsed root to its own
// statement function, and checks status, SQLCODE and message arguments. Every test starts on a
// freshly built database with ADMIN logged in. Tables are written through the catalog's writers
// under the system connection, then examined by statements run as a particular user. Errors are
// left pending after a run, so a test can read them before its next statement.
class MaintenanceTest : public SessionTest {
 protected:
  Connection* admin = nullptr;
  void SetUp() override {
    CatalogDbTest::SetUp();
    ozsqlmk::Options o;
    o.dba = "ADMIN";
    o.password = "admin words";
    ASSERT_EQ(build("MAINT.DB", o), 0);
    start();
    db_current->options[0] |= DBO1_UNDO;  // as the engine's start template has it
    admin = login("ADMIN", 1);
  }
  Status run(Connection* c, const std::string& text) {
    // Only the five kinds these tests use are dispatched; another kind fails the test instead of
    // passing as a statement that did nothing.
    return run_text(c, text, [&](StatementRecord* root) {
      switch (root->kind) {
        case 12: grant_statement(root->node); break;
        case 24: stmt_checkpoint(root->node); break;
        case 25: stmt_validate_table(root->node); break;
        case 60: stats_drop_statement(root->node); break;
        case 61: cache_drop_statement(root->node); break;
        default: ADD_FAILURE() << text;
      }
    });
  }
};

TEST_F(MaintenanceTest, AuthorityDecidesWhoMayRunEachStatement) {
  ASSERT_EQ(run(admin, "GRANT CONNECT TO plain, builder IDENTIFIED BY one, two"), 0u);
  ASSERT_EQ(run(admin, "GRANT RESOURCE TO builder"), 0u);
  // PLAIN creates a table but holds only CONNECT, so the refusal expected below shows that being
  // the creator is not enough to validate it.
  uint16_t own = make_table("owned", {{"k", TYPE_INT, false, true}, {"v"}}, (uint16_t)number_of("PLAIN"));
  uint16_t built = make_table("built", {{"k", TYPE_INT, false, true}, {"v"}}, (uint16_t)number_of("BUILDER"));
  conn_set_current(system_connection());
  // make_table returns just the id, so the test takes its own use of the table and releases it
  // after filling.
  TableDef* t = cat_table_use(built, nullptr);
  cat_load_table_indexes(t);
  fill(t, 12);
  cat_table_release(t);
  Connection* plain = login("PLAIN", 2);
  Connection* builder = login("BUILDER", 3);
  struct Case {
    Connection* who;
    const char* text;
    int16_t sqlcode;
    const char* arguments;
  } cases[] = {
      {plain, "CHECKPOINT", 0, nullptr},
      {plain, "DROP CACHE", -121, "drop cache "},
      {plain, "DROP OPTIMIZER STATISTICS", -121, "drop statistics "},
      {plain, "VALIDATE TABLE owned", -121, "validate owned"},
      {plain, "VALIDATE TABLE nowhere", -141, nullptr},
      {builder, "VALIDATE TABLE built", 0, nullptr},
      {admin, "DROP CACHE", 200, "not supported"},
      {admin, "DROP OPTIMIZER STATISTICS", 0, nullptr},
      {admin, "VALIDATE TABLE BUILDER.built", 0, nullptr},
  };
  // A null arguments field leaves the message unchecked. The missing table expects -141 even for
  // PLAIN, and DROP CACHE gives -121 without authority but 200 with it.
  for (const Case& c : cases) {
    Status s = run(c.who, c.text);
    EXPECT_EQ(sqlcode_from_status(s), c.sqlcode) << c.text;
    if (c.arguments) EXPECT_EQ(message_args(), c.arguments) << c.text;
  }
  (void)own;
}

TEST_F(MaintenanceTest, ValidateReportsAWrongRowCountAndCheckpointNeedsTheUndoLog) {
  uint16_t id = make_table("counted", {{"k", TYPE_INT, false, true}, {"v"}});
  conn_set_current(system_connection());
  TableDef* t = cat_table_use(id, nullptr);
  cat_load_table_indexes(t);
  fill(t, 30);
  // Thirty rows are stored while the count claims 99, so the first validation must report a
  // mismatch and the second must find none.
  t->storage->row_count = 99;
  cat_table_release(t);
  EXPECT_EQ(run(admin, "VALIDATE TABLE counted"), TABLE_STATUS_INCONSISTENT);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -300);
  EXPECT_NE(message_args().find("counted"), std::string::npos) << message_args();
  EXPECT_EQ(run(admin, "VALIDATE TABLE counted"), 0u);  // the count was set right

  // Estimates go at DROP OPTIMIZER STATISTICS.
  t = cat_table_use(id, nullptr);
  // Nonzero estimates, 16 in sum, make the zero expected after the drop meaningful.
  t->columns->estimate[0] = 7;
  t->columns->estimate[1] = 9;
  cat_table_release(t);
  EXPECT_EQ(run(admin, "DROP OPTIMIZER STATISTICS"), 0u);
  t = cat_table_use(id, nullptr);
  EXPECT_EQ(t->columns->estimate[0] + t->columns->estimate[1], 0);
  cat_table_release(t);

  ASSERT_TRUE(db_current->options[0] & DBO1_UNDO);
  EXPECT_EQ(run(admin, "CHECKPOINT"), 0u);
  // Only this bit differs between the checkpoint that succeeds and the one refused with -212; it
  // is set again afterwards.
  db_current->options[0] &= (uint8_t)~DBO1_UNDO;
  EXPECT_EQ(run(admin, "CHECKPOINT"), MAINT_STATUS_NO_UNDO_LOG);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -212);
  db_current->options[0] |= DBO1_UNDO;
}

}  // namespace
