// Query compilation: blocks for DISTINCT, grouping and unions, star items,
// GROUP BY values reused by the select list, ORDER BY names and ordinals,
// and the compile errors.
#include "engine/catalog/qcompile.h"

#include "engine/catalog/tests/query_fixture.h"

namespace {

using namespace plantest;
using querytest::TextRow;

class CompileTest : public querytest::QueryTest {
 protected:
  TableDef* t = nullptr;
  TableDef* u = nullptr;
  void SetUp() override {
    QueryTest::SetUp();
    t = table("t", {{"a"}, {"b"}});
    fill(t, {{1, 10}, {2, N}, {3, 30}, {N, 2}, {1, 2}});
    u = table("u", {{"c"}, {"a"}});
    fill(u, {{7, 1}, {8, 3}});
  }
};

TEST_F(CompileTest, APlainSelectOverOneTable) {
  EXPECT_EQ(show(run("SELECT a, b FROM t")), "(1,10)(2,NULL)(3,30)(NULL,2)(1,2)");
  EXPECT_EQ(show(run("SELECT b FROM t WHERE a = 1")), "(10)(2)");
  EXPECT_EQ(show(run("SELECT a + b AS s FROM t WHERE s > 5")), "(11)(33)");
}

}  // namespace
