// The harness's own checks: every record kind read, the printed values and
// sort modes, the hash, labels, the dialect's rewrites, and whole files run
// through sqlite3 against their expected results.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvtest.h"
#include "runner.h"
#include "slt.h"

namespace {

using slt::Record;
using slt::RecordKind;
using slt::Row;
using slt::Value;

// Builds a value that is not null. An empty text given here stays distinct from null(): v("")
// prints as "(empty)" under T.
Value v(const char* text) { return Value{false, text}; }
// The null flag decides how such a value prints: under I, R and T alike the result is "NULL", and
// the empty text beside it plays no part.
Value null() { return Value{true, ""}; }

TEST(SqlLogicFile, ReadsEveryRecordKind) {
  const char* text =
      "# a comment\n"
      "hash-threshold 8\n"
      "\n"
      "statement ok\n"
      "CREATE TABLE t1(a INTEGER,\n"
      "  b TEXT)\n"
      "\n"
      "statement error\n"
      "INSERT INTO nowhere VALUES(1)\n"
      "\n"
      "skipif mysql # a reason\n"
      "onlyif ozsql\n"
      "query IT rowsort label-7\n"
      "SELECT a, b FROM t1\n"
      "----\n"
      "1\n"
      "(empty)\n"
      "\n"
      "query R valuesort\n"
      "SELECT 1\n"
      "----\n"
      "30 values hashing to 3c13dee48d9356ae19af2515e05e6b54\n"
      "\n"
      "query I\n"
      "SELECT 1 WHERE 1 = 0\n"
      "----\n"
      "\n"
      "halt\n";
  std::vector<Record> r;
  std::string error;
  ASSERT_TRUE(slt::parse_file(text, &r, &error)) << error;
  // Seven records: the threshold, two statements, three queries and the halt. The '#' line at the
  // top makes no record of its own.
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0].kind, RecordKind::HashThreshold);
  EXPECT_EQ(r[0].threshold, 8);
  EXPECT_EQ(r[1].kind, RecordKind::Statement);
  EXPECT_FALSE(r[1].expect_error);
  // The SQL keeps its inner line break and the indentation of the second line; just the newline
  // that ends its last line is dropped.
  EXPECT_EQ(r[1].sql, "CREATE TABLE t1(a INTEGER,\n  b TEXT)");
  EXPECT_EQ(r[1].line, 4);
  EXPECT_EQ(r[1].sql_line, 5);
  EXPECT_TRUE(r[2].expect_error);
  EXPECT_EQ(r[3].kind, RecordKind::Query);
  EXPECT_EQ(r[3].line, 11);
  EXPECT_EQ(r[3].types, "IT");
  EXPECT_EQ(r[3].sort, "rowsort");
  EXPECT_EQ(r[3].label, "label-7");
  ASSERT_EQ(r[3].conditions.size(), 2u);
  EXPECT_FALSE(r[3].conditions[0].only);
  // The engine's name ends before the "# a reason" that follows it on the same line.
  EXPECT_EQ(r[3].conditions[0].engine, "mysql");
  // The expectation stays in its printed form: "(empty)" is not turned back into an empty text, so
  // it can be compared directly with what format_value gives.
  EXPECT_EQ(r[3].expected, (std::vector<std::string>{"1", "(empty)"}));
  // All conditions must agree. "ozsql" is not the skipped engine and is the one onlyif names;
  // "mysql" is turned away by skipif; "sqlite" passes the skipif but not the onlyif.
  EXPECT_TRUE(slt::record_applies(r[3], "ozsql"));
  EXPECT_FALSE(slt::record_applies(r[3], "mysql"));
  EXPECT_FALSE(slt::record_applies(r[3], "sqlite"));
  EXPECT_TRUE(r[4].hashed);
  EXPECT_EQ(r[4].hash_count, 30u);
  EXPECT_EQ(r[4].hash, "3c13dee48d9356ae19af2515e05e6b54");
  EXPECT_EQ(r[4].sort, "valuesort");
  // A "----" followed at once by a blank line is a valid expectation of no values at all, unlike a
  // missing one.
  EXPECT_TRUE(r[5].expected.empty());
  // This query names neither a sort mode nor a label, so the mode falls back to nosort.
  EXPECT_EQ(r[5].sort, "nosort");
  EXPECT_EQ(r[6].kind, RecordKind::Halt);

  struct Bad {
    const char* text;
    const char* reason;
  } bad[] = {
      {"statement maybe\nSELECT 1\n", "line 1: statement ok or statement error"},
      {"query X\nSELECT 1\n", "line 1: type letters"},
      {"query I upsidedown\nSELECT 1\n", "line 1: the sort mode"},
      {"statement ok\n\n", "line 2: a record without its SQL"},
      {"skipif\nstatement ok\nSELECT 1\n", "line 1: skipif and onlyif name an engine"},
      {"onlyif sqlite\n\nstatement ok\nSELECT 1\n", "line 1: a condition without its record"},
      {"select 1\n", "line 1: unknown record"},
      {"statement ok\nSELECT 1\n----\n1\n", "line 3: a statement has no results"},
  };
  for (const Bad& b : bad) {
    std::vector<Record> out;
    EXPECT_FALSE(slt::parse_file(b.text, &out, &error)) << b.text;
    // Just the start of the message is compared, so the parser may add detail after the reason
    // without breaking this check.
    EXPECT_EQ(error.compare(0, strlen(b.reason), b.reason), 0) << error;
  }
}

TEST(SqlLogicFile, PrintsValuesByTheirTypeLetters) {
  struct Case {
    Value value;
    char type;
    const char* printed;
  } cases[] = {
      {v("12"), 'I', "12"},        {v("-7"), 'I', "-7"},       {v("2.7"), 'I', "2"},
      {v("-2.7"), 'I', "-2"},      {v("1.5e2"), 'I', "150"},   {v("abc"), 'I', "0"},
      {v("1.5"), 'R', "1.500"},    {v("-0.0004"), 'R', "-0.000"}, {v("7"), 'R', "7.000"},
      {v("-9223372036854775808"), 'R', "-9223372036854776000.000"},
      {v("12345678901234.5678"), 'R', "12345678901234.570"},
      {v(""), 'T', "(empty)"},     {v("a b"), 'T', "a b"},     {null(), 'I', "NULL"},
      {null(), 'T', "NULL"},       {null(), 'R', "NULL"},
  };
  // Integers are cut and not rounded: 2.7 gives 2 and -2.7 gives -2, while the exponent in 1.5e2
  // is honoured and gives 150. Reals carry 16 significant digits before they are padded to three
  // decimals: 12345678901234.5678 has 14 digits before the point, which leaves two after it, .57,
  // printed as .570. A tiny negative number keeps its sign, so -0.0004 prints as -0.000.
  for (const Case& c : cases) EXPECT_EQ(slt::format_value(c.value, c.type), c.printed) << c.value.text << c.type;
}

TEST(SqlLogicFile, SortModesOrderRowsOrValues) {
  std::vector<Row> rows = {{v("3"), v("b")}, {v("10"), v("a")}, {null(), v("c")}};
  // Without sorting, the rows are laid out one after another, each from its first column to its
  // last.
  EXPECT_EQ(slt::printed_values(rows, "IT", "nosort"),
            (std::vector<std::string>{"3", "b", "10", "a", "NULL", "c"}));
  // Rows compare value by value as texts: "10" before "3", "NULL" after both.
  EXPECT_EQ(slt::printed_values(rows, "IT", "rowsort"),
            (std::vector<std::string>{"10", "a", "3", "b", "NULL", "c"}));
  // Here the six values lose their rows. They sort by their bytes, so digits come first, then the
  // capital N of "NULL", then the small letters.
  EXPECT_EQ(slt::printed_values(rows, "IT", "valuesort"),
            (std::vector<std::string>{"10", "3", "NULL", "a", "b", "c"}));
}

TEST(SqlLogicFile, HashesAreTheMd5OfThePrintedValues) {
  struct Case {
    std::string bytes;
    const char* md5;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
  };
  // The longer inputs reach the padding cases of MD5, which works on blocks of 64 bytes. 80 bytes
  // need a second block for the data itself. 56 bytes fit in one block, but the end mark and the
  // 8-byte length make 65, so the padding spills into a second.
  for (const Case& c : cases) EXPECT_EQ(slt::md5_hex(c.bytes), c.md5) << c.bytes.size();
  // The same bytes through md5sum, a program of its own, when it is there.
  std::vector<std::string> values = {"1", "NULL", "(empty)", "-2.500"};
  // The doubled backslashes reach the shell as \n, which its printf turns into newlines. md5sum
  // therefore reads the four values each followed by a newline, the same bytes that hash_values
  // digests.
  FILE* p = popen("printf '1\\nNULL\\n(empty)\\n-2.500\\n' | md5sum 2>/dev/null", "r");
  char line[128] = "";
  // The digest is the first 32 characters of the output, with the input's name after it. When
  // md5sum is missing, the line stays empty or short and the test notes it instead of failing.
  if (p && fgets(line, sizeof line, p) && strlen(line) >= 32) {
    EXPECT_EQ(slt::hash_values(values), std::string(line, 32));
  } else {
    printf("md5sum is not installed: the hash is checked against the fixed vectors only\n");
  }
  if (p) pclose(p);
}

TEST(SqlLogicFile, QueriesMatchByValueByHashAndByLabel) {
  std::vector<Record> r;
  std::string error;
  ASSERT_TRUE(slt::parse_file(
      "query II rowsort label-a\nSELECT 1\n----\n1\n2\n3\n4\n\n"
      "query II nosort label-a\nSELECT 2\n----\n4 values hashing to " +
          slt::hash_values({"1", "2", "3", "4"}) +
          "\n\n"
          "query II rowsort label-a\nSELECT 3\n----\n3\n4\n1\n2\n\n",
      &r, &error))
      << error;
  std::map<std::string, std::string> labels;
  std::string why;
  std::vector<Row> rows = {{v("3"), v("4")}, {v("1"), v("2")}};
  // The rows arrive as 3 4 and 1 2; rowsort turns them into 1 2 3 4, which matches. This first
  // success also records the hash for label-a, and the checks below depend on it.
  EXPECT_TRUE(slt::check_query(r[0], rows, 0, &labels, &why)) << why;
  // Without sorting the order differs: the hash does not match.
  EXPECT_FALSE(slt::check_query(r[1], rows, 0, &labels, &why));
  EXPECT_NE(why.find("4 values hashing to"), std::string::npos) << why;
  std::vector<Row> sorted = {{v("1"), v("2")}, {v("3"), v("4")}};
  // With the rows already in order, nosort gives 1 2 3 4, so the record's own hash and the one
  // kept for label-a both agree.
  EXPECT_TRUE(slt::check_query(r[1], sorted, 0, &labels, &why)) << why;
  // A query whose expectation reads the same but gives other values than
  // the label's first result fails on the label.
  Record other = r[2];
  other.expected = {"1", "2", "3", "5"};
  std::vector<Row> five = {{v("3"), v("5")}, {v("1"), v("2")}};
  // Without a label map the label is not checked: the sorted rows give 1 2 3 5, as the changed
  // expectation says, and the query passes. The same call with the map must fail, because label-a
  // already stands for the hash of 1 2 3 4.
  EXPECT_TRUE(slt::check_query(other, five, 0, nullptr, &why));
  EXPECT_FALSE(slt::check_query(other, five, 0, &labels, &why));
  EXPECT_NE(why.find("label-a"), std::string::npos) << why;
  // A wrong column count.
  std::vector<Row> narrow = {{v("1")}};
  // The type letters "II" promise two columns, and a row with one is refused with a reason that
  // tells the count found.
  EXPECT_FALSE(slt::check_query(r[0], narrow, 0, &labels, &why));
  EXPECT_NE(why.find("1 columns"), std::string::npos) << why;
  // The completed record hashes past the threshold.
  EXPECT_NE(slt::record_text(r[0], &rows, 2, false).find("4 values hashing to"), std::string::npos);
  // A threshold of 0 turns hashing off, so the values are listed, and in sorted order, because the
  // record's rowsort applies to the rewritten expectation too. With a threshold of 2 the same four
  // values were hashed.
  EXPECT_NE(slt::record_text(r[0], &rows, 0, false).find("----\n1\n2\n3\n4\n"), std::string::npos);
}

TEST(SqlLogicFile, TypeNamesAndStatementsTheDialectLacks) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"CREATE TABLE t1(x INTEGER, y TEXT)", "CREATE TABLE t1(x INTEGER, y VARCHAR(254))"},
      {"CREATE TABLE t(a text UNIQUE, b VARCHAR(8), c varchar)",
       "CREATE TABLE t(a VARCHAR(254) UNIQUE, b VARCHAR(8), c VARCHAR(254))"},
      {"CREATE TABLE t(a INT, b BIGINT, c BOOLEAN, d LONG VARCHAR, e CHAR)",
       "CREATE TABLE t(a INTEGER, b NUMERIC(19), c SMALLINT, d LONG VARCHAR, e CHAR(1))"},
      {"CREATE TABLE t(a INT(11) DEFAULT 'TEXT')", "CREATE TABLE t(a INTEGER DEFAULT 'TEXT')"},
  };
  // Just the type names change: constraints such as UNIQUE stay, a quoted 'TEXT' is left alone,
  // and LONG VARCHAR is kept as one type and not given a length. The width in INT(11) is dropped,
  // and a CHAR without a length becomes CHAR(1).
  for (const Case& c : cases) EXPECT_EQ(slt::map_type_names(c.in), c.out);
  EXPECT_NE(slt::unsupported_reason("drop table t1").find("DROP TABLE"), std::string::npos);
  // The words are found whatever their case and however many spaces stand between them. An empty
  // reason means that the statement can be run.
  EXPECT_NE(slt::unsupported_reason("DROP  INDEX t1i1;").find("DROP INDEX"), std::string::npos);
  EXPECT_NE(slt::unsupported_reason("INSERT OR REPLACE INTO t1 VALUES(1)").find("INSERT OR"), std::string::npos);
  EXPECT_EQ(slt::unsupported_reason("INSERT INTO t1 VALUES(1)"), "");
  // "droptable" is one name and not the words DROP TABLE, so the statement is accepted.
  EXPECT_EQ(slt::unsupported_reason("SELECT * FROM droptable"), "");
  struct FromCase {
    const char* in;
    const char* out;
  } froms[] = {
      {"SELECT 1", "SELECT 1 FROM slt_one_row"},
      {"SELECT 1;", "SELECT 1 FROM slt_one_row;"},
      {"SELECT a FROM t", "SELECT a FROM t"},
      {"SELECT 1 IN (SELECT x FROM t)", "SELECT 1 IN (SELECT x FROM t) FROM slt_one_row"},
      {"SELECT (SELECT 2) FROM t", "SELECT (SELECT 2 FROM slt_one_row) FROM t"},
      {"SELECT 'from' WHERE 1 = 1", "SELECT 'from' FROM slt_one_row WHERE 1 = 1"},
      {"SELECT 1 UNION SELECT a FROM t", "SELECT 1 FROM slt_one_row UNION SELECT a FROM t"},
      {"INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (1)"},
  };
  // Each SELECT is judged on its own: a FROM inside a subquery does not count for the outer
  // SELECT, nor does the word in a quoted text. The added clause goes before a WHERE, a UNION, a
  // closing parenthesis or the final semicolon.
  for (const FromCase& c : froms) EXPECT_EQ(slt::add_one_row_from(c.in), c.out);
  FromCase cases_[] = {
      {"SELECT CASE WHEN a < 1 THEN 'x' WHEN a < 2 THEN 'y' ELSE 'z' END FROM t",
       "SELECT (IF ( a < 1 ) IS TRUE THEN  'x'  ELSE IF ( a < 2 ) IS TRUE THEN  'y'  ELSE  'z'  ENDIF ENDIF) FROM t"},
      {"SELECT CASE a+1 WHEN b THEN 1 END FROM t", "SELECT (IF (( a+1 ) = ( b )) IS TRUE THEN  1  ENDIF) FROM t"},
      {"SELECT CASE WHEN CASE WHEN a THEN 1 END = 1 THEN 'end' END",
       "SELECT (IF ( (IF ( a ) IS TRUE THEN  1  ENDIF) = 1 ) IS TRUE THEN  'end'  ENDIF)"},
      {"SELECT 'CASE' FROM t", "SELECT 'CASE' FROM t"},
  };
  // Each WHEN becomes one nested IF, so two of them close with "ENDIF ENDIF". IS TRUE makes an
  // unknown condition count as false: with a null a, "a < 1" falls through to the ELSE part, as it
  // does in CASE. The double blanks are expected, since the pieces are copied with the spaces
  // around them.
  for (const FromCase& c : cases_) EXPECT_EQ(slt::rewrite_case(c.in), c.out);
  FromCase items[] = {
      {"SELECT 1 IN (2) FROM slt_one_row", "SELECT IF 1 IN (2) THEN 1 ELSE 0 ENDIF FROM slt_one_row"},
      {"SELECT a, b NOT IN (SELECT c FROM u) FROM t",
       "SELECT a, IF b NOT IN (SELECT c FROM u) THEN 1 ELSE 0 ENDIF FROM t"},
      {"SELECT a FROM t WHERE a IN (1, 2)", "SELECT a FROM t WHERE a IN (1, 2)"},
      {"SELECT (SELECT 1 IN (2) FROM u) FROM t", "SELECT (SELECT IF 1 IN (2) THEN 1 ELSE 0 ENDIF FROM u) FROM t"},
  };
  // An IN test becomes a 1 or 0 where it is an item of a SELECT list, in a subquery's list as
  // well. In a WHERE clause it stays a condition and is not touched.
  for (const FromCase& c : items) EXPECT_EQ(slt::rewrite_predicate_items(c.in), c.out);
  EXPECT_TRUE(slt::starts_with_words("create\n table t1(x)", "CREATE TABLE"));
  EXPECT_TRUE(slt::starts_with_words("CREATE TABLE t1(x)", "CREATE TABLE"));
  // The last word must end where the text's word ends, so TABLESPACE does not pass for TABLE. A
  // line break between words counts as a space, as the first of these checks shows.
  EXPECT_FALSE(slt::starts_with_words("CREATE TABLESPACE", "CREATE TABLE"));
}

// The shell returns a non-zero status when the program is not found, so one call tells whether it
// can be run.
bool have_sqlite3() { return system("sqlite3 -version >/dev/null 2>&1") == 0; }

std::string source(const char* rel) { return std::string(KV_SOURCE_FOLDER) + "/" + rel; }

// Our own corpus and the public scripts, each through sqlite3: the expected
// results (values, hashes, sort modes, labels) hold for the engine that
// gave them, except where a record says it is not for sqlite.
TEST(SqlLogicFile, FilesRunThroughSqlite3MatchTheirExpectedResults) {
  if (!have_sqlite3()) {
    printf("sqlite3 is not installed: the files are not checked against it\n");
    GTEST_SKIP();
  }
  kvtest::TempDir dir;
  std::string work = dir.path();
  std::vector<std::string> files = {"db/tests/sqllogic/public/in2.test",
                                    "db/tests/sqllogic/public/slt_lang_update.test",
                                    "db/tests/sqllogic/public/in1.test"};
  // Files directly in the folder are added to the three public ones, which have to be named
  // because subfolders are not entered. If the folder can't be opened, the public files are still
  // run.
  if (DIR* d = opendir(source("db/tests/sqllogic").c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // The length test keeps size() - 5 from wrapping below zero for short names, and it also
      // passes over a file called just ".test".
      if (n.size() > 5 && n.compare(n.size() - 5, 5, ".test") == 0) files.push_back("db/tests/sqllogic/" + n);
    }
    closedir(d);
  }
  for (const std::string& rel : files) {
    const char* f = rel.c_str();
    slt::Options o;
    o.use_sqlite3 = true;
    o.work = work;
    slt::Report r;
    ASSERT_TRUE(slt::run_file(source(f), o, &r)) << f;
    std::string lines;
    for (const std::string& l : r.lines) lines += l + "\n";
    EXPECT_EQ(r.failed, 0) << f << "\n" << lines;
    // A file whose records were all skipped would have no failures either, so at least one must
    // really have passed.
    EXPECT_GT(r.passed, 0) << f;
  }
  // A wrong expectation is found, with its line.
  std::string bad = std::string(work) + "/bad.test";
  FILE* out = fopen(bad.c_str(), "w");
  fputs("statement ok\nCREATE TABLE t(a INTEGER)\n\nstatement ok\nINSERT INTO t VALUES(1)\n\n"
        "query I nosort\nSELECT a + 1 FROM t\n----\n3\n\nstatement ok\nSELECT nosuchcolumn FROM t\n",
        out);
  fclose(out);
  slt::Options o;
  o.use_sqlite3 = true;
  o.work = work;
  slt::Report r;
  ASSERT_TRUE(slt::run_file(bad, o, &r));
  // The CREATE TABLE and the INSERT pass. The query fails because 1 + 1 is 2 and not 3, and the
  // last statement because its column does not exist. The reported lines, 7 and 12, are those
  // where the records begin, not those of their SQL.
  EXPECT_EQ(r.passed, 2);
  EXPECT_EQ(r.failed, 2);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_NE(r.lines[0].find("bad.test:7: got 2; expected 3"), std::string::npos) << r.lines[0];
  EXPECT_NE(r.lines[1].find("bad.test:12: statement failed"), std::string::npos) << r.lines[1];
}

}  // namespace

namespace {

// A file run through ozsqlcli against a fresh database: passes, a failure
// with its line, skips (skipif, a statement the dialect lacks), CREATE
// TABLE built into the schema or declared as a temporary table, CASE
// respelled.
TEST(SqlLogicFile, FilesRunThroughOzsqlcliReportPassesFailuresAndSkips) {
  const char* build = getenv("KV_BUILD_DIR");
  // The build folder must be given in the environment; without it the test fails and does not
  // skip, unlike the sqlite3 test.
  ASSERT_NE(build, nullptr);
  kvtest::TempDir dir;
  std::string file = dir.file("mine.test");
  FILE* out = fopen(file.c_str(), "w");
  fputs("statement ok\nCREATE TABLE t1(a INTEGER, b TEXT)\n\n"
        "statement ok\nINSERT INTO t1 VALUES(1, 'one')\n\n"
        "statement ok\nINSERT INTO t1 VALUES(2, NULL)\n\n"
        "statement error\nINSERT INTO nowhere VALUES(1)\n\n"
        "query IT rowsort\nSELECT a, b FROM t1\n----\n1\none\n2\nNULL\n\n"
        "query I nosort\nSELECT CASE WHEN b IS NULL THEN 0 ELSE a END FROM t1 ORDER BY a\n----\n1\n0\n\n"
        "skipif ozsql\nquery I nosort\nSELECT 1 FROM t1 WHERE 1 IN ()\n----\n\n"
        "statement ok\nDROP TABLE t1\n\n"
        "query I nosort\nSELECT count(*) FROM t1\n----\n3\n",
        out);
  fclose(out);
  for (bool temporary : {false, true}) {
    slt::Options o;
    o.cli = std::string(build) + "/bin/ozsqlcli";
    o.mk = std::string(build) + "/bin/ozsqlmk";
    // Each pass has its own work folder, so the second does not meet the database that the first
    // one made.
    o.work = dir.file(temporary ? "work2" : "work1");
    o.temporary = temporary;
    slt::Report r;
    ASSERT_TRUE(slt::run_file(file, o, &r)) << (r.lines.empty() ? "" : r.lines[0]);
    std::string lines;
    for (const std::string& l : r.lines) lines += l + "\n";
    // Nine records in all: the CREATE TABLE, two INSERTs, the expected error and two queries pass,
    // and one query fails. The other two are skipped, one by its skipif and one because DROP TABLE
    // is unsupported, which is counted under both skipped and unsupported.
    EXPECT_EQ(r.passed, 6) << lines;
    EXPECT_EQ(r.failed, 1) << lines;
    EXPECT_EQ(r.skipped, 2);
    EXPECT_EQ(r.unsupported, 1);
    // In the first pass the CREATE TABLE goes into the schema and counts as rewritten. In the
    // temporary pass that one moves to respelled, beside the CASE query, which is respelled in
    // both.
    EXPECT_EQ(r.rewritten, temporary ? 0 : 1);
    EXPECT_EQ(r.respelled, temporary ? 2 : 1);
    ASSERT_EQ(r.lines.size(), 1u) << lines;
    // The DROP TABLE was skipped, so t1 still holds its two rows when the last query counts them.
    EXPECT_NE(r.lines[0].find("mine.test:35: got 2; expected 3"), std::string::npos) << lines;
  }
}

}  // namespace
