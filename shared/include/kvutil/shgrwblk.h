// Growable blocks: an array of fixed-size items that grows by a fixed step.
//
// The items live in one data block resized with KVSTG_REALLOC in the storage
// context and pool that each call names.  Capacity x item size stays below
// 65536 bytes: a growth that would pass it (or that cannot make room, as with
// a step of 0) takes the storage context's exhaustion path, as an exhausted
// allocation does (the catch buffer, else the "Out of Memory" box).
//
// ShGrwBlk (12 bytes):
//
//   off size field
//   0   4    data: the items, null until the first growth
//   4   2    step: items added to the capacity per growth
//   6   2    capacity: items the data block holds
//   8   2    count: items in use
//   10  2    item size in bytes
//
// The packed size word of SH_GRWBLK_INIT and SH_NEW_GRWBLK carries the step
// in its high 16 bits and the item size in its low 16 bits.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "kvutil/kvstg.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct ShGrwBlk {
  void* data;
  uint16_t step;
  uint16_t capacity;
  uint16_t count;
  uint16_t item_size;
} ShGrwBlk;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ShGrwBlk) == 12, "ShGrwBlk is 12 bytes");
static_assert(offsetof(ShGrwBlk, data) == 0 && offsetof(ShGrwBlk, step) == 4 &&
                  offsetof(ShGrwBlk, capacity) == 6 && offsetof(ShGrwBlk, count) == 8 &&
                  offsetof(ShGrwBlk, item_size) == 10,
              "ShGrwBlk layout");
#endif

#define SH_GRWBLK_SIZES(step, item_size) (((uint32_t)(uint16_t)(step) << 16) | (uint16_t)(item_size))

void SH_GRWBLK_INIT(ShGrwBlk* block, uint32_t sizes);
ShGrwBlk* SH_NEW_GRWBLK(StgContext* ctx, uint32_t sizes, StgPoolId pool);
void SH_ADD_TO_GRWBLK(StgContext* ctx, ShGrwBlk* block, const void* item, StgPoolId pool);
void SH_APPEND_TO_GRWBLK(StgContext* ctx, ShGrwBlk* block, const void* items, uint16_t k,
                         StgPoolId pool);
// Items between the old count and the index are zero-filled.
void SH_SET_GRWBLK_ITEM(StgContext* ctx, ShGrwBlk* block, uint16_t index, const void* item,
                        StgPoolId pool);
void SH_GRWBLK_DELETE(StgContext* ctx, ShGrwBlk* block);
// Frees the record only; returns the data block (the caller's now) and its count.
void* SH_GRWBLK_CLOSE(StgContext* ctx, ShGrwBlk* block, uint16_t* count);

#ifdef __cplusplus
}
#endif
