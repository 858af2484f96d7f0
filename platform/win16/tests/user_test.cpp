/*
 * Runs MessageBox against its test hooks: answers queued beforehand or read from a settings file
 * decide the result, and a log keeps the text, caption, flags and answer of the boxes shown. The
 * fixture empties queue and log before its tests, so an answer left by one is not taken by
 * another.
 */
#include <stdio.h>
#include <stdlib.h>
#include <gtest/gtest.h>
#include "kvtest.h"
#include "win16/testhooks.h"
#include "win16/user.h"

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w16::msgbox_clear_answers();
    w16::msgbox_clear_log();
  }
};

TEST_F(MessageBoxTest, DefaultButtonWithoutScriptedAnswer) {
  EXPECT_EQ(MessageBox(0, "Out of Memory", nullptr, MB_RETRYCANCEL | MB_ICONHAND | MB_TASKMODAL),
            IDRETRY);
  EXPECT_EQ(MessageBox(0, "Sure?", "Q", MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
  // An OK box has no third button, so the default falls back to OK.
  EXPECT_EQ(MessageBox(0, "Hi", "I", MB_OK | MB_DEFBUTTON3), IDOK);
  auto log = w16::msgbox_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[0].caption_null);
  EXPECT_EQ(log[0].text, "Out of Memory");
  EXPECT_EQ(log[0].flags, MB_RETRYCANCEL | MB_ICONHAND | MB_TASKMODAL);
  EXPECT_EQ(log[1].caption, "Q");
  EXPECT_EQ(log[1].answer, IDNO);
}

TEST_F(MessageBoxTest, ScriptedAnswersInOrderAndOnlyTheBoxButtons) {
  w16::msgbox_queue_answer(IDCANCEL);
  w16::msgbox_queue_answer(IDYES);  // not a button of an OK box: default taken
  w16::msgbox_queue_answer(IDRETRY);
  EXPECT_EQ(MessageBox(0, "a", "c", MB_RETRYCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(0, "b", "c", MB_OK), IDOK);
  EXPECT_EQ(MessageBox(0, "c", "c", MB_RETRYCANCEL), IDRETRY);
  // The three queued answers met three boxes above; this one takes its default, Retry.
  EXPECT_EQ(MessageBox(0, "d", "c", MB_RETRYCANCEL), IDRETRY);
}

TEST(MessageBoxSettings, AnswersFromTheSettingsFile) {
  // The settings file is read once, at the first box of a process; run in a
  // child so that this process's boxes are not affected.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style starts the test program afresh and runs this body again up to
  // EXPECT_EXIT, so the child makes its own folder and file.
  kvtest::TempDir dir;
  std::string path = dir.file("answers.txt");
  FILE* f = fopen(path.c_str(), "w");
  // Names count in either case and after leading blanks, and a number is taken as the id: 7 is
  // IDNO. The fourth box finds no line left and answers Yes.
  fputs("cancel\n  NO\n7\n", f);
  fclose(f);
  EXPECT_EXIT(
      {
        setenv("KV_MSGBOX_ANSWERS", path.c_str(), 1);
        w16::msgbox_clear_answers();
        int a = MessageBox(0, "x", "y", MB_OKCANCEL);
        int b = MessageBox(0, "x", "y", MB_YESNO);
        int c = MessageBox(0, "x", "y", MB_YESNO);
        int d = MessageBox(0, "x", "y", MB_YESNO);
        exit(a == IDCANCEL && b == IDNO && c == IDNO && d == IDYES ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}
