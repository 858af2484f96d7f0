// The engine's task kernel: task switches per second between two tasks of
// one queue, and send/reply round trips between two tasks; beside a raw
// swapcontext ping-pong (two host contexts switched by the C library, the
// same number of switches) and the platform's cross-task SendMessage round
// trip (a window of another platform task answering), all in the same run.
// Rounds alternate; min, median and max of five rounds are printed.
#include <stdio.h>
#include <ucontext.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "engine/server/task.h"
#include "win16/desktop_testhooks.h"
#include "win16/message.h"
#include "win16/task.h"
#include "win16/window.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

constexpr long kSwitches = 2000000;     // per round, both sides
constexpr long kRoundTrips = 1000000;
constexpr long kPlatformTrips = 20000;  // the platform's round trip crosses threads
constexpr int kRounds = 5;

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

double kernel_switches() {
  kernel_count = 0;
  TaskRecord* a = task_create(kernel_switcher, nullptr, nullptr, 9, TASK_STACK_WORKER, 0);
  TaskRecord* b = task_create(kernel_switcher, nullptr, nullptr, 9, TASK_STACK_WORKER, 0);
  if (!a || !b) return 0;
  task_post_events(a, TASK_EVENT_INPUT);
  task_post_events(b, TASK_EVENT_INPUT);
  auto t = Clock::now();
  task_switch();  // both run in the higher queue until they end
  double s = since(t);
  if (kernel_count != kSwitches) fprintf(stderr, "task_bench: %ld kernel switches\n", kernel_count);
  return kernel_count / s;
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

double kernel_round_trips() {
  served = 0;
  TaskRecord* server = task_create(kernel_server, nullptr, nullptr, TASK_CLASS_MAIN, TASK_STACK_WORKER, 0);
  if (!server) return 0;
  long good = 0;
  auto t = Clock::now();
  for (long i = 1; i <= kRoundTrips; ++i) good += task_send(server, static_cast<uint32_t>(i)) == i + 1u;
  double s = since(t);
  task_send(server, 0);  // ends the server
  if (good != kRoundTrips || served != kRoundTrips)
    fprintf(stderr, "task_bench: %ld of %ld kernel replies right\n", good, kRoundTrips);
  return kRoundTrips / s;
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

double raw_switches() {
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
  if (swap_count != kSwitches / 2) fprintf(stderr, "task_bench: %ld raw switches\n", swap_count);
  return (swap_count * 2) / s;
}

// ---- The platform's cross-task SendMessage ---------------------------------------------
HWND platform_server;
LRESULT platform_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER) return l + 1;
  return DefWindowProc(h, m, w, l);
}

double platform_round_trips() {
  long good = 0;
  auto t = Clock::now();
  for (long i = 1; i <= kPlatformTrips; ++i)
    good += SendMessage(platform_server, WM_USER, 0, static_cast<LPARAM>(i)) == i + 1;
  double s = since(t);
  if (good != kPlatformTrips) fprintf(stderr, "task_bench: %ld of %ld platform replies right\n", good, kPlatformTrips);
  return kPlatformTrips / s;
}

struct Figures {
  std::vector<double> v;
  void add(double x) { v.push_back(x); }
  double at(int i) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(i)];
  }
};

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
  Figures ks, kr, rs, pr;
  for (int r = 0; r < kRounds; ++r) {
    ks.add(kernel_switches());
    rs.add(raw_switches());
    kr.add(kernel_round_trips());
    pr.add(platform_round_trips());
  }
  PostMessage(platform_server, WM_QUIT, 0, 0);
  w16::task_join(server);
  printf("task_bench: %d rounds, min / median / max\n", kRounds);
  printf("  kernel task switches:            %12.0f %12.0f %12.0f /s\n", ks.at(0), ks.at(kRounds / 2),
         ks.at(kRounds - 1));
  printf("  raw swapcontext switches (ref):  %12.0f %12.0f %12.0f /s\n", rs.at(0), rs.at(kRounds / 2),
         rs.at(kRounds - 1));
  printf("  kernel send/reply round trips:   %12.0f %12.0f %12.0f /s\n", kr.at(0), kr.at(kRounds / 2),
         kr.at(kRounds - 1));
  printf("  platform SendMessage trips (ref):%12.0f %12.0f %12.0f /s\n", pr.at(0), pr.at(kRounds / 2),
         pr.at(kRounds - 1));
  printf("  ratio of times, kernel switch / swapcontext switch (median): %.2f\n",
         rs.at(kRounds / 2) / ks.at(kRounds / 2));
  printf("  ratio of times, kernel round trip / platform round trip (median): %.4f\n",
         pr.at(kRounds / 2) / kr.at(kRounds / 2));
  return 0;
}
