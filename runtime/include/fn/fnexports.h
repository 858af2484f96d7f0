// The exports of kvfuncs (the window and control runtime) that kvengine
// calls.  kvengine is linked without kvfuncs: these are resolved when both
// are loaded; a kvengine test that runs without kvfuncs defines the entries
// it needs itself.
#pragma once
#include "ob/obcore.h"

#ifdef __cplusplus
extern "C" {
#endif

// A field of a system object changed; always 1.
int16_t FN_FIELDUPDATE(RtEngineContext* engine, ObInstId inst, uint16_t field);
// The same for one item of an array field; always 1.
int16_t FN_FIELDITEMUPDATE(RtEngineContext* engine, ObInstId inst, uint16_t field, uint32_t item);
// Token of a system event name (binary search over the 553 names), -1 none.
int16_t FN_SYSEVTSRCH(const char* name);
// Name of system event token 0-552.
const char* FN_SYSEVTNAME(uint16_t token);
// Fill a control creation record from a window, user object or other object.
int16_t FN_FIELDGETWN(ObContext* ctx, ObInstId window, void* params);
int16_t FN_FIELDGETUO(ObContext* ctx, ObInstId user_object, void* params);
int16_t FN_FIELDGETCTL(ObContext* ctx, ObInstId inst, uint16_t system_class, void* params);
// Creation records of every control of a window or user object, chained;
// null when none, (void*)-1 when a record could not be built.
void* FN_CTLCREATEALL(RtEngineContext* engine, ObInstId inst, uint16_t parent);
void FN_CTLFREE(RtEngineContext* engine, void* params);
void FN_CTLFREEALL(RtEngineContext* engine, void* first);
// Ends the run's windows: closes every top-level window (close-all with the
// flag: 1 also suspends event dispatch).
int16_t FN_RTTERMINATE(RtEngineContext* engine, int16_t flag);
// Stores the flag as the run's suspend flag (nonzero: no script event runs).
int16_t FN_RTSUSPEND(RtEngineContext* engine, int16_t flag);
// Number of response windows open.
int16_t FN_RTRESPCNT(RtEngineContext* engine);
// Runs built-in number index with count arguments (the current argument
// list); the built-in's result word.  No range check on the index.
int16_t FN_SYSFUNCCALL(RtEngineContext* engine, uint16_t index, uint16_t count);
// The number of built-ins, and the script name of built-in index 0-452
// (null past the last).
int16_t FN_SYSFUNCCOUNT(void);
const char* FN_SYSFUNCNAME(uint16_t index);

#ifdef __cplusplus
}
#endif
