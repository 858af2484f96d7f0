// Page formats and consistency checks: the layout conversion of kinds 0, 2
// and 3 between format versions 6-9 and the current one.
#include "engine/storage/pagefmt.h"

#include <string.h>

#include "engine/base/fatal.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"

namespace {

// Goes through memcpy because 9- and 13-byte index entries put 16-bit words at odd addresses.
inline uint16_t get16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
inline void put16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

// Kind 0: free-list page, 4-byte entries.
void pagefmt_free_list(uint8_t* page, PageHeader* h, uint16_t size, uint16_t version,
                       int after_read) {
  uint16_t n = h->count;
  // An old-layout page is converted on read whatever the database's version. Entries start at byte
  // 20 in both layouts, so only the data start is rebased and the entries stay where they are.
  if (!(h->kind & PAGE_FLAG_CURRENT)) {
    if (!after_read) engine_assert_fail(57022);
    if (h->data_start > size || h->data_start < PAGE_HEADER_SIZE) engine_assert_fail(57023);
    h->data_start -= PAGE_HEADER_SIZE;
    if (h->data_start / 4 < n) engine_assert_fail(57024);
    h->kind |= PAGE_FLAG_CURRENT;
    return;
  }
  if (h->data_start > size - PAGE_HEADER_SIZE || h->data_start / 4 < n) engine_assert_fail(57025);
  if (version < DB_FORMAT_VERSION) {
    // A page read from a version 6-9 database must not carry the current-layout flag. Only the
    // write path goes on to convert back.
    if (after_read) engine_assert_fail(57026);
    h->data_start += PAGE_HEADER_SIZE;
    h->kind &= ~PAGE_FLAG_CURRENT;
  }
  (void)page;
}

// Adds delta to every nonzero slot word of a table page.
void pagefmt_shift_slots(uint8_t* page, uint16_t n, int delta) {
  for (uint16_t i = 0; i < n; ++i) {
    uint8_t* w = page + PAGE_HEADER_SIZE + 2 * i;
    // Zero marks an empty slot and must stay zero. The row bytes do not move: old word 120 becomes
    // 100, which counted from byte 20 is still page byte 120.
    uint16_t v = get16(w);
    if (v) put16(w, static_cast<uint16_t>(v + delta));
  }
}

// Every used slot of a current-layout table page names a piece inside the
// data area whose length (header included) stays inside the page; the data
// start and count are checked by the caller.
bool pagefmt_pieces_sound(const uint8_t* page, const PageHeader* h, uint16_t size) {
  const uint32_t body = static_cast<uint32_t>(size - PAGE_HEADER_SIZE);
  const uint16_t n = h->count;
  if (h->data_start > body || h->data_start / 2 < n) return true;  // the caller's check fails first
  for (uint16_t i = 0; i < n; ++i) {
    uint16_t w = get16(page + PAGE_HEADER_SIZE + 2 * i);
    if (!w) continue;
    // The two bytes of the piece header must lie inside the body before they are read on the next
    // line.
    if (w < h->data_start || w + 2u > body) return false;
    uint16_t header = get16(page + PAGE_HEADER_SIZE + w);
    // The low 12 bits are the length, header included; bit 0x4000 raises the least length from 2
    // to 7. With a 2048-byte page the body is 2028, so a piece at 2000 may be at most 28 long.
    uint16_t length = header & 0x0FFF;
    if (length < ((header & 0x4000) ? 7 : 2) || w + length > body) return false;
  }
  return true;
}

// A current-layout index page: entries and the end entry below the data
// start, the data start inside the page; leaf keys in entry order inside the
// data area up to the end entry's offset, the page end; interior keys each in
// a slot of one size (the data area divided among the keys) inside the area.
bool pagefmt_index_sound(const uint8_t* page, const PageHeader* h, uint16_t size) {
  const uint32_t body = static_cast<uint32_t>(size - PAGE_HEADER_SIZE);
  const uint32_t n = h->count, free = h->data_start;
  const bool leaf = (h->kind & PAGE_FLAG_LEAF) != 0;
  const uint32_t entry = leaf ? INDEX_LEAF_ENTRY : INDEX_INTERIOR_ENTRY;
  // The end entry needs room too, hence n + 1.
  if (free > body || entry * (n + 1) > free) return false;
  auto key_offset = [&](uint32_t i) -> uint32_t {
    const uint8_t* e = page + PAGE_HEADER_SIZE + entry * i;
    return ((e[6] | e[7] << 8) >> 3) & 0x0FFF;
  };
  if (leaf) {
    // Starting from the data start bounds the first key from below. Equal neighbouring offsets
    // pass, and an empty leaf passes only if its end entry names the page end.
    uint32_t last = free;
    for (uint32_t i = 0; i <= n; ++i) {
      uint32_t o = key_offset(i);
      if (o < last || o > body) return false;
      last = o;
    }
    return last == body;
  }
  // An interior page without keys has no slot size to work out; returning here also avoids
  // dividing by zero.
  if (!n) return true;
  // The keys must fill the data area exactly: body 2028, data start 1988 and 4 keys give slots of
  // 10 bytes. Unlike leaf keys, their offsets may come in any order.
  const uint32_t slot = (body - free) / n;
  if (slot * n != body - free || slot < 1 || slot > 15) return false;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t o = key_offset(i);
    if (o < free || o + slot > body) return false;
  }
  return true;
}

// Kind 2: table page, 2-byte slot words.
void pagefmt_table(uint8_t* page, PageHeader* h, uint16_t size, uint16_t version, int after_read) {
  uint16_t n = h->count;
  if (!(h->kind & PAGE_FLAG_CURRENT)) {
    if (!after_read) engine_assert_fail(57012);
    if (h->data_start < PAGE_HEADER_SIZE || h->data_start > size) engine_assert_fail(57013);
    h->data_start -= PAGE_HEADER_SIZE;
    if (h->data_start / 2 < n) engine_assert_fail(57014);
    h->kind |= PAGE_FLAG_CURRENT;
    // The slots are shifted before the piece check, which expects offsets counted from byte 20.
    pagefmt_shift_slots(page, n, -PAGE_HEADER_SIZE);
    if (!pagefmt_pieces_sound(page, h, size)) engine_assert_fail(57017);
    return;
  }
  // Worked out while the words still count from byte 20, so a page bound for an old database is
  // checked before it is shifted.
  bool bad = h->data_start > size - PAGE_HEADER_SIZE || h->data_start / 2 < n ||
             !pagefmt_pieces_sound(page, h, size);
  if (version >= DB_FORMAT_VERSION) {
    if (bad) engine_assert_fail(57017);
    return;
  }
  if (after_read) engine_assert_fail(57016);
  if (bad) engine_assert_fail(57015);
  h->kind &= ~PAGE_FLAG_CURRENT;
  h->data_start += PAGE_HEADER_SIZE;
  pagefmt_shift_slots(page, n, PAGE_HEADER_SIZE);
}

// Old index entries to current ones, upwards.
void pagefmt_index_to_current(uint8_t* page, PageHeader* h, uint16_t size) {
  uint16_t n = h->count;
  bool leaf = (h->kind & PAGE_FLAG_LEAF) != 0;
  if (h->data_start < PAGE_HEADER_SIZE || h->data_start > size) engine_assert_fail(57001);
  h->data_start -= PAGE_HEADER_SIZE;
  const uint16_t old_size = leaf ? INDEX_OLD_LEAF_ENTRY : INDEX_OLD_INTERIOR_ENTRY;
  const uint16_t new_size = leaf ? INDEX_LEAF_ENTRY : INDEX_INTERIOR_ENTRY;
  const uint16_t entry_check = leaf ? 57003 : 57006;
  // The division gives the number of whole entries that fit, and n + 1 are needed: a rebased data
  // start of 100 holds 11 old leaf entries, so n may be at most 10.
  if (h->data_start / old_size <= n) engine_assert_fail(leaf ? 57002 : 57005);
  // Upwards, because current entries are shorter: writing entry i ends at or before the start of
  // old entry i + 1, which is still unread. Entry i overlaps its own old bytes, so it is copied
  // out first.
  for (uint32_t i = 0; i <= n; ++i) {
    uint8_t old_entry[INDEX_OLD_INTERIOR_ENTRY];
    memcpy(old_entry, page + PAGE_HEADER_SIZE + old_size * i, old_size);
    uint16_t key = get16(old_entry);
    uint16_t w = get16(old_entry + 2);
    // Bits 11-14 of the word have no place in the current entry, so they must be zero. The end
    // entry is exempt from this test.
    if (i < n && ((w & 0x7FFF) >= 0x800 || key < PAGE_HEADER_SIZE || key > size))
      engine_assert_fail(entry_check);
    uint16_t new_key = static_cast<uint16_t>(key - PAGE_HEADER_SIZE);
    if (i == n && leaf && new_key != size - PAGE_HEADER_SIZE) engine_assert_fail(57004);
    uint8_t* e = page + PAGE_HEADER_SIZE + new_size * i;
    memcpy(e, old_entry + 4, 5);                                     // row id
    uint16_t value = w & INDEX_VALUE_MASK;
    // Example: old key 1020 with word 0x8123 gives new key 1000 and value 0x123. The key word is
    // 0x9F40, and bytes 5 to 7 become 0x23, 0x41, 0x9F; byte 6 joins value bits 8-10 with the key
    // word's low bits.
    uint16_t key_word = static_cast<uint16_t>(((new_key & 0x0FFF) << 3) | (w & 0x8000));
    e[5] = static_cast<uint8_t>(value);
    e[6] = static_cast<uint8_t>((value >> 8) | (key_word & 0xF8));
    e[7] = static_cast<uint8_t>(key_word >> 8);
    if (!leaf) memcpy(e + 8, old_entry + 9, 4);                      // child page id
  }
  h->kind |= PAGE_FLAG_CURRENT;
}

// The key offset (from byte 20) of a current-layout leaf's end entry.
uint16_t bt_end_key(const uint8_t* page, const PageHeader* h) {
  const uint8_t* e = page + PAGE_HEADER_SIZE + INDEX_LEAF_ENTRY * static_cast<uint32_t>(h->count);
  return static_cast<uint16_t>(((e[6] | e[7] << 8) >> 3) & 0x0FFF);
}

// Current index entries to old ones, downwards.
void pagefmt_index_to_old(uint8_t* page, PageHeader* h, uint16_t size) {
  uint16_t n = h->count;
  bool leaf = (h->kind & PAGE_FLAG_LEAF) != 0;
  if (h->data_start > size - PAGE_HEADER_SIZE) engine_assert_fail(57008);
  const uint16_t old_size = leaf ? INDEX_OLD_LEAF_ENTRY : INDEX_OLD_INTERIOR_ENTRY;
  const uint16_t new_size = leaf ? INDEX_LEAF_ENTRY : INDEX_INTERIOR_ENTRY;
  // Old entries are longer, so room is tested at the old size before anything is written. A leaf
  // with data start 90 holds 11 current entries but only 10 old ones, so n may be at most 9 here.
  if (h->data_start / old_size <= n) engine_assert_fail(leaf ? 57009 : 57011);
  if (leaf && bt_end_key(page, h) != size - PAGE_HEADER_SIZE) engine_assert_fail(57010);
  if (!pagefmt_index_sound(page, h, size)) engine_assert_fail(57027);
  // Downwards, because the longer old entry i would overwrite current entries above it, which are
  // already converted, but none below it. The index is signed so that the loop can end after 0.
  for (int32_t i = n; i >= 0; --i) {
    uint8_t cur[INDEX_INTERIOR_ENTRY];
    memcpy(cur, page + PAGE_HEADER_SIZE + new_size * i, new_size);
    // The mask drops the key bits sharing byte 6: bytes 0x23, 0x41, 0x9F give value 0x123, key
    // 1000 + 20 and flag 0x8000, the reverse of the read conversion.
    uint16_t value = get16(cur + 5) & INDEX_VALUE_MASK;
    uint16_t key_word = get16(cur + 6);
    uint16_t key = static_cast<uint16_t>(((key_word >> 3) & 0x0FFF) + PAGE_HEADER_SIZE);
    if (i == n && leaf && key != size) engine_assert_fail(57010);
    uint8_t* e = page + PAGE_HEADER_SIZE + old_size * i;
    put16(e, key);
    put16(e + 2, static_cast<uint16_t>(value | (key_word & 0x8000)));
    memcpy(e + 4, cur, 5);
    if (!leaf) memcpy(e + 9, cur + 8, 4);
  }
  h->data_start += PAGE_HEADER_SIZE;
  h->kind &= ~PAGE_FLAG_CURRENT;
}

// Kind 3: index page.
void pagefmt_index(uint8_t* page, PageHeader* h, uint16_t size, uint16_t version, int after_read) {
  if (h->kind & PAGE_FLAG_CURRENT) {
    if (version >= DB_FORMAT_VERSION) {
      if (!pagefmt_index_sound(page, h, size)) engine_assert_fail(57027);
      return;
    }
    if (after_read) engine_assert_fail(57019);
    pagefmt_index_to_old(page, h, size);
    return;
  }
  if (!after_read) engine_assert_fail(57018);
  pagefmt_index_to_current(page, h, size);
  // The conversion checks each key's range but not leaf key order or interior slot size; this
  // check covers them in the new layout.
  if (!pagefmt_index_sound(page, h, size)) engine_assert_fail(57027);
}

uint16_t pagefmt_entry_bytes(const PageHeader* h, bool current) {
  switch (h->kind & PAGE_KIND_MASK) {
    case PAGE_KIND_FREE: return static_cast<uint16_t>(h->count * 4);
    case PAGE_KIND_TABLE: return static_cast<uint16_t>(h->count * 2);
    default: {
      bool leaf = (h->kind & PAGE_FLAG_LEAF) != 0;
      uint16_t e = current ? (leaf ? INDEX_LEAF_ENTRY : INDEX_INTERIOR_ENTRY)
                           : (leaf ? INDEX_OLD_LEAF_ENTRY : INDEX_OLD_INTERIOR_ENTRY);
      // The end entry takes space as well, so an index page with count 0 still uses one entry.
      return static_cast<uint16_t>((h->count + 1) * e);
    }
  }
}

// The gap of a page whose data start counts from `base`; a damaged header
// gives an empty gap, so that nothing is ever written outside the page.
void pagefmt_gap(const void* page, bool current, uint16_t* start, uint16_t* end) {
  const PageHeader* h = static_cast<const PageHeader*>(page);
  uint16_t k = h->kind & PAGE_KIND_MASK;
  *start = *end = PAGE_HEADER_SIZE;
  if (k != PAGE_KIND_FREE && k != PAGE_KIND_TABLE && k != PAGE_KIND_INDEX) return;
  // With no current database the size is 0 and the gap comes out empty.
  uint32_t size = db_current ? db_current->page_size : 0;
  uint32_t s = PAGE_HEADER_SIZE + static_cast<uint32_t>(pagefmt_entry_bytes(h, current));
  // An old data start already counts from the page start. A current table page with 10 slots and
  // data start 1500 has the gap 40 to 1520.
  uint32_t e = current ? PAGE_HEADER_SIZE + static_cast<uint32_t>(h->data_start) : h->data_start;
  if (s > e || e > size) return;
  *start = static_cast<uint16_t>(s);
  *end = static_cast<uint16_t>(e);
}

}  // namespace

// Works in place, with the page's database as db_current. After a write conversion the buffer
// holds the old layout; it must be converted with after_read 1 before further use, and a second
// write conversion would stop the engine.
extern "C" void page_convert(void* page, int after_read) {
  uint8_t* p = static_cast<uint8_t*>(page);
  PageHeader* h = static_cast<PageHeader*>(page);
  uint16_t size = db_current->page_size;
  uint16_t version = db_current->format_version;
  switch (h->kind & PAGE_KIND_MASK) {
    case PAGE_KIND_FREE: pagefmt_free_list(p, h, size, version, after_read); break;
    case PAGE_KIND_TABLE: pagefmt_table(p, h, size, version, after_read); break;
    case PAGE_KIND_INDEX: pagefmt_index(p, h, size, version, after_read); break;
    default: break;
  }
}

// Takes the current layout for granted; for a page that may have been converted for writing,
// page_free_gap_stored goes by the page's own flag.
extern "C" void page_free_gap(const void* page, uint16_t* start, uint16_t* end) {
  pagefmt_gap(page, true, start, end);
}

extern "C" void page_free_gap_stored(const void* page, uint16_t* start, uint16_t* end) {
  const PageHeader* h = static_cast<const PageHeader*>(page);
  pagefmt_gap(page, (h->kind & PAGE_FLAG_CURRENT) != 0, start, end);
}

extern "C" int16_t cache_buffer_in_state(const PageBuffer* buffer, uint16_t slot, uint16_t mode) {
  if (mode > 2) engine_assert_fail(31109);
  // Page ids are told apart by database number as well, so a buffer of another database does not
  // match.
  if (!db_current || buffer->db_number != db_current->number) return 0;
  // Page id 0 counts as a held page only when the buffer is hashed.
  if (!buffer->page_id && !(buffer->state & PB_HASHED)) return 0;
  if (PAGE_SLOT(buffer->page_id) != slot) return 0;
  switch (mode) {
    case 0: return (buffer->state & PB_WRITING) && (buffer->write_flags & PBW_FORCE) ? 1 : 0;
    case 1: return (buffer->state & PB_WRITING) ? 1 : 0;
    default: return 1;
  }
}
