// The executable build: OB_CREATE_EXECUTABLE and OB_CREATE_LAUNCHER, the
// start-up manifest writer, the renumbering of the group table to the
// executable's numbers and back, the resource and grid-object checks of
// windows and user objects, and the writing of the output library.
//
// Two points where this build is stricter than a plain reading of its steps:
// - the checks of windows and user objects run after the link and before the
//   table is renumbered and the manifest is written: a function object that a
//   grid object names is linked there, and so it is numbered, listed in the
//   manifest and written like every other group;
// - the system type group is always numbered (an executable cannot start
//   without it), and library-node items and index-table items of groups that
//   are not part of the executable are set aside while the renumbered table
//   is installed and put back as they were.
#include "ob/obexebld.h"

#include <string.h>
#include <strings.h>

#include "fn/fnctlparm.h"
#include "fn/fnexports.h"
#include "ob/appbuild.h"
#include "ob/oballoc.h"
#include "ob/obappl.h"
#include "ob/obgrpio.h"
#include "ob/obgrplst.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ob/obsource.h"
#include "ob/obsyscls.h"
#include "oblibmgr.h"
#include "rt/rtengine.h"
#include "win16/file.h"
#include "win16/module.h"

namespace {

ObBuildRequest* g_request = nullptr;  // the build under way
DWORD g_output = 0;                   // its output library handle

// One value set aside while the renumbered table is installed: a library
// node's group item or an index-table item's group id.
struct ObexeParked {
  ShList* list;    // the node's group list, or null for an index item
  void* item;      // the node item
  int16_t* where;  // the index item's group word
  int16_t group;
};
ShList* g_parked = nullptr;

// Visits the nodes of a list in order (its count bounds the walk; the node
// after the current one is taken first, so the visit may remove the node);
// the visit returns false to stop.
template <typename F>
void obexe_each(ShList* list, F f) {
  ShListNode* n = list ? list->first : nullptr;
  for (uint16_t i = 0, count = list ? list->count : 0; n && i < count; ++i) {
    ShListNode* next = n->next;
    if (!f(n)) return;
    n = next;
  }
}

// A group name's kind letter: the first letter of its extension.
char obexe_kind_letter(const char* name) {
  const char* dot = name ? strrchr(name, '.') : nullptr;
  return dot ? static_cast<char>(dot[1] | 0x20) : '\0';
}

ObLibNode* obexe_first_node(ObContext* ctx) {
  return ctx->liblist && ctx->liblist->first ? static_cast<ObLibNode*>(ctx->liblist->first->item) : nullptr;
}

uint16_t obexe_is_dynamic_entry(const ObGroupEntry* e) { return e->loader_word == 1 ? 1 : 0; }

bool obexe_write(DWORD h, const void* p, uint32_t n) {
  const ObLibMgr* lm = ob_libmgr();
  return lm && lm->write(h, p, n) == n;
}

// The group words a group's classes store: the items of their script index
// tables, and the group of each array cell of their instance images (the
// array descriptor an instance copies its array from).
template <typename F>
void obexe_for_classes(ObGroup* g, F f) {
  if (!g || !g->typedef_rec || !g->typedef_rec->types) return;
  ObTypeDescriptor* d = g->typedef_rec->types;
  for (uint16_t i = 0; d->entries && i < d->entry_count; ++i) {
    ObClassEntry* e = &d->entries[i];
    if (!e->record || !e->body) continue;
    if ((e->record->flags & 0x000Fu) != OB_TYPEREC_INUSE) continue;  // bit 0 set, bits 1-3 clear
    for (uint16_t k = 0; e->event_index && k < e->body->words[OB_BODY_EVENT_INDEX]; ++k)
      if (e->event_index[k].routine_id != 0xFFFFu) f(&e->event_index[k].group);
    for (uint16_t k = 0; e->func_index && k < e->body->words[OB_BODY_FUNC_INDEX]; ++k)
      if (e->func_index[k].routine_id != 0xFFFFu) f(&e->func_index[k].group);
    for (uint16_t k = 0; e->image && k < e->body->words[OB_BODY_IMAGE]; ++k)
      if ((e->image[k].flags & OT_FLAG_COMPLEX) && e->image[k].data.s[0] != OB_NO_GROUP) f(&e->image[k].data.s[0]);
  }
}

void obexe_park(ObContext* ctx, ShList* list, void* item, int16_t* where, int16_t group) {
  if (!g_parked) g_parked = SHLIST_NEW(ctx->storage, ctx->temp_pool);
  auto* p = static_cast<ObexeParked*>(KVSTG_ALLOC(ctx->storage, sizeof(ObexeParked), ctx->temp_pool));
  p->list = list;
  p->item = item;
  p->where = where;
  p->group = group;
  SHLIST_INSERT(g_parked, p);
}

int16_t obexe_item_group(void* item) {
  return static_cast<int16_t>(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(item)) - 1u);
}

void* obexe_group_item(int16_t group) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint16_t>(group + 1)));
}

bool obexe_mapped(ObContext* ctx, int16_t id) {
  return id >= 0 && static_cast<uint16_t>(id) < ctx->group_count && ctx->group_table[id].name &&
         ctx->group_table[id].mark != -1;
}

// Takes items of groups outside the executable out of the library nodes'
// group lists (the forward renumbering would leave them naming new indexes).
void obexe_park_liblist_items(ObContext* ctx) {
  obexe_each(ctx->liblist, [&](ShListNode* n) {
    auto* node = static_cast<ObLibNode*>(n->item);
    if (node && node->groups) {
      obexe_each(node->groups, [&](ShListNode* h) {
        int16_t id = obexe_item_group(h->item);
        if (!obexe_mapped(ctx, id)) {
          obexe_park(ctx, node->groups, h->item, nullptr, 0);
          ob_remove_lib_group(node, id);
        }
        return true;
      });
    }
    return true;
  });
}

void obexe_unpark(ObContext* ctx) {
  if (!g_parked) return;
  while (SHLIST_GET_COUNT(g_parked) > 0) {
    auto* p = static_cast<ObexeParked*>(SHLIST_GET_FIRST(g_parked));
    SHLIST_REMOVE(g_parked);
    if (p->list) SHLIST_INSERT(p->list, p->item);
    else *p->where = p->group;
    KVSTG_FREE(ctx->storage, p);
  }
  SHLIST_DELETE(g_parked);
  g_parked = nullptr;
}

// The engine context handed to the window readers: the context's own, or a
// zeroed one linked to the object-manager context when there is none.
struct ObexeEngine {
  RtEngineContext local;
  RtEngineContext* use;
};

uint16_t obexe_in_report(ObContext* ctx) {
  return ctx->mode == OB_MODE_APPL_REPORT || ctx->mode == OB_MODE_OBJ_REPORT ? 1 : 0;
}

char* obexe_concat(ObContext* ctx, const char* a, const char* b, const char* c, const char* d) {
  size_t n = strlen(a) + strlen(b) + strlen(c) + strlen(d) + 1;
  auto* s = static_cast<char*>(KVSTG_ALLOC(ctx->storage, static_cast<uint32_t>(n), ctx->temp_pool));
  strcpy(s, a);
  strcat(s, b);
  strcat(s, c);
  strcat(s, d);
  return s;
}

// Inserts a name block into the resource hash; a name already present is freed.
void obexe_hash_add(ObContext* ctx, char* name) {
  if (SHHASH_INSERT(ctx->report_table, name) != 1) KVSTG_FREE(ctx->storage, name);
}

// The grid engine's ordinal 145: the names a grid object references.
typedef ShList* (*ObGridNamesFn)(StgContext* storage, StgPoolId pool, const char* library, const char* name);

ShList* obexe_grid_names(ObContext* ctx, const char* library, const char* name) {
  static HINSTANCE module = 0;
  static ObGridNamesFn fn = nullptr;
  if (!fn) {
    if (module < 32) module = LoadLibrary("KVGRID.DLL");
    if (module >= 32) fn = reinterpret_cast<ObGridNamesFn>(GetProcAddress(module, MAKEINTRESOURCE(145)));
  }
  return fn ? fn(ctx->storage, ctx->temp_pool, library, name) : nullptr;
}

struct ObexeEntryMatch {
  const char* wanted;
  uint16_t found;
  char* matched;
};

uint16_t obexe_match_entry(ObContext* ctx, const char*, const char* entry, void* user) {
  auto* m = static_cast<ObexeEntryMatch*>(user);
  if (entry && strcasecmp(entry, m->wanted) == 0) {
    m->found = 1;
    m->matched = OBSTRDUP(ctx, entry, ctx->temp_pool);
    return 0;
  }
  return 1;
}

// Cuts a name at its last '.' when its last extension is ext (no case); true then.
bool obexe_cut_extension(char* name, const char* ext) {
  char* dot = strrchr(name, '.');
  if (!dot || strcasecmp(dot, ext) != 0) return false;
  *dot = '\0';
  return true;
}

// The library-list path of a group (its node), or null.
const char* obexe_group_path(const ObGroupEntry* e) { return e->lib ? e->lib->path : nullptr; }

// Makes sure the system type group has an executable number.
uint16_t obexe_number_types(ObContext* ctx) {
  ObGroup* t = ctx->typedef_group;
  if (!t || t->id < 0 || static_cast<uint16_t>(t->id) >= ctx->group_count) return 1;
  if (ctx->group_table[t->id].mark != -1) return 1;
  return ob_link_group_for_exe(ctx, t);
}

// Links a group for the executable unless it has its number already.
uint16_t obexe_link_once(ObContext* ctx, int16_t id) {
  ObGroup* g = ob_group_by_id(ctx, id);
  if (!g) return 0;
  if (g->id >= 0 && static_cast<uint16_t>(g->id) < ctx->group_count && ctx->group_table[g->id].mark != -1)
    return 1;
  return ob_link_group_for_exe(ctx, g);
}

// Steps 6 of both builds: every named group is loaded (the system type group's
// own entry is left as it is).
void obexe_load_groups(ObContext* ctx) {
  for (uint16_t i = 0; i < ctx->group_count; ++i) {
    ObGroupEntry* e = &ctx->group_table[i];
    if (!e->name || e->lock == OB_LOCK_TYPEDEF) continue;
    ctx->status = OB_OK;
    if (!e->group || e->access == OB_ACCESS_HEADER) OB_GROUP_DATA_SRCH(ctx, static_cast<int16_t>(i));
  }
}

// The common path of both builds.  reports: the launcher's list, or null.
uint16_t obexe_build(ObContext* ctx, ObBuildRequest* r, ShList* reports, bool launcher) {
  if (!ctx || !r || !r->output || (launcher && !reports)) return 0;
  const ObLibMgr* lm = ob_libmgr();
  if (!lm || g_request) return 0;  // builds do not nest
  g_request = r;
  uint16_t old_mode = ctx->mode;
  ctx->mode = OB_MODE_BUILD;
  uint16_t result = 0;
  int16_t status = 0;
  ObGroupEntry* old_table = nullptr;
  g_output = lm->create_output(ctx->storage, r->output, r->creation, 0);
  if (!g_output) {
    ob_link_error(ctx, 951, nullptr);
  } else {
    if (!launcher) OB_CLEAR_UNLOCKED_GROUPS(ctx);
    int16_t app = ob_appl_group_id(ctx);
    ob_set_exe_group_counter(0);
    ctx->link_error_flag = 0;
    obexe_load_groups(ctx);
    if (launcher) ob_new_resource_hash(ctx);
    uint16_t linked = OB_LINK_PROJECT(ctx, app);
    if (!ctx->link_error_flag && linked) obexe_number_types(ctx);
    if (!ctx->link_error_flag && launcher) {
      for (ObReport* rec = static_cast<ObReport*>(SHLIST_GET_FIRST(reports)); rec;
           rec = static_cast<ObReport*>(SHLIST_GET_NEXT(reports))) {
        if (rec->class_id == OB_SYSCLS_GRID) {
          ob_add_grid_object(ctx, rec->name, nullptr, nullptr);
        } else if (rec->class_id == OB_SYSCLS_WINDOW) {
          int16_t g = OB_NO_GROUP;
          ObClassHandle h = OB_GLOBAL_REFERENCE_IN_LIB(ctx, rec->name, rec->library, &g, OB_SYSCLS_WINDOW);
          if (static_cast<uint16_t>(h >> 16) != OB_NO_CLASS && g != OB_NO_GROUP) obexe_link_once(ctx, g);
        }
      }
    }
    // The windows' and user objects' controls, before the numbering is fixed.
    uint16_t checked = 1;
    if (!ctx->link_error_flag && linked) {
      if (!launcher) ob_new_resource_hash(ctx);
      checked = ob_check_window_resources(ctx);
    }
    if (ctx->link_error_flag || !linked || !checked) {
      result = 0;
    } else if (lm->open_entry(g_output, "ob.exe", LM_ENTRY_WRITE, 0) != LM_OK) {
      result = 0;
    } else {
      result = 1;
      const char* name = ctx->appl_name ? ctx->appl_name : "";
      status = obexe_write(g_output, name, static_cast<uint32_t>(strlen(name)) + 1) ? ob_write_manifest_libs(ctx)
                                                                                      : -3;
      old_table = ob_renumber_exe_groups(ctx);
      if (status == 0) status = ob_write_manifest_groups(ctx);
      lm->close_entry(g_output);
      if (status == 0) status = ob_write_exe_entries(ctx, r);
      if (launcher) {
        ob_restore_group_numbers(ctx, old_table);
        old_table = nullptr;
      }
      if (lm->close_output(g_output) != LM_OK) status = -3;
      g_output = 0;
      ctx->open_library = 0;
      if (!launcher && status == 0) ob_copy_binary_entries(ctx, r);
      if (old_table) ob_restore_group_numbers(ctx, old_table);
      if (status != 0) result = 0;
    }
    if (g_output) {
      lm->close_output(g_output);
      g_output = 0;
      ctx->open_library = 0;
    }
    if (!result) lm->delete_output(ctx->storage, r->output);
    ob_free_resource_hash(ctx);
  }
  ctx->mode = old_mode;
  // The dynamic-library flags live only as long as the build.
  for (uint16_t i = 0; i < ctx->group_count; ++i)
    if (ctx->group_table[i].mark != -1) ctx->group_table[i].loader_word = 0;
  ob_clear_liblist_caches(ctx);
  OB_CLEAR_UNLOCKED_GROUPS(ctx);
  if (launcher) {
    for (uint16_t i = 0; i < ctx->group_count; ++i)
      if (ctx->group_table[i].name && ctx->group_table[i].lock == OB_LOCK_NONE)
        ob_drop_group_entry(ctx, ctx->group_table, static_cast<int16_t>(i));
  }
  g_request = nullptr;
  return result;
}

}  // namespace

extern "C" {

ObBuildRequest* ob_build_request(void) { return g_request; }

int16_t ob_appl_group_id(ObContext* ctx) {
  int16_t app = ob_find_group_id(ctx, ctx->appl_library, ctx->appl_name);
  if (app == OB_NO_GROUP && ctx->appl_library && ctx->appl_name) {
    // Not entered yet: the application object is read from its library.
    ctx->status = OB_OK;
    ObGroup* g = ob_find_or_load_group(ctx, ctx->appl_library, ctx->appl_name, OB_LOCK_NONE, 0);
    if (g) app = g->id;
  }
  return app;
}

uint16_t ob_build_lib_is_dynamic(const char* library) {
  if (!g_request || !g_request->libraries || !library) return 0;
  uint16_t dynamic = 0;
  obexe_each(g_request->libraries, [&](ShListNode* n) {
    auto* item = static_cast<ObBuildLibItem*>(n->item);
    if (!item || !item->path || strcasecmp(item->path, library) != 0) return true;
    dynamic = item->dynamic;
    return false;
  });
  return dynamic;
}

ShHash* ob_new_resource_hash(ObContext* ctx) {
  if (!ctx->report_table) ctx->report_table = SHHASH_NEW(17, nullptr, 1, 0, ctx->storage, ctx->temp_pool);
  return ctx->report_table;
}

void ob_free_resource_hash(ObContext* ctx) {
  ShHash* h = ctx->report_table;
  if (!h) return;
  for (void* name = SHHASH_GET_FIRST(h); name; name = SHHASH_GET_FIRST(h)) {
    SHHASH_REMOVE(h);
    KVSTG_FREE(ctx->storage, name);
  }
  SHHASH_DELETE(h);
  ctx->report_table = nullptr;
}

int16_t ob_write_manifest_libs(ObContext* ctx) {
  (void)ctx;
  ShList* libs = g_request ? g_request->libraries : nullptr;
  uint16_t count = 0;
  obexe_each(libs, [&](ShListNode* n) {
    auto* item = static_cast<ObBuildLibItem*>(n->item);
    if (item && item->dynamic) ++count;
    return true;
  });
  uint8_t word[2] = {static_cast<uint8_t>(count & 0xFFu), static_cast<uint8_t>(count >> 8)};
  if (!obexe_write(g_output, word, 2)) return -3;
  int16_t status = 0;
  obexe_each(libs, [&](ShListNode* n) {
    auto* item = static_cast<ObBuildLibItem*>(n->item);
    if (!item || !item->dynamic) return true;
    const char* path = item->path ? item->path : "";
    // The file name: after the last '\', ':' (or the host's '/').
    const char* base = path;
    for (const char* p = path; *p; ++p)
      if (*p == '\\' || *p == ':' || *p == '/') base = p + 1;
    const char* dot = strchr(base, '.');
    size_t keep = dot ? static_cast<size_t>(dot - base) : strlen(base);
    char* name = static_cast<char*>(KVSTG_ALLOC(ctx->storage, static_cast<uint32_t>(keep + 5), ctx->temp_pool));
    memcpy(name, base, keep);
    memcpy(name + keep, ".kvd", 5);
    bool ok = obexe_write(g_output, name, static_cast<uint32_t>(keep + 5));
    KVSTG_FREE(ctx->storage, name);
    if (!ok) status = -3;
    return ok;
  });
  return status;
}

int16_t ob_write_manifest_groups(ObContext* ctx) {
  uint16_t count = ob_get_exe_group_counter();
  uint8_t word[2] = {static_cast<uint8_t>(count & 0xFFu), static_cast<uint8_t>(count >> 8)};
  if (!obexe_write(g_output, word, 2)) return -3;
  for (uint16_t i = 0; i < count && i < ctx->group_count; ++i) {
    const char* name = ctx->group_table[i].name ? ctx->group_table[i].name : "";
    if (!obexe_write(g_output, name, static_cast<uint32_t>(strlen(name)) + 1)) return -3;
  }
  return 0;
}

void ob_renumber_liblist_groups(ObContext* ctx) {
  obexe_each(ctx->liblist, [&](ShListNode* n) {
    auto* node = static_cast<ObLibNode*>(n->item);
    obexe_each(node ? node->groups : nullptr, [&](ShListNode* h) {
      int16_t id = obexe_item_group(h->item);
      if (obexe_mapped(ctx, id)) h->item = obexe_group_item(ctx->group_table[id].mark);
      return true;
    });
    return true;
  });
}

ObGroupEntry* ob_renumber_exe_groups(ObContext* ctx) {
  obexe_park_liblist_items(ctx);
  ob_renumber_liblist_groups(ctx);
  ObGroupEntry* old = ctx->group_table;
  uint16_t count = ctx->group_count;
  uint32_t bytes = static_cast<uint32_t>(count) * sizeof(ObGroupEntry);
  auto* fresh = static_cast<ObGroupEntry*>(KVSTG_ALLOC(ctx->storage, bytes ? bytes : 1u, ctx->temp_pool));
  memset(fresh, 0, bytes);
  for (uint16_t i = 0; i < count; ++i) {
    if (!old[i].name || old[i].mark == -1 || old[i].mark < 0 || static_cast<uint16_t>(old[i].mark) >= count)
      continue;
    int16_t k = old[i].mark;
    fresh[k] = old[i];
    fresh[k].mark = static_cast<int16_t>(i);
    ObGroup* g = fresh[k].group;
    if (!g) continue;
    g->id = k;
    obexe_for_classes(g, [&](int16_t* item) {
      int16_t was = *item;
      if (was >= 0 && static_cast<uint16_t>(was) < count && old[was].name && old[was].mark != -1) {
        *item = old[was].mark;
      } else {
        obexe_park(ctx, nullptr, nullptr, item, was);
        *item = OB_NO_GROUP;
      }
    });
  }
  ctx->group_table = fresh;
  if (ctx->typedef_group) ctx->typedef_group_id = ctx->typedef_group->id;
  return old;
}

void ob_restore_group_numbers(ObContext* ctx, ObGroupEntry* old_table) {
  if (!old_table) return;
  ob_renumber_liblist_groups(ctx);
  ObGroupEntry* cur = ctx->group_table;
  uint16_t count = ctx->group_count;
  for (uint16_t i = 0; i < count; ++i) {
    ObGroup* g = cur[i].group;
    if (!g || !cur[i].name) continue;
    g->id = cur[i].mark;
    // Each used item goes back through the renumbering, as it came.
    obexe_for_classes(g, [&](int16_t* item) {
      int16_t now = *item;
      if (now >= 0 && static_cast<uint16_t>(now) < count && cur[now].name) *item = cur[now].mark;
    });
  }
  // Groups entered while the renumbered table was installed sit at indexes of
  // their own: they are carried over to the same free index of the old table
  // when it is free, else dropped from memory (they are read again on use).
  for (uint16_t i = 0; i < count; ++i) {
    if (!cur[i].name || cur[i].mark != -1) continue;
    if (!old_table[i].name) {
      old_table[i] = cur[i];
    } else {
      if (cur[i].lib) ob_remove_lib_group(cur[i].lib, static_cast<int16_t>(i));
      if (cur[i].group) ob_free_subpool(ctx, cur[i].group->pool);
      KVSTG_FREE(ctx->storage, cur[i].name);
    }
  }
  KVSTG_FREE(ctx->storage, cur);
  ctx->group_table = old_table;
  obexe_unpark(ctx);
  if (ctx->typedef_group) ctx->typedef_group_id = ctx->typedef_group->id;
}

uint16_t ob_add_resource_file(ObContext* ctx, const char* name, ObGroup* referring, uint16_t stock_allowed) {
  if (!name || !*name) return 1;
  if (stock_allowed && name[strlen(name) - 1] == '!') return 1;
  if (obexe_in_report(ctx)) return 1;  // reports record no resources
  OFSTRUCT of;
  memset(&of, 0, sizeof of);
  if (OpenFile(name, &of, OF_EXIST) == HFILE_ERROR) {
    ob_link_error(ctx, 902, referring, name);
    return 0;
  }
  if (!ctx->report_table) return 1;
  obexe_hash_add(ctx, OBSTRDUP(ctx, name, ctx->temp_pool));
  return 1;
}

void ob_add_grid_function(ObContext* ctx, const char* name, ObGroup* referring) {
  int16_t g = OB_NO_GROUP;
  ObClassHandle h = OB_GLOBAL_REFERENCE_OF_CLASS(ctx, name, &g, OB_SYSCLS_FUNCTION);
  if (static_cast<uint16_t>(h >> 16) == OB_NO_CLASS || g == OB_NO_GROUP) {
    ob_link_error(ctx, 901, referring, name ? name : "");
    return;
  }
  obexe_link_once(ctx, g);
}

uint16_t ob_add_grid_object(ObContext* ctx, const char* name, ObReport* parent, ObGroup* referring) {
  if (!name || !*name) return 1;
  char* wanted = obexe_concat(ctx, name, ".vgo", "", "");
  ObLibNode* first = obexe_first_node(ctx);
  ObexeEntryMatch m = {wanted, 0, nullptr};
  ObLibNode* node = nullptr;
  obexe_each(ctx->liblist, [&](ShListNode* n) {
    node = static_cast<ObLibNode*>(n->item);
    if (node && node != first) ob_walk_lib_entries(ctx, node, obexe_match_entry, &m);
    return !m.found;
  });
  if (g_output) ctx->open_library = g_output;
  KVSTG_FREE(ctx->storage, wanted);
  if (!m.found) {
    ob_link_error(ctx, 901, referring, name);
    return 0;
  }
  uint16_t result = 1;
  if (obexe_in_report(ctx)) {
    ob_report_add(ctx, node->path, m.matched, parent, 0);
  } else if (!ob_build_lib_is_dynamic(node->path) && ctx->report_table) {
    char* key = obexe_concat(ctx, node->path, "(", name, ")");
    if (SHHASH_INSERT(ctx->report_table, key) != 1) {
      KVSTG_FREE(ctx->storage, key);
    } else {
      ShList* names = obexe_grid_names(ctx, node->path, name);
      while (names && SHLIST_GET_COUNT(names) > 0) {
        auto* item = static_cast<char*>(SHLIST_GET_LAST(names));
        SHLIST_REMOVE(names);
        if (!item) continue;
        if (obexe_cut_extension(item, ".vgo")) {
          if (!ob_add_grid_object(ctx, item, parent, referring)) result = 0;
          KVSTG_FREE(ctx->storage, item);
        } else if (obexe_cut_extension(item, ".fun")) {
          ob_add_grid_function(ctx, item, referring);
          KVSTG_FREE(ctx->storage, item);
        } else {
          obexe_hash_add(ctx, item);
        }
      }
      if (names) SHLIST_DELETE(names);
      if (g_output) ctx->open_library = g_output;
    }
  }
  KVSTG_FREE(ctx->storage, m.matched);
  return result;
}

uint16_t ob_check_control_resources(ObContext* ctx, void* params, ObGroup* referring, ObReport* parent) {
  auto* q = static_cast<FnCtlParams*>(params);
  if (!q) return 1;
  uint16_t result = 1;
  auto all = [&](uint16_t r) {
    if (!r) result = 0;
  };
  switch (q->classId) {
    case OB_SYSCLS_GRID:
      if (auto* b = static_cast<FnGridBlock*>(q->classBlock)) {
        all(ob_add_grid_object(ctx, b->gridObjectName, parent, referring));
        all(ob_add_resource_file(ctx, b->iconName, referring, 1));
      }
      break;
    case OB_SYSCLS_WINDOW:
      if (auto* b = static_cast<FnWindowBlock*>(q->classBlock)) all(ob_add_resource_file(ctx, b->iconName, referring, 1));
      break;
    case OB_SYSCLS_PICTURE:
      if (auto* b = static_cast<FnPictureBlock*>(q->classBlock)) all(ob_add_resource_file(ctx, b->fileName, referring, 0));
      break;
    case OB_SYSCLS_PICTUREBUTTON:
      if (auto* b = static_cast<FnPicButtonBlock*>(q->classBlock)) {
        all(ob_add_resource_file(ctx, b->pictureName, referring, 0));
        all(ob_add_resource_file(ctx, b->disabledPictureName, referring, 0));
      }
      break;
    default:
      break;
  }
  all(ob_add_resource_file(ctx, q->pointerName, referring, 1));
  all(ob_add_resource_file(ctx, q->dragIconName, referring, 1));
  return result;
}

uint16_t ob_check_object_controls(ObContext* ctx, ObGroup* group, ObReport* parent) {
  if (!group) return 0;
  const char* name = OB_GET_GROUP_NAME(ctx, group->id);
  if (!name) return 0;
  char* own = OBSTRDUP(ctx, name, ctx->temp_pool);
  ObClassHandle cls = OB_CLASS_REFERENCE(ctx, group->id, own);
  KVSTG_FREE(ctx->storage, own);
  if (static_cast<uint16_t>(cls >> 16) == OB_NO_CLASS) return 0;
  uint16_t sysclass = OB_GET_SYSTEM_CLASS(ctx, cls);
  // The instance is made and destroyed with the engine link detached: the
  // build runs none of the application's scripts.
  RtEngineContext local;
  memset(&local, 0, sizeof local);
  local.ob = ctx;
  RtEngineContext* engine = ctx->engine ? ctx->engine : &local;
  RtEngineContext* saved = ctx->engine;
  ctx->engine = nullptr;
  ObInstId inst = OB_CREATE_OBINST(ctx, cls);
  if (static_cast<uint16_t>(inst >> 16) == 0xFFFFu) {
    ctx->engine = saved;
    return 0;
  }
  auto* rec = static_cast<FnCtlParams*>(KVSTG_ALLOC(ctx->storage, sizeof(FnCtlParams), ctx->temp_pool));
  memset(rec, 0, sizeof *rec);
  FnCtlParams* chain = nullptr;
  if (sysclass == OB_SYSCLS_WINDOW || sysclass == OB_SYSCLS_USEROBJECT) {
    if (sysclass == OB_SYSCLS_WINDOW) FN_FIELDGETWN(ctx, inst, rec);
    else FN_FIELDGETUO(ctx, inst, rec);
    chain = static_cast<FnCtlParams*>(FN_CTLCREATEALL(engine, inst, 0));
  } else {
    FN_FIELDGETCTL(ctx, inst, sysclass, rec);
  }
  uint16_t result = ob_check_control_resources(ctx, rec, group, parent);
  if (chain == FN_CTL_FAILED) result = 0;
  for (FnCtlParams* q = chain == FN_CTL_FAILED ? nullptr : chain; q; q = q->next)
    if (!ob_check_control_resources(ctx, q, group, parent)) result = 0;
  FN_CTLFREE(engine, rec);
  KVSTG_FREE(ctx->storage, rec);
  if (chain && chain != FN_CTL_FAILED) FN_CTLFREEALL(engine, chain);
  OB_DESTROY_OBINST(ctx, inst);
  ctx->engine = saved;
  return result;
}

uint16_t ob_check_window_resources(ObContext* ctx) {
  uint16_t result = 1;
  for (uint16_t i = 0; i < ctx->group_count; ++i) {
    ObGroupEntry* e = &ctx->group_table[i];
    if (!e->group || !e->name || e->mark == -1 || obexe_is_dynamic_entry(e)) continue;
    char k = obexe_kind_letter(e->name);
    if (k != 'u' && k != 'w') continue;
    if (!ob_check_object_controls(ctx, e->group, nullptr)) result = 0;
  }
  if (g_output) ctx->open_library = g_output;
  return result;
}

void ob_unresolve_exe_refs(ObContext* ctx, ObGroup* g) {
  for (uint16_t k = 0; g && g->glbsym && k < g->glbsym->count; ++k) {
    ObGlbSymEntry* s = &g->glbsym->entries[k];
    if ((s->flags & OB_GLBSYM_RESOLVED_MASK) != OB_GLBSYM_RESOLVED) continue;
    if (s->group >= 0 && static_cast<uint16_t>(s->group) < ctx->group_count &&
        obexe_is_dynamic_entry(&ctx->group_table[s->group]))
      continue;
    s->group = OB_NO_GROUP;
    s->flags &= static_cast<uint16_t>(~OB_GLBSYM_RESOLVED_MASK);
  }
}

int16_t ob_write_exe_entries(ObContext* ctx, ObBuildRequest* r) {
  (void)r;
  const ObLibMgr* lm = ob_libmgr();
  ObLibNode* s = obexe_first_node(ctx);
  uint16_t count = ob_get_exe_group_counter();
  bool creating = true;
  for (uint16_t i = 0; creating && i < count && i < ctx->group_count; ++i) {
    ObGroupEntry* e = &ctx->group_table[i];
    if (!e->name || e->name[0] == '_' || e->lib == s || obexe_is_dynamic_entry(e)) continue;
    if (lm->open_entry(g_output, e->name, LM_ENTRY_WRITE, 0) != LM_OK) creating = false;
    else lm->close_entry(g_output);
  }
  uint32_t block = 0;
  ShHash* h = ctx->report_table;
  for (char* name = static_cast<char*>(SHHASH_GET_FIRST(h)); name; name = static_cast<char*>(SHHASH_GET_NEXT(h))) {
    size_t n = strlen(name);
    block += static_cast<uint32_t>(n) + 2;
    if (!creating) continue;
    char* entry;
    if (n && name[n - 1] == ')' && strrchr(name, '(')) {
      const char* open = strrchr(name, '(');
      size_t len = static_cast<size_t>(name + n - 1 - (open + 1));
      entry = static_cast<char*>(KVSTG_ALLOC(ctx->storage, static_cast<uint32_t>(len + 5), ctx->temp_pool));
      memcpy(entry, open + 1, len);
      memcpy(entry + len, ".vgo", 5);
    } else {
      entry = OBSTRDUP(ctx, name, ctx->temp_pool);
    }
    if (lm->open_entry(g_output, entry, LM_ENTRY_WRITE, 0) != LM_OK) creating = false;
    else lm->close_entry(g_output);
    KVSTG_FREE(ctx->storage, entry);
  }
  int16_t status = 0;
  for (uint16_t i = 0; status == 0 && i < count && i < ctx->group_count; ++i) {
    ObGroupEntry* e = &ctx->group_table[i];
    if (static_cast<int16_t>(i) == ctx->typedef_group_id || !e->name || e->lib == s || obexe_is_dynamic_entry(e))
      continue;
    ObGroup* g = ob_group_by_id(ctx, static_cast<int16_t>(i));
    if (!g) {
      status = -3;
      break;
    }
    ob_unresolve_exe_refs(ctx, g);
    ctx->open_library = g_output;
    if (ob_save_group_entries(ctx, obexe_group_path(e), static_cast<int16_t>(i), 0, 0) != 0) status = -3;
  }
  ctx->open_library = g_output;
  if (status == 0 && h && h->item_count > 0) {
    auto* text = static_cast<char*>(KVSTG_ALLOC(ctx->storage, block + 1, ctx->temp_pool));
    uint32_t at = 0;
    for (char* name = static_cast<char*>(SHHASH_GET_FIRST(h)); name; name = static_cast<char*>(SHHASH_GET_NEXT(h))) {
      size_t n = strlen(name);
      memcpy(text + at, name, n);
      at += static_cast<uint32_t>(n);
      text[at++] = '\r';
      text[at++] = '\n';
    }
    text[at] = '\0';
    lm->add_resources(ctx->storage, r ? r->resources : 0, g_output, 0, text, block);
    KVSTG_FREE(ctx->storage, text);
  }
  return status;
}

void ob_copy_binary_entries(ObContext* ctx, ObBuildRequest* r) {
  const ObLibMgr* lm = ob_libmgr();
  if (!lm || !r) return;
  ObLibNode* s = obexe_first_node(ctx);
  uint16_t count = ob_get_exe_group_counter();
  for (uint16_t i = 0; i < count && i < ctx->group_count; ++i) {
    ObGroupEntry* e = &ctx->group_table[i];
    if (static_cast<int16_t>(i) == ctx->typedef_group_id || !e->name || !e->lib || e->lib == s ||
        obexe_is_dynamic_entry(e))
      continue;
    char k = obexe_kind_letter(e->name);
    if (k != 'u' && k != 'w') continue;
    const char* dot = strrchr(e->name, '.');
    size_t keep = static_cast<size_t>(dot - e->name);
    auto* bin = static_cast<char*>(KVSTG_ALLOC(ctx->storage, static_cast<uint32_t>(keep + 5), ctx->temp_pool));
    memcpy(bin, e->name, keep);
    memcpy(bin + keep, ".bin", 5);
    lm->copy_entry(ctx->storage, bin, 0, e->lib->path, r->output);  // an absent entry is no error
    KVSTG_FREE(ctx->storage, bin);
  }
}

uint16_t OB_CREATE_EXECUTABLE(ObContext* ctx, ObBuildRequest* request, uint16_t) {
  return obexe_build(ctx, request, nullptr, false);
}

uint16_t OB_CREATE_LAUNCHER(ObContext* ctx, ObBuildRequest* request, ShList* reports) {
  return obexe_build(ctx, request, reports, true);
}

}  // extern "C"
