// fnnumbers: the arithmetic built-ins: Abs, Ceiling, Cos, Exp, Fact, Int,
// IntHigh, IntLow, Log, LogTen, Max, Min, Mod, Pi, Rand, Randomize, Round,
// Sign, Sin, Sqrt, Tan, Truncate (handlers fn_bi_<name>, fn/fnbuiltin.h).
//
// A numeric argument is read by its own type (int and uint 16-bit, long and
// ulong 32-bit, real widened, double, decimal through the decimal module);
// most results are doubles.  Round and Truncate compute in decimals.  Zero
// tests of reals and doubles compare the value with zero, so a denormal is
// not zero.  Errors: Mod by zero 501 (result null, the handler answers the
// error's answer); Log of zero or less, LogTen and Sqrt of a negative value
// 505 (the result is the argument, the handler answers 1).
//
// The random generator is the run's (FnContext randomSeed, 1 at the run's
// start): each draw sets seed = seed x 1103515245 + 12345 (mod 2^32) and
// yields bits 16-30 of the new seed, 0-32767.  Randomize(0) seeds with the
// low 16 bits of the tick count.
#pragma once
#include "fn/fnbuiltin.h"

#ifdef __cplusplus
extern "C" {
#endif
// One draw of the run's generator.
uint16_t fn_random_draw(RtEngineContext* engine);
#ifdef __cplusplus
}
#endif
