// Table, column and index definitions: the in-memory records that the
// storage engine, the row vectors and query processing navigate directly
// (the catalog makes, loads and frees them: catalog/catalog.h), the row
// vectors they shape, and the catalog's services that the floors below it
// reach through hooks (table lookup, work tables).
//
// All records live in the engine's heaps; a null pointer ends every list.
// Names are shared NameEntry records of the database's name pool; a record
// holding one holds one reference.
//
// TableDef (tag 10): columns (primary-key columns first, then by ascending
// column id within each group), next in its list (the database's tables, or
// the connection's temporary tables for kind 2), indexes, replay index, id
// (1-18 system tables, 19 and up user tables, 0x8001 and up declared
// temporary tables, 0xFFFF work tables), name, column count, nullable count,
// creator, catalog row, text heap, storage, use count, flags TABLE_*, flags 2,
// kind, file id (the file slot of its pages), owner (exclusive connection),
// twelve trigger list heads.
//
// TableStorage (one per table; default heap), little-endian, 72 bytes:
//   0  4  first page
//   4  4  last page
//   8  4  page map: root page id of the table's page map, 0 none
//   12 4  page count: pages in the table's chain; 0xFFFFFFFF not counted
//   16 4  row count
//   20 2  change counter (every insert, update, delete and undelete)
//   22 2  use count (definitions that share the record)
//   24 4  last page as last stored
//   28 4  row count as last stored
//   32 2  delete counter (every delete)
//   34 2  free-space hint count (0-5)
//   36 4  insert page chosen by a bulk load, 0 none
//   40 2  hint threshold: the least free space worth remembering (100 for
//         pages of 512 and 1024 bytes, 200 for 2048 and 4096)
//   42 30 five hints {page id 4, free bytes 2}, most recent first
//
// ColumnDef: type, declared length, flags COLUMN_*, next, column id,
// position in the row vector (0xFFFF until numbered), name, default text,
// AUTOINCREMENT maximum, two estimate words, the source column (the old
// column's position after a change of the table's definition, -1 for a new
// column; -1 when made).
//
// IndexDef: next, id, name, owner word, root, nullable count, flags INDEX_*,
// flags 2, key column count, prefix bytes, last prefix length, prefix
// columns, then per key column {ColumnDef pointer, word: column id in bits
// 0-14, bit 15 ascending}.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/base/status.h"
#include "engine/storage/rowimage.h"

#ifdef __cplusplus
extern "C" {
#endif

struct TypeOps;
struct NameEntry;
struct MemHeap;
struct TriggerDef;
struct ValueVector;
struct Value;

#define CAT_TAG_TABLE 10

// TableDef flags.
#define TABLE_PINNED 0x01
#define TABLE_INDEXES_LOADED 0x02
#define TABLE_VIEW 0x04
#define TABLE_HAS_PRIMARY_KEY 0x08
#define TABLE_LONG_VALUES 0x10
#define TABLE_SEARCH_MARK 0x20
#define TABLE_AUTOINCREMENT 0x40
#define TABLE_DECLARED_TEMP 0x80
// Kinds.
#define TABLE_KIND_BASE 0
#define TABLE_KIND_VIEW 1
#define TABLE_KIND_TEMP 2
// ColumnDef flags.
#define COLUMN_NULLABLE 0x01
#define COLUMN_PRIMARY_KEY 0x02
#define COLUMN_FIXED_SIZE 0x04
#define COLUMN_UNIQUE 0x08
#define COLUMN_TRIGGER_ROW 0x10
#define COLUMN_AUTOINCREMENT 0x20
// IndexDef flags.
#define INDEX_UNIQUE 0x01
#define INDEX_CONSTRAINT 0x02
#define INDEX_FOREIGN_KEY 0x04
#define INDEX_PRIMARY_KEY 0x08
#define INDEX_PREFIX_DECIDES 0x10
#define INDEX_ORDINARY 0x20
#define INDEX_CHECK_AT_COMMIT 0x40
#define INDEX_REBUILD 0x80
#define INDEX_KEY_ASCENDING 0x8000

#define TABLE_NOT_COUNTED 0xFFFFFFFFu
#define TABLE_HINTS 5

// IndexDef flags 2: the key columns are resolved.
#define INDEX_KEYS_RESOLVED 0x01

// Table ids 1-7: the bootstrap definitions of the system tables.
#define CAT_BUILTIN_TABLES 7

#pragma pack(push, 1)
typedef struct PageSpaceHint {
  PageId page;
  uint16_t free;
} PageSpaceHint;

typedef struct TableStorage {
  PageId first_page;
  PageId last_page;
  PageId page_map;
  uint32_t page_count;
  uint32_t row_count;
  uint16_t change_counter;
  uint16_t use_count;
  PageId last_page_stored;
  uint32_t row_count_stored;
  uint16_t delete_counter;
  uint16_t hint_count;
  PageId insert_page;
  uint16_t hint_threshold;
  PageSpaceHint hints[TABLE_HINTS];
} TableStorage;

typedef struct ColumnDef {
  const struct TypeOps* type;
  uint16_t length;
  uint8_t flags;
  struct ColumnDef* next;
  uint16_t column_id;
  uint16_t position;
  struct NameEntry* name;
  char* default_text;
  uint32_t autoincrement_max;
  uint16_t estimate[2];
  int16_t source_column;  // after a change of the definition: position of the old column it comes from, -1 new
} ColumnDef;

typedef struct IndexKeyColumn {
  ColumnDef* column;
  uint16_t id_order;  // column id in bits 0-14, bit 15 ascending
} IndexKeyColumn;

typedef struct IndexDef {
  struct IndexDef* next;
  uint16_t id;
  struct NameEntry* name;
  uint16_t owner;
  PageId root;
  uint16_t nullable_count;
  uint8_t flags;
  uint8_t flags2;
  uint16_t key_count;
  uint16_t prefix_bytes;
  uint16_t last_prefix_length;
  uint16_t prefix_columns;
  IndexKeyColumn keys[];
} IndexDef;

typedef struct TableDef {
  ColumnDef* columns;
  struct TableDef* next;
  IndexDef* indexes;
  IndexDef* replay_index;
  uint16_t id;
  struct NameEntry* name;
  uint16_t column_count;
  uint16_t nullable_count;
  uint16_t creator;
  RowId catalog_row;
  struct MemHeap* text_heap;
  TableStorage* storage;
  uint16_t use_count;
  uint8_t flags;
  uint8_t flags2;
  uint8_t kind;
  uint16_t file_id;
  uint16_t owner;
  struct TriggerDef* triggers[12];
} TableDef;

typedef struct TableUse {
  struct TableUse* next;
  TableDef* table;
  uint16_t count;
} TableUse;
#pragma pack(pop)
static_assert(sizeof(TableStorage) == 72, "table storage record");
static_assert(offsetof(TableStorage, page_count) == 12 && offsetof(TableStorage, change_counter) == 20 &&
                  offsetof(TableStorage, delete_counter) == 32 && offsetof(TableStorage, insert_page) == 36 &&
                  offsetof(TableStorage, hint_threshold) == 40 && offsetof(TableStorage, hints) == 42,
              "table storage fields");
static_assert(sizeof(IndexKeyColumn) == 6 && offsetof(IndexDef, keys) == 28, "index definition");

// ---- Row vectors shaped by a definition ----------------------------------------------
// The value at the column's position; an empty entry gets a free-standing
// value (default heap, no slots) typed like the column.
struct Value* vec_column_value(struct ValueVector* vector, const ColumnDef* column);
// vec_column_value for every key column of the index, in key order.
void vec_add_index_columns(struct ValueVector* vector, const IndexDef* index);
// A vector with one typed value per column of the table (default heap).
struct ValueVector* vec_for_table(const TableDef* table);
// The same size, values only for the key columns of the table's indexes.
struct ValueVector* vec_for_table_keys(const TableDef* table);
// The key vector of an index (key order, default heap) whose entries are the
// row vector's values; vec entries are borrowed, free with mem_free.
struct ValueVector* dml_index_keys(IndexDef* index, struct ValueVector* row_values);

// ---- The catalog's table lookup ------------------------------------------------------
// cat_table_use and cat_table_release (catalog/lookup.h) for the floors below
// the catalog; installed by catalog/lookup.cpp when the library loads.
// Unset, no table is found (null, the status left unchanged) and a release does nothing.
extern TableDef* (*tdef_table_use_hook)(uint16_t id, Status* out);
extern void (*tdef_table_release_hook)(TableDef* table);
static inline TableDef* tdef_table_use(uint16_t id, Status* out) {
  return tdef_table_use_hook ? tdef_table_use_hook(id, out) : 0;
}
static inline void tdef_table_release(TableDef* table) {
  if (tdef_table_release_hook) tdef_table_release_hook(table);
}

// ---- Work tables made by the catalog --------------------------------------------------
// cat_new_work_table (in the owner's heap), cat_new_work_table_default (the
// default heap: the long-value work table) and cat_index_key_prefix
// (catalog/catalog.h); installed by catalog/catalog.cpp when the library
// loads.  Unset, no work table is made (null) and the prefix is left as it is.
extern TableDef* (*tdef_work_table_hook)(const void* owner);
extern TableDef* (*tdef_default_work_table_hook)(void);
extern void (*tdef_index_key_prefix_hook)(IndexDef* index);

#ifdef __cplusplus
}
#endif
