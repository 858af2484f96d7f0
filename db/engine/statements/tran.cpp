// COMMIT, ROLLBACK, savepoints and atomic operations of the current
// connection (see tran.h).
#include "engine/statements/tran.h"

#include <stdio.h>
#include <string.h>

#include "engine/statements/dmlstmt.h"
#include "engine/statements/stmtexec.h"
#include "engine/catalog/catrows.h"
#include "engine/catalog/upgrade.h"
#include "engine/catalog/users.h"
#include "engine/base/conn.h"
#include "engine/base/sched.h"
#include "engine/storage/btree.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/base/memheap.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"
#include "engine/base/olangmsg.h"

namespace {

// Falls back to the system connection when no connection is current.
Connection* tran_conn() { return conn_current ? conn_current : system_connection(); }

// The transaction-end refusal: inside an atomic operation nothing happens.
bool tran_refused() {
  // An undo_mark of 0xFFFFFFFF means no atomic operation is running. conn_atomic_begin puts a real
  // mark there and conn_atomic_end restores the previous one, so ending an inner operation still
  // leaves the outer one refusing.
  if (tran_conn()->undo_mark == 0xFFFFFFFFu) return false;
  stmt_set_status(TRAN_STATUS_IN_ATOMIC);
  return true;
}

// With no open database the status is the same as for one without the undo flag.
bool tran_undo_on() {
  if (db_current && (db_current->options[0] & DBO1_UNDO)) return true;
  stmt_set_status(TRAN_STATUS_NO_UNDO);
  return false;
}

void tran_count(int index) {
  Connection* c = tran_conn();
  if (c->statistics) c->statistics->counter[index]++;
}

// The commit core: check, refusal test, cursors, the storage commit, the
// count.  0 when the commit did not happen.
bool tran_commit_core() {
  // Both tests come before the first side effect, so a refusal leaves cursors and shared locks
  // alone. The DDL bracket calls this directly and has no other refusal test.
  if (!tran_prepare_to_commit() || tran_refused()) return false;
  conn_close_cursors_at_commit();
  stmt_lock_release_shared();
  // A failing storage commit unwinds from here: nothing below is done.
  txn_commit();
  tran_count(CONN_STAT_COMMITS);
  tran_conn()->nesting = 0;
  return true;
}

void tran_not_found(const char* name) { stmt_set_status_text(TRAN_STATUS_NO_SAVEPOINT, name ? name : "current"); }

void tran_disconnect() { conn_disconnect(); }

// Waits for the schema lock and takes it: 0 with 42W19 when the wait failed.
bool tran_take_schema_lock() {
  // Each wait that returns 0 leads to a new test of the lock; a nonzero wait gives up.
  while (!txn_schema_lock_free()) {
    if (!txn_try_schema_lock()) break;
    if (txn_wait_for_blocker()) {
      // The status names the blocker's user if there is one, otherwise it carries the text of
      // message 5655. The name is copied first, because the user record is released before the
      // status is set.
      UserRecord* u = sched_take_blocker_user();
      char text[80] = "";
      if (u) {
        snprintf(text, sizeof text, "%.*s", (int)sizeof text - 1, u->name);  // a longer name is cut short
        user_release(u);
      } else {
        lang_format_message(5655, text, sizeof text, nullptr, 0);
      }
      stmt_set_status_text(TRAN_STATUS_SCHEMA_LOCK, text);
      return false;
    }
  }
  txn_take_schema_lock();
  return true;
}

// An open cursor's plan re-run from its current row position: its heap is
// loaded for the restart and unloaded again.
void cursor_reset_plan(DeclaredCursor* d) {
  conn_use_heap(d);
  stmt_cursor_reset(stmt_context_of_heap(d->context));
  conn_release_heap(d);
}

}  // namespace

extern "C" {

int16_t tran_prepare_to_commit(void) {
  if (!db_current) return 1;
  const char* table = nullptr;
  const char* key = nullptr;
  // A zero result means no violation; otherwise table and key are filled in for the status.
  if (!btree_fk_find_violation(&table, &key)) return 1;
  stmt_set_status_texts(TRAN_STATUS_FK_OUTSTANDING, table, key);
  return 0;
}

// With nesting 2, the first COMMIT only lowers it to 1 and the data stays uncommitted; the second,
// at 1, commits. With release set the nesting is ignored and the commit is done at once.
void tran_commit(int16_t release) {
  Connection* c = tran_conn();
  if (tran_refused()) return;
  if (release) {
    // Nothing is freed before the commit is sure to happen.
    if (!tran_prepare_to_commit()) return;
    conn_drop_all_statements();
  } else if (c->nesting > 1) {
    --c->nesting;  // only the outermost COMMIT commits
    return;
  }
  // The nesting count becomes 0 only when the commit has happened: a refused
  // or failed commit leaves it as it was.
  if (!tran_commit_core()) return;
  // Reached only after a real commit; a COMMIT that just lowers the nesting keeps its savepoints.
  conn_savepoint_pop_to(nullptr);
  if (release) tran_disconnect();
}

// Unlike COMMIT, this ends all nesting levels at once: nesting 3 goes straight to 0.
void tran_rollback(int16_t release) {
  Connection* c = tran_conn();
  if (tran_refused()) return;
  if (release) conn_drop_all_statements();
  conn_close_cursors_at_rollback();
  conn_savepoint_pop_to(nullptr);
  stmt_lock_release_shared();
  if (db_current) txn_rollback();
  tran_count(CONN_STAT_ROLLBACKS);
  c->nesting = 0;
  if (release) tran_disconnect();
}

// If undo_position is already nonzero at nesting 0, the work under way counts as a level of its
// own: BEGIN gives 2, and the first COMMIT only returns to 1. Otherwise BEGIN adds 1.
void tran_begin(void) {
  Connection* c = tran_conn();
  c->nesting = static_cast<uint16_t>(c->nesting + (c->nesting == 0 && c->undo_position != 0 ? 2 : 1));
}

void tran_commit_before_ddl(void) {
  Connection* c = tran_conn();
  // Set before anything can fail; tran_commit_after_ddl clears it on success and failure alike.
  c->flags |= CONN_FLAG_DDL;
  if (c == conn_system) {
    txn_release_table_uses();
    return;
  }
  // This also sets nesting to 0, so the tran_commit after the statement commits and doesn't merely
  // count down.
  if (!tran_commit_core()) return;
  conn_savepoint_pop_to(nullptr);
  if (!tran_take_schema_lock()) return;
  // Set only when both the commit and the schema lock succeeded.
  c->flags |= CONN_FLAG_DDL_COMMIT;
}

void tran_commit_before_exclusive_ddl(void) {
  // Refuses before committing, so the open transaction is still there. The record is released only
  // after its name has gone into the status.
  if (UserRecord* other = conn_other_user_on_database()) {
    stmt_set_status_text(TRAN_STATUS_SCHEMA_LOCK, other->name);
    user_release(other);
    tran_conn()->flags |= CONN_FLAG_DDL;
    return;
  }
  tran_commit_before_ddl();
}

// The pending error is read twice: first to choose between rollback and commit, then again because
// the commit itself can fail, in which case the requested format version must not be written.
void tran_commit_after_ddl(void) {
  Connection* c = tran_conn();
  if (status_is_error(err_pending())) {
    tran_rollback(0);
  } else if (c != conn_system) {
    tran_commit(0);
  }
  // A format version the statement asked for: written once committed.
  upgrade_statement_end(status_is_error(err_pending()) ? 0 : 1);
  c->flags &= static_cast<uint8_t>(~(CONN_FLAG_DDL | CONN_FLAG_DDL_COMMIT));
}

// ---- Savepoints -------------------------------------------------------------------

SavepointRecord* conn_savepoint_push(uint32_t undo_position, const char* name) {
  Connection* c = tran_conn();
  auto* s = static_cast<SavepointRecord*>(mem_alloc_default(sizeof(SavepointRecord)));
  s->undo_position = undo_position;
  s->name = nullptr;
  if (name) {
    size_t n = strlen(name);
    s->name = static_cast<char*>(mem_alloc_default(static_cast<uint16_t>(n + 1)));
    memcpy(s->name, name, n + 1);
  }
  // Counts only atomic operations begun later, so it starts at 0 even inside a running one.
  s->nesting = 0;
  s->next = c->savepoints;
  c->savepoints = s;
  return s;
}

SavepointRecord* conn_savepoint_find(const char* name) {
  // Unnamed savepoints match only a null name. A reused name hides the older savepoint until the
  // newer one is freed.
  for (SavepointRecord* s = tran_conn()->savepoints; s; s = s->next) {
    if (!name) return s;
    if (s->name && conn_name_compare(s->name, name) == 0) return s;
  }
  return nullptr;
}

void conn_savepoint_pop_to(SavepointRecord* savepoint) {
  Connection* c = tran_conn();
  while (SavepointRecord* s = c->savepoints) {
    // Compared before the record is freed. From c, b, a (innermost first), popping to b leaves a.
    // A savepoint that isn't in the list would empty it.
    bool last = s == savepoint;
    c->savepoints = s->next;
    mem_free(s->name);
    mem_free(s);
    if (last) return;
  }
}

void tran_savepoint(const char* name) {
  if (!tran_undo_on()) return;
  conn_savepoint_push(undo_mark(), name);
}

void tran_release_savepoint(const char* name) {
  if (!tran_undo_on()) return;
  SavepointRecord* s = conn_savepoint_find(name);
  if (!s) {
    tran_not_found(name);
    return;
  }
  // Only the records go; no data is undone.
  conn_savepoint_pop_to(s);
}

void tran_rollback_to_savepoint(const char* name) {
  if (!tran_undo_on()) return;
  SavepointRecord* s = conn_savepoint_find(name);
  if (!s) {
    tran_not_found(name);
    return;
  }
  // Nonzero means the running atomic operation began after this savepoint, so undoing to it would
  // reach behind that operation's own mark.
  if (s->nesting != 0) {
    stmt_set_status(TRAN_STATUS_SAVEPOINT_OUTSIDE);
    return;
  }
  txn_rollback_to_mark(s->undo_position);
  if (status_is_error(err_pending())) return;
  // The savepoint itself goes too, so a second rollback to it needs a new SAVEPOINT. A failed undo
  // returns above and keeps the list.
  conn_savepoint_pop_to(s);
}

void tran_rollback_named(int16_t release, const char* name) {
  // A name that matches no savepoint rolls back the whole transaction; when one matches, release
  // is ignored.
  if (name && conn_savepoint_find(name)) {
    tran_rollback_to_savepoint(name);
    return;
  }
  tran_rollback(release);
}

// ---- Atomic operations ----------------------------------------------------------

uint32_t conn_atomic_begin(void) {
  // The caller must hand the returned mark to exactly one of the three ending functions. A
  // savepoint made beforehand goes from 0 to 1 here, and to 2 in a nested operation.
  Connection* c = tran_conn();
  for (SavepointRecord* s = c->savepoints; s; s = s->next) s->nesting++;
  uint32_t previous = c->undo_mark;
  c->undo_mark = undo_mark();
  return previous;
}

void conn_atomic_end(uint32_t previous_mark) {
  Connection* c = tran_conn();
  // The savepoints made inside the operation are the innermost ones.
  while (c->savepoints && c->savepoints->nesting == 0) {
    SavepointRecord* s = c->savepoints;
    c->savepoints = s->next;
    mem_free(s->name);
    mem_free(s);
  }
  // With B made inside and A before, B (0) has been freed and A goes from 1 back to 0.
  for (SavepointRecord* s = c->savepoints; s; s = s->next)
    if (s->nesting) s->nesting--;
  c->undo_mark = previous_mark;
}

void conn_atomic_rollback(uint32_t previous_mark) {
  // Must precede conn_atomic_end, which overwrites undo_mark.
  txn_rollback_to_mark(tran_conn()->undo_mark);
  conn_atomic_end(previous_mark);
}

void conn_atomic_defer_rollback(uint32_t previous_mark) {
  // Passes the mark to the scheduler instead of undoing here, again before it is overwritten.
  sched_defer_undo(tran_conn()->undo_mark);
  conn_atomic_end(previous_mark);
}

// ---- Cursors and statements at the transaction's end ------------------------------

void conn_close_cursors_at_commit(void) {
  Connection* c = tran_conn();
  if (c == conn_system) return;
  // `at` points to the link, so removing an entry brings the next one into *at; it advances only
  // past entries that are kept.
  for (DeclaredCursor** at = &c->cursors; *at;) {
    DeclaredCursor* d = *at;
    if ((d->state & CURSOR_OPEN) && (d->options & CURSOR_CLOSE_AT_COMMIT)) stmt_cursor_close_context(d);
    // Tested again after the close, so entries closed just now and those closed earlier are both
    // removed.
    if (!(d->state & CURSOR_OPEN))
      cursor_entry_remove(at);
    else
      at = &d->next;
  }
}

void conn_close_cursors_at_rollback(void) {
  Connection* c = tran_conn();
  if (c == conn_system) return;
  // Cursors not marked to close at commit survive the rollback; without the undo log their plans
  // are restarted, with it they are left as they are.
  bool undo = db_current && (db_current->options[0] & DBO1_UNDO);
  for (DeclaredCursor** at = &c->cursors; *at;) {
    DeclaredCursor* d = *at;
    if (d->state & CURSOR_OPEN) {
      if (d->options & CURSOR_CLOSE_AT_COMMIT)
        stmt_cursor_close_context(d);
      else if (!undo)
        cursor_reset_plan(d);
    }
    if (!(d->state & CURSOR_OPEN))
      cursor_entry_remove(at);
    else
      at = &d->next;
  }
}

void conn_drop_all_statements(void) {
  Connection* c = tran_conn();
  if (c == conn_system) return;
  while (c->cursors) {
    stmt_cursor_close_context(c->cursors);
    cursor_entry_remove(&c->cursors);
  }
  // The statement entries stay in the list and lose only their compiled form.
  for (PreparedStatement* s = c->statements; s; s = s->next) stmt_entry_drop_compiled(s);
}

}  // extern "C"

// A catalog change made as DDL commits before and after it.
const int tran_ddl_hooks_installed = (cat_commit_before_ddl_hook = tran_commit_before_ddl,
                                      cat_commit_after_ddl_hook = tran_commit_after_ddl, 1);
