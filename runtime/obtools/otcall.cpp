// Function calls and the return slot: for now the store of instance
// references into value cells, which keeps the object manager's place
// records right.
#include "ot/otlvalue.h"

#include "ob/obcomplx.h"

extern "C" {

void ot_assign_obinst_ref(ObContext* ctx, OtValue* target, void* place, OtValue* value) {
  bool held = OT_VALUE_KIND(target) == OT_KIND_INSTREF && !(target->flags & OT_FLAG_NULL);
  int16_t old_group = target->data.s[0];
  ObInstanceRef* removed = held ? ob_clear_instance_ref(ctx, target) : nullptr;
  target->flags = (uint16_t)((target->flags & ~OT_FLAG_KIND_MASK) | OT_KIND_FLAGS(OT_KIND_INSTREF));
  if (!value || (value->flags & OT_FLAG_NULL)) {
    target->flags |= OT_FLAG_NULL;
    target->data.w[0] = 1;
    target->data.w[1] = OT_NO_SLOT;
    if (removed) KVSTG_FREE(ctx->storage, removed);
    return;
  }
  int16_t group = value->data.s[0], slot = value->data.s[1];
  target->data.u32 = value->data.u32;
  target->flags &= (uint16_t)~OT_FLAG_NULL;
  if (!removed) {
    ot_record_instance_ref(ctx, target, (OtLvalue*)place);
  } else if ((uint16_t)slot == OT_NO_SLOT) {
    KVSTG_FREE(ctx->storage, removed);
  } else if (group == old_group) {
    ob_insert_instance_ref(ctx, slot, group, removed);
  } else {
    // The removed record describes the target: a copy goes to the new group.
    ot_record_instance_ref(ctx, target, (OtLvalue*)removed);
    KVSTG_FREE(ctx->storage, removed);
  }
}

}  // extern "C"
