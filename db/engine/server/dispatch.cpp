// Request dispatch, the request queues, the worker and idle tasks, and the
// main-task kinds that start and stop (see dispatch.h).
#include "engine/server/dispatch.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "engine/catalog/catalog.h"
#include "engine/statements/options.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/sqlda.h"
#include "engine/statements/tran.h"
#include "engine/catalog/users.h"
#include "engine/base/conn.h"
#include "engine/server/connect.h"
#include "engine/server/dbstart.h"
#include "engine/base/fatal.h"
#include "engine/base/msgwin.h"
#include "engine/server/reqblock.h"
#include "engine/server/reqcursor.h"
#include "engine/server/reqstmt.h"
#include "engine/server/reqwin.h"
#include "engine/base/sched.h"
#include "engine/server/startup.h"
#include "engine/base/task.h"
#include "engine/sql/keywords.h"
#include "engine/storage/backup.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/dbheader.h"
#include "engine/storage/diskio.h"
#include "engine/base/memheap.h"
#include "engine/storage/osfile.h"
#include "engine/storage/pagefmt.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"
#include "win16/kernel.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/task.h"
#include "win16/window.h"

HTASK req_source_task = 0;

namespace {

constexpr uint32_t kIdle = 0xFFFFFFFFu;

// The message a worker sends when it finishes a request (on its stack while
// it waits for the reply).
struct Finished {
  Connection* conn;
  uint32_t block;
};

// A circular list of connections through their queue links; `head` is the
// newest, head->queue_prev the oldest.
struct ConnQueue {
  Connection* head = nullptr;
  uint16_t length = 0;

  void push_newest(Connection* c) {
    if (!head) {
      c->queue_next = c->queue_prev = c;
    } else {
      c->queue_next = head;
      c->queue_prev = head->queue_prev;
      head->queue_prev->queue_next = c;
      head->queue_prev = c;
    }
    head = c;
    ++length;
  }
  void remove(Connection* c) {
    if (c->queue_next == c) {
      head = nullptr;
    } else {
      c->queue_prev->queue_next = c->queue_next;
      c->queue_next->queue_prev = c->queue_prev;
      if (head == c) head = c->queue_next;
    }
    c->queue_next = c->queue_prev = nullptr;
    --length;
  }
  Connection* take_oldest() {
    if (!head) return nullptr;
    Connection* c = head->queue_prev;
    remove(c);
    return c;
  }
  // Searching from the newest.
  bool contains(const Connection* c) const {
    Connection* x = head;
    for (uint16_t i = 0; x && i < length; ++i, x = x->queue_next)
      if (x == c) return true;
    return false;
  }
};

// Everything the dispatch keeps between requests, forgotten as a whole at the
// engine's end (req_dispatch_end).
struct DispatchState {
  bool started = false;            // sched_start ran
  bool background = false;         // timer, idle task and workers made
  ConnQueue request_queue;
  ConnQueue cancelled_queue;
  TaskRecord** idle_base = nullptr;  // host memory: lives as long as the workers
  int16_t idle_top = 0;
  int16_t idle_capacity = 0;
  TaskRecord* workers[REQ_WORKERS_MAX] = {};
  TaskRecord* timer_task = nullptr;
  TaskRecord* idle_task = nullptr;
  uint16_t worker_stack = REQ_WORKER_STACK_MIN;
  uint16_t worker_swaps = 18;
  // Work a worker leaves for the main task: a database to stop after its
  // last client went (255 none), and the engine's auto-stop.
  uint8_t stop_database = DB_NONE;
  bool stop_engine = false;
  // The backup in progress: its connection and database (0 / 255 none).
  Connection* backup_conn = nullptr;
  uint16_t backup_handle = 0;
  uint8_t backup_db = DB_NONE;
};

DispatchState d;
bool kernel_made = false;
ReqWorkerHook worker_hook = nullptr;

// A request on its worker: a test's hook may answer it in place of the handler.
void run_request(uint32_t block) {
  if (worker_hook && worker_hook(block)) return;
  worker_dispatch(block);
}

uint8_t* block_bytes(uint32_t block) { return req_block_bytes(block); }
uint16_t word(uint32_t block, int n) {
  const uint8_t* b = block_bytes(block);
  return b ? req_word(b, n) : 0;
}
uint32_t far_word(uint32_t block, int n) {
  const uint8_t* b = block_bytes(block);
  return b ? req_far(b, n) : 0;
}

// The system connection current again: a status set now is the engine's own,
// not a client connection's.
void system_current() { conn_set_current(nullptr); }

// Requests in progress, counted in the system connection's statistics.
void count_system_requests(int delta) {
  Connection* s = system_connection();
  if (s->statistics) s->statistics->counter[CONN_STAT_REQUESTS] += static_cast<uint32_t>(delta);
}

// The idle workers, a stack: the last one to become idle is the first reused.
// A push beyond the workers made is dropped.
void idle_push(TaskRecord* t) {
  if (!t || d.idle_top >= d.idle_capacity) return;
  d.idle_base[d.idle_top++] = t;
}
TaskRecord* idle_pop() { return d.idle_top > 0 ? d.idle_base[--d.idle_top] : nullptr; }

// 1 when the window belongs to the task (a window that is gone belongs to
// nobody).
bool window_of(uint16_t window, HTASK task) {
  return task && window && IsWindow(static_cast<HWND>(window)) && GetWindowTask(static_cast<HWND>(window)) == task;
}

// The request's connection when it is the posting task's (its identity the
// request's), else null.
Connection* source_connection(uint32_t block) {
  Connection* c = conn_find_for_client(word(block, REQ_WORD_HANDLE), word(block, REQ_WORD_CLIENT_ID1),
                                       word(block, REQ_WORD_CLIENT_ID2));
  if (!c || c == conn_system || !window_of(c->client_word1, req_source_task)) return nullptr;
  return c;
}

// The posting task's own connection has DBA authority.
bool source_is_dba(uint32_t block) {
  Connection* c = source_connection(block);
  return c && c->effective_user && (c->effective_user->flags & USER_DBA);
}

// 42501 for `what`, set on the system connection.
void refuse_not_dba(const char* what) {
  system_current();
  err_set_text(REQ_STATUS_NOT_DBA, what);
}

// The recovery frame of a main-task action: whatever it aborts with stays as
// the current connection's status.
void protected_call(void (*routine)(uint32_t), uint32_t block) { task_run_protected_arg(routine, block); }

// Fills the Sqlca of the block from the connection (the system connection
// again current after).
void fill_reply(uint32_t block, Connection* from) {
  uint32_t sqlca = far_word(block, REQ_WORD_SQLCA);
  uint8_t* area = client_memory(sqlca, sizeof(Sqlca));
  if (area && from && !IsBadWritePtr(area, sizeof(Sqlca))) {
    conn_set_current(from);
    sqlca_fill_reply(sqlca, from);
  }
  system_current();
}

// The oldest cancelled request, answered with 40W02 from its connection:
// the block, or 0 when none.
uint32_t answer_cancelled() {
  Connection* c = d.cancelled_queue.take_oldest();
  if (!c) return 0;
  uint32_t block = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c->request));
  c->request = nullptr;
  c->client_sqlca = nullptr;
  conn_set_current(c);
  err_set_text(REQ_STATUS_CANCELLED, nullptr);
  fill_reply(block, c);
  if (d.cancelled_queue.length) task_post_events(task_main(), TASK_EVENT_CANCEL);
  return block;
}

// Work a worker left for the main task.
void main_after_work();

// A finished request: the worker idle again, its block answered from the
// connection of the message.
uint32_t answer_finished(const Finished* f) {
  idle_push(task_partner());
  uint32_t block = f->block;
  fill_reply(block, f->conn ? f->conn : conn_system);
  main_after_work();
  return block;
}

// Hand-over: idle workers take the oldest queued connections.
void hand_over() {
  while (d.idle_top > 0 && d.request_queue.length) {
    Connection* c = d.request_queue.take_oldest();
    if (StatisticCounters[STAT_UNSCH_REQ]) StatisticCounters[STAT_UNSCH_REQ]--;
    TaskRecord* w = idle_pop();
    req_set_weight_from_interval(c, w);
    c->worker = w;
    task_reply(w, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c)));
  }
}

// A database that is up and no longer starting.
bool any_database_running() {
  for (uint8_t n = 0; n < db_table_count; ++n)
    if (db_table[n] && !db_table[n]->starting) return true;
  return false;
}

// A database in its running state (brought up by a connect).
bool any_database_serving() {
  for (uint8_t n = 0; n < db_table_count; ++n)
    if (db_table[n] && !db_table[n]->starting && db_table[n]->state == DB_STATE_RUNNING) return true;
  return false;
}

// The kinds the main task answers while no database runs: stop engine, name
// test, the engine's poll, the engine state query, the no-operations, engine
// information, start and stop database.
bool needs_no_database(uint16_t kind) {
  switch (kind) {
    case REQ_KIND_STOP_ENGINE:
    case REQ_KIND_NAME_TEST:
    case REQ_KIND_POLL:
    case REQ_KIND_STOP_QUERY:
    case REQ_KIND_NO_OPERATION:
    case REQ_KIND_ENGINE_INFO:
    case REQ_KIND_NO_OPERATION2:
    case REQ_KIND_START_DATABASE:
    case REQ_KIND_STOP_DATABASE:
      return true;
    default:
      return false;
  }
}

// ---- The main-task kinds ---------------------------------------------------------

// The main-task kinds that protected_call runs under its recovery frame.
void connect_action(uint32_t block) { conn_connect(block); }
void disconnect_action(uint32_t block) { conn_disconnect_request(block); }
void find_action(uint32_t block) { conn_find_request(block); }
void io_hooks_action(uint32_t block) {
  Status s = dbstart_io_hooks(word(block, REQ_WORD_MODE), far_word(block, REQ_WORD_HOOK_VALUE));
  if (s) err_set(s);
}

// Warns when the client's name would have to be quoted in SQL text.
void name_test(uint32_t block) {
  char name[256];
  if (!conn_read_client_text(far_word(block, REQ_WORD_NAME), name, sizeof name)) {
    err_set(STATUS_WARNING);  // a name that long must be quoted too
    return;
  }
  if (lex_needs_quotes(name)) err_set(STATUS_WARNING);
}

// Engine information: answered from the bound connection, which is then
// done with the request.  True when the reply was filled.
bool engine_information(uint32_t block) {
  Connection* c = req_bind_connection(block);
  if (c == conn_system || status_is_error(err_pending())) return false;
  err_set(0);
  // (The database file's name, item 3, is the DBA's: the handler checks.)
  stmt_get_engine_info(far_word(block, REQ_WORD_OUTPUT), word(block, REQ_WORD_ITEM));
  fill_reply(block, c);
  req_finish(c);
  return true;
}

// The connection's replies go to another window from now on.
void readdress(uint32_t block) {
  // The new identity must be a window of the posting task.
  if (!window_of(word(block, REQ_WORD_NEW_ID1), req_source_task)) {
    err_set(REQ_STATUS_WRONG_TASK);
    return;
  }
  conn_readdress_request(block);
}

// DBA only: the database is taken down and brought up again with its
// collation read anew, after the requests of its connections ended.
void reload_collation(uint32_t block) {
  if (!source_is_dba(block)) {
    refuse_not_dba("reload collation");
    return;
  }
  Connection* c = source_connection(block);
  uint8_t number = c->db_number;
  system_current();
  if (number >= db_table_count || !dbfile_select(number)) {
    err_set(REQ_STATUS_NO_CONNECTION);
    return;
  }
  // The take-down drops every connection of the database: their requests
  // end first.
  sched_cancel_and_wait(number, 0);
  system_current();
  if (!dbfile_select(number)) return;
  dbstart_reload_collation();
}

// A text of the client's memory; a failure clears *ok and leaves the other
// texts to be read, so that one test covers them all.
void read_text(uint32_t address, char* out, uint16_t size, bool* ok) {
  if (!conn_read_client_text(address, out, size)) *ok = false;
}

// The start request: file, switches, name and auto-stop ("YES" when the
// client gives none) read from the client, then req_start_database.  Any
// refusal is set on the system connection.
void start_database(uint32_t block) {
  if (!req_database_request_allowed(block)) {
    system_current();
    err_set(REQ_STATUS_NOT_ALLOWED);
    return;
  }
  system_current();
  if (!far_word(block, REQ_WORD_FILE)) {
    err_set(REQ_STATUS_NOT_FOUND);
    return;
  }
  char file[260], switches[260], name[129], auto_stop[16];
  bool ok = true;
  read_text(far_word(block, REQ_WORD_FILE), file, sizeof file, &ok);
  read_text(far_word(block, REQ_WORD_SWITCHES), switches, sizeof switches, &ok);
  read_text(far_word(block, REQ_WORD_DATABASE), name, sizeof name, &ok);
  uint32_t auto_text = far_word(block, REQ_WORD_AUTO_STOP);
  if (auto_text) {
    read_text(auto_text, auto_stop, sizeof auto_stop, &ok);
  } else {
    strcpy(auto_stop, "YES");
  }
  if (!ok) {
    err_set(REQ_STATUS_BAD_SWITCHES);
    return;
  }
  Status s = req_start_database(name, file, switches, auto_stop);
  system_current();
  if (s) err_set(s);
}

// Stops the database of the name once its requests ended; with clients still
// connected only when the request forces it.  A current database is chosen
// again afterwards, the one that was current when it is still up.
void stop_database(uint32_t block) {
  if (!req_database_request_allowed(block)) {
    system_current();
    err_set(REQ_STATUS_NOT_ALLOWED);
    return;
  }
  system_current();
  if (!far_word(block, REQ_WORD_DATABASE)) {
    err_set(REQ_STATUS_NO_NAME);
    return;
  }
  char name[129];
  if (!conn_read_client_text(far_word(block, REQ_WORD_DATABASE), name, sizeof name)) {
    err_set(REQ_STATUS_NOT_FOUND);
    return;
  }
  Database* db = nullptr;
  for (uint8_t n = 0; n < db_table_count; ++n)
    if (db_table[n] && db_table[n]->name && !strcasecmp(db_table[n]->name, name)) db = db_table[n];
  if (!db) {
    err_set(REQ_STATUS_NOT_FOUND);
    return;
  }
  if (db->starting || !dbfile_select(db->number)) {
    err_set(REQ_STATUS_STARTING);
    return;
  }
  if (word(block, REQ_WORD_FORCE) == 0 && db->connection_count) {
    err_set(REQ_STATUS_IN_USE);
    return;
  }
  uint8_t previous = db_current && db_current != db ? db_current->number : DB_NONE;
  sched_cancel_and_wait(db->number, 0);
  if (dbfile_select(db->number)) {
    system_current();
    dbstart_stop_current_database();
  }
  system_current();
  if (previous == DB_NONE || !dbfile_select(previous)) {
    db_current = nullptr;
    for (uint8_t n = 0; n < db_table_count; ++n)
      if (dbfile_select(n)) break;
  }
  system_current();
  req_auto_stop_check(block);
}

// The engine's stop; a forced one cancels the requests and waits for their end
// first.  Once the stop succeeded, the request window hides and the shell closes.
void stop_engine_action(uint32_t block) {
  Status s = dbstart_stop_engine(word(block, REQ_WORD_FORCE) != 0 ? 1 : 0);
  if (s) err_set(s);
}

void run_stop_engine(uint32_t block) {
  system_current();
  if (word(block, REQ_WORD_FORCE) != 0) sched_cancel_and_wait(0, 1);
  protected_call(stop_engine_action, block);
  system_current();
  if (!status_is_error(err_pending())) {
    req_hide_window();
    shell_request_close();
  }
}

// On the main task after a worker's request: a database the worker's release
// left without clients stops when it auto-stops, and an engine stop a worker
// asked for runs.  The status of the system connection is kept across both.
void main_after_work() {
  if (d.stop_database != DB_NONE) {
    uint8_t n = d.stop_database;
    d.stop_database = DB_NONE;
    Status kept = conn_system->status;
    system_current();
    if (n < db_table_count && db_table[n] && db_table[n]->auto_stop && db_table[n]->connection_count == 0 &&
        dbfile_select(n)) {
      dbstart_stop_current_database();
      system_current();
      // With -ga the engine ends with its last database.
      uint16_t words[REQ_BLOCK_SIZE / 2] = {};
      req_auto_stop_check(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(words)));
    }
    conn_system->status = kept;
  }
  if (d.stop_engine) {
    d.stop_engine = false;
    uint16_t words[REQ_BLOCK_SIZE / 2] = {};
    words[REQ_WORD_FORCE] = 1;
    Status kept = conn_system->status;
    run_stop_engine(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(words)));
    conn_system->status = kept;
  }
}

// ---- Backup ---------------------------------------------------------------------

// A backup file number: -1 the write file, -2 the transaction log, others the
// database file and its dbspaces.
int16_t backup_slot(int16_t number) {
  if (number == -1) return SLOT_WRITE;
  if (number == -2) return SLOT_LOG;
  return number;
}

// Reads backup pages into the client's variable, its first two bytes the
// count read.  Reading the log to its end in the restarting mode starts a new
// log, unless changes are still uncommitted.
void backup_read(uint32_t block, int16_t mode) {
  int16_t slot = backup_slot(static_cast<int16_t>(word(block, REQ_WORD_BACKUP_FILE)));
  uint16_t length = 0;
  int32_t indicator = 0;
  uint8_t* data =
      sqlda_get_var(far_word(block, REQ_WORD_OUTPUT), word(block, REQ_WORD_BACKUP_ENTRY), &length, &indicator);
  if (!data || length < 2) {
    if (!err_pending()) err_set(STATUS(0, 0x0008));
    return;
  }
  int32_t wanted = static_cast<int32_t>(far_word(block, REQ_WORD_BACKUP_WANTED));
  uint32_t bytes = 0;
  int16_t r = 0;
  if (slot == SLOT_LOG && wanted < 1) {
    r = 2;
  } else {
    r = backup_read_pages(slot, word(block, REQ_WORD_BACKUP_PAGE), data + 2, length - 2u, &bytes);
  }
  data[0] = static_cast<uint8_t>(bytes);
  data[1] = static_cast<uint8_t>(bytes >> 8);
  if (r == 1) return;
  if (r == 2 && slot == SLOT_LOG && mode == 6) {
    if (conn_has_pending_changes()) {
      err_set(REQ_STATUS_BACKUP_UNCOMMITTED);
      return;
    }
    dbstart_restart_log(1);
    return;
  }
  if (r == 2) {
    err_set(STATUS(0, 0x0008));
    return;
  }
  err_set(STATUS(0, 0x0008));
}

// ---- Clamped settings --------------------------------------------------------------

// A numeric option as the signed 16-bit value the clamps compare.
int32_t option_number_value(uint16_t n) { return static_cast<int16_t>(option_value(n) & 0xFFFF); }

}  // namespace

extern "C" {

// ---- Entry and dispatch --------------------------------------------------------------

// The request window's entry.  A null block is the engine's input poll, a bare
// connection handle the cancel of its request.  A block the engine cannot
// write, or whose reply window is not the posting task's, goes no further.
uint32_t req_entry(uint32_t block) {
  if (!block) {
    task_post_events(task_main(), TASK_EVENT_INPUT);
    return 0;
  }
  if ((block >> 16) == 0) {
    Connection* c = conn_lookup(static_cast<uint16_t>(block));
    // Only the connection's own task may cancel its request.
    if (c && c != conn_system && window_of(c->client_word1, req_source_task)) sched_cancel_request(c);
    return block;
  }
  system_current();
  uint8_t* b = block_bytes(block);
  // An address that is no writable block of the client's memory is not
  // touched (nothing can be answered there).
  if (!b || IsBadWritePtr(b, REQ_BLOCK_SIZE)) return kIdle;
  uint16_t kind = req_word(b, REQ_WORD_KIND);
  // The reply goes to the block's reply window: it must be the posting
  // task's (the engine's own poll block names none).
  if (kind != REQ_KIND_POLL && !window_of(req_word(b, REQ_WORD_REPLY_WINDOW), req_source_task)) {
    StatisticCounters[STAT_REQUEST]++;
    err_set(REQ_STATUS_WRONG_TASK);
    fill_reply(block, conn_system);
    err_set(0);
    if (req_source_task) PostAppMessage(req_source_task, req_message_reply, 0, static_cast<LPARAM>(block));
    return kIdle;
  }
  return req_dispatch(block);
}

// Answers at once what the main task does itself; any other request is queued
// for a worker, and the main task then waits until some request finishes or is
// cancelled: that block, the idle answer or null is what it returns.
uint32_t req_dispatch(uint32_t block) {
  system_current();
  uint16_t kind = word(block, REQ_WORD_KIND);
  StatisticCounters[STAT_REQUEST]++;
  Connection* answer_from = conn_system;
  bool answered = true;
  bool filled = false;
  if (!any_database_running() && !needs_no_database(kind)) {
    err_set(REQ_STATUS_NO_DATABASE);
  } else if (engine_fatal_status && kind != REQ_KIND_STOP_ENGINE) {
    sched_cancel_database_requests(0, 1);
    if (kind == REQ_KIND_POLL) return 0;
    // The databases go next: the requests in flight end first.
    sched_cancel_and_wait(0, 1);
    if (engine_fatal_status == REQ_STATUS_BAD_NAME) {
      shell_request_close();
    } else {
      task_run_protected(dbstart_stop_all);
    }
    system_current();
    err_set(engine_fatal_status);
  } else {
    err_set(0);
    switch (kind) {
      case REQ_KIND_CONNECT:
        protected_call(connect_action, block);
        answer_from = conn_current ? conn_current : conn_system;
        break;
      case REQ_KIND_STOP_ENGINE:
        if (word(block, REQ_WORD_FORCE) != 0 && !source_is_dba(block)) {
          refuse_not_dba("stop engine");
          break;
        }
        req_stop_engine(block);
        break;
      case REQ_KIND_IO_HOOKS:
        protected_call(io_hooks_action, block);
        break;
      case REQ_KIND_NAME_TEST:
        name_test(block);
        break;
      case REQ_KIND_STOP_QUERY:
        req_query_engine_state(block);
        break;
      case REQ_KIND_DISCONNECT:
        protected_call(disconnect_action, block);
        system_current();
        req_auto_stop_check(block);
        break;
      case REQ_KIND_FIND:
        protected_call(find_action, block);
        answer_from = conn_current ? conn_current : conn_system;
        break;
      case REQ_KIND_NO_OPERATION:
      case REQ_KIND_NO_OPERATION2:
        break;
      case REQ_KIND_ENGINE_INFO:
        if (engine_information(block)) filled = true;
        else answer_from = conn_current ? conn_current : conn_system;
        break;
      case REQ_KIND_READDRESS:
        readdress(block);
        answer_from = conn_current ? conn_current : conn_system;
        break;
      case REQ_KIND_RELOAD_COLLATION:
        reload_collation(block);
        break;
      case REQ_KIND_START_DATABASE:
        start_database(block);
        break;
      case REQ_KIND_STOP_DATABASE:
        stop_database(block);
        break;
      default:
        answered = false;
        break;
    }
  }
  if (!answered) {
    // Queueing.
    if (kind == REQ_KIND_POLL) {
      if (!any_database_serving()) return 0;
      StatisticCounters[STAT_CONT_REQ]++;
    } else {
      Connection* c = req_bind_connection(block);
      if (c == conn_system || status_is_error(err_pending())) {
        answer_from = c;
        answered = true;
      } else {
        StatisticCounters[STAT_UNSCH_REQ]++;
        d.request_queue.push_newest(c);
        system_current();
      }
    }
  }
  if (!answered) {
    hand_over();
    if (d.timer_task) task_post_events(d.timer_task, TASK_EVENT_IDLE);
    if (!d.background) {
      // No worker exists yet (no database was started after sched_start):
      // nothing can finish.
      block = 0;
    } else {
      uint32_t message = task_wait_events(TASK_EVENTS_ALL);
      if (message) {
        block = answer_finished(reinterpret_cast<const Finished*>(static_cast<uintptr_t>(message)));
      } else {
        uint16_t events = task_take_events(TASK_EVENTS_ALL);
        block = answer_cancelled();
        if (!block) block = (events & TASK_EVENT_IDLE) ? kIdle : 0;
      }
    }
  } else if (!filled) {
    fill_reply(block, answer_from);
  }
  system_current();
  task_take_events(TASK_EVENT_INPUT | TASK_EVENT_IDLE);
  return block;
}

// The request's connection, made current and holding the request.  On failure
// the status says why and nothing is held: the system connection for a wrong
// handle or identity, else the connection (double request, its earlier work).
Connection* req_bind_connection(uint32_t block) {
  Connection* c = conn_lookup(word(block, REQ_WORD_HANDLE));
  // A connection answers only requests with its client identity.
  if (!c || c == conn_system || c->client_word1 != word(block, REQ_WORD_CLIENT_ID1) ||
      c->client_word2 != word(block, REQ_WORD_CLIENT_ID2)) {
    system_current();
    err_set(REQ_STATUS_NO_CONNECTION);
    return conn_system;
  }
  conn_set_current(c);
  err_set(0);
  if (c->request) {
    err_set_text(REQ_STATUS_DOUBLE, "double request");
    return c;
  }
  // What an earlier single-row query left: its statement, its cursor.
  if (!req_finish_left_work(block)) return c;
  conn_apply_request_user(far_word(block, REQ_WORD_AUTH));
  if (!err_pending()) {
    c->request = reinterpret_cast<void*>(static_cast<uintptr_t>(block));
    c->client_sqlca = reinterpret_cast<void*>(static_cast<uintptr_t>(far_word(block, REQ_WORD_SQLCA)));
  }
  return c;
}

// The connection is done with its request: its undo page let go, its worker
// and request forgotten, the system connection current again.
void req_finish(Connection* conn) {
  if (!conn) return;
  conn_set_current(conn);
  undo_release_page();
  conn->worker = nullptr;
  conn->request = nullptr;
  system_current();
}

int16_t sched_busy_count(void) {
  return static_cast<int16_t>(worker_count - d.idle_top - lock_waiters + d.request_queue.length);
}

int16_t sched_cancel_request(Connection* conn) {
  if (!conn) return 0;
  if (conn->worker) {
    // A request in a lock wait stops waiting now: its worker counts as busy
    // again, so the main task runs it to its end.
    sched_withdraw_wait(conn);
    task_post_events(conn->worker, TASK_EVENT_CANCEL);
    return 1;
  }
  if (conn->request && d.request_queue.contains(conn)) {
    d.request_queue.remove(conn);
    if (StatisticCounters[STAT_UNSCH_REQ]) StatisticCounters[STAT_UNSCH_REQ]--;
    d.cancelled_queue.push_newest(conn);
    task_post_events(task_main(), TASK_EVENT_CANCEL);
    return 1;
  }
  return 0;
}

int16_t sched_cancel_database_requests(uint8_t db_number, int16_t all) {
  int16_t n = 0;
  uint16_t top = conn_highest_handle();
  for (uint16_t h = 1; h <= top; ++h) {
    Connection* c = conn_lookup(h);
    if (!c || (!all && c->db_number != db_number) || !c->request) continue;
    if (c->worker || d.request_queue.contains(c)) sched_cancel_request(c);
    ++n;
  }
  return n;
}

void sched_cancel_and_wait(uint8_t db_number, int16_t all) {
  if (!d.background || task_current() != task_main()) return;
  Database* kept_db = db_current;
  while (sched_cancel_database_requests(db_number, all)) {
    uint32_t message = task_wait_events(TASK_EVENTS_ALL);
    uint32_t block = 0;
    if (message) {
      const Finished* f = reinterpret_cast<const Finished*>(static_cast<uintptr_t>(message));
      idle_push(task_partner());
      block = f->block;
      fill_reply(block, f->conn ? f->conn : conn_system);
    } else {
      task_take_events(TASK_EVENTS_ALL);
      block = answer_cancelled();
    }
    if (block) req_post_reply(block);
    db_current = kept_db;
  }
  // The cancelled requests still queued for their answer.
  while (uint32_t block = answer_cancelled()) req_post_reply(block);
  db_current = kept_db;
}

// ---- Workers -------------------------------------------------------------------------

// A worker gives the processor away: its connection's database is noted, so
// that conn_enter_hook can make it current again, and no connection is current
// while other tasks run.  The answer is what conn_enter_hook gets back.
uint32_t conn_leave_hook(void) {
  Connection* c = conn_current;
  if (!c || c == conn_system) return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c));
  c->working_db = db_current ? db_current->number : DB_NONE;
  // The statement heap stays loaded while the request is away: its frames
  // hold pointers into it.
  undo_release_page();
  conn_set_current(nullptr);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c));
}

// A worker runs again: its connection current, with that connection's
// database and options.
void conn_enter_hook(uint32_t value) {
  Connection* c = reinterpret_cast<Connection*>(static_cast<uintptr_t>(value));
  if (!c) {
    conn_set_current(nullptr);
    return;
  }
  conn_set_current(c);
  if (c == conn_system || !db_table_count) return;
  if (c->working_db != DB_NONE && dbfile_select(c->working_db)) option_set_current(&c->options);
}

// The kinds that run on a worker, with the request's connection current; each
// handler leaves its answer in that connection (its status and counts).
void worker_dispatch(uint32_t block) {
  switch (word(block, REQ_WORD_KIND)) {
    case REQ_KIND_PREPARE: req_prepare(block); break;
    case REQ_KIND_EXECUTE: req_execute(block); break;
    case REQ_KIND_EXECUTE_IMMEDIATE: req_execute_immediate(block); break;
    case REQ_KIND_SELECT_INTO: req_execute_select_into(block); break;
    case REQ_KIND_DESCRIBE: req_describe(block); break;
    case REQ_KIND_DECLARE: req_declare(block); break;
    case REQ_KIND_OPEN: req_open(block); break;
    case REQ_KIND_FETCH: req_fetch(block); break;
    case REQ_KIND_PUT: req_put(block); break;
    case REQ_KIND_CLOSE: req_close(block); break;
    case REQ_KIND_UPDATE_CURRENT: req_update_current(block); break;
    case REQ_KIND_DELETE_CURRENT: req_delete_current(block); break;
    case REQ_KIND_SET_OPTION: req_set_option(block); break;
    case REQ_KIND_GET_OPTION: req_get_option(block); break;
    case REQ_KIND_CURSOR_TEST: req_cursor_test(block); break;
    case REQ_KIND_DROP: req_drop_statement(block); break;
    case REQ_KIND_COMMIT:
    case REQ_KIND_ROLLBACK: {
      Connection* c = conn_current;
      uint8_t number = c->db_number;
      uint16_t flag = word(block, REQ_WORD_MODE);
      bool commit = word(block, REQ_WORD_KIND) == REQ_KIND_COMMIT;
      if (commit && flag == 2) {
        tran_prepare_to_commit();
        break;
      }
      if (commit) {
        tran_commit(flag ? 1 : 0);
      } else {
        tran_rollback(flag ? 1 : 0);
      }
      // A release that ended the connection may leave an auto-stop
      // database without clients: the main task stops it.
      if (conn_current == conn_system && number < db_table_count && db_table[number] &&
          db_table[number]->auto_stop && db_table[number]->connection_count == 0)
        d.stop_database = number;
      req_auto_stop_check(block);
      break;
    }
    case REQ_KIND_PLAN_SUMMARY: req_plan_summary(block); break;
    case REQ_KIND_ROLLBACK_TO_SAVEPOINT: {
      char name[129];
      if (!conn_read_client_text(far_word(block, REQ_WORD_SAVEPOINT), name, sizeof name)) {
        err_set_text(TRAN_STATUS_NO_SAVEPOINT, "");
        break;
      }
      tran_rollback_to_savepoint(far_word(block, REQ_WORD_SAVEPOINT) ? name : nullptr);
      break;
    }
    case REQ_KIND_BACKUP: req_backup(block); break;
    case REQ_KIND_GET_COLUMN_DATA: req_get_column_data(block); break;
    case REQ_KIND_DELETE_FILE: req_delete_file(block); break;
    case REQ_KIND_NOT_SUPPORTED: req_error_not_supported(block); break;
    case REQ_KIND_PREPARE_OPEN_DESCRIBE:
    case REQ_KIND_PREPARE_OPEN_FETCH: req_prepare_open(block); break;
    default: err_set(REQ_STATUS_UNKNOWN_KIND); break;
  }
}

// The life of a worker: it tells the main task it is free (with the request it
// finished), gets the next connection, pays any rollback the connection still
// owes, runs its request and finishes it, for ever.
void worker_task_body(uint32_t) {
  Finished message = {nullptr, 0};
  for (;;) {
    // The worker is free: no connection names it now, so a cancel it still
    // holds came too late for the request it ran (one posted while a
    // deadlock victim's work was rolled back, which gives the processor
    // away, too) and is not the next request's.
    task_take_events(TASK_EVENT_CANCEL);
    if (db_table_count && db_table[0]) db_current = db_table[0];
    task_set_priority(nullptr, 1);
    uint32_t next = task_send(task_main(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&message)));
    Connection* c = reinterpret_cast<Connection*>(static_cast<uintptr_t>(next));
    message = {nullptr, 0};
    if (!c) continue;
    uint32_t block = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c->request));
    count_system_requests(1);
    c->working_db = c->db_number;
    conn_enter_hook(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c)));
    if (c->pending_action == CONN_ACTION_UNDO) {
      uint32_t mark = c->pending_undo_position;
      if (task_run_protected_arg([](uint32_t m) { txn_rollback_to_mark(m); }, mark) == 0)
        c->pending_action = CONN_ACTION_NONE;
    } else if (c->pending_action == CONN_ACTION_ROLLBACK) {
      if (task_run_protected([] { tran_rollback(0); }) == 0) c->pending_action = CONN_ACTION_NONE;
    }
    if (c->pending_action != CONN_ACTION_ROLLBACK && c->pending_action != CONN_ACTION_UNDO) {
      err_set(0);
      task_run_protected_arg(run_request, block);
    }
    if (conn_current == conn_system || conn_lookup(c->handle) != c) {
      // The request freed its connection: the reply comes from the system
      // connection.
      message = {conn_system, block};
      count_system_requests(-1);
      if (d.timer_task) task_post_events(d.timer_task, TASK_EVENT_INPUT);
      continue;
    }
    Status s = c->status;
    uint16_t cls = STATUS_CLASS(s);
    if (cls >= 0x0400 && cls <= 0x0403) {
      if (c->pending_action != CONN_ACTION_UNDO) c->pending_action = CONN_ACTION_ROLLBACK;
      if (s == SCHED_STATUS_DEADLOCK) {
        // The deadlock victim's work is rolled back before the reply.
        if (task_run_protected([] { tran_rollback(0); }) == 0 && c->pending_action == CONN_ACTION_ROLLBACK)
          c->pending_action = CONN_ACTION_NONE;
        c->status = s;
      }
    }
    c->last_request_time = task_clock();
    req_finish(c);
    message = {c, block};
    if (d.timer_task) task_post_events(d.timer_task, TASK_EVENT_INPUT);
    count_system_requests(-1);
  }
}

// Runs when every other task waits: tells the main task it is idle or, while
// tasks are paused, lets the file I/O go on and notices window input.
void idle_task_body(uint32_t) {
  if (db_table_count && db_table[0]) db_current = db_table[0];
  for (;;) {
    task_switch();
    if (paused_tasks == 0) {
      task_post_events(task_main(), TASK_EVENT_IDLE);
    } else {
      file_io_idle_hook(0);
      if (sched_windows_input_waiting()) {
        StatisticCounters[STAT_PEND_REQ]++;
        task_post_events(task_main(), TASK_EVENT_INPUT);
      }
    }
  }
}

int16_t req_worker_count_wanted(void) {
  int32_t n = engine_thread_count ? engine_thread_count : option_number_value(OPT_THREAD_COUNT);
  if (n < 1) n = REQ_WORKERS_DEFAULT;
  if (n > REQ_WORKERS_MAX) n = REQ_WORKERS_MAX;
  return static_cast<int16_t>(n);
}

uint16_t req_worker_stack_size(void) {
  int32_t s = engine_thread_stack ? engine_thread_stack : option_number_value(OPT_THREAD_STACK);
  int64_t bytes = static_cast<int64_t>(s) * 3;
  if (bytes < REQ_WORKER_STACK_MIN) bytes = REQ_WORKER_STACK_MIN;
  if (bytes > REQ_WORKER_STACK_MAX) bytes = REQ_WORKER_STACK_MAX;
  return static_cast<uint16_t>(bytes);
}

uint16_t req_worker_swaps(void) {
  int32_t n = option_number_value(OPT_THREAD_SWAPS);
  if (n < 1) n = 1;
  if (n > REQ_SWAPS_MAX) n = REQ_SWAPS_MAX;
  return static_cast<uint16_t>(n);
}

void sched_start(void) {
  if (!kernel_made) {
    sched_init(nullptr, nullptr);
    kernel_made = true;
  }
  d.request_queue = ConnQueue{};
  d.cancelled_queue = ConnQueue{};
  d.started = true;
  task_set_queue(task_main(), 4);
}

void sched_start_background(void) {
  if (!d.started || d.background) return;
  if (OptionSet* pub = dbstart_public_options()) option_set_current(pub);
  d.timer_task = task_create(sched_checkpoint_timer, nullptr, nullptr, 1, TASK_STACK_TIMER, 0);
  if (!d.timer_task) engine_assert_fail(40202);
  d.idle_task = task_create(idle_task_body, nullptr, nullptr, 0, TASK_STACK_IDLE, 0);
  if (!d.idle_task) engine_assert_fail(40203);
  d.worker_stack = req_worker_stack_size();
  d.worker_swaps = req_worker_swaps();
  d.background = true;
  worker_create_all();
}

// Makes workers up to the number wanted (one when the database allows no more);
// each one's first message tells that it is idle.  No first worker is an
// engine assertion; a later one that cannot be made only ends the making.
void worker_create_all(void) {
  int16_t wanted = req_worker_count_wanted();
  if (db_current && !(db_current->options[0] & DBO1_SEVERAL_WORKERS)) wanted = 1;
  if (d.idle_capacity < wanted) {
    auto* grown = static_cast<TaskRecord**>(realloc(d.idle_base, sizeof(TaskRecord*) * static_cast<size_t>(wanted)));
    if (!grown) engine_assert_fail(40201);
    d.idle_base = grown;
    d.idle_capacity = wanted;
  }
  while (worker_count < wanted) {
    TaskRecord* w = task_create(worker_task_body, conn_leave_hook, conn_enter_hook, 1, d.worker_stack, 0);
    if (!w) {
      if (worker_count == 0) engine_assert_fail(40201);
      break;
    }
    task_wait_events(TASK_EVENTS_ALL);  // its first message: idle
    task_set_frequency(w, d.worker_swaps);
    idle_push(task_partner());
    d.workers[worker_count] = w;
    ++worker_count;
  }
}

void req_dispatch_end(void) {
  if (task_current() == task_main()) {
    for (int16_t i = 0; i < worker_count; ++i) task_end(d.workers[i]);
    if (d.timer_task) task_end(d.timer_task);
    if (d.idle_task) task_end(d.idle_task);
    // The program's task is the kernel's main task again as it was made.
    task_set_queue(task_main(), TASK_CLASS_MAIN);
    task_take_events(TASK_EVENTS_ALL);
  }
  free(d.idle_base);
  d = DispatchState{};
  worker_count = 0;
  lock_waiters = 0;
  paused_tasks = 0;
  backup_end();
}

void req_set_worker_hook(ReqWorkerHook hook) { worker_hook = hook; }

int16_t req_idle_worker_count(void) { return d.idle_top; }
TaskRecord* req_worker(int16_t n) { return n >= 0 && n < worker_count ? d.workers[n] : nullptr; }

// ---- Main-task kinds ----------------------------------------------------------------

// Only the main task stops the engine; a worker leaves the stop to it, as work
// to run after the worker's request.
void req_stop_engine(uint32_t block) {
  if (task_current() != task_main()) {
    // The stop runs on the main task, under its recovery frame.
    d.stop_engine = true;
    task_post_events(task_main(), TASK_EVENT_INPUT);
    return;
  }
  run_stop_engine(block);
}

// With auto-stop the engine stops once no database is left (a database stop
// still pending goes first).  A status already set survives the stop.
void req_auto_stop_check(uint32_t block) {
  if (!(engine_flags[3] & DBO4_AUTO_STOP)) return;
  for (uint8_t n = 0; n < db_table_count; ++n)
    if (db_table[n]) return;
  if (d.stop_database != DB_NONE) return;  // the last one stops first
  if (uint8_t* b = block_bytes(block)) req_set_word(b, REQ_WORD_FORCE, 1);
  Status kept = err_pending();
  req_stop_engine(block);
  if (kept && !err_pending()) err_set(kept);
}

// Who may start and stop databases, by the engine's database control mode:
// the DBA, nobody, or everyone.
int16_t req_database_request_allowed(uint32_t block) {
  switch (database_control_mode) {
    case 0: return source_is_dba(block) ? 1 : 0;
    case 1: return 0;
    case 2: return 1;
    default: engine_assert_fail(40204);
  }
}

// The database's name comes from its -n switch, else from the request, else
// from the file's base name.  The first database fixes the cache's page size.
// 0, or the status of the refusal; the system connection is current after.
Status req_start_database(const char* name, const char* file, const char* switches, const char* auto_stop) {
  uint8_t flags[4];
  memcpy(flags, engine_flags, 4);
  char db_name[129] = "";
  const char* p = switches ? switches : "";
  while (*p) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    if (*p != '-' && *p != '/') return REQ_STATUS_BAD_SWITCHES;
    char sw = p[1];
    if ((sw == 'n' || sw == 'N') && (p[2] == 0 || p[2] == ' ' || p[2] == '\t')) {
      p += 2;
      while (*p == ' ' || *p == '\t') ++p;
      size_t n = 0;
      while (p[n] && p[n] != ' ' && p[n] != '\t') ++n;
      if (n == 0 || n >= sizeof db_name) return REQ_STATUS_BAD_SWITCHES;
      memcpy(db_name, p, n);
      db_name[n] = 0;
      p += n;
    } else if ((sw == 'v' || sw == 'V') && (p[2] == 0 || p[2] == ' ' || p[2] == '\t')) {
      flags[1] |= 0x08;
      p += 2;
    } else {
      return REQ_STATUS_BAD_SWITCHES;
    }
  }
  if (!*db_name && name && *name) {
    size_t n = strlen(name);
    if (n >= sizeof db_name) return REQ_STATUS_BAD_NAME;
    memcpy(db_name, name, n + 1);
  }
  if (!*db_name) {
    // The base name of the file (no folder, no extension).
    const char* start = file;
    for (const char* q = file; *q; ++q)
      if (*q == '\\' || *q == '/' || *q == ':') start = q + 1;
    size_t n = strlen(start);
    const char* dot = strrchr(start, '.');
    if (dot && dot > start) n = static_cast<size_t>(dot - start);
    if (n == 0 || n >= sizeof db_name) return REQ_STATUS_BAD_NAME;
    memcpy(db_name, start, n);
    db_name[n] = 0;
  }
  for (uint8_t n = 0; n < db_table_count; ++n)
    if (db_table[n] && db_table[n]->name && !strcasecmp(db_table[n]->name, db_name)) return REQ_STATUS_RUNNING;
  char resolved[260];
  err_set(0);
  if (!file_resolve_database_name(file, resolved)) {
    err_set(0);
    return REQ_STATUS_START_FAILED;
  }
  err_set(0);
  uint16_t exponent = static_cast<uint16_t>(dbfile_probe_page_size(resolved));
  if (exponent < 9 || exponent > 12) {
    err_set(0);
    return REQ_STATUS_START_FAILED;
  }
  // The cache is made for one page size; a first database may set it only
  // while no database ever ran and the size was not fixed.
  bool cache_ready = db_table_count > 0 || engine_page_size_fixed;
  if (!any_database_running() && !engine_page_size_fixed && !cache_ready) {
    engine_page_exponent = static_cast<uint8_t>(exponent);
    page_set_size(exponent, 0);
    cache_init();
    mem_heap_create_default();
    file_io_start_hook();
  } else if (engine_page_exponent < exponent) {
    return REQ_STATUS_PAGE_SIZE;
  }
  DbStartArgs args;
  memcpy(args.flags, flags, 4);
  args.log_name = nullptr;
  args.page_exponent = static_cast<uint8_t>(exponent);
  args.report = 0;
  Database* db = dbfile_start_database(resolved, db_name, &args);
  system_current();
  if (!db) {
    err_set(0);
    return REQ_STATUS_START_FAILED;
  }
  db->auto_stop = auto_stop && !strcasecmp(auto_stop, "YES") ? 1 : 0;
  dbfile_set_current(db->number);
  dbstart_print_status(1, db->name);
  running_databases++;
  return 0;
}

// One mode is refused, another (the DBA's) ends every client: the requests are
// cancelled and waited for, then every connection and database taken down.
void req_query_engine_state(uint32_t block) {
  const uint8_t* m = client_memory(far_word(block, REQ_WORD_QUERY_MODE), 2);
  if (!m) return;
  uint16_t mode = static_cast<uint16_t>(m[0] | (m[1] << 8));
  if (mode == 1) {
    err_set(REQ_STATUS_QUERY_MODE);
    return;
  }
  if (mode != 3 || !any_database_running()) return;
  if (!source_is_dba(block)) {
    refuse_not_dba("stop every client");
    return;
  }
  system_current();
  sched_cancel_and_wait(0, 1);
  system_current();
  dbstart_disconnect_and_take_down_all();
  system_current();
}

// The backup's modes: begin (a checkpoint, then the commit interlock held),
// file information, read pages, test a file, end.  The DBA connection that
// began a backup alone goes on with it; one whose connection went is over.
void req_backup(uint32_t block) {
  Connection* c = conn_current;
  if (!c || c == conn_system || !db_current || db_has_no_connections(db_current->number)) {
    err_set(REQ_STATUS_NO_CONNECTION);
    return;
  }
  uint16_t mode = word(block, REQ_WORD_MODE);
  bool dba = c->effective_user && (c->effective_user->flags & USER_DBA);
  // Every mode is the DBA's; after the beginning, only the connection that
  // began the backup may go on with it.
  if (!dba) {
    err_set_text(REQ_STATUS_NOT_DBA, "backup");
    return;
  }
  // A backup whose connection went is over.
  if (d.backup_handle && conn_lookup(d.backup_handle) != d.backup_conn) {
    backup_end();
    d.backup_conn = nullptr;
    d.backup_handle = 0;
    d.backup_db = DB_NONE;
  }
  bool owner = d.backup_handle == c->handle && d.backup_conn == c && d.backup_db == db_current->number;
  if (mode == 1 ? (d.backup_handle != 0 && !owner) : !owner) {
    err_set_text(REQ_STATUS_NOT_DBA, "backup");
    return;
  }
  switch (mode) {
    case 1: {
      // Every file the catalog lists must be there.
      if (!dbstart_open_listed_dbspaces()) {
        err_set(REQ_STATUS_BACKUP_FAILED);
        return;
      }
      backup_write_back();
      if (txn_checkpoint() != 0) {
        err_set(REQ_STATUS_BACKUP_FAILED);
        return;
      }
      uint16_t size = backup_begin();
      if (!size) {
        err_set(REQ_STATUS_BACKUP_FAILED);
        return;
      }
      sqlca_set_row_count(size);
      txn_take_commit_lock();
      d.backup_conn = c;
      d.backup_handle = c->handle;
      d.backup_db = db_current->number;
      break;
    }
    case 2: {
      uint32_t pages = 0, second = 0;
      const char* name = nullptr;
      if (!backup_file_info(backup_slot(static_cast<int16_t>(word(block, REQ_WORD_BACKUP_FILE))), &pages, &second,
                            &name)) {
        err_set(STATUS(0, 0x0008));
        return;
      }
      c->row_count = pages;
      c->count2 = second;
      err_set_text(0, name);
      c->status = 0;
      break;
    }
    case 3:
    case 6:
      backup_read(block, static_cast<int16_t>(mode));
      break;
    case 4:
      (void)backup_file_exists(backup_slot(static_cast<int16_t>(word(block, REQ_WORD_BACKUP_FILE))));
      break;
    case 5:
      backup_end();
      d.backup_conn = nullptr;
      d.backup_handle = 0;
      d.backup_db = DB_NONE;
      tran_commit(0);
      break;
    default:
      break;
  }
}

}  // extern "C"
