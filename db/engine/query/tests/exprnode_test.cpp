// Expression nodes: shared constants, folding, conversions to a type, the
// changed-value node, subquery correlation and the release of run-time values.
#include "engine/query/tests/expr_fixture.h"

#include "engine/catalog/catalog.h"
#include "engine/values/strtypes.h"

namespace exprtest {
namespace {

class ExprNodeTest : public ExprTest {};

TEST_F(ExprNodeTest, EqualConstantsAreOneNodeUntilTheStatementRuns) {
  Value* a = i32(5);
  EXPECT_EQ(i32(5), a);
  EXPECT_NE(i32(6), a);
  EXPECT_NE(i16(5), a);  // another type
  EXPECT_EQ(str("abc"), str("abc"));
  EXPECT_NE(str("abc"), str("abd"));
  Value* n = null();
  EXPECT_EQ(null(), n);
  EXPECT_TRUE(a->node & NODE_CONSTANT);
  EXPECT_TRUE((a->state & (VAL_VALID | VAL_NULL)) == VAL_VALID);
  EXPECT_FALSE(a->state & VAL_LISTED);
  // While the statement runs nothing is merged and new constants are the
  // context's own.
  block->flags |= QB_OPEN;
  Value* b = i32(5);
  EXPECT_NE(b, a);
  EXPECT_TRUE(b->state & VAL_LISTED);
  Value* n2 = null();
  EXPECT_NE(n2, n);
  EXPECT_TRUE(n2->state & VAL_LISTED);
  // Releasing the run-time values drops exactly the context's own ones.
  expr_release_context(ctx);
  EXPECT_EQ(ctx->values, n);
  block->flags = 0;
  EXPECT_EQ(i32(5), a);
}

TEST_F(ExprNodeTest, AnExpressionOverConstantsFoldsWhenBound) {
  Value* three = expr_binary(ctx, sig_add, i32(1), i32(2));
  EXPECT_TRUE(three->node & NODE_CONSTANT);
  EXPECT_EQ(three->owner, nullptr);
  EXPECT_EQ(text(three), "3");
  EXPECT_EQ(block->values, nullptr);  // nothing left in the block
  EXPECT_EQ(i32(3), three);           // the folded value is the shared constant 3
  // Over a variable: not folded, and an equal node is shared.
  Value* x = var(TYPE_INT);
  Value* e1 = expr_binary(ctx, sig_add, x, i32(1));
  Value* e2 = expr_binary(ctx, sig_add, x, i32(1));
  EXPECT_FALSE(e1->node & NODE_CONSTANT);
  EXPECT_EQ(e1, e2);
  EXPECT_EQ(e1->owner, block);
  EXPECT_EQ(block->values, e1);
  set_i32(x, 41);
  EXPECT_EQ(text(e1), "42");
  // Never-folded nodes go to the aggregate list, not the value chain.
  Value* args[2] = {i32(1), i32(2)};
  Value* agg = expr_function(ctx, args, 2, sig_add, 1);
  EXPECT_FALSE(agg->node & NODE_CONSTANT);
  EXPECT_EQ(block->aggregate_list, agg);
}

TEST_F(ExprNodeTest, ConversionsToATypeKeepCopyOrConvert) {
  Value* s = var(TYPE_SMALLINT);
  EXPECT_EQ(expr_convert(ctx, s, &type_ops_smallint, 2), s);
  Value* v = var(TYPE_VARCHAR, 10);
  Value* c = expr_convert(ctx, v, &type_ops_varchar, 20);
  EXPECT_NE(c, v);
  EXPECT_EQ(c->size, 20);
  EXPECT_EQ(c->slots[0].arg, v);
  // A decimal to its own type always gets a copy node that re-applies the size.
  Value* d = var(TYPE_DECIMAL, 7, 3);
  Value* dc = expr_convert(ctx, d, d->type, d->size);
  EXPECT_NE(dc, d);
  uint8_t packed[4] = {0x00, 0x01, 0x23, 0x4C};  // 1.234 (precision 7, scale 3)
  val_invalidate(d);
  type_from_host(d, packed, (uint16_t)(7 | 3 << 8));
  d->state |= VAL_VALID;
  Value* narrowed = expr_convert(ctx, d, &type_ops_decimal, (uint16_t)(5 | 1 << 8));
  EXPECT_EQ(text(narrowed), "1.2");
  // The NULL constant converts to itself; a cast of it is a typed NULL.
  EXPECT_EQ(expr_convert(ctx, null(), &type_ops_int, 4), null());
  Value* typed = expr_cast(ctx, null(), TYPE_INT, 0, 0);
  EXPECT_EQ(typed->type, &type_ops_int);
  EXPECT_EQ(text(typed), "NULL");
  // Across chains the conversion table serves; a constant folds.
  Value* n = expr_coerce(ctx, str("42"), TYPE_INT);
  EXPECT_TRUE(n->node & NODE_CONSTANT);
  EXPECT_EQ(text(n), "42");
  EXPECT_EQ(err_pending(), STATUS_OK);
}

// An integer converted to a decimal of a declared precision and scale (a
// column's type, a CAST) is rounded to it; one with more integer digits than
// the size holds is refused with 22003 and the node stays NULL, for a
// constant when it is bound and for a variable when it is evaluated.
TEST_F(ExprNodeTest, IntegersToADeclaredDecimalAreRoundedOrRefused) {
  const Status range = status_from_sqlstate("22003");
  struct Case {
    int32_t value;
    uint16_t code, precision, scale;
    const char* result;  // "NULL": refused with 22003
  } cases[] = {
      {999999, TYPE_INT, 8, 2, "999999"},  {1000000, TYPE_INT, 8, 2, "NULL"},
      {-1000000, TYPE_INT, 8, 2, "NULL"},  {-999999, TYPE_INT, 8, 2, "-999999"},
      {99, TYPE_SMALLINT, 3, 1, "99"},     {100, TYPE_SMALLINT, 3, 1, "NULL"},
      {12345, TYPE_INT, 5, 0, "12345"},    {123456, TYPE_INT, 5, 0, "NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const uint16_t size = (uint16_t)(c.precision | c.scale << 8);
    const Status expected = strcmp(c.result, "NULL") == 0 ? range : STATUS_OK;
    err_set(0);
    Value* constant = c.code == TYPE_INT ? i32(c.value) : i16((int16_t)c.value);
    Value* folded = expr_convert(ctx, constant, &type_ops_decimal, size);
    EXPECT_EQ(err_pending(), expected);
    EXPECT_EQ(text(folded), c.result);
    err_set(0);
    Value* column = var(c.code);
    if (c.code == TYPE_INT) set_i32(column, c.value);
    else set_i16(column, (int16_t)c.value);
    Value* converted = expr_convert(ctx, column, &type_ops_decimal, size);
    EXPECT_EQ(text(converted), c.result);
    EXPECT_EQ(err_pending(), expected);
  }
  err_set(0);
}

TEST_F(ExprNodeTest, TheChangedValueNodeCarriesOnlyNewValues) {
  Value* col = var(TYPE_INT);
  Value* prev = expr_previous_value(ctx, col);
  ASSERT_NE(prev, nullptr);
  EXPECT_EQ(block->ordering_node, prev);
  EXPECT_EQ(expr_previous_value(ctx, col), prev);
  EXPECT_EQ(expr_previous_value(ctx, var(TYPE_INT)), nullptr);
  std::vector<std::string> seen;
  for (int x : {5, 5, 7}) {
    set_i32(col, x);
    seen.push_back(text(prev));
  }
  set_null(col);
  seen.push_back(text(prev));
  set_i32(col, 7);
  seen.push_back(text(prev));  // the NULL row left the last value in place
  EXPECT_EQ(seen, (std::vector<std::string>{"5", "NULL", "7", "NULL", "NULL"}));
}

TEST_F(ExprNodeTest, ASubqueryDependsOnTheOuterValuesItUses) {
  QueryBlock* sub = new_block();
  sub->parent = block;
  block->first_child = sub;
  Value* outer1 = var(TYPE_INT);
  Value* outer2 = var(TYPE_INT);
  outer1->owner = outer2->owner = block;
  Value* own = var(TYPE_INT);
  own->owner = sub;
  expr_note_reference(sub, outer1);
  expr_note_reference(sub, outer2);
  expr_note_reference(sub, outer1);  // once only
  expr_note_reference(sub, own);     // the block's own value: no cell
  expr_note_reference(sub, i32(3));  // a constant: no cell
  EXPECT_EQ(expr_outer_refs(sub, nullptr, 0), 2);
  EXPECT_EQ(expr_block_in_tree(sub, block), 1);
  EXPECT_EQ(expr_block_in_tree(block, sub), 0);
  set_i32(outer1, 1);
  set_i32(outer2, 2);
  set_i32(own, 3);
  ctx->current_block = block;
  Value* exists = expr_subquery_value(ctx, sub);
  EXPECT_EQ(exists->slot_count, 2);
  EXPECT_EQ(sub->table_anchor, exists);
  val_eval(exists);
  EXPECT_TRUE(exists->state & VAL_VALID);
  val_invalidate(own);  // the subquery's own rows move: still valid
  EXPECT_TRUE(exists->state & VAL_VALID);
  val_invalidate(outer2);
  EXPECT_FALSE(exists->state & VAL_VALID);
  val_eval(exists);
  val_invalidate(outer1);
  EXPECT_FALSE(exists->state & VAL_VALID);
  EXPECT_EQ(expr_subquery_value(ctx, nullptr), null());
}

TEST_F(ExprNodeTest, ScalarSubqueryItemsEvaluateTheirCorrelationFirst) {
  QueryBlock* sub = new_block();
  sub->parent = block;
  Value* item = var(TYPE_INT);
  auto* entry = static_cast<SelectEntry*>(mem_alloc(ctx, TCUR_TAG_SELECT_ENTRY, sizeof(SelectEntry)));
  entry->value = item;
  sub->select_list = entry;
  EXPECT_EQ(expr_subquery_items(ctx, nullptr), nullptr);
  SelectEntry* list = expr_subquery_items(ctx, sub);
  ASSERT_EQ(list, entry);
  Value* wrapped = entry->value;
  EXPECT_EQ(wrapped->slots[0].arg, sub->table_anchor);
  EXPECT_EQ(wrapped->slots[1].arg, item);
  EXPECT_EQ(expr_lookup_or_null(ctx, sub), wrapped);
  EXPECT_EQ(expr_lookup_or_null(ctx, block), null());
}

TEST_F(ExprNodeTest, ColumnValuesComeFromTheCursorRow) {
  ColumnDef col[2] = {};
  col[0].type = &type_ops_int;
  col[0].length = 4;
  col[0].position = 0;
  col[1].type = &type_ops_varchar;
  col[1].length = 12;
  col[1].position = 1;
  TableDef table = {};
  table.column_count = 2;
  TableCursor cursor = {};
  cursor.table = &table;
  cursor.block = block;
  ColumnRef r1 = {&col[1], nullptr, &cursor};
  Value* v = expr_column(&r1);
  EXPECT_EQ(v->type, &type_ops_varchar);
  EXPECT_EQ(v->size, 12);
  EXPECT_TRUE(v->state & VAL_COLUMN);
  EXPECT_EQ(vec_get(cursor.row, 1), v);
  EXPECT_EQ(expr_column_source(v), &r1);
  EXPECT_EQ(expr_column(&r1), v);
  EXPECT_EQ(expr_find_column_use(&r1), nullptr);
  // A grouping value over the column is found.
  Value* g = val_alloc(ctx, 1);
  g->slots[0].arg = v;
  block->group_list = g;
  EXPECT_EQ(expr_find_column_use(&r1), g);
  // Column values are never shared as equal nodes.
  ColumnRef r0 = {&col[0], nullptr, &cursor};
  Value* c0 = expr_column(&r0);
  EXPECT_NE(c0, v);
  block->group_list = nullptr;
  mem_free(g);
}

TEST_F(ExprNodeTest, HostConversionsAreKeptUntilTheBufferChanges) {
  ExprHostBinding b = {};
  b.value = var(TYPE_DOUBLE);
  double x = 12.5;
  set_host(b.value, &x, 8);
  Value* n = expr_host_conversion(ctx, &b, TYPE_STRING, 10);
  EXPECT_EQ(n->type->code, TYPE_STRING);
  EXPECT_EQ(n->size, 9);
  EXPECT_EQ(text(n), "12.5");
  EXPECT_EQ(expr_host_conversion(ctx, &b, TYPE_STRING, 10), n);
  Value* m = expr_host_conversion(ctx, &b, TYPE_STRING, 6);
  EXPECT_EQ(m->size, 5);
  // A value of the host type needs no node.
  ExprHostBinding same = {};
  same.value = var(TYPE_INT);
  set_i32(same.value, 3);
  EXPECT_EQ(expr_host_conversion(ctx, &same, TYPE_INT, 4), same.value);
  char out[8];
  EXPECT_EQ(val_get_host(m, out, sizeof out, 0), 5);
}

TEST_F(ExprNodeTest, FreeingAVectorDropsOnlyContextOwnedEntries) {
  ValueVector* vec = vec_alloc(ctx, 2);
  Value* owned = var(TYPE_INT);
  owned->state |= VAL_LISTED;
  vec_set(vec, 0, owned);
  EXPECT_EQ(expr_free_vector(vec), nullptr);  // only context-owned: freed
  ValueVector* vec2 = vec_alloc(ctx, 2);
  Value* kept = var(TYPE_INT);
  vec_set(vec2, 0, owned);
  vec_set(vec2, 1, kept);
  EXPECT_EQ(expr_free_vector(vec2), vec2);
  EXPECT_EQ(vec_get(vec2, 0), nullptr);
  EXPECT_EQ(vec_get(vec2, 1), kept);
}

}  // namespace
}  // namespace exprtest
