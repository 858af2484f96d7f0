// The statement executor (see executor.h).
#include "engine/statements/executor.h"

#include "engine/statements/ddltable.h"
#include "engine/statements/dmlstmt.h"
#include "engine/statements/loadunload.h"
#include "engine/statements/maintstmt.h"
#include "engine/statements/options.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/sqlvars.h"
#include "engine/statements/stmtexec.h"
#include "engine/statements/tran.h"
#include "engine/catalog/users.h"
#include "engine/statements/stmtexec.h"
#include "engine/base/conn.h"
#include "engine/base/sched.h"
#include "engine/query/pexec.h"
#include "engine/sql/ptree.h"
#include "engine/sql/stmtrec.h"

namespace {

using Executor = void (*)(void* body, uint32_t in, uint32_t out, const char* name);

// Placeholder for table slots whose kind has no routine of its own here: it sets a status and
// touches neither the node nor the descriptors. unlisted differs only in the status, which
// stmt_execute also sets for a kind outside the table.
void not_here(void*, uint32_t, uint32_t, const char*) { stmt_set_status(EXEC_STATUS_NOT_HERE); }
void unlisted(void*, uint32_t, uint32_t, const char*) { stmt_set_status(EXEC_STATUS_UNLISTED); }

void run_grant(void* b, uint32_t, uint32_t, const char*) { grant_statement(b); }
void run_revoke(void* b, uint32_t, uint32_t, const char*) { revoke_statement(b); }
void run_lock(void* b, uint32_t, uint32_t, const char*) { stmt_lock_table(static_cast<LockRecord*>(b)); }
void run_insert(void* b, uint32_t in, uint32_t out, const char*) { stmt_insert(static_cast<InsertRecord*>(b), in, out); }
// WHERE CURRENT OF: the statement works on the named cursor's current row,
// its heap loaded for the while.
template <typename F>
void on_current_of(void* name, uint32_t in, F&& change) {
  // The input descriptor goes along with the name to find the cursor. Without a cursor nothing has
  // been loaded yet, so there is nothing to release.
  DeclaredCursor* d = stmt_cursor_current_of(name, in);
  if (!d) return;
  // The heap is loaded before the context is looked up, because the context is reached through it.
  // From here on the release below must be reached on every path, also when no context is found.
  conn_use_heap(d);
  if (StatementContext* ctx = stmt_context_of_heap(d->context)) {
    change(ctx);
    // The pins are given up while the heap is still loaded, since the context they hang on may not
    // be used after the release. This happens whether or not the change succeeded.
    pexec_unpin_all(ctx);
  }
  conn_release_heap(d);
}
void run_delete(void* b, uint32_t in, uint32_t, const char*) {
  auto* r = static_cast<DeleteRecord*>(b);
  // A record without a cursor, or no record at all, takes the searched path; stmt_delete_compile
  // returns null for a null record, so nothing is deleted then. In the positioned path a missing
  // table name is passed as null, which leaves the choice of the target to stmt_cursor_delete.
  if (r && r->cursor)
    on_current_of(r->cursor, in, [&](StatementContext* c) { stmt_cursor_delete(r->table ? r->table->table : nullptr, c); });
  else stmt_delete_searched(r, in);
}
void run_update(void* b, uint32_t in, uint32_t, const char*) {
  auto* r = static_cast<UpdateRecord*>(b);
  // The record itself is handed on, so stmt_cursor_update compiles its SET list in the cursor's
  // context instead of taking the values from the descriptor. The descriptor serves twice here:
  // for finding the cursor and for binding the host values of the SET list.
  if (r && r->cursor) on_current_of(r->cursor, in, [&](StatementContext* c) { stmt_cursor_update(r, in, c); });
  else stmt_update_searched(r, in);
}
void run_option(void* b, uint32_t in, uint32_t, const char*) {
  auto* r = static_cast<OptionRecord*>(b);
  // The value comes from one source only: with an input descriptor the parsed value is withheld,
  // without one it is passed on.
  if (r && r->name) option_set_statement((int16_t)r->temporary, r->name->user, r->name->word, in, in ? nullptr : r->value);
}
void run_rollback(void* b, uint32_t, uint32_t, const char*) {
  auto* r = static_cast<TransactionRecord*>(b);
  // A name selects the named rollback, with the record's mode passed along. A plain ROLLBACK may
  // come without a record and then runs with mode 0, as COMMIT does below.
  if (r && r->name) tran_rollback_named((int16_t)r->mode, r->name);
  else tran_rollback(r ? (int16_t)r->mode : 0);
}
void run_commit(void* b, uint32_t, uint32_t, const char*) {
  auto* r = static_cast<TransactionRecord*>(b);
  tran_commit(r ? (int16_t)r->mode : 0);
}
// For the savepoint statements the node is the name string itself, not a record that holds one, so
// it is cast directly.
void run_savepoint(void* b, uint32_t, uint32_t, const char*) { tran_savepoint(static_cast<const char*>(b)); }
void run_release(void* b, uint32_t, uint32_t, const char*) { tran_release_savepoint(static_cast<const char*>(b)); }
void run_rollback_to(void* b, uint32_t, uint32_t, const char*) {
  tran_rollback_to_savepoint(static_cast<const char*>(b));
}
void run_prepare(void*, uint32_t, uint32_t, const char*) { tran_prepare_to_commit(); }
void run_begin(void*, uint32_t, uint32_t, const char*) { tran_begin(); }
// LOAD and UNLOAD share one record type; the direction is settled by the routine called, that is,
// by the statement kind.
void run_load(void* b, uint32_t, uint32_t, const char*) { load_table_statement(static_cast<LoadRecord*>(b)); }
void run_unload(void* b, uint32_t, uint32_t, const char*) { unload_table_statement(static_cast<LoadRecord*>(b)); }
void run_checkpoint(void* b, uint32_t, uint32_t, const char*) { stmt_checkpoint(b); }
void run_validate(void* b, uint32_t, uint32_t, const char*) { stmt_validate_table(b); }
void run_drop_statistics(void* b, uint32_t, uint32_t, const char*) { stats_drop_statement(b); }
void run_create_statistics(void* b, uint32_t, uint32_t, const char*) { stats_create_statement(b); }
void run_drop_cache(void* b, uint32_t, uint32_t, const char*) { cache_drop_statement(b); }
void run_select_into(void* b, uint32_t in, uint32_t out, const char*) {
  stmt_select_into(static_cast<OrderedQuery*>(b), in, out);
}
void run_create_variable(void* b, uint32_t, uint32_t, const char*) {
  var_create_statement(static_cast<VariableDecl*>(b));
}
void run_set_variable(void* b, uint32_t in, uint32_t, const char*) { var_set_statement(b, in); }
void run_drop_variable(void* b, uint32_t, uint32_t, const char*) { var_drop_statement(static_cast<const char*>(b)); }
void run_declare_table(void* b, uint32_t, uint32_t, const char*) {
  // The ordinary table creation does the work, and nothing but the definition is passed, so
  // whatever sets a declared temporary table apart has to be in that definition.
  ddl_create_table(static_cast<TableDefinition*>(b));
}

// Each slot needs a routine, because stmt_execute calls it without a null test; a kind with
// nothing to run takes unlisted or not_here. The name may be null.
struct Entry {
  Executor run;
  const char* name;  // the statement, for the statuses of the executors still to come
};

// Indexed by kind - 6.
constexpr Entry kTable[EXEC_KINDS] = {
    {run_delete, "DELETE"},                        // 6
    {unlisted, nullptr},         {unlisted, nullptr}, {unlisted, nullptr}, {unlisted, nullptr},
    {unlisted, nullptr},                           // 7-11
    {run_grant, "GRANT"},                          // 12
    {run_revoke, "REVOKE"},                        // 13
    {run_lock, "LOCK TABLE"},                      // 14
    {run_insert, "INSERT"},                        // 15
    {run_select_into, "SELECT ... INTO"},          // 16
    {run_update, "UPDATE"},                        // 17
    {run_rollback, "ROLLBACK"},                    // 18
    {run_commit, "COMMIT"},                        // 19
    {unlisted, nullptr},                           // 20
    {run_savepoint, "SAVEPOINT"},                  // 21
    {run_release, "RELEASE SAVEPOINT"},            // 22
    {run_rollback_to, "ROLLBACK TO SAVEPOINT"},    // 23
    {run_checkpoint, "CHECKPOINT"},                // 24
    {run_validate, "VALIDATE TABLE"},              // 25
    {run_option, "SET OPTION"},                    // 26
    {unlisted, nullptr},                           // 27
    {run_create_variable, "CREATE VARIABLE"},      // 28
    {run_set_variable, "SET"},                     // 29
    {run_drop_variable, "DROP VARIABLE"},          // 30
    {run_prepare, "PREPARE TO COMMIT"},            // 31
    {unlisted, nullptr},         {unlisted, nullptr}, {unlisted, nullptr}, {unlisted, nullptr},
    {unlisted, nullptr},         {unlisted, nullptr},  // 32-37
    {not_here, "CALL"},                            // 38
    {not_here, nullptr},         {not_here, nullptr},  // 39, 40
    {unlisted, nullptr},         {unlisted, nullptr}, {unlisted, nullptr}, {unlisted, nullptr},  // 41-44
    {not_here, nullptr},         {not_here, nullptr},  // 45, 46
    {unlisted, nullptr},         {unlisted, nullptr}, {unlisted, nullptr}, {unlisted, nullptr},
    {unlisted, nullptr},         {unlisted, nullptr}, {unlisted, nullptr}, {unlisted, nullptr},
    {unlisted, nullptr},                           // 47-55
    {run_begin, "BEGIN TRANSACTION"},              // 56
    {unlisted, nullptr},         {unlisted, nullptr},  // 57, 58
    {run_declare_table, "DECLARE LOCAL TEMPORARY TABLE"},  // 59
    {run_drop_statistics, "DROP OPTIMIZER STATISTICS"},  // 60
    {run_drop_cache, "DROP CACHE"},                // 61
    {run_create_statistics, "CREATE STATISTICS"},  // 62
    {run_load, "LOAD TABLE"},                      // 63
    {run_unload, "UNLOAD TABLE"},                  // 64
};
static_assert(sizeof kTable / sizeof kTable[0] == EXEC_KINDS, "one entry per kind 6 to 64");

}  // namespace

extern "C" {

// Runs one parsed statement through the table and then winds up what it left open on the
// connection. The routines return nothing, so failure is known only from the pending status.
void stmt_execute(StatementRecord* statement, uint32_t in, uint32_t out) {
  if (!statement) return;
  // The unsigned byte lets one upper bound check cover both ends: kind 15 gives 9, the INSERT
  // slot, while kind 5 gives -1, which wraps to 255 and is refused as unlisted.
  uint8_t index = (uint8_t)(statement->kind - EXEC_FIRST_KIND);
  // The connection's variables stay loaded while the statement runs, so
  // that the variables it reads row by row are not reloaded for each row.
  Connection* c = conn_current;
  // True only when the connection has a variable heap and entering it succeeded, so the leave
  // below is matched to a real enter.
  bool variables = c && c->variable_heap && var_heap_enter();
  if (index >= EXEC_KINDS) stmt_set_status(EXEC_STATUS_UNLISTED);
  else kTable[index].run(statement->node, in, out, kTable[index].name);
  // var_heap_leave is given no connection, so it is called only while the connection that entered
  // is still the current one; the statement may have switched it.
  if (variables && conn_current == c) var_heap_leave();
  // A statement may run without a connection, but the rest reads and changes the connection's
  // flags.
  if (!c) return;
  // No catalog-update stretch and no DDL transaction outlives the statement.
  for (int guard = 0; (c->flags & CONN_FLAG_NO_SWITCH) && guard < 64; guard++) sched_leave_exclusive();
  // The commit comes after the exclusive stretches have been left and before the error test, so an
  // error still pending from the statement or from this commit clears CONN_FLAG_DDL. Without an
  // error that flag is left as it is.
  if (c->flags & CONN_FLAG_DDL_COMMIT) tran_commit_after_ddl();
  if (sqlca_error_pending()) c->flags &= (uint8_t)~CONN_FLAG_DDL;
}

}  // extern "C"
