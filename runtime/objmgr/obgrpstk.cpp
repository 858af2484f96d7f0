// obgrpstk: the group stack (ob/obgrpstk.h).
#include "ob/obgrpstk.h"

#include "ob/objapi.h"
#include "ob/obrunstk.h"

extern "C" {

// Saves the current group's id rather than its pointer, and saves nothing when there is no current
// group.
void ob_push_group(ObContext* ctx, ObGroup* group) {
  if (ctx->current_group) {
    if (!ctx->group_stack) ctx->group_stack = SHLIST_NEW(ctx->storage, ctx->temp_pool);
    auto* item = (int16_t*)kvstg_take_kept(ctx->storage, sizeof(int16_t), ctx->temp_pool);
    *item = ctx->current_group->id;
    shlist_insert_kept_inline(ctx->group_stack, item);
  }
  ctx->current_group = group;
}

void ob_pop_group(ObContext* ctx) {
  if (!ctx->group_stack || !shlist_last_inline(ctx->group_stack)) {
    ctx->current_group = nullptr;
    return;
  }
  auto* item = (int16_t*)shlist_remove_inline(ctx->group_stack, 1);
  // Read before the item is given back to the storage.
  int16_t id = *item;
  ob_give_kept(ctx, item);
  // Reset before the lookup by id, so that an earlier failure does not linger.
  ctx->status = OB_OK;
  ctx->current_group = id == OB_NO_GROUP ? nullptr : OB_GROUP_DATA_SRCH(ctx, id);
}

}  // extern "C"
