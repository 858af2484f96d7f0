// Maintenance statements: CHECKPOINT (kind 24), VALIDATE TABLE (25), DROP
// OPTIMIZER STATISTICS (60) and DROP CACHE (61).  Each takes the statement
// body and leaves its outcome as the pending status.
//
// CHECKPOINT: any user; 42W20 (-212) when the database runs without an undo
// log, 40000 (-300) when the checkpoint fails.  VALIDATE TABLE: the table
// with SELECT, then DBA or RESOURCE authority (42501 "validate" and the
// table's name as written), then the storage engine's table check (40000
// with its message); the table's use is given back on every path.  DROP
// OPTIMIZER STATISTICS: DBA (42501 "drop statistics"), then every estimate of
// the database dropped.  DROP CACHE: DBA (42501 "drop cache"); the engine has
// no cache to drop, so it answers the warning 01000 (SQLCODE 200) with the
// argument "not supported" rather than a success that changed nothing.
#pragma once
#include "engine/sql/status.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MAINT_STATUS_NO_UNDO_LOG SQLSTATE5('4', '2', 'W', '2', '0')  // -212

void stmt_checkpoint(void* body);
void stmt_validate_table(void* body);
void stats_drop_statement(void* body);
void cache_drop_statement(void* body);

#ifdef __cplusplus
}
#endif
