// The desktop's message machinery against a plain two-thread handoff, in the
// same process: posted messages dispatched per second within one task,
// SendMessage round trips per second between two tasks, and round trips per
// second of a condition-variable ping-pong between two threads.
#include <stdio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "benchtable.h"
#include "win16/desktop_testhooks.h"
#include "win16/message.h"
#include "win16/task.h"
#include "win16/window.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

long g_count = 0;
// Answers wParam + 1, so a sender can tell a real reply from a default 0; the count serves the
// posted test.
LRESULT bench_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER) {
    ++g_count;
    return static_cast<LRESULT>(w) + 1;
  }
  return DefWindowProc(h, m, w, l);
}

double posted_per_second(long total) {
  HWND w = CreateWindow("DeskBench", "", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 1, 0);
  g_count = 0;
  Clock::time_point t0 = Clock::now();
  MSG m;
  // Each batch of 100 is drained before the next is posted, which keeps it within the 120-message
  // queue set in main. The total should be a multiple of 100: 250 would post 300.
  for (long done = 0; done < total; done += 100) {
    for (int i = 0; i < 100; ++i) PostMessage(w, WM_USER, 0, 0);
    for (int i = 0; i < 100; ++i) {
      GetMessage(&m, 0, 0, 0);
      DispatchMessage(&m);
    }
  }
  double s = seconds_since(t0);
  DestroyWindow(w);
  return g_count / s;
}

double sends_per_second(long total) {
  HWND other = 0;
  HTASK b = w16::task_start([&] {
    other = CreateWindow("DeskBench", "", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 1, 0);
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
    return 0;
  });
  // Gives the new task its turn to create the window, since the sends below need its handle in
  // other.
  Yield();
  Clock::time_point t0 = Clock::now();
  LRESULT sum = 0;
  for (long i = 0; i < total; ++i) sum += SendMessage(other, WM_USER, 1, 0);
  double s = seconds_since(t0);
  // WM_QUIT makes GetMessage return 0 and ends the task's loop, without which the join would wait
  // forever. The join must precede the return because the task's lambda refers to locals of this
  // function.
  PostAppMessage(b, WM_QUIT, 0, 0);
  w16::task_join(b);
  // Each send passes 1 and gets 2 back, so 200000 sends must sum to 400000; any other sum gives
  // -1, reported as lost replies.
  return sum == 2 * total ? total / s : -1;
}

// The turn variable, changed only under the mutex, carries the handoff. Waiting on it rather than
// on the bare notification covers spurious wakeups and a notify that comes before the other thread
// waits.
double pingpong_per_second(long total) {
  std::mutex mu;
  std::condition_variable cv_a, cv_b;
  int turn = 0;  // 0: A's turn, 1: B's
  std::thread t([&] {
    for (long i = 0; i < total; ++i) {
      std::unique_lock<std::mutex> l(mu);
      cv_b.wait(l, [&] { return turn == 1; });
      turn = 0;
      cv_a.notify_one();
    }
  });
  Clock::time_point t0 = Clock::now();
  for (long i = 0; i < total; ++i) {
    std::unique_lock<std::mutex> l(mu);
    turn = 1;
    cv_b.notify_one();
    cv_a.wait(l, [&] { return turn == 0; });
  }
  double s = seconds_since(t0);
  t.join();
  return total / s;
}

}  // namespace

int main() {
  WNDCLASS wc{};
  wc.lpfnWndProc = bench_proc;
  wc.hInstance = 1;
  wc.lpszClassName = "DeskBench";
  RegisterClass(&wc);
  // Must hold at least one batch of posted_per_second, which is 100 messages.
  SetMessageQueue(120);
  // Each side answers its rate; a round's seconds are its count over it.
  auto side = [](double (*rate)(long), long total) {
    // Turns a rate back into seconds: 200000 messages at 50000 per second are 4 seconds. A
    // negative rate is passed on as -1.
    return [rate, total](std::string& r) {
      double per_second = rate(total);
      r = per_second < 0 ? "replies lost" : "messages " + std::to_string(total);
      return per_second < 0 ? -1.0 : total / per_second;
    };
  };
  benchtable::head();
  benchtable::alone("posted message dispatched within a task", 2000000, side(posted_per_second, 2000000),
                    "no peer does this work");
  benchtable::compare("SendMessage round trip across two tasks", 200000, side(sends_per_second, 200000),
                      "condition-variable ping-pong, 2 threads", side(pingpong_per_second, 200000));
  return benchtable::status();
}
