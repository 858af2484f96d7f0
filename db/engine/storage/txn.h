// Transaction end and checkpoint: commit and rollback of the current
// connection (its undo log, row locks and table uses, with the tables'
// statistics kept right), and the checkpoint that makes the database file
// consistent on disk.
//
// Two pseudo rows of the database serialise the phases (rowlock.h): the
// commit interlock, held shared by every commit from its first step until its
// row locks are released, on which a checkpoint waits until nobody holds it;
// and the schema lock, held exclusive by a schema change.
//
// A commit that changed data ends with a forced checkpoint, whatever the
// timed-checkpoint flag, except while the transaction log is replayed (a
// checkpoint in the middle of a replay would make a later start apply the
// replayed records twice).
//
// The transaction log's hooks are called at commit begin, commit, rollback,
// partial rollback and checkpoint; they belong to the log and are set by it
// (none set: nothing is called).  Before them a checkpoint runs the log's
// own step (replay_log_checkpoint: after a replay, the header's log position
// moves past the replayed records together with the checkpoint).
//
// The checkpoint's messages are the language library's texts 5626 and 5627,
// formatted into 80 bytes for the message hook.
//
// Statistics: at a checkpoint every table whose row count or last page
// differs from the values last stored gets them stored (TableStorage's
// stored fields; the catalog row is written through the statistics writer
// when one is set), and the estimates table's root, base and counter go into
// the database header (offsets 154 bit 3, 160, 164, 168, 170), from which
// txn_adopt_estimates takes them at the next start.
//
// Assertions: 52100 commit interlock refused, 52101 a forced checkpoint
// failed, 52102 a table's use count already 0 at release, 55300 the schema
// lock refused while free.
#pragma once
#include <stdint.h>
#include "engine/base/status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct TableDef;
struct DbFileHeader;

// TableDef.flags bit 0: the table is busy (statistics being saved or in use).
#define TXN_TABLE_BUSY 0x01
// TableDef.flags2: a temporary table whose rows go at every commit.
#define TXN_TABLE2_DELETE_AT_COMMIT 0x01

void txn_commit(void);
void txn_rollback(void);
Status txn_checkpoint(void);
void txn_checkpoint_forced(void);

void txn_take_commit_lock(void);
int16_t txn_commit_lock_free(void);
void txn_take_schema_lock(void);
int16_t txn_try_schema_lock(void);
int16_t txn_schema_lock_free(void);
Status txn_wait_for_blocker(void);
// What a schema change does: takes the schema lock, waiting for its holder.
Status txn_schema_lock_for_change(void);

void txn_release_table_uses(void);
void txn_drop_table_uses(void);
void txn_save_table_statistics(struct TableDef* table);
void txn_restore_table_counts(void);
void txn_reset_statistics(void);

// The estimates table named by a database header, adopted by the current
// database (nothing when the header names none).
void txn_adopt_estimates(const struct DbFileHeader* header);

// The transaction log's hooks.
typedef struct TxnLogHooks {
  void (*commit_begin)(void);
  void (*commit)(void);
  void (*rollback)(void);
  void (*partial_rollback)(uint32_t k);
  void (*checkpoint)(void);
} TxnLogHooks;
void txn_set_log_hooks(const TxnLogHooks* hooks);
void txn_log_partial_rollback(uint32_t k);
// Set while the log is replayed: commits run no checkpoint then.
void txn_set_replaying(int16_t on);
// Writes a table's counts into its catalog row (the catalog's); null none.
typedef void (*TxnStatsWriter)(struct TableDef* table);
void txn_set_stats_writer(TxnStatsWriter writer);
// Receives the formatted checkpoint messages (80 bytes at most); null none.
typedef void (*TxnMessageHook)(const char* text);
void txn_set_message_hook(TxnMessageHook hook);

#ifdef __cplusplus
}
#endif
