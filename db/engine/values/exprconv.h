// Direct conversions between types: the 23 entries of the conversion table
// (exprbind.h), each an evaluate routine and a bind routine.  Steps along one
// widening chain are the types' own widening and narrowing evaluators; a
// conversion such as float to string runs as a chain step and a table entry.
//
// A conversion node is a Value of the target type with one argument slot; a
// node that handles NULL stays NULL for a NULL argument; a failing
// conversion leaves the node NULL and applies the conversion error rule
// (status 53018, SQLCODE -157, while Conversion_error is on).
//
//   #  conversion                 declared size the bind gives
//   1  double -> decimal          argument first converted to string (18)
//   2  decimal -> double          argument first converted to string
//   3  double -> int              handles NULL
//   4  int -> double
//   5  double -> date stamp
//   6  date stamp -> double
//   7  int -> date stamp          handles NULL
//   8  date stamp -> int
//   9-12 string/binary/long varchar/long binary copies
//   13 string -> date/time        handles NULL
//   14 string -> decimal          handles NULL; precision 0 -> options
//   15 string -> double           handles NULL
//   16 string -> int              handles NULL
//   17-19 time, date stamp, date/time -> string: the picture's length
//   20 smallint -> string         default 6
//   21 int -> string              default 11
//   22 double -> string           default 18
//   23 decimal -> string          precision + 2 (+1 with a scale)
#pragma once
#include "engine/values/exprbind.h"

#ifdef __cplusplus
extern "C" {
#endif

void conv_eval_double_to_decimal(Value* node);
void conv_eval_decimal_to_double(Value* node);
void conv_eval_double_to_int(Value* node);
void conv_eval_int_to_double(Value* node);
void conv_eval_date_to_double(Value* node);
void conv_eval_int_to_date(Value* node);
void conv_eval_date_to_int(Value* node);
void conv_eval_copy(Value* node);
void conv_eval_string_to_datetime(Value* node);
void conv_eval_string_to_decimal(Value* node);
void conv_eval_string_to_double(Value* node);
void conv_eval_string_to_int(Value* node);
void conv_eval_dateparts_to_string(Value* node);
void conv_eval_smallint_to_string(Value* node);
void conv_eval_int_to_string(Value* node);
void conv_eval_double_to_string(Value* node);
void conv_eval_decimal_to_string(Value* node);

Value* conv_bind_via_string(StatementContext* context, Value* node, uint8_t result);
Value* conv_bind_string_to_decimal(StatementContext* context, Value* node, uint8_t result);
Value* conv_bind_dateparts_to_string(StatementContext* context, Value* node, uint8_t result);
Value* conv_bind_smallint_to_string(StatementContext* context, Value* node, uint8_t result);
Value* conv_bind_int_to_string(StatementContext* context, Value* node, uint8_t result);
Value* conv_bind_double_to_string(StatementContext* context, Value* node, uint8_t result);
Value* conv_bind_decimal_to_string(StatementContext* context, Value* node, uint8_t result);

#ifdef __cplusplus
}
#endif
