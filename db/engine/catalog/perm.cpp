// Permissions.
#include "engine/catalog/perm.h"

#include <string.h>

#include "engine/catalog/catalog.h"
#include "engine/catalog/lookup.h"
#include "engine/catalog/sqlca.h"
#include "engine/catalog/systables.h"
#include "engine/query/tcursor.h"
#include "engine/catalog/users.h"
#include "engine/values/valtext.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/sched.h"
#include "engine/base/memheap.h"
#include "engine/base/olangmsg.h"

namespace {

// Decides whether a user may work on a table, from ownership, DBA authority and privilege records.
// Those records are read from the system tables on first need and cached in a chain on the user
// record, and a user's groups are asked when the user's own record does not suffice. The statement
// check walks each query block's cursors, going down into views, and the lookup by name acquires a
// table before testing it. Refusals are left as the pending status.
struct Text {
  uint8_t bit;
  const char* text;
};
// Searched in this order; the entry of bit 0 ends the table.
constexpr Text kTexts[] = {{PERM_SELECT, "select from"}, {PERM_INSERT, "insert into"}, {PERM_DELETE, "delete from"},
                           {PERM_UPDATE, "update"},      {PERM_ALTER, "alter"},        {PERM_INDEX, "index"},
                           {0, "do that to"}};

// The flag columns 65-71 and their bits.
constexpr uint8_t kFlagBits[7] = {PERM_SELECT, PERM_INSERT, PERM_DELETE, PERM_UPDATE,
                                  PERM_UPDATE_COLUMNS, PERM_ALTER, PERM_INDEX};

UserRecord* effective() { return conn_current ? conn_current->effective_user : nullptr; }

// The grant option must cover every asked grant bit. A missing plain UPDATE can still pass for one
// listed column: bits 0x08 against a record of 0x41 leaves 0x08 missing and passes only if the
// column is in the list. Column -1 means the whole table and gets no such second chance.
bool record_passes(const PermissionRecord* r, uint8_t bits, uint8_t grant_bits, int32_t column) {
  if ((r->grant_bits & grant_bits) != grant_bits) return false;
  uint8_t missing = (uint8_t)(bits & ~r->bits);
  if (!missing) return true;
  if (missing == PERM_UPDATE && bits == PERM_UPDATE && column >= 0)
    for (uint16_t i = 0; i < r->column_count; i++)
      if (r->columns[i] == column) return true;
  return false;
}

// A record is chained even when no row was found, so a user without privileges on the table is
// also cached and the scan is not repeated.
PermissionRecord* load_record(UserRecord* user, uint16_t table) {
  uint8_t bits = 0, grant = 0;
  uint16_t columns[64], n = 0;
  cat_update_begin();
  if (StatementContext* c = tcur_systable_open(10)) {
    tcur_key_equals(cat_system_column(61), &table);
    tcur_key_equals(cat_system_column(62), &user->number);
    for (uint16_t g = 65; g <= 71; g++) tcur_fetch_column(cat_system_column(g));
    while (tcur_fetch_next(c))
      for (uint16_t k = 0; k < 7; k++) {
        Value* v = tcur_column_value(cat_system_column((uint16_t)(65 + k)));
        const char* t = v && (v->state & VAL_VALID) && !(v->state & VAL_NULL) ? val_text(v) : "N";
        if (!t || t[0] == 'N' || t[0] == 'n') continue;
        bits |= kFlagBits[k];
        // Letters other than N grant the bit, and G adds the grant option. 'Y' in column 65 and
        // 'G' in column 68 give bits 0x09 and grant bits 0x08.
        if (t[0] == 'G' || t[0] == 'g') grant |= kFlagBits[k];
      }
    tcur_systable_close(c);
  }
  // Done before the column test below, so system tables also skip the scan of table 11.
  if (table < CAT_FIRST_USER_TABLE) bits &= PERM_SELECT, grant &= PERM_SELECT;
  if (bits & PERM_UPDATE_COLUMNS) {
    if (StatementContext* c = tcur_systable_open(11)) {
      ColumnRef* col = cat_system_column(75);
      tcur_key_equals(cat_system_column(72), &table);
      tcur_key_equals(cat_system_column(73), &user->number);
      tcur_fetch_column(col);
      while (tcur_fetch_next(c))
        if (n < 64) columns[n++] = (uint16_t)tcur_column_value(col)->d.i16;
      tcur_systable_close(c);
    }
  }
  cat_update_end();
  // The column list lies directly behind the fixed fields; three columns add six bytes.
  auto* r = static_cast<PermissionRecord*>(
      mem_alloc(nullptr, MEM_TAG_BYTES, (uint16_t)(sizeof(PermissionRecord) + n * sizeof(uint16_t))));
  r->table = table;
  r->bits = bits;
  r->grant_bits = grant;
  r->column_count = n;
  memcpy(r->columns, columns, n * sizeof(uint16_t));
  r->next = user->privileges;
  user->privileges = r;
  return r;
}

// One record must satisfy the whole request by itself: SELECT held by the user and INSERT held by
// a group do not add up to 0x03. The depth limit ends the recursion if groups contain each other.
bool user_has(UserRecord* user, uint16_t table, int32_t column, uint8_t bits, uint8_t grant_bits, bool load,
              int depth) {
  if (!user || depth > 32) return false;
  PermissionRecord* r = user->privileges;
  while (r && r->table != table) r = r->next;
  if (!r && load) r = load_record(user, table);
  if (r && record_passes(r, bits, grant_bits, column)) return true;
  // A request for no bits is settled by the user's own record; groups are not asked.
  if (!bits) return false;
  user_load_groups(user);
  for (UserRecord** g = user->groups; g && *g; g++)
    if (user_has(*g, table, column, bits, grant_bits, load, depth + 1)) return true;
  return false;
}

// A view counts as changed when a cursor anywhere beneath it, within the depth limit, carries the
// target mark.
bool reference_modified(TableCursor* t, int depth) {
  if (t->marks & PERM_TARGET_MARK) return true;
  if (depth > 16 || !t->table || t->table->kind != TABLE_KIND_VIEW) return false;
  // A view's own cursors: its list starts at its next-node field and runs
  // through the cursors' next-cursor links.
  for (TableCursor* v = t->next_node; v; v = v->next_cursor)
    if (reference_modified(v, depth + 1)) return true;
  return false;
}

bool check_reference(TableCursor* t, uint8_t asked, int depth) {
  TableDef* table = t->table;
  if (!table) return true;
  // A reference that is only read needs SELECT whatever the statement does: an UPDATE of one table
  // that reads another asks UPDATE on the first and SELECT on the second.
  uint8_t bits = reference_modified(t, 0) ? asked : PERM_SELECT;
  if (bits == PERM_SELECT && (table->flags & TABLE_DECLARED_TEMP)) return true;
  bool ok = perm_check_table(table->creator, table->id, bits) != 0;
  // UPDATE refused for the table can still be granted column by column. The vector of changes is
  // indexed by column position, and each column with an entry must pass.
  if (!ok && bits == PERM_UPDATE && t->changes) {
    ok = true;
    for (ColumnDef* c = table->columns; c && ok; c = c->next)
      if (c->position < t->changes->count && vec_get(t->changes, c->position))
        ok = perm_user_check_column(effective(), table->id, c->column_id, PERM_UPDATE, 0) != 0;
  }
  // Changing data through a view needs the same right on what lies beneath it; reading needs only
  // the right on the view.
  if (ok && table->kind == TABLE_KIND_VIEW && bits != PERM_SELECT && depth < 16)
    for (TableCursor* v = t->next_node; v && ok; v = v->next_cursor) ok = check_reference(v, bits, depth + 1);
  if (!ok) perm_denied(table->name ? table->name->text : "", bits);
  return ok;
}

}  // namespace

extern "C" {

// The table order decides between several bits: 0x03 gives "select from", and 0x40 alone falls
// through to the last entry.
const char* perm_text(uint8_t bits) {
  for (const Text& t : kTexts)
    if (!t.bit || (t.bit & bits)) return t.text;
  return "do that to";
}

int16_t perm_check_table(uint16_t owner, uint16_t table, uint8_t bits) {
  UserRecord* u = effective();
  if (!u) return 0;
  if (owner == u->number) return 1;
  // A DBA may do anything except change tables of owner 0, where only SELECT passes.
  if (u->flags & USER_DBA) return owner == 0 && (bits & ~PERM_SELECT) ? 0 : 1;
  return perm_user_check(u, table, bits, 0);
}

int16_t perm_user_check(UserRecord* user, uint16_t table, uint8_t bits, uint8_t grant_bits) {
  // The first pass uses cached records only, so a right already known from the user or a group
  // costs no catalog read. Only a miss starts the loading pass.
  if (user_has(user, table, -1, bits, grant_bits, false, 0)) return 1;
  return user_has(user, table, -1, bits, grant_bits, true, 0) ? 1 : 0;
}

int16_t perm_user_check_column(UserRecord* user, uint16_t table, uint16_t column, uint8_t bits,
                               uint8_t grant_bits) {
  // Loads nothing, so the records must already be cached by an earlier table check.
  return user_has(user, table, column, bits, grant_bits, false, 0) ? 1 : 0;
}

int16_t perm_check_statement(StatementContext* context, uint8_t bits) {
  if (err_pending()) return 0;
  for (QueryBlock* b = context->blocks; b; b = b->next)
    for (TableCursor* t = b->cursors; t; t = t->next_cursor)
      if (!check_reference(t, bits, 0)) return 0;
  return 1;
}

void perm_denied(const char* name, uint8_t bits) { stmt_set_permission_error(perm_text(bits), name); }

void perm_free_cache(UserRecord* user) {
  if (!user) return;
  while (PermissionRecord* r = user->privileges) {
    user->privileges = r->next;
    mem_free(r);
  }
}

int16_t user_is_dba_or_self(uint16_t user) {
  UserRecord* u = effective();
  return u && ((u->flags & USER_DBA) || u->number == user);
}

// With flags 0 only a DBA passes.
int16_t user_has_authority(uint8_t flags) {
  UserRecord* u = effective();
  return u && ((u->flags & USER_DBA) || (u->flags & flags));
}

void lock_conflict_report(const char* table_name) {
  if (err_pending()) return;
  UserRecord* u = sched_take_blocker_user();
  char other[40] = "";
  // Without a recorded blocker: the language DLL's text for "another user".
  if (!u && lang_format_message(5655, other, sizeof other, nullptr, 0) <= 0) strcpy(other, "another user");
  stmt_set_status_texts(CAT_STATUS_LOCK_CONFLICT, u ? u->name : other, table_name);
  // Released only after the name has been handed to the status.
  if (u) user_release(u);
}

Status lookup_status_report(Status status, const char* name) {
  if (status == STATUS_TABLE_NOT_FOUND) {
    if (!err_pending()) err_set_text(status, name);
  } else if (status == CAT_STATUS_LOCK_CONFLICT) {
    lock_conflict_report(name);
  }
  return status;
}

// On success the caller holds a use of the table and must release it; the failing paths below give
// it back themselves.
TableDef* table_lookup_checked(const char* owner, const char* name, uint8_t bits) {
  uint16_t single[2] = {0, CAT_OWNERS_END};
  const uint16_t* owners;
  if (owner && *owner) {
    UserRecord* o = user_find_or_fail(owner);
    if (!o) return nullptr;
    single[0] = o->number;
    user_release(o);
    owners = single;
  } else {
    owners = user_candidate_owners(effective());
    if (!owners) owners = single;
  }
  Status s = 0;
  TableDef* t = cat_table_use_by_name(owners, name, &s);
  if (!t) {
    lookup_status_report(s, name);
    return nullptr;
  }
  // A request for ALTER, INDEX or both treats a view as not found; 0x21, which includes SELECT,
  // goes on to the normal check.
  if (bits && !(bits & ~(PERM_ALTER | PERM_INDEX)) && t->kind == TABLE_KIND_VIEW) {
    if (!err_pending()) err_set_text(STATUS_TABLE_NOT_FOUND, name);
    cat_table_release(t);
    return nullptr;
  }
  if (!bits) return t;
  if (!perm_check_table(t->creator, t->id, bits)) {
    perm_denied(name, bits);
    cat_table_release(t);
    return nullptr;
  }
  return t;
}

}  // extern "C"
