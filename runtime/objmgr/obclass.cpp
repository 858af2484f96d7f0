// Class indirection: a class id read against one group's typedef may name
// a class of another group, through an external slot (bound to a global
// symbol that linking resolves to the declaring group) or a secondary slot
// (a class nested in a primary class reached through this group).  This
// module follows such slots to the defining group and class, makes classes
// of other groups known in a group, and gives a class declared with a parent
// a local class for every class-typed field that the parent has.
#include "ob/obclass.h"

#include <string.h>

#include "ob/appbuild.h"
#include "ob/oballoc.h"
#include "ob/obancest.h"
#include "ob/obconst.h"
#include "ob/obfields.h"
#include "ob/obglbsym.h"
#include "ob/objapi.h"
#include "ob/typedefs.h"
#include "rt/rtengine.h"
#include "ob/obcmplst.h"
#include "ob/obsource.h"

namespace {

// Nesting of inherited-field processing (a class whose controls have
// controls ...); deeper means the field types loop back on themselves.
constexpr uint16_t kInheritDepthLimit = 32;
// Shared by all calls in the process. ob_set_inherited_field_types raises it on entry to its work
// and lowers it at the end; a return between the two would use up the limit for good.
uint16_t obclass_inherit_depth = 0;

// Clears both outputs, so a failed resolution cannot leave a group paired with an id of some other
// group.
bool obclass_fail(ObGroup** group, uint16_t* class_id) {
  *class_id = OB_NO_CLASS;
  *group = nullptr;
  return false;
}

// One step of resolution: an own slot stays, an external slot moves to the
// declaring group; a secondary slot gives the primary's local id to follow.
enum class Step { Done, Failed, Secondary };

Step obclass_step(ObContext* ctx, ObGroup** group, uint16_t* class_id, uint16_t* primary) {
  ObLookupEntry* slot = ob_typedef_slot(*group, *class_id);
  uint16_t kind = ob_typedef_slot_kind(slot);
  if (kind == OB_SLOT_EXTERNAL) {
    ObGlbSymTable* t = (*group)->glbsym;
    uint16_t index = slot->value.data.w[0];
    // An external slot holds just an index into the group's symbol table, which is checked before
    // use.
    if (!t || index >= t->count) return Step::Failed;
    ObGlbSymEntry* sym = &t->entries[index];
    if ((sym->flags & OB_GLBSYM_RESOLVED_MASK) != OB_GLBSYM_RESOLVED) {
      // Cleared first, so that the test after the call speaks of this resolution and not of an
      // earlier one.
      ctx->link_error_flag = 0;
      if (!ob_resolve_glbsym(ctx, *group, sym)) return Step::Failed;
      // The entry is looked up afresh, since resolving may have changed the table it sits in.
      sym = &(*group)->glbsym->entries[index];
      // The ancestor check is made only at run time, with an engine that asks for group checks,
      // and only when resolving raised no link error. It runs when a symbol is first resolved, not
      // on later uses.
      if (!ctx->link_error_flag && ctx->runtime && ctx->engine && ctx->engine->group_check &&
          !ob_report_class_chain_error(ctx, *group, *class_id))
        return Step::Failed;
    }
    ctx->status = OB_OK;
    uint16_t target = sym->index_word;
    // Group and class are replaced together, and only once the declaring group is known.
    ObGroup* declaring = sym->group == OB_NO_GROUP ? nullptr : ob_group_by_id(ctx, sym->group);
    if (!declaring) return Step::Failed;
    *group = declaring;
    *class_id = target;
    return Step::Done;
  }
  if (kind == OB_SLOT_SECONDARY) {
    ObClassEntry* e = ob_typedef_slot_entry(*group, slot);
    // word2 is the nested class as numbered in the defining group, word3 the primary class as
    // numbered in this one. The two ids belong to different groups and must not be mixed.
    if (!e || e->record->word2 == OB_NO_CLASS) return Step::Failed;
    *primary = e->record->word3;
    return Step::Secondary;
  }
  // Own slots (and the kind never produced) stay; a slot that never held a
  // type, or is not in use, names no class.
  return kind == 0xFFFFu ? Step::Failed : Step::Done;
}

// The group's object name (a constant of its own pool), "" when it has none.
const char* obclass_group_name(ObGroup* group) {
  if (!group || !group->pool_rec) return "";
  // The empty string stands in for a missing name, so callers can compare and print the result
  // without a null test.
  const char* name = ob_const_name(group->pool_rec, group->name_ref & 0xFFFFu);
  return name ? name : "";
}

// A copy of the name of a class id in the group (system ids in the system
// type group) in the temp sub-pool, null when the slot has no name.
char* obclass_name_copy(ObContext* ctx, ObGroup* group, uint16_t class_id) {
  ObGroup* g = (class_id & OB_CLASS_SPACE_MASK) == OB_CLASS_SPACE_SYSTEM && ctx->typedef_group
                   ? ctx->typedef_group
                   : group;
  const char* name = ob_typedef_slot_name(ctx, g, class_id);
  // The caller owns the copy and returns it with obclass_free.
  return name ? OBSTRDUP(ctx, name, ctx->temp_pool) : nullptr;
}

void obclass_free(ObContext* ctx, void* block) {
  if (block) KVSTG_FREE(ctx->storage, block);
}

// Declared ahead because obclass_inherit_field, which picks the route for a field, comes before
// it.
uint16_t obclass_inherit_nested(ObContext* ctx, uint16_t f, ObGroup* h, ObGroup* g, uint16_t k, uint16_t pk,
                                const char* pp_name);

// One class-typed field f (read in H) of the parent of class k of group G.
uint16_t obclass_inherit_field(ObContext* ctx, uint16_t f, ObGroup* h, ObGroup* g, uint16_t k, uint16_t pk,
                               const char* pp_name) {
  bool system = (f & OB_CLASS_SPACE_MASK) == OB_CLASS_SPACE_SYSTEM;
  // A system class, or one that H itself only refers to, can be found by name from anywhere, so a
  // local reference under that name is enough. A class that H declares itself needs the longer
  // route below.
  if (system || OB_IS_CLASS_INDIRECT(ctx, h, f)) {
    char* name = obclass_name_copy(ctx, h, f);
    uint16_t st = 0;
    uint16_t local = name ? OB_GET_LOCAL_CLASS(ctx, g, name, 2, &st) : OB_NO_CLASS;
    obclass_free(ctx, name);
    return local == OB_NO_CLASS ? 2 : 0;
  }
  return obclass_inherit_nested(ctx, f, h, g, k, pk, pp_name);
}

uint16_t obclass_inherit_nested(ObContext* ctx, uint16_t f, ObGroup* h, ObGroup* g, uint16_t k, uint16_t pk,
                                const char* pp_name) {
  // Resolution overwrites its arguments, so it works on copies.
  ObGroup* hf = h;
  uint16_t fc = f;
  if (!OB_CLASS_INDIRECT(ctx, &hf, &fc)) return 2;
  char* n = obclass_name_copy(ctx, hf, fc);
  if (!n) return 2;
  _SH_DBG_OUT(OB_TRC_TYPES, "Processing inherited field type: %s\n", n);
  ObGroup* pf_group = hf;
  uint16_t pf = OB_GET_PRIMARY_CLASS(ctx, &pf_group, fc);
  uint16_t result = 0;
  uint16_t st = 0;
  // The field class gets a real declaration inside k when k is its own primary class, or when k's
  // primary descends from the primary of the field class. In other cases G only needs a reference
  // to it.
  if (k == pk || (pf_group && OB_IS_AN_ANCESTOR(ctx, g, pk, pf_group, pf, &st))) {
    // A class of that name already in G is kept, so running this again does not declare it twice.
    if (OB_TYPE_REFERENCE(ctx, g, n) == OB_NO_CLASS)
      ob_declare_actual_inherited_class(ctx, g, n, pp_name, k, &result);
  } else {
    char* primary = pf_group ? obclass_name_copy(ctx, pf_group, pf) : nullptr;
    const char* m = primary;
    // A class that is its own primary, or has no primary name, is reached through the name of its
    // group instead.
    if (!m || strcmp(m, n) == 0) m = obclass_group_name(hf);
    OB_DECL_INDIRECT_SEC_CLASS(ctx, g, m, n, &result);
    obclass_free(ctx, primary);
  }
  obclass_free(ctx, n);
  return result;
}

}  // namespace

extern "C" {

uint16_t OB_CLASS_INDIRECT(ObContext* ctx, ObGroup** group, uint16_t* class_id) {
  ctx->status = OB_OK;
  // Null arguments give 0 with nothing written; the failures further down clear both outputs.
  if (!group || !class_id) return 0;
  if (!*group) return obclass_fail(group, class_id);
  uint16_t primary = OB_NO_CLASS;
  Step s = obclass_step(ctx, group, class_id, &primary);
  if (s == Step::Failed) return obclass_fail(group, class_id);
  if (s == Step::Done) return 1;
  // A secondary class: the nested id stands; the group is the one that
  // defines the primary class, reached through the chain of primary ids.
  ObLookupEntry* slot = ob_typedef_slot(*group, *class_id);
  // A secondary step leaves group and class_id unchanged, so the slot can be read again here. The
  // nested id is kept aside because the loop moves the group away from it.
  uint16_t nested = ob_typedef_slot_entry(*group, slot)->record->word2;
  uint16_t c = primary;
  // Only the group matters at the end of the walk. If the slot holds nested id 9 and primary 5,
  // and slot 5 is external to group 3, the result is class 9 in group 3. The limit ends chains
  // that loop.
  for (uint32_t depth = 0; depth < OB_CHAIN_LIMIT; ++depth) {
    uint16_t next = OB_NO_CLASS;
    s = obclass_step(ctx, group, &c, &next);
    if (s == Step::Failed) return obclass_fail(group, class_id);
    if (s == Step::Done) {
      *class_id = nested;
      return 1;
    }
    c = next;
  }
  return obclass_fail(group, class_id);  // the primary ids loop back on themselves
}

uint16_t OB_ADD_EXTERNAL_CLASS_REF(ObContext* ctx, const char* name, ObGroup* group, int16_t decl_group,
                                   uint16_t decl_class, uint16_t level, uint16_t* status) {
  ctx->status = OB_OK;
  uint16_t local = 0;
  if (!status) status = &local;
  ObGroup* declaring = decl_group == OB_NO_GROUP ? nullptr : ob_group_by_id(ctx, decl_group);
  if (!declaring || !group || !name) {
    *status = 1;
    return OB_NO_CLASS;
  }
  ObGroup* sys_group = declaring;
  // The search for the system ancestor may move its group, so it gets a copy and the declaring
  // group stays as it was.
  uint16_t system = OB_GET_ANCESTOR_SYSTEM_CLASS(ctx, &sys_group, decl_class);
  // The symbol comes first, because the class slot declared next stores its index. A failure of
  // either step gives status 3; status 1 means an unusable argument.
  uint16_t sym = OB_ADD_GLBSYM_CLASS(ctx, group, name, 0, level, decl_group, decl_class, system);
  if (sym == OB_NO_INDEX) {
    *status = 3;
    return OB_NO_CLASS;
  }
  uint16_t st = 0;
  uint16_t id = ob_indirect_type_declare(ctx, group, name, sym, &st);
  *status = id == OB_NO_CLASS ? 3 : 0;
  return id;
}

uint16_t OB_GET_LOCAL_CLASS(ObContext* ctx, ObGroup* group, const char* name, uint16_t level,
                            uint16_t* status) {
  ctx->status = OB_OK;
  uint16_t local = 0;
  if (!status) status = &local;
  *status = 0;
  // A name the group already knows is returned as it is, so repeated calls give the same id and
  // add no symbol.
  uint16_t id = OB_TYPE_REFERENCE(ctx, group, name);
  if (id != OB_NO_CLASS || !group || !name) return id;
  int16_t decl_group = OB_NO_GROUP;
  uint16_t decl_class = ob_global_decl_search_liblist(ctx, name, &decl_group);
  // Status 2 means that no library declares the name, as opposed to 1 and 3 from the declaration
  // below. OB_DECL_INDIRECT_SEC_CLASS depends on that difference.
  if (decl_group == OB_NO_GROUP || decl_class == OB_NO_CLASS || decl_class == OB_NO_INDEX) {
    *status = 2;
    return OB_NO_CLASS;
  }
  return OB_ADD_EXTERNAL_CLASS_REF(ctx, name, group, decl_group, decl_class, level, status);
}

uint16_t OB_GET_PRIMARY_CLASS(ObContext* ctx, ObGroup** group, uint16_t class_id) {
  uint16_t c = class_id;
  uint16_t candidate = class_id;
  ObGroup* g = *group;
  // Climbs from a nested class to the one enclosing it until none is left; candidate keeps the
  // last class seen.
  for (uint32_t depth = 0; c != OB_NO_CLASS; ++depth) {
    if (depth >= OB_CHAIN_LIMIT) return OB_NO_CLASS;  // the enclosing ids loop
    ObGroup* before = g;
    candidate = c;
    ObClassEntry* e = OB_GET_CLASS_ENTRY(ctx, &g, c);
    if (!e) {
      // The lookup may have changed the group before it failed, so the group that goes with
      // candidate is restored.
      g = before;
      break;
    }
    c = e->body ? e->body->words[OB_BODY_ENCLOSING] : OB_NO_CLASS;
  }
  *group = g;
  if (!g || g == ctx->typedef_group) return candidate;
  const char* name = ob_typedef_slot_name(ctx, g, candidate);
  const char* group_name = obclass_group_name(g);
  // If the outermost class does not bear the group's name, the class that does is taken as
  // primary, and OB_NO_CLASS results when there is none. With group "form" and "button" enclosed
  // by "form", the climb already ends at the right class.
  if (name && strcmp(name, group_name) != 0) {
    uint16_t top = OB_TYPE_REFERENCE(ctx, g, group_name);
    return top;
  }
  return candidate;
}

char* ob_make_sec_class_name(ObContext* ctx, const char* primary, const char* nested) {
  size_t a = strlen(primary), b = strlen(nested);
  // The two extra bytes are the 0x60 separator and the terminator: "form" and "button" need 4 + 6
  // + 2 = 12. The caller frees the text.
  auto* text = static_cast<char*>(KVSTG_ALLOC(ctx->storage, (uint32_t)(a + b + 2), ctx->temp_pool));
  memcpy(text, primary, a);
  text[a] = 0x60;
  memcpy(text + a + 1, nested, b + 1);
  return text;
}

uint16_t OB_DECL_INDIRECT_SEC_CLASS(ObContext* ctx, ObGroup* group, const char* primary, const char* nested,
                                    uint16_t* status) {
  uint16_t local = 0;
  if (!status) status = &local;
  *status = 0;
  uint16_t st = 0;
  // The primary class must be known in the group before the nested one, whose declaration records
  // its local id.
  uint16_t p = OB_GET_LOCAL_CLASS(ctx, group, primary, 2, &st);
  if (p == OB_NO_CLASS) {
    // Only a failed declaration is reported as an error. A primary that is simply not found
    // returns OB_NO_CLASS with status 0, so callers have to look at both.
    if (st == 3) *status = 1;
    return OB_NO_CLASS;
  }
  ObGroup* pg = group;
  uint16_t pc = p;
  if (!OB_CLASS_INDIRECT(ctx, &pg, &pc)) return OB_NO_CLASS;
  // The nested name is looked up where the primary is defined. n is therefore an id of that group,
  // while p stays an id of this one; the slot keeps both.
  uint16_t n = OB_TYPE_REFERENCE(ctx, pg, nested);
  if (n == OB_NO_CLASS) return OB_NO_CLASS;
  char* name = ob_make_sec_class_name(ctx, primary, nested);
  _SH_DBG_OUT(OB_TRC_TYPES, "Declare indirect inherited class \"%s\" in group %s\n", name,
              obclass_group_name(group));
  uint16_t id = ob_inherited_type_declare(ctx, group, name, 2, n, p, status);
  obclass_free(ctx, name);
  return id;
}

uint16_t ob_local_class_of(ObContext* ctx, ObGroup* group, int16_t decl_group, uint16_t decl_class,
                           uint16_t* status) {
  uint16_t local = 0;
  if (!status) status = &local;
  *status = 0;
  ObGroup* g = decl_group == OB_NO_GROUP ? nullptr : ob_group_by_id(ctx, decl_group);
  if (!g) {
    *status = 1;
    return OB_NO_CLASS;
  }
  ObGroup* qg = g;
  // Works on a copy of the group, since g is still needed for the names.
  uint16_t q = OB_GET_PRIMARY_CLASS(ctx, &qg, decl_class);
  char* nested = obclass_name_copy(ctx, g, decl_class);
  char* primary = q == OB_NO_CLASS ? nullptr : obclass_name_copy(ctx, g, q);
  uint16_t id = OB_NO_CLASS;
  if (!nested) {
    *status = 1;
  } else if (q != decl_class && primary) {
    id = OB_DECL_INDIRECT_SEC_CLASS(ctx, group, primary, nested, status);
  } else {
    id = OB_ADD_EXTERNAL_CLASS_REF(ctx, nested, group, decl_group, decl_class, 2, status);
  }
  // Every route ends here, and obclass_free accepts the null that a missing name leaves.
  obclass_free(ctx, nested);
  obclass_free(ctx, primary);
  return id;
}

void OB_UPDATE_CLASS_REF(ObContext*, ObGroup* group, uint16_t class_id, uint16_t level, uint16_t flag) {
  ObLookupEntry* slot = ob_typedef_slot(group, class_id);
  // Just external slots have a symbol to update; for own and secondary slots the call does
  // nothing.
  if (ob_typedef_slot_kind(slot) != OB_SLOT_EXTERNAL || !group->glbsym) return;
  ob_update_glbsym_class_level(group->glbsym, slot->value.data.w[0], level, flag);
}

void OB_UPDATE_GLOB_CLASS_INSTFLAG(ObContext*, ObGroup* group, uint16_t class_id, uint16_t flag) {
  ObLookupEntry* slot = ob_typedef_slot(group, class_id);
  if (ob_typedef_slot_kind(slot) != OB_SLOT_EXTERNAL || !group->glbsym) return;
  uint16_t index = slot->value.data.w[0];
  if (index >= group->glbsym->count) return;
  ObGlbSymEntry* sym = &group->glbsym->entries[index];
  // Sets or clears this one bit and keeps the rest of the symbol's flags.
  sym->flags = (uint16_t)((sym->flags & ~0x0800u) | (flag ? 0x0800u : 0));
}

uint16_t ob_report_class_chain_error(ObContext* ctx, ObGroup* group, uint16_t class_id) {
  if (!group || group->id < 0 || group->id >= (int16_t)ctx->group_count) return 1;
  // A group already marked as validated is not examined again. The answer 1 means nothing to
  // report, 0 that an error was raised, which obclass_step turns into a failed resolution.
  if (ctx->group_table[group->id].validated) return 1;
  uint16_t count = 0;
  ObClassProblem* problems = ob_validate_group_classes(ctx, group, class_id, &count);
  if (!problems) return 1;
  if (!count) {
    obclass_free(ctx, problems);
    return 1;
  }
  // Just the first problem is reported, as one error is enough to stop the resolution.
  const ObClassProblem& p = problems[0];
  const char* cls = p.class_name ? p.class_name : "";
  const char* object = p.object ? p.object : "";
  const char* ancestor = p.ancestor ? p.ancestor : "";
  if (p.code == OB_ERR_NO_ANCESTOR) {
    ctx->status = OB_ERR_NO_ANCESTOR;
    // When the missing ancestor is the class itself, the message with a single name is used.
    if (strcmp(ancestor, cls) == 0)
      _RT_FORMATTED_ERROR(ctx->engine, 552, cls);
    else
      _RT_FORMATTED_ERROR(ctx->engine, 553, cls, ancestor);
  } else {
    ctx->status = OB_ERR_ANCESTORS;
    _RT_FORMATTED_ERROR(ctx->engine, 554, cls, object, ancestor);
  }
  // The names passed to the error calls are read from this list, so it is freed after them.
  obclass_free(ctx, problems);
  return 0;
}

uint16_t ob_set_inherited_field_types(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t parent) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_TYPES, "ob_set_inherited_field_types");
  uint16_t result = 0;
  // The parent is followed to the group that defines it, because the types of its fields are ids
  // of that group.
  ObGroup* h = group;
  uint16_t p = parent;
  // At the limit the answer is 2, the same as for a parent that cannot be resolved, instead of
  // recursion without end.
  if (obclass_inherit_depth >= kInheritDepthLimit) {
    result = 2;
  } else if (!OB_CLASS_INDIRECT(ctx, &h, &p)) {
    result = 2;
  } else {
    ++obclass_inherit_depth;
    uint16_t count = 0, st = 0;
    ObFieldInfo* list = OB_GET_TYPE_FIELD_INFO(ctx, h, p, &count, &st);
    if (st) {
      result = st;
    } else if (list && count) {
      ObGroup* pp_group = h;
      // These primary classes are the same for every field, so they are found once before the
      // loop.
      uint16_t pp = OB_GET_PRIMARY_CLASS(ctx, &pp_group, p);
      ObGroup* pk_group = group;
      uint16_t pk = OB_GET_PRIMARY_CLASS(ctx, &pk_group, class_id);
      char* pp_name = pp_group && pp != OB_NO_CLASS ? obclass_name_copy(ctx, pp_group, pp) : nullptr;
      for (uint16_t i = 0; i < count && result == 0; ++i) {
        uint16_t f = list[i].value.type;
        // Types outside the class spaces are built in and mean the same in every group, so they
        // need no local class. The loop ends at the first field that fails.
        if ((f & OB_CLASS_SPACE_MASK) && f != OB_NO_CLASS)
          result = obclass_inherit_field(ctx, f, h, group, class_id, pk, pp_name ? pp_name : "");
      }
      obclass_free(ctx, pp_name);
    }
    obclass_free(ctx, list);
    --obclass_inherit_depth;
  }
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_TYPES, "ob_set_inherited_field_types");
  return result;
}

uint16_t ob_declare_actual_inherited_class(ObContext* ctx, ObGroup* group, const char* name,
                                           const char* primary, uint16_t enclosing, uint16_t* status) {
  uint16_t local = 0;
  if (!status) status = &local;
  _SH_DBG_OUT(OB_TRC_TYPES, "Declaring actual inherited class \"%s\" in group %s\n", name,
              obclass_group_name(group));
  // The parent's class of this name is made known in the group first, as it becomes the parent of
  // the new class declared under enclosing.
  uint16_t s = OB_DECL_INDIRECT_SEC_CLASS(ctx, group, primary, name, status);
  if (*status != 0) return OB_NO_CLASS;
  uint16_t st = 0;
  uint16_t id = OB_TYPE_DECLARE(ctx, group, name, 2, OB_TYPE_KIND_CLASS, s, enclosing, &st);
  if (id != OB_NO_CLASS) {
    ObGroup* g = group;
    // The class comes from inheritance, so its record does not keep the source mark. The status
    // returned is then that of building the instance image.
    if (ObClassEntry* e = OB_GET_CLASS_ENTRY(ctx, &g, id)) e->record->flags &= (uint16_t)~OB_TYPEREC_SOURCE;
    *status = OB_BUILD_INSTANCE_IMAGE(ctx, group, id);
  }
  return id;
}

uint16_t ob_redo_inherited_field_type(ObContext* ctx, const char* old_name, ObGroup* group,
                                      uint16_t enclosing) {
  ObGroup* eg = group;
  ObClassEntry* e = OB_GET_CLASS_ENTRY(ctx, &eg, enclosing);
  if (!e || !e->body) return 0;
  // Starts from the group in which the entry was found, since the parent id is read there. A class
  // without a parent, or a parent without the old name, leaves nothing to redo and returns 0.
  ObGroup* h = eg;
  uint16_t p = e->body->words[OB_BODY_PARENT];
  if (p == OB_NO_CLASS || !OB_CLASS_INDIRECT(ctx, &h, &p)) return 0;
  uint16_t f = OB_TYPE_REFERENCE(ctx, h, old_name);
  if (f == OB_NO_CLASS) return 0;
  ObGroup* pp_group = h;
  uint16_t pp = OB_GET_PRIMARY_CLASS(ctx, &pp_group, p);
  ObGroup* pk_group = group;
  uint16_t pk = OB_GET_PRIMARY_CLASS(ctx, &pk_group, enclosing);
  char* pp_name = pp_group && pp != OB_NO_CLASS ? obclass_name_copy(ctx, pp_group, pp) : nullptr;
  // Repeats for one field the step that ob_set_inherited_field_types makes for each, with the same
  // primary classes and name, so both give the same kind of declaration.
  uint16_t result = obclass_inherit_field(ctx, f, h, group, enclosing, pk, pp_name ? pp_name : "");
  obclass_free(ctx, pp_name);
  return result;
}

}  // extern "C"
