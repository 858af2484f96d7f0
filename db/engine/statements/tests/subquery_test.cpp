// Subqueries in conditions and values: EXISTS, scalar subqueries, IN and
// the quantified comparisons with SQL's NULL rules (as a WHERE condition
// and as a value, under NOT too), correlated references, and the copies a
// quantified comparison compiles.
#include "engine/statements/tests/query_fixture.h"

namespace {

using namespace plantest;
using querytest::TextRow;

class SubqueryTest : public querytest::QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    fill(table("x", {{"v"}}), {{1}, {2}, {N}});
    fill(table("ys", {{"y"}}), {{1}, {N}});
    fill(table("yn", {{"y", TYPE_INT, false}}), {{3}, {1}});
    table("e", {{"y"}});
  }
  // v and the condition's truth value (bound as a value) for every row of x.
  std::string values(const std::string& expression) {
    StatementContext* c = compile("SELECT v FROM x");
    if (!c) return "no compile";
    tcur_select_add(c, bind_expression(c, condition(c, expression)));
    if (err_pending()) return "error";
    return show(result(c));
  }
  int children(StatementContext* c) {
    int n = 0;
    for (QueryBlock* b = c->main_block->first_child; b; b = b->next_sibling) n++;
    return n;
  }
};

// The truth value of each comparison for x = 1, 2, NULL.
TEST_F(SubqueryTest, QuantifiedComparisonsFollowTheNullRules) {
  struct {
    const char* expression;
    const char* truth;  // for v = 1, 2, NULL
  } cases[] = {
      {"v = ANY (SELECT y FROM ys)", "1,NULL,NULL"},   // no equal y, some y NULL: NULL
      {"v = ANY (SELECT y FROM e)", "0,0,0"},          // empty: 0, also for a NULL v
      {"v = ANY (SELECT y FROM yn)", "1,0,NULL"},      // NULL v over rows: NULL
      {"v IN (SELECT y FROM yn)", "1,0,NULL"},
      {"v NOT IN (SELECT y FROM ys)", "0,NULL,NULL"},
      {"v > ALL (SELECT y FROM e)", "1,1,1"},          // empty: 1
      {"v > ALL (SELECT y FROM ys)", "0,NULL,NULL"},
      {"v >= ALL (SELECT y FROM yn)", "0,0,NULL"},
      {"v < ALL (SELECT y FROM yn WHERE y > 1)", "1,1,NULL"},
      {"v <> ALL (SELECT y FROM yn)", "0,1,NULL"},
      {"v = SOME (SELECT y FROM yn)", "1,0,NULL"},
  };
  for (auto& k : cases) {
    std::string e = k.expression;
    std::vector<std::string> truth;
    std::string t = k.truth;
    for (size_t at = 0; at <= t.size();) {
      size_t comma = t.find(',', at);
      if (comma == std::string::npos) comma = t.size();
      truth.push_back(t.substr(at, comma - at));
      at = comma + 1;
    }
    // As a value.
    EXPECT_EQ(values(e), "(1," + truth[0] + ")(2," + truth[1] + ")(NULL," + truth[2] + ")") << e;
    // As a WHERE condition, its negation and its IS tests: the rows whose
    // truth value is 1, 0, NULL.
    std::string v[3] = {"1", "2", "NULL"};
    std::string yes, no, unknown;
    for (int i = 0; i < 3; i++) {
      std::string row = "(" + v[i] + ")";
      (truth[i] == "1" ? yes : truth[i] == "0" ? no : unknown) += row;
    }
    EXPECT_EQ(show(run("SELECT v FROM x WHERE " + e)), yes) << e;
    EXPECT_EQ(show(run("SELECT v FROM x WHERE NOT " + e)), no) << "NOT " << e;
    EXPECT_EQ(show(run("SELECT v FROM x WHERE (" + e + ") IS UNKNOWN")), unknown) << e;
    EXPECT_EQ(show(run("SELECT v FROM x WHERE (" + e + ") IS NOT FALSE")), yes + unknown == "" ? "" : [&] {
      std::string r;
      for (int i = 0; i < 3; i++)
        if (truth[i] != "0") r += "(" + v[i] + ")";
      return r;
    }()) << e;
  }
}

TEST_F(SubqueryTest, AQuantifiedComparisonCompilesItsSubqueryOnceUnlessNullsMatter) {
  StatementContext* c = compile("SELECT v FROM x WHERE v = ANY (SELECT y FROM ys)");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(children(c), 1);
  // Under NOT, with both sides able to be NULL: three copies.
  StatementContext* d = compile("SELECT v FROM x WHERE NOT v = ANY (SELECT y FROM ys)");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(children(d), 3);
  // A subquery value that cannot be NULL needs no copy for its NULLs.
  StatementContext* f = compile("SELECT v FROM x WHERE NOT v = ANY (SELECT y FROM yn)");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(children(f), 2);
}

TEST_F(SubqueryTest, ExistsScalarAndCorrelatedSubqueries) {
  EXPECT_EQ(show(run("SELECT v FROM x WHERE EXISTS (SELECT * FROM ys WHERE ys.y = x.v)")), "(1)");
  EXPECT_EQ(show(run("SELECT v FROM x WHERE NOT EXISTS (SELECT * FROM ys WHERE y = v)")), "(2)(NULL)");
  EXPECT_EQ(show(run("SELECT v FROM x WHERE EXISTS (SELECT * FROM e)")), "");
  EXPECT_EQ(values("EXISTS (SELECT * FROM yn WHERE y > v)"), "(1,1)(2,1)(NULL,0)");
  EXPECT_EQ(show(run("SELECT v, (SELECT max(y) FROM yn WHERE y >= v) FROM x")), "(1,3)(2,3)(NULL,NULL)");
  EXPECT_EQ(show(run("SELECT v, (SELECT count(*) FROM ys WHERE y = v) FROM x")), "(1,1)(2,0)(NULL,0)");
  EXPECT_EQ(show(run("SELECT v, (SELECT y FROM e) FROM x")), "(1,NULL)(2,NULL)(NULL,NULL)");
  EXPECT_EQ(show(run("SELECT v FROM x WHERE v = (SELECT min(y) FROM yn)")), "(1)");
  // A grouped subquery whose reference to the outer row lies in its grouping
  // block runs after the outer table's row is there, whatever the order of
  // the outer tables.
  fill(table("big", {{"k"}, {"s"}}), {{1, 5}, {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}});
  EXPECT_EQ(show(run("SELECT x.v, big.k FROM big JOIN x ON x.v = big.k - 3 WHERE EXISTS "
                     "(SELECT y FROM yn WHERE y = x.v GROUP BY y) ORDER BY 1")),
            "(1,4)");
  // A subquery that names an unknown table is refused.
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT v FROM x WHERE v IN (SELECT y FROM nowhere)")), -141);
  // A second row of a scalar subquery.
  StatementContext* c = compile("SELECT v, (SELECT y FROM yn) FROM x");
  ASSERT_NE(c, nullptr);
  result(c);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -186);
  err_set(0);
}

}  // namespace
