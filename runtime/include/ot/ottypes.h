// ottypes: the engine's vocabulary of value types: type names, the attribute
// that decides which values meet in arithmetic and assignment, display names,
// type identity and compatibility across groups, argument checks; and the
// reading and setting of local, shared and instance variables from outside
// p-code (the window layer's and the VBX host's way in).
//
// Type word: top two bits 0 a simple type (OtValueType id), 1 or 2 a class
// id within a group, 3 no type (0xC000).
//
// Attributes (OT_TYPE_ATTR): 0 takes any value (void, any, basictype);
// 1 numeric (int, long, real, double, decimal, uint, ulong); 2 other simple
// types and every class; 3 text-like (string, date, time, datetime, char).
// Top bits 3 give 0.
//
// OT_CHECK_TYPES results: 0 match, 1 array item types differ, 2 scalar types
// differ, 3 array against non-array.  The distance out is written only when
// classes were compared (the caller initialises it).
#pragma once
#include "ob/obgroups.h"

#ifdef __cplusplus
extern "C" {
#endif

// Type id of a type name (case-insensitive), -1 when unknown.
int16_t OT_TYPE_SRCH(const char* name);
// Attribute 0 to 3 of a type word (above).
uint16_t OT_TYPE_ATTR(uint16_t type);
// Display name of a type: simple types by id, classes from the type table of
// the group the handle names (cls null: the current group).  Not copied.
const char* OT_GET_CLASS_NAME(ObContext* ctx, ObClassHandle* cls, uint16_t type);

// 1 when both type words denote the same type.
uint16_t ot_same_type(ObContext* ctx, uint16_t type_a, ObGroup* group_a, uint16_t type_b, ObGroup* group_b);
// 1 when a value of the actual type may stand where the declared type is.
uint16_t ot_types_compatible(ObContext* ctx, ObClassHandle caller, uint16_t declared, ObGroup* actual_group,
                             uint16_t actual);
// 1 when an actual argument type matches a declared parameter type.
uint16_t ot_check_arg_type(ObContext* ctx, ObGroup* declared_group, uint16_t declared, ObGroup* actual_group,
                           uint16_t actual, uint16_t* distance);
// 0 when the actual argument matches the declared one, else a mismatch code;
// a nonzero argument kind marks an array.
uint16_t OT_CHECK_TYPES(ObContext* ctx, ObClassHandle caller, uint16_t declared, uint16_t declared_kind,
                        ObGroup* actual_group, uint16_t actual, uint16_t actual_kind, uint16_t* distance);

// Variables from outside p-code.  The getters give the prepared cell (read
// in place, never freed by the caller); the setters store through the
// assignment (conversion, release of the old data) and tell no window.
OtValue* OT_GET_LOCAL_VAR(ObContext* ctx, int16_t group, uint16_t index);
OtValue* OT_GET_SHARED_VAR(ObContext* ctx, int16_t group, uint16_t index);
// 1, or 0 when the variable cannot be reached.  Item numbers count from 1.
uint16_t OT_SET_LOCAL_VAR(ObContext* ctx, uint16_t index, OtValue* value);
uint16_t OT_SET_SHARED_VAR(ObContext* ctx, int16_t group, uint16_t index, OtValue* value);
uint16_t OT_SET_OBINST_VAR(ObContext* ctx, ObInstId inst, uint16_t field, OtValue* value);
uint16_t OT_SET_LOCAL_ARRAY_ITEM(ObContext* ctx, uint16_t index, uint32_t item, OtValue* value);
uint16_t OT_SET_SHARED_ARRAY_ITEM(ObContext* ctx, int16_t group, uint16_t index, uint32_t item,
                                  OtValue* value);
uint16_t OT_SET_OBINST_ARRAY_ITEM(ObContext* ctx, ObInstId inst, uint16_t field, uint32_t item,
                                  OtValue* value);

#ifdef __cplusplus
}
#endif
