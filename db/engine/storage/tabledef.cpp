// Table, column and index definitions: the row vectors they shape and the
// catalog's table lookup as the floors below the catalog reach it.
#include "engine/storage/tabledef.h"

#include "engine/base/memheap.h"
#include "engine/base/valvec.h"

extern "C" {

TableDef* (*tdef_table_use_hook)(uint16_t id, Status* out) = nullptr;
void (*tdef_table_release_hook)(TableDef* table) = nullptr;
TableDef* (*tdef_work_table_hook)(const void* owner) = nullptr;
TableDef* (*tdef_default_work_table_hook)(void) = nullptr;
void (*tdef_index_key_prefix_hook)(IndexDef* index) = nullptr;

// ---- Row vectors shaped by a definition ----------------------------------------------

Value* vec_column_value(ValueVector* vector, const ColumnDef* column) {
  Value* v = vec_get(vector, column->position);
  if (v) return v;
  v = val_alloc(nullptr, 0);
  v->type = column->type;
  v->size = column->length;
  vec_set(vector, column->position, v);
  return v;
}

void vec_add_index_columns(ValueVector* vector, const IndexDef* index) {
  for (uint16_t k = 0; k < index->key_count; k++) vec_column_value(vector, index->keys[k].column);
}

ValueVector* vec_for_table(const TableDef* table) {
  ValueVector* v = vec_alloc(nullptr, table->column_count);
  for (const ColumnDef* c = table->columns; c; c = c->next) vec_column_value(v, c);
  return v;
}

ValueVector* vec_for_table_keys(const TableDef* table) {
  ValueVector* v = vec_alloc(nullptr, table->column_count);
  for (const IndexDef* i = table->indexes; i; i = i->next) vec_add_index_columns(v, i);
  return v;
}

namespace {
Value* row_entry(ValueVector* v, uint16_t i) { return v && i < v->count ? vec_get(v, i) : nullptr; }
}  // namespace

ValueVector* dml_index_keys(IndexDef* index, ValueVector* row_values) {
  ValueVector* k = vec_alloc(nullptr, index->key_count);
  for (uint16_t i = 0; i < index->key_count; ++i) vec_set(k, i, row_entry(row_values, index->keys[i].column->position));
  return k;
}

}  // extern "C"

// Tag 10, table definitions (a statement's work tables live in its heap).
#define TD(f) (uint8_t)(2 + offsetof(TableDef, f))
static constexpr uint8_t layout_tabledef[] = {
    TD(columns), TD(next), TD(indexes), TD(replay_index), TD(name), TD(text_heap), TD(storage),
    TD(triggers) + 0,  TD(triggers) + 4,  TD(triggers) + 8,  TD(triggers) + 12, TD(triggers) + 16,
    TD(triggers) + 20, TD(triggers) + 24, TD(triggers) + 28, TD(triggers) + 32, TD(triggers) + 36,
    TD(triggers) + 40, TD(triggers) + 44, MEM_LAYOUT_END};
#undef TD
static_assert(sizeof(((TableDef*)nullptr)->triggers) == 48, "twelve trigger pointers");

static const int tdef_layouts = [] {
  mem_set_tag_layout(CAT_TAG_TABLE, layout_tabledef, nullptr);
  return 0;
}();
