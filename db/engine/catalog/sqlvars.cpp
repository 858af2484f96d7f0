// SQL variables and Transact-SQL globals (no variables are kept yet).
#include "engine/catalog/sqlvars.h"

extern "C" {

Value* var_reference(StatementContext*, const char*) { return nullptr; }
Value* tsql_global(StatementContext*, const char*) { return nullptr; }

}  // extern "C"
