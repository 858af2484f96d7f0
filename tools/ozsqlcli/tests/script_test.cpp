// The client's script handling: statements split by the engine's scanner
// rules (fed whole or byte by byte), the first word, and the table and
// machine output forms.
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli.h"
#include "client/stmtsplit.h"

namespace {

// Checks that the statement splitter cuts scripts into the right statements with the right line
// numbers, then checks the first-word helper, the table and escape forms and the text of floats.
// This helper drains the splitter after each byte when bytewise, or once after the whole text, and
// both ways must give the same list. finish() has to come before the last drain, because text
// without a closing semicolon is held back until then.
std::vector<ozc::ScriptStatement> split(const std::string& text, bool bytewise) {
  ozc::StatementSplitter s;
  std::vector<ozc::ScriptStatement> out;
  ozc::ScriptStatement st;
  if (bytewise) {
    for (char c : text) {
      s.feed(std::string(1, c));
      while (s.next(&st)) out.push_back(st);
    }
  } else {
    s.feed(text);
  }
  s.finish();
  while (s.next(&st)) out.push_back(st);
  return out;
}

TEST(ScriptSplit, SemicolonsOutsideQuotesAndCommentsEndStatements) {
  struct Case {
    const char* text;
    std::vector<std::string> statements;
    std::vector<int> lines;
  } cases[] = {
      {"SELECT 1; SELECT 2", {"SELECT 1", "SELECT 2"}, {1, 1}},
      {"INSERT INTO t VALUES('a;b');\nSELECT \"odd;name\" FROM t;", {"INSERT INTO t VALUES('a;b')", "SELECT \"odd;name\" FROM t"}, {1, 2}},
      {"SELECT 'it''s; here';", {"SELECT 'it''s; here'"}, {1}},
      {"-- a comment; still a comment\nSELECT 1;", {"-- a comment; still a comment\nSELECT 1"}, {2}},
      {"// slashes; too\n% percent; too\nSELECT 2;", {"// slashes; too\n% percent; too\nSELECT 2"}, {3}},
      {"/* a block;\n comment */ SELECT 3;;\n;", {"/* a block;\n comment */ SELECT 3"}, {2}},
      {"SELECT 'a\\';'", {"SELECT 'a\\'", "'"}, {1, 1}},   // a backslash does not escape a quote
      {"\n\n  SELECT 4\n", {"SELECT 4\n"}, {3}},
      {"-- only a comment\n", {}, {}},
      {"SELECT 1;\n-- the end", {"SELECT 1"}, {1}},
  };
  for (const Case& c : cases)
    for (bool bytewise : {false, true}) {
      std::vector<ozc::ScriptStatement> got = split(c.text, bytewise);
      // The sizes must agree before the loop, which indexes both expected lists by the position in
      // got.
      ASSERT_EQ(got.size(), c.statements.size()) << c.text << (bytewise ? " (bytewise)" : "");
      for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].text, c.statements[i]) << c.text;
        EXPECT_EQ(got[i].line, c.lines[i]) << c.text << " #" << i;
      }
    }
  // A quote that never ends gives the rest as the last statement.
  ozc::StatementSplitter s;
  s.feed("SELECT 1;\nSELECT 'open; still open");
  ozc::ScriptStatement st;
  ASSERT_TRUE(s.next(&st));
  // The semicolon lies inside the open quote, so nothing more comes out until finish() ends the
  // text.
  EXPECT_FALSE(s.next(&st));
  s.finish();
  ASSERT_TRUE(s.next(&st));
  EXPECT_EQ(st.text, "SELECT 'open; still open");
  EXPECT_TRUE(s.unterminated());
}

TEST(ScriptSplit, FirstWordSkipsCommentsAndParentheses) {
  EXPECT_EQ(ozc::first_word("  select a from t"), "SELECT");
  EXPECT_EQ(ozc::first_word("-- note\n/* more */ ((Select 1))"), "SELECT");
  EXPECT_EQ(ozc::first_word("insert into t values(1)"), "INSERT");
  EXPECT_EQ(ozc::first_word("   "), "");
}

TEST(ScriptOutput, TablesShowNamesRowsAndNull) {
  std::vector<ozc::Column> cols = {{"id", 497}, {"name", 449}};
  std::string t = ozc::format_table(cols, {{"1", "apple"}, {"22", ""}}, {{false, false}, {false, true}});
  EXPECT_EQ(t,
            "id | name\n"
            "---+------\n"
            "1  | apple\n"
            "22 | NULL\n"
            "(2 rows)\n");
  // Without rows the names alone set the widths: "name" gives 4 + 1 dashes, where "apple" gave 5 +
  // 1 above.
  EXPECT_EQ(ozc::format_table(cols, {}, {}), "id | name\n---+-----\n(0 rows)\n");
  EXPECT_EQ(ozc::machine_escape("a\nb\\c\td"), "a\\nb\\\\c\\td");
}

TEST(ScriptOutput, FloatsShowTheFewestDigitsThatReadBackTheSameFloat) {
  struct Case {
    float x;
    const char* text;
  } cases[] = {
      {7.25f, "7.25"},
      {7.1f, "7.1"},
      {0.1f, ".1"},
      {-2.5f, "-2.5"},
      {0.0f, "0"},
      {-0.0f, "0"},
      {1e10f, "10000000000"},
      {16777217.0f, "16777216"},
      {3.4028235e38f, "340282350000000000000000000000000000000"},
      {0.0001f, ".0001"},
      {1.5e-7f, "1.5E-7"},
      {1e-7f, "1.E-7"},
      {1.17549435e-38f, "1.1754944E-38"},
      {123456.79f, "123456.79"},
      {0.3f, ".3"},
  };
  for (const Case& c : cases) {
    std::string t = ozc::float_text(c.x);
    EXPECT_EQ(t, c.text) << c.text;
    // The shortened text must lose nothing. A float has 24 bits of precision, so 16777217 is
    // already 16777216 before it is formatted, and -0 equals the 0 read back.
    EXPECT_EQ(strtof(t.c_str(), nullptr), c.x) << c.text;
  }
}

}  // namespace
