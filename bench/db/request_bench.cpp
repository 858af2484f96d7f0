// Statements through the request path — the client library posting request
// blocks to the engine's request window, the main task dispatching them to
// worker tasks, the reply posted back — beside sqlite3 (its C library, in
// process, at our ABI) doing the same work on the same data in the same run:
//   - a bulk insert of 10^5 rows with host variables in one transaction
//     (ours: one execute request of a prepared INSERT a row, then COMMIT);
//   - 10^4 point lookups by key (ours: one single-row query request each);
//   - a range scan of 10^4 rows (ours: OPEN and block fetches of 100 rows);
//   - a two-table join over 10^5 rows and a GROUP BY with aggregates (ours:
//     one query each, fetched in blocks).
// Both sides commit with their default durability.  Results (row counts,
// sums over what was fetched) must agree.  Then requests per second with 1
// to 10 client tasks, each with a connection of its own doing point lookups
// (our side alone: sqlite has no request path between tasks).
// Build in Release.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "benchtable.h"
#include "client/dbclient.h"
#include "engine/base/msgwin.h"
#include "win16/desktop_testhooks.h"
#include "win16/message.h"
#include "win16/task.h"
#include "win16/timer.h"
#include "win16/window.h"
#include "win16/winexec.h"
#if KV_PEER_SQLITE3
#include <sqlite3.h>
#endif

namespace {

// Keys of t run from 1 to kRows and g is i % kGroups, so each group gets 1,000 rows. kGroups must
// stay at or below kJoinKeys: u holds k from 0 to 999, so every g from 0 to 99 finds exactly one
// partner and the join yields kRows rows.
constexpr int kRows = 100000;
constexpr int kLookups = 10000;
constexpr int kRange = 10000;
constexpr int kGroups = 100;
constexpr int kJoinKeys = 1000;
const char kPassword[] = "bench";

// Has the signature program_register takes, so that WinExec can start the engine as a task inside
// this process rather than as a separate program.
int engine_entry(HINSTANCE instance, const char* command_line, int16_t show) {
  return shell_main(instance, command_line, show);
}

// A fixed scatter, so both sides store the same values without a shared table. The largest
// product, 100000 * 7919 = 791,900,000, still fits an int; raising kRows much further would
// overflow it. For i = 13, 102947 % 100003 gives 2944.
int32_t c_of(int i) { return (int32_t)((i * 7919) % 100003); }
std::string b_of(int i) { return "name " + std::to_string(i); }

// ---- Our side ------------------------------------------------------------------------

bool ok(const ozc::Reply& r, const char* what) {
  // Gives back a bool so that calls can be chained with && and stop at the first failure, which is
  // the one printed.
  if (!r.error()) return true;
  fprintf(stderr, "request_bench: %s: %s\n", what, r.describe().c_str());
  return false;
}

// A query's rows fetched in blocks of 100; the sum of every integer column
// and the row count.
bool fetch_all(ozc::Client& c, uint16_t number, ozc::Descriptor* input, uint16_t columns, long long* sum,
               long long* rows) {
  const uint16_t block = 100;
  // One slot per column per row of the block, laid out row after row: with 5 columns there are 500
  // slots, and row 2, column 3 (both from 0) is slot 2 * 5 + 3 = 13.
  ozc::Descriptor out((uint16_t)(columns * block));
  for (uint16_t i = 0; i < columns * block; i++) out.bind_int(i);
  if (!ok(c.open("BENCH", number, input), "open")) return false;
  *sum = *rows = 0;
  for (;;) {
    ozc::Reply r = c.fetch("BENCH", &out, block);
    if (!ok(r, "fetch")) return false;
    // Reached when the row count is a multiple of the block: the 10,000-row scan takes 100 full
    // blocks and a 101st fetch that finds nothing.
    if (r.no_row()) break;
    int32_t got = r.count[SQLCA_ERRD_ROWS];
    for (int32_t k = 0; k < got; k++)
      for (uint16_t j = 0; j < columns; j++) *sum += out.int_value((uint16_t)(k * columns + j));
    *rows += got;
    // A short block is the last one, so this saves a request that could only report the end.
    if (got < block) break;
  }
  // The close is a request too, and it falls inside the time measured by callers that stop their
  // clock after this function returns.
  return ok(c.close("BENCH"), "close");
}

// One connection and the statements prepared on it. The client must be connected before prepare(),
// and prepare() must succeed before the timed methods run, since they pass the statement numbers
// it fills in.
struct Ours {
  ozc::Client c;
  uint16_t insert = 0, lookup = 0, range = 0, join = 0, group = 0;

  bool prepare() {
    // The texts match those the sqlite3 side prepares, which is what makes the results comparable.
    // Preparing once here keeps parsing and compiling requests out of the timed loops.
    return ok(c.prepare("INSERT INTO t (a, b, c, g) VALUES (?, ?, ?, ?)", &insert), "prepare") &&
           ok(c.prepare("SELECT c FROM t WHERE a = ?", &lookup), "prepare") &&
           ok(c.prepare("SELECT a, c FROM t WHERE a BETWEEN ? AND ?", &range), "prepare") &&
           ok(c.prepare("SELECT count(*), sum(u.w) FROM t JOIN u ON u.k = t.g", &join), "prepare") &&
           ok(c.prepare("SELECT g, count(*), sum(c), min(c), max(c) FROM t GROUP BY g ORDER BY g", &group),
              "prepare");
  }

  // Returns the seconds taken, or -1 on a failure. It leaves t filled, and the lookups, scan, join
  // and grouping all read those rows.
  double bulk(std::string& result) {
    // Emptied and committed before the clock starts, so that a repeated run can insert the same
    // primary keys again and the delete is not measured.
    if (!ok(c.execute_immediate("DELETE FROM t"), "delete") || !ok(c.commit(), "commit")) return -1;
    ozc::Descriptor in(4);
    benchtable::Clock::time_point t0 = benchtable::Clock::now();
    for (int i = 1; i <= kRows; i++) {
      in.set_int(0, i);
      in.set_text(1, b_of(i));
      in.set_int(2, c_of(i));
      in.set_int(3, i % kGroups);
      if (!ok(c.execute(insert, &in), "insert")) return -1;
    }
    // Inside the timed part, so the cost of making the transaction durable counts.
    if (!ok(c.commit(), "commit")) return -1;
    double t = benchtable::seconds_since(t0);
    uint16_t n = 0;
    long long sum = 0, rows = 0;
    // Checks the stored rows after the clock has stopped. fetch_all adds up every column, so the
    // text compared is the row count and sum(c) added together.
    if (!ok(c.prepare("SELECT count(*), sum(c) FROM t", &n), "prepare") || !fetch_all(c, n, nullptr, 2, &sum, &rows))
      return -1;
    c.drop(n);
    result = "sum " + std::to_string(sum);
    return t;
  }

  // Relies on bulk() having stored keys 1 to kRows.
  double lookups(std::string& result) {
    ozc::Descriptor in(1), out(1);
    out.bind_int(0);
    long long sum = 0;
    benchtable::Clock::time_point t0 = benchtable::Clock::now();
    for (int i = 0; i < kLookups; i++) {
      // Jumps about the table instead of walking it: i = 0, 1, 3 give keys 1, 48272 and 44814. As
      // 48271 shares no factor with 100000, the 10,000 keys are all different. The peer must use
      // the same formula or the sums would disagree.
      in.set_int(0, 1 + (int)((i * 48271LL) % kRows));
      if (!ok(c.select_into(lookup, &in, &out), "lookup")) return -1;
      sum += out.int_value(0);
    }
    double t = benchtable::seconds_since(t0);
    result = "sum " + std::to_string(sum);
    return t;
  }

  double scan(std::string& result) {
    ozc::Descriptor in(2);
    // BETWEEN includes both ends, so 20001 to 30000 is exactly kRange rows.
    in.set_int(0, 20001);
    in.set_int(1, 20000 + kRange);
    long long sum = 0, rows = 0;
    benchtable::Clock::time_point t0 = benchtable::Clock::now();
    if (!fetch_all(c, range, &in, 2, &sum, &rows)) return -1;
    double t = benchtable::seconds_since(t0);
    result = "rows " + std::to_string(rows) + " sum " + std::to_string(sum);
    return t;
  }

  // The column count must equal the width of the statement's select list, because fetch_all sizes
  // its descriptor and finds each value by it.
  double query(uint16_t number, uint16_t columns, std::string& result) {
    long long sum = 0, rows = 0;
    benchtable::Clock::time_point t0 = benchtable::Clock::now();
    if (!fetch_all(c, number, nullptr, columns, &sum, &rows)) return -1;
    double t = benchtable::seconds_since(t0);
    result = "rows " + std::to_string(rows) + " sum " + std::to_string(sum);
    return t;
  }
};

// ---- sqlite3 ---------------------------------------------------------------------------

#if KV_PEER_SQLITE3
struct Peer {
  sqlite3* db = nullptr;
  sqlite3_stmt *insert = nullptr, *lookup = nullptr, *range = nullptr, *join = nullptr, *group = nullptr;

  bool open(const std::string& path) {
    // A file left from before would already hold the tables, and CREATE TABLE would then fail.
    unlink(path.c_str());
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    const char* schema =
        "CREATE TABLE t (a INTEGER PRIMARY KEY, b VARCHAR(30), c INTEGER, g INTEGER);"
        "CREATE TABLE u (k INTEGER PRIMARY KEY, w INTEGER);";
    if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    // One transaction round the 1,000 inserts avoids a commit for each row. This loading is not
    // timed.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int k = 0; k < kJoinKeys; k++) {
      std::string s = "INSERT INTO u VALUES (" + std::to_string(k) + ", " + std::to_string(k * 3) + ")";
      sqlite3_exec(db, s.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return sqlite3_prepare_v2(db, "INSERT INTO t (a, b, c, g) VALUES (?, ?, ?, ?)", -1, &insert, nullptr) == 0 &&
           sqlite3_prepare_v2(db, "SELECT c FROM t WHERE a = ?", -1, &lookup, nullptr) == 0 &&
           sqlite3_prepare_v2(db, "SELECT a, c FROM t WHERE a BETWEEN ? AND ?", -1, &range, nullptr) == 0 &&
           sqlite3_prepare_v2(db, "SELECT count(*), sum(u.w) FROM t JOIN u ON u.k = t.g", -1, &join, nullptr) == 0 &&
           sqlite3_prepare_v2(db, "SELECT g, count(*), sum(c), min(c), max(c) FROM t GROUP BY g ORDER BY g", -1,
                              &group, nullptr) == 0;
  }
  void close() {
    // Statements go before the connection, as sqlite3_close refuses with SQLITE_BUSY while any is
    // still unfinalized. Finalizing a null pointer does nothing.
    for (sqlite3_stmt* s : {insert, lookup, range, join, group}) sqlite3_finalize(s);
    sqlite3_close(db);
  }
  // Every integer column of every row summed.
  void all(sqlite3_stmt* s, long long* sum, long long* rows) {
    *sum = *rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int j = 0; j < sqlite3_column_count(s); j++) *sum += sqlite3_column_int(s, j);
      ++*rows;
    }
    // Makes the statement ready to run again in the next round; a reset keeps the bound values.
    sqlite3_reset(s);
  }
  double bulk(std::string& result) {
    // Runs before the clock and outside the transaction, matching what our side does.
    sqlite3_exec(db, "DELETE FROM t", nullptr, nullptr, nullptr);
    benchtable::Clock::time_point t0 = benchtable::Clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 1; i <= kRows; i++) {
      std::string b = b_of(i);
      sqlite3_bind_int(insert, 1, i);
      // SQLITE_TRANSIENT makes sqlite3 take its own copy of the text, since b is destroyed at the
      // end of each pass.
      sqlite3_bind_text(insert, 2, b.c_str(), (int)b.size(), SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 3, c_of(i));
      sqlite3_bind_int(insert, 4, i % kGroups);
      if (sqlite3_step(insert) != SQLITE_DONE) return -1;
      // Needed before the next pass: binding to a statement that has been stepped and not reset is
      // refused with SQLITE_MISUSE.
      sqlite3_reset(insert);
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return -1;
    double t = benchtable::seconds_since(t0);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*), sum(c) FROM t", -1, &s, nullptr);
    long long sum = 0, rows = 0;
    all(s, &sum, &rows);
    sqlite3_finalize(s);
    result = "sum " + std::to_string(sum);
    return t;
  }
  double lookups(std::string& result) {
    long long sum = 0;
    benchtable::Clock::time_point t0 = benchtable::Clock::now();
    for (int i = 0; i < kLookups; i++) {
      sqlite3_bind_int(lookup, 1, 1 + (int)((i * 48271LL) % kRows));
      // Every key asked for was inserted, so anything but a row is a failure.
      if (sqlite3_step(lookup) != SQLITE_ROW) return -1;
      sum += sqlite3_column_int(lookup, 0);
      sqlite3_reset(lookup);
    }
    double t = benchtable::seconds_since(t0);
    result = "sum " + std::to_string(sum);
    return t;
  }
  double scan(std::string& result) {
    long long sum = 0, rows = 0;
    benchtable::Clock::time_point t0 = benchtable::Clock::now();
    sqlite3_bind_int(range, 1, 20001);
    sqlite3_bind_int(range, 2, 20000 + kRange);
    all(range, &sum, &rows);
    double t = benchtable::seconds_since(t0);
    result = "rows " + std::to_string(rows) + " sum " + std::to_string(sum);
    return t;
  }
  double query(sqlite3_stmt* s, std::string& result) {
    long long sum = 0, rows = 0;
    benchtable::Clock::time_point t0 = benchtable::Clock::now();
    all(s, &sum, &rows);
    double t = benchtable::seconds_since(t0);
    result = "rows " + std::to_string(rows) + " sum " + std::to_string(sum);
    return t;
  }
};
#endif

// Waits for the engine's START_DB.
int wait_for_start(HWND window) {
  // Registering the same string gives the same message number throughout the system, so the number
  // need not be agreed on in advance.
  UINT start_db = RegisterWindowMessage(REQ_MESSAGE_STARTED);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    // The start status is the low 16 bits of wParam, sign-extended: 0xFFFF comes back as -1. The
    // caller goes on only with 0.
    if (m.message == start_db && m.hwnd == window) return (int)(int16_t)m.wParam;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  // GetMessage returned 0, so WM_QUIT arrived before the engine reported.
  return -1;
}

// Requests per second with `tasks` client tasks, each with a connection of
// its own doing `per_task` point lookups: the seconds from the first task's
// first lookup to the last task's last (the connects, whose password check
// is slow by design, are not timed).
double many_clients(int tasks, int per_task, uint16_t* failures) {
  std::vector<HTASK> started;
  // Sized before any task starts, because the tasks write their own element by reference. These
  // locals stay alive long enough since all tasks are joined before the function returns.
  std::vector<benchtable::Clock::time_point> first(tasks), last(tasks);
  int connected = 0;
  for (int k = 0; k < tasks; k++) {
    started.push_back(w16::task_start([k, tasks, per_task, failures, &first, &last, &connected]() {
      ozc::Client c;
      if (!c.attach("bench") || c.connect("bencher", kPassword, "bench").error()) {
        ++*failures;
        // A client that could not connect still counts itself, or the others would wait for it
        // forever. Its times are filled in too, as the minimum and maximum below read every
        // element.
        ++connected;
        first[k] = last[k] = benchtable::Clock::now();
        return 1;
      }
      uint16_t n = 0;
      // A failed prepare is counted but does not return, so this task still reaches the count the
      // others wait for.
      if (c.prepare("SELECT c FROM t WHERE a = ?", &n).error()) ++*failures;
      ozc::Descriptor in(1), out(1);
      out.bind_int(0);
      // Every task starts its lookups once all are connected.
      ++connected;
      while (connected < tasks) Yield();
      first[k] = benchtable::Clock::now();
      for (int i = 0; i < per_task; i++) {
        // The offset k * 7777 starts each task at a different place: task 1 begins with key 3568.
        // The LL is needed, as task 9 reaches 70992 * 48271 = 3,426,854,832, beyond a 32-bit int.
        in.set_int(0, 1 + (int)(((i + k * 7777) * 48271LL) % kRows));
        if (c.select_into(n, &in, &out).error()) ++*failures;
      }
      last[k] = benchtable::Clock::now();
      c.drop(n);
      c.disconnect();
      return 0;
    }));
  }
  for (HTASK t : started) w16::task_join(t);
  // The span runs from the earliest start to the latest end, not from the sum of the tasks' own
  // times, since they overlap.
  benchtable::Clock::time_point a = first[0], b = last[0];
  for (int k = 1; k < tasks; k++) {
    a = std::min(a, first[k]);
    b = std::max(b, last[k]);
  }
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main() {
  const char* tmp = getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/request_bench.XXXXXX";
  if (!mkdtemp(&folder[0])) return 1;
  // Set before the engine starts; being a task of this process, it sees the same environment.
  setenv("TMP", folder.c_str(), 1);
  std::string file = folder + "/bench.db";
  // The database comes from the builder program beside this one.
  {
    char self[4096];
    // readlink adds no terminating NUL, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string bin = n > 0 ? std::string(self, (size_t)n) : std::string("./request_bench");
    bin = bin.substr(0, bin.rfind('/'));
    std::string schema = folder + "/schema.sql";
    FILE* f = fopen(schema.c_str(), "w");
    if (!f) return 1;
    fputs("CREATE TABLE t (a INTEGER PRIMARY KEY, b VARCHAR(30), c INTEGER, g INTEGER);\n"
          "CREATE TABLE u (k INTEGER PRIMARY KEY, w INTEGER);\n", f);
    // Closed before the builder runs, so that the buffered text is in the file when it is read.
    fclose(f);
    setenv("OZSQL_PASSWORD", kPassword, 1);
    std::string cmd = "'" + bin + "/ozsqlmk' --dba bencher '" + file + "' '" + schema + "' >/dev/null";
    if (system(cmd.c_str()) != 0) {
      fprintf(stderr, "request_bench: the database could not be written (%s)\n", cmd.c_str());
      return 1;
    }
  }
  Ours ours;
  // The window comes first, because its handle goes on the engine's command line and
  // wait_for_start expects the started message there.
  if (!ours.c.make_window()) return 1;
  w16::program_register("OZSQLRUN", engine_entry);
  std::string command = "OZSQLRUN -q -N " + std::to_string((unsigned)ours.c.reply_window()) + " " + file;
  // WinExec reports failure with a value below 32.
  if (WinExec(command.c_str(), SW_SHOWMINNOACTIVE) < 32) return 1;
  HTASK engine = w16::winexec_last_task();
  if (wait_for_start(ours.c.reply_window()) != 0 || !ours.c.attach("bench") ||
      !ok(ours.c.connect("bencher", kPassword, "bench"), "connect"))
    return 1;
  for (int k = 0; k < kJoinKeys; k++)
    if (!ok(ours.c.execute_immediate("INSERT INTO u VALUES (" + std::to_string(k) + ", " + std::to_string(k * 3) + ")"),
            "insert"))
      return 1;
  if (!ok(ours.c.commit(), "commit") || !ours.prepare()) return 1;
  printf("Statements through the request path (client library, request window, worker tasks) beside sqlite3 in process\n");
  benchtable::head();
#if KV_PEER_SQLITE3
  Peer peer;
  if (!peer.open(folder + "/bench.sqlite")) {
    fprintf(stderr, "request_bench: sqlite3 could not open its database\n");
    return 1;
  }
  // Has to be the first comparison, because the later ones read the rows it leaves in t on both
  // sides.
  benchtable::compare("request path: bulk insert 10^5 rows, host variables, one transaction (per row)", kRows,
                      [&](std::string& r) { return ours.bulk(r); }, "sqlite3",
                      [&](std::string& r) { return peer.bulk(r); });
  benchtable::compare("request path: point lookup by key, 10^4 (per lookup)", kLookups,
                      [&](std::string& r) { return ours.lookups(r); }, "sqlite3",
                      [&](std::string& r) { return peer.lookups(r); });
  benchtable::compare("request path: range scan of 10^4 rows, block fetch (per row)", kRange,
                      [&](std::string& r) { return ours.scan(r); }, "sqlite3",
                      [&](std::string& r) { return peer.scan(r); });
  // The join returns a single row: the count 100,000 plus sum(u.w) of 14,850,000, so both sides
  // should give "rows 1 sum 14950000".
  benchtable::compare("request path: two-table join over 10^5 rows (per row joined)", kRows,
                      [&](std::string& r) { return ours.query(ours.join, 2, r); }, "sqlite3",
                      [&](std::string& r) { return peer.query(peer.join, r); });
  benchtable::compare("request path: GROUP BY of 10^5 rows into 100 groups, 4 aggregates (per row)", kRows,
                      [&](std::string& r) { return ours.query(ours.group, 5, r); }, "sqlite3",
                      [&](std::string& r) { return peer.query(peer.group, r); });
  peer.close();
#else
  printf("sqlite3 (libsqlite3-dev:i386) is not installed: our side alone\n");
  benchtable::alone("request path: bulk insert 10^5 rows, host variables, one transaction (per row)", kRows,
                    [&](std::string& r) { return ours.bulk(r); }, "no peer installed");
  benchtable::alone("request path: point lookup by key, 10^4 (per lookup)", kLookups,
                    [&](std::string& r) { return ours.lookups(r); }, "no peer installed");
#endif
  // Requests per second with 1 to 10 client tasks (the engine serves at most
  // 10 client connections: this one goes first).
  ours.c.disconnect();
  const int per_task = 1000;
  for (int tasks = 1; tasks <= 10; tasks++) {
    // Carried across the rounds for one number of tasks, so after a failure the later rounds are
    // marked as failed too.
    uint16_t failures = 0;
    std::vector<double> seconds;
    std::vector<std::string> results;
    for (int round = 0; round < benchtable::rounds(); round++) {
      double t = many_clients(tasks, per_task, &failures);
      seconds.push_back(t);
      results.push_back(failures ? "FAILED requests " + std::to_string(failures)
                                 : "requests " + std::to_string(tasks * per_task));
    }
    benchtable::alone_rounds("request path: point lookups from " + std::to_string(tasks) +
                                 " client task(s), a connection each (per request)",
                             tasks * per_task, seconds, results, "no request path between tasks in sqlite3");
    printf("%d client task(s): %.0f requests per second (median round)\n", tasks,
           tasks * per_task / benchtable::median(seconds));
  }
  if (shell_main_window) PostMessage(shell_main_window, WM_CLOSE, 0, 0);
  // The engine must have ended before the folder holding its database is deleted.
  w16::task_join(engine);
  std::string cleanup = "rm -rf '" + folder + "'";
  // The empty branch only uses up the return value; a failed cleanup does not change the exit
  // status.
  if (system(cleanup.c_str())) {}
  return benchtable::status();
}
