// Maintenance statements: CREATE STATISTICS (kind 62), CHECKPOINT (24),
// VALIDATE TABLE (25), DROP OPTIMIZER STATISTICS (60) and DROP CACHE (61).
// Each takes the statement body and leaves its outcome as the pending
// status.
//
// CREATE STATISTICS: DBA (42501 "create statistics"); four declared
// temporary tables of the connection (declared when missing, ON COMMIT
// PRESERVE ROWS), each emptied and filled: SYSSTATISTIC (the 68 statistic
// codes and descriptions), SYSDBSTATISTIC (the 56 engine-wide counters, each
// set to 0 right after its row), SYSCONNECTION (one row per client
// connection of every database: handle, effective user, connection name)
// and SYSCONNECTSTATISTIC (45 rows per connection, entries 23 to 67, each
// counter set to 0 after its row; entries 64 to 67 refreshed first from the
// connection's live values: mean interval between requests, switches of the
// current request, the handle it waits for or 0, its undo position).  Codes
// longer than their char(10) column are cut as any assignment cuts.  A
// declaration of a missing table that fails ends the statement with its
// status; a table still missing after its declaration ends it with the
// lookup's status (it is never declared twice).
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
#include "engine/base/status.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MAINT_STATUS_NO_UNDO_LOG SQLSTATE5('4', '2', 'W', '2', '0')  // -212

#define STATS_TABLES 4

struct StatementContext;
struct ColumnRef;
struct Value;
struct Connection;

void stats_create_statement(void* body);
// Its steps: the declaration of statistics table n (0-3) run as a statement
// text; a context over table n, emptied, with every column referenced (null
// after an error); column n (from 0) of that context's table; a constant
// into that column of the row being built (a null text leaves it NULL); the
// row inserted and the context reset; a connection's entries 64 to 67 from
// its live values.
void stats_declare_table(uint16_t n);
// What runs the built texts: the text value run as one statement
// (req_execute_text_value, which server/reqtext.cpp installs by static
// initialisation; while unset, nothing runs); replaceable so that a test can
// stand in for a declaration that makes no table.
typedef Status (*StatsTextRunner)(struct Value* text);
extern StatsTextRunner stats_text_runner;
void stats_execute_built_text(const char* text);
struct StatementContext* stats_open_table(uint16_t n);
struct ColumnRef* stats_column_ref(struct StatementContext* context, uint16_t column);
void stats_set_int(struct StatementContext* context, uint16_t column, uint32_t value);
void stats_set_text(struct StatementContext* context, uint16_t column, const char* text);
void stats_insert_row(struct StatementContext* context);
void stats_refresh_connection(struct Connection* connection);

void stmt_checkpoint(void* body);
void stmt_validate_table(void* body);
void stats_drop_statement(void* body);
void cache_drop_statement(void* body);

#ifdef __cplusplus
}
#endif
