// The decimal module: layout, refusals and limits, and agreement with
// Python's decimal on a generated corpus of every operation.
#include "kvdecml.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "win16/module.h"

namespace {

// Parses a text that must be accepted, as a refusal or an overflow returns null and fails the
// check. The 0xCC fill makes a byte the entry leaves unwritten show up in later comparisons.
KvDecimal dec(const char* text) {
  KvDecimal d;
  memset(&d, 0xCC, sizeof d);
  EXPECT_EQ(KVDEC_FROM_TEXT(&d, text), &d) << text;
  return d;
}

std::string str(const KvDecimal& d) {
  char buf[64];
  // No zero byte is in the buffer beforehand, so the length check depends on the terminator
  // KVDEC_TO_TEXT writes.
  memset(buf, 'x', sizeof buf);
  KVDEC_TO_TEXT(buf, &d);
  EXPECT_LT(strlen(buf), (size_t)KVDEC_TEXT_SIZE);
  return buf;
}

// "ok:" or "null:" and the text left in out.
std::string outcome(const KvDecimal* returned, const KvDecimal& out) {
  // Both halves are needed: overflow and refusal each return null, but the first leaves 33 nines
  // and the second 0. As out is a reference, a call nested in the argument list has written it
  // before it is read here.
  return (returned ? "ok:" : "null:") + str(out);
}

// Two hex digits make one byte, so "2d31" gives "-1". A lone "-" stands for no bytes, because the
// split on spaces in AgreesWithPython cannot yield an empty field.
std::vector<uint8_t> unhex(const std::string& h) {
  std::vector<uint8_t> v;
  if (h == "-") return v;
  for (size_t i = 0; i + 1 < h.size(); i += 2) v.push_back((uint8_t)std::stoi(h.substr(i, 2), nullptr, 16));
  return v;
}

// Bytes appear in memory order, so the double 1.0 on a little-endian host gives 000000000000f03f.
std::string hex(const void* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; i++) {
    snprintf(b, sizeof b, "%02x", ((const uint8_t*)p)[i]);
    s += b;
  }
  return s;
}

TEST(KvDecimal, Layout) {
  // The 21-digit coefficient exceeds 64 bits, so the fifth word is used too.
  KvDecimal d = dec("-1234567890123456789.05");
  // 123456789012345678905 = 0x6B14E9F812F366C39 in 16-bit words, least first.
  const uint16_t words[7] = {0x6C39, 0x2F36, 0x9F81, 0xB14E, 0x0006, 0, 0};
  EXPECT_EQ(memcmp(d.coefficient, words, sizeof words), 0);
  EXPECT_EQ(d.scale, 2);
  EXPECT_EQ(d.sign, KVDEC_NEGATIVE);
  KvDecimal z;
  memset(&z, 0xCC, sizeof z);
  EXPECT_EQ(KVDEC_ZERO(&z), &z);
  const uint8_t zero[16] = {};
  EXPECT_EQ(memcmp(&z, zero, 16), 0);
  // Zero is never negative.
  d = dec("-0.00");
  // kvd_parse does set neg for this text; kvd_write drops the sign because the coefficient is
  // zero. The two written places survive, as kvd_parse fits to the scale of the text.
  EXPECT_EQ(d.sign, 0);
  EXPECT_EQ(str(d), "0.00");
}

TEST(KvDecimal, LimitsAndRefusals) {
  const std::string nines(33, '9');
  KvDecimal max = dec(nines.c_str()), tiny = dec("0.000000000000000000000000000000001"), out;
  // Overflow saturates and refuses.
  EXPECT_EQ(outcome(KVDEC_ADD(&out, &max, &max), out), "null:" + nines);
  KvDecimal negmax;
  KVDEC_NEGATE(&negmax, &max);
  // The exact result has 34 digits at scale 0, so kvd_fit has no place left to give up.
  // kvd_saturate leaves the sign alone, hence the negative limit.
  EXPECT_EQ(outcome(KVDEC_SUB(&out, &negmax, &max), out), "null:-" + nines);
  EXPECT_EQ(outcome(KVDEC_DIV(&out, &max, &tiny), out), "null:" + nines);
  // Rounding to tens turns 33 nines into 10^33, which has 34 digits.
  EXPECT_EQ(outcome(KVDEC_ROUND(&out, &max, -1), out), "null:" + nines);
  EXPECT_EQ(outcome(KVDEC_FROM_TEXT(&out, "1e33"), out), "null:" + nines);
  // The smallest step and its halving.
  KvDecimal two = dec("2");
  // The exact quotient is half of the last place, and the tie goes away from zero. A third of that
  // place, below, rounds to zero but keeps all 33 places because the division left a remainder.
  EXPECT_EQ(outcome(KVDEC_DIV(&out, &tiny, &two), out), "ok:0.000000000000000000000000000000001");
  KvDecimal three = dec("3");
  EXPECT_EQ(outcome(KVDEC_DIV(&out, &tiny, &three), out), "ok:0.000000000000000000000000000000000");
  // Division by zero and a zero remainder divisor.
  KvDecimal zero = dec("0");
  EXPECT_EQ(outcome(KVDEC_DIV(&out, &max, &zero), out), "null:0");
  EXPECT_EQ(outcome(KVDEC_REMAINDER(&out, &max, &zero), out), "null:0");
  // Texts that are no number.
  for (const char* t : {"", "1e", "abc", "1 2", "."}) {
    // Refilled on each pass, so that the zero left by an earlier refusal cannot satisfy the check.
    memset(&out, 0xCC, sizeof out);
    EXPECT_EQ(outcome(KVDEC_FROM_TEXT(&out, t), out), "null:0") << t;
  }
  double inf = INFINITY;
  EXPECT_EQ(outcome(KVDEC_FROM_DOUBLE(&out, &inf), out), "null:0");
  // Null pointers are refused and nothing is written.
  EXPECT_EQ(KVDEC_ADD(nullptr, &max, &max), nullptr);
  EXPECT_EQ(KVDEC_ADD(&out, nullptr, &max), nullptr);
  EXPECT_EQ(KVDEC_FROM_TEXT(&out, nullptr), nullptr);
  // A null operand answers 0, the same as equality.
  EXPECT_EQ(KVDEC_COMPARE(nullptr, &max), 0);
  // The longest texts fit the documented size.
  KvDecimal neg_tiny;
  KVDEC_NEGATE(&neg_tiny, &tiny);
  // A minus sign, "0." and 33 places make 36.
  EXPECT_EQ(str(neg_tiny).size(), 36u);
}

// This works because kvd_binary and kvd_places read their operands into local numbers before they
// write out, an order that must be kept.
TEST(KvDecimal, OutMayBeAnInput) {
  KvDecimal a = dec("1.5"), b = dec("2.25");
  KVDEC_ADD(&a, &a, &b);
  EXPECT_EQ(str(a), "3.75");
  KVDEC_MUL(&b, &a, &b);
  EXPECT_EQ(str(b), "8.4375");
  KVDEC_DIV(&b, &b, &b);
  // The quotient is first found as 1 followed by 32 zeros; being exact, it is stripped back to
  // scale 0, the difference of the operands' scales.
  EXPECT_EQ(str(b), "1");
  KVDEC_ROUND(&a, &a, 1);
  EXPECT_EQ(str(a), "3.8");
  // KVDEC_TRUNCATE takes the places first and out last, the reverse of KVDEC_ROUND.
  KVDEC_TRUNCATE(0, &a, &a);
  EXPECT_EQ(str(a), "3");
}

// A decimal that no entry wrote (all coefficient bits set, a scale beyond 33,
// stray sign bits) still gives results within the rules.
TEST(KvDecimal, DamagedInput) {
  KvDecimal bad;
  memset(&bad, 0xFF, sizeof bad);
  bad.scale = 200;
  std::string t = str(bad);  // 2^112 - 1 at 200 places rounds to 0 at 33
  EXPECT_EQ(t, "0." + std::string(33, '0'));
  bad.scale = 1;
  // kvd_read masks this byte with KVDEC_NEGATIVE, so the other bits have no effect.
  bad.sign = 0x81;
  KvDecimal out;
  EXPECT_EQ(outcome(KVDEC_ADD(&out, &bad, &bad), out), "null:-" + std::string(33, '9'));
  // 2^112 - 1 has 34 digits, so at scale 1 it does not fit and kvd_read_fitted gives up the one
  // decimal place.
  EXPECT_EQ(KVDEC_SCALE(&bad), 0);
  int32_t l;
  // kvd_low_bits truncates the unfitted value, which ends in 009.5; fitting it first would have
  // rounded to 010.
  KVDEC_TO_LONG(&l, &bad);  // -519229685853482762853049632922009 keeps its low 32 bits
  EXPECT_EQ((uint32_t)l, 1717986919u);
}

// The cases reach the separate branches of kvd_power. 0 ^ 0 is 1 because the zero exponent is
// tested before the zero base; 2 ^ -3 is the quotient 1 / 8. 2 ^ 1000 exceeds the limit of 300 on
// exact multiplication and goes through logarithms, where about 693 is over the bound of 80 in
// fix_exp and saturates. 1.00 ^ 100000 takes the unit branch and gets as many places as 33 digits
// allow.
TEST(KvDecimal, Powers) {
  struct Case {
    const char* base;
    const char* exponent;
    const char* expect;
  } cases[] = {
      {"0", "0", "ok:1"},
      {"0", "-1", "null:0"},
      {"-8", "0.5", "null:0"},
      {"-2", "3", "ok:-8"},
      {"2", "-3", "ok:0.125"},
      {"1.5", "2", "ok:2.25"},
      {"2", "0.5", "ok:1.41421356237309504880168872420970"},
      {"10", "-0.5", "ok:0.316227766016837933199889354443272"},
      {"2", "1000", "null:999999999999999999999999999999999"},
      {"0.5", "1000", "ok:0.000000000000000000000000000000000"},
      {"1.00", "100000", "ok:1.00000000000000000000000000000000"},
      {"-1", "1000001", "ok:-1"},
      {"1.0000001", "1000000", "ok:1.10517091254979341663838270934672"},
  };
  for (const Case& c : cases) {
    KvDecimal b = dec(c.base), e = dec(c.exponent), out;
    EXPECT_EQ(outcome(KVDEC_POWER(&out, &b, &e), out), c.expect) << c.base << " ^ " << c.exponent;
  }
}

// Through the loader, as the runtime reaches the module: every ordinal of the
// table is the entry of that name, and a call by ordinal computes.
TEST(KvDecimal, ByOrdinal) {
  HINSTANCE h = LoadLibrary("KVDECML.DLL");
  // In 16-bit Windows a handle below 32 is an error code.
  ASSERT_GE(h, 32);
  // The ordinals are written as numbers, not as KVDEC_ORD_ constants, so a changed constant fails
  // here.
  const struct {
    int ordinal;
    const void* entry;
  } table[] = {
      {2, (void*)KVDEC_FROM_TEXT},   {3, (void*)KVDEC_TO_TEXT},    {4, (void*)KVDEC_ADD},
      {5, (void*)KVDEC_SUB},         {6, (void*)KVDEC_MUL},        {11, (void*)KVDEC_REMAINDER},
      {12, (void*)KVDEC_FROM_LONG},  {13, (void*)KVDEC_TO_INT},    {14, (void*)KVDEC_COMPARE},
      {17, (void*)KVDEC_POWER},      {18, (void*)KVDEC_FROM_INT},  {19, (void*)KVDEC_TO_UINT},
      {21, (void*)KVDEC_FROM_DOUBLE}, {22, (void*)KVDEC_FROM_UINT}, {23, (void*)KVDEC_FROM_REAL},
      {24, (void*)KVDEC_FROM_ULONG}, {25, (void*)KVDEC_TO_LONG},   {26, (void*)KVDEC_TO_DOUBLE},
      {27, (void*)KVDEC_TO_REAL},    {28, (void*)KVDEC_TO_ULONG},  {29, (void*)KVDEC_ZERO},
      {30, (void*)KVDEC_NEGATE},     {31, (void*)KVDEC_ROUND},     {32, (void*)KVDEC_TRUNCATE},
      {33, (void*)KVDEC_DIV},        {34, (void*)KVDEC_SCALE},     {35, (void*)KVDEC_ABS},
  };
  for (const auto& t : table)
    EXPECT_EQ((const void*)GetProcAddress(h, MAKEINTRESOURCE(t.ordinal)), t.entry) << t.ordinal;
  for (int unused : {1, 7, 20, 36}) EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(unused)), nullptr);
  // The casts below are unchecked, so these types must match the entries' signatures, including
  // argument order.
  typedef KvDecimal* (*FromText)(KvDecimal*, const char*);
  typedef KvDecimal* (*Round)(KvDecimal*, const KvDecimal*, int16_t);
  typedef double* (*ToDouble)(double*, const KvDecimal*);
  auto from_text = (FromText)GetProcAddress(h, MAKEINTRESOURCE(KVDEC_ORD_FROM_TEXT));
  auto round = (Round)GetProcAddress(h, MAKEINTRESOURCE(KVDEC_ORD_ROUND));
  auto to_double = (ToDouble)GetProcAddress(h, MAKEINTRESOURCE(KVDEC_ORD_TO_DOUBLE));
  KvDecimal d;
  double v = 0;
  ASSERT_TRUE(from_text && round && to_double);
  from_text(&d, "-0.125");
  round(&d, &d, 2);
  to_double(&v, &d);
  // Exact equality holds: -0.125 is a tie that rounds to -0.13, and strtod reads that text to the
  // same double as the literal.
  EXPECT_EQ(v, -0.13);
  FreeLibrary(h);
}

// One corpus line: the operation, its arguments, the expected result.
void check_line(const std::vector<std::string>& f, int& failures) {
  const std::string& op = f[0];
  const std::string& expect = f.back();
  std::string got;
  KvDecimal out;
  memset(&out, 0xCC, sizeof out);
  if (op == "parse") {
    // The text travels as hex because it may hold spaces, which separate the fields.
    std::vector<uint8_t> raw = unhex(f[1]);
    std::string t(raw.begin(), raw.end());
    got = outcome(KVDEC_FROM_TEXT(&out, t.c_str()), out);
  } else if (op == "fromdbl") {
    double v;
    memcpy(&v, unhex(f[1]).data(), 8);
    got = outcome(KVDEC_FROM_DOUBLE(&out, &v), out);
  } else if (op == "fromreal") {
    float v;
    memcpy(&v, unhex(f[1]).data(), 4);
    got = outcome(KVDEC_FROM_REAL(&out, &v), out);
  } else {
    // b is set only in the final branch, for operations with two decimal operands.
    KvDecimal a = dec(f[1].c_str()), b;
    if (op == "text") {
      got = "ok:" + str(a);
    } else if (op == "neg") {
      got = outcome(KVDEC_NEGATE(&out, &a), out);
    } else if (op == "abs") {
      got = outcome(KVDEC_ABS(&out, &a), out);
    } else if (op == "scale") {
      got = std::to_string(KVDEC_SCALE(&a));
    } else if (op == "todbl") {
      double v;
      KVDEC_TO_DOUBLE(&v, &a);
      // Comparing bytes demands the exact nearest double, not merely a close one.
      got = hex(&v, 8);
    } else if (op == "toreal") {
      float v;
      KVDEC_TO_REAL(&v, &a);
      got = hex(&v, 4);
    } else if (op == "toint") {
      int16_t v;
      KVDEC_TO_INT(&v, &a);
      // Results are compared as unsigned, so -1 is expected as 65535.
      got = std::to_string((uint16_t)v);
    } else if (op == "touint") {
      uint16_t v;
      KVDEC_TO_UINT(&v, &a);
      got = std::to_string(v);
    } else if (op == "tolong") {
      int32_t v;
      KVDEC_TO_LONG(&v, &a);
      got = std::to_string((uint32_t)v);
    } else if (op == "toulong") {
      uint32_t v;
      KVDEC_TO_ULONG(&v, &a);
      got = std::to_string(v);
    } else if (op == "round" || op == "trunc") {
      int16_t places = (int16_t)std::stoi(f[2]);
      got = outcome(op == "round" ? KVDEC_ROUND(&out, &a, places) : KVDEC_TRUNCATE(places, &a, &out), out);
    } else {
      b = dec(f[2].c_str());
      if (op == "add") got = outcome(KVDEC_ADD(&out, &a, &b), out);
      else if (op == "sub") got = outcome(KVDEC_SUB(&out, &a, &b), out);
      else if (op == "mul") got = outcome(KVDEC_MUL(&out, &a, &b), out);
      else if (op == "div") got = outcome(KVDEC_DIV(&out, &a, &b), out);
      else if (op == "rem") got = outcome(KVDEC_REMAINDER(&out, &a, &b), out);
      else if (op == "pow") got = outcome(KVDEC_POWER(&out, &a, &b), out);
      else if (op == "cmp") got = std::to_string(KVDEC_COMPARE(&a, &b));
      else ADD_FAILURE() << "unknown operation " << op;
    }
  }
  bool same = got == expect;
  // "ok:A,B,C" accepts any of the listed texts.
  if (!same && expect.rfind("ok:", 0) == 0 && expect.find(',') != std::string::npos) {
    // The added comma ends the last item too, so "ok:1,2" becomes "1,2," and the loop tries 1,
    // then 2.
    std::string list = expect.substr(3) + ",";
    for (size_t p = 0, q; (q = list.find(',', p)) != std::string::npos; p = q + 1)
      if ("ok:" + list.substr(p, q - p) == got) same = true;
  }
  // Only the first 20 mismatches are printed, but failures counts on, and the caller checks it at
  // the end.
  if (!same && ++failures <= 20) {
    std::string args;
    for (size_t i = 1; i + 1 < f.size(); i++) args += " " + f[i];
    ADD_FAILURE() << op << args << ": got " << got << ", Python " << expect;
  }
}

TEST(KvDecimal, AgreesWithPython) {
  std::filesystem::path script =
      std::filesystem::path(KV_SOURCE_FOLDER "/modules/kvdecml/tests") / "data" / "decimal_corpus.py";
  std::string cmd = "python3 '" + script.string() + "' 4190 1500";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[1024];
  int lines = 0, failures = 0;
  while (fgets(line, sizeof line, p)) {
    std::vector<std::string> f;
    // strtok writes into line and merges runs of spaces.
    for (char* tok = strtok(line, " \n"); tok; tok = strtok(nullptr, " \n")) f.push_back(tok);
    ASSERT_GE(f.size(), 2u) << line;
    check_line(f, failures);
    lines++;
  }
  EXPECT_EQ(pclose(p), 0);
  // Catches a script that succeeds but prints nothing, which would otherwise pass with no
  // failures.
  EXPECT_GT(lines, 0);
  EXPECT_EQ(failures, 0);
}

}  // namespace
