// fnrunctl: the run-control exports through which kvengine and outside
// callers query or steer a running application.
#pragma once
#include <stdint.h>

#include "fn/fncontext.h"

#ifdef __cplusplus
extern "C" {
#endif

// The run-active flag.
int16_t FN_RTACTIVE(RtEngineContext* engine);
// The active window, 0 when the run has no control records.
uint16_t FN_RTACTIVEWND(RtEngineContext* engine);
// Sends the message to the window of every control record of that class.
void FN_RTBROADCAST(RtEngineContext* engine, uint16_t class_id, uint16_t message, uint16_t wparam, uint32_t lparam);
// 1 when a control record of the run has that window.
int16_t FN_RTHANDLE(RtEngineContext* engine, uint16_t window);
// The menu and window info arrays (caller frees from the engine's storage).
FnInfoRec* FN_RTMENUINFO(RtEngineContext* engine, uint16_t* count);
FnInfoRec* FN_RTWNDINFO(RtEngineContext* engine, uint16_t* count);
int16_t FN_RTSUSPENDED(RtEngineContext* engine);
// The accelerator table of the window.
uint16_t FN_RTWNDACCEL(uint16_t window);
// The "CTLDATA" reading of the window by selector 0-4.
void* FN_RTWNDPROP(uint16_t window, uint16_t selector);

#ifdef __cplusplus
}
#endif
