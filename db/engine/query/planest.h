// Plan estimates and ordering.
//
// The join-order search compares arrangements of a block's loops by an
// estimated cost: the rows each loop reads and yields, page reads with the
// page cache taken into account, subqueries and sorting.  An estimate stops
// at the first loop where the running cost passes the best cost known and
// tells the search where to back up.  All cost and row arithmetic is
// unsigned 32-bit and saturates at the largest value, so that a join of many
// large tables never wraps round to a cheap plan.
//
// The block's sort keys (ORDER BY and GROUP BY) are OrderEntry records of the
// block's heap (tag 17: next, value, direction 1 ascending, 2 descending, 0 a
// grouping key), in order of significance.  Whether the chosen plan delivers
// them through an index, possibly read in reverse (block flag 0x08), decides
// whether a work table is needed.
#pragma once
#include <stdint.h>

#include "engine/query/pred.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QB_MATERIALISED 0x04
#define QB_REVERSE 0x08
#define EST_MAX 0xFFFFFFFFu
#define EST_BEST 0xFFFF

// Saturating arithmetic.
uint32_t est_add(uint32_t a, uint32_t b);
uint32_t est_mul(uint32_t a, uint32_t b);
uint32_t est_muldiv(uint32_t a, uint32_t b, uint32_t c);
uint32_t est_pages(uint32_t rows, uint32_t width);
uint32_t est_cached_reads(uint32_t requests, uint32_t pages);
uint32_t est_sort_factor(uint32_t cost, uint32_t rows);
// The cache size in buffers the estimates assume (the page cache's, unless a
// test sets another; 0 restores).
uint32_t est_cache_size(void);
void est_set_cache_size(uint32_t buffers);

// The rows an index lookup fetches for R outer rows with e leading key
// columns bound by equality (0: not a lookup).
uint32_t est_lookup_rows(uint32_t outer, struct TableDef* table, struct IndexDef* index, uint16_t equal_keys);
// Estimates the block's current arrangement; 0xFFFF when it became the best,
// else the position at which the search should back up.
uint16_t est_plan(QueryBlock* block, int16_t ordered);
// 1 when the plan from the start item delivers the sort keys (the reverse
// flag cleared, and set when the index runs the other way).
int16_t est_order_by_index(QueryBlock* block, ConditionItem* start, int16_t rebind);
int16_t est_index_order(QueryBlock* block, struct IndexDef* index, uint16_t equal_keys);

void sort_key_add(QueryBlock* block, Value* value);
void sort_keys_from_groups(QueryBlock* block);
void sort_keys_prune(QueryBlock* block);
int16_t sort_key_redundant(QueryBlock* block, OrderEntry* key);
// The one table node the value depends on, null when none or several.
TableCursor* sort_key_table(Value* value);
void sort_groups_by_index(QueryBlock* block);

#ifdef __cplusplus
}
#endif
