/*
 * Checks the kernel side of the platform: global memory, Catch and Throw, FatalAppExit, string
 * order and case, the version, MulDiv and the pointer tests. Several tests change process-wide
 * state through the w16 hooks (failing allocations, the fatal handler, the version) and put it
 * back before they end, because later tests in the same process rely on the defaults. The Catch
 * and fatal-handler tests share one CATCHBUF, which Catch must fill before anything throws to it.
 */
#include <string.h>
#include <gtest/gtest.h>
#include "win16/kernel.h"
#include "win16/testhooks.h"

TEST(GlobalMemory, AllocLockResizeFree) {
  // Live blocks are compared with this starting count, so blocks held elsewhere in the process do
  // not matter.
  uint32_t live = w16::global_live_blocks();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100);
  ASSERT_NE(h, 0);
  EXPECT_EQ(GlobalSize(h), 100u);
  EXPECT_EQ(w16::global_live_blocks(), live + 1);
  unsigned char* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
  memset(p, 0xAB, 100);
  // The low byte of the flags is the lock count, 1 after the one GlobalLock; GlobalUnlock answers
  // the count that is left.
  EXPECT_EQ(GlobalFlags(h) & 0xFF, 1);
  EXPECT_EQ(GlobalUnlock(h), 0);
  // The handle survives the growth but the address may not, so p is fetched again. Zeroing applies
  // from byte 100 on; bytes 0 to 99 keep 0xAB.
  EXPECT_EQ(GlobalReAlloc(h, 5000, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  EXPECT_EQ(GlobalSize(h), 5000u);
  p = static_cast<unsigned char*>(GlobalLock(h));
  EXPECT_EQ(p[99], 0xAB);
  EXPECT_EQ(p[100], 0);
  EXPECT_EQ(p[4999], 0);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), 0);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  // GlobalFree reports failure by returning the handle, and success by 0.
  EXPECT_EQ(GlobalFree(h), h);
  EXPECT_EQ(w16::global_live_blocks(), live);
}

TEST(GlobalMemory, LockedFixedBlockDoesNotMoveWithoutPermission) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED, 16);
  ASSERT_NE(GlobalLock(h), nullptr);
  // Without GMEM_MOVEABLE a locked block may only grow where it lies. The refusal leaves the block
  // intact, so the next call can still grow it under the same handle.
  EXPECT_EQ(GlobalReAlloc(h, 1 << 20, 0), 0);
  EXPECT_EQ(GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE), h);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST(GlobalMemory, RefusesHugeSizesAndInjectedFailures) {
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0x80000000u), 0);
  // One allocation passes, then two fail: a succeeds, the next GlobalAlloc and the growing
  // GlobalReAlloc use up the failures, and b succeeds.
  w16::global_fail_after(1, 2);
  HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 10);
  EXPECT_NE(a, 0);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 10), 0);
  EXPECT_EQ(GlobalReAlloc(a, 1000, GMEM_MOVEABLE), 0);  // growth counts too
  HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 10);
  EXPECT_NE(b, 0);
  w16::global_fail_after(0, UINT32_MAX);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 10), 0);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 10), 0);
  w16::global_fail_after(0, 0);
  HGLOBAL c = GlobalAlloc(GMEM_MOVEABLE, 10);
  EXPECT_NE(c, 0);
  GlobalFree(a);
  GlobalFree(b);
  GlobalFree(c);
}

namespace {
CATCHBUF g_buf;
void thrower(int v) { Throw(&g_buf, v); }
void fatal_to_catch(const char*) { Throw(&g_buf, 7); }
}  // namespace

TEST(CatchThrow, ReturnsTheThrownValue) {
  // Catch returns twice, like setjmp, and volatile keeps the count across the jump. First r is 0
  // and passes 1; after the throw r is 1 and passes 2.
  volatile int passes = 0;
  int r = Catch(&g_buf);
  passes = passes + 1;
  if (r == 0) thrower(1);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(passes, 2);
  r = Catch(&g_buf);
  if (r == 0) thrower(0);
  EXPECT_EQ(r, 1);  // a thrown 0 arrives as 1
}

TEST(FatalAppExit, HandlerSeesTheText) {
  w16::set_fatal_handler(fatal_to_catch);
  int r = Catch(&g_buf);
  if (r == 0) FatalAppExit(0, "Insufficient memory to continue.");
  w16::set_fatal_handler(nullptr);
  EXPECT_EQ(r, 7);
}

TEST(FatalAppExitDeathTest, EndsTheProcessWithTheText) {
  EXPECT_EXIT(FatalAppExit(0, "bye now"), ::testing::ExitedWithCode(1), "FatalAppExit: bye now");
}

TEST(Strings, LstrcmpOrdersLikeTheLanguageDriver) {
  // Letters decide before case does, and lower case goes first only on a tie: "apple" precedes
  // "Banana" although 'B' has the smaller code.
  struct Case { const char* a; const char* b; int sign; } cases[] = {
      {"apple", "Banana", -1}, {"Banana", "apple", 1}, {"abc", "ABC", -1},
      {"ABC", "abc", 1},       {"abc", "abc", 0},      {"ab", "abc", -1},
      {"", "a", -1},           {"a1", "a2", -1},       {"\xE9t\xE9", "\xC9T\xC9", -1},
  };
  for (const Case& c : cases) {
    int r = lstrcmp(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(lstrcmpi("abc", "ABC"), 0);
  EXPECT_LT(lstrcmpi("abc", "ABD"), 0);
  EXPECT_GT(lstrcmpi("b", "A"), 0);
  // An array, not a literal, because the case functions change the text in place.
  char text[] = "MiXed \xC9";
  EXPECT_STREQ(AnsiLower(text), "mixed \xE9");
  EXPECT_STREQ(AnsiUpper(text), "MIXED \xC9");
}

TEST(Version, ThreeTenUnlessATestSetsAnother) {
  EXPECT_EQ(GetVersion() & 0xFFFF, 0x0A03u);
  w16::set_windows_version(3, 0);
  EXPECT_EQ(GetVersion() & 0xFF, 3u);
  EXPECT_EQ((GetVersion() >> 8) & 0xFF, 0u);
  w16::set_windows_version(3, 10);
}

TEST(MulDiv, RoundsHalvesAwayFromZeroAndRefusesWhatDoesNotFit) {
  // 7 * 1 / 2 = 3.5 gives 4, and -3.5 gives -4. A zero divisor or a result beyond 16 bits gives
  // -1, yet 30000 * 30000 / 30000 works because the product is held wider.
  struct Case {
    int16_t a, b, c, want;
  } cases[] = {{7, 1, 2, 4},   {-7, 1, 2, -4},  {7, 1, -2, -4},   {-7, -1, -2, -4}, {12, 96, 72, 16},
               {10, 3, 4, 8},  {10, 1, 4, 3},   {0, 5, 3, 0},     {1, 1, 0, -1},    {30000, 30000, 1, -1},
               {30000, 30000, 30000, 30000}};
  for (const Case& k : cases) EXPECT_EQ(MulDiv(k.a, k.b, k.c), k.want) << k.a << "*" << k.b << "/" << k.c;
}

TEST(Kernel, PointerTestsTellMemoryTheProcessMayNotReadOrWrite) {
  static const char kept[] = "read only";  // in the program's read-only data
  char mine[16] = "writable";
  EXPECT_FALSE(IsBadReadPtr(mine, sizeof mine));
  EXPECT_FALSE(IsBadWritePtr(mine, sizeof mine));
  EXPECT_STREQ(mine, "writable");  // the test writes nothing
  EXPECT_FALSE(IsBadReadPtr(kept, sizeof kept));
  EXPECT_TRUE(IsBadWritePtr(const_cast<char*>(kept), sizeof kept));
  EXPECT_TRUE(IsBadReadPtr(nullptr, 4));
  EXPECT_TRUE(IsBadReadPtr(reinterpret_cast<void*>(0x10008), 4));
  EXPECT_TRUE(IsBadWritePtr(reinterpret_cast<void*>(0x10008), 4));
  // A length of 0 covers no byte, so even a null pointer passes.
  EXPECT_FALSE(IsBadReadPtr(nullptr, 0));
}
