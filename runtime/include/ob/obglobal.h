// obglobal: global and shared variables of groups: declaring and referencing
// variables in symbol sets, and complex-table entries by slot number (bit 15:
// the group's table, clear: the current routine's).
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
uint16_t OB_LOOKUP_SHARED_VAR_INFO(ObContext* ctx, int16_t group, uint16_t symbol, uint16_t* type,
                                   uint16_t* flags);
void OB_CLEAR_SHARED_VARS(ObContext* ctx, ObGroup* group, uint16_t which);
ObComplexEntry* ob_get_complex_entry(ObContext* ctx, int16_t group, int16_t slot);
ObInstanceBody* ob_get_used_complex_entry(ObContext* ctx, int16_t group, int16_t slot);

#ifdef __cplusplus
}
#endif
