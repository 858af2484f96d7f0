// rtdebug: the debugger's exports.  A debugger outside the runtime switches
// debugging on with a call-back (RtDebugCallback, rt/rtengine.h), sets and
// clears breakpoints by class, routine and line, and asks which lines have
// code.  The call-back is called with its data and an 8-byte location
// record (RtLocation, rt/rtexec.h: group, class, routine, line) when
// execution reaches a breakpoint or completes a step, and with eight zero
// bytes when an execution ends abnormally or a step leaves the outermost
// script; it answers 2 stop the run, 3 step to the next line, anything else
// continue.  The stops themselves happen in the instrumented threads
// (engine/rtthrmap.cpp).
//
// Breakpoint records are RtLocation records of the object manager's perm
// sub-pool in the engine context's breakpoint list, which exists exactly
// while debugging is on.  A class handle is the group id (low word) and the
// class id (high word); a routine id is a routine-list id (bit 15 an event
// routine).  Lines are those of the routine's line entries, which are in
// code order: a line that the source places before an earlier one (a loop
// compiled with its test at the end) is found all the same.
#pragma once
#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Switches debugging on (any debugging on before is switched off first):
// an empty breakpoint list, the call-back and its data stored, the object
// manager in mode 4 (its previous mode saved), the evaluation stack
// emptied, the halted flag cleared, the step line -1.  1.
int16_t RT_START_DEBUG(RtEngineContext* ctx, RtDebugCallback callback, void* data);
// Switches debugging off: the breakpoints go, the step flag is cleared, the
// saved mode comes back, the shared data of locked groups is restored, the
// halted flag is cleared and the loaded DLLs are closed.  1; 0 when
// debugging was off (nothing changes then).
int16_t RT_STOP_DEBUG(RtEngineContext* ctx);
// Sets (set nonzero) or clears a breakpoint on a line of a routine.  The
// line moves to a line that has code: a line of a line entry stays; else the
// nearest entry line before it; with none before it, the first line with
// code after it.  Setting adds a record (two equal ones may exist); clearing
// removes the first equal record.  1 done; 0 debugging off, the routine not
// found or without line entries, or no record to clear.
int16_t RT_BREAKPOINT(RtEngineContext* ctx, int16_t set, ObClassHandle cls, uint16_t routine, uint16_t line);
// 1 when a line entry of the routine has exactly that line, else 0 (also
// for a routine that cannot be found).
int16_t RT_IS_LINE_EXECUTABLE(RtEngineContext* ctx, ObClassHandle cls, uint16_t routine, uint16_t line);

#ifdef __cplusplus
}
#endif
