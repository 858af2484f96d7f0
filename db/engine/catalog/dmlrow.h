// The values of the row an insert or update is about to write, as check
// conditions see them: a column's new value when the table node's change
// vector sets it, else its current value.
#pragma once
#include <stdint.h>

#include "engine/catalog/tcursor.h"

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

#ifdef __cplusplus
}
#endif
