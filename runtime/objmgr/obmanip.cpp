// The class API on group ids: declaring, finding, naming, deleting and
// renaming classes, their parents and enclosing classes, the inheritance
// tests and the events bound to system events.
#include "ob/obmanip.h"

#include <type_traits>

#include "fn/fnexports.h"
#include "ob/oballoc.h"
#include "ob/obancest.h"
#include "ob/obclass.h"
#include "ob/obevents.h"
#include "ob/obfields.h"
#include "ob/objapi.h"
#include "ob/oblksym.h"
#include "ob/obinst.h"
#include "ob/obsource.h"
#include "ob/typedefs.h"
#include "ot/ottypes.h"

namespace {

// The group record of an id, read on demand; the status word starts at 0.
ObGroup* obmanip_group(ObContext* ctx, int16_t group_id) {
  // Errors left by an earlier operation are cleared here, so a call that needs to keep a status
  // must not come through this function again.
  ctx->status = OB_OK;
  return ob_group_by_id(ctx, group_id);
}

// A lower-cased (A-Z only) copy of a name in the temp sub-pool; null for null.
char* obmanip_lower(ObContext* ctx, const char* name) {
  // The caller owns the copy and releases it with obmanip_free, which accepts null.
  char* copy = OBSTRDUP(ctx, name, ctx->temp_pool);
  if (copy)
    for (char* p = copy; *p; ++p)
      if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  return copy;
}

void obmanip_free(ObContext* ctx, char* copy) {
  if (copy) KVSTG_FREE(ctx->storage, copy);
}

// Runs one exported operation between its trace entry and exit (category
// 25); the frame holds nothing with a destructor.
template <typename F>
auto obmanip_traced(ObContext* ctx, const char* name, F body) {
  // The body is a lambda so that its early returns still come back here and the exit is traced for
  // each of them.
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_CLASSES, name);
  // A void body has no result to hold over the exit trace, so it needs its own branch.
  if constexpr (std::is_void_v<decltype(body())>) {
    body();
    if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_CLASSES, name);
  } else {
    auto r = body();
    if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_CLASSES, name);
    return r;
  }
}

void obmanip_class_line(ObContext* ctx, const char* name) {
  if (ctx->trace) _SH_DBG_OUT(OB_TRC_CLASSES, "Class : %s\n", name ? name : "");
}

// Without a group record the handle still carries the group id the caller passed.
int16_t obmanip_id(ObGroup* g, int16_t group_id) { return g ? g->id : group_id; }

// The body word of a class's entry (read in the defining group, which the
// variable then names); 0xC000 without a full class.
uint16_t obmanip_body_word(ObContext* ctx, ObGroup** g, uint16_t class_id, uint16_t word) {
  if (!*g) return OB_NO_CLASS;
  ObClassEntry* entry = OB_GET_CLASS_ENTRY(ctx, g, class_id);
  return entry && entry->body ? entry->body->words[word] : static_cast<uint16_t>(OB_NO_CLASS);
}

// {group id of the defining group, a class id from the class's body record}.
ObClassHandle obmanip_body_handle(ObContext* ctx, const char* trace_name, uint16_t class_id, int16_t group,
                                  uint16_t word) {
  return obmanip_traced(ctx, trace_name, [&]() -> ObClassHandle {
    ObGroup* g = obmanip_group(ctx, group);
    // The name is read before the body word, because the next call may move g to the defining
    // group while class_id belongs to the group asked for.
    obmanip_class_line(ctx, g ? ob_typedef_slot_name(ctx, g, class_id) : nullptr);
    uint16_t id = obmanip_body_word(ctx, &g, class_id, word);
    // The id found is valid in the group g now names, so the handle carries that group's id and
    // not necessarily the one passed in.
    return OB_CLASS_HANDLE(obmanip_id(g, group), id);
  });
}

ObClassHandle obmanip_declare(ObContext* ctx, ObGroup* g, ObGroup* parent_names, const char* name,
                              uint16_t parent, uint16_t enclosing) {
  if (!g) return OB_CLASS_HANDLE(OB_NO_GROUP, OB_NO_CLASS);
  // A class id has meaning only within its group. The parent is therefore turned into its name in
  // the parent's group, and that name into an id local to g.
  const char* parent_name = ob_typedef_slot_name(ctx, parent_names, parent);
  uint16_t status = 0;
  uint16_t local_parent = parent_name ? OB_GET_LOCAL_CLASS(ctx, g, parent_name, 0, &status) : OB_NO_CLASS;
  // An unknown parent ends the call before anything is declared.
  if (local_parent == OB_NO_CLASS) return OB_CLASS_HANDLE(g->id, OB_NO_CLASS);
  // Names are declared and looked up in lower case, so "W_Main" and "w_main" are the same class.
  char* lower = obmanip_lower(ctx, name);
  uint16_t id = lower ? OB_TYPE_DECLARE(ctx, g, lower, 2, OB_TYPE_KIND_CLASS, local_parent, enclosing, &status)
                      : static_cast<uint16_t>(OB_NO_CLASS);
  // A class with an enclosing class is also entered there as a field of the same name;
  // OB_CLASS_DELETE and OB_CLASS_RENAME keep that field in step.
  if (id != OB_NO_CLASS && enclosing != OB_NO_CLASS && ob_type_field_add(ctx, g, enclosing, lower, id) != 0)
    id = OB_NO_CLASS;  // the class stays declared
  obmanip_free(ctx, lower);
  return OB_CLASS_HANDLE(g->id, id);
}

// The event token of a system event name, -1 when it is none.
int16_t obmanip_token(const char* system_event) { return system_event ? FN_SYSEVTSRCH(system_event) : -1; }

// Binds an event of the class to a system event by the operation given
// (declaring a new event or changing the token of one); 0 when the system
// event name is not one of the window layer's.
uint16_t obmanip_bind_event(ObContext* ctx, uint16_t class_id, int16_t group, const char* event,
                            const char* system_event,
                            uint16_t (*bind)(ObContext*, ObGroup*, uint16_t, const char*, int16_t)) {
  // The token is tested before anything is allocated, so an unknown system event or a null event
  // name returns 0 with nothing to release.
  int16_t token = obmanip_token(system_event);
  if (token == -1 || !event) return 0;
  char* lower = obmanip_lower(ctx, event);
  ObGroup* g = obmanip_group(ctx, group);
  // OB_NEW_EVENT passes ob_type_event_add here and OB_MODIFY_EVENT passes ob_set_event_token; both
  // get the lower-cased event name.
  uint16_t r = g ? bind(ctx, g, class_id, lower, token) : 0;
  obmanip_free(ctx, lower);
  return r;
}

}  // namespace

extern "C" {

ObClassHandle OB_CLASS_DECLARE(ObContext* ctx, int16_t group, const char* name, uint16_t parent,
                               uint16_t enclosing) {
  return obmanip_traced(ctx, "ob_class_declare", [&]() -> ObClassHandle {
    obmanip_class_line(ctx, name);
    ObGroup* g = obmanip_group(ctx, group);
    bool system = (parent & OB_CLASS_SPACE_MASK) == OB_CLASS_SPACE_SYSTEM;
    // An id in the system class space has its name in the context's typedef group, not in the
    // group that receives the new class.
    ObGroup* names = system ? ctx->typedef_group : g;
    if (!g) return OB_CLASS_HANDLE(group, OB_NO_CLASS);
    return obmanip_declare(ctx, g, names, name, parent, enclosing);
  });
}

ObClassHandle OB_CLASS_DECLARE_INH(ObContext* ctx, int16_t group, const char* name, uint16_t parent,
                                   int16_t parent_group, uint16_t enclosing) {
  return obmanip_traced(ctx, "ob_class_declare_inh", [&]() -> ObClassHandle {
    obmanip_class_line(ctx, name);
    ObGroup* g = obmanip_group(ctx, group);
    if (!g) return OB_CLASS_HANDLE(group, OB_NO_CLASS);
    // Read directly rather than through obmanip_group, which would reset the status left by
    // reading the first group.
    ObGroup* names = ob_group_by_id(ctx, parent_group);
    return obmanip_declare(ctx, g, names, name, parent, enclosing);
  });
}

ObClassHandle OB_CLASS_REFERENCE(ObContext* ctx, int16_t group, const char* name) {
  return obmanip_traced(ctx, "ob_class_reference", [&]() -> ObClassHandle {
    obmanip_class_line(ctx, name);
    ObGroup* g = obmanip_group(ctx, group);
    // A null name gives the group's id with no class, the same answer as for a group that cannot
    // be read except for where the id comes from.
    if (!g || !name) return OB_CLASS_HANDLE(obmanip_id(g, group), OB_NO_CLASS);
    char* lower = obmanip_lower(ctx, name);
    uint16_t id = OB_TYPE_REFERENCE(ctx, g, lower);
    obmanip_free(ctx, lower);
    return OB_CLASS_HANDLE(g->id, id);
  });
}

const char* OB_CLASS_NAME(ObContext* ctx, uint16_t class_id, int16_t group) {
  return obmanip_traced(ctx, "ob_class_name", [&]() -> const char* {
    ObGroup* g = obmanip_group(ctx, group);
    return g ? ob_typedef_slot_name(ctx, g, class_id) : nullptr;
  });
}

const char* OB_GET_TYPE_NAME(ObContext* ctx, OtValue* cell) {
  return obmanip_traced(ctx, "ob_get_type_name", [&]() -> const char* {
    if (!cell) return nullptr;
    // For these types the cell refers to an instance, and the name comes from the instance's own
    // class, not from the cell's type. The lookup also returns the group in which that class id is
    // valid.
    if (cell->type >= OB_CLASS_SPACE_SYSTEM) {
      ObGroup* rec = nullptr;
      uint16_t cls = ob_get_obinst_class(ctx, cell->data.s[0], cell->data.s[1], &rec);
      return rec && cls != OB_NO_CLASS ? ob_typedef_slot_name(ctx, rec, cls) : nullptr;
    }
    return OT_GET_CLASS_NAME(ctx, nullptr, cell->type);
  });
}

void OB_CLASS_DELETE(ObContext* ctx, uint16_t class_id, int16_t group) {
  return obmanip_traced(ctx, "ob_class_delete", [&]() -> void {
    ObGroup* g = obmanip_group(ctx, group);
    if (!g) return;
    // The name is copied because it is still needed for the field and the trace while the class is
    // being taken apart.
    char* name = OBSTRDUP(ctx, ob_typedef_slot_name(ctx, g, class_id), ctx->temp_pool);
    obmanip_class_line(ctx, name);
    // The enclosing class is found, and the field removed from it, before ob_type_delete, since
    // the class itself has to be there to tell what encloses it.
    uint16_t enclosing = OB_GET_NESTED_CLASS(ctx, g, class_id);
    if (enclosing != OB_NO_CLASS && name) ob_type_field_delete(ctx, g, enclosing, name);
    ob_type_delete(ctx, g, class_id);
    obmanip_free(ctx, name);
  });
}

uint16_t ob_rename_type_slot(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* new_name) {
  ObGroup* g = group;
  uint16_t id = class_id;
  // The indirection may change both g and id to the class's defining group, so g is tested again
  // afterwards and only the new pair is used below.
  if (!g || !new_name || OB_CLASS_INDIRECT(ctx, &g, &id) != 1 || !g || !g->typedef_rec) return 0;
  const char* old_name = ob_typedef_slot_name(ctx, g, id);
  if (!old_name) return 0;
  // The old name is copied so that it stays readable while the rename works on the set that holds
  // it.
  char* old_copy = OBSTRDUP(ctx, old_name, ctx->temp_pool);
  uint16_t r = ob_looksym_rename(ctx, old_copy, new_name, &g->typedef_rec->slots) == OB_SYM_DONE ? 1 : 0;
  obmanip_free(ctx, old_copy);
  return r;
}

uint16_t OB_CLASS_RENAME(ObContext* ctx, uint16_t class_id, int16_t group, const char* new_name) {
  return obmanip_traced(ctx, "ob_class_rename", [&]() -> uint16_t {
    ObGroup* g = obmanip_group(ctx, group);
    if (!g || !new_name) return 0;
    // Taken before the rename, since the slot answers with the new name afterwards and the field
    // in the enclosing class can only be found by the old one.
    char* old_name = OBSTRDUP(ctx, ob_typedef_slot_name(ctx, g, class_id), ctx->temp_pool);
    if (!old_name) return 0;
    if (ctx->trace) _SH_DBG_OUT(OB_TRC_CLASSES, "Old Class : %s, New Class : %s\n", old_name, new_name);
    char* lower = obmanip_lower(ctx, new_name);
    uint16_t r = ob_rename_type_slot(ctx, g, class_id, lower);
    // The enclosing class matters only when the slot was renamed. For a class with none, the
    // result 1 stands.
    uint16_t enclosing = r == 1 ? OB_GET_NESTED_CLASS(ctx, g, class_id) : static_cast<uint16_t>(OB_NO_CLASS);
    if (enclosing != OB_NO_CLASS) {
      r = ob_type_field_rename(ctx, g, enclosing, old_name, lower);
      // Inherited fields that refer to the class by its old name are redone after the field itself
      // is renamed. A failure here returns 0 with the slot and the field already renamed.
      if (r == 1 && ob_redo_inherited_field_type(ctx, old_name, g, enclosing) != 0) r = 0;
    }
    obmanip_free(ctx, lower);
    obmanip_free(ctx, old_name);
    return r;
  });
}

ObClassHandle OB_GET_PARENT_CLASS(ObContext* ctx, uint16_t class_id, int16_t group) {
  return obmanip_body_handle(ctx, "ob_get_parent_class", class_id, group, OB_BODY_PARENT);
}

ObClassHandle OB_GET_WITHIN_CLASS(ObContext* ctx, uint16_t class_id, int16_t group) {
  return obmanip_body_handle(ctx, "ob_get_within_class", class_id, group, OB_BODY_ENCLOSING);
}

uint16_t OB_IS_INH_FROM_USER_CLASS(ObContext* ctx, uint16_t class_id, int16_t group) {
  return obmanip_traced(ctx, "ob_is_inh_from_user_class", [&]() -> uint16_t {
    ObGroup* g = obmanip_group(ctx, group);
    uint16_t parent = obmanip_body_word(ctx, &g, class_id, OB_BODY_PARENT);
    // The parent id belongs to the group that obmanip_body_word left in g. Following it to its own
    // defining group comes first, because the class space is judged on the id found there.
    if (parent == OB_NO_CLASS || OB_CLASS_INDIRECT(ctx, &g, &parent) != 1) return 0;
    return (parent & OB_CLASS_SPACE_MASK) == OB_CLASS_SPACE_APPL ? 1 : 0;
  });
}

uint16_t OB_IS_CLASS_INHERITED(ObContext* ctx, uint16_t class_id, int16_t group) {
  return obmanip_traced(ctx, "ob_is_class_inherited", [&]() -> uint16_t {
    ObGroup* g = obmanip_group(ctx, group);
    if (!g) return 0;
    ObClassEntry* entry = OB_GET_CLASS_ENTRY(ctx, &g, class_id);
    if (!entry || !entry->body) return 0;
    uint16_t parent = entry->body->words[OB_BODY_PARENT];
    if (parent == OB_NO_CLASS) return 0;
    // Two tests follow: a class with no enclosing class asks whether its parent is an application
    // class, and an enclosed one asks whether its parent is a secondary type.
    if (entry->body->words[OB_BODY_ENCLOSING] == OB_NO_CLASS) {
      ObGroup* pg = g;
      ObClassEntry* pentry = OB_GET_CLASS_ENTRY(ctx, &pg, parent);
      // The space is read from the parent's own record, since the parent id in the body word is
      // the one local to g.
      return pentry && pentry->record &&
                     (pentry->record->class_id & OB_CLASS_SPACE_MASK) == OB_CLASS_SPACE_APPL
                 ? 1
                 : 0;
    }
    ObLookupEntry* slot = ob_typedef_slot(g, parent);
    // A slot of kind 1 is answered with 0 and its entry is not looked at.
    if (!slot || ob_typedef_slot_kind(slot) == 1) return 0;
    ObClassEntry* pentry = ob_typedef_slot_entry(g, slot);
    return pentry && pentry->record && OB_TYPEREC_KIND(pentry->record->flags) == OB_TYPE_KIND_SECONDARY ? 1 : 0;
  });
}

uint16_t OB_NEW_EVENT(ObContext* ctx, uint16_t class_id, int16_t group, const char* event,
                      const char* system_event) {
  return obmanip_bind_event(ctx, class_id, group, event, system_event, ob_type_event_add);
}

uint16_t OB_DELETE_EVENT(ObContext* ctx, uint16_t class_id, int16_t group, const char* event) {
  if (!event) return 0;
  char* lower = obmanip_lower(ctx, event);
  ObGroup* g = obmanip_group(ctx, group);
  uint16_t r = 0;
  if (g) {
    // The index has to be found while the event still exists, so the routine is deleted first and
    // the event last.
    uint16_t index = OB_TYPE_EVENT_REF(ctx, g, class_id, lower, nullptr);
    // The routine number is the event index less 2, so index 5 belongs to routine 3.
    OB_DELETE_ROUTINE(ctx, class_id, group, static_cast<uint16_t>(index - 2));
    r = ob_type_event_delete(ctx, g, class_id, lower);
  }
  obmanip_free(ctx, lower);
  return r;
}

uint16_t OB_MODIFY_EVENT(ObContext* ctx, uint16_t class_id, int16_t group, const char* event,
                         const char* system_event) {
  return obmanip_bind_event(ctx, class_id, group, event, system_event, ob_set_event_token);
}

int16_t OB_GET_EVENT_TOKEN_ID(ObContext* ctx, uint16_t class_id, int16_t group, const char* event) {
  if (!event) return -1;
  char* lower = obmanip_lower(ctx, event);
  ObGroup* g = obmanip_group(ctx, group);
  int16_t token = -1;
  // The token is set to -1 again on failure, so a value written during a failed search is not
  // returned.
  if (!g || OB_TYPE_EVENT_REF(ctx, g, class_id, lower, &token) == OB_NO_INDEX) token = -1;
  obmanip_free(ctx, lower);
  return token;
}

int16_t OB_GET_EVENT_ID_FROM_TOKEN(ObContext* ctx, uint16_t class_id, int16_t group, int16_t token) {
  ObGroup* g = obmanip_group(ctx, group);
  // The search goes by token, the reverse of OB_GET_EVENT_TOKEN_ID, so no name is copied.
  return g ? static_cast<int16_t>(ob_type_eventtoken_ref(ctx, g, class_id, token)) : int16_t{-1};
}

ObClassHandle OB_GET_SEC_CLASS_ANCESTOR(ObContext* ctx, uint16_t class_id, int16_t group) {
  return obmanip_traced(ctx, "ob_get_sec_class_ancestor", [&]() -> ObClassHandle {
    ObGroup* g0 = obmanip_group(ctx, group);
    if (!g0) return OB_CLASS_HANDLE(group, OB_NO_CLASS);
    // Each of the two searches may move the group pointer it is given, so each gets its own copy
    // of g0.
    ObGroup* primary_group = g0;
    uint16_t primary = OB_GET_PRIMARY_CLASS(ctx, &primary_group, class_id);
    ObGroup* g = g0;
    // The ancestor search starts again from the class and group asked for; the primary class and
    // its group are only passed along with them.
    uint16_t c = ob_sec_class_ancestor(ctx, &g, class_id, primary_group, primary);
    // The group id is that of the group where the search ended, in which the class id is valid.
    return OB_CLASS_HANDLE(obmanip_id(g, group), c);
  });
}

}  // extern "C"
