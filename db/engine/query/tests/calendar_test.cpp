// The calendar: day numbers against std::chrono and Python, stamps, date
// arithmetic, reading and writing date/time text.
#include <gtest/gtest.h>
#include <stdio.h>
#include <time.h>

#include <chrono>
#include <random>
#include <string>

#include "engine/values/calendar.h"

namespace {

using namespace std::chrono;

// Checks the calendar functions from several sides: day numbers against std::chrono and Python,
// minute counts and stamps at the edges of their ranges, and text through the picture writer and
// the reader. parts() builds a broken-down date from ordinary numbers, storing the month from 0,
// and format() takes it through a Timestamp to text; the last test sends such text back through
// dt_parse. Up to the end of 7910 a date is a 32-bit count of minutes; from 7911 on it is a tagged
// day number without a time of day, so the expected values change at that year.
DateParts parts(int y, int m, int d, int h = 0, int n = 0, int s = 0, uint32_t micro = 0) {
  DateParts p = {};
  p.year = (uint16_t)y;
  p.month = (uint8_t)(m - 1);
  p.day = (uint8_t)d;
  p.hour = (uint8_t)h;
  p.minute = (uint8_t)n;
  p.second = (uint8_t)s;
  p.micro = micro;
  return p;
}

std::string format(const DateParts& p, const char* picture) {
  Timestamp t;
  dt_timestamp_from_parts(&p, &t);
  char buffer[200];
  // The result is the length of the whole text even when the buffer cuts it short, so the strlen
  // check holds only while the text fits in 200 bytes.
  uint16_t n = dt_format(&t, picture, buffer, sizeof buffer);
  EXPECT_EQ(strlen(buffer), n);
  return buffer;
}

TEST(CalendarTest, DayNumbersFollowTheCivilCalendarToTheLastOrdinaryYear) {
  // Day 1 is 1 March of year 0; the 306 days from there to the end of December put 1 January of
  // year 1 at 307, and 719162 days later comes 1970-01-01.
  const uint32_t offset = 719469;  // the day number of 1970-01-01
  uint32_t expected_dow = 0;
  bool first = true;
  for (sys_days d = sys_days{year{1} / January / 1}; d <= sys_days{year{7910} / December / 31}; d += days{1}) {
    year_month_day ymd{d};
    uint32_t y = (uint32_t)(int)ymd.year(), m = (unsigned)ymd.month(), dd = (unsigned)ymd.day();
    uint32_t number = dt_day_number(y, m, dd);
    ASSERT_EQ(number, (uint32_t)(d.time_since_epoch().count() + offset)) << y << "-" << m << "-" << dd;
    // And back, with the day of the week.
    DateParts p;
    // 61 minutes past midnight is 01:01, so a slip between day, hour and minute shows in the
    // parts.
    dt_parts_from_minutes(number * 1440u + 61, &p);
    ASSERT_TRUE(p.year == y && p.month + 1u == m && p.day == dd && p.hour == 1 && p.minute == 1) << number;
    uint32_t dow = weekday{d}.c_encoding();
    ASSERT_EQ(p.dow, dow);
    // The weekday must also move on by one each day, with 6 (Saturday) wrapping to 0; the first
    // day has no predecessor to compare with.
    if (!first) {
      ASSERT_EQ(dow, expected_dow);
    }
    expected_dow = (dow + 1) % 7;
    first = false;
  }
  EXPECT_EQ(dt_day_number(1, 1, 1), 307u);
  DateParts sunday = parts(1995, 3, 5);
  // 1995-03-05 is day 728663, and 728665 is 7 * 104095: adding 2 makes every Sunday a multiple of
  // seven.
  EXPECT_EQ((dt_day_number(1995, 3, 5) + 2) % 7, 0u);
  DateParts back;
  dt_parts_from_minutes(dt_minutes_from_parts(&sunday), &back);
  EXPECT_EQ(back.dow, 0);
  // The first tagged value.
  DateParts y7911 = parts(7911, 1, 1);
  // The top five bits are the tag and the low 27 hold the day number. As minutes this day would be
  // 2889374 * 1440 = 4160698560, still below 0xF8000000, so the switch comes at the start of the
  // year and not where the minutes run out.
  EXPECT_EQ(dt_minutes_from_parts(&y7911), 0xF8000000u | 2889374u);
  DateParts last = parts(7910, 12, 31, 23, 59);
  EXPECT_LT(dt_minutes_from_parts(&last), 0xF8000000u);
  EXPECT_FALSE(dt_is_tagged(dt_minutes_from_parts(&last)));
}

TEST(CalendarTest, DayNumbersAgreeWithPythonOrdinals) {
  std::mt19937 rng(5);
  std::string script = "import datetime\nfor y, m, d in [";
  std::vector<std::array<uint32_t, 3>> dates;
  for (int i = 0; i < 400; i++) {
    // Years run to 9999, past the end of the day-by-day test and into the tagged range; days stop
    // at 28 so that each month has them.
    uint32_t y = 1 + rng() % 9999, m = 1 + rng() % 12, d = 1 + rng() % 28;
    dates.push_back({y, m, d});
    script += "(" + std::to_string(y) + "," + std::to_string(m) + "," + std::to_string(d) + "),";
  }
  // Python counts 1 January of year 1 as day 1, hence the 306 more. The script is passed to the
  // shell in single quotes, so it must not contain one itself.
  script += "]:\n    print(datetime.date(y, m, d).toordinal() + 306)\n";
  FILE* f = popen(("python3 -c '" + script + "'").c_str(), "r");
  ASSERT_TRUE(f);
  for (auto& d : dates) {
    unsigned long expect;
    ASSERT_EQ(fscanf(f, "%lu", &expect), 1);
    EXPECT_EQ(dt_day_number(d[0], d[1], d[2]), expect) << d[0] << "-" << d[1] << "-" << d[2];
  }
  EXPECT_EQ(pclose(f), 0);
}

TEST(CalendarTest, StampsOfOrdinaryAndTaggedValues) {
  DateParts p1900 = parts(1900, 1, 1);
  uint32_t m1900 = dt_minutes_from_parts(&p1900);
  // Day 693902 * 1440. Less the 841518720 minutes of 1600-02-29 (day 584388), where stamps begin,
  // it gives the stamp 157700160.
  EXPECT_EQ(m1900, 999218880u);
  EXPECT_EQ(dt_stamp_to_minutes(m1900), 157700160u);
  DateParts p1600 = parts(1600, 2, 29);
  EXPECT_EQ(dt_minutes_from_parts(&p1600), DT_STAMP_ZERO);
  // The round trip must also hold for counts before the stamps' zero, for 0xF7FFFFFF just below
  // the tag, and for tagged values.
  for (uint32_t m : {0u, 1u, DT_STAMP_ZERO - 1, DT_STAMP_ZERO, m1900, 0x80000000u, 0xF7FFFFFFu, DT_TAG | 2889374u,
                     DT_TAG | 0x07FFFFFEu})
    EXPECT_EQ(dt_minutes_from_stamp(dt_stamp_to_minutes(m)), m) << m;
  // DT_STAMP_ZERO plus 0xC5D77180 is 0xF8000000, the tag over day number 0; the expected result
  // has day number 1 instead.
  EXPECT_EQ(dt_minutes_from_stamp(0xC5D77180u), DT_TAG | 1u);
}

TEST(CalendarTest, ArithmeticOnMinuteCounts) {
  DateParts a = parts(1995, 3, 5, 14, 7), b = parts(1996, 3, 4, 10, 0), c = parts(1996, 3, 5);
  uint32_t ma = dt_minutes_from_parts(&a), mb = dt_minutes_from_parts(&b), mc = dt_minutes_from_parts(&c);
  EXPECT_EQ(dt_years_between(ma, mb), 0);  // a day short of a year
  // c is a midnight, 14 hours and 7 minutes short of a full year after a, yet it counts as one:
  // the time of day is left out.
  EXPECT_EQ(dt_years_between(ma, mc), 1);
  EXPECT_EQ(dt_years_between(mc, ma), -1);
  // 5 March to 4 March is one day short of twelve months. The count is cut towards zero, so
  // swapping the arguments changes only the sign.
  EXPECT_EQ(dt_months_between(ma, mb), 11);
  EXPECT_EQ(dt_months_between(mb, ma), -11);
  // 29 February 1996 lies between the two dates, hence 366 days, which make 52 whole weeks.
  EXPECT_EQ(dt_days_between(ma, mc), 366);
  EXPECT_EQ(dt_weeks_between(mc, ma), -52);
  EXPECT_EQ(dt_minutes_between(ma, ma + 5), 5);
  EXPECT_EQ(dt_truncate_day(ma), ma - (14 * 60 + 7));
  EXPECT_EQ(dt_add_days(ma, 2), ma + 2 * 1440);
  EXPECT_EQ(dt_add_minutes(ma, -7), ma - 7);
  EXPECT_EQ(dt_week_number(ma), (dt_day_number(1995, 3, 5) + 2) / 7);
  uint32_t tagged = DT_TAG | 3000000u;
  EXPECT_EQ(dt_add_days(tagged, 5), DT_TAG | 3000005u);
  // A tagged value holds whole days only: 2 * 1440 + 7 minutes adds two days and the seven minutes
  // are lost.
  EXPECT_EQ(dt_add_minutes(tagged, 2 * 1440 + 7), DT_TAG | 3000002u);
  EXPECT_EQ(dt_truncate_day(tagged), tagged);
  EXPECT_EQ(dt_minutes_in_day(tagged), 0u);
  EXPECT_EQ(dt_days_of(tagged), 3000000u);
  // The microseconds stay within one minute, so adding 2 to the last one carries into the minute
  // count, and taking 2 away borrows it back.
  Timestamp t = {100, DT_MINUTE_MICRO - 1};
  dt_timestamp_add_micro(&t, 2);
  EXPECT_EQ(t.minutes, 101u);
  EXPECT_EQ(t.micro, 1u);
  dt_timestamp_add_micro(&t, -2);
  EXPECT_EQ(t.minutes, 100u);
  EXPECT_EQ(t.micro, DT_MINUTE_MICRO - 1);
}

TEST(CalendarTest, TheClockFillsTodaysParts) {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  DateParts p;
  dt_now_parts(&p);
  EXPECT_EQ(p.year, t.tm_year + 1900);
  EXPECT_EQ(p.dow, t.tm_wday);
  EXPECT_EQ(p.micro % 10000, 0u);  // hundredths
  EXPECT_EQ(dt_today_minutes() % 1440, 0u);
  // The difference is unsigned: a time before today's midnight would wrap to a huge number and
  // fail the bound as well.
  EXPECT_LE(dt_now_minutes() - dt_today_minutes(), 1439u);
}

TEST(CalendarTest, PicturesWriteTheWorkedExamples) {
  DateParts p = parts(1995, 3, 5, 14, 7, 9, 123456);
  // Letter case sets the case of a name. mm after an hour is the minute (07, not March's 03), and
  // an A or P field puts the hour on the 12-hour clock, so 14 becomes 02. F and E switch the names
  // to French or English for the fields that follow. One D gives 1 where DD gives 05, so it is not
  // the day of the month. A year or month too wide for its run becomes an asterisk.
  struct Case {
    const char* picture;
    const char* text;
  } cases[] = {
      {"MM/DD/YYYY", "03/05/1995"},
      {"Mmm D, yyyy", "Mar 1, 1995"},
      {"HH:NN:SS.SSS", "14:07:09.123"},
      {"hh:mm aa", "02:07 pm"},
      {"MM/DD/YYYY HH:NN:SS.SSS", "03/05/1995 14:07:09.123"},
      {"HH:NN:SS.SSSSSSSS", "14:07:09.12345612"},  // six digits, then a new run
      {"MMMM", "MAR"},
      {"mmmmmmmmmm", "march"},
      {"DDD", "SUN"},
      {"Dddddddd", "Sunday"},
      {"FMMMM DDDD", "MARS DIMA"},
      {"F Mmmmmmm E Mmmmmmm", " Mars  March"},
      {"YY", "95"},
      {"Y", "*"},  // the year modulo 100 needs two characters
      {"hhP", "02P"},
      {"AP", "PP"},
      {"Hh", "14"},
      {"Nn", "7"},  // a mixed-case run is not filled
      {"HHNN", "1407"},
  };
  for (const Case& c : cases) EXPECT_EQ(format(p, c.picture), c.text) << c.picture;
  // Before noon every P letter is skipped; 0 h is 12 on a 12-hour clock.
  DateParts morning = parts(1995, 6, 1, 0, 5);
  EXPECT_EQ(format(morning, "HH:NNpp"), "12:05");
  EXPECT_EQ(format(morning, "HH:NN AA"), "12:05 AM");
  DateParts november = parts(1995, 11, 5);
  EXPECT_EQ(format(november, "M/DD/YY"), "*/05/95");
  // Four letters keep the seventh and ninth month's names at four.
  EXPECT_EQ(format(parts(1995, 7, 1), "Mmmm"), "July");
  EXPECT_EQ(format(parts(1995, 9, 1), "Mmmm"), "Sept");
  EXPECT_EQ(format(parts(1995, 6, 1), "Mmmm"), "June");
  EXPECT_EQ(format(parts(1995, 1, 1), "Mmmm"), "Jan");
  // \x82 is e-acute in the OEM code page; the escape ends there because v is not a hex digit.
  EXPECT_EQ(format(parts(1995, 2, 1), "FMmmmmmm"), "F\x82vrier");
  // A short year is filled with blanks, not zeros.
  EXPECT_EQ(format(parts(95, 2, 1), "YYYY"), "  95");
  // The buffer bounds the text; the result is the whole length.
  Timestamp t;
  dt_timestamp_from_parts(&p, &t);
  char small[5];
  // Four characters and the NUL fill the five bytes. The 10 tells the caller how much room the
  // text needs, so a null buffer of size 0 can be used just to measure.
  EXPECT_EQ(dt_format(&t, "MM/DD/YYYY", small, sizeof small), 10);
  EXPECT_STREQ(small, "03/0");
  EXPECT_EQ(dt_format(&t, "MM/DD/YYYY", nullptr, 0), 10);
}

int current_year() {
  DateParts p;
  dt_now_parts(&p);
  return p.year;
}

TEST(CalendarTest, TextIsReadByTheOrderOption) {
  // A y of -1 with a month stands for the current year; with month 0 the text holds only a time
  // and the date fields are not compared. Rows that must fail leave the rest zero. The order
  // decides what a lone number beside a month name is: 15 March is the fifteenth under DMY, but
  // March 1915 with day 1 under MDY. Seconds are not held to 59 (75 passes), while hour 24 and
  // minute 60 fail.
  struct Case {
    const char* text;
    int16_t order;
    int valid;
    int y, m, d, h, n, s;
    uint32_t micro;
  } cases[] = {
      {"3/15/95", DT_MDY, 1, 1995, 3, 15, 0, 0, 0, 0},
      {"15 March", DT_MDY, 1, 1915, 3, 1, 0, 0, 0, 0},
      {"15 March", DT_DMY, 1, -1, 3, 15, 0, 0, 0, 0},
      {"29/02/1999", DT_DMY, 0},
      {"29/02/2000", DT_DMY, 1, 2000, 2, 29, 0, 0, 0, 0},
      {"29/02/2000", DT_MDY, 0},
      {"29/02/1999", DT_MDY, 0},
      {"19950305", DT_MDY, 1, 1995, 3, 5, 0, 0, 0, 0},
      {"19950305", DT_DMY, 1, 1995, 3, 5, 0, 0, 0, 0},
      {"950305", DT_DMY, 1, 1995, 3, 5, 0, 0, 0, 0},
      {"9503", DT_DMY, 1, 1995, 3, 1, 0, 0, 0, 0},
      {"10:30:15.5", DT_MDY, 1, -1, 0, 0, 10, 30, 15, 500000},
      {"10:30:75", DT_MDY, 1, -1, 0, 0, 10, 30, 75, 0},
      {"24:00", DT_MDY, 0},
      {"10:60", DT_MDY, 0},
      {"ma 5 1995", DT_MDY, 1, 1995, 3, 5, 0, 0, 0, 0},
      {"mai 5 1995", DT_MDY, 1, 1995, 5, 5, 0, 0, 0, 0},
      {"1995-03-05 14:07:09.123", DT_MDY, 1, 1995, 3, 5, 14, 7, 9, 123000},
      {"12:05 am", DT_MDY, 1, -1, 0, 0, 0, 5, 0, 0},
      {"12 pm", DT_MDY, 1, -1, 0, 0, 12, 0, 0, 0},
      {"Sunday, March 5, 1995", DT_MDY, 1, 1995, 3, 5, 0, 0, 0, 0},
      {"f\x82vrier 3 1994", DT_MDY, 1, 1994, 2, 3, 0, 0, 0, 0},
      {"10:30:15.1234567", DT_MDY, 1, -1, 0, 0, 10, 30, 15, 123456},
      {"", DT_MDY, 0},
      {"   ", DT_MDY, 0},
      {"march april", DT_MDY, 0},  // a second month name
      {"1 2 3 4 5 6", DT_MDY, 0},  // six numbers
      {"1 2 3 4", DT_MDY, 0},      // a number left over
      {"12345", DT_MDY, 0},        // five digits alone
      {"pm", DT_MDY, 0},           // no hour to take
      {"x", DT_MDY, 0},
      {"zzz 1995", DT_MDY, 0},
      {"1995/13/01", DT_YMD, 0},
      {"3/15/95 10:30 pm", DT_MDY, 1, 1995, 3, 15, 22, 30, 0, 0},
      {"10:00 10:00", DT_MDY, 0},  // a second hour
      {"$1", DT_MDY, 0},
  };
  int today = current_year();
  for (const Case& c : cases) {
    DateParts p;
    int16_t ok = dt_parse(c.text, &p, c.order);
    EXPECT_EQ(ok, c.valid) << c.text;
    if (!ok || !c.valid) {
      // Failure is reported as 0 minutes; the parts of a refused text are not looked at.
      EXPECT_EQ(dt_parse_minutes(c.text, c.order), 0u) << c.text;
      continue;
    }
    if (c.y >= 0) {
      EXPECT_EQ(p.year, c.y) << c.text;
      EXPECT_EQ(p.month + 1, c.m) << c.text;
      EXPECT_EQ(p.day, c.d) << c.text;
    } else if (c.m) {
      EXPECT_EQ(p.year, today) << c.text;
      EXPECT_EQ(p.month + 1, c.m) << c.text;
      EXPECT_EQ(p.day, c.d) << c.text;
    }
    EXPECT_EQ(p.hour, c.h) << c.text;
    EXPECT_EQ(p.minute, c.n) << c.text;
    EXPECT_EQ(p.second, c.s) << c.text;
    uint32_t micro = p.micro;
    EXPECT_EQ(micro, c.micro) << c.text;
    // Both routes to a minute count must agree; for texts with only a time, this is where the
    // filled-in date takes part.
    EXPECT_EQ(dt_parse_minutes(c.text, c.order), dt_minutes_from_parts(&p)) << c.text;
  }
  // "10:30 pm" alone is today at 22:30.
  DateParts p;
  ASSERT_EQ(dt_parse("10:30 pm", &p, DT_MDY), 1);
  EXPECT_EQ(dt_minutes_from_parts(&p), dt_today_minutes() + 22 * 60 + 30);
}

TEST(CalendarTest, DefaultPicturesReadBackUnderEachOrder) {
  // first_year keeps the year from being read as another one: below 100 it would be written with
  // two digits and taken as 19xx, and the YYYY/MM/DD picture under DT_MDY needs all four digits.
  struct Picture {
    const char* picture;
    int16_t order;
    int first_year;
  } pictures[] = {
      {"MM/DD/YYYY HH:NN:SS.SSS", DT_MDY, 100},
      {"DD/MM/YYYY HH:NN:SS.SSS", DT_DMY, 100},
      {"YYYY-MM-DD HH:NN:SS.SSS", DT_YMD, 100},
      {"YYYY/MM/DD HH:NN:SS.SSS", DT_MDY, 1000},  // four digits first switch to YMD
      {"Mmm DD YYYY HH:NN:SS.SSS", DT_MDY, 100},
      {"DD Mmmm YYYY hh:nn:ss.sss aa", DT_DMY, 100},
  };
  std::mt19937 rng(9);
  for (const Picture& pic : pictures) {
    for (int i = 0; i < 2000; i++) {
      int y = pic.first_year + (int)(rng() % (10000 - pic.first_year)), m = 1 + (int)(rng() % 12), d = 1 + (int)(rng() % 28);
      // Whole milliseconds only, because the pictures write three digits of the fraction and
      // anything finer would be lost.
      DateParts p = parts(y, m, d, (int)(rng() % 24), (int)(rng() % 60), (int)(rng() % 60), (rng() % 1000) * 1000);
      std::string text = format(p, pic.picture);
      DateParts back;
      ASSERT_EQ(dt_parse(text.c_str(), &back, pic.order), 1) << text;
      Timestamp a, b;
      dt_timestamp_from_parts(&p, &a);
      dt_timestamp_from_parts(&back, &b);
      // Timestamps are compared, not parts: from 7911 on the stored value drops the hour and
      // minute, so the parts read back may differ from p.
      ASSERT_EQ(a.minutes, b.minutes) << text;
      ASSERT_EQ(a.micro, b.micro) << text;
    }
  }
}

}  // namespace
