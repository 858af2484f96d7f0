// Referential actions over a key of two columns, with defaults that hold
// quotes: ON UPDATE CASCADE carries both columns of a changed parent key
// to its children, ON DELETE SET DEFAULT gives them the column defaults as
// written, and a parent whose delete would leave the defaults pointing
// nowhere is refused with nothing changed.
#include "engine/catalog/executor.h"
#include "engine/catalog/options.h"
#include "engine/catalog/tests/session_fixture.h"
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

}  // namespace
