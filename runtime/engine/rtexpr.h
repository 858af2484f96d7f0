// rtexpr: stored expressions and the class lookup for creation.
//
// An embedded SQL statement keeps, per host variable, a small compiled
// expression in its routine's constant pool.  The SQL layer runs it here to
// read an input value or to find the variable that receives a fetched
// column.  The expressions run through the executor, nested in the running
// script's own call, on the same evaluation stack.
//
// Stored expression (a constant, reached by a 32-bit constant reference):
//   0 length u16 (p-code bytes)   2 lines u16 (0)   4 depth u16 (the most
//   stack entries the code needs)   6 the p-code words, leaving one value
//   (or one reference) on the stack.
// A run builds a zeroed ObPcodeBlock on the machine stack with the length,
// line count, depth and the code pointer (constant + 6); its thread is
// freed after the run.
//
// The class in whose context an expression runs is the running script's:
// the object manager's current group and the class word the executor sets
// (the low engine word).
//
// A stored lvalue is never kept as a pointer into the evaluation stack: the
// popped entry's lvalue is copied out, and a store re-runs the expression
// so that its cell is resolved just before the store
// (ot_store_stored_lvalue).
#pragma once
#include "ob/obtables.h"
#include "ot/otrecs.h"
#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct OtStoredExprHeader {
  uint16_t length;  // p-code bytes
  uint16_t lines;   // line-table entries (0)
  uint16_t depth;   // greatest evaluation-stack need
} OtStoredExprHeader;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(OtStoredExprHeader) == 6, "OtStoredExprHeader is 6 bytes");
static_assert(offsetof(OtStoredExprHeader, lines) == 2 && offsetof(OtStoredExprHeader, depth) == 4,
              "OtStoredExprHeader offsets");
#endif

// Runs the stored expression of the constant reference (current group's
// pools) and pops its value.  The out value receives it with independent
// data: a double or decimal in a new 8- or 16-byte block of the result
// sub-pool, constants, shared structures and arrays copied.  Returns the
// popped entry (valid only until the next push) or null when the run did
// not end normally (an error answered with unwind, a halt, a missing
// constant, an empty stack).
OtStackEntry* ot_eval_stored_expr(ObContext* ctx, ObConstRef ref, OtValue* out);

// Runs the stored expression and pops the reference it leaves: the target
// cell (the far pointer the entry holds), null when the run failed or left
// no reference.  The entry's lvalue is copied into *lvalue.  The cell is
// valid only until the next evaluation; for a store use
// ot_store_stored_lvalue.
OtValue* ot_eval_stored_lvalue(ObContext* ctx, ObConstRef ref, OtLvalue* lvalue);

// Resolves the stored lvalue and at once stores the source into its cell
// (OT_SET_LVALUE with the lvalue's group, then the field report for a
// field or field item).  0 when the expression gave no cell (the source is
// left to the caller), else the store's result.
uint16_t ot_store_stored_lvalue(ObContext* ctx, ObConstRef ref, OtValue* source, uint16_t class_check);

// The same run for a block the caller provides, in the given group (record
// and id) and class entry: double and decimal results are given owned
// copies; the block's thread is freed afterwards.
OtStackEntry* OT_EVAL_EXPR(ObContext* ctx, ObGroup* group, int16_t group_id, ObClassEntry* cls,
                           ObPcodeBlock* block, OtValue* out);

// The class to instantiate for a creation by name in the class (group,
// class_id): the name as the group sees it, else among the ancestors of the
// primary class, an inherited (secondary) class then being declared in the
// primary class's group.  Out group and class (0xC000: no class of that
// name exists any more).  Always 1.
uint16_t ot_find_new_class(ObContext* ctx, ObGroup** group, uint16_t class_id, const char* name,
                           ObGroup** out_group, uint16_t* out_class);

#ifdef __cplusplus
}
#endif
