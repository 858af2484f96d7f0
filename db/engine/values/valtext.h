// Value text: the text of a string value, the text of any value for
// messages and conversions, the text of a double, and the readers of number
// text that the conversions share.
#pragma once
#include <stdint.h>

#include "engine/base/valvec.h"

#ifdef __cplusplus
extern "C" {
#endif

// The text of a string value, NUL-terminated: the value is first made to own
// its data (type_detach); of a long value only its first 255 bytes.
const char* val_text(Value* v);
// The value as text in at most width characters and a NUL (buffer of width
// + 1): smallint and int as signed digits, decimal by dec_to_text, float and
// double by conv_double_to_text, strings by val_text cut to the width; a
// NULL value and other types give the empty text.  Returns the length.
uint16_t val_to_text(Value* v, char* buffer, uint16_t width);

// A double in at most n characters, no NUL added; 0 when it can not be
// written in the width (also for infinities and NaN).  The digits are the
// fewest (at most 17) that read back as the same double, so a text written
// at full width converts back to the very same number; the form is plain
// (1234.5, .001, 0) for decimal exponents from -4 to the width, else one
// digit, the point, the digits and E with the exponent (1.5E22, 1.E-7).
uint16_t conv_double_to_text(double x, char* buffer, uint16_t n);
// The same for a float: the fewest digits that read back as the same float.
uint16_t conv_float_to_text(float x, char* buffer, uint16_t n);

// Number text as the conversions read it: white space, an optional sign,
// digits with an optional point (double only) and exponent (double only),
// then only blanks.  An empty or all-blank text is 0.  Anything else --
// "nan", "inf", hexadecimal forms, a range error -- is refused: 0 and *out
// untouched; 1 when read.
int16_t conv_text_to_double(const char* text, double* out);
int16_t conv_text_to_long(const char* text, int32_t* out);
// Days with a fraction as a minute count: (x x 1440 + 0.5) truncated; 1, or
// 0 when that lies outside 0 to 0xF7FFFFFF (tagged values begin there).
int16_t conv_double_to_minutes(double x, uint32_t* out);
// The evaluator of the conversion of a double to a date stamp (a node of
// type date over a double argument): the minute count of the days; outside
// the range the node stays NULL (it then handles NULL itself, state flag
// 0x80, so that evaluation does not clear its NULL flag) and the conversion
// error rule applies.
void conv_eval_double_to_date(Value* node);

#ifdef __cplusplus
}
#endif
