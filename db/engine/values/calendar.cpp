// Calendar, timestamps and date/time text (see calendar.h).
#include "engine/values/calendar.h"

#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include "engine/values/collation.h"

namespace {

// February holds 29 here; dt_parse lowers it to 28 for a year that is not a leap year.
const uint8_t kMonthLength[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool leap(uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Names, lower case; the accented letters in the OEM code page.
const char* const kMonths[2][12] = {
    {"january", "february", "march", "april", "may", "june", "july", "august", "september", "october",
     "november", "december"},
    {"janvier", "f\x82vrier", "mars", "avril", "mai", "juin", "juillet", "ao\x96t", "septembre", "octobre",
     "novembre", "d\x82" "cembre"},
};
// Index 0 is Sunday, the numbering that dow uses in DateParts.
const char* const kDays[2][7] = {
    {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"},
    {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"},
};

// Year, month (1-12) and day of a day number (its count from 1970-01-01 is
// the civil day count; a day number below 1 gives year 0 or earlier).
void civil_of(uint32_t day_number, int32_t* y, uint32_t* m, uint32_t* d) {
  // Counting years from 1 March puts the leap day last, so month lengths before it never shift.
  // Day 719469 gives z = 719468, era 4, yoe 369, doy 306, mp 10: 1 January, and the year is raised
  // by one to 1970.
  int64_t z = (int64_t)day_number - 719469 + 719468;  // days since 0000-03-01
  // Division truncates towards zero, so a negative z is moved down first; day number 0 (z = -1)
  // then falls in era -1 and comes out as 29 February of year 0.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  uint32_t doe = (uint32_t)(z - era * 146097);
  uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  uint32_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = (int32_t)(yoe + era * 400) + (*m <= 2);
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return coll_is_ident_char(c) != 0; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Any beginning of a name matches and the first hit wins, English before French: "ma" is March,
// "jui" is June (juin comes before juillet). The index means the same month in both languages. The
// word must already be in lower case.
int month_match(const char* word, size_t length) {
  for (int lang = 0; lang < 2; lang++)
    for (int i = 0; i < 12; i++)
      if (strlen(kMonths[lang][i]) >= length && strncmp(kMonths[lang][i], word, length) == 0) return i;
  return -1;
}
int day_match(const char* word, size_t length) {
  for (int lang = 0; lang < 2; lang++)
    for (int i = 0; i < 7; i++)
      if (strlen(kDays[lang][i]) >= length && strncmp(kDays[lang][i], word, length) == 0) return i;
  return -1;
}

// A cursor over text that must end in a zero byte; the zero stops each scan.
struct Parser {
  const uint8_t* s;
  size_t i = 0;
  void blanks() {
    while (s[i] == ' ' || s[i] == '\t') i++;
  }
  // A 32-bit number (wrapping as 32 bits do) and its count of digits.
  uint32_t number(int* digits) {
    uint32_t v = 0;
    int n = 0;
    while (is_digit(s[i])) {
      v = v * 10u + (uint32_t)(s[i++] - '0');
      n++;
    }
    *digits = n;
    return v;
  }
  // The separator after a number or a word: a character that is neither a
  // letter nor a digit nor the end, taken with the blanks after it.
  int separator() {
    // At the end, a letter or a digit nothing is consumed and a blank is reported, so in "5pm" the
    // word is still there for the next step.
    int c = s[i];
    if (c == 0 || is_letter(c) || is_digit(c)) return ' ';
    i++;
    blanks();
    return c;
  }
};

// The digit count is kept because the value alone cannot tell year "99" (1999) from "0099" (99).
struct Stacked {
  uint32_t value;
  int digits;
};

}  // namespace

extern "C" {

// The inverse of civil_of for years from 1 on; year 0 gives 0. The month is 1-12 and is not
// checked.
uint32_t dt_day_number(uint32_t y, uint32_t m, uint32_t d) {
  if (y == 0) return 0;
  uint32_t e = y, mm = m;
  // January and February count as months 13 and 14 of the year before. For 1970-01-01: e = 1969,
  // mm = 13, and 693960 + 25202 + 306 + 1 = 719469.
  if (m < 3) {
    e = y - 1;
    mm = m + 12;
  }
  return (e / 100 * 146097) / 4 + ((e % 100) * 1461) / 4 + (153 * mm - 457) / 5 + d;
}

uint32_t dt_minutes_from_parts(const DateParts* p) {
  uint32_t day = dt_day_number(p->year, p->month + 1u, p->day);
  // day * 1440 outgrows 32 bits after day 2982616, so late years are stored as a tagged day count,
  // which has no room for the hour and minute.
  if (p->year > DT_LAST_YEAR) return DT_TAG | day;
  return day * 1440u + p->hour * 60u + p->minute;
}

void dt_parts_from_minutes(uint32_t minutes, DateParts* p) {
  memset(p, 0, sizeof *p);
  uint32_t day = dt_days_of(minutes), in_day = dt_minutes_in_day(minutes);
  int32_t y;
  uint32_t m, d;
  civil_of(day, &y, &m, &d);
  p->year = (uint16_t)(y < 0 ? 0 : y);
  p->month = (uint8_t)(m - 1);
  p->day = (uint8_t)d;
  // Day 719469 gives 719471 % 7 = 4, a Thursday.
  p->dow = (uint8_t)((day + 2) % 7);
  p->hour = (uint8_t)(in_day / 60);
  p->minute = (uint8_t)(in_day % 60);
}

void dt_timestamp_to_parts(const Timestamp* t, DateParts* p) {
  // This must come first: it clears the whole of p, seconds included.
  dt_parts_from_minutes(t->minutes, p);
  p->second = (uint8_t)(t->micro / 1000000u);
  p->micro = t->micro % 1000000u;
}

void dt_timestamp_from_parts(const DateParts* p, Timestamp* t) {
  t->minutes = dt_minutes_from_parts(p);
  t->micro = p->second * 1000000u + p->micro;
}

// Keeps micro within one minute and moves the surplus, in either direction, to minutes.
void dt_timestamp_add_micro(Timestamp* t, int64_t micro) {
  int64_t total = (int64_t)t->micro + micro;
  int64_t carry = total / DT_MINUTE_MICRO;
  total %= DT_MINUTE_MICRO;
  // The remainder takes the sign of the total, so a negative one borrows a minute: 0 plus -1
  // becomes DT_MINUTE_MICRO - 1 in the minute before.
  if (total < 0) {
    total += DT_MINUTE_MICRO;
    carry--;
  }
  t->minutes = (uint32_t)((int64_t)t->minutes + carry);
  t->micro = (uint32_t)total;
}

// Local time, with the fraction cut to hundredths: 123456 microseconds become 120000.
void dt_now_parts(DateParts* p) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t now = tv.tv_sec;
  struct tm t;
  localtime_r(&now, &t);
  memset(p, 0, sizeof *p);
  p->year = (uint16_t)(t.tm_year + 1900);
  p->month = (uint8_t)t.tm_mon;
  p->dow = (uint8_t)t.tm_wday;
  p->day = (uint8_t)t.tm_mday;
  p->hour = (uint8_t)t.tm_hour;
  p->minute = (uint8_t)t.tm_min;
  p->second = (uint8_t)t.tm_sec;
  p->micro = (uint32_t)(tv.tv_usec / 10000) * 10000u;  // hundredths
}

uint32_t dt_today_minutes(void) {
  DateParts p;
  dt_now_parts(&p);
  // Seconds and microseconds can stay, as dt_minutes_from_parts does not read them.
  p.hour = p.minute = 0;
  return dt_minutes_from_parts(&p);
}

uint32_t dt_days_of(uint32_t minutes) { return dt_is_tagged(minutes) ? minutes & ~DT_TAG : minutes / 1440u; }
uint32_t dt_minutes_in_day(uint32_t minutes) { return dt_is_tagged(minutes) ? 0 : minutes % 1440u; }

uint32_t dt_minutes_from_stamp(uint32_t stamp) {
  // This range of stamps stands for day counts: 0xC5D77180 becomes tagged day 1. Other stamps are
  // shifted by a constant, modulo 2^32.
  if (stamp >= 0xC5D77180u && stamp <= 0xCDD7717Fu) return DT_TAG | (stamp - 0xC5D7717Fu);
  return stamp + DT_STAMP_ZERO;
}

uint32_t dt_add_days(uint32_t minutes, int32_t days) {
  // The tag is masked off after the sum and set again, so a tagged value stays tagged. Negative
  // days work through unsigned wraparound in both branches.
  if (dt_is_tagged(minutes)) return DT_TAG | ((minutes + (uint32_t)days) & ~DT_TAG);
  return minutes + (uint32_t)days * 1440u;
}
uint32_t dt_add_minutes(uint32_t minutes, int32_t count) {
  // A tagged value moves by whole days only: 1439 minutes change nothing, -1441 take off one day.
  if (dt_is_tagged(minutes)) return dt_add_days(minutes, count / 1440);
  return minutes + (uint32_t)count;
}
uint32_t dt_truncate_day(uint32_t minutes) {
  return dt_is_tagged(minutes) ? minutes : minutes - minutes % 1440u;
}
int32_t dt_days_between(uint32_t a, uint32_t b) { return (int32_t)(dt_days_of(b) - dt_days_of(a)); }
// Whole weeks, cut towards zero: 13 days give 1, -13 give -1.
int32_t dt_weeks_between(uint32_t a, uint32_t b) { return dt_days_between(a, b) / 7; }
int32_t dt_minutes_between(uint32_t a, uint32_t b) { return (int32_t)(b - a); }

// Counts completed years from the earlier date to the later and then sets the sign, so swapping
// the arguments only negates the result. 2000-02-29 to 2001-02-28 is 0. The time of day is
// ignored.
int32_t dt_years_between(uint32_t a, uint32_t b) {
  bool forward = b >= a;
  DateParts e, l;
  dt_parts_from_minutes(forward ? a : b, &e);
  dt_parts_from_minutes(forward ? b : a, &l);
  int32_t n = (int32_t)l.year - e.year;
  if (l.month < e.month || (l.month == e.month && l.day < e.day)) n--;
  return forward ? n : -n;
}

int32_t dt_months_between(uint32_t a, uint32_t b) {
  bool forward = b >= a;
  DateParts e, l;
  dt_parts_from_minutes(forward ? a : b, &e);
  dt_parts_from_minutes(forward ? b : a, &l);
  int32_t n = ((int32_t)l.year * 12 + l.month) - ((int32_t)e.year * 12 + e.month);
  // A month counts only once its day is reached: 31 January to 28 February is 0, to 1 March is 1.
  if (l.day < e.day) n--;
  return forward ? n : -n;
}

// The number steps up on Sundays, where (day + 2) % 7 is 0 just as for dow.
uint32_t dt_week_number(uint32_t minutes) { return (dt_days_of(minutes) + 2) / 7; }

// Reads words and numbers in one pass. Hours, named months and the days beside them are stored at
// once; other numbers wait on a stack until the end, when their count and the order decide their
// meaning. Returns 1, or 0 for refused text, and p may then be partly filled.
int16_t dt_parse(const char* text, DateParts* p, int16_t order) {
  // Date parts missing from the text keep today's values, so "14:30" means today at that time.
  dt_now_parts(p);
  p->hour = p->minute = p->second = 0;
  p->micro = 0;
  Parser in{reinterpret_cast<const uint8_t*>(text)};
  Stacked stack[5];
  int sp = 0;
  bool hour_taken = false, day_taken = false, month_named = false, any = false;
  int year_digits = 4;
  // The newest number becomes the hour (none: refused).
  auto take_hour = [&]() {
    // An hour written with a colon is already in place; otherwise "3/4/1999 5 pm" takes the 5 off
    // the stack and leaves the three date numbers.
    if (hour_taken) return true;
    if (sp == 0) return false;
    p->hour = (uint8_t)stack[--sp].value;
    hour_taken = true;
    return true;
  };
  uint32_t hour = 0;
  for (;;) {
    in.blanks();
    int c = in.s[in.i];
    if (c == 0) break;
    any = true;
    if (is_digit(c)) {
      int digits;
      uint32_t v = in.number(&digits);
      int sep = in.separator();
      if (sep == ':') {
        if (hour_taken) return 0;
        hour_taken = true;
        hour = v;
        p->hour = (uint8_t)(v > 255 ? 255 : v);
        if (is_digit(in.s[in.i])) {
          uint32_t minute = in.number(&digits);
          // Capped rather than cut to a byte: 256 would turn into a valid 0, while 255 fails the
          // range check at the end.
          p->minute = (uint8_t)(minute > 255 ? 255 : minute);
          if (in.s[in.i] == ':' && is_digit(in.s[in.i + 1])) {
            in.i++;
            uint32_t second = in.number(&digits);
            p->second = (uint8_t)(second > 255 ? 255 : second);
            if ((in.s[in.i] == '.' || in.s[in.i] == ':') && is_digit(in.s[in.i + 1])) {
              in.i++;
              uint32_t fraction = in.number(&digits);
              // Scales the fraction to six digits: ".5" becomes 500000, ".1234567" becomes 123456.
              for (int k = digits; k < 6; k++) fraction *= 10;
              for (int k = digits; k > 6; k--) fraction /= 10;
              p->micro = fraction;
            }
          }
          in.separator();
        }
        if (hour > 255) return 0;
        continue;
      }
      if (!day_taken) p->day = 1;
      // A first number of four or more digits, with no month named yet, is read as a leading year
      // and overrides the caller's order.
      if (!month_named && sp == 0 && digits >= 4) {
        order = DT_YMD;
      } else if (month_named && !day_taken) {
        p->day = (uint8_t)(v > 255 ? 255 : v);
        day_taken = true;
        continue;
      }
      if (sp == 5) return 0;
      stack[sp++] = {v, digits};
      continue;
    }
    if (!is_letter(c)) return 0;
    char word[15];
    size_t n = 0;
    while (is_letter(in.s[in.i])) {
      // Letters past the 14th are dropped but still consumed; no name is that long, so such a word
      // cannot match.
      if (n < 14) word[n++] = lower((char)in.s[in.i]);
      in.i++;
    }
    word[n] = 0;
    in.separator();
    bool pm = strcmp(word, "pm") == 0 || strcmp(word, "p") == 0;
    bool am = strcmp(word, "am") == 0 || strcmp(word, "a") == 0;
    if (pm || am) {
      if (!take_hour()) return 0;
      // 12 pm stays 12 and 12 am becomes 0.
      if (pm && p->hour != 12) p->hour = (uint8_t)(p->hour + 12);
      if (am && p->hour == 12) p->hour = 0;
      continue;
    }
    if (n < 2) return 0;
    int m = month_match(word, n);
    if (m >= 0) {
      if (month_named) return 0;
      month_named = true;
      p->month = (uint8_t)m;
      p->day = 1;
      // In "5 march 1999" the 5 is already waiting when the month arrives. In the other orders a
      // number before the month stays on the stack.
      if (order == DT_DMY && sp > 0) {
        p->day = (uint8_t)(stack[--sp].value > 255 ? 255 : stack[sp].value);
        day_taken = true;
      }
      continue;
    }
    int d = day_match(word, n);
    if (d < 0) return 0;
    // A weekday name sets dow only; it has no part in choosing the date.
    p->dow = (uint8_t)d;
  }
  if (!any) return 0;
  auto set_year = [&](const Stacked& s) {
    p->year = (uint16_t)(s.value > 65535 ? 65535 : s.value);
    if (s.value > 65535) p->year = 0;  // out of range: refused below
    year_digits = s.digits;
  };
  if (sp == 1 && month_named) {
    set_year(stack[--sp]);
    if (!day_taken) p->day = 1;
  } else if (sp == 1) {
    Stacked s = stack[--sp];
    // Compact dates: 990305 is 5 March 1999, 19990305 the same, and four digits are year and
    // month, so 9903 is 1 March 1999. A month of 00 wraps to 255 and is refused below.
    if (s.digits == 6 || s.digits == 8) {
      p->day = (uint8_t)(s.value % 100);
      p->month = (uint8_t)((s.value / 100) % 100 - 1);
      p->year = (uint16_t)(s.value / 10000);
      year_digits = s.digits == 6 ? 2 : 4;
    } else if (s.digits == 4) {
      p->year = (uint16_t)(s.value / 100);
      p->month = (uint8_t)(s.value % 100 - 1);
      p->day = 1;
      year_digits = 2;
    } else {
      return 0;
    }
  } else if (sp >= 2) {
    // Numbers come off the stack last one first, so each order is undone from its end. "3/4/99" is
    // 4 March when the month leads and 3 April under DT_DMY; "1999/3/4" gives day 4, month 3, then
    // the year.
    if (order != DT_YMD && sp > 0) set_year(stack[--sp]);
    if (order != DT_DMY && sp > 0) {
      p->day = (uint8_t)(stack[--sp].value > 255 ? 255 : stack[sp].value);
      day_taken = true;
    }
    if (!month_named && sp > 0) {
      uint32_t mv = stack[--sp].value;
      // 12 marks an impossible month, since valid ones are 0-11.
      p->month = (uint8_t)(mv >= 1 && mv <= 12 ? mv - 1 : 12);
    }
    if (order == DT_DMY && !day_taken && sp > 0) {
      p->day = (uint8_t)(stack[--sp].value > 255 ? 255 : stack[sp].value);
      day_taken = true;
    }
    if (order == DT_YMD && sp > 0) set_year(stack[--sp]);
    if (sp > 0) return 0;
  }
  // Only years written with two digits or fewer move to the 1900s; "0099" stays year 99.
  if (p->year < 100 && year_digits <= 2) p->year = (uint16_t)(p->year + 1900);
  if (p->year < 1 || p->year > 9999 || p->month > 11 || p->hour >= 24 || p->minute >= 60) return 0;
  uint8_t length = kMonthLength[p->month];
  if (p->month == 1 && !leap(p->year)) length = 28;
  if (p->day > length) return 0;
  return 1;
}

// 0 reports refused text.
uint32_t dt_parse_minutes(const char* text, int16_t order) {
  DateParts p;
  return dt_parse(text, &p, order) ? dt_minutes_from_parts(&p) : 0;
}

// Returns the full length without the terminator, capped at 0xFFFF, even when the buffer was too
// small; the text is then cut to size - 1 characters. With size 0 nothing is written.
uint16_t dt_format(const Timestamp* t, const char* picture, char* buffer, uint16_t size) {
  DateParts p;
  dt_timestamp_to_parts(t, &p);
  bool twelve = false;
  // The whole picture is searched first because an H may stand before the A or P that makes it a
  // 12-hour value.
  for (const char* q = picture; *q; q++)
    if (*q == 'A' || *q == 'a' || *q == 'P' || *q == 'p') twelve = true;
  uint32_t total = 0;
  auto put = [&](char c) {
    if (size && total < (uint32_t)size - 1) buffer[total] = c;
    total++;
  };
  int lang = 0;
  char last_literal = ' ';
  bool second_done = false;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; };
  size_t i = 0;
  while (picture[i]) {
    char c = picture[i], u = upper(c);
    if (u == 'E' || u == 'F') {
      // E and F print nothing; they choose English or French for the month and day names after
      // them.
      lang = u == 'F';
      i++;
      continue;
    }
    if (!strchr("MDYHNSAP", u)) {
      put(c);
      last_literal = c;
      i++;
      continue;
    }
    size_t n = 0;
    while (picture[i + n] && upper(picture[i + n]) == u) n++;
    const char* run = picture + i;
    // The fraction has six digits at most; further S letters are left for the next run.
    if (u == 'S' && second_done && n > 6) n = 6;
    i += n;
    bool is_number = true;
    uint32_t number = 0;
    char name[16] = "";
    bool blank_fill = false;
    switch (u) {
      case 'M':
        // After a colon M means minutes, so "HH:MM" works without N. The colon counts until
        // another literal is copied.
        if (last_literal == ':') {
          number = p.minute;
        } else if (n <= 2) {
          number = p.month + 1u;
        } else {
          is_number = false;
          const char* full = kMonths[lang][p.month];
          size_t cut = n;
          // Four letters shorten long names to three ("apr"), but July and September keep four
          // ("juil", "sept"), and "june" fits whole.
          if (n == 4 && strlen(full) > 4 && p.month != 6 && p.month != 8) cut = 3;
          snprintf(name, sizeof name, "%.*s", (int)cut, full);
        }
        break;
      case 'D':
        if (n == 1) number = p.dow + 1u;
        else if (n == 2) number = p.day;
        else {
          is_number = false;
          snprintf(name, sizeof name, "%.*s", (int)n, kDays[lang][p.dow]);
        }
        break;
      case 'Y':
        number = n <= 2 ? p.year % 100u : p.year;
        blank_fill = n >= 3;
        break;
      case 'H':
        number = p.hour;
        if (twelve) number = p.hour > 12 ? p.hour - 12u : p.hour == 0 ? 12u : p.hour;
        break;
      case 'N': number = p.minute; break;
      case 'S':
        if (!second_done) {
          number = p.second;
          second_done = true;
        } else {
          number = p.micro;
          // Keeps the leading n digits without rounding: 123456 with two letters gives 12.
          for (size_t k = n; k < 6; k++) number /= 10;
        }
        break;
      case 'A':
        is_number = false;
        snprintf(name, sizeof name, "%.*s", (int)n, p.hour < 12 ? "am" : "pm");
        break;
      case 'P':
        if (p.hour < 12) continue;  // before noon every P letter is skipped
        is_number = false;
        snprintf(name, sizeof name, "%.*s", (int)n, "pm");
        break;
    }
    // Each letter copies the case of the picture letter at its place: "Mmm" gives "Mar".
    auto cased = [&](char ch, size_t at) {
      bool up = at < n && run[at] >= 'A' && run[at] <= 'Z';
      return up ? upper(ch) : ch;
    };
    if (!is_number) {
      for (size_t k = 0; name[k]; k++) put(cased(name[k], k));
      continue;
    }
    char digits[12];
    int nd = snprintf(digits, sizeof digits, "%lu", (unsigned long)number);
    // A number too wide for its run prints stars instead of losing digits: month 12 under a single
    // M is "*".
    if ((size_t)nd > n) {
      for (size_t k = 0; k < n; k++) put('*');
      continue;
    }
    // Filling needs the first two letters in the same case: March is "03" for "MM" but "3" for
    // "Mm". Years of three or more letters fill with blanks.
    bool fill = n >= 2 && run[0] == run[1];
    if (fill)
      for (size_t k = (size_t)nd; k < n; k++) put(blank_fill ? ' ' : '0');
    for (int k = 0; k < nd; k++) put(digits[k]);
  }
  if (size) buffer[total < size ? total : size - 1u] = 0;
  return (uint16_t)(total > 0xFFFF ? 0xFFFF : total);
}

}  // extern "C"
