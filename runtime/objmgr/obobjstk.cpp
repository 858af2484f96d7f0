// obobjstk: the current-instance stack (ob/obobjstk.h).
#include "ob/obobjstk.h"

extern "C" {

void ob_push_curr_obinst(ObContext* ctx, int16_t group, int16_t slot) {
  if (ctx->current_inst_group != OB_NO_GROUP) {
    if (!ctx->instance_stack) ctx->instance_stack = SHLIST_NEW(ctx->storage, ctx->temp_pool);
    auto* item = (ObInstId*)KVSTG_ALLOC(ctx->storage, sizeof(ObInstId), ctx->temp_pool);
    *item = OB_INST_ID(ctx->current_inst_group, ctx->current_inst_slot);
    SHLIST_INSERT(ctx->instance_stack, item);
  }
  ctx->current_inst_group = group;
  ctx->current_inst_slot = slot;
}

void ob_pop_curr_obinst(ObContext* ctx) {
  if (!ctx->instance_stack || !SHLIST_GET_LAST(ctx->instance_stack)) {
    ctx->current_inst_group = OB_NO_GROUP;
    ctx->current_inst_slot = -1;
    return;
  }
  auto* item = (ObInstId*)SHLIST_REMOVE(ctx->instance_stack);
  ctx->current_inst_group = OB_INST_GROUP(*item);
  ctx->current_inst_slot = OB_INST_SLOT(*item);
  KVSTG_FREE(ctx->storage, item);
}

}  // extern "C"
