// Users, groups and logins.
#include "engine/catalog/users.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "engine/catalog/catrows.h"
#include "engine/catalog/perm.h"
#include "engine/catalog/pwhash.h"
#include "engine/catalog/systables.h"
#include "engine/query/tcursor.h"
#include "engine/values/exprnode.h"
#include "engine/query/pexec.h"
#include "engine/values/valtext.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/sql/ptree.h"
#include "engine/sql/stmtrec.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/replay.h"
#include "engine/base/memheap.h"

namespace {

// Head of the list that user_list hands out while no catalog is up. A record made here is not seen
// through a database's own list once its catalog is up.
UserRecord* users_without_database;
// Number that user_register gives to its next new record; user_table_free starts it at 1 again.
uint16_t registered_next = 1;
int16_t userless_logins = 0;

// The tests run in this order because each needs the one before it: the catalog slot is only read
// with a current database, and the context only with that slot filled.
bool catalog_up() { return db_current && db_current->catalog[1] && cat_state()->contexts[1]; }

// A database with a catalog keeps its own list; users named where no catalog
// is up share one list.
UserRecord** user_list() {
  // The address of the list head is returned, not the first record, so callers can insert, unlink
  // and empty the list in place.
  return catalog_up() ? reinterpret_cast<UserRecord**>(&db_current->catalog[2]) : &users_without_database;
}

// A name longer than USER_NAME_MAX equals nothing, not even itself. With a current database its
// own name comparison decides; without one, letter case is ignored.
bool names_equal(const char* a, const char* b) {
  if (strlen(a) > USER_NAME_MAX || strlen(b) > USER_NAME_MAX) return false;
  return db_current ? ptree_compare_names(a, b) == 0 : strcasecmp(a, b) == 0;
}

// Puts the record at the head of the current list with use count 1. That one use belongs to the
// caller, who gives it back with user_release.
UserRecord* new_record(uint16_t number, const char* name, uint8_t flags) {
  auto* u = static_cast<UserRecord*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(UserRecord)));
  u->number = number;
  u->flags = flags;
  snprintf(u->name, sizeof u->name, "%s", name);
  u->uses = 1;
  UserRecord** list = user_list();
  u->next = *list;
  *list = u;
  return u;
}

// A missing, null or invalid value counts as denied; otherwise only the first character of the
// text matters.
bool granted(Value* v) {
  if (!v || (v->state & VAL_NULL) || !(v->state & VAL_VALID)) return false;
  const char* t = val_text(v);
  return t && t[0] != 'N' && t[0] != 'n';
}

// One user-table row, found by number (name null) or by name.
struct UserRow {
  uint16_t number;
  uint8_t flags;
  char name[USER_NAME_MAX + 1];
  // Holds the stored hash text, never a clear password. It stays empty when the column is null,
  // which user_check_password takes as a user that cannot log in.
  char password[PW_HASH_TEXT_MAX];
};

// Looks up one row of the user table by number if given, else by name, and turns its columns into
// authority flags. When it returns false, out has not been written, so callers must test the
// result before using the fields.
bool read_user_row(const uint16_t* number, const char* name, UserRow* out) {
  StatementContext* c = tcur_systable_open(9);
  if (!c) return false;
  ColumnRef* refs[7];
  // The seven user columns are consecutive: refs[0] is column 53 (number), refs[1] is 54 (name),
  // and so on to refs[6], column 59 (GROUP).
  for (uint16_t i = 0; i < 7; i++) refs[i] = cat_system_column((uint16_t)(53 + i));
  if (number) tcur_key_equals(refs[0], number);
  else tcur_key_equals_text(refs[1], name);
  for (ColumnRef* r : refs) tcur_fetch_column(r);
  bool found = tcur_fetch_next(c) != 0;
  if (found) {
    // Clearing the row first gives both texts their end: strncpy copies at most 128 characters
    // into the 129 of name and writes no terminator when it stops at that limit.
    memset(out, 0, sizeof *out);
    out->number = (uint16_t)tcur_column_value(refs[0])->d.i16;
    if (const char* n = val_text(tcur_column_value(refs[1]))) strncpy(out->name, n, USER_NAME_MAX);
    Value* pw = tcur_column_value(refs[2]);
    // CONNECT has no column of its own: a user holds it exactly when a password is stored.
    if (pw && (pw->state & VAL_VALID) && !(pw->state & VAL_NULL)) {
      strncpy(out->password, val_text(pw), sizeof out->password - 1);
      out->flags |= USER_CONNECT;
    }
    if (granted(tcur_column_value(refs[3]))) out->flags |= USER_RESOURCE;
    if (granted(tcur_column_value(refs[4]))) out->flags |= USER_DBA;
    if (granted(tcur_column_value(refs[5]))) out->flags |= USER_SCHEDULE;
    if (granted(tcur_column_value(refs[6]))) out->flags |= USER_GROUP;
    tcur_context_reset(c);
  }
  tcur_systable_close(c);
  return found;
}

bool is_synthetic(const UserRecord* u);

UserRecord* record_from_row(const uint16_t* number, const char* name) {
  UserRow row;
  if (!read_user_row(number, name, &row)) return nullptr;
  // The cached record needs only number, name and flags, so the hash is wiped from the stack as
  // soon as the row is read.
  memset(row.password, 0, sizeof row.password);
  return new_record(row.number, row.name, row.flags);
}

// The database's passwords are hashed (user 0's option row says so).
bool passwords_hashed() {
  // Only the presence of the option row counts; its value column is not read.
  StatementContext* c = tcur_systable_open(12);
  if (!c) return false;
  uint16_t zero = 0;
  tcur_key_equals(cat_system_column(76), &zero);
  tcur_key_equals_text(cat_system_column(77), PW_HASH_OPTION);
  bool found = tcur_fetch_next(c) != 0;
  if (found) tcur_context_reset(c);
  tcur_systable_close(c);
  return found;
}

// Recognises the record that user_find_by_name makes for a name in a database without users. The
// flags must be exactly 0x1D, that is DBA 0x01, RESOURCE 0x04, SCHEDULE 0x08 and GROUP 0x10,
// without CONNECT 0x02.
bool is_synthetic(const UserRecord* u) {
  return u->number == 0 && u->flags == USER_USERLESS_FLAGS && catalog_up();
}

}  // namespace

extern "C" {

void user_set_userless_logins(int16_t on) { userless_logins = on ? 1 : 0; }
int16_t user_userless_logins(void) { return userless_logins; }

void user_addref(UserRecord* user) {
  if (user) user->uses++;
}

void user_release(UserRecord* user) {
  // The test for zero keeps the count from wrapping to 65535, since a record stays listed after
  // its last use and registered ones start at 0.
  if (!user || !user->uses) return;
  if (--user->uses == 0) perm_free_cache(user);
}

int16_t user_table_empty(void) {
  if (!catalog_up()) return 1;
  StatementContext* c = tcur_systable_open(9);
  if (!c) return 1;
  // Fetching a single row answers the question, so the table is not read through.
  bool any = tcur_fetch_next(c) != 0;
  if (any) tcur_context_reset(c);
  tcur_systable_close(c);
  return any ? 0 : 1;
}

// Searches the cached list first and reads the user table only on a miss. Either way the caller
// receives one use and must release it: a hit adds it here, a new record is born with it.
UserRecord* user_find_by_number(uint16_t number) {
  for (UserRecord* u = *user_list(); u; u = u->next)
    if (u->number == number) {
      // The use is counted before the record is returned, so a cache flush in the meantime cannot
      // free it.
      u->uses++;
      return u;
    }
  if (!catalog_up()) return nullptr;
  cat_update_begin();
  UserRecord* u = record_from_row(&number, nullptr);
  cat_update_end();
  return u;
}

UserRecord* user_find_by_name(const char* name) {
  if (!name) return nullptr;
  for (UserRecord* u = *user_list(); u; u = u->next)
    if (names_equal(u->name, name)) {
      // A name taken as user 0 while the database had no users stops
      // standing for it once the user table holds rows.
      if (is_synthetic(u) && !user_table_empty()) continue;
      u->uses++;
      return u;
    }
  if (!catalog_up()) return nullptr;
  if (strlen(name) > USER_NAME_MAX) return nullptr;
  cat_update_begin();
  UserRecord* u = record_from_row(nullptr, name);
  // Tried only after the row lookup failed and the table proved empty. Once a first user exists,
  // an unknown name therefore gives null here instead of user 0.
  if (!u && user_table_empty()) u = new_record(0, name, USER_USERLESS_FLAGS);
  cat_update_end();
  return u;
}

// Differs from user_find_for_login only in the status it leaves: unknown user here, refused login
// there. Both pass the caller's use through.
UserRecord* user_find_or_fail(const char* name) {
  UserRecord* u = user_find_by_name(name);
  if (!u) err_set_text(USER_STATUS_UNKNOWN, name ? name : "");
  return u;
}

UserRecord* user_find_for_login(const char* name) {
  UserRecord* u = user_find_by_name(name);
  if (!u) err_set_text(USER_STATUS_LOGIN, name ? name : "");
  return u;
}

// The result is wider than a user number so that -1 stays distinct from 65535. The use taken by
// the lookup is returned before the function ends, so callers have nothing to release.
int32_t user_number_by_name(const char* name) {
  if (!name || !*name) {
    // The effective user is only looked at, so no use is taken; without a connection the answer is
    // 0.
    UserRecord* e = conn_current ? conn_current->effective_user : nullptr;
    return e ? e->number : 0;
  }
  UserRecord* u = user_find_or_fail(name);
  if (!u) return -1;
  int32_t n = u->number;
  user_release(u);
  return n;
}

const char* user_login_name(void) {
  UserRecord* u = conn_current ? conn_current->login_user : nullptr;
  return u ? u->name : "";
}

uint16_t user_next_number(void) {
  uint16_t highest = catalog_up() ? cat_max_id_in_systable(9, 53) : 0;
  // Numbers 0 to 2 are never handed out: an empty table has highest 0, giving 1, which is raised
  // to 3, while a highest number of 7 gives 8.
  return (uint16_t)(highest + 1 > 3 ? highest + 1 : 3);
}

UserRecord* user_login(const char* name, const char* password, int16_t trusted) {
  (void)trusted;  // a client's own claim: it decides nothing
  if (!name || !*name) {
    err_set_text(USER_STATUS_UNKNOWN, "");
    return nullptr;
  }
  if (!password) {
    err_set_text(USER_STATUS_LOGIN, "");
    return nullptr;
  }
  // This test comes before the name lookup, because in an empty table user_find_by_name would
  // accept the name as user 0.
  if (user_table_empty() && !userless_logins) {
    err_set_text(USER_STATUS_LOGIN, name);
    return nullptr;
  }
  char copy[USER_NAME_MAX + 1];
  strncpy(copy, name, USER_NAME_MAX);
  copy[USER_NAME_MAX] = 0;
  UserRecord* u = user_find_for_login(copy);
  if (!u) return nullptr;
  if (!user_check_password(u, password)) {
    // A status already raised while the password was tested is kept; the general refusal is set
    // only when nothing is pending.
    if (!err_pending()) err_set_text(USER_STATUS_LOGIN, copy);
    // On failure the use taken by the lookup is returned here; on success it passes to the caller
    // with the record.
    user_release(u);
    return nullptr;
  }
  return u;
}

int16_t user_check_password(UserRecord* user, const char* password) {
  if (!user) return 0;
  // Without rows there is no stored password to compare, so the engine-wide switch alone decides.
  if (user_table_empty()) return userless_logins;
  cat_update_begin();
  UserRow row;
  uint16_t number = user->number;
  // The row is read anew at each check, so a changed password counts at once. The name is compared
  // too, because a cached record may outlive its row and its number may since belong to another
  // user.
  bool found = read_user_row(&number, nullptr, &row) && names_equal(row.name, user->name);
  // A user without a password (user 0, a group) cannot log in.
  int16_t ok = found && row.password[0] &&
               pw_check(row.password, password ? password : "", passwords_hashed() ? 1 : 0);
  memset(&row, 0, sizeof row);
  cat_update_end();
  return ok;
}

void user_load_groups(UserRecord* user) {
  // A list already built is kept until user_free_groups drops it. A user without groups also gets
  // a list, an empty one, so the table is not searched again for it.
  if (!user || user->groups) return;
  UserRecord* found[64];
  uint16_t n = 0;
  if (catalog_up()) {
    cat_update_begin();
    StatementContext* c = tcur_systable_open(13);
    if (c) {
      ColumnRef* group = cat_system_column(79);
      tcur_key_equals(cat_system_column(80), &user->number);
      tcur_fetch_column(group);
      uint16_t numbers[64];
      // The numbers are gathered first and turned into records only after this table is closed,
      // since user_find_by_number may open the user table. At most 64 groups are kept; further
      // rows are read and ignored.
      while (tcur_fetch_next(c))
        if (n < 64) numbers[n++] = (uint16_t)tcur_column_value(group)->d.i16;
      tcur_systable_close(c);
      uint16_t k = 0;
      // A group number without a user row is left out and the rest move up: numbers 2, 9, 7 with 9
      // missing become two records. Each one keeps the use taken by the lookup until
      // user_free_groups returns it.
      for (uint16_t i = 0; i < n; i++)
        if (UserRecord* g = user_find_by_number(numbers[i])) found[k++] = g;
      n = k;
    }
    cat_update_end();
  }
  // One slot more than the number of groups is reserved for the null at which the walks over this
  // list stop.
  user->groups = static_cast<UserRecord**>(mem_alloc(nullptr, MEM_TAG_BYTES, (uint16_t)((n + 1) * sizeof(UserRecord*))));
  for (uint16_t i = 0; i < n; i++) user->groups[i] = found[i];
}

static int16_t in_group(UserRecord* user, uint16_t group, int depth) {
  // A user counts as being in the group that has its own number, so the search succeeds at once
  // when both are the same.
  if (user->number == group) return 1;
  // Bounds the recursion, so that membership rows forming a ring cannot make it run without end.
  if (depth > 32) return 0;
  user_load_groups(user);
  for (UserRecord** g = user->groups; g && *g; g++)
    if (in_group(*g, group, depth + 1)) return 1;
  return 0;
}

int16_t user_in_group(UserRecord* user, uint16_t group) { return user ? in_group(user, group, 0) : 0; }

static void collect_owners(UserRecord* user, uint16_t* list, uint16_t* n, int depth) {
  // A number already listed is skipped along with its groups, which ends rings as well. For user 5
  // in groups 2 and 7, with 7 itself in 2, the result is 5, 2, 7.
  for (uint16_t i = 0; i < *n; i++)
    if (list[i] == user->number) return;
  // Stopping at 63 numbers leaves room for the end mark within 64 entries.
  if (*n >= 63 || depth > 32) return;
  list[(*n)++] = user->number;
  user_load_groups(user);
  for (UserRecord** g = user->groups; g && *g; g++) collect_owners(*g, list, n, depth + 1);
}

// Builds the list on first use and keeps it in the record. The caller must not free it, and it is
// valid only until user_free_groups runs on this user.
const uint16_t* user_candidate_owners(UserRecord* user) {
  if (!user) return nullptr;
  if (!user->owners) {
    uint16_t list[64], n = 0;
    collect_owners(user, list, &n, 0);
    user->owners = static_cast<uint16_t*>(mem_alloc(nullptr, MEM_TAG_BYTES, (uint16_t)((n + 1) * 2)));
    memcpy(user->owners, list, n * 2);
    user->owners[n] = USER_OWNERS_END;
  }
  return user->owners;
}

void user_free_groups(UserRecord* user) {
  if (!user) return;
  if (user->groups) {
    UserRecord** groups = user->groups;
    // The list is taken off the record before its uses are returned, so the record never shows a
    // partly released list.
    user->groups = nullptr;
    for (UserRecord** g = groups; *g; g++) user_release(*g);
    mem_free(groups);
  }
  // The owner list is derived from the groups and would be stale without them, so both go
  // together.
  mem_free(user->owners);
  user->owners = nullptr;
}

void user_cache_free_all_groups(void) {
  for (UserRecord* u = *user_list(); u; u = u->next) user_free_groups(u);
}

void user_invalidate_groups_of(UserRecord* user) {
  for (UserRecord* u = *user_list(); u; u = u->next) {
    bool names = false;
    // Records are compared by address, and only groups in a list already built can match; a list
    // not built yet has nothing to drop.
    for (UserRecord** g = u->groups; g && *g && !names; g++) names = *g == user;
    if (names) user_free_groups(u);
  }
}

void user_drop_cached(UserRecord* user) {
  if (!user) return;
  user_free_groups(user);
  // Other users' group lists hold uses of this record, so they are dropped before the count is
  // tested below.
  user_invalidate_groups_of(user);
  perm_free_cache(user);
  // Someone still holds the record, so it stays listed and valid; a later user_cache_flush can
  // free it once it is released.
  if (user->uses) return;
  for (UserRecord** p = user_list(); *p; p = &(*p)->next)
    if (*p == user) {
      *p = user->next;
      mem_free(user);
      return;
    }
}

void user_cache_flush(void) {
  UserRecord** list = user_list();
  // All group lists go in a pass of their own, because each holds uses of other records. Only
  // afterwards do the counts show who is still in use from outside the cache.
  for (UserRecord* u = *list; u; u = u->next) user_free_groups(u);
  for (UserRecord* u = *list; u; u = u->next) perm_free_cache(u);
  for (UserRecord** p = list; *p;) {
    UserRecord* u = *p;
    if (u->uses == 0) {
      *p = u->next;
      mem_free(u);
    } else {
      // The link moves on only past a record that stays; after a removal it already points to the
      // next one.
      p = &u->next;
    }
  }
}

UserRecord* user_register(const char* name) {
  if (!name || strlen(name) > USER_NAME_MAX) return nullptr;
  for (UserRecord* u = *user_list(); u; u = u->next)
    if (!strcasecmp(u->name, name)) return u;
  UserRecord* u = new_record(registered_next++, name, 0);
  // Unlike the find functions, this one gives the caller no use: a new record starts at 0 and a
  // cached one is returned with its count unchanged.
  u->uses = 0;
  return u;
}

// Frees the records whatever their use counts, unlike user_cache_flush, so no pointer to a user of
// this list may be used afterwards.
void user_table_free(void) {
  UserRecord** list = user_list();
  while (UserRecord* u = *list) {
    *list = u->next;
    user_free_groups(u);
    perm_free_cache(u);
    mem_free(u);
  }
  registered_next = 1;
}

}  // extern "C"

// ---- Users, memberships, GRANT and REVOKE -----------------------------------------------

namespace {

const Status kStatusConnected = SQLSTATE5('4', '2', 'W', '1', '9');   // -211
const Status kStatusNotGroup = SQLSTATE5('4', '2', 'W', '0', '3');    // -123
const Status kStatusCycle = SQLSTATE5('4', '2', 'W', '0', '2');       // -122
const Status kStatusNotSupported = SQLSTATE5('0', '1', '0', '0', '0');  // 200

bool error_now() { return status_is_error(err_pending()) != 0; }

// The user table's marker that its passwords are hashed (user 0's option row).
void ensure_hash_marker() {
  // Called with every password stored, so this test keeps the marker to a single row.
  if (passwords_hashed()) return;
  StatementContext* c = tcur_systable_open(12);
  if (!c) return;
  tcur_column_assign_int(cat_system_column(76), 0);
  tcur_column_assign_text(cat_system_column(77), PW_HASH_OPTION);
  tcur_column_assign_text(cat_system_column(78), PW_HASH_SCHEME);
  cat_row_insert(c);
  tcur_systable_close(c);
}

// The password column from a clear text: its hash (never the text).
void assign_password(const char* password) {
  // Expects the caller to have the user table open for the row being written. If hashing fails,
  // the column is not assigned and an error status is set, which user_row_create tests before it
  // inserts.
  char stored[PW_HASH_TEXT_MAX];
  if (!pw_hash_password(password, stored, sizeof stored)) {
    stmt_set_status(STATUS(0, 0x0400));
    return;
  }
  tcur_column_assign_text(cat_system_column(55), stored);
  memset(stored, 0, sizeof stored);
  ensure_hash_marker();
}

// The context of the user table standing on the user's row, null when none.
StatementContext* user_row_at(uint16_t number) {
  StatementContext* c = tcur_systable_open(9);
  if (!c) return nullptr;
  tcur_key_equals(cat_system_column(53), &number);
  cat_row_fetch_all(c);
  // The context is returned open, and the caller must close it; on a miss it is closed here.
  if (tcur_fetch_next(c)) return c;
  tcur_systable_close(c);
  return nullptr;
}

// Deletes every row of system table n whose column g (16-bit) is the
// number, and whose column g2 is number2 unless it is -1.
void delete_rows(uint16_t n, uint16_t g, uint16_t number, uint16_t g2 = 0, int32_t number2 = -1) {
  // Each pass opens the table afresh, deletes one matching row and closes it, until none is found
  // or an error is pending. The limit of 65536 passes keeps a row that does not go away from
  // looping forever.
  for (int guard = 0; guard < 65536 && !error_now(); guard++) {
    StatementContext* c = tcur_systable_open(n);
    if (!c) return;
    tcur_key_equals(cat_system_column(g), &number);
    uint16_t second = (uint16_t)number2;
    // The second key narrows the search only when given: group 7 with member 5 removes one pair,
    // group 7 with -1 removes every member of 7.
    if (g2 && number2 >= 0) tcur_key_equals(cat_system_column(g2), &second);
    cat_row_fetch_all(c);
    bool found = tcur_fetch_next(c) != 0;
    if (found) cat_row_delete_current(c);
    tcur_systable_close(c);
    if (!found) return;
  }
}

bool owns_objects(uint16_t number) {
  StatementContext* c = tcur_systable_open(1);
  bool owns = false;
  if (c) {
    tcur_key_equals(cat_system_column(CAT_COLUMN(1, 7)), &number);
    owns = tcur_fetch_next(c) != 0;
    if (owns) tcur_context_reset(c);
    tcur_systable_close(c);
  }
  if (!owns && cat_state()->contexts[1] && cat_state()->has_procedures) {
    if (StatementContext* p = tcur_systable_open(15)) {
      tcur_key_equals(cat_system_column(CAT_COLUMN(15, 2)), &number);
      owns = tcur_fetch_next(p) != 0;
      if (owns) tcur_context_reset(p);
      tcur_systable_close(p);
    }
  }
  return owns;
}

void close_user_cursors() {
  CatalogState* st = cat_state();
  for (uint16_t n : {9, 10, 11})
    if (st->contexts[n]) tcur_context_reset(st->contexts[n]);
}

// GRANT and REVOKE run as DDL: committed before and after, in a
// catalog-update stretch.  EXECUTE (kind 3): procedure privileges are not
// kept by this engine, which says so instead of ignoring them.
bool authority_statement_begin(uint8_t kind) {
  // On true the caller must finish with authority_statement_end; on false the DDL stretch has
  // already been closed here.
  cat_commit_before_ddl();
  if (error_now()) {
    cat_commit_after_ddl();
    return false;
  }
  cat_update_begin();
  // True is still returned for this kind: the loops of grant_statement and revoke_statement run
  // only for kind 2, so nothing changes and the normal ending follows.
  if (kind == 3) stmt_set_status_text(kStatusNotSupported, "not supported");
  return true;
}

// After a rolled-back statement the cached records follow their rows again:
// a user made by it is gone, authorities granted to earlier users of the
// statement are withdrawn.
void reload_cached_users() {
  // The failed statement's status is set aside so that it does not disturb the reads below, and is
  // put back at the end for the caller to see.
  Status pending = err_pending();
  err_set_status_only(0);
  user_cache_free_all_groups();
  for (UserRecord** p = user_list(); *p;) {
    UserRecord* u = *p;
    if (is_synthetic(u)) {
      p = &u->next;
      continue;
    }
    UserRow row;
    uint16_t number = u->number;
    cat_update_begin();
    // The number alone is not enough: after a rollback it may be given to another name, and the
    // old record must not take over that user's authorities.
    bool found = read_user_row(&number, nullptr, &row) && names_equal(row.name, u->name);
    cat_update_end();
    memset(row.password, 0, sizeof row.password);
    if (!found && u->uses == 0) {
      *p = u->next;
      perm_free_cache(u);
      mem_free(u);
      continue;
    }
    // Reached without a row only when the record is still in use: it cannot be freed, so it loses
    // all its authorities instead.
    u->flags = found ? row.flags : 0;
    perm_free_cache(u);
    p = &u->next;
  }
  err_set_status_only(pending);
}

void authority_statement_end() {
  close_user_cursors();
  cat_update_end();
  cat_commit_after_ddl();
  // Runs after the commit or rollback, so that the rows read back are the settled ones.
  if (error_now()) reload_cached_users();
}

const char* item_text(ListNode* l) { return l ? static_cast<const char*>(l->item) : nullptr; }

}  // namespace

extern "C" {

int16_t membership_add(uint16_t group, uint16_t member) {
  UserRecord* g = user_find_by_number(group);
  // The membership is refused when the group already belongs to the member, directly or through
  // others: with 7 in group 5, adding 5 to group 7 would close a ring.
  bool cycle = group == member || (g && user_in_group(g, member));
  user_release(g);
  if (cycle) {
    stmt_set_status(kStatusCycle);
    return 0;
  }
  cat_update_begin();
  StatementContext* c = tcur_systable_open(13);
  int16_t ok = 0;
  if (c) {
    // Numbers above 32767 are stored as negative values and cast back when read: 40000 is kept as
    // -25536 and returns as 40000.
    tcur_column_assign_int(cat_system_column(79), (int16_t)group);
    tcur_column_assign_int(cat_system_column(80), (int16_t)member);
    ok = cat_row_insert(c);
    tcur_systable_close(c);
  }
  cat_update_end();
  // All lists are dropped, not just the member's, because owner lists also contain groups reached
  // indirectly.
  if (ok) user_cache_free_all_groups();
  return ok;
}

int16_t membership_delete(int32_t group, int32_t member) {
  cat_update_begin();
  if (group >= 0) delete_rows(13, 79, (uint16_t)group, 80, member);
  else if (member >= 0) delete_rows(13, 80, (uint16_t)member);
  cat_update_end();
  if (error_now()) return 0;
  user_cache_free_all_groups();
  return 1;
}

int16_t user_row_create(const char* name, const char* password, int16_t group, uint16_t* out) {
  uint16_t number = user_next_number();
  cat_update_begin();
  StatementContext* c = tcur_systable_open(9);
  int16_t ok = 0;
  if (c) {
    tcur_column_assign_int(cat_system_column(53), (int16_t)number);
    tcur_column_assign_text(cat_system_column(54), name);
    if (password && *password) assign_password(password);
    tcur_column_assign_text(cat_system_column(56), "N");
    tcur_column_assign_text(cat_system_column(57), "N");
    tcur_column_assign_text(cat_system_column(58), "N");
    tcur_column_assign_text(cat_system_column(59), group ? "Y" : "N");
    // A failed password hash leaves an error pending, and the row is then not inserted.
    ok = error_now() ? 0 : cat_row_insert(c);
    tcur_systable_close(c);
  }
  cat_update_end();
  if (!ok) return 0;
  if (out) *out = number;
  return membership_add(2, number);
}

int16_t user_drop_rows(uint16_t number) {
  cat_update_begin();
  bool owns = owns_objects(number);
  if (!owns) {
    delete_rows(12, 76, number);
    delete_rows(10, CAT_COLUMN(10, 2), number);
    delete_rows(11, CAT_COLUMN(11, 2), number);
    if (cat_state()->has_procedures) delete_rows(18, CAT_COLUMN(18, 2), number);
    // The number can stand on either side of a membership, as a member or as a group, so both
    // columns are cleared.
    delete_rows(13, 80, number);
    delete_rows(13, 79, number);
    delete_rows(9, 53, number);
  }
  cat_update_end();
  if (!owns && !error_now()) user_cache_free_all_groups();
  return owns || error_now() ? 0 : 1;
}

void grant_statement(void* body) {
  auto* r = static_cast<GrantRecord*>(body);
  if (!r || !authority_statement_begin(r->kind)) return;
  // Passwords are matched to grantees by position; the list advances only when one is used, and
  // grantees past its end have none.
  ListNode* password = r->passwords;
  for (ListNode* g = r->kind == 2 ? r->grantees : nullptr; g && !error_now(); g = g->next) {
    const char* name = item_text(g);
    const char* pw = item_text(password);
    // a. The user; a name taken as user 0 of a database without users is
    // no user.
    UserRecord* u = user_table_empty() ? nullptr : user_find_by_name(name);
    UserRecord* self = conn_current ? conn_current->effective_user : nullptr;
    // b. Without DBA authority only one's own password may change.
    if (!self || !(self->flags & USER_DBA)) {
      // Comparing addresses is enough because lookups return the cached record. The authorities
      // must be CONNECT alone: CONNECT with DBA is 0x03, not 0x02, and is refused.
      if (!u || u != self || r->authorities != USER_CONNECT) {
        stmt_set_permission_error("grant to", name);
        user_release(u);
        break;
      }
    }
    // c. A user connected from another client is not changed.
    if (u && conn_user_connected(u->number, 0)) {
      stmt_set_status_text(kStatusConnected, name);
      user_release(u);
      break;
    }
    // d. A new user.
    if (!u) {
      // Only CONNECT can create a user; granting another authority to an unknown name is an error.
      if (!(r->authorities & USER_CONNECT)) {
        err_set_text(USER_STATUS_UNKNOWN, name);
        break;
      }
      uint16_t number = 0;
      if (!user_row_create(name, pw ? pw : "", 0, &number)) break;
      u = user_find_by_number(number);
      if (!u) break;
    }
    // e-f. Its row; no password for users 0 and 2.
    if (pw && (u->number == 0 || u->number == 2)) {
      stmt_set_permission_error("change password for", name);
      user_release(u);
      break;
    }
    // New and existing users share the steps from here on: a new row starts with "N" authorities,
    // which the update below raises.
    StatementContext* c = user_row_at(u->number);
    if (!c) {
      err_set_text(USER_STATUS_UNKNOWN, name);
      user_release(u);
      break;
    }
    // g. The granted authorities, the password.
    if (r->authorities & USER_DBA) tcur_column_assign_text(cat_system_column(57), "Y");
    if (r->authorities & USER_RESOURCE) tcur_column_assign_text(cat_system_column(56), "Y");
    if (r->authorities & USER_SCHEDULE) tcur_column_assign_text(cat_system_column(58), "Y");
    if (r->authorities & USER_GROUP) tcur_column_assign_text(cat_system_column(59), "Y");
    if (pw) {
      assign_password(pw);
      password = password->next;
    } else if (r->authorities & USER_CONNECT) {
      // CONNECT without a password stores null, and a user with a null password cannot log in.
      tcur_column_assign(cat_system_column(55), expr_null(c));
    }
    cat_row_update_current(c);
    tcur_systable_close(c);
    // h. Memberships.
    if (!error_now() && (r->authorities & USER_MEMBERSHIP)) {
      for (ListNode* gl = static_cast<ListNode*>(r->groups); gl && !error_now(); gl = gl->next) {
        UserRecord* grp = user_find_or_fail(item_text(gl));
        if (!grp) break;
        if (!(grp->flags & USER_GROUP)) stmt_set_status_text(kStatusNotGroup, item_text(gl));
        else membership_add(grp->number, u->number);
        user_release(grp);
      }
    }
    // i. The cached record.
    if (!error_now()) u->flags |= (uint8_t)(r->authorities & (USER_DBA | USER_CONNECT | USER_RESOURCE | USER_SCHEDULE | USER_GROUP));
    user_release(u);
  }
  authority_statement_end();
}

void revoke_statement(void* body) {
  auto* r = static_cast<RevokeRecord*>(body);
  if (!r || !authority_statement_begin(r->kind)) return;
  for (ListNode* g = r->kind == 2 ? r->grantees : nullptr; g && !error_now(); g = g->next) {
    const char* name = item_text(g);
    // 1. DBA authority.
    UserRecord* self = conn_current ? conn_current->effective_user : nullptr;
    // Unlike GRANT, there is no exception for one's own record.
    if (!self || !(self->flags & USER_DBA)) {
      stmt_set_permission_error("revoke from", name);
      break;
    }
    // 2-3. The user, not connected.
    UserRecord* u = user_table_empty() ? nullptr : user_find_by_name(name);
    if (!u) {
      err_set_text(USER_STATUS_UNKNOWN, name);
      break;
    }
    bool connect = (r->authorities & USER_CONNECT) != 0;
    if (conn_user_connected(u->number, connect ? 1 : 0)) {
      stmt_set_status_text(kStatusConnected, name);
      user_release(u);
      break;
    }
    // 4. Revoking CONNECT drops the user.
    if (connect) {
      if (u->number == 0 || !user_drop_rows(u->number)) {
        stmt_set_permission_error("revoke from", name);
        user_release(u);
        break;
      }
      // The use is returned first because user_drop_cached frees only a record without uses. The
      // pointer stays valid in between, since a released record remains listed.
      user_release(u);
      user_drop_cached(u);
      continue;
    }
    // 5. The revoked authorities.
    StatementContext* c = user_row_at(u->number);
    if (c) {
      if (r->authorities & USER_RESOURCE) tcur_column_assign_text(cat_system_column(56), "N");
      if (r->authorities & USER_DBA) tcur_column_assign_text(cat_system_column(57), "N");
      if (r->authorities & USER_SCHEDULE) tcur_column_assign_text(cat_system_column(58), "N");
      if (r->authorities & USER_GROUP) tcur_column_assign_text(cat_system_column(59), "N");
      cat_row_update_current(c);
      tcur_systable_close(c);
      // A user that is no longer a group may not keep members, so every membership in it is
      // deleted.
      if (!error_now() && (r->authorities & USER_GROUP)) membership_delete(u->number, -1);
    }
    // 6. Memberships.
    if (!error_now() && (r->authorities & USER_MEMBERSHIP)) {
      for (ListNode* gl = static_cast<ListNode*>(r->groups); gl && !error_now(); gl = gl->next) {
        UserRecord* grp = user_find_or_fail(item_text(gl));
        if (!grp) break;
        membership_delete(grp->number, u->number);
        user_release(grp);
      }
    }
    // 7. The cached record.
    if (!error_now()) u->flags &= (uint8_t)~(r->authorities & (USER_DBA | USER_RESOURCE | USER_SCHEDULE | USER_GROUP));
    user_release(u);
  }
  authority_statement_end();
}

}  // extern "C"

// The floors below the catalog reach user records through hooks.
static const int user_hooks = [] {
  // Set while static objects are initialised, before main runs; the constant exists only for this
  // effect. The name hook reads the record directly, so it must not be given null.
  pexec_user_name_hook = [](const UserRecord* user) -> const char* { return user->name; };
  replay_user_find_hook = user_find_or_fail;
  replay_user_release_hook = user_release;
  return 0;
}();
