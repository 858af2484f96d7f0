// obcmplst: the ordered compile list of the application's objects, the
// hierarchy list of one kind of object and the validation of classes.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

ObCmpListItem* OB_BUILD_ORDERED_COMPILE_LIST(ObContext* ctx, uint16_t* count);
void OB_FREE_ORDERED_COMPILE_LIST(ObContext* ctx, ObCmpListItem* items, uint16_t count);
void* OB_GET_CMPLIST_HASH_KEY(void* record);
int16_t OB_CLEAR_CMPLIST_HASH_NODE(void* record, void* ctx);
char* ob_cmplist_key(ObContext* ctx, const char* library, const char* entry);
ShList* ob_list_lib_entries(ObContext* ctx, const char* library, const char* pattern);
void ob_cmplist_keep_class_entries(ObContext* ctx, ShList* names);
ObHierListItem* OB_BUILD_HIERARCHY_LIST(ObContext* ctx, uint16_t* count, uint16_t system_class);
void OB_FREE_HIERARCHY_LIST(ObContext* ctx, ObHierListItem* items, uint16_t count);
ObClassProblem* OB_VALIDATE_CLASS(ObContext* ctx, ObClassHandle cls, uint16_t* count);

#ifdef __cplusplus
}
#endif
