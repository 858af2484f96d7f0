// INSERT through a view: the values go to the one table the view reads,
// paired over the view's columns (with or without a column list), the base
// table's defaults and AUTOINCREMENT fill what the view lacks, WITH CHECK
// OPTION refuses a row its condition rejects or leaves unknown, and a view
// that does not read one table through plain columns takes no inserts.
#include "engine/statements/executor.h"
#include "engine/statements/tests/otherbuffers.h"
#include "engine/statements/tests/session_fixture.h"
#include "schema.h"

namespace {

using namespace cattest;

class ViewInsertTest : public SchemaSessionTest {
 protected:
  // A table and views of every kind; with the undo log a refused statement
  // undoes only its own rows.
  void SetUp() override {
    SessionTest::SetUp();
    open_schema("VIEWINS.DB",
        "CREATE TABLE parts (id INTEGER NOT NULL DEFAULT AUTOINCREMENT PRIMARY KEY,\n"
        "  name CHAR(10), qty INTEGER, shelf INTEGER DEFAULT 7);\n"
        "CREATE VIEW stock AS SELECT id, name, qty FROM parts;\n"
        "CREATE VIEW tagged (tag, amount) AS SELECT name, qty FROM parts;\n"
        "CREATE VIEW many AS SELECT id, qty FROM parts WHERE qty > 10 WITH CHECK OPTION;\n"
        "CREATE VIEW inner_many AS SELECT id, qty FROM many;\n"
        "CREATE VIEW loose AS SELECT id, qty FROM parts WHERE qty > 10;\n"
        "CREATE VIEW doubled AS SELECT id, qty * 2 AS twice FROM parts;\n"
        "CREATE VIEW shelves AS SELECT shelf, count(*) AS n FROM parts GROUP BY shelf;\n"
        "CREATE VIEW kinds AS SELECT DISTINCT name FROM parts;\n"
        "CREATE VIEW both_ AS SELECT p.id, q.qty FROM parts p, parts q WHERE p.id = q.id;\n");
  }
  std::string rows() { return select_rows(a, "SELECT id, name, qty, shelf FROM parts ORDER BY id"); }
};

TEST_F(ViewInsertTest, ValuesGoToTheBaseTableWithItsDefaults) {
  EXPECT_EQ(run("INSERT INTO stock VALUES (1, 'bolt', 5)"), 0);
  EXPECT_EQ(run("INSERT INTO stock (qty, name) VALUES (6, 'nut')"), 0) << "id numbered";
  EXPECT_EQ(run("INSERT INTO tagged VALUES ('washer', 8)"), 0);
  EXPECT_EQ(run("INSERT INTO tagged (amount) VALUES (9)"), 0);
  EXPECT_EQ(run("INSERT INTO stock (id, name) VALUES (DEFAULT, DEFAULT)"), 0);
  EXPECT_EQ(rows(), "1|bolt|5|7;2|nut|6|7;3|washer|8|7;4|NULL|9|7;5|NULL|NULL|7;");
  // An update through the view reaches the same base columns.
  EXPECT_EQ(run("UPDATE tagged SET amount = amount + 1 WHERE tag = 'nut'"), 0);
  EXPECT_EQ(select_rows(a, "SELECT qty FROM parts WHERE id = 2"), "7;");
  // A column the view lacks cannot be tagged; counts must match.
  EXPECT_EQ(run("INSERT INTO stock (shelf) VALUES (1)"), -143);
  EXPECT_EQ(run("INSERT INTO tagged VALUES ('x')"), -207);
  EXPECT_EQ(run("INSERT INTO stock VALUES (1, 'again', 1)"), -193) << "the base table's key holds";
  // From a query.
  EXPECT_EQ(run("INSERT INTO tagged SELECT name, qty + 100 FROM parts WHERE id < 3"), 0);
  EXPECT_EQ(select_rows(a, "SELECT id, name, qty, shelf FROM parts WHERE id > 5 ORDER BY id"),
            "6|bolt|105|7;7|nut|107|7;");
}

TEST_F(ViewInsertTest, WithCheckOptionRefusesRowsItsConditionDoesNotAccept) {
  struct Case {
    const char* text;
    int code;
  } cases[] = {
      {"INSERT INTO many VALUES (1, 11)", 0},
      {"INSERT INTO many VALUES (2, 10)", -209},
      {"INSERT INTO many (id) VALUES (3)", -209},  // unknown is refused too
      {"INSERT INTO many VALUES (4, NULL)", -209},
      {"INSERT INTO inner_many VALUES (5, 3)", -209},  // through a view over it
      {"INSERT INTO inner_many VALUES (6, 30)", 0},
      {"INSERT INTO loose VALUES (7, 1)", 0},  // no option: any row
      {"INSERT INTO many SELECT id + 100, qty FROM parts", -209},  // row 7 refused: none kept
  };
  for (const Case& k : cases) EXPECT_EQ(run(k.text), k.code) << k.text;
  EXPECT_EQ(rows(), "1|NULL|11|7;6|NULL|30|7;7|NULL|1|7;");
}

TEST_F(ViewInsertTest, AViewThatIsNotOneTableOfPlainColumnsTakesNoRows) {
  EXPECT_EQ(run("INSERT INTO doubled VALUES (1, 2)"), -190);
  EXPECT_EQ(run("INSERT INTO doubled (twice) VALUES (2)"), -190);
  EXPECT_EQ(run("INSERT INTO shelves VALUES (1, 1)"), -192);
  EXPECT_EQ(run("INSERT INTO kinds VALUES ('x')"), -192);
  EXPECT_EQ(run("INSERT INTO both_ VALUES (1, 1)"), -192);
  EXPECT_EQ(rows(), "");
  // A plain column of the computing view still takes its value.
  EXPECT_EQ(run("INSERT INTO doubled (id) VALUES (3)"), 0);
  EXPECT_EQ(rows(), "3|NULL|NULL|7;");
}

// A view's stored definition waits in a heap of its own, unloaded: loaded
// again in other cache buffers, its records follow (the view record, its
// query, its column list), and the view reads as before.
TEST_F(ViewInsertTest, AViewsDefinitionComesBackInOtherBuffersAndReadsTheSame) {
  for (const char* row : {"(1, 'bolt', 5)", "(2, 'nut', 12)", "(3, 'pin', 30)"})
    ASSERT_EQ(run(std::string("INSERT INTO stock VALUES ") + row), 0);
  const char* query = "SELECT tag, amount FROM tagged WHERE amount > 6 ORDER BY tag";
  std::string before = select_rows(a, query);
  EXPECT_EQ(before, "nut|12;pin|30;");
  conn_set_current(a);
  Status s = 0;
  TableDef* view = cat_table_use_by_name(user_candidate_owners(a->effective_user), "tagged", &s);
  ASSERT_NE(view, nullptr);
  cat_table_text_load(view);
  std::set<uint8_t*> pages = heap_pages(view->text_heap);
  cat_table_text_unload(view);
  {
    OtherBuffers elsewhere(pages);
    ASSERT_TRUE(elsewhere.all_held());
    EXPECT_EQ(select_rows(a, query), before);
    conn_set_current(a);
    cat_table_text_load(view);
    EXPECT_TRUE(elsewhere.apart(view->text_heap));
  }
  cat_table_release(view);
}

}  // namespace
