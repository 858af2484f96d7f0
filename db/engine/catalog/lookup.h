// Table lookup and use registration.
//
// Every statement reaches a table through a lookup that finds (or loads) its
// TableDef and registers that the current connection uses it: the
// connection's temporary tables first, then the loaded tables, then the
// catalog.  A registration is a TableUse in the connection's table-use list
// (one per table, counting that connection's registrations); the table's
// use count is the sum of the registrations of all connections (the count
// the transaction end and the disconnect give back), and a registration pins it against the memory reclaim until the transaction
// ends.  The system connection registers nothing: catalog work done on it
// leaves no trace in use counts.
//
// A connection may own a table exclusively (schema changes, LOAD): other
// connections' acquisitions then get the lock-conflict status with the owner
// recorded as their blocker.  Locking a table that the connection already
// owns is refused with the same status and no blocker (it would wait for
// itself).
//
// Statuses: table not found (0x7001, 0x050A), SQLCODE -141; lock conflict
// (0x7048, 0x040A), SQLCODE -210.  Assertions: 52103 a user table released
// more often than acquired; 52104 clearing another connection's ownership.
#pragma once
#include <stdint.h>
#include "engine/base/status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct TableDef;
struct TableUse;
struct ColumnDef;

#define CAT_STATUS_LOCK_CONFLICT STATUS(0x7048, 0x040A)
#define CAT_OWNERS_END 0xFFFF

// The table by id with a use registered; null with the status in *out (the
// not-found status, or the acquisition's conflict).
struct TableDef* cat_table_use(uint16_t id, Status* out);
// The table by name among the owners (ended by 0xFFFF) in their order.
struct TableDef* cat_table_use_by_name(const uint16_t* owners, const char* name, Status* out);
// The foreign table of a foreign key (its index definitions loaded), by the
// primary table id and the key id, from the foreign-key table.
struct TableDef* cat_table_use_by_key(uint16_t primary_table, uint16_t key_id, Status* out);
Status cat_table_acquire(struct TableDef* table);
struct TableUse* cat_table_use_find(struct TableDef* table);
void cat_table_release(struct TableDef* table);
void cat_table_clear_owner(struct TableDef* table);
void cat_table_release_exclusive(struct TableDef* table);
Status cat_table_lock_exclusive(struct TableDef* table);
uint16_t cat_table_use_set_count(struct TableDef* table, uint16_t count);
void cat_table_use_drop(struct TableDef* table);
// The table exclusively owned by the connection, or null with the status
// reported with the table's name (the lookup's use released).
struct TableDef* ddl_lock_table_for_ddl(struct TableDef* table);
struct TableDef* ddl_lock_table_by_id(uint16_t id);
void ddl_unlock_table(struct TableDef* table);
// A column of a loaded table (the connection's temporary tables, then the
// database's) by name; no catalog load.
struct ColumnDef* cat_column_by_name(uint16_t table_id, const char* name);
uint16_t cat_column_id_by_name(uint16_t table_id, const char* name);

#ifdef __cplusplus
}
#endif
