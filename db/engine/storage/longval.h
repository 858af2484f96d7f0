// Long values: values longer than fit in a row piece, kept in chains of
// pieces.  This build holds only the database record's fatal handler.
#pragma once
#include "engine/storage/dbfile.h"

#ifdef __cplusplus
extern "C" {
#endif

// Stores the routine that a fatal error in the current database calls with
// an exit code.
void dbfile_set_fatal_handler(DbFatalHandler routine);

#ifdef __cplusplus
}
#endif
