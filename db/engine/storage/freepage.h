// Free pages, saved page images and the checkpoint state of files.
//
// A database can always go back to its last checkpoint: a page in use at the
// checkpoint is never overwritten in place before its old image has been
// saved into a page that was free at the checkpoint; pages freed since the
// checkpoint are not reused before the next one; the next checkpoint switches
// the new state on by writing the database header.  The temporary file keeps
// the same lists but saves no images and reuses freed pages at once.
//
// Free-list page (page kind 0): the entry count in the header's count field
// (at most 32; 33 marks a file extension that did not finish), the page id of
// the next free-list page at offset 14; from offset 20 the entries, 4 bytes
// each: a page number inside the file in bits 0-27, in bit 31 the page's
// reuse flag (kind byte 0x08) as it was when the page was freed.  Entries are
// kept in descending order of page number and taken from the end, so the
// lowest free page is used first.  A free page that holds a saved image
// carries the opposite reuse flag of its entry.
//
// The free chain of a file starts at its free chain head (kept in the DbFile
// and, relative to the file, in the database header's file table) and runs
// through free-list pages to the end of the file (base + page count).
//
// Free list in memory (the same entry layout):
//   +0 next list page to load (u32), +4 count (u16), +6 32 entries.
// Each file owns three: the allocation list (pages free at the last
// checkpoint, loaded from the chain), the checkpoint list (pages freed since
// that the checkpoint state still needs) and the pushable list (pages freed
// since that it does not need: new pages may take them at once).
//
// Files grow in groups of 33 pages: a free-list page followed by the 32
// pages it lists.  The first allocation in a fresh file (page count 1)
// extends it and returns page 2; page 1 is the group's list page.
//
// At a checkpoint the pages that hold images saved since the last one get
// their entries' reuse bit turned to agree with the images: once the new
// header is written those images are out of date, and a later write-back
// must not take them for saved images (it would put pages back as they were
// before the checkpoint).  Until the header is written the old chain still
// holds their entries unchanged, so a crash in between writes them back.
//
// Saved-page bitmap: one bit per page number below the checkpoint page limit,
// set once the page's old image is saved (or the page is new); directory
// blocks of 100 pointers and a link, each pointer a 64-byte map of 512 pages
// allocated when one of its bits is first set.
//
// Assertions: 50201 an empty list written into a list page, 50202 a loaded
// list page without entries, 50203 a page freed twice, 50211 an allocation
// while the file is being extended, 50223 a page number above 28 bits, 50225
// a damaged free chain without both recovery-tolerance options, 50226 a
// page of the saved images beyond its file, 50227 a saved image (written
// back at a start) that names a page beyond its file.
#pragma once
#include <stdint.h>
#include "engine/storage/dbheader.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DbFile;
struct Database;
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
#define FREE_LIST_ENTRIES 32
#define FREE_EXTENDING_COUNT 33   // count of the list page of an unfinished extension
#define FREE_GROUP_PAGES 33       // a file grows by groups of this many pages

// ---- The lists of a file ----------------------------------------------------
// Allocates the three lists (default heap) and initialises them.
void free_lists_create(struct DbFile* file);
// Allocation list = {next = free chain head, count 0}; the other two empty
// with no first list page; the changed-since-checkpoint flag cleared.
void free_lists_init(struct DbFile* file);
void free_lists_free(struct DbFile* file);

// A page number for a new page, bit 31 its reuse flag: from the pushable list
// when asked and it has pages, else from the allocation list, loading list
// pages and extending the file as needed.  Sets the in-use mark first.
uint32_t free_alloc(struct DbFile* file, int16_t from_pushable);
// The last fix of a freed page went: its number (bit 31 its reuse flag) goes
// to the pushable list (to_pushable) or to the checkpoint list.  hold 1 keeps
// the checkpoint list from taking a new page for a spill until it is full.
void free_page(struct DbFile* file, uint32_t page, int16_t hold, int16_t to_pushable);
// Grows the file by `groups` groups of 33 pages.
void free_extend(struct DbFile* file, uint16_t groups);
// Extends slot `slot` by (n + 32) / 33 groups when n is not 0.
void free_extend_pages(uint16_t slot, uint32_t n);
// A new page in a slot of the current database (page_new of its base).
uint8_t* page_new_in_slot(uint16_t slot);

// ---- Saved images ---------------------------------------------------------------
// The old-image rules of a page's first change (image map, write-file
// mapping, saving the page's image at its first change since the checkpoint).
void free_first_change(struct PageBuffer* b);
void free_bitmap_create(struct DbFile* file);
void free_bitmap_free(struct DbFile* file);
// 1 when the page number is below the checkpoint page limit and its bit clear.
int16_t free_bitmap_needs_save(struct DbFile* file, PageId id);
// Sets the page's bit (pages at or above the limit are ignored).
void free_bitmap_mark(struct DbFile* file, PageId id);

// ---- In-use marks ------------------------------------------------------------------
// Sets (flag 1) or clears the in-use mark of the file in the database
// header, writing the header at once (not for the temporary file or a file
// with a page map); not cleared after a fatal error.  Then the file's flag.
void dbfile_set_in_use(struct DbFile* file, int16_t flag);
int16_t dbfile_in_use(uint16_t slot);

// ---- Bulk changes and image maps --------------------------------------------------
void bulk_change_set(int16_t connection);
void bulk_change_on(void);
void bulk_change_off(void);
// Holder -1, mode 0.
void cache_bulk_init(struct Database* db);
// Page images of a bulk change.  While the current connection (never the
// system connection) holds bulk-change mode and the undo log is on, the
// first change since the checkpoint of a page (not a free-list, header or
// undo page, nor a page of the write file's own maps) records a page-image
// undo record naming
// the page that keeps the page's old contents: the page its image was saved
// into, or, in a database started through its write file, the copy the page
// had before its new copy in the write file (in the database file, or an
// older write-file page).  That page stays out of every free list until the
// record is consumed, so a checkpoint in the middle of the change does not
// hand it out again.
// Rollback: the named page's contents become the page's current contents
// again (through a fix for writing, so the usual saving rules apply).
void free_bulk_image_restore(PageId image);
// Rollback and commit, after the record is read: the page holding the image
// goes to the checkpoint list as a saved image would (nothing for a page of
// the read-only database file).
void free_bulk_image_release(PageId image);
// A new image map in the temporary file for every open slot below 13 (only
// the write file for a database started through it); the database header
// page's image is saved into it.
void image_maps_create(void);
void image_maps_release(void);

// ---- Checkpoint and recovery ---------------------------------------------------------
// Hands one changed file's lists over to its free chain.
void free_checkpoint_file(struct DbFile* file);
// The checkpoint of the current database's files: every changed file,
// the flush of all dirty pages, then the header with the file table and the
// checkpoint time, written at once.
void free_checkpoint(void);
// Writes the saved images found along the file's free chain back over the
// pages they name, up to the stop page id; the page id where the walk ended.
PageId free_write_back(struct DbFile* file, PageId stop);
// A file found in use at its open: its saved images are written back and its
// page count and checkpoint page limit reloaded from its header page.
void free_recover_file(struct DbFile* file, PageId stop);
// The current database back to its last checkpoint: changes forgotten, saved
// images written back, every cached page dropped.
void free_back_to_checkpoint(void);

#ifdef __cplusplus
}
#endif
