// obfnlook: the function index table of a class (the function name list over
// its ancestors, root first) and its stored form.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

uint16_t ob_build_func_index_table(ObContext* ctx, ObGroup* group, ObClassEntry* entry);
uint16_t ob_fill_func_index_entry(ObContext* ctx, ObGroup* group, ObClassEntry* entry,
                                  ObFuncNameEntry* name, uint16_t position);
uint16_t ob_set_func_index_entry(ObContext* ctx, ObGroup* group, ObClassEntry* entry, const char* name,
                                 uint16_t routine_id);
ObStoredFuncScript* ob_make_func_script_table(ObContext* ctx, ObGroup* group, ObClassEntry* entry);
uint16_t ob_restore_func_index_table(ObContext* ctx, ObGroup* group, ObClassEntry* entry);
uint16_t OB_GET_FUNCID_FROM_INDEX(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t k);
uint16_t OB_GET_INDEX_FROM_FUNCID(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t routine_id);
uint16_t OB_HAS_FUNC_SCRIPTS(ObContext* ctx, uint16_t class_id, int16_t group);

#ifdef __cplusplus
}
#endif
