// SQL logic test files: their records, the printed form of result values,
// the sort modes, the hash of a result and the check of a result against
// the record's expectation.
//
// A file is a series of records separated by blank lines; '#' starts a
// comment line.  Records:
//   statement ok | statement error        then the SQL (up to the blank line)
//   query <types> [nosort|rowsort|valuesort] [label]
//                                         then the SQL, a line "----" and the
//                                         expected values, one per line, or
//                                         "N values hashing to H"
//   hash-threshold N                      results of more than N values are
//                                         compared by their hash (0: never)
//   halt                                  the rest of the file is not read
// Any record may be preceded by "skipif ENGINE" and "onlyif ENGINE" lines
// (a '#' and a comment may follow the engine's name).
//
// Values are printed as the type letter of their column says: I an integer
// (a number with a fraction is cut toward zero, a text gives its leading
// number or 0), R a number with three decimals, T the text as it stands;
// NULL prints as "NULL" and an empty text as "(empty)".  The hash is the MD5 of the printed values, each
// followed by a newline, after sorting, in lower-case hexadecimal.
#pragma once
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace slt {

enum class RecordKind { Statement, Query, HashThreshold, Halt };

struct Condition {
  bool only = false;        // onlyif (else skipif)
  std::string engine;
};

struct Record {
  RecordKind kind = RecordKind::Statement;
  int line = 0;             // of the record's first line (a condition's, when it has one)
  int sql_line = 0;         // of the SQL's first line
  std::vector<Condition> conditions;
  std::string comment;           // the '#' lines just before the record, kept for rewriting
  bool expect_error = false;     // statement error
  std::string sql;
  std::string types;             // query: one letter per column
  std::string sort = "nosort";
  std::string label;
  bool hashed = false;           // expected as "N values hashing to H"
  size_t hash_count = 0;
  std::string hash;
  std::vector<std::string> expected;
  int threshold = 0;             // hash-threshold
};

// The records of a file's text; false with the reason (its line) for a
// record that can not be read.
bool parse_file(const std::string& text, std::vector<Record>* out, std::string* error);
// Whether the record runs on the named engine (its skipif and onlyif lines).
bool record_applies(const Record& r, const std::string& engine);

// One result value as an engine gave it: null, or its text.
struct Value {
  bool null = false;
  std::string text;
};
typedef std::vector<Value> Row;

std::string format_value(const Value& v, char type);
// The printed values of the rows (type letters per column; a missing letter
// prints as T), sorted by the sort mode: rowsort sorts the rows (compared
// value by value as texts), valuesort every value on its own.
std::vector<std::string> printed_values(const std::vector<Row>& rows, const std::string& types,
                                        const std::string& sort);
// The MD5 of the values, each followed by a newline.
std::string hash_values(const std::vector<std::string>& values);
std::string md5_hex(const std::string& bytes);

// The check of a query's result: true when it matches.  `labels` keeps the
// hash of the first result of each label: a later query of the label must
// give the same.  The reason of a mismatch goes to `why`.
bool check_query(const Record& r, const std::vector<Row>& rows, int threshold,
                 std::map<std::string, std::string>* labels, std::string* why);
// The record with its actual result in place of the expectation, in the
// file format (values listed, or hashed past the threshold); without rows
// the record keeps its expectation, or has none when it failed.
std::string record_text(const Record& r, const std::vector<Row>* rows, int threshold, bool failed);

}  // namespace slt
