// Connections: the record on whose behalf every piece of engine work runs.
//
// Handle 0 is the system connection, a static record that lives as long as
// the engine and is current whenever no client request is served (start-up,
// recovery, the main, idle and timer tasks); clients get handles 1 to 10.
// Exactly one connection is current at a time.
//
// The handle table is a chain of blocks, each {next block, count of used
// slots, slots}; every block has the same number of slots, fixed when the
// system connection is first built so that a block fills one allocation of
// the default heap: slots = (largest allocation - 10) / 4 + 1.  Handle n is
// slot n counted across the blocks; an empty slot is null.
//
// Prepared statements hang off the connection highest number first (numbers
// 1 to 65535, the next is the head's + 1; past 65535 the first gap from the
// top is used); declared cursors newest first.  Every statement's parse goes
// through ptree_destroy_statement when it is freed, so its interned names
// (GRANT passwords among them) are wiped.
//
// Statuses: 08W03 (SQLCODE -102) no connection can be made (no free handle
// among 1-10, or a handle above half the cache's buffers); 54W01 (SQLCODE
// -408, "no statement number is free") when all 65535 numbers of the
// connection's prepared statements are taken.
#pragma once
#include <stdint.h>
#include "engine/base/optionset.h"
#include "engine/base/status.h"
#include "engine/base/undostream.h"

#ifdef __cplusplus
extern "C" {
#endif

struct UserRecord;
struct TableUse;
struct TableDef;
struct TaskRecord;
struct SavepointRecord;
struct StatementRecord;
struct MemHeap;

#define CONN_SYSTEM_HANDLE 0
#define CONN_MAX_CLIENT 10
#define CONN_SYSTEM_ARGUMENT_CAPACITY 100
#define CONN_NO_BLOCKER 0xFFFF

#define CONN_STATUS_NO_CONNECTION STATUS(0x7003, 0x0022)     // 08W03
#define CONN_STATUS_NO_STATEMENT_NUMBER STATUS(0x7001, 0x0512) // 54W01

// Connection.flags
#define CONN_FLAG_LOG 0x02          // cleared when the database's log restarts
#define CONN_FLAG_DDL 0x04          // a DDL statement runs
#define CONN_FLAG_STORAGE 0x08      // the storage engine's
#define CONN_FLAG_NO_SWITCH 0x20    // inside a no-switch section
#define CONN_FLAG_DDL_COMMIT 0x40   // commit after the DDL statement

// Pending end-of-request actions.
#define CONN_ACTION_NONE 2
#define CONN_ACTION_ROLLBACK 3
#define CONN_ACTION_UNDO 4

// The per-connection statistics: 45 counters for the statistic entries 23
// to 67 (counter i at position i - 23).
#define CONN_STATISTICS 45
#define CONN_STAT_FIRST 23
#define CONN_STAT(entry) ((entry) - CONN_STAT_FIRST)
#define CONN_STAT_REQUESTS CONN_STAT(56)
#define CONN_STAT_COMMITS CONN_STAT(57)
#define CONN_STAT_ROLLBACKS CONN_STAT(58)
#define CONN_STAT_PREPARED CONN_STAT(59)
#define CONN_STAT_CURSORS CONN_STAT(60)
#define CONN_STAT_OPEN_CURSORS CONN_STAT(61)
#define CONN_STAT_TASK_SWITCHES CONN_STAT(62)
typedef struct ConnectionStatistics {
  uint32_t counter[CONN_STATISTICS];
} ConnectionStatistics;

// A prepared statement (default heap).
typedef struct PreparedStatement {
  struct PreparedStatement* next;
  char* owner;                       // copy of the user name it was prepared under
  uint16_t number;                   // 1-65535, unique within the connection
  struct StatementRecord* parse;     // the parse, the root of its own heap; null none
  struct MemHeap* compiled;          // heap of the compiled statement context; null none
  uint16_t authority;                // 2: run with the current user, else the login user
  uint16_t shared;                   // nonzero: the heaps belong to a cursor over a statement text
} PreparedStatement;

// DeclaredCursor.state
#define CURSOR_OPEN 0x01
// DeclaredCursor.options
#define CURSOR_CLOSE_AT_COMMIT 0x0001
#define CURSOR_ISOLATION_GIVEN 0x0040
#define CURSOR_LOCK_SEQUENCE 0x0080
#define CURSOR_COMMIT_WHEN_CLOSED 0x0200

// A declared cursor (default heap).
typedef struct DeclaredCursor {
  struct DeclaredCursor* next;
  uint8_t kind;                      // parse kind run: 16 query, 15 insert cursor, 38 call
  struct MemHeap* context;           // unloadable heap of the open cursor's statement context
  PreparedStatement* statement;      // the statement it was declared for
  struct DeclaredCursor* result_next;// next result set of a procedure
  uint16_t scope;                    // scope at declaration
  uint8_t state;                     // CURSOR_OPEN
  char* name;                        // copy of the cursor name
  uint16_t options;                  // CURSOR_*, and the scroll and sensitivity bits
  uint32_t lock_sequence;            // taken at OPEN
} DeclaredCursor;

typedef struct Connection {
  uint16_t client_word1;             // first word of the connecting RequestBlock (reply window)
  uint16_t client_word2;             // its second word
  uint16_t handle;                   // 0 system connection, 1-10 clients
  // Request scheduling.
  uint16_t pending_action;           // CONN_ACTION_*; 0 as constructed counts as none
  uint32_t pending_undo_position;    // with CONN_ACTION_UNDO
  struct TaskRecord* worker;         // the worker serving the connection, null none
  void* request;                     // the RequestBlock served or queued, null when idle
  void* client_sqlca;                // the request's Sqlca
  struct Connection* queue_next;     // request queue links
  struct Connection* queue_prev;
  uint32_t last_request_time;        // scheduler clock
  uint32_t mean_interval;            // ms between requests, at most 10000
  uint32_t request_switches;         // switches of the current request
  char* name;                        // private copy of the connection name, null when none
  PreparedStatement* statements;     // highest number first
  DeclaredCursor* cursors;           // newest first
  struct MemHeap* current_heap;      // statement heap loaded for the running cursor operation
  uint16_t protocol;                 // protocol word given at connect
  uint16_t scope;                    // nesting level of procedure execution
  struct SavepointRecord* savepoints;// innermost first
  struct UserRecord* effective_user; // one reference each
  struct UserRecord* login_user;
  struct UserRecord* current_user;
  // Undo-log state of the storage engine: its writer routines and positions
  // (undo_state_init), then the count of undo records written since the
  // transaction began (nonzero: uncommitted changes).
  UndoStream undo;
  uint32_t undo_position;
  uint8_t flags;                     // CONN_FLAG_*
  uint8_t table_flags;               // 0x01 exclusive table use held, 0x02 schema change in progress
  uint8_t activity;                  // page-read activity code: 1, 2, 4, 5, 8, 9, 10 or 0
  uint8_t write_reason;              // 5, 6, 8, 9, 10 around synchronous writes, else 0
  OptionSet options;                 // the connection's option values
  int32_t* option_values;            // a forced override: entry 0 is Blocking; null none
  uint16_t nesting;                  // BEGIN TRANSACTION nesting count
  void* variable_heap;               // SQL variables: their VariableRoot, its page id while unloaded
  uint16_t variable_uses;            // the variable heap is loaded while above 0
  uint8_t proc_flags;                // procedure flags: 0x03 sqlstatus, 0x04 status examined
  uint16_t procedure_id;             // number of the running procedure, 0 none
  uint32_t row_lock_count;           // row-lock entries this connection owns
  struct TableUse* table_uses;       // table-use entries
  struct TableDef* temp_tables;      // declared temporary tables
  uint32_t undo_mark;                // undo position of the innermost atomic operation; -1 none
  void* saved_stacks;                // chain of the task kernel's stack swaps in progress
  // Status and the counters of the reply.
  Status status;                     // pending status
  uint32_t io_count;                 // file reads and writes on the connection's behalf
  uint32_t row_count;                // also the character position of a syntax error
  uint32_t count2;                   // the estimate word of the last opened or explained plan
  char* message_args;                // argument texts, each NUL-terminated
  uint16_t message_args_length;      // bytes in use, every NUL included
  uint16_t message_args_capacity;    // bytes allocated
  uint8_t system_db_number;          // system connection: the current database's number
  uint8_t db_number;                 // 255 = none
  ConnectionStatistics* statistics;  // default heap
  // Lock waits.
  struct Connection* waiters;        // connections waiting for this one
  struct Connection* next_waiter;    // next in the waiter list of the connection waited for
  uint16_t blocker;                  // handle of the connection this one waits for; CONN_NO_BLOCKER none
  Status blocking_status;            // status of the awaited lock
  uint8_t blocking_row[5];           // the awaited lock (a row id)
  struct UserRecord* blocker_user;   // the blocker's login user (one reference), null none
  uint16_t waiting;                  // 1 while blocked
  uint16_t has_lock;                 // 1 when the awaited lock is recorded
  uint32_t walk_mark;                // the deadlock walk's visit mark
  // Statements.
  uint32_t last_identity;            // the last AUTOINCREMENT number the connection's inserts took
  uint16_t format_request;           // the database format version a statement asked for, 0 none
  void* shared_tables;               // tables LOCK TABLE ... IN SHARE MODE holds until the transaction ends
  uint8_t working_db;                // the database a request's worker works in (reset to db_number per request)
  // Requests: what the next request finishes first.
  PreparedStatement* left_statement; // a single-row query's statement of mode 2, freed unless the next request is one
  DeclaredCursor* pending_close;     // closed unless the request fetches this same cursor
  // Procedure and trigger bodies (procexec.h).
  struct ProcedureDef* running_procedure; // the body now running, null none
  Status previous_status;            // status of a body's previous statement (SQLCODE, SQLSTATE)
  void* bindings;                    // the running bodies' row bindings, innermost first
  void* traceback;                   // the traceback text of the last failing body (default heap)
  uint8_t cascade;                   // 1 while an ON UPDATE CASCADE trigger of this connection runs: foreign
                                     // keys are checked at commit for it alone (applied at each switch-in)
} Connection;

// The current connection and the system connection (handle 0).
extern Connection* conn_current;
extern Connection* conn_system;

// ---- The handle table -----------------------------------------------------
// The system connection, built on first call (the first call also fixes the
// slot count of the handle table).
Connection* system_connection(void);
// A connection entered in the handle table with that handle: the record
// given (zeroed) or a new zeroed one from the default heap; undo state set
// up, undo mark -1, option set initialised, statistics block allocated.
// Null with 08W03 for a handle above half the cache's buffers or in use.
Connection* conn_construct(uint16_t handle, Connection* record);
// A new client connection with the first free handle (1-10) and a copy of
// the name (null: none); null with 08W03.
Connection* conn_create_new(const char* name);
// The connection with that handle, or null.
Connection* conn_lookup(uint16_t handle);
// The highest handle ever used, and the slots of one block.
uint16_t conn_highest_handle(void);
uint16_t conn_slots_per_block(void);
// Makes the connection of that handle current, constructing it for the
// current database when the handle is unused; adds one to the current
// database's connection count.
void conn_select_or_create(uint16_t handle);
// Makes the connection current (null: the system connection); for the
// system connection first copies the current database's number into it.
void conn_set_current(Connection* conn);
// Frees a connection: its slot is cleared; users, options and statistics
// given back; unless it is the system connection, its name, argument
// buffer, saved-stack chain and record are freed.
void conn_destroy(Connection* conn);
// conn_destroy of every connection, the system connection last; the table's
// blocks are freed and its slot count fixed again by the next
// system_connection.
void conn_table_free(void);

// ---- Finding connections ----------------------------------------------------
// Null = null; a null before any name; else ASCII letters folded.
int conn_name_compare(const char* a, const char* b);
Connection* conn_find_by_name(const char* name, uint16_t client_word1, uint16_t client_word2);
Connection* conn_find_for_client(uint16_t handle, uint16_t client_word1, uint16_t client_word2);
int16_t conn_is_dba(uint16_t handle);
int16_t conn_has_pending_changes(void);
void conn_clear_log_flag(void);
struct UserRecord* conn_other_user_on_database(void);
int16_t conn_any_connected(void);
int16_t db_has_no_connections(uint8_t number);
int16_t conn_user_connected(uint16_t user_number, int16_t any_client);
// Iteration over client connections (handle 0 is never visited).  User -1:
// every connection of every database; else connections of the current
// database logged in as that user number.  Null at the end.
void conn_iter_start(uint16_t* position);
Connection* conn_iter_next_for_user(int32_t user_number, uint16_t* position);
void conn_iter_end(uint16_t* position);

// ---- Prepared statements and declared cursors (current connection) ----------
// Null with 52W16 when no number is free.
PreparedStatement* stmt_entry_create(const char* owner);
// Owner null: the effective user's name.  On a match the effective user
// becomes the current user (authority 2) or the login user.
PreparedStatement* stmt_entry_find(const char* owner, uint16_t number);
void stmt_entry_drop_compiled(PreparedStatement* entry);
void stmt_entry_free(PreparedStatement* entry);
DeclaredCursor* cursor_entry_create(const char* name);
DeclaredCursor* cursor_entry_find(const char* name);
// `link` is the address of the pointer to the entry (list head or the
// previous entry's next).
void cursor_entry_remove(DeclaredCursor** link);
void conn_use_heap(DeclaredCursor* cursor);
// Closes and removes every declared cursor and frees every prepared
// statement of the current connection.
void conn_free_cursors_and_statements(void);
void conn_release_heap(DeclaredCursor* cursor);

// ---- Disconnecting ------------------------------------------------------------
// Disconnects the current client connection: its cursors and statements
// freed, its transaction rolled back (row locks and table uses released
// with it), its declared temporary tables dropped, its database's
// connection count lowered, its users given back, its record freed; the
// system connection becomes current.  Nothing for the system connection.
void conn_disconnect(void);
// The same (the request layer's name for it).
void conn_disconnect_current(void);
// conn_disconnect of every client connection of that database (all = 1:
// of every database, and the connection table freed after), each with its
// database selected; the database current before is selected again.  The
// connection current before stays current when it survives, else the
// system connection.
void conn_disconnect_all(uint8_t db_number, int16_t all);
// Gives the current connection that user (one use each) as its login,
// current and effective user.
void conn_set_user(struct UserRecord* user);

#ifdef __cplusplus
}
#endif
