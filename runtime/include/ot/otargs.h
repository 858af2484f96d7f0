// otargs: the argument list of a built-in call.  Before a built-in (or an
// external function that reads its own arguments) runs, the call layer
// collects the arguments from the evaluation stack into a list and makes it
// current in the ObContext; the function then fetches its arguments one by
// one, in declaration order, through the getters below, and writes a
// by-reference argument back with OT_SET_LVALUE_DATA (ot/otlvalue.h).
//
// OtArgList (12 bytes, the field `arglist` of ObContext, ot/otrecs.h):
//   off size field
//   0   4    values: N argument records (OtValue), null without arguments
//   4   4    lvalue records: N records of three 16-bit words
//   8   2    next index: the argument the next getter reads (0 when made current)
//   10  2    count N of the call's arguments
//
// Argument record: by value (pass modes 1 and 2, and every argument beyond
// the declared count) a copy of the stack entry's value, its data owned by
// the record; by reference flags 0x0040 (bits 5-6 = 2) and data the address
// of another record (mode 0 the variable's cell, modes 3 to 7 the argument's
// evaluation-stack entry).
// Argument lvalue record: word 0 unused; word 1 pass kind (0 reference to a
// variable, 1 value, 3 reference to the stacked entry); word 2 the index of
// the argument's evaluation-stack entry from the stack base (its OtLvalue
// and group word are reached through it).
//
// Both arrays come from the temp sub-pool of the context.  A nested built-in
// call makes its own list current: the call layer keeps the previous list
// (ot_set_arglist hands it out) and puts it back after the call
// (ot_restore_arglist), so the outer built-in still reads its own arguments.
//
// Getters: the null flag (16-bit) is written 1 for a null or missing
// argument, else 0.  Every getter but OT_IS_ARG_AN_LVALUE and the three
// last ones advances the next index.  Without a list, or past its N
// arguments, every getter writes null flag 1 and returns 0 (a null pointer,
// 0.0 for the real and double getters, slot -1 for OT_GET_OBINSTARG) and
// does not advance.  The converting getters (INT, UINT, LONG, ULONG, DEC,
// FLOAT, DOUBLE) read nothing from a null argument: 0 (null pointer, 0.0)
// with null flag 1; they free a by-value argument's owned data once read
// (null or not).  A by-reference argument is read through its reference by
// the converting getters, and the referenced cell is never freed.
// OT_GET_NEXT_EVALED_ARG and OT_GET_NEXT_LVALUE_ARG return the record also
// for a null argument (writing back into a null variable is normal).
#pragma once
#include "ob/obgroups.h"
#include "ob/obtyperecs.h"

#ifdef __cplusplus
extern "C" {
#endif

// The argument's value record (by reference: the referenced record).  An
// argument of a type with top bits 2 that is an enumerated type takes its
// defining class's type word; a non-null char or char array becomes a
// string {0x0C80, 6, text in the result sub-pool} (a char array's items are
// freed).
OtValue* OT_GET_NEXT_EVALED_ARG(ObContext* ctx);
// 1 when the next argument was passed by reference; does not advance.
uint16_t OT_IS_ARG_AN_LVALUE(ObContext* ctx);
// The cell a by-reference argument refers to (a by-value argument: its own
// record) and, through `lvalue`, its 3-word lvalue record.
OtValue* OT_GET_NEXT_LVALUE_ARG(ObContext* ctx, uint16_t** lvalue);
// Raw readers of the record's data, unchanged and not freed.
uint16_t OT_GET_SIMPLE_INTARG(ObContext* ctx, uint16_t* is_null);
uint32_t OT_GET_SIMPLE_LONGARG(ObContext* ctx, uint16_t* is_null);
uint32_t OT_GET_PTRARG(ObContext* ctx, uint16_t* is_null);
// Converting readers (ot/otvalue.h readers), the data freed afterwards.
int16_t OT_GET_INTARG(ObContext* ctx, uint16_t* is_null);
uint16_t OT_GET_UINTARG(ObContext* ctx, uint16_t* is_null);
int32_t OT_GET_LONGARG(ObContext* ctx, uint16_t* is_null);
uint32_t OT_GET_ULONGARG(ObContext* ctx, uint16_t* is_null);
// A new 16-byte decimal the caller frees (KVSTG_FREE), null for a null
// argument.
void* OT_GET_DECARG(ObContext* ctx, uint16_t* is_null);
float* OT_GET_FLOATARG(ObContext* ctx, float* out, uint16_t* is_null);
double* OT_GET_DOUBLEARG(ObContext* ctx, double* out, uint16_t* is_null);
// The 4 data bytes (group id, slot), nothing freed.
ObInstId* OT_GET_OBINSTARG(ObContext* ctx, ObInstId* out, uint16_t* is_null);
// The argument's data: null for a null argument; a char or char array a new
// string of the result sub-pool that the caller owns (the array's items
// freed); else OT_GET_VALPTR (no copy: not to be freed).
void* OT_GET_VALPTR_ARG(ObContext* ctx, uint16_t* is_null);
// The type of an argument, an enumerated type resolved to its defining
// class; the record is not changed.
uint16_t OT_GET_ENUM_ARG_TYPE(ObContext* ctx, OtValue* value, const uint16_t* lvalue);
// {group of the argument's stack-entry lvalue, the value's type word}.
ObClassHandle* OT_GET_CLASS_HNDL_FROM_LVALUE(ObContext* ctx, OtValue* value, const uint16_t* lvalue,
                                             ObClassHandle* out);
// Returns the word; does nothing else.
uint16_t OT_INIT_ARGLIST(ObContext* ctx, uint16_t word);

// The call layer's side.
// Collects the top n evaluation-stack entries as the arguments of a call
// whose declared parameters are `params` (declared of them; an argument
// beyond them is passed by value): the value array is returned and the
// lvalue array written to `lvalues`, both in the temp sub-pool.  Null (and
// nothing allocated) when n is 0, the stack holds fewer than n entries or a
// by-reference parameter (mode 0) finds no reference on its entry.
OtValue* ot_build_arglist(ObContext* ctx, uint16_t n, const ObFormalArg* params, uint16_t declared,
                          uint16_t** lvalues);
// The same for a built-in's call, which passes a by-reference parameter
// (mode 0) whose entry holds a value, not a reference, as a temporary: a
// copy of the value, by value (OT_IS_ARG_AN_LVALUE answers 0 for it), so a
// literal can stand there; a variable given there is passed by reference.
OtValue* ot_build_builtin_arglist(ObContext* ctx, uint16_t n, const ObFormalArg* params, uint16_t declared,
                                  uint16_t** lvalues);
// Frees both arrays (not the values they hold); the lvalue records that
// ot_build_arglist made lie in the values' block and go with it.
void ot_free_arglist(ObContext* ctx, OtValue* values, uint16_t* lvalues);
// Makes a list of n arguments current (next index 0); the list it replaces
// is written to `saved` (may be null).
void ot_set_arglist(ObContext* ctx, OtValue* values, uint16_t* lvalues, uint16_t n, OtArgList* saved);
// Makes a saved list current again, at the index where it stood.
void ot_restore_arglist(ObContext* ctx, const OtArgList* saved);
// Descriptors of the top n entries' types for the lookup of a function by
// its argument types: n pointers (bottom-most entry first) to 3-word
// descriptors {type, class-typed: the entry's lvalue group else -1, 0x0040 |
// the array bit as bit 3}, all in one block of the temp sub-pool (a kept
// block when one fits) that the caller frees with KVSTG_FREE or gives back
// with ob_give_kept; null when n is 0 or the stack holds fewer.
uint16_t** ot_describe_stack_args(ObContext* ctx, uint16_t n);

#ifdef __cplusplus
}
#endif
