// Data-changing statements from their text, run by the statement executor:
// 10^5 INSERTs with host values in one transaction, then 10^4 UPDATEs and
// 10^4 DELETEs by key, per statement, each beside the same statements through
// sqlite3's C library in the same process (prepared once, values bound per
// statement, one transaction, page size 2 KB, the same cache bytes, journal
// and synchronous off, a file database in the same folder, an index on the
// key), in alternating rounds (benchtable.h); every round makes its table
// afresh on both sides.  Our side parses each statement once and executes it
// with a descriptor holding the host values, so every execution compiles
// the statement as EXECUTE of a prepared statement does here.  Both sides
// compute the row count, the sum of v and the largest k after each phase; the
// results must agree.
//
// The sqlite3 side needs Debian's libsqlite3-dev:i386; without it our side
// runs alone.  scripts/bench builds it in Release.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "benchtable.h"
#include "engine/statements/executor.h"
#include "engine/statements/sqlda.h"
#include "engine/storage/txn.h"
#include "querydb.h"

#if KV_PEER_SQLITE3
#include <sqlite3.h>
#endif

namespace {

using benchtable::Clock;
using benchtable::seconds_since;

constexpr int kInserts = 100000;
constexpr int kChanges = 10000;
constexpr int kChunks = 64;
constexpr int kCacheKiB = kChunks * 28 * benchdb::kPage / 1024;

querydb::Db qdb;
int round_number = 0;

int32_t v_of(int i) { return (i * 37) % 1000; }
// The keys changed: distinct, spread over the table.
int32_t key_of(int j) { return (int32_t)(((long long)j * 7919) % kInserts); }

std::string fold(long rows, long long sum_v, long long max_k) {
  return "rows " + std::to_string(rows) + ", sum v " + std::to_string(sum_v) + ", max k " + std::to_string(max_k);
}

// ---- Our side ------------------------------------------------------------------------

using querydb::Host;
using querydb::parse;

std::string our_state(const std::string& table) {
  querydb::Result r = querydb::run("SELECT count(*), sum(v), max(k) FROM " + table);
  qdb.release();
  if (!r.error.empty()) return r.error;
  // One row: its first value, its second (weighted by 1) and its last.
  return fold(r.sum, r.ordered, r.last);
}

struct Phases {
  double insert = -1, update = -1, remove = -1;
  std::string after_insert, after_update, after_delete;
};

// Runs the statement n times with the values of row i; false at the first
// error (its status in *error).
template <class F>
bool run_many(StatementRecord* root, Host& host, int n, F&& values, std::string* error) {
  for (int i = 0; i < n; i++) {
    values(i, host.values);
    err_set(0);
    stmt_execute(root, host.address(), 0);
    if (status_is_error(err_pending())) {
      char text[64];
      snprintf(text, sizeof text, "status %08x at %d", err_pending(), i);
      *error = text;
      return false;
    }
  }
  return true;
}

Phases ours() {
  Phases p;
  std::string table = "d" + std::to_string(round_number);
  TableDef* t = qdb.table(table.c_str(), {{"k"}, {"v"}});
  querydb::Db::index(t, "k", (table + "k").c_str());
  StatementRecord* ins = parse("INSERT INTO " + table + " VALUES (?, ?)");
  StatementRecord* upd = parse("UPDATE " + table + " SET v = ? WHERE k = ?");
  StatementRecord* del = parse("DELETE FROM " + table + " WHERE k = ?");
  Host host;
  std::string error;
  bool ok = ins && upd && del;
  auto start = Clock::now();
  ok = ok && run_many(ins, host, kInserts, [](int i, int32_t* v) { v[0] = i, v[1] = v_of(i); }, &error);
  if (ok) txn_commit();
  if (ok) p.insert = seconds_since(start);
  qdb.release();
  p.after_insert = ok ? our_state(table) : error;
  start = Clock::now();
  ok = ok && run_many(upd, host, kChanges, [](int j, int32_t* v) { v[0] = j, v[1] = key_of(j); }, &error);
  if (ok) txn_commit();
  if (ok) p.update = seconds_since(start);
  qdb.release();
  p.after_update = ok ? our_state(table) : error;
  start = Clock::now();
  ok = ok && run_many(del, host, kChanges, [](int j, int32_t* v) { v[0] = key_of(j); }, &error);
  if (ok) txn_commit();
  if (ok) p.remove = seconds_since(start);
  qdb.release();
  p.after_delete = ok ? our_state(table) : error;
  for (StatementRecord* r : {ins, upd, del})
    if (r) ptree_destroy_statement(r);
  return p;
}

#if KV_PEER_SQLITE3
bool exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string peer_state(sqlite3* db, const std::string& table) {
  sqlite3_stmt* st = nullptr;
  std::string r = "peer query failed";
  if (sqlite3_prepare_v2(db, ("SELECT count(*), sum(v), max(k) FROM " + table).c_str(), -1, &st, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    r = fold(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2));
  sqlite3_finalize(st);
  return r;
}

template <class F>
bool peer_many(sqlite3* db, const std::string& sql, int n, int binds, F&& values) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return false;
  bool ok = exec(db, "BEGIN");
  int32_t v[2];
  for (int i = 0; ok && i < n; i++) {
    values(i, v);
    for (int b = 0; b < binds; b++) sqlite3_bind_int(st, b + 1, v[b]);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  return ok && exec(db, "COMMIT");
}

Phases peer(sqlite3* db) {
  Phases p;
  std::string table = "d" + std::to_string(round_number);
  if (!exec(db, "CREATE TABLE " + table + "(k INTEGER, v INTEGER)") ||
      !exec(db, "CREATE INDEX " + table + "k ON " + table + "(k)"))
    return p;
  auto start = Clock::now();
  bool ok = peer_many(db, "INSERT INTO " + table + " VALUES (?, ?)", kInserts, 2,
                      [](int i, int32_t* v) { v[0] = i, v[1] = v_of(i); });
  if (ok) p.insert = seconds_since(start);
  p.after_insert = ok ? peer_state(db, table) : sqlite3_errmsg(db);
  start = Clock::now();
  ok = ok && peer_many(db, "UPDATE " + table + " SET v = ? WHERE k = ?", kChanges, 2,
                       [](int j, int32_t* v) { v[0] = j, v[1] = key_of(j); });
  if (ok) p.update = seconds_since(start);
  p.after_update = ok ? peer_state(db, table) : sqlite3_errmsg(db);
  start = Clock::now();
  ok = ok && peer_many(db, "DELETE FROM " + table + " WHERE k = ?", kChanges, 1,
                       [](int j, int32_t* v) { v[0] = key_of(j); });
  if (ok) p.remove = seconds_since(start);
  p.after_delete = ok ? peer_state(db, table) : sqlite3_errmsg(db);
  return p;
}
#endif

}  // namespace

int main() {
  if (!qdb.open("DML.DB", kChunks)) return 1;
  benchtable::head();
  benchtable::Row inserts("INSERT ... VALUES (?, ?), 10^5 in one transaction", 1.0 * kInserts, "sqlite3");
  benchtable::Row updates("UPDATE t SET v = ? WHERE k = ?, 10^4 by key", 1.0 * kChanges, "sqlite3");
  benchtable::Row deletes("DELETE FROM t WHERE k = ?, 10^4 by key", 1.0 * kChanges, "sqlite3");
#if KV_PEER_SQLITE3
  sqlite3* sdb = nullptr;
  std::string path = qdb.folder + "/peer.db";
  if (sqlite3_open(path.c_str(), &sdb) != SQLITE_OK ||
      !exec(sdb, "PRAGMA page_size = " + std::to_string(benchdb::kPage) + "; PRAGMA cache_size = -" +
                     std::to_string(kCacheKiB) + "; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF")) {
    fprintf(stderr, "dml_bench: sqlite3 cannot open %s\n", path.c_str());
    return 1;
  }
  for (int i = 0, n = benchtable::rounds(); i < n; i++, round_number++) {
    Phases a, b;
    benchtable::alternate(i, a, b, [] { return ours(); }, [&] { return peer(sdb); });
    inserts.add(a.insert, a.after_insert, b.insert, b.after_insert);
    updates.add(a.update, a.after_update, b.update, b.after_update);
    deletes.add(a.remove, a.after_delete, b.remove, b.after_delete);
  }
  inserts.print();
  updates.print();
  deletes.print();
  sqlite3_close(sdb);
#else
  Phases a = ours();
  printf("| %s | %s | peer missing: sqlite3 (libsqlite3-dev:i386) | | %s |\n", inserts.measurement.c_str(),
         benchtable::per_op(a.insert / kInserts).c_str(), a.after_insert.c_str());
#endif
  qdb.close();
  return benchtable::status();
}
