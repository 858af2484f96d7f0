// Base-100 decimals: the engine's exact numeric type.
//
// A Decimal is stored in rows and keys as it is held in memory, so its bytes
// are part of the database file format:
//
//   Offset  Size  Field
//   0       1     digit count n (0 for zero and for the error value)
//   1       1     bit 7 the sign (1 positive or zero, 0 negative); bits 0-6
//                 the exponent e with bias 64
//   2       n     base-100 digits (0-99), least significant first
//
// The value is (the digits read as a base-100 integer) x 100^(e - 64).
// Normal form: no leading or trailing zero digit.  Zero is 0x00 0x81; the
// error value (overflow, division by zero, an operand without value) is
// 0x00 0x80.  Any operation with an operand whose exponent is 0 gives the
// error value.  1.5 is 0x02 0xBF 0x32 0x01.
//
// Working precision: the number of base-100 digits every result keeps
// (lower digits are cut off, not rounded): Precision / 2 + 1, set by
// dec_set_precision.  A result buffer must hold DEC_MAX_BYTES.
//
// Packed decimal (host form of precision p and scale s): p / 2 + 1 bytes,
// two BCD digits a byte, most significant first, the sign in the low nibble
// of the last byte (0xC or 0xF positive, 0xD negative; written 0xC or 0xD).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEC_MAX_DIGITS 64                    // working digits at precision 126
#define DEC_MAX_BYTES (DEC_MAX_DIGITS + 2)
#define DEC_BIAS 64
#define DEC_POSITIVE 0x80
#define DEC_MIN_PRECISION 1
#define DEC_MAX_PRECISION 126

// The working precision of the arithmetic, from a Precision (clamped to
// 1-126); returns the number of base-100 digits kept.
uint16_t dec_set_precision(uint16_t precision);
uint16_t dec_working_digits(void);

// Arithmetic: result may be the same buffer as an operand.
void dec_add(uint8_t* result, const uint8_t* a, const uint8_t* b);
void dec_subtract(uint8_t* result, const uint8_t* a, const uint8_t* b);
void dec_multiply(uint8_t* result, const uint8_t* a, const uint8_t* b);
void dec_divide(uint8_t* result, const uint8_t* a, const uint8_t* b);
void dec_negate(uint8_t* result, const uint8_t* a);
// Negative, 0 or positive.
int dec_compare(const uint8_t* a, const uint8_t* b);

// The integer part (fraction cut off) into *out; returns 1 when the value is
// a number whose integer part lies in -2^31..2^31-1, else 0 with *out = 0
// (the error value does not fit; zero does).
int16_t dec_to_long(const uint8_t* a, int32_t* out);
// 1 when the exponent is not 0 and either there are no digits or the value
// is an integer of at most four base-100 digits.
int16_t dec_fits_integer(const uint8_t* a);
// Normal form of any digits and exponent (working precision applied).
void dec_normalize(uint8_t* result, const uint8_t* a);
// A 32-bit integer as a Decimal (at most 7 bytes); returns its length.
uint16_t dec_from_long(int32_t x, uint8_t* out);
// The length of a Decimal's bytes (digit count + 2).
static inline uint16_t dec_length(const uint8_t* a) { return (uint16_t)(a[0] + 2); }
static inline int16_t dec_is_error(const uint8_t* a) { return (a[1] & 0x7F) == 0; }
static inline int16_t dec_is_negative(const uint8_t* a) { return a[0] && !(a[1] & DEC_POSITIVE); }

// Reads a number: blanks, an optional sign, digits, an optional point and
// digits, an optional exponent; length 0 reads up to the NUL.  Returns the
// characters from the start to the end of the number (a text without digits
// gives zero and the count of the leading blanks).
uint16_t dec_parse(const char* text, uint16_t length, uint8_t* result);

// Writes the number in at most width characters and a NUL, with scale
// fraction digits (0: as many as it has); no rounding.  Returns the
// characters written; 0 (buffer untouched) when it does not fit.
uint16_t dec_format(const uint8_t* a, char* buffer, uint16_t width, uint16_t scale);
uint16_t dec_to_text(const uint8_t* a, char* buffer, uint16_t width);
// The number of decimal digits the formatted number has for that scale
// (integer digits, 0 for zero and numbers below 1, plus fraction digits).
uint16_t dec_digits(const uint8_t* a, uint16_t scale);
// The integer digits alone.
uint16_t dec_integer_digits(const uint8_t* a);

// Decimal rounding to precision p and scale s: half a unit of the s-th
// fraction digit added with the number's sign, then the digits beyond it
// dropped.  A number without digits or with exponent 0 is copied.  Returns 1,
// or 0 with the error value when more than p - s integer digits are left.
int16_t dec_round(uint8_t* result, const uint8_t* a, uint16_t precision, uint16_t scale);

// Packed decimal of precision p and scale s.  Reading: 1, or 0 with the error
// value for a nibble A-F among the digits or a bad sign nibble.  Writing
// (precision/2 + 1 bytes): 1, or 0 with nothing written when the number
// (already rounded to p and s) is the error value or has digits outside the
// field.
int16_t dec_from_packed(uint8_t* result, const uint8_t* packed, uint8_t precision, uint8_t scale);
int16_t dec_to_packed(const uint8_t* a, uint8_t* packed, uint8_t precision, uint8_t scale);

#ifdef __cplusplus
}
#endif
