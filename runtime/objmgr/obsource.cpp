// Object sources and the global declaration search.  The search looks for
// the object that declares a global name over the application's library
// list: in each library the application object, then the entry that carries
// the name, whose global symbol table holds the declaration.
//
// The routine sources of classes come with the object sources module of a
// later issue; until then OB_DELETE_ROUTINE deletes no routine (answer 0).
#include "ob/obsource.h"

#include <string.h>

#include "ob/oballoc.h"
#include "ob/obglbsym.h"
#include "ob/obio.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/oblibsym.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"
#include "oblibmgr.h"

namespace {

char obsource_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool obsource_same(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (obsource_lower(*a) != obsource_lower(*b)) return false;
  return *a == *b;
}

// The name without its extension equals s (case-blind).
// The node after n in a list's ring, null after the last.
ShListNode* obsource_next(const ShList* list, const ShListNode* n) { return n == list->last ? nullptr : n->next; }

bool obsource_stem_is(const char* entry, const char* s) {
  const char* dot = strrchr(entry, '.');
  size_t n = dot ? static_cast<size_t>(dot - entry) : strlen(entry);
  if (strlen(s) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (obsource_lower(entry[i]) != obsource_lower(s[i])) return false;
  return true;
}

char obsource_ext0(const char* entry) {
  const char* dot = strrchr(entry, '.');
  return dot ? obsource_lower(dot[1]) : '\0';
}

// A source entry (".sr" + the kind's letter) stored beside an object: it
// carries the object's name but no declarations.
bool obsource_is_source_entry(const char* entry) {
  const char* dot = strrchr(entry, '.');
  return dot && obsource_lower(dot[1]) == 's' && obsource_lower(dot[2]) == 'r' && dot[3] && !dot[4];
}

// Directory call-back: every entry name, copied into the list's pool.
void obsource_collect(void* entry_info, void* user) {
  auto* list = static_cast<ShList*>(user);
  const char* name = *reinterpret_cast<const char* const*>(static_cast<const uint8_t*>(entry_info) + 8);
  if (!name) return;
  size_t n = strlen(name);
  auto* copy = static_cast<char*>(KVSTG_ALLOCSTRING(list->context, static_cast<uint32_t>(n) + 1, list->pool));
  memcpy(copy, name, n + 1);
  if (!SHLIST_INSERT(list, copy)) KVSTG_FREE(list->context, copy);
}

bool obsource_listed(ShList* list, const char* name) {
  for (ShListNode* n = list->first; n; n = obsource_next(list, n))
    if (obsource_same(static_cast<const char*>(n->item), name)) return true;
  return false;
}

// The library's entry names: its directory, then the entries of groups
// entered for the library that the directory does not hold yet (objects
// made in memory and not stored so far are found like stored ones).
ShList* obsource_read_names(ObContext* ctx, ObLibNode* node, StgPoolId pool) {
  ShList* list = SHLIST_NEW(ctx->storage, pool);
  if (ob_open_lib_for_read(ctx, node->path) == 0) {
    if (const ObLibMgr* lm = ob_libmgr()) lm->list_entries(ctx->open_library, nullptr, obsource_collect, list);
    ob_close_lib(ctx);
  }
  if (node->groups && ctx->group_table) {
    for (ShListNode* n = node->groups->first; n; n = obsource_next(node->groups, n)) {
      int16_t id = static_cast<int16_t>(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(n->item)) - 1);
      if (id < 0 || static_cast<uint16_t>(id) >= ctx->group_count) continue;
      const char* name = ctx->group_table[id].name;
      if (!name || obsource_listed(list, name)) continue;
      char* info[3] = {nullptr, nullptr, const_cast<char*>(name)};
      obsource_collect(info, list);
    }
  }
  return list;
}

bool obsource_keep_cache(ObContext* ctx, const ObLibNode* node) {
  uint16_t m = ctx->mode;
  return m == OB_MODE_BUILD || m == OB_MODE_NO_WINDOWS || m == OB_MODE_DEBUG || m == OB_MODE_APPL_REPORT ||
         ctx->runtime || node->kind == OB_LIB_SYSTEM;
}

uint16_t obsource_has_entry_cb(ObContext*, const char*, const char* entry, void* user) {
  auto* r = static_cast<ObSearchRecord*>(user);
  if (obsource_same(entry, r->name)) {
    r->result = 1;
    return 0;
  }
  return 1;
}

// One search over the list's nodes, kinds 0 and 2.
uint16_t obsource_search_list(ObContext* ctx, const char* name, uint16_t kind, int16_t* group, uint16_t* cls) {
  ctx->status = OB_OK;
  uint16_t cont = 1, extra = OB_NO_CLASS;
  int16_t g = OB_NO_GROUP;
  uint16_t result = OB_NO_INDEX;
  if (ctx->liblist && name) {
    for (ShListNode* n = ctx->liblist->first; n && result == OB_NO_INDEX; n = obsource_next(ctx->liblist, n)) {
      auto* node = static_cast<ObLibNode*>(n->item);
      if (!node || node->kind == OB_LIB_RECORDED) continue;
      ShListNode* keep = ctx->liblist->current;
      result = ob_search_library_decl(ctx, node, name, kind, &g, &extra, &cont);
      ctx->liblist->current = keep;
    }
  }
  if (group) *group = g;
  if (cls) *cls = extra;
  return result;
}

uint16_t obsource_class_in_memory(ObContext* ctx, const char* name, int16_t* group) {
  *group = OB_NO_GROUP;
  if (ObGroup* types = ctx->typedef_group) {
    uint16_t id = OB_TYPE_REFERENCE(ctx, types, name);
    if (id != OB_NO_CLASS) {
      *group = ctx->typedef_group_id;
      return id;
    }
  }
  for (uint16_t i = 0; ctx->group_table && i < ctx->group_count; ++i) {
    ObGroup* g = ctx->group_table[i].group;
    if (!g || !ctx->group_table[i].name) continue;
    if (ObGlbSymEntry* sym = ob_glbsym_decl_search(ctx, g, name, OB_GLBSYM_CLASS)) {
      *group = static_cast<int16_t>(i);
      return sym->index_word;
    }
  }
  return OB_NO_CLASS;
}

}  // namespace

extern "C" {

uint16_t ob_glbsym_declared_in_group(const char* name, uint16_t kind, int16_t* group, uint16_t* class_out,
                                     ObContext* ctx, ObGroup* group_rec) {
  if (!group_rec) return OB_NO_INDEX;
  ObGlbSymEntry* s = ob_glbsym_decl_search(ctx, group_rec, name, kind);
  if (s) {
    if (group) *group = group_rec->id;
    if (class_out) *class_out = s->class_word;
    return s->index_word;
  }
  if (group) *group = OB_NO_GROUP;
  if (class_out) *class_out = OB_NO_CLASS;
  return OB_NO_INDEX;
}

uint16_t ob_walk_lib_entries(ObContext* ctx, ObLibNode* node,
                             uint16_t (*callback)(ObContext*, const char*, const char*, void*), void* user) {
  if (!node || !callback) return 1;
  ShList* names = node->name_cache;
  bool read = false;
  if (!names) {
    names = obsource_read_names(ctx, node, ctx->perm_pool);
    read = true;
  }
  uint16_t last = 1;
  for (ShListNode* n = names->first; n && last; n = obsource_next(names, n)) last = callback(ctx, node->path, static_cast<const char*>(n->item), user);
  if (read) {
    if (obsource_keep_cache(ctx, node) && !node->name_cache)
      node->name_cache = names;
    else
      ob_free_name_list(ctx, names);
  }
  return last;
}

uint16_t OB_GLOBAL_SRCH_IN_GROUP(ObContext* ctx, const char* library, const char* entry, void* record) {
  auto* r = static_cast<ObSearchRecord*>(record);
  if (!entry || !r || !r->name) return 1;
  bool match;
  if (r->pattern) {
    match = obsource_same(entry, r->pattern);
  } else {
    char e0 = obsource_ext0(entry);
    match = e0 != 'a' && e0 != 'v' && !obsource_is_source_entry(entry) && obsource_stem_is(entry, r->name);
  }
  if (!match) return 1;
  ObGroup* g = ctx->mode == OB_MODE_LISTS ? ob_get_group_glbsym_by_name(ctx, library, entry)
                                          : ob_find_or_load_group(ctx, library, entry, OB_LOCK_NONE, 0);
  if (!g) {
    if (r->continue_out) *r->continue_out = 0;
  } else {
    r->result = ob_glbsym_declared_in_group(r->name, r->kind, r->group_out, r->class_out, ctx, g);
    if (r->continue_out) *r->continue_out = 1;
  }
  return 0;
}

uint16_t ob_search_lib_globals(ObContext* ctx, ObLibNode* node, const char* name, int16_t* group,
                               uint16_t* class_out, uint16_t pattern_class, uint16_t kind, uint16_t* cont) {
  if (cont) *cont = 1;
  char* pattern = pattern_class != OB_NO_CLASS ? ob_make_entry_name(ctx, name, pattern_class) : nullptr;
  ObSearchRecord r;
  r.pattern = pattern;
  r.name = name;
  r.group_out = group;
  r.class_out = class_out;
  r.kind = kind;
  r.continue_out = cont;
  r.result = OB_NO_INDEX;
  ob_walk_lib_entries(ctx, node, OB_GLOBAL_SRCH_IN_GROUP, &r);
  if (pattern) KVSTG_FREE(ctx->storage, pattern);
  return r.result;
}

uint16_t ob_search_library_decl(ObContext* ctx, ObLibNode* node, const char* name, uint16_t kind,
                                int16_t* group, uint16_t* class_out, uint16_t* cont) {
  if (cont) *cont = 1;
  if (!node || !name) return OB_NO_INDEX;
  uint16_t pattern = kind == OB_GLBSYM_FUNC ? static_cast<uint16_t>(OB_SYSCLS_FUNCTION) : static_cast<uint16_t>(OB_NO_CLASS);
  uint16_t result = OB_NO_INDEX;
  if (ctx->appl_library && ctx->appl_name && obsource_same(ctx->appl_library, node->path)) {
    ObGroup* app = ctx->mode == OB_MODE_LISTS
                       ? ob_get_group_glbsym_by_name(ctx, ctx->appl_library, ctx->appl_name)
                       : ob_find_or_load_group(ctx, ctx->appl_library, ctx->appl_name, OB_LOCK_NONE, 0);
    ctx->status = OB_OK;
    if (app) result = ob_glbsym_declared_in_group(name, kind, group, class_out, ctx, app);
  }
  if (result == OB_NO_INDEX) result = ob_search_lib_globals(ctx, node, name, group, class_out, pattern, kind, cont);
  return result;
}

uint16_t OB_GLOBAL_DECL_SEARCH(ObContext* ctx, const char* name, int16_t* group) {
  return obsource_search_list(ctx, name, OB_GLBSYM_VAR, group, nullptr);
}

uint16_t OB_GLOBAL_FUNC_DECL_SEARCH(ObContext* ctx, const char* name, int16_t* group, uint16_t* class_out) {
  return obsource_search_list(ctx, name, OB_GLBSYM_FUNC, group, class_out);
}

uint16_t ob_search_system_groups(ObSearchRecord* record, ObLibNode* node, ObContext* ctx, const char* name) {
  uint16_t result = OB_NO_CLASS;
  int16_t found = OB_NO_GROUP;
  if (node && node->groups) {
    for (ShListNode* n = node->groups->first; n; n = obsource_next(node->groups, n)) {
      int16_t id = static_cast<int16_t>(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(n->item)) - 1);
      if (id < 0 || !ctx->group_table || static_cast<uint16_t>(id) >= ctx->group_count) continue;
      const char* entry = ctx->group_table[id].name;
      if (!entry || obsource_ext0(entry) != 'g') continue;
      ctx->status = OB_OK;
      ObGroup* g = ob_group_by_id(ctx, id);
      ObGlbSymEntry* s = g ? ob_glbsym_decl_search(ctx, g, name, OB_GLBSYM_CLASS) : nullptr;
      if (s) {
        found = g->id;
        result = s->index_word;
      } else {
        found = OB_NO_GROUP;
        result = OB_NO_CLASS;
      }
    }
  }
  if (record) {
    if (record->group_out) *record->group_out = found;
    record->result = result;
  }
  return result;
}

uint16_t ob_global_decl_search_liblist(ObContext* ctx, const char* name, int16_t* group) {
  ctx->status = OB_OK;
  int16_t g = OB_NO_GROUP;
  uint16_t cont = 1, extra = OB_NO_CLASS;
  uint16_t result = OB_NO_CLASS;
  if (ctx->liblist && name) {
    for (ShListNode* n = ctx->liblist->first; n && g == OB_NO_GROUP && cont == 1; n = obsource_next(ctx->liblist, n)) {
      auto* node = static_cast<ObLibNode*>(n->item);
      if (!node) continue;
      ShListNode* keep = ctx->liblist->current;
      if (node->kind == OB_LIB_SYSTEM) {
        ObSearchRecord r{};
        r.group_out = &g;
        r.result = OB_NO_CLASS;
        result = ob_search_system_groups(&r, node, ctx, name);
        if (result == OB_NO_CLASS || g == OB_NO_GROUP)
          result = ob_search_library_decl(ctx, node, name, OB_GLBSYM_CLASS, &g, &extra, &cont);
      } else if (node->kind == OB_LIB_LISTED) {
        result = ob_search_library_decl(ctx, node, name, OB_GLBSYM_CLASS, &g, &extra, &cont);
      }
      ctx->liblist->current = keep;
    }
  }
  // Nothing in the listed libraries, and no library failed: a class of the
  // system types or of a group in memory that no listed library holds yet
  // (an object made and not stored) is found there.
  if (g == OB_NO_GROUP && cont == 1 && name) result = obsource_class_in_memory(ctx, name, &g);
  if (g == OB_NO_GROUP && result == OB_NO_INDEX) result = OB_NO_CLASS;
  if (group) *group = g;
  return result;
}

uint16_t ob_func_decl_search_in_lib(ObContext* ctx, const char* library, const char* name, int16_t* group,
                                    uint16_t* class_out, uint16_t* cont) {
  ctx->status = OB_OK;
  if (cont) *cont = 1;
  if (group) *group = OB_NO_GROUP;
  if (class_out) *class_out = OB_NO_CLASS;
  if (!library || !name) return OB_NO_INDEX;
  if (!ctx->liblist) ctx->liblist = ob_new_liblist(ctx);
  ObLibNode* node = ob_find_lib_node(ctx, library, ctx->liblist);
  if (!node) node = ob_new_lib_node(ctx, ctx->liblist, library, OB_LIB_RECORDED);
  return ob_search_library_decl(ctx, node, name, OB_GLBSYM_FUNC, group, class_out, cont);
}

uint16_t OB_GRP_SRCH_CALLBACK(ObContext* ctx, const char* library, const char* entry, void* record) {
  return obsource_has_entry_cb(ctx, library, entry, record);
}

uint16_t ob_lib_has_entry(ObContext* ctx, ObLibNode* node, const char* entry) {
  ObSearchRecord r{};
  r.name = entry;
  r.result = 0;
  if (!node || !entry) return 0;
  ob_walk_lib_entries(ctx, node, OB_GRP_SRCH_CALLBACK, &r);
  return r.result;
}

const char* ob_find_entry_library(ObContext* ctx, const char* entry) {
  if (!ctx->liblist || !entry) return nullptr;
  for (ShListNode* n = ctx->liblist->first; n; n = obsource_next(ctx->liblist, n)) {
    auto* node = static_cast<ObLibNode*>(n->item);
    if (node && ob_lib_has_entry(ctx, node, entry)) return node->path;
  }
  return nullptr;
}

uint16_t OB_IS_A_SYSTEM_CLASS(ObContext* ctx, const char* name) {
  if (ctx->trace) SH_DBG_ENTER(ctx->trace, OB_TRC_QUERY, "ob_is_a_system_class");
  uint16_t r = 0;
  if (ctx->liblist && name) {
    for (ShListNode* n = ctx->liblist->first; n; n = obsource_next(ctx->liblist, n)) {
      auto* node = static_cast<ObLibNode*>(n->item);
      if (!node || node->kind != OB_LIB_SYSTEM) continue;
      r = ob_search_system_groups(nullptr, node, ctx, name) != OB_NO_CLASS ? 1 : 0;
      break;
    }
  }
  if (ctx->trace) SH_DBG_LEAVE(ctx->trace, OB_TRC_QUERY, "ob_is_a_system_class");
  return r;
}

uint16_t OB_DELETE_ROUTINE(ObContext*, uint16_t, int16_t, uint16_t) { return 0; }

}  // extern "C"
