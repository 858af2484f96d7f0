// Commit, rollback and checkpoint of the current connection and database.
#include "engine/storage/txn.h"

#include <string.h>

#include "engine/storage/tabledef.h"
#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/base/sched.h"
#include "engine/storage/btree.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/freepage.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagehash.h"
#include "engine/storage/replay.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablepage.h"
#include "engine/storage/tablescan.h"
#include "engine/storage/undo.h"
#include "engine/base/olangmsg.h"

namespace {

// Ends the transactions of the current connection, or of the system connection when none is
// current, and runs the database's checkpoints. A commit holds the shared commit interlock while
// it discards its undo log, and after releasing its locks it forces a checkpoint if anything was
// changed. A rollback reverses the undo log or, when the database keeps none, goes back to the
// last checkpoint. A checkpoint first waits for the interlock, then stores table statistics and
// estimates, and only then calls free_checkpoint. The hooks, the statistics writer and the replay
// flag are shared by all connections.
TxnLogHooks txn_hooks;
int16_t txn_replaying;
TxnStatsWriter txn_stats_writer;
TxnMessageHook txn_message_hook;

Connection* txn_conn() { return conn_current ? conn_current : system_connection(); }
TableDef* txn_tables() { return db_current ? static_cast<TableDef*>(db_current->catalog[0]) : nullptr; }

// Runs the routine with the connection's Blocking option on.
template <typename F>
Status txn_with_blocking(F&& f) {
  Connection* c = txn_conn();
  // This stands in for a connection without option values. It lives on the stack, so the pointer
  // to it has to be taken out again before this function returns.
  int32_t forced[1] = {1};
  int32_t* saved_values = c->option_values;
  int32_t saved = saved_values ? saved_values[0] : 0;
  if (saved_values)
    saved_values[0] = 1;
  else
    c->option_values = forced;
  Status s = f();
  // Only the first option value was replaced, so only that one is put back.
  if (saved_values)
    saved_values[0] = saved;
  else
    c->option_values = nullptr;
  return s;
}

void txn_message(uint16_t number) {
  if (db_current->options[1] & DBO2_QUIET) return;
  char text[80] = "";
  lang_format_message(number, text, sizeof text, nullptr, 0);
  if (txn_message_hook) txn_message_hook(text);
}

void txn_store_estimates() {
  auto* est = static_cast<HashEstimates*>(db_current->estimates);
  if (!est || !est->table) return;
  // The header is changed here, ahead of free_checkpoint, so the new root, counter and base belong
  // to the same checkpoint as the estimates they describe.
  uint8_t* p = page_fix_write(db_current->header_page_id);
  auto* h = reinterpret_cast<DbFileHeader*>(p);
  h->options |= DB_HEADER_OPT_ESTIMATES;
  h->estimates_root = hash_root(est->table);
  h->estimates_seq = est->counter;
  h->estimates_base = est->base;
  h->estimates_format = 1;
  page_release_changed(p);
}

void txn_unlink_use(Connection* c, TableUse* u) {
  // Walking the address of each link lets the head and later entries be removed the same way. An
  // entry that is not in the list is left alone and not freed.
  for (TableUse** at = &c->table_uses; *at; at = &(*at)->next)
    if (*at == u) {
      *at = u->next;
      mem_free(u);
      return;
    }
}

}  // namespace

extern "C" {

void txn_set_log_hooks(const TxnLogHooks* hooks) {
  if (hooks)
    txn_hooks = *hooks;
  else
    memset(&txn_hooks, 0, sizeof txn_hooks);
}
void txn_log_partial_rollback(uint32_t k) {
  if (txn_hooks.partial_rollback) txn_hooks.partial_rollback(k);
}
void txn_set_replaying(int16_t on) { txn_replaying = on; }
void txn_set_stats_writer(TxnStatsWriter writer) { txn_stats_writer = writer; }
void txn_set_message_hook(TxnMessageHook hook) { txn_message_hook = hook; }

// The lock is shared, so several connections can be committing at once. There is no matching
// release call: lock_release_all in txn_commit gives it back.
void txn_take_commit_lock(void) {
  if (lock_row(&db_current->commit_lock_row, LOCK_OP_SHARED, LOCK_NO_INDEX, 1)) engine_assert_fail(52100);
}

int16_t txn_commit_lock_free(void) {
  Status s = lock_row(&db_current->commit_lock_row, LOCK_OP_TEST, LOCK_NO_INDEX, 1);
  // A lock held by the caller itself counts as free, otherwise it would wait for itself.
  return s == STATUS_OK || s == LOCK_STATUS_OWN;
}

void txn_take_schema_lock(void) {
  if (lock_row(&db_current->schema_lock_row, LOCK_OP_EXCLUSIVE, LOCK_NO_INDEX, 1)) engine_assert_fail(55300);
}

// The result is the reverse of what the name suggests: 0 means the lock was taken, nonzero that it
// was refused. txn_schema_lock_for_change loops while it is nonzero.
int16_t txn_try_schema_lock(void) {
  return lock_row(&db_current->schema_lock_row, LOCK_OP_EXCLUSIVE, LOCK_NO_INDEX, 1) != STATUS_OK;
}

int16_t txn_schema_lock_free(void) {
  Status s = lock_row(&db_current->schema_lock_row, LOCK_OP_TEST, LOCK_NO_INDEX, 1);
  return s == STATUS_OK || s == LOCK_STATUS_OWN;
}

Status txn_wait_for_blocker(void) {
  return txn_with_blocking([] { return sched_wait_for_blocker(); });
}

Status txn_schema_lock_for_change(void) {
  if (txn_schema_lock_free()) {
    txn_take_schema_lock();
    return STATUS_OK;
  }
  // After each wait the lock is tried again, because another connection may have taken it in the
  // meantime. A failed wait returns its status without the lock.
  while (txn_try_schema_lock())
    if (Status s = txn_wait_for_blocker()) return s;
  return STATUS_OK;
}

void txn_release_table_uses(void) {
  Connection* c = txn_conn();
  if (c == conn_system) return;
  for (TableUse* u = c->table_uses; u;) {
    // The successor is read first, since txn_unlink_use frees the entry. Entries whose count is
    // not yet zero stay in the list.
    TableUse* next = u->next;
    TableDef* t = u->table;
    if (t->owner == c->handle && (c->table_flags & 0x01)) t->owner = 0;
    if (!u->count) {
      // The entry's uses went with its statements' releases.
      if (!t->use_count) t->flags &= static_cast<uint8_t>(~TXN_TABLE_BUSY);
      txn_unlink_use(c, u);
    }
    u = next;
  }
  // Cleared only after the loop, which tests this bit for every table the connection may own.
  c->table_flags &= static_cast<uint8_t>(~0x01);
}

void txn_drop_table_uses(void) {
  Connection* c = txn_conn();
  while (TableUse* u = c->table_uses) {
    TableDef* t = u->table;
    if (u->count) {
      // Guards the 16-bit subtraction: a table with 3 uses and an entry of 2 goes to 1, but 1
      // minus 2 would wrap to 65535.
      if (t->use_count < u->count) engine_assert_fail(52102);
      t->use_count = static_cast<uint16_t>(t->use_count - u->count);
    }
    if (!t->use_count) t->flags &= static_cast<uint8_t>(~TXN_TABLE_BUSY);
    c->table_uses = u->next;
    mem_free(u);
  }
}

void txn_save_table_statistics(TableDef* table) {
  TableStorage* s = table->storage;
  if (!s) return;
  if (s->row_count != s->row_count_stored || s->last_page != s->last_page_stored) {
    if (txn_stats_writer) txn_stats_writer(table);
    // The stored values are brought up to date even when no writer is set, so the same difference
    // is not handled again at the next checkpoint.
    s->row_count_stored = s->row_count;
    s->last_page_stored = s->last_page;
  }
}

void txn_restore_table_counts(void) {
  for (TableDef* t = txn_tables(); t; t = t->next) {
    TableStorage* s = t->storage;
    if (!s) continue;
    s->row_count = s->row_count_stored;
    // A stored last page of 0 means none was saved, and the current one is kept. The page count,
    // hints and insert page are not restored but forgotten, because they may describe pages that
    // the rollback takes back.
    if (s->last_page_stored) s->last_page = s->last_page_stored;
    s->page_count = TABLE_NOT_COUNTED;
    s->hint_count = 0;
    s->insert_page = 0;
    s->change_counter = 0;
    if (!t->use_count) t->flags &= static_cast<uint8_t>(~TXN_TABLE_BUSY);
  }
}

void txn_reset_statistics(void) {
  hash_est_create(db_current);
  for (TableDef* t = txn_tables(); t; t = t->next)
    for (ColumnDef* c = t->columns; c; c = c->next) c->estimate[0] = c->estimate[1] = 0;
}

void txn_adopt_estimates(const DbFileHeader* header) {
  if (!header || !(header->options & DB_HEADER_OPT_ESTIMATES) || !header->estimates_root) return;
  hash_est_adopt(db_current, header->estimates_root, header->estimates_base, header->estimates_seq);
}

Status txn_checkpoint(void) {
  while (!txn_commit_lock_free())
    if (Status s = txn_wait_for_blocker()) return s;
  txn_message(5626);
  for (TableDef* t = txn_tables(); t; t = t->next) {
    // The table is marked busy while its statistics are written, then gets its earlier flag back.
    // A flag that was set although nobody uses the table is cleared in the last step.
    uint8_t busy = t->flags & TXN_TABLE_BUSY;
    t->flags |= TXN_TABLE_BUSY;
    txn_save_table_statistics(t);
    t->flags = static_cast<uint8_t>((t->flags & ~TXN_TABLE_BUSY) | busy);
    if (!t->use_count) t->flags &= static_cast<uint8_t>(~TXN_TABLE_BUSY);
  }
  txn_store_estimates();
  replay_log_checkpoint((db_current->options[0] & DBO1_RECOVERY_ONLY) ? 0 : 1);
  if (txn_hooks.checkpoint) txn_hooks.checkpoint();
  free_checkpoint();
  sched_io_count_reset();
  txn_message(5627);
  engine_checkpoint_hook();
  return STATUS_OK;
}

void txn_checkpoint_forced(void) {
  // A forced checkpoint waits for its blocker whatever the connection's Blocking option says. Its
  // callers get no status, so a failure stops in the assertion.
  if (txn_with_blocking([] { return txn_checkpoint(); })) engine_assert_fail(52101);
}

void txn_commit(void) {
  Connection* c = txn_conn();
  txn_take_commit_lock();
  for (TableDef* t = c->temp_tables; t; t = t->next) {
    if (!(t->flags2 & TXN_TABLE2_DELETE_AT_COMMIT)) continue;
    tscan_truncate_table(t, 0);
    for (IndexDef* ix = t->indexes; ix; ix = ix->next) btree_empty_index(ix, 0);
  }
  // Read before undo_discard sets the count to zero. Three changed rows give at least 3 and lead
  // to a checkpoint below; a transaction that only read gives 0 and skips it.
  uint32_t mark = undo_mark();
  if (txn_hooks.commit_begin) txn_hooks.commit_begin();
  undo_discard();
  // This also releases the commit interlock, so it comes before the forced checkpoint and lets
  // others that wait on the interlock go on.
  lock_release_all();
  sched_yield_now();
  if (txn_hooks.commit) txn_hooks.commit();
  txn_release_table_uses();
  if (mark && !txn_replaying) txn_checkpoint_forced();
}

void txn_rollback(void) {
  if (txn_hooks.rollback) txn_hooks.rollback();
  undo_rollback_all();
  lock_release_all();
  txn_release_table_uses();
  // Without an undo log there were no records to reverse, so the counts and pages return to the
  // last checkpoint as a whole.
  if (!(db_current->options[0] & DBO1_UNDO)) {
    btree_fk_counts_clear();
    txn_restore_table_counts();
    free_back_to_checkpoint();
  }
  txn_conn()->undo_position = 0;
}

}  // extern "C"
