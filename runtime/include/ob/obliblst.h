// obliblst: the application's library list (ShList of ObLibNode): kvtypes
// first, then the application's libraries in order, then libraries recorded
// only for entered groups; and the default application object.
#pragma once
#include "ob/obgroups.h"

#ifdef __cplusplus
extern "C" {
#endif

void OB_SET_LIBLIST(ObContext* ctx, char** paths, uint16_t count);
// Block in the temp sub-pool: pointers to the paths of kind-0 and kind-2
// nodes, then the texts; null with count 0 when there are none.
char** OB_GET_LIBLIST(ObContext* ctx, uint16_t* count);
void OB_SET_DEFAULT_APPL(ObContext* ctx, const char* library, const char* object_name);
ObLibNode* ob_new_lib_node(ObContext* ctx, ShList* list, const char* path, uint16_t kind);
ObLibNode* ob_find_lib_node(ObContext* ctx, const char* path, ShList* list);
void ob_remove_lib_group(ObLibNode* node, int16_t group_id);
void ob_free_lib_node(ObContext* ctx, ObLibNode* node, ObGroupEntry* table);
void ob_free_liblist(ObContext* ctx, ShList* list, ObGroupEntry* table);
ShList* ob_new_liblist(ObContext* ctx);
ShList* ob_copy_liblist(ObContext* new_ctx, ShList* list);
void ob_clear_liblist_caches(ObContext* ctx);

#ifdef __cplusplus
}
#endif
