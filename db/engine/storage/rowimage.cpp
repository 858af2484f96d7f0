// Row images.
#include "engine/storage/rowimage.h"

#include "engine/storage/tabledef.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/fatal.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"
#include "engine/base/sched.h"
#include "engine/base/status.h"
#include "engine/storage/tablepage.h"
#include "engine/storage/tablescan.h"

namespace {

// Offsets in the long image: its kind and where its rest lies.
constexpr uint16_t STR_LONG_KIND_BYTE = 257;
constexpr uint16_t STR_LONG_WHERE_BYTE = 262;
constexpr uint8_t LONG_KIND_STORED_IMAGE = 2;  // the rest in pieces of the row's table

bool present(Value* v) { return v && !(v->state & VAL_NULL); }

// The columns of a table by position (the list is numbered in order).
ColumnDef* column_at(TableDef* table, uint16_t position) {
  for (ColumnDef* c = table->columns; c; c = c->next)
    if (c->position == position) return c;
  return nullptr;
}

bool has_bit(TableDef* table, uint16_t i, bool key_row) {
  if (key_row) return true;
  ColumnDef* c = column_at(table, i);
  return c && (c->flags & COLUMN_NULLABLE);
}

// Reads the next bit of the bitmap; the mask moves on.
bool next_bit(RowCursor* c) {
  bool set = (*c->bitmap & c->mask) != 0;
  c->mask >>= 1;
  if (!c->mask) {
    c->mask = 0x80;
    c->bitmap++;
  }
  return set;
}

// The entries from `from` on that the next piece takes, with its data length.
uint16_t fill_piece(ValueVector* vector, uint16_t from, uint16_t start, uint16_t* length, bool* remain) {
  uint16_t limit = (uint16_t)(db_current->page_size - 29), total = start, j = from, n = vector->count;
  for (; j < n; j++) {
    Value* v = vec_get(vector, j);
    if (!present(v)) continue;
    uint16_t size = type_value_image_size(v);
    if (total + size > limit) break;
    total = (uint16_t)(total + size);
  }
  *length = total;
  *remain = false;
  for (uint16_t k = j; k < n; k++) *remain = *remain || present(vec_get(vector, k));
  return j;
}

// The size of the stored image of a column at the cursor, checked against
// the piece: an image never spans two pieces, so one that would run past its
// piece (or starts at a piece's end with no piece after it) is damage, as is
// a long image whose rest is not stored with the row (51903).
uint16_t stored_size(const ColumnDef* col, const RowCursor* c) {
  if (c->position >= c->length) engine_assert_fail(51901);
  const uint8_t* image = c->piece + c->position;
  uint16_t size = (col->flags & COLUMN_FIXED_SIZE) ? col->length : col->type->image_size(image, col->length);
  if ((uint32_t)c->position + size > c->length) engine_assert_fail(51901);
  if (size == TYPE_LONG_IMAGE && (col->type->kind & TYPE_KIND_STRING) && image[0] == TYPE_LONG_MARKER &&
      image[STR_LONG_KIND_BYTE] != LONG_KIND_STORED_IMAGE)
    engine_assert_fail(51903);
  return size;
}

// Whether the row ends before a column that cannot be NULL: the position at
// the end of the row's last piece.  Only a column added to one of the
// catalog's tables 1-7 after the row was written stands there (their rows
// are not converted for an appended column); it reads as NULL.  Elsewhere
// the row is damaged, as stored_size finds.
bool ends_before(const TableDef* table, const ColumnDef* col, const RowCursor* c) {
  return table->id >= 1 && table->id <= CAT_BUILTIN_TABLES && !(col->flags & COLUMN_NULLABLE) &&
         c->position >= c->length && !(c->flags & ROWC_NEXT);
}

// Opens a row for walking its values: the cursor past the bitmap, which
// stays fixed (the page returned) until the walk ends.
uint8_t* open_values(RowCursor* c, const RowId* row, TableDef* table, uint16_t bits) {
  *c = {};
  c->row = *row;
  c->table = table;
  row_cursor_open(c);
  row_cursor_begin_values(c, bits);
  page_add_fix(c->page);
  return c->page;
}

// Which present entries a walk over a row loads: every one (reading a row),
// those of a row buffer not loaded yet, or the loaded ones that lost their
// data.  Each wrong-state value stops the engine with the walk's assertion.
enum LoadMode { LOAD_EVERY, LOAD_UNMARKED, LOAD_MARKED };

bool load_wanted(const Value* v, LoadMode mode, const Value* asked) {
  switch (mode) {
    case LOAD_EVERY: return true;
    case LOAD_UNMARKED: return v == asked || !(v->node & NODE_TEMP);
    case LOAD_MARKED: return v == asked || ((v->node & NODE_TEMP) && !(v->state & VAL_VALID));
  }
  return false;
}

// Reads the row into the wanted values of the vector, up to its last present
// entry; a buffer's values are marked loaded.
void row_load_walk(const RowId* row, TableDef* table, ValueVector* vector, LoadMode mode, const Value* asked) {
  static constexpr uint16_t wrong_state[] = {51400, 51402, 51401};
  RowCursor c;
  uint8_t* bitmap_page = open_values(&c, row, table, table->nullable_count);
  uint16_t used = (uint16_t)((vec_used_end(vector) - vector->entries) / 4);
  for (ColumnDef* col = table->columns; col && col->position < used; col = col->next) {
    Value* v = vec_get(vector, col->position);
    if (v && !load_wanted(v, mode, asked)) v = nullptr;
    if (v && mode != LOAD_EVERY) v->node |= NODE_TEMP;
    if ((col->flags & COLUMN_NULLABLE) && !next_bit(&c)) {
      if (v) v->state = (uint8_t)(v->state | VAL_VALID | VAL_NULL);
      continue;
    }
    row_cursor_next_piece(&c);
    if (ends_before(table, col, &c)) {
      if (v) v->state = (uint8_t)(v->state | VAL_VALID | VAL_NULL);
      continue;
    }
    uint16_t size = stored_size(col, &c);
    if (v) {
      if ((v->state & (VAL_NULL | VAL_VALID)) != VAL_NULL) engine_assert_fail(wrong_state[mode]);
      RowPosition at = {c.piece, c.position};
      type_load(v, &at);
      v->state = (uint8_t)((v->state | VAL_VALID) & ~VAL_NULL);
    }
    c.position = (uint16_t)(c.position + size);
  }
  row_cursor_release(&c);
  page_release(bitmap_page);
}

// The row and piece row_write_image stores a value into (a long value's
// rest goes with the row's table, which a work table's page cannot name).
struct Writing {
  TableDef* table;
  const uint8_t* piece;
} writing = {};

}  // namespace

extern "C" {

StatementContext* (*row_context_new_hook)(const void* owner) = nullptr;
void (*row_context_free_hook)(StatementContext* context) = nullptr;
Value* (*row_convert_hook)(StatementContext* context, Value* value, const TypeOps* target, uint16_t size) = nullptr;

TableDef* row_image_table_at(const uint8_t* piece) { return piece && piece == writing.piece ? writing.table : nullptr; }

void row_write_image(RowCursor* c, TableDef* table, ValueVector* vector, int16_t key_row) {
  uint16_t bits = key_row ? vector->count : table->nullable_count;
  uint16_t bitmap = (uint16_t)((bits + 7) / 8);
  uint16_t length;
  bool remain;
  uint16_t end = fill_piece(vector, 0, bitmap, &length, &remain);
  c->table = table;
  c->piece = nullptr;
  c->length = length;
  c->flags = (uint8_t)((remain ? ROWC_NEXT : 0) | (key_row ? ROWC_KEY_ROW : 0));
  RowId* caller = &c->row;
  bool choose = caller->slot == ROW_NO_SLOT;
  row_put_image(c);
  RowId first = c->row;
  // The stub of a full page carries no data: the bitmap starts in its continuation.
  uint8_t* map = c->piece + c->position;
  memset(map, 0, bitmap);
  uint8_t mask = 0x80;
  for (uint16_t i = 0; i < vector->count; i++) {
    if (!has_bit(table, i, key_row != 0)) continue;
    if (present(vec_get(vector, i))) *map |= mask;
    mask >>= 1;
    if (!mask) {
      mask = 0x80;
      map++;
    }
  }
  c->position = (uint16_t)(c->position + bitmap);
  for (uint16_t i = 0; i < vector->count; i++) {
    if (i == end) {
      end = fill_piece(vector, i, 0, &length, &remain);
      c->length = length;
      c->flags = (uint8_t)((c->flags & ~ROWC_NEXT) | (remain ? ROWC_NEXT : 0));
      row_put_image(c);
    }
    Value* v = vec_get(vector, i);
    if (!present(v)) continue;
    RowPosition at = {c->piece, c->position};
    writing = {table, c->piece};
    c->position = (uint16_t)(c->position + type_store(v, &at));
    writing = {};
  }
  row_cursor_release(c);
  c->row = first;
  if (choose) *caller = first;
}

static void row_insert(RowId* out, TableDef* table, ValueVector* vector, int16_t key_row) {
  RowCursor c = {};
  c.row.slot = ROW_NO_SLOT;
  row_write_image(&c, table, vector, key_row);
  *out = c.row;
}

void row_insert_image(RowId* out, TableDef* table, ValueVector* vector) {
  row_insert(out, table, vector, 0);
  table->storage->row_count++;
  table->storage->change_counter++;
}

void row_insert_key_row(RowId* out, TableDef* table, ValueVector* key_vector) { row_insert(out, table, key_vector, 1); }

void row_read_values(const RowId* row, TableDef* table, ValueVector* vector) {
  row_load_walk(row, table, vector, LOAD_EVERY, nullptr);
}

uint8_t row_read_column(const RowId* row, TableDef* table, const IndexDef* index, uint16_t column_number,
                        Value* value) {
  RowCursor c = {};
  c.row = *row;
  c.table = table;
  row_cursor_open(&c);
  bool key_row = (tpage_piece_header(c.piece) & PIECE_KEY_ROW) != 0;
  row_cursor_begin_values(&c, key_row ? index->key_count : table->nullable_count);
  uint8_t* bitmap_page = c.page;
  page_add_fix(bitmap_page);
  bool value_null = !value || (value->state & VAL_NULL);
  uint8_t result = CMP_EQUAL;
  uint16_t n = key_row ? index->key_count : table->column_count;
  ColumnDef* col = table->columns;
  for (uint16_t i = 0; i < n; i++) {
    const ColumnDef* cd = key_row ? index->keys[i].column : col;
    uint16_t id = key_row ? (uint16_t)(index->keys[i].id_order & 0x7FFF) : cd->column_id;
    bool stored = (key_row || (cd->flags & COLUMN_NULLABLE)) ? next_bit(&c) : true;
    if (stored) row_cursor_next_piece(&c);
    if (stored && !key_row && ends_before(table, cd, &c)) stored = false;
    if (id == column_number) {
      if (!stored) result = value_null ? CMP_EQUAL : CMP_GREATER;
      else if (value_null) result = CMP_LESS;
      else {
        stored_size(cd, &c);  // the image lies inside its piece
        RowPosition at = {c.piece, c.position};
        result = type_compare_image(value, &at);
      }
      break;
    }
    if (stored) c.position = (uint16_t)(c.position + stored_size(cd, &c));
    if (!key_row) col = col->next;
  }
  row_cursor_release(&c);
  page_release(bitmap_page);
  return result;
}

// Rewrites the row under its RowId: the columns not replaced are read back
// from the stored row (those done in place included).
// The first pieces of the stored long values among the vector's values
// (room for one per value); their number.
static uint16_t row_long_chains(ValueVector* values, RowId* out) {
  uint16_t chains = 0;
  for (uint16_t i = 0; i < values->count; i++) {
    Value* o = vec_get(values, i);
    if (!present(o) || !(o->type->kind & TYPE_KIND_STRING) || o->d.data[0] != TYPE_LONG_MARKER) continue;
    if (o->d.data[STR_LONG_KIND_BYTE] != 2) engine_assert_fail(51903);
    memcpy(&out[chains++], o->d.data + STR_LONG_WHERE_BYTE, sizeof(RowId));
  }
  return chains;
}

static void row_rewrite(const RowId* row, TableDef* table, ValueVector* vector, uint16_t done_upto) {
  ValueVector* work = vec_alloc(nullptr, table->column_count);
  ValueVector* fresh = vec_alloc(nullptr, table->column_count);
  for (ColumnDef* col = table->columns; col; col = col->next) {
    Value* v = col->position < vector->count ? vec_get(vector, col->position) : nullptr;
    if (col->position >= done_upto && v && (v->node & NODE_CHANGED)) {
      vec_set(work, col->position, v);
    } else {
      Value* f = vec_column_value(fresh, col);
      vec_set(work, col->position, f);
    }
  }
  // The old long values of the row: every stored one is written again or
  // replaced, so each old chain goes once the new image stands.
  ValueVector* olds = nullptr;
  for (ColumnDef* col = table->columns; col; col = col->next)
    if (col->type->kind & TYPE_KIND_STRING) {
      if (!olds) olds = vec_alloc(nullptr, table->column_count);
      vec_column_value(olds, col);
    }
  uint16_t chains = 0;
  RowId* old_chains = nullptr;
  if (olds) {
    row_read_values(row, table, olds);
    old_chains = static_cast<RowId*>(mem_alloc_default((uint16_t)(table->column_count * sizeof(RowId))));
    chains = row_long_chains(olds, old_chains);
    vec_free(olds);
  }
  row_read_values(row, table, fresh);
  vec_detach(fresh);
  row_remove_pieces(row, 1, table);
  RowCursor c = {};
  c.row = *row;
  row_write_image(&c, table, work, 0);
  for (uint16_t i = 0; i < chains; i++) row_remove_pieces(&old_chains[i], 0, table);
  if (old_chains) mem_free(old_chains);
  mem_free(work);
  vec_free(fresh);
}

void row_update_values(const RowId* row, TableDef* table, ValueVector* vector) {
  const uint16_t limit = (uint16_t)(db_current->page_size - 29);
  RowCursor c;
  uint8_t* bitmap_page = open_values(&c, row, table, table->nullable_count);
  bool bitmap_changed = false;
  c.page_free = row_page_free_space(c.page);
  bool has_room = false;  // the first piece has no room value
  uint16_t used = (uint16_t)((vec_used_end(vector) - vector->entries) / 4);
  uint16_t stop = 0xFFFF;
  for (ColumnDef* col = table->columns; col && col->position < used; col = col->next) {
    Value* v = vec_get(vector, col->position);
    uint8_t* bit_byte = c.bitmap;
    uint8_t bit_mask = c.mask;
    bool nullable = (col->flags & COLUMN_NULLABLE) != 0;
    bool stored = nullable ? next_bit(&c) : true;
    int bit_delta = (int)(bit_byte - c.bitmap);  // the bit's byte, relative to the moving pointer
    if (c.position >= c.length && (c.flags & ROWC_NEXT)) {
      bool first = !(tpage_piece_header(c.piece) & PIECE_CONTINUATION);
      uint16_t left_data = (uint16_t)(c.length - ((c.flags & ROWC_NEXT) ? 7 : 2));
      c.room = first ? row_page_free_space(c.page) : (uint16_t)(limit - left_data);
      has_room = true;
      row_cursor_next_piece(&c);
      c.page_free = row_page_free_space(c.page);
    }
    uint16_t old_size = stored && !ends_before(table, col, &c) ? stored_size(col, &c) : 0;
    if (!v || !(v->node & NODE_CHANGED)) {
      c.position = (uint16_t)(c.position + old_size);
      continue;
    }
    bool new_null = (v->state & VAL_NULL) != 0;
    uint16_t new_size = new_null ? 0 : type_value_image_size(v);
    int32_t d = (int32_t)new_size - old_size;
    uint16_t data_length = (uint16_t)(c.length - ((c.flags & ROWC_NEXT) ? 7 : 2));
    bool in_place = d == 0 || (d <= (int32_t)c.page_free && has_room && data_length + d > c.room);
    // A long value on either side is rewritten with the row: its pieces
    // come and go with the row's, and the ones it replaces are removed then.
    if (old_size == TYPE_LONG_IMAGE || new_size == TYPE_LONG_IMAGE) in_place = false;
    if (!in_place || (!nullable && new_null)) {
      stop = col->position;
      break;
    }
    if (d) row_cursor_resize(&c, (int16_t)d);
    c.page_free = (uint16_t)(c.page_free - d);
    if (!new_null) {
      row_cursor_begin_change(&c);
      RowPosition at = {c.piece, c.position};
      type_store(v, &at);
    }
    if (stored == new_null) {
      // NULL-ness changed: flip the column's bit in the first piece.
      if (!bitmap_changed) page_make_writable(bitmap_page);
      bitmap_changed = true;
      c.bitmap[bit_delta] ^= bit_mask;
    }
    c.position = (uint16_t)(c.position + new_size);
  }
  row_cursor_release(&c);
  if (bitmap_changed) page_release_changed(bitmap_page);
  else page_release(bitmap_page);
  if (stop != 0xFFFF) row_rewrite(row, table, vector, stop);
  table->storage->change_counter++;
}

void row_load_buffer_value(RowBuffer* buffer, const RowId* current, TableDef* table, Value* value) {
  if (!(value->state & VAL_COLUMN)) engine_assert_fail(51403);
  if (current->slot == ROW_NO_SLOT) return;
  // The evaluation that called here has already marked the value valid, so
  // a loaded value that lost its data cannot be told from one that kept it:
  // the value asked for is always loaded again.
  type_clear(value);
  if (!buffer->holds_row) {
    // The first use after the scan moved: every value not loaded yet.
    row_load_walk(current, table, buffer->vector, LOAD_UNMARKED, value);
    buffer->end = vec_used_end(buffer->vector);
  } else {
    // Only the loaded values that lost their data, and the one asked for.
    row_load_walk(current, table, buffer->vector, LOAD_MARKED, value);
    uint8_t* end = vec_used_end(buffer->vector);
    if (end > buffer->end) buffer->end = end;
  }
  value->state |= VAL_VALID;
  buffer->holds_row = 1;
}

void row_release_buffer_values(RowBuffer* buffer) {
  ValueVector* vector = buffer->vector;
  if (vector) {
    uint16_t listed = buffer->end ? (uint16_t)((buffer->end - vector->entries) / 4) : 0;
    for (uint16_t i = 0; i < listed && i < vector->count; i++) {
      Value* v = vec_get(vector, i);
      if (!v || !(v->node & NODE_TEMP)) continue;
      if (v->state & VAL_VALID) val_invalidate(v);
      else type_clear(v);
      v->node = (uint8_t)(v->node & ~NODE_TEMP);
    }
    buffer->end = vector->entries;
  }
  buffer->holds_row = 0;
}

}  // extern "C"

// ---- Conversion after a change of the table's definition -----------------------------
namespace {

// Whether the rows can stay as they are: the same bitmap size, and every old
// column the same as the new column at its place (its source, type, stored
// size and nullability); new columns after them read as NULL: a nullable one
// from the bitmap's zero bits, in tables 1-7 also one that cannot be NULL
// (the row ends before it).  Elsewhere such a column needs its rows
// converted, which refuses their NULL.
bool row_layout_changed(TableDef* old_table, TableDef* new_table) {
  if ((old_table->nullable_count + 7) / 8 != (new_table->nullable_count + 7) / 8) return true;
  ColumnDef* n = new_table->columns;
  for (ColumnDef* o = old_table->columns; o; o = o->next, n = n->next) {
    if (!n || n->source_column != (int16_t)o->position || n->type != o->type || n->length != o->length ||
        ((n->flags ^ o->flags) & COLUMN_NULLABLE))
      return true;
  }
  if (old_table->id >= 1 && old_table->id <= CAT_BUILTIN_TABLES) return false;
  for (; n; n = n->next)
    if (!(n->flags & COLUMN_NULLABLE)) return true;
  return false;
}

// The conversions a changed column can get: within its type's family (the
// same base type: another length, precision or form of one kind of value)
// through the target type's assignment; between families through the
// expression layer's direct conversions (a conversion node over the old
// value).  A pair of types with no conversion is refused as not convertible.
bool row_same_family(const TypeOps* from, const TypeOps* to) { return from == to || from->base == to->base; }

struct RowConversion {
  TableDef* old_table;
  TableDef* new_table;
  ValueVector* olds;            // one value per old column
  ValueVector* news;            // one value per new column
  RowId* chains;                // the old row's long values
  StatementContext* context;    // owner of the conversion nodes (null: none needed)
  Value** nodes;                // per new position: the conversion node, or null
};

void row_convert_free(RowConversion* c) {
  if (c->context) row_context_free_hook(c->context);
  mem_free(c->nodes);
  vec_free(c->olds);
  vec_free(c->news);
  mem_free(c->chains);
  mem_free(c);
}

// Null when some column's type cannot become its new type.
RowConversion* row_convert_setup(TableDef* old_table, TableDef* new_table) {
  auto* c = static_cast<RowConversion*>(mem_alloc_default(sizeof(RowConversion)));
  c->old_table = old_table;
  c->new_table = new_table;
  c->olds = vec_for_table(old_table);
  c->news = vec_for_table(new_table);
  c->chains = static_cast<RowId*>(mem_alloc_default((uint16_t)((old_table->column_count + 1) * sizeof(RowId))));
  c->context = nullptr;
  uint16_t n = c->news->count ? c->news->count : 1;
  c->nodes = static_cast<Value**>(mem_alloc_default((uint16_t)(n * sizeof(Value*))));
  memset(c->nodes, 0, n * sizeof(Value*));
  for (ColumnDef* nc = new_table->columns; nc; nc = nc->next) {
    if (nc->source_column < 0 || nc->position >= c->news->count) continue;
    ColumnDef* o = column_at(old_table, (uint16_t)nc->source_column);
    if (!o) {
      row_convert_free(c);
      return nullptr;
    }
    if (row_same_family(o->type, nc->type)) continue;
    if (!row_context_new_hook || !row_context_free_hook || !row_convert_hook) {
      row_convert_free(c);
      return nullptr;
    }
    if (!c->context) c->context = row_context_new_hook(nullptr);
    Status before = err_pending();
    Value* source = vec_get(c->olds, (uint16_t)nc->source_column);
    Value* node = row_convert_hook(c->context, source, nc->type, nc->length);
    bool refused = !node || node == source || !node->type || node->type->base != nc->type->base ||
                   (!before && status_is_error(err_pending()));
    if (!before && refused) err_set(0);
    if (refused) {
      row_convert_free(c);
      return nullptr;
    }
    c->nodes[nc->position] = node;
  }
  return c;
}

Status row_convert_one(const RowId* row, void* context) {
  auto* c = static_cast<RowConversion*>(context);
  row_read_values(row, c->old_table, c->olds);
  Status st = STATUS_OK;
  for (ColumnDef* n = c->new_table->columns; n && !st; n = n->next) {
    if (n->source_column < 0 || n->position >= c->news->count) {
      // A new column without a source stays NULL.
      if (!(n->flags & COLUMN_NULLABLE)) st = ROW_STATUS_NULL_COLUMN;
      continue;
    }
    Value* nv = vec_get(c->news, n->position);
    Value* ov = vec_get(c->olds, (uint16_t)n->source_column);
    if (Value* node = c->nodes[n->position]) {
      // Across families: the conversion node over the old value.
      val_invalidate(node);
      ov = val_evaluate(node);
    }
    val_assign(nv, ov, 0);
    if (!(n->flags & COLUMN_NULLABLE) && (nv->state & VAL_NULL))
      st = present(ov) ? ROW_STATUS_NOT_CONVERTIBLE : ROW_STATUS_NULL_COLUMN;
  }
  if (!st && status_is_error(err_pending())) st = err_pending();
  if (!st) {
    vec_detach(c->news);
    uint16_t chains = (c->old_table->flags & TABLE_LONG_VALUES) ? row_long_chains(c->olds, c->chains) : 0;
    vec_clear(c->olds);
    row_remove_pieces(row, 1, c->old_table);
    RowCursor cursor = {};
    cursor.row = *row;
    row_write_image(&cursor, c->new_table, c->news, 0);
    for (uint16_t i = 0; i < chains; i++) row_remove_pieces(&c->chains[i], 0, c->old_table);
  }
  vec_clear(c->olds);
  vec_clear(c->news);
  return st;
}

}  // namespace

extern "C" Status row_convert_table(TableDef* old_table, TableDef* new_table) {
  TableStorage* st = old_table->storage;
  if (old_table->id == 1 || old_table->id == 2 || !st || !st->row_count || !st->first_page) return STATUS_OK;
  if (!row_layout_changed(old_table, new_table)) return STATUS_OK;
  RowConversion* c = row_convert_setup(old_table, new_table);
  if (!c) return ROW_STATUS_NOT_CONVERTIBLE;
  const uint8_t was_on = db_current->options[0] & DBO1_CONVERSION_ERROR;
  db_current->options[0] |= DBO1_CONVERSION_ERROR;
  Status result = tscan_each_row(old_table, 1, row_convert_one, c);
  if (!was_on) db_current->options[0] &= (uint8_t)~DBO1_CONVERSION_ERROR;
  row_convert_free(c);
  return result;
}
