// Catalog definitions and the catalog services of the storage engine.
#include "engine/catalog/catalog.h"

#include "engine/query/typeops.h"
#include "engine/server/conn.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/memheap.h"
#include "engine/storage/pagemap.h"
#include "engine/storage/tablepage.h"

namespace {

// The database's table list lives in the first of the catalog's blocks.
TableDef** cat_table_list() { return reinterpret_cast<TableDef**>(&db_current->catalog[0]); }

TableStorage* cat_storage_new() {
  auto* s = static_cast<TableStorage*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(TableStorage)));
  s->page_count = TABLE_NOT_COUNTED;
  s->hint_threshold = db_current && db_current->page_size >= 2048 ? 200 : 100;
  return s;
}

void cat_storage_drop(TableStorage* s) {
  if (!s || --s->use_count) return;
  if (s->page_map) chain_release_tree(s->page_map);
  mem_free(s);
}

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

TableDef* cat_tabledef_new(const void* owner, uint16_t id, uint16_t creator, uint16_t file_id, const char* name) {
  TableDef* t = tabledef_alloc(owner, id, creator, file_id, name, TABLE_KIND_BASE);
  for (TableDef* e = *cat_table_list(); e; e = e->next)
    if (e->id == id && e->storage) t->storage = e->storage;
  if (!t->storage) t->storage = cat_storage_new();
  t->storage->use_count++;
  return t;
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
    for (TableDef* e = *list; e; e = e->next)
      if (e->next == table) {
        e->next = table->next;
        break;
      }
  }
  for (ColumnDef* c = table->columns; c;) {
    ColumnDef* next = c->next;
    if (c->name) mem_name_release(c->name);
    mem_free(c->default_text);
    mem_free(c);
    c = next;
  }
  for (IndexDef* i = table->indexes; i;) {
    IndexDef* next = i->next;
    if (i->name) mem_name_release(i->name);
    mem_free(i);
    i = next;
  }
  cat_storage_drop(table->storage);
  if (table->text_heap) mem_heap_destroy(&table->text_heap);
  if (table->name) mem_name_release(table->name);
  mem_free(table);
}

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
  c->flags = (uint8_t)(flags & ~COLUMN_FIXED_SIZE);
  if (c->type->kind & TYPE_KIND_FIXED) c->flags |= COLUMN_FIXED_SIZE;
  // The declared length as the type's own set-size gives it.
  Value probe = {};
  probe.type = c->type;
  c->type->init(&probe, width, scale);
  c->type->set_size(&probe, width, scale);
  c->length = probe.size;
  cat_column_link(table, c);
  table->column_count++;
  if (c->flags & COLUMN_NULLABLE) table->nullable_count++;
  if ((c->type->kind & TYPE_KIND_STRING) && width > 254) table->flags |= TABLE_LONG_VALUES;
  cat_number_columns(table);
  return c;
}

IndexDef* cat_index_def_new(TableDef* table, uint16_t key_count) {
  auto* i = static_cast<IndexDef*>(
      mem_alloc(nullptr, MEM_TAG_BYTES, (uint16_t)(sizeof(IndexDef) + key_count * sizeof(IndexKeyColumn))));
  i->flags = INDEX_UNIQUE | INDEX_CONSTRAINT | INDEX_PRIMARY_KEY;
  i->owner = table->creator;
  i->key_count = key_count;
  if (!table->indexes) {
    table->indexes = i;
  } else {
    IndexDef* e = table->indexes;
    while (e->next) e = e->next;
    e->next = i;
  }
  return i;
}

void cat_index_set_column(IndexDef* index, ColumnDef* column, uint16_t n, int16_t ascending) {
  index->keys[n].column = column;
  index->keys[n].id_order = (uint16_t)((column->column_id & 0x7FFF) | (ascending ? INDEX_KEY_ASCENDING : 0));
}

TableDef* cat_table_use(uint16_t id, Status* out) {
  TableDef* found = nullptr;
  for (TableDef* t = conn_current ? conn_current->temp_tables : nullptr; t && !found; t = t->next)
    if (t->id == id) found = t;
  for (TableDef* t = db_current ? *cat_table_list() : nullptr; t && !found; t = t->next)
    if (t->id == id) found = t;
  if (!found) {
    if (out) *out = STATUS_TABLE_NOT_FOUND;
    return nullptr;
  }
  if (out) *out = STATUS_OK;
  if (conn_current && conn_current != conn_system) {
    TableUse* u = conn_current->table_uses;
    while (u && u->table != found) u = u->next;
    if (!u) {
      u = static_cast<TableUse*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(TableUse)));
      u->table = found;
      u->next = conn_current->table_uses;
      conn_current->table_uses = u;
    }
    u->count++;
    found->use_count++;
  }
  return found;
}

void cat_table_release(TableDef* table) {
  if (!table || !conn_current || conn_current == conn_system) return;
  for (TableUse* u = conn_current->table_uses; u; u = u->next)
    if (u->table == table && u->count) {
      u->count--;
      table->use_count--;
      return;
    }
}

void cat_index_key_prefix(IndexDef* index) {
  if ((index->flags & INDEX_UNIQUE) && index->key_count == 1 && index->keys[0].column)
    index->keys[0].column->flags |= COLUMN_UNIQUE;
  index->flags |= INDEX_PREFIX_DECIDES;
  uint16_t used = 0, n = 0, last = 0, len = 0;
  bool stopped = false;
  for (uint16_t k = 0; k < index->key_count; k++) {
    const ColumnDef* c = index->keys[k].column;
    len = c && c->type ? c->type->max_image(c->length) : 10;
    uint16_t next = (uint16_t)(used + len + 1);
    if (len < 10 && next < 10) {
      used = next;
      n++;
      continue;
    }
    n++;
    if (len > 10 || next > 10 || k + 1 != index->key_count) index->flags &= (uint8_t)~INDEX_PREFIX_DECIDES;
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

TableDef* cat_temp_tabledef_new(const uint8_t* image, const char* name, const void* owner) {
  uint16_t id = (uint16_t)(image[0] | image[1] << 8);
  uint16_t creator = (uint16_t)(image[20] | image[21] << 8);
  // A work table shares no storage record with anything.
  TableDef* t = tabledef_alloc(owner, id, creator, SLOT_TEMP, name, TABLE_KIND_TEMP);
  t->storage = cat_storage_new();
  t->storage->use_count = 1;
  t->storage->page_count = 0;
  row_new_table_page(t, 0);
  return t;
}

TableDef* cat_new_work_table(const void* owner) {
  return cat_temp_tabledef_new(cat_work_table_templates[0], nullptr, owner);
}

TableDef* cat_new_work_table_default(void) { return cat_temp_tabledef_new(cat_work_table_templates[1], nullptr, nullptr); }

int16_t cat_unload_unused_tables(void) { return 0; }

void sqlca_count_io(void) {
  if (conn_current && conn_current != conn_system) conn_current->io_count++;
}

}  // extern "C"
