// A table whose column names are words of the keyword table, saved by
// kvutil's SQL script writer, loads in the sqlite3 shell and parses in this
// engine's own parser (its column list and its insert): every keyword of the table is quoted, from one list.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/sql/keywords.h"
#include "engine/sql/kwtexts.h"
#include "engine/sql/tests/sql_fixture.h"
#include "kvtest.h"
#include "kvutil/kvstg.h"
#include "kvutil/ossave.h"

namespace {

class ScriptKeywords : public sqltest::EngineTest {};

// The script of a table "levels" with the given text columns and one row.
std::string script(const kvtest::TempDir& dir, const std::vector<const char*>& names) {
  std::string file = dir.file("levels.sql");
  StgContext* ctx = KVSTG_BEGIN(0);
  OsSaveWriter* w = OSSAVESQLBEGIN(ctx, 0, file.c_str(), 1, (uint16_t)names.size(), 0);
  EXPECT_NE(w, nullptr);
  if (!w) return "";
  double number = 2.5;
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(OSSAVESQLCOLUMN(w, names[i], 10, i % 2 ? OSSAVE_TYPE_TEXT : OSSAVE_TYPE_DOUBLE), 1) << names[i];
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(OSSAVESQLITEM(w, i % 2 ? (const void*)"x" : (const void*)&number), 1);
  EXPECT_EQ(OSSAVESQLEND(w), 1);
  KVSTG_END(ctx);
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The script's statements, cut at ";" + CR LF.  The engine's language
// declares a table's columns in a temporary table's declaration (its own
// CREATE TABLE belongs to the catalog), so the table statement is parsed in
// that form, with the same column list.
std::vector<std::string> statements(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find(";\r\n", start)) != std::string::npos; start = end + 3)
    out.push_back(text.substr(start, end - start));
  const std::string create = "CREATE TABLE ";
  if (!out.empty() && out[0].compare(0, create.size(), create) == 0)
    out[0] = "DECLARE LOCAL TEMPORARY TABLE " + out[0].substr(create.size());
  return out;
}

TEST_F(ScriptKeywords, KeywordNamedColumnsLoadInSqliteAndParseHere) {
  kvtest::TempDir dir;
  const std::vector<const char*> names = {"DEC", "COMMENT", "VALUE", "LEVEL", "mode", "format", "open", "next"};
  std::string text = script(dir, names);
  for (const char* n : names) EXPECT_NE(text.find(std::string("\"") + n + "\""), std::string::npos) << n;
  std::vector<std::string> parts = statements(text);
  ASSERT_EQ(parts.size(), 2u) << text;
  for (const std::string& s : parts) {
    sqltest::Parse p = sqltest::parse(s);
    EXPECT_TRUE(p.ok()) << s << ": " << p.argument << " at " << p.position;
  }
  if (system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "the sqlite3 shell is not installed";
  std::string cmd = "echo 'select \"DEC\", \"COMMENT\", \"VALUE\", \"LEVEL\" from levels;' | cat '" +
                    dir.file("levels.sql") + "' - | sqlite3 -bail :memory: 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, f)) out += buf;
  EXPECT_EQ(pclose(f), 0) << out;
  EXPECT_EQ(out, "2.5|x|2.5|x\n");
}

// Every word of the keyword table, and words reserved in SQL-92 that it
// lacks, come out quoted; a plain name does not.
TEST_F(ScriptKeywords, EveryKeywordOfTheTableIsQuoted) {
  kvtest::TempDir dir;
  std::vector<const char*> names(std::begin(kw_texts), std::end(kw_texts));
  for (const char* extra : {"year", "zone", "translate", "plain_name"}) names.push_back(extra);
  std::string text = script(dir, names);
  for (const char* n : names) {
    bool quoted = text.find(std::string("\"") + n + "\"") != std::string::npos;
    EXPECT_EQ(quoted, std::string(n) != "plain_name") << n;
  }
  std::vector<std::string> parts = statements(text);
  ASSERT_EQ(parts.size(), 2u);
  for (const std::string& s : parts) {
    sqltest::Parse p = sqltest::parse(s);
    EXPECT_TRUE(p.ok()) << p.argument << " at " << p.position;
  }
}

}  // namespace
