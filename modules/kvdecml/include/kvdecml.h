// kvdecml: exact base-10 arithmetic on the runtime's 16-byte decimal.
//
// The runtime never looks into a decimal: it copies the 16 bytes whole and
// reaches this module by ordinal (LoadLibrary("KVDECML.DLL"), GetProcAddress
// by ordinal).  Decimals and texts pass by pointer, integers by value; an out
// decimal may be one of the inputs.
//
// The 16-byte decimal (KvDecimal); stored byte order swaps each of the first
// seven words and leaves the last two bytes:
//
//   off size field
//   0   14   coefficient C: seven little-endian 16-bit words, least
//            significant word first (a 112-bit unsigned integer)
//   14  1    scale s: number of decimal places
//   15  1    sign: 0x80 negative, 0 positive
//
//   value = (sign ? -1 : 1) x C x 10^-s
//
// Rules of every result this module writes:
// - Precision: C < 10^33 (33 significant digits).  Scale: 0 <= s <= 33.
//   Zero is never negative.  Inputs are read as they stand (any 112-bit C,
//   any scale byte, bit 7 of the sign byte), so a damaged decimal gives a
//   result, never a fault.
// - Fitting: an exact result is kept at its natural scale (add, subtract,
//   remainder: the larger scale of the operands; multiply: the sum of the
//   scales) when that is at most 33 and C has at most 33 digits; otherwise
//   it is rounded to the largest scale at which it has at most 33 digits.
// - Rounding: half away from zero, everywhere (truncation only in ordinal 32).
// - Overflow: a result whose integer part needs more than 33 digits is
//   refused: out becomes the largest decimal of that sign (33 nines, scale 0)
//   and the entry returns null.
// - Division: the quotient at scale 33, or with fewer places so that C has
//   at most 33 digits; an exact quotient then drops trailing zeros down to
//   the scale of the dividend less that of the divisor (not below 0).
// - Power: an integer exponent gives the exact power fitted as above (a
//   negative one divides 1 by it as above); any other exponent is computed
//   as exp(y ln x) with some 70 digits of working precision and fitted to 33
//   digits.  0^0 is 1.
// - Text (ordinal 3): an optional '-', the integer digits (at least "0") and,
//   for s > 0, '.' and exactly s fraction digits: at most 36 characters and
//   the NUL.  Text read (ordinal 2): blanks, an optional sign, digits with
//   an optional '.', at least one digit, an optional exponent (e or E, a
//   sign, digits), blanks; fitted at the scale the text writes (0 when the
//   exponent makes it negative).
// - From double or real: the shortest digits that read back as the same
//   value (17 and 9 significant digits at most), at the scale those digits
//   need (0.1 has scale 1, 100.0 scale 0), fitted as above; NaN and
//   infinities are refused (out zero, null).  To double or real: the
//   correctly rounded nearest value.
// - To integers: the integer part (toward zero), two's complement, kept to
//   the low 16 or 32 bits (as an int read from a long keeps its low 16 bits).
// - Refusal: an entry that returns a decimal pointer returns out, or null
//   when it refuses; a refused result is zero unless overflow saturated it.
//   A null argument pointer is refused without writing anything.
//
// Ordinals (exported names in brackets); "-> out" means the out pointer, or
// null when refused:
//
//   2  text to decimal [KVDEC_FROM_TEXT] (out, text) -> out; null for a text
//      that is no number or overflows
//   3  decimal to text [KVDEC_TO_TEXT] (out text buffer of 37+ bytes, a) -> out
//   4  add [KVDEC_ADD] (out, a, b) -> out, out = a + b
//   5  subtract [KVDEC_SUB] (out, a, b) -> out, out = a - b
//   6  multiply [KVDEC_MUL] (out, a, b) -> out, out = a x b
//   11 remainder [KVDEC_REMAINDER] (out, dividend, divisor) -> out; the sign
//      of the dividend (truncating division); null for a zero divisor
//   12 from long [KVDEC_FROM_LONG] (out, int32 value) -> out
//   13 to int [KVDEC_TO_INT] (int16 out pointer, a) -> out pointer
//   14 compare [KVDEC_COMPARE] (a, b) -> int16: -1, 0, 1 as a <, =, > b
//   17 power [KVDEC_POWER] (out, base, exponent) -> out; null for a negative
//      base with a non-integer exponent, or a zero base with a negative one
//   18 from int [KVDEC_FROM_INT] (out, int16 value) -> out
//   19 to uint [KVDEC_TO_UINT] (uint16 out pointer, a) -> out pointer
//   21 from double [KVDEC_FROM_DOUBLE] (out, pointer to double) -> out
//   22 from uint [KVDEC_FROM_UINT] (out, uint16 value) -> out
//   23 from real [KVDEC_FROM_REAL] (out, pointer to 4-byte real) -> out
//   24 from ulong [KVDEC_FROM_ULONG] (out, uint32 value) -> out
//   25 to long [KVDEC_TO_LONG] (int32 out pointer, a) -> out pointer
//   26 to double [KVDEC_TO_DOUBLE] (double out pointer, a) -> out pointer
//   27 to real [KVDEC_TO_REAL] (4-byte real out pointer, a) -> out pointer
//   28 to ulong [KVDEC_TO_ULONG] (uint32 out pointer, a) -> out pointer
//   29 zero [KVDEC_ZERO] (out) -> out; 0 at scale 0
//   30 negate [KVDEC_NEGATE] (out, a) -> out, out = -a
//   31 round to places [KVDEC_ROUND] (out, a, int16 places) -> out; half away
//      from zero to exactly that many places (0-33; more counts as 33; when
//      the integer digits leave no room, as many as fit); negative places
//      round to tens, hundreds... at scale 0
//   32 truncate to places [KVDEC_TRUNCATE] (int16 places, a, out) -> out; as
//      31 but toward zero (note the argument order)
//   33 divide [KVDEC_DIV] (out, a, b) -> out, out = a / b; null for b = 0
//   34 scale [KVDEC_SCALE] (a) -> int16: the number of decimal places of a
//   35 absolute value [KVDEC_ABS] (out, a) -> out, out = |a|
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct KvDecimal {
  uint16_t coefficient[7];  // little-endian words of C, least significant first
  uint8_t scale;            // decimal places, 0-33
  uint8_t sign;             // 0x80 negative, 0 positive
} KvDecimal;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(KvDecimal) == 16, "KvDecimal is 16 bytes");
static_assert(offsetof(KvDecimal, coefficient) == 0 && offsetof(KvDecimal, scale) == 14 &&
                  offsetof(KvDecimal, sign) == 15,
              "KvDecimal layout");
#endif

#define KVDEC_PRECISION 33  // significant digits
#define KVDEC_MAX_SCALE 33  // decimal places
#define KVDEC_NEGATIVE 0x80
#define KVDEC_TEXT_SIZE 37  // the longest text of ordinal 3 with its NUL

enum {
  KVDEC_ORD_FROM_TEXT = 2,
  KVDEC_ORD_TO_TEXT = 3,
  KVDEC_ORD_ADD = 4,
  KVDEC_ORD_SUB = 5,
  KVDEC_ORD_MUL = 6,
  KVDEC_ORD_REMAINDER = 11,
  KVDEC_ORD_FROM_LONG = 12,
  KVDEC_ORD_TO_INT = 13,
  KVDEC_ORD_COMPARE = 14,
  KVDEC_ORD_POWER = 17,
  KVDEC_ORD_FROM_INT = 18,
  KVDEC_ORD_TO_UINT = 19,
  KVDEC_ORD_FROM_DOUBLE = 21,
  KVDEC_ORD_FROM_UINT = 22,
  KVDEC_ORD_FROM_REAL = 23,
  KVDEC_ORD_FROM_ULONG = 24,
  KVDEC_ORD_TO_LONG = 25,
  KVDEC_ORD_TO_DOUBLE = 26,
  KVDEC_ORD_TO_REAL = 27,
  KVDEC_ORD_TO_ULONG = 28,
  KVDEC_ORD_ZERO = 29,
  KVDEC_ORD_NEGATE = 30,
  KVDEC_ORD_ROUND = 31,
  KVDEC_ORD_TRUNCATE = 32,
  KVDEC_ORD_DIV = 33,
  KVDEC_ORD_SCALE = 34,
  KVDEC_ORD_ABS = 35
};

KvDecimal* KVDEC_FROM_TEXT(KvDecimal* out, const char* text);
char* KVDEC_TO_TEXT(char* out, const KvDecimal* a);
KvDecimal* KVDEC_ADD(KvDecimal* out, const KvDecimal* a, const KvDecimal* b);
KvDecimal* KVDEC_SUB(KvDecimal* out, const KvDecimal* a, const KvDecimal* b);
KvDecimal* KVDEC_MUL(KvDecimal* out, const KvDecimal* a, const KvDecimal* b);
KvDecimal* KVDEC_REMAINDER(KvDecimal* out, const KvDecimal* a, const KvDecimal* b);
KvDecimal* KVDEC_FROM_LONG(KvDecimal* out, int32_t value);
int16_t* KVDEC_TO_INT(int16_t* out, const KvDecimal* a);
int16_t KVDEC_COMPARE(const KvDecimal* a, const KvDecimal* b);
KvDecimal* KVDEC_POWER(KvDecimal* out, const KvDecimal* base, const KvDecimal* exponent);
KvDecimal* KVDEC_FROM_INT(KvDecimal* out, int16_t value);
uint16_t* KVDEC_TO_UINT(uint16_t* out, const KvDecimal* a);
KvDecimal* KVDEC_FROM_DOUBLE(KvDecimal* out, const double* value);
KvDecimal* KVDEC_FROM_UINT(KvDecimal* out, uint16_t value);
KvDecimal* KVDEC_FROM_REAL(KvDecimal* out, const float* value);
KvDecimal* KVDEC_FROM_ULONG(KvDecimal* out, uint32_t value);
int32_t* KVDEC_TO_LONG(int32_t* out, const KvDecimal* a);
double* KVDEC_TO_DOUBLE(double* out, const KvDecimal* a);
float* KVDEC_TO_REAL(float* out, const KvDecimal* a);
uint32_t* KVDEC_TO_ULONG(uint32_t* out, const KvDecimal* a);
KvDecimal* KVDEC_ZERO(KvDecimal* out);
KvDecimal* KVDEC_NEGATE(KvDecimal* out, const KvDecimal* a);
KvDecimal* KVDEC_ROUND(KvDecimal* out, const KvDecimal* a, int16_t places);
KvDecimal* KVDEC_TRUNCATE(int16_t places, const KvDecimal* a, KvDecimal* out);
KvDecimal* KVDEC_DIV(KvDecimal* out, const KvDecimal* a, const KvDecimal* b);
int16_t KVDEC_SCALE(const KvDecimal* a);
KvDecimal* KVDEC_ABS(KvDecimal* out, const KvDecimal* a);

#ifdef __cplusplus
}
#endif
