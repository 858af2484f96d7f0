// Date/time type operations: the operation records of date/time (13), time
// (14) and type 17 (the host form of broken-down DateParts), and the text
// host forms that the date stamp (6) shares with them.
//
// Value data of all three: a shared block of 10 bytes, a 16-bit reference
// count then a Timestamp (calendar.h).  A value never points into a page.
// A time value holds the minutes within the day (day 0).
//
// Stored image (8 bytes, little-endian):
//   type            bytes 0-3                              bytes 4-7
//   date/time (13)  the date stamp of the minute count     microseconds
//   time (14), 17   the minute count                       microseconds
//
// Index key (big-endian, the first n bytes; the value's length 8 returned):
//   date/time (13)  0 for minute counts below 841,518,720 (before
//                   1600-02-29), else the date stamp; then the microseconds
//   time (14), 17   the minute count; then the microseconds
// A date/time before 1600-02-29 writes only zero bytes (its 4 zero bytes,
// no microseconds) and reports more than n bytes needed, so that such keys
// tie and the row decides.
//
// Host forms: date/time and time, and the date stamp, are text (read under
// the Date_order option; written by the Timestamp_format, Time_format or
// Date_format picture); type 17 is the 14-byte DateParts record, and a value
// set from it becomes a time (year and month 0), a date stamp (no time of
// day) or a date/time.  A text that cannot be read is a conversion error.
#pragma once
#include "engine/values/calendar.h"
#include "engine/base/typeops.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const TypeOps type_ops_datetime;
extern const TypeOps type_ops_time;
extern const TypeOps type_ops_timestamp;

// The longest host text read.
#define DTT_HOST_TEXT 40

// Host text in: the bytes up to the first NUL, at most host_length and at
// most 40, read under the current Date_order into the parts.  Returns 1 when
// read; else 0 after the conversion error rule (text and target named).
int16_t dtt_host_text_in(const void* host, uint16_t host_length, DateParts* parts, const TypeOps* target);
// Host text out: the timestamp by the picture; min(f, d - 1) bytes and a NUL
// into the buffer of d bytes; returns f + 1 (d = 0: nothing written, the
// picture's length + 1).
uint16_t dtt_host_text_out(const Timestamp* t, const char* picture, void* buffer, uint16_t d);

#ifdef __cplusplus
}
#endif
