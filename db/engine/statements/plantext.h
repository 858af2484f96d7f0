// Access-plan text: what plan() shows of a compiled and opened statement.
//
// One section per query block, in depth-first order (a block, its first
// nested block, the next block on its level, then up to the parents' next
// blocks); the top block is number 0, the others are numbered in that
// order.  A nested block's section starts with an empty line and
// "Subquery<n>:".  A section holds the block's estimated I/O, the work table
// its rows go through, then its loops in the order the program runs them
// (scans with their index and key range, grouped subqueries, unions, IN-list
// loops), each nested two blanks deeper than the loop around it:
//
//   Estimate 12 I/O operations (best of 2 plans considered)
//   Scan employee AS e using index emp_idx
//   for rows where x is between 5 and the end
//     Estimate getting here 40 times
//
// The walk over a block's program follows the TRUE links from its start
// item and ends when it comes back to an item it has shown, at the anchor,
// or after as many steps as the block has items (so that a damaged or
// unexpected link can never make it run for ever).  Start items and
// work-table nodes show nothing (their partners do); neither do the
// condition items that lie on the program's main chain.
//
// Key values and grouping expressions: a column as table.column, a constant
// as its value (NULL, numbers, dates in the current formats, texts between
// quotes, "constant" for other types), an IN-list counter as _value_<n>,
// anything else "expr".
//
// The text is written through the storage engine's value builder (a long
// value past 254 characters).
#pragma once
#include <stdint.h>

#include "engine/query/pred.h"
#include "engine/values/longval.h"

#ifdef __cplusplus
extern "C" {
#endif

// The whole text of the context's blocks.
void plan_text_statement(StatementContext* context, ValueReader* text);
void plan_text_block(QueryBlock* block, ValueReader* text);
// A scan at indentation level `level` after `rows` rows so far: its rows
// passing.
uint32_t plan_text_scan(ConditionItem* scan, ValueReader* text, uint32_t rows, uint16_t level);
void plan_text_expression(Value* value, ValueReader* text);
// The first `count` values of the key vector ("(a,b)" for several), or the
// default text when the vector has none.
void plan_text_key_list(ValueVector* keys, ValueReader* text, uint16_t count, const char* default_text);
// "(" the keys' expressions separated by "," ")".
void plan_text_table_key(OrderEntry* keys, ValueReader* text);
uint16_t plan_text_block_number(QueryBlock* block);
// The number of the IN list whose counter the value is, 0 for any other.
uint16_t plan_text_in_list_number(Value* value);

// The block after this one in the depth-first order of the statement whose
// top block is `top`; null after the last.
QueryBlock* plan_next_block(QueryBlock* block, QueryBlock* top);

// Runs the writer into a string builder, then (past 254 bytes) again into a
// long-value builder: the text image (released by unparse_release_text).
typedef void (*PlanTextWriter)(ValueReader* text, void* argument);
uint8_t* plan_text_build(PlanTextWriter writer, void* argument);

#ifdef __cplusplus
}
#endif
