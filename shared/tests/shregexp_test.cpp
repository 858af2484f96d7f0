// The pattern compiler and matcher: program bytes, errors, counts, the step
// limit, and agreement with Python's re on a generated corpus.
#include "kvutil/shregexp.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> compile(const char* pattern, uint16_t* code = nullptr) {
  std::vector<uint8_t> buf(65535, 0xEE);
  uint16_t r = SHREGEXPRCMPL(buf.data(), pattern, (uint16_t)buf.size());
  if (code) *code = r;
  return buf;
}

uint16_t count(const char* pattern, const char* text) {
  uint16_t code;
  std::vector<uint8_t> prog = compile(pattern, &code);
  EXPECT_EQ(code, SHREGEXPR_OK) << pattern;
  return SHREGEXPRMATCH(text, prog.data());
}

std::string hex_decode(const std::string& h) {
  std::string out;
  if (h == "-") return out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += (char)std::stoi(h.substr(i, 2), nullptr, 16);
  return out;
}

TEST(ShRegexp, ProgramBytes) {
  struct Case {
    const char* pattern;
    std::vector<uint8_t> program;
  } cases[] = {
      {"a*b", {7, 1, 'a', 11, 1, 'b', 11, 0}},
      {"^.$", {2, 4, 3, 11, 0}},
      {"[^a-c]", {6, 4, 10, 'a', 'c', 11, 0}},
      {"[-a\\]]+", {8, 5, 4, '-', 'a', ']', 11, 11, 0}},
      {"[a-c-]", {5, 5, 10, 'a', 'c', '-', 11, 0}},
      {"[a-\\]]", {5, 4, 10, 'a', ']', 11, 0}},
      {"\\*?", {9, 1, '*', 11, 11, 0}},
      {"[\n]", {5, 4, 10, 10, 10, 11, 0}},
      {"", {11, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> prog = compile(c.pattern);
    EXPECT_EQ(std::vector<uint8_t>(prog.begin(), prog.begin() + c.program.size()), c.program)
        << c.pattern;
  }
}

TEST(ShRegexp, PatternErrors) {
  struct Case {
    const char* pattern;
    uint16_t code;
  } cases[] = {
      {"*a", SHREGEXPR_BAD_REPEAT},  {"^*", SHREGEXPR_BAD_REPEAT},
      {"a$+", SHREGEXPR_BAD_REPEAT}, {"a**", SHREGEXPR_BAD_REPEAT},
      {"a+?", SHREGEXPR_BAD_REPEAT}, {"[abc", SHREGEXPR_BAD_SET},
      {"[a\\", SHREGEXPR_BAD_SET},   {"[a-", SHREGEXPR_BAD_SET},
      {"ab\\", SHREGEXPR_BAD_SET},   {"[]", SHREGEXPR_EMPTY_SET},
      {"[^]", SHREGEXPR_EMPTY_SET},
  };
  for (const Case& c : cases) {
    uint16_t code;
    compile(c.pattern, &code);
    EXPECT_EQ(code, c.code) << c.pattern;
  }
  // 254 item bytes fit in a set, 255 do not; a range counts three.
  std::string set254 = "[" + std::string(254, 'x') + "]";
  std::string set255 = "[" + std::string(255, 'x') + "]";
  std::string ranges = "[" + std::string(252, 'x') + "a-b]";
  uint16_t code;
  std::vector<uint8_t> prog = compile(set254.c_str(), &code);
  EXPECT_EQ(code, SHREGEXPR_OK);
  EXPECT_EQ(prog[1], 255);
  compile(set255.c_str(), &code);
  EXPECT_EQ(code, SHREGEXPR_SET_TOO_LONG);
  compile(ranges.c_str(), &code);
  EXPECT_EQ(code, SHREGEXPR_SET_TOO_LONG);
}

// Every size below the one a program needs answers 1 and writes nothing
// beyond the buffer; the needed size gives the same program as a large buffer.
TEST(ShRegexp, BufferTooSmall) {
  for (const char* pattern : {"", "a*b", "[^a-c]+x$", "^\\.[\n]?", "[-ab-]*.?"}) {
    std::vector<uint8_t> full = compile(pattern);
    size_t need = 0;
    while (!(full[need] == 11 && full[need + 1] == 0)) need += 1;
    need += 2;
    for (size_t size = 0; size < need; size++) {
      std::vector<uint8_t> buf(need + 8, 0xEE);
      EXPECT_EQ(SHREGEXPRCMPL(buf.data(), pattern, (uint16_t)size), SHREGEXPR_NO_ROOM)
          << pattern << " size " << size;
      for (size_t i = size; i < buf.size(); i++) ASSERT_EQ(buf[i], 0xEE) << pattern << " " << size;
    }
    std::vector<uint8_t> buf(need, 0xEE);
    ASSERT_EQ(SHREGEXPRCMPL(buf.data(), pattern, (uint16_t)need), SHREGEXPR_OK) << pattern;
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), full.begin())) << pattern;
  }
  EXPECT_EQ(SHREGEXPRCMPL(nullptr, "a", 100), SHREGEXPR_NO_ROOM);
}

TEST(ShRegexp, Counts) {
  struct Case {
    const char* pattern;
    const char* text;
    uint16_t n;
  } cases[] = {
      {"a*b", "aab", 1},     {"a*b", "aabab", 2}, {"^a", "aaa", 1},      {"a", "aaa", 3},
      {"x*", "abc", 1},      {"[a-c]+", "cab", 1}, {"[^a]", "aba", 1},    {"a", "", 0},
      {"", "", 0},           {"x*", "", 0},        {"", "abc", 1},
      // '$' consumes nothing: it matches once at the end, after a final match too.
      {"$", "abc", 1},       {"c$", "abcc", 1},    {"a$b", "ab", 0},      {"a*$", "baa", 2},
      {"a*", "aa", 2},       {"a?ab", "ab", 1},    {"a+a", "aaaa", 1},    {"[\n]", "a\nb\n", 2},
      {"\\$", "a$b$", 2},    {"\xe9", "\xe9\xe9", 2}, {"[\x80-\xff]", "a\xe9z\xfe", 2},
      {"A", "aaa", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(count(c.pattern, c.text), c.n) << c.pattern << " / " << c.text;
  EXPECT_EQ(SHREGEXPRMATCH(nullptr, compile("a").data()), 0);
}

TEST(ShRegexp, StepLimit) {
  // Nested backtracking that would take far longer than any caller may wait.
  std::string text(60, 'a');
  EXPECT_EQ(count("a*a*a*a*a*a*a*a*a*a*b", text.c_str()), SHREGEXPR_TOO_COMPLEX);
  // A long text with a simple pattern stays well inside the limit.
  std::string many(100000, 'a');
  EXPECT_EQ(count("a", many.c_str()), SHREGEXPR_MAX_COUNT);
  EXPECT_EQ(count("a+", many.c_str()), 1);
  // More repetitions pending at once than the matcher keeps.
  std::string repeats;
  for (int i = 0; i < SHREGEXPR_MAX_REPEATS + 1; i++) repeats += "a?";
  std::string text_a(SHREGEXPR_MAX_REPEATS + 1, 'a');
  EXPECT_EQ(count(repeats.c_str(), text_a.c_str()), SHREGEXPR_TOO_COMPLEX);
  // Repetitions that can give nothing back are not kept.
  EXPECT_EQ(count(repeats.c_str(), "b"), 1);
}

// Agreement with Python's re on generated patterns and texts.
TEST(ShRegexp, AgreesWithPython) {
  std::filesystem::path script = std::filesystem::path(KV_SOURCE_FOLDER "/shared/tests") / "data" / "regexp_corpus.py";
  std::string cmd = "python3 '" + script.string() + "' 20240611 6000";
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[512];
  int cases = 0, failures = 0;
  while (fgets(line, sizeof line, f)) {
    char pat[200], txt[200];
    int expected;
    ASSERT_EQ(sscanf(line, "%199s %199s %d", pat, txt, &expected), 3) << line;
    std::string pattern = hex_decode(pat), text = hex_decode(txt);
    uint16_t code;
    std::vector<uint8_t> prog = compile(pattern.c_str(), &code);
    ASSERT_EQ(code, SHREGEXPR_OK) << pattern;
    int got = SHREGEXPRMATCH(text.c_str(), prog.data());
    cases++;
    if (got != expected && ++failures <= 10)
      ADD_FAILURE() << "pattern [" << pattern << "] text [" << text << "]: " << got << " != " << expected;
  }
  EXPECT_EQ(pclose(f), 0);
  EXPECT_GT(cases, 0);
  EXPECT_EQ(failures, 0);
}

}  // namespace
