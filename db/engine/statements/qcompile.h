// Query compilation: the parse tree of a query (a SELECT body, or a
// UNION of them, with an optional ORDER BY) becomes a compiled statement
// context: a tree of query blocks with their table cursors, select lists,
// sort keys and condition items.
//
// Blocks a query needs: SELECT DISTINCT adds a duplicate-removing block
// under the current one (its select values move up as grouping copies); a
// grouped query (GROUP BY, HAVING, or an aggregate in the select list) adds a
// grouping block that reads the FROM list; UNION adds a duplicate-removing
// block whose children are the branches, UNION ALL puts the branches under
// the current block.  Star items expand to column references of the block's
// tables (each table's columns in ascending column number); a select item
// equal to a GROUP BY function call reuses its compiled value; ORDER BY
// ordinals name select items.  The SELECT privilege is tested last.
//
// The compile entries never hand back a half-compiled context: after an
// error they free it and return null, the status pending.
//
// Statuses:
//   53026 (-153)  UNION branches with select lists of different lengths
//   53005 (-152)  an ORDER BY ordinal below 1 or above the select items
#pragma once
#include <stdint.h>

#include "engine/catalog/sqlca.h"
#include "engine/query/tcursor.h"

#ifdef __cplusplus
extern "C" {
#endif

struct OrderItem;
struct TableDef;
struct ColumnDef;

#define QUERY_STATUS_UNION_COLUMNS SQLSTATE5('5', '3', '0', '2', '6')  // -153
#define QUERY_STATUS_ORDER_ORDINAL SQLSTATE5('5', '3', '0', '0', '5')  // -152

// Cursor option word bits.
#define QUERY_OPTION_SECOND 0x02
#define QUERY_OPTION_KEYSET 0x80

// owner: the heap owner of the new context (null: the default heap); sqlda:
// the client's input descriptor (0: none); isolation -1: the option's.
StatementContext* query_compile(const void* owner, void* query, struct OrderItem* order_by, uint32_t sqlda,
                                int16_t isolation, uint16_t options);
// No ORDER BY, no options, compiled to be described or explained.
StatementContext* query_compile_plain(const void* owner, void* query);
// Compiles the query into the context's current block.
void query_compile_expression(StatementContext* context, void* query);
void query_compile_order_by(StatementContext* context, struct OrderItem* list);
// 1, or 0 when binding an entry failed.
int16_t query_bind_host_values(StatementContext* context, uint32_t sqlda);
// The cursor of the named table in the current block (a view compiled, a
// table's stored check bound); null with the lookup's status.
TableCursor* table_lookup_for_compile(StatementContext* context, void* table_ref);
// The column with the smallest column number above n, or null.
struct ColumnDef* column_next_by_number(struct TableDef* table, int32_t n);
// 1 when the two expression nodes are structurally equal.
int16_t ptree_equal(const void* x, const void* y);

#ifdef __cplusplus
}
#endif
