// Memory heaps: size classes, block limits, resizing, unload and reload at
// new page addresses, and the name pool.
#include "engine/base/memheap.h"

#include <string.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine/catalog/procdef.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/server/tests/sqltest_env.h"
#include "storage_fixture.h"

namespace {

using sqltest::EngineTest;
using sqltest::run_until_exit;
using sqltest::store;

class MemHeapTest : public EngineTest {};

uint8_t* page_of(const void* p) { return (uint8_t*)((uintptr_t)p & mem_page_mask); }
uint8_t** class_heads(void* first) { return (uint8_t**)((uint8_t*)first + 28); }

TEST_F(MemHeapTest, BlockLimitsOfThePageSizes) {
  struct Case {
    uint16_t page;
    uint16_t limit;
  } cases[] = {{512, 478}, {1024, 990}, {2048, 2014}, {4096, 4062}};
  for (const Case& c : cases) EXPECT_EQ(mem_block_limit_for(c.page), c.limit) << c.page;
}

TEST_F(MemHeapTest, SizeClassesAndZeroRequests) {
  EXPECT_EQ(mem_alloc_default(0), nullptr);
  mem_free(nullptr);  // ignored
  // A 7-byte request takes a 16-byte block; a freed 16-byte block goes to
  // class 1 and serves the next request of that class.
  void* a = mem_alloc_default(7);
  EXPECT_EQ(mem_block_size(a), 16);
  EXPECT_EQ((uintptr_t)a % 8, 0u);
  void* keep = mem_alloc_default(7);  // stops the freed block merging with the rest
  mem_free(a);
  EXPECT_EQ(class_heads(mem_default_heap)[1], (uint8_t*)a - 2);
  void* b = mem_alloc_default(14);
  EXPECT_EQ(b, a);
  EXPECT_EQ(mem_block_tag(b), MEM_TAG_BYTES);
  // Blocks come zero-filled.
  memset(b, 0xAB, 14);
  mem_free(b);
  uint8_t* c = static_cast<uint8_t*>(mem_alloc_default(9));
  for (int i = 0; i < 9; i++) EXPECT_EQ(c[i], 0);
  mem_free(c);
  mem_free(keep);
}

TEST_F(MemHeapTest, TagsOfBothHeaderForms) {
  struct Case {
    uint8_t tag;
    uint16_t request;
    uint16_t size;
  } cases[] = {{1, 100, 104}, {9, 470, 472}, {10, 6, 8}, {200, 246, 248}, {255, 1, 8}};
  for (const Case& c : cases) {
    void* p = mem_alloc(nullptr, c.tag, c.request);
    EXPECT_EQ(mem_block_tag(p), c.tag);
    EXPECT_EQ(mem_block_size(p), c.size);
    mem_free(p);
  }
}

TEST_F(MemHeapTest, RequestsAboveTheLimitStopTheEngine) {
  // The whole block limit is a request that fits.
  void* whole = mem_alloc_default(478);
  EXPECT_NE(whole, nullptr);
  mem_free(whole);
  struct Case {
    void (*body)();
  } cases[] = {
      {[] { mem_alloc_default(479); }},
      {[] { mem_alloc(nullptr, 20, 247); }},
      {[] { mem_realloc(mem_alloc_default(8), 479); }},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_until_exit(c.body), 100);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("*** ERROR *** Assertion failed: 50103."), std::string::npos) << err;
  }
}

TEST_F(MemHeapTest, WholePageBlocksComeAndGoWithTheirPage) {
  uint32_t taken = store().buffers_taken;
  void* p = mem_alloc_default(mem_default_block_limit);
  EXPECT_EQ(store().buffers_taken, taken + 1);
  EXPECT_EQ(page_of(p) + 30, (uint8_t*)p - 2);  // the first block of a new page
  uint32_t released = store().buffers_released;
  mem_free(p);
  EXPECT_EQ(store().buffers_released, released + 1);
}

TEST_F(MemHeapTest, GrowingInPlaceAndByMoving) {
  uint8_t* a = static_cast<uint8_t*>(mem_alloc_default(20));
  uint8_t* b = static_cast<uint8_t*>(mem_alloc_default(20));
  uint8_t* guard = static_cast<uint8_t*>(mem_alloc_default(20));
  memcpy(a, "0123456789abcdefghi", 20);
  mem_free(b);  // a's successor is free: a grows over it in place
  uint8_t* a2 = static_cast<uint8_t*>(mem_realloc(a, 40));
  EXPECT_EQ(a2, a);
  EXPECT_EQ(mem_block_size(a2), 48);
  EXPECT_STREQ((char*)a2, "0123456789abcdefghi");
  // guard now follows a: growing further moves the block.
  uint8_t* a3 = static_cast<uint8_t*>(mem_realloc(a2, 100));
  EXPECT_NE(a3, a2);
  EXPECT_STREQ((char*)a3, "0123456789abcdefghi");
  // The old block was freed: the next block of its size reuses it.
  uint8_t* again = static_cast<uint8_t*>(mem_alloc_default(46));
  EXPECT_EQ(again, a2);
  // Shrinking keeps the pointer and the bytes.
  uint8_t* a4 = static_cast<uint8_t*>(mem_realloc(a3, 10));
  EXPECT_EQ(a4, a3);
  EXPECT_EQ(mem_block_size(a4), 16);
  EXPECT_EQ(memcmp(a4, "0123456789", 10), 0);
  // A null block is an allocation of the default heap.
  void* fresh = mem_realloc(nullptr, 30);
  EXPECT_EQ(mem_heap_of(fresh), mem_default_heap);
  for (void* p : {(void*)again, (void*)a4, (void*)guard, fresh}) mem_free(p);
}

TEST_F(MemHeapTest, CoalescingMergesFreedNeighbours) {
  // Fill the first page exactly (six 64-byte blocks and a 56-byte one), free
  // three neighbours, then ask for a block that only their merge can give.
  std::vector<void*> blocks;
  for (int i = 0; i < 6; i++) blocks.push_back(mem_alloc_default(62));
  blocks.push_back(mem_alloc_default(54));
  for (void* b : blocks) ASSERT_EQ(page_of(b), (uint8_t*)mem_default_heap);
  mem_free(blocks[1]);
  mem_free(blocks[2]);
  mem_free(blocks[3]);
  uint32_t taken = store().buffers_taken;
  void* big = mem_alloc_default(150);
  EXPECT_EQ(big, blocks[1]);
  EXPECT_EQ(mem_block_size(big), 152);
  EXPECT_EQ(store().buffers_taken, taken);
  // The merge's tail is free again: a 40-byte block right behind.
  void* tail = mem_alloc_default(38);
  EXPECT_EQ((uint8_t*)tail, (uint8_t*)big + 152);
  for (void* p : {big, tail, blocks[0], blocks[4], blocks[5], blocks[6]}) mem_free(p);
}

// A value vector in an object heap whose entries point at blocks on several
// pages of the heap, at a block of the heap's first page, and outside the
// heap.  After an unload and a load at new buffer addresses every pointer
// into the heap points at the same bytes in the new pages.
TEST_F(MemHeapTest, ReloadAtNewAddressesFixesEveryPointer) {
  static char outside[] = "outside the heap";
  MemHeap* heap = nullptr;
  mem_heap_create(&heap);
  ValueVector* v = vec_alloc(heap, 14);  // the heap's root record, in its first page
  std::vector<char*> texts;
  for (int i = 0; i < 12; i++) {
    char* t = static_cast<char*>(mem_alloc(heap, MEM_TAG_BYTES, 100));
    snprintf(t, 100, "text %d", i);
    texts.push_back(t);
  }
  for (int i = 0; i < 12; i++) vec_set(v, (uint16_t)i, (struct Value*)texts[i]);
  vec_set(v, 12, (struct Value*)outside);
  std::set<uint8_t*> pages;
  for (uint8_t* p = ((MemPageHeader*)heap)->next;; p = ((MemPageHeader*)p)->next) {
    pages.insert(p);
    if (p == (uint8_t*)heap) break;
  }
  ASSERT_GE(pages.size(), 3u);
  EXPECT_EQ(page_of(v), (uint8_t*)heap);
  // Free blocks on two pages, so that free-list links cross pages.
  mem_free(texts[3]);
  mem_free(texts[9]);
  texts[3] = texts[9] = nullptr;
  vec_set(v, 3, nullptr);
  vec_set(v, 9, nullptr);

  // The owner keeps only the reference and the offset of the vector.
  uint8_t* first_before = (uint8_t*)heap;
  size_t vector_offset = (uint8_t*)v - first_before;
  mem_heap_unload(&heap);
  EXPECT_EQ((uintptr_t)heap & 0xF0000000u, MEM_TEMP_PAGE_BASE);
  mem_heap_load(&heap);
  uint8_t* first = (uint8_t*)heap;
  EXPECT_NE(first, first_before);
  EXPECT_EQ(page_of(first), first);

  std::set<uint8_t*> ring;
  for (uint8_t* p = ((MemPageHeader*)first)->next;; p = ((MemPageHeader*)p)->next) {
    ring.insert(p);
    EXPECT_EQ((uint8_t*)((MemPageHeader*)p)->heap, first);
    if (p == first) break;
  }
  EXPECT_EQ(ring.size(), pages.size());
  for (uint8_t* p : ring) EXPECT_EQ(pages.count(p), 0u) << "a page kept its old address";

  ValueVector* w = (ValueVector*)(first + vector_offset);
  EXPECT_EQ(w->count, 14);
  for (int i = 0; i < 12; i++) {
    if (i == 3 || i == 9) {
      EXPECT_EQ(vec_get(w, (uint16_t)i), nullptr);
      continue;
    }
    char* t = (char*)vec_get(w, (uint16_t)i);
    EXPECT_EQ(ring.count(page_of(t)), 1u) << i;
    EXPECT_EQ(std::string(t), "text " + std::to_string(i));
  }
  EXPECT_EQ((char*)vec_get(w, 12), outside);
  EXPECT_EQ(vec_get(w, 13), nullptr);
  EXPECT_EQ(vec_used_end(w), w->entries + 4 * 13);
  // Every class head and every free-list link points into the new pages.
  int free_blocks = 0;
  for (int c = 0; c < MEM_CLASSES; c++) {
    for (uint8_t* b = class_heads(first)[c]; b; memcpy(&b, b + 2, 4)) {
      EXPECT_EQ(ring.count(page_of(b)), 1u) << "class " << c;
      free_blocks++;
    }
  }
  EXPECT_GE(free_blocks, 2);
  // The heap works on: the freed blocks serve new requests.
  char* again = static_cast<char*>(mem_alloc(w, MEM_TAG_BYTES, 100));
  EXPECT_EQ(ring.count(page_of(again)), 1u);
  EXPECT_EQ(mem_heap_of(again), heap);
  mem_heap_destroy(&heap);
  EXPECT_EQ(heap, nullptr);
}

// A body's activation table (tag 8) and its activations (tag 90) in an
// object heap: the table's heap pointer and slots, each activation's link
// and statement pointers follow their targets after a reload at new
// addresses; the scope (a default-heap record) is left as it was.
TEST_F(MemHeapTest, ReloadFixesActivationTablesAndActivations) {
  MemHeap* heap = nullptr;
  mem_heap_create(&heap);
  auto* table = static_cast<ActivationTable*>(
      mem_alloc(heap, MEM_TAG_PROC_CACHE, (uint16_t)(offsetof(ActivationTable, slots) + 4 * 5)));
  table->heap = heap;
  table->slot_count = 5;
  std::vector<char*> statements;
  for (int i = 0; i < 8; i++) {
    char* t = static_cast<char*>(mem_alloc(heap, MEM_TAG_BYTES, 200));
    snprintf(t, 200, "statement %d", i);
    statements.push_back(t);
  }
  static int scope = 7;
  auto push = [&](uint16_t slot, int first) {
    auto* a = static_cast<ProcActivation*>(mem_alloc(table, CAT_TAG_ACTIVATION, sizeof(ProcActivation)));
    a->link = table->slots[slot];
    a->next_statement = reinterpret_cast<StatementRecord*>(statements[first]);
    a->running = reinterpret_cast<StatementRecord*>(statements[first + 1]);
    a->scope = &scope;
    table->slots[slot] = a;
  };
  push(0, 0);
  push(0, 2);
  push(3, 4);
  size_t offset = (uint8_t*)table - (uint8_t*)heap;
  uint8_t* before = (uint8_t*)heap;
  mem_heap_unload(&heap);
  mem_heap_load(&heap);
  ASSERT_NE((uint8_t*)heap, before);
  auto* t = reinterpret_cast<ActivationTable*>((uint8_t*)heap + offset);
  EXPECT_EQ(t->heap, heap);
  EXPECT_EQ(t->slot_count + 0, 5);
  ProcActivation* top = t->slots[0];
  ASSERT_TRUE(top != nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(top->next_statement)), "statement 2");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(top->running)), "statement 3");
  ProcActivation* below = top->link;
  ASSERT_TRUE(below != nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(below->next_statement)), "statement 0");
  EXPECT_TRUE(below->link == nullptr);
  EXPECT_TRUE(below->scope == &scope);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t->slots[3]->running)), "statement 5");
  EXPECT_TRUE(t->slots[1] == nullptr);
  EXPECT_EQ(mem_heap_of(top), heap);
  mem_heap_destroy(&heap);
}

// Values in an object heap: a computed value with three arguments whose
// slots are linked into the arguments' dependents chains, a text and a double
// in shared blocks of the heap, an int whose 32 data bits happen to equal an
// address in the heap, spread over the heap's pages.  After a reload at new
// addresses every pointer field follows its target and the int is untouched.
TEST_F(MemHeapTest, ReloadFixesValuesAndTheirSlots) {
  MemHeap* heap = nullptr;
  mem_heap_create(&heap);
  ValueVector* root = vec_alloc(heap, 4);  // in the first page
  auto spread = [&] { for (int k = 0; k < 3; k++) mem_alloc(heap, MEM_TAG_BYTES, 150); };
  Value* text = val_alloc(heap, 0);
  val_set_type(text, TYPE_STRING, 20, 0);
  type_from_host(text, "moved text", 0);
  spread();
  Value* dbl = val_alloc(heap, 0);
  val_set_type(dbl, TYPE_DOUBLE, 0, 0);
  double x = 2.5;
  type_from_host(dbl, &x, 8);
  spread();
  Value* number = val_alloc(heap, 0);
  val_set_type(number, TYPE_INT, 0, 0);
  number->state = VAL_VALID;
  number->d.ptr = text;  // looks like a pointer, is a number
  spread();
  Value* op = val_alloc(heap, 3);
  val_set_type(op, TYPE_INT, 0, 0);
  op->slots[0].arg = text;
  op->slots[1].arg = dbl;
  op->slots[2].arg = number;
  op->owner = root;
  text->next = dbl;
  dbl->next = number;
  val_eval(op);  // links the three slots
  ASSERT_EQ(number->dependents, &op->slots[2]);
  Value* values[] = {text, dbl, number, op};
  std::set<uint8_t*> pages;
  for (int i = 0; i < 4; i++) {
    vec_set(root, (uint16_t)i, values[i]);
    pages.insert(page_of(values[i]));
  }
  ASSERT_GE(pages.size(), 3u);
  EXPECT_EQ(mem_heap_of(text->d.data), heap);  // the text's block is in the heap
  const uint32_t number_bits = number->d.u32;

  size_t root_offset = (uint8_t*)root - (uint8_t*)heap;
  mem_heap_unload(&heap);
  mem_heap_load(&heap);
  ValueVector* r = (ValueVector*)((uint8_t*)heap + root_offset);
  Value* t = vec_get(r, 0);
  Value* d = vec_get(r, 1);
  Value* n = vec_get(r, 2);
  Value* o = vec_get(r, 3);
  for (Value* v : {t, d, n, o}) {
    EXPECT_EQ(mem_heap_of(v), heap);
    EXPECT_EQ(pages.count(page_of(v)), 0u);
  }
  EXPECT_EQ(t->type, TypeTable[TYPE_STRING]);
  EXPECT_EQ(t->next, d);
  EXPECT_EQ(d->next, n);
  EXPECT_EQ(o->owner, r);
  EXPECT_EQ(o->eval, &val_eval_nothing);
  EXPECT_EQ(o->slots_end, nullptr);
  EXPECT_EQ(mem_heap_of(t->d.data), heap);
  EXPECT_EQ(std::string((char*)t->d.data + 1, t->d.data[0]), "moved text");
  double y;
  memcpy(&y, d->d.data, 8);
  EXPECT_EQ(y, 2.5);
  EXPECT_EQ(n->d.u32, number_bits);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(o->slots[i].arg, vec_get(r, (uint16_t)i)) << i;
    EXPECT_EQ(vec_get(r, (uint16_t)i)->dependents, &o->slots[i]) << i;
    EXPECT_EQ(val_of_slot(&o->slots[i]), o) << i;
  }
  // Invalidation walks the fixed chains.
  val_invalidate(n);
  EXPECT_FALSE(o->state & VAL_VALID);
  EXPECT_EQ(o->slots[2].link, VAL_SLOT_UNLINKED);
  type_clear(t);
  type_clear(d);
  mem_heap_destroy(&heap);
}

TEST_F(MemHeapTest, SharedHeapReloadedInPlaceKeepsItsPointers) {
  // Pages that come back at their old buffers need no relocation.
  store().reuse_buffers = true;
  MemHeap* heap = nullptr;
  mem_heap_create(&heap);
  ValueVector* v = vec_alloc(heap, 2);
  char* t = static_cast<char*>(mem_alloc(heap, MEM_TAG_BYTES, 10));
  strcpy(t, "kept");
  vec_set(v, 0, (struct Value*)t);
  // A shared heap without users is unloaded; the first user loads it.
  mem_heap_unload(&heap);
  MemSharedHeap shared = {0, heap};
  mem_heap_acquire(&shared);
  mem_heap_acquire(&shared);
  EXPECT_EQ(shared.users, 2);
  heap = shared.heap;
  mem_heap_release(&shared);
  EXPECT_EQ(shared.heap, heap);
  mem_heap_release(&shared);  // the last user: unloaded again
  EXPECT_EQ((uintptr_t)shared.heap & 0xF0000000u, MEM_TEMP_PAGE_BASE);
  mem_heap_acquire(&shared);
  EXPECT_EQ(shared.heap, heap);
  EXPECT_EQ((char*)vec_get(v, 0), t);
  EXPECT_STREQ(t, "kept");
  EXPECT_EQ(((MemPageHeader*)heap)->own_address, (uint8_t*)heap);
  mem_heap_destroy(&shared.heap);
}

TEST_F(MemHeapTest, UnloadAndLoadFailuresStopTheEngine) {
  static MemHeap* heap;
  heap = nullptr;
  mem_heap_create(&heap);
  static void* block;
  block = mem_alloc(heap, MEM_TAG_BYTES, 20);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_until_exit([] {
              MemHeap* not_a_heap = (MemHeap*)block;
              mem_heap_unload(&not_a_heap);
            }),
            100);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Assertion failed: 50105."), std::string::npos);
  mem_heap_unload(&heap);
  store().fail_fix = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_until_exit([] { mem_heap_load(&heap); }), 100);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Assertion failed: 50104."), std::string::npos);
  store().fail_fix = false;
  mem_heap_load(&heap);
  mem_heap_destroy(&heap);
}

TEST_F(MemHeapTest, NoPageForAHeapStopsTheEngine) {
  static const MemPageSource empty = {[]() -> uint8_t* { return nullptr; }, sqltest::release_buffer,
                                      [](uint32_t) -> uint8_t* { return nullptr; }, sqltest::fix_page,
                                      sqltest::release_changed, sqltest::free_page};
  mem_set_page_source(&empty);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_until_exit([] {
              MemHeap* h = nullptr;
              mem_heap_create(&h);
            }),
            100);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Assertion failed: 50101."), std::string::npos);
  EXPECT_EQ(engine_fatal_status, STATUS(0x7001, 0x0402));
}

// The same through the page cache and the database's temporary file: the
// heap's pages are written out, their old buffers are taken by other pages
// (held fixed) before the load, so every page comes back at a new buffer.
class MemHeapCacheTest : public sqlt::StorageTest {};

TEST_F(MemHeapCacheTest, ReloadThroughThePageCache) {
  create_database(sqlt::dos(dir.file("HEAP.DB")));
  MemHeap* heap = nullptr;
  mem_heap_create(&heap);
  ValueVector* v = vec_alloc(heap, 40);
  for (uint16_t i = 0; i < 40; i++) {
    char* t = static_cast<char*>(mem_alloc(heap, MEM_TAG_BYTES, 200));
    snprintf(t, 200, "row %u", (unsigned)i);
    vec_set(v, i, (struct Value*)t);
  }
  size_t vector_offset = (uint8_t*)v - (uint8_t*)heap;
  std::set<uint8_t*> old_pages;
  for (uint8_t* p = ((MemPageHeader*)heap)->next;; p = ((MemPageHeader*)p)->next) {
    old_pages.insert(p);
    if (p == (uint8_t*)heap) break;
  }
  ASSERT_GE(old_pages.size(), 3u);
  mem_heap_unload(&heap);

  std::vector<uint8_t*> fillers;
  auto taken = [&] {
    size_t n = 0;
    for (uint8_t* f : fillers) n += old_pages.count(f);
    return n;
  };
  while (taken() < old_pages.size()) {
    ASSERT_LT(fillers.size(), (size_t)cache_state.total_buffers);
    fillers.push_back(page_new(MEM_TEMP_PAGE_BASE));
  }
  // Only the fillers in the heap's old buffers stay fixed.
  std::vector<uint8_t*> holding;
  for (uint8_t* f : fillers) {
    if (old_pages.count(f)) {
      holding.push_back(f);
    } else {
      page_release_changed(f);
    }
  }
  mem_heap_load(&heap);
  for (uint8_t* f : holding) page_release_changed(f);

  ValueVector* w = (ValueVector*)((uint8_t*)heap + vector_offset);
  ASSERT_EQ(w->count, 40);
  for (uint16_t i = 0; i < 40; i++) {
    char* t = (char*)vec_get(w, i);
    EXPECT_EQ(old_pages.count(page_of(t)), 0u) << i;
    EXPECT_EQ(mem_heap_of(t), heap) << i;
    EXPECT_EQ(std::string(t), "row " + std::to_string(i));
  }
  mem_heap_destroy(&heap);
}

// ---- Name pool ------------------------------------------------------------------

class NamePoolTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    memset(&db, 0, sizeof db);
    db.name_pool = buckets;
    db.page_size = 512;
    memset(buckets, 0, sizeof buckets);
    for (int i = 0; i < 256; i++) fold[i] = (uint8_t)((i >= 'A' && i <= 'Z') ? i + 32 : i);
    db.case_fold = fold;
    db_current = &db;
  }
  void TearDown() override {
    mem_names_free_all();
    db_current = nullptr;
    EngineTest::TearDown();
  }
  Database db;
  NameEntry* buckets[MEM_NAME_BUCKETS];
  uint8_t fold[256];
};

TEST_F(NamePoolTest, InternedTwiceCountsTwoAndTheLastReleaseFrees) {
  NameEntry* a = mem_name_intern_cstr("Customer");
  NameEntry* b = mem_name_intern("Customer!", 8);
  EXPECT_EQ(a, b);
  EXPECT_EQ(MEM_NAME_REFS(a), 2);
  EXPECT_EQ(mem_block_size(a), 24);  // length 8 + 8, rounded
  EXPECT_STREQ(a->text, "Customer");
  EXPECT_EQ(mem_name_find("Customer"), a);
  EXPECT_EQ(MEM_NAME_REFS(a), 2);  // find adds nothing
  mem_name_release(a);
  EXPECT_EQ(mem_name_find("Customer"), a);
  mem_name_release(a);
  EXPECT_EQ(mem_name_find("Customer"), nullptr);
  mem_name_release(nullptr);
  mem_name_addref(nullptr);
}

TEST_F(NamePoolTest, CaseRuleOfTheDatabase) {
  NameEntry* a = mem_name_intern_cstr("Abc");
  EXPECT_EQ(mem_name_intern_cstr("ABC"), a);  // names compare without case
  EXPECT_EQ(MEM_NAME_REFS(a), 2);
  db.options[2] |= DBO3_HEADER_OPT1;  // a case-respecting database
  NameEntry* c = mem_name_intern_cstr("ABC");
  EXPECT_NE(c, a);
  EXPECT_EQ(mem_name_find("Abc"), a);
}

TEST_F(NamePoolTest, LongNamesAreCutAndQuotingIsRecorded) {
  std::string long_name(200, 'x');
  NameEntry* e = mem_name_intern_cstr(long_name.c_str());
  EXPECT_EQ(e->length, 128);
  EXPECT_EQ(strlen(e->text), 128u);
  std::string other = std::string(128, 'x') + "different tail";
  EXPECT_EQ(mem_name_intern_cstr(other.c_str()), e);
  struct Case {
    const char* name;
    bool quotes;
  } cases[] = {{"order", true}, {"a-b", true}, {"1abc", true}, {"x_y", false}, {"@v", false}};
  for (const Case& c : cases) EXPECT_EQ(MEM_NAME_NEEDS_QUOTES(mem_name_intern_cstr(c.name)), c.quotes) << c.name;
}

TEST_F(NamePoolTest, ReferenceCountSticksAtItsTop) {
  NameEntry* e = mem_name_intern_cstr("Busy");
  e->count = (uint16_t)((e->count & MEM_NAME_QUOTE_BIT) | (MEM_NAME_COUNT_MAX - 1));
  mem_name_addref(e);
  mem_name_addref(e);  // would carry into the quoting bit
  EXPECT_EQ(MEM_NAME_REFS(e), MEM_NAME_COUNT_MAX);
  EXPECT_FALSE(MEM_NAME_NEEDS_QUOTES(e));
  mem_name_release(e);  // a stuck count is never released
  EXPECT_EQ(MEM_NAME_REFS(e), MEM_NAME_COUNT_MAX);
  EXPECT_EQ(mem_name_find("Busy"), e);
}

TEST_F(NamePoolTest, ClearEmptiesTheBuckets) {
  NameEntry* e = mem_name_intern_cstr("t1");
  mem_names_clear();
  EXPECT_EQ(mem_name_find("t1"), nullptr);
  mem_free(e);
}

}  // namespace
