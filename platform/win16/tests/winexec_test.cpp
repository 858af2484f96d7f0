/*
 * Checks how command lines are split and how WinExec finds and starts a program. A name registered
 * with a function, or a file claimed by an opener, runs as a new task inside this process;
 * sales_main stands in for such a program and leaves what it received in g_seen. Other executable
 * files are spawned as host programs. A result above 31 means started, a lower one is an error
 * code.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>
#include "desk_support.h"
#include "kvtest.h"
#include "win16/desktop_testhooks.h"
#include "win16/module.h"
#include "win16/winexec.h"

using desktest::logging_class;

namespace {

struct Seen {
  HWND found = 0;
  std::string tail;
  int16_t show = -1;
  HINSTANCE instance = 0;
  HTASK task = 0;
};
// Written by the started task and read by the test without a lock, so task_join must come before
// the reads.
Seen g_seen;

// The 7 it returns comes back from task_join, which proves that this function ran.
int sales_main(HINSTANCE instance, const char* command_line, int16_t show) {
  g_seen.found = FindWindow(nullptr, "Caller's window");
  g_seen.tail = command_line;
  g_seen.show = show;
  g_seen.instance = instance;
  g_seen.task = GetCurrentTask();
  return 7;
}

std::string g_claimed;
w16::ProgramEntry claim_ours(const char* host_path) {
  std::string p = host_path;
  // The size test comes first because size() - 4 would wrap round for a shorter path. Null leaves
  // the file unclaimed.
  if (p.size() < 4 || p.compare(p.size() - 4, 4, ".kvx") != 0) return nullptr;
  g_claimed = p;
  return sales_main;
}

class WinExecTest : public ::testing::Test {
 protected:
  // Registered programs and openers are kept for the whole process, so they are cleared before and
  // after each test.
  void SetUp() override {
    w16::program_unregister_all();
    g_seen = Seen{};
    g_claimed.clear();
  }
  void TearDown() override { w16::program_unregister_all(); }
};

}  // namespace

// Inside quotes a doubled quote stands for one literal quote. An empty pair of quotes still makes
// an empty word, while an empty line makes none.
TEST(CommandLine, SplitsAsTheCRunTimeDoes) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"a b\tc", {"a", "b", "c"}},
      {"  lead  trail  ", {"lead", "trail"}},
      {"\"two words\" x", {"two words", "x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"back\\slash", {"back\\slash"}},
      {"\\\\\"q\" r", {"\\q", "r"}},            // 2n backslashes: n, and the quote opens
      {"\\\"lit\\\"", {"\"lit\""}},             // 2n + 1: n and a literal quote
      {"\\\\\\\"x", {"\\\"x"}},
      {"\"in \"\"quotes\"\"\"", {"in \"quotes\""}},
      {"\"\" empty", {"", "empty"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(w16::command_line_split(c.line), c.words) << c.line;
}

TEST_F(WinExecTest, AProgramOfThisSystemSeesTheCallersWindowsWithFindWindow) {
  HWND mine = CreateWindow(logging_class(), "Caller's window", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 50, 50, 0, 0, 1, 0);
  ASSERT_TRUE(w16::program_register("Sales", sales_main));
  // Folder, extension and case do not count in the lookup, so this finds "Sales". The tail loses
  // its leading blanks but keeps its quotes.
  UINT r = WinExec("C:\\APPS\\SALES.EXE  /open \"q 1.db\"", SW_SHOWMINIMIZED);
  ASSERT_GT(r, 31u);
  HTASK t = w16::winexec_last_task();
  ASSERT_NE(t, 0);
  EXPECT_EQ(w16::task_join(t), 7);
  EXPECT_EQ(g_seen.found, mine);
  EXPECT_EQ(g_seen.tail, "/open \"q 1.db\"");
  EXPECT_EQ(g_seen.show, SW_SHOWMINIMIZED);
  // On success WinExec returns the instance handle that the program gets.
  EXPECT_EQ(g_seen.instance, r);
  EXPECT_EQ(g_seen.task, t);
  EXPECT_NE(g_seen.task, GetCurrentTask());
  // Forgotten again: now it is just a file that is not there.
  ASSERT_TRUE(w16::program_register("SALES", nullptr));
  EXPECT_EQ(WinExec("sales", SW_SHOW), 2u);
  DestroyWindow(mine);
}

TEST_F(WinExecTest, AnOpenerClaimsAProgramFileOfOurs) {
  kvtest::TempDir dir;
  std::string app = dir.file("report.kvx");
  std::ofstream(app) << "launcher";
  w16::program_register_opener(claim_ours);
  // The file is written without execute permission; it starts because the opener claims it.
  UINT r = WinExec((app + " tail").c_str(), SW_SHOW);
  ASSERT_GT(r, 31u);
  EXPECT_EQ(w16::task_join(w16::winexec_last_task()), 7);
  EXPECT_EQ(g_claimed, app);
  EXPECT_EQ(g_seen.tail, "tail");
}

TEST_F(WinExecTest, ErrorCodesForMissingAndUnrunnableFiles) {
  kvtest::TempDir dir;
  std::string plain = dir.file("data.txt");
  std::ofstream(plain) << "not a program";
  EXPECT_EQ(WinExec((dir.path() + "/nothing.exe").c_str(), SW_SHOW), 2u);
  // 3 means that the folder is missing, 2 that only the file is.
  EXPECT_EQ(WinExec((dir.path() + "/no/such/folder/x.exe").c_str(), SW_SHOW), 3u);
  EXPECT_EQ(WinExec(plain.c_str(), SW_SHOW), 11u);  // not executable
  EXPECT_EQ(WinExec(dir.path().c_str(), SW_SHOW), 2u);  // a folder is no program file
  EXPECT_EQ(WinExec("", SW_SHOW), 2u);
  EXPECT_EQ(WinExec(nullptr, SW_SHOW), 2u);
  EXPECT_EQ(WinExec("kv-surely-no-such-program-here", SW_SHOW), 2u);
}

TEST_F(WinExecTest, OtherProgramsAreSpawnedWithTheSplitArguments) {
  kvtest::TempDir dir;
  std::string from = dir.file("a b.txt"), to = dir.file("c\"d.txt");
  std::ofstream(from) << "copied";
  // cp is found on PATH by its bare name; the quoted name keeps its blank,
  // the escaped quote is part of the target's name.
  std::string line = "cp \"" + from + "\" \"" + dir.path() + "/c\\\"d.txt\"";
  UINT r = WinExec(line.c_str(), SW_SHOW);
  ASSERT_GT(r, 31u);
  std::string got;
  // The copy runs on its own, so its result is polled for up to 500 times 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && got.empty(); ++i) {
    usleep(10000);
    std::getline(std::ifstream(to), got);
  }
  EXPECT_EQ(got, "copied");
}
