// Altering tables and creating indexes (see ddlalter.h).
#include "engine/statements/ddlalter.h"

#include <string.h>

#include "engine/catalog/catalog.h"
#include "engine/statements/ddldrop.h"
#include "engine/catalog/lookup.h"
#include "engine/query/tcursor.h"
#include "engine/query/pexec.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/base/status.h"
#include "engine/storage/btree.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/rowimage.h"
#include "engine/storage/tablescan.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"

namespace {

// Names are interned, so equality is decided by comparing entry pointers, not text. A name absent
// from the name table cannot belong to a column, and a null on either side counts as no match.
bool same_name(const ColumnDef* c, const char* name) {
  if (!c->name || !name) return false;
  NameEntry* e = mem_name_find(name);
  return e ? e == c->name : false;
}

// Column ids, unlike positions, stay the same when a list is renumbered, so this is how a column
// is matched between the old table and its altered copy. Null when the id is gone.
ColumnDef* column_by_id(TableDef* t, uint16_t id) {
  for (ColumnDef* c = t->columns; c; c = c->next)
    if (c->column_id == id) return c;
  return nullptr;
}

// A long text value (the stored default), null for none.
Value* long_text(const char* text) {
  // The host form that type_from_host reads here is a 4-byte length followed by the text without
  // its terminator: "abc" takes 7 bytes with n = 3. The caller owns the returned value and frees
  // it with val_free.
  if (!text) return nullptr;
  uint32_t n = (uint32_t)strlen(text);
  uint8_t* host = static_cast<uint8_t*>(mem_alloc_default((uint16_t)(4 + n)));
  memcpy(host, &n, 4);
  memcpy(host + 4, text, n);
  Value* v = val_new(nullptr, 0);
  val_set_type(v, TYPE_LONG_VARCHAR, 32767, 0);
  type_from_host(v, host, 0);
  v->state = VAL_VALID;
  mem_free(host);
  return v;
}

// Frees just what ddl_copy_tabledef made separately: the columns and the struct itself. Indexes,
// triggers and storage are shared with the original table and must survive. Key columns that were
// bound to the copy have to be pointed back at the table first (see restore_indexes).
void free_copy(TableDef* copy) {
  cat_free_columns(copy);
  mem_free(copy);
}

// ---- Checks (on the copy) -------------------------------------------------------------

void unlink_column(TableDef* t, ColumnDef* c) {
  ColumnDef* before = nullptr;
  // The search runs again to learn the predecessor, since the list is singly linked. A null
  // predecessor means the column is the head.
  ddl_find_column_link(t, c->name ? c->name->text : nullptr, &before);
  if (before) before->next = c->next;
  else t->columns = c->next;
  c->next = nullptr;
}

// Adds the column to the copy and completes the clause's row (id, width), which write_clause later
// inserts into the catalog as it stands. Flags in row images are tested at their second byte, [1].
Status check_add(TableDef* copy, ColumnClause* k) {
  ColumnRowImage* r = &k->row;
  if (r->primary_key[1] == 'Y' && r->nullable[1] == 'Y') return DDL_STATUS_KEY_NULLABLE;
  // A NOT NULL column is refused as soon as the table holds rows, whether or not the clause has a
  // default text. Tables with ids up to 7 are exempt.
  if (r->nullable[1] != 'Y' && copy->storage && copy->storage->row_count && copy->id > 7)
    return DDL_STATUS_TABLE_HAS_ROWS;
  if (ddl_find_column_link(copy, k->name, nullptr)) return DDL_STATUS_NAME_TAKEN;
  // The new id is one past the highest in the copy, so columns added by earlier clauses count too:
  // ids 1, 2 and 5 give 6, and the gap at 3 is not reused.
  uint16_t highest = 0;
  for (ColumnDef* c = copy->columns; c; c = c->next)
    if (c->column_id > highest) highest = c->column_id;
  r->column_id = (uint16_t)(highest + 1);
  cat_column_default_width(r);
  ColumnDef* c = cat_column_from_row(copy, r, k->name, k->default_text);
  // Copied columns carry their old position here; -1 marks a column that has no counterpart in the
  // old rows.
  c->source_column = -1;
  return 0;
}

// The name is looked up in the copy, so a clause sees the effect of the clauses before it. The id
// found goes into the clause's row, where write_clause and unwrite take it as the catalog key.
Status check_existing(TableDef* copy, ColumnClause* k, ColumnDef** out) {
  ColumnDef* c = ddl_find_column_link(copy, k->name, nullptr);
  if (!c) return DDL_STATUS_NO_COLUMN;
  k->row.column_id = c->column_id;
  *out = c;
  return 0;
}

// Finds every index keyed on the column. With refuse set any such index is an error; otherwise
// just a constraint's index is, and an ordinary one is marked for rebuilding. The copy shares its
// IndexDefs with the original table, so the marks show up there as well and must be cleared if the
// alteration is abandoned.
Status mark_indexes_of(TableDef* t, const ColumnDef* c, bool refuse) {
  for (IndexDef* ix = t->indexes; ix; ix = ix->next)
    for (uint16_t i = 0; i < ix->key_count; i++)
      if ((ix->keys[i].id_order & 0x7FFF) == c->column_id) {
        if (refuse || (ix->flags & INDEX_CONSTRAINT)) return DDL_STATUS_KEY_COLUMN;
        ix->flags |= INDEX_REBUILD;
      }
  return 0;
}

// The low 15 bits of id_order are the column id and the top bit is separate: 0x8003 and 0x0003
// both name column 3.
bool in_unique_constraint(TableDef* t, const ColumnDef* c) {
  for (IndexDef* ix = t->indexes; ix; ix = ix->next)
    if ((ix->flags & (INDEX_UNIQUE | INDEX_CONSTRAINT)) == (INDEX_UNIQUE | INDEX_CONSTRAINT))
      for (uint16_t i = 0; i < ix->key_count; i++)
        if ((ix->keys[i].id_order & 0x7FFF) == c->column_id) return true;
  return false;
}

// Handles two kinds of change: with a domain of 0 just the nullability changes, otherwise the type
// does. A refusal may leave the copy half changed, which does no harm because the caller then
// discards it.
Status check_modify(TableDef* copy, ColumnClause* k) {
  ColumnDef* c = nullptr;
  if (Status s = check_existing(copy, k, &c)) return s;
  // The column is taken out of the count first and put back below if it ends up nullable, so the
  // count is right for all four transitions.
  if (c->flags & COLUMN_NULLABLE) copy->nullable_count--;
  if (k->row.domain) {
    cat_column_default_width(&k->row);
    if (k->row.domain < TYPE_CODES && TypeTable[k->row.domain]) {
      // A scratch value works out the type descriptor and the encoded size for the domain, width
      // and scale; the column takes both over.
      Value* v = val_new(nullptr, 0);
      val_set_type(v, k->row.domain, k->row.width, k->row.scale);
      c->type = v->type;
      c->length = v->size;
      val_free(v);
    }
    c->flags = (uint8_t)((c->flags & ~COLUMN_FIXED_SIZE) | ((c->type->kind & TYPE_KIND_FIXED) ? COLUMN_FIXED_SIZE : 0));
    // In a type change 'Y' means "leave as it is": on a NOT NULL column it turns into 'N' here, so
    // the type form can drop nullability but not grant it. The clause's row is corrected too,
    // because write_clause stores it.
    if (k->row.nullable[1] == 'Y') k->row.nullable[1] = (c->flags & COLUMN_NULLABLE) ? 'Y' : 'N';
    if ((c->type->kind & TYPE_KIND_STRING) && k->row.width > 254) copy->flags |= TABLE_LONG_VALUES;
    if (Status s = mark_indexes_of(copy, c, false)) return s;
  }
  if (k->row.nullable[1] == 'Y') {
    c->flags |= COLUMN_NULLABLE;
    copy->nullable_count++;
    // Tested against the resulting state, so a type change that keeps a column nullable passes
    // through the same check as an explicit one.
    if ((c->flags & COLUMN_PRIMARY_KEY) || in_unique_constraint(copy, c)) return DDL_STATUS_KEY_NULLABLE;
  } else {
    c->flags &= (uint8_t)~COLUMN_NULLABLE;
  }
  return 0;
}

// Refuses a column that is in any index key or named by a trigger in any of the 12 lists. All
// checks come before the unlinking, since the column is freed from the copy here; the original
// table still has its own.
Status check_delete(TableDef* copy, ColumnClause* k) {
  ColumnDef* c = nullptr;
  if (Status s = check_existing(copy, k, &c)) return s;
  if (Status s = mark_indexes_of(copy, c, true)) return s;
  for (uint16_t list = 0; list < 12; list++)
    for (TriggerDef* g = copy->triggers[list]; g; g = g->next)
      for (TriggerColumn* tc = g->columns; tc; tc = tc->next)
        if (tc->column_id == c->column_id) return DDL_STATUS_TRIGGER_COLUMN;
  unlink_column(copy, c);
  if (c->flags & COLUMN_NULLABLE) copy->nullable_count--;
  copy->column_count--;
  mem_name_release(c->name);
  mem_free(c->default_text);
  mem_free(c);
  return 0;
}

// The flag can be set or cleared, but in both cases the column must be NOT NULL. The column is
// unlinked and linked again after the flag has changed, so that cat_column_link chooses its place
// with the new flag in force.
Status check_key_flag(TableDef* copy, ColumnClause* k) {
  ColumnDef* c = nullptr;
  if (Status s = check_existing(copy, k, &c)) return s;
  if (c->flags & COLUMN_NULLABLE) return DDL_STATUS_KEY_NULLABLE;
  c->flags = (uint8_t)((c->flags & ~COLUMN_PRIMARY_KEY) | (k->row.primary_key[1] == 'Y' ? COLUMN_PRIMARY_KEY : 0));
  unlink_column(copy, c);
  cat_column_link(copy, c);
  return 0;
}

Status run_check(TableDef* copy, ColumnClause* k) {
  switch (k->kind) {
    case DDL_CLAUSE_ADD: return check_add(copy, k);
    case DDL_CLAUSE_MODIFY: return check_modify(copy, k);
    case DDL_CLAUSE_DELETE: return check_delete(copy, k);
    case DDL_CLAUSE_KEY_FLAG: return check_key_flag(copy, k);
    default: return DDL_STATUS_NO_COLUMN;
  }
}

// ---- Catalog writers ---------------------------------------------------------------------

// The column's row of table 2 fixed for writing, null when missing.
uint8_t* column_row(uint16_t table_id, uint16_t column_id) {
  CatalogState* st = cat_state();
  StatementContext* c = st->contexts[2];
  if (!c) return nullptr;
  tcur_key_equals(cat_system_column(CAT_COLUMN(2, 1)), &table_id);
  tcur_key_equals(cat_system_column(CAT_COLUMN(2, 2)), &column_id);
  uint8_t* image = nullptr;
  if (tcur_fetch_next(c)) {
    // The row id is copied out before the reset, because the pointer leads into the context's own
    // state.
    RowId row = *pexec_current_row_id(c);
    tcur_context_reset(c);
    image = cat_systable_find_for_update(2, &row);
  }
  return image;
}

// A column row a writer changed in place, with its image before.
struct WrittenRow {
  // A column_id of 0 means no row was changed in place. A delete leaves it 0 and sets deleted
  // instead; its id is then found in before.
  uint16_t table_id, column_id;
  ColumnRowImage before;
  bool deleted;  // the row was deleted (in place): written again on failure
};

// Applies one checked clause to the catalog and records in written what is needed to take it back.
// Relies on run_check having filled in the clause's column id.
Status write_clause(TableDef* t, ColumnClause* k, WrittenRow* written) {
  // Reset before anything can fail, since the array is not cleared when allocated and unwrite
  // reads the failing clause's entry too.
  written->column_id = 0;
  written->deleted = false;
  // A declared temporary table has no catalog rows, so there is nothing to write or to undo.
  if (ddl_is_declared_temp(t)) return 0;
  switch (k->kind) {
    case DDL_CLAUSE_ADD: {
      Value* d = long_text(k->default_text);
      int16_t ok = cat_systable_insert_row(nullptr, 2, &k->row, k->name, nullptr, d);
      if (d) val_free(d);
      if (ok) return 0;
      Status s = err_pending();
      return s ? s : DDL_STATUS_NAME_TAKEN;
    }
    case DDL_CLAUSE_DELETE:
      // The image is saved and the page released before the delete, which finds the row again by
      // its keys.
      if (uint8_t* image = column_row(k->row.table_id, k->row.column_id)) {
        memcpy(&written->before, image, sizeof written->before);
        cat_release_row_page(image);
        written->table_id = k->row.table_id;
        written->deleted = true;
      }
      ddl_delete_catalog_rows(CAT_COLUMN(2, 1), k->row.table_id, CAT_COLUMN(2, 2), k->row.column_id);
      return err_pending();
    case DDL_CLAUSE_MODIFY:
    case DDL_CLAUSE_KEY_FLAG: {
      uint8_t* image = column_row(k->row.table_id, k->row.column_id);
      if (!image) return err_pending() ? err_pending() : DDL_STATUS_NO_COLUMN;
      auto* r = reinterpret_cast<ColumnRowImage*>(image);
      written->table_id = k->row.table_id;
      written->column_id = k->row.column_id;
      // Saved before the first byte changes, so unwrite can put the whole row back.
      written->before = *r;
      if (k->kind == DDL_CLAUSE_KEY_FLAG) {
        // Each kind touches just its own part of the row: the key flag here, the nullability when
        // no domain is given, and otherwise the whole row.
        memcpy(r->primary_key, k->row.primary_key, 2);
      } else if (!k->row.domain) {
        memcpy(r->nullable, k->row.nullable, 2);
      } else {
        // The clause's row replaces the stored one except for what a type change does not decide:
        // the column id, the key flag and the statistic are carried over from the stored row.
        ColumnRowImage keep = k->row;
        keep.column_id = r->column_id;
        memcpy(keep.primary_key, r->primary_key, 2);
        keep.statistic = r->statistic;
        memcpy(r, &keep, sizeof keep);
      }
      cat_release_row_page(image);
      return err_pending();
    }
    default: return 0;
  }
}

// Puts back what the writers before the failing one wrote: the rows they
// changed in place get their old images; the rows of add clauses go with
// the rollback to the mark when the undo log is on (their inserts are
// logged), else here.
void unwrite(TableDef* t, ColumnClause* first, ColumnClause* failed, const WrittenRow* written) {
  // Called inside the cat_update_begin/cat_update_end pair and before the rollback to the mark.
  // The pending error is set aside so that the catalog calls start without one, and is put back at
  // the end.
  if (ddl_is_declared_temp(t)) return;
  Status pending = err_pending();
  err_set(0);
  uint16_t i = 0;
  // The failing writer too may have changed its row before its error.
  for (ColumnClause* k = first; k; k = k->next, i++) {
    if (written[i].deleted) {
      // written again after the rollback (rewrite_deleted)
    } else if (written[i].column_id) {
      if (uint8_t* image = column_row(written[i].table_id, written[i].column_id)) {
        memcpy(image, &written[i].before, sizeof written[i].before);
        cat_release_row_page(image);
      }
    } else if (k != failed && k->kind == DDL_CLAUSE_ADD && !(db_current->options[0] & DBO1_UNDO)) {
      // Without the undo log the rollback would not remove these inserts. The failing add is left
      // out because its own insert did not take place.
      ddl_delete_catalog_rows(CAT_COLUMN(2, 1), k->row.table_id, CAT_COLUMN(2, 2), k->row.column_id);
    }
    // Entries after the failing clause were never filled in and must not be read.
    if (k == failed) break;
  }
  err_set(0);
  err_set_status_only(pending);
}

// The column rows delete clauses before the failing one deleted (in place),
// written again in place after the rollback to the mark, with the name and
// default of the unchanged table's column.
void rewrite_deleted(TableDef* t, ColumnClause* first, ColumnClause* failed, const WrittenRow* written) {
  // Must run after the rollback and while the original table still has its columns, as the name
  // and default come from there and not from the altered copy.
  Status pending = err_pending();
  err_set(0);
  uint16_t i = 0;
  for (ColumnClause* k = first; k && k != failed; k = k->next, i++) {
    if (!written[i].deleted) continue;
    ColumnDef* c = column_by_id(t, written[i].before.column_id);
    Value* d = long_text(c ? c->default_text : nullptr);
    ColumnRowImage image = written[i].before;
    // In place, as the delete was, with no undo record: the statement's
    // own rollback leaves it.
    cat_update_begin();
    cat_systable_insert_row_as(nullptr, 2, &image, c && c->name ? c->name->text : k->name, nullptr, d, 0);
    cat_update_end();
    if (d) val_free(d);
    // An error on one row is cleared so that the remaining rows are still written.
    err_set(0);
  }
  err_set_status_only(pending);
}

// The indexes back on the unchanged table after the rows were rolled back.
void restore_indexes(TableDef* t, const uint16_t* marked, uint16_t count) {
  for (IndexDef* ix = t->indexes; ix; ix = ix->next)
    for (uint16_t i = 0; i < count; i++)
      if (marked[i] == ix->id) ix->flags |= INDEX_REBUILD;
  Status pending = err_pending();
  err_set(0);
  if (ddl_rebuild_indexes(t)) engine_assert_fail(50501);
  err_set_status_only(pending);
}

// A system table's context holds references to the columns the alteration
// freed: it is opened again over the new list.  Tables 1-7 keep theirs for
// the database's life (the connection's use of the table stands in for the
// context's while the old one is freed and the new one registered, so the
// table's count ends as it was; the table stays pinned); tables 8-18 only
// when one is open.
void reopen_system_context(TableDef* t) {
  if (t->id == 0 || t->id >= CAT_FIRST_USER_TABLE) return;
  CatalogState* st = cat_state();
  if (t->id <= CAT_BUILTIN_TABLES) {
    uint16_t own = cat_table_use_set_count(t, 2);
    tcur_systable_attach(t);
    t->flags |= TABLE_PINNED;
    cat_table_use_set_count(t, own ? own : 1);
  } else if (st->contexts[t->id]) {
    // The context of such a table is attached under the system connection, and the caller's
    // connection is put back right after.
    Connection* saved = cat_enter_system_connection();
    tcur_systable_attach(t);
    cat_leave_system_connection(saved);
  }
}

}  // namespace

extern "C" {

// Such a table lives without catalog rows; the functions here use this test to skip catalog reads
// and writes. Null gives 0.
int16_t ddl_is_declared_temp(const TableDef* t) {
  return t && t->kind == TABLE_KIND_TEMP && (t->flags & TABLE_DECLARED_TEMP) ? 1 : 0;
}

// Returns the column or null. The predecessor is stored even when nothing matches: it is then the
// last column, or null for an empty list, so look at the return value first.
ColumnDef* ddl_find_column_link(TableDef* t, const char* name, ColumnDef** previous) {
  ColumnDef* before = nullptr;
  ColumnDef* c = t->columns;
  while (c && !same_name(c, name)) {
    before = c;
    c = c->next;
  }
  if (previous) *previous = before;
  return c;
}

// Replaces the row's width, and for decimals the scale, with what the type makes of them. A domain
// outside the type table leaves the row untouched.
void cat_column_default_width(ColumnRowImage* r) {
  if (r->domain >= TYPE_CODES || !TypeTable[r->domain]) return;
  Value* v = val_new(nullptr, 0);
  val_set_type(v, r->domain, r->width, r->scale);
  type_set_size(v, r->width, r->scale);
  if (TypeTable[r->domain]->code == TYPE_DECIMAL) {
    // A decimal's size packs precision into the low byte and scale into the high one: 0x0205 gives
    // width 5 and scale 2.
    r->width = (uint16_t)(v->size & 0xFF);
    r->scale = (uint16_t)(v->size >> 8);
  } else {
    r->width = v->size;
  }
  val_free(v);
}

// Appends at the tail and returns the zeroed entry for the caller to fill. List order matters:
// ddl_create_index numbers the key columns by it.
KeyColumnEntry* ddl_key_entry_append(KeyColumnEntry** head) {
  auto* e = static_cast<KeyColumnEntry*>(mem_alloc_default(sizeof(KeyColumnEntry)));
  memset(e, 0, sizeof *e);
  while (*head) head = &(*head)->next;
  *head = e;
  return e;
}

// Leaves the head null, so the list can be filled again or freed twice without effect.
void ddl_key_entries_free(KeyColumnEntry** head) {
  while (KeyColumnEntry* e = *head) {
    *head = e->next;
    mem_free(e);
  }
}

// Only the columns are copied in depth, each with its own name reference and default text. The
// other pointers, the index list among them, are shared with the original, so a change to an
// IndexDef made through the copy also changes the table. Release the result with free_copy.
TableDef* ddl_copy_tabledef(TableDef* t) {
  auto* copy = static_cast<TableDef*>(mem_alloc_default(sizeof(TableDef)));
  memcpy(copy, t, sizeof *copy);
  copy->replay_index = nullptr;
  copy->columns = nullptr;
  ColumnDef* last = nullptr;
  for (ColumnDef* c = t->columns; c; c = c->next) {
    auto* n = static_cast<ColumnDef*>(mem_alloc_default(sizeof(ColumnDef)));
    memcpy(n, c, sizeof *n);
    n->next = nullptr;
    if (n->name) mem_name_addref(n->name);
    if (c->default_text) {
      size_t len = strlen(c->default_text);
      n->default_text = static_cast<char*>(mem_alloc(nullptr, MEM_TAG_BYTES, (uint16_t)(len + 1)));
      memcpy(n->default_text, c->default_text, len + 1);
    }
    // Remembers where the column stood in the old table; the copy is renumbered later, and
    // row_convert_table is given both tables.
    n->source_column = (int16_t)c->position;
    if (last) last->next = n;
    else copy->columns = n;
    last = n;
  }
  return copy;
}

void ddl_clear_rebuild_marks(TableDef* t) {
  for (IndexDef* ix = t->indexes; ix; ix = ix->next) ix->flags &= (uint8_t)~INDEX_REBUILD;
}

// Rebinds the key columns of all indexes to this table's columns and refills the trees of the
// marked ones. On an error the marks stay and later indexes are not yet rebound; ddl_alter_table
// then calls restore_indexes.
Status ddl_rebuild_indexes(TableDef* t) {
  for (IndexDef* ix = t->indexes; ix; ix = ix->next) {
    bool marked = (ix->flags & INDEX_REBUILD) != 0;
    if (marked) btree_empty_index(ix, 0);
    // A foreign key's words hold the referenced (primary) column ids: its
    // own columns are found by the column they named before.
    for (uint16_t i = 0; i < ix->key_count; i++) {
      uint16_t id = (ix->flags & INDEX_FOREIGN_KEY)
                        ? (ix->keys[i].column ? ix->keys[i].column->column_id : 0)
                        : (uint16_t)(ix->keys[i].id_order & 0x7FFF);
      if (ColumnDef* c = column_by_id(t, id)) ix->keys[i].column = c;
    }
    cat_index_key_prefix(ix);
    if (marked) {
      uint8_t at_commit = (uint8_t)(ix->flags & INDEX_CHECK_AT_COMMIT);
      // The build runs with the check at commit switched off, and the flag is put back before the
      // status is looked at, so a failed build does not lose it.
      ix->flags &= (uint8_t)~INDEX_CHECK_AT_COMMIT;
      Status s = btree_build_index(t, ix);
      ix->flags |= at_commit;
      if (s) return s;
    }
  }
  ddl_clear_rebuild_marks(t);
  return 0;
}

// Runs all clauses as one change: check them on a copy, convert the rows, rebuild the indexes,
// write the catalog, then move the copy into place. The original's columns stay intact until the
// last step, which is what makes each earlier failure reversible. All clauses apply to the first
// one's table.
Status ddl_alter_table(ColumnClause* first) {
  if (!first) return 0;
  txn_take_commit_lock();
  Status s = 0;
  TableDef* t = cat_table_use(first->row.table_id, &s);
  if (!t) engine_assert_fail(50500);
  // Loaded before copying, so that the copy shares the full list and the checks see every index.
  cat_load_table_indexes(t);
  TableDef* copy = ddl_copy_tabledef(t);
  for (ColumnClause* k = first; k && !s; k = k->next) {
    k->row.table_id = t->id;
    s = run_check(copy, k);
  }
  if (s) {
    ddl_clear_rebuild_marks(t);
    free_copy(copy);
    cat_table_release(t);
    return s;
  }
  // The marks set through the copy are visible here because the index list is shared. The ids are
  // kept because a successful rebuild clears the marks, and a later catalog failure needs them
  // again.
  uint16_t marked[64], count = 0;
  for (IndexDef* ix = t->indexes; ix && count < 64; ix = ix->next)
    if (ix->flags & INDEX_REBUILD) marked[count++] = ix->id;
  // The conversion writes each new column at its place in the new list.
  cat_number_columns(copy);
  // Taken before the first stored change, so one rollback covers the conversion, the index trees
  // and the logged catalog inserts.
  uint32_t mark = undo_mark();
  cache_begin_bulk_change(1);
  s = row_convert_table(t, copy);
  // No index has been rebuilt or rebound yet, so clearing the marks is enough here; the later
  // failures need restore_indexes.
  if (s) {
    cache_end_bulk_change();
    txn_rollback_to_mark(mark);
    ddl_clear_rebuild_marks(t);
    free_copy(copy);
    cat_table_release(t);
    return s;
  }
  cat_number_columns(copy);
  s = ddl_rebuild_indexes(copy);
  cache_end_bulk_change();
  if (s) {
    txn_rollback_to_mark(mark);
    restore_indexes(t, marked, count);
    free_copy(copy);
    cat_table_release(t);
    return s;
  }
  // The catalog rows, each writer's status looked at: a failure puts the
  // rows and the indexes back as they were.
  uint16_t clauses = 0;
  for (ColumnClause* k = first; k; k = k->next) clauses++;
  auto* written = static_cast<WrittenRow*>(mem_alloc_default((uint16_t)(clauses * sizeof(WrittenRow))));
  cat_update_begin();
  uint16_t i = 0;
  ColumnClause* failed = nullptr;
  for (ColumnClause* k = first; k && !s; k = k->next, i++) {
    s = write_clause(t, k, &written[i]);
    if (s) {
      failed = k;
      // Runs before the rollback, while the deleted rows have to wait until after it
      // (rewrite_deleted).
      unwrite(t, first, k, written);
    }
  }
  cat_update_end();
  if (s) {
    // A writer may return a status without leaving one pending; it is set here so that the error
    // is reported either way.
    if (!err_pending()) err_set_status_only(s);
    txn_rollback_to_mark(mark);
    rewrite_deleted(t, first, failed, written);
    mem_free(written);
    restore_indexes(t, marked, count);
    free_copy(copy);
    cat_table_release(t);
    return s;
  }
  mem_free(written);
  // The indexes already point at the copy's columns, so the old ones can go. The contents are then
  // copied over the old struct, which keeps its address: pointers to the TableDef held elsewhere
  // stay valid.
  cat_free_columns(t);
  copy->next = t->next;
  memcpy(t, copy, sizeof *t);
  mem_free(copy);
  // The key counts follow the table only now.
  cat_sync_nullable_count(t);
  reopen_system_context(t);
  cat_table_release(t);
  return 0;
}

// Builds a single add clause and runs it through ddl_alter_table, then makes the primary key if
// the column belongs to it. The default text starts after one leading byte. On success of the
// alteration the row goes back to the caller with the assigned column id and width.
Status ddl_add_column_with_key(ColumnRowImage* row, const char* name, const uint8_t* default_text) {
  ColumnClause k = {};
  k.kind = DDL_CLAUSE_ADD;
  k.name = name;
  k.default_text = default_text ? reinterpret_cast<const char*>(default_text + 1) : nullptr;
  k.row = *row;
  Status s = ddl_alter_table(&k);
  if (s) return s;
  Status found = 0;
  TableDef* t = cat_table_use(k.row.table_id, &found);
  if (!t) return found;
  if (k.row.primary_key[1] == 'Y') s = ddl_add_primary_key(t);
  cat_table_release(t);
  *row = k.row;
  return s;
}

// Gives the table an empty primary tree and fills it from the rows. An existing key keeps its
// definition and is just emptied; otherwise a tree and a definition are made, and for tables with
// a catalog row the root is recorded there.
Status ddl_add_primary_key(TableDef* t) {
  t->flags |= TABLE_HAS_PRIMARY_KEY;
  if (IndexDef* pk = cat_primary_key_of(t)) {
    btree_empty_index(pk, 0);
  } else if (ddl_is_declared_temp(t)) {
    TableRowImage image = {};
    image.primary_root = btree_create(t);
    cat_primary_key_new(t, reinterpret_cast<const uint8_t*>(&image));
  } else {
    uint8_t* raw = cat_systable_find_for_update(1, &t->catalog_row);
    if (!raw) return err_pending() ? err_pending() : DDL_STATUS_NO_COLUMN;
    auto* r = reinterpret_cast<TableRowImage*>(raw);
    // A separate image carries the real root to the definition, because for a temporary table the
    // stored row gets 1 instead.
    TableRowImage image = *r;
    image.primary_root = btree_create(t);
    cat_primary_key_new(t, reinterpret_cast<const uint8_t*>(&image));
    // Each connection's instance of a temporary table makes its own tree.
    r->primary_root = t->kind == TABLE_KIND_TEMP ? 1 : image.primary_root;
    cat_release_row_page(raw);
  }
  cat_primary_key_load(t);
  // Looked up again after the load; if there is still no key, nothing needs building and the
  // result is 0.
  IndexDef* pk = cat_primary_key_of(t);
  return pk ? btree_build_index(t, pk) : 0;
}

// One past the highest id in use: 1 and 4 give 5. The catalog's indexes are loaded first, as an id
// missing from the list could otherwise be given out twice.
uint16_t ddl_next_index_id(TableDef* t) {
  if (!ddl_is_declared_temp(t)) cat_load_table_indexes(t);
  uint16_t highest = 0;
  for (IndexDef* ix = t->indexes; ix; ix = ix->next)
    if (ix->id > highest) highest = ix->id;
  return (uint16_t)(highest + 1);
}

// Writes the catalog rows, builds the definition and its tree, and links it into the table last.
// The caller's image and entries are filled in on the way with ids, root and sequence numbers, and
// stay the caller's to free.
Status ddl_create_index(IndexRowImage* image, const char* name, KeyColumnEntry* entries) {
  Status s = 0;
  TableDef* t = cat_table_use(image->table_id, &s);
  if (!t) engine_assert_fail(50506);
  image->index_id = ddl_next_index_id(t);
  bool declared = ddl_is_declared_temp(t);
  PageId root = 0;
  if (t->kind == TABLE_KIND_TEMP) {
    // The catalog row of a temporary table's index names no tree; the tree is created further
    // down, for this instance alone.
    image->root = 0;
    image->file_id = 0;
  } else {
    image->file_id = t->file_id;
    image->root = root = btree_create(t);
  }
  if (!declared && !cat_systable_insert_row(nullptr, 3, image, name, nullptr, nullptr)) {
    // The root page was allocated before the insert and has no owner yet, so it is given back. The
    // insert's own error is replaced by the returned status.
    if (root) page_free_by_id(root);
    err_set(0);
    cat_table_release(t);
    return DDL_STATUS_INDEX_TAKEN;
  }
  uint16_t n = 0;
  for (KeyColumnEntry* e = entries; e; e = e->next) n++;
  IndexDef* ix = cat_index_def_alloc(t, n);
  ix->flags = (uint8_t)((ix->flags & ~(INDEX_CONSTRAINT | INDEX_PRIMARY_KEY)) | INDEX_ORDINARY);
  // 'N' makes a plain index, 'U' the index of a unique constraint, and any other letter a unique
  // index.
  if (image->unique[1] == 'N') ix->flags &= (uint8_t)~INDEX_UNIQUE;
  else if (image->unique[1] == 'U') ix->flags |= INDEX_CONSTRAINT | INDEX_UNIQUE;
  else ix->flags |= INDEX_UNIQUE;
  ix->id = image->index_id;
  ix->owner = image->creator;
  ix->root = t->kind == TABLE_KIND_TEMP ? btree_create(t) : root;
  if (name) ix->name = mem_name_intern_cstr(name);
  uint16_t sequence = 0;
  for (KeyColumnEntry* e = entries; e; e = e->next, sequence++) {
    e->image.table_id = t->id;
    e->image.index_id = ix->id;
    e->image.sequence = sequence;
    if (!declared && !cat_systable_insert_row(&e->row, 4, &e->image, nullptr, nullptr, nullptr))
      engine_assert_fail(50507);
    // Sequence numbers start at 0 and any order letter but 'D' means ascending.
    cat_index_set_column(ix, column_by_id(t, e->image.column_id), sequence, e->image.order[1] != 'D');
  }
  cat_index_key_prefix(ix);
  // Built before it is linked, so a failure such as a duplicate key leaves the table's index list
  // as it was and just the new definition has to be dropped.
  s = btree_build_index(t, ix);
  if (s) {
    ddl_drop_index_def(t, ix);
    cat_table_release(t);
    return s;
  }
  // At the head of the list, after the primary key.
  IndexDef** at = &t->indexes;
  if (*at && ((*at)->flags & INDEX_PRIMARY_KEY)) at = &(*at)->next;
  ix->next = *at;
  *at = ix;
  cat_table_release(t);
  return 0;
}

}  // extern "C"
