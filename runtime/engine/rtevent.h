// rtevent: running an instance's event script.  Until the p-code engine is
// built, rt_exec_event records its calls and answers 1 (no script), or runs
// a call-back that a test installs in place of the script.
#pragma once
#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Stands in for the script of an event: gets the engine context, the
// instance and the event index; answers as a script run does (1 no script,
// 2 the run failed, anything else the result of the run).
typedef uint16_t (*RtEventScript)(RtEngineContext* ctx, int16_t group, int16_t slot, uint16_t event_index,
                                  void* data);

// Installs the call-back (null: every event has no script).
void rt_event_set_script(RtEventScript script, void* data);
// Number of rt_exec_event calls since the last reset, and the last call.
uint16_t rt_event_count(void);
uint16_t rt_event_count_of(uint16_t event_index);
ObInstId rt_event_last_instance(void);
uint16_t rt_event_last_index(void);
// Forgets the calls and the call-back.
void rt_event_reset(void);

#ifdef __cplusplus
}
#endif
