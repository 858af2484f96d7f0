// obancest: ancestor queries over the chain of parents (body word 0),
// resolved across groups.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

// The group goes in by address because the chain of parents can lead into another group. A class
// id has meaning only together with its group, so keep a copy of the pointer if the starting group
// is still needed afterwards.
uint16_t OB_GET_ANCESTOR_SYSTEM_CLASS(ObContext* ctx, ObGroup** group, uint16_t class_id);
uint16_t OB_IS_AN_ANCESTOR(ObContext* ctx, ObGroup* group_a, uint16_t class_a, ObGroup* group_b,
                           uint16_t class_b, uint16_t* status);
uint16_t OB_FIND_TYPE_ANCESTOR(ObContext* ctx, ObGroup* group_a, uint16_t class_a, ObGroup* group_b,
                               uint16_t class_b);
// Only group_b is passed by address: read the returned class id against *group_b after the call,
// not against group_a, whose pointer the call cannot change.
uint16_t OB_FIND_COMMON_ANCESTOR(ObContext* ctx, ObGroup* group_a, uint16_t class_a, ObGroup** group_b,
                                 uint16_t class_b);
uint16_t ob_has_ancestor(ObContext* ctx, ObGroup* group, uint16_t class_id, ObGroup* anc_group,
                         uint16_t anc_class, uint16_t* status);
// Starts from a class entry instead of a class id, so the entry must belong to the group that
// *group names on entry.
uint16_t ob_find_in_ancestors(ObContext* ctx, ObGroup** group, ObClassEntry* entry, ObGroup* target_group,
                              uint16_t target_class);
uint16_t ob_is_same_or_ancestor(ObContext* ctx, ObGroup* group_a, uint16_t type_a, ObGroup* group_b,
                                uint16_t type_b);
uint16_t ob_sec_class_ancestor(ObContext* ctx, ObGroup** group, uint16_t class_id, ObGroup* primary_group,
                               uint16_t primary_class);
uint16_t ob_ancestor_changed(ObContext* ctx, ObGroup* group, uint16_t class_id);

#ifdef __cplusplus
}
#endif
