// The platform clock (real or virtual) and the timers of the tasks.
#include <algorithm>
#include <atomic>
#include <chrono>
#include "desk.h"
#include "win16/desktop_testhooks.h"
#include "win16/timer.h"

namespace w16desk {
namespace {

std::atomic<bool> g_virtual{false};
std::atomic<DWORD> g_virtual_now{0};
// Numbers each SetTimer call, so that timers due at the same millisecond fire in the order they
// were set.
std::atomic<uint32_t> g_seq{0};

DWORD real_now() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count());
}

// The signed difference keeps the order right when the 32-bit clock wraps. A 32 ms timer set at
// 0xFFFFFFF0 is due at 0x10: at 5 the difference is -11, not due; at 0x10 it is 0, due.
bool is_due(const Timer& t, DWORD now) { return static_cast<int32_t>(now - t.due) >= 0; }

// Builds the WM_TIMER message the timer would give and runs it through queue_match, so timers obey
// the same filter as posted messages.
bool passes(const Timer& t, HWND hwnd, UINT first, UINT last) {
  MSG m{t.hwnd, WM_TIMER, 0, 0, 0, {0, 0}};
  return queue_match(m, hwnd, first, last);
}

// The due timer that comes first (earliest due, then set first), or null.
Timer* first_due(Task* t, HWND hwnd, UINT first, UINT last) {
  DWORD now = clock_now();
  Timer* best = nullptr;
  for (Timer& x : t->timers)
    if (is_due(x, now) && passes(x, hwnd, first, last) &&
        (!best || static_cast<int32_t>(x.due - best->due) < 0 ||
         (x.due == best->due && x.seq < best->seq)))
      best = &x;
  return best;
}

Task* owner_of(HWND hwnd, Task* me) {
  if (!hwnd) return me;
  Wnd* w = wnd_get(hwnd);
  return w ? w->task : nullptr;
}

}  // namespace

DWORD clock_now() { return g_virtual ? g_virtual_now.load() : real_now(); }
bool clock_is_virtual() { return g_virtual; }

bool timer_due(Task* t, HWND hwnd, UINT first, UINT last) {
  return first_due(t, hwnd, first, last) != nullptr;
}

bool timer_take(Task* t, HWND hwnd, UINT first, UINT last, bool remove, MSG* out) {
  Timer* x = first_due(t, hwnd, first, last);
  if (!x) return false;
  DWORD now = clock_now();
  *out = MSG{x->hwnd, WM_TIMER, static_cast<WPARAM>(x->id),
             static_cast<LPARAM>(reinterpret_cast<uintptr_t>(x->proc)), now, {0, 0}};
  // The next period counts from now, not from the old due time, so missed periods merge into one
  // message. With elapse 100 and due 1000, a take at 1350 sets due to 1450.
  if (remove) x->due = now + x->elapse;
  return true;
}

// Unlike first_due, this also counts timers that are not due yet; acquire uses the result to limit
// its sleep. `due` is written only when true is returned.
bool timer_next_due(Task* t, HWND hwnd, UINT first, UINT last, DWORD* due) {
  bool any = false;
  for (const Timer& x : t->timers)
    if (passes(x, hwnd, first, last) && (!any || static_cast<int32_t>(x.due - *due) < 0)) {
      *due = x.due;
      any = true;
    }
  return any;
}

bool timer_has_proc(Task* t, HWND hwnd, UINT id, TIMERPROC proc) {
  for (const Timer& x : t->timers)
    if (x.hwnd == hwnd && x.id == id && x.proc == proc) return true;
  return false;
}

void timer_kill_window(HWND hwnd) {
  Wnd* w = wnd_get(hwnd);
  if (!w || !w->task) return;
  auto& v = w->task->timers;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const Timer& x) { return x.hwnd == hwnd; }), v.end());
}

}  // namespace w16desk

using namespace w16desk;

extern "C" UINT SetTimer(HWND hwnd, UINT id, UINT elapse, TIMERPROC proc) {
  Task* me = task_enter();
  Task* t = owner_of(hwnd, me);
  if (!t || (!hwnd && !proc)) return 0;
  DWORD due = clock_now() + elapse;
  uint32_t seq = ++g_seq;
  if (hwnd) {
    for (Timer& x : t->timers)
      if (x.hwnd == hwnd && x.id == id) {
        // Setting the same window and id again replaces the timer in place, with a new due time
        // and sequence number, so the pair stays unique.
        x = Timer{hwnd, id, elapse, due, proc, seq};
        // Id 0 is reported as 1 because 0 means failure, but the stored id stays 0 and KillTimer
        // must be given 0.
        return id ? id : 1;
      }
    t->timers.push_back(Timer{hwnd, id, elapse, due, proc, seq});
    return id ? id : 1;
  }
  // A timer of the task: a fresh id.
  for (UINT n = 1; n < 0x8000; ++n) {
    bool used = false;
    for (const Timer& x : t->timers) used = used || (!x.hwnd && x.id == n);
    if (!used) {
      t->timers.push_back(Timer{0, n, elapse, due, proc, seq});
      return n;
    }
  }
  return 0;
}

extern "C" BOOL KillTimer(HWND hwnd, UINT id) {
  Task* t = owner_of(hwnd, task_enter());
  if (!t) return FALSE;
  auto& v = t->timers;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->hwnd == hwnd && it->id == id) {
      v.erase(it);
      return TRUE;
    }
  return FALSE;
}

extern "C" DWORD GetTickCount(void) { return clock_now(); }
extern "C" DWORD GetCurrentTime(void) { return clock_now(); }

namespace w16 {

void clock_use_virtual(DWORD start) {
  // The start value is stored before the switch, so a thread that sees the virtual clock does not
  // read an older time. The kick then makes waiting tasks check their timers again if the
  // processor is free.
  g_virtual_now = start;
  g_virtual = true;
  task_kick();
}

void clock_use_real() {
  g_virtual = false;
  task_kick();
}

void clock_advance(DWORD ms) {
  g_virtual_now += ms;
  task_kick();
}

}  // namespace w16
