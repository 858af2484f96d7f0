// Free pages, saved page images and the checkpoint state of files (contract
// in freepage.h).
#include "engine/storage/freepage.h"

#include <string.h>

#include "engine/base/datestamp.h"
#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/base/sched.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/base/memheap.h"
#include "engine/storage/osfile.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagefmt.h"
#include "engine/storage/pagemap.h"
#include "engine/storage/undo.h"

namespace {

constexpr uint16_t kBitmapPages = 512;      // pages per 64-byte bitmap
constexpr uint16_t kBitmapDirEntries = 100; // bitmaps per directory block
constexpr uint8_t kReasonExtend = 5;
constexpr uint8_t kReasonSaveImage = 6;
constexpr uint8_t kReasonCurrentList = 8;
constexpr uint8_t kReasonPushableList = 9;
constexpr uint8_t kReasonCheckpoint = 10;
// Kind-byte bit of a saved copy whose reuse flag was turned to mark it as a
// saved image: the flag is turned back when the image is written back, so
// the page returns byte for byte.
constexpr uint8_t kSavedFlagTurned = 0x80;

// A directory block of the saved-page bitmap.
struct BitmapDir {
  uint8_t* maps[kBitmapDirEntries];
  BitmapDir* next;
};

uint32_t fp_number(uint32_t entry) { return entry & PAGE_NUMBER_MASK; }
PageId fp_end(const DbFile* f) { return f->base + f->page_count; }
PageHeader* fp_header(uint8_t* page) { return reinterpret_cast<PageHeader*>(page); }
uint32_t* fp_entries(uint8_t* page) { return reinterpret_cast<uint32_t*>(page + PAGE_HEADER_SIZE); }

// The current connection's write reason for the duration of a write.
uint8_t fp_set_reason(uint8_t reason) {
  if (!conn_current) return 0;
  uint8_t old = conn_current->write_reason;
  conn_current->write_reason = reason;
  return old;
}

// Inserts an entry, keeping descending order of page numbers.
void fp_list_insert(FreeList* l, uint32_t entry) {
  uint32_t n = fp_number(entry);
  uint16_t i = l->count;
  while (i > 0 && fp_number(l->entries[i - 1]) < n) --i;
  if (i > 0 && fp_number(l->entries[i - 1]) == n) engine_assert_fail(50203);
  memmove(&l->entries[i + 1], &l->entries[i], (l->count - i) * sizeof(uint32_t));
  l->entries[i] = entry;
  ++l->count;
}

// Builds an empty page of the current database in page data.
void fp_build_empty(uint8_t* data, PageId id, bool reuse) {
  Database* db = db_current;
  memset(data, 0, db->page_size);
  PageHeader* h = fp_header(data);
  h->page_id = id;
  h->kind = static_cast<uint8_t>(PAGE_FLAG_CURRENT | (reuse ? PAGE_FLAG_REUSE : 0));
  h->data_start = db->body_length;
}

// Writes a list into a free-list page (its kind byte keeps its flags).
void fp_fill_list_page(uint8_t* data, const uint32_t* entries, uint16_t count, PageId link) {
  if (count == 0) engine_assert_fail(50201);
  PageHeader* h = fp_header(data);
  h->kind = static_cast<uint8_t>((h->kind & ~PAGE_KIND_MASK) | PAGE_KIND_FREE);
  h->count = count;
  h->link2 = link;
  memcpy(fp_entries(data), entries, count * sizeof(uint32_t));
}

// Gives a page of a file with a page map its own copy in the write file:
// the buffer's physical page becomes a new write-file page, recorded in the
// map; a copy it had before is kept for the checkpoint state until the next
// checkpoint.
void fp_map_to_write_file(DbFile* f, PageBuffer* b, bool keep_old = false) {
  DbFile* w = dbfile_slot(SLOT_WRITE);
  PageHeader* h = fp_header(b->data);
  if ((b->state & PB_MAPPED) && !keep_old)
    free_page(w, PAGE_NUMBER(b->physical_id) | ((h->kind & PAGE_FLAG_REUSE) ? FREE_REUSE_BIT : 0), 0, 0);
  uint32_t a = free_alloc(w, 0);
  b->physical_id = w->base + fp_number(a);
  b->state |= PB_MAPPED;
  if (a & FREE_REUSE_BIT) h->kind |= PAGE_FLAG_REUSE;
  else h->kind &= static_cast<uint8_t>(~PAGE_FLAG_REUSE);
  chain_map_store(f->page_map_root, PAGE_NUMBER(b->page_id), b->physical_id);
}

// Writes a fixed buffer at once, leaving a commit pending (through the write
// file for a file with a page map).  The buffer's write flags are untouched.
void fp_write_now(PageBuffer* b, uint8_t reason) {
  DbFile* f = dbfile_slot(PAGE_SLOT(b->page_id));
  if (f->page_map_root && !(b->state & PB_MAPPED)) fp_map_to_write_file(f, b);
  DbFile* target = dbfile_slot(PAGE_SLOT(b->physical_id));
  uint8_t old = fp_set_reason(reason);
  cache_write_page(b->data, target, PAGE_NUMBER(b->physical_id), PBW_DIRTY | PBW_FORCE);
  fp_set_reason(old);
}

// A fixed, unhashed buffer for building pages that are written at once.
PageBuffer* fp_take_buffer() {
  PageBuffer* b = cache_take_buffer();
  b->db_number = db_current->number;
  return b;
}

void fp_give_back(PageBuffer* b) {
  b->page_id = b->physical_id = 0;
  b->state &= static_cast<uint8_t>(~PB_MAPPED);
  b->write_flags = 0;
  cache_release(b);
}

// Builds a free-list page and writes it at once; its stored count may be
// the mark of an unfinished extension instead of the entry count.
void fp_write_list_page(PageBuffer* b, PageId id, bool reuse, const uint32_t* entries, uint16_t count,
                        PageId link, uint8_t reason, uint16_t stored_count = 0) {
  fp_build_empty(b->data, id, reuse);
  fp_fill_list_page(b->data, entries, count, link);
  if (stored_count) fp_header(b->data)->count = stored_count;
  b->page_id = b->physical_id = id;
  b->state &= static_cast<uint8_t>(~PB_MAPPED);
  fp_write_now(b, reason);
}

// Loads a list page into a list: its link, count and entries; the page
// itself is freed (it joins the checkpoint list).  Returns the last entry,
// taken from the list.
uint32_t fp_load_list_page(FreeList* l, PageId id) {
  uint8_t* page = page_fix_read(id);
  PageHeader* h = fp_header(page);
  if (h->count == 0 || h->count > FREE_LIST_ENTRIES) engine_assert_fail(50202);
  l->next = h->link2;
  l->count = h->count;
  memcpy(l->entries, fp_entries(page), h->count * sizeof(uint32_t));
  uint32_t entry = l->entries[--l->count];
  page_free(page);
  return entry;
}

// The checkpoint list takes an entry; a full list first goes into a new
// list page.
void fp_checkpoint_insert(DbFile* f, uint32_t entry, int16_t hold) {
  FreeList* cl = f->checkpoint_list;
  if ((cl->count >= FREE_LIST_ENTRIES - 1 && !hold) || cl->count >= FREE_LIST_ENTRIES) {
    uint8_t old = fp_set_reason(kReasonCurrentList);
    uint8_t* page = page_new_in_slot(f->slot);
    PageId id = fp_header(page)->page_id;
    if (f->slot == SLOT_TEMP) {
      // The temporary file reuses its freed pages at once: the page joins
      // the allocation chain.
      cl->next = f->alloc_list->next;
      f->alloc_list->next = id;
    }
    fp_fill_list_page(page, cl->entries, cl->count, cl->next);
    cl->next = id;
    ++StatisticCounters[STAT_FREE_WRT_CURR];
    page_release_changed(page);
    fp_set_reason(old);
    if (!f->last_checkpoint_page) f->last_checkpoint_page = id;
    cl->count = 0;
  }
  fp_list_insert(cl, entry);
}

// Writes one empty page at the end of a file that has no free chain.
uint32_t fp_take_end_page(DbFile* f) {
  uint32_t n = f->page_count++;
  if (!f->page_map_root) {
    PageBuffer* b = fp_take_buffer();
    fp_build_empty(b->data, f->base + n, false);
    b->page_id = b->physical_id = f->base + n;
    fp_write_now(b, kReasonExtend);
    fp_give_back(b);
  }
  return n;
}

// ---- Page bitmaps -----------------------------------------------------------
// Directory blocks of bitmaps of kBitmapPages pages each, made on first use:
// the saved-page bitmap, and the pages holding images saved since the
// checkpoint.
uint8_t* fp_bits_block(void** root, uint32_t number, bool create) {
  if (!*root && create) {
    *root = mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(BitmapDir));
    memset(*root, 0, sizeof(BitmapDir));
  }
  auto* dir = static_cast<BitmapDir*>(*root);
  uint32_t block = number / kBitmapPages;
  while (dir && block >= kBitmapDirEntries) {
    if (!dir->next && create) {
      dir->next = static_cast<BitmapDir*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(BitmapDir)));
      memset(dir->next, 0, sizeof(BitmapDir));
    }
    dir = dir->next;
    block -= kBitmapDirEntries;
  }
  if (!dir) return nullptr;
  if (!dir->maps[block] && create) {
    dir->maps[block] = static_cast<uint8_t*>(mem_alloc(nullptr, MEM_TAG_BYTES, kBitmapPages / 8));
    memset(dir->maps[block], 0, kBitmapPages / 8);
  }
  return dir->maps[block];
}

bool fp_bits_test(void** root, uint32_t n) {
  uint8_t* m = fp_bits_block(root, n, false);
  return m && (m[(n % kBitmapPages) / 8] & (1u << (n % 8)));
}

void fp_bits_set(void** root, uint32_t n) {
  uint8_t* m = fp_bits_block(root, n, true);
  m[(n % kBitmapPages) / 8] = static_cast<uint8_t>(m[(n % kBitmapPages) / 8] | (1u << (n % 8)));
}

// Marks a page of the file as holding an image saved since the checkpoint;
// a page number beyond the file (a damaged free-list entry) is never used to
// index the bitmap: assertion 50226.
void fp_saved_image_set(DbFile* f, uint32_t n) {
  if (n >= f->page_count) engine_assert_fail(50226);
  fp_bits_set(&f->saved_images, n);
}

void fp_bits_free(void** root) {
  auto* dir = static_cast<BitmapDir*>(*root);
  while (dir) {
    for (uint8_t* m : dir->maps) mem_free(m);
    BitmapDir* next = dir->next;
    mem_free(dir);
    dir = next;
  }
  *root = nullptr;
}


void fp_bitmap_renew(DbFile* f) {
  if (!f->saved_bitmap) return;
  free_bitmap_free(f);
  free_bitmap_create(f);
}

// ---- Image maps ------------------------------------------------------------------
// Copies a buffer's page image into a new temporary page recorded in the
// file's image map under the page number.
void fp_image_map_save(DbFile* f, const PageBuffer* b) {
  DbFile* temp = dbfile_slot(SLOT_TEMP);
  uint32_t a = free_alloc(temp, 1);
  PageId tid = temp->base + fp_number(a);
  PageBuffer* t = fp_take_buffer();
  memcpy(t->data, b->data, db_current->page_size);
  t->page_id = t->physical_id = tid;
  uint8_t old = fp_set_reason(kReasonSaveImage);
  cache_write_page(t->data, temp, fp_number(a), PBW_DIRTY);
  fp_set_reason(old);
  fp_give_back(t);
  chain_map_store(f->image_map_root, PAGE_NUMBER(b->page_id), tid);
}

// A page's first change in bulk-change mode records a page-image undo
// record (the undo log on, the holder current, the file not being extended)
// for pages of the rows, indexes and their structures; free-list, header and
// undo pages follow the free lists and the undo ring, and the write file's
// own pages (the maps to the copies) follow the copies, never an old image.
bool fp_bulk_wanted(DbFile* f, const PageBuffer* b) {
  Database* db = db_current;
  uint8_t kind = b->data[4] & PAGE_KIND_MASK;
  if (kind == PAGE_KIND_FREE || kind == PAGE_KIND_HEADER || kind == PAGE_KIND_UNDO) return false;
  if (f->slot == SLOT_WRITE) return false;
  if (!db->bulk_mode || !conn_current || conn_current == conn_system) return false;
  if (db->bulk_holder != static_cast<int16_t>(conn_current->handle)) return false;
  return !(f->flags & DBF_EXTENDING) && (db->options[0] & DBO1_UNDO);
}

// The raw contents of a page of the current database into a scratch buffer.
uint8_t* fp_read_raw(PageId id) {
  DbFile* f = dbfile_slot(PAGE_SLOT(id));
  if (f->handle < 0 || PAGE_NUMBER(id) >= f->page_count) engine_io_failure(STATUS(4, 10084));
  uint8_t* buf = cache_scratch_take(1);
  dbfile_read_page(buf, f, PAGE_NUMBER(id));
  return buf;
}

// A page of the read-only database file of a database started through its
// write file: never written, never freed.
bool fp_read_only_original(PageId id) {
  return db_current->header_page_id == PAGE_ID_WRITE_BASE && PAGE_SLOT(id) < SLOT_LOG;
}

// Installs a saved image (in buffer b) as the cached current version of the
// page it names, written at once.
void fp_install_image(PageBuffer* b, PageId named) {
  if (PageBuffer* old = cache_lookup(named)) {
    cache_hash_remove(old);
    old->write_flags &= static_cast<uint8_t>(~PBW_DIRTY);
  }
  uint8_t* kind = &b->data[4];
  if (*kind & kSavedFlagTurned) *kind = static_cast<uint8_t>((*kind ^ PAGE_FLAG_REUSE) & ~kSavedFlagTurned);
  b->page_id = b->physical_id = named;
  b->state &= static_cast<uint8_t>(~PB_MAPPED);
  DbFile* nf = dbfile_slot(PAGE_SLOT(named));
  if (nf->page_map_root) {
    PageId mapped = chain_map_lookup(nf->page_map_root, PAGE_NUMBER(named), 1);
    if (mapped) {
      b->physical_id = mapped;
      b->state |= PB_MAPPED;
    } else {
      fp_map_to_write_file(nf, b);
    }
  }
  cache_hash_insert(b);
  b->write_flags = PBW_DIRTY | PBW_FORCE;
}

}  // namespace

extern "C" {

// ---- The lists of a file ----------------------------------------------------------

void free_lists_create(DbFile* file) {
  file->alloc_list = static_cast<FreeList*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(FreeList)));
  file->checkpoint_list = static_cast<FreeList*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(FreeList)));
  file->pushable_list = static_cast<FreeList*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(FreeList)));
  free_lists_init(file);
}

// ---- Pages holding images saved since the checkpoint -------------------------------
// Turns the reuse bit of every entry that names a page holding a saved image.
// The entries may lie unaligned (a list in memory is packed).
void fp_turn_saved_entries(DbFile* f, void* entries, uint16_t count) {
  auto* p = static_cast<uint8_t*>(entries);
  for (uint16_t i = 0; i < count; ++i, p += 4) {
    uint32_t e;
    memcpy(&e, p, 4);
    if (!fp_bits_test(&f->saved_images, fp_number(e))) continue;
    e ^= FREE_REUSE_BIT;
    memcpy(p, &e, 4);
  }
}

// The checkpoint's first step: the entries of the pages that hold images
// saved since the last checkpoint, in the checkpoint list and in the list
// pages written for it, agree with their images from now on.
void fp_retire_saved_images(DbFile* f) {
  if (!f->saved_images) return;
  FreeList* cl = f->checkpoint_list;
  fp_turn_saved_entries(f, cl->entries, cl->count);
  if (f->last_checkpoint_page) {
    // Newest first: each list page written for the checkpoint list links to
    // the one before it, the first of them being last_checkpoint_page.
    PageId id = cl->next;
    for (uint32_t guard = 0; id && guard <= f->page_count; ++guard) {
      uint8_t* page = page_fix_write(id);
      PageHeader* h = fp_header(page);
      fp_turn_saved_entries(f, fp_entries(page), h->count <= FREE_LIST_ENTRIES ? h->count : 0);
      PageId link = h->link2;
      page_release_changed(page);
      if (id == f->last_checkpoint_page) break;
      id = link;
    }
  }
  fp_bits_free(&f->saved_images);
}

void free_lists_init(DbFile* file) {
  fp_bits_free(&file->saved_images);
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
  fp_bits_free(&file->saved_images);
}

uint32_t free_alloc(DbFile* file, int16_t from_pushable) {
  if (file->flags & DBF_EXTENDING) engine_assert_fail(50211);
  if (!(file->flags & DBF_IN_USE)) dbfile_set_in_use(file, 1);
  file->flags |= DBF_CHANGED;
  FreeList* pl = file->pushable_list;
  FreeList* al = file->alloc_list;
  if (from_pushable && (pl->count || pl->next)) {
    if (pl->count) return pl->entries[--pl->count];
    PageId id = pl->next;
    if (file->last_pushable_page == id) file->last_pushable_page = 0;
    return fp_load_list_page(pl, id);
  }
  for (;;) {
    if (al->count) return al->entries[--al->count];
    if (al->next == 0) return fp_take_end_page(file);
    if (al->next == fp_end(file)) {
      free_extend(file, 1);
      continue;
    }
    return fp_load_list_page(al, al->next);
  }
}

void free_page(DbFile* file, uint32_t page, int16_t hold, int16_t to_pushable) {
  if (fp_number(page) != (page & ~FREE_REUSE_BIT)) engine_assert_fail(50223);
  file->flags |= DBF_CHANGED;
  if (!to_pushable) {
    fp_checkpoint_insert(file, page, hold);
    return;
  }
  FreeList* pl = file->pushable_list;
  if (pl->count > FREE_LIST_ENTRIES - 2) {
    // The freed page itself becomes the list page of the full list.
    PageId id = file->base + fp_number(page);
    PageBuffer* b = fp_take_buffer();
    fp_write_list_page(b, id, (page & FREE_REUSE_BIT) != 0, pl->entries, pl->count, pl->next,
                       kReasonPushableList);
    fp_give_back(b);
    ++StatisticCounters[STAT_FREE_WRT_PUSH];
    pl->next = id;
    if (!file->last_pushable_page) file->last_pushable_page = id;
    pl->count = 0;
    return;
  }
  fp_list_insert(pl, page);
}

void free_extend(DbFile* file, uint16_t groups) {
  if (!groups) return;
  file->flags |= DBF_EXTENDING;
  uint8_t old = fp_set_reason(kReasonExtend);
  uint32_t added = static_cast<uint32_t>(FREE_GROUP_PAGES) * groups;
  StatisticCounters[file->slot == SLOT_TEMP ? STAT_EXTEND_TM_WR : STAT_EXTEND_DB_WR] += added;
  uint32_t first = file->page_count;
  file->page_count += added;
  uint32_t entries[FREE_LIST_ENTRIES];
  auto group_entries = [&](uint32_t g) {
    for (uint16_t i = 0; i < FREE_LIST_ENTRIES; ++i) entries[i] = g + FREE_LIST_ENTRIES - i;
  };
  PageBuffer* b = fp_take_buffer();
  // The first list page marks the extension in progress.
  group_entries(first);
  fp_write_list_page(b, file->base + first, false, entries, FREE_LIST_ENTRIES, 0, kReasonExtend,
                     FREE_EXTENDING_COUNT);
  for (uint16_t k = 0; k < groups; ++k) {
    uint32_t g = first + static_cast<uint32_t>(FREE_GROUP_PAGES) * k;
    // A file with a page map never reads a free page it has not written
    // through the map, so its empty pages need not be written.
    if (!file->page_map_root) {
      for (uint32_t p = g + 1; p <= g + FREE_LIST_ENTRIES; ++p) {
        fp_build_empty(b->data, file->base + p, false);
        b->page_id = b->physical_id = file->base + p;
        fp_write_now(b, kReasonExtend);
      }
    }
    if (k > 0) {
      group_entries(g);
      fp_write_list_page(b, file->base + g, false, entries, FREE_LIST_ENTRIES,
                         file->base + g + FREE_GROUP_PAGES, kReasonExtend);
    }
  }
  DbFile* written = dbfile_slot(PAGE_SLOT(file->page_map_root ? PAGE_ID_WRITE_BASE : file->base));
  dbfile_commit(written);
  dbfile_flush(written);
  group_entries(first);
  fp_write_list_page(b, file->base + first, false, entries, FREE_LIST_ENTRIES,
                     file->base + first + FREE_GROUP_PAGES, kReasonExtend);
  fp_give_back(b);
  file->flags &= ~DBF_EXTENDING;
  fp_set_reason(old);
}

void free_extend_pages(uint16_t slot, uint32_t n) {
  if (n) free_extend(dbfile_slot(slot), static_cast<uint16_t>((n + FREE_LIST_ENTRIES) / FREE_GROUP_PAGES));
}

uint8_t* page_new_in_slot(uint16_t slot) { return page_new(PAGE_SLOT_BASE(slot)); }

// ---- Saved images ----------------------------------------------------------------------

void free_first_change(PageBuffer* b) {
  PageId id = b->page_id;
  if (id >= PAGE_ID_TEMP_BASE) return;
  DbFile* f = dbfile_slot(PAGE_SLOT(id));
  uint32_t number = PAGE_NUMBER(id);
  if (f->image_map_root && number < f->checkpoint_limit && !chain_map_lookup(f->image_map_root, number, 1))
    fp_image_map_save(f, b);
  if (f->page_map_root) {
    // A read-only database's file: the page's first change since the
    // checkpoint gives it a new copy in the write file, so the copy the
    // checkpoint state holds stays as it was.
    if (!(b->state & PB_MAPPED) || free_bitmap_needs_save(f, id)) {
      free_bitmap_mark(f, id);
      // In bulk-change mode the copy the page leaves behind keeps its old
      // contents for the undo log until the change ends.
      PageId old_copy = (b->state & PB_MAPPED) ? b->physical_id : b->page_id;
      bool bulk = fp_bulk_wanted(f, b);
      if (bulk) undo_record_page(old_copy);
      fp_map_to_write_file(f, b, bulk);
      DbFile* w = dbfile_slot(SLOT_WRITE);
      if (w->image_map_root) fp_image_map_save(w, b);
    }
    free_bitmap_mark(f, id);
    return;
  }
  if (!free_bitmap_needs_save(f, id)) return;
  ++StatisticCounters[STAT_CHKPT_PAGE];
  free_bitmap_mark(f, id);
  uint32_t u = free_alloc(f, 0);
  // The saved copy carries the opposite reuse flag of its free-list entry,
  // which is how a walk of the chain tells saved images from free pages.
  uint8_t* kind = &b->data[4];
  uint8_t saved = *kind;
  uint8_t marked = (u & FREE_REUSE_BIT) ? static_cast<uint8_t>(saved & ~PAGE_FLAG_REUSE)
                                        : static_cast<uint8_t>(saved | PAGE_FLAG_REUSE);
  if (marked != saved) marked |= kSavedFlagTurned;
  *kind = marked;
  uint8_t old = fp_set_reason(kReasonSaveImage);
  cache_write_page(b->data, f, fp_number(u), PBW_DIRTY | PBW_FORCE);
  fp_set_reason(old);
  *kind = saved;
  if (f->image_map_root && number < f->checkpoint_limit && !chain_map_lookup(f->image_map_root, number, 1))
    fp_image_map_save(f, b);
  if (fp_bulk_wanted(f, b)) {
    // Kept for the undo log's page-image record until the change ends.
    undo_record_page(f->base + fp_number(u));
  } else {
    fp_saved_image_set(f, fp_number(u));
    free_page(f, u, 0, 0);
  }
  // Saving the image may let other tasks run.
  sched_switch_check(0);
}

void free_bitmap_create(DbFile* file) {
  auto* dir = static_cast<BitmapDir*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(BitmapDir)));
  memset(dir, 0, sizeof(BitmapDir));
  file->saved_bitmap = dir;
}

void free_bitmap_free(DbFile* file) { fp_bits_free(&file->saved_bitmap); }

int16_t free_bitmap_needs_save(DbFile* file, PageId id) {
  uint32_t n = PAGE_NUMBER(id);
  if (!file->saved_bitmap || n >= file->checkpoint_limit) return 0;
  return fp_bits_test(&file->saved_bitmap, n) ? 0 : 1;
}

void free_bitmap_mark(DbFile* file, PageId id) {
  uint32_t n = PAGE_NUMBER(id);
  if (!file->saved_bitmap || n >= file->checkpoint_limit) return;
  fp_bits_set(&file->saved_bitmap, n);
}

// ---- In-use marks ----------------------------------------------------------------------

void dbfile_set_in_use(DbFile* file, int16_t flag) {
  if (file->slot != SLOT_TEMP && !file->page_map_root) {
    Database* db = db_current;
    DbFile* hf = dbfile_slot(PAGE_SLOT(db->header_page_id));
    // The header's first change since the checkpoint saves its old image
    // into a free page of its file, which may load a list page or extend the
    // file.  None of those writes may reach the disk before the mark does: a
    // kill between them would leave a file marked clean with a saved image
    // in its free chain.  So the mark (for this file and for the header's
    // own, whose free page the save takes) is written and committed first,
    // from a copy of the header as it stands.
    bool first = flag && free_bitmap_needs_save(hf, db->header_page_id);
    if (first) {
      uint8_t* copy = cache_scratch_take(1);
      uint8_t* current = page_fix_read(db->header_page_id);
      memcpy(copy, current, db->page_size);
      page_release(current);
      auto* ch = reinterpret_cast<DbFileHeader*>(copy);
      ch->file_table[file->slot] |= DB_FILE_IN_USE;
      ch->file_table[hf->slot] |= DB_FILE_IN_USE;
      cache_write_page(copy, hf, PAGE_NUMBER(db->header_page_id), PBW_DIRTY | PBW_FORCE);
      cache_scratch_release(copy);
      dbfile_commit(hf);
      hf->flags |= DBF_IN_USE;
      file->flags |= DBF_IN_USE;
    }
    uint8_t* page = page_fix_write(db->header_page_id);
    auto* h = reinterpret_cast<DbFileHeader*>(page);
    if (flag) h->file_table[file->slot] |= DB_FILE_IN_USE;
    else if (!engine_fatal_status) h->file_table[file->slot] &= ~DB_FILE_IN_USE;
    if (first) {
      // On disk already; the changed header goes with the next write-out.
      h->file_table[hf->slot] |= DB_FILE_IN_USE;
      page_release_changed(page);
    } else {
      cache_buffer_of(page)->write_flags |= PBW_FORCE;
      page_release_changed(page);
      dbfile_commit(hf);
    }
  }
  if (flag) file->flags |= DBF_IN_USE;
  else file->flags &= ~DBF_IN_USE;
}

int16_t dbfile_in_use(uint16_t slot) {
  uint8_t* page = page_fix_read(db_current->header_page_id);
  int16_t r = (reinterpret_cast<DbFileHeader*>(page)->file_table[slot] & DB_FILE_IN_USE) ? 1 : 0;
  page_release(page);
  return r;
}

// ---- Bulk changes and image maps ----------------------------------------------------

void free_bulk_image_restore(PageId image) {
  uint8_t* buf = fp_read_raw(image);
  PageId named = fp_header(buf)->page_id;
  DbFile* nf = PAGE_SLOT(named) < SLOT_LOG ? dbfile_slot(PAGE_SLOT(named)) : nullptr;
  bool sane = nf && nf->handle >= 0 && PAGE_NUMBER(named) != 0 && PAGE_NUMBER(named) < nf->page_count &&
              (PAGE_SLOT(image) == SLOT_WRITE || PAGE_SLOT(image) == PAGE_SLOT(named));
  if (!sane) {
    cache_scratch_release(buf);
    engine_io_failure(STATUS(4, 10084));
  }
  uint8_t* p = page_fix_write(named);
  // The buffer keeps the reuse flag of the page it stands in now.
  uint8_t reuse = p[4] & PAGE_FLAG_REUSE;
  memcpy(p, buf, db_current->page_size);
  p[4] = static_cast<uint8_t>((buf[4] & ~(PAGE_FLAG_REUSE | kSavedFlagTurned)) | reuse);
  page_release_changed(p);
  cache_scratch_release(buf);
}

void free_bulk_image_release(PageId image) {
  if (fp_read_only_original(image)) return;
  uint8_t* buf = fp_read_raw(image);
  bool flag = (buf[4] & PAGE_FLAG_REUSE) != 0;
  cache_scratch_release(buf);
  DbFile* f = dbfile_slot(PAGE_SLOT(image));
  uint32_t number = PAGE_NUMBER(image);
  if (PAGE_SLOT(image) == SLOT_WRITE) {
    // An older write-file copy: its flag is its own.
    free_page(f, number | (flag ? FREE_REUSE_BIT : 0), 0, 0);
    return;
  }
  // A saved image carries the opposite flag of its free-list entry.
  fp_saved_image_set(f, number);
  free_page(f, number | (flag ? 0 : FREE_REUSE_BIT), 0, 0);
}

void bulk_change_set(int16_t connection) { db_current->bulk_holder = connection; }
void bulk_change_on(void) { db_current->bulk_mode = 1; }
void bulk_change_off(void) { db_current->bulk_mode = 0; }

void cache_bulk_init(Database* db) {
  db->bulk_holder = -1;
  db->bulk_mode = 0;
}

void image_maps_create(void) {
  Database* db = db_current;
  for (uint16_t s = 0; s < db->slot_count; ++s) {
    bool wanted = db->header_page_id == PAGE_ID_WRITE_BASE ? s == SLOT_WRITE : s < SLOT_LOG;
    DbFile* f = db->files[s];
    if (wanted && f->handle >= 0 && !f->image_map_root) f->image_map_root = chain_map_new_leaf(PAGE_ID_TEMP_BASE);
  }
  uint8_t* header = page_fix_read(db->header_page_id);
  DbFile* hf = dbfile_slot(PAGE_SLOT(db->header_page_id));
  if (hf->image_map_root && !chain_map_lookup(hf->image_map_root, 0, 1))
    fp_image_map_save(hf, cache_buffer_of(header));
  page_release(header);
}

void image_maps_release(void) {
  Database* db = db_current;
  for (uint16_t s = 0; s < db->slot_count; ++s) {
    DbFile* f = db->files[s];
    if (!f->image_map_root) continue;
    PageId root = f->image_map_root;
    f->image_map_root = 0;
    chain_release_tree(root);
  }
}

// ---- Checkpoint and recovery -------------------------------------------------------

void free_checkpoint_file(DbFile* file) {
  FreeList* al = file->alloc_list;
  FreeList* cl = file->checkpoint_list;
  FreeList* pl = file->pushable_list;
  fp_retire_saved_images(file);
  // 1. The page that will carry the checkpoint list.
  uint8_t* list_page = page_new_in_slot(file->slot);
  PageId list_id = fp_header(list_page)->page_id;
  // 2. The file's own header page records the page count.
  bool empty = !al->count && !cl->count && !pl->count;
  uint8_t* own = nullptr;
  if (file->page_count != file->checkpoint_limit || empty) own = page_fix_write(file->base);
  // 3. Pushable entries join the checkpoint list; their list pages keep
  // their chain, which goes in front of the new head.
  PageId push_chain = pl->next;
  PageId push_first = file->last_pushable_page;
  pl->next = 0;
  file->last_pushable_page = 0;
  while (pl->count) fp_checkpoint_insert(file, pl->entries[--pl->count], 0);
  // 4. So do the allocation entries left, and the chain's next pages while
  // the checkpoint list has nothing to write.
  while (al->count) fp_checkpoint_insert(file, al->entries[--al->count], 0);
  while (cl->count == 0) {
    if (al->next == 0) al->next = fp_end(file);
    if (al->next == fp_end(file)) free_extend(file, 1);
    fp_checkpoint_insert(file, fp_load_list_page(al, al->next), 0);
    while (al->count) fp_checkpoint_insert(file, al->entries[--al->count], 0);
  }
  // 5.
  if (own) {
    reinterpret_cast<DbFileHeader*>(own)->checkpoint_pages = file->page_count;
    page_release_changed(own);
  }
  // 6. The list pages written since the checkpoint lead to the rest of the
  // allocation chain; the checkpoint list goes into its page.
  if (file->last_checkpoint_page) {
    uint8_t* first = page_fix_write(file->last_checkpoint_page);
    fp_header(first)->link2 = al->next;
    page_release_changed(first);
  } else {
    cl->next = al->next;
  }
  fp_fill_list_page(list_page, cl->entries, cl->count, cl->next);
  page_release_changed(list_page);
  // 7. The new head.
  if (push_chain && push_first) {
    uint8_t* first = page_fix_write(push_first);
    fp_header(first)->link2 = list_id;
    page_release_changed(first);
    file->free_head = push_chain;
  } else {
    file->free_head = list_id;
  }
  // 8.
  fp_bitmap_renew(file);
  file->checkpoint_limit = file->page_count;
  free_lists_init(file);
}

void free_checkpoint(void) {
  Database* db = db_current;
  bool changed = false;
  for (uint16_t s = 0; s < db->slot_count; ++s) {
    DbFile* f = db->files[s];
    if (s != SLOT_TEMP && s != SLOT_LOG && f->handle >= 0 && f->alloc_list && (f->flags & DBF_CHANGED))
      changed = true;
  }
  if (!changed) {
    if (db->header_page_id == PAGE_ID_WRITE_BASE)
      for (uint16_t s = 0; s < db->slot_count; ++s)
        if (s != SLOT_TEMP && s != SLOT_LOG && db->files[s]->handle >= 0) fp_bitmap_renew(db->files[s]);
    return;
  }
  // From the first handover to the header write no other task may run: the
  // handed-over lists already offer pages that the old checkpoint needs
  // until the new header is on disk.
  sched_enter_exclusive();
  uint8_t* header = page_fix_write(db->header_page_id);
  for (uint16_t s = 0; s < db->slot_count; ++s) {
    DbFile* f = db->files[s];
    if (s == SLOT_TEMP || s == SLOT_LOG || f->handle < 0 || !f->alloc_list) continue;
    if (f->flags & DBF_CHANGED) free_checkpoint_file(f);
    else if (db->header_page_id == PAGE_ID_WRITE_BASE) fp_bitmap_renew(f);
  }
  PageBuffer* hb = cache_buffer_of(header);
  hb->write_flags &= static_cast<uint8_t>(~PBW_DIRTY);
  cache_flush(1, -1);
  auto* h = reinterpret_cast<DbFileHeader*>(header);
  for (int s = db->slot_count - 1; s >= 0; --s) {
    DbFile* f = db->files[s];
    if (s == SLOT_TEMP || s == SLOT_LOG || f->handle < 0 || !f->alloc_list) continue;
    if ((f->flags & DBF_IN_USE) && !f->page_map_root) {
      dbfile_commit(f);
      f->flags &= ~DBF_IN_USE;
    }
    h->file_table[s] = (f->free_head - f->base) & ~DB_FILE_IN_USE;
  }
  db->checkpoint_time = dt_now_minutes();
  h->checkpoint_time = dt_stamp_to_minutes(db->checkpoint_time);
  DbFile* hf = dbfile_slot(PAGE_SLOT(db->header_page_id));
  uint8_t old = fp_set_reason(kReasonCheckpoint);
  cache_write_page(header, hf, PAGE_NUMBER(hb->physical_id), PBW_DIRTY | PBW_FORCE);
  fp_set_reason(old);
  dbfile_commit(hf);
  hb->write_flags &= static_cast<uint8_t>(~(PBW_DIRTY | PBW_FORCE));
  page_release_changed(header);
  ++StatisticCounters[STAT_CHECKPOINT];
  sched_leave_exclusive();
}

PageId free_write_back(DbFile* file, PageId stop) {
  Database* db = db_current;
  bool tolerant = (db->options[0] & DBO1_RECOVERY_ONLY) && (db->options[2] & DBO3_GIVE_UP_UNFINISHED);
  PageId previous = 0;
  PageId id = file->free_head;
  while (id != stop && id != 0) {
    PageBuffer* lb = cache_read_page(id, 0);
    PageHeader* lh = fp_header(lb->data);
    if (lh->page_id != id || (lh->kind & PAGE_KIND_MASK) != PAGE_KIND_FREE ||
        (lh->count > FREE_LIST_ENTRIES && lh->count != FREE_EXTENDING_COUNT)) {
      cache_hash_remove(lb);
      cache_release(lb);
      if (!tolerant) engine_assert_fail(50225);
      if (!previous) {
        file->free_head = stop;
      } else {
        PageBuffer* pb = cache_read_page(previous, 0);
        fp_header(pb->data)->link2 = stop;
        fp_write_now(pb, kReasonCurrentList);
        cache_release(pb);
      }
      return id;
    }
    if (lh->count == FREE_EXTENDING_COUNT) {
      // An extension that did not finish: it is made again.
      cache_hash_remove(lb);
      cache_release(lb);
      file->page_count = PAGE_NUMBER(id);
      free_extend(file, 1);
      return id;
    }
    uint32_t* entries = fp_entries(lb->data);
    for (int i = lh->count - 1; i >= 0; --i) {
      PageId pid = file->base + fp_number(entries[i]);
      PageBuffer* b = fp_take_buffer();
      b->page_id = b->physical_id = pid;
      ++b->fix_count;
      b->state = static_cast<uint8_t>(b->state | PB_READING);
      cache_io(file, b);
      const PageHeader* ph = fp_header(b->data);
      bool flag = (ph->kind & PAGE_FLAG_REUSE) != 0;
      bool entry_flag = (entries[i] & FREE_REUSE_BIT) != 0;
      if (flag != entry_flag &&
          (PAGE_SLOT(ph->page_id) == file->slot || !(file->flags & DBF_CHANGED)) &&
          ph->page_id < PAGE_ID_TEMP_BASE) {
        // The page the image names must be a page of an open file.
        const DbFile* target = PAGE_SLOT(ph->page_id) < db->slot_count ? db->files[PAGE_SLOT(ph->page_id)] : nullptr;
        if (!target || target->handle < 0 || PAGE_NUMBER(ph->page_id) >= target->page_count) {
          fp_give_back(b);
          engine_assert_fail(50227);
        }
        entries[i] ^= FREE_REUSE_BIT;
        if (ph->page_id == db->header_page_id) {
          // The checkpoint's header keeps the in-use marks of the header it
          // replaces: a start stopped amid this write-back must find them.
          uint8_t* cur = page_fix_read(db->header_page_id);
          auto* ih = reinterpret_cast<DbFileHeader*>(b->data);
          const auto* ch = reinterpret_cast<const DbFileHeader*>(cur);
          for (int s = 0; s < 16; ++s) ih->file_table[s] |= ch->file_table[s] & DB_FILE_IN_USE;
          page_release(cur);
        }
        fp_install_image(b, ph->page_id);
        cache_release(b);
      } else {
        fp_give_back(b);
      }
    }
    fp_write_now(lb, kReasonCurrentList);
    PageId next = lh->link2;
    cache_release(lb);
    previous = id;
    id = next;
  }
  return id;
}

void free_recover_file(DbFile* file, PageId stop) {
  if (!file->page_map_root) {
    file->flags |= DBF_CHANGED;
    free_write_back(file, stop);
  }
  free_lists_init(file);
  if (file->slot == SLOT_WRITE) free_write_back(file, fp_end(file));
  uint8_t* page = page_fix_read(file->base);
  uint32_t pages = reinterpret_cast<DbFileHeader*>(page)->checkpoint_pages;
  page_release(page);
  file->page_count = pages;
  file->checkpoint_limit = pages;
  fp_bitmap_renew(file);
  file->flags |= DBF_CHANGED;
}

void free_back_to_checkpoint(void) {
  Database* db = db_current;
  cache_forget_changes();
  for (int s = db->slot_count - 1; s >= 0; --s) {
    DbFile* f = db->files[s];
    if (s == SLOT_TEMP || s == SLOT_LOG || f->handle < 0 || !f->alloc_list || !(f->flags & DBF_CHANGED))
      continue;
    uint32_t pages = f->page_count;
    free_write_back(f, f->alloc_list->next);
    f->page_count = pages;
    // The restored pages must be saved again before their next change.
    fp_bitmap_renew(f);
  }
  cache_drop_pages(0);
}

}  // extern "C"
