#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include "desk_support.h"
#include "win16/desktop_testhooks.h"
#include "win16/module.h"
#include "win16/task.h"

namespace {

// Events in the one order the single processor allows.
std::vector<std::string> g_trace;

LRESULT echo_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 1) {
    g_trace.push_back("B runs " + std::to_string(w));
    return static_cast<LRESULT>(w) + 1000;
  }
  return DefWindowProc(h, m, w, l);
}

const char* echo_class() {
  WNDCLASS wc{};
  if (!GetClassInfo(2, "DeskEcho", &wc)) {
    wc.lpfnWndProc = echo_proc;
    wc.hInstance = 2;
    wc.style = CS_GLOBALCLASS;
    wc.lpszClassName = "DeskEcho";
    RegisterClass(&wc);
  }
  return "DeskEcho";
}

// A task with one window and a message loop until WM_QUIT; answers the quit code.
int echo_task(HWND* out, std::thread::id* thread) {
  *thread = std::this_thread::get_id();
  *out = CreateWindow(echo_class(), "echo", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, 2, 0);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    if (m.hwnd == 0) g_trace.push_back("B task message " + std::to_string(m.message));
    DispatchMessage(&m);
  }
  return m.wParam;
}

}  // namespace

TEST(Task, SendRunsOnTheReceiverAndPostedMessagesKeepOrder) {
  g_trace.clear();
  HWND bw = 0;
  std::thread::id bthread;
  HTASK b = w16::task_start([&] { return echo_task(&bw, &bthread); });
  ASSERT_NE(b, 0);
  EXPECT_NE(b, GetCurrentTask());
  EXPECT_EQ(bw, 0);  // B has not run: this task holds the processor
  Yield();           // B runs up to its GetMessage
  ASSERT_NE(bw, 0);
  EXPECT_EQ(GetWindowTask(bw), b);
  EXPECT_TRUE(PostAppMessage(b, WM_USER + 5, 0, 0));
  EXPECT_TRUE(PostMessage(bw, WM_USER + 1, 1, 0));
  EXPECT_TRUE(PostMessage(bw, WM_USER + 1, 2, 0));
  g_trace.push_back("A posted");
  EXPECT_EQ(SendMessage(bw, WM_USER + 1, 3, 0), 1003);  // waits; sent before posted
  g_trace.push_back("A got answer");
  Yield();
  EXPECT_EQ(g_trace, (std::vector<std::string>{"A posted", "B runs 3", "A got answer",
                                               "B task message 1029", "B runs 1", "B runs 2"}));
  EXPECT_NE(bthread, std::this_thread::get_id());
  // WM_QUIT ends B's loop, not ours: we still get our own messages.
  EXPECT_TRUE(PostAppMessage(b, WM_QUIT, 7, 0));
  EXPECT_EQ(w16::task_join(b), 7);
  EXPECT_FALSE(IsWindow(bw));  // a task's windows go with it
  EXPECT_FALSE(PostAppMessage(b, WM_USER, 0, 0));
  EXPECT_TRUE(PostAppMessage(GetCurrentTask(), WM_USER + 2, 0, 0));
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 2);
  EXPECT_EQ(w16::task_join(b), -1);  // joined already
}

TEST(Task, MessageSentToABusyTaskWaitsForItsNextGetMessage) {
  g_trace.clear();
  HWND bw = 0;
  HTASK b = w16::task_start([&] {
    bw = CreateWindow(echo_class(), "busy", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 2, 0);
    g_trace.push_back("B working");
    Yield();  // lets A run, but B is busy: A's message has to wait
    g_trace.push_back("B done working");
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
    return 0;
  });
  Yield();
  ASSERT_NE(bw, 0);
  g_trace.push_back("A sends");
  EXPECT_EQ(SendMessage(bw, WM_USER + 1, 5, 0), 1005);
  PostAppMessage(b, WM_QUIT, 0, 0);
  EXPECT_EQ(w16::task_join(b), 0);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"B working", "A sends", "B done working",
                                               "B runs 5"}));
}

namespace {
HWND g_peer[2];
int g_depth = 0;
// Each window answers WM_USER+7 by sending WM_USER+8 to the other task's
// window, which answers at once.
LRESULT ping_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 7) {
    HWND other = h == g_peer[0] ? g_peer[1] : g_peer[0];
    ++g_depth;
    LRESULT r = SendMessage(other, WM_USER + 8, w, 0);
    --g_depth;
    return r + 1;
  }
  if (m == WM_USER + 8) return static_cast<LRESULT>(w) * 10;
  return DefWindowProc(h, m, w, l);
}
}  // namespace

TEST(Task, TwoTasksSendingToEachOtherDoNotDeadlock) {
  WNDCLASS wc{};
  wc.lpfnWndProc = ping_proc;
  wc.hInstance = 3;
  wc.lpszClassName = "DeskPing";
  ASSERT_NE(RegisterClass(&wc), 0);
  g_peer[0] = CreateWindow("DeskPing", "a", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 3, 0);
  LRESULT b_result = 0;
  HTASK b = w16::task_start([&] {
    g_peer[1] = CreateWindow("DeskPing", "b", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 3, 0);
    b_result = SendMessage(g_peer[0], WM_USER + 7, 4, 0);  // A runs it, sending back to B
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
    return 0;
  });
  Yield();  // B makes its window and sends to us: that waits for our next message call
  ASSERT_NE(g_peer[1], 0);
  EXPECT_EQ(b_result, 0);
  // We send to B while B waits for our answer; each side runs the other's
  // messages while it waits.
  EXPECT_EQ(SendMessage(g_peer[1], WM_USER + 7, 5, 0), 51);
  Yield();  // B takes its answer when it next runs
  EXPECT_EQ(b_result, 41);
  EXPECT_EQ(g_depth, 0);
  PostAppMessage(b, WM_QUIT, 0, 0);
  EXPECT_EQ(w16::task_join(b), 0);
  DestroyWindow(g_peer[0]);
  EXPECT_TRUE(UnregisterClass("DeskPing", 3));
}

TEST(Task, SetMessageQueueRefusesAboveTheLargestSize) {
  w16::queue_set_largest(80);
  EXPECT_FALSE(SetMessageQueue(96));
  EXPECT_FALSE(SetMessageQueue(88));
  EXPECT_TRUE(SetMessageQueue(80));
  EXPECT_FALSE(SetMessageQueue(0));
  w16::queue_set_largest(120);
  EXPECT_TRUE(SetMessageQueue(3));
  HTASK me = GetCurrentTask();
  EXPECT_TRUE(PostAppMessage(me, WM_USER, 1, 0));
  EXPECT_TRUE(PostAppMessage(me, WM_USER, 2, 0));
  EXPECT_TRUE(PostAppMessage(me, WM_USER, 3, 0));
  EXPECT_FALSE(PostAppMessage(me, WM_USER, 4, 0));  // full
  EXPECT_TRUE(SetMessageQueue(8));                  // a new, empty queue
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD));
}

TEST(Task, TaskEndAnswersItsWaitingSendersAndDestroysItsWindows) {
  HWND bw = 0;
  HTASK b = w16::task_start([&] {
    bw = CreateWindow(echo_class(), "short", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 2, 0);
    Yield();
    return 3;  // ends without running the message sent to it
  });
  Yield();
  ASSERT_TRUE(IsWindow(bw));
  EXPECT_EQ(SendMessage(bw, WM_USER + 1, 1, 0), 0);
  EXPECT_EQ(w16::task_join(b), 3);
  EXPECT_FALSE(IsWindow(bw));
}
