// Storage contexts and pools: first-fit heaps of 4, 8 and 16 KB global-memory
// chunks, one pool per chunk, huge blocks in global blocks of their own, and
// one emptied 4 KB chunk kept back for reuse.
#include "kvutil/kvstg.h"
#include "kvstgint.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "win16/user.h"

#include <vector>

#ifdef KV_DEBUG_CHECKS
#include <map>
#endif

static_assert(sizeof(StgContext) == 38, "storage context record is 38 bytes");
static_assert(offsetof(StgContext, chunks) == 0);
static_assert(offsetof(StgContext, catch_buffer) == 4);
static_assert(offsetof(StgContext, default_pool) == 8);
static_assert(offsetof(StgContext, next_pool) == 12);
static_assert(offsetof(StgContext, live_blocks) == 16);
static_assert(offsetof(StgContext, peak_chunks) == 20);
static_assert(offsetof(StgContext, chunk_count) == 24);
static_assert(offsetof(StgContext, chunk_size) == 28);
static_assert(offsetof(StgContext, own_handle) == 30);
static_assert(offsetof(StgContext, alloc_flags) == 32);
static_assert(offsetof(StgContext, cached_chunk) == 34);
static_assert(sizeof(StgStat) == 16);

namespace {

#pragma pack(push, 1)
// The header of every chunk (and of every huge block).
struct StgChunk {
  StgChunk* next;      // 0: next chunk, null at the end
  StgChunk* prev;      // 4: previous chunk, null at the head
  StgPoolId pool;      // 8: pool of every block in the chunk
  HGLOBAL handle;      // 12: global handle of the chunk
  uint16_t free_head;  // 14: offset of the first free block, 0 when none
  uint16_t used;       // 16: used blocks
  uint16_t largest;    // 18: no free block of the chunk is larger (a bound
                       //     kept so that first fit skips chunks unread),
                       //     mirrored in the context's chunk index
};
// The 4 bytes in front of every block.
struct StgBlock {
  uint16_t size;  // with this header; kHugeMark for a huge block
  uint16_t link;  // used: own offset | kStringFlag; free: next free offset
};
#pragma pack(pop)
static_assert(sizeof(StgChunk) == 20);
static_assert(offsetof(StgChunk, pool) == 8);
static_assert(offsetof(StgChunk, handle) == 12);
static_assert(offsetof(StgChunk, free_head) == 14);
static_assert(offsetof(StgChunk, used) == 16);
static_assert(offsetof(StgChunk, largest) == 18);
static_assert(sizeof(StgBlock) == 4);

constexpr uint32_t kHugeLimit = 63996;    // larger requests get a huge block
constexpr uint16_t kHugeMark = 64001;     // block size of a huge block
constexpr uint16_t kStringFlag = 0x8000;  // used-block link: string block
constexpr uint16_t kOffsetMask = 0x7FFF;
constexpr uint32_t kChunkHeader = 20;
constexpr uint32_t kChunkOverhead = 22;   // header + the 2 bytes never handed out
constexpr uint32_t kHugeOverhead = 28;    // chunk header, size, block header
constexpr uint16_t kDefaultChunkSize = 4076;
constexpr uint32_t kCachedChunkSize = 4096;
constexpr uint32_t kDumpBytes = 4076;

inline StgBlock* block_at(StgChunk* c, uint32_t off) {
  return reinterpret_cast<StgBlock*>(reinterpret_cast<char*>(c) + off);
}
inline StgBlock* header_of(const void* p) {
  return reinterpret_cast<StgBlock*>(const_cast<char*>(static_cast<const char*>(p)) - 4);
}
inline StgChunk* chunk_of(StgBlock* b) {
  return reinterpret_cast<StgChunk*>(reinterpret_cast<char*>(b) - (b->link & kOffsetMask));
}
inline uint32_t& huge_size(StgChunk* c) {
  return *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(c) + kChunkHeader);
}

// ---- The chunk index -----------------------------------------------------------
// Beside the context record, in the same global block, a pointer to a host
// index of the context's chunks: one node per chunk, linked in the order of
// the chunk list, with the chunk's pool, the bound on its largest free block
// and, once its free list has grown long, a bitmap of the offsets of its free
// blocks with a max tree of the free blocks' sizes by 128-byte span.  First
// fit walks these compact nodes instead of the chunk headers spread over the
// chunks' memory, and reads a chunk only when its bound fits; in a chunk with
// a bitmap the tree leads straight to the first free block (in offset order)
// that is large enough, and a freed block finds its place in the
// offset-ordered free list from the bitmap, neither walking the list.  The
// chunk list, the headers and every free list stay exactly as they are.
// What first fit reads of every chunk it passes, kept apart and small so that
// a walk over many chunks stays in the processor's caches.
struct ChunkWalk {
  int32_t next;      // the next node in chunk-list order, -1 at the end
  uint16_t largest;  // the chunk header's bound
  StgPoolId pool;    // of every block in the chunk
};
struct ChunkNode {
  StgChunk* chunk;
  uint16_t words;       // of the bitmap; a summary word for every 32 follows them
  uint32_t bytes;       // of the chunk; 0 for a huge block
  int32_t prev;         // the previous node in chunk-list order, -1 at the head
  uint32_t* free_bits;  // bit k: a free block at offset 4k, null while the free
                        // list is short; summary bit j: bitmap word j is not 0
  uint16_t* best;       // with the bitmap: a max tree over the 128-byte spans
                        // of the chunk (leaf j at leaves + j: the largest free
                        // block that starts in span j, 0 when none; node i the
                        // larger of nodes 2i and 2i + 1; node 1 the chunk's
                        // largest free block)
  uint16_t leaves;      // a power of two, at least words
};

inline void bit_set(ChunkNode& e, uint32_t off) {
  uint32_t w = off >> 7;
  e.free_bits[w] |= 1u << ((off >> 2) & 31);
  e.free_bits[e.words + (w >> 5)] |= 1u << (w & 31);
}
inline void bit_clear(ChunkNode& e, uint32_t off) {
  uint32_t w = off >> 7;
  if (!(e.free_bits[w] &= ~(1u << ((off >> 2) & 31)))) e.free_bits[e.words + (w >> 5)] &= ~(1u << (w & 31));
}

// The highest set bit of `bits` below bit `below` (0-31) of word `at` of an
// array, searched down to word 0; -1 when none.
inline int32_t highest_below(const uint32_t* array, int32_t at, uint32_t below) {
  uint32_t bits = below ? array[at] & ((1u << below) - 1) : 0;
  while (!bits) {
    if (--at < 0) return -1;
    bits = array[at];
  }
  return at * 32 + 31 - __builtin_clz(bits);
}

// The offset of the last free block before `off`, 0 when none.
inline uint32_t free_before(const ChunkNode& e, uint32_t off) {
  uint32_t w = off >> 7, below = (off >> 2) & 31;
  uint32_t bits = below ? e.free_bits[w] & ((1u << below) - 1) : 0;
  if (bits) return (w * 32 + 31 - static_cast<uint32_t>(__builtin_clz(bits))) * 4;
  int32_t word = highest_below(e.free_bits + e.words, static_cast<int32_t>(w >> 5), w & 31);
  if (word < 0) return 0;
  return (static_cast<uint32_t>(word) * 32 + 31 - static_cast<uint32_t>(__builtin_clz(e.free_bits[word]))) * 4;
}

// Span w's leaf made anew from the free blocks that start in it, and the
// nodes above it.
inline void span_refresh(ChunkNode& e, uint32_t w) {
  uint32_t largest = 0;
  for (uint32_t bits = e.free_bits[w]; bits; bits &= bits - 1) {
    uint32_t off = (w * 32 + static_cast<uint32_t>(__builtin_ctz(bits))) * 4;
    uint16_t size;
    memcpy(&size, reinterpret_cast<char*>(e.chunk) + off, 2);
    if (size > largest) largest = size;
  }
  uint32_t i = e.leaves + w;
  if (e.best[i] == largest) return;
  e.best[i] = static_cast<uint16_t>(largest);
  for (i >>= 1; i; i >>= 1) {
    uint16_t m = e.best[2 * i] > e.best[2 * i + 1] ? e.best[2 * i] : e.best[2 * i + 1];
    if (e.best[i] == m) break;
    e.best[i] = m;
  }
}
// A free block of `size` bytes now starts in the span of `off`.
inline void span_raise(ChunkNode& e, uint32_t off, uint32_t size) {
  for (uint32_t i = e.leaves + (off >> 7); i && e.best[i] < size; i >>= 1) e.best[i] = static_cast<uint16_t>(size);
}

// The offset of the first free block (in offset order) of at least `need`
// bytes, 0 when the chunk has none.
inline uint32_t first_fitting(const ChunkNode& e, uint32_t need) {
  if (e.best[1] < need) return 0;
  uint32_t i = 1;
  while (i < e.leaves) i = e.best[2 * i] >= need ? 2 * i : 2 * i + 1;
  uint32_t w = i - e.leaves;
  for (uint32_t bits = e.free_bits[w];; bits &= bits - 1) {
    uint32_t off = (w * 32 + static_cast<uint32_t>(__builtin_ctz(bits))) * 4;
    uint16_t size;
    memcpy(&size, reinterpret_cast<char*>(e.chunk) + off, 2);
    if (size >= need) return off;
  }
}

// A free list walked past this many blocks gets its bitmap: 16 in a 4 KB
// chunk, 4 in a larger one (a heap of 10^5 blocks or more, whose chunks are
// mostly out of the processor's caches, where every block passed is a miss).
constexpr int kBitmapWalk = 16;
constexpr int kBitmapWalkLarge = 4;

// The bitmap and size tree after a free: the block freed at `freed` now
// lies in the free block at `at` of `size` bytes (at < freed when it joined
// the free block before it), which also took in the free block at `joined`
// (0: none).
__attribute__((noinline)) void bits_after_free(ChunkNode& e, uint32_t freed, uint32_t at, uint32_t size,
                                               uint32_t joined) {
  if (at == freed) bit_set(e, freed);
  if (joined) bit_clear(e, joined);
  if (!e.best) return;
  if (joined && (joined >> 7) != (at >> 7)) span_refresh(e, joined >> 7);
  span_raise(e, at, size);
}

// The chunk's bitmap and max tree made anew from its free list.
void bits_make(ChunkNode& e) {
  delete[] e.free_bits;
  e.words = static_cast<uint16_t>((e.bytes + 127) / 128);
  // Chunks of 4 KB (small heaps, whose chunks stay in the processor's
  // caches) walk their short free lists: no tree to keep up.
  uint32_t leaves = 0;
  if (e.bytes > kCachedChunkSize)
    for (leaves = 1; leaves < e.words;) leaves *= 2;
  e.leaves = static_cast<uint16_t>(leaves);
  uint32_t summary = (e.words + 31u) / 32;
  e.free_bits = new uint32_t[e.words + summary + leaves]();  // the tree's 2 x leaves words last
  e.best = leaves ? reinterpret_cast<uint16_t*>(e.free_bits + e.words + summary) : nullptr;
  for (uint32_t o = e.chunk->free_head; o; o = block_at(e.chunk, o)->link) {
    bit_set(e, o);
    if (!leaves) continue;
    uint16_t& leaf = e.best[leaves + (o >> 7)];
    if (block_at(e.chunk, o)->size > leaf) leaf = block_at(e.chunk, o)->size;
  }
  for (uint32_t i = leaves; i > 1;) {
    --i;
    e.best[i] = e.best[2 * i] > e.best[2 * i + 1] ? e.best[2 * i] : e.best[2 * i + 1];
  }
}

// Blocks kept for reuse, each with its pool and block size (StgKeptSet,
// kvutil/kvstg.h).
constexpr uint32_t kKeptMax = KVSTG_KEPT_MAX;

// Takes kept entry i out of the set (the newest takes its place).
void kept_remove(StgKeptSet& k, uint32_t i) {
  uint32_t last = --k.count;
  k.sizes[i] = k.sizes[last];
  k.pools[i] = k.pools[last];
  k.blocks[i] = k.blocks[last];
}

struct ChunkIndex {
  StgKeptSet kept{};
  std::vector<ChunkNode> nodes;
  std::vector<ChunkWalk> walk;  // beside nodes, one for one
  std::vector<int32_t> spare;  // node slots free for reuse
  std::vector<int32_t> by_handle;  // a chunk's node by its global handle, -1: none
  int32_t head = -1;
  ~ChunkIndex() {
    for (ChunkNode& e : nodes) delete[] e.free_bits;
  }
};

#ifdef KV_DEBUG_CHECKS
using ChunkMap = std::map<uintptr_t, uint32_t>;
#endif
struct StgContextExt {
  StgContext rec;
  ChunkIndex* index;
  StgKeptSet* kept;  // the index's kept set, for the inline forms of kvutil/kvstg.h
#ifdef KV_DEBUG_CHECKS
  ChunkMap* chunks;
#endif
};
static_assert(offsetof(StgContextExt, kept) == KVSTG_KEPT_SET_AT, "kvstg_kept_set finds the kept set's address there");
inline ChunkIndex& chunk_index(StgContext* ctx) { return *reinterpret_cast<StgContextExt*>(ctx)->index; }

inline int32_t node_of(StgContext* ctx, StgChunk* c) { return chunk_index(ctx).by_handle[c->handle]; }

// A new chunk of `bytes` at the head of the list gets its node at the head.
void index_push_head(StgContext* ctx, StgChunk* c, uint32_t bytes, bool huge) {
  ChunkIndex& x = chunk_index(ctx);
  int32_t n;
  if (!x.spare.empty()) {
    n = x.spare.back();
    x.spare.pop_back();
  } else {
    n = static_cast<int32_t>(x.nodes.size());
    x.nodes.emplace_back();
    x.walk.emplace_back();
  }
  x.nodes[n] = ChunkNode{c, 0, huge ? 0 : bytes, -1, nullptr, nullptr, 0};
  x.walk[n] = ChunkWalk{x.head, c->largest, c->pool};
  if (x.head >= 0) x.nodes[x.head].prev = n;
  x.head = n;
  if (x.by_handle.size() <= c->handle) x.by_handle.resize(c->handle + 1u, -1);
  x.by_handle[c->handle] = n;
}

inline void index_unlink(ChunkIndex& x, int32_t n) {
  int32_t prev = x.nodes[n].prev, next = x.walk[n].next;
  if (prev >= 0) x.walk[prev].next = next;
  else x.head = next;
  if (next >= 0) x.nodes[next].prev = prev;
}

void index_remove(StgContext* ctx, StgChunk* c) {
  ChunkIndex& x = chunk_index(ctx);
  int32_t n = x.by_handle[c->handle];
  index_unlink(x, n);
  x.by_handle[c->handle] = -1;
  delete[] x.nodes[n].free_bits;
  x.nodes[n].free_bits = nullptr;
  x.nodes[n].best = nullptr;
  x.spare.push_back(n);
}

void index_move_to_head(ChunkIndex& x, int32_t n) {
  if (x.head == n) return;
  index_unlink(x, n);
  x.nodes[n].prev = -1;
  x.walk[n].next = x.head;
  x.nodes[x.head].prev = n;
  x.head = n;
}

// A chunk that moved in memory (its handle was `from`) keeps its node.
void index_moved(StgContext* ctx, HGLOBAL from, StgChunk* to, uint32_t bytes, bool huge) {
  ChunkIndex& x = chunk_index(ctx);
  int32_t n = x.by_handle[from];
  x.by_handle[from] = -1;
  if (x.by_handle.size() <= to->handle) x.by_handle.resize(to->handle + 1u, -1);
  x.by_handle[to->handle] = n;
  x.nodes[n].chunk = to;
  x.walk[n].pool = to->pool;
  x.walk[n].largest = to->largest;
  x.nodes[n].bytes = huge ? 0 : bytes;  // a bitmap is made anew by the caller, once the free list is set
}

inline void set_largest(ChunkIndex& x, int32_t n, StgChunk* c, uint32_t largest) {
  c->largest = static_cast<uint16_t>(largest);
  x.walk[n].largest = static_cast<uint16_t>(largest);
}

// ---- Debug checks of double and foreign frees -------------------------------
// Debug builds keep, beside the context record in its global block, a host map
// of the context's chunk addresses to their byte counts: a block handed back is
// first placed in one of them (never read outside), then its header and the
// chunk's free list tell a used block from one freed already.
#ifdef KV_DEBUG_CHECKS
inline ChunkMap& debug_chunks(StgContext* ctx) { return *reinterpret_cast<StgContextExt*>(ctx)->chunks; }
inline void debug_add(StgContext* ctx, StgChunk* c, uint32_t bytes) {
  debug_chunks(ctx)[reinterpret_cast<uintptr_t>(c)] = bytes;
}
inline void debug_remove(StgContext* ctx, StgChunk* c) { debug_chunks(ctx).erase(reinterpret_cast<uintptr_t>(c)); }

[[noreturn]] void debug_stop(const char* text) { FatalAppExit(0, text); }

// Stops the program unless `p` is a used block of this context.
void debug_check_block(StgContext* ctx, const void* p, const char* freed_twice, const char* foreign) {
  ChunkMap& m = debug_chunks(ctx);
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  auto it = m.upper_bound(a);
  if (it == m.begin()) debug_stop(foreign);
  --it;
  uintptr_t start = it->first;
  uint32_t bytes = it->second;
  if (a - start < kChunkHeader + 4 || a - start > bytes) debug_stop(foreign);
  StgChunk* c = reinterpret_cast<StgChunk*>(start);
  uint32_t off = static_cast<uint32_t>(a - start - 4);
  StgBlock* b = block_at(c, off);
  if (b->size == kHugeMark) {
    if (off != kChunkHeader + 4 || (b->link & kOffsetMask) != off) debug_stop(foreign);
    if (c->free_head != 0) debug_stop(freed_twice);
    return;
  }
  // A free block at or around this offset means the block was freed already.
  for (uint32_t o = c->free_head; o != 0 && o <= off; o = block_at(c, o)->link) {
    if (off < o + block_at(c, o)->size) debug_stop(freed_twice);
  }
  if ((b->link & kOffsetMask) != off || b->size < 4 || (b->size & 3) || off + b->size > bytes)
    debug_stop(foreign);
}
#define KVSTG_DEBUG_CHECK(ctx, p, what)                                         \
  debug_check_block(ctx, p, what ": block freed twice",                        \
                    what ": block not in this storage context")
#else
inline void debug_add(StgContext*, StgChunk*, uint32_t) {}
inline void debug_remove(StgContext*, StgChunk*) {}
#define KVSTG_DEBUG_CHECK(ctx, p, what) ((void)0)
#endif

// ---- Exhaustion --------------------------------------------------------------
void stg_exhausted(StgContext* ctx) { kvstg_exhausted(ctx, 1); }

// A locked global block of `bytes` (64-bit so that no size wraps), retried
// through the exhaustion rules until it is had.
void* stg_global_block(StgContext* ctx, uint64_t bytes, HGLOBAL* handle) {
  for (;;) {
    if (bytes <= UINT32_MAX) {
      HGLOBAL h = GlobalAlloc(ctx->alloc_flags, static_cast<DWORD>(bytes));
      if (h) {
        void* p = GlobalLock(h);
        if (p) {
          *handle = h;
          return p;
        }
        GlobalFree(h);
      }
    }
    stg_exhausted(ctx);
  }
}

// Resizes the locked global block of chunk `c` to `bytes`; the old block stays
// as it was while a retry is asked for.
StgChunk* stg_global_resize(StgContext* ctx, StgChunk* c, uint64_t bytes) {
  const HGLOBAL h = c->handle;
  for (;;) {
    if (bytes <= UINT32_MAX) {
      GlobalUnlock(h);
      HGLOBAL nh = GlobalReAlloc(h, static_cast<DWORD>(bytes), ctx->alloc_flags);
      if (nh) {
        StgChunk* moved = static_cast<StgChunk*>(GlobalLock(nh));
        moved->handle = nh;
        return moved;
      }
      GlobalLock(h);  // unchanged, and locked again as before
    }
    stg_exhausted(ctx);
  }
}

inline void stg_count_chunk(StgContext* ctx) {
  if (++ctx->chunk_count > ctx->peak_chunks) ctx->peak_chunks = ctx->chunk_count;
}

inline void stg_push_head(StgContext* ctx, StgChunk* c) {
  StgChunk* head = static_cast<StgChunk*>(ctx->chunks);
  c->prev = nullptr;
  c->next = head;
  if (head) head->prev = c;
  ctx->chunks = c;
}

inline void stg_unlink(StgContext* ctx, StgChunk* c) {
  if (c->prev) c->prev->next = c->next;
  else ctx->chunks = c->next;
  if (c->next) c->next->prev = c->prev;
}

// After a chunk moved in memory: its neighbours and the head follow it.
inline void stg_relink(StgContext* ctx, StgChunk* c) {
  if (c->prev) c->prev->next = c;
  else ctx->chunks = c;
  if (c->next) c->next->prev = c;
}

// Pool 0 is the default pool; a pool at or above the next id raises it.
inline StgPoolId stg_pool(StgContext* ctx, StgPoolId pool) {
  if (pool >= ctx->next_pool) ctx->next_pool = pool + 1;
  return pool ? pool : ctx->default_pool;
}

// Resizes a chunk that holds one block to `bytes` (huge or large blocks
// resized in place) and gives it the pool; the list follows it if it moved.
StgChunk* stg_resize_chunk(StgContext* ctx, StgChunk* c, uint64_t bytes, StgPoolId pool, bool huge) {
  const HGLOBAL old = c->handle;
  StgChunk* moved = stg_global_resize(ctx, c, bytes);
  debug_remove(ctx, c);
  debug_add(ctx, moved, static_cast<uint32_t>(bytes));
  moved->pool = stg_pool(ctx, pool);
  stg_relink(ctx, moved);
  index_moved(ctx, old, moved, static_cast<uint32_t>(bytes), huge);
  return moved;
}

// A new chunk for a block of `need` bytes in `pool`, at the head of the list.
StgChunk* stg_new_chunk(StgContext* ctx, uint32_t need, StgPoolId pool) {
  StgChunk* c;
  uint32_t bytes;
  if (ctx->cached_chunk && need < kCachedChunkSize - kChunkOverhead) {
    c = static_cast<StgChunk*>(ctx->cached_chunk);
    ctx->cached_chunk = nullptr;
    ctx->chunk_size = kCachedChunkSize;
    bytes = kCachedChunkSize;
  } else {
    uint16_t size = ctx->live_blocks >= 200000 ? 16384 : ctx->live_blocks >= 100000 ? 8192 : 4096;
    bytes = need >= size - kChunkOverhead ? need + kChunkOverhead : size;
    HGLOBAL h;
    c = static_cast<StgChunk*>(stg_global_block(ctx, bytes, &h));
    c->handle = h;
    ctx->chunk_size = size;
  }
  debug_add(ctx, c, bytes);
  stg_count_chunk(ctx);
  c->pool = pool;
  c->used = 0;
  c->free_head = kChunkHeader;
  StgBlock* b = block_at(c, kChunkHeader);
  b->size = static_cast<uint16_t>(bytes - kChunkOverhead);
  c->largest = b->size;
  b->link = 0;
  stg_push_head(ctx, c);
  index_push_head(ctx, c, bytes, false);
  return c;
}

// Gives a chunk up: off the list, then cached (one 4 KB chunk) or freed.
void stg_give_up(StgContext* ctx, StgChunk* c) {
  ctx->live_blocks -= c->used;
  if (--ctx->chunk_count == 0) ctx->live_blocks = 0;
  stg_unlink(ctx, c);
  index_remove(ctx, c);
  debug_remove(ctx, c);
  DWORD size = GlobalSize(c->handle);
  if (!ctx->cached_chunk && size >= 4096 && size <= 4196) {
    ctx->cached_chunk = c;
    return;
  }
  HGLOBAL h = c->handle;
  GlobalUnlock(h);
  GlobalFree(h);
}

void* stg_huge_alloc(StgContext* ctx, uint32_t n, StgPoolId pool) {
  HGLOBAL h;
  StgChunk* c = static_cast<StgChunk*>(stg_global_block(ctx, uint64_t{n} + kHugeOverhead, &h));
  debug_add(ctx, c, n + kHugeOverhead);
  stg_count_chunk(ctx);
  ++ctx->live_blocks;
  c->pool = pool;
  c->handle = h;
  c->used = 1;
  c->free_head = 0;
  c->largest = 0;
  huge_size(c) = n;
  StgBlock* b = block_at(c, kChunkHeader + 4);
  b->size = kHugeMark;
  b->link = kChunkHeader + 4;
  stg_push_head(ctx, c);
  index_push_head(ctx, c, 0, true);
  return reinterpret_cast<char*>(c) + kHugeOverhead;
}

// Takes `need` bytes from the free block at `off` of chunk `c` (node `e` of
// the index), whose predecessor in the free list is at `prev` (0: the list
// head).
inline void* stg_take(StgContext* ctx, StgChunk* c, ChunkNode& e, uint32_t prev, uint32_t off, uint32_t need) {
  StgBlock* b = block_at(c, off);
  uint16_t follow = b->link;
  if (e.free_bits) bit_clear(e, off);
  if (b->size >= need + 4) {
    uint32_t rest = off + need;
    StgBlock* r = block_at(c, rest);
    r->size = static_cast<uint16_t>(b->size - need);
    r->link = follow;
    follow = static_cast<uint16_t>(rest);
    if (e.free_bits) bit_set(e, rest);
  }
  if (prev) block_at(c, prev)->link = follow;
  else c->free_head = follow;
  if (e.best) {
    span_refresh(e, off >> 7);
    uint32_t rest = off + need;  // the rest of a split block may start in the next span
    if (follow == rest && (rest >> 7) != (off >> 7)) span_raise(e, rest, block_at(c, rest)->size);
  }
  b->size = static_cast<uint16_t>(need);
  b->link = static_cast<uint16_t>(off);
  ++c->used;
  ++ctx->live_blocks;
  return reinterpret_cast<char*>(b) + 4;
}

inline uint32_t stg_usable(StgBlock* b) {
  return b->size == kHugeMark ? huge_size(chunk_of(b)) : b->size - 4u;
}

// First fit along the free list of the chunk of node n: the first free
// block of at least need bytes taken, or null with the chunk's bound set to
// its largest free block.  Counted (a chunk larger than 4 KB), a walk past
// kBitmapWalkLarge blocks gives the chunk its bitmap and size tree.
template <bool kCounted>
void* stg_walk_fit(StgContext* ctx, ChunkIndex& x, int32_t n, uint32_t need) {
  ChunkNode& e = x.nodes[n];
  StgChunk* c = e.chunk;
  uint32_t prev = 0, largest = 0;
  int walked = 0;
  for (uint32_t off = c->free_head; off;) {
    StgBlock* b = block_at(c, off);
    if (b->size >= need) {
      void* p = stg_take(ctx, c, e, prev, off, need);
      if (kCounted && walked >= kBitmapWalkLarge) bits_make(e);
      return p;
    }
    if (b->size > largest) largest = b->size;
    prev = off;
    off = b->link;
    if (kCounted) ++walked;
  }
  set_largest(x, n, c, largest);  // now known exactly
  if (kCounted && walked >= kBitmapWalkLarge) bits_make(e);
  return nullptr;
}

StgContext* stg_begin(uint16_t chunk_size, uint16_t flags) {
  const DWORD record = sizeof(StgContextExt);
  HGLOBAL h = GlobalAlloc(flags, record);
  if (!h) return nullptr;
  StgContext* ctx = static_cast<StgContext*>(GlobalLock(h));
  if (!ctx) {
    GlobalFree(h);
    return nullptr;
  }
  ctx->chunks = nullptr;
  ctx->catch_buffer = nullptr;
  ctx->default_pool = 1;
  ctx->next_pool = 2;
  ctx->live_blocks = 0;
  ctx->peak_chunks = 0;
  ctx->chunk_count = 0;
  ctx->chunk_size = chunk_size ? chunk_size : kDefaultChunkSize;
  ctx->own_handle = h;
  ctx->alloc_flags = flags;
  ctx->cached_chunk = nullptr;
  reinterpret_cast<StgContextExt*>(ctx)->index = new ChunkIndex();
  reinterpret_cast<StgContextExt*>(ctx)->kept = &reinterpret_cast<StgContextExt*>(ctx)->index->kept;
#ifdef KV_DEBUG_CHECKS
  reinterpret_cast<StgContextExt*>(ctx)->chunks = new ChunkMap();
#endif
  return ctx;
}

void stg_free_global(void* p) {
  HGLOBAL h = static_cast<StgChunk*>(p)->handle;
  GlobalUnlock(h);
  GlobalFree(h);
}

}  // namespace

extern "C" {

StgContext* KVSTG_BEGIN(uint16_t chunk_size) { return stg_begin(chunk_size, GMEM_MOVEABLE); }

StgContext* KVSTG_BEGIN_ALLOCFLAGS(uint16_t chunk_size, uint16_t alloc_flags) {
  return stg_begin(chunk_size, alloc_flags);
}

void KVSTG_END(StgContext* ctx) {
  if (!ctx) return;
  for (StgChunk* c = static_cast<StgChunk*>(ctx->chunks); c;) {
    StgChunk* next = c->next;
    stg_free_global(c);
    c = next;
  }
  if (ctx->cached_chunk) stg_free_global(ctx->cached_chunk);
  delete reinterpret_cast<StgContextExt*>(ctx)->index;
#ifdef KV_DEBUG_CHECKS
  delete reinterpret_cast<StgContextExt*>(ctx)->chunks;
#endif
  HGLOBAL h = ctx->own_handle;
  GlobalUnlock(h);
  GlobalFree(h);
}

void* KVSTG_ALLOC(StgContext* ctx, uint32_t n, StgPoolId pool) {
  pool = stg_pool(ctx, pool);
  if (n > kHugeLimit) return stg_huge_alloc(ctx, n, pool);
  uint32_t need = ((n + 3) & ~3u) + 4;
  if (!ctx->chunks || int32_t(need) >= int32_t{ctx->chunk_size} - int32_t{kChunkOverhead}) {
    StgChunk* c = stg_new_chunk(ctx, need, pool);
    ChunkIndex& x = chunk_index(ctx);
    return stg_take(ctx, c, x.nodes[x.head], 0, kChunkHeader, need);
  }
  ChunkIndex& x = chunk_index(ctx);
  const ChunkWalk* walk = x.walk.data();  // nothing below adds a node before the walk ends
  for (int32_t n = x.head; n >= 0; n = walk[n].next) {
    if (walk[n].largest < need || walk[n].pool != pool) continue;
    ChunkNode& e = x.nodes[n];
    StgChunk* c = e.chunk;
    if (e.best) {  // the first fitting block from the chunk's max tree
      if (uint32_t off = first_fitting(e, need)) return stg_take(ctx, c, e, free_before(e, off), off, need);
      set_largest(x, n, c, e.best[1]);  // now known exactly
      continue;
    }
    void* p = e.bytes > kCachedChunkSize ? stg_walk_fit<true>(ctx, x, n, need) : stg_walk_fit<false>(ctx, x, n, need);
    if (p) return p;
  }
  StgChunk* c = stg_new_chunk(ctx, need, pool);
  return stg_take(ctx, c, x.nodes[x.head], 0, kChunkHeader, need);
}

void* KVSTG_ALLOCSTRING(StgContext* ctx, uint32_t n, StgPoolId pool) {
  if (uint64_t{n} + 2 > kHugeLimit) return KVSTG_ALLOC(ctx, n, pool);
  char* p = static_cast<char*>(KVSTG_ALLOC(ctx, n + 2, pool));
  StgBlock* b = header_of(p);
  b->link |= kStringFlag;
  uint16_t len = static_cast<uint16_t>(n);
  memcpy(reinterpret_cast<char*>(b) + b->size - 2, &len, 2);
  return p;
}

uint16_t KVSTG_ALLOCSTRINGLEN(const void* block) {
  if (!block) return 0;
  StgBlock* b = header_of(block);
  if (b->size != kHugeMark && (b->link & kStringFlag)) {
    uint16_t n;
    memcpy(&n, reinterpret_cast<char*>(b) + b->size - 2, 2);
    return n ? static_cast<uint16_t>(n - 1) : 0;
  }
  return static_cast<uint16_t>(strlen(static_cast<const char*>(block)));
}

void KVSTG_FREE(StgContext* ctx, void* block) {
  if (!block) return;
  KVSTG_DEBUG_CHECK(ctx, block, "KVSTG_FREE");
  StgBlock* b = header_of(block);
  b->link &= kOffsetMask;
  uint32_t off = b->link;
  StgChunk* c = chunk_of(b);
  ChunkIndex& x = chunk_index(ctx);
  int32_t n = node_of(ctx, c);
  ChunkNode& e = x.nodes[n];
  // Into the free list in offset order, after the last free block before it.
  uint32_t prev = 0, next = c->free_head;
  bool long_list = false;
  if (e.free_bits) {
    prev = free_before(e, off);
    if (prev) next = block_at(c, prev)->link;
  } else {
    int walked = 0;
    for (; next && next < off; ++walked) {
      prev = next;
      next = block_at(c, next)->link;
    }
    long_list = walked > kBitmapWalk || (walked > kBitmapWalkLarge && e.bytes > kCachedChunkSize);
  }
  b->link = static_cast<uint16_t>(next);
  if (prev) block_at(c, prev)->link = static_cast<uint16_t>(off);
  else c->free_head = static_cast<uint16_t>(off);
  --ctx->live_blocks;
  if (--c->used == 0) {
    stg_give_up(ctx, c);
    return;
  }
  // Join with the free neighbours.
  const uint32_t freed = off;
  uint32_t joined = 0;
  if (prev) {
    StgBlock* p = block_at(c, prev);
    if (prev + p->size == off) {
      p->size = static_cast<uint16_t>(p->size + b->size);
      p->link = b->link;
      b = p;
      off = prev;
    }
  }
  if (next && off + b->size == next) {
    StgBlock* nb = block_at(c, next);
    b->size = static_cast<uint16_t>(b->size + nb->size);
    b->link = nb->link;
    joined = next;
  }
  if (e.free_bits) bits_after_free(e, freed, off, b->size, joined);
  if (b->size > c->largest) set_largest(x, n, c, b->size);
  if (long_list) bits_make(e);
  if (c->prev) {
    stg_unlink(ctx, c);
    stg_push_head(ctx, c);
    index_move_to_head(x, n);
  }
}

void KVSTG_FREE_POOL(StgContext* ctx, StgPoolId pool) {
  ChunkIndex& x = chunk_index(ctx);
  StgKeptSet& kept = x.kept;
  uint32_t k = 0;
  for (uint32_t i = 0; i < kept.count; i++)
    if (kept.pools[i] != pool) {
      kept.sizes[k] = kept.sizes[i];
      kept.pools[k] = kept.pools[i];
      kept.blocks[k++] = kept.blocks[i];
    }
  kept.count = k;
  for (int32_t n = x.head; n >= 0;) {
    int32_t next = x.walk[n].next;
    if (x.walk[n].pool == pool) stg_give_up(ctx, x.nodes[n].chunk);
    n = next;
  }
}

void* kvstg_alloc_kept(StgContext* ctx, uint32_t n, StgPoolId pool) {
  StgKeptSet& k = chunk_index(ctx).kept;
  if (k.count && n <= kHugeLimit) {
    StgPoolId p = stg_pool(ctx, pool);
    uint32_t size = ((n + 3) & ~3u) + 4;
    for (uint32_t i = k.count; i-- > 0;) {
      if (k.sizes[i] != size || k.pools[i] != p) continue;
      void* block = k.blocks[i];
      kept_remove(k, i);
      return block;
    }
  }
  return KVSTG_ALLOC(ctx, n, pool);
}

void kvstg_keep(StgContext* ctx, void* block) {
  if (!block) return;
  StgKeptSet& k = chunk_index(ctx).kept;
  StgBlock* b = header_of(block);
  if (b->size == kHugeMark || (b->link & kStringFlag)) {
    KVSTG_FREE(ctx, block);
    return;
  }
  KVSTG_DEBUG_CHECK(ctx, block, "KVSTG_FREE");
  if (k.count == kKeptMax) {  // the oldest kept block goes
    KVSTG_FREE(ctx, k.blocks[0]);
    memmove(k.sizes, k.sizes + 1, (kKeptMax - 1) * sizeof k.sizes[0]);
    memmove(k.pools, k.pools + 1, (kKeptMax - 1) * sizeof k.pools[0]);
    memmove(k.blocks, k.blocks + 1, (kKeptMax - 1) * sizeof k.blocks[0]);
    --k.count;
  }
  k.sizes[k.count] = b->size;
  k.pools[k.count] = chunk_of(b)->pool;
  k.blocks[k.count++] = block;
}

void kvstg_check_given(StgContext* ctx, void* block) {
  (void)ctx;
  (void)block;
  KVSTG_DEBUG_CHECK(ctx, block, "KVSTG_FREE");
}

void kvstg_release_kept(StgContext* ctx) {
  StgKeptSet& k = chunk_index(ctx).kept;
  while (k.count) KVSTG_FREE(ctx, k.blocks[--k.count]);
}

void* KVSTG_REALLOC(StgContext* ctx, void* block, uint32_t n, StgPoolId pool) {
  if (!block) return KVSTG_ALLOC(ctx, n, pool);
  KVSTG_DEBUG_CHECK(ctx, block, "KVSTG_REALLOC");
  StgBlock* b = header_of(block);
  StgChunk* c = chunk_of(b);
  const bool huge = b->size == kHugeMark;
  const uint64_t m = huge ? uint64_t{n} : (uint64_t{n} + 3) & ~uint64_t{3};
  const bool huge_sized = m > kHugeLimit;
  const bool large = !huge_sized && int64_t(m) > int64_t{ctx->chunk_size} - 24;
  if (huge && huge_sized) {
    c = stg_resize_chunk(ctx, c, m + kHugeOverhead, pool, true);
    huge_size(c) = n;
    return reinterpret_cast<char*>(c) + kHugeOverhead;
  }
  // The only block of a chunk of its own grows or shrinks with its chunk; the
  // chunk then holds that block alone.
  if (!huge && large && c->used == 1 && (b->link & kOffsetMask) == kChunkHeader &&
      int32_t{b->size} > int32_t{ctx->chunk_size} - 20) {
    c = stg_resize_chunk(ctx, c, m + 24, pool, false);
    c->free_head = 0;
    ChunkIndex& x = chunk_index(ctx);
    int32_t node = node_of(ctx, c);
    x.nodes[node].bytes = static_cast<uint32_t>(m + 24);
    if (x.nodes[node].free_bits) bits_make(x.nodes[node]);
    set_largest(x, node, c, 0);
    StgBlock* nb = block_at(c, kChunkHeader);
    nb->size = static_cast<uint16_t>(m + 4);
    nb->link = kChunkHeader;
    return reinterpret_cast<char*>(nb) + 4;
  }
  void* moved = KVSTG_ALLOC(ctx, n, pool);
  uint32_t old = stg_usable(b);
  memcpy(moved, block, old < n ? old : n);
  KVSTG_FREE(ctx, block);
  return moved;
}

StgPoolId KVSTG_NEW_POOL(StgContext* ctx) { return ctx->next_pool++; }

StgPoolId KVSTG_DEFAULT_POOL(StgContext* ctx, StgPoolId pool) {
  StgPoolId old = ctx->default_pool;
  ctx->default_pool = pool;
  return old;
}

LPCATCHBUF KVSTG_SOS(StgContext* ctx, LPCATCHBUF catch_buffer) {
  LPCATCHBUF old = ctx->catch_buffer;
  ctx->catch_buffer = catch_buffer;
  return old;
}

StgPoolId KVSTG_GET_POINTER_SUBPOOL(StgContext* ctx, const void* block) {
  if (!block) return 0;
  return chunk_of(header_of(block))->pool;
}

uint32_t KVSTG_SIZE(StgContext* ctx, const void* block) {
  if (!block) return 0;
  return stg_usable(header_of(block));
}

char* KVSTG_STRDUP(StgContext* ctx, const char* text, StgPoolId pool) {
  if (!text) return nullptr;
  size_t len = strlen(text);
  char* p = static_cast<char*>(KVSTG_ALLOC(ctx, static_cast<uint32_t>(len + 1), pool));
  memcpy(p, text, len + 1);
  return p;
}

void KVSTG_STAT(StgContext* ctx, StgStat* out) {
  out->live_blocks = static_cast<uint32_t>(ctx->live_blocks);
  out->peak_bytes = static_cast<uint32_t>(ctx->peak_chunks) * ctx->chunk_size;
  out->current_bytes = static_cast<uint32_t>(ctx->chunk_count) * ctx->chunk_size;
  out->current_bytes2 = out->current_bytes;
}

int16_t KVSTG_VALIDATE(StgContext* ctx, const void* block) { return 1; }

int16_t KVSTG_WRITE_DEBUG(StgContext* ctx, StgPoolId pool, const char* file_name) {
  HFILE f = _lcreat(file_name, 0);
  if (f == HFILE_ERROR) return 0;
  for (StgChunk* c = static_cast<StgChunk*>(ctx->chunks); c; c = c->next) {
    if (pool != 0 && c->pool != pool) continue;
    DWORD size = GlobalSize(c->handle);
    UINT count = static_cast<UINT>(size < kDumpBytes ? size : kDumpBytes);
    if (_lwrite(f, c, count) != count) break;
  }
  _lclose(f);
  return 1;
}

}  // extern "C"

// Unwinds to the catch buffer, or asks the user; returns only for Retry, and
// only when a retry can help.
void kvstg_exhausted(StgContext* ctx, int retry_possible) {
  if (ctx->catch_buffer) Throw(ctx->catch_buffer, 1);
  int16_t answer = MessageBox(0, "Out of Memory", nullptr, MB_RETRYCANCEL | MB_ICONHAND | MB_TASKMODAL);
  if (answer == IDRETRY && retry_possible) return;
  KVSTG_END(ctx);
  FatalAppExit(0, "Insufficient memory to continue.");
}
