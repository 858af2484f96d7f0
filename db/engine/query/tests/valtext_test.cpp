// Value text: doubles in a width, number text as the conversions read it,
// days with a fraction as minute counts; options and the statement status.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "engine/statements/options.h"
#include "engine/catalog/sqlca.h"
#include "engine/values/calendar.h"
#include "engine/values/decimals.h"
#include "engine/base/typeops.h"
#include "engine/values/valtext.h"
#include "engine/server/tests/sqltest_env.h"
#include "engine/storage/dbfile.h"

namespace {

std::string text_of(double x, uint16_t width) {
  char buffer[64];
  memset(buffer, '#', sizeof buffer);
  uint16_t n = conv_double_to_text(x, buffer, width);
  EXPECT_LE(n, width) << x;
  if (n > 0) {
    EXPECT_EQ(buffer[n], '#') << x;  // no NUL added
  }
  return n ? std::string(buffer, n) : "<none>";
}

// The width counts the sign and the point as well as the digits. 0.04 needs the three characters
// of ".04" and gives nothing in 2, while 2.0/3 in 5 spends one on the point and rounds to four
// digits, ".6667". Rounding may also carry into a new digit: 99.96 in 4 becomes "100".
TEST(ValueTextTest, DoublesInAWidth) {
  struct Case {
    double x;
    uint16_t width;
    const char* text;
  } cases[] = {
      {1.5, 10, "1.5"},       {0.5, 10, ".5"},         {100, 10, "100"},       {0.001, 10, ".001"},
      {1e-5, 10, ".00001"},   {1e-6, 10, "1.E-6"},     {1e20, 10, "1.E20"},    {-2.5, 10, "-2.5"},
      {123.6, 3, "124"},      {2.718, 3, "2.7"},       {2.5e11, 8, "2.5E11"},  {99.96, 4, "100"},
      {0, 10, "0"},           {-0.0, 10, "0"},         {1.5, 0, "<none>"},     {-1, 1, "<none>"},
      {INFINITY, 10, "<none>"}, {-INFINITY, 10, "<none>"}, {NAN, 10, "<none>"},
      {999.7, 3, "<none>"},   // the rounding would carry past the width: no room for 1.E3 either
      {999.7, 5, "999.7"},    {999.7, 4, "1000"},      {0.04, 2, "<none>"},    {0.04, 3, ".04"},
      {1234567.0, 20, "1234567"}, {1.0 / 3, 8, ".3333333"}, {2.0 / 3, 5, ".6667"},
      {-ldexp(1, -40), 13, "-9.094947E-13"}, {1.7976931348623157e308, 12, "1.797693E308"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.x, c.width), c.text) << c.x << " in " << c.width;
}

// The digits and decimal exponent of a number text (ours or Python's):
// "digits E" with the value 0.digits x 10^E, no leading or trailing zeros.
std::string canonical(const std::string& text) {
  std::string digits;
  // A point of -1 means none has been seen; the point then belongs after the last digit.
  int point = -1, exponent = 0;
  size_t i = 0;
  // The sign is dropped, so equal results here do not prove equal signs; the bitwise read-back in
  // the test below covers that.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) i++;
  for (; i < text.size(); i++) {
    char c = text[i];
    if (c == '.') point = (int)digits.size();
    else if (c == 'e' || c == 'E') {
      exponent = atoi(text.c_str() + i + 1);
      break;
    } else digits += c;
  }
  if (point < 0) point = (int)digits.size();
  // "1.E-6" and Python's "1e-06" both have one digit before the point and exponent -6, so both
  // give E = -5 and the result "1 -5".
  int E = point + exponent;
  // Each leading zero removed moves the value's first digit one place left, so E drops with it:
  // ".00001" starts with E = 0, loses four zeros and ends as "1 -4", the same as "1e-05". One
  // digit is kept so that zero does not become empty.
  size_t lead = 0;
  while (lead + 1 < digits.size() && digits[lead] == '0') lead++, E--;
  digits = digits.substr(lead);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return digits + " " + std::to_string(E);
}

// Doubles written at the full width read back as the same double, with the
// fewest digits that do so: the digits Python's repr gives (a shortest
// round-trip writer of its own).
TEST(ValueTextTest, DoublesComeBackBitForBitWithTheFewestDigits) {
  // The fixed seed repeats the same bit patterns on every run.
  std::mt19937_64 g(40);
  // The list includes the smallest subnormal, the smallest normal and the largest finite double,
  // and 2^53 + 1, which a double cannot hold exactly. Do not add -0.0: it is written as "0", so
  // its sign bit would not come back.
  std::vector<double> values = {0.1, 0.2 + 0.1, 1.0 / 3, 2.0 / 3, 1e22, 1e23, 5e-324, 2.2250738585072014e-308,
                                1.7976931348623157e308, 123456789012345680.0, 3.37868575253135979e20,
                                9007199254740993.0, 0.000123456789, 1e-5, 4.35, 2.675, 1e16, 12345.678};
  for (int i = 0; i < 2000; i++) {
    // Random bits spread over the whole exponent range, but they can also form NaN or infinity,
    // which have no text and are left out.
    uint64_t bits = g();
    double x;
    memcpy(&x, &bits, 8);
    if (std::isfinite(x)) values.push_back(x);
  }
  // Few random bit patterns land at everyday magnitudes, so these values add some.
  for (int i = 0; i < 300; i++) values.push_back(std::uniform_real_distribution<double>(-1e6, 1e6)(g));
  std::string ours;
  for (double x : values) {
    std::string t = text_of(x, 39);
    ASSERT_NE(t, "<none>") << x;
    double back = 0;
    ASSERT_EQ(conv_text_to_double(t.c_str(), &back), 1) << t;
    // The bytes are compared because == would accept a zero of the other sign.
    EXPECT_EQ(memcmp(&back, &x, 8), 0) << t << " reads back as " << back;
    ours += canonical(t) + "\n";
  }
  // A float keeps the digits of a float.
  EXPECT_EQ(text_of((double)0.1f, 39).size() > 5, true);
  char f[40];
  uint16_t n = conv_float_to_text(0.1f, f, 39);
  EXPECT_EQ(std::string(f, n), ".1");
  // 2^24 + 1 does not fit a float's 24-bit significand, so the literal itself is already 16777216.
  n = conv_float_to_text(16777217.0f, f, 39);
  EXPECT_EQ(std::string(f, n), "16777216");

  // The round trip is already checked by now; only the comparison of digits needs Python.
  if (system("python3 -c 'import decimal' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char dir[] = "/tmp/valtextXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string in = std::string(dir) + "/in.txt", out = std::string(dir) + "/out.txt";
  {
    FILE* w = fopen(in.c_str(), "w");
    // Hexadecimal floating point is exact, so Python receives the same double without any decimal
    // conversion on the way.
    for (double x : values) fprintf(w, "%a\n", x);
    fclose(w);
  }
  std::string command = "python3 -c 'import sys\nfor l in open(sys.argv[1]): print(repr(float.fromhex(l.strip())))' " +
                        in + " > " + out;
  ASSERT_EQ(system(command.c_str()), 0);
  std::string python;
  {
    FILE* r = fopen(out.c_str(), "r");
    char line[100];
    while (fgets(line, sizeof line, r)) {
      std::string l(line);
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      python += canonical(l) + "\n";
    }
    fclose(r);
  }
  remove(in.c_str());
  remove(out.c_str());
  rmdir(dir);
  // Both strings hold one line per value in the order of values, so a missing or extra line fails
  // here too.
  EXPECT_EQ(ours, python);
}

TEST(ValueTextTest, NumberTextIsReadByTheEnginesOwnSyntax) {
  struct Case {
    const char* text;
    int16_t ok;
    double value;
  } doubles[] = {
      {"12.5 ", 1, 12.5},  {"  -1e3", 1, -1000}, {"", 1, 0},        {"   ", 1, 0},       {".5", 1, 0.5},
      {"5.", 1, 5},        {"+2", 1, 2},         {"-0", 1, 0},      {"nan", 0, 0},       {"inf", 0, 0},
      {"-Infinity", 0, 0}, {"0x1p3", 0, 0},      {"1e", 0, 0},      {"1e400", 0, 0},     {"12a", 0, 0},
      {".", 0, 0},         {"1 2", 0, 0},        {"--1", 0, 0},     {"1e-400", 0, 0},
      {"4.9406564584124654E-324", 1, 5e-324},  // subnormal: read, so that it round-trips
  };
  // The 77 shows whether a refused text leaves the output untouched. Blank text is accepted as
  // zero, whereas forms that strtod would take, such as "nan" and "0x1p3", are refused.
  for (const Case& c : doubles) {
    double x = 77;
    EXPECT_EQ(conv_text_to_double(c.text, &x), c.ok) << c.text;
    EXPECT_EQ(x, c.ok ? c.value : 77) << c.text;
    // -0.0 also equals 0, so only signbit can tell the two apart.
    if (c.ok && x == 0) {
      EXPECT_FALSE(signbit(x)) << c.text;  // no negative zero
    }
  }
  struct LongCase {
    const char* text;
    int16_t ok;
    int32_t value;
  } longs[] = {
      {"42", 1, 42},          {" -2147483648 ", 1, INT32_MIN}, {"2147483648", 0, 0}, {"12.5 ", 0, 0},
      {"", 1, 0},             {"0x10", 0, 0},                  {"1e3", 0, 0},        {"+7", 1, 7},
  };
  // Whole numbers allow surrounding blanks and a sign, but no fraction or exponent, and must fit
  // 32 bits.
  for (const LongCase& c : longs) {
    int32_t x = 77;
    EXPECT_EQ(conv_text_to_long(c.text, &x), c.ok) << c.text;
    EXPECT_EQ(x, c.ok ? c.value : 77) << c.text;
  }
}

TEST(ValueTextTest, DaysWithAFractionAreRangeCheckedMinuteCounts) {
  uint32_t m = 0;
  EXPECT_EQ(conv_double_to_minutes(1.5, &m), 1);
  EXPECT_EQ(m, 2160u);
  EXPECT_EQ(conv_double_to_minutes(0, &m), 1);
  EXPECT_EQ(m, 0u);
  // A day has 1440 minutes, so 1.5 days is 2160. The largest accepted count is 0xF8000000 - 1; its
  // quotient in days may be rounded, yet must convert back to exactly that count.
  double last = (double)(0xF8000000u - 1) / 1440.0;
  EXPECT_EQ(conv_double_to_minutes(last, &m), 1);
  EXPECT_EQ(m, 0xF8000000u - 1);
  m = 5;
  for (double bad : {-0.001, (double)0xF8000000u / 1440.0, 1e300, (double)NAN, (double)INFINITY}) {
    EXPECT_EQ(conv_double_to_minutes(bad, &m), 0) << bad;
    EXPECT_EQ(m, 5u);
  }
}

class ConversionNodeTest : public sqltest::EngineTest {};

// The double-to-date node binds without handling NULLs; a value outside the
// minute range still leaves it NULL, with the conversion error.
TEST_F(ConversionNodeTest, DoubleToDateStaysNullOutsideTheRange) {
  conn_set_current(system_connection());
  Database db = {};
  db_current = &db;
  db.options[0] = DBO1_CONVERSION_ERROR;
  Value* arg = val_alloc(nullptr, 0);
  val_set_type(arg, TYPE_DOUBLE, 0, 0);
  arg->node = NODE_LEAF;
  Value* node = val_alloc(nullptr, 1);
  val_set_type(node, TYPE_DATE, 0, 0);
  node->slots[0].arg = arg;
  node->eval = conv_eval_double_to_date;
  // 2.75 days is 3960 minutes. 3e6 days would be 4,320,000,000, above the limit of 4,160,749,568
  // (0xF8000000).
  struct Case {
    double days;
    bool ok;
    uint32_t minutes;
  } cases[] = {{1.5, true, 2160}, {-1, false, 0}, {3e6, false, 0}, {2.75, true, 3960}, {0, true, 0}};
  for (const Case& c : cases) {
    val_invalidate(arg);
    memcpy(type_begin_write(arg), &c.days, 8);
    arg->state |= VAL_VALID;
    // The status is cleared for each case so that an error left by the previous one cannot satisfy
    // the check.
    err_set(0);
    val_eval(node);
    EXPECT_EQ((node->state & VAL_NULL) == 0, c.ok) << c.days;
    if (c.ok) {
      EXPECT_EQ(node->d.u32, c.minutes);
    } else {
      EXPECT_EQ(err_pending(), status_from_sqlstate("53018"));
      EXPECT_STREQ(err_argument(1), "date");
    }
  }
  val_free(node);
  type_clear(arg);
  val_free(arg);
  err_set(0);
  // db lives on this test's stack, so the global pointer must not outlive it.
  db_current = nullptr;
  conn_set_current(nullptr);
}

class OptionsTest : public sqltest::EngineTest {};

TEST_F(OptionsTest, TheCurrentSetDrivesPrecisionAndTheDatabaseFlags) {
  const char* name = OptionTable[OPT_DATE_FORMAT].name;
  EXPECT_STREQ(name, "Date_format");
  const char* end = OptionTable[OPTION_COUNT].name;
  EXPECT_EQ(end, nullptr);
  // The table is indexed by option number, so each entry's position must match its number field.
  for (int i = 0; i < OPTION_COUNT; i++) EXPECT_EQ(OptionTable[i].number, i);
  // No set current: the built-in defaults.
  option_set_current(nullptr);
  EXPECT_EQ(option_value(OPT_DATE_ORDER), 2u);
  EXPECT_STREQ(option_text(OPT_TIMESTAMP_FORMAT), "MM/DD/YYYY HH:NN:SS.SSS");
  EXPECT_STREQ(option_text(OPT_TIME_FORMAT), "HH:NN:SS.SSS");
  EXPECT_STREQ(option_text(OPT_DATE_FORMAT), "MM/DD/YYYY");
  EXPECT_EQ(option_value(OPT_THREAD_STACK), 750u);
  Database db = {};
  db_current = &db;
  // All bits start set, so that any flag the option set turns off becomes visible.
  db.options[0] = 0xFF;
  OptionSet set;
  option_init_set(&set);
  // Filling a set takes a reference on each built-in value it uses, here raising the count from 1
  // to 2.
  EXPECT_EQ(OptionTable[OPT_PRECISION].builtin.uses, 2);
  OptionValue precision = {20, 1}, scale = {3, 1}, no = {0, 1};
  set.slot[OPT_PRECISION] = &precision;
  set.slot[OPT_SCALE] = &scale;
  set.slot[OPT_CONVERSION_ERROR] = &no;
  option_set_current(&set);
  EXPECT_EQ(option_current_set(), &set);
  EXPECT_EQ(option_precision(), 20);
  EXPECT_EQ(option_scale(), 3);
  EXPECT_EQ(dec_working_digits(), 11);
  // Bits 0x02, 0x08, 0x10 follow Wait_for_commit, Conversion_error, Row_counts.
  EXPECT_EQ(db.options[0], 0xFF & ~(DBO1_WAIT_FOR_COMMIT | DBO1_CONVERSION_ERROR | DBO1_ROW_COUNTS));
  set.slot[OPT_CONVERSION_ERROR] = &OptionTable[OPT_CONVERSION_ERROR].builtin;
  option_set_current(&set);
  EXPECT_EQ(db.options[0] & DBO1_CONVERSION_ERROR, DBO1_CONVERSION_ERROR);
  // Having no current set clears the flag, even though the built-in value had just turned it on.
  option_set_current(nullptr);
  EXPECT_EQ(db.options[0] & DBO1_CONVERSION_ERROR, 0);
  // The slots must point at the built-in values again before the release, which drops the
  // references taken by option_init_set; precision and scale are locals that were put in without
  // taking one.
  set.slot[OPT_PRECISION] = &OptionTable[OPT_PRECISION].builtin;
  set.slot[OPT_SCALE] = &OptionTable[OPT_SCALE].builtin;
  option_release_set(&set);
  EXPECT_EQ(OptionTable[OPT_PRECISION].builtin.uses, 1);
  dec_set_precision(30);
  db_current = nullptr;
}

TEST_F(OptionsTest, StatementStatusesKeepTheFirstError) {
  conn_set_current(system_connection());
  err_set(0);
  stmt_set_status_text(0, "ignored");
  EXPECT_EQ(err_pending(), STATUS_OK);
  stmt_set_status_texts(status_from_sqlstate("53018"), "abc", "int");
  EXPECT_EQ(err_pending(), status_from_sqlstate("53018"));
  // The second error is dropped along with its text, so the arguments still belong to the first.
  stmt_set_status_text(status_from_sqlstate("22003"), "later");
  EXPECT_EQ(err_pending(), status_from_sqlstate("53018"));
  EXPECT_STREQ(err_argument(0), "abc");
  EXPECT_STREQ(err_argument(1), "int");
  // A warning is no error: the next status replaces it.
  err_set(status_from_sqlstate("01004"));
  stmt_set_status_text(status_from_sqlstate("22003"), "12345");
  EXPECT_EQ(err_pending(), status_from_sqlstate("22003"));
  EXPECT_STREQ(err_argument(0), "12345");
  err_set(0);
  conn_set_current(nullptr);
}

}  // namespace
