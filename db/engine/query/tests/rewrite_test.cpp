// Query rewrite passes: EXISTS and scalar subqueries on a unique key merged
// as joins, a join to an order header used only for its key dropped, OR
// chains of equalities turned into a counter loop, MIN and MAX read from one
// end of an index past NULL keys, conditions pushed into union branches.
#include <algorithm>

#include "engine/values/exprops.h"
#include "engine/values/fnaggr.h"
#include "engine/query/rewrite.h"
#include "plan_fixture.h"

namespace {

using namespace plantest;

class RewriteTest : public PlanTest {
 protected:
  TableDef* t = nullptr;  // t(k, v): k 1..8, v = k mod 4
  TableDef* u = nullptr;  // u(pk unique, x): pk 0..5, x = 10 pk
  void SetUp() override {
    PlanTest::SetUp();
    t = table("t", {{"k"}, {"v"}});
    u = table("u", {{"pk", TYPE_INT, false}, {"x"}});
    for (int k = 1; k <= 8; k++) insert(t, {k, k % 4});
    for (int p = 0; p <= 5; p++) insert(u, {p, 10 * p});
    index(u, {"pk"}, INDEX_UNIQUE | INDEX_CONSTRAINT | INDEX_PRIMARY_KEY);
  }
  // A subquery block of the current block, as the binder leaves one.
  QueryBlock* subquery(StatementContext* c) {
    QueryBlock* parent = c->current_block;
    QueryBlock* child = tcur_query_block_new(c);
    child->flags |= QB_SUBQUERY;
    child->parent = parent;
    child->next_sibling = parent->first_child;
    parent->first_child = child;
    pred_root(child);
    return child;
  }
  int kinds(QueryBlock* b, uint8_t kind) {
    int n = 0;
    for (ConditionItem* i = b->items; i; i = i->next) n += i->kind == kind;
    return n;
  }
};

TEST_F(RewriteTest, ExistsOnAPrimaryKeyBecomesAJoin) {
  StatementContext* c = context();
  QueryBlock* b = c->current_block;
  TableCursor* tt = cursor(c, t);
  pred_root(b);
  QueryBlock* child = subquery(c);
  c->current_block = child;
  TableCursor* tu = cursor(c, u);
  cmp(child, col(tu, "pk"), col(tt, "k"), CMP_EQUAL);
  c->current_block = b;
  pred_exists(b, child);
  select(c, {col(tt, "k")});
  EXPECT_EQ(show(rows(c)), "(1)(2)(3)(4)(5)");
  EXPECT_EQ(b->first_child, nullptr);
  EXPECT_EQ(kinds(b, PRED_EXISTS), 0);
  EXPECT_EQ(kinds(b, PRED_SCAN_NEXT), 2);
  EXPECT_EQ(+tu->block, b);
  EXPECT_TRUE(tu->marks & TCUR_MARK_NOT_TARGET);
}

TEST_F(RewriteTest, AScalarSubqueryOnAPrimaryKeyBecomesAJoin) {
  // WHERE t.v * 10 ... here: WHERE 20 = (SELECT x FROM u WHERE u.pk = t.v)
  StatementContext* c = context();
  QueryBlock* b = c->current_block;
  TableCursor* tt = cursor(c, t);
  pred_root(b);
  QueryBlock* child = subquery(c);
  c->current_block = child;
  TableCursor* tu = cursor(c, u);
  cmp(child, col(tu, "pk"), col(tt, "v"), CMP_EQUAL);
  tcur_select_add(c, col(tu, "x"));
  c->current_block = b;
  SelectEntry* items = expr_subquery_items(c, child);
  ConditionItem* eq = cmp(b, num(c, 20), items->value, CMP_EQUAL);
  select(c, {col(tt, "k")});
  EXPECT_EQ(show(rows(c)), "(2)(6)");
  EXPECT_EQ(b->first_child, nullptr);
  EXPECT_EQ(eq->u.cmp.right_raw == col(tu, "x") || eq->u.cmp.left_raw == col(tu, "x"), true);
}

TEST_F(RewriteTest, AJoinToAHeaderUsedOnlyForItsKeyIsDropped) {
  TableDef* header = table("header", {{"id", TYPE_INT, false}, {"who"}});
  TableDef* line = table("line", {{"order_id"}, {"qty"}});
  for (int i = 1; i <= 3; i++) insert(header, {i, 100 + i});
  fill(line, {{1, 5}, {1, 6}, {3, 7}});
  IndexDef* pk = index(header, {"id"}, INDEX_UNIQUE | INDEX_CONSTRAINT | INDEX_PRIMARY_KEY);
  // The foreign key's entries live in the referenced key's tree (none are
  // made here: the plan never reads it).
  IndexDef* fk = cat_index_def_new(line, 1);
  fk->id = 2;
  fk->flags = INDEX_CONSTRAINT | INDEX_FOREIGN_KEY;
  cat_index_set_column(fk, column(line, "order_id"), 0, 1);
  cat_index_key_prefix(fk);
  fk->root = pk->root;
  fk->owner = header->id;
  StatementContext* c = context();
  QueryBlock* b = c->current_block;
  TableCursor* tl = cursor(c, line);
  TableCursor* th = cursor(c, header);
  ConditionItem* join = cmp(b, col(tl, "order_id"), col(th, "id"), CMP_EQUAL);
  // A condition on the header's key reads the line's foreign-key column.
  cmp(b, col(th, "id"), num(c, 3), CMP_LESS);
  select(c, {col(tl, "qty")});
  EXPECT_EQ(show(rows(c)), "(5)(6)");
  EXPECT_EQ(b->table_nodes, tl);
  EXPECT_EQ(tl->next_node, nullptr);
  EXPECT_EQ(join->selectivity, PRED_FULL);
}

TEST_F(RewriteTest, AnOrChainOfEqualitiesBecomesACounterLoop) {
  TableDef* big = table("big", {{"k"}, {"v"}});
  for (int k = 1; k <= 5000; k++) insert(big, {k, k});
  index(big, {"k"});
  for (bool duplicate : {false, true}) {
    StatementContext* c = context();
    QueryBlock* b = c->current_block;
    TableCursor* tt = cursor(c, big);
    ConditionItem* anchor = pred_root(b);
    // k = 3 OR k = 5 OR k = 7 (or k = 5 OR k = 5), built as the binder
    // links it: each alternative fails to the next.
    std::vector<int> values = duplicate ? std::vector<int>{5, 5} : std::vector<int>{3, 5, 7};
    ConditionItem* next = nullptr;
    for (size_t i = values.size(); i-- > 0;) {
      pred_compare(b, col(tt, "k"), num(c, values[i]), CMP_EQUAL);
      pred_set_dependencies(b, anchor, next, next);
      next = b->items;
    }
    ConditionItem* first = b->items;
    EXPECT_EQ(opt_count_or_chain(first), values.size());
    select(c, {col(tt, "k")});
    EXPECT_EQ(show(rows(c)), duplicate ? "(5)" : "(3)(5)(7)");
    EXPECT_EQ(kinds(b, PRED_COUNTER), 1);
    EXPECT_EQ(kinds(b, PRED_COMPARE), 1);
    EXPECT_NE(tt->index, nullptr);
    EXPECT_EQ(first->key_column, 0);  // the selection is bound to the key
  }
  // A chain too long for the largest heap block of 16-bit pages stays.
  EXPECT_GE(opt_selection_size(600), mem_block_limit_for(2048));
  EXPECT_LT(opt_selection_size(100), mem_block_limit_for(2048));
}

TEST_F(RewriteTest, MinAndMaxReadOneEndOfAnIndexPastNullKeys) {
  // g = i mod 20, k = i for i 1..200; NULL keys, among them in g = 5.
  TableDef* m = table("m", {{"g"}, {"k"}});
  for (int i = 1; i <= 200; i++) insert(m, {i % 20, i});
  fill(m, {{5, N}, {5, N}, {7, N}});
  struct Case {
    bool max;
    bool grouped_index;  // an index on (g, k) and g = 5, else on k alone
    Cell want;
  } cases[] = {{true, false, 200}, {false, false, 1}, {true, true, 185}, {false, true, 5}};
  index(m, {"k"});
  index(m, {"g", "k"});
  for (const Case& k : cases) {
    StatementContext* c = context();
    QueryBlock* b = c->current_block;
    pred_root(b);
    QueryBlock* child = pred_add_subquery(b);
    c->current_block = child;
    TableCursor* tm = cursor(c, m);
    if (k.grouped_index) cmp(child, col(tm, "g"), num(c, 5), CMP_EQUAL);
    Value* agg = val_alloc(c, 1);
    val_set_type(agg, TYPE_INT, 0, 0);
    agg->slots[0].arg = col(tm, "k");
    agg->eval = k.max ? fagg_max : fagg_min;
    agg->owner = child;
    child->aggregate_list = agg;
    c->current_block = b;
    select(c, {agg});
    EXPECT_EQ(show(rows(c)), show({Row{k.want}})) << k.max << k.grouped_index;
    EXPECT_TRUE(child->flags2 & QB2_SINGLE_ROW);
    ASSERT_NE(tm->index, nullptr);
    EXPECT_EQ(tm->index->key_count, k.grouped_index ? 2 : 1);
    EXPECT_EQ((child->flags & QB_REVERSE) != 0, k.max);
  }
}

TEST_F(RewriteTest, AConditionOnAUnionsColumnRunsInsideEachBranch) {
  // SELECT r FROM (SELECT k FROM t UNION ALL SELECT pk FROM u) WHERE r + 1 > 5
  StatementContext* c = context();
  QueryBlock* b = c->current_block;
  pred_root(b);
  PredCell* branches = nullptr;
  Value* outputs[2];
  TableDef* sources[2] = {t, u};
  const char* names[2] = {"k", "pk"};
  QueryBlock* blocks[2];
  for (int j = 0; j < 2; j++) {
    QueryBlock* br = tcur_query_block_new(c);
    br->parent = b;
    br->flags |= QB_SUBQUERY;
    br->next_sibling = b->first_child;
    b->first_child = br;
    c->current_block = br;
    outputs[j] = col(cursor(c, sources[j]), names[j]);
    tcur_select_add(c, outputs[j]);
    c->current_block = b;
    pred_cell_append(b, &branches, br);
    blocks[j] = br;
  }
  Value* counter = expr_block_counter(c);
  pred_add_value_list(b, branches, counter);
  Value* args[3] = {counter, outputs[0], outputs[1]};
  Value* result = expr_function(c, args, 3, sig_argn, 0);
  cmp(b, expr_binary(c, sig_add, result, num(c, 1)), num(c, 5), CMP_GREATER);
  select(c, {result});
  std::vector<Row> got = rows(c);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(show(got), "(5)(5)(6)(7)(8)");
  for (QueryBlock* br : blocks) EXPECT_EQ(kinds(br, PRED_COMPARE), 1);
  // Backwards: the branches in reverse order.
  EXPECT_EQ(show(rows(c, false)), "(5)(8)(7)(6)(5)");
}

}  // namespace
