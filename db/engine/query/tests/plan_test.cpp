// Plan preparation and estimates over hand-built blocks: join order and
// index choice, bound keys and ranges, outer-join levels, the cache rule of
// the scan cost, ordering through an index (and in reverse), redundant sort
// keys, the search handicap, and saturating costs.
#include "plan_fixture.h"

namespace {

using namespace plantest;

// Checks the planner's decisions as well as the rows. Most tests build a block by hand, let rows
// open and read it, and then inspect what planning left behind: cursor positions and indexes, key
// columns, scan keys and block flags. The cost tests instead call pred_analyse, plan_main_chain,
// plan_levels and est_plan themselves, in that order, so that they can fix positions and table
// sizes and cost one chosen arrangement. Sort-key pruning is called directly too, without opening
// the block.
class PlanPrep : public PlanTest {
 protected:
  // The scan-next item of a table node.
  ConditionItem* scan_of(QueryBlock* b, TableCursor* t) {
    for (ConditionItem* i = b->items; i; i = i->next)
      if (i->kind == PRED_SCAN_NEXT && i->u.scan.node == t) return i;
    return nullptr;
  }
  // With mod 0 both columns count from 1 to n. Otherwise the first column repeats: numbers(400,
  // 40) holds each of 0 to 39 ten times, while the second stays unique.
  std::vector<Row> numbers(int n, int mod = 0) {
    std::vector<Row> r;
    for (int i = 1; i <= n; i++) r.push_back({mod ? i % mod : i, i});
    return r;
  }
};

TEST_F(PlanPrep, TheIndexedTableOfAJoinGoesSecondWithTheEqualityBoundToItsKey) {
  TableDef* small = table("small", {{"a"}, {"x"}});
  TableDef* big = table("big", {{"a"}, {"y"}});
  fill(small, numbers(30));
  fill(big, numbers(600));
  IndexDef* ix = index(big, {"a"});
  StatementContext* c = context();
  // The cursor for big is created first, so small can only come first in the plan if the planner
  // reorders them.
  TableCursor* tb = cursor(c, big);
  TableCursor* ts = cursor(c, small);
  QueryBlock* b = c->current_block;
  ConditionItem* eq = cmp(b, col(ts, "a"), col(tb, "a"), CMP_EQUAL);
  cmp(b, col(ts, "x"), num(c, 10), CMP_LESS | CMP_EQUAL);
  select(c, {col(ts, "a"), col(tb, "y")});
  EXPECT_EQ(show(rows(c)), "(1,1)(2,2)(3,3)(4,4)(5,5)(6,6)(7,7)(8,8)(9,9)(10,10)");
  EXPECT_LT(ts->position, tb->position);
  EXPECT_EQ(tb->index, ix);
  EXPECT_EQ(ts->index, nullptr);
  EXPECT_EQ(eq->key_column, 0);
  ConditionItem* s = scan_of(b, tb);
  EXPECT_EQ(s->u.scan.equal_keys, 1);
  EXPECT_EQ(s->bound, eq);
  ASSERT_TRUE(s->u.scan.forward_keys);
  // Compares pointers: the key slot must hold the comparison's own left operand, small's a, so the
  // key follows the current row of small.
  EXPECT_EQ(vec_get(s->u.scan.forward_keys, 0), eq->u.cmp.left_raw);
}

TEST_F(PlanPrep, AFullyBoundUniqueIndexScoresAboveAllAndFixesItsTable) {
  TableDef* t = table("t", {{"a"}, {"b"}});
  TableDef* u = table("u", {{"a"}, {"b"}});
  fill(t, numbers(400, 40));
  fill(u, numbers(400));
  index(t, {"a"});
  IndexDef* uk = index(u, {"a", "b"}, INDEX_UNIQUE);
  // A competing index: b = 7 also matches a single row of u, but only the unique index has all its
  // columns bound.
  index(u, {"b"});
  StatementContext* c = context();
  TableCursor* tu = cursor(c, u);
  TableCursor* tt = cursor(c, t);
  QueryBlock* b = c->current_block;
  cmp(b, col(tu, "a"), num(c, 7), CMP_EQUAL);
  cmp(b, col(tu, "b"), num(c, 7), CMP_EQUAL);
  cmp(b, col(tt, "a"), col(tu, "a"), CMP_EQUAL);
  select(c, {col(tt, "b")});
  std::vector<Row> got = rows(c);
  // In t, a is 7 for i = 7, 47 and so on up to 367, which is ten rows; u contributes the single
  // row (7,7).
  EXPECT_EQ(got.size(), 10u);
  EXPECT_EQ(tu->index, uk);
  EXPECT_EQ(scan_of(b, tu)->u.scan.equal_keys, 2);
  EXPECT_LT(tu->position, tt->position);  // the lookup first, then the join
}

TEST_F(PlanPrep, AnIndexOfPoorSelectivityIsNotUsed) {
  TableDef* t = table("t", {{"a"}, {"b"}});
  fill(t, numbers(200, 2));  // a is 0 or 1
  index(t, {"a"});
  StatementContext* c = context();
  TableCursor* tt = cursor(c, t);
  QueryBlock* b = c->current_block;
  ConditionItem* eq = cmp(b, col(tt, "a"), num(c, 1), CMP_EQUAL);
  select(c, {col(tt, "b")});
  EXPECT_EQ(rows(c).size(), 100u);
  EXPECT_GT(eq->selectivity, 5 * 256);  // about half the rows
  EXPECT_EQ(tt->index, nullptr);
  // -1 means the comparison is bound to no index key. It still filters, as the 100 rows show, one
  // for each odd i.
  EXPECT_EQ(eq->key_column, -1);
}

TEST_F(PlanPrep, ARangeBindsBothBoundsOfOneKeyColumn) {
  TableDef* t = table("t", {{"a"}, {"b"}});
  fill(t, numbers(500));
  IndexDef* ix = index(t, {"a"});
  StatementContext* c = context();
  TableCursor* tt = cursor(c, t);
  QueryBlock* b = c->current_block;
  ConditionItem* lt = cmp(b, col(tt, "a"), num(c, 10), CMP_LESS);
  ConditionItem* gt = cmp(b, col(tt, "a"), num(c, 2), CMP_GREATER);
  select(c, {col(tt, "b")});
  EXPECT_EQ(show(rows(c)), "(3)(4)(5)(6)(7)(8)(9)");
  // Opens the same context a second time and reads from the last row back.
  EXPECT_EQ(show(rows(c, false)), "(9)(8)(7)(6)(5)(4)(3)");
  EXPECT_EQ(tt->index, ix);
  EXPECT_EQ(lt->key_column, 0);
  EXPECT_EQ(gt->key_column, 0);
  ConditionItem* s = scan_of(b, tt);
  ASSERT_TRUE(s->u.scan.forward_keys && s->u.scan.backward_keys);
  // Each direction starts from its own end of the range: forwards from the 2 of the > condition,
  // backwards from the 10 of the < condition. Both bounds are exclusive, hence 3 to 9.
  EXPECT_EQ(vec_get(s->u.scan.forward_keys, 0), gt->u.cmp.right_raw);
  EXPECT_EQ(vec_get(s->u.scan.backward_keys, 0), lt->u.cmp.right_raw);
}

TEST_F(PlanPrep, ConditionsOnTheNullSupplyingSideWaitForItsInnerStart) {
  TableDef* t = table("t", {{"a"}, {"b"}});
  TableDef* u = table("u", {{"a"}, {"b"}});
  fill(t, {{1, 1}, {2, 2}, {3, 3}});
  fill(u, {{2, 20}, {3, 30}, {3, 31}});
  StatementContext* c = context();
  QueryBlock* b = c->current_block;
  pred_root(b);
  // t LEFT OUTER JOIN u ON u.a = t.a AND u.b > 25
  ConditionItem* j = pred_outer_join_begin(b);
  // Tables added before pred_outer_join_inner are the preserved side, those added after it the
  // null-supplying side. Comparisons made before pred_outer_join_end belong to the join.
  TableCursor* tt = cursor(c, t);
  ASSERT_EQ(pred_outer_join_add_table(b, tt), 1);
  pred_outer_join_inner(b);
  TableCursor* tu = cursor(c, u);
  ASSERT_EQ(pred_outer_join_add_table(b, tu), 1);
  ConditionItem* on1 = pred_compare(b, col(tu, "a"), col(tt, "a"), CMP_EQUAL);
  ConditionItem* on2 = pred_compare(b, col(tu, "b"), num(c, 25), CMP_GREATER);
  pred_outer_join_end(b);
  select(c, {col(tt, "a"), col(tu, "b")});
  // Row 1 has no partner by a, and row 2 has one whose b of 20 fails > 25. Both must come out with
  // NULL instead of disappearing.
  EXPECT_EQ(show(rows(c)), "(1,N)(2,N)(3,30)(3,31)");
  EXPECT_TRUE(tu->marks & TCUR_MARK_NULL_SIDE);
  EXPECT_EQ(on1->outer_join, j);
  EXPECT_EQ(on2->outer_join, j);
  // A condition tested before the inner side starts would remove rows of t instead of extending
  // them with NULL.
  EXPECT_GT(on2->level, j->u.oj.first_inner);
  EXPECT_LT(tt->position, tu->position);
}

TEST_F(PlanPrep, SmallTablesAreReadOnceBigOnesPerOuterRow) {
  // The cost of a second scan: a table of at most half the cache costs its
  // pages once and 1% per outer row, a larger one all its pages per row.
  est_set_cache_size(40);
  TableDef* outer = table("o", {{"a"}});
  TableDef* inner = table("i", {{"a"}});
  fill(outer, numbers(100));
  StatementContext* c = context();
  TableCursor* to = cursor(c, outer);
  TableCursor* ti = cursor(c, inner);
  QueryBlock* b = c->current_block;
  pred_analyse(b);
  plan_main_chain(b);
  // 20 pages is exactly half the cache of 40 and 21 is just over it, so the second scan costs 20 +
  // 20 = 40 in one case and 21 * 100 = 2100 in the other.
  for (uint32_t pages : {20u, 21u}) {
    outer->storage->row_count = 100;
    inner->storage->page_count = pages;
    // Set by hand so that the expected cost does not depend on how the rows were packed into
    // pages.
    outer->storage->page_count = 1;
    to->position = 40;
    ti->position = 60;
    // Starting from the maximum cost and no arrangements lets est_plan accept this one and keeps
    // the handicap out of the figure.
    b->best_cost = EST_MAX;
    b->arrangements = 0;
    plan_levels(b);
    ASSERT_EQ(est_plan(b, 1), EST_BEST);
    ConditionItem* s = scan_of(b, ti);
    EXPECT_EQ(s->u.scan.outer_rows, 100u);
    uint32_t scan = pages <= 20 ? pages + pages * 100 / 100 : pages * 100;
    // The outer scan: 1 page, 100 rows read.
    uint32_t first = 1 + 1 * 1 / 100 + (100 + 250) / 500;
    // Adding 250 before dividing by 500 rounds to the nearest whole: the 100 outer rows give 350 /
    // 500 = 0, so the first scan costs 1.
    uint32_t second = scan + (inner->storage->row_count * 100 + 250) / 500;
    EXPECT_EQ(b->best_cost, first + second) << pages;
  }
}

TEST_F(PlanPrep, OrderingThroughAnIndexAndInReverse) {
  TableDef* t = table("t", {{"a"}, {"b"}});
  // Stored out of order, so that sorted output cannot come from reading the table as it lies.
  fill(t, {{3, 30}, {1, 10}, {2, 20}, {5, 50}, {4, 40}});
  index(t, {"a"});
  for (bool descending : {false, true}) {
    StatementContext* c = context();
    TableCursor* tt = cursor(c, t);
    select(c, {col(tt, "b")});
    order(c, col(tt, "a"), !descending);
    EXPECT_EQ(show(rows(c)), descending ? "(50)(40)(30)(20)(10)" : "(10)(20)(30)(40)(50)");
    QueryBlock* b = c->current_block;
    // The order must come from reading the index, not from a materialised result.
    EXPECT_FALSE(b->flags & QB_MATERIALISED) << descending;
    EXPECT_EQ((b->flags & QB_REVERSE) != 0, descending);
    EXPECT_NE(tt->index, nullptr);
    // Backward fetches must turn the order around once more, even when the block itself already
    // reads its index in reverse.
    EXPECT_EQ(show(rows(c, false)), descending ? "(10)(20)(30)(40)(50)" : "(50)(40)(30)(20)(10)");
  }
}

TEST_F(PlanPrep, RedundantAndConstantSortKeysAreDropped) {
  TableDef* t = table("t", {{"a", TYPE_INT, false}, {"b"}});
  index(t, {"a"}, INDEX_UNIQUE);
  StatementContext* c = context();
  TableCursor* tt = cursor(c, t);
  QueryBlock* b = c->current_block;
  order(c, num(c, 4));  // a constant adds no key
  EXPECT_EQ(b->sort_keys, nullptr);
  order(c, col(tt, "a"));
  order(c, col(tt, "b"));
  sort_keys_prune(b);
  ASSERT_NE(b->sort_keys, nullptr);
  // Two rows can never share a non-null unique a, so b never has a tie to break and is dropped.
  // The table is empty: the definitions alone decide this.
  EXPECT_EQ(b->sort_keys->value, col(tt, "a"));
  EXPECT_EQ(b->sort_keys->next, nullptr);
  // A nullable unique key does not make later keys redundant.
  TableDef* u = table("u", {{"a"}, {"b"}});
  index(u, {"a"}, INDEX_UNIQUE);
  StatementContext* d = context();
  TableCursor* tu = cursor(d, u);
  order(d, col(tu, "a"));
  order(d, col(tu, "b"));
  sort_keys_prune(d->current_block);
  ASSERT_NE(d->current_block->sort_keys, nullptr);
  EXPECT_NE(d->current_block->sort_keys->next, nullptr);
}

TEST_F(PlanPrep, AfterAHundredArrangementsTheHandicapGrows) {
  TableDef* t = table("t", {{"a"}});
  fill(t, numbers(10));
  StatementContext* c = context();
  cursor(c, t);
  QueryBlock* b = c->current_block;
  pred_analyse(b);
  plan_main_chain(b);
  c->current_block->table_nodes->position = 20;
  plan_levels(b);
  // The tried value is preset in arrangements. Only whether the handicap is zero is checked, not
  // its size.
  struct Case {
    uint32_t tried, handicap;
  } cases[] = {{0, 0}, {1, 1}, {100, 1}, {101, 1}, {150, 50}};
  uint32_t base = 0;
  for (const Case& k : cases) {
    // Reset so that the first est_plan is accepted whatever the handicap. The second call then
    // meets an equal cost, which passes with nothing tried before and fails under a handicap.
    b->best_cost = EST_MAX;
    b->arrangements = k.tried;
    ASSERT_EQ(est_plan(b, 1), EST_BEST);
    if (k.tried == 0) base = b->best_cost;
    // The best cost is stored without the handicap...
    EXPECT_EQ(b->best_cost, base) << k.tried;
    // ...so the same arrangement tried again must beat it by the handicap.
    EXPECT_EQ(est_plan(b, 1) == EST_BEST, k.handicap == 0) << k.tried;
  }
}

TEST_F(PlanPrep, CostsSaturateSoThatTenLargeTablesNeverWrap) {
  StatementContext* c = context();
  std::vector<TableCursor*> nodes;
  for (int i = 0; i < 10; i++) {
    TableDef* t = table(("t" + std::to_string(i)).c_str(), {{"a"}});
    nodes.push_back(cursor(c, t));
  }
  // The tables stay empty and only their statistics are large, so the open is planned on huge
  // figures without much to read. Two such row counts already multiply to 9,000,000,000,000, far
  // beyond 32 bits.
  for (TableCursor* n : nodes) {
    n->table->storage->row_count = 3000000;
    n->table->storage->page_count = 100000;
  }
  pred_root(c->current_block);
  pexec_open(c);
  QueryBlock* b = c->current_block;
  EXPECT_GT(b->best_cost, 0xF0000000u);  // saturated, never a small wrapped sum
  EXPECT_EQ(est_mul(0x10000, 0x10000), EST_MAX);
  EXPECT_EQ(est_add(EST_MAX - 1, 5), EST_MAX);
  // 0x80000000 * 4 / 2 is 2 to the power 32, one more than 32 bits hold, so the result saturates
  // even after the division.
  EXPECT_EQ(est_muldiv(0x80000000u, 4, 2), EST_MAX);
  // A zero divisor does not fault: a zero product gives 0 and any other the maximum, as the next
  // check shows.
  EXPECT_EQ(est_muldiv(1000, 0, 0), 0u);
  EXPECT_EQ(est_muldiv(1000, 3, 0), EST_MAX);
  EXPECT_EQ(est_sort_factor(10, 50), 20u);
  EXPECT_EQ(est_sort_factor(10, 5000), 80u);
}

TEST_F(PlanPrep, ABlockOfMoreLoopsThanTheSearchKeepsItsFirstArrangement) {
  StatementContext* c = context();
  TableDef* first = nullptr;
  for (int i = 0; i < 70; i++) {
    TableDef* t = table(("w" + std::to_string(i)).c_str(), {{"a"}});
    if (!first) first = t;
    cursor(c, t);
  }
  // Only the first table gets a row, so the join starts but finds nothing in the others.
  insert(first, {1});
  pred_root(c->current_block);
  select(c, {col(c->current_block->table_nodes, "a")});
  EXPECT_EQ(rows(c).size(), 0u);  // every other table is empty
  // A count of 1 shows that no other order of the 70 tables was tried.
  EXPECT_EQ(c->current_block->arrangements, 1u);
}

}  // namespace
