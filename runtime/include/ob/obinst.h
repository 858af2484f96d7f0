// obinst: object instances: creation, destruction and copies of instances
// in complex-table slots (ObInstId: group id low, slot high with bit 15).
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

ObInstId OB_CREATE_OBINST(ObContext* ctx, ObClassHandle cls);
uint16_t OB_DESTROY_OBINST(ObContext* ctx, ObInstId inst);
ObInstId OB_COPY_STRUCTURE_INSTANCE(ObContext* ctx, OtValue* target, ObInstId source);
void OB_CHECK_FOR_LOCKED_MENU(ObContext* ctx);
ObInstId ob_create_obinst_slot(ObContext* ctx, ObGroup* group, uint16_t class_id, int16_t owner_group,
                               int16_t owner_slot);
ObInstId ob_copy_obinst_slot(ObContext* ctx, ObGroup* group, uint16_t class_id, int16_t source_group,
                             int16_t source_slot);
uint16_t ob_get_obinst_class(ObContext* ctx, int16_t group, int16_t slot, ObGroup** group_out);
ObInstId ob_get_outer_obinst(ObContext* ctx, int16_t group, int16_t slot);
ObInstId ob_get_root_obinst(ObContext* ctx, int16_t group, int16_t slot);

#ifdef __cplusplus
}
#endif
