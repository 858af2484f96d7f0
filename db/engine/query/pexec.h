// Cursor execution: the interpreter of a query block's program.
//
// A compiled query is a tree of QueryBlock records; the plan of a block is
// its ConditionItem program (pred.h), ordered and threaded by plan
// preparation (planprep.h).  This module opens and resets blocks, moves a
// cursor forward or backward by a signed 32-bit number of rows or to an
// absolute position, counts positions, locks the rows it stops on, reports
// the state of the current row, feeds the row counts it observes back into
// the stored estimates and evaluates EXISTS and scalar subqueries.
//
// Positions (signed 32-bit, in scan order): 0 before the first row, k on the
// k-th row, -1 after the last, -2 on the last row, and so on.  The pending
// count is the part of a move still to make (after a move that ran off an
// end, the part not made).  A reverse block (flag 0x08) scans against the
// cursor's logical order, so its moves and positions are mirrored.  Moves
// and targets are worked out in 64 bits and kept within PEXEC_MOVE_LIMIT
// rows either way: no cursor numbers that many rows, so a target farther
// off lies past the same end, and no count passes 32 bits on the way.
// A move that fails leaves no move pending: the cursor stands before its
// first row.
//
// Run status (8-bit): 0 on a row; 1 the row changed since it was read and 2
// it was deleted (keysets); 3 no row (an end was passed; a keyset step may
// set the high byte 0xFF, callers test the low byte); 5 an error is pending.
//
// Operations that take a cursor take the statement context of a compiled
// cursor; the cursor's block is the context's current block.
//
// Failures: a lock conflict waits for the holder and a failed wait reports
// the row-locked status (28744, 1034) with the holder's name (or the wait's
// own status); a scan stopped by a cancel reports (68, 1308); a scalar
// subquery with a second row (28673, 518).
#pragma once
#include <stdint.h>

#include "engine/query/pred.h"
#include "engine/storage/rowimage.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QB_ON_ROW 0x10
#define QB_SUBQUERY 0x20
#define QB_POSITION_UNKNOWN 0x40
#define QB_TABLES_CHANGED 0x80
#define QB2_SINGLE_ROW 0x01

#define PEXEC_ROW 0
#define PEXEC_CHANGED 1
#define PEXEC_DELETED 2
#define PEXEC_NO_ROW 3
#define PEXEC_ERROR 5

#define PEXEC_STATUS_INTERRUPTED STATUS(68, 1308)       // -299
#define PEXEC_STATUS_SUBQUERY_ROWS STATUS(28673, 518)   // -186
#define PEXEC_STATUS_ROW_LOCKED STATUS(28744, 1034)     // -210

#define PEXEC_MOVE_LIMIT 0x7FFFFFFE

// The count n kept within PEXEC_MOVE_LIMIT either way.
int32_t pexec_bound_move(int64_t n);

void pexec_open(StatementContext* cursor);
void pexec_prepare(QueryBlock* block);
void pexec_close(StatementContext* context);
void pexec_reset(QueryBlock* block);
void pexec_restart(QueryBlock* block);
// pexec_reset, pending 0, the position known again.
void pexec_reset_counts(QueryBlock* block);
// Moves absolutely (flag) or by count rows; *moved the part of a move that
// ran off an end.  Returns the run status; after an error the block is reset
// with nothing pending (pexec_reset_counts).
uint8_t pexec_fetch(StatementContext* cursor, int16_t absolute, int32_t count, int32_t* moved);
int16_t pexec_fetch_next(StatementContext* cursor);
int16_t pexec_block_fetch_next(QueryBlock* block);
uint8_t pexec_row_status(StatementContext* cursor);
RowId* pexec_current_row_id(StatementContext* cursor);
void pexec_unpin_all(StatementContext* context);
uint8_t pexec_run(QueryBlock* block);

void pexec_set_move(QueryBlock* block, int16_t absolute, int32_t count);
void pexec_move_absolute(QueryBlock* block, int32_t n);
void pexec_move_relative(QueryBlock* block, int32_t n);
// 1 when a table node's table changed since the last fetch.
int16_t pexec_refresh_table_versions(QueryBlock* block);
void pexec_feed_estimates(ConditionItem* scan, int16_t mode);
// Frees the table nodes' row values (their row buffers no longer hold rows).
void pexec_free_row_values(QueryBlock* block);
void pexec_release_scans(QueryBlock* block);
void pexec_node_free_row(TableCursor* node);

void pexec_exists_value(Value* node);
void pexec_subquery_value(Value* node);
void row_eval_column(Value* node);
// The row count of the one table of a plain one-table scan, else 0.
uint32_t tscan_cursor_table_rows(StatementContext* context);

// The name of a user record (the holder named by a lock error); installed by
// catalog/users.cpp when the library loads.  Unset, the holder's name is empty.
struct UserRecord;
extern const char* (*pexec_user_name_hook)(const struct UserRecord* user);

#ifdef __cplusplus
}
#endif
