// Foreign keys at work in statements: a schema the builder made, rows
// inserted, updated and deleted through the statement executor, and what
// the referenced keys and the referential actions do to the other table.
#include "engine/statements/ddldrop.h"
#include "engine/statements/executor.h"
#include "engine/catalog/lookup.h"
#include "engine/statements/tran.h"
#include "engine/statements/tests/session_fixture.h"
#include "schema.h"

namespace {

using namespace cattest;

class FkeyActionsTest : public SessionTest {
 protected:
  Connection* a = nullptr;
  void open(const std::string& schema, uint8_t page_exponent = 11, const std::string& name = "ACT.DB") {
    ozsqlmk::Options o;
    o.page_exponent = page_exponent;
    o.dba = "ADMIN";
    o.password = "admin words";
    std::string why;
    ASSERT_TRUE(ozsqlmk::split_schema(schema, &o.schema, &why)) << why;
    ASSERT_EQ(build(name, o), 0);
    start_as_engine();
  }
  void close() {
    logout(a);
    option_release_database_set();
    stop(true);
  }
  // As the engine starts a database: triggers run, the undo log is kept.
  void start_as_engine() {
    start();
    db_current->options[2] |= DBO3_TRIGGERS;
    db_current->options[0] |= DBO1_UNDO;
    option_init_database_set();
    a = login("ADMIN", 1);
  }
  // Stopped (checkpointed) and started again.
  void reopen() {
    logout(a);
    option_release_database_set();
    stop(true);
    start_as_engine();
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

// The departments and their staff: a key of each action.
const char* const kStaff =
    "CREATE TABLE dept (id INTEGER NOT NULL PRIMARY KEY, name CHAR(10) NOT NULL, UNIQUE (name));\n"
    "CREATE TABLE emp (id INTEGER NOT NULL PRIMARY KEY,\n"
    "  dept INTEGER REFERENCES dept ON UPDATE CASCADE ON DELETE CASCADE);\n"
    "CREATE TABLE desk (id INTEGER NOT NULL PRIMARY KEY,\n"
    "  dept INTEGER REFERENCES dept ON DELETE SET NULL);\n"
    "CREATE TABLE post (id INTEGER NOT NULL PRIMARY KEY, dname CHAR(10) DEFAULT 'pool',\n"
    "  FOREIGN KEY (dname) REFERENCES dept (name) ON DELETE SET DEFAULT ON UPDATE SET NULL);\n";

class FkeyStaffTest : public FkeyActionsTest {
 protected:
  void SetUp() override {
    FkeyActionsTest::SetUp();
    open(kStaff);
    for (const char* row : {"INSERT INTO dept VALUES (1, 'one')", "INSERT INTO dept VALUES (2, 'two')",
                            "INSERT INTO dept VALUES (9, 'pool')", "INSERT INTO emp VALUES (10, 1)",
                            "INSERT INTO emp VALUES (11, 1)", "INSERT INTO emp VALUES (12, 2)",
                            "INSERT INTO desk VALUES (20, 1)", "INSERT INTO desk VALUES (21, 2)",
                            "INSERT INTO post VALUES (30, 'one')", "INSERT INTO post VALUES (31, 'two')", "COMMIT"})
      ASSERT_EQ(run(row), 0) << row;
  }
  std::string staff() {
    return rows("SELECT id, dept FROM emp ORDER BY id") + " " + rows("SELECT id, dept FROM desk ORDER BY id") + " " +
           rows("SELECT id, dname FROM post ORDER BY id");
  }
};

TEST_F(FkeyStaffTest, DeletingAParentCascadesSetsNullOrTheDefault) {
  EXPECT_EQ(run("DELETE FROM dept WHERE id = 1"), 0);
  EXPECT_EQ(staff(), "12|2; 20|NULL;21|2; 30|pool;31|two;");
  EXPECT_EQ(rows("SELECT id FROM dept ORDER BY id"), "2;9;");
  ASSERT_EQ(run("COMMIT"), 0);
  // What the actions did is stored like any change.
  EXPECT_EQ(run("DELETE FROM dept WHERE id = 2"), 0);
  EXPECT_EQ(staff(), " 20|NULL;21|NULL; 30|pool;31|pool;");
  EXPECT_EQ(run("ROLLBACK"), 0);
  EXPECT_EQ(staff(), "12|2; 20|NULL;21|2; 30|pool;31|two;") << "and undone with the statement's transaction";
  // The actions load with their table when the database starts again.
  reopen();
  EXPECT_EQ(run("DELETE FROM dept WHERE id = 2"), 0);
  EXPECT_EQ(staff(), " 20|NULL;21|NULL; 30|pool;31|pool;");
}

TEST_F(FkeyStaffTest, ChangingAParentKeyCascadesOrSetsNull) {
  // A desk still names department 1 and has no update action: the change
  // is refused as a whole, the cascade to the staff undone with it.
  EXPECT_EQ(run("UPDATE dept SET id = 5 WHERE id = 1"), -198);
  EXPECT_EQ(staff(), "10|1;11|1;12|2; 20|1;21|2; 30|one;31|two;");
  EXPECT_EQ(rows("SELECT id FROM dept ORDER BY id"), "1;2;9;");
  ASSERT_EQ(run("UPDATE desk SET dept = 2 WHERE id = 20"), 0);
  EXPECT_EQ(run("UPDATE dept SET id = 5 WHERE id = 1"), 0);
  EXPECT_EQ(staff(), "10|5;11|5;12|2; 20|2;21|2; 30|one;31|two;");
  EXPECT_FALSE(db_current->options[0] & DBO1_WAIT_FOR_COMMIT) << "the cascade's mark is gone";
  EXPECT_EQ(a->cascade, 0);
  EXPECT_EQ(run("INSERT INTO emp VALUES (13, 1)"), -194) << "the old key is gone";
  // A changed name sets the posts that named it to NULL.
  EXPECT_EQ(run("UPDATE dept SET name = 'uno' WHERE id = 5"), 0);
  EXPECT_EQ(staff(), "10|5;11|5;12|2; 20|2;21|2; 30|NULL;31|two;");
  ASSERT_EQ(run("COMMIT"), 0) << "nothing is left outstanding at commit";
}

// The smallest pages hold every action's trigger: the staff's keys of each
// action, and a key of two long-named columns whose cascades' texts are
// longer than a page.  Each runs, and runs again from its stored text after
// a restart.
TEST_F(FkeyActionsTest, EveryActionIsMadeAndRunsOnSmallPages) {
  const std::string parent = "a_parent_table_whose_name_is_rather_long_indeed";
  const std::string child = "a_child_table_whose_name_is_rather_long_as_well";
  const std::string p1 = "the_first_part_of_a_key_with_a_long_name", p2 = "the_second_part_of_a_key_with_a_long_name";
  const std::string c1 = "the_first_reference_with_a_long_name", c2 = "the_second_reference_with_a_long_name";
  const std::string long_keys = "CREATE TABLE " + parent + " (" + p1 + " INTEGER NOT NULL, " + p2 +
                                " INTEGER NOT NULL, PRIMARY KEY (" + p1 + ", " + p2 + "));\n" + "CREATE TABLE " +
                                child + " (id INTEGER NOT NULL PRIMARY KEY, " + c1 + " INTEGER, " + c2 +
                                " INTEGER, FOREIGN KEY (" + c1 + ", " + c2 + ") REFERENCES " + parent +
                                " ON UPDATE CASCADE ON DELETE CASCADE);\n";
  auto staff = [&] {
    return rows("SELECT id, dept FROM emp ORDER BY id") + " " + rows("SELECT id, dept FROM desk ORDER BY id") + " " +
           rows("SELECT id, dname FROM post ORDER BY id");
  };
  auto children = [&] { return rows("SELECT id, " + c1 + ", " + c2 + " FROM " + child + " ORDER BY id"); };
  for (uint8_t exponent : {9, 10}) {
    SCOPED_TRACE(1 << exponent);
    open(kStaff + long_keys, exponent, "SMALL" + std::to_string(exponent) + ".DB");
    if (HasFatalFailure()) return;
    EXPECT_EQ(+db_current->page_size, 1u << exponent);
    for (const std::string& row :
         {std::string("INSERT INTO dept VALUES (1, 'one')"), std::string("INSERT INTO dept VALUES (2, 'two')"),
          std::string("INSERT INTO dept VALUES (9, 'pool')"), std::string("INSERT INTO emp VALUES (10, 1)"),
          std::string("INSERT INTO emp VALUES (12, 2)"), std::string("INSERT INTO desk VALUES (20, 1)"),
          std::string("INSERT INTO post VALUES (30, 'one')"), "INSERT INTO " + parent + " VALUES (1, 2)",
          "INSERT INTO " + parent + " VALUES (3, 4)", "INSERT INTO " + child + " VALUES (40, 1, 2)",
          "INSERT INTO " + child + " VALUES (41, 3, 4)", std::string("COMMIT")})
      ASSERT_EQ(run(row), 0) << row;
    EXPECT_EQ(run("DELETE FROM dept WHERE id = 1"), 0);
    EXPECT_EQ(staff(), "12|2; 20|NULL; 30|pool;");
    EXPECT_EQ(run("UPDATE " + parent + " SET " + p2 + " = 5 WHERE " + p1 + " = 1"), 0);
    EXPECT_EQ(children(), "40|1|5;41|3|4;");
    ASSERT_EQ(run("COMMIT"), 0);
    reopen();
    EXPECT_EQ(run("UPDATE dept SET id = 7 WHERE id = 2"), 0);
    EXPECT_EQ(staff(), "12|7; 20|NULL; 30|pool;");
    EXPECT_EQ(run("DELETE FROM " + parent + " WHERE " + p1 + " = 3"), 0);
    EXPECT_EQ(children(), "40|1|5;");
    ASSERT_EQ(run("COMMIT"), 0);
    close();
  }
}

// Dropping a foreign table takes its actions off the parent: the parent's
// rows go on changing, the other tables' actions still run.
TEST_F(FkeyStaffTest, ADroppedForeignTableTakesItsActionsWithIt) {
  conn_set_current(a);
  Status s = 0;
  TableDef* emp = cat_table_use_by_name(user_candidate_owners(a->effective_user), "emp", &s);
  ASSERT_NE(emp, nullptr);
  uint16_t id = emp->id;
  cat_table_release(emp);
  err_set(0);
  tran_commit_before_ddl();
  ddl_drop_table_by_id(id);
  tran_commit_after_ddl();
  ASSERT_EQ(err_pending(), 0u);
  EXPECT_EQ(run("DELETE FROM dept WHERE id = 1"), 0);
  EXPECT_EQ(rows("SELECT id, dept FROM desk ORDER BY id"), "20|NULL;21|2;");
  EXPECT_EQ(run("UPDATE dept SET id = 7 WHERE id = 2"), -198) << "desk 21 still names it";
  EXPECT_EQ(run("COMMIT"), 0);
}

// A refused delete further down the chain refuses the parent's delete, and
// nothing changes.
TEST_F(FkeyActionsTest, ARefusalInsideACascadeChangesNothing) {
  open("CREATE TABLE dept (id INTEGER NOT NULL PRIMARY KEY);\n"
       "CREATE TABLE emp (id INTEGER NOT NULL PRIMARY KEY, dept INTEGER REFERENCES dept ON DELETE CASCADE);\n"
       "CREATE TABLE badge (id INTEGER NOT NULL PRIMARY KEY, emp INTEGER REFERENCES emp);\n");
  for (const char* row : {"INSERT INTO dept VALUES (1)", "INSERT INTO dept VALUES (2)", "INSERT INTO emp VALUES (10, 1)",
                          "INSERT INTO emp VALUES (11, 1)", "INSERT INTO emp VALUES (12, 2)",
                          "INSERT INTO badge VALUES (100, 11)", "COMMIT"})
    ASSERT_EQ(run(row), 0) << row;
  EXPECT_EQ(run("DELETE FROM dept WHERE id = 1"), -198);
  EXPECT_EQ(rows("SELECT id FROM dept ORDER BY id"), "1;2;");
  EXPECT_EQ(rows("SELECT id, dept FROM emp ORDER BY id"), "10|1;11|1;12|2;");
  EXPECT_EQ(run("DELETE FROM dept WHERE id = 2"), 0) << "a cascade with nothing in its way";
  EXPECT_EQ(rows("SELECT id, dept FROM emp ORDER BY id"), "10|1;11|1;");
}

}  // namespace

namespace {

TEST_F(FkeyActionsTest, AKeyToAUniqueConstraintRestrictsItsParent) {
  open("CREATE TABLE dept (id INTEGER NOT NULL PRIMARY KEY, name CHAR(10) NOT NULL, UNIQUE (name));\n"
       "CREATE TABLE post (id INTEGER NOT NULL PRIMARY KEY, dname CHAR(10),\n"
       "  FOREIGN KEY (dname) REFERENCES dept (name));\n");
  ASSERT_EQ(run("INSERT INTO dept VALUES (1, 'one')"), 0);
  ASSERT_EQ(run("INSERT INTO post VALUES (30, 'one')"), 0);
  EXPECT_EQ(run("INSERT INTO post VALUES (31, 'two')"), -194);
  ASSERT_EQ(run("COMMIT"), 0);
  EXPECT_EQ(run("DELETE FROM dept WHERE id = 1"), -198);
  EXPECT_EQ(run("UPDATE dept SET name = 'uno' WHERE id = 1"), -198);
  EXPECT_EQ(rows("SELECT id, name FROM dept"), "1|one;");
  EXPECT_EQ(rows("SELECT id, dname FROM post"), "30|one;");
  EXPECT_EQ(run("UPDATE dept SET id = 2 WHERE id = 1"), 0) << "a column outside the key";
}

TEST_F(FkeyActionsTest, AChangedUniqueKeyCascades) {
  open("CREATE TABLE dept (id INTEGER NOT NULL PRIMARY KEY, name CHAR(10) NOT NULL, UNIQUE (name));\n"
       "CREATE TABLE post (id INTEGER NOT NULL PRIMARY KEY, dname CHAR(10),\n"
       "  FOREIGN KEY (dname) REFERENCES dept (name) ON UPDATE CASCADE ON DELETE CASCADE);\n");
  for (const char* row : {"INSERT INTO dept VALUES (1, 'one')", "INSERT INTO dept VALUES (2, 'two')",
                          "INSERT INTO post VALUES (30, 'one')", "INSERT INTO post VALUES (31, 'one')",
                          "INSERT INTO post VALUES (32, 'two')", "COMMIT"})
    ASSERT_EQ(run(row), 0) << row;
  EXPECT_EQ(run("UPDATE dept SET name = 'uno' WHERE id = 1"), 0);
  EXPECT_EQ(rows("SELECT id, dname FROM post ORDER BY id"), "30|uno;31|uno;32|two;");
  EXPECT_EQ(run("COMMIT"), 0);
  EXPECT_EQ(run("DELETE FROM dept WHERE name = 'uno'"), 0);
  EXPECT_EQ(rows("SELECT id, dname FROM post ORDER BY id"), "32|two;");
  EXPECT_EQ(run("COMMIT"), 0);
}

}  // namespace

namespace {

// NOT NULL FOREIGN KEY refuses a NULL key; CHECK ON COMMIT lets a child
// wait for its parent until the commit, which is refused while one is
// missing (the transaction stays open to be mended).
TEST_F(FkeyActionsTest, KeyFlagsNotNullAndCheckOnCommit) {
  open("CREATE TABLE dept (id INTEGER NOT NULL PRIMARY KEY);\n"
       "CREATE TABLE emp (id INTEGER NOT NULL PRIMARY KEY, dept INTEGER,\n"
       "  NOT NULL FOREIGN KEY (dept) REFERENCES dept);\n"
       "CREATE TABLE temp (id INTEGER NOT NULL PRIMARY KEY, dept INTEGER,\n"
       "  FOREIGN KEY (dept) REFERENCES dept CHECK ON COMMIT);\n");
  EXPECT_EQ(run("INSERT INTO emp VALUES (10, NULL)"), -195) << "a NULL key";
  EXPECT_EQ(run("INSERT INTO temp VALUES (20, 1)"), 0) << "its parent may come later";
  EXPECT_EQ(run("COMMIT"), -194) << "but before the commit";
  EXPECT_EQ(run("INSERT INTO dept VALUES (1)"), 0);
  EXPECT_EQ(run("COMMIT"), 0);
  EXPECT_EQ(rows("SELECT id, dept FROM temp"), "20|1;");
  EXPECT_EQ(run("DELETE FROM dept"), -198) << "a checked-at-commit key still protects its parent";
}

}  // namespace

namespace {

// A table that refers to itself: deleting a row cascades down its chain,
// each level a trigger of its own.
TEST_F(FkeyActionsTest, ASelfReferenceCascadesDownItsChain) {
  open("CREATE TABLE emp (id INTEGER NOT NULL PRIMARY KEY,\n"
       "  boss INTEGER REFERENCES emp ON DELETE CASCADE ON UPDATE CASCADE);\n");
  for (const char* row : {"INSERT INTO emp VALUES (1, NULL)", "INSERT INTO emp VALUES (2, 1)",
                          "INSERT INTO emp VALUES (3, 2)", "INSERT INTO emp VALUES (4, 2)",
                          "INSERT INTO emp VALUES (5, NULL)", "INSERT INTO emp VALUES (6, 5)", "COMMIT"})
    ASSERT_EQ(run(row), 0) << row;
  EXPECT_EQ(run("DELETE FROM emp WHERE id = 2"), 0);
  EXPECT_EQ(rows("SELECT id, boss FROM emp ORDER BY id"), "1|NULL;5|NULL;6|5;");
  EXPECT_EQ(run("DELETE FROM emp WHERE id = 1"), 0);
  EXPECT_EQ(run("COMMIT"), 0);
  EXPECT_EQ(rows("SELECT id, boss FROM emp ORDER BY id"), "5|NULL;6|5;");
  // A changed key cascades to the rows that name it, row by row of a
  // searched update.
  EXPECT_EQ(run("UPDATE emp SET id = id + 10"), 0);
  EXPECT_EQ(rows("SELECT id, boss FROM emp ORDER BY id"), "15|NULL;16|15;");
  EXPECT_EQ(run("COMMIT"), 0);
  // The whole table: rows the cascade took before the statement's scan
  // reached them are not deleted twice.
  EXPECT_EQ(run("DELETE FROM emp"), 0);
  EXPECT_EQ(rows("SELECT id FROM emp"), "");
  EXPECT_EQ(run("COMMIT"), 0);
}

}  // namespace
