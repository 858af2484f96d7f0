// Table cursors, statement contexts and query blocks: cursors found by table
// and correlation name, name errors, table nodes by row count, column
// references, select lists and sort keys, lock modes from the isolation
// level, assignment through views, key conditions, reset and free.
#include "engine/query/tests/plan_fixture.h"

namespace {

using namespace plantest;

class CursorTest : public PlanTest {
 protected:
  TableDef* t = nullptr;
  TableDef* u = nullptr;
  void SetUp() override {
    PlanTest::SetUp();
    t = table("t", {{"a"}, {"b"}});
    u = table("u", {{"a"}, {"c"}});
    fill(t, {{1, 10}, {2, 20}, {3, 30}});
    fill(u, {{1, 5}});
  }
};

TEST_F(CursorTest, CursorsByTableAndCorrelationName) {
  StatementContext* c = context();
  TableCursor* x = cursor(c, t);
  EXPECT_EQ(cursor(c, t), x);  // the same table without a name: one cursor
  TableCursor* y = cursor(c, t, "t2");
  EXPECT_NE(y, x);
  EXPECT_EQ(tcur_cursor_find(c, t, "t2"), y);
  EXPECT_EQ(tcur_cursor_by_correlation(c, "t"), x);
  // A name reused for another table: -139.
  EXPECT_EQ(tcur_cursor_new(c, u, "t2"), nullptr);
  EXPECT_EQ(err_pending(), TCUR_STATUS_NAME_REUSED);
  EXPECT_STREQ(err_argument(0), "t2");
  err_set(0);
  EXPECT_EQ(tcur_cursor_by_correlation(c, "nosuch"), nullptr);
  EXPECT_EQ(err_pending(), TCUR_STATUS_NO_CORRELATION);
  err_set(0);
}

TEST_F(CursorTest, TableNodesGoByRowCountAndColumnsResolveByName) {
  StatementContext* c = context();
  TableCursor* x = cursor(c, t);  // 3 rows
  TableCursor* y = cursor(c, u);  // 1 row: goes first
  QueryBlock* b = c->current_block;
  EXPECT_EQ(b->table_nodes, y);
  EXPECT_EQ(y->next_node, x);
  int16_t from_child = -1;
  ColumnRef* rb = tcur_resolve_column(b, nullptr, "b", &from_child);
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb->cursor, x);
  EXPECT_EQ(from_child, 0);
  EXPECT_EQ(tcur_resolve_column(b, nullptr, "b", nullptr), rb);  // the same reference again
  // "a" is in both tables: -144 without a correlation name.
  EXPECT_EQ(tcur_resolve_column(b, nullptr, "a", nullptr), nullptr);
  EXPECT_EQ(err_pending(), TCUR_STATUS_AMBIGUOUS);
  err_set(0);
  ColumnRef* ua = tcur_resolve_column(b, "u", "a", nullptr);
  ASSERT_NE(ua, nullptr);
  EXPECT_EQ(ua->cursor, y);
  // References stay ordered by column id.
  tcur_add_all_column_refs(x);
  uint16_t last = 0;
  int n = 0;
  for (ColumnRef* r = x->column_refs; r; r = r->next, n++) {
    EXPECT_GT(+r->column->column_id, last);
    last = r->column->column_id;
  }
  EXPECT_EQ(n, 2);
}

TEST_F(CursorTest, LockModesFollowTheIsolationLevel) {
  struct Case {
    int16_t level;
    uint8_t mode, flags;
  } cases[] = {{0, 0, 0}, {1, 1, SC_ISOLATION_1}, {2, 1, 0}, {3, 3, 0}};
  for (const Case& k : cases) {
    StatementContext* c = context();
    tcur_set_options(c, k.level, 1, 0);
    EXPECT_EQ(c->lock_mode, k.mode) << k.level;
    EXPECT_EQ(c->isolation_flags, k.flags) << k.level;
    EXPECT_TRUE(c->main_block->flags2 & QB2_KEYSET);
    TableCursor* x = cursor(c, t);
    EXPECT_EQ(x->scan->lock_mode, k.mode);
    EXPECT_EQ((x->scan->flags & TSCAN_WAKE_A) != 0, k.mode != 0);
  }
}

TEST_F(CursorTest, KeyConditionsSelectListsAndAReset) {
  StatementContext* c = context();
  TableCursor* x = cursor(c, t);
  ColumnRef* ra = tcur_column_ref_add(x, column(t, "a"));
  ColumnRef* rb = tcur_column_ref_add(x, column(t, "b"));
  int32_t two = 2;
  tcur_key_equals(ra, &two);
  tcur_fetch_column(rb);
  ASSERT_NE(c->current_block->select_list, nullptr);
  EXPECT_EQ(c->current_block->select_list->source, rb);
  EXPECT_EQ(show(rows(c)), "(20)");
  // A reset drops the conditions and the values; the cursor stays.
  tcur_context_reset(c);
  EXPECT_EQ(c->current_block->items, nullptr);
  EXPECT_EQ(c->current_block->select_list, nullptr);
  tcur_key_equals_text(ra, "3");
  tcur_fetch_column(rb);
  EXPECT_EQ(show(rows(c)), "(30)");
  // tcur_fetch_next reads one row after another, then resets the context.
  tcur_context_reset(c);
  tcur_select_all(c);
  int got = 0;
  while (tcur_fetch_next(c)) got++;
  EXPECT_EQ(got, 3);
  EXPECT_EQ(c->current_block->items, nullptr);
  // Ordering by a constant adds no sort key.
  tcur_add_condition(c, num(c, 1), 1);
  EXPECT_EQ(c->current_block->sort_keys, nullptr);
}

TEST_F(CursorTest, AssignmentConvertsIntoTheChangeVectorAndRefusesViewExpressions) {
  StatementContext* c = context();
  TableCursor* x = cursor(c, t);
  ColumnRef* ra = tcur_column_ref_add(x, column(t, "a"));
  tcur_column_assign_text(ra, "42");
  ASSERT_NE(+x->changes, nullptr);
  Value* v = val_eval(vec_get(x->changes, column(t, "a")->position));
  EXPECT_EQ(v->type->code, TYPE_INT);
  EXPECT_EQ(v->d.i32, 42);
  // A view whose first column is a column of t and whose second is an
  // expression: the first is followed to t, the second refused (-191).
  TableDef* view = table("v", {{"va"}, {"vx"}});
  view->kind = TABLE_KIND_VIEW;
  view->flags |= TABLE_VIEW;
  StatementContext* d = context();
  TableCursor* vc = cursor(d, view);
  QueryBlock* inner = tcur_query_block_new(d);
  d->current_block = inner;
  TableCursor* base = cursor(d, t);
  Value* ca = col(base, "a");
  tcur_select_add(d, ca);
  Value* one = num(d, 1);
  tcur_select_add(d, one);
  d->current_block = d->main_block;
  vc->next_node = base;
  ColumnRef* va = tcur_column_ref_add(vc, column(view, "va"));
  ColumnRef* vx = tcur_column_ref_add(vc, column(view, "vx"));
  EXPECT_EQ(tcur_view_base_column(va), expr_column_source(ca));
  tcur_column_assign_int(va, 7);
  ASSERT_NE(+base->changes, nullptr);
  EXPECT_EQ(val_eval(vec_get(base->changes, column(t, "a")->position))->d.i32, 7);
  EXPECT_EQ(tcur_view_base_column(vx), nullptr);
  EXPECT_EQ(err_pending(), TCUR_STATUS_VIEW_EXPRESSION);
  EXPECT_STREQ(err_argument(0), "vx");
  EXPECT_STREQ(err_argument(1), "v");
  err_set(0);
  vc->next_node = nullptr;
}

}  // namespace

namespace {

// Released values of at most two slots go onto the context's free list (its
// second value chain, a head that lies unaligned in the record) and serve
// the next small value; larger ones and values of other owners go back to
// the heap.  Freeing the context frees the list.
TEST_F(CursorTest, ReleasedSmallValuesWaitOnTheContextsFreeList) {
  StatementContext* c = context();
  EXPECT_NE(offsetof(StatementContext, free_values) % alignof(Value*), 0u);
  Value* a = val_alloc(c, 1);
  Value* b = val_alloc(c, 2);
  val_set_type(a, TYPE_INT, 0, 0);
  val_set_type(b, TYPE_INT, 0, 0);
  val_release(c, a);
  val_release(c, b);
  EXPECT_EQ((Value*)c->free_values, b);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(val_alloc(c, 0), b);  // newest first, cleared
  Value* again = val_alloc(c, 2);
  EXPECT_EQ(again, a);
  EXPECT_EQ(again->slot_count, 2);
  EXPECT_EQ(again->slots[1].arg, nullptr);
  EXPECT_EQ((Value*)c->free_values, nullptr);
  Value* big = val_alloc(c, 3);
  val_release(c, big);
  EXPECT_EQ((Value*)c->free_values, nullptr);
  // An owner that is no statement context keeps no list.
  void* other = mem_alloc(c, MEM_TAG_BYTES, 48);
  Value* o = val_alloc(other, 1);
  val_release(other, o);
  EXPECT_EQ((Value*)c->free_values, nullptr);
  // Left on the list when the context goes: freed with it.
  val_release(c, val_alloc(c, 1));
  EXPECT_NE((Value*)c->free_values, nullptr);
  mem_free(other);
}

}  // namespace
