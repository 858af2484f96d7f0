// What the benchmarks over databases the builder writes share: the engine
// made ready in a new temporary folder (also the engine's TMP: system
// connection, a cache of host memory, default collation, message window, fatal
// exits unwinding to the task), and such a database opened as the engine
// starts one (files, collation, lock table, catalog) and closed again.
#pragma once
#include <stdlib.h>

#include <string>
#include <vector>

#include "benchdb.h"
#include "engine/catalog/catalog.h"
#include "engine/catalog/systables.h"
#include "engine/values/collation.h"
#include "engine/base/fatal.h"
#include "engine/base/msgwin.h"
#include "engine/base/task.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/txn.h"

namespace benchdb {

// The folder made from the template (XXXXXX at its end), or false.
inline bool start_engine(char* folder_template, std::vector<void*>& chunks, int chunk_count, std::string* folder) {
  if (!mkdtemp(folder_template)) return false;
  *folder = folder_template;
  setenv("TMP", w16::dos_name(*folder).c_str(), 1);
  conn_set_current(system_connection());
  start_cache(chunks, chunk_count, 28);
  coll_build(0, 0, nullptr);
  msgwin_create(0, 0, 0);
  engine_set_exit_routine([](int16_t code) { task_abort(code); });
  return true;
}

inline bool open_catalog_database(const std::string& path) {
  int16_t n = dbfile_free_slot();
  Database* db = dbfile_new_database(path.c_str(), "bench");
  db->number = (uint8_t)n;
  db_table[n] = db;
  dbfile_set_current(db->number);
  DbFileHeader header;
  if (dbfile_open_database(path.c_str(), &header)) return false;
  page_set_size((uint8_t)header.page_exponent, 1);
  if (dbfile_open_main_files(path.c_str(), &header)) return false;
  coll_build(0, 0, nullptr);  // the builder leaves its own database's tables behind
  for (int i = 0; i < 256; i++) db->sort_order[i] = coll_order_table()[i], db->case_fold[i] = coll_case_table()[i];
  lock_table_create();
  cat_load_at_start();
  cat_init_next_ids();
  return true;
}

inline void close_catalog_database(bool checkpoint) {
  if (checkpoint) txn_checkpoint();
  cat_unload_at_stop();
  cat_state_free();
  lock_table_destroy();
  cache_flush_database();
  Database* db = db_current;
  dbfile_close_all();
  db_table[db->number] = nullptr;
  dbfile_free_database(db);
}

}  // namespace benchdb
