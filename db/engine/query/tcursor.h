// Table cursors, statement contexts and query blocks: the records of a
// compiled statement.
//
// A compiled statement is a StatementContext: a tree of QueryBlock records
// (one per query scope) whose TableCursor records stand for the tables a
// scope reads, with ColumnRef records for the columns it uses.  All records
// are allocated in the heap of the statement context that owns them
// (mem_alloc with the context as owner, zero-filled); only a cursor's
// ScanState comes from the default heap.  Freeing the context frees
// everything.  The routines below find, create, reset and free them,
// resolve correlation and column names, build the select and sort-key lists
// and assign into a cursor's row.
//
// The records themselves, their layouts and their heap tags are in
// values/stmtctx.h.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/base/status.h"
#include "engine/values/stmtctx.h"

#ifdef __cplusplus
extern "C" {
#endif

// Execution marks of a table cursor (exec byte): the row buffer holds the
// scan's current row; rows are locked exclusively when the cursor stops on
// them (a cursor of an update or delete).
#define TCUR_EXEC_ROW_HELD 0x01
#define TCUR_EXEC_FOR_UPDATE 0x02
// Marks: not a target of positioned updates and deletes (a table merged
// from a subquery); on the null-supplying side of an outer join.
#define TCUR_MARK_NOT_TARGET 0x01

// Name errors (the name is the message argument).
#define TCUR_STATUS_NAME_REUSED STATUS(0x0042, 0x0508)     // -139
#define TCUR_STATUS_NO_CORRELATION STATUS(0x7002, 0x050A)  // -142
#define TCUR_STATUS_AMBIGUOUS STATUS(0x0002, 0x0508)       // -144
#define TCUR_STATUS_VIEW_EXPRESSION STATUS(0x0008, 0x050C) // -191

// ---- Contexts and blocks -------------------------------------------------------------
// A new zeroed context in the heap of the owner (null: the default heap) with
// its first block, which is its main block and its current block.
StatementContext* tcur_context_new(const void* owner);
// A new zeroed block at the head of the context's block list; its own target.
QueryBlock* tcur_query_block_new(StatementContext* context);
// Keyset flag and second flag on the main block, lock mode and isolation
// flags from the isolation level (-1: the current option set's).
void tcur_set_options(StatementContext* context, int16_t isolation, int16_t keyset, int16_t second);
// Closes the plans, frees the context's lists and resets every cursor (its
// vectors freed, its scan re-initialised) and every block's open flag.
void tcur_context_reset(StatementContext* context);
// Closes the plans and frees everything, the context included (each cursor's
// table use dropped).
void tcur_context_free(StatementContext* context);

// ---- Cursors ---------------------------------------------------------------------------
// The target block's cursor of that correlation name (null: the table's own
// name) over the same table; null when none; the name over another table is
// -139.
TableCursor* tcur_cursor_find(StatementContext* context, struct TableDef* table, const char* correlation);
// tcur_cursor_find, else a new cursor in the current block (the caller's
// table use passes to it).
TableCursor* tcur_cursor_new(StatementContext* context, struct TableDef* table, const char* correlation);
// The current block's cursor of that correlation name; -142 when none.
TableCursor* tcur_cursor_by_correlation(StatementContext* context, const char* name);
// Searching outward from the current block (a block with a newest child
// searches that child's cursors instead of its own); -142 when none.
TableCursor* tcur_find_correlation(StatementContext* context, const char* name);
// The reference to the column of that name among the block's candidate
// cursors (*from_child 1 when they are the newest child's); -144 when two
// cursors have it, null when none does.
ColumnRef* tcur_resolve_column(QueryBlock* block, const char* correlation, const char* column, int16_t* from_child);
ColumnRef* tcur_column_ref_add(TableCursor* cursor, struct ColumnDef* column);
void tcur_add_all_column_refs(TableCursor* cursor);

// ---- Rows and select lists -----------------------------------------------------------
struct Value* tcur_column_value(ColumnRef* ref);
// One row of the context's plan (opened when needed) with its select values
// evaluated: nonzero; else the context is reset and 0.
int16_t tcur_fetch_next(StatementContext* context);
SelectEntry* tcur_select_add(StatementContext* context, struct Value* value);
void tcur_fetch_column(ColumnRef* ref);
void tcur_select_all(StatementContext* context);
// A sort key of the current block (ascending when the flag is set), none for
// a constant.
void tcur_add_condition(StatementContext* context, struct Value* value, int16_t ascending);
// column = constant on the cursor's block, from host data of the column's
// type or from a text.
void tcur_key_equals(ColumnRef* ref, const void* data);
void tcur_key_equals_text(ColumnRef* ref, const char* text);
// The value, converted to the base column's type, into the change vector.
void tcur_column_assign(ColumnRef* ref, struct Value* value);
void tcur_column_assign_int(ColumnRef* ref, int16_t value);
void tcur_column_assign_text(ColumnRef* ref, const char* text);
// The base-table column a view column stands for; null (-191) when a view
// column on the way is an expression.
ColumnRef* tcur_view_base_column(ColumnRef* ref);

// ---- Heap reload layouts ----------------------------------------------------------------
// Offsets of pointer fields counted from the block header (2 bytes before the
// record), ended by 0xFF.
#define TCUR_LAYOUT_END 0xFF
extern const uint8_t tcur_layout_context[];
extern const uint8_t tcur_layout_block[];
extern const uint8_t tcur_layout_cursor[];
extern const uint8_t tcur_layout_column_ref[];
extern const uint8_t tcur_layout_select_entry[];
extern const uint8_t tcur_layout_order_entry[];  // also reference cells and sort keys (next, value)
extern const uint8_t tcur_layout_host_entry[];

#ifdef __cplusplus
}
#endif
