// ottypes: types and variable queries of the engine: type identity and
// compatibility across groups, argument checks and type names.
#pragma once
#include "ob/obgroups.h"

#ifdef __cplusplus
extern "C" {
#endif

uint16_t ot_same_type(ObContext* ctx, uint16_t type_a, ObGroup* group_a, uint16_t type_b, ObGroup* group_b);
uint16_t ot_types_compatible(ObContext* ctx, ObClassHandle caller, uint16_t declared, ObGroup* actual_group,
                             uint16_t actual);
uint16_t OT_CHECK_TYPES(ObContext* ctx, ObClassHandle caller, uint16_t declared, uint16_t declared_kind,
                        ObGroup* actual_group, uint16_t actual, uint16_t actual_kind, uint16_t* mismatch);
const char* OT_GET_CLASS_NAME(ObContext* ctx, ObClassHandle* cls, uint16_t type);
// Attribute of a type (0 for void, any, basictype).
uint16_t OT_TYPE_ATTR(uint16_t type);

#ifdef __cplusplus
}
#endif
