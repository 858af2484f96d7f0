// ozsqlcli's script runner and output formats.
#include "cli.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace ozc {

namespace {

// Runs SQL script statements through a client connection and prints their results, either as a
// text table or as line records for a program to read. ScriptRunner::run sends a SELECT to
// run_query and other text to run_other, then has after commit or roll back; finish ends the
// transaction when the whole script is one. The outcome gathers in failed_ and stopped_. run does
// not test stopped_ itself, so its caller has to look before going on, and calls finish after the
// last statement.
const char kCursor[] = "OZSQLCLI";

// The width of a result column's text host variable.
uint16_t text_width(uint16_t type, uint16_t length) {
  switch (type) {
    case SQLDA_CODE_VARCHAR:
    case SQLDA_CODE_FIXCHAR:
    case SQLDA_CODE_STRING:
    case SQLDA_CODE_BINARY:
      // One more than the column's length, up to the cap: 10 gives 11, and 32766 or more gives
      // 32767.
      return (uint16_t)(length < 32766 ? length + 1 : 32767);
    case SQLDA_CODE_LONG_VARCHAR:
    case SQLDA_CODE_LONG_BINARY:
      return 32767;
    default:
      return 64;                              // numbers, dates and times as text
  }
}

std::string join_args(const std::vector<std::string>& args, const char* sep) {
  std::string s;
  for (size_t i = 0; i < args.size(); i++) s += (i ? sep : "") + args[i];
  return s;
}

}  // namespace

// Zero is caught early, so negative zero prints as 0 as well. After the sign is taken off, only
// infinity exceeds the largest float.
std::string float_text(float x) {
  if (x != x) return "NaN";
  if (x == 0) return "0";
  std::string sign = x < 0 ? "-" : "";
  if (x < 0) x = -x;
  if (x > 3.402823466e+38f) return sign + "Infinity";
  // The fewest significant digits (at most 9) that read back as x.
  char e[32];
  // p counts the digits after the point, so the loop tries 1 to 9 significant digits; nine are
  // enough for every float, so the last try always reads back.
  for (int p = 0; p < 9; p++) {
    snprintf(e, sizeof e, "%.*e", p, (double)x);
    if (strtof(e, nullptr) == x) break;
  }
  std::string digits;
  const char* c = e;
  for (; *c && *c != 'e'; c++)
    if (*c >= '0' && *c <= '9') digits += *c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The printed exponent belongs to d.ddd, so moving the point before the first digit adds one:
  // 12.5 prints as 1.25e+01, giving digits 125 and E 2.
  int E = (*c == 'e' ? atoi(c + 1) : 0) + 1;  // the value is 0.digits x 10^E
  int count = (int)digits.size();
  // Very small values take an exponent, turned back to the d.ddd form: 0.0000015 has E -5 and
  // gives 1.5E-6, while 0.00001 has E -4 and is written out as .00001.
  if (E < -4) {
    std::string out = sign + digits[0] + '.' + digits.substr(1) + 'E' + std::to_string(E - 1);
    return out;
  }
  if (E <= 0) return sign + '.' + std::string((size_t)-E, '0') + digits;
  // Whole numbers are filled up with zeros and never take an exponent: 1500 has digits 15 and E 4,
  // so two zeros follow.
  if (count <= E) return sign + digits + std::string((size_t)(E - count), '0');
  return sign + digits.substr(0, (size_t)E) + '.' + digits.substr((size_t)E);
}

// Keeps a value on one output line. The backslash is doubled as well, so a reader can tell a real
// line break from a backslash followed by n in the data.
std::string machine_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

// Both row arguments must have the same shape, with one entry per column in each row. Widths are
// counted in bytes, and a null counts as the four of NULL. Without rows the heading, the rule and
// (0 rows) still appear.
std::string format_table(const std::vector<Column>& columns, const std::vector<std::vector<std::string>>& rows,
                         const std::vector<std::vector<bool>>& nulls) {
  size_t k = columns.size();
  std::vector<size_t> width(k);
  for (size_t c = 0; c < k; c++) width[c] = columns[c].name.size();
  for (size_t r = 0; r < rows.size(); r++)
    for (size_t c = 0; c < k; c++) width[c] = std::max(width[c], nulls[r][c] ? 4 : rows[r][c].size());
  std::string out;
  auto line = [&](const std::vector<std::string>& cells) {
    std::string l;
    for (size_t c = 0; c < k; c++) {
      l += cells[c];
      // The last column gets no padding, so lines do not end in blanks.
      if (c + 1 < k) l += std::string(width[c] - cells[c].size(), ' ') + " | ";
    }
    out += l + "\n";
  };
  std::vector<std::string> names;
  for (const Column& col : columns) names.push_back(col.name);
  line(names);
  std::string rule;
  for (size_t c = 0; c < k; c++) rule += std::string(width[c], '-') + (c + 1 < k ? "-+-" : "");
  out += rule + "\n";
  for (size_t r = 0; r < rows.size(); r++) {
    std::vector<std::string> cells;
    for (size_t c = 0; c < k; c++) cells.push_back(nulls[r][c] ? "NULL" : rows[r][c]);
    line(cells);
  }
  out += '(' + std::to_string(rows.size()) + (rows.size() == 1 ? " row)\n" : " rows)\n");
  return out;
}

// Does nothing for a reply without error, unless it is a warning and warnings are wanted, so
// callers can pass it every reply.
void ScriptRunner::report(const ScriptStatement& s, const Reply& r) {
  if (!r.error() && !(r.warning() && options_.warnings)) return;
  std::string text = "ozsqlcli: line " + std::to_string(s.line) + ": " + (r.error() ? "error " : "warning ") +
                     "SQLCODE " + std::to_string(r.sqlcode) + ", SQLSTATE " + r.sqlstate;
  // For this state the row count slot is read as a character position.
  if (r.sqlstate == "42W04") text += ", at character " + std::to_string(r.count[SQLCA_ERRD_ROWS]);
  if (!r.args.empty()) text += ": " + join_args(r.args, ", ");
  fprintf(err_, "%s\n", text.c_str());
  if (options_.machine)
    fprintf(out_, "@%s %d %s %s\n", r.error() ? "error" : "warning", (int)r.sqlcode, r.sqlstate.c_str(),
            machine_escape(join_args(r.args, "|")).c_str());
}

// Settles the transaction after a statement and answers whether its work stands. In
// one-transaction mode a failure undoes everything so far and stops the script whatever
// stop_on_error says, while a success stays uncommitted until finish.
bool ScriptRunner::after(bool ok) {
  if (!ok) failed_ = true;
  if (options_.one_transaction) {
    if (!ok) {
      client_->rollback();
      stopped_ = true;
    }
    return ok;
  }
  if (ok) {
    Reply c = client_->commit();
    // A statement that ran well can still fail at its commit; the answer then turns false, and run
    // prints no count for it.
    if (c.error()) {
      failed_ = true;
      report(current_, c);
      client_->rollback();
      if (options_.stop_on_error) stopped_ = true;
      return false;
    }
    return true;
  }
  client_->rollback();
  if (options_.stop_on_error) stopped_ = true;
  return false;
}

bool ScriptRunner::run(const ScriptStatement& s) {
  // after has no statement argument and takes the line for a failed commit from here, so this must
  // be set before it is called.
  current_ = s;
  if (options_.machine) fprintf(out_, "@statement %d\n", s.line);
  int32_t count = -1;
  // The first word alone decides: other text goes to execute_immediate, and no rows are fetched
  // for it.
  bool query = first_word(s.text) == "SELECT";
  bool ok = query ? run_query(s) : run_other(s, &count);
  // A statement's count is printed once it is committed.
  ok = after(ok);
  if (ok && !query) {
    if (options_.machine) {
      fprintf(out_, "@ok %d\n", (int)count);
    } else {
      std::string w = first_word(s.text);
      if (w == "INSERT" || w == "UPDATE" || w == "DELETE")
        fprintf(out_, "(%d %s affected)\n", (int)count, count == 1 ? "row" : "rows");
    }
  }
  fflush(out_);
  fflush(err_);
  return ok;
}

bool ScriptRunner::run_other(const ScriptStatement& s, int32_t* count) {
  Reply r = client_->execute_immediate(s.text);
  report(s, r);
  if (r.error()) return false;
  *count = r.count[SQLCA_ERRD_ROWS];
  return true;
}

// Prepares, describes, opens, fetches in blocks, closes and drops. Once prepared, the statement is
// dropped on every way out, including the early returns.
bool ScriptRunner::run_query(const ScriptStatement& s) {
  uint16_t number = 0;
  Reply r = client_->prepare(s.text, &number);
  report(s, r);
  if (r.error()) return false;
  Descriptor d(32);
  r = client_->describe(number, &d);
  report(s, r);
  if (r.error()) {
    client_->drop(number);
    return false;
  }
  std::vector<Column> columns;
  std::vector<uint16_t> widths;
  size_t row_bytes = 0;
  for (uint16_t c = 0; c < d.used(); c++) {
    Column col;
    col.name = d.name(c);
    col.type = (uint16_t)(d.type(c) | (d.nullable(c) ? 1 : 0));
    columns.push_back(col);
    widths.push_back(text_width(d.type(c), d.length(c)));
    row_bytes += widths.back();
  }
  uint16_t k = (uint16_t)columns.size();
  // Rows per fetch, from 1 to 64, chosen to keep the buffers near 262144 bytes: three 64-byte
  // columns would allow 1365 and get 64, one long column of 32767 gets 8. The inner test avoids
  // dividing by zero when there are no columns.
  uint16_t block = (uint16_t)std::max<size_t>(1, std::min<size_t>(64, 262144 / (row_bytes ? row_bytes : 1)));
  Descriptor rows_area((uint16_t)(k ? k * block : 1));
  // Floats come as their four bytes, so that they print with their own
  // digits; every other value comes as the engine's text.
  std::vector<bool> floats(k);
  for (uint16_t c = 0; c < k; c++) floats[c] = d.type(c) == SQLDA_CODE_FLOAT;
  for (uint16_t b = 0; b < block; b++)
    for (uint16_t c = 0; c < k; c++) {
      // Variables lie row after row: with 3 columns, row 2 and column 1 use element 7. The reading
      // loop below relies on the same formula.
      if (floats[c]) rows_area.bind_float((uint16_t)(b * k + c));
      else rows_area.bind_text((uint16_t)(b * k + c), widths[c]);
    }
  rows_area.set_used((uint16_t)(k * block));
  r = client_->open(kCursor, number, nullptr);
  report(s, r);
  if (r.error()) {
    client_->drop(number);
    return false;
  }
  if (options_.machine) {
    fprintf(out_, "@columns %u\n", k);
    for (const Column& col : columns) fprintf(out_, "@column %u %s\n", col.type, col.name.c_str());
  }
  // Filled only for the table, whose widths depend on every row; machine output is written as the
  // rows arrive.
  std::vector<std::vector<std::string>> values;
  std::vector<std::vector<bool>> nulls;
  bool ok = true;
  for (;;) {
    r = client_->fetch(kCursor, &rows_area, block);
    if (r.error()) {
      report(s, r);
      ok = false;
      // Leaves the loop rather than the method, so the cursor is still closed and the statement
      // dropped.
      break;
    }
    if (r.no_row()) break;
    if (r.warning()) report(s, r);
    uint32_t got = block > 1 ? (uint32_t)r.count[SQLCA_ERRD_ROWS] : 1;
    // Keeps the element index inside rows_area whatever count the reply carries.
    if (got > block) got = block;
    for (uint32_t b = 0; b < got; b++) {
      std::vector<std::string> row;
      std::vector<bool> null_row;
      for (uint16_t c = 0; c < k; c++) {
        uint16_t e = (uint16_t)(b * k + c);
        // A null still takes an empty place, so values and columns stay aligned; null_row tells it
        // from an empty text.
        if (rows_area.is_null(e)) row.push_back("");
        else row.push_back(floats[c] ? float_text(rows_area.float_value(e)) : rows_area.text(e));
        null_row.push_back(rows_area.is_null(e));
      }
      if (options_.machine) {
        fprintf(out_, "@row\n");
        for (uint16_t c = 0; c < k; c++) {
          if (null_row[c]) fprintf(out_, "n %u\n", columns[c].type);
          else fprintf(out_, "v %u %s\n", columns[c].type, machine_escape(row[c]).c_str());
        }
      } else {
        values.push_back(row);
        nulls.push_back(null_row);
      }
    }
    // A short block is the last one and saves a further fetch. With a block of 1 this never holds,
    // and the loop ends on no_row or an error.
    if (got < block) break;
  }
  client_->close(kCursor);
  client_->drop(number);
  // After a failed fetch no table is printed; in machine mode the rows already written stay, and
  // the absent @end shows that the result is incomplete.
  if (!ok) return false;
  if (options_.machine) {
    fprintf(out_, "@end\n");
  } else {
    fputs(format_table(columns, values, nulls).c_str(), out_);
  }
  return true;
}

void ScriptRunner::finish() {
  // Statements committed one by one leave nothing to do here, and a stopped transaction was
  // already rolled back by after.
  if (!options_.one_transaction || stopped_) return;
  Reply c = failed_ ? client_->rollback() : client_->commit();
  if (c.error()) {
    failed_ = true;
    // No single statement caused this, so an empty one is passed.
    report(ScriptStatement(), c);
  }
}

}  // namespace ozc
