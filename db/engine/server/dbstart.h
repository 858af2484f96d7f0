// Database start and stop: the life of a running database as the server
// sees it.
//
// States of a database record (Database.state): 1 open and consistent but
// not in use (no catalog loaded), 2 running; anything else not usable.
//
//   first start   dbstart_open_and_recover (run by dbstart_run_start under a
//                 recovery frame): the file opened, an unclean shut-down
//                 reported, the catalog and the collation loaded, the undo
//                 pages' connections reloaded, the transaction log replayed,
//                 those connections disconnected (their work rolled back), a
//                 checkpoint, the old log renamed to a numbered name; then the
//                 catalog unloaded again and the cached pages written: state 1
//   bring up      at the first connect: catalog, lock table, estimates, the
//                 database's fatal handler, the PUBLIC option set: state 2
//   take down     checkpoint, every connection dropped, resources released:
//                 state 1
//   close / free  optional checkpoint, resources and files released, the
//                 record freed and its slot emptied
//
// Messages printed at start (each skipped for a quiet database): 5663, 5664
// and the last checkpoint's time, 5665 after an unclean shut-down; 5666 with
// the log's name when a log is applied; 5667 when unfinished work is rolled
// back; 5668 and 5669 around the recovery checkpoint; the start and stop
// lines 5624 and 5625 (dbstart_print_status).
#pragma once
#include <stdint.h>
#include "engine/base/status.h"

#ifdef __cplusplus
extern "C" {
#endif

// 08001 (SQLCODE -105): a database could not be started.
#define STATUS_DB_START_FAILED STATUS(1, 0x0020)
// 08W05 (SQLCODE -106): the transaction log can not be opened for recovery.
#define STATUS_LOG_OPEN_FAILED STATUS(0x7005, 0x0022)
// 08W06 (SQLCODE -109): stop-engine request without force while connections exist.
#define STATUS_ENGINE_IN_USE STATUS(0x7006, 0x0022)
// 01000 (SQLCODE 200): a warning with a text.
#define STATUS_WARNING STATUS(0, 0x0004)

#define DB_STATE_OPEN 1
#define DB_STATE_RUNNING 2

struct Database;

// What a start-list entry gives the start of its database (the start_args
// of dbfile_start_database).
typedef struct DbStartArgs {
  uint8_t flags[4];       // the database record's four flag bytes
  const char* log_name;   // the log to apply (-a), null: the header's
  uint8_t page_exponent;  // the file's page-size exponent (9..12)
  int16_t report;         // 1: a failure is shown in a box, 0: printed
} DbStartArgs;

// The start-up of a database, run by dbfile_start_database while the record
// is marked starting: 0, or -1 on failure (reported as the arguments say,
// unless the database is quiet).  The record gets the engine's fatal
// handler; with start arguments the database is opened and recovered
// (dbstart_run_start), without them the record is only prepared.
int16_t dbstart_init_database(struct Database* db, uint8_t number, const char* file_name,
                              const char* db_name, void* start_args);
// Runs the first start of the current database under a recovery frame: 1
// when it succeeded, 0 otherwise (whatever the aborted start had opened is
// released).
int16_t dbstart_run_start(const char* log_name);
// The first start itself (aborts with task_abort 1 or 2).
void dbstart_open_and_recover(const char* log_name);

// The recovery step of the first start (also a seam of the storage tests):
// the estimates table the header names adopted, the undo ring's unfinished
// connections reloaded (or, with the start option that gives up unfinished
// work, the ring's chain start cleared), the log the header names replayed
// with Wait_for_commit forced on and triggers off, the reloaded and replayed
// connections disconnected (their work rolled back), a checkpoint, the log
// closed.  A failed replay first returns the database to its last
// checkpoint (replayed changes and connections forgotten, the log's in-use
// mark kept) so that the next start applies nothing twice, then stores
// 08001 with the file error's text and the log's name.  Refused (08001 with
// a text): undo kept off without the one-client option, the only
// combination in which a rollback could revert other clients' work.
// 0, or -1 with the status stored.
struct DbFileHeader;
int16_t dbstart_recover_database(const struct DbFileHeader* header);
// Stands in for the log's replay (a test seam): called with the header
// instead of opening and replaying the log it names; 0 or a file error.
typedef Status (*DbReplayRoutine)(const struct DbFileHeader* header);
void dbstart_set_replay(DbReplayRoutine routine);

int16_t dbstart_bring_up(void);
int16_t dbstart_bring_up_with_log_check(void);
void dbstart_take_down(void);
void dbstart_close(int16_t checkpoint);
void dbstart_release(int16_t free_files);
void dbstart_close_database(int16_t checkpoint);
void dbstart_stop_current_database(void);
void dbstart_stop_all(void);
void dbstart_shutdown(void);
void dbstart_take_down_all(void);
void dbstart_disconnect_and_take_down_all(void);
// 1 when there is a current database in state 2.
int16_t dbstart_is_running(void);
// The number of databases started and not yet stopped.
extern uint16_t running_databases;

// Stores 08001 with one argument: the text of the file error code (a
// run-time error number, or a file error 35536-35547) formatted with the
// file name.
void dbstart_file_error(int32_t code, const char* file_name);
// Stores 08001 with the text as its argument.
void dbstart_error_text(const char* text);
// The fatal handler of a database started by this engine: ends the program
// with the code.
[[noreturn]] void dbstart_fatal_handler(int16_t code);

// Output that a quiet current database suppresses.
void dbstart_print(const char* text);
void dbstart_print_message(uint32_t number, char* buffer, int16_t size);
// 5624 (start = 1) or 5625 (start = 0) with the database's name.
void dbstart_print_status(int16_t start, const char* name);

// Replays a log at the first start: 1 done or not needed, 0 with 08W05 or
// the file error stored.
int16_t dbstart_apply_log(const char* log_name, int16_t explicit_name);
// Opens the dbspaces the catalog lists (aborts the start with code 1 when
// one that must be there can not be opened).
void dbstart_open_dbspaces(void);

// Collation of the current database: from the catalog's collation record
// (format versions above 7) when the header names one; the highest sort
// character recorded after every load.
void dbstart_load_collation(void);
// Reads the first size bytes (at most 1024) of the collation record: the
// count read, 0 when there is none.
uint16_t dbstart_read_collation(uint8_t* buffer, uint16_t size);
// The reload request: take down, load from the record, bring up again; the
// connection count is the number of connections that remain.
int16_t dbstart_reload_collation(void);
// The current database's PUBLIC option set (null while it is not running).
struct OptionSet;
struct OptionSet* dbstart_public_options(void);
// The character with the highest sort weight (the first one on ties), and
// the record's two extra 256-byte tables (null when none).
uint8_t dbstart_highest_sort_char(void);
const uint8_t* dbstart_extra_table(int16_t which);

// Services of the transaction-log request: every dbspace the catalog lists
// opened (0 at the first that fails); a request's file number mapped (0 and
// up stay, -1 the write file 14, -2 the log 13); the log restarted (the old
// log renamed to a numbered name, a new one opened under the header's log
// name; 08W17 when either fails; else the numbered name as the message
// argument, with 02000 when the flag is 0); the time in 128 ms steps.
#define STATUS_LOG_RESTART_FAILED STATUS(0x7047, 0x0022)  // 08W17
int16_t dbstart_open_listed_dbspaces(void);
int16_t dbstart_map_file_number(int16_t number);
int16_t dbstart_restart_log(int16_t flag);
uint32_t dbstart_time_steps(void);
// The stop-engine request's check: with force, or when no
// database has a connection, every database is stopped and freed
// (dbstart_shutdown) and 0 returned; otherwise 08W06 and the engine runs on.
Status dbstart_stop_engine(int16_t force);
// The I/O hooks request: 0, 08003 without connections, 01000 when the idle
// hook answers 0.
Status dbstart_io_hooks(uint16_t what, uint32_t value);

#ifdef __cplusplus
}
#endif
