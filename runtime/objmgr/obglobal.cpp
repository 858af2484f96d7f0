// obglobal: declaring and referencing variables, group variables, and
// complex-table entries by slot number (ob/obglobal.h).
#include "ob/obglobal.h"

#include "ob/obarray.h"
#include "ob/obcomplx.h"
#include "ob/objapi.h"
#include "ob/oblksym.h"
#include "ob/obsource.h"
#include "ob/obvar.h"

namespace {

// Writes paired enter and leave trace records. The constructor writes the first, but leave() must
// be called by hand because no destructor does it, so a new early return has to call it first.
// Both do nothing without ctx->trace.
struct ObglobalTrace {
  ObContext* ctx;
  const char* name;
  ObglobalTrace(ObContext* c, const char* n) : ctx(c), name(n) {
    if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_CORE, name);
  }
  void leave() {
    if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_CORE, name);
  }
};

// Declares the name; the entry, or null with the status out set.
ObLookupEntry* obglobal_declare(ObContext* ctx, ObLookSym* set, const char* name, uint16_t* index,
                                uint16_t* status) {
  uint16_t st = OB_SYM_DONE;
  *index = ob_looksym_declare(ctx, &st, name, set);
  // When no index comes back, the reason is coded as 2 for a name already declared, 1 for no room
  // and 0 for anything else. Callers have to test the result for null, since status 0 alone does
  // not prove success.
  if (*index == OB_NO_INDEX) {
    *status = st == OB_SYM_DECLARED ? 2 : st == OB_SYM_NO_ROOM ? 1 : 0;
    return nullptr;
  }
  *status = 0;
  return ob_var_entry(set, *index);
}

// The slot a redeclared cell already names, else a new one.
uint16_t obglobal_slot_for(ObContext* ctx, ObComplexTable* table, const OtValue* cell) {
  // A cell that already refers to a slot keeps it, so declaring the name again takes no further
  // table entry.
  if (OT_VALUE_KIND(cell) == OT_KIND_INSTREF && cell->data.w[1] != OT_NO_SLOT) {
    // The top bit is masked off to leave the index: a stored 0x8003 names entry 3. An index beyond
    // the table's capacity falls through to a new slot.
    uint16_t index = cell->data.w[1] & 0x7FFFu;
    if (table && table->entries && index < table->capacity) return index;
  }
  return ob_add_complex(ctx, table);
}

// The slot a variable held through a slot, or an array, takes.
uint16_t obglobal_take_slot(ObContext* ctx, ObComplexTable* table, const OtValue* cell, uint16_t* status) {
  uint16_t slot = obglobal_slot_for(ctx, table, cell);
  if (slot == OB_NO_INDEX) *status = 4;
  return slot;
}

uint16_t obglobal_var_declare(ObContext* ctx, ObLookSym* set, ObComplexTable* table, const char* name,
                              uint16_t flags, uint16_t owner, uint16_t type, uint16_t group_level,
                              uint16_t* status) {
  uint16_t index;
  ObLookupEntry* e = obglobal_declare(ctx, set, name, &index, status);
  if (!e) return OB_NO_INDEX;
  OtValue* cell = &e->value;
  // Variable kind 2 lives in a complex-table entry and the cell just refers to it; the other kinds
  // hold the value in the cell itself.
  if (((flags & OT_FLAG_VARKIND_MASK) >> OT_FLAG_VARKIND_SHIFT) == 2) {
    uint16_t slot = obglobal_take_slot(ctx, table, cell, status);
    if (slot == OB_NO_INDEX) return OB_NO_INDEX;
    ObComplexEntry* slot_entry = &table->entries[slot];
    slot_entry->flags = (uint16_t)((slot_entry->flags & ~OB_COMPLEX_FORM_MASK) |
                                   (OB_FORM_RESERVED << OB_COMPLEX_FORM_SHIFT));
    ob_set_obinst_cell(cell, (int16_t)slot, OB_NO_GROUP, flags, type, group_level);
  } else {
    ob_init_value_cell(cell, type, flags);
  }
  e->owner_word = owner;
  return index;
}

// The bounds of a group-level definition lie in the pool of the given group.
uint16_t obglobal_array_declare(ObContext* ctx, ObGroup* group, ObLookSym* set, ObComplexTable* table,
                                const char* name, uint16_t flags, uint16_t owner, uint16_t type, ObArrayDef* def,
                                uint16_t group_level, uint16_t* status) {
  // The definition is tested before the name is declared, so a bad one ends with status 3 and
  // leaves the symbol set as it was.
  if (!def || !ob_array_def_sound(ctx, group, def)) {
    *status = 3;
    return OB_NO_INDEX;
  }
  uint16_t index;
  ObLookupEntry* e = obglobal_declare(ctx, set, name, &index, status);
  if (!e) return OB_NO_INDEX;
  OtValue* cell = &e->value;
  uint16_t slot = obglobal_take_slot(ctx, table, cell, status);
  if (slot == OB_NO_INDEX) return OB_NO_INDEX;
  ObComplexEntry* slot_entry = &table->entries[slot];
  // A redeclared array gives up the items it had.
  if ((slot_entry->flags & OB_COMPLEX_INUSE) &&
      ((slot_entry->flags & OB_COMPLEX_FORM_MASK) >> OB_COMPLEX_FORM_SHIFT) == OB_FORM_ARRAY &&
      OT_VALUE_KIND(cell) == OT_KIND_INSTREF)
    ob_free_array_items(ctx, &slot_entry->body.array);
  ob_init_array_slot(ctx, table, slot, 1, def, flags, type, nullptr, OB_NO_GROUP);
  // The cell is rewritten last, because the test above has to see its old kind to decide whether
  // the slot's array items are freed.
  ob_set_obinst_cell(cell, (int16_t)slot, OB_NO_GROUP, (uint16_t)(flags | OT_FLAG_COMPLEX), type, group_level);
  e->owner_word = owner;
  return index;
}

}  // namespace

extern "C" {

ObLookupEntry* ob_var_entry(ObLookSym* set, uint16_t symbol) { return ob_var_entry_inline(set, symbol); }

uint16_t ob_var_declare(ObContext* ctx, ObLookSym* set, ObComplexTable* table, const char* name,
                        uint16_t flags, uint16_t owner, uint16_t type, uint16_t group_level, uint16_t* status) {
  ObglobalTrace trace(ctx, "ob_var_declare");
  uint16_t r = obglobal_var_declare(ctx, set, table, name, flags, owner, type, group_level, status);
  trace.leave();
  return r;
}

uint16_t ob_array_declare(ObContext* ctx, ObLookSym* set, ObComplexTable* table, const char* name,
                          uint16_t flags, uint16_t owner, uint16_t type, ObArrayDef* def,
                          uint16_t group_level, uint16_t* status) {
  ObglobalTrace trace(ctx, "ob_array_declare");
  uint16_t r =
      obglobal_array_declare(ctx, ctx->current_group, set, table, name, flags, owner, type, def, group_level, status);
  trace.leave();
  return r;
}

uint16_t ob_var_reference(ObContext* ctx, ObLookSym* set, const char* name, uint16_t* type, uint16_t* flags) {
  ObglobalTrace trace(ctx, "ob_var_reference");
  uint16_t index = ob_looksym_reference(ctx, set, name);
  // The outputs are written only when the name is found, and either pointer may be null. The
  // caller has to compare the returned index with OB_NO_INDEX before it reads them.
  if (ObLookupEntry* e = index == OB_NO_INDEX ? nullptr : ob_var_entry(set, index)) {
    if (type) *type = e->value.type;
    if (flags) *flags = e->value.flags;
  }
  trace.leave();
  return index;
}

uint16_t OB_GLOBAL_VAR_DECLARE(ObContext* ctx, ObGroup* group, const char* name, uint16_t flags,
                               uint16_t owner, uint16_t type, uint16_t* status) {
  ObglobalTrace trace(ctx, "ob_global_var_declare");
  uint16_t r = ob_var_declare(ctx, &group->symbols, group->complex, name, flags, owner, type, 1, status);
  trace.leave();
  return r;
}

uint16_t OB_GLOBAL_ARRAY_DECLARE(ObContext* ctx, ObGroup* group, const char* name, uint16_t flags,
                                 uint16_t owner, uint16_t type, ObArrayDef* def, uint16_t* status) {
  ObglobalTrace trace(ctx, "ob_global_array_declare");
  // This calls the array helper directly, since ob_array_declare would check the bounds in the
  // current group rather than in the given one. The second trace object keeps the nested name in
  // the trace, and must leave before the outer one.
  ObglobalTrace inner(ctx, "ob_array_declare");
  uint16_t r =
      obglobal_array_declare(ctx, group, &group->symbols, group->complex, name, flags, owner, type, def, 1, status);
  inner.leave();
  trace.leave();
  return r;
}

uint16_t OB_SHARED_VAR_REFERENCE(ObContext* ctx, ObGroup* group, const char* name, uint16_t* type,
                                 uint16_t* flags) {
  ObglobalTrace trace(ctx, "ob_shared_var_reference");
  uint16_t r = ob_var_reference(ctx, &group->symbols, name, type, flags);
  trace.leave();
  return r;
}

// Stores the 32 bits as they are, without touching the cell's type or flags; an unknown symbol is
// ignored.
void OB_GLOBAL_SET_VAR(ObContext*, ObGroup* group, uint16_t symbol, uint32_t value) {
  if (ObLookupEntry* e = ob_var_entry(&group->symbols, symbol)) e->value.data.u32 = value;
}

// Writes only the first 16-bit word, so the rest of the cell's data, such as a slot number in the
// second word, stays.
void OB_GLOBAL_SET_ID_VAR(ObContext*, ObGroup* group, uint16_t symbol, uint16_t value) {
  if (ObLookupEntry* e = ob_var_entry(&group->symbols, symbol)) e->value.data.w[0] = value;
}

OtValue* OB_GET_GLOBAL_VAR_DATA(ObContext* ctx, const char* name) {
  int16_t group_id = OB_NO_GROUP;
  uint16_t index = OB_GLOBAL_DECL_SEARCH(ctx, name, &group_id);
  if (index == OB_NO_INDEX || group_id == OB_NO_GROUP) return nullptr;
  ctx->status = OB_OK;
  ObGroup* rec = OB_GROUP_DATA_SRCH(ctx, group_id);
  ObLookupEntry* e = rec ? ob_var_entry(&rec->symbols, index) : nullptr;
  if (!e) return nullptr;
  // The value is prepared before its address is given out. The pointer leads into the group's own
  // entry, so it must not be kept once the group is unloaded.
  ob_prepare_var_value(ctx, &e->value, rec);
  return &e->value;
}

uint16_t OB_LOOKUP_SHARED_VAR_INFO(ObContext* ctx, int16_t group, uint16_t symbol, uint16_t* type,
                                   uint16_t* flags) {
  ctx->status = OB_OK;
  ObGroup* rec = group == OB_NO_GROUP ? nullptr : OB_GROUP_DATA_SRCH(ctx, group);
  ObLookupEntry* e = rec ? ob_var_entry(&rec->symbols, symbol) : nullptr;
  // Zero means that the group or the symbol was not found, and the two outputs are then left
  // unwritten.
  if (!e) return 0;
  if (type) *type = e->value.type;
  if (flags) *flags = e->value.flags;
  return 1;
}

// A which of 1 deletes the entries without OT_FLAG_INSTVAR and 2 those with it; other values
// change nothing.
void OB_CLEAR_SHARED_VARS(ObContext* ctx, ObGroup* group, uint16_t which) {
  if (which != 1 && which != 2) return;
  ObLookupTable* t = group->symbols.lookup;
  if (!t || !t->entries) return;
  for (uint16_t i = 0; i < t->count; ++i) {
    const OtValue& v = t->entries[i].value;
    if (!(v.flags & OT_FLAG_INUSE)) continue;
    bool second = (v.flags & OT_FLAG_INSTVAR) != 0;
    if ((which == 1 && !second) || (which == 2 && second)) ob_looksym_delete(ctx, &group->symbols, i);
  }
}

ObComplexEntry* ob_get_complex_entry(ObContext* ctx, int16_t group, int16_t slot) {
  // The slot is made unsigned so that its top bit can be tested: -32765 becomes 0x8003, and
  // masking with 0x7FFF gives index 3.
  uint16_t s = (uint16_t)slot;
  if (s == OT_NO_SLOT) return nullptr;
  ObComplexTable* table = nullptr;
  if (s & OB_SLOT_GROUP_LEVEL) {
    ctx->status = OB_OK;
    // OB_NO_GROUP stands for the current group here; another id goes through the lookup that can
    // load the group from its library.
    ObGroup* rec = group == OB_NO_GROUP ? ctx->current_group : OB_GROUP_DATA_SRCH(ctx, group);
    table = rec ? rec->complex : nullptr;
  } else if (ctx->current_routine) {
    // A slot without the group mark belongs to the current routine, and the group argument is
    // ignored.
    table = ctx->current_routine->complex;
  }
  uint16_t index = s & 0x7FFFu;
  if (!table || !table->entries || index >= table->capacity) return nullptr;
  return &table->entries[index];
}

ObInstanceBody* ob_get_used_complex_entry(ObContext* ctx, int16_t group, int16_t slot) {
  ObComplexEntry* e = ob_get_complex_entry(ctx, group, slot);
  if (!e || !(e->flags & OB_COMPLEX_INUSE)) return nullptr;
  return &e->body.inst;
}

}  // extern "C"
