// smcomp: the comparison opcodes (EQ, NE, GT, LT, GE, LE for every value
// type and for values taken from Any variables) and the comparisons of
// texts, blobs, dates and times that the array and object comparisons use.
//
// Every comparison follows the two-operand protocol (semfuncs/smarith.h) and
// gives a boolean: flags 0x0480 (null bit added when either operand is
// null), type 7, data 1 when the relation holds between the left and the
// right operand, else 0.
//   int, bool, char, enum   signed 16-bit        uint   unsigned 16-bit
//   long                    signed 32-bit        ulong  unsigned 32-bit
//   real, double            exact                decimal  the decimal module
//   string                  byte order (unsigned bytes; a prefix is less)
//   blob (EQ, NE)           lengths and bytes
//   date                    days               time  whole seconds
//   datetime                days, then whole seconds
// SM_EQ_STRING and SM_NE_STRING have two operand words: the first nonzero
// releases the right operand's owned string, the second the left's (also
// when the result is null).  No other typed comparison releases anything.
//
// ANY: two numeric types compare in their common type (OT_MATH_TYPE_CONVERT);
// otherwise the types must be equal, else 540 "Mismatched ANY data types in
// expression: %s, %s".  Strings, dates, times, datetimes (all relations) and
// blobs (EQ, NE) compare as their typed rows and release the blocks the
// runtime made for them when the result is not null; chars order by their
// codes; EQ and NE of any other type compare a 16-bit inline value's words
// or an object reference's 32 bits.  A pair that no rule covers, and a
// continued 540, give a null boolean.
#pragma once
#include "kvutil/shdate.h"
#include "ob/obgroups.h"

#ifdef __cplusplus
extern "C" {
#endif

// Typed operands are trusted for their type, but never read through a
// pointer they do not hold: an operand of another type (damaged code) is an
// internal failure (560, the execution ends), never a wild read.
// The text of a value typed as a string: its text (a constant read in its
// pool, a missing block the empty text); a char (an Any value converted to
// string keeps its char) reads as its one-character text, made in buf.
// Null when the value is neither a string held behind a pointer nor a char.
const char* sm_value_text(ObContext* ob, OtValue* v, char buf[2]);
// The block of a blob, date, time or datetime value (null when it has
// none); *ok is 0 when the value is not of that type behind a pointer.
const void* sm_value_block(ObContext* ob, OtValue* v, uint16_t type, int* ok);

// Byte order of two texts: negative, 0, positive.  A null pointer reads as
// the empty text.
int sm_compare_text(const char* a, const char* b);
// 1 when two blobs (a 32-bit length, then the bytes) hold the same bytes;
// a null pointer is an empty blob.
int sm_blobs_equal(const void* a, const void* b);
// Days, whole seconds, or days then whole seconds between two date-time
// records by value type (12, 13, 14): negative, 0, positive as a is less,
// equal, greater.  A null pointer is less than any record.
int32_t sm_compare_datetime(uint16_t type, const ShDateTime* a, const ShDateTime* b);

#ifdef __cplusplus
}
#endif
