// Catalog rows written through the row operations (see catrows.h).
#include "engine/catalog/catrows.h"

#include "engine/catalog/catalog.h"
#include "engine/catalog/sqlca.h"
#include "engine/query/pexec.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/status.h"
#include "engine/base/memheap.h"
#include "engine/storage/rowlock.h"

// Null is a constant initialiser, set before any dynamic initialisation runs, so a hook installed
// by another file's static initialiser is never overwritten here. An unset hook skips its step,
// and the routines below then judge the result by the pending status alone.
void (*cat_row_insert_hook)(StatementContext* context) = nullptr;
void (*cat_row_update_hook)(StatementContext* context, TableCursor* node, const RowId* row) = nullptr;
void (*cat_row_delete_hook)(StatementContext* context, TableCursor* node, const RowId* row) = nullptr;
void (*cat_commit_before_ddl_hook)(void) = nullptr;
void (*cat_commit_after_ddl_hook)(void) = nullptr;

namespace {

// Only the entries are emptied; the vector and its count stay for the next assignments. An entry
// left behind would be written into the next row changed through this node.
void clear_changes(TableCursor* node) {
  if (!node || !node->changes) return;
  for (uint16_t i = 0; i < node->changes->count; i++) vec_set(node->changes, i, nullptr);
}

bool ok() { return !status_is_error(err_pending()); }

// The row the plan stands on, locked for the change.
bool lock_current(StatementContext* c, TableCursor* node, RowId* row) {
  RowId* at = pexec_current_row_id(c);
  if (!at || at->slot == ROW_NO_SLOT) return false;
  *row = *at;
  // A refused lock is reported with the node's table, and the false result keeps the caller from
  // running its hook on a row it does not hold.
  if (Status s = lock_row_exclusive_wait(row)) {
    stmt_status_with_user(s, node->table);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

TableCursor* cat_row_node(StatementContext* context) {
  return context && context->main_block ? context->main_block->table_nodes : nullptr;
}

void cat_row_fetch_all(StatementContext* context) {
  TableCursor* node = cat_row_node(context);
  if (!node) return;
  for (ColumnDef* c = node->table->columns; c; c = c->next) tcur_fetch_column(tcur_column_ref_add(node, c));
}

int16_t cat_row_insert(StatementContext* context) {
  TableCursor* node = cat_row_node(context);
  if (!node || !ok()) return 0;
  // The insert hook gets no table node and works on the context's current block, so that block is
  // switched to the node's own for the call and restored afterwards.
  QueryBlock* saved = context->current_block;
  context->current_block = node->block;
  if (cat_row_insert_hook) cat_row_insert_hook(context);
  context->current_block = saved;
  // Reached after a failed insert too, so the refused values do not leak into the next row.
  clear_changes(node);
  return ok() ? 1 : 0;
}

int16_t cat_row_update_current(StatementContext* context) {
  TableCursor* node = cat_row_node(context);
  if (!node || !ok()) return 0;
  RowId row;
  if (lock_current(context, node, &row) && cat_row_update_hook) cat_row_update_hook(context, node, &row);
  clear_changes(node);
  return ok() ? 1 : 0;
}

int16_t cat_row_delete_current(StatementContext* context) {
  TableCursor* node = cat_row_node(context);
  if (!node || !ok()) return 0;
  RowId row;
  if (lock_current(context, node, &row) && cat_row_delete_hook) cat_row_delete_hook(context, node, &row);
  return ok() ? 1 : 0;
}

}  // extern "C"
