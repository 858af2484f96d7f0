// Date and time functions: ymd, today, now, date, todate, datetime, year,
// month, day, dow, hour, minute, second, dateformat, and the counting and
// moving functions days, weeks, months, years, hours, minutes, seconds.
//
// Date stamps (6) hold a minute count inline; date/time (13) and time (14)
// values a Timestamp (calendar.h).  A counting function takes one date
// (its count from day 0), two dates (the count from the first to the
// second), or a date/time or time and a number (the value moved by that
// many units).  One evaluate routine per function tells the three forms by
// its arguments, so every signature of its list shares it.
//
// Moving by months or years keeps the day of the month, brought back to the
// month's last day when the month is shorter.  Hours between two dates are
// the minutes between them divided by 60, truncated toward zero.  A ymd
// whose year falls outside 0-9999 after the month is brought into 1-12 is
// NULL.  Every count is computed in 32-bit unsigned or 64-bit arithmetic,
// so nothing overflows undefined.
#pragma once
#include <stdint.h>

#include "engine/values/calendar.h"
#include "engine/values/exprbind.h"

#ifdef __cplusplus
extern "C" {
#endif

// The minute count of a date stamp, date/time or time value.
uint32_t fdate_minutes(const Value* v);
// The Timestamp of such a value (a date stamp with 0 microseconds).
void fdate_timestamp(const Value* v, Timestamp* t);
// The node's date/time or time result.
void fdate_set_timestamp(Value* node, const Timestamp* t);
// Months added, the day kept within the month.
uint32_t fdate_add_months(uint32_t minutes, int32_t months);

void fdate_ymd(Value* node);
void fdate_today(Value* node);
void fdate_now(Value* node);
void fdate_date(Value* node);
void fdate_copy(Value* node);
void fdate_year(Value* node);
void fdate_month(Value* node);
void fdate_day(Value* node);
void fdate_dow(Value* node);
void fdate_hour(Value* node);
void fdate_minute(Value* node);
void fdate_second(Value* node);
void fdate_dateformat(Value* node);
void fdate_days(Value* node);
void fdate_weeks(Value* node);
void fdate_months(Value* node);
void fdate_years(Value* node);
void fdate_hours(Value* node);
void fdate_minutes_of(Value* node);
void fdate_seconds(Value* node);

#ifdef __cplusplus
}
#endif
