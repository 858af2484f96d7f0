// The date and time functions, checked against Python's datetime.
#include "engine/values/fndate.h"

#include <random>
#include <sstream>

#include "fntest.h"

namespace {

// Evaluates the date functions on fixed moments with known answers, then on 60 random date pairs
// whose answers come from a generated Python script. Results are compared as text through show()
// or ymd_text(), or as a Timestamp of minutes plus microseconds where the part below a minute
// matters. The random test builds the script and our own output side by side, one line for each
// pair, and compares them only after Python has run.
class DateFunctions : public fnt::FunctionTest {
 protected:
  std::string ymd_text(Value* v) {
    DateParts p;
    // DateParts counts months from 0 and days from 1, so only the month is shifted for printing.
    // Seconds are dropped, because the value is read in whole minutes.
    dt_parts_from_minutes(fdate_minutes(v), &p);
    char b[32];
    snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d", p.year, p.month + 1, p.day, p.hour, p.minute);
    return b;
  }
};

TEST_F(DateFunctions, YmdBringsTheMonthIntoTheYear) {
  EXPECT_EQ(ymd_text(eval(sig_ymd, {i16(1994), i16(13), i16(1)})), "1995-01-01 00:00");
  EXPECT_EQ(ymd_text(eval(sig_ymd, {i16(1994), i16(0), i16(1)})), "1993-12-01 00:00");
  EXPECT_EQ(ymd_text(eval(sig_ymd, {i16(1994), i16(1), i16(32)})), "1994-02-01 00:00");
  // Counting months from year 0, 1994 * 12 + (-13 - 1) = 23914, which is 1992 * 12 + 10, the
  // eleventh month of 1992.
  EXPECT_EQ(ymd_text(eval(sig_ymd, {i16(1994), i16(-13), i16(1)})), "1992-11-01 00:00");
  // Day 0 is the day before the first, here the last day of February in a leap year.
  EXPECT_EQ(ymd_text(eval(sig_ymd, {i16(2000), i16(3), i16(0)})), "2000-02-29 00:00");
  EXPECT_EQ(show(eval(sig_ymd, {i16(-3), i16(1), i16(1)})), "NULL");
  EXPECT_EQ(show(eval(sig_ymd, {null_of(TYPE_SMALLINT), i16(1), i16(1)})), "NULL");
}

TEST_F(DateFunctions, PartsAndCountsOfOneDate) {
  Value* d = stamp(1997, 1, 15, 13, 45);
  EXPECT_EQ(show(eval(sig_year, {d})), "1997");
  EXPECT_EQ(show(eval(sig_month, {d})), "1");
  EXPECT_EQ(show(eval(sig_day, {d})), "15");
  EXPECT_EQ(show(eval(sig_dow, {d})), "4");  // a Wednesday
  EXPECT_EQ(show(eval(sig_hour, {d})), "13");
  EXPECT_EQ(show(eval(sig_minute, {d})), "45");
  // The month is counted from 0 here, so January adds nothing: 1997 * 12 = 23964.
  EXPECT_EQ(show(eval(sig_months, {d})), std::to_string(1997 * 12));
  EXPECT_EQ(show(eval(sig_years, {d})), "1997");
  // The day number of this date is 729345, and the hour, minute, second and week counts below are
  // all built on it.
  uint32_t day = dt_day_number(1997, 1, 15);
  EXPECT_EQ(show(eval(sig_days, {d})), std::to_string(day));
  EXPECT_EQ(show(eval(sig_hours, {d})), std::to_string(day * 24 + 13));
  EXPECT_EQ(show(eval(sig_minutes, {d})), std::to_string(day * 1440 + 13 * 60 + 45));
  // Adding 2 makes the week number change on a Sunday: (729345 + 2) / 7 is 104192 with remainder
  // 3, and this Wednesday is three days after Sunday.
  EXPECT_EQ(show(eval(sig_weeks, {d})), std::to_string((day + 2) / 7));
  Value* date = eval(sig_date, {d});
  EXPECT_EQ(ymd_text(date), "1997-01-15 00:00");
  // The last argument is microseconds within the minute, so 59999999 is 59.999999 seconds. The
  // parts are cut off, not rounded up to the next minute.
  Value* t = moment(1997, 1, 15, 23, 59, 59999999);
  EXPECT_EQ(show(eval(sig_second, {t})), "59");
  EXPECT_EQ(show(eval(sig_hour, {t})), "23");
  Value* s = eval(sig_seconds, {t});
  // Seconds since day 0 are about 63 billion here, beyond 32 bits, so the result is a decimal of
  // 15 digits. The expected value needs long long for the same reason.
  EXPECT_EQ(s->type->base, TYPE_DECIMAL);
  EXPECT_EQ(s->size, 15);
  EXPECT_EQ(show(s), std::to_string((long long)day * 86400 + 23 * 3600 + 59 * 60 + 59));
}

TEST_F(DateFunctions, CountsBetweenAndMovesByUnits) {
  Value* a = moment(2001, 3, 4, 1, 0);
  Value* b = moment(2001, 3, 4, 23, 30);
  EXPECT_EQ(show(eval(sig_days, {a, b})), "0");
  // The span is 22.5 hours. Both directions truncate toward zero, giving 22 and -22.
  EXPECT_EQ(show(eval(sig_hours, {a, b})), "22");
  EXPECT_EQ(show(eval(sig_hours, {b, a})), "-22");
  EXPECT_EQ(show(eval(sig_minutes, {a, b})), "1350");
  // With two arguments weeks counts full spans of seven days, not week boundaries: six days give 0
  // and seven give 1, wherever Sunday falls.
  EXPECT_EQ(show(eval(sig_weeks, {stamp(2001, 3, 1), stamp(2001, 3, 7)})), "0");
  EXPECT_EQ(show(eval(sig_weeks, {stamp(2001, 3, 1), stamp(2001, 3, 8)})), "1");
  EXPECT_EQ(show(eval(sig_weeks, {stamp(2001, 3, 8), stamp(2001, 3, 1)})), "-1");
  EXPECT_EQ(show(eval(sig_seconds, {moment(2001, 3, 4, 0, 0, 5000000), moment(2001, 3, 4, 0, 1, 0)})), "55");
  // Moving keeps the microseconds; a time stays a time.
  Value* m = eval(sig_hours, {moment(2001, 3, 4, 22, 0, 123), i32(3)});
  Timestamp t;
  fdate_timestamp(m, &t);
  EXPECT_EQ(t.minutes, minutes(2001, 3, 5, 1, 0));
  EXPECT_EQ(t.micro, 123u);
  Value* tm = eval(sig_minutes, {moment(0, 0, 0, 10, 0, 0, TYPE_TIME), i32(30)});
  EXPECT_EQ(tm->type->code, TYPE_TIME);
  // 59 seconds plus 2 is 61 seconds, which carries one minute and leaves 1000000 microseconds.
  Value* sec = eval(sig_seconds, {moment(2001, 3, 4, 0, 0, 59000000), i32(2)});
  fdate_timestamp(sec, &t);
  EXPECT_EQ(t.minutes, minutes(2001, 3, 4, 0, 1));
  EXPECT_EQ(t.micro, 1000000u);
  // February has no 31st, so the day is cut to the last one of the target month.
  Value* mo = eval(sig_months, {moment(2001, 1, 31, 8, 0), i16(1)});
  fdate_timestamp(mo, &t);
  EXPECT_EQ(t.minutes, minutes(2001, 2, 28, 8, 0));
  Value* yr = eval(sig_years, {moment(2000, 2, 29), i16(-4)});
  fdate_timestamp(yr, &t);
  EXPECT_EQ(t.minutes, minutes(1996, 2, 29));
  Value* wk = eval(sig_weeks, {moment(2001, 3, 4), i32(-2)});
  fdate_timestamp(wk, &t);
  EXPECT_EQ(t.minutes, minutes(2001, 2, 18));
  EXPECT_EQ(show(eval(sig_days, {null_of(TYPE_DATE)})), "NULL");
}

TEST_F(DateFunctions, FormattingAndTheCurrentMoment) {
  Value* picture = leaf(TYPE_VARCHAR, 30);
  fstr_set(picture, "YYYY/MM/DD HH:NN");
  Value* f = eval(sig_dateformat, {moment(1999, 12, 31, 23, 58), picture});
  EXPECT_EQ(show(f), "1999/12/31 23:58");
  // The result takes the declared length of the picture, 30, not the 16 characters it holds.
  EXPECT_EQ(f->size, 30);
  // today() is midnight of now()'s day.
  Value* now = eval(sig_now, {});
  Value* today = eval(sig_today, {});
  EXPECT_EQ(dt_minutes_in_day(today->d.u32), 0u);
  Timestamp t;
  fdate_timestamp(now, &t);
  EXPECT_LE(dt_days_of(t.minutes) - dt_days_of(today->d.u32), 1u);
  Value* copy = eval(sig_datetime, {moment(1999, 1, 2, 3, 4, 5)});
  fdate_timestamp(copy, &t);
  EXPECT_EQ(t.micro, 5u);
}

// Random dates through the functions and through Python's datetime.
TEST_F(DateFunctions, AgreeWithPythonDatetime) {
  // A fixed seed repeats the same dates on each run, so a mismatch can be reproduced.
  std::mt19937 rng(1234);
  // Days stop at 28 so that each drawn year, month and day is a valid date.
  std::uniform_int_distribution<int> year(1601, 7900), month(1, 12), day(1, 28), hour(0, 23), minute(0, 59);
  std::ostringstream script, ours;
  script << "import datetime\n";
  // Whole months between two dates: the plain month difference is brought one step toward zero
  // when the day of the month has not been reached. From 20 January to 10 March it is 2 - 1 = 1,
  // and backwards -2 + 1 = -1.
  script << "def m(a,b):\n  n=(b.year*12+b.month)-(a.year*12+a.month)\n"
            "  if b>=a and b.day<a.day: n-=1\n  if b<a and b.day>a.day: n+=1\n  return n\n";
  // The same rule for years, with month and day compared as a pair.
  script << "def y(a,b):\n  n=b.year-a.year\n  if b>=a and (b.month,b.day)<(a.month,a.day): n-=1\n"
            "  if b<a and (b.month,b.day)>(a.month,a.day): n+=1\n  return n\n";
  // Minutes between are a 32-bit int: they wrap.
  for (int i = 0; i < 60; i++) {
    int y1 = year(rng), m1 = month(rng), d1 = day(rng), h1 = hour(rng), n1 = minute(rng);
    int y2 = year(rng), m2 = month(rng), d2 = day(rng);
    // Python's // rounds down, so negative week counts are negated, divided and negated back to
    // truncate toward zero. The minutes are shifted by 2**31 around the modulus to wrap like a
    // signed 32-bit int, which spans beyond about 4083 years need.
    script << "a=datetime.datetime(" << y1 << "," << m1 << "," << d1 << "," << h1 << "," << n1 << ")\n"
           << "b=datetime.datetime(" << y2 << "," << m2 << "," << d2 << ")\n"
           << "print(a.isoweekday()%7+1, a.toordinal()+306, (b.date()-a.date()).days, m(a.date(),b.date()),"
              " y(a.date(),b.date()), (int((b-a).total_seconds()//60)+2**31)%2**32-2**31, ((b.date()-a.date()).days)//7 if"
              " (b.date()-a.date()).days>=0 else -((a.date()-b.date()).days//7),"
              " (a+datetime.timedelta(days=1000)).strftime('%Y-%m-%d %H:%M'))\n";
    Value* a = stamp(y1, m1, d1, h1, n1);
    Value* b = stamp(y2, m2, d2);
    Value* moved = eval(sig_days, {moment(y1, m1, d1, h1, n1), i32(1000)});
    // The order and the single spaces must match the script's print, because whole lines are
    // compared.
    ours << show(eval(sig_dow, {a})) << " " << show(eval(sig_days, {a})) << " " << show(eval(sig_days, {a, b}))
         << " " << show(eval(sig_months, {a, b})) << " " << show(eval(sig_years, {a, b})) << " "
         << show(eval(sig_minutes, {a, b})) << " " << show(eval(sig_weeks, {a, b})) << " " << ymd_text(moved)
         << "\n";
  }
  std::vector<std::string> lines = fnt::run_program("python3", script.str(), dir.path());
  // A script that fails part way prints fewer lines, which must stop the test before lines are
  // paired.
  ASSERT_EQ(lines.size(), 60u);
  std::istringstream in(ours.str());
  for (const std::string& want : lines) {
    std::string got;
    std::getline(in, got);
    EXPECT_EQ(got, want);
  }
}

}  // namespace
