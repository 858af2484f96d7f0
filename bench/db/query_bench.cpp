// Query speed over 10^5 rows: a filtered table scan, a two-table join
// through an index, and ORDER BY on a column without an index (through a
// work table), each beside the same query through sqlite3's C library in the
// same process (same rows, page size 2 KB, the same cache bytes, journal and
// synchronous off, a file database in the same folder), in alternating rounds
// (benchtable.h).  Both sides step through every result row and compute the
// row count, the sum of the first column and, for ORDER BY, a checksum that
// depends on the order; the results must agree.  Then the join-order search
// of plan preparation for chains of 2 to 10 tables: its time and the
// arrangements it tried (no peer does this work).
//
// The sqlite3 side needs Debian's libsqlite3-dev:i386; without it our side
// runs alone.  scripts/bench builds it in Release.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/statements/dml.h"
#include "engine/query/tcursor.h"
#include "engine/values/collation.h"
#include "engine/values/exprnode.h"
#include "engine/query/pexec.h"
#include "engine/query/pred.h"
#include "engine/base/conn.h"
#include "engine/storage/btree.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablescan.h"

#include "benchdb.h"
#include "benchtable.h"
#include "testsupport/dbtest_query.h"

#if KV_PEER_SQLITE3
#include <sqlite3.h>
#endif

namespace {
using namespace benchdb;

constexpr int kRows = 100000;
constexpr int kChunks = 64;  // cache chunks of 28 pages of 2 KB
constexpr int kCacheKiB = kChunks * 28 * kPage / 1024;

TableDef* make_table(uint16_t id, const char* name, std::vector<const char*> columns) {
  TableDef* t = cat_tabledef_make(nullptr, id, 1, 0, name);
  uint16_t cid = 1;
  for (const char* c : columns) cat_column_new(t, cid++, TYPE_INT, 4, 0, 0)->name = mem_name_intern_cstr(c);
  cat_number_columns(t);
  cat_tabledef_link(t);
  t->flags |= TABLE_INDEXES_LOADED;
  return t;
}

ColumnDef* column(TableDef* t, const char* name) { return dbtest::find_column(t, name); }

IndexDef* make_index(TableDef* t, const char* name) {
  ColumnDef* key = column(t, name);
  const uint8_t ascending = 1;
  Status built = 0;
  return dbtest::build_index(t, 1, &key, &ascending, 1, 0, &built);
}

void insert(TableDef* t, std::vector<int32_t> values) {
  ValueVector* v = vec_for_table(t);
  uint16_t i = 0;
  for (ColumnDef* c = t->columns; c; c = c->next, i++) {
    Value* x = vec_get(v, c->position);
    x->d.i32 = values[i];
    x->state = (uint8_t)((x->state | VAL_VALID) & ~VAL_NULL);
  }
  RowId r;
  row_insert_image(&r, t, v);
  dml_index_insert_all(t, v, &r);
  vec_free(v);
}

Value* col(TableCursor* t, const char* name) { return dbtest::column_value(t, column(t->table, name)); }
Value* num(StatementContext* c, int32_t x) { return dbtest::int_constant(c, x); }

// The result of a query: rows and a checksum of the first select value
// (and of the last, weighted by the row number, so that order counts).
struct Result {
  long rows = 0;
  long long sum = 0;
  long long ordered = 0;
  // The order counts only for ORDER BY.
  std::string text(bool with_order) const {
    std::string r = "rows " + std::to_string(rows) + ", sum " + std::to_string(sum);
    if (with_order) r += ", order sum " + std::to_string(ordered);
    return r;
  }
};

Result fetch_all(StatementContext* c) {
  Result r;
  pexec_open(c);
  while (pexec_fetch_next(c)) {
    r.rows++;
    long long v = 0;
    for (SelectEntry* e = c->current_block->select_list; e; e = e->next) v = val_eval(e->value)->d.i32;
    r.sum += val_eval(c->current_block->select_list->value)->d.i32;
    r.ordered += v * (r.rows % 7);
  }
  return r;
}

TableDef* t = nullptr;
TableDef* u = nullptr;

// The three queries, built as a binder would leave them.
StatementContext* filtered_scan() {  // SELECT k FROM t WHERE w = 7
  StatementContext* c = tcur_context_new(nullptr);
  TableCursor* tc = tcur_cursor_new(c, t, nullptr);
  pred_root(c->current_block);
  pred_compare(c->current_block, col(tc, "w"), num(c, 7), CMP_EQUAL);
  tcur_select_add(c, col(tc, "k"));
  return c;
}
StatementContext* index_join() {  // SELECT t.k, u.x FROM t, u WHERE t.w < 10 AND u.k = t.v
  StatementContext* c = tcur_context_new(nullptr);
  TableCursor* tc = tcur_cursor_new(c, t, nullptr);
  TableCursor* uc = tcur_cursor_new(c, u, nullptr);
  pred_root(c->current_block);
  pred_compare(c->current_block, col(tc, "w"), num(c, 10), CMP_LESS);
  pred_compare(c->current_block, col(uc, "k"), col(tc, "v"), CMP_EQUAL);
  tcur_select_add(c, col(tc, "k"));
  tcur_select_add(c, col(uc, "x"));
  return c;
}
StatementContext* order_by() {  // SELECT k, v FROM t ORDER BY v
  StatementContext* c = tcur_context_new(nullptr);
  TableCursor* tc = tcur_cursor_new(c, t, nullptr);
  pred_root(c->current_block);
  tcur_select_add(c, col(tc, "k"));
  tcur_select_add(c, col(tc, "v"));
  tcur_add_condition(c, col(tc, "v"), 1);
  return c;
}

double run_ours(StatementContext* (*make)(), Result* out) {
  StatementContext* c = make();
  auto start = Clock::now();
  *out = fetch_all(c);
  double s = seconds_since(start);
  tcur_context_free(c);
  return s;
}

#if KV_PEER_SQLITE3
bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The same tables in a sqlite3 file database: t(k, v, w) without an index,
// u(k, x) indexed on k, the same rows; null (with a message) on failure.
sqlite3* sqlite_make(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    fprintf(stderr, "query_bench: sqlite3 cannot open %s\n", path.c_str());
    sqlite3_close(db);
    return nullptr;
  }
  std::string setup = "PRAGMA page_size = " + std::to_string(kPage) + "; PRAGMA cache_size = -" +
                      std::to_string(kCacheKiB) +
                      "; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
                      "CREATE TABLE t(k INTEGER, v INTEGER, w INTEGER); CREATE TABLE u(k INTEGER, x INTEGER);"
                      "CREATE INDEX uk ON u(k);";
  sqlite3_stmt *it = nullptr, *iu = nullptr;
  bool ok = exec(db, setup.c_str()) &&
            sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?1, ?2, ?3)", -1, &it, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "INSERT INTO u VALUES (?1, ?2)", -1, &iu, nullptr) == SQLITE_OK &&
            exec(db, "BEGIN");
  for (int i = 0; i < kRows && ok; i++) {
    sqlite3_bind_int(it, 1, i);
    sqlite3_bind_int(it, 2, (int32_t)((i * 7919LL) % kRows));
    sqlite3_bind_int(it, 3, i % 100);
    ok = sqlite3_step(it) == SQLITE_DONE;
    sqlite3_reset(it);
  }
  for (int i = 0; i < kRows && ok; i++) {
    sqlite3_bind_int(iu, 1, i);
    sqlite3_bind_int(iu, 2, 3 * i);
    ok = sqlite3_step(iu) == SQLITE_DONE;
    sqlite3_reset(iu);
  }
  ok = ok && exec(db, "COMMIT");
  sqlite3_finalize(it);
  sqlite3_finalize(iu);
  if (!ok) {
    fprintf(stderr, "query_bench: sqlite3: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// One run of `sql` (prepared inside the clock, as ours plans inside it):
// every row stepped through and folded as fetch_all folds ours.
double sqlite_query(sqlite3* db, const char* sql, Result* out) {
  *out = Result{};
  auto start = Clock::now();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return -1;
  int last = sqlite3_column_count(st) - 1;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    out->rows++;
    out->sum += sqlite3_column_int(st, 0);
    out->ordered += (long long)sqlite3_column_int(st, last) * (out->rows % 7);
  }
  double s = seconds_since(start);
  sqlite3_finalize(st);
  return rc == SQLITE_DONE ? s : -1;
}
#endif

}  // namespace

int main() {
  char folder[] = "/tmp/ozquery.XXXXXX";
  std::vector<void*> chunks;
  std::string folder_path;
  Database* db = benchdb::make_database(folder, "QUERY.DB", kChunks, chunks, &folder_path);
  if (!db) return 1;
  coll_build(0, 0, nullptr);
  for (int i = 0; i < 256; i++) {
    db->sort_order[i] = coll_order_table()[i];
    db->case_fold[i] = coll_case_table()[i];
  }
  // t(k, v, w): k = i, v a permutation of 0 .. 10^5 - 1, w = i mod 100;
  // u(k, x): k = i, x = 3 i, indexed on k.
  t = make_table(30, "t", {"k", "v", "w"});
  u = make_table(31, "u", {"k", "x"});
  for (int i = 0; i < kRows; i++) insert(t, {i, (int32_t)((i * 7919LL) % kRows), i % 100});
  make_index(u, "k");
  for (int i = 0; i < kRows; i++) insert(u, {i, 3 * i});

  printf("query processing over %d rows (ours: the cursor interpreter over hand-built plans), page size %u, "
         "cache %d KiB\n", kRows, kPage, kCacheKiB);
#if KV_PEER_SQLITE3
  sqlite3* sdb = sqlite_make(folder_path + "/ref.sqlite");
  if (!sdb) return 1;
#endif
  benchtable::head();
  struct Query {
    const char* what;
    StatementContext* (*make)();
    const char* sql;  // the same query, for sqlite3
    long scanned;     // rows the query reads: the operations of a round
  } queries[] = {
      {"filtered scan (1% of rows), per row read", filtered_scan, "SELECT k FROM t WHERE w = 7", kRows},
      {"index join (10% outer rows), per outer row", index_join,
       "SELECT t.k, u.x FROM t, u WHERE t.w < 10 AND u.k = t.v", kRows / 10},
      {"ORDER BY without an index, per row", order_by, "SELECT k, v FROM t ORDER BY v", kRows},
  };
  for (const Query& q : queries) {
    bool with_order = q.make == order_by;
    benchtable::Side ours = [&](std::string& r) {
      Result x;
      double s = run_ours(q.make, &x);
      r = x.text(with_order);
      return s;
    };
#if KV_PEER_SQLITE3
    benchtable::Side peer = [&](std::string& r) {
      Result x;
      double s = sqlite_query(sdb, q.sql, &x);
      r = s < 0 ? std::string(sqlite3_errmsg(sdb)) : x.text(with_order);
      return s;
    };
    benchtable::compare(q.what, q.scanned, ours, "sqlite3", peer);
#else
    benchtable::alone(q.what, q.scanned, ours, "peer missing: sqlite3 (libsqlite3-dev:i386)");
#endif
  }
#if KV_PEER_SQLITE3
  sqlite3_close(sdb);
#endif

  // The join-order search: chains t0 - t1 - ... of n tables joined on
  // indexed columns, rows growing along the chain.
  printf("join-order search (plan preparation of a chain of n tables joined through indexes)\n");
  std::vector<TableDef*> chain;
  for (int i = 0; i < 10; i++) {
    char name[8];
    snprintf(name, sizeof name, "c%d", i);
    TableDef* x = make_table((uint16_t)(40 + i), name, {"a", "b"});
    for (int r = 0; r < 50 * (i + 1); r++) insert(x, {r % (10 * (i + 1)), r});
    make_index(x, "a");
    chain.push_back(x);
  }
  for (int n = 2; n <= 10; n++) {
    uint32_t tried = 0;
    benchtable::Side search = [&](std::string& r) {
      StatementContext* c = tcur_context_new(nullptr);
      std::vector<TableCursor*> cs;
      for (int i = 0; i < n; i++) cs.push_back(tcur_cursor_new(c, chain[i], nullptr));
      pred_root(c->current_block);
      for (int i = 0; i + 1 < n; i++) pred_compare(c->current_block, col(cs[i + 1], "a"), col(cs[i], "b"), CMP_EQUAL);
      auto start = Clock::now();
      pexec_open(c);
      double s = seconds_since(start);
      tried = c->current_block->arrangements;
      tcur_context_free(c);
      r = "arrangements tried " + std::to_string(tried);
      return s;
    };
    benchtable::alone("join-order search, chain of " + std::to_string(n) + " tables", 1, search,
                      "no peer does this work");
  }
  end_database(db, chunks, folder);
  return benchtable::status();
}
