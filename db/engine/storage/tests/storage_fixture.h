// The storage engine's test bench: a page cache carved from memory chunks,
// the default heap on it, a message window to read assertion numbers from,
// and databases made and opened through the engine's own writers.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <type_traits>
#include <vector>

#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/base/msgwin.h"
#include "engine/base/task.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/freepage.h"
#include "engine/base/memheap.h"
#include "engine/storage/osfile.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagefmt.h"
#include "hostcache.h"
#include "testsupport/dbtest_db.h"
#include "kvtest.h"
#include "win16/dosname.h"
#include "win16/dosrt.h"

namespace sqlt {

inline std::string dos(const std::string& host) { return w16::dos_name(host); }

// The bytes of a host file.
inline std::vector<uint8_t> file_bytes(const std::string& host) {
  std::vector<uint8_t> out;
  FILE* f = fopen(host.c_str(), "rb");
  if (!f) return out;
  int c;
  while ((c = fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
  fclose(f);
  return out;
}
inline void patch_file(const std::string& host, long offset, const void* data, size_t n) {
  chmod(host.c_str(), 0644);
  FILE* f = fopen(host.c_str(), "r+b");
  ASSERT_TRUE(f);
  fseek(f, offset, SEEK_SET);
  if (n) fwrite(data, 1, n, f);
  fclose(f);
}


// Runs the routine under a recovery frame: 0 when it returned, 100 after an
// assertion, -1 after an I/O failure.  What the routine's frame holds is
// not destroyed when it is aborted: keep it free of owning objects.
template <typename F>
int32_t run_protected(F&& f) {
  using Fn = std::remove_reference_t<F>;
  static void* current;
  current = &f;
  return task_run_protected([] { (*static_cast<Fn*>(current))(); });
}

// The number of the last "Assertion failed: N." line, 0 when none.
inline int last_assertion() {
  for (int i = msgwin_line_count() - 1; i >= 0; --i) {
    const char* line = msgwin_line(static_cast<uint16_t>(i));
    const char* p = line ? strstr(line, "Assertion failed: ") : nullptr;
    if (p) return atoi(p + strlen("Assertion failed: "));
  }
  return 0;
}

// The assertion a routine stops with (0: none).
template <typename F>
int assertion_of(F&& f) {
  msgwin_clear();
  int32_t code = run_protected(f);
  engine_fatal_status = 0;
  return code == 100 ? last_assertion() : 0;
}

class StorageTest : public ::testing::Test {
 protected:
  kvtest::TempDir dir;
  std::vector<void*> chunks;

  // A new table-kind page of the current database with a recognisable body.
  PageId make_page(uint8_t fill) {
    uint8_t* p = page_new(0);
    auto* h = reinterpret_cast<PageHeader*>(p);
    h->kind = static_cast<uint8_t>((h->kind & ~PAGE_KIND_MASK) | PAGE_KIND_HEAP);
    memset(p + PAGE_HEADER_SIZE, fill, db_current->body_length);
    PageId id = h->page_id;
    page_release_changed(p);
    return id;
  }

  // A cache of `chunk_count` chunks of `per_chunk` buffers of 2^exponent bytes.
  void start_cache(uint8_t exponent, int chunk_count, int per_chunk) {
    EXPECT_LE((per_chunk + 1) * (size_t{1} << exponent), 0xF000u);
    hostcache::start(chunks, exponent, chunk_count, per_chunk);
  }

  // Builds the cache anew (no database may be open).
  void restart_cache(uint8_t exponent, int chunk_count, int per_chunk) {
    mem_heap_destroy_default();
    cache_reset();
    for (void* c : chunks) free(c);
    chunks.clear();
    start_cache(exponent, chunk_count, per_chunk);
  }

  void SetUp() override {
    engine_fatal_status = 0;
    memset(StatisticCounters, 0, sizeof StatisticCounters);
    msgwin_create(0, 0, 0);
    engine_set_exit_routine([](int16_t code) {
      if (!task_current()->recovery) {
        fprintf(stderr, "engine stopped outside a protected call (code %d): %s\n", code,
                msgwin_line_count() ? msgwin_line(static_cast<uint16_t>(msgwin_line_count() - 1)) : "");
        abort();
      }
      task_abort(code);
    });
    conn_set_current(system_connection());
    setenv("TMP", dos(dir.path()).c_str(), 1);
    start_cache(11, 4, 16);
  }

  void TearDown() override {
    for (uint16_t i = 0; i < db_table_count; ++i) {
      if (!db_table[i]) continue;
      dbfile_set_current(static_cast<uint8_t>(i));
      engine_fatal_status = 0;
      run_protected([] { dbfile_close_all(); });
      dbfile_free_database(db_table[i]);
      db_table[i] = nullptr;
    }
    mem_free(db_table);
    db_table = nullptr;
    db_table_count = 0;
    db_current = nullptr;
    mem_heap_destroy_default();
    cache_reset();
    cache_set_memory_list(nullptr);
    for (void* c : chunks) free(c);
    chunks.clear();
    engine_set_exit_routine(nullptr);
    engine_fatal_status = 0;
    msgwin_free();
    unsetenv("TMP");
  }

  // A new record in the table of databases, current, with its page size,
  // stamp and format version set.
  Database* new_record(const std::string& name, uint8_t exponent, uint32_t stamp, uint16_t version = 10) {
    return dbtest::new_database_record(name.c_str(), exponent, stamp, version, "test");
  }

  // Ends the current database as a crash would: cached pages dropped
  // unwritten, files closed without their checkpoint, the record freed.
  void crash_database() {
    Database* db = db_current;
    cache_drop_database_pages();
    for (uint16_t s = 0; s < db->slot_count; ++s) {
      DbFile* f = db->files[s];
      if (f->handle < 0) continue;
      dos_close(f->handle);
      f->handle = -1;
      if (f->alloc_list) free_lists_free(f);
      free_bitmap_free(f);
    }
    db_table[db->number] = nullptr;
    dbfile_free_database(db);
  }

  // The write file a tool makes for a database file: a header page with the
  // database file's stamp and the database's name (at most 39 characters).
  void make_write_file(const std::string& write_host, const std::string& db_host, uint32_t stamp,
                       const char* db_name) {
    Database* db = new_record(sqlt::dos(write_host), 11, stamp);
    DbFile* w = dbfile_slot(SLOT_WRITE);
    w->open_mode = DOS_O_RDWR | DOS_O_CREAT;
    DbFileHeader h;
    ASSERT_EQ(dbfile_attach_slot_file(w, sqlt::dos(write_host).c_str(), SLOT_WRITE, &h), 1);
    dbfile_close_slot(w, 0);
    int16_t handle = dos_sopen(sqlt::dos(db_host).c_str(), DOS_O_RDONLY | DOS_O_BINARY, DOS_SH_DENYNO, 0);
    ASSERT_GE(handle, 0);
    DbFileHeader mh;
    ASSERT_EQ(dbfile_header_read(&mh, handle, 0, 0), 0);
    dos_close(handle);
    cache_drop_database_pages();
    db_table[db->number] = nullptr;
    dbfile_free_database(db);
    sqlt::patch_file(write_host, 20, &mh.stamp, 4);
    char name[40] = {};
    strncpy(name, db_name, sizeof name - 1);
    sqlt::patch_file(write_host, 46, name, sizeof name);
  }

  // Makes a new database file (its header page only) and leaves it open
  // with its temporary file.
  Database* create_database(const std::string& name, uint8_t exponent = 11, uint32_t stamp = 0x5EED0000,
                            uint16_t version = 10) {
    Database* db = new_record(name, exponent, stamp, version);
    EXPECT_EQ(dbtest::make_database_file(name.c_str()), 0) << dbfile_slot(SLOT_DATABASE)->status;
    return db;
  }

  // Opens an existing database file as engine start-up does: 0 or the
  // file error; the record stays in the table either way.
  uint16_t open_database(const std::string& name, Database** out = nullptr) {
    int16_t n = dbfile_free_slot();
    Database* db = dbfile_new_database(name.c_str(), "test");
    db->number = static_cast<uint8_t>(n);
    db_table[n] = db;
    dbfile_set_current(db->number);
    if (out) *out = db;
    DbFileHeader header;
    uint16_t r = dbfile_open_database(name.c_str(), &header);
    if (r) return r;
    page_set_size(static_cast<uint8_t>(header.page_exponent), 1);
    return dbfile_open_main_files(name.c_str(), &header);
  }

  // Stops the current database: flushes, closes its files, frees its record.
  void close_database() {
    Database* db = db_current;
    cache_flush_database();
    db_table[db->number] = nullptr;
    dbfile_free_database(db);
  }

};

}  // namespace sqlt
