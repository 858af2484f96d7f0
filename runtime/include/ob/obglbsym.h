// obglbsym: the global symbol table of a group: the global variables, classes
// and functions it declares (scope 1) or uses (scope 0); names in the group's
// constant pool, compared without ASCII case.
//
// Stored forms: 3.03 on: 0 count N u16, 2 N entries of 12 bytes (name offset
// u32, group id, class word, index word, flags u16); before 3.03: entries of
// 10 bytes (name offset u16, then the four words).
#pragma once
#include "ob/obgroups.h"

#ifdef __cplusplus
extern "C" {
#endif

ObGlbSymTable* ob_init_glbsym(ObContext* ctx, uint16_t step, StgPoolId pool);
void ob_del_glbsym(ObContext* ctx, ObGlbSymTable* table);
// Index of the (new or found) entry, or 0xFFFF.
uint16_t OB_ADD_GLBSYM_VAR(ObContext* ctx, ObGroup* group, const char* name, uint16_t scope,
                           uint16_t class_word, uint16_t index_word);
uint16_t OB_ADD_GLBSYM_CLASS(ObContext* ctx, ObGroup* group, const char* name, uint16_t scope,
                             uint16_t level, int16_t group_id, uint16_t index_word, uint16_t class_word);
uint16_t OB_ADD_GLBSYM_FUNC(ObContext* ctx, ObGroup* group, const char* name, uint16_t scope,
                            uint16_t class_word, uint16_t index_word);
uint16_t ob_glbsym_search(ObGlbSymTable* table, const char* name, uint16_t kind, uint16_t scope,
                          ObConstPool* pool_rec);
uint16_t ob_glbsym_add_entry(ObContext* ctx, ObGlbSymTable* table, StgPoolId pool);
ObGlbSymEntry* ob_glbsym_decl_search(ObContext* ctx, ObGroup* group, const char* name, uint16_t kind);
ObGlbSymEntry* ob_next_glbsym_decl(uint16_t kind, uint16_t* cursor, ObContext* ctx, ObGlbSymTable* table);
ObGlbSymEntry* ob_next_glbsym_ref(uint16_t* cursor, ObContext* ctx, ObGlbSymTable* table);
void ob_update_glbsym_class_level(ObGlbSymTable* table, uint16_t index, uint16_t level, uint16_t flag);
int16_t ob_glbsym_write(ObContext* ctx, ObGlbSymTable* table);
ObGlbSymTable* ob_glbsym_read(ObContext* ctx, uint16_t step, StgPoolId pool);
ObGlbSymTable* ob_old_glbsym_read(ObContext* ctx, uint16_t step, StgPoolId pool);
// count 22-byte records (name pointer at offset 2) in the temp sub-pool, or null.
void* ob_list_glbsym_vars_of_class(uint16_t class_id, uint16_t* count, ObContext* ctx, ObGroup* group);

#ifdef __cplusplus
}
#endif
