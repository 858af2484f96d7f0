// obliblst: the application's library list and the default application
// object (ob/obliblst.h).
#include "ob/obliblst.h"

#include <string.h>
#include <strings.h>

#include "ob/oballoc.h"
#include "ob/objapi.h"
#include "ob/oblibsym.h"
#include "ob/obgrplst.h"

namespace {

// The record that the owner of the library-path mirror sets in the context:
// the path block of OB_GET_LIBLIST in its first field, its count in its
// seventh word.
#pragma pack(push, 1)
struct ObLibPathMirror {
  char** paths;       // 0: block in the form of OB_GET_LIBLIST's result
  uint8_t owner[8];   // 4: the owner's own words, left alone
  uint16_t count;     // 12: the block's count
};
#pragma pack(pop)
// These numbers hold only with 4-byte pointers: 4 + 8 puts count at 12, and its two bytes make 14.
// A build with wider pointers stops here.
static_assert(sizeof(ObLibPathMirror) == 14 && offsetof(ObLibPathMirror, count) == 12,
              "library-path mirror layout");

// A node id + 1 item of a node's group list.
inline void* oblib_group_item(int16_t group_id) {
  // The added 1 keeps group 0 from being stored as a null item: id 0 is held as 1, id 7 as 8, and
  // oblib_item_group takes the 1 off again.
  return (void*)(uintptr_t)(uint16_t)(group_id + 1);
}
inline int16_t oblib_item_group(void* item) { return (int16_t)((uint16_t)(uintptr_t)item - 1); }

void oblib_refresh_mirror(ObContext* ctx) {
  auto* mirror = (ObLibPathMirror*)ctx->libpath_mirror;
  if (!mirror) return;
  // The old block goes before the new one is built, so pointers into it must not be kept across a
  // change of the list.
  OB_FREE_MEMORY(ctx, mirror->paths);
  uint16_t count = 0;
  mirror->paths = OB_GET_LIBLIST(ctx, &count);
  mirror->count = count;
}

// Unlinks the list node that holds the library node and returns it.
void oblib_unlink(ShList* list, ShListNode* handle) {
  // SHLIST_REMOVE acts on the current node, so the handle is made current first. Only the list
  // node goes; the item stays valid, and callers insert it elsewhere.
  SHLIST_SET_CURRENT(list, handle);
  SHLIST_REMOVE(list);
}

// The list node whose item is the first library node of that kind, else null.
ShListNode* oblib_first_of_kind(ShList* list, uint16_t kind) {
  ShListNode* h = list->first;
  for (uint16_t i = 0; h && i < list->count; i++, h = h->next)
    if (((ObLibNode*)h->item)->kind == kind) return h;
  return nullptr;
}

// Bridges two forms: ob_find_lib_node returns the library node, while oblib_unlink needs the list
// node that holds it.
ShListNode* oblib_handle_of(ShList* list, ObLibNode* node) {
  ShListNode* h = list->first;
  for (uint16_t i = 0; h && i < list->count; i++, h = h->next)
    if (h->item == node) return h;
  return nullptr;
}

bool oblib_has_locked_group(ObContext* ctx, ObLibNode* node) {
  ShListNode* h = node->groups ? node->groups->first : nullptr;
  for (uint16_t i = 0; h && i < node->groups->count; i++, h = h->next)
    if (OB_IS_GROUP_LOCKED(ctx, oblib_item_group(h->item))) return true;
  return false;
}

}  // namespace

extern "C" {

ObLibNode* ob_new_lib_node(ObContext* ctx, ShList* list, const char* path, uint16_t kind) {
  auto* node = (ObLibNode*)KVSTG_ALLOC(ctx->storage, sizeof(ObLibNode), ctx->perm_pool);
  node->kind = kind;
  node->path = OBSTRDUP(ctx, path ? path : "", ctx->perm_pool);
  node->groups = SHLIST_NEW(ctx->storage, ctx->perm_pool);
  node->name_cache = nullptr;
  SHLIST_INSERT(list, node);
  // The mirror is built from the context's list, which need not be the list given here. A node
  // added to a list still under construction does not show until OB_SET_LIBLIST switches lists and
  // refreshes again.
  oblib_refresh_mirror(ctx);
  return node;
}

ObLibNode* ob_find_lib_node(ObContext* ctx, const char* path, ShList* list) {
  (void)ctx;
  if (!path || !list) return nullptr;
  const char* slash = strrchr(path, '\\');
  const char* file = slash ? slash + 1 : path;
  ShListNode* h = list->first;
  for (uint16_t i = 0; h && i < list->count; i++, h = h->next) {
    auto* node = (ObLibNode*)h->item;
    // Case is ignored, and a node matches by the full path or by the file part alone. Searching
    // for lib\tools.x finds a node named tools.x, but searching for tools.x does not find
    // lib\tools.x. The first match in list order wins.
    if (node->path && (!strcasecmp(node->path, path) || !strcasecmp(node->path, file))) return node;
  }
  return nullptr;
}

// Takes the id off the node's list only; the entry in the group table is not touched.
void ob_remove_lib_group(ObLibNode* node, int16_t group_id) {
  if (!node || !node->groups) return;
  ShList* groups = node->groups;
  ShListNode* h = groups->first;
  for (uint16_t i = 0; h && i < groups->count; i++, h = h->next)
    if (h->item == oblib_group_item(group_id)) {
      oblib_unlink(groups, h);
      return;
    }
}

void ob_free_lib_node(ObContext* ctx, ObLibNode* node, ObGroupEntry* table) {
  if (!node) return;
  // The last recorded group goes first.
  while (SHLIST_GET_COUNT(node->groups)) {
    int16_t id = oblib_item_group(SHLIST_GET_LAST(node->groups));
    SHLIST_REMOVE(node->groups);
    // With a null table, or an id outside it, the loop just empties the list.
    if (!table || id < 0 || (uint16_t)id >= ctx->group_count) continue;
    ObGroupEntry* entry = &table[id];
    // A group whose entry now names another library belongs to that one and must not be dropped
    // with this node.
    if (entry->lib != node) continue;
    entry->lib = nullptr;  // already off this node's list
    // A group with the typedef lock outlives its library; its entry stays in the table with no
    // library, and OB_MGR_TERMINATE drops it.
    if (entry->lock != OB_LOCK_TYPEDEF) ob_drop_group_entry(ctx, table, id);
  }
  SHLIST_DELETE(node->groups);
  ob_free_name_list(ctx, node->name_cache);
  KVSTG_FREE(ctx->storage, node->path);
  KVSTG_FREE(ctx->storage, node);
}

void ob_free_liblist(ObContext* ctx, ShList* list, ObGroupEntry* table) {
  if (!list) return;
  while (SHLIST_GET_COUNT(list)) {
    auto* node = (ObLibNode*)SHLIST_GET_FIRST(list);
    // The node leaves the list before it is freed, so the list does not hold a dead node while
    // groups are being dropped.
    SHLIST_REMOVE(list);
    ob_free_lib_node(ctx, node, table);
  }
  SHLIST_DELETE(list);
}

ShList* ob_new_liblist(ObContext* ctx) {
  ShList* list = SHLIST_NEW(ctx->storage, ctx->perm_pool);
  ob_new_lib_node(ctx, list, OB_TYPES_LIBRARY, OB_LIB_SYSTEM);
  return list;
}

ShList* ob_copy_liblist(ObContext* new_ctx, ShList* list) {
  ShList* copy = SHLIST_NEW(new_ctx->storage, new_ctx->perm_pool);
  ShListNode* h = list ? list->first : nullptr;
  for (uint16_t i = 0; h && i < list->count; i++, h = h->next) {
    auto* node = (ObLibNode*)h->item;
    // Only path and kind are carried over. The copy starts without groups or cached names, as
    // group ids index the other context's table.
    ob_new_lib_node(new_ctx, copy, node->path, node->kind);
  }
  return copy;
}

void ob_clear_liblist_caches(ObContext* ctx) {
  ShList* list = ctx->liblist;
  ShListNode* h = list ? list->first : nullptr;
  for (uint16_t i = 0; h && i < list->count; i++, h = h->next) {
    auto* node = (ObLibNode*)h->item;
    ob_free_name_list(ctx, node->name_cache);
    // Must be nulled, or ob_free_lib_node would free the same name list again.
    node->name_cache = nullptr;
  }
}

// The first call builds the list; later calls replace it but move the nodes that remain, with
// their groups and caches. With types, A and B in force, the paths B and C give types, B, C: B is
// moved, C is new and A is freed, unless it is recorded and has a locked group.
void OB_SET_LIBLIST(ObContext* ctx, char** paths, uint16_t count) {
  if (!ctx->liblist) {
    ctx->liblist = ob_new_liblist(ctx);
    for (uint16_t i = 0; paths && i < count; i++)
      if (paths[i]) ob_new_lib_node(ctx, ctx->liblist, paths[i], OB_LIB_LISTED);
    return;
  }
  // An empty request leaves the present list as it is; it does not clear it.
  if (count == 0 || !paths) return;
  ShList* old = ctx->liblist;
  ShList* list = SHLIST_NEW(ctx->storage, ctx->perm_pool);
  if (ShListNode* types = oblib_first_of_kind(old, OB_LIB_SYSTEM)) {
    ObLibNode* node = (ObLibNode*)types->item;
    // The types library is moved before the given paths are handled, so it stays at the head and
    // is not among the leftovers freed below.
    oblib_unlink(old, types);
    SHLIST_INSERT(list, node);
  } else {
    ob_new_lib_node(ctx, list, OB_TYPES_LIBRARY, OB_LIB_SYSTEM);
  }
  for (uint16_t i = 0; i < count; i++) {
    if (!paths[i]) continue;
    ObLibNode* node = ob_find_lib_node(ctx, paths[i], old);
    if (node) {
      // A library that had only been recorded becomes a listed one once the caller names it.
      node->kind = OB_LIB_LISTED;
      oblib_unlink(old, oblib_handle_of(old, node));
      SHLIST_INSERT(list, node);
    } else {
      ob_new_lib_node(ctx, list, paths[i], OB_LIB_LISTED);
    }
  }
  // Libraries that left the list lose their groups, except a recorded one
  // that holds a locked group: it stays at the end.
  while (SHLIST_GET_COUNT(old)) {
    auto* node = (ObLibNode*)SHLIST_GET_FIRST(old);
    SHLIST_REMOVE(old);
    // The lock protects recorded libraries only; a listed one that was left out goes even with a
    // locked group.
    if (node->kind == OB_LIB_RECORDED && oblib_has_locked_group(ctx, node))
      SHLIST_INSERT(list, node);
    else
      ob_free_lib_node(ctx, node, ctx->group_table);
  }
  SHLIST_DELETE(old);
  ctx->liblist = list;
  // The mirror names the list now in force, not the one it replaced.
  oblib_refresh_mirror(ctx);
}

// Returns one block with the pointers in front and the strings behind them, so a single
// OB_FREE_MEMORY releases it. The types library is left out: a list holding nothing else gives a
// block with count 0, while an empty list gives null.
char** OB_GET_LIBLIST(ObContext* ctx, uint16_t* count) {
  *count = 0;
  ShList* list = ctx->liblist;
  uint16_t nodes = SHLIST_GET_COUNT(list);
  if (nodes == 0) return nullptr;
  uint32_t size = 0;
  ShListNode* h = list->first;
  // Each node is given its text, a terminator and a 4-byte pointer: "a.x" and "bc.x" need 8 + 9 =
  // 17 bytes, with the text starting at byte 8. Nodes skipped later are counted too, so the block
  // may be larger than its contents.
  for (uint16_t i = 0; i < nodes; i++, h = h->next)
    size += (uint32_t)strlen(((ObLibNode*)h->item)->path) + 1 + 4;
  char** block = (char**)KVSTG_ALLOC(ctx->storage, size, ctx->temp_pool);
  // Nodes that are skipped leave unused pointers after the last path; zeroing makes them null.
  memset(block, 0, 4u * nodes);
  char* text = (char*)(block + nodes);
  uint16_t n = 0;
  h = list->first;
  for (uint16_t i = 0; i < nodes; i++, h = h->next) {
    auto* node = (ObLibNode*)h->item;
    if (node->kind != OB_LIB_LISTED && node->kind != OB_LIB_RECORDED) continue;
    size_t len = strlen(node->path) + 1;
    memcpy(text, node->path, len);
    block[n++] = text;
    text += len;
  }
  *count = n;
  return block;
}

// Both old strings are freed before the arguments are read, so neither argument may point to the
// context's own strings. A null object name leaves appl_name null.
void OB_SET_DEFAULT_APPL(ObContext* ctx, const char* library, const char* object_name) {
  KVSTG_FREE(ctx->storage, ctx->appl_name);
  KVSTG_FREE(ctx->storage, ctx->appl_library);
  ctx->appl_name = nullptr;
  ctx->appl_library = OBSTRDUP(ctx, library, ctx->perm_pool);
  if (object_name) {
    size_t n = strlen(object_name);
    // The extra 5 bytes are the four characters of the suffix and the terminator: "main" takes 4 +
    // 5 = 9 bytes and becomes "main.apl".
    ctx->appl_name = (char*)KVSTG_ALLOCSTRING(ctx->storage, (uint32_t)n + 5, ctx->perm_pool);
    memcpy(ctx->appl_name, object_name, n);
    memcpy(ctx->appl_name + n, ".apl", 5);
  }
}

}  // extern "C"
