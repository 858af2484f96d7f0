// Catalog definitions and the catalog services of the storage engine.
#include "engine/catalog/catalog.h"

#include "engine/catalog/procdef.h"

#include <string.h>

#include "engine/catalog/systables.h"

#include "engine/base/typeops.h"
#include "engine/base/conn.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"
#include "engine/storage/pagemap.h"
#include "engine/storage/tablepage.h"

namespace {

// The database's table list lives in the first of the catalog's blocks.
TableDef** cat_table_list() { return reinterpret_cast<TableDef**>(&db_current->catalog[0]); }

// The new record counts no user: cat_tabledef_new raises use_count afterwards, and
// cat_temp_tabledef_new sets it to 1. Without a current database the threshold is 100, as for
// pages under 2048 bytes.
TableStorage* cat_storage_new() {
  auto* s = static_cast<TableStorage*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(TableStorage)));
  s->page_count = TABLE_NOT_COUNTED;
  s->hint_threshold = db_current && db_current->page_size >= 2048 ? 200 : 100;
  return s;
}

void cat_storage_drop(TableStorage* s) {
  // Each definition sharing the record drops one use; only the last one releases the page map and
  // the record itself.
  if (!s || --s->use_count) return;
  if (s->page_map) chain_release_tree(s->page_map);
  mem_free(s);
}

// Temporary tables hang on the current connection and other tables on the current database, so the
// matching one must be set before a definition is linked or freed.
TableDef** cat_list_of(TableDef* table) {
  return table->kind == TABLE_KIND_TEMP ? &conn_current->temp_tables : cat_table_list();
}

}  // namespace

extern "C" {

// A definition with its fields from a row image, no storage yet.
static TableDef* tabledef_alloc(const void* owner, uint16_t id, uint16_t creator, uint16_t file_id, const char* name,
                                uint8_t kind) {
  auto* t = static_cast<TableDef*>(mem_alloc(owner, CAT_TAG_TABLE, sizeof(TableDef)));
  t->id = id;
  t->creator = creator;
  t->file_id = file_id;
  t->name = name ? mem_name_intern_cstr(name) : nullptr;
  t->kind = kind;
  t->flags = TABLE_PINNED;
  return t;
}

// Row images hold numbers low byte first and are read bytewise, so no alignment is needed: the
// bytes 0x34, 0x12 give 0x1234.
static uint16_t image_u16(const uint8_t* image, int at) { return (uint16_t)(image[at] | image[at + 1] << 8); }
static uint32_t image_u32(const uint8_t* image, int at) {
  return (uint32_t)image[at] | (uint32_t)image[at + 1] << 8 | (uint32_t)image[at + 2] << 16 |
         (uint32_t)image[at + 3] << 24;
}

// The image holds the table id at offset 0, file id at 2, row count at 4, first page at 8, last
// page at 12, primary key root at 16 and creator at 20. cat_tabledef_make fills the same layout.
TableDef* cat_tabledef_new(const void* owner, const uint8_t* image, const char* name) {
  uint16_t id = image_u16(image, 0);
  TableDef* t = tabledef_alloc(owner, id, image_u16(image, 20), image_u16(image, 2), name, TABLE_KIND_BASE);
  if (id >= 1 && id <= 7) t->storage = cat_builtin_storage(id);
  if (!t->storage) t->storage = cat_storage_new();
  TableStorage* s = t->storage;
  // From the third user on, the record keeps the pages and counts it already has, so a row image
  // read later does not overwrite them.
  if (++s->use_count <= 2) {
    // The first and second user take the pages and the count of the row.
    s->first_page = image_u32(image, 8);
    s->last_page = s->last_page_stored = image_u32(image, 12);
    s->row_count = s->row_count_stored = image_u32(image, 4);
    // The real free space is not read here; half a page is noted as an estimate, 2048 bytes for a
    // 4096-byte page. The second test keeps a one-page table from being noted twice.
    uint16_t half = db_current ? (uint16_t)(db_current->page_size / 2) : 0;
    if (s->first_page) row_note_page_space(s, s->first_page, half);
    if (s->last_page && s->last_page != s->first_page) row_note_page_space(s, s->last_page, half);
  }
  cat_primary_key_new(t, image);
  return t;
}

TableDef* cat_tabledef_make(const void* owner, uint16_t id, uint16_t creator, uint16_t file_id, const char* name) {
  // A new definition of a table already in the database's list (a changed
  // definition) shares its storage record.
  for (TableDef* e = db_current ? *cat_table_list() : nullptr; e; e = e->next)
    if (e->id == id && e->storage) {
      TableDef* t = tabledef_alloc(owner, id, creator, file_id, name, TABLE_KIND_BASE);
      // On this path no row image is applied, so the page numbers and row counts in the shared
      // record stay as they are. The use added here is given back by cat_tabledef_free.
      t->storage = e->storage;
      t->storage->use_count++;
      return t;
    }
  // All other fields stay zero, which means no pages, no rows and no primary key root, so
  // cat_primary_key_new adds no index.
  uint8_t image[CAT_ROW_IMAGE_SIZE] = {};
  image[0] = (uint8_t)id;
  image[1] = (uint8_t)(id >> 8);
  image[2] = (uint8_t)file_id;
  image[3] = (uint8_t)(file_id >> 8);
  image[20] = (uint8_t)creator;
  image[21] = (uint8_t)(creator >> 8);
  return cat_tabledef_new(owner, image, name);
}

void cat_primary_key_new(TableDef* table, const uint8_t* image) {
  PageId root = image_u32(image, 16);
  if (!root || table->id == CAT_WORK_TABLE_ID) return;
  // The record starts with no key entries because the columns may not be known yet;
  // cat_primary_key_load fills them in later.
  IndexDef* ix = cat_index_def_alloc(table, 0);
  ix->root = root;
  if (table->name) ix->name = mem_name_intern_cstr(table->name->text);
  cat_primary_key_link(table, ix);
  table->flags |= TABLE_HAS_PRIMARY_KEY;
}

// The primary key has to be first in the list, since cat_primary_key_of looks only at the head.
// Other indexes go to the tail through cat_index_append.
void cat_primary_key_link(TableDef* table, IndexDef* index) {
  index->next = table->indexes;
  table->indexes = index;
}

IndexDef* cat_primary_key_of(TableDef* table) {
  IndexDef* ix = table->indexes;
  return ix && (ix->flags & INDEX_PRIMARY_KEY) ? ix : nullptr;
}

void cat_primary_key_load(TableDef* table) {
  IndexDef* ix = cat_primary_key_of(table);
  if (!ix) return;
  uint16_t n = 0;
  // cat_column_link keeps key columns in front in column id order, so n numbers the key parts in
  // that order. Each call may move the index to a larger block, so ix must take the returned
  // pointer.
  for (ColumnDef* c = table->columns; c; c = c->next)
    if (c->flags & COLUMN_PRIMARY_KEY) ix = cat_index_set_key(table, ix, c, n++, 1);
  ix->key_count = n;
  ix->nullable_count = table->nullable_count;
  // The prefix is worked out from key_count and the key entries, so both must be final before this
  // call.
  cat_index_key_prefix(ix);
  ix->flags2 |= INDEX_KEYS_RESOLVED;
}

void cat_tabledef_link(TableDef* table) {
  TableDef** list = cat_list_of(table);
  table->next = *list;
  *list = table;
}

void cat_tabledef_free(TableDef* table) {
  if (!table) return;
  TableDef** list = cat_list_of(table);
  if (*list == table) {
    *list = table->next;
  } else {
    // A table that was never linked is simply not found, and the rest of the definition is still
    // freed.
    for (TableDef* e = *list; e; e = e->next)
      if (e->next == table) {
        e->next = table->next;
        break;
      }
  }
  cat_free_columns(table);
  for (IndexDef* i = table->indexes; i;) {
    IndexDef* next = i->next;
    cat_free_index_def(i);
    i = next;
  }
  table->indexes = nullptr;
  cat_storage_drop(table->storage);
  if (table->text_heap) {
    cat_table_text_load(table);
    MemHeap* heap = table->text_heap;  // the field lies unaligned in the packed record
    mem_heap_destroy(&heap);
    table->text_heap = nullptr;
  }
  cat_free_triggers(table);
  if (table->name) mem_name_release(table->name);
  mem_free(table);
}

// Key columns come before all others, and each group is sorted by column id. With key 3 and plain
// columns 1, 2, 5 in the list, a new plain column 4 passes 3, 1 and 2 and stops before 5. The list
// must already be in this order.
void cat_column_link(TableDef* table, ColumnDef* column) {
  bool key = (column->flags & COLUMN_PRIMARY_KEY) != 0;
  ColumnDef* prev = nullptr;
  ColumnDef* e = table->columns;
  for (; e; prev = e, e = e->next) {
    bool e_key = (e->flags & COLUMN_PRIMARY_KEY) != 0;
    if ((!e_key && key) || (e_key == key && e->column_id > column->column_id)) break;
  }
  column->next = e;
  if (prev) prev->next = column;
  else table->columns = column;
}

uint16_t cat_number_columns(TableDef* table) {
  uint16_t n = 0;
  for (ColumnDef* c = table->columns; c; c = c->next) c->position = n++;
  return n;
}

ColumnDef* cat_column_new(TableDef* table, uint16_t column_id, uint16_t type_code, uint16_t width, uint16_t scale,
                          uint8_t flags) {
  auto* c = static_cast<ColumnDef*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(ColumnDef)));
  c->type = TypeTable[type_code];
  c->column_id = column_id;
  c->position = 0xFFFF;
  c->source_column = -1;
  // The caller's COLUMN_FIXED_SIZE bit is ignored; the column's type alone decides it.
  c->flags = (uint8_t)(flags & ~COLUMN_FIXED_SIZE);
  if (c->type->kind & TYPE_KIND_FIXED) c->flags |= COLUMN_FIXED_SIZE;
  // The declared length as the type's own set-size gives it.
  Value probe = {};
  // A throwaway value on the stack takes the width and scale, so the stored length follows the
  // type's own rules and not the raw width.
  probe.type = c->type;
  c->type->init(&probe, width, scale);
  c->type->set_size(&probe, width, scale);
  c->length = probe.size;
  cat_column_link(table, c);
  table->column_count++;
  if (c->flags & COLUMN_NULLABLE) table->nullable_count++;
  if ((c->type->kind & TYPE_KIND_STRING) && width > 254) table->flags |= TABLE_LONG_VALUES;
  // The new column may have landed in the middle of the list and shifted the ones behind it, so
  // all positions are assigned again. Until then its position is 0xFFFF.
  cat_number_columns(table);
  return c;
}

IndexDef* cat_index_def_alloc(TableDef* table, uint16_t key_count) {
  auto* i = static_cast<IndexDef*>(
      mem_alloc(nullptr, MEM_TAG_BYTES, (uint16_t)(sizeof(IndexDef) + key_count * sizeof(IndexKeyColumn))));
  // A new index is marked as a primary key by default; a caller making any other kind must replace
  // these flags.
  i->flags = INDEX_UNIQUE | INDEX_CONSTRAINT | INDEX_PRIMARY_KEY;
  i->owner = table->creator;
  i->key_count = key_count;
  return i;
}

void cat_index_append(TableDef* table, IndexDef* index) {
  index->next = nullptr;
  if (!table->indexes) {
    table->indexes = index;
  } else {
    IndexDef* e = table->indexes;
    while (e->next) e = e->next;
    e->next = index;
  }
}

IndexDef* cat_index_def_new(TableDef* table, uint16_t key_count) {
  IndexDef* i = cat_index_def_alloc(table, key_count);
  cat_index_append(table, i);
  return i;
}

void cat_index_set_column(IndexDef* index, ColumnDef* column, uint16_t n, int16_t ascending) {
  index->keys[n].column = column;
  // The low 15 bits carry the column id and the ascending flag is added to them, so an id above
  // 0x7FFF would be cut.
  index->keys[n].id_order = (uint16_t)((column->column_id & 0x7FFF) | (ascending ? INDEX_KEY_ASCENDING : 0));
}

// Returns the index to use from now on. If entry n does not fit, the old block is freed and
// pointers to it become stale: with key_count 1 and n 3, the new block has four entries, of which
// 1 and 2 are still empty.
IndexDef* cat_index_set_key(TableDef* table, IndexDef* index, ColumnDef* column, uint16_t n, int16_t ascending) {
  if (n >= index->key_count) {
    // Grown to hold entry n; the skipped entries are zero.
    uint16_t size = (uint16_t)(sizeof(IndexDef) + (n + 1) * sizeof(IndexKeyColumn));
    auto* grown = static_cast<IndexDef*>(mem_alloc(nullptr, MEM_TAG_BYTES, size));
    memcpy(grown, index, sizeof(IndexDef) + index->key_count * sizeof(IndexKeyColumn));
    // Set after the copy, which brings over the old count along with the name, flags and list
    // link.
    grown->key_count = (uint16_t)(n + 1);
    // The list link and replay_index are moved to the new block before the old one is freed.
    // Without a table, the caller must update its own pointers.
    if (table) {
      for (IndexDef** p = &table->indexes; *p; p = &(*p)->next)
        if (*p == index) {
          *p = grown;
          break;
        }
      if (table->replay_index == index) table->replay_index = grown;
    }
    mem_free(index);
    index = grown;
  }
  cat_index_set_column(index, column, n, ascending);
  return index;
}

// The index is not taken out of its table's list; the caller does that or drops the whole list.
void cat_free_index_def(IndexDef* index) {
  if (index->name) mem_name_release(index->name);
  mem_free(index);
}

void cat_free_columns(TableDef* table) {
  for (ColumnDef* c = table->columns; c;) {
    ColumnDef* next = c->next;
    if (c->name) mem_name_release(c->name);
    mem_free(c->default_text);
    mem_free(c);
    c = next;
  }
  table->columns = nullptr;
}

// Twelve lists in three groups of four: event 0 starts at 0, event 1 at 4 and other events at 8.
// Timing 4 takes the first list of its group and other timings are the offset, so event 1 with
// timing 2 gives 6. Timing must not exceed 4.
uint16_t cat_trigger_list(const TriggerDef* trigger) {
  uint16_t group = trigger->event == 0 ? 0 : trigger->event == 1 ? 4 : 8;
  return (uint16_t)(group + (trigger->timing == 4 ? 0 : trigger->timing));
}

void cat_trigger_link(TableDef* table, TriggerDef* trigger) {
  // The list heads lie unaligned in the packed record: read and written whole.
  uint16_t list = cat_trigger_list(trigger);
  TriggerDef* prev = nullptr;
  TriggerDef* e = table->triggers[list];
  for (; e; prev = e, e = e->next) {
    // Triggers with a foreign table sort by foreign table, then foreign key; the others sort by
    // order. A new trigger goes behind its equals: with orders 1, 3 and 5, another 3 lands just
    // before 5.
    bool before = trigger->foreign_table
                      ? trigger->foreign_table < e->foreign_table ||
                            (trigger->foreign_table == e->foreign_table && trigger->foreign_key < e->foreign_key)
                      : e->order > trigger->order;
    if (before) break;
  }
  trigger->next = e;
  if (prev) prev->next = trigger;
  else table->triggers[list] = trigger;
}

// Empties the trigger but keeps its record and its place in the table's list. The pointers are
// reset so that the record can be filled again or passed to cat_free_trigger_def.
void cat_trigger_def_clear(TriggerDef* trigger) {
  if (!trigger) return;
  if (trigger->old_name) mem_name_release(trigger->old_name);
  if (trigger->new_name) mem_name_release(trigger->new_name);
  trigger->old_name = trigger->new_name = nullptr;
  while (TriggerColumn* c = trigger->columns) {
    trigger->columns = c->next;
    mem_free(c);
  }
  cat_free_procedure_def(trigger->body);
  trigger->body = nullptr;
}

void cat_free_trigger_def(TriggerDef* trigger) {
  if (!trigger) return;
  cat_trigger_def_clear(trigger);
  mem_free(trigger);
}

void cat_free_triggers(TableDef* table) {
  for (uint16_t i = 0; i < 12; i++) {
    TriggerDef* t = table->triggers[i];
    while (t) {
      TriggerDef* next = t->next;
      cat_free_trigger_def(t);
      t = next;
    }
    table->triggers[i] = nullptr;
  }
}

void cat_sync_nullable_count(TableDef* table) {
  if (IndexDef* pk = cat_primary_key_of(table)) pk->nullable_count = table->nullable_count;
  if (!db_current) return;
  // Foreign key indexes also carry a copy of the count. In them owner is matched against a table
  // id, while cat_index_def_alloc first sets it to the creator. The walk covers the table's own
  // indexes too, so a key pointing back to its own table is updated.
  for (TableDef* t = *cat_table_list(); t; t = t->next)
    for (IndexDef* i = t->indexes; i; i = i->next)
      if ((i->flags & (INDEX_CONSTRAINT | INDEX_FOREIGN_KEY)) == (INDEX_CONSTRAINT | INDEX_FOREIGN_KEY) &&
          i->owner == table->id)
        i->nullable_count = table->nullable_count;
}

// Works out how much of a key fits in a 10-byte prefix, where each column takes its longest image
// plus one byte. INDEX_PREFIX_DECIDES remains set only if the whole key fits. Columns of 2 and 3
// bytes use 3 + 4 = 7 bytes and keep it.
void cat_index_key_prefix(IndexDef* index) {
  if ((index->flags & INDEX_UNIQUE) && index->key_count == 1 && index->keys[0].column)
    index->keys[0].column->flags |= COLUMN_UNIQUE;
  index->flags |= INDEX_PREFIX_DECIDES;
  uint16_t used = 0, n = 0, last = 0, len = 0;
  bool stopped = false;
  for (uint16_t k = 0; k < index->key_count; k++) {
    const ColumnDef* c = index->keys[k].column;
    // A column that is not resolved yet counts as 10 bytes, which cannot fit, so the flag is
    // cleared.
    len = c && c->type ? c->type->max_image(c->length) : 10;
    uint16_t next = (uint16_t)(used + len + 1);
    if (len < 10 && next < 10) {
      used = next;
      n++;
      continue;
    }
    n++;
    // A key that fills the prefix exactly still keeps the flag: two 4-byte columns reach 10 at the
    // last column. With a third column the loop also stops at the second, but the flag goes.
    if (len > 10 || next > 10 || k + 1 != index->key_count) index->flags &= (uint8_t)~INDEX_PREFIX_DECIDES;
    // The bytes left for this column after its extra byte. used is at most 9 here, so the result
    // cannot go below 0; with 5 bytes used it is 4.
    last = (uint16_t)(9 - used);
    used = 10;
    stopped = true;
    break;
  }
  if (!stopped) last = len;
  index->prefix_bytes = used;
  index->last_prefix_length = last;
  index->prefix_columns = n;
}

const uint8_t cat_work_table_templates[2][CAT_ROW_IMAGE_SIZE] = {
    {0xFF, 0xFF, 15, 0},
    {0xFF, 0xFF, 15, 0},
};

// Only the id and creator are taken from the image; the file is SLOT_TEMP whatever the image says.
// The definition is not linked into the connection's list here.
TableDef* cat_temp_tabledef_new(const uint8_t* image, const char* name, const void* owner) {
  uint16_t id = (uint16_t)(image[0] | image[1] << 8);
  uint16_t creator = (uint16_t)(image[20] | image[21] << 8);
  // A work table shares no storage record with anything.
  TableDef* t = tabledef_alloc(owner, id, creator, SLOT_TEMP, name, TABLE_KIND_TEMP);
  t->storage = cat_storage_new();
  t->storage->use_count = 1;
  // A new work table is known to be empty, so its count starts at 0 and not at TABLE_NOT_COUNTED.
  // The storage record must be in place before the first page is made.
  t->storage->page_count = 0;
  row_new_table_page(t, 0);
  return t;
}

TableDef* cat_new_work_table(const void* owner) {
  return cat_temp_tabledef_new(cat_work_table_templates[0], nullptr, owner);
}

TableDef* cat_new_work_table_default(void) { return cat_temp_tabledef_new(cat_work_table_templates[1], nullptr, nullptr); }

void sqlca_count_io(void) {
  // Work done by the system connection, or with no current connection, is not counted.
  if (conn_current && conn_current != conn_system) conn_current->io_count++;
}

}  // extern "C"

// The floors below the catalog count a connection's reads and writes and
// make work tables through hooks.
static const int cat_storage_hooks = [] {
  // These are set during static initialization. C++ gives no order between source files there, so
  // another file's initializer cannot rely on the hooks.
  dbfile_count_io_hook = sqlca_count_io;
  tdef_work_table_hook = cat_new_work_table;
  tdef_default_work_table_hook = cat_new_work_table_default;
  tdef_index_key_prefix_hook = cat_index_key_prefix;
  return 0;
}();
