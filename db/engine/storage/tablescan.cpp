// Table scans and the open-scan list (see tablescan.h).
#include "engine/storage/tablescan.h"

#include <string.h>

#include "engine/catalog/catalog.h"
#include "engine/query/valvec.h"
#include "engine/server/conn.h"
#include "engine/server/sched.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagefmt.h"
#include "engine/storage/pagemap.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablepage.h"

namespace {

// The index scans' positions still live in Database.open_scans; table scans
// keep their list here, one head per database number.
ScanState* ts_heads[DB_MAX_DATABASES + 1];

ScanState** ts_head() { return &ts_heads[db_current ? db_current->number : DB_MAX_DATABASES]; }

const PageHeader* ts_hdr(const uint8_t* p) { return reinterpret_cast<const PageHeader*>(p); }

void ts_register(ScanState* s) {
  ScanState** at = ts_head();
  for (ScanState* x = *at; x; x = x->next)
    if (x == s) return;
  s->next = *at;
  *at = s;
}

void ts_unregister(ScanState* s) {
  for (ScanState** at = ts_head(); *at; at = &(*at)->next)
    if (*at == s) {
      *at = s->next;
      break;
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
// when it is no longer a page of the scan's kind.
uint8_t* ts_fix(ScanState* s, PageId id) {
  uint8_t* p = (s->flags & TSCAN_NO_WAIT) ? page_fix_read_or_null(id) : page_fix_read(id);
  if (!p) {
    s->status = TSCAN_STATUS_NO_PAGE;
    return nullptr;
  }
  if ((ts_hdr(p)->kind & PAGE_KIND_MASK) != s->kind ||
      (s->kind == TSCAN_KIND_TABLE && s->table && ts_hdr(p)->owner != s->table->id)) {
    page_release(p);
    ts_end(s);
    s->status = TSCAN_STATUS_PAGE_LOST;
    return nullptr;
  }
  return p;
}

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
  uint16_t w = tpage_slot_word(s->page, s->slot);
  if (!w) return false;
  uint16_t h = tpage_piece_header(s->page + PAGE_HEADER_SIZE + w);
  if (h & (PIECE_CONTINUATION | PIECE_KEY_ROW | PIECE_DELETED)) return false;
  s->row.page = s->current_page;
  s->row.slot = (uint8_t)s->slot;
  if (s->lock_mode >= 2) tscan_lock_current_row(s);
  return true;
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

void ts_setup(TableDef* table, ScanState* s) {
  s->status = STATUS_OK;
  s->ordinal = 0;
  s->flags = (uint8_t)(s->flags & ~(TSCAN_ON_NEXT | TSCAN_EQUAL_RUN));
  s->kind = TSCAN_KIND_TABLE;
  s->index_id = TSCAN_TABLE_INDEX;
  s->table = table;
  s->first_page = table && table->storage ? table->storage->first_page : 0;
  s->slot = ROW_NO_SLOT;
  s->row.slot = ROW_NO_SLOT;
  s->owner = conn_current ? conn_current->handle : 0;
}

// Holds the current page (fixed again after a release).
bool ts_hold(ScanState* s) {
  if (!s->page) {
    s->page = ts_fix(s, s->current_page);
    if (!s->page) return false;
  }
  s->count = tpage_slot_count(s->page);
  return true;
}

}  // namespace

extern "C" {

ScanState* tscan_open_scans(void) { return *ts_head(); }

void tscan_init(ScanState* s) {
  memset(s, 0, sizeof *s);
  s->slot = ROW_NO_SLOT;
  s->row.slot = ROW_NO_SLOT;
}

Status tscan_start(TableDef* table, void*, ScanState* s) {
  if (s->page || s->next || *ts_head() == s) tscan_reset(s);
  ts_setup(table, s);
  if (!s->first_page) return STATUS_OK;
  s->current_page = s->first_page;
  s->page = ts_fix(s, s->first_page);
  if (!s->page) {
    if (s->status == TSCAN_STATUS_NO_PAGE) s->current_page = 0;
    return s->status;
  }
  ts_register(s);
  ts_note_page(s, s->page);
  s->count = tpage_slot_count(s->page);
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

Status tscan_start_last(TableDef* table, void*, ScanState* s) {
  if (s->page || s->next || *ts_head() == s) tscan_reset(s);
  ts_setup(table, s);
  PageId last = table && table->storage ? table->storage->last_page : 0;
  if (!last) return STATUS_OK;
  s->current_page = last;
  s->page = ts_fix(s, last);
  if (!s->page) {
    if (s->status == TSCAN_STATUS_NO_PAGE) s->current_page = 0;
    return s->status;
  }
  if (table->storage->page_count != TABLE_NOT_COUNTED && table->storage->page_count)
    s->ordinal = table->storage->page_count - 1;
  ts_register(s);
  s->count = tpage_slot_count(s->page);
  s->slot = s->count;
  if (s->lock_mode > 2 && ts_lock_end(s)) {
    Status st = s->status;
    ts_end(s);
    return st;
  }
  return tscan_prior(s);
}

Status tscan_next(ScanState* s) {
  if (!s->current_page) return s->status;
  TsSaved saved = ts_save(s);
  uint8_t saved_flags = s->flags;
  s->status = STATUS_OK;
  if (!ts_hold(s)) {
    if (s->current_page) ts_restore(s, saved);
    return s->status;
  }
  if ((s->flags & (TSCAN_WAKE_A | TSCAN_WAKE_B)) == (TSCAN_WAKE_A | TSCAN_WAKE_B)) tscan_release_row_lock(s);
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
      uint8_t* p = ts_fix(s, next);
      if (!p) {
        return s->status == TSCAN_STATUS_NO_PAGE ? ts_back(s, saved, saved_flags) : s->status;
      }
      s->page = p;
      s->current_page = next;
      s->ordinal++;
      ts_note_page(s, p);
      if (++changes == 10) s->flags = (uint8_t)(s->flags & ~TSCAN_NO_WAIT);
      s->slot = 0;
      s->count = tpage_slot_count(p);
    }
    if (ts_check_current(s)) break;
    s->slot++;
  }
  return s->status ? ts_back(s, saved, saved_flags) : STATUS_OK;
}

Status tscan_prior(ScanState* s) {
  if (!s->current_page) return s->status;
  TsSaved saved = ts_save(s);
  uint8_t saved_flags = s->flags;
  s->status = STATUS_OK;
  if (!ts_hold(s)) {
    if (s->current_page) ts_restore(s, saved);
    return s->status;
  }
  if ((s->flags & (TSCAN_WAKE_A | TSCAN_WAKE_B)) == (TSCAN_WAKE_A | TSCAN_WAKE_B)) tscan_release_row_lock(s);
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
      uint8_t* p = ts_fix(s, prev);
      if (!p) {
        return s->status == TSCAN_STATUS_NO_PAGE ? ts_back(s, saved, saved_flags) : s->status;
      }
      s->page = p;
      s->current_page = prev;
      if (s->ordinal) s->ordinal--;
      if (++changes == 10) s->flags = (uint8_t)(s->flags & ~TSCAN_NO_WAIT);
      s->count = tpage_slot_count(p);
      s->slot = s->count;
    }
    s->slot--;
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
    uint16_t w = tpage_slot_word(p, row->slot);
    if (w && w < db_current->page_size) {
      uint16_t h = tpage_piece_header(p + PAGE_HEADER_SIZE + w);
      exists = (h & (PIECE_CONTINUATION | PIECE_KEY_ROW | PIECE_DELETED)) ? 0 : 1;
    }
  }
  page_release(p);
  return exists;
}

void tscan_position_copy(ScanState* s, TableDef* table, const RowId* row) {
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
  for (ScanState* s = *ts_head(); s; s = s->next) {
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

void row_load_on_use(Value* value) {
  RowBuffer* b = static_cast<RowBuffer*>(value->owner);
  if (!b || !b->scan) return;
  row_load_buffer_value(b, &b->scan->row, b->scan->table, value);
}

}  // extern "C"
