// obcurent: the current routine, local variables and constants: routine
// symbols of classes, opening and closing routines and routine instances,
// and constants of the current group or routine.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

uint16_t OB_ROUT_DECLARE(ObContext* ctx, ObGroup* group, ObClassEntry* entry, const char* name,
                         const char* alt_name, uint16_t kind, uint16_t value, StgPoolId pool,
                         uint16_t* func_index, uint16_t* status);
uint16_t OB_EVENT_DECLARE(ObContext* ctx, ObGroup* group, ObClassEntry* entry, const char* name,
                          StgPoolId pool, uint16_t* duplicate, uint16_t with_code);
ObRoutineEntry* OB_OPEN_ROUTINE(ObContext* ctx, ObClassEntry* entry, uint16_t symbol);
ObRoutineEntry* OB_OPEN_EVENT_ROUTINE(ObContext* ctx, ObClassEntry* entry, uint16_t symbol);
void OB_CLOSE_ROUTINE(ObContext* ctx);
uint16_t ob_open_routine_inst(ObContext* ctx, ObGroup* group, ObClassEntry* entry, void* caller,
                              uint16_t symbol, OtValue* formals, uint16_t count, void* descriptors,
                              uint16_t w);
uint16_t ob_open_module_inst(ObContext* ctx, ObGroup* group, ObClassEntry* entry, uint16_t symbol,
                             uint16_t w);
void ob_close_routine_inst(ObContext* ctx);
// The caller's cell that a by-reference local's form-2 slot stands for,
// found again from the caller's lvalue (its address in the slot refreshed);
// null when that cell is gone.
OtValue* ob_ref_arg_cell(ObContext* ctx, int16_t group, int16_t slot);
uint16_t ob_follow_routine_ref(ObContext* ctx, ObGroup** group, ObClassEntry** entry, uint16_t* symbol);
uint16_t OB_DOES_EVENT_SCRIPT_EXIST(ObContext* ctx, ObClassHandle cls, uint16_t event_index);
const char* ob_routine_sym_name(ObClassEntry* entry, uint16_t symbol);
uint16_t OB_LOCAL_VAR_DECLARE(ObContext* ctx, ObGroup* group, const char* name, uint16_t flags,
                              uint16_t owner, uint16_t type, uint16_t* status);
uint16_t OB_LOCAL_ARRAY_DECLARE(ObContext* ctx, ObGroup* group, const char* name, uint16_t flags,
                                uint16_t owner, uint16_t type, ObArrayDef* def, uint16_t* status);
uint16_t OB_LOCAL_VAR_REFERENCE(ObContext* ctx, const char* name, uint16_t* type, uint16_t* flags);
void OB_LOCAL_SET_VAR(ObContext* ctx, ObGroup* group, uint16_t symbol, uint32_t value);
void OB_LOCAL_SET_ID_VAR(ObContext* ctx, ObGroup* group, uint16_t symbol, uint16_t value);
// Constant reference, or 65535 (high word 0) when the pool had no room.
ObConstRef OB_SET_CONST(ObContext* ctx, ObGroup* group, const void* data, uint16_t kind, uint16_t count,
                        uint32_t length);
void* OB_GET_CONST(ObContext* ctx, ObGroup* group, ObConstRef ref);
void* ob_get_const_in_group(ObContext* ctx, int16_t group, ObConstRef ref);
uint16_t OB_CONVERT_VARS_TO_CONST(ObContext* ctx, ObGroup* group);
uint16_t ob_convert_set_to_const(ObContext* ctx, ObGroup* group, ObLookSym* set, uint16_t all_kinds);

#ifdef __cplusplus
}
#endif
