// Connect, disconnect, find and re-address requests.
#include "engine/server/connect.h"

#include <string.h>
#include <strings.h>

#include "engine/statements/options.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/tran.h"
#include "engine/catalog/users.h"
#include "engine/base/conn.h"
#include "engine/server/dbstart.h"
#include "engine/server/dispatch.h"
#include "engine/server/reqblock.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/replay.h"

namespace {

// Carries out the connection requests a client places in a request block, and the change of user
// that a single request can ask for. Each handler turns the block's address into bytes, copies
// client text into bounded buffers, and answers through words in the block or through a pending
// status. Lookups by name or handle also compare the two client id words, so neither identifies a
// connection alone. Connecting may first replace the client's connection of the same name, and
// creates the new record before the login is checked; disconnecting goes through drop_connection,
// which may stop the database too.
uint8_t* block_of(uint32_t address) { return req_block_bytes(address); }

// Ignores letter case, and passes over a database that is still starting, so a client is not
// attached to it too early.
Database* database_named(const char* name) {
  for (uint16_t i = 0; i < db_table_count; ++i) {
    Database* db = db_table[i];
    if (db && !db->starting && db->name && !strcasecmp(db->name, name)) return db;
  }
  return nullptr;
}

// The file's base name: no drive, folder or extension.
void base_name(const char* file, char* out, size_t max) {
  const char* start = file;
  for (const char* p = file; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') start = p + 1;
  size_t n = strlen(start);
  // For "C:\data\sales.db" the start is at "sales.db" and the result is "sales". Only the last dot
  // counts, so "a.b.db" gives "a.b", and a name beginning with its only dot is kept whole.
  const char* dot = strrchr(start, '.');
  if (dot && dot > start) n = (size_t)(dot - start);
  if (n >= max) n = max - 1;
  memcpy(out, start, n);
  out[n] = 0;
}

// Drops one connection of a request: its database selected, its work
// rolled back, the database stopped when it was started for a client and
// this was its last connection.
void drop_connection(Connection* c) {
  // Saved now because the rollback frees the record, and the number is still needed to decide
  // about stopping the database.
  uint8_t number = c->db_number;
  conn_set_current(c);
  if (number < db_table_count && db_table[number]) dbfile_set_current(number);
  tran_rollback(1);  // frees the connection (and lowers the count)
  conn_set_current(nullptr);
  // Tested after the rollback, once the count has been lowered. The table entry is looked up anew
  // instead of being kept from before.
  if (number < db_table_count && db_table[number] && db_table[number]->auto_stop &&
      db_table[number]->connection_count == 0) {
    dbfile_set_current(number);
    dbstart_stop_current_database();
  }
  conn_set_current(nullptr);
}

// A connection with a request queued or running on a worker: the worker's
// frames hold it, so it is not dropped under the request (a disconnect, or
// a connect that replaces it, is a second request on a busy connection).
bool busy(const Connection* c) { return c->request || c->worker; }

void refuse_busy() { err_set_text(REQ_STATUS_DOUBLE, "double request"); }

}  // namespace

extern "C" {

// Returns 1 for a complete text, and also for a zero address, which reads as empty. A byte that
// cannot be read, or no NUL within max bytes, returns 0, and the buffer must not be used then. A
// buffer of 129 bytes takes up to 128 characters.
int16_t conn_read_client_text(uint32_t address, char* buffer, uint16_t max) {
  buffer[0] = 0;
  if (!address) return 1;
  for (uint16_t i = 0; i < max; i++) {
    // Asking for one byte at a time lets a text end right at the edge of readable memory.
    const uint8_t* p = client_memory(address + i, 1);
    if (!p) return 0;
    buffer[i] = (char)*p;
    if (!*p) return 1;
  }
  buffer[max - 1] = 0;
  return 0;
}

// A given name decides; without one the file's base name is used; with neither, the first running
// database is taken. A null result comes with a status that tells an unknown name from nothing
// running.
Database* conn_find_database(const char* name, const char* file) {
  // Declared outside the branch because name may point at it for the rest of the function.
  char taken[CONN_SPEC_NAME_MAX];
  if (!*name && *file) {
    base_name(file, taken, sizeof taken);
    name = taken;
  }
  if (*name) {
    Database* db = database_named(name);
    if (!db) err_set_text(CONN_STATUS_NO_DATABASE, name);
    return db;
  }
  Database* db = dbfile_first_running();
  if (!db) err_set(CONN_STATUS_NONE_RUNNING);
  return db;
}

void conn_connect(uint32_t address) {
  option_set_current(nullptr);
  conn_set_current(nullptr);
  uint8_t* b = block_of(address);
  if (!b) return;
  uint16_t id1 = req_word(b, REQ_WORD_CLIENT_ID1), id2 = req_word(b, REQ_WORD_CLIENT_ID2);
  uint16_t protocol = req_word(b, REQ_WORD_PROTOCOL);
  char conn_name[129];
  bool named = false;
  // The connection name is read only from blocks of a recent enough protocol; older ones are
  // treated as unnamed.
  if (protocol >= REQ_PROTOCOL_VERSION && req_far(b, REQ_WORD_CONNECTION_NAME)) {
    if (!conn_read_client_text(req_far(b, REQ_WORD_CONNECTION_NAME), conn_name, sizeof conn_name)) {
      err_set(CONN_STATUS_NOT_FOUND);
      return;
    }
    named = true;
  }
  // The client's existing connection only names the old one; a login is
  // checked all the same (its DBA authority trusts nothing).
  if (Connection* old = conn_find_for_client(req_word(b, REQ_WORD_HANDLE), id1, id2)) (void)old;
  int16_t dropped_db = -1;
  // A second connect under the same name replaces the first. An unnamed request looks for the
  // client's unnamed connection, since two null names compare equal.
  if (Connection* same = conn_find_by_name(named ? conn_name : nullptr, id1, id2)) {
    if (busy(same)) {
      refuse_busy();
      return;
    }
    // Read before conn_disconnect frees the record; -1 means that nothing was replaced.
    dropped_db = same->db_number;
    if (same->db_number < db_table_count && db_table[same->db_number]) dbfile_set_current(same->db_number);
    conn_set_current(same);
    conn_disconnect();
    conn_set_current(nullptr);
  }
  // The database text: name '@' file, read through bounded copies.
  char target[CONN_SPEC_NAME_MAX + CONN_SPEC_FILE_MAX + 1];
  if (!conn_read_client_text(req_far(b, REQ_WORD_DATABASE), target, sizeof target)) {
    err_set_text(CONN_STATUS_NO_DATABASE, "the database name or file is too long");
    return;
  }
  char db_name[CONN_SPEC_NAME_MAX] = "", file[CONN_SPEC_FILE_MAX] = "";
  // "sales@c:\sales.db" splits at the first '@' into the name "sales" and the file "c:\sales.db".
  // Without an '@' the whole text is the name.
  const char* at = strchr(target, '@');
  size_t name_length = at ? (size_t)(at - target) : strlen(target);
  size_t file_length = at ? strlen(at + 1) : 0;
  if (name_length >= sizeof db_name || file_length >= sizeof file) {
    err_set_text(CONN_STATUS_NO_DATABASE, "the database name or file is too long");
    return;
  }
  memcpy(db_name, target, name_length);
  db_name[name_length] = 0;
  if (at) memcpy(file, at + 1, file_length + 1);
  Database* db = conn_find_database(db_name, file);
  // The database left behind is stopped only when the new connection goes elsewhere or found no
  // database. Otherwise it would be stopped and brought up again at once.
  if (dropped_db >= 0 && (!db || db->number != dropped_db) && dropped_db < db_table_count &&
      db_table[dropped_db] && db_table[dropped_db]->auto_stop && db_table[dropped_db]->connection_count == 0) {
    // The status left by the database search is set aside while the stop runs and put back
    // afterwards, so the client still learns why the connect failed.
    Status kept = err_pending();
    err_set(0);
    dbfile_set_current((uint8_t)dropped_db);
    dbstart_stop_current_database();
    conn_set_current(nullptr);
    if (kept) err_set(kept);
  }
  if (!db) return;
  if (!dbfile_select(db->number)) {
    err_set(CONN_STATUS_NONE_RUNNING);
    return;
  }
  if (!conn_any_connected()) system_connection();
  if (db->state != DB_STATE_RUNNING && !dbstart_bring_up_with_log_check()) return;
  // With this option set, a connection whose id words differ from the caller's refuses the
  // request, while further connections of the same client are let in.
  if (db->options[2] & DBO3_ONE_CLIENT) {
    for (uint16_t h = 1; h <= CONN_MAX_CLIENT; h++) {
      Connection* c = conn_lookup(h);
      if (c && (c->client_word1 != id1 || c->client_word2 != id2)) {
        err_set(CONN_STATUS_NO_CONNECTION);
        return;
      }
    }
  }
  conn_set_current(nullptr);
  option_set_current(dbstart_public_options());
  Connection* c = conn_create_new(named ? conn_name : nullptr);
  if (!c) return;
  c->db_number = db->number;
  // Counted before the login is checked, because the failure path runs conn_disconnect, which
  // lowers the count again.
  db->connection_count++;
  c->protocol = protocol;
  // Clears what earlier steps may have left pending, so the test after user_login sees the login's
  // own outcome.
  err_set(0);
  char user[129], password[129];
  if (!conn_read_client_text(req_far(b, REQ_WORD_USER), user, sizeof user) ||
      !conn_read_client_text(req_far(b, REQ_WORD_PASSWORD), password, sizeof password)) {
    user[0] = 0;
    password[0] = 1;  // a text too long never matches
    password[1] = 0;
  }
  UserRecord* u = user_login(user, password, 0);
  memset(password, 0, sizeof password);
  if (!u || err_pending()) {
    // Must be read before the disconnect, which clears the status. It is set again at the end,
    // with a general login failure when none was pending.
    Status s = err_pending();
    if (u) user_release(u);
    conn_set_current(c);
    conn_disconnect_current();
    conn_set_current(nullptr);
    err_set(s ? s : USER_STATUS_LOGIN);
    return;
  }
  conn_set_current(c);
  conn_set_user(u);
  // conn_set_user has taken its own three references, so the one that came with user_login is
  // given back.
  user_release(u);
  replay_log_hook();
  if (protocol >= REQ_PROTOCOL_VERSION) {
    req_set_word(b, REQ_WORD_CONNECT_REPLY, 4);
    for (unsigned i = 1; i < REQ_CONNECT_REPLY_WORDS; i++) req_set_word(b, REQ_WORD_CONNECT_REPLY + i, 0);
  }
  req_set_word(b, REQ_WORD_HANDLE, c->handle);
  // The id words are filled in last, so lookups by client do not match this connection until the
  // login has succeeded.
  c->client_word1 = id1;
  c->client_word2 = id2;
}

void conn_disconnect_request(uint32_t address) {
  uint8_t* b = block_of(address);
  conn_set_current(nullptr);
  if (!b) return;
  uint16_t id1 = req_word(b, REQ_WORD_CLIENT_ID1), id2 = req_word(b, REQ_WORD_CLIENT_ID2);
  char name[129];
  bool named = req_far(b, REQ_WORD_CONNECTION_NAME) != 0;
  if (named && !conn_read_client_text(req_far(b, REQ_WORD_CONNECTION_NAME), name, sizeof name)) {
    err_set(CONN_STATUS_NOT_FOUND);
    return;
  }
  // The name "all", in whatever letter case, means every connection of this client, so a
  // connection with that name cannot be dropped on its own.
  if (named && !strcasecmp(name, "all")) {
    bool kept = false;
    for (uint16_t h = 1; h <= CONN_MAX_CLIENT; h++) {
      Connection* c = conn_lookup(h);
      if (!c || c->client_word1 != id1 || c->client_word2 != id2) continue;
      if (busy(c))
        kept = true;
      else
        drop_connection(c);
    }
    conn_set_current(nullptr);
    // Busy connections do not stop the loop: the idle ones are dropped and the refusal is reported
    // once at the end.
    if (kept) refuse_busy();
    return;
  }
  Connection* c =
      named ? conn_find_by_name(name, id1, id2) : conn_find_for_client(req_word(b, REQ_WORD_HANDLE), id1, id2);
  if (!c) {
    err_set(CONN_STATUS_NOT_FOUND);
    return;
  }
  if (busy(c)) {
    refuse_busy();
    return;
  }
  drop_connection(c);
}

void conn_find_request(uint32_t address) {
  uint8_t* b = block_of(address);
  if (!b) return;
  char name[129];
  uint32_t p = req_far(b, REQ_WORD_CONNECTION_NAME);
  Connection* c = nullptr;
  // A zero address succeeds with an empty text, and the search is then for the unnamed connection.
  // A text that cannot be read ends as not found.
  if (conn_read_client_text(p, name, sizeof name))
    c = conn_find_by_name(p ? name : nullptr, req_word(b, REQ_WORD_CLIENT_ID1), req_word(b, REQ_WORD_CLIENT_ID2));
  if (!c) {
    err_set(CONN_STATUS_NOT_FOUND);
    return;
  }
  req_set_word(b, REQ_WORD_HANDLE, c->handle);
}

// Moves one connection to new id words: the first match from handle 1 upwards. It stays current
// afterwards, and later requests must carry the new words to find it.
void conn_readdress_request(uint32_t address) {
  uint8_t* b = block_of(address);
  if (!b) return;
  uint16_t id1 = req_word(b, REQ_WORD_CLIENT_ID1), id2 = req_word(b, REQ_WORD_CLIENT_ID2);
  for (uint16_t h = 1; h <= CONN_MAX_CLIENT; h++) {
    Connection* c = conn_lookup(h);
    if (!c || c->client_word1 != id1 || c->client_word2 != id2) continue;
    conn_set_current(c);
    c->client_word1 = req_word(b, REQ_WORD_NEW_ID1);
    c->client_word2 = req_word(b, REQ_WORD_NEW_ID2);
    // The block's own id words follow the change, so it keeps matching the connection it was sent
    // for.
    req_set_word(b, REQ_WORD_CLIENT_ID1, c->client_word1);
    req_set_word(b, REQ_WORD_CLIENT_ID2, c->client_word2);
    return;
  }
  conn_set_current(nullptr);
  err_set(CONN_STATUS_NOT_CONNECTED);
}

// Replaces the current user while the login user stays as it is. Without an authorization block, a
// readable one or a user text in it, nothing changes and no status is set. The effective user
// follows later, when stmt_entry_find picks a statement with authority 2.
void conn_apply_request_user(uint32_t auth_block) {
  if (!auth_block) return;
  const uint8_t* a = client_memory(auth_block, REQ_AUTH_SIZE);
  if (!a) return;
  uint32_t user_p = req_far(a, REQ_AUTH_USER), password_p = req_far(a, REQ_AUTH_PASSWORD);
  if (!user_p) return;
  Connection* c = conn_current;
  char user[129], password[129];
  bool readable = conn_read_client_text(user_p, user, sizeof user) &&
                  conn_read_client_text(password_p, password, sizeof password);
  if (c->current_user) user_release(c->current_user);
  c->current_user = nullptr;
  UserRecord* u = readable ? user_login(user, password, 0) : nullptr;
  memset(password, 0, sizeof password);
  if (!u || err_pending()) {
    if (u) user_release(u);
    // After a failed login the connection falls back to its login user, with a reference of its
    // own because the slot releases one later.
    c->current_user = c->login_user;
    if (c->current_user) c->current_user->uses++;
    err_set(0);
    // Set after clearing, so this status takes the place of the one user_login reported.
    err_set(CONN_STATUS_BAD_AUTH);
    return;
  }
  // The reference that came with user_login passes to the slot, so the use count is not raised
  // here.
  c->current_user = u;
}

}  // extern "C"
