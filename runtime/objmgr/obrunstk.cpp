// obrunstk: the run stack (ob/obrunstk.h).
//
// The four words kept for the caller are those of the routine's opening:
// word 0 the caller's word, words 1-2 the far pointer to the argument
// descriptors (6 bytes each; word 2 of a descriptor is the position of the
// argument in the evaluation stack), word 3 the argument count.
#include "ob/obrunstk.h"

#include "fn/fnexports.h"
#include "ob/obroutin.h"

namespace {

void obrunstk_trace(ObContext* ctx, const char* verb, const ObRunStackEntry* e) {
  if (!ctx->trace || !ctx->trace->active || !SH_DBG_QUERY(ctx->trace, OB_TRC_CORE)) return;
  _SH_DBG_OUT(OB_TRC_CORE, "%s Group_id = %d, Class_id = %04x, Mod_id = %d\n", verb, (int)e->group,
              (unsigned)e->class_id, (int)e->symbol);
}

// Fields passed by reference to the closing routine reach their windows.
void obrunstk_report_ref_fields(ObContext* ctx, const ObRunStackEntry* e) {
  auto* args = (const uint16_t*)(uintptr_t)((uint32_t)e->words[1] | ((uint32_t)e->words[2] << 16));
  uint16_t count = e->words[3];
  if (!args || !ctx->evalstack.base) return;
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t position = args[3 * i + 2];
    if (position >= ctx->evalstack.capacity) continue;
    const OtStackEntry& slot = ctx->evalstack.base[position];
    if (((slot.value.flags & OT_FLAG_VARKIND_MASK) >> OT_FLAG_VARKIND_SHIFT) != OT_VARKIND_ARGREF) continue;
    if (slot.lvalue.kind != 0) continue;
    FN_FIELDUPDATE(ctx->engine, slot.lvalue.owner, slot.lvalue.index);
  }
}

}  // namespace

extern "C" {

ObRoutineEntry* ob_push_routine(ObContext* ctx, ObRoutineEntry* routine, StgPoolId pool, int16_t group,
                                uint16_t class_id, uint16_t symbol, uint16_t w0, uint16_t w1, uint16_t w2,
                                uint16_t w3) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_CORE, "ob_push_routine");
  if (!ctx->run_stack) ctx->run_stack = SHLIST_NEW(ctx->storage, ctx->temp_pool);
  auto* e = (ObRunStackEntry*)kvstg_take_kept(ctx->storage, sizeof(ObRunStackEntry), pool);
  e->activation = ob_routine_copy(ctx, routine, pool);
  e->group = group;
  e->class_id = class_id;
  e->symbol = symbol;
  e->words[0] = w0;
  e->words[1] = w1;
  e->words[2] = w2;
  e->words[3] = w3;
  shlist_insert_kept(ctx->run_stack, e);
  ctx->current_run_entry = e;
  obrunstk_trace(ctx, "Pushing", e);
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_CORE, "ob_push_routine");
  return e->activation;
}

ObRoutineEntry* ob_pop_routine(ObContext* ctx) {
  if (!ctx->run_stack) return nullptr;
  auto* e = (ObRunStackEntry*)SHLIST_GET_LAST(ctx->run_stack);
  if (!e) return nullptr;
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_CORE, "ob_pop_routine");
  obrunstk_trace(ctx, "Popping", e);
  obrunstk_report_ref_fields(ctx, e);
  ob_routine_del_copy(ctx, e->activation);
  shlist_remove_kept(ctx->run_stack);
  kvstg_give_kept(ctx->storage, e);
  auto* top = (ObRunStackEntry*)SHLIST_GET_LAST(ctx->run_stack);
  ctx->current_run_entry = top;
  if (!top) kvstg_release_kept(ctx->storage);  // the run is over
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_CORE, "ob_pop_routine");
  return top ? top->activation : nullptr;
}

ObRoutineEntry* ob_find_run_entry(ObContext* ctx, int16_t group, uint16_t class_id, uint16_t symbol) {
  if (!ctx->run_stack || !ctx->run_stack->last) return nullptr;
  ShListNode* n = ctx->run_stack->last;
  for (uint16_t i = 0; i < ctx->run_stack->count; ++i, n = n->previous) {
    auto* e = (ObRunStackEntry*)n->item;
    if (e->group == group && e->class_id == class_id && e->symbol == symbol) return e->activation;
  }
  return nullptr;
}

}  // extern "C"
