// The values of the row an insert or update is about to write.
#include "engine/catalog/dmlrow.h"

#include "engine/catalog/catalog.h"
#include "engine/query/exprnode.h"
#include "engine/query/typeops.h"
#include "engine/query/valvec.h"

extern "C" {

Value* dml_new_row_column(TableCursor* node, ColumnDef* column) {
  if (!node || !column) return nullptr;
  StatementContext* context = node->block->context;
  QueryBlock* saved = context->current_block;
  // The column reference and the expression nodes are made in the context's current block, so the
  // node's block is put in place first and the caller's restored at the end.
  context->current_block = node->block;
  ColumnRef* ref = tcur_column_ref_add(node, column);
  Value* v = ref ? expr_column(ref) : nullptr;
  Value* copy = v ? expr_copy(context, v) : nullptr;
  if (copy) {
    // The evaluate routine is replaced on the copy only; the column's own expression node goes on
    // giving the current value.
    copy->eval = dml_new_row_value;
    copy->state |= VAL_OWN_NULLS;
    copy->node |= NODE_LEAF;
  }
  context->current_block = saved;
  return copy;
}

void dml_new_row_value(Value* node) {
  Value* chosen = val_eval_slot(&node->slots[0]);
  ColumnRef* ref = expr_column_source(node->slots[0].arg);
  if (ref && ref->cursor && ref->cursor->changes && ref->column &&
      ref->column->position < ref->cursor->changes->count) {
    Value* change = vec_get(ref->cursor->changes, ref->column->position);
    // An empty entry means the column was not assigned: a current value of 5 stays 5, while an
    // entry holding 7 replaces it.
    if (change) chosen = val_eval(change);
  }
  if (chosen && !(chosen->state & VAL_NULL)) type_assign(node, chosen);
}

}  // extern "C"
