// Object sources and the global declaration search.  The search looks for
// the object that declares a global name over the application's library
// list: in each library the application object, then the entry that carries
// the name, whose global symbol table holds the declaration.
//
// The object sources: the declaration texts of the source pseudo-classes and
// of classes, and the scripts of events, stored in the group's own pool.
#include "ob/obsource.h"

#include <stddef.h>
#include <string.h>

#include "ob/oballoc.h"
#include "ob/obcurent.h"
#include "ob/obevents.h"
#include "ob/obfnlook.h"
#include "ob/obfuncs.h"
#include "ob/oblksym.h"
#include "ob/obroutin.h"
#include "ob/obscnsrc.h"
#include "ob/obglbsym.h"
#include "ob/obgrpio.h"
#include "ob/obio.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/oblibsym.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"
#include "objmgr/obmembers.h"
#include "oblibmgr.h"

namespace {

// Only A to Z are folded, without any locale, so bytes above 127 compare exactly in each name
// match built on this.
char obsource_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-blind comparison of whole names. A null on either side is a mismatch, even against another
// null, so callers may pass unset names.
bool obsource_same(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (obsource_lower(*a) != obsource_lower(*b)) return false;
  // The loop ends once either string runs out. Both must stand at their NUL to be equal: "abc"
  // against "abcd" leaves NUL against 'd' and fails.
  return *a == *b;
}

// The name without its extension equals s (case-blind).
// The node after n in a list's ring, null after the last.
ShListNode* obsource_next(const ShList* list, const ShListNode* n) { return n == list->last ? nullptr : n->next; }

// True when the entry name up to its last dot equals s, ignoring case. "w_main.win" gives a stem
// of 6 characters and matches "W_Main"; for "a.b.win" the stem is "a.b". A name without a dot is
// compared whole.
bool obsource_stem_is(const char* entry, const char* s) {
  const char* dot = strrchr(entry, '.');
  size_t n = dot ? static_cast<size_t>(dot - entry) : strlen(entry);
  // Equal lengths are settled first, so the loop can index both strings up to n without looking
  // for a NUL.
  if (strlen(s) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (obsource_lower(entry[i]) != obsource_lower(s[i])) return false;
  return true;
}

// First letter of the extension in lower case. The result is NUL both for a name without a dot and
// for one that ends in a dot.
char obsource_ext0(const char* entry) {
  const char* dot = strrchr(entry, '.');
  return dot ? obsource_lower(dot[1]) : '\0';
}

// A source entry (".sr" + the kind's letter) stored beside an object: it
// carries the object's name but no declarations.
bool obsource_is_source_entry(const char* entry) {
  // The tests run left to right and stop at the first NUL, so nothing past the end of the name is
  // read. Exactly three characters must follow the dot: ".srw" passes, ".sr" and ".srwx" do not.
  const char* dot = strrchr(entry, '.');
  return dot && obsource_lower(dot[1]) == 's' && obsource_lower(dot[2]) == 'r' && dot[3] && !dot[4];
}

// The side entry of an application (".pr" and its letter) or of a window or
// user object (".bin"): stored beside the object, never an object itself.
bool obsource_is_extra_entry(const char* entry) {
  const char* dot = strrchr(entry, '.');
  // Requires exactly three characters after the last dot. The order matters, since each character
  // is read only once the one before it is known not to be the NUL.
  if (!dot || !dot[1] || !dot[2] || !dot[3] || dot[4]) return false;
  char a = obsource_lower(dot[1]), b = obsource_lower(dot[2]), c = obsource_lower(dot[3]);
  return (a == 'p' && b == 'r') || (a == 'b' && b == 'i' && c == 'n');
}

// Directory call-back: every entry name, copied into the list's pool.
void obsource_collect(void* entry_info, void* user) {
  // The user pointer is the list being filled. The copy is allocated from that list's own context
  // and pool, so the names live and go with the list.
  auto* list = static_cast<ShList*>(user);
  // The name pointer lies at byte 8 of the entry record. obsource_read_names builds a record of
  // the same layout for groups in memory, so a change of this offset must be made in both places.
  const char* name = *reinterpret_cast<const char* const*>(static_cast<const uint8_t*>(entry_info) + 8);
  if (!name) return;
  size_t n = strlen(name);
  auto* copy = static_cast<char*>(KVSTG_ALLOCSTRING(list->context, static_cast<uint32_t>(n) + 1, list->pool));
  memcpy(copy, name, n + 1);
  // A copy that could not be inserted has no owner, so it is freed here.
  if (!SHLIST_INSERT(list, copy)) KVSTG_FREE(list->context, copy);
}

// Linear, case-blind scan of the names gathered so far; it keeps an object that is both stored and
// in memory from appearing twice.
bool obsource_listed(ShList* list, const char* name) {
  for (ShListNode* n = list->first; n; n = obsource_next(list, n))
    if (obsource_same(static_cast<const char*>(n->item), name)) return true;
  return false;
}

// The library's entry names: its directory, then the entries of groups
// entered for the library that the directory does not hold yet (objects
// made in memory and not stored so far are found like stored ones).
ShList* obsource_read_names(ObContext* ctx, ObLibNode* node, StgPoolId pool) {
  // The list is made before the library is opened, so a library that cannot be opened gives an
  // empty list or just the names from memory. ob_walk_lib_entries relies on this and reads
  // names->first without a null test.
  ShList* list = SHLIST_NEW(ctx->storage, pool);
  // Zero means the library was opened; the close is paired with that case only.
  if (ob_open_lib_for_read(ctx, node->path) == 0) {
    if (const ObLibMgr* lm = ob_libmgr()) lm->list_entries(ctx->open_library, nullptr, obsource_collect, list);
    ob_close_lib(ctx);
  }
  if (node->groups && ctx->group_table) {
    for (ShListNode* n = node->groups->first; n; n = obsource_next(node->groups, n)) {
      // The list items are no real pointers: each holds a group id plus one. Item 1 is group 0,
      // and an item of 0 becomes -1, which the range check below rejects.
      int16_t id = static_cast<int16_t>(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(n->item)) - 1);
      // An id is used as an index only after this check, as a node's list may name a slot outside
      // the present group table.
      if (id < 0 || static_cast<uint16_t>(id) >= ctx->group_count) continue;
      const char* name = ctx->group_table[id].name;
      if (!name || obsource_listed(list, name)) continue;
      char* info[3] = {nullptr, nullptr, const_cast<char*>(name)};
      obsource_collect(info, list);
    }
  }
  return list;
}

// Decides whether the names read by a walk stay on the node. Where this is false, the list is
// freed after the walk and the next walk reads the directory again, so changes to the library are
// seen; where it is true, later walks use the names as first read.
bool obsource_keep_cache(ObContext* ctx, const ObLibNode* node) {
  uint16_t m = ctx->mode;
  return m == OB_MODE_BUILD || m == OB_MODE_NO_WINDOWS || m == OB_MODE_DEBUG || m == OB_MODE_APPL_REPORT ||
         ctx->runtime || node->kind == OB_LIB_SYSTEM;
}

// Walk call-back for an entry given by its full name, extension included. Returning 0 ends the
// walk at the first match, 1 asks for the next name.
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
  // Libraries are tried in list order and the first declaration found wins. The miss value is
  // OB_NO_INDEX, with the group and class outputs set to their own "none" values. The continue
  // flag is passed down but not examined here, so a group that fails to load in one library does
  // not end the search.
  ctx->status = OB_OK;
  uint16_t cont = 1, extra = OB_NO_CLASS;
  int16_t g = OB_NO_GROUP;
  uint16_t result = OB_NO_INDEX;
  if (ctx->liblist && name) {
    for (ShListNode* n = ctx->liblist->first; n && result == OB_NO_INDEX; n = obsource_next(ctx->liblist, n)) {
      auto* node = static_cast<ObLibNode*>(n->item);
      // Nodes of the recorded kind were added by ob_func_decl_search_in_lib for a library a caller
      // named; they are not part of the search path.
      if (!node || node->kind == OB_LIB_RECORDED) continue;
      // The list's current node is put back after each library, so a caller in the middle of its
      // own pass over the list keeps its place whatever the search does to it.
      ShListNode* keep = ctx->liblist->current;
      result = ob_search_library_decl(ctx, node, name, kind, &g, &extra, &cont);
      ctx->liblist->current = keep;
    }
  }
  if (group) *group = g;
  if (cls) *cls = extra;
  return result;
}

// Looks through groups already held in memory and loads nothing. The system types come first, then
// the group table in id order, so a system type hides a class of the same name in a later group.
uint16_t obsource_class_in_memory(ObContext* ctx, const char* name, int16_t* group) {
  *group = OB_NO_GROUP;
  if (ObGroup* types = ctx->typedef_group) {
    // For the typedef group the class id itself is the answer; for the other groups below it is
    // the index word of the class's global symbol.
    uint16_t id = OB_TYPE_REFERENCE(ctx, types, name);
    if (id != OB_NO_CLASS) {
      *group = ctx->typedef_group_id;
      return id;
    }
  }
  // Slots without a loaded group or without a name are passed over; the first group that declares
  // the class ends the search.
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

// Asks one group's global symbol table. A hit returns the symbol's index word and gives the class
// word through class_out; a miss sets both outputs to their "none" values. Without a group the
// outputs are left untouched, so callers set them beforehand.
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

// Hands each entry name of the library to the call-back until it returns 0. The result is the
// call-back's last answer, or 1 when there was nothing to walk, so 0 means that some entry stopped
// the walk.
uint16_t ob_walk_lib_entries(ObContext* ctx, ObLibNode* node,
                             uint16_t (*callback)(ObContext*, const char*, const char*, void*), void* user) {
  if (!node || !callback) return 1;
  ShList* names = node->name_cache;
  bool read = false;
  if (!names) {
    // The names go into the permanent pool because the list may stay on the node after this call
    // returns.
    names = obsource_read_names(ctx, node, ctx->perm_pool);
    read = true;
  }
  uint16_t last = 1;
  for (ShListNode* n = names->first; n && last; n = obsource_next(names, n)) last = callback(ctx, node->path, static_cast<const char*>(n->item), user);
  if (read) {
    // The cache is tested again after the walk: a call-back that itself walked this node may have
    // filled it meanwhile, and overwriting it would lose that list. In that case the list read
    // here is the one freed.
    if (obsource_keep_cache(ctx, node) && !node->name_cache)
      node->name_cache = names;
    else
      ob_free_name_list(ctx, names);
  }
  return last;
}

// Walk call-back that picks the one entry able to declare the name and asks its group. It returns
// 1 to go on to the next entry and 0 once an entry matched, whether or not the declaration was in
// it.
uint16_t OB_GLOBAL_SRCH_IN_GROUP(ObContext* ctx, const char* library, const char* entry, void* record) {
  auto* r = static_cast<ObSearchRecord*>(record);
  if (!entry || !r || !r->name) return 1;
  bool match;
  // With a pattern the full entry name must match. Without one the stem decides, after the
  // extension filter: for "w_main", the entry "w_main.win" is taken, while "w_main.srw" and
  // "w_main.bin" are passed over.
  if (r->pattern) {
    match = obsource_same(entry, r->pattern);
  } else {
    char e0 = obsource_ext0(entry);
    match = e0 != 'a' && e0 != 'v' && !obsource_is_source_entry(entry) && !obsource_is_extra_entry(entry) &&
            obsource_stem_is(entry, r->name);
  }
  if (!match) return 1;
  ObGroup* g = ctx->mode == OB_MODE_LISTS ? ob_get_group_glbsym_by_name(ctx, library, entry)
                                          : ob_find_or_load_group(ctx, library, entry, OB_LOCK_NONE, 0);
  // The entry carries the name but its group could not be had. The result keeps the caller's miss
  // value and the continue flag goes to 0, which lets ob_global_decl_search_liblist tell a failure
  // from a plain miss.
  if (!g) {
    if (r->continue_out) *r->continue_out = 0;
  } else {
    r->result = ob_glbsym_declared_in_group(r->name, r->kind, r->group_out, r->class_out, ctx, g);
    if (r->continue_out) *r->continue_out = 1;
  }
  return 0;
}

// Sets up the record for one walk of a library. When no entry matches, the result stays
// OB_NO_INDEX and the continue flag stays 1.
uint16_t ob_search_lib_globals(ObContext* ctx, ObLibNode* node, const char* name, int16_t* group,
                               uint16_t* class_out, uint16_t pattern_class, uint16_t kind, uint16_t* cont) {
  if (cont) *cont = 1;
  // The pattern is built only when the caller knows the class of the entry. The record borrows
  // this string, so it may be freed only after the walk.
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

// Two steps: the application object, if this is its library, then the entry that bears the name.
// The first is needed because the walk opens only an entry whose name matches, so it would not
// find a global declared inside an application object with another name.
uint16_t ob_search_library_decl(ObContext* ctx, ObLibNode* node, const char* name, uint16_t kind,
                                int16_t* group, uint16_t* class_out, uint16_t* cont) {
  if (cont) *cont = 1;
  if (!node || !name) return OB_NO_INDEX;
  // A function is sought in the entry of the function class with its exact name; for variables and
  // classes the entry's class is not known, so the stem is matched instead.
  uint16_t pattern = kind == OB_GLBSYM_FUNC ? static_cast<uint16_t>(OB_SYSCLS_FUNCTION) : static_cast<uint16_t>(OB_NO_CLASS);
  uint16_t result = OB_NO_INDEX;
  if (ctx->appl_library && ctx->appl_name && obsource_same(ctx->appl_library, node->path)) {
    ObGroup* app = ctx->mode == OB_MODE_LISTS
                       ? ob_get_group_glbsym_by_name(ctx, ctx->appl_library, ctx->appl_name)
                       : ob_find_or_load_group(ctx, ctx->appl_library, ctx->appl_name, OB_LOCK_NONE, 0);
    // A failure to get the application object is not reported: the status is cleared and the
    // search goes on with the library's entries.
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
      // Same encoding as in obsource_read_names: the item is the group id plus one.
      int16_t id = static_cast<int16_t>(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(n->item)) - 1);
      if (id < 0 || !ctx->group_table || static_cast<uint16_t>(id) >= ctx->group_count) continue;
      const char* entry = ctx->group_table[id].name;
      // Only groups whose entry extension begins with 'g' are asked for the class; the test comes
      // before ob_group_by_id, so the others are not fetched at all.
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
  // The record is optional. OB_IS_A_SYSTEM_CLASS passes none and uses the return value alone.
  if (record) {
    if (record->group_out) *record->group_out = found;
    record->result = result;
  }
  return result;
}

// Finds the class of a name over the library list. The walk ends at the first library that gives a
// group, or as soon as one clears the continue flag, so that a class from a later library is not
// taken in place of one whose entry failed to load. Nodes that are neither system nor listed are
// stepped over.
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
        // Only group_out and result of this record are used by the system search, so the other
        // fields may stay zero.
        r.result = OB_NO_CLASS;
        result = ob_search_system_groups(&r, node, ctx, name);
        // A system library is asked twice: its groups already entered first, then its stored
        // entries by name.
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
  // The library search reports a miss as OB_NO_INDEX, while callers of this function are told of
  // one by OB_NO_CLASS; the two are brought together here. This also covers a search that ended
  // early on a failed group.
  if (g == OB_NO_GROUP && result == OB_NO_INDEX) result = OB_NO_CLASS;
  if (group) *group = g;
  return result;
}

// Searches one library given by path, listed or not. The outputs get their "none" values before
// the first early return, so they are defined on each way out.
uint16_t ob_func_decl_search_in_lib(ObContext* ctx, const char* library, const char* name, int16_t* group,
                                    uint16_t* class_out, uint16_t* cont) {
  ctx->status = OB_OK;
  if (cont) *cont = 1;
  if (group) *group = OB_NO_GROUP;
  if (class_out) *class_out = OB_NO_CLASS;
  if (!library || !name) return OB_NO_INDEX;
  if (!ctx->liblist) ctx->liblist = ob_new_liblist(ctx);
  ObLibNode* node = ob_find_lib_node(ctx, library, ctx->liblist);
  // A library not yet on the list gets a node of the recorded kind. It can then be found by path
  // next time, while the searches over the list still skip it.
  if (!node) node = ob_new_lib_node(ctx, ctx->liblist, library, OB_LIB_RECORDED);
  return ob_search_library_decl(ctx, node, name, OB_GLBSYM_FUNC, group, class_out, cont);
}

uint16_t OB_GRP_SRCH_CALLBACK(ObContext* ctx, const char* library, const char* entry, void* record) {
  return obsource_has_entry_cb(ctx, library, entry, record);
}

// The entry is given with its extension, as the comparison is of whole names. A library whose
// names cannot be read answers 0, just like one that lacks the entry.
uint16_t ob_lib_has_entry(ObContext* ctx, ObLibNode* node, const char* entry) {
  ObSearchRecord r{};
  r.name = entry;
  r.result = 0;
  if (!node || !entry) return 0;
  ob_walk_lib_entries(ctx, node, OB_GRP_SRCH_CALLBACK, &r);
  return r.result;
}

// The first library in list order wins. The path returned is the node's own string, so it must not
// be freed and is valid no longer than the node.
const char* ob_find_entry_library(ObContext* ctx, const char* entry) {
  if (!ctx->liblist || !entry) return nullptr;
  for (ShListNode* n = ctx->liblist->first; n; n = obsource_next(ctx->liblist, n)) {
    auto* node = static_cast<ObLibNode*>(n->item);
    if (node && ob_lib_has_entry(ctx, node, entry)) return node->path;
  }
  return nullptr;
}

uint16_t OB_IS_A_SYSTEM_CLASS(ObContext* ctx, const char* name) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_QUERY, "ob_is_a_system_class");
  uint16_t r = 0;
  if (ctx->liblist && name) {
    for (ShListNode* n = ctx->liblist->first; n; n = obsource_next(ctx->liblist, n)) {
      auto* node = static_cast<ObLibNode*>(n->item);
      if (!node || node->kind != OB_LIB_SYSTEM) continue;
      // Just the first system library of the list is asked; the break below ends the pass whatever
      // the answer is.
      r = ob_search_system_groups(nullptr, node, ctx, name) != OB_NO_CLASS ? 1 : 0;
      break;
    }
  }
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_QUERY, "ob_is_a_system_class");
  return r;
}

// ---------------------------------------------------------------- object sources

}  // extern "C"

namespace {

// The group of a source export, its stored source attached first when asked.
ObGroup* obsrc_group(ObContext* ctx, int16_t group, bool attach) {
  // Each source call starts with a clean status here, so what ctx->status holds afterwards comes
  // from that call.
  ctx->status = OB_OK;
  if (group == OB_NO_GROUP) return nullptr;
  ObGroup* g = OB_GROUP_DATA_SRCH(ctx, group);
  if (g && attach && g->id != OB_NO_GROUP) {
    // Attaching the stored source is a side step: its outcome must not replace the status of the
    // group search, which is what the caller looks at.
    uint16_t keep = ctx->status;
    OB_LOAD_GROUP_SOURCE(ctx, g->id);
    ctx->status = keep;
  }
  return g;
}

ObClassEntry* obsrc_entry(ObContext* ctx, ObGroup* g, uint16_t class_id) {
  if (!g) return nullptr;
  // The lookup gets the address of a copy because it may switch to another group. Comparing the
  // copy with g afterwards shows whether the class really belongs to this group.
  ObGroup* eg = g;
  ObClassEntry* e = OB_GET_CLASS_ENTRY(ctx, &eg, class_id);
  return eg == g ? e : nullptr;  // only the group's own classes hold its texts
}

// A copy of the caller's text in the group's pool; the caller's block is freed.
char* obsrc_take(ObContext* ctx, ObGroup* g, char* text, uint16_t length) {
  // Ownership passes here: once this returns, the caller's block is gone and only the copy may be
  // used. Call it only when the store can no longer be refused, since the refusing paths leave the
  // text with the caller.
  if (!text) return nullptr;
  // A length of 0 still allocates one byte, set to NUL below, so an empty text is a valid block
  // and not null. For other lengths exactly that many bytes are copied and no NUL is added; the
  // length is expected to count it.
  char* copy = (char*)KVSTG_ALLOC(ctx->storage, length ? length : 1u, g->pool);
  if (length) memcpy(copy, text, length);
  else copy[0] = 0;
  KVSTG_FREE(ctx->storage, text);
  return copy;
}

void obsrc_changed(ObGroup* g) { g->modified = 1; }

// The class of a source pseudo-class, declared on first use; 0xC000 when it
// cannot be declared.
uint16_t obsrc_pseudo_class(ObContext* ctx, ObGroup* g, const char* name, uint16_t kind) {
  uint16_t status = 0;
  return OB_TYPE_DECLARE(ctx, g, name, 2, kind, OB_NO_CLASS, OB_NO_CLASS, &status);
}

// Stores a text under a pseudo-class of the group. A return of 0 means the text was not taken and
// still belongs to the caller; both failure tests come before obsrc_take for that reason.
uint16_t obsrc_store_pseudo(ObContext* ctx, int16_t group, const char* name, char* text, uint16_t length) {
  ObGroup* g = obsrc_group(ctx, group, false);
  if (!g) return 0;
  uint16_t id = obsrc_pseudo_class(ctx, g, name, OB_TYPE_KIND_SRC);
  if (id == OB_NO_CLASS) return 0;
  ob_set_class_source(ctx, g, id, obsrc_take(ctx, g, text, length), length);
  obsrc_changed(g);
  return 1;
}

char* obsrc_get_pseudo(ObContext* ctx, int16_t group, const char* name, uint16_t* length) {
  *length = 0;
  ObGroup* g = obsrc_group(ctx, group, true);
  if (!g) return nullptr;
  // Reading only looks the pseudo-class up and does not declare it, so asking for a text that was
  // never stored leaves the group unchanged.
  uint16_t id = OB_TYPE_REFERENCE(ctx, g, name);
  if (id == OB_NO_CLASS) return nullptr;
  char* t = ob_get_class_source(ctx, g, id, length);
  if (!t) *length = 0;
  return t;
}

// A text field of a class entry and its length field, by offset (the entry
// is packed: its fields are read and written through copies).
struct ObsrcField {
  // Byte offsets into ObClassEntry, which let one pair of store and get functions serve both the
  // prototype and the instance variable texts.
  size_t text;
  size_t length;
};
constexpr ObsrcField kProtoField{offsetof(ObClassEntry, proto_source), offsetof(ObClassEntry, proto_length)};
constexpr ObsrcField kInstvarField{offsetof(ObClassEntry, instvar_source), offsetof(ObClassEntry, instvar_length)};

char* obsrc_field_text(const ObClassEntry* e, ObsrcField f) {
  char* t;
  memcpy(&t, (const char*)e + f.text, sizeof t);
  return t;
}
uint16_t obsrc_field_length(const ObClassEntry* e, ObsrcField f) {
  uint16_t n;
  memcpy(&n, (const char*)e + f.length, sizeof n);
  return n;
}

// Replaces one of a class's texts (old block freed) and sets or clears its
// descriptor flag by the length.
void obsrc_store_class_text(ObContext* ctx, uint16_t class_id, int16_t group, char* text, uint16_t length,
                            ObsrcField f, uint16_t flag) {
  ObGroup* g = obsrc_group(ctx, group, false);
  ObClassEntry* e = obsrc_entry(ctx, g, class_id);
  // When the class is not one of the group's own, nothing changes and the text stays with the
  // caller.
  if (!e) return;
  if (char* old = obsrc_field_text(e, f)) KVSTG_FREE(ctx->storage, old);
  char* copy = obsrc_take(ctx, g, text, length);
  memcpy((char*)e + f.text, &copy, sizeof copy);
  memcpy((char*)e + f.length, &length, sizeof length);
  // The flag follows the length and not the pointer: an empty text leaves a one-byte block in the
  // entry but clears the flag.
  if (length) e->record->flags = (uint16_t)(e->record->flags | flag);
  else e->record->flags = (uint16_t)(e->record->flags & ~flag);
  ob_stamp_group(ctx, g);
  obsrc_changed(g);
}

// Returns the block held by the class entry itself, not a copy; a later store of the same text
// frees it. The group's source is attached first so that stored texts are present.
char* obsrc_get_class_text(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t* length, ObsrcField f) {
  *length = 0;
  ObClassEntry* e = obsrc_entry(ctx, obsrc_group(ctx, group, true), class_id);
  if (!e) return nullptr;
  *length = obsrc_field_length(e, f);
  return obsrc_field_text(e, f);
}

// The class's own script routine symbol for an event index, OB_NO_INDEX when
// the index is out of range or the script is inherited.
uint16_t obsrc_own_event_symbol(ObGroup* g, ObClassEntry* e, uint16_t event_index) {
  if (!e || !e->body || !e->event_index) return OB_NO_INDEX;
  // Events begin at slot 2 of the index, so event 0 is slot 2. With a size word of 5, events 0 to
  // 2 are valid. The sum is done in 32 bits: event 0xFFFF gives 0x10001 and fails the range test,
  // where 16 bits would wrap to slot 1.
  uint32_t n = (uint32_t)event_index + 2u;
  if (n >= e->body->words[OB_BODY_EVENT_INDEX]) return OB_NO_INDEX;
  ObScriptIndexEntry item = e->event_index[n];
  // A slot may point to a script of another class. It counts as the class's own only when the
  // group and the slot bits of the class id both agree; the other bits of the id are masked off.
  if (item.group != g->id || (item.class_id & OB_CLASS_SLOT_MASK) != (e->record->class_id & OB_CLASS_SLOT_MASK))
    return OB_NO_INDEX;
  return item.symbol;
}

// The routine of a routine symbol of the class, or null.
ObRoutineEntry* obsrc_symbol_routine(ObClassEntry* e, uint16_t symbol) {
  // The symbol is an index into the routine lookup table, and word 0 of that entry's value
  // identifies the routine. OB_NO_INDEX and a null class are accepted, so the lookups can be
  // chained without tests between them.
  if (!e || symbol == OB_NO_INDEX || !e->routines.lookup || symbol >= e->routines.lookup->count) return nullptr;
  uint16_t is_event = 0;
  return ob_get_routine_entry(e, e->routines.lookup->entries[symbol].value.data.w[0], &is_event);
}

// The class's own function at a list position: its declaration index, or
// OB_NO_INDEX.
uint16_t obsrc_func_at(ObClassEntry* e, uint16_t position) {
  return e && e->funcs ? ob_listed_func_id(e, position) : OB_NO_INDEX;
}

// A block of far pointers in the client pool, shrunk to the n kept; null
// when none is kept.
const char** obsrc_names_block(ObContext* ctx, const char** names, uint16_t n, uint16_t* count) {
  *count = n;
  // With nothing kept, the block is freed and the caller gets null with a count of 0, so there is
  // no empty block for it to release.
  if (!n) {
    if (names) KVSTG_FREE(ctx->storage, names);
    return nullptr;
  }
  // Pointers take 4 bytes each. Shrinking may move the block, so only the returned address may be
  // used afterwards.
  return (const char**)KVSTG_REALLOC(ctx->storage, names, 4u * n, ctx->client_pool);
}

// Declares a script routine of the name on the class (in the group's pool);
// the class entry, null when there is none.
ObClassEntry* obsrc_declare_routine(ObContext* ctx, uint16_t class_id, int16_t group, const char* name) {
  ObGroup* g = obsrc_group(ctx, group, false);
  ObClassEntry* e = obsrc_entry(ctx, g, class_id);
  // Null means that the class is not the group's own or that no name was given. Otherwise the
  // callers read the position of the routine from the body's words after the declaration.
  if (!e || !name) return nullptr;
  uint16_t status = 0, func_index = 0;
  OB_ROUT_DECLARE(ctx, g, e, name, nullptr, 0, 0, g->pool, &func_index, &status);
  return e;
}

// The function's routine, declaration index out; null when the position
// names no function of this class.
ObRoutineEntry* obsrc_func_routine(ObClassEntry* e, uint16_t position, uint16_t* fid) {
  *fid = obsrc_func_at(e, position);
  // A null class also ends here, because obsrc_func_at answers OB_NO_INDEX for it; the line below
  // can therefore use e freely.
  if (*fid == OB_NO_INDEX) return nullptr;
  return obsrc_symbol_routine(e, e->funcs[*fid].symbol);
}

}  // namespace

extern "C" {

// Wraps the text in a forward block and stores it under its pseudo-class. Unlike the other store
// calls, this one frees the caller's text on success and on failure alike, so the caller must not
// touch it again.
uint16_t OB_INIT_SOURCE(ObContext* ctx, int16_t group, char* text, uint16_t length) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_CORE, "ob_init_source");
  static const char kOpen[] = "forward\r\n";
  static const char kClose[] = "end forward\r\n";
  uint16_t result = 0;
  ObGroup* g = obsrc_group(ctx, group, false);
  if (g) {
    // length counts the text's NUL; the wrapped block is 22 bytes longer.
    uint32_t inner = length ? length - 1u : 0;
    // The opening takes 9 bytes, the closing 13 and the NUL 1, which makes 23. For "ab" with
    // length 3, inner is 2 and the total is 25, that is 22 more than the length given. Changing
    // either literal means changing the copy sizes and offsets below.
    uint32_t total = inner + 23u;
    char* block = (char*)KVSTG_ALLOC(ctx->storage, total, g->pool);
    memcpy(block, kOpen, 9);
    if (inner && text) memcpy(block + 9, text, inner);
    memcpy(block + 9 + inner, kClose, 13);
    block[total - 1] = 0;
    if (text) KVSTG_FREE(ctx->storage, text);
    uint16_t id = obsrc_pseudo_class(ctx, g, "_initsrc", OB_TYPE_KIND_INITSRC);
    if (id == OB_NO_CLASS) {
      // No class took the block, so it is freed here; the original text is already gone.
      KVSTG_FREE(ctx->storage, block);
    } else {
      ob_set_class_source(ctx, g, id, block, (uint16_t)total);
      ob_stamp_group(ctx, g);
      result = 1;
    }
  } else if (text) {
    KVSTG_FREE(ctx->storage, text);
  }
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_CORE, "ob_init_source");
  return result;
}

uint16_t OB_STORE_GLOBAL_SRC(ObContext* ctx, int16_t group, char* text, uint16_t length) {
  return obsrc_store_pseudo(ctx, group, "_globsrc", text, length);
}

uint16_t OB_STORE_SHARED_SRC(ObContext* ctx, int16_t group, char* text, uint16_t length) {
  return obsrc_store_pseudo(ctx, group, "_sharsrc", text, length);
}

char* OB_GET_GLOBAL_SRC(ObContext* ctx, int16_t group, uint16_t* length) {
  return obsrc_get_pseudo(ctx, group, "_globsrc", length);
}

char* OB_GET_SHARED_SRC(ObContext* ctx, int16_t group, uint16_t* length) {
  return obsrc_get_pseudo(ctx, group, "_sharsrc", length);
}

void OB_STORE_SOURCE(ObContext* ctx, uint16_t class_id, int16_t group, char* text, uint16_t length) {
  ObGroup* g = obsrc_group(ctx, group, false);
  // This test must precede obsrc_take, which frees the text.
  if (!obsrc_entry(ctx, g, class_id)) return;  // the caller keeps its text
  ob_set_class_source(ctx, g, class_id, obsrc_take(ctx, g, text, length), length);
  ob_stamp_group(ctx, g);
  obsrc_changed(g);
}

void OB_STORE_PROTOTYPE_SOURCE(ObContext* ctx, uint16_t class_id, int16_t group, char* text, uint16_t length) {
  obsrc_store_class_text(ctx, class_id, group, text, length, kProtoField, OB_TYPEREC_PROTOS);
}

void OB_STORE_INSTVAR_SOURCE(ObContext* ctx, uint16_t class_id, int16_t group, char* text, uint16_t length) {
  obsrc_store_class_text(ctx, class_id, group, text, length, kInstvarField, OB_TYPEREC_INSTVARS);
}

char* OB_GET_PROTOTYPE_SOURCE(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t* length) {
  return obsrc_get_class_text(ctx, class_id, group, length, kProtoField);
}

char* OB_GET_INSTVAR_SOURCE(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t* length) {
  return obsrc_get_class_text(ctx, class_id, group, length, kInstvarField);
}

// Applies the same range rule as obsrc_own_event_symbol but accepts inherited scripts too, so a
// valid index may still have no source of its own to read or store.
uint16_t OB_IS_VALID_EVENT_INDEX(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t event_index) {
  ObClassEntry* e = obsrc_entry(ctx, obsrc_group(ctx, group, false), class_id);
  return e && e->body && (uint32_t)event_index + 2u < e->body->words[OB_BODY_EVENT_INDEX] ? 1 : 0;
}

// The current event is the one last read or stored through the routine source calls. A missing
// class also gives 0, which cannot be told from event 0.
uint16_t OB_GET_CURR_ROUTINE(ObContext* ctx, uint16_t class_id, int16_t group) {
  ObClassEntry* e = obsrc_entry(ctx, obsrc_group(ctx, group, false), class_id);
  return e && e->body ? e->body->words[OB_BODY_CUR_EVENT] : 0;
}

uint16_t OB_DELETE_ROUTINE(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t event_index) {
  ObGroup* g = obsrc_group(ctx, group, false);
  ObClassEntry* e = obsrc_entry(ctx, g, class_id);
  uint16_t symbol = obsrc_own_event_symbol(g, e, event_index);
  // An index out of range and an inherited script both answer 0xFFFF; a class cannot delete a
  // script that belongs to its ancestor.
  if (symbol == OB_NO_INDEX) return 0xFFFF;
  return ob_drop_event_script(ctx, g, e, symbol);
}

uint16_t OB_DECL_AND_STORE_ROUTINE_SRC(ObContext* ctx, uint16_t class_id, int16_t group, const char* event,
                                       char* text, uint16_t length) {
  ObGroup* g = obsrc_group(ctx, group, false);
  ObClassEntry* e = obsrc_entry(ctx, g, class_id);
  if (!e || !event) return 0;
  // Null text means removal: the event's script is dropped if there is one, and the answer is 1
  // either way.
  if (!text) {
    uint16_t symbol = ob_find_event_script(ctx, e, event);
    if (symbol != OB_NO_INDEX) ob_drop_event_script(ctx, g, e, symbol);
    return 1;
  }
  uint16_t duplicate = 0;
  // The declaration's result is tested only for failure. The script symbol is then looked up by
  // the event's name, as it is the index into the routine table needed below.
  if (OB_EVENT_DECLARE(ctx, g, e, event, g->pool, &duplicate, 1) == OB_NO_INDEX) return 0;
  uint16_t symbol = ob_find_event_script(ctx, e, event);
  ObLookupEntry* sym = symbol != OB_NO_INDEX && e->routines.lookup ? &e->routines.lookup->entries[symbol] : nullptr;
  uint16_t is_event = 0;
  ObRoutineEntry* r = sym ? ob_get_routine_entry(e, sym->value.data.w[0], &is_event) : nullptr;
  // Up to this point the text has not been taken, so after any return of 0 it still belongs to the
  // caller.
  if (!r) return 0;
  char* copy = obsrc_take(ctx, g, text, length);
  if (r->source) KVSTG_FREE(ctx->storage, r->source);
  r->source = copy;
  r->source_length = length;
  obsrc_changed(g);
  return 1;
}

const char** OB_GET_ROUTINE_NAMES(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t* count) {
  *count = 0;
  ObGroup* g = obsrc_group(ctx, group, true);
  if (!g) return nullptr;
  uint16_t n = 0, error = 0;
  ObEventInfo* info = OB_GET_TYPE_EVENT_INFO(ctx, g, class_id, &n, &error);
  // The info block may exist with a count of 0; it is freed in that case too.
  if (!info || !n) {
    if (info) KVSTG_FREE(ctx->storage, info);
    return nullptr;
  }
  const char** names = (const char**)KVSTG_ALLOC(ctx->storage, 4u * n, ctx->client_pool);
  // Only the pointers are copied; the strings stay where they are and are not the caller's to
  // free. The info block can go once its pointers have been read.
  for (uint16_t i = 0; i < n; ++i) names[i] = info[i].name;
  KVSTG_FREE(ctx->storage, info);
  *count = n;
  return names;
}

const char* OB_GET_ROUTINE_NAME(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t event_index) {
  ObGroup* g = obsrc_group(ctx, group, true);
  ObClassEntry* e = obsrc_entry(ctx, g, class_id);
  uint16_t symbol = obsrc_own_event_symbol(g, e, event_index);
  return symbol == OB_NO_INDEX ? nullptr : ob_routine_name(symbol, e);
}

uint16_t OB_NEW_ROUTINE(ObContext* ctx, uint16_t class_id, int16_t group, const char* name) {
  ObClassEntry* e = obsrc_declare_routine(ctx, class_id, group, name);
  return e && e->body ? e->body->words[OB_BODY_CUR_EVENT] : 0;
}

char* OB_GET_ROUTINE_SRC(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t event_index) {
  ObGroup* g = obsrc_group(ctx, group, true);
  ObClassEntry* e = obsrc_entry(ctx, g, class_id);
  ObRoutineEntry* r = obsrc_symbol_routine(e, obsrc_own_event_symbol(g, e, event_index));
  if (!r) return nullptr;
  // Reading a script also makes its event the current one, which OB_GET_CURR_ROUTINE then reports.
  // The class is known to exist here because a routine was found through it.
  e->body->words[OB_BODY_CUR_EVENT] = event_index;
  return r->source;
}

void OB_STORE_ROUTINE_SRC(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t event_index, char* text,
                          uint16_t length) {
  ObGroup* g = obsrc_group(ctx, group, false);
  ObClassEntry* e = obsrc_entry(ctx, g, class_id);
  ObRoutineEntry* r = obsrc_symbol_routine(e, obsrc_own_event_symbol(g, e, event_index));
  if (!r) return;  // an inherited script: the caller keeps its text
  char* copy = obsrc_take(ctx, g, text, length);
  if (r->source) KVSTG_FREE(ctx->storage, r->source);
  r->source = copy;
  r->source_length = length;
  // Storing a script makes its event current, just as reading one does.
  e->body->words[OB_BODY_CUR_EVENT] = event_index;
  obsrc_changed(g);
}

const char** OB_GET_FUNCTION_NAMES(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t* count) {
  *count = 0;
  ObGroup* g = obsrc_group(ctx, group, true);
  ObClassEntry* e = obsrc_entry(ctx, g, class_id);
  uint16_t total = e && e->body && e->funcs ? e->body->words[OB_BODY_OWN_FUNCS] : 0;
  if (!total) return nullptr;
  // Sized for all own functions, since the number kept is known only after the loop;
  // obsrc_names_block then cuts it down.
  const char** names = (const char**)KVSTG_ALLOC(ctx->storage, 4u * total, ctx->client_pool);
  uint16_t n = 0;
  for (uint16_t i = 0; i < total; ++i) {
    uint16_t kind = OB_FUNC_KIND(e->funcs[i].flags);
    // Functions of these kinds are left out, so a place in the returned block can differ from the
    // declaration index i.
    if (kind == 2 || kind == 4 || kind == 5) continue;
    names[n++] = ob_member_text(g, e->funcs[i].name);
  }
  return obsrc_names_block(ctx, names, n, count);
}

uint16_t OB_TOTAL_NUMBER_OF_FUNCS(ObContext* ctx, uint16_t class_id, int16_t group) {
  ObClassEntry* e = obsrc_entry(ctx, obsrc_group(ctx, group, false), class_id);
  return e && e->body ? e->body->words[OB_BODY_FUNC_INDEX] : 0;
}

const char* OB_GET_FUNCTION_NAME(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t position) {
  ObGroup* g = obsrc_group(ctx, group, true);
  ObClassEntry* e = obsrc_entry(ctx, g, class_id);
  // The caller's position is turned into a declaration index first; e->funcs is indexed by the
  // latter only.
  uint16_t fid = obsrc_func_at(e, position);
  return fid == OB_NO_INDEX ? nullptr : ob_member_text(g, e->funcs[fid].name);
}

uint16_t OB_NEW_FUNCTION(ObContext* ctx, uint16_t class_id, int16_t group, const char* name) {
  ObClassEntry* e = obsrc_declare_routine(ctx, class_id, group, name);
  // The body records the new function by declaration index, while callers count by list position,
  // hence the conversion. A missing class gives 0.
  return e && e->body ? ob_listed_func_pos(e, e->body->words[OB_BODY_CUR_FUNC]) : 0;
}

// Removes a function in a fixed order: its routine, its declaration, its symbol, then the tables
// derived from them. Position numbers held by the caller are out of date afterwards, because the
// function index is rebuilt.
uint16_t OB_DELETE_FUNCTION(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t position) {
  ObGroup* g = obsrc_group(ctx, group, false);
  ObClassEntry* e = obsrc_entry(ctx, g, class_id);
  uint16_t fid = obsrc_func_at(e, position);
  if (fid == OB_NO_INDEX) return 0xFFFF;
  // The symbol is read now because the function's record may no longer be there once the
  // declaration is deleted, and it is needed for the last step.
  uint16_t symbol = e->funcs[fid].symbol;
  if (ObRoutineEntry* r = obsrc_symbol_routine(e, symbol)) ob_del_routine(ctx, r);
  const char* text = ob_member_text(g, e->funcs[fid].name);
  // The name is copied because the member text belongs to the group whose declaration is about to
  // be deleted under that very name.
  char* name = text ? OBSTRDUP(ctx, text, ctx->temp_pool) : nullptr;
  uint16_t r = name ? ob_type_func_delete(ctx, g, class_id, name) : 0;
  if (name) KVSTG_FREE(ctx->storage, name);
  if (r != 1) return r;
  // The symbol goes only after the declaration was really deleted, so that no remaining function
  // refers to a missing symbol.
  if (symbol != OB_NO_INDEX) ob_looksym_delete(ctx, &e->routines, symbol);
  r = ob_build_func_index_table(ctx, g, e);
  // The forward prototypes are built from the functions still present, so this comes last. Its
  // length is not returned; the caller gets the result of the index rebuild.
  ob_build_forward_prototypes(ctx, g, e);
  return r;
}

char* OB_GET_FUNCTION_SRC(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t position) {
  ObGroup* g = obsrc_group(ctx, group, true);
  uint16_t fid = 0;
  ObRoutineEntry* r = obsrc_func_routine(obsrc_entry(ctx, g, class_id), position, &fid);
  return r ? r->source : nullptr;
}

uint16_t OB_STORE_FUNCTION_SRC(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t position, char* text,
                               uint16_t length) {
  ObGroup* g = obsrc_group(ctx, group, false);
  ObClassEntry* e = obsrc_entry(ctx, g, class_id);
  if (!e) return 0;
  uint16_t fid = 0;
  // When the position names no function of the class, the text is not taken and remains the
  // caller's.
  if (ObRoutineEntry* r = obsrc_func_routine(e, position, &fid)) {
    char* copy = obsrc_take(ctx, g, text, length);
    if (r->source) KVSTG_FREE(ctx->storage, r->source);
    r->source = copy;
    r->source_length = length;
    obsrc_changed(g);
  }
  // The prototype block is rebuilt from the new text, and its length is the return value: 0 means
  // that no function qualifies for a prototype, not that the store failed.
  return ob_build_forward_prototypes(ctx, g, e);
}

uint16_t OB_GET_CURR_FUNCTION(ObContext* ctx, uint16_t class_id, int16_t group) {
  ObClassEntry* e = obsrc_entry(ctx, obsrc_group(ctx, group, false), class_id);
  return e && e->body ? ob_listed_func_pos(e, e->body->words[OB_BODY_CUR_FUNC]) : 0;
}

void* OB_GET_ALL_GLOBAL_VAR_INFO(ObContext*, uint16_t* count) {
  *count = 0;
  return nullptr;
}

char** OB_GET_GLOBAL_FUNC_NAMES(ObContext* ctx, uint16_t* count) {
  return OB_GET_OBJNAMES_OF_CLASS(ctx, OB_SYSCLS_FUNCTION, count);
}

char** OB_GET_GLOBAL_FUNC_NAMES_IN_LIB(ObContext* ctx, const char* library, uint16_t* count) {
  return OB_GET_OBJNAMES_OF_CLASS_IN_LIB(ctx, library, OB_SYSCLS_FUNCTION, count);
}

void* OB_GET_GLOBAL_VARS_OF_CLASS(ObContext* ctx, uint16_t class_id, uint16_t* count) {
  *count = 0;
  // The variables come from the global symbol table of the application object, so without a
  // current application there is nothing to list and the count stays 0.
  if (!ctx->appl_library || !ctx->appl_name) return nullptr;
  ObGroup* g = ob_get_group_glbsym_by_name(ctx, ctx->appl_library, ctx->appl_name);
  return g ? ob_list_glbsym_vars_of_class(class_id, count, ctx, g) : nullptr;
}

// Stores the script under the fixed event name, declaring the event when needed. Null text removes
// the script, as in the function it calls.
uint16_t OB_STORE_CREATE_SRC(ObContext* ctx, uint16_t class_id, int16_t group, char* text, uint16_t length) {
  return OB_DECL_AND_STORE_ROUTINE_SRC(ctx, class_id, group, "create", text, length);
}

uint16_t OB_STORE_DESTROY_SRC(ObContext* ctx, uint16_t class_id, int16_t group, char* text, uint16_t length) {
  return OB_DECL_AND_STORE_ROUTINE_SRC(ctx, class_id, group, "destroy", text, length);
}

}  // extern "C"
