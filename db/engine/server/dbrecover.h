// The recovery step of a database start: after the files are open (their
// saved page images already written back), the undo ring's unfinished
// connections are reloaded (or, with the start option that gives up
// unfinished work, the ring is emptied), the transaction log is replayed
// when a replay routine is set, the reloaded connections are rolled back and
// a checkpoint ends the step.  The estimates table named by the header is
// adopted first.
//
// Refused at start (08001 with a text): undo kept off without the one-client
// option, the only combination in which a rollback could revert other
// clients' work.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct DbFileHeader;

// The log's replay, run between the reload and the rollbacks with
// Wait_for_commit forced on and triggers off; commits inside it run no
// checkpoint.  Null: no log is replayed.
typedef void (*DbReplayRoutine)(void);
void dbstart_set_replay(DbReplayRoutine routine);

// 0, or -1 with 08001 stored when the flag combination is refused.
int16_t dbstart_recover_database(const struct DbFileHeader* header);

#ifdef __cplusplus
}
#endif
