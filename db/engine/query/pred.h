// Condition items: the program of a query block.
//
// Every query block carries its search condition, its joins and its nested
// loops as a list of ConditionItem records, newest first.  The binder creates
// them, the rewrite passes and plan preparation reorder and relink them, and
// the cursor interpreter runs them.  Each item has four continuation links:
// where evaluation goes when its test is true, false or unknown (an operand
// was NULL), and where it goes when an index range is exhausted.  For loop
// items TRUE means a row is there and FALSE that there are no more rows.
//
// ConditionItem (heap tag 4, zero-filled, 36 bytes + the data of its kind):
//   0   1  kind PRED_*
//   1   1  flags PRED_F_*
//   2   2  bound key column (signed; -1 not bound to a key column)
//   4   2  level: the loop position after which it can be evaluated
//   6   2  selectivity in 256ths of a percent (25600 = 100%)
//   8   4  next: the next older item of the block
//   12  4  TRUE    ,
//   16  4  FALSE    | continuation links
//   20  4  UNKNOWN '
//   24  4  bound chain: scan next: first comparison bound to its index key;
//          a bound comparison: the next one
//   28  4  EXHAUSTED: top-level items the next item of the main chain; bound
//          comparisons and null tests where to go when the range is exhausted
//   32  4  outer join: the kind-15 item whose null-supplying side holds it
//   36  .  per-kind data (below)
//
// Per-kind data (offsets from 36):
//   1  scan start         partner (4), best level (2)
//   2  scan next          table node (4), forward start key vector (4),
//                         backward start key vector (4), equal-key count (2),
//                         bound-key count (2), outer rows (4), rows read (4)
//   3  grouped start      partner (4)
//   4  grouped subquery   child block (4), rows of the current group (4)
//   5  union start        partner (4)
//   6  union              branch cells (4), current branch (4), counter (4)
//   7  work-table read    partner (4)
//   8  work-table node    the work tables' node (worktab.h)
//   9  counter start      partner (4)
//   10 counter            counter value (4), count n (2)
//   11 comparison         left converted (4), right converted (4), left (4),
//                         right (4), operator bits (1), forward continue mask
//                         (1), backward continue mask (1), match count (4)
//   12 pattern            value as string (4), pattern (4), escape (4)
//   13 null test          operand (4)
//   14 subquery test      child block (4)
//   15 outer join         preserved cells (4), null-supplying cells (4), first
//                         inner level (2), join flags (1)
//   0, 16, 17             none
//
// PredCell (heap tag 5, 8 bytes): next, item (a block of a union's branch
// list, a table node of an outer join's lists).
//
// Operator bits (left against right): 1 >, 2 =, 3 >=, 4 <, 5 <>, 6 <=.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "engine/query/tcursor.h"
#include "engine/base/valvec.h"

#ifdef __cplusplus
extern "C" {
#endif

struct WorkTableNode;
struct ColumnDef;

enum PredKind {
  PRED_ANCHOR = 0,
  PRED_SCAN_START = 1,
  PRED_SCAN_NEXT = 2,
  PRED_GROUP_START = 3,
  PRED_GROUP = 4,
  PRED_UNION_START = 5,
  PRED_UNION = 6,
  PRED_WORK_READ = 7,
  PRED_WORK_NODE = 8,
  PRED_COUNTER_START = 9,
  PRED_COUNTER = 10,
  PRED_COMPARE = 11,
  PRED_PATTERN = 12,
  PRED_NULL_TEST = 13,
  PRED_EXISTS = 14,
  PRED_OUTER_JOIN = 15,
  PRED_INNER_START = 16,
  PRED_OUTER_END = 17,
  PRED_KINDS = 18,
};

#define PRED_F_TOP 0x01
#define PRED_F_INDEXABLE 0x02
#define PRED_F_ASCENDING 0x04
#define PRED_F_KEY_RIGHT 0x08
#define PRED_F_FINAL 0x10

#define PRED_OJ_OPEN 0x01
#define PRED_OJ_CLOSED 0x02
#define PRED_OJ_MATCHED 0x04

#define PRED_FULL 25600
#define PRED_ALL_SOURCES 0x1F
// A table refused on the null-supplying side of two outer joins.
#define PRED_STATUS_OUTER_CONFLICT STATUS(28740, 1290)  // -136

#define PRED_TAG_CELL 5

#pragma pack(push, 1)
typedef struct PredCell {
  struct PredCell* next;
  void* item;
} PredCell;

typedef struct PredScanNext {
  TableCursor* node;
  ValueVector* forward_keys;
  ValueVector* backward_keys;
  uint16_t equal_keys;
  uint16_t bound_keys;
  uint32_t outer_rows;
  uint32_t rows_read;
} PredScanNext;

typedef struct PredCompare {
  Value* left;
  Value* right;
  Value* left_raw;
  Value* right_raw;
  uint8_t op;
  uint8_t forward_mask;
  uint8_t backward_mask;
  uint32_t matches;
} PredCompare;

typedef struct PredPattern {
  Value* value;
  Value* pattern;
  Value* escape;
} PredPattern;

typedef struct PredUnion {
  PredCell* branches;
  QueryBlock* current;
  Value* counter;
} PredUnion;

typedef struct PredCounter {
  Value* counter;
  uint16_t n;
} PredCounter;

typedef struct PredOuterJoin {
  PredCell* preserved;
  PredCell* null_side;
  uint16_t first_inner;
  uint8_t join_flags;
} PredOuterJoin;

typedef struct PredGroup {
  QueryBlock* child;
  uint32_t rows;
} PredGroup;

typedef struct PredStart {
  struct ConditionItem* partner;
  uint16_t best_level;
} PredStart;

typedef struct ConditionItem {
  uint8_t kind;
  uint8_t flags;
  int16_t key_column;
  uint16_t level;
  uint16_t selectivity;
  struct ConditionItem* next;
  struct ConditionItem* on_true;
  struct ConditionItem* on_false;
  struct ConditionItem* on_unknown;
  struct ConditionItem* bound;
  struct ConditionItem* exhausted;
  struct ConditionItem* outer_join;
  union {
    PredStart start;       // 1 3 5 7 9 (partner only for 3 5 7 9)
    PredScanNext scan;     // 2
    PredGroup group;       // 4
    PredUnion uni;         // 6
    PredCounter counter;   // 10
    PredCompare cmp;       // 11
    PredPattern pattern;   // 12
    Value* operand;        // 13
    QueryBlock* child;     // 14
    PredOuterJoin oj;      // 15
    uint8_t work[40];      // 8
  } u;
} ConditionItem;
#pragma pack(pop)
static_assert(offsetof(ConditionItem, next) == 8 && offsetof(ConditionItem, on_true) == 12 &&
                  offsetof(ConditionItem, bound) == 24 && offsetof(ConditionItem, exhausted) == 28 &&
                  offsetof(ConditionItem, outer_join) == 32 && offsetof(ConditionItem, u) == 36,
              "condition item common fields");
static_assert(sizeof(PredScanNext) == 24 && sizeof(PredCompare) == 23 && sizeof(PredOuterJoin) == 11 &&
                  sizeof(PredStart) == 6 && sizeof(PredCounter) == 6 && sizeof(PredUnion) == 12,
              "condition item kind data");
#define PRED_COMMON_SIZE 36

// The size of an item of that kind (common fields and its kind's data).
uint16_t pred_item_size(uint8_t kind);
// Heap reload: the offsets of the item's pointer fields from the block header
// (ended by 0xFF) for an item of that kind.
const uint8_t* pred_layout_of_kind(uint8_t kind);
extern const uint8_t pred_layout_cell[];

// ---- Creating items ------------------------------------------------------------------
ConditionItem* pred_new_item(QueryBlock* block, uint8_t kind);
ConditionItem* pred_root(QueryBlock* block);
ConditionItem* pred_compare(QueryBlock* block, Value* left, Value* right, uint8_t op);
ConditionItem* pred_like(QueryBlock* block, Value* value, Value* pattern, Value* escape);
ConditionItem* pred_is_null(QueryBlock* block, Value* operand);
ConditionItem* pred_exists(QueryBlock* block, QueryBlock* child);
QueryBlock* pred_add_subquery(QueryBlock* block);
// branches: cells of blocks, in order.
ConditionItem* pred_add_value_list(QueryBlock* block, PredCell* branches, Value* counter);
// The counter value of a new counter loop over 1..n.
Value* pred_add_counter(QueryBlock* block, uint16_t n);
ConditionItem* pred_outer_join_begin(QueryBlock* block);
void pred_outer_join_inner(QueryBlock* block);
void pred_outer_join_end(QueryBlock* block);
int16_t pred_outer_join_add_table(QueryBlock* block, TableCursor* node);
void pred_set_dependencies(QueryBlock* block, ConditionItem* on_true, ConditionItem* on_false,
                           ConditionItem* on_unknown);
void pred_set_estimate(QueryBlock* block, int16_t percent, ConditionItem* stop);
// A new cell at the end of the list.
PredCell* pred_cell_append(QueryBlock* block, PredCell** list, void* item);
// Frees one item and what it owns (not unlinked).
void pred_free_item(ConditionItem* item);
void pred_free_items(QueryBlock* block);

// ---- Estimates -----------------------------------------------------------------------
// The selectivity of left against right; *source the estimate source used
// (1 guess, 2 join, 4 column, 8 value, 16 index).
uint16_t pred_compare_estimate(Value* left, Value* right, uint8_t op, uint16_t allowed, uint16_t* source);
uint16_t pred_equal_estimate(Value* column, Value* value, uint16_t allowed, uint16_t* source);
// The index whose first key column is the column value's (a foreign key, then
// a primary key, then the one of fewer key columns) and a key vector (default
// heap, caller frees with pred_free_key) of its width whose first entry is the
// value converted; null when none or when the value cannot be computed.
struct IndexDef* pred_index_for_column(Value* column, Value* value, ValueVector** keys);
void pred_free_key(ValueVector* keys);
// The column reference of a column value; null for other values.
ColumnRef* pred_column_of(Value* value);

// The optimizer's estimate as the estimate functions ask for it: column value,
// value or null, comparison bits; *source the source bit.
uint32_t pred_estimate_for_functions(Value* column, Value* value, uint16_t bits, uint16_t* source);

// ---- Condition analysis ---------------------------------------------------------------
void pred_analyse(QueryBlock* block);

#ifdef __cplusplus
}
#endif
