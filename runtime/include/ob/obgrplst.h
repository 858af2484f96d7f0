// obgrplst: the group table (array of ObGroupEntry in the perm sub-pool, index
// = group id, step 10) and the group locks: entering and finding groups,
// dropping entries, lock queries, unloading unlocked groups and the reset of
// locked groups after a run.
#pragma once
#include "ob/obgroups.h"

#ifdef __cplusplus
extern "C" {
#endif

// Enters a group; returns the entry index (also stored in the record).
int16_t ob_add_grouplist_node(ObContext* ctx, ObGroup* group, uint16_t access, uint16_t source_loaded,
                              uint16_t lock, const char* group_name, const char* library);
ObGroupEntry* ob_add_typedef_group_node(ObContext* ctx, uint16_t step, uint16_t* count,
                                        ShList* liblist, ObGroup* typedef_group);
int16_t ob_next_group_id(ObContext* ctx, const char* library, const char* group_name);
int16_t ob_find_group_id(ObContext* ctx, const char* library, const char* group_name);
ObGroup* ob_find_loaded_group(ObContext* ctx, const char* name);
void ob_drop_group_entry(ObContext* ctx, ObGroupEntry* table, int16_t index);
ObGroupEntry* ob_group_table_grow(ObContext* ctx, ObGroupEntry* table, uint16_t* count, uint16_t step);
void OB_CLEAR_UNLOCKED_GROUPS(ObContext* ctx);
void ob_unload_function_groups(ObContext* ctx);
uint16_t OB_IS_ANY_GROUP_LOCKED(ObContext* ctx);
uint16_t OB_GET_GROUP_LOCK_COUNT(ObContext* ctx);
void ob_reset_locked_groups(ObContext* ctx);

#ifdef __cplusplus
}
#endif
