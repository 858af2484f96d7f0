// obglobal: global and shared variables of groups: declaring and referencing
// variables in symbol sets, and complex-table entries by slot number (bit 15:
// the group's table, clear: the current routine's).
//
// Declaring gives the symbol index, or -1 (0xFFFF) with the status out:
// 1 no room for the name, 2 already declared under the context's check flag,
// 3 an array definition refused (a high bound below its low bound, or more
// items than one item storage can hold), 4 no free complex slot.
//
// A variable of kind 2 is held through a form-2 slot: body bytes 0-3 the
// value reference (the address of the cell it stands for), word at 4 the
// group id of that cell, word at 6 its type.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

uint16_t ob_var_declare(ObContext* ctx, ObLookSym* set, ObComplexTable* table, const char* name,
                        uint16_t flags, uint16_t owner, uint16_t type, uint16_t group_level, uint16_t* status);
uint16_t ob_array_declare(ObContext* ctx, ObLookSym* set, ObComplexTable* table, const char* name,
                          uint16_t flags, uint16_t owner, uint16_t type, ObArrayDef* def,
                          uint16_t group_level, uint16_t* status);
uint16_t ob_var_reference(ObContext* ctx, ObLookSym* set, const char* name, uint16_t* type, uint16_t* flags);
uint16_t OB_GLOBAL_VAR_DECLARE(ObContext* ctx, ObGroup* group, const char* name, uint16_t flags,
                               uint16_t owner, uint16_t type, uint16_t* status);
uint16_t OB_GLOBAL_ARRAY_DECLARE(ObContext* ctx, ObGroup* group, const char* name, uint16_t flags,
                                 uint16_t owner, uint16_t type, ObArrayDef* def, uint16_t* status);
uint16_t OB_SHARED_VAR_REFERENCE(ObContext* ctx, ObGroup* group, const char* name, uint16_t* type,
                                 uint16_t* flags);
void OB_GLOBAL_SET_VAR(ObContext* ctx, ObGroup* group, uint16_t symbol, uint32_t value);
void OB_GLOBAL_SET_ID_VAR(ObContext* ctx, ObGroup* group, uint16_t symbol, uint16_t value);
OtValue* OB_GET_GLOBAL_VAR_DATA(ObContext* ctx, const char* name);
// 1 with the type and flags words; 0 when the group has no record or the
// symbol lies past the count of the group's own set.
uint16_t OB_LOOKUP_SHARED_VAR_INFO(ObContext* ctx, int16_t group, uint16_t symbol, uint16_t* type,
                                   uint16_t* flags);
void OB_CLEAR_SHARED_VARS(ObContext* ctx, ObGroup* group, uint16_t which);
// Entry n of a symbol set's lookup table; null past its count.
ObLookupEntry* ob_var_entry(ObLookSym* set, uint16_t symbol);
// Entry of a slot; null for slot -1, no table or a slot past its capacity.
ObComplexEntry* ob_get_complex_entry(ObContext* ctx, int16_t group, int16_t slot);
ObInstanceBody* ob_get_used_complex_entry(ObContext* ctx, int16_t group, int16_t slot);

#ifdef __cplusplus
}

// ob_var_entry inline, for the executor's handlers that reach a running
// routine's locals or a group's shared variables on every push.
inline ObLookupEntry* ob_var_entry_inline(ObLookSym* set, uint16_t symbol) {
  ObLookupTable* t = set ? set->lookup : nullptr;
  if (!t || !t->entries || symbol >= t->count) return nullptr;
  return &t->entries[symbol];
}
#endif
