// obarray: arrays: descriptors in form-0 complex slots and their item storage
// (a 4-byte header, then 8-byte cells; item k at 4 + 8k, 32-bit offsets).
//
// ObArrayDef (8): 0 dimension count u16, 2 shape u16 (0 unbounded, 1 fixed
// size, 2 bounds list), 4 size or the constant reference of the bounds list
// ({low i32, high i32} per dimension).  Item counts and storage sizes are
// computed without wrapping: storage beyond 32 bits raises run-time error
// 503 and gives no item (flag 1).  Index targets: flag 0 found, 1 out of
// bounds (no item), 2 found after the unbounded array grew.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when a definition can be declared: every high bound at least its low
// bound, and its items fit one item storage (group: whose pool holds the
// bounds of a group-level reference).
uint16_t ob_array_def_sound(ObContext* ctx, ObGroup* group, ObArrayDef* def);
void ob_init_array_slot(ObContext* ctx, ObComplexTable* table, uint16_t slot, uint16_t kind,
                        ObArrayDef* def, uint16_t flags, uint16_t item_type, void* storage, int16_t group);
ObArrayDesc* ob_get_array(ObContext* ctx, int16_t group, int16_t slot, int16_t* group_out, uint16_t follow);
ObArrayDef* OB_GET_ARRAY_DEF(ObContext* ctx, ObInstId array);
uint32_t ob_array_item_count(ObContext* ctx, ObArrayDesc* desc);
uint32_t ob_array_capacity(ObContext* ctx, ObArrayDesc* desc);
void* ob_grow_array(ObContext* ctx, ObArrayDesc* desc, uint32_t old_count, uint32_t new_count,
                    StgPoolId pool);
void ob_own_array_items(ObContext* ctx, ObArrayDesc* desc, uint16_t own);
void* ob_array_items(ObContext* ctx, ObArrayDesc* desc, uint16_t own);
void* ob_dup_array_items(ObContext* ctx, ObArrayDesc* desc, uint16_t copy);
uint16_t ob_array_items_to_const(ObContext* ctx, ObGroup* group, OtValue* cell);
void ob_free_array_items(ObContext* ctx, ObArrayDesc* desc);
OtValue* ob_array_item_for_set(ObContext* ctx, ObArrayDesc* desc, int16_t group, uint32_t index,
                               uint16_t* flag);
OtValue* ob_array_item_for_index(ObContext* ctx, ObArrayDesc* desc, int16_t group, uint32_t* indexes,
                                 uint32_t* item, uint16_t* flag);
void* ob_get_array_data(ObContext* ctx, int16_t group, int16_t slot, uint32_t* count, uint16_t own);
char* ob_array_bounds_text(ObContext* ctx, ObGroup* group, ObArrayDef* def);
void* ob_fill_array_info(ObContext* ctx, int16_t group, int16_t slot, StgPoolId pool);

#ifdef __cplusplus
}
#endif
