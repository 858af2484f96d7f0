// Value vectors.
#include "engine/query/valvec.h"

#include "engine/storage/memheap.h"

extern "C" ValueVector* vec_alloc(const void* owner, uint16_t n) {
  ValueVector* v = static_cast<ValueVector*>(
      mem_alloc(owner, MEM_TAG_VECTOR, (uint16_t)(sizeof(uint16_t) + n * sizeof(struct Value*))));
  v->count = n;
  return v;
}

// Scans back from the end, so null gaps before the last value stay inside: count 4 with entries 2
// and 3 null gives entries + 8, and an all-null vector gives entries itself.
extern "C" uint8_t* vec_used_end(ValueVector* vector) {
  uint16_t used = vector->count;
  while (used > 0 && vec_get(vector, (uint16_t)(used - 1)) == nullptr) used--;
  return vector->entries + 4 * used;
}
