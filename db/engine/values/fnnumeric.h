// Numeric and mathematical functions: abs, mod and remainder, sign, pi and
// the functions of the mathematics library (acos, asin, atan, atan2,
// ceiling, cos, cot, exp, floor, log, log10, sin, sqrt, tan).
//
// Signature lists (exprbind.h) are defined here: sig_abs, sig_mod (mod and
// remainder), sig_sign, sig_pi and one per library function.  A NULL
// argument gives NULL.  Integer arithmetic is exact: abs of the smallest
// smallint or int is beyond its type (NULL with status 22003, as the
// operators of exprops.h), a remainder by -1 is 0.  A library call that reports a domain or range
// error, or gives a result that is not finite, leaves the result NULL.
//
// The small value helpers the other function modules share are here too:
// the double of a value, a double result, a NULL result.
#pragma once
#include <stdint.h>

#include "engine/values/exprbind.h"

#ifdef __cplusplus
extern "C" {
#endif

// The 8-byte double of a double value.
double fnum_get_double(const Value* v);
// The node's result: the double (a value that is not finite makes it NULL).
void fnum_set_double(Value* node, double x);
// The node's data released; NULL and valid.
void fnum_set_null(Value* node);
// The node's smallint result (the upper data bytes 0).
void fnum_set_smallint(Value* node, int16_t x);
// 1 when slot i holds no argument or a NULL one.
int16_t fnum_arg_null(Value* node, uint16_t i);

// Evaluate routines.
void fnum_abs_smallint(Value* node);
void fnum_abs_int(Value* node);
void fnum_abs_float(Value* node);
void fnum_abs_double(Value* node);
void fnum_abs_decimal(Value* node);
void fnum_mod_smallint(Value* node);
void fnum_mod_int(Value* node);
void fnum_mod_decimal(Value* node);
void fnum_sign_double(Value* node);
void fnum_sign_int(Value* node);
void fnum_sign_decimal(Value* node);
void fnum_pi(Value* node);
void fnum_cot(Value* node);
void fnum_atan2(Value* node);

// The decimal remainder's size: b's with the larger scale.
Value* fnum_bind_mod_decimal(StatementContext* context, Value* node, uint8_t result);

#ifdef __cplusplus
}
#endif
