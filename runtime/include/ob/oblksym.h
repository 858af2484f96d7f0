// oblksym: symbol sets (ObLookSym): a constant pool for the names, a lookup
// table of the symbols and a symbol table built on first use after loading.
// Parameters (buckets, lookup step, pool step): a group's own symbols 8, 16,
// 50; a routine's locals 8, 16, 100; a typedef's class slots 17, n, 12 x n.
//
// Stored form: 0 lookup step u16, 2 pool step u16, 4 bucket count u16, then
// the constant pool (current form) and the lookup table.
#pragma once
#include "ob/obtables.h"

#ifdef __cplusplus
extern "C" {
#endif

// Key function of all symbol tables: current set's pool data + name offset.
void* OB_LOOKSYM_KEYFUNC(void* node);
void ob_init_looksym(ObContext* ctx, ObLookSym* set, uint16_t buckets, uint16_t lookup_step,
                     uint16_t pool_step, StgPoolId pool);
void ob_clear_looksym(ObContext* ctx, ObLookSym* set);
void ob_del_looksym(ObContext* ctx, ObLookSym* set);
uint16_t ob_looksym_declare(ObContext* ctx, uint16_t* status, const char* name, ObLookSym* set);
uint16_t ob_looksym_dup_declare(ObContext* ctx, uint16_t* status, const char* name, ObLookSym* set);
uint16_t ob_looksym_reference(ObContext* ctx, ObLookSym* set, const char* name);
uint16_t ob_looksym_next_reference(ObContext* ctx, ObLookSym* set, const char* name);
uint16_t ob_looksym_rename(ObContext* ctx, const char* old_name, const char* new_name, ObLookSym* set);
void ob_looksym_delete(ObContext* ctx, ObLookSym* set, uint16_t index);
void ob_looksym_delete_current(ObContext* ctx, ObLookSym* set, uint16_t index);
int16_t ob_looksym_write(ObContext* ctx, ObLookSym* set);
// 0 done, 1 failure.
int16_t ob_looksym_read(ObContext* ctx, ObLookSym* set, StgPoolId pool);
void ob_looksym_release_values(ObContext* ctx, ObLookSym* set);

#ifdef __cplusplus
}
#endif
