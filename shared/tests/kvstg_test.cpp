// Storage contexts: block and chunk layout, first fit and merging, the cached
// chunk, pools, resizing, exhaustion and the debug checks of frees.
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvtest.h"
#include "kvutil/kvstg.h"
#include "win16/testhooks.h"
#include "win16/user.h"

namespace {

// ---- Reading the documented chunk and block layout ---------------------------
uint16_t word_at(const void* base, uint32_t off) {
  uint16_t v;
  memcpy(&v, static_cast<const char*>(base) + off, 2);
  return v;
}
uint32_t dword_at(const void* base, uint32_t off) {
  uint32_t v;
  memcpy(&v, static_cast<const char*>(base) + off, 4);
  return v;
}
char* ptr_at(const void* base, uint32_t off) {
  char* v;
  memcpy(&v, static_cast<const char*>(base) + off, 4);
  return v;
}
// The cached-chunk field sits unaligned in the packed record: read it by value.
void* cached_of(const StgContext* ctx) { return ctx->cached_chunk; }
uint16_t block_size(const void* p) { return word_at(p, static_cast<uint32_t>(-4)); }
uint16_t block_link(const void* p) { return word_at(p, static_cast<uint32_t>(-2)); }
char* chunk_of(const void* p) {
  return const_cast<char*>(static_cast<const char*>(p)) - 4 - (block_link(p) & 0x7FFF);
}
HGLOBAL chunk_handle(const void* chunk) { return word_at(chunk, 12); }
uint16_t chunk_free_head(const void* chunk) { return word_at(chunk, 14); }
uint16_t chunk_used(const void* chunk) { return word_at(chunk, 16); }

// Walks the whole context and checks what must always hold: list links, chunk
// and live counts, free lists in ascending order with no two blocks touching,
// used counts equal to the used blocks.
void expect_consistent(StgContext* ctx) {
  int32_t chunks = 0, live = 0;
  char* prev = nullptr;
  for (char* c = static_cast<char*>(ctx->chunks); c; prev = c, c = ptr_at(c, 0)) {
    ++chunks;
    ASSERT_EQ(ptr_at(c, 4), prev);
    ASSERT_NE(c, cached_of(ctx));
    uint32_t bytes = GlobalSize(chunk_handle(c));
    if (word_at(c, 24) == 64001) {  // huge block
      ASSERT_EQ(chunk_used(c), 1);
      ASSERT_EQ(chunk_free_head(c), 0);
      ASSERT_EQ(dword_at(c, 20) + 28, bytes);
      ++live;
      continue;
    }
    uint32_t last_end = 0;
    std::map<uint32_t, uint32_t> free_blocks;
    for (uint32_t off = chunk_free_head(c); off; off = word_at(c, off + 2)) {
      ASSERT_GT(off, last_end) << "free list out of order or touching";
      uint32_t size = word_at(c, off);
      ASSERT_GE(size, 4u);
      ASSERT_LE(off + size, bytes);
      free_blocks[off] = size;
      last_end = off + size;
      ASSERT_LE(size, word_at(c, 18)) << "free block above the chunk's bound";
    }
    // Blocks lie end to end from offset 20 up to the last of them.
    uint32_t used = 0, off = 20;
    while (!free_blocks.empty() || used < chunk_used(c)) {
      ASSERT_LE(off + 4, bytes) << "blocks run past the chunk";
      uint32_t size = word_at(c, off);
      if (!free_blocks.erase(off)) {
        ASSERT_EQ(word_at(c, off + 2) & 0x7FFF, off) << "used block header";
        ASSERT_TRUE(size >= 4 && size % 4 == 0) << size;
        ++used;
      }
      ASSERT_LE(off + size, bytes);
      off += size;
    }
    ASSERT_TRUE(free_blocks.empty());
    ASSERT_EQ(used, chunk_used(c));
    ASSERT_GT(used, 0u) << "an empty chunk stayed in the list";
    live += used;
  }
  EXPECT_EQ(chunks, ctx->chunk_count);
  EXPECT_EQ(live, ctx->live_blocks);
}

// Where first fit must put a block of n bytes in `pool`, read from the
// documented layout alone: the first chunk of the pool in list order with a
// free block of at least need bytes, the first such block in offset order.
// Null when a new chunk must be made.
char* expected_first_fit(StgContext* ctx, uint32_t n, StgPoolId pool) {
  uint32_t need = ((n + 3) & ~3u) + 4;
  if (n > 63996 || !ctx->chunks || int32_t(need) >= int32_t{ctx->chunk_size} - 22) return nullptr;
  for (char* c = static_cast<char*>(ctx->chunks); c; c = ptr_at(c, 0)) {
    if (dword_at(c, 8) != pool) continue;
    for (uint32_t off = chunk_free_head(c); off; off = word_at(c, off + 2))
      if (word_at(c, off) >= need) return c + off + 4;
  }
  return nullptr;
}

class StgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w16::global_fail_after(0, 0);
    w16::msgbox_clear_answers();
    w16::msgbox_clear_log();
    base_ = w16::global_live_blocks();
    ctx_ = KVSTG_BEGIN(0);
    ASSERT_NE(ctx_, nullptr);
  }
  void TearDown() override {
    if (ctx_) KVSTG_END(ctx_);
    w16::global_fail_after(0, 0);
    w16::set_fatal_handler(nullptr);
    EXPECT_EQ(w16::global_live_blocks(), base_) << "global blocks left behind";
  }
  char* alloc(uint32_t n, StgPoolId pool = 0) { return static_cast<char*>(KVSTG_ALLOC(ctx_, n, pool)); }

  uint32_t base_ = 0;
  StgContext* ctx_ = nullptr;
};

// ---- Context, pools ------------------------------------------------------------

TEST_F(StgTest, NewContextAndPoolIds) {
  EXPECT_EQ(ctx_->chunk_size, 4076);
  EXPECT_EQ(ctx_->default_pool, 1u);
  EXPECT_EQ(ctx_->alloc_flags, GMEM_MOVEABLE);
  EXPECT_EQ(ctx_->chunks, nullptr);
  EXPECT_EQ(KVSTG_NEW_POOL(ctx_), 2u);
  EXPECT_EQ(KVSTG_NEW_POOL(ctx_), 3u);
  // A pool at or above the next id raises it.
  char* p = alloc(8, 40);
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx_, p), 40u);
  EXPECT_EQ(KVSTG_NEW_POOL(ctx_), 41u);
  alloc(8, 7);
  EXPECT_EQ(KVSTG_NEW_POOL(ctx_), 42u);
  // Pool 0 is the default pool.
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx_, alloc(8)), 1u);
  EXPECT_EQ(KVSTG_DEFAULT_POOL(ctx_, 9), 1u);
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx_, alloc(8)), 9u);
  EXPECT_EQ(KVSTG_DEFAULT_POOL(ctx_, 1), 9u);

  CATCHBUF cb;
  EXPECT_EQ(KVSTG_SOS(ctx_, &cb), nullptr);
  EXPECT_EQ(KVSTG_SOS(ctx_, nullptr), &cb);
  EXPECT_EQ(KVSTG_VALIDATE(ctx_, p), 1);

  StgContext* other = KVSTG_BEGIN_ALLOCFLAGS(100, GMEM_FIXED);
  EXPECT_EQ(other->chunk_size, 100);
  EXPECT_EQ(other->alloc_flags, GMEM_FIXED);
  strcpy(static_cast<char*>(KVSTG_ALLOC(other, 3000, 0)), "fixed");
  KVSTG_END(other);
}

TEST_F(StgTest, FirstChunkAndBlockLayout) {
  char* a = alloc(0);
  char* c = chunk_of(a);
  EXPECT_EQ(a, c + 24);
  EXPECT_EQ(KVSTG_SIZE(ctx_, a), 0u);
  EXPECT_EQ(block_size(a), 4);
  EXPECT_EQ(GlobalSize(chunk_handle(c)), 4096u);
  EXPECT_EQ(ctx_->chunk_size, 4096);
  EXPECT_EQ(dword_at(c, 8), 1u);
  // The rest of the 4074-byte first block stays free after the header.
  EXPECT_EQ(chunk_free_head(c), 24);
  EXPECT_EQ(word_at(c, 24), 4070);

  struct { uint32_t n; uint16_t need; } cases[] = {{1, 8}, {4, 8}, {5, 12}, {13, 20}, {100, 104}};
  char* prev = a;
  for (auto& k : cases) {
    char* p = alloc(k.n);
    EXPECT_EQ(p, prev + block_size(prev)) << k.n;  // first fit carves from the front
    EXPECT_EQ(block_size(p), k.need) << k.n;
    EXPECT_EQ(KVSTG_SIZE(ctx_, p), k.need - 4u) << k.n;
    EXPECT_EQ(block_link(p), p - 4 - c) << k.n;
    prev = p;
  }
  EXPECT_EQ(chunk_used(c), 6);
  StgStat st;
  KVSTG_STAT(ctx_, &st);
  EXPECT_EQ(st.live_blocks, 6u);
  EXPECT_EQ(st.peak_bytes, 4096u);
  EXPECT_EQ(st.current_bytes, 4096u);
  EXPECT_EQ(st.current_bytes2, 4096u);
  expect_consistent(ctx_);
}

TEST_F(StgTest, ChunkFillsToItsLastUsableBytes) {
  // 4074 bytes of blocks: 1018 blocks of need 4, then the 2-byte rest is never used.
  char* first = alloc(0);
  char* c = chunk_of(first);
  for (int i = 1; i < 1018; ++i) ASSERT_EQ(chunk_of(alloc(0)), c);
  EXPECT_EQ(chunk_free_head(c), 0);
  EXPECT_EQ(chunk_used(c), 1018);
  EXPECT_NE(chunk_of(alloc(0)), c);
  expect_consistent(ctx_);
}

TEST_F(StgTest, HugeLimitBoundaries) {
  char* a = alloc(63996);
  char* ca = chunk_of(a);
  EXPECT_EQ(a, ca + 24);
  EXPECT_EQ(GlobalSize(chunk_handle(ca)), 64022u);
  EXPECT_EQ(block_size(a), 64000);
  EXPECT_EQ(KVSTG_SIZE(ctx_, a), 63996u);

  char* b = alloc(63997, 5);
  char* cb = b - 28;
  EXPECT_EQ(block_size(b), 64001);
  EXPECT_EQ(block_link(b), 24);
  EXPECT_EQ(chunk_of(b), cb);
  EXPECT_EQ(GlobalSize(chunk_handle(cb)), 64025u);
  EXPECT_EQ(dword_at(cb, 20), 63997u);
  EXPECT_EQ(chunk_used(cb), 1);
  EXPECT_EQ(chunk_free_head(cb), 0);
  EXPECT_EQ(KVSTG_SIZE(ctx_, b), 63997u);
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx_, b), 5u);
  EXPECT_EQ(ctx_->chunks, cb);
  EXPECT_EQ(ctx_->chunk_count, 2);
  memset(b, 0x5A, 63997);
  expect_consistent(ctx_);
  KVSTG_FREE(ctx_, b);
  KVSTG_FREE(ctx_, a);
  EXPECT_EQ(ctx_->chunk_count, 0);
  EXPECT_EQ(ctx_->live_blocks, 0);
  EXPECT_EQ(cached_of(ctx_), nullptr);  // neither size is kept back
  EXPECT_EQ(ctx_->peak_chunks, 2);
}

// ---- First fit, merging, list order ------------------------------------------

TEST_F(StgTest, FreeMergesNeighboursAndFirstFitReusesTheHole) {
  char* p[5];
  for (auto& x : p) x = alloc(12);  // need 16 each
  char* c = chunk_of(p[0]);
  KVSTG_FREE(ctx_, p[1]);
  KVSTG_FREE(ctx_, p[3]);
  EXPECT_EQ(chunk_free_head(c), p[1] - 4 - c);
  expect_consistent(ctx_);
  // Freeing p[2] joins the holes on both sides into one 48-byte block.
  KVSTG_FREE(ctx_, p[2]);
  EXPECT_EQ(chunk_free_head(c), p[1] - 4 - c);
  EXPECT_EQ(word_at(c, chunk_free_head(c)), 48);
  expect_consistent(ctx_);
  // The first block large enough is taken, and split.
  EXPECT_EQ(alloc(40), p[1]);
  EXPECT_EQ(alloc(4), p[4] + 16);  // the 4 bytes left of the hole are too few
  EXPECT_EQ(alloc(0), p[1] + 44);  // and just enough for a block of need 4
  expect_consistent(ctx_);
}

TEST_F(StgTest, ChunkWithFreedBlockMovesToTheHeadAndOtherPoolsAreSkipped) {
  char* a = alloc(2000, 2);
  char* b = alloc(2000, 2);
  char* c1 = chunk_of(a);
  EXPECT_EQ(chunk_of(b), c1);
  char* d = alloc(2000, 2);
  char* c2 = chunk_of(d);
  EXPECT_NE(c2, c1);
  EXPECT_EQ(ctx_->chunks, c2);
  char* e = alloc(100, 3);  // pool 3 never shares pool 2's chunks
  char* c3 = chunk_of(e);
  EXPECT_NE(c3, c1);
  EXPECT_NE(c3, c2);
  EXPECT_EQ(ctx_->chunks, c3);
  KVSTG_FREE(ctx_, a);
  EXPECT_EQ(ctx_->chunks, c1);
  EXPECT_EQ(alloc(1000, 2), a);  // first fit from the head
  expect_consistent(ctx_);
  EXPECT_EQ(ctx_->chunks, c1);  // allocation never reorders
}

// ---- The cached chunk -----------------------------------------------------

TEST_F(StgTest, CachedChunkRules) {
  char* a = alloc(16, 2);
  char* ca = chunk_of(a);
  uint32_t globals = w16::global_live_blocks();
  KVSTG_FREE(ctx_, a);
  EXPECT_EQ(cached_of(ctx_), ca);
  EXPECT_EQ(ctx_->chunks, nullptr);
  EXPECT_EQ(ctx_->chunk_count, 0);
  EXPECT_EQ(w16::global_live_blocks(), globals);

  // A need of 4074 or more (here 4076) never takes it.
  char* big = alloc(4069, 2);
  EXPECT_NE(chunk_of(big), ca);
  EXPECT_EQ(GlobalSize(chunk_handle(chunk_of(big))), 4098u);
  EXPECT_EQ(cached_of(ctx_), ca);

  // The next small need reuses it, whatever its old pool.
  char* b = alloc(16, 3);
  EXPECT_EQ(chunk_of(b), ca);
  EXPECT_EQ(b, a);
  EXPECT_EQ(cached_of(ctx_), nullptr);
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx_, b), 3u);
  EXPECT_EQ(ctx_->chunk_size, 4096);
  expect_consistent(ctx_);

  // With one chunk kept back already, the next emptied chunk is freed.
  KVSTG_FREE(ctx_, b);
  EXPECT_EQ(cached_of(ctx_), ca);
  globals = w16::global_live_blocks();
  KVSTG_FREE(ctx_, big);
  EXPECT_EQ(w16::global_live_blocks(), globals - 1);
  EXPECT_EQ(cached_of(ctx_), ca);
}

// Kept blocks stay in use (the layout does not change), come back for the
// same pool and block size only, go with their pool, and are freed at the
// end of the run; a string block is never kept.
// The calls and their inline forms (kvutil/kvstg.h) keep and hand out the
// same blocks.
TEST_F(StgTest, KeptBlocksComeBackForTheSamePoolAndSize) {
  struct Form {
    void* (*take)(StgContext*, uint32_t, StgPoolId);
    void (*give)(StgContext*, void*);
  };
  const Form forms[] = {{kvstg_alloc_kept, kvstg_keep},
                        {[](StgContext* c, uint32_t n, StgPoolId p) { return kvstg_take_kept(c, n, p); },
                         [](StgContext* c, void* b) { kvstg_give_kept(c, b); }}};
  for (const Form& form : forms) {
    auto take = form.take;
    auto give = form.give;
    char* a = static_cast<char*>(take(ctx_, 22, 2));  // a 28-byte block
    char* b = static_cast<char*>(take(ctx_, 40, 3));
    int32_t live = ctx_->live_blocks;
    give(ctx_, a);
    give(ctx_, b);
    EXPECT_EQ(ctx_->live_blocks, live);
    expect_consistent(ctx_);
    EXPECT_EQ(take(ctx_, 24, 2), a);  // the same block size
    char* other = static_cast<char*>(take(ctx_, 40, 2));
    EXPECT_NE(other, b);  // another pool's block is not handed out
    EXPECT_EQ(ctx_->live_blocks, live + 1);
    char* plain = static_cast<char*>(take(ctx_, 8, 0));  // pool 0: the default pool
    give(ctx_, plain);
    EXPECT_EQ(take(ctx_, 8, ctx_->default_pool), plain);
    KVSTG_FREE(ctx_, plain);
    give(ctx_, a);
    give(ctx_, other);
    KVSTG_FREE_POOL(ctx_, 2);  // a and other go with their pool, unkept
    EXPECT_EQ(ctx_->live_blocks, 1);
    expect_consistent(ctx_);
    kvstg_release_kept(ctx_);  // b
    EXPECT_EQ(ctx_->live_blocks, 0);
    char* text = static_cast<char*>(KVSTG_ALLOCSTRING(ctx_, 10, 3));
    give(ctx_, text);
    EXPECT_EQ(ctx_->live_blocks, 0);
    // More than the keeper holds: the oldest are freed.
    std::vector<void*> many;
    for (int i = 0; i < 40; ++i) many.push_back(take(ctx_, 16, 3));
    for (void* p : many) give(ctx_, p);
    EXPECT_EQ(ctx_->live_blocks, 32);
    EXPECT_EQ(take(ctx_, 16, 3), many.back());
    give(ctx_, many.back());
    kvstg_release_kept(ctx_);
    EXPECT_EQ(ctx_->live_blocks, 0);
    expect_consistent(ctx_);
  }
}

TEST_F(StgTest, FreePool) {
  std::vector<char*> two, three;
  for (int i = 0; i < 300; ++i) {
    two.push_back(alloc(40, 2));
    three.push_back(alloc(40, 3));
  }
  alloc(100000, 2);  // a huge block goes with its pool too
  strcpy(three[5], "kept");
  int32_t chunks = ctx_->chunk_count;
  KVSTG_FREE_POOL(ctx_, 2);
  EXPECT_EQ(ctx_->live_blocks, 300);
  EXPECT_LT(ctx_->chunk_count, chunks);
  expect_consistent(ctx_);
  EXPECT_STREQ(three[5], "kept");
  // Pool 0 is taken as it stands: nothing here is in pool 0.
  KVSTG_FREE_POOL(ctx_, 0);
  EXPECT_EQ(ctx_->live_blocks, 300);
  KVSTG_DEFAULT_POOL(ctx_, 0);
  alloc(10, 0);
  EXPECT_EQ(ctx_->live_blocks, 301);
  KVSTG_FREE_POOL(ctx_, 0);
  EXPECT_EQ(ctx_->live_blocks, 300);
  KVSTG_FREE_POOL(ctx_, 3);
  EXPECT_EQ(ctx_->live_blocks, 0);
  EXPECT_EQ(ctx_->chunk_count, 0);
  EXPECT_EQ(ctx_->chunks, nullptr);
}

// A million small blocks over 50 pools: chunk sizes step up with the live
// blocks, and freeing each pool leaves nothing.
TEST_F(StgTest, MillionBlocksOverFiftyPools) {
  const int kBlocks = 1000000;
  std::vector<char*> blocks(kBlocks);
  uint32_t seed = 12345;
  int32_t at8192 = -1, at16384 = -1;
  for (int i = 0; i < kBlocks; ++i) {
    seed = seed * 1103515245u + 12345u;
    uint32_t n = 1 + (seed >> 16) % 256;
    int32_t live = ctx_->live_blocks;
    blocks[i] = alloc(n, 2 + i % 50);
    blocks[i][0] = static_cast<char>(i);
    blocks[i][n - 1] = static_cast<char>(i);
    if (at8192 < 0 && ctx_->chunk_size == 8192) at8192 = live;
    if (at16384 < 0 && ctx_->chunk_size == 16384) at16384 = live;
  }
  EXPECT_GE(at8192, 100000);
  EXPECT_LT(at8192, 100100);
  EXPECT_GE(at16384, 200000);
  EXPECT_LT(at16384, 200100);
  EXPECT_EQ(ctx_->live_blocks, kBlocks);
  std::map<uint32_t, int> sizes;
  for (char* c = static_cast<char*>(ctx_->chunks); c; c = ptr_at(c, 0)) ++sizes[GlobalSize(chunk_handle(c))];
  EXPECT_GT(sizes[4096], 0);
  EXPECT_GT(sizes[8192], 0);
  EXPECT_GT(sizes[16384], 0);
  expect_consistent(ctx_);
  // Free every third block singly, then each pool whole.
  for (int i = 0; i < kBlocks; i += 3) {
    ASSERT_EQ(blocks[i][0], static_cast<char>(i));
    KVSTG_FREE(ctx_, blocks[i]);
  }
  EXPECT_EQ(ctx_->live_blocks, kBlocks - (kBlocks + 2) / 3);
  for (StgPoolId pool = 2; pool < 52; ++pool) KVSTG_FREE_POOL(ctx_, pool);
  StgStat st;
  KVSTG_STAT(ctx_, &st);
  EXPECT_EQ(st.live_blocks, 0u);
  EXPECT_EQ(st.current_bytes, 0u);
  EXPECT_GT(st.peak_bytes, 0u);
  EXPECT_EQ(ctx_->chunks, nullptr);
  ASSERT_NE(cached_of(ctx_), nullptr);
  uint32_t cached = GlobalSize(word_at(cached_of(ctx_), 12));
  EXPECT_GE(cached, 4096u);
  EXPECT_LE(cached, 4196u);
  EXPECT_EQ(w16::global_live_blocks(), base_ + 2);  // the record and the cached chunk
}

// Mixed allocation, freeing, resizing and pool freeing against a model of
// what every block must still hold.
TEST_F(StgTest, RandomOperationsKeepContentsAndInvariants) {
  struct Live { uint32_t n; StgPoolId pool; char fill; };
  std::map<char*, Live> model;
  uint32_t seed = 777;
  auto rnd = [&seed](uint32_t m) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % m;
  };
  auto size = [&]() -> uint32_t {
    uint32_t k = rnd(100);
    if (k < 85) return rnd(300);
    if (k < 97) return 3000 + rnd(20000);
    return 63990 + rnd(100000);
  };
  auto verify = [&](char* p, const Live& l) {
    for (uint32_t i = 0; i < l.n; i += 1 + l.n / 16) ASSERT_EQ(p[i], l.fill);
    if (l.n) {
      ASSERT_EQ(p[l.n - 1], l.fill);
    }
  };
  auto pick = [&]() {
    auto it = model.begin();
    std::advance(it, rnd(static_cast<uint32_t>(model.size())));
    return it;
  };
  for (int step = 0; step < 20000; ++step) {
    uint32_t op = rnd(100);
    if (op < 45 || model.empty()) {
      Live l{size(), 2 + rnd(4), static_cast<char>(rnd(256))};
      char* expected = expected_first_fit(ctx_, l.n, l.pool);
      char* p = alloc(l.n, l.pool);
      if (expected) { ASSERT_EQ(p, expected) << "not the first fit, step " << step; }
      ASSERT_EQ(model.count(p), 0u);
      ASSERT_GE(KVSTG_SIZE(ctx_, p), l.n);
      memset(p, l.fill, l.n);
      model[p] = l;
    } else if (op < 75) {
      auto it = pick();
      verify(it->first, it->second);
      KVSTG_FREE(ctx_, it->first);
      model.erase(it);
    } else if (op < 99) {
      auto it = pick();
      Live l = it->second;
      verify(it->first, l);
      uint32_t n = size();
      StgPoolId pool = 2 + rnd(4);
      char* p = static_cast<char*>(KVSTG_REALLOC(ctx_, it->first, n, pool));
      model.erase(it);
      for (uint32_t i = 0; i < (n < l.n ? n : l.n); i += 1 + l.n / 16) ASSERT_EQ(p[i], l.fill);
      ASSERT_GE(KVSTG_SIZE(ctx_, p), n);
      ASSERT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx_, p), pool);
      l.n = n;
      l.pool = pool;
      memset(p, l.fill, n);
      model[p] = l;
    } else {
      StgPoolId pool = 2 + rnd(4);
      KVSTG_FREE_POOL(ctx_, pool);
      for (auto it = model.begin(); it != model.end();) it = it->second.pool == pool ? model.erase(it) : ++it;
    }
    if (step % 1000 == 0) {
      expect_consistent(ctx_);
      ASSERT_EQ(ctx_->live_blocks, static_cast<int32_t>(model.size()));
    }
  }
  for (auto& [p, l] : model) verify(p, l);
  expect_consistent(ctx_);
}

// Freeing random blocks and allocating their replacements in 8 KB chunks
// (beside 10^5 blocks of another pool, and huge and lone blocks that change
// pools) makes long free lists of small leftovers and many chunks; every
// allocation still takes the first fitting block of the first fitting chunk.
TEST_F(StgTest, ReplacingRandomBlocksInLargeChunksKeepsFirstFit) {
  std::vector<char*> filler(101000);
  for (char*& p : filler) p = alloc(8, 6);
  ASSERT_EQ(ctx_->chunk_size, 8192);
  uint32_t seed = 99;
  auto rnd = [&seed](uint32_t m) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % m;
  };
  std::vector<char*> blocks(20000);
  std::vector<uint32_t> sizes(blocks.size());
  auto fill = [&](size_t i) {
    sizes[i] = 8 + rnd(249);
    char* expected = expected_first_fit(ctx_, sizes[i], 2);
    blocks[i] = alloc(sizes[i], 2);
    if (expected) { ASSERT_EQ(blocks[i], expected) << "not the first fit, block " << i; }
    memset(blocks[i], static_cast<char>(i), sizes[i]);
  };
  for (size_t i = 0; i < blocks.size(); ++i) ASSERT_NO_FATAL_FAILURE(fill(i));
  for (int step = 0; step < 30000; ++step) {
    size_t i = rnd(static_cast<uint32_t>(blocks.size()));
    ASSERT_EQ(blocks[i][sizes[i] - 1], static_cast<char>(i));
    KVSTG_FREE(ctx_, blocks[i]);
    ASSERT_NO_FATAL_FAILURE(fill(i));
    if (step % 50 == 0) {  // beside them: huge and lone blocks resized into another pool, small ones
      KVSTG_REALLOC(ctx_, alloc(70000, 3), 80000, 4);
      KVSTG_REALLOC(ctx_, alloc(9000, 3), 10000, 4);
      char* expected = expected_first_fit(ctx_, 40, 3);
      char* small = alloc(40, 3);
      if (expected) { ASSERT_EQ(small, expected) << "not the first fit in pool 3, step " << step; }
    }
    if (step % 1000 == 999) {
      KVSTG_FREE_POOL(ctx_, 3);
      KVSTG_FREE_POOL(ctx_, 4);
    }
    if (step % 10000 == 0) { ASSERT_NO_FATAL_FAILURE(expect_consistent(ctx_)); }
  }
  expect_consistent(ctx_);
  for (char* p : filler) KVSTG_FREE(ctx_, p);
  KVSTG_FREE_POOL(ctx_, 2);
  EXPECT_EQ(ctx_->live_blocks, 0);
}

// ---- Resizing ------------------------------------------------------------------

TEST_F(StgTest, ReallocBetweenSmallLargeAndHuge) {
  auto filled = [&](uint32_t n, char fill) {
    char* p = alloc(n);
    memset(p, fill, n);
    return p;
  };
  auto holds = [](const char* p, uint32_t n, char fill) {
    for (uint32_t i = 0; i < n; ++i)
      if (p[i] != fill) return false;
    return true;
  };
  char* first = static_cast<char*>(KVSTG_REALLOC(ctx_, nullptr, 10, 0));
  EXPECT_EQ(first, chunk_of(first) + 24);
  EXPECT_EQ(KVSTG_SIZE(ctx_, first), 12u);

  // Small to huge, huge to huge in place, huge to small.
  char* p = filled(100, 'a');
  p = static_cast<char*>(KVSTG_REALLOC(ctx_, p, 100000, 0));
  EXPECT_EQ(block_size(p), 64001);
  EXPECT_EQ(KVSTG_SIZE(ctx_, p), 100000u);
  EXPECT_TRUE(holds(p, 100, 'a'));
  memset(p, 'b', 100000);
  HGLOBAL h = chunk_handle(p - 28);
  p = static_cast<char*>(KVSTG_REALLOC(ctx_, p, 300001, 4));
  EXPECT_EQ(chunk_handle(p - 28), h);
  bool listed = false;
  for (char* c = static_cast<char*>(ctx_->chunks); c; c = ptr_at(c, 0)) listed |= c == p - 28;
  EXPECT_TRUE(listed);
  EXPECT_EQ(KVSTG_SIZE(ctx_, p), 300001u);
  EXPECT_EQ(GlobalSize(h), 300029u);
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx_, p), 4u);
  EXPECT_TRUE(holds(p, 100000, 'b'));
  p = static_cast<char*>(KVSTG_REALLOC(ctx_, p, 50, 0));
  EXPECT_NE(block_size(p), 64001);
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx_, p), 1u);
  EXPECT_TRUE(holds(p, 50, 'b'));
  expect_consistent(ctx_);

  // A huge block resized to a large size moves into a chunk with its data.
  char* q = filled(70000, 'c');
  q = static_cast<char*>(KVSTG_REALLOC(ctx_, q, 10000, 0));
  EXPECT_EQ(q, chunk_of(q) + 24);
  EXPECT_EQ(KVSTG_SIZE(ctx_, q), 10000u);
  EXPECT_TRUE(holds(q, 10000, 'c'));

  // The only block of a chunk of its own grows and shrinks with the chunk.
  char* r = filled(5000, 'd');
  h = chunk_handle(chunk_of(r));
  r = static_cast<char*>(KVSTG_REALLOC(ctx_, r, 9001, 0));
  EXPECT_EQ(chunk_handle(chunk_of(r)), h);
  EXPECT_EQ(r, chunk_of(r) + 24);
  EXPECT_EQ(block_size(r), 9008);
  EXPECT_EQ(GlobalSize(h), 9028u);
  EXPECT_TRUE(holds(r, 5000, 'd'));
  r = static_cast<char*>(KVSTG_REALLOC(ctx_, r, 4500, 0));
  EXPECT_EQ(chunk_handle(chunk_of(r)), h);
  EXPECT_EQ(GlobalSize(h), 4524u);
  EXPECT_TRUE(holds(r, 4500, 'd'));
  // ...and to a small size it moves.
  r = static_cast<char*>(KVSTG_REALLOC(ctx_, r, 64, 0));
  EXPECT_NE(chunk_handle(chunk_of(r)), h);
  EXPECT_TRUE(holds(r, 64, 'd'));

  // Small to small moves, keeping the smaller size's bytes.
  char* s = filled(30, 'e');
  char* t = static_cast<char*>(KVSTG_REALLOC(ctx_, s, 200, 0));
  EXPECT_NE(t, s);
  EXPECT_TRUE(holds(t, 30, 'e'));
  t = static_cast<char*>(KVSTG_REALLOC(ctx_, t, 8, 0));
  EXPECT_TRUE(holds(t, 8, 'e'));
  expect_consistent(ctx_);
}

// A chunk made while chunks were 8 KB can hold a block larger than today's
// chunk size away from offset 20; as the only block it still moves, intact.
TEST_F(StgTest, ReallocOfLoneBlockInsideAnOlderLargerChunk) {
  for (int i = 0; i < 100000; ++i) alloc(0, 2);
  char* a = alloc(200, 3);
  EXPECT_EQ(ctx_->chunk_size, 8192);
  char* b = alloc(5000, 3);
  ASSERT_EQ(chunk_of(b), chunk_of(a));
  memset(b, 'x', 5000);
  KVSTG_FREE_POOL(ctx_, 2);
  alloc(10, 4);  // a new chunk: 4 KB again
  EXPECT_EQ(ctx_->chunk_size, 4096);
  KVSTG_FREE(ctx_, a);
  char* c = static_cast<char*>(KVSTG_REALLOC(ctx_, b, 6000, 3));
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(c[i], 'x');
  EXPECT_GE(KVSTG_SIZE(ctx_, c), 6000u);
  expect_consistent(ctx_);
}

// ---- Strings -------------------------------------------------------------------

TEST_F(StgTest, StringBlocks) {
  char* s = static_cast<char*>(KVSTG_ALLOCSTRING(ctx_, 10, 0));
  EXPECT_TRUE(block_link(s) & 0x8000);
  strcpy(s, "abc");
  EXPECT_EQ(KVSTG_ALLOCSTRINGLEN(s), 9);
  EXPECT_EQ(KVSTG_SIZE(ctx_, s), 12u);
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx_, s), 1u);
  // An empty string block.
  char* e = static_cast<char*>(KVSTG_ALLOCSTRING(ctx_, 0, 0));
  EXPECT_EQ(KVSTG_ALLOCSTRINGLEN(e), 0);
  // A plain block: the text's length.
  char* p = alloc(50);
  strcpy(p, "hello");
  EXPECT_EQ(KVSTG_ALLOCSTRINGLEN(p), 5);
  // The largest string block, and one past it (a plain block).
  char* big = static_cast<char*>(KVSTG_ALLOCSTRING(ctx_, 63994, 0));
  EXPECT_TRUE(block_link(big) & 0x8000);
  big[0] = 0;
  EXPECT_EQ(KVSTG_ALLOCSTRINGLEN(big), 63993);
  char* plain = static_cast<char*>(KVSTG_ALLOCSTRING(ctx_, 63995, 0));
  EXPECT_FALSE(block_link(plain) & 0x8000);
  strcpy(plain, "xy");
  EXPECT_EQ(KVSTG_ALLOCSTRINGLEN(plain), 2);
  // A resized string block is a plain block.
  s = static_cast<char*>(KVSTG_REALLOC(ctx_, s, 40, 0));
  EXPECT_FALSE(block_link(s) & 0x8000);
  EXPECT_EQ(KVSTG_ALLOCSTRINGLEN(s), 3);
  // Freeing clears the flag with the rest of the header.
  KVSTG_FREE(ctx_, e);
  expect_consistent(ctx_);

  char* d = KVSTG_STRDUP(ctx_, "duplicate me", 6);
  EXPECT_STREQ(d, "duplicate me");
  EXPECT_EQ(KVSTG_SIZE(ctx_, d), 16u);
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx_, d), 6u);
}

// ---- Exhaustion ------------------------------------------------------------

// Frames that a Throw leaves hold nothing with a destructor.
int alloc_caught(StgContext* ctx, uint32_t n, int kind, void* block) {
  CATCHBUF cb;
  KVSTG_SOS(ctx, &cb);
  if (Catch(&cb) != 0) {
    KVSTG_SOS(ctx, nullptr);
    return 1;
  }
  if (kind == 0) KVSTG_ALLOC(ctx, n, 0);
  if (kind == 1) KVSTG_ALLOCSTRING(ctx, n, 0);
  if (kind == 2) KVSTG_REALLOC(ctx, block, n, 0);
  KVSTG_SOS(ctx, nullptr);
  return 0;
}

TEST_F(StgTest, ExhaustionUnwindsToTheCatchBufferWithoutABox) {
  char* small = alloc(40);
  strcpy(small, "small");
  char* huge = alloc(70000);
  strcpy(huge, "huge");
  // Sizes near 4 GB take the exhaustion path; none wraps into a tiny block.
  struct { uint32_t n; int kind; void* block; } cases[] = {
      {0xFFFFFFFFu, 0, nullptr}, {0xFFFFFFE8u, 0, nullptr}, {0x7FFFFFFFu, 0, nullptr},
      {0xFFFFFFFEu, 1, nullptr}, {0xFFFFFFFFu, 1, nullptr},  {0xFFFFFFFDu, 2, small},
      {0xFFFFFFFFu, 2, huge},    {0xFFFFFFE5u, 2, huge},
  };
  for (auto& k : cases) {
    int32_t live = ctx_->live_blocks;
    EXPECT_EQ(alloc_caught(ctx_, k.n, k.kind, k.block), 1) << k.n;
    EXPECT_EQ(ctx_->live_blocks, live);
  }
  EXPECT_STREQ(small, "small");
  EXPECT_STREQ(huge, "huge");
  EXPECT_EQ(KVSTG_SIZE(ctx_, huge), 70000u);
  // An allocation the platform refuses once.
  w16::global_fail_after(0, 1);
  EXPECT_EQ(alloc_caught(ctx_, 5000, 0, nullptr), 1);
  w16::global_fail_after(0, 1);
  EXPECT_EQ(alloc_caught(ctx_, 200000, 2, huge), 1);
  EXPECT_STREQ(huge, "huge");
  EXPECT_TRUE(w16::msgbox_log().empty());
  expect_consistent(ctx_);
}

TEST_F(StgTest, OutOfMemoryBoxRetries) {
  char* huge = alloc(70000);
  strcpy(huge, "kept");
  struct { int failures; uint32_t n; bool resize; } cases[] = {{1, 100, false}, {2, 80000, false}, {1, 500000, true}};
  for (auto& k : cases) {
    w16::msgbox_clear_log();
    for (int i = 0; i < k.failures; ++i) w16::msgbox_queue_answer(IDRETRY);
    w16::global_fail_after(0, k.failures);
    // A new chunk is needed for the small size: use a pool of its own.
    char* p = static_cast<char*>(k.resize ? KVSTG_REALLOC(ctx_, huge, k.n, 0) : alloc(k.n, KVSTG_NEW_POOL(ctx_)));
    ASSERT_NE(p, nullptr);
    EXPECT_GE(KVSTG_SIZE(ctx_, p), k.n);
    if (k.resize) {
      huge = p;
      EXPECT_STREQ(huge, "kept");
    }
    auto log = w16::msgbox_log();
    ASSERT_EQ(log.size(), static_cast<size_t>(k.failures));
    for (auto& box : log) {
      EXPECT_EQ(box.text, "Out of Memory");
      EXPECT_TRUE(box.caption_null);
      EXPECT_EQ(box.flags, MB_RETRYCANCEL | MB_ICONHAND | MB_TASKMODAL);
      EXPECT_EQ(box.answer, IDRETRY);
    }
  }
  expect_consistent(ctx_);
}

CATCHBUF g_fatal_catch;
char g_fatal_text[128];
void fatal_to_test(const char* text) {
  snprintf(g_fatal_text, sizeof g_fatal_text, "%s", text);
  Throw(&g_fatal_catch, 1);
}
int alloc_until_fatal(StgContext* ctx, uint32_t n) {
  if (Catch(&g_fatal_catch)) return 1;
  KVSTG_ALLOC(ctx, n, 0);
  return 0;
}

TEST_F(StgTest, OutOfMemoryCancelEndsContextAndProgram) {
  for (int i = 0; i < 50; ++i) alloc(3000, 2 + i % 3);
  alloc(100000);
  g_fatal_text[0] = 0;
  w16::set_fatal_handler(fatal_to_test);
  w16::msgbox_queue_answer(IDRETRY);
  w16::msgbox_queue_answer(IDCANCEL);
  w16::global_fail_after(0, UINT32_MAX);
  EXPECT_EQ(alloc_until_fatal(ctx_, 4000), 1);
  w16::global_fail_after(0, 0);
  EXPECT_STREQ(g_fatal_text, "Insufficient memory to continue.");
  auto log = w16::msgbox_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].text, "Out of Memory");
  EXPECT_EQ(log[1].answer, IDCANCEL);
  // The context was ended with everything in it.
  EXPECT_EQ(w16::global_live_blocks(), base_);
  ctx_ = nullptr;
}

// ---- The dump of chunks -------------------------------------------------------

TEST_F(StgTest, WriteDebugDumpsChunksInListOrder) {
  kvtest::TempDir dir;
  alloc(3000, 2);
  char* b = alloc(3000, 3);
  strcpy(b, "pool three");
  alloc(3000, 2);
  auto read = [](const std::string& path) {
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, got);
    fclose(f);
    return s;
  };
  ASSERT_EQ(KVSTG_WRITE_DEBUG(ctx_, 0, dir.file("all.dmp").c_str()), 1);
  std::string all = read(dir.file("all.dmp"));
  ASSERT_EQ(all.size(), 3u * 4076);
  std::string expect;
  for (char* c = static_cast<char*>(ctx_->chunks); c; c = ptr_at(c, 0)) expect.append(c, 4076);
  EXPECT_EQ(all, expect);
  ASSERT_EQ(KVSTG_WRITE_DEBUG(ctx_, 3, dir.file("three.dmp").c_str()), 1);
  EXPECT_EQ(read(dir.file("three.dmp")), std::string(chunk_of(b), 4076));
  EXPECT_EQ(KVSTG_WRITE_DEBUG(ctx_, 0, dir.file("no/such/folder.dmp").c_str()), 0);
}

// ---- Debug checks of frees ----------------------------------------------------

#ifdef KV_DEBUG_CHECKS
class StgDeathTest : public StgTest {};

TEST_F(StgDeathTest, DoubleAndForeignFreesStopTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char* a = alloc(20);
  char* b = alloc(20);
  char* c = alloc(20);
  memset(c, 0, 20);
  alloc(20);
  char* h = alloc(80000);
  KVSTG_FREE(ctx_, a);
  EXPECT_DEATH(KVSTG_FREE(ctx_, a), "KVSTG_FREE: block freed twice");
  KVSTG_FREE(ctx_, b);  // joined to a's free block
  EXPECT_DEATH(KVSTG_FREE(ctx_, b), "KVSTG_FREE: block freed twice");
  EXPECT_DEATH(KVSTG_REALLOC(ctx_, b, 10, 0), "KVSTG_REALLOC: block freed twice");
  KVSTG_FREE(ctx_, h);
  EXPECT_DEATH(KVSTG_FREE(ctx_, h), "KVSTG_FREE: block not in this storage context");
  StgContext* other = KVSTG_BEGIN(0);
  char* o = static_cast<char*>(KVSTG_ALLOC(other, 20, 0));
  EXPECT_DEATH(KVSTG_FREE(ctx_, o), "KVSTG_FREE: block not in this storage context");
  EXPECT_DEATH(KVSTG_FREE(other, c), "KVSTG_FREE: block not in this storage context");
  // An address inside a used block is no block.
  EXPECT_DEATH(KVSTG_FREE(ctx_, c + 8), "KVSTG_FREE: block not in this storage context");
  KVSTG_END(other);
  KVSTG_FREE(ctx_, c);
  expect_consistent(ctx_);
}
#endif

}  // namespace
