// Display-format masks: three mask languages (date/time, numeric, string)
// compiled once into a ShCompiledMask and applied to many values.
//
// Compiling (shformat.cpp) never allocates and writes only into `out`: a
// byte is written only while fewer than `size` bytes are used (the final NUL
// included), so a mask that does not fit is error 1.  On any error out[0]
// becomes NUL (when size > 0), so a failed mask formats as an empty text and
// is never read past its buffer.  A mask text holding a byte below 32 is
// error 4: such a byte cannot stand as a literal in a compiled mask.
//
// ShCompiledMask: a NUL-terminated byte string of sections.  A section is a
// marker byte, element codes (with parameter bytes) and literal bytes (32 and
// above), and an end byte.  Digit-count parameters are stored as count + 1;
// no byte before the NUL is 0.
//
//   marker  numeric            date/time         string
//   27      positive values    -                 -
//   28      negative values    -                 -
//   29      zero               a value           a value
//   30      null value         null value        null value
//   31      fifth section      third section     third section
//   end     18                 28                5
//
// Date/time elements: 1-4 month (m, mm, mmm, mmmm), 5-8 day and weekday
// (d .. dddd), 9 yy, 10 yyyy, 11/12 hour 0-23 (h, hh), 13/14 hour 1-12 (h, hh
// before a half-day element), 15/16 minute, 17/18 second, 19 AM/PM, 20 am/pm,
// 21 A/P, 22 a/p, 23 digits 24 colour, 25 [CURRENT], 26 n fraction of the
// second with n (1-6) digits.
//
// Numeric sections begin with marker, kind (17 number, 15 percent, 16
// scientific, 14 picture) and a count byte (picture: digit positions + 1;
// otherwise the last digit run's digit count + 1).  Elements (z = zeros + 1,
// h = hashes + 1): 2/3 exponent sign after "E+"/"E-"; 5 z h integer digits
// with grouping; 6 z h without; 7 z h fraction digits; 9 decimal separator;
// 10 digits 11 colour; 12 [ENGLISH]; 13 [GENERAL]; 19/20/21 z h scientific
// integer (grouped, plain) and fraction digits; 22 z h exponent digits; 23 z h
// picture digit positions.  A digit run of more than 254 digits, or a picture
// of more than 254 digit positions, is error 1.  Numeric mask texts of 1000
// characters or more, and currency insertions that would not fit in the
// 1000-byte working copy, are error 1.
//
// String elements: 1 one character ('@'), 2 the whole text ([GENERAL]),
// 3 digits 4 colour.  An unfinished "[..." is error 7 in every language.
//
// Date/time masks expand [SHORTDATE] (and [GENERAL]), [LONGDATE] and [TIME]
// from WIN.INI [intl] sShortDate, sLongDate and sTime when compiled.  The
// expanded text is compiled on its own: it may not name SHORTDATE, LONGDATE,
// TIME or GENERAL (error 5) and may hold one section only (error 3).
//
// Formatting (shfmtval.cpp): `size` is the most characters written; the
// buffer holds size + 1 bytes; a text that does not fit is cut and always
// NUL-terminated.  `type` 1 takes the null section (marker 30), 2 the
// fifth/third section (31), any other value the value's section.  Every
// formatter returns the colour of the last colour element of the chosen
// section (0 when none).  Formatters walk the sections element by element
// and stop at a NUL as well as at the end byte.
//
// Number choices:
// - A negative value shown in any section but the negative one (28) carries
//   its minus sign: written once, in front of the first digits (or the first
//   decimal separator or picture digit position) of the section, or by
//   [GENERAL].  The negative section is shown as the user wrote it, so
//   "#;(#)" shows -5 as "(5)".
// - A number with more integer digits than a picture section has digit
//   positions fills every position with '#' (the literals stay), e.g.
//   12345678901 under "(###) ###-####" shows "(###) ###-####".
// - A double's digits are its "%.15e" digits (16 significant); a 16-digit
//   string ending in 99 or 01 is rounded to 15 digits.  Rounding to places
//   is half away from zero: floor(nextafter(y + 0.5, +inf)) for y >= 0 and
//   ceil(nextafter(y - 0.5, -inf)) below, with y = value * 10^places.  A
//   NaN or infinite double gives an empty text.
// - A decimal (16 bytes, the kvdecml decimal) is handled by kvdecml, loaded
//   as "KVDECML.DLL" on first use; without it SHFORMATDECIMAL gives an empty
//   text.  A null decimal pointer counts as zero.
#pragma once
#include <stdint.h>

#include "kvutil/shdate.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t ShCompiledMask;  // first byte of a compiled mask

// Compiler results (texts from SHFORMATERRORSTRING).
enum {
  SHFORMAT_OK = 0,
  SHFORMAT_TOO_LARGE = 1,
  SHFORMAT_BAD_COLOR = 2,
  SHFORMAT_TOO_MANY_SECTIONS = 3,
  SHFORMAT_BAD_CHARACTER = 4,
  SHFORMAT_UNKNOWN_KEY = 5,
  SHFORMAT_TOO_MANY_PERIODS = 6,
  SHFORMAT_UNEXPECTED_END = 7,
  SHFORMAT_INVALID = 8,
  SHFORMAT_BAD_MONTH = 9,
  SHFORMAT_BAD_DAY = 10,
  SHFORMAT_BAD_YEAR = 11,
  SHFORMAT_BAD_HOUR = 12,
  SHFORMAT_BAD_SECONDS = 13,
  SHFORMAT_BAD_MINUTES = 14,
  SHFORMAT_BAD_AMPM = 15,
  SHFORMAT_BAD_FRACTION = 16
};

// Compile a mask text (null counts as empty) into out (size bytes, NUL
// included); 0 or an error code above.
uint16_t SHFORMATCMPLDATETIMEMASK(ShCompiledMask* out, const char* mask, uint16_t size);
uint16_t SHFORMATCMPLNUMERICMASK(ShCompiledMask* out, const char* mask, uint16_t size);
uint16_t SHFORMATCMPLSTRINGMASK(ShCompiledMask* out, const char* mask, uint16_t size);
// The text of a compiler result (at most 255 characters, buffer of 256
// bytes) and its length; "Invalid format." and 0 when it cannot be loaded.
uint16_t SHFORMATERRORSTRING(char* buffer, uint16_t code);

// Formatters: out holds size + 1 bytes; mask is a compiled mask (NUL-
// terminated).  A null value is a null pointer (date-time: year -32767 and
// hour -1, so every element shows its placeholder).
int32_t SHFORMATDATETIME(char* out, uint16_t size, const ShCompiledMask* mask,
                         const ShDateTime* value, int16_t type);
int32_t SHFORMATDOUBLE(char* out, uint16_t size, const ShCompiledMask* mask, double value,
                       int16_t type);
int32_t SHFORMATDECIMAL(char* out, uint16_t size, const ShCompiledMask* mask, const void* value,
                        int16_t type);
// A null mask, or one without the chosen section, copies the text (type 0).
int32_t SHFORMATSTRING(char* out, uint16_t size, const ShCompiledMask* mask, const char* text,
                       int16_t type);

#ifdef __cplusplus
}
#endif
