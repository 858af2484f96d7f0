// What the storage benchmarks share: a clock, a page cache of host memory and
// a new database file of 2 KB pages in a temporary folder, made through the
// engine's own writers.
#pragma once
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/conn.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"
#include "win16/dosname.h"
#include "win16/dosrt.h"
#include "engine/storage/tests/hostcache.h"
#include "testsupport/dbtest_db.h"

namespace benchdb {

using Clock = std::chrono::steady_clock;
inline double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

constexpr uint8_t kExponent = 11;
constexpr uint16_t kPage = 1u << kExponent;

// A cache of `chunk_count` chunks of `per_chunk` pages each.
inline void start_cache(std::vector<void*>& chunks, int chunk_count, int per_chunk) {
  hostcache::start(chunks, kExponent, chunk_count, per_chunk);
}

// A new temporary folder (also the engine's TMP), the system connection
// current and a cache of `chunk_count` x 28 pages; then a new database file
// `file` in the folder, current.  Null (with a message) when it cannot be made.
inline Database* make_database(char* folder_template, const char* file, int chunk_count,
                               std::vector<void*>& chunks, std::string* folder_out = nullptr) {
  if (!mkdtemp(folder_template)) return nullptr;
  std::string folder = folder_template;
  if (folder_out) *folder_out = folder;
  setenv("TMP", w16::dos_name(folder).c_str(), 1);
  conn_set_current(system_connection());
  start_cache(chunks, chunk_count, 28);
  std::string name = w16::dos_name(folder + "/" + file);
  Database* db = dbtest::new_database_record(name.c_str(), kExponent, 0x5EED0000, 10, "bench");
  if (dbtest::make_database_file(name.c_str())) {
    fprintf(stderr, "cannot make the database\n");
    return nullptr;
  }
  return db;
}

// Writes the database back, frees it, the cache and its memory, and removes
// the folder with everything in it; another database can be made after it.
inline void end_database(Database* db, std::vector<void*>& chunks, const char* folder) {
  cache_flush_database();
  db_table[db->number] = nullptr;
  dbfile_free_database(db);
  mem_free(db_table);
  db_table = nullptr;
  db_table_count = 0;
  mem_heap_destroy_default();
  cache_reset();
  for (void* c : chunks) free(c);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace benchdb
