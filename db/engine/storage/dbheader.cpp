// Database file header: writing page 0 of a new file and checking a header
// when a file is opened.
#include "engine/storage/dbheader.h"

#include <string.h>

#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/osfile.h"

// Builds the header page of a new file and checks the header of an opened one, which ties a
// database's files together through their stamps. Writing takes identity, page size and database
// stamp from the current database; for the log it also moves the next log stamp into use. Reading
// accepts a log that carries the current or the next stamp and then adopts the one found, so
// db_current must be set before either call.
extern "C" void dbfile_header_write(DbFile* file) {
  Database* db = db_current;
  file->checkpoint_limit = 0;
  file->page_count = 1;
  uint8_t* page = cache_scratch_take(1);
  memset(page, 0, db->page_size);
  auto* h = reinterpret_cast<DbFileHeader*>(page);
  h->own_page_id = file->base;
  h->kind = 1;
  h->body_length = static_cast<uint16_t>(db->page_size - 20);
  h->signature = DB_SIGNATURE;
  h->page_exponent = db->page_exponent;
  h->checkpoint_pages = 1;
  h->db_stamp = db->db_stamp;
  if (file->base == PAGE_ID_LOG_BASE) {
    db->log_stamp = db->next_log_stamp;
    h->log_stamp = db->log_stamp;
  }
  h->version = static_cast<uint16_t>((h->version & DB_VERSION_COMPRESSED) | DB_FORMAT_VERSION);
  dbfile_write_page(page, file, 0, 0);
  cache_scratch_release(page);
  dbfile_flush(file);
}

extern "C" uint16_t dbfile_header_read(void* buf, int16_t handle, PageId id_a, PageId id_b) {
  auto* h = static_cast<DbFileHeader*>(buf);
  if (file_read_at(handle, buf, sizeof(DbFileHeader), 0, 1) < static_cast<int32_t>(sizeof(DbFileHeader)))
    return FILE_ERR_BAD_HEADER;
  if (h->own_page_id != id_a && h->own_page_id != id_b) return FILE_ERR_BAD_HEADER;
  // A write file stores the DOS date and time in the signature's four bytes, so the signature test
  // would reject it.
  bool write_file = h->own_page_id == PAGE_ID_WRITE_BASE;
  if (!write_file && h->signature != DB_SIGNATURE) return FILE_ERR_BAD_HEADER;
  // Every size the engine derives from a header rests on this exponent.
  if (h->page_exponent < DB_PAGE_EXP_MIN || h->page_exponent > DB_PAGE_EXP_MAX)
    return FILE_ERR_BAD_HEADER;
  uint16_t version = h->version & DB_VERSION_MASK;
  if (version < DB_VERSION_MIN || version > DB_FORMAT_VERSION) return FILE_ERR_VERSION;
  bool log = h->own_page_id == PAGE_ID_LOG_BASE;
  if (log && h->log_stamp != db_current->log_stamp && h->log_stamp != db_current->next_log_stamp)
    return FILE_ERR_LOG_STAMP;
  // This overwrites the signature in the buffer, so a second check needs a fresh read from disk.
  if (!write_file) {
    uint32_t t = file_get_time(handle);
    h->stamp.date = static_cast<uint16_t>(t);
    h->stamp.time = static_cast<uint16_t>(t >> 16);
  }
  if (log) db_current->log_stamp = h->log_stamp;
  return 0;
}
