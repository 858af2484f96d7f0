// fnmsgloop: the run's message loops.  The run's loop counts itself into
// the run's message-loop count (the window core takes the count back when a
// window ends the loop), takes every message of the task, runs the posted
// script events (thread message 0x805) at once, applies the active window's
// accelerators and its MDI client's system keys, and dispatches; WM_QUIT
// ends it with its wParam.  The form loop of a nested run (FN_RUNFORM)
// applies the caller's accelerators instead, and a WM_QUIT whose lParam
// names a live form run of the task ends that run (fn_form_run_end) before
// the loop returns; any other WM_QUIT only ends the loop.
#pragma once
#include <stdint.h>

#include "fn/fnrunctl.h"
#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

int16_t fn_message_loop(RtEngineContext* engine);
int16_t FN_RUNMESSAGELOOP(RtEngineContext* engine);
int16_t fn_form_message_loop(RtEngineContext* engine, FnRunFormRequest* request);

#ifdef __cplusplus
}
#endif
