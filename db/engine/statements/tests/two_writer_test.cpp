// Two connections writing at once with the undo log kept, as the engine's
// start keeps it: each writes into a permanent table and into a catalog
// temporary table before either ends its transaction; then each commits or
// rolls back in turn, and every table shows what the endings left.
#include "engine/statements/executor.h"
#include "engine/statements/options.h"
#include "engine/statements/tests/session_fixture.h"
#include "engine/storage/dbflags.h"

namespace {

using namespace cattest;

class TwoWriterTest : public SchemaSessionTest {
 protected:
  Connection* b = nullptr;
  void SetUp() override {
    SessionTest::SetUp();
    open_schema("TWO.DB",
                "CREATE TABLE pt (k INTEGER PRIMARY KEY, v INTEGER);"
                "CREATE GLOBAL TEMPORARY TABLE gt (k INTEGER PRIMARY KEY, v INTEGER) "
                "ON COMMIT PRESERVE ROWS");
    ASSERT_NE(db_current->options[0] & DBO1_UNDO, 0);
    b = login("ADMIN", 2);
  }
  struct Step {
    char on;  // 'a' or 'b'
    const char* statement;
    int code;
  };
  void play(std::initializer_list<Step> steps) {
    for (const Step& s : steps) EXPECT_EQ(run(s.statement, s.on == 'a' ? a : b), s.code) << s.statement;
  }
};

// Both write, both before either ends; the endings are taken in each order
// and with a rollback of either.
TEST_F(TwoWriterTest, InterleavedWritersEndInEitherOrderWithTheirOwnRows) {
  struct Case {
    const char* name;
    const char* first_end;   // a's ending
    const char* second_end;  // b's ending
    bool a_first;
    const char* permanent;   // pt's rows afterwards
    const char* temp_a;      // gt's rows seen by a
    const char* temp_b;      // gt's rows seen by b
  } cases[] = {
      {"both commit, a first", "COMMIT", "COMMIT", true, "1|10;2|20;3|30;4|40;", "1|11;3|31;", "2|21;4|41;"},
      {"both commit, b first", "COMMIT", "COMMIT", false, "1|10;2|20;3|30;4|40;", "1|11;3|31;", "2|21;4|41;"},
      {"a rolls back first", "ROLLBACK", "COMMIT", true, "2|20;4|40;", "", "2|21;4|41;"},
      {"b rolls back after a commits", "COMMIT", "ROLLBACK", true, "1|10;3|30;", "1|11;3|31;", ""},
      {"b rolls back first", "COMMIT", "ROLLBACK", false, "1|10;3|30;", "1|11;3|31;", ""},
      {"both roll back", "ROLLBACK", "ROLLBACK", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play({
        {'a', "INSERT INTO pt VALUES (1, 10)", 0},
        {'b', "INSERT INTO pt VALUES (2, 20)", 0},
        {'a', "INSERT INTO gt VALUES (1, 11)", 0},
        {'b', "INSERT INTO gt VALUES (2, 21)", 0},
        {'a', "INSERT INTO pt VALUES (3, 30)", 0},
        {'b', "INSERT INTO gt VALUES (4, 41)", 0},
        {'a', "INSERT INTO gt VALUES (3, 31)", 0},
        {'b', "INSERT INTO pt VALUES (4, 40)", 0},
    });
    if (c.a_first) {
      EXPECT_EQ(run(c.first_end, a), 0);
      EXPECT_EQ(run(c.second_end, b), 0);
    } else {
      EXPECT_EQ(run(c.second_end, b), 0);
      EXPECT_EQ(run(c.first_end, a), 0);
    }
    EXPECT_EQ(select_rows(a, "SELECT k, v FROM pt ORDER BY k"), c.permanent);
    EXPECT_EQ(select_rows(b, "SELECT k, v FROM pt ORDER BY k"), c.permanent);
    EXPECT_EQ(select_rows(a, "SELECT k, v FROM gt ORDER BY k"), c.temp_a);
    EXPECT_EQ(select_rows(b, "SELECT k, v FROM gt ORDER BY k"), c.temp_b);
    EXPECT_EQ(select_rows(a, "SELECT v FROM pt WHERE k = 4"), std::string(c.permanent).find("4|40") != std::string::npos ? "40;" : "")
        << "through the key";
    // Empty both tables for the next case, committed (no row found: 100).
    for (const char* d : {"DELETE FROM pt", "DELETE FROM gt"}) EXPECT_GE(run(d, a), 0) << d;
    EXPECT_GE(run("DELETE FROM gt", b), 0);
    EXPECT_EQ(run("COMMIT", a), 0);
    EXPECT_EQ(run("COMMIT", b), 0);
  }
}

// An update and a delete of the other's committed rows, both open at once,
// then one rolls back: the other's changes stay.
TEST_F(TwoWriterTest, ARollbackUndoesOnlyItsOwnConnectionsChanges) {
  play({
      {'a', "INSERT INTO pt VALUES (1, 10)", 0},
      {'a', "INSERT INTO pt VALUES (2, 20)", 0},
      {'a', "COMMIT", 0},
      {'a', "UPDATE pt SET v = 11 WHERE k = 1", 0},
      {'b', "INSERT INTO pt VALUES (3, 30)", 0},
      {'b', "INSERT INTO gt VALUES (3, 33)", 0},
      {'a', "INSERT INTO gt VALUES (1, 11)", 0},
      {'a', "DELETE FROM pt WHERE k = 2", 0},
      {'b', "ROLLBACK", 0},
      {'a', "COMMIT", 0},
  });
  EXPECT_EQ(select_rows(b, "SELECT k, v FROM pt ORDER BY k"), "1|11;");
  EXPECT_EQ(select_rows(a, "SELECT k, v FROM gt ORDER BY k"), "1|11;");
  EXPECT_EQ(select_rows(b, "SELECT count(*) FROM gt"), "0;");
}

}  // namespace
