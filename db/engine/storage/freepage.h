// Free pages, saved page images and the checkpoint state of files.
//
// Each file keeps three free lists (the allocation list of pages free at the
// last checkpoint, the checkpoint list and the pushable list of pages freed
// since) and an in-use mark in the database header's file table, set by the
// first allocation after a checkpoint or open and cleared by a checkpoint or
// a clean close.
//
// This build keeps the lists empty: a page is allocated at the end of its
// file, a freed page is not kept for reuse, no old image is saved before a
// page's first change and a file has no saved-page bitmap.  The in-use mark
// is kept.  After an unclean stop a file takes back the page count of its
// last checkpoint (header offset 28), so pages made since are reused.
//
// Free list in memory (also the entry layout of a free-list page):
//   +0 next list page to load (u32), +4 count (u16), +6 32 entries of 4 bytes
//   (page number in bits 0-27, reuse flag in bit 31).
#pragma once
#include <stdint.h>
#include "engine/storage/dbheader.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DbFile;
struct PageBuffer;

#pragma pack(push, 1)
typedef struct FreeList {
  PageId next;            // next list page to load
  uint16_t count;
  uint32_t entries[32];
} FreeList;
#pragma pack(pop)
static_assert(sizeof(FreeList) == 134, "free list is 134 bytes");

#define FREE_REUSE_BIT 0x80000000u

// The three lists of a file: allocated (default heap), initialised, freed.
void free_lists_create(struct DbFile* file);
void free_lists_init(struct DbFile* file);
void free_lists_free(struct DbFile* file);
// A page number for a new page, bit 31 its reuse flag (assertion 50211
// while the file is being extended).  Sets the in-use mark first.
uint32_t free_alloc(struct DbFile* file, int16_t from_pushable);
// The last fix of a freed page went (assertion 50223 above 28 bits).
void free_page(struct DbFile* file, uint32_t page, int16_t hold, int16_t to_pushable);
// The old-image rules of a page's first change.
void free_first_change(struct PageBuffer* b);
void free_bitmap_create(struct DbFile* file);
void free_bitmap_free(struct DbFile* file);
int16_t free_bitmap_needs_save(struct DbFile* file, PageId id);
void free_bitmap_mark(struct DbFile* file, PageId id);
// Sets (flag 1) or clears the in-use mark of the file in the database
// header, writing the header at once; not cleared after a fatal error.
void dbfile_set_in_use(struct DbFile* file, int16_t flag);
int16_t dbfile_in_use(uint16_t slot);
// A file found in use at its open: back to its last checkpoint's state.
void free_recover_file(struct DbFile* file, PageId stop);

#ifdef __cplusplus
}
#endif
