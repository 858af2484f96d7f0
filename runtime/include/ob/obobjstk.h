// obobjstk: the current-instance stack: the instances that were current
// before the present one (4-byte items of group id, slot).
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

void ob_push_curr_obinst(ObContext* ctx, int16_t group, int16_t slot);
void ob_pop_curr_obinst(ObContext* ctx);

#ifdef __cplusplus
}
#endif
