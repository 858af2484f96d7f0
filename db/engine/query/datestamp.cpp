// Minute counts of the current date and time, and their stored stamps.
#include "engine/query/datestamp.h"

#include <time.h>

// The day number of a date (proleptic Gregorian day count).
static uint32_t dt_day_number(uint32_t y, uint32_t m, uint32_t d) {
  if (y == 0) return 0;
  uint32_t e = y, mm = m;
  if (m < 3) {
    e = y - 1;
    mm = m + 12;
  }
  return (e / 100 * 146097) / 4 + ((e % 100) * 1461) / 4 + (153 * mm - 457) / 5 + d;
}

extern "C" uint32_t dt_now_minutes(void) {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  uint32_t days = dt_day_number((uint32_t)t.tm_year + 1900, (uint32_t)t.tm_mon + 1, (uint32_t)t.tm_mday);
  return days * 1440u + (uint32_t)t.tm_hour * 60u + (uint32_t)t.tm_min;
}

extern "C" uint32_t dt_stamp_to_minutes(uint32_t value) {
  if (value <= 0xF7FFFFFFu) return value + 0xCDD77180u;
  return (value & 0x07FFFFFFu) + 0xC5D7717Fu;
}
