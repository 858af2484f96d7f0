// Options (see options.h).
#include "engine/statements/options.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "engine/statements/binder.h"
#include "engine/catalog/catrows.h"
#include "engine/catalog/perm.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/sqlda.h"
#include "engine/catalog/systables.h"
#include "engine/query/tcursor.h"
#include "engine/statements/tran.h"
#include "engine/catalog/users.h"
#include "engine/values/exprnode.h"
#include "engine/base/typeops.h"
#include "engine/values/valtext.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/sched.h"
#include "engine/sql/ptree.h"
#include "engine/sql/stmtrec.h"
#include "engine/sql/unparse.h"
#include "engine/storage/replay.h"

#include "engine/values/decimals.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/base/memheap.h"

namespace {

// Built-in records are part of OptionTable and not heap blocks. Comparing addresses tells them
// apart, and the release functions rely on this to avoid freeing one.
bool is_builtin(const OptionValue* record) {
  for (const OptionEntry& e : OptionTable)
    if (&e.builtin == record) return true;
  return false;
}

// The longest option text kept (a setting longer than this is refused).
constexpr uint16_t OPTION_TEXT_MAX = 254;

// Null is copied as an empty text, so a text record has a block of its own that free_record can
// release.
uint32_t copy_text(const char* t) {
  if (!t) t = "";
  size_t n = strlen(t);
  char* c = static_cast<char*>(mem_alloc_default((uint16_t)(n + 1)));
  memcpy(c, t, n + 1);
  return (uint32_t)(uintptr_t)c;
}

// The option's type decides whether the value is a text to free as well, so n must be the slot the
// record came from.
void free_record(uint16_t n, OptionValue* r) {
  if (OptionTable[n].type == OPTION_TYPE_TEXT) mem_free(reinterpret_cast<void*>((uintptr_t)r->value));
  mem_free(r);
}

// A value's text (NUL-terminated, cut to the buffer).
void value_text(Value* v, char* out, uint16_t size) {
  out[0] = 0;
  const char* t = v ? val_text(v) : nullptr;
  if (!t) return;
  snprintf(out, size, "%s", t);
}

}  // namespace

extern "C" {

// No values are copied here: each slot points at the shared built-in record and counts as one use
// of it.
void option_init_set(OptionSet* set) {
  for (int i = 0; i < OPTION_COUNT; i++) {
    OptionTable[i].builtin.uses++;
    set->slot[i] = &OptionTable[i].builtin;
  }
}

void option_release_set(OptionSet* set) {
  for (int i = 0; i < OPTION_COUNT; i++) {
    OptionValue* r = set->slot[i];
    set->slot[i] = nullptr;
    if (!r) continue;
    // The test for zero keeps the unsigned count from wrapping round. A record shared by three
    // sets goes from 3 to 2 and stays, and the set that releases it last frees it.
    if (r->uses) r->uses--;
    if (r->uses == 0 && !is_builtin(r)) free_record((uint16_t)i, r);
  }
}

// Copies the settings the storage side reads as bits into the database record. It has to run again
// after a change to the current set, as option_set_statement does at its end. The three bits are
// cleared first, so with a null set they stay off.
void option_set_current(OptionSet* set) {
  option_make_current(set);
  if (db_current)
    db_current->options[0] &= (uint8_t)~(DBO1_WAIT_FOR_COMMIT | DBO1_CONVERSION_ERROR | DBO1_ROW_COUNTS);
  if (!set) return;
  dec_set_precision(option_precision());
  if (!db_current) return;
  if (set->slot[OPT_WAIT_FOR_COMMIT]->value) db_current->options[0] |= DBO1_WAIT_FOR_COMMIT;
  if (set->slot[OPT_CONVERSION_ERROR]->value) db_current->options[0] |= DBO1_CONVERSION_ERROR;
  if (set->slot[OPT_ROW_COUNTS]->value) db_current->options[0] |= DBO1_ROW_COUNTS;
  // A running cascade keeps the bit on even when the connection's own setting is off. Otherwise a
  // switch of sets in the middle of a cascade would lose it.
  if (conn_current && conn_current->cascade) db_current->options[0] |= DBO1_WAIT_FOR_COMMIT;
}

// Returns the former flag, which the caller hands back to option_cascade_leave. With nested
// cascades the outer call gets 0 and the inner one 1, so the inner leave keeps the bit and the
// outer one may clear it.
uint16_t option_cascade_enter(void) {
  if (!conn_current) return 0;
  uint16_t before = conn_current->cascade;
  conn_current->cascade = 1;
  if (db_current) db_current->options[0] |= DBO1_WAIT_FOR_COMMIT;
  return before;
}

void option_cascade_leave(uint16_t before) {
  if (!conn_current) return;
  conn_current->cascade = before;
  if (!db_current) return;
  // The bit as the running connection's own setting has it.
  uint32_t own = option_current_set() ? option_current_set()->slot[OPT_WAIT_FOR_COMMIT]->value : option_value(OPT_WAIT_FOR_COMMIT);
  // The bit goes only when neither an outer cascade nor the connection's own setting needs it.
  if (!own && !before) db_current->options[0] &= (uint8_t)~DBO1_WAIT_FOR_COMMIT;
}


// ---- Sets of databases and connections ----------------------------------------------

}  // extern "C"

namespace {

// The database's own option state (fourth catalog block of its record).
struct DbOptions {
  OptionSet public_set;
};

// Null without a current database, and also before option_init_database_set has run. Callers take
// null as having no PUBLIC set.
DbOptions* db_options() { return db_current ? static_cast<DbOptions*>(db_current->catalog[3]) : nullptr; }

// A database with a sort order compares names by its own rules. Otherwise, and before a database
// is open, letter case is ignored.
bool names_equal(const char* a, const char* b) {
  return db_current && db_current->sort_order ? ptree_compare_names(a, b) == 0 : strcasecmp(a, b) == 0;
}

// The record starts with no use, and the caller sets the count to 1 when it puts the record into a
// slot. A text value is copied, so the caller's buffer may go afterwards.
OptionValue* new_record(uint16_t n, uint32_t value) {
  auto* r = static_cast<OptionValue*>(mem_alloc_default(sizeof(OptionValue)));
  r->uses = 0;
  r->value = value;
  if (OptionTable[n].type == OPTION_TYPE_TEXT) r->value = copy_text(reinterpret_cast<const char*>((uintptr_t)value));
  return r;
}

// Drops one use of the set's record n; the record goes at zero (never a
// built-in one).  The slot keeps the pointer; true when the record lives on.
bool drop_use(OptionSet* set, uint16_t n) {
  // The result lets option_assign decide between changing a shared record in place and making a
  // new one. False means that the slot is now null.
  OptionValue* r = set->slot[n];
  if (!r) return false;
  if (r->uses) r->uses--;
  if (r->uses || is_builtin(r)) return true;
  free_record(n, r);
  set->slot[n] = nullptr;
  return false;
}

// Keeps the record itself and replaces only its value, so every set pointing at the record sees
// the change. The old text is freed first.
void put_value(uint16_t n, OptionValue* r, uint32_t value) {
  if (OptionTable[n].type == OPTION_TYPE_TEXT) {
    mem_free(reinterpret_cast<void*>((uintptr_t)r->value));
    r->value = copy_text(reinterpret_cast<const char*>((uintptr_t)value));
  } else {
    r->value = value;
  }
}

// Digits with an optional sign, within the option's range.
bool parse_number(const char* t, int32_t low, int32_t high, int32_t* out) {
  while (*t == ' ') t++;
  bool negative = *t == '-';
  if (*t == '-' || *t == '+') t++;
  // A sign with no digit after it is refused, as is an empty text.
  if (!isdigit((unsigned char)*t)) return false;
  int64_t n = 0;
  for (; isdigit((unsigned char)*t); t++) {
    n = n * 10 + (*t - '0');
    // Stops long digit strings before n can overflow. The widest upper limit in use is below
    // 100000, so no valid number is lost here.
    if (n > 100000) return false;
  }
  while (*t == ' ') t++;
  // Anything but blanks after the digits makes the whole text invalid: "12 " gives 12, while "12a"
  // and "1 2" are refused.
  if (*t) return false;
  if (negative) n = -n;
  if (n < low || n > high) return false;
  *out = (int32_t)n;
  return true;
}

// A missing set or an empty slot falls back to the built-in value, so the callers need no null
// test of their own.
uint32_t set_value(OptionSet* set, uint16_t n) {
  const OptionValue* r = set && set->slot[n] ? set->slot[n] : &OptionTable[n].builtin;
  return r->value;
}

// Reads the user's rows of the option table into the set; a setting that
// fails the check takes the option's default.
void load_rows(uint16_t user, OptionSet* set) {
  // Without a database or its catalog the set is left as the caller prepared it.
  if (!db_current || !db_current->catalog[1]) return;
  cat_update_begin();
  StatementContext* c = tcur_systable_open(12);
  if (c) {
    ColumnRef* name = cat_system_column(77);
    ColumnRef* setting = cat_system_column(78);
    tcur_key_equals(cat_system_column(76), &user);
    tcur_fetch_column(name);
    tcur_fetch_column(setting);
    while (tcur_fetch_next(c)) {
      Value* nv = tcur_column_value(name);
      const char* option = nv && !(nv->state & VAL_NULL) ? val_text(nv) : nullptr;
      int16_t n = option ? option_number(option) : -1;
      // Rows whose name is null or matches no option are passed over. Such rows can exist, since
      // option_set_statement also stores names it does not know.
      if (n < 0) continue;
      Value* sv = tcur_column_value(setting);
      char text[OPTION_TEXT_MAX + 1] = "";
      bool null = !sv || (sv->state & VAL_NULL);
      if (!null) value_text(sv, text, sizeof text);
      // The status from before the check is kept, so that a refused stored value can be put aside
      // without also wiping out an earlier error.
      Status pending = err_pending();
      if (null || !option_assign(set, (uint16_t)n, text)) {
        // A bad stored value counts as the default; the start goes on.
        err_set(pending);
        option_assign(set, (uint16_t)n, nullptr);
      }
    }
    tcur_systable_close(c);
  }
  cat_update_end();
}

}  // namespace

extern "C" {

const OptionRange OptionRanges[OPTION_COUNT] = {
    {0, 1},      {0, 32767}, {0, 1},     {0, 0},  {0, 0},   {0, 0},    {1, 3},   {0, 3},  {0, 1},
    {1, 126},    {0, 32767}, {0, 1},     {0, 126}, {1, 100}, {1, 32767}, {1, 1000}, {0, 1},
};

OptionSet* option_public_set(void) {
  DbOptions* o = db_options();
  return o ? &o->public_set : nullptr;
}

void option_init_database_set(void) {
  if (!db_current) return;
  // Makes a repeated call harmless to memory: an earlier state is released before the new one
  // takes its place.
  option_release_database_set();
  auto* o = static_cast<DbOptions*>(mem_alloc_default(sizeof(DbOptions)));
  memset(o, 0, sizeof *o);
  db_current->catalog[3] = o;
  // The database's own copies of the built-in defaults.
  for (uint16_t n = 0; n < OPTION_COUNT; n++) {
    // These must be separate records. option_assign changes a PUBLIC record in place only when it
    // is not a built-in one, and sharing the built-in would leave connections on the old value.
    OptionValue* r = new_record(n, OptionTable[n].builtin.value);
    r->uses = 1;
    o->public_set.slot[n] = r;
  }
  // The three pictures: the built-in ones.
  for (uint16_t n : {OPT_DATE_FORMAT, OPT_TIME_FORMAT, OPT_TIMESTAMP_FORMAT})
    option_assign(&o->public_set, n, reinterpret_cast<const char*>((uintptr_t)OptionTable[n].builtin.value));
  // Loaded after the defaults, so stored PUBLIC rows replace them. The finished set is then made
  // the current one.
  option_load_user_set(OPTION_PUBLIC_USER, &o->public_set);
  option_apply_database_set();
}

void option_release_database_set(void) {
  DbOptions* o = db_options();
  if (!o) return;
  // The set must stop being current before its records are freed, or the current pointer would
  // lead into released memory.
  if (option_current_set() == &o->public_set) option_set_current(nullptr);
  option_release_set(&o->public_set);
  mem_free(o);
  db_current->catalog[3] = nullptr;
}

void option_apply_database_set(void) { option_set_current(option_public_set()); }

// The set's slots must be null or hold counted records, because each one is released here. They
// are first pointed at the PUBLIC records, so options without a row of the user follow later
// PUBLIC changes. The user's own rows then replace single slots.
void option_load_user_set(uint16_t user, OptionSet* set) {
  OptionSet* pub = option_public_set();
  if (set != pub && pub) {
    for (uint16_t n = 0; n < OPTION_COUNT; n++) {
      drop_use(set, n);
      set->slot[n] = pub->slot[n];
      if (set->slot[n]) set->slot[n]->uses++;
    }
  }
  // The rows are read as the system connection with exclusive scheduling. The two are undone in
  // reverse order.
  Connection* saved = cat_enter_system_connection();
  sched_enter_exclusive();
  load_rows(user, set);
  sched_leave_exclusive();
  cat_leave_system_connection(saved);
}

// The PUBLIC set belongs to the database and is released only with it, so it is passed over here.
void option_release_user_set(OptionSet* set) {
  if (set != option_public_set()) option_release_set(set);
}

void option_free_text_defaults(void) {
  // The built-in pictures are static texts: nothing is held.
}

int16_t option_number(const char* name) {
  if (!name) return -1;
  for (uint16_t n = 0; n < OPTION_COUNT; n++)
    if (names_equal(OptionTable[n].name, name)) return (int16_t)n;
  return -1;
}

// Turns the text into the option's value without changing the set, which is read only for the
// limits of Scale and Precision. For a text option the value refers to the caller's own text, so
// that text must live until a record has copied it. On failure the status names the option as the
// table spells it.
int16_t option_check(OptionSet* set, uint16_t n, const char* text, uint32_t* value) {
  const OptionEntry& e = OptionTable[n];
  bool ok = text != nullptr;
  *value = 0;
  if (ok) switch (e.type) {
      case OPTION_TYPE_ON_OFF:
        if (names_equal(text, "on")) *value = 1;
        else ok = names_equal(text, "off");
        break;
      case OPTION_TYPE_DATE_ORDER:
        if (names_equal(text, "ymd")) *value = 1;
        else if (names_equal(text, "mdy")) *value = 2;
        else if (names_equal(text, "dmy")) *value = 3;
        else ok = false;
        break;
      case OPTION_TYPE_TEXT:
        ok = strlen(text) <= OPTION_TEXT_MAX;
        *value = (uint32_t)(uintptr_t)text;
        break;
      default: {
        int32_t low = OptionRanges[n].low, high = OptionRanges[n].high, v = 0;
        // Scale stays within Precision, Precision above Scale.
        if (n == OPT_SCALE) high = (int32_t)(set_value(set, OPT_PRECISION) & 0xFFFF);
        // The lower limit follows the Scale in force. With Scale 6, a Precision of 5 is refused
        // and 6 accepted; in turn, with Precision 30 a Scale of 31 is refused.
        if (n == OPT_PRECISION) low = std::max<int32_t>(low, (int32_t)(set_value(set, OPT_SCALE) & 0xFFFF));
        ok = parse_number(text, low, high, &v);
        *value = (uint32_t)(uint16_t)v;
      }
    }
  if (!ok) stmt_set_status_text(OPTION_STATUS_INVALID, e.name);
  return ok ? 1 : 0;
}

// A null text asks for the default: the built-in value for the PUBLIC set, the PUBLIC value for
// another set. The check comes before any record is touched, so a refused text leaves the set as
// it was.
int16_t option_assign(OptionSet* set, uint16_t n, const char* text) {
  if (n >= OPTION_COUNT) return 0;
  uint32_t value = 0;
  if (text && !option_check(set, n, text, &value)) return 0;
  OptionSet* pub = option_public_set();
  bool is_public = set == pub;
  if (!text) value = is_public || !pub ? OptionTable[n].builtin.value : set_value(pub, n);
  if (!text && !is_public && pub) {
    // Back to the PUBLIC value: the PUBLIC record is shared.
    drop_use(set, n);
    set->slot[n] = pub->slot[n];
    if (set->slot[n]) set->slot[n]->uses++;
    return 1;
  }
  OptionValue* old = set->slot[n];
  bool lives = drop_use(set, n);
  // Example: a PUBLIC record used by the PUBLIC set and two connections has 3 uses. Dropping one
  // leaves 2, the value is replaced in place, and the count goes back to 3. With no other user the
  // record is already gone, and a new one is made below.
  if (is_public && lives && old && !is_builtin(old)) {
    // Every connection that shares the record sees the new value at once.
    put_value(n, old, value);
    old->uses++;
    return 1;
  }
  // A user's set gets a record of its own here, so a PUBLIC record it shared until now keeps its
  // value for the others.
  OptionValue* r = new_record(n, value);
  r->uses = 1;
  set->slot[n] = r;
  return 1;
}

// Three results: the name as given when no option has it, null when the value was refused, and the
// option's own spelling when it was set.
const char* option_set_by_name(const char* name, OptionSet* set, const char* text) {
  int16_t n = option_number(name);
  if (n < 0) return name;
  if (!option_assign(set, (uint16_t)n, text)) return nullptr;
  return OptionTable[n].name;
}

void option_set_engine_value(uint16_t number, int16_t value) {
  if (number >= OPTION_COUNT || OptionTable[number].type == OPTION_TYPE_TEXT) return;
  // Only the low 16 bits are replaced. 0x00010005 set to 7 becomes 0x00010007, and the cast keeps
  // a negative value from spreading into the upper half.
  OptionTable[number].builtin.value = (OptionTable[number].builtin.value & 0xFFFF0000u) | (uint16_t)value;
}

// ---- SET OPTION and the get-option request -------------------------------------------

}  // extern "C"

namespace {

// The connections whose sets a setting for the user reaches: the PUBLIC set
// for user 2, else those logged in as the user (TEMPORARY: the current one).
template <typename F>
void each_target_set(int16_t temporary, uint16_t user, F&& apply) {
  if (temporary) {
    if (conn_current) apply(&conn_current->options);
    return;
  }
  // One call on the PUBLIC set is enough, as connections without a setting of their own share its
  // records.
  if (user == OPTION_PUBLIC_USER) {
    if (OptionSet* pub = option_public_set()) apply(pub);
    return;
  }
  uint16_t position;
  conn_iter_start(&position);
  while (Connection* c = conn_iter_next_for_user(user, &position)) apply(&c->options);
  conn_iter_end(&position);
}

// The context of table 12 positioned on the user's row for the name; the
// setting text (or null) in old; 1 when the row exists.
int16_t position_row(StatementContext* c, uint16_t user, const char* name, char* old, uint16_t size, bool* null) {
  tcur_key_equals(cat_system_column(76), &user);
  tcur_key_equals_text(cat_system_column(77), name);
  cat_row_fetch_all(c);
  int16_t found = tcur_fetch_next(c);
  *null = true;
  // A missing row and a null setting both leave an empty text. The result and the null flag tell
  // them apart.
  old[0] = 0;
  if (found) {
    Value* v = tcur_column_value(cat_system_column(78));
    if (v && !(v->state & VAL_NULL)) {
      *null = false;
      value_text(v, old, size);
    }
  }
  return found;
}

}  // namespace

extern "C" {

void option_set_statement(int16_t temporary, const char* user, const char* name, uint32_t sqlda,
                          void* value_expression) {
  if (!db_current || !name) return;
  // 1. The target user.
  int32_t target = user_number_by_name(user);
  if (user && *user && temporary) {
    err_set_text(OPTION_STATUS_NO_PUBLIC, user);
    return;
  }
  if (target < 0) return;
  // Opens the DDL bracket for a stored setting. From here on, each way out of a setting that is
  // not TEMPORARY has to go through tran_commit_after_ddl.
  if (!temporary) tran_commit_before_ddl();
  if (status_is_error(err_pending())) {
    if (!temporary) tran_commit_after_ddl();
    return;
  }
  char text[OPTION_TEXT_MAX + 1] = "";
  bool text_null = true;
  int16_t n = option_number(name);
  // 2-3. The option table, the authority.
  cat_update_begin();
  StatementContext* c = tcur_systable_open(12);
  if (!c) {
    cat_update_end();
    if (!temporary) tran_commit_after_ddl();
    return;
  }
  // The refusal only sets the pending status. The steps below test it and do nothing, while
  // control still reaches the closing of the table and of the bracket.
  if (!user_is_dba_or_self((uint16_t)target)) stmt_set_permission_error("set", name);
  // 4. Another user's setting needs a PUBLIC one.
  char old[OPTION_TEXT_MAX + 1];
  bool old_null = true;
  if (!status_is_error(err_pending()) && target != OPTION_PUBLIC_USER) {
    if (!position_row(c, OPTION_PUBLIC_USER, name, old, sizeof old, &old_null))
      stmt_set_status_text(OPTION_STATUS_NO_PUBLIC, name);
    // Clears the PUBLIC lookup from the context before the same context searches for the target's
    // row.
    tcur_context_reset(c);
  }
  int16_t found = 0;
  if (!status_is_error(err_pending())) {
    // 5. The target's row and its old setting.
    found = position_row(c, (uint16_t)target, name, old, sizeof old, &old_null);
    // 6. The new value as text.
    TableCursor* node = cat_row_node(c);
    QueryBlock* saved = c->current_block;
    // The value is bound within the block of the row's table. The former block is put back below
    // whether or not the binding succeeded.
    c->current_block = node->block;
    Value* v = sqlda ? bind_sqlda_variable(c, sqlda, 0) : value_expression ? bind_expression(c, value_expression) : nullptr;
    if (v && !status_is_error(err_pending())) {
      // Every value becomes text first, so the number 5 and the text '5' go through the same check
      // and are stored alike.
      Value* t = val_eval(expr_convert(c, v, TypeTable[TYPE_STRING], OPTION_TEXT_MAX));
      if (t && !status_is_error(err_pending()) && !(t->state & VAL_NULL)) {
        text_null = false;
        value_text(t, text, sizeof text);
      }
      // This only prepares the column. The row is written in step 9, which a TEMPORARY setting
      // never reaches.
      if (!text_null) tcur_column_assign(cat_system_column(78), t);
    }
    c->current_block = saved;
    // 7. TEMPORARY with NULL: the user's stored setting again.
    if (temporary && text_null && !old_null) {
      strcpy(text, old);
      text_null = false;
    }
  }
  // 8. The value checked before anything changes; TEMPORARY applies now.
  uint32_t checked;
  // A name that is no option is not checked. Without TEMPORARY it is still stored in its row, and
  // applying it later changes no set.
  if (!status_is_error(err_pending()) && n >= 0 && !text_null) {
    OptionSet* check_set = temporary || target != OPTION_PUBLIC_USER ? &conn_current->options : option_public_set();
    option_check(check_set, (uint16_t)n, text, &checked);
  }
  if (!status_is_error(err_pending()) && temporary) {
    each_target_set(temporary, (uint16_t)target, [&](OptionSet* s) { option_set_by_name(name, s, text_null ? nullptr : text); });
  }
  // 9. The row.
  if (!status_is_error(err_pending()) && !temporary) {
    // NULL removes the stored setting, and when there was no row nothing is left to do.
    if (text_null) {
      if (found) cat_row_delete_current(c);
    } else if (found) {
      cat_row_update_current(c);
    } else {
      uint16_t number = (uint16_t)target;
      tcur_column_assign(cat_system_column(76), expr_constant_of_type(c, &number, TYPE_SMALLINT));
      tcur_column_assign_text(cat_system_column(77), name);
      cat_row_insert(c);
    }
    if (!status_is_error(err_pending()) && (db_current->options[1] & DBO2_LOG_OPEN)) {
      UserRecord* u = user_find_by_number((uint16_t)target);
      Value* logged = unparse_option_value(name, u ? u->name : "", text_null ? nullptr : text);
      replay_log_hook();
      if (logged) val_free(logged);
      user_release(u);
    }
  }
  tcur_systable_close(c);
  cat_update_end();
  // No bracket was opened for TEMPORARY, so there is nothing to commit. Making the set current
  // again carries the new value into the precision and the database's option bits.
  if (temporary) {
    if (OptionSet* cur = option_current_set()) option_set_current(cur);
    return;
  }
  // 10. Committed (or rolled back with the error); a committed setting
  // reaches the sets.
  tran_commit_after_ddl();
  if (status_is_error(err_pending())) return;
  // Done only after the commit, so a setting that was rolled back never reaches a live connection.
  each_target_set(0, (uint16_t)target, [&](OptionSet* s) { option_set_by_name(name, s, text_null ? nullptr : text); });
  if (OptionSet* cur = option_current_set()) option_set_current(cur);
}

// Passes 0 for the descriptor, so the value comes from the statement's own expression.
void option_statement(void* record) {
  auto* r = static_cast<OptionRecord*>(record);
  if (!r || !r->name) return;
  option_set_statement((int16_t)r->temporary, r->name->user, r->name->word, 0, r->value);
}

// Asks a live connection of the user first, so a TEMPORARY value shows as well, and only the first
// such connection is used. Without one, or for a name that is no option, the stored row of the
// user is read and then the PUBLIC one. With neither, the status is returned and the buffer stays
// empty.
Status option_get_text(const char* user, const char* name, char* out, uint16_t size) {
  out[0] = 0;
  int32_t number = user_number_by_name(user);
  if (number < 0) return err_pending();
  int16_t n = option_number(name);
  if (n >= 0) {
    uint16_t position;
    conn_iter_start(&position);
    Connection* c = conn_iter_next_for_user(number, &position);
    conn_iter_end(&position);
    if (c) {
      uint32_t v = set_value(&c->options, (uint16_t)n);
      switch (OptionTable[n].type) {
        case OPTION_TYPE_ON_OFF: snprintf(out, size, "%s", v == 1 ? "ON" : "OFF"); break;
        case OPTION_TYPE_TEXT: snprintf(out, size, "%s", reinterpret_cast<const char*>((uintptr_t)v)); break;
        case OPTION_TYPE_DATE_ORDER: snprintf(out, size, "%s", v == 1 ? "YMD" : v == 2 ? "MDY" : "DMY"); break;
        default: snprintf(out, size, "%d", (int)(int16_t)(v & 0xFFFF)); break;
      }
      return STATUS_OK;
    }
  }
  if (!db_current || !db_current->catalog[1]) return STATUS(0, 8);
  cat_update_begin();
  StatementContext* c = tcur_systable_open(12);
  bool null = true;
  int16_t found = 0;
  if (c) {
    char text[OPTION_TEXT_MAX + 1];
    found = position_row(c, (uint16_t)number, name, text, sizeof text, &null);
    tcur_context_reset(c);
    if (!found) {
      found = position_row(c, OPTION_PUBLIC_USER, name, text, sizeof text, &null);
      tcur_context_reset(c);
    }
    // A row whose setting is null counts as found and gives an empty text.
    if (found) snprintf(out, size, "%s", null ? "" : text);
    tcur_systable_close(c);
  }
  cat_update_end();
  return found ? STATUS_OK : STATUS(0, 8);
}

void option_get_statement(const char* user, const char* name, uint32_t sqlda) {
  char text[OPTION_TEXT_MAX + 1];
  Status s = option_get_text(user, name, text, sizeof text);
  if (s) {
    stmt_set_status(s);
    return;
  }
  sqlda_store_string(nullptr, sqlda, 0, text);
}

}  // extern "C"
