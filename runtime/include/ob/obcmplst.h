// obcmplst: the ordered compile list of the application's objects, the
// hierarchy list of one kind of object and the validation of classes.
//
// Records (ob/obinfo.h): ObCmpListItem (8) {library path, source entry name},
// items of a growable block (step 20); ObCmpListNode (10) {key "library
// entry", status, stamp} in a 17-bucket hash table keyed by
// OB_GET_CMPLIST_HASH_KEY; ObHierListItem (10) {name, group id, class id,
// parent index or -1}; ObHierRecord (6) {key, index}; ObClassProblem (14)
// {code, object, ancestor object, class name}, growable block of step 5.
//
// Compile-list status: 0 required by a class derived from it, 1 a class it
// uses is newer than its compilation, 2 must be compiled (never compiled,
// older than 3.21, or kind 1), 3 current.  Every object is entered before its
// dependencies are decided, so dependency cycles end with each object of the
// cycle listed at most once; the "must be listed" flag of a dependant is set
// by any dependency that requires it, not only by the last one checked.
// Validation codes: 8 a class of the ancestor chain is missing, also for
// cyclic inheritance (the chain has no end); 9 a newer ancestor object
// declares a class of the checked class's name that it does not inherit.
// Everything lives in the context's temp sub-pool; the lists are built in
// mode 7 and the earlier mode is restored.  The system type library is not
// walked for objects.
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
// The problems of a group's classes (the chain-error check of class
// declaration); marks the group validated when there is none.
ObClassProblem* ob_validate_group_classes(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t* count);

#ifdef __cplusplus
}
#endif
