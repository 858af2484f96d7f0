// The message window's lines.
#include "engine/base/msgwin.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/server/tests/sqltest_env.h"

namespace {

using sqltest::msgwin_lines;

// Checks how text printed in pieces becomes stored lines: a break completes a line, a lone
// carriage return lets later text replace it, and a maximum drops old lines. The window is global
// state that the print calls reach without a handle, so the fixture frees any earlier one and
// creates a new one before each test.
class MsgWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msgwin_free();
    msgwin_create(0, 10, 0);
  }
  void TearDown() override { msgwin_free(); }
};

TEST_F(MsgWinTest, LinesAreAddedWhenTheirBreakArrives) {
  testing::internal::CaptureStderr();
  shell_print("Starting ", -1);
  EXPECT_EQ(msgwin_line_count(), 0);
  shell_print_line("database \"sales\"\n");
  shell_print("one\r\ntwo\nthr", -1);
  // The length 2 takes only "ee", which joins the held "thr" and waits for the next break.
  shell_print("ee and more", 2);
  shell_print_line("\n");
  EXPECT_EQ(msgwin_lines(), (std::vector<std::string>{"Starting database \"sales\"", "one", "two", "three"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Starting database \"sales\"\none\ntwo\nthree\n");
}

TEST_F(MsgWinTest, ALoneCarriageReturnMakesAProgressLine) {
  shell_print_line("10%\r");
  shell_print_line("50%\r");
  shell_print_line("done\n");
  shell_print_line("next\n");
  EXPECT_EQ(msgwin_lines(), (std::vector<std::string>{"done", "next"}));
}

TEST_F(MsgWinTest, AMaximumDropsTheOldestLines) {
  msgwin_free();
  // With a maximum of 2, "a" is gone once "c" is added.
  msgwin_create(0, 10, 2);
  shell_print_line("a\nb\nc\n");
  EXPECT_EQ(msgwin_lines(), (std::vector<std::string>{"b", "c"}));
  msgwin_clear();
  EXPECT_EQ(msgwin_line_count(), 0);
}

TEST_F(MsgWinTest, PrintsAfterTheWindowIsFreedGoNowhere) {
  // TearDown frees again, so msgwin_free must tolerate having no window.
  msgwin_free();
  shell_print_line("lost\n");
  EXPECT_EQ(msgwin_current(), nullptr);
  EXPECT_EQ(msgwin_line_count(), 0);
  EXPECT_STREQ(msgwin_pass_value("as is"), "as is");
}

}  // namespace
