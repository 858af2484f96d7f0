// The transaction end of a connection as the statement layer sees it: COMMIT
// with its checks and nesting rule, ROLLBACK, PREPARE TO COMMIT, BEGIN
// TRANSACTION counting, the commit that brackets DDL statements, declared
// cursors at commit and rollback, savepoints and the atomic operations that
// protect a single statement.  The storage engine does the undo and lock
// work (txn_commit, txn_rollback, txn_rollback_to_mark).
//
// SavepointRecord (default heap), in the connection's savepoint list,
// innermost first: next; the undo position when it was made; a private copy
// of its name (null: unnamed); the number of atomic operations started after
// it that still run.
//
// Statuses: 42W28 (-267) COMMIT or ROLLBACK inside an atomic operation;
// 23503 (-194) the commit-time check found outstanding foreign-key
// references (arguments: table, key); 3BW01 (-213) a savepoint statement on
// a database without the undo flag; 3B001 (-220) savepoint not found
// (argument: the name, or "current"); 3B002 (-221) ROLLBACK TO a savepoint
// made before the running atomic operation; 42W19 (-211) DDL could not get
// the schema lock, or another connection prevents exclusive DDL.  A refused
// COMMIT or ROLLBACK changes nothing: cursors, statements, savepoints, counts
// and data stay as they were (with the release flag too: the checks run
// before anything is freed).  A commit whose storage step fails unwinds
// through the request's recovery frame with the I/O-failure status, is not
// counted, and leaves the nesting count and the savepoints as they were.
//
// The DDL bracket takes the schema lock and commits around the statement for
// every client connection; only work on the system connection skips both.
#pragma once
#include <stdint.h>
#include "engine/catalog/sqlca.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DeclaredCursor;

#define TRAN_STATUS_IN_ATOMIC SQLSTATE5('4', '2', 'W', '2', '8')
#define TRAN_STATUS_FK_OUTSTANDING SQLSTATE5('2', '3', '5', '0', '3')
#define TRAN_STATUS_NO_UNDO SQLSTATE5('3', 'B', 'W', '0', '1')
#define TRAN_STATUS_NO_SAVEPOINT SQLSTATE5('3', 'B', '0', '0', '1')
#define TRAN_STATUS_SAVEPOINT_OUTSIDE SQLSTATE5('3', 'B', '0', '0', '2')
#define TRAN_STATUS_SCHEMA_LOCK SQLSTATE5('4', '2', 'W', '1', '9')

typedef struct SavepointRecord {
  struct SavepointRecord* next;
  uint32_t undo_position;
  char* name;
  uint16_t nesting;
} SavepointRecord;

void tran_commit(int16_t release);
void tran_rollback(int16_t release);
// The commit-time check alone: 1 when the commit may happen.
int16_t tran_prepare_to_commit(void);
void tran_begin(void);
void tran_commit_before_ddl(void);
void tran_commit_before_exclusive_ddl(void);
void tran_commit_after_ddl(void);

void tran_savepoint(const char* name);
void tran_release_savepoint(const char* name);
void tran_rollback_to_savepoint(const char* name);
void tran_rollback_named(int16_t release, const char* name);

SavepointRecord* conn_savepoint_push(uint32_t undo_position, const char* name);
// Null name: the innermost savepoint; else the innermost of that name.
SavepointRecord* conn_savepoint_find(const char* name);
// Frees from the innermost up to and including the savepoint (null: all).
void conn_savepoint_pop_to(SavepointRecord* savepoint);

uint32_t conn_atomic_begin(void);
void conn_atomic_end(uint32_t previous_mark);
void conn_atomic_rollback(uint32_t previous_mark);
void conn_atomic_defer_rollback(uint32_t previous_mark);

void conn_close_cursors_at_commit(void);
void conn_close_cursors_at_rollback(void);
void conn_drop_all_statements(void);

#ifdef __cplusplus
}
#endif
