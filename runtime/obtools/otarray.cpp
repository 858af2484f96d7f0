// Arrays and char arrays of the engine: copies and assignment of arrays,
// resetting and freeing array values, char arrays and strings.
#include "ot/otarray.h"

#include <string.h>

#include "kvutil/kvstgmem.h"
#include "ob/oballoc.h"
#include "ob/obarray.h"
#include "ob/obcomplx.h"
#include "ob/obcurent.h"
#include "ob/obglobal.h"
#include "ob/objapi.h"
#include "ob/obappl.h"
#include "ob/obinst.h"
#include "ob/obsyscls.h"
#include "ot/otlvalue.h"
#include "ot/ottypes.h"
#include "ot/otvalue.h"

namespace {

// Copies, moves, resets and frees array values, and turns char arrays into strings and back. An
// array value holds a group and a slot; the slot leads to a descriptor in a complex table of a
// routine or group, and the descriptor points at a storage block of a header followed by value
// cells. New arrays are built as a block first and then bound to a slot. Assignment moves the
// source's block into the target's descriptor and gives up the source slot, while the copy
// functions leave the source intact.
constexpr uint32_t kHeader = 4;
constexpr uint32_t kCell = sizeof(OtValue);

// The definition is laid over the descriptor's fields from def0 on, so writing through this
// pointer changes the descriptor itself.
ObArrayDef* ot_def(ObArrayDesc* d) { return reinterpret_cast<ObArrayDef*>(&d->def0); }

OtValue* ot_cells(void* storage) { return (OtValue*)((uint8_t*)storage + kHeader); }

ObGroup* ot_group_of(ObContext* ctx, int16_t group) {
  return group == OB_NO_GROUP ? ctx->current_group : ob_group_by_id(ctx, group);
}

int16_t ot_array_group(const OtValue* v, int16_t fallback) {
  return v->data.s[0] == OB_NO_GROUP ? fallback : v->data.s[0];
}

// Items in the storage of a descriptor: the definition's count, never more
// than the storage holds.
uint32_t ot_items_held(ObContext* ctx, ObArrayDesc* d) {
  // With shape 0 the size field is the item count itself; for other shapes the count is worked out
  // from the definition. Capping it at the capacity keeps the loops over cells inside the block.
  uint32_t count = ot_def(d)->shape == 0 ? ot_def(d)->size : ob_array_item_count(ctx, d);
  uint32_t capacity = ob_array_capacity(ctx, d);
  return count < capacity ? count : capacity;
}

// Copies a shape-2 bounds list into the pool of the target group.
void ot_copy_bounds(ObContext* ctx, ObGroup* from, ObGroup* to, ObArrayDef* def) {
  // With shape 2 the size field is a constant reference that has meaning only in its own group, so
  // an array that changes group needs the list stored again there. The list takes 8 bytes per
  // dimension: 24 bytes for three dimensions.
  if (def->shape != 2 || !to) return;
  const void* b = OB_GET_CONST(ctx, from, def->size);
  if (!b) return;
  ObConstRef ref = OB_SET_CONST(ctx, to, b, 2, (uint16_t)(2 * def->dimensions), 8u * def->dimensions);
  if (ref != OB_CONST_FULL) def->size = ref;
}

// The storage of a descriptor brought to n items: items past n released,
// new items made empty.
void ot_fit_items(ObContext* ctx, ObArrayDesc* d, uint32_t n) {
  // The items must be the descriptor's own before cells are released or the block is resized.
  ob_own_array_items(ctx, d, 0);
  uint32_t capacity = ob_array_capacity(ctx, d);
  if (capacity > n && d->items.data.ptr) {
    OtValue* cells = ot_cells(d->items.data.ptr);
    // Cells past n are released before the block shrinks, since their data could not be reached
    // afterwards. With capacity 5 and n 3, cells 3 and 4 go and the block keeps its header and
    // three cells.
    for (uint32_t k = n; k < capacity; ++k)
      if (ot_value_category(ctx, &cells[k]) == 1) ot_release_value(ctx, &cells[k]);
    d->items.data.ptr = ob_realloc(ctx, d->items.data.ptr, kHeader + kCell * n, ctx->result_pool);
  } else if (capacity < n) {
    ob_grow_array(ctx, d, capacity, n, ctx->result_pool);
  }
}

}  // namespace

extern "C" {

void OT_SET_ARRAYDEF(ObContext*, ObArrayDef* def, uint16_t dimensions, uint16_t kind, uint32_t bound) {
  def->dimensions = dimensions;
  def->shape = kind;
  // The meaning of size follows the shape: an item count for 0, a bounds reference for 2. A kind
  // above 2 leaves the field as it was.
  if (kind <= 2) def->size = bound;
}

// A value that is not an array, or has no slot, gives null and a count of 0.
void* OT_GET_ARRAY_VALUES(ObContext* ctx, OtValue* array, uint16_t* count) {
  uint32_t n = 0;
  void* storage = nullptr;
  if ((array->flags & OT_FLAG_COMPLEX) && array->data.w[1] != OT_NO_SLOT)
    storage = ob_get_array_data(ctx, array->data.s[0], array->data.s[1], &n, 0);
  if (count) *count = (uint16_t)n;
  return storage;
}

// Takes over the storage block: it ends up in the new slot or is freed here, so the caller must
// not use or free it after the call.
void ot_reset_array_to_decl(ObContext* ctx, ObGroup* group, uint16_t item_type, uint16_t item_flags,
                            void* storage, uint32_t count, OtValue* value) {
  // A running routine's table is preferred and gives level 0; without a routine the array goes to
  // the group's table at level 1. The level is part of the reference, so it must match the table
  // chosen.
  ObComplexTable* table = ctx->current_routine ? ctx->current_routine->complex : (group ? group->complex : nullptr);
  uint16_t level = ctx->current_routine ? 0 : 1;
  uint16_t slot = table ? ob_add_complex(ctx, table) : OB_NO_INDEX;
  int16_t id = group ? group->id : OB_NO_GROUP;
  // Without a table or a free slot the value still becomes an array reference, but with
  // OT_NO_SLOT, which the other functions here test before following it.
  if (slot == OB_NO_INDEX) {
    if (storage) KVSTG_FREE(ctx->storage, storage);
    ob_set_obinst_cell(value, -1, id, (uint16_t)(OT_FLAGS_INSTREF | OT_FLAG_COMPLEX), item_type, 0);
    value->data.w[1] = OT_NO_SLOT;
    return;
  }
  ObArrayDef def;
  OT_SET_ARRAYDEF(ctx, &def, 1, 1, count);
  ob_init_array_slot(ctx, table, slot, 0, &def, item_flags, item_type, storage, id);
  ob_set_obinst_cell(value, (int16_t)slot, id, (uint16_t)(OT_FLAGS_INSTREF | OT_FLAG_COMPLEX), item_type, level);
}

// Builds a fresh array of count initial items with the old item type and flags, then stores it
// through OT_SET_LVALUE. The answer is 1 even when the array is not found or the count is refused,
// and the cell is then unchanged.
uint16_t OT_RESET_ARRAY(ObContext* ctx, OtValue* cell, uint32_t count) {
  int16_t found = OB_NO_GROUP;
  ObArrayDesc* d = ob_get_array(ctx, cell->data.s[0], cell->data.s[1], &found, 1);
  if (!d) return 1;
  // Keeps the 32-bit size computed for the allocation below from wrapping round to a small block.
  if (count > (0xFFFFFFFFu - kHeader) / kCell) return 1;
  auto* storage = (uint8_t*)KVSTG_ALLOC(ctx->storage, kHeader + kCell * count, ctx->result_pool);
  memset(storage, 0, kHeader);
  OtValue* cells = ot_cells(storage);
  for (uint32_t k = 0; k < count; ++k) ob_init_value_cell(&cells[k], d->items.type, d->declared_flags);
  OtValue temp;
  ot_reset_array_to_decl(ctx, ot_group_of(ctx, found), d->items.type, d->declared_flags, storage, count, &temp);
  OT_SET_LVALUE(ctx, found, cell, &temp, nullptr, 0);
  return 1;
}

// The value itself is not changed and still names the slot, so a caller that keeps it must
// overwrite it. A repeated call finds the in-use flag clear and does nothing while the slot has
// not been taken again.
void OT_FREE_ARRAY(ObContext* ctx, OtValue* array) {
  if (!(array->flags & OT_FLAG_COMPLEX) || array->data.w[1] == OT_NO_SLOT) return;
  ObComplexEntry* e = ob_get_complex_entry(ctx, array->data.s[0], array->data.s[1]);
  if (!e || !(e->flags & OB_COMPLEX_INUSE)) return;
  if (((e->flags & OB_COMPLEX_FORM_MASK) >> OB_COMPLEX_FORM_SHIFT) == OB_FORM_ARRAY)
    ob_free_array_items(ctx, &e->body.array);
  e->flags &= (uint16_t)~OB_COMPLEX_INUSE;
}

// Returns the reference of the new array, or one with slot -1 when the source, the table or a free
// slot is lacking. A type of 0 keeps the source's item type.
uint32_t ot_copy_array(ObContext* ctx, int16_t source_group, int16_t source_slot, ObGroup* target,
                       ObComplexTable* table, uint16_t group_level, uint16_t copy, uint16_t type) {
  int16_t id = target ? target->id : OB_NO_GROUP;
  uint32_t none = OB_INST_ID(id, -1);
  int16_t found = source_group;
  ObArrayDesc* src = ob_get_array(ctx, source_group, source_slot, &found, 1);
  if (!src || !table) return none;
  uint16_t slot = ob_add_complex(ctx, table);
  if (slot == OB_NO_INDEX) return none;
  // The descriptor may move if the table grew: take it again.
  src = ob_get_array(ctx, source_group, source_slot, &found, 1);
  ObArrayDef def = *ot_def(src);
  ObGroup* from = ot_group_of(ctx, found);
  if (from != target) ot_copy_bounds(ctx, from, target, &def);
  void* items = ob_dup_array_items(ctx, src, copy);
  uint16_t item_type = type ? type : src->items.type;
  uint16_t flags = src->declared_flags;
  ob_init_array_slot(ctx, table, slot, 0, &def, flags, item_type, items, id);
  // The level bit in the slot number tells later lookups to use the group's table instead of the
  // routine's.
  return OB_INST_ID(id, slot | (group_level ? OB_SLOT_GROUP_LEVEL : 0));
}

// Gives the value data of its own in place, by its form: array, instance, blob or other owned
// data. A failed array or instance copy leaves the old reference standing.
void ot_copy_value(ObContext* ctx, int16_t source_group, OtValue* value, uint16_t copy) {
  if (value->flags & OT_FLAG_COMPLEX) {
    if (value->data.w[1] == OT_NO_SLOT) return;
    int16_t group = ot_array_group(value, source_group);
    // The copy stays at the level of the original: a group-level array goes to its group's table,
    // a routine-level one to the current routine's.
    bool level = (value->data.w[1] & OB_SLOT_GROUP_LEVEL) != 0;
    ObGroup* rec = level ? ot_group_of(ctx, group) : ctx->current_group;
    ObComplexTable* table = level ? (rec ? rec->complex : nullptr)
                                  : (ctx->current_routine ? ctx->current_routine->complex : nullptr);
    uint32_t ref = ot_copy_array(ctx, group, value->data.s[1], rec, table, level, copy, 0);
    if (OB_INST_SLOT(ref) != -1) value->data.u32 = ref;
    return;
  }
  if (OT_VALUE_KIND(value) == OT_KIND_INSTREF) {
    // An embedded instance or a structure is copied; other objects stay shared.
    if (value->data.w[1] == OT_NO_SLOT || (value->flags & OT_FLAG_NULL)) return;
    if (!(value->flags & OT_FLAG_EMBEDDED) && OB_GET_OBINST_SYSTEM_CLASS(ctx, value->data.u32) != OB_SYSCLS_STRUCTURE)
      return;
    ObGroup* rec = nullptr;
    uint16_t cls = ob_get_obinst_class(ctx, value->data.s[0], value->data.s[1], &rec);
    if (!rec || cls == OB_NO_CLASS) return;
    ObInstId dup = ob_copy_obinst_slot(ctx, rec, cls, value->data.s[0], value->data.s[1]);
    if ((uint16_t)OB_INST_SLOT(dup) != OT_NO_SLOT) value->data.u32 = dup;
    return;
  }
  if (value->type == OT_TYPE_BLOB && OT_VALUE_KIND(value) == OT_KIND_POINTER) {
    if (!copy || !value->data.ptr) return;
    uint32_t count;
    memcpy(&count, value->data.ptr, 4);
    // The block is a 4-byte count, the data and one more byte, so 10 data bytes take 15. From
    // 0xFFFFFFFB on, count + 5 would wrap to 0 or just above.
    if (count > 0xFFFFFFFFu - 5) {  // a damaged count: never shared, the copy is null
      value->data.ptr = nullptr;
      value->flags |= OT_FLAG_NULL;
      return;
    }
    void* block = KVSTG_ALLOC(ctx->storage, count + 5, ctx->result_pool);
    KVSTG_HUGE_MEMCPY(block, value->data.ptr, count + 5);
    value->data.ptr = block;
    return;
  }
  if (ot_value_category(ctx, value) != 1) return;
  // A constant reference is resolved against the source group whatever copy says; data behind a
  // pointer is duplicated only when copy is set.
  if (OT_VALUE_KIND(value) == OT_KIND_CONSTREF)
    ot_own_const_value(ctx, ot_group_of(ctx, source_group), value);
  else if (copy)
    ot_dup_value_data(ctx, value);
}

// Gives the items the type of the array they now belong to and, when an lvalue is given, records
// where each non-embedded instance reference now lives. Without an lvalue only the types change.
void ot_restamp_array_items(ObContext* ctx, ObArrayDesc* desc, uint16_t item_type, OtLvalue* lvalue) {
  if (!desc->items.data.ptr) return;
  uint32_t n = ot_items_held(ctx, desc);
  OtValue* cells = ot_cells(desc->items.data.ptr);
  for (uint32_t k = 0; k < n; ++k) {
    cells[k].type = item_type;
    if (!lvalue || OT_VALUE_KIND(&cells[k]) != OT_KIND_INSTREF || (cells[k].flags & OT_FLAG_EMBEDDED)) continue;
    // The place is a copy, so the caller's lvalue keeps its own item fields.
    OtLvalue place = *lvalue;
    place.item = 1;
    place.item_index = k;
    ot_record_instance_ref(ctx, &cells[k], &place);
  }
}

// Moves the items and consumes the source: its slot is freed on success. Returns 0 with nothing
// changed when either array is missing.
uint16_t ot_assign_array(ObContext* ctx, OtValue* target, OtValue* source, int16_t source_group,
                         OtLvalue* lvalue) {
  int16_t tg = OB_NO_GROUP, sg = OB_NO_GROUP;
  ObArrayDesc* t = ob_get_array(ctx, target->data.s[0], target->data.s[1], &tg, 1);
  int16_t source_id = ot_array_group(source, source_group);
  ObArrayDesc* s = ob_get_array(ctx, source_id, source->data.s[1], &sg, 1);
  if (!t || !s) return 0;
  // Must come before the target's items are freed, because here they are also the source's.
  if (t == s) return 1;
  ObArrayDef declared = *ot_def(t);
  uint16_t old_type = s->items.type;
  ob_own_array_items(ctx, s, 0);
  ob_free_array_items(ctx, t);
  // The items move; the bounds come along, re-homed when the groups differ.
  ObArrayDef taken = *ot_def(s);
  ObGroup* from = ot_group_of(ctx, sg);
  ObGroup* to = ot_group_of(ctx, tg);
  if (from != to) ot_copy_bounds(ctx, from, to, &taken);
  // Counted while the source still has its block, which is taken away just below.
  uint32_t held = ot_items_held(ctx, s);
  t->items.flags = OT_FLAGS_POINTER;
  t->items.data.ptr = s->items.data.ptr;
  // Cleared so that freeing the source slot at the end cannot reach the items that moved.
  s->items.data.ptr = nullptr;
  if (declared.shape == 0) {
    // An array of shape 0 takes whatever arrives as one dimension: 12 items held give the
    // definition {1, 0, 12}.
    ObArrayDef grown{1, 0, held};
    *ot_def(t) = grown;
  } else {
    // A fixed array keeps its declared shape and size.
    *ot_def(t) = declared;
    uint32_t n = ob_array_item_count(ctx, t);
    // Refitting is skipped only when both count and definition agree. A target declared with 5
    // items that receives 3 is grown from 3 to 5.
    if (held != n || memcmp(&declared, &taken, sizeof declared) != 0) ot_fit_items(ctx, t, n);
  }
  uint16_t ttype = t->items.type;
  if (ttype >= OT_TYPE_CLASS_FIRST && OT_TYPE_ATTR(ttype) == 2) ot_restamp_array_items(ctx, t, ttype, lvalue);
  if (OT_TYPE_ATTR(ttype) == 1 && ttype < OT_TYPE_CLASS_FIRST)
    ot_convert_array_items(ctx, t, ttype, old_type, (uint16_t)(t->declared_flags & OT_FLAG_ATTR_MASK));
  ob_complex_freeslot(ctx, source->data.s[1], source_id);
  return 1;
}

void ot_convert_array_items(ObContext* ctx, ObArrayDesc* desc, uint16_t new_type, uint16_t old_type,
                            uint16_t places) {
  if (new_type == old_type || !desc->items.data.ptr) return;
  uint32_t n = ot_items_held(ctx, desc);
  OtValue* cells = ot_cells(desc->items.data.ptr);
  for (uint32_t k = 0; k < n; ++k) {
    OtValue* c = &cells[k];
    // A null item has no data to convert, so it only takes the new type.
    if (c->flags & OT_FLAG_NULL) {
      c->type = new_type;
      continue;
    }
    uint16_t kind = OT_VALUE_KIND(c);
    uint32_t data = c->data.u32;
    // The cell keeps its old type and data during the conversion; kind and data are changed in
    // locals and written back afterwards, leaving the other flag bits alone.
    ot_convert_numeric_to_type(ctx, new_type, c, &kind, &data);
    c->flags = (uint16_t)((c->flags & ~OT_FLAG_KIND_MASK) | OT_KIND_FLAGS(kind));
    c->type = new_type;
    c->data.u32 = data;
    if (new_type == OT_TYPE_DECIMAL && kind == OT_KIND_POINTER) ot_set_decimal_places(ctx, places, c->data.ptr);
  }
}

// The text ends at the first zero character, or after the last item when there is none. Ten items
// starting 'a', 'b', 0 give "ab" in a block cut to 3 bytes.
char* ot_chararray_to_string(ObContext* ctx, OtValue* array) {
  uint32_t n = 0;
  void* storage = ob_get_array_data(ctx, array->data.s[0], array->data.s[1], &n, 0);
  auto* text = (char*)KVSTG_ALLOC(ctx->storage, n + 1, ctx->result_pool);
  const OtValue* cells = storage ? ot_cells(storage) : nullptr;
  uint32_t k = 0;
  for (; k < n; ++k) {
    text[k] = (char)(cells[k].data.w[0] & 0xFF);
    if (!text[k]) break;
  }
  if (k == n) {
    text[n] = 0;
    return text;
  }
  return (char*)ob_realloc(ctx, text, k + 1, ctx->result_pool);
}

// The closing zero does not become an item: "abc" gives three cells, an empty text none. The block
// is handed to ot_reset_array_to_decl, which then owns it.
void ot_string_to_chararray(ObContext* ctx, const char* text, OtValue* array) {
  uint32_t n = (uint32_t)KVSTG_HUGE_STRLEN(text);
  ObGroup* group = ctx->current_group;
  StgPoolId pool = group ? group->pool : ctx->result_pool;
  auto* storage = (uint8_t*)KVSTG_ALLOC(ctx->storage, kHeader + kCell * n, pool);
  memset(storage, 0, kHeader);
  OtValue* cells = ot_cells(storage);
  for (uint32_t k = 0; k < n; ++k) {
    cells[k].flags = OT_FLAGS_INT16;
    cells[k].type = OT_TYPE_CHAR;
    // The unsigned cast prevents sign extension: character 0xE9 is stored as 0x000000E9, not
    // 0xFFFFFFE9.
    cells[k].data.u32 = (uint8_t)text[k];
  }
  ot_reset_array_to_decl(ctx, group, OT_TYPE_CHAR, OT_FLAGS_INT16, storage, n, array);
}

char* ot_char_to_string(ObContext* ctx, char c) {
  auto* text = (char*)KVSTG_ALLOC(ctx->storage, 2, ctx->result_pool);
  text[0] = c;
  text[1] = 0;
  return text;
}

}  // extern "C"
