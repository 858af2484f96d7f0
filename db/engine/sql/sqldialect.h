// The statement-text functions orlenzsql(), transactsql() and sqldialect():
// the statement in their argument regenerated in the engine's own dialect or
// in Transact SQL, and the name of the dialect it is written in.
//
// The argument is parsed as a statement without recording an error; a text
// that does not parse gives "Error at character " and the offset of the
// failing token.  A statement that cannot be written (a kind without a
// text) ends the function with the unparse error (unparse.h).  Results of
// more than 254 characters are long values.
//
// sqldialect_text_routine serves the statement-text hook of the function
// layer (fsys_text_routine, fnsystem.h) for FSYS_ORLENZSQL,
// FSYS_TRANSACTSQL and FSYS_SQLDIALECT and leaves the other kinds (plan,
// explanation, traceback) NULL; the statement layer's routine, which the
// hook holds, hands these three kinds to it.
#pragma once
#include <stdint.h>

#include "engine/base/valvec.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SQLDIALECT_ORLENZ "Orlenz SQL"
#define SQLDIALECT_TRANSACT "Transact SQL"
#define SQLDIALECT_ERROR_AT "Error at character "

// orlenzsql (orlenz 1) and transactsql (orlenz 0): the node's text.
void stmt_fn_dialect_text(Value* node, Value* text, int16_t orlenz);
// sqldialect: "Transact SQL" when the statement used Transact SQL syntax
// (COMMIT, ROLLBACK or PREPARE with TRANSACTION), else "Orlenz SQL".
void stmt_fn_sqldialect(Value* node, Value* text);
// FsysTextRoutine: 1 when the node got a text, 0 to leave it NULL.
int16_t sqldialect_text_routine(uint16_t kind, Value* text, Value* node);
// The statement parse of a statement-text function's argument (the caller
// destroys it); null with the node set to "Error at character <n>".
struct StatementRecord* sqldialect_parse_argument(Value* node, Value* text);

#ifdef __cplusplus
}
#endif
