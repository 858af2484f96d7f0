// Expression operators: arithmetic edge cases, dates, LIKE and its range
// bounds, IF, append, and three-valued logic checked against sqlite3.
#include "engine/query/tests/expr_fixture.h"

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <random>
#include <sstream>

namespace exprtest {
namespace {

// Builds expression nodes with the fixture's constant and variable helpers, evaluates them by
// asking for their text, and compares that with expected results. A node over a variable is kept
// while the variable changes, which shows that its result is computed again and that an earlier
// refusal leaves nothing behind. A pending error stays until err_set(0), so it is cleared between
// cases that check it. The LIKE range test also changes an option of the current database and puts
// it back. The last part generates random logic expressions as nodes and as SQL text, and sqlite3
// supplies the expected values.
class ExprOpsTest : public ExprTest {
 protected:
  Value* datetime(const char* text) { return expr_coerce(ctx, str(text), TYPE_DATETIME); }
  // Makes a TIME variable from a full date and time: the text is converted to a datetime, its
  // minutes are reduced to those within the day, and the 8 bytes are stored in the variable. The
  // date in the text therefore has no effect on the result.
  Value* time_of(const char* text) {
    Value* t = var(TYPE_TIME);
    Value* dt = datetime(text);
    // The bytes of dt are read directly below, so it has to be evaluated first.
    val_eval(dt);
    Timestamp ts;
    memcpy(&ts, dt->d.data, 8);
    ts.minutes = dt_minutes_in_day(ts.minutes);
    val_invalidate(t);
    memcpy(type_block_new(t, 8), &ts, 8);
    return t;
  }
};

TEST_F(ExprOpsTest, IntegerArithmeticIsExactAndDivisionByZeroIsNull) {
  // A result beyond its type is NULL with 22003 naming the exact result,
  // never a wrapped value; smallint with int operands widens to int.
  const Status range = status_from_sqlstate("22003");
  // a_small and b_small choose a smallint or an int constant for each operand, since the result
  // type, and with it the overflow limit, depends on both. The same 32767 + 1 is refused for two
  // smallints and gives 32768 when one operand is an int.
  struct Case {
    const SignatureDescriptor* d;
    bool a_small, b_small;
    int32_t a, b;
    const char* result;
    Status status;
    const char* argument;
  } cases[] = {
      {&desc_add, true, true, 32766, 1, "32767", STATUS_OK, nullptr},
      {&desc_add, true, true, 32767, 1, "NULL", range, "32768"},
      {&desc_add, true, true, 30000, 30000, "NULL", range, "60000"},
      {&desc_add, true, false, 32767, 1, "32768", STATUS_OK, nullptr},
      {&desc_subtract, true, true, -32768, 1, "NULL", range, "-32769"},
      {&desc_subtract, true, true, -32767, 1, "-32768", STATUS_OK, nullptr},
      {&desc_add, false, false, INT32_MAX, 1, "NULL", range, "2147483648"},
      {&desc_add, false, false, 2000000000, 2000000000, "NULL", range, "4000000000"},
      {&desc_add, false, false, INT32_MAX - 1, 1, "2147483647", STATUS_OK, nullptr},
      {&desc_subtract, false, false, INT32_MIN, 1, "NULL", range, "-2147483649"},
      {&desc_subtract, false, false, 0, INT32_MIN, "NULL", range, "2147483648"},
      {&desc_subtract, false, false, -1, INT32_MAX, "-2147483648", STATUS_OK, nullptr},
      {&desc_multiply, false, false, 65536, 65536, "NULL", range, "4294967296"},
      {&desc_multiply, false, false, -65536, 32768, "-2147483648", STATUS_OK, nullptr},
      {&desc_multiply, true, true, 300, 300, "90000", STATUS_OK, nullptr},  // smallints multiply as ints
      {&desc_divide, true, true, 5, 0, "NULL", STATUS_OK, nullptr},
      {&desc_divide, false, false, 7, 2, "3", STATUS_OK, nullptr},
      {&desc_divide, false, false, -7, 2, "-3", STATUS_OK, nullptr},
      {&desc_divide, false, false, INT32_MIN, -1, "NULL", range, "2147483648"},
      {&desc_divide, true, true, -32768, -1, "NULL", range, "32768"},
      {&desc_divide, true, true, -32768, 1, "-32768", STATUS_OK, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(&c - cases) + ": " + std::to_string(c.a) + ", " + std::to_string(c.b));
    err_set(0);
    // The cast loses nothing as long as rows marked small keep their operands within -32768 to
    // 32767.
    Value* a = c.a_small ? i16((int16_t)c.a) : i32(c.a);
    Value* b = c.b_small ? i16((int16_t)c.b) : i32(c.b);
    // The node has to be built and evaluated before the status is read, because that is what
    // raises the error.
    EXPECT_EQ(text(op(*c.d, a, b)), c.result);
    EXPECT_EQ(err_pending(), c.status);
    if (c.argument) {
      EXPECT_STREQ(err_argument(0), c.argument);
    }
  }
  // A NULL operand also gives NULL, but without an error, so the status is cleared here and
  // checked after both expressions.
  err_set(0);
  EXPECT_EQ(text(op(desc_divide, i32(5), null())), "NULL");
  EXPECT_EQ(text(op(desc_add, i32(5), null())), "NULL");
  EXPECT_EQ(err_pending(), STATUS_OK);
}

TEST_F(ExprOpsTest, AnIntegerNodeGivesRightValuesAfterAnOverflow) {
  // The node that once overflowed goes on with NULL and in-range operands.
  Value* x = var(TYPE_INT);
  // Bound over a variable, the sum is not folded, so this one node serves all three values: 1 +
  // 2147483647 overflows, NULL gives NULL, and -2 + 2147483647 gives 2147483645.
  Value* sum = op(desc_add, x, i32(INT32_MAX));
  set_i32(x, 1);
  EXPECT_EQ(text(sum), "NULL");
  EXPECT_EQ(err_pending(), status_from_sqlstate("22003"));
  err_set(0);
  set_null(x);
  EXPECT_EQ(text(sum), "NULL");
  set_i32(x, -2);
  EXPECT_EQ(text(sum), "2147483645");
  EXPECT_EQ(err_pending(), STATUS_OK);
}

TEST_F(ExprOpsTest, RealAndDecimalArithmetic) {
  // A negative zero divisor counts as zero; plain IEEE division would give minus infinity.
  EXPECT_EQ(text(op(desc_divide, dbl(1), dbl(-0.0))), "NULL");
  EXPECT_EQ(text(op(desc_divide, dbl(1e10), dbl(1e-300))), "NULL");  // not finite
  EXPECT_EQ(text(op(desc_divide, dbl(1), dbl(4))), ".25");
  EXPECT_EQ(text(op(desc_divide, flt(1), flt(0))), "NULL");
  // The exact product, 1e400, is beyond the largest double of about 1.8e308, so the result is NULL
  // rather than infinity.
  EXPECT_EQ(text(op(desc_multiply, dbl(1e200), dbl(1e200))), "NULL");
  // A node that once gave a refused result still handles NULL operands.
  Value* x = var(TYPE_DOUBLE);
  Value* prod = op(desc_multiply, x, dbl(1e200));
  double big = 1e200, one = 1;
  set_host(x, &big, 8);
  EXPECT_EQ(text(prod), "NULL");
  set_null(x);
  EXPECT_EQ(text(prod), "NULL");
  set_host(x, &one, 8);
  EXPECT_NE(text(prod), "NULL");
  // Decimal sizes and results.
  Value* sum = op(desc_add, dec("1.25", 5, 2), dec("100.5", 7, 1));
  // A decimal size holds the precision in the low byte and the scale in the high byte. Here 6
  // integer digits from the second operand, scale 2 from the first and one digit for a carry make
  // precision 9.
  EXPECT_EQ(sum->size, 9 | 2 << 8);
  EXPECT_EQ(text(sum), "101.75");
  Value* product = op(desc_multiply, dec("1.5", 3, 1), dec("2.25", 4, 2));
  // Precisions and scales add up: 3 + 4 = 7 and 1 + 2 = 3.
  EXPECT_EQ(product->size, 7 | 3 << 8);
  EXPECT_EQ(text(product), "3.375");
  Value* quotient = op(desc_divide, dec("1", 3, 0), dec("4", 2, 0));
  EXPECT_EQ(quotient->size, 6 | 3 << 8);
  EXPECT_EQ(text(quotient), ".25");
  EXPECT_EQ(text(op(desc_divide, dec("1", 3, 0), dec("0", 3, 0))), "NULL");
  // The size limit: precision capped by the option, scale lowered by the
  // excess but not below the Scale option.
  EXPECT_EQ(expr_decimal_limit(40, 10), 30 | 6 << 8);  // defaults 30 and 6
  // Precision 40 is 10 over the cap, so scale 20 drops to 10. In the call above, scale 10 would
  // drop to 0 but stops at 6.
  EXPECT_EQ(expr_decimal_limit(40, 20), 30 | 10 << 8);
  // A scale already below 6 is neither lowered nor raised to it.
  EXPECT_EQ(expr_decimal_limit(40, 2), 30 | 2 << 8);
}

TEST_F(ExprOpsTest, DateArithmetic) {
  Value* a = datetime("1994-02-01 08:00");
  Value* b = datetime("1994-02-01 23:59");
  EXPECT_EQ(text(op(desc_subtract, b, a)), "0");
  // The difference counts calendar days, not elapsed time: only 27 days and about 16 hours pass
  // here, yet the result is 28. In the same way, two times on one date differ by 0.
  EXPECT_EQ(text(op(desc_subtract, datetime("1994-03-01 00:01"), a)), "28");
  EXPECT_EQ(text(op(desc_add, a, i32(30))), "1994-03-03 08:00:00.000000");
  EXPECT_EQ(text(op(desc_add, i32(1), a)), "1994-02-02 08:00:00.000000");
  EXPECT_EQ(text(op(desc_subtract, a, i32(1))), "1994-01-31 08:00:00.000000");
  // A fraction is a part of a day: 1.5 days are 36 hours, which takes 08:00 to 20:00 on the next
  // day.
  EXPECT_EQ(text(op(desc_add, a, dec("1.5", 5, 2))), "1994-02-02 20:00:00.000000");
  EXPECT_EQ(text(op(desc_add, a, str("0.25"))), "1994-02-01 14:00:00.000000");
  EXPECT_EQ(text(op(desc_subtract, a, dec("0.0000116", 9, 7))), "1994-02-01 07:59:58.997760");  // 1.00224 seconds
  Value* day = expr_coerce(ctx, datetime("1994-02-01"), TYPE_DATE);
  EXPECT_EQ(text(op(desc_add, day, time_of("2000-01-01 10:30:15"))), "1994-02-01 10:30:15.000000");
  EXPECT_EQ(text(op(desc_add, time_of("2000-01-01 10:30:15"), day)), "1994-02-01 10:30:15.000000");
  err_set(0);
  // The result is dropped because the refusal comes while the node is built; nothing here
  // evaluates it.
  op(desc_add, time_of("2000-01-01 10:30"), i32(1));
  EXPECT_EQ(err_pending(), status_from_sqlstate("42W08"));
}

TEST_F(ExprOpsTest, ComparisonLogicAndNullsAsTheyAreSpecified) {
  // A 0 settles an AND and a 1 settles an OR whatever the unknown side is; with the other value
  // the result stays unknown.
  EXPECT_EQ(text(op(desc_and, null(), i16(0))), "0");
  EXPECT_EQ(text(op(desc_and, null(), i16(1))), "NULL");
  EXPECT_EQ(text(op(desc_or, null(), i16(1))), "1");
  EXPECT_EQ(text(op(desc_or, null(), i16(0))), "NULL");
  EXPECT_EQ(text(expr_unary(ctx, sig_not, null())), "NULL");
  EXPECT_EQ(text(expr_unary(ctx, sig_not, i16(0))), "1");
  struct Case {
    uint16_t mask;
    int a, b;
    const char* result;
  } cases[] = {{EXPR_CMP_EQ, 1, 1, "1"}, {EXPR_CMP_NE, 1, 1, "0"}, {EXPR_CMP_LT, 1, 2, "1"},
               {EXPR_CMP_LE, 2, 2, "1"}, {EXPR_CMP_GT, 1, 2, "0"}, {EXPR_CMP_GE, 3, 2, "1"}};
  for (const Case& c : cases) EXPECT_EQ(text(expr_comparison(ctx, c.mask, i32(c.a), i32(c.b))), c.result);
  // Operands of different types compare in their common type.
  EXPECT_EQ(text(expr_comparison(ctx, EXPR_CMP_EQ, i16(2), dbl(2.0))), "1");
  // The text is compared as a number: 10 < 9 is false, while as text "10" would sort before "9".
  EXPECT_EQ(text(expr_comparison(ctx, EXPR_CMP_LT, str("10"), i32(9))), "0");
  EXPECT_EQ(text(expr_comparison(ctx, EXPR_CMP_EQ, null(), i32(9))), "NULL");
  // Only the arguments needed are evaluated.
  Value* x = var(TYPE_SMALLINT);
  set_i16(x, 1);
  Value* both = op(desc_and, i16(0), x);
  val_eval(both);
  // The 0 on the left settles the AND, so x is never read and no node has been entered as
  // depending on it.
  EXPECT_EQ(x->dependents, nullptr);
}

TEST_F(ExprOpsTest, LikeAndItsIndexBounds) {
  Value* t = var(TYPE_VARCHAR, 40);
  Value* m = op(desc_like, t, str("ab%c"));
  for (auto [s, r] : std::vector<std::pair<const char*, const char*>>{
           {"abxxc", "1"}, {"abc", "1"}, {"abcd", "0"}, {"AB c", "1"}, {"a", "0"}}) {
    set_text(t, s);
    EXPECT_EQ(text(m), r) << s;
  }
  // With "!" as escape the first % is literal and the second is a wildcard, so only texts that
  // begin with "a%" match.
  Value* args[3] = {t, str("a!%%"), str("!")};
  Value* escaped = expr_operator(ctx, &desc_like, args, 3);
  set_text(t, "a%bc");
  EXPECT_EQ(text(escaped), "1");
  set_text(t, "abc");
  EXPECT_EQ(text(escaped), "0");
  set_null(t);
  EXPECT_EQ(text(m), "NULL");
  // A long text is matched piece by piece.
  std::string longer(600, 'x');
  // The text that the pattern needs comes after 600 other characters, so a match that stopped
  // early would miss it.
  longer += "abc";
  set_text(t, longer.c_str());
  Value* tail = op(desc_like, t, str("%abc"));
  EXPECT_EQ(text(tail), "1");
  EXPECT_EQ(text(expr_unary(ctx, sig_like_lower, str("%x"))), "");
  EXPECT_EQ(text(expr_unary(ctx, sig_like_upper, expr_cast(ctx, null(), TYPE_VARCHAR, 5, 0))), "NULL");
}

// A LIKE node whose pattern changes from row to row matches by each row's
// pattern (its prepared form is made again), and two nodes keep their own.
TEST_F(ExprOpsTest, LikeFollowsAChangingPattern) {
  Value* t = var(TYPE_VARCHAR, 40);
  Value* p = var(TYPE_VARCHAR, 40);
  Value* m = op(desc_like, t, p);
  // Evaluated in turn with m on the same text, this node would go wrong if the two shared one
  // prepared pattern.
  Value* other = op(desc_like, t, str("%b%"));
  struct Case {
    const char* value;
    const char* pattern;
    const char* match;
  } cases[] = {{"abc", "a%", "1"},   {"abc", "%c", "1"},    {"abc", "%b", "0"},  {"abc", "_b_", "1"},
               {"abc", "%B%", "1"},  {"abc", "abc", "1"},   {"abc", "ab", "0"},  {"ab", "%a%b%", "1"},
               {"", "%", "1"},       {"", "", "1"},         {"a", "", "0"},      {"aXbXc", "%X%X%", "1"},
               {"abab", "%ab", "1"}, {"abcab", "ab%ab", "1"}, {"aba", "ab%ab", "0"}};
  for (const Case& c : cases) {
    set_text(t, c.value);
    set_text(p, c.pattern);
    EXPECT_EQ(text(m), c.match) << c.value << " LIKE " << c.pattern;
    // strchr is case-sensitive while LIKE here folds case, so a new row whose value has only an
    // upper-case B would need another expected value.
    EXPECT_EQ(text(other), strchr(c.value, 'b') ? "1" : "0") << c.value;
  }
}

// The range bounds: value >= lower and value < upper for every value that
// LIKE matches, the upper bound the least text after every text that begins
// with the literal prefix (an inclusive "prefix + highest byte" loses a text
// that goes on after that byte); no bound: NULL.
TEST_F(ExprOpsTest, LikeBoundsHoldEveryMatch) {
  const uint8_t* order = db_current->sort_order;
  uint8_t top = 1;
  // Finds the byte with the highest sort weight, the last one on a tie. Byte 0 is left out because
  // it would end the C strings built from it.
  for (int b = 1; b < 256; b++)
    if (order[b] >= order[top]) top = (uint8_t)b;
  std::string high(1, (char)top);
  // Binds the lower and upper bound nodes for one pattern. Without an escape the argument count is
  // 1, so the NULL in the second place is only a filler.
  auto bounds = [&](const std::string& pattern, const char* escape) {
    Value* args[2] = {str(pattern.c_str()), escape ? str(escape) : null()};
    Value* lo = expr_operator(ctx, &desc_like_lower, args, escape ? 2 : 1);
    Value* hi = expr_operator(ctx, &desc_like_upper, args, escape ? 2 : 1);
    return std::make_pair(lo, hi);
  };
  // An empty lower bound differs from "NULL", which means none. The upper bound raises the last
  // prefix byte that can be raised: after "a" plus the highest byte that is the "a", giving "B",
  // and with highest bytes alone nothing is left to raise. For "a!%b%" the prefix ends before the
  // escape, which makes the range wider but still complete.
  struct Case {
    std::string pattern;
    const char* escape;
    std::string lower, upper;  // "NULL": no bound
  } cases[] = {
      {"ab%c", nullptr, "ab", "aC"},  // the built-in order folds case: 'C' is the first of c's weight
      {"abc", nullptr, "abc", "abD"},
      {"a" + high + "%", nullptr, "a" + high, "B"},
      {high + high + "%", nullptr, high + high, "NULL"},
      {"%x", nullptr, "", "NULL"},
      {"a!%b%", "!", "a", "B"},
      {"ab_", nullptr, "ab", "aC"},
  };
  for (const Case& c : cases) {
    auto [lo, hi] = bounds(c.pattern, c.escape);
    EXPECT_EQ(text(lo), c.lower) << c.pattern;
    EXPECT_EQ(text(hi), c.upper) << c.pattern;
  }
  // Every matching text lies in the range, also texts that go on after the
  // highest byte.
  std::vector<std::string> texts = {"ab", "abc", "ABC", "abxxc", "ab" + high, "ab" + high + "A", "ab" + high + high + "z", "ab" + high + "c",
                                    "a" + high, "a" + high + high + "q", high + high, high + high + high + "x",
                                    "ab\x01", "a%b", "a%bz", "ac", "b", ""};
  Value* t = var(TYPE_VARCHAR, 40);
  for (bool padding : {false, true}) {
    if (padding) db_current->options[2] |= DBO3_HEADER_OPT0;
    for (const Case& c : cases) {
      // The bounds are bound again in each pass because they depend on the padding option, which
      // the second pass turns on.
      auto [lo, hi] = bounds(c.pattern, c.escape);
      Value* args[3] = {t, str(c.pattern.c_str()), c.escape ? str(c.escape) : null()};
      Value* like = expr_operator(ctx, &desc_like, args, c.escape ? 3 : 2);
      Value* above = expr_comparison(ctx, EXPR_CMP_GE, t, lo);
      Value* below = expr_comparison(ctx, EXPR_CMP_LT, t, hi);
      for (const std::string& s : texts) {
        set_text(t, s.c_str());
        // The range may hold texts that do not match, such as "ab" for "ab%c", so only matching
        // texts are checked against it.
        if (text(like) != "1") continue;
        if (text(lo) != "NULL") { EXPECT_EQ(text(above), "1") << s << " LIKE " << c.pattern << " padding " << padding; }
        if (text(hi) != "NULL") { EXPECT_EQ(text(below), "1") << s << " LIKE " << c.pattern << " padding " << padding; }
      }
    }
  }
  // Under blank padding a character that sorts below the blank (here \x01)
  // makes "ab\x01" sort before "ab": then no lower bound; a whole literal
  // still bounds itself.
  EXPECT_EQ(text(bounds("ab%", nullptr).first), "NULL");
  EXPECT_EQ(text(bounds("abc", nullptr).first), "abc");
  uint8_t bound[4];
  EXPECT_EQ(expr_like_upper_bound(reinterpret_cast<const uint8_t*>("ab"), 2, bound), 2);
  EXPECT_EQ(expr_like_has_lower_bound(), 0);
  // The option belongs to the current database, not to this test's nodes, so it is put back; the
  // last check also shows that the lower bound returns.
  db_current->options[2] &= (uint8_t)~DBO3_HEADER_OPT0;
  EXPECT_EQ(expr_like_has_lower_bound(), 1);
}

TEST_F(ExprOpsTest, IfChoosesAnOperandOfItsType) {
  Value* c = var(TYPE_SMALLINT);
  Value* args[3] = {c, str("abc"), str("de")};
  Value* v = expr_operator(ctx, &desc_if, args, 3);
  // The size is that of the longer branch, 3 for "abc", so that either one fits.
  EXPECT_EQ(v->size, 3);
  set_i16(c, 1);
  EXPECT_EQ(text(v), "abc");
  set_i16(c, 0);
  EXPECT_EQ(text(v), "de");
  // An unknown condition chooses neither branch; it does not fall to the else value.
  set_null(c);
  EXPECT_EQ(text(v), "NULL");
  Value* two[2] = {c, i32(4)};
  // Without a third operand a false condition gives NULL.
  Value* w = expr_operator(ctx, &desc_if, two, 2);
  set_i16(c, 0);
  EXPECT_EQ(text(w), "NULL");
  set_i16(c, 1);
  EXPECT_EQ(text(w), "4");
  Value* mixed[3] = {c, i16(1), i32(70000)};
  Value* m = expr_operator(ctx, &desc_if, mixed, 3);
  EXPECT_STREQ(m->type->name, "int");
  set_i16(c, 0);
  EXPECT_EQ(text(m), "70000");
  Value* decs[3] = {c, dec("1.5", 3, 1), dec("12.25", 4, 2)};
  EXPECT_EQ(expr_operator(ctx, &desc_if, decs, 3)->size, 4 | 2 << 8);  // 2 integer digits, scale 2
}

TEST_F(ExprOpsTest, AppendExtendsTheVariable) {
  Value* variable = var(TYPE_VARCHAR, 10);
  set_text(variable, "ab");
  Value* args[2] = {variable, str("cd")};
  Value* app = expr_operator(ctx, &desc_append, args, 2);
  EXPECT_EQ(app->size, 12);
  EXPECT_STREQ(app->type->name, "varchar");
  // Evaluating the node is what writes the joined text back, so the variable must be read after
  // it. The node's size is 10 + 2 = 12.
  EXPECT_EQ(text(app), "abcd");
  EXPECT_EQ(text(variable), "abcd");
}

// ---- Three-valued logic against sqlite3 ---------------------------------------------

struct Gen {
  // The fixed seed makes each run generate the same expressions, so a failure can be repeated.
  std::mt19937 rng{17};
  int pick(int n) { return (int)(rng() % n); }
};

// An expression as SQL text and as a node.
struct Expr {
  // Each operator is written in parentheses, so sqlite3 builds the same tree as the node whatever
  // its precedence rules are.
  std::string sql;
  Value* node;
};

class ThreeValued : public ExprTest {
 protected:
  Gen g;
  // Returns a leaf at depth 0 and, one time in three, earlier. Leaves are at most 7 in size and
  // the test reaches depth 2 here, so no value exceeds 7 * 7 * 7 * 7 = 2401 and overflow cannot
  // occur.
  Expr integer(int depth) {
    if (depth == 0 || g.pick(3) == 0) {
      int k = g.pick(6);
      if (k == 0) return {"NULL", expr_cast(ctx, null(), TYPE_INT, 0, 0)};
      // k is 1 to 5 here, so the first 0 only fills the place that stands for NULL.
      int values[] = {0, 0, 1, 2, -3, 7};
      return {std::to_string(values[k]), i32(values[k])};
    }
    const char* ops[] = {"+", "-", "*", "/"};
    const SignatureDescriptor* d[] = {&desc_add, &desc_subtract, &desc_multiply, &desc_divide};
    int k = g.pick(4);
    // The two operands are separate declarators, so they draw from the generator in a fixed order;
    // as arguments of one call their order would be unspecified.
    Expr a = integer(depth - 1), b = integer(depth - 1);
    // The spaces around the operator matter: 1 minus -3 without them would read "1--3", and "--"
    // starts a comment in SQL.
    return {"(" + a.sql + " " + ops[k] + " " + b.sql + ")", op(*d[k], a.node, b.node)};
  }
  Expr truth(int depth) {
    // Depth 0 allows only a constant or a comparison, so the AND, OR and NOT cases can take depth
    // - 1 without going below 0.
    int k = depth == 0 ? g.pick(2) : g.pick(5);
    if (k == 0) {
      int v = g.pick(3);
      if (v == 2) return {"NULL", null()};
      return {std::to_string(v), i16((int16_t)v)};
    }
    if (k == 1) {
      const char* ops[] = {"=", "<>", "<", "<=", ">", ">="};
      uint16_t masks[] = {EXPR_CMP_EQ, EXPR_CMP_NE, EXPR_CMP_LT, EXPR_CMP_LE, EXPR_CMP_GT, EXPR_CMP_GE};
      int c = g.pick(6);
      // A depth of -1 would miss integer's test for 0 and leave only chance to end the recursion.
      Expr a = integer(depth ? depth - 1 : 0), b = integer(depth ? depth - 1 : 0);
      return {"(" + a.sql + " " + ops[c] + " " + b.sql + ")", expr_comparison(ctx, masks[c], a.node, b.node)};
    }
    if (k == 4) {
      Expr a = truth(depth - 1);
      return {"(NOT " + a.sql + ")", expr_unary(ctx, sig_not, a.node)};
    }
    Expr a = truth(depth - 1), b = truth(depth - 1);
    bool is_and = k == 2;
    return {"(" + a.sql + (is_and ? " AND " : " OR ") + b.sql + ")", op(is_and ? desc_and : desc_or, a.node, b.node)};
  }
};

TEST_F(ThreeValued, OperatorsWithNullsAgreeWithSqlite) {
  // The expected values come from the sqlite3 program, so without it the test is skipped rather
  // than failed.
  if (system("command -v sqlite3 > /dev/null 2>&1") != 0) GTEST_SKIP() << "sqlite3 is not installed";
  std::vector<Expr> exprs;
  for (int i = 0; i < 400; i++) exprs.push_back(truth(1 + i % 3));
  std::string script = dir.file("exprs.sql");
  {
    std::ofstream out(script);
    // Makes sqlite3 print a NULL as the same word that text() gives; by default it prints an empty
    // line.
    out << ".nullvalue NULL\n";
    // Each SELECT yields one row of one column, so output line i belongs to expression i.
    for (const Expr& e : exprs) out << "SELECT " << e.sql << ";\n";
  }
  std::string command = "sqlite3 :memory: < '" + script + "'";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> lines;
  char line[256];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    lines.push_back(s);
  }
  ASSERT_EQ(pclose(p), 0);
  // Stops the test on a mismatch, since the loop below indexes lines by the expressions'
  // positions.
  ASSERT_EQ(lines.size(), exprs.size());
  for (size_t i = 0; i < exprs.size(); i++) EXPECT_EQ(text(exprs[i].node), lines[i]) << exprs[i].sql;
  // Division by zero and NULL operands give NULL without raising an error.
  EXPECT_EQ(err_pending(), STATUS_OK);
}

}  // namespace
}  // namespace exprtest
