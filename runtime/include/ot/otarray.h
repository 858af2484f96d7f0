// otarray: the engine's whole-array operations: array definitions, copies
// and assignment of arrays between groups, resetting an array variable,
// freeing an array value, reading its item storage from outside, char
// arrays, chars and strings; and the copy of a value's data.
//
// Array value: an OtValue with flag bit 13; data low word the group id of
// the array slot (-1 the current group), high word the slot (bit 15 a slot
// of the group's own complex table, clear the current routine's; -1 none).
// Item storage: a 4-byte header, then one 8-byte cell per item.  A char
// array's items are {0x0480, 18, the character}.
#pragma once
#include "ob/obgroups.h"
#include "ob/obtyperecs.h"

#ifdef __cplusplus
extern "C" {
#endif

// Writes dimensions and kind, and the bound for kinds 0 to 2.
void OT_SET_ARRAYDEF(ObContext* ctx, ObArrayDef* def, uint16_t dimensions, uint16_t kind, uint32_t bound);
// The item storage (header first) of the array a value names; the count out
// the low 16 bits of its item count.  The storage stays the array's.
void* OT_GET_ARRAY_VALUES(ObContext* ctx, OtValue* array, uint16_t* count);
// The variable rebuilt as a fixed array of n fresh default items; 1.
uint16_t OT_RESET_ARRAY(ObContext* ctx, OtValue* cell, uint32_t count);
// Frees the items of the array a value names and frees its slot.
void OT_FREE_ARRAY(ObContext* ctx, OtValue* array);
// A new array slot for a value: one fixed dimension of count items held in
// the given storage, in the current routine's table when one is open, else
// the group's.
void ot_reset_array_to_decl(ObContext* ctx, ObGroup* group, uint16_t item_type, uint16_t item_flags,
                            void* storage, uint32_t count, OtValue* value);
// Makes the cell own an independent copy of what it refers to.
void ot_copy_value(ObContext* ctx, int16_t source_group, OtValue* value, uint16_t copy);
// A new array in the target group copied from (group, slot): its reference
// (group id, slot; bit 15 of the slot with the group-level flag); slot -1
// when there is no source or no free slot.  A nonzero type replaces the
// item type.
uint32_t ot_copy_array(ObContext* ctx, int16_t source_group, int16_t source_slot, ObGroup* target,
                       ObComplexTable* table, uint16_t group_level, uint16_t copy, uint16_t type);
// The target array takes the source array's items and bounds (moved, not
// copied); the source slot is freed.  1 on success, 0 when either is missing.
// Numeric items are converted to the target's item type and places.
// Items of object references are given the target's item type and recorded
// for the lvalue (may be null), one place per item.
uint16_t ot_assign_array(ObContext* ctx, OtValue* target, OtValue* source, int16_t source_group,
                         OtLvalue* lvalue);
// Gives every item the item type and records each instance reference with a
// copy of the lvalue naming that item.
void ot_restamp_array_items(ObContext* ctx, ObArrayDesc* desc, uint16_t item_type, OtLvalue* lvalue);
// Converts the non-null items of an array to a new numeric item type; new
// decimal items are brought to the places (31: none fixed).
void ot_convert_array_items(ObContext* ctx, ObArrayDesc* desc, uint16_t new_type, uint16_t old_type,
                            uint16_t places);
// Texts in the result sub-pool.
char* ot_chararray_to_string(ObContext* ctx, OtValue* array);
void ot_string_to_chararray(ObContext* ctx, const char* text, OtValue* array);
char* ot_char_to_string(ObContext* ctx, char c);

#ifdef __cplusplus
}
#endif
