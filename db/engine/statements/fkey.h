// Foreign keys and referential triggers.
//
// A foreign key ties columns of a foreign table to the primary key or a
// UNIQUE constraint of a primary table.  Its entries live in the B-tree of
// that referenced index (a child row's entry carries the parent row's id),
// so the storage engine checks every insert and change of a foreign row and
// every delete of a referenced one.  CREATE TABLE hands the foreign-key
// records of its definition to ddl_create_foreign_keys, which for each:
// finds the primary table (INDEX privilege) and the referenced index, pairs
// the columns (a foreign column the table lacks is added with the
// referenced column's type), writes the rows of system tables 5 and 6,
// builds the key over the existing rows, and turns each ON UPDATE / ON
// DELETE action of CASCADE, SET NULL or SET DEFAULT into a system trigger:
// a row of system table 17 (event "C" update of the key columns or "D"
// delete, timing "B", the foreign table and key ids, action "C", "N" or
// "D") whose text is generated from the key (unparse_trigger_definition).
// RESTRICT and an unwritten action store nothing: the referenced key
// refuses the delete or change itself.
//
// The first referential trigger row needs the procedure and trigger tables
// (ddl_check_catalog_support, -266) and the trigger format (version 10):
// the raise is asked of the statement's transactional upgrade there, after
// the statement's authority check, and carried out when it commits.
//
// A refusal stops the list; the keys made before it stay, and CREATE TABLE
// then drops the whole table.
//
// RefActionRequest (one referential action, on the caller's stack): event
// letter ("U" update, "D" delete), the foreign-key row image, action code,
// the key entries (one per key column of the referenced index in key order,
// each pairing a foreign column id with a primary column id), the referenced
// IndexDef, the primary and foreign TableDefs, the name of the foreign
// table's owner (the definer of the trigger).
//
// TriggerDescription: timing (0 before, 1 after, 2 stored as "I"), event
// (0 insert, 1 delete, 2 update, 3 update of columns), row flag (1 for each
// row), order.
//
// Statuses: -113 (0x00C0, 0x050C) tables of incompatible kinds, a column
// count or a column type that differs from the key's, an action on a
// declared temporary table; -118 (0x0008, 0x0514) no primary key and no
// matching UNIQUE constraint; -143 (0x0003, 0x0508) a referenced column not
// in the key, or more pairings than key columns; -119 (0x0009, 0x0508) a
// referenced column paired twice; -110 (0x0040, 0x0508) the role name is
// taken for the foreign table; -195 (0x5002, 0x020C) SET NULL over a NOT
// NULL column; -209 (0x5006, 0x020C) SET DEFAULT over a column without a
// default; -271 (0x7041, 0x050A) the trigger row was refused; -266 (0x7087,
// 0x040A) the catalog has no procedure and trigger tables; existing foreign
// rows without a referenced key: the key build's status (-194).
// Assertions: 55100 the foreign table is missing; 50508 the same in
// ddl_create_foreign_key; 50509 a foreign-key column row refused.
#pragma once
#include <stdint.h>

#include "engine/statements/ddlalter.h"
#include "engine/catalog/systables.h"
#include "engine/sql/temptable.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FK_STATUS_INCOMPATIBLE STATUS(0x00C0, 0x050C)    // -113
#define FK_STATUS_NO_KEY STATUS(0x0008, 0x0514)          // -118
#define FK_STATUS_NO_COLUMN STATUS(0x0003, 0x0508)       // -143
#define FK_STATUS_PAIRED_TWICE STATUS(0x0009, 0x0508)    // -119
#define FK_STATUS_ROLE_TAKEN STATUS(0x0040, 0x0508)      // -110
#define FK_STATUS_NOT_NULLABLE STATUS(0x5002, 0x020C)    // -195
#define FK_STATUS_NO_DEFAULT STATUS(0x5006, 0x020C)      // -209
#define FK_STATUS_TRIGGER_REFUSED STATUS(0x7041, 0x050A) // -271
#define FK_STATUS_NO_TRIGGER_TABLES STATUS(0x7087, 0x040A)  // -266

// Action codes of a foreign-key record.
#define FK_ACTION_CASCADE 0
#define FK_ACTION_SET_NULL 1
#define FK_ACTION_SET_DEFAULT 2
#define FK_ACTION_RESTRICT 3

#pragma pack(push, 1)
typedef struct RefActionRequest {
  uint8_t event;  // 'U' or 'D'
  ForeignKeyRowImage* row;
  uint16_t action;
  KeyColumnEntry* entries;
  struct IndexDef* referenced;
  struct TableDef* primary;
  struct TableDef* foreign;
  const char* definer;
} RefActionRequest;

typedef struct TriggerDescription {
  uint8_t timing;
  uint8_t event;
  uint8_t row_flag;
  uint16_t order;
} TriggerDescription;
#pragma pack(pop)
static_assert(sizeof(RefActionRequest) == 27 && sizeof(TriggerDescription) == 5, "referential request");

void ddl_create_foreign_keys(uint16_t foreign_table_id, ForeignKey* first);
Status ddl_create_foreign_key(ForeignKeyRowImage* row, const char* role, KeyColumnEntry* entries);
struct IndexDef* ddl_find_referenced_index(struct TableDef* primary, const KeyPairing* pairings);
int16_t ddl_fk_tables_compatible(const struct TableDef* primary, const struct TableDef* foreign);
int16_t ddl_match_fk_column(struct TableDef* foreign, const char* foreign_name, struct TableDef* primary,
                            const char* primary_name, KeyColumnEntry* entries, int16_t null_allowed);
struct ColumnDef* ddl_column_by_name_text(struct TableDef* table, const char* name);
void ddl_referential_action(uint8_t event, uint16_t action, ForeignKeyRowImage* row, KeyColumnEntry* entries,
                            struct IndexDef* referenced, struct TableDef* primary, struct TableDef* foreign);
void ddl_make_referential_trigger(RefActionRequest* request);
int16_t ddl_store_trigger_row(const TriggerDescription* description, struct Value* text, struct TableDef* primary,
                              uint16_t foreign_table_id, uint16_t foreign_key_id, uint16_t action);
void ddl_reload_triggers(struct TableDef* table);
int16_t ddl_check_catalog_support(void);

#ifdef __cplusplus
}
#endif
