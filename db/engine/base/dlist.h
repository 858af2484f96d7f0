// Circular doubly-linked lists of records whose first two pointers are next
// and previous.  A head is such a record too; an empty list's head points at
// itself both ways.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DListNode {
  struct DListNode* next;
  struct DListNode* prev;
} DListNode;

// Makes the head an empty list.
void dlist_init(void* head);
// Links the node in right after the given head or node.
void dlist_insert_after(void* where, void* node);
// Takes the node out of its list by joining its neighbours; the node is left
// linked to itself.
void dlist_unlink(void* node);
// Unlinks and returns the node before the head (the last of the list), or
// null when the list is empty (the head linked to itself).
void* dlist_take_last(void* head);

#ifdef __cplusplus
}
#endif
