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
#include "engine/storage/rowimage.h"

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

// ---- The statement floor's steps ----------------------------------------------
// The row operations and the commits around a catalog change are the
// statement floor's: statements/dml.cpp installs the three row hooks and
// statements/tran.cpp the two commit hooks, by static initialisation; while
// one is unset its step does nothing (a row change then fails with the
// status pending, if any).
// The assigned row of the context's current block inserted.
extern void (*cat_row_insert_hook)(StatementContext* context);
// The row (locked by the caller) of the table node updated with the
// assigned values, or deleted: one row operation each.
extern void (*cat_row_update_hook)(StatementContext* context, TableCursor* node, const RowId* row);
extern void (*cat_row_delete_hook)(StatementContext* context, TableCursor* node, const RowId* row);
// A statement that changes the catalog as DDL does (SET OPTION, GRANT,
// REVOKE) commits before it and after it.
extern void (*cat_commit_before_ddl_hook)(void);
extern void (*cat_commit_after_ddl_hook)(void);
static inline void cat_commit_before_ddl(void) {
  if (cat_commit_before_ddl_hook) cat_commit_before_ddl_hook();
}
static inline void cat_commit_after_ddl(void) {
  if (cat_commit_after_ddl_hook) cat_commit_after_ddl_hook();
}

#ifdef __cplusplus
}
#endif
