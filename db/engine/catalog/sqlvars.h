// SQL variables and Transact-SQL globals, as names the binder tries for a
// column name that no block has.  Until the engine keeps SQL variables
// (CREATE VARIABLE) and the globals' values, no name is one: both answer
// null.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct StatementContext;
struct Value;

// The value node of the SQL variable of that name, or null.
struct Value* var_reference(struct StatementContext* context, const char* name);
// The value of the Transact-SQL global of that name (written with or without
// its @@), or null.
struct Value* tsql_global(struct StatementContext* context, const char* name);

#ifdef __cplusplus
}
#endif
