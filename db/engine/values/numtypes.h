// Numeric, date stamp and record id types: the operation records of NULL and
// smallint, int, float, double, decimal and its two base100 host forms, the
// date stamp and record id.
//
// Storage of their data in a Value:
//   inline (NULL, smallint, int, float, date stamp): the 4 data bytes;
//   shared block (decimal, base100, double): a block with a 16-bit reference
//     count, then the Decimal or the 8-byte double; a value loaded from a row
//     points into the fixed page instead and holds one fix on it;
//   reference (record id): a pointer to a 5-byte RowId kept by the value's
//     creator; the operations read and write through it.
//
// Decimal (decimals.h): its declared size holds the precision in the low
// byte and the scale in the high byte (default: the current Precision and
// Scale options).  A stored image is the value rounded to the declared
// precision and scale.  Host forms: decimal (3) packed decimal of the host
// length word's precision and scale; base100 (15) the Decimal bytes; base100
// (16) the record of a 16-bit byte count m, a 16-bit sign (bit 15) and
// exponent + 16384 word, and m - 2 digits most significant first.  Host
// input that is not a number (bad nibbles, sign or exponent) is a conversion
// error; output that does not fit is status 22003 and leaves the field
// unwritten.
//
// The date stamp's host form is text (dttypes.h); its image is the stamp of
// calendar.h.  Doubles and floats never hold NaN or an infinity, and a
// negative zero is written as +0.0 into images, keys and byte streams.
#pragma once
#include "engine/base/typeops.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const TypeOps type_ops_null;
extern const TypeOps type_ops_smallint;
extern const TypeOps type_ops_int;
extern const TypeOps type_ops_decimal;
extern const TypeOps type_ops_float;
extern const TypeOps type_ops_double;
extern const TypeOps type_ops_date;
extern const TypeOps type_ops_base100;
extern const TypeOps type_ops_base100_record;
extern const TypeOps type_ops_record_id;

#ifdef __cplusplus
}
#endif
