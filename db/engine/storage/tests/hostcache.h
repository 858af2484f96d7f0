// A page cache over chunks of host memory, for the storage tests and the
// storage benchmarks (no test framework here).
#pragma once
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "engine/storage/cache.h"

namespace hostcache {

// A cache of `chunk_count` chunks of `per_chunk` buffers of 2^exponent bytes;
// the chunks are appended to `chunks` (the caller frees them after cache_reset).
inline void start(std::vector<void*>& chunks, uint8_t exponent, int chunk_count, int per_chunk) {
  size_t page = size_t{1} << exponent;
  size_t size = static_cast<size_t>(per_chunk + 1) * page;
  CacheChunk* list = nullptr;
  for (int i = 0; i < chunk_count; ++i) {
    void* mem = aligned_alloc(page, size);
    chunks.push_back(mem);
    auto* c = static_cast<CacheChunk*>(mem);
    c->next = list;
    c->free_start = static_cast<uint8_t*>(mem) + sizeof(CacheChunk);
    c->size = static_cast<uint16_t>(size);
    c->buffers = 0;
    list = c;
  }
  page_set_size(exponent, 0);
  cache_set_memory_list(list);
  cache_init();
}

}  // namespace hostcache
