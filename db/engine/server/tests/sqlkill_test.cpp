// Crash trials driven by SQL texts: a child process starts a builder's
// database through the server's start path and runs transactions of INSERT,
// UPDATE and DELETE texts through req_execute_text, each ended by COMMIT or
// ROLLBACK and reported on a pipe; it is killed after a number of reports.
// The next start recovers the database, which must hold exactly the
// transactions reported, or those and the one in flight (all or nothing),
// with every index equal to its table.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "engine/catalog/lookup.h"
#include "engine/catalog/users.h"
#include "engine/base/valvec.h"
#include "engine/server/reqtext.h"
#include "engine/server/tests/dbstart_fixture.h"
#include "engine/storage/rowimage.h"
#include "engine/storage/tablecheck.h"

namespace {

using DbStart = servertest::DbStart;
using Model = std::map<int32_t, int32_t>;  // k -> v

const char kSchema[] =
    "CREATE TABLE trial (k INTEGER PRIMARY KEY, v INTEGER, note VARCHAR(60)); CREATE INDEX by_v ON trial (v)";

// The texts of transaction i (from 1) and whether it commits.
struct Step {
  std::vector<std::string> texts;
  bool commit;
};
Step step(int i) {
  Step s;
  for (int j = 0; j < 6; j++)
    s.texts.push_back("INSERT INTO trial VALUES (" + std::to_string(i * 10 + j) + ", " + std::to_string(j) +
                      ", 'row " + std::to_string(i) + " " + std::to_string(j) + " of the trial')");
  if (i > 1) {
    s.texts.push_back("UPDATE trial SET v = v + 100 WHERE k = " + std::to_string((i - 1) * 10 + 1));
    s.texts.push_back("DELETE FROM trial WHERE k = " + std::to_string((i - 1) * 10 + 2));
    s.texts.push_back("UPDATE trial SET v = v + 1 WHERE k >= " + std::to_string((i - 1) * 10 + 3) + " AND k < " +
                      std::to_string(i * 10));
  }
  s.commit = i % 4 != 0;
  return s;
}
// The table after transactions 1..n.
Model model_after(int n) {
  Model m;
  for (int i = 1; i <= n; i++) {
    if (i % 4 == 0) continue;
    Model t = m;
    for (int j = 0; j < 6; j++) t[i * 10 + j] = j;
    if (i > 1) {
      if (t.count((i - 1) * 10 + 1)) t[(i - 1) * 10 + 1] += 100;
      t.erase((i - 1) * 10 + 2);
      for (auto& kv : t)
        if (kv.first >= (i - 1) * 10 + 3 && kv.first < i * 10) kv.second += 1;
    }
    m = t;
  }
  return m;
}

class SqlCrashTrial : public DbStart {
 protected:
  // Runs the child until `kill_after` reports came in, kills it: the last
  // transaction reported.
  int run_child(int kill_after, useconds_t delay) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    EXPECT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      if (!first_start()) _exit(2);
      if (dbstart_bring_up_with_log_check() != 1) _exit(2);
      Connection* c = conn_construct(1, nullptr);
      c->db_number = db_current->number;
      db_current->connection_count++;
      conn_set_current(c);
      UserRecord* admin = user_find_by_name("ADMIN");
      if (!admin) _exit(3);
      conn_set_user(admin);
      user_release(admin);
      for (int i = 1;; i++) {
        Step s = step(i);
        for (const std::string& t : s.texts)
          if (status_is_error(req_execute_text(t.c_str()))) _exit(4);
        if (status_is_error(req_execute_text(s.commit ? "COMMIT" : "ROLLBACK"))) _exit(5);
        int32_t done = i;
        if (write(fds[1], &done, sizeof done) != sizeof done) _exit(6);
      }
    }
    close(fds[1]);
    int32_t reported = 0, n = 0;
    while (reported < kill_after && read(fds[0], &n, sizeof n) == sizeof n) reported = n;
    // A little later, so that the kill falls anywhere in a transaction or
    // its commit.
    if (delay) usleep(delay);
    kill(pid, SIGKILL);
    while (read(fds[0], &n, sizeof n) == sizeof n) reported = n;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);
    return reported;
  }
  Model table_rows(TableDef* t) {
    struct Reading {
      TableDef* t;
      Model* m;
    } r = {t, new Model};
    tscan_each_row(
        t, 0,
        [](const RowId* row, void* context) -> Status {
          auto* r = static_cast<Reading*>(context);
          ValueVector* v = vec_for_table(r->t);
          row_read_values(row, r->t, v);
          (*r->m)[vec_get(v, 0)->d.i32] = vec_get(v, 1)->d.i32;
          vec_free(v);
          return 0;
        },
        &r);
    Model out = *r.m;
    delete r.m;
    return out;
  }
};

// The workload run without a crash gives the model after every transaction,
// its indexes equal to the table (the model is what the engine does).
TEST_F(SqlCrashTrial, TheWorkloadGivesTheModelWithoutACrash) {
  ozsqlmk::Options o;
  o.dba = "ADMIN";
  o.password = "admin words";
  std::string why;
  ASSERT_TRUE(ozsqlmk::split_schema(kSchema, &o.schema, &why)) << why;
  ASSERT_EQ(build("model.db", o), 0);
  ASSERT_NE(first_start(), nullptr);
  bring_up();
  conn_set_current(a);
  UserRecord* admin = user_find_by_name("ADMIN");
  ASSERT_NE(admin, nullptr);
  conn_set_user(admin);
  uint16_t owners[2] = {admin->number, CAT_OWNERS_END};
  user_release(admin);
  for (int i = 1; i <= 9; i++) {
    Step s = step(i);
    for (const std::string& t : s.texts) ASSERT_FALSE(status_is_error(req_execute_text(t.c_str()))) << t;
    ASSERT_FALSE(status_is_error(req_execute_text(s.commit ? "COMMIT" : "ROLLBACK")));
    conn_set_current(system_connection());
    TableDef* t = cat_table_use_by_name(owners, "trial", nullptr);
    ASSERT_NE(t, nullptr);
    cat_load_table_indexes(t);
    EXPECT_EQ(table_rows(t), model_after(i)) << "after transaction " << i;
    EXPECT_EQ(table_validate(t->id), 0u) << i;
    cat_table_release(t);
    conn_set_current(a);
  }
  conn_set_current(system_connection());
  txn_drop_table_uses();
  stop_database();
  conn_table_free();
}

TEST_F(SqlCrashTrial, AKilledEngineKeepsEveryReportedTransactionAndAtMostTheOneInFlight) {
  const struct {
    int reports;
    useconds_t delay;
  } trials[] = {{2, 0}, {9, 700}, {23, 2500}, {40, 150}};
  for (const auto& trial : trials) {
    int kill_after = trial.reports;
    SCOPED_TRACE(testing::Message() << "killed after " << kill_after << " reports");
    ozsqlmk::Options o;
    o.dba = "ADMIN";
    o.password = "admin words";
    std::string why;
    ASSERT_TRUE(ozsqlmk::split_schema(kSchema, &o.schema, &why)) << why;
    ASSERT_EQ(build("sqltrial" + std::to_string(kill_after) + ".db", o), 0);
    int reported = run_child(kill_after, trial.delay);
    ASSERT_GE(reported, kill_after);
    SCOPED_TRACE(testing::Message() << reported << " transactions reported");
    ASSERT_NE(first_start(), nullptr);
    bring_up();
    conn_set_current(system_connection());
    uint16_t owners[2] = {0, CAT_OWNERS_END};
    UserRecord* admin = user_find_by_name("ADMIN");
    ASSERT_NE(admin, nullptr);
    owners[0] = admin->number;
    user_release(admin);
    TableDef* t = cat_table_use_by_name(owners, "trial", nullptr);
    ASSERT_NE(t, nullptr);
    cat_load_table_indexes(t);
    Model present = table_rows(t);
    EXPECT_TRUE(present == model_after(reported) || present == model_after(reported + 1))
        << present.size() << " rows; reported " << model_after(reported).size() << ", with the one in flight "
        << model_after(reported + 1).size();
    EXPECT_EQ(table_validate(t->id), 0u) << "every index equal to its table";
    cat_table_release(t);
    txn_drop_table_uses();
    stop_database();
    conn_table_free();
  }
}

}  // namespace
