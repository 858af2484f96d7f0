// fndates: the built-ins that read and compute dates and times: Day,
// DayName, DayNumber, DaysAfter, Month, RelativeDate, Today, Year, Hour,
// Minute, Second, Now, RelativeTime, SecondsAfter (handlers fn_bi_<name>,
// fn/fnbuiltin.h), on kvutil's date-time routines.  None raises an error.
// A null argument gives 0 (Hour, Minute, Second: -1; texts: the empty text;
// dates and times: the zero value) with the null bit.  Year answers -1 for
// a year outside 1000-3000.  RelativeTime adds in 64 bits: a total of a day
// or more gives 23:59:59, a negative one 00:00:00; microseconds are dropped.
// DayName reads strings 300-306 of the library's string table.
#pragma once
#include "fn/fnbuiltin.h"
