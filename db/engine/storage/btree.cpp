// B-tree indexes (see btree.h).
#include "engine/storage/btree.h"

#include <string.h>

#include <type_traits>

#include "engine/storage/tabledef.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/base/sched.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/idxscan.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagefmt.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablepage.h"
#include "engine/storage/tablescan.h"

namespace {

// ---- Page fields -------------------------------------------------------------------
PageHeader* bt_hdr(uint8_t* p) { return reinterpret_cast<PageHeader*>(p); }
const PageHeader* bt_hdr(const uint8_t* p) { return reinterpret_cast<const PageHeader*>(p); }
uint16_t bt_body() { return db_current->body_length; }
// Bytes an entry takes when the free space is reckoned (the stored layout).
uint16_t bt_leaf_space() { return db_current->format_version < 10 ? INDEX_OLD_LEAF_ENTRY : INDEX_LEAF_ENTRY; }
uint16_t bt_interior_space() {
  return db_current->format_version < 10 ? INDEX_OLD_INTERIOR_ENTRY : INDEX_INTERIOR_ENTRY;
}
uint16_t bt_get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
void bt_put16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void bt_set_key_offset(uint8_t* e, uint16_t off) {
  uint16_t w = bt_get16(e + 6);
  bt_put16(e + 6, (uint16_t)((w & 0x8007) | ((off & 0x0FFF) << 3)));
}
void bt_set_placeholder(uint8_t* e, int16_t on) {
  uint16_t w = bt_get16(e + 6);
  bt_put16(e + 6, (uint16_t)(on ? (w | BT_PLACEHOLDER) : (w & ~BT_PLACEHOLDER)));
}
void bt_set_index_id(uint8_t* e, uint16_t id) {
  uint16_t w = bt_get16(e + 5);
  bt_put16(e + 5, (uint16_t)((w & ~INDEX_VALUE_MASK) | (id & INDEX_VALUE_MASK)));
}
void bt_set_child(uint8_t* e, PageId child) { memcpy(e + 8, &child, 4); }
uint16_t bt_free_offset(const uint8_t* p) { return bt_hdr(p)->data_start; }
uint16_t bt_leaf_free_space(const uint8_t* p) {
  int32_t f = (int32_t)bt_free_offset(p) - (int32_t)bt_leaf_space() * (bt_hdr(p)->count + 1);
  return f > 0 ? (uint16_t)f : 0;
}

// Makes the page an empty index leaf of the given extra kind bits (root),
// keeping its reuse and layout bits; no links.
void bt_init_leaf(uint8_t* p, uint8_t bits) {
  p[4] = (uint8_t)((p[4] & (PAGE_FLAG_REUSE | PAGE_FLAG_CURRENT)) | PAGE_KIND_INDEX | BT_LEAF | bits);
  PageHeader* h = bt_hdr(p);
  h->count = 0;
  h->data_start = bt_body();
  h->link1 = h->link2 = 0;
  memset(bt_entry(p, 0), 0, INDEX_LEAF_ENTRY);
  bt_set_key_offset(bt_entry(p, 0), bt_body());
}

// One entry lifted out of a page: what a rebuilt page is written from.
struct BtItem {
  RowId row;
  uint16_t id;
  uint8_t placeholder;
  uint8_t key_length;
  uint8_t key[IDXKEY_MAX];
  PageId child;
  PageId from_page;  // where it stood, 0 for the entry being placed
  uint16_t from_slot;
};

void bt_item_of(uint8_t* p, uint16_t i, uint16_t slot_size, BtItem* it) {
  uint8_t* e = bt_entry(p, i);
  memcpy(&it->row, e, sizeof(RowId));
  it->id = bt_entry_index_id(e);
  it->placeholder = bt_entry_placeholder(e) ? 1 : 0;
  uint16_t n = bt_hdr(p)->count;
  if (bt_is_leaf(p)) {
    it->key_length = (uint8_t)bt_leaf_key_length(p, i);
    it->child = 0;
  } else {
    it->key_length = i < n ? (uint8_t)slot_size : 0;
    it->child = bt_entry_child(e);
  }
  if (it->key_length > IDXKEY_MAX) engine_assert_fail(52201);
  memcpy(it->key, bt_entry_key(p, i), it->key_length);
  it->from_page = bt_hdr(p)->page_id;
  it->from_slot = i;
}

void bt_write_entry(uint8_t* e, const BtItem& it) {
  memcpy(e, &it.row, sizeof(RowId));
  bt_put16(e + 5, 0);
  bt_put16(e + 6, 0);
  bt_set_index_id(e, it.id);
  bt_set_placeholder(e, it.placeholder);
}

bool bt_same_key(const BtItem& a, const BtItem& b) {
  return a.key_length == b.key_length && memcmp(a.key, b.key, a.key_length) == 0;
}

// Rewrites an interior page from items [a, b); the last item is the end entry.
void bt_write_interior(uint8_t* p, const BtItem* items, uint16_t a, uint16_t b, uint16_t slot) {
  uint16_t body = bt_body();
  uint16_t n = (uint16_t)(b - a - 1);
  for (uint16_t i = 0; i < n; i++) {
    uint8_t* e = bt_entry(p, i);
    bt_write_entry(e, items[a + i]);
    uint16_t off = (uint16_t)(body - (i + 1) * slot);
    memset(p + PAGE_HEADER_SIZE + off, 0, slot);
    memcpy(p + PAGE_HEADER_SIZE + off, items[a + i].key, items[a + i].key_length);
    bt_set_key_offset(e, off);
    bt_set_child(e, items[a + i].child);
  }
  uint8_t* end = bt_entry(p, n);
  memset(end, 0, INDEX_INTERIOR_ENTRY);
  bt_set_child(end, items[b - 1].child);
  bt_hdr(p)->count = n;
  bt_hdr(p)->data_start = (uint16_t)(body - n * slot);
}

// ---- Open scans ----------------------------------------------------------------------
// The index scans of the database's open-scan list: they follow their
// entries while entries move.
template <typename F>
void bt_each_scan(F&& f) {
  for (ScanState* s = db_current ? db_current->open_scans : nullptr; s; s = s->next)
    if (s->kind == TSCAN_KIND_INDEX && s->current_page) f(s);
}
// Moves a scan; a fix it holds on the page it leaves goes.
void bt_scan_move(ScanState* s, PageId page, uint16_t slot, uint16_t count) {
  if (s->current_page != page && s->page) {
    page_release(s->page);
    s->page = nullptr;
  }
  s->current_page = page;
  s->slot = slot;
  s->count = count;
}

// ---- Row locks ----------------------------------------------------------------------------
// Requests go to the row-lock table; a test hook may stand in for it.  In
// restore mode (rollback, the re-insert of a failed replace) no lock that
// can be refused is asked for: the connection made the change it undoes.
BtLockHook bt_lock_hook;
int16_t bt_restore_mode;

bool bt_restoring() { return bt_restore_mode || (db_current->options[1] & DBO2_ROLLBACK_RUNNING); }
#define BT_LOCK_SHARED 0
#define BT_LOCK_EXCLUSIVE 1
#define BT_LOCK_TEST 2
#define BT_LOCK_RELEASE 3
#define BT_LOCK_SHARED_INDEX 4

Status bt_lock_request(const RowId* row, int16_t mode, int16_t index) {
  switch (mode) {
    case BT_LOCK_SHARED: return lock_row_shared(row);
    case BT_LOCK_EXCLUSIVE: return lock_row_exclusive(row, 1);
    case BT_LOCK_TEST: return lock_index_test(row, index);
    case BT_LOCK_RELEASE: return lock_row_release(row);
    default: return lock_row_shared_index(row, index);
  }
}

// One lock request; a row held by another connection is waited for (the
// wait's refusal is returned).
Status bt_lock(const RowId* row, int16_t mode, int16_t index = LOCK_NO_INDEX) {
  int16_t restore = bt_restoring() ? 1 : 0;
  if (bt_lock_hook) {
    Status s = bt_lock_hook(row, mode, restore);
    return restore ? STATUS_OK : s;
  }
  if (restore && mode != BT_LOCK_RELEASE) return STATUS_OK;
  for (;;) {
    Status s = bt_lock_request(row, mode, index);
    if (s != LOCK_STATUS_HELD || mode == BT_LOCK_TEST) return s;
    Status w = sched_wait_for_blocker();
    if (w) return w;
  }
}
// Locks through indexes are kept when some lock names an index.
bool bt_index_locks() { return bt_lock_hook || lock_any_indexed(); }

bool bt_deferred_flags() {
  return (db_current->options[0] & DBO1_WAIT_FOR_COMMIT) || (db_current->options[1] & DBO2_ROLLBACK_RUNNING);
}

// ---- Separators and the parents --------------------------------------------------------
// Rewrites the separator at the first ancestor (from `level` up) whose path
// entry is not its end entry.
void bt_fix_separator(IndexCursor* c, int level, const BtItem& sep, uint16_t slot) {
  for (int l = level; l >= 0; l--) {
    uint8_t* p = page_fix_read(c->path[l].page);
    uint16_t n = bt_hdr(p)->count;
    c->path[l].count = n;
    if (c->path[l].entry < n) {
      page_make_writable(p);
      uint8_t* e = bt_entry(p, c->path[l].entry);
      PageId child = bt_entry_child(e);
      uint16_t off = bt_key_offset(e);
      bt_write_entry(e, sep);
      bt_set_key_offset(e, off);
      bt_set_child(e, child);
      memset(p + PAGE_HEADER_SIZE + off, 0, slot);
      memcpy(p + PAGE_HEADER_SIZE + off, sep.key, sep.key_length < slot ? sep.key_length : slot);
      page_release_changed(p);
      return;
    }
    page_release(p);
  }
}

void bt_cursor_item(const IndexCursor* c, int16_t placeholder, BtItem* it) {
  it->row = c->op_row;
  it->id = c->index_id;
  it->placeholder = placeholder ? 1 : 0;
  it->key_length = (uint8_t)c->key_length;
  memcpy(it->key, c->key, c->key_length);
  it->child = 0;
  it->from_page = 0;
  it->from_slot = 0;
}

// Copies a page's content into another (its id and reuse bit kept); the root
// bit as given; open scans and a leaf's neighbours follow.
void bt_copy_page(uint8_t* dst, uint8_t* src, int16_t root) {
  PageId dst_id = bt_hdr(dst)->page_id, src_id = bt_hdr(src)->page_id;
  uint8_t keep = (uint8_t)(dst[4] & (PAGE_FLAG_REUSE | PAGE_FLAG_CURRENT));
  memcpy(dst + 4, src + 4, db_current->page_size - 4u);
  dst[4] = (uint8_t)((src[4] & ~(PAGE_FLAG_REUSE | PAGE_FLAG_CURRENT | BT_ROOT)) | keep | (root ? BT_ROOT : 0));
  bt_each_scan([&](ScanState* s) {
    if (s->current_page == src_id) bt_scan_move(s, dst_id, s->slot, s->count);
  });
  if (bt_is_leaf(dst)) {
    if (bt_hdr(dst)->link1) {
      uint8_t* q = page_fix_write(bt_hdr(dst)->link1);
      bt_hdr(q)->link2 = dst_id;
      page_release_changed(q);
    }
    if (bt_hdr(dst)->link2) {
      uint8_t* q = page_fix_write(bt_hdr(dst)->link2);
      bt_hdr(q)->link1 = dst_id;
      page_release_changed(q);
    }
  }
}

// The root's content moves to a new page; the root becomes an interior page
// whose only child is the copy.  The path gains a level.  Returns the copy,
// fixed with a change begun.
uint8_t* bt_new_root_level(IndexCursor* c, uint8_t* root) {
  if (c->depth + 1 >= ICUR_LEVELS) engine_assert_fail(52202);
  PageId root_id = bt_hdr(root)->page_id;
  uint8_t* copy = page_new(root_id & ~PAGE_NUMBER_MASK);
  bt_copy_page(copy, root, 0);
  PageHeader* h = bt_hdr(root);
  root[4] = (uint8_t)((root[4] & (PAGE_FLAG_REUSE | PAGE_FLAG_CURRENT)) | PAGE_KIND_INDEX | BT_ROOT);
  h->count = 0;
  h->data_start = bt_body();
  h->link1 = h->link2 = 0;
  uint8_t* end = bt_entry(root, 0);
  memset(end, 0, INDEX_INTERIOR_ENTRY);
  bt_set_child(end, bt_hdr(copy)->page_id);
  memmove(&c->path[1], &c->path[0], sizeof(IndexPathLevel) * (c->depth + 1u));
  c->path[0].page = root_id;
  c->path[0].entry = 0;
  c->path[0].count = 0;
  c->path[1].page = bt_hdr(copy)->page_id;
  c->depth++;
  return copy;
}

// Enters the new right page in the parents of the leaf: the parent's path
// entry points to it and a new entry before it to the left page, with the
// separator; a parent left without room for one more entry is split.
void bt_insert_child(IndexCursor* c, PageId left, PageId right, BtItem sep, uint16_t slot) {
  int level = (int)c->depth - 1;
  uint16_t isz = bt_interior_space();
  while (level >= 0) {
    uint8_t* x = page_fix_write(c->path[level].page);
    uint16_t pe = c->path[level].entry, n = bt_hdr(x)->count;
    if (pe > n) pe = n;
    bt_set_child(bt_entry(x, pe), right);
    memmove(bt_entry(x, pe + 1), bt_entry(x, pe), (size_t)(n + 1 - pe) * INDEX_INTERIOR_ENTRY);
    uint8_t* e = bt_entry(x, pe);
    bt_write_entry(e, sep);
    uint16_t off = (uint16_t)(bt_free_offset(x) - slot);
    memset(x + PAGE_HEADER_SIZE + off, 0, slot);
    memcpy(x + PAGE_HEADER_SIZE + off, sep.key, sep.key_length < slot ? sep.key_length : slot);
    bt_set_key_offset(e, off);
    bt_set_child(e, left);
    n++;
    bt_hdr(x)->count = n;
    bt_hdr(x)->data_start = off;
    c->path[level].count = n;
    if (bt_free_offset(x) >= isz * (n + 2u) + slot) {
      page_release_changed(x);
      return;
    }
    if (level == 0) {
      uint8_t* copy = bt_new_root_level(c, x);
      page_release_changed(x);
      x = copy;
      level = 1;
    }
    // Split: the upper (n + 1) / 2 entries, the end entry among them, go to a
    // new page on the right.
    uint16_t h = (uint16_t)((n + 1) / 2);
    BtItem* items = static_cast<BtItem*>(__builtin_alloca(sizeof(BtItem) * (n + 1u)));
    for (uint16_t i = 0; i <= n; i++) bt_item_of(x, i, slot, &items[i]);
    uint8_t* y = page_new(bt_hdr(x)->page_id & ~PAGE_NUMBER_MASK);
    y[4] = (uint8_t)((y[4] & (PAGE_FLAG_REUSE | PAGE_FLAG_CURRENT)) | PAGE_KIND_INDEX);
    bt_hdr(y)->owner = bt_hdr(x)->owner;
    bt_hdr(y)->link1 = bt_hdr(y)->link2 = 0;
    uint16_t cut = (uint16_t)(n - h);  // the left page's new end entry
    bt_write_interior(x, items, 0, (uint16_t)(cut + 1), slot);
    bt_write_interior(y, items, (uint16_t)(cut + 1), (uint16_t)(n + 1), slot);
    sep = items[cut];
    left = bt_hdr(x)->page_id;
    right = bt_hdr(y)->page_id;
    page_release_changed(y);
    page_release_changed(x);
    level--;
  }
}

// ---- Leaves ----------------------------------------------------------------------------
// Opens entry e of the cursor's leaf for the item, sharing an equal
// neighbour's key bytes.
void bt_leaf_insert(uint8_t* p, uint16_t e, const BtItem& it) {
  uint16_t n = bt_hdr(p)->count;
  memmove(bt_entry(p, e + 1), bt_entry(p, e), (size_t)(n + 1 - e) * INDEX_LEAF_ENTRY);
  uint8_t* en = bt_entry(p, e);
  uint16_t next_off = bt_key_offset(bt_entry(p, e + 1));
  bt_write_entry(en, it);
  bt_set_key_offset(en, next_off);
  n++;
  bt_hdr(p)->count = n;
  PageId id = bt_hdr(p)->page_id;
  bt_each_scan([&](ScanState* s) {
    if (s->current_page != id) return;
    s->count = n;
    if (s->slot >= e) s->slot++;
  });
  if (e + 1 < n && bt_leaf_key_length(p, e + 1) == it.key_length &&
      memcmp(bt_entry_key(p, e + 1), it.key, it.key_length) == 0)
    return;
  if (e > 0 && bt_leaf_key_length(p, e - 1) == it.key_length &&
      memcmp(bt_entry_key(p, e - 1), it.key, it.key_length) == 0) {
    bt_set_key_offset(en, bt_key_offset(bt_entry(p, e - 1)));
    return;
  }
  uint16_t k = it.key_length, free = bt_free_offset(p);
  uint8_t* base = p + PAGE_HEADER_SIZE;
  memmove(base + free - k, base + free, (size_t)(next_off - free));
  memcpy(base + next_off - k, it.key, k);
  // Every key before the new one moved down by k: its offset (bits 3-14 of
  // the entry's word at 6, never below k) drops by k, a plain subtraction
  // that leaves the placeholder bit and the index id bits as they are.
  // Two entries at a time: the offset words are 16-bit lanes 3 and 7 of
  // their 16 bytes, and lanes do not borrow from each other.
  typedef uint16_t Lanes __attribute__((vector_size(16)));
  const uint16_t drop = (uint16_t)(k << 3);
  const Lanes two = {0, 0, 0, drop, 0, 0, 0, drop};
  uint8_t* at = bt_entry(p, 0);
  uint16_t i = 0;
  for (; i + 2u <= e + 1u; i += 2, at += 2 * INDEX_LEAF_ENTRY) {
    Lanes v;
    memcpy(&v, at, sizeof v);
    v -= two;
    memcpy(at, &v, sizeof v);
  }
  if (i <= e) bt_put16(at + 6, (uint16_t)(bt_get16(at + 6) - drop));
  bt_hdr(p)->data_start = (uint16_t)(free - k);
}

// Key bytes (at most a key slot, 15) copied and compared in place: two
// overlapping fixed-size moves cover any length from 2 to 16.
template <size_t W>
inline void bt_copy_ends(uint8_t* d, const uint8_t* s, unsigned n) {
  memcpy(d, s, W);
  memcpy(d + n - W, s + n - W, W);
}
inline void bt_copy_key(uint8_t* d, const uint8_t* s, unsigned n) {
  if (n >= 8) bt_copy_ends<8>(d, s, n);
  else if (n >= 4) bt_copy_ends<4>(d, s, n);
  else if (n >= 2) bt_copy_ends<2>(d, s, n);
  else if (n) *d = *s;
}
template <typename W>
inline bool bt_same_ends(const uint8_t* a, const uint8_t* b, unsigned n) {
  W x, y, u, v;
  memcpy(&x, a, sizeof x);
  memcpy(&y, b, sizeof y);
  memcpy(&u, a + n - sizeof u, sizeof u);
  memcpy(&v, b + n - sizeof v, sizeof v);
  return ((x ^ y) | (u ^ v)) == 0;
}
inline bool bt_same_bytes(const uint8_t* a, const uint8_t* b, unsigned n) {
  if (n >= 8) return bt_same_ends<uint64_t>(a, b, n);
  if (n >= 4) return bt_same_ends<uint32_t>(a, b, n);
  if (n >= 2) return bt_same_ends<uint16_t>(a, b, n);
  return n == 0 || *a == *b;
}

// One entry of two neighbouring leaves, or the entry being placed, while the
// leaves are redistributed: its entry and key bytes, read from copies of the
// leaves taken before they are rewritten.
struct BtSpot {
  const uint8_t* entry;  // null for the entry being placed
  const uint8_t* key;
  uint8_t src;           // 0 the left leaf, 1 the right leaf, 2 the entry being placed
  uint8_t key_length;
  uint8_t same_next;     // its key equals the next spot's (stored once on a leaf)
  uint16_t slot;         // its entry in its leaf
};

// The spots of two leaves and what a run of them takes on a leaf: each spot
// its entry, each key once for a run of adjacent equal keys.
struct BtSpots {
  // Two leaves of the largest page hold at most 2 * 4076 / 8 entries.
  BtSpot at[2 * 4096 / INDEX_LEAF_ENTRY + 2];
  uint32_t keys_before[2 * 4096 / INDEX_LEAF_ENTRY + 3];  // key bytes reckoned for spots [0, i)
  const BtItem* placed;

  // Bytes spots [a, b) take on a leaf (the end entry included).
  uint32_t run_bytes(uint16_t a, uint16_t b) const {
    uint32_t bytes = (uint32_t)bt_leaf_space() * (b - a + 1u);
    if (b > a) bytes += keys_before[b - 1] - keys_before[a] + at[b - 1].key_length;
    return bytes;
  }
};

// The cut over m spots: spots [0, t) go left.  0 when no cut fits.
uint16_t btree_split_point(const BtSpots& s, uint16_t m) {
  uint16_t t = (uint16_t)(m / 2);
  int dir = 0;
  uint32_t body = bt_body();
  for (;;) {
    if (t == 0 || t > m) return 0;
    if (s.run_bytes(0, t) > body) {
      if (dir > 0) return 0;
      dir = -1;
      t--;
    } else if (s.run_bytes(t, m) > body) {
      if (dir < 0) return 0;
      dir = 1;
      t++;
    } else {
      return t;
    }
  }
}

// The spots of a leaf's entries into out, those from entry `gap` on one
// place further (room for the entry being placed): key lengths up to the
// next entry with another offset (bt_leaf_key_length), found from the end.
void bt_leaf_spots(const uint8_t* p, uint8_t src, uint16_t gap, BtSpot* out) {
  uint16_t n = bt_hdr(p)->count;
  const uint8_t* e = p + PAGE_HEADER_SIZE;
  uint16_t next = bt_key_offset(e + (size_t)n * INDEX_LEAF_ENTRY);
  uint16_t length = 0;
  for (int i = (int)n - 1; i >= 0; i--) {
    const uint8_t* ei = e + (size_t)i * INDEX_LEAF_ENTRY;
    uint16_t o = bt_key_offset(ei);
    if (o != next) length = next > o ? (uint16_t)(next - o) : 0;
    next = o;
    // As an item holds it: the low byte, which may not exceed a key slot.
    uint8_t held = (uint8_t)length;
    if (held > IDXKEY_MAX) engine_assert_fail(52201);
    BtSpot& sp = out[i < (int)gap ? i : i + 1];
    sp.entry = ei;
    sp.key = e + o;
    sp.src = src;
    sp.key_length = held;
    sp.slot = (uint16_t)i;
  }
}

// Rewrites a leaf from spots [a, b): keys packed from the end, adjacent equal
// keys stored once.
void bt_write_leaf(uint8_t* p, const BtSpots& s, uint16_t a, uint16_t b) {
  uint16_t body = bt_body();
  uint16_t n = (uint16_t)(b - a);
  uint16_t top = body;
  uint16_t* offs = static_cast<uint16_t*>(__builtin_alloca(sizeof(uint16_t) * (n + 1)));
  uint8_t* keys = p + PAGE_HEADER_SIZE;
  for (int i = (int)n - 1; i >= 0; i--) {
    const BtSpot& it = s.at[a + i];
    if (i + 1 < (int)n && it.same_next) {
      offs[i] = offs[i + 1];
      continue;
    }
    top = (uint16_t)(top - it.key_length);
    bt_copy_key(keys + top, it.key, it.key_length);
    offs[i] = top;
  }
  // An entry moves with its row id, index id and placeholder bit as they
  // are; only its key offset is new.
  for (uint16_t i = 0; i < n; i++) {
    uint8_t* e = p + PAGE_HEADER_SIZE + (size_t)i * INDEX_LEAF_ENTRY;
    const BtSpot& it = s.at[a + i];
    if (it.entry) memcpy(e, it.entry, INDEX_LEAF_ENTRY);
    else bt_write_entry(e, *s.placed);
    bt_set_key_offset(e, offs[i]);
  }
  uint8_t* end = p + PAGE_HEADER_SIZE + (size_t)n * INDEX_LEAF_ENTRY;
  memset(end, 0, INDEX_LEAF_ENTRY);
  bt_set_key_offset(end, body);
  bt_hdr(p)->count = n;
  bt_hdr(p)->data_start = top;
}

// Redistributes the entries of two neighbouring leaves (left, right) and the
// item placed at merged position pos.  mode 0: a shift to the right (the
// cursor's leaf is left), 1: a shift to the left (the cursor's leaf is
// right), 2: a split into the empty right page.  Returns 1 when the entry was
// placed; *on_left tells on which page it landed.
int16_t bt_redistribute(uint8_t* lp, uint8_t* rp, uint16_t pos, const BtItem& it, int mode, int16_t* on_left) {
  uint16_t nl = bt_hdr(lp)->count, nr = bt_hdr(rp)->count;
  uint16_t m = (uint16_t)(nl + nr + 1);
  // The scratch is shared, which is safe since nothing here lets another
  // task run.
  static BtSpots s;
  static uint8_t copies[2][4096];
  if (m > sizeof s.at / sizeof s.at[0]) engine_assert_fail(52201);
  uint16_t size = db_current->page_size;
  memcpy(copies[0], lp, size);
  memcpy(copies[1], rp, size);
  // Merged order: the left leaf's entries before pos, the placed entry, the
  // rest of the left leaf, then the right leaf (pos may lie in either).
  s.placed = &it;
  if (pos <= nl) {
    bt_leaf_spots(copies[0], 0, pos, s.at);
    bt_leaf_spots(copies[1], 1, nr, s.at + nl + 1);
  } else {
    bt_leaf_spots(copies[0], 0, nl, s.at);
    bt_leaf_spots(copies[1], 1, (uint16_t)(pos - nl), s.at + nl);
  }
  BtSpot& placed = s.at[pos];
  placed.entry = nullptr;
  placed.key = it.key;
  placed.src = 2;
  placed.key_length = it.key_length;
  placed.slot = 0;
  uint32_t before = 0;
  s.keys_before[0] = 0;
  for (uint16_t i = 0; i < m; i++) {
    BtSpot& sp = s.at[i];
    uint8_t same = 0;
    if (i + 1 < m) {
      const BtSpot& nx = s.at[i + 1];
      same = sp.key_length == nx.key_length && (sp.key == nx.key || bt_same_bytes(sp.key, nx.key, sp.key_length));
    }
    sp.same_next = same;
    if (!same) before += sp.key_length;
    s.keys_before[i + 1] = before;
  }
  uint16_t t = btree_split_point(s, m);
  if (t == 0) return 0;
  uint16_t left_side = (uint16_t)(nl + (pos <= nl && mode != 1 ? 1 : 0));
  if (mode == 0 && t >= left_side) return 0;  // nothing would move right
  if (mode == 1 && t <= nl) return 0;         // nothing would move left
  PageId lid = bt_hdr(lp)->page_id, rid = bt_hdr(rp)->page_id;
  // Open scans follow their entries.
  bt_each_scan([&](ScanState* sc) {
    if (sc->current_page != lid && sc->current_page != rid) return;
    uint16_t target = m;
    uint16_t last = 0;
    bool seen = false;
    for (uint16_t i = 0; i < m; i++) {
      const BtSpot& sp = s.at[i];
      PageId from = sp.src == 0 ? lid : sp.src == 1 ? rid : 0;
      if (from != sc->current_page) continue;
      seen = true;
      last = i;
      if (sp.slot >= sc->slot) {
        target = i;
        break;
      }
    }
    if (target == m) target = seen ? (uint16_t)(last + 1) : (sc->current_page == lid ? 0 : t);
    if (target < t || (target == t && sc->current_page == lid && !seen))
      bt_scan_move(sc, lid, target, t);
    else
      bt_scan_move(sc, rid, (uint16_t)(target - t), (uint16_t)(m - t));
  });
  bt_write_leaf(lp, s, 0, t);
  bt_write_leaf(rp, s, t, m);
  *on_left = pos < t;
  return 1;
}

// The leaf's last entry as a separator.
void bt_last_item(uint8_t* p, BtItem* it) { bt_item_of(p, (uint16_t)(bt_hdr(p)->count - 1), 0, it); }

// A new leaf right of the given one.
uint8_t* bt_new_leaf(uint8_t* cur) {
  uint8_t* q = page_new(bt_hdr(cur)->page_id & ~PAGE_NUMBER_MASK);
  bt_init_leaf(q, 0);
  PageHeader* h = bt_hdr(q);
  h->owner = bt_hdr(cur)->owner;
  h->link2 = bt_hdr(cur)->link2;
  h->link1 = bt_hdr(cur)->page_id;
  if (bt_hdr(cur)->link2) {
    uint8_t* nx = page_fix_write(bt_hdr(cur)->link2);
    bt_hdr(nx)->link1 = h->page_id;
    page_release_changed(nx);
  }
  bt_hdr(cur)->link2 = h->page_id;
  return q;
}

// Places the cursor's item in its leaf (fixed in the cursor with a change
// begun), shifting or splitting as needed.  The leaf is released.
void bt_place(IndexCursor* c, const BtItem& it, uint16_t slot) {
  uint8_t* p = c->page;
  uint16_t e = c->leaf_entry, n = bt_hdr(p)->count;
  if (e == n && c->depth > 0) bt_fix_separator(c, (int)c->depth - 1, it, slot);
  if (bt_leaf_free_space(p) >= it.key_length + bt_leaf_space()) {
    bt_leaf_insert(p, e, it);
    page_release_changed(p);
    c->page = nullptr;
    return;
  }
  int16_t on_left = 0;
  if (bt_hdr(p)->link2) {
    uint8_t* r = page_fix_write(bt_hdr(p)->link2);
    int16_t done = bt_redistribute(p, r, e, it, 0, &on_left);
    page_release_changed(r);
    if (done) {
      BtItem sep;
      bt_last_item(p, &sep);
      if (c->depth > 0) bt_fix_separator(c, (int)c->depth - 1, sep, slot);
      page_release_changed(p);
      c->page = nullptr;
      return;
    }
  }
  if (bt_hdr(p)->link1 && c->depth > 0) {
    uint8_t* l = page_fix_write(bt_hdr(p)->link1);
    uint16_t nl = bt_hdr(l)->count;
    int16_t done = bt_redistribute(l, p, (uint16_t)(nl + e), it, 1, &on_left);
    if (done) {
      BtItem sep;
      bt_last_item(l, &sep);
      page_release_changed(l);
      page_release_changed(p);
      c->page = nullptr;
      // The path moves to the previous leaf for the separator upkeep.
      c->page = page_fix_read(c->path[c->depth].page);
      if (iscan_prior_leaf(c)) bt_fix_separator(c, (int)c->depth - 1, sep, slot);
      page_release(c->page);
      c->page = nullptr;
      return;
    }
    page_release_changed(l);
  }
  if (c->depth == 0) {
    uint8_t* copy = bt_new_root_level(c, p);
    page_release_changed(p);
    p = copy;
    c->page = p;
  }
  uint8_t* q = bt_new_leaf(p);
  bt_redistribute(p, q, e, it, 2, &on_left);
  BtItem sep;
  bt_last_item(p, &sep);
  PageId left = bt_hdr(p)->page_id, right = bt_hdr(q)->page_id;
  page_release_changed(q);
  page_release_changed(p);
  c->page = nullptr;
  bt_insert_child(c, left, right, sep, slot);
}

// ---- Removal ------------------------------------------------------------------------------
void bt_leaf_remove(uint8_t* p, uint16_t e) {
  uint16_t n = bt_hdr(p)->count;
  uint16_t o = bt_key_offset(bt_entry(p, e));
  uint16_t k = bt_leaf_key_length(p, e);
  bool shared = (e > 0 && bt_key_offset(bt_entry(p, e - 1)) == o) || (e + 1 < n && bt_key_offset(bt_entry(p, e + 1)) == o);
  if (!shared && k) {
    uint16_t free = bt_free_offset(p);
    uint8_t* base = p + PAGE_HEADER_SIZE;
    memmove(base + free + k, base + free, (size_t)(o - free));
    for (uint16_t i = 0; i < e; i++) bt_set_key_offset(bt_entry(p, i), (uint16_t)(bt_key_offset(bt_entry(p, i)) + k));
    bt_hdr(p)->data_start = (uint16_t)(free + k);
  }
  memmove(bt_entry(p, e), bt_entry(p, e + 1), (size_t)(n - e) * INDEX_LEAF_ENTRY);
  bt_hdr(p)->count = (uint16_t)(n - 1);
}

// Open scans of a leaf whose entry e goes: one standing on it names the
// following entry and is marked already on the next (at the leaf's last
// entry it moves on to the next leaf at once); those after it move back.
// When the leaf itself goes (its only entry, not the root) and has no next
// leaf, its scans wait at the end of the previous leaf.
void bt_scans_after_remove(uint8_t* p, uint16_t e) {
  PageId id = bt_hdr(p)->page_id;
  uint16_t n = bt_hdr(p)->count;  // before the removal
  bool leaf_goes = n == 1 && !(p[4] & BT_ROOT);
  auto count_of = [](PageId page) {
    uint8_t* q = page_fix_read(page);
    uint16_t c = bt_hdr(q)->count;
    page_release(q);
    return c;
  };
  bt_each_scan([&](ScanState* s) {
    if (s->current_page != id) return;
    if (s->slot > e && s->slot <= n) {
      s->slot--;
      s->count = (uint16_t)(n - 1);
      return;
    }
    if (s->slot != e) {
      s->count = (uint16_t)(n - 1);
      return;
    }
    s->flags |= TSCAN_ON_NEXT;
    PageId next = bt_hdr(p)->link2, prev = bt_hdr(p)->link1;
    if (e + 1u == n && next) {
      bt_scan_move(s, next, 0, count_of(next));
    } else if (leaf_goes && prev) {
      uint16_t c = count_of(prev);
      bt_scan_move(s, prev, c, c);
    } else {
      s->count = (uint16_t)(n - 1);
    }
  });
}

// Removes interior entry pe of x, keeping the key area compact; when it was
// the end entry the previous entry becomes the end entry and *sep takes its key.
int16_t bt_interior_remove(uint8_t* x, uint16_t pe, uint16_t slot, BtItem* sep) {
  uint16_t n = bt_hdr(x)->count;
  int16_t travels = 0;
  uint16_t off;  // the key slot that is freed
  if (pe == n) {
    // The end entry's child goes: entry n - 1 becomes the end entry with its
    // child only, its key travels up.
    bt_item_of(x, (uint16_t)(n - 1), slot, sep);
    travels = 1;
    uint8_t* e = bt_entry(x, (uint16_t)(n - 1));
    off = bt_key_offset(e);
    PageId child = bt_entry_child(e);
    memset(e, 0, INDEX_INTERIOR_ENTRY);
    bt_set_child(e, child);
  } else {
    off = bt_key_offset(bt_entry(x, pe));
    memmove(bt_entry(x, pe), bt_entry(x, pe + 1), (size_t)(n - pe) * INDEX_INTERIOR_ENTRY);
  }
  n--;
  bt_hdr(x)->count = n;
  uint16_t low = bt_free_offset(x);
  if (off != low) {
    uint8_t* base = x + PAGE_HEADER_SIZE;
    memcpy(base + off, base + low, slot);
    for (uint16_t i = 0; i < n; i++)
      if (bt_key_offset(bt_entry(x, i)) == low) bt_set_key_offset(bt_entry(x, i), off);
  }
  bt_hdr(x)->data_start = (uint16_t)(low + slot);
  return travels;
}

// The root takes over the content of its only child while it is an interior
// page without key entries.
void bt_collapse_root(PageId root_id) {
  for (;;) {
    uint8_t* r = page_fix_write(root_id);
    if (bt_is_leaf(r) || bt_hdr(r)->count != 0) {
      page_release_changed(r);
      return;
    }
    PageId child = bt_entry_child(bt_entry(r, 0));
    uint8_t* ch = page_fix_write(child);
    bt_copy_page(r, ch, 1);
    page_end_change(ch);
    page_free(ch);
    page_release_changed(r);
  }
}

void bt_remove_child(IndexCursor* c, uint16_t slot) {
  for (int level = (int)c->depth - 1; level >= 0; level--) {
    uint8_t* x = page_fix_write(c->path[level].page);
    uint16_t n = bt_hdr(x)->count;
    if (n == 0 && level > 0) {  // its only child goes: the page goes too
      page_end_change(x);
      page_free(x);
      continue;
    }
    if (n == 0) {  // the root's only child went: the root is an empty leaf again
      bt_init_leaf(x, BT_ROOT);
      page_release_changed(x);
      return;
    }
    BtItem sep;
    uint16_t pe = c->path[level].entry > n ? n : c->path[level].entry;
    int16_t travels = bt_interior_remove(x, pe, slot, &sep);
    c->path[level].count = bt_hdr(x)->count;
    c->path[level].entry = pe > bt_hdr(x)->count ? bt_hdr(x)->count : pe;
    page_release_changed(x);
    if (travels && level > 0) bt_fix_separator(c, level - 1, sep, slot);
    break;
  }
  bt_collapse_root(c->path[0].page);
}

// The tree table id that outstanding counts go against: the parent table.
uint16_t bt_count_table(const TableDef* table, const IndexDef* index) {
  return (index->flags & INDEX_FOREIGN_KEY) ? index->owner : table->id;
}

// ---- Placeholder runs ------------------------------------------------------------------
// From the cursor's entry back to the first entry of the run whose key
// begins with the compare row, then forward; marking: other indexes' entries
// get their counts and placeholder bits changed and the leading row id set to
// `lead`.  Returns the number of entries (at most 2 when not marking).
int16_t btree_mark_run(IndexCursor* c, int16_t mark, int16_t set, const RowId* lead) {
  PageId page = c->path[c->depth].page;
  int32_t i = c->leaf_entry;
  auto begins = [&](uint8_t* p, uint16_t j) {
    return memcmp(bt_entry_key(p, j), &c->cmp_row, sizeof(RowId)) == 0;
  };
  // Back to the first entry of the run.
  for (;;) {
    uint8_t* p = page_fix_read(page);
    while (i > 0 && begins(p, (uint16_t)(i - 1))) i--;
    PageId prev = bt_hdr(p)->link1;
    bool go_back = i == 0 && prev;
    page_release(p);
    if (!go_back) break;
    uint8_t* q = page_fix_read(prev);
    uint16_t qn = bt_hdr(q)->count;
    bool more = qn && begins(q, (uint16_t)(qn - 1));
    page_release(q);
    if (!more) break;
    page = prev;
    i = qn;
  }
  int16_t count = 0;
  while (page) {
    uint8_t* p = mark ? page_fix_write(page) : page_fix_read(page);
    uint16_t n = bt_hdr(p)->count;
    bool stop = false;
    for (; i < n; i++) {
      if (!begins(p, (uint16_t)i)) {
        stop = true;
        break;
      }
      count++;
      if (!mark) {
        if (count >= 2) {
          stop = true;
          break;
        }
        continue;
      }
      uint8_t* e = bt_entry(p, (uint16_t)i);
      if (bt_entry_index_id(e) != c->index_id) {
        btree_fk_count_add(bt_count_table(c->table, c->index), bt_entry_index_id(e), set ? 1 : -1);
        bt_set_placeholder(e, set);
      }
      if (i + 1 >= n || bt_key_offset(bt_entry(p, (uint16_t)(i + 1))) != bt_key_offset(e))
        memcpy(bt_entry_key(p, (uint16_t)i), lead, sizeof(RowId));
    }
    PageId next = bt_hdr(p)->link2;
    if (mark) page_release_changed(p);
    else page_release(p);
    if (stop) break;
    page = next;
    i = 0;
  }
  if (mark) memcpy(&c->cmp_row, lead, sizeof(RowId));
  return count;
}

TableDef* bt_parent_table(IndexDef* index) {
  Status st = 0;
  TableDef* t = tdef_table_use(index->owner, &st);
  if (!t) engine_assert_fail(52200);
  return t;
}

// The row of the next key from a leaf position of the cursor: the first
// entry of the cursor's index at or after it, crossing leaves (as a scan
// stepping from there meets it), or the index's end position (root, slot
// 255) past its last entry.
RowId bt_next_key(const IndexCursor* c, uint16_t from) {
  ScanState scan;
  tscan_init(&scan);
  IndexCursor at = *c;
  at.leaf_entry = from;
  page_add_fix(c->page);  // the scan's own fix of the leaf
  tscan_from_index_cursor(&scan, &at);
  scan.flags |= TSCAN_ON_NEXT;  // the entry at the position first
  tscan_next(&scan);
  RowId next = {c->index->root, ROW_NO_SLOT};
  if (scan.current_page) next = scan.row;
  tscan_close(&scan);
  return next;
}

void bt_cursor_init(IndexCursor* c, TableDef* table, IndexDef* index, ValueVector* keys, const RowId* row) {
  memset(c, 0, sizeof *c);
  c->table = table;
  c->index = index;
  c->keys = keys;
  c->op_row = *row;
}

// The row scan of index build and entry deletion (tscan_each_row, the
// cancel check at every page change).
template <typename F>
Status bt_each_row(TableDef* table, F&& visit) {
  using Fn = std::remove_reference_t<F>;
  return tscan_each_row(
      table, 0, [](const RowId* row, void* f) -> Status { return (*static_cast<Fn*>(f))(row); }, &visit);
}

// The key vector (key order) of a stored row: values taken from a vector of
// the table's columns.
void bt_row_keys(TableDef* table, IndexDef* index, const RowId* row, ValueVector* all, ValueVector* keys) {
  row_read_values(row, table, all);
  for (uint16_t j = 0; j < index->key_count; j++) {
    const ColumnDef* col = index->keys[j].column;
    vec_set(keys, j, col && col->position < all->count ? vec_get(all, col->position) : nullptr);
  }
}

}  // namespace

extern "C" {

uint16_t bt_key_slot(const IndexDef* index) {
  uint16_t s = (uint16_t)(index->prefix_bytes + sizeof(RowId));
  return s > IDXKEY_MAX ? (uint16_t)IDXKEY_MAX : s;
}

void btree_set_lock_hook(BtLockHook hook) { bt_lock_hook = hook; }

// ---- Create ------------------------------------------------------------------------------
PageId btree_create(TableDef* table) {
  PageId last = table->storage ? table->storage->last_page : 0;
  uint8_t* p = page_new(last & ~PAGE_NUMBER_MASK);
  bt_init_leaf(p, BT_ROOT);
  bt_hdr(p)->owner = table->id;
  PageId id = bt_hdr(p)->page_id;
  page_release_changed(p);
  return id;
}

// ---- Insert -------------------------------------------------------------------------------
Status btree_insert(TableDef* table, IndexDef* ix, ValueVector* keys, const RowId* row) {
  if (!(ix->flags2 & BT_BUILT)) return BT_STATUS_NO_PARENT;
  IndexCursor c;
  bt_cursor_init(&c, table, ix, keys, row);
  bool fk = (ix->flags & INDEX_FOREIGN_KEY) != 0;
  // Only a foreign key's descent can fail here: its parent table is gone.
  if (!iscan_descend(&c)) return BT_STATUS_NO_PARENT;
  bool deferred = fk && ((ix->flags & INDEX_CHECK_AT_COMMIT) || bt_deferred_flags());
  bool null_part = (c.flags & ICUR_NULL_PART) != 0;
  bool nulls_allowed = (ix->flags & INDEX_ORDINARY) != 0;
  auto refuse = [&](Status s) {
    if (c.page) page_release(c.page);
    c.page = nullptr;
    return s;
  };
  if (null_part && !nulls_allowed && !deferred) return refuse(BT_STATUS_NULL_KEY);
  int16_t placeholder = 0;
  RowId made = {0, ROW_NO_SLOT};  // a placeholder row written here
  int32_t counted = 0;
  if ((ix->flags & INDEX_UNIQUE) && (c.flags & ICUR_EQUAL_MET) && !null_part) {
    if (!(c.flags & ICUR_PLACEHOLDER))
      return refuse((ix->flags & (INDEX_CONSTRAINT | INDEX_PRIMARY_KEY)) == (INDEX_CONSTRAINT | INDEX_PRIMARY_KEY)
                        ? BT_STATUS_DUPLICATE_PRIMARY
                        : BT_STATUS_DUPLICATE);
    RowId ph = c.cmp_row;
    Status st = bt_lock(&ph, BT_LOCK_EXCLUSIVE);
    if (st) return refuse(st);
    bt_lock(&ph, BT_LOCK_RELEASE);
    page_release(c.page);
    c.page = nullptr;
    row_remove_uncounted(&ph, table);
    // The references now name the new row.
    IndexCursor run = c;
    btree_mark_run(&run, 1, 0, row);
    bt_cursor_init(&c, table, ix, keys, row);
    if (!iscan_descend(&c)) return BT_STATUS_NO_PARENT;
    memcpy(c.key, row, sizeof(RowId));
  }
  if (fk) {
    if (c.flags & ICUR_EQUAL_MET) {
      RowId parent = c.cmp_row;
      Status st = bt_lock(&parent, BT_LOCK_SHARED);
      if (st) return refuse(st);
      if (!(null_part && nulls_allowed) && (c.flags & ICUR_PLACEHOLDER)) {
        if (!deferred) return refuse(BT_STATUS_NO_PARENT);
        placeholder = 1;
        btree_fk_count_add(bt_count_table(table, ix), ix->id, 1);
        counted = 1;
      }
    } else {
      if (!deferred && !null_part) return refuse(BT_STATUS_NO_PARENT);
      page_release(c.page);
      c.page = nullptr;
      TableDef* parent = bt_parent_table(ix);
      row_insert_key_row(&made, parent, keys);
      Status st = bt_lock(&made, BT_LOCK_EXCLUSIVE);
      if (st) {
        row_remove_uncounted(&made, parent);
        tdef_table_release(parent);
        return st;
      }
      tdef_table_release(parent);
      // Descend again: the row just written may have moved nothing, but the
      // page was let go.
      IndexCursor again;
      bt_cursor_init(&again, table, ix, keys, row);
      if (!iscan_descend(&again)) return BT_STATUS_NO_PARENT;
      c = again;
      memcpy(c.key, &made, sizeof(RowId));
      c.cmp_row = made;
      placeholder = 1;
      if (!(null_part && nulls_allowed)) {
        btree_fk_count_add(bt_count_table(table, ix), ix->id, 1);
        counted = 1;
      }
    }
  }
  // The lock on the next key, when locks through indexes are kept.
  if (bt_index_locks()) {
    RowId next = bt_next_key(&c, c.leaf_entry);
    Status st = bt_lock(&next, BT_LOCK_TEST, (int16_t)ix->id);
    if (st == LOCK_STATUS_OWN) st = bt_lock(row, BT_LOCK_SHARED_INDEX, (int16_t)ix->id);
    if (st) {
      page_release(c.page);
      c.page = nullptr;
      if (counted) btree_fk_count_add(bt_count_table(table, ix), ix->id, -1);
      if (made.slot != ROW_NO_SLOT) {
        TableDef* parent = bt_parent_table(ix);
        row_remove_uncounted(&made, parent);
        tdef_table_release(parent);
      }
      return st;
    }
  }
  uint16_t slot = bt_key_slot(ix);
  if (c.key_length > slot) engine_assert_fail(52201);
  page_make_writable(c.page);
  BtItem it;
  bt_cursor_item(&c, placeholder, &it);
  bt_place(&c, it, slot);
  return STATUS_OK;
}

// ---- Delete -------------------------------------------------------------------------------
Status btree_delete(TableDef* table, IndexDef* ix, ValueVector* keys, const RowId* row) {
  if (!ix->root) return BT_STATUS_NO_ENTRY;
  if (!(ix->flags2 & BT_BUILT)) return BT_STATUS_NO_PARENT;
  IndexCursor c;
  bt_cursor_init(&c, table, ix, keys, row);
  if (!iscan_descend(&c)) return BT_STATUS_NO_ENTRY;
  auto refuse = [&](Status s) {
    if (c.page) page_release(c.page);
    c.page = nullptr;
    return s;
  };
  if (c.result != CMP_EQUAL || c.leaf_entry >= bt_hdr(c.page)->count) return refuse(BT_STATUS_NO_ENTRY);
  bool null_part = (c.flags & ICUR_NULL_PART) != 0;
  bool nulls_allowed = (ix->flags & INDEX_ORDINARY) != 0;
  if (ix->flags & INDEX_CONSTRAINT) {
    uint8_t* e = bt_entry(c.page, c.leaf_entry);
    memcpy(&c.cmp_row, bt_entry_key(c.page, c.leaf_entry), sizeof(RowId));
    if (ix->flags & INDEX_FOREIGN_KEY) {
      RowId parent = c.cmp_row;
      Status st = bt_lock(&parent, BT_LOCK_SHARED);
      if (st) return refuse(st);
      if (bt_entry_placeholder(e) && btree_mark_run(&c, 0, 0, nullptr) == 1) {
        st = bt_lock(&parent, BT_LOCK_EXCLUSIVE);
        if (st) return refuse(st);
        bt_lock(&parent, BT_LOCK_RELEASE);
        TableDef* pt = bt_parent_table(ix);
        row_remove_uncounted(&parent, pt);
        tdef_table_release(pt);
      }
      if (bt_entry_placeholder(e) && !(null_part && nulls_allowed))
        btree_fk_count_add(bt_count_table(table, ix), ix->id, -1);
    } else {
      // A primary key or a UNIQUE constraint: the foreign keys that refer
      // to it keep their entries in its tree.
      if (btree_mark_run(&c, 0, 0, nullptr) > 1) {
        if (!bt_deferred_flags()) return refuse(BT_STATUS_REFERENCED);
        RowId ph;
        page_release(c.page);
        c.page = nullptr;
        row_insert_key_row(&ph, table, keys);
        Status st = bt_lock(&ph, BT_LOCK_EXCLUSIVE);
        if (st) {
          row_remove_uncounted(&ph, table);
          return st;
        }
        IndexCursor again;
        bt_cursor_init(&again, table, ix, keys, row);
        if (!iscan_descend(&again) || again.result != CMP_EQUAL) return BT_STATUS_NO_ENTRY;
        c = again;
        memcpy(&c.cmp_row, bt_entry_key(c.page, c.leaf_entry), sizeof(RowId));
        page_release(c.page);
        c.page = nullptr;
        btree_mark_run(&c, 1, 1, &ph);
        bt_cursor_init(&again, table, ix, keys, row);
        if (!iscan_descend(&again) || again.result != CMP_EQUAL) return BT_STATUS_NO_ENTRY;
        c = again;
      }
    }
  }
  if (bt_index_locks()) {
    Status st = bt_lock(row, BT_LOCK_TEST, (int16_t)ix->id);
    if (st == LOCK_STATUS_OWN) {
      RowId next = bt_next_key(&c, (uint16_t)(c.leaf_entry + 1));
      st = bt_lock(&next, BT_LOCK_SHARED_INDEX, (int16_t)ix->id);
    }
    if (st) return refuse(st);
  }
  uint16_t slot = bt_key_slot(ix);
  uint8_t* p = c.page;
  page_make_writable(p);
  uint16_t e = c.leaf_entry, n = bt_hdr(p)->count;
  bt_scans_after_remove(p, e);
  if (n == 1) {
    PageHeader* h = bt_hdr(p);
    if (p[4] & BT_ROOT) {
      bt_init_leaf(p, BT_ROOT);
      page_release_changed(p);
      return STATUS_OK;
    }
    if (h->link1) {
      uint8_t* q = page_fix_write(h->link1);
      bt_hdr(q)->link2 = h->link2;
      page_release_changed(q);
    }
    if (h->link2) {
      uint8_t* q = page_fix_write(h->link2);
      bt_hdr(q)->link1 = h->link1;
      page_release_changed(q);
    }
    page_end_change(p);
    page_free(p);
    c.page = nullptr;
    bt_remove_child(&c, slot);
    return STATUS_OK;
  }
  bt_leaf_remove(p, e);
  if (e + 1u == n && c.depth > 0) {
    BtItem sep;
    bt_last_item(p, &sep);
    bt_fix_separator(&c, (int)c.depth - 1, sep, slot);
  }
  page_release_changed(p);
  return STATUS_OK;
}

Status btree_replace(TableDef* table, IndexDef* index, ValueVector* old_keys, ValueVector* new_keys, const RowId* row) {
  Status st = btree_delete(table, index, old_keys, row);
  if (st) return st;
  st = btree_insert(table, index, new_keys, row);
  if (st) {
    int16_t saved = bt_restore_mode;
    bt_restore_mode = 1;
    Status again = btree_insert(table, index, old_keys, row);
    bt_restore_mode = saved;
    if (again) engine_assert_fail(52203);
  }
  return st;
}

// ---- Build and drop ------------------------------------------------------------------------
Status btree_build_index(TableDef* table, IndexDef* index) {
  if (!index) return STATUS_OK;
  index->flags2 |= BT_BUILT;
  if (!table->storage || !table->storage->first_page) return STATUS_OK;
  ValueVector* all = vec_for_table(table);
  ValueVector* keys = vec_alloc(nullptr, index->key_count);
  Status st = bt_each_row(table, [&](const RowId* row) {
    bt_row_keys(table, index, row, all, keys);
    Status s = btree_insert(table, index, keys, row);
    vec_clear(all);
    return s;
  });
  mem_free(keys);
  vec_free(all);
  return st;
}

int16_t btree_count_rows_check(TableDef* table, IndexDef*) {
  uint32_t count = 0;
  bt_each_row(table, [&](const RowId*) {
    count++;
    return STATUS_OK;
  });
  return count > (table->storage ? table->storage->row_count : 0) ? 0 : 1;
}

static void bt_free_below(PageId page) {
  uint8_t* p = page_fix_read(page);
  if (!bt_is_leaf(p)) {
    uint16_t n = bt_hdr(p)->count;
    for (uint16_t i = 0; i <= n; i++) {
      PageId child = bt_entry_child(bt_entry(p, i));
      bt_free_below(child);
      sched_switch_check(0);
    }
  }
  page_free(p);
}

void btree_empty_index(IndexDef* index, int16_t free_root) {
  if (!index->root) return;
  uint8_t* r = page_fix_write(index->root);
  if (!bt_is_leaf(r)) {
    uint16_t n = bt_hdr(r)->count;
    for (uint16_t i = 0; i <= n; i++) bt_free_below(bt_entry_child(bt_entry(r, i)));
  }
  bt_init_leaf(r, BT_ROOT);
  if (free_root) {
    page_end_change(r);
    page_free(r);
    index->root = 0;
  } else {
    page_release_changed(r);
  }
}

void btree_delete_index_entries(uint16_t table_id, IndexDef* index) {
  Status st = 0;
  TableDef* table = tdef_table_use(table_id, &st);
  if (!table) engine_assert_fail(52309);
  ValueVector* all = vec_for_table(table);
  ValueVector* keys = vec_alloc(nullptr, index->key_count);
  bt_each_row(table, [&](const RowId* row) {
    bt_row_keys(table, index, row, all, keys);
    btree_delete(table, index, keys, row);
    vec_clear(all);
    return STATUS_OK;
  });
  mem_free(keys);
  vec_free(all);
  tdef_table_release(table);
}

// ---- Outstanding counts -----------------------------------------------------------------
void btree_fk_count_add(uint16_t table_id, uint16_t index_id, int32_t delta) {
  uint16_t conn = conn_current ? conn_current->handle : 0;
  FkPendingCount** at = reinterpret_cast<FkPendingCount**>(&db_current->fk_pending);
  for (; *at; at = &(*at)->next) {
    FkPendingCount* r = *at;
    if (r->table_id == table_id && r->index_id == index_id && r->connection == conn) {
      r->count += delta;
      if (r->count == 0) {
        *at = r->next;
        mem_free(r);
      }
      return;
    }
  }
  if (!delta) return;
  FkPendingCount* r = static_cast<FkPendingCount*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(FkPendingCount)));
  r->next = static_cast<FkPendingCount*>(db_current->fk_pending);
  r->table_id = table_id;
  r->index_id = index_id;
  r->count = delta;
  r->connection = conn;
  db_current->fk_pending = r;
}

void btree_fk_counts_clear(void) {
  uint16_t conn = conn_current ? conn_current->handle : 0;
  FkPendingCount** at = reinterpret_cast<FkPendingCount**>(&db_current->fk_pending);
  while (*at) {
    FkPendingCount* r = *at;
    if (r->connection == conn) {
      *at = r->next;
      mem_free(r);
    } else {
      at = &r->next;
    }
  }
}


static const char* bt_name_text(const NameEntry* name);

Status btree_fk_find_violation(const char** table_name, const char** index_name) {
  uint16_t conn = conn_current ? conn_current->handle : 0;
  FkPendingCount* r = static_cast<FkPendingCount*>(db_current->fk_pending);
  while (r && r->connection != conn) r = r->next;
  if (!r) return STATUS_OK;
  *table_name = "?";
  *index_name = "?";
  for (TableDef* t = static_cast<TableDef*>(db_current->catalog[0]); t; t = t->next)
    for (IndexDef* ix = t->indexes; ix; ix = ix->next)
      if ((ix->flags & INDEX_FOREIGN_KEY) && ix->id == r->index_id && ix->owner == r->table_id) {
        *table_name = bt_name_text(t->name);
        *index_name = bt_name_text(ix->name);
        return BT_STATUS_NO_PARENT;
      }
  return BT_STATUS_NO_PARENT;
}

int16_t btree_fk_has_pending(TableDef* table, TableDef* query_table) {
  for (IndexDef* ix = query_table->indexes; ix; ix = ix->next) {
    if (!(ix->flags & INDEX_FOREIGN_KEY) || ix->owner != table->id) continue;
    for (FkPendingCount* r = static_cast<FkPendingCount*>(db_current->fk_pending); r; r = r->next)
      if (r->table_id == table->id && r->index_id == ix->id) return 1;
    return 0;
  }
  return 0;
}

}  // extern "C"


// ---- Checks ----------------------------------------------------------------------------------
namespace {

uint16_t bt_stored_parts(const IndexDef* ix) { return ix->prefix_columns < ix->key_count ? ix->prefix_columns : ix->key_count; }

// Order of two items of one tree: key parts, then index id, then row id.
uint8_t bt_item_order(const IndexDef* ix, const BtItem& a, const BtItem& b) {
  uint16_t lead = (ix->flags & INDEX_CONSTRAINT) ? sizeof(RowId) : 0;
  uint8_t full = iscan_compare_parts(a.key + lead, b.key + lead, bt_stored_parts(ix));
  uint8_t r = (uint8_t)(full & 0x07);
  if (r != CMP_EQUAL) return r;
  // Tied prefixes that do not decide: the rows order them, the pages cannot tell.
  bool decided = (ix->flags & INDEX_PREFIX_DECIDES) || ((full & IDXKEY_EXACT) && bt_stored_parts(ix) == ix->key_count);
  if (!decided && !(a.row.page == b.row.page && a.row.slot == b.row.slot)) return CMP_GREATER;
  if (a.id != b.id) return a.id > b.id ? CMP_GREATER : CMP_LESS;
  return iscan_compare_rowid(&a.row, &b.row);
}

struct BtWalk {
  IndexDef* ix;
  uint16_t slot;
  PageId prev_leaf;
  BtItem last;
  bool have_last;
  int32_t entries;
  bool sound;
};

// Walks the subtree; *largest gets its largest entry.
void bt_walk(BtWalk* w, PageId page, int depth, BtItem* largest, bool* any) {
  if (depth >= ICUR_LEVELS || !btree_check_page(w->ix, page)) {
    w->sound = false;
    return;
  }
  uint8_t* p = page_fix_read(page);
  uint16_t n = bt_hdr(p)->count;
  *any = false;
  if (bt_is_leaf(p)) {
    if (bt_hdr(p)->link1 != w->prev_leaf) w->sound = false;
    for (uint16_t i = 0; i < n; i++) {
      BtItem it;
      bt_item_of(p, i, 0, &it);
      if (w->have_last && bt_item_order(w->ix, it, w->last) != CMP_GREATER) w->sound = false;
      w->last = it;
      w->have_last = true;
      w->entries++;
    }
    if (n) {
      *largest = w->last;
      *any = true;
    }
    w->prev_leaf = page;
    page_release(p);
    return;
  }
  BtItem* seps = static_cast<BtItem*>(__builtin_alloca(sizeof(BtItem) * (n + 1u)));
  PageId* kids = static_cast<PageId*>(__builtin_alloca(sizeof(PageId) * (n + 1u)));
  for (uint16_t i = 0; i <= n; i++) {
    bt_item_of(p, i, w->slot, &seps[i]);
    kids[i] = bt_entry_child(bt_entry(p, i));
  }
  page_release(p);
  for (uint16_t i = 0; i <= n && w->sound; i++) {
    BtItem big;
    bool got = false;
    bt_walk(w, kids[i], depth + 1, &big, &got);
    if (i < n) {
      // The separator is the child's largest entry.
      if (!got || seps[i].id != big.id || memcmp(&seps[i].row, &big.row, sizeof(RowId)) != 0 ||
          memcmp(seps[i].key, big.key, big.key_length) != 0)
        w->sound = false;
    }
    if (got) {
      *largest = big;
      *any = true;
    }
  }
}

}  // namespace

extern "C" {

int16_t btree_check_page(IndexDef* ix, PageId page) {
  uint8_t* p = page_fix_read(page);
  PageHeader* h = bt_hdr(p);
  uint16_t body = bt_body(), n = h->count, free = h->data_start;
  bool leaf = bt_is_leaf(p);
  bool ok = (p[4] & PAGE_KIND_MASK) == PAGE_KIND_INDEX && free <= body &&
            (uint32_t)(leaf ? INDEX_LEAF_ENTRY : INDEX_INTERIOR_ENTRY) * (n + 1u) <= free;
  uint16_t slot = bt_key_slot(ix);
  if (ok && leaf) {
    ok = bt_key_offset(bt_entry(p, n)) == body && (n == 0 ? free == body : bt_key_offset(bt_entry(p, 0)) == free);
    // Offsets once, then each entry's key up to the next other offset.
    uint16_t* offs = static_cast<uint16_t*>(__builtin_alloca(sizeof(uint16_t) * (n + 1u)));
    for (uint16_t i = 0; i <= n; i++) offs[i] = bt_key_offset(bt_entry(p, i));
    BtItem prev, cur;
    uint16_t next_other = body;
    uint16_t* lens = static_cast<uint16_t*>(__builtin_alloca(sizeof(uint16_t) * (n + 1u)));
    for (int i = (int)n - 1; i >= 0; i--) {
      if (offs[i + 1] != offs[i]) next_other = offs[i + 1];
      lens[i] = next_other >= offs[i] ? (uint16_t)(next_other - offs[i]) : 0xFFFF;
    }
    for (uint16_t i = 0; ok && i < n; i++) {
      uint16_t o = offs[i];
      if (o < free || offs[i + 1] < o || lens[i] > IDXKEY_MAX) {
        ok = false;
        break;
      }
      uint8_t* e = bt_entry(p, i);
      memcpy(&cur.row, e, sizeof(RowId));
      cur.id = bt_entry_index_id(e);
      cur.key_length = (uint8_t)lens[i];
      memcpy(cur.key, p + PAGE_HEADER_SIZE + o, cur.key_length);
      if (i > 0) {
        if (bt_item_order(ix, cur, prev) != CMP_GREATER) ok = false;
        if (offs[i - 1] != o && bt_same_key(prev, cur)) ok = false;  // equal neighbours share their key
      }
      prev = cur;
    }
  } else if (ok) {
    ok = free == body - n * slot;
    for (uint16_t i = 0; ok && i < n; i++) {
      uint16_t o = bt_key_offset(bt_entry(p, i));
      if (o < free || o + slot > body || (body - o) % slot) ok = false;
    }
    for (uint16_t i = 0; ok && i + 1 < n; i++) {
      BtItem a, b;
      bt_item_of(p, i, slot, &a);
      bt_item_of(p, (uint16_t)(i + 1), slot, &b);
      if (bt_item_order(ix, b, a) != CMP_GREATER) ok = false;
    }
  }
  page_release(p);
  return ok ? 1 : 0;
}

int32_t btree_check_tree(TableDef*, IndexDef* ix) {
  BtWalk w;
  memset(&w, 0, sizeof w);
  w.ix = ix;
  w.slot = bt_key_slot(ix);
  w.sound = true;
  uint8_t* r = page_fix_read(ix->root);
  bool root = (r[4] & BT_ROOT) != 0;
  page_release(r);
  if (!root) return -1;
  BtItem big;
  bool any = false;
  bt_walk(&w, ix->root, 0, &big, &any);
  return w.sound ? w.entries : -1;
}

}  // extern "C"

static const char* bt_name_text(const NameEntry* name) { return name ? name->text : "?"; }
