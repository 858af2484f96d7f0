// Users, groups and logins.
//
// A database knows its users by 16-bit numbers and names kept in its user
// table (system table 9: number 53, name 54, password 55, RESOURCE 56, DBA
// 57, SCHEDULE 58, GROUP 59; an authority column whose first character is
// "N" or "n" denies it), and group memberships in system table 13 (group 79,
// member 80).  User 0 owns the system tables and cannot log in; user 2 is
// the group every user joins.  This module keeps a cache of user records per
// database, finds users by number and by name, checks logins, and builds
// the group lists and candidate owner lists on which name resolution and
// privilege inheritance rest.
//
// UserRecord (default heap; the database's list, newest first): next,
// number, authority flags USER_*, privilege cache (PermissionRecord chain),
// group list (null-terminated array of the user's direct groups, one
// reference each; built on demand), candidate owner list (the user, then
// its groups depth first without repeats, ended by 0xFFFF; built on demand),
// use count, the name.  A record stays listed at use count 0; its privilege
// cache goes then.
//
// Logins: the password is always tested (see pwhash.h for how it is kept);
// a database without users accepts no login unless the engine was told to
// (user_set_userless_logins), and then takes any name as user 0 with DBA,
// RESOURCE, SCHEDULE and GROUP authority.  No password ever reaches a
// message, a status argument or a log line.
//
// Statuses: 08004 (SQLCODE -140) unknown user, its name as argument (empty
// at a login without a name); 28000 (SQLCODE -103) a login refused (no
// password, unknown name, wrong password, a user-less database), the name as
// argument.
#pragma once
#include <stdint.h>
#include "engine/catalog/sqlca.h"
#include "engine/base/status.h"

#ifdef __cplusplus
extern "C" {
#endif

#define USER_STATUS_UNKNOWN STATUS(4, 0x0020)
#define USER_STATUS_LOGIN SQLSTATE5('2', '8', '0', '0', '0')
#define USER_NAME_MAX 128
#define USER_OWNERS_END 0xFFFF

// Authority flags.
#define USER_DBA 0x01
#define USER_CONNECT 0x02
#define USER_RESOURCE 0x04
#define USER_SCHEDULE 0x08
#define USER_GROUP 0x10
#define USER_MEMBERSHIP 0x20
#define USER_USERLESS_FLAGS 0x1D

struct PermissionRecord;

typedef struct UserRecord {
  struct UserRecord* next;
  uint16_t number;
  uint8_t flags;
  struct PermissionRecord* privileges;
  struct UserRecord** groups;
  uint16_t* owners;
  uint16_t uses;
  char name[USER_NAME_MAX + 1];
} UserRecord;

void user_addref(UserRecord* user);
void user_release(UserRecord* user);
UserRecord* user_find_by_number(uint16_t number);
UserRecord* user_find_by_name(const char* name);
UserRecord* user_find_or_fail(const char* name);
UserRecord* user_find_for_login(const char* name);
// The effective user's number for a null or empty name; -1 (after -140) for
// an unknown name.
int32_t user_number_by_name(const char* name);
const char* user_login_name(void);
uint16_t user_next_number(void);
UserRecord* user_login(const char* name, const char* password, int16_t trusted);
int16_t user_check_password(UserRecord* user, const char* password);
void user_load_groups(UserRecord* user);
int16_t user_in_group(UserRecord* user, uint16_t group);
const uint16_t* user_candidate_owners(UserRecord* user);
// 1 when the user table holds no rows (or the catalog has none).
int16_t user_table_empty(void);
// Cache upkeep.
void user_free_groups(UserRecord* user);
void user_cache_free_all_groups(void);
void user_invalidate_groups_of(UserRecord* user);
void user_drop_cached(UserRecord* user);
void user_cache_flush(void);
// The engine-wide setting that lets a database without users accept logins
// (the start switch of the engine sets it); off by default.
void user_set_userless_logins(int16_t on);
int16_t user_userless_logins(void);

// ---- Writers ---------------------------------------------------------------------------
// Catalog rows change on the statement's connection (committed or rolled
// back by the end of the statement).  A password is stored as its hash
// (pwhash.h), never as the text.
//
// A new user row with the next number, "N" authorities (GROUP "Y" with the
// flag), the password's hash unless it is empty; then a member of user 2.
int16_t user_row_create(const char* name, const char* password, int16_t group, uint16_t* out);
// 42W02 (-122) when the membership would make a group a member of itself.
int16_t membership_add(uint16_t group, uint16_t member);
// Deletes the rows of the group (-1: any) and member (-1: any).
int16_t membership_delete(int32_t group, int32_t member);
// A dropped user's rows (options, privileges, memberships, the user); 0 for
// a user that still owns tables or procedures (nothing deleted).
int16_t user_drop_rows(uint16_t number);
// GRANT and REVOKE of authorities (statement kinds 12 and 13, their
// records).  EXECUTE answers the warning 01000 (SQLCODE 200) "not supported"
// and changes nothing.  In a database without users a name is no user, so
// GRANT CONNECT ... IDENTIFIED BY makes the first one.  Statuses: 42501
// (-121) "grant to", "revoke from", "change password for"; 42W19 (-211) the
// user is connected; 42W03 (-123) not a group; 42W02 (-122); 08004 (-140).
void grant_statement(void* body);
void revoke_statement(void* body);

// A record for a name in a database without a user table (no catalog): the
// cached one, else a new one with the next number.  Layers that run without
// a catalog (tests of the server and of transactions) name their users so.
UserRecord* user_register(const char* name);
// user_cache_flush of that list.
void user_table_free(void);

#ifdef __cplusplus
}
#endif
