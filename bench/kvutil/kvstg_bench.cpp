// Storage contexts against the C library's malloc/free, in the same process:
// ns per allocation/free pair with 10^3, 10^5 and 10^6 live blocks of 8-256
// bytes, and the time to free a pool of 10^5 blocks at once; alternating
// rounds.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "benchtable.h"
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
  using benchtable::Row;
  const uint32_t kRounds = 1000000;
  const std::string pairs_done = "pairs " + std::to_string(kRounds);
  printf("storage context vs malloc/free, sizes 8-256 bytes, %u pairs a round\n", kRounds);
  benchtable::head();
  for (uint32_t live : {1000u, 100000u, 1000000u}) {
    Row same("storage pool, alloc and free at once, " + std::to_string(live) + " live", kRounds, "malloc");
    Row repl("storage pool, free random and realloc, " + std::to_string(live) + " live", kRounds, "malloc");
    for (int r = 0, n = benchtable::rounds(); r < n; ++r) {
      double s_same, s_repl, m_same, m_repl;
      if (r % 2 == 0) {
        pairs<StgHeap>(live, kRounds, &s_same, &s_repl);
        pairs<MallocHeap>(live, kRounds, &m_same, &m_repl);
      } else {
        pairs<MallocHeap>(live, kRounds, &m_same, &m_repl);
        pairs<StgHeap>(live, kRounds, &s_same, &s_repl);
      }
      same.add(s_same * kRounds / 1e9, pairs_done, m_same * kRounds / 1e9, pairs_done);
      repl.add(s_repl * kRounds / 1e9, pairs_done, m_repl * kRounds / 1e9, pairs_done);
    }
    same.print();
    repl.print();
  }

  // Freeing a pool of 10^5 blocks at once, and one by one, beside freeing
  // 10^5 malloc blocks one by one.
  const uint32_t kPool = 100000;
  const std::string freed = "blocks " + std::to_string(kPool);
  Row whole("storage pool, free a pool of 10^5 blocks, per block", kPool, "free() one by one");
  Row single("storage pool, free 10^5 blocks one by one", kPool, "free() one by one");
  for (int r = 0, n = benchtable::rounds(); r < n; ++r) {
    Sizes sz;
    std::vector<void*> blocks(kPool);
    auto by_malloc = [&] {
      for (auto& b : blocks) b = malloc(sz.next());
      Clock::time_point t0 = Clock::now();
      for (auto b : blocks) free(b);
      return ns_since(t0) / 1e9;
    };
    double m = r % 2 ? by_malloc() : 0;
    StgContext* ctx = KVSTG_BEGIN(0);
    StgPoolId pool = KVSTG_NEW_POOL(ctx);
    for (auto& b : blocks) b = KVSTG_ALLOC(ctx, sz.next(), pool);
    Clock::time_point t0 = Clock::now();
    KVSTG_FREE_POOL(ctx, pool);
    double pool_s = ns_since(t0) / 1e9;
    for (auto& b : blocks) b = KVSTG_ALLOC(ctx, sz.next(), pool);
    t0 = Clock::now();
    for (auto b : blocks) KVSTG_FREE(ctx, b);
    double single_s = ns_since(t0) / 1e9;
    KVSTG_END(ctx);
    if (r % 2 == 0) m = by_malloc();
    whole.add(pool_s, freed, m, freed);
    single.add(single_s, freed, m, freed);
  }
  whole.print();
  single.print();
  return benchtable::status();
}
