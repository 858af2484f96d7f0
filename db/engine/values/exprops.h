// Expression operators: the signature lists and descriptors of addition,
// subtraction, multiplication, division, comparison as a value, AND, OR,
// NOT, LIKE as a value, the two LIKE range bounds, the IF expression and the
// append form of concatenation.  Every descriptor takes the last signature
// when nothing fits (flags 0x02).
//
// Truth values are smallints: 1 true, 0 false, NULL neither.  Integer
// arithmetic is exact: a smallint or int result beyond its type (30000 +
// 30000 as smallints, INT_MIN / -1) is NULL with status 22003 (value out of
// range, SQLCODE -158) naming the exact result, never a wrapped value.  A
// NULL operand or a zero divisor (a double or float equal to 0.0
// of either sign, a decimal without digits) gives NULL.  A quotient or sum
// that is not finite is NULL.
//
// LIKE as a value prepares its pattern once and again only when the
// pattern's text or escape character changes.  The two range bounds of a
// pattern: lower the literal prefix before the first wildcard (the pattern
// itself when it has none), upper the least text after every text beginning
// with that prefix (see expr_like_upper_bound), compared with >= and <; a
// node without a bound is NULL (as is one of a NULL pattern).
//
// Comparison as a value: argument 1 a smallint constant mask (= 2, <> 5, < 4,
// <= 6, > 1, >= 3), arguments 2 and 3 converted to their common type; the
// value is 1 when type_compare shares a bit with the mask.
#pragma once
#include "engine/values/calendar.h"
#include "engine/values/exprbind.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EXPR_CMP_EQ 2
#define EXPR_CMP_NE 5
#define EXPR_CMP_LT 4
#define EXPR_CMP_LE 6
#define EXPR_CMP_GT 1
#define EXPR_CMP_GE 3

extern const Signature sig_add[];
extern const Signature sig_subtract[];
extern const Signature sig_multiply[];
extern const Signature sig_divide[];
extern const Signature sig_compare[];
extern const Signature sig_and[];
extern const Signature sig_or[];
extern const Signature sig_not[];
extern const Signature sig_like[];
extern const Signature sig_like_lower[];
extern const Signature sig_like_upper[];
extern const Signature sig_if[];
extern const Signature sig_append[];

extern const SignatureDescriptor desc_add;
extern const SignatureDescriptor desc_subtract;
extern const SignatureDescriptor desc_multiply;
extern const SignatureDescriptor desc_divide;
extern const SignatureDescriptor desc_compare;
extern const SignatureDescriptor desc_and;
extern const SignatureDescriptor desc_or;
extern const SignatureDescriptor desc_not;
extern const SignatureDescriptor desc_like;
extern const SignatureDescriptor desc_like_lower;
extern const SignatureDescriptor desc_like_upper;
extern const SignatureDescriptor desc_if;
extern const SignatureDescriptor desc_append;

// Decimal result sizes (declared size: precision low byte, scale high byte),
// limited by the Precision and Scale options.
uint16_t expr_decimal_limit(uint16_t precision, int16_t scale);
uint16_t expr_decimal_union(uint16_t size_a, uint16_t size_b);

// The LIKE range bounds (also the condition compiler's for a constant
// pattern).  The upper bound of a literal prefix is the least text that
// sorts after every text beginning with it under the current database's
// collation, compared with <: written to bound (at most length bytes), its
// length returned, -1 when there is none (every character of the prefix has
// the highest weight).  The prefix bounds from below (compared with >=)
// unless blank padding is on and a character sorts below the blank (such a
// text goes on to sort before the prefix itself): then 0.
int16_t expr_like_upper_bound(const uint8_t* prefix, uint16_t length, uint8_t* bound);
int16_t expr_like_has_lower_bound(void);

// Bound operator nodes (a, b bound with the descriptor; mask one of
// EXPR_CMP_*).
Value* expr_operator(StatementContext* context, const SignatureDescriptor* descriptor, Value** args,
                     uint16_t count);
Value* expr_comparison(StatementContext* context, uint16_t mask, Value* a, Value* b);
// An arithmetic operator (sig_add, sig_subtract, sig_multiply, sig_divide)
// over a and b: an approximate number (float, double) with an exact one
// (smallint, int, decimal) is computed in double, the exact operand first
// converted, so the result stays approximate and keeps its value.
Value* expr_arithmetic(StatementContext* context, const Signature* list, Value* a, Value* b);

// An integer result beyond its node's type: status 22003 naming the exact
// result (unless an error is pending); the caller makes its node NULL.
void expr_integer_overflow(int64_t exact);

// A timestamp moved by days with a fraction given as a decimal (sign -1 to
// subtract); 0 when the decimal has no value.
int16_t expr_move_by_decimal_days(Timestamp* t, const uint8_t* decimal, int16_t sign);

#ifdef __cplusplus
}
#endif
