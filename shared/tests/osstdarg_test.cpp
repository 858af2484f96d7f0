#include <stdlib.h>
#include <string.h>
#include <fstream>
#include <sstream>
#include <string>
#include <gtest/gtest.h>
#include "kvtest.h"
#include "kvutil/kvstg.h"
#include "kvutil/osstdarg.h"
#include "win16/file.h"

namespace {

// What the test library's ECHOARGS received.
struct CallEcho {
  int16_t a;
  int32_t b;
  double c;
  int16_t d;
};
struct CallTriple {
  int32_t x, y, z;
};

inline uintptr_t stack_pointer() {
  uintptr_t sp;
  asm volatile("movl %%esp, %0" : "=r"(sp));
  return sp;
}

// Only an unoptimised build keeps esp the same between two statements (an
// optimised one may leave a call's arguments to be popped later).
#ifdef __OPTIMIZE__
constexpr bool kStableStackPointer = false;
#else
constexpr bool kStableStackPointer = true;
#endif

class ExternalCall : public ::testing::Test {
 protected:
  void SetUp() override {
    stg_ = KVSTG_BEGIN(0);
    int16_t ok = 0, loaded = 0;
    lib_ = OS_OPENLIB("CALLTGT.DLL", &ok, &loaded);
    ASSERT_GE(lib_, 32) << "libcalltgt.so is built beside the runtime";
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(loaded, 1);
  }
  void TearDown() override {
    OS_CLOSELIB(lib_);
    KVSTG_END(stg_);
  }
  FARPROC entry(const char* name) {
    FARPROC f = OS_GET_FUNCPTR(name, lib_);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  // Calls with the block built by `build`; the answer of OS_CALLC.
  template <typename Build>
  int16_t call(const char* name, Build build, void* result, uint16_t result_size) {
    OS_VABUILD_START(stg_, 0);
    build();
    uint16_t size = 0;
    void* block = OS_VABUILD_END(stg_, &size);
    volatile uint32_t canary[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    uintptr_t before = stack_pointer();
    int16_t r = OS_CALLC(entry(name), block, size, result, result_size);
    uintptr_t after = stack_pointer();
    if (kStableStackPointer) {
      EXPECT_EQ(after, before) << name << ": the stack is where it was";
    }
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(canary[i], 0x11111111u * (i + 1)) << name << ": the caller's frame is intact";
    KVSTG_FREE(stg_, block);
    return r;
  }
  template <typename T>
  void add(T v) {
    OS_VABUILD_ADD(stg_, &v, sizeof v);
  }

  StgContext* stg_ = nullptr;
  HINSTANCE lib_ = 0;
};

}  // namespace

TEST(ArgBlock, ArgumentsTakeEvenSizesInTheirOrder) {
  StgContext* stg = KVSTG_BEGIN(0);
  StgStat before;
  KVSTG_STAT(stg, &before);
  OS_VABUILD_START(stg, 0);
  int16_t w = 0x1122;
  const uint8_t three[3] = {0xA1, 0xA2, 0xA3};
  int32_t l = 0x33445566;
  OS_VABUILD_ADD(stg, &w, 2);
  OS_VABUILD_ADD(stg, three, 3);
  OS_VABUILD_ADD(stg, &l, 4);
  uint16_t size = 0;
  uint8_t* block = static_cast<uint8_t*>(OS_VABUILD_END(stg, &size));
  ASSERT_EQ(size, 10);
  const uint8_t want[10] = {0x22, 0x11, 0xA1, 0xA2, 0xA3, 0, 0x66, 0x55, 0x44, 0x33};
  EXPECT_EQ(memcmp(block, want, 10), 0);
  KVSTG_FREE(stg, block);

  // A pointer is 4 bytes; enough arguments make the block grow past its step.
  OS_VABUILD_START(stg, 0);
  for (int i = 0; i < 30; ++i) OS_VABUILD_PTRARG(stg, &want[i % 10]);
  block = static_cast<uint8_t*>(OS_VABUILD_END(stg, &size));
  ASSERT_EQ(size, 120);
  for (int i = 0; i < 30; ++i) {
    const void* p;
    memcpy(&p, block + 4 * i, 4);
    EXPECT_EQ(p, &want[i % 10]);
  }
  KVSTG_FREE(stg, block);

  // An empty block, and a block started again before it was ended, leave nothing.
  OS_VABUILD_START(stg, 0);
  EXPECT_EQ(OS_VABUILD_END(stg, &size), nullptr);
  EXPECT_EQ(size, 0);
  OS_VABUILD_START(stg, 0);
  OS_VABUILD_ADD(stg, &l, 4);
  OS_VABUILD_START(stg, 0);
  OS_VABUILD_ADD(stg, &w, 2);
  block = static_cast<uint8_t*>(OS_VABUILD_END(stg, &size));
  EXPECT_EQ(size, 2);
  KVSTG_FREE(stg, block);
  EXPECT_EQ(OS_VABUILD_END(stg, &size), nullptr);  // nothing under construction
  StgStat after;
  KVSTG_STAT(stg, &after);
  EXPECT_EQ(after.live_blocks, before.live_blocks);
  KVSTG_END(stg);
}

TEST(ExternalLibrary, MissingLibraryAndEntry) {
  int16_t ok = 7, loaded = 7;
  HINSTANCE h = OS_OPENLIB("NOSUCHLIBRARY.DLL", &ok, &loaded);
  EXPECT_LT(h, 32);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(loaded, 0);
  h = OS_OPENLIB("calltgt.dll", &ok, &loaded);
  ASSERT_GE(h, 32);
  EXPECT_EQ(OS_GET_FUNCPTR("NO_SUCH_ENTRY", h), nullptr);
  EXPECT_NE(OS_GET_FUNCPTR("SUBLONG", h), nullptr);
  OS_CLOSELIB(h);
  EXPECT_EQ(OS_CALLC(nullptr, nullptr, 0, nullptr, 0), 0);
}

TEST_F(ExternalCall, FarPascalWithWordsLongsDoublesAndAReference) {
  // ECHOARGS(int a, long b, double c, int d, CallEcho FAR* out), pushed from
  // the last parameter to the first.
  CallEcho echo{};
  int16_t product = 0;
  EXPECT_EQ(call(
                "ECHOARGS",
                [&] {
                  OS_VABUILD_PTRARG(stg_, &echo);
                  add<int16_t>(-7);
                  add<double>(2.75);
                  add<int32_t>(-100000);
                  add<int16_t>(300);
                },
                &product, 2),
            1);  // the callee removed its parameters
  EXPECT_EQ(echo.a, 300);
  EXPECT_EQ(echo.b, -100000);
  EXPECT_EQ(echo.c, 2.75);
  EXPECT_EQ(echo.d, -7);
  EXPECT_EQ(product, -2100);

  int32_t value = 21;
  uint16_t nothing = 0xABCD;
  EXPECT_EQ(call(
                "SCALE",
                [&] {
                  add<int32_t>(-3);
                  OS_VABUILD_PTRARG(stg_, &value);
                },
                &nothing, 2),
            1);
  EXPECT_EQ(value, -63);
}

TEST_F(ExternalCall, ResultsByRegisterSize) {
  auto args = [&] {
    add<int32_t>(0x10000);       // b
    add<int32_t>(0x7FFF12F5);    // a
  };
  int32_t r32 = 0;
  EXPECT_EQ(call("SUBLONG", args, &r32, 4), 1);
  EXPECT_EQ(r32, 0x7FFE12F5);
  uint8_t r16[3] = {0, 0, 0x5A};
  EXPECT_EQ(call("SUBLONG", args, r16, 2), 1);
  EXPECT_EQ(r16[0], 0xF5);
  EXPECT_EQ(r16[1], 0x12);
  EXPECT_EQ(r16[2], 0x5A);  // nothing past the 2 bytes
  uint8_t r8[2] = {0, 0x5A};
  EXPECT_EQ(call("SUBLONG", args, r8, 1), 1);
  EXPECT_EQ(r8[0], 0xF5);
  EXPECT_EQ(r8[1], 0x5A);
  EXPECT_EQ(call("SUBLONG", args, nullptr, 0), 1);
}

TEST_F(ExternalCall, ACdeclCalleeOrAWrongSizeIsReportedAndTheStackRestored) {
  int32_t r = 0;
  EXPECT_EQ(call(
                "calltgt_sum3",
                [&] {
                  add<int32_t>(1);
                  add<int32_t>(20);
                  add<int32_t>(300);
                },
                &r, 4),
            0);  // the caller has to remove them: reported
  EXPECT_EQ(r, 321);
  // SUBLONG takes 8 bytes: given 6 (a long declared as an int) or 12, the
  // stack after the call is off, and restored.
  EXPECT_EQ(call(
                "SUBLONG",
                [&] {
                  add<int16_t>(1);
                  add<int32_t>(5);
                },
                &r, 4),
            0);
  EXPECT_EQ(call(
                "SUBLONG",
                [&] {
                  add<int32_t>(2);
                  add<int32_t>(9);
                  add<int32_t>(0);
                },
                &r, 4),
            0);
  EXPECT_EQ(r, 7);
}

TEST_F(ExternalCall, AStructureResultIsCopiedFromTheHiddenArea) {
  // Exactly the result's size: any write past it would be caught.
  CallTriple* t = static_cast<CallTriple*>(malloc(sizeof(CallTriple)));
  EXPECT_EQ(call(
                "MAKETRIPLE",
                [&] {
                  add<int32_t>(3);  // z
                  add<int32_t>(2);  // y
                  add<int32_t>(-1); // x
                },
                t, sizeof *t),
            1);
  EXPECT_EQ(t->x, -1);
  EXPECT_EQ(t->y, 2);
  EXPECT_EQ(t->z, 3);
  memset(t, 0, sizeof *t);
  EXPECT_EQ(call(
                "calltgt_triple",
                [&] {
                  add<int32_t>(4);
                  add<int32_t>(5);
                  add<int32_t>(6);
                },
                t, sizeof *t),
            0);  // cdecl: it removes only the hidden pointer
  EXPECT_EQ(t->x, 4);
  EXPECT_EQ(t->y, 5);
  EXPECT_EQ(t->z, 6);
  free(t);
}

TEST_F(ExternalCall, ADoubleResultComesOffTheX87Stack) {
  // More calls than the x87 stack has places: a value left behind each time
  // would overflow it and spoil the later results.
  for (int i = 0; i < 20; ++i) {
    double half = 0;
    EXPECT_EQ(call("HALVE", [&] { add<double>(2.5 * i); }, &half, 8), 1);
    EXPECT_EQ(half, 1.25 * i);
  }
  // A value returned there when a 4-byte result was asked for is taken off too.
  for (int i = 0; i < 20; ++i) {
    int32_t r = 0;
    EXPECT_EQ(call("HALVE", [&] { add<double>(1.0); }, &r, 4), 0);  // no hidden pointer: off by 4
  }
  double half = 0;
  EXPECT_EQ(call("HALVE", [&] { add<double>(-9.0); }, &half, 8), 1);
  EXPECT_EQ(half, -4.5);
}

// The prepared-call entry: a block of words as it stands, the return
// register, the same stack and x87 rules as OS_CALLC.
TEST_F(ExternalCall, PreparedWordCallsKeepTheStackRules) {
  const int32_t sub[2] = {0x10000, 0x7FFF12F5};  // b, a
  const int32_t three[3] = {1, 20, 300};
  uint32_t eax = 0;
  for (int i = 0; i < 3; ++i) {
    volatile uint32_t canary[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    uintptr_t before = stack_pointer();
    EXPECT_EQ(os_call_words(entry("SUBLONG"), sub, sizeof sub, &eax), 1);
    EXPECT_EQ(eax, 0x7FFE12F5u);
    EXPECT_EQ(os_call_words(entry("calltgt_sum3"), three, sizeof three, &eax), 0);  // cdecl: reported
    EXPECT_EQ(eax, 321u);
    EXPECT_EQ(os_call_words(entry("SUBLONG"), three, sizeof three, nullptr), 0);  // 12 bytes for 8
    uintptr_t after = stack_pointer();
    if (kStableStackPointer) {
      EXPECT_EQ(after, before);
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(canary[k], 0x11111111u * (k + 1));
  }
  // A value the callee leaves on the x87 stack is dropped every time (the
  // callee also takes a hidden pointer it is not given: off by 4).
  const double one = 1.0;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(os_call_words(entry("HALVE"), &one, sizeof one, &eax), 0);
  double half = 0;
  EXPECT_EQ(call("HALVE", [&] { add<double>(-9.0); }, &half, 8), 1);
  EXPECT_EQ(half, -4.5);
}

TEST(FormattedFileOutput, WritesAtMost255Characters) {
  kvtest::TempDir dir;
  std::string path = dir.file("out.txt");
  HFILE h = _lcreat(path.c_str(), 0);
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_EQ(_OS_FPRINTF(h, "%s=%ld;", "n", 123456L), 9u);
  EXPECT_EQ(_OS_FPRINTF(h, "%300s", "x"), 255u);
  int16_t target = 5;
  EXPECT_EQ(_OS_FPRINTF(h, "bad%n", &target), static_cast<UINT>(-1));
  EXPECT_EQ(target, 5);
  EXPECT_EQ(_OS_FPRINTF(h, ""), 0u);
  _lclose(h);
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str(), "n=123456;" + std::string(255, ' '));
  EXPECT_EQ(_OS_FPRINTF(HFILE_ERROR, "x"), static_cast<UINT>(-1));
}
