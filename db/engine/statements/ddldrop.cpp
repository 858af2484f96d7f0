// Dropping tables and keys (see ddldrop.h).
#include "engine/statements/ddldrop.h"

#include "engine/catalog/catrows.h"
#include "engine/statements/ddlalter.h"
#include "engine/statements/fkey.h"
#include "engine/statements/dml.h"
#include "engine/catalog/lookup.h"
#include "engine/catalog/systables.h"
#include "engine/query/tcursor.h"
#include "engine/query/pexec.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/base/status.h"
#include "engine/storage/btree.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"
#include "engine/storage/rowimage.h"
#include "engine/storage/tablepage.h"

namespace {

uint16_t table_of(uint16_t g) {
  for (uint16_t n = 1; n <= CAT_SYSTEM_TABLES; n++)
    if (g >= cat_systable_base[n] && g < cat_systable_base[n + 1]) return n;
  return 0;
}

// The row and its keys in every index of the loaded system table.
void delete_in_place(TableDef* t, const RowId* row) {
  ValueVector* r = vec_for_table(t);
  row_read_values(row, t, r);
  for (IndexDef* ix = t->indexes; ix; ix = ix->next) {
    ValueVector* keys = dml_index_keys(ix, r);
    btree_delete(t, ix, keys, row);
    mem_free(keys);
  }
  vec_free(r);
  row_delete_now(row, t);
}

// Rows of tables 8-18 are written through the row operations of the
// statement's connection (undo records and all), so they are deleted the
// same way: a statement that stores a trigger row and then fails and drops
// its table leaves, after its rollback, neither the row nor a hole.
uint16_t delete_logged(uint16_t n, uint16_t g, uint16_t key, uint16_t g2, uint16_t key2) {
  cat_update_begin();
  uint16_t count = 0;
  for (int guard = 0; guard < 65536 && !status_is_error(err_pending()); guard++) {
    StatementContext* c = tcur_systable_open(n);
    if (!c) break;
    tcur_key_equals(cat_system_column(g), &key);
    if (g2) tcur_key_equals(cat_system_column(g2), &key2);
    cat_row_fetch_all(c);
    bool found = tcur_fetch_next(c) != 0;
    if (found && cat_row_delete_current(c)) count++;
    tcur_context_reset(c);
    if (!found) break;
  }
  cat_update_end();
  return count;
}

// The (foreign table, key id) pairs of the foreign keys that refer to the
// primary table (and, with a root, to that tree), at most `room`.
uint16_t keys_referencing(uint16_t primary, PageId root, uint16_t (*pairs)[2], uint16_t room) {
  CatalogState* st = cat_state();
  Connection* saved = cat_enter_system_connection();
  uint16_t count = 0;
  StatementContext* c = tcur_systable_open(5);
  if (c) {
    tcur_key_equals(cat_system_column(CAT_COLUMN(5, 3)), &primary);
    while (count < room && tcur_fetch_next(c)) {
      ValueVector* v = nullptr;
      const uint8_t* raw = cat_read_catalog_row(st->builtin[5], pexec_current_row_id(c), &v);
      if (raw) {
        auto* r = reinterpret_cast<const ForeignKeyRowImage*>(raw);
        if (!root || r->root == root) {
          pairs[count][0] = r->table_id;
          pairs[count][1] = r->key_id;
          count++;
        }
      }
      vec_free(v);
    }
    tcur_context_reset(c);
  }
  cat_leave_system_connection(saved);
  return count;
}

// Unlinks and frees the loaded referential triggers of one foreign key.
void drop_loaded_triggers(TableDef* primary, uint16_t foreign_table, uint16_t key) {
  for (uint16_t i = 0; i < 12; i++) {
    // The list rebuilt without them (the definition's fields are packed:
    // no pointer into it is taken).
    TriggerDef* head = nullptr;
    TriggerDef* last = nullptr;
    for (TriggerDef* trigger = primary->triggers[i]; trigger;) {
      TriggerDef* next = trigger->next;
      if (trigger->foreign_table == foreign_table && trigger->foreign_key == key) {
        cat_free_trigger_def(trigger);
      } else {
        trigger->next = nullptr;
        if (last) last->next = trigger;
        else head = trigger;
        last = trigger;
      }
      trigger = next;
    }
    primary->triggers[i] = head;
  }
}

}  // namespace

extern "C" {

void ddl_delete_fk_rows(uint16_t foreign_table, uint16_t key_id) {
  ddl_delete_catalog_rows(CAT_COLUMN(6, 1), foreign_table, CAT_COLUMN(6, 2), key_id);
  if (cat_state()->highest_trigger_id)
    ddl_delete_catalog_rows(CAT_COLUMN(17, 6), foreign_table, CAT_COLUMN(17, 7), key_id);
  ddl_delete_catalog_rows(CAT_COLUMN(5, 1), foreign_table, CAT_COLUMN(5, 2), key_id);
}

void ddl_delete_fks_referencing(uint16_t primary, PageId root) {
  for (;;) {
    uint16_t pairs[16][2];
    uint16_t n = keys_referencing(primary, root, pairs, 16);
    for (uint16_t i = 0; i < n; i++) ddl_delete_fk_rows(pairs[i][0], pairs[i][1]);
    if (n < 16) break;
  }
}

void cat_drop_fk_defs(uint16_t table_id, PageId root) {
  if (!db_current) return;
  for (TableDef* t = *reinterpret_cast<TableDef**>(&db_current->catalog[0]); t; t = t->next) {
    for (IndexDef** at = &t->indexes; *at;) {
      IndexDef* ix = *at;
      if ((ix->flags & (INDEX_CONSTRAINT | INDEX_FOREIGN_KEY)) == (INDEX_CONSTRAINT | INDEX_FOREIGN_KEY) &&
          ix->owner == table_id && (!root || ix->root == root)) {
        *at = ix->next;
        if (t->replay_index == ix) t->replay_index = nullptr;
        cat_free_index_def(ix);
      } else {
        at = &ix->next;
      }
    }
  }
}

uint16_t ddl_delete_catalog_rows(uint16_t g, uint16_t key, uint16_t g2, uint16_t key2) {
  uint16_t n = table_of(g);
  if (!n) return 0;
  if (n > CAT_BUILTIN_TABLES) return delete_logged(n, g, key, g2, key2);
  Connection* saved = cat_enter_system_connection();
  cat_update_begin();
  uint16_t count = 0;
  Status s = 0;
  TableDef* t = cat_table_use(n, &s);
  if (t) cat_load_table_indexes(t);
  for (;;) {
    StatementContext* c = t ? tcur_systable_open(n) : nullptr;
    if (!c) break;
    tcur_key_equals(cat_system_column(g), &key);
    if (g2) tcur_key_equals(cat_system_column(g2), &key2);
    RowId row = {};
    bool found = tcur_fetch_next(c) != 0;
    if (found) row = *pexec_current_row_id(c);
    tcur_context_reset(c);
    if (!found) break;
    delete_in_place(t, &row);
    count++;
  }
  cat_update_end();
  cat_leave_system_connection(saved);
  return count;
}

void ddl_delete_index_rows(uint16_t table_id, uint16_t index_id) {
  ddl_delete_catalog_rows(CAT_COLUMN(4, 1), table_id, CAT_COLUMN(4, 2), index_id);
  ddl_delete_catalog_rows(CAT_COLUMN(3, 1), table_id, CAT_COLUMN(3, 2), index_id);
}

void ddl_delete_table_dependents(uint16_t id) {
  ddl_delete_catalog_rows(CAT_COLUMN(11, 1), id, 0, 0);
  ddl_delete_catalog_rows(CAT_COLUMN(10, 1), id, 0, 0);
  // A database without triggers never opens the trigger table.
  if (cat_state()->highest_trigger_id) ddl_delete_catalog_rows(CAT_COLUMN(17, 2), id, 0, 0);
  ddl_delete_fks_referencing(id, 0);
}

void ddl_drop_index_def(TableDef* t, IndexDef* ix) {
  bool declared = ddl_is_declared_temp(t) != 0;
  if (ix->flags & INDEX_FOREIGN_KEY) {
    // Its entries live in the referenced tree.
    btree_delete_index_entries(t->id, ix);
    if (!declared) ddl_delete_fk_rows(t->id, ix->id);
    // The referential triggers of this key loaded on the primary table go
    // with their rows.
    for (TableDef* p = *reinterpret_cast<TableDef**>(&db_current->catalog[0]); p; p = p->next)
      if (p->id == ix->owner) drop_loaded_triggers(p, t->id, ix->id);
    if (ix->owner == t->id) drop_loaded_triggers(t, t->id, ix->id);
  } else {
    btree_empty_index(ix, 1);
    bool referenced_tree = (ix->flags & INDEX_PRIMARY_KEY) ||
                           (ix->flags & (INDEX_UNIQUE | INDEX_CONSTRAINT)) == (INDEX_UNIQUE | INDEX_CONSTRAINT);
    if (!declared && referenced_tree) ddl_delete_fks_referencing(t->id, ix->root);
    if (!(ix->flags & INDEX_PRIMARY_KEY) && !declared) ddl_delete_index_rows(t->id, ix->id);
  }
  if (t->replay_index == ix) t->replay_index = nullptr;
  cat_free_index_def(ix);
}

void cat_recompute_max_table_id(uint16_t dropped) {
  CatalogState* st = cat_state();
  if (st->highest_table_id != dropped) return;
  uint16_t greatest = cat_max_id_in_systable(1, CAT_COLUMN(1, 1));
  if (st->highest_table_id == dropped) st->highest_table_id = greatest;
}

int16_t ddl_drop_table_by_id(uint16_t id) {
  Status s = 0;
  TableDef* t = cat_table_use(id, &s);
  if (!t) engine_assert_fail(50504);
  bool declared = ddl_is_declared_temp(t) != 0;
  if (!declared) {
    cat_load_table_indexes(t);
    ddl_delete_table_dependents(id);
    // No loaded table keeps a foreign key that refers to this one.
    cat_drop_fk_defs(id, 0);
  }
  while (IndexDef* ix = t->indexes) {
    t->indexes = ix->next;
    ix->next = nullptr;
    ddl_drop_index_def(t, ix);
  }
  if (t->flags & TABLE_VIEW) cat_table_text_load(t);
  if (!declared) {
    ddl_delete_catalog_rows(CAT_COLUMN(2, 1), id, 0, 0);
    ddl_delete_catalog_rows(CAT_COLUMN(1, 1), id, 0, 0);
  }
  if (t->storage && t->storage->first_page) tscan_truncate_table(t, 1);
  cat_table_release(t);
  cat_table_use_drop(t);
  cat_tabledef_free(t);
  if (!declared) cat_recompute_max_table_id(id);
  return 0;
}

}  // extern "C"
