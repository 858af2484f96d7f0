// Connections: the system connection, the handle table and the current
// connection.
#include "engine/server/conn.h"

#include <string.h>

#include "engine/catalog/users.h"
#include "engine/storage/cache.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/memheap.h"

namespace {

// 08W03: no connection can be made.
constexpr Status STATUS_NO_CONNECTION = STATUS(0x7003, 0x0022);

char conn_system_arguments[CONN_SYSTEM_ARGUMENT_CAPACITY];

// The system connection: a static record with a fixed argument buffer that
// holds one empty argument.
Connection conn_system_record = {
    .undo_mark = 0xFFFFFFFFu,
    .message_args = conn_system_arguments,
    .message_args_length = 1,
    .message_args_capacity = CONN_SYSTEM_ARGUMENT_CAPACITY,
    .db_number = 255,
    .blocker = 0xFFFF,
};

// The handle table: slot n holds the connection of handle n.
Connection* conn_slots[CONN_MAX_CLIENT + 1] = {&conn_system_record};

}  // namespace

Connection* conn_current = &conn_system_record;
Connection* conn_system = &conn_system_record;

extern "C" Connection* system_connection(void) {
  conn_slots[0] = &conn_system_record;
  return &conn_system_record;
}

extern "C" void conn_set_current(Connection* conn) {
  if (!conn || conn == &conn_system_record) {
    conn = system_connection();
    conn->db_number = db_current ? db_current->number : 255;
  }
  conn_current = conn;
}

extern "C" Connection* conn_lookup(uint16_t handle) {
  return handle <= CONN_MAX_CLIENT ? conn_slots[handle] : nullptr;
}

extern "C" Connection* conn_construct(uint16_t handle, Connection* record) {
  if (handle == CONN_SYSTEM_HANDLE) return system_connection();
  bool too_many = handle > CONN_MAX_CLIENT || conn_slots[handle] != nullptr ||
                  (cache_state.total_buffers > 0 && handle > cache_state.total_buffers / 2);
  if (too_many) {
    err_set(STATUS_NO_CONNECTION);
    return nullptr;
  }
  Connection* c = record;
  if (!c) {
    c = static_cast<Connection*>(mem_alloc_default(sizeof(Connection)));
  } else {
    memset(c, 0, sizeof *c);
  }
  c->handle = handle;
  c->undo_mark = 0xFFFFFFFFu;
  c->db_number = 255;
  c->blocker = 0xFFFF;
  conn_slots[handle] = c;
  return c;
}

extern "C" void conn_select_or_create(uint16_t handle) {
  Connection* c = conn_lookup(handle);
  if (!c) {
    c = conn_construct(handle, nullptr);
    if (!c) return;
    c->db_number = db_current ? db_current->number : 255;
  }
  conn_set_current(c);
  if (db_current) db_current->connection_count++;
}

extern "C" void conn_destroy(Connection* conn) {
  if (!conn) return;
  if (conn->handle <= CONN_MAX_CLIENT && conn_slots[conn->handle] == conn) {
    conn_slots[conn->handle] = nullptr;
  }
  if (conn_current == conn) conn_current = &conn_system_record;
  if (conn == &conn_system_record) return;
  mem_free(conn->name);
  mem_free(conn->message_args);
  mem_free(conn);
}

extern "C" void conn_table_free(void) {
  for (uint16_t h = CONN_MAX_CLIENT; h > 0; h--) conn_destroy(conn_slots[h]);
  conn_destroy(&conn_system_record);
  // The system connection starts afresh: one empty argument, no status.
  conn_system_record.status = 0;
  conn_system_record.message_args_length = 1;
  conn_system_arguments[0] = '\0';
  system_connection();
}

extern "C" void conn_set_user(UserRecord* user) {
  Connection* c = conn_current;
  if (!c || !user) return;
  UserRecord** slots[2] = {&c->login_user, &c->current_user};
  for (UserRecord** slot : slots) {
    if (*slot) user_release(*slot);
    user->uses++;
    *slot = user;
  }
}

extern "C" void conn_disconnect(void) {
  Connection* c = conn_current;
  if (!c || c == &conn_system_record) return;
  if (db_current) {
    txn_rollback();
    txn_drop_table_uses();
    undo_stream_init(c);
    if (db_current->connection_count) db_current->connection_count--;
  }
  user_release(c->login_user);
  user_release(c->current_user);
  user_release(c->effective_user);
  conn_destroy(c);
  conn_set_current(nullptr);
}

extern "C" void conn_disconnect_all(uint8_t db_number, int16_t) {
  Connection* start = conn_current;
  for (uint16_t h = 1; h <= CONN_MAX_CLIENT; ++h) {
    Connection* c = conn_slots[h];
    if (!c || c->db_number != db_number) continue;
    if (c == start) start = nullptr;
    conn_set_current(c);
    conn_disconnect();
  }
  conn_set_current(start);
}
