// Statements from their text: compile + open + fetch every row, per second,
// of the 1 KB SELECT (select1k.h: 26 select items over a join of two tables
// of 10^4 rows with a WHERE clause of BETWEEN and LIKE predicates, ordered
// by two items) and of a three-table join with GROUP BY over 10^4 rows,
// each beside the same statement through sqlite3's C library in the same
// process (the same rows, page size 2 KB, the same cache bytes, journal and
// synchronous off, a file database in the same folder, the same indexes),
// in alternating rounds (benchtable.h).  Both sides prepare inside the
// clock, step through every row and compute the row count, the sum of the
// first column, a checksum of the second that depends on the order and the
// sum of the last; the results must agree.  Then the compile time of a WHERE clause against
// the nesting depth of NOT and of IS FALSE (each IS FALSE compiles its
// operand twice, so its items double with every level until the item limit
// refuses the statement), beside sqlite3's prepare of the same text.
//
// The sqlite3 side needs Debian's libsqlite3-dev:i386; without it our side
// runs alone.  scripts/bench builds it in Release.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "benchtable.h"
#include "querydb.h"
#include "select1k.h"

#if KV_PEER_SQLITE3
#include <sqlite3.h>
#endif

namespace {

using benchtable::Clock;
using benchtable::seconds_since;

constexpr int kRows = 10000;
constexpr int kChunks = 64;  // cache chunks of 28 pages of 2 KB
constexpr int kCacheKiB = kChunks * 28 * benchdb::kPage / 1024;

querydb::Db qdb;

// t1(c0 .. c23), t2(c0, c1, c2) indexed on c0; a(k, g), b(k, j, x) indexed on
// k, c(j, y) indexed on j.  Every value is an int.
int32_t t1_value(int i, int k) { return k == 0 ? i : (i * (k + 3) + k) % 400; }
int32_t t2_value(int i, int k) { return k == 0 ? (i * 7) % kRows : (i * (k + 11)) % 97; }

// The peer's statements (built without sqlite3, nothing runs them).
[[maybe_unused]] std::vector<std::string> schema() {
  std::string t1 = "CREATE TABLE t1(";
  for (int k = 0; k < 24; k++) t1 += (k ? ", c" : "c") + std::to_string(k) + " INTEGER";
  return {t1 + ")",
          "CREATE TABLE t2(c0 INTEGER, c1 INTEGER, c2 INTEGER)",
          "CREATE INDEX t2c0 ON t2(c0)",
          "CREATE TABLE a(k INTEGER, g INTEGER)",
          "CREATE TABLE b(k INTEGER, j INTEGER, x INTEGER)",
          "CREATE INDEX bk ON b(k)",
          "CREATE TABLE c(j INTEGER, y INTEGER)",
          "CREATE INDEX cj ON c(j)"};
}

// The rows of each table, as the callback takes them.
template <class F>
void rows(F&& row) {
  for (int i = 0; i < kRows; i++) {
    std::vector<int32_t> r;
    for (int k = 0; k < 24; k++) r.push_back(t1_value(i, k));
    row("t1", r);
    row("t2", std::vector<int32_t>{t2_value(i, 0), t2_value(i, 1), t2_value(i, 2)});
    row("a", std::vector<int32_t>{i, i % 100});
    row("b", std::vector<int32_t>{(i * 13) % kRows, i % 500, i % 1000});
    row("c", std::vector<int32_t>{i % 500, i});
  }
}

void make_ours() {
  std::vector<querydb::Column> t1;
  static char names[24][4];
  for (int k = 0; k < 24; k++) {
    snprintf(names[k], sizeof names[k], "c%d", k);
    t1.push_back({names[k]});
  }
  TableDef* tables[5] = {qdb.table("t1", t1), qdb.table("t2", {{"c0"}, {"c1"}, {"c2"}}),
                         qdb.table("a", {{"k"}, {"g"}}), qdb.table("b", {{"k"}, {"j"}, {"x"}}),
                         qdb.table("c", {{"j"}, {"y"}})};
  const char* order[5] = {"t1", "t2", "a", "b", "c"};
  rows([&](const char* name, const std::vector<int32_t>& values) {
    std::vector<querydb::Cell> cells;
    for (int32_t v : values) cells.push_back(std::to_string(v));
    for (int i = 0; i < 5; i++)
      if (strcmp(order[i], name) == 0) querydb::Db::insert(tables[i], cells);
  });
  querydb::Db::index(tables[1], "c0", "t2c0");
  querydb::Db::index(tables[3], "k", "bk");
  querydb::Db::index(tables[4], "j", "cj");
  qdb.release();
}

double ours(const std::string& sql, std::string& result, bool open = true) {
  auto start = Clock::now();
  querydb::Result r = querydb::run(sql, 0x7FFFFFFF, open);
  double s = seconds_since(start);
  qdb.release();
  result = open ? r.text() : (r.error.empty() ? "compiled" : r.error);
  return r.error.empty() ? s : (open ? -1 : s);
}

#if KV_PEER_SQLITE3
bool exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

sqlite3* sqlite_make(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    fprintf(stderr, "stmt_bench: sqlite3 cannot open %s\n", path.c_str());
    sqlite3_close(db);
    return nullptr;
  }
  bool ok = exec(db, "PRAGMA page_size = " + std::to_string(benchdb::kPage) + "; PRAGMA cache_size = -" +
                         std::to_string(kCacheKiB) + "; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
  for (const std::string& s : schema()) ok = ok && exec(db, s);
  ok = ok && exec(db, "BEGIN");
  rows([&](const char* name, const std::vector<int32_t>& values) {
    if (!ok) return;
    std::string sql = std::string("INSERT INTO ") + name + " VALUES (";
    for (size_t i = 0; i < values.size(); i++) sql += (i ? "," : "") + std::to_string(values[i]);
    ok = exec(db, sql + ")");
  });
  ok = ok && exec(db, "COMMIT");
  if (!ok) {
    fprintf(stderr, "stmt_bench: sqlite3: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// Prepared inside the clock; every row stepped through and folded as ours.
double peer(sqlite3* db, const std::string& sql, std::string& result, bool step = true) {
  querydb::Result r;
  auto start = Clock::now();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    result = sqlite3_errmsg(db);
    return -1;
  }
  int rc = SQLITE_DONE;
  if (step) {
    int n = sqlite3_column_count(st);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
      r.add(sqlite3_column_int(st, 0), sqlite3_column_int(st, n > 1 ? 1 : 0), sqlite3_column_int(st, n - 1));
  }
  double s = seconds_since(start);
  sqlite3_finalize(st);
  result = step ? r.text() : "compiled";
  return rc == SQLITE_DONE ? s : -1;
}
#endif

}  // namespace

int main() {
  if (!qdb.open("STMT.DB", kChunks)) return 1;
  make_ours();
  printf("statements from their text over %d rows a table (compile + open + fetch every row), page size %u, "
         "cache %d KiB\n", kRows, benchdb::kPage, kCacheKiB);
#if KV_PEER_SQLITE3
  sqlite3* sdb = sqlite_make(qdb.folder + "/ref.sqlite");
  if (!sdb) return 1;
#endif
  benchtable::head();
  struct Statement {
    std::string what, sql;
  } statements[] = {
      {"1 KB SELECT (join of two tables, 26 items, BETWEEN and LIKE), per statement", benchsql::select_1k()},
      {"three-table join with GROUP BY, per statement",
       "select a.g, count(*), sum(b.x) from a, b, c where a.k = b.k and b.j = c.j and c.y < 5000 group by a.g "
       "order by a.g"},
  };
  for (const Statement& s : statements) {
    benchtable::Side our_side = [&](std::string& r) { return ours(s.sql, r); };
#if KV_PEER_SQLITE3
    benchtable::Side peer_side = [&](std::string& r) { return peer(sdb, s.sql, r); };
    benchtable::compare(s.what, 1, our_side, "sqlite3", peer_side);
#else
    benchtable::alone(s.what, 1, our_side, "peer missing: sqlite3 (libsqlite3-dev:i386)");
#endif
  }

  // Compile time against the nesting depth of NOT and IS FALSE.
  printf("compile time of a WHERE clause against its nesting depth (ours: parse and compile; sqlite3: prepare)\n");
  struct Nesting {
    const char* what;
    std::vector<int> depths;
    std::string (*make)(int);
  } nestings[] = {
      {"NOT", {1, 4, 16, 32, 64, 128},
       [](int d) {
         std::string s = "a.k = 1";
         for (int i = 0; i < d; i++) s = "not (" + s + ")";
         return s;
       }},
      // Each level: (a.k = i OR <level below> OR a.g = 1) IS FALSE, whose
      // operand can be unknown, so the level below is compiled twice.
      {"IS FALSE", {1, 2, 4, 8, 10, 12, 14, 16},
       [](int d) {
         std::string s = "a.g = 2";
         for (int i = 0; i < d; i++) s = "(a.k = " + std::to_string(i) + " or " + s + " or a.g = 1) is false";
         return s;
       }},
  };
  for (const Nesting& n : nestings) {
    for (int d : n.depths) {
      std::string sql = "select a.k from a where " + n.make(d);
      std::string what = std::string(n.what) + " nested " + std::to_string(d) + " deep, compile";
      std::string probe;
      ours(sql, probe, false);
      benchtable::Side our_side = [&](std::string& r) { return ours(sql, r, false); };
      if (probe != "compiled") {
        benchtable::alone(what, 1, our_side, "refused by the item limit (no peer result to match)");
        continue;
      }
#if KV_PEER_SQLITE3
      std::string refusal;
      if (peer(sdb, sql, refusal, false) < 0) {
        benchtable::alone(what, 1, our_side, "sqlite3 refuses the text: " + refusal);
        continue;
      }
      benchtable::Side peer_side = [&](std::string& r) { return peer(sdb, sql, r, false); };
      benchtable::compare(what, 1, our_side, "sqlite3", peer_side);
#else
      benchtable::alone(what, 1, our_side, "peer missing: sqlite3 (libsqlite3-dev:i386)");
#endif
    }
  }
#if KV_PEER_SQLITE3
  sqlite3_close(sdb);
#endif
  qdb.close();
  return benchtable::status();
}
