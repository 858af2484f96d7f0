// Plan preparation: the condition items of a query block turned into the
// program the cursor interpreter runs.
//
// Every loop (table scan, grouped subquery, union, counter) gets a position
// (steps of 20), chosen by a join-order search over rotations of the
// positions with pruning by the plan estimate (planest.h); every table gets
// its index, and the conditions on the leading key columns of that index are
// bound to it as start keys and range limits; every item gets a level (the
// position after which it can be evaluated), the items of the main chain are
// ordered by level, and their continuation links are threaded.
//
// Within the band of a table at position p: p + 2 scan start, p + 3 scan
// next, p + 4 an equality the chosen index evaluates, p + 5 another condition
// the index evaluates, p + 6 any other condition on the table; a subquery
// test sits at its block's base level + 7; the anchor at 0xFFFF.
//
// A value's level lives in its 16-bit spare word while node flag 0x20 marks
// it computed; state flag 0x20 marks a column value that the chosen index's
// stored key prefix holds (index-readable).
//
// Assertion 58201: a scan start whose best level is still 0 after the search.
#pragma once
#include <stdint.h>

#include "engine/query/pred.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VAL_INDEX_READABLE 0x20
#define NODE_LEVEL_DONE 0x20

void plan_prepare(QueryBlock* block);
// The main chain from the start item through the EXHAUSTED links of the
// top-level items; links to scan-next items become none, links to top-level
// items the anchor.
void plan_main_chain(QueryBlock* block);
// Levels, chain order and index choice for the current arrangement; 1 when
// an index delivers the block's order.
int16_t plan_levels(QueryBlock* block);
uint16_t plan_value_level(QueryBlock* block, Value* value);
void plan_child_levels(QueryBlock* block, uint16_t level);
// Scores the index for the scan-next item, leaving its bindings in place.
uint32_t plan_index_score(QueryBlock* block, ConditionItem* scan, struct IndexDef* index);
uint16_t plan_search_order(QueryBlock* block, uint16_t base, uint16_t r, uint16_t n);
// The level of a value while its mark is set.
static inline uint16_t plan_level_of(const Value* v) { return v->unused; }

#ifdef __cplusplus
}
#endif
