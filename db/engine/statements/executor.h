// The statement executor: runs one parsed statement that is not a query
// opened as a cursor.  The statement's kind (6 to 64) selects the executor
// of a 59-entry table, which receives the statement's body; after every
// statement, whatever its kind, a catalog-update stretch left open is
// closed and a pending DDL transaction finished (rolled back with an error
// pending, else committed), so a failing statement never leaves the
// connection inside either.
//
// Statuses of the dispatcher: 0AW02 (-275) for kinds that run only through
// their own request or as a cursor (CALL 38, 39, 40, 45, 46); 07W03 (-133)
// for every other kind without an entry.  UPDATE and DELETE
// ... WHERE CURRENT OF work on the current row of the connection's open
// cursor of that name (or of the name an input descriptor entry holds).
#pragma once
#include <stdint.h>
#include "engine/catalog/sqlca.h"

#ifdef __cplusplus
extern "C" {
#endif

struct StatementRecord;

#define EXEC_KINDS 59
#define EXEC_FIRST_KIND 6
#define EXEC_STATUS_NOT_HERE SQLSTATE5('0', 'A', 'W', '0', '2')       // -275
#define EXEC_STATUS_UNLISTED SQLSTATE5('0', '7', 'W', '0', '3')       // -133
#define EXEC_STATUS_NOT_AVAILABLE SQLSTATE5('0', 'A', '0', '0', '0')  // -134

// in / out: client descriptors (0: none).
void stmt_execute(struct StatementRecord* statement, uint32_t in, uint32_t out);

#ifdef __cplusplus
}
#endif
