// Symbol sets: a constant pool for the names, a lookup table of the symbols
// and the symbol table that finds an index by name, joined into the one
// collection that groups, routines, typedefs and classes use.  A set read from
// a library has no symbol table until an operation needs it.
#include "ob/oblksym.h"

#include <string.h>

#include "ob/layouts.h"
#include "ob/obconst.h"
#include "ob/obio.h"
#include "ob/oblookup.h"
#include "ob/obsymtab.h"
#include "ot/otvalue.h"

namespace {

constexpr uint32_t kStoredHead = 6;  // lookup step, pool step, bucket count

// Makes the set current for the key function and builds its symbol table on
// first use; null when the set has no lookup table to build it from.
ObSymTable* oblksym_symtab(ObContext* ctx, ObLookSym* set) {
  ob_symtab_set_current(set);
  if (!set->symtab && set->lookup)
    set->symtab = ob_build_symtab(ctx, set->buckets, set->lookup, set->pool_rec, set->lookup->pool);
  return set->symtab;
}

// Every symbol of a set read from a library names a text inside its pool.
bool oblksym_names_sound(const ObLookSym* set) {
  const ObLookupTable* t = set->lookup;
  for (uint16_t i = 0; i < t->count; ++i)
    if (!ob_const_name(set->pool_rec, t->entries[i].name_offset & 0xFFFFu)) return false;
  return true;
}

}  // namespace

extern "C" void* OB_LOOKSYM_KEYFUNC(void* node) {
  ObLookSym* set = ob_symtab_current();
  const char* name = nullptr;
  if (set) name = ob_const_name(set->pool_rec, static_cast<ObSymNode*>(node)->name_offset & 0xFFFFu);
  return const_cast<char*>(name ? name : "");
}

extern "C" void ob_init_looksym(ObContext* ctx, ObLookSym* set, uint16_t buckets, uint16_t lookup_step,
                                uint16_t pool_step, StgPoolId pool) {
  set->lookup_step = lookup_step;
  set->pool_step = pool_step;
  set->buckets = buckets;
  set->reserved = 0;
  set->pool_rec = ob_init_conpool(ctx, pool_step, pool);
  set->symtab = ob_init_symtab(ctx, buckets, set->pool_rec, pool);
  set->lookup = ob_init_lookup(ctx, lookup_step, set->pool_rec, set->symtab, pool);
}

extern "C" void ob_clear_looksym(ObContext* ctx, ObLookSym* set) {
  if (!set->lookup) return;  // nothing tells which sub-pool the set lives in
  StgPoolId pool = set->lookup->pool;
  ob_del_looksym(ctx, set);
  ob_init_looksym(ctx, set, set->buckets, set->lookup_step, set->pool_step, pool);
}

extern "C" void ob_del_looksym(ObContext* ctx, ObLookSym* set) {
  ob_del_symtab(ctx, set->symtab);
  ob_del_lookup(ctx, set->lookup);
  ob_del_conpool(ctx, set->pool_rec);
  set->symtab = nullptr;
  set->lookup = nullptr;
  set->pool_rec = nullptr;
}

extern "C" uint16_t ob_looksym_declare(ObContext* ctx, uint16_t* status, const char* name,
                                       ObLookSym* set) {
  if (!oblksym_symtab(ctx, set)) {
    *status = OB_SYM_NO_NAME;
    return OB_NO_INDEX;
  }
  return ob_lookup_declare(ctx, status, name, set->lookup);
}

extern "C" uint16_t ob_looksym_dup_declare(ObContext* ctx, uint16_t* status, const char* name,
                                           ObLookSym* set) {
  if (!oblksym_symtab(ctx, set)) {
    *status = OB_SYM_NO_NAME;
    return OB_NO_INDEX;
  }
  return ob_dup_lookup_declare(ctx, status, name, set->lookup);
}

extern "C" uint16_t ob_looksym_reference(ObContext* ctx, ObLookSym* set, const char* name) {
  ObSymTable* symtab = oblksym_symtab(ctx, set);
  return symtab ? ob_sym_reference(ctx, symtab, name) : OB_NO_INDEX;
}

extern "C" uint16_t ob_looksym_next_reference(ObContext* ctx, ObLookSym* set, const char* name) {
  ob_symtab_set_current(set);
  return set->symtab ? ob_sym_next_reference(ctx, set->symtab, name) : OB_NO_INDEX;
}

extern "C" uint16_t ob_looksym_rename(ObContext* ctx, const char* old_name, const char* new_name,
                                      ObLookSym* set) {
  if (!oblksym_symtab(ctx, set)) return OB_SYM_NO_NAME;
  return ob_lookup_rename(ctx, old_name, new_name, set->lookup);
}

extern "C" void ob_looksym_delete(ObContext* ctx, ObLookSym* set, uint16_t index) {
  ob_symtab_set_current(set);
  if (!set->lookup) return;
  if (set->symtab) {
    if (const char* name = ob_lookup_getname(ctx, set->lookup, index))
      ob_sym_delete(ctx, set->symtab, name);
  }
  ob_lookup_free_entry(set->lookup, index);
}

extern "C" void ob_looksym_delete_current(ObContext* ctx, ObLookSym* set, uint16_t index) {
  ob_symtab_set_current(set);
  if (!set->lookup) return;
  if (set->symtab) ob_sym_delete_current(ctx, set->symtab);
  ob_lookup_free_entry(set->lookup, index);
}

extern "C" int16_t ob_looksym_write(ObContext* ctx, ObLookSym* set) {
  ob_symtab_set_current(set);
  SHFLIPDATALOOPNATIVE(set, ob_layout_looksym_head, 1, SHFLIP_TO_STORED);
  int16_t status = static_cast<int16_t>(ob_write(ctx, set, kStoredHead));
  SHFLIPDATALOOPNATIVE(set, ob_layout_looksym_head, 1, SHFLIP_TO_MEMORY);
  if (status == 0) status = ob_const_write(ctx, set->pool_rec);
  if (status == 0) status = ob_lookup_write(ctx, set->lookup);
  return status;
}

extern "C" int16_t ob_looksym_read(ObContext* ctx, ObLookSym* set, StgPoolId pool) {
  ob_symtab_set_current(set);
  // The stored head is the first six bytes of the 20-byte set record.
  ObLookSym head;
  memset(&head, 0, sizeof(head));
  if (ob_read(ctx, &head, kStoredHead) != 0) {
    ctx->status = OB_ERR_READ;
    return 1;
  }
  SHFLIPDATALOOPNATIVE(&head, ob_layout_looksym_head, 1, SHFLIP_TO_MEMORY);
  // The hash table of the rebuilt symbol table needs 1 to 32767 buckets.
  if (head.buckets == 0 || head.buckets > 0x7FFF) {
    ctx->status = OB_ERR_READ;
    return 1;
  }
  set->lookup_step = head.lookup_step;
  set->pool_step = head.pool_step;
  set->buckets = head.buckets;
  set->symtab = nullptr;
  set->lookup = nullptr;
  set->pool_rec = ob_const_read(ctx, set->pool_step, pool);
  if (set->pool_rec) set->lookup = ob_lookup_read(ctx, set->lookup_step, pool);
  if (!set->pool_rec || !set->lookup) return 1;
  set->lookup->pool_rec = set->pool_rec;
  if (!oblksym_names_sound(set)) {
    ctx->status = OB_ERR_READ;
    return 1;
  }
  return 0;
}

extern "C" void ob_looksym_release_values(ObContext* ctx, ObLookSym* set) {
  ObLookupTable* t = set->lookup;
  if (!t) return;
  for (uint16_t i = 0; i < t->count; ++i) {
    OtValue* cell = &t->entries[i].value;
    uint16_t varkind = (cell->flags & OT_FLAG_VARKIND_MASK) >> OT_FLAG_VARKIND_SHIFT;
    if ((cell->flags & OT_FLAG_COMPLEX) || varkind == OT_VARKIND_ARGREF) continue;
    if (ot_value_category_inline(cell) == 1) ot_release_value(ctx, cell);
  }
}
