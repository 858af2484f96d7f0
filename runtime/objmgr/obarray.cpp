// obarray: array descriptors and their item storage (ob/obarray.h).
//
// Sizes are computed in 64 bits: an item count whose storage (4 + 8 n bytes)
// would not fit in 32 bits is refused with run-time error 503 "Array
// boundary exceeded" instead of being allocated short.
#include "ob/obarray.h"

#include <stdio.h>
#include <string.h>

#include "kvutil/kvstgmem.h"
#include "ob/oballoc.h"
#include "ob/obcurent.h"
#include "ob/obglobal.h"
#include "ob/objapi.h"
#include "ot/otarray.h"
#include "ot/otvalue.h"
#include "rt/rtengine.h"

namespace {

// Item storage is a 4-byte header followed by the cells, so sizes and cell addresses both have to
// allow for it. With 8-byte cells the limit below is (4294967295 - 4) / 8 = 536870911 items.
constexpr uint32_t kHeader = 4;
constexpr uint32_t kCell = sizeof(OtValue);
// The most items one block of item storage can hold.
constexpr uint64_t kMaxItems = (0xFFFFFFFFull - kHeader) / kCell;
constexpr uint16_t kErrArrayBoundary = 503;

// A view into the descriptor, not a copy: writing def->size through it resizes the array itself.
ObArrayDef* obarray_def(ObArrayDesc* d) { return reinterpret_cast<ObArrayDef*>(&d->def0); }

// With both bits 5 and 6 of declared_flags set (0x60 >> 5 gives 3), the items pointer leads to
// another descriptor instead of cells. ob_get_array follows it, and ob_free_array_items leaves it
// alone.
bool obarray_refers(const ObArrayDesc* d) { return ((d->declared_flags >> 5) & 3u) == 3u; }

// The kind of the items cell tells where the items are: OT_KIND_POINTER for a block in memory,
// possibly still null, or OT_KIND_CONSTREF for a constant not yet copied out of its pool.
uint16_t obarray_kind(const ObArrayDesc* d) { return OT_VALUE_KIND(&d->items); }

void obarray_set_kind(OtValue* v, uint16_t kind) {
  v->flags = (uint16_t)((v->flags & ~OT_FLAG_KIND_MASK) | OT_KIND_FLAGS(kind));
}

OtValue* obarray_cells(void* storage) { return (OtValue*)((uint8_t*)storage + kHeader); }

void obarray_error(ObContext* ctx, uint16_t error) {
  // Without an engine nothing is raised, and the failed result is all that the caller sees.
  if (ctx->engine) RT_ERROR(ctx->engine, error);
}

ObGroup* obarray_group(ObContext* ctx, int16_t group) {
  if (group == OB_NO_GROUP) return ctx->current_group;
  ctx->status = OB_OK;
  return ob_group_by_id(ctx, group);
}

// The bounds list {low, high} x dimensions of a shape-2 definition, read in
// the pool of the given group; null when the reference lies outside it.
const int32_t* obarray_bounds(ObContext* ctx, ObGroup* group, const ObArrayDef* def) {
  ObConstPool* pool_rec = nullptr;
  // The flag bit in size selects the pool: that of the group, or else that of the routine now
  // running. Bounds of the second sort can therefore be read only while their routine is current.
  if (def->size & OB_CONST_GROUP_POOL)
    pool_rec = group ? group->pool_rec : nullptr;
  else if (ctx->current_routine)
    pool_rec = ctx->current_routine->pool_rec;
  // The low 16 bits of size are a byte offset into the pool, and each dimension takes 8 bytes. Two
  // dimensions at offset 40 end at 56, which must not exceed data_length; 64-bit arithmetic keeps
  // the sum from wrapping.
  uint32_t offset = def->size & 0xFFFFu;
  uint64_t end = (uint64_t)offset + 8ull * def->dimensions;
  if (!pool_rec || !pool_rec->data || !def->dimensions || end > pool_rec->data_length) return nullptr;
  return (const int32_t*)(pool_rec->data + offset);
}

// Items of a definition in 64 bits (a shape-2 product never wraps); a
// dimension whose high bound lies below its low bound has no items.
uint64_t obarray_count64(ObContext* ctx, ObGroup* group, const ObArrayDef* def) {
  // Shapes 0 and 1 keep the item count directly in size; shape 2 uses the same field as a
  // reference to its bounds.
  if (def->shape == 0 || def->shape == 1) return def->size;
  if (def->shape != 2) return 0;
  ctx->status = OB_OK;
  const int32_t* b = obarray_bounds(ctx, group, def);
  if (!b) return 0;
  // Bounds 1 to 3 and 0 to 4 give 3 * 5 = 15. The product is at most 0xFFFFFFFF before each
  // multiplication and one dimension spans at most 2^32 values, so 64 bits hold every step.
  uint64_t product = 1;
  for (uint16_t k = 0; k < def->dimensions; ++k) {
    int64_t low = b[2 * k], high = b[2 * k + 1];
    if (high < low) return 0;
    product *= (uint64_t)(high - low + 1);
    if (product > 0xFFFFFFFFull) return product;  // already beyond any storage
  }
  return product;
}

uint32_t obarray_capacity(ObContext* ctx, ObArrayDesc* d) {
  if (obarray_kind(d) != OT_KIND_POINTER || !d->items.data.ptr) return 0;
  // Capacity is not stored anywhere but derived from the size of the block: 84 bytes give (84 - 4)
  // / 8 = 10 items. Constant items and a null pointer count as 0.
  uint32_t size = KVSTG_SIZE(ctx->storage, d->items.data.ptr);
  return size < kHeader ? 0 : (size - kHeader) / kCell;
}

// The storage brought to n items (grown only); refuses what cannot be stored.
bool obarray_ensure(ObContext* ctx, ObArrayDesc* d, uint64_t n, uint64_t capacity_wanted) {
  uint32_t capacity = obarray_capacity(ctx, d);
  if (n <= capacity) return true;
  if (n > kMaxItems) {
    obarray_error(ctx, kErrArrayBoundary);
    return false;
  }
  // n must fit, while capacity_wanted is only headroom: it is cut to the limit rather than
  // refused, and raised to n if it was smaller.
  if (capacity_wanted > kMaxItems) capacity_wanted = kMaxItems;
  if (capacity_wanted < n) capacity_wanted = n;
  return ob_grow_array(ctx, d, capacity, (uint32_t)capacity_wanted, ctx->result_pool) != nullptr;
}

// An unbounded array reaching item n (from 1): flag 2 when it grew.
OtValue* obarray_unbounded_item(ObContext* ctx, ObArrayDesc* d, uint32_t n, uint16_t* flag) {
  if (n == 0) {
    *flag = 1;
    return nullptr;
  }
  ObArrayDef* def = obarray_def(d);
  if (n > def->size) {
    // Constant items have to become a memory block before growth, since ob_grow_array takes the
    // items field for a pointer.
    ob_own_array_items(ctx, d, 0);
    // Headroom of a tenth, at least ten items, spares a reallocation for each item appended:
    // reaching item 25 asks for 35, reaching item 500 asks for 550.
    uint64_t extra = n / 10 < 10 ? 10 : n / 10;
    if (!obarray_ensure(ctx, d, n, (uint64_t)n + extra)) {
      *flag = 1;
      return nullptr;
    }
    // Raised only once the storage is there, so a refused growth leaves the old size. Going from
    // size 3 to item 8 also brings in items 4 to 7, whose cells ob_grow_array has initialised.
    def->size = n;
    *flag = 2;
  } else {
    // An item within size may still lack storage, as when none was allocated yet. Filling that gap
    // is not growth, so the flag keeps the 0 that the callers put there.
    ob_own_array_items(ctx, d, 0);
    if (!obarray_ensure(ctx, d, n, n)) {
      *flag = 1;
      return nullptr;
    }
  }
  return &obarray_cells(d->items.data.ptr)[n - 1];
}

// The item storage of a bounded array holding item k (from 0).
OtValue* obarray_bounded_item(ObContext* ctx, ObArrayDesc* d, uint64_t k, uint16_t* flag) {
  void* storage = ob_array_items(ctx, d, 0);
  // The storage can be shorter than the definition says, so the position is checked against the
  // real block as well.
  if (!storage || k >= obarray_capacity(ctx, d)) {
    *flag = 1;
    return nullptr;
  }
  return &obarray_cells(storage)[k];
}

}  // namespace

extern "C" {

uint16_t ob_array_def_sound(ObContext* ctx, ObGroup* group, ObArrayDef* def) {
  if (def->shape == 2) {
    const int32_t* b = obarray_bounds(ctx, group, def);
    if (!b) return 0;
    // Tested separately because obarray_count64 answers 0 for a reversed dimension, and 0 would
    // pass the size limit below.
    for (uint16_t k = 0; k < def->dimensions; ++k)
      if (b[2 * k + 1] < b[2 * k]) return 0;
  }
  return obarray_count64(ctx, group, def) <= kMaxItems;
}

void ob_init_array_slot(ObContext*, ObComplexTable* table, uint16_t slot, uint16_t kind, ObArrayDef* def,
                        uint16_t flags, uint16_t item_type, void* storage, int16_t group) {
  uint16_t index = slot & 0x7FFFu;
  // The high bit of the slot number is masked off above; a slot beyond the table is ignored
  // without a word to the caller.
  if (!table || !table->entries || index >= table->capacity) return;
  ObComplexEntry* e = &table->entries[index];
  // The entry is marked in use with its new kind and the array form; other flag bits it had are
  // dropped.
  e->flags = (uint16_t)((e->flags & OB_COMPLEX_INUSE) | OB_COMPLEX_INUSE |
                        ((kind << OB_COMPLEX_KIND_SHIFT) & OB_COMPLEX_KIND_MASK) |
                        (OB_FORM_ARRAY << OB_COMPLEX_FORM_SHIFT));
  ObArrayDesc* d = &e->body.array;
  memcpy(obarray_def(d), def, sizeof(ObArrayDef));
  // The items are of pointer kind even when storage is null. That combination is what makes
  // ob_array_items allocate a bounded array at its first use.
  d->items.flags = OT_FLAGS_POINTER;
  d->items.type = item_type;
  d->items.data.ptr = storage;
  // These flags serve as the pattern for new cells in ob_grow_array, so the complex mark of the
  // array itself must not get into them.
  d->declared_flags = (uint16_t)(flags & ~OT_FLAG_COMPLEX);
  d->group = group;
}

ObArrayDesc* ob_get_array(ObContext* ctx, int16_t group, int16_t slot, int16_t* group_out, uint16_t follow) {
  ObComplexEntry* e = ob_get_complex_entry(ctx, group, slot);
  if (!e || ((e->flags & OB_COMPLEX_FORM_MASK) >> OB_COMPLEX_FORM_SHIFT) != OB_FORM_ARRAY) return nullptr;
  ObArrayDesc* d = &e->body.array;
  // An array without a group adopts the one it was asked for through. This is written into the
  // descriptor and decides where its constants and bounds are read from then on.
  if (d->group == OB_NO_GROUP) d->group = group;
  // A reference is followed for one level only, and group_out then reports the group of the array
  // reached. Changes made through the result affect that shared array.
  if (follow && obarray_refers(d) && d->items.data.ptr) d = (ObArrayDesc*)d->items.data.ptr;
  if (group_out) *group_out = d->group;
  return d;
}

ObArrayDef* OB_GET_ARRAY_DEF(ObContext* ctx, ObInstId array) {
  // Not followed: the result is the definition in this slot, even if the slot refers to another
  // array.
  ObArrayDesc* d = ob_get_array(ctx, OB_INST_GROUP(array), OB_INST_SLOT(array), nullptr, 0);
  return d ? obarray_def(d) : nullptr;
}

uint32_t ob_array_item_count(ObContext* ctx, ObArrayDesc* desc) {
  uint64_t n = obarray_count64(ctx, obarray_group(ctx, desc->group), obarray_def(desc));
  // Counts too large for 32 bits become 0xFFFFFFFF instead of wrapping to a small number that
  // would pass for a real size.
  return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)n;
}

uint32_t ob_array_capacity(ObContext* ctx, ObArrayDesc* desc) { return obarray_capacity(ctx, desc); }

void* ob_grow_array(ObContext* ctx, ObArrayDesc* desc, uint32_t old_count, uint32_t new_count,
                    StgPoolId pool) {
  if (new_count > kMaxItems) {
    obarray_error(ctx, kErrArrayBoundary);
    return nullptr;
  }
  // Realloc keeps the old cells, so only those from old_count up are initialised. old_count must
  // therefore be the former capacity. The block may move, which invalidates cell pointers obtained
  // before the call.
  void* storage = ob_realloc(ctx, desc->items.data.ptr, kHeader + kCell * new_count, pool);
  OtValue* cells = obarray_cells(storage);
  for (uint32_t k = old_count; k < new_count; ++k)
    ob_init_value_cell(&cells[k], desc->items.type, desc->declared_flags);
  desc->items.data.ptr = storage;
  return storage;
}

void ob_own_array_items(ObContext* ctx, ObArrayDesc* desc, uint16_t own) {
  // Does nothing unless the items are still a constant, so it can be called before any access.
  if (obarray_kind(desc) != OT_KIND_CONSTREF) return;
  ObGroup* group = obarray_group(ctx, desc->group);
  uint64_t count = obarray_count64(ctx, group, obarray_def(desc));
  if (count > kMaxItems) {
    obarray_error(ctx, kErrArrayBoundary);
    return;
  }
  uint32_t bytes = kHeader + kCell * (uint32_t)count;
  // A descriptor without a group reads the constant through the current group, others through
  // their own group.
  const void* constant = desc->group == OB_NO_GROUP ? OB_GET_CONST(ctx, group, desc->items.data.u32)
                                                    : ob_get_const_in_group(ctx, desc->group, desc->items.data.u32);
  void* block = KVSTG_ALLOC(ctx->storage, bytes, ctx->result_pool);
  // A constant that cannot be found yields a zeroed block of the full size, so the array still has
  // storage for its count.
  if (constant)
    KVSTG_HUGE_MEMCPY(block, constant, bytes);
  else
    memset(block, 0, bytes);
  desc->items.data.ptr = block;
  // From here on the items count as memory: capacity is measured from the block, and
  // ob_free_array_items will release it.
  obarray_set_kind(&desc->items, OT_KIND_POINTER);
  // The byte copy leaves string-like constants inside the cells as references into the pool. With
  // own set they are converted here; without it they stay, and ob_array_item_for_index converts
  // the one it touches.
  if (!own) return;
  OtValue* cells = obarray_cells(block);
  for (uint32_t k = 0; k < count; ++k)
    if (OT_VALUE_KIND(&cells[k]) == OT_KIND_CONSTREF) ot_own_const_value(ctx, group, &cells[k]);
}

void* ob_array_items(ObContext* ctx, ObArrayDesc* desc, uint16_t own) {
  ObArrayDef* def = obarray_def(desc);
  // Bounded arrays get all their items at the first use. An unbounded array with a null pointer
  // stays null here and gets its storage in obarray_unbounded_item.
  if ((def->shape == 1 || def->shape == 2) && obarray_kind(desc) == OT_KIND_POINTER && !desc->items.data.ptr) {
    uint64_t count = obarray_count64(ctx, obarray_group(ctx, desc->group), def);
    if (count > kMaxItems) {
      obarray_error(ctx, kErrArrayBoundary);
      return nullptr;
    }
    return ob_grow_array(ctx, desc, 0, (uint32_t)count, ctx->result_pool);
  }
  ob_own_array_items(ctx, desc, own);
  return obarray_kind(desc) == OT_KIND_POINTER ? desc->items.data.ptr : nullptr;
}

void* ob_dup_array_items(ObContext* ctx, ObArrayDesc* desc, uint16_t copy) {
  uint16_t kind = obarray_kind(desc);
  ObGroup* group = obarray_group(ctx, desc->group);
  const void* source = nullptr;
  if (kind == OT_KIND_POINTER)
    source = desc->items.data.ptr;
  else if (kind == OT_KIND_CONSTREF)
    source = OB_GET_CONST(ctx, group, desc->items.data.u32);
  if (!source) return nullptr;
  uint64_t count = obarray_count64(ctx, group, obarray_def(desc));
  // A memory block may be shorter than the definition: with 10 items declared and room for 6, only
  // 6 are copied, so the copy never reads past its source.
  if (kind == OT_KIND_POINTER && count > obarray_capacity(ctx, desc)) count = obarray_capacity(ctx, desc);
  if (count > kMaxItems) {
    obarray_error(ctx, kErrArrayBoundary);
    return nullptr;
  }
  uint32_t bytes = kHeader + kCell * (uint32_t)count;
  void* block = KVSTG_ALLOC(ctx->storage, bytes, ctx->result_pool);
  KVSTG_HUGE_MEMCPY(block, source, bytes);
  OtValue* cells = obarray_cells(block);
  // After a plain byte copy the pointer cells of both arrays lead to the same memory, so each cell
  // goes through ot_copy_value as well. The source descriptor is left as it was.
  for (uint32_t k = 0; k < count; ++k) ot_copy_value(ctx, desc->group, &cells[k], copy);
  return block;
}

uint16_t ob_array_items_to_const(ObContext* ctx, ObGroup* group, OtValue* cell) {
  int16_t g = cell->data.s[0] == OB_NO_GROUP ? group->id : cell->data.s[0];
  int16_t found = g;
  ObArrayDesc* d = ob_get_array(ctx, g, cell->data.s[1], &found, 1);
  // Nothing to convert counts as success: 1 is also the answer for a cell that leads to no array.
  // 0 means that a constant could not be stored.
  if (!d) return 1;
  uint16_t result = 1;
  ObArrayDef* def = obarray_def(d);
  if (obarray_kind(d) == OT_KIND_POINTER && d->items.data.ptr) {
    uint32_t count = def->shape == 0 ? def->size : ob_array_item_count(ctx, d);
    uint32_t capacity = obarray_capacity(ctx, d);
    if (count > capacity) count = capacity;
    OtValue* cells = obarray_cells(d->items.data.ptr);
    // The cells go first because the block is then stored byte for byte, and a memory pointer
    // inside it would mean nothing when read back. The loop ends at the first cell that fails.
    for (uint32_t k = 0; k < count && result == 1; ++k)
      if (OT_VALUE_KIND(&cells[k]) == OT_KIND_POINTER && cells[k].data.ptr) ot_value_to_const(ctx, &cells[k], &result);
    if (result == 1) {
      uint32_t bytes = kHeader + kCell * count;
      ObConstRef ref = OB_SET_CONST(ctx, group, d->items.data.ptr, 19, (uint16_t)count, bytes);
      if (ref == OB_CONST_FULL) {
        result = 0;
      } else {
        // The block is released only after its bytes are in the pool. When the pool is full the
        // items stay in memory, still owned by the descriptor.
        KVSTG_FREE(ctx->storage, d->items.data.ptr);
        d->items.flags = OT_FLAGS_CONSTREF;
        d->items.data.u32 = ref;
      }
    }
  }
  // A bounds reference is an offset into one pool, so an array from another group needs its list
  // copied into this one. Two dimensions make 4 values, 16 bytes.
  if (found != OB_NO_GROUP && found != group->id && def->shape == 2) {
    const int32_t* b = obarray_bounds(ctx, obarray_group(ctx, found), def);
    if (b) {
      ObConstRef ref = OB_SET_CONST(ctx, group, b, 2, (uint16_t)(2 * def->dimensions), 8u * def->dimensions);
      if (ref != OB_CONST_FULL) def->size = ref;
    }
  }
  // Items and bounds are now read relative to whichever group holds the descriptor; ob_get_array
  // fills the group in again at the next access.
  d->group = OB_NO_GROUP;
  return result;
}

void ob_free_array_items(ObContext* ctx, ObArrayDesc* desc) {
  // References to other arrays and constants are not owned by this descriptor and must not be
  // released through it.
  if (obarray_refers(desc) || obarray_kind(desc) != OT_KIND_POINTER || !desc->items.data.ptr) return;
  uint32_t capacity = obarray_capacity(ctx, desc);
  uint32_t n = capacity;
  // An unbounded array is walked over its whole capacity, headroom included. A bounded one stops
  // at its item count if that is smaller.
  if (obarray_def(desc)->shape != 0) {
    uint32_t count = ob_array_item_count(ctx, desc);
    if (count < n) n = count;
  }
  OtValue* cells = obarray_cells(desc->items.data.ptr);
  for (uint32_t k = 0; k < n; ++k)
    if (ot_value_category(ctx, &cells[k]) == 1) ot_release_value(ctx, &cells[k]);
  KVSTG_FREE(ctx->storage, desc->items.data.ptr);
  // Cleared so that a second call does nothing; a bounded array used again afterwards gets fresh
  // items.
  desc->items.data.ptr = nullptr;
}

OtValue* ob_array_item_for_set(ObContext* ctx, ObArrayDesc* desc, int16_t group, uint32_t index,
                               uint16_t* flag) {
  ctx->status = OB_OK;
  *flag = 0;
  ObArrayDef* def = obarray_def(desc);
  if (def->shape == 0) return obarray_unbounded_item(ctx, desc, index, flag);
  // index is a flat position from 1, whatever the number of dimensions. The flag ends as 0 for a
  // plain hit, 1 for a refusal and 2 for an unbounded array that grew; bounded arrays never grow.
  if (def->shape > 2 || index == 0 || index > ob_array_item_count(ctx, desc)) {
    *flag = 1;
    return nullptr;
  }
  return obarray_bounded_item(ctx, desc, index - 1, flag);
}

OtValue* ob_array_item_for_index(ObContext* ctx, ObArrayDesc* desc, int16_t group, uint32_t* indexes,
                                 uint32_t* item, uint16_t* flag) {
  ctx->status = OB_OK;
  *flag = 0;
  ObArrayDef* def = obarray_def(desc);
  OtValue* cell = nullptr;
  uint64_t number = 0;
  if (def->shape == 0) {
    cell = obarray_unbounded_item(ctx, desc, indexes[0], flag);
    // For index 0 this wraps, but the cell is then null and the function returns before the number
    // is used.
    number = (uint64_t)indexes[0] - 1;
  } else if (def->shape == 1) {
    if (indexes[0] == 0 || indexes[0] > def->size) {
      *flag = 1;
      return nullptr;
    }
    number = indexes[0] - 1;
    cell = obarray_bounded_item(ctx, desc, number, flag);
  } else if (def->shape == 2) {
    const int32_t* b = obarray_bounds(ctx, obarray_group(ctx, desc->group), def);
    if (!b) {
      *flag = 1;
      return nullptr;
    }
    uint64_t m = 1;
    for (uint16_t k = 0; k < def->dimensions; ++k) {
      // Compared as signed values, since bounds may be negative.
      int64_t v = (int32_t)indexes[k], low = b[2 * k], high = b[2 * k + 1];
      if (v < low || v > high) {
        *flag = 1;
        return nullptr;
      }
      // The first dimension varies fastest. With bounds 1 to 3 and 1 to 4, indexes (2, 3) give (2
      // - 1) * 1 + (3 - 1) * 3 = 7, the eighth item, while m goes from 1 to 3 to 12.
      number += (uint64_t)(v - low) * m;
      m *= (uint64_t)(high - low + 1);
      // Checked at each dimension but the last, after which m is no longer needed; this keeps
      // number and m from overflowing. It raises a run-time error, whereas an index out of bounds
      // above just sets the flag.
      if (m > kMaxItems + 1 && k + 1 < def->dimensions) {
        // The next dimension's items lie beyond any storage.
        obarray_error(ctx, kErrArrayBoundary);
        *flag = 1;
        return nullptr;
      }
    }
    cell = obarray_bounded_item(ctx, desc, number, flag);
  } else {
    *flag = 1;
    return nullptr;
  }
  if (!cell) return nullptr;
  // Written only on success, and counted from 0 although indexes of shapes 0 and 1 count from 1.
  if (item) *item = (uint32_t)number;
  // A cell with this flag still set is prepared now: a constant gets its own copy, a category 1
  // value its default. Clearing the flag keeps a later access from overwriting what has been
  // stored since.
  if (cell->flags & OT_FLAG_INUSE) {
    if (OT_VALUE_KIND(cell) == OT_KIND_CONSTREF)
      ot_own_const_value(ctx, obarray_group(ctx, desc->group), cell);
    else if (ot_value_category(ctx, cell) == 1)
      ot_init_default_value(ctx, cell, obarray_group(ctx, group), ctx->result_pool);
    cell->flags &= (uint16_t)~OT_FLAG_INUSE;
  }
  return cell;
}

void* ob_get_array_data(ObContext* ctx, int16_t group, int16_t slot, uint32_t* count, uint16_t own) {
  if (count) *count = 0;
  int16_t found = group;
  ObArrayDesc* d = ob_get_array(ctx, group, slot, &found, 1);
  if (!d) return nullptr;
  void* storage = ob_array_items(ctx, d, own);
  if (count && storage) {
    // The count is the smaller of definition and capacity, so a caller can walk that many cells.
    // The pointer returned is the start of the block; the cells begin after the 4-byte header.
    uint32_t n = obarray_def(d)->shape == 0 ? obarray_def(d)->size : ob_array_item_count(ctx, d);
    uint32_t capacity = obarray_capacity(ctx, d);
    *count = n < capacity ? n : capacity;
  }
  return storage;
}

char* ob_array_bounds_text(ObContext* ctx, ObGroup* group, ObArrayDef* def) {
  const int32_t* b = def->shape == 2 ? obarray_bounds(ctx, group, def) : nullptr;
  uint32_t dims = b ? def->dimensions : 0;
  // "[", per dimension at most ", " + "-2147483648 TO -2147483648", "]".
  char* text = (char*)KVSTG_ALLOC(ctx->storage, 3 + 28 * dims + 12, ctx->client_pool);
  char* p = text;
  *p++ = '[';
  // Shape 1 with size 25 prints "[25]". An unbounded array, or one whose bounds cannot be read,
  // prints "[]".
  if (def->shape == 1) {
    p += sprintf(p, "%lu", (unsigned long)def->size);
  } else if (b) {
    for (uint32_t k = 0; k < dims; ++k) {
      if (k) p += sprintf(p, ", ");
      // A low bound of 1 is left out: 1 to 10 and 0 to 4 print "[10, 0 TO 4]".
      if (b[2 * k] != 1) p += sprintf(p, "%ld TO ", (long)b[2 * k]);
      p += sprintf(p, "%ld", (long)b[2 * k + 1]);
    }
  }
  *p++ = ']';
  *p = 0;
  return text;
}

void* ob_fill_array_info(ObContext* ctx, int16_t group, int16_t slot, StgPoolId pool) {
  int16_t found = group;
  ObArrayDesc* d = ob_get_array(ctx, group, slot, &found, 1);
  if (!d) return nullptr;
  ObArrayDef* def = obarray_def(d);
  const int32_t* b = def->shape == 2 ? obarray_bounds(ctx, obarray_group(ctx, d->group), def) : nullptr;
  uint16_t dims = def->shape == 2 ? (b ? def->dimensions : 0) : def->dimensions;
  // The layout is packed: 4 bytes of storage pointer, 2 of dimension count, then two 16-bit bounds
  // per dimension, 14 bytes for two dimensions. It is filled with memcpy because the fields are
  // not laid out as a struct.
  auto* info = (uint8_t*)KVSTG_ALLOC(ctx->storage, 6 + 4u * dims, pool);
  // Called with own set, so constants inside the cells are converted before the pointer is handed
  // out.
  void* storage = ob_array_items(ctx, d, 1);
  memcpy(info, &storage, 4);
  memcpy(info + 4, &dims, 2);
  for (uint16_t k = 0; k < dims; ++k) {
    uint16_t w[2];
    if (b) {
      // High bound first, the reverse of the order in the pool; each is cut to 16 bits. Without a
      // bounds list every dimension gets 1 to size.
      w[0] = (uint16_t)b[2 * k + 1];
      w[1] = (uint16_t)b[2 * k];
    } else {
      w[0] = (uint16_t)def->size;
      w[1] = 1;
    }
    memcpy(info + 6 + 4 * k, w, 4);
  }
  return info;
}

}  // extern "C"
