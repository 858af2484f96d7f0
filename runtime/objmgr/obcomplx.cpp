// Complex tables (the slot store of instances, arrays and structure values)
// and the instance-reference lists that record every place naming an
// instance.
#include "ob/obcomplx.h"

#include <string.h>

#include "kvutil/shflip.h"
#include "ob/oballoc.h"
#include "ob/obarray.h"
#include "ob/objapi.h"
#include "ob/obglobal.h"
#include "ob/obgrplst.h"
#include "ob/obio.h"
#include "ob/layouts.h"
#include "ob/obrunstk.h"
#include "ot/otvalue.h"
#include "rt/rtengine.h"

namespace {

constexpr uint16_t kEntrySize = (uint16_t)sizeof(ObComplexEntry);
// Has bit 15 set like a group-level slot, so it must be ruled out before that bit is tested.
constexpr uint16_t kNoSlot = 0xFFFFu;

uint16_t obcomplx_form(const ObComplexEntry* e) {
  return (uint16_t)((e->flags & OB_COMPLEX_FORM_MASK) >> OB_COMPLEX_FORM_SHIFT);
}

uint16_t obcomplx_kind(const ObComplexEntry* e) {
  return (uint16_t)((e->flags & OB_COMPLEX_KIND_MASK) >> OB_COMPLEX_KIND_SHIFT);
}

bool obcomplx_in_use(const ObComplexEntry* e) { return (e->flags & OB_COMPLEX_INUSE) != 0; }

// The generation of a slot lives in the entry's two reserved bytes: it
// advances every time the slot is taken (never 0), so a place record stamped
// with an earlier one no longer resolves to the slot's next owner.
uint16_t obcomplx_generation(const ObComplexEntry* e) {
  uint16_t g;
  memcpy(&g, e->reserved, 2);
  return g;
}

// Wraps from 65535 to 1. Zero is kept out because ob_insert_instance_ref stamps 0 when it finds no
// holder, and such a record must not match a slot that has been taken.
void obcomplx_advance_generation(ObComplexEntry* e) {
  uint16_t g = (uint16_t)(obcomplx_generation(e) + 1);
  if (g == 0) g = 1;
  memcpy(e->reserved, &g, 2);
}

bool obcomplx_trace_on(ObContext* ctx) {
  return ctx->trace && ctx->trace->active && SH_DBG_QUERY(ctx->trace, OB_TRC_INSTREFS);
}

// The group record of a group-level slot (bit 15; group -1 the current
// group), found by the access rule; null for a slot of the routine's table.
ObGroup* obcomplx_group_of(ObContext* ctx, int16_t group_id, int16_t slot) {
  // A slot of 0x8003 is index 3 of a group's table, while 0x0003 is index 3 of the current
  // routine's table.
  if (!((uint16_t)slot & OB_SLOT_GROUP_LEVEL) || (uint16_t)slot == kNoSlot) return nullptr;
  ctx->status = OB_OK;
  return group_id == OB_NO_GROUP ? ctx->current_group : ob_group_by_id(ctx, group_id);
}

// The sub-pool of the table that holds a slot: a reference list and its
// records are made there.
StgPoolId obcomplx_pool_of(ObContext* ctx, int16_t group_id, int16_t slot) {
  ObGroup* rec = obcomplx_group_of(ctx, group_id, slot);
  // With no table to be found, the temporary pool serves instead, so callers always have a pool to
  // allocate from.
  ObComplexTable* t = rec ? rec->complex : (ctx->current_routine ? ctx->current_routine->complex : nullptr);
  return t ? t->pool : ctx->temp_pool;
}

ObComplexEntry* obcomplx_used_entry(ObContext* ctx, int16_t group_id, int16_t slot) {
  ObComplexEntry* e = ob_get_complex_entry(ctx, group_id, slot);
  return e && obcomplx_in_use(e) ? e : nullptr;
}

// The form is tested before anyone reads body.inst, because the same entry may hold an array
// descriptor instead.
ObComplexEntry* obcomplx_instance_entry(ObContext* ctx, int16_t group_id, int16_t slot) {
  ObComplexEntry* e = obcomplx_used_entry(ctx, group_id, slot);
  return e && obcomplx_form(e) == OB_FORM_INSTANCE ? e : nullptr;
}

// Capacity lowered past trailing unused slots, but not below the hint.
uint16_t obcomplx_used_capacity(const ObComplexTable* t) {
  uint16_t cap = t->capacity;
  while (cap > 0 && !obcomplx_in_use(&t->entries[cap - 1])) --cap;
  // With capacity 20, slots 0 to 3 in use and a hint of 6, the scan stops at 4 and the hint raises
  // the result to 6. A hint beyond the capacity is cut to the capacity.
  if (cap < t->hint) cap = t->hint < t->capacity ? t->hint : t->capacity;
  return cap;
}

// The value cell that a place record names, or null when it no longer
// resolves (the holder is gone, the slot has a new owner, the routine has
// returned, an index lies beyond what the holder has).
OtValue* obcomplx_resolve(ObContext* ctx, const ObInstanceRef* r) {
  OtValue* cell = nullptr;
  // The group that an array cell marked OB_NO_GROUP falls back to. Places 0 and 3 must replace it,
  // since there r->group holds a generation stamp and not a group.
  int16_t holder_group = r->group;
  switch (r->place) {
    case 0:
    case 3: {
      holder_group = (int16_t)r->class_or_group;
      ObComplexEntry* e = obcomplx_instance_entry(ctx, holder_group, (int16_t)r->routine_or_slot);
      // A record stamped 7 stops resolving once the slot is taken again and its generation becomes
      // 8, even if the new owner is also an instance.
      if (!e || obcomplx_generation(e) != (uint16_t)r->group) return nullptr;
      ObInstanceBody* body = &e->body.inst;
      if (!body->fields.data.ptr || r->symbol >= body->field_count) return nullptr;
      cell = (OtValue*)body->fields.data.ptr + r->symbol;
      // A plain field must still hold an instance reference. For an array item the cell names the
      // array instead, so that check does not apply.
      if (!r->array_item && OT_VALUE_KIND(cell) != OT_KIND_INSTREF) return nullptr;
      break;
    }
    case 1: {
      ctx->status = OB_OK;
      ObGroup* rec = ob_group_by_id(ctx, r->group);
      ObLookupTable* lookup = rec ? rec->symbols.lookup : nullptr;
      // The symbol is an index into the lookup entries, so the bound is their capacity and not the
      // number in use.
      if (!lookup || !lookup->entries || r->symbol >= lookup->capacity) return nullptr;
      cell = &lookup->entries[r->symbol].value;
      break;
    }
    case 2: {
      // Locals exist only while their routine is on the run stack, so the activation is looked up
      // afresh each time. An activation with an empty lookup table counts as gone.
      ObRoutineEntry* act = ob_find_run_entry(ctx, r->group, r->class_or_group, r->routine_or_slot);
      ObLookupTable* lookup = act ? act->locals.lookup : nullptr;
      if (!lookup || !lookup->entries || lookup->count == 0 || r->symbol >= lookup->capacity)
        return nullptr;
      cell = &lookup->entries[r->symbol].value;
      break;
    }
    default: return nullptr;
  }
  if (!r->array_item) return cell;
  // An item of the array held at that place.
  int16_t array_group = cell->data.s[0] == OB_NO_GROUP ? holder_group : cell->data.s[0];
  // The cell's second word is the array's slot. That slot may have been freed or given to
  // something else meanwhile, hence the in-use and form checks before the descriptor is read.
  ObComplexEntry* a = obcomplx_used_entry(ctx, array_group, cell->data.s[1]);
  if (!a || obcomplx_form(a) != OB_FORM_ARRAY) return nullptr;
  uint8_t* storage = (uint8_t*)a->body.array.items.data.ptr;
  if (!storage || OT_VALUE_KIND(&a->body.array.items) != OT_KIND_POINTER) return nullptr;
  // Items are 8 bytes each after a 4-byte head: item 2 starts at byte 20 and ends at 28, so a
  // block shorter than 28 bytes gives null. The 64-bit sum keeps a large item number from wrapping
  // past the check.
  uint64_t end = 4 + 8 * ((uint64_t)r->item + 1);
  if (end > KVSTG_SIZE(ctx->storage, storage)) return nullptr;
  return (OtValue*)(storage + 4 + 8 * r->item);
}

// A cell marked OB_NO_GROUP carries no group of its own, so it matches on the slot alone.
bool obcomplx_names(const OtValue* cell, int16_t group_id, int16_t slot) {
  return OT_VALUE_KIND(cell) == OT_KIND_INSTREF && cell->data.s[1] == slot &&
         (cell->data.s[0] == group_id || cell->data.s[0] == OB_NO_GROUP);
}

// Releases what an instance slot owns: the values of its fields (when
// asked), the field data and the records of its reference list.
void obcomplx_free_refs(ObContext* ctx, ObInstanceBody* body) {
  // Only the list and its records go here; field values and field data are left to the callers.
  // Nulling the pointer makes a second call do nothing.
  if (!body->refs) return;
  SHLIST_DELETEFREE(body->refs);
  body->refs = nullptr;
  (void)ctx;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- tables

ObComplexTable* ob_init_complex(ObContext* ctx, uint16_t step, StgPoolId pool) {
  // The table starts with no entries at all; the first ob_add_complex allocates them. A step of 0
  // is accepted here and treated as 1 when the table grows.
  auto* t = (ObComplexTable*)KVSTG_ALLOC(ctx->storage, sizeof(ObComplexTable), pool);
  memset(t, 0, sizeof *t);
  t->step = step;
  t->step_bytes = (uint16_t)(kEntrySize * step);
  t->pool = pool;
  return t;
}

// Looks for a free slot from the hint upward, then grows the table, and goes back to slots below
// the hint only at maximum size. Growing can move the entries, so no entry pointer may be held
// across this call.
uint16_t ob_add_complex(ObContext* ctx, ObComplexTable* t) {
  if (!t) return kNoSlot;
  uint16_t slot = kNoSlot;
  for (uint16_t i = t->hint; i < t->capacity; ++i)
    if (!obcomplx_in_use(&t->entries[i])) {
      slot = i;
      break;
    }
  if (slot == kNoSlot && t->capacity < OB_COMPLEX_MAX_SLOTS) {
    uint32_t step = t->step ? t->step : 1;
    uint16_t old_cap = t->capacity;
    // The last step is shortened to fit: capacity 2720 with step 16 would give 2736, so it becomes
    // 2729.
    uint16_t new_cap = (uint16_t)(old_cap + step > OB_COMPLEX_MAX_SLOTS ? OB_COMPLEX_MAX_SLOTS : old_cap + step);
    t->entries = (ObComplexEntry*)ob_realloc(ctx, t->entries, (uint32_t)kEntrySize * new_cap, t->pool);
    // Zeroed entries are not in use and have generation 0, which becomes 1 when the slot is first
    // taken. Without this, the in-use test would read leftover bytes.
    memset(&t->entries[old_cap], 0, (size_t)kEntrySize * (new_cap - old_cap));
    t->capacity = new_cap;
    t->capacity_bytes = (uint16_t)(kEntrySize * new_cap);
    slot = old_cap;
  } else if (slot == kNoSlot) {
    for (uint16_t i = 0; i < t->capacity; ++i)
      if (!obcomplx_in_use(&t->entries[i])) {
        slot = i;
        break;
      }
    if (slot == kNoSlot) {
      // Every one of the 2729 slots is in use: report, and hand out none.
      if (ctx->engine) RT_ERROR(ctx->engine, 545);
      return kNoSlot;
    }
  }
  ObComplexEntry* e = &t->entries[slot];
  // Only the in-use bit is set. A reused slot still shows its last owner's kind, form and body
  // until the caller fills it.
  e->flags |= OB_COMPLEX_INUSE;
  obcomplx_advance_generation(e);
  // May equal the capacity, in which case the next call skips the search and grows the table at
  // once.
  t->hint = (uint16_t)(slot + 1);
  return slot;
}

// Expects a slot already taken with ob_add_complex, since the in-use bit is not set here. The
// result points into the table and goes stale when the entries move.
OtValue* ob_complex_fill_instance(uint16_t slot, uint16_t kind, uint16_t field_count, OtValue* fields,
                                  int16_t owner_group, int16_t owner_slot, ObComplexTable* t) {
  uint16_t index = slot & 0x7FFFu;
  if (!t || !t->entries || index >= t->capacity) return nullptr;
  ObComplexEntry* e = &t->entries[index];
  // Replaces kind and form but keeps the other flag bits, the in-use bit among them. A kind too
  // large for its mask is cut off rather than spilling into neighbouring bits.
  e->flags = (uint16_t)((e->flags & ~(OB_COMPLEX_KIND_MASK | OB_COMPLEX_FORM_MASK)) |
                        ((kind << OB_COMPLEX_KIND_SHIFT) & OB_COMPLEX_KIND_MASK) |
                        (OB_FORM_INSTANCE << OB_COMPLEX_FORM_SHIFT));
  ObInstanceBody* body = &e->body.inst;
  body->field_count = field_count;
  body->owner_group = owner_group;
  body->owner_slot = owner_slot;
  memset(body->unused, 0, sizeof body->unused);
  if (fields)
    body->fields = *fields;
  else
    memset(&body->fields, 0, sizeof body->fields);
  // An earlier list is dropped, not freed, so the slot must no longer own one when it is filled.
  body->refs = nullptr;
  return &body->fields;
}

// Frees the blocks an entry points to, but not what the field values themselves hold;
// ob_complex_release_fields does that and has to run first where it matters.
void ob_complex_release_slot(ObContext* ctx, ObComplexEntry* e) {
  if (!e) return;
  switch (obcomplx_form(e)) {
    case OB_FORM_INSTANCE: {
      ObInstanceBody* body = &e->body.inst;
      if (body->fields.data.ptr) KVSTG_FREE(ctx->storage, body->fields.data.ptr);
      body->fields.data.ptr = nullptr;
      obcomplx_free_refs(ctx, body);
      break;
    }
    case OB_FORM_ARRAY: {
      ObArrayDesc* d = &e->body.array;
      // Items are left alone when bits 5 and 6 of declared_flags are both set, as in 0x60, or when
      // the descriptor does not hold a pointer.
      if (((d->declared_flags >> 5) & 3u) != 3u && OT_VALUE_KIND(&d->items) == OT_KIND_POINTER &&
          d->items.data.ptr) {
        KVSTG_FREE(ctx->storage, d->items.data.ptr);
        d->items.data.ptr = nullptr;
      }
      break;
    }
    default: break;
  }
  // The generation stays as it is, so the next ob_add_complex moves past it and old place records
  // stop matching.
  e->flags &= (uint16_t)~OB_COMPLEX_INUSE;
}

// Empties a slot without giving it up: the in-use bit is put back and the generation does not
// advance, so the same owner can fill it again.
void ob_complex_reset_slot(ObContext* ctx, ObComplexTable* t, uint16_t slot) {
  uint16_t index = slot & 0x7FFFu;
  if (!t || !t->entries || index >= t->capacity) return;
  ob_complex_release_slot(ctx, &t->entries[index]);
  t->entries[index].flags |= OB_COMPLEX_INUSE;
}

// Only slots of kind 0 go; those of other kinds stay. ob_complex_write relies on this to keep kind
// 0 slots out of the stored table.
void ob_complex_release_runtime_slots(ObContext* ctx, ObComplexTable* t) {
  if (!t || !t->entries) return;
  for (uint16_t i = 0; i < t->capacity; ++i) {
    ObComplexEntry* e = &t->entries[i];
    if (obcomplx_in_use(e) && obcomplx_kind(e) == 0) ob_complex_release_slot(ctx, e);
  }
}

// Each used entry is released before the entries block, since the addresses of the owned blocks
// are held there. The table record goes last.
void ob_del_complex(ObContext* ctx, ObComplexTable* t) {
  if (!t) return;
  if (t->entries) {
    for (uint16_t i = 0; i < t->capacity; ++i)
      if (obcomplx_in_use(&t->entries[i])) ob_complex_release_slot(ctx, &t->entries[i]);
    KVSTG_FREE(ctx->storage, t->entries);
  }
  KVSTG_FREE(ctx->storage, t);
}

void ob_complex_release_fields(ObContext* ctx, ObGroup* group, ObInstanceBody* body) {
  OtValue* fields = (OtValue*)body->fields.data.ptr;
  if (!fields) return;
  // Slots named by the fields are looked up in this group's table only. Without a group or table
  // those cells are passed over, while the other values are still released.
  ObComplexTable* own = group ? group->complex : nullptr;
  for (uint16_t i = 0; i < body->field_count; ++i) {
    OtValue* cell = &fields[i];
    if (cell->flags & OT_FLAG_COMPLEX) {
      uint16_t index = cell->data.w[1] & 0x7FFFu;
      // Passes over cells that name no slot or an index outside the table. The mask drops bit 15,
      // so 0x8005 is index 5.
      if (cell->data.w[1] == kNoSlot || !own || !own->entries || index >= own->capacity) continue;
      ObComplexEntry* a = &own->entries[index];
      if (!obcomplx_in_use(a)) continue;
      if (obcomplx_form(a) == OB_FORM_ARRAY) ob_free_array_items(ctx, &a->body.array);
      // The slot is given back whatever its form, but only an array has its items freed first.
      a->flags &= (uint16_t)~OB_COMPLEX_INUSE;
    } else if (ot_value_category(ctx, cell) == 1) {
      ot_release_value(ctx, cell);
    }
  }
  // Nulling the pointer afterwards keeps a later ob_complex_release_slot from freeing the same
  // block again.
  KVSTG_FREE(ctx->storage, fields);
  body->fields.data.ptr = nullptr;
}

// Frees one slot and, while a program runs, notes its group for release if that left the group
// idle.
void ob_complex_freeslot(ObContext* ctx, int16_t slot, int16_t group_id) {
  if ((uint16_t)slot == kNoSlot) return;
  ObComplexEntry* e = obcomplx_used_entry(ctx, group_id, slot);
  if (!e) return;
  ObGroup* rec = obcomplx_group_of(ctx, group_id, slot);
  if (obcomplx_form(e) == OB_FORM_INSTANCE) {
    ObInstanceBody* body = &e->body.inst;
    // No cell may go on naming a slot that is about to have a new owner.
    if (body->refs) ob_clear_all_instance_refs(ctx, slot, rec ? rec->id : group_id);
    if (body->fields.data.ptr) ob_complex_release_fields(ctx, rec, body);
    // Must come after the references are cleared: ob_clear_all_instance_refs finds the entry only
    // while it is marked in use.
    e->flags &= (uint16_t)~OB_COMPLEX_INUSE;
  } else {
    ob_complex_release_slot(ctx, e);
  }
  // A slot of the routine's own table has no group record, so the idle check ends here for it.
  if (!ctx->runtime || !rec || rec->id == OB_NO_GROUP || !rec->complex) return;
  ObComplexTable* t = rec->complex;
  for (uint16_t i = 0; i < t->capacity; ++i) {
    const ObComplexEntry* x = &t->entries[i];
    // One used slot of any kind but 1 keeps the group loaded, and so do two or more symbols in its
    // lookup table.
    if (obcomplx_in_use(x) && obcomplx_kind(x) != 1) return;
  }
  if (rec->symbols.lookup && rec->symbols.lookup->count >= 2) return;
  if (!ctx->release_groups) ctx->release_groups = SHLIST_NEW(ctx->storage, ctx->perm_pool);
  // The id is stored plus one so that group 0 does not become a null item. Whoever empties the
  // list must subtract one again.
  SHLIST_INSERT(ctx->release_groups, (void*)(uintptr_t)(uint16_t)(rec->id + 1));
}

// Takes the plain group id. The lock and the slots are tested here again, because the group may
// have come back into use since it was noted.
void ob_release_idle_group(ObContext* ctx, int16_t group_id) {
  if (group_id < 0 || !ctx->group_table || (uint16_t)group_id >= ctx->group_count) return;
  ObGroupEntry* entry = &ctx->group_table[group_id];
  ObGroup* rec = entry->group;
  if (!rec || entry->lock != OB_LOCK_NONE) return;
  if (ObComplexTable* t = rec->complex; t && t->entries)
    for (uint16_t i = 0; i < t->capacity; ++i)
      if (obcomplx_in_use(&t->entries[i]) && obcomplx_kind(&t->entries[i]) != 1) return;
  ob_unload_group(ctx, rec);
  // Groups whose name starts with an underscore lose their table entry too; the others keep it,
  // with the record unloaded.
  if (entry->name && entry->name[0] == '_') ob_drop_group_entry(ctx, ctx->group_table, group_id);
}

// ---------------------------------------------------------------- instance data

OtValue* ob_get_instance_data(uint16_t* field_count, ObContext* ctx, int16_t slot, int16_t group_id) {
  // Only the in-use bit is tested, not the form, so the caller must already know that the slot
  // holds an instance.
  ObComplexEntry* e = obcomplx_used_entry(ctx, group_id, slot);
  if (!e) return nullptr;
  // Left unset when the slot is not found, which is why OB_GET_FIELD_DATA starts its count at 0.
  if (field_count) *field_count = e->body.inst.field_count;
  return (OtValue*)e->body.inst.fields.data.ptr;
}

OtValue* OB_GET_INSTANCE_PTR(ObContext* ctx, int16_t group_id, int16_t slot) {
  return ob_get_instance_data(nullptr, ctx, slot, group_id);
}

OtValue* OB_GET_FIELD_DATA(ObContext* ctx, int16_t group_id, int16_t slot, uint16_t field) {
  uint16_t count = 0;
  OtValue* fields = ob_get_instance_data(&count, ctx, slot, group_id);
  if (!fields || field >= count) return nullptr;
  return fields + field;
}

// ---------------------------------------------------------------- copies, storing

namespace {

// The copy of t into the table record c; its entries in a block of their
// own (a kept one when kept is set).
void obcomplx_copy_to(ObContext* ctx, ObComplexTable* c, const ObComplexTable* t, StgPoolId pool, bool kept) {
  *c = *t;
  // Trailing unused slots are not copied, so the copy may have a smaller capacity than the
  // original. Slot numbers stay the same because only the tail is cut.
  c->capacity = t->entries ? obcomplx_used_capacity(t) : 0;
  c->capacity_bytes = (uint16_t)(kEntrySize * c->capacity);
  // The structure assignment also copied the original's entries pointer. Without this reset an
  // empty copy would share it, and deleting the copy would free the original's block.
  c->entries = nullptr;
  if (c->capacity) {
    c->entries = (ObComplexEntry*)kvstg_alloc_maybe_kept(ctx->storage, c->capacity_bytes, pool, kept);
    // A shallow copy: field blocks, array items and reference lists are still those of the
    // original until the caller replaces them.
    memcpy(c->entries, t->entries, c->capacity_bytes);
  }
}

ObComplexTable* obcomplx_copy(ObContext* ctx, ObComplexTable* t, StgPoolId pool, bool kept) {
  if (!t) return nullptr;
  auto* c = (ObComplexTable*)kvstg_alloc_maybe_kept(ctx->storage, sizeof(ObComplexTable), pool, kept);
  obcomplx_copy_to(ctx, c, t, pool, kept);
  return c;
}

// Releases what the copy's entries hold and frees (or gives back) the
// entries, not the table record.
void obcomplx_delete_entries(ObContext* ctx, ObComplexTable* c, ObGroup* group, uint16_t release_fields, bool kept) {
  // Array items are released in every case, instance fields only on request. Reference lists are
  // not touched, as the copy took over their addresses from the original.
  if (!c->entries) return;
  for (uint16_t i = 0; i < c->capacity; ++i) {
    ObComplexEntry* e = &c->entries[i];
    if (!obcomplx_in_use(e)) continue;
    if (obcomplx_form(e) == OB_FORM_ARRAY)
      ob_free_array_items(ctx, &e->body.array);
    else if (obcomplx_form(e) == OB_FORM_INSTANCE && release_fields)
      ob_complex_release_fields(ctx, group, &e->body.inst);
  }
  // The kept flag must be the one the block was allocated with, so each kept copy needs the
  // matching kept delete.
  kvstg_free_maybe_keep(ctx->storage, c->entries, kept);
  c->entries = nullptr;
}

void obcomplx_delete(ObContext* ctx, ObComplexTable* c, ObGroup* group, uint16_t release_fields, bool kept) {
  if (!c) return;
  obcomplx_delete_entries(ctx, c, group, release_fields, kept);
  kvstg_free_maybe_keep(ctx->storage, c, kept);
}

}  // namespace

ObComplexTable* ob_complex_copy(ObContext* ctx, ObComplexTable* t, StgPoolId pool) {
  return obcomplx_copy(ctx, t, pool, false);
}
ObComplexTable* ob_complex_copy_kept(ObContext* ctx, ObComplexTable* t, StgPoolId pool) {
  return obcomplx_copy(ctx, t, pool, true);
}

void ob_del_complex_copy(ObContext* ctx, ObComplexTable* c, ObGroup* group, uint16_t release_fields) {
  obcomplx_delete(ctx, c, group, release_fields, false);
}
void ob_del_complex_copy_kept(ObContext* ctx, ObComplexTable* c, ObGroup* group, uint16_t release_fields) {
  obcomplx_delete(ctx, c, group, release_fields, true);
}
// Fills a table record the caller owns. Its counterpart is ob_del_complex_entries_kept, which
// likewise leaves the record alone.
void ob_complex_copy_into_kept(ObContext* ctx, ObComplexTable* c, const ObComplexTable* t, StgPoolId pool) {
  obcomplx_copy_to(ctx, c, t, pool, true);
}
void ob_del_complex_entries_kept(ObContext* ctx, ObComplexTable* c, ObGroup* group, uint16_t release_fields) {
  obcomplx_delete_entries(ctx, c, group, release_fields, true);
}

// Writes a count word and then the entries. The table itself changes: kind 0 slots are released
// and the capacity is trimmed for good.
int16_t ob_complex_write(ObContext* ctx, ObComplexTable* t) {
  ob_complex_release_runtime_slots(ctx, t);
  if (t->entries) t->capacity = obcomplx_used_capacity(t);
  else t->capacity = 0;
  t->capacity_bytes = (uint16_t)(kEntrySize * t->capacity);
  uint16_t count = t->capacity;
  // The flip works on a local copy, so t->capacity stays in memory order for the uses below. An
  // empty table is stored as the count word alone.
  SHFLIPDATALOOPNATIVE(&count, ob_layout_word, 1, SHFLIP_TO_STORED);
  int16_t status = (int16_t)ob_write(ctx, &count, 2);
  if (status != 0 || t->capacity == 0) return status;
  SHFLIPDATALOOPNATIVE(t->entries, ob_layout_complex_entry, t->capacity, SHFLIP_TO_STORED);
  status = (int16_t)ob_write(ctx, t->entries, t->capacity_bytes);
  // The entries were flipped in place, so they are turned back even after a failed write;
  // otherwise the table in memory would be unreadable.
  SHFLIPDATALOOPNATIVE(t->entries, ob_layout_complex_entry, t->capacity, SHFLIP_TO_MEMORY);
  return status;
}

namespace {
// The addresses a stored table holds (instance field blocks, their reference
// lists, owned array items) are those of the run that wrote it: they are
// cleared as the table is read, whoever reads it (a group's table or a
// routine's), so that nothing frees or follows them.
void obcomplx_clear_stored_addresses(ObComplexTable* t) {
  // Unused entries are cleared as well, since a slot taken later still shows its old body until it
  // is filled.
  for (uint16_t i = 0; t->entries && i < t->capacity; ++i) {
    ObComplexEntry* e = &t->entries[i];
    if (obcomplx_form(e) == OB_FORM_INSTANCE) {
      e->body.inst.fields.data.ptr = nullptr;
      e->body.inst.refs = nullptr;
    } else if (obcomplx_form(e) == OB_FORM_ARRAY && OT_VALUE_KIND(&e->body.array.items) == OT_KIND_POINTER) {
      e->body.array.items.data.ptr = nullptr;
    }
  }
}
}  // namespace

// Null means a failed read or a bad count. A stored count of 0 gives a valid empty table instead.
ObComplexTable* ob_complex_read(ObContext* ctx, uint16_t step, StgPoolId pool) {
  uint16_t count;
  if (ob_read(ctx, &count, 2) != 0) return nullptr;
  SHFLIPDATALOOPNATIVE(&count, ob_layout_word, 1, SHFLIP_TO_MEMORY);
  if (count > OB_COMPLEX_MAX_SLOTS) return nullptr;  // a damaged entry
  ObComplexTable* t = ob_init_complex(ctx, step, pool);
  // With the hint at the end, a table read with 12 slots hands out slot 12 first, even if slot 5
  // is free. It also keeps a later write from trimming below 12.
  t->capacity = t->hint = count;
  t->capacity_bytes = (uint16_t)(kEntrySize * count);
  if (count == 0) return t;
  t->entries = (ObComplexEntry*)KVSTG_ALLOC(ctx->storage, t->capacity_bytes, pool);
  if (!t->entries || ob_read(ctx, t->entries, t->capacity_bytes) != 0) {
    // Freed directly and not through ob_del_complex, which would take the unread bytes for entries
    // and free whatever they seem to point to.
    if (t->entries) KVSTG_FREE(ctx->storage, t->entries);
    KVSTG_FREE(ctx->storage, t);
    return nullptr;
  }
  SHFLIPDATALOOPNATIVE(t->entries, ob_layout_complex_entry, count, SHFLIP_TO_MEMORY);
  // Has to follow the flip, because the form bits and value kinds make sense only in memory order.
  obcomplx_clear_stored_addresses(t);
  return t;
}

// ---------------------------------------------------------------- reference lists

void ob_insert_instance_ref(ObContext* ctx, int16_t slot, int16_t group_id, ObInstanceRef* r) {
  // Takes over the record: it ends up in the instance's list or is freed here, so the caller must
  // not free it.
  if (!r) return;
  ObComplexEntry* e = obcomplx_instance_entry(ctx, group_id, slot);
  if (!e) {
    // No such instance: the record handed over has nowhere to go.
    KVSTG_FREE(ctx->storage, r);
    return;
  }
  // The holder's generation replaces whatever the caller put in group, and obcomplx_resolve
  // compares it later. With no holder the stamp is 0, which no taken slot has.
  if (r->place == 0 || r->place == 3) {
    ObComplexEntry* holder = obcomplx_instance_entry(ctx, (int16_t)r->class_or_group, (int16_t)r->routine_or_slot);
    r->group = (int16_t)(holder ? obcomplx_generation(holder) : 0);
  }
  ObInstanceBody* body = &e->body.inst;
  // The list is made on first use, in the pool of the table that holds the instance.
  if (!body->refs) body->refs = SHLIST_NEW(ctx->storage, obcomplx_pool_of(ctx, group_id, slot));
  SHLIST_INSERT(body->refs, r);
  ob_trace_instance_ref(ctx, r, "Inserting");
}

// Works from a copy, so the caller keeps its place record and may reuse it. Testing for the
// instance first avoids allocating a record with nowhere to go.
void ob_insert_instance_place(ObContext* ctx, int16_t slot, int16_t group_id, const void* place) {
  if ((uint16_t)slot == kNoSlot || !place) return;
  ObComplexEntry* e = obcomplx_instance_entry(ctx, group_id, slot);
  if (!e) return;
  auto* r = (ObInstanceRef*)KVSTG_ALLOC(ctx->storage, sizeof(ObInstanceRef),
                                        obcomplx_pool_of(ctx, group_id, slot));
  memcpy(r, place, sizeof *r);
  ob_insert_instance_ref(ctx, slot, group_id, r);
}

// Unlinks the record of this one cell and returns it; the caller then owns it. Null means no
// record resolved to the cell, which is left unchanged.
ObInstanceRef* ob_clear_instance_ref(ObContext* ctx, OtValue* cell) {
  if (!cell || OT_VALUE_KIND(cell) != OT_KIND_INSTREF || cell->data.w[1] == kNoSlot) return nullptr;
  ObComplexEntry* e = obcomplx_instance_entry(ctx, cell->data.s[0], cell->data.s[1]);
  ShList* list = e ? e->body.inst.refs : nullptr;
  if (!list) return nullptr;
  ShListNode* node = list->first;
  for (uint16_t i = 0; node && i < list->count; ++i, node = node->next) {
    auto* r = (ObInstanceRef*)node->item;
    ob_trace_instance_ref(ctx, r, "Examining");
    // Records are matched by the address they resolve to now, so stale ones give null and are
    // stepped over.
    if (obcomplx_resolve(ctx, r) != cell) continue;
    // SHLIST_REMOVE takes out the current node, so the node found has to be made current first.
    SHLIST_SET_CURRENT(list, node);
    SHLIST_REMOVE(list);
    ob_trace_instance_ref(ctx, r, "Removing");
    // Only the slot is wiped; the cell keeps its kind and group and reads as a reference to
    // nothing.
    cell->data.w[1] = kNoSlot;
    return r;
  }
  return nullptr;
}

void ob_clear_all_instance_refs(ObContext* ctx, int16_t slot, int16_t group_id) {
  ObComplexEntry* e = obcomplx_instance_entry(ctx, group_id, slot);
  if (!e || !e->body.inst.refs) return;
  ShList* list = e->body.inst.refs;
  // Takes the first record each round until none is left, freeing stale ones along with the rest.
  while (list->count) {
    auto* r = (ObInstanceRef*)SHLIST_GET_FIRST(list);
    ob_trace_instance_ref(ctx, r, "Removing");
    OtValue* cell = obcomplx_resolve(ctx, r);
    // A cell that has since been given another instance keeps its value, because only cells still
    // naming this slot are wiped.
    if (cell && obcomplx_names(cell, group_id, slot)) cell->data.w[1] = kNoSlot;
    SHLIST_REMOVE(list);
    KVSTG_FREE(ctx->storage, r);
  }
  // A place resolved above may have loaded a group and moved nothing here,
  // but look the entry up again before writing to it.
  e = obcomplx_instance_entry(ctx, group_id, slot);
  SHLIST_DELETE(list);
  // The pointer is cleared only if the entry still holds this very list, so that it does not go on
  // naming a deleted one.
  if (e && e->body.inst.refs == list) e->body.inst.refs = nullptr;
}

void ob_trace_instance_ref(ObContext* ctx, ObInstanceRef* r, const char* verb) {
  if (!r || !obcomplx_trace_on(ctx)) return;
  uint16_t item = (uint16_t)r->item;
  bool array = r->array_item != 0;
  // The place decides which fields carry meaning, as in obcomplx_resolve. Places 0 and 3 resolve
  // alike and differ here only in wording; their group field is a stamp, so it is not printed.
  switch (r->place) {
    case 0:
    case 3: {
      const char* what = r->place == 0 ? (array ? "obinst field array item" : "obinst field")
                                       : (array ? "obinst instvar array item" : "obinst instvar");
      if (array)
        _SH_DBG_OUT(OB_TRC_INSTREFS, "%s %s:\n%I   Obinst id  = %04x:%04x, Field_id = %d, Item_no = %d\n",
                    verb, what, r->class_or_group, r->routine_or_slot, r->symbol, item);
      else
        _SH_DBG_OUT(OB_TRC_INSTREFS, "%s %s:\n%I   Obinst id  = %04x:%04x, Field_id = %d\n", verb, what,
                    r->class_or_group, r->routine_or_slot, r->symbol);
      break;
    }
    case 1:
      if (array)
        _SH_DBG_OUT(OB_TRC_INSTREFS, "%s shared array item:\n%I   Group  = %d, Sym_id = %d, Item_no = %d\n",
                    verb, r->group, r->symbol, item);
      else
        _SH_DBG_OUT(OB_TRC_INSTREFS, "%s shared var:\n%I   Group  = %d, Sym_id = %d\n", verb, r->group,
                    r->symbol);
      break;
    case 2:
      if (array)
        _SH_DBG_OUT(OB_TRC_INSTREFS,
                    "%s local array item:\n%I   Group  = %d, Class_id = %04x, Mod_id = %d, Sym_id = %d, "
                    "Item_no = %d\n",
                    verb, r->group, r->class_or_group, r->routine_or_slot, r->symbol, item);
      else
        _SH_DBG_OUT(OB_TRC_INSTREFS,
                    "%s local var:\n%I   Group  = %d, Class_id = %04x, Mod_id = %d, Sym_id = %d\n", verb,
                    r->group, r->class_or_group, r->routine_or_slot, r->symbol);
      break;
    default: break;
  }
}

}  // extern "C"
