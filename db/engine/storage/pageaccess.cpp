// The page access interface over the page cache (contract in pageaccess.h).
#include "engine/storage/pageaccess.h"

#include <string.h>

#include "engine/base/fatal.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/freepage.h"
#include "engine/storage/pagefmt.h"
#include "engine/base/memheap.h"

namespace {

PageBuffer* pageaccess_buffer(const uint8_t* page) { return cache_buffer_of(page); }

PageId pageaccess_own_id(const PageBuffer* b) {
  PageId own;
  memcpy(&own, b->data, sizeof own);
  return own;
}

// Marks a fixed buffer to be given back to its file at its last release.
void pageaccess_free_buffer(PageBuffer* b) {
  b->write_flags = PBW_FORCE | PBW_FREE;
  b->state |= PB_FREE_AT_RELEASE;
  cache_release(b);
}

}  // namespace

extern "C" {

void page_begin_change(PageBuffer* b) {
  Database* previous = cache_switch_database(b);
  if (b->fix_count == 0) engine_assert_fail(50207);
  if (b->change_count == 0) ++StatisticCounters[STAT_CACHE_WRITE];
  ++b->change_count;
  b->write_flags |= PBW_DIRTY;
  free_first_change(b);
  db_current = previous;
}

uint8_t* page_new(PageId file_base) {
  Database* db = db_current;
  DbFile* file = dbfile_slot(PAGE_SLOT(file_base));
  if (file->handle < 0) engine_assert_fail(50242);
  uint32_t allocated = free_alloc(file, 1);
  PageBuffer* b = cache_take_buffer();
  b->page_id = b->physical_id = file->base + PAGE_NUMBER(allocated);
  b->db_number = db->number;
  // The whole page is cleared, so that nothing of the buffer's last page
  // (perhaps of another database) reaches the file.
  memset(b->data, 0, db->page_size);
  auto* h = reinterpret_cast<PageHeader*>(b->data);
  h->page_id = b->page_id;
  h->kind = static_cast<uint8_t>(PAGE_FLAG_CURRENT | ((allocated & FREE_REUSE_BIT) ? PAGE_FLAG_REUSE : 0));
  h->data_start = db->body_length;
  free_bitmap_mark(file, b->page_id);
  page_begin_change(b);
  cache_hash_insert(b);
  return b->data;
}

uint8_t* page_fix_read(PageId id) {
  PageBuffer* b = cache_fix_read(id);
  return b ? b->data : nullptr;
}

uint8_t* page_fix_read_or_null(PageId id) {
  PageBuffer* b = cache_read_page(id, 0);
  if (!b) return nullptr;
  if (pageaccess_own_id(b) != id) engine_assert_fail(50213);
  return b->data;
}

uint8_t* page_fix_if_cached(PageId id) {
  PageBuffer* b = cache_lookup(id);
  if (!b || (b->state & (PB_READING | PB_WRITING))) return nullptr;
  cache_fix(b);
  return b->data;
}

uint8_t* page_fix_write(PageId id) {
  uint8_t* page = page_fix_read(id);
  if (page) page_begin_change(pageaccess_buffer(page));
  return page;
}

uint16_t page_make_writable(uint8_t* page) {
  PageBuffer* b = pageaccess_buffer(page);
  page_begin_change(b);
  return b->change_count;
}

void page_end_change(uint8_t* page) {
  PageBuffer* b = pageaccess_buffer(page);
  if (b->fix_count == 0) engine_assert_fail(50205);
  if (b->change_count == 0) engine_assert_fail(50206);
  --b->change_count;
}

void page_add_fix(uint8_t* page) { cache_fix(pageaccess_buffer(page)); }

void page_release(uint8_t* page) { cache_release(pageaccess_buffer(page)); }

void page_release_changed(uint8_t* page) {
  page_end_change(page);
  page_release(page);
}

void page_free(uint8_t* page) { pageaccess_free_buffer(pageaccess_buffer(page)); }

void page_free_by_id(PageId id) { page_free(page_fix_read(id)); }

void page_free_unread(PageId id) {
  PageBuffer* b = cache_take_buffer();
  memset(b->data, 0, PAGE_HEADER_SIZE);
  memcpy(b->data, &id, sizeof id);
  b->page_id = b->physical_id = id;
  b->db_number = db_current->number;
  pageaccess_free_buffer(b);
}

uint32_t page_data_offset(const uint8_t* page) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(page));
}

}  // extern "C"

// The heaps take their pages from the page cache: default-heap buffers are
// the cache's scratch buffers (taken in full: the cache may write a page out
// to free one), object-heap pages come from the page access interface.
namespace {
uint8_t* page_heap_take_buffer() { return cache_scratch_take(1); }
const MemPageSource page_heap_source = {page_heap_take_buffer, cache_scratch_release, page_new,
                                        page_fix_write,        page_release_changed,  page_free};
}  // namespace
static const int page_heap_hooks = [] {
  mem_page_source_hook = &page_heap_source;
  return 0;
}();
