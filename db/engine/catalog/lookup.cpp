// Table lookup and use registration.
#include "engine/catalog/lookup.h"

#include <string.h>

#include "engine/catalog/catalog.h"
#include "engine/catalog/systables.h"
#include "engine/query/tcursor.h"
#include "engine/query/pexec.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/base/sched.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"

namespace {

// Having no connection counts as being on the system connection. Acquire and release both return
// early in that case, so neither registers nor gives back a use.
bool on_system() { return !conn_current || conn_current == conn_system; }
TableDef* db_tables() { return db_current ? static_cast<TableDef*>(db_current->catalog[0]) : nullptr; }
TableDef* temp_tables() { return conn_current ? conn_current->temp_tables : nullptr; }

TableDef* by_id(TableDef* list, uint16_t id) {
  for (TableDef* t = list; t; t = t->next)
    if (t->id == id) return t;
  return nullptr;
}

// Comparing pointers is enough because equal names share one entry of the name pool.
bool same_name(const TableDef* t, const NameEntry* name) { return name && t->name == name; }

// The walk of one owner from a start: the hit, or null; *marked when it
// ended at a marked definition of another creator.
TableDef* walk_owner(TableDef* from, uint16_t owner, const NameEntry* name, bool* marked) {
  *marked = false;
  for (TableDef* t = from; t; t = t->next) {
    if (!same_name(t, name)) continue;
    // The owner is tested before the mark, so a marked table that belongs to the wanted owner is
    // still a hit.
    if (t->creator == owner) return t;
    if (t->flags & TABLE_SEARCH_MARK) {
      *marked = true;
      return nullptr;
    }
  }
  return nullptr;
}

TableDef* acquired(TableDef* t, Status* out) {
  Status s = cat_table_acquire(t);
  if (out) *out = s;
  return s ? nullptr : t;
}

}  // namespace

extern "C" {

Status cat_table_acquire(TableDef* table) {
  if (on_system()) return STATUS_OK;
  // A nonzero owner is the handle of the connection holding the table exclusively. Its own further
  // uses pass; others get a conflict, unless the scheduler finds no such connection, in which case
  // the stale owner is cleared.
  if (table->owner && table->owner != conn_current->handle) {
    if (sched_set_blocker(table->owner)) return CAT_STATUS_LOCK_CONFLICT;
    table->owner = 0;  // the owner is gone
  }
  // Uses are counted twice: per connection in its use record and in total on the table. Two
  // acquires by one connection and one by another give records of 2 and 1 and a use_count of 3.
  if (TableUse* u = cat_table_use_find(table)) {
    u->count++;
    table->use_count++;
  } else {
    u = static_cast<TableUse*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(TableUse)));
    u->table = table;
    u->count = 1;
    u->next = conn_current->table_uses;
    conn_current->table_uses = u;
    table->use_count++;
    table->flags |= TABLE_PINNED;
  }
  return STATUS_OK;
}

TableUse* cat_table_use_find(TableDef* table) {
  if (!conn_current) return nullptr;
  for (TableUse* u = conn_current->table_uses; u; u = u->next)
    if (u->table == table) return u;
  return nullptr;
}

void cat_table_release(TableDef* table) {
  if (!table || on_system()) return;
  TableUse* u = cat_table_use_find(table);
  if (!u) return;
  // A release without a matching acquire is a fatal error for user tables but is passed over for
  // tables with lower ids.
  if (!u->count) {
    if (table->id >= CAT_FIRST_USER_TABLE) engine_assert_fail(52103);
    return;
  }
  // The record stays in the connection's list at count 0, and the next acquire finds and reuses
  // it; cat_table_use_drop is what removes it.
  u->count--;
  if (table->use_count) table->use_count--;
}

void cat_table_clear_owner(TableDef* table) {
  if (!table->owner) return;
  if (!conn_current || table->owner != conn_current->handle) engine_assert_fail(52104);
  table->owner = 0;
}

void cat_table_release_exclusive(TableDef* table) {
  cat_table_clear_owner(table);
  cat_table_release(table);
}

// The caller must already hold exactly one use, since a use_count of 1 is taken to be its own. A
// use by another connection, or a second one by the caller, makes it 2 and refuses the lock.
// System and temporary tables skip the count test but not the owner test.
Status cat_table_lock_exclusive(TableDef* table) {
  uint16_t self = conn_current ? conn_current->handle : 0;
  if (table->owner == self && self) return CAT_STATUS_LOCK_CONFLICT;  // no wait on oneself
  if (table->owner ||
      (table->use_count != 1 && table->id >= CAT_FIRST_USER_TABLE && table->kind != TABLE_KIND_TEMP)) {
    sched_set_blocker(table->owner);
    return CAT_STATUS_LOCK_CONFLICT;
  }
  table->owner = self;
  return STATUS_OK;
}

// Changes the connection's own count only; the table's use_count stays as it is. The old count is
// returned, which lets the caller put it back.
uint16_t cat_table_use_set_count(TableDef* table, uint16_t count) {
  TableUse* u = cat_table_use_find(table);
  if (!u) return 0;
  uint16_t old = u->count;
  u->count = count;
  return old;
}

// Removes the record whatever its count, leaving the table's use_count and pinned flag untouched.
void cat_table_use_drop(TableDef* table) {
  if (!conn_current) return;
  for (TableUse** p = &conn_current->table_uses; *p; p = &(*p)->next)
    if ((*p)->table == table) {
      TableUse* u = *p;
      *p = u->next;
      mem_free(u);
      return;
    }
}

TableDef* cat_table_use(uint16_t id, Status* out) {
  if (out) *out = STATUS_TABLE_NOT_FOUND;
  if (!db_current) return nullptr;
  // Temporary tables come first, then loaded tables, and only then the catalog, which can be read
  // only once its context is open.
  if (TableDef* t = by_id(temp_tables(), id)) return acquired(t, out);
  if (TableDef* t = by_id(db_tables(), id)) return acquired(t, out);
  if (cat_state()->contexts[1])
    if (TableDef* t = cat_load_table_by_id(id)) return acquired(t, out);
  return nullptr;
}

TableDef* cat_table_use_by_name(const uint16_t* owners, const char* name, Status* out) {
  if (out) *out = STATUS_TABLE_NOT_FOUND;
  if (!db_current || !name) return nullptr;
  // A name missing from the pool cannot belong to a loaded definition, so the search goes straight
  // to the catalog.
  NameEntry* entry = mem_name_find(name);
  if (entry) {
    for (TableDef* t = temp_tables(); t; t = t->next)
      if (same_name(t, entry)) return acquired(t, out);
    // First pass over the loaded tables.
    for (const uint16_t* o = owners; *o != CAT_OWNERS_END; o++) {
      bool marked = false;
      if (TableDef* t = walk_owner(db_tables(), *o, entry, &marked)) return acquired(t, out);
      // Without a mark, this owner may have a table of that name that is not loaded yet, so trying
      // the next owner could pick the wrong table. With owners 5 then 0 and only 0's unmarked
      // table loaded, the walk for 5 stops here and the catalog is read first.
      if (!marked) break;
    }
  }
  // The catalog's tables of that name.
  TableDef* first = cat_load_tables_by_name(name);
  if (!first) return nullptr;
  entry = first->name;
  // The mark survives only if no other table in the list has this name. It lets a later walk pass
  // on to the next owner without reading the catalog; with two tables of the name, both end up
  // unmarked.
  first->flags |= TABLE_SEARCH_MARK;
  for (TableDef* t = db_tables(); t; t = t->next)
    if (t != first && same_name(t, entry)) {
      first->flags &= (uint8_t)~TABLE_SEARCH_MARK;
      t->flags &= (uint8_t)~TABLE_SEARCH_MARK;
    }
  // Second and last pass.
  bool kept = (first->flags & TABLE_SEARCH_MARK) && first->kind != TABLE_KIND_TEMP;
  // Here an unmarked end does not stop the loop, because the catalog has now been read; owners are
  // tried in their given order and the first match wins.
  for (const uint16_t* o = owners; *o != CAT_OWNERS_END; o++) {
    bool marked = false;
    TableDef* from = kept ? first : (first->kind == TABLE_KIND_TEMP ? temp_tables() : db_tables());
    if (TableDef* t = walk_owner(from, *o, entry, &marked)) return acquired(t, out);
    if (first->kind == TABLE_KIND_TEMP && first->creator == *o) return acquired(first, out);
  }
  return nullptr;
}

TableDef* cat_table_use_by_key(uint16_t primary_table, uint16_t key_id, Status* out) {
  if (out) *out = STATUS_TABLE_NOT_FOUND;
  StatementContext* c = cat_state()->contexts[5];
  if (!c) return nullptr;
  Connection* saved = cat_enter_system_connection();
  tcur_key_equals(cat_system_column(CAT_COLUMN(5, 3)), &primary_table);
  tcur_key_equals(cat_system_column(CAT_COLUMN(5, 2)), &key_id);
  uint16_t foreign = 0;
  bool found = false;
  if (tcur_fetch_next(c)) {
    ValueVector* v = nullptr;
    const uint8_t* image = cat_read_catalog_row(cat_state()->builtin[5], pexec_current_row_id(c), &v);
    if (image) {
      foreign = reinterpret_cast<const ForeignKeyRowImage*>(image)->table_id;
      found = true;
    }
    vec_free(v);
    tcur_context_reset(c);
  }
  // The caller's connection must be back before cat_table_use runs, because a use taken on the
  // system connection is not registered.
  cat_leave_system_connection(saved);
  if (!found) return nullptr;
  TableDef* t = cat_table_use(foreign, out);
  if (t) cat_load_table_indexes(t);
  return t;
}

// Takes over the caller's use: on success the table comes back owned as well, and on refusal the
// use is released and null returned. A declared temporary table is reported as not found.
TableDef* ddl_lock_table_for_ddl(TableDef* table) {
  if (!table) return nullptr;
  const char* name = table->name ? table->name->text : "";
  if (table->kind == TABLE_KIND_TEMP && (table->flags & TABLE_DECLARED_TEMP)) {
    err_set_text(STATUS_TABLE_NOT_FOUND, name);
  } else if (Status s = cat_table_lock_exclusive(table)) {
    // A status already pending is kept, as it came first.
    if (!err_pending()) err_set_text(s, name);
  } else {
    return table;
  }
  cat_table_release(table);
  return nullptr;
}

TableDef* ddl_lock_table_by_id(uint16_t id) {
  Status s = 0;
  TableDef* t = cat_table_use(id, &s);
  if (!t) {
    if (!err_pending()) err_set_status_only(s);
    return nullptr;
  }
  return ddl_lock_table_for_ddl(t);
}

void ddl_unlock_table(TableDef* table) {
  if (table) cat_table_release_exclusive(table);
}

// Searches loaded definitions only and registers no use, so the caller must keep the table in use
// for as long as it holds the returned column.
ColumnDef* cat_column_by_name(uint16_t table_id, const char* name) {
  TableDef* t = by_id(temp_tables(), table_id);
  if (!t) t = by_id(db_tables(), table_id);
  NameEntry* entry = name ? mem_name_find(name) : nullptr;
  if (!t || !entry) return nullptr;
  for (ColumnDef* c = t->columns; c; c = c->next)
    if (c->name == entry) return c;
  return nullptr;
}

uint16_t cat_column_id_by_name(uint16_t table_id, const char* name) {
  ColumnDef* c = cat_column_by_name(table_id, name);
  // 0 stands for an unknown table or column.
  return c ? c->column_id : 0;
}

}  // extern "C"

// The floors below the catalog reach the lookup through storage/tabledef.h.
static const int cat_lookup_hooks = [] {
  // The lambda runs during static initialisation; the constant it sets exists only to make that
  // happen.
  tdef_table_use_hook = cat_table_use;
  tdef_table_release_hook = cat_table_release;
  return 0;
}();
