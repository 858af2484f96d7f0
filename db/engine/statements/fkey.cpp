// Foreign keys and referential triggers (see fkey.h).
#include "engine/statements/fkey.h"

#include <string.h>

#include "engine/catalog/catalog.h"
#include "engine/catalog/catrows.h"
#include "engine/statements/ddldrop.h"
#include "engine/catalog/lookup.h"
#include "engine/statements/options.h"
#include "engine/catalog/perm.h"
#include "engine/catalog/sqlca.h"
#include "engine/query/tcursor.h"
#include "engine/catalog/upgrade.h"
#include "engine/catalog/users.h"
#include "engine/query/pexec.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/sql/reqparse.h"
#include "engine/sql/ptree.h"
#include "engine/base/status.h"
#include "engine/sql/unparse.h"
#include "engine/storage/btree.h"
#include "engine/base/memheap.h"
#include "engine/storage/txn.h"

namespace {

// Only a pending status that `status_is_error` classes as an error counts, so a milder pending
// status does not stop the work here.
bool error_now() { return status_is_error(err_pending()) != 0; }

// A missing table or name yields an empty string, so callers can compare the result or put it in a
// status without a null check.
const char* name_of(const TableDef* t) { return t && t->name ? t->name->text : ""; }
const char* name_of(const ColumnDef* c) { return c && c->name ? c->name->text : ""; }

// Returns null when no column has the id; callers that can meet a dangling id must check.
ColumnDef* column_by_id(TableDef* t, uint16_t id) {
  for (ColumnDef* c = t->columns; c; c = c->next)
    if (c->column_id == id) return c;
  return nullptr;
}

// Finds the key entry by the referenced side of the pair. Its foreign side may still be 0, meaning
// not yet paired.
KeyColumnEntry* entry_for_primary(KeyColumnEntry* entries, uint16_t primary_column) {
  for (KeyColumnEntry* e = entries; e; e = e->next)
    if (e->fk.primary_column_id == primary_column) return e;
  return nullptr;
}

// Stores a one-character text as a length byte of 1 followed by the letter, so the field needs two
// bytes. `highest_in_rows` relies on this layout when it compares the byte after the letter's
// offset.
void set_flag(char* field, char letter) {
  field[0] = 1;
  field[1] = letter;
}

// A foreign column added with the referenced column's type.
void added_column_image(ColumnRowImage* r, uint16_t table_id, const ColumnDef* ref, int16_t null_allowed) {
  memset(r, 0, sizeof *r);
  r->table_id = table_id;
  set_flag(r->primary_key, 'N');
  set_flag(r->nullable, null_allowed ? 'Y' : 'N');
  // A referenced column without a type is handled as TYPE_NULL, which the switch below turns into
  // a two-byte SMALLINT.
  uint16_t code = ref->type ? ref->type->code : TYPE_NULL;
  r->domain = code;
  switch (code) {
    case TYPE_DECIMAL:
      // A decimal's length packs two numbers: the low byte is the width and the high byte the
      // scale. A length of 0x020A gives width 10 and scale 2.
      r->width = (uint16_t)(ref->length & 0xFF);
      r->scale = (uint16_t)(ref->length >> 8);
      break;
    // Date and time columns take their width from the current output format option, not from the
    // referenced column's length.
    case TYPE_DATE: r->width = (uint16_t)strlen(option_text(OPT_DATE_FORMAT)); break;
    case TYPE_DATETIME: r->width = (uint16_t)strlen(option_text(OPT_TIMESTAMP_FORMAT)); break;
    case TYPE_TIME: r->width = (uint16_t)strlen(option_text(OPT_TIME_FORMAT)); break;
    case TYPE_NULL:
      r->domain = TYPE_SMALLINT;
      r->width = 2;
      break;
    default: r->width = ref->length; break;
  }
}

// The greatest 16-bit value of column g over the rows of catalog table n
// whose column key_g is key (and, with letter_g, whose one-letter column
// is the letter), read from the stored row images.
uint16_t highest_in_rows(uint16_t n, uint16_t key_g, uint16_t key, uint16_t offset, int letter_offset,
                         char letter) {
  CatalogState* st = cat_state();
  // The scan runs on the system connection. Every way out, including the failed open, must switch
  // back to the saved one.
  Connection* saved = cat_enter_system_connection();
  StatementContext* c = tcur_systable_open(n);
  uint16_t best = 0;
  if (!c) {
    cat_leave_system_connection(saved);
    return 0;
  }
  tcur_key_equals(cat_system_column(key_g), &key);
  while (tcur_fetch_next(c)) {
    ValueVector* v = nullptr;
    const uint8_t* raw = cat_read_catalog_row(st->builtin[n], pexec_current_row_id(c), &v);
    // A negative `letter_offset` turns the letter test off. Otherwise the byte at the offset is
    // the text's length and the letter follows it.
    if (raw && (letter_offset < 0 || raw[letter_offset + 1] == letter)) {
      // The number is stored low byte first: bytes 05 01 read as 0x0105, or 261. With no matching
      // row the result stays 0, which never raises the caller's candidate id.
      uint16_t id = (uint16_t)(raw[offset] | raw[offset + 1] << 8);
      if (id > best) best = id;
    }
    vec_free(v);
  }
  tcur_context_reset(c);
  cat_leave_system_connection(saved);
  return best;
}

// What the names of a referential trigger's text stand on.  Each list is
// a block of its own, one pointer a key column, so that every block fits
// the smallest heap page (64 pointers are 256 bytes; the four lists in one
// record would pass the block limit of 512- and 1024-byte pages).
constexpr uint16_t kRefactionColumns = 64;
// The sum on the right is 478 bytes: 480 after rounding, less 2. 64 four-byte pointers take 256
// and fit; eight-byte pointers would take 512 and stop the build.
static_assert(kRefactionColumns * sizeof(void*) <= ((512 - 32) & ~7) - 2, "a list fits a 512-byte page's block");
// Owns what a `RefactionTexts` points to: the parsed default expressions, the user record whose
// name is borrowed, and the lists themselves. The strings in the column lists are not copies but
// point into the table definitions, so those must outlive the texts. `count` tells the release how
// many roots to look at.
struct RefactionHold {
  UserRecord* owner;
  uint16_t count;
  StatementRecord** roots;
  const char** primary_columns;
  const char** foreign_columns;
  void** defaults;
};

// A zero-filled list of n pointers of the default heap (null for none).
template <typename T>
T* refaction_list(uint16_t n) {
  return static_cast<T*>(mem_alloc_default((uint16_t)(n * sizeof(void*))));
}

}  // namespace

extern "C" {

// Returns 1 with `out` filled, to be released by `ddl_refaction_texts_free`, or 0 with nothing for
// the caller to release. A missing request or table, or more than 64 key columns, returns 0 before
// `out` is touched; a default that can't be parsed returns 0 with `out` cleared.
int16_t ddl_refaction_texts(const RefActionRequest* r, RefactionTexts* out) {
  if (!r || !r->primary || !r->foreign) return 0;
  uint16_t n = 0;
  for (const KeyColumnEntry* e = r->entries; e; e = e->next) n++;
  if (n > kRefactionColumns) return 0;
  auto* h = static_cast<RefactionHold*>(mem_alloc_default(sizeof(RefactionHold)));
  memset(h, 0, sizeof *h);
  h->roots = refaction_list<StatementRecord*>(n);
  h->primary_columns = refaction_list<const char*>(n);
  h->foreign_columns = refaction_list<const char*>(n);
  h->defaults = refaction_list<void*>(n);
  // The user record is kept until the texts are freed, because `primary_owner` points at the name
  // inside it.
  h->owner = user_find_by_number(r->primary->creator);
  out->event = r->event;
  out->action = r->action;
  out->primary_owner = h->owner ? h->owner->name : nullptr;
  out->primary = name_of(r->primary);
  out->foreign_owner = r->definer;
  out->foreign = name_of(r->foreign);
  out->count = n;
  out->primary_columns = h->primary_columns;
  out->foreign_columns = h->foreign_columns;
  out->defaults = h->defaults;
  // `owned` and `count` are set before any default is parsed, so the failure path below can
  // release a half-filled hold through the ordinary free function.
  out->owned = h;
  h->count = n;
  bool parsed = true;
  uint16_t i = 0;
  for (const KeyColumnEntry* e = r->entries; e; e = e->next, i++) {
    h->primary_columns[i] = name_of(column_by_id(r->primary, e->fk.primary_column_id));
    ColumnDef* c = column_by_id(r->foreign, e->fk.column_id);
    h->foreign_columns[i] = name_of(c);
    // Only SET DEFAULT needs default expressions; for other actions the roots and defaults stay
    // null and `parsed` stays true.
    if (r->action != FK_ACTION_SET_DEFAULT) continue;
    // The default as the column's definition gives it, parsed to its nodes.
    h->roots[i] = c && c->default_text ? req_parse_text(c->default_text, REQ_START_EXPRESSION) : nullptr;
    h->defaults[i] = h->roots[i] ? h->roots[i]->node : nullptr;
    // The loop goes on after a failure and cleans up once at the end, where null roots are
    // skipped.
    if (!h->defaults[i]) parsed = false;
  }
  if (!parsed) {
    ddl_refaction_texts_free(out);
    return 0;
  }
  return 1;
}

// Can be called again on the same texts: the final clearing sets `owned` to null, and a null
// `owned` returns at once. Every pointer taken from the texts is invalid afterwards.
void ddl_refaction_texts_free(RefactionTexts* texts) {
  auto* h = static_cast<RefactionHold*>(texts->owned);
  if (!h) return;
  for (uint16_t i = 0; i < h->count; i++)
    if (h->roots[i]) ptree_destroy_statement(h->roots[i]);
  if (h->owner) user_release(h->owner);
  mem_free(h->roots);
  mem_free(h->primary_columns);
  mem_free(h->foreign_columns);
  mem_free(h->defaults);
  mem_free(h);
  memset(texts, 0, sizeof *texts);
}

// Returns 1 when the catalog can store triggers; otherwise sets the status itself, so the caller
// only has to stop.
int16_t ddl_check_catalog_support(void) {
  if (cat_state()->has_procedures) return 1;
  stmt_set_status(FK_STATUS_NO_TRIGGER_TABLES);
  return 0;
}

// Names are matched by `ptree_compare_names`, the same comparison used for index columns, so both
// sides of a pairing follow one rule. A null table or name finds nothing.
ColumnDef* ddl_column_by_name_text(TableDef* t, const char* name) {
  if (!t || !name) return nullptr;
  for (ColumnDef* c = t->columns; c; c = c->next)
    if (c->name && ptree_compare_names(c->name->text, name) == 0) return c;
  return nullptr;
}

// Either both tables are temporary or neither is. A temporary pair is refused if either table
// deletes its rows at commit or is a declared one. A primary table with creator 0 accepts only
// foreign tables with creator 0.
int16_t ddl_fk_tables_compatible(const TableDef* primary, const TableDef* foreign) {
  if (primary->creator == 0 && foreign->creator != 0) return 0;
  if (primary->kind != TABLE_KIND_TEMP) return foreign->kind != TABLE_KIND_TEMP ? 1 : 0;
  if (foreign->kind != TABLE_KIND_TEMP) return 0;
  if ((primary->flags2 | foreign->flags2) & TXN_TABLE2_DELETE_AT_COMMIT) return 0;
  if ((primary->flags | foreign->flags) & TABLE_DECLARED_TEMP) return 0;
  return 1;
}

// Prefers a UNIQUE constraint whose columns are those named in the pairings, in any order, and
// falls back to the primary key, or null if there is none. Without pairings `n` is 0 and the
// primary key is the answer. The fallback isn't compared with the pairings here;
// `ddl_match_fk_column` and the count check in `ddl_create_foreign_keys` refuse a mismatch.
IndexDef* ddl_find_referenced_index(TableDef* primary, const KeyPairing* pairings) {
  uint16_t n = 0;
  for (const KeyPairing* p = pairings; p; p = p->next) n++;
  IndexDef* key = nullptr;
  for (IndexDef* ix = primary->indexes; ix; ix = ix->next) {
    if (ix->flags & INDEX_PRIMARY_KEY) key = ix;
    if (ix->key_count != n || (ix->flags & (INDEX_UNIQUE | INDEX_CONSTRAINT)) != (INDEX_UNIQUE | INDEX_CONSTRAINT) ||
        (ix->flags & INDEX_FOREIGN_KEY))
      continue;
    // Each pairing must name a column of the index, but repeats aren't noticed: pairings (a, a)
    // match an index on (a, b). `ddl_match_fk_column` then refuses the second a as paired twice. A
    // pairing without a referenced name matches no index.
    bool all = n > 0;
    for (const KeyPairing* p = pairings; p && all; p = p->next) {
      bool found = false;
      for (uint16_t k = 0; k < ix->key_count && !found && p->referenced; k++)
        found = ix->keys[k].column && ptree_compare_names(name_of(ix->keys[k].column), p->referenced) == 0;
      all = found;
    }
    if (all) return ix;
  }
  return key;
}

// Pairs one foreign column with one key entry by writing its id into the entry. Returns nonzero if
// that column may hold NULL. A 0 means either NOT NULL or a refusal, so the caller must look at
// the pending error to tell them apart.
int16_t ddl_match_fk_column(TableDef* foreign, const char* foreign_name, TableDef* primary, const char* primary_name,
                            KeyColumnEntry* entries, int16_t null_allowed) {
  KeyColumnEntry* entry = nullptr;
  ColumnDef* ref = nullptr;
  if (!primary_name) {
    // Without a referenced name, pairing goes by position: the first entry still at 0 is taken.
    // For a key (a, b), local columns x and y pair x with a and y with b; a third finds no free
    // entry and is refused.
    for (KeyColumnEntry* e = entries; e && !entry; e = e->next)
      if (e->fk.column_id == 0) entry = e;
    if (!entry) {
      stmt_set_status(FK_STATUS_NO_COLUMN);
      return 0;
    }
    ref = column_by_id(primary, entry->fk.primary_column_id);
  } else {
    ref = ddl_column_by_name_text(primary, primary_name);
    entry = ref ? entry_for_primary(entries, ref->column_id) : nullptr;
    if (!entry) {
      stmt_set_status_text(FK_STATUS_NO_COLUMN, primary_name);
      return 0;
    }
    // A nonzero foreign id means an earlier pairing already took this key column.
    if (entry->fk.column_id) {
      stmt_set_status_text(FK_STATUS_PAIRED_TWICE, primary_name);
      return 0;
    }
  }
  if (!ref) {
    stmt_set_status_text(FK_STATUS_NO_COLUMN, primary_name);
    return 0;
  }
  ColumnDef* col = ddl_column_by_name_text(foreign, foreign_name);
  if (!col) {
    ColumnRowImage row;
    added_column_image(&row, foreign->id, ref, null_allowed);
    if (Status s = ddl_add_column_with_key(&row, foreign_name, nullptr)) {
      stmt_set_status_text(s, foreign_name);
      return 0;
    }
    // The new column's id is read back from the row image, which was zeroed before the addition.
    entry->fk.column_id = row.column_id;
    return null_allowed;
  }
  // Types must be the same type object and lengths equal. As a decimal's length includes its
  // scale, DECIMAL(10,2) does not match DECIMAL(10,0).
  if (col->type != ref->type || col->length != ref->length) {
    stmt_set_status_text(FK_STATUS_INCOMPATIBLE, foreign_name);
    return 0;
  }
  entry->fk.column_id = col->column_id;
  return (col->flags & COLUMN_NULLABLE) ? null_allowed : 0;
}

// Writes the key's catalog rows, builds its entries and links the definition into the table.
// Returns 0 or a status for the caller to report. `row` needs its table ids and referenced root
// filled in; the key id is chosen here and written into both the row and the entries.
Status ddl_create_foreign_key(ForeignKeyRowImage* row, const char* role, KeyColumnEntry* entries) {
  Status s = 0;
  TableDef* t = cat_table_use(row->table_id, &s);
  if (!t) engine_assert_fail(50508);
  uint16_t key_id = ddl_next_index_id(t);
  cat_update_begin();
  // Above the primary table's UNIQUE constraints and the other keys that
  // refer to it: their entries share its trees.
  uint16_t unique = highest_in_rows(3, CAT_COLUMN(3, 1), row->primary_table_id, 2, 10, 'U');
  // The id must exceed both maxima. If the table's next id is 3, the highest UNIQUE id 4 and the
  // highest referring key 6, it becomes 5 and then 7.
  if (unique >= key_id) key_id = (uint16_t)(unique + 1);
  uint16_t keys = highest_in_rows(5, CAT_COLUMN(5, 3), row->primary_table_id, 2, -1, 0);
  if (keys >= key_id) key_id = (uint16_t)(keys + 1);
  row->key_id = key_id;
  RowId stored = {};
  if (!cat_systable_insert_row(&stored, 5, row, role, nullptr, nullptr)) {
    // The insert's own error is cleared so that the caller can report the returned status with the
    // role and table names.
    err_set(0);
    cat_update_end();
    cat_table_release(t);
    return FK_STATUS_ROLE_TAKEN;
  }
  IndexDef* fk = cat_fk_from_row(t, row, role);
  for (KeyColumnEntry* e = entries; e; e = e->next) {
    // The column rows carry the id chosen above, which ties them to the key row just stored.
    e->fk.key_id = key_id;
    e->fk.table_id = t->id;
    if (!cat_systable_insert_row(&e->row, 6, &e->fk, nullptr, nullptr, nullptr)) engine_assert_fail(50509);
    fk = cat_fk_column_from_row(t, fk, &e->fk);
  }
  // Resolved only once all columns are attached and before the build, which looks up the
  // referenced keys.
  cat_fk_resolve_primary(fk);
  // Every existing foreign row must find its referenced key now.
  uint8_t at_commit = (uint8_t)(fk->flags & INDEX_CHECK_AT_COMMIT);
  // The deferred check is switched off for the build so that a missing parent shows up now, not at
  // commit. The flag is put back afterwards, whether or not the build succeeded.
  fk->flags &= (uint8_t)~INDEX_CHECK_AT_COMMIT;
  s = btree_build_index(t, fk);
  fk->flags |= at_commit;
  if (s) {
    // At this point the definition isn't in the table's index list yet; linking happens only after
    // a successful build.
    ddl_drop_index_def(t, fk);
  } else {
    // At the head of the list, after the primary key (which stays first).
    IndexDef** at = &t->indexes;
    if (*at && ((*at)->flags & INDEX_PRIMARY_KEY)) at = &(*at)->next;
    fk->next = *at;
    *at = fk;
  }
  cat_update_end();
  cat_table_release(t);
  return s;
}

// The in-memory trigger list is thrown away and read again from the catalog, so pointers to the
// table's old triggers must not be kept across this call.
void ddl_reload_triggers(TableDef* table) {
  if (!table) return;
  cat_free_triggers(table);
  cat_load_triggers(table);
}

int16_t ddl_store_trigger_row(const TriggerDescription* d, Value* text, TableDef* primary, uint16_t foreign_table_id,
                              uint16_t foreign_key_id, uint16_t action) {
  CatalogState* st = cat_state();
  // The id is taken by raising the catalog's counter first; the failure path below lowers it again
  // so that a refused row uses up no number.
  uint16_t id = ++st->highest_trigger_id;
  StatementContext* c = tcur_systable_open(17);
  if (c) {
    static const char* const events[4] = {"I", "D", "U", "C"};
    const char* timing = d->timing == 2   ? "I"
                         : d->timing == 0 ? (d->row_flag ? "B" : "P")
                                          : (d->row_flag ? "A" : "S");
    static const char* const actions[3] = {"C", "N", "D"};
    tcur_column_assign_int(cat_system_column(99), (int16_t)id);
    tcur_column_assign_int(cat_system_column(100), (int16_t)primary->id);
    // The mask keeps the index within the four letters; event 3 is stored as C.
    tcur_column_assign_text(cat_system_column(101), events[d->event & 3]);
    tcur_column_assign_text(cat_system_column(102), timing);
    tcur_column_assign_int(cat_system_column(104), (int16_t)foreign_table_id);
    tcur_column_assign_int(cat_system_column(105), (int16_t)foreign_key_id);
    // An action code of 3 or more has no letter, and the column is left unassigned.
    if (action < 3) tcur_column_assign_text(cat_system_column(106), actions[action]);
    tcur_column_assign(cat_system_column(108), text);
    cat_row_insert(c);
    tcur_context_reset(c);
  }
  if (!c || error_now()) {
    st->highest_trigger_id--;
    // Replaces whatever error the insert left by the single trigger status.
    err_set(0);
    stmt_set_status(FK_STATUS_TRIGGER_REFUSED);
    return 0;
  }
  return 1;
}

// Generates the trigger's text from the request and stores it. Any event letter other than D is
// taken as an update of columns (3). Timing 0 with the row flag set is stored as B. Failure is
// reported only through the pending status.
void ddl_make_referential_trigger(RefActionRequest* r) {
  TriggerDescription d = {};
  d.event = r->event == 'D' ? 1 : 3;
  d.timing = 0;
  d.row_flag = 1;
  d.order = 0;
  cat_update_begin();
  StatementContext* c = tcur_systable_open(17);
  Value* text = c ? unparse_trigger_definition(r) : nullptr;
  if (text) {
    ddl_store_trigger_row(&d, text, r->primary, r->row->table_id, r->row->key_id, r->action);
    // The text belongs to this function and is released after the row has been stored.
    unparse_release_constant(text);
  } else {
    // An action is never dropped unsaid.
    stmt_set_status(FK_STATUS_TRIGGER_REFUSED);
  }
  if (c) tcur_systable_close(c);
  cat_update_end();
}

// Stores nothing for RESTRICT or no action. For the rest, all key columns are checked before the
// trigger is written, so a column that can't take the action leaves no trigger row behind.
void ddl_referential_action(uint8_t event, uint16_t action, ForeignKeyRowImage* row, KeyColumnEntry* entries,
                            IndexDef* referenced, TableDef* primary, TableDef* foreign) {
  if (action == FK_ACTION_RESTRICT || action == FK_NO_ACTION) return;
  if (ddl_is_declared_temp(foreign)) stmt_set_status_text(FK_STATUS_INCOMPATIBLE, name_of(foreign));
  // Also stops on an error left by an earlier call, so a failed update action keeps the delete
  // action from being stored after it.
  if (error_now()) return;
  for (KeyColumnEntry* e = entries; e; e = e->next) {
    ColumnDef* c = column_by_id(foreign, e->fk.column_id);
    if (!c) continue;
    // SET NULL needs every foreign column of the key to be nullable, not just one.
    if (action == FK_ACTION_SET_NULL && !(c->flags & COLUMN_NULLABLE)) {
      stmt_set_status_texts(FK_STATUS_NOT_NULLABLE, name_of(c), name_of(foreign));
      return;
    }
    if (action == FK_ACTION_SET_DEFAULT && !c->default_text) {
      stmt_set_status_texts(FK_STATUS_NO_DEFAULT, name_of(c), name_of(foreign));
      return;
    }
  }
  // The first trigger row needs the trigger tables and the trigger format
  // (asked of the statement's upgrade, carried out at its commit).
  if (!ddl_check_catalog_support()) return;
  upgrade_ensure_format_10();
  UserRecord* definer = user_find_by_number(foreign->creator);
  RefActionRequest r = {};
  r.event = event;
  r.row = row;
  r.action = action;
  r.entries = entries;
  r.referenced = referenced;
  r.primary = primary;
  r.foreign = foreign;
  r.definer = definer ? definer->name : nullptr;
  ddl_make_referential_trigger(&r);
  // Released only after the trigger is made, since the request borrows the name from this record.
  if (definer) user_release(definer);
}

// Works through the key records in order and stops at the first refusal, leaving the reason in the
// pending status. Each `break` relies on the cleanup after the loop to free the entries and
// release the primary table.
void ddl_create_foreign_keys(uint16_t foreign_id, ForeignKey* first) {
  Status s = 0;
  TableDef* foreign = cat_table_use(foreign_id, &s);
  if (!foreign) engine_assert_fail(55100);
  cat_load_table_indexes(foreign);
  KeyColumnEntry* entries = nullptr;
  TableDef* primary = nullptr;
  bool exclusive = false;
  // The primary table must be released in the way it is held: exclusively once the lock was
  // obtained, ordinarily before that. Clearing both variables makes a second call harmless.
  auto release_primary = [&]() {
    if (!primary) return;
    if (exclusive) cat_table_release_exclusive(primary);
    else cat_table_release(primary);
    primary = nullptr;
    exclusive = false;
  };
  for (ForeignKey* k = first; k; k = k->next) {
    const char* referenced_name = k->table && k->table->table ? k->table->table : "";
    // A key without a role name takes the name of the table it refers to.
    const char* role = k->role ? k->role : referenced_name;
    primary = table_lookup_checked(k->table ? k->table->owner : nullptr, referenced_name, PERM_INDEX);
    if (!primary) break;
    if (!ddl_fk_tables_compatible(primary, foreign)) {
      stmt_set_status_text(FK_STATUS_INCOMPATIBLE, role);
      break;
    }
    if (!ddl_is_declared_temp(primary)) cat_load_table_indexes(primary);
    IndexDef* referenced = ddl_find_referenced_index(primary, k->pairings);
    if (!referenced) {
      stmt_set_status_text(FK_STATUS_NO_KEY, name_of(primary));
      break;
    }
    // A table that refers to itself is not locked exclusively here, as it is already in use as the
    // foreign table.
    if (primary != foreign) {
      if (Status locked = cat_table_lock_exclusive(primary)) {
        lookup_status_report(locked, name_of(primary));
        // The raw status is set only if the report above left nothing pending, so a lock failure
        // is never silent.
        if (!err_pending()) stmt_set_status_text(locked, name_of(primary));
        break;
      }
      exclusive = true;
    }
    ForeignKeyRowImage row = {};
    row.table_id = foreign->id;
    row.primary_table_id = primary->id;
    row.root = referenced->root;
    set_flag(row.check_on_commit, (k->flags & FK_CHECK_ON_COMMIT) ? 'Y' : 'N');
    set_flag(row.nullable, (k->flags & FK_NOT_NULL) ? 'N' : 'Y');
    // One entry is made for each referenced key column, in key order. A foreign id of 0 marks it
    // as unpaired, which the matching depends on.
    for (uint16_t n = 0; n < referenced->key_count; n++) {
      KeyColumnEntry* e = ddl_key_entry_append(&entries);
      e->fk.table_id = foreign->id;
      e->fk.column_id = 0;
      // If the key part has no column pointer, the id comes from the low 15 bits of `id_order`:
      // 0x8003 gives 3.
      e->fk.primary_column_id = referenced->keys[n].column ? referenced->keys[n].column->column_id
                                                           : (uint16_t)(referenced->keys[n].id_order & 0x7FFF);
    }
    int16_t any_null = 0;
    uint16_t pairings = 0;
    const char* first_local = nullptr;
    int16_t null_allowed = (k->flags & FK_NOT_NULL) ? 0 : 1;
    for (KeyPairing* p = k->pairings; p && !error_now(); p = p->next) {
      if (!pairings) first_local = p->local;
      pairings++;
      any_null |= ddl_match_fk_column(foreign, p->local, primary, p->referenced, entries, null_allowed);
    }
    if (error_now()) break;
    // Too many pairings were already refused during matching, so this catches too few, such as two
    // for a three-column key.
    if (pairings && pairings != referenced->key_count) {
      stmt_set_status_text(FK_STATUS_INCOMPATIBLE, first_local);
      break;
    }
    // Does work only when no pairings were written: each key column is then paired with the
    // foreign column of the same name, which is added if absent. A full set of pairings has left
    // no entry at 0.
    for (KeyColumnEntry* e = entries; e && !error_now(); e = e->next) {
      if (e->fk.column_id) continue;
      ColumnDef* ref = column_by_id(primary, e->fk.primary_column_id);
      const char* name = name_of(ref);
      any_null |= ddl_match_fk_column(foreign, name, primary, name, entries, null_allowed);
    }
    // The key is recorded as nullable only if at least one of its foreign columns can hold NULL,
    // whatever the definition allowed.
    if (!any_null) set_flag(row.nullable, 'N');
    if (error_now()) break;
    // The foreign table's columns may have been replaced by an addition.
    if (Status made = ddl_create_foreign_key(&row, role, entries)) {
      stmt_set_status_texts(made, role, name_of(foreign));
      break;
    }
    ddl_referential_action('U', k->update_action, &row, entries, referenced, primary, foreign);
    ddl_referential_action('D', k->delete_action, &row, entries, referenced, primary, foreign);
    // The new triggers were written only to the catalog; reloading makes the primary table's
    // in-memory definition include them.
    ddl_reload_triggers(primary);
    // The list must be empty before the next key, whose entries are appended to the same variable.
    ddl_key_entries_free(&entries);
    release_primary();
    if (error_now()) break;
  }
  ddl_key_entries_free(&entries);
  release_primary();
  cat_table_release(foreign);
}

}  // extern "C"
