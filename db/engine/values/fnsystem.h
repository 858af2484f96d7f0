// Conditional and system functions: isnull and coalesce, ifnull, argn, the
// row number number(), the statement-text functions (plan, explanation,
// orlenzsql, transactsql, sqldialect, traceback), the optimizer's estimates
// (estimate, estimatesource, indexestimate, experienceestimate) and the
// engine-state query osql_state.
//
// The conditional nodes are leaves that handle NULL: they evaluate their
// arguments only as far as needed and assign the chosen one (type_assign).
//
// The statement layer, the procedures and the optimizer install their
// routines below (statements/stmtexec.cpp the text routine, query/pred.cpp
// the estimator, both by static initialisation); until one is installed its
// functions give NULL.
//   FsysTextRoutine (kind, statement text, builder node): writes the node's
//     text (fstr_set_bytes); kinds FSYS_PLAN .. FSYS_TRACEBACK.  Returns 0
//     to leave the node NULL.
//   FsysEstimator (column value, value or null, comparison bits, out source
//     bit) -> selectivity in 256ths of a percent.
#pragma once
#include <stdint.h>

#include "engine/values/exprbind.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FSYS_PLAN 1
#define FSYS_EXPLANATION 2
#define FSYS_ORLENZSQL 3
#define FSYS_TRANSACTSQL 4
#define FSYS_SQLDIALECT 5
#define FSYS_TRACEBACK 6

// Estimate sources.
#define FSYS_SOURCE_GUESS 1
#define FSYS_SOURCE_EXPERIENCE 2
#define FSYS_SOURCE_COLUMN 4
#define FSYS_SOURCE_VALUE 8
#define FSYS_SOURCE_INDEX 16

typedef int16_t (*FsysTextRoutine)(uint16_t kind, Value* text, Value* node);
typedef uint32_t (*FsysEstimator)(Value* column, Value* value, uint16_t bits, uint16_t* source);
extern FsysTextRoutine fsys_text_routine;
extern FsysEstimator fsys_estimator;

// The comparison bits of an operator text; 0 for a text that is none.
uint16_t fsys_operator_bits(const char* text);
// The column value x leads to through nodes of one slot, when its table
// reference is the only one of its block; else null.
Value* fsys_sole_column(Value* x);

void fsys_coalesce(Value* node);
void fsys_ifnull(Value* node);
void fsys_argn(Value* node);
void fsys_number(Value* node);
void fsys_plan(Value* node);
void fsys_explanation(Value* node);
void fsys_orlenzsql(Value* node);
void fsys_transactsql(Value* node);
void fsys_sqldialect(Value* node);
void fsys_traceback(Value* node);
void fsys_estimate(Value* node);
void fsys_estimatesource(Value* node);
void fsys_indexestimate(Value* node);
void fsys_experienceestimate(Value* node);
void fsys_osql_state(Value* node);

#ifdef __cplusplus
}
#endif
