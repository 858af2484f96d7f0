// smarith: the arithmetic opcodes (add, subtract, multiply, divide, power
// and negate for int, uint, long, ulong, decimal, real, double and any), the
// concatenation of strings and blobs, and the pieces that the conversion,
// logical and comparison families share with them: the decimal module, the
// result encoders and the two-operand protocol.
//
// Two-operand protocol: the right operand is the top entry, the left the
// one below; both are popped, the rule writes the result into the left
// entry's slot and the top is raised by one, so one result replaces them.
// The result is null when either operand is null.
//
// Result encoding (null bit 0x0100 added for a null result):
//   int 1 / uint 9 / boolean 7 / char 18   0x0480  16-bit value, first data word
//   long 2 / ulong 10                       0x1C80  32-bit value
//   real 3                                  0x0880  the 4-byte IEEE single
//   double 4 / decimal 5                    0x0080  pointer to the entry's own
//                                                   inline storage (8 / 16 bytes)
//   string 6 / blob 11                      0x0C80  owned block, or null
// Typed operands are trusted: int, uint, long, ulong and real are read from
// the data bytes, double and decimal from the entry's inline storage.
//
// Overflow of a real or double result (error 525): a double result that
// equals the double overflow mark (0x7FEFFFFFFFFFFFFB) or is not finite; a
// real product or power (computed in double) that equals the real limit
// (0x47EFFFFFDFF07035), is not finite or lies beyond the largest real; a
// real power not below the real limit; a real quotient equal to the largest
// real (0x7F7FFFFF) or not finite.  When execution continues after 525 the
// result is the mark of its type (the double mark, the largest real).  A real
// sum or difference (single precision) overflows only when it is not finite.
// A null result never raises 525: a double or a real sum is then 0.0.
//
// A divisor is zero (error 501) when it compares equal to 0.0 (so +0.0 and
// -0.0, never a tiny value); a decimal divisor when the decimal module finds
// it equal to zero.  Double division tests the divisor before the null bits.
//
// Integer arithmetic wraps on 16 or 32 bits (computed unsigned); a double
// truncated to a 32-bit integer saturates at the target's range and NaN
// gives 0.  SM_DIV_INT to SM_DIV_ULONG have no meaning in this runtime
// (integers divide as doubles through SM_DIV_ANY): they report 560 and end
// the execution.
#pragma once
#include <string.h>

#include "engine/rterror.h"
#include "ot/otdecml.h"
#include "ot/otrecs.h"
#include "rt/rtexec.h"

#ifdef __cplusplus
extern "C" {
#endif

// The decimal module's entries (ot/otdecml.h); null when it cannot be loaded.
typedef OtDecimal SmDecimal;
static inline const SmDecimal* sm_decimal(void) { return ot_decimal(); }
// Decimal zero into out (16 zero bytes when the module is missing).
void sm_dec_zero(void* out);
// The module's comparison of two decimals: negative, 0, positive.
int16_t sm_dec_compare(const void* a, const void* b);

// Marks and limits, each defined once from its bit pattern.
double sm_double_mark(void);  // 1.797693134862315e+308
double sm_real_limit(void);   // 3.4028234659999998e+38, a double
float sm_real_max(void);      // 3.4028234663852886e+38, the largest real

// A double truncated toward zero to 32 bits: signed saturates at the int32
// range; unsigned takes the two's complement of the truncated magnitude of a
// negative value (-2.7 gives 0xFFFFFFFE), the magnitude saturating at
// 0xFFFFFFFF.  NaN gives 0.
uint32_t sm_trunc_signed(double x);
uint32_t sm_trunc_unsigned(double x);

// Result encoders: flags word, type id and data of an entry (inline: every
// arithmetic and comparison handler ends in one).
static inline void sm_set_word(OtStackEntry* e, uint16_t type, uint16_t v, int null) {
  e->value.flags = (uint16_t)(OT_FLAGS_INT16 | (null ? OT_FLAG_NULL : 0));
  e->value.type = type;
  e->value.data.u32 = v;
}
static inline void sm_set_dword(OtStackEntry* e, uint16_t type, uint32_t v, int null) {
  e->value.flags = (uint16_t)(OT_FLAGS_INT32 | (null ? OT_FLAG_NULL : 0));
  e->value.type = type;
  e->value.data.u32 = v;
}
static inline void sm_set_real(OtStackEntry* e, float v, int null) {
  e->value.flags = (uint16_t)(OT_FLAGS_REAL | (null ? OT_FLAG_NULL : 0));
  e->value.type = OT_TYPE_REAL;
  e->value.data.real = v;
}
void sm_set_double(OtStackEntry* e, double v, int null);
// dec null: decimal zero.  dec may be the entry's own inline storage.
void sm_set_decimal(OtStackEntry* e, const void* dec, int null);
// A value read with the getter of a numeric type (int, uint, long, ulong,
// real, double, decimal) into a typed entry; a decimal through an allocated
// copy that is released again.
void sm_read_as(ObContext* ob, OtValue* v, uint16_t type, OtStackEntry* out);
// Moves an entry's value and inline storage; a pointer into the source's
// inline storage is turned to the target's.
void sm_move_entry(OtStackEntry* to, const OtStackEntry* from);
// The double of an entry's inline storage.
double sm_entry_double(const OtStackEntry* e);
static inline int sm_is_null(const OtValue* v) { return (v->flags & OT_FLAG_NULL) != 0; }
// An out-of-line block that the runtime made for this value (storage kind 3,
// bit 7, a pointer): only such a block is released by an operation.  A
// variable's own text pushed by value (bit 7 clear) is never released.
int sm_owns_block(const OtValue* v);
void sm_release_owned(ObContext* ob, OtValue* v);

// Error 540 / 541 with the type names (left, then right); its answer.
int16_t sm_any_mismatch(RtExecFrame* f, uint16_t left_type, uint16_t right_type);
int16_t sm_any_illegal(RtExecFrame* f, uint16_t type);

// Concatenation, used by SM_ADD_ANY and the member opcodes' SM_CAT_STRING
// and SM_CAT_BINARY.  Neither releases an operand.  Answer 1 when the result
// was written (or error 516 was continued: then a null pointer), 0 when the
// error report ends the execution.  A char operand joins as its character
// (an Any value converted to string keeps its char); an operand that is not
// a string (blob) behind a pointer is an internal failure (560, answer 0).
// Strings: out null (flags 0x0D80, null pointer) when either is null; a text
// of 60000 bytes or more with its terminator raises 516; else a new string
// block in the result sub-pool holding left, right and NUL (0x0C80, type 6).
int16_t sm_concat_strings(RtEngineContext* engine, ObContext* ob, OtValue* left, OtValue* right,
                          OtValue* out);
// Blobs: out null when either is null; sizes computed in 64 bits, a total
// that does not fit a 32-bit block raises 516; else a block of count + 5
// bytes (count, left bytes, right bytes, spare byte) in the result sub-pool
// (0x0C80, type 11).  A non-null blob without a block counts as empty.
int16_t sm_concat_blobs(RtEngineContext* engine, ObContext* ob, OtValue* left, OtValue* right,
                        OtValue* out);

#define SM_STRING_LIMIT 60000u

#ifdef __cplusplus
}

// The two-operand protocol around a rule: int16_t rule(f, left, right)
// writes the result into left and answers 1 (go on) or 0 (end).
template <int16_t (*Rule)(RtExecFrame*, OtStackEntry*, OtStackEntry*)>
inline int32_t sm_binary(RtExecFrame* f) {
  OtEvalStack& stack = f->ob->evalstack;
  OtStackEntry* right = stack.top - 1;
  OtStackEntry* left = right - 1;
  stack.top = left;
  if (!Rule(f, left, right)) return rt_end(f, 0);
  rt_push(f);
  return rt_next(f, 0);
}
#endif
