// Foreign keys at work in statements: a schema the builder made, rows
// inserted, updated and deleted through the statement executor, and what
// the referenced keys and the referential actions do to the other table.
#include "engine/catalog/executor.h"
#include "engine/catalog/tests/session_fixture.h"
#include "schema.h"

namespace {

using namespace cattest;

class FkeyActionsTest : public SessionTest {
 protected:
  Connection* a = nullptr;
  void open(const std::string& schema) {
    ozsqlmk::Options o;
    o.dba = "ADMIN";
    o.password = "admin words";
    std::string why;
    ASSERT_TRUE(ozsqlmk::split_schema(schema, &o.schema, &why)) << why;
    ASSERT_EQ(build("ACT.DB", o), 0);
    start();
    option_init_database_set();
    a = login("ADMIN", 1);
  }
  void TearDown() override {
    while (!connections.empty()) logout(connections.back());
    option_release_database_set();
    SessionTest::TearDown();
  }
  // A statement run by the executor; its SQLCODE.
  int run(const std::string& text) {
    Status s = run_text(a, text, [](StatementRecord* root) { stmt_execute(root, 0, 0); });
    int code = sqlcode_from_status(s);
    err_set(0);
    return code;
  }
  std::string rows(const std::string& query) {
    return select_rows(a, query);
  }
};

TEST_F(FkeyActionsTest, ARestrictedParentKeepsItsRowsAndAChildNeedsAParent) {
  open("CREATE TABLE dept (id INTEGER NOT NULL PRIMARY KEY, name CHAR(10));\n"
       "CREATE TABLE emp (id INTEGER NOT NULL PRIMARY KEY,\n"
       "  dept INTEGER REFERENCES dept ON DELETE RESTRICT ON UPDATE RESTRICT);\n");
  ASSERT_EQ(run("INSERT INTO dept VALUES (1, 'one')"), 0);
  ASSERT_EQ(run("INSERT INTO dept VALUES (2, 'two')"), 0);
  ASSERT_EQ(run("INSERT INTO emp VALUES (10, 1)"), 0);
  ASSERT_EQ(run("INSERT INTO emp VALUES (11, NULL)"), 0);
  EXPECT_EQ(run("INSERT INTO emp VALUES (12, 3)"), -194) << "no such parent";
  EXPECT_EQ(run("UPDATE emp SET dept = 4 WHERE id = 10"), -194);
  ASSERT_EQ(run("COMMIT"), 0);
  // A refused parent delete or key change changes nothing.
  EXPECT_EQ(run("DELETE FROM dept WHERE id = 1"), -198);
  EXPECT_EQ(run("UPDATE dept SET id = 5 WHERE id = 1"), -198);
  EXPECT_EQ(run("DELETE FROM dept"), -198) << "the statement as a whole";
  EXPECT_EQ(rows("SELECT id, name FROM dept ORDER BY id"), "1|one;2|two;");
  EXPECT_EQ(rows("SELECT id, dept FROM emp ORDER BY id"), "10|1;11|NULL;");
  // An unreferenced parent goes.
  EXPECT_EQ(run("DELETE FROM dept WHERE id = 2"), 0);
  EXPECT_EQ(run("UPDATE dept SET name = 'uno' WHERE id = 1"), 0) << "no key column changed";
  EXPECT_EQ(rows("SELECT id, name FROM dept ORDER BY id"), "1|uno;");
}

}  // namespace
