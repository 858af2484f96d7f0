// Lookup tables: the array of 16-byte entries of a symbol set, entry n the
// symbol of index n (its name offset and the owner's value cell).  Stored in
// library entries; the set's symbol table is rebuilt from it.
#include "ob/oblookup.h"

#include <string.h>

#include "ob/layouts.h"
#include "ob/oballoc.h"
#include "ob/obconst.h"
#include "ob/obio.h"
#include "ob/obsymtab.h"

namespace {

// Used both for memory and for the stored length, so a stored table is a whole number of these. At
// 16 bytes an entry, the 16-bit byte capacity allows at most 4095 entries.
constexpr uint32_t kEntrySize = sizeof(ObLookupEntry);
constexpr uint32_t kByteLimit = 0xFFFF;  // the capacity in bytes is a 16-bit word

// Removes a node that a declaration has just made when its entry cannot be
// had, so that the symbol table and the lookup table stay in step.
void oblookup_undo_node(ObContext* ctx, ObSymTable* symtab, ObSymNode* node) {
  // The hash is searched by text, so the name must be fetched from the pool first.
  const char* name = ob_const_name(symtab->pool_rec, node->name_offset & 0xFFFFu);
  if (!name) return;
  for (void* found = SHHASH_SEARCH(symtab->hash, name); found;
       found = SHHASH_SEARCHNEXT(symtab->hash, name)) {
    // Several nodes can bear one name after a duplicate declaration. The pointer is compared so
    // that only the new node is removed and an older one with the same name stays.
    if (found != node) continue;
    SHHASH_REMOVE(symtab->hash);
    // The index is given back only if it was the last one handed out: node 7 with next_index 8
    // sets next_index to 7.
    if (node->index + 1u == symtab->next_index) --symtab->next_index;
    KVSTG_FREE(ctx->storage, node);
    return;
  }
}

// The common tail of both declarations: a node gets its entry, or is taken
// back with status 2 when the table cannot grow (the context status is 10).
uint16_t oblookup_enter_declared(ObContext* ctx, uint16_t* status, ObSymNode* node,
                                 ObLookupTable* table) {
  // No node was made, so there is nothing to take back and the status is left as the declaration
  // set it.
  if (!node) return OB_NO_INDEX;
  uint16_t index = ob_lookup_enter(ctx, node, table);
  if (index == OB_NO_INDEX) {
    oblookup_undo_node(ctx, table->symtab, node);
    *status = OB_SYM_NO_ROOM;
  }
  return index;
}

// Stored cells of storage kind 3 carried a pointer of the process that wrote
// them; it is meaningless here and must never be freed, so it is cleared.
void oblookup_clear_stored_pointers(ObLookupTable* table) {
  for (uint16_t i = 0; i < table->count; ++i) {
    OtValue& v = table->entries[i].value;
    if (OT_VALUE_KIND(&v) == OT_KIND_POINTER) v.data.ptr = nullptr;
  }
}

}  // namespace

extern "C" ObLookupTable* ob_init_lookup(ObContext* ctx, uint16_t step, ObConstPool* pool_rec,
                                         ObSymTable* symtab, StgPoolId pool) {
  auto* t = static_cast<ObLookupTable*>(KVSTG_ALLOC(ctx->storage, sizeof(ObLookupTable), pool));
  // Capacity 0 makes the first ob_lookup_enter take the growth path. The symbol table and pool set
  // below are only referred to: deleting the lookup table does not free them.
  memset(t, 0, sizeof(*t));
  t->step = step;
  t->step_bytes = static_cast<uint16_t>(kEntrySize * step);
  t->symtab = symtab;
  t->pool_rec = pool_rec;
  t->pool = pool;
  return t;
}

namespace {

void oblookup_delete(ObContext* ctx, ObLookupTable* table, bool kept) {
  if (!table) return;
  // The entries go first because their pointer is read from the record. The kept flag has to match
  // the way the table was allocated, hence the pairs of plain and kept functions.
  kvstg_free_maybe_keep(ctx->storage, table->entries, kept);
  kvstg_free_maybe_keep(ctx->storage, table, kept);
}

ObLookupTable* oblookup_copy(ObContext* ctx, ObLookupTable* table, StgPoolId pool, bool kept) {
  auto* copy =
      static_cast<ObLookupTable*>(kvstg_alloc_maybe_kept(ctx->storage, sizeof(ObLookupTable), pool, kept));
  ObLookupEntry* entries = nullptr;
  if (table->capacity != 0 && table->count)
    entries = static_cast<ObLookupEntry*>(kvstg_alloc_maybe_kept(ctx->storage, kEntrySize * table->count, pool, kept));
  ob_lookup_copy_to(copy, table, entries);
  return copy;
}

}  // namespace

extern "C" void ob_lookup_copy_to(ObLookupTable* copy, const ObLookupTable* table, ObLookupEntry* entries) {
  *copy = *table;
  // The copy is trimmed to the entries in use by count: capacity 8 with count 3 becomes capacity 3
  // and 48 bytes. Its symbol table and pool pointers are still those of the original.
  copy->capacity = table->count;
  copy->capacity_bytes = static_cast<uint16_t>(kEntrySize * table->count);
  // When the capacity is 0 the entries pointer taken over from the original is left as it is.
  if (table->capacity != 0) {
    copy->entries = nullptr;
    if (table->count) {
      copy->entries = entries;
      memcpy(copy->entries, table->entries, copy->capacity_bytes);
    }
  }
}

extern "C" void ob_del_lookup(ObContext* ctx, ObLookupTable* table) { oblookup_delete(ctx, table, false); }
extern "C" void ob_del_lookup_kept(ObContext* ctx, ObLookupTable* table) { oblookup_delete(ctx, table, true); }

extern "C" uint16_t ob_lookup_enter(ObContext* ctx, ObSymNode* node, ObLookupTable* t) {
  uint16_t n = node->index;
  if (n >= t->capacity) {
    // One step of growth; refused when the byte size would pass its 16 bits
    // or one step does not reach the index.
    uint32_t bytes = uint32_t(t->capacity_bytes) + kEntrySize * t->step;
    // With capacity 4 and step 4, index 4 grows the table to 8 entries, while index 8 is refused.
    // With step 16, a table of 4080 entries cannot grow, since 65280 + 256 passes 65535.
    uint32_t entries = uint32_t(t->capacity) + t->step;
    if (bytes > kByteLimit || n >= entries) {
      ctx->status = OB_ERR_STORE;
      // Refused before anything in the table has changed, so the existing entries remain usable.
      return OB_NO_INDEX;
    }
    t->entries = static_cast<ObLookupEntry*>(ob_realloc(ctx, t->entries, bytes, t->pool));
    // The new entries hold no set values yet. Clearing this flag marks them free, so that the test
    // below fills them when their index is entered.
    for (uint32_t i = t->capacity; i < entries; ++i) t->entries[i].value.flags &= ~OT_FLAG_INUSE;
    t->capacity_bytes = static_cast<uint16_t>(bytes);
    t->capacity = static_cast<uint16_t>(entries);
  }
  // The count is the highest entered index plus one, not the number of entries in use; gaps and
  // freed entries are included.
  if (t->count < n + 1u) t->count = static_cast<uint16_t>(n + 1u);
  ObLookupEntry& e = t->entries[n];
  // An entry already in use keeps its name and value, so entering the same node again only returns
  // its index.
  if (!(e.value.flags & OT_FLAG_INUSE)) {
    e.name_offset = node->name_offset;
    e.value.flags = OT_FLAG_INUSE;
    e.value.type = OT_TYPE_NONE;
  }
  return n;
}

extern "C" uint16_t ob_lookup_declare(ObContext* ctx, uint16_t* status, const char* name,
                                      ObLookupTable* table) {
  // The symbol table goes first because the node it returns supplies the index of the entry.
  return oblookup_enter_declared(ctx, status, ob_sym_declare(ctx, status, name, table->symtab), table);
}

extern "C" uint16_t ob_dup_lookup_declare(ObContext* ctx, uint16_t* status, const char* name,
                                          ObLookupTable* table) {
  return oblookup_enter_declared(ctx, status, ob_dup_sym_declare(ctx, status, name, table->symtab),
                                 table);
}

extern "C" void ob_lookup_free_entry(ObLookupTable* table, uint16_t index) {
  // Only the flag is cleared. The slot and the count stay, so other symbols keep their indexes,
  // and ob_lookup_getname still finds the old name until the slot is entered again.
  if (index < table->count) table->entries[index].value.flags &= ~OT_FLAG_INUSE;
}

extern "C" const char* ob_lookup_getname(ObContext* /*ctx*/, ObLookupTable* table, uint16_t index) {
  if (index >= table->count) return nullptr;
  return ob_const_name(table->pool_rec, table->entries[index].name_offset & 0xFFFFu);
}

extern "C" uint16_t ob_lookup_rename(ObContext* ctx, const char* old_name, const char* new_name,
                                     ObLookupTable* table) {
  if (!table->symtab) return OB_SYM_NO_NAME;
  uint16_t status = OB_SYM_DONE;
  ObSymNode* node = ob_sym_rename(ctx, &status, old_name, new_name, table->symtab);
  // The entry has its own copy of the name offset. Without this step ob_lookup_getname, and a
  // symbol table rebuilt later, would still use the old name.
  if (status == OB_SYM_DONE && node && node->index < table->count)
    table->entries[node->index].name_offset = node->name_offset;
  return status;
}

extern "C" ObLookupTable* ob_lookup_copy(ObContext* ctx, ObLookupTable* table, StgPoolId pool) {
  return oblookup_copy(ctx, table, pool, false);
}
extern "C" ObLookupTable* ob_lookup_copy_kept(ObContext* ctx, ObLookupTable* table, StgPoolId pool) {
  return oblookup_copy(ctx, table, pool, true);
}

extern "C" int16_t ob_lookup_write(ObContext* ctx, ObLookupTable* t) {
  // The capacity is cut to the count in memory as well, so the next new index after a write goes
  // through growth again. Three entries are stored as length 48.
  t->capacity = t->count;
  t->capacity_bytes = static_cast<uint16_t>(kEntrySize * t->count);
  uint16_t length = t->capacity_bytes;
  SHFLIPDATALOOPNATIVE(&length, ob_layout_word, 1, SHFLIP_TO_STORED);
  int16_t status = static_cast<int16_t>(ob_write(ctx, &length, sizeof(length)));
  if (status == 0 && t->count) {
    SHFLIPDATALOOPNATIVE(t->entries, ob_layout_lookup_entry, t->count, SHFLIP_TO_STORED);
    status = static_cast<int16_t>(ob_write(ctx, t->entries, kEntrySize * t->count));
    // The entries were converted in place, so they are turned back even when the write failed;
    // otherwise the table in memory would be unreadable.
    SHFLIPDATALOOPNATIVE(t->entries, ob_layout_lookup_entry, t->count, SHFLIP_TO_MEMORY);
  }
  return status;
}

extern "C" ObLookupTable* ob_lookup_read(ObContext* ctx, uint16_t step, StgPoolId pool) {
  uint16_t length = 0;
  if (ob_read(ctx, &length, sizeof(length)) != 0) {
    ctx->status = OB_ERR_READ;
    return nullptr;
  }
  SHFLIPDATALOOPNATIVE(&length, ob_layout_word, 1, SHFLIP_TO_MEMORY);
  // Checked before any allocation: a length of 48 gives three entries, 40 is refused, and so is a
  // length beyond what remains of the library entry.
  if (length % kEntrySize != 0 || length > ob_entry_remaining()) {
    ctx->status = OB_ERR_READ;
    return nullptr;
  }
  // Both pointers start null; the reader of the set fills in the pool, and ob_build_symtab
  // supplies the symbol table.
  ObLookupTable* t = ob_init_lookup(ctx, step, nullptr, nullptr, pool);
  if (length) {
    t->entries = static_cast<ObLookupEntry*>(KVSTG_ALLOC(ctx->storage, length, pool));
    ob_read(ctx, t->entries, length);  // the length was checked above
    t->capacity_bytes = length;
    t->capacity = t->count = static_cast<uint16_t>(length / kEntrySize);
    SHFLIPDATALOOPNATIVE(t->entries, ob_layout_lookup_entry, t->count, SHFLIP_TO_MEMORY);
    // Must follow the conversion, since the storage kind is read from the flags in memory order.
    oblookup_clear_stored_pointers(t);
  }
  return t;
}

extern "C" ObSymTable* ob_build_symtab(ObContext* ctx, uint16_t buckets, ObLookupTable* t,
                                       ObConstPool* pool_rec, StgPoolId pool) {
  t->pool_rec = pool_rec;
  ObSymTable* symtab = ob_init_symtab(ctx, buckets, pool_rec, pool);
  // New declarations continue after the stored entries and cannot take the index of one of them.
  symtab->next_index = t->count;
  t->symtab = symtab;
  bool only_in_use = ctx->mode == OB_MODE_NO_WINDOWS;
  for (uint16_t i = 0; i < t->count; ++i) {
    const ObLookupEntry& e = t->entries[i];
    // In this mode freed entries are left out; in other modes they are entered too and can be
    // found by name.
    if (only_in_use && !(e.value.flags & OT_FLAG_INUSE)) continue;
    // The index is passed explicitly, so skipped entries do not shift the numbers of those after
    // them.
    ob_sym_insert_index(ctx, symtab, e.name_offset, i);
  }
  return symtab;
}
