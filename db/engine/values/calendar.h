// Calendar, timestamps and date/time text.
//
// Dates and times are counts of minutes: day number x 1440 + hour x 60 +
// minute, the day number of (year y, month m 1-12, day d) being, with
// e = y - 1 and m' = m + 12 when m < 3 (else e = y, m' = m):
//   (e / 100 x 146097) / 4 + ((e mod 100) x 1461) / 4 + (153 m' - 457) / 5 + d
// (a year of 0 gives 0), so 0001-01-01 is day 307 and 1970-01-01 day 719,469.
// From year 7911 on a minute count holds the day number instead, tagged by
// its top five bits (0xF8000000 | day number); such values have no time.
//
// Stored date stamp (the 4-byte image of the date type): minutes -
// 841,518,720 (modulo 2^32), so stamp 0 is 1600-02-29 00:00; a tagged day D
// is stored as D + 0xC5D7717F.  Reading: 0xC5D77180-0xCDD7717F give the
// tagged 0xF8000000 | (stamp - 0xC5D7717F); others stamp + 841,518,720.
//
// Timestamp (8 bytes):
//   0  4  minute count
//   4  4  microseconds within the minute (0 to 59,999,999)
//
// DateParts (14 bytes; the host form of client code 390):
//   0   2  year
//   2   1  month 0-11
//   3   1  day of the week, 0 = Sunday ((day number + 2) mod 7)
//   4   2  0
//   6   1  day of the month
//   7   1  hour
//   8   1  minute
//   9   1  second
//   10  4  microseconds within the second
//
// Date order (the Date_order option): 1 YMD, 2 MDY, 3 DMY.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "engine/base/datestamp.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct Timestamp {
  uint32_t minutes;
  uint32_t micro;
} Timestamp;

typedef struct DateParts {
  uint16_t year;
  uint8_t month;  // 0-11
  uint8_t dow;    // 0 = Sunday
  uint16_t zero;
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint32_t micro;
} DateParts;
#pragma pack(pop)
static_assert(sizeof(Timestamp) == 8, "timestamp");
static_assert(sizeof(DateParts) == 14 && offsetof(DateParts, day) == 6 && offsetof(DateParts, second) == 9 &&
                  offsetof(DateParts, micro) == 10,
              "date parts");

#define DT_TAG 0xF8000000u
#define DT_STAMP_ZERO 841518720u   // minute count of 1600-02-29 00:00
#define DT_LAST_YEAR 7910          // the last year of ordinary minute counts
#define DT_MINUTE_MICRO 60000000u

#define DT_YMD 1
#define DT_MDY 2
#define DT_DMY 3

static inline int dt_is_tagged(uint32_t minutes) { return (minutes & DT_TAG) == DT_TAG; }

// The day number of year y, month m (1-12), day d.
uint32_t dt_day_number(uint32_t y, uint32_t m, uint32_t d);
// The minute count of the parts (a year above 7910: the tagged day count).
uint32_t dt_minutes_from_parts(const DateParts* p);
// Date, hour and minute of a minute count (second and microseconds 0).
void dt_parts_from_minutes(uint32_t minutes, DateParts* p);
void dt_timestamp_to_parts(const Timestamp* t, DateParts* p);
// Minute count of the parts; microseconds = second x 1,000,000 + micro.
void dt_timestamp_from_parts(const DateParts* p, Timestamp* t);
// Adds microseconds, carrying whole minutes into the minute count.
void dt_timestamp_add_micro(Timestamp* t, int64_t micro);

// The system's date and time (hundredths of a second); today at 00:00.
void dt_now_parts(DateParts* p);
uint32_t dt_today_minutes(void);

// The day count (of a tagged value its day number, else minutes / 1440) and
// the minutes within the day (0 for tagged values).
uint32_t dt_days_of(uint32_t minutes);
uint32_t dt_minutes_in_day(uint32_t minutes);
// The minute count of a stored stamp (dt_stamp_to_minutes is the other way).
uint32_t dt_minutes_from_stamp(uint32_t stamp);

uint32_t dt_add_days(uint32_t minutes, int32_t days);
uint32_t dt_add_minutes(uint32_t minutes, int32_t count);
uint32_t dt_truncate_day(uint32_t minutes);
// From a to b, signed by the order of the arguments.
int32_t dt_days_between(uint32_t a, uint32_t b);
int32_t dt_weeks_between(uint32_t a, uint32_t b);
int32_t dt_minutes_between(uint32_t a, uint32_t b);
int32_t dt_years_between(uint32_t a, uint32_t b);
int32_t dt_months_between(uint32_t a, uint32_t b);
uint32_t dt_week_number(uint32_t minutes);

// Reads date/time text under a date order into the parts (which start as
// today at 00:00:00); 1 when they hold a valid date and time, else 0.
int16_t dt_parse(const char* text, DateParts* parts, int16_t order);
// The minute count of valid parts, else 0.
uint32_t dt_parse_minutes(const char* text, int16_t order);
// Writes the timestamp by a picture into the buffer: at most size - 1
// characters and a NUL (nothing when size is 0).  Returns the length of the
// whole formatted text, whatever was cut.
uint16_t dt_format(const Timestamp* t, const char* picture, char* buffer, uint16_t size);

#ifdef __cplusplus
}
#endif
