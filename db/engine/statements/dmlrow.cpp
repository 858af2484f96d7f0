// The values of the row an insert or update is about to write, and the
// row locks of FETCH FOR UPDATE.
#include "engine/statements/dmlrow.h"

#include "engine/catalog/catalog.h"
#include "engine/catalog/sqlca.h"
#include "engine/query/pexec.h"
#include "engine/base/memheap.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablescan.h"
#include "engine/values/exprnode.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"

extern "C" {

Value* dml_new_row_column(TableCursor* node, ColumnDef* column) {
  if (!node || !column) return nullptr;
  StatementContext* context = node->block->context;
  QueryBlock* saved = context->current_block;
  // The node's block is made current while the reference and the copy are built, since it may
  // differ from the block being worked on. No path returns before the old one is put back, so a
  // failed step restores it too.
  context->current_block = node->block;
  ColumnRef* ref = tcur_column_ref_add(node, column);
  Value* v = ref ? expr_column(ref) : nullptr;
  Value* copy = v ? expr_copy(context, v) : nullptr;
  if (copy) {
    // Only the copy gets this routine; the value it was copied from still yields the column's
    // current value.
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
  // A position at or past the vector's count, such as position 3 with a count of 3, keeps the
  // value evaluated from slot 0, and so does an empty entry.
  if (ref && ref->cursor && ref->cursor->changes && ref->column &&
      ref->column->position < ref->cursor->changes->count) {
    Value* change = vec_get(ref->cursor->changes, ref->column->position);
    if (change) chosen = val_eval(change);
  }
  if (chosen && !(chosen->state & VAL_NULL)) type_assign(node, chosen);
}

// ---- Row locks ---------------------------------------------------------------------------

int16_t dml_lock_row(TableCursor* node, const RowId* row) {
  Status st = lock_row_exclusive_wait(row);
  if (st == 0) return 1;
  const TableDef* table = node ? node->table : nullptr;
  if (st == LOCK_STATUS_HELD)
    stmt_status_with_user(st, table);
  else
    stmt_set_status_text(st, table && table->name ? table->name->text : "");
  return 0;
}

uint8_t dml_lock_current_rows(StatementContext* cursor) {
  for (TableCursor* t = cursor->current_block->table_nodes; t; t = t->next_node) {
    if (t->marks & TCUR_MARK_NOT_TARGET) continue;
    ScanState* s = t->scan;
    if (!s || !s->current_page || s->row.slot == ROW_NO_SLOT) continue;
    if (!dml_lock_row(t, &s->row)) break;
  }
  // The status is read after the lock waits, so that a change made by the earlier holder can still
  // be noticed. A refusal ends here too and is told by the status dml_lock_row has set.
  return pexec_row_status(cursor);
}

}  // extern "C"
