// Display-format masks: formatting date-times, doubles, decimals and texts,
// under a test WIN.INI with "." and "," and again with "," and ".".
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../modules/kvdecml/include/kvdecml.h"
#include "env_setting.h"
#include "kvtest.h"
#include "kvutil/shdate.h"
#include "kvutil/shformat.h"
#include "kvutil/shintl.h"
#include "win16/module.h"

namespace {

enum Lang { kDate, kNumeric, kString };

// The separators of a run: decimal and thousands.
struct Separators {
  char decimal;
  char thousand;
};

class ShFmtValue : public ::testing::TestWithParam<Separators> {
 protected:
  void SetUp() override {
    std::string intl = "[intl]\nsDecimal=";
    intl += GetParam().decimal;
    intl += "\nsThousand=";
    intl += GetParam().thousand;
    intl += "\n";
    std::ofstream(win_.file("WIN.INI"), std::ios::binary) << intl;
    KVUTIL_INTL();
  }
  void TearDown() override {
    kvtest::TempDir empty;
    setenv("KV_WINDIR", empty.path().c_str(), 1);
    KVUTIL_INTL();
  }
  // The text with '.' and ',' swapped for this run's separators.
  static std::string local(const std::string& text) {
    std::string s = text;
    for (char& c : s) {
      if (c == '.') c = '\x01';
      else if (c == ',') c = '\x02';
    }
    for (char& c : s) {
      if (c == '\x01') c = GetParam().decimal;
      else if (c == '\x02') c = GetParam().thousand;
    }
    return s;
  }
  // A compiled mask in a heap block of exactly its size, so that a read past
  // its NUL is caught.
  static std::vector<uint8_t> mask(Lang lang, const char* text) {
    uint8_t out[512];
    uint16_t err = lang == kDate      ? SHFORMATCMPLDATETIMEMASK(out, text, sizeof out)
                   : lang == kNumeric ? SHFORMATCMPLNUMERICMASK(out, text, sizeof out)
                                      : SHFORMATCMPLSTRINGMASK(out, text, sizeof out);
    EXPECT_EQ(err, 0) << text;
    return std::vector<uint8_t>(out, out + strlen(reinterpret_cast<char*>(out)) + 1);
  }
  static std::string dbl(const char* m, double v, int16_t type = 0, int32_t* colour = nullptr) {
    std::vector<uint8_t> compiled = mask(kNumeric, m);
    char out[400];
    int32_t c = SHFORMATDOUBLE(out, 350, compiled.data(), v, type);
    if (colour) *colour = c;
    return out;
  }
  static KvDecimal decimal(const char* text) {
    KvDecimal d;
    auto from_text = reinterpret_cast<KvDecimal* (*)(KvDecimal*, const char*)>(
        GetProcAddress(decimal_module(), MAKEINTRESOURCE(KVDEC_ORD_FROM_TEXT)));
    EXPECT_NE(from_text(&d, text), nullptr) << text;
    return d;
  }
  static std::string dec(const char* m, const char* v, int16_t type = 0) {
    std::vector<uint8_t> compiled = mask(kNumeric, m);
    KvDecimal d;
    if (v) d = decimal(v);
    char out[400];
    SHFORMATDECIMAL(out, 350, compiled.data(), v ? &d : nullptr, type);
    return out;
  }
  static HINSTANCE decimal_module() {
    static HINSTANCE h = LoadLibrary("KVDECML.DLL");
    EXPECT_GE(h, 32);
    return h;
  }
  static std::string date(const char* m, const ShDateTime* v, int16_t type = 0) {
    std::vector<uint8_t> compiled = mask(kDate, m);
    char out[300];
    SHFORMATDATETIME(out, 256, compiled.data(), v, type);
    return out;
  }

  kvtest::TempDir win_;
  EnvSetting windir_{"KV_WINDIR", win_.path()};
};

INSTANTIATE_TEST_SUITE_P(ShFmt, ShFmtValue,
                         ::testing::Values(Separators{'.', ','}, Separators{',', '.'}),
                         [](const auto& info) {
                           return std::string(info.param.decimal == '.' ? "Point" : "Comma");
                         });

struct NumberCase {
  const char* mask;
  double value;
  const char* text;  // with '.' decimal and ',' thousands
};

TEST_P(ShFmtValue, DoublesAndDecimals) {
  const NumberCase cases[] = {
      {"#,##0.00", 1234.5, "1,234.50"},
      {"0.###", 1234.5, "1234.5"},
      {"0.###", 1234, "1234."},
      {"#.##", 0.5, ".5"},
      {"0", -5, "-5"},
      {"0;(#)", -5, "(5)"},
      {"0.00", 0.125, "0.13"},
      {"0.00", -0.125, "-0.13"},
      // A negative value that rounds to zero in the first section keeps its
      // minus sign; a negative section of its own shows it instead.
      {"0", -0.4, "-0"},
      {"0.00", -1e-7, "-0.00"},
      {"#,##0.00", -0.004, "-0.00"},
      {"0;(0)", -0.4, "(0)"},
      {"0", -0.0, "0"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E+00", 0.00012, "1.20E-04"},
      {"(###) ###-####", 1234567890, "(123) 456-7890"},
      {"(###) ###-####", 1234567, "(000) 123-4567"},
      {"(###) ###-####", 0.4, "(000) 000-0000"},
      {"#,##0", 1234567, "1,234,567"},
      {"#,##0", 123, "123"},
      {"00000", 42, "00042"},
      {"#,#00000", 42, "00,042"},
      {"#", 0, ""},  // no zero section: the first one, whose # shows nothing below 1
      {"0.00;-0.00;'zero'", 0, "zero"},
      {"0%", 0.256, "26%"},
      {"0.0#", 2.5, "2.5"},
      {"0.0#", 2.567, "2.57"},
      {"##0.0E-0", 0.00012, "120.0E-6"},
      {"#,##0.0E+00", 123456789, "1,234.6E+05"},
      {"0.00E+00", 0, "0.00E+00"},
      {"0.0E+0", 9.96, "1.0E+1"},
      {"[GENERAL]", 1e17, "1.0E+17"},
      {"[GENERAL]", 0.00001, "0.00001"},
      {"[GENERAL]", 0.000001, "1.0E-6"},
      {"[GENERAL]", 123.456, "123.456"},
      {"[GENERAL]", -2.5e-7, "-2.5E-7"},
      {"[GENERAL]", 1e16, "1.0E+16"},
      {"[GENERAL]", 1e15, "1000000000000000"},
      {"[GENERAL]", 0, "0"},
  };
  for (const NumberCase& c : cases)
    EXPECT_EQ(dbl(c.mask, c.value), local(c.text)) << c.mask << " " << c.value;

  // The same masks through the decimal library.
  const struct {
    const char* mask;
    const char* value;
    const char* text;
  } decimals[] = {
      {"#,##0.00", "1234.5", "1,234.50"},
      {"0.###", "1234", "1234."},
      {"#.##", "0.5", ".5"},
      {"0;(#)", "-5", "(5)"},
      {"0", "-5", "-5"},
      {"0.00", "0.125", "0.13"},
      {"0.00", "-0.125", "-0.13"},
      {"0.00", "-0.001", "-0.00"},
      {"0", "-0.4", "-0"},
      {"#,##0.00", "-0.004", "-0.00"},
      {"0;(0)", "-0.4", "(0)"},
      {"0.00E+00", "12345", "1.23E+04"},
      {"0.00E+00", "0.00012", "1.20E-04"},
      {"(###) ###-####", "1234567890", "(123) 456-7890"},
      {"(###) ###-####", "1234567", "(000) 123-4567"},
      {"0%", "0.256", "26%"},
      {"[GENERAL]", "1234.5600", "1234.56"},
      {"[GENERAL]", "100000000000000000", "100000000000000000"},  // always plain
      {"[GENERAL]", "0.000000123", "0.000000123"},
      {"[GENERAL]", "-0.5", "-0.5"},
      {"#,##0.00", "123456789012345678901234567.891", "123,456,789,012,345,678,901,234,567.89"},
      {"0.00;-0.00;'zero'", "0.000", "zero"},
  };
  for (const auto& c : decimals)
    EXPECT_EQ(dec(c.mask, c.value), local(c.text)) << c.mask << " " << c.value;
  EXPECT_EQ(dec("0.00;-0;'zero';'null'", nullptr, 1), "null");
  EXPECT_EQ(dec("0.00;-0;'zero'", nullptr, 0), "zero");  // a null decimal counts as zero
}

TEST_P(ShFmtValue, DoubleDigitsAndRounding) {
  // The sixteen "%.15e" digits, cut to fifteen when they end in 99 or 01.
  EXPECT_EQ(dbl("[GENERAL]", 0.1 + 0.7), local("0.8"));  // 7.999999999999999e-01
  EXPECT_EQ(dbl("[GENERAL]", 1.000000000000001), "1");
  EXPECT_EQ(dbl("[GENERAL]", 1.000000000000002), local("1.000000000000002"));
  EXPECT_EQ(dbl("[GENERAL]", 1.0 / 3), local("0.3333333333333333"));
  EXPECT_EQ(dbl("[GENERAL]", 9.9999999999999999e22), local("1.0E+23"));
  // Half away from zero, with the nudge for values stored just below a half.
  EXPECT_EQ(dbl("0.00", 1.005), local("1.01"));
  EXPECT_EQ(dbl("0.00", 2.675), local("2.68"));
  EXPECT_EQ(dbl("0.00", -1.005), local("-1.01"));
  EXPECT_EQ(dbl("0", 2.5), "3");
  EXPECT_EQ(dbl("0", -2.5), "-3");
  // Numbers too large to round keep their digits; NaN and infinities are empty.
  EXPECT_EQ(dbl("0", 1e20), "100000000000000000000");
  EXPECT_EQ(dbl("0.00", 1e300).size(), 304u);
  EXPECT_EQ(dbl("0", NAN), "");
  EXPECT_EQ(dbl("0", -INFINITY), "");
}

TEST_P(ShFmtValue, SignsSectionsAndColours) {
  // A negative value falling back to the first section keeps its sign.
  EXPECT_EQ(dbl("(###) ###-####", -1234567), "(-000) 123-4567");
  EXPECT_EQ(dbl("'$'#,##0.00", -1234.5), local("$-1,234.50"));
  EXPECT_EQ(dbl(".00", -0.25), local("-.25"));
  EXPECT_EQ(dbl("[GENERAL]", -5), "-5");
  EXPECT_EQ(dbl("0.00E+00", -12345), local("-1.23E+04"));
  // The negative section is shown as written.
  EXPECT_EQ(dbl("0;[GENERAL]'!'", -5), "5!");
  EXPECT_EQ(dbl("0;-0.0", -5), local("-5.0"));
  // Too many digits for a picture: every position shows '#'.
  EXPECT_EQ(dbl("(###) ###-####", 12345678901), "(###) ###-####");
  EXPECT_EQ(dbl("0-0", 123), "#-#");
  // Null and fifth sections; missing ones are empty for types 1 and 2.
  const char* five = "0;-0;'zero';'null';'fifth'";
  EXPECT_EQ(dbl(five, 3, 1), "null");
  EXPECT_EQ(dbl(five, 3, 2), "fifth");
  EXPECT_EQ(dbl("0", 3, 1), "");
  EXPECT_EQ(dbl("0", 3, 2), "");
  EXPECT_EQ(dbl("0;-0;'zero'", 0.0, 0), "zero");
  EXPECT_EQ(dbl("0;-0;'zero'", -0.0, 0), "zero");
  // Colours: the last colour element of the chosen section.
  int32_t colour = -1;
  EXPECT_EQ(dbl("[red]0[blue];[123]0", 7, 0, &colour), "7");
  EXPECT_EQ(colour, 16711680);
  EXPECT_EQ(dbl("[red]0;[123]0", -7, 0, &colour), "7");
  EXPECT_EQ(colour, 123);
  EXPECT_EQ(dbl("0", 7, 0, &colour), "7");
  EXPECT_EQ(colour, 0);
  EXPECT_EQ(dbl("[4294967295]0", 7, 0, &colour), "7");  // kept to 32 bits
  EXPECT_EQ(colour, -1);
}

TEST_P(ShFmtValue, DateTimes) {
  ShDateTime v;
  SHDTBUILDTIME(&v, 1999, 12, 31, 23, 5, 7, 123456);
  EXPECT_EQ(date("m/d/yy mm/dd/yyyy mmm mmmm ddd dddd", &v), "12/31/99 12/31/1999 Dec December Fri Friday");
  EXPECT_EQ(date("h:m:s hh:mm:ss", &v), "23:5:7 23:05:07");
  EXPECT_EQ(date("h AM/PM hh am/pm A/P a/p", &v), "11 PM 11 pm P p");
  EXPECT_EQ(date("s.f ff fff ffffff", &v), "7.1 12 123 123456");
  SHDTBUILDTIME(&v, 2005, 2, 3, 0, 0, 0, 5);
  EXPECT_EQ(date("d/m/yyyy hh AM/PM f ffffff", &v), "3/2/2005 12 AM 0 000005");
  v.hour = 12;
  EXPECT_EQ(date("hh AM/PM", &v), "12 PM");
  SHDTBUILDTIME(&v, 1776, 7, 4, 1, 2, 3, 0);
  EXPECT_EQ(date("dddd yy", &v), "Thursday 76");

  // Null values: the null section, or placeholders for every element.
  const char* all = "m mm mmm mmmm d dd ddd dddd yy yyyy h hh:mm:ss s AM/PM am/pm A/P a/p fff";
  EXPECT_EQ(date("mm/dd/yy", nullptr, 1), "");
  EXPECT_EQ(date("mm/dd/yy;'null'", nullptr, 1), "null");
  EXPECT_EQ(date("d;'null';'third'", &v, 2), "third");
  EXPECT_EQ(date(all, nullptr), "?? ?? ?? ??? ?? ?? ??? ?? ?? ???? ?? ??:??:?? ?? ?? ?? ? ? ???");
  // Out of range parts, and a date without time and a time without date.
  SHDTBUILDTIME(&v, 2000, 13, 32, 24, 0, 0, 0);
  EXPECT_EQ(date("m mmm mmmm d ddd dddd yyyy hh", &v), "?? ?? ??? ?? ??? ?? 2000 ??");
  SHDTBUILDTIME(&v, 2000, 1, 2, 3, 4, 5, 6);
  v.hour = SHDT_NO_TIME;
  EXPECT_EQ(date("yyyy-mm-dd hh:mm:ss.ffffff", &v), "2000-01-02 ??:??:??.??????");
  v.hour = 3;
  v.year = SHDT_NO_DATE;
  // (Each \? keeps a ??- from reading as a trigraph.)
  EXPECT_EQ(date("yyyy-mm-dd hh:mm:ss.ffffff", &v), "???\?-?\?-?? 03:04:05.000006");

  // The colour result, and [CURRENT] formatting the time of now.
  std::vector<uint8_t> m = mask(kDate, "[green]yyyy[current]yyyy");
  char out[64];
  SHDTBUILDTIME(&v, 1901, 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(SHFORMATDATETIME(out, 63, m.data(), &v, 0), 65280);
  ShDateTime now;
  SHDTNOW(&now);
  EXPECT_EQ(std::string(out, 4), "1901");
  EXPECT_EQ(atoi(out + 4), now.year + 1900);
}

TEST_P(ShFmtValue, Texts) {
  std::vector<uint8_t> m = mask(kString, "@@@-@@@");
  char out[64];
  EXPECT_EQ(SHFORMATSTRING(out, 63, m.data(), "abcd", 0), 0);
  EXPECT_STREQ(out, "abc-d  ");
  SHFORMATSTRING(out, 63, m.data(), nullptr, 0);
  EXPECT_STREQ(out, "   -   ");
  m = mask(kString, "[red]<[GENERAL]>;'none';[1]@@");
  EXPECT_EQ(SHFORMATSTRING(out, 63, m.data(), "text", 0), 255);
  EXPECT_STREQ(out, "<text>");
  SHFORMATSTRING(out, 63, m.data(), "text", 1);
  EXPECT_STREQ(out, "none");
  EXPECT_EQ(SHFORMATSTRING(out, 63, m.data(), "xyz", 2), 1);
  EXPECT_STREQ(out, "xy");
  SHFORMATSTRING(out, 4, m.data(), "text", 0);
  EXPECT_STREQ(out, "<tex");  // [GENERAL] cut to the room left
  // Without a mask, or without the section, the text is copied for type 0.
  SHFORMATSTRING(out, 5, nullptr, "a long text", 0);
  EXPECT_STREQ(out, "a lon");
  m = mask(kString, "");
  SHFORMATSTRING(out, 63, m.data(), "plain", 0);
  EXPECT_STREQ(out, "plain");
  SHFORMATSTRING(out, 63, m.data(), "plain", 1);
  EXPECT_STREQ(out, "");
  SHFORMATSTRING(out, 63, nullptr, nullptr, 0);
  EXPECT_STREQ(out, "");
}

TEST_P(ShFmtValue, SmallBuffersAndDamagedMasks) {
  char out[16];
  memset(out, '#', sizeof out);
  std::vector<uint8_t> m = mask(kNumeric, "#,##0.00");
  SHFORMATDOUBLE(out, 3, m.data(), 1234.5, 0);
  EXPECT_STREQ(out, local("1,2").c_str());
  EXPECT_EQ(out[4], '#');
  SHFORMATDOUBLE(out, 0, m.data(), 1234.5, 0);
  EXPECT_STREQ(out, "");
  std::vector<uint8_t> d = mask(kDate, "dddd");
  ShDateTime v;
  SHDTBUILDTIME(&v, 2000, 1, 1, 0, 0, 0, 0);
  SHFORMATDATETIME(out, 3, d.data(), &v, 0);
  EXPECT_STREQ(out, "Sat");
  std::vector<uint8_t> s = mask(kString, "@@@@@@");
  SHFORMATSTRING(out, 3, s.data(), "abcdef", 0);
  EXPECT_STREQ(out, "abc");

  // A failed compile leaves an empty mask: empty texts.
  uint8_t bad[32];
  EXPECT_EQ(SHFORMATCMPLNUMERICMASK(bad, "0.0.0", sizeof bad), 6);
  SHFORMATDOUBLE(out, 15, bad, 5, 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(SHFORMATCMPLDATETIMEMASK(bad, "mmmmm", sizeof bad), 9);
  SHFORMATDATETIME(out, 15, bad, &v, 0);
  EXPECT_STREQ(out, "");

  // Masks cut short: the formatters stop at the NUL, inside an element or
  // its parameters too (the vectors end at the NUL, so a read past it is
  // caught).
  const std::vector<std::vector<uint8_t>> numeric = {
      {27, 17, 2, 6, 2, 1, 0}, {27, 17, 2, 6, 2, 0}, {27, 17, 2, 6, 0}, {27, 17, 0},
      {27, 0},                 {27, 17, 2, 10, '1', 0}, {27, 14, 5, 23, 9, 0},
      {27, 16, 2, 20, 2, 1, 'E', 2, 22, 0}, {28, 17, 1, 13, 18, 27, 0},
  };
  for (const auto& n : numeric) {
    std::vector<uint8_t> copy = n;
    SHFORMATDOUBLE(out, 15, copy.data(), 5, 0);
    SHFORMATDOUBLE(out, 15, copy.data(), -5, 0);
    KvDecimal five = decimal("5");
    SHFORMATDECIMAL(out, 15, copy.data(), &five, 0);
  }
  std::vector<uint8_t> cut = {27, 17, 2, 6, 2, 1, 0};
  SHFORMATDOUBLE(out, 15, cut.data(), 5, 0);
  EXPECT_STREQ(out, "5");
  const std::vector<std::vector<uint8_t>> dates = {
      {29, 2, '/', 0}, {29, 26, 0}, {29, 23, '1', 0}, {29, 26, 99, 28, 0}, {29, 0}};
  for (const auto& n : dates) {
    std::vector<uint8_t> copy = n;
    SHFORMATDATETIME(out, 15, copy.data(), &v, 0);
  }
  std::vector<uint8_t> month = {29, 2, '/', 0};
  SHFORMATDATETIME(out, 15, month.data(), &v, 0);
  EXPECT_STREQ(out, "01/");
  std::vector<uint8_t> fraction = {29, 26, 99, 28, 0};  // more than six digits: six
  SHFORMATDATETIME(out, 15, fraction.data(), &v, 0);
  EXPECT_STREQ(out, "000000");
  std::vector<uint8_t> text = {29, 1, 3, '9', 0};
  EXPECT_EQ(SHFORMATSTRING(out, 15, text.data(), "ab", 0), 9);
  EXPECT_STREQ(out, "a");
  EXPECT_EQ(SHFORMATDOUBLE(nullptr, 5, m.data(), 1, 0), 0);
}

}  // namespace

namespace {

// Random mask texts of the three languages' characters, compiled into
// buffers of random size and applied to random values, and random bytes
// taken as compiled masks: every buffer is a heap block of exactly its size,
// so a write or read past one is caught.
TEST(ShFmtRandom, MasksAndBuffersNeverOverrun) {
  kvtest::TempDir win;  // an empty WIN.INI: the default settings
  EnvSetting windir("KV_WINDIR", win.path());
  KVUTIL_INTL();
  const char alphabet[] = "#0,.;%E+-e[]\\'\"@mdyhsfaAPMp/: (){}rRGENLblueCURENTSHODATIMf12x\xe9";
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  KvDecimal dec;
  auto from_double = reinterpret_cast<KvDecimal* (*)(KvDecimal*, const double*)>(
      GetProcAddress(LoadLibrary("KVDECML.DLL"), MAKEINTRESOURCE(KVDEC_ORD_FROM_DOUBLE)));
  ASSERT_NE(from_double, nullptr);
  const double values[] = {0, -0.0, 1, -1, 0.5, -123456.789, 1e300, -1e-300, 9999999999.5, 42};
  for (int iter = 0; iter < 20000; ++iter) {
    std::string text;
    for (uint32_t n = next(14); n > 0; --n) text += alphabet[next(sizeof alphabet - 1)];
    uint16_t size = static_cast<uint16_t>(next(48));
    std::vector<uint8_t> compiled(size ? size : 1);
    int lang = static_cast<int>(next(3));
    uint16_t err = lang == 0   ? SHFORMATCMPLDATETIMEMASK(compiled.data(), text.c_str(), size)
                   : lang == 1 ? SHFORMATCMPLNUMERICMASK(compiled.data(), text.c_str(), size)
                               : SHFORMATCMPLSTRINGMASK(compiled.data(), text.c_str(), size);
    std::vector<uint8_t> mask;
    if (err == 0) {
      mask.assign(compiled.begin(), compiled.begin() + strlen(reinterpret_cast<char*>(compiled.data())) + 1);
    } else {
      ASSERT_TRUE(size == 0 || compiled[0] == 0) << text;
      for (uint32_t n = next(12); n > 0; --n) mask.push_back(static_cast<uint8_t>(1 + next(255)));
      mask.push_back(0);
    }
    uint16_t room = static_cast<uint16_t>(next(24));
    std::vector<char> out(room + 1u);
    double v = values[next(sizeof values / sizeof values[0])];
    from_double(&dec, &v);
    ShDateTime dt;
    SHDTBUILDTIME(&dt, static_cast<int16_t>(1900 + next(200)), static_cast<int16_t>(next(14)),
                  static_cast<int16_t>(next(33)), static_cast<int16_t>(next(26) - 1),
                  static_cast<int16_t>(next(61)), static_cast<int16_t>(next(61)),
                  static_cast<int32_t>(next(1000001)));
    for (int16_t type = 0; type < 3; ++type) {
      SHFORMATDOUBLE(out.data(), room, mask.data(), v, type);
      SHFORMATDECIMAL(out.data(), room, mask.data(), &dec, type);
      SHFORMATDATETIME(out.data(), room, mask.data(), next(4) ? &dt : nullptr, type);
      SHFORMATSTRING(out.data(), room, mask.data(), next(4) ? "some text" : nullptr, type);
      ASSERT_LE(strlen(out.data()), room);
    }
    // And the parser on the same text.
    ShDateTime parsed;
    SHDTPARSE(&parsed, text.c_str(), static_cast<int16_t>(next(4)));
  }
}

}  // namespace
