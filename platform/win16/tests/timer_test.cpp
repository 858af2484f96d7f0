#include <gtest/gtest.h>
#include <vector>
#include "desk_support.h"
#include "win16/desktop_testhooks.h"
#include "win16/timer.h"

namespace {

std::vector<DWORD> g_fired;
void timer_proc(HWND, UINT m, UINT id, DWORD time) {
  EXPECT_EQ(m, WM_TIMER);
  g_fired.push_back(id * 1000000u + time);
}

// Dispatches every message that is there now; answers the WM_TIMER ids seen.
std::vector<UINT> drain() {
  std::vector<UINT> ids;
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) {
    if (m.message == WM_TIMER) ids.push_back(m.wParam);
    DispatchMessage(&m);
  }
  return ids;
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { w16::clock_use_virtual(5000); g_fired.clear(); }
  void TearDown() override { w16::clock_use_real(); }
};

}  // namespace

TEST_F(TimerTest, VirtualClockFiresInOrderOncePerTurn) {
  HWND w = CreateWindow(desktest::logging_class(), "t", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 1, 0);
  ASSERT_NE(w, 0);
  EXPECT_EQ(GetTickCount(), 5000u);
  EXPECT_EQ(SetTimer(w, 7, 300, nullptr), 7);
  EXPECT_EQ(SetTimer(w, 8, 100, nullptr), 8);
  EXPECT_TRUE(drain().empty());
  w16::clock_advance(99);
  EXPECT_TRUE(drain().empty());
  w16::clock_advance(1);
  EXPECT_EQ(drain(), std::vector<UINT>{8});
  w16::clock_advance(1000);  // both late: each comes once, the earlier due (8: 5200) first
  EXPECT_EQ(drain(), (std::vector<UINT>{8, 7}));
  w16::clock_advance(100);   // 8 restarted at 6100: due at 6200; 7 at 6400
  EXPECT_EQ(drain(), std::vector<UINT>{8});
  EXPECT_EQ(GetCurrentTime(), 6200u);
  // A posted message comes before a due timer; PM_NOREMOVE leaves the timer due.
  w16::clock_advance(300);  // 8 due at 6300, 7 at 6400
  PostMessage(w, WM_USER, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(m.message, WM_USER);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE | PM_NOYIELD));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(drain(), (std::vector<UINT>{8, 7}));
  EXPECT_TRUE(KillTimer(w, 7));
  EXPECT_FALSE(KillTimer(w, 7));
  w16::clock_advance(1000);
  EXPECT_EQ(drain(), std::vector<UINT>{8});
  DestroyWindow(w);  // its timers go with it
  w16::clock_advance(1000);
  EXPECT_TRUE(drain().empty());
}

TEST_F(TimerTest, TimerProcedureAndTaskTimers) {
  HWND w = CreateWindow(desktest::logging_class(), "t", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 1, 0);
  EXPECT_EQ(SetTimer(w, 3, 50, timer_proc), 3);
  UINT task_timer = SetTimer(0, 0, 20, timer_proc);
  ASSERT_NE(task_timer, 0u);
  EXPECT_EQ(SetTimer(0, 0, 20, nullptr), 0u);  // no window and no procedure
  w16::clock_advance(60);
  desktest::log().clear();
  drain();
  EXPECT_EQ(g_fired, (std::vector<DWORD>{task_timer * 1000000u + 5060, 3 * 1000000u + 5060}));
  EXPECT_TRUE(desktest::messages_of(w).empty());  // the procedure took it, not the window
  // A made-up WM_TIMER with an address in lParam calls nothing.
  MSG fake{w, WM_TIMER, 9, reinterpret_cast<LPARAM>(&timer_proc), 0, {0, 0}};
  g_fired.clear();
  DispatchMessage(&fake);
  EXPECT_TRUE(g_fired.empty());
  EXPECT_TRUE(KillTimer(0, task_timer));
  DestroyWindow(w);
}
