// Statement contexts, query blocks, table cursors and their small records:
// the records of a compiled statement, which the expression nodes hang off
// (values/exprnode.h) and query processing builds and runs (query/tcursor.h
// holds their routines).
//
// Every record here that holds pointers has its layout (the offsets of its
// pointer fields from the block header) beside it below, so that a statement
// heap unloaded between requests and loaded at new addresses gets every
// pointer corrected.
//
// StatementContext (tag 16, 48 bytes):
//   0   4  value chain: the statement's own values (the shared constants),
//          linked through the values' next field
//   4   4  host values: list of HostValueEntry (key -> value), one per key
//   8   4  main block: the outermost QueryBlock, the first one made; its open
//          flag (QB_OPEN) is set while the statement runs
//   12  4  block list: the newest QueryBlock (linked through next block)
//   16  1  lock mode: 0 isolation 0; 1 levels 1-2; 2 levels 1-2 with
//          Lock_rejected_rows on; 3 level 3
//   17  1  isolation flags (0x01 isolation level exactly 1)
//   18  1  statement flags SC_* (0x02: the plan keeps its estimate free of
//          the search handicap)
//   19  1  the statement layer's
//   20  4  current block: the QueryBlock under compilation; it owns the
//          nodes the expression constructors make (the binder points it at
//          the block being bound and restores it afterwards)
//   24  4  result rows: the optimizer's estimate of the rows of the result
//   28  2  the statement layer's
//   30  4  second value chain: the free list of small value blocks
//   34  14 the statement layer's
//
// QueryBlock (tag 15, 114 bytes):
//   0   4  cursors: newest TableCursor made through this block
//   4   4  table nodes: first TableCursor of the block's tables (next node),
//          by ascending row count
//   8   4  target block: the block whose cursor list gets new cursors
//   12  4  value chain: the computed values the block owns
//   16  4  group list (grouping values)
//   20  4  aggregate list (nodes that are never folded)
//   24  4  ordering node (the changed-value node)
//   28  4  row anchor: the node of number(), recomputed with every row
//   32  4  table anchor: the correlation node; invalidating it invalidates
//          every value computed from the block
//   36  4  select list: first SelectEntry
//   40  4  sort keys: first OrderEntry
//   44  4  value entries: reference cells of the outside values it uses
//   48  4  item list (newest first)      ,
//   52  4  resume item                    | ConditionItem records
//   56  4  start item                     |
//   60  4  anchor item (kind 0)          '
//   64  4  statement context
//   68  4  best cost so far (optimizer)
//   72  4  arrangements tried (optimizer)
//   76  4  position (signed): 0 before the first row, k on row k, -1 after
//          the last, -2 on the last...
//   80  4  pending count (signed rows still to move)
//   84  2  level
//   86  1  flags QB_* (0x01 open)
//   87  1  flags 2 (0x02 keyset, 0x04 the second option flag)
//   88  4  next block in the context's block list
//   92  4  first child    ,
//   96  4  next sibling    | the block tree
//   100 4  parent          |
//   104 4  newest child   '
//   108 4  the SELECT body (its parse node)
//   112 2  check binding: bit 0 while the block's check conditions are bound
//
// TableCursor (tag 12, 60 bytes):
//   0   4  table (TableDef; one use held by the creator)
//   4   2  change snapshot   , the table's TableStorage counters at
//   6   2  second snapshot   ' creation
//   8   4  chosen index (IndexDef; null: table scan)
//   12  2  position: loop position of the table node
//   14  4  column references: first ColumnRef, by ascending column id
//   18  4  block: the QueryBlock the cursor belongs to
//   22  4  row vector: one value per table column, by column position (a
//          view: one per view column)
//   26  4  change vector   , the row being built: one entry per column,
//   30  4  second vector   ' made on first assignment
//   34  4  cleared on reset (query processing)
//   38  4  next cursor in the block's cursor list
//   42  4  correlation name (NameEntry; one reference held)
//   46  4  check value: the check condition bound for the cursor
//   50  1  query processing's
//   51  1  marks TCUR_MARK_* (0x08 null-supplying side of an outer join)
//   52  4  next node in the block's table-node list (a view: its own cursors)
//   56  4  scan state (default heap), none for a view
//
// ColumnRef (tag 14, 12 bytes): column (ColumnDef), next, cursor.
// SelectEntry (tag 18, 16 bytes): next, value, source column reference (null
//   when the value is not a column of a cursor of the block), cached value.
// OrderEntry (tag 17, 10 bytes): next, value, direction (1 asc, 2 desc).
// HostValueEntry (tag 1, 10 bytes): next, value, 16-bit key.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct Value;
struct ValueVector;
struct TableDef;
struct IndexDef;
struct ColumnDef;
struct NameEntry;
struct ScanState;
struct ConditionItem;
struct ParseNode;

#define TCUR_TAG_CURSOR 12
#define TCUR_TAG_COLUMN_REF 14
#define TCUR_TAG_QUERY_BLOCK 15
#define TCUR_TAG_CONTEXT 16
#define TCUR_TAG_ORDER_ENTRY 17
#define TCUR_TAG_SELECT_ENTRY 18

#define QB_OPEN 0x01
#define QB2_KEYSET 0x02
#define QB2_SECOND 0x04
#define SC_ISOLATION_1 0x01
#define SC_PLAN_ESTIMATE 0x02
#define TCUR_MARK_NULL_SIDE 0x08

#pragma pack(push, 1)
typedef struct HostValueEntry {
  struct HostValueEntry* next;
  struct Value* value;
  uint16_t key;  // host-variable number
} HostValueEntry;

typedef struct StatementContext {
  struct Value* values;              // shared constants
  HostValueEntry* host_values;
  struct QueryBlock* main_block;
  struct QueryBlock* blocks;         // newest block
  uint8_t lock_mode;
  uint8_t isolation_flags;
  uint8_t statement_flags;           // SC_* (0x02 keep the plan's estimate)
  uint8_t statement_byte;
  struct QueryBlock* current_block;  // owns new nodes
  uint32_t result_rows;              // the optimizer's estimate of the result rows
  uint8_t statement_bytes2[2];
  struct Value* free_values;         // second value chain: free small values
  uint8_t statement_bytes3[14];
} StatementContext;

typedef struct QueryBlock {
  struct TableCursor* cursors;
  struct TableCursor* table_nodes;
  struct QueryBlock* target_block;
  struct Value* values;
  struct Value* group_list;
  struct Value* aggregate_list;
  struct Value* ordering_node;
  struct Value* row_anchor;          // number()
  struct Value* table_anchor;        // correlation node
  struct SelectEntry* select_list;
  struct OrderEntry* sort_keys;
  void* value_entries;               // reference cells
  struct ConditionItem* items;
  struct ConditionItem* resume_item;
  struct ConditionItem* start_item;
  struct ConditionItem* anchor_item;
  StatementContext* context;
  uint32_t best_cost;
  uint32_t arrangements;
  int32_t position;
  int32_t pending;
  uint16_t level;
  uint8_t flags;
  uint8_t flags2;
  struct QueryBlock* next;
  struct QueryBlock* first_child;
  struct QueryBlock* next_sibling;
  struct QueryBlock* parent;
  struct QueryBlock* newest_child;
  struct ParseNode* query_spec;
  uint16_t check_binding;
} QueryBlock;

typedef struct TableCursor {
  struct TableDef* table;
  uint16_t change_snapshot;
  uint16_t second_snapshot;
  struct IndexDef* index;
  uint16_t position;
  struct ColumnRef* column_refs;
  QueryBlock* block;
  struct ValueVector* row;
  struct ValueVector* changes;
  struct ValueVector* second;
  uint32_t reset_word;
  struct TableCursor* next_cursor;
  struct NameEntry* correlation;
  struct Value* check_value;
  uint8_t exec_byte;
  uint8_t marks;
  struct TableCursor* next_node;
  struct ScanState* scan;
} TableCursor;

typedef struct ColumnRef {
  struct ColumnDef* column;
  struct ColumnRef* next;
  TableCursor* cursor;
} ColumnRef;

typedef struct SelectEntry {
  struct SelectEntry* next;
  struct Value* value;
  ColumnRef* source;
  struct Value* cached;
} SelectEntry;

typedef struct OrderEntry {
  struct OrderEntry* next;
  struct Value* value;
  uint16_t direction;  // 1 ascending, 2 descending
} OrderEntry;
#pragma pack(pop)

static_assert(sizeof(StatementContext) == 48 && offsetof(StatementContext, main_block) == 8 &&
                  offsetof(StatementContext, lock_mode) == 16 && offsetof(StatementContext, current_block) == 20 &&
                  offsetof(StatementContext, result_rows) == 24 &&
                  offsetof(StatementContext, free_values) == 30,
              "statement context");
static_assert(sizeof(QueryBlock) == 114 && offsetof(QueryBlock, values) == 12 &&
                  offsetof(QueryBlock, ordering_node) == 24 && offsetof(QueryBlock, select_list) == 36 &&
                  offsetof(QueryBlock, items) == 48 && offsetof(QueryBlock, context) == 64 &&
                  offsetof(QueryBlock, position) == 76 && offsetof(QueryBlock, level) == 84 &&
                  offsetof(QueryBlock, flags) == 86 && offsetof(QueryBlock, next) == 88 &&
                  offsetof(QueryBlock, parent) == 100 && offsetof(QueryBlock, query_spec) == 108 &&
                  offsetof(QueryBlock, check_binding) == 112,
              "query block");
static_assert(sizeof(TableCursor) == 60 && offsetof(TableCursor, index) == 8 &&
                  offsetof(TableCursor, column_refs) == 14 && offsetof(TableCursor, row) == 22 &&
                  offsetof(TableCursor, reset_word) == 34 && offsetof(TableCursor, correlation) == 42 &&
                  offsetof(TableCursor, marks) == 51 && offsetof(TableCursor, next_node) == 52 &&
                  offsetof(TableCursor, scan) == 56,
              "table cursor");
static_assert(sizeof(ColumnRef) == 12 && sizeof(SelectEntry) == 16 && sizeof(OrderEntry) == 10 &&
                  sizeof(HostValueEntry) == 10,
              "small statement records");

#ifdef __cplusplus
}
#endif
