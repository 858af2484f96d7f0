// Altering tables and creating indexes.
//
// Every change to the column list of a table goes through ddl_alter_table,
// which takes a list of column clauses for one table.  It works on a copy of
// the table's definition: each clause is checked and applied to the copy
// (nullable counts are counted on the copy and passed on to the table's keys
// only once the alteration succeeded), every stored row is converted from
// the old layout to the copy's, the indexes whose key columns changed are
// rebuilt, and only then are the catalog rows written and the copy made the
// table's definition (the table's own record is overwritten, so every
// pointer to it stays valid).  Any failure, a catalog writer's included,
// rolls the converted rows back to an undo mark and rebuilds the marked
// indexes on the unchanged table, so that the table, its rows, its indexes
// and its catalog rows stay as they were.
//
// ColumnClause: next, kind (DDL_CLAUSE_*), column name, default text (add
// clauses; null for none), the 18-byte column row image (the table id of
// the first clause names the table; the column id is filled in by the
// checks; domain 0 in a modify clause keeps the type).
//
// KeyColumnEntry (default heap): next, the catalog row id of its row, the
// 10-byte index column row image (a foreign key's entries hold the 8-byte
// foreign-key column row image in its place).
//
// Statuses: -143 (0x0003, 0x0508) no such column; -110 (0x0040, 0x0508)
// the column name is taken; -195 (0x5002, 0x020C) a key column that allows
// NULL; -116 (0x7002, 0x0516) a NOT NULL column added to a user table with
// rows; -127 (0x7005, 0x050E) a key column of a constraint (modify) or of
// any index (delete); -269 (0x7006, 0x050E) a column a trigger names; -111
// (0x7004, 0x050A) the index name is taken on the table.  Assertions: 50500
// the table of an alteration is missing; 50501 the indexes cannot be
// restored after a failed rebuild; 50506 the table of a new index is
// missing; 50507 an index column row refused.
#pragma once
#include <stdint.h>

#include "engine/catalog/systables.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DDL_CLAUSE_ADD 0
#define DDL_CLAUSE_MODIFY 1
#define DDL_CLAUSE_DELETE 2
#define DDL_CLAUSE_KEY_FLAG 3

#define DDL_STATUS_NO_COLUMN STATUS(0x0003, 0x0508)       // -143
#define DDL_STATUS_NAME_TAKEN STATUS(0x0040, 0x0508)      // -110
#define DDL_STATUS_KEY_NULLABLE STATUS(0x5002, 0x020C)    // -195
#define DDL_STATUS_TABLE_HAS_ROWS STATUS(0x7002, 0x0516)  // -116
#define DDL_STATUS_KEY_COLUMN STATUS(0x7005, 0x050E)      // -127
#define DDL_STATUS_TRIGGER_COLUMN STATUS(0x7006, 0x050E)  // -269
#define DDL_STATUS_INDEX_TAKEN STATUS(0x7004, 0x050A)     // -111

#pragma pack(push, 1)
typedef struct ColumnClause {
  struct ColumnClause* next;
  uint16_t kind;
  const char* name;
  const char* default_text;
  ColumnRowImage row;
} ColumnClause;

typedef struct KeyColumnEntry {
  struct KeyColumnEntry* next;
  RowId row;
  union {
    IndexColumnRowImage image;     // an index's key column
    ForeignKeyColumnRowImage fk;   // a foreign key's column pair
  };
} KeyColumnEntry;
#pragma pack(pop)

Status ddl_alter_table(ColumnClause* first);
// One add clause; the default text is a buffer as unparse_expression makes
// it (one leading byte, then NUL-terminated characters) or null.  A key
// column ("Y") then (re)makes the table's primary key.  The row image (with
// its column id) is copied back.
Status ddl_add_column_with_key(ColumnRowImage* row, const char* name, const uint8_t* default_text);
Status ddl_add_primary_key(struct TableDef* table);
// Entries sorted by column id.  A declared temporary table's index lives
// only in its definition (no catalog rows).
Status ddl_create_index(IndexRowImage* image, const char* name, KeyColumnEntry* entries);
uint16_t ddl_next_index_id(struct TableDef* table);
struct TableDef* ddl_copy_tabledef(struct TableDef* table);
Status ddl_rebuild_indexes(struct TableDef* table);
void ddl_clear_rebuild_marks(struct TableDef* table);
// The column of that name (names compared as pool entries), null none; the
// column before it in *previous (null: it is the first).
ColumnDef* ddl_find_column_link(struct TableDef* table, const char* name, ColumnDef** previous);
// Normalises the row image's width (and scale) through the domain's type.
void cat_column_default_width(ColumnRowImage* row);
KeyColumnEntry* ddl_key_entry_append(KeyColumnEntry** head);
void ddl_key_entries_free(KeyColumnEntry** head);
// A declared temporary table: kind 2 with flag 0x80.
int16_t ddl_is_declared_temp(const struct TableDef* table);

#ifdef __cplusplus
}
#endif
