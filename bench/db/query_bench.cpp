// Query speed over 10^5 rows: a filtered table scan, a two-table join
// through an index, and ORDER BY on a column without an index (through a
// work table), each beside the same query through the sqlite3 command-line
// program on the same data in the same run (min / median / max over
// alternating rounds; a sqlite3 round is one run of the program, its start
// included), both results printed and checked equal; then the join-order
// search of plan preparation for chains of 2 to 10 tables: its time and the
// arrangements it tried.
//
// The sqlite3 half needs the Debian program (apt-get install sqlite3); when it
// is not on PATH that half is skipped with a message.  Build in Release.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/catalog/dml.h"
#include "engine/catalog/tcursor.h"
#include "engine/query/collation.h"
#include "engine/query/exprnode.h"
#include "engine/query/pexec.h"
#include "engine/query/pred.h"
#include "engine/server/conn.h"
#include "engine/storage/btree.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablescan.h"

#include "benchdb.h"

namespace {
using namespace benchdb;

constexpr int kRows = 100000;
constexpr int kRounds = 5;

TableDef* make_table(uint16_t id, const char* name, std::vector<const char*> columns) {
  TableDef* t = cat_tabledef_make(nullptr, id, 1, 0, name);
  uint16_t cid = 1;
  for (const char* c : columns) cat_column_new(t, cid++, TYPE_INT, 4, 0, 0)->name = mem_name_intern_cstr(c);
  cat_number_columns(t);
  cat_tabledef_link(t);
  t->flags |= TABLE_INDEXES_LOADED;
  return t;
}

ColumnDef* column(TableDef* t, const char* name) {
  for (ColumnDef* c = t->columns; c; c = c->next)
    if (strcmp(c->name->text, name) == 0) return c;
  return nullptr;
}

IndexDef* make_index(TableDef* t, const char* name) {
  IndexDef* ix = cat_index_def_new(t, 1);
  ix->id = 1;
  ix->flags = INDEX_ORDINARY;
  cat_index_set_column(ix, column(t, name), 0, 1);
  cat_index_key_prefix(ix);
  ix->flags2 = BT_BUILT;
  ix->root = btree_create(t);
  btree_build_index(t, ix);
  return ix;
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

Value* col(TableCursor* t, const char* name) {
  StatementContext* c = t->block->context;
  QueryBlock* saved = c->current_block;
  c->current_block = t->block;
  Value* v = expr_column(tcur_column_ref_add(t, column(t->table, name)));
  c->current_block = saved;
  return v;
}
Value* num(StatementContext* c, int32_t x) { return expr_constant(c, &x, 4, TYPE_INT); }

// The result of a query: rows and a checksum of the first select value
// (and of the last, weighted by the row number, so that order counts).
struct Result {
  long rows = 0;
  long long sum = 0;
  long long ordered = 0;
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

// Runs a script through sqlite3 and reads back what it printed.
double sqlite_run(const std::string& db, const std::string& sql, std::string* output) {
  std::string script = db + ".sql";
  FILE* f = fopen(script.c_str(), "w");
  if (!f) return -1;
  fputs(sql.c_str(), f);
  fclose(f);
  std::string cmd = "sqlite3 " + db + " < " + script;
  auto start = Clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) text += buf;
  int rc = pclose(p);
  double s = seconds_since(start);
  if (output) *output = text;
  return rc == 0 ? s : -1;
}

struct Figures {
  std::vector<double> ours, peer;
};
void print_line(const char* what, long rows, Figures& f) {
  std::sort(f.ours.begin(), f.ours.end());
  std::sort(f.peer.begin(), f.peer.end());
  auto rate = [&](double s) { return s > 0 ? rows / s : 0; };
  printf("  %-30s ours %10.0f / %10.0f / %10.0f rows/s", what, rate(f.ours.back()), rate(f.ours[f.ours.size() / 2]),
         rate(f.ours.front()));
  if (!f.peer.empty()) {
    printf("   sqlite3 %10.0f / %10.0f / %10.0f rows/s   ratio (time ours/sqlite3, median) %.2f",
           rate(f.peer.back()), rate(f.peer[f.peer.size() / 2]), rate(f.peer.front()),
           f.ours[f.ours.size() / 2] / f.peer[f.peer.size() / 2]);
  }
  printf("\n");
}

}  // namespace

int main() {
  char folder[] = "/tmp/ozquery.XXXXXX";
  std::vector<void*> chunks;
  std::string folder_path;
  Database* db = benchdb::make_database(folder, "QUERY.DB", 64, chunks, &folder_path);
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

  bool have_sqlite = system("command -v sqlite3 > /dev/null 2>&1") == 0;
  std::string sdb = folder_path + "/ref.sqlite";
  if (!have_sqlite) {
    printf("sqlite3 is not installed (apt-get install sqlite3): the reference half is skipped\n");
  } else {
    std::string gen = "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                      std::to_string(kRows - 1) + ") ";
    std::string setup = "CREATE TABLE t(k INTEGER, v INTEGER, w INTEGER); CREATE TABLE u(k INTEGER, x INTEGER);"
                        "CREATE INDEX uk ON u(k); BEGIN; INSERT INTO t " + gen +
                        "SELECT x, (x * 7919) % " + std::to_string(kRows) + ", x % 100 FROM c; INSERT INTO u " + gen +
                        "SELECT x, 3 * x FROM c; COMMIT;";
    if (sqlite_run(sdb, setup, nullptr) < 0) {
      printf("sqlite3 failed: the reference half is skipped\n");
      have_sqlite = false;
    }
  }
  struct Query {
    const char* what;
    StatementContext* (*make)();
    const char* sql;  // prints rows, sum of the first column, the order checksum
    long scanned;     // rows the query reads, for the rate
  } queries[] = {
      {"filtered scan (1% of rows)", filtered_scan,
       "SELECT count(*), sum(k), 0 FROM t WHERE w = 7;",
       kRows},
      {"index join (10% outer rows)", index_join,
       "SELECT count(*), sum(t.k), 0 FROM t JOIN u ON u.k = t.v WHERE t.w < 10;",
       kRows / 10},
      {"ORDER BY without an index", order_by,
       "SELECT count(*), sum(k), sum(v * (rn % 7)) FROM (SELECT k, v, row_number() OVER (ORDER BY v) AS rn FROM t);",
       kRows},
  };
  printf("query processing over %d rows (ours: the cursor interpreter over hand-built plans; sqlite3: the "
         "command-line program)\n",
         kRows);
  for (const Query& q : queries) {
    Figures f;
    Result ours{};
    std::string peer_text;
    for (int r = 0; r < kRounds; r++) {
      f.ours.push_back(run_ours(q.make, &ours));
      if (have_sqlite) {
        double s = sqlite_run(sdb, q.sql, &peer_text);
        if (s > 0) f.peer.push_back(s);
      }
    }
    print_line(q.what, q.scanned, f);
    printf("    result: ours %ld rows, sum %lld, order sum %lld", ours.rows, ours.sum, ours.ordered);
    if (have_sqlite) {
      long rows = 0;
      long long sum = 0, ordered = 0;
      sscanf(peer_text.c_str(), "%ld|%lld|%lld", &rows, &sum, &ordered);
      // The order counts only for ORDER BY.
      bool same = rows == ours.rows && sum == ours.sum && (q.make != order_by || ordered == ours.ordered);
      printf("; sqlite3 %ld rows, sum %lld, order sum %lld: %s", rows, sum, ordered, same ? "equal" : "DIFFERENT");
    }
    printf("\n");
  }

  // The join-order search: chains t0 - t1 - ... of n tables joined on
  // indexed columns, rows growing along the chain.
  printf("join-order search (plan preparation of a chain of n tables joined through indexes)\n");
  std::vector<TableDef*> chain;
  for (int i = 0; i < 10; i++) {
    TableDef* x = make_table((uint16_t)(40 + i), ("c" + std::to_string(i)).c_str(), {"a", "b"});
    for (int r = 0; r < 50 * (i + 1); r++) insert(x, {r % (10 * (i + 1)), r});
    make_index(x, "a");
    chain.push_back(x);
  }
  for (int n = 2; n <= 10; n++) {
    std::vector<double> times;
    uint32_t tried = 0;
    for (int r = 0; r < 3; r++) {
      StatementContext* c = tcur_context_new(nullptr);
      std::vector<TableCursor*> cs;
      for (int i = 0; i < n; i++) cs.push_back(tcur_cursor_new(c, chain[i], nullptr));
      pred_root(c->current_block);
      for (int i = 0; i + 1 < n; i++) pred_compare(c->current_block, col(cs[i + 1], "a"), col(cs[i], "b"), CMP_EQUAL);
      auto start = Clock::now();
      pexec_open(c);
      times.push_back(seconds_since(start));
      tried = c->current_block->arrangements;
      tcur_context_free(c);
    }
    std::sort(times.begin(), times.end());
    printf("  %2d tables: %10.3f / %10.3f / %10.3f ms, %u arrangements tried\n", n, times[0] * 1e3,
           times[1] * 1e3, times[2] * 1e3, tried);
  }
  end_database(db, chunks, folder);
  return 0;
}
