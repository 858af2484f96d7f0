// Table definitions as statements run them: declared temporary tables
// through the statement executor (their keys, default and check at work,
// ON COMMIT PRESERVE and DELETE ROWS, nothing in the system tables, gone
// at logout) over a database of the builder's, with the undo log kept as
// the engine's start keeps it.
#include "engine/statements/executor.h"
#include "engine/statements/options.h"
#include "engine/statements/tests/session_fixture.h"
#include "engine/storage/dbflags.h"

namespace {

using namespace cattest;

class DdlStatementTest : public SchemaSessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    open_schema("STMT.DB",
                "CREATE GLOBAL TEMPORARY TABLE gt (k INTEGER PRIMARY KEY, v INTEGER) "
                "ON COMMIT PRESERVE ROWS");
  }
  uint32_t rows_of(uint16_t n) { return cat_state()->builtin[n]->storage->row_count; }
};

TEST_F(DdlStatementTest, ADeclaredTableKeepsItsRulesTouchesNoSystemTableAndGoesAtLogout) {
  uint32_t before[5] = {};
  for (uint16_t n = 1; n <= 4; n++) before[n] = rows_of(n);
  ASSERT_EQ(run("DECLARE LOCAL TEMPORARY TABLE jobs (k INTEGER PRIMARY KEY, u INTEGER UNIQUE, "
                "d INTEGER DEFAULT 7, c INTEGER CHECK (c > 0)) ON COMMIT PRESERVE ROWS"),
            0);
  ASSERT_EQ(run("DECLARE LOCAL TEMPORARY TABLE scratch (x INTEGER) ON COMMIT DELETE ROWS"), 0);
  struct Case {
    const char* statement;
    int code;
  } cases[] = {
      {"INSERT INTO jobs (k, u, c) VALUES (1, 1, 1)", 0},
      {"INSERT INTO jobs (k, u, c) VALUES (1, 2, 1)", -193},  // the primary key
      {"INSERT INTO jobs (k, u, c) VALUES (2, 1, 1)", -196},  // the UNIQUE constraint
      {"INSERT INTO jobs (k, u, c) VALUES (3, 3, 0)", -209},  // the check
      {"INSERT INTO jobs (k, c) VALUES (4, 5)", -195},        // u NULL: a UNIQUE column is NOT NULL
      {"INSERT INTO jobs (k, u) VALUES (4, 4)", 0},           // c NULL passes the check
      {"INSERT INTO scratch VALUES (1)", 0},
      {"INSERT INTO scratch VALUES (2)", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.statement), c.code) << c.statement;
  EXPECT_EQ(select_rows(a, "SELECT k, u, d FROM jobs ORDER BY k"), "1|1|7;4|4|7;") << "the default";
  EXPECT_EQ(select_rows(a, "SELECT count(*) FROM scratch"), "2;");
  ASSERT_EQ(run("COMMIT"), 0);
  EXPECT_EQ(select_rows(a, "SELECT count(*) FROM jobs"), "2;") << "ON COMMIT PRESERVE ROWS";
  EXPECT_EQ(select_rows(a, "SELECT count(*) FROM scratch"), "0;") << "ON COMMIT DELETE ROWS";
  ASSERT_EQ(run("INSERT INTO scratch VALUES (3)"), 0);
  ASSERT_EQ(run("ROLLBACK"), 0);
  EXPECT_EQ(select_rows(a, "SELECT count(*) FROM jobs"), "2;") << "the committed rows stay";
  for (uint16_t n = 1; n <= 4; n++) EXPECT_EQ(rows_of(n), before[n]) << "system table " << n;
  EXPECT_EQ(select_rows(a, "SELECT count(*) FROM SYS.SYS_TABLES WHERE table_name = 'jobs'"), "0;");
  // Another connection does not see them; after a logout they are gone.
  Connection* b = login("ADMIN", 2);
  EXPECT_EQ(select_rows(b, "SELECT count(*) FROM jobs"), "error -141");
  logout(a);
  a = login("ADMIN", 1);
  EXPECT_EQ(select_rows(a, "SELECT count(*) FROM jobs"), "error -141");
  EXPECT_EQ(run("DECLARE LOCAL TEMPORARY TABLE jobs (k INTEGER)"), 0) << "the name is free again";
}

TEST_F(DdlStatementTest, EachConnectionHasItsOwnRowsAndKeyOfACatalogTemporaryTable) {
  // Two connections write at once: with the undo log as the fixture's own
  // start leaves it (off).
  db_current->options[0] &= (uint8_t)~DBO1_UNDO;
  Connection* b = login("ADMIN", 2);
  struct Case {
    Connection* on;
    const char* statement;
    int code;
  } cases[] = {
      {a, "INSERT INTO gt VALUES (1, 10)", 0},
      {b, "INSERT INTO gt VALUES (1, 20)", 0},  // the same key in b's own tree
      {a, "INSERT INTO gt VALUES (1, 30)", -193},
      {b, "INSERT INTO gt VALUES (2, 40)", 0},
      {a, "COMMIT", 0},
      {b, "COMMIT", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.statement, c.on), c.code) << c.statement;
  EXPECT_EQ(select_rows(a, "SELECT k, v FROM gt ORDER BY k"), "1|10;");
  EXPECT_EQ(select_rows(b, "SELECT k, v FROM gt ORDER BY k"), "1|20;2|40;");
  EXPECT_EQ(select_rows(b, "SELECT v FROM gt WHERE k = 2"), "40;") << "through b's key";
  logout(b);
  EXPECT_EQ(select_rows(a, "SELECT k, v FROM gt ORDER BY k"), "1|10;");
  Connection* c = login("ADMIN", 3);
  EXPECT_EQ(select_rows(c, "SELECT count(*) FROM gt"), "0;") << "a new connection starts empty";
  EXPECT_EQ(run("INSERT INTO gt VALUES (1, 50)", c), 0);
}

}  // namespace
