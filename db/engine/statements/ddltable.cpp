// Creating tables (see ddltable.h).
#include "engine/statements/ddltable.h"

#include <string.h>

#include "engine/catalog/catalog.h"
#include "engine/statements/ddlalter.h"
#include "engine/statements/ddldrop.h"
#include "engine/statements/fkey.h"
#include "engine/catalog/lookup.h"
#include "engine/statements/options.h"
#include "engine/catalog/perm.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/tran.h"
#include "engine/catalog/upgrade.h"
#include "engine/catalog/users.h"
#include "engine/values/collation.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/sql/reqparse.h"
#include "engine/sql/ptree.h"
#include "engine/base/status.h"
#include "engine/sql/unparse.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/txn.h"

namespace {

// Creates a table in a fixed order: key columns are marked NOT NULL, then come the table itself,
// its columns one by one, the UNIQUE constraints and last the foreign keys. A failure before the
// table exists just ends the statement; a later one drops the half-built table. Catalogued tables
// get a row and an id from the highest table id, declared temporary tables only a linked
// definition and an id from a separate counter. This variable is cleared at the start and set only
// when all steps succeeded.
uint16_t last_created = 0;

// A temporary table with the in-catalog flag is not declared: it gets a catalog row like a base
// table.
bool declared_flags(uint16_t flags) {
  return (flags & TABLE_DEF_TEMPORARY) && !(flags & DDL_TABLE_IN_CATALOG);
}

bool error_now() { return status_is_error(err_pending()) != 0; }

bool names_equal(const char* a, const char* b) { return a && b && coll_compare(a, b) == 0; }

const TableElement* column_named(const TableDefinition* d, const char* name) {
  for (const TableElement* e = d->columns; e; e = e->next)
    if (names_equal(e->column, name)) return e;
  return nullptr;
}

// Each name of the list a column of the definition, marked NOT NULL.
bool mark_key_columns(TableDefinition* d, ListNode* names) {
  for (ListNode* l = names; l; l = l->next) {
    const char* name = static_cast<const char*>(l->item);
    TableElement* e = const_cast<TableElement*>(column_named(d, name));
    if (!e) {
      stmt_set_status_text(DDL_STATUS_NO_KEY_COLUMN, name);
      return false;
    }
    // The column's row image later takes its nullable letter from this flag, so the marking has to
    // precede the creation of columns.
    e->flags |= ELEMENT_NOT_NULL;
  }
  return true;
}

bool in_list(ListNode* names, const char* name) {
  for (ListNode* l = names; l; l = l->next)
    if (names_equal(static_cast<const char*>(l->item), name)) return true;
  return false;
}

const char* table_name_of(const TableDefinition* d) { return d->table && d->table->table ? d->table->table : ""; }

void raise_format_7(bool declared) {
  if (!declared) upgrade_to_version_7();
}

}  // namespace

extern "C" {

uint16_t ddl_last_created_table(void) { return last_created; }

void ddl_column_row_image(ColumnRowImage* r, uint16_t table_id, const TableElement* e) {
  memset(r, 0, sizeof *r);
  r->table_id = table_id;
  // One-character strings with a length byte in front: [0] is the length 1, [1] the letter. The
  // column id stays 0 here and is filled in when the column is added.
  r->primary_key[0] = r->nullable[0] = 1;
  r->primary_key[1] = 'N';
  const DataTypeRecord* d = e->type;
  r->domain = d ? d->type : 0;
  // A length of -1 means none was given. DECIMAL then takes precision and scale from the options,
  // the three character types get width 1, and any other type carries the mark on as 0xFFFF, which
  // is -1 in 16 bits.
  if (d && d->length == -1) {
    if (d->type == TYPE_DECIMAL) {
      r->width = option_precision();
      r->scale = option_scale();
    } else if (d->type == TYPE_STRING || d->type == TYPE_FIXCHAR || d->type == TYPE_VARCHAR) {
      r->width = 1;
    } else {
      r->width = 0xFFFF;
    }
  } else if (d) {
    r->width = (uint16_t)d->length;
    r->scale = d->scale;
  }
  if (r->domain == TYPE_DATETIME || r->domain == TYPE_TIME) upgrade_to_version_7();
  r->nullable[1] = (e->flags & ELEMENT_NOT_NULL) ? 'N' : 'Y';
}

TableDef* cat_tabledef_new_temp(TableRowImage* image, const char* name, Value* text, const void* owner) {
  // On entry last_page is not a page but a flag: 1 asks for the rows to be deleted at commit. It
  // is cleared before the definition is built from the image, so that it is not taken for a page
  // number.
  bool delete_rows = image->last_page == 1;
  image->last_page = 0;
  TableDef* t = cat_temp_tabledef_new(reinterpret_cast<const uint8_t*>(image), name, owner);
  if (name && *name && !t->name) t->name = mem_name_intern_cstr(name);
  if (delete_rows) t->flags2 |= TXN_TABLE2_DELETE_AT_COMMIT;
  if (text && !(text->state & VAL_NULL) && text->d.data) {
    Status before = err_pending();
    StatementRecord* root = req_parse(text->d.data, REQ_START_CONDITION, nullptr);
    // The definition keeps the heap of the parsed text, so the tree lives as long as the heap
    // does. Text that does not parse leaves the table in place but marked invalid.
    if (root) t->text_heap = mem_heap_of(root);
    else t->flags2 |= CAT_TABLE_INVALID;
    // An error raised by the parse is not passed on, but one that was pending before the call must
    // survive.
    if (!before) err_set(0);
  }
  return t;
}

Status cat_create_declared_table(TableRowImage* image, const char* name, Value* text) {
  CatalogState* st = cat_state();
  image->primary_root = 0;
  image->row_count = 0;
  // The counter is lifted to the start value and then incremented, so the first id handed out is
  // CAT_TEMP_ID_START + 1.
  if (st->temp_id_counter < CAT_TEMP_ID_START) st->temp_id_counter = CAT_TEMP_ID_START;
  image->table_id = ++st->temp_id_counter;
  TableDef* t = cat_tabledef_new_temp(image, name, text, nullptr);
  // The indexes count as loaded from the start, because no catalog rows exist from which they
  // could be read.
  t->flags |= TABLE_DECLARED_TEMP | TABLE_INDEXES_LOADED;
  cat_tabledef_link(t);
  return 0;
}

TableDef* cat_create_declared_temp_table(TableDef* source) {
  CatalogState* st = cat_state();
  TableRowImage image = {};
  image.file_id = SLOT_TEMP;
  if (st->temp_id_counter < CAT_TEMP_ID_START) st->temp_id_counter = CAT_TEMP_ID_START;
  image.table_id = ++st->temp_id_counter;
  image.creator = source->creator;
  TableDef* t = cat_tabledef_new_temp(&image, "", nullptr, nullptr);
  t->flags |= TABLE_DECLARED_TEMP | TABLE_INDEXES_LOADED;
  // The columns in the same order (no defaults, no other indexes).
  ColumnDef* last = nullptr;
  for (ColumnDef* c = source->columns; c; c = c->next) {
    auto* copy = static_cast<ColumnDef*>(mem_alloc_default(sizeof(ColumnDef)));
    memcpy(copy, c, sizeof(ColumnDef));
    // The byte copy also took the source's pointers. The link and default text are cleared so that
    // the two definitions do not share them, and the pooled name gains a reference because both
    // will release it.
    copy->next = nullptr;
    copy->default_text = nullptr;
    if (copy->name) mem_name_addref(copy->name);
    if (last) last->next = copy;
    else t->columns = copy;
    last = copy;
  }
  t->column_count = source->column_count;
  t->nullable_count = source->nullable_count;
  cat_tabledef_link(t);
  return t;
}

void cat_tabledef_rename(TableDef* table, const char* name) {
  if (!table) return;
  if (table->name) mem_name_release(table->name);
  // A null or empty name leaves the table unnamed.
  table->name = name && *name ? mem_name_intern_cstr(name) : nullptr;
}

Status cat_create_table_row(TableRowImage* image, const char* name, Value* text, int16_t view) {
  CatalogState* st = cat_state();
  bool temp = image->file_id == SLOT_TEMP;
  bool global = false;
  if (temp) {
    // For a temporary table first_page arrives as a flag, 1 meaning global. It selects the type
    // text below and is reset to 0 before the row is stored.
    global = image->first_page == 1;
    image->file_id = 0;
  } else {
    cat_open_table_file(image->file_id);
    // Cleared for a base table only: a temporary table's last_page still carries the delete-rows
    // flag, which goes into the stored row.
    image->last_page = 0;
  }
  image->row_count = 0;
  // Saved before the view adjustment below, so that a failure undoes that step as well as the
  // increment.
  uint16_t highest = st->highest_table_id;
  // The first view of creator 0 thus gets id 101 if the highest id was still below 100.
  if (view && st->highest_table_id < 100 && image->creator == 0) st->highest_table_id = 100;
  uint16_t id = 0;
  if (image->creator != 0 || view || st->highest_table_id < CAT_FIRST_USER_TABLE) {
    id = ++st->highest_table_id;
  } else {
    static const char* const reserved[4] = {"SYSPROCEDURE", "SYSPROCPARM", "SYSTRIGGER", "SYSPROCPERM"};
    // These names have fixed ids, 15 to 18 in list order: SYSTRIGGER, at index 2, gets 17. The
    // highest table id is not moved for them.
    for (uint16_t i = 0; i < 4 && !id; i++)
      if (!strcmp(name, reserved[i])) id = (uint16_t)(15 + i);
    if (!id) id = ++st->highest_table_id;
  }
  image->primary_root = 0;
  image->first_page = 0;
  image->table_id = id;
  // Views and temporary tables get no page here; their first_page stays 0, which the failure path
  // relies on.
  if (!view && !temp) {
    cat_storage_first_page(image);
    if (!image->first_page) {
      st->highest_table_id = highest;
      return err_pending() ? err_pending() : STATUS(0, 0x0400);
    }
  }
  const char* type = view ? "VIEW" : temp ? (global ? "GBL TEMP" : "LCL TEMP") : "BASE";
  RowId row = {};
  if (cat_systable_insert_row(&row, 1, image, name, type, text)) {
    TableDef* t = cat_tabledef_from_rowid(&row);
    if (!t) return err_pending() ? err_pending() : DDL_STATUS_TABLE_TAKEN;
    // A table just created has no index rows to load.
    t->flags |= TABLE_INDEXES_LOADED;
    cat_tabledef_link(t);
    return 0;
  }
  // The name is taken: the highest id as it was, the first page freed.
  err_set(0);
  st->highest_table_id = highest;
  if (image->first_page) page_free_by_id(image->first_page);
  image->first_page = image->last_page = 0;
  return DDL_STATUS_TABLE_TAKEN;
}

// Returns 1 when the table was made, with its id in the image, and 0 otherwise. A null d means a
// view.
int16_t ddl_create_table_row(TableRowImage* image, const char* owner, const char* name, Value* text,
                             TableDefinition* d) {
  int32_t number = user_number_by_name(owner);
  if (number < 0) return 0;
  if (!user_is_dba_or_self((uint16_t)number)) {
    stmt_set_permission_error("create", name);
    return 0;
  }
  if (number == 0 || number == 2) {
    // For owners 0 and 2 being the owner is not enough: the login user must be number 0. The
    // effective user stands in if there is no login user, and without a connection the request is
    // refused.
    UserRecord* login = conn_current ? conn_current->login_user : nullptr;
    if (!login) login = conn_current ? conn_current->effective_user : nullptr;
    if (!login || login->number != 0) {
      stmt_set_permission_error("create", name);
      return 0;
    }
  }
  image->creator = (uint16_t)number;
  Status s = 0;
  if (d && (d->flags & TABLE_DEF_TEMPORARY)) {
    // The page fields carry options to the creating functions, which read them as flags: last_page
    // for deleting rows at commit, first_page for a global table.
    image->last_page = (d->flags & TABLE_DEF_DELETE_ROWS) ? 1 : 0;
    if (declared_flags(d->flags)) {
      s = cat_create_declared_table(image, name, text);
    } else {
      image->first_page = (d->flags & DDL_TABLE_GLOBAL) ? 1 : 0;
      s = cat_create_table_row(image, name, text, 0);
    }
  } else {
    s = cat_create_table_row(image, name, text, d ? 0 : 1);
  }
  if (s) {
    stmt_set_status_text(s, name);
    return 0;
  }
  return 1;
}

void ddl_create_unique_constraint(uint16_t creator, uint16_t table_id, uint16_t file_id, ListNode* columns,
                                  const char* table_name) {
  Status found = 0;
  TableDef* t = cat_table_use(table_id, &found);
  if (!t) return;
  raise_format_7(ddl_is_declared_temp(t));
  char name[128];
  size_t n = 0;
  // Appends a piece whole or not at all, keeping one byte of the 128 for the NUL. After the first
  // refusal nothing more is added, so a long name ends at a piece boundary.
  auto put = [&](const char* s) -> bool {
    size_t len = strlen(s);
    if (n + len > 127) return false;
    memcpy(name + n, s, len);
    n += len;
    return true;
  };
  // Columns are named in the order written, while the key entries are sorted by id: UNIQUE (b, a)
  // on t gives "t UNIQUE (b,a)".
  bool room = put(table_name) && put(" UNIQUE (");
  KeyColumnEntry* entries = nullptr;
  for (ListNode* l = columns; l; l = l->next) {
    const char* column = static_cast<const char*>(l->item);
    if (room && l != columns) room = put(",");
    if (room) room = put(column);
    KeyColumnEntry* e = ddl_key_entry_append(&entries);
    e->image.order[0] = 1;
    e->image.order[1] = 'A';
    for (ColumnDef* c = t->columns; c; c = c->next)
      if (c->name && names_equal(c->name->text, column)) e->image.column_id = c->column_id;
  }
  if (room) put(")");
  name[n] = 0;
  // Sorted by column id.
  for (bool moved = true; moved;) {
    moved = false;
    // A bubble sort that relinks nodes. After a swap the larger entry is next in line and moves
    // on: ids 3, 1, 2 become 1, 2, 3 in one pass, and a second pass finds nothing to move. Equal
    // ids are not swapped, so the loop ends with duplicates too.
    for (KeyColumnEntry** at = &entries; *at && (*at)->next; at = &(*at)->next) {
      KeyColumnEntry* a = *at;
      KeyColumnEntry* b = a->next;
      if (b->image.column_id < a->image.column_id) {
        a->next = b->next;
        b->next = a;
        *at = b;
        moved = true;
      }
    }
  }
  IndexRowImage image = {};
  image.table_id = table_id;
  image.file_id = file_id;
  image.creator = creator;
  image.unique[0] = 1;
  image.unique[1] = 'U';
  cat_table_release(t);
  // Failure is reported only through the pending status, which the caller tests after each
  // constraint.
  if (Status s = ddl_create_index(&image, name, entries)) stmt_set_status_texts(s, name, table_name);
  ddl_key_entries_free(&entries);
}

void ddl_create_table(TableDefinition* d) {
  last_created = 0;
  if (!d) return;
  bool declared = declared_flags(d->flags);
  const char* name = table_name_of(d);
  if (!declared) {
    tran_commit_before_ddl();
    if (error_now()) {
      tran_commit_after_ddl();
      return;
    }
    if (!user_has_authority(USER_RESOURCE)) {
      stmt_set_permission_error("create", name);
      tran_commit_after_ddl();
      return;
    }
  }
  // Every exit from here on goes through this, so that the commit step before the statement is
  // matched by the one after it. A declared table has neither.
  auto finish = [&]() {
    if (!declared) tran_commit_after_ddl();
  };
  // Nothing is created yet, so an unknown key column needs no clean-up.
  if (!mark_key_columns(d, d->primary_key)) return finish();
  for (ListNode* u = d->uniques; u; u = u->next)
    if (!mark_key_columns(d, static_cast<ListNode*>(u->item))) return finish();
  TableRowImage image = {};
  image.file_id = (d->flags & TABLE_DEF_TEMPORARY) && !d->reserved ? SLOT_TEMP : 0;
  Value* check = nullptr;
  if (d->check) {
    check = unparse_to_value(d->check);
    raise_format_7(declared);
  }
  const char* owner = d->table ? d->table->owner : nullptr;
  int16_t made = ddl_create_table_row(&image, owner, name, check, d);
  if (check) unparse_release_constant(check);
  if (!made) return finish();
  uint16_t id = image.table_id;
  for (TableElement* e = d->columns; e && !error_now(); e = e->next) {
    ColumnRowImage row;
    ddl_column_row_image(&row, id, e);
    uint8_t* text = nullptr;
    if (e->default_value) {
      text = unparse_expression(e->default_value);
      raise_format_7(declared);
    }
    // Each key column makes the primary key anew: for PRIMARY KEY (a, b) it is built on a, then
    // rebuilt on a and b.
    if (in_list(d->primary_key, e->column)) row.primary_key[1] = 'Y';
    Status s = ddl_add_column_with_key(&row, e->column, text);
    if (text) unparse_release_text(text);
    if (s) {
      ddl_drop_table_by_id(id);
      // An error already pending is kept; the returned status is raised only if there is none.
      if (!error_now()) stmt_set_status_text(s, e->column);
      return finish();
    }
  }
  Status found = 0;
  TableDef* t = cat_table_use(id, &found);
  // Taken from the definition, not from the image, whose file id is set to 0 for a catalogued
  // temporary table.
  uint16_t file_id = t ? t->file_id : 0;
  if (t) cat_table_release(t);
  for (ListNode* u = d->uniques; u && !error_now(); u = u->next)
    ddl_create_unique_constraint(image.creator, id, file_id, static_cast<ListNode*>(u->item), name);
  // Read before the foreign keys are created, as their referential triggers can raise it.
  uint16_t triggers = cat_state()->highest_trigger_id;
  if (d->foreign_keys && !error_now()) ddl_create_foreign_keys(id, d->foreign_keys);
  // Catches errors from the column loop, the constraints and the foreign keys alike, since each of
  // these steps stops or is skipped once an error is pending.
  if (error_now()) {
    ddl_drop_table_by_id(id);
    // The trigger rows go with the statement's rollback, and their ids
    // with them: a database that had no trigger still has none.
    cat_state()->highest_trigger_id = triggers;
  } else {
    last_created = id;
  }
  finish();
}

}  // extern "C"
