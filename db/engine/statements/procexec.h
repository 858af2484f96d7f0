// Procedure and trigger bodies: the interpreter that runs a compiled body's
// statements, and the bindings of a trigger's REFERENCING names.
//
// A row operation fires a trigger through proc_trigger_enter (the OLD and
// NEW names bound to the row's values, or the operation's transition tables
// given the names of a statement trigger), proc_run_trigger_body (on a stack
// of its own) and proc_trigger_leave (NEW values a BEFORE row trigger
// assigned go back into the new row, the bindings removed).
//
// The interpreter runs a body level by level (one ProcActivation per level,
// procdef.h): statements in order, compound statements (BEGIN ... END) as
// inner levels, ATOMIC levels under an undo mark of their own that is rolled
// back when an error leaves them, EXCEPTION handlers (WHEN name, where the
// name is declared FOR SQLSTATE 'ccccc' by the level or an enclosing one,
// and WHEN OTHERS) matched against the SQLSTATE text of an error, ON
// EXCEPTION RESUME (a SET or compound statement after a failing statement
// runs with the error still pending, so that it reads SQLCODE and SQLSTATE;
// once read, the error is cleared and the body goes on).  An error no handler
// takes ends every level: the failing statement's text and a line feed
// become the traceback (traceback()), and the trigger's row operation fails
// with it.  Every other statement goes to the statement executor; a body
// runs with the authority of its definer (for a trigger, the table's
// creator).
//
// Statuses: 42W04 (-131) "procedure is no longer valid" for a body that did
// not parse (its row operation fails, the row unchanged); 42W29 (-274) a
// trigger nested past PROC_NESTING_LIMIT levels, or fewer than 21 cache
// buffers free at trigger entry; 42W14 (-260) a handler names an exception
// no level declares; 53008 (-191) SET of a row name that cannot be assigned
// (OLD, or NEW outside a BEFORE row trigger); 57014 (-299) the request was
// cancelled while a body ran.
#pragma once
#include <stdint.h>

#include "engine/catalog/procdef.h"
#include "engine/base/status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DmlOperation;
struct StatementContext;
struct StatementRecord;
struct Value;
struct ListNode;

#define PROC_STATUS_NOT_VALID SQLSTATE5('4', '2', 'W', '0', '4')       // -131
#define PROC_STATUS_NO_EXCEPTION SQLSTATE5('4', '2', 'W', '1', '4')    // -260
#define PROC_STATUS_NOT_ASSIGNABLE SQLSTATE5('5', '3', '0', '0', '8')  // -191
#define PROC_STATUS_CANCELLED SQLSTATE5('5', '7', '0', '1', '4')       // -299
#define PROC_STATUS_NO_ARGUMENT SQLSTATE5('3', '7', '5', '0', '5')     // -154
#define PROC_NOT_VALID_TEXT "procedure is no longer valid"

// Trigger bodies nest (a trigger whose body changes a table fires that
// table's triggers, each level on a stack of its own) at most this deep.
#define PROC_NESTING_LIMIT 16
// The least number of unfixed cache buffers a trigger needs to start.
#define PROC_FREE_BUFFERS 21
// Connection procedure flags: the status of the previous statement was read.
#define PROC_STATUS_EXAMINED 0x04

// ---- Triggers --------------------------------------------------------------------
int16_t proc_trigger_enter(TriggerDef* trigger, struct DmlOperation* op);
void proc_run_trigger_body(ProcedureDef* definition);
void proc_trigger_leave(TriggerDef* trigger, struct DmlOperation* op);

// ---- Calls -------------------------------------------------------------------------
// Starts a call of the definition: its activation, the caller's state kept
// in the call's scope, the running procedure, the definer's authority, the
// next level; the arguments (a CallArgument list, by name or in order) bound
// to the parameters as variables of the body's level (37505, -154, naming
// the procedure for a missing argument of a parameter that is not OUT;
// -261 for a parameter name used twice); an argument that is a plain name is
// where an OUT or INOUT value goes back.  A return target (a name) gets a
// variable named like the procedure, of type int, unless the first
// parameter is the return value.  0 after an error (the call ended).
int16_t proc_call_start(ActivationPair* out, ProcedureDef* definition, void* return_target, void* args);
// Ends it: OUT and INOUT values (a SQLSTATE or SQLCODE parameter: the
// previous statement's) go back to the variables the arguments named and to
// the next entries of the output descriptor (07002, -182, past its count),
// the parameter variables go, the caller is restored.
void proc_call_end(ActivationPair pair, void* return_target, uint32_t descriptor);
void proc_interpret(ActivationPair pair, uint32_t descriptor);

// The procedure a CALL names (a CallRecord), among the candidate owners of
// the name (the written owner, else the current user's), with one use:
// null with the lookup's status in *out (-265 when no owner has it).
// proc_find_or_fail stores a missing procedure as 52W09 (-265) with the
// name, any other lookup status as it is.
ProcedureDef* proc_find(void* call, Status* out);
ProcedureDef* proc_find_or_fail(void* call);

// DESCRIBE of a CALL (the request layer's describe): from entry `first` of
// the output descriptor, an int entry named like the procedure for the
// value a CALL assigns (indicator value 0x8000; not when the first
// parameter is the return value), then one entry per OUT (0x8000), INOUT
// (0xC000) or RESULT (0) parameter (a return-value parameter only when the
// call assigns): the parameter's type, length (dates and times the length
// of their format option's text) and name.  Entries past the descriptor's
// count are skipped.  The next entry number (first after an error).
uint16_t proc_describe_params(void* call, uint32_t descriptor, uint16_t first);
// For every argument of the CALL that is a host parameter, its entry of the
// input descriptor gets the indicator value of its parameter: 0x9000 the
// return target and OUT, 0xD000 INOUT, 0x5000 IN.
void proc_describe_call_args(void* call, uint32_t descriptor);

// The result columns of the procedure a CALL names (its RESULT parameters):
// a list of the front end's column definitions (class 1: name, data type) in
// the heap of `owner`, or null (no procedure tables, no such procedure, none
// of mode 1; no status is left).
void* proc_describe_result(void* call, const void* owner);
// After a statement's parse (not on the system connection): a CREATE
// PROCEDURE without a result-set list takes the result columns of the first
// CALL of its body that yields some.  A body holding a query is left alone
// (describing a select belongs to the statement layer).
void proc_derive_result_columns(struct StatementRecord* root);

// ---- Row names for the binder and SET --------------------------------------------------
// The value of qualifier.column when the qualifier is the REFERENCING name
// of a running trigger (innermost first): a constant of the context holding
// the row's value now; null when no binding has that name.
struct Value* proc_binding_value(struct StatementContext* context, const char* qualifier, const char* column);
// UPDATE(column) inside a trigger body: 1 when the firing row operation
// assigns the column (an insert assigns every column), 0 otherwise or
// outside a body.
int16_t proc_update_test(const char* column);
// SET qualifier.column = expression inside a trigger body (the SET node):
// 1 when the qualifier names a row binding (done, or refused with -191), 0
// when it names none (the statement is left to the executor).
int16_t proc_set_correlation(void* set_node);

// ---- traceback() -----------------------------------------------------------------------
// Writes the traceback text into the function's node: 1; 0 (NULL) while no
// body has failed on the connection.
int16_t proc_fn_traceback(struct Value* node);
// The connection's previous body statement's status (SQLCODE, SQLSTATE); 0
// outside a body.  Reading it marks the status examined.
Status proc_previous_status(void);

#ifdef __cplusplus
}
#endif
