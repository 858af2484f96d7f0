// Queries against sqlite3: generated SELECT texts over fixture tables with
// NULLs, duplicates and several indexes (joins, outer joins, grouping,
// aggregates, DISTINCT, ORDER BY names and ordinals, IN lists, IN, EXISTS
// and scalar subqueries, UNION and UNION ALL, NOT and the IS tests, LIKE
// with ESCAPE) give the rows Python's sqlite3 module gives for the same data,
// in the same order under an ORDER BY that orders every column, with the
// indexes present and without them.
//
// Expected differences, kept out of the generated texts on purpose:
//   - NULL sorts first here in both directions; the sqlite text asks for
//     NULLS FIRST after DESC.
//   - IS UNKNOWN is written IS NULL for sqlite (it has no IS UNKNOWN), and
//     quantified ANY and ALL are not generated (sqlite has none; their NULL
//     rules are tested on their own).
//   - Texts are lower-case letters and punctuation without trailing blanks:
//     the collation here folds case and can pad with blanks, sqlite
//     compares bytes.
//   - Integers stay small (no 16- or 32-bit wrapping), avg and list() are not
//     generated (the scale of avg and list() have no sqlite equal).
//   - A join without ON is a key join here: every generated join has ON.
//   - ifnull(a, b [, c]) here is "b when a is NULL, else c (or NULL)"; the
//     sqlite text spells it as CASE.  Concatenation here lets a NULL add
//     nothing (never NULL): the sqlite text wraps each operand in coalesce.
//   - ORDER BY over a UNION names its columns by ordinal only (names of a
//     union's columns resolve to no table here), and GROUP BY takes
//     expressions, never ordinals (sqlite reads GROUP BY 1 as the first
//     column): neither is generated.
//   - A scalar subquery with a second row is an error in both, and is not
//     generated.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "engine/statements/tests/query_fixture.h"

namespace {

using namespace plantest;
using querytest::TextRow;

// Runs fixed and generated queries through the engine and through Python's sqlite3 over the same
// data and compares the rows as text. fixture() holds the data once: SetUp loads it into engine
// tables and script() writes it as SQL for sqlite. Generator builds each query in two spellings,
// and the sqlite ones go to a file that the kOracle program answers in a single run. The test then
// walks queries and answers in step, so each query must leave the answer file at the start of the
// next answer.
struct Text {
  const char* s;  // null for NULL
};

// Cells are written as text for integer columns too; the flag of the column decides whether they
// are converted or quoted. An index lists one or two column names, as SetUp passes on no more than
// two.
struct TableData {
  const char* name;
  std::vector<std::pair<const char*, bool>> columns;  // name, is text
  std::vector<std::vector<Text>> rows;
  std::vector<std::vector<const char*>> indexes;
};

// Builds the tables on the first call and returns the same ones afterwards, so the engine and
// sqlite sides cannot drift apart. t4 is listed without rows and filled below.
const std::vector<TableData>& fixture() {
  static const std::vector<TableData> tables = {
      {"t1",
       {{"a", false}, {"b", false}, {"s", true}},
       {{{"1"}, {"10"}, {"apple"}},
        {{"2"}, {"20"}, {"banana"}},
        {{"3"}, {nullptr}, {"cherry"}},
        {{nullptr}, {"40"}, {"apple"}},
        {{"2"}, {"20"}, {nullptr}},
        {{"5"}, {"10"}, {"a_b"}},
        {{"1"}, {nullptr}, {"a%c"}},
        {{"7"}, {"70"}, {"banana"}},
        {{nullptr}, {nullptr}, {nullptr}},
        {{"4"}, {"40"}, {"date"}},
        {{"3"}, {"30"}, {"cherry"}},
        {{"2"}, {"10"}, {"elder"}}},
       {{"a"}, {"b", "a"}, {"s"}}},
      {"t2",
       {{"a", false}, {"c", false}, {"s", true}},
       {{{"1"}, {"100"}, {"apple"}},
        {{"2"}, {"200"}, {"fig"}},
        {{"2"}, {"200"}, {"fig"}},
        {{nullptr}, {"300"}, {"grape"}},
        {{"9"}, {nullptr}, {"apple"}},
        {{"4"}, {"100"}, {nullptr}},
        {{"3"}, {"50"}, {"banana"}},
        {{"6"}, {"60"}, {"kiwi"}}},
       {{"c"}, {"a", "s"}}},
      {"t3", {{"k", false}, {"v", false}}, {{{"1"}, {"1"}}, {{"2"}, {nullptr}}, {{"3"}, {"3"}}, {{"3"}, {"3"}}}, {{"k"}}},
      {"t4", {{"n", false}, {"m", false}, {"w", true}}, {}, {{"n"}, {"m", "n"}, {"w"}}},
  };
  static bool filled = false;
  if (!filled) {
    // 300 rows over several pages: ranges, sorts and groups that do not fit
    // one page; every 7th m and every 11th w NULL, n repeating.
    static std::vector<std::string> pool;
    // The rows keep c_str() pointers into the pool, so it must not reallocate: moving a short
    // string moves its characters. 300 values of n and 257 of m make 557 strings, which fits the
    // 1000 reserved. More rows need a larger reserve.
    pool.reserve(1000);
    static const char* words[] = {"oak", "elm", "ash", "fir", "yew", "box", "bay"};
    // The index 3 is the place of t4 in the list above; a table put in front of it would receive
    // these rows instead.
    std::vector<std::vector<Text>>& rows = const_cast<TableData&>(tables[3]).rows;
    for (int i = 0; i < 300; i++) {
      // 37 and 97 have no common factor, so n runs through all of 0 to 96 in scattered order
      // before it repeats: 0, 37, 74, 14 and so on. In 300 rows each value comes three or four
      // times.
      pool.push_back(std::to_string((i * 37) % 97));
      const char* n = pool.back().c_str();
      const char* m = nullptr;
      if (i % 7) {
        pool.push_back(std::to_string(i % 13));
        m = pool.back().c_str();
      }
      // The word follows i modulo 7, just as a NULL m does. Rows with a NULL m therefore have the
      // word oak, or NULL when i is also a multiple of 11.
      const char* w = i % 11 ? words[(i * 5) % 7] : nullptr;
      rows.push_back({{n}, {m}, {w}});
    }
    filled = true;
  }
  return tables;
}

// A generated query in both spellings, and whether its ORDER BY orders
// every output column.
struct Query {
  // The two texts may differ only in spelling. With ordered set, the rows must match in sequence
  // as well; otherwise they are compared after sorting.
  std::string ours, theirs;
  bool ordered = false;
};

class Generator {
 public:
  // The seed alone fixes the sequence of numbers drawn, which is what makes a failing set of
  // queries repeatable. Adding, removing or reordering a draw changes the queries that follow it.
  explicit Generator(uint32_t seed) : state_(seed) {}
  // Returns a number from 0 to n - 1; n must not be 0. The multiplication wraps at 32 bits. The
  // upper half is used because the low bits of such a generator repeat after short periods.
  uint32_t next(uint32_t n) {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 16) % n;
  }
  // Returns a reference into v, which must not be empty. With a braced list the vector is gone at
  // the end of the full expression, so callers either use the element at once or, where they keep
  // the reference, pass a static vector.
  template <typename T>
  const T& pick(const std::vector<T>& v) { return v[next((uint32_t)v.size())]; }

  // A condition over t1 (qualified as q) in both spellings.
  void condition(const std::string& q, int depth, std::string& ours, std::string& theirs) {
    // At depth 0 only the cases 0 to 8 can be drawn, and these do not recurse. This ends the
    // recursion, as each nested call passes depth - 1.
    uint32_t k = next(depth > 0 ? 15 : 9);
    // Moves 14 to the label 113, while 13 has no label and goes to the default branch.
    if (k == 14) k = 13 + 100;
    std::string a = q + ".a", b = q + ".b", s = q + ".s";
    // For conditions whose text is the same on both sides. It draws once and assigns twice;
    // building the two texts separately would draw different operands.
    auto both = [&](const std::string& x) { ours = theirs = x; };
    switch (k) {
      case 0: both(pick<std::string>({a, b}) + " " + pick<std::string>({"=", "<>", "<", ">", "<=", ">="}) + " " +
                   std::to_string(next(8))); break;
      // Relies on integer division on both sides: with a = 2 and b = 20 the = form holds, and with
      // a = 2 and b = 10 it compares 2 with 1.
      case 1: both(a + " " + pick<std::string>({"<", "=", ">="}) + " " + b + " / 10"); break;
      case 2: both(pick<std::string>({a, b, s}) + pick<std::string>({" IS NULL", " IS NOT NULL"})); break;
      // The lower bound is 0 to 2 and the upper one 2 to 5, so the range is never reversed.
      case 3: both(a + pick<std::string>({" BETWEEN ", " NOT BETWEEN "}) + std::to_string(next(3)) + " AND " +
                   std::to_string(2 + next(4))); break;
      // The list with NULL matters for NOT IN: a value that is not listed compares as unknown, so
      // the condition is never true and keeps no row.
      case 4: both(pick<std::string>({a, b}) + pick<std::string>({" IN ", " NOT IN "}) +
                   pick<std::string>({"(1, 2)", "(3)", "(2, 10, 20, NULL)", "(4, 40, 7)"})); break;
      // The escaped patterns aim at the fixture values a_b and a%c. Without the escape, 'a!_b'
      // could not be told from a pattern with a wildcard in the middle.
      case 5: both(s + pick<std::string>({" LIKE ", " NOT LIKE "}) +
                   pick<std::string>({"'a%'", "'%e%'", "'_a%'", "'a!_b' ESCAPE '!'", "'a!%c' ESCAPE '!'",
                                      "'%!_%' ESCAPE '!'", "'cherry'", "'b%a'"})); break;
      case 6: both(s + " " + pick<std::string>({"=", "<", ">="}) + " " +
                   pick<std::string>({"'banana'", "'apple'", "'c'", "'date'"})); break;
      // t3.v contains a NULL, so NOT IN over it is never true. The last subquery refers to s of
      // the outer row and has to be evaluated anew as s changes.
      case 7: both(a + pick<std::string>({" IN ", " NOT IN "}) +
                   pick<std::string>({"(SELECT t2.a FROM t2 WHERE t2.c > 60)", "(SELECT t3.v FROM t3)",
                                      "(SELECT t2.a FROM t2 WHERE t2.s = " + s + ")"})); break;
      case 8: both(pick<std::string>({"EXISTS ", "NOT EXISTS "}) +
                   pick<std::string>({"(SELECT * FROM t2 WHERE t2.a = " + a + ")",
                                      "(SELECT * FROM t3 WHERE t3.v = " + a + " AND t3.k > 1)",
                                      "(SELECT * FROM t2 WHERE t2.c = " + b + " * 10)"})); break;
      // The outer parentheses are needed: callers put text such as "v1.x = t1.a AND " in front of
      // a condition, and a bare OR at the top would take the join condition apart. New cases must
      // keep to this.
      case 9: {
        std::string o1, t1s, o2, t2s;
        condition(q, depth - 1, o1, t1s);
        condition(q, depth - 1, o2, t2s);
        std::string op = next(2) ? " AND " : " OR ";
        ours = "(" + o1 + op + o2 + ")";
        theirs = "(" + t1s + op + t2s + ")";
        break;
      }
      case 10: {
        std::string o, t;
        condition(q, depth - 1, o, t);
        ours = "NOT (" + o + ")";
        theirs = "NOT (" + t + ")";
        break;
      }
      // Turns a condition that may be unknown into plain true or false, so mistakes in
      // three-valued logic show up that a WHERE alone hides, since it drops false and unknown
      // alike.
      case 11: {
        std::string o, t;
        condition(q, depth - 1, o, t);
        static const std::vector<std::pair<std::string, std::string>> tests = {
            {"IS TRUE", "IS TRUE"},     {"IS FALSE", "IS FALSE"},         {"IS UNKNOWN", "IS NULL"},
            {"IS NOT TRUE", "IS NOT TRUE"}, {"IS NOT FALSE", "IS NOT FALSE"}, {"IS NOT UNKNOWN", "IS NOT NULL"}};
        const auto& x = pick(tests);
        ours = "(" + o + ") " + x.first;
        theirs = "(" + t + ") " + x.second;
        break;
      }
      // An aggregate without GROUP BY gives exactly one row, which keeps these scalar subqueries
      // clear of the second-row error. The first gives 3 and the second 2 with the fixture data.
      case 12: both(a + " " + pick<std::string>({"<", ">=", "="}) + " " +
                    pick<std::string>({"(SELECT max(t3.k) FROM t3)", "(SELECT min(t2.a) FROM t2 WHERE t2.c > 100)",
                                       "(SELECT count(*) FROM t2 WHERE t2.a = " + a + ")"})); break;
      // Subqueries in subqueries, with groups, DISTINCT and references to the query around them.
      // In the first EXISTS the inner min refers to t2.a of the middle query, not to t1. The sum
      // over t3 is 1 + 3 + 3 = 7, as the row with a NULL v is left out.
      case 113: both(pick<std::string>({s + " IN ('apple', 'fig', NULL)", s + " BETWEEN 'b' AND 'd'",
                                        s + " NOT BETWEEN 'a_b' AND 'cherry'",
                                        "EXISTS (SELECT * FROM t2 WHERE t2.a = " + a +
                                            " AND t2.c > (SELECT min(t3.k) FROM t3 WHERE t3.v = t2.a))",
                                        a + " IN (SELECT t2.a FROM t2 WHERE t2.s IN (SELECT t1.s FROM t1 WHERE t1.b > 20))",
                                        a + " IN (SELECT t2.a FROM t2 GROUP BY t2.a HAVING count(*) > 1)",
                                        "EXISTS (SELECT t2.a FROM t2 WHERE t2.a = " + a + " GROUP BY t2.a)",
                                        b + " > (SELECT sum(t3.k) FROM t3 WHERE t3.v IS NOT NULL)",
                                        s + " IN (SELECT DISTINCT t2.s FROM t2 WHERE t2.c >= " + b + ")",
                                        a + " NOT IN (SELECT t3.v FROM t3 WHERE t3.k > " + a + ")"}));
        break;
      default: {
        std::string o1, t1s, o2, t2s;
        condition(q, depth - 1, o1, t1s);
        condition(q, depth - 1, o2, t2s);
        ours = "(" + o1 + " AND NOT (" + o2 + "))";
        theirs = "(" + t1s + " AND NOT (" + t2s + "))";
        break;
      }
    }
  }

  // ORDER BY every output column (n of them): names or ordinals, either
  // direction.
  void order_all(Query& q, const std::vector<std::string>& names) {
    std::string o, t;
    for (size_t i = 0; i < names.size(); i++) {
      std::string key = names[i].empty() || next(2) ? std::to_string(i + 1) : names[i];
      bool desc = next(3) == 0;
      o += (i ? ", " : "") + key + (desc ? " DESC" : "");
      // Only DESC needs the addition, as sqlite already puts NULL first when ascending.
      t += (i ? ", " : "") + key + (desc ? " DESC NULLS FIRST" : "");
    }
    q.ours += " ORDER BY " + o;
    q.theirs += " ORDER BY " + t;
    q.ordered = true;
  }

  Query make() {
    Query q;
    std::string co, ct;
    // There is no case 6: that number goes to the default branch, so each of the 14 numbers still
    // yields a query.
    switch (next(14)) {
      case 0: {  // one table
        condition("t1", 2, co, ct);
        bool distinct = next(3) == 0;
        std::vector<std::string> cols = next(2) ? std::vector<std::string>{"a", "s"}
                                                : std::vector<std::string>{"a", "b", "s"};
        std::string list;
        for (size_t i = 0; i < cols.size(); i++) list += (i ? ", t1." : "t1.") + cols[i];
        std::string head = std::string("SELECT ") + (distinct ? "DISTINCT " : "") + list + " FROM t1 WHERE ";
        q.ours = head + co;
        q.theirs = head + ct;
        if (next(2)) order_all(q, cols);
        break;
      }
      case 1: {  // inner join
        condition("t1", 1, co, ct);
        std::string head = "SELECT t1.a, t1.s, t2.c FROM t1 JOIN t2 ON " +
                           pick<std::string>({"t1.a = t2.a", "t1.s = t2.s", "t1.b * 10 = t2.c"}) + " WHERE ";
        q.ours = head + co;
        q.theirs = head + ct;
        // a and s exist in both tables and are ordered by ordinal; c belongs to t2 alone and may
        // be named.
        if (next(2)) order_all(q, {"", "", "c"});
        break;
      }
      case 2: {  // left outer join
        condition("t1", 1, co, ct);
        // The second choice tests t2.c inside ON. A t1 row whose partners all fail the test must
        // still come out once, with NULLs for t2, where the same test in WHERE would drop it.
        std::string on = pick<std::string>({"t1.a = t2.a", "t1.a = t2.a AND t2.c > 60", "t1.s = t2.s"});
        std::string head = "SELECT t1.a, t1.b, t2.c, t2.s FROM t1 LEFT OUTER JOIN t2 ON " + on + " WHERE ";
        q.ours = head + co;
        q.theirs = head + ct;
        if (next(2)) order_all(q, {"", "b", "c", ""});
        break;
      }
      case 3: {  // grouping
        condition("t1", 1, co, ct);
        std::string g = pick<std::string>({"t1.a", "t1.s", "t1.b"});
        // The conditions reach groups a plain count misses: count(t1.b) = 0 picks groups in which
        // every b is NULL, and the subquery over t3 gives 2.
        std::string having = pick<std::string>({"", " HAVING count(*) > 1", " HAVING max(t1.b) > 10",
                                                " HAVING sum(t1.a) IS NULL OR count(t1.b) = 0",
                                                " HAVING count(*) >= (SELECT count(*) FROM t3 WHERE t3.v = 3)",
                                                " HAVING min(t1.s) LIKE 'a%' OR max(t1.a) IN (2, 7)"});
        std::string head = "SELECT " + g + ", count(*), count(t1.b), sum(t1.a), min(t1.b), max(t1.s) FROM t1 WHERE ";
        q.ours = head + co + " GROUP BY " + g + having;
        q.theirs = head + ct + " GROUP BY " + g + having;
        if (next(2)) order_all(q, {"", "", "", "", "", ""});
        break;
      }
      case 4: {  // aggregates over everything
        condition("t1", 2, co, ct);
        // Without GROUP BY one row comes out even when the condition keeps nothing: the counts are
        // 0 and the other aggregates NULL. One row needs no ORDER BY.
        std::string head = "SELECT count(*), count(DISTINCT t1.a), sum(t1.b), min(t1.s), max(t1.a) FROM t1 WHERE ";
        q.ours = head + co;
        q.theirs = head + ct;
        break;
      }
      case 5: {  // unions
        std::string c2o, c2t;
        condition("t1", 1, co, ct);
        condition("t1", 1, c2o, c2t);
        std::string u = next(2) ? " UNION " : " UNION ALL ";
        std::string second = pick<std::string>({"SELECT t2.a, t2.s FROM t2 WHERE t2.c > 60",
                                                "SELECT t1.b, t1.s FROM t1 WHERE ", "SELECT t3.k, 'x' FROM t3"});
        // A second text that ends in a blank stops at WHERE and still needs its condition; the
        // others are complete. A new choice must keep to this use of the last blank.
        bool again = second.back() == ' ';
        q.ours = "SELECT t1.a, t1.s FROM t1 WHERE " + co + u + second + (again ? c2o : "");
        q.theirs = "SELECT t1.a, t1.s FROM t1 WHERE " + ct + u + second + (again ? c2t : "");
        if (next(2)) order_all(q, {"", ""});
        break;
      }
      case 9: {  // right outer join
        condition("t1", 1, co, ct);
        // Most conditions on t1 are not true for the NULLs given to a t2 row without a partner.
        // The OR in front of the condition lets such rows through in two of the three choices, so
        // the right join has something to show.
        std::string head = "SELECT t1.a, t2.a, t2.c FROM t1 RIGHT OUTER JOIN t2 ON " +
                           pick<std::string>({"t1.a = t2.a", "t1.s = t2.s AND t1.b > 10", "t1.b * 10 = t2.c"}) +
                           " WHERE " + pick<std::string>({"t2.c > 50 OR ", "t1.a IS NULL OR ", ""});
        q.ours = head + co;
        q.theirs = head + ct;
        if (next(2)) order_all(q, {"", "", "c"});
        break;
      }
      case 10: {  // views
        condition("t1", 1, co, ct);
        std::string from = pick<std::string>({"FROM v1, t1 WHERE v1.x = t1.a AND ", "FROM v2 JOIN t1 ON v2.g = t1.a WHERE ",
                                              "FROM t1 LEFT OUTER JOIN v1 ON v1.y = t1.s WHERE "});
        // The select list follows the view drawn above: the v2 choice gives g and n, the two v1
        // choices x and y.
        std::string head = "SELECT " + std::string(from.find("v2") != std::string::npos ? "v2.g, v2.n" : "v1.x, v1.y") +
                           ", t1.b " + from;
        q.ours = head + co;
        q.theirs = head + ct;
        if (next(2)) order_all(q, {"", "", ""});
        break;
      }
      case 11: {  // the larger table: ranges, sorts, groups
        // lo is 0 to 59 and hi 30 to 99, so a range such as 50 to 40 can occur; both sides must
        // then return no rows.
        std::string lo = std::to_string(next(60)), hi = std::to_string(30 + next(70));
        std::string cond = pick<std::string>({"t4.n BETWEEN " + lo + " AND " + hi, "t4.m >= " + std::to_string(next(13)),
                                              "t4.w LIKE '" + pick<std::string>({"o%", "%y", "e_m", "b%"}) + "'",
                                              "t4.n > " + lo + " AND t4.m IS NULL", "t4.m IN (1, 5, NULL, 9)",
                                              "t4.w = 'ash' OR t4.n < " + lo});
        if (next(2)) {
          q.ours = q.theirs = "SELECT t4.m, count(*), sum(t4.n), min(t4.w), max(t4.n) FROM t4 WHERE " + cond +
                              " GROUP BY t4.m";
          if (next(2)) order_all(q, {"m", "", "", "", ""});
        } else {
          q.ours = q.theirs = std::string("SELECT ") + (next(2) ? "DISTINCT " : "") + "t4.n, t4.m, t4.w FROM t4 WHERE " + cond;
          // Two of three of these queries are ordered, which puts sorts larger than one page to
          // work often.
          if (next(3)) order_all(q, {"n", "m", "w"});
        }
        break;
      }
      case 12: {  // the larger table joined
        condition("t1", 1, co, ct);
        std::string head = "SELECT t1.a, t4.n, t4.w FROM t1 JOIN t4 ON " +
                           pick<std::string>({"t4.m = t1.a", "t4.n = t1.b", "t4.w = t1.s AND t4.m = t1.a"}) + " WHERE ";
        q.ours = head + co;
        q.theirs = head + ct;
        if (next(2)) order_all(q, {"", "n", "w"});
        break;
      }
      case 13: {  // computed items
        condition("t1", 1, co, ct);
        // Static because x and y below keep references into it. In ifnull(t1.b, 99) a b of 10
        // gives NULL, not 10, so the CASE has no ELSE; in the form with three arguments a = 4
        // gives 5 and a NULL gives 0.
        static const std::vector<std::pair<std::string, std::string>> items = {
            {"length(t1.s)", "length(t1.s)"},          {"substr(t1.s, 2, 3)", "substr(t1.s, 2, 3)"},
            {"abs(t1.a - 3)", "abs(t1.a - 3)"},        {"ucase(t1.s)", "upper(t1.s)"},
            {"lcase(t1.s)", "lower(t1.s)"},            {"t1.a * 2 - t1.b", "t1.a * 2 - t1.b"},
            {"t1.b / 10", "t1.b / 10"},                {"-t1.a", "-t1.a"},
            {"coalesce(t1.b, t1.a, 0)", "coalesce(t1.b, t1.a, 0)"}, {"ifnull(t1.b, 99)", "CASE WHEN t1.b IS NULL THEN 99 END"},
            {"ifnull(t1.a, 0, t1.a + 1)", "CASE WHEN t1.a IS NULL THEN 0 ELSE t1.a + 1 END"},
            {"t1.s || '-' || t1.s", "coalesce(t1.s, '') || '-' || coalesce(t1.s, '')"},
            {"t1.s || t1.b", "coalesce(t1.s, '') || coalesce(t1.b, '')"}};
        const auto& x = pick(items);
        const auto& y = pick(items);
        q.ours = "SELECT t1.a, " + x.first + ", " + y.first + " FROM t1 WHERE " + co;
        q.theirs = "SELECT t1.a, " + x.second + ", " + y.second + " FROM t1 WHERE " + ct;
        if (next(2)) order_all(q, {"", "", ""});
        break;
      }
      case 7: {  // grouping over a join
        condition("t1", 1, co, ct);
        std::string g = pick<std::string>({"t2.s", "t1.a", "t2.c"});
        std::string join = pick<std::string>({" JOIN t2 ON t1.a = t2.a", " LEFT OUTER JOIN t2 ON t1.s = t2.s"});
        std::string head = "SELECT " + g + ", count(*), count(DISTINCT t1.b), max(t1.s) FROM t1" + join + " WHERE ";
        // count(t2.c) skips NULLs, so this HAVING removes groups made only of rows without a t2
        // partner.
        std::string tail = " GROUP BY " + g + pick<std::string>({"", " HAVING count(t2.c) > 0"});
        q.ours = head + co + tail;
        q.theirs = head + ct + tail;
        if (next(2)) order_all(q, {"", "", "", ""});
        break;
      }
      case 8: {  // DISTINCT over a join, three tables
        condition("t1", 1, co, ct);
        // t3 holds the row (3, 3) twice, so the joins produce duplicates that DISTINCT has to
        // remove.
        std::string head = "SELECT DISTINCT t1.s, t3.v FROM t1 JOIN t3 ON t3.k = t1.a LEFT OUTER JOIN t2 ON "
                           "t2.a = t3.v WHERE ";
        q.ours = head + co;
        q.theirs = head + ct;
        if (next(2)) order_all(q, {"", "v"});  // s names two tables' columns for sqlite
        break;
      }
      default: {  // scalar subqueries and computed items
        condition("t1", 1, co, ct);
        // For a NULL t1.a the count is 0 but the sum and the max are NULL, so the row tells an
        // empty subquery under count from one under max.
        std::string head = "SELECT t1.a, t1.a + t1.b, (SELECT count(*) FROM t2 WHERE t2.a = t1.a), "
                           "(SELECT max(t3.v) FROM t3 WHERE t3.k <= t1.a) FROM t1 WHERE ";
        q.ours = head + co;
        q.theirs = head + ct;
        if (next(2)) order_all(q, {"a", "", "", ""});
        break;
      }
    }
    return q;
  }

 private:
  uint32_t state_;
};

// Fixed texts for the cases a generator hits rarely.
std::vector<Query> fixed_queries() {
  // The flag is true only where ORDER BY covers all output columns. In the mixed union the 3 comes
  // out three times: once from the UNION, which removes duplicates, and twice from t3 through the
  // UNION ALL after it. The last pattern finds a literal % and so only a%c.
  std::vector<Query> q = {
      {"SELECT DISTINCT t1.s FROM t1 ORDER BY s", "SELECT DISTINCT t1.s FROM t1 ORDER BY s", true},
      {"SELECT t1.b, count(*) FROM t1 GROUP BY t1.b HAVING count(*) > 1 ORDER BY 2 DESC, 1",
       "SELECT t1.b, count(*) FROM t1 GROUP BY t1.b HAVING count(*) > 1 ORDER BY 2 DESC NULLS FIRST, 1", true},
      {"SELECT t1.a FROM t1 UNION SELECT t2.a FROM t2 UNION ALL SELECT t3.k FROM t3 ORDER BY 1",
       "SELECT t1.a FROM t1 UNION SELECT t2.a FROM t2 UNION ALL SELECT t3.k FROM t3 ORDER BY 1", true},
      {"SELECT t1.s, t2.s FROM t1 LEFT OUTER JOIN t2 ON t1.s = t2.s AND t2.a > 1 ORDER BY 1, 2",
       "SELECT t1.s, t2.s FROM t1 LEFT OUTER JOIN t2 ON t1.s = t2.s AND t2.a > 1 ORDER BY 1, 2", true},
      {"SELECT t2.s, count(t1.a) FROM t2 LEFT OUTER JOIN t1 ON t1.a = t2.a GROUP BY t2.s ORDER BY 1",
       "SELECT t2.s, count(t1.a) FROM t2 LEFT OUTER JOIN t1 ON t1.a = t2.a GROUP BY t2.s ORDER BY 1", true},
      {"SELECT x.a, y.a FROM t1 AS x JOIN t1 AS y ON x.a = y.b / 10 ORDER BY 1, 2",
       "SELECT x.a, y.a FROM t1 AS x JOIN t1 AS y ON x.a = y.b / 10 ORDER BY 1, 2", true},
      {"SELECT t1.a, t2.c, t3.v FROM t1 JOIN t2 ON t1.a = t2.a JOIN t3 ON t3.k = t1.a ORDER BY 1, 2, 3",
       "SELECT t1.a, t2.c, t3.v FROM t1 JOIN t2 ON t1.a = t2.a JOIN t3 ON t3.k = t1.a ORDER BY 1, 2, 3", true},
      {"SELECT t1.a, t1.b FROM t1 WHERE t1.a > 1 ORDER BY t1.b DESC, t1.a",
       "SELECT t1.a, t1.b FROM t1 WHERE t1.a > 1 ORDER BY t1.b DESC NULLS FIRST, t1.a", true},
      {"SELECT * FROM t3 ORDER BY 1, 2", "SELECT * FROM t3 ORDER BY 1, 2", true},
      {"SELECT count(*) FROM t1, t2 WHERE t1.a = t2.a", "SELECT count(*) FROM t1, t2 WHERE t1.a = t2.a", false},
      {"SELECT t1.s FROM t1 WHERE t1.s LIKE '%!%%' ESCAPE '!'", "SELECT t1.s FROM t1 WHERE t1.s LIKE '%!%%' ESCAPE '!'",
       false},
  };
  return q;
}

// Takes the data script, the query file and the output file. Each query is one line and is
// answered by "OK n" and n rows with tabs between cells, or by a single ERR line; a line break in
// an error text is replaced to keep it single. An error in one query does not stop the rest, while
// an error in the data script ends the program. Cells must contain no tab or line break.
const char* kOracle = R"(import sqlite3, sys
db = sqlite3.connect(':memory:')
db.executescript(open(sys.argv[1]).read())
out = open(sys.argv[3], 'w')
for line in open(sys.argv[2]):
    q = line.rstrip('\n')
    try:
        rows = db.execute(q).fetchall()
        out.write('OK %d\n' % len(rows))
        for r in rows:
            out.write('\t'.join('NULL' if v is None else str(v) for v in r) + '\n')
    except Exception as e:
        out.write('ERR %s\n' % str(e).replace('\n', ' '))
)";

// Parameter: the fixture tables have their indexes.
class SqliteDiffTest : public querytest::QueryTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    for (const TableData& d : fixture()) {
      std::vector<ColumnSpec> specs;
      TableDef* t = cat_tabledef_make(nullptr, next_table_id++, 1, 0, d.name);
      uint16_t id = 1;
      for (auto& c : d.columns) {
        ColumnDef* col = cat_column_new(t, id++, c.second ? TYPE_STRING : TYPE_INT, c.second ? 40 : 0, 0,
                                        COLUMN_NULLABLE);
        col->name = mem_name_intern_cstr(c.first);
      }
      cat_number_columns(t);
      cat_tabledef_link(t);
      t->flags |= TABLE_INDEXES_LOADED;
      for (auto& r : d.rows) {
        ValueVector* v = vec_for_table(t);
        uint16_t i = 0;
        // Columns and cells advance together, so a row in the fixture lists its cells in column
        // order. Where the value goes in the vector is decided by c->position.
        for (ColumnDef* c = t->columns; c; c = c->next, i++) {
          Value* x = vec_get(v, c->position);
          type_clear(x);
          if (!r[i].s) {
            // The NULL and VALID bits are set as a pair, one on and the other off, here and for a
            // present value below.
            x->state = (uint8_t)((x->state | VAL_NULL) & ~VAL_VALID);
            continue;
          }
          if (c->type->code == TYPE_STRING) type_from_host(x, r[i].s, 0);
          else x->d.i32 = atoi(r[i].s);
          x->state = (uint8_t)((x->state | VAL_VALID) & ~VAL_NULL);
        }
        RowId rid = {0, ROW_NO_SLOT};
        // The row is stored before its index entries, and the same rid is then handed to the index
        // insert.
        row_insert_image(&rid, t, v);
        EXPECT_EQ(dml_index_insert_all(t, v, &rid), 0u);
        vec_free(v);
      }
      // The indexes are made after all rows of the table are in, so they are built from stored
      // rows. Without the parameter no fixture index exists and the same queries have to do
      // without.
      if (GetParam())
        for (auto& ix : d.indexes) {
          if (ix.size() == 1) index(t, {ix[0]});
          else index(t, {ix[0], ix[1]});
        }
    }
    // Comes after the loop because the view texts refer to t1 and t2.
    make_views();
  }
  // The views both sides know.
  static const std::vector<std::pair<std::string, std::string>>& views() {
    static const std::vector<std::pair<std::string, std::string>> v = {
        {"v1", "CREATE VIEW v1 (x, y) AS SELECT t1.a, t1.s FROM t1 WHERE t1.b > 10 OR t1.b IS NULL"},
        {"v2", "CREATE VIEW v2 (g, n) AS SELECT t2.a, count(*) FROM t2 GROUP BY t2.a"}};
    return v;
  }
  void make_views() {
    // The names and types repeat the column list inside the view text and must change along with
    // it. The positions 0 and 1 rely on the order in views().
    view("v1", {{"x"}, {"y", TYPE_STRING}}, views()[0].second);
    view("v2", {{"g"}, {"n"}}, views()[1].second);
  }
  // Text cells are put between quotes as they are, so a fixture word must not contain a quote.
  // Views come last, after the tables they read.
  std::string script() {
    std::string s;
    for (const TableData& d : fixture()) {
      s += std::string("CREATE TABLE ") + d.name + " (";
      for (size_t i = 0; i < d.columns.size(); i++)
        s += (i ? ", " : "") + std::string(d.columns[i].first) + (d.columns[i].second ? " TEXT" : " INTEGER");
      s += ");\n";
      for (auto& r : d.rows) {
        s += std::string("INSERT INTO ") + d.name + " VALUES (";
        for (size_t i = 0; i < r.size(); i++) {
          s += i ? ", " : "";
          if (!r[i].s) s += "NULL";
          else if (d.columns[i].second) s += std::string("'") + r[i].s + "'";
          else s += r[i].s;
        }
        s += ");\n";
      }
      if (GetParam()) {
        int n = 0;
        for (auto& ix : d.indexes) {
          // The running number makes the names unique within a table: t1_0, t1_1, t1_2.
          s += std::string("CREATE INDEX ") + d.name + "_" + std::to_string(n++) + " ON " + d.name + " (";
          for (size_t i = 0; i < ix.size(); i++) s += (i ? ", " : "") + std::string(ix[i]);
          s += ");\n";
        }
      }
    }
    for (auto& v : views()) s += v.second + ";\n";
    return s;
  }
};

TEST_P(SqliteDiffTest, GeneratedQueriesGiveSqlitesRows) {
  if (system("python3 -c 'import sqlite3' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3's sqlite3 is not installed";
  std::vector<Query> queries = fixed_queries();
  // Replaces the fixed queries as well as the generated ones. The file says nothing about order,
  // so these are compared as sorted rows.
  if (getenv("DIFF_ONLY")) {
    queries.clear();
    std::ifstream f(getenv("DIFF_ONLY"));
    std::string a, b;
    while (std::getline(f, a) && std::getline(f, b)) queries.push_back({a, b, false});
  }
  // DIFF_SEED and DIFF_COUNT run other generated sets by hand; DIFF_ONLY a
  // file of texts (ours and sqlite's on alternate lines).
  Generator g(getenv("DIFF_SEED") ? (uint32_t)atoi(getenv("DIFF_SEED")) : GetParam() ? 7u : 11u);
  int count = getenv("DIFF_COUNT") ? atoi(getenv("DIFF_COUNT")) : 400;
  for (int i = 0; i < count && !getenv("DIFF_ONLY"); i++) queries.push_back(g.make());
  {
    std::ofstream(dir.file("oracle.py")) << kOracle;
    std::ofstream(dir.file("data.sql")) << script();
    if (getenv("DIFF_DUMP")) {
      // Writes the pairs in the form DIFF_ONLY reads, so a dump can be cut down to the failing
      // pair and run again.
      std::ofstream d(getenv("DIFF_DUMP"));
      for (const Query& q : queries) d << q.ours << "\n" << q.theirs << "\n";
    }
    // The block around these streams matters: qs is flushed and closed at its end, before the
    // command reads the file.
    std::ofstream qs(dir.file("queries.txt"));
    for (const Query& q : queries) qs << q.theirs << "\n";
  }
  std::string cmd = "python3 " + dir.file("oracle.py") + " " + dir.file("data.sql") + " " + dir.file("queries.txt") +
                    " " + dir.file("rows.txt");
  // A query that sqlite refuses does not fail here, as it only yields an ERR line. A failure means
  // the program itself broke off, for instance on the data script, and the answers cannot be used.
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::ifstream in(dir.file("rows.txt"));
  int compared = 0;
  for (const Query& q : queries) {
    std::string head;
    // A missing answer ends the test, since from there on answers and queries would no longer
    // belong together.
    ASSERT_TRUE(std::getline(in, head)) << q.theirs;
    if (head.rfind("ERR", 0) == 0) {
      ADD_FAILURE() << "sqlite refused a generated text: " << q.theirs << ": " << head;
      continue;
    }
    // Skips the three characters of "OK " to reach the row count.
    int n = atoi(head.c_str() + 3);
    std::vector<TextRow> want;
    // All n rows are read before the engine sees the query, so that a refusal below can go on to
    // the next query with the file at the right place.
    for (int r = 0; r < n; r++) {
      std::string line;
      std::getline(in, line);
      TextRow row;
      std::stringstream ss(line);
      std::string cell;
      while (std::getline(ss, cell, '\t')) row.push_back(cell);
      // getline gives no cell after a final tab and none for an empty line, yet both stand for an
      // empty string at the end of the row. It occurs when t1.s || t1.b is the last item and both
      // operands are NULL.
      if (line.empty() || line.back() == '\t') row.push_back("");
      want.push_back(row);
    }
    // Every way out of the rest of the loop body calls release(m), and the error paths also clear
    // the status, so one failing query does not disturb the next.
    Mark m = mark();
    StatementContext* c = compile(q.ours);
    if (!c) {
      ADD_FAILURE() << q.ours << ": refused with " << std::hex << err_pending();
      err_set(0);
      release(m);
      continue;
    }
    std::vector<TextRow> got = result(c);
    if (err_pending()) {
      ADD_FAILURE() << q.ours << ": failed with " << std::hex << err_pending();
      err_set(0);
      release(m);
      continue;
    }
    // Sorting removes the order but not the duplicates, so a row that comes once too often still
    // fails the comparison.
    if (!q.ordered) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(show(got), show(want)) << q.ours;
    compared++;
    release(m);
  }
  // Guards against a run that passes because queries were skipped.
  EXPECT_EQ(compared, (int)queries.size());
}

// Bool() runs each test of the class twice, and the function names the two runs after the state of
// the indexes.
INSTANTIATE_TEST_SUITE_P(Indexes, SqliteDiffTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Indexed" : "Unindexed"; });

}  // namespace

namespace {

// Found by the comparison: once the stored estimates made the plan read t1
// through its (b, a) index with b IS NULL and a = t3.k both bound, the scan
// started before the NULL keys of the wanted a and lost (cherry, 3).
TEST_P(SqliteDiffTest, AScanBoundToANullKeyAndALaterColumnStartsAtBoth) {
  // The rows of these first two queries are not checked; they only run ahead of the third.
  run("SELECT t1.a, t1.s FROM t1 WHERE t1.a NOT IN (1, 2) UNION SELECT t3.k, 'x' FROM t3 ORDER BY 1 DESC, 2");
  run("SELECT DISTINCT t1.s, t3.v FROM t1 JOIN t3 ON t3.k = t1.a LEFT OUTER JOIN t2 ON t2.a = t3.v "
      "WHERE t1.b IN (2, 10, 20, NULL)");
  std::vector<TextRow> rows = run("SELECT DISTINCT t1.s, t3.v FROM t1 JOIN t3 ON t3.k = t1.a LEFT OUTER JOIN t2 "
                                  "ON t2.a = t3.v WHERE t1.b IS NULL");
  std::sort(rows.begin(), rows.end());
  // Three t1 rows have a NULL b. cherry with a = 3 meets the two equal t3 rows and is reduced to
  // one by DISTINCT, a%c with a = 1 gives v = 1, and the row with a NULL a joins nothing. The
  // query has no ORDER BY, hence the sort before the comparison.
  EXPECT_EQ(show(rows), "(a%c,1)(cherry,3)");
}

}  // namespace
