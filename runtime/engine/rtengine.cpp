// rtengine: the engine context and the task table.
#include "engine/rtengine.h"

#include <string.h>
#include "ob/objapi.h"
#include "win16/module.h"

namespace {

RtTaskTable g_tasks;         // shared by every task that has kvengine loaded
HINSTANCE g_instance = 0;    // kvengine's instance handle

constexpr uint16_t kSlots = 24;
constexpr uint16_t kNoSlot = 24;

// The slot of a task, kNoSlot when it has none.  Task 0 has none.
uint16_t rt_slot_of(uint16_t task) {
  if (task == 0) return kNoSlot;
  for (uint16_t i = 0; i < kSlots; i++)
    if (g_tasks.slots[i].task == task) return i;
  return kNoSlot;
}

uint16_t rt_current_slot() { return rt_slot_of((uint16_t)GetCurrentTask()); }

__attribute__((constructor)) void rt_load() {
  rt_lib_entry(W16ModuleFromAddress(reinterpret_cast<const void*>(&rt_load)), 0, 1, nullptr);
}

}  // namespace

extern "C" {

int16_t rt_lib_entry(HINSTANCE instance, WORD, WORD heap_size, LPSTR) {
  if (heap_size == 0) return 0;
  g_instance = instance;
  if (!g_tasks.initialised) {
    memset(&g_tasks, 0, sizeof g_tasks);
    g_tasks.initialised = 1;
  }
  return (int16_t)LocalInit(0, 0, heap_size);
}

int16_t rt_wep(int16_t exit_code) { return exit_code; }

HINSTANCE rt_instance(void) { return g_instance; }

RtTaskTable* rt_task_table(void) { return &g_tasks; }

RtEngineContext* RT_INIT(ObContext* ob, StgContext* storage) {
  auto* ctx = (RtEngineContext*)KVSTG_ALLOC(storage, sizeof(RtEngineContext), 0);
  memset(ctx, 0, sizeof *ctx);
  ctx->trace = ob->trace;
  ctx->ob = ob;
  ctx->storage = storage;
  ctx->app_class = OB_CLASS_HANDLE(0, OB_NO_CLASS);
  ctx->saved_ob_mode = OB_GET_MODE(ob);
  ctx->group_check = 1;
  ctx->step_line = -1;
  ctx->last_traced_line = -1;
  OB_SET_RUNTIME_THIS(ob, ctx);
  // A context that no task lookup could find would be half a run: with the
  // table full the context is not made.
  if (!RT_ADD_TASK(ctx)) {
    OB_SET_RUNTIME_THIS(ob, nullptr);
    KVSTG_FREE(storage, ctx);
    return nullptr;
  }
  return ctx;
}

void RT_SET_CLASS_HANDLE(RtEngineContext* ctx, ObClassHandle cls, ObInstId instance) {
  ctx->app_class = cls;
  ctx->app_instance = instance;
}

uint16_t rt_run_end_commits(RtEngineContext* ctx) { return ctx && ctx->terminated_by_error ? 0 : 1; }

uint16_t RT_GET_MODE(RtEngineContext* ctx) { return ctx->mode; }

void RT_SET_MODE(RtEngineContext* ctx, uint16_t mode) { ctx->mode = mode; }

void RT_TERMINATE(RtEngineContext* ctx) {
  if (!ctx) return;
  RT_FREE_TASK();
  KVSTG_FREE(ctx->storage, ctx);
}

uint16_t RT_ADD_TASK(RtEngineContext* ctx) {
  uint16_t task = (uint16_t)GetCurrentTask();
  uint16_t slot = rt_slot_of(task);
  if (slot != kNoSlot) {
    g_tasks.slots[slot].engine = ctx;
    return 1;
  }
  if (g_tasks.handed_out < kSlots) {
    slot = (uint16_t)g_tasks.handed_out++;
  } else {
    int16_t free_slot = RT_GET_FREE_TASK_SLOT();
    if (free_slot < 0) return 0;
    slot = (uint16_t)free_slot;
  }
  RtTaskSlot& s = g_tasks.slots[slot];
  s.engine = ctx;
  s.task = task;
  memset(s.info, 0, sizeof s.info);
  return 1;
}

uint16_t RT_FREE_TASK(void) {
  uint16_t slot = rt_current_slot();
  if (slot == kNoSlot) return 0;
  g_tasks.slots[slot].task = 0;
  g_tasks.slots[slot].engine = nullptr;
  return 1;
}

int16_t RT_GET_FREE_TASK_SLOT(void) {
  for (uint16_t i = 0; i < kSlots; i++)
    if (g_tasks.slots[i].task == 0 && g_tasks.slots[i].engine == nullptr) return (int16_t)i;
  return -1;
}

RtEngineContext* RT_GET_CURRENT_THIS(void) {
  uint16_t slot = rt_current_slot();
  return slot == kNoSlot ? nullptr : g_tasks.slots[slot].engine;
}

RtEngineContext* RT_GET_SPECIFIC_THIS(uint16_t task) {
  uint16_t slot = rt_slot_of(task);
  return slot == kNoSlot ? nullptr : g_tasks.slots[slot].engine;
}

void* RT_GET_CURRENT_TASK_INFO(uint16_t index) {
  return RT_GET_SPECIFIC_TASK_INFO((uint16_t)GetCurrentTask(), index);
}

uint16_t RT_SET_CURRENT_TASK_INFO(uint16_t index, void* ptr) {
  return RT_SET_SPECIFIC_TASK_INFO((uint16_t)GetCurrentTask(), index, ptr);
}

void* RT_GET_SPECIFIC_TASK_INFO(uint16_t task, uint16_t index) {
  uint16_t slot = rt_slot_of(task);
  if (slot == kNoSlot || index > 3) return nullptr;
  return g_tasks.slots[slot].info[index];
}

// Pointers 0 (the unwind buffer of the running execution) and 1 (the outer
// engine context of a run context) are the engine's own: a client that set
// them would send a halt to a wild address.
uint16_t RT_SET_SPECIFIC_TASK_INFO(uint16_t task, uint16_t index, void* ptr) {
  if (index < 2) return 0;
  return rt_set_task_pointer(task, index, ptr);
}

void* rt_task_pointer_cell(uint16_t task, uint16_t index) {
  uint16_t slot = rt_slot_of(task);
  if (slot == kNoSlot || index > 3) return nullptr;
  return &g_tasks.slots[slot].info[index];
}

uint16_t rt_set_task_pointer(uint16_t task, uint16_t index, void* ptr) {
  uint16_t slot = rt_slot_of(task);
  if (slot == kNoSlot || index > 3) return 0;
  g_tasks.slots[slot].info[index] = ptr;
  return 1;
}

}  // extern "C"
