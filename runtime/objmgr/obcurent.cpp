// The current routine, local variables and constants.  Built so far: the
// constants of the current group or routine.
#include "ob/obcurent.h"

#include "ob/obconst.h"
#include "ob/objapi.h"

namespace {

// The data at a reference's offset in a pool, null when it lies outside.
void* ob_const_at(ObConstPool* pool_rec, ObConstRef ref) {
  uint32_t offset = ref & 0xFFFFu;
  if (!pool_rec || !pool_rec->data || offset >= pool_rec->data_length) return nullptr;
  return pool_rec->data + offset;
}

ObConstPool* ob_routine_pool(ObContext* ctx) {
  return ctx->current_routine ? ctx->current_routine->pool_rec : nullptr;
}

}  // namespace

extern "C" {

ObConstRef OB_SET_CONST(ObContext* ctx, ObGroup* group, const void* data, uint16_t kind, uint16_t count,
                        uint32_t length) {
  if (ctx->current_routine)
    return OB_ADD_CONST_DATA(ctx, ctx->current_routine->pool_rec, data, kind, count, length);
  if (!group || !group->pool_rec) return OB_CONST_FULL;
  uint32_t offset = OB_ADD_CONST_DATA(ctx, group->pool_rec, data, kind, count, length);
  return offset == OB_CONST_FULL ? OB_CONST_FULL : (offset | OB_CONST_GROUP_POOL);
}

void* OB_GET_CONST(ObContext* ctx, ObGroup* group, ObConstRef ref) {
  if (ref & OB_CONST_GROUP_POOL) return group ? ob_const_at(group->pool_rec, ref) : nullptr;
  return ob_const_at(ob_routine_pool(ctx), ref);
}

void* ob_get_const_in_group(ObContext* ctx, int16_t group, ObConstRef ref) {
  if (ref & OB_CONST_GROUP_POOL) {
    ctx->status = OB_OK;
    return OB_GET_CONST(ctx, ob_group_by_id(ctx, group), ref);
  }
  return ob_const_at(ob_routine_pool(ctx), ref);
}

}  // extern "C"
