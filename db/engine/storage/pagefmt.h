// Page formats and their consistency checks.
//
// Every page but page 0 of a file begins with a 20-byte PageHeader.  Page
// bodies come in two layouts: the old one of format versions 6-9 and the
// current one.  In memory a page is always in the current layout: a page read
// in the old layout is converted after the read, and before a page goes to a
// database of version 6-9 it is converted back.  The same routine checks the
// header's counts and offsets on every read and write; a failed check stops
// the engine (assertions 57001-57027) and the page is never used or written.
// In the current layout (both ways) a table page's used slots must name
// pieces inside its data area that end inside the page (57017 with the count
// and data start), and an index page's count, data start and key offsets
// must lie inside the page: leaf keys in entry order up to the end entry's
// offset at the page end, interior keys in slots of one size, at most 15
// bytes (57027).
//
// PageHeader, little-endian:
//
//   off size field
//   0   4    page id
//   4   1    kind byte: bits 0-2 kind, 0x08 reuse flag, 0x10/0x20 kind flags
//            (0x20 marks an index leaf), 0x40 body in the current layout
//   5   1    zero in new pages
//   6   2    entry count
//   8   2    data start: current layout from byte 20, old layout from byte 0
//            (an empty page: page size - 20 in the current layout)
//   10  4    chain link
//   14  4    chain link (free-list page: the next free-list page)
//   18  2    owner id
//
// Kinds: 0 free-list page (4-byte entries), 1 file header page, 2 table page
// (2-byte slot words, 0 = empty, else the offset of a row piece), 3 index page
// (count + 1 entries of 8 bytes in a leaf, 12 in an interior page), 4 heap
// page, 5 page-map page, 6 hash bucket page, 7 undo page.  In kinds 0, 2 and
// 3 entries grow up from byte 20 and data grows down from the page end; the
// bytes between them are the free gap.
//
// Index entries:
//   old leaf, 9 bytes:     +0 key offset u16 (from page start), +2 word w
//                          (bit 15 flag, bits 0-10 value), +4 row id (5)
//   current leaf, 8 bytes: +0 row id (5), +5 u16 bits 0-10 value, +6 u16
//                          bits 3-14 key offset from byte 20, bit 15 flag
//   (the two 16-bit words of the current entry overlap in byte 6: the value
//   word's bits 8-10 share the byte with the key word's bits 0-2)
//   interior entries add the 4-byte child page id: old 13, current 12 bytes.
//   The last entry (index count) has the key offset of the key area's end:
//   page size (old) or page size - 20 (current).
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct PageHeader {
  uint32_t page_id;     // 0
  uint8_t kind;         // 4: kind in bits 0-2 and the flags below
  uint8_t zero5;        // 5
  uint16_t count;       // 6: entry count
  uint16_t data_start;  // 8: start of the data area
  uint32_t link1;       // 10: chain link
  uint32_t link2;       // 14: chain link / next free-list page
  uint16_t owner;       // 18: owner id
} PageHeader;
#pragma pack(pop)
static_assert(sizeof(PageHeader) == 20, "PageHeader is 20 bytes");
static_assert(offsetof(PageHeader, kind) == 4, "kind at 4");
static_assert(offsetof(PageHeader, count) == 6, "count at 6");
static_assert(offsetof(PageHeader, data_start) == 8, "data start at 8");
static_assert(offsetof(PageHeader, link1) == 10, "link at 10");
static_assert(offsetof(PageHeader, link2) == 14, "link at 14");
static_assert(offsetof(PageHeader, owner) == 18, "owner at 18");

#define PAGE_HEADER_SIZE 20

#define PAGE_KIND_MASK 0x07
#define PAGE_KIND_FREE 0
#define PAGE_KIND_HEADER 1
#define PAGE_KIND_TABLE 2
#define PAGE_KIND_INDEX 3
#define PAGE_KIND_HEAP 4
#define PAGE_KIND_MAP 5
#define PAGE_KIND_HASH 6
#define PAGE_KIND_UNDO 7
#define PAGE_FLAG_REUSE 0x08
#define PAGE_FLAG_KIND10 0x10
#define PAGE_FLAG_LEAF 0x20
#define PAGE_FLAG_CURRENT 0x40

#define INDEX_LEAF_ENTRY 8
#define INDEX_INTERIOR_ENTRY 12
#define INDEX_OLD_LEAF_ENTRY 9
#define INDEX_OLD_INTERIOR_ENTRY 13
#define INDEX_VALUE_MASK 0x07FF  // the 11-bit value of an index entry

// After a read (after_read 1) brings the page to the current layout and
// checks it; before a write (0) converts it to the old layout when the current
// database's format version is below 10, else checks it.  Kinds 1 and 4-7
// pass unchanged.
void page_convert(void* page, int after_read);

// The free gap of a page in the current layout (kinds 0, 2, 3): byte offsets
// from the page start.  Other kinds: an empty gap (start = end).
void page_free_gap(const void* page, uint16_t* start, uint16_t* end);
// The same for a page in either layout.
void page_free_gap_stored(const void* page, uint16_t* start, uint16_t* end);

struct PageBuffer;
// 1 when the buffer holds a page of that file slot of the current database and
// is in the state: mode 0 write in progress and forced, 1 write in progress,
// 2 any.  Other modes: assertion 31109.
int16_t cache_buffer_in_state(const struct PageBuffer* buffer, uint16_t slot, uint16_t mode);

#ifdef __cplusplus
}
#endif
