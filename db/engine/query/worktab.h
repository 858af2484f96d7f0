// Work tables for ordering, grouping and keysets.
//
// When no index delivers the order a block must produce (ORDER BY, or the
// grouping order of a grouped subquery), or when a cursor must see a stable
// set of rows (a keyset), the block is materialised: its plan is run to the
// end and every result row goes into a temporary work table whose index
// gives the order, merges duplicates or aggregates groups in place.  The
// block's program then starts with a work-table read item (kind 7) whose
// partner, the work-table node (kind 8), scans the work table.
//
// WorkColumn (heap tag 11): the column header of a ColumnDef (type, declared
// length, flags, next, column id, position), then kind (16-bit: 0 a value of
// the block, 1 an aggregate, 2 a keyset's row number, 3 the row id of a base
// table node, 4 the change-sequence snapshot of a keyset row), the source
// value, the table node (kind 3) and the stored row id (kind 3).  Columns of
// kinds 2 to 4 own a value node of their type (the source field).
//
// WorkTableNode (the data of a kind-8 item, 37 bytes): the vector of the work
// table's column values (entry i column i), the work table, its scan, the
// plan start item behind it, the plan's resume item (kept between
// incremental fills), the row-number index and its key vector (keysets), the
// count value (evaluate routine wt_count_value), the rows numbered so far
// (signed: forward numbering n > 0, backward n < 0) and flags WT_*.
//
// Assertions: 51203 keyset fetch without a work table of its own, 51204 a
// keyset without a work-table read item, 51206 / 51207 a keyset grown
// against the direction of its numbering, 51210 a row-number value not valid
// or NULL, 58100 a re-read of a keyset row whose base row is gone.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "engine/query/pred.h"
#include "engine/storage/rowimage.h"

#ifdef __cplusplus
extern "C" {
#endif

struct TableDef;
struct IndexDef;
struct ScanState;

#define WT_TAG_COLUMN 11
#define WT_COMPLETE 0x01
#define WT_INCREMENTAL 0x02
#define WT_JUST_READ 0x04  // the read step has just loaded and checked the current row

#define WT_KIND_VALUE 0
#define WT_KIND_AGGREGATE 1
#define WT_KIND_ROW_NUMBER 2
#define WT_KIND_ROW_ID 3
#define WT_KIND_SNAPSHOT 4

#pragma pack(push, 1)
typedef struct WorkColumn {
  const struct TypeOps* type;
  uint16_t length;
  uint8_t flags;
  struct WorkColumn* next;
  uint16_t column_id;
  uint16_t position;
  uint16_t kind;
  Value* source;
  TableCursor* node;
  RowId row;
} WorkColumn;

typedef struct WorkTableNode {
  ValueVector* values;
  struct TableDef* table;
  struct ScanState* scan;
  ConditionItem* plan_start;
  ConditionItem* plan_resume;
  struct IndexDef* row_index;
  ValueVector* row_keys;
  Value* count;
  int32_t numbered;
  uint8_t flags;
} WorkTableNode;
#pragma pack(pop)
static_assert(sizeof(WorkTableNode) == 37 && offsetof(WorkTableNode, count) == 28, "work-table node");
static_assert(offsetof(WorkColumn, kind) == 15 && offsetof(WorkColumn, row) == 25 && sizeof(WorkColumn) == 30, "work column");
#define WT_NODE_SIZE 37

extern const uint8_t wt_layout_column[];

static inline WorkTableNode* wt_node_of(ConditionItem* item) {
  return reinterpret_cast<WorkTableNode*>(item->u.work);
}

// The last step of preparing a block: materialise it when no index gives its
// order, and make its keyset.
void wt_prepare_order(QueryBlock* block);
void wt_materialise(QueryBlock* block, OrderEntry* keys);
// The sort keys by the size of their values' largest stored image, smallest first.
void wt_order_keys_by_size(QueryBlock* block);
// The rows of the block (materialised to count them), -1 on error.
int32_t wt_count_rows(QueryBlock* block);
int32_t wt_count_rows_of_cursor(StatementContext* cursor);
void wt_count_value(Value* node);
void wt_make_keyset(QueryBlock* block);
// The steps of kinds 7 and 8 of the cursor interpreter.
ConditionItem* wt_read_step(QueryBlock* block, ConditionItem* item, int16_t dir);
uint8_t wt_node_step(QueryBlock* block, ConditionItem* item, int16_t dir);
// 0 unchanged, 1 changed since recorded, 2 a base row is gone.
uint8_t wt_keyset_row_status(QueryBlock* block, WorkTableNode* node);
void wt_reset(WorkTableNode* node);
// The base row of the first table node as the keyset row being read names it.
RowId* wt_current_base_row(QueryBlock* block);
// An aggregate takes the current row (initialised first when not valid);
// 1 when its value changed.
int16_t wt_aggregate_take_row(Value* aggregate);
void wt_node_free(WorkTableNode* node);

#ifdef __cplusplus
}
#endif
