// rtevent: running event scripts and object routines.
#include "engine/rtevent.h"

#include <string.h>
#include <strings.h>
#include "engine/rttrace.h"
#include "ob/obcomplx.h"
#include "ob/obcurent.h"
#include "ob/obevents.h"
#include "ob/obgrpstk.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obmanip.h"
#include "ob/obobjstk.h"
#include "ob/obpcode.h"
#include "ob/typedefs.h"
#include "rt/rtexec.h"

namespace {

// What the test seam records and the call-back it installed.
struct RtEventRecord {
  uint16_t count = 0;
  uint16_t per_event[2] = {0, 0};  // create, destroy
  ObInstId last = 0xFFFFFFFFu;
  uint16_t last_index = 0xFFFFu;
  RtEventScript script = nullptr;
  void* data = nullptr;
};

RtEventRecord& rtev_record() {
  static RtEventRecord record;
  return record;
}

// The trace of one switch is on.
bool rtev_traced(RtEngineContext* ctx, int16_t sw) {
  return ctx->trace && ctx->trace->active && SH_DBG_QUERY(ctx->trace, sw);
}

// After an outermost event the groups that became idle are released.
void rtev_release_groups(ObContext* ob) {
  if (!ob || !ob->release_groups) return;
  while (SHLIST_GET_COUNT(ob->release_groups) > 0) {
    void* item = SHLIST_GET_FIRST(ob->release_groups);
    if (!item) break;
    SHLIST_REMOVE(ob->release_groups);
    ob_release_idle_group(ob, (int16_t)((uint16_t)(uintptr_t)item - 1));
  }
}

// Routines running now: 0 when the event about to run is an outermost one.
uint16_t rtev_run_depth(ObContext* ob) { return ob->run_stack ? SHLIST_GET_COUNT(ob->run_stack) : 0; }

}  // namespace

extern "C" {

char* rt_upper_copy(ObContext* ob, const char* name) {
  char* copy = KVSTG_STRDUP(ob->storage, name ? name : "", ob->temp_pool);
  for (char* p = copy; *p; p++)
    if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
  return copy;
}

const char* rt_group_entry_name(ObContext* ob, int16_t group) {
  if (group < 0 || !ob->group_table || (uint16_t)group >= ob->group_count) return "";
  return ob->group_table[group].name;
}

void rt_trace_routine_line(RtEngineContext* ctx, int16_t sw, const char* tag, uint16_t class_id,
                           int16_t group, uint16_t event_index) {
  if (!rtev_traced(ctx, sw)) return;
  ObContext* ob = ctx->ob;
  char* event = rt_upper_copy(ob, ob_get_event_name(ob, class_id, group, event_index));
  char* cls = rt_upper_copy(ob, OB_CLASS_NAME(ob, class_id, group));
  char* entry = rt_upper_copy(ob, rt_group_entry_name(ob, group));
  _SH_DBG_OUT(sw, "%s\t%s for class %s, lib entry %s\n", tag, event, cls, entry);
  KVSTG_FREE(ob->storage, event);
  KVSTG_FREE(ob->storage, cls);
  KVSTG_FREE(ob->storage, entry);
}

// Everything this pushes on the object manager (the group, the open routine,
// the current instance) is popped again on every path.  The application's close
// event runs even in a halted run; its destroy event ends single-stepping.
uint16_t rt_run_object_routine(RtEngineContext* ctx, ObGroup* group, uint16_t class_id, uint16_t routine,
                               ObInstId instance, uint16_t kind) {
  ObContext* ob = ctx->ob;
  ob_push_group(ob, group);
  ObGroup* at = group;
  ObClassEntry* entry = OB_GET_CLASS_ENTRY(ob, &at, class_id);
  if (!entry || !ob_open_module_inst(ob, group, entry, routine, kind)) {
    ob_pop_group(ob);
    return 1;
  }
  bool counted = false;
  if (OB_CLASS_HANDLE(group->id, class_id) == ctx->app_class) {
    const char* name = ob_get_event_name(ob, class_id, group->id, ctx->event_index);
    if (name && ctx->closing && strcasecmp(name, "close") == 0) {
      // The close event of a halt runs although the run is halted.
      ctx->halted = 0;
      ctx->close_nesting++;
      counted = true;
    } else if (name && strcasecmp(name, "destroy") == 0) {
      ctx->step = 0;
    }
  }
  ob_push_curr_obinst(ob, OB_INST_GROUP(instance), OB_INST_SLOT(instance));
  ObPcodeBlock* block = ob_get_curr_pcode_blk(ob);
  uint16_t result = block && rt_exec_pcode(ctx, entry, block) == 1 ? 0 : 2;
  if (counted && --ctx->close_nesting == 0) ctx->halted = 1;
  ob_pop_curr_obinst(ob);
  ob_close_routine_inst(ob);
  ob_pop_group(ob);
  return result;
}

// The one way of an event into its script (the class's own or an inherited
// one); the running event's index is kept in the engine context meanwhile.  A
// test's call-back, when installed, answers in place of any script.
uint16_t rt_exec_event(RtEngineContext* ctx, int16_t group, int16_t slot, uint16_t event_index) {
  RtEventRecord& r = rtev_record();
  ++r.count;
  if (event_index < 2) ++r.per_event[event_index];
  r.last = OB_INST_ID(group, slot);
  r.last_index = event_index;
  if (r.script) {
    uint16_t result = r.script(ctx, group, slot, event_index, r.data);
    if (ctx) rtev_release_groups(ctx->ob);
    return result;
  }
  if (!ctx) return 1;
  ObContext* ob = ctx->ob;
  bool traced = ctx->trace && ctx->trace->active;
  if (traced) SH_DBG_ENTER(ctx->trace, RT_TRC_CALLS, "rt_exec_event");
  ObGroup* inst_group = nullptr;
  uint16_t inst_class = ob_get_obinst_class(ob, group, slot, &inst_group);
  int16_t class_group = inst_group ? inst_group->id : group;
  if (traced) rt_trace_routine_line(ctx, RT_TRC_FIRED, "Event", inst_class, class_group, event_index);
  uint16_t saved_event = ctx->event_index;
  ctx->event_index = event_index;
  uint16_t result = 1;
  uint16_t depth = rtev_run_depth(ob);
  if (inst_class != OB_NO_CLASS && inst_group) {
    uint16_t defining_class = inst_class, flag = 0;
    ObGroup* defining = inst_group;
    uint16_t routine = ob_resolve_event_script(&defining_class, event_index, &flag, ob, &defining);
    if (routine != OB_NO_INDEX) {
      bool scripts_traced = rtev_traced(ctx, RT_TRC_EVENTS);
      bool indent = scripts_traced && !rtev_traced(ctx, RT_TRC_CALLS);
      if (scripts_traced) {
        rt_trace_routine_line(ctx, RT_TRC_EVENTS, "Executing\tevent script", inst_class, class_group,
                              event_index);
        if (indent) SH_DBG_START_INDENT(ctx->trace);
      }
      result = rt_run_object_routine(ctx, defining, defining_class, routine, OB_INST_ID(group, slot), 2);
      if (scripts_traced) {
        if (indent) SH_DBG_END_INDENT(ctx->trace);
        rt_trace_routine_line(ctx, RT_TRC_EVENTS, "End event\tscript", inst_class, class_group, event_index);
        if (depth == 0) _SH_DBG_OUT(RT_TRC_EVENTS, "\n");
      }
    }
  }
  if (depth == 0) rtev_release_groups(ob);
  ctx->event_index = saved_event;
  if (traced) SH_DBG_LEAVE(ctx->trace, RT_TRC_CALLS, "rt_exec_event");
  return result;
}

uint16_t rt_run_module(RtEngineContext* ctx, ObGroup* group, uint16_t class_id, uint16_t routine,
                       ObInstId instance) {
  bool traced = ctx->trace && ctx->trace->active;
  if (traced) SH_DBG_ENTER(ctx->trace, RT_TRC_CALLS, "rt_run_module");
  uint16_t r = rt_run_object_routine(ctx, group, class_id, routine, instance, 3);
  if (traced) SH_DBG_LEAVE(ctx->trace, RT_TRC_CALLS, "rt_run_module");
  return r == 2 ? 0 : 1;
}

// An event kvfuncs already has the index of, inside a trace bracket of its own.
uint16_t RT_EVT_HANDLER(RtEngineContext* ctx, ObInstId instance, uint16_t event_index) {
  if (!ctx) return 1;
  bool traced = ctx->trace && ctx->trace->active;
  if (traced) SH_DBG_OPEN(ctx->trace);
  uint16_t r = rt_exec_event(ctx, OB_INST_GROUP(instance), OB_INST_SLOT(instance), event_index);
  if (traced) SH_DBG_CLOSE(ctx->trace);
  return r;
}

// An event by its token, turned into the instance's class's event index here;
// 3 when the class has no such event, or while the object manager develops
// rather than runs.
uint16_t RT_EVT_EXECUTE(RtEngineContext* ctx, ObInstId instance, int16_t token) {
  if (!ctx) return 3;
  ObContext* ob = ctx->ob;
  if (ob->mode == OB_MODE_DEVELOP) return 3;
  bool traced = ctx->trace && ctx->trace->active;
  if (traced) SH_DBG_OPEN(ctx->trace);
  uint16_t result = 3;
  ObGroup* g = nullptr;
  uint16_t cls = ob_get_obinst_class(ob, OB_INST_GROUP(instance), OB_INST_SLOT(instance), &g);
  if (cls != OB_NO_CLASS && g) {
    uint16_t index = ob_type_eventtoken_ref(ob, g, cls, token);
    if (index != OB_NO_INDEX) result = rt_exec_event(ctx, OB_INST_GROUP(instance), OB_INST_SLOT(instance), index);
  }
  if (traced) SH_DBG_CLOSE(ctx->trace);
  return result;
}

void rt_event_set_script(RtEventScript script, void* data) {
  rtev_record().script = script;
  rtev_record().data = data;
}

uint16_t rt_event_count(void) { return rtev_record().count; }

uint16_t rt_event_count_of(uint16_t event_index) {
  return event_index < 2 ? rtev_record().per_event[event_index] : 0;
}

ObInstId rt_event_last_instance(void) { return rtev_record().last; }

uint16_t rt_event_last_index(void) { return rtev_record().last_index; }

void rt_event_reset(void) { rtev_record() = RtEventRecord{}; }

}  // extern "C"
