// ozsqlcli's script runner and its two output formats.
//
// Each statement of the script runs on its own: a query (its first word is
// SELECT) by prepare, describe, open and block fetch, every other statement
// by execute immediate.  After each statement that succeeded the runner
// commits, after one that failed it rolls back; with one_transaction it
// commits only at the end and the first failure rolls back and ends the
// script.  With stop_on_error the first failure ends the script.
//
// Table format (standard output): a query prints its column names, a rule
// and its rows, values left-aligned and NULL shown as NULL, then "(N rows)";
// INSERT, UPDATE and DELETE print "(N rows affected)"; a float (REAL,
// FLOAT) column shows the fewest digits that read back the same float, every
// other value the engine's text (both formats).  Warnings and errors
// go to standard error: "ozsqlcli: line L: error SQLCODE c, SQLSTATE s:
// arguments", a syntax error with "at character N" (its offset in the
// statement).
//
// Machine format (standard output only), one item a line:
//   @statement LINE        a statement begins (its first line in the script)
//   @columns N             a query's columns follow:
//   @column CODE NAME        the client type code (bit 0: may be NULL), name
//   @row                   a row's values follow, one a line:
//   v CODE TEXT              a value as text (\n, \r, \t and \\ escaped)
//   n CODE                   a NULL
//   @end                   the query's rows were all fetched
//   @ok COUNT              a statement succeeded (its row count)
//   @warning CODE STATE ARGS  a statement's warning (with --warnings only)
//   @error CODE STATE ARGS  the statement failed (ARGS joined by '|')
#pragma once
#include <stdio.h>

#include <string>
#include <vector>

#include "client/dbclient.h"
#include "client/stmtsplit.h"

namespace ozc {

struct RunOptions {
  bool machine = false;
  bool stop_on_error = false;
  bool one_transaction = false;
  bool warnings = false;  // report warnings too (the engine's own, such as a plan's work table, included)
};

struct Column {
  std::string name;
  uint16_t type = 0;      // client code with bit 0
};

// The table of a query's result as ozsqlcli prints it.
std::string format_table(const std::vector<Column>& columns, const std::vector<std::vector<std::string>>& rows,
                         const std::vector<std::vector<bool>>& nulls);
// A float's text: the fewest significant digits that read back as the same
// float, written as the engine writes numbers (1234.5, .001, 0; 1.5E-7 below
// 10^-5).
std::string float_text(float x);
// A value's text in the machine format.
std::string machine_escape(const std::string& text);

class ScriptRunner {
 public:
  ScriptRunner(Client* client, const RunOptions& options, FILE* out, FILE* err)
      : client_(client), options_(options), out_(out), err_(err) {}
  // Runs one statement: false when it failed.
  bool run(const ScriptStatement& statement);
  // The end of the script: the one transaction committed (or rolled back
  // after a failure).
  void finish();
  bool failed() const { return failed_; }
  // True when the script is to stop (stop_on_error, one_transaction).
  bool stopped() const { return stopped_; }

 private:
  bool run_query(const ScriptStatement& s);
  bool run_other(const ScriptStatement& s, int32_t* count);
  void report(const ScriptStatement& s, const Reply& r);
  // The commit or roll back after a statement: whether it stands.
  bool after(bool ok);
  ScriptStatement current_;
  Client* client_;
  RunOptions options_;
  FILE* out_;
  FILE* err_;
  bool failed_ = false;
  bool stopped_ = false;
};

}  // namespace ozc
