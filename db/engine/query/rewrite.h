// Query rewrite passes, run on a block before its plan is prepared.
//
// Subqueries that return at most one row per outer row are merged into the
// parent as joins (EXISTS tests and scalar subqueries on a unique key); a
// join to a table reached only through its key from another table's foreign
// key is dropped; simple conditions are copied into a grouped subquery and
// into the branches of a union; OR chains of equalities become a counter
// loop over an argument selection that an index can use; MIN and MAX of an
// indexed column read one end of the index; redundant sort keys are dropped.
//
// A simple conjunct is a top-level item (flag 0x01) with neither a FALSE nor
// an UNKNOWN link.  While the passes run, the statement context's current
// block is the block being rewritten.
#pragma once
#include <stdint.h>

#include "engine/query/pred.h"

#ifdef __cplusplus
extern "C" {
#endif

void opt_rewrite(QueryBlock* block);
// Unlinks and frees the item; links to it go to its TRUE link.
void opt_remove_item(QueryBlock* block, ConditionItem* item);
void opt_merge_child(QueryBlock* child, QueryBlock* parent);
int16_t opt_single_row_child(QueryBlock* child);
int16_t opt_flatten_exists(QueryBlock* block);
int16_t opt_flatten_scalar(QueryBlock* block);
int16_t opt_drop_fk_join(QueryBlock* block);
void opt_push_into_group(QueryBlock* block);
void opt_push_into_union(QueryBlock* block);
void opt_or_chains(QueryBlock* block);
// The number of alternatives of the OR chain that starts at the item, 0 when
// it is no chain of equalities with constants.
uint16_t opt_count_or_chain(ConditionItem* item);
void opt_min_max_index(QueryBlock* block);
// The bytes of a selection value of n + 1 arguments with 4-byte far
// pointers, as the heaps of 16-bit pages count it.
uint16_t opt_selection_size(uint16_t n);

#ifdef __cplusplus
}
#endif
