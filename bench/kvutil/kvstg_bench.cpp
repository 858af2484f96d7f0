// Storage contexts against the C library's malloc/free, in the same process:
// ns per allocation/free pair with 10^3, 10^5 and 10^6 live blocks of 8-256
// bytes, and the time to free a pool of 10^5 blocks at once.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <vector>

#include "kvutil/kvstg.h"

namespace {

using Clock = std::chrono::steady_clock;

double ns_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

// Sizes 8-256 from a fixed sequence, the same for both allocators.
struct Sizes {
  uint32_t seed = 2024;
  uint32_t next() {
    seed = seed * 1103515245u + 12345u;
    return 8 + (seed >> 16) % 249;
  }
  uint32_t index(uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  }
};

struct StgHeap {
  StgContext* ctx = KVSTG_BEGIN(0);
  ~StgHeap() { KVSTG_END(ctx); }
  void* alloc(uint32_t n) { return KVSTG_ALLOC(ctx, n, 0); }
  void free(void* p) { KVSTG_FREE(ctx, p); }
};
struct MallocHeap {
  void* alloc(uint32_t n) { return malloc(n); }
  void free(void* p) { ::free(p); }
};

// Fills `live` blocks, then times `pairs` rounds of (a) allocating a block and
// freeing it at once and (b) freeing a random live block and allocating its
// replacement.  Writes ns per pair.
template <class Heap>
void pairs(uint32_t live, uint32_t rounds, double* same, double* replace) {
  Heap heap;
  Sizes sz;
  std::vector<void*> blocks(live);
  for (auto& b : blocks) {
    b = heap.alloc(sz.next());
    *static_cast<char*>(b) = 1;
  }
  Clock::time_point t0 = Clock::now();
  for (uint32_t i = 0; i < rounds; ++i) {
    void* p = heap.alloc(sz.next());
    *static_cast<volatile char*>(p) = 1;
    heap.free(p);
  }
  *same = ns_since(t0) / rounds;
  t0 = Clock::now();
  for (uint32_t i = 0; i < rounds; ++i) {
    uint32_t k = sz.index(live);
    heap.free(blocks[k]);
    blocks[k] = heap.alloc(sz.next());
    *static_cast<volatile char*>(blocks[k]) = 1;
  }
  *replace = ns_since(t0) / rounds;
  for (auto b : blocks) heap.free(b);
}

}  // namespace

int main() {
  const uint32_t kRounds = 1000000;
  printf("storage context vs malloc/free, sizes 8-256 bytes, %u pairs each\n", kRounds);
  printf("%10s  %22s  %22s\n", "", "alloc, free at once", "free random, realloc");
  printf("%10s  %10s %10s  %10s %10s\n", "live", "KVSTG ns", "malloc ns", "KVSTG ns", "malloc ns");
  for (uint32_t live : {1000u, 100000u, 1000000u}) {
    double s_same, s_repl, m_same, m_repl;
    pairs<StgHeap>(live, kRounds, &s_same, &s_repl);
    pairs<MallocHeap>(live, kRounds, &m_same, &m_repl);
    printf("%10u  %10.1f %10.1f  %10.1f %10.1f\n", live, s_same, m_same, s_repl, m_repl);
  }

  // Freeing a pool of 10^5 blocks at once, beside freeing 10^5 malloc blocks.
  const uint32_t kPool = 100000;
  double stg_ms = 0, malloc_ms = 0, stg_single_ms = 0;
  const int kRepeats = 5;
  for (int r = 0; r < kRepeats; ++r) {
    Sizes sz;
    StgContext* ctx = KVSTG_BEGIN(0);
    StgPoolId pool = KVSTG_NEW_POOL(ctx);
    std::vector<void*> blocks(kPool);
    for (auto& b : blocks) b = KVSTG_ALLOC(ctx, sz.next(), pool);
    Clock::time_point t0 = Clock::now();
    KVSTG_FREE_POOL(ctx, pool);
    stg_ms += ns_since(t0) / 1e6;
    for (auto& b : blocks) b = KVSTG_ALLOC(ctx, sz.next(), pool);
    t0 = Clock::now();
    for (auto b : blocks) KVSTG_FREE(ctx, b);
    stg_single_ms += ns_since(t0) / 1e6;
    KVSTG_END(ctx);
    for (auto& b : blocks) b = malloc(sz.next());
    t0 = Clock::now();
    for (auto b : blocks) free(b);
    malloc_ms += ns_since(t0) / 1e6;
  }
  printf("\nfreeing %u blocks (mean of %d runs)\n", kPool, kRepeats);
  printf("  KVSTG_FREE_POOL         %8.3f ms\n", stg_ms / kRepeats);
  printf("  KVSTG_FREE one by one   %8.3f ms\n", stg_single_ms / kRepeats);
  printf("  free() one by one       %8.3f ms\n", malloc_ms / kRepeats);
  return 0;
}
