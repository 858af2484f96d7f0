// otreturn: the return slot.
#include "ot/otreturn.h"

#include <string.h>
#include "ob/obgroups.h"

namespace {

OtReturnSlot g_slot;

void ot_put_set(ObContext* ctx, uint16_t set) {
  // The upper 16 bits of engine_words are the set flag and the lower 16 bits are carried over
  // unchanged: 0x00001234 with set 1 becomes 0x00011234.
  ctx->engine_words = (ctx->engine_words & 0xFFFFu) | ((uint32_t)set << 16);
}

OtValue* ot_fetch(ObContext* ctx, int16_t* type_group) {
  // Nothing was stored since the last fetch: void, holding nothing (what an
  // earlier value held belongs to whoever fetched it).
  if (!ot_return_is_set(ctx)) g_slot.value = OtValue{0, OT_TYPE_VOID, {0}};
  // Dropping the flag consumes the value, so a second fetch yields void. The returned pointer
  // leads into the one global slot, whose contents last only until a later store or an empty fetch
  // rewrites them.
  ot_put_set(ctx, 0);
  if (type_group) *type_group = g_slot.type_group;
  return &g_slot.value;
}

}  // namespace

extern "C" {

OtReturnSlot* ot_return_slot(void) { return &g_slot; }

uint16_t ot_return_is_set(ObContext* ctx) { return (uint16_t)(ctx->engine_words >> 16); }

void OT_SET_RETURN_VAL(ObContext* ctx, OtValue* value) {
  g_slot.value = *value;
  // The value's type may be a class handle, which means something only together with a group; -1
  // records that no group was current.
  g_slot.type_group = ctx->current_group ? ctx->current_group->id : -1;
  ot_put_set(ctx, 1);
}

void OT_SET_RETURN_DOUBLE(ObContext* ctx, const void* dbl, uint16_t null_flag) {
  // The eight bytes go to the slot's dbl area while data.u32 stays 0, so a receiver gets the
  // number through ot_fetch_return_double and not through the record's pointer.
  memcpy(g_slot.dbl, dbl, 8);
  g_slot.value.flags = (uint16_t)(OT_FLAGS_POINTER | (null_flag ? OT_FLAG_NULL : 0));
  g_slot.value.type = OT_TYPE_DOUBLE;
  g_slot.value.data.u32 = 0;
  ot_put_set(ctx, 1);
}

void OT_SET_RETURN_DEC(ObContext* ctx, void* dec, uint16_t null_flag) {
  // The copy has to come before the free. This call consumes the caller's block, which must come
  // from ctx->storage and must not be used afterwards.
  memcpy(g_slot.dec, dec, 16);
  KVSTG_FREE(ctx->storage, dec);
  g_slot.value.flags = (uint16_t)(OT_FLAGS_POINTER | (null_flag ? OT_FLAG_NULL : 0));
  g_slot.value.type = OT_TYPE_DECIMAL;
  g_slot.value.data.u32 = 0;
  ot_put_set(ctx, 1);
}

void ot_set_return_val_copy(ObContext* ctx, const OtValue* value, int16_t type_group) {
  g_slot.value = *value;
  g_slot.type_group = type_group;
  // The number lies behind the data pointer only for a pointer value (a
  // damaged block may hand over an inline value typed as a double).
  uint16_t kind = OT_VALUE_KIND(value);
  bool behind = (kind == OT_KIND_NONE || kind == OT_KIND_POINTER) && value->data.ptr;
  if (value->type == OT_TYPE_DOUBLE && behind) memcpy(g_slot.dbl, value->data.ptr, 8);
  if (value->type == OT_TYPE_DECIMAL && behind) memcpy(g_slot.dec, value->data.ptr, 16);
  ot_put_set(ctx, 1);
}

void ot_clear_return(ObContext* ctx) { ot_put_set(ctx, 0); }

uint16_t ot_get_return_type(void) { return g_slot.value.type; }

OtValue* ot_fetch_return_val(ObContext* ctx, int16_t* type_group) { return ot_fetch(ctx, type_group); }

OtValue* ot_fetch_return_double(ObContext* ctx, void* dbl, int16_t* type_group) {
  // The number is copied out first because ot_fetch clears the flag tested here. With nothing set,
  // dbl is left as the caller had it.
  if (ot_return_is_set(ctx) && dbl) memcpy(dbl, g_slot.dbl, 8);
  return ot_fetch(ctx, type_group);
}

OtValue* ot_fetch_return_dec(ObContext* ctx, void* dec, int16_t* type_group) {
  if (ot_return_is_set(ctx) && dec) memcpy(dec, g_slot.dec, 16);
  return ot_fetch(ctx, type_group);
}

void* OT_GET_CURR_OBINST_EXPR(ObContext* ctx, void* instance, uint16_t* null_word) {
  uint32_t id = OB_INST_ID(ctx->current_inst_group, ctx->current_inst_slot);
  memcpy(instance, &id, 4);
  if (null_word) *null_word = 0;
  return instance;
}

uint16_t OT_IS_AN_OBJECT_CALL(ObContext*) { return g_slot.object_call; }

void ot_set_object_call(uint16_t flag) { g_slot.object_call = flag; }

}  // extern "C"
