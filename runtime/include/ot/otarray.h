// otarray: arrays and char arrays of the engine (copies and assignment of
// arrays between groups), and the copy of a value's data.
#pragma once
#include "ob/obgroups.h"

#ifdef __cplusplus
extern "C" {
#endif

// Makes the cell own an independent copy of what it refers to.
void ot_copy_value(ObContext* ctx, int16_t source_group, OtValue* value, uint16_t copy);
// A new array in the target group copied from (group, slot); its reference.
uint32_t ot_copy_array(ObContext* ctx, int16_t source_group, int16_t source_slot, ObGroup* target,
                       ObComplexTable* table, uint16_t one, uint16_t keep, uint16_t type);
// 1 on success: the target array takes the source's bounds and items.
uint16_t ot_assign_array(ObContext* ctx, OtValue* target, OtValue* source, int16_t source_group);

#ifdef __cplusplus
}
#endif
