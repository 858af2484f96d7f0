// The stored estimates the optimizer reads and feeds: per column and per
// (column, value), how many rows earlier scans found, in 256ths of a percent
// (25600 = 100%).  They live in the database's estimates table (pagehash.h)
// and in the two estimate words of each column definition (the running
// estimate and the one last stored); a column is known to the table by its
// identifier word, made from its table id and column id.
//
// An observation raises the running estimate 7/8 of the way to a higher one
// at once and lowers it 1/8 of the way to a lower one only when lowering is
// allowed; it is stored when it reaches the table's base.
#pragma once
#include <stdint.h>

#include "engine/query/tcursor.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Value;
struct ColumnDef;
struct TableDef;

// The identifier word of a column of a table.
uint16_t estimate_column_word(const struct TableDef* table, const struct ColumnDef* column);
// Database start: the estimates table the header named is in use, else a new
// one is made; database stop: the table's control record goes.
void estimate_open_at_start(void);
void estimate_close(void);
// The stored selectivity for the column and value, 0 when none.
uint16_t estimate_lookup(ColumnRef* column, struct Value* value);
// The base selectivity of the column's estimates.
uint16_t estimate_base(ColumnRef* column);
// Feeds an observation (selectivity) into the running estimate of the column
// (and, with a value, the value's entry).
void estimate_record(ColumnRef* column, struct Value* value, uint16_t observed, int16_t may_lower);
// Drops every estimate of the current database: the table made anew, the
// estimate words of every column of every loaded table 0.
void estimate_drop_all(void);

#ifdef __cplusplus
}
#endif
