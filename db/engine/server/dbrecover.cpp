// Recovery of the unfinished work of a database at its start.
#include "engine/server/dbrecover.h"

#include <string.h>

#include "engine/server/conn.h"
#include "engine/server/dbstart.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/freepage.h"
#include "engine/storage/replay.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"
#include "win16/dosrt.h"

namespace {

DbReplayRoutine dbrecover_replay;

bool dbrecover_has_log(const DbFileHeader* header) { return header && header->file_name[0]; }

// Opens and replays the log the header names.
Status dbrecover_replay_log(const DbFileHeader* header) {
  if (Status s = replay_open_log(nullptr, DOS_O_RDWR, 0)) return s;
  bool in_use = (header->file_table[SLOT_LOG] & DB_FILE_IN_USE) || (db_current->options[0] & DBO1_RECOVERY_ONLY);
  return replay_apply_log(in_use ? 1 : 0);
}

// After a failed replay: the client connections go without a rollback
// (their undo describes pages that went back to the checkpoint).
void dbrecover_forget_connections() {
  for (uint16_t h = 1; h <= CONN_MAX_CLIENT; ++h) {
    Connection* c = conn_lookup(h);
    if (!c || c->db_number != db_current->number) continue;
    conn_set_current(c);
    lock_release_all();
    txn_drop_table_uses();
    undo_stream_init(c);
    if (db_current->connection_count) db_current->connection_count--;
    conn_destroy(c);
  }
  conn_set_current(nullptr);
}

}  // namespace

extern "C" {

void dbstart_set_replay(DbReplayRoutine routine) { dbrecover_replay = routine; }

int16_t dbstart_recover_database(const DbFileHeader* header) {
  Database* db = db_current;
  if (!(db->options[0] & DBO1_UNDO) && !(db->options[2] & DBO3_ONE_CLIENT)) {
    dbstart_error_text("the undo log may be off only for a database of one client");
    return -1;
  }
  db->options[3] |= DBO4_STARTED;  // temporary-table undo off from here on
  txn_adopt_estimates(header);
  Connection* start = conn_current;
  bool reload = !(db->options[2] & DBO3_GIVE_UP_UNFINISHED);
  if (reload) undo_reload_connections();
  if (dbrecover_replay || dbrecover_has_log(header)) {
    uint8_t saved0 = db->options[0], saved2 = db->options[2];
    db->options[0] |= DBO1_WAIT_FOR_COMMIT;
    db->options[2] &= static_cast<uint8_t>(~DBO3_TRIGGERS);
    txn_set_replaying(1);
    Status s = dbrecover_replay ? dbrecover_replay(header) : dbrecover_replay_log(header);
    txn_set_replaying(0);
    db->options[0] = static_cast<uint8_t>((db->options[0] & ~DBO1_WAIT_FOR_COMMIT) | (saved0 & DBO1_WAIT_FOR_COMMIT));
    db->options[2] = static_cast<uint8_t>((db->options[2] & ~DBO3_TRIGGERS) | (saved2 & DBO3_TRIGGERS));
    if (s) {
      char name[sizeof header->file_name + 1] = "";
      if (header) memcpy(name, header->file_name, sizeof header->file_name);
      name[sizeof header->file_name] = 0;
      dbrecover_forget_connections();
      free_back_to_checkpoint();
      txn_restore_table_counts();
      replay_abandon_log();
      conn_set_current(nullptr);  // the client connections are gone
      dbstart_file_error(static_cast<int32_t>(s), name);
      return -1;
    }
  }
  if (!reload) {
    undo_clear_chain_start();
  } else {
    conn_set_current(start);
    conn_disconnect_all(db->number, 0);  // the current one too, when it is a client
    start = conn_current;
  }
  db->options[3] |= DBO4_STARTED;
  conn_set_current(start);
  txn_checkpoint();
  replay_close_log();
  return 0;
}

}  // extern "C"
