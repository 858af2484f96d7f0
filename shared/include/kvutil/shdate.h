// Dates and times: the runtime's one date-time value (ShDateTime), its
// arithmetic, the current date and time, and the parser that turns a user's
// text into a value by the date order of WIN.INI [intl] iDate.
//
// ShDateTime (12 bytes, packed, little-endian like every record here):
//
//   offset size field         meaning
//   0      4    microseconds  0 .. 999999 (signed 32-bit)
//   4      2    year          year less 1900 (signed); SHDT_NO_DATE (-32767,
//                             stored 0x8001) marks a value without a date
//   6      1    month         0 (January) .. 11
//   7      1    day           1 .. 31
//   8      1    hour          0 .. 23 (signed); -1 (0xFF) marks no time
//   9      1    minute        0 .. 59
//   10     1    second        0 .. 59
//   11     1    spare         not used
//
// The calendar is the proleptic Gregorian one.  Day differences, weekdays
// and relative dates are exact for every year the 16-bit year field holds;
// days before 1900 count backwards with floor division, so a date before
// 1 January 1899 (a Sunday) still gets its true weekday.
//
// The parser and SHDTNOW keep their work in library-wide buffers: not
// reentrant.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct ShDateTime {
  int32_t microseconds;  // 0 .. 999999
  int16_t year;          // year - 1900; SHDT_NO_DATE: no date
  uint8_t month;         // 0 .. 11
  uint8_t day;           // 1 .. 31
  int8_t hour;           // 0 .. 23; SHDT_NO_TIME: no time
  uint8_t minute;        // 0 .. 59
  uint8_t second;        // 0 .. 59
  uint8_t spare;         // not used
} ShDateTime;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ShDateTime) == 12, "ShDateTime is 12 bytes");
static_assert(offsetof(ShDateTime, year) == 4 && offsetof(ShDateTime, month) == 6 &&
                  offsetof(ShDateTime, day) == 7 && offsetof(ShDateTime, hour) == 8 &&
                  offsetof(ShDateTime, minute) == 9 && offsetof(ShDateTime, second) == 10 &&
                  offsetof(ShDateTime, spare) == 11,
              "ShDateTime layout");
#endif

#define SHDT_NO_DATE (-32767)  // year field of a value without a date
#define SHDT_NO_TIME (-1)      // hour field of a value without a time

// SHDTPARSE types.
enum {
  SHDT_PARSE_DATE = 0,      // a date; the time becomes 00:00:00.000000
  SHDT_PARSE_DATETIME = 1,  // a date with an optional time
  SHDT_PARSE_DATEONLY = 2,  // a date; hour becomes -1, minute/second/microseconds kept
  SHDT_PARSE_TIME = 3       // a time; year becomes -32767, month and day kept
};

// SHDTPARSE results.
enum {
  SHDT_OK = 0,
  SHDT_BAD_DAY = 1,
  SHDT_BAD_MONTH = 2,
  SHDT_BAD_SECOND = 3,
  SHDT_BAD_MINUTE = 4,
  SHDT_BAD_HOUR = 5,      // also am/pm misuse
  SHDT_BAD_SYNTAX = 6,    // bad syntax or a missing part
  SHDT_BAD_YEAR = 7,
  SHDT_BAD_FRACTION = 8
};

// Days from b's date to a's date (negative when a is earlier); times ignored.
int32_t SHDTDIFFDATE(const ShDateTime* a, const ShDateTime* b);
// Seconds: (a.hour-b.hour)*3600 + (a.minute-b.minute)*60 + (a.second-b.second).
int32_t SHDTDIFFTIME(const ShDateTime* a, const ShDateTime* b);
// Fills out with year-1900, month-1 and the rest as given; nothing checked.
void SHDTBUILDTIME(ShDateTime* out, int16_t year, int16_t month, int16_t day, int16_t hour,
                   int16_t minute, int16_t second, int32_t microseconds);
// 0 (Sunday) .. 6 (Saturday).
int16_t SHDTDAYOFWEEK(const ShDateTime* value);
// The local date and time; microseconds are the current milliseconds * 1000.
void SHDTNOW(ShDateTime* out);
// out = in moved by days (time fields copied); nothing when a pointer is null.
// out may be in.
void SHDTRELATIVEDATE(ShDateTime* out, const ShDateTime* in, int32_t days);
// Today's date by [SHORTDATE] and the time by "hh:mm:ss", at most 11
// characters each plus the NUL; either buffer (12 bytes or more) may be null.
void SHDTSTRING(char* date_text, char* time_text);
// Parses text by WIN.INI [intl] iDate into out; SHDT_OK or an error above.
// On an error out is left as it was.  A null out or text is SHDT_BAD_SYNTAX.
uint16_t SHDTPARSE(ShDateTime* out, const char* text, int16_t type);

#ifdef __cplusplus
}
#endif
