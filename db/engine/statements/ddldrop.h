// Dropping tables and keys.
//
// ddl_drop_table_by_id removes a table with its rows, pages, indexes,
// permissions, triggers, the foreign keys that refer to it (their rows,
// column rows and referential triggers, and the loaded definitions other
// tables hold of them) and its catalog rows, then its definition; the highest table id falls when the dropped
// table had it.  A declared temporary table has no catalog rows and touches
// no system table.  ddl_drop_index_def removes one index, primary key or
// foreign key with its tree (a foreign key: its entries in the referenced
// tree) and rows; a primary key or UNIQUE constraint takes the foreign keys
// that use its tree with it.
//
// Rows of system tables 1-7 are deleted in place with the keys of their
// system table's indexes, as the catalog's own insert stores them: a
// deletion made while a failing statement cleans up stays deleted when the
// statement then rolls back.  Rows of tables 8-18 (permissions, triggers),
// which the row operations write with undo records, are deleted through
// them on the statement's connection.
#pragma once
#include <stdint.h>

#include "engine/catalog/catalog.h"

#ifdef __cplusplus
extern "C" {
#endif

int16_t ddl_drop_table_by_id(uint16_t id);
// The caller has unlinked the definition (or never linked it).
void ddl_drop_index_def(struct TableDef* table, struct IndexDef* index);
// Every row of the system table of global column g whose column g holds the
// 16-bit key (and, with g2 nonzero, column g2 holds key2); the count.
uint16_t ddl_delete_catalog_rows(uint16_t g, uint16_t key, uint16_t g2, uint16_t key2);
void ddl_delete_index_rows(uint16_t table_id, uint16_t index_id);
// Permissions, triggers and the foreign keys that refer to the table.
void ddl_delete_table_dependents(uint16_t table_id);
// One foreign key's rows: its columns (table 6), its referential triggers
// (table 17, only when the database has triggers) and its row (table 5).
void ddl_delete_fk_rows(uint16_t foreign_table_id, uint16_t key_id);
// Every foreign key that refers to the primary table (with a root: to that
// tree only), by its rows.
void ddl_delete_fks_referencing(uint16_t primary_table_id, PageId root);
// Unlinks and frees the loaded foreign-key definitions of every table of
// the database that refer to the table (with a root: to that tree only).
void cat_drop_fk_defs(uint16_t table_id, PageId root);
void cat_recompute_max_table_id(uint16_t dropped);

#ifdef __cplusplus
}
#endif
