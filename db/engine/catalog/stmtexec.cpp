// Statement execution support.
#include "engine/catalog/stmtexec.h"

#include "engine/catalog/catalog.h"
#include "engine/catalog/qcompile.h"
#include "engine/catalog/sqlca.h"
#include "engine/query/pexec.h"
#include "engine/query/exprnode.h"
#include "engine/query/valvec.h"

extern "C" {

// A subquery: a new block under the current block (after its last nested
// block), the query compiled into it; null when it cannot be compiled.
QueryBlock* stmt_compile_nested_block(StatementContext* context, void* query) {
  if (sqlca_error_pending() || !query) return nullptr;
  QueryBlock* parent = context->current_block;
  QueryBlock* b = tcur_query_block_new(context);
  b->flags |= QB_SUBQUERY;
  b->parent = parent;
  QueryBlock** link = &parent->first_child;
  while (*link) link = &(*link)->next_sibling;
  *link = b;
  context->current_block = b;
  query_compile_expression(context, query);
  context->current_block = parent;
  return sqlca_error_pending() ? nullptr : b;
}

int16_t stmt_value_may_be_null(Value* v) {
  if (!v) return 1;
  if (v->node & NODE_CONSTANT) return (v->state & VAL_NULL) ? 1 : 0;
  if (v->state & VAL_COLUMN) {
    ColumnRef* r = expr_column_source(v);
    if (!r || !r->column) return 1;
    return (r->column->flags & COLUMN_NULLABLE) || (r->cursor && (r->cursor->marks & TCUR_MARK_NULL_SIDE)) ? 1 : 0;
  }
  if (!v->slot_count) return 1;
  for (uint16_t i = 0; i < v->slot_count; i++)
    if (stmt_value_may_be_null(v->slots[i].arg)) return 1;
  return 0;
}

}  // extern "C"
