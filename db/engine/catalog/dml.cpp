// Row changes with their locks, undo records and index entries.
#include "engine/catalog/dml.h"

#include "engine/catalog/catalog.h"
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
  ValueVector* m = vec_alloc(nullptr, base->count);
  for (uint16_t i = 0; i < base->count; ++i) {
    Value* c = i < changed->count ? vec_get(changed, i) : nullptr;
    vec_set(m, i, c && (c->node & NODE_CHANGED) ? c : vec_get(base, i));
  }
  return m;
}

struct DmlFind {
  TableDef* table;
  ValueVector* match;
  RowId found;
};

bool dml_row_matches(ValueVector* match, ValueVector* row) {
  for (uint16_t i = 0; i < match->count; ++i) {
    Value* want = vec_get(match, i);
    if (!want) continue;
    Value* have = i < row->count ? vec_get(row, i) : nullptr;
    if (!have) return false;
    bool want_null = (want->state & VAL_NULL) != 0, have_null = (have->state & VAL_NULL) != 0;
    if (want_null || have_null) {
      if (want_null != have_null) return false;
      continue;
    }
    if (type_compare(have, want) != CMP_EQUAL) return false;
  }
  return true;
}

// Answers a nonzero status on the first match so that the scan stops.
Status dml_find_visit(const RowId* row, void* context) {
  auto* f = static_cast<DmlFind*>(context);
  ValueVector* values = vec_for_table(f->table);
  row_read_values(row, f->table, values);
  bool hit = dml_row_matches(f->match, values);
  vec_free(values);
  if (!hit) return STATUS_OK;
  f->found = *row;
  return STATUS_INTERNAL;
}

}  // namespace

extern "C" {

ValueVector* dml_index_keys(IndexDef* index, ValueVector* row_values) {
  ValueVector* k = vec_alloc(nullptr, index->key_count);
  for (uint16_t i = 0; i < index->key_count; ++i) {
    uint16_t pos = index->keys[i].column->position;
    vec_set(k, i, pos < row_values->count ? vec_get(row_values, pos) : nullptr);
  }
  return k;
}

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
    if (!dml_index_changed(ix, changed)) continue;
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
  RowId row{0, ROW_NO_SLOT};
  row_insert_image(&row, table, values);
  if (Status s = lock_row_exclusive(&row, 1)) {
    row_delete_now(&row, table);
    return s;
  }
  if (Status s = dml_index_insert_all(table, values, &row)) {
    // A refused entry: the entries made so far and the row go again (a
    // delete of an entry never made answers "no such entry").
    for (IndexDef* ix = table->indexes; ix; ix = ix->next) {
      ValueVector* k = dml_index_keys(ix, values);
      btree_delete(table, ix, k, &row);
      mem_free(k);
    }
    row_delete_now(&row, table);
    lock_row_release(&row);
    return s;
  }
  undo_record_insert(&row, table);
  if (out) *out = row;
  return STATUS_OK;
}

Status dml_delete_row(TableDef* table, const RowId* row) {
  if (Status s = lock_row_exclusive(row, 1)) return s;
  ValueVector* old = vec_for_table(table);
  row_read_values(row, table, old);
  undo_record_delete(row, table);
  Status s = dml_index_delete_all(table, old, row);
  vec_free(old);
  if (s) return s;
  bool temp = table->kind == TABLE_KIND_TEMP;
  if ((temp && undo_temp_tables_off()) || !(db_current->options[0] & DBO1_UNDO))
    row_delete_now(row, table);
  else
    row_delete(row, table);
  return STATUS_OK;
}

Status dml_update_row(TableDef* table, const RowId* row, ValueVector* new_values) {
  if (Status s = lock_row_exclusive(row, 1)) return s;
  ValueVector* old = vec_for_table(table);
  row_read_values(row, table, old);
  undo_record_update(old, new_values, row, table);
  ValueVector* merged = dml_merge(old, new_values);
  Status s = dml_index_replace_changed(table, old, merged, new_values, row);
  mem_free(merged);
  if (!s) row_update_values(row, table, new_values);
  vec_free(old);
  return s;
}

int16_t dml_find_row(TableDef* table, ValueVector* match, RowId* out) {
  DmlFind f{table, match, RowId{0, ROW_NO_SLOT}};
  Status s = tscan_each_row(table, 0, dml_find_visit, &f);
  if (s != STATUS_INTERNAL || f.found.slot == ROW_NO_SLOT) return 0;
  if (out) *out = f.found;
  return 1;
}

}  // extern "C"
