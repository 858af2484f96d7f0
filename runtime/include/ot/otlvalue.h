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
uint16_t OT_SET_LVALUE(ObContext* ctx, int16_t group, OtValue* target, OtValue* source, OtLvalue* lvalue,
                       uint16_t class_check);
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

#ifdef __cplusplus
}
#endif
