// The date and time built-ins called by name, and the calendar against
// Python's datetime over every day of 1900-2100.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fn_call.h"

namespace {

using fntest::Answer;
using fntest::Arg;

// Calls the date and time built-ins by name and checks the type, flags and value that come back.
// One test takes limits, nulls and out-of-range input by hand; the other walks the calendar day by
// day against lines printed by a python3 process, and is skipped when that process cannot run.
// Result dates count the year from 1900 and the month from 0, so 29 February 2024 reads as year
// 124, month 1, day 29, while the date helper takes calendar numbers. A null result has 0x0100
// more in its flags than a plain one of the same type.
struct Dates : ::testing::Test, fntest::CallRun {
  Arg time(int h, int m, int sec, int32_t us = 0) { return date(1900, 1, 0, h, m, sec, us, OT_TYPE_TIME); }
};

TEST_F(Dates, EdgeRows) {
  // RelativeTime stops at the ends of the day instead of wrapping past midnight: 23:59:00 plus 120
  // seconds gives 23:59:59, and 00:00:10 minus 20 gives 00:00:00.
  Answer a = call("RelativeTime", {time(23, 59, 0), l(120)});
  EXPECT_EQ(a.type, OT_TYPE_TIME);
  EXPECT_EQ(a.flags, 0x0C80);
  EXPECT_EQ(a.when.hour, 23);
  EXPECT_EQ(a.when.minute, 59);
  EXPECT_EQ(a.when.second, 59);
  a = call("RelativeTime", {time(0, 0, 10, 500), l(-20)});
  EXPECT_EQ(a.when.hour, 0);
  EXPECT_EQ(a.when.second, 0);
  // The 61 seconds carry into the minute, giving 10:01:01, and the 123 microseconds of the start
  // time are dropped.
  a = call("RelativeTime", {time(10, 0, 0, 123), l(61)});
  EXPECT_EQ(a.when.minute, 1);
  EXPECT_EQ(a.when.second, 1);
  EXPECT_EQ(a.when.microseconds, 0);
  // 01:00:00 is 3600 seconds, so the first sum passes INT32_MAX, the second lands exactly on it
  // and the third falls just below; a sum wrapped to a negative would come out as 00:00:00.
  for (int32_t n : {INT32_MAX, INT32_MAX - 3600, 2147480000}) {
    a = call("RelativeTime", {time(1, 0, 0), l(n)});
    EXPECT_EQ(a.when.hour, 23) << n;
    EXPECT_EQ(a.when.second, 59) << n;
  }
  a = call("RelativeTime", {time(1, 0, 0), l(INT32_MIN)});
  EXPECT_EQ(a.when.hour, 0);
  a = call("RelativeTime", {null(OT_TYPE_TIME), l(1)});
  EXPECT_EQ(a.flags, 0x0D80);

  a = call("RelativeDate", {date(2024, 3, 1), i(-1)});
  EXPECT_EQ(a.type, OT_TYPE_DATE);
  EXPECT_EQ(a.when.month, 1);
  EXPECT_EQ(a.when.day, 29);
  a = call("RelativeDate", {date(2024, 3, 1), null(OT_TYPE_INT)});
  EXPECT_EQ(a.flags, 0x0D80);
  EXPECT_EQ(a.when.year, 0);

  // The result is the second date minus the first, so an earlier second date counts negative.
  a = call("DaysAfter", {date(2024, 1, 10), date(2024, 1, 1)});
  EXPECT_EQ(a.type, OT_TYPE_LONG);
  EXPECT_EQ(a.flags, 0x1C80);
  EXPECT_EQ(a.i32(), -9);
  // Whole seconds are compared without their fractions: the real gap is 0.1 second, yet the answer
  // is 1.
  a = call("SecondsAfter", {time(10, 0, 0, 900000), time(10, 0, 1, 0)});
  EXPECT_EQ(a.i32(), 1);
  EXPECT_EQ(call("SecondsAfter", {time(10, 0, 1), time(9, 0, 0)}).i32(), -3601);
  EXPECT_EQ(call("SecondsAfter", {time(10, 0, 1), null(OT_TYPE_TIME)}).flags, 0x1D80);

  // 7 January 2024 is a Sunday.
  EXPECT_EQ(call("DayNumber", {date(2024, 1, 7)}).i16(), 1);
  a = call("DayName", {date(2024, 1, 7)});
  EXPECT_EQ(a.flags, 0x0C80);
  EXPECT_EQ(a.text, "Sunday");
  a = call("DayName", {null(OT_TYPE_DATE)});
  EXPECT_EQ(a.flags, 0x0D80);
  EXPECT_EQ(a.text, "");
  EXPECT_EQ(call("Year", {date(1900, 1, 0)}).i16(), 1900);
  EXPECT_EQ(call("Year", {date(900, 5, 5)}).i16(), -1);
  EXPECT_EQ(call("Year", {date(3001, 5, 5)}).i16(), -1);
  EXPECT_EQ(call("Year", {date(3000, 5, 5)}).i16(), 3000);
  // The value left in the cell of a null result differs by function: 0 from the date parts, -1
  // from the time parts.
  struct Null {
    const char* name;
    int16_t value;
  } nulls[] = {{"Day", 0}, {"Month", 0}, {"Year", 0}, {"DayNumber", 0}, {"Hour", -1}, {"Minute", -1}, {"Second", -1}};
  for (const Null& n : nulls) {
    a = call(n.name, {null(OT_TYPE_DATE)});
    EXPECT_EQ(a.flags, 0x0580) << n.name;
    EXPECT_EQ(a.i16(), n.value) << n.name;
  }
  EXPECT_EQ(call("Hour", {time(13, 14, 15)}).i16(), 13);
  EXPECT_EQ(call("Minute", {time(13, 14, 15)}).i16(), 14);
  EXPECT_EQ(call("Second", {time(13, 14, 15)}).i16(), 15);
  a = call("Today", {});
  EXPECT_EQ(a.type, OT_TYPE_DATE);
  EXPECT_EQ(a.flags, 0x0C80);
  EXPECT_GE(a.when.year, 100);
  a = call("Now", {});
  EXPECT_EQ(a.type, OT_TYPE_TIME);
  EXPECT_GE(a.when.hour, 0);
}

// Every day of 1900-2100, reached from each year's 1 January by
// RelativeDate, against Python's datetime: day, month, year, weekday and
// its name, and the days since 1 January 1900; years around the 1000-3000
// gate of Year beside it.
TEST_F(Dates, CalendarAgreesWithPython) {
  // isoweekday runs from Monday 1 to Sunday 7; modulo 7 plus 1 turns that into DayNumber's count
  // from Sunday 1 to Saturday 7.
  const char* script =
      "import datetime\n"
      "base = datetime.date(1900, 1, 1)\n"
      "d = base\n"
      "one = datetime.timedelta(days=1)\n"
      "while d.year <= 2100:\n"
      "    print(d.year, d.month, d.day, (d.isoweekday() % 7) + 1, d.strftime('%A'), (d - base).days,"
      " (d - datetime.date(d.year, 1, 1)).days)\n"
      "    d += one\n";
  // The script stands inside double quotes on the shell's command line, so it must keep to single
  // quotes itself.
  std::string cmd = "python3 -c \"" + std::string(script) + "\" 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) GTEST_SKIP() << "no python3";
  std::vector<std::string> lines;
  char line[128];
  while (std::fgets(line, sizeof line, p)) lines.push_back(line);
  // popen succeeds once the shell starts, so a missing python3 shows up here, as a nonzero exit
  // status.
  if (pclose(p) != 0 || lines.empty()) GTEST_SKIP() << "no python3";
  // 201 years of 365 days make 73365, plus 49 leap days; 1900 and 2100 have none.
  ASSERT_EQ(lines.size(), 73414u);
  Arg first;
  Arg base = date(1900, 1, 1);
  size_t failures = 0;
  for (const std::string& text : lines) {
    std::istringstream in(text);
    int y, m, dd, number, since, in_year;
    std::string name;
    in >> y >> m >> dd >> number >> name >> since >> in_year;
    if (in_year == 0) {
      // Each year starts from Date's three numbers.
      if (first.cell.data.ptr) ot_release_value(ob, &first.cell);
      // Restarting at each 1 January keeps the offset at 365 or less; counted from 1900 it would
      // reach 73413, too much for the 16-bit argument.
      Answer jan1 = call("Date", {i(static_cast<int16_t>(y)), i(1), i(1)});
      first = when(OT_TYPE_DATE, jan1.when);
    }
    // A new argument is built from the stored date for each call, so first itself is not passed
    // and lasts until it is released at the next year or after the loop.
    Answer day = call("RelativeDate", {when(OT_TYPE_DATE, *static_cast<ShDateTime*>(first.cell.data.ptr)),
                                       i(static_cast<int16_t>(in_year))});
    bool ok = call("Day", {when(OT_TYPE_DATE, day.when)}).i16() == dd &&
              call("Month", {when(OT_TYPE_DATE, day.when)}).i16() == m &&
              call("Year", {when(OT_TYPE_DATE, day.when)}).i16() == y &&
              call("DayNumber", {when(OT_TYPE_DATE, day.when)}).i16() == number &&
              call("DayName", {when(OT_TYPE_DATE, day.when)}).text == name &&
              call("DaysAfter", {when(OT_TYPE_DATE, *static_cast<ShDateTime*>(base.cell.data.ptr)),
                                 when(OT_TYPE_DATE, day.when)})
                      .i32() == since;
    // The first four bad days are reported with their line; later ones are just counted for the
    // check after the loop.
    if (!ok && ++failures < 5) ADD_FAILURE() << text;
    if (in_year == 0 && y != 1900) {
      // The year before this one's first day is the previous year.
      Answer back = call("RelativeDate", {when(OT_TYPE_DATE, day.when), i(-1)});
      EXPECT_EQ(back.when.year + 1900, y - 1);
      EXPECT_EQ(back.when.month, 11);
      EXPECT_EQ(back.when.day, 31);
    }
  }
  ot_release_value(ob, &first.cell);
  ot_release_value(ob, &base.cell);
  EXPECT_EQ(failures, 0u);
  for (int y : {999, 1000, 3000, 3001}) {
    bool inside = y >= 1000 && y <= 3000;
    EXPECT_EQ(call("Year", {date(y, 6, 1)}).i16(), inside ? y : -1) << y;
  }
}

}  // namespace
