// The ordered compile list: the source entries of the application's objects
// that must be compiled, every object after the objects it depends on; the
// hierarchy list of one kind of object; the validation of classes against
// their ancestors.  Objects are read with their global symbols only, in
// mode 7.
//
// Every object is entered in the hash table before its dependencies are
// decided, so a dependency cycle comes back to a record and ends: each
// object of the cycle is listed at most once.
#include "ob/obcmplst.h"

#include <string.h>

#include "kvutil/shdebug.h"
#include "kvutil/shgrwblk.h"
#include "kvutil/shhash.h"
#include "kvutil/shlist.h"
#include "ob/obclass.h"
#include "ob/obconst.h"
#include "ob/obglbsym.h"
#include "ob/obgrpio.h"
#include "ob/obgrplst.h"
#include "ob/objapi.h"
#include "ob/oblibsym.h"
#include "ob/obsource.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"

namespace {

// Both the compile list and the hierarchy list create their hash table with this size.
constexpr int16_t kBuckets = 17;

// State of one build of the compile list, handed by reference through the recursion. The block
// receives the items in compile order; the table remembers each visited object that could be read,
// including those found current and therefore absent from the block.
struct CmpList {
  ObContext* ctx;
  ShGrwBlk* block;
  ShHash* table;
};

// The copy includes the terminator and belongs to the caller, who frees it or stores it in a list
// item.
char* obcl_copy(ObContext* ctx, const char* s) {
  size_t n = strlen(s) + 1;
  char* b = (char*)KVSTG_ALLOC(ctx->storage, (uint32_t)n, ctx->temp_pool);
  memcpy(b, s, n);
  return b;
}

// Closes a growable block into its array: null with count 0 when empty.
void* obcl_close_block(ObContext* ctx, ShGrwBlk* block, uint16_t* count) {
  uint16_t n = 0;
  void* items = SH_GRWBLK_CLOSE(ctx->storage, block, &n);
  // An array returned for zero items is freed here, so callers can take a null result to mean an
  // empty list and have nothing to release.
  if (!n && items) {
    KVSTG_FREE(ctx->storage, items);
    items = nullptr;
  }
  *count = n;
  return items;
}

// Empties and deletes a list's hash table, closes its block and returns to
// the mode the build started in.
void* obcl_finish(ObContext* ctx, ShHash* table, ShGrwBlk* block, uint16_t mode, uint16_t* count) {
  // The traversal frees each record and its key through the callback; deleting the table comes
  // after it, while the records can still be reached. The hierarchy list uses this too, so its
  // records must keep their key where ObCmpListNode keeps it.
  SHHASH_TRAVERSAL(table, ctx, OB_CLEAR_CMPLIST_HASH_NODE);
  SHHASH_DELETE(table);
  void* items = obcl_close_block(ctx, block, count);
  OB_SET_MODE(ctx, mode);
  return items;
}

// Packs major and minor into one comparable number: major 3 with minor 21 gives 321, the limit
// tested in ob_cmplist_add_object.
uint32_t obcl_version(const ObGroup* h) { return (uint32_t)h->major * 100u + h->minor; }

// The search key is temporary and freed at once; the record returned stays owned by the table.
// Null means the object has not been recorded yet.
ObCmpListNode* obcl_lookup(CmpList& l, const char* library, const char* entry) {
  char* key = ob_cmplist_key(l.ctx, library, entry);
  auto* r = (ObCmpListNode*)SHHASH_SEARCH(l.table, key);
  KVSTG_FREE(l.ctx->storage, key);
  return r;
}

// Makes the record and enters it in the table, which owns it from then on. If the key is already
// present, the new record is dropped and the existing one is returned with its own status and
// stamp, not the ones passed in.
ObCmpListNode* obcl_record(CmpList& l, const char* library, const char* entry, uint16_t status, uint32_t stamp) {
  auto* r = (ObCmpListNode*)KVSTG_ALLOC(l.ctx->storage, sizeof(ObCmpListNode), l.ctx->temp_pool);
  r->key = ob_cmplist_key(l.ctx, library, entry);
  r->status = status;
  r->stamp = stamp;
  if (SHHASH_INSERT(l.table, r) != 1) {  // a present record is kept
    KVSTG_FREE(l.ctx->storage, r->key);
    KVSTG_FREE(l.ctx->storage, r);
    return obcl_lookup(l, library, entry);
  }
  return r;
}

// Appends the item {library copy, source entry} and gives the object its
// status: the record made when the object was first visited is updated.
ObCmpListNode* ob_cmplist_add(CmpList& l, const char* library, const char* entry, ObCmpListNode* record,
                        uint16_t status, uint32_t stamp) {
  // The item is appended without a check for duplicates, so callers must have looked the object up
  // first. Since the block keeps the order of these calls, calling this after the dependencies
  // were walked is what puts them ahead.
  ObCmpListItem item;
  item.library = obcl_copy(l.ctx, library);
  item.source_entry = ob_make_source_entry_name(l.ctx, entry);
  SH_ADD_TO_GRWBLK(l.ctx->storage, l.block, &item, l.ctx->temp_pool);
  _SH_DBG_OUT(OB_TRC_LISTS, "Add: %s in %s\n", entry, library);
  if (!record) return obcl_record(l, library, entry, status, stamp);
  record->status = status;
  record->stamp = stamp;
  return record;
}

// The declaring group of a used class: its id, or -1 (also for the system
// type group, which is never walked into).
int16_t obcl_declaring_group(ObContext* ctx, ObGroup* g, const ObGlbSymEntry& e) {
  const char* name = ob_const_name(g->pool_rec, e.name_offset);
  if (!name) return OB_NO_GROUP;
  int16_t id = OB_NO_GROUP;
  // The id is checked against the table's bounds before it is used as an index.
  if (ob_global_decl_search_liblist(ctx, name, &id) == OB_NO_CLASS || id < 0 || id >= (int16_t)ctx->group_count)
    return OB_NO_GROUP;
  const ObGroupEntry& ge = ctx->group_table[id];
  // Callers copy the library path and the name straight from the table entry, so an entry lacking
  // either must be refused here.
  if (ge.lock == OB_LOCK_TYPEDEF || !ge.lib || !ge.lib->path || !ge.name) return OB_NO_GROUP;
  return id;
}

// Accepts class symbols of scope 0 at the given level. Level 0 entries are walked as dependencies
// that must be listed first; level 1 entries merely have their stamp compared.
bool obcl_used_class(const ObGlbSymEntry& e, uint16_t level) {
  return (e.flags & OB_GLBSYM_KIND_MASK) == OB_GLBSYM_CLASS && (e.flags & OB_GLBSYM_SCOPE_MASK) == 0 &&
         ((e.flags & OB_GLBSYM_LEVEL_MASK) >> OB_GLBSYM_LEVEL_SHIFT) == level;
}

// Declared ahead because this function and the dependency check call each other.
ObCmpListNode* ob_cmplist_add_object(CmpList& l, const char* library, const char* entry);

// 1 when the dependant (group g) must be listed because of dependency D.
uint16_t ob_cmplist_check_dependency(CmpList& l, const char* library, const char* entry, ObGroup* g, uint32_t* stamp) {
  ObCmpListNode* r = obcl_lookup(l, library, entry);
  if (!r) {
    // Visiting the dependency reads further groups. The lock keeps the dependant loaded meanwhile,
    // as its time2 is still needed below and the caller goes on with its symbols.
    OB_LOCK_GROUP(l.ctx, g->id, 1);
    r = ob_cmplist_add_object(l, library, entry);
    OB_UNLOCK_GROUP(l.ctx, g->id);
  }
  // A dependency that could not be read does not force its dependant, and the caller's stamp is
  // left as it was.
  if (!r) return 0;
  *stamp = r->stamp;
  // Status 0 passes the need to recompile upwards whatever the stamps say. Otherwise the stamp
  // must be strictly newer: with time2 at 100, a dependency stamped 120 gives 1 and one stamped
  // 100 gives 0.
  return r->status == 0 || r->stamp > g->time2 ? 1 : 0;
}

// Visits one object, its dependencies first, and returns its record. Status 0 means listed because
// of a level 0 dependency, 1 because the group of a level 1 class is newer, 2 because of its
// version or kind, and 3 visited and current. Null means unreadable; no record is made then, so
// another mention tries again.
ObCmpListNode* ob_cmplist_add_object(CmpList& l, const char* library, const char* entry) {
  ObContext* ctx = l.ctx;
  uint16_t status = 0;
  ObGroup* h = ob_read_group_header(ctx, library, entry, &status);
  // An object whose header cannot be read is not listed.
  if (!h) return nullptr;
  // Everything needed from the header is taken now, because it is freed before the decisions
  // below.
  uint32_t version = obcl_version(h), header_stamp = h->stamp;
  // The kind is the three bits above the lowest two: flags 0x0004 give kind 1.
  uint16_t kind = (uint16_t)((h->flags >> 2) & 7u), major = h->major;
  KVSTG_FREE(ctx->storage, h);
  // With major version 0 the object is listed from its header alone; its symbols are not read and
  // no dependency is walked.
  if (major == 0) return ob_cmplist_add(l, library, entry, nullptr, 2, header_stamp);
  ObGroup* g = ob_get_group_glbsym_by_name(ctx, library, entry);
  if (!g) return nullptr;
  // Entered now as current, so that a cycle back to it ends here.
  ObCmpListNode* record = obcl_record(l, library, entry, 3, g->stamp);
  uint32_t s = g->stamp;
  uint16_t f = 0;
  // The id outlives the pointer: the group is fetched again by it after each step that may read
  // other groups.
  int16_t gid = g->id;
  for (uint16_t i = 0; g->glbsym && i < g->glbsym->count; ++i) {
    ObGlbSymEntry e = g->glbsym->entries[i];
    if (!obcl_used_class(e, 0)) continue;
    int16_t d = obcl_declaring_group(ctx, g, e);
    // Classes the object declares itself are no dependency.
    if (d == OB_NO_GROUP || d == gid) continue;
    // The visit below can read more groups, so the names are copied first and do not rely on the
    // group table staying as it is.
    char* dl = obcl_copy(ctx, ctx->group_table[d].lib->path);
    char* de = obcl_copy(ctx, ctx->group_table[d].name);
    // A dependency that needs recompiling is not masked by a later current one.
    if (ob_cmplist_check_dependency(l, dl, de, g, &s)) f = 1;
    KVSTG_FREE(ctx->storage, dl);
    KVSTG_FREE(ctx->storage, de);
    g = ob_get_group_glbsym_by_id(ctx, gid);  // still loaded: it was locked
    // If the group cannot be fetched again, the object keeps its status 3 record and is not
    // appended.
    if (!g) return record;
    if (g->stamp > s) s = g->stamp;
  }
  // By now all level 0 dependencies have been visited, so those that needed listing are already in
  // the block. Status 0 makes the objects depending on this one follow in turn.
  if (f) return ob_cmplist_add(l, library, entry, record, 0, s);
  // Reached when no level 0 dependency forces the object. The groups of level 1 classes are not
  // visited or put ahead of it; one with a newer stamp is enough to list the object.
  for (uint16_t i = 0; g->glbsym && i < g->glbsym->count; ++i) {
    ObGlbSymEntry e = g->glbsym->entries[i];
    if (!obcl_used_class(e, 1)) continue;
    int16_t d = obcl_declaring_group(ctx, g, e);
    if (d == OB_NO_GROUP || d == gid) continue;
    // Saved before the other group is read, because g is not relied on again until it has been
    // fetched anew.
    uint32_t time2 = g->time2;
    ObGroup* dg = ob_get_group_glbsym_by_id(ctx, d);
    g = ob_get_group_glbsym_by_id(ctx, gid);
    if (!g) return record;
    if (dg && dg->stamp > time2) return ob_cmplist_add(l, library, entry, record, 1, s);
  }
  // An object with current dependencies is still listed if it is older than 3.21 or of kind 1:
  // version 3.20 gives 320 and is listed, 3.21 gives 321 and is not.
  if (version < 321 || kind == 1) return ob_cmplist_add(l, library, entry, record, 2, s);
  // The object is current: it stays in the table with status 3, so dependants can compare its
  // stamp, but it gets no item.
  record->stamp = s;
  return record;
}

template <typename F>
void obcl_each_library(ObContext* ctx, F f) {
  if (!ctx->liblist) return;
  // The count bounds the walk because these lists are circular: following next leads back to the
  // first node instead of to null.
  uint16_t n = ctx->liblist->count;
  ShListNode* node = ctx->liblist->first;
  for (uint16_t i = 0; i < n && node; ++i, node = node->next) {
    auto* lib = (ObLibNode*)node->item;
    // The callback may move the list's current position while it searches libraries, so the
    // position is saved and put back around each call.
    ShListNode* keep = ctx->liblist->current;
    if (lib && lib->path && lib->kind != OB_LIB_SYSTEM) {
      // The callback works on its own copy of the path, which is freed as soon as it returns;
      // whatever it wants to keep it must copy.
      char* path = obcl_copy(ctx, lib->path);
      f(path);
      KVSTG_FREE(ctx->storage, path);
    }
    ctx->liblist->current = keep;
  }
}

void obcl_add_named(CmpList& l, const char* library, ShList* names) {
  // The list is circular, so reaching the first node again ends the loop.
  for (ShListNode* n = names ? names->first : nullptr; n; n = n->next == names->first ? nullptr : n->next) {
    const char* name = (const char*)n->item;
    // An object already visited as a dependency of an earlier one is skipped, which keeps it from
    // being listed twice.
    if (!obcl_lookup(l, library, name)) {
      ob_cmplist_add_object(l, library, name);
      // Between two top-level objects the recursion has fully unwound and released its locks, so
      // the groups it loaded can be dropped.
      OB_CLEAR_UNLOCKED_GROUPS(l.ctx);
    }
  }
  ob_free_name_list(l.ctx, names);
}

// The first pass over a library: its applications.
void ob_cmplist_add_applications(CmpList& l, const char* library) {
  obcl_add_named(l, library, ob_list_lib_entries(l.ctx, library, ".+\\.apl"));
}

// The second pass: its function, menu, user-object, window and structure
// objects.
void ob_cmplist_add_classes(CmpList& l, const char* library) {
  // Every entry is fetched and the list is then filtered by extension. It is handed to
  // obcl_add_named, which frees it.
  ShList* names = ob_list_lib_entries(l.ctx, library, ".*");
  ob_cmplist_keep_class_entries(l.ctx, names);
  obcl_add_named(l, library, names);
}

// These sources are appended without a dependency check and without a record in the table.
void ob_cmplist_add_grid_sources(CmpList& l, const char* library) {
  ShList* names = ob_list_lib_entries(l.ctx, library, ".+\\.srv$");
  for (ShListNode* n = names ? names->first : nullptr; n; n = n->next == names->first ? nullptr : n->next) {
    ObCmpListItem item;
    item.library = obcl_copy(l.ctx, library);
    // The entry name goes in unchanged, whereas ob_cmplist_add derives a source entry name from
    // the object's name.
    item.source_entry = obcl_copy(l.ctx, (const char*)n->item);
    SH_ADD_TO_GRWBLK(l.ctx->storage, l.block, &item, l.ctx->temp_pool);
  }
  ob_free_name_list(l.ctx, names);
}

// Removes (and frees) the names whose extension keep refuses.
void obcl_keep(ObContext* ctx, ShList* names, bool (*keep)(const char* ext, uint16_t arg), uint16_t arg) {
  void* item = SHLIST_GET_FIRST(names);
  while (item) {
    // The last dot counts, so "a.b.win" is judged by "win". A name without a dot is removed.
    const char* dot = strrchr((const char*)item, '.');
    if (dot && keep(dot + 1, arg)) {
      item = SHLIST_GET_NEXT(names);
    } else {
      // Removal moves the list's cursor, so the loop goes on from the current item; asking for the
      // next one here could skip a name.
      KVSTG_FREE(ctx->storage, SHLIST_REMOVE(names));
      item = SHLIST_GET_CURR(names);
    }
  }
}

// Judges by the first letter, except that "s" also needs a "t" after it: "str" is kept, while
// "srv" is refused and left to the grid source pass. "apl" is refused because applications have a
// pass of their own.
bool obcl_class_extension(const char* ext, uint16_t) {
  char c = ext[0];
  return c == 'f' || c == 'm' || c == 'u' || c == 'w' || (c == 's' && ext[1] == 't');
}

}  // namespace

extern "C" {

// Key callback of both hash tables. Hierarchy records are read through ObCmpListNode here, so the
// key must sit at the same place in both types.
void* OB_GET_CMPLIST_HASH_KEY(void* record) { return record ? ((ObCmpListNode*)record)->key : nullptr; }

int16_t OB_CLEAR_CMPLIST_HASH_NODE(void* record, void* ctx) {
  auto* c = (ObContext*)ctx;
  if (record && c) {
    KVSTG_FREE(c->storage, ((ObCmpListNode*)record)->key);
    KVSTG_FREE(c->storage, record);
  }
  return 1;
}

// Joins library and entry with a blank, which keeps "ab" with "c" apart from "a" with "bc". Names
// of 5 and 7 characters take 14 bytes: both names, the blank and the terminator. The caller frees
// the key.
char* ob_cmplist_key(ObContext* ctx, const char* library, const char* entry) {
  size_t a = strlen(library), b = strlen(entry);
  char* k = (char*)KVSTG_ALLOC(ctx->storage, (uint32_t)(a + b + 2), ctx->temp_pool);
  memcpy(k, library, a);
  k[a] = ' ';
  memcpy(k + a + 1, entry, b + 1);
  return k;
}

// The directory callback finds its target list through ctx->name_list, so that field is set for
// the call and restored afterwards. The caller frees the list with ob_free_name_list.
ShList* ob_list_lib_entries(ObContext* ctx, const char* library, const char* pattern) {
  ShList* list = SHLIST_NEW(ctx->storage, ctx->temp_pool);
  ShList* keep = ctx->name_list;
  ctx->name_list = list;
  ob_lib_directory(ctx, library, OB_GET_GROUP_IN_LIST, pattern);
  ctx->name_list = keep;
  return list;
}

void ob_cmplist_keep_class_entries(ObContext* ctx, ShList* names) { obcl_keep(ctx, names, obcl_class_extension, 0); }

// Runs with the context in list mode and restores the earlier mode at the end. The result is null
// with count 0 when nothing needs compiling; otherwise it is released with
// OB_FREE_ORDERED_COMPILE_LIST.
ObCmpListItem* OB_BUILD_ORDERED_COMPILE_LIST(ObContext* ctx, uint16_t* count) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_LISTS, "ob_build_ordered_compile_list");
  uint16_t mode = OB_SET_MODE(ctx, OB_MODE_LISTS);
  CmpList l{ctx, SH_NEW_GRWBLK(ctx->storage, SH_GRWBLK_SIZES(20, sizeof(ObCmpListItem)), ctx->temp_pool),
            SHHASH_NEW(kBuckets, OB_GET_CMPLIST_HASH_KEY, 1, 0, ctx->storage, ctx->temp_pool)};
  // The applications of all libraries are visited, with their dependencies, before the other
  // objects of any library; hence two separate walks over the library list.
  obcl_each_library(ctx, [&](const char* path) { ob_cmplist_add_applications(l, path); });
  obcl_each_library(ctx, [&](const char* path) {
    ob_cmplist_add_classes(l, path);
    ob_cmplist_add_grid_sources(l, path);
  });
  auto* items = (ObCmpListItem*)obcl_finish(ctx, l.table, l.block, mode, count);
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_LISTS, "ob_build_ordered_compile_list");
  return items;
}

void OB_FREE_ORDERED_COMPILE_LIST(ObContext* ctx, ObCmpListItem* items, uint16_t count) {
  if (!items) return;
  // Each item owns both of its strings, so the count must be the one returned with the list.
  for (uint16_t i = 0; i < count; ++i) {
    KVSTG_FREE(ctx->storage, items[i].library);
    KVSTG_FREE(ctx->storage, items[i].source_entry);
  }
  KVSTG_FREE(ctx->storage, items);
}

}  // extern "C"

// ---------------------------------------------------------------- hierarchy list

namespace {

// Cannot be confused with a position in the list as long as fewer than 65535 objects are listed.
constexpr uint16_t kInProgress = 0xFFFF;  // index of an object whose ancestors are being added

// State of one build of the hierarchy list. The count equals the number of items appended so far
// and so is the index of the next one.
struct HierList {
  ObContext* ctx;
  ShGrwBlk* block;
  ShHash* table;
  uint16_t count;
};

ObHierRecord* obhl_lookup(HierList& l, const char* library, const char* entry) {
  char* key = ob_cmplist_key(l.ctx, library, entry);
  auto* r = (ObHierRecord*)SHHASH_SEARCH(l.table, key);
  KVSTG_FREE(l.ctx->storage, key);
  return r;
}

// Declared ahead for the recursion from an object to its ancestor and on to that one's ancestor.
int16_t obhl_add_object(HierList& l, const char* library, const char* entry);

// The ancestor's index, the ancestor added first when it is not listed yet;
// -1 for an ancestor still being added (a cycle of inheritance).
int16_t obhl_find_or_add(HierList& l, const char* library, const char* entry, int16_t walked) {
  // The marker must be tested before the index is used: an ancestor in progress has no position
  // yet.
  if (ObHierRecord* r = obhl_lookup(l, library, entry)) return r->index == kInProgress ? -1 : (int16_t)r->index;
  // The descendant's group stays locked while its ancestor is added, since the caller continues
  // with its symbols.
  OB_LOCK_GROUP(l.ctx, walked, 1);
  int16_t index = obhl_add_object(l, library, entry);
  OB_UNLOCK_GROUP(l.ctx, walked);
  return index;
}

// Appends the object after its ancestor, so a parent index is smaller than the object's own. If A
// inherits from B, B gets index 0 with parent -1 and A gets index 1 with parent 0. If B also
// inherits from A, B finds A in progress and gets parent -1, so the recursion ends.
int16_t obhl_add_object(HierList& l, const char* library, const char* entry) {
  ObContext* ctx = l.ctx;
  ObGroup* g = ob_get_group_glbsym_by_name(ctx, library, entry);
  if (!g) return -1;
  int16_t gid = g->id;
  auto* record = (ObHierRecord*)KVSTG_ALLOC(ctx->storage, sizeof(ObHierRecord), ctx->temp_pool);
  record->key = ob_cmplist_key(ctx, library, entry);
  // The record is entered as in progress before any ancestor is followed; without it a cycle of
  // inheritance would recurse without end.
  record->index = kInProgress;
  SHHASH_INSERT(l.table, record);
  int16_t parent = -1;
  uint16_t class_id = OB_NO_CLASS;
  // The group is fetched again after each ancestor; if that fails the loop stops, and the item is
  // still appended with what was found so far.
  for (uint16_t i = 0; g && g->glbsym && i < g->glbsym->count; ++i) {
    ObGlbSymEntry e = g->glbsym->entries[i];
    if ((e.flags & OB_GLBSYM_KIND_MASK) != OB_GLBSYM_CLASS) continue;
    uint16_t scope = (uint16_t)((e.flags & OB_GLBSYM_SCOPE_MASK) >> OB_GLBSYM_SCOPE_SHIFT);
    if (scope == 1) {
      // The first class symbol of scope 1 supplies the item's class id; later ones are ignored.
      if (class_id == OB_NO_CLASS) class_id = e.index_word;
      continue;
    }
    if (scope != 0 || !obcl_used_class(e, 0) || !(e.flags & 0x0400u)) continue;
    int16_t d = obcl_declaring_group(ctx, g, e);
    if (d == OB_NO_GROUP || d == gid) continue;
    char* dl = obcl_copy(ctx, ctx->group_table[d].lib->path);
    char* de = obcl_copy(ctx, ctx->group_table[d].name);
    parent = obhl_find_or_add(l, dl, de, gid);
    KVSTG_FREE(ctx->storage, dl);
    KVSTG_FREE(ctx->storage, de);
    g = ob_get_group_glbsym_by_id(ctx, gid);
  }
  ObHierListItem item;
  // The item's name is the entry without its extension: "w_main.win" gives n = 6 and "w_main". An
  // entry without a dot is taken whole.
  const char* dot = strrchr(entry, '.');
  size_t n = dot ? (size_t)(dot - entry) : strlen(entry);
  item.name = (char*)KVSTG_ALLOC(ctx->storage, (uint32_t)n + 1, ctx->temp_pool);
  memcpy(item.name, entry, n);
  item.name[n] = 0;
  item.group = gid;
  item.class_id = class_id;
  item.parent = parent;
  SH_ADD_TO_GRWBLK(ctx->storage, l.block, &item, ctx->temp_pool);
  // Replaces the in-progress marker with the position just filled; the count must rise with every
  // append for the parent indexes to stay right.
  record->index = l.count++;
  return (int16_t)record->index;
}

// Maps a system class to the first letter of the extension its objects carry: 16469 gives 'w',
// which selects "win".
char obhl_letter(uint16_t system_class) {
  switch (system_class) {
    case 16462: return 'a';
    case 16469: return 'w';
    case 16496: return 'm';
    case 16504: return 'u';
    default: return 0;  // no other kind is listed
  }
}

// The letter is tested first because an empty extension starts with 0 and would otherwise match
// the letter 0 of an unknown system class.
bool obhl_kind(const char* ext, uint16_t letter) { return letter && ext[0] == (char)letter; }

// ---------------------------------------------------------------- class validation

struct Validation {
  ObContext* ctx;
  ShGrwBlk* block;
  // Problems recorded in the whole run; while it is not zero, no further group is marked as
  // validated.
  uint16_t records;
  // Used as a stack: the first depth entries are the groups of the calls now active.
  int16_t visiting[64];  // groups whose chain is being validated
  uint16_t depth;
};

const char* obval_group_name(ObGroup* g) {
  return g && g->pool_rec ? ob_const_name(g->pool_rec, g->name_ref & 0xFFFFu) : nullptr;
}

// The names are stored as the pointers received; no copy is made here.
void obval_record(Validation& v, uint16_t code, ObGroup* g, ObGroup* ancestor, const char* class_name) {
  ObClassProblem p;
  p.code = code;
  p.object = obval_group_name(g);
  p.ancestor = obval_group_name(ancestor);
  p.class_name = class_name;
  SH_ADD_TO_GRWBLK(v.ctx->storage, v.block, &p, v.ctx->temp_pool);
  ++v.records;
}

// The top two bits tell the range of a class id: 16469 is 0x4055 and counts as a system class,
// 0x8003 does not.
bool obval_system(uint16_t c) { return (c & 0xC000u) == 0x4000u; }

// The group is replaced by the one holding the entry when an entry is found; on failure the
// caller's group is unchanged.
ObClassEntry* obval_entry(ObContext* ctx, ObGroup*& g, uint16_t& c) {
  ObGroup* eg = g;
  ObClassEntry* e = OB_GET_CLASS_ENTRY(ctx, &eg, c);
  if (e) g = eg;
  return e;
}

// Steps (g, c) to its parent resolved.  False at no class; *left is then the
// group of the class in hand when it records no parent, else null.
bool obval_step(ObContext* ctx, ObGroup*& g, uint16_t& c, ObGroup** left) {
  *left = nullptr;
  // Works on copies, so that after a failed step the caller still holds the class it started from.
  ObGroup* eg = g;
  uint16_t ec = c;
  ObClassEntry* e = obval_entry(ctx, eg, ec);
  if (!e || !e->body) return false;
  uint16_t p = e->body->words[OB_BODY_PARENT];
  if (p == OB_NO_CLASS) {
    *left = eg;
    return false;
  }
  ObGroup* pg = eg;
  uint16_t pc = p;
  // A parent is recorded but cannot be resolved: the step fails with left null, which tells
  // callers apart from a class that records no parent.
  if (!OB_CLASS_INDIRECT(ctx, &pg, &pc) || !pg || pc == OB_NO_CLASS) return false;
  g = pg;
  c = pc;
  return true;
}

// The ancestor object of a code-8 record whose failing step left no group:
// the group of the primary class's parent of the class the step started from.
ObGroup* obval_primary_ancestor(ObContext* ctx, ObGroup* g, uint16_t c) {
  ObGroup* pg = g;
  uint16_t primary = OB_GET_PRIMARY_CLASS(ctx, &pg, c);
  if (!pg || primary == OB_NO_CLASS) return nullptr;
  ObGroup* left = nullptr;
  // If the primary class itself has no parent, its own group is named instead; null remains when
  // neither can be found.
  return obval_step(ctx, pg, primary, &left) ? pg : left;
}

// Looks for a class by exact, case-sensitive name among the group's own slots: those with flag
// 0x80 that are not external and whose type kind is not above enum. A null name or missing slots
// give 0.
uint16_t ob_group_declares_class(ObContext* ctx, ObGroup* g, const char* name) {
  ObLookupTable* slots = g && g->typedef_rec ? g->typedef_rec->slots.lookup : nullptr;
  for (uint16_t s = 0; slots && name && s < slots->count; ++s) {
    ObLookupEntry* slot = ob_typedef_slot(g, s);
    if (!slot || !(slot->value.flags & 0x80u) || ob_typedef_slot_kind(slot) == OB_SLOT_EXTERNAL) continue;
    ObClassEntry* e = ob_typedef_slot_entry(g, slot);
    if (!e || !e->record || OB_TYPEREC_KIND(e->record->flags) > OB_TYPE_KIND_ENUM) continue;
    const char* n = ob_typedef_slot_name(ctx, g, s);
    if (n && strcmp(n, name) == 0) return 1;
  }
  return 0;
}

// Checks one class and records at most one problem. It first finds the ancestor A from which to
// look upwards, then walks A's chain for a group that is newer than g and declares a class of the
// same name.
void ob_check_class_ancestry(Validation& v, ObGroup* g, uint16_t k, const char* name) {
  ObContext* ctx = v.ctx;
  ObGroup* kg = g;
  uint16_t kc = k;
  ObClassEntry* ke = obval_entry(ctx, kg, kc);
  if (!ke || !ke->body) return;
  // The starting class as resolved; the loop below moves kg and kc, and the later walk needs the
  // start to notice a cycle.
  ObGroup* const kg0 = kg;
  const uint16_t kc0 = kc;
  ObGroup* ag = g;
  uint16_t ac = k;
  ObGroup* left = nullptr;
  ObGroup* from_g = g;
  uint16_t from_c = k;
  auto missing = [&]() {
    obval_record(v, OB_ERR_NO_ANCESTOR, g, left ? left : obval_primary_ancestor(ctx, from_g, from_c), name);
  };
  uint16_t enclosing = ke->body->words[OB_BODY_ENCLOSING];
  if (enclosing == OB_NO_CLASS) {
    if (!obval_step(ctx, ag, ac, &left)) return;  // A is no class: nothing to inspect
  } else {
    ObGroup* og = g;
    uint16_t oc = enclosing;
    // Climbs from a nested class and its enclosing class side by side while both parents lie in
    // one group. Say G's nested class inherits from P's, which inherits from a system class, and
    // G's enclosing class inherits from P's, then B's: the first round meets in P, the second ends
    // with the system class, and A becomes the class in B.
    for (uint32_t n = 0;; ++n) {
      from_g = kg;
      from_c = kc;
      if (!obval_step(ctx, kg, kc, &left)) {
        missing();
        return;
      }
      ObGroup* oleft = nullptr;
      if (!obval_step(ctx, og, oc, &oleft)) {
        // An enclosing class without a reachable parent is no problem to record: the null group
        // ends this loop and then the walk below.
        og = nullptr;
        oc = OB_NO_CLASS;
      }
      if (obval_system(kc) || og != kg || n >= OB_CHAIN_LIMIT) break;
    }
    ag = og;
    ac = oc;
  }
  for (uint32_t n = 0; n < OB_CHAIN_LIMIT; ++n) {
    // The normal end: a system class, or nothing more to follow, with no problem recorded.
    if (!ag || ac == OB_NO_CLASS || obval_system(ac)) return;
    if (ag == kg0 && ac == kc0) break;  // back at the class itself: cyclic inheritance
    // An ancestor is searched only if its stamp is strictly newer than g's time2: with time2 at
    // 100, stamp 101 is searched and stamp 100 is not.
    if (ag->stamp > g->time2 && ob_group_declares_class(ctx, ag, name)) {
      obval_record(v, OB_ERR_ANCESTORS, g, ag, name);
      return;
    }
    from_g = ag;
    from_c = ac;
    // A chain that stops before reaching a system class is a problem, including when the last
    // class records no parent.
    if (!obval_step(ctx, ag, ac, &left)) {
      missing();
      return;
    }
  }
  // Cyclic inheritance: the chain never reaches its end (code 8, naming the
  // object where the walk came back or stopped).
  obval_record(v, OB_ERR_NO_ANCESTOR, g, ag, name);
}

// Checks each class the group declares itself, using the same slot filter as
// ob_group_declares_class.
void ob_validate_group_class_slots(Validation& v, ObGroup* g) {
  ObLookupTable* slots = g->typedef_rec ? g->typedef_rec->slots.lookup : nullptr;
  for (uint16_t s = 0; slots && s < slots->count; ++s) {
    ObLookupEntry* slot = ob_typedef_slot(g, s);
    if (!slot || !(slot->value.flags & 0x80u) || ob_typedef_slot_kind(slot) == OB_SLOT_EXTERNAL) continue;
    ObClassEntry* e = ob_typedef_slot_entry(g, slot);
    if (!e || !e->record || OB_TYPEREC_KIND(e->record->flags) > OB_TYPE_KIND_ENUM) continue;
    ob_check_class_ancestry(v, g, e->record->class_id, ob_typedef_slot_name(v.ctx, g, s));
  }
}

bool obval_validated(ObContext* ctx, ObGroup* g) {
  return g && g->id >= 0 && g->id < (int16_t)ctx->group_count && ctx->group_table[g->id].validated;
}

// Validates the parent's group before the class's own, so problems of ancestors are recorded
// first. The groups on the current path are kept in visiting.
void ob_validate_class_chain(Validation& v, ObGroup* g, uint16_t c) {
  ObContext* ctx = v.ctx;
  for (uint16_t i = 0; i < v.depth; ++i)
    if (v.visiting[i] == g->id) {
      // Cyclic inheritance between groups: reported once, never followed.
      obval_record(v, OB_ERR_NO_ANCESTOR, g, g, ob_typedef_slot_name(ctx, g, c & OB_CLASS_SLOT_MASK));
      return;
    }
  // Bounds the recursion to the size of visiting; a group beyond the 64th is not examined.
  if (v.depth >= 64) return;
  v.visiting[v.depth++] = g->id;
  ObGroup* cg = g;
  uint16_t cc = c;
  if (OB_CLASS_INDIRECT(ctx, &cg, &cc) && cg && cc != OB_NO_CLASS && !obval_system(cc)) {
    ObGroup* pg = cg;
    uint16_t pc = cc;
    ObGroup* left = nullptr;
    bool has_parent = obval_step(ctx, pg, pc, &left);
    // The recursion is limited to parents in the 0x8000 range that lie in another group not yet
    // marked as validated.
    if (has_parent && (pc & 0xC000u) == 0x8000u && pg != g && !obval_validated(ctx, pg))
      ob_validate_class_chain(v, pg, pc);
    // When the parent is directly a system class, the slots are not checked.
    if (!has_parent || !obval_system(pc)) ob_validate_group_class_slots(v, g);
    // The mark depends on the problems of the whole run, so a group below a faulty ancestor stays
    // unmarked and is examined again by a later call.
    if (!v.records && g->id >= 0 && g->id < (int16_t)ctx->group_count) ctx->group_table[g->id].validated = 1;
  }
  // Leaves the path, so the depth again matches the calls still active.
  --v.depth;
}

ObClassProblem* obval_run(ObContext* ctx, ObGroup* g, uint16_t c, uint16_t* count) {
  Validation v;
  // Zeroing sets both the record count and the depth to 0, on which the chain walk relies.
  memset(&v, 0, sizeof v);
  v.ctx = ctx;
  v.block = SH_NEW_GRWBLK(ctx->storage, SH_GRWBLK_SIZES(5, sizeof(ObClassProblem)), ctx->temp_pool);
  ob_validate_class_chain(v, g, c);
  return (ObClassProblem*)obcl_close_block(ctx, v.block, count);
}

}  // namespace

extern "C" {

// Lists the objects of one kind together with the ancestors they need. A system class without a
// letter keeps no names, so the result is null with count 0.
ObHierListItem* OB_BUILD_HIERARCHY_LIST(ObContext* ctx, uint16_t* count, uint16_t system_class) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_LISTS, "ob_build_hierarchy_list");
  uint16_t mode = OB_SET_MODE(ctx, OB_MODE_LISTS);
  HierList l{ctx, SH_NEW_GRWBLK(ctx->storage, SH_GRWBLK_SIZES(20, sizeof(ObHierListItem)), ctx->temp_pool),
             SHHASH_NEW(kBuckets, OB_GET_CMPLIST_HASH_KEY, 1, 0, ctx->storage, ctx->temp_pool), 0};
  uint16_t letter = (uint8_t)obhl_letter(system_class);
  obcl_each_library(ctx, [&](const char* path) {
    ShList* names = ob_list_lib_entries(ctx, path, ".*");
    obcl_keep(ctx, names, obhl_kind, letter);
    for (ShListNode* n = names->first; n; n = n->next == names->first ? nullptr : n->next) {
      // An object already added as an ancestor keeps its first position, because the parent
      // indexes of its descendants refer to it.
      if (obhl_lookup(l, path, (const char*)n->item)) continue;
      obhl_add_object(l, path, (const char*)n->item);
      OB_CLEAR_UNLOCKED_GROUPS(ctx);
    }
    ob_free_name_list(ctx, names);
  });
  auto* items = (ObHierListItem*)obcl_finish(ctx, l.table, l.block, mode, count);
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_LISTS, "ob_build_hierarchy_list");
  return items;
}

void OB_FREE_HIERARCHY_LIST(ObContext* ctx, ObHierListItem* items, uint16_t count) {
  if (!items) return;
  // The name is the one string an item owns.
  for (uint16_t i = 0; i < count; ++i) KVSTG_FREE(ctx->storage, items[i].name);
  KVSTG_FREE(ctx->storage, items);
}

ObClassProblem* OB_VALIDATE_CLASS(ObContext* ctx, ObClassHandle cls, uint16_t* count) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_QUERY, "ob_validate_class");
  *count = 0;
  // The handle carries the group id in its low 16 bits and the class id in the high ones:
  // 0x80030005 is class 0x8003 of group 5. A low half of 0xFFFF becomes -1 and is refused below.
  int16_t gid = (int16_t)(cls & 0xFFFFu);
  uint16_t c = (uint16_t)(cls >> 16);
  ObClassProblem* r = nullptr;
  // A group already marked as validated gives null with count 0, the same answer as a run without
  // problems.
  if (gid >= 0 && gid < (int16_t)ctx->group_count && !ctx->group_table[gid].validated) {
    ObGroup* g = OB_GROUP_DATA_SRCH(ctx, gid);
    if (g) r = obval_run(ctx, g, c, count);
  }
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_QUERY, "ob_validate_class");
  return r;
}

ObClassProblem* ob_validate_group_classes(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t* count) {
  *count = 0;
  // Unlike OB_VALIDATE_CLASS this does not consult the group's own mark, so the group is examined
  // again; ancestors already marked are still skipped.
  return group ? obval_run(ctx, group, class_id, count) : nullptr;
}

}  // extern "C"
