// Memory heaps and the name pool.
#include "engine/base/memheap.h"

#include <stdlib.h>
#include <string.h>

#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/fatal.h"

// Carves small blocks out of fixed-size pages linked in a ring, whose first page also holds the
// heap's free lists by size class. Allocation goes from find_block to coalesce to a new page and
// splits off what it does not need; freeing pushes the block on a list and leaves merging to a
// later miss. An object heap can be unloaded to its page ids and loaded at other buffers, where
// the tag layouts tell which words to relocate. Interned names live in the default heap. Page
// sizes must be set before the first heap is made.
uint32_t mem_page_mask = 0;
uint16_t mem_default_block_limit = 0;
uint16_t mem_object_block_limit = 0;
MemHeap* mem_default_heap = nullptr;
const MemPageSource* mem_page_source_hook = nullptr;
MemTagLayout mem_tag_layout_hook[256];
MemNamePool (*mem_name_pool_hook)(void) = nullptr;
const uint8_t* (*mem_name_case_table_hook)(void) = nullptr;
int (*mem_name_compare_hook)(const char* a, const char* b, uint16_t count) = nullptr;
int16_t (*mem_name_quotes_hook)(const char* name) = nullptr;

namespace {

constexpr uint16_t ASSERT_NO_PAGE = 50101;
constexpr uint16_t ASSERT_TOO_BIG = 50103;
constexpr uint16_t ASSERT_LOAD_FIX = 50104;
constexpr uint16_t ASSERT_NOT_HEAP = 50105;

constexpr uint16_t SMALL_TAG_MAX_REQUEST = 246;  // a tag of 10-255 holds at most 248 bytes
constexpr int HEADS_OFFSET = 28;

uint16_t mem_default_page_size = 0;  // engine buffers
uint16_t mem_object_page_size = 0;   // the current database's pages

// ---- Page sources -----------------------------------------------------------

// The page cache's routines (mem_page_source_hook), or a stand-in a test
// installed.
MemPageSource mem_standin_source = {};
bool mem_standin_installed = false;
const MemPageSource& mem_source() {
  // With neither a hook nor an installed source this is the zeroed struct, whose null routines
  // new_heap_page turns into assertion 50101.
  return mem_standin_installed || !mem_page_source_hook ? mem_standin_source : *mem_page_source_hook;
}

// ---- Pages and block headers ------------------------------------------------

MemPageHeader* hdr(uint8_t* page) { return reinterpret_cast<MemPageHeader*>(page); }
// Finds the page from the address alone, so heap pages must start at multiples of a power-of-two
// page size: with 4096-byte pages, 0x12345 lies in page 0x12000.
uint8_t* page_of(const void* p) { return reinterpret_cast<uint8_t*>((uintptr_t)p & mem_page_mask); }
uint8_t* first_of(MemHeap* heap) { return reinterpret_cast<uint8_t*>(heap); }

uint8_t* load_ptr(const uint8_t* at) {
  uint8_t* p;
  memcpy(&p, at, sizeof p);
  return p;
}
void store_ptr(uint8_t* at, const void* p) { memcpy(at, &p, sizeof p); }

uint8_t** heads(uint8_t* first) { return reinterpret_cast<uint8_t**>(first + HEADS_OFFSET); }

uint16_t bh(const uint8_t* block) {
  uint16_t h;
  memcpy(&h, block, 2);
  return h;
}
void set_bh(uint8_t* block, uint16_t h) { memcpy(block, &h, 2); }
// A free header is the bare size. A header of 0 passes too, which is why the callers that merge
// blocks also test the size.
bool bh_free(uint16_t h) { return (h & 1) == 0 && (h & 0xF000) == 0; }
uint16_t bh_size(uint16_t h) { return (h & 1) ? (uint16_t)((h & 0xFF) - 1) : (uint16_t)(h & 0x0FFF); }
uint8_t bh_tag(uint16_t h) {
  if (bh_free(h)) return 0;
  return (h & 1) ? (uint8_t)(h >> 8) : (uint8_t)(h >> 12);
}
// Sizes are multiples of 8, so adding 1 makes the low bit tell the two forms apart. Tag 2 with
// size 16 gives 0x2010; tag 12 with size 16 gives 0x0C11.
uint16_t bh_used(uint8_t tag, uint16_t size) {
  return tag < 10 ? (uint16_t)((tag << 12) | size) : (uint16_t)((tag << 8) | (size + 1));
}

// Classes 0 to 8 hold one exact size each, 8 to 72; class 9 takes 80 and everything larger, since
// (80 - 1) / 8 is already 9.
int size_class(uint16_t s) { return s <= 80 ? (s - 1) / 8 : 9; }
// Adds the 2-byte header and rounds up to 8: a request of 6 gives 8, a request of 7 gives 16. Even
// the smallest block can then hold its header and a 4-byte free link.
uint16_t round_block(uint16_t request) { return (uint16_t)((request + 2 + 7) & ~7); }

bool is_default(uint8_t* first) { return first == first_of(mem_default_heap); }
uint16_t heap_limit(uint8_t* first) { return is_default(first) ? mem_default_block_limit : mem_object_block_limit; }
uint16_t heap_page_size(uint8_t* first) { return is_default(first) ? mem_default_page_size : mem_object_page_size; }

uint8_t* free_link(uint8_t* block) { return load_ptr(block + 2); }
void set_free_link(uint8_t* block, uint8_t* next) { store_ptr(block + 2, next); }

// Writing the bare size drops any former tag. The block becomes the head of its class, so the
// newest one is reused first.
void push_free(uint8_t* first, uint8_t* block, uint16_t size) {
  set_bh(block, size);
  int c = size_class(size);
  set_free_link(block, heads(first)[c]);
  heads(first)[c] = block;
}

// Takes a free block out of its class list (found by its current size).
void unlink_free(uint8_t* first, uint8_t* block) {
  // The list is chosen from the header, so a block must be unlinked before its size changes;
  // otherwise the wrong class is searched and the block stays linked.
  int c = size_class(bh_size(bh(block)));
  uint8_t** link = &heads(first)[c];
  while (*link) {
    if (*link == block) {
      *link = free_link(block);
      return;
    }
    uint8_t* cur = *link;
    // link names either a list head or a block's own link field, so removing the head needs no
    // separate case.
    link = reinterpret_cast<uint8_t**>(cur + 2);  // 8-aligned link field
  }
}

uint8_t* pop_head(uint8_t* first, int c) {
  uint8_t* b = heads(first)[c];
  if (b) heads(first)[c] = free_link(b);
  return b;
}

// Marks a page as a heap page and writes its fields and first block.
void init_page(uint8_t* page, uint8_t* first, uint16_t page_size, bool is_first) {
  MemPageHeader* h = hdr(page);
  // The upper bits of kind are kept, and page_id is not touched because mem_heap_unload reads it
  // later.
  h->kind = (uint8_t)((h->kind & ~7) | MEM_PAGE_KIND);
  h->coalesce_wanted = 0;
  h->next = page;
  h->prev = page;
  h->ref_offset = 0;
  h->heap = reinterpret_cast<MemHeap*>(first);
  h->own_address = page;
  // Stands where the header after the last block would be, so merging, growing and the relocation
  // walk stop at the end of the page.
  set_bh(page + page_size - 2, MEM_END_MARKER);
  if (is_first) {
    memset(page + HEADS_OFFSET, 0, MEM_CLASSES * sizeof(uint8_t*) + 2);
    push_free(page, page + MEM_FIRST_BLOCK_FIRST_PAGE,
              (uint16_t)(page_size - 2 - MEM_FIRST_BLOCK_FIRST_PAGE));
  } else {
    set_bh(page + HEADS_OFFSET, 0);
    // This block goes on no free list: alloc_block takes it at once and pushes only the part left
    // over. Pushing it here as well would hand it out twice.
    set_bh(page + MEM_FIRST_BLOCK_OTHER_PAGE, (uint16_t)(page_size - 2 - MEM_FIRST_BLOCK_OTHER_PAGE));
  }
}

uint8_t* new_heap_page(bool for_default) {
  if ((for_default ? mem_default_page_size : mem_object_page_size) == 0) engine_assert_fail(ASSERT_NO_PAGE);
  const MemPageSource& source = mem_source();
  if (for_default ? !source.take_buffer : !source.new_page) engine_assert_fail(ASSERT_NO_PAGE);
  uint8_t* page = for_default ? source.take_buffer() : source.new_page(MEM_TEMP_PAGE_BASE);
  if (!page) engine_assert_fail(ASSERT_NO_PAGE);
  // Only a buffer of the default heap gets its header cleared; an object page's header carries the
  // page id, which must survive.
  if (for_default) memset(page, 0, sizeof(MemPageHeader));
  return page;
}

void release_heap_page(uint8_t* first, uint8_t* page) {
  if (is_default(first)) {
    mem_source().release_buffer(page);
  } else {
    mem_source().free_page(page);
  }
}

// The coalescing pass: merges free blocks with their free successors, from
// the request's class down to class 0; a merged block large enough for the
// request is taken at once.
uint8_t* coalesce(uint8_t* first, uint16_t s) {
  // Going down from the request's class is enough, because find_block has just found the higher
  // classes empty. A full pass without success clears the flag, so later misses go straight to a
  // new page until free_block sets it again.
  for (int c = size_class(s); c >= 0; c--) {
  restart:
    for (uint8_t* b = heads(first)[c]; b; b = free_link(b)) {
      uint16_t size = bh_size(bh(b));
      if (!bh_free(bh(b + size)) || bh_size(bh(b + size)) == 0) continue;
      // b leaves its list under its old size, since the loop below rewrites the header.
      unlink_free(first, b);
      while (bh_free(bh(b + size)) && bh_size(bh(b + size)) > 0) {
        uint8_t* next = b + size;
        unlink_free(first, next);
        size = (uint16_t)(size + bh_size(bh(next)));
        set_bh(b, size);
        // Returned off every list with the merged size in its header, ready for alloc_block to
        // split. For s = 48, free neighbours of 16, 8 and 24 add up to 24 and then 48.
        if (size >= s) return b;
      }
      push_free(first, b, size);
      goto restart;  // the list changed under the walk
    }
  }
  hdr(first)->coalesce_wanted = 0;
  return nullptr;
}

uint8_t* find_block(uint8_t* first, uint16_t s) {
  // Any list head will do here: the own class fits exactly, class 9 starts at 80, and the classes
  // between are larger. From 80 up the sizes within class 9 differ, so the walk further down tests
  // each block.
  if (s < 80) {
    int c = size_class(s);
    if (heads(first)[c]) return pop_head(first, c);
    if (heads(first)[9]) return pop_head(first, 9);
    for (int k = c + 1; k < 9; k++) {
      if (heads(first)[k]) return pop_head(first, k);
    }
    return nullptr;
  }
  uint8_t** link = &heads(first)[9];
  while (*link) {
    uint8_t* b = *link;
    if (bh_size(bh(b)) >= s) {
      *link = free_link(b);
      return b;
    }
    link = reinterpret_cast<uint8_t**>(b + 2);
  }
  return nullptr;
}

// A block of size s (a multiple of 8) with the tag; its bytes zeroed.
uint8_t* alloc_block(uint8_t* first, uint8_t tag, uint16_t s) {
  uint8_t* b = find_block(first, s);
  if (!b && hdr(first)->coalesce_wanted) b = coalesce(first, s);
  if (!b) {
    uint8_t* page = new_heap_page(is_default(first));
    init_page(page, first, heap_page_size(first), false);
    MemPageHeader* f = hdr(first);
    // The page goes in right behind the first one. f->next must still name the old neighbour while
    // that neighbour's prev is set; in a ring of one, the neighbour is the first page itself.
    hdr(page)->next = f->next;
    hdr(page)->prev = first;
    hdr(f->next)->prev = page;
    f->next = page;
    b = page + MEM_FIRST_BLOCK_OTHER_PAGE;
  }
  uint16_t size = bh_size(bh(b));
  // Taking 16 from a block of 80 puts a block of 64 on class 7.
  if (size > s) push_free(first, b + s, (uint16_t)(size - s));
  set_bh(b, bh_used(tag, s));
  memset(b + 2, 0, s - 2);
  return b;
}

// Frees a block of size s (its tag dropped).
void free_block(uint8_t* first, uint8_t* b, uint16_t s) {
  // Only a block that fills a page reaches the limit: with 4096-byte pages the limit is 4062, such
  // a block has 4064 bytes and the next smaller size is 4056.
  if (s >= heap_limit(first)) {
    // A whole-page block: the page leaves the ring.
    uint8_t* page = page_of(b);
    MemPageHeader* h = hdr(page);
    // The page's links are read before the release gives the page away.
    hdr(h->prev)->next = h->next;
    hdr(h->next)->prev = h->prev;
    release_heap_page(first, page);
    return;
  }
  push_free(first, b, s);
  hdr(first)->coalesce_wanted = 1;
}

void check_request(uint8_t* first, uint8_t tag, uint16_t size) {
  // 246 + 2 gives a block of 248, whose size + 1 still fits the low byte; the next size, 256,
  // would spill into the tag.
  if (size > heap_limit(first) || (tag >= 10 && size > SMALL_TAG_MAX_REQUEST)) {
    engine_assert_fail(ASSERT_TOO_BIG);
  }
}

// ---- Reload fix-up ------------------------------------------------------------

struct Relocation {
  uint8_t* old_page;
  uint8_t* new_page;
};

struct RelocationTable {
  uint32_t count;
  uint32_t cursor;  // the entry that matched last
  Relocation* entries;
};

// Keeps the offset within the page: if page 0x5000 is now at 0x9000, 0x5034 becomes 0x9034. Null
// and pointers into pages not in the table match no entry and stay as they are. A word may be
// passed only once, because its new address can equal another page's old one and would then be
// moved again.
void fix_pointer(RelocationTable* t, uint8_t* at) {
  uint8_t* p = load_ptr(at);
  uint8_t* base = page_of(p);
  for (uint32_t k = 0; k < t->count; k++) {
    // Begins at the last match, so a run of pointers into the same page costs one comparison each.
    uint32_t i = (t->cursor + k) % t->count;
    if (t->entries[i].old_page == base) {
      store_ptr(at, t->entries[i].new_page + (p - base));
      t->cursor = i;
      return;
    }
  }
}

void fix_pointer_at(void* table, uint8_t* at) { fix_pointer(static_cast<RelocationTable*>(table), at); }

// Layout offsets count from the block header, so 2 is the first byte after it.
constexpr uint8_t layout_free[] = {2, MEM_LAYOUT_END};  // the free-list link

// Tag 3, value vectors: the n pointers after the count word.
void fix_vector(uint8_t* record, MemFixPointer fix, void* table) {
  // With a count of 3 the pointers lie at offsets 2, 6 and 10 of the record.
  uint16_t n;
  memcpy(&n, record, 2);
  for (uint16_t i = 0; i < n; i++) fix(table, record + 2 + 4 * i);
}

// Tag 2, values: the fixed fields (type, next, evaluate routine, owner,
// dependents, the null word before the slots, both halves of slot 0).
constexpr uint8_t layout_value[] = {2 + offsetof(Value, type),       2 + offsetof(Value, next),
                                    2 + offsetof(Value, eval),       2 + offsetof(Value, owner),
                                    2 + offsetof(Value, dependents), 2 + offsetof(Value, slots_end),
                                    2 + offsetof(Value, slots),      2 + offsetof(Value, slots) + 4,
                                    MEM_LAYOUT_END};
// The fixed layout relocates slot 0 without looking at slot_count, so the slot must lie inside
// even the smallest block.
static_assert(VAL_BLOCK_SIZE(VAL_SMALL_SLOTS) >= offsetof(Value, slots) + sizeof(ValueSlot),
              "every value block has slot 0");

// The type codes whose data field holds a pointer rather than the value.
bool value_data_by_reference(uint16_t code) {
  // A type that holds its value in place must give false: a number that happens to look like an
  // address in a moved page would otherwise be altered.
  return code == TYPE_DECIMAL || code == TYPE_DOUBLE || (code >= TYPE_STRING && code <= TYPE_TIMESTAMP) ||
         code == TYPE_RECORD_ID || code == TYPE_STRUCTURE;
}

// Tag 2, the variable part: the data pointer of a by-reference type, and
// slots 1 to n - 1.
void fix_value(uint8_t* record, MemFixPointer fix, void* table) {
  // fix_page_blocks applies the fixed layout first, so the type pointer is already corrected and
  // can be followed here.
  const TypeOps* type;
  memcpy(&type, record + offsetof(Value, type), sizeof type);
  if (type && value_data_by_reference(type->code)) fix(table, record + offsetof(Value, d));
  uint16_t n;
  memcpy(&n, record + offsetof(Value, slot_count), 2);
  // Starts at 1 because the fixed layout has done slot 0, and doing it twice could move its
  // pointers twice. A slot_count of 3 gives four words to fix here.
  for (uint16_t i = 1; i < n; i++) {
    uint8_t* slot = record + offsetof(Value, slots) + i * sizeof(ValueSlot);
    fix(table, slot);
    fix(table, slot + 4);
  }
}

void fix_page_blocks(uint8_t* page, int first_offset, RelocationTable* t) {
  uint8_t* b = page + first_offset;
  for (;;) {
    // Blocks lie end to end, so each size leads to the next header until the end marker gives 0.
    uint16_t h = bh(b);
    uint16_t size = bh_size(h);
    if (size == 0) break;
    uint8_t tag = bh_tag(h);
    const MemTagLayout& layout = mem_tag_layout_hook[tag];
    if (layout.offsets)
      for (const uint8_t* o = layout.offsets; *o != MEM_LAYOUT_END; o++) fix_pointer(t, b + *o);
    // Offsets are taken from the header at b, but a routine gets the record behind it. Free blocks
    // and tags from 10 up have fixed offsets only.
    if (tag >= 1 && tag <= 9 && layout.routine) layout.routine(b + 2, fix_pointer_at, t);
    b += size;
  }
}

struct PageList {
  uint8_t** pages;
  uint32_t count;
  uint32_t capacity;
};

void page_list_add(PageList* l, uint8_t* page) {
  if (l->count == l->capacity) {
    // Doubles from 16, so the 17th page grows the array to 32.
    uint32_t cap = l->capacity ? l->capacity * 2 : 16;
    uint8_t** grown = static_cast<uint8_t**>(realloc(l->pages, cap * sizeof(uint8_t*)));
    if (!grown) {
      free(l->pages);
      engine_assert_fail(ASSERT_NO_PAGE);
    }
    l->pages = grown;
    l->capacity = cap;
  }
  l->pages[l->count++] = page;
}

// ---- Name pool ------------------------------------------------------------------

NameEntry* mem_engine_pool[MEM_NAME_BUCKETS];

// Without a hook, the null fields make the helpers below fall back to the engine's own buckets and
// case table, and names are compared by mem_name_compare_hook if it is set.
MemNamePool current_pool() { return mem_name_pool_hook ? mem_name_pool_hook() : MemNamePool{nullptr, nullptr, 0}; }
NameEntry** pool_buckets() {
  NameEntry** buckets = current_pool().buckets;
  return buckets ? buckets : mem_engine_pool;
}
// Null: names hash byte for byte.
const uint8_t* pool_case_table() {
  const uint8_t* table = current_pool().case_fold;
  return table ? table : mem_name_case_table_hook ? mem_name_case_table_hook() : nullptr;
}
bool pool_respects_case() { return current_pool().respect_case != 0; }

// Only the two ends and the length count: "AB" without a case table gives 65 + 66 / 2 + 2 = 100
// before the modulus. Spellings that mem_name_compare_hook treats as equal must fold to the same
// ends, or a lookup would search another bucket.
int name_bucket(const char* text, uint16_t n) {
  if (n == 0) return 0;
  const uint8_t* f = pool_case_table();
  uint8_t first = (uint8_t)text[0], last = (uint8_t)text[n - 1];
  if (f) first = f[first], last = f[last];
  return (first + last / 2 + n) % MEM_NAME_BUCKETS;
}

// The entry of the name, moved to the head of its bucket; null when absent.
NameEntry* name_lookup(const char* text, uint16_t n) {
  // Long names are cut, so two that agree in their first MEM_NAME_MAX characters are one name.
  if (n > MEM_NAME_MAX) n = MEM_NAME_MAX;
  NameEntry** bucket = &pool_buckets()[name_bucket(text, n)];
  bool exact = pool_respects_case();
  for (NameEntry** link = bucket; *link; link = &(*link)->next) {
    NameEntry* e = *link;
    if (e->length != n) continue;
    bool same = exact || !mem_name_compare_hook ? memcmp(e->text, text, n) == 0
                                                : mem_name_compare_hook(e->text, text, n) == 0;
    if (!same) continue;
    *link = e->next;
    // If the entry is already the head, link and bucket are the same cell and the order stays as
    // it was.
    e->next = *bucket;
    *bucket = e;
    return e;
  }
  return nullptr;
}

}  // namespace

// ---- Block limits -----------------------------------------------------------------

extern "C" uint16_t mem_block_limit_for(uint16_t page_size) {
  // For 4096 bytes, 4064 is a multiple of 8 and less the 2-byte block header gives 4062. A page
  // size of 39 would give 0 - 2 and wrap, hence the lower bound.
  return page_size < 40 ? 0 : (uint16_t)(((page_size - 32) & ~7) - 2);
}

extern "C" void mem_set_block_limit(int16_t which, uint16_t page_size) {
  if (which == 1) {
    mem_object_page_size = page_size;
    mem_object_block_limit = mem_block_limit_for(page_size);
  } else {
    mem_default_page_size = page_size;
    mem_default_block_limit = mem_block_limit_for(page_size);
    // 4096 gives 0xFFFFF000. page_of applies this one mask to object pages too, so it has to find
    // their start as well.
    mem_page_mask = (uint32_t)-(int32_t)page_size;
  }
}

extern "C" void mem_set_page_source(const MemPageSource* source) {
  // The struct is copied, so the caller's own need not outlive the call.
  if (source) mem_standin_source = *source;
  mem_standin_installed = source != nullptr;
}

// ---- Heaps ------------------------------------------------------------------------

extern "C" void mem_heap_create_default(void) {
  if (mem_default_heap) return;
  uint8_t* page = new_heap_page(true);
  mem_default_heap = reinterpret_cast<MemHeap*>(page);
  init_page(page, page, mem_default_page_size, true);
}

extern "C" void mem_heap_destroy_default(void) { mem_heap_destroy(&mem_default_heap); }

extern "C" void mem_heap_create(MemHeap** reference) {
  uint8_t* page = new_heap_page(false);
  init_page(page, page, mem_object_page_size, true);
  *reference = reinterpret_cast<MemHeap*>(page);
}

extern "C" void mem_heap_destroy(MemHeap** reference) {
  if (!reference || !*reference) return;
  uint8_t* first = first_of(*reference);
  bool was_default = is_default(first);
  uint8_t* page = hdr(first)->next;
  while (page != first) {
    // Read before the page is released. Blocks are not visited, so every pointer into the heap
    // dies with its pages.
    uint8_t* next = hdr(page)->next;
    release_heap_page(first, page);
    page = next;
  }
  release_heap_page(first, first);
  // Cleared only after the last release, because release_heap_page recognises the default heap by
  // comparing with this pointer.
  if (was_default) mem_default_heap = nullptr;
  *reference = nullptr;
}

extern "C" MemHeap* mem_heap_of(const void* block) { return hdr(page_of(block))->heap; }

extern "C" void* mem_alloc(const void* owner, uint8_t tag, uint16_t size) {
  if (size == 0) return nullptr;
  if (!owner && !mem_default_heap) mem_heap_create_default();
  // owner can be the heap itself or a block in it: the header of the page it lies in names the
  // heap.
  uint8_t* first = owner ? first_of(mem_heap_of(owner)) : first_of(mem_default_heap);
  // A used block with tag 0 would read as free and be merged into its neighbour.
  if (tag == MEM_TAG_FREE) tag = MEM_TAG_BYTES;
  check_request(first, tag, size);
  return alloc_block(first, tag, round_block(size)) + 2;
}

extern "C" void* mem_alloc_default(uint16_t size) { return mem_alloc(nullptr, MEM_TAG_BYTES, size); }

extern "C" void mem_free(void* block) {
  if (!block) return;
  uint8_t* b = static_cast<uint8_t*>(block) - 2;
  free_block(first_of(mem_heap_of(block)), b, bh_size(bh(b)));
}

extern "C" uint8_t mem_block_tag(const void* block) { return bh_tag(bh(static_cast<const uint8_t*>(block) - 2)); }

extern "C" uint16_t mem_block_size(const void* block) {
  return bh_size(bh(static_cast<const uint8_t*>(block) - 2));
}

extern "C" void* mem_realloc(void* block, uint16_t size) {
  if (!block) return mem_alloc_default(size);
  uint8_t* first = first_of(mem_heap_of(block));
  uint8_t* b = static_cast<uint8_t*>(block) - 2;
  uint8_t tag = bh_tag(bh(b));
  if (size > heap_limit(first) || tag >= 10) engine_assert_fail(ASSERT_TOO_BIG);
  // A size of 0 shrinks the block to the 8-byte minimum and does not free it.
  uint16_t want = round_block(size);
  uint16_t have = bh_size(bh(b));
  if (want > have) {
    uint16_t grown = have;
    // Takes in the free blocks directly behind until there is enough. With have = 16 and want =
    // 48, a free 40 gives 56, of which 8 go back at the end; a free 24 gives only 40, so the block
    // has to move.
    while (bh_free(bh(b + grown)) && bh_size(bh(b + grown)) > 0 && grown < want) {
      uint8_t* next = b + grown;
      unlink_free(first, next);
      grown = (uint16_t)(grown + bh_size(bh(next)));
    }
    if (grown < want) {
      // The blocks taken in are already off their lists; the header now covers them, so the page's
      // chain of blocks stays whole while alloc_block works.
      set_bh(b, bh_used(tag, grown));
      uint8_t* moved = alloc_block(first, tag, want);
      // Copies the old contents only; the bytes beyond them are zero from alloc_block.
      memcpy(moved + 2, b + 2, have - 2);
      free_block(first, b, grown);
      return moved + 2;
    }
    // The blocks taken in still hold old headers and links, and added bytes must read as zero here
    // as they do after a move.
    memset(b + have, 0, grown - have);
    have = grown;
  }
  set_bh(b, bh_used(tag, want));
  // The tail is at least 8 bytes short of a full-page block, so free_block puts it on a list and
  // does not release the page that still holds this block.
  if (want < have) free_block(first, b + want, (uint16_t)(have - want));
  return block;
}

// ---- Unload and load ------------------------------------------------------------

extern "C" void mem_heap_unload(MemHeap** reference) {
  uint8_t* first = reference ? first_of(*reference) : nullptr;
  if (!first || page_of(first) != first || first_of(hdr(first)->heap) != first || is_default(first)) {
    engine_assert_fail(ASSERT_NOT_HEAP);
  }
  uint16_t page_size = heap_page_size(first);
  uint16_t ref_offset = (uint16_t)((uintptr_t)*reference & (uint32_t)(page_size - 1));
  uint32_t first_id = hdr(first)->page_id;
  uint32_t before = 0;
  uint8_t* page = hdr(first)->next;
  // Visits the first page last and stores in each prev the id of the page visited before. With
  // pages 7, 8 and 9 in the ring and 7 first, 8 gets 0, 9 gets 8 and 7 gets 9, so id 7 alone leads
  // to all of them. The reference then holds that id and must not be followed until the heap is
  // loaded.
  for (;;) {
    uint8_t* next = hdr(page)->next;
    MemPageHeader* h = hdr(page);
    // Records where the page lay while its pointers were valid; mem_heap_load compares this with
    // the new buffer.
    h->own_address = page;
    h->ref_offset = ref_offset;
    uint32_t id = h->page_id;
    memcpy(&h->prev, &before, sizeof before);
    before = id;
    // Like next, settled before release_changed gives up the page.
    bool last = page == first;
    mem_source().release_changed(page);
    if (last) break;
    page = next;
  }
  *reference = reinterpret_cast<MemHeap*>((uintptr_t)first_id);
}

extern "C" void mem_heap_load(MemHeap** reference) {
  if (!reference || !*reference) return;
  uint32_t id = (uint32_t)(uintptr_t)*reference;
  PageList pages = {nullptr, 0, 0};
  uint8_t* first = nullptr;
  uint8_t* earlier = nullptr;
  // Follows the chain that mem_heap_unload left: pages 7, 9 and 8 in its example. Linking each
  // page in front of the one before restores the ring 7, 8, 9. Id 0 ends the chain, so no page of
  // a heap may have it.
  while (id != 0) {
    uint8_t* page = mem_source().fix_page(id);
    if (!page) {
      free(pages.pages);
      engine_assert_fail(ASSERT_LOAD_FIX);
    }
    if (!first) first = page;
    MemPageHeader* h = hdr(page);
    // prev still holds a page id here; it becomes a ring link only when the next page is read or
    // the ring is closed.
    uint32_t before;
    memcpy(&before, &h->prev, sizeof before);
    if (earlier) {
      h->next = earlier;
      hdr(earlier)->prev = page;
    }
    h->heap = reinterpret_cast<MemHeap*>(first);
    page_list_add(&pages, page);
    earlier = page;
    id = before;
  }
  // Closes the ring; a single page ends up linked to itself.
  hdr(first)->next = earlier;
  hdr(earlier)->prev = first;
  uint16_t page_size = heap_page_size(first);
  *reference = reinterpret_cast<MemHeap*>(first + (hdr(first)->ref_offset & (page_size - 1)));

  // Pages that came back at other buffers: correct every pointer into them.
  RelocationTable table = {0, 0, nullptr};
  for (uint32_t i = 0; i < pages.count; i++) {
    if (hdr(pages.pages[i])->own_address != pages.pages[i]) table.count++;
  }
  if (table.count > 0) {
    table.entries = static_cast<Relocation*>(malloc(table.count * sizeof(Relocation)));
    if (!table.entries) {
      free(pages.pages);
      engine_assert_fail(ASSERT_NO_PAGE);
    }
    uint32_t k = 0;
    for (uint32_t i = 0; i < pages.count; i++) {
      uint8_t* p = pages.pages[i];
      if (hdr(p)->own_address != p) table.entries[k++] = {hdr(p)->own_address, p};
    }
    for (int c = 0; c < MEM_CLASSES; c++) fix_pointer(&table, reinterpret_cast<uint8_t*>(&heads(first)[c]));
    // Walks the pages that stayed in place too, since their blocks can point into pages that
    // moved.
    for (uint32_t i = 0; i < pages.count; i++) {
      uint8_t* p = pages.pages[i];
      fix_page_blocks(p, p == first ? MEM_FIRST_BLOCK_FIRST_PAGE : MEM_FIRST_BLOCK_OTHER_PAGE, &table);
    }
    free(table.entries);
  }
  for (uint32_t i = 0; i < pages.count; i++) hdr(pages.pages[i])->own_address = pages.pages[i];
  free(pages.pages);
}

extern "C" void mem_heap_acquire(MemSharedHeap* shared) {
  // Only the first user loads and only the last release unloads; calls between just count. While
  // users is 0 the reference holds a page id, so it may be followed only between an acquire and
  // its release.
  if (shared->users == 0 && shared->heap) mem_heap_load(&shared->heap);
  shared->users++;
}

extern "C" void mem_heap_release(MemSharedHeap* shared) {
  // A release without a matching acquire leaves the count at 0.
  if (shared->users == 0) return;
  if (--shared->users == 0 && shared->heap) mem_heap_unload(&shared->heap);
}

// ---- Name pool --------------------------------------------------------------------

extern "C" void mem_names_use(NameEntry** buckets, const uint8_t* case_fold, int16_t respect_case) {}

// Forgets the entries without freeing them; mem_names_free_all also gives back their memory.
extern "C" void mem_names_clear(void) { memset(pool_buckets(), 0, MEM_NAME_BUCKETS * sizeof(NameEntry*)); }

extern "C" void mem_names_free_all(void) {
  NameEntry** buckets = pool_buckets();
  for (int i = 0; i < MEM_NAME_BUCKETS; i++) {
    NameEntry* e = buckets[i];
    while (e) {
      NameEntry* next = e->next;
      // Frees the entry whatever its count, so pointers still held to it become invalid.
      mem_free(e);
      e = next;
    }
    buckets[i] = nullptr;
  }
}

extern "C" NameEntry* mem_name_intern(const char* text, uint16_t length) {
  if (length > MEM_NAME_MAX) length = MEM_NAME_MAX;
  // When case is ignored, another spelling finds the existing entry, whose text keeps the spelling
  // interned first.
  NameEntry* e = name_lookup(text, length);
  if (!e) {
    e = static_cast<NameEntry*>(mem_alloc(nullptr, MEM_TAG_BYTES, (uint16_t)(length + 8)));
    memcpy(e->text, text, length);
    e->text[length] = '\0';
    e->length = (uint8_t)length;
    // The count starts at 0 beside the quote flag; mem_name_addref below adds the first reference,
    // for new and found entries alike.
    e->count = mem_name_quotes_hook && mem_name_quotes_hook(e->text) ? MEM_NAME_QUOTE_BIT : 0;
    NameEntry** bucket = &pool_buckets()[name_bucket(e->text, length)];
    e->next = *bucket;
    *bucket = e;
  }
  mem_name_addref(e);
  return e;
}

extern "C" NameEntry* mem_name_intern_cstr(const char* text) {
  size_t n = strlen(text);
  return mem_name_intern(text, (uint16_t)(n > MEM_NAME_MAX ? MEM_NAME_MAX : n));
}

extern "C" NameEntry* mem_name_find(const char* text) {
  size_t n = strlen(text);
  return name_lookup(text, (uint16_t)(n > MEM_NAME_MAX ? MEM_NAME_MAX : n));
}

extern "C" void mem_name_addref(NameEntry* entry) {
  if (!entry) return;
  // Stops at the maximum, since one more would carry out of the count bits. Such an entry stays
  // until mem_names_free_all.
  if ((entry->count & MEM_NAME_COUNT_MAX) < MEM_NAME_COUNT_MAX) entry->count++;
}

extern "C" void mem_name_release(NameEntry* entry) {
  if (!entry) return;
  uint16_t refs = entry->count & MEM_NAME_COUNT_MAX;
  if (refs == 0 || refs == MEM_NAME_COUNT_MAX) return;  // a stuck count never frees
  // The count bits hold at least 1 here, so the subtraction cannot borrow from the quote flag.
  entry->count--;
  // The bucket is worked out again from the text, so the pool and case table must be the ones in
  // force when the name was interned.
  if (refs > 1) return;
  // The last reference: the entry leaves its bucket and is freed.
  for (NameEntry** link = &pool_buckets()[name_bucket(entry->text, entry->length)]; *link;
       link = &(*link)->next) {
    if (*link == entry) {
      *link = entry->next;
      break;
    }
  }
  mem_free(entry);
}

// ---- Relocation layouts by tag ----------------------------------------------------

extern "C" void mem_set_tag_layout(uint8_t tag, const uint8_t* offsets, MemFixRoutine routine) {
  // Keeps the pointer to the offsets, so that array must outlive the registration. A second call
  // for a tag replaces its layout, and a tag must be registered before a heap that uses it is
  // loaded.
  mem_tag_layout_hook[tag] = {offsets, routine};
}

extern "C" void mem_fix_by_layout(uint8_t* record, const uint8_t* offsets, MemFixPointer fix, void* table) {
  // record points behind the 2-byte header while the offsets count from it, hence the subtraction.
  for (const uint8_t* o = offsets; *o != MEM_LAYOUT_END; o++) fix(table, record - 2 + *o);
}

// Runs as part of static initialisation. The table is zeroed before any such initialiser starts,
// so other files can register their tags in any order.
static const int mem_layouts = [] {
  mem_set_tag_layout(MEM_TAG_FREE, layout_free, nullptr);
  mem_set_tag_layout(MEM_TAG_VALUE, layout_value, fix_value);
  mem_set_tag_layout(MEM_TAG_VECTOR, nullptr, fix_vector);
  return 0;
}();
