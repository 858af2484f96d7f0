// Page maps: trees of map pages (kind 5) that map a 32-bit index to a page
// id.  The engine's one structure for finding the n-th page of a collection:
// the bucket pages of a page hash table, the pages of a table (entered under
// ordinals 0 .. page count - 1), saved page images, and the write file's
// copies of a read-only database's pages.  A map is known by the page id of
// its root, which never moves: when the map must cover larger indexes it
// grows a level at the root, the root's old contents moving into a new first
// child.
//
// Map page (page size P, N = (P - 24) / 4 entries, 506 for 2048-byte pages):
//
//   off  size   field
//   0    4      page id
//   4    1      kind byte: kind 5; 0x10 set once any entry has been stored
//   10   4      base: first index covered, relative to the parent entry's
//               range (0 in a root)
//   14   4      limit: highest relative index covered, span * N - 1, or
//               0xFFFFFFFF when span * N does not fit in 32 bits
//   20   4      span: indexes per entry, 1 in a leaf
//   24   4 * N  entries: page ids, 0 = none.  In a leaf the mapped page id;
//               in an inner page the child covering relative indexes
//               [q * span, (q + 1) * span - 1], whose base is q * span.
//   (the other page-header bytes are not used by map pages)
//
// The write-file directory: page 1 of the write file is a map page used as a
// flat table (span 1, base 0): entry i is the root of the leaf map from page
// numbers of database file slot i to their copies in the write file.  A write
// file that has only its header page gets its directory at page 1 when first
// asked for; its free pages then begin at page 2.
//
// Making a page writable may let other tasks run (its old image may be
// saved first); a store re-checks what it read after making a page writable
// and starts over from the root when another task changed it, so two tasks
// never both create a child or both grow the root.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/storage/dbheader.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct MapPage {
  PageId page_id;        // 0
  uint8_t kind;          // 4: 5, plus MAP_FLAG_STORED
  uint8_t unused5[5];    // 5
  uint32_t base;         // 10: first index covered, relative to the parent's range
  uint32_t limit;        // 14: highest relative index covered
  uint16_t unused18;     // 18
  uint32_t span;         // 20: indexes per entry, 1 in a leaf
  PageId entries[1];     // 24: N entries
} MapPage;
#pragma pack(pop)
static_assert(offsetof(MapPage, kind) == 4, "kind at 4");
static_assert(offsetof(MapPage, base) == 10, "base at 10");
static_assert(offsetof(MapPage, limit) == 14, "limit at 14");
static_assert(offsetof(MapPage, span) == 20, "span at 20");
static_assert(offsetof(MapPage, entries) == 24, "entries at 24");

#define MAP_HEADER_SIZE 24
#define MAP_FLAG_STORED 0x10     // an entry has been stored in the page
#define MAP_LOOKUP_FAILED 0xFFFFFFFFu
#define MAP_WRITE_DIRECTORY_PAGE 1   // page number of the write-file directory

// Entries of a map page of the current database: (page size - 24) / 4.
uint32_t chain_map_entries(void);

// A new map page in the file whose page-id base is `file`: kind 5, nothing
// stored, the given base and span, limit computed, entries zeroed; released
// as changed.  Returns its page id.
PageId chain_map_new(PageId file, uint32_t base, uint32_t span);
// chain_map_new with base 0 and span 1.
PageId chain_map_new_leaf(PageId file);
// The page id mapped at index: 0 when the index lies outside the map or
// nothing is mapped there; MAP_LOOKUP_FAILED when must_exist is 0 and a map
// page cannot be read.  With must_exist an unreadable map page is an I/O
// failure of the page layer.
PageId chain_map_lookup(PageId root, uint32_t index, int16_t must_exist);
// Maps index to value (0 clears the mapping), creating inner pages and
// growing the root as needed.
void chain_map_store(PageId root, uint32_t index, PageId value);
// Adds one level above the root's contents; called with the root fixed (its
// page data), which it leaves fixed.  The root stays where it is.
void chain_map_grow(uint8_t* root);
// The write-file directory's entry for a database file slot; when absent and
// create is set, a new leaf map in the write file is made and recorded.
// Slots at or above N give 0.
PageId chain_write_map_root(uint16_t slot, int16_t create);
// Frees a whole map: every inner page, every temporary-file page (0xF0000000
// and above) named in a leaf (database pages are left alone), the root.
void chain_release_tree(PageId root);

#ifdef __cplusplus
}
#endif
