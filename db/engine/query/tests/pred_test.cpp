// Condition items: creation and links, the condition analysis (negations,
// range pairs, combined selectivities, scan pairs), user estimates, the
// selectivity of comparisons by source, and the estimate services with their
// raise and lowering rule.
#include "engine/values/fnsystem.h"
#include "plan_fixture.h"

namespace {

using namespace plantest;

class PredTest : public PlanTest {
 protected:
  TableDef* t = nullptr;
  StatementContext* c = nullptr;
  TableCursor* tc = nullptr;
  QueryBlock* b = nullptr;
  void SetUp() override {
    PlanTest::SetUp();
    t = table("t", {{"a"}, {"b"}});
    for (int i = 1; i <= 20; i++) insert(t, {i, i % 4});
    c = context();
    tc = cursor(c, t);
    b = c->current_block;
  }
  int count_kind(uint8_t kind) {
    int n = 0;
    for (ConditionItem* i = b->items; i; i = i->next) n += i->kind == kind;
    return n;
  }
};

TEST_F(PredTest, AnItemListWithoutConditionsHasAnAnchorAndAScanPairPerTable) {
  TableDef* u = table("u", {{"x"}});
  cursor(c, u);
  pred_analyse(b);
  ASSERT_NE(b->anchor_item, nullptr);
  EXPECT_EQ(b->anchor_item->kind, PRED_ANCHOR);
  EXPECT_EQ(count_kind(PRED_SCAN_START), 2);
  EXPECT_EQ(count_kind(PRED_SCAN_NEXT), 2);
  for (ConditionItem* i = b->items; i; i = i->next)
    if (i->kind == PRED_SCAN_START) { EXPECT_EQ(i->u.start.partner->kind, PRED_SCAN_NEXT); }
  // The plan of two tables runs: 20 x 0 rows.
  select(c, {col(tc, "a")});
  EXPECT_EQ(rows(c).size(), 0u);
}

TEST_F(PredTest, NotOfAComparisonBecomesTheComplement) {
  ConditionItem* anchor = pred_root(b);
  ConditionItem* lt = pred_compare(b, col(tc, "a"), num(c, 5), CMP_LESS);
  pred_set_dependencies(b, nullptr, anchor, nullptr);  // NOT (a < 5)
  pred_analyse(b);
  EXPECT_EQ(lt->u.cmp.op, CMP_GREATER | CMP_EQUAL);
  EXPECT_EQ(lt->on_true, anchor);
  EXPECT_EQ(lt->on_false, nullptr);
  EXPECT_EQ(lt->u.cmp.forward_mask, CMP_LESS);
  select(c, {col(tc, "a")});
  EXPECT_EQ(rows(c).size(), 16u);
}

TEST_F(PredTest, ARangePairGetsTheCombinedSelectivity) {
  pred_root(b);
  ConditionItem* gt = pred_compare(b, col(tc, "a"), num(c, 10), CMP_GREATER);
  ConditionItem* lt = pred_compare(b, col(tc, "a"), num(c, 20), CMP_LESS);
  gt->selectivity = 20000;
  lt->selectivity = 9000;
  pred_analyse(b);
  EXPECT_EQ(gt->selectivity + lt->selectivity, 20000 + 9000 - 25600 + 25600);
  ConditionItem* combined = gt->selectivity == 25600 ? lt : gt;
  EXPECT_EQ(combined->selectivity, 20000 + 9000 - 25600);
  EXPECT_TRUE(gt->flags & PRED_F_FINAL);
  EXPECT_TRUE(lt->flags & PRED_F_FINAL);
  // Two ranges that together leave nothing: at least 1.
  StatementContext* d = context();
  TableCursor* dt = cursor(d, t);
  QueryBlock* db = d->current_block;
  pred_root(db);
  ConditionItem* x = pred_compare(db, col(dt, "a"), num(d, 10), CMP_GREATER);
  ConditionItem* y = pred_compare(db, col(dt, "a"), num(d, 2), CMP_LESS);
  x->selectivity = 2000;
  y->selectivity = 3000;
  pred_analyse(db);
  EXPECT_EQ(std::min(x->selectivity, y->selectivity), 1);
}

TEST_F(PredTest, UserEstimatesAreClamped) {
  struct Case {
    int16_t percent;
    uint16_t want;
  } cases[] = {{-5, 0}, {0, 0}, {1, 256}, {50, 12800}, {100, 25600}, {250, 25600}};
  pred_root(b);
  for (const Case& k : cases) {
    ConditionItem* i = pred_compare(b, col(tc, "a"), num(c, k.percent), CMP_EQUAL);
    pred_set_estimate(b, k.percent, nullptr);
    EXPECT_EQ(i->selectivity, k.want) << k.percent;
    EXPECT_TRUE(i->flags & PRED_F_FINAL);
  }
}

TEST_F(PredTest, ComparisonEstimatesBySource) {
  ColumnDef* a = column(t, "a");
  ColumnDef* bc = column(t, "b");
  a->estimate[0] = 512;
  bc->estimate[0] = 2560;
  uint16_t source = 0;
  // column = column: the product of the per-column selectivities.
  EXPECT_EQ(pred_compare_estimate(col(tc, "a"), col(tc, "b"), CMP_EQUAL, PRED_ALL_SOURCES, &source),
            512u * 2560 / 25600);
  EXPECT_EQ(source, 2);
  // Without an index: a guess of 25% for ranges, the column's base for =.
  EXPECT_EQ(pred_compare_estimate(col(tc, "a"), num(c, 3), CMP_GREATER, PRED_ALL_SOURCES, &source), 6400);
  EXPECT_EQ(source, 1);
  EXPECT_EQ(pred_compare_estimate(num(c, 3), num(c, 3), CMP_EQUAL, PRED_ALL_SOURCES, &source), 1280);
  // With an index on a: the fraction of the keys.
  index(t, {"a"});
  uint16_t gt = pred_compare_estimate(col(tc, "a"), num(c, 15), CMP_GREATER, PRED_ALL_SOURCES, &source);
  EXPECT_EQ(source, 16);
  EXPECT_NEAR(gt, 25600 * 5 / 20, 1300);
  uint16_t le = pred_compare_estimate(col(tc, "a"), num(c, 15), CMP_LESS | CMP_EQUAL, PRED_ALL_SOURCES, &source);
  EXPECT_NEAR(le, 25600 * 15 / 20, 1300);
  uint16_t eq = pred_compare_estimate(col(tc, "a"), num(c, 7), CMP_EQUAL, PRED_ALL_SOURCES, &source);
  EXPECT_EQ(source, 16);
  EXPECT_NEAR(eq, 25600 / 20, 700);
  uint16_t ne = pred_compare_estimate(col(tc, "a"), num(c, 7), CMP_GREATER | CMP_LESS, PRED_ALL_SOURCES, &source);
  EXPECT_EQ(ne, 25600 - eq);
  // A unique single key column: no row but one.
  index(t, {"a"}, INDEX_UNIQUE);
  EXPECT_EQ(pred_equal_estimate(col(tc, "a"), num(c, 7), PRED_ALL_SOURCES, &source), 0);
  EXPECT_EQ(source, 4);
}

TEST_F(PredTest, EstimatesRiseAtOnceAndFallSlowly) {
  hash_est_create(db_current);
  ColumnRef* ref = tcur_column_ref_add(tc, column(t, "b"));
  Value* v = num(c, 3);
  val_eval(v);
  // 7/8 of the way up at once; 1/8 of the way down, only when allowed.
  estimate_record(ref, v, 8000, 0);
  EXPECT_EQ(+ref->column->estimate[0], 8000);
  estimate_record(ref, v, 16000, 0);
  EXPECT_EQ(+ref->column->estimate[0], 16000 - 8000 / 8);
  uint16_t e = ref->column->estimate[0];
  estimate_record(ref, v, 1000, 0);
  EXPECT_EQ(+ref->column->estimate[0], e);
  estimate_record(ref, v, 1000, 1);
  EXPECT_EQ(+ref->column->estimate[0], e - (e - 1000) / 8);
  EXPECT_EQ(estimate_lookup(ref, v), 16000);
  EXPECT_EQ(estimate_base(ref), 9);
  // The estimate functions read the same estimate and its source.
  uint16_t source = 0;
  EXPECT_EQ(pred_estimate_for_functions(col(tc, "b"), v, CMP_EQUAL, &source), 16000u);
  EXPECT_EQ(source, 8);
  // The estimate functions read the same estimate and its source (for a
  // column value that is not NULL: one of the current row).
  Value* cb = col(tc, "b");
  cb->d.i32 = 1;
  cb->state = (uint8_t)((cb->state | VAL_VALID) & ~VAL_NULL);
  auto call = [&](ValueEval eval, uint16_t type) {
    Value* n = val_alloc(nullptr, 2);
    n->slots[0].arg = cb;
    n->slots[1].arg = v;
    val_set_type(n, type, type == TYPE_VARCHAR ? 10 : 0, 0);
    n->eval = eval;
    n->state |= VAL_OWN_NULLS;
    val_eval(n);
    return n;
  };
  Value* est = call(fsys_estimate, TYPE_FLOAT);
  EXPECT_FLOAT_EQ(est->d.f32, 16000 / 256.0f);
  val_free(est);
  Value* src = call(fsys_estimatesource, TYPE_VARCHAR);
  EXPECT_STREQ(val_text(src), "Value");
  type_clear(src);
  val_free(src);
  estimate_drop_all();
  EXPECT_EQ(+ref->column->estimate[0], 0);
  EXPECT_EQ(estimate_lookup(ref, v), 0);
}

TEST_F(PredTest, FeedbackOfALargeTableIsComputedWithoutOverflow) {
  // count x 25600 passes 2^31 for a count above 83886: the observation of a
  // scan that met 100000 of 200000 rows is 50%.
  hash_est_create(db_current);
  TableDef* big = table("big", {{"k"}});
  StatementContext* d = context();
  TableCursor* bt = cursor(d, big);
  QueryBlock* db = d->current_block;
  pred_root(db);
  ConditionItem* eq = pred_compare(db, col(bt, "k"), col(tc, "a"), CMP_EQUAL);
  ConditionItem* scan = pred_new_item(db, PRED_SCAN_NEXT);
  scan->u.scan.node = bt;
  scan->on_true = eq;
  eq->on_true = nullptr;
  bt->position = 60;
  tc->position = 40;
  big->storage->row_count = 200000;
  eq->u.cmp.matches = 100000;
  pexec_feed_estimates(scan, 1);
  EXPECT_EQ(+column(big, "k")->estimate[0], 12800);
}

}  // namespace
