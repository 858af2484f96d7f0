// Match against Python's re.search and grep -E on generated patterns and
// texts, within the pattern language all three share: literals, the dot,
// sets with ranges and negation, the repeaters *, + and ?, and the anchors.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fn/fnstrings.h"
#include "fn_call.h"

namespace {

// Builds a set of patterns and texts from a fixed seed and checks that fn_text_matches gives the
// same yes or no as two outside matchers. The fixture first fills its Corpus, then writes it one
// item per line into a folder named after the process, which the peers read. Python answers for
// each pair of pattern and text, while grep answers with one count of matching lines per pattern.
// A test is skipped when its peer program cannot be run.
struct Corpus {
  std::vector<std::string> patterns, texts;
  Corpus() {
    std::mt19937 gen(44);
    auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
    const char* elements[] = {"a", "b", "c", ".", "[ab]", "[^b]", "[a-b]", "[bc]"};
    const char* repeats[] = {"", "", "*", "+", "?"};
    for (int k = 0; k < 300; ++k) {
      std::string p = pick(4) == 0 ? "^" : "";
      int n = 1 + pick(4);
      // At least one element is added, so no pattern is empty. None holds a space or a quote,
      // which lets the peers split on white space and the shell take a pattern in single quotes.
      for (int e = 0; e < n; ++e) p += std::string(elements[pick(8)]) + repeats[pick(5)];
      if (pick(4) == 0) p += "$";
      patterns.push_back(p);
    }
    for (int k = 0; k < 60; ++k) {
      std::string t;
      int n = 1 + pick(8);
      for (int c = 0; c < n; ++c) t += static_cast<char>('a' + pick(3));
      texts.push_back(t);
    }
  }
};

struct MatchPeers : ::testing::Test, fntest::CallRun {
  Corpus corpus;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kv_match_" + std::to_string(::getpid()));
  MatchPeers() {
    std::filesystem::create_directories(dir);
    std::ofstream p(dir / "patterns"), t(dir / "texts");
    for (auto& s : corpus.patterns) p << s << "\n";
    for (auto& s : corpus.texts) t << s << "\n";
  }
  ~MatchPeers() override { std::filesystem::remove_all(dir); }
  bool ours(const std::string& text, const std::string& pattern) {
    return fn_text_matches(storage, text.c_str(), pattern.c_str()) != 0;
  }
};

TEST_F(MatchPeers, AgreesWithPythonRe) {
  std::string cmd = "python3 -c \"import re,sys\n"
                    "ps = open(sys.argv[1]).read().split()\n"
                    "ts = open(sys.argv[2]).read().split()\n"
                    "print(''.join('1' if re.search(p, t) else '0' for p in ps for t in ts))\" '" +
                    (dir / "patterns").string() + "' '" + (dir / "texts").string() + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string answers;
  char buf[4096];
  while (p && std::fgets(buf, sizeof buf, p)) answers += buf;
  // 300 patterns times 60 texts need 18000 digits; a shorter answer would make the index below run
  // past the end.
  if (!p || pclose(p) != 0 || answers.size() < corpus.patterns.size() * corpus.texts.size())
    GTEST_SKIP() << "no python3";
  size_t k = 0, differ = 0;
  for (auto& pattern : corpus.patterns)
    for (auto& text : corpus.texts) {
      // Python's loops nest the same way, so the digit for pattern i and text j is at i * 60 + j.
      bool peer = answers[k++] == '1';
      if (ours(text, pattern) != peer && ++differ < 10) ADD_FAILURE() << pattern << " on " << text;
    }
  EXPECT_EQ(differ, 0u);
  // Through the built-in as scripts call it.
  EXPECT_EQ(call("Match", {s("abcabc"), s("^a.c+")}).i16(), 1);
}

TEST_F(MatchPeers, AgreesWithGrep) {
  // With no line to match grep exits with 1, so 0 and 1 both mean that it ran; higher codes mean
  // it is absent or failed.
  if (std::system("grep -E -q a /dev/null 2>/dev/null; test $? -le 1") != 0) GTEST_SKIP() << "no grep";
  size_t differ = 0;
  for (auto& pattern : corpus.patterns) {
    std::string cmd = "grep -E -c -e '" + pattern + "' '" + (dir / "texts").string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    long lines = -1;
    // A count of -1 can never equal ours, so a grep that prints no number is reported as a
    // difference.
    if (p && std::fscanf(p, "%ld", &lines) != 1) lines = -1;
    if (p) pclose(p);
    long mine = 0;
    for (auto& text : corpus.texts) mine += ours(text, pattern) ? 1 : 0;
    if (mine != lines && ++differ < 10) ADD_FAILURE() << pattern << ": grep " << lines << ", ours " << mine;
  }
  EXPECT_EQ(differ, 0u);
}

}  // namespace
