// Rows in table pages.
#include "engine/storage/tablepage.h"

#include <string.h>

#include "engine/storage/tabledef.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/fatal.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagefmt.h"
#include "engine/storage/pagemap.h"
#include "engine/storage/tablescan.h"

namespace {

PageHeader* hdr(uint8_t* page) { return reinterpret_cast<PageHeader*>(page); }
const PageHeader* hdr(const uint8_t* page) { return reinterpret_cast<const PageHeader*>(page); }
uint16_t page_size() { return db_current->page_size; }
uint16_t piece_limit() { return (uint16_t)(page_size() - 29); }
uint16_t u16_at(const uint8_t* p) {
  uint16_t x;
  memcpy(&x, p, 2);
  return x;
}
void put16(uint8_t* p, uint16_t x) { memcpy(p, &x, 2); }
uint8_t* slot_at(uint8_t* page, uint16_t slot) { return page + PAGE_HEADER_SIZE + 2 * slot; }
uint8_t* piece_of(uint8_t* page, uint16_t word) { return page + PAGE_HEADER_SIZE + word; }
PageId page_id_of(const uint8_t* page) { return hdr(page)->page_id; }

// The table of a page, looked up by its owner id (the use dropped again).
TableDef* table_of_page(uint8_t* page, uint16_t assertion) {
  Status s;
  TableDef* t = tdef_table_use(hdr(page)->owner, &s);
  if (!t) engine_assert_fail(assertion);
  tdef_table_release(t);
  return t;
}

// The free space a page offers for choosing: 0 when its slots are used up.
uint16_t space_for_choice(const uint8_t* page) {
  return row_page_has_free_slot(page) ? row_page_free_space(page) : 0;
}

void hint_remove_at(TableStorage* s, uint16_t i) {
  s->hints[i] = s->hints[s->hint_count - 1];
  s->hint_count--;
}

// Appends empty slots up to `slot`.
void extend_slots(uint8_t* page, uint16_t slot) {
  while (hdr(page)->count <= slot) {
    put16(slot_at(page, hdr(page)->count), 0);
    hdr(page)->count++;
  }
}

// The slot a new piece takes: the first empty one, else a new one at the end.
uint16_t take_slot(uint8_t* page) {
  uint16_t n = hdr(page)->count;
  for (uint16_t i = 0; i < n; i++)
    if (u16_at(slot_at(page, i)) == 0) return i;
  extend_slots(page, n);
  return n;
}

// Places a piece of `length` bytes at the slot of a page held for change.
uint8_t* place_at(uint8_t* page, uint16_t slot, uint16_t length) {
  hdr(page)->data_start = (uint16_t)(hdr(page)->data_start - length);
  put16(slot_at(page, slot), hdr(page)->data_start);
  return piece_of(page, hdr(page)->data_start);
}

// Step 4-5 of placing: header word, link from the previous piece, cursor.
void finish_piece(RowCursor* c, uint8_t* page, uint16_t slot, uint8_t* piece, uint16_t length) {
  uint16_t header = length;
  if (c->flags & ROWC_KEY_ROW) header |= PIECE_KEY_ROW;
  if (c->flags & ROWC_NEXT) header |= PIECE_HAS_NEXT;
  RowId row = {page_id_of(page), (uint8_t)slot};
  if (c->piece) {
    header |= PIECE_CONTINUATION;
    if (!(c->flags & ROWC_CHANGING)) engine_assert_fail(51907);
    memcpy(c->piece + 2, &row, sizeof row);
    put16(c->piece, (uint16_t)(u16_at(c->piece) | PIECE_HAS_NEXT));
    page_release_changed(c->page);
  }
  put16(piece, header);
  c->piece = piece;
  c->page = page;
  c->row = row;
  c->position = (c->flags & ROWC_NEXT) ? PIECE_LINKED_HEADER : PIECE_PLAIN_HEADER;
  c->length = length;
  c->flags |= ROWC_CHANGING;
}

uint16_t piece_length_for(const RowCursor* c) {
  if (c->length > piece_limit()) engine_assert_fail(51904);
  uint16_t length = (uint16_t)(c->length + ((c->flags & ROWC_NEXT) ? PIECE_LINKED_HEADER : PIECE_PLAIN_HEADER));
  if (!c->piece && length < PIECE_MIN_FIRST) length = PIECE_MIN_FIRST;
  return length;
}

// Closes the gap of a piece on a page held for change and clears its slot.
void remove_piece(uint8_t* page, uint16_t slot) {
  uint8_t* piece = tpage_piece_at(page, slot);
  if (!piece) engine_assert_fail(51901);
  uint16_t word = u16_at(slot_at(page, slot));
  uint16_t length = tpage_piece_header(piece) & PIECE_LENGTH_MASK;
  uint8_t* lowest = piece_of(page, hdr(page)->data_start);
  memmove(lowest + length, lowest, (size_t)(piece - lowest));
  hdr(page)->data_start = (uint16_t)(hdr(page)->data_start + length);
  for (uint16_t i = 0; i < hdr(page)->count; i++) {
    uint16_t w = u16_at(slot_at(page, i));
    if (w && w <= word) put16(slot_at(page, i), (uint16_t)(w + length));
  }
  put16(slot_at(page, slot), 0);
  while (hdr(page)->count && u16_at(slot_at(page, hdr(page)->count - 1)) == 0) hdr(page)->count--;
}

void discard_page_map(TableStorage* s) {
  if (!s->page_map) return;
  tscan_forget_page_map(s->page_map);
  chain_release_tree(s->page_map);
  s->page_map = 0;
}

}  // namespace

extern "C" {

uint16_t tpage_slot_count(const uint8_t* page) { return hdr(page)->count; }
uint16_t tpage_slot_word(const uint8_t* page, uint16_t slot) {
  return u16_at(page + PAGE_HEADER_SIZE + 2 * slot);
}
uint16_t tpage_piece_header(const uint8_t* piece) { return u16_at(piece); }

uint8_t* tpage_piece_at(uint8_t* page, uint16_t slot) {
  const PageHeader* h = hdr(page);
  const uint32_t body = db_current->body_length;
  if ((h->kind & PAGE_KIND_MASK) != PAGE_KIND_TABLE || slot >= h->count || 2u * h->count > h->data_start ||
      h->data_start > body)
    engine_assert_fail(51901);
  uint16_t word = u16_at(slot_at(page, slot));
  if (!word) return nullptr;
  if (word < h->data_start || (uint32_t)word + PIECE_PLAIN_HEADER > body) engine_assert_fail(51901);
  uint16_t header = u16_at(piece_of(page, word));
  uint16_t length = header & PIECE_LENGTH_MASK;
  if (length < ((header & PIECE_HAS_NEXT) ? PIECE_LINKED_HEADER : PIECE_PLAIN_HEADER) || word + length > body)
    engine_assert_fail(51901);
  return piece_of(page, word);
}

uint16_t row_page_free_space(const uint8_t* page) {
  int32_t free = (int32_t)hdr(page)->data_start - 2 * (int32_t)hdr(page)->count;
  return free > 0 ? (uint16_t)free : 0;
}

int16_t row_page_has_free_slot(const uint8_t* page) {
  uint16_t n = hdr(page)->count;
  if (n <= 254) return 1;
  for (uint16_t i = 0; i < 255; i++)
    if (tpage_slot_word(page, i) == 0) return 1;
  return 0;
}

// ---- Free-space hints -----------------------------------------------------------

void row_note_page_space(TableStorage* s, PageId page, uint16_t free) {
  uint16_t n = s->hint_count;
  int found = -1;
  for (uint16_t i = 0; i < n; i++)
    if (s->hints[i].page == page) found = i;
  if (n < TABLE_HINTS) {
    if (found >= 0) {
      s->hints[found] = s->hints[0];
    } else {
      s->hints[n] = s->hints[0];
      s->hint_count++;
    }
    s->hints[0] = {page, free};
    return;
  }
  if (found >= 0) return;
  int least = -1;
  for (uint16_t i = 0; i < n; i++)
    if (s->hints[i].free < free && (least < 0 || s->hints[i].free < s->hints[least].free)) least = i;
  if (least < 0) return;
  s->hints[least] = s->hints[0];
  s->hints[0] = {page, free};
}

void row_forget_page_space(TableStorage* s, PageId page) {
  for (uint16_t i = 0; i < s->hint_count; i++)
    if (s->hints[i].page == page) {
      hint_remove_at(s, i);
      return;
    }
}

// ---- Choosing and making pages --------------------------------------------------------

PageId row_find_page_with_room(TableDef* table, uint16_t n) {
  TableStorage* s = table->storage;
  uint16_t need = (uint16_t)(n + 2);
  if (s->insert_page) {
    uint8_t* p = page_fix_read(s->insert_page);
    uint16_t free = space_for_choice(p);
    page_release(p);
    if (free >= need) return s->insert_page;
  }
  for (uint16_t i = 0; i < s->hint_count;) {
    if (s->hints[i].free < need) {
      i++;
      continue;
    }
    PageId id = s->hints[i].page;
    uint8_t* p = page_fix_read(id);
    uint16_t real = row_page_free_space(p);
    s->hints[i].free = real;
    uint16_t free = space_for_choice(p);
    page_release(p);
    if (free >= need) {
      if (free - need < s->hint_threshold) hint_remove_at(s, i);
      else s->hints[i].free = (uint16_t)(real - need);
      return id;
    }
    if (free < s->hint_threshold) {
      hint_remove_at(s, i);
      continue;
    }
    i++;
  }
  return row_new_table_page(table, n);
}

PageId row_new_table_page(TableDef* table, uint16_t n) {
  TableStorage* s = table->storage;
  PageId last = s->last_page;
  uint8_t* p = page_new(PAGE_SLOT_BASE(last ? PAGE_SLOT(last) : table->file_id));
  if (!p) return 0;
  PageId id = page_id_of(p);
  hdr(p)->kind = (uint8_t)((hdr(p)->kind & ~PAGE_KIND_MASK) | PAGE_KIND_TABLE);
  hdr(p)->owner = table->id;
  hdr(p)->count = 0;
  hdr(p)->data_start = db_current->body_length;
  hdr(p)->link1 = last;
  hdr(p)->link2 = 0;
  page_release_changed(p);
  if (last) {
    uint8_t* q = page_fix_write(last);
    hdr(q)->link2 = id;
    page_release_changed(q);
  } else {
    s->first_page = id;
  }
  s->last_page = id;
  if (s->page_count != TABLE_NOT_COUNTED) {
    if (s->page_map) chain_map_store(s->page_map, s->page_count, id);
    s->page_count++;
  }
  uint16_t need = (uint16_t)(n + 2);
  int32_t space = (int32_t)piece_limit() - need;
  if (space >= (int32_t)s->hint_threshold) row_note_page_space(s, id, (uint16_t)space);
  else row_forget_page_space(s, id);
  return id;
}

// ---- Placing pieces ------------------------------------------------------------------

void row_put_image(RowCursor* c) {
  uint16_t length = piece_length_for(c);
  if (c->row.slot != ROW_NO_SLOT && !c->piece) {
    uint8_t* page = page_fix_write(c->row.page);
    if (!c->table) c->table = table_of_page(page, 51905);
    uint16_t slot = c->row.slot;
    extend_slots(page, slot);
    if (row_page_free_space(page) < length) {
      // A forwarding stub under the old row id; the data goes elsewhere.
      if (row_page_free_space(page) < PIECE_MIN_FIRST) engine_assert_fail(51906);
      uint16_t wanted = c->length;
      uint8_t flags = c->flags;
      c->length = 0;
      c->flags = (uint8_t)((c->flags & ~ROWC_KEY_ROW) | ROWC_NEXT);
      finish_piece(c, page, slot, place_at(page, slot, PIECE_MIN_FIRST), PIECE_MIN_FIRST);
      c->length = wanted;
      c->flags = (uint8_t)((flags & (ROWC_NEXT | ROWC_KEY_ROW)) | ROWC_CHANGING);
      // The data piece: the stub's continuation.
      length = piece_length_for(c);
      PageId id = row_find_page_with_room(c->table, length);
      uint8_t* target = page_fix_write(id);
      uint16_t s2 = take_slot(target);
      finish_piece(c, target, s2, place_at(target, s2, length), length);
      return;
    }
    finish_piece(c, page, slot, place_at(page, slot, length), length);
    return;
  }
  PageId id = row_find_page_with_room(c->table, length);
  uint8_t* page = page_fix_write(id);
  uint16_t slot = take_slot(page);
  finish_piece(c, page, slot, place_at(page, slot, length), length);
}

// ---- Reading pieces ----------------------------------------------------------------------

uint8_t* row_locate_piece(const RowId* row) {
  uint8_t* page = page_fix_read(row->page);
  if (!page) engine_assert_fail(51900);
  // A slot word or piece length that leaves the page would read wild bytes.
  if (!tpage_piece_at(page, row->slot)) engine_assert_fail(51901);
  return page;
}

void row_cursor_load_piece(RowCursor* c) {
  uint8_t* page = row_locate_piece(&c->row);
  uint8_t* piece = piece_of(page, tpage_slot_word(page, c->row.slot));
  uint16_t header = tpage_piece_header(piece);
  c->page = page;
  c->piece = piece;
  c->length = header & PIECE_LENGTH_MASK;
  c->position = (header & PIECE_HAS_NEXT) ? PIECE_LINKED_HEADER : PIECE_PLAIN_HEADER;
  if (c->length < c->position) engine_assert_fail(51901);
  c->flags = (uint8_t)((c->flags & ~(ROWC_NEXT | ROWC_CHANGING)) | ((header & PIECE_HAS_NEXT) ? ROWC_NEXT : 0));
  TableDef* t = c->table;
  if (t && row_page_free_space(page) >= t->storage->hint_threshold)
    row_note_page_space(t->storage, c->row.page, row_page_free_space(page));
}

void row_cursor_open(RowCursor* c) {
  c->piece = nullptr;
  row_cursor_load_piece(c);
  if (tpage_piece_header(c->piece) & PIECE_CONTINUATION) engine_assert_fail(51908);
}

void row_cursor_begin_values(RowCursor* c, uint16_t bits) {
  row_cursor_next_piece(c);  // a forwarding stub holds no data
  c->bitmap = c->piece + c->position;
  c->mask = 0x80;
  c->position = (uint16_t)(c->position + (bits + 7) / 8);
  if (c->position > c->length) engine_assert_fail(51901);
}

void row_cursor_next_piece(RowCursor* c) {
  // Pieces without data only stand in front of one with data (a forwarding
  // stub): a link to the piece itself, or a run of them, is a loop.
  uint16_t empty = 0;
  while (c->position >= c->length && (c->flags & ROWC_NEXT)) {
    RowId next;
    memcpy(&next, c->piece + 2, sizeof next);
    if (next.page == c->row.page && next.slot == c->row.slot) engine_assert_fail(51901);
    uint16_t over = (uint16_t)(c->position - c->length);
    row_cursor_release(c);
    c->row = next;
    row_cursor_load_piece(c);
    c->position = (uint16_t)(c->position + over);
    if (c->length <= PIECE_LINKED_HEADER && ++empty > 2) engine_assert_fail(51901);
  }
}

void row_cursor_skip(RowCursor* c, uint16_t n) {
  row_cursor_next_piece(c);
  c->position = (uint16_t)(c->position + n);
}

void row_cursor_copy(RowCursor* to, const RowCursor* from) {
  *to = *from;
  if (to->page) page_add_fix(to->page);
  to->flags &= (uint8_t)~ROWC_CHANGING;
}

void row_cursor_begin_change(RowCursor* c) {
  if (!c->piece) engine_assert_fail(51909);
  if (c->flags & ROWC_CHANGING) return;
  page_make_writable(c->page);
  c->flags |= ROWC_CHANGING;
}

void row_cursor_release(RowCursor* c) {
  if (!c->piece) engine_assert_fail(51910);
  if (c->flags & ROWC_CHANGING) page_release_changed(c->page);
  else page_release(c->page);
  c->flags &= (uint8_t)~ROWC_CHANGING;
}

void row_cursor_resize(RowCursor* c, int16_t n) {
  row_cursor_begin_change(c);
  bool first = !(tpage_piece_header(c->piece) & PIECE_CONTINUATION);
  if (first && (int32_t)c->length + n < PIECE_MIN_FIRST) n = (int16_t)(PIECE_MIN_FIRST - c->length);
  if (n == 0) return;
  uint8_t* page = c->page;
  uint8_t* lowest = piece_of(page, hdr(page)->data_start);
  uint8_t* at = c->piece + c->position;
  memmove(lowest - n, lowest, (size_t)(at - lowest));
  uint16_t word = (uint16_t)(c->piece - page - PAGE_HEADER_SIZE);
  for (uint16_t i = 0; i < hdr(page)->count; i++) {
    uint16_t w = tpage_slot_word(page, i);
    if (w && w <= word) put16(slot_at(page, i), (uint16_t)(w - n));
  }
  hdr(page)->data_start = (uint16_t)(hdr(page)->data_start - n);
  if (c->bitmap >= lowest && c->bitmap < at) c->bitmap -= n;
  c->piece -= n;
  c->length = (uint16_t)(c->length + n);
  put16(c->piece, (uint16_t)((tpage_piece_header(c->piece) & ~PIECE_LENGTH_MASK) | c->length));
}

// ---- Removing rows and pages ---------------------------------------------------------------

void row_remove_pieces(const RowId* row, int16_t keep_first_page, TableDef* table) {
  RowId at = *row;
  bool first = true;
  for (;;) {
    uint8_t* page = row_locate_piece(&at);
    page_make_writable(page);
    uint8_t* piece = piece_of(page, tpage_slot_word(page, at.slot));
    bool more = (tpage_piece_header(piece) & PIECE_HAS_NEXT) != 0;
    RowId next;
    if (more) memcpy(&next, piece + 2, sizeof next);
    remove_piece(page, at.slot);
    if (hdr(page)->count == 0 && !(first && keep_first_page)) {
      row_page_emptied(page, table);
    } else {
      page_release_changed(page);
    }
    if (!more) return;
    at = next;
    first = false;
  }
}

void row_page_emptied(uint8_t* page, TableDef* table) {
  if (!table) table = table_of_page(page, 51902);
  TableStorage* s = table->storage;
  PageId id = page_id_of(page), prev = hdr(page)->link1, next = hdr(page)->link2;
  if (!prev || !next) {
    // The first and last pages stay; their room is remembered.
    row_note_page_space(s, id, row_page_free_space(page));
    page_release_changed(page);
    return;
  }
  discard_page_map(s);
  if (s->page_count != TABLE_NOT_COUNTED) s->page_count--;
  tscan_page_leaving(id, next);
  row_forget_page_space(s, id);
  if (s->insert_page == id) s->insert_page = 0;
  uint8_t* p = page_fix_write(prev);
  hdr(p)->link2 = next;
  page_release_changed(p);
  uint8_t* q = page_fix_write(next);
  hdr(q)->link1 = prev;
  page_release_changed(q);
  page_end_change(page);
  page_free(page);
}

void row_count_delete(const RowId* row, TableDef* table) {
  tscan_move_off_row(row);
  TableStorage* s = table->storage;
  s->change_counter++;
  s->delete_counter++;
  s->row_count--;
}

static void row_delete_body(const RowId* row, TableDef* table, bool counting) {
  if (table->flags & TABLE_LONG_VALUES) row_read_drop_long_values(row, table, 0);
  if (counting) row_count_delete(row, table);
  tscan_move_off_row(row);
  row_remove_pieces(row, 0, table);
}

void row_delete_now(const RowId* row, TableDef* table) { row_delete_body(row, table, true); }
void row_remove_uncounted(const RowId* row, TableDef* table) { row_delete_body(row, table, false); }

void row_delete(const RowId* row, TableDef* table) {
  if (!(db_current->options[0] & DBO1_UNDO)) {
    row_delete_now(row, table);
    return;
  }
  if (table->flags & TABLE_LONG_VALUES) row_read_drop_long_values(row, table, 1);
  row_count_delete(row, table);
  row_set_deleted_mark(row, 1);
}

void row_undelete(const RowId* row, TableDef* table) {
  table->storage->change_counter++;
  table->storage->row_count++;
  row_set_deleted_mark(row, 0);
}

void row_set_deleted_mark(const RowId* row, int16_t on) {
  uint8_t* page = row_locate_piece(row);
  page_make_writable(page);
  uint8_t* piece = piece_of(page, tpage_slot_word(page, row->slot));
  uint16_t header = tpage_piece_header(piece);
  put16(piece, on ? (uint16_t)(header | PIECE_DELETED) : (uint16_t)(header & ~PIECE_DELETED));
  page_release_changed(page);
}

int16_t tscan_truncate_table(TableDef* table, int16_t drop_all) {
  TableStorage* s = table->storage;
  PageId first = s->first_page, last = s->last_page;
  for (PageId id = first; id;) {
    uint8_t* page = page_fix_read_or_null(id);
    if (!page) return 0;
    PageId next = hdr(page)->link2;
    bool kept = !drop_all && (!hdr(page)->link1 || !next);
    if (!kept) {
      page_free(page);
    } else {
      page_make_writable(page);
      hdr(page)->count = 1;
      put16(slot_at(page, 0), 0);
      hdr(page)->data_start = db_current->body_length;
      if (hdr(page)->link1) hdr(page)->link1 = first;
      if (hdr(page)->link2) hdr(page)->link2 = last;
      page_release_changed(page);
    }
    id = next;
  }
  discard_page_map(s);
  if (drop_all) {
    s->first_page = s->last_page = 0;
    if (s->page_count != TABLE_NOT_COUNTED) s->page_count = 0;
  } else if (s->page_count != TABLE_NOT_COUNTED) {
    s->page_count = first == last ? (first ? 1 : 0) : 2;
  }
  s->row_count = 0;
  s->hint_count = 0;
  s->insert_page = 0;
  return 1;
}

}  // extern "C"

// ---- Growing a row at its end (long-value pieces) --------------------------------------

extern "C" void row_cursor_append(RowCursor* c, uint32_t n) {
  while (c->flags & ROWC_NEXT) {
    c->position = c->length;
    row_cursor_next_piece(c);
  }
  c->position = c->length;
  uint16_t free = row_page_free_space(c->page);
  if (n < 65536 && free >= n) {
    row_cursor_resize(c, (int16_t)n);
    return;
  }
  uint8_t saved[5];
  bool moved = false;
  uint16_t start = 0;
  row_cursor_begin_change(c);
  if (free < 5) {
    // Room for the link inside the piece: its last 5 data bytes go on.
    if (c->length < PIECE_MIN_FIRST) engine_assert_fail(51911);
    memcpy(saved, c->piece + c->length - 5, 5);
    memmove(c->piece + PIECE_LINKED_HEADER, c->piece + PIECE_PLAIN_HEADER, (size_t)(c->length - PIECE_LINKED_HEADER));
    n += 5;
    moved = true;
    start = (uint16_t)(c->length + 5);
  } else {
    c->position = PIECE_PLAIN_HEADER;
    row_cursor_resize(c, 5);
    c->position = c->length;
    start = c->length;
    int32_t r = (int32_t)free - 5;
    if (r > 5) {
      int32_t grow = (n - (uint32_t)r < 5) ? r - 5 : r;
      if (grow > 0) {
        row_cursor_resize(c, (int16_t)grow);
        n -= (uint32_t)grow;
      }
    }
  }
  c->flags |= ROWC_NEXT;
  RowCursor chain;
  row_cursor_copy(&chain, c);
  row_cursor_begin_change(&chain);
  uint16_t more = (uint16_t)(page_size() - 34);
  bool first_new = true;
  while (n) {
    uint32_t take = n;
    if (n > more) {
      take = more;
      if (n - take < 5) take = (uint32_t)(page_size() - 39);
    }
    n -= take;
    chain.length = (uint16_t)take;
    chain.row.slot = ROW_NO_SLOT;
    chain.flags = (uint8_t)((chain.flags & ~(ROWC_NEXT | ROWC_KEY_ROW)) | (n ? ROWC_NEXT : 0));
    row_put_image(&chain);
    if (first_new && moved) memcpy(chain.piece + chain.position, saved, 5);
    first_new = false;
  }
  row_cursor_release(&chain);
  // The first cursor: at the start of the new bytes.
  c->position = start;
  row_cursor_next_piece(c);
}

// ---- Long values of a row ---------------------------------------------------------------

extern "C" void row_drop_long_values(ValueVector* vector, int16_t mark_only, TableDef* table) {
  auto long_of = [](Value* v) -> uint8_t* {
    if (!v || (v->state & VAL_NULL) || !(v->type->kind & TYPE_KIND_STRING)) return nullptr;
    uint8_t* t = v->d.data;
    if (!t || t[0] != TYPE_LONG_MARKER) return nullptr;
    if (t[257] != 2) engine_assert_fail(51903);
    return t;
  };
  bool met = false;
  for (uint16_t i = 0; i < vector->count; i++) {
    Value* v = vec_get(vector, i);
    uint8_t* t = long_of(v);
    if (!t) continue;
    met = true;
    if (mark_only) {
      RowId first;
      memcpy(&first, t + 262, sizeof first);
      row_set_deleted_mark(&first, 1);
    } else if (v->state & VAL_IN_PAGE) {
      type_detach(v);
    }
  }
  if (mark_only || !met) return;
  for (uint16_t i = 0; i < vector->count; i++) {
    uint8_t* t = long_of(vec_get(vector, i));
    if (!t) continue;
    RowId first;
    memcpy(&first, t + 262, sizeof first);
    row_remove_pieces(&first, 0, table);
  }
}

// Whether the row is a key row (a foreign key's placeholder parent): its
// image holds the key columns of an index, not the table's columns.
static bool row_is_key_row(const RowId* row) {
  RowCursor c = {};
  c.row = *row;
  row_cursor_open(&c);
  bool key_row = (tpage_piece_header(c.piece) & PIECE_KEY_ROW) != 0;
  row_cursor_release(&c);
  return key_row;
}

extern "C" void row_read_drop_long_values(const RowId* row, TableDef* table, int16_t mark_only) {
  // A key row has no long values, and read as a full row it would run past
  // its image.
  if (row_is_key_row(row)) return;
  ValueVector* vector = vec_for_table(table);
  row_read_values(row, table, vector);
  row_drop_long_values(vector, mark_only, table);
  vec_free(vector);
}
