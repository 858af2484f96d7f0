// rtevent: running the script of an event or a function of an object
// instance.  The routine is found, the instance, its class's group and the
// routine are made current in the object manager, the routine's p-code runs
// through the executor, and the object manager is restored.
//
// Results of running an event: 0 the script ran to its end, 1 there is no
// script (or the routine could not be opened), 2 the script ended by an
// error, a halt or a debugger stop; RT_EVT_EXECUTE adds 3: the instance's
// class has no event with the token (or there is no such instance).
//
// Instance ids: group id in the low word, slot in the high word.  Event 0 is
// "create", 1 "destroy"; event 2 of the application object is its close
// event, 5 its system-error event.
//
// Trace: switch 33 an "Event" line for every event fired; switch 30
// "Executing\tevent script" / "End event\tscript" around each script (its
// own lines one level deeper unless switch 32 is set) and an empty line after
// an outermost event.  Each line is "%s\t%s for class %s, lib entry %s\n":
// tag, event name, class name, library entry of the class's group, the names
// in upper case (a-z only).
#pragma once
#include "ob/obgroups.h"
#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

// A window event by its token: 0, 1, 2 or 3.  In object-manager mode 5
// nothing runs (3).
uint16_t RT_EVT_EXECUTE(RtEngineContext* ctx, ObInstId instance, int16_t token);
// An event kvfuncs has identified by its index, inside an open trace: 0-2.
uint16_t RT_EVT_HANDLER(RtEngineContext* ctx, ObInstId instance, uint16_t event_index);
// rt_exec_event (declared in rt/rtengine.h): the event by index: 0, 1, 2.
// A function routine in its own trace bracket: 1, or 0 when it ended by an
// error, a halt or a debugger stop.
uint16_t rt_run_module(RtEngineContext* ctx, ObGroup* group, uint16_t class_id, uint16_t routine,
                       ObInstId instance);
// Runs a routine (kind 2 event script, 3 function) of the class defined in
// the group on the instance: 0, 1 or 2.
uint16_t rt_run_object_routine(RtEngineContext* ctx, ObGroup* group, uint16_t class_id, uint16_t routine,
                               ObInstId instance, uint16_t kind);
// A copy of the name (null: "") in the temp sub-pool with a-z in upper case;
// the caller frees it.
char* rt_upper_copy(ObContext* ob, const char* name);
// The library entry name of a group (its name and kind extension), "" for
// none.
const char* rt_group_entry_name(ObContext* ob, int16_t group);
// The trace line above under the switch, for the event of the class.
void rt_trace_routine_line(RtEngineContext* ctx, int16_t sw, const char* tag, uint16_t class_id,
                           int16_t group, uint16_t event_index);

// --- test seam -------------------------------------------------------------
// A call-back that a test installs in place of every event script: it gets
// the engine context, the instance and the event index and answers as a
// script run does.  While one is installed rt_exec_event calls it instead of
// resolving and running the routine.
typedef uint16_t (*RtEventScript)(RtEngineContext* ctx, int16_t group, int16_t slot, uint16_t event_index,
                                  void* data);
void rt_event_set_script(RtEventScript script, void* data);
// rt_exec_event calls since the last reset (in all, of event 0 or 1), the last one.
uint16_t rt_event_count(void);
uint16_t rt_event_count_of(uint16_t event_index);
ObInstId rt_event_last_instance(void);
uint16_t rt_event_last_index(void);
// Forgets the calls and the call-back.
void rt_event_reset(void);

#ifdef __cplusplus
}
#endif
