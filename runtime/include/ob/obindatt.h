// obindatt: indirect-attribute function tables of classes (12-byte records
// held by the class entry, count in body word 10).
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

void OB_TYPE_DECL_INDATTR_FUNCS(ObContext* ctx, ObGroup* group, uint16_t class_id, void* table,
                                uint16_t count);
void* OB_TYPE_INDATTR_SEARCH(ObContext* ctx, ObGroup** group, uint16_t* class_id, uint16_t* count);

#ifdef __cplusplus
}
#endif
