// Row locks (contract in rowlock.h).
#include "engine/storage/rowlock.h"

#include <string.h>

#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/base/sched.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/pagehash.h"

namespace {

uint32_t& lk_indexed() { return db_current->lock_indexed; }
LockCursor*& lk_cursors() { return db_current->open_cursors; }
PageHash* lk_table() { return db_current ? static_cast<PageHash*>(db_current->row_locks) : nullptr; }
uint32_t& lk_counter() { return db_current->lock_counters[0]; }
uint32_t& lk_mark() { return db_current->lock_counters[1]; }

uint8_t lk_kind(const RowLockEntry& e) { return e.kind & LOCK_KIND_MASK; }
uint8_t lk_rows(const RowLockEntry& e) { return static_cast<uint8_t>(e.kind >> LOCK_ROWS_SHIFT); }
void lk_set(RowLockEntry& e, uint8_t kind, uint8_t rows) {
  e.kind = static_cast<uint8_t>(kind | (rows << LOCK_ROWS_SHIFT));
}

RowLockEntry lk_entry(const uint8_t* data) {
  RowLockEntry e;
  memcpy(&e, data, sizeof e);
  return e;
}

// The order within a hash: owner, then a change record after the owner's lock.
uint32_t lk_order(const RowLockEntry& e) {
  return (static_cast<uint32_t>(e.owner) << 1) | (lk_kind(e) == LOCK_KIND_CHANGE ? 1u : 0u);
}

int16_t lk_search(const HashPage* page, uint32_t hash, const uint8_t* data, uint16_t* index) {
  uint32_t key = lk_order(lk_entry(data));
  uint16_t lo = 0, hi = page->count;
  while (lo < hi) {
    uint16_t mid = static_cast<uint16_t>((lo + hi) / 2);
    const HashEntry& m = page->entries[mid];
    uint32_t mk = lk_order(lk_entry(m.data));
    if (m.hash < hash || (m.hash == hash && mk < key)) lo = static_cast<uint16_t>(mid + 1);
    else hi = mid;
  }
  *index = lo;
  if (lo < page->count && page->entries[lo].hash == hash && lk_order(lk_entry(page->entries[lo].data)) == key)
    return 1;
  return 0;
}

struct EndContext {
  uint16_t owner;
  uint32_t lowest;
  uint32_t changes_kept;
};

int16_t lk_end_visit(uint8_t* data, void* context) {
  auto* c = static_cast<EndContext*>(context);
  RowLockEntry e = lk_entry(data);
  if (lk_kind(e) == LOCK_KIND_CHANGE) {
    if (e.sequence < lk_mark()) return 1;
    ++c->changes_kept;
  } else if (e.owner == c->owner) {
    if (e.index != LOCK_INDEX_NONE) --lk_indexed();
    if (lk_kind(e) != LOCK_KIND_EXCLUSIVE || e.sequence < lk_mark()) return 1;
    lk_set(e, LOCK_KIND_CHANGE, 0);
    e.owner = 0;
    e.index = LOCK_INDEX_NONE;
    memcpy(data, &e, sizeof e);
  }
  if (lk_kind(e) != LOCK_KIND_SHARED && e.sequence < c->lowest) c->lowest = e.sequence;
  return 0;
}

int16_t lk_fold_index(int16_t index) {
  return index > 252 ? static_cast<int16_t>(index % 252) : index;
}

// Merges index n into the entry: 1 when that changed it.
bool lk_merge_index(RowLockEntry& e, int16_t n) {
  if (n == LOCK_NO_INDEX || n < 0 || e.index == static_cast<uint8_t>(n) || e.index == LOCK_INDEX_SEVERAL) return false;
  if (e.index == LOCK_INDEX_NONE) {
    e.index = static_cast<uint8_t>(n);
    ++lk_indexed();
  } else {
    e.index = LOCK_INDEX_SEVERAL;
  }
  return true;
}

bool lk_test_conflict(const RowLockEntry& e, int16_t n) {
  if (n == LOCK_EXCLUSIVE_ONLY && lk_kind(e) == LOCK_KIND_EXCLUSIVE) return true;
  if (n != LOCK_EXCLUSIVE_ONLY && e.index == static_cast<uint8_t>(n)) return true;
  return e.index == LOCK_INDEX_SEVERAL;
}

// Another connection's open cursor standing on the row: recorded and flagged.
bool lk_cursor_conflict(const RowId* row, uint16_t owner) {
  for (LockCursor* c = lk_cursors(); c; c = c->next) {
    if (!c->positioned || c->owner == owner || memcmp(&c->row, row, sizeof(RowId)) != 0) continue;
    sched_set_blocking_lock(c->owner, LOCK_STATUS_HELD, row);
    c->disturbed = 1;
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

uint32_t lock_hash(const RowId* row) {
  uint32_t w0 = row->page & 0xFFFF, w1 = row->page >> 16;
  uint32_t x = ((((static_cast<uint32_t>(row->slot) << 4) ^ w1) << 16) | w0);
  return x * 0x5E8273CBu;
}

Status lock_row(const RowId* row, int16_t operation, int16_t index, int16_t may_read) {
  PageHash* t = lk_table();
  if (!t) return 0;
  Connection* conn = conn_current;
  const uint16_t owner = conn == conn_system ? 0 : conn->handle;
  index = lk_fold_index(index);
  const uint32_t hash = lock_hash(row);
  HashCursor cur;
  int16_t found = may_read ? hash_cursor_first(t, hash, &cur, 1) : hash_cursor_first_cached(t, hash, &cur);
  if (found < 0) return LOCK_STATUS_NOT_CACHED;
  bool have_own = false, have_change = false;
  RowLockEntry own{}, change{};
  for (; found; found = hash_cursor_next(&cur)) {
    RowLockEntry e = lk_entry(cur.data);
    if (lk_kind(e) == LOCK_KIND_CHANGE) {
      have_change = true;
      change = e;
      continue;
    }
    if (e.owner == owner) {
      have_own = true;
      own = e;
      continue;
    }
    bool conflict = false;
    switch (operation) {
      case LOCK_OP_SHARED: conflict = lk_kind(e) == LOCK_KIND_EXCLUSIVE; break;
      case LOCK_OP_EXCLUSIVE: conflict = true; break;
      case LOCK_OP_TEST: conflict = lk_test_conflict(e, index); break;
      default: break;
    }
    if (conflict) {
      hash_cursor_close(&cur);
      sched_set_blocker(e.owner);
      return LOCK_STATUS_HELD;
    }
  }
  hash_cursor_close(&cur);
  if (operation == LOCK_OP_TEST)
    return have_own && index != LOCK_EXCLUSIVE_ONLY && lk_test_conflict(own, index) ? LOCK_STATUS_OWN : 0;
  if (operation == LOCK_OP_RELEASE) {
    if (!have_own) return 0;
    uint8_t rows = lk_rows(own);
    if (rows > 1 && rows < LOCK_ROWS_MAX) {
      lk_set(own, lk_kind(own), static_cast<uint8_t>(rows - 1));
      if (hash_update(t, hash, reinterpret_cast<uint8_t*>(&own))) engine_assert_fail(51603);
      return 0;
    }
    if (rows >= LOCK_ROWS_MAX) return 0;
    --conn->row_lock_count;
    if (own.index != LOCK_INDEX_NONE) --lk_indexed();
    if (hash_delete(t, hash, reinterpret_cast<uint8_t*>(&own))) engine_assert_fail(51600);
    return 0;
  }
  // Shared or exclusive, no conflict.  An exclusive entry replaces the
  // hash's change record: its sequence is newer.
  if (operation == LOCK_OP_EXCLUSIVE && have_change &&
      hash_delete(t, hash, reinterpret_cast<uint8_t*>(&change)))
    engine_assert_fail(51602);
  const uint32_t sequence = ++lk_counter();
  if (have_own) {
    uint8_t rows = lk_rows(own);
    if (rows < LOCK_ROWS_MAX) ++rows;
    uint8_t kind = lk_kind(own);
    if (operation == LOCK_OP_SHARED) {
      lk_merge_index(own, index);
    } else {
      kind = LOCK_KIND_EXCLUSIVE;
      own.sequence = sequence;
    }
    lk_set(own, kind, rows);
    if (hash_update(t, hash, reinterpret_cast<uint8_t*>(&own))) engine_assert_fail(51603);
    return 0;
  }
  RowLockEntry e{};
  lk_set(e, static_cast<uint8_t>(operation), 1);
  e.index = LOCK_INDEX_NONE;
  e.owner = owner;
  e.sequence = sequence;
  bool names_index = lk_merge_index(e, operation == LOCK_OP_SHARED ? index : LOCK_NO_INDEX);
  Status s = hash_insert(t, hash, reinterpret_cast<uint8_t*>(&e));
  if (s == HASH_STATUS_FULL) {
    if (names_index) --lk_indexed();
    return LOCK_STATUS_TABLE_FULL;
  }
  if (s) engine_assert_fail(51601);
  ++conn->row_lock_count;
  return 0;
}

Status lock_row_shared(const RowId* row) { return lock_row(row, LOCK_OP_SHARED, LOCK_NO_INDEX, 1); }
Status lock_row_shared_opt(const RowId* row, int16_t may_read) {
  return lock_row(row, LOCK_OP_SHARED, LOCK_NO_INDEX, may_read);
}
Status lock_row_shared_index(const RowId* row, int16_t index) { return lock_row(row, LOCK_OP_SHARED, index, 1); }
Status lock_row_shared_index_opt(const RowId* row, int16_t index, int16_t may_read) {
  return lock_row(row, LOCK_OP_SHARED, index, may_read);
}

Status lock_row_exclusive(const RowId* row, int16_t may_read) {
  if (!lk_table()) return 0;
  const uint16_t owner = conn_current == conn_system ? 0 : conn_current->handle;
  if (lk_cursor_conflict(row, owner)) return LOCK_STATUS_HELD;
  return lock_row(row, LOCK_OP_EXCLUSIVE, LOCK_NO_INDEX, may_read);
}
Status lock_row_exclusive_read(const RowId* row) { return lock_row_exclusive(row, 1); }

Status lock_row_release(const RowId* row) { return lock_row(row, LOCK_OP_RELEASE, LOCK_NO_INDEX, 1); }

// Repeats a refused request after each wait that ended with the holder's
// release.
}  // extern "C"
template <typename Request>
static Status lk_wait_for(Request request) {
  for (;;) {
    Status s = request();
    if (s != LOCK_STATUS_HELD) return s;
    if (conn_current->blocker == CONN_NO_BLOCKER) return s;  // nobody to wait for
    if (Status w = sched_wait_for_blocker()) return w;
  }
}
extern "C" {

Status lock_row_exclusive_wait(const RowId* row) {
  return lk_wait_for([row] { return lock_row_exclusive(row, 1); });
}

Status lock_row_shared_wait(const RowId* row, int16_t operation) {
  return lk_wait_for([row, operation] { return lock_row(row, LOCK_OP_SHARED, operation, 1); });
}

Status lock_index_test_opt(const RowId* row, int16_t index, int16_t may_read) {
  if (!lk_table()) return 0;
  if (index != LOCK_NO_INDEX && index != LOCK_EXCLUSIVE_ONLY && lk_indexed() == 0) return 0;
  return lock_row(row, LOCK_OP_TEST, index, may_read);
}
Status lock_index_test(const RowId* row, int16_t index) {
  if (!db_current) return 0;
  return lock_index_test_opt(row, index, 1);
}

uint32_t lock_take_sequence(int16_t wanted) {
  if (!wanted) return 0xFFFFFFFFu;
  uint32_t s = lk_counter()++;
  if (lk_mark() > lk_counter()) lk_mark() = lk_counter();
  return s;
}

uint32_t lock_current_sequence(void) { return lk_counter(); }
int16_t lock_sequence_before_mark(uint32_t sequence) { return sequence < lk_mark(); }
void lock_set_sequence_mark(uint32_t sequence) { lk_mark() = sequence; }

uint32_t lock_row_last_change(const RowId* row, uint32_t sequence) {
  PageHash* t = lk_table();
  uint32_t best = 0;
  bool any = false;
  if (t) {
    HashCursor cur;
    for (int16_t f = hash_cursor_first(t, lock_hash(row), &cur, 1); f; f = hash_cursor_next(&cur)) {
      RowLockEntry e = lk_entry(cur.data);
      if (lk_kind(e) == LOCK_KIND_SHARED) continue;
      if (!any || e.sequence > best) best = e.sequence;
      any = true;
    }
    hash_cursor_close(&cur);
  }
  if (any) return best;
  return sequence < lk_mark() ? lk_counter() : 0;
}

int16_t lock_any_indexed(void) { return db_current && lk_indexed() != 0; }
uint32_t lock_indexed_count(void) { return db_current ? lk_indexed() : 0; }

void lock_table_create(void) {
  if (db_current->options[2] & DBO3_ONE_CLIENT) return;
  db_current->row_locks = hash_open(PAGE_ID_TEMP_BASE, 1, lk_search, lk_end_visit);
  lk_indexed() = 0;
  // Page 0 of the database file is its header: no row lives there.
  db_current->commit_lock_row = RowId{0, LOCK_COMMIT_SLOT};
  db_current->schema_lock_row = RowId{0, LOCK_SCHEMA_SLOT};
}

void lock_table_destroy(void) {
  hash_destroy(lk_table());
  db_current->row_locks = nullptr;
  lk_indexed() = 0;
}

void lock_release_all(void) {
  PageHash* t = lk_table();
  Connection* conn = conn_current;
  if (!t || conn->row_lock_count == 0) return;
  EndContext c{static_cast<uint16_t>(conn == conn_system ? 0 : conn->handle), 0xFFFFFFFFu, 0};
  hash_sweep(t, &c);
  if (c.lowest > lk_mark()) lk_mark() = c.lowest;
  else if (c.changes_kept > 100000) lk_mark() += 10000;
  for (LockCursor* k = lk_cursors(); k; k = k->next)
    if (k->holds && lk_mark() > k->sequence) lk_mark() = k->sequence;
  // With no change left the numbers start again, but only when no open
  // cursor holds one.
  if (c.lowest == 0xFFFFFFFFu && !lk_cursors()) lk_counter() = 0;
  conn->row_lock_count = 0;
  sched_release_waiters();
}

void lock_cursor_open(LockCursor* cursor) {
  cursor->next = lk_cursors();
  lk_cursors() = cursor;
}

void lock_cursor_close(LockCursor* cursor) {
  for (LockCursor** p = &lk_cursors(); *p; p = &(*p)->next)
    if (*p == cursor) {
      *p = cursor->next;
      return;
    }
}

}  // extern "C"
