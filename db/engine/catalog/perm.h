// Permissions: the table privilege bits and their refusal texts, the rule
// that decides one table access, the privileges cached in user records, the
// check of a compiled statement, and the lookup of a table by a possibly
// unqualified name with a permission test.
//
// Privilege bits: 0x01 SELECT "select from", 0x02 INSERT "insert into",
// 0x04 DELETE "delete from", 0x08 UPDATE "update", 0x10 INDEX "index",
// 0x20 ALTER "alter", 0x40 UPDATE of listed columns "do that to".
//
// Stored privileges: system table 10 (table 61, grantee 62, grantor 63,
// flag columns 65-71: SELECT, INSERT, DELETE, UPDATE, UPDATE of listed
// columns, ALTER, INDEX; "N"/"n" not granted, "G"/"g" with grant option) and
// system table 11 (table 72, grantee 73, grantor 74, column 75).
//
// PermissionRecord (default heap; a chain off the user record): next, table
// number, granted bits, grant-option bits, column count and the columns on
// which UPDATE is granted by column.  One record holds the union of all
// grantors' rows; for system tables (below 19) only SELECT survives.
//
// A refusal is 42501 (SQLCODE -121) with one argument: the operation text, a
// blank and the object name.
#pragma once
#include <stdint.h>
#include "engine/base/status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct UserRecord;
struct TableDef;
struct StatementContext;

#define PERM_SELECT 0x01
#define PERM_INSERT 0x02
#define PERM_DELETE 0x04
#define PERM_UPDATE 0x08
#define PERM_INDEX 0x10
#define PERM_ALTER 0x20
#define PERM_UPDATE_COLUMNS 0x40
// TableCursor marks: the reference is changed by the statement.
#define PERM_TARGET_MARK 0x02

typedef struct PermissionRecord {
  struct PermissionRecord* next;
  uint16_t table;
  uint8_t bits;
  uint8_t grant_bits;
  uint16_t column_count;
  uint16_t columns[];
} PermissionRecord;

int16_t perm_check_table(uint16_t owner, uint16_t table, uint8_t bits);
int16_t perm_user_check(struct UserRecord* user, uint16_t table, uint8_t bits, uint8_t grant_bits);
int16_t perm_user_check_column(struct UserRecord* user, uint16_t table, uint16_t column, uint8_t bits,
                               uint8_t grant_bits);
int16_t perm_check_statement(struct StatementContext* context, uint8_t bits);
void perm_denied(const char* name, uint8_t bits);
// The text of the first matching bit.
const char* perm_text(uint8_t bits);
// The table of that name (owner null: among the effective user's candidate
// owners) with a use registered and the bits tested; null with the status
// stored.
struct TableDef* table_lookup_checked(const char* owner, const char* name, uint8_t bits);
int16_t user_is_dba_or_self(uint16_t user);
int16_t user_has_authority(uint8_t flags);
void lock_conflict_report(const char* table_name);
// A lookup's status reported with the name: the status when it was not one
// of the two the report knows (then nothing is stored).
Status lookup_status_report(Status status, const char* name);
// Frees the user's privilege cache.
void perm_free_cache(struct UserRecord* user);

#ifdef __cplusplus
}
#endif
