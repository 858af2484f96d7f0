// The page cache (contract in cache.h).
#include "engine/storage/cache.h"

#include <string.h>

#include <vector>

#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/base/sched.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/freepage.h"
#include "engine/storage/pagefmt.h"
#include "engine/storage/pagemap.h"

extern "C" {
// While this is null, cache_take_buffer has no way to win back buffers and ends in
// engine_io_failure as soon as the list is empty.
int16_t (*cache_unload_tables_hook)(void) = nullptr;
uint32_t StatisticCounters[STAT_COUNTERS];
CacheState cache_state;

// Position links a name to its counter: entry i describes StatisticCounters[i] for 0 to 55, so a
// counter added or moved here needs the same place in StatCounter.
const StatisticName statistic_names[STAT_NAMES] = {
    {"IdleCheck", "Idle I/O checked"},
    {"IdleWrite", "Idle I/O writes"},
    {"IdleChkpt", "Idle I/O checkpoints"},
    {"IdleChkTime", "Idle I/O checkpoints time"},
    {"Checkpoint", "Checkpoints"},
    {"ChkptPage", "Checkpoint log pages"},
    {"ChkptFlush", "Checkpoint flushed pages"},
    {"ExtendDBWr", "Extend database file writes"},
    {"ExtendTmWr", "Extend temporary file writes"},
    {"FreeWrtPush", "Free list write to pushable list"},
    {"FreeWrtCurr", "Free list write to current list"},
    {"CommitFile", "Commit writes to disk"},
    {"ContReq", "Continue requests"},
    {"UnschReq", "Unscheduled requests"},
    {"ActiveReq", "Active requests"},
    {"PendReq", "Pending requests detected"},
    {"Request", "Requests"},
    {"CurrRead", "Active disk read requests"},
    {"MaxRead", "Maximum active disk read requests"},
    {"CurrWrite", "Active disk write requests"},
    {"MaxWrite", "Maximum active disk write requests"},
    {"CurrIO", "Active disk read/write requests"},
    {"MaxIO", "Maximum active disk read/write requests"},
    {"CacheRead", "Cache reads"},
    {"DiskRead", "Disk reads"},
    {"DiskSyncRead", "Disk synchronous reads"},
    {"DiskWaitRead", "Disk wait for reads"},
    {"CReadTable", "Cache table reads"},
    {"CReadInLf", "Cache index leaf reads"},
    {"CReadInInt", "Cache index interior reads"},
    {"DReadTable", "Disk table reads"},
    {"DReadInLf", "Disk index leaf reads"},
    {"DReadInInt", "Disk index interior reads"},
    {"CacheWrite", "Cache writes"},
    {"DiskWrite", "Disk writes"},
    {"DiskSyncWrite", "Disk synchronous writes"},
    {"SyncWtExtend", "Synchronous writes, extending file"},
    {"SyncWtRlbk", "Synchronous writes, rollback page"},
    {"SyncWtLog", "Synchronous writes, transaction log"},
    {"SyncWtFrCurr", "Synchronous writes, current free list"},
    {"SyncWtFrPush", "Synchronous writes, pushable free list"},
    {"SyncWtChkpt", "Synchronous writes, checkpoint"},
    {"SyncWtUnkn", "Synchronous writes, unknown source"},
    {"AsyncRead", "Asynchronous reads"},
    {"AsyncWrite", "Asynchronous writes"},
    {"Async2Read", "Second request for queued page"},
    {"ReadHint", "Read hints"},
    {"HintUsed", "Read hints used"},
    {"LogWrite", "Transaction log page writes"},
    {"LogRewrite", "Transaction log page rewrites"},
    {"LogFreeCmt", "Transaction log group commits"},
    {"WaitRdOpt", "Wait for read in optimizer"},
    {"WaitRdTmp", "Wait for read in temporary table"},
    {"WaitRdSys", "Wait for read on system connection"},
    {"WaitRdCmp", "Wait for read on index full compare"},
    {"WaitRdUnkn", "Wait for read, unknown cause "},
    {"ConnReq", "Requests"},
    {"Commit", "Commits"},
    {"Rollback", "Rollbacks"},
    {"PrepStmt", "Prepared statements"},
    {"Cursor", "Declared cursors"},
    {"CursOpen", "Open cursors"},
    {"TaskSw", "Context switches"},
    {"TaskSwChk", "Context switch checks"},
    {"LastIdle", "Ticks between requests"},
    {"CurrTaskSw", "Current request context switches"},
    {"BlockedOn", "Connection blocked on"},
    {"UncmtOps", "Uncommitted operations"},
};
}

namespace {

CacheState& cs = cache_state;
constexpr uint32_t kFlushReach = 10;  // a flush run reaches this many ids on
// cache_write_page turns this value into STAT_SYNC_WT_CHKPT, which is how writes of a flush are
// told apart from other synchronous writes.
constexpr uint8_t kWriteReasonFlush = 10;

bool cache_is_db_page(const PageBuffer* b) { return b->page_id < PAGE_ID_TEMP_BASE; }
bool cache_dirty(const PageBuffer* b) { return (b->write_flags & PBW_DIRTY) != 0; }
// A dirty page the cache must write before it reuses the buffer.
bool cache_needs_write(const PageBuffer* b) { return (b->state & PB_HASHED) && cache_dirty(b); }
bool cache_in_io(const PageBuffer* b) { return (b->state & (PB_READING | PB_WRITING)) != 0; }
uint8_t cache_current_number() { return db_current ? db_current->number : DB_NONE; }

// ---- The least-recently-used list ------------------------------------------------
void cache_unlink(PageBuffer* b) {
  // Null links mark a buffer that is off the list, so a second unlink changes nothing and unfixed
  // is lowered once per buffer taken off.
  if (!b->prev || !b->next) return;  // not on the list (a buffer whose I/O failed)
  b->prev->next = b->next;
  b->next->prev = b->prev;
  b->next = b->prev = nullptr;
  --cs.unfixed;
}

// Links b in on the back side of `after` (towards the back).
void cache_link_behind(PageBuffer* after, PageBuffer* b) {
  // b must not be on the list already. The sentinel stands at both ends, so no link is null and an
  // empty list needs no case of its own.
  b->prev = after;
  b->next = after->next;
  after->next->prev = b;
  after->next = b;
  ++cs.unfixed;
}

// Behind the sentinel is the front, and behind the sentinel's prev is the back. On an empty list
// both are the sentinel itself, so the two calls then do the same.
void cache_link_front(PageBuffer* b) { cache_link_behind(&cs.lru, b); }
void cache_link_back(PageBuffer* b) { cache_link_behind(cs.lru.prev, b); }

// Takes an unfixed buffer off the list as its first fix would, without the
// first-fix check (for buffers that are being dropped).
void cache_take_off(PageBuffer* b) {
  // Further fixes just count up, because the buffer left the list with its first one.
  if (b->fix_count++ != 0) return;
  // The idle walk runs through prev, so the mark moves one step to the front, or is cleared when b
  // was the front. This has to come before cache_unlink, which sets b->prev to null.
  if (cs.idle_mark == b) cs.idle_mark = b->prev == &cs.lru ? nullptr : b->prev;
  if (cache_dirty(b) && cache_is_db_page(b) && (b->state & PB_HASHED) && cs.dirty_unfixed)
    --cs.dirty_unfixed;
  cache_unlink(b);
}

// ---- Buffers ------------------------------------------------------------------------
uint8_t* cache_chunk_end(const CacheChunk* c) { return (uint8_t*)c + c->size; }

// The highest page-aligned image that still ends inside the chunk. With 0x1000-byte pages and a
// chunk end of 0x2A300, the subtraction gives 0x29300 and the mask 0x29000, so that page ends at
// 0x2A000.
uint8_t* cache_chunk_top_page(const CacheChunk* c) {
  uintptr_t end = reinterpret_cast<uintptr_t>(cache_chunk_end(c));
  return reinterpret_cast<uint8_t*>((end - cs.page_size) & cs.page_mask);
}

// Once cache_init has carved the chunk, free_start stands just behind the last header, so stepping
// back by the number of buffers finds the first one.
PageBuffer* cache_chunk_headers(const CacheChunk* c) {
  return reinterpret_cast<PageBuffer*>(c->free_start) - c->buffers;
}

// Walks the header arrays and not the bucket chains or the list, so f may unhash, release or
// relink the buffer it is given without upsetting the walk.
template <typename F>
void cache_for_each(F f) {
  for (uint16_t i = 0; i < cs.chunk_count; ++i) {
    CacheChunk* c = cs.chunks[i];
    PageBuffer* h = cache_chunk_headers(c);
    for (uint16_t k = 0; k < c->buffers; ++k) f(&h[k]);
  }
}

void cache_count_kind(const PageBuffer* b, uint16_t table, uint16_t leaf, uint16_t interior) {
  const auto* h = reinterpret_cast<const PageHeader*>(b->data);
  switch (h->kind & PAGE_KIND_MASK) {
    case PAGE_KIND_TABLE: ++StatisticCounters[table]; break;
    case PAGE_KIND_INDEX: ++StatisticCounters[(h->kind & PAGE_FLAG_LEAF) ? leaf : interior]; break;
    default: break;
  }
}

// A dirty buffer with no change in progress becomes clean.
void cache_mark_clean(PageBuffer* b) {
  // A page with a change still open stays dirty even though it was just written, so that its final
  // contents are written again later.
  if (cache_dirty(b) && b->change_count == 0) {
    b->write_flags &= ~PBW_DIRTY;
    if (cache_is_db_page(b)) sched_io_count_add(1);
  }
}

// Takes a buffer off its page: written first when it is a dirty cached page,
// out of the hash table, fixed, without page ids or mapping.
void cache_detach(PageBuffer* b) {
  // The order matters: the write needs physical_id and cache_hash_remove finds the bucket through
  // page_id, so the ids are cleared last. The caller ends up with one fix on a buffer that lookups
  // cannot find.
  if (cache_needs_write(b)) cache_write_buffer(b);
  if (b->state & PB_HASHED) cache_hash_remove(b);
  cache_fix(b);
  b->page_id = b->physical_id = 0;
  b->state &= ~(PB_MAPPED | PB_HINTED | PB_FREE_AT_RELEASE);
  b->write_flags &= ~PBW_DIRTY;
}

// Writes a buffer through cache_io, holding a fix for the transfer.
void cache_io_write(PageBuffer* b) {
  // cache_io_done gives this fix back and puts the buffer on the list again if no other fix is
  // held. Its place there may differ from the one it had.
  cache_fix(b);
  b->state |= PB_WRITING;
  cache_io(cache_file_of(b), b);
}

// The cached, dirty, idle buffer of the same database and slot at id, or null.
PageBuffer* cache_flush_neighbour(const PageBuffer* from, PageId id) {
  // Adding to or subtracting from an id could cross into the numbers of another file, so a
  // neighbour must have the same slot. cache_lookup searches the current database, which therefore
  // has to be the one of `from`.
  if (PAGE_SLOT(id) != PAGE_SLOT(from->page_id)) return nullptr;
  PageBuffer* c = cache_lookup(id);
  return c && cache_dirty(c) && !cache_in_io(c) ? c : nullptr;
}

// Writes the run of neighbouring dirty pages that holds b, upwards; the
// number written.
uint32_t cache_flush_run(PageBuffer* b) {
  PageBuffer* start = b;
  for (bool moved = true; moved;) {
    moved = false;
    // The second bound keeps start->page_id - k from going below page number 0 of the file.
    for (uint32_t k = 1; k <= kFlushReach && k <= PAGE_NUMBER(start->page_id); ++k) {
      if (PageBuffer* c = cache_flush_neighbour(start, start->page_id - k)) {
        start = c;
        moved = true;
        break;
      }
    }
  }
  uint32_t written = 0;
  for (PageBuffer* c = start; c;) {
    cache_io_write(c);
    ++written;
    PageBuffer* next = nullptr;
    // The search goes strictly upwards from the page just written, so the run ends even if a page
    // with an open change stays dirty after its write.
    for (uint32_t k = 1; k <= kFlushReach && !next; ++k)
      next = cache_flush_neighbour(c, c->page_id + k);
    c = next;
  }
  return written;
}

// The buffer of each page image by its place, when the chunks lie close
// together (kept beside the cache's records, made by cache_init): the slot of
// a page is its distance from the lowest page image in pages.  A place that
// is no page image, or chunks spread too far, leave the chunk search.
struct PageIndex {
  std::vector<PageBuffer*> by_place;
  uintptr_t base = 0;
  uint8_t exponent = 0;
  void clear() {
    by_place.clear();
    base = 0;
  }
  PageBuffer* find(const void* data) const {
    // An address below base wraps to a very large distance and fails the size test like one above
    // the top. The shift drops the offset within the page, so a pointer into the middle of an
    // image finds its buffer too.
    uintptr_t at = reinterpret_cast<uintptr_t>(data) - base;
    size_t i = at >> exponent;
    return i < by_place.size() ? by_place[i] : nullptr;
  }
};
PageIndex page_index;

// Binary search in the half-open range lo to hi, which relies on cs.chunks being sorted by
// address. Returns null for an address that lies in no chunk.
CacheChunk* cache_find_chunk(const void* data) {
  uint16_t lo = 0, hi = cs.chunk_count;
  auto p = reinterpret_cast<uintptr_t>(data);
  while (lo < hi) {
    uint16_t mid = static_cast<uint16_t>((lo + hi) / 2);
    CacheChunk* c = cs.chunks[mid];
    auto start = reinterpret_cast<uintptr_t>(c);
    if (p < start) hi = mid;
    else if (p >= start + c->size) lo = static_cast<uint16_t>(mid + 1);
    else return c;
  }
  return nullptr;
}

}  // namespace

extern "C" {

void cache_set_memory_list(CacheChunk* chunks) { cs.chunk_list = chunks; }
CacheChunk* cache_memory_list(void) { return cs.chunk_list; }

Database* cache_switch_database(const PageBuffer* b) {
  Database* previous = db_current;
  // A buffer whose number names no entry of db_table leaves db_current as it is. The caller can
  // still assign the returned value back without a test.
  if (b->db_number < db_table_count && db_table[b->db_number]) db_current = db_table[b->db_number];
  return previous;
}

void cache_reset(void) {
  page_index.clear();
  CacheChunk* list = cs.chunk_list;
  // The null bucket pointer left by this makes cache_lookup answer null until cache_init runs
  // again. The sentinel must then point to itself, since that is what an empty list looks like.
  memset(&cs, 0, sizeof cs);
  cs.chunk_list = list;
  cs.lru.next = cs.lru.prev = &cs.lru;
}

// The page size, its exponent and its mask must be set in cache_state beforehand; they and the
// chunk list are carried over the memset. Each chunk's free_start must point at its first unused
// byte, because the tables and headers are laid out from there.
void cache_init(void) {
  CacheChunk* list = cs.chunk_list;
  uint16_t size = cs.page_size;
  uint8_t exponent = cs.page_exponent;
  uint32_t mask = cs.page_mask;
  memset(&cs, 0, sizeof cs);
  cs.chunk_list = list;
  cs.page_size = size;
  cs.page_exponent = exponent;
  cs.page_mask = mask;
  cs.lru.next = cs.lru.prev = &cs.lru;
  page_index.clear();
  // 1. The chunk array, sorted by address, and the free bytes.
  uint16_t count = 0;
  for (CacheChunk* c = list; c; c = c->next) ++count;
  if (!count) return;
  CacheChunk* lowest = list;
  for (CacheChunk* c = list; c; c = c->next)
    if (c < lowest) lowest = c;
  // The cache's own tables live in the chunks: the lowest one gives 4 bytes for the count and 4
  // for each chunk pointer. Three chunks thus take 16 bytes, which free_start skips once the array
  // is filled.
  auto* counted = reinterpret_cast<uint16_t*>(lowest->free_start);
  *counted = count;
  cs.chunks = reinterpret_cast<CacheChunk**>(lowest->free_start + 4);
  cs.chunk_count = count;
  uint16_t n = 0;
  uint32_t free_bytes = 0;
  for (CacheChunk* c = list; c; c = c->next) {
    uint16_t i = n++;
    // Insertion sort in place: chunks handed over as 0x30000, 0x10000, 0x20000 give first 0x30000
    // alone, then 0x10000 before it, then 0x20000 between the two.
    while (i > 0 && cs.chunks[i - 1] > c) {
      cs.chunks[i] = cs.chunks[i - 1];
      --i;
    }
    cs.chunks[i] = c;
  }
  lowest->free_start += 4 + 4 * count;
  for (CacheChunk* c = list; c; c = c->next)
    free_bytes += static_cast<uint32_t>(cache_chunk_end(c) - c->free_start);
  // 2. The hash table at the start of the first chunk's free space.
  uint32_t room = static_cast<uint32_t>(cache_chunk_end(cs.chunks[0]) - cs.chunks[0]->free_start) / 4;
  uint32_t pages = free_bytes / size;
  uint32_t buckets = 1;
  // Looks for a power of two that covers the pages, cut down to what fits. For 100 pages and ample
  // room the result is 128. With room for 50 it doubles up to 64, finds that too large and settles
  // on 32.
  while (buckets < pages) {
    if (buckets > room) {
      buckets /= 2;
      break;
    }
    buckets *= 2;
  }
  while (buckets > room && buckets > 1) buckets /= 2;
  cs.buckets = reinterpret_cast<PageBuffer**>(cs.chunks[0]->free_start);
  memset(cs.buckets, 0, buckets * sizeof(PageBuffer*));
  cs.chunks[0]->free_start += buckets * sizeof(PageBuffer*);
  // A valid mask because the bucket count is a power of two: 128 buckets give 0x7F.
  cs.hash_mask = static_cast<uint16_t>(buckets - 1);
  // 3. Carving: page images downwards from the top, headers upwards.
  for (uint16_t i = 0; i < count; ++i) {
    CacheChunk* c = cs.chunks[i];
    uint8_t* top = cache_chunk_top_page(c);
    auto* headers = reinterpret_cast<PageBuffer*>(c->free_start);
    uint16_t k = 0;
    // Step k asks whether k + 1 headers still end at or below the image k pages under the top.
    // With 0x1000-byte pages, top 0x29000 and headers from 0x20100, the image for k = 8 is 0x21000
    // and the one for k = 9 would be 0x20000, below the headers, so k stops at 9 if nine headers
    // fit under 0x21000.
    while (reinterpret_cast<uint8_t*>(headers + k + 1) <= top - static_cast<uint32_t>(k) * size &&
           top - static_cast<uint32_t>(k) * size >= reinterpret_cast<uint8_t*>(c))
      ++k;
    c->buffers = k;
    c->free_start = reinterpret_cast<uint8_t*>(headers + k);
    for (uint16_t j = 0; j < k; ++j) {
      PageBuffer* b = &headers[j];
      memset(b, 0, sizeof *b);
      // Images rise in the same order as headers: of 9 buffers, header 0 gets the image 8 pages
      // below top and header 8 gets top itself. cache_buffer_of computes header numbers from this
      // order.
      b->data = top - static_cast<uint32_t>(k - 1 - j) * size;
      b->db_number = DB_NONE;
      // One fix is set so that cache_release can take it away again and do the linking and
      // counting. The buffer is not hashed, so it goes to the back, and the one carved last is the
      // first to be taken.
      b->fix_count = 1;
      cache_release(b);
    }
    cs.total_buffers = static_cast<uint16_t>(cs.total_buffers + k);
  }
  // 4. The index of the page images by place.
  uintptr_t low = UINTPTR_MAX, high = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const CacheChunk* c = cs.chunks[i];
    // A chunk too small for a buffer has no h[0] to measure.
    if (!c->buffers) continue;
    PageBuffer* h = cache_chunk_headers(c);
    uintptr_t first = reinterpret_cast<uintptr_t>(h[0].data);
    uintptr_t last = reinterpret_cast<uintptr_t>(h[c->buffers - 1].data) + size;
    if (first < low) low = first;
    if (last > high) high = last;
  }
  // Limits the index to four places per buffer plus 64, so 100 buffers allow 464. If the chunks
  // lie further apart, by_place stays empty and cache_buffer_of uses the chunk search.
  if (high > low && ((high - low) >> exponent) <= 4u * cs.total_buffers + 64u) {
    page_index.base = low;
    page_index.exponent = exponent;
    page_index.by_place.assign((high - low) >> exponent, nullptr);
    for (uint16_t i = 0; i < count; ++i) {
      const CacheChunk* c = cs.chunks[i];
      PageBuffer* h = cache_chunk_headers(c);
      for (uint16_t j = 0; j < c->buffers; ++j)
        page_index.by_place[(reinterpret_cast<uintptr_t>(h[j].data) - low) >> exponent] = &h[j];
    }
  }
}

PageBuffer* cache_lookup(PageId id) {
  if (!cs.buckets) return nullptr;
  uint8_t n = cache_current_number();
  // Only the low 16 bits of the id choose the bucket: with mask 0x7F, id 0x10085 goes to bucket 5.
  // Equal ids of different databases share a chain, which is why the database number is compared
  // as well.
  for (PageBuffer* b = cs.buckets[(id & 0xFFFF) & cs.hash_mask]; b; b = b->hash_link)
    if (b->page_id == id && b->db_number == n) return b;
  return nullptr;
}

PageBuffer* cache_lookup_fix(PageId id) {
  PageBuffer* b = cache_lookup(id);
  if (b) cache_fix(b);
  return b;
}

void cache_fix(PageBuffer* b) {
  // A change may be open only while a fix is held, so an unfixed buffer with a change count stops
  // the engine.
  if (b->fix_count == 0 && b->change_count != 0) engine_assert_fail(50204);
  cache_take_off(b);
}

// The caller must hold a fix. When the last one goes, a forced write comes first, then a requested
// freeing of the page, and last the place on the list: front for a cached page, back for a buffer
// without one.
void cache_release(PageBuffer* b) {
  if (--b->fix_count != 0) return;
  if (b->write_flags & PBW_FORCE) cache_write_buffer(b);
  if (b->state & PB_FREE_AT_RELEASE) {
    // The page goes back to its file without being written.
    Database* previous = cache_switch_database(b);
    // While free_page runs, the buffer is neither hashed nor on the list, so it can be neither
    // looked up nor taken for reuse. Its page_id has to last until the slot and number have been
    // read from it.
    if (b->state & PB_HASHED) cache_hash_remove(b);
    DbFile* file = dbfile_slot(PAGE_SLOT(b->page_id));
    const auto* h = reinterpret_cast<const PageHeader*>(b->data);
    // The page returns to its own file under its own number; a page mapped
    // to the write file keeps its write-file copy recorded in the map.
    uint32_t number = PAGE_NUMBER(b->page_id);
    if (h->kind & PAGE_FLAG_REUSE) number |= FREE_REUSE_BIT;
    int16_t pushable = (h->kind & PAGE_KIND_MASK) != PAGE_KIND_FREE &&
                       !free_bitmap_needs_save(file, b->page_id);
    free_page(file, number, 0, pushable);
    db_current = previous;
    b->page_id = b->physical_id = 0;
    // Clearing the state drops PB_HASHED too, so the now empty buffer takes the branch below and
    // goes to the back.
    b->state = 0;
    b->write_flags = 0;
    b->change_count = 0;
  }
  if (!(b->state & PB_HASHED)) {
    cache_link_back(b);
    return;
  }
  if (cache_dirty(b) && cache_is_db_page(b)) {
    ++cs.dirty_unfixed;
    // Later releases go in front of the mark, so a walk from it towards the front also meets pages
    // dirtied after it was set.
    if (!cs.idle_mark) cs.idle_mark = b;
  }
  cache_link_front(b);
}

// Returns the buffer with one fix for the caller, or null with no fix held. Null comes back for a
// hint, whether or not the page was cached, and for a page that the file's page map reports as
// absent. db_current must be set, since the page is sought in that database's files.
PageBuffer* cache_read_page(PageId id, int16_t mode) {
  ++StatisticCounters[STAT_CACHE_READ];
  PageBuffer* b = cache_lookup_fix(id);
  if (b) {
    if (mode == 2) {
      cache_release(b);
      return nullptr;
    }
    if (cache_in_io(b)) ++StatisticCounters[STAT_ASYNC2_READ];  // the wait returns at once
    if (b->state & PB_HINTED) {
      b->state &= ~PB_HINTED;
      ++StatisticCounters[STAT_HINT_USED];
    }
    cache_count_kind(b, STAT_CREAD_TABLE, STAT_CREAD_IN_LF, STAT_CREAD_IN_INT);
    return b;
  }
  b = cache_take_buffer();
  b->page_id = b->physical_id = id;
  b->db_number = cache_current_number();
  uint16_t slot = PAGE_SLOT(id);
  if (slot >= db_current->slot_count || db_current->files[slot]->handle < 0)
    engine_assert_fail(50242);
  DbFile* file = db_current->files[slot];
  // The map has three answers: 0xFFFFFFFF means there is no page to read, 0 means the page is read
  // from its own place, and another value is the id to read from instead, possibly in another
  // file. page_id keeps the logical id, so lookups do not notice the mapping.
  if (file->page_map_root) {
    PageId mapped = chain_map_lookup(file->page_map_root, PAGE_NUMBER(id), mode == 1 ? 1 : 0);
    if (mapped == 0xFFFFFFFFu) {
      b->state &= ~PB_HASHED;
      b->page_id = b->physical_id = 0;
      cache_release(b);
      return nullptr;
    }
    if (mapped) {
      b->physical_id = mapped;
      b->state |= PB_MAPPED;
      file = db_current->files[PAGE_SLOT(mapped)];
    }
  }
  // A second fix for the transfer. cache_take_buffer left one, this makes two, and cache_io_done
  // returns it to the one the caller receives.
  ++b->fix_count;
  b->state = static_cast<uint8_t>((b->state | PB_READING) & ~PB_HINTED);
  if (mode == 2) {
    ++StatisticCounters[STAT_READ_HINT];
    b->state |= PB_HINTED | PB_REPLACED;
  }
  cache_io(file, b);
  // The page becomes findable only now that its image has been read.
  cache_hash_insert(b);
  // cache_io has already cleared PB_READING through cache_io_done, so it is the hint that ends
  // here. Its page stays cached at the front, and the next ordinary read counts it as a hint used.
  if (mode == 2 || (b->state & PB_READING)) {
    cache_release(b);
    return nullptr;
  }
  return b;
}

PageBuffer* cache_fix_read(PageId id) {
  PageBuffer* b = cache_read_page(id, 0);
  if (b) {
    PageId own;
    memcpy(&own, b->data, sizeof own);
    // A page starts with its own id. The comparison is with the logical id asked for, so a page
    // read from a mapped place must carry its logical id as well.
    if (own != id) engine_assert_fail(50213);
  }
  return b;
}

// Returns a buffer with one fix, no page id and no hash entry. On an empty list the hook is called
// until a buffer comes back, and engine_io_failure follows once it reports nothing freed.
PageBuffer* cache_take_buffer(void) {
  while (cs.lru.next == &cs.lru)
    if (!cache_unload_tables_hook || !cache_unload_tables_hook()) engine_io_failure(STATUS(28806, 34));
  PageBuffer* cand = cs.lru.prev;
  // Goes from the back towards the front and stops at a buffer that needs no write, or at the
  // front one, which cache_detach writes if it must. With two dirty buffers at the back and a
  // clean one before them, both are written and the clean one is taken.
  while (cache_needs_write(cand) && cand != cs.lru.next) {
    // Read before the write, because cache_io_done links the written buffer in again at the back
    // and so changes its prev.
    PageBuffer* toward_front = cand->prev;
    if (!cs.forced_writes) {
      cand->state |= PB_REPLACED;
      cache_io_write(cand);
    }
    cand = toward_front;
  }
  cache_detach(cand);
  return cand;
}

void cache_io(DbFile* file, PageBuffer* b) {
  Database* previous = cache_switch_database(b);
  // The physical id decides the page number, so a mapped page is transferred at its mapped place
  // and not under its logical number.
  uint32_t number = PAGE_NUMBER(b->physical_id);
  if (b->state & PB_READING) {
    ++StatisticCounters[STAT_DISK_SYNC_READ];
    dbfile_read_page(b->data, file, number);
  } else {
    ++StatisticCounters[STAT_DISK_SYNC_WRITE];
    cache_write_page(b->data, file, number, b->write_flags);
  }
  cache_io_done(b);
  db_current = previous;
}

int16_t cache_write_page(uint8_t* data, DbFile* file, uint32_t page, uint8_t write_flags) {
  // A clean image counts as success without touching the file or the counters.
  if (!(write_flags & PBW_DIRTY)) return 1;
  ++StatisticCounters[STAT_DISK_SYNC_WRITE];
  uint8_t reason = conn_current ? conn_current->write_reason : 0;
  uint16_t counter;
  switch (reason) {
    case 5: counter = STAT_SYNC_WT_EXTEND; break;
    case 6: counter = STAT_SYNC_WT_RLBK; break;
    case 7: counter = STAT_SYNC_WT_LOG; break;
    case 8: counter = STAT_SYNC_WT_FR_CURR; break;
    case 9: counter = STAT_SYNC_WT_FR_PUSH; break;
    case 10: counter = STAT_SYNC_WT_CHKPT; break;
    default: counter = STAT_SYNC_WT_UNKN; break;
  }
  ++StatisticCounters[counter];
  return dbfile_write_page(data, file, page, (write_flags & PBW_FORCE) ? 1 : 0);
}

// Ends a transfer by giving back the fix that was taken for it. PB_READING or PB_WRITING must
// still be set on entry, since the state tells which kind of transfer ended.
void cache_io_done(PageBuffer* b) {
  --b->fix_count;
  if (b->state & PB_READING) {
    cache_count_kind(b, STAT_DREAD_TABLE, STAT_DREAD_IN_LF, STAT_DREAD_IN_INT);
    if (b->fix_count == 0) cache_link_front(b);
    b->state &= ~PB_READING;
    return;
  }
  if (b->fix_count == 0) {
    // A buffer written for replacement goes to the back, to be reused soon. Otherwise it goes
    // behind the idle mark, on the side that the idle walk has already left, as a clean page has
    // nothing for that walk.
    if (b->state & PB_REPLACED) cache_link_back(b);
    else if (cs.idle_mark) cache_link_behind(cs.idle_mark, b);
    else cache_link_front(b);
  }
  cache_mark_clean(b);
  b->state &= ~PB_WRITING;
  if (b->write_flags & PBW_FORCE) {
    b->write_flags &= ~(PBW_DIRTY | PBW_FORCE);
    if (cs.forced_writes) --cs.forced_writes;
  }
  b->state &= ~PB_REPLACED;
}

// Writes in place: fixes and list position stay as they are, so this also works on a buffer that
// is on the list. dirty_unfixed is not lowered here, so cache_idle_write does that itself.
void cache_write_buffer(PageBuffer* b) {
  Database* previous = cache_switch_database(b);
  DbFile* file = cache_file_of(b);
  if (cs.forced_writes) dbfile_commit(file);
  cache_write_page(b->data, file, PAGE_NUMBER(b->physical_id), b->write_flags);
  cache_mark_clean(b);
  b->write_flags &= ~PBW_FORCE;
  db_current = previous;
}

// With flag 0 it just reports how many dirty pages wait. Otherwise it writes at most one page per
// call and returns the count left, so the caller can stop between pages.
uint32_t cache_idle_write(int16_t flag) {
  if (!flag) return cs.dirty_unfixed;
  for (PageBuffer* b = cs.idle_mark; b && b != &cs.lru; b = b->prev) {
    if (!(b->state & PB_HASHED) || !cache_dirty(b) || !cache_is_db_page(b)) continue;
    Database* previous = cache_switch_database(b);
    DbFile* main = db_current->slot_count ? db_current->files[SLOT_DATABASE] : nullptr;
    if (!main || main->handle < 0) {
      db_current = previous;
      return 0;
    }
    // The mark stays on this buffer. The next call starts here again, finds it clean and moves on
    // towards the front.
    cache_write_buffer(b);
    db_current = previous;
    ++StatisticCounters[STAT_IDLE_WRITE];
    if (!cache_dirty(b) && cs.dirty_unfixed) --cs.dirty_unfixed;
    return cs.dirty_unfixed;
  }
  // The walk reached the front without finding a dirty database page, so the count is set to 0 to
  // agree with that.
  cs.idle_mark = nullptr;
  cs.dirty_unfixed = 0;
  return 0;
}

// A slot of 0 or more also takes the pages of that file out of the hash table, -2 does so for
// every file of the current database, and -1 just writes.
void cache_flush(int16_t yield, int16_t slot) {
  uint8_t n = cache_current_number();
  uint8_t saved_reason = conn_current ? conn_current->write_reason : 0;
  for (uint32_t i = 0; cs.buckets && i <= cs.hash_mask; ++i) {
    for (PageBuffer* b = cs.buckets[i]; b; b = b->hash_link) {
      if (b->db_number != n || !cache_is_db_page(b) || !cache_dirty(b)) continue;
      if (conn_current) conn_current->write_reason = kWriteReasonFlush;
      // One run can clean pages that sit in buckets still to come; the dirty test above then
      // passes over them.
      StatisticCounters[STAT_CHKPT_FLUSH] += cache_flush_run(b);
      if (conn_current) conn_current->write_reason = saved_reason;
      if (yield) sched_switch_check(0);
    }
  }
  if (slot >= 0 || slot == -2) {
    cache_for_each([&](PageBuffer* b) {
      if ((b->state & PB_HASHED) && b->db_number == n &&
          (slot == -2 || PAGE_SLOT(b->page_id) == static_cast<uint16_t>(slot)))
        cache_hash_remove(b);
    });
  }
  cs.dirty_unfixed = 0;
}

void cache_flush_yielding(void) { cache_flush(1, -1); }

// Empties the buffers without writing them. Fixes still held are forgotten, so their holders must
// not release those pages afterwards.
void cache_drop_pages(int16_t with_temporary) {
  uint8_t n = cache_current_number();
  cache_for_each([&](PageBuffer* b) {
    if (!(b->state & PB_HASHED) || b->db_number != n) return;
    if (!with_temporary && !cache_is_db_page(b)) return;
    // An unfixed buffer has to leave the list before the memset, which would wipe its links and
    // leave its neighbours pointing at it. cache_release then links it in again at the back.
    if (b->fix_count == 0) cache_take_off(b);
    cache_hash_remove(b);
    uint8_t* data = b->data;
    memset(b, 0, sizeof *b);
    // The image pointer belongs to the buffer for good and is the one field carried over the
    // memset.
    b->data = data;
    b->db_number = DB_NONE;
    b->fix_count = 1;
    cache_release(b);
  });
}

void cache_drop_database_pages(void) { cache_drop_pages(1); }

void cache_forget_changes(void) {
  uint8_t n = cache_current_number();
  cache_for_each([&](PageBuffer* b) {
    if (!(b->state & PB_HASHED) || b->db_number != n || !cache_is_db_page(b) || !cache_dirty(b))
      return;
    b->write_flags &= ~PBW_DIRTY;
    // Out of the hash table, a mapped page is read anew next time, with a fresh look into the page
    // map. The other pages stay cached and now count as clean.
    if (b->state & PB_MAPPED) cache_hash_remove(b);
  });
}

void cache_write_database_pages(void) {
  uint8_t n = cache_current_number();
  cache_for_each([&](PageBuffer* b) {
    if ((b->state & PB_HASHED) && b->db_number == n && cache_dirty(b) && b->change_count == 0 && cache_is_db_page(b))
      cache_write_buffer(b);
  });
}

void cache_flush_database(void) {
  uint8_t n = cache_current_number();
  cache_for_each([&](PageBuffer* b) {
    if (!(b->state & PB_HASHED) || b->db_number != n) return;
    // Pages without an open change are written; only pages of an unfinished
    // change (and temporary pages, whose file is deleted) are dropped.
    if (cache_dirty(b) && b->change_count == 0 && cache_is_db_page(b)) cache_write_buffer(b);
    cache_hash_remove(b);
    b->write_flags &= ~PBW_DIRTY;
    if (b->fix_count) {
      // However many fixes are held, say 3, setting 1 lets a single release bring the buffer back
      // to the list. change_count must be 0 as well, or the next cache_fix would stop with
      // assertion 50204.
      b->fix_count = 1;
      b->change_count = 0;
      cache_release(b);
    }
  });
  cs.dirty_unfixed = 0;
  cs.idle_mark = nullptr;
  // Closing has to wait until the pages are written, because cache_file_of refuses a file without
  // an open handle.
  dbfile_close_all();
  // Closing may have read and rewritten the database header.
  cache_drop_database_pages();
}

// With full nonzero the buffer comes through cache_take_buffer, which may unload tables or fail
// the engine; with 0 an empty list simply gives null. The memory stays fixed and unhashed until
// cache_scratch_release.
uint8_t* cache_scratch_take(int16_t full) {
  PageBuffer* b;
  if (full) {
    b = cache_take_buffer();
  } else {
    if (cs.lru.next == &cs.lru) return nullptr;
    b = cs.lru.prev;
    cache_detach(b);
  }
  b->db_number = cache_current_number();
  ++cs.scratch_in_use;
  // From half the buffers on, 50 of 100 for example, table definitions are unloaded early so that
  // ordinary page reads still find buffers. This is left out while the database is starting.
  if (cs.scratch_in_use >= cs.total_buffers / 2 && db_current && !db_current->starting)
    if (cache_unload_tables_hook) cache_unload_tables_hook();
  return b->data;
}

void cache_scratch_release(uint8_t* data) {
  PageBuffer* b = cache_buffer_of(data);
  cache_release(b);
  if (cs.scratch_in_use) --cs.scratch_in_use;
}

uint32_t cache_free_buffer_count(void) { return cs.unfixed; }

// The bucket follows from page_id, so the id must be set before this call and stay unchanged until
// cache_hash_remove. The buffer must not be in a chain already, as nothing here checks for it.
void cache_hash_insert(PageBuffer* b) {
  PageBuffer** bucket = &cs.buckets[(b->page_id & 0xFFFF) & cs.hash_mask];
  b->hash_link = *bucket;
  *bucket = b;
  b->state |= PB_HASHED;
}

void cache_hash_remove(PageBuffer* b) {
  PageBuffer** p = &cs.buckets[(b->page_id & 0xFFFF) & cs.hash_mask];
  while (*p && *p != b) p = &(*p)->hash_link;
  // A buffer not found in the chain leaves the chain alone and just loses its link and its flag.
  if (*p) *p = b->hash_link;
  b->hash_link = nullptr;
  b->state &= ~PB_HASHED;
}

PageBuffer* cache_buffer_of(const void* data) {
  if (PageBuffer* b = page_index.find(data)) return b;
  CacheChunk* c = cache_find_chunk(data);
  if (!c) return nullptr;
  uint8_t* lowest = cache_chunk_top_page(c) - static_cast<uint32_t>(c->buffers - 1) * cs.page_size;
  // With 0x1000-byte pages and the lowest image at 0x21000, the address 0x23010 lies 0x2010 above
  // it, and the shift gives header 2. The address must lie within a page image of the chunk.
  uint32_t index = static_cast<uint32_t>(static_cast<const uint8_t*>(data) - lowest) >> cs.page_exponent;
  return cache_chunk_headers(c) + index;
}

DbFile* cache_file_of(PageBuffer* b) {
  Database* db = b->db_number < db_table_count ? db_table[b->db_number] : nullptr;
  if (!db) engine_assert_fail(50200);
  // The slot comes from the physical id, so a mapped page yields the file it was mapped to. The
  // database is the buffer's own and need not be the current one.
  uint16_t slot = PAGE_SLOT(b->physical_id);
  if (slot >= db->slot_count) engine_assert_fail(50221);
  DbFile* file = db->files[slot];
  if (file->handle < 0) engine_assert_fail(50243);
  return file;
}

}  // extern "C"
