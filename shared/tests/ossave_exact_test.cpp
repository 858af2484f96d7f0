// Exact numbers in the machine formats: doubles saved as comma-separated text
// and as an SQL script read back as the very same doubles in independent
// readers (Python's csv module and float(); the sqlite3 shell, whose stored
// values Python reads back), 10^4 random doubles and the edge values.  The
// display mask keeps its 16 digits.
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "env_setting.h"
#include "kvtest.h"
#include "kvutil/shformat.h"
#include "kvutil/shintl.h"
#include "ossave_table.h"

using namespace ossavetest;

namespace {

bool have(const char* program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

// 10^4 doubles of random bit patterns (every finite one), then the edges.
std::vector<double> doubles() {
  std::vector<double> v;
  std::mt19937_64 random(20240229);
  while (v.size() < 10000) {
    uint64_t bits = random();
    double d;
    memcpy(&d, &bits, 8);
    if (std::isfinite(d)) v.push_back(d);
  }
  for (double d : {DBL_MAX, -DBL_MAX, 5e-324, DBL_MIN, -0.0, 0.0, 0.1 + 0.2, 1.0 / 3, 1e16, 1e-5, 123456789012345678.0})
    v.push_back(d);
  return v;
}

Table table_of(const std::vector<double>& values) {
  Table t;
  t.columns = {{"id", 0, OSSAVE_TYPE_DOUBLE}, {"x", 0, OSSAVE_TYPE_DOUBLE}};
  for (size_t i = 0; i < values.size(); ++i) t.rows.push_back({number((double)i), number(values[i])});
  return t;
}

// Lines "id hex" a Python program printed: the doubles it read, by row.
std::vector<double> read_back(const std::string& program, const std::string& file, size_t count) {
  std::string cmd = "python3 -c '" + program + "' '" + file + "'";
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<double> out(count, NAN);
  if (!p) return out;
  char line[128];
  while (fgets(line, sizeof line, p)) {
    char hex[64];
    long id = -1;
    if (sscanf(line, "%ld %63s", &id, hex) == 2 && id >= 0 && (size_t)id < count) out[(size_t)id] = strtod(hex, nullptr);
  }
  EXPECT_EQ(pclose(p), 0) << cmd;
  return out;
}

bool same_bits(double a, double b) { return memcmp(&a, &b, 8) == 0; }

class OsSaveExact : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(win_.file("WIN.INI"), std::ios::binary) << "[intl]\nsDecimal=,\n";
    KVUTIL_INTL();  // a display separator that the machine formats must not use
  }
  void TearDown() override {
    std::ofstream(win_.file("WIN.INI"), std::ios::binary) << "[intl]\n";
    KVUTIL_INTL();
    KVSTG_END(ctx_);
  }
  kvtest::TempDir win_, dir_;
  EnvSetting windir_{"KV_WINDIR", win_.path()};
  StgContext* ctx_ = KVSTG_BEGIN(0);
};

TEST_F(OsSaveExact, CommaSeparatedNumbersReadBackAsTheSameDoubles) {
  if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
  std::vector<double> values = doubles();
  std::string file = dir_.file("exact.csv");
  ASSERT_TRUE(save(format("csv"), ctx_, file, table_of(values), 0));
  std::vector<double> got = read_back(
      "import csv,sys\n"
      "for r in csv.reader(open(sys.argv[1], newline=\"\")):\n"
      "  print(int(float(r[0])), float(r[1]).hex())\n",
      file, values.size());
  int wrong = 0;
  for (size_t i = 0; i < values.size(); ++i)
    if (!same_bits(got[i], values[i]) && ++wrong <= 10) ADD_FAILURE() << i << ": " << values[i] << " read as " << got[i];
  EXPECT_EQ(wrong, 0);
}

TEST_F(OsSaveExact, SqlScriptNumbersLoadInTheSqliteShellAsTheSameDoubles) {
  if (!have("python3") || !have("sqlite3")) GTEST_SKIP() << "python3 or the sqlite3 shell is not installed";
  std::vector<double> values = doubles();
  std::string script = dir_.file("exact.sql"), db = dir_.file("exact.db"), expected = dir_.file("expected.txt");
  ASSERT_TRUE(save(format("sql"), ctx_, script, table_of(values), 0));
  std::string load = "{ echo \"PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;\"; cat '" + script +
                     "'; } | sqlite3 -bail '" + db + "' >/dev/null 2>&1";
  ASSERT_EQ(system(load.c_str()), 0);
  {
    std::ofstream out(expected);
    char hex[64];
    for (size_t i = 0; i < values.size(); ++i) {
      snprintf(hex, sizeof hex, "%a", values[i]);
      out << i << " " << hex << "\n";
    }
  }
  // Per row: the double the shell stored, and the one this sqlite reads from
  // the correctly rounded shortest text of the value (Python's repr): some
  // sqlite versions round a few extreme values wrongly whatever text they
  // are given, so a stored value equal to that reading is as exact as the
  // reader allows.
  std::string cmd = "python3 -c '"
                    "import sqlite3,sys\n"
                    "c = sqlite3.connect(sys.argv[1])\n"
                    "stored = dict(c.execute(\"select id, x from exact\"))\n"
                    "for line in open(sys.argv[2]):\n"
                    "  i, h = line.split()\n"
                    "  v = float.fromhex(h)\n"
                    "  ref = c.execute(\"select \" + repr(v)).fetchone()[0]\n"
                    "  print(i, float(stored[float(i)]).hex(), float(ref).hex())\n"
                    "' '" + db + "' '" + expected + "'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  size_t rows = 0;
  int wrong = 0, limited = 0;
  char line[200];
  while (fgets(line, sizeof line, p)) {
    long id = -1;
    char got_hex[64], ref_hex[64];
    if (sscanf(line, "%ld %63s %63s", &id, got_hex, ref_hex) != 3 || id < 0 || (size_t)id >= values.size()) continue;
    ++rows;
    double v = values[(size_t)id], got = strtod(got_hex, nullptr), ref = strtod(ref_hex, nullptr);
    // The shell stores a whole REAL as an integer: a negative zero comes
    // back as zero, numerically equal.
    if (same_bits(got, v) || (v == 0 && got == 0)) continue;
    if (same_bits(got, ref)) {
      ++limited;
      continue;
    }
    if (++wrong <= 10) ADD_FAILURE() << id << ": " << v << " read as " << got;
  }
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(rows, values.size());
  EXPECT_EQ(wrong, 0);
  printf("sqlite3 rounds %d of %zu values wrongly from any text\n", limited, values.size());
}

// What the machine formats write: the fewest digits, at most 17, in the
// general mask's form, "." whatever [intl] says; the display mask keeps 16.
TEST_F(OsSaveExact, TheWrittenTextsAndTheDisplayMask) {
  struct Case {
    double value;
    const char* csv;
  } cases[] = {
      {DBL_MAX, "1.7976931348623157E+308"},
      {5e-324, "5.0E-324"},
      {-0.0, "-0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.5, "0.5"},
      {1e17, "1.0E+17"},
      {-2.5e-7, "-2.5E-7"},
      {1e15, "1000000000000000"},
      {0.00001, "0.00001"},
  };
  for (const Case& c : cases) {
    Table t;
    t.columns = {{"x", 0, OSSAVE_TYPE_DOUBLE}};
    t.rows = {{number(c.value)}};
    std::string file = dir_.file("one.csv");
    ASSERT_TRUE(save(format("csv"), ctx_, file, t, 0));
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, std::string(c.csv) + "\r") << c.csv;
  }
  ShCompiledMask mask[20];
  SHFORMATCMPLNUMERICMASK(mask, "[GENERAL]", 19);
  char out[64];
  SHFORMATDOUBLE(out, 63, mask, 0.1 + 0.2, 0);
  EXPECT_STREQ(out, "0,3");
}

}  // namespace
