// Creating tables.
//
// ddl_create_table runs a table definition (the tree DECLARE LOCAL
// TEMPORARY TABLE builds, or one the builder gives its flags): it checks the
// key column names, writes the table's row into system table 1, adds the
// columns one by one through the alteration machinery (their rows go into
// system table 2), makes the primary key, the UNIQUE constraints and the
// foreign keys (fkey.h), and drops the half-made table again when any step
// fails.  The definition's flags choose the kind of table:
//   temporary (TABLE_DEF_TEMPORARY) without DDL_TABLE_IN_CATALOG  a declared
//     temporary table: it lives only in the declaring connection's memory
//     (its indexes too), touches no system table, asks for no format raise
//     and goes when the connection ends; ON COMMIT DELETE ROWS empties it at
//     each commit;
//   temporary with DDL_TABLE_IN_CATALOG  a temporary table kept in the
//     catalog (type "GBL TEMP" with DDL_TABLE_GLOBAL, else "LCL TEMP"): each
//     connection gets its own instance of the rows (and of its key's tree:
//     its catalog row's root field holds 1);
//   not temporary  a permanent table ("BASE").
// Permanent and catalog temporary tables commit the running transaction and
// take the schema lock first, need the RESOURCE authority, and raise the
// database format to 7 for a check condition, a default or a UNIQUE
// constraint (through the connection's format request, carried out when the
// statement commits).
//
// Table ids: the highest table id + 1; for creator 0 in a database whose
// highest id is 19 or more the names SYSPROCEDURE, SYSPROCPARM, SYSTRIGGER
// and SYSPROCPERM take 15-18; a view of creator 0 takes ids from 101.
// Declared temporary tables take ids from 0x8001 from their own counter.
//
// Statuses: -143 (0x0003, 0x0508) a key column that is no column; -110
// (0x0040, 0x0508) the owner has a table of that name (the highest id and
// the pages stay as they were); 42501 "create" with the table name.
#pragma once
#include <stdint.h>

#include "engine/catalog/systables.h"
#include "engine/sql/temptable.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Value;

// Flags of a table definition beside the grammar's (0x01 temporary, 0x02
// delete rows at commit, 0x04 the trigger format is needed).
#define DDL_TABLE_IN_CATALOG 0x08
#define DDL_TABLE_GLOBAL 0x10

#define DDL_STATUS_NO_KEY_COLUMN STATUS(0x0003, 0x0508)  // -143
#define DDL_STATUS_TABLE_TAKEN STATUS(0x0040, 0x0508)    // -110

void ddl_create_table(TableDefinition* definition);
// With a null definition the row is written as a view (type "VIEW", the
// text its definition).  1 done, 0 refused (status set with the name).
int16_t ddl_create_table_row(TableRowImage* image, const char* owner, const char* name, struct Value* text,
                             TableDefinition* definition);
Status cat_create_table_row(TableRowImage* image, const char* name, struct Value* text, int16_t view);
Status cat_create_declared_table(TableRowImage* image, const char* name, struct Value* text);
TableDef* cat_tabledef_new_temp(TableRowImage* image, const char* name, struct Value* text, const void* owner);
// A declared temporary table without a name holding the columns of the
// source in the same order (the row operations' transition tables); linked.
TableDef* cat_create_declared_temp_table(TableDef* source);
// The table's name reference replaced (the empty name: none).
void cat_tabledef_rename(TableDef* table, const char* name);
void ddl_column_row_image(ColumnRowImage* row, uint16_t table_id, const TableElement* column);
void ddl_create_unique_constraint(uint16_t creator, uint16_t table_id, uint16_t file_id, ListNode* columns,
                                  const char* table_name);
// The id of the table a successful ddl_create_table made last (0 none).
uint16_t ddl_last_created_table(void);

#ifdef __cplusplus
}
#endif
