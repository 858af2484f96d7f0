// obsource: the source texts kept with objects (pseudo-classes _initsrc,
// _globsrc, _sharsrc; class, prototype and instance-variable sources; script
// sources) and the search of the libraries for global declarations.
//
// A store takes over the caller's text (copied into the group's pool, the
// caller's block freed) and sets the group record's modified word, which is
// its source-changed flag; a store whose class or script does not exist
// leaves the text with the caller.  The get exports attach the group's
// stored source first.  Event scripts are addressed by event index (item
// index + 2 of the class's event index table), functions by their position
// in the class's function list.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

uint16_t OB_INIT_SOURCE(ObContext* ctx, int16_t group, char* text, uint16_t length);
uint16_t OB_STORE_GLOBAL_SRC(ObContext* ctx, int16_t group, char* text, uint16_t length);
uint16_t OB_STORE_SHARED_SRC(ObContext* ctx, int16_t group, char* text, uint16_t length);
char* OB_GET_GLOBAL_SRC(ObContext* ctx, int16_t group, uint16_t* length);
char* OB_GET_SHARED_SRC(ObContext* ctx, int16_t group, uint16_t* length);
void OB_STORE_SOURCE(ObContext* ctx, uint16_t class_id, int16_t group, char* text, uint16_t length);
void OB_STORE_PROTOTYPE_SOURCE(ObContext* ctx, uint16_t class_id, int16_t group, char* text, uint16_t length);
void OB_STORE_INSTVAR_SOURCE(ObContext* ctx, uint16_t class_id, int16_t group, char* text, uint16_t length);
char* OB_GET_PROTOTYPE_SOURCE(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t* length);
char* OB_GET_INSTVAR_SOURCE(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t* length);
const char** OB_GET_ROUTINE_NAMES(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t* count);
const char* OB_GET_ROUTINE_NAME(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t event_index);
uint16_t OB_NEW_ROUTINE(ObContext* ctx, uint16_t class_id, int16_t group, const char* name);
uint16_t OB_DELETE_ROUTINE(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t event_index);
char* OB_GET_ROUTINE_SRC(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t event_index);
uint16_t OB_IS_VALID_EVENT_INDEX(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t event_index);
void OB_STORE_ROUTINE_SRC(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t event_index, char* text,
                          uint16_t length);
uint16_t OB_DECL_AND_STORE_ROUTINE_SRC(ObContext* ctx, uint16_t class_id, int16_t group, const char* event,
                                       char* text, uint16_t length);
uint16_t OB_STORE_CREATE_SRC(ObContext* ctx, uint16_t class_id, int16_t group, char* text, uint16_t length);
uint16_t OB_STORE_DESTROY_SRC(ObContext* ctx, uint16_t class_id, int16_t group, char* text, uint16_t length);
uint16_t OB_GET_CURR_ROUTINE(ObContext* ctx, uint16_t class_id, int16_t group);
const char** OB_GET_FUNCTION_NAMES(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t* count);
uint16_t OB_TOTAL_NUMBER_OF_FUNCS(ObContext* ctx, uint16_t class_id, int16_t group);
const char* OB_GET_FUNCTION_NAME(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t position);
uint16_t OB_NEW_FUNCTION(ObContext* ctx, uint16_t class_id, int16_t group, const char* name);
uint16_t OB_DELETE_FUNCTION(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t position);
char* OB_GET_FUNCTION_SRC(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t position);
uint16_t OB_STORE_FUNCTION_SRC(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t position,
                               char* text, uint16_t length);
uint16_t OB_GET_CURR_FUNCTION(ObContext* ctx, uint16_t class_id, int16_t group);
void* OB_GET_ALL_GLOBAL_VAR_INFO(ObContext* ctx, uint16_t* count);
char** OB_GET_GLOBAL_FUNC_NAMES(ObContext* ctx, uint16_t* count);
char** OB_GET_GLOBAL_FUNC_NAMES_IN_LIB(ObContext* ctx, const char* library, uint16_t* count);
void* OB_GET_GLOBAL_VARS_OF_CLASS(ObContext* ctx, uint16_t class_id, uint16_t* count);

// Global declaration search (index word or 0xFFFF; group out -1 none).
uint16_t OB_GLOBAL_DECL_SEARCH(ObContext* ctx, const char* name, int16_t* group);
uint16_t OB_GLOBAL_FUNC_DECL_SEARCH(ObContext* ctx, const char* name, int16_t* group, uint16_t* class_out);
uint16_t ob_global_decl_search_liblist(ObContext* ctx, const char* name, int16_t* group);
uint16_t ob_func_decl_search_in_lib(ObContext* ctx, const char* library, const char* name, int16_t* group,
                                    uint16_t* class_out, uint16_t* cont);
uint16_t ob_search_library_decl(ObContext* ctx, ObLibNode* node, const char* name, uint16_t kind,
                                int16_t* group, uint16_t* class_out, uint16_t* cont);
uint16_t ob_search_lib_globals(ObContext* ctx, ObLibNode* node, const char* name, int16_t* group,
                               uint16_t* class_out, uint16_t pattern_class, uint16_t kind, uint16_t* cont);
uint16_t ob_walk_lib_entries(ObContext* ctx, ObLibNode* node,
                             uint16_t (*callback)(ObContext*, const char*, const char*, void*), void* user);
uint16_t OB_GLOBAL_SRCH_IN_GROUP(ObContext* ctx, const char* library, const char* entry, void* record);
uint16_t ob_glbsym_declared_in_group(const char* name, uint16_t kind, int16_t* group, uint16_t* class_out,
                                     ObContext* ctx, ObGroup* group_rec);
uint16_t ob_search_system_groups(ObSearchRecord* record, ObLibNode* node, ObContext* ctx, const char* name);
uint16_t ob_lib_has_entry(ObContext* ctx, ObLibNode* node, const char* entry);
uint16_t OB_GRP_SRCH_CALLBACK(ObContext* ctx, const char* library, const char* entry, void* record);
const char* ob_find_entry_library(ObContext* ctx, const char* entry);
uint16_t OB_IS_A_SYSTEM_CLASS(ObContext* ctx, const char* name);

#ifdef __cplusplus
}
#endif
