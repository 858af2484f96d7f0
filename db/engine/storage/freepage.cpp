// Free pages and the checkpoint state of files (this build: allocation at
// the end of a file, the in-use mark; see freepage.h).
#include "engine/storage/freepage.h"

#include <string.h>

#include "engine/server/fatal.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/memheap.h"
#include "engine/storage/osfile.h"
#include "engine/storage/pageaccess.h"

extern "C" {

void free_lists_create(DbFile* file) {
  file->alloc_list = static_cast<FreeList*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(FreeList)));
  file->checkpoint_list = static_cast<FreeList*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(FreeList)));
  file->pushable_list = static_cast<FreeList*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(FreeList)));
  free_lists_init(file);
}

void free_lists_init(DbFile* file) {
  memset(file->alloc_list, 0, sizeof(FreeList));
  memset(file->checkpoint_list, 0, sizeof(FreeList));
  memset(file->pushable_list, 0, sizeof(FreeList));
  file->alloc_list->next = file->free_head;
  file->last_checkpoint_page = 0;
  file->last_pushable_page = 0;
  file->flags &= ~DBF_CHANGED;
}

void free_lists_free(DbFile* file) {
  mem_free(file->alloc_list);
  mem_free(file->checkpoint_list);
  mem_free(file->pushable_list);
  file->alloc_list = file->checkpoint_list = file->pushable_list = nullptr;
}

uint32_t free_alloc(DbFile* file, int16_t) {
  if (file->flags & DBF_EXTENDING) engine_assert_fail(50211);
  if (!(file->flags & DBF_IN_USE)) dbfile_set_in_use(file, 1);
  file->flags |= DBF_CHANGED;
  uint32_t page = file->page_count++;
  file->free_head = file->base + file->page_count;
  return page;
}

void free_page(DbFile* file, uint32_t page, int16_t, int16_t) {
  if ((page & ~FREE_REUSE_BIT) > PAGE_NUMBER_MASK) engine_assert_fail(50223);
  file->flags |= DBF_CHANGED;
}

// Without saved images, the first change of a database-file page only marks
// its file changed and in use, as taking a page for the old image would.
void free_first_change(PageBuffer* b) {
  if (b->page_id >= PAGE_ID_TEMP_BASE || b->page_id == db_current->header_page_id) return;
  DbFile* file = dbfile_slot(PAGE_SLOT(b->page_id));
  file->flags |= DBF_CHANGED;
  if (!(file->flags & DBF_IN_USE)) dbfile_set_in_use(file, 1);
}
void free_bitmap_create(DbFile* file) { file->saved_bitmap = nullptr; }
void free_bitmap_free(DbFile* file) { file->saved_bitmap = nullptr; }
int16_t free_bitmap_needs_save(DbFile*, PageId) { return 0; }
void free_bitmap_mark(DbFile*, PageId) {}

void dbfile_set_in_use(DbFile* file, int16_t flag) {
  if (file->slot == SLOT_TEMP || file->page_map_root) return;
  Database* db = db_current;
  uint8_t* page = page_fix_write(db->header_page_id);
  auto* h = reinterpret_cast<DbFileHeader*>(page);
  if (flag) h->file_table[file->slot] |= DB_FILE_IN_USE;
  else if (!engine_fatal_status) h->file_table[file->slot] &= ~DB_FILE_IN_USE;
  PageBuffer* b = cache_buffer_of(page);
  b->write_flags |= PBW_FORCE;
  page_release_changed(page);
  DbFile* header_file = dbfile_slot(PAGE_SLOT(db->header_page_id));
  dbfile_commit(header_file);
  if (flag) file->flags |= DBF_IN_USE;
  else file->flags &= ~DBF_IN_USE;
}

int16_t dbfile_in_use(uint16_t slot) {
  uint8_t* page = page_fix_read(db_current->header_page_id);
  int16_t r = (reinterpret_cast<DbFileHeader*>(page)->file_table[slot] & DB_FILE_IN_USE) ? 1 : 0;
  page_release(page);
  return r;
}

void free_recover_file(DbFile* file, PageId) {
  free_lists_init(file);
  uint8_t* page = page_fix_read(file->base);
  uint32_t pages = reinterpret_cast<DbFileHeader*>(page)->checkpoint_pages;
  page_release(page);
  file->page_count = pages;
  file->checkpoint_limit = pages;
  file->free_head = file->base + pages;
  file->alloc_list->next = file->free_head;
  file->flags |= DBF_CHANGED;
}

}  // extern "C"
