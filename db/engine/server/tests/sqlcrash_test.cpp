// Crash trials through SQL texts: a child process starts a builder's
// database through the server's start path and runs a seeded workload of
// INSERT, UPDATE and DELETE texts (with savepoints, rollbacks and
// checkpoints) through the engine's text execution, reporting each COMMIT
// that returned; it is killed just before its k-th write to the database
// file.  A fresh process starts the database again (the start recovers it),
// and the table must hold every reported commit, possibly the one in flight
// (all or nothing), and nothing else; the table's check must pass and every
// index must hold exactly the table's rows.  Some recoveries are killed too,
// and the next one must reach the same result.  The paired trials run two
// connections whose statements alternate, each with work in flight when
// the other commits: each must come back as its own reported commits.
#include <random>
#include <set>

#include "engine/catalog/lookup.h"
#include "engine/catalog/sqlca.h"
#include "engine/catalog/systables.h"
#include "engine/server/reqtext.h"
#include "engine/server/tests/dbstart_fixture.h"
#include "engine/storage/btree.h"
#include "engine/storage/tablecheck.h"
#include "engine/storage/tests/killharness.h"
#include "engine/storage/tests/trial.h"
#include "schema.h"

namespace {

using killharness::report;

constexpr const char* kSchema =
    "CREATE TABLE trial (k INTEGER NOT NULL PRIMARY KEY, v INTEGER NOT NULL, t VARCHAR(120) NOT NULL);\n"
    "CREATE INDEX trial_v ON trial (v);\n"
    "CREATE INDEX trial_t ON trial (t, v);\n";

// The second connection of the paired trials works on keys above this.
constexpr int32_t kSecondKeys = 100000;

// The statement text of one operation of the workload, its keys moved up by
// `base`.
std::string text_of(const trial::Op& op, int32_t base = 0) {
  using trial::Op;
  auto key = [&](int32_t k) { return std::to_string(k + base); };
  switch (op.kind) {
    case Op::kInsert:
      return "INSERT INTO trial VALUES (" + key(op.key) + ", " + std::to_string(op.plain) + ", '" + op.text + "')";
    case Op::kDelete: return "DELETE FROM trial WHERE k = " + key(op.key);
    case Op::kUpdate: {
      std::string set;
      auto add = [&](const std::string& s) { set += (set.empty() ? "" : ", ") + s; };
      if (op.new_key >= 0) add("k = " + key(op.new_key));
      if (op.plain >= 0) add("v = " + std::to_string(op.plain));
      if (!op.text.empty()) add("t = '" + op.text + "'");
      return "UPDATE trial SET " + set + " WHERE k = " + key(op.key);
    }
    case Op::kMark: return "SAVEPOINT back";
    case Op::kToMark: return "ROLLBACK TO SAVEPOINT back";
  }
  return "";
}

class SqlCrash : public servertest::DbStart {
 protected:
  Connection* b = nullptr;  // the second connection of the paired trials
  // The DBA's connections run the texts.
  Connection* client(uint16_t handle) {
    Connection* c = conn_construct(handle, nullptr);
    c->db_number = db_current->number;
    db_current->connection_count++;
    conn_set_current(c);
    c->effective_user = user_find_by_name("ADMIN");
    c->login_user = c->effective_user;
    if (c->login_user) user_addref(c->login_user);
    return c;
  }
  Status sql(const std::string& text) { return sql(a, text); }
  Status sql(Connection* on, const std::string& text) {
    conn_set_current(on);
    err_set(0);
    Status s = 0;
    int32_t code = sqlt::run_protected([&] { s = req_execute_text(text.c_str()); });
    if (code && !s) s = STATUS_INTERNAL;
    if (status_is_error(s)) report("BAD " + text + ": " + std::to_string(sqlcode_from_status(s)));
    err_set(0);
    return s;
  }
  // Starts the trial's copy of the database (recovering it) as a client
  // connects to it: 0 when it did not start.
  bool start_trial() {
    db_path = std::string(getenv("KV_TRIAL_DIR")) + "/TRIAL.DB";
    killharness::db_host = db_path;
    // A small cache: a large transaction's pages reach the file before its
    // commit.
    restart_cache(11, 3, 16);
    if (!first_start(0x71 | DBO2_QUIET)) return false;
    if (dbstart_bring_up_with_log_check() != 1 || db_current->state != DB_STATE_RUNNING) return false;
    a = client(1);
    if (getenv("KV_TRIAL_PAIR")) b = client(2);
    return true;
  }

  void work(uint32_t seed, int count) {
    if (!start_trial()) return report("BAD start");
    killharness::armed = true;
    for (const trial::Txn& x : trial::workload(seed, count)) {
      for (const trial::Op& op : x.ops) sql(text_of(op));
      if (x.commit) {
        if (!sql("COMMIT")) report("C " + std::to_string(x.id));
      } else {
        sql("ROLLBACK");
      }
      if (x.checkpoint_after) sql("CHECKPOINT");
    }
    killharness::armed = false;
    report_writes();
  }
  void report_writes() {
    report("W " + std::to_string(killharness::writes));
    for (uint32_t h : killharness::header_writes) report("H " + std::to_string(h));
  }

  // Two connections, each with a workload of its own on keys of its own,
  // their statements alternating, so that each has work in flight whenever
  // the other commits (and so checkpoints).
  void work_pair(uint32_t seed, int count) {
    if (!start_trial() || !b) return report("BAD start");
    killharness::armed = true;
    std::vector<trial::Txn> first = trial::workload(seed, count), second = trial::workload(seed + 1000, count);
    for (size_t n = 0; n < first.size() && n < second.size(); n++) {
      const trial::Txn& x = first[n];
      const trial::Txn& y = second[n];
      for (size_t i = 0; i < x.ops.size() || i < y.ops.size(); i++) {
        if (i < x.ops.size()) sql(a, text_of(x.ops[i]));
        if (i < y.ops.size()) sql(b, text_of(y.ops[i], kSecondKeys));
      }
      for (auto [c, t, name] : {std::tuple{a, &x, "a"}, std::tuple{b, &y, "b"}}) {
        if (!t->commit) {
          sql(c, "ROLLBACK");
        } else if (!sql(c, "COMMIT")) {
          report(std::string("C ") + name + " " + std::to_string(t->id));
        }
      }
      if (x.checkpoint_after) sql(a, "CHECKPOINT");
    }
    killharness::armed = false;
    report_writes();
  }

  void recover() {
    killharness::armed = true;  // a recovery may be killed too
    if (!start_trial()) return report("BAD start refused");
    killharness::armed = false;
    conn_set_current(a);
    std::string rows = select_rows(conn_current, "SELECT k, v, t FROM trial ORDER BY k");
    uint32_t count = 0;
    for (size_t at = 0; at < rows.size();) {
      size_t end = rows.find(';', at);
      if (end == std::string::npos) return report("BAD rows " + rows.substr(at));
      std::string row = rows.substr(at, end - at);
      for (char& c : row)
        if (c == '|') c = ' ';
      report("R " + row);
      ++count;
      at = end + 1;
    }
    const uint16_t owners[] = {a->effective_user ? a->effective_user->number : (uint16_t)0, CAT_OWNERS_END};
    TableDef* t = cat_table_use_by_name(owners, "trial", nullptr);
    if (!t) return report("BAD no table");
    uint16_t table_id = t->id;
    cat_load_table_indexes(t);
    int indexes = 0;
    for (IndexDef* ix = t->indexes; ix; ix = ix->next, ++indexes)
      if (btree_check_tree(t, ix) != static_cast<int32_t>(count))
        report("BAD index " + std::string(ix->name ? ix->name->text : "") + " holds " +
               std::to_string(btree_check_tree(t, ix)) + " entries for " + std::to_string(count) + " rows");
    cat_table_release(t);
    err_set(0);
    if (table_validate(table_id)) {
      return report(std::string("BAD check: ") + (err_argument(0) ? err_argument(0) : "") + " " +
                    std::to_string(sqlcode_from_status(err_pending())));
    }
    if (indexes != 3) return report("BAD " + std::to_string(indexes) + " indexes");
    report("OK");
  }
};

TEST_F(SqlCrash, Child) {
  const char* mode = getenv("KV_TRIAL_MODE");
  if (!mode) GTEST_SKIP() << "run by the crash trials";
  // A killed child leaves nothing of its own: its files, temporary ones
  // too, are in the trial's folder, which the parent owns.
  setenv("TMP", sqlt::dos(getenv("KV_TRIAL_DIR")).c_str(), 1);
  std::filesystem::remove_all(dir.path());
  if (getenv("KV_TRIAL_KILL_AT")) killharness::kill_at = static_cast<uint32_t>(atol(getenv("KV_TRIAL_KILL_AT")));
  engine_set_exit_routine([](int16_t code) {
    report("BAD engine stopped " + std::to_string(code) + " " +
           (msgwin_line_count() ? msgwin_line(static_cast<uint16_t>(msgwin_line_count() - 1)) : ""));
    _exit(3);
  });
  uint32_t seed = static_cast<uint32_t>(atol(getenv("KV_TRIAL_SEED")));
  if (!strcmp(mode, "work") && getenv("KV_TRIAL_PAIR"))
    work_pair(seed, atoi(getenv("KV_TRIAL_TXNS")));
  else if (!strcmp(mode, "work"))
    work(seed, atoi(getenv("KV_TRIAL_TXNS")));
  else
    recover();
  report("END");
  _exit(0);
}

// The rows a recovery reported, and its verdict.
trial::Table recovered_rows(const killharness::Outcome& o, std::string& verdict) {
  trial::Table t;
  verdict = "no verdict";
  for (const std::string& l : o.lines) {
    if (trial::read_row_line(l, t)) continue;
    if (l == "OK" || l.rfind("BAD", 0) == 0) {
      if (verdict == "no verdict" || verdict == "OK") verdict = l;
    }
  }
  return t;
}

// One connection's part of a trial: its workload, its keys' base and the
// tag of its commit lines.
struct Side {
  std::vector<trial::Txn> work;
  int32_t base;
  std::string tag;
  size_t committed_total() const {
    size_t n = 0;
    for (auto& x : work) n += x.commit;
    return n;
  }
  std::string commit_prefix() const { return tag.empty() ? "C " : "C " + tag + " "; }
};

// The trials of the seeds on copies of the base file; the failures, each
// described.
std::vector<std::string> run_trials(const std::string& base, const std::string& root,
                                    std::initializer_list<uint32_t> seeds, bool pair, int* trials) {
  std::vector<std::string> failures;
  for (uint32_t seed : seeds) {
    const int txns = 8;
    std::vector<Side> sides{{trial::workload(seed, txns), 0, pair ? "a" : ""}};
    if (pair) sides.push_back({trial::workload(seed + 1000, txns), kSecondKeys, "b"});
    std::string trial_dir = root + "/seed" + std::to_string(seed);
    std::map<std::string, std::string> orders{{"KV_TRIAL_DIR", trial_dir},
                                              {"KV_TRIAL_SEED", std::to_string(seed)},
                                              {"KV_TRIAL_TXNS", std::to_string(txns)},
                                              {"KV_TRIAL_MODE", "work"}};
    if (pair) orders["KV_TRIAL_PAIR"] = "1";
    auto fresh_copy = [&] {
      killharness::clear_dir(trial_dir);
      std::filesystem::copy_file(base, trial_dir + "/TRIAL.DB");
    };
    auto spawn = [&] { return killharness::spawn(orders, "SqlCrash.Child"); };
    // Calibration: the whole workload, its writes counted.
    fresh_copy();
    killharness::Outcome cal = spawn();
    uint32_t W = 0;
    std::set<uint32_t> near_header;
    size_t calibration_commits = 0, committed_total = 0;
    for (const Side& side : sides) committed_total += side.committed_total();
    for (auto& l : cal.lines) {
      if (l.rfind("W ", 0) == 0) W = static_cast<uint32_t>(atol(l.c_str() + 2));
      if (l.rfind("C ", 0) == 0) ++calibration_commits;
      if (l.rfind("H ", 0) == 0) {
        uint32_t h = static_cast<uint32_t>(atol(l.c_str() + 2));
        for (uint32_t k : {h - 1, h, h + 1}) near_header.insert(k);
      }
      if (l.rfind("BAD", 0) == 0) failures.push_back("calibration: " + l);
    }
    if (!W) return {"calibration counted no writes"};
    if (calibration_commits != committed_total) failures.push_back("calibration: not every commit reported");
    // Kill points: some next to the header's writes, the others spread.
    const size_t count = 10;
    std::mt19937 g(seed * 7 + 1);
    std::vector<uint32_t> chosen;
    for (uint32_t k : near_header)
      if (k >= 1 && k <= W) chosen.push_back(k);
    std::shuffle(chosen.begin(), chosen.end(), g);
    if (chosen.size() > count / 2) chosen.resize(count / 2);
    while (chosen.size() < count) chosen.push_back(1 + g() % W);
    int t = 0;
    for (uint32_t k : chosen) {
      ++t;
      ++*trials;
      fresh_copy();
      orders["KV_TRIAL_MODE"] = "work";
      orders["KV_TRIAL_KILL_AT"] = std::to_string(k);
      killharness::Outcome w = spawn();
      std::string where = "seed " + std::to_string(seed) + " k " + std::to_string(k) + ": ";
      for (auto& l : w.lines)
        if (l.rfind("BAD", 0) == 0) failures.push_back(where + l);
      if (!killharness::killed(w)) {
        failures.push_back(where + "the workload was not killed");
        continue;
      }
      orders["KV_TRIAL_MODE"] = "recover";
      orders.erase("KV_TRIAL_KILL_AT");
      if (t % 4 == 0) {
        // A recovery killed in its turn: the next one starts over.
        orders["KV_TRIAL_KILL_AT"] = std::to_string(1 + g() % 20);
        killharness::Outcome half = spawn();
        orders.erase("KV_TRIAL_KILL_AT");
        if (!killharness::killed(half) && (half.lines.empty() || half.lines.back() != "END"))
          failures.push_back(where + "killed recovery ended oddly");
      }
      killharness::Outcome r = spawn();
      std::string verdict;
      trial::Table got = recovered_rows(r, verdict);
      if (verdict != "OK") {
        failures.push_back(where + verdict);
        continue;
      }
      // Each connection's rows are its reported commits, or those and the
      // one in flight (at most one commit can be).
      int in_flight = 0;
      for (const Side& side : sides) {
        trial::Table mine;
        for (auto& [key, row] : got)
          if ((key >= kSecondKeys) == (side.base == kSecondKeys)) mine[key - side.base] = row;
        size_t reported = 0;
        for (auto& l : w.lines)
          if (l.rfind(side.commit_prefix(), 0) == 0) ++reported;
        if (mine == trial::expected(side.work, reported)) continue;
        if (reported < side.committed_total() && mine == trial::expected(side.work, reported + 1)) {
          ++in_flight;
          continue;
        }
        failures.push_back(where + "recovered rows" + (side.tag.empty() ? "" : " of " + side.tag) +
                           " are not the reported commits (" + std::to_string(reported) + " reported, " +
                           std::to_string(mine.size()) + " rows)");
      }
      if (in_flight > 1) failures.push_back(where + "two commits in flight");
    }
  }
  return failures;
}

class SqlCrashTrials : public SqlCrash {
 protected:
  std::string base;
  void SetUp() override {
    SqlCrash::SetUp();
    ozsqlmk::Options o;
    o.dba = "ADMIN";
    o.password = "admin words";
    std::string why;
    ASSERT_TRUE(ozsqlmk::split_schema(kSchema, &o.schema, &why)) << why;
    ASSERT_EQ(build("BASE.DB", o), 0);
    base = db_path;
  }
  void run(std::initializer_list<uint32_t> seeds, bool pair, const char* what) {
    int trials = 0;
    std::vector<std::string> failures = run_trials(base, dir.path(), seeds, pair, &trials);
    for (auto& f : failures) ADD_FAILURE() << f;
    std::cout << what << ": " << trials << " trials, failures: " << failures.size() << "\n";
  }
};

TEST_F(SqlCrashTrials, KilledStatementWorkloadsRecoverToTheReportedCommits) {
  run({17u, 41u}, false, "crash trials through SQL texts");
}

// Each connection's checkpointing commit finds the other's work in flight:
// the recovery rolls that back, and keeps the other's reported commits.
TEST_F(SqlCrashTrials, TwoConnectionsKilledBetweenTheirStatementsRecoverToTheirReportedCommits) {
  run({23u}, true, "crash trials of two connections through SQL texts");
}

// The start after a crash rolls back the work another connection left
// unfinished at the last checkpoint (its undo records in the ring), and
// keeps every index of the table with its rows: a delete's row is back in
// every index, an update's keys are the old ones again, an insert is gone.
TEST_F(SqlCrashTrials, UnfinishedWorkOfAnotherConnectionIsRolledBackInEveryIndex) {
  db_path = base;
  ASSERT_NE(first_start(0x71 | DBO2_QUIET), nullptr);
  ASSERT_EQ(dbstart_bring_up_with_log_check(), 1);
  a = client(1);
  b = client(2);
  for (int k = 1; k <= 5; k++) {
    EXPECT_EQ(sql(a, "INSERT INTO trial VALUES (" + std::to_string(k) + ", 1, 'a" + std::to_string(k) + "')"), 0u);
    EXPECT_EQ(sql(b, "INSERT INTO trial VALUES (" + std::to_string(100 + k) + ", 2, 'b" + std::to_string(k) + "')"),
              0u);
  }
  EXPECT_EQ(sql(a, "COMMIT"), 0u);
  EXPECT_EQ(sql(b, "COMMIT"), 0u);
  const std::string committed = select_rows(conn_current, "SELECT k, v, t FROM trial ORDER BY k");
  for (const char* text : {"DELETE FROM trial WHERE k = 103", "UPDATE trial SET t = 'zzz' WHERE k = 104",
                           "UPDATE trial SET k = 200, v = 9, t = 'xxx' WHERE k = 105",
                           "INSERT INTO trial VALUES (300, 4, 'kkk')"})
    EXPECT_EQ(sql(b, text), 0u) << text;
  // a's commit checkpoints with b's work in flight; then the engine stops.
  EXPECT_EQ(sql(a, "UPDATE trial SET v = 5 WHERE k = 1"), 0u);
  EXPECT_EQ(sql(a, "COMMIT"), 0u);
  conn_set_current(system_connection());
  crash_database();
  running_databases = 0;
  conn_table_free();
  ASSERT_NE(first_start(0x71 | DBO2_QUIET), nullptr);
  ASSERT_EQ(dbstart_bring_up_with_log_check(), 1);
  a = client(1);
  std::string expected = committed;
  expected.replace(0, std::string("1|1|").size(), "1|5|");
  EXPECT_EQ(select_rows(conn_current, "SELECT k, v, t FROM trial ORDER BY k"), expected);
  const uint16_t owners[] = {a->effective_user->number, CAT_OWNERS_END};
  TableDef* t = cat_table_use_by_name(owners, "trial", nullptr);
  ASSERT_NE(t, nullptr);
  cat_load_table_indexes(t);
  int indexes = 0;
  for (IndexDef* ix = t->indexes; ix; ix = ix->next, ++indexes) EXPECT_EQ(btree_check_tree(t, ix), 10) << ix->name->text;
  EXPECT_EQ(indexes, 3);
  uint16_t id = t->id;
  cat_table_release(t);
  err_set(0);
  EXPECT_EQ(table_validate(id), 0u) << (err_argument(0) ? err_argument(0) : "");
  err_set(0);
  txn_drop_table_uses();
  stop_database();
}

}  // namespace

