// Catalog rows written through the row operations: the statements that keep
// users, memberships, options and domains change the rows of their system
// tables on the statement's own connection (so the end of the statement
// commits or rolls them back with its other work), through the same row
// operations as any table: null checks, keys of every index, row locks,
// undo records.
//
// A system-table context (tcur_systable_open) is positioned with its key
// conditions and tcur_fetch_next; the new values are assigned into its table
// node's change vector with tcur_column_assign (and the _int and _text forms).
// After each call the change vector is empty again.  Failures leave their
// status pending (a row another connection holds: 42W18 with its name; a
// duplicate key: the B-tree's status with the index and table names).
#pragma once
#include <stdint.h>
#include "engine/query/tcursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// The context's table node (the system table's cursor).
TableCursor* cat_row_node(StatementContext* context);
// Inserts the assigned row; 1 when stored.
int16_t cat_row_insert(StatementContext* context);
// Updates the row the context's plan stands on with the assigned values;
// 1 when done (also when nothing changed).
int16_t cat_row_update_current(StatementContext* context);
// Deletes the row the context's plan stands on; 1 when done.
int16_t cat_row_delete_current(StatementContext* context);
// Every column of the context's table fetched, so that the row vector holds
// the whole row the plan stands on.
void cat_row_fetch_all(StatementContext* context);

#ifdef __cplusplus
}
#endif
