// Running SQL logic test files through ozsqlcli or sqlite3.
#include "runner.h"

#include <ctype.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

// Runs the records of an SQL logic test file through sqlite3 or ozsqlcli and counts passes,
// failures and skips in a report. run_file parses the file and gives each record a plan; a runner
// carries the plans out and hands the results to judge. The sqlite3 runner starts one process per
// record on a shared database file. The other builds a database from the schema records, sends the
// rest as one script and finds each record's results by script line. Programs exchange text
// through fixed file names in the work folder, so two runs must not share it at once.
extern char** environ;

namespace slt {

namespace {

// A file that cannot be opened gives an empty text, and only a caller that passes ok can tell it
// from an empty file.
std::string read_file(const std::string& path, bool* ok = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (ok) *ok = bool(in);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out);
}

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs a program (no shell) with the input text on its standard input;
// its exit status, with standard output and error read back.
int run_program(const std::vector<std::string>& args, const std::string& input, const std::string& work,
                std::string* out, std::string* err, const std::vector<std::string>& extra_env = {}) {
  // The names are the same for each call, so a run overwrites the files of the one before; the
  // output is read back into strings before returning.
  std::string in_path = work + "/stdin.txt", out_path = work + "/stdout.txt", err_path = work + "/stderr.txt";
  if (!write_file(in_path, input)) return -1;
  std::vector<std::string> a = args;
  std::vector<char*> argv;
  for (std::string& w : a) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  std::vector<std::string> env_words;
  for (char** e = environ; *e; e++) {
    bool replaced = false;
    // The comparison takes in the equals sign, so "OZSQL_PASSWORD=" replaces that variable but
    // leaves one with a longer name alone.
    for (const std::string& x : extra_env)
      if (strncmp(*e, x.c_str(), x.find('=') + 1) == 0) replaced = true;
    if (!replaced) env_words.push_back(*e);
  }
  env_words.insert(env_words.end(), extra_env.begin(), extra_env.end());
  // The pointers are taken only once env_words is complete, since a later push_back could move the
  // strings they point to.
  std::vector<char*> envp;
  for (std::string& w : env_words) envp.push_back(&w[0]);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawnp returns the error number itself. The result -1 cannot be mistaken for a program's
  // exit status, which is never negative.
  if (rc) {
    *err = std::string("cannot run ") + args[0] + ": " + strerror(rc);
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  *out = read_file(out_path);
  *err = read_file(err_path);
  // A program ended by a signal gives 128 plus the signal number, as a shell does: signal 11 gives
  // 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Joins up to count words with single blanks, so that callers can compare without regard to case
// or spacing. The first parenthesis ends the list even if fewer words were found: "create  table
// t1(x int)" with a count of 6 gives "CREATE TABLE T1".
std::string upper_words(const std::string& sql, size_t count) {
  std::istringstream in(sql);
  std::string w, out;
  for (size_t i = 0; i < count && in >> w; i++) {
    // Stop a word at a parenthesis: "t1(x" is the word "t1".
    size_t p = w.find('(');
    if (p != std::string::npos) w = w.substr(0, p);
    for (char& c : w) c = (char)toupper((unsigned char)c);
    out += (out.empty() ? "" : " ") + w;
    if (p != std::string::npos) break;
  }
  return out;
}

// The outcome of one statement of a run through ozsqlcli.
struct StatementResult {
  // In a run through ozsqlcli this is a line of the script, not of the test file; run_ozsql leads
  // it back to a record by its ranges.
  int line = 0;
  bool error = false;
  std::string message;
  bool query = false;
  std::vector<Row> rows;
};

// Reads from left to right and takes a backslash with its letter as one pair, so an escaped
// backslash followed by n stays a backslash and an n. A letter with no meaning of its own stands
// for itself, and a lone backslash at the end is kept.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Reads the machine output of ozsqlcli (see tools/ozsqlcli/output.h).
std::vector<StatementResult> read_machine_output(const std::string& text) {
  std::vector<StatementResult> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 11, "@statement ") == 0) {
      StatementResult r;
      r.line = atoi(line.c_str() + 11);
      out.push_back(r);
      continue;
    }
    // Lines ahead of the first @statement belong to no statement, and out.back() needs at least
    // one entry.
    if (out.empty()) continue;
    StatementResult& r = out.back();
    if (line.compare(0, 7, "@error ") == 0) {
      r.error = true;
      r.message = line.substr(7);
    } else if (line.compare(0, 9, "@columns ") == 0) {
      r.query = true;
    } else if (line == "@row") {
      r.rows.emplace_back();
    } else if (line.size() >= 1 && (line[0] == 'v' || line[0] == 'n') && (line.size() == 1 || line[1] == ' ') &&
               !r.rows.empty()) {
      Value v;
      if (line[0] == 'n') {
        v.null = true;
      } else {
        // "v CODE TEXT"
        size_t sp = line.find(' ', 2);
        // The text starts after the second blank, so later blanks belong to it: "v 449 a b" gives
        // "a b". With no second blank the value is an empty text, which is not the same as NULL.
        v.text = sp == std::string::npos ? "" : unescape(line.substr(sp + 1));
      }
      r.rows.back().push_back(v);
    }
  }
  return out;
}

// Splits sqlite3's list output: rows end with 0x1e, columns with 0x1f, 0x01
// is NULL.
std::vector<Row> read_sqlite_rows(const std::string& text) {
  std::vector<Row> rows;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\x1e', start);
    // A tail without the row mark is not a complete row and is dropped.
    if (end == std::string::npos) break;
    std::string line = text.substr(start, end - start);
    // A line break left in front of a row would otherwise become part of its first column.
    if (!line.empty() && line[0] == '\n') line.erase(0, 1);
    Row row;
    size_t a = 0;
    for (;;) {
      size_t b = line.find('\x1f', a);
      std::string v = line.substr(a, b == std::string::npos ? std::string::npos : b - a);
      Value val;
      if (v == "\x01") val.null = true; else val.text = v;
      row.push_back(val);
      // The check follows the push, so a row with no separator still gives one value, and a
      // separator at the end gives an empty last value.
      if (b == std::string::npos) break;
      a = b + 1;
    }
    rows.push_back(row);
    start = end + 1;
  }
  return rows;
}

// Maps a line of the test file to the reason why the record there is skipped.
struct Known {
  std::map<int, std::string> lines;
};

// Takes lines of the form FILE:LINE REASON, where FILE must equal the base name of the test file.
// "a.test:120 rounding" puts "rounding" under 120 when file is "a.test"; a second entry for the
// same line replaces the first.
Known read_known(const std::string& path, const std::string& file) {
  Known k;
  if (path.empty()) return k;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos || line.substr(0, colon) != file) continue;
    int at = atoi(line.c_str() + colon + 1);
    size_t sp = line.find(' ', colon);
    k.lines[at] = sp == std::string::npos ? "a known difference" : line.substr(sp + 1);
  }
  return k;
}

}  // namespace

// The blanks in w tell how many words to compare, so w must be in upper case with single blanks.
// Whole words are compared: "CREATE TABLE" does not match a text that starts with "CREATE
// TABLESPACE".
bool starts_with_words(const std::string& sql, const char* w) {
  std::string want = w;
  size_t n = 1;
  for (char c : want) n += c == ' ';
  return upper_words(sql, n) == want;
}

// An empty result means that no reason was found and the statement may be tried.
std::string unsupported_reason(const std::string& sql) {
  static const char* const kinds[] = {"DROP TABLE",   "DROP INDEX",     "DROP VIEW", "DROP TRIGGER",
                                      "CREATE TRIGGER", "REINDEX",      "REPLACE INTO", "INSERT OR"};
  for (const char* k : kinds)
    if (starts_with_words(sql, k)) return std::string(k) + " is not in the dialect";
  // AS is looked for among the first six words, as in "CREATE TEMP TABLE T AS SELECT". upper_words
  // stops at a parenthesis, so the names in a column list are not searched.
  if ((starts_with_words(sql, "CREATE TEMP TABLE") || starts_with_words(sql, "CREATE TEMPORARY TABLE")) &&
      upper_words(sql, 6).find(" AS") != std::string::npos)
    return "CREATE TABLE AS is not in the dialect";
  return "";
}

// Replaces whole words outside quotes and copies the rest unchanged. "a TEXT(20), b varchar(10), c
// INT" becomes "a VARCHAR(254), b VARCHAR(10), c INTEGER": TEXT loses its length, while VARCHAR
// keeps the one that follows.
std::string map_type_names(const std::string& sql) {
  struct Map {
    const char* name;
    const char* with_length;   // the type when a length follows
    const char* bare;          // the type without one
  } maps[] = {{"TEXT", nullptr, "VARCHAR(254)"},   {"CLOB", nullptr, "VARCHAR(254)"},
              {"STRING", nullptr, "VARCHAR(254)"}, {"VARCHAR", "VARCHAR", "VARCHAR(254)"},
              {"CHAR", "CHAR", "CHAR(1)"},         {"INT", nullptr, "INTEGER"},
              {"MEDIUMINT", nullptr, "INTEGER"},   {"TINYINT", nullptr, "SMALLINT"},
              {"BOOLEAN", nullptr, "SMALLINT"},    {"BOOL", nullptr, "SMALLINT"},
              {"BIGINT", nullptr, "NUMERIC(19)"},  {"BLOB", nullptr, "LONG BINARY"}};
  std::string out;
  size_t i = 0, n = sql.size();
  std::string prev;  // the word before (LONG VARCHAR stays)
  while (i < n) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      while (j < n && sql[j] != c) j++;
      // A quote that never closes leaves j at n: substr stops at the end of the text and i passes
      // n, which ends the loop. A doubled quote is read as two quoted texts side by side, with the
      // same result.
      out += sql.substr(i, j + 1 - i);
      i = j + 1;
      continue;
    }
    if (isalpha((unsigned char)c) || c == '_') {
      size_t j = i;
      while (j < n && (isalnum((unsigned char)sql[j]) || sql[j] == '_')) j++;
      std::string word = sql.substr(i, j - i);
      std::string up = word;
      for (char& ch : up) ch = (char)toupper((unsigned char)ch);
      const char* repl = nullptr;
      for (const Map& m : maps) {
        if (up != m.name || prev == "LONG") continue;
        size_t k = j;
        while (k < n && isspace((unsigned char)sql[k])) k++;
        bool length = k < n && sql[k] == '(';
        repl = length ? (m.with_length ? m.with_length : m.bare) : m.bare;
        // A length after a type that takes none is dropped with the type.
        if (length && !m.with_length) {
          size_t close = sql.find(')', k);
          if (close != std::string::npos) j = close + 1;
        }
        break;
      }
      out += repl ? repl : word;
      prev = up;
      i = j;
      continue;
    }
    out += c;
    i++;
  }
  return out;
}

namespace {

// The words of a statement (upper case) and its closing parentheses, with
// their places and parenthesis depths; quoted texts are skipped.
struct SqlToken {
  // Byte offsets into the statement, with end one past the word; a closing parenthesis has end
  // equal to at.
  size_t at, end;
  // A closing parenthesis carries the depth inside it, since it is stored before the depth drops.
  // In "(SELECT a)" all three tokens have depth 1, which is how a SELECT finds the parenthesis
  // that ends it.
  int depth;
  std::string word;
};

// Numbers, operators and opening parentheses leave no token, so callers must cut the original text
// by offsets and cannot rebuild it from the words.
std::vector<SqlToken> sql_tokens(const std::string& sql) {
  std::vector<SqlToken> tokens;
  int depth = 0;
  for (size_t i = 0, n = sql.size(); i < n;) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      while (j < n && sql[j] != c) j++;
      i = j + 1;
      continue;
    }
    if (c == '(') {
      depth++;
      i++;
      continue;
    }
    if (c == ')') {
      tokens.push_back({i, i, depth, ")"});
      depth--;
      i++;
      continue;
    }
    if (c == ',') {
      tokens.push_back({i, i + 1, depth, ","});
      i++;
      continue;
    }
    if (isalpha((unsigned char)c) || c == '_') {
      size_t j = i;
      while (j < n && (isalnum((unsigned char)sql[j]) || sql[j] == '_')) j++;
      std::string w = sql.substr(i, j - i);
      for (char& ch : w) ch = (char)toupper((unsigned char)ch);
      tokens.push_back({i, j, depth, w});
      i = j;
      continue;
    }
    i++;
  }
  return tokens;
}

// The end of the SELECT at token k: the place of the closing parenthesis,
// UNION or end of text that ends its query block.
size_t select_end(const std::vector<SqlToken>& t, size_t k, size_t text_end) {
  int d = t[k].depth;
  for (size_t m = k + 1; m < t.size(); m++) {
    // A nested query has a greater depth, so its closing parenthesis and its UNION do not end this
    // one.
    if (t[m].word == ")" && t[m].depth == d) return t[m].at;
    if (t[m].depth == d && (t[m].word == "UNION" || t[m].word == "EXCEPT" || t[m].word == "INTERSECT"))
      return t[m].at;
  }
  return text_end;
}

}  // namespace

// Turns the first CASE into nested IF expressions and calls itself on its pieces and on the text
// after END. Apart from blanks, "CASE x WHEN 1 THEN 2 ELSE 3 END" becomes "(IF ((x) = (1)) IS TRUE
// THEN 2 ELSE 3 ENDIF)". A CASE whose parts do not fit the expected order leaves the whole text
// passed in unchanged.
std::string rewrite_case(const std::string& sql) {
  std::vector<SqlToken> t = sql_tokens(sql);
  size_t k = 0;
  while (k < t.size() && t[k].word != "CASE") k++;
  if (k == t.size()) return sql;
  // Its END, and the WHEN, THEN and ELSE of this CASE (not of one inside it).
  int nesting = 0;
  size_t end = t.size();
  std::vector<size_t> parts;
  for (size_t m = k + 1; m < t.size(); m++) {
    const std::string& w = t[m].word;
    // An inner CASE raises the count until its own END. In "CASE WHEN a THEN CASE WHEN b THEN 1
    // END END" the inner WHEN and THEN are not collected, and the first END only brings the count
    // back to 0.
    if (w == "CASE") nesting++;
    if (w == "END") {
      if (nesting == 0) {
        end = m;
        break;
      }
      nesting--;
    }
    if (nesting == 0 && (w == "WHEN" || w == "THEN" || w == "ELSE")) parts.push_back(m);
  }
  if (end == t.size() || parts.empty() || t[parts[0]].word != "WHEN") return sql;
  auto slice = [&](size_t from, size_t to) { return rewrite_case(sql.substr(from, to - from)); };
  std::string operand = slice(t[k].end, t[parts[0]].at);
  // Text between CASE and the first WHEN makes it the form that compares one operand with each
  // WHEN value.
  bool simple = operand.find_first_not_of(" \t\r\n") != std::string::npos;
  std::string out = "(", close;
  size_t p = 0;
  for (; p + 1 < parts.size() && t[parts[p]].word == "WHEN" && t[parts[p + 1]].word == "THEN"; p += 2) {
    size_t result_end = p + 2 < parts.size() ? t[parts[p + 2]].at : t[end].at;
    std::string cond = slice(t[parts[p]].end, t[parts[p + 1]].at);
    std::string result = slice(t[parts[p + 1]].end, result_end);
    if (p) out += " ELSE ";
    // IS TRUE turns an unknown condition into false, so a comparison with NULL goes on to the ELSE
    // side as it does in CASE.
    out += simple ? "IF ((" + operand + ") = (" + cond + ")) IS TRUE THEN " : "IF (" + cond + ") IS TRUE THEN ";
    out += result;
    // Each further WHEN opens inside the ELSE of the one before, so the ends are gathered and
    // added last: two WHENs finish with " ENDIF ENDIF".
    close += " ENDIF";
  }
  if (p < parts.size()) {
    // After the WHEN and THEN pairs only one ELSE may remain, and it must be the last part.
    if (t[parts[p]].word != "ELSE" || p + 1 != parts.size()) return sql;
    out += " ELSE " + slice(t[parts[p]].end, t[end].at);
  }
  out += close + ")";
  return sql.substr(0, t[k].at) + out + rewrite_case(sql.substr(t[end].end));
}

// Wraps each item of a select list that has an IN at the list's own depth, so that it yields 1 or
// 0. "SELECT 1 IN (2)" becomes "SELECT IF 1 IN (2) THEN 1 ELSE 0 ENDIF". The places are gathered
// first and the text is changed afterwards, because the tokens hold offsets into the original.
std::string rewrite_predicate_items(const std::string& sql) {
  std::vector<SqlToken> t = sql_tokens(sql);
  struct Insert {
    size_t at;
    bool suffix;
  };
  std::vector<Insert> inserts;
  for (size_t k = 0; k < t.size(); k++) {
    if (t[k].word != "SELECT") continue;
    int d = t[k].depth;
    size_t end = select_end(t, k, sql.size());
    size_t m = k + 1;
    if (m < t.size() && (t[m].word == "DISTINCT" || t[m].word == "ALL")) m++;
    // After DISTINCT or ALL the item starts behind that word, as the IF must not come between it
    // and SELECT.
    size_t item = m < t.size() && t[m - 1].word != "SELECT" ? t[m - 1].end : t[k].end;
    bool predicate = false;
    // m goes one past the last token so that an item which runs to the end of the text is closed
    // too; the test for t.size() must come first in each condition that reads t[m].
    for (; m <= t.size(); m++) {
      bool last = m == t.size() || t[m].at >= end || (t[m].depth == d && t[m].word == "FROM");
      if (last || (t[m].depth == d && t[m].word == ",")) {
        size_t stop = last ? (m == t.size() || t[m].at > end ? end : t[m].at) : t[m].at;
        if (predicate) {
          inserts.push_back({item, false});
          inserts.push_back({stop, true});
        }
        if (last) break;
        item = t[m].end;
        predicate = false;
        continue;
      }
      if (t[m].depth == d && t[m].word == "IN") predicate = true;
    }
  }
  // Working from the back keeps the offsets still to be used valid, since an insertion moves only
  // the text behind it.
  std::sort(inserts.begin(), inserts.end(), [](const Insert& a, const Insert& b) { return a.at > b.at; });
  std::string out = sql;
  for (const Insert& in : inserts) {
    size_t at = in.at;
    // The closing words go ahead of trailing blanks and a semicolon. Looking in sql works here
    // because out still equals it before this place.
    if (in.suffix)
      while (at > 0 && (isspace((unsigned char)sql[at - 1]) || sql[at - 1] == ';')) at--;
    out.insert(at, in.suffix ? " THEN 1 ELSE 0 ENDIF" : " IF");
  }
  return out;
}

// Gives each SELECT that has no FROM of its own one that names slt_one_row. "SELECT 1 UNION SELECT
// 2;" becomes "SELECT 1 FROM slt_one_row UNION SELECT 2 FROM slt_one_row;". run_ozsql must then
// create that table and put its single row in.
std::string add_one_row_from(const std::string& sql) {
  std::vector<SqlToken> tokens = sql_tokens(sql);
  std::vector<size_t> inserts;
  for (size_t k = 0; k < tokens.size(); k++) {
    if (tokens[k].word != "SELECT") continue;
    int d = tokens[k].depth;
    bool from = false;
    size_t where = std::string::npos, end = sql.size();
    for (size_t m = k + 1; m < tokens.size(); m++) {
      const SqlToken& t = tokens[m];
      if (t.word == ")" && t.depth == d) {
        end = t.at;
        break;
      }
      // A FROM at another depth belongs to a nested query or a function call, so the outer SELECT
      // of "SELECT (SELECT a FROM t)" still counts as having none.
      if (t.depth != d) continue;
      if (t.word == "UNION" || t.word == "EXCEPT" || t.word == "INTERSECT") {
        end = t.at;
        break;
      }
      if (t.word == "FROM") from = true;
      if (where == std::string::npos &&
          (t.word == "WHERE" || t.word == "GROUP" || t.word == "HAVING" || t.word == "ORDER"))
        where = t.at;
    }
    // The FROM must stand ahead of the first WHERE, GROUP, HAVING or ORDER; without one of these
    // it goes at the end of the query block.
    if (!from) inserts.push_back(where != std::string::npos ? where : end);
  }
  std::string out = sql;
  std::sort(inserts.begin(), inserts.end());
  for (size_t k = inserts.size(); k-- > 0;) {
    size_t at = inserts[k];
    // Trailing blanks and a ';' stay after the inserted words.
    if (at == sql.size())
      while (at > 0 && (isspace((unsigned char)sql[at - 1]) || sql[at - 1] == ';')) at--;
    bool blank_before = at > 0 && isspace((unsigned char)sql[at - 1]);
    bool word_after = at < sql.size() && !isspace((unsigned char)sql[at]) && sql[at] != ')' && sql[at] != ';';
    out.insert(at, std::string(blank_before ? "" : " ") + "FROM slt_one_row" + (word_after ? " " : ""));
  }
  return out;
}

namespace {

// The records in the order of the run, with what happens to each.
enum class Plan { Run, Schema, Skip, Known, Unsupported };

void note(Report* rep, const std::string& file, int line, const std::string& text) {
  rep->lines.push_back(file + ":" + std::to_string(line) + ": " + text);
}

// The outcome of one record against its statement results.
void judge(const Record& r, const std::vector<const StatementResult*>& results, int threshold,
           std::map<std::string, std::string>* labels, const std::string& file, Report* rep,
           const std::vector<Row>** rows_out) {
  if (results.empty()) {
    rep->failed++;
    note(rep, file, r.line, "the statement did not run");
    return;
  }
  if (r.kind == RecordKind::Statement) {
    const StatementResult* bad = nullptr;
    for (const StatementResult* s : results)
      if (s->error && !bad) bad = s;
    // Passes when an error was expected and came, or was not expected and did not come.
    if (r.expect_error == (bad != nullptr)) {
      rep->passed++;
    } else {
      rep->failed++;
      note(rep, file, r.line,
           r.expect_error ? "the statement succeeded, an error was expected" : "statement failed: " + bad->message);
    }
    return;
  }
  // If the SQL of the record held several statements, the last one gives the answer.
  const StatementResult* q = results.back();
  if (q->error) {
    rep->failed++;
    note(rep, file, r.line, "query failed: " + q->message);
    return;
  }
  // Handed out before the check, so that a completed file can show the rows of a query whose
  // answer was wrong. It stays null when the query itself failed.
  if (rows_out) *rows_out = &q->rows;
  std::string why;
  if (check_query(r, q->rows, threshold, labels, &why)) {
    rep->passed++;
  } else {
    rep->failed++;
    note(rep, file, r.line, why);
  }
}

// Tables and rows last from one record to the next in the database file, but whatever belongs to a
// connection, such as a temporary table or an open transaction, ends with the record's process.
bool run_sqlite3(const std::string& path, const std::vector<Record>& records, const std::vector<Plan>& plan,
                 const Options& o, Report* rep, std::string* completed) {
  std::string file = base_name(path);
  std::string db = o.work + "/check.sqlite";
  // Test files of one run share the work folder, so the database of the file before has to go
  // first.
  unlink(db.c_str());
  int threshold = 0;
  std::map<std::string, std::string> labels;
  for (size_t i = 0; i < records.size(); i++) {
    const Record& r = records[i];
    if (plan[i] != Plan::Run) {
      if (completed) *completed += record_text(r, nullptr, threshold, false) + "\n";
      continue;
    }
    if (r.kind == RecordKind::HashThreshold) {
      // A threshold holds for the records that follow it, so it is changed in the course of the
      // loop.
      threshold = r.threshold;
      if (completed) *completed += record_text(r, nullptr, threshold, false) + "\n";
      continue;
    }
    std::string out, err;
    // The separators and the NULL mark must stay the same as those read_sqlite_rows looks for.
    int code = run_program({"sqlite3", "-batch", "-bail", "-list", "-separator", "\x1f", "-newline", "\x1e",
                            "-nullvalue", "\x01", db},
                           r.sql + "\n", o.work, &out, &err);
    if (code < 0) {
      rep->lines.push_back(err);
      return false;
    }
    StatementResult s;
    s.line = r.line;
    // Text on standard error counts as an error even when the exit status is 0.
    s.error = code != 0 || !err.empty();
    s.message = err;
    if (!s.message.empty() && s.message.back() == '\n') s.message.pop_back();
    s.query = r.kind == RecordKind::Query;
    s.rows = read_sqlite_rows(out);
    const std::vector<Row>* rows = nullptr;
    judge(r, {&s}, threshold, &labels, file, rep, &rows);
    if (completed) *completed += record_text(r, s.error ? nullptr : &s.rows, threshold, s.error) + "\n";
  }
  return true;
}

// Schema records are built before the script starts, so their tables exist for each scripted
// record, whatever its place in the file. The plan is a copy because refused records are changed
// to Skip here. The result is false only if the database could not be built or the client ended
// abnormally; failed records still give true.
bool run_ozsql(const std::string& path, const std::vector<Record>& records, std::vector<Plan> plan,
               const Options& o, Report* rep, std::string* completed) {
  std::string file = base_name(path);
  std::vector<std::string> env = {"OZSQL_PASSWORD=logic"};
  // The schema, built again without a record that the builder refuses.
  std::string db = o.work + "/logic.db";
  // SELECTs without FROM read the harness's one-row table.
  std::vector<std::string> sqls(records.size());
  bool one_row = false;
  for (size_t i = 0; i < records.size(); i++) {
    sqls[i] = records[i].sql;
    if (plan[i] != Plan::Run || records[i].kind == RecordKind::HashThreshold) continue;
    // This step is compared by itself, as it alone tells whether slt_one_row is needed.
    std::string from = add_one_row_from(records[i].sql);
    if (from != records[i].sql) one_row = true;
    sqls[i] = rewrite_case(rewrite_predicate_items(from));
    if (sqls[i] != records[i].sql) rep->respelled++;
  }
  // Each pass ends the loop, gives up, or takes one record out of the schema, so there is at most
  // one pass more than there are schema records.
  for (;;) {
    std::string schema = one_row ? "CREATE TABLE slt_one_row (x INTEGER)\n;\n" : "";
    std::map<int, size_t> schema_lines;  // schema line -> record
    int line = one_row ? 3 : 1;
    for (size_t i = 0; i < records.size(); i++) {
      if (plan[i] != Plan::Schema) continue;
      std::string sql = starts_with_words(records[i].sql, "CREATE TABLE") ? map_type_names(records[i].sql)
                                                                          : records[i].sql;
      schema_lines[line] = i;
      schema += sql + "\n;\n";
      for (char c : sql) line += c == '\n';
      line += 2;
    }
    unlink(db.c_str());
    write_file(o.work + "/schema.sql", schema);
    std::string out, err;
    int code = run_program({o.mk, "--dba", "logic", db, o.work + "/schema.sql"}, "", o.work, &out, &err, env);
    if (code == 0) break;
    size_t at = err.find("(line ");
    auto it = at == std::string::npos ? schema_lines.end() : schema_lines.find(atoi(err.c_str() + at + 6));
    // Only status 3 with the first line of a known record counts as a refused statement. With
    // anything else there is no record to take out, and another pass would end the same way.
    if (code != 3 || it == schema_lines.end()) {
      rep->lines.push_back(file + ": the database could not be built: " + err);
      return false;
    }
    // The refused record fails; the others are built without it.
    rep->failed++;
    std::string why = err.substr(err.find(':', err.find("(line ")) + 1);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    note(rep, file, records[it->second].line, "the builder refused the statement:" + why);
    // Skip keeps the record out of the next pass and out of the script, so its failure is counted
    // once.
    plan[it->second] = Plan::Skip;
  }
  for (size_t i = 0; i < records.size(); i++)
    if (plan[i] == Plan::Schema) {
      rep->rewritten++;
      // A schema record has no result of its own in the output, so its acceptance by the builder
      // decides it.
      rep->passed += records[i].expect_error ? 0 : 1;
      if (records[i].expect_error) {
        rep->failed++;
        note(rep, file, records[i].line, "the statement succeeded in the schema, an error was expected");
      }
    }
  // The script: each record's SQL, ended by a line with ';'.
  std::string script = one_row ? "INSERT INTO slt_one_row VALUES (1)\n;\n" : "";
  // The first and last script line of each record; records that are not sent keep {0, 0}.
  std::vector<std::pair<int, int>> range(records.size(), {0, 0});
  int line = one_row ? 3 : 1;
  for (size_t i = 0; i < records.size(); i++) {
    if (plan[i] != Plan::Run || records[i].kind == RecordKind::HashThreshold) continue;
    std::string sql = sqls[i];
    if (o.temporary && starts_with_words(sql, "CREATE TABLE")) {
      std::string mapped = map_type_names(sql);
      // CREATE TABLE name ... -> DECLARE LOCAL TEMPORARY TABLE name ... ON COMMIT PRESERVE ROWS
      size_t p = mapped.find_first_not_of(" \t\n");
      p += 6;  // CREATE
      // The two steps pass the 6 letters of CREATE and the 5 of TABLE, which the check above has
      // shown to be the first words. "create table t(a int);" ends as "DECLARE LOCAL TEMPORARY
      // TABLE t(a INTEGER) ON COMMIT PRESERVE ROWS".
      p = mapped.find_first_not_of(" \t\n", p) + 5;  // TABLE
      std::string rest = mapped.substr(p);
      while (!rest.empty() && (rest.back() == ';' || isspace((unsigned char)rest.back()))) rest.pop_back();
      sql = "DECLARE LOCAL TEMPORARY TABLE" + rest + " ON COMMIT PRESERVE ROWS";
      rep->respelled++;
    }
    range[i] = {line, 0};
    script += sql + "\n;\n";
    for (char c : sql) line += c == '\n';
    line += 2;
    range[i].second = line - 1;
  }
  write_file(o.work + "/script.sql", script);
  std::string out, err;
  int code = run_program({o.cli, "--format", "machine", "--user", "logic", db, o.work + "/script.sql"}, "",
                         o.work, &out, &err, env);
  // Status 1 is let through so that errors in the output are judged record by record.
  if (code != 0 && code != 1) {
    rep->lines.push_back(file + ": ozsqlcli ended with status " + std::to_string(code) + ": " + err);
    return false;
  }
  std::vector<StatementResult> results = read_machine_output(out);
  int threshold = 0;
  std::map<std::string, std::string> labels;
  size_t next = 0;
  for (size_t i = 0; i < records.size(); i++) {
    const Record& r = records[i];
    if (r.kind == RecordKind::HashThreshold && plan[i] == Plan::Run) threshold = r.threshold;
    if (plan[i] != Plan::Run || r.kind == RecordKind::HashThreshold) {
      if (completed) *completed += record_text(r, nullptr, threshold, false) + "\n";
      continue;
    }
    std::vector<const StatementResult*> mine;
    while (next < results.size() && results[next].line <= range[i].second) {
      if (results[next].line >= range[i].first) mine.push_back(&results[next]);
      next++;
    }
    const std::vector<Row>* rows = nullptr;
    int failed_before = rep->failed;
    judge(r, mine, threshold, &labels, file, rep, &rows);
    // A failed query that still gave rows had a wrong answer, so it is not written as an error.
    if (completed) *completed += record_text(r, rows, threshold, rep->failed > failed_before && !rows) + "\n";
  }
  return true;
}

}  // namespace

bool run_file(const std::string& path, const Options& o, Report* rep) {
  bool ok = false;
  std::string text = read_file(path, &ok);
  if (!ok) {
    rep->lines.push_back(path + ": cannot be read");
    return false;
  }
  std::vector<Record> records;
  std::string error;
  if (!parse_file(text, &records, &error)) {
    rep->lines.push_back(path + ": " + error);
    return false;
  }
  std::string file = base_name(path);
  Known known = read_known(o.known, file);
  std::string engine = o.use_sqlite3 ? "sqlite" : o.engine;
  // Gets exactly one entry for each record, since the runners use the same index for both lists;
  // each branch below must push before it continues.
  std::vector<Plan> plan;
  for (size_t i = 0; i < records.size(); i++) {
    const Record& r = records[i];
    if (rep->halted) {
      plan.push_back(Plan::Skip);
      if (r.kind == RecordKind::Statement || r.kind == RecordKind::Query) rep->skipped++;
      continue;
    }
    // Tested ahead of the halt, so a halt meant for another engine does not stop this run.
    if (!record_applies(r, engine)) {
      plan.push_back(Plan::Skip);
      if (r.kind == RecordKind::Statement || r.kind == RecordKind::Query) rep->skipped++;
      continue;
    }
    if (r.kind == RecordKind::Halt) {
      rep->halted = true;
      plan.push_back(Plan::Skip);
      note(rep, file, r.line, "halt: the rest of the file is skipped");
      continue;
    }
    auto k = known.lines.find(r.line);
    // An entry in the list may name the record's line or the line just above its SQL.
    if (k == known.lines.end()) k = known.lines.find(r.sql_line - 1);
    if (!o.use_sqlite3 && k != known.lines.end()) {
      plan.push_back(Plan::Known);
      rep->known++;
      rep->skipped++;
      if (o.verbose) note(rep, file, r.line, "skipped: " + k->second);
      continue;
    }
    std::string why = o.use_sqlite3 ? "" : unsupported_reason(r.sql);
    if (r.kind == RecordKind::Statement && !why.empty()) {
      plan.push_back(Plan::Unsupported);
      rep->unsupported++;
      rep->skipped++;
      if (o.verbose) note(rep, file, r.line, "skipped: " + why);
      continue;
    }
    // With temporary tables a CREATE TABLE stays in the script, because a declared table lives
    // only in the connection that declares it. Indexes and views would have to go into the schema,
    // where that table is absent, so they are skipped below.
    bool schema = !o.use_sqlite3 && r.kind == RecordKind::Statement &&
                  ((!o.temporary && starts_with_words(r.sql, "CREATE TABLE")) ||
                   starts_with_words(r.sql, "CREATE INDEX") || starts_with_words(r.sql, "CREATE UNIQUE INDEX") ||
                   starts_with_words(r.sql, "CREATE VIEW"));
    if (schema && o.temporary) {
      plan.push_back(Plan::Unsupported);
      rep->unsupported++;
      rep->skipped++;
      if (o.verbose) note(rep, file, r.line, "skipped: no index or view over a declared temporary table");
      continue;
    }
    plan.push_back(schema ? Plan::Schema : Plan::Run);
  }
  mkdir(o.work.c_str(), 0755);
  std::string completed;
  bool done = o.use_sqlite3 ? run_sqlite3(path, records, plan, o, rep, o.complete.empty() ? nullptr : &completed)
                            : run_ozsql(path, records, plan, o, rep, o.complete.empty() ? nullptr : &completed);
  // A run that stopped early leaves the output file untouched, as its text would lack records.
  if (done && !o.complete.empty()) write_file(o.complete, completed);
  return done;
}

}  // namespace slt
