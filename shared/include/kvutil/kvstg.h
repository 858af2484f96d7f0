// Storage contexts and pools: the private heaps of the runtime.
//
// Every block the runtime libraries use comes from a storage context, a heap
// built from global-memory chunks of 4, 8 or 16 KB in which every block
// belongs to a numbered pool, so that all blocks of a pool can be freed at
// once.  A block over 63996 bytes gets a global block of its own (a "huge"
// block).  Allocation never returns null: exhaustion unwinds to the context's
// catch buffer (Throw with 1) or asks the user to retry in an "Out of Memory"
// box, whose Cancel ends the program with "Insufficient memory to continue.".
//
// Context record (in a global block of its own, locked for its whole life):
//
//   off size field
//   0   4    chunk list head (null when none)
//   4   4    catch buffer to unwind to on exhaustion, or null
//   8   4    default pool (1 at creation)
//   12  4    next pool id that KVSTG_NEW_POOL hands out (2 at creation)
//   16  4    live blocks (signed)
//   20  4    peak chunks (signed)
//   24  4    chunks held; a huge block counts as one (signed)
//   28  2    chunk size of the chunk made last
//   30  2    global handle of this record
//   32  2    flags for GlobalAlloc/GlobalReAlloc of chunks
//   34  4    one empty chunk kept for reuse, or null
//
// Chunk (a locked global block), offsets from its start:
//
//   0   4    next chunk          4   4   previous chunk
//   8   4    pool id of every block in the chunk
//   12  2    global handle       14  2   free-list head (0 = none)
//   16  2    used blocks         18  2   no free block is larger than this
//                                        (a bound that lets first fit pass
//                                        the chunk without its free list)
//   20  ...  blocks; the last 2 bytes of a standard chunk are never handed out
//
// Block header, the 4 bytes before every address handed out:
//
//   0   2    block size with header, a multiple of 4; 64001 marks a huge block
//   2   2    used: offset of the header in the chunk, bit 15 = string block;
//            free: offset of the next free block (0 = end of the free list)
//
// A huge block of n bytes is a global block of n + 28 bytes that is a chunk of
// its own: free-list head 0, used count 1, n as 32 bits at offset 20, block
// header {64001, 24} at offset 24, data from offset 28.
#pragma once
#include <stdint.h>
#include "win16/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t StgPoolId;

#pragma pack(push, 1)
typedef struct StgContext {
  void* chunks;            // chunk list head
  LPCATCHBUF catch_buffer;  // unwind target on exhaustion, or null
  StgPoolId default_pool;
  StgPoolId next_pool;
  int32_t live_blocks;
  int32_t peak_chunks;
  int32_t chunk_count;
  uint16_t chunk_size;
  HGLOBAL own_handle;
  uint16_t alloc_flags;
  void* cached_chunk;
} StgContext;
#pragma pack(pop)

// What KVSTG_STAT reports.
typedef struct StgStat {
  uint32_t live_blocks;
  uint32_t peak_bytes;     // peak chunks x chunk size
  uint32_t current_bytes;  // chunks x chunk size
  uint32_t current_bytes2; // the same again
} StgStat;

// A new context (chunks GMEM_MOVEABLE); chunk size 0 means 4076.  Null when
// its record cannot be had.
StgContext* KVSTG_BEGIN(uint16_t chunk_size);
// The same with the flags used for the record and every chunk.
StgContext* KVSTG_BEGIN_ALLOCFLAGS(uint16_t chunk_size, uint16_t alloc_flags);
// Frees every chunk, the cached chunk and the record.
void KVSTG_END(StgContext* ctx);
// n usable bytes in the pool (0 = default pool); never null.
void* KVSTG_ALLOC(StgContext* ctx, uint32_t n, StgPoolId pool);
// A block of n bytes that records n in its last word (plain when n + 2 > 63996).
void* KVSTG_ALLOCSTRING(StgContext* ctx, uint32_t n, StgPoolId pool);
// A string block's n - 1 (0 for n = 0), else the text's length.
uint16_t KVSTG_ALLOCSTRINGLEN(const void* block);
// The block at n bytes in the pool, contents kept up to the smaller size; may
// move; null block = KVSTG_ALLOC.  A string block becomes a plain block.
void* KVSTG_REALLOC(StgContext* ctx, void* block, uint32_t n, StgPoolId pool);
// Frees one block; null is ignored.  Debug builds (KV_DEBUG_CHECKS) stop the
// program with a message when the block is free already or not of ctx.
void KVSTG_FREE(StgContext* ctx, void* block);
// Gives up every chunk of the pool (pool 0 as it stands, not the default).
void KVSTG_FREE_POOL(StgContext* ctx, StgPoolId pool);
StgPoolId KVSTG_NEW_POOL(StgContext* ctx);                          // next id, then + 1
StgPoolId KVSTG_DEFAULT_POOL(StgContext* ctx, StgPoolId pool);      // returns the previous
LPCATCHBUF KVSTG_SOS(StgContext* ctx, LPCATCHBUF catch_buffer);     // returns the previous
StgPoolId KVSTG_GET_POINTER_SUBPOOL(StgContext* ctx, const void* block);
// Usable size: a huge block's n, otherwise the block size less 4 (>= n).
uint32_t KVSTG_SIZE(StgContext* ctx, const void* block);
// Copy of a text with its NUL in a block of its length + 1 (null for null).
char* KVSTG_STRDUP(StgContext* ctx, const char* text, StgPoolId pool);
void KVSTG_STAT(StgContext* ctx, StgStat* out);
int16_t KVSTG_VALIDATE(StgContext* ctx, const void* block);  // always 1
// Writes the first 4076 bytes of each chunk in list order (pool 0: every
// chunk) to a new file; 1, or 0 when the file cannot be created.
int16_t KVSTG_WRITE_DEBUG(StgContext* ctx, StgPoolId pool, const char* file_name);

// Blocks kept for reuse while scripts run (routine activations and their
// copies of locals): kvstg_keep holds a block given back instead of freeing
// it, the last 32 of them beside the context record (the chunks, their free
// lists and every header stay as they are: a kept block is simply still in
// use); kvstg_alloc_kept hands out the last kept block of the same pool and
// block size, else what KVSTG_ALLOC gives; kvstg_release_kept frees every
// kept block (the run is over).  KVSTG_FREE_POOL forgets the kept blocks of
// its pool, KVSTG_END all of them.
void* kvstg_alloc_kept(StgContext* ctx, uint32_t n, StgPoolId pool);
void kvstg_keep(StgContext* ctx, void* block);
void kvstg_release_kept(StgContext* ctx);
// Debug builds: stops the program as KVSTG_FREE does when the block is free
// already or not of the context (nothing in other builds).
void kvstg_check_given(StgContext* ctx, void* block);

// The kept blocks, newest last: each one's block size (with its header) and
// pool.  The context's global block holds, after the record, the address of
// its chunk index (at 40) and the address of this set (at 44).
#define KVSTG_KEPT_MAX 32
#define KVSTG_KEPT_SET_AT 44
typedef struct StgKeptSet {
  uint32_t count;
  uint32_t sizes[KVSTG_KEPT_MAX];
  StgPoolId pools[KVSTG_KEPT_MAX];
  void* blocks[KVSTG_KEPT_MAX];
} StgKeptSet;

static inline StgKeptSet* kvstg_kept_set(StgContext* ctx) {
  StgKeptSet* set;
  __builtin_memcpy(&set, (const char*)ctx + KVSTG_KEPT_SET_AT, sizeof set);
  return set;
}

// kvstg_alloc_kept and kvstg_keep with their usual cases inline (a kept
// block of the size and pool at hand; a block given back while the set has
// room); every other case is the call.  Debug builds (KV_DEBUG_CHECKS)
// check a block given back as KVSTG_FREE does (kvstg_check_given).
static inline void* kvstg_take_kept(StgContext* ctx, uint32_t n, StgPoolId pool) {
  StgKeptSet* set = kvstg_kept_set(ctx);
  if (set->count && n <= 63996u && pool < ctx->next_pool) {
    uint32_t size = ((n + 3u) & ~3u) + 4u;
    StgPoolId p = pool ? pool : ctx->default_pool;
    for (uint32_t i = set->count; i-- > 0;) {
      if (set->sizes[i] != size || set->pools[i] != p) continue;
      void* block = set->blocks[i];
      uint32_t last = --set->count;
      set->sizes[i] = set->sizes[last];
      set->pools[i] = set->pools[last];
      set->blocks[i] = set->blocks[last];
      return block;
    }
  }
  return kvstg_alloc_kept(ctx, n, pool);
}
static inline void kvstg_give_kept(StgContext* ctx, void* block) {
  StgKeptSet* set = kvstg_kept_set(ctx);
  if (block && set->count < KVSTG_KEPT_MAX) {
#ifdef KV_DEBUG_CHECKS
    kvstg_check_given(ctx, block);
#endif
    uint16_t header[2];  // block size, link (own offset | string flag)
    __builtin_memcpy(header, (const char*)block - 4, sizeof header);
    if (header[0] != 64001u && !(header[1] & 0x8000u)) {
      StgPoolId pool;  // the chunk's pool, at 8 from the chunk's start
      __builtin_memcpy(&pool, (const char*)block - 4 - (header[1] & 0x7FFFu) + 8, sizeof pool);
      uint32_t at = set->count++;
      set->sizes[at] = header[0];
      set->pools[at] = pool;
      set->blocks[at] = block;
      return;
    }
  }
  kvstg_keep(ctx, block);
}

// KVSTG_ALLOC / KVSTG_FREE, or their kept forms when kept is set.
static inline void* kvstg_alloc_maybe_kept(StgContext* ctx, uint32_t n, StgPoolId pool, int kept) {
  return kept ? kvstg_take_kept(ctx, n, pool) : KVSTG_ALLOC(ctx, n, pool);
}
static inline void kvstg_free_maybe_keep(StgContext* ctx, void* block, int kept) {
  if (kept) kvstg_give_kept(ctx, block);
  else KVSTG_FREE(ctx, block);
}

#ifdef __cplusplus
}
#endif
