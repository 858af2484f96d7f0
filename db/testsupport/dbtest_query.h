// Hand-built queries for tests and benchmarks of query processing: columns
// found by name, column references and constants of a statement context,
// and indexes built over the rows a table already holds.
#pragma once
#include <stdint.h>
#include <string.h>

#include "engine/catalog/catalog.h"
#include "engine/query/tcursor.h"
#include "engine/storage/btree.h"
#include "engine/values/exprnode.h"

namespace dbtest {

// The column of that name, null when the table has none.
inline ColumnDef* find_column(TableDef* t, const char* name) {
  for (ColumnDef* c = t->columns; c; c = c->next)
    if (c->name && strcmp(c->name->text, name) == 0) return c;
  return nullptr;
}

// A value reading the column through the cursor, made in the cursor's block.
inline Value* column_value(TableCursor* t, ColumnDef* column) {
  StatementContext* c = t->block->context;
  QueryBlock* saved = c->current_block;
  c->current_block = t->block;
  Value* v = expr_column(tcur_column_ref_add(t, column));
  c->current_block = saved;
  return v;
}

inline Value* int_constant(StatementContext* c, int32_t x) { return expr_constant(c, &x, 4, TYPE_INT); }

// A new ordinary index of the table (id `id`, the given flags added) over
// `n` columns, ascending where `ascending[k]`, built over the rows stored
// already; *built is the build's status.
inline IndexDef* build_index(TableDef* t, uint16_t id, ColumnDef* const* columns, const uint8_t* ascending, uint16_t n,
                             uint8_t flags, Status* built) {
  IndexDef* ix = cat_index_def_new(t, n);
  ix->id = id;
  ix->flags = (uint8_t)(flags | INDEX_ORDINARY);
  for (uint16_t k = 0; k < n; k++) cat_index_set_column(ix, columns[k], k, ascending[k] ? 1 : 0);
  cat_index_key_prefix(ix);
  ix->flags2 = BT_BUILT;
  ix->root = btree_create(t);
  *built = btree_build_index(t, ix);
  return ix;
}

}  // namespace dbtest
