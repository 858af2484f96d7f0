// New databases for tests and benchmarks of the engine, made through the
// engine's own writers: a record in the table of databases, then a main file
// that holds its header page only.
#pragma once
#include <stdint.h>

#include "engine/storage/dbfile.h"
#include "engine/storage/pageaccess.h"
#include "win16/dosrt.h"

namespace dbtest {

// A new record in the table of databases, current, with its page size
// (2^exponent), stamp and format version set.  `owner` names the maker in
// the record.
inline Database* new_database_record(const char* name, uint8_t exponent, uint32_t stamp, uint16_t version,
                                     const char* owner) {
  int16_t n = dbfile_free_slot();
  Database* db = dbfile_new_database(name, owner);
  db->number = static_cast<uint8_t>(n);
  db_table[n] = db;
  dbfile_set_current(db->number);
  page_set_size(exponent, 1);
  db->db_stamp = stamp;
  db->format_version = version;
  return db;
}

// Makes the current database's main file `name` anew and opens its
// dbspaces: 0 when both worked, 1 when the file could not be made (its
// status is in the database slot), 2 when the dbspaces could not be opened.
inline int make_database_file(const char* name) {
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  f->open_mode = DOS_O_RDWR | DOS_O_CREAT;
  DbFileHeader header;
  if (dbfile_attach_slot_file(f, name, SLOT_DATABASE, &header) != 1) return 1;
  return dbfile_open_dbspaces() ? 2 : 0;
}

}  // namespace dbtest
