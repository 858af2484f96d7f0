// Connections, scheduling services, the catalog's I/O count and database
// start errors.
#include "engine/base/conn.h"

#include <gtest/gtest.h>

#include "engine/catalog/catalog.h"
#include "engine/server/dbstart.h"
#include "engine/server/reqcursor.h"
#include "engine/base/sched.h"
#include "engine/server/tests/sqltest_env.h"
#include "engine/catalog/sqlca.h"
#include "engine/catalog/users.h"
#include "engine/storage/cache.h"

#include <vector>

namespace {

using sqltest::EngineTest;

class ConnTest : public EngineTest {};

// Handle 0 belongs to the system connection, which is current before a client connection is
// selected.
TEST_F(ConnTest, HandlesAreTakenOnce) {
  EXPECT_EQ(conn_current, conn_system);
  EXPECT_EQ(conn_lookup(0), conn_system);
  Connection* c1 = conn_construct(1, nullptr);
  ASSERT_NE(c1, nullptr);
  EXPECT_EQ(c1->handle, 1);
  EXPECT_EQ(c1->undo_mark, 0xFFFFFFFFu);
  EXPECT_EQ(conn_lookup(1), c1);
  EXPECT_EQ(conn_construct(1, nullptr), nullptr);  // in use
  EXPECT_EQ(err_pending(), STATUS(0x7003, 0x0022));  // 08W03
  // Drops the error left by the refused handle so that it is not still pending in later checks.
  err_set(0);
  conn_destroy(c1);
  EXPECT_EQ(conn_lookup(1), nullptr);
}

// The test stands in for a started database with a local record that has only a number and a page
// size.
TEST_F(ConnTest, SelectOrCreateCountsTheDatabasesConnections) {
  Database db = {};
  db.number = 4;
  db.page_size = 512;
  db_current = &db;
  conn_select_or_create(5);
  Connection* c = conn_current;
  ASSERT_NE(c, conn_system);
  EXPECT_EQ(c->handle, 5);
  EXPECT_EQ(c->db_number, 4);
  conn_select_or_create(5);
  EXPECT_EQ(conn_current, c);
  // Selecting an existing handle counts as well: two calls for handle 5 bring the count from 0 to
  // 2, although there is one connection.
  EXPECT_EQ(db.connection_count, 2);
  // Only client work counts page I/O in the SQLCA.
  sqlca_count_io();
  sqlca_count_io();
  EXPECT_EQ(c->io_count, 2u);
  conn_set_current(nullptr);
  // With no client current the system connection takes over, and it carries the number of the
  // current database.
  EXPECT_EQ(conn_system->db_number, 4);
  sqlca_count_io();
  // The third call ran without a client connection, so the system connection's count stays at 0
  // and the client's two are not added to it.
  EXPECT_EQ(conn_system->io_count, 0u);
  EXPECT_EQ(cat_unload_unused_tables(), 0);
  // The record is a local of this test, so the global pointer must not outlive it.
  db_current = nullptr;
}

TEST_F(ConnTest, ClientHandlesAreTheFirstFreeOfOneToTen) {
  std::vector<Connection*> open;
  for (int i = 1; i <= 3; ++i) open.push_back(conn_create_new(nullptr));
  EXPECT_EQ(open[0]->handle, 1);
  conn_destroy(open[1]);
  Connection* again = conn_create_new("x");
  EXPECT_EQ(again->handle, 2);  // the freed handle is taken again
  // The new connection takes the destroyed one's place in the vector, so the loop that destroys
  // them all meets each live connection once.
  open[1] = again;
  while (open.size() < 10) open.push_back(conn_create_new(nullptr));
  EXPECT_EQ(open.back()->handle, 10);
  err_set(0);
  EXPECT_EQ(conn_create_new(nullptr), nullptr);  // the eleventh
  EXPECT_EQ(err_pending(), CONN_STATUS_NO_CONNECTION);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -102);
  err_set(0);
  for (Connection* c : open) conn_destroy(c);
  // With 19 cache buffers only handles up to 9 can be built.
  uint16_t buffers = cache_state.total_buffers;
  cache_state.total_buffers = 19;
  EXPECT_NE(conn_construct(9, nullptr), nullptr);
  EXPECT_EQ(conn_construct(10, nullptr), nullptr);
  EXPECT_EQ(err_pending(), CONN_STATUS_NO_CONNECTION);
  err_set(0);
  // The buffer count is global state. It goes back before the higher handles below are built,
  // since the limit on handles depends on it.
  cache_state.total_buffers = buffers;
  conn_destroy(conn_lookup(9));
  // Handles past the first block of the table.
  uint16_t per = conn_slots_per_block();
  // The division drops its remainder: a block limit of 1000, for instance, would give 990 / 4 =
  // 247, plus 1, so 248 slots.
  EXPECT_EQ(per, (mem_default_block_limit - 10) / 4 + 1);
  Connection* far = conn_construct(static_cast<uint16_t>(per + 3), nullptr);
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(conn_lookup(static_cast<uint16_t>(per + 3)), far);
  // The neighbouring slot lies in the same block but was never filled, so the lookup must give
  // null there.
  EXPECT_EQ(conn_lookup(static_cast<uint16_t>(per + 4)), nullptr);
  EXPECT_EQ(conn_highest_handle(), per + 3);
  conn_destroy(far);
  EXPECT_EQ(conn_lookup(static_cast<uint16_t>(per + 3)), nullptr);
}

TEST_F(ConnTest, NamesIterationAndClients) {
  EXPECT_EQ(conn_name_compare("Sales", "SALES"), 0);
  EXPECT_EQ(conn_name_compare(nullptr, nullptr), 0);
  EXPECT_EQ(conn_name_compare(nullptr, "a"), -1);
  EXPECT_EQ(conn_name_compare("a", nullptr), 1);
  // Letter case is folded before the order is decided. By plain character codes 'a' (97) would
  // follow 'A' (65) and the result would be positive; folded, c against d decides.
  EXPECT_LT(conn_name_compare("abc", "ABD"), 0);
  Connection* a = conn_create_new("Sales");
  Connection* b = conn_create_new(nullptr);
  Connection* d = conn_create_new("other");
  a->client_word1 = 7;
  a->client_word2 = 8;
  EXPECT_EQ(conn_find_by_name("SALES", 7, 8), a);
  EXPECT_EQ(conn_find_by_name("SALES", 7, 9), nullptr);  // another client's
  EXPECT_EQ(conn_find_for_client(1, 7, 8), a);
  EXPECT_EQ(conn_find_for_client(0, 0, 0), nullptr);  // never the system connection
  // Every client once, never handle 0; one disconnected during the walk is not met.
  std::vector<uint16_t> seen;
  uint16_t position;
  // The walk's state is kept in the caller's variable, so it must be started before the first step
  // and ended after the last.
  conn_iter_start(&position);
  while (Connection* c = conn_iter_next_for_user(-1, &position)) {
    seen.push_back(c->handle);
    // Destroys handle 3 while the walk stands on handle 1. The walk must go on to handle 2 and
    // then stop, without touching the destroyed connection.
    if (c == a) conn_destroy(d);
  }
  conn_iter_end(&position);
  EXPECT_EQ(seen, (std::vector<uint16_t>{1, 2}));
  // A finished walk stays finished: another step gives null and does not begin again at the first
  // client.
  EXPECT_EQ(conn_iter_next_for_user(-1, &position), nullptr);
  conn_destroy(a);
  conn_destroy(b);
}

TEST_F(ConnTest, PreparedStatementNumbers) {
  Connection* c = conn_create_new(nullptr);
  conn_set_current(c);
  PreparedStatement* s1 = stmt_entry_create("U");
  PreparedStatement* s2 = stmt_entry_create("U");
  PreparedStatement* s3 = stmt_entry_create("U");
  EXPECT_EQ(s3->number, 3);
  stmt_entry_free(s2);
  PreparedStatement* s4 = stmt_entry_create("U");
  EXPECT_EQ(s4->number, 4);  // the head's + 1, not the gap
  // Four statements were created and one was freed, so the counter follows the live entries and
  // not the highest number, 4.
  EXPECT_EQ(c->statistics->counter[CONN_STAT_PREPARED], 3u);
  // Found by number and owner (letter case folded); the authority picks the user.
  UserRecord login{}, current{};
  login.uses = current.uses = 1;
  c->login_user = &login;
  c->current_user = &current;
  // A successful find also sets the connection's effective user. Authority 2 selects the current
  // user; s4 keeps the authority it was created with, which selects the login user.
  s3->authority = 2;
  EXPECT_EQ(stmt_entry_find("u", 3), s3);
  EXPECT_EQ(c->effective_user, &current);
  EXPECT_EQ(stmt_entry_find("u", 4), s4);
  EXPECT_EQ(c->effective_user, &login);
  EXPECT_EQ(stmt_entry_find("V", 4), nullptr);
  EXPECT_EQ(stmt_entry_find("U", 2), nullptr);
  user_release(c->effective_user);
  // Both user records are locals of this test, so the connection must let go of them before it is
  // used further and destroyed.
  c->effective_user = c->login_user = c->current_user = nullptr;
  stmt_entry_free(s1);
  stmt_entry_free(s3);
  stmt_entry_free(s4);
  // Past 65535 the first gap from the top is used, keeping the order.
  static PreparedStatement all[65535];
  // Builds a full list in descending order: all[0] has number 65535, all[65534] has number 1 and
  // ends the list.
  for (uint32_t i = 0; i < 65535; ++i) {
    all[i] = PreparedStatement{};
    all[i].number = static_cast<uint16_t>(65535 - i);
    all[i].next = i + 1 < 65535 ? &all[i + 1] : nullptr;
  }
  c->statements = &all[0];
  err_set(0);
  // The head's number plus 1 would be 65536, which does not fit in 16 bits, so a gap is looked for
  // and none is found.
  EXPECT_EQ(stmt_entry_create("U"), nullptr);  // every number taken
  EXPECT_EQ(err_pending(), CONN_STATUS_NO_STATEMENT_NUMBER);
  EXPECT_TRUE(status_is_valid_sqlstate(err_pending()));
  err_set(0);
  // all[1] has number 65534 and all[3] has 65532, so skipping all[2] leaves 65533 as the one
  // number not in the list.
  all[1].next = &all[3];  // 65533 and 65532 are free
  PreparedStatement* gap = stmt_entry_create("U");
  ASSERT_NE(gap, nullptr);
  EXPECT_EQ(gap->number, 65533);
  EXPECT_EQ(all[1].next, gap);
  EXPECT_EQ(gap->next, &all[3]);
  // The new entry is cut out of the static list by hand, so that freeing it involves none of the
  // array's records.
  gap->next = nullptr;
  all[1].next = nullptr;
  stmt_entry_free(gap);
  // The array's records did not come from stmt_entry_create, so they are detached before the
  // connection's statements are freed below.
  c->statements = nullptr;
  // Cursors are found by name within the current scope.
  DeclaredCursor* k1 = cursor_entry_create("Cur");
  c->scope = 1;
  DeclaredCursor* k2 = cursor_entry_create("cur");
  EXPECT_EQ(cursor_entry_find("CUR"), k2);
  c->scope = 0;
  EXPECT_EQ(cursor_entry_find("CUR"), k1);
  EXPECT_EQ(c->statistics->counter[CONN_STAT_CURSORS], 2u);
  conn_set_current(nullptr);
  conn_set_current(c);
  // Both cursors go, including k2, which was created in scope 1 while the current scope is now 0.
  conn_free_cursors_and_statements();
  EXPECT_EQ(c->statistics->counter[CONN_STAT_CURSORS], 0u);
  conn_set_current(nullptr);
  conn_destroy(c);
}

TEST_F(ConnTest, AnOpenCursorsHeapIsLoadedOnlyAroundItsOperations) {
  Connection* c = conn_create_new(nullptr);
  conn_set_current(c);
  DeclaredCursor* d = cursor_entry_create("k");
  mem_heap_create(&d->context);
  char* text = static_cast<char*>(mem_alloc(d->context, MEM_TAG_BYTES, 8));
  strcpy(text, "kept");
  MemHeap* loaded = d->context;
  // The heap may be at another address once it is loaded again, so the text is remembered by its
  // distance from the heap's start. A plain pointer could be stale after the release.
  uintptr_t offset = reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(loaded);
  conn_release_heap(d);  // between requests: unloaded
  EXPECT_EQ(c->current_heap, nullptr);
  conn_use_heap(d);
  EXPECT_EQ(c->current_heap, d->context);
  EXPECT_STREQ(reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(d->context) + offset), "kept");
  // The cursor was not opened by a statement, so the open flag and its counter are set by hand;
  // the close must then undo both.
  d->state = CURSOR_OPEN;
  c->statistics->counter[CONN_STAT_OPEN_CURSORS] = 1;
  cursor_close_context(d);  // the context goes with the close
  EXPECT_EQ(d->context, nullptr);
  EXPECT_EQ(d->state & CURSOR_OPEN, 0);
  EXPECT_EQ(c->statistics->counter[CONN_STAT_OPEN_CURSORS], 0u);
  // The function takes the address of the link that points to the entry. With a single cursor that
  // link is the list's head.
  cursor_entry_remove(&c->cursors);
  conn_set_current(nullptr);
  conn_destroy(c);
}

TEST_F(ConnTest, WaitsForABlockerAreRefused) {
  Connection* holder = conn_construct(1, nullptr);
  Connection* c = conn_construct(2, nullptr);
  conn_set_current(c);
  EXPECT_EQ(sched_set_blocking_lock(1, STATUS(28744, 1034), "\x10\x00\x00\x00\x03"), 1);
  EXPECT_EQ(c->blocker, 1);
  // The row's bytes hold zeros before the fifth one, so finding 3 there shows that the copy does
  // not stop at a zero byte.
  EXPECT_EQ(c->blocking_row[4], 3);
  EXPECT_EQ(sched_wait_for_blocker(), STATUS(28678, 1026));  // no worker exists that could release it
  int32_t blocking_off[] = {0};
  // With the option value 0 the wait is refused with the status recorded along with the lock, not
  // with the one for a missing worker.
  c->option_values = blocking_off;
  sched_set_blocker(1);
  EXPECT_EQ(sched_wait_for_blocker(), STATUS(28744, 1034));
  // The option array is a local, so the connection must not keep pointing to it.
  c->option_values = nullptr;
  EXPECT_EQ(sched_switch_check(1), 0);
  sched_io_count_reset();
  sched_io_count_add(3);
  sched_io_count_add(1);
  EXPECT_EQ(sched_io_count(), 4u);
  sched_io_count_reset();
  EXPECT_EQ(sched_io_count(), 0u);
  conn_set_current(nullptr);
  conn_destroy(holder);
}

TEST_F(ConnTest, DatabaseStartErrorsCarryTheFileErrorText) {
  struct Case {
    // 35536 and -30000 have the same low 16 bits (65536 - 30000 = 35536), so a code that arrives
    // sign-extended must give the same text.
    int32_t code;
    // Codes 2 and 28 give texts without the file's name: 2 has a message of its own, 28 falls back
    // to its number.
    const char* text;
  } cases[] = {
      {35536, "SALES.DB is not a database file"},
      {-30000, "SALES.DB is not a database file"},
      {35537, "SALES.DB was made by a version of the software that is not supported"},
      {35538, "The database file of write file SALES.DB has changed since the write file was made"},
      {35547, "SALES.DB cannot be used"},
      {2, "No such file or directory"},
      {28, "Operating system error 28"},
  };
  for (const Case& c : cases) {
    dbstart_file_error(c.code, "SALES.DB");
    // The status is the same for every code; the cause is told by the error's first argument
    // alone.
    EXPECT_EQ(err_pending(), STATUS_DB_START_FAILED);
    EXPECT_STREQ(err_argument(0), c.text) << c.code;
  }
  Database db = {};
  EXPECT_EQ(dbstart_init_database(&db, 3, "a.db", "a", nullptr), 0);
  EXPECT_EQ(db.fatal_handler, dbstart_fatal_handler);
}

}  // namespace
