// Statement execution support: the layer between the request handlers and
// the compiled statements.  It opens query cursors (with the row count and
// the plan summary that OPEN reports), fetches one row or a block of rows
// into a client's Sqlda, hands out column data in pieces, describes result
// columns, restarts a cursor's plan, answers the SQL functions plan() and
// explanation(), and compiles nested query blocks for the binder.
//
// Row count at OPEN (the reply's third count): a plain scan of one table:
// its row count; a query whose top block is one aggregate row without
// grouping: 1; with Row_counts on: the exact number of rows (counted by
// moving to row 1,000,000,000 and back before the first row); otherwise the
// optimizer's estimate negated (-1 for none).  Counts past 2147483647 report
// -2147483647.
//
// Plan summary: the blocks depth first; each block with tables lists them by
// ascending table number, "name (index)" or "name (seq)", separated by ", ";
// the blocks after the first are separated by ": "; a block that
// materialises a work table starts with "TEMPORARY TABLE ".
//
// Block fetch: k select items, n = the Sqlda's sqld entries.  Row r goes to
// entries r x k .. r x k + k - 1; the rows stored are cut so that rows x k
// never passes n, and the entries after the last row stored are NULL.
//
// Column data in pieces: a piece starts at the 0-based byte offset and is as
// long as entry 0 can hold for its type (a string entry its length less the
// NUL, a varchar entry less its 2-byte length...), so that pieces at 0, n,
// 2n ... rebuild the value without gap or overlap; the row count is the
// value's full length.
//
// Statuses:
//   01W02 (102)   OPEN: the plan uses a work table (a warning)
//   01W04 (104)   FETCH: a row came with a warning (its keyset row changed)
//   09W03 (-197)  FETCH: the move failed (a keyset row is gone); column
//                 data: the cursor is not on a row
//   02000 (100)   FETCH: no row
//   42W13 (-159)  column data: no such select item
//   09W02 (-187)  column data at an offset of a value that is not long
//   21000 (-185)  a single-row query (SELECT ... INTO) found a second row
#pragma once
#include "engine/statements/binder.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the value may be NULL: a constant when it is NULL; a column when
// its definition allows NULLs or its table supplies the NULLs of an outer
// join; any other expression when one of its operands may be NULL.
int16_t stmt_value_may_be_null(struct Value* value);

#define STMT_STATUS_PLAN_WORK_TABLE SQLSTATE5('0', '1', 'W', '0', '2')  // 102
#define STMT_STATUS_ROW_WARNING SQLSTATE5('0', '1', 'W', '0', '4')      // 104
#define STMT_STATUS_NO_CURRENT_ROW SQLSTATE5('0', '9', 'W', '0', '3')   // -197
#define STMT_STATUS_NO_ROW SQLSTATE5('0', '2', '0', '0', '0')           // 100
#define STMT_STATUS_NO_ITEM SQLSTATE5('4', '2', 'W', '1', '3')          // -159
#define STMT_STATUS_NOT_LONG SQLSTATE5('0', '9', 'W', '0', '2')         // -187
#define STMT_STATUS_SECOND_ROW SQLSTATE5('2', '1', '0', '0', '0')       // -185

// Cursor options that reach the plan (the option word of a cursor).
#define STMT_OPTION_SECOND 0x02
#define STMT_OPTION_LOCK_FETCHED 0x08
#define STMT_OPTION_KEYSET 0x80

struct MemHeap;

// ---- Opening -------------------------------------------------------------------
// Opens the compiled context's plan and sets the reply's row count (exactly
// when the flag is set and Row_counts is on), its plan summary (message
// arguments) and estimate; with the warn flag a plan that uses a work table
// gives 01W02.  1; or 0 after an error, the context freed.
int16_t stmt_open_cursor(StatementContext* context, int16_t row_count, int16_t warn);
// The plan's isolation level (-1: the option's) and option flags set, then
// opened as above with the exact row count allowed.
int16_t stmt_reopen_cursor(StatementContext* context, int16_t isolation, uint16_t options);
// SELECT: compiled into a new context of the heap (heap: any block of it,
// null the default heap) and opened with the exact row count allowed.  Null
// after an error (the context freed, the heap left to its owner).
StatementContext* stmt_open_query(const void* heap, struct OrderedQuery* query, uint32_t sqlda, int16_t isolation,
                                  uint16_t options);
// The single-row query core (SELECT ... INTO): the query opened in a heap
// of its own with the input descriptor, its first row fetched into the
// output descriptor (0: none) and into the variables of its INTO clause,
// then one more row looked for: 21000 when there is one, else the first
// fetch's status and row count stand (02000 when there was no row).  The
// heap is the connection's current statement heap meanwhile; everything is
// freed at the end.
void stmt_select_into(struct OrderedQuery* query, uint32_t in, uint32_t out);
// Compiled without a Sqlda, at the default isolation and without options,
// not opened (DESCRIBE keeps it for the first OPEN).
StatementContext* stmt_compile_query(const void* heap, struct OrderedQuery* query);
// An insert cursor over the INSERT's table: its named columns (all when
// none are named) as the select list, the Sqlda's host values bound, the
// insert permission tested; opened without the exact row count.
StatementContext* stmt_open_insert_cursor(const void* heap, struct InsertRecord* insert, uint32_t sqlda,
                                          int16_t isolation, uint16_t options);
// Restarts the plan keeping its row position (after a rollback without the
// undo log).
void stmt_cursor_reset(StatementContext* context);
// Closes the plan and frees the context (its heap stays with its owner).
// Nothing for null.
void stmt_context_drop(StatementContext* context);
// The statement context kept in a cursor's heap: the first record made in
// it (what the open routines make); null when the heap holds none.
StatementContext* stmt_context_of_heap(struct MemHeap* heap);

// ---- Fetching ------------------------------------------------------------------
// direction 1: the first move is absolute, else relative by offset; count
// above 0: a block fetch of that many rows.  1 when rows were stored.
int16_t stmt_fetch_rows(StatementContext* context, int16_t direction, int32_t offset, uint32_t sqlda,
                        uint16_t options, uint16_t count);
// Select item `column` (1 = first) of the current row into entry 0: whole
// at offset 0, else the piece from that byte offset.
void stmt_get_column_data(StatementContext* context, uint16_t column, uint32_t offset, uint32_t sqlda);

// ---- Plan summary and description ----------------------------------------------
// The estimate stored as the reply's, the summary text into entry 0 of the
// Sqlda (0: appended to the message arguments); 1 when some block uses a
// work table.
int16_t stmt_plan_summary(StatementContext* context, uint32_t sqlda);
// The summary text as a string value of the context (a long value past 254
// characters); *work_table 1 when some block uses a work table.
struct Value* stmt_plan_summary_value(StatementContext* context, int16_t* work_table);
// DESCRIBE of a compiled context: each select item from entry `first` on,
// written while its entry is below sqln and counted past it; names from the
// select list of the query (null: "expression" for items that are not
// columns).  The entry after the last item, which lies past sqln when the
// area is too small for the result columns.
uint16_t stmt_describe_context(StatementContext* context, void* query, uint32_t sqlda, uint16_t first);

// DESCRIBE of a query: compiled to be described when no compiled context
// is given (and freed again), then as stmt_describe_context.
uint16_t stmt_describe_into_sqlda(struct OrderedQuery* query, uint32_t sqlda, uint16_t first,
                                  StatementContext* compiled);

// The result-set columns of a query for a procedure: the query compiled in a
// heap of its own (destroyed again) and its select items described as
// DESCRIBE does, as a list of the front end's column definitions (records
// of procstmt.h: result-set columns, class 1, mode 2) built in the parse of
// the state's root: the interned name, the data type with its length and
// scale.  A query that does not compile gives null, its status cleared.
void* stmt_describe_select(struct ParserState* state, struct OrderedQuery* query);
// 1 for a query without an INTO list (one that gives a result set).
int16_t stmt_query_is_result_set(struct OrderedQuery* query);

// ---- Declared cursors: the request layer's steps -----------------------------------
// Statements reach the request layer's cursor steps through these hooks
// (server/reqcursor.cpp installs them by static initialisation; while one
// is unset its step does nothing: no cursor is found, closed or declared).
// The cursor of WHERE CURRENT OF (cursor_find_current_of): a name, or a host
// parameter whose input descriptor entry holds the name; null with a status.
extern struct DeclaredCursor* (*stmt_cursor_current_of_hook)(void* name_node, uint32_t input_sqlda);
// The closing as a transaction's end does it, the entry kept
// (cursor_close_context); CLOSE (cursor_close).
extern void (*stmt_cursor_close_context_hook)(struct DeclaredCursor* cursor);
extern void (*stmt_cursor_close_hook)(struct DeclaredCursor* cursor);
// DECLARE CURSOR of a procedure body (req_declare_cursor).
extern void (*stmt_cursor_declare_hook)(void* declaration, const char* text);
static inline struct DeclaredCursor* stmt_cursor_current_of(void* name_node, uint32_t input_sqlda) {
  return stmt_cursor_current_of_hook ? stmt_cursor_current_of_hook(name_node, input_sqlda) : 0;
}
static inline void stmt_cursor_close_context(struct DeclaredCursor* cursor) {
  if (stmt_cursor_close_context_hook) stmt_cursor_close_context_hook(cursor);
}
static inline void stmt_cursor_close(struct DeclaredCursor* cursor) {
  if (stmt_cursor_close_hook) stmt_cursor_close_hook(cursor);
}
static inline void stmt_cursor_declare(void* declaration, const char* text) {
  if (stmt_cursor_declare_hook) stmt_cursor_declare_hook(declaration, text);
}

// ---- SQL functions -------------------------------------------------------------
// plan() and explanation() of the statement text; 1 when the node got its
// text (the other statement-text functions go to the dialect layer).
int16_t stmt_text_routine(uint16_t kind, struct Value* text, struct Value* node);
// The node's text: the access plan (plan 1) or the plan summary (0) of the
// statement in the text; "Error at character <n>" when it does not parse;
// the empty text for a statement without a plan.
void stmt_fn_plan(struct Value* node, struct Value* text, int16_t plan);

#ifdef __cplusplus
}
#endif
