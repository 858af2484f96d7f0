// The recovery step of a database start: after the files are open (their
// saved page images already written back), the undo ring's unfinished
// connections are reloaded (or, with the start option that gives up
// unfinished work, the ring is emptied instead), the transaction log named
// by the header is replayed, the reloaded and replayed connections are
// disconnected (each disconnect rolling its work back), a checkpoint ends
// the step and the log is closed.  The estimates table named by the header
// is adopted first.
//
// The replay runs with Wait_for_commit forced on and triggers off; commits
// inside it run no checkpoint.  It is given 1 (the log was not closed
// cleanly) when the log's in-use mark or the start-up repair flag is set.
//
// A failed replay first returns the database to its last checkpoint (the
// replayed changes and the replayed connections are forgotten, the log's
// in-use mark stays), so that the next start applies nothing twice; then
// 08001 is stored with the text of the file error and the log's name.
//
// Refused at start (08001 with a text): undo kept off without the one-client
// option, the only combination in which a rollback could revert other
// clients' work.
#pragma once
#include <stdint.h>
#include "engine/sql/status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DbFileHeader;

// Stands in for the log's replay (a test seam): called with the header
// instead of opening and replaying the log it names; 0 or a file error.
// Null: the log named by the header, if any, is replayed.
typedef Status (*DbReplayRoutine)(const struct DbFileHeader* header);
void dbstart_set_replay(DbReplayRoutine routine);

// 0, or -1 with 08001 stored: the flag combination is refused, or the log's
// replay failed.
int16_t dbstart_recover_database(const struct DbFileHeader* header);

#ifdef __cplusplus
}
#endif
