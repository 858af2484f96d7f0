// Row changes with their locks, undo records and index entries.
#include "engine/catalog/dml.h"

#include "engine/catalog/systables.h"

#include "engine/catalog/catalog.h"
#include "engine/catalog/tcursor.h"
#include "engine/query/exprnode.h"
#include "engine/query/pexec.h"
#include "engine/query/pred.h"
#include "engine/query/typeops.h"
#include "engine/query/valvec.h"
#include "engine/server/conn.h"
#include "engine/storage/btree.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/memheap.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablepage.h"
#include "engine/storage/tablescan.h"
#include "engine/storage/undo.h"

namespace {

// The vector's entries for the changed columns taken from `changed`, the
// others from `base` (borrowed entries).
ValueVector* dml_merge(ValueVector* base, ValueVector* changed) {
  // The vector borrows its entries, so it is freed with mem_free and must go before the vectors it
  // was built from. An entry that is present but lacks NODE_CHANGED counts as unchanged: with
  // three columns and only the second marked, the result is base 0, changed 1, base 2.
  ValueVector* m = vec_alloc(nullptr, base->count);
  for (uint16_t i = 0; i < base->count; ++i) {
    Value* c = i < changed->count ? vec_get(changed, i) : nullptr;
    vec_set(m, i, c && (c->node & NODE_CHANGED) ? c : vec_get(base, i));
  }
  return m;
}

}  // namespace

extern "C" {

// The column's position indexes the row vector, while the loop counter follows key order: key
// columns at positions 2 and 0 give the vector {row[2], row[0]}. A position beyond the row vector
// gives an empty entry.
ValueVector* dml_index_keys(IndexDef* index, ValueVector* row_values) {
  ValueVector* k = vec_alloc(nullptr, index->key_count);
  for (uint16_t i = 0; i < index->key_count; ++i) {
    uint16_t pos = index->keys[i].column->position;
    vec_set(k, i, pos < row_values->count ? vec_get(row_values, pos) : nullptr);
  }
  return k;
}

// The mark decides, not a comparison of values, so assigning a key column the value it already has
// still counts as a change.
int16_t dml_index_changed(IndexDef* index, ValueVector* changed) {
  for (uint16_t i = 0; i < index->key_count; ++i) {
    uint16_t pos = index->keys[i].column->position;
    Value* v = pos < changed->count ? vec_get(changed, pos) : nullptr;
    if (v && (v->node & NODE_CHANGED)) return 1;
  }
  return 0;
}

Status dml_index_insert_all(TableDef* table, ValueVector* row_values, const RowId* row) {
  for (IndexDef* ix = table->indexes; ix; ix = ix->next) {
    ValueVector* k = dml_index_keys(ix, row_values);
    Status s = btree_insert(table, ix, k, row);
    // Freed before the status test, so that the failing path does not leak the vector.
    mem_free(k);
    if (s) return s;
  }
  return STATUS_OK;
}

Status dml_index_delete_all(TableDef* table, ValueVector* row_values, const RowId* row) {
  for (IndexDef* ix = table->indexes; ix; ix = ix->next) {
    ValueVector* k = dml_index_keys(ix, row_values);
    Status s = btree_delete(table, ix, k, row);
    mem_free(k);
    if (s) return s;
  }
  return STATUS_OK;
}

Status dml_index_replace_changed(TableDef* table, ValueVector* old_values, ValueVector* new_values,
                                 ValueVector* changed, const RowId* row) {
  for (IndexDef* ix = table->indexes; ix; ix = ix->next) {
    // An index without a marked key column keeps its entry, so an update of other columns alone
    // costs no B-tree work.
    if (!dml_index_changed(ix, changed)) continue;
    // Here ok is the old key vector, not a success flag, and nk the new one.
    ValueVector* ok = dml_index_keys(ix, old_values);
    ValueVector* nk = dml_index_keys(ix, new_values);
    Status s = btree_replace(table, ix, ok, nk, row);
    mem_free(ok);
    mem_free(nk);
    if (s) return s;
  }
  return STATUS_OK;
}

Status dml_insert_row(TableDef* table, ValueVector* values, RowId* out) {
  // A table whose stored check did not parse takes no new rows.
  if (!cat_table_check_change(table)) return err_pending();
  RowId row{0, ROW_NO_SLOT};
  // The row is stored first because the lock, the index entries and the undo record all refer to
  // it by its row id.
  row_insert_image(&row, table, values);
  if (Status s = lock_row_exclusive(&row, 1)) {
    // Neither index entries nor an undo record exist yet, so removing the row is the whole
    // cleanup.
    row_delete_now(&row, table);
    return s;
  }
  if (Status s = dml_index_insert_all(table, values, &row)) {
    // A refused entry: the entries made so far and the row go again (a
    // delete of an entry never made answers "no such entry").
    for (IndexDef* ix = table->indexes; ix; ix = ix->next) {
      ValueVector* k = dml_index_keys(ix, values);
      // The result is ignored so that the status of the refused insert is what the caller gets.
      btree_delete(table, ix, k, &row);
      mem_free(k);
    }
    row_delete_now(&row, table);
    lock_row_release(&row);
    return s;
  }
  // Recorded only once every index has accepted the row. A refused insert has already been taken
  // back by hand above and must not leave a record that would reverse it again.
  undo_record_insert(&row, table);
  if (out) *out = row;
  return STATUS_OK;
}

Status dml_delete_row(TableDef* table, const RowId* row) {
  if (Status s = lock_row_exclusive(row, 1)) return s;
  ValueVector* old = vec_for_table(table);
  // The old values are read under the lock and before anything is removed, since the index keys to
  // delete are built from them.
  row_read_values(row, table, old);
  // Recorded before the first index entry goes, so that a deletion failing at a later index can
  // still be reversed.
  undo_record_delete(row, table);
  Status s = dml_index_delete_all(table, old, row);
  vec_free(old);
  if (s) return s;
  bool temp = table->kind == TABLE_KIND_TEMP;
  // Without DBO1_UNDO every row goes at once. With it, a temporary table's row goes at once only
  // while undo for temporary tables is off; in the remaining cases the row is just marked.
  if ((temp && undo_temp_tables_off()) || !(db_current->options[0] & DBO1_UNDO))
    row_delete_now(row, table);
  else
    row_delete(row, table);
  return STATUS_OK;
}

Status dml_update_row(TableDef* table, const RowId* row, ValueVector* new_values) {
  if (!cat_table_check_change(table)) return err_pending();
  if (Status s = lock_row_exclusive(row, 1)) return s;
  ValueVector* old = vec_for_table(table);
  row_read_values(row, table, old);
  undo_record_update(old, new_values, row, table);
  // A key over several columns needs the unchanged ones as well: for an index on (a, b) and a row
  // (1, 2) whose b becomes 5, the old key is (1, 2) and the new key (1, 5), with the 1 taken from
  // the old row.
  ValueVector* merged = dml_merge(old, new_values);
  Status s = dml_index_replace_changed(table, old, merged, new_values, row);
  mem_free(merged);
  // The row is written only after every affected index has taken its new key, so a duplicate key
  // leaves the stored row as it was. Entries already replaced in earlier indexes are left to the
  // undo record made above.
  if (!s) row_update_values(row, table, new_values);
  vec_free(old);
  return s;
}

int16_t dml_find_row(TableDef* table, ValueVector* match, RowId* out) {
  // The replay cursor: a statement context over the table with an equality
  // (or an is-null test) on every column the key gives, run to its first row.
  // The cursor holds one use of the table, dropped when it is freed.
  Status st = 0;
  cat_table_use(table->id, &st);
  StatementContext* c = tcur_context_new(nullptr);
  TableCursor* cursor = tcur_cursor_new(c, table, nullptr);
  int16_t found = 0;
  if (cursor) {
    QueryBlock* b = c->current_block;
    pred_root(b);
    for (ColumnDef* col = table->columns; col; col = col->next) {
      Value* want = col->position < match->count ? vec_get(match, col->position) : nullptr;
      if (!want) continue;
      Value* have = expr_column(tcur_column_ref_add(cursor, col));
      // An SQL equality with NULL is never true, so a NULL in the key needs the is-null test or
      // the row would not be found.
      if (want->state & VAL_NULL) pred_is_null(b, have);
      else pred_compare(b, have, want, CMP_EQUAL);
    }
    pexec_open(c);
    if (pexec_fetch_next(c)) {
      // The id is copied out before the context that supplied it is freed below.
      if (out) *out = *pexec_current_row_id(c);
      found = 1;
    }
  }
  tcur_context_free(c);
  return found;
}

}  // extern "C"
