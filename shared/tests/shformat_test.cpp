// Display-format masks: the three compilers and the error texts, under a
// test WIN.INI.
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "env_setting.h"
#include "kvtest.h"
#include "kvutil/shformat.h"
#include "kvutil/shintl.h"

namespace {

using Bytes = std::vector<int>;
enum Lang { kDate, kNumeric, kString };

struct Compiled {
  uint16_t err;
  Bytes bytes;  // up to and without the NUL
};

// The separators of a run: the compiled bytes do not depend on them.
struct Separators {
  char decimal;
  char thousand;
};

class ShFormatCompile : public ::testing::TestWithParam<Separators> {
 protected:
  void SetUp() override { win_ini(""); }
  void TearDown() override {
    kvtest::TempDir empty;  // the library's settings back at their defaults
    setenv("KV_WINDIR", empty.path().c_str(), 1);
    KVUTIL_INTL();
  }
  void win_ini(const std::string& intl) {
    std::ofstream(win_.file("WIN.INI"), std::ios::binary)
        << "[intl]\nsDecimal=" << GetParam().decimal << "\nsThousand=" << GetParam().thousand
        << "\n" << intl;
    KVUTIL_INTL();
  }
  static Compiled compile(Lang lang, const std::string& mask, uint16_t size = 512) {
    std::vector<uint8_t> out(size + 16, 0xEE);
    uint16_t err = lang == kDate      ? SHFORMATCMPLDATETIMEMASK(out.data(), mask.c_str(), size)
                   : lang == kNumeric ? SHFORMATCMPLNUMERICMASK(out.data(), mask.c_str(), size)
                                      : SHFORMATCMPLSTRINGMASK(out.data(), mask.c_str(), size);
    for (size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past size";
    Compiled c{err, {}};
    if (err) {
      if (size) { EXPECT_EQ(out[0], 0) << "a failed mask is left empty"; }
      return c;
    }
    for (size_t i = 0; i < size && out[i]; ++i) c.bytes.push_back(out[i]);
    EXPECT_LT(c.bytes.size(), size) << "no terminating NUL";
    return c;
  }
  static uint16_t error(Lang lang, const std::string& mask, uint16_t size = 512) {
    return compile(lang, mask, size).err;
  }
  static void expect_bytes(Lang lang, const std::string& mask, const Bytes& want) {
    Compiled c = compile(lang, mask);
    EXPECT_EQ(c.err, 0) << mask;
    EXPECT_EQ(c.bytes, want) << mask;
  }

  kvtest::TempDir win_;
  EnvSetting windir_{"KV_WINDIR", win_.path()};
};

INSTANTIATE_TEST_SUITE_P(ShFormat, ShFormatCompile,
                         ::testing::Values(Separators{'.', ','}, Separators{',', '.'}),
                         [](const auto& info) {
                           return std::string(info.param.decimal == '.' ? "Point" : "Comma");
                         });

TEST_P(ShFormatCompile, DateTimeElements) {
  expect_bytes(kDate, "mm/dd/yy", {29, 2, '/', 6, '/', 9, 28});
  expect_bytes(kDate, "hh:mm AM/PM", {29, 14, ':', 16, ' ', 19, 28});
  expect_bytes(kDate, "hh:mm", {29, 12, ':', 16, 28});
  expect_bytes(kDate, "m:h", {29, 1, ':', 11, 28});
  // The half-day element of the second section turns the first one's hour too.
  expect_bytes(kDate, "hh;hh AM/PM", {29, 14, 28, 30, 14, ' ', 19, 28});
  expect_bytes(kDate, "MMMM DDDD yyyy h:M:ss a/p", {29, 4, ' ', 8, ' ', 10, ' ', 13, ':', 15, ':', 18, ' ', 22, 28});
  expect_bytes(kDate, "mmm ddd yy A/P am/pm", {29, 3, ' ', 7, ' ', 9, ' ', 21, ' ', 20, 28});
  // A minute element ends the minute context; seconds do not.
  expect_bytes(kDate, "h s m m", {29, 11, ' ', 17, ' ', 15, ' ', 1, 28});
  expect_bytes(kDate, "s.ffffff f", {29, 17, '.', 26, 6, ' ', 26, 1, 28});
  // Literals: escapes, apostrophes with doubling, double quotes.
  expect_bytes(kDate, "\\d'it''s' \"m;d\"x", {29, 'd', 'i', 't', '\'', 's', ' ', 'm', ';', 'd', 'x', 28});
  // Colours by number and by name, CURRENT; three sections.
  expect_bytes(kDate, "[255]d[Blue][current];d;[black]",
               {29, 23, '2', '5', '5', 24, 5, 23, '1', '6', '7', '1', '1', '6', '8', '0', 24, 25, 28,
                30, 5, 28, 31, 23, '0', 24, 28});
}

TEST_P(ShFormatCompile, DateTimeErrors) {
  struct Case {
    const char* mask;
    uint16_t err;
  } cases[] = {
      {"", 7},           {"mmmmm", 9},       {"ddddd", 10},     {"y", 11},
      {"yyy", 11},       {"yyyyy", 11},      {"hhh", 12},       {"sss", 13},
      {"h:mmm", 14},     {"Am/Pm", 15},      {"a", 15},         {"fffffff", 16},
      {"[red", 7},       {"[12a]", 2},       {"[12", 7},        {"[PURPLE]", 5},
      {"[]", 5},         {"d;d;d;d", 3},     {"d;", 7},         {"'abc", 7},
      {"\"abc", 7},      {"d\\", 7},         {"d\tm", 4},       {"[ABCDEFGHIJKLMNOPQRST]", 5},
      {"[SHORTDATE", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(error(kDate, c.mask), c.err) << c.mask;
  EXPECT_EQ(SHFORMATCMPLDATETIMEMASK(nullptr, "d", 10), 1);
  uint8_t out[4];
  EXPECT_EQ(SHFORMATCMPLDATETIMEMASK(out, nullptr, sizeof out), 7);
}

TEST_P(ShFormatCompile, DateTimeInsertsTheIntlFormats) {
  // Defaults: m/d/yy, mmmm d, yyyy and hh:mm:ss.
  expect_bytes(kDate, "[SHORTDATE]", {29, 1, '/', 5, '/', 9, 28});
  expect_bytes(kDate, "[general]", {29, 1, '/', 5, '/', 9, 28});
  expect_bytes(kDate, "[LongDate]", {29, 4, ' ', 5, ',', ' ', 10, 28});
  expect_bytes(kDate, "[TIME]", {29, 12, ':', 16, ':', 18, 28});
  // Inserted hours turn 12-hour when a half-day element follows; after the
  // inserted minutes an m is a month again.
  expect_bytes(kDate, "[TIME] AM/PM m", {29, 14, ':', 16, ':', 18, ' ', 19, ' ', 1, 28});
  expect_bytes(kDate, "h [SHORTDATE] m", {29, 11, ' ', 1, '/', 5, '/', 9, ' ', 15, 28});

  win_ini("sShortDate=dd.MM.yyyy\nsLongDate=dddd d. MMMM yyyy\nsTime=.\n");
  expect_bytes(kDate, "[shortdate] [time]", {29, 6, '.', 2, '.', 10, ' ', 12, '.', 16, '.', 18, 28});
  expect_bytes(kDate, "[LONGDATE]", {29, 8, ' ', 5, '.', ' ', 4, ' ', 10, 28});

  // A separator that is an apostrophe: the short date's apostrophes are
  // quadrupled into quoted apostrophes, the time's are quoted.
  win_ini("sDate='\nsShortDate=d'm'yy\nsTime='\n");
  expect_bytes(kDate, "[SHORTDATE]", {29, 5, '\'', 1, '\'', 9, 28});
  expect_bytes(kDate, "[TIME]", {29, 12, '\'', 16, '\'', 18, 28});
  // 99 characters of which 49 are apostrophes: the quadrupled text (245
  // characters) still compiles; its 99 elements do not fit the inner buffer.
  std::string long_date = "d";
  for (int i = 0; i < 49; ++i) long_date += "'d";
  win_ini("sDate='\nsShortDate=" + long_date + "\n");
  EXPECT_EQ(error(kDate, "[SHORTDATE]"), 1);

  // The inserted elements must fit in what is left of out, one byte to spare.
  win_ini("");
  EXPECT_EQ(error(kDate, "[SHORTDATE]", 8), 0);  // 29, 5 elements, 28, NUL
  EXPECT_EQ(error(kDate, "[SHORTDATE]", 7), 1);
  EXPECT_EQ(error(kDate, "[SHORTDATE]", 6), 1);
}

TEST_P(ShFormatCompile, IntlFormatsMayNotExpandAgain) {
  struct Case {
    const char* intl;
    const char* mask;
    uint16_t err;
  } cases[] = {
      {"sShortDate=[SHORTDATE]\n", "[SHORTDATE]", 5},
      {"sShortDate=d [GENERAL]\n", "[GENERAL]", 5},
      {"sLongDate=[LONGDATE]\n", "[LONGDATE]", 5},
      {"sLongDate=d [TIME]\n", "[LONGDATE]", 5},
      {"sTime=a'[TIME]\n", "[TIME]", 5},  // breaks out of its quotes
      {"sShortDate=d;m\n", "[SHORTDATE]", 3},   // one section only
      {"sShortDate=mmmmm\n", "[SHORTDATE]", 9},  // the inner error as it is
      {"sShortDate=d [red] [current]\n", "[SHORTDATE]", 0},
  };
  for (const Case& c : cases) {
    win_ini(c.intl);
    EXPECT_EQ(error(kDate, c.mask), c.err) << c.intl;
  }
}

TEST_P(ShFormatCompile, NumericElements) {
  expect_bytes(kNumeric, "[red]#,##0", {27, 17, 5, 10, '2', '5', '5', 11, 5, 2, 4, 18});
  expect_bytes(kNumeric, "0.00E+00", {27, 16, 3, 20, 2, 1, 9, 21, 3, 1, 'E', 2, 22, 3, 1, 18});
  expect_bytes(kNumeric, "#,##0.0#e-0", {27, 16, 2, 19, 2, 4, 9, 21, 2, 2, 'e', 3, 22, 2, 1, 18});
  expect_bytes(kNumeric, "(###) ###-####",
               {27, 14, 11, '(', 23, 1, 4, ')', ' ', 23, 2, 1, 23, 2, 1, 23, 2, 1, '-',
                23, 2, 1, 23, 2, 1, 23, 2, 1, 23, 2, 1, 18});
  // Percent; the five sections; '-' first in the second section; literals.
  expect_bytes(kNumeric, "0%;-0;[General];\\x'a''b';[english]$+:( )",
               {27, 15, 2, 6, 2, 1, '%', 18, 28, 17, 2, '-', 6, 2, 1, 18, 29, 17, 1, 13, 18,
                30, 17, 1, 'x', 'a', '\'', 'b', 18, 31, 17, 1, 12, '$', '+', ':', '(', ' ', ')', 18});
  // After the first picture character everything is a literal.
  expect_bytes(kNumeric, "0/[red]'", {27, 14, 2, 23, 2, 1, '/', '[', 'r', 'e', 'd', ']', '\'', 18});
  // The count byte is the last run's digit count + 1.
  expect_bytes(kNumeric, "##0.0000", {27, 17, 5, 6, 2, 3, 9, 7, 5, 1, 18});
}

TEST_P(ShFormatCompile, NumericErrors) {
  struct Case {
    const char* mask;
    uint16_t err;
  } cases[] = {
      {"", 7},          {"0.0.0", 6},       {"0%%", 4},       {"#,##0.00x", 4},
      {"[red]0-0", 4},  {"0E+0%", 4},       {"0%E+0", 4},      {"0;0;0;0;0;0", 3},
      {"0;", 7},        {"'0", 7},          {"0\\", 7},        {"[12x]", 2},
      {"[blue", 7},     {"[GENERAL", 7},    {"[pink]", 5},     {"0\x01", 4},
      {"0;0;0;[currency]", 5},              {"0;0;0;0;[CURRENCY]", 5},
      {"\\\xe9-0", 4},    {"0;0;0;0;0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(error(kNumeric, c.mask), c.err) << c.mask;
}

TEST_P(ShFormatCompile, CurrencyMasks) {
  EXPECT_EQ(compile(kNumeric, "[currency]").bytes,
            compile(kNumeric, "'$'#,##0.00;('$'#,##0.00)").bytes);
  expect_bytes(kNumeric, "[CURRENCY]",
               {27, 17, 3, '$', 5, 2, 4, 9, 7, 3, 1, 18, 28, 17, 3, '(', '$', 5, 2, 4, 9, 7, 3, 1, ')', 18});
  // In a longer mask: the positive form in the first and third section, the
  // negative one in the second.
  EXPECT_EQ(compile(kNumeric, "[currency] x").err, 4);  // a letter after grouping
  EXPECT_EQ(compile(kNumeric, "[CURRENCY];[CURRENCY];[CURRENCY]").bytes,
            compile(kNumeric, "'$'#,##0.00;('$'#,##0.00);'$'#,##0.00").bytes);

  struct Case {
    const char* intl;
    const char* same_as;
  } cases[] = {
      {"sCurrency=kr\niCurrency=3\niNegCurr=8\niCurrDigits=0\n", "#,##0 'kr';('kr'#,##0)"},
      {"sCurrency=EUR\niCurrency=1\niNegCurr=5\niCurrDigits=3\n", "#,##0.000'EUR';'-'#,##0.000'EUR'"},
      {"iCurrency=2\niNegCurr=1\n", "'$' #,##0.00;'-$'#,##0.00"},
      {"iNegCurr=2\n", "'$'#,##0.00;'$-'#,##0.00"},
      {"iNegCurr=3\n", "'$'#,##0.00;'$'#,##0.00'-'"},
      {"iNegCurr=4\n", "'$'#,##0.00;(#,##0.00'$')"},
      {"iNegCurr=6\n", "'$'#,##0.00;#,##0.00'-$'"},
      {"iNegCurr=7\n", "'$'#,##0.00;#,##0.00'$-'"},
      {"iCurrency=-1\niNegCurr=-1\n", "'$'#,##0.00;('$'#,##0.00)"},
      // A symbol that is an apostrophe gets a second one.
      {"sCurrency='\n", "''''#,##0.00;(''''#,##0.00)"},
  };
  for (const Case& c : cases) {
    win_ini(c.intl);
    Compiled got = compile(kNumeric, "[currency]"), want = compile(kNumeric, c.same_as);
    EXPECT_EQ(got.err, 0) << c.intl;
    EXPECT_EQ(got.bytes, want.bytes) << c.intl;
  }
}

TEST_P(ShFormatCompile, NumericWorkingCopyAndRunLimits) {
  std::string spaces(998, ' ');
  EXPECT_EQ(error(kNumeric, "0" + spaces, 2000), 0);        // 999 characters
  EXPECT_EQ(error(kNumeric, "0" + spaces + " ", 2000), 1);  // 1000
  // A currency insertion that would overflow the working copy.
  EXPECT_EQ(error(kNumeric, std::string(975, ' ') + "[currency]", 2000), 0);
  EXPECT_EQ(error(kNumeric, std::string(980, ' ') + "[currency]", 2000), 1);
  win_ini("iCurrDigits=2000\n");
  EXPECT_EQ(error(kNumeric, "[currency]", 4000), 1);
  // A parameter byte holds at most 254 digits.
  EXPECT_EQ(error(kNumeric, std::string(254, '0')), 0);
  EXPECT_EQ(error(kNumeric, std::string(255, '#')), 1);
  EXPECT_EQ(error(kNumeric, "0 " + std::string(254, '0')), 1);  // picture positions
}

TEST_P(ShFormatCompile, StringMasks) {
  expect_bytes(kString, "@@@-@@@", {29, 1, 1, 1, '-', 1, 1, 1, 5});
  expect_bytes(kString, "", {5});
  expect_bytes(kString, "[GENERAL]", {29, 2, 5});
  expect_bytes(kString, "[red]@;'a;@';\\@[12]",
               {29, 3, '2', '5', '5', 4, 1, 5, 30, 'a', ';', '@', 5, 31, '@', 3, '1', '2', 4, 5});
  expect_bytes(kString, "'open", {29, 'o', 'p', 'e', 'n', 5});  // quotes are not checked
  struct Case {
    const char* mask;
    uint16_t err;
  } cases[] = {{"a;b;c;d", 3}, {"[12x]", 2}, {"[green", 7}, {"[1", 7}, {"[date]", 5}, {"\x1f", 4}};
  for (const Case& c : cases) EXPECT_EQ(error(kString, c.mask), c.err) << c.mask;
}

TEST_P(ShFormatCompile, BufferTooSmall) {
  // mm/dd/yy needs 8 bytes: one less leaves no room for the NUL, two less
  // none for the end byte.
  for (Lang lang : {kDate, kNumeric, kString}) {
    const char* mask = lang == kDate ? "mm/dd/yy" : lang == kNumeric ? "0.00" : "@@@";
    size_t need = compile(lang, mask).bytes.size() + 1;
    EXPECT_EQ(error(lang, mask, static_cast<uint16_t>(need)), 0) << mask;
    for (size_t size = 0; size < need; ++size)
      EXPECT_EQ(error(lang, mask, static_cast<uint16_t>(size)), 1) << mask << " size " << size;
  }
}

TEST_P(ShFormatCompile, ErrorTexts) {
  const char* texts[] = {
      "Format is valid.",
      "Format too large.",
      "Invalid color specified in format.",
      "Too many sections specified in format.",
      "Bad character in format.",
      "Unknown key specified in format. e.g. [xxx] where xxx is unknown.",
      "Too many periods found in format.",
      "Unexpected end of format string.",
      "Invalid format.",
      "Month should be specified using m, mm, mmm or mmmm.",
      "Day should be specified using d, dd, ddd or dddd.",
      "Year should be specified using yy or yyyy.",
      "Hour should be specified using h or hh.",
      "Seconds should be specified using s or ss",
      "Minutes should be specified using m or mm",
      "Time should be specified using AM/PM, am/pm, a/p or A/P.",
      "Microseconds allows up to nnnnnn.",
  };
  char buf[256];
  for (uint16_t code = 0; code <= 16; ++code) {
    EXPECT_EQ(SHFORMATERRORSTRING(buf, code), strlen(texts[code]));
    EXPECT_STREQ(buf, texts[code]);
  }
  EXPECT_EQ(SHFORMATERRORSTRING(buf, 17), strlen("Invalid format."));
  EXPECT_STREQ(buf, "Invalid format.");
  EXPECT_EQ(SHFORMATERRORSTRING(buf, 0xFFFF), strlen("Invalid format."));
  EXPECT_EQ(SHFORMATERRORSTRING(nullptr, 1), 0);
}

}  // namespace
