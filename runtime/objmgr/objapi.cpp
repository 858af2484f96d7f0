// The object-manager context and its modes; group records by id.
#include "ob/objapi.h"

#include <string.h>

#include "ob/oballoc.h"
#include "ob/obgrplst.h"
#include "ob/obliblst.h"
#include "ob/oblksym.h"
#include "ob/typedefs.h"
#include "ot/otvalue.h"
#include "rt/rtengine.h"

namespace {

bool ob_trace_on(ObContext* ctx, int16_t sw) {
  return ctx->trace && ctx->trace->active && SH_DBG_QUERY(ctx->trace, sw);
}

StgPoolId ob_announced_subpool(ObContext* ctx, const char* announce) {
  if (ob_trace_on(ctx, 3)) _SH_DBG_OUT(3, announce);
  return ob_new_subpool(ctx);
}

// The cached object-name lists go when a run without window updates begins
// or ends, or when debugging ends.
bool ob_mode_drops_caches(uint16_t old_mode, uint16_t new_mode) {
  return (new_mode == OB_MODE_NO_WINDOWS) != (old_mode == OB_MODE_NO_WINDOWS) ||
         (old_mode == OB_MODE_DEBUG && new_mode != OB_MODE_DEBUG);
}

ObGroupEntry* ob_entry_of(ObContext* ctx, int16_t id) {
  if (id < 0 || !ctx->group_table || (uint16_t)id >= ctx->group_count) return nullptr;
  return &ctx->group_table[id];
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- context

ObContext* OB_MGR_INIT(ShTraceContext* trace, StgContext* storage) {
  ObContext* ctx = (ObContext*)KVSTG_ALLOC(storage, sizeof(ObContext), 0);
  memset(ctx, 0, sizeof *ctx);
  ctx->trace = trace;
  ctx->storage = storage;
  ctx->group_step = 10;
  ctx->current_inst_group = -1;
  ctx->current_inst_slot = -1;
  ctx->mode = OB_MODE_DEVELOP;
  ctx->temp_pool = ob_announced_subpool(ctx, "Objmgr temp subpool:\n");
  ctx->perm_pool = ob_announced_subpool(ctx, "Objmgr perm subpool:\n");
  ctx->client_pool = ob_announced_subpool(ctx, "Objmgr client subpool:\n");
  ctx->result_pool = ob_announced_subpool(ctx, "Objmgr result subpool:\n");
  ctx->release_groups = SHLIST_NEW(storage, ctx->perm_pool);
  OB_SET_LIBLIST(ctx, nullptr, 0);
  ob_group_init(ctx);
  ob_reset_type_work();
  ot_evalstack_clear(ctx);
  return ctx;
}

void OB_MGR_TERMINATE(ObContext* ctx) {
  if (!ctx) return;
  ob_free_liblist(ctx, ctx->liblist, ctx->group_table);
  ctx->liblist = nullptr;
  ObGroupEntry* types = ob_entry_of(ctx, ctx->typedef_group_id);
  if (types && types->name && (ctx->typedef_group || types->lock == OB_LOCK_TYPEDEF))
    ob_drop_group_entry(ctx, ctx->group_table, ctx->typedef_group_id);
  ctx->typedef_group = nullptr;
  ob_free_group_table(ctx);
  ot_evalstack_free(ctx);
  ob_free_subpool(ctx, ctx->temp_pool);
  ob_free_subpool(ctx, ctx->perm_pool);
  ob_free_subpool(ctx, ctx->client_pool);
  ob_free_subpool(ctx, ctx->result_pool);
  KVSTG_FREE(ctx->storage, ctx);
}

void OB_MGR_RESTART(ObContext* ctx) {
  if (ctx->engine) ctx->engine->halted = 0;
}

void OB_SET_RUNTIME_THIS(ObContext* ctx, RtEngineContext* engine) { ctx->engine = engine; }

uint16_t OB_GET_MODE(ObContext* ctx) { return ctx->mode; }

uint16_t OB_SET_MODE(ObContext* ctx, uint16_t mode) {
  uint16_t old_mode = ctx->mode;
  if (ob_mode_drops_caches(old_mode, mode)) ob_clear_liblist_caches(ctx);
  ctx->mode = mode;
  return old_mode;
}

uint16_t OB_SET_RUNTIME(ObContext* ctx, uint16_t flag) {
  if (ctx->runtime) {
    if (ctx->mode != OB_MODE_DEBUG) ob_clear_liblist_caches(ctx);
    if (ctx->mode != OB_MODE_RUN_EXE && ctx->mode != OB_MODE_DEBUG) OB_SET_MODE(ctx, OB_MODE_DEVELOP);
  } else if (ctx->mode == OB_MODE_DEVELOP) {
    OB_SET_MODE(ctx, OB_MODE_RUN_DEV);
  }
  ctx->runtime = flag;
  return flag;
}

ShList* OB_GET_LINK_ERROR_LIST(ObContext* ctx) { return ctx->link_errors; }

void OB_FREE_LINK_ERROR_LIST(ObContext* ctx) {
  if (!ctx->link_errors) return;
  SHLIST_DELETEFREE(ctx->link_errors);
  ctx->link_errors = nullptr;
}

void OB_FREE_MEMORY(ObContext* ctx, void* block) {
  if (block) KVSTG_FREE(ctx->storage, block);
}

uint16_t OB_OBJECT_REFERENCE_COUNT(ObContext* ctx, int16_t group, int16_t slot) {
  ObComplexTable* table = nullptr;
  if ((uint16_t)slot & OB_SLOT_GROUP_LEVEL) {
    ctx->status = OB_OK;
    ObGroup* rec = ob_group_by_id(ctx, group);
    table = rec ? rec->complex : nullptr;
  } else if (ctx->current_routine) {
    table = ctx->current_routine->complex;
  }
  uint16_t index = (uint16_t)slot & 0x7FFFu;
  if (!table || !table->entries || index >= table->capacity) return 0;
  ObComplexEntry* entry = &table->entries[index];
  if (!(entry->flags & OB_COMPLEX_INUSE)) return 0;
  if (((entry->flags & OB_COMPLEX_FORM_MASK) >> OB_COMPLEX_FORM_SHIFT) != OB_FORM_INSTANCE) return 0;
  return SHLIST_GET_COUNT(entry->body.inst.refs);
}

uint16_t OB_GET_CLASS_ENTRY_SIZE(void) { return (uint16_t)sizeof(ObClassEntry); }

void ob_run_begin(ObContext* ctx) { ctx->evalstack.top = ctx->evalstack.base; }

void ob_run_end(ObContext* ctx) { ob_reset_locked_groups(ctx); }

// ---------------------------------------------------------------- groups by id

ObGroup* ob_group_by_id(ObContext* ctx, int16_t group_id) {
  if (group_id == OB_NO_GROUP) return nullptr;
  ObGroupEntry* entry = ob_entry_of(ctx, group_id);
  if (!entry) return nullptr;
  if (entry->group && entry->access != OB_ACCESS_HEADER) return entry->group;
  return OB_GROUP_DATA_SRCH(ctx, group_id);
}

void ob_group_init(ObContext* ctx) { ctx->symkey = OB_LOOKSYM_KEYFUNC; }

void ob_free_group_table(ObContext* ctx) {
  if (ctx->group_table) KVSTG_FREE(ctx->storage, ctx->group_table);
  ctx->group_table = nullptr;
  ctx->group_count = 0;
}

uint16_t OB_IS_GROUP_LOCKED(ObContext* ctx, int16_t group_id) {
  ObGroupEntry* entry = ob_entry_of(ctx, group_id);
  return entry && (entry->lock == OB_LOCK_READ || entry->lock == OB_LOCK_WRITE);
}

// Least bodies until groups are loaded on demand: the record the entry holds,
// nothing read from a library.
ObGroup* OB_GROUP_DATA_SRCH(ObContext* ctx, int16_t group_id) {
  ctx->status = OB_OK;
  ObGroupEntry* entry = ob_entry_of(ctx, group_id);
  if (!entry || !entry->group) {
    ctx->status = OB_ERR_OPEN;
    return nullptr;
  }
  return entry->group;
}

void OB_DEL_GROUP_STRUCTURE(ObContext* ctx, ObGroup* group) {
  if (group) ob_free_subpool(ctx, group->pool);
}

void ob_unload_group(ObContext* ctx, ObGroup* group) {
  if (!group) return;
  for (uint16_t i = 0; i < ctx->group_count; ++i) {
    ObGroupEntry* entry = &ctx->group_table[i];
    if (entry->group == group) {
      entry->group = nullptr;
      entry->validated = 0;
    }
  }
  OB_DEL_GROUP_STRUCTURE(ctx, group);
}

}  // extern "C"

