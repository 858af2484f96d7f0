// Message queues: posting, sending across tasks, taking, translating and
// dispatching.
#include <string.h>
#include <algorithm>
#include "desk.h"
#include "paint.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/task.h"

namespace w16desk {
namespace {

// Moves messages between tasks and into window procedures. Posted messages wait in the target
// task's queue until GetMessage or PeekMessage takes them and DispatchMessage calls the procedure.
// A send within a task is a direct call; across tasks a SendRec on the sender's stack is queued at
// the receiver, while the sender waits and serves sends that reach it. A receiver runs sent
// messages whenever it looks for a message, so a task that stops looking holds up its senders. The
// last message taken is kept in the task for DispatchMessage, GetMessageTime and GetMessagePos.
LRESULT call_proc(Wnd* w, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = w->proc;
  HWND h = w->handle;
  return proc ? proc(h, message, wParam, lParam) : DefWindowProc(h, message, wParam, lParam);
}

// The same with the message's source task recorded for MessageSourceTask.
LRESULT call_proc_from(Task* me, HTASK source, Wnd* w, UINT message, WPARAM wParam, LPARAM lParam) {
  // Calls nest when a procedure sends further messages, so the outer source is put back
  // afterwards.
  HTASK outer = me->source;
  me->source = source;
  LRESULT r = call_proc(w, message, wParam, lParam);
  me->source = outer;
  return r;
}

// Takes the next message for GetMessage/PeekMessage, in the documented order.
// The task that posted it goes to *source (the task itself for anything
// but a posted message).
bool take(Task* me, MSG* out, HWND hwnd, UINT first, UINT last, bool remove, HTASK* source) {
  // Sent messages come first and ignore the filter, since their senders are blocked. Their
  // procedures may post messages, which the search below then sees.
  queue_run_sent(me);
  *source = me->handle;
  for (auto it = me->posted.begin(); it != me->posted.end(); ++it)
    if (queue_match(*it, hwnd, first, last)) {
      *out = *it;
      *source = it->poster;
      // Erasing invalidates the iterator, which is why the message is copied out beforehand and
      // the loop is left at once.
      if (remove) me->posted.erase(it);
      return true;
    }
  // WM_QUIT also ignores the filter. It comes after the matching posted messages but holds back
  // input, painting and timers until it is removed.
  if (me->quit) {
    *out = MSG{0, WM_QUIT, static_cast<WPARAM>(me->quit_code), 0, clock_now(), {0, 0}};
    if (remove) me->quit = false;
    return true;
  }
  if (input_take(me, hwnd, first, last, remove, out)) return true;
  if (paint_take(me, hwnd, first, last, out)) return true;  // stays until validated
  return timer_take(me, hwnd, first, last, remove, out);
}

// Applies no filter and leaves out sent messages, which WaitMessage has run just before.
bool anything_waiting(Task* me) {
  return !me->posted.empty() || me->quit || !me->input.empty() || timer_due(me, 0, 0, 0) ||
         paint_pending(me);
}

}  // namespace

// A null hwnd accepts any window, and first and last both 0 accept any message; otherwise both
// ends of the range are included.
bool queue_match(const MSG& m, HWND hwnd, UINT first, UINT last) {
  if (hwnd && m.hwnd != hwnd) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

// Refuses a task that has ended or whose queue is full: with a queue_size of 8 the ninth waiting
// message fails.
bool queue_post(Task* t, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!t || t->ended || t->posted.size() >= static_cast<size_t>(t->queue_size)) return false;
  Task* me = task_enter();
  t->posted.push_back(PostedMsg(MSG{hwnd, message, wParam, lParam, clock_now(), {0, 0}}, me->handle));
  return true;
}

void queue_run_sent(Task* me) {
  while (!me->sent.empty()) {
    SendRec* r = me->sent.front();
    // Taken off before the call, because the procedure may look for messages itself and would
    // otherwise run this record again.
    me->sent.pop_front();
    LRESULT result = 0;
    // If the window has gone since the send, the sender gets 0.
    if (Wnd* w = wnd_get(r->hwnd)) {
      ++me->in_send;
      result = call_proc_from(me, r->sender ? r->sender->handle : 0, w, r->message, r->wParam, r->lParam);
      --me->in_send;
    }
    // Copied now, because the record may vanish as soon as done is set.
    Task* sender = r->sender;
    {
      std::lock_guard<std::mutex> g(desk().mu);
      r->result = result;
      r->done = true;  // `r` lives on the sender's stack: not touched after this
    }
    task_wait(me, Wait::Ready, sender);  // the sender goes on at once
  }
}

// Answers the sends still queued with 0, so their senders do not wait for a task that will not run
// them. The records belong to the senders and are not freed here.
void queue_task_ended(Task* t) {
  std::lock_guard<std::mutex> g(desk().mu);
  for (SendRec* r : t->sent) {
    r->result = 0;
    r->done = true;
  }
  t->sent.clear();
}

LRESULT wnd_send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Task* me = task_enter();
  Wnd* w = wnd_get(hwnd);
  if (!w) return 0;
  Task* t = w->task;
  if (!t || t == me) return call_proc_from(me, me->handle, w, message, wParam, lParam);
  SendRec r{hwnd, message, wParam, lParam};
  r.sender = me;
  t->sent.push_back(&r);
  for (;;) {
    // Set again in each round, because a nested send made by queue_run_sent clears it.
    me->reply = &r;
    task_wait(me, Wait::Reply, t);
    me->reply = nullptr;
    if (r.done) return r.result;
    // The wait can also end because a message was sent to this task. Serving it here keeps two
    // tasks that send to each other from blocking for good.
    queue_run_sent(me);
    // The reply may have come while those procedures ran.
    if (r.done) return r.result;
  }
}

}  // namespace w16desk

using namespace w16desk;

extern "C" BOOL GetMessage(LPMSG msg, HWND hwnd, UINT first, UINT last) {
  Task* me = task_enter();
  MSG m;
  HTASK source = 0;
  while (!take(me, &m, hwnd, first, last, true, &source)) {
    // The filter is left in the task for the wait, which takes no filter of its own.
    me->filter_hwnd = hwnd;
    me->filter_min = first;
    me->filter_max = last;
    task_wait(me, Wait::Message);
  }
  me->last = m;
  me->last_source = source;
  if (msg) *msg = m;
  return m.message != WM_QUIT;
}

extern "C" BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT flags) {
  Task* me = task_enter();
  bool remove = (flags & PM_REMOVE) != 0;
  MSG m;
  HTASK source = 0;
  bool found = take(me, &m, hwnd, first, last, remove, &source);
  // Lets other tasks run once and looks again, as one of them may have posted something.
  if (!found && !(flags & PM_NOYIELD)) {
    task_wait(me, Wait::Ready);
    found = take(me, &m, hwnd, first, last, remove, &source);
  }
  if (!found) return FALSE;
  me->last = m;
  me->last_source = source;
  if (msg) *msg = m;
  return TRUE;
}

extern "C" void WaitMessage(void) {
  Task* me = task_enter();
  for (;;) {
    // A sent message is run here but does not end the wait by itself.
    queue_run_sent(me);
    if (anything_waiting(me)) return;
    task_wait(me, Wait::AnyMessage);
  }
}

extern "C" BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Task* me = task_enter();
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> tops;
    wnd_top_levels(&tops);
    for (HWND h : tops)
      if (Wnd* w = wnd_get(h)) queue_post(w->task, h, message, wParam, lParam);
    // Reports success even if some queue was full or a window had gone.
    return TRUE;
  }
  if (!hwnd) return queue_post(me, 0, message, wParam, lParam) ? TRUE : FALSE;
  Wnd* w = wnd_get(hwnd);
  return w && w->task && queue_post(w->task, hwnd, message, wParam, lParam) ? TRUE : FALSE;
}

extern "C" LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  task_enter();
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> tops;
    wnd_top_levels(&tops);
    // The handles are collected first because the procedures may create or destroy windows;
    // wnd_send looks each one up again and skips the dead.
    for (HWND h : tops) wnd_send(h, message, wParam, lParam);
    return 0;
  }
  return wnd_send(hwnd, message, wParam, lParam);
}

extern "C" void PostQuitMessage(int16_t exit_code) {
  Task* me = task_enter();
  // A flag, not a queued message, so a full queue cannot lose it; a second call replaces the exit
  // code.
  me->quit = true;
  me->quit_code = exit_code;
}

extern "C" LRESULT DispatchMessage(const MSG FAR* msg) {
  Task* me = task_enter();
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    TIMERPROC proc = reinterpret_cast<TIMERPROC>(static_cast<uintptr_t>(msg->lParam));
    Wnd* w = msg->hwnd ? wnd_get(msg->hwnd) : nullptr;
    // A timer belongs to its window's task, or to the calling task if there is no such window.
    Task* owner = w ? w->task : me;
    // Only a procedure of a live timer is called: an lParam made up by a
    // poster is not an address to jump to.
    if (owner && timer_has_proc(owner, msg->hwnd, msg->wParam, proc))
      proc(msg->hwnd, WM_TIMER, msg->wParam, clock_now());
    return 0;
  }
  Wnd* w = msg->hwnd ? wnd_get(msg->hwnd) : nullptr;
  if (!w) return 0;
  // The message last taken names its poster; any other record was made up
  // by the dispatching task itself.
  HTASK source = memcmp(msg, &me->last, sizeof(MSG)) == 0 ? me->last_source : me->handle;
  return call_proc_from(me, source, w, msg->message, msg->wParam, msg->lParam);
}

extern "C" UINT RegisterWindowMessage(LPCSTR name) {
  if (!name || IS_INTRESOURCE(name) || !*name) return 0;
  ATOM a = atom_add(AtomTableId::User, name);
  // A result of 0 from atom_add falls under this test as well.
  if (a < 0xC000) {  // "#n" names no message of its own
    return 0;
  }
  return a;
}

extern "C" HTASK MessageSourceTask(void) { return task_enter()->source; }

// True only inside a send from another task, as a send within the task does not raise the count.
extern "C" BOOL InSendMessage(void) { return task_enter()->in_send > 0 ? TRUE : FALSE; }

extern "C" DWORD GetMessageTime(void) { return task_enter()->last.time; }

extern "C" DWORD GetMessagePos(void) {
  const MSG& m = task_enter()->last;
  // x goes in the low word and y in the high word: (10, 20) gives 20 x 65536 + 10 = 1310730.
  // Posted messages carry (0, 0).
  return static_cast<DWORD>(MAKELONG(m.pt.x, m.pt.y));
}
