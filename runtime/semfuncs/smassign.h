// smassign: the typed assignment opcodes.  Each pops the value entry V (the
// top) and the reference entry R below it (data: the target cell C; its
// lvalue L says where C lives), stores V into C moving V's out-of-line data
// into C, and reports a changed field of a window or control (L's kind 0,
// not in mode 3, the stored value not null) once, after the store.
//
//   SM_ASSIGN_INT/UINT/ENUM   C's null bit and low data word
//   SM_ASSIGN_LONG/ULONG/FLOAT C's null bit and 4 data bytes
//   SM_ASSIGN_DEC / _DOUBLE   into C's own 16 / 8-byte block (a constant or
//                             missing block replaced by a new one); decimal
//                             places of the declaration kept
//   SM_ASSIGN_BINARY          a blob of V's (moved when V owns it, copied
//                             otherwise), cut or padded to a fixed size
//   SM_ASSIGN_STRING / _TIME  C's old data freed, V's moved (a text V does
//                             not own is copied); a null V leaves C null
//                             with a null pointer
//   SM_ASSIGN_OBJECT          instance reference, a structure copied
//   SM_ASSIGN_ANCESTOR        class-checked reference (523; continued: C
//                             is left unchanged)
//   SM_ASSIGN_ARRAY           the array assignment of the object tools
//   SM_ASSIGN_ANY             C takes V's type; never reports
// The handlers with an out-of-line store first check V's type word: 0xC000
// (no value) ends the execution silently with result 0.
#pragma once
#include "ot/otrecs.h"
#include "rt/rtexec.h"

#ifdef __cplusplus
// The two entries of an assignment popped: the value V (the top), the
// reference R below it and the target cell C that R names.
struct SmAssignPair {
  OtStackEntry* v;
  OtStackEntry* r;
  OtValue* c;
};
inline SmAssignPair sm_pop_assign_pair(RtExecFrame* f) {
  OtStackEntry* v = rt_pop(f);
  OtStackEntry* r = rt_pop(f);
  return {v, r, (OtValue*)r->value.data.ptr};
}

extern "C" {
#endif

// The field report after a store through L (nothing for a null cell).
void sm_assign_report(RtExecFrame* f, const OtLvalue* lvalue, const OtValue* stored);
// C's own block of n bytes for a number behind a pointer: a constant
// (kind 4) or a missing block is replaced by a new block of the result
// sub-pool (kind 3, the constant untouched); with `keep` the old number is
// copied into the new block (read in the group of the lvalue).
void* sm_own_number_block(ObContext* ob, OtValue* cell, uint32_t n, int16_t group, int keep);

#ifdef __cplusplus
}
#endif
