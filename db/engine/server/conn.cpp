// Connections: the system connection, the handle table, the current
// connection, prepared statements and declared cursors.
#include "engine/base/conn.h"

#include <string.h>

#include "engine/catalog/catalog.h"
#include "engine/statements/ddldrop.h"
#include "engine/statements/dmlstmt.h"
#include "engine/statements/options.h"
#include "engine/statements/sqlvars.h"
#include "engine/statements/tran.h"
#include "engine/catalog/users.h"
#include "engine/server/reqcursor.h"
#include "engine/base/sched.h"
#include "engine/base/task.h"
#include "engine/sql/ptree.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"
#include "engine/storage/replay.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"

namespace {

// Keeps the table that maps small handles to connection records, tracks which record is current,
// and manages the statements and cursors hanging off it. Handles live in a chain of equal-sized
// blocks reached through conn_slot; handle 0 bypasses the chain and stands for the static system
// record. conn_construct enters a record, conn_set_user attaches the user references, and
// conn_disconnect undoes the session's work before conn_destroy releases the record. The
// statement, cursor and disconnect routines work on conn_current, so a caller selects the
// connection first, and db_current must match when database work is involved.
char conn_system_arguments[CONN_SYSTEM_ARGUMENT_CAPACITY];
ConnectionStatistics conn_system_statistics;

// The system connection: a static record with a fixed argument buffer that
// holds one empty argument.
Connection conn_system_record = {
    .undo_mark = 0xFFFFFFFFu,
    .message_args = conn_system_arguments,
    .message_args_length = 1,
    .message_args_capacity = CONN_SYSTEM_ARGUMENT_CAPACITY,
    .db_number = 255,
    .blocker = CONN_NO_BLOCKER,
};
// Cleared by conn_table_free, so the next system_connection call initialises the record again.
bool conn_system_built = false;

// A block of the handle table (default heap): {next, used, slots}.
struct ConnBlock {
  ConnBlock* next;
  // Counts the filled slots of this block. conn_construct raises it and conn_destroy lowers it;
  // conn_trim_blocks relies on it to decide whether a trailing block can be freed.
  uint16_t used;
  Connection* slot[1];  // conn_slot_count of them
};
constexpr uint16_t kBlockHeader = 6;

// A handle's block is found by position in this chain, so blocks must not be reordered or unlinked
// from the middle.
ConnBlock* conn_blocks = nullptr;
uint16_t conn_slot_count = 0;
// The largest handle entered since the table was last freed. conn_destroy does not lower it, so
// loops up to it must expect empty slots.
uint16_t conn_highest = 0;

// The slots of a block follow the default heap's block limit; while no
// block exists the count is taken anew (the limit may have changed with the
// cache since).
uint16_t conn_fix_slot_count() {
  // The count must stay fixed while blocks exist, because conn_slot divides handles by it; a
  // different value would send existing handles to other slots.
  if (!conn_slot_count || !conn_blocks) {
    uint16_t largest = mem_default_block_limit ? mem_default_block_limit : mem_block_limit_for(512);
    conn_slot_count = static_cast<uint16_t>((largest - 10) / 4 + 1);
  }
  return conn_slot_count;
}

// The slot of a handle; with `grow` the blocks up to it are made.
Connection** conn_slot(uint16_t handle, bool grow, ConnBlock** block_out = nullptr) {
  // With 126 slots to a block, for example, handle 130 gives 130 / 126 = 1 and 130 % 126 = 4,
  // which is the fifth slot of the second block.
  uint16_t per = conn_fix_slot_count();
  // Walking by the address of the link lets a missing block be attached right where the walk
  // stands, whether at the head or behind another block.
  ConnBlock** at = &conn_blocks;
  for (uint16_t b = handle / per;; --b) {
    if (!*at) {
      // A plain lookup stops here, so asking for an unused handle allocates nothing.
      if (!grow) return nullptr;
      *at = static_cast<ConnBlock*>(mem_alloc_default(static_cast<uint16_t>(kBlockHeader + 4 * per)));
      memset(*at, 0, kBlockHeader + 4u * per);
    }
    if (b == 0) break;
    at = &(*at)->next;
  }
  if (block_out) *block_out = *at;
  return &(*at)->slot[handle % per];
}

// Empty blocks at the end of the chain go back to the heap.
void conn_trim_blocks() {
  // Frees from the tail until the last block still has a used slot. An empty block in front of a
  // used one stays, since removing it would shift the handles behind it.
  for (;;) {
    ConnBlock** at = &conn_blocks;
    if (!*at) return;
    while ((*at)->next) at = &(*at)->next;
    if ((*at)->used) return;
    mem_free(*at);
    *at = nullptr;
  }
}

// The caller owns the copy and frees it with mem_free; null stays null, so an unnamed connection
// remains distinguishable from one with an empty name.
char* conn_copy_text(const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text);
  // Longer text is cut at 65520 bytes, which keeps n + 1 within the 16-bit size passed to the
  // allocator.
  if (n > 0xFFF0) n = 0xFFF0;
  char* copy = static_cast<char*>(mem_alloc_default(static_cast<uint16_t>(n + 1)));
  memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

int conn_fold(int ch) { return ch >= 'a' && ch <= 'z' ? ch - 32 : ch; }

// Names compared through the current database's case map (ASCII folding
// when none is current).
bool conn_same_owner(const char* a, const char* b) {
  // Two missing owners match each other, but a missing owner does not match a present one.
  if (!a || !b) return a == b;
  const uint8_t* fold = db_current ? db_current->case_fold : nullptr;
  for (;; ++a, ++b) {
    int x = static_cast<uint8_t>(*a), y = static_cast<uint8_t>(*b);
    x = fold ? fold[x] : conn_fold(x);
    y = fold ? fold[y] : conn_fold(y);
    if (x != y) return false;
    if (!x) return true;
  }
}

void conn_count(Connection* c, int index, int delta) {
  // A delta of -1 becomes 0xFFFFFFFF and the unsigned addition wraps, which lowers the counter by
  // one. The system record has no statistics until system_connection has run, hence the null test.
  if (c && c->statistics) c->statistics->counter[index] += static_cast<uint32_t>(delta);
}

// Gives back the one reference the slot holds and empties the slot, so a second call on the same
// slot does nothing.
void conn_release_user(UserRecord** u) {
  if (*u) user_release(*u);
  *u = nullptr;
}

}  // namespace

// Points at the static record from the start, so code that runs before system_connection still
// finds a current connection.
Connection* conn_current = &conn_system_record;
Connection* conn_system = &conn_system_record;

extern "C" {

Connection* system_connection(void) {
  if (!conn_system_built) {
    // Raised before the initialisation, so a nested call during it would return the record instead
    // of starting over.
    conn_system_built = true;
    conn_fix_slot_count();
    undo_state_init(&conn_system_record);
    conn_system_record.undo_mark = 0xFFFFFFFFu;
    conn_system_record.blocker = CONN_NO_BLOCKER;
    conn_system_record.statistics = &conn_system_statistics;
  }
  return &conn_system_record;
}

void conn_set_current(Connection* conn) {
  // The system connection has no database of its own; it takes the number of db_current each time
  // it is made current here, or 255 when there is none. A client record keeps the number it was
  // given, and db_current is not changed to match it.
  if (!conn || conn == &conn_system_record) {
    conn = system_connection();
    conn->db_number = db_current ? db_current->number : 255;
  }
  conn_current = conn;
}

// Returns null for an empty slot as well as for a handle whose block does not exist.
Connection* conn_lookup(uint16_t handle) {
  if (handle == CONN_SYSTEM_HANDLE) return system_connection();
  Connection** s = conn_slot(handle, false);
  return s ? *s : nullptr;
}

uint16_t conn_highest_handle(void) { return conn_highest; }
uint16_t conn_slots_per_block(void) { return conn_fix_slot_count(); }

// A record passed in becomes the property of the table: conn_destroy hands it to mem_free, so it
// must come from a heap that mem_free accepts. Its previous contents are wiped.
Connection* conn_construct(uint16_t handle, Connection* record) {
  if (handle == CONN_SYSTEM_HANDLE) return system_connection();
  system_connection();
  // With 15 buffers in the cache, handles above 7 are refused. Before the cache has buffers the
  // test does not apply.
  bool refused = cache_state.total_buffers > 0 && handle > cache_state.total_buffers / 2;
  ConnBlock* block = nullptr;
  Connection** slot = refused ? nullptr : conn_slot(handle, true, &block);
  // A slot already in use is refused rather than overwritten, which would lose the record in it.
  if (!slot || *slot) {
    err_set(CONN_STATUS_NO_CONNECTION);
    return nullptr;
  }
  Connection* c = record;
  if (!c) c = static_cast<Connection*>(mem_alloc_default(sizeof(Connection)));
  memset(c, 0, sizeof *c);
  *slot = c;
  block->used++;
  if (handle > conn_highest) conn_highest = handle;
  // The handle first: the undo stream takes it as the owner of its pages (a
  // commit frees only its own connection's pages of the ring).
  c->handle = handle;
  undo_state_init(c);
  c->undo_mark = 0xFFFFFFFFu;
  // The option set starts empty; connect loads it from the user's settings.
  c->db_number = 255;
  // The zeroed value would name handle 0, the system connection, as the blocker, so the marker for
  // none has to be stored explicitly.
  c->blocker = CONN_NO_BLOCKER;
  c->pending_action = CONN_ACTION_NONE;
  c->statistics = static_cast<ConnectionStatistics*>(mem_alloc_default(sizeof(ConnectionStatistics)));
  return c;
}

// Takes the lowest free client handle. Finding one is not enough to succeed, since conn_construct
// can still refuse it because of the cache size; the result is null then too.
Connection* conn_create_new(const char* name) {
  uint16_t h = 1;
  while (h <= CONN_MAX_CLIENT && conn_lookup(h)) ++h;
  if (h > CONN_MAX_CLIENT) {
    err_set(CONN_STATUS_NO_CONNECTION);
    return nullptr;
  }
  Connection* c = conn_construct(h, nullptr);
  if (c) c->name = conn_copy_text(name);
  return c;
}

// When construction is refused, the current connection stays as it was and the count is not
// raised. Otherwise the database's count goes up by one on each call, also for a handle that
// already had a record.
void conn_select_or_create(uint16_t handle) {
  Connection* c = conn_lookup(handle);
  if (!c) {
    c = conn_construct(handle, nullptr);
    if (!c) return;
    c->db_number = db_current ? db_current->number : 255;
  }
  conn_set_current(c);
  if (db_current) db_current->connection_count++;
}

// Releases the record and its links to other connections, but does not lower the database's
// connection_count or roll anything back; conn_disconnect does both before it calls this.
void conn_destroy(Connection* conn) {
  if (!conn) return;
  if (conn != &conn_system_record) {
    ConnBlock* block = nullptr;
    Connection** slot = conn_slot(conn->handle, false, &block);
    // The slot is cleared only if it really holds this record, so a record that is not in the
    // table leaves another connection's entry alone.
    if (slot && *slot == conn) {
      *slot = nullptr;
      if (block->used) block->used--;
      conn_trim_blocks();
    }
  }
  // Whoever waits for it is let go; its own wait ends with it.
  sched_release_waiters_of(conn);
  // Unlinks the record from the list of the connection it waits for; otherwise that list would
  // keep a pointer to freed memory.
  if (conn->waiting) {
    if (Connection* holder = conn->blocker == CONN_NO_BLOCKER ? nullptr : conn_lookup(conn->blocker))
      for (Connection** at = &holder->waiters; *at; at = &(*at)->next_waiter)
        if (*at == conn) {
          *at = conn->next_waiter;
          break;
        }
    if (lock_waiters > 0) --lock_waiters;
    conn->waiting = 0;
  }
  conn_release_user(&conn->blocker_user);
  // conn_set_user fills the three user slots and the options together, so a login user marks that
  // there is a set to release. Slots emptied earlier are skipped by conn_release_user.
  if (conn->login_user) {
    conn_release_user(&conn->login_user);
    conn_release_user(&conn->current_user);
    conn_release_user(&conn->effective_user);
    option_release_set(&conn->options);
  }
  mem_free(conn->traceback);
  conn->traceback = nullptr;
  var_free_connection_heap(conn);
  undo_stream_init(conn);
  // Must happen before the record is freed, so that conn_current does not point at released
  // memory.
  if (conn_current == conn) conn_current = &conn_system_record;
  // The system record, its statistics and its argument buffer are static storage and must not
  // reach mem_free. The counters are zeroed instead.
  if (conn == &conn_system_record) {
    memset(&conn_system_statistics, 0, sizeof conn_system_statistics);
    return;
  }
  mem_free(conn->statistics);
  // Swaps still in progress keep their stacks; they no longer pop from here.
  for (TaskSwap* s = static_cast<TaskSwap*>(conn->saved_stacks); s; s = s->previous) s->owner = nullptr;
  mem_free(conn->name);
  mem_free(conn->message_args);
  mem_free(conn);
}

// Clients go from the highest handle down, which lets conn_trim_blocks shorten the chain from its
// tail as they disappear. The system connection follows once the clients are gone.
void conn_table_free(void) {
  for (uint16_t h = conn_highest; h > 0; h--) conn_destroy(conn_lookup(h));
  conn_destroy(&conn_system_record);
  while (ConnBlock* b = conn_blocks) {
    conn_blocks = b->next;
    mem_free(b);
  }
  conn_highest = 0;
  // Zero makes the next conn_fix_slot_count call take the block limit afresh.
  conn_slot_count = 0;
  conn_system_built = false;
  // The system connection starts afresh: one empty argument, no status.
  conn_system_record.status = 0;
  conn_system_record.message_args_length = 1;
  conn_system_arguments[0] = '\0';
  conn_current = &conn_system_record;
}

// Orders names with ASCII letters folded to upper case, so "main" equals "MAIN". A null name sorts
// before a present one and equals another null, which is how conn_find_by_name finds a client's
// unnamed connection.
int conn_name_compare(const char* a, const char* b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    int x = conn_fold(static_cast<uint8_t>(*a)), y = conn_fold(static_cast<uint8_t>(*b));
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

// The name alone is not enough: both client words must match too, so two clients can use the same
// connection name. The lowest matching handle wins.
Connection* conn_find_by_name(const char* name, uint16_t word1, uint16_t word2) {
  for (uint16_t h = 1; h <= conn_highest; ++h) {
    Connection* c = conn_lookup(h);
    if (c && c->client_word1 == word1 && c->client_word2 == word2 && conn_name_compare(c->name, name) == 0)
      return c;
  }
  return nullptr;
}

// A handle that belongs to a different client gives null, the same answer as an unused one.
Connection* conn_find_for_client(uint16_t handle, uint16_t word1, uint16_t word2) {
  if (handle == CONN_SYSTEM_HANDLE) return nullptr;
  Connection* c = conn_lookup(handle);
  return c && c->client_word1 == word1 && c->client_word2 == word2 ? c : nullptr;
}

int16_t conn_is_dba(uint16_t handle) {
  Connection* c = handle ? conn_lookup(handle) : nullptr;
  // Tests the effective user, which stmt_entry_find may switch between login and current user, so
  // the answer can change with the statement being run. Handle 0 gives 0.
  return c && c->effective_user && (c->effective_user->flags & USER_DBA) ? 1 : 0;
}

int16_t conn_has_pending_changes(void) {
  if (!db_current) return 0;
  // Starts at 0 so that uncommitted work of the system connection counts as well. Its database
  // number is the one stored when it was last made current.
  for (uint16_t h = 0; h <= conn_highest; ++h) {
    Connection* c = conn_lookup(h);
    if (c && c->db_number == db_current->number && c->undo_position) return 1;
  }
  return 0;
}

void conn_clear_log_flag(void) {
  if (!db_current) return;
  for (uint16_t h = 0; h <= conn_highest; ++h) {
    Connection* c = conn_lookup(h);
    if (c && c->db_number == db_current->number) c->flags &= static_cast<uint8_t>(~CONN_FLAG_LOG);
  }
}

UserRecord* conn_other_user_on_database(void) {
  if (!db_current) return nullptr;
  for (uint16_t h = 1; h <= conn_highest; ++h) {
    Connection* c = conn_lookup(h);
    if (!c || c == conn_current || c->db_number != db_current->number || !c->login_user) continue;
    // The returned user carries a reference of its own, which the caller has to give back with
    // user_release.
    c->login_user->uses++;
    return c->login_user;
  }
  return nullptr;
}

int16_t conn_any_connected(void) {
  for (uint16_t n = 0; n < db_table_count; ++n)
    if (db_table[n] && db_table[n]->connection_count > 0) return 1;
  return 0;
}

int16_t db_has_no_connections(uint8_t number) {
  // A number outside the table or an empty entry counts as having no connections, so the result is
  // 1.
  return number >= db_table_count || !db_table[number] || db_table[number]->connection_count == 0;
}

// Looks for the user on the current database. With any_client zero, connections sharing the
// current connection's client words are passed over, so a client does not find itself.
int16_t conn_user_connected(uint16_t user_number, int16_t any_client) {
  if (!db_current) return 0;
  Connection* me = conn_current;
  for (uint16_t h = 1; h <= conn_highest; ++h) {
    Connection* c = conn_lookup(h);
    if (!c || c->db_number != db_current->number || !c->login_user || c->login_user->number != user_number)
      continue;
    if (!any_client && me && c->client_word1 == me->client_word1 && c->client_word2 == me->client_word2)
      continue;
    return 1;
  }
  return 0;
}

void conn_iter_start(uint16_t* position) { *position = 1; }

// The position is the next handle to examine, so a walk needs no other state. User number -1
// returns connections of whatever database, with or without a user; other numbers match login
// users on the current database.
Connection* conn_iter_next_for_user(int32_t user_number, uint16_t* position) {
  for (; *position <= conn_highest; ++*position) {
    Connection* c = conn_lookup(*position);
    if (!c) continue;
    if (user_number != -1) {
      if (!db_current || c->db_number != db_current->number || !c->login_user ||
          c->login_user->number != static_cast<uint16_t>(user_number))
        continue;
    }
    // Stepping on before returning lets the caller destroy the returned connection and still
    // continue the walk.
    ++*position;
    return c;
  }
  *position = static_cast<uint16_t>(conn_highest + 1);
  return nullptr;
}

void conn_iter_end(uint16_t*) {}

// ---- Prepared statements ----------------------------------------------------------

PreparedStatement* stmt_entry_create(const char* owner) {
  Connection* c = conn_current ? conn_current : system_connection();
  PreparedStatement** at = &c->statements;
  uint16_t number = 1;
  if (c->statements) {
    if (c->statements->number != 0xFFFF) {
      number = static_cast<uint16_t>(c->statements->number + 1);
    } else {
      // Past the top: the first gap from the top, kept in descending order.
      PreparedStatement* e = c->statements;
      while (e->next && e->next->number == e->number - 1) e = e->next;
      // With 65535, 65534 and 65530 in the list, the walk stops at 65534 and the new entry gets
      // 65533, linked right after it. Reaching 0 means that 65535 down to 1 are taken.
      number = static_cast<uint16_t>(e->number - 1);
      if (number == 0) {
        err_set(CONN_STATUS_NO_STATEMENT_NUMBER);
        return nullptr;
      }
      at = &e->next;
    }
  }
  conn_count(c, CONN_STAT_PREPARED, 1);
  auto* s = static_cast<PreparedStatement*>(mem_alloc_default(sizeof(PreparedStatement)));
  memset(s, 0, sizeof *s);
  s->number = number;
  s->owner = conn_copy_text(owner);
  s->next = *at;
  *at = s;
  return s;
}

// Finding a statement also switches authority: the effective user becomes the current user when
// the entry's authority is 2, and the login user otherwise. A missing owner stands for the
// effective user's name.
PreparedStatement* stmt_entry_find(const char* owner, uint16_t number) {
  Connection* c = conn_current ? conn_current : system_connection();
  if (!owner && c->effective_user) owner = c->effective_user->name;
  for (PreparedStatement* s = c->statements; s; s = s->next) {
    if (s->number != number || !conn_same_owner(s->owner, owner)) continue;
    UserRecord* u = s->authority == 2 ? c->current_user : c->login_user;
    if (u != c->effective_user) {
      // The effective slot holds its own reference, so the new user is counted before the old one
      // is released. The owner text may belong to that old user and is not read after this point.
      if (u) u->uses++;
      conn_release_user(&c->effective_user);
      c->effective_user = u;
    }
    return s;
  }
  return nullptr;
}

void stmt_entry_drop_compiled(PreparedStatement* entry) {
  // A shared compiled form is owned elsewhere, so the entry just forgets its pointer to it.
  if (entry && entry->compiled && !entry->shared) mem_heap_destroy(&entry->compiled);
  if (entry) entry->compiled = nullptr;
}

// The entry must belong to the current connection, because it is unlinked from that connection's
// list and taken off that connection's counter.
void stmt_entry_free(PreparedStatement* entry) {
  if (!entry) return;
  Connection* c = conn_current ? conn_current : system_connection();
  for (PreparedStatement** at = &c->statements; *at; at = &(*at)->next)
    if (*at == entry) {
      *at = entry->next;
      break;
    }
  // Without this the connection would keep a pointer to the freed entry.
  if (c->left_statement == entry) c->left_statement = nullptr;
  if (!entry->shared) {
    if (entry->compiled) mem_heap_destroy(&entry->compiled);
    ptree_destroy_statement(entry->parse);
  }
  mem_free(entry->owner);
  mem_free(entry);
  conn_count(c, CONN_STAT_PREPARED, -1);
}

// ---- Declared cursors ----------------------------------------------------------

DeclaredCursor* cursor_entry_create(const char* name) {
  Connection* c = conn_current ? conn_current : system_connection();
  conn_count(c, CONN_STAT_CURSORS, 1);
  auto* d = static_cast<DeclaredCursor*>(mem_alloc_default(sizeof(DeclaredCursor)));
  memset(d, 0, sizeof *d);
  d->name = conn_copy_text(name);
  // The procedure nesting level is stored with the cursor, so the same name can be declared at
  // different levels without clashing.
  d->scope = c->scope;
  d->next = c->cursors;
  c->cursors = d;
  return d;
}

DeclaredCursor* cursor_entry_find(const char* name) {
  Connection* c = conn_current ? conn_current : system_connection();
  // New cursors are linked at the head, so among equal names of one scope the latest declaration
  // is found.
  for (DeclaredCursor* d = c->cursors; d; d = d->next)
    if (d->scope == c->scope && conn_name_compare(d->name, name) == 0) return d;
  return nullptr;
}

// Takes the address of the link that points at the cursor, which may be the list head or a next
// field, so no search for the predecessor is needed. It does not close the cursor's context;
// conn_free_cursors_and_statements does that first.
void cursor_entry_remove(DeclaredCursor** link) {
  DeclaredCursor* d = link ? *link : nullptr;
  if (!d) return;
  *link = d->next;
  if (conn_current && conn_current->pending_close == d) conn_current->pending_close = nullptr;
  conn_count(conn_current, CONN_STAT_CURSORS, -1);
  mem_free(d->name);
  mem_free(d);
}

void conn_use_heap(DeclaredCursor* cursor) {
  if (!cursor || !cursor->context) return;
  // The load receives the address of the context pointer, so current_heap is set from the field
  // afterwards and not from a value read earlier.
  mem_heap_load(&cursor->context);
  (conn_current ? conn_current : system_connection())->current_heap = cursor->context;
}

void conn_release_heap(DeclaredCursor* cursor) {
  if (!cursor || !cursor->context) return;
  mem_heap_unload(&cursor->context);
  (conn_current ? conn_current : system_connection())->current_heap = nullptr;
}

void conn_free_cursors_and_statements(void) {
  Connection* c = conn_current ? conn_current : system_connection();
  c->pending_close = nullptr;
  c->left_statement = nullptr;
  // Cursors are closed first, while the statement list is still whole. Each pass removes the head,
  // so the loop does not step through a freed entry.
  while (c->cursors) {
    cursor_close_context(c->cursors);
    cursor_entry_remove(&c->cursors);
  }
  while (c->statements) stmt_entry_free(c->statements);
}

// ---- Disconnecting --------------------------------------------------------------

void conn_set_user(UserRecord* user) {
  Connection* c = conn_current;
  if (!c || !user) return;
  UserRecord** slots[3] = {&c->login_user, &c->current_user, &c->effective_user};
  for (UserRecord** slot : slots) {
    if (*slot) user_release(*slot);
    user->uses++;
    *slot = user;
  }
  // The connection's options: the PUBLIC values, then those its user set.
  if (db_current) option_load_user_set(user->number, &c->options);
}

// The order matters: cursors and statements go first, then the rollback and the locks, then the
// temporary tables, and the record last, since the earlier steps work through it as the current
// connection.
void conn_disconnect(void) {
  Connection* c = conn_current;
  if (!c || c == &conn_system_record) return;
  conn_free_cursors_and_statements();
  if (db_current) {
    c->undo_mark = 0xFFFFFFFFu;  // no atomic operation outlives its connection
    tran_rollback(0);
    stmt_lock_release_shared();  // a SHARE lock held even when the rollback was refused
    txn_drop_table_uses();
    replay_log_hook();
    // Its declared temporary tables go with their pages in the temporary
    // file, each dropped by its id.
    while (TableDef* t = c->temp_tables) {
      // Remembered so that the list head can be compared after the drop; a head that has not moved
      // would otherwise keep this loop running forever.
      TableDef* before = t;
      ddl_drop_table_by_id(t->id);
      if (c->temp_tables == before) cat_tabledef_free(before);  // never left behind
    }
    undo_stream_init(c);
    if (db_current->connection_count) db_current->connection_count--;
  }
  // Clears the pending status, so a caller that wants to report an earlier one has to read it
  // before disconnecting.
  err_set(0);
  conn_release_user(&c->effective_user);
  conn_destroy(c);
  conn_set_current(nullptr);
}

void conn_disconnect_current(void) { conn_disconnect(); }

void conn_disconnect_all(uint8_t db_number, int16_t all) {
  Database* remembered = db_current;
  Connection* start = conn_current;
  conn_set_current(nullptr);
  for (uint16_t h = 1; h <= conn_highest; ++h) {
    Connection* c = conn_lookup(h);
    if (!c || (!all && c->db_number != db_number)) continue;
    // The connection that was current is about to be freed, so it must not be restored at the end.
    if (c == start) start = nullptr;
    // conn_disconnect rolls back and lowers the count on db_current, so the connection's own
    // database has to be selected first.
    if (c->db_number < db_table_count && db_table[c->db_number]) dbfile_set_current(c->db_number);
    conn_set_current(c);
    conn_disconnect();
  }
  if (all) conn_table_free();
  // The remembered database is selected again only if the table still holds the same record under
  // its number.
  if (remembered && remembered->number < db_table_count && db_table[remembered->number] == remembered)
    dbfile_set_current(remembered->number);
  conn_set_current(all ? nullptr : start);
}

}  // extern "C"
