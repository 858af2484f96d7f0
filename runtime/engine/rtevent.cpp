// Running an event script: the recording form used until the p-code engine
// exists.
#include "engine/rtevent.h"

#include "ob/obcomplx.h"

namespace {

struct RtEventRecord {
  uint16_t count = 0;
  uint16_t per_event[2] = {0, 0};  // create, destroy
  ObInstId last = 0xFFFFFFFFu;
  uint16_t last_index = 0xFFFFu;
  RtEventScript script = nullptr;
  void* data = nullptr;
};

RtEventRecord& rt_event_record() {
  static RtEventRecord record;
  return record;
}

// After a script the groups that became idle are released.
void rt_event_release_groups(RtEngineContext* ctx) {
  ObContext* ob = ctx ? ctx->ob : nullptr;
  if (!ob || !ob->release_groups) return;
  while (SHLIST_GET_COUNT(ob->release_groups) > 0) {
    void* item = SHLIST_GET_FIRST(ob->release_groups);
    SHLIST_REMOVE(ob->release_groups);
    ob_release_idle_group(ob, static_cast<int16_t>(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(item)) - 1));
  }
}

}  // namespace

extern "C" {

uint16_t rt_exec_event(RtEngineContext* ctx, int16_t group, int16_t slot, uint16_t event_index) {
  RtEventRecord& r = rt_event_record();
  ++r.count;
  if (event_index < 2) ++r.per_event[event_index];
  r.last = OB_INST_ID(group, slot);
  r.last_index = event_index;
  uint16_t result = r.script ? r.script(ctx, group, slot, event_index, r.data) : 1;
  rt_event_release_groups(ctx);
  return result;
}

void rt_event_set_script(RtEventScript script, void* data) {
  rt_event_record().script = script;
  rt_event_record().data = data;
}

uint16_t rt_event_count(void) { return rt_event_record().count; }

uint16_t rt_event_count_of(uint16_t event_index) {
  return event_index < 2 ? rt_event_record().per_event[event_index] : 0;
}

ObInstId rt_event_last_instance(void) { return rt_event_record().last; }

uint16_t rt_event_last_index(void) { return rt_event_record().last_index; }

void rt_event_reset(void) { rt_event_record() = RtEventRecord{}; }

}  // extern "C"
