// The expression binder: turns the expression nodes of a parse tree into
// the Value nodes of a compiled statement.  bind_expression looks at a
// node's kind and builds a constant, resolves a name to a column (or a
// select-list alias, a variable, a global), binds a host parameter, or
// builds an operator or function node through the signature lists.  Search
// conditions that steer a block's row loop are compiled into condition items
// by the condition compiler instead.
//
// Binding never stops at the first error: a failing node sets the status
// (only when none is pending) and yields the context's NULL constant, so
// that the first error is the one reported; callers test for a pending error
// after binding.
//
// The context's statement flags bit SC_DESCRIBE (set while a query is
// compiled only to describe its result columns) makes an unknown column and
// a host parameter without a value bind to the NULL constant.
//
// Statuses:
//   52003 (-143)  column not found in any block (the column name)
//   53003 (-149)  a column of a grouped query that is not a grouped value
//   07001 (-188)  host parameter without a value (its name)
//   42W07 (-155)  a descriptor entry of type 600 names no variable
//   42W08 (-156)  no value for a node (its SQL text)
#pragma once
#include <stdint.h>

#include "engine/query/tcursor.h"
#include "engine/base/status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Value;
struct ParseNode;

#define SC_DESCRIBE 0x01  // StatementContext.statement_flags: describe only
// QueryBlock.flags read here.
// QB_SUBQUERY (0x20, plan execution's): made under another block (a
// subquery, grouping or duplicate-removing block).
#define QB_DISTINCT_ROWS 0x02  // removes the duplicate rows of SELECT DISTINCT

#define BIND_STATUS_NO_COLUMN STATUS(0x0003, 0x0508)       // 52003
#define BIND_STATUS_NOT_GROUPED STATUS(0x0003, 0x050C)     // 53003
#define BIND_STATUS_NO_HOST_VALUE STATUS(0x0001, 0x001C)   // 07001
#define BIND_STATUS_NO_VARIABLE STATUS(0x7007, 0x040A)     // 42W07

// A row's named binding (a trigger's REFERENCING OLD or NEW): next, its
// name, the table whose columns the vector holds (by column position), the
// values, flags (0x01 assignable).
typedef struct CorrelationBinding {
  struct CorrelationBinding* next;
  const char* name;
  struct TableDef* table;
  struct ValueVector* values;
  uint8_t flags;
} CorrelationBinding;

// The value of the expression node; never null (the NULL constant after an
// error).
struct Value* bind_expression(StatementContext* context, void* node);
struct Value* bind_column_ref(StatementContext* context, void* node);
// Null when the call yields no value.
struct Value* bind_function_call(StatementContext* context, void* node);
// 1 when the expression holds an aggregate call or a DISTINCT argument.
int16_t bind_has_aggregate(const void* node);
struct Value* bind_smallint_constant(StatementContext* context, int16_t value);
// The value of a client descriptor entry (sqlda: the client's far address),
// null after an error.
struct Value* bind_sqlda_variable(StatementContext* context, uint32_t sqlda, uint16_t n);
// The place of the named column's value in the binding's vector, or null.
struct Value** bind_binding_column(CorrelationBinding* binding, const char* column);
struct Value* bind_sqlcode(StatementContext* context);
struct Value* bind_sqlstate(StatementContext* context);

// Compiles a subquery node as a child block of the current block (the
// query compiler's); null when it cannot be compiled.
QueryBlock* stmt_compile_nested_block(StatementContext* context, void* query);

#ifdef __cplusplus
}
#endif
