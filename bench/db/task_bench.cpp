// The engine's task kernel: task switches between two tasks of one queue
// beside a raw swapcontext ping-pong (two host contexts switched by the C
// library, the same number of switches), and send/reply round trips between
// two tasks beside the platform's cross-task SendMessage round trip (a window
// of another platform task answering), all in the same run, in alternating
// rounds (benchtable.h).  Both sides of a row check their work: every switch
// made, every reply the one expected.
#include <stdio.h>
#include <ucontext.h>

#include <string>
#include <vector>

#include "benchtable.h"

#include "engine/base/task.h"
#include "win16/desktop_testhooks.h"
#include "win16/message.h"
#include "win16/task.h"
#include "win16/window.h"

namespace {

using benchtable::Clock;
double since(Clock::time_point t) { return benchtable::seconds_since(t); }

constexpr long kSwitches = 2000000;     // per round, both sides
constexpr long kRoundTrips = 1000000;
constexpr long kPlatformTrips = 20000;  // the platform's round trip crosses threads

// ---- Kernel: switches -------------------------------------------------------------
long kernel_count;
void kernel_switcher(uint32_t) {
  task_wait_events(TASK_EVENT_INPUT);
  task_take_events(TASK_EVENT_INPUT);
  while (kernel_count < kSwitches) {
    ++kernel_count;
    task_switch();
  }
}

// Each side answers the seconds its switches took and says how many it made.
double kernel_switches(std::string& result) {
  kernel_count = 0;
  TaskRecord* a = task_create(kernel_switcher, nullptr, nullptr, 9, TASK_STACK_WORKER, 0);
  TaskRecord* b = task_create(kernel_switcher, nullptr, nullptr, 9, TASK_STACK_WORKER, 0);
  if (!a || !b) {
    result = "the tasks could not be made";
    return -1;
  }
  task_post_events(a, TASK_EVENT_INPUT);
  task_post_events(b, TASK_EVENT_INPUT);
  auto t = Clock::now();
  task_switch();  // both run in the higher queue until they end
  double s = since(t);
  result = "switches " + std::to_string(kernel_count);
  return s;
}

// ---- Kernel: send/reply ---------------------------------------------------------
long served;
void kernel_server(uint32_t) {
  for (;;) {
    uint32_t m = task_wait_events(0);
    if (m == 0) break;
    ++served;
    task_reply(nullptr, m + 1);
  }
}

// Each side answers the seconds of one round trip (the two sides make
// different numbers of them: the platform's crosses threads) and whether
// every reply was the one expected.
std::string replies(long good, long total) {
  return good == total ? "every reply right" : std::to_string(good) + " of " + std::to_string(total) + " replies right";
}

double kernel_round_trips(std::string& result) {
  served = 0;
  TaskRecord* server = task_create(kernel_server, nullptr, nullptr, TASK_CLASS_MAIN, TASK_STACK_WORKER, 0);
  if (!server) {
    result = "the server task could not be made";
    return -1;
  }
  long good = 0;
  auto t = Clock::now();
  for (long i = 1; i <= kRoundTrips; ++i) good += task_send(server, static_cast<uint32_t>(i)) == i + 1u;
  double s = since(t);
  task_send(server, 0);  // ends the server
  result = replies(served == kRoundTrips ? good : 0, kRoundTrips);
  return s / kRoundTrips;
}

// ---- Raw swapcontext ping-pong ---------------------------------------------------------
ucontext_t main_context, peer_context;
long swap_count;
void swap_peer() {
  for (;;) {
    ++swap_count;
    swapcontext(&peer_context, &main_context);
  }
}

double raw_switches(std::string& result) {
  static std::vector<char> stack(1 << 16);
  getcontext(&peer_context);
  peer_context.uc_stack.ss_sp = stack.data();
  peer_context.uc_stack.ss_size = stack.size();
  peer_context.uc_link = nullptr;
  makecontext(&peer_context, swap_peer, 0);
  swap_count = 0;
  auto t = Clock::now();
  for (long i = 0; i < kSwitches / 2; ++i) swapcontext(&main_context, &peer_context);
  double s = since(t);
  result = "switches " + std::to_string(swap_count * 2);
  return s;
}

// ---- The platform's cross-task SendMessage ---------------------------------------------
HWND platform_server;
LRESULT platform_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER) return l + 1;
  return DefWindowProc(h, m, w, l);
}

double platform_round_trips(std::string& result) {
  long good = 0;
  auto t = Clock::now();
  for (long i = 1; i <= kPlatformTrips; ++i)
    good += SendMessage(platform_server, WM_USER, 0, static_cast<LPARAM>(i)) == i + 1;
  double s = since(t);
  result = replies(good, kPlatformTrips);
  return s / kPlatformTrips;
}

}  // namespace

int main() {
  WNDCLASS wc{};
  wc.lpfnWndProc = platform_proc;
  wc.hInstance = 7;
  wc.lpszClassName = "TaskBenchServer";
  RegisterClass(&wc);
  HTASK server = w16::task_start([] {
    platform_server = CreateWindow("TaskBenchServer", "server", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 7, 0);
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
    DestroyWindow(platform_server);
    return 0;
  });
  Yield();
  if (!platform_server) {
    fprintf(stderr, "task_bench: the platform's server window could not be made\n");
    return 1;
  }
  printf("task kernel: %ld switches a round; %ld kernel round trips and %ld platform round trips a round\n",
         kSwitches, kRoundTrips, kPlatformTrips);
  benchtable::head();
  benchtable::compare("task switch between two tasks of one queue", kSwitches, kernel_switches,
                      "raw swapcontext ping-pong", raw_switches);
  // The sides answer seconds per round trip already: one operation a round.
  benchtable::compare("send/reply round trip between two tasks", 1, kernel_round_trips,
                      "platform SendMessage across two tasks", platform_round_trips);
  PostMessage(platform_server, WM_QUIT, 0, 0);
  w16::task_join(server);
  return benchtable::status();
}
