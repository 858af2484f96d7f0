// Statement execution support: compiling nested query blocks for the
// binder and the condition compiler, and the may-be-NULL test of a value.
#pragma once
#include "engine/catalog/binder.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the value may be NULL: a constant when it is NULL; a column when
// its definition allows NULLs or its table supplies the NULLs of an outer
// join; any other expression when one of its operands may be NULL.
int16_t stmt_value_may_be_null(struct Value* value);

#ifdef __cplusplus
}
#endif
