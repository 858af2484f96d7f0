// Built-in function table and signature binding.
//
// Every operator, built-in SQL function and type conversion is described by
// a list of signatures.  Binding a call node against a list chooses a
// signature, converts the arguments to its types, gives the node its result
// type and evaluate routine, and lets the signature's bind routine adjust
// the node.  This module holds the signature records, the table of the 79
// built-in functions, the conversion table, the matching and binding rules
// and the common type of two values.
//
// Signature (12 bytes, static):
//   0  1  type code of argument 1
//   1  1  type code of argument 2
//   2  1  type code of argument 3 and every later one
//   3  1  result type code (0: the bind routine decides)
//   4  4  evaluate routine (installed as the node's)
//   8  4  bind routine (null together with a null evaluate routine: a
//         placeholder that never binds)
// A list ends with a signature whose type codes are all 21 (SIG_END).  A
// type code 0 in a signature (or a NULL-typed argument) matches anything.
// Matching compares an argument's base code with a signature type: exact
// when the argument widens to it (or has its base code), compatible when
// either widens to the other.  The first exact signature is taken, but with a
// requested result type a signature of that type is taken before an exact one
// whose result only widens to it; else the last compatible one that takes
// every argument exactly (only its result differs from a requested type);
// else the last compatible one.
//
// SignatureDescriptor (6 bytes): 16-bit flags SIGD_*, list pointer.
//
// BuiltinFunction (13 bytes): name, minimum and maximum argument count
// (99: any number), signature list, flags BUILTIN_*.  BuiltinFunctions holds
// 79 entries then one with a null name.
//
// Bind routine: (context, node, result code) -> the node to use.
//
// Failures (the node is freed and the context's NULL constant returned so
// that binding continues and the first error is the one reported):
//   42W08 (SQLCODE -156)  no signature fits
//   53018 (SQLCODE -157)  no conversion between two types (their names)
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "engine/values/stmtctx.h"
#include "engine/base/typeops.h"
#include "engine/base/status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef Value* (*SignatureBind)(StatementContext* context, Value* node, uint8_t result);

#pragma pack(push, 1)
typedef struct Signature {
  uint8_t args[3];
  uint8_t result;
  ValueEval eval;
  SignatureBind bind;
} Signature;

typedef struct SignatureDescriptor {
  uint16_t flags;
  const Signature* list;
} SignatureDescriptor;

typedef struct BuiltinFunction {
  const char* name;
  uint16_t min_args;
  uint16_t max_args;
  const Signature* list;
  uint8_t flags;
} BuiltinFunction;
#pragma pack(pop)
static_assert(sizeof(Signature) == 12 && offsetof(Signature, eval) == 4 && offsetof(Signature, bind) == 8,
              "signature");
static_assert(sizeof(SignatureDescriptor) == 6 && offsetof(SignatureDescriptor, list) == 2, "descriptor");
static_assert(sizeof(BuiltinFunction) == 13 && offsetof(BuiltinFunction, list) == 8 &&
                  offsetof(BuiltinFunction, flags) == 12,
              "built-in function entry");

#define SIG_END_CODE 21
#define SIG_END {{SIG_END_CODE, SIG_END_CODE, SIG_END_CODE}, SIG_END_CODE, nullptr, nullptr}
#define SIGD_NEVER_FOLD 0x01
#define SIGD_TAKE_LAST 0x02
#define BUILTIN_AGGREGATE 0x01
#define BUILTIN_NEVER_FOLD 0x02
#define BUILTIN_ANY 99
#define BUILTIN_COUNT 79
#define CONVERSION_COUNT 23

#define STATUS_NO_SIGNATURE STATUS(0x7008, 0x040A)    // 42W08, SQLCODE -156
#define STATUS_NO_CONVERSION STATUS(0x0048, 0x050C)   // 53018, SQLCODE -157

extern const BuiltinFunction BuiltinFunctions[BUILTIN_COUNT + 1];
extern const Signature ConversionTable[CONVERSION_COUNT + 1];
extern const SignatureDescriptor ConversionDescriptor;

// The signature lists of the built-in functions, in table order (isnull and
// coalesce share sig_coalesce, remainder and mod share sig_mod).  Each is
// defined with its function's handlers; until then a list holds only its end
// mark and nothing binds to it.
#define EXPR_BUILTIN_LISTS(X)                                                                              \
  X(max) X(min) X(avg) X(sum) X(count) X(coalesce) X(string) X(ymd) X(todate) X(today) X(substr)           \
  X(ifnull) X(argn) X(list) X(soundex) X(similar) X(days) X(second) X(minute) X(hour) X(day) X(month)      \
  X(year) X(dow) X(dateformat) X(years) X(months) X(hours) X(minutes) X(seconds) X(length) X(number)       \
  X(now) X(mod) X(abs) X(weeks) X(datetime) X(date) X(explanation) X(plan) X(traceback) X(acos) X(asin)    \
  X(atan) X(atan2) X(ceiling) X(cos) X(cot) X(exp) X(floor) X(log) X(log10) X(pi) X(sign) X(sin) X(sqrt)  \
  X(tan) X(ascii) X(char) X(insertstr) X(left) X(ltrim) X(locate) X(lcase) X(repeat) X(right) X(rtrim)     \
  X(trim) X(ucase) X(orlenzsql) X(transactsql) X(sqldialect) X(estimate) X(estimatesource)                 \
  X(indexestimate) X(experienceestimate) X(osql_state)
#define EXPR_DECLARE_LIST(name) extern const Signature sig_##name[];
EXPR_BUILTIN_LISTS(EXPR_DECLARE_LIST)
#undef EXPR_DECLARE_LIST

// The entry of a function name, compared through the case table (so that a
// database that respects case still finds COUNT); null when none.
const BuiltinFunction* expr_builtin_find(const char* name);

// A node of count slots holding the arguments, bound with descriptor flags
// 0x02 (plus 0x01 with never_fold).
Value* expr_function(StatementContext* context, Value** args, uint16_t count, const Signature* list,
                     int16_t never_fold);
// Binds the node (requested type: null for none, with its declared size).
Value* expr_bind(StatementContext* context, const SignatureDescriptor* descriptor, Value* node,
                 const TypeOps* requested, uint16_t requested_size);
// The signature chosen for the node; *exact tells an exact match.
const Signature* expr_match_signature(const Signature* list, Value* node, const TypeOps* requested,
                                      int16_t take_last, int16_t* exact);
// The argument converted to the type code (0: unchanged).
Value* expr_convert_arg(StatementContext* context, Value* value, uint16_t code, int16_t exact);
// Steps along the value's widening chain to the code; the last step takes the
// target type and size when given.
Value* expr_convert_steps(StatementContext* context, Value* value, uint16_t code, const TypeOps* target,
                          uint16_t size);
// A conversion node (one slot) bound through the conversion table.
Value* expr_bind_conversion(StatementContext* context, Value* node, const TypeOps* target, uint16_t size);
// The type code two values of these base codes must agree on.
uint16_t expr_common_type(uint16_t a, uint16_t b);

// Common bind routines: the node unchanged; handles NULL; the first two
// arguments exchanged; handles NULL and evaluates its own arguments (leaf).
Value* expr_bind_same(StatementContext* context, Value* node, uint8_t result);
Value* expr_bind_own_nulls(StatementContext* context, Value* node, uint8_t result);
Value* expr_bind_swap(StatementContext* context, Value* node, uint8_t result);
Value* expr_bind_leaf(StatementContext* context, Value* node, uint8_t result);

#ifdef __cplusplus
}
#endif
