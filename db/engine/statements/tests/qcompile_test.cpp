// Query compilation: blocks for DISTINCT, grouping and unions, star items,
// GROUP BY values reused by the select list, ORDER BY names and ordinals,
// and the compile errors.
#include "engine/statements/qcompile.h"

#include "engine/statements/tests/query_fixture.h"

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

namespace {

// The names of the select items' columns (their source columns).
std::string columns_of(StatementContext* c) {
  std::string s;
  for (SelectEntry* e = c->main_block->select_list; e; e = e->next) {
    ColumnRef* r = e->source;
    if (!s.empty()) s += ",";
    s += r ? std::string(r->cursor->correlation->text) + "." + r->column->name->text : "?";
  }
  return s;
}

int block_count(StatementContext* c) {
  int n = 0;
  for (QueryBlock* b = c->blocks; b; b = b->next) n++;
  return n;
}

TEST_F(CompileTest, StarItemsListEveryColumnOfEveryTableInOrder) {
  StatementContext* c = compile("SELECT * FROM t, u");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(columns_of(c), "t.a,t.b,u.c,u.a");
  StatementContext* d = compile("SELECT x.*, c FROM t AS x, u");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(columns_of(d), "x.a,x.b,u.c");
  EXPECT_EQ(show(run("SELECT u.* FROM u")), "(7,1)(8,3)");
  // A qualifier that names no table of the query.
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT z.* FROM t")), -142);
}

TEST_F(CompileTest, UnionBranchesMustHaveSelectListsOfOneLength) {
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT a, b FROM t UNION SELECT a FROM u")), -153);
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT a, b FROM t UNION ALL SELECT a FROM u")), -153);
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT a FROM t UNION ALL SELECT c, a FROM u")), -153);
  // UNION removes duplicates, UNION ALL keeps them; the branches in the
  // order of the text.
  EXPECT_EQ(show(run("SELECT a FROM t UNION ALL SELECT a FROM u")), "(1)(2)(3)(NULL)(1)(1)(3)");
  EXPECT_EQ(show(run("SELECT a FROM t UNION SELECT a FROM u ORDER BY 1")), "(NULL)(1)(2)(3)");
  EXPECT_EQ(show(run("SELECT c FROM u UNION ALL SELECT a FROM u UNION ALL SELECT 5 FROM u")),
            "(7)(8)(1)(3)(5)(5)");
  EXPECT_EQ(show(run("(SELECT a FROM t UNION SELECT a FROM u) UNION ALL SELECT c FROM u ORDER BY 1 DESC")),
            "(NULL)(8)(7)(3)(2)(1)");
}

TEST_F(CompileTest, OrderByOrdinalsNameSelectItems) {
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT a, b FROM t ORDER BY 0")), -152);
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT a, b FROM t ORDER BY 3")), -152);
  EXPECT_EQ(show(run("SELECT a, b FROM t ORDER BY 2")), "(2,NULL)(NULL,2)(1,2)(1,10)(3,30)");
  // NULL sorts first both ways.
  EXPECT_EQ(show(run("SELECT a, b FROM t ORDER BY a DESC, 2")), "(NULL,2)(3,30)(2,NULL)(1,2)(1,10)");
  // Descending after a key too long for the index prefix: NULL still first.
  TableDef* w = table("w", {{"s", TYPE_STRING}, {"n"}});
  fill(w, {{4, 1}, {4, N}, {4, 3}, {2, 5}});
  EXPECT_EQ(show(run("SELECT s, n FROM w ORDER BY s, n DESC")), "(2,5)(4,NULL)(4,3)(4,1)");
  EXPECT_EQ(show(run("SELECT s, n FROM w ORDER BY s DESC, n")), "(4,NULL)(4,1)(4,3)(2,5)");
  // A name of the select list's aliases.
  EXPECT_EQ(show(run("SELECT a, b * 2 AS d FROM t WHERE a IS NOT NULL ORDER BY d DESC")),
            "(2,NULL)(3,60)(1,20)(1,4)");
}

TEST_F(CompileTest, GroupingAndDuplicateRemovingBlocks) {
  // count(*) without GROUP BY makes a grouping block under the main block.
  StatementContext* c = compile("SELECT count(*) FROM t");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(block_count(c), 2);
  ASSERT_NE(c->main_block->newest_child, nullptr);
  EXPECT_EQ(c->main_block->newest_child->table_nodes->table, t);
  EXPECT_EQ(show(result(c)), "(5)");
  // DISTINCT: a duplicate-removing block whose select list moved up.
  StatementContext* d = compile("SELECT DISTINCT a FROM t");
  ASSERT_NE(d, nullptr);
  QueryBlock* distinct = d->main_block->newest_child;
  ASSERT_NE(distinct, nullptr);
  EXPECT_TRUE(distinct->flags & QB_DISTINCT_ROWS);
  EXPECT_EQ(distinct->select_list, nullptr);
  ASSERT_NE(d->main_block->select_list, nullptr);
  EXPECT_EQ(d->main_block->select_list->value, distinct->group_list);
  std::vector<TextRow> rows = result(d);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(show(rows), "(1)(2)(3)(NULL)");
  EXPECT_EQ(show(run("SELECT a, count(*), sum(b), max(b) FROM t GROUP BY a ORDER BY 1")),
            "(NULL,1,2,2)(1,2,12,10)(2,1,NULL,NULL)(3,1,30,30)");
  EXPECT_EQ(show(run("SELECT a, count(b) FROM t GROUP BY a ORDER BY 1")), "(NULL,1)(1,2)(2,0)(3,1)");
  EXPECT_EQ(show(run("SELECT a, count(b) FROM t GROUP BY a HAVING count(*) > 1")), "(1,2)");
  EXPECT_EQ(show(run("SELECT count(DISTINCT a), count(a), count(*) FROM t")), "(3,4,5)");
  EXPECT_EQ(show(run("SELECT DISTINCT a FROM t WHERE b < 20 ORDER BY a")), "(NULL)(1)");
  // Counting distinct values starts afresh in every group, also when a
  // group begins with the value the one before it ended with.
  TableDef* w = table("w", {{"g"}, {"x"}});
  fill(w, {{1, 5}, {2, 7}, {1, 7}, {2, 8}, {2, 7}});
  EXPECT_EQ(show(run("SELECT g, count(DISTINCT x), count(x) FROM w GROUP BY g ORDER BY g")), "(1,2,2)(2,2,3)");
  // An index whose key begins with the counted column does not decide the
  // order of the groups.
  index(w, {"g"});
  index(w, {"x", "g"});
  EXPECT_EQ(show(run("SELECT g, count(DISTINCT x), count(x) FROM w WHERE g >= 1 GROUP BY g ORDER BY g")),
            "(1,2,2)(2,2,3)");
  std::vector<TextRow> per_group = run("SELECT g, count(DISTINCT x) FROM w WHERE g > 0 GROUP BY g");
  std::sort(per_group.begin(), per_group.end());
  EXPECT_EQ(show(per_group), "(1,2)(2,2)");
}

TEST_F(CompileTest, ASelectItemReusesTheValueOfAnEqualGroupByCall) {
  TableDef* s = table("s", {{"k"}, {"name", TYPE_STRING}});
  fill(s, {{1, 5}, {2, 5}, {3, 6}});
  StatementContext* c = compile("SELECT ucase(name), count(*) FROM s GROUP BY ucase(name)");
  ASSERT_NE(c, nullptr) << std::hex << err_pending();
  QueryBlock* g = c->main_block->newest_child;
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->group_list, nullptr);
  EXPECT_EQ(c->main_block->select_list->value, g->group_list);
  EXPECT_EQ(show(result(c)), "(5,2)(6,1)");
  // Without the reuse the item is no grouped value.
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT abs(k), count(*) FROM s GROUP BY abs(k + 0)")), -149);
  // Two calls of one aggregate are never equal parse trees.
  StatementContext* d = context();
  EXPECT_EQ(ptree_equal(parse(d, "count(k)", 'e'), parse(d, "count(k)", 'e')), 0);
  EXPECT_EQ(ptree_equal(parse(d, "ucase(name)", 'e'), parse(d, "UCASE(Name)", 'e')), 1);
  EXPECT_EQ(ptree_equal(parse(d, "left(name, 2)", 'e'), parse(d, "left(name, 3)", 'e')), 0);
  EXPECT_EQ(ptree_equal(parse(d, "'ab'", 'e'), parse(d, "'ab'", 'e')), 1);
  EXPECT_EQ(ptree_equal(parse(d, "'ab'", 'e'), parse(d, "'AB'", 'e')), 0);
  EXPECT_EQ(ptree_equal(parse(d, "s.k", 'e'), parse(d, "k", 'e')), 0);
  EXPECT_EQ(ptree_equal(parse(d, "1.50", 'e'), parse(d, "1.50", 'e')), 1);
  EXPECT_EQ(ptree_equal(parse(d, "1.50", 'e'), parse(d, "1.51", 'e')), 0);
  EXPECT_EQ(ptree_equal(parse(d, "NULL", 'e'), parse(d, "NULL", 'e')), 1);
  // Other kinds are never equal.
  EXPECT_EQ(ptree_equal(parse(d, "k + 1", 'e'), parse(d, "k + 1", 'e')), 0);
}

TEST_F(CompileTest, ACheckConditionBindsThroughTheTablesOwnName) {
  TableDef* k = table("k", {{"p"}, {"q"}});
  give_text(k, "k.p > 0 AND q < 100", 'c');
  StatementContext* c = compile("SELECT x.p FROM k AS x");
  ASSERT_NE(c, nullptr);
  TableCursor* x = c->main_block->cursors;
  ASSERT_NE(x, nullptr);
  EXPECT_STREQ(x->correlation->text, "x");
  Value* check = x->check_value;
  EXPECT_NE(check, nullptr);
  EXPECT_EQ(err_pending(), 0u);
}

TEST_F(CompileTest, ColumnsByNumberAndUnknownNames) {
  EXPECT_EQ(+column_next_by_number(t, -1)->column_id, 1);
  EXPECT_EQ(+column_next_by_number(t, 1)->column_id, 2);
  EXPECT_EQ(column_next_by_number(t, 2), nullptr);
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT a FROM nowhere")), -141);
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT zz FROM t")), -143);
  // A compile that fails frees its context and hands back nothing.
  EXPECT_EQ(compile("SELECT a FROM t ORDER BY 9"), nullptr);
  err_set(0);
}

}  // namespace

namespace {

// Host parameters take the values of the client's input descriptor, entry
// by entry in the order of the text.
TEST_F(CompileTest, HostParametersTakeTheInputDescriptorsValues) {
  std::vector<uint8_t> area(sqlda_bytes(2), 0);
  uint16_t two = 2;
  memcpy(area.data() + SQLDA_OFF_SQLN, &two, 2);
  memcpy(area.data() + SQLDA_OFF_SQLD, &two, 2);
  Sqlda* da = reinterpret_cast<Sqlda*>(area.data());
  int32_t one = 1, thirty = 30;
  da->sqlvar[0] = {496, 4, (uint32_t)(uintptr_t)&one, 0, 0, {0}};
  da->sqlvar[1] = {496, 4, (uint32_t)(uintptr_t)&thirty, 0, 0, {0}};
  StatementContext* scratch = context();
  OrderedQuery* q = static_cast<OrderedQuery*>(parse(scratch, "SELECT a, b FROM t WHERE a = ? OR b = ? ORDER BY b", 's'));
  ASSERT_NE(q, nullptr);
  StatementContext* c = query_compile(nullptr, q->query, q->order_by, (uint32_t)(uintptr_t)area.data(), -1, 0);
  ASSERT_NE(c, nullptr) << std::hex << err_pending();
  contexts.push_back(c);
  EXPECT_EQ(show(result(c)), "(1,2)(1,10)(3,30)");
  // Without a descriptor the parameter has no value: 07001.
  EXPECT_EQ(query_compile(nullptr, q->query, nullptr, 0, -1, 0), nullptr);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -188);
  err_set(0);
  // Compiled to be described, a parameter without a value is NULL.
  StatementContext* d = query_compile_plain(nullptr, q->query);
  ASSERT_NE(d, nullptr);
  contexts.push_back(d);
  EXPECT_TRUE(d->statement_flags & SC_DESCRIBE);
}

}  // namespace

namespace {

TEST_F(CompileTest, FirstGivesOneRow) {
  EXPECT_EQ(show(run("SELECT FIRST a, b FROM t ORDER BY b DESC")), "(2,NULL)");
  EXPECT_EQ(show(run("SELECT FIRST a FROM t WHERE a > 1 ORDER BY a")), "(2)");
  EXPECT_EQ(show(run("SELECT FIRST a FROM t WHERE a > 5")), "");
}

}  // namespace
