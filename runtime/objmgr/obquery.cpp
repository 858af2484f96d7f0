// Information queries for tools on variables, fields and functions: the
// locals of the current routine, the variables of a group (all, or those of
// a class), the fields of a class or of a live instance, each as an array of
// ObVarInfo records in the client sub-pool (the caller frees it with
// KVSTG_FREE); the declaration and ObFuncArgInfo argument records of a
// class's function, the application's function names and the function
// script index of a global function.
#include "ob/obquery.h"

#include <string.h>

#include "ob/oballoc.h"
#include "ob/obcomplx.h"
#include "ob/obancest.h"
#include "ob/obenums.h"
#include "ob/obevents.h"
#include "ob/obfields.h"
#include "ob/obfnlook.h"
#include "ob/obfuncs.h"
#include "ob/obarray.h"
#include "ob/obappl.h"
#include "ob/obglobal.h"
#include "ob/obglbsym.h"
#include "ob/objapi.h"
#include "ob/obinst.h"
#include "ob/oblookup.h"
#include "ob/obsource.h"
#include "ob/obvar.h"
#include "ob/typedefs.h"
#include "ot/ottypes.h"
#include "obmembers.h"

namespace {

// Answers tool queries by flattening symbol sets, class field lists and function declarations into
// plain arrays. Variable queries go through obquery_var_list or obquery_one, which find the entry,
// follow a slot to its cell and have obquery_fill copy it; field queries start from
// obquery_fields, and function queries from a resolved ObMemberClass. The filtered lists are
// allocated for the largest possible result and then cut down, or freed when nothing passed. Names
// are stored as the pointers the lookups return, not as copies.
constexpr char kHiddenMark = '\x01';

// Needs a matching obquery_leave, so the exported queries that trace keep a single exit. Unlike
// ob_member_trace, the call is passed on without asking whether the trace is active.
void obquery_enter(ObContext* ctx, const char* name) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_QUERY, name);
}

void obquery_leave(ObContext* ctx, const char* name) {
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_QUERY, name);
}

// Folds A-Z only, independent of the locale; other characters compare as they are.
char obquery_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool obquery_same_nocase(const char* a, const char* b) {
  // A null text equals nothing, not even another null, so a group without a name hides no
  // variable.
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (obquery_lower(*a) != obquery_lower(*b)) return false;
  // The loop ends at the first NUL, so this last comparison refuses a mere prefix: "abc" against
  // "abcd" compares NUL with 'd'.
  return *a == *b;
}

// Two kinds matter below: 2 is a variable held through an instance slot, and 1 is left out of the
// shared variable lists.
uint16_t obquery_varkind(const OtValue* v) {
  return static_cast<uint16_t>((v->flags & OT_FLAG_VARKIND_MASK) >> OT_FLAG_VARKIND_SHIFT);
}

const char* obquery_group_name(ObGroup* g) {
  if (!g || !g->pool_rec || !g->pool_rec->data) return nullptr;
  uint32_t offset = g->name_ref & 0xFFFFu;
  if (offset >= g->pool_rec->data_length) return nullptr;
  const char* p = reinterpret_cast<const char*>(g->pool_rec->data) + offset;
  // The search for the NUL is limited to the rest of the pool: with length 100 and offset 96 it
  // looks at 4 bytes. A name that is not closed there counts as no name.
  return memchr(p, '\0', g->pool_rec->data_length - offset) ? p : nullptr;
}

// Fills one record from a value cell (settled, then copied).
void obquery_fill(ObContext* ctx, ObVarInfo* out, uint16_t index, const char* name, OtValue* cell, ObGroup* g,
                  bool settle) {
  // Settling changes the cell itself and has to come before the copy, or the record would show the
  // unsettled value. Queries on class field lists pass false and copy the value as it stands.
  if (settle) ob_settle_info_value(ctx, cell, g);
  out->index = index;
  out->name = name;
  // The handle only tells which group the type id is read against, so its class part is 0. Without
  // a group a null handle is passed.
  ObClassHandle h = OB_CLASS_HANDLE(g ? g->id : OB_NO_GROUP, 0);
  out->type_name = OT_GET_CLASS_NAME(ctx, g ? &h : nullptr, cell->type);
  // The cell is copied as a plain structure; data it points to stays shared with the variable.
  out->value = *cell;
  // A type id below the class spaces or a complex value gets a null enum name; otherwise the low
  // word of the data is looked up as the enum value.
  out->enum_name = cell->type >= OB_CLASS_SPACE_SYSTEM && !(cell->flags & OT_FLAG_COMPLEX)
                       ? ob_enum_value_name(ctx, g, cell->type, cell->data.s[0])
                       : nullptr;
}

// The cell a variable's entry stands for: its own, or the one its instance
// slot names (a variable held through a slot).
OtValue* obquery_var_cell(ObContext* ctx, ObLookupEntry* e) {
  // For kind 2 the data words hold a pair that ob_get_var_slot turns into the address of the real
  // cell; other kinds hold the value in the entry.
  if (obquery_varkind(&e->value) != 2) return &e->value;
  uint32_t address = ob_get_var_slot(ctx, e->value.data.s[0], e->value.data.s[1], nullptr, nullptr);
  OtValue* cell = reinterpret_cast<OtValue*>(static_cast<uintptr_t>(address));
  // Without an address the entry's own cell stands in, so the result is never null and
  // obquery_fill can use it untested.
  return cell ? cell : &e->value;
}

// A list over a symbol set; choose(name, entry) admits an entry.
template <typename Choose>
ObVarInfo* obquery_var_list(ObContext* ctx, ObLookSym* set, ObGroup* g, uint16_t* count, Choose choose) {
  *count = 0;
  uint16_t n = set && set->lookup ? set->lookup->count : 0;
  if (n == 0) return nullptr;
  // How many symbols pass is known only after the walk, so there is room for all n at first.
  auto* list = static_cast<ObVarInfo*>(KVSTG_ALLOC(ctx->storage, n * sizeof(ObVarInfo), ctx->client_pool));
  uint16_t filled = 0;
  for (uint16_t i = 0; i < n; ++i) {
    ObLookupEntry* e = ob_var_entry(set, i);
    const char* name = e ? ob_lookup_getname(ctx, set->lookup, i) : nullptr;
    // choose runs last and can rely on a non-empty name and a valid entry.
    if (!e || !name || !name[0] || !choose(name, e)) continue;
    // The record keeps the symbol's index i, not its place in the list: when symbols 0 and 2 of
    // three pass, the two records carry 0 and 2.
    obquery_fill(ctx, &list[filled++], i, name, obquery_var_cell(ctx, e), g, true);
  }
  // Freeing here keeps the rule that a null list and a count of 0 go together.
  if (filled == 0) {
    KVSTG_FREE(ctx->storage, list);
    return nullptr;
  }
  *count = filled;
  return static_cast<ObVarInfo*>(ob_realloc(ctx, list, filled * sizeof(ObVarInfo), ctx->client_pool));
}

// Looks up one variable by name without the filters of the lists, so a name that starts with
// kHiddenMark is found when asked for. The type and flags the search reports are not used.
ObVarInfo* obquery_one(ObContext* ctx, ObLookSym* set, ObGroup* g, const char* name) {
  if (!set || !name) return nullptr;
  uint16_t type = 0, flags = 0;
  uint16_t s = ob_var_reference(ctx, set, name, &type, &flags);
  ObLookupEntry* e = s == OB_NO_INDEX ? nullptr : ob_var_entry(set, s);
  if (!e) return nullptr;
  auto* r = static_cast<ObVarInfo*>(KVSTG_ALLOC(ctx->storage, sizeof(ObVarInfo), ctx->client_pool));
  // The name is taken from the symbol set, not from the caller, so the record does not depend on
  // the caller's buffer.
  obquery_fill(ctx, r, s, ob_lookup_getname(ctx, set->lookup, s), obquery_var_cell(ctx, e), g, true);
  return r;
}

// The range is half open: plain types below the class spaces are refused, and so is OB_NO_CLASS
// itself.
bool obquery_class_id(uint16_t c) { return c >= OB_CLASS_SPACE_SYSTEM && c < OB_NO_CLASS; }

// The field list of a class (the caller frees it), null when none.
ObFieldInfo* obquery_fields(ObContext* ctx, ObGroup* g, uint16_t class_id, uint16_t* n) {
  *n = 0;
  if (!g || !obquery_class_id(class_id)) return nullptr;
  // The lookup gets a copy because it may move the group, while g has to stay the group that
  // class_id is read against in the field query below.
  ObGroup* at = g;
  ObClassEntry* entry = OB_GET_CLASS_ENTRY(ctx, &at, class_id);
  if (!entry || !entry->record || OB_TYPEREC_KIND(entry->record->flags) != OB_TYPE_KIND_CLASS) return nullptr;
  uint16_t status = 0;
  ObFieldInfo* f = OB_GET_TYPE_FIELD_INFO(ctx, g, class_id, n, &status);
  // A list that comes with an error status is dropped whole, so callers see either a list without
  // error or null.
  if (status != 0 && f) {
    KVSTG_FREE(ctx->storage, f);
    *n = 0;
    return nullptr;
  }
  return f;
}

// The fields of a live instance; named: only the first of that name.
ObVarInfo* obquery_obinst_fields(ObContext* ctx, ObInstId inst, const char* named, uint16_t* count) {
  *count = 0;
  int16_t group = OB_INST_GROUP(inst), slot = OB_INST_SLOT(inst);
  // Slot -1 stands for no instance.
  if (slot == -1) return nullptr;
  ObGroup* rec = nullptr;
  uint16_t cls = ob_get_obinst_class(ctx, group, slot, &rec);
  if (!rec || cls == OB_NO_CLASS) return nullptr;
  uint16_t cells_n = 0;
  // The cells are fetched under the id of rec, the same group record the class id and its fields
  // are read against.
  OtValue* cells = ob_get_instance_data(&cells_n, ctx, slot, rec->id);
  uint16_t n = 0;
  ObFieldInfo* f = obquery_fields(ctx, rec, cls, &n);
  // Either part can be missing by itself, so the field list is freed here when only the cells are
  // absent.
  if (!f || !cells) {
    if (f) KVSTG_FREE(ctx->storage, f);
    return nullptr;
  }
  auto* list = static_cast<ObVarInfo*>(KVSTG_ALLOC(ctx->storage, n * sizeof(ObVarInfo), ctx->client_pool));
  uint16_t filled = 0;
  // Field i describes cell i, so the walk stops at the shorter of the two: with 5 fields and 3
  // cells only the first 3 are read.
  for (uint16_t i = 0; i < n && i < cells_n; ++i) {
    const char* name = f[i].name;
    if (!name || name[0] == kHiddenMark) continue;
    // Field names must match exactly, case included.
    if (named && strcmp(named, name) != 0) continue;
    // The live cell of the instance is settled here, not a copy of it.
    obquery_fill(ctx, &list[filled++], i, name, &cells[i], rec, true);
    if (named) break;
  }
  KVSTG_FREE(ctx->storage, f);
  if (filled == 0) {
    KVSTG_FREE(ctx->storage, list);
    return nullptr;
  }
  *count = filled;
  return static_cast<ObVarInfo*>(ob_realloc(ctx, list, filled * sizeof(ObVarInfo), ctx->client_pool));
}


// The name of a type as read in a group.
const char* obquery_type_name(ObContext* ctx, ObGroup* g, uint16_t type) {
  ObClassHandle h = OB_CLASS_HANDLE(g ? g->id : OB_NO_GROUP, 0);
  return OT_GET_CLASS_NAME(ctx, g ? &h : nullptr, type);
}

// The argument records of a declaration read in its group's typedef pool,
// in the client sub-pool; null without arguments or when the argument array
// does not lie inside the pool.
ObFuncArgInfo* obquery_arg_records(ObContext* ctx, ObGroup* g, const ObFuncDecl& d, uint16_t* arg_count) {
  *arg_count = 0;
  uint16_t n = d.flags & OB_FUNC_ARGCOUNT_MASK;
  const ObFormalArg* args = ob_member_func_args(g, d);
  if (!args) return nullptr;
  // These pointers need no test: ob_member_func_args returns an array only when n is not 0 and the
  // group, its typedef and its pool are all there.
  const ObConstPool* pool = g->typedef_rec->pool_rec;
  auto* list = static_cast<ObFuncArgInfo*>(KVSTG_ALLOC(ctx->storage, n * sizeof(ObFuncArgInfo), ctx->client_pool));
  // Zeroing first gives the members that are skipped below a defined value: an open list has no
  // name or type, and an argument that is no array has null bounds.
  memset(list, 0, n * sizeof(ObFuncArgInfo));
  for (uint16_t i = 0; i < n; ++i) {
    ObFuncArgInfo& r = list[i];
    // Bits 0-2 of the mode are the pass mode and bits 3-5 the kind: mode 0x09 gives pass mode 1
    // and kind 1, an array.
    r.pass_mode = args[i].mode & 7u;
    if (r.pass_mode == 2) continue;  // open list: the pass mode alone
    r.name = ob_member_text(g, args[i].name_offset);
    r.type_name = obquery_type_name(ctx, g, args[i].type);
    r.kind = (args[i].mode >> 3) & 7u;
    // The definition has to lie wholly inside the pool; one that ends exactly at data_length still
    // passes. Otherwise the bounds stay null and the argument is listed without them.
    if (r.kind == 1 && uint32_t(args[i].array_offset) + sizeof(ObArrayDef) <= pool->data_length) {
      ObArrayDef def;
      // Copied out byte by byte because a pool offset need not be aligned for ObArrayDef.
      memcpy(&def, pool->data + args[i].array_offset, sizeof def);
      r.bounds = ob_array_bounds_text(ctx, g, &def);
    }
  }
  *arg_count = n;
  return list;
}

// The class of a class handle for the function queries, resolved with its
// class entry; false for an id that is no class id proper or a class that
// does not resolve.
bool obquery_member_class(ObContext* ctx, ObClassHandle cls, ObMemberClass* out) {
  // The upper 16 bits of a handle are the class id, so 0x80020005 gives 0x8002; the group is taken
  // from the handle by OB_INST_GROUP.
  uint16_t class_id = static_cast<uint16_t>(cls >> 16);
  if (!obquery_class_id(class_id)) return false;
  // The status is cleared only after the id has passed, so a refused id leaves the earlier status
  // in place.
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, OB_INST_GROUP(cls));
  return g && ob_member_resolve(ctx, g, class_id, out);
}

// The function script index of a global function found by a declaration
// search: the routine-list id of the routine-name symbol, then its position
// in the function index table; -1 when any step fails.
uint16_t obquery_func_index(ObContext* ctx, uint16_t symbol, int16_t group, uint16_t class_id) {
  if (symbol == OB_NO_INDEX || group == OB_NO_GROUP || !obquery_class_id(class_id)) return OB_NO_INDEX;
  // This lookup follows no indirection, so group and class_id must name the defining class, as the
  // declaration search reports it. It also clears the status.
  ObClassEntry* entry = ob_member_lookup_entry(ctx, group, class_id);
  uint16_t routine = entry ? ob_member_routine_id(entry, symbol) : static_cast<uint16_t>(OB_NO_INDEX);
  if (routine == OB_NO_INDEX) return OB_NO_INDEX;
  // The class id goes before the group here, the reverse of the order in ob_member_lookup_entry.
  return OB_GET_INDEX_FROM_FUNCID(ctx, class_id, group, routine);
}

}  // namespace

extern "C" {

void ob_settle_info_value(ObContext* ctx, OtValue* cell, ObGroup* group) {
  // Only a cell still marked OT_FLAG_INUSE, in a context with a runtime, is settled; any other is
  // left untouched.
  if (!cell || !ctx->runtime || !(cell->flags & OT_FLAG_INUSE)) return;
  // An instance reference whose second word is -1 takes the id of the group it is read in. This
  // has to be done before ob_prepare_var_value sees the cell.
  if (OT_VALUE_KIND(cell) == OT_KIND_INSTREF && cell->data.s[1] == -1 && group) cell->data.s[0] = group->id;
  ob_prepare_var_value(ctx, cell, group);
  // Clearing the mark makes the step happen once: the next query on the same cell returns at the
  // first test.
  cell->flags &= static_cast<uint16_t>(~OT_FLAG_INUSE);
}

ObVarInfo* OB_GET_LOCAL_VAR_INFO(ObContext* ctx, uint16_t* count) {
  *count = 0;
  ObRoutineEntry* r = ctx->current_routine;
  if (!r) return nullptr;
  // Only hidden names are held back; unlike the shared lists, this one admits variables of kind 1.
  return obquery_var_list(ctx, &r->locals, ctx->current_group, count,
                          [](const char* name, ObLookupEntry*) { return name[0] != kHiddenMark; });
}

ObVarInfo* OB_GET_SHARED_VAR_INFO(ObContext* ctx, int16_t group, uint16_t shared, uint16_t global,
                                  uint16_t* count) {
  *count = 0;
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, group);
  // With both switches off no variable could pass, so the walk is saved.
  if (!g || (!shared && !global)) return nullptr;
  const char* own = obquery_group_name(g);
  return obquery_var_list(ctx, &g->symbols, g, count, [&](const char* name, ObLookupEntry* e) {
    // Variables of kind 1, hidden names and a variable named like the group itself, in any case,
    // are left out.
    if (obquery_varkind(&e->value) == 1 || name[0] == kHiddenMark || obquery_same_nocase(name, own)) return false;
    ObGlbSymEntry* s = ob_glbsym_decl_search(ctx, g, name, OB_GLBSYM_VAR);
    // A variable counts as global when its declaration is found with an index word. It then
    // answers to the global switch and otherwise to shared, so shared = 1 with global = 0 lists
    // only those without such a declaration.
    bool is_global = s && s->index_word != OB_NO_INDEX;
    return is_global ? global != 0 : shared != 0;
  });
}

ObVarInfo* OB_NAMED_SHARED_VAR_INFO(ObContext* ctx, const char* name, int16_t group) {
  obquery_enter(ctx, "ob_named_shared_var_info");
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, group);
  ObVarInfo* r = g ? obquery_one(ctx, &g->symbols, g, name) : nullptr;
  obquery_leave(ctx, "ob_named_shared_var_info");
  return r;
}

ObVarInfo* OB_NAMED_LOCAL_VAR_INFO(ObContext* ctx, const char* name) {
  obquery_enter(ctx, "ob_named_local_var_info");
  ObRoutineEntry* r = ctx->current_routine;
  ObVarInfo* info = r ? obquery_one(ctx, &r->locals, ctx->current_group, name) : nullptr;
  obquery_leave(ctx, "ob_named_local_var_info");
  return info;
}

ObVarInfo* OB_NAMED_GLOBAL_VAR_INFO(ObContext* ctx, const char* name) {
  obquery_enter(ctx, "ob_named_global_var_info");
  int16_t group = OB_NO_GROUP;
  ObVarInfo* r = nullptr;
  // The global search is used only to learn the group. The name is then looked up again in that
  // group's own symbols, so the index in the record is the one valid there.
  if (name && OB_GLOBAL_DECL_SEARCH(ctx, name, &group) != OB_NO_INDEX) {
    ObGroup* g = ob_group_by_id(ctx, group);
    r = g ? obquery_one(ctx, &g->symbols, g, name) : nullptr;
  }
  obquery_leave(ctx, "ob_named_global_var_info");
  return r;
}

ObVarInfo* OB_GET_CLASS_FIELD_INFO(ObContext* ctx, ObClassHandle cls, uint16_t* count) {
  obquery_enter(ctx, "ob_get_class_field_info");
  *count = 0;
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, OB_INST_GROUP(cls));
  uint16_t n = 0;
  ObFieldInfo* f = obquery_fields(ctx, g, static_cast<uint16_t>(cls >> 16), &n);
  ObVarInfo* list = nullptr;
  if (f && n) {
    list = static_cast<ObVarInfo*>(KVSTG_ALLOC(ctx->storage, n * sizeof(ObVarInfo), ctx->client_pool));
    // Every field of the class is reported, hidden names included, with the value from the field
    // list and not from an instance. The records keep the name pointers, while the list itself is
    // freed below.
    for (uint16_t i = 0; i < n; ++i) obquery_fill(ctx, &list[i], i, f[i].name, &f[i].value, g, false);
    *count = n;
  }
  if (f) KVSTG_FREE(ctx->storage, f);
  obquery_leave(ctx, "ob_get_class_field_info");
  return list;
}

ObVarInfo* OB_GET_OBINST_FIELD_INFO(ObContext* ctx, ObInstId inst, uint16_t* count) {
  obquery_enter(ctx, "ob_get_obinst_field_info");
  // An instance id without a group is read in the current group; its slot is kept.
  if (OB_INST_GROUP(inst) == OB_NO_GROUP && ctx->current_group)
    inst = OB_INST_ID(ctx->current_group->id, OB_INST_SLOT(inst));
  ObVarInfo* r = obquery_obinst_fields(ctx, inst, nullptr, count);
  obquery_leave(ctx, "ob_get_obinst_field_info");
  return r;
}

ObVarInfo* OB_NAMED_FIELD_INFO(ObContext* ctx, const char* name, ObInstId inst) {
  obquery_enter(ctx, "ob_named_field_info");
  uint16_t count = 0;
  // Here the instance id is used as given, without the current group standing in for a missing
  // one.
  ObVarInfo* r = name ? obquery_obinst_fields(ctx, inst, name, &count) : nullptr;
  obquery_leave(ctx, "ob_named_field_info");
  return r;
}

ObEventInfo* OB_GET_CLASS_EVENT_INFO(ObContext* ctx, ObClassHandle cls, uint16_t* count) {
  uint16_t class_id = static_cast<uint16_t>(cls >> 16);
  if (!obquery_class_id(class_id)) return nullptr;
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, OB_INST_GROUP(cls));
  ObGroup* at = g;
  ObClassEntry* entry = g ? OB_GET_CLASS_ENTRY(ctx, &at, class_id) : nullptr;
  if (!entry || !entry->record || OB_TYPEREC_KIND(entry->record->flags) != OB_TYPE_KIND_CLASS) return nullptr;
  uint16_t n = 0, error = 0;
  ObEventInfo* list = OB_GET_TYPE_EVENT_INFO(ctx, g, class_id, &n, &error);
  ObEventInfo* copy = nullptr;
  if (list && n) {
    // The caller gets its own copy in the client sub-pool, as from the other queries, and the
    // event list is freed whether or not a copy was made. Pointers inside the records are copied
    // as they are.
    copy = static_cast<ObEventInfo*>(KVSTG_ALLOC(ctx->storage, n * sizeof(ObEventInfo), ctx->client_pool));
    memcpy(copy, list, n * sizeof(ObEventInfo));
  }
  if (list) KVSTG_FREE(ctx->storage, list);
  if (count) *count = copy ? n : 0;
  return copy;
}

ObVarInfo* OB_GET_INSTANCE_FIELD_INFO(ObContext* ctx, ObClassHandle cls, uint16_t* count) {
  obquery_enter(ctx, "ob_get_instance_field_info");
  *count = 0;
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, OB_INST_GROUP(cls));
  uint16_t class_id = static_cast<uint16_t>(cls >> 16);
  uint16_t n = 0;
  ObFieldInfo* f = obquery_fields(ctx, g, class_id, &n);
  ObVarInfo* list = nullptr;
  if (f && n) {
    list = static_cast<ObVarInfo*>(KVSTG_ALLOC(ctx->storage, n * sizeof(ObVarInfo), ctx->client_pool));
    uint16_t filled = 0;
    for (uint16_t i = 0; i < n; ++i) {
      const OtValue& c = f[i].value;
      // g cannot be null here, since obquery_fields gives no list without a group.
      bool own = f[i].group == g->id && f[i].class_id == class_id;
      // Only instance variables pass, and an inherited one is dropped when its top two flag bits
      // are 1. Flags with 0x4000 alone in those bits give 1 and are kept only for the class's own
      // field; 0x8000 gives 2 and passes for both.
      if (!(c.flags & OT_FLAG_INSTVAR) || !(own || (c.flags >> 14) != 1)) continue;
      // The index is the position in the whole field list, so it has gaps where fields were passed
      // over.
      obquery_fill(ctx, &list[filled++], i, f[i].name, &f[i].value, g, false);
    }
    if (filled) {
      list = static_cast<ObVarInfo*>(ob_realloc(ctx, list, filled * sizeof(ObVarInfo), ctx->client_pool));
    } else {
      KVSTG_FREE(ctx->storage, list);
      list = nullptr;
    }
    *count = filled;
  }
  if (f) KVSTG_FREE(ctx->storage, f);
  obquery_leave(ctx, "ob_get_instance_field_info");
  return list;
}

const char** OB_FETCH_FIELDS_OF_CLASS(ObContext* ctx, ObClassHandle cls, uint16_t class_id, uint16_t filter,
                                      uint16_t** types, uint16_t* count) {
  obquery_enter(ctx, "ob_fetch_fields_of_class");
  *count = 0;
  if (types) *types = nullptr;
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, OB_INST_GROUP(cls));
  uint16_t n = 0;
  ObFieldInfo* f = obquery_fields(ctx, g, static_cast<uint16_t>(cls >> 16), &n);
  const char** names = nullptr;
  uint16_t* ids = nullptr;
  uint16_t filled = 0;
  if (f && n) {
    // A class id of the system space is read against the context's typedef group when there is
    // one; other ids are read against the group of the handle.
    ObGroup* anc = (class_id & OB_CLASS_SPACE_MASK) == OB_CLASS_SPACE_SYSTEM && ctx->typedef_group ? ctx->typedef_group : g;
    names = static_cast<const char**>(KVSTG_ALLOC(ctx->storage, n * sizeof(char*), ctx->client_pool));
    ids = static_cast<uint16_t*>(KVSTG_ALLOC(ctx->storage, n * sizeof(uint16_t), ctx->client_pool));
    for (uint16_t i = 0; i < n; ++i) {
      const OtValue& c = f[i].value;
      bool instvar = (c.flags & OT_FLAG_INSTVAR) != 0;
      // Filter 1 keeps instance variables only and 2 keeps the others only; any other value keeps
      // both.
      if ((filter == 1 && !instvar) || (filter == 2 && instvar)) continue;
      // Fields of plain types are passed over first, as the ancestor test needs a class id.
      if (c.type < OB_CLASS_SPACE_SYSTEM || c.type >= OB_NO_CLASS) continue;
      uint16_t status = 0;
      // Only the answer 1 admits a field; any other result, a failure included, passes over this
      // field and the walk goes on.
      if (OB_IS_AN_ANCESTOR(ctx, g, c.type, anc, class_id, &status) != 1) continue;
      // names and ids are filled in step, so entry k of both arrays belongs to the same field.
      names[filled] = f[i].name;
      ids[filled++] = c.type;
    }
  }
  if (f) KVSTG_FREE(ctx->storage, f);
  // With nothing admitted both arrays are freed, and *types keeps the null it was given at the
  // start.
  if (!filled) {
    if (names) KVSTG_FREE(ctx->storage, names);
    if (ids) KVSTG_FREE(ctx->storage, ids);
    names = nullptr;
  } else {
    *count = filled;
    // The type ids go to the caller when asked for, who then has two arrays to free; otherwise
    // they are freed here.
    if (types) *types = ids; else KVSTG_FREE(ctx->storage, ids);
  }
  obquery_leave(ctx, "ob_fetch_fields_of_class");
  return names;
}

const char** OB_GET_FIELDS_OF_CLASS(ObContext* ctx, ObClassHandle cls, uint16_t class_id, uint16_t** types,
                                    uint16_t* count) {
  // Filter 0 matches neither exclusion, so instance variables and other fields are both listed.
  return OB_FETCH_FIELDS_OF_CLASS(ctx, cls, class_id, 0, types, count);
}

ObVarInfo* OB_GET_SHARED_VARS_OF_CLASS(ObContext* ctx, int16_t group, uint16_t shared, uint16_t global,
                                       uint16_t class_id, uint16_t* count) {
  *count = 0;
  ctx->status = OB_OK;
  ObGroup* g = ob_group_by_id(ctx, group);
  if (!g || (!shared && !global)) return nullptr;
  ObGroup* anc = (class_id & OB_CLASS_SPACE_MASK) == OB_CLASS_SPACE_SYSTEM && ctx->typedef_group ? ctx->typedef_group : g;
  return obquery_var_list(ctx, &g->symbols, g, count, [&](const char* name, ObLookupEntry* e) {
    if (obquery_varkind(&e->value) == 1) return false;
    uint16_t type = e->value.type, status = 0;
    // The type decides here: a variable passes only when class_id is an ancestor of its class by
    // OB_IS_AN_ANCESTOR. Names are not checked for the hidden mark or the group's own name.
    if (!obquery_class_id(type) || OB_IS_AN_ANCESTOR(ctx, g, type, anc, class_id, &status) != 1) return false;
    ObGlbSymEntry* s = ob_glbsym_decl_search(ctx, g, name, OB_GLBSYM_VAR);
    bool is_global = s && s->index_word != OB_NO_INDEX;
    return is_global ? global != 0 : shared != 0;
  });
}

ObFuncArgInfo* OB_GET_FUNC_INFO(ObContext* ctx, ObClassHandle cls, uint16_t index, uint16_t* arg_count,
                                const char** name, const char** return_type, uint16_t* access,
                                const char** library, uint16_t* flag) {
  *arg_count = 0;
  if (name) *name = nullptr;
  if (return_type) *return_type = nullptr;
  if (library) *library = nullptr;
  ObMemberClass own;
  if (!obquery_member_class(ctx, cls, &own)) return nullptr;
  ObGroup* dg = own.group;
  uint16_t dc = own.class_id;
  // The call may move dg and dc to the class that declares the function. Texts and types are
  // therefore read against dg from here on, while index keeps its meaning in the table of own.
  ObFuncListEntry* f = OB_GET_TYPEFUNC(ctx, &dg, &dc, index);
  if (!f || !f->decl) return nullptr;
  const ObFuncDecl& d = *f->decl;
  if (name) *name = ob_member_text(dg, d.name);
  if (return_type) *return_type = obquery_type_name(ctx, dg, d.return_type);
  if (access) *access = OB_FUNC_ACCESS(d.flags);
  if (flag) *flag = (d.flags & OB_FUNC_FLAGBIT) ? 1 : 0;
  // Only for kind 2 is kind_value read as a text reference; for other kinds *library stays null.
  if (library && OB_FUNC_KIND(d.flags) == 2) *library = ob_member_text(dg, d.kind_value);
  // Constant references of array bounds resolve in the function's routine.
  ObMemberClass def;
  // The index table belongs to the class asked about, but the routine id in it is looked up in the
  // declaring class, which is resolved next.
  const ObScriptIndexEntry& e = own.entry->func_index[index];
  uint16_t event = 0;
  // This has to be set before the argument records are built, because ob_array_bounds_text is
  // given no routine of its own.
  ctx->current_routine = ob_member_resolve(ctx, dg, dc, &def)
                             ? ob_get_routine_entry(def.entry, e.routine_id, &event)
                             : nullptr;
  ObFuncArgInfo* list = obquery_arg_records(ctx, dg, d, arg_count);
  ctx->current_routine = nullptr;
  return list;
}

ObFuncArgInfo* OB_GET_FUNCARG_INFO(ObContext* ctx, ObClassHandle cls, uint16_t n, uint16_t* arg_count,
                                   const char** return_type, uint16_t* access) {
  *arg_count = 0;
  if (return_type) *return_type = nullptr;
  ObMemberClass own;
  if (!obquery_member_class(ctx, cls, &own)) return nullptr;
  // n is a position among the listed functions and is first mapped to an index into the class's
  // own funcs array; the declaration is then read in own.group.
  uint16_t id = ob_listed_func_id(own.entry, n);
  if (id == OB_NO_INDEX) return nullptr;
  const ObFuncDecl& d = own.entry->funcs[id];
  if (return_type) *return_type = obquery_type_name(ctx, own.group, d.return_type);
  if (access) *access = OB_FUNC_ACCESS(d.flags);
  return obquery_arg_records(ctx, own.group, d, arg_count);
}

const char** OB_GET_DLL_FUNC_NAMES(ObContext* ctx, uint16_t* count) {
  *count = 0;
  uint16_t class_id = OB_NO_CLASS;
  ObGroup* g = OB_GET_APPL_INFO(ctx, &class_id);
  ObMemberClass appl;
  // The order of the tests matters: appl is filled by the resolve step, so its entry may be read
  // only after that has succeeded.
  if (!g || !obquery_class_id(class_id) || !ob_member_resolve(ctx, g, class_id, &appl) || !appl.entry->funcs)
    return nullptr;
  uint16_t n = ob_body_word(appl.entry, OB_BODY_OWN_FUNCS);
  if (n == 0) return nullptr;
  auto* names = static_cast<const char**>(KVSTG_ALLOC(ctx->storage, n * sizeof(char*), ctx->client_pool));
  // A name that cannot be read stays in the array as null, so position i still matches function i
  // of the class.
  for (uint16_t i = 0; i < n; ++i) names[i] = ob_member_text(appl.group, appl.entry->funcs[i].name);
  *count = n;
  return names;
}

uint16_t OB_GET_GLOBAL_FUNC_INDEX(ObContext* ctx, const char* name, ObClassHandle* cls) {
  int16_t group = OB_NO_GROUP;
  uint16_t class_id = OB_NO_CLASS;
  uint16_t symbol = name ? OB_GLOBAL_FUNC_DECL_SEARCH(ctx, name, &group, &class_id) : static_cast<uint16_t>(OB_NO_INDEX);
  // The handle tells where the search ended even when the index lookup below then fails, so go by
  // the returned index.
  if (cls) *cls = OB_CLASS_HANDLE(group, class_id);
  return obquery_func_index(ctx, symbol, group, class_id);
}

uint16_t OB_GET_FUNC_INDEX_IN_LIB(ObContext* ctx, const char* name, const char* library, ObClassHandle* cls) {
  int16_t group = OB_NO_GROUP;
  uint16_t class_id = OB_NO_CLASS, cont = 0;
  uint16_t symbol = ob_func_decl_search_in_lib(ctx, library, name, &group, &class_id, &cont);
  uint16_t index = obquery_func_index(ctx, symbol, group, class_id);
  // Here a failed index also clears group and class id, so the handle names a class only together
  // with a valid index.
  if (index == OB_NO_INDEX) {
    group = OB_NO_GROUP;
    class_id = OB_NO_CLASS;
  }
  if (cls) *cls = OB_CLASS_HANDLE(group, class_id);
  return index;
}

}  // extern "C"
