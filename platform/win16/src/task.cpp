// Tasks: one thread each, and the processor that exactly one of them holds.
//
// The processor is Desk::running.  A task gives it away only in task_wait
// (called by GetMessage, PeekMessage, WaitMessage, Yield, an inter-task
// SendMessage and task_join) and at its end; it passes to the preferred task
// when that one can run, else to the next task after the giver (in order of
// making) that can run, the giver last.  When none can run the processor is
// free, and the first waiting task whose wait is over (a real-clock timer
// fell due) takes it.
#include <algorithm>
#include <chrono>
#include "desk.h"
#include "paint.h"
#include "win16/desktop_testhooks.h"
#include "win16/module.h"
#include "win16/task.h"

namespace w16desk {
namespace {

thread_local Task* t_me = nullptr;

// Ends the task of a thread that became one without task_start.
struct ThreadGuard {
  Task* task = nullptr;
  ~ThreadGuard();
};
thread_local ThreadGuard t_guard;

Task* pick(Desk& d, Task* from, Task* prefer) {
  if (prefer && prefer != from && prefer->wait != Wait::None && !prefer->ended &&
      std::find(d.tasks.begin(), d.tasks.end(), prefer) != d.tasks.end() && task_can_run(prefer))
    return prefer;
  size_t n = d.tasks.size();
  if (n == 0) return nullptr;
  size_t at = static_cast<size_t>(std::find(d.tasks.begin(), d.tasks.end(), from) - d.tasks.begin());
  if (at == n) at = n - 1;  // not listed: start at the first
  for (size_t k = 1; k <= n; ++k) {
    Task* t = d.tasks[(at + k) % n];
    if (t->wait != Wait::None && task_can_run(t)) return t;
  }
  return nullptr;
}

// Under d.mu: hands the processor on from `from`, which no longer holds it.
void pass_on(Desk& d, Task* from, Task* prefer) {
  d.running = nullptr;
  Task* next = pick(d, from, prefer);
  if (next) {
    d.running = next;
    next->cv.notify_one();
  } else {
    for (Task* t : d.tasks) t->cv.notify_one();  // timed waits start counting
  }
}

// Under the lock: waits until `me` holds the processor.
void acquire(Desk& d, std::unique_lock<std::mutex>& l, Task* me) {
  while (d.running != me) {
    if (!d.running) {
      if (task_can_run(me)) {
        d.running = me;
        break;
      }
      DWORD due = 0;
      bool timed = false;
      if (!clock_is_virtual()) {
        if (me->wait == Wait::Message)
          timed = timer_next_due(me, me->filter_hwnd, me->filter_min, me->filter_max, &due);
        else if (me->wait == Wait::AnyMessage)
          timed = timer_next_due(me, 0, 0, 0, &due);
      }
      if (timed) {
        int32_t ms = static_cast<int32_t>(due - clock_now());
        me->cv.wait_for(l, std::chrono::milliseconds(ms > 0 ? ms : 1));
        continue;
      }
    }
    me->cv.wait(l);
  }
  me->wait = Wait::None;
}

void task_end(Task* t) {
  wnd_task_ended(t);
  t->timers.clear();
  hook_task_ended(t->handle);
  queue_task_ended(t);
  Desk& d = desk();
  std::lock_guard<std::mutex> g(d.mu);
  t->ended = true;
  t->wait = Wait::None;
  pass_on(d, t, nullptr);  // a task joining this one can run now
  d.tasks.erase(std::find(d.tasks.begin(), d.tasks.end(), t));
}

ThreadGuard::~ThreadGuard() {
  if (!task) return;
  task_end(task);
  delete task;
  t_me = nullptr;
}

void thread_main(Task* t) {
  t_me = t;
  HTASK h = GetCurrentTask();
  Desk& d = desk();
  {
    std::unique_lock<std::mutex> l(d.mu);
    t->handle = h;
    d.started_cv.notify_all();
    if (!h) {
      t->ended = true;
      d.tasks.erase(std::find(d.tasks.begin(), d.tasks.end(), t));
      if (d.running == t) pass_on(d, t, nullptr);
      return;
    }
    acquire(d, l, t);
  }
  int result;
  try {
    result = t->body();
  } catch (...) {
    result = -1;
  }
  t->result = result;
  t->body = nullptr;
  task_end(t);
}

}  // namespace

Desk& desk() {
  static Desk* d = new Desk;  // never destroyed: task threads may end after exit starts
  return *d;
}

Task* task_enter() {
  if (t_me) return t_me;
  HTASK h = GetCurrentTask();  // the task handle first, so it outlives our guard
  Task* t = new Task;
  t->handle = h;
  Desk& d = desk();
  std::unique_lock<std::mutex> l(d.mu);
  d.tasks.push_back(t);
  t->wait = Wait::Ready;
  acquire(d, l, t);
  t_me = t;
  t_guard.task = t;
  return t;
}

Task* task_find(HTASK handle) {
  if (!handle) return nullptr;
  Desk& d = desk();
  std::lock_guard<std::mutex> g(d.mu);
  for (Task* t : d.tasks)
    if (t->handle == handle && !t->ended) return t;
  return nullptr;
}

std::vector<Task*> task_list() {
  Desk& d = desk();
  std::lock_guard<std::mutex> g(d.mu);
  return d.tasks;
}

bool task_can_run(Task* t) {
  switch (t->wait) {
    case Wait::None: return false;
    case Wait::Ready: return true;
    case Wait::Reply: return (t->reply && t->reply->done) || !t->sent.empty();
    case Wait::Join: return !t->join || t->join->ended;
    case Wait::AnyMessage:
      return !t->sent.empty() || !t->posted.empty() || t->quit || !t->input.empty() ||
             timer_due(t, 0, 0, 0) || paint_pending(t);
    case Wait::Message: {
      if (!t->sent.empty() || t->quit) return true;
      for (const MSG& m : t->posted)
        if (queue_match(m, t->filter_hwnd, t->filter_min, t->filter_max)) return true;
      MSG paint;
      return input_waiting(t, t->filter_hwnd, t->filter_min, t->filter_max) ||
             timer_due(t, t->filter_hwnd, t->filter_min, t->filter_max) ||
             paint_take(t, t->filter_hwnd, t->filter_min, t->filter_max, &paint);
    }
  }
  return false;
}

void task_wait(Task* me, Wait kind, Task* prefer) {
  Desk& d = desk();
  std::unique_lock<std::mutex> l(d.mu);
  me->wait = kind;
  pass_on(d, me, prefer);
  acquire(d, l, me);
}

void task_kick() {
  Desk& d = desk();
  std::lock_guard<std::mutex> g(d.mu);
  if (d.running) return;
  for (Task* t : d.tasks) t->cv.notify_one();
}

}  // namespace w16desk

using namespace w16desk;

extern "C" BOOL SetMessageQueue(int16_t size) {
  Task* me = task_enter();
  if (size < 1 || size > desk().largest_queue) return FALSE;
  me->posted.clear();
  me->queue_size = size;
  return TRUE;
}

extern "C" BOOL PostAppMessage(HTASK task, UINT message, WPARAM wParam, LPARAM lParam) {
  task_enter();
  Task* t = task_find(task);
  return t && queue_post(t, 0, message, wParam, lParam) ? TRUE : FALSE;
}

extern "C" void Yield(void) { task_wait(task_enter(), Wait::Ready); }

namespace w16 {

HTASK task_start(std::function<int()> body) {
  Desk& d = desk();
  Task* t = new Task;
  t->started = true;
  t->body = std::move(body);
  t->wait = Wait::Ready;
  std::unique_lock<std::mutex> l(d.mu);
  d.tasks.push_back(t);
  d.started.push_back(t);
  t->thread = std::thread(thread_main, t);
  d.started_cv.wait(l, [&] { return t->handle != 0 || t->ended; });
  if (t->handle) return t->handle;
  d.started.erase(std::find(d.started.begin(), d.started.end(), t));
  l.unlock();
  t->thread.join();
  delete t;
  return 0;
}

int task_join(HTASK task) {
  Task* me = task_enter();
  Desk& d = desk();
  Task* t = nullptr;
  {
    std::lock_guard<std::mutex> g(d.mu);
    for (Task* s : d.started)
      if (s->handle == task) t = s;
    if (!t || t == me) return -1;
    d.started.erase(std::find(d.started.begin(), d.started.end(), t));
  }
  if (!t->ended) {
    me->join = t;
    task_wait(me, Wait::Join);
    me->join = nullptr;
  }
  t->thread.join();
  int r = t->result;
  delete t;
  return r;
}

void queue_set_largest(int16_t size) {
  desk().largest_queue = size < 1 ? 1 : (size > 120 ? 120 : size);
}

}  // namespace w16
