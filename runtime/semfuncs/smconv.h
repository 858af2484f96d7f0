// smconv: the conversion opcodes.  Each has one operand, the depth of the
// entry to convert (1 the topmost); the entry is changed in place, nothing
// is pushed or popped, and the null bit of the entry stays.
//
// Result encoding (null bit added when set):
//   int 1, uint 9, boolean 7, char 18   0x0480  16-bit value in the data word
//   long 2, ulong 10                    0x1C80  32-bit value
//   real 3                              0x0880  4-byte real
//   double 4, decimal 5                 0x0080  pointer to the entry's own
//                                               16-byte inline area
//   string 6                            0x0C80  new text owned by the entry,
//                                               or null
// Integer targets take the low 16 or 32 bits; a real or double bound for an
// integer is truncated toward zero to 32 bits (signed for int and long,
// unsigned for uint and ulong, where a negative value gives the two's
// complement of its truncated magnitude), saturating at 32 bits, NaN 0.
// Decimal conversions are the decimal module's; a null source gives
// decimal 0 and a null decimal gives 0.
//
// The ANY conversions check the run-time type: the numeric targets accept
// int, long, real, double, decimal, uint and ulong (and leave the unnamed
// numeric ids 24-26 as they are); string and char targets accept string and
// char; the other targets their own type; enum and object accept all.  A
// refused type raises 519 "Cannot convert %s in Any variable to %s" and, when
// execution continues, the entry keeps its value.  An accepted value stays
// as it is, except that a number is converted to a numeric target and a
// string bound for a char becomes its first character (a char bound for a
// string stays a char: the string operations read it as its character).
#pragma once
#include "rt/rtexec.h"

#ifdef __cplusplus
extern "C" {
#endif

// Converts a stack entry of a numeric source type to a numeric target type
// (int, uint, long, ulong, real, double, decimal) in place, reading it with
// the value readers (a double or decimal where its data points).  Other
// types leave it unchanged.
void sm_convert_number(ObContext* ob, OtStackEntry* e, uint16_t source, uint16_t target);

#ifdef __cplusplus
}
#endif
