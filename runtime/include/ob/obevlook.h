// obevlook: the event index table of a class (position 0 create, 1 destroy,
// 2 + k the k-th event of the event info list) and its stored form.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

uint16_t ob_build_event_index_table(ObContext* ctx, ObGroup* group, ObClassEntry* entry);
void ob_fill_event_index_entry(ObContext* ctx, ObGroup* group, ObClassEntry* entry, const char* event,
                               uint16_t position);
void ob_set_event_index_entry(ObContext* ctx, ObGroup* group, ObClassEntry* entry, uint16_t event_index,
                              uint16_t routine_id, uint16_t symbol);
ObStoredEventScript* ob_make_event_script_table(ObContext* ctx, ObClassEntry* entry, ObGroup* group);
uint16_t ob_restore_event_index_table(ObContext* ctx, ObGroup* group, ObClassEntry* entry,
                                      ObStoredEventScript* table);
uint16_t OB_GET_EVTID_FROM_INDEX(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t n);
uint16_t OB_GET_ROUTID_FROM_INDEX(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t n);
uint16_t OB_GET_INDEX_FROM_ROUTID(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t routine_id);
uint16_t OB_HAS_SCRIPTS(ObContext* ctx, uint16_t class_id, int16_t group);

#ifdef __cplusplus
}
#endif
