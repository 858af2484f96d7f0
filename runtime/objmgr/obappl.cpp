// Information queries on instances, classes and the application: the class
// and system class of an instance, the current instance and group, the
// application object, and global class references.
#include "ob/obappl.h"

#include <string.h>

#include "ob/oballoc.h"
#include "ob/obancest.h"
#include "ob/obarray.h"
#include "ob/obcmplst.h"
#include "ob/obenums.h"
#include "ob/obglobal.h"
#include "ob/obglbsym.h"
#include "ob/objapi.h"
#include "ob/obinst.h"
#include "ob/obmanip.h"
#include "ob/oblibsym.h"
#include "ob/obsource.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"

namespace {

// Tracing is skipped when ctx->trace is null. Each traced function in this file calls obappl_enter
// first and obappl_leave just before its single return, so a new early return between the two
// would leave an entry without its leave.
void obappl_enter(ObContext* ctx, const char* name) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_QUERY, name);
}

void obappl_leave(ObContext* ctx, const char* name) {
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_QUERY, name);
}

// The group's classes or enumerations that choose(entry) admits, copied
// into the client sub-pool; null when none.
template <typename Choose>
ObClassListEntry* obappl_class_list(ObContext* ctx, int16_t group, uint16_t* count, Choose choose) {
  *count = 0;
  ctx->status = OB_OK;
  // A group id that finds no group and a group without a class list end the same way: null, with
  // *count already 0.
  ObGroup* g = ob_group_by_id(ctx, group);
  uint16_t n = 0;
  ObClassListEntry* all = g ? ob_list_group_classes(ctx, g, &n) : nullptr;
  if (!all) return nullptr;
  // The block has room for all n entries because the number admitted is not known yet. With n = 10
  // and 3 admitted, ten entries are allocated, the first three are filled in list order, and the
  // end of the function cuts the block to three.
  auto* list = static_cast<ObClassListEntry*>(KVSTG_ALLOC(ctx->storage, n * sizeof(ObClassListEntry), ctx->client_pool));
  uint16_t filled = 0;
  for (uint16_t i = 0; i < n; ++i)
    if (choose(g, all[i])) list[filled++] = all[i];
  // The full list belongs to this function, so admitted entries are copied out by value before it
  // goes.
  KVSTG_FREE(ctx->storage, all);
  // An empty result gives its block back, so callers get null together with a count of 0 and have
  // nothing to free.
  if (!filled) {
    KVSTG_FREE(ctx->storage, list);
    return nullptr;
  }
  *count = filled;
  // Reallocation may move the block, so the pointer it returns is the result and list is dead from
  // here on.
  return static_cast<ObClassListEntry*>(ob_realloc(ctx, list, filled * sizeof(ObClassListEntry), ctx->client_pool));
}

}  // namespace

extern "C" {

ObClassListEntry* OB_GET_CLASSES_WITHIN_GROUP(ObContext* ctx, int16_t group, uint16_t class_id, uint16_t* count) {
  obappl_enter(ctx, "ob_get_classes_within_group");
  ObGroup* anc_group = nullptr;
  ObClassListEntry* r = obappl_class_list(ctx, group, count, [&](ObGroup* g, const ObClassListEntry& e) {
    // Worked out on the first entry and kept for the rest, because the group pointer only becomes
    // known inside the call. A system class id is read against the system type group when there is
    // one; any other id is read against the group being listed.
    if (!anc_group) anc_group = class_id >= OB_CLASS_SPACE_SYSTEM && class_id < OB_CLASS_SPACE_APPL && ctx->typedef_group
                                    ? ctx->typedef_group
                                    : g;
    uint16_t status = 0;
    // Enumerations share the class list and are dropped before the ancestry test. Just the answer
    // 1 admits an entry; another nonzero answer does not.
    return !OB_IS_TYPE_ENUM(ctx, g, e.class_id) &&
           OB_IS_AN_ANCESTOR(ctx, g, e.class_id, anc_group, class_id, &status) == 1;
  });
  obappl_leave(ctx, "ob_get_classes_within_group");
  return r;
}

ObClassHandle* OB_GET_ORPHANED_CLASSES(ObContext* ctx, int16_t group, uint16_t* count) {
  obappl_enter(ctx, "ob_get_orphaned_classes");
  *count = 0;
  ObClassHandle* list = nullptr;
  const char* name = OB_GET_GROUP_NAME(ctx, group);
  // Validation starts from the class that bears the group's own name. Without a group name the
  // handle carries OB_NO_CLASS in its high half, validation is skipped and the result is null with
  // count 0.
  ObClassHandle main_class = name ? OB_CLASS_REFERENCE(ctx, group, name) : OB_CLASS_HANDLE(group, OB_NO_CLASS);
  uint16_t n = 0;
  ObClassProblem* problems =
      (main_class >> 16) != OB_NO_CLASS ? OB_VALIDATE_CLASS(ctx, main_class, &n) : nullptr;
  uint16_t filled = 0;
  for (uint16_t i = 0; i < n; ++i) {
    // Of the problems reported, just those with code 8 and a class name become handles; the rest
    // are passed over.
    if (problems[i].code != 8 || !problems[i].class_name) continue;
    ObClassHandle h = OB_CLASS_REFERENCE(ctx, group, problems[i].class_name);
    // Allocated at the first hit with room for n handles, so no hit means null. The block is not
    // trimmed afterwards: *count, not its size, tells how many handles are valid.
    if (!list) list = static_cast<ObClassHandle*>(KVSTG_ALLOC(ctx->storage, n * sizeof(ObClassHandle), ctx->client_pool));
    list[filled++] = h;
  }
  // The class names are read out of this list, so it can go only after the loop has turned them
  // into handles.
  if (problems) KVSTG_FREE(ctx->storage, problems);
  *count = filled;
  obappl_leave(ctx, "ob_get_orphaned_classes");
  return list;
}

ObClassListEntry* OB_GET_ENUMS_WITHIN_GROUP(ObContext* ctx, int16_t group, uint16_t* count) {
  return obappl_class_list(ctx, group, count, [&](ObGroup* g, const ObClassListEntry& e) {
    return OB_IS_TYPE_ENUM(ctx, g, e.class_id) != 0;
  });
}

ObEnumInfo* OB_GET_ENUM_INFO(ObContext* ctx, ObClassHandle cls, uint16_t* count) {
  // Cleared ahead of the checks, so each early return leaves a count of 0. The pointer may be null
  // here, unlike in the list functions above.
  if (count) *count = 0;
  uint16_t class_id = static_cast<uint16_t>(cls >> 16);
  // The class id is the high half of the handle. Ids below OB_CLASS_SPACE_SYSTEM and OB_NO_CLASS
  // itself are refused before a group is looked up.
  if (class_id < OB_CLASS_SPACE_SYSTEM || class_id >= OB_NO_CLASS) return nullptr;
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, OB_INST_GROUP(cls));
  if (!g || !OB_IS_TYPE_ENUM(ctx, g, class_id)) return nullptr;
  return OB_GET_TYPE_ENUM_INFO(ctx, g, class_id, count);
}

uint16_t OB_IS_AN_ENUM(ObContext* ctx, int16_t group, OtValue* cell) {
  if (!cell) return 0;
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, group);
  // The cell's declared type is tested, not its content, and it is read against the group passed
  // in. The range test comes first so that OB_IS_TYPE_ENUM sees only ids of the class spaces.
  return g && cell->type >= OB_CLASS_SPACE_SYSTEM && cell->type < OB_NO_CLASS && OB_IS_TYPE_ENUM(ctx, g, cell->type) ? 1 : 0;
}

uint16_t OB_IS_A_TYPEDEF(ObContext* ctx, OtValue* cell) {
  if (!cell || (cell->flags & OT_FLAG_COMPLEX) || OT_VALUE_KIND(cell) != OT_KIND_INSTREF) return 0;
  // An instance reference keeps its group in data.s[0] and its slot in data.s[1]; slot -1 refers
  // to nothing.
  if (cell->type < OB_CLASS_SPACE_SYSTEM || cell->type >= OB_NO_CLASS || cell->data.s[1] == -1) return 0;
  int16_t group = cell->data.s[0];
  // A reference without a group is relative to the current group. If there is no current group
  // either, OB_NO_GROUP is passed on as it stands.
  if (group == OB_NO_GROUP && ctx->current_group) group = ctx->current_group->id;
  ObInstanceBody* body = ob_get_used_complex_entry(ctx, group, cell->data.s[1]);
  if (!body) return 0;
  ObGroup* g = ob_group_by_id(ctx, group);
  ObGroup* at = g;
  // The class examined is that of the instance referred to, not the declared type of the cell. The
  // lookup gets the group by address and may change it, hence the separate variable at.
  ObClassEntry* entry = g ? OB_GET_CLASS_ENTRY(ctx, &at, body->fields.type) : nullptr;
  return entry && entry->record && OB_TYPEREC_KIND(entry->record->flags) == OB_TYPE_KIND_CLASS ? 1 : 0;
}

uint16_t OB_GET_OBINST_SYSTEM_CLASS(ObContext* ctx, ObInstId inst) {
  obappl_enter(ctx, "ob_get_obinst_system_class");
  uint16_t r = OB_NO_CLASS;
  if (OB_INST_SLOT(inst) != -1) {
    ObGroup* rec = nullptr;
    uint16_t cls = ob_get_obinst_class(ctx, OB_INST_GROUP(inst), OB_INST_SLOT(inst), &rec);
    // rec and cls belong together: the id means something only in the group that came back with
    // it, so the ancestor search starts from rec and not from the group of the instance.
    if (rec && cls != OB_NO_CLASS) r = OB_GET_ANCESTOR_SYSTEM_CLASS(ctx, &rec, cls);
  }
  obappl_leave(ctx, "ob_get_obinst_system_class");
  return r;
}

uint16_t OB_GET_SYSTEM_CLASS(ObContext* ctx, ObClassHandle cls) {
  obappl_enter(ctx, "ob_get_system_class");
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, OB_INST_GROUP(cls));
  // The handle holds the class id in its high half and the group where OB_INST_GROUP finds it. An
  // unknown group gives OB_NO_CLASS.
  uint16_t r = g ? OB_GET_ANCESTOR_SYSTEM_CLASS(ctx, &g, static_cast<uint16_t>(cls >> 16)) : OB_NO_CLASS;
  obappl_leave(ctx, "ob_get_system_class");
  return r;
}

const char* OB_GET_OBINST_CLASS_NAME(ObContext* ctx, ObInstId inst) {
  obappl_enter(ctx, "ob_get_obinst_class_name");
  ObGroup* rec = nullptr;
  uint16_t cls = ob_get_obinst_class(ctx, OB_INST_GROUP(inst), OB_INST_SLOT(inst), &rec);
  // No copy is made here: the caller gets the very pointer that ob_typedef_slot_name returns.
  const char* r = rec && cls != OB_NO_CLASS ? ob_typedef_slot_name(ctx, rec, cls) : nullptr;
  obappl_leave(ctx, "ob_get_obinst_class_name");
  return r;
}

ObClassHandle OB_GET_OBINST_CLASS_HNDL(ObContext* ctx, ObInstId inst) {
  obappl_enter(ctx, "ob_get_obinst_class_hndl");
  ObGroup* rec = nullptr;
  uint16_t cls = ob_get_obinst_class(ctx, OB_INST_GROUP(inst), OB_INST_SLOT(inst), &rec);
  // The handle names the group that came back with the class, which need not be the group of the
  // instance. With no such group its group half is OB_NO_GROUP.
  ObClassHandle r = OB_CLASS_HANDLE(rec ? rec->id : OB_NO_GROUP, cls);
  obappl_leave(ctx, "ob_get_obinst_class_hndl");
  return r;
}

ObInstId OB_GET_RUNTIME_OBINST_ID(ObContext* ctx, ObInstId* inst) {
  ObInstId id = OB_INST_ID(ctx->current_inst_group, ctx->current_inst_slot);
  if (inst) *inst = id;
  return id;
}

int16_t OB_GET_RUNTIME_GROUP_HNDL(ObContext* ctx) { return ctx->current_group ? ctx->current_group->id : OB_NO_GROUP; }

ObGroup* OB_GET_APPL_INFO(ObContext* ctx, uint16_t* class_id) {
  if (!ctx->appl_name || !ctx->appl_library) return nullptr;
  // The name is cut in place further down, so that happens on a copy. For "orders.apl" the group
  // is looked up under the full name and the class under "orders"; the cut is at the first dot.
  char* name = OBSTRDUP(ctx, ctx->appl_name, ctx->temp_pool);
  ObGroup* g = ob_get_group_by_name(ctx, ctx->appl_library, ctx->appl_name);
  if (char* dot = strchr(name, '.')) *dot = '\0';
  // When the group is not found the caller still gets a defined value, OB_NO_CLASS.
  if (class_id) *class_id = g ? OB_TYPE_REFERENCE(ctx, g, name) : static_cast<uint16_t>(OB_NO_CLASS);
  KVSTG_FREE(ctx->storage, name);
  return g;
}

ObClassHandle OB_GLOBAL_REFERENCE(ObContext* ctx, const char* name, int16_t* group) {
  obappl_enter(ctx, "ob_global_reference");
  if (ctx->trace) _SH_DBG_OUT(OB_TRC_QUERY, "Name: %s\n", name ? name : "");
  int16_t g = OB_NO_GROUP;
  uint16_t cls = name ? ob_global_decl_search_liblist(ctx, name, &g) : static_cast<uint16_t>(OB_NO_CLASS);
  // Both ways in which the search can fail are folded into OB_NO_CLASS, so callers have one value
  // to test.
  if (g == OB_NO_GROUP || cls == OB_NO_INDEX) cls = OB_NO_CLASS;
  if (group) *group = g;
  obappl_leave(ctx, "ob_global_reference");
  return OB_CLASS_HANDLE(g, cls);
}

ObClassHandle OB_GLOBAL_REFERENCE_OF_CLASS(ObContext* ctx, const char* name, int16_t* group,
                                           uint16_t system_class) {
  obappl_enter(ctx, "ob_global_reference_of_class");
  if (ctx->trace) _SH_DBG_OUT(OB_TRC_QUERY, "Name: %s\n", name ? name : "");
  int16_t g = OB_NO_GROUP;
  uint16_t cls = name ? ob_global_decl_search_liblist(ctx, name, &g) : static_cast<uint16_t>(OB_NO_CLASS);
  if (g == OB_NO_GROUP || cls == OB_NO_INDEX) cls = OB_NO_CLASS;
  if (cls != OB_NO_CLASS) {
    uint16_t status = 0;
    ObGroup* rec = ob_group_by_id(ctx, g);
    // The class found must also descend from system_class, which is an id of the system type
    // group. Without that group the descent cannot be shown and the class is refused.
    if (!rec || !ctx->typedef_group || !OB_IS_AN_ANCESTOR(ctx, rec, cls, ctx->typedef_group, system_class, &status))
      cls = OB_NO_CLASS;
  }
  // A refused class clears only the class half: *group and the handle still name the group in
  // which the search found the name.
  if (group) *group = g;
  obappl_leave(ctx, "ob_global_reference_of_class");
  return OB_CLASS_HANDLE(g, cls);
}

ObClassHandle OB_GLOBAL_REFERENCE_IN_LIB(ObContext* ctx, const char* name, const char* library,
                                         int16_t* group, uint16_t system_class) {
  obappl_enter(ctx, "ob_global_reference_in_lib");
  if (ctx->trace) _SH_DBG_OUT(OB_TRC_QUERY, "Name: %s, Lib: %s\n", name ? name : "", library ? library : "");
  ObClassHandle r = OB_CLASS_HANDLE(OB_NO_GROUP, OB_NO_CLASS);
  char* entry = name && library ? ob_make_entry_name(ctx, name, system_class) : nullptr;
  // Just the named library is consulted, under an entry name built from the class name and its
  // system class. The entry name is needed for this call alone and is freed below on success and
  // failure alike.
  ObGroup* g = entry ? ob_find_or_load_group(ctx, library, entry, OB_LOCK_NONE, 0) : nullptr;
  ObGlbSymEntry* s = g ? ob_glbsym_decl_search(ctx, g, name, OB_GLBSYM_CLASS) : nullptr;
  if (s) r = OB_CLASS_HANDLE(g->id, s->index_word);
  if (entry) KVSTG_FREE(ctx->storage, entry);
  // Taken back out of the result, so *group and the handle agree; on failure both say OB_NO_GROUP.
  if (group) *group = OB_INST_GROUP(r);
  obappl_leave(ctx, "ob_global_reference_in_lib");
  return r;
}

void* OB_GET_ARRAY_INFO(ObContext* ctx, OtValue* cell) {
  if (!cell || cell->data.s[1] == -1) return nullptr;
  int16_t group = cell->data.s[0];
  if (group == OB_NO_GROUP && ctx->current_group) group = ctx->current_group->id;
  // The array becomes the context's current array before its information is built, so these two
  // fields change even if the call below returns null.
  ctx->current_array_group = group;
  ctx->current_array_slot = cell->data.s[1];
  return ob_fill_array_info(ctx, group, cell->data.s[1], ctx->client_pool);
}

char* OB_GET_ARRAY_BOUNDS_STRING(ObContext* ctx, OtValue* cell) {
  if (!cell || !(cell->flags & OT_FLAG_COMPLEX) || cell->data.s[1] == -1) return nullptr;
  int16_t group = cell->data.s[0];
  if (group == OB_NO_GROUP && ctx->current_group) group = ctx->current_group->id;
  int16_t holder = OB_NO_GROUP;
  // The last argument follows a descriptor that refers to another array. holder then receives that
  // array's group, and the bounds have to be read in the group that holds them.
  ObArrayDesc* d = ob_get_array(ctx, group, cell->data.s[1], &holder, 1);
  if (!d) return nullptr;
  ObArrayDef def;
  // The definition is taken from the first bytes of the descriptor, so those fields must stay at
  // its start.
  memcpy(&def, d, sizeof def);
  return ob_array_bounds_text(ctx, ob_group_by_id(ctx, holder == OB_NO_GROUP ? group : holder), &def);
}

}  // extern "C"
