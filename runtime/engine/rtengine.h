// rtengine: the engine context of a run and the task table (exports in
// rt/rtengine.h).  This header holds the module's own entry routines.
//
// The task table lives in kvengine's shared data: 24 slots handed out in
// order first; only once all 24 were used are freed slots searched for.  A
// task's slot lives from its first RT_ADD_TASK to RT_FREE_TASK.
#pragma once
#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

// The library entry, run when kvengine is loaded: 0 when the heap size is 0,
// else records the instance handle, initialises the task table once and the
// local heap (the result of LocalInit).
int16_t rt_lib_entry(HINSTANCE instance, WORD data_segment, WORD heap_size, LPSTR command_line);
// The unload routine: answers the exit code.  (kvutil's WEP is the export of
// that name in the process; kvengine's is this.)
int16_t rt_wep(int16_t exit_code);
// kvengine's instance handle, recorded at library entry (error texts).
HINSTANCE rt_instance(void);
// Sets task pointer index (0-3) of the task: the engine's own setter, which
// alone may set pointers 0 and 1 (RT_SET_*_TASK_INFO refuse them).  1 stored.
uint16_t rt_set_task_pointer(uint16_t task, uint16_t index, void* ptr);
// The task table itself (for tests and tools that inspect it).
RtTaskTable* rt_task_table(void);

#ifdef __cplusplus
}
#endif
