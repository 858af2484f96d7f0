// Log replay: the reader of the transaction log and the record handlers.
#include "engine/storage/replay.h"

#include <stdio.h>
#include <string.h>

#include "engine/storage/tabledef.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/base/msgwin.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/freepage.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/osfile.h"
#include "engine/storage/pagefmt.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"
#include "win16/dosrt.h"

namespace {

// Re-applies what a transaction log holds after the last checkpoint. replay_open_log places the
// reader at the position in the database header; replay_apply_log then decodes record after
// record, selects the connection and passes the payload to a handler. Handlers draw their bytes
// through replay_read, which crosses page ends by itself. A reader page of 0 means that reading
// has ended, and the log slot's status tells the log's plain end (0) from an error. The position
// reached waits in replay_pending until replay_log_checkpoint writes it into the header.
constexpr uint16_t kMaxBitmap = 256;  // null bitmap bytes: 2048 columns

// The position after the last record a replay applied, waiting for the
// checkpoint that puts it into the header.
struct ReplayPending {
  // Null when no position is waiting; otherwise compared with db_current, so that a checkpoint of
  // another database does not take it.
  Database* db;
  PageId page;
  uint16_t offset;
} replay_pending;

LogReader* replay_reader() { return static_cast<LogReader*>(db_current->log_reader); }
PageHeader* replay_hdr(uint8_t* p) { return reinterpret_cast<PageHeader*>(p); }
DbFile* replay_file() { return dbfile_log_slot(); }

// replay_apply_log calls per_record without a null test, so the reader needs a routine here even
// when there is nothing to do.
void replay_per_record_nothing(LogReader*) {}

// Stops the reader: the log slot keeps the status.
void replay_stop(LogReader* r, uint16_t status) {
  replay_file()->status = status;
  // With page 0 each later replay_read that wants bytes fails at once, so the nested readers
  // unwind through their false results and the record loop ends.
  r->page = 0;
}
bool replay_stopped(LogReader* r) { return !r->page; }

// Reads log page `id` into the reader's buffer: 1, 0 when it lies outside
// the log file.
bool replay_read_page(LogReader* r, PageId id) {
  DbFile* f = replay_file();
  // Page 0 is the log file's own header and holds no records. Whether the page read carries the
  // right id is left to the caller to compare.
  if (PAGE_NUMBER(id) == 0 || PAGE_NUMBER(id) >= f->page_count) return false;
  dbfile_read_page(r->buffer, f, PAGE_NUMBER(id));
  return true;
}

bool replay_get(LogReader* r, void* to, uint16_t n) { return replay_read(&r->io, to, n) != 0; }
bool replay_get16(LogReader* r, uint16_t* v) {
  uint8_t b[2];
  if (!replay_get(r, b, 2)) return false;
  *v = static_cast<uint16_t>(b[0] | b[1] << 8);
  return true;
}
bool replay_get32(LogReader* r, uint32_t* v) {
  uint8_t b[4];
  if (!replay_get(r, b, 4)) return false;
  *v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
       static_cast<uint32_t>(b[3]) << 24;
  return true;
}
// A string: at most 127 characters, NUL-terminated into out (128 bytes).
bool replay_get_string(LogReader* r, char* out) {
  uint8_t n;
  if (!replay_get(r, &n, 1)) return false;
  // The mask keeps n at 127 or less, so the terminator lands at out[127] at the latest.
  n &= 0x7F;
  if (!replay_get(r, out, n)) return false;
  out[n] = 0;
  return true;
}
// An upper bound of the record bytes the log still holds from the reader's
// position: the rest of the current page and the bodies of the pages after it.
uint64_t replay_bytes_left(LogReader* r) {
  DbFile* f = replay_file();
  uint16_t used = replay_hdr(r->buffer)->data_start;
  // With 2048-byte pages, 20-byte page headers, a log of 6 pages and the reader at offset 500 of
  // page 3, used up to 2000: 1500 bytes here plus 2 pages of 2028 give 5556.
  uint64_t here = used > r->offset ? static_cast<uint64_t>(used - r->offset) : 0;
  uint32_t number = PAGE_NUMBER(r->page);
  uint64_t after = f->page_count > number + 1 ? static_cast<uint64_t>(f->page_count - number - 1) : 0;
  return here + after * static_cast<uint64_t>(db_current->page_size - PAGE_HEADER_SIZE);
}

// A counted text's stream form begins with its length byte and, for a long
// one (255), its 4-byte total: the bytes read ahead, handed to the type's
// reader before the rest of the log.
struct ReplayAhead {
  // Must stay the first member: replay_ahead_read casts the stream pointer back to the whole
  // struct.
  ByteStream io;
  LogReader* r;
  uint8_t bytes[5];
  uint8_t count, at;
};
int16_t replay_ahead_read(ByteStream* stream, void* buffer, uint16_t n) {
  auto* a = reinterpret_cast<ReplayAhead*>(stream);
  uint8_t* to = static_cast<uint8_t*>(buffer);
  // One request may take the last bytes read ahead and continue in the log, so only the remainder
  // n is passed on.
  while (n && a->at < a->count) {
    *to++ = a->bytes[a->at++];
    --n;
  }
  return n ? replay_read(&a->r->io, to, n) : 1;
}

bool replay_get_value(LogReader* r, Value* v) {
  bool ok;
  // Counted texts are recognised by sharing the string type's read routine, so any type using that
  // routine gets the length check too.
  if (v->type->read == TypeTable[TYPE_STRING]->read) {
    // A long text's total must fit in what remains of the log: a damaged
    // total would otherwise build a value of gigabytes before the log ends.
    ReplayAhead a = {{replay_ahead_read, nullptr}, r, {}, 1, 0};
    if (!replay_get(r, a.bytes, 1)) return false;
    if (a.bytes[0] == TYPE_LONG_MARKER) {
      if (!replay_get(r, a.bytes + 1, 4)) return false;
      a.count = 5;
      uint32_t total;
      memcpy(&total, a.bytes + 1, 4);
      if (total > replay_bytes_left(r)) {
        replay_stop(r, FILE_ERR_LOG_RECORD2);
        return false;
      }
    }
    ok = v->type->read(v, &a.io) != 0;
  } else {
    ok = v->type->read(v, &r->io) != 0;
  }
  if (!ok) return false;
  v->state = static_cast<uint8_t>((v->state | VAL_VALID) & ~VAL_NULL);
  return true;
}

// A row image into the vector (parallel to the table's columns).
bool replay_get_row_image(LogReader* r, TableDef* t, ValueVector* into) {
  // The bitmap's size follows all columns, though only nullable ones use a bit. Ten columns, three
  // of them nullable, take 2 bytes; a first byte of 0xA0 means the first and third nullable
  // columns have values and the second is NULL.
  uint16_t bytes = static_cast<uint16_t>((t->column_count + 7) / 8);
  uint8_t bits[kMaxBitmap];
  // Checked before reading, because bits is a fixed array and the byte count comes from the table.
  if (bytes > kMaxBitmap) {
    replay_stop(r, FILE_ERR_LOG_RECORD2);
    return false;
  }
  if (!replay_get(r, bits, bytes)) return false;
  uint16_t nullable = 0;
  for (ColumnDef* c = t->columns; c; c = c->next) {
    Value* v = vec_column_value(into, c);
    bool present = true;
    if (c->flags & COLUMN_NULLABLE) {
      present = nullable / 8 < bytes && (bits[nullable / 8] & (0x80 >> (nullable % 8)));
      ++nullable;
    }
    if (!present)
      v->state |= VAL_VALID | VAL_NULL;
    else if (!replay_get_value(r, v))
      return false;
  }
  return true;
}

// The row key of an update or delete into the match vector: the replay
// index's key values, or the full row.
bool replay_get_row_key(LogReader* r, TableDef* t, ValueVector* match, bool full_row) {
  // The stream does not say which form of key it holds. Choosing the wrong one would consume the
  // wrong number of bytes and put the following records out of step.
  IndexDef* ix = full_row ? nullptr : t->replay_index;
  if (!ix) return replay_get_row_image(r, t, match);
  for (uint16_t i = 0; i < ix->key_count; ++i)
    if (!replay_get_value(r, vec_column_value(match, ix->keys[i].column))) return false;
  return true;
}

// Column images carrying new values, marked changed in the vector.
bool replay_get_images(LogReader* r, ValueVector* into) {
  for (;;) {
    uint16_t word;
    if (!replay_get16(r, &word)) return false;
    // A word of 0xC003 means column 3, NULL, last image: no value bytes follow it. A position
    // outside the vector stops the replay, since without a column type the length of the value is
    // unknown.
    uint16_t pos = word & UNDO_IMAGE_COLUMN;
    Value* v = pos < into->count ? vec_get(into, pos) : nullptr;
    if (!v) {
      replay_stop(r, FILE_ERR_LOG_RECORD2);
      return false;
    }
    if (word & UNDO_IMAGE_NULL)
      v->state |= VAL_VALID | VAL_NULL;
    else if (!replay_get_value(r, v))
      return false;
    // NULL images are marked as well, so that setting a column to NULL counts as a change.
    v->node |= NODE_CHANGED;
    if (word & UNDO_IMAGE_LAST) return true;
  }
}

// A nullable key column rules an index out, as NULL keys need not identify a single row. Taking
// the smallest id makes the choice independent of the order of the table's index list.
IndexDef* replay_choose_index(TableDef* t) {
  IndexDef* best = nullptr;
  for (IndexDef* ix = t->indexes; ix; ix = ix->next) {
    if (!(ix->flags & INDEX_UNIQUE)) continue;
    bool ok = ix->key_count > 0;
    for (uint16_t i = 0; ok && i < ix->key_count; ++i)
      if (!ix->keys[i].column || (ix->keys[i].column->flags & COLUMN_NULLABLE)) ok = false;
    if (ok && (!best || ix->id < best->id)) best = ix;
  }
  return best;
}

// The table of a row record, one use taken; a missing one is fatal.
TableDef* replay_row_table(uint16_t id) {
  TableDef* t = tdef_table_use(id, nullptr);
  if (!t) engine_assert_fail(52000);
  return t;
}

// The record's fields are read just to move past them; the index is chosen from the table's
// present definition, and its key count tells how many words follow.
void replay_table_layout(LogReader* r, uint16_t id) {
  TableDef* t = tdef_table_use(id, nullptr);
  if (!t) engine_assert_fail(52001);
  char s[128];
  uint16_t w;
  uint8_t b;
  bool ok = replay_get_string(r, s) && replay_get_string(r, s) && replay_get16(r, &w);
  for (ColumnDef* c = t->columns; ok && c; c = c->next)
    ok = replay_get_string(r, s) && replay_get16(r, &w) && replay_get(r, &b, 1);
  IndexDef* ix = replay_choose_index(t);
  if (ok) ok = replay_get16(r, &w);
  for (uint16_t i = 0; ok && ix && i < ix->key_count; ++i) ok = replay_get16(r, &w);
  // Set after the whole record has been read, so a layout cut off by the log's end leaves the
  // table's earlier choice in place.
  if (ok) t->replay_index = ix;
  tdef_table_release(t);
}

void replay_insert(LogReader* r, uint16_t id) {
  TableDef* t = replay_row_table(id);
  ValueVector* row = vec_for_table(t);
  if (replay_get_row_image(r, t, row)) {
    RowId at;
    // Reached with a complete row image only; an image cut short has already stopped the reader,
    // and nothing is inserted.
    if (!replay_row_insert_hook || replay_row_insert_hook(t, row, &at)) replay_stop(r, FILE_ERR_LOG_RECORD2);
  }
  vec_free(row);
  tdef_table_release(t);
}

// Update (by key or by full row) and delete: the row is found first; none
// stops the replay.
void replay_change(LogReader* r, uint16_t id, uint8_t type) {
  TableDef* t = replay_row_table(id);
  ValueVector* match = vec_alloc(nullptr, t->column_count);
  ValueVector* values = type == LOG_DELETE ? nullptr : vec_for_table(t);
  bool ok = replay_get_row_key(r, t, match, type == LOG_UPDATE_FULL_ROW);
  // Key and new values are both read before the search, so a record cut off by the log's end
  // changes no row.
  if (ok && values) ok = replay_get_images(r, values);
  RowId row;
  if (ok && (!replay_find_row_hook || !replay_find_row_hook(t, match, &row))) {
    replay_stop(r, FILE_ERR_LOG_RECORD2);
    ok = false;
  }
  if (ok) {
    // values is null exactly for a delete and so picks the operation. The hooks answer 0 for
    // success; a missing hook or any other status leaves done false.
    bool done = values ? replay_row_update_hook && !replay_row_update_hook(t, &row, values)
                       : replay_row_delete_hook && !replay_row_delete_hook(t, &row);
    if (!done) replay_stop(r, FILE_ERR_LOG_RECORD2);
  }
  vec_free(values);
  vec_free(match);
  tdef_table_release(t);
}

void replay_sql_text(LogReader* r) {
  char user[128];
  if (!replay_get_string(r, user)) return;
  Value* text = val_new(nullptr, 0);
  val_set_type(text, TYPE_STRING, 0, 0);
  if (replay_get_value(r, text)) {
    Connection* c = conn_current;
    bool ok = true;
    // The user is set just for a connection that has none yet; otherwise the name in the record is
    // read and ignored.
    if (c && !c->login_user) {
      UserRecord* u = replay_user_find_hook ? replay_user_find_hook(user) : nullptr;
      if (!u) {
        replay_stop(r, FILE_ERR_LOG_RECORD2);
        ok = false;
      } else {
        conn_set_user(u);
        if (replay_user_release_hook) replay_user_release_hook(u);
      }
    }
    if (ok) {
      char line[200];
      int n = snprintf(line, sizeof line, "Log replay: SQL text of connection %u: ", c ? c->handle : 0);
      // One byte of the line is held back for the terminator. Taking the smaller of got and room
      // below keeps it inside the line even if got is larger than the space given.
      uint16_t room = static_cast<uint16_t>(sizeof line - 1 - static_cast<size_t>(n));
      uint16_t got = type_to_host(text, line + n, room);
      line[n + (got < room ? got : room)] = 0;
      shell_print_line(line);
      shell_print_line("\n");
      // The hook's status is not looked at, so a text that fails does not stop the replay.
      if (replay_sql_text_hook) replay_sql_text_hook(text);
    }
  }
  val_free(text);
}

void replay_connection(LogReader* r) {
  char name[128];
  uint32_t v;
  if (!replay_get_string(r, name) || !replay_get32(r, &v)) {
    // The log ends inside the record: the connection goes again.
    if (!replay_stopped(r) || replay_file()->status) return;
    // A stopped reader with status 0 means the log simply ended here. The record's header had
    // already made this connection current, so that step is undone.
    conn_disconnect();
    return;
  }
  char line[200];
  snprintf(line, sizeof line, "Log replay: connection %u (%s)", conn_current ? conn_current->handle : 0, name);
  shell_print_line(line);
  shell_print_line("\n");
}

// Where a number precedes an action, the action waits until the number has been read, so a record
// cut short has no effect. Failures are reported through replay_stop, not through a result.
void replay_record(LogReader* r, uint8_t type, uint16_t table) {
  uint32_t v;
  switch (type) {
    case LOG_TABLE_LAYOUT:
      replay_table_layout(r, table);
      break;
    case LOG_INSERT:
      replay_insert(r, table);
      break;
    case LOG_UPDATE:
    case LOG_DELETE:
    case LOG_UPDATE_FULL_ROW:
      replay_change(r, table, type);
      break;
    case LOG_SQL_TEXT:
      replay_sql_text(r);
      break;
    case LOG_PARTIAL_ROLLBACK:
      if (replay_get32(r, &v)) undo_rollback(v);
      break;
    case LOG_COMMIT:
      txn_commit();
      break;
    case LOG_ROLLBACK:
      txn_rollback();
      break;
    case LOG_CONNECTION:
      replay_connection(r);
      break;
    case LOG_DISCONNECT:
      if (replay_get32(r, &v)) conn_disconnect();
      break;
    case LOG_END_MARKER:
      if (replay_get32(r, &v)) conn_disconnect_all(db_current->number, 0);
      break;
    case LOG_MARKER:
    case 12:
    case 13:
      // The value is not used, but it must be consumed so that the next read starts at a type
      // byte.
      replay_get32(r, &v);
      break;
    case LOG_GROUP_COUNT:
      if (replay_get32(r, &v)) undo_note_group_count(v);
      break;
    default:  // 15, 16: nothing follows
      break;
  }
}

void replay_release(bool clear_mark) {
  Database* db = db_current;
  LogReader* r = replay_reader();
  DbFile* f = replay_file();
  if (r) {
    // The buffer can still be null here, when opening the log file failed before one was taken.
    if (r->buffer) cache_scratch_release(r->buffer);
    mem_free(r);
    db->log_reader = nullptr;
  }
  db->options[1] &= static_cast<uint8_t>(~DBO2_LOG_OPEN);
  if (f->handle < 0) return;
  // The mark is cleared while the file is still open. Without clear_mark only the flag in memory
  // is dropped below, and the mark in the file stays.
  if (clear_mark && (f->flags & DBF_IN_USE)) dbfile_set_in_use(f, 0);
  dbfile_close_slot_file(f, 0);
  f->flags &= static_cast<uint8_t>(~DBF_IN_USE);
  mem_free(f->name);
  f->name = nullptr;
}

}  // namespace

extern "C" {

Status (*replay_row_insert_hook)(TableDef* table, ValueVector* values, RowId* out) = nullptr;
Status (*replay_row_delete_hook)(TableDef* table, const RowId* row) = nullptr;
Status (*replay_row_update_hook)(TableDef* table, const RowId* row, ValueVector* new_values) = nullptr;
// Unlike the status hooks, this one answers nonzero for success, that is, when the row was found.
int16_t (*replay_find_row_hook)(TableDef* table, ValueVector* match, RowId* out) = nullptr;
UserRecord* (*replay_user_find_hook)(const char* name) = nullptr;
void (*replay_user_release_hook)(UserRecord* user) = nullptr;
Status (*replay_sql_text_hook)(Value* text) = nullptr;

// The cast relies on io being the first member of LogReader. On failure the buffer may already
// hold part of the bytes.
int16_t replay_read(ByteStream* stream, void* buffer, uint16_t n) {
  LogReader* r = reinterpret_cast<LogReader*>(stream);
  uint8_t* to = static_cast<uint8_t*>(buffer);
  uint16_t P = db_current->page_size;
  while (n) {
    if (!r->page) return 0;
    uint16_t used = replay_hdr(r->buffer)->data_start;
    // A used length above the page size would make the copy below run past the end of the buffer.
    if (used > P) {
      replay_stop(r, FILE_ERR_LOG_RECORD2);
      return 0;
    }
    if (r->offset < used) {
      // With 12 bytes wanted at offset 2040 of a page used up to 2048, 8 come from here; the other
      // 4 come from byte 20 of the next page, leaving the offset at 24.
      uint16_t c = static_cast<uint16_t>(used - r->offset) < n ? static_cast<uint16_t>(used - r->offset) : n;
      memcpy(to, r->buffer + r->offset, c);
      r->offset = static_cast<uint16_t>(r->offset + c);
      to += c;
      n = static_cast<uint16_t>(n - c);
      continue;
    }
    PageId next = r->page + 1;
    if (!replay_read_page(r, next)) {
      r->page = 0;  // the log's end
      return 0;
    }
    // The position moves on after this check alone, so bytes of a page with a foreign id are not
    // taken for records.
    if (replay_hdr(r->buffer)->page_id != next) {
      replay_stop(r, FILE_ERR_LOG_RECORD2);
      return 0;
    }
    r->page = next;
    r->offset = PAGE_HEADER_SIZE;
  }
  return 1;
}

Status replay_open_log(const char* name, uint16_t mode, int16_t new_log) {
  Database* db = db_current;
  uint8_t* hp = page_fix_read(db->header_page_id);
  DbFileHeader header;
  // The header is copied so that its page can be released before the log file is opened.
  memcpy(&header, hp, sizeof header);
  page_release(hp);
  // One byte longer than the field, since a name that fills the field has no terminator of its
  // own.
  char from_header[sizeof header.file_name + 1];
  memcpy(from_header, header.file_name, sizeof header.file_name);
  from_header[sizeof header.file_name] = 0;
  if (!name) name = from_header;
  if (!*name) return FILE_ERR_NO_SLOT;

  replay_pending = {};
  LogReader* r = replay_reader();
  if (!r) {
    r = static_cast<LogReader*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(LogReader)));
    memset(r, 0, sizeof *r);
    db->log_reader = r;
  }
  uint8_t exponent = db->page_exponent;
  if (new_log) {
    // For 2048-byte pages (exponent 11), log page 3, offset 100 and stamp 5000 give 3 * 2048 +
    // 5000 + 100 = 11244.
    r->position = ((r->page - PAGE_ID_LOG_BASE) << exponent) + db->log_stamp + r->offset;
  } else {
    r->page = header.log_end_page;
    r->offset = header.log_end_offset;
    // The header's stamp names the log it belongs to, also before the
    // log's first checkpoint.
    db->log_stamp = header.log_stamp;
    if (r->page) r->position = ((r->page - PAGE_ID_LOG_BASE) << exponent) + header.log_stamp + r->offset;
    else r->position = header.log_stamp;
  }

  DbFile* f = replay_file();
  if (f->handle < 0) {
    mem_free(f->name);
    f->name = file_dup_string(name);
    f->open_mode = mode;
    f->status = 0;
    DbFileHeader log_header;
    dbfile_open_slot_file(f, db->file_name, &log_header);
    if (f->status) {
      Status s = f->status;
      replay_release(false);
      return s;
    }
    // The database header's record of the log slot also counts as an in-use mark; replay_apply_log
    // starts its cut decision from this flag.
    if (header.file_table[SLOT_LOG] & DB_FILE_IN_USE) f->flags |= DBF_IN_USE;
  }

  r->io.read = replay_read;
  r->io.write = nullptr;
  r->per_record = replay_per_record_nothing;
  if (!r->buffer) r->buffer = cache_scratch_take(1);
  memset(r->buffer, 0, db->page_size);
  db->options[1] |= DBO2_LOG_OPEN;
  // A position equal to the stamp is the very start of the log. Records begin behind the page
  // header of page 1, because page 0 is the file's header.
  if (r->position == db->log_stamp) {
    r->page = PAGE_ID_LOG_BASE + 1;
    r->offset = PAGE_HEADER_SIZE;
  }
  if (f->page_count <= 1) {
    // The log has no record page, so an empty one is made up in the buffer. Its used length equals
    // the offset, so the first read looks for the next page, finds none and ends with status 0.
    replay_hdr(r->buffer)->page_id = r->page;
    replay_hdr(r->buffer)->data_start = r->offset;
    return STATUS_OK;
  }
  // A used length equal to the offset passes: the checkpoint then lies at the end of that page's
  // records.
  if (PAGE_SLOT(r->page) != SLOT_LOG || !replay_read_page(r, r->page) ||
      replay_hdr(r->buffer)->page_id != r->page || replay_hdr(r->buffer)->data_start < r->offset ||
      r->offset < PAGE_HEADER_SIZE) {
    replay_close_log();
    return FILE_ERR_LOG_STAMP;
  }
  return STATUS_OK;
}

Status replay_apply_log(int16_t in_use) {
  Database* db = db_current;
  LogReader* r = replay_reader();
  DbFile* f = replay_file();
  if (!r || f->handle < 0) return FILE_ERR_NO_SLOT;
  // Off while records are applied and set again after the loop; a replay that fails returns with
  // it off.
  db->options[1] &= static_cast<uint8_t>(~DBO2_LOG_OPEN);
  bool cut = (f->flags & DBF_IN_USE) != 0;
  PageId at_page = r->page;
  uint16_t at_offset = r->offset;
  for (;;) {
    // Remembered before each record, so that an incomplete one can be given back and the position
    // ends after the last complete record.
    at_page = r->page;
    at_offset = r->offset;
    r->per_record(r);
    uint8_t head;
    if (!replay_get(r, &head, 1)) break;
    uint8_t type = head & LOG_TYPE_MASK;
    if (!in_use && type != LOG_MARKER && type != LOG_END_MARKER) {
      replay_stop(r, FILE_ERR_LOG_RECORD);
      break;
    }
    if (type > LOG_TYPE_LAST) {
      replay_stop(r, FILE_ERR_LOG_RECORD2);
      break;
    }
    uint16_t table = 0, handle;
    // A type byte of 0xC6 is a commit (type 6) with both flags set: no table word and no
    // connection word follow, and it applies to the connection the previous record left current.
    if (!(head & LOG_NO_TABLE) && !replay_get16(r, &table)) break;
    if (!(head & LOG_NO_CONNECTION)) {
      if (!replay_get16(r, &handle)) break;
      if (handle > CONN_MAX_CLIENT) {
        replay_stop(r, FILE_ERR_LOG_RECORD2);
        break;
      }
      if (Connection* c = conn_lookup(handle))
        conn_set_current(c);
      else
        conn_select_or_create(handle);
      if (conn_current != conn_system) conn_current->db_number = db->number;
    }
    if (!replay_stopped(r)) replay_record(r, type, table);
    // A record ending exactly at the log's last byte does not stop the reader, because replay_read
    // returns once n bytes are copied; the end shows up at the next type byte.
    if (replay_stopped(r)) break;  // the record was not complete
    // The last complete record decides: insert, commit, end marker leaves cut false and the log is
    // closed below, while insert, commit leaves it true and the log stays open.
    cut = type != LOG_END_MARKER;
  }
  conn_set_current(nullptr);
  if (f->status) return f->status;
  // Back before the incomplete record (or at the end).
  r->page = at_page;
  r->offset = at_offset;
  db->options[1] |= DBO2_LOG_OPEN;
  // Reading the incomplete record may have moved the buffer to a later page, so the page of the
  // restored position is loaded again.
  if (at_page && PAGE_NUMBER(at_page) < f->page_count) replay_read_page(r, at_page);
  replay_pending = {db, at_page, at_offset};
  if (!cut) {
    replay_close_log();
    return STATUS_OK;
  }
  // Whole pages are kept: a position in page 3 keeps 4 pages, which is 8192 bytes at 2048 per
  // page.
  uint32_t keep = at_page ? PAGE_NUMBER(at_page) + 1 : 1;
  if (keep < f->page_count) {
    int32_t bytes = static_cast<int32_t>(keep << db->page_exponent);
    // This inner cut hides the outer one: it is the result of the size change, nonzero on failure.
    int16_t cut = dos_chsize(f->handle, bytes);
    file_note_change();
    if (cut) {
      f->status = static_cast<uint16_t>(dos_errno());
      return f->status;
    }
    // Lowered after the file has really been shortened, so a failed size change leaves the count
    // matching the file.
    f->page_count = keep;
    f->next_seq_page = -1;
  }
  return STATUS_OK;
}

// replay_pending is left alone, so the position of a log closed at the end of a replay still
// reaches the header at the next checkpoint.
void replay_close_log(void) { replay_release(true); }
void replay_abandon_log(void) {
  // A position waiting for this database is dropped, so a later checkpoint cannot move the header
  // past records of an abandoned replay.
  if (replay_pending.db == db_current) replay_pending = {};
  replay_release(false);
}

void replay_clear_log_in_use(void) {
  DbFile* f = replay_file();
  if (f->handle >= 0 && (f->flags & DBF_IN_USE)) dbfile_set_in_use(f, 0);
}

void replay_log_checkpoint(int16_t) {
  if (!replay_pending.db || replay_pending.db != db_current) return;
  uint8_t* p = page_fix_write(db_current->header_page_id);
  auto* h = reinterpret_cast<DbFileHeader*>(p);
  h->log_end_page = replay_pending.page;
  h->log_end_offset = replay_pending.offset;
  page_release_changed(p);
  // Each position is written once; later checkpoints leave the header's log fields alone until
  // another replay sets a new one.
  replay_pending = {};
}

void replay_log_hook(void) {}
int16_t replay_log_query(void) { return 0; }

}  // extern "C"
