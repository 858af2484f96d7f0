// Shared helpers of the member modules (obmembers.h).
#include "obmembers.h"

#include <string.h>

// Gives the member modules a common way to turn a (group, class id) pair into a checked class
// entry, step to its parent, and reach the texts and argument arrays of a typedef pool.
// ob_member_resolve tries the group's own typedef first and indirection second; ob_member_parent
// carries on from the group the class was found in, because the parent id is read there. The table
// helpers then work on the body words and index arrays of such an entry. Failure comes back as
// null, false or a sentinel value.
bool ob_member_resolve(ObContext* ctx, ObGroup* group, uint16_t class_id, ObMemberClass* out) {
  out->group = nullptr;
  out->class_id = OB_NO_CLASS;
  out->entry = nullptr;
  if (!group || class_id == OB_NO_CLASS) return false;
  ObGroup* g = group;
  uint16_t c = class_id;
  ObClassEntry* entry = nullptr;
  if (!ob_typedef_own_class(ctx, g, c, &entry)) {
    // The call moves g and c to the defining group and its class id, so the entry has to be looked
    // up with the new pair.
    if (!OB_CLASS_INDIRECT(ctx, &g, &c) || c == OB_NO_CLASS || !g) return false;
    // The resolved id names a slot of the defining group itself.
    entry = ob_member_entry_by_slot(g, c);
  }
  // Both parts are required here because ob_body_word and ob_entry_class_id read through them
  // without a test.
  if (!entry || !entry->body || !entry->record) return false;
  out->group = g;
  out->class_id = c;
  out->entry = entry;
  return true;
}

bool ob_member_parent(ObContext* ctx, const ObMemberClass& cls, ObMemberClass* parent, bool* failed) {
  if (failed) *failed = false;
  uint16_t p = ob_body_word(cls.entry, OB_BODY_PARENT);
  if (p == OB_NO_CLASS) {
    // Resolving a null group serves only to clear *parent. With *failed still false, the caller
    // can tell the root from a broken parent link.
    ob_member_resolve(ctx, nullptr, OB_NO_CLASS, parent);
    return false;
  }
  if (ob_member_resolve(ctx, cls.group, p, parent)) return true;
  if (failed) *failed = true;
  return false;
}

const char* ob_member_text(ObGroup* group, ObConstRef ref) {
  if (!group || !group->typedef_rec) return nullptr;
  return ob_const_name(group->typedef_rec->pool_rec, ref & 0xFFFFu);
}

const ObFormalArg* ob_member_func_args(ObGroup* group, const ObFuncDecl& d) {
  uint16_t n = d.flags & OB_FUNC_ARGCOUNT_MASK;
  if (n == 0 || (d.args & 0xFFFFu) == 0xFFFFu || !group || !group->typedef_rec) return nullptr;
  ObConstPool* pool = group->typedef_rec->pool_rec;
  uint32_t offset = d.args & 0xFFFFu;
  // The sum is formed in more than 16 bits, so an offset near 0xFFFF cannot wrap round and pass
  // the test.
  if (!pool || !pool->data || offset + uint32_t(n) * sizeof(ObFormalArg) > pool->data_length) return nullptr;
  return reinterpret_cast<const ObFormalArg*>(pool->data + offset);
}

ObConstRef ob_member_add_text(ObContext* ctx, ObGroup* group, const char* text) {
  if (!group || !group->typedef_rec || !group->typedef_rec->pool_rec || !text) return OB_CONST_FULL;
  // The length counts the closing NUL, so a text "ab" is stored as 3 bytes and can be read back as
  // a C string.
  return OB_ADD_CONST_DATA(ctx, group->typedef_rec->pool_rec, text, 0, 1,
                           static_cast<uint32_t>(strlen(text) + 1));
}

void ob_member_trace(ObContext* ctx, int16_t category, const char* name) {
  // An inactive trace writes nothing (as the object manager's other trace
  // checks, the switches are only asked of an active one).
  if (!ctx->trace || !ctx->trace->active) return;
  SH_DBG_ENTER(ctx->trace, category, name);
  SH_DBG_LEAVE(ctx->trace, category, name);
}

void ob_member_empty_token_caches(ObContext* ctx) {
  if (!ctx->group_table) return;
  for (uint16_t g = 0; g < ctx->group_count; ++g) {
    ObGroup* group = ctx->group_table[g].group;
    if (!group || !group->typedef_rec || !group->typedef_rec->types) continue;
    ObTypeDescriptor* types = group->typedef_rec->types;
    if (!types->entries) continue;
    // The loop stops at the smaller of count and capacity, so it stays inside the array even when
    // the two disagree.
    for (uint16_t i = 0; i < types->entry_count && i < types->entry_capacity; ++i)
      for (ObTokenCachePair& pair : types->entries[i].token_cache) pair.token = 0xFFFFu;
  }
}

void* ob_member_alloc_ff(ObContext* ctx, StgPoolId pool, uint32_t n) {
  // A size of 0 becomes one byte, so an empty table still has a block of its own.
  void* block = KVSTG_ALLOC(ctx->storage, n ? n : 1, pool);
  memset(block, 0xFF, n ? n : 1);
  return block;
}

ObClassEntry* ob_member_entry_by_slot(ObGroup* group, uint16_t class_id) {
  ObLookupEntry* slot = group ? ob_typedef_slot(group, class_id) : nullptr;
  return slot ? ob_typedef_slot_entry(group, slot) : nullptr;
}

uint16_t ob_member_routine_id(ObClassEntry* entry, uint16_t symbol) {
  ObLookupTable* t = entry ? entry->routines.lookup : nullptr;
  if (!t || symbol >= t->count) return OB_NO_INDEX;
  return t->entries[symbol].value.data.w[0];
}

bool ob_member_access_allowed(uint16_t c, uint16_t a, uint16_t d) {
  switch (c) {
    case 0: return true;
    // A class reaches its own private members but not an ancestor's: a = 1 passes at d = 0 and
    // fails at d = 1, while a = 2 passes at both.
    case 1: return !(a == 1 && d != 0);
    case 2: return a != 1;
    default: return a == 0;
  }
}

ObClassEntry* ob_member_lookup_entry(ObContext* ctx, int16_t group, uint16_t class_id) {
  ctx->status = OB_OK;
  ObClassEntry* entry = ob_member_entry_by_slot(ob_group_by_id(ctx, group), class_id);
  return entry && entry->body ? entry : nullptr;
}

ObScriptIndexEntry* ob_member_free_table(ObContext* ctx, ObScriptIndexEntry* table) {
  if (table) KVSTG_FREE(ctx->storage, table);
  return nullptr;
}

bool ob_member_defining(ObContext* ctx, ObGroup* group, uint16_t class_id, ObMemberClass* out) {
  if (!ob_member_resolve(ctx, group, class_id, out)) return false;
  // Bits 2-4 of the group flags are the kind, so flags 0x13 give kind 4. When this test refuses,
  // *out stays filled; go by the result.
  return !(ctx->mode == OB_MODE_NO_WINDOWS && ((out->group->flags >> 2) & 7u) == 0);
}

ObScriptIndexEntry* ob_member_new_index_table(ObContext* ctx, ObGroup* group, ObClassEntry* entry, int word,
                                              ObScriptIndexEntry* old, uint32_t counted, uint16_t spare,
                                              bool error) {
  uint32_t bytes = (counted + spare) * sizeof(ObScriptIndexEntry);
  if (!error && bytes > 0xFFFFu) {
    ctx->status = OB_ERR_STORE;
    error = true;
  }
  if (error) {
    ob_body_word(entry, word) = 0;
    return nullptr;
  }
  ob_body_word(entry, word) = static_cast<uint16_t>(counted);
  // The old table is freed only after the size has passed. From here the old pointer is dead, and
  // the caller has to store the returned one.
  ob_member_free_table(ctx, old);
  return static_cast<ObScriptIndexEntry*>(ob_member_alloc_ff(ctx, group->pool, bytes));
}
