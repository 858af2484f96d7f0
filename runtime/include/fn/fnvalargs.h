// fnvalargs: what the built-ins on values share: the run's object manager
// and storage, the result cells they hand back, and the reading of a text
// or blob argument.
//
// Result cells (OT_SET_RETURN_VAL): flags 0x0480 for 16-bit data in the
// cell (int, boolean, char), 0x1C80 for 32-bit data (long, ulong), 0x0C80
// for a block the cell owns (text, blob, date, time, datetime), each with
// 0x0100 added when the result is null.  Texts and blobs are new blocks of
// the object manager's result pool; date-time values 12-byte blocks of the
// default pool.  Every setter stores exactly one cell.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "kvutil/shdate.h"
#include "ob/obgroups.h"
#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

// A blob block: a 32-bit byte count, then the bytes (and one spare byte).
#pragma pack(push, 1)
typedef struct FnBlob {
  uint32_t count;
  uint8_t bytes[1];
} FnBlob;
#pragma pack(pop)

// The longest text a built-in builds (a count of this or more is refused).
#define FN_TEXT_LIMIT 65535u

// Result cells.
void fn_return_int(RtEngineContext* engine, uint16_t type, int16_t value, int null_flag);
void fn_return_long(RtEngineContext* engine, uint16_t type, int32_t value, int null_flag);
// A copy of n characters of text (plus the terminator).
void fn_return_text_n(RtEngineContext* engine, const char* text, size_t n, int null_flag);
void fn_return_text(RtEngineContext* engine, const char* text, int null_flag);
// A text block the caller made with fn_text_block, handed over.
void fn_return_text_block(RtEngineContext* engine, char* block, int null_flag);
// A new text block of n characters (n + 1 bytes) in the result pool.
char* fn_text_block(RtEngineContext* engine, size_t n);
// A new blob of n bytes (copied from bytes unless null: zero-filled).
void fn_return_blob(RtEngineContext* engine, const void* bytes, uint32_t n, int null_flag);
// A copy of the date-time value (the zero value for null) as the type.
void fn_return_datetime(RtEngineContext* engine, uint16_t type, const ShDateTime* value, int null_flag);
void fn_return_double(RtEngineContext* engine, double value, int null_flag);

// The next argument's text read in place (the empty text for a null or
// non-text argument, which sets *is_null for null); nothing to free.
const char* fn_arg_text(RtEngineContext* engine, uint16_t* is_null);

// An entry of the decimal module by ordinal, null when it is not there.
void* fn_decimal_entry(uint16_t ordinal);
// A double truncated toward zero to 32 bits; a magnitude of 2^31 or more
// (and NaN) gives -2147483648.
int32_t fn_double_to_long(double value);

#ifdef __cplusplus
}
#endif
