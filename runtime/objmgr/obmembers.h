// obmembers: what the member modules (fields, functions, events and their
// script index tables) share inside the object manager: the walk over a
// class and its ancestors, the class entry's body words, declaration texts
// of a typedef's pool, and the trace of a member operation.  Internal.
#pragma once
#include "ob/obclass.h"
#include "ob/obconst.h"
#include "ob/objapi.h"
#include "ob/obtyperecs.h"
#include "ob/typedefs.h"
#include "ob/obancest.h"
#include "ob/oballoc.h"


// Ancestor chains are followed at most OB_CHAIN_LIMIT classes deep; a longer
// chain (a cycle among stored parent links, or a damaged library) ends the
// walk as if the class did not resolve.
#define OB_MEMBER_CHAIN_LIMIT OB_CHAIN_LIMIT

// One class on a walk: the group record it is read against, its class id
// there and its class entry (kind 0, with a body record).
struct ObMemberClass {
  ObGroup* group;
  uint16_t class_id;
  ObClassEntry* entry;
};

// Resolves (group, class id) through indirection and takes its class entry;
// false (and *out cleared) for 0xC000, a failed resolution or a class with
// no class entry or no body record.
bool ob_member_resolve(ObContext* ctx, ObGroup* group, uint16_t class_id, ObMemberClass* out);

// The parent of a resolved class, resolved; false at the root (0xC000) or
// when the parent does not resolve (then *failed is set when given).
bool ob_member_parent(ObContext* ctx, const ObMemberClass& cls, ObMemberClass* parent, bool* failed);

inline uint16_t& ob_body_word(ObClassEntry* entry, int word) { return entry->body->words[word]; }

// Class id of an entry's own type record.
inline uint16_t ob_entry_class_id(const ObClassEntry* entry) { return entry->record->class_id; }

// The text at a reference of a group's typedef pool, null when outside.
const char* ob_member_text(ObGroup* group, ObConstRef ref);

// A function declaration's argument array in its group's typedef pool; null
// without arguments or when the array does not lie inside the pool.
const ObFormalArg* ob_member_func_args(ObGroup* group, const ObFuncDecl& d);

// Adds a NUL-terminated text to the group's typedef pool (constant kind 0);
// the reference, or OB_CONST_FULL when the pool has no room.
ObConstRef ob_member_add_text(ObContext* ctx, ObGroup* group, const char* text);

// Trace lines of a member operation (name on entry, under the category).
void ob_member_trace(ObContext* ctx, int16_t category, const char* name);

// Empties the token cache of every class entry of every group in memory:
// event indexes change when any class's events change.
void ob_member_empty_token_caches(ObContext* ctx);

// Access rule of members (fields and functions): calling context c (0 no
// caller, 1 the class itself or one of its nested classes, 2 a descendant,
// 3 any other), access a (0 public, 1 private, 2 protected, 3 like 2) and
// depth d (0 the class, 1 + the ancestors).
bool ob_member_access_allowed(uint16_t c, uint16_t a, uint16_t d);

// The class entry of (group id, class id) for an exported lookup: the status
// word is cleared, the group record taken by the group-table rule, the entry
// through the group's own class slots; null when any of them is missing or
// the entry has no body record.
ObClassEntry* ob_member_lookup_entry(ObContext* ctx, int16_t group, uint16_t class_id);

// Frees a script index table (when there is one); null, for its place.
ObScriptIndexEntry* ob_member_free_table(ObContext* ctx, ObScriptIndexEntry* table);

// The defining class of a stored script-table entry, resolved from the
// class's group; false when it does not resolve or has no class entry, and
// in mode 3 when its group has kind 0.
bool ob_member_defining(ObContext* ctx, ObGroup* group, uint16_t class_id, ObMemberClass* out);

// Allocation of n bytes in the group's sub-pool, all bytes 0xFF.
void* ob_member_alloc_ff(ObContext* ctx, StgPoolId pool, uint32_t n);

// The class entry of (group, class id) through the group's own typedef (bits
// 0-13 of the id name the class slot; no indirection): null when the slot is
// not in use, is an external reference or names no entry.
ObClassEntry* ob_member_entry_by_slot(ObGroup* group, uint16_t class_id);

// The routine-list id held by symbol s of a class's routine-name set (the
// data low word of its cell), 0xFFFF when the set has no such symbol.
uint16_t ob_member_routine_id(ObClassEntry* entry, uint16_t symbol);

// Runs a list-building step in mode 5 when the context is in mode 1 (building
// an executable), restoring the mode afterwards.
struct ObMemberModeGuard {
  ObContext* ctx;
  uint16_t saved;
  explicit ObMemberModeGuard(ObContext* c) : ctx(c), saved(c->mode) {
    if (saved == OB_MODE_BUILD) ctx->mode = OB_MODE_DEVELOP;
  }
  void restore() { ctx->mode = saved; }
};

// Declarations of a class with the same name and argument kinds and types as
// the given ones (functions module): the index among `decls`, or 0xFFFF.
// *conflict (when given) receives the conflict code of an override check.
uint16_t ob_find_same_signature(ObContext* ctx, const ObFuncDecl* decls, uint16_t count, ObGroup* decl_group,
                                const char* name, ObGroup* arg_group, uint16_t return_type,
                                const ObFormalArg* args, uint16_t argc, uint16_t* conflict);

// The frame of a full index-table build, once the member list is made: on
// an error of the list, or a table whose bytes would pass 16 bits (status
// 10), the count word becomes 0 and null is returned with the old table left
// attached; otherwise the count word takes `counted`, the old table is freed
// and a new one of counted + spare entries, all 0xFF, is returned.
ObScriptIndexEntry* ob_member_new_index_table(ObContext* ctx, ObGroup* group, ObClassEntry* entry, int word,
                                              ObScriptIndexEntry* old, uint32_t counted, uint16_t spare,
                                              bool error);

// Appends to a caller-freed array of the temp sub-pool one record per own
// member of every class of the chain, the root ancestor's first: own(cls)
// gives a class's own count and fill(cls, records) fills that many records.
// False when a class of the chain does not resolve, the chain is too long,
// or the array's bytes would pass 16 bits (status 10).
template <typename Item, typename Own, typename Fill>
bool ob_member_collect(ObContext* ctx, ObGroup* group, uint16_t class_id, Item** array, uint16_t* count, Own own,
                       Fill fill, uint16_t depth = 0) {
  ObMemberClass cls;
  if (depth >= OB_MEMBER_CHAIN_LIMIT || !ob_member_resolve(ctx, group, class_id, &cls)) return false;
  uint16_t parent = ob_body_word(cls.entry, OB_BODY_PARENT);
  if (parent != OB_NO_CLASS && !ob_member_collect(ctx, cls.group, parent, array, count, own, fill, depth + 1))
    return false;
  uint16_t n = own(cls);
  if (n == 0) return true;
  uint32_t total = uint32_t(*count) + n;
  if (total * sizeof(Item) > 0xFFFFu) {
    ctx->status = OB_ERR_STORE;
    return false;
  }
  *array = static_cast<Item*>(ob_realloc(ctx, *array, total * sizeof(Item), ctx->temp_pool));
  fill(cls, *array + *count);
  *count = static_cast<uint16_t>(total);
  return true;
}
