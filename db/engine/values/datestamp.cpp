// Minute counts of the current date and time, and their stored stamps.
#include "engine/base/datestamp.h"

#include "engine/values/calendar.h"

extern "C" uint32_t dt_now_minutes(void) {
  DateParts p;
  dt_now_parts(&p);
  return dt_minutes_from_parts(&p);
}

extern "C" uint32_t dt_stamp_to_minutes(uint32_t value) {
  if (value <= 0xF7FFFFFFu) return value + 0xCDD77180u;
  return (value & 0x07FFFFFFu) + 0xC5D7717Fu;
}
