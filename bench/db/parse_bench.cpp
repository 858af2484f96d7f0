// Statements parsed: a 1 KB SELECT through the engine's parser (scanner,
// driver and tree builders, the statement heap created and destroyed each
// time), beside sqlite3 in this process preparing the same text against a
// database with no tables: it scans, parses and builds its tree, then stops
// at the first name it cannot resolve ("no such table"), which shows that
// the whole statement parsed.  Alternating rounds.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "benchtable.h"
#include "engine/sql/parser.h"
#include "engine/sql/ptree.h"
#include "engine/sql/tests/hostpages.h"
#include "select1k.h"

#if KV_PEER_SQLITE3
#include <sqlite3.h>
#endif

namespace {

constexpr int kStatements = 20000;

}  // namespace

int main() {
  sqlhost::use_host_pages(4096);
  mem_heap_create_default();
  std::string text = benchsql::select_1k();
  std::vector<uint8_t> image;
  sqlhost::text_image(reinterpret_cast<const uint8_t*>(text.data()), text.size(), image);
  benchtable::Side ours = [&](std::string& result) {
    auto start = benchtable::Clock::now();
    for (int i = 0; i < kStatements; i++) {
      StatementRecord* root = parse_text(image.data(), 's', nullptr);
      if (!root) {
        result = "the statement did not parse";
        return -1.0;
      }
      MemHeap* heap = mem_heap_of(root);
      mem_heap_destroy(&heap);
    }
    double t = benchtable::seconds_since(start);
    result = "parsed " + std::to_string(kStatements);
    return t;
  };
  printf("parse of a %zu-byte SELECT, %d statements a round\n", text.size(), kStatements);
  benchtable::head();
#if KV_PEER_SQLITE3
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  benchtable::Side peer = [&](std::string& result) {
    int parsed = 0;
    auto start = benchtable::Clock::now();
    for (int i = 0; i < kStatements; i++) {
      sqlite3_stmt* st = nullptr;
      int rc = sqlite3_prepare_v2(db, text.c_str(), (int)text.size(), &st, nullptr);
      if (rc == SQLITE_ERROR && strncmp(sqlite3_errmsg(db), "no such table", 13) == 0) parsed++;
      sqlite3_finalize(st);
    }
    double t = benchtable::seconds_since(start);
    result = "parsed " + std::to_string(parsed);
    if (parsed != kStatements) result += " (" + std::string(sqlite3_errmsg(db)) + ")";
    return t;
  };
  benchtable::compare("parse a 1 KB SELECT", kStatements, ours, "sqlite3 prepare, no schema", peer);
  sqlite3_close(db);
#else
  benchtable::alone("parse a 1 KB SELECT", kStatements, ours, "peer missing: sqlite3 (libsqlite3-dev:i386)");
#endif
  mem_heap_destroy_default();
  return benchtable::status();
}
