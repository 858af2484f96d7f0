// System tables and catalog loading.
//
// A database describes itself in system tables 1 to 18, ordinary tables of
// the database file.  Tables 1 to 7 must be readable before any definition
// exists, so the engine carries a static description of their physical rows
// (below) and bootstraps the catalog from it when a database starts; every
// other definition is loaded from the catalog on demand.
//
// Statement code addresses a system column by its global number
// g = base(t) + column - 1:
//
//   table  base  columns  role
//   1      1     11       tables
//   2      12    11       columns
//   3      23    8        indexes
//   4      31    5        index columns
//   5      36    8        foreign keys
//   6      44    4        foreign-key columns
//   7      48    3        files (dbspaces)
//   8      51    2        domains
//   9      53    8        users
//   10     61    11       table permissions
//   11     72    4        column permissions
//   12     76    3        options
//   13     79    2        group membership
//   14     81    4        collations (read at database start)
//   15     85    5        SYSPROCEDURE
//   16     90    9        SYSPROCPARM
//   17     99    11       SYSTRIGGER
//   18     110   2        SYSPROCPERM
//
// Physical rows of tables 1 to 7: the fixed-size leading columns of each are
// stored back to back, so the same row reads as one structure value (type
// 20) followed by the remaining columns.  The static description lists them
// in that compact form (column ids from 0):
//
//   table  compact columns
//   1      structure(22), name string(128), type string(10), text long
//          varchar, long varchar
//   2      structure(18), name string(128), long varchar, default long varchar
//   3      structure(14), name string(128), long varchar
//   4      structure(10)
//   5      structure(14), role name string(128), long varchar
//   6      structure(8)
//   7      file id smallint, file name string(80), dbspace name string(128)
//
// Row images (the structure value; little-endian; a one-character flag is a
// length byte 1 followed by the character):
//   TableRowImage (22): 0 table id; 2 file id; 4 row count (32); 8 first
//     page (32); 12 last page (32); 16 primary-key root (32); 20 creator.
//     A temporary table stored in the catalog: 8 holds 1 for a global
//     temporary table, 12 holds 1 for delete rows at commit, 16 holds 1 when
//     it has a primary key.
//   ColumnRowImage (18): 0 table id; 2 column id; 4 primary-key flag;
//     6 domain; 8 NULL-allowed flag; 10 width; 12 scale; 14 statistic (32).
//   IndexRowImage (14): 0 table id; 2 index id; 4 root (32); 8 file id;
//     10 unique flag ("Y", "N", "U"); 12 creator.
//   IndexColumnRowImage (10): 0 table id; 2 index id; 4 sequence; 6 column
//     id; 8 order flag ("A", "D").
//   ForeignKeyRowImage (14): 0 foreign table id; 2 foreign key id; 4 primary
//     table id; 6 root (32); 10 check-on-commit flag; 12 NULL-allowed flag.
//   ForeignKeyColumnRowImage (8): 0 foreign table id; 2 foreign key id;
//     4 foreign column id; 6 primary column id.
//
// The catalog's own state of a database (CatalogState, default heap) hangs
// off the database record's second catalog block: the bootstrap definitions,
// the open system contexts, the system column references by global number,
// the highest table, procedure and trigger ids, the temporary id counter,
// the has-procedures flag and the procedure list.
//
// Failures: a catalog insert that collides in a unique index of its system
// table stores nothing and answers 0 with the B-tree's status pending; a
// stored check or view text that does not parse loads its table marked
// invalid (CAT_TABLE_INVALID): changes of the table and every use of such a
// view fail with 42W50 (SQLCODE -310) naming the table.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/catalog/catalog.h"
#include "engine/catalog/sqlca.h"

#ifdef __cplusplus
extern "C" {
#endif

struct StatementContext;
struct ColumnRef;
struct ValueVector;
struct ProcedureDef;

#define CAT_SYSTEM_TABLES 18
#define CAT_FIRST_USER_TABLE 19
#define CAT_SYSTEM_COLUMNS 111
#define CAT_TEMP_ID_START 0x8000

// The global number of column c (from 1) of system table t.
extern const uint16_t cat_systable_base[CAT_SYSTEM_TABLES + 2];
extern const uint16_t cat_systable_columns[CAT_SYSTEM_TABLES + 1];
#define CAT_COLUMN(t, c) ((uint16_t)(cat_systable_base[t] + (c) - 1))

// A stored text that does not parse: the table loads, marked invalid.
#define CAT_STATUS_INVALID_DEFINITION SQLSTATE5('4', '2', 'W', '5', '0')  // -310
// TableDef flags 2: its stored check or view text did not parse.
#define CAT_TABLE_INVALID 0x02

#pragma pack(push, 1)
typedef struct TableRowImage {
  uint16_t table_id;
  uint16_t file_id;
  uint32_t row_count;
  PageId first_page;
  PageId last_page;
  PageId primary_root;
  uint16_t creator;
} TableRowImage;
typedef struct ColumnRowImage {
  uint16_t table_id;
  uint16_t column_id;
  char primary_key[2];
  uint16_t domain;
  char nullable[2];
  uint16_t width;
  uint16_t scale;
  uint32_t statistic;
} ColumnRowImage;
typedef struct IndexRowImage {
  uint16_t table_id;
  uint16_t index_id;
  PageId root;
  uint16_t file_id;
  char unique[2];
  uint16_t creator;
} IndexRowImage;
typedef struct IndexColumnRowImage {
  uint16_t table_id;
  uint16_t index_id;
  uint16_t sequence;
  uint16_t column_id;
  char order[2];
} IndexColumnRowImage;
typedef struct ForeignKeyRowImage {
  uint16_t table_id;
  uint16_t key_id;
  uint16_t primary_table_id;
  PageId root;
  char check_on_commit[2];
  char nullable[2];
} ForeignKeyRowImage;
typedef struct ForeignKeyColumnRowImage {
  uint16_t table_id;
  uint16_t key_id;
  uint16_t column_id;
  uint16_t primary_column_id;
} ForeignKeyColumnRowImage;
#pragma pack(pop)
static_assert(sizeof(TableRowImage) == 22 && offsetof(TableRowImage, first_page) == 8 &&
                  offsetof(TableRowImage, primary_root) == 16 && offsetof(TableRowImage, creator) == 20,
              "table row image");
static_assert(sizeof(ColumnRowImage) == 18 && offsetof(ColumnRowImage, domain) == 6 &&
                  offsetof(ColumnRowImage, width) == 10 && offsetof(ColumnRowImage, statistic) == 14,
              "column row image");
static_assert(sizeof(IndexRowImage) == 14 && offsetof(IndexRowImage, file_id) == 8 &&
                  offsetof(IndexRowImage, creator) == 12,
              "index row image");
static_assert(sizeof(IndexColumnRowImage) == 10 && sizeof(ForeignKeyColumnRowImage) == 8, "key column row images");
static_assert(sizeof(ForeignKeyRowImage) == 14 && offsetof(ForeignKeyRowImage, check_on_commit) == 10,
              "foreign key row image");

// One column of the static description.
typedef struct CatStaticColumn {
  uint8_t table;
  uint8_t column_id;
  uint8_t domain;
  uint8_t nullable;
  uint16_t width;
} CatStaticColumn;
extern const CatStaticColumn cat_static_columns[20];
// The static row images of tables 1-7 (index = table - 1).
extern const TableRowImage cat_static_tables[CAT_BUILTIN_TABLES];

typedef struct CatalogState {
  TableDef* builtin[CAT_BUILTIN_TABLES + 1];                  // 1-7: bootstrap definitions
  struct StatementContext* contexts[CAT_SYSTEM_TABLES + 1];  // open system contexts
  struct ColumnRef** columns;                                 // by global number (112 entries)
  uint16_t highest_table_id;
  uint16_t temp_id_counter;
  uint16_t highest_procedure_id;
  uint16_t highest_trigger_id;
  uint16_t has_procedures;
  struct ProcedureDef* procedures;
} CatalogState;

// The current database's catalog state (made on first use).
CatalogState* cat_state(void);
// Frees the current database's catalog state (after the unloading at stop).
void cat_state_free(void);

// ---- Start and stop ---------------------------------------------------------------
// Database start on the system connection: bootstrap definitions, tables 1-7
// from the catalog with their columns, system contexts, indexes.  Returns 1.
int16_t cat_load_at_start(void);
void cat_build_builtin_tables(void);
// Database stop: system contexts freed, counts restored, every unpinned
// definition and the bootstrap definitions freed, the name pool emptied.
void cat_unload_at_stop(void);
void engine_release_system_tables(void);
// The highest procedure and trigger ids (when the catalog has procedures).
void cat_init_next_ids(void);
// The greatest unsigned value of the 16-bit column g over the rows of system
// table n (0 for an empty table).
uint16_t cat_max_id_in_systable(uint16_t n, uint16_t g);

// ---- Loading definitions ----------------------------------------------------------
TableDef* cat_load_table_by_id(uint16_t id);
TableDef* cat_load_tables_by_name(const char* name);
TableDef* cat_load_tables_from_cursor(struct Connection* client);
TableDef* cat_load_table_from_row(const RowId* row);
TableDef* cat_tabledef_from_rowid(const RowId* row);
void cat_load_table_indexes(TableDef* table);
// Foreign keys: the definition of a row of table 5 (flags 0x06, 0x20 when
// NULL is allowed, 0x40 checked at commit; id, root and owner word = the
// primary table id; unlinked, no key columns); a column pair of table 6
// added in the order of the primary column ids (the definition may be
// grown: the one to use is returned); the primary table's nullable count
// and the resolved flag when it can be used, then the key prefix.
IndexDef* cat_fk_from_row(TableDef* table, const ForeignKeyRowImage* row, const char* role);
IndexDef* cat_fk_column_from_row(TableDef* table, IndexDef* fk, const ForeignKeyColumnRowImage* row);
void cat_fk_resolve_primary(IndexDef* fk);
int16_t cat_open_table_file(uint16_t file_id);
// A temporary table's or a new table's first page (row image updated).
void cat_storage_first_page(TableRowImage* image);
// The column's two estimate words at loading: the whole-column estimate
// the database's estimates table holds for it, else the statistic of its
// catalog row (at most 100%).
void cat_column_estimate_load(const TableDef* table, ColumnDef* column, uint32_t statistic);
// A column from a column row image of table 2 (name and default text given
// or null), linked into the table, its estimate words loaded.
ColumnDef* cat_column_from_row(TableDef* table, const ColumnRowImage* row, const char* name,
                               const char* default_text);

// Stored triggers are loaded with their table (procdef.h); the
// AUTOINCREMENT maxima from the stored rows.
void cat_load_triggers(TableDef* table);
void cat_load_autoincrement_max(TableDef* table);
// The parsed view query or check condition of the table, loaded for use and
// unloaded to the temporary file after it.
void cat_table_text_load(TableDef* table);
void cat_table_text_unload(TableDef* table);
#define CAT_TEXT_UNLOADED 0x04
// Invalid stored definitions: the status naming the table; the change check
// answers 1 when the table may be changed.
void cat_report_invalid(TableDef* table);
int16_t cat_table_check_change(TableDef* table);

// ---- Catalog rows ---------------------------------------------------------------------
// The row read with the bootstrap definition; returns element 0's data (the
// row image) and the vector in *out (the caller frees it).
const uint8_t* cat_read_catalog_row(TableDef* builtin, const RowId* row, struct ValueVector** out);
uint8_t* cat_catalog_row_fix(uint16_t table, const RowId* row);
uint8_t* cat_systable_find_for_update(uint16_t table, const RowId* row);
void cat_release_row_page(uint8_t* image);
void cat_catalog_row_release(uint8_t* image);
// Stores a row of table 1-7 from its structure bytes, two texts (null: none)
// and the fourth element's value (null: none); 1 stored, 0 refused by an
// index (nothing left behind, the B-tree's status pending).
int16_t cat_systable_insert_row(RowId* out, uint16_t table, const void* structure, const char* name,
                                const char* text3, struct Value* value4);
// The same; logged 0 writes no undo record (a row put back in place, as a
// row deleted in place went).
int16_t cat_systable_insert_row_as(RowId* out, uint16_t table, const void* structure, const char* name,
                                   const char* text3, struct Value* value4, int16_t logged);
// Writes the table's row count and last page into its catalog row.
void cat_write_table_statistics(TableDef* table);

// ---- No-switch stretches and the system connection --------------------------------------
void cat_update_begin(void);
int16_t cat_update_end(void);
void cat_set_system_connection(void);
struct Connection* cat_enter_system_connection(void);
void cat_leave_system_connection(struct Connection* saved);

// ---- System-table contexts --------------------------------------------------------------
// Opens the context of system table n (n < 19) when none is open.
struct StatementContext* tcur_systable_open(uint16_t n);
void tcur_systable_close(struct StatementContext* context);
// Opens the context over a loaded system table's definition.
void tcur_systable_attach(TableDef* table);
// The system column reference of global number g.
struct ColumnRef* cat_system_column(uint16_t g);
// The cursor over the named table (owner list ended by 0xFFFF) with its
// index definitions loaded; null with -141 (or the lock conflict) reported.
struct TableCursor* tcur_cursor_by_name(struct StatementContext* context, const uint16_t* owners,
                                        const char* name, const char* correlation);

#ifdef __cplusplus
}
#endif
