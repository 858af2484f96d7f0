// oballoc: the allocation services of the object-manager context: its
// sub-pools, reallocation, string copies and the allocation trace (switch 3;
// blocks of the result sub-pool are counted on switch 6).
#pragma once
#include "ob/obcore.h"

#ifdef __cplusplus
extern "C" {
#endif

// Trace of an allocation ("Allocation  : SP = ..."); returns the pointer.
void* OBALLOCDEBUG(ObContext* ctx, void* block, uint32_t length, StgPoolId pool);
// Trace of a free.
void OBFREEDEBUG(ObContext* ctx, void* block);
// Copy of a NUL-terminated text as a string block (length + 1) in the pool;
// null for null.
char* OBSTRDUP(ObContext* ctx, const char* text, StgPoolId pool);
// A new pool id of the context's storage context.
StgPoolId ob_new_subpool(ObContext* ctx);
// Frees the whole pool.
void ob_free_subpool(ObContext* ctx, StgPoolId pool);
// KVSTG_REALLOC in the pool, traced; a null block is simply allocated.
void* ob_realloc(ObContext* ctx, void* block, uint32_t length, StgPoolId pool);

#ifdef __cplusplus
}
#endif
