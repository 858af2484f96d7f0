// smpush: the 42 push opcodes.  Each puts one OtStackEntry on the evaluation
// stack (the handler protocol of rt/rtexec.h; the handler symbols are
// declared there from rt/rtopcodes.def).
//
// Variables (operand: the variable's index):
//   source                        value+lvalue  reference  double  decimal  any
//   local i                            27          282       332     333    367
//   shared i of the running group      28          283       334     335    368
//   global named by local i            44          284       336     337    369
//   argument by reference in local i   45          285       338     339    370
//   global named by shared i           46          286       340     341    371
// - value: the cell as it stands (a string keeps pointing at the variable's
//   text) with its lvalue: kind 2 for a local (group, class | routine << 16 of
//   the run-stack entry, index), kind 1 for a group variable (group, index),
//   the caller's lvalue for an argument by reference.  A cell not yet
//   prepared (bit 7) is prepared first and bit 7 cleared.  In a run without
//   window updates (object-manager mode 3) locals and shared variables are
//   read as they stand and only the lvalue's group is set.
// - reference: the same with the data replaced by the cell's address.
// - double / decimal: the 8 / 16 bytes copied into the entry's inline
//   storage, the data pointing there, flags 0x0080 (a null variable: zeros,
//   flags 0x0180; the decimal zero is sixteen 0 bytes), no lvalue.
// - any: type 4 as the double copy, type 5 as the decimal copy, every other
//   type as the value form, then the pushed value owns its data.
// A missing variable array or cell ends the execution with 0, no message.
//
// Constants (bit 7 set in every value built; lvalue group = running group):
//   47 INT 0x0480/1, 48 UINT 0x0480/9, 57 BOOL 0x0480/7, 58 ENUM 0x0480/type
//   (group: the system types), 49 LONG 0x1C80/2, 50 ULONG 0x1C80/10, 52 FLOAT
//   0x0880/3 (low word first), 56 STRING 0x1080/6, 55 DATE 0x1080/12, 54 TIME
//   0x1080/13 (the constant reference), 53 DOUBLE 0x0080/4 and 51 DEC 0x0080/5
//   (fetched into the inline storage; a reference that names nothing gives
//   a null), 29 CONST_REF flags 0, the raw reference.
// Objects: 30 THIS (the current instance; none ends with 0), 31 PARENT (its
// owner; errors 502 no instance, 543 no owner: on "continue" a null instance
// reference is pushed), 32 PRIMARY (the outermost owner).  Flags 0x1880, type
// the class id, data group and slot, lvalue group the class's group.
// 292 RESULT: the result area's first entry.
#pragma once
#include "ob/obgroups.h"
#include "ob/obtyperecs.h"
#include "rt/rtexec.h"

#ifdef __cplusplus
// The lvalue a value or reference push of local or shared variable i writes
// into its entry, field by field (kind 2 with the run-stack entry's group,
// class and routine, or kind 1 with the running group).
inline void sm_push_variable_lvalue(ObContext* ob, bool shared, uint16_t i, OtLvalue* lv) {
  lv->item = 0;
  lv->index = i;
  lv->item_index = 0;
  ObRunStackEntry* run = ob->current_run_entry;
  if (shared || !run) {
    lv->kind = shared ? 1 : 2;
    lv->group = ob->current_group ? ob->current_group->id : OB_NO_GROUP;
    lv->owner = 0;
  } else {
    lv->kind = 2;
    lv->group = run->group;
    lv->owner = (uint32_t)run->class_id | ((uint32_t)run->symbol << 16);
  }
}
#endif
