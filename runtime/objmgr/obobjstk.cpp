// obobjstk: the current-instance stack (ob/obobjstk.h).
#include "ob/obobjstk.h"

#include "ob/objapi.h"
#include "ob/obrunstk.h"

extern "C" {

void ob_push_curr_obinst(ObContext* ctx, int16_t group, int16_t slot) {
  if (ctx->current_inst_group != OB_NO_GROUP) {
    if (!ctx->instance_stack) ctx->instance_stack = SHLIST_NEW(ctx->storage, ctx->temp_pool);
    // The item and its node are kept blocks while a run goes on (as the
    // group stack's are).
    auto* item = (ObInstId*)kvstg_take_kept(ctx->storage, sizeof(ObInstId), ctx->temp_pool);
    *item = OB_INST_ID(ctx->current_inst_group, ctx->current_inst_slot);
    shlist_insert_kept_inline(ctx->instance_stack, item);
  }
  ctx->current_inst_group = group;
  ctx->current_inst_slot = slot;
}

void ob_pop_curr_obinst(ObContext* ctx) {
  if (!ctx->instance_stack || !shlist_last_inline(ctx->instance_stack)) {
    ctx->current_inst_group = OB_NO_GROUP;
    ctx->current_inst_slot = -1;
    return;
  }
  auto* item = (ObInstId*)shlist_remove_inline(ctx->instance_stack, 1);
  ctx->current_inst_group = OB_INST_GROUP(*item);
  ctx->current_inst_slot = OB_INST_SLOT(*item);
  ob_give_kept(ctx, item);
}

}  // extern "C"
