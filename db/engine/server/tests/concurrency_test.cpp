// Connections on tasks of their own running SQL texts against one another:
// one connection's commit or rollback leaves the other's work in flight; a
// second connection's UPDATE of a row the first changed waits, goes on
// once the first ends and tests the row again as the first left it;
// crossing updates end in a deadlock for the one
// that closes the cycle, whose work is rolled back while the other goes on;
// a searched UPDATE cancelled in the middle is undone before its
// connection's next request, and only that statement's work.
//
// Each connection is served by a cooperative task that takes the texts
// posted to it one at a time, as a request worker does: the connection is
// current while its task runs (it is left when the task gives the processor
// away and taken back when the task runs again), a deferred undo runs before
// the next request, each text runs under a recovery frame, and a deadlock
// victim's transaction is rolled back before the next request.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/statements/dmlstmt.h"
#include "engine/statements/options.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/tests/session_fixture.h"
#include "engine/statements/tran.h"
#include "engine/base/conn.h"
#include "engine/server/reqtext.h"
#include "engine/base/sched.h"
#include "engine/base/task.h"
#include "engine/server/tests/sqltest_env.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/pagehash.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"
#include "win16/desktop_testhooks.h"

namespace {

using namespace cattest;

struct Result {
  Status status;
  uint32_t rows;
};

// A connection and the task that serves it.
struct Session {
  Connection* conn = nullptr;
  TaskRecord* task = nullptr;
  std::deque<std::string> todo;  // texts posted, not yet taken
  std::string text;              // the text being run
  Status status = 0;
  bool busy = false;             // a text is being run
  bool quit = false;
  bool done = false;             // the task's body returned
  std::vector<Result> results;   // one per text, in order
};

// The worker hooks: a task leaves its connection when it gives the processor
// away (the undo log's page is given back: another connection writes the
// log meanwhile) and takes it back, with its database and options, when it
// runs again.
uint32_t leave_connection() {
  Connection* c = conn_current;
  if (c && c != conn_system) undo_release_page();
  conn_set_current(nullptr);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c));
}

void enter_connection(uint32_t value) {
  Connection* c = reinterpret_cast<Connection*>(static_cast<uintptr_t>(value));
  conn_set_current(c);
  if (!c || c == conn_system) return;
  if (dbfile_select(c->db_number)) option_set_current(&c->options);
}

void run_text(uint32_t argument) {
  Session* s = reinterpret_cast<Session*>(static_cast<uintptr_t>(argument));
  s->status = req_execute_text(s->text.c_str());
}

void session_body(uint32_t argument) {
  Session* s = reinterpret_cast<Session*>(static_cast<uintptr_t>(argument));
  s->conn->worker = task_current();
  enter_connection(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s->conn)));
  for (;;) {
    while (s->todo.empty() && !s->quit) {
      task_wait_events(TASK_EVENT_IDLE);
      task_take_events(TASK_EVENT_IDLE);
    }
    if (s->quit) break;
    s->text = s->todo.front();
    s->todo.pop_front();
    s->busy = true;
    Connection* c = s->conn;
    // What the request left to do before the next one.
    if (c->pending_action == CONN_ACTION_UNDO) {
      if (task_run_protected_arg([](uint32_t mark) { txn_rollback_to_mark(mark); }, c->pending_undo_position) == 0)
        c->pending_action = CONN_ACTION_NONE;
    } else if (c->pending_action == CONN_ACTION_ROLLBACK) {
      if (task_run_protected([] { tran_rollback(0); }) == 0) c->pending_action = CONN_ACTION_NONE;
    }
    err_set(0);
    c->row_count = 0;
    s->status = 0;
    int32_t code = task_run_protected_arg(run_text, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s)));
    if (code) s->status = err_pending() ? err_pending() : STATUS_INTERNAL;
    if (s->status == SCHED_STATUS_DEADLOCK) {
      // The deadlock victim's work is rolled back at once.
      task_run_protected([] { tran_rollback(0); });
    }
    // A cancel that came too late (also during that rollback, which gives
    // the processor away) is not the next request's.
    task_take_events(TASK_EVENT_CANCEL);
    s->results.push_back(Result{s->status, c->row_count});
    err_set(0);
    s->busy = false;
  }
  s->done = true;
  leave_connection();
}

// The end of a time slice at the third switch check of the sliced
// connection (the virtual clock moves on there).
Connection* sliced_connection;
int slice_checks;
bool sliced;
void end_the_slice() {
  if (conn_current != sliced_connection || sliced || ++slice_checks < 3) return;
  sliced = true;
  w16::clock_advance(1024);
}

class ConcurrencyTest : public SessionTest {
 protected:
  uint16_t items = 0;  // the table's id
  std::vector<Session*> sessions;

  void SetUp() override {
    CatalogDbTest::SetUp();
    ozsqlmk::Options o;
    o.dba = "ADMIN";
    o.password = "admin words";
    ASSERT_EQ(build("TASKS.DB", o), 0);
    start();
    // Started for several workers, with the undo log kept (as the server
    // starts a database that is not in bulk mode).
    db_current->options[0] |= DBO1_UNDO | DBO1_SEVERAL_WORKERS;
    items = make_table("items", {{"k", TYPE_INT, false, true}, {"v"}, {"w"}});
    conn_set_current(system_connection());
    EXPECT_EQ(txn_checkpoint(), 0u);
    option_init_database_set();
    worker_count = 3;
    lock_waiters = 0;
    sqltest::main_task_fresh();
  }
  void TearDown() override {
    end_slicing();
    for (Session* s : sessions) {
      s->quit = true;
      if (s->task && !s->done) task_post_events(s->task, TASK_EVENT_IDLE);
    }
    for (int i = 0; i < 100; i++) {
      bool all = true;
      for (Session* s : sessions) all = all && (s->done || !s->task);
      if (all) break;
      task_switch();
    }
    for (Session* s : sessions) {
      if (s->task && !s->done) task_end(s->task);  // still waiting: given up
      s->conn->worker = nullptr;
      delete s;
    }
    conn_set_current(nullptr);
    worker_count = 0;
    lock_waiters = 0;
    while (!connections.empty()) logout(connections.back());
    option_release_database_set();
    SessionTest::TearDown();
  }

  // A connection of ADMIN with Blocking on, served by a task of its own.
  Session* open_session(uint16_t handle) {
    Session* s = new Session;
    s->conn = login("ADMIN", handle);
    option_load_user_set(s->conn->login_user->number, &s->conn->options);
    conn_set_current(nullptr);
    sessions.push_back(s);
    s->task = task_create(session_body, leave_connection, enter_connection, TASK_CLASS_MAIN, TASK_STACK_WORKER,
                          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s)));
    EXPECT_NE(s->task, nullptr);
    EXPECT_EQ(run(s, "SET TEMPORARY OPTION Blocking = 'On'").status, 0u);
    return s;
  }
  bool idle(const Session* s) const { return s->todo.empty() && !s->busy; }
  // Lets the tasks run until the condition holds (bounded).
  template <typename F>
  bool until(F&& cond) {
    for (int i = 0; i < 2000 && !cond(); i++) task_switch();
    return cond();
  }
  // Posts a text to the session and lets the tasks run until the session
  // has run it or waits for another connection.
  void post(Session* s, const std::string& text) {
    s->todo.push_back(text);
    task_post_events(s->task, TASK_EVENT_IDLE);
    EXPECT_TRUE(until([&] { return idle(s) || s->conn->waiting; })) << text;
  }
  // Posts a text and gives back its result (the session must not wait).
  Result run(Session* s, const std::string& text) {
    size_t before = s->results.size();
    post(s, text);
    EXPECT_TRUE(idle(s)) << text << " waits";
    if (s->results.size() == before) return Result{STATUS_INTERNAL, 0};
    return s->results.back();
  }
  // The table's rows, its definition looked up each time: once no
  // connection's transaction uses it, the memory reclaim may unload it (a
  // definition kept from before would then be freed memory).
  // Posts the text with the clock virtual, the session's slice ending at its
  // third switch check, and lets the tasks run until then.
  void post_sliced(Session* s, const std::string& text) {
    w16::clock_use_virtual(0x100000);
    sliced_connection = s->conn;
    slice_checks = 0;
    sliced = false;
    sched_set_switch_hook(end_the_slice);
    s->todo.push_back(text);
    task_post_events(s->task, TASK_EVENT_IDLE);
    EXPECT_TRUE(until([&] { return sliced; })) << text;
    EXPECT_FALSE(idle(s)) << text;  // it gave the processor away inside the text
  }
  void end_slicing() {
    sched_set_switch_hook(nullptr);
    w16::clock_use_real();
  }
  std::vector<std::vector<int32_t>> rows() {
    conn_set_current(system_connection());
    TableDef* t = cat_table_use(items, nullptr);
    EXPECT_NE(t, nullptr);
    if (!t) return {};
    return int_rows(t);
  }
  void fill(Session* s, int n) {
    for (int k = 1; k <= n; k++)
      ASSERT_EQ(run(s, "INSERT INTO items VALUES (" + std::to_string(k) + ", " + std::to_string(10 * k) + ", 0)").status,
                0u);
    ASSERT_EQ(run(s, "COMMIT").status, 0u);
  }
};

TEST_F(ConcurrencyTest, ASecondWriterOfARowWaitsAndGoesOnAfterTheFirstCommits) {
  Session* a = open_session(1);
  Session* b = open_session(2);
  fill(a, 3);
  EXPECT_EQ(run(a, "UPDATE items SET v = 1 WHERE k = 2").status, 0u);
  // b's update of the same row waits for a's transaction.
  size_t before = b->results.size();
  post(b, "UPDATE items SET v = v + 100 WHERE k = 2");
  ASSERT_EQ(b->conn->waiting, 1);
  EXPECT_EQ(a->conn->waiters, b->conn);
  EXPECT_EQ(b->results.size(), before);
  // Other rows are not held: a goes on meanwhile.
  EXPECT_EQ(run(a, "UPDATE items SET w = 5 WHERE k = 3").status, 0u);
  EXPECT_EQ(b->conn->waiting, 1);
  // a's commit lets b go on, over the committed value.
  EXPECT_EQ(run(a, "COMMIT").status, 0u);
  ASSERT_TRUE(until([&] { return idle(b); }));
  ASSERT_EQ(b->results.size(), before + 1);
  EXPECT_EQ(b->results.back().status, 0u);
  EXPECT_EQ(b->results.back().rows, 1u);
  EXPECT_EQ(b->conn->waiting, 0);
  EXPECT_EQ(lock_waiters, 0);
  EXPECT_EQ(run(b, "COMMIT").status, 0u);
  EXPECT_EQ(rows(), (std::vector<std::vector<int32_t>>{{1, 10, 0}, {2, 101, 0}, {3, 30, 5}}));
}

// A second connection's change of a row the first changed waits; once the
// first ends, the row is tested again as it is now: its values, whether it
// still qualifies, whether it is still there.  Rows the first deleted or
// whose key it moved are not seen at all, and a key the first inserted is a
// duplicate at once.
TEST_F(ConcurrencyTest, AWaitingWriterTestsTheRowAgainAsTheFirstLeftIt) {
  using Rows = std::vector<std::vector<int32_t>>;
  const Rows three = {{1, 10, 0}, {2, 20, 0}, {3, 30, 0}};
  struct Case {
    const char* first;
    const char* end;
    const char* second;
    bool waits;
    Status status;
    uint32_t count;
    Rows rows;
  } cases[] = {
      {"UPDATE items SET v = 1 WHERE k = 2", "ROLLBACK", "UPDATE items SET v = v + 100 WHERE k = 2", true, 0, 1,
       {{1, 10, 0}, {2, 120, 0}, {3, 30, 0}}},
      {"UPDATE items SET v = 1 WHERE k = 2", "COMMIT", "UPDATE items SET v = v + 100 WHERE k = 2", true, 0, 1,
       {{1, 10, 0}, {2, 101, 0}, {3, 30, 0}}},
      {"UPDATE items SET v = 99 WHERE k = 2", "ROLLBACK", "UPDATE items SET w = 1 WHERE v = 99", true,
       DMLSTMT_STATUS_NO_ROW, 0, three},
      {"UPDATE items SET v = 99 WHERE k = 2", "COMMIT", "UPDATE items SET w = 1 WHERE v = 99", true, 0, 1,
       {{1, 10, 0}, {2, 99, 1}, {3, 30, 0}}},
      // A change of the key: the rows are collected first.
      {"UPDATE items SET v = 99 WHERE k = 2", "ROLLBACK", "UPDATE items SET k = k + 100 WHERE v = 99", true,
       DMLSTMT_STATUS_NO_ROW, 0, three},
      {"UPDATE items SET v = 99 WHERE k = 2", "COMMIT", "UPDATE items SET k = k + 100 WHERE v = 99", true, 0, 1,
       {{1, 10, 0}, {3, 30, 0}, {102, 99, 0}}},
      {"UPDATE items SET v = 99 WHERE k = 2", "ROLLBACK", "DELETE FROM items WHERE v = 99", true,
       DMLSTMT_STATUS_NO_ROW, 0, three},
      {"UPDATE items SET v = 1 WHERE k = 2", "ROLLBACK", "DELETE FROM items WHERE k = 2", true, 0, 1,
       {{1, 10, 0}, {3, 30, 0}}},
      {"DELETE FROM items WHERE k = 2", "ROLLBACK", "UPDATE items SET w = 4 WHERE k = 2", false,
       DMLSTMT_STATUS_NO_ROW, 0, three},
      {"DELETE FROM items WHERE k = 2", "COMMIT", "UPDATE items SET w = 4 WHERE k = 2", false, DMLSTMT_STATUS_NO_ROW,
       0, {{1, 10, 0}, {3, 30, 0}}},
      {"UPDATE items SET k = 20 WHERE k = 2", "COMMIT", "UPDATE items SET w = 4 WHERE k = 2", false,
       DMLSTMT_STATUS_NO_ROW, 0, {{1, 10, 0}, {3, 30, 0}, {20, 20, 0}}},
      {"INSERT INTO items VALUES (9, 90, 0)", "ROLLBACK", "INSERT INTO items VALUES (9, 91, 1)", false,
       HASH_STATUS_DUPLICATE, 0, three},
      {"INSERT INTO items VALUES (9, 90, 0)", "COMMIT", "INSERT INTO items VALUES (9, 91, 1)", false,
       HASH_STATUS_DUPLICATE, 0, {{1, 10, 0}, {2, 20, 0}, {3, 30, 0}, {9, 90, 0}}},
  };
  Session* a = open_session(1);
  Session* b = open_session(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.end + " / " + c.second);
    fill(a, 3);
    EXPECT_EQ(run(a, c.first).status, 0u);
    size_t before = b->results.size();
    post(b, c.second);
    EXPECT_EQ(b->conn->waiting, c.waits ? 1 : 0);
    EXPECT_EQ(run(a, c.end).status, 0u);
    ASSERT_TRUE(until([&] { return idle(b); }));
    ASSERT_EQ(b->results.size(), before + 1);
    EXPECT_EQ(b->results.back().status, c.status) << std::hex << b->results.back().status;
    if (!status_is_error(c.status)) {
      EXPECT_EQ(b->results.back().rows, c.count);
    }
    EXPECT_EQ(run(b, "COMMIT").status, 0u);
    Rows now = rows();
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, c.rows);
    EXPECT_EQ(run(a, "DELETE FROM items").status, 0u);
    EXPECT_EQ(run(a, "COMMIT").status, 0u);
  }
}

// One connection's commit or rollback ends only its own work: the other's
// changes in flight (their undo records in the same ring of undo pages) go
// on, and are committed or rolled back in their turn.
TEST_F(ConcurrencyTest, EachConnectionsEndLeavesTheOthersWorkInFlight) {
  Session* a = open_session(1);
  Session* b = open_session(2);
  EXPECT_EQ(run(a, "INSERT INTO items VALUES (1, 10, 0)").status, 0u);
  EXPECT_EQ(run(b, "INSERT INTO items VALUES (2, 20, 0)").status, 0u);
  EXPECT_EQ(run(a, "COMMIT").status, 0u);  // its commit checkpoints
  EXPECT_EQ(run(b, "INSERT INTO items VALUES (3, 30, 0)").status, 0u);
  EXPECT_EQ(run(b, "UPDATE items SET w = 1 WHERE k = 1").status, 0u);
  EXPECT_EQ(run(b, "ROLLBACK").status, 0u);
  EXPECT_EQ(rows(), (std::vector<std::vector<int32_t>>{{1, 10, 0}}));
  EXPECT_EQ(run(b, "INSERT INTO items VALUES (4, 40, 0)").status, 0u);
  EXPECT_EQ(run(a, "INSERT INTO items VALUES (5, 50, 0)").status, 0u);
  EXPECT_EQ(run(b, "COMMIT").status, 0u);
  EXPECT_EQ(run(a, "DELETE FROM items WHERE k = 1").status, 0u);
  EXPECT_EQ(run(a, "ROLLBACK").status, 0u);
  EXPECT_EQ(rows(), (std::vector<std::vector<int32_t>>{{1, 10, 0}, {4, 40, 0}}));
}

TEST_F(ConcurrencyTest, CrossingUpdatesEndInADeadlockForOneWhoseWorkIsRolledBack) {
  Session* a = open_session(1);
  Session* b = open_session(2);
  fill(a, 3);
  EXPECT_EQ(run(a, "UPDATE items SET v = 1 WHERE k = 1").status, 0u);
  EXPECT_EQ(run(b, "UPDATE items SET v = 2 WHERE k = 2").status, 0u);
  EXPECT_EQ(run(b, "INSERT INTO items VALUES (4, 40, 0)").status, 0u);
  post(a, "UPDATE items SET w = 1 WHERE k = 2");  // a waits for b
  ASSERT_EQ(a->conn->waiting, 1);
  // b's update of a's row closes the cycle: b is the victim, rolled back.
  Result crossing = run(b, "UPDATE items SET w = 2 WHERE k = 1");
  EXPECT_EQ(crossing.status, SCHED_STATUS_DEADLOCK);
  EXPECT_EQ(sqlcode_from_status(crossing.status), -306);
  EXPECT_EQ(b->conn->undo_position, 0u);  // nothing of b's left
  // The rollback released a, whose update goes on.
  ASSERT_TRUE(until([&] { return idle(a); }));
  ASSERT_EQ(a->results.back().status, 0u);
  EXPECT_EQ(a->results.back().rows, 1u);
  EXPECT_EQ(run(a, "COMMIT").status, 0u);
  EXPECT_EQ(lock_waiters, 0);
  EXPECT_EQ(rows(), (std::vector<std::vector<int32_t>>{{1, 1, 0}, {2, 20, 1}, {3, 30, 0}}));
  // b is usable again.
  EXPECT_EQ(run(b, "UPDATE items SET w = 9 WHERE k = 3").status, 0u);
  EXPECT_EQ(run(b, "COMMIT").status, 0u);
  EXPECT_EQ(rows()[2], (std::vector<int32_t>{3, 30, 9}));
}

TEST_F(ConcurrencyTest, ACancelledSearchedUpdateIsUndoneBeforeTheNextRequest) {
  Session* a = open_session(1);
  Session* b = open_session(2);
  fill(a, 5);
  // Earlier work of the same transaction, which the undo must keep.
  EXPECT_EQ(run(a, "UPDATE items SET w = 7 WHERE k = 5").status, 0u);
  EXPECT_EQ(run(b, "UPDATE items SET w = 3 WHERE k = 3").status, 0u);
  // a's searched update changes rows 1 and 2, then waits for b's row 3.
  post(a, "UPDATE items SET v = v + 1");
  ASSERT_EQ(a->conn->waiting, 1);
  std::vector<std::vector<int32_t>> meanwhile = rows();
  EXPECT_EQ(meanwhile[0][1], 11);
  EXPECT_EQ(meanwhile[1][1], 21);
  size_t before = a->results.size();
  task_post_events(a->task, TASK_EVENT_CANCEL);
  ASSERT_TRUE(until([&] { return idle(a); }));
  ASSERT_EQ(a->results.size(), before + 1);
  EXPECT_EQ(a->results.back().status, SCHED_STATUS_CANCELLED);
  EXPECT_EQ(sqlcode_from_status(SCHED_STATUS_CANCELLED), -299);
  EXPECT_EQ(a->conn->waiting, 0);
  EXPECT_EQ(b->conn->waiters, nullptr);
  // The undo is left for the next request.
  EXPECT_EQ(a->conn->pending_action, CONN_ACTION_UNDO);
  // The next request runs after it: rows 1 and 2 have their values again.
  EXPECT_EQ(run(a, "UPDATE items SET w = w + 1 WHERE k = 1").status, 0u);
  EXPECT_EQ(a->conn->pending_action, CONN_ACTION_NONE);
  EXPECT_EQ(run(b, "ROLLBACK").status, 0u);
  EXPECT_EQ(run(a, "COMMIT").status, 0u);
  EXPECT_EQ(rows(), (std::vector<std::vector<int32_t>>{
                        {1, 10, 1}, {2, 20, 0}, {3, 30, 0}, {4, 40, 0}, {5, 50, 7}}));
}

// The processor passes to other tasks at the end of a time slice, here in
// the middle of the update's scan: the cancel posted meanwhile is seen when
// the update runs again.
TEST_F(ConcurrencyTest, AnUpdateCancelledBetweenTimeSlicesIsUndoneBeforeTheNextRequest) {
  Session* a = open_session(1);
  fill(a, 400);
  EXPECT_EQ(run(a, "UPDATE items SET w = 7 WHERE k = 400").status, 0u);
  size_t before = a->results.size();
  post_sliced(a, "UPDATE items SET v = v + 1");
  std::vector<std::vector<int32_t>> meanwhile = rows();
  int changed = 0;
  for (auto& r : meanwhile) changed += r[1] != 10 * r[0];
  EXPECT_GT(changed, 0);
  EXPECT_LT(changed, 400);
  task_post_events(a->task, TASK_EVENT_CANCEL);
  EXPECT_TRUE(until([&] { return idle(a); }));
  end_slicing();
  ASSERT_EQ(a->results.size(), before + 1);
  EXPECT_EQ(a->results.back().status, SCHED_STATUS_CANCELLED);
  EXPECT_EQ(a->conn->pending_action, CONN_ACTION_UNDO);
  EXPECT_EQ(run(a, "COMMIT").status, 0u);
  EXPECT_EQ(a->conn->pending_action, CONN_ACTION_NONE);
  std::vector<std::vector<int32_t>> after = rows();
  ASSERT_EQ(after.size(), 400u);
  changed = 0;
  for (auto& r : after) changed += r[1] != 10 * r[0];
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(after.back(), (std::vector<int32_t>{400, 4000, 7}));
}

// The engine short of memory unloads the table definitions that no
// transaction uses (the reclaim runs when half the cache holds heap pages or
// every buffer is fixed, whichever task asks): between transactions the
// table's definition goes and the next statement loads it again; while an
// update waits for its next time slice, its table stays, registered by its
// connection, and the update goes on over it.
TEST_F(ConcurrencyTest, TheMemoryReclaimBetweenTimeSlicesKeepsTheTableOfTheRunningUpdate) {
  Session* a = open_session(1);
  fill(a, 400);
  conn_set_current(system_connection());
  EXPECT_EQ(cat_unload_unused_tables(), 1);
  EXPECT_EQ(rows().size(), 400u);
  // Used and given back by a transaction: only the registration pins it now.
  EXPECT_EQ(run(a, "UPDATE items SET w = 7 WHERE k = 400").status, 0u);
  EXPECT_EQ(run(a, "COMMIT").status, 0u);
  size_t before = a->results.size();
  post_sliced(a, "UPDATE items SET v = v + 1");
  conn_set_current(system_connection());
  EXPECT_EQ(cat_unload_unused_tables(), 0);
  EXPECT_TRUE(until([&] { return idle(a); }));
  end_slicing();
  ASSERT_EQ(a->results.size(), before + 1);
  EXPECT_EQ(a->results.back().status, 0u);
  EXPECT_EQ(a->results.back().rows, 400u);
  EXPECT_EQ(run(a, "COMMIT").status, 0u);
  std::vector<std::vector<int32_t>> after = rows();
  ASSERT_EQ(after.size(), 400u);
  int changed = 0;
  for (auto& r : after) changed += r[1] == 10 * r[0] + 1;
  EXPECT_EQ(changed, 400);
  EXPECT_EQ(after.back(), (std::vector<int32_t>{400, 4001, 7}));
}

// A worker serves request after request: each text's copy goes when its
// parse is done, so a long run of texts never fills the cache (it did after
// a few hundred UPDATE texts).
TEST_F(ConcurrencyTest, ALongRunOfTextsLeavesNothingBehind) {
  Session* a = open_session(1);
  fill(a, 1);
  for (int n = 1; n <= 1500; n++) {
    Result r = run(a, "UPDATE items SET v = " + std::to_string(n) + " WHERE k = 1");
    ASSERT_EQ(r.status, 0u) << "text " << n;
    if (n % 500 == 0) { ASSERT_EQ(run(a, "COMMIT").status, 0u); }
  }
  EXPECT_EQ(rows(), (std::vector<std::vector<int32_t>>{{1, 1500, 0}}));
}

}  // namespace
