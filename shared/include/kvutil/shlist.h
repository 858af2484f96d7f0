// Lists: the standard container of the runtime libraries.
//
// A ShList is a closed ring of doubly linked nodes holding 32-bit items
// (usually far pointers) with one current position; iteration, insertion and
// removal all work through it.  The list record and its nodes are blocks of a
// storage context and pool.  The list owns its nodes, never its items (except
// SHLIST_DELETEFREE, which frees them as blocks of the list's context).
// Other libraries read first, last, current and count, and a node's item and
// next, directly.
//
// ShList (22 bytes):
//
//   off size field
//   0   4    first node, null when the list is empty
//   4   4    last node
//   8   4    current node, null when there is no current position
//   12  4    storage context of the nodes
//   16  4    pool of the nodes
//   20  2    count of items (at most 65535: an insertion past that is refused)
//
// ShListNode (12 bytes):
//
//   0   4    previous node (the first node's previous is the last)
//   4   4    next node (the last node's next is the first)
//   8   4    the caller's item
//
// Every function accepts a null list and then returns 0 doing nothing.
// Comparers and callbacks return a 16-bit value; the default comparer of the
// sorts is lstrcmp over the items read as NUL-terminated texts.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "kvutil/kvstg.h"
#include "kvutil/shsort.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct ShListNode {
  struct ShListNode* previous;
  struct ShListNode* next;
  void* item;
} ShListNode;

typedef struct ShList {
  ShListNode* first;
  ShListNode* last;
  ShListNode* current;
  StgContext* context;
  StgPoolId pool;
  uint16_t count;
} ShList;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ShListNode) == 12, "ShListNode is 12 bytes");
static_assert(offsetof(ShListNode, previous) == 0 && offsetof(ShListNode, next) == 4 &&
                  offsetof(ShListNode, item) == 8,
              "ShListNode layout");
static_assert(sizeof(ShList) == 22, "ShList is 22 bytes");
static_assert(offsetof(ShList, first) == 0 && offsetof(ShList, last) == 4 &&
                  offsetof(ShList, current) == 8 && offsetof(ShList, context) == 12 &&
                  offsetof(ShList, pool) == 16 && offsetof(ShList, count) == 20,
              "ShList layout");
#endif

// Called with each item and the caller's value; 0 stops a traversal.
typedef int16_t (*ShTraverseFn)(void* item, void* user);

// Flags of SHLIST_SORT and SHLIST_SORT_PARAM.
#define SHLIST_SORT_REBUILD 1     // rebuild the list in sorted order
#define SHLIST_SORT_FREE_ARRAY 2  // free the sorted array and return null
#define SHLIST_SORT_EMPTY 4       // empty the list (the array holds the items)

ShList* SHLIST_NEW(StgContext* ctx, StgPoolId pool);
int16_t SHLIST_DELETE(ShList* list);
int16_t SHLIST_DELETEFREE(ShList* list);
int16_t SHLIST_INSERT(ShList* list, void* item);
int16_t SHLIST_INSERT_AT_CURR(ShList* list, void* item);
int16_t SHLIST_ADDAFTER(ShList* list, void* item);
int16_t SHLIST_PUTAFTER(ShList* list, ShListNode* node);
int16_t SHLIST_ADDBEFORE(ShList* list, void* item);
void* SHLIST_REMOVE(ShList* list);
// SHLIST_INSERT and SHLIST_REMOVE whose node comes from and goes back to the
// storage context's kept blocks (kvstg_alloc_kept / kvstg_keep): the run
// stacks of running scripts.
int16_t shlist_insert_kept(ShList* list, void* item);
void* shlist_remove_kept(ShList* list);
void* SHLIST_GET_FIRST(ShList* list);
void* SHLIST_GET_LAST(ShList* list);
void* SHLIST_GET_NEXT(ShList* list);
void* SHLIST_GET_PREV(ShList* list);
void* SHLIST_GET_CURR(ShList* list);
void* SHLIST_UPDATE(ShList* list, void* item);
uint16_t SHLIST_GET_COUNT(ShList* list);
ShListNode* SHLIST_GET_HANDLE(ShList* list);
ShListNode* SHLIST_CURR_NODE(ShList* list);
ShListNode* SHLIST_SET_CURRENT(ShList* list, ShListNode* handle);
int16_t SHLIST_TRAVERSAL(ShList* list, void* user, ShTraverseFn callback);
// The sorted array of count items in the list's context and pool, which the
// caller frees; null for an empty list, with flag 2, or when the flags are
// refused (2 and 4 without 1 would lose every item: refused, list unchanged).
void** SHLIST_SORT(ShList* list, ShCompareFn comparer, int16_t flags);
void** SHLIST_SORT_PARAM(ShList* list, void* param, ShCompareParamFn comparer, int16_t flags);

// What SHLIST_GET_LAST, SHLIST_GET_COUNT, shlist_insert_kept and the
// removals do, inline for the run stacks of running scripts (the calls above
// are these same forms).
static inline void* shlist_last_inline(ShList* list) {
  if (!list || !list->last) return 0;
  list->current = list->last;
  return list->last->item;
}
static inline uint16_t shlist_count_inline(const ShList* list) { return list ? list->count : 0; }
static inline int16_t shlist_insert_kept_inline(ShList* list, void* item) {
  if (!list || list->count == 0xFFFFu) return 0;
  ShListNode* node = (ShListNode*)kvstg_take_kept(list->context, sizeof(ShListNode), list->pool);
  ShListNode* last = list->last;
  if (!list->first) {
    node->previous = node;
    node->next = node;
    list->first = node;
  } else {
    node->previous = last;
    node->next = last->next;
    last->next->previous = node;
    last->next = node;
  }
  list->last = node;
  node->item = item;
  list->current = node;
  ++list->count;
  return 1;
}
// Removes the current node (its node freed, or given back to the kept
// blocks when kept is set); its item, null without a current node.
static inline void* shlist_remove_inline(ShList* list, int kept) {
  if (!list || !list->current) return 0;
  ShListNode* c = list->current;
  if (list->first == list->last) {
    list->first = list->last = 0;
    list->current = 0;
  } else if (c == list->first) {
    list->first = c->next;
    list->current = c->next;
  } else if (c == list->last) {
    list->last = c->previous;
    list->current = 0;
  } else {
    list->current = c->next;
  }
  c->previous->next = c->next;
  c->next->previous = c->previous;
  void* item = c->item;
  if (kept) kvstg_give_kept(list->context, c);
  else KVSTG_FREE(list->context, c);
  --list->count;
  return item;
}

#ifdef __cplusplus
}
#endif
