// Referential actions over a key of two columns, with defaults that hold
// quotes: ON UPDATE CASCADE carries both columns of a changed parent key
// to its children, ON DELETE SET DEFAULT gives them the column defaults as
// written, and a parent whose delete would leave the defaults pointing
// nowhere is refused with nothing changed.  Keys between catalog temporary
// tables: each connection checks and changes its own rows, through its own
// trees of the referenced keys.  A cascade deeper than the trigger nesting
// bound is refused as a whole.
#include "engine/statements/executor.h"
#include "engine/statements/options.h"
#include "engine/statements/tests/session_fixture.h"
#include "engine/storage/dbflags.h"

namespace {

using namespace cattest;

class FkeyEdgeTest : public SchemaSessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    open_schema("EDGEKEY.DB",
                "CREATE TABLE region (zone INTEGER NOT NULL, code CHAR(8) NOT NULL, PRIMARY KEY (zone, code));"
                "CREATE TABLE shop (id INTEGER NOT NULL PRIMARY KEY, zone INTEGER DEFAULT 0,"
                " code CHAR(8) DEFAULT 'it''s',"
                " FOREIGN KEY (zone, code) REFERENCES region ON UPDATE CASCADE ON DELETE SET DEFAULT)");
    db_current->options[2] |= DBO3_TRIGGERS;
    for (const char* row : {"INSERT INTO region VALUES (0, 'it''s')", "INSERT INTO region VALUES (1, 'a')",
                            "INSERT INTO region VALUES (2, 'b')", "INSERT INTO shop VALUES (10, 1, 'a')",
                            "INSERT INTO shop VALUES (11, 2, 'b')", "INSERT INTO shop VALUES (12, 1, 'a')", "COMMIT"})
      ASSERT_EQ(run(row), 0) << row;
  }
  std::string shops() { return select_rows(a, "SELECT id, zone, code FROM shop ORDER BY id"); }
};

TEST_F(FkeyEdgeTest, BothKeyColumnsCascadeAndTakeTheirQuotedDefaults) {
  struct Case {
    const char* statement;
    int code;
    const char* shops;
  } cases[] = {
      {"UPDATE region SET code = 'c' WHERE zone = 1", 0, "10|1|c;11|2|b;12|1|c;"},
      {"UPDATE region SET zone = 5, code = 'd' WHERE zone = 2", 0, "10|1|c;11|5|d;12|1|c;"},
      {"DELETE FROM region WHERE zone = 1", 0, "10|0|it's;11|5|d;12|0|it's;"},
      {"INSERT INTO shop VALUES (13, 5, 'x')", -194, "10|0|it's;11|5|d;12|0|it's;"},
      {"INSERT INTO shop (id) VALUES (14)", 0, "10|0|it's;11|5|d;12|0|it's;14|0|it's;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.statement), c.code) << c.statement;
    EXPECT_EQ(shops(), c.shops) << c.statement;
  }
  EXPECT_EQ(select_rows(a, "SELECT zone, code FROM region ORDER BY zone"), "0|it's;5|d;");
  // The defaults' parent itself: deleting it would leave its children's
  // defaults pointing nowhere.
  int refused = run("DELETE FROM region WHERE zone = 0");
  EXPECT_EQ(refused, -198);
  EXPECT_EQ(shops(), "10|0|it's;11|5|d;12|0|it's;14|0|it's;");
  EXPECT_EQ(select_rows(a, "SELECT zone, code FROM region ORDER BY zone"), "0|it's;5|d;");
  EXPECT_EQ(run("COMMIT"), 0);
}

// Catalog temporary tables referring to each other (to a primary key, to a
// UNIQUE constraint, to themselves): every connection has its own rows and
// trees, and its foreign keys check and act in its own.
class TempKeyTest : public SchemaSessionTest {
 protected:
  Connection* b = nullptr;
  void SetUp() override {
    SessionTest::SetUp();
    open_schema("TEMPKEY.DB",
                "CREATE GLOBAL TEMPORARY TABLE gp (k INTEGER NOT NULL PRIMARY KEY, tag CHAR(4) NOT NULL UNIQUE) "
                "ON COMMIT PRESERVE ROWS;"
                "CREATE GLOBAL TEMPORARY TABLE gc (id INTEGER NOT NULL PRIMARY KEY,"
                " k INTEGER REFERENCES gp ON DELETE CASCADE ON UPDATE CASCADE,"
                " tag CHAR(4), FOREIGN KEY bytag (tag) REFERENCES gp (tag),"
                " up INTEGER REFERENCES gc ON DELETE SET NULL) ON COMMIT PRESERVE ROWS");
    db_current->options[2] |= DBO3_TRIGGERS;
    b = login("ADMIN", 2);
  }
};

TEST_F(TempKeyTest, EachConnectionsKeysWorkInItsOwnRows) {
  struct Step {
    char on;
    const char* statement;
    int code;
  };
  auto play = [&](std::initializer_list<Step> steps) {
    for (const Step& s : steps)
      EXPECT_EQ(run(s.statement, s.on == 'a' ? a : b), s.code) << s.on << ": " << s.statement;
  };
  play({
      {'a', "INSERT INTO gp VALUES (1, 'one')", 0},
      {'a', "INSERT INTO gc VALUES (10, 1, 'one', NULL)", 0},
      {'b', "INSERT INTO gc VALUES (20, 1, NULL, NULL)", -194},  // a's parent is not b's
      {'b', "INSERT INTO gp VALUES (2, 'two')", 0},
      {'b', "INSERT INTO gc VALUES (20, 2, 'two', NULL)", 0},
      {'b', "INSERT INTO gc VALUES (21, 2, 'two', 20)", 0},
      {'a', "INSERT INTO gc VALUES (11, 2, NULL, NULL)", -194},
      {'a', "INSERT INTO gc VALUES (11, 1, 'two', NULL)", -194},  // through the UNIQUE constraint
      {'a', "INSERT INTO gc VALUES (11, 1, NULL, 10)", 0},
      {'a', "INSERT INTO gc VALUES (12, NULL, 'one', NULL)", 0},
      {'a', "COMMIT", 0},
      {'b', "COMMIT", 0},
      // 12 still names the tag: the delete and its cascade of 10 and 11 are refused.
      {'a', "DELETE FROM gp WHERE tag = 'one'", -198},
      {'a', "UPDATE gp SET k = 5 WHERE k = 1", 0},  // cascades into a's 10 and 11
      {'b', "DELETE FROM gc WHERE id = 20", 0},     // b's 21 loses its up
  });
  EXPECT_EQ(select_rows(a, "SELECT id, k, tag, up FROM gc ORDER BY id"), "10|5|one|NULL;11|5|NULL|10;12|NULL|one|NULL;");
  EXPECT_EQ(select_rows(b, "SELECT id, k, tag, up FROM gc ORDER BY id"), "21|2|two|NULL;");
  play({
      {'b', "DELETE FROM gp WHERE k = 2", 0},  // cascades: 21 goes
      {'a', "COMMIT", 0},
      {'b', "COMMIT", 0},
  });
  EXPECT_EQ(select_rows(a, "SELECT id, k FROM gc ORDER BY id"), "10|5;11|5;12|NULL;");
  EXPECT_EQ(select_rows(b, "SELECT count(*) FROM gc"), "0;");
  EXPECT_EQ(select_rows(b, "SELECT count(*) FROM gp"), "0;");
  // A connection that comes later starts empty, and its keys work too.
  Connection* c = login("ADMIN", 3);
  EXPECT_EQ(run("INSERT INTO gc VALUES (30, 5, NULL, NULL)", c), -194);
  EXPECT_EQ(run("INSERT INTO gp VALUES (5, 'five')", c), 0);
  EXPECT_EQ(run("INSERT INTO gc VALUES (30, 5, 'five', NULL)", c), 0);
  EXPECT_EQ(select_rows(c, "SELECT id, k FROM gc"), "30|5;");
}

// A self-referencing cascade deeper than the trigger nesting bound is
// refused as a whole (42W29), nothing deleted; a shorter one goes.
class ChainTest : public SchemaSessionTest {};

TEST_F(ChainTest, ACascadeDeeperThanTheNestingBoundIsRefusedAsAWhole) {
  open_schema("CHAIN.DB", "CREATE TABLE node (id INTEGER NOT NULL PRIMARY KEY, up INTEGER REFERENCES node ON DELETE CASCADE)");
  db_current->options[2] |= DBO3_TRIGGERS;
  ASSERT_EQ(run("INSERT INTO node VALUES (1, NULL)"), 0);
  for (int i = 2; i <= 40; i++)
    ASSERT_EQ(run("INSERT INTO node VALUES (" + std::to_string(i) + ", " + std::to_string(i - 1) + ")"), 0);
  ASSERT_EQ(run("COMMIT"), 0);
  EXPECT_EQ(run("DELETE FROM node WHERE id = 1"), -274);
  EXPECT_EQ(select_rows(a, "SELECT count(*) FROM node"), "40;");
  EXPECT_EQ(run("DELETE FROM node WHERE id = 30"), 0);
  EXPECT_EQ(select_rows(a, "SELECT count(*), max(id) FROM node"), "29|29;");
  EXPECT_EQ(run("COMMIT"), 0);
}

}  // namespace
