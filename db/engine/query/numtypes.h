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
// Decimal (digit count n, sign/exponent byte: bit 7 positive or zero, bits 0-6
// the exponent with bias 64; n base-100 digits, least significant first).
// Zero is n = 0 with 0x81; the error value n = 0 with 0x80.  Until decimal
// arithmetic comes, decimals are stored and compared as they are given
// (normalised: no leading or trailing zero digit), without rounding to the
// declared precision and scale, and have no packed host form.
#pragma once
#include "engine/query/typeops.h"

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

// The decimal defaults while no option set exists: precision 30, scale 6.
#define NUM_DEFAULT_PRECISION 30
#define NUM_DEFAULT_SCALE 6

// The stored date stamp of a minute count and back.
uint32_t num_stamp_of_minutes(uint32_t minutes);
uint32_t num_minutes_of_stamp(uint32_t stamp);
// A 32-bit integer as a normalised Decimal into out (at most 7 bytes);
// returns its length (n + 2).
uint16_t num_decimal_from_long(int32_t x, uint8_t* out);
// The integer value of a Decimal; 0 without digits or above ten integer digits.
int32_t num_decimal_to_long(const uint8_t* dec);

#ifdef __cplusplus
}
#endif
