// Every built-in function beside the sqlite3 program's own function where
// it has one, through a table that maps our call to its expression (log is
// ln, lcase lower, locate instr, ascii unicode, ceiling ceil ...).  sqlite3
// keeps 64-bit integers and compares texts by their bytes, so the cases stay
// within 32 bits and use texts whose case does not matter.
//
// Functions with no peer in sqlite3 (checked by their own tests and, for
// the dates, against Python's datetime): similar, years, hours of one date,
// now, number, explanation, plan, traceback, orlenzsql, transactsql,
// sqldialect, estimate, estimatesource, indexestimate, experienceestimate,
// osql_state.
#include <math.h>
#include <stdlib.h>

#include <functional>

#include "engine/values/exprbind.h"
#include "engine/values/fnaggr.h"
#include "engine/values/fndate.h"
#include "fntest.h"

namespace {

// Computes each function's result with our evaluators, has sqlite3 compute an equivalent
// expression, and compares the two texts. The helpers turn aggregates and date values into
// strings, so that each case becomes one row of a table: the name, our text and the SQL. All our
// results are computed while the table is built; only then does one sqlite3 run answer every
// expression, and the answers are matched to the rows by position.
class PeerFunctions : public fnt::FunctionTest {
 protected:
  // An aggregate over a row stream, driven as the grouping code does.
  std::string aggregate(const Signature* list, uint16_t code, const std::vector<Value*>& rows) {
    // A long varchar leaf gets the full declared length of 32767, and other types need no size
    // here.
    Value* x = leaf(code, code == TYPE_LONG_VARCHAR ? 32767 : 0);
    // No statement context is used, and the final 1 forbids folding, so the node stays an
    // aggregate that can be driven.
    Value* node = keep(expr_function(nullptr, &x, 1, list, 1));
    Value* target = node;
    // An average is a quotient whose two operands each hold an aggregate, so the quotient itself
    // cannot take rows.
    if (node->slot_count == 2) {  // avg: the sum and count below
      for (int i = 0; i < 2; i++) {
        Value* part = node->slots[i].arg;
        // Goes down through conversion nodes to the aggregate. The evaluator has to be tested
        // because the aggregates also have one slot, and a walk guided by the slot count alone
        // would run past them to the leaf.
        while (part->slot_count == 1 && part->eval != fagg_count && part->eval != fagg_sum_decimal &&
               part->eval != fagg_sum_double)
          part = part->slots[0].arg;
        // Each part makes its own pass over the same rows. Both read the one leaf, which run()
        // sets again from the first row, so the order of the passes does not matter.
        run(part, x, rows);
      }
      // The quotient sits above the nodes that were driven and must be computed again from them.
      // For 1, NULL, 2 it divides 3 by 2.
      val_invalidate(node);
      return show(val_eval(node));
    }
    run(target, x, rows);
    return show(target);
  }
  void run(Value* node, Value* x, const std::vector<Value*>& rows) {
    // Drops any earlier result, so that the first row finds the node invalid and begins a group.
    type_clear(node);
    for (Value* row : rows) {
      val_invalidate(x);
      if (row) type_assign(x, row);
      // Marked valid for a NULL row too, where nothing was assigned and the leaf stands for NULL.
      x->state |= VAL_VALID;
      node->node &= (uint8_t)~NODE_AGGREGATE;
      // Begins the group. This happens even when the first row is NULL, so a group of only NULLs
      // still has its starting result.
      if (!(node->state & VAL_VALID)) node->eval(node);
      // Takes the row in unless its argument is NULL. The node must have an argument, because slot
      // 0 is read without a check.
      if (!(val_eval(node->slots[0].arg)->state & VAL_NULL)) node->eval(node);
    }
    // Without any row the loop never evaluates the node, so the result of an empty group is made
    // here.
    if (!(node->state & VAL_VALID)) node->eval(node);
  }
  // Prints a moment down to its seconds in the layout of sqlite3's datetime(), for cases that move
  // a date and must keep the 30 seconds of the test moment.
  std::string ymd_of(Value* v) {
    Timestamp t;
    fdate_timestamp(v, &t);
    char b[32];
    // NN stands for minutes in these pictures, since MM is taken by the month.
    dt_format(&t, "YYYY-MM-DD HH:NN:SS", b, sizeof b);
    return b;
  }
};

// One comparison. The function name serves only the failure message and may repeat, as a function
// can have several cases; the expression must give exactly one row, because answers are paired by
// position.
struct Peer {
  const char* function;
  std::string ours;
  std::string sqlite;  // an expression
};

// Accepts equal texts, or two numbers that differ only in form or in the last digits. Floor of
// -1.5, for example, is "-2" here and "-2.0" from sqlite3.
bool same(const std::string& ours, const std::string& theirs) {
  if (ours == theirs) return true;
  char* e1;
  char* e2;
  double a = strtod(ours.c_str(), &e1), b = strtod(theirs.c_str(), &e2);
  // Both texts must be numbers to their very end, so dates, words and NULL have to match exactly:
  // "1997-01-15" stops parsing at its first hyphen. Empty texts are refused separately, since
  // strtod reads nothing from them, yet its end pointer sits on the terminator as if all had been
  // read.
  if (*e1 || *e2 || ours.empty() || theirs.empty()) return false;
  // The tolerance is relative above 1 and absolute below, so results near zero do not demand
  // impossible precision. For 1350 it is 1.35e-9, while 15-digit rounding of a value near 1
  // differs by about 5e-15, well inside 1e-12.
  return fabs(a - b) <= 1e-12 * (fabs(a) > 1 ? fabs(a) : 1);
}

TEST_F(PeerFunctions, EveryFunctionWithAPeerAgreesWithSqlite3) {
  // The quotes are part of the text because it is pasted into SQL. It must name the same moment as
  // at() below.
  const char* when = "'1997-01-15 13:45:30'";
  // 30000000 microseconds are the 30 seconds of the SQL text. Each call makes a new value, so no
  // case shares its argument with another.
  auto at = [&]() { return moment(1997, 1, 15, 13, 45, 30000000); };
  // Has no seconds, so the seconds case spans a part of a minute: from 13:45:30 to 08:05:00.
  auto later = [&]() { return moment(1998, 3, 2, 8, 5); };
  std::vector<Peer> peers = {
      {"max", aggregate(sig_max, TYPE_INT, {i32(4), nullptr, i32(9), i32(-2)}),
       "(SELECT max(x) FROM (SELECT 4 x UNION ALL SELECT NULL UNION ALL SELECT 9 UNION ALL SELECT -2))"},
      {"min", aggregate(sig_min, TYPE_INT, {i32(4), nullptr, i32(9), i32(-2)}),
       "(SELECT min(x) FROM (SELECT 4 x UNION ALL SELECT NULL UNION ALL SELECT 9 UNION ALL SELECT -2))"},
      {"avg", aggregate(sig_avg, TYPE_INT, {i32(1), nullptr, i32(2)}),
       "(SELECT avg(x) FROM (SELECT 1 x UNION ALL SELECT NULL UNION ALL SELECT 2))"},
      {"sum", aggregate(sig_sum, TYPE_DOUBLE, {dbl(1.5), nullptr, dbl(2.25)}),
       "(SELECT sum(x) FROM (SELECT 1.5 x UNION ALL SELECT NULL UNION ALL SELECT 2.25))"},
      {"count", aggregate(sig_count, TYPE_INT, {i32(1), nullptr, i32(2)}),
       "(SELECT count(x) FROM (SELECT 1 x UNION ALL SELECT NULL UNION ALL SELECT 2))"},
      {"list",
       aggregate(sig_list, TYPE_LONG_VARCHAR,
                 {txt("a", TYPE_LONG_VARCHAR), nullptr, txt("", TYPE_LONG_VARCHAR), txt("b", TYPE_LONG_VARCHAR)}),
       "(SELECT group_concat(nullif(x, '')) FROM (SELECT 'a' x UNION ALL SELECT NULL UNION ALL SELECT '' UNION ALL "
       "SELECT 'b'))"},
      {"isnull", show(eval(sig_coalesce, {null_of(TYPE_INT), i32(7), i32(8)})), "coalesce(NULL, 7, 8)"},
      {"coalesce", show(eval(sig_coalesce, {null_of(TYPE_INT), null_of(TYPE_INT)})), "coalesce(NULL, NULL)"},
      {"string",
       show(eval(sig_string, {txt("ab", TYPE_LONG_VARCHAR), null_of(TYPE_LONG_VARCHAR), txt("c", TYPE_LONG_VARCHAR)})),
       "'ab' || ifnull(NULL, '') || 'c'"},
      {"ymd", show(eval(sig_ymd, {i16(1994), i16(13), i16(1)})),
       "date('1994-01-01', '+12 months', '+0 days') || ' 00:00'"},
      {"ymd", show(eval(sig_ymd, {i16(1994), i16(0), i16(1)})), "date('1994-01-01', '-1 months') || ' 00:00'"},
      {"ymd", show(eval(sig_ymd, {i16(1994), i16(1), i16(32)})), "date('1994-01-01', '+31 days') || ' 00:00'"},
      {"todate", show(eval(sig_todate, {stamp(1997, 1, 15, 13, 45)})), "strftime('%Y-%m-%d %H:%M', " + std::string(when) + ")"},
      {"today", show(eval(sig_today, {})), "date('now', 'localtime') || ' 00:00'"},
      {"substr", show(eval(sig_substr, {txt("abcdef", TYPE_LONG_VARCHAR), i32(-3), i32(2)})), "substr('abcdef', -3, 2)"},
      {"substr", show(eval(sig_substr, {txt("abcdef", TYPE_LONG_VARCHAR), i32(2)})), "substr('abcdef', 2)"},
      {"ifnull", show(eval(sig_ifnull, {null_of(TYPE_INT), i32(2), i32(3)})),
       "CASE WHEN NULL IS NULL THEN 2 ELSE 3 END"},
      {"argn", show(eval(sig_argn, {i16(2), i32(10), i32(20), i32(30)})),
       "(SELECT column2 FROM (VALUES (1, 10), (2, 20), (3, 30)) WHERE column1 = 2)"},
      {"soundex", [&] {
         // The three digits are packed with the first one lowest, in bits 7 to 9, 10 to 12 and 13
         // to 15. Robert is R163: 1 << 7, 6 << 10 and 3 << 13 add up to 30848, and unpacking gives
         // "163". sqlite3's leading letter is cut off by substr, as only the digits are compared.
         uint16_t c = (uint16_t)eval(sig_soundex, {txt("Robert")})->d.i16;
         return std::to_string((c >> 7) & 7) + std::to_string((c >> 10) & 7) + std::to_string((c >> 13) & 7);
       }(), "substr(soundex('Robert'), 2)"},
      {"soundex", [&] {
         // Knuth is K530, whose digits take 5 << 7 plus 3 << 10, or 3712. The last digit is 0 and
         // still has to be printed, to match the padding of sqlite3's code.
         uint16_t c = (uint16_t)eval(sig_soundex, {txt("Knuth")})->d.i16;
         return std::to_string((c >> 7) & 7) + std::to_string((c >> 10) & 7) + std::to_string((c >> 13) & 7);
       }(), "substr(soundex('Knuth'), 2)"},
      {"days", show(eval(sig_days, {at(), later()})),
       "cast(julianday(date('1998-03-02')) - julianday(date(" + std::string(when) + ")) AS int)"},
      {"second", show(eval(sig_second, {at()})), "cast(strftime('%S', " + std::string(when) + ") AS int)"},
      {"minute", show(eval(sig_minute, {at()})), "cast(strftime('%M', " + std::string(when) + ") AS int)"},
      {"hour", show(eval(sig_hour, {at()})), "cast(strftime('%H', " + std::string(when) + ") AS int)"},
      {"day", show(eval(sig_day, {stamp(1997, 1, 15)})), "cast(strftime('%d', " + std::string(when) + ") AS int)"},
      {"month", show(eval(sig_month, {stamp(1997, 1, 15)})), "cast(strftime('%m', " + std::string(when) + ") AS int)"},
      {"year", show(eval(sig_year, {stamp(1997, 1, 15)})), "cast(strftime('%Y', " + std::string(when) + ") AS int)"},
      {"dow", show(eval(sig_dow, {stamp(1997, 1, 15)})), "strftime('%w', " + std::string(when) + ") + 1"},
      {"dateformat", [&] {
         // The picture is a leaf with a declared length of 30, which leaves room for the 19
         // characters of the formatted moment.
         Value* picture = leaf(TYPE_VARCHAR, 30);
         fstr_set(picture, "YYYY/MM/DD HH:NN:SS");
         return show(eval(sig_dateformat, {at(), picture}));
       }(), "strftime('%Y/%m/%d %H:%M:%S', " + std::string(when) + ")"},
      {"months", show(eval(sig_months, {stamp(1997, 1, 15)})),
       "strftime('%Y', " + std::string(when) + ") * 12 + strftime('%m', " + std::string(when) + ") - 1"},
      {"months", ymd_of(eval(sig_months, {at(), i16(14)})), "datetime(" + std::string(when) + ", '+14 months')"},
      {"years", ymd_of(eval(sig_years, {at(), i16(-3)})), "datetime(" + std::string(when) + ", '-3 years')"},
      {"hours", show(eval(sig_hours, {at(), later()})),
       "cast(round((julianday('1998-03-02 08:05') - julianday('1997-01-15 13:45')) * 24, 6) AS int)"},
      {"minutes", show(eval(sig_minutes, {at(), later()})),
       "cast(round((julianday('1998-03-02 08:05') - julianday('1997-01-15 13:45')) * 1440) AS int)"},
      {"seconds", show(eval(sig_seconds, {at(), later()})),
       "cast(round((julianday('1998-03-02 08:05:00') - julianday(" + std::string(when) + ")) * 86400) AS int)"},
      {"length", show(eval(sig_length, {txt("abcd")})), "length('abcd')"},
      {"remainder", show(eval(sig_mod, {i32(-7), i32(2)})), "-7 % 2"},
      {"mod", show(eval(sig_mod, {i32(7), i32(0)})), "7 % 0"},
      {"abs", show(eval(sig_abs, {i32(-5)})), "abs(-5)"},
      {"weeks", show(eval(sig_weeks, {stamp(2001, 3, 1), stamp(2001, 3, 15)})),
       "cast((julianday('2001-03-15') - julianday('2001-03-01')) / 7 AS int)"},
      {"weeks", ymd_of(eval(sig_weeks, {at(), i32(3)})), "datetime(" + std::string(when) + ", '+21 days')"},
      {"days", ymd_of(eval(sig_days, {at(), i32(-40)})), "datetime(" + std::string(when) + ", '-40 days')"},
      {"datetime", ymd_of(eval(sig_datetime, {at()})), "datetime(" + std::string(when) + ")"},
      {"date", show(eval(sig_date, {stamp(1997, 1, 15, 13, 45)})), "date(" + std::string(when) + ") || ' 00:00'"},
      {"acos", show(eval(sig_acos, {dbl(0.5)})), "acos(0.5)"},
      {"asin", show(eval(sig_asin, {dbl(0.5)})), "asin(0.5)"},
      {"atan", show(eval(sig_atan, {dbl(2)})), "atan(2)"},
      {"atan2", show(eval(sig_atan2, {dbl(1), dbl(-2)})), "atan2(1, -2)"},
      {"ceiling", show(eval(sig_ceiling, {dbl(-1.5)})), "ceil(-1.5)"},
      {"cos", show(eval(sig_cos, {dbl(1)})), "cos(1)"},
      {"cot", show(eval(sig_cot, {dbl(0.7)})), "1 / tan(0.7)"},
      {"exp", show(eval(sig_exp, {dbl(2)})), "exp(2)"},
      {"floor", show(eval(sig_floor, {dbl(-1.5)})), "floor(-1.5)"},
      {"log", show(eval(sig_log, {dbl(10)})), "ln(10)"},
      {"log", show(eval(sig_log, {dbl(0)})), "ln(0)"},
      {"log10", show(eval(sig_log10, {dbl(2)})), "log10(2)"},
      {"pi", show(eval(sig_pi, {})), "pi()"},
      {"sign", show(eval(sig_sign, {i32(-9)})), "sign(-9)"},
      {"sin", show(eval(sig_sin, {dbl(1)})), "sin(1)"},
      {"sqrt", show(eval(sig_sqrt, {dbl(2)})), "sqrt(2)"},
      {"sqrt", show(eval(sig_sqrt, {dbl(-1)})), "sqrt(-1)"},
      {"tan", show(eval(sig_tan, {dbl(1)})), "tan(1)"},
      {"ascii", show(eval(sig_ascii, {txt("A")})), "unicode('A')"},
      {"char", show(eval(sig_char, {i16(66)})), "char(66)"},
      {"insertstr",
       show(eval(sig_insertstr, {i32(2), txt("abc", TYPE_LONG_VARCHAR), txt("x", TYPE_LONG_VARCHAR)})),
       "substr('abc', 1, 2) || 'x' || substr('abc', 3)"},
      {"left", show(eval(sig_left, {txt("abcdef"), i32(4)})), "substr('abcdef', 1, 4)"},
      {"ltrim", show(eval(sig_ltrim, {txt(" \t x y ")})), "ltrim(' ' || char(9) || ' x y ', char(9,10,11,12,13,32))"},
      {"locate", show(eval(sig_locate, {txt("abcabc"), txt("ca")})), "instr('abcabc', 'ca')"},
      {"locate", show(eval(sig_locate, {txt("abcabc"), txt("bc"), i32(3)})), "instr(substr('abcabc', 3), 'bc') + 2"},
      {"lcase", show(eval(sig_lcase, {txt("AbC")})), "lower('AbC')"},
      {"repeat", show(eval(sig_repeat, {txt("ab", TYPE_LONG_VARCHAR), i32(3)})),
       "replace(printf('%.*c', 3, 'x'), 'x', 'ab')"},
      {"right", show(eval(sig_right, {txt("abcdef"), i32(2)})), "substr('abcdef', -2)"},
      {"rtrim", show(eval(sig_rtrim, {txt(" x y \t")})), "rtrim(' x y ' || char(9), char(9,10,11,12,13,32))"},
      {"trim", show(eval(sig_trim, {txt(" x y ")})), "trim(' x y ', char(9,10,11,12,13,32))"},
      {"ucase", show(eval(sig_ucase, {txt("AbC")})), "upper('AbC')"},
  };
  // sqlite3 prints NULL as an empty line by default. This makes it print the word that show()
  // gives, so NULL results match as equal texts and cannot be confused with empty ones.
  std::string input = ".nullvalue NULL\n";
  // One statement for each row of the table, in table order, so answer i belongs to peer i.
  for (const Peer& p : peers) input += "SELECT " + p.sqlite + ";\n";
  std::vector<std::string> lines = fnt::run_program("sqlite3 -batch", input, dir.path());
  // A statement that fails prints no row and would shift every later answer by one. The count must
  // therefore stop the test before the loop, which also keeps the index within both vectors.
  ASSERT_EQ(lines.size(), peers.size());
  // The loop goes on after a mismatch, so one run reports each function that disagrees, with both
  // values and the expression.
  for (size_t i = 0; i < peers.size(); i++)
    EXPECT_TRUE(same(peers[i].ours, lines[i])) << peers[i].function << ": ours " << peers[i].ours << ", sqlite3 "
                                               << lines[i] << " (" << peers[i].sqlite << ")";
}

}  // namespace
