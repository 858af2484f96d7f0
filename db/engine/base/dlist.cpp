// Circular doubly-linked lists.
#include "engine/base/dlist.h"

// Splices nodes through neighbour pointers alone; the head is itself a node of the ring, so no
// linking step needs a test for either end.
extern "C" void dlist_init(void* head) {
  DListNode* h = static_cast<DListNode*>(head);
  h->next = h;
  h->prev = h;
}

extern "C" void dlist_insert_after(void* where, void* node) {
  DListNode* w = static_cast<DListNode*>(where);
  DListNode* n = static_cast<DListNode*>(node);
  n->next = w->next;
  n->prev = w;
  // Reads w->next while it still names the old successor, so it must precede the next line.
  w->next->prev = n;
  w->next = n;
}

extern "C" void dlist_unlink(void* node) {
  DListNode* n = static_cast<DListNode*>(node);
  n->prev->next = n->next;
  n->next->prev = n->prev;
  n->next = n;
  n->prev = n;
}

extern "C" void* dlist_take_last(void* head) {
  DListNode* h = static_cast<DListNode*>(head);
  if (h->prev == h) return nullptr;
  DListNode* last = h->prev;
  dlist_unlink(last);
  return last;
}
