// Assertions and fatal I/O failures.
#include "engine/base/fatal.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "engine/base/msgwin.h"
#include "engine/base/task.h"
#include "engine/server/tests/sqltest_env.h"
#include "engine/base/status.h"
#include "win16/dosrt.h"

namespace {

using sqltest::EngineTest;
using sqltest::run_until_exit;

// Assertions are run under run_until_exit, which hands back the exit code 100, while I/O failures
// unwind to task_run_protected and come back as -1. The tests then read the traces left in
// globals: engine_fatal_status, the message window lines and the message box log.
class FatalTest : public EngineTest {
 protected:
  // The flag is a global that one test sets to 1; left set, it would suppress the engine's box in
  // later tests.
  void TearDown() override {
    shell_starter_named = 0;
    EngineTest::TearDown();
  }
};

using sqltest::msgwin_lines;

// The handler is a plain function pointer and can't capture, so the code it receives is passed out
// through this global.
int16_t handler_code;
void database_fatal_handler(int16_t code) {
  handler_code = code;
  sqltest::exit_routine(code);
}

TEST_F(FatalTest, AssertionWithoutDatabasePrintsOneLineAndEnds) {
  EXPECT_EQ(run_until_exit([] { engine_assert_fail(50204); }), 100);
  EXPECT_EQ(msgwin_lines(), std::vector<std::string>{"*** ERROR *** Assertion failed: 50204."});
  // An assertion records this fixed status, whatever its number.
  EXPECT_EQ(engine_fatal_status, STATUS(0x7001, 0x0402));
  EXPECT_TRUE(w16::msgbox_log().empty());
}

TEST_F(FatalTest, AssertionInARunningDatabaseCallsItsHandler) {
  Database db = {};
  db.state = 2;
  db.fatal_handler = database_fatal_handler;
  db_current = &db;
  handler_code = 0;
  EXPECT_EQ(run_until_exit([] { engine_assert_fail(52100); }), 100);
  // The handler receives the exit code, not the assertion number 52100.
  EXPECT_EQ(handler_code, 100);
  EXPECT_EQ(msgwin_lines(), std::vector<std::string>{"*** ERROR *** Assertion failed: 52100."});
  EXPECT_TRUE(w16::msgbox_log().empty());
}

// State 0 leads to the message box even though a handler is installed.
TEST_F(FatalTest, AssertionDuringADatabaseStartShowsABox) {
  Database db = {};
  db.state = 0;
  db.fatal_handler = database_fatal_handler;
  db_current = &db;
  EXPECT_EQ(run_until_exit([] { engine_assert_fail(57300); }), 100);
  auto boxes = w16::msgbox_log();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Assertion failed: 57300\n");
  EXPECT_EQ(boxes[0].caption, "Orlenz SQL");
  // With a starter window named the engine shows no box of its own.
  w16::msgbox_clear_log();
  shell_starter_named = 1;
  EXPECT_EQ(run_until_exit([] { engine_assert_fail(57301); }), 100);
  EXPECT_TRUE(w16::msgbox_log().empty());
}

// task_run_protected calls fail_io without arguments, so the status travels through this global.
Status failing_status;
void fail_io() { engine_io_failure(failing_status); }

// The last row shows the fallback: the unknown 0x1234/0x0999 is recorded as 0x7001/0x0402, but
// with its own text.
TEST_F(FatalTest, IoFailuresRecordUnwindAndPoison) {
  struct Case {
    Status status;
    Status recorded;
    const char* text;
  } cases[] = {
      {STATUS(0x0004, 0x2764), STATUS(0x0004, 0x2764), "Fatal error: a database page could not be read"},
      {STATUS(0x0001, 0x2764), STATUS(0x0001, 0x2764), "Fatal error: a database page was not found"},
      {STATUS(0x7003, 0x0402), STATUS(0x7003, 0x0402), "Fatal error: the disk is full"},
      {STATUS(0x7001, 0x0402), STATUS(0x7001, 0x0402),
       "Fatal error: a database file ended before the page asked for"},
      {STATUS(0x7086, 0x0022), STATUS(0x7086, 0x0022), "Fatal error: every cache buffer is in use"},
      {STATUS(0x7004, 0x0402), STATUS(0x7004, 0x0402), "Fatal error: No space left on device"},
      {STATUS(0x1234, 0x0999), STATUS(0x7001, 0x0402), "Fatal error: unexpected failure of a database file"},
  };
  for (const Case& c : cases) {
    // Reset what the previous row left, so the checks see this row's failure alone.
    msgwin_clear();
    engine_fatal_status = 0;
    err_set(0);
    // The 0x7004 row takes its text from this DOS error.
    dos_set_errno(DOS_ENOSPC);
    failing_status = c.status;
    EXPECT_EQ(task_run_protected(fail_io), -1);
    EXPECT_EQ(engine_fatal_status, c.recorded) << c.text;
    EXPECT_EQ(err_pending(), c.recorded) << c.text;
    EXPECT_STREQ(err_argument(0), c.text);
    EXPECT_EQ(msgwin_lines(), (std::vector<std::string>{c.text, ""}));
  }
}

TEST_F(FatalTest, LogFailureClosesTheLog) {
  Database db = {};
  db.state = 2;
  db.options[1] = DBO2_LOG_OPEN | DBO2_QUIET;
  db_current = &db;
  failing_status = STATUS(0x7047, 0x0022);
  EXPECT_EQ(task_run_protected(fail_io), -1);
  // Just the log-open bit is cleared; the quiet bit must survive.
  EXPECT_EQ(db.options[1], DBO2_QUIET);
  EXPECT_EQ(engine_fatal_status, STATUS(0x7047, 0x0022));
  EXPECT_STREQ(err_argument(0), "Fatal error: the transaction log could not be written; it is no longer used");
}

// EXPECT_EXIT runs the statement in a child process, so the exit is real and needs no
// run_until_exit. The pattern is matched against stderr.
TEST(FatalDeathTest, AnAssertionEndsTheProgramWithCode100) {
  EXPECT_EXIT(engine_assert_fail(50101), testing::ExitedWithCode(100),
              "\\*\\*\\* ERROR \\*\\*\\* Assertion failed: 50101\\.");
}

}  // namespace
