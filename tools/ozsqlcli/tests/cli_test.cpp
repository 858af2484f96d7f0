// ozsqlcli tried as a new user would: build a database with ozsqlmk, run a
// script through ozsqlcli, read its tables, its errors and its exit status;
// a wrong password; a syntax error amid a script; and a crash trial (the
// client killed amid committed inserts, the next run sees every row it
// reported).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/dbclient.h"
#include "engine/base/msgwin.h"
#include "engine/server/reqwin.h"
#include "engine/server/startup.h"
#include "kvtest.h"
#include "win16/desktop_testhooks.h"
#include "win16/message.h"
#include "win16/task.h"
#include "win16/window.h"
#include "win16/winexec.h"

// Runs the built ozsqlmk and ozsqlcli binaries as child processes in a temporary folder and checks
// their exit status, standard output and standard error. A test writes its schema and scripts
// there, builds demo.db, then launches the client through run, or through start and finish when it
// must act while the client is alive. Output passes through stdout.txt and stderr.txt in that
// folder, which the next launch overwrites. One helper instead starts the engine inside the test
// process, to learn from its message window whether the previous stop was clean.
extern char** environ;

namespace {

// Registered under the name OZSQLRUN by next_start_replays, so that WinExec finds the engine
// within this process. The child programs do not use it.
int engine_entry(HINSTANCE instance, const char* command_line, int16_t show) {
  return shell_main(instance, command_line, show);
}

// KV_BUILD_DIR must be set, since a null pointer may not be made into a string. It must also be an
// absolute path: start changes to the test's folder before it spawns the program.
std::string bin(const char* name) { return std::string(getenv("KV_BUILD_DIR")) + "/bin/" + name; }

// A file that cannot be opened gives an empty string, so the loops that poll a running client's
// output simply try again.
std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the text is in the file before a
// program that reads it is started. Inside this namespace the name hides the system call, which is
// why the pipe tests say ::write.
void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

struct Outcome {
  // Stays -1 when the program was not started or could not be waited for, a value that no exit
  // status (0 to 255) or signal (128 plus its number) gives.
  int code = -1;
  std::string out, err;
};

// Builds the child's environment from this process's own, with the two variables the tests control
// taken out first. Otherwise an inherited entry would stand ahead of the new one, and a password
// set in the developer's shell could decide a test. The compared lengths, 13 and 15, include the
// equals sign, so a longer name with the same beginning is kept.
std::vector<std::string> environment(const std::string& password) {
  std::vector<std::string> env;
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "ASAN_OPTIONS=", 13) && strncmp(*e, "OZSQL_PASSWORD=", 15)) env.push_back(*e);
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  // An empty password leaves the variable unset rather than set to nothing.
  if (!password.empty()) env.push_back("OZSQL_PASSWORD=" + password);
  return env;
}

// Starts a program in the folder with standard input from a file (empty:
// /dev/null) and its output into files there.
pid_t start(const std::string& folder, std::vector<std::string> words, const std::string& input,
            const std::string& password) {
  std::vector<char*> argv;
  // The argument and environment arrays point into the strings of words and env, so neither vector
  // may grow or be destroyed before posix_spawn has returned.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment(password);
  std::vector<char*> envp;
  for (std::string& w : env) envp.push_back(w.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child opens these files after the change of folder below, so folder and input are to be
  // absolute paths; a relative one would be looked up inside the folder. With /dev/null a program
  // that reads standard input meets its end at once.
  posix_spawn_file_actions_addopen(&fa, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (folder + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, (folder + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child inherits the current folder, which is how names such as demo.db on its command line
  // are found. The change affects this whole process, so the old folder is put back right after
  // the spawn.
  char* old = getcwd(nullptr, 0);
  pid_t pid = -1;
  if (chdir(folder.c_str()) == 0) {
    // posix_spawn returns an error number and may leave pid unspecified, hence the explicit -1,
    // which finish recognises.
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data())) pid = -1;
    if (chdir(old)) {}
  }
  free(old);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Waits without a time limit for the child to end, and reads the two files only then, so they hold
// all it wrote. The test for a positive pid matters: waitpid with -1 would wait for any child of
// this process. A death by signal is reported as a shell does, so SIGKILL (9) gives 137.
Outcome finish(const std::string& folder, pid_t pid) {
  Outcome r;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_all(folder + "/stdout.txt");
  r.err = read_all(folder + "/stderr.txt");
  return r;
}

Outcome run(const std::string& folder, std::vector<std::string> words, const std::string& input = "",
            const std::string& password = "secret") {
  return finish(folder, start(folder, words, input, password));
}

// The demo: a schema built by ozsqlmk with a DBA user whose password comes
// from OZSQL_PASSWORD.
void make_demo(const kvtest::TempDir& dir) {
  // The password comes from run's default, "secret", so keeper logs in with it in the tests that
  // name no other. The primary key and the lack of an index on price both matter to later tests. A
  // failed ASSERT here leaves only this function, not the test that called it.
  write(dir.file("schema.sql"),
        "CREATE TABLE fruit (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, price INTEGER);\n"
        "CREATE INDEX fruit_name ON fruit (name);\n");
  Outcome r = run(dir.path(), {bin("ozsqlmk"), "--dba", "keeper", "demo.db", "schema.sql"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
}

// The next start of the database, in this process's desktop with the
// engine's messages on: whether it had to recover (a stop that was not
// clean) before a client could connect.
bool next_start_replays(const kvtest::TempDir& dir) {
  // Expects demo.db with the user keeper and the password "secret". The answer is pessimistic: a
  // folder, start, attach or connect that fails counts as a replay, so a caller's EXPECT_FALSE
  // cannot pass without a real look at the messages.
  char* old = getcwd(nullptr, 0);
  if (chdir(dir.path().c_str()) != 0) return true;
  setenv("TMP", dir.path().c_str(), 1);
  engine_reset_startup();
  w16::program_register("OZSQLRUN", engine_entry);
  bool replayed = true;
  // The message window belongs to the process and more than one test comes here, so lines of an
  // earlier start must not be counted.
  msgwin_clear();
  if (WinExec("OZSQLRUN demo.db", SW_SHOWNORMAL) >= 32) {
    HTASK engine = w16::winexec_last_task();
    // The engine is a task of this desktop and gets its turns through Yield. After 400 turns the
    // loop gives up, and attach decides.
    for (int i = 0; i < 400 && !engine_find_running("demo"); i++) Yield();
    ozc::Client c;
    if (c.attach("demo") && !c.connect("keeper", "secret", "demo").error()) {
      replayed = false;
      // Only after a successful connect is the answer set to false; a single line that speaks of
      // recovery sets it back.
      for (uint16_t i = 0; i < msgwin_line_count(); i++)
        if (strstr(msgwin_line(i), "not shut down cleanly") || strstr(msgwin_line(i), "Applying transaction log"))
          replayed = true;
      c.disconnect();
    }
    // Started without -ga, the engine is told to close before the join waits for it.
    if (shell_main_window) PostMessage(shell_main_window, WM_CLOSE, 0, 0);
    w16::task_join(engine);
  }
  w16::program_unregister_all();
  if (chdir(old)) {}
  free(old);
  return replayed;
}

TEST(Ozsqlcli, ANewUserRunsAScriptAndSeesTables) {
  kvtest::TempDir dir;
  make_demo(dir);
  // The semicolons inside the quoted text and the comment must not end a statement. The last query
  // spans two lines, and its max(price) is 31: 30 raised by one, with the NULL row ignored.
  write(dir.file("script.sql"),
        "INSERT INTO fruit VALUES (1, 'apple', 30);\n"
        "INSERT INTO fruit VALUES (2, 'cherry; red', NULL);\n"
        "UPDATE fruit SET price = price + 1 WHERE id = 1;\n"
        "-- a comment; with a semicolon\n"
        "SELECT id, name, price FROM fruit ORDER BY id;\n"
        "SELECT count(*), max(price)\n  FROM fruit;\n");
  Outcome r = run(dir.path(), {bin("ozsqlcli"), "--user", "keeper", "demo.db"}, dir.file("script.sql"));
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // A column is as wide as its longest name or value: 'cherry; red' makes the second one 11 wide,
  // so its rule has 13 dashes with a space's width on each side. The last column gets no trailing
  // blanks.
  EXPECT_EQ(r.out,
            "(1 row affected)\n"
            "(1 row affected)\n"
            "(1 row affected)\n"
            "id | name        | price\n"
            "---+-------------+------\n"
            "1  | apple       | 31\n"
            "2  | cherry; red | NULL\n"
            "(2 rows)\n"
            "count(*) | max(price)\n"
            "---------+-----------\n"
            "2        | 31\n"
            "(1 row)\n")
      << r.err;
  EXPECT_EQ(r.err, "");
  // The database was stopped cleanly: the next start replays nothing.
  EXPECT_FALSE(next_start_replays(dir));
  // The rows are there for the next client, the script given by name.
  write(dir.file("count.sql"), "SELECT count(*) AS n FROM fruit");
  r = run(dir.path(), {bin("ozsqlcli"), "--user", "keeper", "demo.db", "count.sql"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "n\n-\n2\n(1 row)\n");
}

TEST(Ozsqlcli, AWrongPasswordIsRefusedWithStatusOne) {
  kvtest::TempDir dir;
  make_demo(dir);
  write(dir.file("script.sql"), "SELECT count(*) FROM fruit;\n");
  Outcome r = run(dir.path(), {bin("ozsqlcli"), "--user", "keeper", "demo.db"}, dir.file("script.sql"), "wrong");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("SQLSTATE 28000"), std::string::npos) << r.err;
  // A refused connect means that no statement was run.
  EXPECT_EQ(r.out, "");
  // The password file wins over the environment; the command line never
  // carries one.
  write(dir.file("pw.txt"), "secret\n");
  r = run(dir.path(), {bin("ozsqlcli"), "--user", "keeper", "--password-file", "pw.txt", "demo.db"},
          dir.file("script.sql"), "wrong");
  EXPECT_EQ(r.code, 0) << r.err;
  // Refused while the arguments are read, before the database is looked at, hence status 2 and not
  // 1.
  r = run(dir.path(), {bin("ozsqlcli"), "--user", "keeper", "--password", "secret", "demo.db"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("not taken from the command line"), std::string::npos) << r.err;
}

TEST(Ozsqlcli, FloatsPrintWithTheDigitsThatReadBackTheSameFloat) {
  kvtest::TempDir dir;
  write(dir.file("schema.sql"), "CREATE TABLE m (id INTEGER, r REAL, f FLOAT, d DOUBLE);\n");
  Outcome r = run(dir.path(), {bin("ozsqlmk"), "--dba", "keeper", "demo.db", "schema.sql"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  write(dir.file("script.sql"),
        "INSERT INTO m VALUES (1, 7.1, 0.3, 7.25);\n"
        "INSERT INTO m VALUES (2, -1234.5678, 1e10, 0.5);\n"
        "INSERT INTO m VALUES (3, NULL, 1.5e-7, NULL);\n"
        "SELECT id, r, f, d FROM m;\n");
  r = run(dir.path(), {bin("ozsqlcli"), "--user", "keeper", "demo.db"}, dir.file("script.sql"));
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The float nearest to -1234.5678 is about -1234.567749. Seven digits (1234.568) read back as
  // another float, so eight are needed, and the closest eight are 1234.5677. 1e10 is exact in a
  // float and is written out in full, while 1.5e-7 lies below 10^-5 and takes an exponent. Column
  // d is the engine's own text.
  EXPECT_EQ(r.out,
            "(1 row affected)\n"
            "(1 row affected)\n"
            "(1 row affected)\n"
            "id | r          | f           | d\n"
            "---+------------+-------------+-----\n"
            "1  | 7.1        | .3          | 7.25\n"
            "2  | -1234.5677 | 10000000000 | .5\n"
            "3  | NULL       | 1.5E-7      | NULL\n"
            "(3 rows)\n")
      << r.err;
  EXPECT_EQ(r.err, "");
  // The machine format gives the same digits.
  write(dir.file("one.sql"), "SELECT r FROM m WHERE id = 1;\n");
  r = run(dir.path(), {bin("ozsqlcli"), "--format", "machine", "--user", "keeper", "demo.db"}, dir.file("one.sql"));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\nv 483 7.1\n"), std::string::npos) << r.out;
}

TEST(Ozsqlcli, AWorkTableOfTheEnginesOwnIsReportedOnlyWithWarnings) {
  kvtest::TempDir dir;
  make_demo(dir);
  write(dir.file("script.sql"),
        "INSERT INTO fruit VALUES (1, 'pear', 30);\n"
        "INSERT INTO fruit VALUES (2, 'apple', 20);\n"
        "SELECT name FROM fruit ORDER BY price;\n");
  const std::string rows = "name\n-----\napple\npear\n(2 rows)\n";
  Outcome r = run(dir.path(), {bin("ozsqlcli"), "--user", "keeper", "demo.db"}, dir.file("script.sql"));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(rows), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  // Asked for, the sort's work table is the warning the engine gives.
  write(dir.file("sorted.sql"), "SELECT name FROM fruit ORDER BY price;\n");
  r = run(dir.path(), {bin("ozsqlcli"), "--user", "keeper", "--warnings", "demo.db"}, dir.file("sorted.sql"));
  EXPECT_EQ(r.code, 0) << r.err;
  // The whole output is compared: a warning goes to standard error and leaves the table as it was.
  EXPECT_EQ(r.out, rows);
  EXPECT_NE(r.err.find("line 1: warning SQLCODE 102, SQLSTATE 01W02"), std::string::npos) << r.err;
}

TEST(Ozsqlcli, ASyntaxErrorIsReportedAndTheNextStatementsStillRun) {
  kvtest::TempDir dir;
  make_demo(dir);
  write(dir.file("script.sql"),
        "INSERT INTO fruit VALUES (1, 'apple', 30);\n"
        "SELECT name FROM fruit WHERE WHERE;\n"
        "INSERT INTO nowhere VALUES (1);\n"
        "SELECT name FROM fruit;\n");
  Outcome r = run(dir.path(), {bin("ozsqlcli"), "--user", "keeper", "demo.db"}, dir.file("script.sql"));
  EXPECT_EQ(r.code, 1);
  // "SELECT name FROM fruit WHERE " is 29 characters long, so the second WHERE begins at character
  // 30, counted from 1.
  EXPECT_NE(r.err.find("line 2: error SQLCODE -131, SQLSTATE 42W04, at character 30"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 3: error SQLCODE"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("name\n-----\napple\n(1 row)\n"), std::string::npos) << r.out;
  // --stop-on-error ends at the first failure.
  write(dir.file("stop.sql"), "UPDATE fruit SET price = 3;\nSELEC 1;\nSELECT name FROM fruit;\n");
  r = run(dir.path(), {bin("ozsqlcli"), "--user", "keeper", "--stop-on-error", "demo.db"}, dir.file("stop.sql"));
  EXPECT_EQ(r.code, 1);
  // The update finds the one row, 'apple'. The misspelt second statement ends the script, so the
  // final query prints nothing.
  EXPECT_EQ(r.out, "(1 row affected)\n");
  // --one-transaction: the failure rolls back what came before it.
  write(dir.file("one.sql"), "INSERT INTO fruit VALUES (5, 'fig', 1);\nINSERT INTO fruit VALUES (5, 'fig', 1);\n");
  r = run(dir.path(), {bin("ozsqlcli"), "--user", "keeper", "--one-transaction", "demo.db"}, dir.file("one.sql"));
  EXPECT_EQ(r.code, 1);
  write(dir.file("count.sql"), "SELECT count(*) FROM fruit WHERE id = 5");
  r = run(dir.path(), {bin("ozsqlcli"), "--user", "keeper", "--format", "machine", "demo.db", "count.sql"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("@row\nv 497 0\n@end"), std::string::npos) << r.out;
}

TEST(Ozsqlcli, CommandLinesEndWithTheirStatuses) {
  kvtest::TempDir dir;
  make_demo(dir);
  // Built from make_demo's schema without --dba, so it has a fruit table but no users.
  Outcome mk = run(dir.path(), {bin("ozsqlmk"), "nousers.db", "schema.sql"});
  ASSERT_EQ(mk.code, 0) << mk.err;
  write(dir.file("count.sql"), "SELECT count(*) AS n FROM fruit;\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* err;   // in standard error
    const char* out;   // the whole standard output
  } cases[] = {
      {{"--bogus", "demo.db"}, 2, "Usage: ozsqlcli", ""},
      {{}, 2, "Usage: ozsqlcli", ""},
      {{"--user", "keeper", "missing.db"}, 2, "cannot find the database file missing.db", ""},
      {{"--user", "keeper", "demo.db", "nosuch.sql"}, 2, "cannot read the script nosuch.sql", ""},
      {{"--user", "keeper", "--password-file", "nofile", "demo.db"}, 2, "cannot read the password file nofile", ""},
      {{"--user", "keeper", "--engine", "elsewhere", "demo.db"}, 2, "no engine named elsewhere is running", ""},
      {{"--user", "nobody", "demo.db", "count.sql"}, 1, "SQLSTATE 28000", ""},
      {{"demo.db", "count.sql"}, 1, "SQLSTATE 08004", ""},
      // A database without users takes any name with the engine's -gu.
      {{"--user", "anyone", "nousers.db", "count.sql"}, 1, "SQLSTATE 28000", ""},
      {{"--switches", "-gu", "--user", "anyone", "nousers.db", "count.sql"}, 0, "", "n\n-\n0\n(1 row)\n"},
  };
  // Cases share one folder and leave its rows unchanged. The expected error is searched for as a
  // part, so an empty one matches anything, while standard output must agree in full.
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    std::vector<std::string> words = {bin("ozsqlcli")};
    words.insert(words.end(), c.args.begin(), c.args.end());
    Outcome r = run(dir.path(), words);
    EXPECT_EQ(r.code, c.code) << line << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << line << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << line;
  }
}

// Statements typed into a pipe run as they come; SIGINT ends the client,
// which disconnects, and the engine stops the database cleanly.
TEST(Ozsqlcli, AnInterruptStopsTheClientAndTheDatabaseCleanly) {
  kvtest::TempDir dir;
  make_demo(dir);
  std::string fifo = dir.file("typed");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opened for both reading and writing, the pipe does not wait for a partner on Linux, and this
  // descriptor keeps a writer present. The client therefore sees no end of input and can end only
  // by the signal.
  int typing = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(typing, 0);
  pid_t pid = start(dir.path(), {bin("ozsqlcli"), "--user", "keeper", "demo.db"}, fifo, "secret");
  ASSERT_GT(pid, 0);
  std::string typed = "INSERT INTO fruit VALUES (7, 'kiwi', 70);\n";
  ASSERT_EQ(::write(typing, typed.data(), typed.size()), (ssize_t)typed.size());
  std::string out;
  // Waits up to ten seconds (500 times 20 ms) for the row to be reported, so that the interrupt
  // finds a connected client waiting for more input.
  for (int i = 0; i < 500 && out.find("(1 row affected)") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    out = read_all(dir.file("stdout.txt"));
  }
  ASSERT_NE(out.find("(1 row affected)"), std::string::npos);
  kill(pid, SIGINT);
  Outcome r = finish(dir.path(), pid);
  close(typing);
  // A client killed outright by SIGINT would also give 130 (128 + 2) in finish. The message and
  // the clean next start are what show that it ended in order.
  EXPECT_EQ(r.code, 130) << r.err;
  EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
  EXPECT_FALSE(next_start_replays(dir));
}

TEST(Ozsqlcli, AClientKilledAmidCommittedInsertsLosesNoReportedRow) {
  kvtest::TempDir dir;
  make_demo(dir);
  std::string script;
  for (int i = 1; i <= 400; i++)
    script += "INSERT INTO fruit VALUES (" + std::to_string(i) + ", 'fruit" + std::to_string(i) + "', " +
              std::to_string(i) + ");\n";
  // The script comes through a pipe that stays open: the client is amid
  // its session when it is killed, however fast it runs.
  std::string fifo = dir.file("script.pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int typing = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(typing, 0);
  // The script is written before there is a reader, so it must fit into the pipe's buffer or this
  // call would block. The 400 statements come to 19,276 bytes, against 65,536 on Linux by default.
  ASSERT_EQ(::write(typing, script.data(), script.size()), (ssize_t)script.size());
  pid_t pid = start(dir.path(), {bin("ozsqlcli"), "--user", "keeper", "demo.db"}, fifo, "secret");
  ASSERT_GT(pid, 0);
  size_t reported = 0;
  // Lets at least 40 inserts be reported, or ten seconds pass, before the kill.
  for (int i = 0; i < 1000 && reported < 40; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string out = read_all(dir.file("stdout.txt"));
    reported = 0;
    for (size_t at = out.find("(1 row affected)\n"); at != std::string::npos; at = out.find("(1 row affected)\n", at + 1))
      reported++;
  }
  // The engine runs inside the client's process, so the kill takes both and no checkpoint is made.
  kill(pid, SIGKILL);
  Outcome r = finish(dir.path(), pid);
  close(typing);
  ASSERT_EQ(r.code, 128 + SIGKILL);
  // Counted afresh, since more rows may have been reported between the last look and the kill.
  reported = 0;
  for (size_t at = r.out.find("(1 row affected)\n"); at != std::string::npos; at = r.out.find("(1 row affected)\n", at + 1))
    reported++;
  ASSERT_GE(reported, 1u);
  // The ids are inserted in order from 1, so the reported rows are exactly those up to this
  // number. A row that was committed but not yet reported lies above it: with 57 reported and 58
  // stored, the query still gives 57.
  write(dir.file("check.sql"), "SELECT count(*) FROM fruit WHERE id <= " + std::to_string(reported) + ";\n");
  r = run(dir.path(), {bin("ozsqlcli"), "--user", "keeper", "--format", "machine", "demo.db", "check.sql"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("@row\nv 497 " + std::to_string(reported) + "\n@end"), std::string::npos)
      << r.out << " reported " << reported;
}

}  // namespace
