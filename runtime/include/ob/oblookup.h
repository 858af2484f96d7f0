// oblookup: lookup tables, the array of 16-byte ObLookupEntry of a symbol
// set (entry n = symbol n: name offset and the owner's value cell, flags bit
// 7 = in use).  Stored; the symbol table is rebuilt from it.
//
// Stored form: 0 L = 16 x count (u16); 2 count entries of 16 bytes (owner
// word u16, 2 reserved bytes, name offset u32, value cell).
#pragma once
#include "ob/obtables.h"

#ifdef __cplusplus
extern "C" {
#endif

ObLookupTable* ob_init_lookup(ObContext* ctx, uint16_t step, ObConstPool* pool_rec,
                              ObSymTable* symtab, StgPoolId pool);
void ob_del_lookup(ObContext* ctx, ObLookupTable* table);
// Index, or 0xFFFF on failure (status tells why).
uint16_t ob_lookup_declare(ObContext* ctx, uint16_t* status, const char* name, ObLookupTable* table);
// Index, or 0xFFFF on failure (slot 0 is a valid symbol).
uint16_t ob_dup_lookup_declare(ObContext* ctx, uint16_t* status, const char* name, ObLookupTable* table);
uint16_t ob_lookup_enter(ObContext* ctx, ObSymNode* node, ObLookupTable* table);
void ob_lookup_free_entry(ObLookupTable* table, uint16_t index);
const char* ob_lookup_getname(ObContext* ctx, ObLookupTable* table, uint16_t index);
uint16_t ob_lookup_rename(ObContext* ctx, const char* old_name, const char* new_name, ObLookupTable* table);
ObLookupTable* ob_lookup_copy(ObContext* ctx, ObLookupTable* table, StgPoolId pool);
// The same for a routine activation's locals: the blocks come from and go
// back to the storage's kept blocks (kvstg_alloc_kept / kvstg_keep).
ObLookupTable* ob_lookup_copy_kept(ObContext* ctx, ObLookupTable* table, StgPoolId pool);
// The copy of the table into `copy`, its entries (when the table has any
// room and entries) into `entries`, which holds count entries at least: the
// copy as ob_lookup_copy makes it, in blocks the caller has.
void ob_lookup_copy_to(ObLookupTable* copy, const ObLookupTable* table, ObLookupEntry* entries);
void ob_del_lookup_kept(ObContext* ctx, ObLookupTable* table);
int16_t ob_lookup_write(ObContext* ctx, ObLookupTable* table);
ObLookupTable* ob_lookup_read(ObContext* ctx, uint16_t step, StgPoolId pool);
ObSymTable* ob_build_symtab(ObContext* ctx, uint16_t buckets, ObLookupTable* table,
                            ObConstPool* pool_rec, StgPoolId pool);

#ifdef __cplusplus
}
#endif
