// Engine start-up: the memory of the page cache.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Allocates the cache's memory: chunks of at most 0xF000 bytes until `bytes`
// are reached, the last one the remainder (a remainder below 0x400 bytes is
// not allocated; a failing allocation ends the series).  Each chunk begins
// with its 12-byte header (next chunk, start of free space just behind the
// header, size, 0).  The chain goes to cache_set_memory_list; the result is
// the total allocated.
uint32_t engine_size_cache(uint32_t bytes);
// Frees the chunks of engine_size_cache (at shut-down, after the cache was
// forgotten).
void engine_free_cache_memory(void);

#ifdef __cplusplus
}
#endif
