// rtrun: starting and stopping runs, the external halt, run contexts.
#include "rt/rtrun.h"

#include <string.h>
#include <initializer_list>
#include "engine/rtengine.h"
#include "fn/fnexports.h"
#include "kvutil/osstdarg.h"
#include "objmgr/oblibmgr.h"
#include "ob/oballoc.h"
#include "ob/objapi.h"
#include "ob/obgrpio.h"
#include "ob/obgrplst.h"
#include "ob/obliblst.h"
#include "ot/otdll.h"
#include "ot/otvalue.h"
#include "rt/rtexec.h"
#include "win16/module.h"

namespace {

// The script compiler's context as far as the engine reads it: its second
// far pointer is the object-manager context the compiler works on.
struct RtCompilerContext {
  void* first;
  ObContext* ob;
};
typedef RtCompilerContext* (*RtCmGetCurrThis)(void);
typedef uint16_t (*RtCmGroupCompile)(RtCompilerContext* compiler, int16_t group);

// A new empty object-manager context with the outer one's trace and storage
// contexts, in mode 5 with no current instance (its pools, lists and tables
// are set by the caller).
ObContext* rtrun_new_ob_context(ObContext* outer) {
  auto* ob = (ObContext*)KVSTG_ALLOC(outer->storage, sizeof(ObContext), 0);
  memset(ob, 0, sizeof *ob);
  ob->trace = outer->trace;
  ob->storage = outer->storage;
  ob->group_step = 10;
  ob->current_inst_group = -1;
  ob->current_inst_slot = -1;
  ob->mode = OB_MODE_DEVELOP;
  return ob;
}

// Frees what a run context's object manager has of its own: the groups of
// its table (not the shared system type group), the library list, the
// table, the result sub-pool, the evaluation stack and the lists made in
// the shared perm sub-pool; then the context.
void rtrun_free_ob_context(ObContext* ob) {
  StgContext* st = ob->storage;
  if (ob->group_table && ob->typedef_group_id >= 0 && (uint16_t)ob->typedef_group_id < ob->group_count) {
    ObGroupEntry* types = &ob->group_table[ob->typedef_group_id];
    if (types->name) {
      types->group = nullptr;  // the outer context's: only the entry goes
      ob_drop_group_entry(ob, ob->group_table, ob->typedef_group_id);
    }
  }
  ob->typedef_group = nullptr;
  if (ob->liblist) ob_free_liblist(ob, ob->liblist, ob->group_table);
  ob->liblist = nullptr;
  ob_free_group_table(ob);
  ot_evalstack_free(ob);
  if (ob->result_pool) ob_free_subpool(ob, ob->result_pool);
  // (The context is packed: its list fields are read and cleared one by one.)
  for (ShList* list : {ob->release_groups, ob->run_stack, ob->instance_stack, ob->group_stack})
    if (list) SHLIST_DELETE(list);
  ob->release_groups = ob->run_stack = ob->instance_stack = ob->group_stack = nullptr;
  OB_FREE_LINK_ERROR_LIST(ob);
  KVSTG_FREE(st, ob->appl_name);
  KVSTG_FREE(st, ob->appl_library);
  KVSTG_FREE(st, ob);
}

// Each living run context with the context it was made from and the task
// pointer 1 that it replaced, so that run contexts made inside one another
// are deleted back to the right one.
struct RtRunLink {
  RtEngineContext* run;
  RtEngineContext* outer;
  void* previous;
};
constexpr unsigned kRunNesting = 16;
RtRunLink g_run_links[kRunNesting];

RtRunLink* rtrun_link_of(RtEngineContext* run) {
  for (RtRunLink& l : g_run_links)
    if (l.run == run) return &l;
  return nullptr;
}

// Deletes a run context and makes the outer engine context current again,
// with the task pointer 1 it had.
void rtrun_delete(RtEngineContext* ctx, RtEngineContext* outer, void* previous) {
  ObContext* ob = ctx->ob;
  StgContext* st = ctx->storage;
  rt_close_loaded_dlls(ctx);
  if (RtRunLink* l = rtrun_link_of(ctx)) *l = RtRunLink{};
  rt_set_task_pointer((uint16_t)GetCurrentTask(), 1, previous);
  if (outer) RT_ADD_TASK(outer);
  rtrun_free_ob_context(ob);
  KVSTG_FREE(st, ctx);
}

// The outer group of a table entry that is compiled into a run context:
// loaded, not the system type group, changed since it was last written.
ObGroup* rtrun_group_to_compile(ObContext* outer, uint16_t index) {
  ObGroupEntry* e = &outer->group_table[index];
  if (!e->name || !e->group) return nullptr;
  if (outer->typedef_group && (e->group == outer->typedef_group || (int16_t)index == outer->typedef_group_id))
    return nullptr;
  return e->group->modified ? e->group : nullptr;
}

}  // namespace

extern "C" {

// No transaction can be connected before the embedded-SQL layer is there:
// then the list is empty and there is nothing to end.
__attribute__((weak)) void rtdb_end_all_transactions(RtEngineContext*, uint16_t) {}
__attribute__((weak)) int16_t RTDB_SET_TRANSACTION(RtEngineContext*, ObInstId, void*, uint16_t) { return 1; }

int16_t RT_START_RUN(RtEngineContext* ctx) {
  ObContext* ob = ctx->ob;
  OB_SET_RUNTIME(ob, 1);
  ob_run_begin(ob);
  ctx->halted = 0;
  ctx->closing = 0;
  ctx->terminated_by_error = 0;
  if (const ObLibMgr* lm = ob_libmgr()) lm->run_begin(ob, ctx->storage);
  return 1;
}

int16_t RT_STOP_RUN(RtEngineContext* ctx) {
  ObContext* ob = ctx->ob;
  if (const ObLibMgr* lm = ob_libmgr()) lm->run_end(ob, ctx->storage);
  rtdb_end_all_transactions(ctx, rt_run_end_commits(ctx));
  OB_SET_RUNTIME(ob, 0);
  ob_run_end(ob);
  ctx->unload_counter = 0;
  ctx->halted = 0;
  ctx->closing = 0;
  rt_close_loaded_dlls(ctx);
  return 1;
}

void rt_close_loaded_dlls(RtEngineContext* ctx) {
  ShList* list = ctx->dlls;
  if (!list) return;
  ot_dll_libraries_closed();
  StgContext* st = ctx->ob ? ctx->ob->storage : ctx->storage;
  while (SHLIST_GET_COUNT(list) > 0) {
    auto* entry = (OtDllCacheEntry*)SHLIST_GET_FIRST(list);
    SHLIST_REMOVE(list);
    if (!entry) continue;
    OS_CLOSELIB((HINSTANCE)entry->module);
    KVSTG_FREE(st, entry->name);
    KVSTG_FREE(st, entry);
  }
  SHLIST_DELETE(list);
  ctx->dlls = nullptr;
}

int16_t RT_EXTERNAL_HALT(uint16_t task) {
  RtEngineContext* ctx = RT_GET_SPECIFIC_THIS(task);
  if (!ctx) return -1;
  if (!RT_GET_SPECIFIC_TASK_INFO(task, 0)) return -2;
  FN_RTTERMINATE(ctx, 0);
  ctx->halted = 1;
  ctx->closing = 1;
  // No jump across the callers' frames: the running execution ends at its
  // next instruction, and each one around it when control returns to it.
  rt_halt_current_execution(ctx);
  return 0;
}

uint16_t rt_compile_run_groups(RtEngineContext* outer, RtEngineContext* run) {
  HINSTANCE m = LoadLibrary("kvcompil.dll");
  if (m < 32) return 0;
  auto this_fn = (RtCmGetCurrThis)GetProcAddress(m, "cm_get_curr_this");
  auto compile_fn = (RtCmGroupCompile)GetProcAddress(m, "cm_group_compile");
  RtCompilerContext* compiler = this_fn ? this_fn() : nullptr;
  if (!compile_fn || !compiler) {
    FreeLibrary(m);
    return 0;
  }
  ObContext* from = outer->ob;
  ObContext* to = run->ob;
  ObContext* saved = compiler->ob;
  compiler->ob = to;
  uint16_t result = 1;
  for (uint16_t i = 0; result && i < from->group_count; i++) {
    ObGroup* old_group = rtrun_group_to_compile(from, i);
    if (!old_group) continue;
    ObGroupEntry* e = &from->group_table[i];
    const char* library = e->lib ? e->lib->path : nullptr;
    ObGroup* new_group = library ? ob_new_group(to, library, e->name, OB_LOCK_NONE, e->access) : nullptr;
    if (!new_group) {
      result = 0;
      break;
    }
    OB_LOAD_GROUP_SOURCE(from, (int16_t)i);
    bool copied = ob_copy_group_contents(to, new_group, old_group) == 1;
    result = copied ? compile_fn(compiler, new_group->id) : 0;
  }
  compiler->ob = saved;
  FreeLibrary(m);
  return result == 1 ? 1 : 0;
}

RtEngineContext* RT_CREATE_RUN_CONTEXT(RtEngineContext* outer) {
  if (!outer || !outer->ob) return nullptr;
  RtRunLink* link = rtrun_link_of(nullptr);
  if (!link) return nullptr;  // nested too deeply
  void* previous = RT_GET_CURRENT_TASK_INFO(1);
  ObContext* from = outer->ob;
  // 1. The new object manager and its engine context (current for the task).
  ObContext* ob = rtrun_new_ob_context(from);
  ob->client_pool = from->client_pool;
  ob->perm_pool = from->perm_pool;
  ob->temp_pool = from->temp_pool;
  RtEngineContext* ctx = RT_INIT(ob, outer->storage);
  if (!ctx) {
    rtrun_free_ob_context(ob);
    RT_ADD_TASK(outer);
    return nullptr;
  }
  // 2.
  ctx->fn_context = outer->fn_context;
  ctx->inherited = outer->inherited;
  rt_set_task_pointer((uint16_t)GetCurrentTask(), 1, outer);
  *link = RtRunLink{ctx, outer, previous};
  // 3. Pools: client, perm and temp shared (above), a result sub-pool of
  // its own; the system type group shared.
  ob->result_pool = ob_new_subpool(ob);
  // 4.
  ob->liblist = ob_copy_liblist(ob, from->liblist);
  ob->group_table = ob_add_typedef_group_node(ob, ob->group_step, &ob->group_count, ob->liblist,
                                              from->typedef_group);
  ob->release_groups = SHLIST_NEW(ob->storage, ob->perm_pool);
  ob_group_init(ob);
  ot_evalstack_clear(ob);
  // 5. The outer application is the default one, named without extension.
  if (from->appl_name || from->appl_library) {
    char* name = from->appl_name ? OBSTRDUP(ob, from->appl_name, ob->temp_pool) : nullptr;
    if (name)
      if (char* dot = strrchr(name, '.')) *dot = 0;
    OB_SET_DEFAULT_APPL(ob, from->appl_library, name);
    KVSTG_FREE(ob->storage, name);
  }
  // 6. A group that does not compile: the run context is not made.
  if (!rt_compile_run_groups(outer, ctx)) {
    rtrun_delete(ctx, outer, previous);
    return nullptr;
  }
  return ctx;
}

void RT_DELETE_RUN_CONTEXT(RtEngineContext* ctx) {
  if (!ctx) return;
  if (RtRunLink* l = rtrun_link_of(ctx)) {
    rtrun_delete(ctx, l->outer, l->previous);
    return;
  }
  auto* outer = (RtEngineContext*)RT_GET_CURRENT_TASK_INFO(1);
  rtrun_delete(ctx, outer != ctx ? outer : nullptr, nullptr);
}

}  // extern "C"
