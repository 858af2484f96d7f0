// Catalog speed: database start (the catalog loaded from its system tables
// and the last user table looked up by name) and table lookups by name, for
// databases of 10, 100 and 1000 user tables written by the builder, beside
// sqlite3 (its C library, in process, at our ABI) opening a database of as
// many tables and preparing a query on the last one, in alternating rounds
// (the table harness: min / median / max of the ratio).  Both sides check
// that they found the last table.  Build in Release.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogdb.h"
#include "benchtable.h"
#include "engine/catalog/catalog.h"
#include "engine/catalog/systables.h"
#include "engine/values/collation.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablescan.h"
#include "engine/storage/txn.h"
#include "engine/base/fatal.h"
#include "engine/base/msgwin.h"
#include "engine/base/task.h"
#include "mkdb.h"
#if KV_PEER_SQLITE3
#include <sqlite3.h>
constexpr bool kPeer = true;
#else
constexpr bool kPeer = false;
#endif

namespace {
using namespace benchdb;

// The peer's side: a database of that many tables, and its open + prepare on
// the last one (false when the peer is not built in).
void theirs_make(const std::string& path, int tables) {
#if KV_PEER_SQLITE3
  sqlite3* s = nullptr;
  sqlite3_open(path.c_str(), &s);
  sqlite3_exec(s, "begin", nullptr, nullptr, nullptr);
  for (int i = 0; i < tables; i++)
    sqlite3_exec(s, ("create table t" + std::to_string(i) + "(a int, b int)").c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(s, "commit", nullptr, nullptr, nullptr);
  sqlite3_close(s);
#else
  (void)path, (void)tables;
#endif
}
bool theirs_open_prepare(const std::string& path, const std::string& last) {
#if KV_PEER_SQLITE3
  sqlite3* q = nullptr;
  sqlite3_open_v2(path.c_str(), &q, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(q, ("select a, b from " + last).c_str(), -1, &stmt, nullptr);
  bool ok = rc == SQLITE_OK && stmt;
  sqlite3_finalize(stmt);
  sqlite3_close(q);
  return ok;
#else
  (void)path, (void)last;
  return false;
#endif
}

constexpr int kLookups = 20000;

// A user table of creator 3 with two int columns, through the catalog's row
// insert.
void add_table(uint16_t id, const char* name) {
  TableRowImage image = {};
  image.table_id = id;
  image.creator = 3;
  cat_storage_first_page(&image);
  RowId row;
  if (!cat_systable_insert_row(&row, 1, &image, name, "BASE", nullptr)) fprintf(stderr, "table %s refused\n", name);
  for (uint16_t c = 1; c <= 2; c++) {
    ColumnRowImage r = {};
    r.table_id = id;
    r.column_id = c;
    r.primary_key[0] = r.nullable[0] = 1;
    r.primary_key[1] = 'N';
    r.nullable[1] = 'Y';
    r.domain = 2;
    r.width = 4;
    cat_systable_insert_row(nullptr, 2, &r, c == 1 ? "a" : "b", nullptr, nullptr);
  }
}

}  // namespace

int main() {
  char folder_template[] = "/tmp/catbenchXXXXXX";
  std::string folder;
  std::vector<void*> chunks;
  if (!start_engine(folder_template, chunks, 16, &folder)) return 1;
  const std::string peer = kPeer ? "sqlite3 open + prepare on the last"
                                           : "peer missing: sqlite3 (libsqlite3-dev:i386)";
  printf("Catalog: database start and table lookups by name\n");
  benchtable::head();
  for (int tables : {10, 100, 1000}) {
    std::string ours = folder + "/c" + std::to_string(tables) + ".db";
    std::string theirs = folder + "/s" + std::to_string(tables) + ".sqlite";
    std::string error;
    ozsqlmk::Options options;
    if (ozsqlmk::write_database(ours, options, &error)) {
      fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    if (!open_catalog_database(ours)) return 1;
    for (int i = 0; i < tables; i++) add_table((uint16_t)(19 + i), ("t" + std::to_string(i)).c_str());
    txn_commit();
    close_catalog_database(true);
    theirs_make(theirs, tables);
    std::string last = "t" + std::to_string(tables - 1);
    uint16_t owners[] = {3, CAT_OWNERS_END};
    std::vector<double> lookup_seconds;
    std::vector<std::string> lookup_results;
    // Our round: start, the last table by name, then the lookups of loaded
    // tables (every table loaded first), then the database closed.
    benchtable::Side ours_start = [&](std::string& result) {
      auto t0 = Clock::now();
      if (!open_catalog_database(ours)) {
        result = "the database did not open";
        return -1.0;
      }
      Status st = 0;
      err_set(0);
      TableDef* t = cat_table_use_by_name(owners, last.c_str(), &st);
      double seconds = seconds_since(t0);
      result = std::string("found the last table: ") + (t && t->id == 19 + tables - 1 ? "yes" : "NO");
      for (int i = 0; i < tables; i++) cat_table_use_by_name(owners, ("t" + std::to_string(i)).c_str(), &st);
      std::vector<std::string> names;
      for (int i = 0; i < kLookups; i++) names.push_back("t" + std::to_string((i * 7919) % tables));
      auto t1 = Clock::now();
      int hits = 0;
      for (const std::string& n : names) hits += cat_table_use_by_name(owners, n.c_str(), &st) != nullptr;
      lookup_seconds.push_back(seconds_since(t1));
      lookup_results.push_back("found " + std::to_string(hits));
      close_catalog_database(false);
      return seconds;
    };
    benchtable::Side theirs_start = [&](std::string& result) {
      auto t0 = Clock::now();
      bool ok = theirs_open_prepare(theirs, last);
      double seconds = seconds_since(t0);
      result = std::string("found the last table: ") + (ok ? "yes" : "NO");
      return seconds;
    };
    std::string label = "start + lookup of the last, " + std::to_string(tables) + " tables";
    if (kPeer) benchtable::compare(label, 1, ours_start, peer, theirs_start);
    else benchtable::alone(label, 1, ours_start, peer);
    benchtable::alone_rounds("lookup by name of a loaded table, " + std::to_string(tables) + " tables", kLookups,
                             lookup_seconds, lookup_results, "no peer does this work");
  }
  mem_free(db_table);
  db_table = nullptr;
  db_table_count = 0;
  mem_heap_destroy_default();
  cache_reset();
  for (void* c : chunks) free(c);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return benchtable::status();
}
