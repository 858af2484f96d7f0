// Memory heaps: the engine's sub-allocator of typed blocks in page buffers,
// and the name pool of shared identifiers.
//
// Every dynamic structure of the engine lives in a MemHeap.  The default heap
// (one, engine-wide) takes its pages as plain buffers from the page cache;
// object heaps (one per parsed statement, table definition, connection's
// variables, ...) take theirs from the current database's temporary file, so
// that they can be unloaded (pages released to the cache, which may write
// them out) and loaded again; pages that come back at other buffer addresses
// have every pointer inside the heap corrected through per-tag layouts.
//
// Page buffers are aligned on the engine's buffer size, so the page that
// holds a block is (block address AND mem_page_mask).
//
// Heap page (P = page size; object-heap pages are written in this form):
//
//   Offset  Size  Field
//   0       4     page id (set by the page layer; absent for default-heap buffers)
//   4       1     page kind byte: kind 4 in bits 0-2, other bits left as they were
//   8       2     first page: coalesce-wanted flag (1 after a free since the last pass)
//   10      4     next page of the heap's ring
//   14      4     previous page of the ring; while unloaded: page id of the page
//                 written out before this one, 0 for the first
//   18      2     while unloaded: offset of the heap reference inside its page
//   20      4     the heap (address of its first page)
//   24      4     the page's own buffer address when it was last in memory
//   28      40    first page: ten free-list heads, size classes 0-9
//   68      2     first page: zero
//   70      ...   first page: first block
//   28      2     other pages: zero
//   30      ...   other pages: first block
//   P-2     2     end marker 0x1000 (a used block of size 0)
//
// Block: a 2-byte header, then the caller's bytes (8-byte aligned in the
// page).  Block sizes count the header and are multiples of 8.
//   free:           header = size (high four bits zero, low bit zero); the next
//                   4 bytes link to the next free block of the same class
//   used, tag 1-9:  header = tag << 12 | size
//   used, tag 10-255: high byte = tag, low byte = size + 1 (odd); size <= 248,
//                   so requests of at most 246 bytes (small fixed records)
// Size classes: a free block of size s is in class (s - 1) / 8 when s <= 80,
// else in class 9 (where whole-page blocks go too).
//
// Block limit (largest request) of page size P: ((P - 32) AND ~7) - 2:
// 478, 990, 2014, 4062 for 512, 1024, 2048, 4096.  A request above the limit
// (or, for tags 10-255, above 246 bytes) is assertion 50103.
//
// Tags name the kind of record a block holds (0 free; 1 untyped bytes,
// the default; 2 values; 3 value vectors; 4 condition items; 5 plan nodes;
// 6 the parser's shared name nodes; 7 copies of task stacks; 8 cached trigger
// and procedure definitions; further tags up to 99 for the records of the
// other layers).  Each tag has a layout: the offsets (from the block header)
// of its pointer fields, and for tags 2, 3, 4, 5 and 8 a routine for the
// variable part.  The floor that defines a tag's records registers its
// layout (mem_tag_layout_hook) before such records are unloaded.
//
// NameEntry (a tag-1 block of the default heap, length + 8 bytes):
//   0  4  next entry in the bucket
//   4  2  reference count (15 bits; it sticks at 0x7FFF, and such an entry
//         is never freed) and, in bit 15, the needs-quoting flag
//   6  1  length (1-128)
//   7  .  the characters, then NUL
// A database's name pool is 32 bucket heads; a name of length n goes to
// bucket (F(first) + F(last) / 2 + n) mod 32, F the database's case-folding
// table; the empty name to bucket 0.
//
// Failures are engine assertions: 50101 no page for a heap, 50103 a request
// above the block limit, 50104 a page of an unloaded heap cannot be fixed,
// 50105 unload of something that is no heap's first page.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A heap is its first page; while unloaded, a reference holds the first
// page's page id in the same 4 bytes.
typedef struct MemHeap MemHeap;

#pragma pack(push, 1)
typedef struct MemPageHeader {
  uint32_t page_id;            // set by the page layer
  uint8_t kind;                // kind 4 in bits 0-2
  uint8_t reserved[3];
  uint16_t coalesce_wanted;    // first page only
  uint8_t* next;               // next page of the ring
  uint8_t* prev;               // previous page; while unloaded: page id written before
  uint16_t ref_offset;         // while unloaded: offset of the reference in its page
  MemHeap* heap;               // the heap's first page
  uint8_t* own_address;        // buffer address when last in memory
} MemPageHeader;
#pragma pack(pop)
static_assert(sizeof(MemPageHeader) == 28, "heap page header");

#define MEM_PAGE_KIND 4
#define MEM_CLASSES 10
#define MEM_FIRST_BLOCK_FIRST_PAGE 70
#define MEM_FIRST_BLOCK_OTHER_PAGE 30
#define MEM_END_MARKER 0x1000
#define MEM_TEMP_PAGE_BASE 0xF0000000u

enum MemTag {
  MEM_TAG_FREE = 0,
  MEM_TAG_BYTES = 1,
  MEM_TAG_VALUE = 2,
  MEM_TAG_VECTOR = 3,
  MEM_TAG_CONDITION = 4,
  MEM_TAG_PLAN = 5,
  MEM_TAG_NAME_NODE = 6,
  MEM_TAG_STACK_COPY = 7,
  MEM_TAG_PROC_CACHE = 8,
};

// A heap shared by several users: loaded while the count is above 0.
typedef struct MemSharedHeap {
  uint16_t users;
  MemHeap* heap;
} MemSharedHeap;

// The engine-wide buffer size and its mask, and the two block limits.
extern uint32_t mem_page_mask;             // -(engine buffer size)
extern uint16_t mem_default_block_limit;   // default heap (engine buffers)
extern uint16_t mem_object_block_limit;    // object heaps (current database's pages)
extern MemHeap* mem_default_heap;

// The block limit of a page size.
uint16_t mem_block_limit_for(uint16_t page_size);
// Sets a block limit from a page size: which = 1 the current database's
// (object heaps), anything else the engine buffers' (the default heap's,
// and the engine-wide page mask).  Called when the cache is sized and when a
// database's page size is set.
void mem_set_block_limit(int16_t which, uint16_t page_size);

// The engine's default heap: created at engine start, destroyed at shut-down.
void mem_heap_create_default(void);
void mem_heap_destroy_default(void);

// A new object heap (pages in the current database's temporary file).
void mem_heap_create(MemHeap** reference);
// Frees every page of the heap and clears the reference; null ignored.
void mem_heap_destroy(MemHeap** reference);

// A zero-filled block of the heap that holds `owner` (null: the default heap)
// with that tag; size 0 gives null.  Never null otherwise.
void* mem_alloc(const void* owner, uint8_t tag, uint16_t size);
void* mem_alloc_default(uint16_t size);
// Null ignored.
void mem_free(void* block);
// Null gives mem_alloc_default; grown in place when the following space is
// free, else moved (the old pointer is then invalid).  Tags 1-9 only.
void* mem_realloc(void* block, uint16_t size);
// The tag and the block size (header included) of a block.
uint8_t mem_block_tag(const void* block);
uint16_t mem_block_size(const void* block);
// The heap that holds a block.
MemHeap* mem_heap_of(const void* block);

// Unload: the reference becomes the first page's page id; no pointer into the
// heap may be used until it is loaded again.  Load: back, fixing up pointers.
void mem_heap_unload(MemHeap** reference);
void mem_heap_load(MemHeap** reference);
void mem_heap_acquire(MemSharedHeap* shared);
void mem_heap_release(MemSharedHeap* shared);

// Where heap pages come from: default-heap buffers from the cache's scratch
// buffers, object-heap pages from the page access interface.  Tests may
// install a stand-in (null restores the page cache's routines).
typedef struct MemPageSource {
  uint8_t* (*take_buffer)(void);          // default heap: a buffer, or null
  void (*release_buffer)(uint8_t* page);
  uint8_t* (*new_page)(uint32_t base);    // object heap: a new page fixed for writing, or null
  uint8_t* (*fix_page)(uint32_t page_id); // fix for writing, or null
  void (*release_changed)(uint8_t* page);
  void (*free_page)(uint8_t* page);
} MemPageSource;
void mem_set_page_source(const MemPageSource* source);
// The page cache's routines; installed by storage/pageaccess.cpp when the
// library loads.  Unset (and no stand-in installed), no heap page can be had
// (assertion 50101).
extern const MemPageSource* mem_page_source_hook;

// ---- Relocation layouts by tag ---------------------------------------------
// What a block of each tag holds that points into its heap, for the fix-up
// of a heap loaded back at other buffers: the offsets of its pointer fields
// (from the block header, ended by MEM_LAYOUT_END), and for tags 1-9 a
// routine for the variable part (called with the record, after the header,
// and the routine that fixes one pointer field).  Each floor fills the
// entries of the tags whose records it defines when the library loads (the
// heap manager those of tags 0, 2 and 3); an entry left empty holds no
// pointers into its heap.
#define MEM_LAYOUT_END 0xFF
typedef void (*MemFixPointer)(void* table, uint8_t* at);
typedef void (*MemFixRoutine)(uint8_t* record, MemFixPointer fix, void* table);
typedef struct MemTagLayout {
  const uint8_t* offsets;  // null: no fixed pointer fields
  MemFixRoutine routine;   // null: none (only tags 1-9 have one)
} MemTagLayout;
extern MemTagLayout mem_tag_layout_hook[256];
void mem_set_tag_layout(uint8_t tag, const uint8_t* offsets, MemFixRoutine routine);
// Fixes the pointer fields that a layout lists, for a routine that picks
// the layout by the record's contents.
void mem_fix_by_layout(uint8_t* record, const uint8_t* offsets, MemFixPointer fix, void* table);

// ---- Name pool --------------------------------------------------------
#pragma pack(push, 1)
typedef struct NameEntry {
  struct NameEntry* next;
  uint16_t count;            // 15-bit reference count; bit 15 needs quoting
  uint8_t length;
  char text[1];              // length characters and a NUL
} NameEntry;
#pragma pack(pop)
static_assert(sizeof(NameEntry) == 8, "name entry");

#define MEM_NAME_QUOTE_BIT 0x8000
#define MEM_NAME_COUNT_MAX 0x7FFF
#define MEM_NAME_BUCKETS 32
#define MEM_NAME_MAX 128

// The routines below work on the current database's pool: its 32 bucket
// heads, its case-folding table for the hash, and its case-respecting
// collation flag (third option byte, 0x04): names compare byte for byte
// with it, else through the collation's case table.  While no database is
// current an engine-wide pool serves.
// Called when a database becomes current, with its pool, table and flag;
// the routines read them from the current database themselves, so the call
// changes nothing.
void mem_names_use(NameEntry** buckets, const uint8_t* case_fold, int16_t respect_case);
// Empties the 32 buckets (the entries are not freed).
void mem_names_clear(void);
// Frees every entry of every bucket.
void mem_names_free_all(void);
NameEntry* mem_name_intern(const char* text, uint16_t length);
NameEntry* mem_name_intern_cstr(const char* text);
NameEntry* mem_name_find(const char* text);
void mem_name_addref(NameEntry* entry);
void mem_name_release(NameEntry* entry);
// The reference count and the needs-quoting flag of an entry.
#define MEM_NAME_REFS(e) ((uint16_t)((e)->count & MEM_NAME_COUNT_MAX))
#define MEM_NAME_NEEDS_QUOTES(e) (((e)->count & MEM_NAME_QUOTE_BIT) != 0)

// What the name pool takes from the floors above, installed when the
// library loads: the current database's pool (storage/dbfile.cpp; null
// buckets: the engine-wide pool; a null table: the collation's); the
// collation's case-folding table and its comparison that ignores case
// (values/collation.cpp); whether a name needs quotes in SQL text
// (sql/keywords.cpp).  Unset: the engine-wide pool, names hashed and
// compared byte for byte, none needing quotes.
typedef struct MemNamePool {
  NameEntry** buckets;       // the 32 bucket heads
  const uint8_t* case_fold;  // 256 bytes
  int16_t respect_case;      // names compare byte for byte
} MemNamePool;
extern MemNamePool (*mem_name_pool_hook)(void);
extern const uint8_t* (*mem_name_case_table_hook)(void);
extern int (*mem_name_compare_hook)(const char* a, const char* b, uint16_t count);
extern int16_t (*mem_name_quotes_hook)(const char* name);

#ifdef __cplusplus
}
#endif
