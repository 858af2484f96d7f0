// Work tables: ORDER BY without an index (both ways, PRIOR after the end),
// duplicates merged by a unique work table, GROUP BY aggregated in place,
// keysets numbering their rows on demand with the row status of rows
// changed or deleted by another connection, and the count of a block's rows.
#include <algorithm>

#include "engine/values/fnaggr.h"
#include "plan_fixture.h"

namespace {

using namespace plantest;

class WorkTest : public PlanTest {
 protected:
  TableDef* t = nullptr;
  void SetUp() override {
    PlanTest::SetUp();
    t = table("t", {{"k"}, {"v"}, {"g"}});
    // k 1..12, v scrambled, g = k mod 3
    int v[] = {50, 20, 90, 10, 70, 30, 110, 60, 40, 100, 80, 120};
    for (int k = 1; k <= 12; k++) insert(t, {k, v[k - 1], k % 3});
  }
  // A value node of the block with one argument and an evaluate routine.
  Value* node(StatementContext* c, QueryBlock* owner, Value* arg, ValueEval eval, uint16_t type = TYPE_INT) {
    Value* n = val_alloc(c, arg ? 1 : 0);
    val_set_type(n, type, 0, 0);
    if (arg) n->slots[0].arg = arg;
    n->eval = eval;
    n->owner = owner;
    return n;
  }
  static void copy_eval(Value* n) {
    Value* a = n->slots[0].arg;
    type_assign(n, a);
  }
  // SELECT g, sum(v), count() ... GROUP BY g: a grouped subquery of the
  // statement's block over t.
  struct Grouped {
    StatementContext* c;
    QueryBlock* parent;
    QueryBlock* child;
    TableCursor* tc;
    Value* group;
    Value* sum;
    Value* count;
  };
  Grouped grouped() {
    Grouped g{};
    g.c = context();
    g.parent = g.c->current_block;
    g.child = pred_add_subquery(g.parent);
    g.c->current_block = g.child;
    g.tc = cursor(g.c, t);
    g.group = node(g.c, g.child, col(g.tc, "g"), copy_eval);
    g.child->group_list = g.group;
    g.sum = node(g.c, g.child, col(g.tc, "v"), fagg_sum_int);
    g.count = node(g.c, g.child, nullptr, fagg_count);
    g.sum->next = g.count;
    g.child->aggregate_list = g.sum;
    g.c->current_block = g.parent;
    return g;
  }
};

TEST_F(WorkTest, OrderByWithoutAnIndexSortsThroughAWorkTable) {
  StatementContext* c = context();
  TableCursor* tc = cursor(c, t);
  select(c, {col(tc, "v"), col(tc, "k")});
  order(c, col(tc, "v"));
  EXPECT_EQ(show(rows(c)), "(10,4)(20,2)(30,6)(40,9)(50,1)(60,8)(70,5)(80,11)(90,3)(100,10)(110,7)(120,12)");
  EXPECT_TRUE(c->current_block->flags & QB_MATERIALISED);
  EXPECT_EQ(c->current_block->start_item->kind, PRED_WORK_READ);
  // PRIOR after the last row gives the last row of the sorted order.
  EXPECT_EQ(fetch(c, false, 1), PEXEC_NO_ROW);
  EXPECT_EQ(fetch(c, false, -1), PEXEC_ROW);
  EXPECT_EQ(show({current(c)}), "(120,12)");
  EXPECT_EQ(fetch(c, true, 3), PEXEC_ROW);
  EXPECT_EQ(show({current(c)}), "(30,6)");
  EXPECT_EQ(fetch(c, false, -2), PEXEC_ROW);
  EXPECT_EQ(show({current(c)}), "(10,4)");
  // Descending, with a condition.
  StatementContext* d = context();
  TableCursor* td = cursor(d, t);
  select(d, {col(td, "v")});
  cmp(d->current_block, col(td, "g"), num(d, 1), CMP_EQUAL);
  order(d, col(td, "v"), false);
  EXPECT_EQ(show(rows(d)), "(110)(100)(50)(10)");
  EXPECT_EQ(show(rows(d, false)), "(10)(50)(100)(110)");
}

TEST_F(WorkTest, DuplicatesAreStoredOnce) {
  // The rows of a subquery block (an IN list) go into a unique work table.
  StatementContext* c = context();
  QueryBlock* b = c->current_block;
  b->flags |= QB_SUBQUERY;
  TableCursor* tc = cursor(c, t);
  Value* g = col(tc, "g");
  select(c, {g});
  order(c, g);
  EXPECT_EQ(show(rows(c)), "(0)(1)(2)");
  EXPECT_EQ(wt_count_rows(b), 3);
  // Keys of two columns: the shorter one goes first in its index.
  TableDef* w = table("w", {{"s", TYPE_STRING}, {"n"}});
  fill(w, {{7, 1}, {7, 1}, {8, 1}, {7, 2}});
  StatementContext* d = context();
  QueryBlock* db = d->current_block;
  db->flags |= QB_SUBQUERY;
  TableCursor* tw = cursor(d, w);
  Value* s = col(tw, "s");
  Value* n = col(tw, "n");
  select(d, {s, n});
  order(d, s);
  order(d, n);
  std::vector<Row> got = rows(d);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(show(got), "(7,1)(7,2)(8,1)");
  ASSERT_NE(db->sort_keys, nullptr);
  EXPECT_EQ(db->sort_keys->value, n);
}

TEST_F(WorkTest, GroupByWithoutAnIndexAggregatesInPlace) {
  Grouped g = grouped();
  StatementContext* c = g.c;
  QueryBlock* child = g.child;
  select(c, {g.group, g.sum, g.count});
  // g = 0: k 3, 6, 9, 12 (v 90 + 30 + 40 + 120); 1: k 1, 4, 7, 10; 2: 2, 5, 8, 11.
  EXPECT_EQ(show(rows(c)), "(0,280,4)(1,270,4)(2,230,4)");
  EXPECT_TRUE(child->flags & QB_MATERIALISED);
  ConditionItem* read = child->start_item;
  ASSERT_EQ(read->kind, PRED_WORK_READ);
  EXPECT_EQ(wt_node_of(read->u.start.partner)->table->storage->row_count, 3u);
}

TEST_F(WorkTest, GroupByThroughAnIndexNeedsNoWorkTable) {
  index(t, {"g"});
  Grouped g = grouped();
  StatementContext* c = g.c;
  QueryBlock* child = g.child;
  TableCursor* tc = g.tc;
  select(c, {g.group, g.sum, g.count});
  EXPECT_EQ(show(rows(c)), "(0,280,4)(1,270,4)(2,230,4)");
  EXPECT_FALSE(child->flags & QB_MATERIALISED);
  EXPECT_NE(tc->index, nullptr);
  EXPECT_EQ(show(rows(c, false)), "(2,230,4)(1,270,4)(0,280,4)");
}

TEST_F(WorkTest, AConditionOnAGroupingValueIsCopiedIntoTheGroupedBlock) {
  Grouped g = grouped();
  StatementContext* c = g.c;
  QueryBlock* child = g.child;
  TableCursor* tc = g.tc;
  Value* group = g.group;
  Value* count = g.count;
  ConditionItem* source = cmp(g.parent, group, num(c, 2), CMP_EQUAL);
  select(c, {group, count});
  EXPECT_EQ(show(rows(c)), "(2,4)");
  // The copy stands in the grouped block on the grouped column; the source stays.
  int copies = 0;
  for (ConditionItem* i = child->items; i; i = i->next)
    if (i->kind == PRED_COMPARE && i->u.cmp.left_raw == col(tc, "g")) copies++;
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(source->kind, PRED_COMPARE);
}

TEST_F(WorkTest, CountingRowsCollectsThemAndReadsThemBackOnTheirBaseRows) {
  // What a searched UPDATE does: count (and so collect) the cursor's rows
  // first, then read them back, each standing on its base row.
  StatementContext* c = context();
  TableCursor* tc = cursor(c, t);
  QueryBlock* b = c->current_block;
  cmp(b, col(tc, "g"), num(c, 0), CMP_EQUAL);
  select(c, {col(tc, "k")});
  pexec_open(c);
  EXPECT_EQ(wt_count_rows_of_cursor(c), 4);
  ASSERT_EQ(b->start_item->kind, PRED_WORK_READ);
  std::vector<int> seen;
  while (pexec_fetch_next(c)) {
    int k = *current(c)[0];
    seen.push_back(k);
    // The base row the cursor names holds that row.
    ValueVector* v = vec_for_table(t);
    row_read_values(pexec_current_row_id(c), t, v);
    EXPECT_EQ(vec_get(v, column(t, "k")->position)->d.i32, k);
    vec_free(v);
  }
  EXPECT_EQ(seen, (std::vector<int>{3, 6, 9, 12}));
}

TEST_F(WorkTest, AKeysetOverAJoinSeesEitherBaseRowGo) {
  TableDef* u = table("u", {{"g"}, {"name"}});
  fill(u, {{0, 100}, {1, 101}, {2, 102}});
  StatementContext* c = context();
  tcur_set_options(c, 0, 1, 0);
  TableCursor* tt = cursor(c, t);
  TableCursor* tu = cursor(c, u);
  cmp(c->current_block, col(tt, "g"), col(tu, "g"), CMP_EQUAL);
  select(c, {col(tt, "k"), col(tu, "name")});
  pexec_open(c);
  std::vector<Row> got;
  while (fetch(c, false, 1) == PEXEC_ROW) got.push_back(current(c));
  ASSERT_EQ(got.size(), 12u);
  // Another connection deletes the u row of g = 1: every keyset row joined
  // to it reads as deleted, the others as they were.
  RowId gone = {0, ROW_NO_SLOT};
  {
    ScanState s;
    tscan_init(&s);
    tscan_start(u, nullptr, &s);
    tscan_next(&s);
    gone = s.row;
    tscan_reset(&s);
  }
  conn_set_current(this->b);
  EXPECT_EQ(dml_table_delete(u, &gone), 0u);
  conn_set_current(a);
  int deleted = 0, present = 0;
  for (int i = 1; i <= 12; i++) {
    uint8_t st = fetch(c, true, i);
    if (st == PEXEC_DELETED) deleted++;
    else if (st == PEXEC_ROW) present++;
  }
  EXPECT_EQ(deleted, 4);
  EXPECT_EQ(present, 8);
}

TEST_F(WorkTest, KeysetsNumberRowsOnDemandAndSeeOtherConnectionsChanges) {
  StatementContext* c = context();
  tcur_set_options(c, 0, 1, 0);
  TableCursor* tc = cursor(c, t);
  select(c, {col(tc, "k")});
  pexec_open(c);
  QueryBlock* b = c->current_block;
  ASSERT_EQ(b->start_item->kind, PRED_WORK_READ);
  WorkTableNode* n = wt_node_of(b->start_item->u.start.partner);
  EXPECT_EQ(fetch(c, true, 10), PEXEC_ROW);
  EXPECT_EQ(current(c)[0], 10);
  EXPECT_EQ(n->numbered, 10);  // only the rows up to the target
  EXPECT_FALSE(n->flags & WT_COMPLETE);
  EXPECT_EQ(fetch(c, true, 3), PEXEC_ROW);
  EXPECT_EQ(current(c)[0], 3);
  EXPECT_EQ(fetch(c, true, -1), PEXEC_ROW);  // completes the keyset first
  EXPECT_EQ(current(c)[0], 12);
  EXPECT_TRUE(n->flags & WT_COMPLETE);
  EXPECT_EQ(n->numbered, 12);
  EXPECT_EQ(fetch(c, false, 0), PEXEC_ROW);
  EXPECT_EQ(pexec_row_status(c), PEXEC_ROW);
  // Another connection changes row 12 and deletes row 11.
  RowId r12 = *pexec_current_row_id(c);
  EXPECT_EQ(fetch(c, false, -1), PEXEC_ROW);
  RowId r11 = *pexec_current_row_id(c);
  conn_set_current(this->b);
  ValueVector* v = vec_for_table(t);
  row_read_values(&r12, t, v);
  Value* vv = vec_get(v, column(t, "v")->position);
  vv->d.i32 = 999;
  vv->node |= NODE_CHANGED;
  EXPECT_EQ(dml_table_update(t, &r12, v), 0u);
  vec_free(v);
  EXPECT_EQ(dml_table_delete(t, &r11), 0u);
  conn_set_current(a);
  EXPECT_EQ(fetch(c, false, 0), PEXEC_DELETED);  // row 11 is gone
  EXPECT_EQ(fetch(c, false, 1), PEXEC_CHANGED);  // row 12 changed
  EXPECT_EQ(fetch(c, false, 0), PEXEC_ROW);      // and is now known as changed
  EXPECT_EQ(fetch(c, false, -2), PEXEC_ROW);
  EXPECT_EQ(current(c)[0], 10);
  EXPECT_EQ(pexec_row_status(c), PEXEC_ROW);     // an unchanged row stays unchanged
  // The other transaction ends: the open keyset's sequence keeps the lock
  // table's history of its rows, so the unchanged row still reads unchanged.
  conn_set_current(this->b);
  txn_commit();
  conn_set_current(a);
  EXPECT_EQ(fetch(c, false, 2), PEXEC_ROW);      // row 12, its change known
  EXPECT_EQ(current(c)[0], 12);
  EXPECT_EQ(fetch(c, false, -1), PEXEC_DELETED);
  EXPECT_EQ(fetch(c, false, -1), PEXEC_ROW);     // row 10, unchanged
  EXPECT_EQ(current(c)[0], 10);
  // Another connection changes row 3 and commits, then changes and commits
  // rows the keyset does not hold: row 3 reads changed, row 4 not.
  TableDef* u = table("u", {{"k"}, {"v"}});
  RowId other = insert(u, {1, 0});
  ASSERT_EQ(fetch(c, true, 3), PEXEC_ROW);
  RowId r3 = *pexec_current_row_id(c);
  conn_set_current(this->b);
  auto change = [&](TableDef* in, RowId* row, int to) {
    ValueVector* w = vec_for_table(in);
    row_read_values(row, in, w);
    Value* wv = vec_get(w, column(in, "v")->position);
    wv->d.i32 = to;
    wv->node |= NODE_CHANGED;
    EXPECT_EQ(dml_table_update(in, row, w), 0u);
    vec_free(w);
    txn_commit();
  };
  change(t, &r3, 333);
  for (int round = 0; round < 3; round++) change(u, &other, round);
  conn_set_current(a);
  EXPECT_EQ(fetch(c, true, 3), PEXEC_CHANGED);
  EXPECT_EQ(fetch(c, true, 3), PEXEC_ROW);
  EXPECT_EQ(fetch(c, true, 4), PEXEC_ROW);
  EXPECT_EQ(fetch(c, true, 1), PEXEC_ROW);
  // When the lock table no longer keeps a row's history (its sequence below
  // the mark) the row reads as changed, never as a missed change.
  lock_set_sequence_mark(lock_current_sequence() + 1);
  EXPECT_EQ(fetch(c, true, 4), PEXEC_CHANGED);
  // Closing the cursor releases its sequence.
  EXPECT_NE(db_current->open_cursors, nullptr);
  pexec_close(c);
  EXPECT_EQ(db_current->open_cursors, nullptr);
}

}  // namespace
