// Dates and times: arithmetic against independent calendars (std::chrono
// over every day of 1600-9999, Python's datetime on random pairs), the
// current time, and the parser under each WIN.INI date order.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "env_setting.h"
#include "kvtest.h"
#include "kvutil/shdate.h"
#include "kvutil/shintl.h"

namespace {

using namespace std::chrono;

// Builds a date with a fixed time of 10:20:30 and 40 microseconds, so a test can see whether an
// operation keeps the time or changes it. The structure is cleared first because the tests compare
// whole structures with memcmp; any byte the builder left alone would otherwise hold stack
// garbage.
ShDateTime make(int year, int month, int day) {
  ShDateTime v;
  memset(&v, 0, sizeof v);
  SHDTBUILDTIME(&v, static_cast<int16_t>(year), static_cast<int16_t>(month),
                static_cast<int16_t>(day), 10, 20, 30, 40);
  return v;
}

// Turns a value into text for comparisons and failure messages. The structure counts years from
// 1900 and months from 0, so both are shifted back here. The hour is printed without padding, so
// an hour of -1 shows as "-1".
std::string show(const ShDateTime& v) {
  char buf[64];
  snprintf(buf, sizeof buf, "%d-%02d-%02d %d:%02d:%02d.%06ld", v.year + 1900, v.month + 1, v.day,
           v.hour, v.minute, v.second, static_cast<long>(v.microseconds));
  return buf;
}

TEST(ShDateArithmetic, WorkedExamples) {
  ShDateTime a = make(2000, 3, 1), b = make(2000, 2, 28);
  // 2000 is a leap year: February 28 to 29 to March 1 makes 2 days. The result is first minus
  // second, so swapping the arguments only changes the sign.
  EXPECT_EQ(SHDTDIFFDATE(&a, &b), 2);
  EXPECT_EQ(SHDTDIFFDATE(&b, &a), -2);
  a = make(2001, 1, 1), b = make(1901, 1, 1);
  // 100 years of 365 days are 36500, plus the 25 leap days from 1904 to 2000.
  EXPECT_EQ(SHDTDIFFDATE(&a, &b), 36525);
  a = make(1899, 1, 1);
  // Weekdays count from 0 for Sunday to 6 for Saturday.
  EXPECT_EQ(SHDTDAYOFWEEK(&a), 0);
  a = make(1898, 12, 31);
  EXPECT_EQ(SHDTDAYOFWEEK(&a), 6);
  a = make(2000, 1, 1);
  EXPECT_EQ(SHDTDAYOFWEEK(&a), 6);
  a = make(1600, 1, 1);  // before 1899: counted backwards from that Sunday
  EXPECT_EQ(SHDTDAYOFWEEK(&a), 6);

  ShDateTime out;
  a = make(1999, 12, 31);
  SHDTRELATIVEDATE(&out, &a, 1);
  EXPECT_EQ(show(out), "2000-01-01 10:20:30.000040");  // the time is kept
  a = make(2000, 3, 1);
  SHDTRELATIVEDATE(&out, &a, -1);
  EXPECT_EQ(show(out), "2000-02-29 10:20:30.000040");
  // 2000-03-01 plus 365 days is 2001-03-01, since the leap day of 2000 is already past; day 366 is
  // March 2. Source and result are the same object here, so the function must not lose its input
  // while it writes.
  SHDTRELATIVEDATE(&a, &a, 366);  // in place
  EXPECT_EQ(show(a), "2001-03-02 10:20:30.000040");
  // With no source date the result must stay as it was; with no result the call only has to
  // return.
  ShDateTime untouched = make(1990, 5, 6);
  out = untouched;
  SHDTRELATIVEDATE(&out, nullptr, 5);
  SHDTRELATIVEDATE(nullptr, &a, 5);
  EXPECT_EQ(memcmp(&out, &untouched, sizeof out), 0);

  a = make(2000, 1, 1), b = make(1990, 6, 6);
  a.hour = 1, a.minute = 2, a.second = 3;
  b.hour = 23, b.minute = 59, b.second = 59;
  // Only the times of day count: the dates lie more than nine years apart, yet the result is
  // -79200 - 3420 - 56 = -82676 seconds.
  EXPECT_EQ(SHDTDIFFTIME(&a, &b), (1 - 23) * 3600 + (2 - 59) * 60 + (3 - 59));
  EXPECT_EQ(SHDTDIFFTIME(&b, &a), -SHDTDIFFTIME(&a, &b));

  // The stored year is 2024 - 1900 = 124 and February is month 1; the other fields are kept as
  // passed.
  SHDTBUILDTIME(&out, 2024, 2, 29, 13, 14, 15, 999999);
  EXPECT_EQ(out.year, 124);
  EXPECT_EQ(out.month, 1);
  EXPECT_EQ(out.day, 29);
  EXPECT_EQ(out.hour, 13);
  EXPECT_EQ(out.minute, 14);
  EXPECT_EQ(out.second, 15);
  EXPECT_EQ(out.microseconds, 999999);
}

// Checks each day in two ways: by a long jump from 1900-01-01, which finds errors that depend on
// distance, and by a single step from the day before, which finds errors at the ends of months and
// years.
TEST(ShDateArithmetic, EveryDayFrom1600To9999AgreesWithChrono) {
  const sys_days base{year{1900} / January / 1};
  const ShDateTime base_value = make(1900, 1, 1);
  const sys_days first{year{1600} / January / 1}, last{year{9999} / December / 31};
  int bad = 0;
  // The day before the range, so the first step must cross from 1599 into 1600.
  ShDateTime previous = make(1599, 12, 31);
  // Gives up after ten wrong days, as one arithmetic error could otherwise report millions.
  for (sys_days d = first; d <= last && bad < 10; d += days{1}) {
    year_month_day ymd{d};
    ShDateTime v = make(static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                        static_cast<int>(unsigned(ymd.day())));
    // Negative for days before 1900, so both directions of the arithmetic are covered.
    int32_t diff = static_cast<int32_t>((d - base).count());
    // These are left uninitialised: the memcmp below then also requires the function to fill the
    // whole structure, time of day included.
    ShDateTime back, next;
    SHDTRELATIVEDATE(&back, &base_value, diff);
    SHDTRELATIVEDATE(&next, &previous, 1);
    // The encoding of std::chrono also has 0 for Sunday, so the weekdays compare directly.
    bool ok = SHDTDIFFDATE(&v, &base_value) == diff && SHDTDIFFDATE(&base_value, &v) == -diff &&
              SHDTDAYOFWEEK(&v) == static_cast<int16_t>(weekday{d}.c_encoding()) &&
              memcmp(&back, &v, sizeof v) == 0 && memcmp(&next, &v, sizeof v) == 0;
    if (!ok) {
      ++bad;
      ADD_FAILURE() << show(v) << ": diff " << SHDTDIFFDATE(&v, &base_value) << " want " << diff
                    << ", weekday " << SHDTDAYOFWEEK(&v) << ", relative " << show(back) << ", next "
                    << show(next);
    }
    // Steps on from the value built for this day, not from the computed one, so one wrong step
    // does not spoil the days after it.
    previous = v;
  }
}

// Each line of the script holds twelve numbers: two dates, their difference in days, the weekday
// of the first, an offset k, and the second date moved by k days.
TEST(ShDateArithmetic, RandomPairsAgreeWithPythonDatetime) {
  std::filesystem::path script =
      std::filesystem::path(KV_SOURCE_FOLDER "/shared/tests") / "data" / "shdate_calendar.py";
  std::string cmd = "python3 '" + script.string() + "' 20240229 20000";
  FILE* f = popen(cmd.c_str(), "r");
  // popen succeeds once the shell starts, even if python3 or the script cannot be run; that shows
  // up only in the exit status and the line count checked at the end.
  ASSERT_NE(f, nullptr);
  int y1, m1, d1, y2, m2, d2, wd, ry, rm, rd, lines = 0, bad = 0;
  long diff, k;
  while (fscanf(f, "%d %d %d %d %d %d %ld %d %ld %d %d %d", &y1, &m1, &d1, &y2, &m2, &d2, &diff,
                &wd, &k, &ry, &rm, &rd) == 12 &&
         bad < 10) {
    ++lines;
    ShDateTime a = make(y1, m1, d1), b = make(y2, m2, d2), r;
    SHDTRELATIVEDATE(&r, &b, static_cast<int32_t>(k));
    ShDateTime want = make(ry, rm, rd);
    if (SHDTDIFFDATE(&a, &b) != diff || SHDTDAYOFWEEK(&a) != wd || memcmp(&r, &want, sizeof r)) {
      ++bad;
      ADD_FAILURE() << show(a) << " - " << show(b) << " = " << SHDTDIFFDATE(&a, &b) << " (want "
                    << diff << "), weekday " << SHDTDAYOFWEEK(&a) << " (want " << wd << "), + "
                    << k << " = " << show(r) << " (want " << show(want) << ")";
    }
  }
  EXPECT_EQ(pclose(f), 0);
  // Guards against a script that ends early or prints a malformed line, which would stop the loop
  // without a failure. Stopping after ten mismatches makes this fail too.
  EXPECT_EQ(lines, 20000);
}

TEST(ShDateArithmetic, NowAndTodaysTexts) {
  // The clock is read on both sides of SHDTNOW, so the test also holds when midnight or New Year
  // falls between the calls: the fields may match either reading.
  time_t before = time(nullptr);
  ShDateTime now;
  SHDTNOW(&now);
  time_t after = time(nullptr);
  struct tm lo, hi;
  localtime_r(&before, &lo);
  localtime_r(&after, &hi);
  EXPECT_TRUE(now.year == lo.tm_year || now.year == hi.tm_year);
  EXPECT_TRUE(now.day == lo.tm_mday || now.day == hi.tm_mday);
  // The time has millisecond resolution, so the microseconds are a multiple of 1000.
  EXPECT_EQ(now.microseconds % 1000, 0);
  EXPECT_LT(now.microseconds, 1000000);

  kvtest::TempDir win;
  // Points the Windows folder at the temporary one, so the date format comes from the WIN.INI
  // written here and not from the machine's settings.
  EnvSetting windir("KV_WINDIR", win.path());
  std::ofstream(win.file("WIN.INI"), std::ios::binary) << "[intl]\nsShortDate=yyyy-MM-dd\n";
  char date_text[12], time_text[12];
  // With the buffers full of '#', the lengths checked below depend on the terminator that
  // SHDTSTRING writes.
  memset(date_text, '#', sizeof date_text);
  memset(time_text, '#', sizeof time_text);
  SHDTSTRING(date_text, time_text);
  int y, m, d, hh, mm, ss;
  EXPECT_EQ(sscanf(date_text, "%4d-%2d-%2d", &y, &m, &d), 3) << date_text;
  EXPECT_EQ(strlen(date_text), 10u);
  EXPECT_EQ(sscanf(time_text, "%2d:%2d:%2d", &hh, &mm, &ss), 3) << time_text;
  EXPECT_EQ(strlen(time_text), 8u);
  EXPECT_TRUE(y == lo.tm_year + 1900 || y == hi.tm_year + 1900);
  // A short date longer than 11 characters is cut; either buffer may be null.
  std::ofstream(win.file("WIN.INI"), std::ios::binary) << "[intl]\nsShortDate=dddd yyyy mmmm\n";
  // Eleven characters and the terminator fill the 12-byte buffer exactly.
  SHDTSTRING(date_text, nullptr);
  EXPECT_EQ(strlen(date_text), 11u);
  SHDTSTRING(nullptr, time_text);
}

// ---- the parser ----

class ShDateParse : public ::testing::Test {
 protected:
  // Rewrites the whole WIN.INI. The tests change the order between two parses, so the parser must
  // notice a new setting in the same process.
  void date_order(int idate) {
    std::ofstream(win_.file("WIN.INI"), std::ios::binary) << "[intl]\niDate=" << idate << "\n";
  }
  // Must stay ahead of windir_, whose initialiser uses its path; members are built in this order
  // and destroyed in reverse.
  kvtest::TempDir win_;
  EnvSetting windir_{"KV_WINDIR", win_.path()};
};

// One call of SHDTPARSE. In the tables type 0 is a date, 1 a date with an optional time, and 3 a
// time alone; 4 does not exist. The errors name the component at fault: 1 day, 2 month, 3 second,
// 4 minute, 5 hour, 7 year, 8 a fraction of too many digits; 6 is text of the wrong form.
struct ParseCase {
  int idate;
  int16_t type;
  const char* text;
  uint16_t err;
  const char* want;  // the value, when err is 0
};

TEST_F(ShDateParse, ExamplesInEachDateOrder) {
  // The three groups repeat the same situations in each order. Two-digit years turn at 50: 49 is
  // 2049 and 50 is 1950, while three digits are refused. A month name must stand where the order
  // puts the month, but a date led by a four-digit year, such as 1996-02-29, is read alike in all
  // three.
  const ParseCase cases[] = {
      // month, day, year
      {0, 0, "12/31/99", 0, "1999-12-31 0:00:00.000000"},
      {0, 0, "1/2/49", 0, "2049-01-02 0:00:00.000000"},
      {0, 0, "1/2/50", 0, "1950-01-02 0:00:00.000000"},
      {0, 0, "2/30/2000", 1, nullptr},
      {0, 0, "13/1/2000", 2, nullptr},
      {0, 0, "1/1/123", 7, nullptr},
      {0, 0, "Jan. 5, 1996", 0, "1996-01-05 0:00:00.000000"},
      {0, 0, "5 JANUARY 1996", 6, nullptr},
      {0, 0, "1996-02-29", 0, "1996-02-29 0:00:00.000000"},
      {0, 1, "1/2/96 3:04:05.5 pm", 0, "1996-01-02 15:04:05.500000"},
      {0, 1, "1/2/96 0 am", 5, nullptr},
      {0, 1, "1/2/96 13 pm", 5, nullptr},
      // day, month, year
      {1, 0, "31/12/99", 0, "1999-12-31 0:00:00.000000"},
      {1, 0, "2/1/49", 0, "2049-01-02 0:00:00.000000"},
      {1, 0, "30/2/2000", 1, nullptr},
      {1, 0, "1/13/2000", 2, nullptr},
      {1, 0, "1/1/123", 7, nullptr},
      {1, 0, "5 Jan. 1996", 0, "1996-01-05 0:00:00.000000"},
      {1, 0, "January 5 1996", 6, nullptr},
      {1, 0, "1996-02-29", 0, "1996-02-29 0:00:00.000000"},
      {1, 1, "2.1.96 3:04:05.5 PM", 0, "1996-01-02 15:04:05.500000"},
      {1, 1, "2/1/96 0 AM", 5, nullptr},
      {1, 1, "2/1/96 13 PM", 5, nullptr},
      // year, month, day
      {2, 0, "99/12/31", 0, "1999-12-31 0:00:00.000000"},
      {2, 0, "49/1/2", 0, "2049-01-02 0:00:00.000000"},
      {2, 0, "2000/2/30", 1, nullptr},
      {2, 0, "2000/13/1", 2, nullptr},
      {2, 0, "123/1/1", 7, nullptr},
      {2, 0, "96 Jan. 5", 0, "1996-01-05 0:00:00.000000"},
      {2, 0, "Jan 5 96", 6, nullptr},
      {2, 0, "1996-02-29", 0, "1996-02-29 0:00:00.000000"},
      {2, 1, "96-1-2 3:04:05.5 pm", 0, "1996-01-02 15:04:05.500000"},
      {2, 1, "96-1-2 0 am", 5, nullptr},
      {2, 1, "96-1-2 13 pm", 5, nullptr},
  };
  for (const ParseCase& c : cases) {
    date_order(c.idate);
    // An unlikely date that no case yields, so a value written despite an error is noticed.
    ShDateTime out = make(1111, 11, 11);
    ShDateTime before = out;
    EXPECT_EQ(SHDTPARSE(&out, c.text, c.type), c.err) << "iDate " << c.idate << ": " << c.text;
    if (c.err == 0) EXPECT_EQ(show(out), c.want) << "iDate " << c.idate << ": " << c.text;
    else EXPECT_EQ(memcmp(&out, &before, sizeof out), 0) << c.text << ": changed on error";
  }
}

TEST_F(ShDateParse, Rules) {
  date_order(0);
  // The huge numbers are chosen to look valid if they wrapped at 32 bits: 4294967297 would become
  // 1, 4294967296 would become 0 and 4294967299 would become 3. The number of digits decides the
  // century: "00" means 2000, but "0099" stays the year 99. A fraction is scaled to microseconds,
  // so .12 gives 120000.
  const ParseCase cases[] = {
      // Numbers too large for a component: that component's error.
      {0, 1, "4294967297/1/2000", 2, nullptr},
      {0, 1, "1/4294967297/2000", 1, nullptr},
      {0, 1, "1/1/4294967297", 7, nullptr},
      {0, 1, "1/1/2000 4294967296:00", 5, nullptr},
      {0, 1, "1/1/2000 1:4294967296", 4, nullptr},
      {0, 1, "1/1/2000 1:2:4294967299", 3, nullptr},
      {0, 1, "1/1/2000 1:2:3.1234567", 8, nullptr},
      {0, 1, "1/1/2000 1:2:3.123456789012345678", 8, nullptr},
      {0, 1, "1/1/2000 1:2:3.1234567890123456789", 6, nullptr},  // a run of 19
      {0, 1, "1/1/2000 1:2:3.000001", 0, "2000-01-01 1:02:03.000001"},
      {0, 1, "1/1/2000 1:2:3.12", 0, "2000-01-01 1:02:03.120000"},
      {0, 1, "1/1/2000 24", 5, nullptr},
      {0, 1, "1/1/2000 1:60", 4, nullptr},
      {0, 1, "1/1/2000 1:2:60", 3, nullptr},
      {0, 0, "0/1/2000", 2, nullptr},
      {0, 0, "1/0/2000", 1, nullptr},
      {0, 0, "1/32/2000", 1, nullptr},
      {0, 0, "2/29/1900", 1, nullptr},
      {0, 0, "2/29/2000", 0, "2000-02-29 0:00:00.000000"},
      {0, 0, "4/31/2001", 1, nullptr},
      {0, 0, "1/1/00", 0, "2000-01-01 0:00:00.000000"},
      {0, 0, "1/1/0099", 0, "99-01-01 0:00:00.000000"},
      // Separators, blanks, words.
      {0, 0, "  1 / 2 ,2000  ", 0, "2000-01-02 0:00:00.000000"},
      {0, 0, "/1/2/2000", 6, nullptr},
      {0, 0, "1//2/2000", 6, nullptr},
      {0, 0, "1;2;2000", 6, nullptr},
      {0, 0, "1\t2 2000", 6, nullptr},
      {0, 0, "1/2/2000 3", 6, nullptr},    // a date type takes no time
      {0, 0, "1/2", 6, nullptr},
      {0, 0, "", 6, nullptr},
      {0, 0, "Foo 5 1996", 6, nullptr},
      {0, 0, "Sept. 5 1996", 6, nullptr},
      {0, 0, "September. 5 1996", 0, "1996-09-05 0:00:00.000000"},
      {0, 0, "dec 25 1996", 0, "1996-12-25 0:00:00.000000"},
      {0, 0, "Abcdefghijklmnopqrs 5 1996", 6, nullptr},
      {0, 1, "1/2/2000 am", 6, nullptr},   // am needs an hour
      {0, 0, "1/2/2000 pm", 6, nullptr},
      {0, 1, "1/2/2000 3 pm 4", 6, nullptr},  // nothing after am or pm
      {0, 1, "1/2/2000 12:30 am", 0, "2000-01-02 0:30:00.000000"},
      {0, 1, "1/2/2000 0:30 am", 0, "2000-01-02 0:30:00.000000"},
      {0, 1, "1/2/2000 12 pm.", 0, "2000-01-02 12:00:00.000000"},
      {0, 1, "1/2/2000", 0, "2000-01-02 0:00:00.000000"},
      {0, 3, "3:04 pm", 0, "1111-11-11 15:04:00.000000"},
      {0, 3, "23:59:59.999999", 0, "1111-11-11 23:59:59.999999"},
      {0, 3, "12 AM", 0, "1111-11-11 0:00:00.000000"},
      {0, 3, "", 6, nullptr},
      {0, 3, ":30", 6, nullptr},
      {0, 3, "1/2/2000", 3, nullptr},  // hour 1, minute 2, second 2000
      {0, 3, "Jan", 6, nullptr},
      {0, 4, "1/2/2000", 6, nullptr},  // no such type
  };
  for (const ParseCase& c : cases) {
    ShDateTime out = make(1111, 11, 11);
    ShDateTime before = out;
    uint16_t err = SHDTPARSE(&out, c.text, c.type);
    EXPECT_EQ(err, c.err) << c.text;
    if (c.err == 0) {
      // A time alone marks the year as SHDT_NO_DATE. The mark is checked first and then replaced
      // by the old year, stored as 1111 - 1900 = -789, so that show can print the rest.
      if (c.type == 3) {
        EXPECT_EQ(out.year, SHDT_NO_DATE) << c.text;
        out.year = 1111 - 1900;  // month and day are kept: shown with the old year
      }
      EXPECT_EQ(show(out), c.want) << c.text;
    } else {
      EXPECT_EQ(memcmp(&out, &before, sizeof out), 0) << c.text << ": changed on error";
    }
  }
  // Type 2 keeps minute, second and microseconds and clears the hour.
  ShDateTime out = make(1111, 11, 11);
  // The cleared hour is -1, not 0, so it cannot be taken for midnight.
  EXPECT_EQ(SHDTPARSE(&out, "3/4/2005", 2), 0);
  EXPECT_EQ(show(out), "2005-03-04 -1:20:30.000040");
  // A null result or a null text is reported as a syntax error.
  EXPECT_EQ(SHDTPARSE(nullptr, "1/1/2000", 0), SHDT_BAD_SYNTAX);
  EXPECT_EQ(SHDTPARSE(&out, nullptr, 0), SHDT_BAD_SYNTAX);
}

}  // namespace
