// Worker tasks for tests and benchmarks of the engine: a connection's work
// run on a task of the engine's kernel, as a request's worker runs it, and
// the lock-holder hook that stands for another connection's task during a
// lock wait.
#pragma once
#include <stdint.h>

#include <functional>
#include <utility>

#include "engine/base/conn.h"
#include "engine/base/sched.h"
#include "engine/base/task.h"
#include "engine/storage/rowlock.h"

namespace dbtest {

// The worker hooks as far as tests need them: a task leaves its connection
// when it gives the processor away and takes it back when it runs again.
inline uint32_t leave_connection() {
  uint32_t c = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(conn_current));
  conn_set_current(nullptr);
  return c;
}
inline void enter_connection(uint32_t c) { conn_set_current(reinterpret_cast<Connection*>(static_cast<uintptr_t>(c))); }

// One connection's work on a task of its own; `done` once the body returned.
struct Worker {
  Connection* conn;
  std::function<void()> body;
  TaskRecord* task = nullptr;
  bool done = false;
};

inline void worker_body(uint32_t argument) {
  Worker* w = reinterpret_cast<Worker*>(static_cast<uintptr_t>(argument));
  w->conn->worker = task_current();
  conn_set_current(w->conn);
  w->body();
  w->done = true;
  conn_set_current(nullptr);
}

// A new worker task for the connection (the caller owns the record); the
// task runs at once until it first waits.  Its task is null when the kernel
// could not make it.
inline Worker* start_worker(Connection* conn, std::function<void()> body) {
  Worker* w = new Worker{conn, std::move(body)};
  w->task = task_create(worker_body, leave_connection, enter_connection, TASK_CLASS_MAIN, TASK_STACK_WORKER,
                        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w)));
  return w;
}

// The lock-holder hook: during a lock wait the holder's task "runs" and
// releases every lock it has, as its commit would.  Counts the waits in
// lock_holder_waits(); sched_set_wait_hook(nullptr) takes it away.
inline Connection*& lock_holder() {
  static Connection* holder;
  return holder;
}
inline int& lock_holder_waits() {
  static int waits;
  return waits;
}
inline void hold_locks_until_wait(Connection* holder) {
  lock_holder() = holder;
  lock_holder_waits() = 0;
  sched_set_wait_hook([]() -> Status {
    lock_holder_waits()++;
    Connection* me = conn_current;
    conn_set_current(lock_holder());
    lock_release_all();
    conn_set_current(me);
    return 0;
  });
}

}  // namespace dbtest
