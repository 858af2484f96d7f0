// The round-trip corpus: every statement of corpus/*.sql (statements
// separated by lines holding "@@") parses, its Orlenz SQL text parses into
// the same tree (kinds, lines, names, constants, comments; GRANT without its
// passwords), and that text unparses to itself.  Transact SQL texts of the
// same statements are written without error.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/sql/tests/sql_fixture.h"
#include "engine/sql/tests/unparse_fixture.h"

namespace {

using sqltest::parse;
using sqltest::Parse;

std::vector<std::string> corpus(const char* name) {
  std::string folder = std::string(KV_SOURCE_FOLDER) + "/db/engine/sql/tests";
  std::ifstream in(folder + "/corpus/" + name);
  std::vector<std::string> statements;
  std::string line, current;
  while (std::getline(in, line)) {
    if (line == "@@") {
      statements.push_back(current);
      current.clear();
      continue;
    }
    if (!current.empty()) current += "\n";
    current += line;
  }
  if (!current.empty()) statements.push_back(current);
  return statements;
}

class RoundTripTest : public sqltest::EngineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RoundTripTest, ParseUnparseParseKeepsTheTree) {
  std::vector<std::string> statements = corpus(GetParam());
  ASSERT_GT(statements.size(), 100u);
  for (const std::string& text : statements) {
    Parse first = parse(text);
    ASSERT_TRUE(first.ok()) << text << ": " << first.argument << " at " << first.position;
    bool grant = first.root->kind == 12;
    std::string written = uptest::unparse(first.root, true);
    Parse second = parse(written);
    ASSERT_TRUE(second.ok()) << text << "\n=> " << written << ": " << second.argument << " at "
                             << second.position;
    EXPECT_EQ(uptest::dump(second.root, true, !grant), uptest::dump(first.root, true, !grant))
        << text << "\n=> " << written;
    EXPECT_EQ(uptest::unparse(second.root, true), written) << text;
    std::string transact = uptest::unparse(first.root, false);
    EXPECT_EQ(transact.find("<error"), std::string::npos) << text << "\n=> " << transact;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, RoundTripTest, ::testing::Values("hand.sql", "generated.sql"));

}  // namespace
