// Users as the storage engine's callers need them: a user record found by
// name with one use taken, and given back.  (The user catalog comes with the
// statement layer; until then users are registered by name.)
//
// Status: USER_STATUS_UNKNOWN, 08004 (SQLCODE -140), with the name as its
// argument, when no user has the name.
#pragma once
#include <stdint.h>
#include "engine/sql/status.h"

#ifdef __cplusplus
extern "C" {
#endif

#define USER_STATUS_UNKNOWN STATUS(4, 0x0020)
#define USER_NAME_MAX 128

typedef struct UserRecord {
  struct UserRecord* next;
  uint16_t number;
  uint16_t uses;
  char name[USER_NAME_MAX + 1];
} UserRecord;

// Registers a user (default heap); the existing record when the name is known.
UserRecord* user_register(const char* name);
// The user of that name with one more use, or null after storing 08004 with
// the name.  Names compare without regard to letter case.
UserRecord* user_find_or_fail(const char* name);
void user_release(UserRecord* user);
// Frees every registered user.
void user_table_free(void);

#ifdef __cplusplus
}
#endif
