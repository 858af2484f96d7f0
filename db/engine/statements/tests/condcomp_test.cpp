// The condition compiler: the links of NOT and the IS tests, the copies
// under them, IN lists tried from the last item, the LIKE forms and their
// range items (which never lose a matching row, with or without an index,
// under blank padding and a prefix ending in the highest-weight character),
// estimates, values used as conditions, the item limit, and WHERE results
// that agree with the same condition evaluated as a value.
#include "engine/statements/condcomp.h"

#include <string>

#include "engine/statements/binder.h"
#include "engine/statements/tests/query_fixture.h"

namespace {

using namespace plantest;

class CondTest : public querytest::QueryTest {
 protected:
  TableDef* t = nullptr;
  void SetUp() override {
    QueryTest::SetUp();
    t = table("t", {{"a"}, {"b"}});
    fill(t, {{1, 10}, {2, N}, {3, 30}, {N, 2}, {1, 2}});
  }
  // A context over the table with the condition compiled as its WHERE.
  StatementContext* where(TableDef* table, const std::string& text, std::initializer_list<const char*> cols) {
    StatementContext* c = context();
    TableCursor* x = cursor(c, table);
    for (const char* name : cols) tcur_select_add(c, col(x, name));
    cond_compile_where(c->current_block, condition(c, text));
    return c;
  }
  // The items of the block, newest first, of one kind.
  std::vector<ConditionItem*> items(QueryBlock* b, uint8_t kind) {
    std::vector<ConditionItem*> out;
    for (ConditionItem* i = b->items; i; i = i->next)
      if (i->kind == kind) out.push_back(i);
    return out;
  }
  int32_t constant(Value* v) {
    val_eval(v);
    return v->type->code == TYPE_SMALLINT ? v->d.i16 : v->d.i32;
  }
};

TEST_F(CondTest, NotSwapsTheLinksOfOneComparison) {
  StatementContext* c = where(t, "NOT (a = 1)", {"a"});
  ASSERT_EQ(err_pending(), 0u);
  QueryBlock* b = c->current_block;
  auto cmps = items(b, PRED_COMPARE);
  ASSERT_EQ(cmps.size(), 1u);
  ConditionItem* anchor = items(b, PRED_ANCHOR).at(0);
  EXPECT_EQ(cmps[0]->on_false, anchor);
  EXPECT_EQ(cmps[0]->on_true, nullptr);
  EXPECT_EQ(cmps[0]->on_unknown, nullptr);
  EXPECT_EQ(rows(c), (std::vector<Row>{{2}, {3}}));
}

TEST_F(CondTest, TheIsTestsCompileASubConditionTwiceOnlyWhereFalseAndUnknownDiffer) {
  struct {
    const char* text;
    size_t comparisons;
    std::vector<Row> rows;
  } cases[] = {
      {"a = 1 OR b = 2", 2, {{1, 10}, {N, 2}, {1, 2}}},
      {"(a = 1 OR b = 2) IS FALSE", 3, {{3, 30}}},
      {"(a = 1 OR b = 2) IS UNKNOWN", 3, {{2, N}}},
      // NOT over IS TRUE: false and unknown lead to one place, one copy.
      {"(a = 1 AND b = 2) IS NOT TRUE", 2, {{1, 10}, {2, N}, {3, 30}, {N, 2}}},
      {"NOT (a = 1 AND b = 10) IS TRUE", 2, {{2, N}, {3, 30}, {N, 2}, {1, 2}}},
      {"NOT ((a = 1 AND b = 10) IS UNKNOWN)", 3, {{1, 10}, {2, N}, {3, 30}, {N, 2}, {1, 2}}},
      {"NOT ((a = 1 AND b = 2) IS UNKNOWN)", 3, {{1, 10}, {2, N}, {3, 30}, {1, 2}}},
      {"(a = 1) IS TRUE", 1, {{1, 10}, {1, 2}}},
  };
  for (auto& k : cases) {
    StatementContext* c = where(t, k.text, {"a", "b"});
    ASSERT_EQ(err_pending(), 0u) << k.text;
    EXPECT_EQ(items(c->current_block, PRED_COMPARE).size(), k.comparisons) << k.text;
    EXPECT_EQ(rows(c), k.rows) << k.text;
  }
}

TEST_F(CondTest, InListsAreTriedFromTheLastItem) {
  StatementContext* c = where(t, "a IN (1, 2, 3)", {"a"});
  auto cmps = items(c->current_block, PRED_COMPARE);
  ASSERT_EQ(cmps.size(), 3u);
  EXPECT_EQ(constant(cmps[0]->u.cmp.right), 3);  // the newest: tried first
  EXPECT_EQ(constant(cmps[2]->u.cmp.right), 1);
  EXPECT_EQ(cmps[0]->on_false, cmps[1]);
  EXPECT_EQ(cmps[1]->on_false, cmps[2]);
  EXPECT_EQ(rows(c), (std::vector<Row>{{1}, {2}, {3}, {1}}));
  StatementContext* d = where(t, "a NOT IN (1, 2) OR b BETWEEN 2 AND 10", {"a", "b"});
  EXPECT_EQ(rows(d), (std::vector<Row>{{1, 10}, {3, 30}, {N, 2}, {1, 2}}));
}

TEST_F(CondTest, EstimatesAndValuesUsedAsConditions) {
  StatementContext* c = where(t, "(a > 5, 20)", {"a"});
  ASSERT_EQ(err_pending(), 0u);
  auto cmps = items(c->current_block, PRED_COMPARE);
  ASSERT_EQ(cmps.size(), 1u);
  EXPECT_EQ(cmps[0]->selectivity, 20 * 256);
  // A value used as a condition (the grammar's conditions never are one; a
  // caller's tree can be).
  StatementContext* d = context();
  cursor(d, t);
  Value* text = expr_string_constant(d, "a + 1");
  StatementRecord* root = parse_text(text->d.data, 'e', nullptr);
  ASSERT_NE(root, nullptr);
  roots.push_back(root);
  cond_compile_where(d->current_block, root->node);
  EXPECT_EQ(err_pending(), SQLCA_STATUS_EXPRESSION);
  EXPECT_STREQ(err_argument(0), "a+1");
  err_set(0);
  // A subquery that cannot be compiled (an unknown table) is refused, never
  // silently true.
  where(t, "EXISTS (SELECT * FROM nowhere)", {"a"});
  EXPECT_EQ(sqlcode_from_status(err_pending()), -141);
  err_set(0);
}

TEST_F(CondTest, DeepNestingOfTheIsTestsIsRefusedPastTheItemLimit) {
  // Below IS FALSE the first operand of an OR whose false and unknown
  // targets differ is compiled with two targets of its own: each level
  // doubles the copies of what lies below it (6, 14, 30, 62 ... items).
  std::string text = "a = 1";
  for (int i = 0; i < 24; i++) text = "(a = " + std::to_string(i) + " OR " + text + " OR b = 1) IS FALSE";
  where(t, text, {"a"});
  EXPECT_EQ(err_pending(), COND_STATUS_TOO_MANY_ITEMS);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -409);
  err_set(0);
  // A shallow one compiles.
  std::string small = "a = 1 OR b = 2";
  for (int i = 0; i < 4; i++) small = "(a = 7 OR " + small + " OR b = 1) IS FALSE";
  where(t, small, {"a"});
  EXPECT_EQ(err_pending(), 0u);
}

// WHERE over rows agrees with the condition's value being 1, for conditions
// whose parts are NULL in some rows.
TEST_F(CondTest, WhereAgreesWithTheConditionAsAValue) {
  const char* conditions[] = {
      "a = 1",      "NOT a = 1",       "a <> 1 OR b > 5",     "NOT (a > 1 AND b < 20)", "(a = 1) IS FALSE",
      "(b = 2) IS UNKNOWN", "NOT ((a = 2 OR b = 2) IS TRUE)", "a IN (2, 3) AND NOT b IN (30)",
      "b BETWEEN a AND 10", "NOT b NOT BETWEEN 2 AND 10", "a IS NULL OR b IS NULL", "NOT (a IS NOT NULL)",
      "(a = 1 OR b = 2) IS NOT FALSE AND a >= 1",
      "(a = 7 OR ((a = 2 OR (a = 1 OR b = 30 OR b = 1) IS FALSE OR b = 1) IS FALSE) OR b = 1) IS FALSE",
      // Subqueries: the NULLs of both sides, under NOT and the IS tests.
      "a IN (SELECT b FROM t)", "NOT a = ANY (SELECT b FROM t WHERE b > 5)", "a NOT IN (SELECT a + 1 FROM t)",
      "(a > ALL (SELECT b FROM t WHERE b < 5)) IS UNKNOWN", "NOT (b <= ALL (SELECT a FROM t)) IS TRUE",
      "EXISTS (SELECT * FROM t AS z WHERE z.b = a) OR b IS NULL", "NOT EXISTS (SELECT * FROM t AS z WHERE z.a > t.a)",
      "b > (SELECT max(a) FROM t)",
      // A NULL in an IN list makes a comparison unknown, never false.
      "a NOT IN (2, NULL)", "NOT (a IN (1, NULL, 3))", "(b IN (2, NULL)) IS FALSE", "(a IN (NULL, 3)) IS UNKNOWN",
      // BETWEEN with a NULL bound: unknown AND false is false, so TRUE under
      // NOT where the other bound excludes the row.
      "NOT (a BETWEEN NULL AND 1)", "b NOT BETWEEN NULL AND a", "(b BETWEEN NULL AND a) IS FALSE",
      "(b BETWEEN 5 AND NULL) IS FALSE", "b NOT BETWEEN a AND NULL", "(a BETWEEN NULL AND 1) IS UNKNOWN",
      "NOT (a BETWEEN NULL AND NULL)", "(a BETWEEN NULL AND 2) IS NOT TRUE"};
  for (const char* text : conditions) {
    StatementContext* c = where(t, text, {"a", "b"});
    ASSERT_EQ(err_pending(), 0u) << text;
    std::vector<Row> got = rows(c);
    StatementContext* all = context();
    TableCursor* x = cursor(all, t);
    tcur_select_add(all, col(x, "a"));
    tcur_select_add(all, col(x, "b"));
    tcur_select_add(all, bind_expression(all, condition(all, text)));
    std::vector<Row> want;
    for (const Row& r : rows(all))
      if (r[2] == 1) want.push_back({r[0], r[1]});
    EXPECT_EQ(got, want) << text;
  }
}

// LIKE over texts: the forms' items, and the range items never lose a row
// the pattern matches.
// Parameter: bit 0 a case-respecting collation, bit 1 blank padding.
class LikeTest : public CondTest, public ::testing::WithParamInterface<int> {
 protected:
  TableDef* s = nullptr;
  std::vector<std::string> texts;
  void SetUp() override {
    CondTest::SetUp();
    if (GetParam() & 1) {
      coll_build(1, 0, nullptr);
      for (int i = 0; i < 256; i++) {
        db_current->sort_order[i] = coll_order_table()[i];
        db_current->case_fold[i] = coll_case_table()[i];
      }
    }
    if (GetParam() & 2) db_current->options[2] |= DBO3_HEADER_OPT0;
    s = table("s", {{"k", TYPE_INT}, {"v", TYPE_STRING}});
    uint8_t top = highest();
    texts = {"ab", "abc", "abz", std::string("ab") + (char)top + "x", "ac", "aa", "AB", "a", "b", "ab\x01",
             "a_c", "abcd", std::string("a") + (char)top, std::string("a") + (char)top + "q"};
    int32_t k = 1;
    for (const std::string& text : texts) {
      ValueVector* row = vec_for_table(s);
      type_from_host(vec_get(row, 0), &k, 4);
      vec_get(row, 0)->state = (uint8_t)((vec_get(row, 0)->state | VAL_VALID) & ~VAL_NULL);
      type_from_host(vec_get(row, 1), text.c_str(), 0);
      vec_get(row, 1)->state = (uint8_t)((vec_get(row, 1)->state | VAL_VALID) & ~VAL_NULL);
      RowId r = {0, ROW_NO_SLOT};
      row_insert_image(&r, s, row);
      EXPECT_EQ(dml_index_insert_all(s, row, &r), 0u);
      vec_free(row);
      k++;
    }
  }
  // The character of the highest weight under the database's collation.
  uint8_t highest() {
    int best = 1;
    for (int ch = 1; ch < 256; ch++)
      if (db_current->sort_order[ch] > db_current->sort_order[best]) best = ch;
    return (uint8_t)best;
  }
  // The keys of the rows the WHERE gives, and of the rows where the
  // condition's value is 1.
  std::pair<std::vector<Row>, std::vector<Row>> both(const std::string& text) {
    StatementContext* c = where(s, text, {"k"});
    EXPECT_EQ(err_pending(), 0u) << text;
    std::vector<Row> got = rows(c);
    StatementContext* all = context();
    TableCursor* x = cursor(all, s);
    tcur_select_add(all, col(x, "k"));
    tcur_select_add(all, bind_expression(all, condition(all, text)));
    std::vector<Row> want;
    for (const Row& r : rows(all))
      if (r[1] == 1) want.push_back({r[0]});
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    return {got, want};
  }
};

TEST_P(LikeTest, TheFormsOfAPattern) {
  struct {
    const char* pattern;
    size_t compares;
    uint16_t like_estimate;  // 256ths of a percent
  } cases[] = {{"'abc'", 1, 25600}, {"'ab%'", 2, 25600}, {"'%b'", 0, 12800}, {"'a_c%'", 2, 12800},
               {"'ab_'", 2, 25600}};
  for (auto& k : cases) {
    StatementContext* c = where(s, std::string("v LIKE ") + k.pattern, {"k"});
    ASSERT_EQ(err_pending(), 0u) << k.pattern;
    auto likes = items(c->current_block, PRED_PATTERN);
    ASSERT_EQ(likes.size(), 1u) << k.pattern;
    EXPECT_EQ(likes[0]->selectivity, k.like_estimate) << k.pattern;
    // Under blank padding the prefix is no lower bound (some characters sort
    // below the blank): only the upper range item remains.
    size_t expected = (GetParam() & 2) && k.compares == 2 ? 1 : k.compares;
    EXPECT_EQ(items(c->current_block, PRED_COMPARE).size(), expected) << k.pattern;
  }
}

TEST_P(LikeTest, RangeItemsNeverLoseAMatchingRow) {
  std::string top(1, (char)highest());
  std::vector<std::string> patterns = {"ab%", "ab", "a_c%", "a%", "a" + top + "%", top + "%", "ab" + top + "%",
                                       "%b", "a!_c%' ESCAPE '!", "abc%"};
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 1) index(s, {"v"});
    for (const std::string& p : patterns) {
      auto [got, want] = both("v LIKE '" + p + "'");
      EXPECT_EQ(got, want) << p << (pass ? " with an index" : " without an index");
      auto [ngot, nwant] = both("NOT v LIKE '" + p + "'");
      EXPECT_EQ(ngot, nwant) << "NOT " << p;
    }
  }
  // The text that goes on after the highest byte is among the matches of 'ab%'.
  auto [got, want] = both("v LIKE 'ab%'");
  EXPECT_EQ(got, want);
  EXPECT_NE(std::find(got.begin(), got.end(), Row{4}), got.end());
}

INSTANTIATE_TEST_SUITE_P(Collations, LikeTest, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(i.param & 1 ? "CaseRespecting" : "CaseFolding") +
                                  (i.param & 2 ? "Padded" : "Unpadded");
                         });

}  // namespace
namespace {

// An index range whose lower bound no stored key equals starts at the first
// key beyond it (it once found nothing when the bound covered every key
// column of the index).
TEST_P(LikeTest, AnIndexRangeStartsAtABoundThatNoKeyEquals) {
  if (GetParam()) return;
  index(s, {"v"});
  index(t, {"a"});
  std::string top(1, (char)highest());
  for (const std::string& q : std::vector<std::string>{"v >= 'ab" + top + "' AND v < 'ac'", "v > 'ab" + top + "' AND v <= 'ac'",
                                                       "v > 'aa' AND v < 'abc'", "v >= 'abb' AND v < 'abz'"}) {
    auto [got, want] = both(q);
    EXPECT_EQ(got, want) << q;
    EXPECT_FALSE(got.empty()) << q;
  }
  StatementContext* c = where(t, "a >= 0 AND a <= 1", {"b"});
  EXPECT_EQ(rows(c), (std::vector<Row>{{10}, {2}}));
  StatementContext* d = where(t, "a > 1 AND a < 9", {"b"});
  EXPECT_EQ(rows(d), (std::vector<Row>{{N}, {30}}));
}

}  // namespace
