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
//   SM_ASSIGN_ANY             C takes V's type; never reports (an array
//                             value only into an array cell and back)
// The handlers with an out-of-line store first check V's type word: 0xC000
// (no value) ends the execution silently with result 0.
// P-code comes from library files, so R is not trusted: its data word must be
// a live variable cell (ot_lvalue_names_cell), an inline store goes only into
// a cell without out-of-line data, a number store only into a cell of the
// opcode's type; anything else raises 560 (sm_assign_refused).
#pragma once
#include "ot/otlvalue.h"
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
// C holds no out-of-line data that an inline store could spoil.
inline bool sm_inline_cell(const OtValue* c) {
  uint16_t kind = OT_VALUE_KIND(c);
  return kind != OT_KIND_POINTER && kind != OT_KIND_CONSTREF && kind != OT_KIND_INSTREF && !(c->flags & OT_FLAG_COMPLEX);
}

// The cell R's data word names; null when it names no live variable cell
// (a damaged block).  The running routine's locals and group's shared
// variables are recognised here, any other cell through R's lvalue.
inline OtValue* sm_reference_cell(ObContext* ob, OtStackEntry* r) {
  auto* c = (OtValue*)r->value.data.ptr;
  if ((ob->current_routine && ot_cell_of_set(&ob->current_routine->locals, c)) ||
      (ob->current_group && ot_cell_of_set(&ob->current_group->symbols, c)) || ot_lvalue_names_cell(ob, &r->lvalue, c))
    return c;
  return nullptr;
}
// C is null when R names no cell: the caller ends with sm_assign_refused.
inline SmAssignPair sm_pop_assign_pair(RtExecFrame* f) {
  OtStackEntry* v = rt_pop(f);
  OtStackEntry* r = rt_pop(f);
  return {v, r, sm_reference_cell(f->ob, r)};
}

extern "C" {
#endif

// The field report after a store through L (nothing for a null cell); only
// an lvalue of kind 0 (a field) reports, which is tested here inline.
static inline void sm_assign_report(RtExecFrame* f, const OtLvalue* lvalue, const OtValue* stored) {
  if (lvalue && lvalue->kind == 0) ot_report_store(f->ob, lvalue, stored);
}
// C's own block of n bytes for a number behind a pointer: a constant
// (kind 4) or a missing block is replaced by a new block of the result
// sub-pool (kind 3, the constant untouched); with `keep` the old number is
// copied into the new block (read in the group of the lvalue).
void* sm_own_number_block(ObContext* ob, OtValue* cell, uint32_t n, int16_t group, int keep);
// The n bytes of C's number: an owned block, or a constant wholly inside
// the pool of the group (lvalue's) or the running routine; null otherwise.
const void* sm_number_data(ObContext* ob, int16_t group, const OtValue* c, uint32_t n);
// A store refused (a reference entry that names no cell, a cell of another
// type than the opcode's): 560; answered with continue, the execution goes
// on with the entries popped (V's owned data freed; V null for a step),
// else it ends with 0.
int32_t sm_assign_refused(RtExecFrame* f, OtStackEntry* v);

#ifdef __cplusplus
}
#endif
