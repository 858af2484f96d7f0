// Connections: the record on whose behalf every piece of engine work runs.
//
// Handle 0 is the system connection, a static record that lives as long as
// the engine and is current whenever no client request is served (start-up,
// recovery, the main, idle and timer tasks); clients get handles 1 to 10.
// Exactly one connection is current at a time.
//
// The record carries the fields of every layer that works on it; this form
// holds those of the status and error reporting, the storage engine and the
// handle table.  Statement and cursor lists, savepoints, users and options
// are filled in by the layers that own them.
#pragma once
#include <stdint.h>
#include "engine/sql/status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct UserRecord;
struct TableUse;
struct TableDef;

#define CONN_SYSTEM_HANDLE 0
#define CONN_MAX_CLIENT 10
#define CONN_SYSTEM_ARGUMENT_CAPACITY 100

typedef struct Connection {
  uint16_t client_word1;             // first word of the connecting RequestBlock (reply window)
  uint16_t client_word2;             // its second word
  uint16_t handle;                   // 0 system connection, 1-10 clients
  char* name;                        // private copy of the connection name, null when none
  uint16_t scope;                    // nesting level of procedure execution
  struct UserRecord* effective_user; // one reference each
  struct UserRecord* login_user;
  struct UserRecord* current_user;
  // Undo-log state of the storage engine: its writer routines and positions,
  // ending with the count of undo records written since the transaction
  // began (nonzero: uncommitted changes).
  void* undo_write_routine;
  void* undo_read_routine;
  uint32_t undo_position;
  uint8_t flags;                     // 0x02 log flag, 0x04/0x40 DDL, 0x08 storage, 0x20 no-switch section
  uint8_t table_flags;               // 0x01 exclusive table use held, 0x02 schema change in progress
  uint8_t activity;                  // page-read activity code: 1, 2, 4, 5, 8, 9, 10 or 0
  uint8_t write_reason;              // 5, 6, 8, 9, 10 around synchronous writes, else 0
  int32_t* option_values;            // option set; entry 0 is Blocking (nonzero: on); null: defaults
  uint32_t row_lock_count;           // row-lock entries this connection owns
  struct TableUse* table_uses;       // table-use entries
  struct TableDef* temp_tables;      // declared temporary tables
  uint32_t undo_mark;                // undo position of the innermost atomic operation; -1 none
  void* saved_stacks;                // chain of stack copies of the task kernel
  // Status and error reporting.
  Status status;                     // pending status
  uint32_t io_count;                 // SQLCA counters
  uint32_t row_count;                // also the character position of a syntax error
  uint32_t count2;
  char* message_args;                // argument texts, each NUL-terminated
  uint16_t message_args_length;      // bytes in use, every NUL included
  uint16_t message_args_capacity;    // bytes allocated
  uint8_t system_db_number;          // system connection: the current database's number
  uint8_t db_number;                 // 255 = none
  uint16_t blocker;                  // connection recorded as blocking this one (0xFFFF none)
  Status blocking_status;            // status of the awaited lock
  uint8_t blocking_row[5];           // row id of the awaited lock
} Connection;

// The current connection and the system connection (handle 0).
extern Connection* conn_current;
extern Connection* conn_system;

// The system connection, built on first call (its argument buffer is a fixed
// buffer of 100 bytes); makes conn_system point at it.
Connection* system_connection(void);
// Makes the connection current (null: the system connection); for the
// system connection first copies the current database's number into it.
void conn_set_current(Connection* conn);
// The connection with that handle, or null.
Connection* conn_lookup(uint16_t handle);
// A new connection with that handle, entered in the handle table: record
// given or allocated from the default heap and zeroed; undo mark -1.  Null
// with status 08W03 for a handle above half the cache's buffers or above
// the table, or a handle in use.
Connection* conn_construct(uint16_t handle, Connection* record);
// Makes the connection of that handle current, constructing it for the
// current database when the handle is unused; adds one to the current
// database's connection count.
void conn_select_or_create(uint16_t handle);
// Frees a connection: its slot is cleared and, unless it is the system
// connection, its name, argument buffer and record are freed.
void conn_destroy(Connection* conn);
// conn_destroy of every connection, the system connection last.
void conn_table_free(void);

// Disconnects the current client connection: its transaction rolled back
// (row locks and table uses released with it), its user given back, its
// record freed; the system connection becomes current.  Nothing for the
// system connection.
void conn_disconnect(void);
// conn_disconnect of every client connection of that database (flag: 0).
// The connection current before stays current when it survives, else the
// system connection.
void conn_disconnect_all(uint8_t db_number, int16_t flag);
// Gives the current connection that user (one use each) as its login and
// current user.  (Its option settings come with the option layer.)
void conn_set_user(struct UserRecord* user);

#ifdef __cplusplus
}
#endif
