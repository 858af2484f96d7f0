// otlvalue: lvalues and assignment: storing values through an OtLvalue and
// assigning instance references with their place records.
#pragma once
#include "ob/obgroups.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 on success: converts the value to the target's type, frees the old data.
uint16_t OT_SET_LVALUE(ObContext* ctx, OtLvalue* lvalue, OtValue* value);
// Moves an instance reference into a cell, keeping the place records.
void ot_assign_obinst_ref(ObContext* ctx, OtValue* target, void* place, OtValue* value);

#ifdef __cplusplus
}
#endif
