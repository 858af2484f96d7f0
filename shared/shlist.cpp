// Lists: a closed ring of nodes with one current position, in a storage
// context and pool.
#include "kvutil/shlist.h"

#include "win16/kernel.h"

namespace {

// The count is 16 bits wide: one more node after 65535 would wrap it to 0 and make a full list
// look empty.
constexpr uint16_t kShListMaxCount = 0xFFFF;

// The node keeps the item pointer itself, not a copy of what it points to. It belongs to no list
// until shlist_link attaches and counts it.
ShListNode* shlist_new_node(ShList* list, void* item) {
  ShListNode* node = static_cast<ShListNode*>(KVSTG_ALLOC(list->context, sizeof(ShListNode), list->pool));
  node->previous = node;
  node->next = node;
  node->item = item;
  return node;
}

// Links node next to anchor (before or after it), or as the only node of an
// empty list; the node becomes current and the count rises.  1.
int16_t shlist_link(ShList* list, ShListNode* node, ShListNode* anchor, bool before) {
  // The anchor is not read for an empty list, so callers may pass a null last or current node
  // here.
  if (!list->first) {
    node->previous = node;
    node->next = node;
    list->first = list->last = node;
  } else {
    // Both cases become an insertion behind previous. For N before B in the ring A, B, previous is
    // A, and the links end as A, N, B.
    ShListNode* previous = before ? anchor->previous : anchor;
    node->previous = previous;
    node->next = previous->next;
    // This must come before previous->next is overwritten, as it still needs the old successor.
    previous->next->previous = node;
    previous->next = node;
    // In the ring, the place before the first node is also the place after the last. Only first
    // and last tell the two apart, so they move according to the side asked for.
    if (before && anchor == list->first) list->first = node;
    if (!before && anchor == list->last) list->last = node;
  }
  list->current = node;
  ++list->count;
  return 1;
}

// Frees every node (and, with free_items, every item as a block of the
// list's context), then the list record.
void shlist_destroy(ShList* list, bool free_items) {
  ShListNode* node = list->first;
  while (node) {
    // The successor is read before the node is freed. The ring has no null end, so the walk must
    // stop at last or it would run into freed nodes.
    ShListNode* next = node == list->last ? nullptr : node->next;
    // Items must be separate blocks of this context; the same pointer stored twice would be freed
    // twice.
    if (free_items) KVSTG_FREE(list->context, node->item);
    KVSTG_FREE(list->context, node);
    node = next;
  }
  KVSTG_FREE(list->context, list);
}

// Makes node current and returns its item; nothing for an empty list.
void* shlist_go_to(ShList* list, ShListNode* node) {
  if (!node) return nullptr;
  list->current = node;
  return node->item;
}

// One node forwards or backwards; past the end (or with no current node)
// the position is cleared and 0 returned.
void* shlist_step(ShList* list, bool forward) {
  if (!list) return nullptr;
  // After the position is cleared, further steps in either direction return null until another
  // call sets a current node. A stored null item gives the same answer as the end.
  if (!list->current || list->current == (forward ? list->last : list->first)) {
    list->current = nullptr;
    return nullptr;
  }
  list->current = forward ? list->current->next : list->current->previous;
  return list->current->item;
}

int16_t shlist_text_compare(void* a, void* b) {
  return lstrcmp(static_cast<LPCSTR>(a), static_cast<LPCSTR>(b));
}

// The common body of the two sorts; sort(array, n) sorts the copied items.
template <class Sort>
void** shlist_sort(ShList* list, int16_t flags, Sort sort) {
  if (!list || list->count == 0) return nullptr;
  // Freeing the array while emptying the list would lose every item.
  if ((flags & SHLIST_SORT_FREE_ARRAY) && (flags & SHLIST_SORT_EMPTY) &&
      !(flags & SHLIST_SORT_REBUILD))
    return nullptr;
  // The number is saved because emptying the list resets count, and rebuilding raises it again.
  uint16_t n = list->count;
  void** array = static_cast<void**>(
      KVSTG_ALLOC(list->context, static_cast<uint32_t>(n) * sizeof(void*), list->pool));
  // A rebuild drops the old nodes as well, since SHLIST_INSERT makes new ones for the sorted
  // items.
  bool empty = flags & (SHLIST_SORT_REBUILD | SHLIST_SORT_EMPTY);
  ShListNode* node = list->first;
  for (uint16_t i = 0; i < n; ++i) {
    // Read before the node may be freed. In the last round it points back to the first node, but
    // the counted loop never follows it.
    ShListNode* next = node->next;
    array[i] = node->item;
    if (empty) KVSTG_FREE(list->context, node);
    node = next;
  }
  if (empty) {
    // The list must be truly empty before a rebuild, or SHLIST_INSERT would link to freed nodes.
    list->first = list->last = list->current = nullptr;
    list->count = 0;
  }
  sort(array, n);
  if (flags & SHLIST_SORT_REBUILD)
    for (uint16_t i = 0; i < n; ++i) SHLIST_INSERT(list, array[i]);
  // Null is therefore also the answer of a successful sort with this flag. Without it the caller
  // owns the array, a block of the list's context.
  if (flags & SHLIST_SORT_FREE_ARRAY) {
    KVSTG_FREE(list->context, array);
    return nullptr;
  }
  return array;
}

}  // namespace

extern "C" ShList* SHLIST_NEW(StgContext* ctx, StgPoolId pool) {
  if (!ctx) return nullptr;
  ShList* list = static_cast<ShList*>(KVSTG_ALLOC(ctx, sizeof(ShList), pool));
  list->first = list->last = list->current = nullptr;
  list->context = ctx;
  list->pool = pool;
  list->count = 0;
  return list;
}

extern "C" int16_t SHLIST_DELETE(ShList* list) {
  if (list) shlist_destroy(list, false);
  return 0;
}

extern "C" int16_t SHLIST_DELETEFREE(ShList* list) {
  if (list) shlist_destroy(list, true);
  return 0;
}

extern "C" int16_t SHLIST_INSERT(ShList* list, void* item) {
  if (!list || list->count == kShListMaxCount) return 0;
  ShListNode* node = shlist_new_node(list, item);
  return shlist_link(list, node, list->last, false);
}

// Takes over the node: a refusal for a missing position or a full list frees it through the list's
// context, so the caller must not use it afterwards.
extern "C" int16_t SHLIST_PUTAFTER(ShList* list, ShListNode* node) {
  if (!list || !node) return 0;
  if ((list->first && !list->current) || list->count == kShListMaxCount) {
    KVSTG_FREE(list->context, node);
    return 0;
  }
  return shlist_link(list, node, list->current, false);
}

extern "C" int16_t SHLIST_ADDAFTER(ShList* list, void* item) {
  if (!list) return 0;
  return SHLIST_PUTAFTER(list, shlist_new_node(list, item));
}

extern "C" int16_t SHLIST_INSERT_AT_CURR(ShList* list, void* item) {
  return SHLIST_ADDAFTER(list, item) ? 1 : 0;
}

extern "C" int16_t SHLIST_ADDBEFORE(ShList* list, void* item) {
  // All refusals are checked before the node is made, so none has to be freed.
  if (!list || (list->first && !list->current) || list->count == kShListMaxCount) return 0;
  return shlist_link(list, shlist_new_node(list, item), list->current, true);
}

// SHLIST_REMOVE; the node given back to the kept blocks or freed.
extern "C" void* SHLIST_REMOVE(ShList* list) { return shlist_remove_inline(list, 0); }
extern "C" void* shlist_remove_kept(ShList* list) { return shlist_remove_inline(list, 1); }
extern "C" int16_t shlist_insert_kept(ShList* list, void* item) { return shlist_insert_kept_inline(list, item); }

extern "C" void* SHLIST_GET_FIRST(ShList* list) {
  return list ? shlist_go_to(list, list->first) : nullptr;
}

extern "C" void* SHLIST_GET_LAST(ShList* list) { return shlist_last_inline(list); }

extern "C" void* SHLIST_GET_NEXT(ShList* list) { return shlist_step(list, true); }

extern "C" void* SHLIST_GET_PREV(ShList* list) { return shlist_step(list, false); }

extern "C" void* SHLIST_GET_CURR(ShList* list) {
  return list && list->current ? list->current->item : nullptr;
}

// Swaps the item in place and hands the old one back; the position and the node stay as they were.
extern "C" void* SHLIST_UPDATE(ShList* list, void* item) {
  if (!list || !list->current) return nullptr;
  void* old = list->current->item;
  list->current->item = item;
  return old;
}

extern "C" uint16_t SHLIST_GET_COUNT(ShList* list) { return shlist_count_inline(list); }

extern "C" ShListNode* SHLIST_GET_HANDLE(ShList* list) { return list ? list->current : nullptr; }

extern "C" ShListNode* SHLIST_CURR_NODE(ShList* list) { return SHLIST_GET_HANDLE(list); }

// The handle is stored unchecked: it must be null or a node still in this list. With
// SHLIST_GET_HANDLE it saves and restores a position.
extern "C" ShListNode* SHLIST_SET_CURRENT(ShList* list, ShListNode* handle) {
  if (!list) return nullptr;
  list->current = handle;
  return handle;
}

// Returns the last callback's result, or 1 for an empty list; a 0 stops the walk. The current
// position is not touched. The node is read again after the callback, which must not remove it.
extern "C" int16_t SHLIST_TRAVERSAL(ShList* list, void* user, ShTraverseFn callback) {
  if (!list || !callback) return 0;
  int16_t result = 1;
  for (ShListNode* node = list->first; node; node = node == list->last ? nullptr : node->next) {
    result = callback(node->item, user);
    if (!result) break;
  }
  return result;
}

extern "C" void** SHLIST_SORT(ShList* list, ShCompareFn comparer, int16_t flags) {
  ShCompareFn cmp = comparer ? comparer : shlist_text_compare;
  return shlist_sort(list, flags, [cmp](void** a, uint16_t n) { SH_HEAPSORT(a, n, cmp); });
}

extern "C" void** SHLIST_SORT_PARAM(ShList* list, void* param, ShCompareParamFn comparer,
                                    int16_t flags) {
  return shlist_sort(list, flags, [param, comparer](void** a, uint16_t n) {
    // SH_HEAPSORT_PARAM leaves the array unsorted when it has no comparer, so the text order must
    // be chosen here.
    if (comparer)
      SH_HEAPSORT_PARAM(param, a, n, comparer);
    else
      SH_HEAPSORT(a, n, shlist_text_compare);
  });
}
