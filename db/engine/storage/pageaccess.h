// The page access interface: how every part of the engine reads and changes
// a page.
//
// Callers hold a pointer to the page data, never to its buffer; the cache
// maps a data pointer back to its PageBuffer.  The discipline: fix a page
// (for reading, or for writing, which also begins a change), use it, end every
// change begun, release every fix.  A page may be fixed and changed several
// times while fixed.  A page with a change open is dirty and may not be fixed
// afresh after its last release (assertion 50204).  Release never writes: the
// cache writes the page later, at once only when it is forced.
//
// Assertions: 50204 first fix of a page with a change open, 50205 ending a
// change on a page that is not fixed, 50206 ending a change when none is
// open, 50207 beginning a change on a page that is not fixed, 50213 the page
// read is not the page asked for.
#pragma once
#include <stdint.h>
#include "engine/storage/dbheader.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PageBuffer;

// A new page in the file whose base page id is given, fixed once with one
// change begun; its header zeroed but for its id, the current-layout flag,
// the reuse flag of the allocation and the body length as data start.  The
// caller sets its kind.
uint8_t* page_new(PageId file_base);
uint8_t* page_fix_read(PageId id);
// Null when the page cannot be read through a page map.
uint8_t* page_fix_read_or_null(PageId id);
// Null unless the page is cached with no transfer in progress.
uint8_t* page_fix_if_cached(PageId id);
uint8_t* page_fix_write(PageId id);
// Begins a change on a fixed page; the new change count.
uint16_t page_make_writable(uint8_t* page);
void page_end_change(uint8_t* page);
void page_add_fix(uint8_t* page);
void page_release(uint8_t* page);
void page_release_changed(uint8_t* page);
// Gives the page back to its file at its last release, without writing it.
void page_free(uint8_t* page);
void page_free_by_id(PageId id);
void page_free_unread(PageId id);
uint32_t page_data_offset(const uint8_t* page);

// Begins a change on a buffer (the steps shared by the routines above).
void page_begin_change(struct PageBuffer* b);

#ifdef __cplusplus
}
#endif
