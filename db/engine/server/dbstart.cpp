// Database start and stop.
#include "engine/server/dbstart.h"
#include "engine/server/dispatch.h"

#include <stdlib.h>
#include <string.h>

#include "engine/statements/options.h"
#include "engine/catalog/sqlca.h"
#include "engine/catalog/systables.h"
#include "engine/query/tcursor.h"
#include "engine/catalog/users.h"
#include "engine/values/calendar.h"
#include "engine/values/collation.h"
#include "engine/query/estimate.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/base/msgwin.h"
#include "engine/base/sched.h"
#include "engine/base/task.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/dbheader.h"
#include "engine/storage/diskio.h"
#include "engine/storage/freepage.h"
#include "engine/values/longval.h"
#include "engine/base/memheap.h"
#include "engine/storage/osfile.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/replay.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"
#include "engine/base/olangmsg.h"
#include "win16/dosrt.h"
#include "win16/timer.h"

// Takes a database from its files to running and back again, working on db_current throughout, so
// callers select the database first. dbstart_init_database registers it and runs a protected start
// that opens the files, recovers unfinished work and then releases the catalog, locks and options
// again, leaving DB_STATE_OPEN. The bring-up loads them anew and sets DB_STATE_RUNNING; take-down
// and close lead back to open, and dbstart_close_database frees the record. Errors are stored as a
// status with text; inside the protected start they also leave through task_abort, and
// dbstart_run_start then cleans up. This variable counts the databases that are up and is lowered
// as each one is stopped.
uint16_t running_databases = 0;

namespace {

// What the server keeps per database beside the storage engine's record.
struct DbServerState {
  // The byte value with the greatest weight in the collation order; it must be computed again
  // whenever the order table changes.
  uint8_t highest_sort_char;
  // Owned here: null until a collation record is loaded, freed on reload and by free_state.
  uint8_t* extra[2];       // the collation record's two extra tables
  uint32_t time_stamp;     // minute count of the header's checkpoint time
};

// Indexed by database number; an entry stays null until state_of first needs it.
DbServerState* server_states[DB_MAX_DATABASES];

// Creates the zeroed state on first use. The result is null for no database, a number outside the
// table or a failed allocation.
DbServerState* state_of(const Database* db) {
  if (!db || db->number >= DB_MAX_DATABASES) return nullptr;
  DbServerState*& s = server_states[db->number];
  if (!s) s = static_cast<DbServerState*>(calloc(1, sizeof(DbServerState)));
  return s;
}

// Needs db->number, so it has to run before dbfile_free_database gives the record back.
void free_state(const Database* db) {
  if (!db || db->number >= DB_MAX_DATABASES || !server_states[db->number]) return;
  DbServerState* s = server_states[db->number];
  free(s->extra[0]);
  free(s->extra[1]);
  free(s);
  server_states[db->number] = nullptr;
}

bool quiet() { return db_current && (db_current->options[1] & DBO2_QUIET); }

void print_number(uint32_t number) {
  char text[LANG_TEXT_SIZE];
  dbstart_print_message(number, text, sizeof text);
}

// The database's PUBLIC option set: its own copies of the built-in
// defaults, then the settings of user 2, made current.
void build_public_options() {
  // Built only when there is none yet, so a second call before the release keeps the existing set.
  if (!option_public_set()) option_init_database_set();
}

void release_public_options() { option_release_database_set(); }

// A null catalog[1] means that no catalog is loaded, which lets the clean-up paths call this
// without knowing how far a start came.
void unload_catalog() {
  if (!db_current || !db_current->catalog[1]) return;
  Connection* saved = conn_current;
  conn_set_current(system_connection());
  cat_unload_at_stop();
  cat_state_free();
  // The system connection is not left current: if it was current on entry, the result is no
  // current connection at all.
  conn_set_current(saved && saved != system_connection() ? saved : nullptr);
}

void load_catalog() {
  Connection* saved = conn_current;
  conn_set_current(system_connection());
  cat_load_at_start();
  cat_init_next_ids();
  conn_set_current(saved && saved != system_connection() ? saved : nullptr);
}

void record_highest_sort_char() {
  DbServerState* s = state_of(db_current);
  if (!s) return;
  const uint8_t* order = coll_order_table();
  uint8_t best = 0;
  // The strict comparison keeps the lowest byte on a tie: if bytes 90 and 250 both have the top
  // weight 200, 90 is recorded.
  for (int i = 1; i < 256; i++)
    if (order[i] > order[best]) best = (uint8_t)i;
  s->highest_sort_char = best;
}

// Stands in for the regular fatal handler while a database is being closed, so a fatal code raised
// then does not exit the engine.
void noop_fatal_handler(int16_t) {}

void checkpoint_protected() {
  // An abort inside the checkpoint ends here and its code is dropped, so closing goes on even when
  // the checkpoint fails.
  task_run_protected([] { txn_checkpoint(); });
}

void set_header_options_in_use(const DbFileHeader* header) {
  for (uint16_t i = 0; i < 16 && i < db_current->slot_count; i++)
    if (header->file_table[i] & DB_FILE_IN_USE) {
      // A mark is carried over only to a slot whose file is really open; an empty or closed slot
      // is passed by.
      DbFile* f = dbfile_slot(i);
      if (f && f->handle >= 0) dbfile_set_in_use(f, 1);
    }
}

// The log name of the header cleared (the log is no longer attached).
void clear_header_log_name() {
  // The change is made in the cached header page and reaches the file with a later write, which is
  // why the caller takes a checkpoint straight afterwards.
  uint8_t* p = page_fix_write(db_current->header_page_id);
  auto* h = reinterpret_cast<DbFileHeader*>(p);
  memset(h->file_name, 0, sizeof h->file_name);
  page_release_changed(p);
}

// ---- Recovery (the first start's middle) ----------------------------------------------------------

DbReplayRoutine dbrecover_replay;

bool has_log(const DbFileHeader* header) { return header && header->file_name[0]; }

// Opens and replays the log the header names.
Status replay_header_log(const DbFileHeader* header) {
  // The null name stands for the log named in the header; a failed open returns its file error
  // before anything is applied.
  if (Status s = replay_open_log(nullptr, DOS_O_RDWR, 0)) return s;
  bool in_use = (header->file_table[SLOT_LOG] & DB_FILE_IN_USE) || (db_current->options[0] & DBO1_RECOVERY_ONLY);
  return replay_apply_log(in_use ? 1 : 0);
}

// After a failed replay: the client connections go without a rollback
// (their undo describes pages that went back to the checkpoint).
void forget_connections() {
  for (uint16_t h = 1; h <= CONN_MAX_CLIENT; ++h) {
    Connection* c = conn_lookup(h);
    if (!c || c->db_number != db_current->number) continue;
    // The lock, table-use and undo steps below work on the current connection, so each one is made
    // current before it is destroyed.
    conn_set_current(c);
    lock_release_all();
    txn_drop_table_uses();
    undo_stream_init(c);
    // The test keeps the counter from wrapping below zero.
    if (db_current->connection_count) db_current->connection_count--;
    conn_destroy(c);
  }
  conn_set_current(nullptr);
}

// Counts by walking the handle table, so the result holds even where the connection_count field
// has been set by hand.
uint16_t client_connection_count(uint8_t number) {
  uint16_t n = 0;
  for (uint16_t h = 1; h <= CONN_MAX_CLIENT; ++h) {
    Connection* c = conn_lookup(h);
    if (c && c->db_number == number) n++;
  }
  return n;
}

// The file ids of the dbspaces the catalog's file table lists (at most 16).
uint16_t listed_dbspaces(uint16_t* ids) {
  // The caller's array must hold 16 ids. The scan runs under the system connection, and each path
  // has to reach the matching leave call.
  Connection* saved = cat_enter_system_connection();
  StatementContext* c = cat_state()->contexts[7];
  uint16_t n = 0;
  if (c) {
    ColumnRef* id = cat_system_column(CAT_COLUMN(7, 1));
    tcur_fetch_column(id);
    // The scan goes on to its end even when the array is full; a 17th row is fetched and dropped.
    while (tcur_fetch_next(c))
      if (n < 16) ids[n++] = (uint16_t)tcur_column_value(id)->d.i16;
  }
  cat_leave_system_connection(saved);
  return n;
}

}  // namespace

extern "C" {

// ---- Errors and output ----------------------------------------------------------------------------

void dbstart_file_error(int32_t code, const char* file_name) {
  // Only stores the status and its text; the caller decides whether to abort or return. A null
  // file name becomes an empty one.
  char text[LANG_TEXT_SIZE];
  lang_file_error_text(code, text, sizeof text, lang_s(file_name ? file_name : ""));
  err_set_text(STATUS_DB_START_FAILED, text);
}

void dbstart_error_text(const char* text) { err_set_text(STATUS_DB_START_FAILED, text); }

void dbstart_fatal_handler(int16_t code) { engine_exit(code); }

void dbstart_print(const char* text) {
  if (!quiet()) shell_print(text, -1);
}

void dbstart_print_message(uint32_t number, char* buffer, int16_t size) {
  // In quiet mode the buffer is left untouched, so a caller must not count on finding the text
  // there.
  if (quiet()) return;
  lang_format_message(number, buffer, size, nullptr, 0);
  shell_print(buffer, -1);
}

void dbstart_print_status(int16_t start, const char* name) {
  if (quiet()) return;
  char text[208];
  LangParam p = lang_s(name ? name : "");
  lang_format_message(start ? 5624 : 5625, text, sizeof text, &p, 1);
  shell_print_line(text);
}

int16_t dbstart_is_running(void) { return db_current && db_current->state == DB_STATE_RUNNING ? 1 : 0; }

// ---- Collation ---------------------------------------------------------------------------------------

uint16_t dbstart_read_collation(uint8_t* buffer, uint16_t size) {
  // The magnitude selects the collation record and the sign is a separate flag: -3 looks up key 3,
  // and 0 means no record.
  int16_t number = (int16_t)db_current->header_parameter;
  if (!number || !db_current->catalog[1]) return 0;
  if (size > 1024) size = 1024;
  Connection* saved = cat_enter_system_connection();
  uint16_t got = 0;
  if (StatementContext* c = tcur_systable_open(14)) {
    uint16_t key = (uint16_t)(number < 0 ? -number : number);
    ColumnRef* id = cat_system_column(CAT_COLUMN(14, 1));
    ColumnRef* tables = cat_system_column(CAT_COLUMN(14, 4));
    if (id && tables) {
      tcur_key_equals(id, &key);
      tcur_fetch_column(tables);
      if (tcur_fetch_next(c)) {
        Value* v = tcur_column_value(tables);
        if (v && (v->state & VAL_VALID) && !(v->state & VAL_NULL)) {
          // The host form is a 2-byte length at offset 0 and the data from offset 4, which is why
          // the size is capped at 1024 above. A length of 1024 with a caller's size of 512 copies
          // 512 bytes. Being static, the buffer is shared by all calls.
          static uint8_t host[4 + 1024];
          memset(host, 0, sizeof host);
          type_to_host(v, host, sizeof host);
          uint32_t n = 0;
          memcpy(&n, host, 2);
          if (n > size) n = size;
          memcpy(buffer, host + 4, n);
          got = (uint16_t)n;
        }
        tcur_context_reset(c);
      }
    }
    tcur_systable_close(c);
  }
  cat_leave_system_connection(saved);
  return got;
}

void dbstart_load_collation(void) {
  DbServerState* s = state_of(db_current);
  if (!s) return;
  // The old tables go first, so a database without a collation record ends with null extra tables
  // instead of those of an earlier load.
  free(s->extra[0]);
  free(s->extra[1]);
  s->extra[0] = s->extra[1] = nullptr;
  int16_t number = (int16_t)db_current->header_parameter;
  // Bytes 0 to 511 go to the collation builder, 512 to 767 are extra table 0 and 768 to 1023 extra
  // table 1. Clearing the record makes the tail of a short one read as zeros.
  uint8_t record[1024];
  memset(record, 0, sizeof record);
  if (number && dbstart_read_collation(record, sizeof record)) {
    // The record is read while the catalog is still loaded; the catalog is then dropped and loaded
    // again around the change, so that nothing loaded under the old order stays in use.
    unload_catalog();
    int16_t respect = (db_current->options[2] & DBO3_HEADER_OPT1) ? 1 : 0;
    // Formats below 9 have their order built from the record, with the parameter's sign as a
    // further input; later formats load it directly.
    if (db_current->format_version < 9) coll_build(respect, number < 0 ? 1 : 0, record);
    else coll_load(respect, record);
    load_catalog();
    for (int i = 0; i < 2; i++) {
      s->extra[i] = static_cast<uint8_t*>(malloc(256));
      memcpy(s->extra[i], record + 512 + 256 * i, 256);
    }
  }
  record_highest_sort_char();
}

int16_t dbstart_reload_collation(void) {
  uint8_t record[512];
  // Read before the take-down, because reading needs a loaded catalog. Anything shorter than the
  // full 512 bytes returns 0 with the database still running. The extra tables are not touched
  // here.
  if (dbstart_read_collation(record, sizeof record) != sizeof record) return 0;
  dbstart_take_down();
  int16_t respect = (db_current->options[2] & DBO3_HEADER_OPT1) ? 1 : 0;
  if (db_current->format_version < 9) coll_build(respect, (int16_t)db_current->header_parameter < 0 ? 1 : 0, record);
  else coll_load(respect, record);
  record_highest_sort_char();
  // The take-down dropped every connection: the count is what remains.
  db_current->connection_count = client_connection_count(db_current->number);
  return dbstart_bring_up_with_log_check();
}

OptionSet* dbstart_public_options(void) { return option_public_set(); }

uint8_t dbstart_highest_sort_char(void) {
  DbServerState* s = state_of(db_current);
  return s ? s->highest_sort_char : 0;
}

// Null when no collation record was loaded or when the index is neither 0 nor 1; the table remains
// owned by the server state.
const uint8_t* dbstart_extra_table(int16_t which) {
  DbServerState* s = state_of(db_current);
  return s && (which == 0 || which == 1) ? s->extra[which] : nullptr;
}

// ---- The first start ----------------------------------------------------------------------------

void dbstart_set_replay(DbReplayRoutine routine) { dbrecover_replay = routine; }

int16_t dbstart_recover_database(const DbFileHeader* header) {
  Database* db = db_current;
  if (!(db->options[0] & DBO1_UNDO) && !(db->options[2] & DBO3_ONE_CLIENT)) {
    dbstart_error_text("the undo log may be off only for a database of one client");
    return -1;
  }
  db->options[3] |= DBO4_STARTED;  // temporary-table undo off from here on
  txn_adopt_estimates(header);
  // Remembered because reloading and replaying change the current connection.
  Connection* start = conn_current;
  bool reload = !(db->options[2] & DBO3_GIVE_UP_UNFINISHED);
  if (reload) undo_reload_connections();
  // A routine set through dbstart_set_replay takes precedence and runs even when the header names
  // no log.
  if (dbrecover_replay || has_log(header)) {
    if (!quiet() && has_log(header)) {
      char name[sizeof header->file_name + 1] = "";
      memcpy(name, header->file_name, sizeof header->file_name);
      print_number(5666);
      shell_print(name, -1);
      bool unclean = (header->file_table[SLOT_LOG] & DB_FILE_IN_USE) || (db->options[0] & DBO1_RECOVERY_ONLY);
      shell_print(unclean ? "...\r\n" : "\r\n", -1);
    }
    // Whole bytes are saved, but only the two forced bits are put back below, so any other option
    // bit that the replay changes keeps its new value.
    uint8_t saved0 = db->options[0], saved2 = db->options[2];
    db->options[0] |= DBO1_WAIT_FOR_COMMIT;
    db->options[2] &= static_cast<uint8_t>(~DBO3_TRIGGERS);
    txn_set_replaying(1);
    Status s = dbrecover_replay ? dbrecover_replay(header) : replay_header_log(header);
    txn_set_replaying(0);
    db->options[0] = static_cast<uint8_t>((db->options[0] & ~DBO1_WAIT_FOR_COMMIT) | (saved0 & DBO1_WAIT_FOR_COMMIT));
    db->options[2] = static_cast<uint8_t>((db->options[2] & ~DBO3_TRIGGERS) | (saved2 & DBO3_TRIGGERS));
    if (s) {
      char name[sizeof header->file_name + 1] = "";
      if (header) memcpy(name, header->file_name, sizeof header->file_name);
      // The header field may fill all its bytes without a terminator; the extra byte in the buffer
      // makes room for one.
      name[sizeof header->file_name] = 0;
      // The connections are dropped before the pages go back, because a normal disconnect would
      // roll back against pages that no longer match its undo. The table counts follow the pages.
      forget_connections();
      free_back_to_checkpoint();
      txn_restore_table_counts();
      replay_abandon_log();
      conn_set_current(nullptr);  // the client connections are gone
      dbstart_file_error(static_cast<int32_t>(s), name);
      return -1;
    }
  }
  bool unclean = db->options[0] & DBO1_RECOVERY_ONLY;
  if (header)
    for (int i = 0; i < 16; i++) unclean = unclean || (header->file_table[i] & DB_FILE_IN_USE);
  // Taken after the replay, so it includes connections that the log created as well as those
  // reloaded from undo. Either kind, or an unclean file, brings out the progress messages.
  bool reloaded = client_connection_count(db->number) > 0;
  if (unclean || reloaded) print_number(5667);
  if (!reload) {
    undo_clear_chain_start();
  } else {
    conn_set_current(start);
    conn_disconnect_all(db->number, 0);  // the current one too, when it is a client
    db->connection_count = 0;
    // The disconnect may have ended the start connection itself; reading conn_current again avoids
    // going on with a pointer to a destroyed connection.
    start = conn_current;
  }
  db->options[3] |= DBO4_STARTED;
  conn_set_current(start);
  if (unclean || reloaded) print_number(5668);
  // Comes before the log is closed, so the recovered state is on disk by the time the log is let
  // go.
  txn_checkpoint();
  if (unclean || reloaded) print_number(5669);
  replay_close_log();
  return 0;
}

void dbstart_open_dbspaces(void) {
  if (!db_current->catalog[1]) return;
  uint16_t ids[16];
  uint16_t n = listed_dbspaces(ids);
  for (uint16_t i = 0; i < n; i++) {
    uint16_t slot = ids[i];
    // Only slots 1 to 12 are handled here; id 0 and ids from 13 up are skipped.
    if (slot == 0 || slot >= 13) continue;
    if (cat_open_table_file(slot)) continue;
    // A dbspace that was in use may hold unfinished work, so failing to open it aborts the start;
    // the same holds for a recovery-only start. Otherwise a missing dbspace is tolerated.
    bool must = dbfile_in_use(slot) || (db_current->options[0] & DBO1_RECOVERY_ONLY);
    if (must) {
      const char* name = nullptr;
      dbfile_slot_info(slot, &name, nullptr, nullptr);
      dbstart_file_error(dbfile_slot_status(slot) ? dbfile_slot_status(slot) : 2,  // 2: not found

                         name ? name : "");
      task_abort(1);
    }
    // Left closed: the slot forgets the file, so that the bring-up does not
    // try it again.
    DbFile* f = dbfile_slot(slot);
    if (f && f->name) {
      mem_free(f->name);
      f->name = nullptr;
      f->status = 0;
    }
  }
}

// Returns 1 when the log was applied or there was nothing that had to be applied, and 0 with a
// status stored when it could not be opened or replayed.
int16_t dbstart_apply_log(const char* log_name, int16_t explicit_name) {
  // Read before the open, so that the decisions below rest on the mark the last run left.
  bool was_in_use = dbfile_in_use(SLOT_LOG) != 0;
  bool needed = was_in_use || (db_current->options[0] & DBO1_RECOVERY_ONLY);
  Status s = replay_open_log(log_name, DOS_O_RDWR, 0);
  bool missing = s == 1 || s == 2;  // the file is not there
  if (missing && !needed) return 1;
  // A recovery-only start without a log name of its own may go on without the file; the in-use
  // mark is cleared so that later steps do not ask for the log. With an explicit name the missing
  // file is an error.
  if (missing && (db_current->options[0] & DBO1_RECOVERY_ONLY) && !explicit_name) {
    print_number(5660);
    replay_clear_log_in_use();
    return 1;
  }
  if (s) {
    // Puts the mark back after a failed open, so the next start still knows that the log is
    // needed.
    if (was_in_use && dbfile_log_slot()) dbfile_set_in_use(dbfile_log_slot(), 1);
    char text[LANG_TEXT_SIZE];
    lang_file_error_text((int32_t)s, text, sizeof text, lang_s(log_name ? log_name : ""));
    err_set_text(STATUS_LOG_OPEN_FAILED, text);
    return 0;
  }
  uint8_t saved0 = db_current->options[0], saved2 = db_current->options[2];
  // Giving up unfinished work is also switched off during the replay. Afterwards options[2] is
  // restored as a whole, whereas in options[0] only the wait bit is taken back.
  db_current->options[2] &= static_cast<uint8_t>(~DBO3_GIVE_UP_UNFINISHED & ~DBO3_TRIGGERS);
  db_current->options[0] |= DBO1_WAIT_FOR_COMMIT;
  txn_set_replaying(1);
  Status r = replay_apply_log(needed ? 1 : 0);
  txn_set_replaying(0);
  db_current->options[2] = saved2;
  if (!(saved0 & DBO1_WAIT_FOR_COMMIT)) db_current->options[0] &= static_cast<uint8_t>(~DBO1_WAIT_FOR_COMMIT);
  if (r) {
    dbstart_file_error((int32_t)r, log_name ? log_name : "");
    return 0;
  }
  return 1;
}

// Runs under dbstart_run_start's protection and reports failure only by task_abort: 1 for files
// that will not open, 2 for a failed log or recovery and for the planned end of a recovery-only
// start.
void dbstart_open_and_recover(const char* log_name) {
  Database* db = db_current;
  DbServerState* st = state_of(db);
  DbFileHeader header;
  // A local copy of the header: clearing the log name in it later affects the recovery call, not
  // the file.
  memset(&header, 0, sizeof header);
  if (uint16_t r = dbfile_open_database(db->file_name, &header)) {
    dbstart_file_error(r, db->file_name);
    task_abort(1);
  }
  // The page size comes from the header and has to be set before any other page is read.
  page_set_size(static_cast<uint8_t>(header.page_exponent), 1);
  db->options[3] |= DBO4_STARTED;
  bool unclean = db->options[0] & DBO1_RECOVERY_ONLY;
  for (int i = 0; i < 16; i++) unclean = unclean || (header.file_table[i] & DB_FILE_IN_USE);
  st->time_stamp = dt_minutes_from_stamp(header.checkpoint_time);
  if (unclean && !quiet()) {
    print_number(5663);
    print_number(5664);
    Timestamp t = {st->time_stamp, 0};
    char when[64];
    dt_format(&t, "Ddd Mmm dd yyyy hh:nn aa", when, sizeof when);
    shell_print(when, -1);
    shell_print("\r\n", -1);
    print_number(5665);
  }
  if (uint16_t r = dbfile_open_main_files(db->file_name, &header)) {
    disk_free_cluster_maps();
    dbfile_free_slots();
    dbstart_file_error(r, db->file_name);
    task_abort(1);
  }
  // Carries over the marks read from the header, which dbstart_open_dbspaces then consults to
  // decide which dbspaces must be present.
  set_header_options_in_use(&header);
  system_connection();
  lock_table_create();
  load_catalog();
  if (db->format_version > 7) dbstart_load_collation();
  else record_highest_sort_char();
  build_public_options();
  dbstart_open_dbspaces();
  // Saved first because the explicit-log branch clears the name in the header copy, and that
  // cleared name keeps recovery from replaying a second log.
  char old_log[sizeof header.file_name + 1] = "";
  memcpy(old_log, header.file_name, sizeof header.file_name);
  if (log_name && *log_name) {
    // An explicit log (-a): applied on its own, then the usual recovery
    // without the header's log.
    print_number(5666);
    if (!quiet()) {
      shell_print(log_name, -1);
      shell_print(unclean ? "...\r\n" : "\r\n", -1);
    }
    if (!dbstart_apply_log(log_name, 1)) task_abort(2);
    replay_close_log();
    memset(header.file_name, 0, sizeof header.file_name);
  }
  if (dbstart_recover_database(&header)) task_abort(2);
  if (old_log[0]) {
    // The old log has been applied: it leaves the header and keeps a
    // numbered name beside the database.
    clear_header_log_name();
    txn_checkpoint();
    // A bare log name lies beside the database file.
    char path[260];
    const char* file = db->file_name;
    const char* cut = nullptr;
    // Leaves cut just past the last separator. For database C:\data\a.db and log a.log the folder
    // part is 8 characters long, giving C:\data\a.log; a log name with its own path is used as it
    // stands.
    for (const char* p = file; *p; p++)
      if (*p == '\\' || *p == '/' || *p == ':') cut = p + 1;
    bool bare = !strpbrk(old_log, "\\/:");
    size_t folder = bare && cut ? (size_t)(cut - file) : 0;
    // The strict comparison leaves room for the terminator; a longer path skips the renaming.
    if (folder + strlen(old_log) < sizeof path) {
      memcpy(path, file, folder);
      strcpy(path + folder, old_log);
      char numbered[260];
      file_rename_to_numbered(numbered, path);
    }
  }
  db->options[3] |= DBO4_STARTED;
  // Recovery alone was asked for: the abort after a successful recovery is intended. It makes the
  // start report failure, with a warning status and the closing text, so the database is not
  // brought up.
  if (db->options[0] & DBO1_RECOVERY_ONLY) {
    char text[LANG_TEXT_SIZE] = "";
    if (!quiet()) lang_format_message(log_name && *log_name ? 5671 : 5670, text, sizeof text, nullptr, 0);
    err_set_text(STATUS_WARNING, text);
    task_abort(2);
  }
  sched_start_background();
  // What the recovery needed is released again; dbstart_bring_up loads its own catalog, lock table
  // and options from the open state.
  release_public_options();
  unload_catalog();
  lock_table_destroy();
  cache_flush_database();
  db->state = DB_STATE_OPEN;
}

int16_t dbstart_run_start(const char* log_name) {
  static const char* start_log;
  // The lambda captures nothing, so the log name reaches it through a static; two starts must
  // therefore not overlap.
  start_log = log_name;
  int32_t code = task_run_protected([] { dbstart_open_and_recover(start_log); });
  if (!code) return 1;
  // Everything the start opened goes (after an abort with code 1 that may
  // be the main files, the lock table and the catalog as well).
  release_public_options();
  unload_catalog();
  // The start may have stopped before the lock table was created, so its presence is tested first.
  if (db_current->row_locks) lock_table_destroy();
  estimate_close();
  replay_close_log();
  cache_flush_database();
  disk_free_cluster_maps();
  dbfile_free_slots();
  return 0;
}

int16_t dbstart_init_database(Database* db, uint8_t number, const char* file_name, const char* db_name,
                              void* start_args) {
  if (!db) return -1;
  if (!file_name) engine_assert_fail(57301);
  if (!db_name) engine_assert_fail(57302);
  db->number = number;
  db->fatal_handler = dbstart_fatal_handler;
  db->state = 0;
  db->auto_stop = 0;
  auto* args = static_cast<const DbStartArgs*>(start_args);
  // Without start arguments only the basic fields are filled in; the database is neither
  // registered nor opened.
  if (!args) return 0;
  if (!args->page_exponent) engine_assert_fail(57300);
  memcpy(db->options, args->flags, 4);
  Database* previous = db_current;
  // Registered before the start, since dbfile_set_current selects by number.
  db_table[number] = db;
  dbfile_set_current(number);
  page_set_size(args->page_exponent, 1);
  coll_build((db->options[2] & DBO3_HEADER_OPT1) ? 1 : 0, 0, nullptr);
  // The flag is held back during the start and put back afterwards whether the start succeeded or
  // not.
  uint8_t log_flag = db->options[1] & DBO2_LOG_OPEN;
  db->options[1] &= static_cast<uint8_t>(~DBO2_LOG_OPEN);
  err_set(0);
  int16_t ok = dbstart_run_start(args->log_name);
  db->options[1] |= log_flag;
  // Read now, because quiet() looks at db_current, which is about to change.
  bool was_quiet = quiet();
  Status pending = err_pending();
  if (!ok) free_state(db);
  // The database that was current before becomes current again; with none before, a successfully
  // started one stays current.
  if (previous && previous != db) dbfile_set_current(previous->number);
  else if (!ok) db_current = nullptr;
  if (ok) return 0;
  if (!was_quiet) {
    char text[2 * LANG_TEXT_SIZE] = "";
    if (pending) {
      lang_format_message(5672, text, LANG_TEXT_SIZE, nullptr, 0);
      strcat(text, ": ");
    }
    // The stored error text is preferred; without one the general message 5602 is appended. The
    // box is shown only when the caller asked for a report and a status is pending.
    const char* arg = err_argument(0);
    if (arg && *arg) {
      strncat(text, arg, LANG_TEXT_SIZE - 1);
      strcat(text, "\r\n");
    } else {
      size_t n = strlen(text);
      lang_format_message(5602, text + n, (int16_t)(sizeof text - n), nullptr, 0);
    }
    if (args->report && pending) shell_show_box(text);
    else shell_print(text, -1);
  }
  return -1;
}

// ---- Bring up, take down, close ------------------------------------------------------------------------

int16_t dbstart_bring_up(void) {
  Database* db = db_current;
  if (!db) return 0;
  if (db->state == DB_STATE_RUNNING) return 1;
  // Only an open database can be brought up. A failure below returns before the state changes, so
  // the call can be repeated.
  if (db->state != DB_STATE_OPEN) {
    dbstart_file_error(FILE_ERR_NO_SLOT, db->file_name);
    return 0;
  }
  if (uint16_t r = dbfile_open_dbspaces()) {
    dbstart_file_error(r, db->file_name);
    return 0;
  }
  lock_table_create();
  load_catalog();
  {
    // The estimates table the header names, then the estimates opened.
    uint8_t* h = page_fix_read(db->header_page_id);
    txn_adopt_estimates(reinterpret_cast<const DbFileHeader*>(h));
    page_release(h);
  }
  estimate_open_at_start();
  dbfile_set_fatal_handler(stmt_database_fatal);
  build_public_options();
  db->state = DB_STATE_RUNNING;
  return 1;
}

int16_t dbstart_bring_up_with_log_check(void) {
  Database* db = db_current;
  if (db && db->state == DB_STATE_RUNNING) return 1;
  if (!dbstart_bring_up()) return 0;
  if (db->options[0] & DBO1_TIMED_CHECKPOINT) {
    // A transaction log is attached: opened, or detached when the header
    // names none (every commit then checkpoints).
    Status s = replay_open_log(nullptr, DOS_O_RDWR, 0);
    if (!s) {
      replay_log_hook();
    } else if (s == FILE_ERR_NO_SLOT) {
      // With no log named the database still comes up; only the flag goes.
      db->options[0] &= static_cast<uint8_t>(~DBO1_TIMED_CHECKPOINT);
    } else {
      char text[LANG_TEXT_SIZE];
      LangParam p = lang_s(db->file_name);
      lang_format_message(5661, text, sizeof text, &p, 1);
      err_set_text(STATUS_DB_START_FAILED, text);
      // Undoes the bring-up without a checkpoint; it works because the state is still running at
      // this point.
      dbstart_close(0);
      conn_disconnect_all(db->number, 0);
      db->state = DB_STATE_OPEN;
      return 0;
    }
  }
  return 1;
}

// With 0 the file slots stay, so the database can be brought up again; 1 is for a final close. The
// lock table test lets it run on a database that never came up.
void dbstart_release(int16_t free_files) {
  user_cache_flush();
  release_public_options();
  if (db_current->row_locks) lock_table_destroy();
  estimate_close();
  replay_close_log();
  unload_catalog();
  // The cached pages written and dropped, the files closed; their slots
  // freed as well when asked.
  cache_flush_database();
  if (free_files) {
    disk_free_cluster_maps();
    dbfile_free_slots();
  }
}

void dbstart_take_down(void) {
  Database* db = db_current;
  if (!db || db->state != DB_STATE_RUNNING) return;
  replay_log_hook();
  dbfile_set_fatal_handler(noop_fatal_handler);
  checkpoint_protected();
  // The disconnects lower the count, so it is put back afterwards; a caller that needs the true
  // figure counts again, as dbstart_reload_collation does.
  uint16_t count = db->connection_count;
  conn_disconnect_all(db->number, 0);
  db->connection_count = count;
  dbstart_release(0);
  db->state = DB_STATE_OPEN;
}

void dbstart_close(int16_t checkpoint) {
  Database* db = db_current;
  // Does nothing unless the database is running, so a repeated call is harmless. Unlike the
  // take-down it leaves the connections alone.
  if (!db_table_count || !db || db->state != DB_STATE_RUNNING) return;
  if (checkpoint) checkpoint_protected();
  dbfile_set_fatal_handler(noop_fatal_handler);
  dbstart_release(0);
  db->state = DB_STATE_OPEN;
}

void dbstart_close_database(int16_t checkpoint) {
  Database* db = db_current;
  if (!db) return;
  if (checkpoint && db->state == DB_STATE_RUNNING) checkpoint_protected();
  if (db->state == DB_STATE_RUNNING) dbfile_set_fatal_handler(noop_fatal_handler);
  dbstart_release(1);
  coll_check();
  cache_write_database_pages();
  // The state is found by db->number, so it goes before the table entry and the record; db_current
  // is cleared last because it points to that record.
  free_state(db);
  db_table[db->number] = nullptr;
  dbfile_free_database(db);
  db_current = nullptr;
}

void dbstart_stop_current_database(void) {
  Database* db = db_current;
  if (!db) return;
  dbstart_print_status(0, db->name);
  db->stopping = 1;
  // Requests of its connections are cancelled and answered first.
  uint8_t number = db->number;
  sched_cancel_and_wait(number, 0);
  // Connections are rolled back and a checkpoint is taken only when the commit lock is free and no
  // fatal status is set; otherwise the files are closed as they are and the next start recovers.
  if (txn_commit_lock_free()) {
    if (!engine_fatal_status) {
      conn_disconnect_all(db->number, 0);
      replay_log_hook();
      dbstart_close_database(1);
    } else {
      dbstart_close_database(0);
    }
  } else {
    dbstart_close_database(0);
  }
  if (running_databases) running_databases--;
  if (!running_databases) disk_free_drives();
}

void dbstart_stop_all(void) {
  Database* remembered = db_current;
  uint8_t remembered_number = remembered ? remembered->number : DB_NONE;
  for (uint8_t n = 0; n < db_table_count; n++) {
    if (!dbfile_select(n)) continue;
    // Its requests in flight end first, cancelled and answered: the stop
    // drops their connections.
    sched_cancel_and_wait(n, 0);
    // Selected again because the wait can change the current database or see this one go.
    if (!dbfile_select(n)) continue;
    Database* db = db_current;
    // Once the remembered database is itself closed, its number must not be selected again at the
    // end.
    if (db == remembered) remembered_number = DB_NONE;
    if (!txn_commit_lock_free() || engine_fatal_status) {
      dbstart_close_database(0);
    } else {
      conn_disconnect_all(db->number, 0);
      bool running = db->state == DB_STATE_RUNNING;
      if (running) replay_log_hook();
      dbstart_close_database(running ? 1 : 0);
    }
    if (running_databases) running_databases--;
  }
  conn_table_free();
  if (remembered_number != DB_NONE && remembered_number < db_table_count && db_table[remembered_number])
    dbfile_set_current(remembered_number);
  disk_free_drives();
}

void dbstart_shutdown(void) {
  dbstart_stop_all();
  // Frees the entries that dbfile_select passed over in the stop above; they get no checkpoint.
  for (uint8_t n = 0; n < db_table_count; n++)
    if (db_table[n]) {
      dbfile_set_current(n);
      Database* db = db_current;
      free_state(db);
      disk_free_cluster_maps();
      dbfile_free_slots();
      db_table[n] = nullptr;
      dbfile_free_database(db);
    }
  db_current = nullptr;
  lang_unload();
}

void dbstart_take_down_all(void) {
  for (uint8_t n = 0; n < db_table_count; n++) {
    if (!dbfile_select(n)) continue;
    dbstart_take_down();
    // No checkpoint is asked for, because the take-down has already made one for a running
    // database.
    dbstart_close_database(0);
    if (running_databases) running_databases--;  // no longer up
  }
}

void dbstart_disconnect_and_take_down_all(void) {
  for (uint8_t n = 0; n < db_table_count; n++)
    if (db_table[n]) conn_disconnect_all(n, 0);
  dbstart_take_down_all();
}

// ---- Small requests ------------------------------------------------------------------------------------

int16_t dbstart_open_listed_dbspaces(void) {
  if (!db_current || !db_current->catalog[1]) return 0;
  uint16_t ids[16];
  uint16_t n = listed_dbspaces(ids);
  // Stops at the first dbspace that will not open; those opened before it stay open.
  for (uint16_t i = 0; i < n; i++)
    if (!cat_open_table_file(ids[i])) return 0;
  return 1;
}

// Maps -1 to the write slot and -2 to the log slot; any other number is already a slot and passes
// unchanged.
int16_t dbstart_map_file_number(int16_t number) {
  if (number == -1) return SLOT_WRITE;
  if (number == -2) return SLOT_LOG;
  return number;
}

int16_t dbstart_restart_log(int16_t flag) {
  DbFile* log = dbfile_log_slot();
  char old_name[260] = "", numbered[260] = "";
  // The name is copied because it is needed after the log is closed; the zeroed buffer and the
  // bound of one less than its size keep it terminated.
  if (log && log->name) strncpy(old_name, log->name, sizeof old_name - 1);
  replay_log_hook();
  replay_close_log();
  // The order of the chain matters: the old file must have been renamed before a new one is
  // created under its name, and an empty or failed name stops the chain.
  bool ok = old_name[0] && file_rename_to_numbered(numbered, old_name) &&
            replay_open_log(nullptr, DOS_O_RDWR | DOS_O_CREAT, 1) == 0;
  Connection* saved = conn_current;
  conn_set_current(nullptr);
  replay_log_hook();
  conn_set_current(saved);
  if (!ok) {
    err_set(STATUS_LOG_RESTART_FAILED);
    return 0;
  }
  conn_clear_log_flag();
  // The old log's new name goes back to the caller as the status text, even with STATUS_NOT_FOUND;
  // the return value 1 is what marks success.
  err_set_text(flag ? 0 : STATUS_NOT_FOUND, numbered);
  return 1;
}

// Rounds the tick count down to a multiple of 128 milliseconds: 1000 gives 896.
uint32_t dbstart_time_steps(void) { return GetTickCount() & ~(uint32_t)0x7F; }

Status dbstart_stop_engine(int16_t force) {
  // Without force a single connected client is enough to refuse the stop, and nothing has been
  // changed by then.
  if (!force && conn_any_connected()) return STATUS_ENGINE_IN_USE;
  dbstart_shutdown();
  return 0;
}

Status dbstart_io_hooks(uint16_t what, uint32_t value) {
  // Needs a current database with at least one connection. Values of what other than 1 to 3 do
  // nothing and return 0.
  if (!db_current || !db_current->connection_count) return STATUS(3, 0x0020);  // 08003
  if (what == 1) {
    if (!file_io_idle_hook(value)) return STATUS_WARNING;
  } else if (what == 2 || what == 3) {
    file_io_wait_hook();
  }
  return 0;
}

}  // extern "C"

// The storage engine starts databases and reports file errors through hooks.
static const int dbstart_hooks = [] {
  // Set during static initialization; the integer exists only to make these assignments run, so
  // the storage code can call upward without depending on this module.
  dbfile_init_database_hook = dbstart_init_database;
  osfile_file_error_hook = dbstart_file_error;
  return 0;
}();
