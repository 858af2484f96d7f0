// fnformat: display text of script values.  Four mask formatters, one per
// value family, compile a display mask (into a 512-byte block of the run's
// default pool, freed afterwards) and format one value into the caller's
// buffer; FN_FORMATDATA (exported by name) formats any value cell with the
// runtime's default presentation of its type.
//
// Buffers: `size` is the number of characters the buffer takes; it holds
// size + 1 bytes (the terminator may stand at position size), so a caller
// passes its buffer's size less one.  The first byte is the terminator
// before anything else: a mask the compiler refuses, or a missing text,
// leaves the empty text, and nothing is reported.
//
// Date-time values are repaired on a copy before they are shown: the zero
// value (year, month and day 0) shows day 1, i.e. 1 January 1900; an hour
// outside 0-23, a minute or second outside 0-59 or microseconds outside
// 0-999999 show the time 00:00:00.  A null value shows the mask's null form.
//
// FN_FORMATDATA by type: null (any type) "null"; int "%i"; long "%li";
// uint "%u"; ulong "%lu"; char "%c"; boolean "true"/"false"; real and
// double the double formatter with "[GENERAL]"; decimal the decimal
// formatter with "[GENERAL]"; date "[SHORTDATE]"; time "[TIME]"; datetime
// "[SHORTDATE] [TIME]"; text at most size characters.  1, or 0 with the
// empty text for any, blob, cursor, dbproc, basictype and object references.
#pragma once
#include <stdint.h>

#include "kvutil/shdate.h"
#include "ob/obgroups.h"
#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

void fn_format_decimal(RtEngineContext* engine, char* out, uint16_t size, const char* mask, const void* value,
                       int null_flag);
void fn_format_double(RtEngineContext* engine, char* out, uint16_t size, const char* mask, double value,
                      int null_flag);
void fn_format_datetime(RtEngineContext* engine, char* out, uint16_t size, const char* mask,
                        const ShDateTime* value, int null_flag);
void fn_format_string(RtEngineContext* engine, char* out, uint16_t size, const char* mask, const char* text,
                      int null_flag);

int16_t FN_FORMATDATA(RtEngineContext* engine, OtValue* value, char* out, uint16_t size);

#ifdef __cplusplus
}
#endif
