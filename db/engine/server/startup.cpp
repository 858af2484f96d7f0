// Engine start-up: the memory of the page cache.
#include "engine/server/startup.h"

#include <stdlib.h>

#include "engine/storage/cache.h"

namespace {

constexpr uint32_t CHUNK_MAX = 0xF000;
constexpr uint32_t CHUNK_MIN = 0x400;

CacheChunk* engine_chunks = nullptr;

}  // namespace

extern "C" uint32_t engine_size_cache(uint32_t bytes) {
  engine_free_cache_memory();
  CacheChunk** tail = &engine_chunks;
  uint32_t total = 0;
  while (total < bytes) {
    uint32_t size = bytes - total > CHUNK_MAX ? CHUNK_MAX : bytes - total;
    if (size < CHUNK_MIN) break;
    CacheChunk* chunk = static_cast<CacheChunk*>(malloc(size));
    if (!chunk) break;
    chunk->next = nullptr;
    chunk->free_start = reinterpret_cast<uint8_t*>(chunk) + sizeof(CacheChunk);
    chunk->size = (uint16_t)size;
    chunk->buffers = 0;
    *tail = chunk;
    tail = &chunk->next;
    total += size;
  }
  cache_set_memory_list(engine_chunks);
  return total;
}

extern "C" void engine_free_cache_memory(void) {
  while (engine_chunks) {
    CacheChunk* next = engine_chunks->next;
    free(engine_chunks);
    engine_chunks = next;
  }
}
