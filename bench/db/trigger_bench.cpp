// Inserts with and without a row trigger: 10^4 INSERTs with host values in
// one transaction into a table of two int columns, once without a trigger
// and once with one AFTER INSERT FOR EACH ROW trigger whose body inserts the
// new row's values into a second table, each beside the same statements and
// the same trigger through sqlite3's C library in the same process
// (prepared once, values bound per statement, one transaction, page size
// 2 KB, the same cache bytes, journal and synchronous off, a file database
// in the same folder), in alternating rounds (benchtable.h); every round
// makes its tables afresh on both sides.  Our side parses the INSERT once
// and executes it with a descriptor holding the host values; the trigger's
// body runs on a stack of its own per row and compiles its statement there.
// Both sides compute the row count and the sum of v of both tables; the
// results must agree.  Inserts per second are 1 / the time per operation.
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
#include "engine/catalog/procdef.h"
#include "engine/statements/sqlda.h"
#include "engine/catalog/systables.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/txn.h"
#include "querydb.h"

#if KV_PEER_SQLITE3
#include <sqlite3.h>
#endif

namespace {

using benchtable::Clock;
using benchtable::seconds_since;

constexpr int kInserts = 10000;
constexpr int kChunks = 64;
constexpr int kCacheKiB = kChunks * 28 * benchdb::kPage / 1024;

querydb::Db qdb;
int round_number = 0;

int32_t v_of(int i) { return (i * 37) % 1000; }

std::string fold(long rows, long long sum_v, long logged, long long logged_v) {
  return "rows " + std::to_string(rows) + ", sum v " + std::to_string(sum_v) + "; logged " + std::to_string(logged) +
         ", sum v " + std::to_string(logged_v);
}

// ---- Our side ------------------------------------------------------------------------

using querydb::Host;
using querydb::parse;

// count(*) and sum(v) of a table.
bool count_sum(const std::string& table, long* rows, long long* sum) {
  querydb::Result r = querydb::run("SELECT count(*), sum(v) FROM " + table);
  qdb.release();
  if (!r.error.empty()) return false;
  *rows = (long)r.sum;
  *sum = r.last;
  return true;
}

std::string our_state(const std::string& table, const std::string& log) {
  long rows = 0, logged = 0;
  long long sum = 0, logged_v = 0;
  if (!count_sum(table, &rows, &sum) || !count_sum(log, &logged, &logged_v)) return "our count failed";
  return fold(rows, sum, logged, logged_v);
}

// The trigger compiled from its text onto the table's after-insert list.
bool attach_trigger(TableDef* t, const std::string& text) {
  std::vector<uint8_t> host(4 + text.size());
  uint32_t n = (uint32_t)text.size();
  memcpy(host.data(), &n, 4);
  memcpy(host.data() + 4, text.data(), n);
  Value* v = val_new(nullptr, 0);
  val_set_type(v, TYPE_LONG_VARCHAR, 32767, 0);
  type_from_host(v, host.data(), 0);
  v->state = VAL_VALID;
  auto* trigger = static_cast<TriggerDef*>(mem_alloc(nullptr, CAT_TAG_TRIGGER, sizeof(TriggerDef)));
  trigger->event = 0;
  trigger->timing = 2;
  cat_compile_trigger(t, trigger, v);
  val_free(v);
  bool ok = trigger->body && trigger->body->body_heap.heap && !status_is_error(err_pending());
  err_set(0);
  if (!ok) {
    cat_free_trigger_def(trigger);
    return false;
  }
  cat_trigger_link(t, trigger);
  return true;
}

struct Round {
  double seconds = -1;
  std::string state;
};

Round ours(bool with_trigger) {
  Round r;
  std::string table = "d" + std::to_string(round_number) + (with_trigger ? "t" : "n");
  std::string log = table + "log";
  TableDef* t = qdb.table(table.c_str(), {{"k"}, {"v"}});
  qdb.table(log.c_str(), {{"k"}, {"v"}});
  if (with_trigger &&
      !attach_trigger(t, "create trigger copy after insert on " + table +
                             " referencing new as fresh for each row begin insert into " + log +
                             " values (fresh.k, fresh.v) end")) {
    r.state = "the trigger did not compile";
    return r;
  }
  StatementRecord* ins = parse("INSERT INTO " + table + " VALUES (?, ?)");
  Host host;
  bool ok = ins != nullptr;
  auto start = Clock::now();
  for (int i = 0; ok && i < kInserts; i++) {
    host.values[0] = i;
    host.values[1] = v_of(i);
    err_set(0);
    stmt_execute(ins, host.address(), 0);
    if (status_is_error(err_pending())) {
      char text[64];
      snprintf(text, sizeof text, "status %08x at %d", err_pending(), i);
      r.state = text;
      ok = false;
    }
  }
  if (ok) txn_commit();
  if (ok) r.seconds = seconds_since(start);
  qdb.release();
  if (ok) r.state = our_state(table, log);
  if (ins) ptree_destroy_statement(ins);
  return r;
}

#if KV_PEER_SQLITE3
bool exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool peer_count(sqlite3* db, const std::string& table, long* rows, long long* sum) {
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_prepare_v2(db, ("SELECT count(*), sum(v) FROM " + table).c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW;
  if (ok) {
    *rows = (long)sqlite3_column_int64(st, 0);
    *sum = sqlite3_column_int64(st, 1);
  }
  sqlite3_finalize(st);
  return ok;
}

Round peer(sqlite3* db, bool with_trigger) {
  Round r;
  std::string table = "d" + std::to_string(round_number) + (with_trigger ? "t" : "n");
  std::string log = table + "log";
  if (!exec(db, "CREATE TABLE " + table + "(k INTEGER, v INTEGER)") ||
      !exec(db, "CREATE TABLE " + log + "(k INTEGER, v INTEGER)") ||
      (with_trigger && !exec(db, "CREATE TRIGGER " + table + "copy AFTER INSERT ON " + table +
                                     " FOR EACH ROW BEGIN INSERT INTO " + log + " VALUES (NEW.k, NEW.v); END"))) {
    r.state = sqlite3_errmsg(db);
    return r;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, ("INSERT INTO " + table + " VALUES (?, ?)").c_str(), -1, &st, nullptr) != SQLITE_OK) {
    r.state = sqlite3_errmsg(db);
    return r;
  }
  auto start = Clock::now();
  bool ok = exec(db, "BEGIN");
  for (int i = 0; ok && i < kInserts; i++) {
    sqlite3_bind_int(st, 1, i);
    sqlite3_bind_int(st, 2, v_of(i));
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  ok = ok && exec(db, "COMMIT");
  if (ok) r.seconds = seconds_since(start);
  long rows = 0, logged = 0;
  long long sum = 0, logged_v = 0;
  if (ok && peer_count(db, table, &rows, &sum) && peer_count(db, log, &logged, &logged_v))
    r.state = fold(rows, sum, logged, logged_v);
  else
    r.state = sqlite3_errmsg(db);
  return r;
}
#endif

}  // namespace

int main() {
  if (!qdb.open("TRIG.DB", kChunks)) return 1;
  // Triggers run, as the engine's start-up flags have it.
  db_current->options[2] |= DBO3_TRIGGERS;
  benchtable::head();
  benchtable::Row plain("INSERT ... VALUES (?, ?), 10^4, no trigger", 1.0 * kInserts, "sqlite3");
  benchtable::Row triggered("INSERT ... VALUES (?, ?), 10^4, one AFTER INSERT row trigger inserting the new row",
                            1.0 * kInserts, "sqlite3");
#if KV_PEER_SQLITE3
  sqlite3* sdb = nullptr;
  std::string path = qdb.folder + "/peer.db";
  if (sqlite3_open(path.c_str(), &sdb) != SQLITE_OK ||
      !exec(sdb, "PRAGMA page_size = " + std::to_string(benchdb::kPage) + "; PRAGMA cache_size = -" +
                     std::to_string(kCacheKiB) + "; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF")) {
    fprintf(stderr, "trigger_bench: sqlite3 cannot open %s\n", path.c_str());
    return 1;
  }
  for (int i = 0, n = benchtable::rounds(); i < n; i++, round_number++) {
    for (bool with : {false, true}) {
      Round a, b;
      benchtable::alternate(i, a, b, [&] { return ours(with); }, [&] { return peer(sdb, with); });
      (with ? triggered : plain).add(a.seconds, a.state, b.seconds, b.state);
    }
  }
  plain.print();
  triggered.print();
  sqlite3_close(sdb);
#else
  for (bool with : {false, true}) {
    Round a = ours(with);
    printf("| %s | %s | peer missing: sqlite3 (libsqlite3-dev:i386) | | %s |\n",
           (with ? triggered : plain).measurement.c_str(), benchtable::per_op(a.seconds / kInserts).c_str(),
           a.state.c_str());
  }
#endif
  qdb.close();
  return benchtable::status();
}
