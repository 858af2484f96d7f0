// The arithmetic built-ins called by name, and the run's random generator
// beside the C standard's sample generator built by the system's compiler.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fn_call.h"
#include "fn/fnnumbers.h"
#include "win16/timer.h"
#include <unistd.h>

namespace {

using fntest::Answer;
using fntest::Arg;

// Calls the arithmetic built-ins by name through CallRun and checks the type, flags, value and
// raised error of each Answer. Most checks walk tables of rows, with double_is holding what the
// double answers have in common. The random generator is compared with a small C program that is
// compiled and run on the spot, once through direct draws and then through Rand and Randomize.
// Those draws depend on the generator's state in the engine, so the order of calls matters there.
struct Numbers : ::testing::Test, fntest::CallRun {
  void double_is(const Answer& a, double value, bool null, const std::string& row) {
    EXPECT_EQ(a.handler, 1) << row;
    EXPECT_EQ(a.type, OT_TYPE_DOUBLE) << row;
    // A null answer differs from a plain one only in the bit 0x0100, and its number is left
    // unchecked.
    EXPECT_EQ(a.flags, null ? 0x0D80 : 0x0C80) << row;
    if (!null) { EXPECT_DOUBLE_EQ(a.number, value) << row; }
  }
};

TEST_F(Numbers, DoubleResults) {
  // This is the smallest positive double, so a shortcut that treats tiny values as zero would show
  // up in the Log and Mod rows.
  const double tiny = 4.9406564584124654e-324;
  struct Row {
    const char* name;
    std::vector<Arg> args;
    double value;
    bool null;
  } rows[] = {
      {"Abs", {i(-3)}, 3, false},
      {"Abs", {l(-70000)}, 70000, false},
      {"Abs", {d(-2.5)}, 2.5, false},
      {"Abs", {dec("-12.25")}, 12.25, false},
      {"Abs", {null(OT_TYPE_INT)}, 0, true},
      {"Ceiling", {d(-3.5)}, -3, false},
      {"Ceiling", {d(3.2)}, 4, false},
      {"Ceiling", {null(OT_TYPE_DOUBLE)}, 0, true},
      {"Cos", {d(0)}, 1, false},
      {"Sin", {d(0)}, 0, false},
      {"Tan", {d(0)}, 0, false},
      {"Exp", {i(0)}, 1, false},
      {"Exp", {d(1)}, std::exp(1.0), false},
      {"Pi", {i(2)}, 2 * 3.141592653589793, false},
      {"Sqrt", {d(16)}, 4, false},
      {"Log", {d(std::exp(2.0))}, 2, false},
      {"Log", {d(tiny)}, std::log(tiny), false},
      {"LogTen", {i(1000)}, 3, false},
      {"LogTen", {i(0)}, 0, false},
      {"Fact", {i(5)}, 120, false},
      {"Fact", {i(1)}, 1, false},
      {"Fact", {i(-4)}, 1, false},
      {"Fact", {i(171)}, 0, true},
      {"Max", {i(3), d(2.5)}, 3, false},
      {"Max", {l(-5), l(2)}, 2, false},
      {"Max", {l(-5), ul(2)}, 4294967291.0, false},  // compared unsigned
      {"Min", {i(3), d(2.5)}, 2.5, false},
      {"Min", {r(1.5f), i(7)}, 1.5, false},
      {"Max", {dec("1.5"), dec("1.25")}, 1.5, false},
      {"Max", {i(1), null(OT_TYPE_INT)}, 0, true},
      {"Max", {s("a"), i(1)}, 0, false},
      {"Mod", {i(-7), i(3)}, -1, false},
      {"Mod", {i(7), i(-3)}, 1, false},
      {"Mod", {d(7.5), d(2)}, 1.5, false},
      {"Mod", {d(1), d(tiny)}, std::fmod(1.0, tiny), false},
      {"Mod", {ul(7), ul(4)}, 3, false},
      {"Mod", {dec("7.5"), dec("2")}, 1.5, false},
      {"Mod", {i(7), null(OT_TYPE_INT)}, 0, true},
  };
  for (Row& row : rows) {
    Answer a = call(row.name, row.args);
    double_is(a, row.value, row.null, row.name);
    EXPECT_EQ(a.errors, 0) << row.name;
  }
  // 170! is the last factorial that fits a double, and 171 gives null in the table above. The
  // value is near 7.26e306, so the ratio to it is checked rather than an absolute difference.
  Answer a = call("Fact", {i(170)});
  EXPECT_NEAR(a.number / 7.257415615307994e306, 1.0, 1e-12);
}

TEST_F(Numbers, ErrorsAndTheirAnswers) {
  // Each error is raised twice, with the error answered 1 and then 0. For a zero divisor the
  // handler returns that same answer, while error 501 is recorded both times.
  for (int16_t answer : {1, 0}) {
    Answer a = call("Mod", {i(7), i(0)}, answer);
    EXPECT_EQ(a.handler, answer);
    EXPECT_EQ(a.error, 501);
    EXPECT_TRUE(a.null);
    a = call("Mod", {d(7), d(0)}, answer);
    EXPECT_EQ(a.error, 501);
    EXPECT_EQ(a.handler, answer);
  }
  struct Row {
    const char* name;
    Arg arg;
    double value;
  } rows[] = {{"Log", i(0), 0}, {"Log", d(-2), -2}, {"LogTen", d(-3), -3}, {"Sqrt", d(-4), -4},
              {"Sqrt", d(-0.0), -0.0}};
  // Outside their domain these built-ins raise 505 but still return 1, even though the error is
  // answered 0. The result is the argument itself: Log of -2 gives -2.
  for (Row& row : rows) {
    Answer a = call(row.name, {row.arg}, 0);
    EXPECT_EQ(a.handler, 1) << row.name;
    EXPECT_EQ(a.error, 505) << row.name;
    double_is(a, row.value, false, row.name);
  }
}

TEST_F(Numbers, IntegerResults) {
  const double tiny = 4.9406564584124654e-324;
  struct Row {
    const char* name;
    std::vector<Arg> args;
    int16_t value;
    bool null;
  } rows[] = {
      {"Int", {d(-3.5)}, -4, false},     {"Int", {d(3.9)}, 3, false},      {"Int", {l(70000)}, 4464, false},
      {"Int", {s("12")}, 0, false},      {"Int", {null(OT_TYPE_INT)}, 0, true},
      {"Int", {d(3e9)}, 0, false},  // -2147483648's low 16 bits
      {"IntHigh", {l(65536)}, 1, false}, {"IntLow", {l(65537)}, 1, false},
      {"IntHigh", {l(-1)}, -1, false},   {"IntHigh", {null(OT_TYPE_LONG)}, -1, true},
      {"IntLow", {null(OT_TYPE_LONG)}, -1, true},
      {"Sign", {i(-5)}, -1, false},      {"Sign", {l(0)}, 0, false},       {"Sign", {ul(9)}, 1, false},
      {"Sign", {d(tiny)}, 1, false},     {"Sign", {d(-tiny)}, -1, false},  {"Sign", {d(0)}, 0, false},
      {"Sign", {dec("-0.5")}, -1, false}, {"Sign", {null(OT_TYPE_DOUBLE)}, 0, true},
  };
  // Int rounds down, so -3.5 gives -4, and then keeps the low 16 bits: 70000 - 65536 = 4464.
  // IntHigh and IntLow take the two halves of a long, so 65537 has 1 in each. A null argument
  // still leaves a definite value, 0 for Int and Sign and -1 for the two halves.
  for (Row& row : rows) {
    Answer a = call(row.name, row.args);
    EXPECT_EQ(a.type, OT_TYPE_INT) << row.name;
    EXPECT_EQ(a.flags, row.null ? 0x0580 : 0x0480) << row.name;
    EXPECT_EQ(a.i16(), row.value) << row.name;
  }
}

TEST_F(Numbers, RoundAndTruncateInDecimals) {
  struct Row {
    const char* name;
    const char* value;
    int16_t places;
    const char* text;
  } rows[] = {
      {"Round", "12.345", 2, "12.35"},  {"Round", "-12.345", 2, "-12.35"}, {"Round", "1250", -2, "1300"},
      {"Truncate", "12.349", 2, "12.34"}, {"Truncate", "-12.349", 2, "-12.34"}, {"Truncate", "1299", -2, "1200"},
  };
  // Round takes a half away from zero on both sides, so -12.345 becomes -12.35, while Truncate
  // cuts toward zero. Negative places work left of the point: 1250 at -2 gives 1300. The texts are
  // compared because they show the exact decimal digits.
  for (const Row& row : rows) {
    Answer a = call(row.name, {dec(row.value), i(row.places)});
    EXPECT_EQ(a.type, OT_TYPE_DECIMAL) << row.name;
    EXPECT_EQ(a.flags, 0x0C80) << row.name;
    EXPECT_EQ(a.text, row.text) << row.name << " " << row.value;
  }
  // A null in either argument makes the answer null, yet its decimal still reads as 0.
  Answer a = call("Round", {dec("1.5"), null(OT_TYPE_INT)});
  EXPECT_EQ(a.flags, 0x0D80);
  EXPECT_EQ(a.text, "0");
  a = call("Truncate", {null(OT_TYPE_DECIMAL), i(1)});
  EXPECT_TRUE(a.null);
  EXPECT_EQ(a.text, "0");
}

TEST_F(Numbers, RandStaysInRange) {
  for (int k = 0; k < 50; ++k) {
    EXPECT_EQ(call("Rand", {i(1)}).i32(), 1);
    EXPECT_EQ(call("Rand", {i(0)}).i32(), 0);
    // One draw has 32768 possible values, so a larger limit does not widen the range.
    Answer a = call("Rand", {l(100000)});
    EXPECT_EQ(a.type, OT_TYPE_LONG);
    EXPECT_EQ(a.flags, 0x1C80);
    EXPECT_GE(a.i32(), 1);
    EXPECT_LE(a.i32(), 32768);
    // The fraction of the limit is dropped: 6.9 draws from 1 to 6, and 0.5 below counts as 0 and
    // gives 0.
    Answer b = call("Rand", {d(6.9)});
    EXPECT_GE(b.i32(), 1);
    EXPECT_LE(b.i32(), 6);
  }
  EXPECT_EQ(call("Rand", {d(0.5)}).i32(), 0);
  EXPECT_EQ(call("Rand", {ul(0)}).i32(), 0);
  Answer a = call("Rand", {null(OT_TYPE_INT)});
  EXPECT_EQ(a.flags, 0x1D80);
  // A null seed marks the answer null, but its value is still 1.
  Answer r = call("Randomize", {null(OT_TYPE_UINT)});
  EXPECT_EQ(r.flags, 0x0580);
  EXPECT_EQ(r.i16(), 1);
}

// The run's generator starts at seed 1 and draws what the C standard's
// sample rand() draws; Randomize(n) restarts both at n.
TEST_F(Numbers, GeneratorAgreesWithTheSampleRand) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("kv_rand_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream c(dir / "sample.c");
    c << "#include <stdio.h>\n#include <stdlib.h>\n"
         "static unsigned long next = 1;\n"
         "static int sample_rand(void) { next = next * 1103515245 + 12345;\n"
         "  return (unsigned)(next / 65536) % 32768; }\n"
         "int main(int argc, char** argv) { next = strtoul(argv[1], 0, 10);\n"
         "  for (int k = 0; k < 1000; ++k) printf(\"%d\\n\", sample_rand());\n"
         "  return 0; }\n";
  }
  // The 32-bit build is tried first and the plain one is the fallback. Both print the same
  // numbers, because the result uses only bits 16 to 30 of next, which a wider unsigned long does
  // not change.
  std::string build = "cc -m32 -o '" + (dir / "sample").string() + "' '" + (dir / "sample.c").string() +
                      "' 2>/dev/null || cc -o '" + (dir / "sample").string() + "' '" + (dir / "sample.c").string() +
                      "' 2>/dev/null";
  if (std::system(build.c_str()) != 0) {
    // GTEST_SKIP leaves the function at once, so the folder has to be removed before it.
    fs::remove_all(dir);
    GTEST_SKIP() << "no C compiler";
  }
  auto sample = [&](unsigned seed) {
    std::vector<long> out;
    std::string cmd = "'" + (dir / "sample").string() + "' " + std::to_string(seed);
    FILE* p = popen(cmd.c_str(), "r");
    long v;
    while (p && std::fscanf(p, "%ld", &v) == 1) out.push_back(v);
    if (p) pclose(p);
    return out;
  };
  std::vector<long> first = sample(1);
  ASSERT_EQ(first.size(), 1000u);
  // From seed 1 the first state is 1103515245 + 12345 = 1103527590, and dividing by 65536 gives
  // 16838.
  EXPECT_EQ(first[0], 16838);
  // This must come before any other draw or Randomize call, since it relies on the engine still
  // being at its starting seed.
  for (long expected : first) ASSERT_EQ(fn_random_draw(engine), expected);
  for (uint16_t seed : {1, 5}) {
    call("Randomize", {u(seed)});
    std::vector<long> want = sample(seed);
    // With the limit 32768 the whole draw survives and Rand only adds 1, so a draw of 16838 is
    // answered as 16839.
    for (size_t k = 0; k < want.size(); ++k) ASSERT_EQ(call("Rand", {l(32768)}).i32(), want[k] + 1) << seed;
  }
  fs::remove_all(dir);
}

// Randomize(0) takes the low 16 bits of the tick count.
TEST_F(Numbers, RandomizeZeroTakesTheTickCount) {
  // The readings around the call are cut to 16 bits, and the differences below are too, so a wrap
  // between them does no harm. With before 0xFFFE, seed 1 and after 3, the distances are 3 and 5
  // and the check holds.
  uint16_t before = static_cast<uint16_t>(GetTickCount() & 0xFFFF);
  call("Randomize", {u(0)});
  uint16_t after = static_cast<uint16_t>(GetTickCount() & 0xFFFF);
  uint32_t seed = fn_context(engine)->randomSeed;
  EXPECT_LE(seed, 0xFFFFu);
  // The seed is a tick count read during the call, however long it took.
  EXPECT_LE(static_cast<uint16_t>(seed - before), static_cast<uint16_t>(after - before));
}

}  // namespace
