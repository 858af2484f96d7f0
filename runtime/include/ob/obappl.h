// obappl: information queries for tools on classes, instances and types.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

uint16_t OB_GET_OBINST_SYSTEM_CLASS(ObContext* ctx, ObInstId inst);
// A class handle carries the group id in its low word and the class id in its high word: group 3
// with class 0x8005 is 0x80050003, and no class, 0xC000 with group -1, is 0xC000FFFF.
uint16_t OB_GET_SYSTEM_CLASS(ObContext* ctx, ObClassHandle cls);
const char* OB_GET_OBINST_CLASS_NAME(ObContext* ctx, ObInstId inst);
ObClassHandle OB_GET_OBINST_CLASS_HNDL(ObContext* ctx, ObInstId inst);
// Unlike the queries above, this takes the instance id by address, so pass a copy if the caller's
// own id must stay as it is.
ObInstId OB_GET_RUNTIME_OBINST_ID(ObContext* ctx, ObInstId* inst);
int16_t OB_GET_RUNTIME_GROUP_HNDL(ObContext* ctx);
// The answer comes in two halves, the group as the result and the class id through the pointer;
// neither identifies the application class alone.
ObGroup* OB_GET_APPL_INFO(ObContext* ctx, uint16_t* class_id);
ObClassHandle OB_GLOBAL_REFERENCE(ObContext* ctx, const char* name, int16_t* group);
ObClassHandle OB_GLOBAL_REFERENCE_OF_CLASS(ObContext* ctx, const char* name, int16_t* group,
                                           uint16_t system_class);
ObClassHandle OB_GLOBAL_REFERENCE_IN_LIB(ObContext* ctx, const char* name, const char* library,
                                         int16_t* group, uint16_t system_class);
// The length of the returned array comes back only through count, so read no item beyond it.
ObClassHandle* OB_GET_ORPHANED_CLASSES(ObContext* ctx, int16_t group, uint16_t* count);
ObClassListEntry* OB_GET_CLASSES_WITHIN_GROUP(ObContext* ctx, int16_t group, uint16_t class_id, uint16_t* count);
ObClassListEntry* OB_GET_ENUMS_WITHIN_GROUP(ObContext* ctx, int16_t group, uint16_t* count);
ObEnumInfo* OB_GET_ENUM_INFO(ObContext* ctx, ObClassHandle cls, uint16_t* count);
uint16_t OB_IS_AN_ENUM(ObContext* ctx, int16_t group, OtValue* cell);
uint16_t OB_IS_A_TYPEDEF(ObContext* ctx, OtValue* cell);
void* OB_GET_ARRAY_INFO(ObContext* ctx, OtValue* cell);
char* OB_GET_ARRAY_BOUNDS_STRING(ObContext* ctx, OtValue* cell);

#ifdef __cplusplus
}
#endif
