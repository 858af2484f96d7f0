// Recovery of the unfinished work of a database at its start.
#include "engine/server/dbrecover.h"

#include "engine/server/conn.h"
#include "engine/server/dbstart.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"

namespace {
DbReplayRoutine dbrecover_replay;
}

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
  if (dbrecover_replay) {
    uint8_t saved0 = db->options[0], saved2 = db->options[2];
    db->options[0] |= DBO1_WAIT_FOR_COMMIT;
    db->options[2] &= static_cast<uint8_t>(~DBO3_TRIGGERS);
    txn_set_replaying(1);
    dbrecover_replay();
    txn_set_replaying(0);
    db->options[0] = static_cast<uint8_t>((db->options[0] & ~DBO1_WAIT_FOR_COMMIT) | (saved0 & DBO1_WAIT_FOR_COMMIT));
    db->options[2] = static_cast<uint8_t>((db->options[2] & ~DBO3_TRIGGERS) | (saved2 & DBO3_TRIGGERS));
  }
  if (!reload) {
    undo_clear_chain_start();
  } else {
    for (uint16_t h = 1; h <= CONN_MAX_CLIENT; ++h) {
      Connection* c = conn_lookup(h);
      if (!c || !undo_stream_of(c)->page_id) continue;
      conn_set_current(c);
      txn_rollback();
      txn_drop_table_uses();
    }
  }
  db->options[3] |= DBO4_STARTED;
  conn_set_current(start);
  txn_checkpoint();
  return 0;
}

}  // extern "C"
