// Row locks: who reads or changes which rows, and when rows last changed.
//
// All locks of a database live in its row-lock table, a PageHash in the
// temporary file (Database.row_locks), made when the database starts (not
// for a database opened for one client).  An entry is keyed by the row's lock
// hash and its owner; rows whose ids hash alike share their entries, which
// only makes requests wait or fail where they need not.  Each entry counts
// the lock requests of its owner behind it, so that releasing one row never
// drops the lock of another row of the same hash.  Refusals record the
// blocking connection (sched_set_blocker) and return LOCK_STATUS_HELD; the
// caller decides whether to wait (sched_wait_for_blocker).
//
// RowLockEntry (the 8 data bytes of a table entry; its hash is the lock hash):
//
//   off size field
//   0   1    bits 0-1 kind: 0 shared, 1 exclusive, 2 change record (a
//            committed change that open cursors may still need to see);
//            bits 2-7 the owner's lock requests behind the entry, 1-63 (63
//            stays: the entry then lives until the transaction ends)
//   1   1    index: 0-252 the index of a shared lock, 0xFF none, 0xFE several
//   2   2    owner: connection handle; 0 the system connection and change
//            records
//   4   4    sequence: the lock sequence number at creation or last change
//
// Entries are ordered by hash, owner, then change records after locks; equal
// (hash, owner, change-record flag) is the same entry, so the system
// connection's own locks and a change record of one hash are two entries.
//
// Lock hash of a row id (words w0, w1 of its page id, slot b4):
// ((((b4 << 4) XOR w1) << 16) | w0) * 0x5E8273CB modulo 2^32.
//
// Per database (the Database record): the table, lock_counters[0] the
// sequence counter, [1] the sequence mark (the lowest sequence that still
// matters), lock_indexed the count of entries that name an index,
// open_cursors the list of open cursors, and the pseudo rows that the commit
// interlock and the schema lock are taken on (page 0 of the database file,
// its header, with slots LOCK_COMMIT_SLOT and LOCK_SCHEMA_SLOT; set by
// lock_table_create).  Per connection: Connection.row_lock_count, the
// entries it owns.
//
// Statuses: LOCK_STATUS_HELD (28744, 1034) 42W18, SQLCODE -210: another
// connection holds the row; LOCK_STATUS_TABLE_FULL (28679, 1026) 40W07,
// SQLCODE -308, text "the row-lock table has no room
// for another lock": the row's bucket is full and cannot split, no
// connection blocks; LOCK_STATUS_NOT_CACHED (0, 8) 02000, SQLCODE 100: the
// lock table's page is not in memory and reading was not allowed;
// LOCK_STATUS_OWN (2, 10084): a test found the caller's own entry.
// Assertions: 51600 delete, 51601 insert, 51602 change-record delete, 51603
// rewrite of an entry just found.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/base/status.h"
#include "engine/storage/rowimage.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Database;

#define LOCK_STATUS_HELD STATUS(28744, 1034)
#define LOCK_STATUS_TABLE_FULL STATUS(28679, 1026)
#define LOCK_STATUS_NOT_CACHED STATUS(0, 8)
#define LOCK_STATUS_OWN STATUS(2, 10084)

#define LOCK_KIND_SHARED 0
#define LOCK_KIND_EXCLUSIVE 1
#define LOCK_KIND_CHANGE 2
#define LOCK_KIND_MASK 0x03
#define LOCK_ROWS_SHIFT 2
#define LOCK_ROWS_MAX 63

#define LOCK_INDEX_NONE 0xFF
#define LOCK_INDEX_SEVERAL 0xFE
#define LOCK_NO_INDEX (-1)
#define LOCK_EXCLUSIVE_ONLY (-4)  // tests: only exclusive entries count

#define LOCK_COMMIT_SLOT 1
#define LOCK_SCHEMA_SLOT 2

#define LOCK_OP_SHARED 0
#define LOCK_OP_EXCLUSIVE 1
#define LOCK_OP_RELEASE 4
#define LOCK_OP_TEST 5

#pragma pack(push, 1)
typedef struct RowLockEntry {
  uint8_t kind;       // 0: kind and request count
  uint8_t index;      // 1
  uint16_t owner;     // 2
  uint32_t sequence;  // 4
} RowLockEntry;

// An open cursor as the locks see it: the database's list of open cursors
// (the statement layer's cursors will carry these fields).
typedef struct LockCursor {
  struct LockCursor* next;
  uint8_t positioned;  // nonzero: it stands on `row`
  RowId row;
  uint16_t owner;      // connection handle
  uint8_t disturbed;   // set when an exclusive request met it
  uint8_t holds;       // nonzero: it holds `sequence`, taken at its open
  uint32_t sequence;   // while held, the mark stays at or below it
} LockCursor;
#pragma pack(pop)
static_assert(sizeof(RowLockEntry) == 8 && offsetof(RowLockEntry, index) == 1 &&
                  offsetof(RowLockEntry, owner) == 2 && offsetof(RowLockEntry, sequence) == 4,
              "row-lock entry layout");

uint32_t lock_hash(const RowId* row);

// The core request (operation LOCK_OP_*); may_read 0: the table's pages are
// not read from disk.  0 when no database is current or it has no table.
Status lock_row(const RowId* row, int16_t operation, int16_t index, int16_t may_read);
Status lock_row_shared(const RowId* row);
Status lock_row_shared_opt(const RowId* row, int16_t may_read);
Status lock_row_shared_index(const RowId* row, int16_t index);
Status lock_row_shared_index_opt(const RowId* row, int16_t index, int16_t may_read);
// Refused also when another connection's open cursor stands on the row
// (the cursor is flagged as disturbed).
Status lock_row_exclusive(const RowId* row, int16_t may_read);
Status lock_row_exclusive_read(const RowId* row);
Status lock_row_release(const RowId* row);
// The same requests, waiting for the holder while it holds the row
// (sched_wait_for_blocker): 0 when locked, else the wait's refusal (42W18
// with Blocking off, 40001, 40W06, 57014), or LOCK_STATUS_HELD when no
// connection that could release it was recorded.  The shared request's
// `operation` is its index argument (negative values name no index; the
// insert guard uses -3).
Status lock_row_exclusive_wait(const RowId* row);
Status lock_row_shared_wait(const RowId* row, int16_t operation);
Status lock_index_test(const RowId* row, int16_t index);
Status lock_index_test_opt(const RowId* row, int16_t index, int16_t may_read);

// Sequence services of the current database.
uint32_t lock_take_sequence(int16_t wanted);
uint32_t lock_current_sequence(void);
int16_t lock_sequence_before_mark(uint32_t sequence);
void lock_set_sequence_mark(uint32_t sequence);
uint32_t lock_row_last_change(const RowId* row, uint32_t sequence);
int16_t lock_any_indexed(void);
uint32_t lock_indexed_count(void);

// Database start and stop; transaction end of the current connection.
void lock_table_create(void);
void lock_table_destroy(void);
void lock_release_all(void);

// The current database's list of open cursors.  A transaction end never
// raises the sequence mark above the smallest sequence an open cursor holds,
// so the change history of the rows it recorded stays readable; closing the
// cursor releases its sequence.
void lock_cursor_open(LockCursor* cursor);
void lock_cursor_close(LockCursor* cursor);

#ifdef __cplusplus
}
#endif
