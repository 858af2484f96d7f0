// Dropping tables and keys.
//
// ddl_drop_table_by_id removes a table with its rows, pages, indexes,
// permissions, triggers, the foreign keys that refer to it and its catalog
// rows, then its definition; the highest table id falls when the dropped
// table had it.  A declared temporary table has no catalog rows and touches
// no system table.  ddl_drop_index_def removes one index or primary key with
// its tree and rows.
//
// Catalog rows are deleted in place with the keys of their system table's
// indexes, as the catalog's own insert stores them: a deletion made while a
// failing statement cleans up stays deleted when the statement then rolls
// back.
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
void ddl_delete_table_dependents(uint16_t table_id);
void cat_recompute_max_table_id(uint16_t dropped);

#ifdef __cplusplus
}
#endif
