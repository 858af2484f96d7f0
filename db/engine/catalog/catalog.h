// Catalog definitions: the records of tables, columns and indexes
// (storage/tabledef.h, where the floors below the catalog find them), the
// trigger records, and the routines that make, link and free them.
//
// All records live in the engine's heaps; a null pointer ends every list.
// Names are shared NameEntry records of the database's name pool; a record
// holding one holds one reference.
#pragma once
#include "engine/storage/tabledef.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ProcedureDef;

#pragma pack(push, 1)
// A stored trigger (tag 92): next in its table's list, id, event (0 insert,
// 1 delete, 2 update, 3 update of listed columns), timing (0 before each
// row, 1 before the statement, 2 after each row, 3 after the statement, 4
// stored as "I"), flags (0x01 for each row), order, old and new row names,
// column list, six bytes of the row operations, foreign table and key ids
// (referential triggers), referential action, compiled body.
typedef struct TriggerColumn {
  struct TriggerColumn* next;
  uint16_t column_id;
  uint16_t position;
  uint16_t zero[2];
} TriggerColumn;

typedef struct TriggerDef {
  struct TriggerDef* next;
  uint16_t id;
  uint8_t event;
  uint8_t timing;
  uint8_t flags;
  uint16_t order;
  struct NameEntry* old_name;
  struct NameEntry* new_name;
  TriggerColumn* columns;
  uint8_t row_operation[6];
  uint16_t foreign_table;
  uint16_t foreign_key;
  uint8_t action;
  struct ProcedureDef* body;
} TriggerDef;

#pragma pack(pop)

// ---- Table definitions -------------------------------------------------------------
// A new definition (tag 10 in the owner's heap) from a 22-byte table row
// image (id, file id, row count, first page, last page, primary-key root,
// creator) and a name (one reference): kind 0, flags 0x01; its storage is
// the bootstrap definition's record for ids 1-7 when that exists, else a new
// one; the first two users of a record take its pages and row count from the
// image.  A nonzero root gives it its primary-key definition.  Not linked
// into any list.
TableDef* cat_tabledef_new(const void* owner, const uint8_t* image, const char* name);
// The same from the id, creator and file id alone (no pages, no key): the
// in-memory definitions of work tables and of test fixtures; a definition of
// a table already in the database's list shares its storage record (a
// changed definition of the table).
TableDef* cat_tabledef_make(const void* owner, uint16_t id, uint16_t creator, uint16_t file_id, const char* name);
// Pushes it on the connection's temporary-table list (kind 2) or the
// database's table list.
void cat_tabledef_link(TableDef* table);
// Unlinks it, frees its columns, index definitions, storage use (the record
// and its page map at the last use), name reference and block.
void cat_tabledef_free(TableDef* table);
// A new column (default heap) of the type code, width and scale, added by the
// column-list order; the table's counts follow.  Returns it.
ColumnDef* cat_column_new(TableDef* table, uint16_t column_id, uint16_t type_code, uint16_t width, uint16_t scale,
                          uint8_t flags);
// Inserts the column by the column-list order.
void cat_column_link(TableDef* table, ColumnDef* column);
// Numbers the columns by their list position; returns the count.
uint16_t cat_number_columns(TableDef* table);
// A new index definition of n key columns (flags 0x0B, owner = creator):
// alloc leaves it unlinked, new appends it to the table's index list.
IndexDef* cat_index_def_alloc(TableDef* table, uint16_t key_count);
IndexDef* cat_index_def_new(TableDef* table, uint16_t key_count);
void cat_index_append(TableDef* table, IndexDef* index);
// Key entry n (from 0) of the index; ascending sets bit 15.
void cat_index_set_column(IndexDef* index, ColumnDef* column, uint16_t n, int16_t ascending);
// The same, the definition first grown to hold entry n (skipped entries
// zero) and replaced in the table's index list: returns the definition.
IndexDef* cat_index_set_key(TableDef* table, IndexDef* index, ColumnDef* column, uint16_t n, int16_t ascending);
void cat_free_index_def(IndexDef* index);
void cat_free_columns(TableDef* table);
// Frees the trigger definitions of the table's twelve lists.
void cat_free_triggers(TableDef* table);
#define CAT_TAG_TRIGGER 92
#define CAT_TAG_TRIGGER_COLUMN 93
// The list number of a trigger: event group (insert 0, delete 4, update 8)
// + timing (timing 4 goes to +0).
uint16_t cat_trigger_list(const TriggerDef* trigger);
// Inserts the trigger into its list: a referential trigger before the first
// with a greater (foreign table, foreign key); a user trigger before the
// first with a greater order; else at the end.
void cat_trigger_link(TableDef* table, TriggerDef* trigger);
// Frees the trigger's names, column list and compiled body (clear), and the
// block as well (free).
void cat_trigger_def_clear(TriggerDef* trigger);
void cat_free_trigger_def(TriggerDef* trigger);
// The primary key: made from a row image with a root (unlinked keys),
// linked first in the index list, filled from the primary-key columns.
void cat_primary_key_new(TableDef* table, const uint8_t* image);
void cat_primary_key_link(TableDef* table, IndexDef* index);
void cat_primary_key_load(TableDef* table);
IndexDef* cat_primary_key_of(TableDef* table);
// Copies the table's nullable count into its primary key and into every
// loaded foreign key that refers to it.
void cat_sync_nullable_count(TableDef* table);

// The stored key prefix of an index: at most 10 bytes, each key column in it
// one length byte and its key bytes (prefix bytes, last prefix length and
// prefix columns set; flag 0x10 when the whole key fits; a unique index of
// one key column marks that column 0x08).
void cat_index_key_prefix(IndexDef* index);

// ---- Temporary definitions -------------------------------------------------------
// The two work-table templates: table row images (22 bytes: table id,
// file id, row count, first page, last page, primary-key root, creator) with
// table id 0xFFFF and file id 15.
#define CAT_ROW_IMAGE_SIZE 22
#define CAT_WORK_TABLE_ID 0xFFFF
extern const uint8_t cat_work_table_templates[2][CAT_ROW_IMAGE_SIZE];
// A temporary definition (kind 2, in the temporary file) from a table row
// image, its first page made at once; in the owner's heap (null: default).
TableDef* cat_temp_tabledef_new(const uint8_t* row_image, const char* name, const void* owner);
// A work table for plan nodes, sorts and long values.
TableDef* cat_new_work_table(const void* owner);
TableDef* cat_new_work_table_default(void);

// ---- Services of the storage engine ---------------------------------------------
// Frees the definitions of user tables (id 19 and up) that are not pinned,
// after writing their statistics back; nonzero when it freed something.
int16_t cat_unload_unused_tables(void);
// The storage record of bootstrap definition 1-7, null before the bootstrap.
TableStorage* cat_builtin_storage(uint16_t id);
// Adds 1 to the I/O count of the current connection's SQLCA (the system
// connection counts nothing).
void sqlca_count_io(void);

#ifdef __cplusplus
}
#endif
// Table lookup and use registration.
#include "engine/catalog/lookup.h"
