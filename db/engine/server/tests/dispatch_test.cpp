// Requests as clients send them: the engine runs as a task of this desktop
// (ozsqlrun's entry started by WinExec), and this test's task and the tasks
// it starts post DBREQUEST messages with request blocks in their own memory
// to its request window and take the REPLY_DBREQUEST answers.  A worker hook
// holds a request running where a case needs one in flight.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine/statements/options.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/sqlda.h"
#include "engine/catalog/users.h"
#include "engine/statements/tests/client_area.h"
#include "engine/base/conn.h"
#include "engine/server/dispatch.h"
#include "engine/base/fatal.h"
#include "engine/base/msgwin.h"
#include "engine/server/reqblock.h"
#include "engine/server/reqstmt.h"
#include "engine/server/reqwin.h"
#include "engine/base/sched.h"
#include "engine/server/startup.h"
#include "engine/base/task.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "kvtest.h"
#include "engine/server/dbstart.h"
#include "win16/desktop_testhooks.h"
#include "win16/testhooks.h"
#include "win16/user.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/task.h"
#include "win16/window.h"
#include "win16/winexec.h"

namespace {

// ---- The worker hook: holds requests of one kind running -------------------------
std::atomic<int> hold{0};
std::atomic<int> hold_kind{REQ_KIND_COMMIT};
std::atomic<uint32_t> forced_status{0};
std::atomic<int> held_now{0};
// Set: the connection of the next request ended by forced_status is
// cancelled at its first switch point after that (as the main task cancels
// it when its client asks while the worker gives the processor away).
std::atomic<bool> cancel_after_forced{false};
Connection* cancel_target = nullptr;
void cancel_at_switch() {
  Connection* c = cancel_target;
  if (!c || conn_current != c) return;
  cancel_target = nullptr;
  sched_cancel_request(c);
}

int16_t hold_hook(uint32_t block) {
  const uint8_t* b = req_block_bytes(block);
  if (!b || req_word(b, REQ_WORD_KIND) != hold_kind.load()) return 0;
  held_now++;
  while (hold.load()) {
    Yield();  // the clients' tasks run
    usleep(1000);
    if (sched_switch_check(1)) {
      held_now--;
      err_set(SCHED_STATUS_CANCELLED);
      return 1;
    }
  }
  held_now--;
  if (Status s = forced_status.load()) {
    err_set(s);
    if (cancel_after_forced.exchange(false)) cancel_target = conn_current;
    return 1;
  }
  return 0;
}

// ---- Clients ----------------------------------------------------------------------
struct Request {
  uint16_t w[64] = {};
  Sqlca ca = {};
  uint32_t address() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }
  void far(unsigned n, const void* p) { req_set_far(reinterpret_cast<uint8_t*>(w), n, req_far_of(p)); }
  Status status() const {
    char s[6];
    memcpy(s, ca.sqlstate, 5);
    s[5] = 0;
    return status_from_sqlstate(s);
  }
};

const char* client_class() {
  static const char* name = "DispatchClient";
  WNDCLASS wc{};
  if (!GetClassInfo(9, name, &wc)) {
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = 9;
    wc.lpszClassName = name;
    RegisterClass(&wc);
  }
  return name;
}

// A client: a window of its task that receives the replies.
struct Client {
  HWND window = 0;
  // Blocks answered and not yet waited for, of every client of this task
  // (one task takes the replies of all its windows).
  static std::set<uint32_t>& replied_set() {
    static thread_local std::set<uint32_t> blocks;
    return blocks;
  }
  Client() { window = CreateWindow(client_class(), "client", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 9, nullptr); }
  ~Client() { DestroyWindow(window); }
  // Posts the request (its reply window this client's window unless set,
  // its Sqlca).
  void post(Request& r, uint16_t kind, bool own_window = true) {
    if (own_window) r.w[REQ_WORD_REPLY_WINDOW] = window;
    if (!r.w[REQ_WORD_CLIENT_ID2]) r.w[REQ_WORD_CLIENT_ID2] = 7;
    r.w[REQ_WORD_KIND] = kind;
    r.far(REQ_WORD_SQLCA, &r.ca);
    memset(&r.ca, 0, sizeof r.ca);
    memset(r.ca.sqlstate, '?', 5);
    replied_set().erase(r.address());  // a block at this address asks anew
    PostMessage(req_window(), req_message_request, 0, static_cast<LPARAM>(r.address()));
  }
  // Takes replies until the request's comes (or the time is up).
  bool wait(const Request& r, int ms = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::set<uint32_t>& replied = replied_set();
    while (!replied.count(r.address())) {
      MSG m;
      if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        if (m.message == req_message_reply) replied.insert(static_cast<uint32_t>(m.lParam));
        continue;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      usleep(500);
    }
    replied.erase(r.address());
    return true;
  }
  // Posts and waits: the status of the reply (0xFFFFFFFF when none came).
  Status ask(Request& r, uint16_t kind, int ms = 20000) {
    post(r, kind);
    return wait(r, ms) ? r.status() : 0xFFFFFFFFu;
  }
  // Whether a reply came for the block within the time.
  bool answered_within(const Request& r, int ms) { return wait(r, ms); }
  uint16_t connect(const char* user = "ADMIN", const char* password = "secret", uint16_t identity = 7,
                   const char* name = nullptr) {
    Request r;
    r.w[REQ_WORD_CLIENT_ID2] = identity;
    if (name) r.far(REQ_WORD_CONNECTION_NAME, name);
    r.w[REQ_WORD_PROTOCOL] = REQ_PROTOCOL_VERSION;
    r.far(REQ_WORD_USER, user);
    r.far(REQ_WORD_PASSWORD, password);
    r.far(REQ_WORD_DATABASE, "demo");
    Status s = ask(r, REQ_KIND_CONNECT);
    return s == 0 ? r.w[REQ_WORD_HANDLE] : 0;
  }
  Status simple(uint16_t kind, uint16_t handle, uint16_t mode = 0, uint16_t identity = 7) {
    Request r;
    r.w[REQ_WORD_CLIENT_ID2] = identity;
    r.w[REQ_WORD_HANDLE] = handle;
    r.w[REQ_WORD_MODE] = mode;
    return ask(r, kind);
  }
};

int engine_entry(HINSTANCE instance, const char* command_line, int16_t show) {
  return shell_main(instance, command_line, show);
}

std::string bin(const char* name) { return std::string(getenv("KV_BUILD_DIR")) + "/bin/" + name; }

// The engine of one test: a new database "demo.db" with the DBA ADMIN,
// started with the switches in this desktop.
class Dispatch : public ::testing::Test {
 protected:
  kvtest::TempDir dir;
  HTASK engine = 0;
  char* old_cwd = nullptr;
  bool stopped = false;

  void start(const std::string& switches, const char* extra_file = nullptr, const char* schema = nullptr,
             const char* name = "demo", bool with_file = true) {
    setenv("TMP", dir.path().c_str(), 1);
    setenv("OZSQL_PASSWORD", "secret", 1);
    for (const char* f : {"demo.db", extra_file}) {
      if (!f) continue;
      unlink((dir.path() + "/" + f).c_str());
      std::string sql;
      if (schema && !strcmp(f, "demo.db")) {
        std::string path = dir.path() + "/schema.sql";
        FILE* out = fopen(path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        fputs(schema, out);
        fclose(out);
        sql = " schema.sql";
      }
      std::string cmd = "cd " + dir.path() + " && ASAN_OPTIONS=detect_leaks=0 " + bin("ozsqlmk") + " --dba ADMIN " +
                        f + sql + " >/dev/null 2>&1";
      ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // No reply of an earlier engine is this one's.
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) {
    }
    Client::replied_set().clear();
    old_cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    engine_reset_startup();
    w16::program_register("OZSQLRUN", engine_entry);
    std::string command = "OZSQLRUN " + switches + (with_file ? " demo.db" : "");
    ASSERT_GE(WinExec(command.c_str(), SW_HIDE), 32u);
    engine = w16::winexec_last_task();
    for (int i = 0; i < 400 && !engine_find_running(name); i++) {
      Yield();
      usleep(1000);
    }
    ASSERT_EQ(engine_find_running(name), 1);
    req_set_worker_hook(hold_hook);
  }
  // Ends the engine: a DBA's forced stop; the engine task's exit code.
  int stop(Client& c) {
    uint16_t h = c.connect();
    EXPECT_NE(h, 0);
    EXPECT_EQ(c.simple(REQ_KIND_STOP_ENGINE, h, 1), 0u);
    stopped = true;
    return w16::task_join(engine);
  }
  void TearDown() override {
    hold = 0;
    forced_status = 0;
    cancel_after_forced = false;
    sched_set_switch_hook(nullptr);
    hold_kind = REQ_KIND_COMMIT;
    if (engine && !stopped) {
      if (shell_main_window) PostMessage(shell_main_window, WM_CLOSE, 0, 0);
      w16::msgbox_queue_answer(IDOK);
      w16::task_join(engine);
    }
    req_set_worker_hook(nullptr);
    engine_fatal_status = 0;
    engine_reset_startup();  // the engine's name and switches are not the next test's
    w16::program_unregister_all();
    unsetenv("OZSQL_PASSWORD");
    if (old_cwd) {
      EXPECT_EQ(chdir(old_cwd), 0);
      free(old_cwd);
      old_cwd = nullptr;
    }
  }
  // Posts a commit of the connection and holds it running on a worker
  // (hold stays on until the test turns it off).
  void post_held(Client& c, Request& r, uint16_t handle, uint16_t identity) {
    hold = 1;
    r.w[REQ_WORD_CLIENT_ID2] = identity;
    r.w[REQ_WORD_HANDLE] = handle;
    c.post(r, REQ_KIND_COMMIT);
    ASSERT_TRUE(until([] { return held_now.load() == 1; }));
  }
  // Waits (yielding) until the condition holds: true, or false after 10 s.
  template <typename F>
  bool until(F&& f) {
    for (int i = 0; i < 10000; i++) {
      if (f()) return true;
      Yield();
      usleep(1000);
    }
    return false;
  }
};

TEST_F(Dispatch, ACommitIsServedByAWorkerAndItsReplyFillsTheSqlca) {
  ASSERT_NO_FATAL_FAILURE(start("-gn 3"));
  Client c;
  uint16_t h = c.connect();
  ASSERT_NE(h, 0);
  EXPECT_EQ(worker_count, 3);
  Request r;
  r.w[REQ_WORD_HANDLE] = h;
  EXPECT_EQ(c.ask(r, REQ_KIND_COMMIT), 0u);
  EXPECT_EQ(memcmp(r.ca.sqlstate, "00000", 5), 0);
  EXPECT_EQ(r.ca.sqlcode, 0);
  EXPECT_EQ(c.simple(REQ_KIND_ROLLBACK, h), 0u);
  // Kinds the worker table does not list, and a handle with no connection.
  for (uint16_t kind : {15, 19, 26, 44, 47, 48, 51, 200}) EXPECT_EQ(c.simple(kind, h), REQ_STATUS_UNKNOWN_KIND) << kind;
  EXPECT_EQ(c.simple(REQ_KIND_COMMIT, 9), REQ_STATUS_NO_CONNECTION);
  EXPECT_EQ(c.simple(REQ_KIND_COMMIT, h, 0, 8), REQ_STATUS_NO_CONNECTION);  // another identity
  // Main-task kinds: I/O hooks (the idle hook answers 0: a warning; the
  // wait hook nothing), no-operations, the name test.
  EXPECT_EQ(c.simple(REQ_KIND_IO_HOOKS, h, 1), STATUS_WARNING);
  EXPECT_EQ(c.simple(REQ_KIND_IO_HOOKS, h, 2), 0u);
  EXPECT_EQ(c.simple(REQ_KIND_NO_OPERATION, h), 0u);
  EXPECT_EQ(c.simple(REQ_KIND_NO_OPERATION2, h), 0u);
  Request name;
  name.far(REQ_WORD_NAME, "select");
  EXPECT_EQ(c.ask(name, REQ_KIND_NAME_TEST), STATUS_WARNING);
  Request plain;
  plain.far(REQ_WORD_NAME, "amount");
  EXPECT_EQ(c.ask(plain, REQ_KIND_NAME_TEST), 0u);
  EXPECT_EQ(sched_busy_count(), 0);
  EXPECT_EQ(req_idle_worker_count(), 3);
  EXPECT_EQ(stop(c), 0);
}

// Statements and cursors end to end: prepare, describe, open with a host
// value, a block fetch, close, the one-request open and first row, and a
// syntax error, each posted to the request window and served by a worker.
TEST_F(Dispatch, StatementAndCursorRequestsAreServedByWorkers) {
  ASSERT_NO_FATAL_FAILURE(start("-gn 2"));
  Client c;
  uint16_t h = c.connect();
  ASSERT_NE(h, 0);
  auto on = [&](Request& r) -> Request& {
    r.w[REQ_WORD_HANDLE] = h;
    return r;
  };
  uint16_t number = 0;
  Request prep;
  on(prep).far(REQ_WORD_NUMBER, &number);
  prep.far(REQ_WORD_TEXT, "SELECT domain_id, domain_name FROM SYS.SYS_DOMAINS WHERE domain_id <= ? ORDER BY domain_id");
  ASSERT_EQ(c.ask(prep, REQ_KIND_PREPARE), 0u);
  ASSERT_NE(number, 0);
  sqltest::ClientArea described(3);
  Request desc;
  on(desc).far(REQ_WORD_NUMBER, &number);
  desc.w[REQ_WORD_DESCRIBE_FLAGS] = REQ_DESCRIBE_INPUT | REQ_DESCRIBE_OUTPUT;
  desc.far(REQ_WORD_OUTPUT, described.bytes.data());
  ASSERT_EQ(c.ask(desc, REQ_KIND_DESCRIBE), 0u);
  EXPECT_EQ(described.area()->sqld, 3);
  EXPECT_STREQ(described.var(1).sqlname, "domain_id");
  EXPECT_STREQ(described.var(2).sqlname, "domain_name");
  // Open with the host value 5, then a block of three rows.
  int32_t most = 5;
  int16_t none = 0;
  sqltest::ClientArea in(1);
  in.bind(0, 496, 4, &most, &none);
  in.set_used(1);
  Request open;
  on(open).far(REQ_WORD_NUMBER, &number);
  open.far(REQ_WORD_INPUT, in.bytes.data());
  open.far(REQ_WORD_CURSOR, "rows");
  ASSERT_EQ(c.ask(open, REQ_KIND_OPEN), 0u);
  int32_t ids[3] = {};
  char names[3][32] = {};
  int16_t ind[6] = {};
  sqltest::ClientArea out(6);
  for (uint16_t r = 0; r < 3; r++) {
    out.bind((uint16_t)(2 * r), 497, 4, &ids[r], &ind[2 * r]);
    out.bind((uint16_t)(2 * r + 1), 461, sizeof names[r], names[r], &ind[2 * r + 1]);
  }
  out.set_used(6);
  Request fetch;
  on(fetch).far(REQ_WORD_OUTPUT, out.bytes.data());
  fetch.far(REQ_WORD_CURSOR, "rows");
  fetch.w[REQ_WORD_OFFSET] = 1;
  fetch.w[REQ_WORD_ROWS] = 3;
  ASSERT_EQ(c.ask(fetch, REQ_KIND_FETCH), 0u);
  EXPECT_EQ(fetch.ca.sqlerrd[SQLCA_ERRD_ROWS], 3);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[2], 3);
  EXPECT_STRNE(names[0], "");
  ASSERT_EQ(c.ask(fetch, REQ_KIND_FETCH), 0u);
  EXPECT_EQ(fetch.ca.sqlerrd[SQLCA_ERRD_ROWS], 2);  // two left under the bound
  EXPECT_EQ(ids[1], 5);
  EXPECT_EQ(c.ask(fetch, REQ_KIND_FETCH), SQLSTATE5('0', '2', '0', '0', '0'));
  Request close;
  on(close).far(REQ_WORD_CURSOR, "rows");
  ASSERT_EQ(c.ask(close, REQ_KIND_CLOSE), 0u);
  EXPECT_EQ(c.ask(close, REQ_KIND_CLOSE), SQLSTATE5('2', '4', '5', '0', '1'));
  // Prepare, open and the first row in one request.
  Request first;
  on(first).far(REQ_WORD_TEXT, "SELECT domain_name FROM SYS.SYS_DOMAINS WHERE domain_id = 2");
  first.far(REQ_WORD_CURSOR, "one");
  sqltest::ClientArea single(1);
  single.bind(0, 461, sizeof names[0], names[0], &ind[0]);
  single.set_used(1);
  first.far(REQ_WORD_OUTPUT, single.bytes.data());
  memset(names[0], 0, sizeof names[0]);
  ASSERT_EQ(c.ask(first, REQ_KIND_PREPARE_OPEN_FETCH), 0u);
  EXPECT_STRNE(names[0], "");
  on(close).far(REQ_WORD_CURSOR, "one");
  ASSERT_EQ(c.ask(close, REQ_KIND_CLOSE), 0u);
  // A syntax error: its position in the third count.
  Request bad;
  on(bad).far(REQ_WORD_TEXT, "SELEC 1");
  EXPECT_EQ(c.ask(bad, REQ_KIND_EXECUTE_IMMEDIATE), SQLSTATE5('4', '2', 'W', '0', '4'));
  EXPECT_EQ(bad.ca.sqlcode, -131);
  EXPECT_GT(bad.ca.sqlerrd[SQLCA_ERRD_ROWS], 0);
  Request drop;
  on(drop).far(REQ_WORD_NUMBER, &number);
  EXPECT_EQ(c.ask(drop, REQ_KIND_DROP), 0u);
  EXPECT_EQ(c.ask(drop, REQ_KIND_DROP), SQLSTATE5('2', '6', '5', '0', '1'));
  EXPECT_EQ(c.simple(REQ_KIND_DISCONNECT, h), 0u);
  // The engine ends by its window's close (TearDown), after the last test's
  // engine ended by a stop request: its databases are stopped all the same.
}

TEST_F(Dispatch, WorkerSettingsAreClampedWhenTheWorkersAreMade) {
  // The workers the engine makes: Thread_count of the database (3 as the
  // builder writes it) unless -gn gives another.
  struct Case {
    const char* switches;
    int16_t workers;
  } cases[] = {{"", 3}, {"-gn 12", 10}, {"-gn -4", 8}, {"-gn 2", 2}, {"-gn 5 -b", 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.switches);
    ASSERT_NO_FATAL_FAILURE(start(k.switches));
    EXPECT_EQ(worker_count, k.workers);
    Client c;
    EXPECT_EQ(stop(c), 0);
    EXPECT_EQ(worker_count, 0);  // the engine's end gave them back
    TearDown();
    engine = 0;
    stopped = false;
  }
  // Thread_count as the option reads it (no set current: the engine-wide
  // value): 0 and below give 8, above 10 gives 10.
  option_set_current(nullptr);
  engine_thread_count = 0;
  struct Count {
    int16_t option;
    int16_t workers;
  } counts[] = {{0, 8}, {12, 10}, {-4, 8}, {1, 1}, {10, 10}};
  for (const Count& n : counts) {
    option_set_engine_value(OPT_THREAD_COUNT, n.option);
    EXPECT_EQ(req_worker_count_wanted(), n.workers) << n.option;
  }
  option_set_engine_value(OPT_THREAD_COUNT, 3);
  // The stack and the slice: 3 x Thread_stack within bounds, a slice of at
  // least 1 ms.
  struct Stack {
    int32_t thread_stack;
    uint16_t bytes;
  } stacks[] = {{3000, 6000}, {750, 3000}, {-5, 3000}, {1500, 4500}, {100000, 6000}};
  for (const Stack& st : stacks) {
    engine_thread_stack = st.thread_stack;
    EXPECT_EQ(req_worker_stack_size(), st.bytes) << st.thread_stack;
  }
  engine_thread_stack = 0;
  struct Swaps {
    int16_t option;
    uint16_t swaps;
  } swaps[] = {{18, 18}, {0, 1}, {-3, 1}, {5000, 1000}};
  for (const Swaps& sw : swaps) {
    option_set_engine_value(OPT_THREAD_SWAPS, sw.option);
    EXPECT_EQ(req_worker_swaps(), sw.swaps) << sw.option;
  }
  option_set_engine_value(OPT_THREAD_SWAPS, 18);
}

TEST_F(Dispatch, QueueDoubleRequestsAndCancels) {
  ASSERT_NO_FATAL_FAILURE(start("-b"));  // one worker
  ASSERT_EQ(worker_count, 1);
  // -b serves one client: its two connections.
  Client a;
  Client& b = a;
  uint16_t ha = a.connect("ADMIN", "secret", 7, "one"), hb = a.connect("ADMIN", "secret", 7, "two");
  ASSERT_NE(ha, 0);
  ASSERT_NE(hb, 0);
  hold = 1;
  Request first;
  first.w[REQ_WORD_HANDLE] = ha;
  a.post(first, REQ_KIND_COMMIT);
  ASSERT_TRUE(until([] { return held_now.load() == 1; }));
  // A second client's statement waits in the queue.
  Request second;
  second.w[REQ_WORD_CLIENT_ID2] = 7;
  second.w[REQ_WORD_HANDLE] = hb;
  b.post(second, REQ_KIND_COMMIT);
  ASSERT_TRUE(until([] { return StatisticCounters[STAT_UNSCH_REQ] == 1; }));
  EXPECT_EQ(sched_busy_count(), 2);
  // A second request on the busy connection is answered at once.
  Request again;
  again.w[REQ_WORD_HANDLE] = ha;
  EXPECT_EQ(a.ask(again, REQ_KIND_ROLLBACK), REQ_STATUS_DOUBLE);
  EXPECT_STREQ(again.ca.sqlerrmc, "double request");
  // Cancelling the queued one answers it with 40W02 without running it.
  PostMessage(req_window(), req_message_request, 0, hb);
  ASSERT_TRUE(b.wait(second));
  EXPECT_EQ(second.status(), REQ_STATUS_CANCELLED);
  EXPECT_EQ(StatisticCounters[STAT_UNSCH_REQ], 0u);
  // Cancelling the running one ends it at its next switch check; the
  // cancelled request still gets its reply.
  PostMessage(req_window(), req_message_request, 0, ha);
  ASSERT_TRUE(a.wait(first));
  EXPECT_EQ(first.status(), SCHED_STATUS_CANCELLED);
  // Queued requests are served in order once the worker is free.
  hold = 0;
  Request r1, r2;
  r1.w[REQ_WORD_HANDLE] = ha;
  r2.w[REQ_WORD_CLIENT_ID2] = 7;
  r2.w[REQ_WORD_HANDLE] = hb;
  a.post(r1, REQ_KIND_COMMIT);
  b.post(r2, REQ_KIND_COMMIT);
  ASSERT_TRUE(a.wait(r1));
  ASSERT_TRUE(b.wait(r2));
  EXPECT_EQ(r1.status(), 0u);
  EXPECT_EQ(r2.status(), 0u);
  EXPECT_EQ(stop(a), 0);
}

TEST_F(Dispatch, TransactionClassStatusesRollBack) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  Client c;
  uint16_t h = c.connect();
  ASSERT_NE(h, 0);
  Connection* conn = conn_lookup(h);
  ASSERT_NE(conn, nullptr);
  auto rollbacks = [&] { return conn->statistics->counter[CONN_STAT_ROLLBACKS]; };
  // A deadlock is rolled back before the reply.
  uint32_t before = rollbacks();
  forced_status = SCHED_STATUS_DEADLOCK;
  EXPECT_EQ(c.simple(REQ_KIND_COMMIT, h), SCHED_STATUS_DEADLOCK);
  EXPECT_EQ(rollbacks(), before + 1);
  EXPECT_EQ(conn->pending_action, CONN_ACTION_NONE);
  // Another status of class 40 rolls back at the connection's next request.
  forced_status = STATUS(0x7006, 0x0402);
  EXPECT_EQ(c.simple(REQ_KIND_COMMIT, h), STATUS(0x7006, 0x0402));
  EXPECT_EQ(rollbacks(), before + 1);
  EXPECT_EQ(conn->pending_action, CONN_ACTION_ROLLBACK);
  forced_status = 0;
  EXPECT_EQ(c.simple(REQ_KIND_NO_OPERATION, h), 0u);  // main-task kinds do not run it
  EXPECT_EQ(conn->pending_action, CONN_ACTION_ROLLBACK);
  EXPECT_EQ(c.simple(REQ_KIND_COMMIT, h), 0u);
  EXPECT_EQ(rollbacks(), before + 2);
  EXPECT_EQ(conn->pending_action, CONN_ACTION_NONE);
  EXPECT_EQ(stop(c), 0);
}

// The deadlock victim's work is rolled back on its worker after the request
// (the rollback gives the processor away at its switch checks): a cancel of
// that connection meanwhile came too late, and the worker's next request,
// another connection's, runs to its end.
TEST_F(Dispatch, ACancelDuringADeadlockVictimsRollbackIsNotTheNextRequests) {
  ASSERT_NO_FATAL_FAILURE(start("-gn 1", nullptr, "CREATE TABLE items (id INT PRIMARY KEY, qty INT);\n"));
  ASSERT_EQ(worker_count, 1);
  Client a, b;
  uint16_t ha = a.connect(), hb = b.connect("ADMIN", "secret", 8);
  ASSERT_NE(ha, 0);
  ASSERT_NE(hb, 0);
  Request insert;
  insert.w[REQ_WORD_CLIENT_ID2] = 7;
  insert.w[REQ_WORD_HANDLE] = ha;
  insert.far(REQ_WORD_TEXT, "INSERT INTO items VALUES (1, 10)");
  ASSERT_EQ(a.ask(insert, REQ_KIND_EXECUTE_IMMEDIATE), 0u);
  sched_set_switch_hook(cancel_at_switch);
  cancel_after_forced = true;
  forced_status = SCHED_STATUS_DEADLOCK;
  EXPECT_EQ(a.simple(REQ_KIND_COMMIT, ha), SCHED_STATUS_DEADLOCK);
  forced_status = 0;
  sched_set_switch_hook(nullptr);
  EXPECT_EQ(cancel_target, nullptr);  // the cancel came during the rollback
  cancel_target = nullptr;
  // b's commit, held at a switch check on the one worker, is not cancelled.
  hold = 1;
  Request commit;
  commit.w[REQ_WORD_CLIENT_ID2] = 8;
  commit.w[REQ_WORD_HANDLE] = hb;
  b.post(commit, REQ_KIND_COMMIT);
  bool early = b.answered_within(commit, 300);
  EXPECT_FALSE(early) << commit.ca.sqlstate;
  hold = 0;
  if (!early) { ASSERT_TRUE(b.wait(commit)); }
  EXPECT_EQ(commit.status(), 0u);
  EXPECT_EQ(stop(a), 0);
}

// A disconnect is a request on its connection: while another request of
// that connection is queued or runs on a worker (whose frames hold the
// connection), the disconnect is a double request and drops nothing; so is
// a connect that would replace a busy connection of the same name.  "all"
// drops the client's idle connections and leaves the busy one.
TEST_F(Dispatch, ABusyConnectionIsNotDroppedUnderItsRequest) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  Client a;
  uint16_t one = a.connect("ADMIN", "secret", 7, "one"), two = a.connect("ADMIN", "secret", 7, "two");
  ASSERT_NE(one, 0);
  ASSERT_NE(two, 0);
  Request running;
  ASSERT_NO_FATAL_FAILURE(post_held(a, running, one, 7));
  EXPECT_EQ(a.simple(REQ_KIND_DISCONNECT, one), REQ_STATUS_DOUBLE);
  EXPECT_EQ(a.connect("ADMIN", "secret", 7, "one"), 0);
  Request all;
  all.w[REQ_WORD_CLIENT_ID2] = 7;
  all.far(REQ_WORD_CONNECTION_NAME, "all");
  EXPECT_EQ(a.ask(all, REQ_KIND_DISCONNECT), REQ_STATUS_DOUBLE);
  EXPECT_EQ(conn_lookup(two), nullptr);  // the idle one went
  ASSERT_NE(conn_lookup(one), nullptr);
  EXPECT_FALSE(a.answered_within(running, 100));
  hold = 0;
  ASSERT_TRUE(a.wait(running));
  EXPECT_EQ(running.status(), 0u);
  EXPECT_EQ(a.simple(REQ_KIND_DISCONNECT, one), 0u);
  EXPECT_EQ(conn_lookup(one), nullptr);
  EXPECT_EQ(stop(a), 0);
}

// The window closed (the stop confirmed) or the session ended while a
// request runs on a worker: the main task stops every database, the request
// in flight cancelled and answered first.
TEST_F(Dispatch, AStopByTheWindowAnswersTheRequestInFlightFirst) {
  for (UINT message : {WM_CLOSE, WM_ENDSESSION}) {
    SCOPED_TRACE(message);
    ASSERT_NO_FATAL_FAILURE(start(""));
    Client a;
    uint16_t h = a.connect();
    ASSERT_NE(h, 0);
    Request running;
    ASSERT_NO_FATAL_FAILURE(post_held(a, running, h, 7));
    w16::msgbox_queue_answer(IDOK);  // "Clients are still connected.  Stop the engine anyway?"
    PostMessage(shell_main_window, message, message == WM_ENDSESSION ? 1 : 0, 0);
    ASSERT_TRUE(a.wait(running));
    EXPECT_EQ(running.status(), SCHED_STATUS_CANCELLED);
    hold = 0;
    EXPECT_EQ(w16::task_join(engine), 0);
    EXPECT_EQ(engine_find_running("demo"), 0);
    stopped = true;
    TearDown();
    engine = 0;
    stopped = false;
  }
}

TEST_F(Dispatch, StartAndStopDatabaseRequests) {
  ASSERT_NO_FATAL_FAILURE(start("-gd all", "other.db"));
  Client c;
  uint16_t h = c.connect();
  ASSERT_NE(h, 0);
  Request r;
  r.w[REQ_WORD_HANDLE] = h;
  r.far(REQ_WORD_FILE, "other.db");
  EXPECT_EQ(c.ask(r, REQ_KIND_START_DATABASE), 0u);
  Request twice;
  twice.w[REQ_WORD_HANDLE] = h;
  twice.far(REQ_WORD_FILE, "other.db");
  EXPECT_EQ(c.ask(twice, REQ_KIND_START_DATABASE), REQ_STATUS_RUNNING);
  struct Case {
    const char* file;
    const char* switches;
    Status status;
  } cases[] = {{nullptr, nullptr, REQ_STATUS_NOT_FOUND},
               {"nosuch.db", nullptr, REQ_STATUS_START_FAILED},
               {"other.db", "-x", REQ_STATUS_BAD_SWITCHES},
               {"other.db", "n", REQ_STATUS_BAD_SWITCHES}};
  for (const Case& k : cases) {
    Request s;
    s.w[REQ_WORD_HANDLE] = h;
    if (k.file) s.far(REQ_WORD_FILE, k.file);
    if (k.switches) s.far(REQ_WORD_SWITCHES, k.switches);
    EXPECT_EQ(c.ask(s, REQ_KIND_START_DATABASE), k.status) << (k.file ? k.file : "(none)");
  }
  // Stop: a name is needed, the database must run, clients keep it up
  // unless the force word says otherwise.
  Request noname;
  noname.w[REQ_WORD_HANDLE] = h;
  EXPECT_EQ(c.ask(noname, REQ_KIND_STOP_DATABASE), REQ_STATUS_NO_NAME);
  Request unknown;
  unknown.w[REQ_WORD_HANDLE] = h;
  unknown.far(REQ_WORD_DATABASE, "nosuch");
  EXPECT_EQ(c.ask(unknown, REQ_KIND_STOP_DATABASE), REQ_STATUS_NOT_FOUND);
  Request busy;
  busy.w[REQ_WORD_HANDLE] = h;
  busy.far(REQ_WORD_DATABASE, "demo");
  EXPECT_EQ(c.ask(busy, REQ_KIND_STOP_DATABASE), REQ_STATUS_IN_USE);
  Request other;
  other.w[REQ_WORD_HANDLE] = h;
  other.far(REQ_WORD_DATABASE, "other");
  EXPECT_EQ(c.ask(other, REQ_KIND_STOP_DATABASE), 0u);
  Request forced;
  forced.w[REQ_WORD_HANDLE] = h;
  forced.w[REQ_WORD_FORCE] = 1;
  forced.far(REQ_WORD_DATABASE, "demo");
  EXPECT_EQ(c.ask(forced, REQ_KIND_STOP_DATABASE), 0u);
  // Without -ga the engine stays up with no database.
  EXPECT_EQ(engine_find_running("demo"), 1);
  EXPECT_EQ(c.simple(REQ_KIND_COMMIT, h), REQ_STATUS_NO_DATABASE);
  stopped = true;
  Request end;
  EXPECT_EQ(c.ask(end, REQ_KIND_STOP_ENGINE), 0u);
  EXPECT_EQ(w16::task_join(engine), 0);
}

// An engine started without a database: the first start request sets the
// cache up for the file's page size.
TEST_F(Dispatch, AnEngineWithoutDatabasesStartsOneOnRequest) {
  ASSERT_NO_FATAL_FAILURE(start("-n eng -gd all", nullptr, nullptr, "eng", false));
  Client c;
  EXPECT_EQ(c.connect(), 0);  // nothing to connect to yet
  Request r;
  r.far(REQ_WORD_FILE, "demo.db");
  EXPECT_EQ(c.ask(r, REQ_KIND_START_DATABASE), 0u);
  uint16_t h = c.connect();
  ASSERT_NE(h, 0);
  EXPECT_EQ(c.simple(REQ_KIND_COMMIT, h), 0u);
  EXPECT_EQ(stop(c), 0);
}

TEST_F(Dispatch, WithAutoStopTheEngineEndsWithItsLastDatabase) {
  ASSERT_NO_FATAL_FAILURE(start("-ga -gd all"));
  Client c;
  uint16_t h = c.connect();
  ASSERT_NE(h, 0);
  Request r;
  r.w[REQ_WORD_HANDLE] = h;
  r.w[REQ_WORD_FORCE] = 1;
  r.far(REQ_WORD_DATABASE, "demo");
  EXPECT_EQ(c.ask(r, REQ_KIND_STOP_DATABASE), 0u);  // answered, then the engine ends
  stopped = true;
  EXPECT_EQ(w16::task_join(engine), 0);
  EXPECT_EQ(engine_find_running("demo"), 0);
}

// Statements through the workers: two clients whose updates wait for each
// other.  The one that closes the cycle is the deadlock's victim: its work
// is rolled back before its reply, and the other goes on.
TEST_F(Dispatch, ADeadlockBetweenTwoClientsIsRolledBackBeforeItsReply) {
  ASSERT_NO_FATAL_FAILURE(start("-gn 4", nullptr, "CREATE TABLE items (id INT PRIMARY KEY, qty INT);\n"));
  Client a, b;
  uint16_t ha = a.connect(), hb = b.connect("ADMIN", "secret", 8);
  ASSERT_NE(ha, 0);
  ASSERT_NE(hb, 0);
  auto run = [](Client& c, uint16_t h, uint16_t identity, const char* text, Request& r) {
    r = Request{};
    r.w[REQ_WORD_CLIENT_ID2] = identity;
    r.w[REQ_WORD_HANDLE] = h;
    r.far(REQ_WORD_TEXT, text);
    c.post(r, REQ_KIND_EXECUTE_IMMEDIATE);
  };
  auto ask = [&](Client& c, uint16_t h, uint16_t identity, const char* text, uint32_t* rows = nullptr) {
    Request r;
    run(c, h, identity, text, r);
    EXPECT_TRUE(c.wait(r)) << text;
    if (rows) *rows = static_cast<uint32_t>(r.ca.sqlerrd[SQLCA_ERRD_ROWS]);
    return r.status();
  };
  // Waits need Blocking on (its default is off: a conflict is refused).
  ASSERT_EQ(ask(a, ha, 7, "SET TEMPORARY OPTION Blocking = 'ON'"), 0u);
  ASSERT_EQ(ask(b, hb, 8, "SET TEMPORARY OPTION Blocking = 'ON'"), 0u);
  ASSERT_EQ(ask(a, ha, 7, "INSERT INTO items VALUES (1, 10)"), 0u);
  ASSERT_EQ(ask(a, ha, 7, "INSERT INTO items VALUES (2, 20)"), 0u);
  ASSERT_EQ(a.simple(REQ_KIND_COMMIT, ha), 0u);
  ASSERT_EQ(ask(a, ha, 7, "UPDATE items SET qty = 11 WHERE id = 1"), 0u);
  ASSERT_EQ(ask(b, hb, 8, "UPDATE items SET qty = 21 WHERE id = 2"), 0u);
  Request waiting;
  run(a, ha, 7, "UPDATE items SET qty = 12 WHERE id = 2", waiting);
  ASSERT_TRUE(until([] { return lock_waiters == 1; })) << (a.wait(waiting, 100) ? waiting.ca.sqlstate : "none");
  EXPECT_FALSE(a.answered_within(waiting, 200));
  EXPECT_EQ(ask(b, hb, 8, "UPDATE items SET qty = 22 WHERE id = 1"), SCHED_STATUS_DEADLOCK);
  ASSERT_TRUE(a.wait(waiting));
  EXPECT_EQ(waiting.status(), 0u);
  EXPECT_EQ(a.simple(REQ_KIND_COMMIT, ha), 0u);
  uint32_t rows = 99;
  EXPECT_EQ(ask(b, hb, 8, "UPDATE items SET qty = qty WHERE qty = 12", &rows), 0u);
  EXPECT_EQ(rows, 1u);  // a's update
  EXPECT_EQ(ask(b, hb, 8, "UPDATE items SET qty = qty WHERE qty = 21", &rows), STATUS(0, 0x0008));
  EXPECT_EQ(b.simple(REQ_KIND_ROLLBACK, hb, 0, 8), 0u);
  // A request waiting for a lock ends when it is cancelled.
  ASSERT_EQ(ask(a, ha, 7, "UPDATE items SET qty = 13 WHERE id = 1"), 0u);
  run(b, hb, 8, "UPDATE items SET qty = 23 WHERE id = 1", waiting);
  ASSERT_TRUE(until([] { return lock_waiters == 1; }));
  PostMessage(req_window(), req_message_request, 0, hb);
  ASSERT_TRUE(b.wait(waiting));
  EXPECT_EQ(waiting.status(), SCHED_STATUS_CANCELLED);
  EXPECT_EQ(lock_waiters, 0);
  EXPECT_EQ(stop(a), 0);
}

TEST_F(Dispatch, ABackupReadsTheFilesPagesAsTheyAreOnDisk) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  Client c;
  uint16_t h = c.connect();
  ASSERT_NE(h, 0);
  auto backup = [&](uint16_t mode, int16_t file, uint16_t page, Sqlda* out) {
    Request r;
    r.w[REQ_WORD_HANDLE] = h;
    r.w[REQ_WORD_MODE] = mode;
    r.w[REQ_WORD_BACKUP_FILE] = static_cast<uint16_t>(file);
    r.w[REQ_WORD_BACKUP_PAGE] = page;
    if (out) r.far(REQ_WORD_OUTPUT, out);
    Status s = c.ask(r, REQ_KIND_BACKUP);
    return std::make_pair(s, r);
  };
  auto [begun, b1] = backup(1, 0, 0, nullptr);
  ASSERT_EQ(begun, 0u);
  uint32_t page_size = static_cast<uint32_t>(b1.ca.sqlerrd[SQLCA_ERRD_ROWS]);
  EXPECT_EQ(page_size, 2048u);
  auto [info, b2] = backup(2, 0, 0, nullptr);
  ASSERT_EQ(info, 0u);
  uint32_t pages = static_cast<uint32_t>(b2.ca.sqlerrd[SQLCA_ERRD_ROWS]);
  ASSERT_GT(pages, 1u);
  EXPECT_EQ(backup(2, 5, 0, nullptr).first, STATUS(0, 0x0008));  // no such file
  // Pages read into the entry's data behind a 16-bit count: the file's bytes.
  static uint8_t data[2 + 3 * 2048];
  Sqlda out = {};
  out.sqln = out.sqld = 1;
  out.sqlvar[0].sqltype = 528;
  out.sqlvar[0].sqllen = sizeof data;
  out.sqlvar[0].sqldata = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
  EXPECT_EQ(backup(3, 0, 1, &out).first, 0u);
  uint16_t count = static_cast<uint16_t>(data[0] | (data[1] << 8));
  uint32_t want = pages - 1 < 3 ? (pages - 1) * 2048 : 3 * 2048;
  EXPECT_EQ(count, want);
  std::string file = dir.path() + "/demo.db";
  FILE* f = fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string bytes(count, '\0');
  fseek(f, 2048, SEEK_SET);
  ASSERT_EQ(fread(bytes.data(), 1, count, f), count);
  fclose(f);
  EXPECT_EQ(memcmp(bytes.data(), data + 2, count), 0);
  EXPECT_EQ(backup(3, 0, static_cast<uint16_t>(pages), &out).first, STATUS(0, 0x0008));  // past the end
  EXPECT_EQ(backup(4, 0, 0, nullptr).first, 0u);
  EXPECT_EQ(backup(5, 0, 0, nullptr).first, 0u);
  // After the end, going on needs a new beginning.
  EXPECT_EQ(backup(2, 0, 0, nullptr).first, REQ_STATUS_NOT_DBA);
  EXPECT_EQ(stop(c), 0);
}

TEST_F(Dispatch, StopQueryModesAndTheDbasCollationReload) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  Client a, b;
  // The DBA's collation reload takes the database down and up again (its
  // connections go with the take-down).
  uint16_t ha = a.connect();
  uint16_t hb = b.connect("ADMIN", "secret", 8);
  ASSERT_NE(ha, 0);
  ASSERT_NE(hb, 0);
  // Another client's request in flight is cancelled and answered first.
  Request held;
  ASSERT_NO_FATAL_FAILURE(post_held(b, held, hb, 8));
  EXPECT_EQ(a.simple(REQ_KIND_RELOAD_COLLATION, ha), 0u);
  ASSERT_TRUE(b.wait(held));
  EXPECT_EQ(held.status(), SCHED_STATUS_CANCELLED);
  hold = 0;
  EXPECT_EQ(conn_lookup(hb), nullptr);
  ha = a.connect();
  hb = b.connect("ADMIN", "secret", 8);
  ASSERT_NE(ha, 0);
  ASSERT_NE(hb, 0);
  struct Case {
    uint16_t mode;
    Status status;
  } cases[] = {{0, 0}, {2, 0}, {1, REQ_STATUS_QUERY_MODE}, {7, 0}};
  for (const Case& k : cases) {
    uint16_t mode = k.mode;
    Request r;
    r.w[REQ_WORD_HANDLE] = ha;
    r.far(REQ_WORD_QUERY_MODE, &mode);
    EXPECT_EQ(a.ask(r, REQ_KIND_STOP_QUERY), k.status) << k.mode;
  }
  EXPECT_NE(conn_lookup(hb), nullptr);
  // Mode 3: every client disconnected, every database closed.
  uint16_t mode = 3;
  Request r;
  r.w[REQ_WORD_HANDLE] = ha;
  r.far(REQ_WORD_QUERY_MODE, &mode);
  EXPECT_EQ(a.ask(r, REQ_KIND_STOP_QUERY), 0u);
  EXPECT_EQ(conn_lookup(ha), nullptr);
  EXPECT_EQ(conn_lookup(hb), nullptr);
  EXPECT_EQ(b.simple(REQ_KIND_COMMIT, hb, 0, 8), REQ_STATUS_NO_DATABASE);
  stopped = true;
  Request end;
  EXPECT_EQ(a.ask(end, REQ_KIND_STOP_ENGINE), 0u);
  EXPECT_EQ(w16::task_join(engine), 0);
}

// The deepest statements the parser takes run on a worker's stack of the
// default size (Thread_stack as the builder writes it).
TEST_F(Dispatch, TheDeepestStatementsRunOnAWorkersStack) {
  ASSERT_NO_FATAL_FAILURE(start("", nullptr, "CREATE TABLE items (id INT PRIMARY KEY, qty INT);\n"));
  Client c;
  uint16_t h = c.connect();
  ASSERT_NE(h, 0);
  auto repeat = [](const char* piece, int n) {
    std::string r;
    for (int i = 0; i < n; i++) r += piece;
    return r;
  };
  struct Shape {
    const char* name;
    std::function<std::string(int)> text;
  } shapes[] = {
      {"parentheses", [&](int d) { return "UPDATE items SET qty = " + repeat("(", d) + "1" + repeat(")", d); }},
      {"sums", [&](int d) { return "UPDATE items SET qty = " + repeat("qty + (", d) + "1" + repeat(")", d); }},
      {"subqueries", [&](int d) {
         return "UPDATE items SET qty = 1 WHERE " + repeat("id IN (SELECT id FROM items WHERE ", d) + "qty = 2" +
                repeat(")", d);
       }},
  };
  for (const Shape& sh : shapes) {
    auto status = [&](int d) {
      std::string text = sh.text(d);
      Request r;
      r.w[REQ_WORD_HANDLE] = h;
      r.far(REQ_WORD_TEXT, text.c_str());
      return c.ask(r, REQ_KIND_EXECUTE_IMMEDIATE);
    };
    int lo = 1, hi = 4000;
    while (lo < hi) {
      int mid = (lo + hi + 1) / 2;
      if (status(mid) != REQ_STATUS_SYNTAX) lo = mid;
      else hi = mid - 1;
    }
    EXPECT_GT(lo, 40) << sh.name;
    Status s = status(lo);
    EXPECT_TRUE(s == 0 || s == STATUS(0, 0x0008)) << sh.name << " " << std::hex << s;
  }
  EXPECT_EQ(req_worker_stack_size(), REQ_WORKER_STACK_MIN);
  EXPECT_EQ(stop(c), 0);
}

// A COMMIT that releases the last connection of an auto-stop database: the
// worker leaves the database's stop, and with it the engine's, to the main
// task; the reply still comes.
TEST_F(Dispatch, AReleasingCommitOfTheLastClientEndsAnAutoStopEngine) {
  ASSERT_NO_FATAL_FAILURE(start("-ga"));
  Client c;
  uint16_t h = c.connect();
  ASSERT_NE(h, 0);
  Request r;
  r.w[REQ_WORD_HANDLE] = h;
  r.w[REQ_WORD_MODE] = 1;  // release
  EXPECT_EQ(c.ask(r, REQ_KIND_COMMIT), 0u);
  stopped = true;
  EXPECT_EQ(w16::task_join(engine), 0);
  EXPECT_EQ(engine_find_running("demo"), 0);
}

// Once the engine's fatal status is set, every request but stop engine is
// answered with it and the databases are stopped.
TEST_F(Dispatch, AFatalStatusAnswersEveryLaterRequest) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  Client c;
  uint16_t h = c.connect();
  ASSERT_NE(h, 0);
  engine_fatal_status = STATUS_ENGINE_FATAL;  // as the I/O failure path leaves it
  EXPECT_EQ(c.simple(REQ_KIND_COMMIT, h), STATUS_ENGINE_FATAL);
  EXPECT_EQ(c.simple(REQ_KIND_NO_OPERATION, h), STATUS_ENGINE_FATAL);
  bool any = false;
  for (uint8_t n = 0; n < db_table_count; n++) any = any || db_table[n];
  EXPECT_FALSE(any);  // stopped
  stopped = true;
  Request end;
  EXPECT_EQ(c.ask(end, REQ_KIND_STOP_ENGINE), 0u);
  EXPECT_EQ(w16::task_join(engine), 0);
  engine_fatal_status = 0;
}

// Engines run one after another in one process, whichever way each ended:
// a forced stop request or the user closing its window.
TEST_F(Dispatch, EnginesRunOneAfterAnotherInOneProcess) {
  for (bool close_window : {false, true, false, true}) {
    SCOPED_TRACE(close_window);
    ASSERT_NO_FATAL_FAILURE(start("-gn 2"));
    Client c;
    uint16_t h = c.connect();
    ASSERT_NE(h, 0);
    EXPECT_EQ(c.simple(REQ_KIND_COMMIT, h), 0u);
    if (close_window) {
      EXPECT_EQ(c.simple(REQ_KIND_DISCONNECT, h), 0u);  // disconnect: nobody to ask about
      PostMessage(shell_main_window, WM_CLOSE, 0, 0);
      EXPECT_EQ(w16::task_join(engine), 0);
      stopped = true;
    } else {
      EXPECT_EQ(stop(c), 0);
    }
    TearDown();
    engine = 0;
    stopped = false;
  }
}

// Blocks of every kind a connected client may send, with words drawn at
// random and every address word naming memory of the client of the type
// its kinds read there (texts, descriptors, a number): each one is answered
// and the engine stays up.
TEST_F(Dispatch, RandomRequestBlocksAreEachAnswered) {
  ASSERT_NO_FATAL_FAILURE(
      start("-gn 3", nullptr, "CREATE TABLE items (id INT PRIMARY KEY, qty INT, name CHAR(20));\n"));
  Client c;
  uint16_t h = c.connect();
  ASSERT_NE(h, 0);
  const char* texts[] = {"SELECT id, qty FROM items", "INSERT INTO items VALUES (?, ?, 'x')",
                         "UPDATE items SET qty = qty + 1", "DELETE FROM items WHERE id > 5",
                         "SELECT * FROM items WHERE id = ?", "c1", "c2", "items", "Blocking", "ADMIN",
                         "secret", "SET TEMPORARY OPTION Row_counts = 'ON'", "select from where", "",
                         "COMMIT", "all", "demo", "SAVEPOINT s1", "ROLLBACK TO SAVEPOINT s1"};
  static char data[4][8][256];
  static int16_t indicators[4][8];
  // Two descriptor areas as a client lays them out: the header and four
  // entries after it, reached through the area's bytes (the header's own
  // array declares one entry).
  static uint8_t areas[2][offsetof(Sqlda, sqlvar) + 4 * sizeof(SqlVar)];
  static uint16_t number = 0;
  static uint8_t auth[REQ_AUTH_SIZE];
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  const uint16_t kinds[] = {REQ_KIND_PREPARE,
                            REQ_KIND_EXECUTE,
                            REQ_KIND_EXECUTE_IMMEDIATE,
                            REQ_KIND_SELECT_INTO,
                            REQ_KIND_DESCRIBE,
                            REQ_KIND_DECLARE,
                            REQ_KIND_OPEN,
                            REQ_KIND_FETCH,
                            REQ_KIND_PUT,
                            REQ_KIND_CLOSE,
                            REQ_KIND_UPDATE_CURRENT,
                            REQ_KIND_DELETE_CURRENT,
                            REQ_KIND_SET_OPTION,
                            REQ_KIND_GET_OPTION,
                            REQ_KIND_CURSOR_TEST,
                            REQ_KIND_DROP,
                            REQ_KIND_IO_HOOKS,
                            REQ_KIND_NAME_TEST,
                            REQ_KIND_COMMIT,
                            REQ_KIND_ROLLBACK,
                            REQ_KIND_PLAN_SUMMARY,
                            REQ_KIND_ROLLBACK_TO_SAVEPOINT,
                            REQ_KIND_FIND,
                            REQ_KIND_NO_OPERATION,
                            REQ_KIND_ENGINE_INFO,
                            REQ_KIND_NO_OPERATION2,
                            REQ_KIND_BACKUP,
                            REQ_KIND_GET_COLUMN_DATA,
                            REQ_KIND_NOT_SUPPORTED,
                            REQ_KIND_PREPARE_OPEN_DESCRIBE,
                            REQ_KIND_PREPARE_OPEN_FETCH,
                            15,  // and numbers that name no kind
                            19,
                            47,
                            60};
  for (int i = 0; i < 400; i++) {
    Request r;
    for (unsigned w = REQ_WORD_MODE; w < sizeof r.w / sizeof r.w[0]; w++)
      r.w[w] = static_cast<uint16_t>(next() % 8);
    // The address words: null unless set below.
    for (unsigned w = REQ_WORD_NUMBER; w <= REQ_WORD_CONNECTION_NAME + 1u; w++) r.w[w] = 0;
    r.w[REQ_WORD_HANDLE] = h;
    uint16_t kind = kinds[next() % (sizeof kinds / sizeof kinds[0])];
    for (int d = 0; d < 2; d++) {
      memset(areas[d], 0, sizeof areas[d]);
      Sqlda* a = reinterpret_cast<Sqlda*>(areas[d]);
      a->sqln = 4;
      a->sqld = static_cast<uint16_t>(next() % 5);
      static const uint16_t types[] = {448, 449, 452, 460, 496, 497, 500, 480, 484, 528};
      for (int e = 0; e < 4; e++) {
        SqlVar& v = *reinterpret_cast<SqlVar*>(areas[d] + offsetof(Sqlda, sqlvar) + e * sizeof(SqlVar));
        v.sqltype = types[next() % 10];
        v.sqllen = v.sqltype == 484 ? static_cast<uint16_t>(10 + 256 * 2) : 200;
        snprintf(data[d][e], sizeof data[d][e], "%u", next());
        v.sqldata = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data[d][e]));
        v.sqlind = next() % 2 ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&indicators[d][e])) : 0;
        indicators[d][e] = static_cast<int16_t>(next() % 3) - 1;
      }
      if (next() % 4) r.far(d ? REQ_WORD_OUTPUT : REQ_WORD_INPUT, a);
    }
    for (RequestWord w : {REQ_WORD_OWNER, REQ_WORD_PASSWORD, REQ_WORD_CURSOR, REQ_WORD_TEXT, REQ_WORD_CONNECTION_NAME})
      if (next() % 4) r.far(w, texts[next() % (sizeof texts / sizeof texts[0])]);
    if (next() % 2) r.far(REQ_WORD_NUMBER, &number);
    if (next() % 8 == 0) {
      req_set_far(auth, REQ_AUTH_USER, req_far_of("ADMIN"));
      req_set_far(auth, REQ_AUTH_PASSWORD, req_far_of(next() % 2 ? "secret" : "wrong"));
      r.far(REQ_WORD_AUTH, auth);
    }
    c.post(r, kind);
    ASSERT_TRUE(c.wait(r)) << "request " << i << " kind " << kind;
    EXPECT_TRUE(status_is_valid_sqlstate(r.status())) << i << " kind " << kind << " " << r.ca.sqlstate;
  }
  EXPECT_EQ(c.simple(REQ_KIND_NO_OPERATION, h), 0u);
  EXPECT_EQ(stop(c), 0);
}

// ---- The protocol -------------------------------------------------------------------------

TEST_F(Dispatch, ProtocolEdges) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  Client c;
  uint16_t h = c.connect();
  ASSERT_NE(h, 0);
  // A reply to a window that is gone does no harm.
  {
    Client gone;
    Request r;
    r.w[REQ_WORD_HANDLE] = h;
    r.w[REQ_WORD_REPLY_WINDOW] = gone.window;
    gone.post(r, REQ_KIND_NO_OPERATION, false);
    DestroyWindow(gone.window);
    gone.window = 0;
    Yield();
  }
  EXPECT_EQ(c.simple(REQ_KIND_NO_OPERATION, h), 0u);
  // An address that is no block of the client's memory is not touched, nor
  // is an Sqlca address that is none; the engine goes on.
  PostMessage(req_window(), req_message_request, 0, 0x00010008);
  Request wild;
  wild.w[REQ_WORD_HANDLE] = h;
  c.post(wild, REQ_KIND_NO_OPERATION);
  wild.w[REQ_WORD_SQLCA] = 0x0008;
  wild.w[REQ_WORD_SQLCA + 1] = 0x0001;
  ASSERT_TRUE(c.wait(wild));
  EXPECT_EQ(memcmp(wild.ca.sqlstate, "?????", 5), 0);  // its own Sqlca was not named
  EXPECT_EQ(c.simple(REQ_KIND_NO_OPERATION, h), 0u);
  // An engine of another name beside it is found by its own name only.
  HWND other = CreateWindow(client_class(), "other", WS_POPUP, 0, 0, 0, 0, 0, 0, 9, nullptr);
  EXPECT_EQ(engine_find_running("other"), 0);  // not an engine's class
  DestroyWindow(other);
  // After shut-down begins the engine is no longer found but answers what
  // is queued.
  hold = 1;
  Request running;
  running.w[REQ_WORD_HANDLE] = h;
  c.post(running, REQ_KIND_COMMIT);
  ASSERT_TRUE(until([] { return held_now.load() == 1; }));
  req_hide_window();
  EXPECT_EQ(engine_find_running("demo"), 0);
  Request more;
  more.w[REQ_WORD_HANDLE] = h;
  EXPECT_EQ(c.ask(more, REQ_KIND_NO_OPERATION), 0u);
  hold = 0;
  ASSERT_TRUE(c.wait(running));
  EXPECT_EQ(running.status(), 0u);
  stopped = true;
  EXPECT_EQ(c.simple(REQ_KIND_STOP_ENGINE, h, 1), 0u);
  EXPECT_EQ(w16::task_join(engine), 0);
}

// ---- Security ----------------------------------------------------------------------------

// A non-DBA user record the tests give a connection as its effective user.
UserRecord plain_user = {nullptr, 5, 0, nullptr, nullptr, nullptr, 1000, "CLERK"};

TEST_F(Dispatch, ATaskActsOnlyForItselfAndAdminKindsAreTheDbas) {
  ASSERT_NO_FATAL_FAILURE(start(""));  // -gd dba is the default
  EXPECT_EQ(database_control_mode, 0);
  Client a;
  uint16_t ha = a.connect();
  ASSERT_NE(ha, 0);
  // Another task posts with a's window and handle: refused, the answer goes
  // to the poster, a sees nothing; its cancel and re-address do nothing.
  hold = 1;
  Request running;
  running.w[REQ_WORD_HANDLE] = ha;
  a.post(running, REQ_KIND_COMMIT);
  ASSERT_TRUE(until([] { return held_now.load() == 1; }));
  struct Intruder {
    HWND victim;
    uint16_t handle;
    Status forged = 0;
    bool forged_to_me = false;
    Status readdress = 0;
    Status own = 0;
  } in{a.window, ha};
  static Intruder* current;
  current = &in;
  HTASK intruder = w16::task_start([] {
    Intruder& x = *current;
    Client mine;
    Request forged;
    forged.w[REQ_WORD_REPLY_WINDOW] = x.victim;
    forged.w[REQ_WORD_CLIENT_ID2] = 7;
    forged.w[REQ_WORD_HANDLE] = x.handle;
    mine.post(forged, REQ_KIND_COMMIT, false);
    // The refusal is posted to this task (window 0).
    auto until_time = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MSG m;
    while (std::chrono::steady_clock::now() < until_time) {
      if (PeekMessage(&m, 0, 0, 0, PM_REMOVE) && m.message == req_message_reply &&
          static_cast<uint32_t>(m.lParam) == forged.address()) {
        x.forged_to_me = m.hwnd == 0;
        break;
      }
      usleep(500);
    }
    x.forged = forged.status();
    // A cancel of the other task's connection.
    PostMessage(req_window(), req_message_request, 0, x.handle);
    Yield();
    // Its own connection, re-addressed to the other task's window: refused;
    // to a window of its own: done.
    uint16_t h = mine.connect("ADMIN", "secret", 3);
    auto readdress = [&](HWND to) {
      Request re;
      re.w[REQ_WORD_CLIENT_ID2] = 3;
      re.w[REQ_WORD_HANDLE] = h;
      re.w[REQ_WORD_NEW_ID1] = to;
      re.w[REQ_WORD_NEW_ID2] = 3;
      return mine.ask(re, REQ_KIND_READDRESS);
    };
    x.readdress = readdress(x.victim);
    Client second;
    x.own = readdress(second.window);
    Request bye;
    bye.w[REQ_WORD_REPLY_WINDOW] = second.window;
    bye.w[REQ_WORD_CLIENT_ID2] = 3;
    bye.w[REQ_WORD_HANDLE] = h;
    second.post(bye, REQ_KIND_DISCONNECT, false);
    second.wait(bye);
    return 0;
  });
  EXPECT_EQ(w16::task_join(intruder), 0);
  EXPECT_EQ(in.forged, REQ_STATUS_WRONG_TASK);
  EXPECT_TRUE(in.forged_to_me);
  EXPECT_EQ(in.readdress, REQ_STATUS_WRONG_TASK);
  EXPECT_EQ(in.own, 0u);
  EXPECT_FALSE(a.answered_within(running, 300));  // not cancelled, still held
  hold = 0;
  ASSERT_TRUE(a.wait(running));
  EXPECT_EQ(running.status(), 0u);  // it ran to its end
  // Admin kinds for a connection whose effective user is not DBA.
  uint16_t hb = a.connect("ADMIN", "secret", 11);
  ASSERT_NE(hb, 0);
  Connection* b = conn_lookup(hb);
  UserRecord* kept = b->effective_user;
  b->effective_user = &plain_user;
  uint16_t mode3 = 3;
  struct Case {
    uint16_t kind;
    uint16_t mode;
    uint16_t item;
    bool mode_word;
    const char* database;
    Status status;
  } cases[] = {
      {REQ_KIND_STOP_ENGINE, 1, 0, false, nullptr, REQ_STATUS_NOT_DBA},  // with force
      {REQ_KIND_STOP_QUERY, 0, 0, true, nullptr, REQ_STATUS_NOT_DBA},    // mode 3
      {REQ_KIND_RELOAD_COLLATION, 0, 0, false, nullptr, REQ_STATUS_NOT_DBA},
      {REQ_KIND_START_DATABASE, 0, 0, false, nullptr, REQ_STATUS_NOT_ALLOWED},
      {REQ_KIND_STOP_DATABASE, 1, 0, false, "demo", REQ_STATUS_NOT_ALLOWED},
      {REQ_KIND_ENGINE_INFO, 0, 3, false, nullptr, REQ_STATUS_NOT_DBA},  // the database file's name
  };
  for (const Case& k : cases) {
    Request r;
    r.w[REQ_WORD_CLIENT_ID2] = 11;
    r.w[REQ_WORD_HANDLE] = hb;
    r.w[REQ_WORD_MODE] = k.mode;
    r.w[REQ_WORD_ITEM] = k.item;
    if (k.mode_word) r.far(REQ_WORD_QUERY_MODE, &mode3);
    if (k.kind == REQ_KIND_START_DATABASE) r.far(REQ_WORD_FILE, "demo.db");
    Sqlda out = {};
    char text[100] = "";
    out.sqln = out.sqld = 1;
    out.sqlvar[0].sqltype = 460;
    out.sqlvar[0].sqllen = sizeof text;
    out.sqlvar[0].sqldata = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
    if (k.kind == REQ_KIND_ENGINE_INFO) r.far(REQ_WORD_OUTPUT, &out);
    if (k.database) r.far(REQ_WORD_DATABASE, k.database);
    EXPECT_EQ(a.ask(r, k.kind), k.status) << k.kind;
  }
  // Every backup mode: the DBA's only.
  for (uint16_t mode = 1; mode <= 6; mode++) {
    Request r;
    r.w[REQ_WORD_CLIENT_ID2] = 11;
    r.w[REQ_WORD_HANDLE] = hb;
    r.w[REQ_WORD_MODE] = mode;
    EXPECT_EQ(a.ask(r, REQ_KIND_BACKUP), REQ_STATUS_NOT_DBA) << mode;
  }
  b->effective_user = kept;
  // A DBA connection that did not begin the backup may not go on with it.
  Request begin;
  begin.w[REQ_WORD_HANDLE] = ha;
  begin.w[REQ_WORD_MODE] = 1;
  EXPECT_EQ(a.ask(begin, REQ_KIND_BACKUP), 0u);
  EXPECT_GT(begin.ca.sqlerrd[SQLCA_ERRD_ROWS], 0);  // the backup page size
  for (uint16_t mode = 1; mode <= 6; mode++) {
    Request r;
    r.w[REQ_WORD_CLIENT_ID2] = 11;
    r.w[REQ_WORD_HANDLE] = hb;
    r.w[REQ_WORD_MODE] = mode;
    r.w[REQ_WORD_BACKUP_FILE] = 0;
    EXPECT_EQ(a.ask(r, REQ_KIND_BACKUP), REQ_STATUS_NOT_DBA) << mode;
  }
  Request info;
  info.w[REQ_WORD_HANDLE] = ha;
  info.w[REQ_WORD_MODE] = 2;
  info.w[REQ_WORD_BACKUP_FILE] = 0;
  EXPECT_EQ(a.ask(info, REQ_KIND_BACKUP), 0u);
  EXPECT_GT(info.ca.sqlerrd[SQLCA_ERRD_ROWS], 0);  // its page count
  EXPECT_NE(strcasestr(info.ca.sqlerrmc, "demo.db"), nullptr) << info.ca.sqlerrmc;
  Request end;
  end.w[REQ_WORD_HANDLE] = ha;
  end.w[REQ_WORD_MODE] = 5;
  EXPECT_EQ(a.ask(end, REQ_KIND_BACKUP), 0u);
  EXPECT_EQ(stop(a), 0);
}

}  // namespace
