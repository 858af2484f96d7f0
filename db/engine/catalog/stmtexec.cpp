// Statement execution support.
#include "engine/catalog/stmtexec.h"

extern "C" {

// Subqueries are compiled by the query compiler, which the binder does not
// have yet: no nested block can be made, so a subquery yields no value.
QueryBlock* stmt_compile_nested_block(StatementContext*, void*) { return nullptr; }

}  // extern "C"
