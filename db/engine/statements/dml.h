// Row operations: every insert, update and delete of one row goes through a
// row-operation context (DmlOperation) over the statement's table node: the
// null checks, the check constraint, AUTOINCREMENT and defaults, the row,
// the keys of every index of the table, the undo record, the row lock, and
// the trigger lists and transition tables (dml_fire_triggers).
//
// DmlOperation (a stack record of its caller; 14 bytes):
//   0   4  table node (TableCursor of the statement's block)
//   4   4  old-row transition table (TableDef; none unless needed)
//   8   4  new-row transition table
//   12  1  flags DML_* (bit 0x80 of the previous value survives dml_op_begin)
//   13  1  kind DML_INSERT 0, DML_DELETE 4, DML_UPDATE 8
//
// A table node's vectors (tcursor.h): the row vector holds the stored row
// the node stands on, the change vector the values the statement assigns
// (an empty entry: not assigned), the second vector the new row that row
// triggers see; the check value is the table's check condition bound for
// the node.
//
// Marks on the new values (node flags): NODE_CHANGED 0x08 the column
// changes; DML_KEY_CHANGED 0x10 the change is relevant to the keys (not set
// when only the exact comparison differs, e.g. a change of letter case under
// a case-folding collation: the row is rewritten, the index entries stay).
//
// Statuses (with the names as arguments): 23502 (-195) NULL into a column
// that refuses it (column, table); 23506 (-209) the check constraint fails
// (its first column, table); the B-tree's key refusals, 23505 (-196) in a
// unique index and 23W01 (-193) in a primary key (index, table);
// 42W18 (-210) a row another connection holds (the holder's name); 22003
// (-158) an AUTOINCREMENT number or an assigned value past the int range
// (column); 0AW02 (-275) a trigger without a compiled body; 09W04 (-199) an
// insert with several target tables.  Every failure leaves the row and the
// table's indexes as they were.  Assertions: 51100, 51101 (a new row's keys
// cannot be taken back or locked), 51800, 51801 (a removed or replaced key
// fails to go back), 51802 (a change vector without a new-row vector).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/catalog/sqlca.h"
#include "engine/query/tcursor.h"
#include "engine/base/status.h"
#include "engine/storage/rowimage.h"
#include "engine/storage/tabledef.h"

#ifdef __cplusplus
extern "C" {
#endif

struct TableDef;
struct IndexDef;
struct ColumnDef;
struct ValueVector;
struct Value;

#define DML_INSERT 0
#define DML_DELETE 4
#define DML_UPDATE 8

#define DML_BEFORE_ROW 0x01
#define DML_BEFORE_STATEMENT 0x02
#define DML_AFTER_ROW 0x04
#define DML_AFTER_STATEMENT 0x08
#define DML_ROW_TRIGGERS 0x10
#define DML_TRANSITION 0x20
#define DML_INSTEAD 0x40
#define DML_KEPT 0x80

#define DML_KEY_CHANGED 0x10

#define DML_STATUS_NULL_REFUSED STATUS(20482, 524)       // 23502, -195
#define DML_STATUS_CHECK_FAILED STATUS(20486, 524)       // 23506, -209
#define DML_STATUS_NO_TRIGGER_BODY STATUS(28674, 70)     // 0AW02, -275
#define DML_STATUS_SEVERAL_TARGETS STATUS(28676, 38)     // 09W04, -199
#define DML_STATUS_OUT_OF_RANGE SQLSTATE5('2', '2', '0', '0', '3')  // -158
#define DML_STATUS_INTERRUPTED STATUS(68, 1308)
#define DML_STATUS_NOT_CHANGEABLE SQLSTATE5('5', '3', 'W', '0', '3')  // -192

#pragma pack(push, 1)
typedef struct DmlOperation {
  TableCursor* node;
  struct TableDef* old_rows;
  struct TableDef* new_rows;
  uint8_t flags;
  uint8_t kind;
} DmlOperation;
#pragma pack(pop)
static_assert(sizeof(DmlOperation) == 14 && offsetof(DmlOperation, flags) == 12, "row operation");

// ---- The operation ------------------------------------------------------------------
void dml_op_begin(DmlOperation* op, TableCursor* node, uint8_t kind);
void dml_op_end(DmlOperation* op);
// Fires trigger list n (kind + timing) of the operation's table in list
// order, stopping at the first error: the pending status (0 when the list is
// empty).  An UPDATE OF trigger fires only when a listed column is
// assigned.  A first trigger without a compiled definition answers -275.
Status dml_fire_triggers(DmlOperation* op, uint16_t list);
// The before-statement list (kind + 1), once per statement before its first
// row operation, also when no row qualifies; the transition tables are then
// empty.
void dml_fire_before_statement(DmlOperation* op);
// The new-row vector takes the change vector (row triggers); the values
// triggers assign to the new row become the change.
void dml_new_row_from_changes(DmlOperation* op);
void dml_trigger_cleanup(DmlOperation* op);
// The old and new rows into the transition tables (declared temporary
// tables with the target's columns, made by dml_op_begin when a statement
// trigger or a before-statement trigger exists, dropped by dml_op_end): the
// current row, and the change over the current row.
void dml_transition_rows(DmlOperation* op);
// A row of the values (an empty entry: the fallback's) into the table and its
// indexes; a duplicate key with fallback values replaces the row of that key.
void dml_transition_insert(struct TableDef* table, struct ValueVector* values, struct ValueVector* fallback);
void dml_delete_replaced_row(struct TableDef* table, struct IndexDef* index, struct ValueVector* values);

// ---- Values of the row ---------------------------------------------------------------
// 1 when the table node's check value is satisfied (or there is none).
int16_t dml_check_constraint(TableCursor* node);
// AUTOINCREMENT numbers and the stored defaults of the columns the insert
// does not assign.
void dml_fill_insert_defaults(StatementContext* cursor);
struct Value* dml_column_value(TableCursor* node, struct ColumnDef* column);
void dml_index_key_values(TableCursor* node, struct IndexDef* index);
uint16_t dml_merge_pick(struct ValueVector* row, struct ValueVector* changes, struct ValueVector* out);
struct ValueVector* dml_merge_rows(struct ValueVector* row, struct ValueVector* changes);
int16_t dml_index_key_changed(struct ValueVector* new_row, struct IndexDef* index);
void dml_autoinc_raise(TableCursor* node);
// The value as a 32-bit number: smallint, int, float and double; other types 0.
int32_t val_to_long(struct Value* value);
// The same, refusing a float or double outside the int range: 0 after
// 22003 naming the column.
int16_t dml_value_to_long(struct Value* value, struct ColumnDef* column, int32_t* out);
// 1 when some assigned column differs from the current row (marks set).
int16_t dml_mark_changes(TableCursor* node);
struct ValueVector* dml_new_row(DmlOperation* op);
void dml_prepare_delete(DmlOperation* op);

// ---- Rows ------------------------------------------------------------------------------
TableCursor* dml_insert_target(StatementContext* cursor);
void dml_insert_row(StatementContext* cursor);
// The insert driver: null checks, before-row triggers, check, row, keys,
// row lock, undo record, after-row triggers, transition rows.
void row_insert_with_upkeep(StatementContext* cursor, DmlOperation* op);
// The row id of the row the last successful insert stored.
RowId dml_inserted_row(void);
void dml_delete_row(StatementContext* cursor, DmlOperation* op, const RowId* row);
void dml_update_row(StatementContext* cursor, DmlOperation* op, const RowId* row, struct ValueVector* new_row);
int16_t dml_lock_error(Status status, TableCursor* node, struct IndexDef* index);
void dml_next_row_guard(struct TableDef* table, const RowId* row);
int16_t dml_atomic_end(uint32_t mark);

// ---- Searched UPDATE and DELETE over the statement's cursor ------------------------------
// The rows a change could make the cursor yield again are collected first
// (their row ids, each row then read afresh) and changed afterwards: a
// following table
// node, row triggers, a subquery reading the table, or (UPDATE) an
// assignment to a key column of one of the table's indexes.  One atomic
// operation per statement.  The count is the rows changed (at most one with
// the single-row flag); a DELETE over more than one changeable table node,
// and an UPDATE changing more than one, fail with 53W03 (-192).
TableCursor* dml_first_target_node(StatementContext* cursor);
uint16_t dml_mark_for_update(TableCursor* from, int16_t changed_only);
void dml_unmark_for_update(StatementContext* cursor);
int16_t dml_table_in_blocks(QueryBlock* block, struct TableDef* table);
// 1 when the node's assignments touch a key column of the index (null: of
// any index of its table).
int16_t dml_changes_touch_index(TableCursor* node, struct IndexDef* index);
uint32_t dml_delete_all(StatementContext* cursor);
uint32_t dml_update_all(StatementContext* cursor);
// INSERT ... SELECT: every row of the statement block's first child block
// inserted (collected first when the source reads the target table; the
// AUTOINCREMENT numbers taken afresh per row): the count.
uint32_t dml_insert_from_query(StatementContext* cursor);
// The current row of a cursor: deleted from the node (null: the first
// changeable one), 1 when done (0 without a target or when its row lock
// fails); updated in every node with assigned values.  One atomic operation.
int16_t dml_delete_current_in(StatementContext* cursor, TableCursor* node);
int16_t dml_delete_current(StatementContext* cursor);
void dml_update_current(StatementContext* cursor);

// ---- Index helpers (also the undo log's) -------------------------------------------------
// The key vector of an index from a row vector, dml_index_keys: storage/tabledef.h.
// 1 when one of the index's key columns has NODE_CHANGED in the vector.
int16_t dml_index_changed(struct IndexDef* index, struct ValueVector* changed);
Status dml_index_insert_all(struct TableDef* table, struct ValueVector* row_values, const RowId* row);
Status dml_index_delete_all(struct TableDef* table, struct ValueVector* row_values, const RowId* row);
Status dml_index_replace_changed(struct TableDef* table, struct ValueVector* old_values,
                                 struct ValueVector* new_values, struct ValueVector* changed, const RowId* row);

// ---- Rows by table and vector (log replay, tools) -------------------------------------------
// The row operations above over a statement context of the table made for
// the one row: the vector is parallel to the table's columns.  Each answers
// 0 or the status of the refusal, which stays pending on the connection; a
// status already pending is answered at once.  Update and delete first take
// the row's exclusive lock without waiting; update changes the columns whose
// values carry NODE_CHANGED.
Status dml_table_insert(struct TableDef* table, struct ValueVector* values, RowId* out);
Status dml_table_delete(struct TableDef* table, const RowId* row);
Status dml_table_update(struct TableDef* table, const RowId* row, struct ValueVector* new_values);

// The replay cursor's lookup: the first row that the plan of a statement
// context over the table finds whose columns equal the vector's entries
// (parallel to the table's columns; an empty entry sets no condition): an
// is-null condition for a NULL value, an equality by the type's comparison
// otherwise.  1 with the row's id, or 0 when no row matches.
int16_t dml_find_row(struct TableDef* table, struct ValueVector* match, RowId* out);

#ifdef __cplusplus
}
#endif
