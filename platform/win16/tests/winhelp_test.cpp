/*
 * Makes four WinHelp calls and reads them back from the log, which keeps the refused call too.
 */
#include <gtest/gtest.h>
#include "win16/menu_testhooks.h"
#include "win16/winhelp.h"

TEST(WinHelp, CallsAreRecordedWithTheirKeyText) {
  w16::winhelp_clear_log();
  EXPECT_TRUE(WinHelp(0x6001, "APP.HLP", HELP_CONTEXT, 42));
  EXPECT_TRUE(WinHelp(0x6001, "APP.HLP", HELP_PARTIALKEY,
                      static_cast<DWORD>(reinterpret_cast<uintptr_t>("grid"))));
  EXPECT_TRUE(WinHelp(0x6001, nullptr, HELP_QUIT, 0));
  EXPECT_FALSE(WinHelp(0x6001, nullptr, HELP_INDEX, 0));  // no file to show
  auto log = w16::winhelp_log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].file, "APP.HLP");
  EXPECT_EQ(log[0].command, HELP_CONTEXT);
  EXPECT_EQ(log[0].data, 42u);
  // The data argument carried the address of the text, so that address has to fit in a DWORD.
  EXPECT_EQ(log[1].key, "grid");
  EXPECT_EQ(log[2].command, HELP_QUIT);
  EXPECT_EQ(log[2].file, "");
  w16::winhelp_clear_log();
}
