// smarrcmp: comparison of whole arrays (SM_EQ_ARRAY, SM_NE_ARRAY) and of
// object references (SM_EQ_OBINST, SM_NE_OBINST), by identity or, for
// embedded instances, field by field.
//
// The deep comparison carries a null flag owned by the opcode: it starts
// clear, a field pair in which either cell is null sets it, and every walk
// stops once it is set; the result is then a null boolean.
//   arrays     equal when the item counts are equal and every item pair is
//              equal; two empty arrays are equal.  The kind of comparison is
//              chosen once from the left array's first item: object
//              references compare by value (embedded, flags bit 1) or by
//              reference, other items by type.  The items' own null bits
//              are not consulted: a null item compares by its stored bytes.
//   instances  embedded (bit 1 of the left reference): equal when the field
//              counts are equal and every field pair is equal (array fields
//              item by item, nested embedded instances recursively); two
//              references naming no instance (slot 0xFFFF, or a free slot)
//              are equal, one such reference is unequal to any instance.
//              Otherwise the two 32-bit references must be equal.
//   cells      by the left cell's type: 16-bit inline values (int, uint,
//              boolean, char, enumerated) their words; long, ulong 32 bits;
//              real and double exactly; decimal by the decimal module;
//              strings byte for byte; blobs lengths and bytes; dates days,
//              times whole seconds, datetimes both.  Out-of-line data is
//              reached through the data pointers; two null pointers are
//              equal, one null pointer unequal, and neither is dereferenced.
//              Other types (any, cursor, dbproc, basictype, objhandle) are
//              equal when storage kind and the 4 data bytes are equal.
// Nothing is released: the cells stay their arrays' and instances'.
#pragma once
#include "ob/obgroups.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when equal, 0 when not; meaningless once the null flag is set.
uint16_t sm_value_equal(ObContext* ob, OtValue* left, OtValue* right, uint16_t* null_flag);
uint16_t sm_array_equal(ObContext* ob, OtValue* left, OtValue* right, uint16_t* null_flag);
uint16_t sm_struct_equal(ObContext* ob, OtValue* left, OtValue* right, uint16_t* null_flag);

#ifdef __cplusplus
}
#endif
