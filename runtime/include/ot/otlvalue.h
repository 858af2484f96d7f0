// otlvalue: lvalues and assignment: storing values through an OtLvalue and
// assigning instance references with their place records.
//
// OT_SET_LVALUE moves the source's data into the target (the caller must not
// free it afterwards): an array target takes an array source's items (a
// text source becomes a char array first); a null source releases the
// target and sets its null bit; otherwise the value is converted to the
// target's type (numbers through the value readers, char and string both
// ways, a fixed-size blob kept at its size), the old content is released and,
// for an instance reference with an lvalue, the place is recorded on the
// instance.  An any target takes the source's type.
#pragma once
#include "ob/obgroups.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when stored; 0 when a failed class check asks the script to unwind.
// With the class check on, an instance of a class that does not descend
// from the target's class raises 523; answered with continue, the result is
// 1 but nothing is stored.  A value the target's type cannot hold and that
// has no conversion (a char into a date, a string into a blob...) is not
// stored either: its data is freed and 540 names both types (answer 1: the
// result is 1, answer 0: 0).
uint16_t OT_SET_LVALUE(ObContext* ctx, int16_t group, OtValue* target, OtValue* source, OtLvalue* lvalue,
                       uint16_t class_check);
// The write-back of a by-reference argument: the lvalue is that of the
// evaluation-stack entry the argument record's third word indexes (none
// when out of range); stored with its group, class check off; then the
// field report for kind 0 when the target is not null.  Always 1.
uint16_t OT_SET_LVALUE_DATA(ObContext* ctx, OtValue* target, const uint16_t* argument, OtValue* source);
// Creation of an object into a variable.  The argument record's third word
// indexes the evaluation-stack entry whose lvalue describes the target (its
// group word names the group, -1 the current one).  The creation instance id
// goes unchanged to the object manager (all bits set: none).  The new
// instance is stored with OT_SET_LVALUE; when the group check flag of the
// engine context is on during a run, the class chain is validated first.
// An instance that is created but not stored (chain invalid, class check
// failed) is destroyed, and the result's slot is -1 (the target unchanged).
// AT_LVAL: the target's own class, no class check.  WITH_NAME: the class of
// that name as the group sees it, class-checked (523); an unknown name
// raises 522.  Both return `out`, which receives the instance id.
ObInstId ot_create_obinst_for_lvalue(ObContext* ctx, ObGroup* group, uint16_t class_id, OtValue* target,
                                     const uint16_t* argument, ObInstId creation, uint16_t class_check);
ObInstId* OT_CREATE_OBINST_AT_LVAL(ObContext* ctx, OtValue* target, const uint16_t* argument, ObInstId creation,
                                   ObInstId* out);
ObInstId* OT_CREATE_OBINST_WITH_NAME(ObContext* ctx, OtValue* target, const uint16_t* argument, const char* name,
                                     ObInstId creation, ObInstId* out);
// OT_SET_LVALUE with the lvalue's group, then the field report when it gave
// 1, the kind is 0, the mode is not 3 and the target is not null.
uint16_t ot_set_lvalue_notify(ObContext* ctx, OtLvalue* lvalue, OtValue* target, OtValue* source,
                              uint16_t class_check);
// 1 when the instance (slot -1 passes) is of the target class or descends
// from it, else 523 naming both classes and its answer (1 continue, 0
// unwind); a failing ancestor lookup's status is answered as it stands.
uint16_t ot_check_object_class(ObContext* ctx, ObInstId source, uint16_t target_class, int16_t target_group);
// The same, telling through `passed` whether the class matched (false also
// when 523 was answered with continue).
uint16_t ot_class_check(ObContext* ctx, ObInstId source, uint16_t target_class, int16_t target_group,
                        bool* passed);
// The names error 523 gives: the instance's class and the target class, each
// as its group's type table records it ("" when not found).
void ot_object_class_names(ObContext* ctx, ObInstId source, uint16_t target_class, int16_t target_group,
                           const char** inst_name, const char** target_name);
// The report of a store through an lvalue to the window layer: only kind 0,
// not in mode 3, not when the stored value (when given) is null; an item
// through FN_FIELDITEMUPDATE, else FN_FIELDUPDATE.
void ot_report_store(ObContext* ctx, const OtLvalue* lvalue, const OtValue* stored);
// Numeric conversion of a non-null source to a numeric target type: the new
// storage kind and 4 data bytes (a double or decimal in a new block of the
// result sub-pool); the source's owned data is freed.
void ot_convert_numeric_to_type(ObContext* ctx, uint16_t type, OtValue* source, uint16_t* kind, uint32_t* data);
// Brings a decimal in place to the places held in the low five bits of a
// target's flags word; nothing when they hold 31 (no places fixed).
void ot_set_decimal_places(ObContext* ctx, uint16_t target_flags, void* decimal);
// Records the cell that now names an instance with the instance (a 16-byte
// place record in the instance's group sub-pool, from the lvalue).
void ot_record_instance_ref(ObContext* ctx, OtValue* cell, OtLvalue* lvalue);
// Moves an instance reference into a cell, keeping the place records.
void ot_assign_obinst_ref(ObContext* ctx, OtValue* target, void* place, OtValue* value);
// 1 when `cell` is a live variable cell: a local of the running routine, a
// shared variable of the running group, or the cell the lvalue names (a
// shared or global variable of its group, a local of the routine of its
// run-stack entry, a field of its instance); 0 for any other address.  The
// stores through a reference entry check its data word with this, since a
// damaged block can leave any word there.
int ot_lvalue_names_cell(ObContext* ctx, const OtLvalue* lvalue, const OtValue* cell);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include "ob/obtables.h"
// The cell is one of the set's entries, by its address alone (the quick
// half of ot_lvalue_names_cell, for callers that check the running
// routine's locals and group's shared variables inline).
inline bool ot_cell_of_set(const ObLookSym* set, const OtValue* cell) {
  const ObLookupTable* t = set ? set->lookup : nullptr;
  if (!t || !t->entries || !t->count) return false;
  uintptr_t first = (uintptr_t)&t->entries[0].value, at = (uintptr_t)cell;
  if (at < first) return false;
  uintptr_t off = at - first;
  return off % sizeof(ObLookupEntry) == 0 && off / sizeof(ObLookupEntry) < t->count;
}
#endif
