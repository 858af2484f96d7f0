// Declared temporary tables: the table definition that DECLARE LOCAL
// TEMPORARY TABLE builds, its elements and foreign keys, and the checks made
// while building it.
//
// TableDefinition: table (table reference), a null field, columns
// (TableElements chained), UNIQUE column lists (ListNode of lists), PRIMARY
// KEY column list, foreign keys, CHECK condition (every CHECK AND-ed),
// flags (16-bit): bit 0 temporary (always), bit 1 ON COMMIT DELETE ROWS
// (the default), bit 2 a foreign key names an action: the database must
// support triggers and is brought to the trigger format when the statement
// runs (parsing never changes the database).
// TableElement: next, column name (null for a table constraint), data type,
// foreign keys, CHECK, DEFAULT, UNIQUE column list, PRIMARY KEY column list,
// flags (16-bit: bit 0 NOT NULL, also set by UNIQUE or PRIMARY KEY; bit 2
// DEFAULT given).
// ForeignKey (20 bytes): next, role name, referenced table, pairings, flags
// (16-bit: bit 0 NOT NULL columns, bit 1 CHECK ON COMMIT), update action,
// delete action (8-bit each: CASCADE 0, SET NULL 1, SET DEFAULT 2, RESTRICT
// 3, not written 4).  KeyPairing (12 bytes): next, local column, referenced
// column or null.
#pragma once
#include <stdint.h>

#include "engine/sql/ptree.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct KeyPairing {
  struct KeyPairing* next;
  char* local;
  char* referenced;
} KeyPairing;

typedef struct ForeignKey {
  struct ForeignKey* next;
  char* role;
  TableRefNode* table;
  KeyPairing* pairings;
  uint16_t flags;
  uint8_t update_action;
  uint8_t delete_action;
} ForeignKey;

typedef struct TableElement {
  struct TableElement* next;
  char* column;
  DataTypeRecord* type;
  ForeignKey* foreign_keys;
  void* check;
  void* default_value;
  ListNode* unique;
  ListNode* primary_key;
  uint16_t flags;
} TableElement;

typedef struct TableDefinition {
  TableRefNode* table;
  void* reserved;
  TableElement* columns;
  ListNode* uniques;
  ListNode* primary_key;
  ForeignKey* foreign_keys;
  void* check;
  uint16_t flags;
} TableDefinition;
#pragma pack(pop)

static_assert(sizeof(KeyPairing) == 12, "key pairing");
static_assert(sizeof(ForeignKey) == 20, "foreign key");
static_assert(sizeof(TableElement) == 34, "table element");
static_assert(sizeof(TableDefinition) == 30, "table definition");

#define ELEMENT_NOT_NULL 0x01
#define ELEMENT_DEFAULT 0x04
#define TABLE_DEF_TEMPORARY 0x01
#define TABLE_DEF_DELETE_ROWS 0x02
#define TABLE_DEF_NEEDS_TRIGGER_FORMAT 0x04
#define FK_NOT_NULL 0x01
#define FK_CHECK_ON_COMMIT 0x02
#define FK_NO_ACTION 4
#define STATUS_MATCH_RESTRICTION STATUS(0x0000, 0x0044)
#define STATUS_CHECK_COLUMN STATUS(0x0003, 0x0508)
#define LANG_FK_LENGTHS 5658

// b when a is null, else AND of the two, each parenthesised unless it is an
// AND or in parentheses already.
void* ptree_and(ParserState* state, void* a, void* b);
TableElement* ptree_new_column_element(ParserState* state, char* column, DataTypeRecord* type);
TableElement* ptree_new_table_element(ParserState* state);
// Column constraints: a second DEFAULT, or UNIQUE / PRIMARY KEY after one of
// the two, is a syntax error at the current token.
TableElement* ptree_column_default(ParserState* state, TableElement* element, void* value);
TableElement* ptree_column_not_null(TableElement* element);
TableElement* ptree_add_check(ParserState* state, TableElement* element, void* condition);
TableElement* ptree_new_unique(ParserState* state, TableElement* element, ListNode* columns);
TableElement* ptree_new_primary_key(ParserState* state, TableElement* element, ListNode* columns);
TableElement* ptree_add_foreign_key(TableElement* element, ForeignKey* key);
KeyPairing* ptree_new_key_pairing(ParserState* state, char* local, char* referenced);
// Pairs the local and referenced columns in order (referenced null: each
// with null); different lengths are a syntax error (text 5658).
KeyPairing* ptree_new_fk_pairing(ParserState* state, ListNode* local, ListNode* referenced);
// actions: update action << 8 | delete action.  MATCH FULL is refused.
ForeignKey* ptree_new_fk(ParserState* state, char* role, TableRefNode* table, KeyPairing* pairings,
                         uint16_t flags, uint16_t match_full, uint16_t actions);
// Every column reference of the condition names a column defined so far.
void ptree_check_columns(ParserState* state, const TableDefinition* definition, const void* condition);
// Builds the definition from the elements (a ListNode list) in order.
TableDefinition* ptree_new_table_def(ParserState* state, ListNode* elements);
TableDefinition* ptree_new_temp_table(ParserState* state, TableDefinition* definition, TableRefNode* table,
                                      uint16_t on_commit);

#ifdef __cplusplus
}
#endif
