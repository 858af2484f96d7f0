// obsymtab: symbol tables, the name index of a symbol set: a hash table of
// ObSymNode {index, name offset in the set's constant pool}.  Never stored:
// rebuilt from the lookup table (ob_build_symtab).  The hash key function
// (OB_LOOKSYM_KEYFUNC) reads the names through two library-wide cells that
// name the context and the set in use (ob_symtab_set_current).
// Out-status: 0 done, 1 already declared (declaration-check flag set),
// 2 no room in the constant pool (context status 10), 3 no such name.
#pragma once
#include "ob/obtables.h"

#ifdef __cplusplus
extern "C" {
#endif

ObSymTable* ob_init_symtab(ObContext* ctx, uint16_t buckets, ObConstPool* pool_rec, StgPoolId pool);
void ob_del_symtab(ObContext* ctx, ObSymTable* table);
// Traversal call-back: frees the node in the recorded context; returns 1.
int16_t OB_SYM_NODE_DEL(void* node, void* user);
ObSymNode* ob_sym_declare(ObContext* ctx, uint16_t* status, const char* name, ObSymTable* table);
ObSymNode* ob_dup_sym_declare(ObContext* ctx, uint16_t* status, const char* name, ObSymTable* table);
uint16_t ob_sym_reference(ObContext* ctx, ObSymTable* table, const char* name);       // 0xFFFF none
uint16_t ob_sym_next_reference(ObContext* ctx, ObSymTable* table, const char* name);  // 0xFFFF none
void ob_sym_delete(ObContext* ctx, ObSymTable* table, const char* name);
void ob_sym_delete_current(ObContext* ctx, ObSymTable* table);
ObSymNode* ob_sym_rename(ObContext* ctx, uint16_t* status, const char* old_name,
                         const char* new_name, ObSymTable* table);
void ob_sym_insert_index(ObContext* ctx, ObSymTable* table, uint32_t name_offset, uint16_t index);

// The two library-wide cells of the running symbol operation.
void ob_symtab_set_context(ObContext* ctx);
void ob_symtab_set_current(ObLookSym* set);
ObContext* ob_symtab_context(void);
ObLookSym* ob_symtab_current(void);

#ifdef __cplusplus
}
#endif
