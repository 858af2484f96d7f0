// obgrpstk: the group stack: the groups in which names were resolved before
// the current one (2-byte items of group ids).
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

void ob_push_group(ObContext* ctx, ObGroup* group);
void ob_pop_group(ObContext* ctx);

#ifdef __cplusplus
}
#endif
