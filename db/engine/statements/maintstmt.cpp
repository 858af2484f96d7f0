// Maintenance statements (see maintstmt.h).
#include "engine/statements/maintstmt.h"

#include <string.h>

#include "engine/catalog/catalog.h"
#include "engine/statements/dml.h"
#include "engine/query/tcursor.h"
#include "engine/values/exprnode.h"
#include "engine/base/conn.h"
#include "engine/storage/cache.h"
#include "engine/catalog/lookup.h"
#include "engine/catalog/perm.h"
#include "engine/catalog/sqlca.h"
#include "engine/catalog/users.h"
#include "engine/query/estimate.h"
#include "engine/sql/ptree.h"
#include "engine/sql/stmtrec.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/tablecheck.h"
#include "engine/storage/txn.h"

namespace {

struct StatisticsTable {
  const char* name;
  const char* columns;
};
// The position in this array is the table number used by stats_open_table and by t[] in
// stats_create_statement, which fills columns by position too. Reordering the entries or the
// columns means changing those calls as well.
constexpr StatisticsTable kTables[STATS_TABLES] = {
    {"SYSSTATISTIC", "( statistic_code char(10) not null primary key,description char(128) not null )"},
    {"SYSDBSTATISTIC", "( statistic_code char(10) primary key,statistic int not null )"},
    {"SYSCONNECTION", "( connect_id int primary key,user_name char(128) not null,connection_name char(128))"},
    {"SYSCONNECTSTATISTIC",
     "( connect_id int not null,statistic_code char(10) not null,statistic int not null,primary key (connect_id, "
     "statistic_code) )"},
};

bool error_now() { return sqlca_error_pending() != 0; }

}  // namespace

extern "C" {

// A number of 4 or more is ignored. The strcat calls check no length: the longest text, for table
// 3, stays under 200 characters, so 400 leaves room, but much longer column texts would need a
// larger buffer.
void stats_declare_table(uint16_t n) {
  if (n >= STATS_TABLES) return;
  // "declare local temporary table " + name + column text + " on commit
  // preserve rows"; the texts are the engine's own (no outside input).
  char text[400];
  strcpy(text, "declare local temporary table ");
  strcat(text, kTables[n].name);
  strcat(text, kTables[n].columns);
  strcat(text, " on commit preserve rows");
  stats_execute_built_text(text);
}

StatsTextRunner stats_text_runner = nullptr;

// The runner's result is not looked at here. A failure reaches the caller only through the pending
// status, which stats_open_table tests right after the declaration. The constant is built in the
// scratch context, so that context is freed only after the run.
void stats_execute_built_text(const char* text) {
  StatementContext* scratch = tcur_context_new(nullptr);
  Value* constant = expr_string_constant(scratch, text);
  if (stats_text_runner) stats_text_runner(constant);
  tcur_context_free(scratch);
}

StatementContext* stats_open_table(uint16_t n) {
  if (n >= STATS_TABLES || !conn_current) return nullptr;
  UserRecord* login = conn_current->login_user;
  // The list holds the login user's number alone and a terminator, so a table of the same name
  // under another owner is not picked up.
  uint16_t owners[2] = {login ? login->number : (uint16_t)0, CAT_OWNERS_END};
  Status lookup = 0;
  TableDef* t = cat_table_use_by_name(owners, kTables[n].name, &lookup);
  if (!t) {
    // Declared once; a declaration that fails ends the statement with its
    // status, and a table still missing after it with the lookup's.
    stats_declare_table(n);
    if (error_now()) return nullptr;
    t = cat_table_use_by_name(owners, kTables[n].name, &lookup);
    if (!t) {
      stmt_set_status_text(lookup ? lookup : STATUS_TABLE_NOT_FOUND, kTables[n].name);
      return nullptr;
    }
  }
  StatementContext* c = tcur_context_new(nullptr);
  tcur_set_options(c, -1, 0, 0);
  TableCursor* cursor = tcur_cursor_new(c, t, nullptr);
  // The tables keep their rows across commits, so rows of an earlier run are still there. Without
  // emptying them, the new rows would collide on the primary keys.
  dml_delete_all(c);
  tcur_context_reset(c);
  tcur_add_all_column_refs(cursor);
  return c;
}

// Walks the list of references built by stats_open_table. A missing context or a column past the
// end gives null, which the two setters take as nothing to do.
ColumnRef* stats_column_ref(StatementContext* context, uint16_t column) {
  TableCursor* cursor = context && context->main_block ? context->main_block->table_nodes : nullptr;
  ColumnRef* r = cursor ? cursor->column_refs : nullptr;
  for (uint16_t i = 0; r && i < column; i++) r = r->next;
  return r;
}

// The column is a signed int, so a counter above 2147483647 is stored as negative: 4294967295
// becomes -1.
void stats_set_int(StatementContext* context, uint16_t column, uint32_t value) {
  ColumnRef* r = stats_column_ref(context, column);
  int32_t v = (int32_t)value;
  if (r) tcur_column_assign(r, expr_constant_of_type(context, &v, TYPE_INT));
}

void stats_set_text(StatementContext* context, uint16_t column, const char* text) {
  ColumnRef* r = stats_column_ref(context, column);
  if (r && text) tcur_column_assign(r, expr_string_constant(context, text));
}

// The reset clears the way for the next row. The setters look up their column reference again on
// each call, so the context can be filled and inserted repeatedly.
void stats_insert_row(StatementContext* context) {
  dml_insert_row(context);
  tcur_context_reset(context);
}

void stats_refresh_connection(Connection* c) {
  if (!c || !c->statistics) return;
  uint32_t* k = c->statistics->counter;
  k[CONN_STAT(64)] = c->mean_interval;
  k[CONN_STAT(65)] = c->request_switches;
  // Without a wait, or with no known blocker, the entry is 0. A connection waiting for handle 7
  // shows 7.
  k[CONN_STAT(66)] = c->waiting && c->blocker != CONN_NO_BLOCKER ? c->blocker : 0;
  k[CONN_STAT(67)] = c->undo_position;
}

void stats_create_statement(void*) {
  if (!user_has_authority(0)) {
    stmt_set_permission_error("create statistics", "");
    return;
  }
  StatementContext* t[STATS_TABLES] = {};
  for (uint16_t n = 0; n < STATS_TABLES; n++) {
    t[n] = stats_open_table(n);
    if (!t[n]) break;
  }
  // The opening loop stops at its first failure, so a non-null last entry means that all four are
  // open. Otherwise no row is written and no counter is cleared.
  if (t[STATS_TABLES - 1]) {
    for (uint16_t i = 0; i < STAT_NAMES; i++) {
      stats_set_text(t[0], 0, statistic_names[i].name);
      stats_set_text(t[0], 1, statistic_names[i].description);
      stats_insert_row(t[0]);
    }
    for (uint16_t i = 0; i < STAT_COUNTERS; i++) {
      stats_set_text(t[1], 0, statistic_names[i].name);
      stats_set_int(t[1], 1, StatisticCounters[i]);
      stats_insert_row(t[1]);
      // Cleared only after its row is inserted, so the next run shows what was counted since this
      // one.
      StatisticCounters[i] = 0;
    }
    uint16_t position = 0;
    conn_iter_start(&position);
    while (Connection* c = conn_iter_next_for_user(-1, &position)) {
      stats_set_int(t[2], 0, c->handle);
      stats_set_text(t[2], 1, c->effective_user ? c->effective_user->name : "");
      stats_set_text(t[2], 2, c->name);
      stats_insert_row(t[2]);
      // Must come before the loop below, which writes entries 64 to 67 from the counter array and
      // then clears them.
      stats_refresh_connection(c);
      for (uint16_t i = CONN_STAT_FIRST; i < STAT_NAMES; i++) {
        stats_set_int(t[3], 0, c->handle);
        stats_set_text(t[3], 1, statistic_names[i].name);
        // A connection without a statistics block still gets its full set of rows, with zeros.
        stats_set_int(t[3], 2, c->statistics ? c->statistics->counter[CONN_STAT(i)] : 0);
        stats_insert_row(t[3]);
        if (c->statistics) c->statistics->counter[CONN_STAT(i)] = 0;
      }
    }
    conn_iter_end(&position);
  }
  for (StatementContext* c : t) tcur_context_free(c);
}

void stmt_checkpoint(void*) {
  if (!db_current || !(db_current->options[0] & DBO1_UNDO)) {
    stmt_set_status(MAINT_STATUS_NO_UNDO_LOG);
    return;
  }
  if (txn_checkpoint()) stmt_set_status(TABLE_STATUS_INCONSISTENT);
}

void stmt_validate_table(void* body) {
  TableRefNode* ref = body ? static_cast<ValidateRecord*>(body)->table : nullptr;
  if (!ref) return;
  TableDef* t = table_lookup_checked(ref->owner, ref->table, PERM_SELECT);
  if (!t) return;
  if (!user_has_authority(USER_RESOURCE)) {
    cat_table_release(t);
    stmt_set_permission_error("validate", ref->table);
    return;
  }
  Status s = table_validate(t->id);
  // A status already set by the check is kept, and the returned code is used only when nothing is
  // pending.
  if (s && !err_pending()) stmt_set_status(s);
  cat_table_release(t);
}

void stats_drop_statement(void*) {
  if (!user_has_authority(0)) {
    stmt_set_permission_error("drop statistics", "");
    return;
  }
  estimate_drop_all();
}

void cache_drop_statement(void*) {
  if (!user_has_authority(0)) {
    stmt_set_permission_error("drop cache", "");
    return;
  }
  stmt_set_status_text(SQLSTATE5('0', '1', '0', '0', '0'), "not supported");
}

}  // extern "C"
