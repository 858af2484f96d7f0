// Page maps (contract in pagemap.h).
#include "engine/storage/pagemap.h"

#include <string.h>

#include "engine/base/sched.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/freepage.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagefmt.h"

namespace {

// Keeps trees of map pages that turn a 32-bit index into a page id. A lookup walks down from the
// root, releasing each page before fixing the next, until a leaf (span 1) or an empty entry ends
// it. A store takes the same walk but first grows the root until the index fits, and makes missing
// children on the way. It compares span and base again after steps that can let another task in,
// and starts over on a change. The write-file directory is a single such page used as a flat table
// of leaf-map roots.
MapPage* pm_page(uint8_t* p) { return reinterpret_cast<MapPage*>(p); }

// The division detects overflow before the product is formed. With 506 entries, span 1 gives 505
// and span 506 gives 256035; span 129554216 would overflow, so the limit becomes 0xFFFFFFFF and
// such a root has no need to grow.
uint32_t pm_limit(uint32_t span, uint32_t n) {
  return 0xFFFFFFFFu / span < n ? 0xFFFFFFFFu : span * n - 1;
}

// The page-id base of the file that holds a page.
PageId pm_file_of(const uint8_t* p) { return PAGE_SLOT_BASE(PAGE_SLOT(reinterpret_cast<const MapPage*>(p)->page_id)); }

void pm_init_page(uint8_t* p, uint32_t base, uint32_t span) {
  MapPage* m = pm_page(p);
  m->kind = static_cast<uint8_t>((m->kind & (PAGE_FLAG_REUSE | PAGE_FLAG_CURRENT)) | PAGE_KIND_MAP);
  m->base = base;
  m->span = span;
  m->limit = pm_limit(span, chain_map_entries());
  memset(m->entries, 0, chain_map_entries() * sizeof(PageId));
}

// Builds the write-file directory at page 1 of a write file that has only
// its header page, and records the file as two pages with no free page, as
// if it had been made so: the directory is part of its checkpoint state.
void pm_make_write_directory(DbFile* w) {
  PageId id = w->base + MAP_WRITE_DIRECTORY_PAGE;
  PageBuffer* b = cache_take_buffer();
  memset(b->data, 0, db_current->page_size);
  pm_page(b->data)->page_id = id;
  pm_init_page(b->data, 0, 1);
  b->page_id = b->physical_id = id;
  b->db_number = db_current->number;
  cache_write_page(b->data, w, MAP_WRITE_DIRECTORY_PAGE, PBW_DIRTY | PBW_FORCE);
  // The buffer carried the directory's id for this write alone; ids and flags are cleared so that
  // it goes back naming no page.
  b->page_id = b->physical_id = 0;
  b->write_flags = 0;
  cache_release(b);
  const uint32_t pages = MAP_WRITE_DIRECTORY_PAGE + 1;
  w->page_count = w->checkpoint_limit = pages;
  // Whatever named page 1 as the next free page now names page 2, or the directory itself could be
  // handed out as a free page.
  if (w->free_head == id) w->free_head = w->base + pages;
  if (w->alloc_list && w->alloc_list->next == id) w->alloc_list->next = w->base + pages;
  uint8_t* page = page_fix_read(w->base);
  auto* h = reinterpret_cast<DbFileHeader*>(page);
  h->checkpoint_pages = pages;
  h->file_table[SLOT_WRITE] = (h->file_table[SLOT_WRITE] & DB_FILE_IN_USE) | pages;
  cache_write_page(page, w, 0, PBW_DIRTY | PBW_FORCE);
  page_release(page);
  dbfile_commit(w);
}

}  // namespace

extern "C" {

uint32_t chain_map_entries(void) { return static_cast<uint32_t>((db_current->page_size - MAP_HEADER_SIZE) / 4); }

PageId chain_map_new(PageId file, uint32_t base, uint32_t span) {
  uint8_t* p = page_new(PAGE_SLOT_BASE(PAGE_SLOT(file)));
  pm_init_page(p, base, span);
  PageId id = pm_page(p)->page_id;
  page_release_changed(p);
  return id;
}

PageId chain_map_new_leaf(PageId file) { return chain_map_new(file, 0, 1); }

PageId chain_map_lookup(PageId root, uint32_t index, int16_t must_exist) {
  uint8_t* p = must_exist ? page_fix_read(root) : page_fix_read_or_null(root);
  if (!p) return MAP_LOOKUP_FAILED;
  for (;;) {
    MapPage* m = pm_page(p);
    // Unsigned subtraction: an index below base wraps to a large value and fails the limit test.
    // With 506 entries, index 1000 takes root entry 1; that child has base 506, so its entry is
    // 494.
    uint32_t rel = index - m->base;
    PageId r = 0;
    if (rel <= m->limit) r = m->span == 1 ? m->entries[rel] : m->entries[rel / m->span];
    bool leaf = m->span == 1;
    if (m->span > 1) index = rel;
    page_release(p);
    if (leaf || !r) return r;
    p = must_exist ? page_fix_read(r) : page_fix_read_or_null(r);
    if (!p) return MAP_LOOKUP_FAILED;
  }
}

// A value of 0 takes the same path: it can still grow the root and make missing pages, and no page
// is freed when its last entry is cleared.
void chain_map_store(PageId root, uint32_t index, PageId value) {
restart:
  uint32_t idx = index;
  uint8_t* p = page_fix_read(root);
  while (index - pm_page(p)->base > pm_page(p)->limit) chain_map_grow(p);
  for (;;) {
    MapPage* m = pm_page(p);
    uint32_t base = m->base, span = m->span, rel = idx - base;
    if (span == 1) {
      page_make_writable(p);
      // Another task may have grown the map while the page was made writable.
      if (m->span != span || m->base != base) {
        page_release_changed(p);
        goto restart;
      }
      m->kind |= MAP_FLAG_STORED;
      m->entries[rel] = value;
      page_release_changed(p);
      return;
    }
    uint32_t q = rel / span;
    PageId child = m->entries[q];
    if (!child) {
      page_make_writable(p);
      // Re-check after the page was made writable: another task may have
      // grown the map or made this child meanwhile.
      if (m->span != span || m->base != base || m->entries[q]) {
        page_release_changed(p);
        goto restart;
      }
      // The child covers one entry of this page, so its span is one level smaller: under a root of
      // span 506, entry 1 gets a leaf with base 506 and span 1.
      child = chain_map_new(pm_file_of(p), q * span, span / chain_map_entries());
      // The parent is compared once more after the child is made. If it changed, no entry names
      // the new child yet, so it is freed here or it would be lost.
      if (m->span != span || m->base != base || m->entries[q]) {
        page_free_by_id(child);
        page_release_changed(p);
        goto restart;
      }
      m->kind |= MAP_FLAG_STORED;
      m->entries[q] = child;
      page_release_changed(p);
    } else {
      page_release(p);
    }
    p = page_fix_read(child);
    idx = rel;
  }
}

// The root keeps its page id, so its entries move to a new child with the old span, and the root's
// span is multiplied by the entry count. A root without MAP_FLAG_STORED has nothing to move and
// gets no child.
void chain_map_grow(uint8_t* root) {
  MapPage* m = pm_page(root);
  uint32_t span = m->span;
  uint32_t n = chain_map_entries();
  PageId copy = 0;
  if (m->kind & MAP_FLAG_STORED) {
    copy = chain_map_new(pm_file_of(root), 0, span);
    uint8_t* c = page_fix_write(copy);
    pm_page(c)->kind |= MAP_FLAG_STORED;
    memcpy(pm_page(c)->entries, m->entries, n * sizeof(PageId));
    page_release_changed(c);
  }
  page_make_writable(root);
  if (m->span == span) {
    m->span = span * n;
    m->limit = pm_limit(m->span, n);
    memset(m->entries, 0, n * sizeof(PageId));
    if (copy) {
      m->entries[0] = copy;
      m->kind |= MAP_FLAG_STORED;
    }
  } else if (copy) {
    // Another task grew the map first: the copy is not needed.
    page_free_by_id(copy);
  }
  // The change ends; the caller's fix stays.
  page_end_change(root);
}

PageId chain_write_map_root(uint16_t slot, int16_t create) {
  if (slot >= chain_map_entries()) return 0;
  DbFile* w = dbfile_slot(SLOT_WRITE);
  if (w->handle < 0) return 0;
  PageId dir = w->base + MAP_WRITE_DIRECTORY_PAGE;
  if (w->page_count <= MAP_WRITE_DIRECTORY_PAGE) {
    if (!create) return 0;
    pm_make_write_directory(w);
  }
  uint8_t* p = page_fix_read(dir);
  PageId r = pm_page(p)->entries[slot];
  page_release(p);
  if (r || !create) return r;
  // The directory is not fixed while the leaf is made, so the slot is looked at again below; if
  // another task filled it meanwhile, its leaf wins and this one is freed.
  PageId leaf = chain_map_new_leaf(w->base);
  p = page_fix_write(dir);
  MapPage* m = pm_page(p);
  if (m->entries[slot]) {
    page_free_by_id(leaf);
    leaf = m->entries[slot];
  } else {
    m->entries[slot] = leaf;
    m->kind |= MAP_FLAG_STORED;
  }
  page_release_changed(p);
  return leaf;
}

void chain_release_tree(PageId root) {
  uint8_t* p = page_fix_read(root);
  MapPage* m = pm_page(p);
  uint32_t n = chain_map_entries();
  for (uint32_t i = 0; i < n; ++i) {
    PageId e = m->entries[i];
    if (!e) continue;
    if (m->span > 1) {
      chain_release_tree(e);
      sched_switch_check(0);
    } else if (e >= PAGE_ID_TEMP_BASE) {
      page_free_unread(e);
      sched_switch_check(0);
    }
  }
  // The root goes last because the loop reads its entries until the end.
  page_free(p);
}

}  // extern "C"
