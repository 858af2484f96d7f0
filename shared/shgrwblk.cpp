// Growable blocks: fixed-size items in one data block that grows by a step.
#include "kvutil/shgrwblk.h"
#include "kvstgint.h"

#include <string.h>


namespace {

// Capacity x item size stays below this many bytes.
constexpr uint32_t kShGrwBlkLimit = 0x10000;

// A growth that the block cannot take ends as an exhausted allocation of the
// context does, except that retrying cannot make the block fit.
[[noreturn]] void shgrwblk_exhausted(StgContext* ctx) {
  kvstg_exhausted(ctx, 0);
  // The callers have no failure path after a growth, so they count on control not coming back from
  // kvstg_exhausted.
  __builtin_unreachable();
}

// Resizes the data block to `capacity` items, which must hold at least
// `needed` items and stay within the limit.
void shgrwblk_grow(StgContext* ctx, ShGrwBlk* block, uint32_t needed, uint32_t capacity,
                   StgPoolId pool) {
  // The 0xFFFF test comes before the product because it keeps the product within 32 bits. With
  // 16-byte items, 4095 items (65520 bytes) pass and 4096 (65536 bytes) do not. A zero step also
  // ends here for the single-item calls, since capacity then falls short of needed.
  if (capacity < needed || capacity > 0xFFFF || capacity * block->item_size >= kShGrwBlkLimit)
    shgrwblk_exhausted(ctx);
  // The data may move, so item addresses taken before a growth must not be used after it. On the
  // first growth data is still null.
  block->data = KVSTG_REALLOC(ctx, block->data, capacity * block->item_size, pool);
  block->capacity = static_cast<uint16_t>(capacity);
}

char* shgrwblk_item(const ShGrwBlk* block, uint32_t index) {
  return static_cast<char*>(block->data) + index * block->item_size;
}

}  // namespace

extern "C" void SH_GRWBLK_INIT(ShGrwBlk* block, uint32_t sizes) {
  if (!block) return;
  block->data = nullptr;
  block->capacity = 0;
  block->count = 0;
  // The high half of sizes is the step in items and the low half the item size in bytes:
  // 0x00080010 means 16-byte items, growing by 8.
  block->step = static_cast<uint16_t>(sizes >> 16);
  block->item_size = static_cast<uint16_t>(sizes & 0xFFFF);
}

extern "C" ShGrwBlk* SH_NEW_GRWBLK(StgContext* ctx, uint32_t sizes, StgPoolId pool) {
  if (!ctx) return nullptr;
  ShGrwBlk* block = static_cast<ShGrwBlk*>(KVSTG_ALLOC(ctx, sizeof(ShGrwBlk), pool));
  SH_GRWBLK_INIT(block, sizes);
  return block;
}

extern "C" void SH_ADD_TO_GRWBLK(StgContext* ctx, ShGrwBlk* block, const void* item,
                                 StgPoolId pool) {
  if (!block || !item) return;
  uint32_t count = block->count;
  if (block->capacity <= count)
    shgrwblk_grow(ctx, block, count + 1, uint32_t(block->capacity) + block->step, pool);
  memcpy(shgrwblk_item(block, count), item, block->item_size);
  block->count = static_cast<uint16_t>(count + 1);
}

extern "C" void SH_APPEND_TO_GRWBLK(StgContext* ctx, ShGrwBlk* block, const void* items,
                                    uint16_t k, StgPoolId pool) {
  if (!block || !items || k == 0) return;
  uint32_t count = block->count;
  uint32_t needed = count + k;
  if (needed > block->capacity) {
    // This must precede the division by step below.
    if (block->step == 0) shgrwblk_exhausted(ctx);
    uint32_t excess = needed - block->capacity;
    // With capacity 4, step 4 and needed 9, the excess of 5 takes two steps, giving 12. An exact
    // multiple gets one step more: needed 8 also gives 12.
    shgrwblk_grow(ctx, block, needed,
                  block->capacity + (excess / block->step + 1) * block->step, pool);
  }
  memcpy(shgrwblk_item(block, count), items, uint32_t(k) * block->item_size);
  block->count = static_cast<uint16_t>(needed);
}

extern "C" void SH_SET_GRWBLK_ITEM(StgContext* ctx, ShGrwBlk* block, uint16_t index,
                                   const void* item, StgPoolId pool) {
  if (!block || !item) return;
  // The new capacity counts from index, not from the old capacity: index 10 with step 4 gives 14.
  if (index >= block->capacity)
    shgrwblk_grow(ctx, block, uint32_t(index) + 1, uint32_t(index) + block->step, pool);
  if (index >= block->count) {
    // Skipped items must read as zeros, because they now fall below count. With count 3 and index
    // 6, items 3 to 5 are cleared and count becomes 7.
    memset(shgrwblk_item(block, block->count), 0,
           (uint32_t(index) - block->count) * block->item_size);
    block->count = static_cast<uint16_t>(index + 1);
  }
  memcpy(shgrwblk_item(block, index), item, block->item_size);
}

extern "C" void SH_GRWBLK_DELETE(StgContext* ctx, ShGrwBlk* block) {
  if (!block) return;
  KVSTG_FREE(ctx, block->data);
  KVSTG_FREE(ctx, block);
}

extern "C" void* SH_GRWBLK_CLOSE(StgContext* ctx, ShGrwBlk* block, uint16_t* count) {
  if (!block) {
    if (count) *count = 0;
    return nullptr;
  }
  // Ownership of the data passes to the caller; it is null if the block never grew.
  void* data = block->data;
  if (count) *count = block->count;
  KVSTG_FREE(ctx, block);
  return data;
}
