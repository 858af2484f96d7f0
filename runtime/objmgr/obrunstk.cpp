// obrunstk: the run stack (ob/obrunstk.h).
//
// The four words kept for the caller are those of the routine's opening:
// word 0 the caller's word, words 1-2 the far pointer to the argument
// descriptors (6 bytes each; word 2 of a descriptor is the position of the
// argument in the evaluation stack), word 3 the argument count.
#include "ob/obrunstk.h"

#include "fn/fnexports.h"
#include "ob/obcomplx.h"
#include "ob/oblksym.h"
#include "ob/oblookup.h"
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

// A closed activation's blocks, kept while the run goes on for the next
// opening of a routine in the same pool: the run stack entry, the copy of
// the routine entry, its locals' lookup table and that table's entries (room
// for `room` bytes).  Nothing the closed activation held is read again: an
// opening copies its routine afresh into them, as ob_routine_copy does (the
// complex table's record is kept too, its entries come and go), so a
// spare serves any routine whose locals fit.  The spares of a context go
// when its run ends (its run stack empties) and when their pool is freed.
// Runs take turns on the processor, so one set serves every context.
struct ObrunstkSpare {
  ObContext* ctx;
  StgContext* storage;
  StgPoolId pool;
  uint32_t room;
  ObRunStackEntry* entry;
  ObRoutineEntry* copy;
  ObLookupTable* table;     // null: a routine without a lookup table
  ObLookupEntry* entries;   // null: no entries (room 0)
  ObComplexTable* complex;  // the complex table's record (its entries went back), or null
};
constexpr uint32_t kSpares = 8;
ObrunstkSpare g_spares[kSpares];
uint32_t g_spare_count = 0;

// What a routine's activation needs: no table (0), a table whose entries
// are copied (1, `bytes` of them); 2 for anything else (the full route).
uint32_t obrunstk_shape(const ObRoutineEntry* routine, uint32_t* bytes) {
  const ObLookupTable* t = routine->locals.lookup;
  *bytes = 0;
  if (!t) return 0;
  if (t->capacity == 0 || t->count == 0) return 2;
  *bytes = (uint32_t)t->count * sizeof(ObLookupEntry);
  return 1;
}

void obrunstk_give_spare(const ObrunstkSpare& s) {
  kvstg_give_kept(s.storage, s.complex);
  kvstg_give_kept(s.storage, s.entries);
  kvstg_give_kept(s.storage, s.table);
  kvstg_give_kept(s.storage, s.copy);
  kvstg_give_kept(s.storage, s.entry);
}

void obrunstk_drop_spare(uint32_t i) { g_spares[i] = g_spares[--g_spare_count]; }

// The activation of `routine` in a spare's blocks, or null (then the full
// route opens it).
ObRunStackEntry* obrunstk_take_spare(ObContext* ctx, ObRoutineEntry* routine, StgPoolId pool) {
  uint32_t bytes = 0;
  uint32_t shape = obrunstk_shape(routine, &bytes);
  if (shape == 2) return nullptr;
  for (uint32_t i = g_spare_count; i-- > 0;) {
    ObrunstkSpare& s = g_spares[i];
    if (s.ctx != ctx || s.pool != pool || (s.table != nullptr) != (shape == 1) || s.room < bytes ||
        (s.complex != nullptr) != (routine->complex != nullptr))
      continue;
    ObRunStackEntry* e = s.entry;
    ObRoutineEntry* copy = s.copy;
    *copy = *routine;
    if (s.table) {
      ob_lookup_copy_to(s.table, routine->locals.lookup, s.entries);
      copy->locals.lookup = s.table;
    }
    e->activation = copy;
    obrunstk_drop_spare(i);
    if (routine->complex) ob_complex_copy_into_kept(ctx, s.complex, routine->complex, pool);
    copy->complex = s.complex;
    return e;
  }
  return nullptr;
}

// Closes the activation of entry e: its locals' values and arrays are
// released as ob_routine_del_copy does; its blocks become a spare (true)
// when the run goes on and they have a shape an opening can take (a table
// that never grew), else they go back to the kept blocks, but for e.
bool obrunstk_close(ObContext* ctx, ObRunStackEntry* e, bool run_goes_on) {
  ObRoutineEntry* copy = e->activation;
  ObLookupTable* table = copy ? copy->locals.lookup : nullptr;
  bool spare = run_goes_on && copy && (!table || (table->entries && table->count && table->capacity == table->count));
  if (!spare) {
    ob_routine_del_copy(ctx, copy);
    return false;
  }
  ob_looksym_release_values(ctx, &copy->locals);
  if (copy->complex) ob_del_complex_entries_kept(ctx, copy->complex, ctx->current_group, 0);
  StgPoolId pool = KVSTG_GET_POINTER_SUBPOOL(ctx->storage, copy);
  ObrunstkSpare s{ctx,  ctx->storage, pool, table ? table->capacity_bytes : 0u, e, copy, table,
                  table ? table->entries : nullptr, copy->complex};
  if (g_spare_count == kSpares) {
    obrunstk_give_spare(g_spares[0]);
    obrunstk_drop_spare(0);
  }
  g_spares[g_spare_count++] = s;
  return true;
}

// Gives back every spare of the context (its run is over).
void obrunstk_release_spares(ObContext* ctx) {
  for (uint32_t i = g_spare_count; i-- > 0;)
    if (g_spares[i].ctx == ctx) {
      obrunstk_give_spare(g_spares[i]);
      obrunstk_drop_spare(i);
    }
}

}  // namespace

extern "C" {

void ob_forget_spare_activations(ObContext* ctx, StgPoolId pool) {
  for (uint32_t i = g_spare_count; i-- > 0;)
    if (g_spares[i].storage == ctx->storage && g_spares[i].pool == pool) obrunstk_drop_spare(i);
}

ObRoutineEntry* ob_push_routine(ObContext* ctx, ObRoutineEntry* routine, StgPoolId pool, int16_t group,
                                uint16_t class_id, uint16_t symbol, uint16_t w0, uint16_t w1, uint16_t w2,
                                uint16_t w3) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_CORE, "ob_push_routine");
  if (!ctx->run_stack) ctx->run_stack = SHLIST_NEW(ctx->storage, ctx->temp_pool);
  ObRunStackEntry* e = obrunstk_take_spare(ctx, routine, pool);
  if (!e) {
    e = (ObRunStackEntry*)kvstg_take_kept(ctx->storage, sizeof(ObRunStackEntry), pool);
    e->activation = ob_routine_copy(ctx, routine, pool);
  }
  e->group = group;
  e->class_id = class_id;
  e->symbol = symbol;
  e->words[0] = w0;
  e->words[1] = w1;
  e->words[2] = w2;
  e->words[3] = w3;
  shlist_insert_kept_inline(ctx->run_stack, e);
  ctx->current_run_entry = e;
  obrunstk_trace(ctx, "Pushing", e);
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_CORE, "ob_push_routine");
  return e->activation;
}

ObRoutineEntry* ob_pop_routine(ObContext* ctx) {
  if (!ctx->run_stack) return nullptr;
  auto* e = (ObRunStackEntry*)shlist_last_inline(ctx->run_stack);
  if (!e) return nullptr;
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_CORE, "ob_pop_routine");
  obrunstk_trace(ctx, "Popping", e);
  obrunstk_report_ref_fields(ctx, e);
  bool spare = obrunstk_close(ctx, e, shlist_count_inline(ctx->run_stack) > 1);
  shlist_remove_inline(ctx->run_stack, 1);
  if (!spare) kvstg_give_kept(ctx->storage, e);
  auto* top = (ObRunStackEntry*)shlist_last_inline(ctx->run_stack);
  ctx->current_run_entry = top;
  if (!top) {  // the run is over
    obrunstk_release_spares(ctx);
    kvstg_release_kept(ctx->storage);
  }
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
