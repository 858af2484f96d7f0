// otcall: every call a script makes.  The call opcodes hand over the
// routine reference (a constant of the calling routine) and the argument
// count; the call layer finds the routine, collects the arguments from the
// evaluation stack (ot/otargs.h), runs or calls it by its kind, and leaves
// whatever it returns in the return slot (ot/otreturn.h).  It never pops
// the evaluation stack: the arguments, and for an object call the object
// below them, stay where the compiled code pushed them.
//
// OtRoutineRef (8 bytes, a constant of the calling routine's pool):
//   0 routine index u16 (global and external: the routine symbol in the
//     class; object calls: the function index in the object's class)
//   2 class id u16 (0xC000: the class of the object itself)
//   4 name: constant reference of the function's name text
// The event reference of SM_EVENTCALL has the same layout (index -1: none).
//
// Routine kinds (bits 9-11 of a declaration's flags): 2 external function,
// 3 built-in acting on an object, 4 remote procedure, 5 external function
// that reads its own arguments, any other a script routine.
//
// Every call entry answers 1 when the call ran and 0 when it failed (the
// caller ends the running script); the errors it reports come first: 502
// call on an object slot -1, 521/544 lookup by name and signature failed,
// 524 argument count differs from the declaration, 514 and up from the
// external-call layer.  A call while the run is halted (engine halted flag)
// fails.
//
// OT_FUNC_CALL is the entry of the grid engine: it builds its own argument
// list from plain pointers, described by an ObFuncCallInfo (ob/obtyperecs.h)
// that OB_FUNC_SEARCH filled: where-found 0 a built-in, 1 an external
// function of the application object, 2 a global function; its routine
// symbol names the declaration.  Arguments of type string, double, date,
// time and datetime are copied into the result sub-pool, int, uint,
// boolean, char (16 bits), long, ulong and real (32 bits) read by value;
// any other listed type is refused (null result).  The result is the return
// slot's value (a double or decimal behind its own block of the result
// sub-pool), or null when the call failed.
#pragma once
#include "ob/obgroups.h"
#include "ob/obtyperecs.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct OtRoutineRef {
  uint16_t index;
  uint16_t class_id;
  ObConstRef name;
} OtRoutineRef;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(OtRoutineRef) == 8, "OtRoutineRef is 8 bytes");
#endif

uint16_t ot_process_globfunccall(ObContext* ctx, ObConstRef ref, uint16_t count);
uint16_t ot_process_sysfunccall(ObContext* ctx, uint16_t index, uint16_t count);
uint16_t ot_process_dotfunccall(ObContext* ctx, ObConstRef ref, uint16_t count);
uint16_t ot_process_dllfunccall(ObContext* ctx, ObConstRef ref, uint16_t count);
OtValue* OT_FUNC_CALL(ObContext* ctx, ObFuncCallInfo* info, void** args);

// Internal steps, shared with the call opcodes.
// The arguments of a call of the declaration (null: none declared) as a
// value array and an lvalue array (temp sub-pool), null when count is 0 or
// a by-reference argument holds no reference.
OtValue* ot_collect_call_args(ObContext* ctx, ObGroup* group, const ObFuncDecl* decl, uint16_t count,
                              uint16_t** lvalues);
// Runs the script routine (symbol in the class entry of the group) with the
// top count entries as its arguments; rt_exec_pcode's result.
uint16_t ot_run_script_routine(ObContext* ctx, ObGroup* group, ObClassEntry* entry, uint16_t symbol,
                               const ObFuncDecl* decl, uint16_t count);
// Calls built-in number `builtin` with the top count entries as its
// current argument list; its result, 0 when the run was halted.
uint16_t ot_call_sysfunc(ObContext* ctx, uint16_t builtin, uint16_t count);
// The function index of the name on the class (and its ancestors) for the
// types of the top count entries; -1 (0xFFFF) with the reason
// (OB_FREF_*) when there is none.  Group and class become those of the
// class that declares it.
uint16_t ot_find_func_by_signature(ObContext* ctx, ObGroup** group, uint16_t* class_id, const char* name,
                                   uint16_t count, uint16_t* reason);
// The dispatchers of external (kind 2), arglist (kind 5) and remote (kind
// 4) functions, given the declaring group and class entry and the routine
// table entry of the declaration.  An arglist function is called as a far
// pascal function of (engine context, count) with the arguments as the
// current argument list; it answers 0 when it cannot be resolved.
uint16_t ot_call_dll_function(ObContext* ctx, ObGroup* group, ObClassEntry* entry, ObFuncListEntry* routine,
                              ObInstId instance, uint16_t count);
uint16_t ot_call_arglist_function(ObContext* ctx, ObGroup* group, ObClassEntry* entry, ObFuncListEntry* routine,
                                  uint16_t count);
uint16_t ot_call_remote_function(ObContext* ctx, ObGroup* group, ObClassEntry* entry, ObFuncListEntry* routine,
                                 ObInstId instance, uint16_t count);
// Trace lines under category 30: "%s %s for class %s, lib entry %s\n" and
// "%s %s\n" with the built-in's script name, names in upper case.
void ot_trace_routine_call(ObContext* ctx, const char* text, const char* name, ObGroup* group,
                           uint16_t class_id);
void ot_trace_sysfunc_call(ObContext* ctx, const char* text, uint16_t builtin);

#ifdef __cplusplus
}
#endif
