// Cursor requests: the worker-side handlers of the request kinds that work
// on cursors.  Each takes the request block's far address; the request's
// connection is current and its status tells the result.
//
// Request block words used (protocol/dbrequest.h, REQ_WORD_...):
//   KIND            the request kind (prepare-open-describe and
//                   prepare-open-fetch differ only in the last step)
//   DIRECTION       fetch: REQ_FETCH_ABSOLUTE, else relative
//   COLUMN          column data: the column (1 = first)
//   DESCRIBE_FLAGS  prepare, open and describe: the describe flags
//   OFFSET          fetch: signed row number or offset; column data: byte
//                   offset
//   NUMBER          the client's statement number (declare, open, the
//                   prepare-open kinds)
//   INPUT           input descriptor (open, put, positioned update)
//   OUTPUT          output descriptor (fetch, put, describe, plan summary,
//                   column data)
//   OWNER           owner of the prepared statement (null: the effective user)
//   CURSOR, TEXT    cursor name; statement text (the prepare-open kinds)
//   OPTIONS         DECLARE and OPEN: cursor options; FETCH: fetch options
//   ISOLATION       OPEN: isolation level (with option 0x40)
//   ROWS            FETCH: rows of a block fetch (0 = 1, never more than the
//                   output descriptor's entries in use hold)
// Cursor options (kept in the cursor): 0x0001 close at COMMIT, 0x0008 lock
// fetched rows, 0x0040 isolation given, 0x0080 take a lock sequence number,
// 0x0100 a FETCH that finds no row closes the cursor at the start of the
// next request unless that request fetches the same cursor, 0x0200 closing
// commits; the others reach the plan.  With protocols below
// REQ_PROTOCOL_VERSION DECLARE stores no options and OPEN adds none.
//
// Statuses: 24501 (-180) no such cursor, or not open; 24502 (-172) cursor
// already open; 24W01 (-170) cursor without a statement; 26501 (-132) no
// statement of that number; 09W02 (-187) cursor of another statement kind;
// 0AW02 (-275) OPEN of a CALL; 07003 (-171) OPEN of a statement that is
// neither a query nor an INSERT; 07001 (-188) WHERE CURRENT OF names a host
// variable beyond the input descriptor's entries in use.
#pragma once
#include <stdint.h>
#include "engine/catalog/sqlca.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DeclaredCursor;

#define CURSOR_STATUS_NOT_OPEN SQLSTATE5('2', '4', '5', '0', '1')      // -180
#define CURSOR_STATUS_OPEN SQLSTATE5('2', '4', '5', '0', '2')          // -172
#define CURSOR_STATUS_NO_STATEMENT SQLSTATE5('2', '4', 'W', '0', '1')  // -170
#define CURSOR_STATUS_OTHER_KIND SQLSTATE5('0', '9', 'W', '0', '2')    // -187
#define CURSOR_STATUS_NO_VARIABLE SQLSTATE5('0', '7', '0', '0', '1')   // -188
#define CURSOR_CLOSE_WHEN_NO_ROW 0x0100

void req_declare(uint32_t block);          // REQ_KIND_DECLARE
void req_open(uint32_t block);             // REQ_KIND_OPEN
void req_fetch(uint32_t block);            // REQ_KIND_FETCH
void req_put(uint32_t block);              // REQ_KIND_PUT
void req_close(uint32_t block);            // REQ_KIND_CLOSE
void req_update_current(uint32_t block);   // REQ_KIND_UPDATE_CURRENT
void req_delete_current(uint32_t block);   // REQ_KIND_DELETE_CURRENT
void req_cursor_test(uint32_t block);      // REQ_KIND_CURSOR_TEST
void req_plan_summary(uint32_t block);     // REQ_KIND_PLAN_SUMMARY
void req_get_column_data(uint32_t block);  // REQ_KIND_GET_COLUMN_DATA
void req_prepare_open(uint32_t block);     // REQ_KIND_PREPARE_OPEN_DESCRIBE, _FETCH

// ---- Shared steps ----------------------------------------------------------------
// OPEN of the cursor's statement (options: the request's, added to the
// cursor's; isolation used with option 0x40): 1 when it is open.
int16_t cursor_open(struct DeclaredCursor* cursor, uint16_t options, uint16_t isolation, uint32_t input_sqlda);
// FETCH into the output descriptor (count above 1: a block fetch).
void cursor_fetch(struct DeclaredCursor* cursor, int16_t direction, int32_t offset, uint32_t output_sqlda,
                  uint16_t options, uint16_t count);
// CLOSE: the cursor and its procedure result sets closed, a cursor without
// a statement removed, and with option 0x0200 the transaction committed.
void cursor_close(struct DeclaredCursor* cursor);
// The closing itself, as the transaction's end and a disconnect do it: the
// result sets and the cursor closed (its context freed, its lock sequence
// given up, a statement of mode 2 freed), the entry kept in the list.
void cursor_close_context(struct DeclaredCursor* cursor);
// The open cursor of that name an operation addresses (a procedure's the
// last open result set of its chain): null with 24501 or 09W02.
struct DeclaredCursor* cursor_find_open(const char* name);
// The cursor of WHERE CURRENT OF: a name, or a host parameter whose input
// descriptor entry holds the name (07001 past the entries in use).
struct DeclaredCursor* cursor_find_current_of(void* name_node, uint32_t input_sqlda);
// DECLARE CURSOR of a procedure body (its CursorDecl record): a cursor over
// the body's own statement (FOR query or FOR CALL; the statement shares
// the body's parse, mode 1) or over the statement text given (USING a
// variable: parsed, mode 3), under the effective user's name; the cursor
// found or made in the current scope (24502 when it is open) takes the
// statement, its kind and the declaration's scroll options.
void req_declare_cursor(void* declaration, const char* text);
// What the request binding finishes before a request runs: a statement
// left by a single-row query (unless the request is one again) and a
// pending close (unless the request fetches that cursor).  0 when that
// failed: the request is answered at once with the status.
int16_t req_finish_left_work(uint32_t block);

#ifdef __cplusplus
}
#endif
