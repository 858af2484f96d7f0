// Aggregate functions: count, sum, avg, max, min and list.
//
// An aggregate node is a value node (one argument slot; count may have
// none) whose evaluate routine accumulates one row at a time; its value is
// the running result of the current group.  The grouping code drives it:
//   1. at the start of a group the node is cleared (NULL, not valid);
//   2. for each row the driver clears node flag NODE_AGGREGATE (0x40); a
//      node that is not valid is evaluated once, which only initialises it
//      and marks it valid (count: 0, list: the empty text, others NULL);
//   3. then, when the node has no argument, its argument is not NULL, or
//      the node handles NULL itself, it is evaluated again to accumulate
//      the row; NODE_AGGREGATE set afterwards means the value changed.
// So count(x) counts non-NULL arguments and count() every row.
//
// sum: int (a sum beyond 32 bits is NULL with status 22003, as the integer
// operators of exprops.h do), float, double, decimal; the
// first row takes the argument's value, a later zero argument changes
// nothing; an empty group is NULL; a float or double sum that is no longer
// finite is NULL.  avg binds to a division of a sum node by a count node
// (NULL for an empty group).  max and min keep the greatest (least) value
// by type_compare, the first one seen among equals.  list joins the
// non-empty arguments with commas into a new value each time.
#pragma once
#include <stdint.h>

#include "engine/values/exprbind.h"

#ifdef __cplusplus
extern "C" {
#endif

void fagg_count(Value* node);
void fagg_sum_int(Value* node);
void fagg_sum_float(Value* node);
void fagg_sum_double(Value* node);
void fagg_sum_decimal(Value* node);
void fagg_max(Value* node);
void fagg_min(Value* node);
void fagg_list(Value* node);

// The decimal sum's declared size for an argument of that size: its
// precision plus 6 with its scale, limited by the options.
uint16_t fagg_sum_size(uint16_t argument_size);
Value* fagg_bind_sum(StatementContext* context, Value* node, uint8_t result);
Value* fagg_bind_avg(StatementContext* context, Value* node, uint8_t result);
Value* fagg_bind_extreme(StatementContext* context, Value* node, uint8_t result);

#ifdef __cplusplus
}
#endif
