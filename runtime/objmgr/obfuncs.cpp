// obfuncs: function declarations of classes, the function work table, the
// resolution of function references over a class and its ancestors, the
// override conflict check, the debugger's search, the function name list and
// the stored form of a class's declarations (ob/obfuncs.h).
//
// Conflicts with an ancestor: the nearest ancestor that declares the same
// name with the same argument kinds and types decides.  Its declaration
// conflicts when the return type differs or the pass modes do not pair (a
// second reference mode against by reference or an open list, or any other
// difference than a second reference mode against by value); an identical
// declaration is an override.  A same-named declaration with other arguments
// is an overload and never conflicts.
#include "ob/obfuncs.h"

#include <string.h>

#include "kvutil/shflip.h"
#include "ob/layouts.h"
#include "ob/oballoc.h"
#include "ob/obfnlook.h"
#include "ob/obappl.h"
#include "ob/obio.h"
#include "ob/obsource.h"
#include "ob/oblookup.h"
#include "ob/obsyscls.h"
#include "ot/ottypes.h"
#include "obmembers.h"

namespace {

// The function work table: one table of the library, shared by every caller.
// Its blocks live in the perm sub-pool of the context that grew it last;
// another context starts it afresh, since that one may be gone.
struct ObFuncWork {
  // Entry i points at decls[i], so the pointers must be set anew whenever decls moves.
  ObFuncListEntry* list;
  ObFuncDecl* decls;
  // Counted in records, not bytes, and the same for both blocks.
  uint16_t capacity;
  uint16_t count;
  ObContext* owner;
};
ObFuncWork ob_func_work;

constexpr uint16_t kFuncWorkStep = 10;
// 24-byte records whose byte size must stay within 16 bits.
constexpr uint32_t kFuncWorkLimit = 0xFFFFu / sizeof(ObFuncDecl);
constexpr uint16_t kBuiltinsClass = 16509;

uint16_t obfuncs_argc(const ObFuncDecl& d) { return d.flags & OB_FUNC_ARGCOUNT_MASK; }
// An argument's mode word holds the pass mode in bits 0 to 2 and the kind in bits 3 to 5: 0x0B is
// pass mode 3 and kind 1.
uint16_t obfuncs_pass_mode(uint16_t mode) { return mode & 7u; }
uint16_t obfuncs_arg_kind(uint16_t word) { return (word >> 3) & 7u; }

// The argument array of a declaration, in its group's typedef pool; null
// when it has none or when the array does not lie inside the pool.
const ObFormalArg* obfuncs_args(ObGroup* group, const ObFuncDecl& d) { return ob_member_func_args(group, d); }

const char* obfuncs_name(ObGroup* group, const ObFuncDecl& d) { return ob_member_text(group, d.name); }

uint16_t obfuncs_own_count(const ObMemberClass& cls) {
  // A class without an array counts as having no functions, whatever its body word says, so loops
  // over this count never index a null array.
  return cls.entry->funcs ? ob_body_word(cls.entry, OB_BODY_OWN_FUNCS) : 0;
}

// The work table as the given context may use it.
ObFuncWork& obfuncs_work(ObContext* ctx) {
  ObFuncWork& w = ob_func_work;
  // A change of context also sets the count to 0: declarations gathered under one context are not
  // seen by the next, and indexes handed out earlier no longer apply.
  if (w.owner != ctx) w = ObFuncWork{nullptr, nullptr, 0, 0, ctx};
  return w;
}

bool obfuncs_append(ObContext* ctx, const ObFuncDecl& d) {
  ObFuncWork& w = obfuncs_work(ctx);
  if (w.count >= w.capacity) {
    uint32_t grown = uint32_t(w.capacity) + kFuncWorkStep;
    // With 24-byte records the limit is 65535 / 24 = 2730. Capacity grows in tens and reaches
    // exactly 2730; the next step to 2740 fails and leaves the gathered declarations as they were.
    if (grown > kFuncWorkLimit) {
      ctx->status = OB_ERR_STORE;
      return false;
    }
    w.decls = static_cast<ObFuncDecl*>(ob_realloc(ctx, w.decls, grown * sizeof(ObFuncDecl), ctx->perm_pool));
    w.list = static_cast<ObFuncListEntry*>(
        ob_realloc(ctx, w.list, grown * sizeof(ObFuncListEntry), ctx->perm_pool));
    w.capacity = static_cast<uint16_t>(grown);
    // Reallocation may have moved the declarations, so the existing list entries are pointed at
    // their new places.
    for (uint16_t i = 0; i < w.count; ++i) w.list[i].decl = &w.decls[i];
  }
  w.decls[w.count] = d;
  w.list[w.count] = ObFuncListEntry{&w.decls[w.count], 0};
  ++w.count;
  return true;
}

// The code of a pass-mode difference between two declarations of the same
// signature: 0 pairs, 3 a second reference mode against by reference or an
// open list, 1 any other difference.
uint16_t obfuncs_pass_conflict(uint16_t a, uint16_t b) {
  // Mode 0 is by value, 1 by reference, 2 an open list and 3 the second reference mode. So 3 with
  // 0 pairs, 3 with 1 gives code 3, and 1 with 0 gives code 1. The order of the two operands does
  // not matter.
  if (a == b) return 0;
  if ((a == 3 && b == 0) || (a == 0 && b == 3)) return 0;
  if ((a == 3 && (b == 1 || b == 2)) || (b == 3 && (a == 1 || a == 2))) return 3;
  return 1;
}

// A by-reference argument: declared (type, kind) against the actual.
bool ob_match_ref_arg(ObContext* ctx, ObClassHandle caller, uint16_t type, uint16_t kind, ObGroup* group,
                           uint16_t actual, uint16_t actual_kind) {
  // A declared any type takes an actual of whatever type as long as the kinds agree. The reverse
  // does not hold: an actual of type any fits no other declared type by reference.
  if (type == OT_TYPE_ANY) return kind == actual_kind;
  if (actual == OT_TYPE_ANY) return false;
  if (type == 17) return (actual & OB_CLASS_SPACE_MASK) == 0 && kind == actual_kind;
  uint16_t distance = 0;
  // Zero from the type check means that the types fit; the distance it reports plays no part here.
  return OT_CHECK_TYPES(ctx, caller, type, kind, group, actual, actual_kind, &distance) == 0;
}

// Compares the actuals of a call with one declaration: 1 a full match, else
// 0 with *code upgraded by the reason.
uint16_t ob_match_call_args(ObContext* ctx, const ObMemberClass& cls, const ObFuncDecl& d,
                                 ObActualArg** actuals, uint16_t count, uint16_t* code) {
  // The reason for this one declaration gathers in local and is merged into *code only at the end,
  // so *code keeps the highest-ranked reason over the declarations tried so far.
  uint16_t n = obfuncs_argc(d);
  const ObFormalArg* args = obfuncs_args(cls.group, d);
  if (n && !args) {
    *code = OB_FUNCREF_ERROR_UPGRADE(ctx, *code, OB_FREF_NOT_FOUND);
    return 0;
  }
  ObClassHandle caller = OB_CLASS_HANDLE(cls.group->id, cls.class_id);
  bool match = true, open = false, inexact = false;
  uint16_t local = OB_FREF_FOUND;
  for (uint16_t i = 0; i < n && match; ++i) {
    uint16_t mode = obfuncs_pass_mode(args[i].mode);
    uint16_t kind = obfuncs_arg_kind(args[i].mode);
    // An open list needs no actual of its own and lifts the count check below. With one plain
    // argument and an open list, calls with one, two or more actuals can match.
    if (mode == 2) {
      open = true;
      continue;
    }
    if (i >= count || !actuals[i]) {
      local = OB_FUNCREF_ERROR_UPGRADE(ctx, local, OB_FREF_ARGCOUNT);
      match = false;
      break;
    }
    const ObActualArg& a = *actuals[i];
    ObGroup* agroup = a.group == OB_NO_GROUP ? nullptr : ob_group_by_id(ctx, a.group);
    uint16_t akind = obfuncs_arg_kind(a.flags);
    if (mode == 1 || mode == 3) {
      if (!ob_match_ref_arg(ctx, caller, args[i].type, kind, agroup, a.type, akind)) {
        local = OB_FUNCREF_ERROR_UPGRADE(ctx, local, OB_FREF_REFTYPE);
        match = false;
      }
    } else if (kind != akind || !ot_types_compatible(ctx, caller, args[i].type, agroup, a.type)) {
      local = OB_FUNCREF_ERROR_UPGRADE(ctx, local, OB_FREF_NO_CONVERT);
      match = false;
    } else if (!(a.flags & OB_ACTUAL_EXACT)) {
      // The types are compatible but the actual is not marked exact. The loop goes on, since a
      // later argument may still rule the declaration out altogether.
      inexact = true;
    }
  }
  uint16_t result = 1;
  if (!match) {
    result = 0;
  } else if (!open && count != n) {
    // The loop looks only at declared arguments, so surplus actuals show up here: two formals and
    // three actuals fail even when the first two fit. This comes before the inexact test, so a
    // wrong count is reported rather than a needed conversion.
    local = OB_FUNCREF_ERROR_UPGRADE(ctx, local, OB_FREF_ARGCOUNT);
    result = 0;
  } else if (inexact) {
    local = OB_FUNCREF_ERROR_UPGRADE(ctx, local, OB_FREF_CONVERT);
    result = 0;
  }
  if (!result) *code = OB_FUNCREF_ERROR_UPGRADE(ctx, *code, local);
  return result;
}

struct ObFuncFound {
  ObMemberClass cls;
  uint16_t position;  // in the class's own declarations
  uint16_t index;     // function script index
};

// Resolves a reference over the class and its ancestors.  count 0xFFFF
// matches by name alone.  The class in/out pair names where the search
// ended.  True with *found when a declaration was taken.
bool ob_type_func_search(ObContext* ctx, ObGroup** group, uint16_t* class_id, const char* name, uint16_t calling,
                    ObActualArg** actuals, uint16_t count, uint16_t depth, uint16_t* code, ObFuncFound* found) {
  // Walks from the class up through its parents and tries the own declarations of each level in
  // order. Arguments are compared only once the name is equal. The nearest level that yields a
  // candidate ends the walk, even when that candidate is then refused.
  ob_member_trace(ctx, OB_TRC_CORE, "ob_type_func_search");
  ObMemberClass cls;
  if (!ob_member_resolve(ctx, *group, *class_id, &cls)) return false;
  for (uint16_t level = 0; level < OB_MEMBER_CHAIN_LIMIT; ++level) {
    *group = cls.group;
    *class_id = cls.class_id;
    uint16_t own = obfuncs_own_count(cls);
    uint16_t position = OB_NO_INDEX;
    for (uint16_t i = 0; i < own; ++i) {
      const ObFuncDecl& d = cls.entry->funcs[i];
      const char* n = obfuncs_name(cls.group, d);
      if (!n || strcmp(n, name) != 0) continue;
      if (count == 0xFFFFu || ob_match_call_args(ctx, cls, d, actuals, count, code)) {
        *code = OB_FREF_FOUND;
        position = i;
        break;
      }
      // A declaration that fits only by conversion also ends the search. It is not taken, because
      // the code is not OB_FREF_FOUND below, but the caller learns the class and that a conversion
      // is the obstacle.
      if (*code == OB_FREF_CONVERT) {
        position = i;
        break;
      }
    }
    if (position != OB_NO_INDEX) {
      uint16_t access = OB_FUNC_ACCESS(cls.entry->funcs[position].flags);
      if (!ob_member_access_allowed(calling, access, depth)) *code = OB_FUNCREF_ERROR_UPGRADE(ctx, *code, OB_FREF_ACCESS);
      // A refusal here returns at once instead of trying the ancestors, so a nearer declaration
      // that the caller may not use hides one further up.
      if (*code != OB_FREF_FOUND) return false;
      found->cls = cls;
      found->position = position;
      // The position in the class's function index table, where own functions come last. With 12
      // functions in all, 4 of them own, own declaration 1 has index 12 - 4 + 1 = 9.
      found->index = static_cast<uint16_t>(ob_body_word(cls.entry, OB_BODY_FUNC_INDEX) - own + position);
      return true;
    }
    ObMemberClass parent;
    if (!ob_member_parent(ctx, cls, &parent, nullptr)) return false;
    cls = parent;
    // Depth is the distance from the starting class, which is 0, and feeds the access test. It
    // stops at 0xFFFF, since wrapping to 0 would make an ancestor look like the class itself.
    if (depth != 0xFFFFu) ++depth;
  }
  return false;
}

// One class's entries of the function name list.
void obfuncs_fill_names(ObContext* ctx, const ObMemberClass& cls, ObFuncNameEntry* out) {
  const char* class_name = ob_typedef_slot_name(ctx, cls.group, cls.class_id);
  for (uint16_t i = 0; i < obfuncs_own_count(cls); ++i) {
    const ObFuncDecl& d = cls.entry->funcs[i];
    uint16_t kind = OB_FUNC_KIND(d.flags);
    ObFuncNameEntry& e = out[i];
    e.name = obfuncs_name(cls.group, d);
    e.class_name = class_name;
    e.group = cls.group->id;
    e.external = (kind == 2 || kind == 5) ? 1 : 0;
    e.return_type = d.return_type;
    // The arguments are not copied: the entry points into the pool of the declaring group, so
    // freeing the list must not free them. The count drops to 0 when there is no array, so a
    // reader can loop on it without testing the pointer.
    e.args = const_cast<ObFormalArg*>(obfuncs_args(cls.group, d));
    e.count = e.args ? obfuncs_argc(d) : 0;
  }
}

char* obfuncs_strdup(ObContext* ctx, const char* text) { return text ? OBSTRDUP(ctx, text, ctx->client_pool) : nullptr; }

}  // namespace

// Finds the first declaration with the same name, argument count, argument kinds and argument
// types, each type compared within its own group. Pass modes and return type do not affect the
// match. They are reported through *conflict: 0 for none, 1 or 3 for pass modes, 2 for the return
// type.
uint16_t ob_find_same_signature(ObContext* ctx, const ObFuncDecl* decls, uint16_t count, ObGroup* decl_group,
                                const char* name, ObGroup* arg_group, uint16_t return_type,
                                const ObFormalArg* args, uint16_t argc, uint16_t* conflict) {
  if (conflict) *conflict = 0;
  if (!decls || !name) return OB_NO_INDEX;
  for (uint16_t i = 0; i < count; ++i) {
    const ObFuncDecl& d = decls[i];
    const char* n = obfuncs_name(decl_group, d);
    if (!n || strcmp(n, name) != 0 || obfuncs_argc(d) != argc) continue;
    const ObFormalArg* dargs = obfuncs_args(decl_group, d);
    // Functions without arguments match without arrays. With arguments, a missing array on either
    // side rules the declaration out.
    if (argc && (!dargs || !args)) continue;
    bool same = true;
    uint16_t pass = 0;
    for (uint16_t k = 0; k < argc && same; ++k) {
      same = obfuncs_arg_kind(dargs[k].mode) == obfuncs_arg_kind(args[k].mode) &&
             ot_same_type(ctx, dargs[k].type, decl_group, args[k].type, arg_group);
      // The first difference that does not pair is kept. Declared modes 3, 1, 3 against 0, 0, 1
      // give 0, then 1, and the 3 of the last pair is not recorded.
      if (same && !pass) pass = obfuncs_pass_conflict(obfuncs_pass_mode(dargs[k].mode), obfuncs_pass_mode(args[k].mode));
    }
    if (!same) continue;
    if (conflict) {
      // A pass mode conflict takes precedence, so code 2 means that the pass modes pair and only
      // the return type differs.
      if (pass) *conflict = pass;
      else if (!ot_same_type(ctx, d.return_type, decl_group, return_type, arg_group)) *conflict = 2;
    }
    return i;
  }
  return OB_NO_INDEX;
}

extern "C" {

// Forgets the blocks and their owner without freeing them, so the next use allocates again.
// ob_clear_func_work drops only the declarations and keeps the blocks for reuse.
void ob_reset_func_work(void) { ob_func_work = ObFuncWork{}; }

void ob_clear_func_work(void) { ob_func_work.count = 0; }

// Adds one declaration to the work table; the class itself changes only in OB_TYPE_PROCESS_FUNCS.
// Returns the index in the work table with status 0. Otherwise returns OB_NO_INDEX, with status 1
// when an equal signature was already there and was updated, or 2 on bad input or a full store.
uint16_t OB_TYPE_FUNC_DECL(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name,
                           uint16_t return_type, uint16_t symbol, ObFormalArg* args, uint16_t count,
                           uint16_t kind, const char* library, const char* alias, uint16_t builtin,
                           uint16_t origin, uint16_t access, uint16_t flag, uint16_t* status) {
  *status = 0;
  // The argument count shares the flags word with other fields, so a count wider than its mask is
  // refused before it could spill into them.
  if (!name || !group || !group->typedef_rec || (count && !args) || count > OB_FUNC_ARGCOUNT_MASK) {
    *status = 2;
    return OB_NO_INDEX;
  }
  ObFuncWork& w = obfuncs_work(ctx);
  uint16_t same = ob_find_same_signature(ctx, w.decls, w.count, group, name, group, return_type, args, count,
                                         nullptr);
  if (same != OB_NO_INDEX) {
    ObFuncDecl& d = w.decls[same];
    d.symbol = symbol;
    // Clears and sets bits 9 to 11, the kind; kind 3 becomes 0x0600. Apart from this and the
    // symbol, the earlier declaration stays as it was.
    d.flags = static_cast<uint16_t>((d.flags & ~0x0E00u) | ((kind & 7u) << 9));
    *status = 1;
    return OB_NO_INDEX;
  }
  ObConstPool* pool = group->typedef_rec->pool_rec;
  ObFuncDecl d;
  // Fields not set below stay zero, such as kind_value for kinds other than 2, 3 and 5.
  memset(&d, 0, sizeof d);
  d.args = OB_NO_CONSTREF;
  d.alias = OB_NO_CONSTREF;
  d.name = ob_member_add_text(ctx, group, name);
  // Once the pool is full the remaining texts are skipped and nothing is appended, so the work
  // table never holds a half-built declaration.
  bool failed = d.name == OB_CONST_FULL;
  if (!failed && count) {
    d.args = OB_ADD_CONST_DATA(ctx, pool, args, 7, count, uint32_t(count) * sizeof(ObFormalArg));
    failed = d.args == OB_CONST_FULL;
  }
  if (!failed && (kind == 2 || kind == 5)) {
    d.kind_value = ob_member_add_text(ctx, group, library ? library : "");
    failed = d.kind_value == OB_CONST_FULL;
  } else if (kind == 3) {
    // The meaning of kind_value depends on the kind: the pool reference of the library name for
    // kinds 2 and 5, the built-in's number for kind 3. Readers must test the kind first.
    d.kind_value = builtin;
  }
  if (!failed && alias) {
    d.alias = ob_member_add_text(ctx, group, alias);
    failed = d.alias == OB_CONST_FULL;
  }
  if (failed) {
    *status = 2;
    return OB_NO_INDEX;
  }
  d.symbol = symbol;
  d.return_type = return_type;
  // Above the argument count come the flag in bit 8, the kind in bits 9 to 11, the access in bits
  // 12 and 13 and the origin in bits 14 and 15. Count 2, flag 1, kind 3, access 1 and origin 2
  // give 0x9702.
  d.flags = static_cast<uint16_t>(count | ((flag & 1u) << 8) | ((kind & 7u) << 9) | ((access & 3u) << 12) |
                                  ((origin & 3u) << 14));
  if (!obfuncs_append(ctx, d)) {
    *status = 2;
    return OB_NO_INDEX;
  }
  return static_cast<uint16_t>(w.count - 1u);
}

void OB_UPDATE_FUNC_MOD_ID(ObContext* ctx, uint16_t index, uint16_t symbol) {
  ObFuncWork& w = obfuncs_work(ctx);
  // The index is one returned by OB_TYPE_FUNC_DECL. One at or past the current count is ignored,
  // as happens once the table has been cleared.
  if (index < w.count) w.decls[index].symbol = symbol;
}

// Replaces the class's declarations with a copy of the work table and rebuilds its function index
// table. An empty work table leaves the class without own functions. The work table keeps its
// contents, so it must be emptied before the next class is declared.
uint16_t OB_TYPE_PROCESS_FUNCS(ObContext* ctx, ObGroup* group, uint16_t class_id) {
  ObMemberClass cls;
  if (!ob_member_resolve(ctx, group, class_id, &cls)) return 0;
  ObClassEntry* entry = cls.entry;
  if (ob_body_word(entry, OB_BODY_OWN_FUNCS) != 0) {
    if (entry->funcs) KVSTG_FREE(ctx->storage, entry->funcs);
    if (entry->func_list) KVSTG_FREE(ctx->storage, entry->func_list);
  }
  entry->funcs = nullptr;
  entry->func_list = nullptr;
  ObFuncWork& w = obfuncs_work(ctx);
  uint16_t n = w.count;
  if (n > 0) {
    entry->funcs = static_cast<ObFuncDecl*>(KVSTG_ALLOC(ctx->storage, uint32_t(n) * sizeof(ObFuncDecl), cls.group->pool));
    entry->func_list = static_cast<ObFuncListEntry*>(
        KVSTG_ALLOC(ctx->storage, uint32_t(n) * sizeof(ObFuncListEntry), cls.group->pool));
    memcpy(entry->funcs, w.decls, uint32_t(n) * sizeof(ObFuncDecl));
    // The list must point at the class's own copy, because the work table is reused and may move.
    for (uint16_t i = 0; i < n; ++i) entry->func_list[i] = ObFuncListEntry{&entry->funcs[i], 0};
  }
  // The own count has to be in place before the index table is built, since collecting the names
  // and matching the signatures both read it.
  ob_body_word(entry, OB_BODY_OWN_FUNCS) = n;
  return ob_build_func_index_table(ctx, cls.group, entry);
}

// Loads the class's declarations back into the work table, leaving out every overload of the given
// name and, with skip set, those of origin 1. The class is not changed; OB_TYPE_PROCESS_FUNCS does
// that afterwards. Returns 0 on success, also for a class that does not resolve, and nonzero when
// a declaration could not be carried over.
uint16_t OB_TYPE_REPROCESS_FUNCS(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name,
                                 uint16_t skip) {
  obfuncs_work(ctx).count = 0;
  ObMemberClass cls;
  if (!ob_member_resolve(ctx, group, class_id, &cls)) return 0;
  for (uint16_t i = 0; i < obfuncs_own_count(cls); ++i) {
    const ObFuncDecl& d = cls.entry->funcs[i];
    const char* n = obfuncs_name(cls.group, d);
    if (name && n && strcmp(n, name) == 0) continue;
    if (skip && OB_FUNC_ORIGIN(d.flags) == 1) continue;
    // Names and arguments are references into the pool of the declaring group. Within the same
    // group the record can be copied as it stands. From another group the texts and arguments are
    // read out and declared anew, so that the references point into this group's pool.
    if (cls.group == group) {
      if (!obfuncs_append(ctx, d)) return 2;
      continue;
    }
    uint16_t kind = OB_FUNC_KIND(d.flags);
    const char* library = (kind == 2 || kind == 5) ? ob_member_text(cls.group, d.kind_value) : nullptr;
    const char* alias = (d.alias & 0xFFFFu) == 0xFFFFu ? nullptr : ob_member_text(cls.group, d.alias);
    uint16_t status = 0;
    OB_TYPE_FUNC_DECL(ctx, group, class_id, n ? n : "", d.return_type, d.symbol,
                      const_cast<ObFormalArg*>(obfuncs_args(cls.group, d)),
                      obfuncs_args(cls.group, d) ? obfuncs_argc(d) : 0, kind, library, alias,
                      static_cast<uint16_t>(d.kind_value & 0xFFFFu), OB_FUNC_ORIGIN(d.flags), OB_FUNC_ACCESS(d.flags),
                      (d.flags & OB_FUNC_FLAGBIT) ? 1 : 0, &status);
    if (status) return status;
  }
  return 0;
}

// Gathers everything but the named function and writes that back. The class is left alone when
// gathering fails. The result is 1 even when the class had no function of that name.
uint16_t ob_type_func_delete(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name) {
  ob_member_trace(ctx, OB_TRC_CORE, "ob_type_func_delete");
  if (OB_TYPE_REPROCESS_FUNCS(ctx, group, class_id, name, 0) != 0) return 0;
  OB_TYPE_PROCESS_FUNCS(ctx, group, class_id);
  return 1;
}

// Resolves a call to a declaration and returns its symbol. The group and class are in/out: once
// the starting class resolves, they name the class where the search ended, also on failure. The
// optional outputs are written only on success.
uint16_t OB_TYPE_FUNC_REF(ObContext* ctx, ObGroup** group, uint16_t* class_id, const char* name,
                          uint16_t calling, ObActualArg** actuals, uint16_t count, uint16_t* return_type,
                          uint16_t* kind, const char** library, uint16_t* index, uint16_t* error) {
  *error = OB_FREF_NOT_FOUND;
  *index = OB_NO_INDEX;
  if (!name || !group) return OB_NO_INDEX;
  ObFuncFound found;
  if (!ob_type_func_search(ctx, group, class_id, name, calling, actuals, count, 0, error, &found)) return OB_NO_INDEX;
  const ObFuncDecl& d = found.cls.entry->funcs[found.position];
  const ObFormalArg* args = obfuncs_args(found.cls.group, d);
  // A declaration that was found can still clash with one further up, so the ancestors of its
  // class are checked before it is accepted.
  if (OB_FUNC_OVERLOAD_SEARCH(ctx, found.cls.group, found.cls.class_id, name, d.return_type,
                              const_cast<ObFormalArg*>(args), args ? obfuncs_argc(d) : 0) != 0) {
    *error = OB_FREF_CONFLICT;
    *index = OB_NO_INDEX;
    return OB_NO_INDEX;
  }
  uint16_t k = OB_FUNC_KIND(d.flags);
  if (return_type) *return_type = d.return_type;
  if (kind) *kind = k;
  if (library) *library = (k == 2 || k == 5) ? ob_member_text(found.cls.group, d.kind_value) : nullptr;
  *index = found.index;
  *error = OB_FREF_FOUND;
  return d.symbol;
}

// Looks a function up by name alone and returns its script index. The first declaration of that
// name in the nearest class is taken, so the arguments returned are those of that one overload.
// The count is 0 whenever the argument array is null.
uint16_t ob_type_nonov_func_ref(ObContext* ctx, ObGroup** group, uint16_t* class_id, const char* name,
                                uint16_t* return_type, ObFormalArg** args, uint16_t* count) {
  uint16_t code = OB_FREF_NOT_FOUND;
  ObFuncFound found;
  if (!name || !ob_type_func_search(ctx, group, class_id, name, 0, nullptr, 0xFFFFu, 0, &code, &found))
    return OB_NO_INDEX;
  const ObFuncDecl& d = found.cls.entry->funcs[found.position];
  const ObFormalArg* a = obfuncs_args(found.cls.group, d);
  if (return_type) *return_type = d.return_type;
  if (args) *args = const_cast<ObFormalArg*>(a);
  if (count) *count = a ? obfuncs_argc(d) : 0;
  return found.index;
}

uint16_t OB_FUNC_OVERLOAD_SEARCH(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name,
                                 uint16_t return_type, ObFormalArg* args, uint16_t count) {
  ob_member_trace(ctx, OB_TRC_CORE, "ob_func_overload_search");
  ObMemberClass cls;
  if (!ob_member_resolve(ctx, group, class_id, &cls)) return 0;
  // The argument types belong to the group of the starting class, so it is kept here while cls
  // moves up to ancestors that may lie in other groups.
  ObGroup* arg_group = cls.group;
  for (uint16_t level = 0; level < OB_MEMBER_CHAIN_LIMIT; ++level) {
    ObMemberClass parent;
    if (!ob_member_parent(ctx, cls, &parent, nullptr)) return 0;
    cls = parent;
    uint16_t code = 0;
    // The search starts at the parent, and the first ancestor with the same signature decides. Its
    // code is returned even when it is 0, so an override that agrees with its nearest match is not
    // checked against ancestors above.
    if (ob_find_same_signature(ctx, cls.entry->funcs, obfuncs_own_count(cls), cls.group, name, arg_group,
                               return_type, args, count, &code) != OB_NO_INDEX)
      return code;
  }
  return 0;
}

// Returns 0 when the class does not resolve, 1 when the caller is treated as the class itself, and
// 3 otherwise.
uint16_t OB_GET_FUNC_ACCESS_TYPE(ObContext* ctx, ObGroup* group, uint16_t class_id, ObGroup* caller_group,
                                 uint16_t caller_class) {
  ObGroup* g = group;
  uint16_t c = class_id;
  if (!g || !OB_CLASS_INDIRECT(ctx, &g, &c) || !g) return 0;
  ObGroup* cg = caller_group;
  uint16_t cc = caller_class;
  // A caller that does not resolve is compared by the group and class it came with.
  if (cg && !OB_CLASS_INDIRECT(ctx, &cg, &cc)) {
    cg = caller_group;
    cc = caller_class;
  }
  // Callers in another group get 3 at once. Within the group, 1 goes to the class itself, to every
  // caller when the class record is of kind OB_TYPE_KIND_SRC, and to the primary class of the
  // class.
  if (g != cg) return 3;
  if (c == cc) return 1;
  ObGroup* eg = g;
  ObClassEntry* entry = OB_GET_CLASS_ENTRY(ctx, &eg, c);
  if (entry && entry->record && OB_TYPEREC_KIND(entry->record->flags) == OB_TYPE_KIND_SRC) return 1;
  ObGroup* pg = g;
  if (OB_GET_PRIMARY_CLASS(ctx, &pg, c) == cc && pg == cg) return 1;
  return 3;
}

uint16_t OB_FUNCREF_ERROR_UPGRADE(ObContext*, uint16_t current, uint16_t next) {
  // Rank of each code: 0 < 1 < 2 < 7 < 3 < 4 < 5 < 8 < 6.
  static constexpr uint8_t rank[9] = {0, 1, 2, 4, 5, 6, 8, 3, 7};
  // A next code outside the table is ignored, while a current one outside it gives way. With valid
  // codes the higher rank wins and a tie keeps the current one: 7 followed by 3 gives 3, but 6
  // followed by 8 stays 6.
  if (next > 8) return current;
  if (current > 8) return next;
  return rank[next] > rank[current] ? next : current;
}

// Looks in three places in turn: the application object, the global function objects and the
// built-in functions class. On success the caller owns the result and releases it with
// OB_DEL_FUNCCALL_INFO; otherwise the result is null and *error holds the reason.
ObFuncCallInfo* OB_FUNC_SEARCH(ObContext* ctx, const char* name, uint16_t* arg_types, uint16_t count,
                               uint16_t* return_type, uint16_t* error) {
  *error = OB_FREF_NOT_FOUND;
  if (!name || (count && !arg_types)) return nullptr;
  ObActualArg* actual = nullptr;
  ObActualArg** actuals = nullptr;
  if (count) {
    actual = static_cast<ObActualArg*>(KVSTG_ALLOC(ctx->storage, uint32_t(count) * sizeof(ObActualArg), ctx->temp_pool));
    actuals = static_cast<ObActualArg**>(KVSTG_ALLOC(ctx->storage, uint32_t(count) * sizeof(void*), ctx->temp_pool));
    for (uint16_t i = 0; i < count; ++i) {
      // A debugger names the argument types it holds values of: each is exact,
      // or no function taking an argument by value could ever be found.
      actual[i] = ObActualArg{arg_types[i], OB_NO_GROUP, OB_ACTUAL_EXACT};
      actuals[i] = &actual[i];
    }
  }
  struct Found {
    ObGroup* group;
    uint16_t class_id, symbol, return_type, kind, where;
    const char* library;
  } found{nullptr, OB_NO_CLASS, OB_NO_INDEX, OT_TYPE_NONE, 0, 0, nullptr};
  // One reference on a class; true when it found the function.
  auto try_class = [&](ObGroup* group, uint16_t class_id, uint16_t* code) {
    // The reference call changes the group and class it is given, so each attempt works on its own
    // copy, and found is written only on a hit.
    Found f{group, class_id, OB_NO_INDEX, OT_TYPE_NONE, 0, 0, nullptr};
    uint16_t index = OB_NO_INDEX;
    f.symbol = OB_TYPE_FUNC_REF(ctx, &f.group, &f.class_id, name, 0, actuals, count, &f.return_type, &f.kind,
                                &f.library, &index, code);
    if (*code != OB_FREF_FOUND) return false;
    found = f;
    return true;
  };

  uint16_t code = OB_FREF_NOT_FOUND;
  bool hit = false;
  // The external functions declared by the application object.
  uint16_t appl_class = OB_NO_CLASS;
  ObGroup* appl = OB_GET_APPL_INFO(ctx, &appl_class);
  if (appl && try_class(appl, appl_class, &code)) {
    // Only a function of kind 2 counts here. For other kinds the code goes back to not found,
    // because the attempt had set it to found although the search goes on.
    if (found.kind == 2) {
      hit = true;
      found.where = 1;
    } else {
      code = OB_FREF_NOT_FOUND;
    }
  }
  // The global function objects.
  if (!hit) {
    // Keeps the reason from the application object, to be weighed against the one from the global
    // function object if that attempt fails too.
    uint16_t step2 = code;
    int16_t group_id = OB_NO_GROUP;
    uint16_t class_id = OB_NO_CLASS;
    OB_GLOBAL_FUNC_DECL_SEARCH(ctx, name, &group_id, &class_id);
    if (ctx->status == OB_ERR_VERSION) {
      // This code also keeps the built-in functions class from being tried, so the version problem
      // is what the caller gets to see.
      code = OB_FREF_TOO_OLD;
    } else {
      code = OB_FREF_NOT_FOUND;
      ObGroup* g = group_id == OB_NO_GROUP ? nullptr : ob_group_by_id(ctx, group_id);
      if (g) {
        uint16_t next = OB_FREF_NOT_FOUND;
        if (try_class(g, class_id, &next)) {
          hit = true;
          code = OB_FREF_FOUND;
          found.where = 2;
        } else {
          code = OB_FUNCREF_ERROR_UPGRADE(ctx, step2, next);
        }
      }
    }
  }
  // The built-in functions class of the system types.
  if (!hit && code != OB_FREF_TOO_OLD && ctx->typedef_group) {
    uint16_t next = OB_FREF_NOT_FOUND;
    if (try_class(ctx->typedef_group, kBuiltinsClass, &next)) {
      hit = true;
      found.where = 0;
    } else {
      code = OB_FUNCREF_ERROR_UPGRADE(ctx, code, next);
    }
  }

  ObFuncCallInfo* info = nullptr;
  if (hit) {
    // Needed for a hit in the built-in functions class, which leaves code at the reason of an
    // earlier failed attempt.
    code = OB_FREF_FOUND;
    info = static_cast<ObFuncCallInfo*>(KVSTG_ALLOC(ctx->storage, sizeof(ObFuncCallInfo), ctx->client_pool));
    memset(info, 0, sizeof *info);
    // The result gets its own copies of the name, argument types and library, so it depends
    // neither on the caller's arrays nor on the pool that holds the declaration.
    info->name = obfuncs_strdup(ctx, name);
    if (count) {
      info->arg_types = static_cast<uint16_t*>(KVSTG_ALLOC(ctx->storage, uint32_t(count) * 2u, ctx->client_pool));
      memcpy(info->arg_types, arg_types, uint32_t(count) * 2u);
    }
    info->count = count;
    info->return_type = found.return_type;
    info->symbol = found.symbol;
    info->where = found.where;
    info->library = obfuncs_strdup(ctx, found.library);
    info->group = found.group ? found.group->id : OB_NO_GROUP;
    info->class_id = found.class_id;
    if (return_type) *return_type = found.return_type;
  }
  *error = code;
  if (actual) KVSTG_FREE(ctx->storage, actual);
  if (actuals) KVSTG_FREE(ctx->storage, actuals);
  return info;
}

void OB_DEL_FUNCCALL_INFO(ObContext* ctx, ObFuncCallInfo* info) {
  if (!info) return;
  if (info->name) KVSTG_FREE(ctx->storage, info->name);
  // Mirrors OB_FUNC_SEARCH, which allocates the argument types only when there are some.
  if (info->count && info->arg_types) KVSTG_FREE(ctx->storage, info->arg_types);
  if (info->library) KVSTG_FREE(ctx->storage, info->library);
  KVSTG_FREE(ctx->storage, info);
}

// Collects the functions of the class through ob_member_collect into one array that the caller
// frees. *error is written only on failure, so the caller sets it to 0 beforehand. On failure a
// partly filled array is released and *count keeps its value.
ObFuncNameEntry* ob_type_func_names(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t* count,
                                    uint16_t* error) {
  ObFuncNameEntry* array = nullptr;
  uint16_t n = *count;
  auto fill = [ctx](const ObMemberClass& cls, ObFuncNameEntry* out) { obfuncs_fill_names(ctx, cls, out); };
  if (!ob_member_collect(ctx, group, class_id, &array, &n, obfuncs_own_count, fill)) {
    *error = 1;
    if (array) KVSTG_FREE(ctx->storage, array);
    return nullptr;
  }
  *count = n;
  return array;
}

// Turns a position in the class's function index table into the own function number within the
// defining class. The group and class are changed to the defining ones only on success, so a
// caller can rely on its own values after OB_NO_INDEX.
uint16_t ob_resolve_func_script(uint16_t* class_id, uint16_t index, ObContext* ctx, ObGroup** group) {
  ObMemberClass cls;
  if (!ob_member_resolve(ctx, *group, *class_id, &cls)) return OB_NO_INDEX;
  ObClassEntry* entry = cls.entry;
  if (!entry->func_index || index >= ob_body_word(entry, OB_BODY_FUNC_INDEX)) return OB_NO_INDEX;
  const ObScriptIndexEntry& e = entry->func_index[index];
  if (e.symbol == OB_NO_INDEX || e.group == OB_NO_GROUP) return OB_NO_INDEX;
  ctx->status = OB_OK;
  ObGroup* defining = ob_group_by_id(ctx, e.group);
  if (!defining) return OB_NO_INDEX;
  *group = defining;
  *class_id = e.class_id;
  return e.symbol;
}

ObFuncListEntry* OB_GET_TYPEFUNC(ObContext* ctx, ObGroup** group, uint16_t* class_id, uint16_t index) {
  uint16_t f = ob_resolve_func_script(class_id, index, ctx, group);
  if (f == OB_NO_INDEX) return nullptr;
  ObMemberClass def;
  // The number comes from a table built earlier, so it is checked against the defining class's
  // present count. The pointer returned leads into that class's list and is good only until
  // OB_TYPE_PROCESS_FUNCS replaces it.
  if (!ob_member_resolve(ctx, *group, *class_id, &def) || !def.entry->func_list ||
      f >= ob_body_word(def.entry, OB_BODY_OWN_FUNCS))
    return nullptr;
  return &def.entry->func_list[f];
}

// Gives the own number of the nth function, counted from 0, when those of kind 2 are left out.
// With kinds 0, 2, 0, n = 1 gives own number 2.
uint16_t ob_listed_func_id(ObClassEntry* entry, uint16_t n) {
  if (!entry || !entry->body || !entry->funcs) return OB_NO_INDEX;
  uint16_t seen = 0;
  for (uint16_t i = 0; i < ob_body_word(entry, OB_BODY_OWN_FUNCS); ++i) {
    if (OB_FUNC_KIND(entry->funcs[i].flags) == 2) continue;
    if (seen++ == n) return i;
  }
  return OB_NO_INDEX;
}

// The opposite direction of ob_listed_func_id: with kinds 0, 2, 0, own number 2 gives listed
// position 1. A number past the end gives the count of listed functions, here 2, the place just
// after the last one.
uint16_t ob_listed_func_pos(ObClassEntry* entry, uint16_t n) {
  if (!entry || !entry->body || !entry->funcs) return 0;
  uint16_t count = ob_body_word(entry, OB_BODY_OWN_FUNCS);
  if (count == 0) return 0;
  uint16_t last = n < count ? n : static_cast<uint16_t>(count - 1u);
  uint16_t listed = 0;
  for (uint16_t i = 0; i <= last; ++i)
    if (OB_FUNC_KIND(entry->funcs[i].flags) != 2) ++listed;
  return n < count ? static_cast<uint16_t>(listed - 1u) : listed;
}

int16_t ob_func_decls_write(ObContext* ctx, ObClassEntry* entry, uint16_t count) {
  if (count == 0 || !entry->funcs) return 0;
  // The records are converted in place, so the class's declarations are unreadable until the
  // second conversion. That one runs whether or not the write succeeded, which keeps the class
  // usable after an error.
  SHFLIPDATALOOPNATIVE(entry->funcs, ob_layout_func_decl, count, SHFLIP_TO_STORED);
  int16_t status = static_cast<int16_t>(ob_write(ctx, entry->funcs, uint32_t(count) * sizeof(ObFuncDecl)));
  SHFLIPDATALOOPNATIVE(entry->funcs, ob_layout_func_decl, count, SHFLIP_TO_MEMORY);
  return status;
}

int16_t ob_func_decls_read(ObContext* ctx, ObClassEntry* entry, uint16_t count, StgPoolId pool) {
  // Both pointers are cleared first and set only after everything has been read, so a failed read
  // leaves the class with no arrays rather than stale ones.
  entry->funcs = nullptr;
  entry->func_list = nullptr;
  if (count == 0) return 0;
  uint32_t bytes = uint32_t(count) * sizeof(ObFuncDecl);
  // A count that asks for more bytes than the entry has left is refused before memory is allocated
  // for it.
  if (ob_entry_remaining() < bytes) {
    ctx->status = OB_ERR_READ;
    return 1;
  }
  auto* decls = static_cast<ObFuncDecl*>(KVSTG_ALLOC(ctx->storage, bytes, pool));
  if (ob_read(ctx, decls, bytes) != 0) {
    KVSTG_FREE(ctx->storage, decls);
    ctx->status = OB_ERR_READ;
    return 1;
  }
  SHFLIPDATALOOPNATIVE(decls, ob_layout_func_decl, count, SHFLIP_TO_MEMORY);
  auto* list = static_cast<ObFuncListEntry*>(KVSTG_ALLOC(ctx->storage, uint32_t(count) * sizeof(ObFuncListEntry), pool));
  // The list holds pointers and is not part of the stored form, so it is built anew over the
  // declarations just read.
  for (uint16_t i = 0; i < count; ++i) list[i] = ObFuncListEntry{&decls[i], 0};
  entry->funcs = decls;
  entry->func_list = list;
  return 0;
}

}  // extern "C"
