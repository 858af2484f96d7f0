// ozsqlrun as a person runs it (the program in a child process: its
// standard error and exit code), the engine inside one desktop (another task
// finds its request window; a second engine of the name is refused; closing
// asks while clients are connected), and the command line's edge cases.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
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

#include "engine/base/msgwin.h"
#include "engine/server/reqwin.h"
#include "engine/server/startup.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "kvtest.h"
#include "win16/desktop_testhooks.h"
#include "win16/listctl.h"
#include "win16/message.h"
#include "win16/task.h"
#include "win16/testhooks.h"
#include "win16/window.h"
#include "win16/user.h"
#include "win16/winexec.h"

extern char** environ;

namespace {

std::string bin(const char* name) { return std::string(getenv("KV_BUILD_DIR")) + "/bin/" + name; }

struct Outcome {
  int code = -1;
  std::string err;
  bool running_when_told = false;  // still running when SIGTERM was sent
};

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program in the folder; with `until` set, waits for that text on
// standard error (10 s at most), then up to settle_ms for the program to end
// by itself, then sends SIGTERM.
Outcome run(const std::string& folder, std::vector<std::string> args, const char* until = nullptr,
        int settle_ms = 0) {
  std::string err_path = folder + "/stderr.txt";
  std::vector<std::string> words = {bin("ozsqlrun")};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_words;
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "ASAN_OPTIONS=", 13)) env_words.push_back(*e);
  env_words.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<char*> envp;
  for (std::string& w : env_words) envp.push_back(w.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::string cwd = folder;
  char* old = getcwd(nullptr, 0);
  if (chdir(cwd.c_str())) return {};
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  if (chdir(old)) {}
  free(old);
  posix_spawn_file_actions_destroy(&fa);
  Outcome r;
  if (rc) return r;
  if (until) {
    for (int i = 0; i < 200 && read_all(err_path).find(until) == std::string::npos; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(settle_ms);
    for (;;) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.err = read_all(err_path);
        return r;
      }
      if (std::chrono::steady_clock::now() >= settled) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.running_when_told = true;
    kill(pid, SIGTERM);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = read_all(err_path);
  return r;
}

void make_db(const std::string& folder, const char* name) {
  std::string cmd = "cd " + folder + " && ASAN_OPTIONS=detect_leaks=0 " + bin("ozsqlmk") + " " + name + " >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0);
}

TEST(Ozsqlrun, ANewUserStartsTheDemoDatabaseAndStopsItWithSigterm) {
  kvtest::TempDir dir;
  make_db(dir.path(), "demo.db");
  Outcome r = run(dir.path(), {"demo.db"}, "Starting database");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("Orlenz SQL Database Engine Version 4.0c"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Copyright (c) the Kolvane developers"), std::string::npos);
  EXPECT_NE(r.err.find("2048K of memory used for caching"), std::string::npos);
  EXPECT_NE(r.err.find("Starting database \"demo\""), std::string::npos);
  // The database was closed cleanly: the next start reports no recovery.
  r = run(dir.path(), {"demo.db"}, "Starting database");
  EXPECT_EQ(r.err.find("not shut down cleanly"), std::string::npos) << r.err;
}

TEST(Ozsqlrun, CommandLinesEndWithTheirExitCodes) {
  kvtest::TempDir dir;
  make_db(dir.path(), "demo.db");
  mkdir((dir.path() + "/sub").c_str(), 0755);
  make_db(dir.path() + "/sub", "demo.db");
  make_db(dir.path(), "other.db");
  { std::ofstream(dir.path() + "/notdb.db") << "not a database at all, just some text\n"; }
  { std::ofstream(dir.path() + "/self") << "-q @self\n"; }
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* text;
  } cases[] = {
      {{"-?"}, 255, "Usage: ozsqlrun"},
      {{"/?"}, 255, "Usage: ozsqlrun"},
      {{}, 255, "No database file and no engine name given"},
      {{"missing.db"}, 7, "Unable to find database file missing.db"},
      {{"notdb.db"}, 2, "notdb.db is not a database file"},
      {{"-c", "5x", "demo.db"}, 255, "Usage: ozsqlrun"},
      {{"-gp", "256", "demo.db"}, 255, "Usage: ozsqlrun"},
      {{"-gp", "512", "demo.db"}, 2, "larger than the engine's page size"},
      {{"-f", "demo.db", "other.db"}, 255, "Only one database can be recovered at a time"},
      {{"demo.db", "sub/demo.db"}, 255, "Give each database its own name with -n"},
      {{"@self"}, 255, "Usage: ozsqlrun"},
      {{"@nosuchfile"}, 255, "Usage: ozsqlrun"},
      {{"-x", "demo.db"}, 255, "Usage: ozsqlrun"},
      {{"-n", "a", "-n", "b"}, 255, "Usage: ozsqlrun"},
      {{"]", "demo.db"}, 255, "Usage: ozsqlrun"},
      {{"-f", "demo.db"}, 2, "started for recovery only"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    Outcome r = run(dir.path(), c.args);
    EXPECT_EQ(r.code, c.code) << line << "\n" << r.err;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << line << "\n" << r.err;
  }
}

// Nobody can close the usage window of a headless desktop: without scripted
// input the engine ends at once with 255; while scripted input plays it
// waits, and a stop ends it with the same code.
TEST(Ozsqlrun, TheUsageWindowWaitsOnlyWhileScriptedInputPlays) {
  kvtest::TempDir dir;
  // (It ends at once; the bound is only what a loaded machine may need.)
  Outcome r = run(dir.path(), {"-?"}, "Usage: ozsqlrun", 10000);
  EXPECT_FALSE(r.running_when_told);
  EXPECT_EQ(r.code, 255) << r.err;
  { std::ofstream(dir.path() + "/script.txt") << "PAUSE 100\n"; }
  setenv("KV_SCRIPTED_INPUT", (dir.path() + "/script.txt").c_str(), 1);
  r = run(dir.path(), {"-?"}, "Usage: ozsqlrun", 1500);
  unsetenv("KV_SCRIPTED_INPUT");
  EXPECT_TRUE(r.running_when_told);
  EXPECT_EQ(r.code, 255) << r.err;
  EXPECT_NE(r.err.find("-n <name>"), std::string::npos) << r.err;
}

TEST(Ozsqlrun, SwitchesThatStartTheEngine) {
  kvtest::TempDir dir;
  make_db(dir.path(), "demo.db");
  make_db(dir.path() + "/..", (std::string(dir.path()).substr(dir.path().rfind('/') + 1) + "-twin.db").c_str());
  struct Case {
    std::vector<std::string> args;
    const char* wait;   // the line that says it runs
    const char* seen;   // printed
    const char* unseen; // not printed
  } cases[] = {
      {{"-c", "2048", "demo.db"}, "Starting", "2048K of memory", nullptr},
      {{"-c", "3m", "demo.db"}, "Starting", "3072K of memory", nullptr},
      {{"-c", "200k", "demo.db"}, "Starting", "200K of memory", nullptr},
      {{"-q", "demo.db"}, nullptr, nullptr, "Orlenz SQL Database Engine"},
      {{"demo.db", "-n", "sales"}, "Starting", "Starting database \"sales\"", nullptr},
      {{"-n", "lonely"}, "memory used", "memory used for caching", "Starting database"},
      {{"-gp", "3000", "demo.db"}, "Starting", "Starting database \"demo\"", nullptr},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    Outcome r = c.wait ? run(dir.path(), c.args, c.wait, 200) : run(dir.path(), c.args, "", 1500);
    EXPECT_EQ(r.code, 0) << line << "\n" << r.err;
    if (c.seen) { EXPECT_NE(r.err.find(c.seen), std::string::npos) << line << "\n" << r.err; }
    if (c.unseen) { EXPECT_EQ(r.err.find(c.unseen), std::string::npos) << line << "\n" << r.err; }
  }
}

// ---- The command line, parsed in process ---------------------------------------------------------

struct Parsed {
  StartList* list = nullptr;
  int16_t code = 0;
};

Parsed parse(std::string text) {
  engine_reset_startup();
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back(0);
  char** argv = cmdline_expand(cmdline_split(copy.data()));
  Parsed p;
  if (!argv) {
    p.code = 255;
    return p;
  }
  int16_t n = 0;
  while (argv[n]) n++;
  p.list = engine_parse_command_line(n, argv, &p.code);
  if (p.list) p.list->argv = nullptr;
  cmdline_free(argv);
  return p;
}

TEST(CommandLine, SizesNamesAndIndirectArguments) {
  msgwin_create(0, 0, 0);
  w16::msgbox_clear_log();
  struct SizeCase {
    const char* text;
    int16_t kb;
    uint32_t bytes;
    int16_t error;
  } sizes[] = {{"2048", 1, 2097152, 0}, {"20000", 1, 20000, 0}, {"3m", 1, 3145728, 0}, {"3Mx", 1, 3145728, 0},
               {"7K", 0, 7168, 0},      {"9999", 1, 10238976, 0}, {"9999", 0, 9999, 0}, {"5x", 1, 0, 1},
               {"", 1, 0, 0}};
  for (const SizeCase& c : sizes) {
    int16_t error = 0;
    EXPECT_EQ(engine_parse_size(c.text, c.kb, &error), c.bytes) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // Splitting: quotes, escaped quotes, CR and LF as separators.
  {
    char text[] = "a \"b c\" d\\\"e \"f\\\\g\\\"h\"\r\nlast";
    char** v = cmdline_split(text);
    std::vector<std::string> got;
    for (char** p = v; *p; p++) got.push_back(*p);
    cmdline_free(v);
    EXPECT_EQ(got, (std::vector<std::string>{"OZLAUNCH.EXE", "a", "b c", "d\"e", "f\\g\"h", "last"}));
  }
  Parsed p = parse("-gp 3000 x.db");
  ASSERT_NE(p.list, nullptr);
  EXPECT_EQ(engine_page_exponent, 11);
  EXPECT_TRUE(p.list->entries[1].flags[3] & DBO4_FIXED_PAGE_SIZE);
  engine_free_start_list(p.list);
  p = parse("-gp 256 x.db");
  EXPECT_EQ(p.list, nullptr);
  EXPECT_EQ(p.code, 255);
  // -n before a file names the engine, after it the database.
  p = parse("-n eng x.db -n sales y.db");
  ASSERT_NE(p.list, nullptr);
  EXPECT_STREQ(engine_name, "eng");
  EXPECT_STREQ(p.list->entries[1].name, "sales");
  EXPECT_EQ(p.list->entries[2].name, nullptr);
  engine_free_start_list(p.list);
  // An absolute path of this host is a database file, a lone /word a switch.
  p = parse("/srv/data/sales.db /q");
  ASSERT_NE(p.list, nullptr);
  EXPECT_EQ(p.list->count, 1);
  EXPECT_STREQ(p.list->entries[1].file, "/srv/data/sales.db");
  EXPECT_STREQ(engine_name, "sales");
  engine_free_start_list(p.list);
  p = parse("C:\\DB\\SALES.DB");
  ASSERT_NE(p.list, nullptr);
  EXPECT_STREQ(engine_name, "SALES");
  engine_free_start_list(p.list);
  // Switches on all entries wherever they stand; -v only on the last.
  p = parse("a.db -v b.db -b");
  ASSERT_NE(p.list, nullptr);
  EXPECT_FALSE(p.list->entries[1].flags[0] & DBO1_UNDO);
  EXPECT_TRUE(p.list->entries[1].flags[2] & DBO3_ONE_CLIENT);
  EXPECT_TRUE(p.list->entries[1].flags[1] & DBO2_V);
  EXPECT_FALSE(p.list->entries[2].flags[1] & DBO2_V);
  EXPECT_FALSE(engine_flags[0] & DBO1_UNDO);
  engine_free_start_list(p.list);
  // An environment variable wins over a file of the same name.
  kvtest::TempDir dir;
  std::string file = dir.path() + "/ARGS";
  { std::ofstream(file) << "-n fromfile"; }
  setenv("KVTESTARGS", "-n fromvar", 1);
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  { std::ofstream("KVTESTARGS") << "-n fromfile"; }
  p = parse("@kvtestargs x.db");
  ASSERT_NE(p.list, nullptr);
  EXPECT_STREQ(engine_name, "fromvar");
  engine_free_start_list(p.list);
  p = parse("@ARGS x.db");
  ASSERT_NE(p.list, nullptr);
  EXPECT_STREQ(engine_name, "fromfile");
  engine_free_start_list(p.list);
  // A chain that names itself stops at the depth bound: invalid.
  setenv("KVTESTLOOP", "-q @KVTESTLOOP", 1);
  p = parse("@KVTESTLOOP x.db");
  EXPECT_EQ(p.list, nullptr);
  EXPECT_EQ(p.code, 255);
  ASSERT_EQ(chdir(old), 0);
  free(old);
  unsetenv("KVTESTARGS");
  unsetenv("KVTESTLOOP");
  // The switches of our own: databases without users, the data folder.
  p = parse("-gu -gl /data/load x.db");
  ASSERT_NE(p.list, nullptr);
  EXPECT_EQ(engine_serve_userless, 1);
  EXPECT_STREQ(engine_data_folder, "/data/load");
  engine_free_start_list(p.list);
  p = parse("-gl");
  EXPECT_EQ(p.list, nullptr);
  EXPECT_EQ(p.code, 255);
  // At most 254 databases: one more ends the start with code 1.
  for (int n : {254, 255}) {
    std::string line;
    for (int k = 0; k < n; k++) line += "d" + std::to_string(k) + ".db ";
    p = parse(line);
    if (n == 254) {
      ASSERT_NE(p.list, nullptr);
      EXPECT_EQ(p.list->count, 254);
      engine_free_start_list(p.list);
    } else {
      EXPECT_EQ(p.list, nullptr);
      EXPECT_EQ(p.code, 1);
    }
  }
  // The starter window is remembered even when the parse fails.
  p = parse("-N 1234 -x");
  EXPECT_EQ(p.list, nullptr);
  EXPECT_STREQ(engine_starter_text, "1234");
  engine_reset_startup();
}

// ---- The engine as a task of a desktop ------------------------------------------------------------

int engine_entry(HINSTANCE instance, const char* command_line, int16_t show) {
  return shell_main(instance, command_line, show);
}

TEST(EngineInADesktop, OtherTasksFindItASecondOfTheNameIsRefusedAndClosingAsksWhileClientsAreConnected) {
  kvtest::TempDir dir;
  make_db(dir.path(), "demo.db");
  setenv("TMP", dir.path().c_str(), 1);
  engine_reset_startup();
  w16::program_register("OZSQLRUN", engine_entry);
  w16::msgbox_clear_log();
  // A name beginning with / would be a switch: the file is named from its folder.
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  std::string command = "OZSQLRUN demo.db";
  ASSERT_GE(WinExec(command.c_str(), SW_SHOWNORMAL), 32u);
  HTASK first = w16::winexec_last_task();
  for (int i = 0; i < 200 && !engine_find_running("DEMO"); i++) Yield();
  ASSERT_EQ(engine_find_running("Demo"), 1);  // any case
  EXPECT_EQ(engine_find_running("other"), 0);
  // A second engine of that name in the same desktop.
  ASSERT_GE(WinExec(command.c_str(), SW_SHOWNORMAL), 32u);
  EXPECT_EQ(w16::task_join(w16::winexec_last_task()), 255);
  bool told = false;
  for (const w16::MsgBoxRecord& m : w16::msgbox_log())
    told = told || m.text.find("An engine named demo is already running") != std::string::npos;
  EXPECT_TRUE(told);
  EXPECT_EQ(engine_find_running("demo"), 1);
  // Closing with a client connected asks; Cancel keeps the engine.
  ASSERT_NE(db_table[0], nullptr);
  db_table[0]->connection_count = 1;
  w16::msgbox_clear_log();
  w16::msgbox_queue_answer(IDCANCEL);
  PostMessage(shell_main_window, WM_CLOSE, 0, 0);
  for (int i = 0; i < 20; i++) Yield();
  ASSERT_EQ(w16::msgbox_log().size(), 1u);
  EXPECT_NE(w16::msgbox_log()[0].text.find("Clients are still connected"), std::string::npos);
  EXPECT_EQ(engine_find_running("demo"), 1);
  db_table[0]->connection_count = 0;
  PostMessage(shell_main_window, WM_CLOSE, 0, 0);
  EXPECT_EQ(w16::task_join(first), 0);
  EXPECT_EQ(engine_find_running("demo"), 0);
  w16::program_unregister_all();
  ASSERT_EQ(chdir(old), 0);
  free(old);
}

TEST(EngineInADesktop, TheWindowShowsMinimisesOrHidesAsTheSwitchesSay) {
  kvtest::TempDir dir;
  make_db(dir.path(), "demo.db");
  setenv("TMP", dir.path().c_str(), 1);
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  w16::program_register("OZSQLRUN", engine_entry);
  struct Case {
    const char* switches;
    bool shown_at_start;
    bool iconic_at_start;
    bool iconic_later;  // after the 1.3 s timer
  } cases[] = {{"", true, false, true}, {"-q", true, true, true}, {"-Q", false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    engine_reset_startup();
    std::string command = std::string("OZSQLRUN ") + c.switches + " demo.db";
    ASSERT_GE(WinExec(command.c_str(), SW_SHOWNORMAL), 32u);
    HTASK task = w16::winexec_last_task();
    for (int i = 0; i < 200 && !engine_find_running("demo"); i++) Yield();
    ASSERT_EQ(engine_find_running("demo"), 1);
    EXPECT_EQ(IsWindowVisible(shell_main_window) != 0, c.shown_at_start);
    EXPECT_EQ(IsIconic(shell_main_window) != 0, c.iconic_at_start);
    char title[64] = "";
    GetWindowText(shell_main_window, title, sizeof title);
    EXPECT_STREQ(title, "demo");
    // The message window's list box holds the lines the engine printed.
    ASSERT_NE(msgwin_current(), nullptr);
    HWND box = msgwin_current()->list_box;
    ASSERT_NE(box, 0);
    int32_t n = SendMessage(box, LB_GETCOUNT, 0, 0);
    EXPECT_EQ(n, msgwin_line_count());
    if (*c.switches != '-' && n > 0) {
      char line[128] = "";
      SendMessage(box, LB_GETTEXT, (WPARAM)(n - 1), (LPARAM)(uintptr_t)line);
      EXPECT_STREQ(line, "Starting database \"demo\"");
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.iconic_later ? 2500 : 1600);
    // A window that must stay as it is is watched past the timer's 1.3 s.
    while (std::chrono::steady_clock::now() < until && (!c.iconic_later || !IsIconic(shell_main_window))) {
      Yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(IsIconic(shell_main_window) != 0, c.iconic_later);
    PostMessage(shell_main_window, WM_CLOSE, 0, 0);
    EXPECT_EQ(w16::task_join(task), 0);
  }
  w16::program_unregister_all();
  ASSERT_EQ(chdir(old), 0);
  free(old);
}

}  // namespace
