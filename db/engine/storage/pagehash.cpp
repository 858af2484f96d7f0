// Page hash tables (contract in pagehash.h).
#include "engine/storage/pagehash.h"

#include <string.h>

#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/fatal.h"
#include "engine/base/sched.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagefmt.h"
#include "engine/storage/pagemap.h"

namespace {

uint16_t ph_capacity() { return db_current->entry_limits[1]; }
uint16_t ph_merge_ceiling() { return db_current->entry_limits[2]; }
uint16_t ph_merge_step() { return db_current->entry_limits[3]; }

HashPage* ph_page(uint8_t* p) { return reinterpret_cast<HashPage*>(p); }
uint8_t* ph_bytes(HashPage* p) { return reinterpret_cast<uint8_t*>(p); }

// Depth 0 is a case of its own because shifting a 32-bit value by 32 is undefined. With depth 3,
// hash 0xA0000000 gives 0xA0000000 >> 29 = slot 5.
uint32_t ph_slot(const PageHash* t, uint32_t hash) { return t->depth ? hash >> (32 - t->depth) : 0; }

uint16_t ph_threshold(uint16_t count) {
  // Signed arithmetic keeps a count below the step from wrapping. With a ceiling of 75 and a step
  // of 16, count 168 gives 75, count 84 gives 68 and count 10 gives 0.
  int32_t v = static_cast<int32_t>(count) - ph_merge_step();
  if (v < 0) v = 0;
  if (v > ph_merge_ceiling()) v = ph_merge_ceiling();
  return static_cast<uint16_t>(v);
}

// 1 when the page is a bucket whose prefix covers the hash.
bool ph_covers(const HashPage* p, uint32_t hash) {
  // The kind is tested first because a page id read before a task switch may by now belong to a
  // page of another kind, whose bytes at these offsets mean something else.
  if ((p->kind & PAGE_KIND_MASK) != PAGE_KIND_HASH) return false;
  return p->depth == 0 ? p->prefix == 0 : (hash >> (32 - p->depth)) == p->prefix;
}

PageId ph_lookup(const PageHash* t, uint32_t hash) {
  PageId id = chain_map_lookup(t->root, ph_slot(t, hash), 1);
  if (!id || id == MAP_LOOKUP_FAILED) engine_assert_fail(51502);
  return id;
}

// The hash's bucket fixed with a change begun.  Making it writable may let
// another task split or merge it: the page must still be the directory's
// bucket of the hash afterwards, else the lookup starts over.
HashPage* ph_fix_bucket_write(const PageHash* t, uint32_t hash) {
  for (;;) {
    PageId id = ph_lookup(t, hash);
    uint8_t* p = page_fix_read(id);
    page_make_writable(p);
    // Both tests are needed: the first looks at the page's own prefix, the second makes sure that
    // this table's directory still leads to the page. On a mismatch the page is given back through
    // page_release_changed, since page_make_writable has already begun a change.
    if (ph_covers(ph_page(p), hash) && ph_lookup(t, hash) == id) return ph_page(p);
    page_release_changed(p);
  }
}

void ph_point_slots(PageHash* t, uint32_t prefix, uint16_t depth, PageId page) {
  if (depth > t->depth) engine_assert_fail(51502);
  // A bucket of depth 2 and prefix 3 in a directory of depth 4 covers 1 << 2 = 4 slots from 3 << 2
  // = 12, that is slots 12 to 15.
  uint32_t n = 1u << (t->depth - depth);
  uint32_t first = prefix << (t->depth - depth);
  for (uint32_t i = 0; i < n; ++i) chain_map_store(t->root, first + i, page);
}

// Sets the previous link of the chain page `id` (0: nothing).
void ph_set_prev(PageId id, PageId prev) {
  if (!id) return;
  uint8_t* p = page_fix_write(id);
  ph_page(p)->prev = prev;
  page_release_changed(p);
}

// Finds the first entry whose hash has the bit just below the local prefix set; at depth 1 that
// bit is 0x40000000. Entries are in hash order, so all from there on belong to the upper buddy.
// The result is 0 or count when every entry falls on one side.
uint16_t ph_split_point(const HashPage* b) {
  uint16_t k = 0;
  uint32_t bit = b->depth < 32 ? 0x80000000u >> b->depth : 0;
  while (k < b->count && !(b->entries[k].hash & bit)) ++k;
  return k;
}

// Splits the fixed, writable bucket at entry k; releases the new page.
void ph_split(PageHash* t, HashPage* b, uint16_t k) {
  // From here until the directory slots are set, the chain, the prefixes and the directory
  // disagree with each other, so no other task may run. The caller keeps b fixed and must release
  // it.
  sched_enter_exclusive();
  uint8_t* np = page_new(PAGE_SLOT_BASE(PAGE_SLOT(b->page_id)));
  HashPage* n = ph_page(np);
  n->kind = static_cast<uint8_t>((n->kind & (PAGE_FLAG_REUSE | PAGE_FLAG_CURRENT)) | PAGE_KIND_HASH);
  n->zero18 = b->zero18;
  n->prev = b->page_id;
  n->next = b->next;
  // The old successor gets its back link while b->next still names it; the next line overwrites
  // that id.
  ph_set_prev(b->next, n->page_id);
  b->next = n->page_id;
  uint16_t moved = static_cast<uint16_t>(b->count - k);
  // k may be 0 or b->count, which leaves one of the two buckets empty. Callers accept this when
  // several splits are needed before the hashes part.
  memcpy(n->entries, b->entries + k, moved * sizeof(HashEntry));
  n->count = moved;
  b->count = k;
  b->threshold = ph_threshold(b->count);
  n->threshold = ph_threshold(n->count);
  uint16_t l = b->depth;
  if (l == t->depth) {
    // Doubling copies slot i to 2i and 2i + 1. Going from the top down never overwrites a slot
    // still to be read, because both targets lie at or above i, and slot 0 is read before it is
    // rewritten.
    for (uint32_t i = (1u << t->depth); i-- > 0;) {
      PageId v = chain_map_lookup(t->root, i, 1);
      chain_map_store(t->root, 2 * i + 1, v);
      chain_map_store(t->root, 2 * i, v);
    }
    // No bucket has the new, larger depth yet; the two buddies are counted below, once their depth
    // has been raised.
    t->full_count = 0;
    ++t->depth;
  }
  uint32_t p = b->prefix;
  b->prefix = 2 * p;
  b->depth = static_cast<uint16_t>(l + 1);
  n->prefix = 2 * p + 1;
  n->depth = static_cast<uint16_t>(l + 1);
  if (l + 1 == t->depth) t->full_count += 2;
  // Only the new page's half needs new slots, as the lower half already points to b. Splitting
  // prefix 1 of depth 1 under a directory of depth 3 gives the new page prefix 3 and slots 6 and
  // 7, while b keeps 4 and 5.
  ph_point_slots(t, n->prefix, n->depth, n->page_id);
  page_release_changed(np);
  sched_leave_exclusive();
}

// Halves the directory while no bucket is at full depth.
void ph_halve(PageHash* t) {
  while (t->full_count == 0 && t->depth > 0) {
    --t->depth;
    uint32_t slots = 1u << t->depth;
    // Going upward is what makes this work in place: slot i is written after 2i and 2i + 1 have
    // been read, and later rounds read only higher slots. Slots from the new size up keep old
    // values, but ph_slot cannot produce them at the smaller depth.
    for (uint32_t i = 0; i < slots; ++i) {
      PageId a = chain_map_lookup(t->root, 2 * i, 1), b = chain_map_lookup(t->root, 2 * i + 1, 1);
      if (a != b) engine_assert_fail(51500);
      chain_map_store(t->root, i, a);
    }
    uint32_t full = 0;
    // Slot 0 belongs to the first bucket of the chain at any depth, so this walk reaches every
    // bucket. If none has the new depth either, the count stays 0 and the outer loop halves again.
    for (PageId id = chain_map_lookup(t->root, 0, 1); id;) {
      uint8_t* p = page_fix_read(id);
      if (ph_page(p)->depth == t->depth) ++full;
      id = ph_page(p)->next;
      page_release(p);
    }
    t->full_count = full;
  }
}

// Merges the fixed, writable bucket with its buddy while both fit in one
// page; returns the kept page (still fixed and writable; the other is freed).
HashPage* ph_merge(PageHash* t, HashPage* b) {
  sched_enter_exclusive();
  for (;;) {
    // An empty bucket always passes this test, since its count of 0 cannot exceed the threshold.
    // Depth 0 means it is the only bucket and has no buddy.
    if (b->count > b->threshold || b->depth == 0) break;
    bool even = (b->prefix & 1) == 0;
    // Buddies differ only in the last prefix bit and the chain is in hash order, so prefix 4 finds
    // its buddy 5 in the next page, and 5 finds 4 in the previous one.
    PageId bid = even ? b->next : b->prev;
    if (!bid) engine_assert_fail(51501);
    uint8_t* qp = page_fix_write(bid);
    HashPage* q = ph_page(qp);
    PageBuffer* bb = cache_buffer_of(b);
    PageBuffer* qb = cache_buffer_of(qp);
    if ((q->kind & PAGE_KIND_MASK) != PAGE_KIND_HASH || bb->db_number != qb->db_number)
      engine_assert_fail(51501);
    // A different depth means the neighbour's half has been split further and is not one bucket.
    // The combined count must stay below capacity, so a merged page is never full. On refusal the
    // threshold is set anew from the present count, so a non-empty bucket is not tried again until
    // it has shrunk further.
    if (q->depth != b->depth || b->count + q->count >= ph_capacity()) {
      page_release_changed(qp);
      b->threshold = ph_threshold(b->count);
      break;
    }
    // The even buddy holds the lower hashes and is always the one kept, so appending the other's
    // entries preserves the order without sorting. The page freed may therefore be the one the
    // caller passed in, and only the returned pointer is valid afterwards.
    HashPage* keep = even ? b : q;
    HashPage* gone = even ? q : b;
    memcpy(keep->entries + keep->count, gone->entries, gone->count * sizeof(HashEntry));
    keep->count = static_cast<uint16_t>(keep->count + gone->count);
    // Must be taken before the depth is lowered, as it tells whether two buckets are leaving full
    // depth.
    bool full = keep->depth == t->depth;
    keep->prefix /= 2;
    --keep->depth;
    keep->next = gone->next;
    ph_set_prev(gone->next, keep->page_id);
    keep->threshold = ph_threshold(keep->count);
    // All slots of the widened prefix are set to the kept page before the other one is freed, so
    // the directory never names a freed page.
    ph_point_slots(t, keep->prefix, keep->depth, keep->page_id);
    page_end_change(ph_bytes(gone));
    page_free(ph_bytes(gone));
    if (full) {
      t->full_count -= 2;
      if (t->full_count == 0) ph_halve(t);
    }
    // The new threshold lies one merge step below the count, so with a nonzero step another round
    // goes on to merge only if the combined bucket is empty.
    b = keep;
  }
  sched_leave_exclusive();
  return b;
}

// Lower bound of the hash in a bucket.
uint16_t ph_lower_bound(const HashPage* p, uint32_t hash) {
  // Binary search over the half-open range lo to hi. It returns the first of several equal hashes,
  // and count when all entries are smaller, so callers must check the index before reading the
  // entry.
  uint16_t lo = 0, hi = p->count;
  while (lo < hi) {
    uint16_t mid = static_cast<uint16_t>((lo + hi) / 2);
    if (p->entries[mid].hash < hash) lo = static_cast<uint16_t>(mid + 1);
    else hi = mid;
  }
  return lo;
}

// Only this page is examined: splits go by hash bits, so entries with equal hashes are never
// spread over two buckets. The data is copied out and outlives the page fix; on a miss the page is
// released here and the cursor is finished.
int16_t ph_cursor_test(HashCursor* c) {
  HashPage* p = c->page;
  if (c->index < p->count && p->entries[c->index].hash == c->hash) {
    memcpy(c->data, p->entries[c->index].data, 8);
    return 1;
  }
  page_release(ph_bytes(p));
  c->page = nullptr;
  return 0;
}

// A page fixed only when cached (directory walk included); null otherwise.
uint8_t* ph_fix_cached(PageId id) { return id ? page_fix_if_cached(id) : nullptr; }

}  // namespace

extern "C" {

PageHash* hash_open(PageId file_or_root, int16_t create, HashSearchFn search, HashVisitFn visit) {
  auto* t = static_cast<PageHash*>(mem_alloc_default(sizeof(PageHash)));
  memset(t, 0, sizeof *t);
  t->search = search;
  t->visit = visit;
  if (create) {
    PageId file = PAGE_SLOT_BASE(PAGE_SLOT(file_or_root));
    uint8_t* p = page_new(file);
    HashPage* b = ph_page(p);
    b->kind = static_cast<uint8_t>((b->kind & (PAGE_FLAG_REUSE | PAGE_FLAG_CURRENT)) | PAGE_KIND_HASH);
    // The id is saved because the page must not be touched once it has been released.
    PageId first = b->page_id;
    page_release_changed(p);
    t->root = chain_map_new_leaf(file);
    chain_map_store(t->root, 0, first);
    t->full_count = 1;
    return t;
  }
  t->root = file_or_root;
  // Depth and count are recovered from the buckets alone. The deepest one sets the directory
  // depth, and each deeper find restarts the count: local depths 1, 2, 2 end with depth 2 and two
  // full-depth buckets.
  for (PageId id = chain_map_lookup(t->root, 0, 1); id;) {
    uint8_t* p = page_fix_read(id);
    uint16_t l = ph_page(p)->depth;
    if (l > t->depth) {
      t->depth = l;
      t->full_count = 0;
    }
    if (l == t->depth) ++t->full_count;
    id = ph_page(p)->next;
    page_release(p);
  }
  return t;
}

PageId hash_root(const PageHash* table) { return table->root; }

void hash_destroy(PageHash* table) {
  if (!table) return;
  if (table->root < PAGE_ID_TEMP_BASE) {
    // The first bucket's id has to be fetched before the directory is released, because afterwards
    // nothing else leads to the chain. In the same way, each next link is read before its page is
    // freed.
    PageId id = chain_map_lookup(table->root, 0, 1);
    chain_release_tree(table->root);
    while (id) {
      uint8_t* p = page_fix_read(id);
      id = ph_page(p)->next;
      page_free(p);
      sched_switch_check(0);
    }
  }
  mem_free(table);
}

Status hash_insert(PageHash* t, uint32_t hash, const uint8_t* data) {
  const uint16_t e = ph_capacity();
  HashPage* b = ph_fix_bucket_write(t, hash);
  // A full bucket whose entries share their top 16 bits stays full; a hash
  // outside that prefix gets its own bucket by splitting toward it.
  while (b->count >= e) {
    if ((hash >> 16) == (b->entries[0].hash >> 16) || b->depth >= HASH_MAX_DEPTH) {
      page_release_changed(ph_bytes(b));
      return HASH_STATUS_FULL;
    }
    // The split may put every old entry on one side. The bucket is then looked up again, because
    // the hash may now belong to the new page, and the loop repeats until there is room.
    ph_split(t, b, ph_split_point(b));
    page_release_changed(ph_bytes(b));
    b = ph_fix_bucket_write(t, hash);
  }
  uint16_t at = 0;
  if (t->search(b, hash, data, &at)) {
    page_release_changed(ph_bytes(b));
    return HASH_STATUS_DUPLICATE;
  }
  // The loop above guarantees a free entry, so moving the tail up by one stays inside the page.
  memmove(b->entries + at + 1, b->entries + at, (b->count - at) * sizeof(HashEntry));
  b->entries[at].hash = hash;
  memcpy(b->entries[at].data, data, 8);
  ++b->count;
  if (b->threshold < ph_merge_ceiling()) ++b->threshold;
  // A bucket that has just become full is split at once, so later inserts normally find room. If
  // both sides receive entries, one split is enough.
  while (b->count == e) {
    uint16_t k = ph_split_point(b);
    if (k > 0 && k < e) {
      if (b->depth < HASH_MAX_DEPTH) ph_split(t, b, k);
      break;
    }
    // Every entry lies on one side of the split bit. Since the entries are sorted, equal top 16
    // bits in the first and last mean that no split within the depth limit can part them, and the
    // bucket stays full. Otherwise an empty buddy is split off and the next bit is tried.
    if ((b->entries[0].hash >> 16) == (b->entries[e - 1].hash >> 16)) break;
    ph_split(t, b, k);
    page_release_changed(ph_bytes(b));
    b = ph_fix_bucket_write(t, hash);
  }
  page_release_changed(ph_bytes(b));
  return 0;
}

Status hash_update(PageHash* t, uint32_t hash, const uint8_t* data) {
  HashPage* b = ph_fix_bucket_write(t, hash);
  uint16_t at = 0;
  Status s = HASH_STATUS_NO_ENTRY;
  if (t->search(b, hash, data, &at)) {
    memcpy(b->entries[at].data, data, 8);
    s = 0;
  }
  page_release_changed(ph_bytes(b));
  return s;
}

Status hash_delete(PageHash* t, uint32_t hash, const uint8_t* key_data) {
  HashPage* b = ph_fix_bucket_write(t, hash);
  uint16_t at = 0;
  if (!t->search(b, hash, key_data, &at)) {
    page_release_changed(ph_bytes(b));
    return HASH_STATUS_NO_ENTRY;
  }
  memmove(b->entries + at, b->entries + at + 1, (b->count - at - 1) * sizeof(HashEntry));
  --b->count;
  // The merge may free b and return its buddy, so the result replaces b before the release.
  b = ph_merge(t, b);
  page_release_changed(ph_bytes(b));
  return 0;
}

int16_t hash_cursor_first(PageHash* t, uint32_t hash, HashCursor* c, int16_t must_exist) {
  c->page = nullptr;
  c->hash = hash;
  c->index = 0;
  memset(c->data, 0, sizeof c->data);
  PageId id = chain_map_lookup(t->root, ph_slot(t, hash), must_exist);
  // A return of 1 with c->page null means the entry could not be determined, not that it was
  // found; a caller passing must_exist 0 has to look at the page pointer.
  if (id == MAP_LOOKUP_FAILED) return 1;
  if (!id) engine_assert_fail(51502);
  uint8_t* p = must_exist ? page_fix_read(id) : page_fix_read_or_null(id);
  if (!p) return 1;
  c->page = ph_page(p);
  c->index = ph_lower_bound(c->page, hash);
  return ph_cursor_test(c);
}

int16_t hash_cursor_first_cached(PageHash* t, uint32_t hash, HashCursor* c) {
  c->page = nullptr;
  c->hash = hash;
  c->index = 0;
  memset(c->data, 0, sizeof c->data);
  // The directory walk of chain_map_lookup, through cached pages only.
  uint32_t index = ph_slot(t, hash);
  uint8_t* p = ph_fix_cached(t->root);
  for (;;) {
    if (!p) return -1;
    MapPage* m = reinterpret_cast<MapPage*>(p);
    uint32_t rel = index - m->base;
    PageId r = 0;
    // An index below the page's base wraps to a huge rel and fails the limit test, leaving r at 0.
    // In an inner page each entry stands for span slots, so with span 100, rel 250 selects entry
    // 2.
    if (rel <= m->limit) r = m->span == 1 ? m->entries[rel] : m->entries[rel / m->span];
    bool leaf = m->span == 1;
    // Further down the index counts from this page's base, and the next page subtracts its own
    // base from that.
    if (!leaf) index = rel;
    page_release(p);
    if (!r) engine_assert_fail(51502);
    p = ph_fix_cached(r);
    // After a leaf, the page just fixed is the bucket itself and no longer a directory page.
    if (leaf) break;
  }
  if (!p) return -1;
  c->page = ph_page(p);
  c->index = ph_lower_bound(c->page, hash);
  return ph_cursor_test(c);
}

int16_t hash_cursor_next(HashCursor* c) {
  // A cursor that has run out holds no page, so further calls keep returning 0.
  if (!c->page) return 0;
  ++c->index;
  return ph_cursor_test(c);
}

void hash_cursor_close(HashCursor* c) {
  if (c->page) page_release(ph_bytes(c->page));
  c->page = nullptr;
}

void hash_sweep(PageHash* t, void* context) {
  // The sweep goes through the hash range in order; after a switch it goes
  // on with the bucket of the first hash it has not swept yet.
  uint64_t from = 0;
  while (from <= 0xFFFFFFFFull) {
    uint32_t h = static_cast<uint32_t>(from);
    HashPage* b = ph_fix_bucket_write(t, h);
    for (;;) {
      uint16_t kept = 0;
      // Kept entries slide down in place, which preserves their order for the binary search.
      for (uint16_t i = 0; i < b->count; ++i) {
        if (t->visit(b->entries[i].data, context)) continue;
        if (kept != i) b->entries[kept] = b->entries[i];
        ++kept;
      }
      b->count = kept;
      uint16_t depth = b->depth;
      HashPage* m = ph_merge(t, b);
      // After a merge the page also holds the buddy's entries, so the whole page is visited again.
      // Some entries can thus be visited more than once in a sweep, and the visit routine must
      // tolerate that.
      bool merged = m != b || m->depth != depth;
      b = m;
      if (!merged) break;
    }
    // The next start is the first hash past this bucket: prefix 5 at depth 3 gives 6 << 29 =
    // 0xC0000000. It is computed before the release, and the task switch below happens with no
    // page held.
    from = b->depth ? (static_cast<uint64_t>(b->prefix) + 1) << (32 - b->depth) : 0x100000000ull;
    page_release_changed(ph_bytes(b));
    sched_switch_check(0);
  }
}

}  // extern "C"

// ---- The estimates table ------------------------------------------------------------

namespace {

constexpr uint32_t kEstColumnFactor = 0x3EF8197B;
constexpr uint32_t kEstValueFactor = 0x43551CF3;
constexpr uint32_t kEstNullHash = 0x2343ACCE;

#pragma pack(push, 1)
struct EstEntry {
  uint8_t kind;
  uint8_t zero;
  uint16_t estimate;
  uint32_t sequence;
};
#pragma pack(pop)
static_assert(sizeof(EstEntry) == 8, "estimate entry");

// Folds in four bytes at a time as a little-endian word, then the remaining one to three bytes
// singly, wrapping modulo 2^32. With n = 0 the pointer is not read, so it may be null, and the
// result is the start value.
uint32_t est_bytes_hash(const uint8_t* p, uint32_t n) {
  uint32_t h = kEstValueFactor, i = 0;
  for (; i + 4 <= n; i += 4)
    h = 5 * h + (p[i] | (uint32_t{p[i + 1]} << 8) | (uint32_t{p[i + 2]} << 16) | (uint32_t{p[i + 3]} << 24));
  for (; i < n; ++i) h = 5 * h + p[i];
  return h;
}

// Equal keys are the same entry: lower bound by hash.
int16_t est_search(const HashPage* page, uint32_t hash, const uint8_t*, uint16_t* index) {
  *index = ph_lower_bound(page, hash);
  // The data argument is ignored, so two column and value pairs whose keys collide share one
  // estimate.
  return *index < page->count && page->entries[*index].hash == hash;
}

struct EstSweep {
  uint32_t mark;
  uint16_t base;
};

int16_t est_visit(uint8_t* data, void* context) {
  auto* c = static_cast<EstSweep*>(context);
  EstEntry e;
  memcpy(&e, data, sizeof e);
  // Drops an entry that was first stored before the mark or whose estimate is below the base.
  return e.sequence < c->mark || e.estimate < c->base;
}

HashEstimates* est_of(Database* db) { return static_cast<HashEstimates*>(db->estimates); }

}  // namespace

extern "C" {

uint32_t hash_est_value_hash(const Value* v) {
  if (!v || (v->state & VAL_NULL)) return kEstNullHash;
  switch (v->type->code) {
    // The sign extension makes a 16-bit -1 hash like the 32-bit pattern 0xFFFFFFFF in the next
    // case.
    case 1: return static_cast<uint32_t>(static_cast<int32_t>(v->d.i16)) ^ kEstValueFactor;
    case 2:
    case 6: return v->d.u32 ^ kEstValueFactor;
    case 4: return v->d.u32;
    case 3:
    case 15:
    case 16: return v->d.data ? est_bytes_hash(v->d.data, v->d.data[0] + 2u) : kEstNullHash;
    case 7: case 8: case 9: case 10: case 11: case 12: {
      // The bytes after the length byte (of a long text, its first 255).
      const uint8_t* p = v->d.data;
      return p ? est_bytes_hash(p + 1, p[0]) : est_bytes_hash(nullptr, 0);
    }
    case 19: return est_bytes_hash(v->d.data, 5);
    case 18: return 0;
    default: return est_bytes_hash(v->d.data, v->d.data ? type_data_length(const_cast<Value*>(v)) : 0);
  }
}

uint32_t hash_est_key(uint16_t column_id, const Value* value) {
  uint32_t key = column_id * kEstColumnFactor;
  // A null pointer leaves the plain column key, whereas a Value in the NULL state is hashed and
  // gets an entry of its own.
  if (value) key ^= hash_est_value_hash(value) * kEstValueFactor;
  return key;
}

// Rises quickly and falls slowly: from 80, observing 160 gives 160 - 80/8 = 150, while from 160,
// observing 80 gives 160 - 80/8 = 150 only if lowering is allowed. The division truncates, so a
// rise of less than 8 is taken whole and a fall of less than 8 changes nothing. An estimate of 0
// counts as not yet set.
uint16_t hash_est_running(uint16_t e, uint16_t o, int16_t may_lower) {
  if (e == 0) return o;
  if (o > e) return static_cast<uint16_t>(o - (o - e) / 8);
  if (may_lower) return static_cast<uint16_t>(e - (e - o) / 8);
  return e;
}

void hash_est_create(Database* db) {
  HashEstimates* est = est_of(db);
  if (est) {
    // This frees the old table's control record as well, while the HashEstimates record is kept
    // and refilled below.
    hash_destroy(est->table);
  } else {
    est = static_cast<HashEstimates*>(mem_alloc_default(sizeof(HashEstimates)));
    db->estimates = est;
  }
  est->table = hash_open(PAGE_SLOT_BASE(SLOT_DATABASE), 1, est_search, est_visit);
  est->base = 10;
  est->counter = 0;
  est->mark = 0;
}

void hash_est_adopt(Database* db, PageId root, uint16_t base, uint32_t counter) {
  hash_est_close(db);
  auto* est = static_cast<HashEstimates*>(mem_alloc_default(sizeof(HashEstimates)));
  est->table = hash_open(root, 0, est_search, est_visit);
  est->base = base;
  est->counter = counter;
  // The mark is rebuilt from the counter: 9500 gives 500, and a counter up to 9000 gives 0. That
  // is about the distance hash_est_store leaves after a sweep.
  est->mark = counter > 9000 ? counter - 9000 : 0;
  db->estimates = est;
}

void hash_est_close(Database* db) {
  HashEstimates* est = est_of(db);
  if (!est) return;
  // Uses mem_free and not hash_destroy, so the table's pages stay in the file and can be adopted
  // again by their root.
  mem_free(est->table);
  mem_free(est);
  db->estimates = nullptr;
}

void hash_est_store(uint16_t column_id, const Value* value, uint16_t observed, int16_t force) {
  HashEstimates* est = est_of(db_current);
  if (!est) return;
  uint32_t key = hash_est_key(column_id, value);
  HashCursor c;
  if (hash_cursor_first(est->table, key, &c, 1)) {
    EstEntry e;
    memcpy(&e, c.data, sizeof e);
    // Closed before the update so that this cursor does not still hold the bucket when hash_update
    // makes it writable; the entry was already copied out.
    hash_cursor_close(&c);
    if (observed > e.estimate || force) {
      // Only the estimate changes. The sequence number stays, so an entry ages from its first
      // store, however often it is updated.
      e.estimate = observed;
      hash_update(est->table, key, reinterpret_cast<uint8_t*>(&e));
    }
  } else {
    EstEntry e{static_cast<uint8_t>(value ? EST_KIND_VALUE : EST_KIND_COLUMN), 0, observed, ++est->counter};
    hash_insert(est->table, key, reinterpret_cast<uint8_t*>(&e));
  }
  // With the mark at 0, the first sweep comes when the counter reaches 10001; the mark moves to
  // 1000 and entries with sequence numbers 1 to 999 go. After that a sweep follows about every
  // 1000 new entries.
  if (est->mark + 10000 < est->counter) {
    est->mark += 1000;
    EstSweep s{est->mark, est->base};
    hash_sweep(est->table, &s);
  }
}

uint16_t hash_est_lookup(uint16_t column_id, const Value* value) {
  HashEstimates* est = est_of(db_current);
  if (!est) return 0;
  HashCursor c;
  uint16_t r = 0;
  if (hash_cursor_first(est->table, hash_est_key(column_id, value), &c, 1)) {
    EstEntry e;
    memcpy(&e, c.data, sizeof e);
    r = e.estimate;
  }
  // Works on both outcomes, because hash_cursor_first always sets the page pointer and leaves it
  // null on a miss.
  hash_cursor_close(&c);
  return r;
}

uint16_t hash_est_base(const ColumnStats* column) {
  HashEstimates* est = est_of(db_current);
  // Observations below the base are not stored by hash_est_observe, so base - 1 is the largest
  // count that leaves no entry; with base 10 this gives 9.
  return est ? static_cast<uint16_t>(est->base - 1) : column->estimate;
}

void hash_est_observe(ColumnStats* column, const Value* value, uint16_t observed, int16_t may_lower,
                      int16_t force) {
  // The running estimate is updated before the tests below, so it also follows columns that are
  // excluded and databases without a table.
  column->estimate = hash_est_running(column->estimate, observed, may_lower);
  HashEstimates* est = est_of(db_current);
  if (!est || column->exclude || (value && !(value->state & VAL_VALID)) || observed < est->base) return;
  hash_est_store(column->column_id, value, observed, force);
}

}  // extern "C"
