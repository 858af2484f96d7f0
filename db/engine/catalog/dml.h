// Row changes of a statement as the storage engine's transactions see them:
// a row's row lock, its undo record, the row itself and the entries of every
// index of its table, in that order.  (No triggers, no constraints beyond the
// indexes' own uniqueness.)  The index steps are shared with the undo log,
// which reverses them.
//
// Statuses are those of the layers below: a refused row lock, an equal entry
// of a unique index (the row is then not changed).
#pragma once
#include <stdint.h>
#include "engine/sql/status.h"
#include "engine/storage/rowimage.h"

#ifdef __cplusplus
extern "C" {
#endif

struct TableDef;
struct IndexDef;
struct ValueVector;

// The key vector of an index (key order, default heap) whose entries are the
// row vector's values; vec entries are borrowed, free with mem_free.
struct ValueVector* dml_index_keys(struct IndexDef* index, struct ValueVector* row_values);
// 1 when one of the index's key columns has NODE_CHANGED in the vector.
int16_t dml_index_changed(struct IndexDef* index, struct ValueVector* changed);
// Index entries of the row in every index of the table: insert / delete;
// the first failing status (entries already made stay, as the caller's undo
// record reverses them).
Status dml_index_insert_all(struct TableDef* table, struct ValueVector* row_values, const RowId* row);
Status dml_index_delete_all(struct TableDef* table, struct ValueVector* row_values, const RowId* row);
// Replaces the entries of the indexes whose key columns are marked changed in
// `changed` from the keys of old_values to those of new_values.
Status dml_index_replace_changed(struct TableDef* table, struct ValueVector* old_values,
                                 struct ValueVector* new_values, struct ValueVector* changed, const RowId* row);

// A new row from the vector (parallel to the table's columns): stored, locked
// exclusive, recorded for undo, entered in every index.  On an index refusal
// the row is taken out again and the status returned.
Status dml_insert_row(struct TableDef* table, struct ValueVector* values, RowId* out);
// Deletes the row: locked, recorded, index entries removed, then the row is
// marked deleted (removed at commit) or, without undo and for temporary
// tables while their undo is off, removed at once.
Status dml_delete_row(struct TableDef* table, const RowId* row);
// Updates the row with the vector's values that carry NODE_CHANGED.
Status dml_update_row(struct TableDef* table, const RowId* row, struct ValueVector* new_values);

// The replay cursor's lookup: the first row that the plan of a statement
// context over the table finds whose columns equal the vector's entries (parallel to the table's columns; an
// empty entry sets no condition): an is-null condition for a NULL value, an
// equality by the type's comparison otherwise.  1 with the row's id, or 0
// when no row matches.
int16_t dml_find_row(struct TableDef* table, struct ValueVector* match, RowId* out);

#ifdef __cplusplus
}
#endif
