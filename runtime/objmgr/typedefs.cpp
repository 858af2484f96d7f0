// The type-definition module: a group's typedef (class-slot set,
// enumeration-value set, member pool and the type descriptor with its three
// arrays of type records, class entries and body records), the declaration,
// lookup, access, enumeration and deletion of types, and the typedef section
// of a compiled object (written and read back, then completed with what is
// not stored).
#include "ob/typedefs.h"

#include <string.h>

#include "ob/layouts.h"
#include "ob/oballoc.h"
#include "ob/obclass.h"
#include "ob/obconst.h"
#include "ob/obenums.h"
#include "ob/obevents.h"
#include "ob/obevlook.h"
#include "ob/obfields.h"
#include "ob/obfnlook.h"
#include "ob/obfuncs.h"
#include "ob/obio.h"
#include "ob/oblksym.h"
#include "ob/oblookup.h"
#include "ob/obroutin.h"

namespace {

// Growing and reading form sizes in 32 bits and compare them with this before narrowing. At 134
// bytes each, 489 class entries (65526 bytes) are the most that can fit.
constexpr uint32_t kWordLimit = 0xFFFF;  // byte sizes of the descriptor are 16-bit words
constexpr uint16_t kRecordSize = sizeof(ObTypeRecord);
constexpr uint16_t kEntrySize = sizeof(ObClassEntry);
constexpr uint16_t kBodySize = sizeof(ObClassBody);
// The answer for a type that could not be added. It cannot be mistaken for a real index, since the
// size limit keeps indexes far below it.
constexpr uint16_t kNoEntry = 0xFFFF;
// Flag bits of a type record cleared in the records a growth adds.
constexpr uint16_t kGrowClear = OB_TYPEREC_INUSE | 0x00F0u;

// Does nothing without a trace context. Each traced function has a single exit, which is why some
// bodies sit in a do/while(false) block: a return in the middle would leave an enter without its
// leave.
void obtd_enter(ObContext* ctx, int16_t sw, const char* name) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, sw, name);
}
void obtd_leave(ObContext* ctx, int16_t sw, const char* name) {
  if (ctx->trace) sh_dbg_leave(ctx->trace, sw, name);
}

// The process-wide position of OB_GET_FIRST_TYPE / OB_GET_NEXT_TYPE.
ObGroup* obtd_enum_group = nullptr;
// The index of the next slot to look at. Only one enumeration can run at a time, as starting
// another one moves both the group and this position.
uint16_t obtd_enum_pos = 0;

// Null for a null group and for a group without a typedef, so callers need just one test.
ObTypeDescriptor* obtd_desc(ObGroup* group) {
  return group && group->typedef_rec ? group->typedef_rec->types : nullptr;
}

// The slot kind sits in the variable-kind bits of the value's flags and says how to read the data
// word: as an entry index for own and secondary types, as a global symbol index for an external
// one.
uint16_t obtd_slot_kind(const ObLookupEntry* slot) {
  return (uint16_t)((slot->value.flags & OT_FLAG_VARKIND_MASK) >> OT_FLAG_VARKIND_SHIFT);
}

// A name may hold a slot without being a type, and then the value kind is none. The slot kind and
// the data word mean nothing until this test has passed.
bool obtd_slot_typed(const ObLookupEntry* slot) { return OT_VALUE_KIND(&slot->value) != OT_KIND_NONE; }

// Replaces the flags as a whole, so nothing of an earlier kind survives when an external slot
// becomes an own one. The data is cleared in full before its first word is set.
void obtd_set_slot(ObLookupEntry* slot, uint16_t kind, uint16_t data) {
  slot->value.flags = (uint16_t)(OB_SLOT_FLAGS | (kind << OT_FLAG_VARKIND_SHIFT));
  slot->value.type = 0;
  slot->value.data.u32 = 0;
  slot->value.data.w[0] = data;
}

// Points every entry below the capacity at its type record and every
// kind-0 entry below the entry count (in use or freed: a freed class keeps
// its body record, which is stored with the others) at the next body record.
void obtd_repoint(ObTypeDescriptor* d) {
  uint16_t body = 0;
  for (uint16_t i = 0; i < d->entry_capacity; ++i) {
    ObClassEntry* e = &d->entries[i];
    e->record = &d->records[i];
    // For a class, an enumerated type and a class this gives bodies 0 and 1 to entries 0 and 2.
    // Entries of other kinds below the count are left as they are; their body was nulled when the
    // entry was cleared.
    if (i < d->entry_count && OB_TYPEREC_KIND(d->records[i].flags) == OB_TYPE_KIND_CLASS &&
        body < d->body_capacity)
      e->body = &d->bodies[body++];
    else if (i >= d->entry_count)
      e->body = nullptr;
  }
}

// One growth step of an array whose byte size is a 16-bit word; false (and
// the context status 10) when it would pass that limit.
bool obtd_grow(ObContext* ctx, void** array, uint16_t* bytes, uint16_t step, StgPoolId pool) {
  // Added in 32 bits, so that a sum past 65535 is seen instead of wrapping. A zero step is refused
  // too, because it would report success without making room.
  uint32_t n = uint32_t(*bytes) + step;
  if (n > kWordLimit || step == 0) {
    ctx->status = OB_ERR_STORE;
    return false;
  }
  // The block may move, so after a success the caller must store the new address and call
  // obtd_repoint for the pointers held in the entries.
  uint8_t* p = static_cast<uint8_t*>(ob_realloc(ctx, *array, n, pool));
  // Only the added tail is cleared. On the first growth the old size is 0 and the whole block is
  // cleared.
  memset(p + *bytes, 0, n - *bytes);
  *array = p;
  *bytes = static_cast<uint16_t>(n);
  return true;
}

// The entry's body must be attached before this is called. It gives the class empty symbol sets
// and routine lists, and no tables.
void obtd_init_class_parts(ObContext* ctx, ObClassEntry* e, StgPoolId pool) {
  ob_init_looksym(ctx, &e->routines, 11, 16, 50, pool);
  ob_init_looksym(ctx, &e->fields, 11, 16, 50, pool);
  // Clears the range from the own-event count to the image count. Deletion and writing go by such
  // counts, so a leftover number would make them use a table that is null.
  for (uint16_t w = OB_BODY_OWN_EVENTS; w <= OB_BODY_IMAGE; ++w) e->body->words[w] = 0;
  e->events = nullptr;
  e->funcs = nullptr;
  e->func_list = nullptr;
  // Both lists are made at once, even for a class without routines, because the writer stores the
  // two of them for each full class in use.
  e->func_routines = ob_init_routlist(ctx, 8, pool);
  e->event_routines = ob_init_routlist(ctx, 8, pool);
  e->event_index = nullptr;
  e->func_index = nullptr;
  e->indattr = nullptr;
  e->image = nullptr;
  e->instvar_source = e->proto_source = e->gen_protos = nullptr;
  e->instvar_length = e->proto_length = e->gen_protos_length = 0;
  e->stored_events = nullptr;
  e->stored_funcs = nullptr;
}

// 0xFFFF marks a cache as empty. New entries and entries read back both pass through here, because
// a cached value holds only for the process that worked it out.
void obtd_empty_caches(ObClassEntry* e) {
  e->inherited_fields = 0xFFFF;
  for (int i = 0; i < 3; ++i) {
    e->token_cache[i].token = 0xFFFF;
    e->token_cache[i].event_index = 0;
  }
}

void obtd_rebuild_indexes(ObContext* ctx, ObGroup* group, ObClassEntry* e) {
  ob_build_event_index_table(ctx, group, e);
  ob_build_func_index_table(ctx, group, e);
}

// Chooses the kind written into the slot and what happens to a name already held: an own
// declaration may be refused for its kind, a secondary one just replaces two words.
enum class DeclareAs { Own, Secondary };

// The common steps of OB_TYPE_DECLARE and ob_inherited_type_declare.
uint16_t obtd_declare(ObContext* ctx, ObGroup* group, const char* name, uint16_t space, uint16_t kind,
                      uint16_t parent, uint16_t enclosing, uint16_t* status, DeclareAs as) {
  *status = 0;
  // Without a typedef or a name nothing is declared, and the caller gets status 1 with
  // OB_NO_CLASS.
  ObTypedef* td = group ? group->typedef_rec : nullptr;
  if (!td || !name) {
    *status = 1;
    return OB_NO_CLASS;
  }
  uint16_t st = OB_SYM_DONE;
  // Finds the slot of a name already held or makes a new one. Which of the two happened is not
  // told by the index but by whether the slot has a type.
  uint16_t index = ob_looksym_declare(ctx, &st, name, &td->slots);
  // The index shares a 16-bit id with the space number, so one wider than the slot mask could not
  // be expressed and is refused.
  if (index == OB_NO_INDEX || index > OB_CLASS_SLOT_MASK) {
    *status = 1;
    return OB_NO_CLASS;
  }
  // Space 2 with slot index 1 gives 0x8001.
  uint16_t class_id = (uint16_t)((space << 14) | (index & OB_CLASS_SLOT_MASK));
  ObLookupEntry* slot = &td->slots.lookup->entries[index];
  ObClassEntry* e = nullptr;
  // Two cases need a new entry: a name without a type, and an external reference that is now
  // declared here. The latter keeps its slot index, so ids given out for the reference stay good.
  if (!obtd_slot_typed(slot) || obtd_slot_kind(slot) == OB_SLOT_EXTERNAL) {
    // Noted before the add, since only a name that had no type may be removed when the add fails;
    // an external reference must survive the failure.
    bool fresh = !obtd_slot_typed(slot);
    uint16_t entry = ob_add_type_descript(ctx, group, kind, class_id);
    if (entry == kNoEntry) {
      // The arrays are at their limit: the name is not left behind.
      if (fresh) ob_looksym_delete(ctx, &td->slots, index);
      *status = 1;
      return OB_NO_CLASS;
    }
    obtd_set_slot(slot, as == DeclareAs::Own ? OB_SLOT_OWN : OB_SLOT_SECONDARY, entry);
    // Taken after the add, as adding may have moved the entry array.
    e = &td->types->entries[entry];
  } else {
    // The name already has a type record, so no new entry is made and the entry count stays as it
    // was.
    ObTypeDescriptor* d = td->types;
    uint16_t entry = slot->value.data.w[0];
    if (!d || entry >= d->entry_count) {
      *status = 1;
      return OB_NO_CLASS;
    }
    e = &d->entries[entry];
    uint16_t held = OB_TYPEREC_KIND(e->record->flags);
    // A full class needs a body record: an enumerated or secondary type in
    // the slot has none, so the redeclaration is refused.
    if (kind == OB_TYPE_KIND_CLASS && as == DeclareAs::Own && held != OB_TYPE_KIND_CLASS) {
      *status = 1;
      return OB_NO_CLASS;
    }
    // Only the two ids change. The type record's flags and class id are left alone.
    if (as == DeclareAs::Secondary) {
      e->record->word2 = parent;
      e->record->word3 = enclosing;
      return class_id;
    }
    // A different kind over a held type returns the existing id with status 0 and alters nothing;
    // declaring an enumerated type over a full class ends here.
    if (kind != held) return class_id;
  }
  if (class_id == OB_NO_CLASS) return class_id;
  // Reached for a newly added secondary type, whose record was created with both words zero.
  if (kind == OB_TYPE_KIND_SECONDARY) {
    e->record->word2 = parent;
    e->record->word3 = enclosing;
  } else if (kind == OB_TYPE_KIND_CLASS && e->body) {
    e->body->words[OB_BODY_PARENT] = parent;
    e->body->words[OB_BODY_ENCLOSING] = enclosing;
    // Done for a redeclaration as well, because the parent may have changed and the tables must
    // match the new one.
    obtd_rebuild_indexes(ctx, group, e);
    // The parent's answer goes into the status only. The class id is returned in either case, so
    // callers have to look at both.
    if (parent != OB_NO_CLASS) *status = ob_set_inherited_field_types(ctx, group, class_id, parent);
  }
  return class_id;
}

// Accepts a class id or a bare slot index, as only the slot bits are used. The slot returned may
// still be external or without a type, which is for the caller to test.
ObLookupEntry* obtd_slot(ObGroup* group, uint16_t class_id) {
  if (!group || !group->typedef_rec || class_id == OB_NO_CLASS) return nullptr;
  ObLookupTable* t = group->typedef_rec->slots.lookup;
  uint16_t index = class_id & OB_CLASS_SLOT_MASK;
  // An id may come from another group or from a damaged source, so it is held against the slot
  // count before the table is indexed.
  if (!t || index >= t->count) return nullptr;
  ObLookupEntry* slot = &t->entries[index];
  return (slot->value.flags & OT_FLAG_INUSE) ? slot : nullptr;
}

// External slots must be turned away before the data word is read: it is a symbol index there and
// could pass for a valid entry index.
ObClassEntry* obtd_slot_entry(ObGroup* group, const ObLookupEntry* slot) {
  if (!slot || !obtd_slot_typed(slot) || obtd_slot_kind(slot) == OB_SLOT_EXTERNAL) return nullptr;
  ObTypeDescriptor* d = obtd_desc(group);
  uint16_t entry = slot->value.data.w[0];
  if (!d || entry >= d->entry_count) return nullptr;
  return &d->entries[entry];
}

const char* obtd_slot_name(ObContext* ctx, ObGroup* group, uint16_t index) {
  ObLookupTable* t = group->typedef_rec->slots.lookup;
  return t ? ob_lookup_getname(ctx, t, index) : nullptr;
}

// The slot's type for the type enumeration; false for a slot that holds no type.
bool obtd_slot_type(ObGroup* group, uint16_t index, uint16_t* class_id, uint16_t* kind) {
  // A bare index is passed here, not a class id.
  ObLookupEntry* slot = obtd_slot(group, index);
  if (!slot || !obtd_slot_typed(slot)) return false;
  // A reference has no type record to ask, so it is reported in the application space and as a
  // full class.
  if (obtd_slot_kind(slot) == OB_SLOT_EXTERNAL) {
    *class_id = (uint16_t)(OB_CLASS_SPACE_APPL | index);
    *kind = OB_TYPE_KIND_CLASS;
    return true;
  }
  ObClassEntry* e = obtd_slot_entry(group, slot);
  // A record that was freed is skipped even when its slot is still typed.
  if (!e || !(e->record->flags & OB_TYPEREC_INUSE)) return false;
  *class_id = e->record->class_id;
  *kind = OB_TYPEREC_KIND(e->record->flags);
  return true;
}

// Serves both the first and the next call. The slot count is read afresh each time, so names added
// at the end during a walk are still reached.
const char* obtd_enum_from(ObContext* ctx, uint16_t* class_id, uint16_t* kind) {
  ObGroup* group = obtd_enum_group;
  if (!group || !group->typedef_rec || !group->typedef_rec->slots.lookup) return nullptr;
  uint16_t count = group->typedef_rec->slots.lookup->count;
  while (obtd_enum_pos < count) {
    // The position moves on before the slot is judged, so a skipped slot is not looked at twice
    // and the next call continues behind the name returned.
    uint16_t i = obtd_enum_pos++;
    if (obtd_slot_type(group, i, class_id, kind)) return obtd_slot_name(ctx, group, i);
  }
  return nullptr;
}

// ---- storage helpers

int16_t obtd_write_flipped(ObContext* ctx, void* data, ShFlipLayoutFn layout, uint32_t count,
                           uint32_t size) {
  if (!count) return 0;
  // The caller's data is converted in place and converted back after the write, whatever its
  // outcome. Returning between the two calls would leave the live arrays in stored byte order.
  SHFLIPDATALOOPNATIVE(data, layout, (int32_t)count, SHFLIP_TO_STORED);
  int16_t status = (int16_t)ob_write(ctx, data, count * size);
  SHFLIPDATALOOPNATIVE(data, layout, (int32_t)count, SHFLIP_TO_MEMORY);
  return status;
}

// count records of size bytes copied from the entry into a new block; null
// for count 0 and (with *failed set) when the entry holds too few bytes.
void* obtd_read_array(ObContext* ctx, uint32_t count, uint32_t size, ShFlipLayoutFn layout, StgPoolId pool,
                      bool* failed) {
  if (!count) return nullptr;
  // Cannot overflow: the counts passed in are 16-bit and the largest record has 24 bytes.
  uint32_t bytes = count * size;
  // Tested before the allocation, so a damaged count is refused without asking the storage for a
  // block of that size.
  if (bytes > ob_entry_remaining()) {
    ctx->status = OB_ERR_READ;
    *failed = true;
    return nullptr;
  }
  void* block = KVSTG_ALLOC(ctx->storage, bytes, pool);
  if (ob_read(ctx, block, bytes) != 0) {
    ctx->status = OB_ERR_READ;
    *failed = true;
    KVSTG_FREE(ctx->storage, block);
    return nullptr;
  }
  // Without a layout the bytes stay in stored order, and the caller converts them later, as
  // ob_read_class_entry does for its tables together.
  if (layout) SHFLIPDATALOOPNATIVE(block, layout, (int32_t)count, SHFLIP_TO_MEMORY);
  return block;
}

// Image cells read back: a pointer of the writing process means nothing here.
void obtd_clear_image_pointers(OtValue* cells, uint16_t n) {
  // The cells keep their pointer kind and lose just the address. A null array is accepted, since a
  // count of zero reads as null.
  for (uint16_t i = 0; cells && i < n; ++i)
    if (OT_VALUE_KIND(&cells[i]) == OT_KIND_POINTER) cells[i].data.ptr = nullptr;
}

// One function serves both directions, so the writer and the reader cannot differ in layout or
// count. The counts come from the body, which must be in memory order during the call; routine
// lists, symbol sets and function declarations are not handled here.
void obtd_class_tables(ObClassEntry* e, int16_t direction) {
  const uint16_t* w = e->body->words;
  if (e->stored_funcs)
    SHFLIPDATALOOPNATIVE(e->stored_funcs, ob_layout_two_words, w[OB_BODY_FUNC_INDEX], direction);
  if (e->stored_events)
    SHFLIPDATALOOPNATIVE(e->stored_events, ob_layout_three_words, w[OB_BODY_STORED_EVENTS], direction);
  if (e->image) SHFLIPDATALOOPNATIVE(e->image, ob_layout_value_cell, w[OB_BODY_IMAGE], direction);
  if (e->events) SHFLIPDATALOOPNATIVE(e->events, ob_layout_long_word, w[OB_BODY_OWN_EVENTS], direction);
  if (e->indattr)
    SHFLIPDATALOOPNATIVE(e->indattr, ob_layout_two_longs_two_words, w[OB_BODY_INDATTR], direction);
}

// A table whose count says it has records must have them.
bool obtd_tables_present(const ObClassEntry* e) {
  // A count without its table would make the writer pass a null pointer with a length. The
  // reverse, a table with a count of zero, is not objected to.
  const uint16_t* w = e->body->words;
  return (!w[OB_BODY_FUNC_INDEX] || e->stored_funcs) && (!w[OB_BODY_STORED_EVENTS] || e->stored_events) &&
         (!w[OB_BODY_IMAGE] || e->image) && (!w[OB_BODY_OWN_EVENTS] || e->events) &&
         (!w[OB_BODY_INDATTR] || e->indattr);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- creation

ObTypedef* ob_init_typedef(ObContext* ctx, uint16_t type_step, uint16_t enum_step, StgPoolId pool) {
  obtd_enter(ctx, OB_TRC_CORE, "ob_init_typedef");
  auto* td = static_cast<ObTypedef*>(KVSTG_ALLOC(ctx->storage, sizeof(ObTypedef), pool));
  memset(td, 0, sizeof *td);
  // The slot set grows in the type step and the value set in the enumeration step, so a caller can
  // size the two apart.
  ob_init_looksym(ctx, &td->slots, 17, type_step, (uint16_t)(12 * type_step), pool);
  ob_init_looksym(ctx, &td->enums, 17, enum_step, (uint16_t)(12 * enum_step), pool);
  td->pool_rec = ob_init_conpool(ctx, 100, pool);
  td->types = ob_init_type_descript(ctx, type_step, pool);
  obtd_leave(ctx, OB_TRC_CORE, "ob_init_typedef");
  return td;
}

ObTypeDescriptor* ob_init_type_descript(ObContext* ctx, uint16_t step, StgPoolId pool) {
  obtd_enter(ctx, OB_TRC_CORE, "ob_init_type_descript");
  auto* d = static_cast<ObTypeDescriptor*>(KVSTG_ALLOC(ctx->storage, sizeof(ObTypeDescriptor), pool));
  memset(d, 0, sizeof *d);
  // Only the steps are set. The three arrays stay null with capacity 0, and the first type added
  // allocates them. A step of 10 gives 80, 1340 and 240 bytes for records, entries and bodies.
  d->step = step;
  d->record_step = (uint16_t)(kRecordSize * step);
  d->entry_step = (uint16_t)(kEntrySize * step);
  d->body_step = (uint16_t)(kBodySize * step);
  obtd_leave(ctx, OB_TRC_CORE, "ob_init_type_descript");
  return d;
}

// Appends one entry and answers its index, or kNoEntry with the context status set. Entries of
// deleted types are not used again, because slots refer to types by this index and body records
// are matched by order.
uint16_t ob_add_type_descript(ObContext* ctx, ObGroup* group, uint16_t kind, uint16_t class_id) {
  obtd_enter(ctx, OB_TRC_CORE, "ob_add_type_descript");
  ObTypeDescriptor* d = obtd_desc(group);
  uint16_t result = kNoEntry;
  if (d) do {
      StgPoolId pool = group->pool;
      uint16_t e = d->entry_count;
      if (e >= d->entry_capacity) {
        // Both arrays must take the step before either grows.
        if (uint32_t(d->entry_bytes) + d->entry_step > kWordLimit ||
            uint32_t(d->record_bytes) + d->record_step > kWordLimit ||
            uint32_t(d->entry_capacity) + d->step > kWordLimit || d->step == 0) {
          ctx->status = OB_ERR_STORE;
          break;
        }
        // Held in void pointers because obtd_grow writes the new address back through a void**;
        // the typed fields are set from them afterwards.
        void* entries = d->entries;
        void* records = d->records;
        // The results need no test, since the limits of both arrays were checked just above.
        obtd_grow(ctx, &entries, &d->entry_bytes, d->entry_step, pool);
        obtd_grow(ctx, &records, &d->record_bytes, d->record_step, pool);
        uint16_t old = d->entry_capacity;
        d->entries = static_cast<ObClassEntry*>(entries);
        d->records = static_cast<ObTypeRecord*>(records);
        d->entry_capacity = (uint16_t)(old + d->step);
        for (uint16_t i = old; i < d->entry_capacity; ++i) d->records[i].flags &= (uint16_t)~kGrowClear;
        // Growth may have moved the records, and each entry holds a pointer into them, so old
        // entries would otherwise point into the former block.
        obtd_repoint(d);
      }
      // Only full classes use a body, so this array fills more slowly than the other two and has a
      // capacity of its own. If it cannot grow, the entry array may already be larger, but the
      // counts are unchanged and no type is added.
      if (kind == OB_TYPE_KIND_CLASS && d->body_count >= d->body_capacity) {
        void* bodies = d->bodies;
        if (uint32_t(d->body_capacity) + d->step > kWordLimit ||
            !obtd_grow(ctx, &bodies, &d->body_bytes, d->body_step, pool)) {
          ctx->status = OB_ERR_STORE;
          break;
        }
        d->bodies = static_cast<ObClassBody*>(bodies);
        d->body_capacity = (uint16_t)(d->body_capacity + d->step);
        obtd_repoint(d);
      }
      ObClassEntry* entry = &d->entries[e];
      ObTypeRecord* rec = &d->records[e];
      // Clears the record pointer too, so it is set again right after.
      memset(entry, 0, sizeof *entry);
      entry->record = rec;
      // The kind takes three bits starting at bit 1; kind 4, for example, contributes 8.
      rec->flags = (uint16_t)(OB_TYPEREC_INUSE | ((kind & 7u) << 1));
      rec->class_id = class_id;
      rec->word2 = 0;
      rec->word3 = 0;
      entry->source = nullptr;
      entry->source_length = 0;
      obtd_empty_caches(entry);
      if (kind == OB_TYPE_KIND_ENUM) {
        rec->word2 = 0;
        entry->enum_values = nullptr;
      }
      if (kind == OB_TYPE_KIND_CLASS) {
        // Bodies are handed out in the order of the full classes. Both obtd_repoint and the reader
        // rebuild the pointers from that order alone, so a body must not be assigned in any other
        // way.
        entry->body = &d->bodies[d->body_count];
        obtd_init_class_parts(ctx, entry, pool);
        d->body_count++;
      }
      // Raised last: the earlier exits leave the type uncounted, and obtd_repoint above does not
      // yet take the new entry for a class.
      d->entry_count++;
      result = e;
    } while (false);
  obtd_leave(ctx, OB_TRC_CORE, "ob_add_type_descript");
  return result;
}

// ---------------------------------------------------------------- declaring

uint16_t OB_TYPE_DECLARE(ObContext* ctx, ObGroup* group, const char* name, uint16_t space, uint16_t kind,
                         uint16_t parent, uint16_t enclosing, uint16_t* status) {
  obtd_enter(ctx, OB_TRC_CORE, "ob_type_declare");
  _SH_DBG_OUT(OB_TRC_TYPES, "In ob_type_declare, declaring type: %s\n", name ? name : "");
  uint16_t local = 0;
  // Callers who do not want the status may pass null, and the shared code can write to it without
  // a test.
  if (!status) status = &local;
  uint16_t id = obtd_declare(ctx, group, name, space, kind, parent, enclosing, status, DeclareAs::Own);
  _SH_DBG_OUT(OB_TRC_TYPES, "In ob_type_declare, class id returned: %4x\n", (int)id);
  obtd_leave(ctx, OB_TRC_CORE, "ob_type_declare");
  return id;
}

uint16_t ob_inherited_type_declare(ObContext* ctx, ObGroup* group, const char* name, uint16_t space,
                                   uint16_t nested_id, uint16_t primary_id, uint16_t* status) {
  obtd_enter(ctx, OB_TRC_CORE, "ob_inherited_type_declare");
  _SH_DBG_OUT(OB_TRC_TYPES, "In ob_inherited_type_declare, declaring type: %s\n", name ? name : "");
  uint16_t local = 0;
  if (!status) status = &local;
  // The nested id travels as the parent and the primary id as the enclosing class, and for this
  // kind they end up in words 2 and 3 of the type record.
  uint16_t id = obtd_declare(ctx, group, name, space, OB_TYPE_KIND_SECONDARY, nested_id, primary_id, status,
                             DeclareAs::Secondary);
  _SH_DBG_OUT(OB_TRC_TYPES, "In ob_inherited_type_declare, class id returned: %4x\n", (int)id);
  obtd_leave(ctx, OB_TRC_CORE, "ob_inherited_type_declare");
  return id;
}

uint16_t ob_indirect_type_declare(ObContext* ctx, ObGroup* group, const char* name, uint16_t glbsym,
                                  uint16_t* status) {
  obtd_enter(ctx, OB_TRC_CORE, "ob_indirect_type_declare");
  _SH_DBG_OUT(OB_TRC_TYPES, "In ob_indirect_type_declare, declaring type: %s\n", name ? name : "");
  uint16_t local = 0;
  if (!status) status = &local;
  *status = 0;
  uint16_t result = OB_NO_CLASS;
  ObTypedef* td = group ? group->typedef_rec : nullptr;
  if (td && name) {
    // One name may hold several external slots, one for each global symbol, so the slots of this
    // name are walked until one carries the wanted symbol.
    uint16_t index = ob_looksym_reference(ctx, &td->slots, name);
    // Bounded by the slot count: a symbol chain never yields more names.
    for (uint32_t guard = 0; index != OB_NO_INDEX && guard <= td->slots.lookup->count; ++guard) {
      ObLookupEntry* slot = obtd_slot(group, index);
      if (slot && obtd_slot_typed(slot) && obtd_slot_kind(slot) == OB_SLOT_EXTERNAL &&
          slot->value.data.w[0] == glbsym)
        break;
      // Moves on to the next slot of the same name, past an own type or a reference for another
      // symbol.
      index = ob_looksym_next_reference(ctx, &td->slots, name);
    }
    if (index == OB_NO_INDEX) {
      uint16_t st = OB_SYM_DONE;
      // Adds a slot even though the name may be held already; an ordinary declaration would return
      // the existing one.
      index = ob_looksym_dup_declare(ctx, &st, name, &td->slots);
      if (index != OB_NO_INDEX && index <= OB_CLASS_SLOT_MASK)
        obtd_set_slot(&td->slots.lookup->entries[index], OB_SLOT_EXTERNAL, glbsym);
      else
        index = OB_NO_INDEX;
    }
    if (index != OB_NO_INDEX) result = (uint16_t)(OB_CLASS_SPACE_APPL | (index & OB_CLASS_SLOT_MASK));
  }
  // All failures meet here: no typedef, no name, or no usable slot index.
  if (result == OB_NO_CLASS) *status = 1;
  _SH_DBG_OUT(OB_TRC_TYPES, "In ob_indirect_type_declare, class_id returned: %4x\n", (int)result);
  obtd_leave(ctx, OB_TRC_CORE, "ob_indirect_type_declare");
  return result;
}

// ---------------------------------------------------------------- lookup and access

uint16_t OB_TYPE_REFERENCE(ObContext* ctx, ObGroup* group, const char* name) {
  obtd_enter(ctx, OB_TRC_CORE, "ob_type_reference");
  uint16_t result = OB_NO_CLASS;
  if (group && group->typedef_rec && name) {
    // Takes the first slot the name yields. Where several external references share a name, the
    // later ones are reached by symbol and not through this call.
    uint16_t index = ob_looksym_reference(ctx, &group->typedef_rec->slots, name);
    ObLookupEntry* slot = index == OB_NO_INDEX ? nullptr : obtd_slot(group, index);
    if (slot && obtd_slot_typed(slot)) {
      if (obtd_slot_kind(slot) == OB_SLOT_EXTERNAL)
        result = (uint16_t)(OB_CLASS_SPACE_APPL | (index & OB_CLASS_SLOT_MASK));
      else if (ObClassEntry* e = obtd_slot_entry(group, slot))
        result = e->record->class_id;
    }
  }
  obtd_leave(ctx, OB_TRC_CORE, "ob_type_reference");
  return result;
}

// Looks for the name in the group of the class itself first and then in the group of each parent.
// On a hit the caller's group pointer has moved to the group whose id is returned, so the two
// belong together.
uint16_t ob_type_ref_in_ancestors(ObContext* ctx, ObGroup** group, uint16_t class_id, const char* name) {
  uint16_t c = class_id;
  // Bounded: a parent chain that loops back on itself ends the search.
  for (uint16_t depth = 0; c != OB_NO_CLASS && depth < OB_CHAIN_LIMIT; ++depth) {
    // Also moves *group to where the class lives, and that is the group the next parent id has to
    // be read in.
    ObClassEntry* e = OB_GET_CLASS_ENTRY(ctx, group, c);
    // Reaching the context's own typedef group ends the search without looking the name up there.
    if (!e || !*group || *group == ctx->typedef_group) return OB_NO_CLASS;
    uint16_t hit = OB_TYPE_REFERENCE(ctx, *group, name);
    if (hit != OB_NO_CLASS) return hit;
    if (!e->body) return OB_NO_CLASS;
    c = e->body->words[OB_BODY_PARENT];
  }
  return OB_NO_CLASS;
}

// A class of the group's own slot: what the indirection finds at once (the
// group and id stand), without going through it.
uint16_t ob_typedef_own_class(ObContext* ctx, ObGroup* group, uint16_t class_id, ObClassEntry** entry) {
  // Zero means only that the answer is not at hand: external, secondary, untyped and missing ids
  // are all left to the caller's indirection.
  ObLookupEntry* own = obtd_slot(group, class_id);
  if (!own || !obtd_slot_typed(own) || obtd_slot_kind(own) == OB_SLOT_EXTERNAL ||
      obtd_slot_kind(own) == OB_SLOT_SECONDARY)
    return 0;
  ctx->status = OB_OK;
  *entry = obtd_slot_entry(group, own);
  return 1;
}

// On success *group is the group that holds the entry, which may differ from the one passed in.
// Callers that need their own pointer unchanged pass a copy.
ObClassEntry* OB_GET_CLASS_ENTRY(ObContext* ctx, ObGroup** group, uint16_t class_id) {
  if (!group || !*group) return nullptr;
  ObClassEntry* own = nullptr;
  if (ob_typedef_own_class(ctx, *group, class_id, &own)) return own;
  // Resolving may also change the id, but only this copy; the caller does not learn the class's id
  // in the other group except through the entry's record.
  uint16_t c = class_id;
  if (!OB_CLASS_INDIRECT(ctx, group, &c) || c == OB_NO_CLASS) return nullptr;
  return obtd_slot_entry(*group, obtd_slot(*group, c));
}

// Looks at the slot only and follows nothing. A secondary class answers 0, although reaching it
// takes an indirection as well.
uint16_t OB_IS_CLASS_INDIRECT(ObContext*, ObGroup* group, uint16_t class_id) {
  ObLookupEntry* slot = obtd_slot(group, class_id);
  return slot && obtd_slot_typed(slot) && obtd_slot_kind(slot) == OB_SLOT_EXTERNAL ? 1 : 0;
}

uint16_t OB_GET_NESTED_CLASS(ObContext* ctx, ObGroup* group, uint16_t class_id) {
  obtd_enter(ctx, OB_TRC_CORE, "ob_get_nested_class");
  // A copy, so the caller's group stands. The id returned is numbered in the group where the class
  // was found.
  ObGroup* g = group;
  ObClassEntry* e = OB_GET_CLASS_ENTRY(ctx, &g, class_id);
  uint16_t result = e && e->body ? e->body->words[OB_BODY_ENCLOSING] : OB_NO_CLASS;
  obtd_leave(ctx, OB_TRC_CORE, "ob_get_nested_class");
  return result;
}

ObRoutineEntry* ob_get_routine_entry(ObClassEntry* entry, uint16_t routine_id, uint16_t* event) {
  if (!entry) return nullptr;
  // 0x8002 means index 2 in the event list, and 0x0002 the same index in the function list.
  uint16_t is_event = (routine_id & OB_ROUTID_EVENT) ? 1 : 0;
  // Set before the bounds check, so the caller learns the sort of routine even when the result is
  // null. A null entry leaves it unset.
  if (event) *event = is_event;
  ObRoutineList* list = is_event ? entry->event_routines : entry->func_routines;
  uint16_t index = routine_id & 0x7FFFu;
  if (!list || index >= list->count || !list->entries) return nullptr;
  return &list->entries[index];
}

void* ob_typedef_const_ptr(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t offset) {
  ObGroup* g = group;
  uint16_t c = class_id;
  // The pool used is that of the group the class resolves to, so an offset taken from an external
  // class is read in the right place.
  if (!OB_CLASS_INDIRECT(ctx, &g, &c) || !g->typedef_rec || !g->typedef_rec->pool_rec) return nullptr;
  ObConstPool* pool = g->typedef_rec->pool_rec;
  // Guards the start of the data only; how far the data runs from there is for the caller to know.
  if (!pool->data || offset >= pool->data_length) return nullptr;
  return pool->data + offset;
}

// The entry takes over the text, which must therefore be a block that KVSTG_FREE can release:
// setting another text frees it, and so does deleting the type.
void ob_set_class_source(ObContext* ctx, ObGroup* group, uint16_t class_id, char* text, uint16_t length) {
  ObGroup* g = group;
  ObClassEntry* e = OB_GET_CLASS_ENTRY(ctx, &g, class_id);
  if (!e) return;  // no class entry: the call is ignored
  if (e->source) KVSTG_FREE(ctx->storage, e->source);
  e->source = text;
  e->source_length = length;
  e->record->flags |= OB_TYPEREC_SOURCE;
}

// The text remains the entry's own, so the caller must not free it. Without a class entry the
// length is set to 0.
char* ob_get_class_source(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t* length) {
  ObGroup* g = group;
  ObClassEntry* e = OB_GET_CLASS_ENTRY(ctx, &g, class_id);
  if (length) *length = e ? e->source_length : 0;
  return e ? e->source : nullptr;
}

// ---------------------------------------------------------------- declaration processing

void OB_TYPE_INIT_PROCESS(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t enumeration) {
  // Members are declared between this call and OB_TYPE_DECL_PROCESS and gather in work areas that
  // are not tied to a class, so leftovers of an earlier declaration are cleared here.
  if (enumeration) {
    ob_clear_enum_work();
    return;
  }
  ObGroup* g = group;
  ObClassEntry* e = OB_GET_CLASS_ENTRY(ctx, &g, class_id);
  // The class starts with empty symbol sets, so a class declared anew does not keep names from
  // before.
  if (e && e->body) ob_clear_class_symbols(ctx, e);
  ob_clear_event_work();
  ob_clear_func_work();
}

void OB_TYPE_DECL_PROCESS(ObContext* ctx, ObGroup* group, uint16_t class_id) {
  obtd_enter(ctx, OB_TRC_CORE, "ob_type_decl_process");
  ObGroup* g = group;
  uint16_t c = class_id;
  if (g && OB_CLASS_INDIRECT(ctx, &g, &c)) {
    ObClassEntry* e = obtd_slot_entry(g, obtd_slot(g, c));
    if (e && e->body) {
      // Events and functions are committed before the indexes are rebuilt, so that the tables
      // cover the members just declared.
      ob_commit_event_decls(ctx, g, c);
      OB_TYPE_PROCESS_FUNCS(ctx, g, c);
      obtd_rebuild_indexes(ctx, g, e);
    }
  }
  obtd_leave(ctx, OB_TRC_CORE, "ob_type_decl_process");
}

// ---------------------------------------------------------------- enumeration

const char* OB_GET_FIRST_TYPE(ObContext* ctx, ObGroup* group, uint16_t* class_id, uint16_t* kind) {
  obtd_enum_group = group;
  obtd_enum_pos = 0;
  // Local results let the caller pass null for either, and give OB_NO_CLASS and kind 0 when there
  // is no further type.
  uint16_t c = OB_NO_CLASS, k = 0;
  const char* name = obtd_enum_from(ctx, &c, &k);
  if (class_id) *class_id = c;
  if (kind) *kind = k;
  return name;
}

const char* OB_GET_NEXT_TYPE(ObContext* ctx, uint16_t* class_id, uint16_t* kind) {
  uint16_t c = OB_NO_CLASS, k = 0;
  const char* name = obtd_enum_from(ctx, &c, &k);
  if (class_id) *class_id = c;
  if (kind) *kind = k;
  return name;
}

ObClassListEntry* ob_list_group_classes(ObContext* ctx, ObGroup* group, uint16_t* count) {
  *count = 0;
  ObTypeDescriptor* d = obtd_desc(group);
  ObLookupTable* slots = d ? group->typedef_rec->slots.lookup : nullptr;
  if (!d || !d->entry_count || !slots) return nullptr;
  // Sized for the case that each record qualifies, so the loop needs no bounds check. The caller
  // frees the block.
  auto* list = static_cast<ObClassListEntry*>(
      KVSTG_ALLOC(ctx->storage, uint32_t(sizeof(ObClassListEntry)) * d->entry_count, ctx->temp_pool));
  uint16_t n = 0;
  for (uint16_t i = 0; i < d->entry_count; ++i) {
    const ObTypeRecord* r = &d->records[i];
    uint16_t kind = OB_TYPEREC_KIND(r->flags);
    // Freed records and the kinds that are neither a full class nor an enumerated type are left
    // out.
    if (!(r->flags & OB_TYPEREC_INUSE) || (kind != OB_TYPE_KIND_CLASS && kind != OB_TYPE_KIND_ENUM)) continue;
    const char* name = nullptr;
    // A type record does not hold its name, so the slots are searched for the one that refers to
    // entry i. External slots are excluded because their data word could equal i by chance. The
    // name stays null if no slot matches.
    for (uint16_t s = 0; s < slots->count && !name; ++s) {
      const ObLookupEntry* slot = &slots->entries[s];
      if ((slot->value.flags & OT_FLAG_INUSE) && obtd_slot_typed(slot) &&
          obtd_slot_kind(slot) != OB_SLOT_EXTERNAL && slot->value.data.w[0] == i)
        name = ob_lookup_getname(ctx, slots, s);
    }
    list[n].name = name;
    list[n].group = group->id;
    list[n].class_id = r->class_id;
    ++n;
  }
  // An empty result is null and not an empty block, so callers have nothing to free when the count
  // is 0.
  if (!n) {
    KVSTG_FREE(ctx->storage, list);
    return nullptr;
  }
  *count = n;
  return list;
}

// ---------------------------------------------------------------- deletion

void ob_type_delete(ObContext* ctx, ObGroup* group, uint16_t class_id) {
  obtd_enter(ctx, OB_TRC_CORE, "ob_type_delete");
  ObGroup* g = group;
  uint16_t c = class_id;
  // The type is deleted in the group the id resolves to, which for a reference may be another
  // group than the one passed in.
  if (g && OB_CLASS_INDIRECT(ctx, &g, &c)) {
    ObLookupEntry* slot = obtd_slot(g, c);
    if (slot && obtd_slot_typed(slot) && obtd_slot_kind(slot) != OB_SLOT_EXTERNAL) {
      // The entry goes first, because its index is held only in the slot that the next line
      // removes. The record and body keep their places, so the indexes in other slots stay valid.
      ob_del_type_descript(ctx, g->typedef_rec, slot->value.data.w[0]);
      ob_looksym_delete(ctx, &g->typedef_rec->slots, c & OB_CLASS_SLOT_MASK);
    }
  }
  obtd_leave(ctx, OB_TRC_CORE, "ob_type_delete");
}

void ob_del_type_descript(ObContext* ctx, ObTypedef* td, uint16_t index) {
  obtd_enter(ctx, OB_TRC_CORE, "ob_del_type_descript");
  ObTypeDescriptor* d = td ? td->types : nullptr;
  // The in-use test makes a second call for the same index harmless; ob_del_typedef relies on this
  // when some types were deleted before.
  if (d && index < d->entry_count && (d->records[index].flags & OB_TYPEREC_INUSE)) {
    ObClassEntry* e = &d->entries[index];
    StgContext* stg = ctx->storage;
    if (e->source) KVSTG_FREE(stg, e->source);
    e->source = nullptr;
    e->source_length = 0;
    uint16_t kind = OB_TYPEREC_KIND(e->record->flags);
    if (kind == OB_TYPE_KIND_CLASS && e->body) {
      const uint16_t* w = e->body->words;
      // The body's counts decide whether a table exists. They are left standing afterwards, while
      // the pointers are nulled.
      if (w[OB_BODY_OWN_EVENTS]) KVSTG_FREE(stg, e->events);
      if (w[OB_BODY_OWN_FUNCS]) {
        KVSTG_FREE(stg, e->func_list);
        KVSTG_FREE(stg, e->funcs);
      }
      if (w[OB_BODY_INDATTR]) KVSTG_FREE(stg, e->indattr);
      if (w[OB_BODY_IMAGE]) KVSTG_FREE(stg, e->image);
      e->events = nullptr;
      e->func_list = nullptr;
      e->funcs = nullptr;
      e->indattr = nullptr;
      e->image = nullptr;
      ob_del_looksym(ctx, &e->routines);
      ob_del_looksym(ctx, &e->fields);
      ob_del_routlist(ctx, e->func_routines);
      ob_del_routlist(ctx, e->event_routines);
      e->func_routines = e->event_routines = nullptr;
      // The index tables have no count in the body, so the pointer itself tells whether there is
      // one.
      if (e->event_index) KVSTG_FREE(stg, e->event_index);
      if (e->func_index) KVSTG_FREE(stg, e->func_index);
      e->event_index = e->func_index = nullptr;
    } else if (kind == OB_TYPE_KIND_ENUM) {
      if (e->enum_values) KVSTG_FREE(stg, e->enum_values);
      e->enum_values = nullptr;
      // Word 2 is the number of values, and it has to go to zero together with the array.
      e->record->word2 = 0;
    }
    // Only the in-use bit is cleared. The kind must stay readable, because body records are
    // matched to full classes by order and freed ones are counted in.
    e->record->flags &= (uint16_t)~OB_TYPEREC_INUSE;
  }
  obtd_leave(ctx, OB_TRC_CORE, "ob_del_type_descript");
}

void ob_del_typedef(ObContext* ctx, ObTypedef* td) {
  if (!td) return;
  ObTypeDescriptor* d = td->types;
  if (d) {
    // The blocks owned by the entries are freed while the arrays that lead to them still exist.
    for (uint16_t i = 0; i < d->entry_count; ++i) ob_del_type_descript(ctx, td, i);
    KVSTG_FREE(ctx->storage, d->entries);
    KVSTG_FREE(ctx->storage, d->records);
    KVSTG_FREE(ctx->storage, d->bodies);
    KVSTG_FREE(ctx->storage, d);
  }
  ob_del_looksym(ctx, &td->slots);
  ob_del_looksym(ctx, &td->enums);
  ob_del_conpool(ctx, td->pool_rec);
  // The group's pointer to the typedef is not reset here; whoever calls this has to do it.
  KVSTG_FREE(ctx->storage, td);
}

ObLookupEntry* ob_typedef_slot(ObGroup* group, uint16_t class_id) { return obtd_slot(group, class_id); }

// 0xFFFF stands for no slot or a slot without a type, so the result can be compared with the slot
// kinds directly.
uint16_t ob_typedef_slot_kind(const ObLookupEntry* slot) {
  return slot && obtd_slot_typed(slot) ? obtd_slot_kind(slot) : 0xFFFFu;
}

ObClassEntry* ob_typedef_slot_entry(ObGroup* group, const ObLookupEntry* slot) {
  return obtd_slot_entry(group, slot);
}

// Takes the name from the slot index alone and does not ask whether the slot holds a type.
const char* ob_typedef_slot_name(ObContext* ctx, ObGroup* group, uint16_t class_id) {
  if (!group || !group->typedef_rec) return nullptr;
  return obtd_slot_name(ctx, group, class_id & OB_CLASS_SLOT_MASK);
}

void ob_reset_type_work(void) {
  ob_reset_event_work();
  ob_reset_func_work();
  ob_reset_enum_work();
}

// ---------------------------------------------------------------- typedef section

int16_t ob_write_class_entry(ObContext* ctx, ObClassEntry* entry, ObClassBody* body) {
  // The counts are read from the body passed in and the tables from the entry, so the two must
  // belong together.
  if (!entry || !body || entry->body != body) return OB_ERR_WRITE;
  const uint16_t* w = body->words;
  // Checked before any conversion, so a refusal here leaves the tables in memory order.
  if (!obtd_tables_present(entry)) return OB_ERR_WRITE;
  obtd_class_tables(entry, SHFLIP_TO_STORED);
  // From here on the order of the pieces is the format: ob_read_class_entry reads them in the same
  // sequence, and a change has to be made in both.
  int16_t status = ob_routlist_write(ctx, entry->func_routines);
  if (!status) status = ob_routlist_write(ctx, entry->event_routines);
  if (!status && w[OB_BODY_FUNC_INDEX])
    status = (int16_t)ob_write(ctx, entry->stored_funcs, 4u * w[OB_BODY_FUNC_INDEX]);
  if (!status && w[OB_BODY_STORED_EVENTS])
    status = (int16_t)ob_write(ctx, entry->stored_events, 6u * w[OB_BODY_STORED_EVENTS]);
  if (!status) status = ob_looksym_write(ctx, &entry->routines);
  if (!status) status = ob_looksym_write(ctx, &entry->fields);
  if (!status && w[OB_BODY_IMAGE]) status = (int16_t)ob_write(ctx, entry->image, 8u * w[OB_BODY_IMAGE]);
  if (!status && w[OB_BODY_INDATTR])
    status = (int16_t)ob_write(ctx, entry->indattr, 12u * w[OB_BODY_INDATTR]);
  if (!status && w[OB_BODY_OWN_EVENTS])
    status = (int16_t)ob_write(ctx, entry->events, 8u * w[OB_BODY_OWN_EVENTS]);
  if (!status && w[OB_BODY_OWN_FUNCS]) status = ob_func_decls_write(ctx, entry, w[OB_BODY_OWN_FUNCS]);
  // Runs after a failed write too, as the class goes on being used in memory.
  obtd_class_tables(entry, SHFLIP_TO_MEMORY);
  if (!status) {
    // The stored script tables exist only for the write.
    if (entry->stored_events) KVSTG_FREE(ctx->storage, entry->stored_events);
    // After a failed write both stored tables are kept, so the class can be written again.
    if (entry->stored_funcs) KVSTG_FREE(ctx->storage, entry->stored_funcs);
    entry->stored_events = nullptr;
    entry->stored_funcs = nullptr;
  }
  return status;
}

int16_t ob_typedef_write(ObContext* ctx, ObTypedef* td, ObGroup* group) {
  (void)group;
  obtd_enter(ctx, OB_TRC_LIBIO, "ob_typedef_write");
  ObTypeDescriptor* d = td->types;
  uint16_t c = d->entry_count, b = d->body_count;
  // The capacities and byte sizes drop to what is in use, without touching the blocks. The next
  // type added grows from there: with four entries and a step of 10 the capacity becomes 14.
  d->entry_capacity = c;
  d->body_capacity = b;
  d->record_bytes = (uint16_t)(kRecordSize * c);
  d->entry_bytes = (uint16_t)(kEntrySize * c);
  d->body_bytes = (uint16_t)(kBodySize * b);
  uint16_t head[2] = {c, b};
  // The two counts lead the section because the reader sizes the three arrays from them.
  int16_t status = obtd_write_flipped(ctx, head, ob_layout_two_words, 1, 4);
  if (!status) status = ob_const_write(ctx, td->pool_rec);
  if (!status) status = ob_looksym_write(ctx, &td->slots);
  if (!status) status = ob_looksym_write(ctx, &td->enums);
  _SH_DBG_OUT(OB_TRC_LIBIO, "Begin class entry loop, no_slots = %d, no_def_slots = %d\n", (int)c, (int)b);
  if (!status && c) {
    // Records and bodies go out whole and before the parts of the single types, whose lengths the
    // reader can find only in them.
    status = obtd_write_flipped(ctx, d->records, ob_layout_type_record, c, kRecordSize);
    if (!status && b) status = obtd_write_flipped(ctx, d->bodies, ob_layout_class_body, b, kBodySize);
  }
  for (uint16_t i = 0; i < c && !status; ++i) {
    ObClassEntry* e = &d->entries[i];
    const ObTypeRecord* r = &d->records[i];
    // A freed type has its record, and its body if it had one, in the arrays above and adds
    // nothing more.
    if (!(r->flags & OB_TYPEREC_INUSE)) continue;
    _SH_DBG_OUT(OB_TRC_LIBIO, "Class slot = %d\n", (int)i);
    uint16_t kind = OB_TYPEREC_KIND(r->flags);
    if (kind == OB_TYPE_KIND_CLASS) {
      status = ob_write_class_entry(ctx, e, e->body);
    } else if (kind == OB_TYPE_KIND_ENUM && r->word2) {
      // Word 2 is the number of values at 8 bytes each. A count without an array is an error,
      // while a count of zero stores nothing.
      status = e->enum_values ? obtd_write_flipped(ctx, e->enum_values, ob_layout_long_word, r->word2, 8)
                              : (int16_t)OB_ERR_WRITE;
    }
  }
  obtd_leave(ctx, OB_TRC_LIBIO, "ob_typedef_write");
  return status;
}

int16_t ob_read_class_entry(ObContext* ctx, ObClassEntry* e, StgPoolId pool) {
  // These counts size the tables below, so the body must be attached and already converted to
  // memory order.
  const uint16_t* w = e->body->words;
  bool failed = false;
  e->func_routines = ob_routlist_read(ctx, 8, pool);
  // Read only when the first list succeeded, since otherwise the position in the entry is unknown.
  e->event_routines = e->func_routines ? ob_routlist_read(ctx, 8, pool) : nullptr;
  if (!e->func_routines || !e->event_routines) return 1;
  auto* funcs = static_cast<ObStoredFuncScript*>(
      obtd_read_array(ctx, w[OB_BODY_FUNC_INDEX], 4, nullptr, pool, &failed));
  auto* events = failed ? nullptr
                        : static_cast<ObStoredEventScript*>(
                              obtd_read_array(ctx, w[OB_BODY_STORED_EVENTS], 6, nullptr, pool, &failed));
  if (failed) return 1;
  // Both tables are attached together, after both were read.
  e->stored_funcs = funcs;
  e->stored_events = events;
  if (ob_looksym_read(ctx, &e->routines, pool) || ob_looksym_read(ctx, &e->fields, pool)) return 1;
  e->image = static_cast<OtValue*>(obtd_read_array(ctx, w[OB_BODY_IMAGE], 8, nullptr, pool, &failed));
  if (!failed) e->indattr = obtd_read_array(ctx, w[OB_BODY_INDATTR], 12, nullptr, pool, &failed);
  if (!failed)
    e->events = static_cast<ObEventDecl*>(obtd_read_array(ctx, w[OB_BODY_OWN_EVENTS], 8, nullptr, pool, &failed));
  if (failed) return 1;
  // Nulled first, so a class without functions of its own ends with null pointers.
  e->funcs = nullptr;
  e->func_list = nullptr;
  if (w[OB_BODY_OWN_FUNCS] && ob_func_decls_read(ctx, e, w[OB_BODY_OWN_FUNCS], pool)) return 1;
  // All tables were read in stored order and are converted here in one go, after the last read
  // that can fail.
  obtd_class_tables(e, SHFLIP_TO_MEMORY);
  obtd_clear_image_pointers(e->image, w[OB_BODY_IMAGE]);
  e->inherited_fields = 0xFFFF;
  return 0;
}

int16_t ob_read_enum_entries(ObContext* ctx, ObClassEntry* entry, StgPoolId pool) {
  // The record must already be in memory order. Zero values is a valid enumerated type: the array
  // stays null and the result is success.
  uint16_t n = entry->record->word2;
  entry->enum_values = nullptr;
  if (!n) return 0;
  bool failed = false;
  entry->enum_values = static_cast<ObEnumValue*>(obtd_read_array(ctx, n, 8, ob_layout_long_word, pool, &failed));
  return failed ? 1 : 0;
}

ObTypedef* ob_typedef_read(ObContext* ctx, uint16_t type_step, ObGroup* group, StgPoolId pool) {
  obtd_enter(ctx, OB_TRC_LIBIO, "ob_typedef_read");
  auto* td = static_cast<ObTypedef*>(KVSTG_ALLOC(ctx->storage, sizeof(ObTypedef), pool));
  memset(td, 0, sizeof *td);
  ObTypeDescriptor* d = ob_init_type_descript(ctx, type_step, pool);
  td->types = d;
  // The group refers to the new typedef from here on, even when reading fails later; the result
  // tells whether it is complete.
  group->typedef_rec = td;
  bool ok = false;
  do {
    uint16_t head[2];
    if (ob_read(ctx, head, 4) != 0) break;
    SHFLIPDATALOOPNATIVE(head, ob_layout_two_words, 1, SHFLIP_TO_MEMORY);
    uint16_t c = head[0], b = head[1];
    // The byte sizes of the three arrays are 16-bit words; bodies belong to entries.
    if (uint32_t(kEntrySize) * c > kWordLimit || b > c) break;
    // Capacity equals count, so the first type declared after reading makes the arrays grow, by
    // the step given in this call.
    d->entry_count = d->entry_capacity = c;
    d->body_count = d->body_capacity = b;
    d->record_bytes = (uint16_t)(kRecordSize * c);
    d->entry_bytes = (uint16_t)(kEntrySize * c);
    d->body_bytes = (uint16_t)(kBodySize * b);
    td->pool_rec = ob_const_read(ctx, 100, pool);
    if (!td->pool_rec) break;
    if (ob_looksym_read(ctx, &td->slots, pool) || ob_looksym_read(ctx, &td->enums, pool)) break;
    _SH_DBG_OUT(OB_TRC_LIBIO, "Begin class entry loop, no_slots = %d, no_def_slots = %d\n", (int)c, (int)b);
    if (c == 0) {
      // Without entries the section ends here, and the three arrays stay null.
      ok = b == 0;
      break;
    }
    bool failed = false;
    d->records = static_cast<ObTypeRecord*>(obtd_read_array(ctx, c, kRecordSize, ob_layout_type_record, pool, &failed));
    if (failed) break;
    d->entries = static_cast<ObClassEntry*>(KVSTG_ALLOC(ctx->storage, uint32_t(kEntrySize) * c, pool));
    // Secondary and freed types get nothing more than their record, and a body if they are of
    // class kind, so the rest of their entries must be zero.
    memset(d->entries, 0, uint32_t(kEntrySize) * c);
    d->bodies = static_cast<ObClassBody*>(obtd_read_array(ctx, b, kBodySize, ob_layout_class_body, pool, &failed));
    if (failed) break;
    // Runs ahead only at full classes, the same pairing by order that obtd_repoint makes.
    uint16_t body = 0;
    bool bad = false;
    for (uint16_t i = 0; i < c && !bad; ++i) {
      ObClassEntry* e = &d->entries[i];
      ObTypeRecord* r = &d->records[i];
      e->record = r;
      obtd_empty_caches(e);
      uint16_t kind = OB_TYPEREC_KIND(r->flags);
      if (kind == OB_TYPE_KIND_CLASS) {
        // Every full class, freed ones too, owns the next stored body.
        if (body >= b) {
          bad = true;
          break;
        }
        e->body = &d->bodies[body++];
      }
      // Comes after the body was assigned, because a freed class owns a stored body but has no
      // further bytes to read.
      if (!(r->flags & OB_TYPEREC_INUSE)) continue;
      _SH_DBG_OUT(OB_TRC_LIBIO, "Class slot = %d\n", (int)i);
      if (kind == OB_TYPE_KIND_CLASS)
        bad = ob_read_class_entry(ctx, e, pool) != 0;
      else if (kind == OB_TYPE_KIND_ENUM)
        bad = ob_read_enum_entries(ctx, e, pool) != 0;
    }
    // Each stored body must have found its class; one left over means that counts and records
    // disagree.
    ok = !bad && body == b;
  } while (false);
  // A status set by one of the readers called above is more exact and is kept.
  if (!ok && ctx->status == OB_OK) ctx->status = OB_ERR_READ;
  obtd_leave(ctx, OB_TRC_LIBIO, "ob_typedef_read");
  return ok ? td : nullptr;
}

uint16_t ob_build_typedef_tables(ObContext* ctx, ObGroup* group) {
  obtd_enter(ctx, OB_TRC_LIBIO, "ob_build_typedef_tables");
  ObTypeDescriptor* d = obtd_desc(group);
  uint16_t r = 1;
  // Any result other than 1 ends the loop, so the entries behind a failure stay without their
  // tables.
  for (uint16_t i = 0; d && i < d->entry_count && r == 1; ++i) {
    ObClassEntry* e = &d->entries[i];
    if (!(e->record->flags & OB_TYPEREC_INUSE)) continue;
    uint16_t kind = OB_TYPEREC_KIND(e->record->flags);
    if (kind == OB_TYPE_KIND_CLASS) {
      r = ob_build_event_index_table(ctx, group, e);
      if (r == 1) r = ob_build_func_index_table(ctx, group, e);
      // The instance image is built only after both index tables and is left out in the mode
      // without windows. The builder answers zero for success, which is turned round here.
      if (r == 1 && ctx->mode != OB_MODE_NO_WINDOWS &&
          OB_BUILD_INSTANCE_IMAGE(ctx, group, e->record->class_id) != 0)
        r = 0;
      // Outside a run a full class that fails does not stop the others and does not show in the
      // result. Secondary classes have no such pardon: a failure there ends the loop in either
      // case.
      if (!ctx->runtime) r = 1;
    } else if (kind == OB_TYPE_KIND_SECONDARY) {
      r = ob_resolve_sec_class(ctx, group, e);
    }
  }
  obtd_leave(ctx, OB_TRC_LIBIO, "ob_build_typedef_tables");
  return r;
}

uint16_t ob_resolve_sec_class(ObContext* ctx, ObGroup* group, ObClassEntry* entry) {
  ObLookupEntry* slot = obtd_slot(group, entry->record->class_id);
  const char* name = slot ? obtd_slot_name(ctx, group, entry->record->class_id & OB_CLASS_SLOT_MASK) : nullptr;
  // 0x60 is the back quote that parts the two names of a secondary class: from win_base`btn_ok the
  // lookup takes btn_ok. A name without it cannot be resolved and gives 0.
  const char* nested = name ? strchr(name, 0x60) : nullptr;
  if (!nested) return 0;
  ObGroup* g = group;
  // Word 3 is the primary class as numbered in this group. Resolving it moves g to the group in
  // which the nested name is then looked up.
  uint16_t primary = entry->record->word3;
  uint16_t result = OB_CLASS_INDIRECT(ctx, &g, &primary);
  if (result == 1) {
    // The name is copied: the lookup may grow the pool it lies in.
    char* copy = OBSTRDUP(ctx, nested + 1, ctx->temp_pool);
    // Word 2 becomes OB_NO_CLASS if that group has no such type. The result stays 1 all the same,
    // since it speaks only for the primary class.
    entry->record->word2 = OB_TYPE_REFERENCE(ctx, g, copy);
    KVSTG_FREE(ctx->storage, copy);
  }
  return result;
}

}  // extern "C"
