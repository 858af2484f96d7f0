// obvar: value cells of variables: reaching a variable's cell by number or
// through global references, and preparing it for its first use.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Turns variable numbers into value cells or data pointers. Most calls take the group by address
// and so can replace the caller's group pointer; keep a copy when the original group is still
// needed afterwards.
OtValue* OB_GET_VAR(ObContext* ctx, ObGroup** group, ObLookSym* set, uint16_t symbol);
void* ob_get_var_data_ptr(ObContext* ctx, uint16_t variable, ObGroup** group);
void* ob_get_obinst_field_data_ptr(ObContext* ctx, uint16_t field, ObGroup** group, uint16_t which);
// The variable number goes by address too, so group and number can change together: use both as
// they stand after the call, not one old and one new.
uint16_t ob_follow_global_var_ref(ObContext* ctx, ObGroup** group, uint16_t* variable);
OtValue* ob_global_indirect(ObContext* ctx, ObGroup** group, uint16_t* glbsym);
// Group and slot are signed here, unlike the unsigned symbols of the other calls: a word 0xFFFF
// arrives as -1.
uint32_t ob_get_var_slot(ObContext* ctx, int16_t group, int16_t slot, ObGroup** group_out, uint16_t* type);
// The group comes by value and nothing is returned, so the caller's group pointer stays as it was
// and no result reports a failure.
void ob_prepare_var_value(ObContext* ctx, OtValue* cell, ObGroup* group);
OtValue* ob_get_unupdated_var(ObContext* ctx, ObGroup** group, ObLookSym* set, uint16_t symbol,
                              uint16_t prepare);
OtValue* OB_GET_LOCAL_UNUPDATED_VAR(ObContext* ctx, ObGroup** group, uint16_t symbol);
OtValue* ob_get_shared_unupdated_var(ObContext* ctx, ObGroup** group, uint16_t symbol);
OtValue* OB_GET_UNCONVERTED_VAR(ObContext* ctx, ObGroup** group, uint16_t symbol, uint16_t shared);

#ifdef __cplusplus
}
#endif
