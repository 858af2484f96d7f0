// Backup primitives over the database's file slots (see backup.h).
#include "engine/storage/backup.h"

#include <stdlib.h>
#include <string.h>

#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbheader.h"
#include "win16/dosrt.h"

namespace {

// One read buffer of a page for every open slot (host memory: a backup may
// outlive the engine heap of a stopped database).
uint8_t* read_buffers[BACKUP_SLOTS] = {};
bool active = false;

DbFile* open_slot(int16_t slot) {
  if (!db_current || slot < 0 || slot >= BACKUP_SLOTS) return nullptr;
  if (!dbfile_slot_named(slot) || !dbfile_slot_open(static_cast<uint16_t>(slot))) return nullptr;
  return db_current->files[slot];
}

}  // namespace

extern "C" {

void backup_write_back(void) {
  if (db_current) cache_write_database_pages();
}

uint16_t backup_begin(void) {
  if (!db_current) return 0;
  backup_end();
  uint16_t size = db_current->page_size;
  for (int16_t s = 0; s < BACKUP_SLOTS; ++s) {
    if (!open_slot(s)) continue;
    read_buffers[s] = static_cast<uint8_t*>(calloc(1, size));
    if (!read_buffers[s]) {
      backup_end();
      return 0;
    }
  }
  active = true;
  return size;
}

int16_t backup_file_exists(int16_t slot) { return open_slot(slot) ? 1 : 0; }

int16_t backup_file_info(int16_t slot, uint32_t* pages, uint32_t* second, const char** name) {
  DbFile* f = open_slot(slot);
  if (!f) return 0;
  DosStat st;
  uint32_t count = 0;
  if (!dbfile_slot_info(static_cast<uint16_t>(slot), name, &count, &st)) return 0;
  // The pages on disk (a log's last page may be short) and those that
  // existed at the last checkpoint.
  *pages = (st.st_size + db_current->page_size - 1) >> db_current->page_exponent;
  *second = slot == SLOT_LOG ? count : f->checkpoint_limit;
  return 1;
}

int16_t backup_read_pages(int16_t slot, uint32_t page, uint8_t* buffer, uint32_t room, uint32_t* bytes) {
  *bytes = 0;
  DbFile* f = open_slot(slot);
  if (!f || !buffer) return 0;
  uint16_t size = db_current->page_size;
  uint32_t offset = page << db_current->page_exponent;
  if (page > (0xFFFFFFFFu >> db_current->page_exponent)) return 2;
  DosStat st;
  if (dos_fstat(f->handle, &st) != 0) return 0;
  if (offset >= st.st_size) return 2;
  uint32_t wanted = room / size * size;
  if (wanted == 0) return 0;
  if (wanted > st.st_size - offset) wanted = st.st_size - offset;
  f->next_seq_page = -1;  // the file position moves
  if (dos_lseek(f->handle, static_cast<int32_t>(offset), DOS_SEEK_SET) < 0) return 0;
  while (*bytes < wanted) {
    uint32_t chunk = wanted - *bytes;
    if (chunk > 0x8000) chunk = 0x8000;
    int16_t got = dos_read(f->handle, buffer + *bytes, static_cast<uint16_t>(chunk));
    if (got < 0) return 0;
    if (got == 0) break;
    *bytes += static_cast<uint16_t>(got);
  }
  return *bytes ? 1 : 2;
}

void backup_end(void) {
  for (uint8_t*& b : read_buffers) {
    free(b);
    b = nullptr;
  }
  active = false;
}

int16_t backup_active(void) { return active ? 1 : 0; }

}  // extern "C"
