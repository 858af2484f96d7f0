// Running a file of SQL logic test records: through ozsqlcli against a fresh
// database that ozsqlmk builds, or through the sqlite3 program to check the
// expected results.
//
// Our engine's name for skipif and onlyif is "ozsql"; through sqlite3 it is
// "sqlite".
//
// Before a run through ozsqlcli, the file's CREATE TABLE, CREATE INDEX and
// CREATE VIEW records go to the builder's schema (each counted as
// rewritten; a record that the builder refuses fails and the rest are built
// without it).  With `temporary`, CREATE TABLE runs in place as DECLARE
// LOCAL TEMPORARY TABLE ... ON COMMIT PRESERVE ROWS instead, and CREATE
// INDEX and CREATE VIEW records skip.  Type names that the engine's dialect
// lacks are written as these types (whole words, any letter case):
//   TEXT, CLOB, STRING           VARCHAR(254)
//   VARCHAR, CHAR without length VARCHAR(254), CHAR(1)
//   INT, MEDIUMINT               INTEGER
//   TINYINT, BOOLEAN, BOOL       SMALLINT
//   BIGINT                       NUMERIC(19)
//   BLOB                         LONG BINARY
// Records whose statement the dialect lacks skip, counted with the reason:
// DROP TABLE, DROP INDEX, DROP VIEW, DROP TRIGGER, CREATE TRIGGER, REINDEX,
// REPLACE INTO, INSERT OR ..., CREATE TEMP(ORARY) TABLE AS.
//
// A SELECT without FROM (the dialect requires one), at any depth, reads
// FROM a one-row table of the harness's own ("slt_one_row", built into the
// schema with its row inserted first), counted as rewritten.
//
// A CASE expression (the dialect has IF ... THEN ... ELSE ... ENDIF, whose
// NULL condition gives NULL) is written as nested IF expressions whose
// conditions are tested IS TRUE, so that an unknown WHEN goes on to the
// next as in CASE: CASE WHEN c THEN r ... ELSE e END gives
// (IF (c) IS TRUE THEN r ELSE ... ELSE e ENDIF ...), and CASE x WHEN v
// tests ((x) = (v)) IS TRUE; counted as rewritten.
//
// A select item that is an IN predicate (the dialect's select items are
// expressions) is written IF item THEN 1 ELSE 0 ENDIF: 1, 0, or NULL for an
// unknown result; counted as rewritten.
//
// A list of known differences (one "FILE:LINE reason" a line, FILE the
// test file's base name, '#' comments) skips the records it names, counted
// with their reasons.
#pragma once
#include <string>
#include <vector>

#include "slt.h"

namespace slt {

struct Options {
  std::string engine = "ozsql";   // the name skipif and onlyif compare with
  bool use_sqlite3 = false;
  bool temporary = false;
  bool verbose = false;
  std::string cli;                // ozsqlcli, ozsqlmk (paths)
  std::string mk;
  std::string work;               // a folder for the database and the scripts
  std::string known;              // the list of known differences, or empty
  std::string complete;           // write the file with the actual results here
};

struct Report {
  int passed = 0, failed = 0, skipped = 0, unsupported = 0, known = 0;
  int rewritten = 0;    // CREATE records built into the schema
  int respelled = 0;    // records run in the dialect's spelling (CASE, FROM, temporary tables)
  bool halted = false;
  std::vector<std::string> lines;   // failures and notes, "FILE:LINE: ..."
};

// Runs the file's records; false (with the reason in the report) when the
// file can not be read or the tools can not run.
bool run_file(const std::string& path, const Options& options, Report* report);

// The statement of a CREATE TABLE with its types mapped by the table above.
std::string map_type_names(const std::string& sql);
// Whether the SQL starts with the words (letter case and blanks ignored).
bool starts_with_words(const std::string& sql, const char* words);
// The statement with FROM slt_one_row added to each SELECT that has no
// FROM; the same text when none lacks one.
std::string add_one_row_from(const std::string& sql);
// The statement with its IN predicates among select items as IF expressions.
std::string rewrite_predicate_items(const std::string& sql);
// The statement with its CASE expressions written as IF expressions.
std::string rewrite_case(const std::string& sql);
// The reason a statement the dialect lacks is skipped, or empty.
std::string unsupported_reason(const std::string& sql);

}  // namespace slt
