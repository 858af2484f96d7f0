#include <gtest/gtest.h>
#include <vector>
#include "desk_support.h"
#include "win16/atom.h"
#include "win16/clipboard.h"
#include "win16/desktop_testhooks.h"
#include "win16/kernel.h"
#include "win16/module.h"
#include "win16/task.h"

namespace {
int g_nested_seen = 0;
bool g_quit_seen = false;
LRESULT modal_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 1) {
    // A modal loop: dispatches until WM_USER+3; takes a WM_QUIT out and posts it again.
    MSG msg;
    for (;;) {
      if (!PeekMessage(&msg, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) break;
      if (msg.message == WM_QUIT) {
        g_quit_seen = true;
        continue;
      }
      if (msg.message == WM_USER + 3) break;
      DispatchMessage(&msg);
    }
    if (g_quit_seen) PostQuitMessage(0);
    return 0;
  }
  if (m == WM_USER + 2) ++g_nested_seen;
  return DefWindowProc(h, m, w, l);
}
}  // namespace

TEST(Message, FiltersNoRemoveAndNestedModalLoop) {
  g_nested_seen = 0;
  g_quit_seen = false;
  HWND a = CreateWindow(desktest::logging_class(), "a", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 1, 0);
  HWND b = CreateWindow(desktest::logging_class(), "b", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 1, 0);
  PostMessage(a, WM_USER + 10, 1, 0);
  PostMessage(b, WM_USER + 20, 2, 0);
  PostMessage(a, WM_USER + 30, 3, 0);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, b, 0, 0, PM_NOREMOVE | PM_NOYIELD));
  EXPECT_EQ(m.message, WM_USER + 20);
  ASSERT_TRUE(PeekMessage(&m, 0, WM_USER + 25, WM_USER + 40, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(m.message, WM_USER + 30);
  ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 10);
  ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 20);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD));
  // HWND_BROADCAST reaches every top-level window.
  desktest::log().clear();
  EXPECT_EQ(SendMessage(HWND_BROADCAST, WM_USER + 99, 1, 0), 0);
  EXPECT_EQ(desktest::messages_of(a).size(), 1u);
  EXPECT_EQ(desktest::messages_of(b).size(), 1u);
  UINT r1 = RegisterWindowMessage("DBREQUEST");
  EXPECT_GE(r1, 0xC000);
  EXPECT_EQ(RegisterWindowMessage("dbrequest"), r1);
  EXPECT_NE(RegisterWindowMessage("REPLY_DBREQUEST"), r1);
  EXPECT_EQ(RegisterWindowMessage(""), 0);
  // A nested loop dispatches inside a window procedure and keeps WM_QUIT for the outer loop.
  WNDCLASS wc{};
  wc.lpfnWndProc = modal_proc;
  wc.hInstance = 5;
  wc.lpszClassName = "DeskModal";
  RegisterClass(&wc);
  HWND mw = CreateWindow("DeskModal", "", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 5, 0);
  PostMessage(mw, WM_USER + 1, 0, 0);
  PostMessage(mw, WM_USER + 2, 0, 0);
  PostAppMessage(GetCurrentTask(), WM_QUIT, 0, 0);  // in the queue, in order
  PostMessage(mw, WM_USER + 2, 0, 0);
  PostMessage(mw, WM_USER + 3, 0, 0);
  PostMessage(mw, WM_USER + 2, 0, 0);
  int outer = 0;
  while (GetMessage(&m, 0, 0, 0)) {
    ++outer;
    DispatchMessage(&m);
  }
  EXPECT_EQ(g_nested_seen, 3);  // two in the nested loop, one in the outer
  EXPECT_EQ(outer, 2);
  EXPECT_TRUE(g_quit_seen);
  DestroyWindow(mw);
  DestroyWindow(a);
  DestroyWindow(b);
  UnregisterClass("DeskModal", 5);
}

namespace {

// A server task of one exchange: answers WM_DDE_INITIATE for its topic with an
// acknowledgement sent back, and a request with a data block of its own.
HWND g_dde_server = 0;
LRESULT dde_server_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DDE_INITIATE) {
    char topic[32] = "";
    GlobalGetAtomName(HIWORD(l), topic, sizeof topic);
    if (lstrcmpi(topic, "Orders") == 0)
      SendMessage(static_cast<HWND>(w), WM_DDE_ACK, h, MAKELONG(GlobalAddAtom("Shop"), GlobalAddAtom("Orders")));
    return 0;
  }
  if (m == WM_DDE_REQUEST) {
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 16);
    char* p = static_cast<char*>(GlobalLock(data));
    lstrcpy(p, "42 pending");
    GlobalUnlock(data);
    PostMessage(static_cast<HWND>(w), WM_DDE_DATA, h, MAKELONG(data, HIWORD(l)));
    return 0;
  }
  if (m == WM_DDE_TERMINATE) {
    PostMessage(static_cast<HWND>(w), WM_DDE_TERMINATE, h, 0);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

}  // namespace

TEST(Message, DdeExchangeBetweenTwoTasksPassesAtomsAndSharedBlocks) {
  WNDCLASS wc{};
  wc.lpfnWndProc = dde_server_proc;
  wc.hInstance = 6;
  wc.lpszClassName = "DeskDdeServer";
  RegisterClass(&wc);
  HTASK server = w16::task_start([] {
    g_dde_server = CreateWindow("DeskDdeServer", "server", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 6, 0);
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
    DestroyWindow(g_dde_server);
    return 0;
  });
  Yield();
  ASSERT_NE(g_dde_server, 0);
  HWND client = CreateWindow(desktest::logging_class(), "client", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 1, 0);
  desktest::log().clear();
  ATOM app = GlobalAddAtom("Shop"), topic = GlobalAddAtom("Orders");
  SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, client, MAKELONG(app, topic));
  // The acknowledgement was sent back while the broadcast ran on the server.
  std::vector<desktest::Seen> acks;
  for (const desktest::Seen& e : desktest::log())
    if (e.hwnd == client && e.message == WM_DDE_ACK) acks.push_back(e);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(static_cast<HWND>(acks[0].wParam), g_dde_server);
  // The server's SendMessage ran here, on the receiver's task, while this
  // task waited in its broadcast to the server.
  EXPECT_EQ(acks[0].thread, std::this_thread::get_id());
  char name[32] = "";
  GlobalGetAtomName(HIWORD(acks[0].lParam), name, sizeof name);
  EXPECT_STREQ(name, "Orders");
  // A request answered with a block the server allocated: readable here.
  PostMessage(g_dde_server, WM_DDE_REQUEST, client, MAKELONG(CF_TEXT, GlobalAddAtom("Count")));
  MSG m;
  ASSERT_TRUE(GetMessage(&m, client, WM_DDE_DATA, WM_DDE_DATA));
  HGLOBAL data = LOWORD(m.lParam);
  const char* text = static_cast<const char*>(GlobalLock(data));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "42 pending");
  GlobalUnlock(data);
  EXPECT_EQ(GlobalFree(data), 0);
  PostMessage(g_dde_server, WM_DDE_TERMINATE, client, 0);
  ASSERT_TRUE(GetMessage(&m, client, WM_DDE_TERMINATE, WM_DDE_TERMINATE));
  EXPECT_EQ(w16::task_join(server), 0);
  DestroyWindow(client);
  for (ATOM a : {app, topic}) GlobalDeleteAtom(a);
}

// The source of a message, as a window procedure asks for it.
std::vector<HTASK> g_sources;
HWND g_source_window = 0;
LRESULT source_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 1) g_sources.push_back(MessageSourceTask());
  if (m == WM_USER + 2) {
    // Nested: a message the procedure sends to its own window is its own,
    // and the outer message's source is back afterwards.
    SendMessage(h, WM_USER + 1, 0, 0);
    g_sources.push_back(MessageSourceTask());
  }
  return DefWindowProc(h, m, w, l);
}

TEST(Messages, AWindowProcedureLearnsWhichTaskPostedOrSentTheMessage) {
  WNDCLASS wc{};
  wc.lpfnWndProc = source_proc;
  wc.hInstance = 7;
  wc.lpszClassName = "DeskSource";
  RegisterClass(&wc);
  g_sources.clear();
  HTASK owner = w16::task_start([] {
    g_source_window = CreateWindow("DeskSource", "owner", WS_OVERLAPPED, 0, 0, 5, 5, 0, 0, 7, 0);
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
    // A record made up by the task itself is its own.
    MSG made = {g_source_window, WM_USER + 1, 0, 0, 0, {0, 0}};
    DispatchMessage(&made);
    DestroyWindow(g_source_window);
    return 0;
  });
  Yield();
  ASSERT_NE(g_source_window, 0);
  HTASK me = GetCurrentTask();
  EXPECT_EQ(MessageSourceTask(), 0);  // outside any window procedure
  PostMessage(g_source_window, WM_USER + 1, 0, 0);
  SendMessage(g_source_window, WM_USER + 1, 0, 0);
  HTASK poster = w16::task_start([] {
    PostMessage(g_source_window, WM_USER + 1, 0, 0);
    PostMessage(g_source_window, WM_USER + 2, 0, 0);
    return 0;
  });
  HTASK other = poster;
  for (int i = 0; i < 50 && g_sources.size() < 5; i++) Yield();
  EXPECT_EQ(w16::task_join(poster), 0);
  PostMessage(g_source_window, WM_QUIT, 0, 0);
  EXPECT_EQ(w16::task_join(owner), 0);
  ASSERT_EQ(g_sources.size(), 6u);
  EXPECT_EQ(g_sources[0], me);     // posted here
  EXPECT_EQ(g_sources[1], me);     // sent from here
  EXPECT_EQ(g_sources[2], other);  // posted by the other task
  EXPECT_EQ(g_sources[3], owner);  // sent by the owner to itself inside it
  EXPECT_EQ(g_sources[4], other);  // the outer message again
  EXPECT_EQ(g_sources[5], owner);  // the owner's own record
}
