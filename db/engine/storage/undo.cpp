// The undo log of the connections: records written downwards into undo pages
// of the database file, read back newest first, the pages hung in the ring
// through the header page.
#include "engine/storage/undo.h"

#include <string.h>

#include "engine/storage/tabledef.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/base/sched.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/freepage.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagefmt.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablepage.h"
#include "engine/storage/txn.h"

namespace {


// Keeps for each connection the records needed to reverse its changes, in undo pages that fill
// from the end downwards. A record's body is put first and its six-byte head last, so reading
// upwards from the lowest used offset meets the newest record's head first. Reading consumes the
// log: undo_read raises the page's data start and frees the page once it is used up, for rollback
// and discard alike. All connections' pages hang in one ring through the header page, from which
// undo_reload_connections finds each stream again. The connection's undo_position counts changes,
// even with the undo log off, and serves as the savepoint mark.
PageHeader* undo_hdr(uint8_t* p) { return reinterpret_cast<PageHeader*>(p); }
uint16_t undo_P() { return db_current->page_size; }
// Ring member 0 is the header page.
PageId undo_real(PageId id) { return id ? id : db_current->header_page_id; }
bool undo_on() { return (db_current->options[0] & DBO1_UNDO) != 0; }

UndoStream* undo_current() { return undo_stream_of(conn_current ? conn_current : system_connection()); }
uint32_t& undo_count() { return (conn_current ? conn_current : system_connection())->undo_position; }

// Next is link2 and leads to older pages of the same stream; previous is link1. Id 0 addresses the
// header page, so the ring closes on it without a special case.
void undo_set_link(PageId id, bool next, PageId value) {
  uint8_t* p = page_fix_write(undo_real(id));
  if (next)
    undo_hdr(p)->link2 = value;
  else
    undo_hdr(p)->link1 = value;
  page_release_changed(p);
}

PageId undo_link(PageId id, bool next) {
  uint8_t* p = page_fix_read(undo_real(id));
  PageId v = next ? undo_hdr(p)->link2 : undo_hdr(p)->link1;
  page_release(p);
  return v;
}

// A new undo page of the stream, hung in the ring just before its current
// page (before the header page for its first page); it becomes current.
void undo_new_page(UndoStream* s) {
  // Take a ring of header, 7, 4 with 7 current. The new page 9 gets link1 = 0 and link2 = 7, then
  // 7 points back to 9 and the header forward to 9. In an empty ring both neighbours are the
  // header, whose two links then name the new page.
  PageId before = s->page_id;
  PageId prev = undo_link(before, false);
  uint8_t* p = page_new(0);
  PageHeader* h = undo_hdr(p);
  PageId id = h->page_id;
  h->kind = static_cast<uint8_t>((h->kind & ~PAGE_KIND_MASK) | PAGE_KIND_UNDO);
  h->count = 0;
  // A data start equal to the page size means the page holds nothing yet.
  h->data_start = undo_P();
  h->link1 = prev;
  h->link2 = before;
  // The owner is the connection's handle. It tells undo_read where a stream's run of pages ends
  // and tells a restart whose work the page holds.
  h->owner = s->handle;
  page_release_changed(p);
  undo_set_link(before, false, id);
  undo_set_link(prev, true, id);
  s->page_id = id;
}

// Places n bytes below the lowest used offset of the current page, continuing
// in new pages; the stream's write position is set to their start.
void undo_reserve(UndoStream* s, uint32_t n) {
  if (!s->page_id) undo_new_page(s);
  uint32_t remaining = n;
  for (;;) {
    uint8_t* p = page_fix_read(s->page_id);
    uint16_t low = undo_hdr(p)->data_start;
    uint16_t free = low > PAGE_HEADER_SIZE ? static_cast<uint16_t>(low - PAGE_HEADER_SIZE) : 0;
    if (remaining <= free) {
      page_make_writable(p);
      undo_hdr(p)->data_start = static_cast<uint16_t>(low - remaining);
      // These two fields are where undo_write begins, so the bytes must be written before anything
      // else is reserved.
      s->io_page = s->page_id;
      s->offset = undo_hdr(p)->data_start;
      page_release_changed(p);
      return;
    }
    // With 100 bytes to place and 40 free, this page takes the last 40 and the new page the first
    // 60. undo_write later starts on the new page and follows link2 back to this one. When fewer
    // than 6 bytes are free, the data start stays where it is, so the unused bytes are never read
    // as data.
    if (free >= 6) {
      // This page takes the last bytes; a new page the first ones.
      page_make_writable(p);
      undo_hdr(p)->data_start = PAGE_HEADER_SIZE;
      page_release_changed(p);
      remaining -= free;
    } else {
      page_release(p);  // too little to split a head: abandoned
    }
    undo_new_page(s);
  }
}

void undo_put(UndoStream* s, const void* data, uint16_t n) {
  undo_reserve(s, n);
  undo_write(&s->io, data, n);
}

// The head is the kind and the first five bytes of the row id. It must be the last part put for a
// record, because the readers take it first.
void undo_put_head(UndoStream* s, uint8_t kind, const RowId* row) {
  uint8_t head[6];
  head[0] = kind;
  memcpy(head + 1, row, 5);
  undo_put(s, head, 6);
}

// A short read means a damaged or truncated log. It is a fatal input failure, so the callers need
// no check of their own.
void undo_get(UndoStream* s, void* data, uint16_t n) {
  if (!undo_read(&s->io, data, n)) engine_io_failure(UNDO_STATUS_BAD_RECORD);
}

uint16_t undo_get16(UndoStream* s) {
  uint8_t b[2];
  undo_get(s, b, 2);
  // Numbers are stored low byte first: the bytes 0x34, 0x12 give 0x1234.
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}
uint32_t undo_get32(UndoStream* s) {
  uint8_t b[4];
  undo_get(s, b, 4);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}
void undo_put16(UndoStream* s, uint16_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  undo_put(s, b, 2);
}
void undo_put32(UndoStream* s, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  undo_put(s, b, 4);
}

// Skipping has to go through undo_get, since that moves the data start and frees used-up pages.
// For example, 70 bytes are read as 32, 32 and 6.
void undo_skip(UndoStream* s, uint32_t n) {
  uint8_t buf[32];
  while (n) {
    uint16_t c = n > 32 ? 32 : static_cast<uint16_t>(n);
    undo_get(s, buf, c);
    n -= c;
  }
}

// The table of that id, one use taken, its index definitions loaded: a
// table first used by a rollback (as at recovery, for the work a crash left
// unfinished) knows only its primary key until then, and a reversal must
// keep every index of the table.  Null none.
TableDef* undo_table_use(uint16_t id) {
  TableDef* t = tdef_table_use(id, nullptr);
  if (t && db_current->catalog[1] && !(t->flags & TABLE_INDEXES_LOADED) && undo_load_indexes_hook)
    undo_load_indexes_hook(t);
  return t;
}

// The table of a row's page (its owner id), one use taken; null none.
TableDef* undo_table_of_row(const RowId* row) {
  // Records for ordinary inserts and deletes carry no table id, so the owner of the row's page
  // supplies it. The caller must release the use taken here.
  uint8_t* p = page_fix_read(row->page);
  uint16_t owner = undo_hdr(p)->owner;
  page_release(p);
  return undo_table_use(owner);
}

// Reads the column images into the vector (values marked changed); the
// images' length in bytes (headers included).
void undo_read_images(UndoStream* s, ValueVector* into) {
  for (;;) {
    // Each image starts with a word that holds the column position and the null and last flags;
    // the value's bytes follow unless it is null. A position outside the vector, or no vector at
    // all, stops in the assertion.
    uint16_t word = undo_get16(s);
    uint16_t pos = word & UNDO_IMAGE_COLUMN;
    Value* v = into && pos < into->count ? vec_get(into, pos) : nullptr;
    if (!v) engine_assert_fail(51705);
    if (word & UNDO_IMAGE_NULL) {
      v->state = static_cast<uint8_t>(v->state | VAL_VALID | VAL_NULL);
    } else {
      v->state = static_cast<uint8_t>(v->state & ~VAL_NULL);
      if (!v->type->read(v, &s->io)) engine_io_failure(UNDO_STATUS_BAD_RECORD);
      v->state |= VAL_VALID;
    }
    // The mark tells undo_reverse_update which columns the record holds, as the vector has a place
    // for every column.
    v->node |= NODE_CHANGED;
    if (word & UNDO_IMAGE_LAST) return;
  }
}

// The row is read and its index entries removed while it still exists, because the keys come from
// its values. Only then is the row deleted and its lock released.
void undo_reverse_insert(TableDef* table, const RowId* row) {
  ValueVector* cur = vec_for_table(table);
  row_read_values(row, table, cur);
  if (!undo_index_delete_hook || undo_index_delete_hook(table, cur, row)) engine_assert_fail(51701);
  vec_free(cur);
  row_delete_now(row, table);
  lock_row_release(row);
}

// The order is the opposite of reversing an insert: the row must be undeleted before its values
// can be read to build the index entries.
void undo_reverse_delete(TableDef* table, const RowId* row) {
  row_undelete(row, table);
  ValueVector* cur = vec_for_table(table);
  row_read_values(row, table, cur);
  if (!undo_index_insert_hook || undo_index_insert_hook(table, cur, row)) engine_assert_fail(51701);
  vec_free(cur);
}

void undo_reverse_update(UndoStream* s, TableDef* table, const RowId* row) {
  ValueVector* old = vec_for_table(table);
  // The images come first because the stream stands right behind the record's fixed part, and the
  // next record cannot be read until they are consumed.
  undo_read_images(s, old);
  ValueVector* cur = vec_for_table(table);
  row_read_values(row, table, cur);
  ValueVector* merged = vec_alloc(nullptr, cur->count);
  for (uint16_t i = 0; i < cur->count; ++i) {
    Value* o = vec_get(old, i);
    // If an update changed column 1 from 3 to 7 in the row (5, 7, x), only column 1 is marked in
    // old, and merged becomes (5, 3, x). The index hook needs this full earlier row, while the row
    // itself is written back from old.
    vec_set(merged, i, o && (o->node & NODE_CHANGED) ? o : vec_get(cur, i));
  }
  if (!undo_index_replace_hook || undo_index_replace_hook(table, cur, merged, old, row)) engine_assert_fail(51702);
  // Only the vector is freed here. The values set into it came from cur and old, which are freed
  // with their values below.
  mem_free(merged);
  row_update_values(row, table, old);
  vec_free(cur);
  vec_free(old);
}

bool undo_temp_undo_on() { return !undo_temp_tables_off(); }

void undo_groups_free(UndoStream* s) {
  while (UndoGroupBlock* b = s->groups) {
    s->groups = b->older;
    mem_free(b);
  }
}

// Keeps the group records written at a count at or below `count`.
void undo_groups_trim(UndoStream* s, uint32_t count) {
  // Spans are added in order of rising count and the newest block is first, so dropping from the
  // end is enough. With counts 3, 8 and 12, trimming to 8 removes only the last.
  while (UndoGroupBlock* b = s->groups) {
    while (b->used && b->spans[b->used - 1].count > count) b->used--;
    if (b->used) return;
    s->groups = b->older;
    mem_free(b);
  }
}

void undo_groups_add(UndoStream* s, uint32_t count, uint32_t v) {
  UndoGroupBlock* b = s->groups;
  // A full block is not enlarged; a new one goes in front and points to it through older.
  if (!b || b->used == UNDO_GROUP_BLOCK_SPANS) {
    b = static_cast<UndoGroupBlock*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(UndoGroupBlock)));
    b->older = s->groups;
    b->used = 0;
    s->groups = b;
  }
  b->spans[b->used++] = UndoGroupSpan{count, v};
}

bool undo_mark_in_group(UndoStream* s, uint32_t mark) {
  for (UndoGroupBlock* b = s->groups; b; b = b->older)
    for (uint16_t i = 0; i < b->used; ++i) {
      const UndoGroupSpan& g = b->spans[i];
      // A span with count 11 and v 3 covers the marks 8, 9 and 10. Mark 7 lies before the group
      // and mark 11 after it, so both are allowed.
      if (g.v && mark < g.count && mark + g.v >= g.count) return true;
    }
  return false;
}

}  // namespace

extern "C" {

// The index hooks start as null and must be set before a rollback that reverses row changes: a
// missing hook stops in an assertion just like a failing one. The hook that loads index
// definitions is optional.
Status (*undo_index_delete_hook)(TableDef* table, ValueVector* row_values, const RowId* row) = nullptr;
Status (*undo_index_insert_hook)(TableDef* table, ValueVector* row_values, const RowId* row) = nullptr;
Status (*undo_index_replace_hook)(TableDef* table, ValueVector* old_values, ValueVector* new_values,
                                  ValueVector* changed, const RowId* row) = nullptr;
void (*undo_load_indexes_hook)(TableDef* table) = nullptr;

UndoStream* undo_stream_of(Connection* conn) { return &(conn ? conn : system_connection())->undo; }

// Clears the stream without freeing its groups or releasing its page, so it suits a connection
// whose stream holds nothing. undo_stream_init frees the groups first.
void undo_state_init(Connection* conn) {
  UndoStream* s = &conn->undo;
  memset(s, 0, sizeof *s);
  s->io.read = undo_read;
  s->io.write = undo_write;
  s->handle = conn->handle;
  conn->undo_position = 0;
}

void undo_stream_init(Connection* conn) {
  if (!conn) conn = system_connection();
  undo_groups_free(&conn->undo);
  undo_state_init(conn);
}

void undo_forget_system_stream(uint8_t db_number) {
  Connection* c = system_connection();
  if (c->db_number != db_number) return;
  // The page has to be released before the reset, which would lose the pointer to it.
  if (c->undo.page) page_release(c->undo.page);
  undo_stream_init(c);
}

int16_t undo_temp_tables_off(void) { return db_current && (db_current->options[3] & DBO4_STARTED) ? 1 : 0; }

int16_t undo_write(ByteStream* stream, const void* buffer, uint16_t n) {
  // The cast needs io to be the first member of UndoStream. The record writers pass the address of
  // io, directly or through a type's write routine.
  UndoStream* s = reinterpret_cast<UndoStream*>(stream);
  const uint8_t* from = static_cast<const uint8_t*>(buffer);
  uint16_t P = undo_P();
  while (n) {
    // The current page is full up to its end, so the rest belongs to the older page, from its data
    // start on. Reaching the header page means more was written than undo_reserve made room for,
    // and 0 is returned.
    if (s->offset >= P) {
      s->io_page = undo_link(s->io_page, true);
      if (!s->io_page) return 0;
      uint8_t* q = page_fix_read(s->io_page);
      s->offset = undo_hdr(q)->data_start;
      page_release(q);
      continue;
    }
    uint8_t* p = page_fix_write(s->io_page);
    uint16_t c = static_cast<uint16_t>(P - s->offset) < n ? static_cast<uint16_t>(P - s->offset) : n;
    memcpy(p + s->offset, from, c);
    page_release_changed(p);
    s->offset = static_cast<uint16_t>(s->offset + c);
    from += c;
    n = static_cast<uint16_t>(n - c);
  }
  return 1;
}

int16_t undo_read(ByteStream* stream, void* buffer, uint16_t n) {
  UndoStream* s = reinterpret_cast<UndoStream*>(stream);
  uint8_t* to = static_cast<uint8_t*>(buffer);
  uint16_t P = undo_P();
  while (n) {
    if (!s->page_id) return 0;
    // Even reading fixes the page for writing, because consumed bytes are removed by raising the
    // data start.
    uint8_t* p = page_fix_write(s->page_id);
    PageHeader* h = undo_hdr(p);
    // Checked before any copy, so a page of another kind or an offset outside the data area gives
    // 0 instead of reading beyond the page.
    if ((h->kind & PAGE_KIND_MASK) != PAGE_KIND_UNDO || h->data_start < PAGE_HEADER_SIZE || h->data_start > P) {
      page_end_change(p);
      page_release(p);
      return 0;
    }
    uint16_t c = static_cast<uint16_t>(P - h->data_start) < n ? static_cast<uint16_t>(P - h->data_start) : n;
    memcpy(to, p + h->data_start, c);
    h->data_start = static_cast<uint16_t>(h->data_start + c);
    to += c;
    n = static_cast<uint16_t>(n - c);
    // A page is freed as soon as its last byte is taken, not at the next read. The loops of
    // rollback and discard depend on this: page_id becomes 0 exactly when the last record is
    // consumed.
    if (h->data_start < P) {
      page_release_changed(p);
      continue;
    }
    // Exhausted: unlinked and freed; the next page of the run follows.
    PageId id = s->page_id, prev = h->link1, next = h->link2;
    page_end_change(p);
    page_free(p);
    // The links were copied before the page was freed, and the two neighbours are now joined
    // around it.
    undo_set_link(prev, true, next);
    undo_set_link(next, false, prev);
    s->page_id = 0;
    if (next) {
      uint8_t* q = page_fix_read(next);
      // The next page in the ring may belong to another connection. The stream then ends here and
      // page_id stays 0.
      bool ours = (undo_hdr(q)->kind & PAGE_KIND_MASK) == PAGE_KIND_UNDO && undo_hdr(q)->owner == s->handle;
      page_release(q);
      if (ours) s->page_id = next;
    }
    (void)id;
  }
  return 1;
}

void undo_record_insert(const RowId* row, TableDef* table) {
  UndoStream* s = undo_current();
  // The count rises even with the undo log off, since txn_commit uses it to see whether anything
  // changed.
  undo_count()++;
  if (!undo_on()) return;
  if (table && table->kind == TABLE_KIND_TEMP) {
    // The id is put before the head, so a reader gets the head and then the id. Temporary tables
    // are found by this id rather than through the row's page.
    undo_put16(s, table->id);
    undo_put_head(s, UNDO_TEMP_INSERT, row);
  } else {
    undo_put_head(s, UNDO_INSERT, row);
  }
}

// No column values are saved. The deleted row stays on its page, where a rollback can undelete it,
// until undo_discard removes it.
void undo_record_delete(const RowId* row, TableDef* table) {
  UndoStream* s = undo_current();
  undo_count()++;
  if (!undo_on()) return;
  if (table && table->kind == TABLE_KIND_TEMP) {
    undo_put16(s, table->id);
    undo_put_head(s, UNDO_TEMP_DELETE, row);
  } else {
    undo_put_head(s, UNDO_DELETE, row);
  }
}

void undo_record_update(ValueVector* old_values, ValueVector* new_values, const RowId* row, TableDef* table) {
  UndoStream* s = undo_current();
  undo_count()++;
  if (!undo_on()) return;
  uint32_t total = 0;
  bool first = true;
  // Columns go from last to first, so reading meets them in rising order. With columns 0 and 2
  // changed, column 2 is put first and carries the last flag; the reader gets 0, then 2, and
  // stops.
  for (uint16_t i = new_values->count; i-- > 0;) {
    Value* nv = vec_get(new_values, i);
    if (!nv || !(nv->node & NODE_CHANGED)) continue;
    Value* ov = old_values && i < old_values->count ? vec_get(old_values, i) : nullptr;
    if (!ov) engine_assert_fail(51705);
    uint16_t word = static_cast<uint16_t>(i | UNDO_IMAGE_CHANGED);
    if (first) word |= UNDO_IMAGE_LAST;
    first = false;
    if (ov->state & VAL_NULL) {
      word |= UNDO_IMAGE_NULL;
    } else {
      uint32_t len = ov->type->data_length(ov);
      // The value is put before its word, so that the word comes first when read. The length must
      // match what the type's write routine produces, or the record's parts no longer line up.
      undo_reserve(s, len);
      if (!ov->type->write(ov, &s->io)) engine_io_failure(UNDO_STATUS_BAD_RECORD);
      // The total covers data and words: a 4-byte value and a null give 4 + 2 + 2 = 8.
      total += len;
    }
    undo_put16(s, word);
    total += 2;
  }
  // An update without a changed column is refused, because the reader expects at least one image
  // and would run into the next record.
  if (first) engine_assert_fail(51706);
  if (table && table->kind == TABLE_KIND_TEMP) {
    // Only temporary tables store the length. It lets a reader skip the images when the table is
    // gone and its column types are unknown.
    undo_put32(s, total);
    undo_put16(s, table->id);
    undo_put_head(s, UNDO_TEMP_UPDATE, row);
  } else {
    undo_put16(s, table ? table->id : 0);
    undo_put_head(s, UNDO_UPDATE, row);
  }
}

void undo_record_page(PageId page) {
  if (!conn_current || conn_current == conn_system) return;
  UndoStream* s = undo_current();
  undo_count()++;
  if (!undo_on()) return;
  // Bulk changing is off while the log writes its own pages and on again afterwards, so the caller
  // is expected to be inside a bulk change.
  bulk_change_off();
  RowId none{0, ROW_NO_SLOT};
  undo_put32(s, page);
  undo_put_head(s, UNDO_PAGE, &none);
  bulk_change_on();
}

// The group record counts as one change itself, so it stores count - 1. A count of 0 still raises
// the change count but writes nothing.
void undo_note_group_count(uint32_t count) {
  UndoStream* s = undo_current();
  undo_count()++;
  if (!undo_on() || !count) return;
  RowId none{0, ROW_NO_SLOT};
  undo_put32(s, count - 1);
  undo_put_head(s, UNDO_GROUP, &none);
  undo_groups_add(s, undo_count(), count - 1);
}

uint32_t undo_mark(void) { return undo_count(); }

void undo_release_page(void) {
  UndoStream* s = undo_current();
  if (s->page) {
    page_release(s->page);
    s->page = nullptr;
  }
}

void undo_rollback(uint32_t k) {
  UndoStream* s = undo_current();
  uint32_t& count = undo_count();
  bulk_change_off();
  // Stops after k changes or when the log is used up, whichever comes first, so a k larger than
  // the log is allowed.
  while (s->page_id && k > 0) {
    db_current->options[1] |= DBO2_ROLLBACK_RUNNING;
    uint8_t head[6];
    undo_get(s, head, 6);
    RowId row;
    memcpy(&row, head + 1, 5);
    switch (head[0]) {
      case UNDO_INSERT: {
        TableDef* t = undo_table_of_row(&row);
        if (!t) engine_assert_fail(51700);
        undo_reverse_insert(t, &row);
        tdef_table_release(t);
        break;
      }
      case UNDO_UPDATE:
      case UNDO_TEMP_UPDATE: {
        uint16_t id = undo_get16(s);
        uint32_t length = head[0] == UNDO_TEMP_UPDATE ? undo_get32(s) : 0;
        TableDef* t = undo_table_use(id);
        // A temporary table may have gone since the change, and its images are then skipped by
        // their length. For an ordinary table a missing definition is fatal.
        if (head[0] == UNDO_TEMP_UPDATE && (!t || !undo_temp_undo_on())) {
          undo_skip(s, length);
        } else {
          if (!t) engine_assert_fail(51703);
          undo_reverse_update(s, t, &row);
        }
        if (t) tdef_table_release(t);
        break;
      }
      case UNDO_DELETE: {
        TableDef* t = undo_table_of_row(&row);
        if (!t) engine_assert_fail(51700);
        undo_reverse_delete(t, &row);
        tdef_table_release(t);
        break;
      }
      case UNDO_PAGE: {
        PageId page = undo_get32(s);
        // The saved image is put back before it is released.
        free_bulk_image_restore(page);
        free_bulk_image_release(page);
        break;
      }
      case UNDO_GROUP: {
        // A group never takes the count below the records still to undo.
        uint32_t v = undo_get32(s);
        // One group record takes v off both numbers before the common step below takes 1 more.
        // With k = 6, count = 11 and v = 3 they become 3 and 8 here, then 2 and 7. If v reaches k,
        // k is set to 1 and this record is the last.
        if (v >= k)
          k = 1;
        else
          k -= v;
        count = v < count ? count - v : 0;
        break;
      }
      case UNDO_TEMP_INSERT:
      case UNDO_TEMP_DELETE: {
        uint16_t id = undo_get16(s);
        TableDef* t = tdef_table_use(id, nullptr);
        if (t && undo_temp_undo_on()) {
          if (head[0] == UNDO_TEMP_INSERT)
            undo_reverse_insert(t, &row);
          else
            undo_reverse_delete(t, &row);
        }
        if (t) tdef_table_release(t);
        break;
      }
      default:
        db_current->options[1] &= static_cast<uint8_t>(~DBO2_ROLLBACK_RUNNING);
        engine_io_failure(UNDO_STATUS_BAD_RECORD);
    }
    // Cleared after every record and before the switch check, so another connection that gets to
    // run does not see the database in a rollback.
    db_current->options[1] &= static_cast<uint8_t>(~DBO2_ROLLBACK_RUNNING);
    k--;
    // The count can be lower than the number of records, as after a restart where it begins at 1,
    // so it must not wrap below zero.
    if (count) count--;
    sched_switch_check(0);
  }
  if (!s->page_id) count = 0;
  // Groups noted above the new count no longer exist, and leaving them would refuse later
  // savepoints with the same numbers.
  undo_groups_trim(s, count);
}

void undo_rollback_all(void) { undo_rollback(UNDO_ALL); }

void txn_rollback_to_mark(uint32_t mark) {
  uint32_t count = undo_count();
  // The mark is an earlier value of the count: with mark 4 and count 9, five changes are taken
  // back. A mark at or above the count leaves nothing to do.
  if (mark >= count) return;
  uint32_t k = count - mark;
  // Without an undo log there is no partial way back, so the whole transaction is rolled back.
  if (!undo_on()) {
    txn_rollback();
    return;
  }
  // A group is reversed as one record and cannot be split. The call sets an error text and leaves
  // the data as it is.
  if (undo_mark_in_group(undo_current(), mark)) {
    err_set_text(UNDO_STATUS_MARK_IN_GROUP, "the savepoint lies inside a group of changes");
    return;
  }
  Connection* c = conn_current ? conn_current : system_connection();
  if (!(c->table_flags & 0x02)) txn_log_partial_rollback(k);
  undo_rollback(k);
}

// Runs at commit and reads every record to its end, as rollback does, because that frees the undo
// pages. Most kinds need nothing more, but deleted rows are removed for good here and saved page
// images are released.
void undo_discard(void) {
  UndoStream* s = undo_current();
  while (s->page_id) {
    uint8_t head[6];
    undo_get(s, head, 6);
    RowId row;
    memcpy(&row, head + 1, 5);
    switch (head[0]) {
      case UNDO_INSERT:
        break;
      case UNDO_PAGE:
        free_bulk_image_release(undo_get32(s));
        break;
      case UNDO_GROUP:
        undo_get32(s);
        break;
      case UNDO_TEMP_INSERT:
        undo_get16(s);
        break;
      case UNDO_UPDATE: {
        uint16_t id = undo_get16(s);
        TableDef* t = tdef_table_use(id, nullptr);
        // An ordinary update record has no length, so its images can only be passed over with the
        // table's column types. That is why a missing table is fatal here.
        if (!t) engine_assert_fail(51704);
        ValueVector* v = vec_for_table(t);
        undo_read_images(s, v);
        vec_free(v);
        tdef_table_release(t);
        break;
      }
      case UNDO_DELETE: {
        TableDef* t = undo_table_of_row(&row);
        if (t) {
          row_remove_uncounted(&row, t);
          tdef_table_release(t);
        }
        break;
      }
      case UNDO_TEMP_DELETE: {
        uint16_t id = undo_get16(s);
        TableDef* t = tdef_table_use(id, nullptr);
        // Tables emptied at commit are left out, since txn_commit has already truncated them and
        // the row is no longer there.
        if (t && !(t->flags2 & TXN_TABLE2_DELETE_AT_COMMIT) && undo_temp_undo_on()) row_remove_uncounted(&row, t);
        if (t) tdef_table_release(t);
        break;
      }
      case UNDO_TEMP_UPDATE: {
        undo_get16(s);
        undo_skip(s, undo_get32(s));
        break;
      }
      default:
        engine_io_failure(UNDO_STATUS_BAD_RECORD);
    }
    sched_switch_check(0);
  }
  undo_count() = 0;
  undo_groups_free(s);
}

// A ring member that may be followed: a page of the database file below its
// page count, of kind 7, naming itself.
static bool undo_valid_member(PageId id) {
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  // The bounds are checked first, so a broken link does not lead to fixing a page outside the
  // file.
  if (PAGE_SLOT(id) != SLOT_DATABASE || !f || PAGE_NUMBER(id) == 0 || PAGE_NUMBER(id) >= f->page_count) return false;
  uint8_t* p = page_fix_read(id);
  bool ok = (undo_hdr(p)->kind & PAGE_KIND_MASK) == PAGE_KIND_UNDO && undo_hdr(p)->page_id == id;
  page_release(p);
  return ok;
}

void undo_reload_connections(void) {
  Connection* start = conn_current;
  uint16_t owner = 0xFFFF;
  // No ring can have more members than the file has pages, so this limit ends the walk if damaged
  // links form a circle.
  uint32_t steps = 0, limit = dbfile_slot(SLOT_DATABASE)->page_count;
  for (PageId id = undo_link(0, true); id && steps++ < limit; id = undo_link(id, true)) {
    if (!undo_valid_member(id)) break;
    uint8_t* p = page_fix_read(id);
    uint16_t h = undo_hdr(p)->owner;
    page_release(p);
    // A connection's pages lie next to each other with the newest first, so only the first page of
    // each run matters. A ring of 9 and 7 for handle 1 and 4 for handle 2 gives handle 1 page 9
    // and handle 2 page 4.
    if (h != owner && h >= 1 && h <= CONN_MAX_CLIENT) {
      owner = h;
      conn_select_or_create(h);
      if (conn_current && conn_current->handle == h) {
        conn_current->db_number = db_current->number;  // its work is this database's
        UndoStream* s = undo_stream_of(conn_current);
        s->page_id = id;
        // The pages do not tell how many changes were made. A count of 1 is enough to show that
        // the connection has work.
        if (!conn_current->undo_position) conn_current->undo_position = 1;
      }
    }
  }
  // Selecting the connections changed the current one, so the caller's is set again.
  conn_set_current(start);
}

void undo_clear_chain_start(void) {
  PageId first = undo_link(0, true);
  // The header lets go of the ring before the first page is freed, so it does not point at freed
  // pages. The first id was read beforehand, as it is the only way into the chain.
  undo_set_link(0, true, 0);
  undo_set_link(0, false, 0);
  uint32_t steps = 0, limit = dbfile_slot(SLOT_DATABASE)->page_count;
  for (PageId id = first; id && steps++ < limit;) {
    if (!undo_valid_member(id)) break;
    uint8_t* p = page_fix_write(id);
    // Read before the page is freed, since its link is needed to go on.
    PageId next = undo_hdr(p)->link2;
    page_end_change(p);
    page_free(p);
    id = next;
  }
  // The loop includes handle 0 and the highest handle. Any stream left with a page id would go on
  // reading from a page that was just freed.
  for (uint16_t h = 0; h <= conn_highest_handle(); ++h) {
    Connection* c = conn_lookup(h);
    if (!c) continue;
    c->undo.page_id = 0;
    undo_groups_free(&c->undo);
  }
}

}  // extern "C"
