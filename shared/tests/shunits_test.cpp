#include <stdlib.h>
#include <string.h>
#include <string>
#include <gtest/gtest.h>
#include "kvtest.h"
#include "kvutil/shintl.h"
#include "kvutil/shunits.h"
#include "win16/module_testhooks.h"
#include "win16/profile.h"

namespace {

// WIN.INI of a Windows folder of the test's own: decimal separator "," and
// iMeasure 0, on the fixed screen (96 dpi, system font 8 x 16).
class Units : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("KV_WINDIR");
    had_windir_ = old != nullptr;
    if (old) old_windir_ = old;
    setenv("KV_WINDIR", dir_.path().c_str(), 1);
    ASSERT_TRUE(WriteProfileString("intl", "sDecimal", ","));
    ASSERT_TRUE(WriteProfileString("intl", "iMeasure", "0"));
    KVUTIL_INTL();
    w16::screen_reset_metrics();
  }
  void TearDown() override {
    if (had_windir_) setenv("KV_WINDIR", old_windir_.c_str(), 1);
    else unsetenv("KV_WINDIR");
    KVUTIL_INTL();
    w16::screen_reset_metrics();
  }
  // The converted text, or "<999>" on an error (the output must then be empty).
  std::string convert(const char* text, int16_t unit, int16_t horizontal, int16_t* result_unit,
                      int16_t size = 32) {
    char out[64];
    memset(out, 'x', sizeof out);
    *result_unit = SHKVUNITCONVERT(text, out, size, unit, horizontal, 0);
    if (*result_unit == SHUNIT_ERROR) return out[0] == 0 ? "<999>" : "<999 but not empty>";
    return out;
  }

  kvtest::TempDir dir_;
  bool had_windir_ = false;
  std::string old_windir_;
};

}  // namespace

TEST_F(Units, ConversionsOnTheFixedScreen) {
  struct Case {
    const char* text;
    int16_t unit, horizontal;
    const char* want;
    int16_t want_unit;
  } cases[] = {
      {"2,540", SHUNIT_CM, 1, "385", SHUNIT_KV},
      {"2,540", SHUNIT_CM, 0, "385", SHUNIT_KV},
      {"2,54", SHUNIT_CM, 1, "385", SHUNIT_KV},   // the fraction padded
      {"2,540   ", SHUNIT_CM, 1, "385", SHUNIT_KV},  // trailing blanks
      {"1", SHUNIT_INCH, 1, "385", SHUNIT_KV},
      {"0", SHUNIT_CM, 1, "0", SHUNIT_KV},       // 0 stays 0, not 1
      {"0,0054", SHUNIT_INCH, 1, "1", SHUNIT_KV},  // 5 thousandths: no pixel
      {"0,0055", SHUNIT_INCH, 1, "5", SHUNIT_KV},  // rounded to 6: one pixel
      {"-2,540", SHUNIT_CM, 1, "-379", SHUNIT_KV},  // divisions truncate towards 0
      {"385", SHUNIT_KV, 1, "2,540", 0},         // 6160 / 64 truncates to 96
      {"385", SHUNIT_KV, 0, "2,540", 0},
      // 4000000 x 8 x 2 / 64 x 2540 passes 32 bits before the last division.
      {"4000000", SHUNIT_KV, 1, "26458,333", 0},
      {"1234567890123456789012345678901", SHUNIT_KV, 1, "0,000", 0},  // over 30: 0
      {"000000000000000000000000000385", SHUNIT_KV, 1, "2,540", 0},
  };
  for (const Case& c : cases) {
    int16_t unit = 0;
    EXPECT_EQ(convert(c.text, c.unit, c.horizontal, &unit), c.want) << c.text;
    EXPECT_EQ(unit, c.want_unit) << c.text;
  }
}

TEST_F(Units, ThousandthsAreWrittenWithTheSeparator) {
  // An iMeasure other than 0 and 1 leaves the number as it is: the writer alone.
  ASSERT_TRUE(WriteProfileString("intl", "iMeasure", "2"));
  int16_t unit = 0;
  EXPECT_EQ(convert("5", SHUNIT_KV, 1, &unit), "0,005");
  EXPECT_EQ(unit, 2);
  EXPECT_EQ(convert("12345", SHUNIT_KV, 1, &unit), "12,345");
  EXPECT_EQ(convert("-5", SHUNIT_KV, 1, &unit), "-0,005");
  EXPECT_EQ(convert("-12345", SHUNIT_KV, 0, &unit), "-12,345");
  // Without the key the system is imperial.
  ASSERT_TRUE(WriteProfileString("intl", "iMeasure", nullptr));
  EXPECT_EQ(convert("385", SHUNIT_KV, 1, &unit), "1,000");
  EXPECT_EQ(unit, SHUNIT_INCH);
  // The decimal separator comes from the international settings.
  ASSERT_TRUE(WriteProfileString("intl", "sDecimal", "."));
  KVUTIL_INTL();
  EXPECT_EQ(convert("2.540", SHUNIT_CM, 1, &unit), "385");
}

TEST_F(Units, ErrorsLeaveTheOutputEmpty) {
  int16_t unit = 0;
  EXPECT_EQ(convert("2", 2, 1, &unit), "<999>");  // unit 2
  EXPECT_EQ(convert("2", -1, 1, &unit), "<999>");
  EXPECT_EQ(convert("2", 7, 1, &unit), "<999>");
  EXPECT_EQ(convert(nullptr, SHUNIT_CM, 1, &unit), "<999>");
  EXPECT_EQ(convert("2,540", SHUNIT_CM, 1, &unit, 4), "<999>");  // below 5 bytes
  EXPECT_EQ(convert("385", SHUNIT_KV, 1, &unit, 5), "<999>");    // "2,540" needs 6
  EXPECT_EQ(convert("385", SHUNIT_KV, 1, &unit, 6), "2,540");
  char out[8];
  EXPECT_EQ(SHKVUNITCONVERT("1", nullptr, 8, SHUNIT_CM, 1, 0), SHUNIT_ERROR);
  EXPECT_EQ(SHKVUNITCONVERT("1", out, 0, SHUNIT_CM, 1, 0), SHUNIT_ERROR);
  // No wrapped results: numbers and results beyond 32 bits are errors.
  EXPECT_EQ(convert("99999999999", SHUNIT_KV, 1, &unit), "<999>");
  EXPECT_EQ(convert("2147483647", SHUNIT_KV, 1, &unit), "<999>");
  EXPECT_EQ(convert("2147484", SHUNIT_CM, 1, &unit), "<999>");  // 2147484000 thousandths
  EXPECT_EQ(convert("2147483", SHUNIT_CM, 1, &unit), "324658849");
}

TEST_F(Units, AZeroMetricIsAnErrorNotADivision) {
  int16_t unit = 0;
  w16::screen_set_metrics(96, 96, 0, 16);
  EXPECT_EQ(convert("2,540", SHUNIT_CM, 1, &unit), "<999>");
  EXPECT_EQ(convert("2,540", SHUNIT_CM, 0, &unit), "385");
  EXPECT_EQ(convert("0", SHUNIT_CM, 1, &unit), "0");  // nothing to divide
  w16::screen_set_metrics(96, 96, 8, 0);
  EXPECT_EQ(convert("2,540", SHUNIT_CM, 0, &unit), "<999>");
  w16::screen_set_metrics(0, 96, 8, 16);
  EXPECT_EQ(convert("385", SHUNIT_KV, 1, &unit), "<999>");
  EXPECT_EQ(convert("385", SHUNIT_KV, 0, &unit), "2,540");
}
