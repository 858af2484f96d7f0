// Catalog services that the storage engine calls: reclaiming the memory of
// unused table definitions, and the I/O count a client sees in its SQLCA.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes back and frees the definitions of user tables that no connection
// uses (guarded against re-entry); nonzero when it freed something.  No
// table definitions are kept in memory yet, so it frees nothing.
int16_t cat_unload_unused_tables(void);
// Adds 1 to the I/O count of the current connection's SQLCA (the system
// connection counts nothing).
void sqlca_count_io(void);

#ifdef __cplusplus
}
#endif
