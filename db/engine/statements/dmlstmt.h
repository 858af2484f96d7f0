// The data-changing statements: INSERT, searched UPDATE and DELETE, and
// LOCK TABLE.  The row work is the
// row operations' (dml.h); this module compiles the statement context,
// marks the reference it changes, checks the privilege and reports counts
// and statuses.
//
// Statuses: 02000 (100) an INSERT that stored no row; 52003 (-143) a column
// the table lacks; 53002 (-207) column and value counts differ; 53W02 (-190)
// a view column that is an expression; 53W03 (-192) a table or view that
// takes no inserts; 0A000 (-134) LOCK of a dbspace; 42W18 (-210) LOCK TABLE
// EXCLUSIVE refused (the holder's name, the table's).  A failing INSERT
// leaves the database as it was before the statement.  LOCK TABLE keeps the
// table registered as used by the connection until its transaction ends, in
// SHARE mode too, so that other connections' exclusive locks and schema
// changes are refused meanwhile.
#pragma once
#include <stdint.h>
#include "engine/query/tcursor.h"
#include "engine/catalog/sqlca.h"

#ifdef __cplusplus
extern "C" {
#endif

struct InsertRecord;
struct LockRecord;
struct UpdateRecord;
struct DeleteRecord;

#define DMLSTMT_STATUS_COUNT SQLSTATE5('5', '3', '0', '0', '2')      // -207
#define DMLSTMT_STATUS_EXPRESSION SQLSTATE5('5', '3', 'W', '0', '2') // -190
#define DMLSTMT_STATUS_READ_ONLY SQLSTATE5('5', '3', 'W', '0', '3')  // -192
#define DMLSTMT_STATUS_NO_ROW STATUS(0, 8)                           // 02000
#define DMLSTMT_STATUS_ROW_CHANGED SQLSTATE5('2', '2', 'W', '0', '2')   // -208
#define DMLSTMT_STATUS_NO_CURRENT_ROW SQLSTATE5('0', '9', 'W', '0', '3') // -197
#define DMLSTMT_STATUS_NO_TABLE SQLSTATE5('5', '2', 'W', '0', '1')       // -141
#define DMLSTMT_STATUS_GROUPED SQLSTATE5('4', '2', 'W', '0', '6')   // -150

// A new context for the INSERT, its values assigned; null after an error.
StatementContext* stmt_insert_compile(struct InsertRecord* body, uint32_t in, int16_t output);
int16_t insert_assign_values(StatementContext* context, struct InsertRecord* body, int16_t output);
void insert_return_row(StatementContext* context, uint32_t out);
void stmt_insert(struct InsertRecord* body, uint32_t in, uint32_t out);
void stmt_lock_table(struct LockRecord* body);
// At the end of the current connection's transaction: the uses LOCK TABLE
// ... IN SHARE MODE kept are given back.
void stmt_lock_release_shared(void);
// Searched UPDATE and DELETE: every row the WHERE clause qualifies (one with
// FIRST); the row count, 02000 (100) when none changed.  UPDATE of a
// grouped block: 42W06 (-150); DELETE over a view of several tables: 53W03.
StatementContext* stmt_update_compile(struct UpdateRecord* body, uint32_t in);
void stmt_update_searched(struct UpdateRecord* body, uint32_t in);
StatementContext* stmt_delete_compile(struct DeleteRecord* body, uint32_t in);
void stmt_delete_searched(struct DeleteRecord* body, uint32_t in);
// Positioned UPDATE and DELETE of the cursor's current row (its statement
// context; UPDATE without a body takes the values of the input
// descriptor's entries that supply one, each for the select item of its
// number, which must be a plain column, else 53W02): 22W02 (-208) when the
// row changed since it was read, 09W03 (-197) when it is gone or there is
// none; DELETE of a table the cursor does not read: 52W01 (-141).  Row
// count 1 when done.
void stmt_cursor_update(struct UpdateRecord* body, uint32_t in, StatementContext* cursor);
void stmt_cursor_delete(const char* table, StatementContext* cursor);
// PUT: a row inserted through an insert cursor (its context), the values of
// the input descriptor's entries going to the cursor's columns in order,
// the missing ones filled by default; with an output descriptor the row
// stored is returned.  Row count 1 when done; nothing stored on an error.
void stmt_cursor_insert(StatementContext* cursor, uint32_t in, uint32_t out);

#ifdef __cplusplus
}
#endif
