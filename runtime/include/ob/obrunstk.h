// obrunstk: the run stack: one entry per open routine, holding a private
// activation copy of the routine entry (its own locals and instance tables);
// an ShList in the temp sub-pool, top at the end.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"
#include "kvutil/kvstg.h"
#include "kvutil/shlist.h"

#ifdef __cplusplus
extern "C" {
#endif

ObRoutineEntry* ob_push_routine(ObContext* ctx, ObRoutineEntry* routine, StgPoolId pool, int16_t group,
                                uint16_t class_id, uint16_t symbol, uint16_t w0, uint16_t w1, uint16_t w2,
                                uint16_t w3);
ObRoutineEntry* ob_pop_routine(ObContext* ctx);
// Forgets the kept blocks of closed activations that lie in the pool (it is
// being freed with them).
void ob_forget_spare_activations(ObContext* ctx, StgPoolId pool);
ObRoutineEntry* ob_find_run_entry(ObContext* ctx, int16_t group, uint16_t class_id, uint16_t symbol);
// Gives a block taken with kvstg_take_kept back to the kept blocks; when no
// run goes on (the run stack is empty) every kept block is freed.
static inline void ob_give_kept(ObContext* ctx, void* block) {
  kvstg_give_kept(ctx->storage, block);
  if (!ctx->run_stack || !shlist_last_inline(ctx->run_stack)) kvstg_release_kept(ctx->storage);  // no run goes on
}

#ifdef __cplusplus
}
#endif
