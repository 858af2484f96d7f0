// A transaction-log writer for the tests (the engine itself writes no log):
// it makes the log file of the current database, names it in the database
// header, and appends records exactly as the log reader expects them, in
// log pages (kind 7 with flag 0x40, own id, used length at offset 8,
// records from byte 20 on, continued at byte 20 of the next page) written
// in the database's on-disk page form.  The checkpoint hook moves the
// header's log position to the log's end, as a writer must.
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/freepage.h"
#include "engine/base/memheap.h"
#include "engine/storage/osfile.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagefmt.h"
#include "engine/storage/replay.h"
#include "engine/storage/undo.h"
#include "win16/dosrt.h"

namespace logtest {

struct ByteSink {
  ByteStream io;
  std::vector<uint8_t>* out;
  static int16_t write(ByteStream* s, const void* b, uint16_t n) {
    auto* self = reinterpret_cast<ByteSink*>(s);
    self->out->insert(self->out->end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + n);
    return 1;
  }
};

class LogWriter {
 public:
  std::vector<uint8_t> bytes;  // the record bytes, from the log's first record
  std::string path;            // the log file's DOS path
  int last_connection = -1;
  uint32_t wrong_id_page = 0;  // a page written naming another page (0 none)

  // Makes the log file (a bare name goes beside the database file) with the
  // stamp, names it in the database header with the position at its start,
  // and sets the header's in-use mark of the log when asked.
  void create(const char* name, uint32_t stamp, bool in_use = true) {
    Database* db = db_current;
    db->next_log_stamp = stamp;
    DbFile* f = dbfile_log_slot();
    f->name = file_dup_string(name);
    f->open_mode = DOS_O_RDWR | DOS_O_CREAT;
    DbFileHeader h;
    dbfile_open_slot_file(f, db->file_name, &h);
    path = f->name ? f->name : "";
    dbfile_close_slot_file(f, 0);
    mem_free(f->name);
    f->name = nullptr;
    uint8_t* p = page_fix_write(db->header_page_id);
    auto* dh = reinterpret_cast<DbFileHeader*>(p);
    memset(dh->file_name, 0, sizeof dh->file_name);
    strncpy(dh->file_name, name, sizeof dh->file_name - 1);
    dh->log_stamp = stamp;
    dh->log_end_page = 0;
    dh->log_end_offset = 0;
    page_release_changed(p);
    set_in_use(in_use);
  }
  // The log's in-use mark in the database header, as a writer sets it while
  // the log is open.
  void set_in_use(bool in_use) {
    uint8_t* p = page_fix_write(db_current->header_page_id);
    auto* dh = reinterpret_cast<DbFileHeader*>(p);
    if (in_use) dh->file_table[SLOT_LOG] |= DB_FILE_IN_USE;
    else dh->file_table[SLOT_LOG] &= ~DB_FILE_IN_USE;
    page_release_changed(p);
  }

  // ---- Records -----------------------------------------------------------------
  void head(uint8_t type, int table, int connection) {
    uint8_t b = type;
    if (table < 0) b |= LOG_NO_TABLE;
    bool same = connection < 0 || connection == last_connection;
    if (same) b |= LOG_NO_CONNECTION;
    u8(b);
    if (table >= 0) u16(static_cast<uint16_t>(table));
    if (!same) {
      u16(static_cast<uint16_t>(connection));
      last_connection = connection;
    }
  }
  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void str(const std::string& s) {
    u8(static_cast<uint8_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  void value(Value* v) {
    ByteSink sink{{nullptr, ByteSink::write}, &bytes};
    v->type->write(v, &sink.io);
  }
  // A row image of the vector (parallel to the table's columns).
  void row_image(TableDef* t, ValueVector* vec) {
    std::vector<uint8_t> bits(static_cast<size_t>((t->column_count + 7) / 8), 0);
    int n = 0;
    for (ColumnDef* c = t->columns; c; c = c->next) {
      if (!(c->flags & COLUMN_NULLABLE)) continue;
      if (!(vec_get(vec, c->position)->state & VAL_NULL)) bits[n / 8] |= static_cast<uint8_t>(0x80 >> (n % 8));
      ++n;
    }
    bytes.insert(bytes.end(), bits.begin(), bits.end());
    for (ColumnDef* c = t->columns; c; c = c->next) {
      Value* v = vec_get(vec, c->position);
      if (!(v->state & VAL_NULL)) value(v);
    }
  }
  // The row key: the replay index's key values, or the full row.
  void row_key(TableDef* t, ValueVector* vec) {
    if (!t->replay_index) return row_image(t, vec);
    for (uint16_t i = 0; i < t->replay_index->key_count; ++i) value(vec_get(vec, t->replay_index->keys[i].column->position));
  }
  // Column images of the entries marked changed (at least one).
  void images(ValueVector* vec) {
    std::vector<uint16_t> changed;
    for (uint16_t i = 0; i < vec->count; ++i)
      if (vec_get(vec, i) && (vec_get(vec, i)->node & NODE_CHANGED)) changed.push_back(i);
    for (size_t k = 0; k < changed.size(); ++k) {
      Value* v = vec_get(vec, changed[k]);
      uint16_t word = static_cast<uint16_t>(changed[k] | UNDO_IMAGE_CHANGED);
      if (k + 1 == changed.size()) word |= UNDO_IMAGE_LAST;
      if (v->state & VAL_NULL) word |= UNDO_IMAGE_NULL;
      u16(word);
      if (!(v->state & VAL_NULL)) value(v);
    }
  }

  void layout(TableDef* t, int connection) {
    head(LOG_TABLE_LAYOUT, t->id, connection);
    str("owner");
    str("t");
    u16(t->column_count);
    for (ColumnDef* c = t->columns; c; c = c->next) {
      str("c" + std::to_string(c->column_id));
      u16(c->type->code);
      u8(c->flags);
    }
    IndexDef* ix = t->replay_index;
    u16(ix ? ix->id : 0);
    for (uint16_t i = 0; ix && i < ix->key_count; ++i) u16(ix->keys[i].column->column_id);
  }
  void insert(TableDef* t, int connection, ValueVector* row) {
    head(LOG_INSERT, t->id, connection);
    row_image(t, row);
  }
  void update(TableDef* t, int connection, ValueVector* old_row, ValueVector* changed) {
    head(LOG_UPDATE, t->id, connection);
    row_key(t, old_row);
    images(changed);
  }
  void update_full(TableDef* t, int connection, ValueVector* old_row, ValueVector* changed) {
    head(LOG_UPDATE_FULL_ROW, t->id, connection);
    row_image(t, old_row);
    images(changed);
  }
  void remove(TableDef* t, int connection, ValueVector* old_row) {
    head(LOG_DELETE, t->id, connection);
    row_key(t, old_row);
  }
  void sql(int connection, const std::string& user, const std::string& text) {
    head(LOG_SQL_TEXT, -1, connection);
    str(user);
    Value* v = val_new(nullptr, 0);
    val_set_type(v, TYPE_STRING, 0, 0);
    type_from_host(v, text.c_str(), 0);
    value(v);
    val_free(v);
  }
  void simple(uint8_t type, int connection) { head(type, -1, connection); }
  void with32(uint8_t type, int connection, uint32_t v) {
    head(type, -1, connection);
    u32(v);
  }
  void connect(int connection, const std::string& name) {
    head(LOG_CONNECTION, -1, connection);
    str(name);
    u32(0);
  }

  // ---- Pages -------------------------------------------------------------------
  uint16_t body() const { return static_cast<uint16_t>(db_current->page_size - PAGE_HEADER_SIZE); }
  // The log page and offset after the first n record bytes.
  void position_of(size_t n, PageId* page, uint16_t* offset) const {
    size_t per = body();
    size_t p = n ? (n + per - 1) / per : 1;
    *page = PAGE_ID_LOG_BASE + static_cast<PageId>(p);
    *offset = static_cast<uint16_t>(PAGE_HEADER_SIZE + (n - (p - 1) * per));
  }
  // Writes every page of the first n record bytes (all: SIZE_MAX) after the
  // header page; the file ends there.
  void flush(size_t n = SIZE_MAX) {
    if (n > bytes.size()) n = bytes.size();
    dos_chmod(path.c_str(), 0x180);  // closing the log made it read-only
    int16_t h = dos_sopen(path.c_str(), DOS_O_RDWR | DOS_O_BINARY, DOS_SH_DENYNO, 0);
    ASSERT_GE(h, 0) << path;
    uint16_t P = db_current->page_size;
    std::vector<uint8_t> page(P);
    uint32_t pages = 1;
    for (size_t at = 0; at < n; at += body()) {
      std::fill(page.begin(), page.end(), 0);
      auto* ph = reinterpret_cast<PageHeader*>(page.data());
      ph->page_id = PAGE_ID_LOG_BASE + pages + (pages == wrong_id_page ? 7 : 0);
      ph->kind = LOG_PAGE_KIND;
      size_t c = n - at < body() ? n - at : body();
      ph->data_start = static_cast<uint16_t>(PAGE_HEADER_SIZE + c);
      memcpy(page.data() + PAGE_HEADER_SIZE, bytes.data() + at, c);
      dbfile_page_to_disk(page.data(), pages);
      ASSERT_EQ(dos_lseek(h, static_cast<int32_t>(pages) * P, DOS_SEEK_SET), static_cast<int32_t>(pages) * P);
      ASSERT_EQ(dos_write(h, page.data(), P), P);
      ++pages;
    }
    ASSERT_EQ(dos_chsize(h, static_cast<int32_t>(pages) * P), 0);
    dos_close(h);
  }
  // The header's log position becomes the end of the bytes written so far.
  void checkpoint_here() {
    PageId page;
    uint16_t offset;
    position_of(bytes.size(), &page, &offset);
    uint8_t* p = page_fix_write(db_current->header_page_id);
    auto* dh = reinterpret_cast<DbFileHeader*>(p);
    dh->log_end_page = page;
    dh->log_end_offset = offset;
    page_release_changed(p);
  }
  uint32_t file_pages() const {
    DosStat st;
    if (dos_stat(path.c_str(), &st)) return 0;
    return st.st_size / db_current->page_size;
  }
};

}  // namespace logtest
