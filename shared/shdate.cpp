// Dates and times: arithmetic, the current time and the date parser
// (kvutil/shdate.h).
#include "kvutil/shdate.h"

#include <string.h>
#include <time.h>

#include "kvutil/shformat.h"
#include "win16/profile.h"

namespace {

// Days before each month of a common year (and the year's length last).
constexpr int16_t kCumulativeDays[13] = {0,   31,  59,  90,  120, 151, 181,
                                         212, 243, 273, 304, 334, 365};

// Works on the full year, not on the offset from 1900 that ShDateTime stores: 1900 is a common
// year, 2000 and 2024 are leap years.
bool shdt_is_leap(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// C++ division rounds toward zero, so a negative quotient with a remainder is lowered by one: -1 /
// 4 is 0 in C++ and -1 here. b must not be zero.
int64_t shdt_floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days before 1 January of the full year, counted from 1 January 1 of the
// proleptic Gregorian calendar (negative before it); floor division keeps
// it exact for years before 1900 and before year 1.
int64_t shdt_days_before_year(int64_t year) {
  int64_t y = year - 1;
  // Year 1 gives 0. Year 0 has y = -1 and gives -365 - 1 + 1 - 1 = -366, the length of that leap
  // year.
  return 365 * y + shdt_floor_div(y, 4) - shdt_floor_div(y, 100) + shdt_floor_div(y, 400);
}

// month is 0-based, so the leap day counts from March (2) on: 60 days come before March 2024.
int shdt_days_before_month(int64_t year, int month) {
  return kCumulativeDays[month] + (month >= 2 && shdt_is_leap(year) ? 1 : 0);
}

// The day number of a value's date.  A month byte outside 0-11 carries into
// the year, so a damaged value still gives a number and no table is over-read.
int64_t shdt_day_number(const ShDateTime* v) {
  // Month byte 13 with year 124 becomes February 2025. The - 1 in the sum below makes 1 January of
  // year 1 day number 0.
  int64_t year = 1900 + static_cast<int64_t>(v->year) + v->month / 12;
  int month = v->month % 12;
  return shdt_days_before_year(year) + shdt_days_before_month(year, month) + v->day - 1;
}

// The date of a day number: full year, month 0-11, day 1-31.
void shdt_from_day_number(int64_t n, int64_t* year, int* month, int* day) {
  // 400 years hold exactly 146097 days; take whole cycles first.
  int64_t cycles = shdt_floor_div(n, 146097);
  int64_t rest = n - cycles * 146097;  // 0 .. 146096
  // Dividing by 365 ignores leap days, so the year can come out one too high: n = 146096, the last
  // day of year 400, gives rest / 365 = 400 and y = 401, which the loop takes back to 400.
  int64_t y = 1 + cycles * 400 + rest / 365;
  // The estimate is never too small; step back while it is beyond the day.
  while (shdt_days_before_year(y) > n) --y;
  int64_t doy = n - shdt_days_before_year(y);
  // Goes down from December to the month that holds the day. It stops at January at the latest,
  // because 0 days come before January and doy is not negative.
  int m = 11;
  while (shdt_days_before_month(y, m) > doy) --m;
  *year = y;
  *month = m;
  *day = static_cast<int>(doy - shdt_days_before_month(y, m)) + 1;
}

// The last table entry, 365, gives December its length. February 2024 is 59 - 31 + 1 = 29.
int shdt_month_length(int64_t year, int month) {
  return kCumulativeDays[month + 1] - kCumulativeDays[month] +
         (month == 1 && shdt_is_leap(year) ? 1 : 0);
}

// ---- parser ----

struct ShdtMonthName {
  const char* name;
  int month;  // 0-11
};
// Sorted by name for the binary search.
constexpr ShdtMonthName kMonthNames[] = {
    {"APR", 3},  {"APRIL", 3},     {"AUG", 7},      {"AUGUST", 7}, {"DEC", 11},
    {"DECEMBER", 11}, {"FEB", 1},  {"FEBRUARY", 1}, {"JAN", 0},    {"JANUARY", 0},
    {"JUL", 6},  {"JULY", 6},      {"JUN", 5},      {"JUNE", 5},   {"MAR", 2},
    {"MARCH", 2}, {"MAY", 4},      {"NOV", 10},     {"NOVEMBER", 10}, {"OCT", 9},
    {"OCTOBER", 9}, {"SEP", 8},    {"SEPTEMBER", 8},
};

// strcmp compares bytes, so the word must already be in upper case. Just the listed spellings
// match: "SEPT" gives -1.
int shdt_month_lookup(const char* upper) {
  int lo = 0, hi = static_cast<int>(sizeof kMonthNames / sizeof kMonthNames[0]) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = strcmp(upper, kMonthNames[mid].name);
    if (c == 0) return kMonthNames[mid].month;
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return -1;
}

// Plain ASCII range tests, so the result does not depend on the locale.
bool shdt_is_digit(char c) { return c >= '0' && c <= '9'; }
bool shdt_is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char shdt_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The order matters: kHour to kFraction equal the component positions 3 to 6, so role() in the
// parser can cast a position to its role.
enum ShdtRole { kMonth, kDay, kYear, kHour, kMinute, kSecond, kFraction };

constexpr int kMaxRun = 19;  // a run this long is bad syntax

// Fills one component after another: comp is the position, role() tells what it means, and value
// and present are indexed by position, not by role. A bad component returns its own error code at
// once. *out is written as the last step, so a failed parse leaves it unchanged.
uint16_t shdt_parse(ShDateTime* out, const char* text, int16_t type) {
  if (type < SHDT_PARSE_DATE || type > SHDT_PARSE_TIME) return SHDT_BAD_SYNTAX;
  int16_t idate = static_cast<int16_t>(GetProfileInt("intl", "iDate", 0));
  ShdtRole order[3];
  switch (idate) {
    case 1: order[0] = kDay, order[1] = kMonth, order[2] = kYear; break;
    case 2: order[0] = kYear, order[1] = kMonth, order[2] = kDay; break;
    default: order[0] = kMonth, order[1] = kDay, order[2] = kYear; break;
  }
  // order is captured by reference, so a later change to year-month-day also changes what role()
  // answers.
  auto role = [&](int comp) { return comp < 3 ? order[comp] : static_cast<ShdtRole>(comp); };

  // Positions 0-2 are the date and 3-6 the time. A time alone starts at 3, and the types without a
  // time stop at 2, so a further number there is bad syntax.
  const int first = type == SHDT_PARSE_TIME ? 3 : 0;
  const int last = (type == SHDT_PARSE_DATETIME || type == SHDT_PARSE_TIME) ? 6 : 2;
  // The zeros stand for components the text leaves out: a date-time text holding just a date gets
  // midnight.
  int64_t value[7] = {0, 0, 0, 0, 0, 0, 0};
  bool present[7] = {false, false, false, false, false, false, false};
  int comp = first;          // the next component to fill
  bool after_component = false;  // the last thing read filled a component

  const char* p = text;
  while (*p) {
    char c = *p;
    if (c == ' ') {
      ++p;
      continue;
    }
    if (shdt_is_digit(c)) {
      int len = 0;
      uint64_t n = 0;
      while (shdt_is_digit(p[len])) {
        if (len + 1 >= kMaxRun) return SHDT_BAD_SYNTAX;
        n = n * 10 + static_cast<uint64_t>(p[len] - '0');  // at most 18 digits: no overflow
        ++len;
      }
      p += len;
      if (comp > last) return SHDT_BAD_SYNTAX;
      // This must come before role(comp) is asked, so that "2024" in "2024-03-05" is taken as the
      // year whatever the profile says.
      if (comp == 0 && len == 4) {  // a leading four-digit year: year, month, day
        order[0] = kYear, order[1] = kMonth, order[2] = kDay;
      }
      switch (role(comp)) {
        case kMonth:
          if (n < 1 || n > 12) return SHDT_BAD_MONTH;
          value[comp] = static_cast<int64_t>(n) - 1;
          break;
        case kDay:
          if (n < 1 || n > 31) return SHDT_BAD_DAY;
          value[comp] = static_cast<int64_t>(n);
          break;
        case kYear:
          if (len != 2 && len != 4) return SHDT_BAD_YEAR;
          // Two digits are placed in 1950-2049: 49 becomes 2049 and 50 becomes 1950.
          value[comp] = len == 2 ? (n < 50 ? 2000 + static_cast<int64_t>(n)
                                           : 1900 + static_cast<int64_t>(n))
                                 : static_cast<int64_t>(n);
          break;
        case kHour:
          if (n > 23) return SHDT_BAD_HOUR;
          value[comp] = static_cast<int64_t>(n);
          break;
        case kMinute:
          if (n > 59) return SHDT_BAD_MINUTE;
          value[comp] = static_cast<int64_t>(n);
          break;
        case kSecond:
          if (n > 59) return SHDT_BAD_SECOND;
          value[comp] = static_cast<int64_t>(n);
          break;
        case kFraction: {
          if (len > 6) return SHDT_BAD_FRACTION;
          int64_t v = static_cast<int64_t>(n);
          // Scales the digits to microseconds by their number: "5" becomes 500000 and "050"
          // becomes 50000.
          for (int i = len; i < 6; ++i) v *= 10;
          value[comp] = v;
          break;
        }
      }
      present[comp] = true;
      ++comp;
      after_component = true;
      continue;
    }
    if (shdt_is_letter(c)) {
      // Holds 18 letters and the NUL; the loop refuses a longer word before it could overrun.
      char word[kMaxRun];
      int len = 0;
      while (shdt_is_letter(p[len])) {
        if (len + 1 >= kMaxRun) return SHDT_BAD_SYNTAX;
        word[len] = shdt_upper(p[len]);
        ++len;
      }
      word[len] = 0;
      p += len;
      bool am = strcmp(word, "AM") == 0, pm = strcmp(word, "PM") == 0;
      if (am || pm) {
        // The marker corrects an hour already read, so it cannot come first. 12 AM becomes 0, 12
        // PM stays 12, 3 PM becomes 15, and 13 PM would be 25 and is refused.
        if (!present[kHour]) return SHDT_BAD_SYNTAX;
        int64_t& hour = value[kHour];
        if (am) {
          if (hour == 12) hour = 0;
          else if (hour == 0 && !(present[kMinute] && value[kMinute] > 0)) return SHDT_BAD_HOUR;
        } else if (hour != 12) {
          hour += 12;
          if (hour >= 24) return SHDT_BAD_HOUR;
        }
        comp = last + 1;  // nothing may follow but separators
        after_component = true;
        continue;
      }
      // A month name is accepted just where the order expects the month: with day-month-year, "5
      // March 2024" parses and "March 5, 2024" does not.
      if (comp > 2 || role(comp) != kMonth) return SHDT_BAD_SYNTAX;
      int month = shdt_month_lookup(word);
      if (month < 0) return SHDT_BAD_SYNTAX;
      // The period of a form such as "Jan." belongs to the name, so a separator may still follow
      // it.
      if (len == 3 && *p == '.') ++p;
      value[comp] = month;
      present[comp] = true;
      ++comp;
      after_component = true;
      continue;
    }
    // One separator may follow a component, and spaces do not change that: "1//2024" fails, and so
    // does a text that begins with a separator.
    if ((c == '-' || c == '/' || c == ',' || c == '.' || c == ':') && after_component) {
      after_component = false;
      ++p;
      continue;
    }
    return SHDT_BAD_SYNTAX;
  }

  // Where each role landed.
  int at[7];
  // Turns position-to-role into role-to-position: for day-month-year, at[kDay] is 0, at[kMonth] is
  // 1 and at[kYear] is 2.
  for (int i = 0; i < 3; ++i) at[order[i]] = i;
  for (int i = 3; i < 7; ++i) at[i] = i;
  if (type == SHDT_PARSE_TIME) {
    if (!present[kHour]) return SHDT_BAD_SYNTAX;
  } else {
    if (!present[at[kMonth]] || !present[at[kDay]] || !present[at[kYear]]) return SHDT_BAD_SYNTAX;
    int64_t year = value[at[kYear]];
    int month = static_cast<int>(value[at[kMonth]]);
    // The month's length can be tested no earlier, as the year may come last: 29 February 2023
    // passes the 1-31 test above and is refused here.
    if (value[at[kDay]] > shdt_month_length(year, month)) return SHDT_BAD_DAY;
    if (year > 9999) return SHDT_BAD_YEAR;
  }

  // Starting from the caller's value keeps the fields that are not parsed: month and day for a
  // time, minutes and seconds for a date alone.
  ShDateTime r = *out;
  if (type != SHDT_PARSE_TIME) {
    r.year = static_cast<int16_t>(value[at[kYear]] - 1900);
    r.month = static_cast<uint8_t>(value[at[kMonth]]);
    r.day = static_cast<uint8_t>(value[at[kDay]]);
  } else {
    r.year = SHDT_NO_DATE;
  }
  if (type == SHDT_PARSE_DATEONLY) {
    r.hour = SHDT_NO_TIME;
  } else {
    r.hour = static_cast<int8_t>(value[kHour]);
    r.minute = static_cast<uint8_t>(value[kMinute]);
    r.second = static_cast<uint8_t>(value[kSecond]);
    r.microseconds = static_cast<int32_t>(value[kFraction]);
  }
  *out = r;
  return SHDT_OK;
}

}  // namespace

extern "C" {

// Whole days from b to a, whatever the times of day: 1 March 2024 against 28 February 2024 gives
// 2.
int32_t SHDTDIFFDATE(const ShDateTime* a, const ShDateTime* b) {
  return static_cast<int32_t>(shdt_day_number(a) - shdt_day_number(b));
}

// Seconds from b to a within one day. Dates and microseconds do not count, so 01:00:00 against
// 23:00:00 gives -79200.
int32_t SHDTDIFFTIME(const ShDateTime* a, const ShDateTime* b) {
  return (a->hour - b->hour) * 3600 + (a->minute - b->minute) * 60 + (a->second - b->second);
}

// Takes the full year and month 1-12 and converts them to the stored offset from 1900 and month
// 0-11. Nothing is range-checked; values are just narrowed to their fields.
void SHDTBUILDTIME(ShDateTime* out, int16_t year, int16_t month, int16_t day, int16_t hour,
                   int16_t minute, int16_t second, int32_t microseconds) {
  out->microseconds = microseconds;
  out->year = static_cast<int16_t>(year - 1900);
  out->month = static_cast<uint8_t>(month - 1);
  out->day = static_cast<uint8_t>(day);
  out->hour = static_cast<int8_t>(hour);
  out->minute = static_cast<uint8_t>(minute);
  out->second = static_cast<uint8_t>(second);
}

// Returns 0 for Sunday to 6 for Saturday, the order of the day-name tables used in date
// formatting.
int16_t SHDTDAYOFWEEK(const ShDateTime* value) {
  // 1 January 1899 was a Sunday.
  const int64_t sunday = shdt_days_before_year(1899);
  int64_t d = (shdt_day_number(value) - sunday) % 7;
  // The remainder is negative before 1899: 31 December 1898 gives -1, which becomes 6, Saturday.
  return static_cast<int16_t>(d < 0 ? d + 7 : d);
}

void SHDTNOW(ShDateTime* out) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);  // one reading for seconds and milliseconds
  time_t secs = ts.tv_sec;
  struct tm tm;
  localtime_r(&secs, &tm);
  // Cut to whole milliseconds: 123456789 ns is stored as 123000.
  out->microseconds = static_cast<int32_t>(ts.tv_nsec / 1000000) * 1000;
  // struct tm already counts years from 1900 and months from 0, as ShDateTime does, so neither is
  // adjusted.
  out->year = static_cast<int16_t>(tm.tm_year);
  out->month = static_cast<uint8_t>(tm.tm_mon);
  out->day = static_cast<uint8_t>(tm.tm_mday);
  out->hour = static_cast<int8_t>(tm.tm_hour);
  out->minute = static_cast<uint8_t>(tm.tm_min);
  out->second = static_cast<uint8_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);  // a leap second
}

void SHDTRELATIVEDATE(ShDateTime* out, const ShDateTime* in, int32_t days) {
  if (!out || !in) return;
  // The copy carries the time of day over unchanged and lets out and in be the same object.
  ShDateTime r = *in;
  int64_t year;
  int month, day;
  shdt_from_day_number(shdt_day_number(in) + days, &year, &month, &day);
  r.year = static_cast<int16_t>(static_cast<uint16_t>(year - 1900));  // wraps as 16 bits do
  r.month = static_cast<uint8_t>(month);
  r.day = static_cast<uint8_t>(day);
  *out = r;
}

// Both texts come from one reading of the clock, so they agree even around midnight. Either
// pointer may be null. Each buffer needs 12 bytes, for up to 11 characters and the NUL, and holds
// an empty text when its mask does not compile.
void SHDTSTRING(char* date_text, char* time_text) {
  ShDateTime now;
  SHDTNOW(&now);
  uint8_t mask[39];
  if (date_text) {
    date_text[0] = 0;
    if (SHFORMATCMPLDATETIMEMASK(mask, "[SHORTDATE]", sizeof mask) == 0)
      SHFORMATDATETIME(date_text, 11, mask, &now, 0);
  }
  if (time_text) {
    time_text[0] = 0;
    if (SHFORMATCMPLDATETIMEMASK(mask, "hh:mm:ss", sizeof mask) == 0)
      SHFORMATDATETIME(time_text, 11, mask, &now, 0);
  }
}

uint16_t SHDTPARSE(ShDateTime* out, const char* text, int16_t type) {
  if (!out || !text) return SHDT_BAD_SYNTAX;
  return shdt_parse(out, text, type);
}

}  // extern "C"
