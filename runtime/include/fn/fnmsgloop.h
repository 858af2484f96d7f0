// fnmsgloop: the run's message loop.  It counts itself into the run's
// message-loop count (the window core takes the count back when a window
// ends the loop), takes every message of the task, applies the active
// window's accelerators and its MDI client's system keys, and dispatches;
// WM_QUIT ends it with its wParam.
#pragma once
#include <stdint.h>

#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

int16_t fn_message_loop(RtEngineContext* engine);
int16_t FN_RUNMESSAGELOOP(RtEngineContext* engine);

#ifdef __cplusplus
}
#endif
