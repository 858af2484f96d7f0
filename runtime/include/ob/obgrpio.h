// obgrpio: the compiled-object entry of a group and its source entry.
//
// Object entry: 0 minor version u16, 2 major version u16, 4 zero (4), 8 group
// header (16), 24 global symbols, constant pool, symbol set, complex table,
// typedef.  Source entry: the texts of the group, each followed by CR LF.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

int16_t ob_group_write(ObContext* ctx, ObGroup* group);
ObGroup* ob_group_read(ObContext* ctx, uint16_t* status, const char* library, const char* entry);
ObGroup* ob_group_glbsym_read(ObContext* ctx, uint16_t* status);
ObGroup* ob_read_group_header(ObContext* ctx, const char* library, const char* entry, uint16_t* status);
ObGroup* ob_read_group_entry(ObContext* ctx, uint16_t* status, const char* library, const char* entry);
ObGroup* ob_read_group_glbsym_entry(ObContext* ctx, const char* library, const char* entry, uint16_t* status);
int16_t ob_save_group_entries(ObContext* ctx, const char* library, int16_t group, uint16_t source,
                              uint32_t source_value);
uint16_t ob_copy_group_entries(ObContext* ctx, const char* entry, const char* first, const char* second);
uint16_t ob_move_group_entries(ObContext* ctx, const char* entry, const char* first, const char* second);
uint16_t ob_delete_group_entries(ObContext* ctx, const char* library, const char* entry);
uint16_t OB_COMPILE_LIB_ENTRY(ObContext* ctx, const char* library, const char* entry);
uint16_t OB_COMPILE_LIB_TYPEDEFS(ObContext* ctx, const char* library, const char* entry);
// Source entries.
int16_t ob_group_src_write(ObContext* ctx, ObGroup* group);
uint16_t OB_LOAD_GROUP_SOURCE(ObContext* ctx, int16_t group);
uint16_t ob_load_source_entry(ObContext* ctx, ObGroup* group, const char* library, const char* entry,
                              uint16_t* status);
int16_t ob_read_source_entry(ObContext* ctx, ObGroup* group, const char* library, const char* entry);
char** OB_GET_SOURCE_FROM_GROUP(ObContext* ctx, ObGroup* group, uint16_t** kinds, uint16_t* count,
                                StgPoolId pool);

#ifdef __cplusplus
}
#endif
