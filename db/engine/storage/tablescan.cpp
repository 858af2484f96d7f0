// Table and index scans, the open-scan list, lookups through an index and
// the insert page of bulk loads (see tablescan.h).
#include "engine/storage/tablescan.h"

#include <string.h>

#include "engine/storage/tabledef.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/sched.h"
#include "engine/base/fatal.h"
#include "engine/storage/btree.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/freepage.h"
#include "engine/storage/idxscan.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagefmt.h"
#include "engine/storage/pagemap.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablepage.h"

namespace {

// The open-scan list of the current database (a list of its own while no
// database is current).
ScanState* ts_no_database;
ScanState** ts_head() { return db_current ? &db_current->open_scans : &ts_no_database; }

const PageHeader* ts_hdr(const uint8_t* p) { return reinterpret_cast<const PageHeader*>(p); }

void ts_register(ScanState* s) {
  ScanState** at = ts_head();
  for (ScanState* x = *at; x; x = x->next)
    if (x == s) return;
  s->next = *at;
  *at = s;
}

bool ts_registered(ScanState* s) {
  for (ScanState* x = *ts_head(); x; x = x->next)
    if (x == s) return true;
  return false;
}

// (Scan records are packed: links are read and written through the
// records, never through a pointer to the field.)
void ts_unregister(ScanState* s) {
  ScanState** head = ts_head();
  if (*head == s) {
    *head = s->next;
  } else {
    for (ScanState* x = *head; x; x = x->next)
      if (x->next == s) {
        x->next = s->next;
        break;
      }
  }
  s->next = nullptr;
}

void ts_end(ScanState* s) {
  if (s->page) page_release(s->page);
  s->page = nullptr;
  s->current_page = 0;
  s->slot = ROW_NO_SLOT;
  s->row.slot = ROW_NO_SLOT;
  ts_unregister(s);
}

// Fixes a page of the scan: null with status (0, 8) in no-wait mode when it
// is not in memory; null with the scan ended and TSCAN_STATUS_PAGE_LOST
// when it is no longer a page of the scan's kind (index scans: a leaf, or,
// on the way down from the root, any index page).
uint8_t* ts_fix_node(ScanState* s, PageId id, bool leaf) {
  uint8_t* p = (s->flags & TSCAN_NO_WAIT) ? page_fix_read_or_null(id) : page_fix_read(id);
  if (!p) {
    s->status = TSCAN_STATUS_NO_PAGE;
    return nullptr;
  }
  bool ok = (ts_hdr(p)->kind & PAGE_KIND_MASK) == s->kind;
  if (ok && s->kind == TSCAN_KIND_TABLE) ok = !s->table || ts_hdr(p)->owner == s->table->id;
  if (ok && s->kind == TSCAN_KIND_INDEX && leaf) ok = bt_is_leaf(p) != 0;
  if (!ok) {
    page_release(p);
    ts_end(s);
    s->status = TSCAN_STATUS_PAGE_LOST;
    return nullptr;
  }
  return p;
}
uint8_t* ts_fix(ScanState* s, PageId id) { return ts_fix_node(s, id, true); }

// The most pages a walk of the scan's chain may pass: the table's page count
// when it is counted, else the pages of the file the chain lies in.
uint32_t ts_page_bound(const ScanState* s, PageId id) {
  const TableStorage* st = s->table ? s->table->storage : nullptr;
  if (s->kind == TSCAN_KIND_TABLE && st && st->page_count != TABLE_NOT_COUNTED) return st->page_count;
  uint16_t slot = PAGE_SLOT(id);
  const DbFile* f = slot < db_current->slot_count ? db_current->files[slot] : nullptr;
  return f ? f->page_count : 0;
}

// Follows the chain link `to` of the page `from` (forwards: its next link)
// to the page it names, fixed, with the same checks as a fix of the scan;
// the ordinal moves with it.  A link that names the page itself or a page
// beyond its file, a page of another kind or owner, a page whose link back
// does not name `from`, or a walk longer than the table's pages is damage
// in the chain: assertion 52302.
uint8_t* ts_follow(ScanState* s, PageId from, PageId to, bool forwards) {
  uint16_t slot = PAGE_SLOT(to);
  const DbFile* f = slot < db_current->slot_count ? db_current->files[slot] : nullptr;
  if (to == from || !f || PAGE_NUMBER(to) >= f->page_count) engine_assert_fail(52302);
  // The ordinal is the page's place in the chain when the walk began at an
  // end of it: no chain holds a page before the first or past its count.
  if (s->flags & TSCAN_ORDINAL_KNOWN) {
    if (forwards ? s->ordinal + 1 >= ts_page_bound(s, to) : s->ordinal == 0) engine_assert_fail(52302);
  }
  uint8_t* p = (s->flags & TSCAN_NO_WAIT) ? page_fix_read_or_null(to) : page_fix_read(to);
  if (!p) {
    s->status = TSCAN_STATUS_NO_PAGE;
    return nullptr;
  }
  const PageHeader* h = ts_hdr(p);
  bool ok = (h->kind & PAGE_KIND_MASK) == s->kind;
  // (The leaves of a foreign key's tree belong to the parent table.)
  if (ok && s->kind == TSCAN_KIND_TABLE) ok = !s->table || h->owner == s->table->id;
  if (ok && s->kind == TSCAN_KIND_INDEX) ok = bt_is_leaf(p) != 0;
  if (!ok || (forwards ? h->link1 : h->link2) != from) engine_assert_fail(52302);
  if (forwards) s->ordinal++;
  else if (s->ordinal) s->ordinal--;
  return p;
}

uint16_t ts_count(const uint8_t* p) { return ts_hdr(p)->count; }

void ts_drop_map(TableStorage* st) {
  PageId root = st->page_map;
  if (!root) return;
  st->page_map = 0;
  tscan_forget_page_map(root);
  chain_release_tree(root);
}

// The scan reached the page at its ordinal: the map learns it and, at the
// chain's end, the table learns its count.
void ts_note_page(ScanState* s, const uint8_t* p) {
  TableStorage* st = s->table ? s->table->storage : nullptr;
  if (!st || !s->page_map || st->page_count != TABLE_NOT_COUNTED) return;
  chain_map_store(s->page_map, s->ordinal, s->current_page);
  if (ts_hdr(p)->link2) return;
  st->page_count = s->ordinal + 1;
  if (st->page_count < 25) ts_drop_map(st);
}

// Whether the current slot is a row to return (locking it by the lock mode).
bool ts_check_current(ScanState* s) {
  if (s->slot >= s->count) return false;
  if (s->kind == TSCAN_KIND_INDEX) {
    uint8_t* e = bt_entry(s->page, s->slot);
    if (bt_entry_index_id(e) != static_cast<uint16_t>(s->index_id)) return false;
    memcpy(&s->row, e, sizeof(RowId));
    if (s->flags & TSCAN_NO_WAIT) {
      // The row must be at hand too; a missing page is the caller's status.
      uint8_t* rp = page_fix_read_or_null(s->row.page);
      if (!rp) {
        s->status = TSCAN_STATUS_NO_PAGE;
        return true;
      }
      page_release(rp);
    }
  } else {
    const uint8_t* piece = tpage_piece_at(s->page, s->slot);
    if (!piece) return false;
    uint16_t h = tpage_piece_header(piece);
    if (h & (PIECE_CONTINUATION | PIECE_KEY_ROW | PIECE_DELETED)) return false;
    s->row.page = s->current_page;
    s->row.slot = (uint8_t)s->slot;
  }
  if (s->lock_mode >= 2) tscan_lock_current_row(s);
  return true;
}

// The first (at most five) key bytes of an index entry, for equal runs.
struct TsRunKey {
  uint8_t length;
  uint8_t bytes[5];
};
TsRunKey ts_run_key(uint8_t* page, uint16_t slot) {
  TsRunKey k{};
  uint16_t n = bt_leaf_key_length(page, slot);
  k.length = static_cast<uint8_t>(n < 5 ? n : 5);
  memcpy(k.bytes, bt_entry_key(page, slot), k.length);
  return k;
}
// An equal run ends at an entry with other leading key bytes or a higher
// index id.
bool ts_run_ended(ScanState* s, const TsRunKey& run) {
  if (!(s->flags & TSCAN_EQUAL_RUN) || s->kind != TSCAN_KIND_INDEX || s->slot >= s->count) return false;
  if (bt_entry_index_id(bt_entry(s->page, s->slot)) > static_cast<uint16_t>(s->index_id)) return true;
  TsRunKey k = ts_run_key(s->page, s->slot);
  return k.length != run.length || memcmp(k.bytes, run.bytes, run.length) != 0;
}

Status ts_lock(ScanState* s, const RowId* target) {
  int16_t may_read = (s->flags & TSCAN_NO_WAIT) ? 0 : 1;
  Status st;
  if (s->lock_options & TSCAN_TEST_ONLY)
    st = lock_index_test_opt(target, s->lock_mode == 3 ? s->index_id : (int16_t)-4, may_read);
  else if (s->lock_mode == 3 && !(s->flags & TSCAN_EQUAL_RUN))
    st = lock_row_shared_index_opt(target, s->index_id, may_read);
  else
    st = lock_row_shared_opt(target, may_read);
  s->status = st;
  return st;
}

Status ts_lock_end(ScanState* s) {
  RowId end = {s->first_page, ROW_NO_SLOT};
  return ts_lock(s, &end);
}

struct TsSaved {
  PageId page;
  uint32_t ordinal;
  uint16_t slot, count;
  RowId row;
};

TsSaved ts_save(const ScanState* s) { return {s->current_page, s->ordinal, s->slot, s->count, s->row}; }

void ts_restore(ScanState* s, const TsSaved& v) {
  if (s->page && s->current_page != v.page) {
    page_release(s->page);
    s->page = nullptr;
  }
  s->current_page = v.page;
  s->ordinal = v.ordinal;
  s->slot = v.slot;
  s->count = v.count;
  s->row = v.row;
}

// A refused or failed step: the scan stands where it stood, keeping the status.
Status ts_back(ScanState* s, const TsSaved& v, uint8_t flags) {
  Status st = s->status;
  ts_restore(s, v);
  s->flags = flags;
  s->status = st;
  return st;
}

void ts_setup(TableDef* table, IndexDef* index, ScanState* s) {
  s->status = STATUS_OK;
  s->ordinal = 0;
  s->flags = (uint8_t)(s->flags & ~(TSCAN_ON_NEXT | TSCAN_EQUAL_RUN | TSCAN_ORDINAL_KNOWN));
  s->table = table;
  if (index) {
    s->kind = TSCAN_KIND_INDEX;
    s->index_id = static_cast<int16_t>(index->id);
    s->first_page = index->root;
  } else {
    s->kind = TSCAN_KIND_TABLE;
    s->index_id = TSCAN_TABLE_INDEX;
    s->first_page = table && table->storage ? table->storage->first_page : 0;
  }
  s->slot = ROW_NO_SLOT;
  s->row.slot = ROW_NO_SLOT;
  s->owner = conn_current ? conn_current->handle : 0;
}

// From the index's root down to its first (last) leaf, along the child of
// entry 0 (of the end entry) of every interior page; the leaf stays fixed in
// the scan.  False with the scan's status when a page was not had.
bool ts_descend_edge(ScanState* s, bool last) {
  PageId id = s->first_page;
  for (int level = 0;; level++) {
    if (level >= ICUR_LEVELS) engine_assert_fail(52301);
    uint8_t* p = (s->flags & TSCAN_NO_WAIT) ? page_fix_read_or_null(id) : page_fix_read(id);
    if (!p) {
      s->status = TSCAN_STATUS_NO_PAGE;
      return false;
    }
    // The root and every page below it must be index pages.
    if ((ts_hdr(p)->kind & PAGE_KIND_MASK) != PAGE_KIND_INDEX) engine_assert_fail(51102);
    if (bt_is_leaf(p)) {
      s->page = p;
      s->current_page = id;
      return true;
    }
    PageId child = bt_entry_child(bt_entry(p, last ? ts_count(p) : 0));
    page_release(p);
    id = child;
  }
}

// Holds the current page (fixed again after a release).
bool ts_hold(ScanState* s) {
  if (!s->page) {
    s->page = ts_fix(s, s->current_page);
    if (!s->page) return false;
  }
  s->count = ts_count(s->page);
  return true;
}

// The key vector (key order) of a row vector parallel to the table's
// columns: entries point at the row's values (default heap; mem_free it).
ValueVector* ts_row_keys(const IndexDef* index, ValueVector* row) {
  ValueVector* keys = vec_alloc(nullptr, index->key_count);
  for (uint16_t j = 0; j < index->key_count; j++) {
    const ColumnDef* col = index->keys[j].column;
    vec_set(keys, j, col && row && col->position < row->count ? vec_get(row, col->position) : nullptr);
  }
  return keys;
}

void ts_cursor_init(IndexCursor* c, TableDef* table, IndexDef* index, ValueVector* keys, uint8_t flags) {
  memset(c, 0, sizeof *c);
  c->table = table;
  c->index = index;
  c->keys = keys;
  c->flags = flags;
  c->op_row.slot = ROW_NO_SLOT;
  c->cmp_row.slot = ROW_NO_SLOT;
}

// Puts the scan back on a position (its page fixed again).
void ts_goto(ScanState* s, const TsSaved& at) {
  ts_restore(s, at);
  ts_register(s);
  ts_hold(s);
}

}  // namespace

extern "C" {

ScanState* tscan_open_scans(void) { return *ts_head(); }

void tscan_init(ScanState* s) {
  memset(s, 0, sizeof *s);
  s->slot = ROW_NO_SLOT;
  s->row.slot = ROW_NO_SLOT;
}

Status tscan_start(TableDef* table, IndexDef* index, ScanState* s) {
  if (s->page || s->next || ts_registered(s)) tscan_reset(s);
  ts_setup(table, index, s);
  if (!s->first_page) return STATUS_OK;
  if (index) {
    if (!ts_descend_edge(s, false)) {
      if (s->status == TSCAN_STATUS_NO_PAGE) s->current_page = 0;
      return s->status;
    }
  } else {
    s->current_page = s->first_page;
    s->page = ts_fix(s, s->first_page);
    if (!s->page) {
      if (s->status == TSCAN_STATUS_NO_PAGE) s->current_page = 0;
      return s->status;
    }
  }
  ts_register(s);
  s->flags |= TSCAN_ORDINAL_KNOWN;  // at the first page (leaf)
  ts_note_page(s, s->page);
  s->count = ts_count(s->page);
  s->slot = 0;
  if (ts_check_current(s)) {
    if (s->status) ts_end(s);
    return s->status;
  }
  // Not a row: step on from slot 0.
  Status st = tscan_next(s);
  if (st && s->current_page && s->row.slot == ROW_NO_SLOT) ts_end(s);
  return st;
}

Status tscan_start_last(TableDef* table, IndexDef* index, ScanState* s) {
  if (s->page || s->next || ts_registered(s)) tscan_reset(s);
  ts_setup(table, index, s);
  if (index) {
    if (!s->first_page) return STATUS_OK;
    if (!ts_descend_edge(s, true)) {
      if (s->status == TSCAN_STATUS_NO_PAGE) s->current_page = 0;
      return s->status;
    }
  } else {
    PageId last = table && table->storage ? table->storage->last_page : 0;
    if (!last) return STATUS_OK;
    s->current_page = last;
    s->page = ts_fix(s, last);
    if (!s->page) {
      if (s->status == TSCAN_STATUS_NO_PAGE) s->current_page = 0;
      return s->status;
    }
    if (table->storage->page_count != TABLE_NOT_COUNTED && table->storage->page_count) {
      s->ordinal = table->storage->page_count - 1;
      s->flags |= TSCAN_ORDINAL_KNOWN;
    }
  }
  ts_register(s);
  s->count = ts_count(s->page);
  s->slot = s->count;
  if (s->lock_mode > 2 && ts_lock_end(s)) {
    Status st = s->status;
    ts_end(s);
    return st;
  }
  return tscan_prior(s);
}

void tscan_from_index_cursor(ScanState* s, IndexCursor* c) {
  if (s->page || s->next || ts_registered(s)) tscan_reset(s);
  ts_setup(c->table, c->index, s);
  IndexPathLevel& leaf = c->path[c->depth];
  s->current_page = leaf.page;
  s->slot = c->leaf_entry;
  s->page = c->page;
  c->page = nullptr;
  s->count = s->page ? ts_count(s->page) : leaf.count;
}

Status tscan_start_at_index_cursor(ScanState* s, IndexCursor* c) {
  tscan_from_index_cursor(s, c);
  if (!s->current_page) return STATUS_OK;
  ts_register(s);
  if (!ts_hold(s)) return s->status;
  if (ts_check_current(s)) return s->status;
  return tscan_next(s);
}

// The start of a step forwards or backwards: the position to go back to,
// the page held again, the key of an equal run, a row lock the scan no
// longer needs released.  False when the scan cannot step (its status says
// why).
static bool ts_step_begin(ScanState* s, TsSaved* saved, uint8_t* saved_flags, TsRunKey* run) {
  if (!s->current_page) return false;
  *saved = ts_save(s);
  *saved_flags = s->flags;
  s->status = STATUS_OK;
  if (!ts_hold(s)) {
    if (s->current_page) ts_restore(s, *saved);
    return false;
  }
  if ((s->flags & TSCAN_EQUAL_RUN) && s->kind == TSCAN_KIND_INDEX && s->slot < s->count)
    *run = ts_run_key(s->page, s->slot);
  if ((s->flags & (TSCAN_WAKE_A | TSCAN_WAKE_B)) == (TSCAN_WAKE_A | TSCAN_WAKE_B)) tscan_release_row_lock(s);
  return true;
}

Status tscan_next(ScanState* s) {
  TsSaved saved;
  uint8_t saved_flags;
  TsRunKey run{};
  if (!ts_step_begin(s, &saved, &saved_flags, &run)) return s->status;
  if (s->flags & TSCAN_ON_NEXT)
    s->flags = (uint8_t)(s->flags & ~TSCAN_ON_NEXT);
  else
    s->slot++;
  uint16_t changes = 0;
  for (;;) {
    while (s->slot >= s->count) {
      PageId next = ts_hdr(s->page)->link2;
      if (!next) {
        if (s->lock_mode > 2 && ts_lock_end(s)) return ts_back(s, saved, saved_flags);
        Status st = s->status;
        tscan_reset(s);
        return st;
      }
      page_release(s->page);
      s->page = nullptr;
      uint8_t* p = ts_follow(s, s->current_page, next, true);
      if (!p) return ts_back(s, saved, saved_flags);
      s->page = p;
      s->current_page = next;
      ts_note_page(s, p);
      if (++changes == 10) s->flags = (uint8_t)(s->flags & ~TSCAN_NO_WAIT);
      s->slot = 0;
      s->count = ts_count(p);
    }
    if (ts_run_ended(s, run)) {
      tscan_reset(s);
      return STATUS_OK;
    }
    if (ts_check_current(s)) break;
    s->slot++;
  }
  return s->status ? ts_back(s, saved, saved_flags) : STATUS_OK;
}

Status tscan_prior(ScanState* s) {
  TsSaved saved;
  uint8_t saved_flags;
  TsRunKey run{};
  if (!ts_step_begin(s, &saved, &saved_flags, &run)) return s->status;
  s->flags = (uint8_t)(s->flags & ~TSCAN_ON_NEXT);
  if (s->slot > s->count) s->slot = s->count;
  uint16_t changes = 0;
  for (;;) {
    while (s->slot == 0) {
      PageId prev = ts_hdr(s->page)->link1;
      if (!prev) {
        page_release(s->page);
        s->page = nullptr;
        s->current_page = 0;
        ts_unregister(s);
        return s->status;
      }
      page_release(s->page);
      s->page = nullptr;
      uint8_t* p = ts_follow(s, s->current_page, prev, false);
      if (!p) return ts_back(s, saved, saved_flags);
      s->page = p;
      s->current_page = prev;
      if (++changes == 10) s->flags = (uint8_t)(s->flags & ~TSCAN_NO_WAIT);
      s->count = ts_count(p);
      s->slot = s->count;
    }
    s->slot--;
    if (ts_run_ended(s, run)) {
      tscan_reset(s);
      return STATUS_OK;
    }
    if (ts_check_current(s)) break;
  }
  return s->status ? ts_back(s, saved, saved_flags) : STATUS_OK;
}

void tscan_reset(ScanState* s) { ts_end(s); }
void tscan_close(ScanState* s) { ts_end(s); }

void tscan_release_row_lock(ScanState* s) {
  if ((s->flags & (TSCAN_WAKE_A | TSCAN_WAKE_B)) != (TSCAN_WAKE_A | TSCAN_WAKE_B)) return;
  sched_release_lock_waiters(&s->row);
  s->flags = (uint8_t)(s->flags & ~TSCAN_WAKE_B);
}

void tscan_release_page(ScanState* s) {
  if (s->page) page_release(s->page);
  s->page = nullptr;
  tscan_release_row_lock(s);
}

int16_t tscan_position_at_row(ScanState* s, TableDef* table, const RowId* row) {
  s->row = *row;
  s->flags &= (uint8_t)~TSCAN_ORDINAL_KNOWN;
  if (row->slot == ROW_NO_SLOT) return 1;
  // The page is looked at every time: the table's 16-bit delete counter
  // wraps, so an equal counter does not prove that the row is still there.
  uint8_t* p = (s->flags & TSCAN_NO_WAIT) ? page_fix_read_or_null(row->page) : page_fix_read(row->page);
  if (!p) {
    s->status = TSCAN_STATUS_NO_PAGE;
    return 0;
  }
  int16_t exists = 0;
  if ((ts_hdr(p)->kind & PAGE_KIND_MASK) == PAGE_KIND_TABLE && row->slot < tpage_slot_count(p) &&
      (!table || ts_hdr(p)->owner == table->id)) {
    if (const uint8_t* piece = tpage_piece_at(p, row->slot)) {
      uint16_t h = tpage_piece_header(piece);
      exists = (h & (PIECE_CONTINUATION | PIECE_KEY_ROW | PIECE_DELETED)) ? 0 : 1;
    }
  }
  page_release(p);
  return exists;
}

void tscan_position_copy(ScanState* s, TableDef* table, const RowId* row) {
  s->flags &= (uint8_t)~TSCAN_ORDINAL_KNOWN;  // somewhere in the chain
  if (s->page && s->current_page != row->page) {
    page_release(s->page);
    s->page = nullptr;
  }
  s->table = table;
  s->current_page = row->page;
  s->slot = row->slot;
  s->row = *row;
}

Status tscan_lock_current_row(ScanState* s) {
  if (!s->current_page || s->slot >= s->count) return ts_lock_end(s);
  return ts_lock(s, &s->row);
}

void tscan_attach_page_map(ScanState* s) {
  TableDef* t = s->table;
  if (!t || !t->storage || t->storage->page_count != TABLE_NOT_COUNTED || !t->storage->first_page) return;
  if (!t->storage->page_map) t->storage->page_map = chain_map_new_leaf(t->storage->first_page & ~PAGE_NUMBER_MASK);
  s->page_map = t->storage->page_map;
}

void tscan_move_off_row(const RowId* row) {
  for (ScanState* s = *ts_head(); s; s = s->next) {
    if (s->kind != TSCAN_KIND_TABLE || s->current_page != row->page || s->slot != row->slot) continue;
    if (s->flags & TSCAN_ON_NEXT) continue;
    s->slot++;
    s->flags |= TSCAN_ON_NEXT;
  }
}

void tscan_page_leaving(PageId page, PageId next) {
  for (ScanState *s = *ts_head(), *following; s; s = following) {
    following = s->next;  // an ended scan leaves the list
    if (s->kind != TSCAN_KIND_TABLE || s->current_page != page) continue;
    if (s->page) page_release(s->page);
    s->page = nullptr;
    s->current_page = next;
    s->slot = 0;
    s->count = 0;
    s->flags |= TSCAN_ON_NEXT;
    if (!next) ts_end(s);
  }
}

void tscan_forget_page_map(PageId root) {
  for (ScanState* s = *ts_head(); s; s = s->next)
    if (s->page_map == root) s->page_map = 0;
}

Status tscan_each_row(TableDef* table, int16_t every_row, TscanRowVisit visit, void* context) {
  ScanState scan;
  tscan_init(&scan);
  Status st = tscan_start(table, nullptr, &scan);
  PageId page = 0;
  while (!st && scan.current_page) {
    if (every_row || scan.current_page != page) {
      page = scan.current_page;
      if (sched_switch_check(1)) {
        st = TSCAN_STATUS_CANCELLED;
        break;
      }
      // The row went while other tasks ran: the scan names the next one.
      if (scan.flags & TSCAN_ON_NEXT) {
        st = tscan_next(&scan);
        continue;
      }
    }
    RowId row = scan.row;
    tscan_release_page(&scan);
    st = visit(&row, context);
    if (!st) st = tscan_next(&scan);
  }
  tscan_close(&scan);
  return st;
}

Status iscan_seek_key(TableDef* table, IndexDef* index, ScanState* s, ValueVector* keys, uint16_t given,
                      int16_t backwards) {
  uint16_t n = keys ? (given < keys->count ? given : keys->count) : 0;
  for (uint16_t j = 0; j < n; j++) {
    Value* v = vec_get(keys, j);
    if (!v) continue;
    val_eval(v);
    if ((v->state & VAL_NULL) && !(v->node & NODE_CONSTANT)) return (Status)(j + 1u);
  }
  if (!index->root) {  // an index without a tree holds nothing
    tscan_reset(s);
    ts_setup(table, index, s);
    return STATUS_OK;
  }
  IndexCursor c;
  ts_cursor_init(&c, table, index, keys,
                 (uint8_t)(ICUR_ANY_ROW | (backwards ? ICUR_LAST_EQUAL : 0) |
                           ((s->flags & TSCAN_NO_WAIT) ? ICUR_NO_WAIT : 0)));
  // The key values beyond those given are missing from the key.
  uint16_t all = keys ? keys->count : 0;
  if (keys) keys->count = n;
  IndexPathLevel* top = iscan_descend(&c);
  if (keys) keys->count = all;
  if (s->page || s->next || ts_registered(s)) tscan_reset(s);
  if (!top) {
    ts_setup(table, index, s);
    s->status = (c.flags & ICUR_NO_WAIT) ? TSCAN_STATUS_NO_PAGE : STATUS_OK;
    return s->status;
  }
  tscan_from_index_cursor(s, &c);
  const uint8_t result = c.result;
  if (n == index->key_count) {
    if (result != CMP_EQUAL) {
      // No such key: under lock mode 3 the gap is locked by locking what
      // follows it.
      Status st = STATUS_OK;
      if (s->lock_mode > 2) {
        ts_register(s);
        s->flags |= TSCAN_ON_NEXT;
        st = tscan_next(s);
      }
      tscan_reset(s);
      s->status = st;
      return st;
    }
    if ((index->flags & INDEX_UNIQUE) || ((index->flags & INDEX_CONSTRAINT) && s->lock_mode < 3))
      s->flags |= TSCAN_EQUAL_RUN;
  }
  if (backwards && s->lock_mode > 2) {
    // The entry after the position is locked first (the step does it).
    TsSaved at = ts_save(s);
    uint8_t run = s->flags & TSCAN_EQUAL_RUN;
    s->flags = (uint8_t)(s->flags & ~TSCAN_EQUAL_RUN);
    if (result == CMP_LESS) s->flags |= TSCAN_ON_NEXT;
    ts_register(s);
    Status st = tscan_next(s);
    s->flags = (uint8_t)((s->flags & ~TSCAN_ON_NEXT) | run);
    if (st) return st;
    ts_goto(s, at);
    if (s->status) return s->status;
  }
  ts_register(s);
  if (!ts_hold(s)) return s->status;
  s->status = STATUS_OK;
  bool acceptable = ts_check_current(s);
  if (s->status) return s->status;
  if (!acceptable) return backwards ? tscan_prior(s) : tscan_next(s);
  if (!backwards && result == CMP_GREATER) return tscan_next(s);
  if (backwards && result == CMP_LESS) return tscan_prior(s);
  return s->status;
}

int16_t iscan_find_key(TableDef* table, IndexDef* index, ValueVector* keys, RowId* out) {
  if (!index->root) return 0;
  IndexCursor c;
  ts_cursor_init(&c, table, index, keys, ICUR_ANY_ROW);
  if (!iscan_descend(&c)) return 0;
  int16_t found = 0;
  if (c.result == CMP_EQUAL && c.leaf_entry < ts_count(c.page)) {
    memcpy(out, bt_entry(c.page, c.leaf_entry), sizeof(RowId));
    found = 1;
  }
  page_release(c.page);
  return found;
}

int16_t iscan_key_exists(TableDef* table, IndexDef* index, ValueVector* row_vector, const RowId* row) {
  if (!index->root) return 0;
  ValueVector* keys = ts_row_keys(index, row_vector);
  int16_t found = 0;
  for (int tries = 0;; tries++) {
    IndexCursor c;
    // The last try may wait for pages: a descent that can never succeed
    // without (a missing parent table) must not hold the task forever.
    ts_cursor_init(&c, table, index, keys, tries < 16 ? ICUR_NO_WAIT : 0);
    c.op_row = *row;
    if (iscan_descend(&c)) {
      found = c.result == CMP_EQUAL ? 1 : 0;
      page_release(c.page);
      break;
    }
    if (tries >= 16) break;
    sched_pause_point();
  }
  mem_free(keys);
  return found;
}

void row_pick_insert_page(TableDef* table, IndexDef* index, ValueVector* row_vector) {
  TableStorage* st = table ? table->storage : nullptr;
  if (!st || !st->row_count || !index || !index->root) return;
  ValueVector* keys = ts_row_keys(index, row_vector);
  IndexCursor c;
  ts_cursor_init(&c, table, index, keys, ICUR_ANY_ROW | ICUR_LAST_EQUAL);
  IndexPathLevel* top = iscan_descend(&c);
  mem_free(keys);
  if (!top) return;
  uint8_t* leaf = c.page;
  const uint16_t n = ts_count(leaf);
  PageId seen[10];
  uint16_t looked = 0;
  PageId chosen = 0;
  const uint16_t from = c.leaf_entry < n ? c.leaf_entry : (uint16_t)(n ? n - 1 : 0);
  for (uint16_t step = 0; step < n && looked < 10 && !chosen; step++) {
    uint8_t* e = bt_entry(leaf, (uint16_t)((from + n - step) % n));
    if (bt_entry_index_id(e) != index->id) continue;
    RowId r;
    memcpy(&r, e, sizeof r);
    bool again = false;
    for (uint16_t i = 0; i < looked; i++) again = again || seen[i] == r.page;
    if (again) continue;
    seen[looked++] = r.page;
    uint8_t* p = page_fix_if_cached(r.page);
    if (!p) continue;
    if ((ts_hdr(p)->kind & PAGE_KIND_MASK) == PAGE_KIND_TABLE && ts_hdr(p)->owner == table->id) {
      uint32_t slots = tpage_slot_count(p);
      if (!slots || (uint32_t)row_page_free_space(p) * (slots + 1) > db_current->page_size) chosen = r.page;
    }
    page_release(p);
  }
  page_release(leaf);
  st->insert_page = chosen;
}

void cache_begin_bulk_change(uint16_t mode) {
  bulk_change_set(conn_current && conn_current != conn_system ? (int16_t)conn_current->handle : (int16_t)-1);
  if (mode) bulk_change_on();
  else bulk_change_off();
}

void cache_end_bulk_change(void) {
  bulk_change_off();
  bulk_change_set(-1);
}

void row_load_on_use(Value* value) {
  RowBuffer* b = static_cast<RowBuffer*>(value->owner);
  if (!b || !b->scan) return;
  row_load_buffer_value(b, &b->scan->row, b->scan->table, value);
}

}  // extern "C"
