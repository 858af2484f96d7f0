// obenums: enumerated types: their values declared one by one into a
// library-wide work table, sorted by name and stored on the class entry.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

uint16_t OB_ENUM_ENTRY_DECL(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name,
                            uint16_t explicit_value, int16_t value);
void OB_ENUM_DECL_PROCESS(ObContext* ctx, ObGroup* group, uint16_t class_id);
uint16_t OB_ENUM_REFERENCE(ObContext* ctx, ObGroup* group, const char* name, int16_t* value,
                           uint16_t* class_id, int16_t* group_id);
ObEnumInfo* OB_GET_TYPE_ENUM_INFO(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t* count);
uint16_t OB_IS_TYPE_ENUM(ObContext* ctx, ObGroup* group, uint16_t type);
const char* ob_enum_value_name(ObContext* ctx, ObGroup* group, uint16_t type, int16_t value);
void ob_clear_enum_work(void);
void ob_reset_enum_work(void);
void ob_enum_grow_work(ObContext* ctx);
void ob_enum_sort_work(ObContext* ctx, ObConstPool* pool_rec, void** items, uint16_t count);

#ifdef __cplusplus
}
#endif
