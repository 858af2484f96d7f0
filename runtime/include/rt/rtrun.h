// rtrun: the life of a run, halting a run from outside, and nested run
// contexts.
//
// A run is the time in which an application's scripts execute: kvfuncs' run
// entry starts it before the application object is created (RT_START_RUN)
// and stops it after the message loop has ended (RT_STOP_RUN).  The library
// manager is told of both (kvlibmgr ordinals 31 and 32, with the
// object-manager context and the storage context).
//
// A run context is a second object-manager context and engine context for
// the same task, made by a development tool so that it can run an
// application while its own objects stay loaded.  It shares the outer
// object manager's client, perm and temp sub-pools and its system type
// group, has a result sub-pool, a library list (a copy of the outer one) and
// a group table of its own, and receives freshly compiled copies of the
// outer groups that are marked for compiling (a group changed since it was
// last written: its modified word is set; every other group the run reads
// from its library as usual).  While it exists it is the task's current
// engine context; task pointer 1 holds the outer engine context.
//
// Halting from outside (RT_EXTERNAL_HALT) ends the run's windows, sets the
// halted and closing flags and returns 0 to its caller; it does not jump.
// The execution that is running ends at its next instruction (and each
// execution around it when control comes back to it): the executor
// instruments its thread (see rt/rtexec.h, rt_halt_current_execution).
#pragma once
#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Starts a run: the object manager goes into its running state with an
// empty evaluation stack, the halted, closing and terminated-by-error flags
// are cleared, the library manager is told (ordinal 31).  1.
int16_t RT_START_RUN(RtEngineContext* ctx);
// Stops a run: the library manager is told (ordinal 32); the connected
// transactions end, the last connected first (committed, or rolled back
// when a run-time error terminated the application, rt_run_end_commits);
// the object manager leaves the running state and restores the shared data
// of locked groups; the unload counter, the halted and the closing flags are
// reset; the loaded DLLs are closed.  1.
int16_t RT_STOP_RUN(RtEngineContext* ctx);
// Halts the task's run: 0 halted, -1 the task has no engine context, -2 it
// is not executing p-code (nothing changes then).  Call it within the task
// that is halted.
int16_t RT_EXTERNAL_HALT(uint16_t task);
// A run context for the calling task (see above), made the task's current
// context; null when none could be made or a marked group did not compile
// (the new context is then deleted and the outer one is current again).
RtEngineContext* RT_CREATE_RUN_CONTEXT(RtEngineContext* outer);
// Deletes a context made by RT_CREATE_RUN_CONTEXT: its library list, group
// table (the groups loaded in it), result sub-pool and evaluation stack go;
// the outer engine context becomes the task's current one again.
void RT_DELETE_RUN_CONTEXT(RtEngineContext* ctx);
// Closes every DLL of the engine context's loaded-library list (OtDllCacheEntry,
// ot/otdll.h), frees the entries and the list; the field becomes null.
void rt_close_loaded_dlls(RtEngineContext* ctx);
// Compiles the marked groups of the outer context into the new one through
// the script compiler ("kvcompil.dll": cm_get_curr_this, cm_group_compile):
// 1 every group compiled, 0 a group could not be made or did not compile,
// or the compiler or one of its entries cannot be found.
uint16_t rt_compile_run_groups(RtEngineContext* outer, RtEngineContext* run);

// Ends every connected transaction of the engine context, the last
// connected first: commit 1 commits each, 0 rolls each back; their
// statements are freed and the list is emptied.  (The embedded-SQL layer
// defines it; until it does, a default that does nothing stands here: no
// transaction can be connected without that layer.)
void rtdb_end_all_transactions(RtEngineContext* ctx, uint16_t commit);
// Binds a transaction object to a session block its caller hands in (null:
// unbinds it).  Until the embedded-SQL layer is built a stand-in that binds
// nothing and answers 1 stands here.
int16_t RTDB_SET_TRANSACTION(RtEngineContext* ctx, ObInstId transaction, void* session, uint16_t autocommit);

#ifdef __cplusplus
}
#endif
