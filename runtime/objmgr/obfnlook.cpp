// obfnlook: the function index table of a class, its stored form and the
// exported lookups by own function number (ob/obfnlook.h).
#include "ob/obfnlook.h"

#include "ob/obfuncs.h"
#include "ob/oblksym.h"
#include "obmembers.h"

namespace {

constexpr uint32_t kEntryBytes = sizeof(ObScriptIndexEntry);

// A table of (body word 9 + 1) entries, all 0xFF.
ObScriptIndexEntry* obfnlook_alloc(ObContext* ctx, ObGroup* group, ObClassEntry* entry) {
  // The count is widened before 1 is added, so a body word of 0xFFFF does not wrap to 0. The extra
  // entry makes position word 9 itself writable: a word of 5 gives six entries, positions 0 to 5,
  // and ob_set_func_index_entry uses the last one for a name it cannot find.
  uint32_t n = uint32_t(ob_body_word(entry, OB_BODY_FUNC_INDEX)) + 1u;
  return static_cast<ObScriptIndexEntry*>(ob_member_alloc_ff(ctx, group->pool, n * kEntryBytes));
}

// Position of own function k: (body word 9 - body word 3) + k.
uint32_t obfnlook_own_position(ObClassEntry* entry, uint16_t k) {
  // Own functions take the last positions, after the inherited ones. With 7 functions in all and 3
  // own, own function 1 sits at 7 - 3 + 1 = 5.
  return uint32_t(ob_body_word(entry, OB_BODY_FUNC_INDEX)) - ob_body_word(entry, OB_BODY_OWN_FUNCS) + k;
}

}  // namespace

extern "C" {

// Collects the function names of the class through ob_type_func_names, then resolves them one by
// one into a new table. The place of a name in that list is its position in the table. Returns 0
// when the class has no body or record or when no table could be made, and 1 otherwise.
uint16_t ob_build_func_index_table(ObContext* ctx, ObGroup* group, ObClassEntry* entry) {
  if (!entry || !entry->body || !entry->record) return 0;
  ObMemberModeGuard mode(ctx);
  uint16_t m = 0, error = 0;
  ObFuncNameEntry* names = ob_type_func_names(ctx, group, ob_entry_class_id(entry), &m, &error);
  mode.restore();
  ObScriptIndexEntry* table =
      ob_member_new_index_table(ctx, group, entry, OB_BODY_FUNC_INDEX, entry->func_index, m, 1, error != 0);
  if (!table) {
    if (names) KVSTG_FREE(ctx->storage, names);
    return 0;
  }
  entry->func_index = table;
  for (uint16_t p = 0; p < m; ++p)
    if (ob_fill_func_index_entry(ctx, group, entry, &names[p], p) != 1) break;
  if (names) KVSTG_FREE(ctx->storage, names);
  return 1;
}

// Climbs from the class towards its ancestors and records the nearest class that has both a
// routine of this name and a declaration with the same signature. A script in a descendant thus
// wins over one in an ancestor.
uint16_t ob_fill_func_index_entry(ObContext* ctx, ObGroup* group, ObClassEntry* entry, ObFuncNameEntry* name,
                                  uint16_t position) {
  if (!entry->func_index || position > ob_body_word(entry, OB_BODY_FUNC_INDEX) || !name->name) return 1;
  ObScriptIndexEntry& pos = entry->func_index[position];
  ObMemberClass cur{group, ob_entry_class_id(entry), entry};
  for (uint16_t depth = 0; depth < OB_MEMBER_CHAIN_LIMIT; ++depth) {
    uint16_t s = ob_looksym_reference(ctx, &cur.entry->routines, name->name);
    if (s != OB_NO_INDEX) {
      ctx->status = OB_OK;
      ObGroup* g = name->group == OB_NO_GROUP ? nullptr : ob_group_by_id(ctx, name->group);
      uint16_t own = cur.entry->funcs ? ob_body_word(cur.entry, OB_BODY_OWN_FUNCS) : 0;
      // The routine name alone does not decide, since overloads share it. The types in the name
      // entry belong to the group that declared it, while the declarations searched belong to the
      // current class, so both groups are passed.
      uint16_t f = ob_find_same_signature(ctx, cur.entry->funcs, own, cur.group, name->name, g, name->return_type,
                                          name->args, name->count, nullptr);
      if (f != OB_NO_INDEX) {
        // The symbol field receives the own function number f in the defining class, not the
        // routine symbol s, which only yields the routine id. Readers use the field as an index
        // into that class's declarations.
        pos = ObScriptIndexEntry{ob_member_routine_id(cur.entry, s), f, cur.group->id, cur.class_id};
        return 1;
      }
    }
    ObMemberClass parent;
    if (!ob_member_parent(ctx, cur, &parent, nullptr)) break;
    cur = parent;
  }
  // The chain has no script for this function. The symbol is the mark that
  // ob_make_func_script_table and ob_resolve_func_script test for.
  pos.routine_id = OB_NO_INDEX;
  pos.symbol = OB_NO_INDEX;
  return 1;
}

// Records a routine id under a function name and returns the position used. The name is looked up
// without arguments, so overloads are not told apart.
uint16_t ob_set_func_index_entry(ObContext* ctx, ObGroup* group, ObClassEntry* entry, const char* name,
                                 uint16_t routine_id) {
  if (!entry || !entry->body || !entry->record || !name) return OB_NO_INDEX;
  ObGroup* g = group;
  uint16_t cls = ob_entry_class_id(entry);
  uint16_t rt = 0, argc = 0;
  ObFormalArg* args = nullptr;
  // The lookup overwrites g and cls with the class where its search ended, so copies are passed
  // and group keeps its value for the comparison below.
  uint16_t p = ob_type_nonov_func_ref(ctx, &g, &cls, name, &rt, &args, &argc);
  uint16_t word9 = ob_body_word(entry, OB_BODY_FUNC_INDEX);
  // A name without a usable position goes to the extra entry at word 9 and counts as belonging to
  // this group.
  if (p == OB_NO_INDEX || p > word9) {
    p = word9;
    g = group;
  }
  if (!entry->func_index) entry->func_index = obfnlook_alloc(ctx, group, entry);
  uint16_t inherited = static_cast<uint16_t>(word9 - ob_body_word(entry, OB_BODY_OWN_FUNCS));
  entry->func_index[p].routine_id = routine_id;
  // Turns the position back into an own number. With 7 functions and 3 own, 4 are inherited, so
  // position 5 gives 1, and the extra position 7 gives 3, one past the last own number.
  entry->func_index[p].symbol = static_cast<uint16_t>(p - inherited);
  ob_body_word(entry, OB_BODY_CUR_FUNC) =
      g == group ? static_cast<uint16_t>(p - inherited) : ob_body_word(entry, OB_BODY_OWN_FUNCS);
  return p;
}

ObStoredFuncScript* ob_make_func_script_table(ObContext* ctx, ObGroup* group, ObClassEntry* entry) {
  uint16_t n = ob_body_word(entry, OB_BODY_FUNC_INDEX);
  // Positions that no class of the chain scripts are stored all ones, whose
  // class id resolves to nothing when the table is restored.
  auto* table = static_cast<ObStoredFuncScript*>(
      ob_member_alloc_ff(ctx, ctx->temp_pool, uint32_t(n) * sizeof(ObStoredFuncScript)));
  int16_t g = group->id;
  uint16_t c = ob_entry_class_id(entry) & OB_CLASS_SLOT_MASK;
  for (uint16_t p = 0; entry && entry->func_index && p < ob_body_word(entry, OB_BODY_FUNC_INDEX) && p < n; ++p) {
    ObScriptIndexEntry pos = entry->func_index[p];
    if (pos.symbol == OB_NO_INDEX) continue;
    uint16_t cls = pos.class_id;
    // The stored form has no room for a group, so a class of another group is replaced by its
    // local class id. The entry is fetched again after that call, which is why pos is a copy and
    // the loop condition tests entry on each round.
    if (pos.group != g) {
      uint16_t status = 0;
      cls = ob_local_class_of(ctx, group, pos.group, pos.class_id, &status);
      entry = ob_member_entry_by_slot(group, c);
    }
    table[p] = ObStoredFuncScript{pos.symbol, cls};
  }
  return table;
}

// Rebuilds the table from its stored form and uses that form up: it is freed and cleared at the
// end, so a second call finds nothing to do and returns 1. Positions whose class does not resolve,
// or whose function number is out of range, stay all ones.
uint16_t ob_restore_func_index_table(ObContext* ctx, ObGroup* group, ObClassEntry* entry) {
  ObStoredFuncScript* table = entry->stored_funcs;
  if (!table) return 1;
  entry->func_index = ob_member_free_table(ctx, entry->func_index);
  entry->func_index = obfnlook_alloc(ctx, group, entry);
  for (uint16_t i = 0; i < ob_body_word(entry, OB_BODY_FUNC_INDEX); ++i) {
    ObStoredFuncScript s = table[i];
    ObMemberClass def;
    if (!ob_member_defining(ctx, group, s.class_id, &def)) continue;
    uint16_t own = def.entry->funcs ? ob_body_word(def.entry, OB_BODY_OWN_FUNCS) : 0;
    if (s.func_id >= own) continue;
    // Only the function number and class were stored, so the routine id is derived again from the
    // symbol in the defining class's declaration.
    uint16_t t = def.entry->funcs[s.func_id].symbol;
    entry->func_index[i] = ObScriptIndexEntry{ob_member_routine_id(def.entry, t), s.func_id, def.group->id,
                                              def.class_id};
  }
  KVSTG_FREE(ctx->storage, table);
  entry->stored_funcs = nullptr;
  return 1;
}

// Answers only when the entry names the given class and group as the defining ones. A function
// whose script was found in an ancestor gives OB_NO_INDEX.
uint16_t OB_GET_FUNCID_FROM_INDEX(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t k) {
  ObClassEntry* entry = ob_member_lookup_entry(ctx, group, class_id);
  if (!entry || !entry->func_index || ob_body_word(entry, OB_BODY_FUNC_INDEX) == 0) return OB_NO_INDEX;
  uint32_t p = obfnlook_own_position(entry, k);
  if (p >= ob_body_word(entry, OB_BODY_FUNC_INDEX)) return OB_NO_INDEX;
  const ObScriptIndexEntry& pos = entry->func_index[p];
  if (pos.class_id != class_id || pos.group != group) return OB_NO_INDEX;
  return pos.routine_id;
}

// The reverse of OB_GET_FUNCID_FROM_INDEX, by a linear search over the own function numbers.
uint16_t OB_GET_INDEX_FROM_FUNCID(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t routine_id) {
  ObClassEntry* entry = ob_member_lookup_entry(ctx, group, class_id);
  if (!entry || !entry->func_index || ob_body_word(entry, OB_BODY_OWN_FUNCS) == 0) return OB_NO_INDEX;
  for (uint16_t k = 0; k < ob_body_word(entry, OB_BODY_OWN_FUNCS); ++k) {
    uint32_t p = obfnlook_own_position(entry, k);
    if (p >= ob_body_word(entry, OB_BODY_FUNC_INDEX)) continue;  // also a negative difference
    const ObScriptIndexEntry& pos = entry->func_index[p];
    if (pos.class_id == class_id && pos.group == group && pos.routine_id == routine_id) return k;
  }
  return OB_NO_INDEX;
}

uint16_t OB_HAS_FUNC_SCRIPTS(ObContext* ctx, uint16_t class_id, int16_t group) {
  ObClassEntry* entry = ob_member_lookup_entry(ctx, group, class_id);
  if (!entry || !entry->func_index || ob_body_word(entry, OB_BODY_OWN_FUNCS) == 0) return 0;
  // Scans the whole table rather than the own range, and one entry defined by this class is
  // enough.
  for (uint16_t p = 0; p < ob_body_word(entry, OB_BODY_FUNC_INDEX); ++p) {
    const ObScriptIndexEntry& pos = entry->func_index[p];
    if (pos.class_id == class_id && pos.group == group) return 1;
  }
  return 0;
}

}  // extern "C"
