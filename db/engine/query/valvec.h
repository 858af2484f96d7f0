// Value vectors: a 16-bit count followed by one pointer per entry (null = no
// value); a table's row vector runs parallel to its column list.  Vectors
// are heap blocks of tag 3, whose layout the heaps' reload fix-up knows.
//
//   Offset  Size  Field
//   0       2     count n
//   2       4n    the entries
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

struct Value;

#pragma pack(push, 1)
typedef struct ValueVector {
  uint16_t count;
  uint8_t entries[4];  // count far pointers; they lie unaligned: use vec_get and vec_set
} ValueVector;
#pragma pack(pop)
static_assert(offsetof(ValueVector, entries) == 2, "entries follow the count word");

// A vector of n empty entries in the owner's heap (tag 3).
ValueVector* vec_alloc(const void* owner, uint16_t n);
// Just past the last non-empty entry (the address of that entry slot).
uint8_t* vec_used_end(ValueVector* vector);

#ifdef __cplusplus
}
#endif

// Entry i of a vector.
static inline struct Value* vec_get(const ValueVector* v, uint16_t i) {
  struct Value* p;
  memcpy(&p, v->entries + 4 * i, sizeof p);
  return p;
}
static inline void vec_set(ValueVector* v, uint16_t i, struct Value* value) {
  memcpy(v->entries + 4 * i, &value, sizeof value);
}
