// The values of the row an insert or update is about to write, as check
// conditions see them: a column's new value when the table node's change
// vector sets it, else its current value.
//
// Row locks of FETCH FOR UPDATE: the rows a cursor stands on locked
// exclusively, waiting for the holder.  A refusal names the holder's user
// for the row-locked status (28744, 1034) (SQLCODE -210) and the table for
// any other status.
#pragma once
#include <stdint.h>

#include "engine/query/tcursor.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ColumnDef;
struct Value;

// A copy node of the column's value (interned in the table node's block)
// whose evaluate routine is dml_new_row_value; null after an error.
struct Value* dml_new_row_column(TableCursor* node, struct ColumnDef* column);
// The new value of the row: the change-vector entry of the column when set,
// else the column's value; NULL stays NULL.
void dml_new_row_value(struct Value* node);

// ---- Row locks ---------------------------------------------------------------
struct RowId;
// The row locked exclusively (waiting for the holder): 1; 0 after the
// refusal was reported.
int16_t dml_lock_row(TableCursor* node, const struct RowId* row);
// Every table node of the cursor's block that stands on a row (except the
// tables merged from subqueries) has its row locked, up to the first
// refusal; then the run status of the current row (pexec_row_status).
uint8_t dml_lock_current_rows(StatementContext* cursor);

#ifdef __cplusplus
}
#endif
