// The registered users.
#include "engine/catalog/users.h"

#include <string.h>
#include <strings.h>

#include "engine/storage/memheap.h"

namespace {
UserRecord* users_first;
uint16_t users_next_number = 1;
}  // namespace

extern "C" {

UserRecord* user_register(const char* name) {
  if (!name || strlen(name) > USER_NAME_MAX) return nullptr;
  for (UserRecord* u = users_first; u; u = u->next)
    if (!strcasecmp(u->name, name)) return u;
  auto* u = static_cast<UserRecord*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(UserRecord)));
  memset(u, 0, sizeof *u);
  strcpy(u->name, name);
  u->number = users_next_number++;
  u->next = users_first;
  users_first = u;
  return u;
}

UserRecord* user_find_or_fail(const char* name) {
  for (UserRecord* u = users_first; name && u; u = u->next)
    if (!strcasecmp(u->name, name)) {
      u->uses++;
      return u;
    }
  err_set_text(USER_STATUS_UNKNOWN, name ? name : "");
  return nullptr;
}

void user_release(UserRecord* user) {
  if (user && user->uses) user->uses--;
}

void user_table_free(void) {
  while (UserRecord* u = users_first) {
    users_first = u->next;
    mem_free(u);
  }
  users_next_number = 1;
}

}  // extern "C"
