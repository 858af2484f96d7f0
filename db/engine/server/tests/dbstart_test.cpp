// Database start and stop through the server's own start path: a builder's
// database started (first start with recovery), brought up at a connect,
// taken down and stopped; the collation loaded from its record; an unclean
// shut-down recovered; a crash trial in a child process.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/values/collation.h"
#include "engine/server/tests/dbstart_fixture.h"
#include "engine/storage/tests/logwriter.h"

#include <filesystem>

namespace {

using DbStart = servertest::DbStart;

TEST_F(DbStart, ACleanStartPrintsNoRecoveryAndBringsTheCatalogUpAtTheConnect) {
  ASSERT_EQ(build("demo.db"), 0);
  msgwin_clear();
  Database* db = first_start();
  ASSERT_NE(db, nullptr);
  // A start leaves the database open but not running. The catalog is loaded by the bring-up, which
  // is why its state is read after bring_up.
  EXPECT_EQ(db->state, DB_STATE_OPEN);
  EXPECT_EQ(db->catalog[1], nullptr);  // unloaded again after the start
  EXPECT_FALSE(printed("not shut down cleanly"));
  EXPECT_FALSE(printed("Recovery"));
  bring_up();
  EXPECT_EQ(cat_state()->highest_table_id, 18);
  EXPECT_EQ(dbstart_is_running(), 1);
  // A second bring-up of a running database reports success, so a caller need not check the state
  // first.
  EXPECT_EQ(dbstart_bring_up(), 1);  // already running
  msgwin_clear();
  stop_database();
  EXPECT_TRUE(printed("Database \"demo\" stopped"));
  EXPECT_EQ(db_table[0], nullptr);
  // first_start raised this count to 1, and the server's own stop must lower it again.
  EXPECT_EQ(running_databases, 0);
}

TEST_F(DbStart, AQuietDatabasePrintsNothing) {
  ASSERT_EQ(build("quiet.db"), 0);
  msgwin_clear();
  // The quiet bit is added to the usual second flag byte, so the start differs from the other
  // tests in nothing else.
  ASSERT_NE(first_start(0x71 | DBO2_QUIET), nullptr);
  bring_up();
  stop_database();
  // The message after << is evaluated only when the check fails, and then at least one line
  // exists, so lines()[0] does not read an empty list.
  EXPECT_EQ(msgwin_line_count(), 0) << lines()[0];
}

TEST_F(DbStart, TheCollationComesFromTheRecordInTheFormOfTheDatabasesFormat) {
  struct Case {
    uint16_t version;
    bool respect_case;
  } cases[] = {{8, true}, {8, false}, {9, true}, {10, false}, {10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.version << " respect case " << c.respect_case);
    ozsqlmk::Options o;
    o.version = c.version;
    o.respect_case = c.respect_case;
    // Format and case rule make up the name, as in coll8r.db and coll8f.db, so each pass builds a
    // file of its own.
    std::string name = "coll" + std::to_string(c.version) + (c.respect_case ? "r" : "f") + ".db";
    ASSERT_EQ(build(name, o), 0);
    Database* db = first_start();
    ASSERT_NE(db, nullptr);
    bring_up();
    uint8_t record[512];
    ASSERT_EQ(dbstart_read_collation(record, sizeof record), 512);
    // What the engine builds from its own table with the database's rule.
    uint8_t order[256], fold[256];
    // The database's tables are copied out first, so the reference build below cannot change what
    // they are compared with.
    memcpy(order, db->sort_order, 256);
    memcpy(fold, db->case_fold, 256);
    Database* saved = db_current;
    // No database is current while the reference tables are built and compared. It is put back at
    // once after that, because the calls further down work on the current database.
    db_current = nullptr;
    coll_build(c.respect_case ? 1 : 0, 0, nullptr);
    EXPECT_EQ(memcmp(order, coll_order_table(), 256), 0);
    EXPECT_EQ(memcmp(fold, coll_case_table(), 256), 0);
    db_current = saved;
    // 'A' and 'a' share one sort value exactly when the database ignores case.
    EXPECT_EQ(order[(uint8_t)'A'] == order[(uint8_t)'a'], !c.respect_case);
    EXPECT_EQ(order[0x81], order[(uint8_t)'u']);  // an accented letter sorts as its base letter
    uint8_t best = 0;
    // The strict comparison keeps the lowest code when several characters share the highest sort
    // value, and dbstart_highest_sort_char must give the same answer.
    for (int i = 1; i < 256; i++)
      if (order[i] > order[best]) best = (uint8_t)i;
    EXPECT_EQ(dbstart_highest_sort_char(), best);
    ASSERT_NE(dbstart_extra_table(0), nullptr);
    stop_database();
  }
}

TEST_F(DbStart, AnUncleanShutDownIsReportedAndCommittedRowsSurvive) {
  ASSERT_EQ(build("crash.db"), 0);
  ASSERT_NE(first_start(), nullptr);
  bring_up();
  uint16_t id = make_table("facts", {{"k"}, {"v"}});
  conn_set_current(system_connection());
  // The new table is checkpointed before the rows are added, so the crash puts the rows to the
  // test and not the table's definition.
  EXPECT_EQ(txn_checkpoint(), 0u);
  conn_set_current(a);
  TableDef* t = cat_table_use(id, nullptr);
  fill(t, 50, true);
  txn_commit();
  // Unfinished work whose pages reach the file before the crash.
  t = cat_table_use(id, nullptr);
  fill(t, 20, true);
  // Writes out the pages with the 20 uncommitted rows as well. The file then holds work that
  // recovery must undo: 70 rows were added and 50 may remain.
  cache_write_database_pages();
  conn_set_current(system_connection());
  // The process ends as a crash ends it: nothing more written.
  crash_database();
  // The crash bypasses the server's stop, so the count of running databases and the connection
  // table are reset by hand. The connection a is gone with the table until bring_up makes a new
  // one.
  running_databases = 0;
  conn_table_free();
  msgwin_clear();
  Database* db = first_start();
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(printed("not shut down cleanly"));
  EXPECT_TRUE(printed("Rolling back unfinished work"));
  EXPECT_TRUE(printed("Recovery complete"));
  bring_up();
  conn_set_current(system_connection());
  t = cat_table_use(id, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(rows_of(t), 50u);
  txn_drop_table_uses();
  stop_database();
  // The recovery's checkpoint made the next start a clean one.
  msgwin_clear();
  // This start would report an unclean shut-down again if recovery or the stop had left the file
  // marked as in use.
  ASSERT_NE(first_start(), nullptr);
  EXPECT_FALSE(printed("not shut down cleanly"));
  bring_up();
  stop_database();
}

TEST_F(DbStart, AnUncleanStartAppliesTheAttachedLogAndRenamesIt) {
  ASSERT_EQ(build("logged.db"), 0);
  ASSERT_NE(first_start(), nullptr);
  bring_up();
  conn_set_current(system_connection());
  logtest::LogWriter log;
  log.create("LOGGED.LOG", 0x00A1B200);
  EXPECT_EQ(txn_checkpoint(), 0u);
  // The log holds one connection and its commit and no row changes, so the test covers applying
  // and renaming the log, not restored data.
  log.connect(1, "alpha");
  log.simple(LOG_COMMIT, 1);
  log.flush();
  log.set_in_use(true);
  cache_write_database_pages();
  std::string log_host = dir.file("LOGGED.LOG");
  crash_database();
  running_databases = 0;
  conn_table_free();
  msgwin_clear();
  ASSERT_NE(first_start(), nullptr);
  EXPECT_TRUE(printed("not shut down cleanly"));
  EXPECT_TRUE(printed("Applying transaction log")) << (lines().empty() ? "" : lines()[0]);
  EXPECT_TRUE(printed("Recovery complete"));
  // The applied log left the header and kept a numbered name beside the file.
  EXPECT_FALSE(std::filesystem::exists(log_host));
  // The numbered name is not known beforehand, so any file whose name begins with LOGGED counts.
  // The comparison is case-sensitive, so logged.db does not match, and LOGGED.LOG itself was just
  // found to be gone.
  bool numbered = false;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    numbered = numbered || e.path().filename().string().rfind("LOGGED", 0) == 0;
  EXPECT_TRUE(numbered);
  bring_up();
  stop_database();
  msgwin_clear();
  ASSERT_NE(first_start(), nullptr);  // the next start is clean and needs no log
  EXPECT_FALSE(printed("Applying transaction log"));
  EXPECT_FALSE(printed("not shut down cleanly"));
  bring_up();
  stop_database();
}

TEST_F(DbStart, TheLogRestartKeepsTheOldLogUnderANumberedName) {
  ASSERT_EQ(build("restart.db"), 0);
  ASSERT_NE(first_start(), nullptr);
  bring_up();
  conn_set_current(system_connection());
  logtest::LogWriter log;
  log.create("RESTART.LOG", 0x00A1B200, false);
  EXPECT_EQ(txn_checkpoint(), 0u);
  log.connect(1, "alpha");
  log.flush();
  // The restart works on the log that is open, so it is opened for reading and writing first.
  ASSERT_EQ(replay_open_log(nullptr, DOS_O_RDWR, 0), 0u);
  err_set(0);
  ASSERT_EQ(dbstart_restart_log(0), 1) << std::hex << err_pending();
  // The restart returns 1 and still leaves a status pending, whose first argument is the old log's
  // new name. That argument has to be read before err_set(0) below.
  EXPECT_EQ(err_pending(), STATUS_NOT_FOUND);
  std::string numbered = err_argument(0) ? err_argument(0) : "";
  EXPECT_NE(numbered.find("RESTART."), std::string::npos) << numbered;
  // The old log keeps its base name but loses the .LOG extension, which leaves RESTART.LOG free
  // for the new log.
  EXPECT_EQ(numbered.find(".LOG"), std::string::npos) << numbered;
  err_set(0);
  EXPECT_TRUE(std::filesystem::exists(dir.file("RESTART.LOG")));  // the new log
  // Negative file numbers stand for special slots, -1 for the write slot and -2 for the log, while
  // a number such as 3 maps to itself.
  EXPECT_EQ(dbstart_map_file_number(-1), SLOT_WRITE);
  EXPECT_EQ(dbstart_map_file_number(-2), SLOT_LOG);
  EXPECT_EQ(dbstart_map_file_number(3), 3);
  // The low seven bits are clear, so the value is a multiple of 128.
  EXPECT_EQ(dbstart_time_steps() & 0x7F, 0u);
  EXPECT_EQ(dbstart_open_listed_dbspaces(), 1);
  // Closes the log opened above before the database is stopped.
  replay_close_log();
  stop_database();
}

TEST_F(DbStart, AMissingDbspaceIsSkippedOnACleanStartAndFailsARecoveryStart) {
  ASSERT_EQ(build("spaces.db"), 0);
  ASSERT_NE(first_start(), nullptr);
  bring_up();
  conn_set_current(system_connection());
  uint16_t file_id = 3;
  // The catalog row names a file that was never created, and the checkpoint below makes it part of
  // the database before the stop.
  ASSERT_EQ(cat_systable_insert_row(nullptr, 7, &file_id, "gone.dbs", "extra", nullptr), 1);
  EXPECT_EQ(txn_checkpoint(), 0u);
  stop_database();
  msgwin_clear();
  ASSERT_NE(first_start(), nullptr);  // clean: the file is left closed
  bring_up();
  stop_database();
  msgwin_clear();
  // The arguments are written out here because first_start has no parameter for the first flag
  // byte, which carries the recovery-only bit.
  DbStartArgs args = {{0xE0 | DBO1_RECOVERY_ONLY, 0x71, 0x50, 0x00}, nullptr, cache_exponent, 0};
  Database* db = nullptr;
  // The protected call itself ends with 0: the failed start is reported by a null database and a
  // printed message, and the process goes on.
  EXPECT_EQ(sqlt::run_protected([&] { db = dbfile_start_database(db_path.c_str(), "demo", &args); }), 0);
  EXPECT_EQ(db, nullptr);
  EXPECT_TRUE(printed("No such file")) << (lines().empty() ? "" : lines().back());
}

TEST_F(DbStart, AStopWhileAnotherConnectionHoldsTheCommitInterlockSkipsTheCheckpoint) {
  ASSERT_EQ(build("held.db"), 0);
  ASSERT_NE(first_start(), nullptr);
  bring_up();
  conn_set_current(a);
  // The client takes the interlock and stays connected, so the system connection that runs the
  // stop finds it held by another.
  txn_take_commit_lock();
  conn_set_current(system_connection());
  ASSERT_FALSE(txn_commit_lock_free());
  msgwin_clear();
  stop_database();
  EXPECT_FALSE(printed("Checkpoint"));
  conn_table_free();
}

// A child process starts the database through the start path, commits rows
// and reports each commit on a pipe, then is killed; the next start has
// every reported commit.
TEST_F(DbStart, AKilledEngineLosesNoReportedCommit) {
  ASSERT_EQ(build("trial.db"), 0);
  ASSERT_NE(first_start(), nullptr);
  bring_up();
  uint16_t id = make_table("trial", {{"k"}});
  // The database is stopped before the fork, so the child starts from a closed file and shares no
  // open database with its parent.
  stop_database();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit, so it never returns into the test framework or runs the
  // fixture's TearDown. It attaches its connection by hand because a failed ASSERT in bring_up
  // would merely return.
  if (pid == 0) {
    close(fds[0]);
    if (!first_start()) _exit(2);
    if (dbstart_bring_up_with_log_check() != 1) _exit(2);
    a = conn_construct(1, nullptr);
    a->db_number = db_current->number;
    db_current->connection_count++;
    conn_set_current(a);
    TableDef* t = cat_table_use(id, nullptr);
    if (!t) _exit(2);
    for (int round = 1;; round++) {
      // The commit ends the use of the table, so it is taken again in each round. The total is
      // sent only after txn_commit has returned: round 6 reports 60, and by then 60 rows are
      // committed.
      fill(t, 10, true);
      txn_commit();
      t = cat_table_use(id, nullptr);
      int32_t done = round * 10;
      if (write(fds[1], &done, sizeof done) != sizeof done) _exit(2);
    }
  }
  // The parent must close its own copy of the write end, or the draining read after the kill would
  // never see the end of the pipe.
  close(fds[1]);
  int32_t reported = 0, n = 0;
  while (reported < 60 && read(fds[0], &n, sizeof n) == sizeof n) reported = n;
  // SIGKILL cannot be caught, so the child gets no chance to write anything more. Reports still in
  // the pipe are read afterwards, as their commits count too.
  kill(pid, SIGKILL);
  while (read(fds[0], &n, sizeof n) == sizeof n) reported = n;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Tells the intended kill from a child that gave up with _exit(2).
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  ASSERT_GE(reported, 60);
  ASSERT_NE(first_start(), nullptr);
  bring_up();
  conn_set_current(system_connection());
  TableDef* t = cat_table_use(id, nullptr);
  ASSERT_NE(t, nullptr);
  // At least, not exactly: the child may have committed a round without reporting it, so 60
  // reported and 70 found is correct.
  EXPECT_GE(rows_of(t), (uint32_t)reported);
  txn_drop_table_uses();
  stop_database();
}

}  // namespace
