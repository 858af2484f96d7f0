// The cache memory of engine start-up.
#include "engine/server/startup.h"

#include <gtest/gtest.h>

#include "engine/storage/cache.h"

namespace {

TEST(StartupTest, CacheMemoryComesInChunks) {
  // 0x20000 bytes split into two chunks of 0xF000, together 0x1E000, and a last one of 0x2000;
  // 0x400 bytes still make a chunk, 0x3FF make none.
  struct Case {
    uint32_t bytes;
    uint32_t total;
    std::vector<uint16_t> sizes;
  } cases[] = {
      {0x20000, 0x20000, {0xF000, 0xF000, 0x2000}},
      {0xF3FF, 0xF000, {0xF000}},  // a remainder below 0x400 is dropped
      {0x400, 0x400, {0x400}},
      {0x3FF, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine_size_cache(c.bytes), c.total);
    std::vector<uint16_t> sizes;
    for (CacheChunk* k = cache_memory_list(); k; k = k->next) {
      sizes.push_back(k->size);
      EXPECT_EQ(k->free_start, (uint8_t*)k + 12);
      EXPECT_EQ(k->buffers, 0);
    }
    EXPECT_EQ(sizes, c.sizes) << c.bytes;
  }
  engine_free_cache_memory();
  // Clearing the list head leaves the cache no pointer to the chunks just freed.
  cache_set_memory_list(nullptr);
}

}  // namespace
