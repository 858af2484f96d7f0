// Allocation services of the object-manager context: sub-pools, traced
// reallocation, string copies and the allocation trace.
#include "ob/oballoc.h"
#include "ob/obrunstk.h"

#include <string.h>

namespace {

// Blocks of result sub-pools counted while tracing (library-wide).
int32_t ob_result_block_count = 0;

// Trace through the context's own trace context, only while it is active.
bool ob_trace_on(ObContext* ctx, int16_t sw) {
  // The tests run from left to right, so a null context or a missing trace gives false before the
  // switch is queried.
  return ctx && ctx->trace && ctx->trace->active && SH_DBG_QUERY(ctx->trace, sw);
}

// Splits the low 32 bits of an address for the %04x:%04x output: 0x00123456 prints as 0012:3456.
// Higher bits are dropped.
uint16_t ob_seg(const void* p) { return (uint16_t)((uintptr_t)p >> 16); }
uint16_t ob_off(const void* p) { return (uint16_t)((uintptr_t)p & 0xFFFFu); }

}  // namespace

extern "C" {

// Allocates nothing: it reports a block already obtained and hands the same pointer back, so it
// can wrap an allocation expression.
void* OBALLOCDEBUG(ObContext* ctx, void* block, uint32_t length, StgPoolId pool) {
  if (ob_trace_on(ctx, 3))
    _SH_DBG_OUT(3, "Allocation  : SP = %4ld, Addr = %04x:%04x, Len = %6ld\n", (int32_t)pool,
                ob_seg(block), ob_off(block), (int32_t)length);
  // The count moves only while switch 6 is on, so blocks obtained before that are not in it.
  if (ctx && pool == ctx->result_pool && ob_trace_on(ctx, 6)) {
    ++ob_result_block_count;
    _SH_DBG_OUT(6, "Lvalue subpool count = %ld\n", ob_result_block_count);
  }
  return block;
}

void OBFREEDEBUG(ObContext* ctx, void* block) {
  if (ob_trace_on(ctx, 3))
    _SH_DBG_OUT(3, "Free        :            Addr = %04x:%04x\n", ob_seg(block), ob_off(block));
  // The pool is looked up from the block itself, so this call belongs before the block is
  // released. A null block is never counted.
  if (ctx && block && ob_trace_on(ctx, 6) &&
      KVSTG_GET_POINTER_SUBPOOL(ctx->storage, block) == ctx->result_pool) {
    --ob_result_block_count;
    _SH_DBG_OUT(6, "Lvalue subpool count = %ld\n", ob_result_block_count);
  }
}

char* OBSTRDUP(ObContext* ctx, const char* text, StgPoolId pool) {
  if (!text) return nullptr;
  // The length includes the terminating zero, so "abc" copies 4 bytes.
  uint32_t n = (uint32_t)strlen(text) + 1;
  char* copy = (char*)KVSTG_ALLOCSTRING(ctx->storage, n, pool);
  memcpy(copy, text, n);
  return copy;
}

StgPoolId ob_new_subpool(ObContext* ctx) {
  StgPoolId pool = KVSTG_NEW_POOL(ctx->storage);
  if (ob_trace_on(ctx, 3)) _SH_DBG_OUT(3, "GetSubPool  : SP = %4ld\n", (int32_t)pool);
  return pool;
}

void ob_free_subpool(ObContext* ctx, StgPoolId pool) {
  if (ob_trace_on(ctx, 3)) _SH_DBG_OUT(3, "Free Subpool: SP = %4ld\n", (int32_t)pool);
  // Freeing the whole pool drops its blocks without an OBFREEDEBUG call for each, so the count is
  // reset here.
  if (pool == ctx->result_pool && ctx->trace && ctx->trace->active) ob_result_block_count = 0;
  // Spare activations tied to this pool are forgotten before its storage goes away.
  ob_forget_spare_activations(ctx, pool);
  KVSTG_FREE_POOL(ctx->storage, pool);
}

// The block may move, so the caller must continue with the returned pointer. The trace shows old
// and new address as a free and an allocation, but the result block count is not changed.
void* ob_realloc(ObContext* ctx, void* block, uint32_t length, StgPoolId pool) {
  void* moved = KVSTG_REALLOC(ctx->storage, block, length, pool);
  if (ob_trace_on(ctx, 3))
    _SH_DBG_OUT(3,
                "Reallocation:\n%IFree        :            Addr = %04x:%04x\n"
                "%IAllocation  : SP = %4ld, Addr = %04x:%04x, Len = %6ld\n",
                ob_seg(block), ob_off(block), (int32_t)pool, ob_seg(moved), ob_off(moved),
                (int32_t)length);
  return moved;
}

}  // extern "C"
