// Statement execution support.
#include "engine/catalog/stmtexec.h"

#include "engine/catalog/catalog.h"
#include "engine/query/exprnode.h"
#include "engine/query/valvec.h"

extern "C" {

// Subqueries are compiled by the query compiler, which is not built yet: no
// nested block can be made, and the caller reports the subquery as an
// expression that yields no value.
QueryBlock* stmt_compile_nested_block(StatementContext*, void*) { return nullptr; }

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
