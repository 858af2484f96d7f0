// FROM clauses, joins and views: every table reference of a query block's
// FROM list becomes a table cursor of the block (through the compile-time
// table lookup, which also compiles views), outer joins open and close their
// items around the preserved and the null-supplying side, and joins get
// their conditions: the ON condition, or comparisons derived from foreign
// keys (KEY JOIN, and JOIN without ON) or from equal column names (NATURAL
// JOIN).
//
// A join of two tables examines every pair of a table on its left and one
// on its right; (a, b) KEY JOIN c joins c with a and with b separately, and
// each pair must find its relationship.  Key joins prefer the foreign key
// whose role name is the other side's correlation name; the conditions of a
// key join get the estimate 100 / n percent for a referenced table of n
// rows (1% above 100 rows, 100% when empty).
//
// A view's query is compiled into the block that reads the view: its cursors
// become the view cursor's own cursor list (and table nodes of the block),
// its select values fill the view cursor's row vector, and WITH CHECK OPTION
// gives each base table's cursor a check value: the view's WHERE condition
// over the new row's values, as a truth value (isnull(c, 0)), AND-ed with
// the check value the cursor already had.
//
// Statuses:
//   52W14 (-136)  a table cannot join the open outer joins consistently (the
//                 correlation name)
//   52W15 (-137)  a table joined with itself (the correlation name)
//   53W04 (-146)  no join condition between two items of a join (the two
//                 correlation names)
//   52W08 (-147)  more than one foreign key fits a key join (the two names)
//   53011 (-114)  a view without a parsed definition
#pragma once
#include <stdint.h>

#include "engine/catalog/sqlca.h"
#include "engine/query/tcursor.h"

#ifdef __cplusplus
extern "C" {
#endif

struct StatementRecord;
struct TableDef;

#define FROM_STATUS_OUTER_JOIN SQLSTATE5('5', '2', 'W', '1', '4')    // -136
#define FROM_STATUS_SELF_JOIN SQLSTATE5('5', '2', 'W', '1', '5')     // -137
#define FROM_STATUS_NO_JOIN SQLSTATE5('5', '3', 'W', '0', '4')       // -146
#define FROM_STATUS_KEY_AMBIGUOUS SQLSTATE5('5', '2', 'W', '0', '8') // -147
#define FROM_STATUS_NO_VIEW_TEXT SQLSTATE5('5', '3', '0', '1', '1')  // -114

// Views nested deeper than this inside one another are refused as invalid
// definitions (a damaged catalog could make a view read itself).
#define FROM_VIEW_DEPTH_LIMIT 32

// The parse a table's stored text heap begins with (a view's CREATE VIEW,
// a table's check condition), loaded; null when there is none.
struct StatementRecord* from_stored_text(struct TableDef* table);
// A statement's compile begins: no view is being compiled (an error that
// unwound out of a view's compile leaves no count behind).
void from_begin_statement(void);
// 1 when every table of the FROM list was taken, else 0 (the status pending).
int16_t from_compile(QueryBlock* block, void* from);
int16_t from_compile_item(QueryBlock* block, void* node);
// The current block's cursor of the table reference (its correlation name,
// or its table name); -142 when none.
TableCursor* from_cursor_of(StatementContext* context, void* table_ref);
// 1 when the current block has no child block and exactly one table node.
int16_t from_single_table(StatementContext* context);
// Compiles the view's query into the current block for the view cursor.
void view_compile(StatementContext* context, TableCursor* view);

#ifdef __cplusplus
}
#endif
