// The aggregate functions over a hand-driven row stream.
#include "engine/values/fnaggr.h"

#include "engine/values/exprnode.h"
#include "fntest.h"

namespace {

// Drives each aggregate node by hand through groups of rows and checks both the result and how
// many rows changed it. A test binds an aggregate to a leaf value, and drive() writes each row
// into that leaf and evaluates the node, so one node can serve several groups in turn. An average
// is bound as a quotient of two aggregates, so its sum and its count are found with below() and
// driven separately before the quotient is evaluated.
class Aggregates : public fnt::FunctionTest {
 protected:
  // The grouping code's protocol over one group: each row's argument value
  // is put into the leaf (null: a NULL row); returns how many rows changed
  // the node.
  int drive(Value* node, Value* leaf_arg, const std::vector<Value*>& rows) {
    // Starts a new group. Nodes are driven several times in one test, and a result left valid from
    // the previous group would be carried on instead of restarted.
    type_clear(node);
    int changed = 0;
    for (Value* row : rows) {
      if (leaf_arg) {
        // A NULL row skips the assignment but is still marked valid, so the leaf counts as
        // evaluated with no value in it.
        val_invalidate(leaf_arg);
        if (row) type_assign(leaf_arg, row);
        leaf_arg->state |= VAL_VALID;
      }
      // The evaluator sets this flag when a row changes the result. Clearing it for each row keeps
      // an earlier change from being counted again.
      node->node &= (uint8_t)~NODE_AGGREGATE;
      // On the first row the node is evaluated twice: this call begins the group and the one below
      // takes in the row.
      if (!(node->state & VAL_VALID)) node->eval(node);
      Value* a = node->slot_count ? val_eval(node->slots[0].arg) : nullptr;
      // A NULL argument is skipped unless the node asks for NULLs itself. A node without arguments
      // has nothing to test and takes every row, which is how count over three NULL rows gives 3.
      if (!a || !(a->state & VAL_NULL) || (node->state & VAL_OWN_NULLS)) {
        node->eval(node);
        if (node->node & NODE_AGGREGATE) changed++;
      }
    }
    if (!(node->state & VAL_VALID)) node->eval(node);  // an empty group
    return changed;
  }
  // The aggregate below conversion nodes of one slot.
  static Value* below(Value* v, ValueEval eval) {
    while (v && v->eval != eval && v->slot_count == 1) v = v->slots[0].arg;
    return v;
  }
  Value* bound(const Signature* list, Value* arg) {
    // The last argument, 1, keeps the node from being folded into a constant at binding.
    Value* node = arg ? expr_function(nullptr, &arg, 1, list, 1) : expr_function(nullptr, nullptr, 0, list, 1);
    return keep(node);
  }
};

TEST_F(Aggregates, CountCountsRowsOrNonNullArguments) {
  Value* x = leaf(TYPE_INT);
  Value* c = bound(sig_count, x);
  EXPECT_EQ(drive(c, x, {i32(1), nullptr, i32(3)}), 2);
  EXPECT_EQ(show(c), "2");
  Value* all = bound(sig_count, nullptr);
  EXPECT_EQ(drive(all, nullptr, {nullptr, nullptr, nullptr}), 3);
  EXPECT_EQ(show(all), "3");
  // The same node after a group of two: no row arrives, and the evaluation after the loop supplies
  // the 0.
  EXPECT_EQ(drive(c, x, {}), 0);
  EXPECT_EQ(show(c), "0");
}

TEST_F(Aggregates, SumTakesTheFirstRowAndNeverWraps) {
  Value* x = leaf(TYPE_INT);
  Value* s = bound(sig_sum, x);
  EXPECT_EQ(s->type->code, TYPE_INT);
  // A sum beyond 32 bits is the overflow status naming the exact sum.
  struct Case {
    std::vector<int32_t> rows;
    const char* sum;
    const char* overflow;
  } cases[] = {
      {{2000000000, 2000000000}, "NULL", "4000000000"},
      {{INT32_MAX, 1, 1}, "NULL", "2147483648"},
      {{INT32_MIN, -1}, "NULL", "-2147483649"},
      {{INT32_MAX, 1, -1}, "NULL", "2147483648"},
      {{INT32_MAX - 1, 1}, "2147483647", nullptr},
      {{INT32_MIN, 5, -5}, "-2147483648", nullptr},
      {{2000000000, -2000000000, 2000000000}, "2000000000", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(&c - cases));
    // An overflow leaves its status pending, which would fail the next case that expects
    // STATUS_OK.
    err_set(0);
    std::vector<Value*> rows;
    for (int32_t r : c.rows) rows.push_back(i32(r));
    drive(s, x, rows);
    if (c.overflow) {
      // The status names the sum at the first overflow and later rows do not undo it: INT32_MAX,
      // 1, -1 still reports 2147483648, although the full sum would fit.
      EXPECT_EQ(err_pending(), status_from_sqlstate("22003"));
      EXPECT_STREQ(err_argument(0), c.overflow);
    } else {
      EXPECT_EQ(show(s), c.sum);
      EXPECT_EQ(err_pending(), STATUS_OK);
    }
  }
  err_set(0);
  drive(s, x, {nullptr, nullptr});
  EXPECT_EQ(show(s), "NULL");
  drive(s, x, {});
  EXPECT_EQ(show(s), "NULL");
  EXPECT_EQ(drive(s, x, {i32(0), i32(0)}), 1);  // the first row counts, a zero changes nothing
  EXPECT_EQ(show(s), "0");
  Value* d = leaf(TYPE_DOUBLE);
  Value* sd = bound(sig_sum, d);
  drive(sd, d, {dbl(0.0), dbl(1.5), nullptr, dbl(-0.25)});
  EXPECT_EQ(show(sd), "1.25");
  // 2e308 is above the largest double, about 1.8e308, so the sum becomes infinite.
  drive(sd, d, {dbl(1e308), dbl(1e308)});
  EXPECT_EQ(show(sd), "NULL");  // not finite
  // A decimal size packs the precision in the low byte and the scale in the high byte: 10 | (2 <<
  // 8) is 522, ten digits with two after the point.
  Value* k = leaf(TYPE_DECIMAL, 10 | (2 << 8));
  Value* sk = bound(sig_sum, k);
  // The sum has room for more digits than its argument, 16 against 10, and keeps the scale.
  EXPECT_EQ(sk->size & 0xFF, 16);
  EXPECT_EQ(sk->size >> 8, 2);
  drive(sk, k, {dec("1.25"), dec("2.5"), nullptr});
  EXPECT_EQ(show(sk), "3.75");
}

TEST_F(Aggregates, AvgIsASumOverACount) {
  Value* x = leaf(TYPE_INT);
  Value* avg = bound(sig_avg, x);
  ASSERT_EQ(avg->slot_count, 2);
  Value* sum = below(avg->slots[0].arg, fagg_sum_decimal);
  Value* count = below(avg->slots[1].arg, fagg_count);
  ASSERT_EQ(sum->eval, fagg_sum_decimal);
  ASSERT_EQ(count->eval, fagg_count);
  EXPECT_EQ(sum->type->base, TYPE_DECIMAL);
  std::vector<Value*> rows = {i32(1), nullptr, i32(2)};
  drive(sum, x, rows);
  drive(count, x, rows);
  EXPECT_EQ(show(sum), "3");
  EXPECT_EQ(show(count), "2");
  // Driving the two parts does not touch the quotient above them, so it must be invalidated to be
  // computed from the new sum and count: 3 / 2 = 1.5.
  val_invalidate(avg);
  EXPECT_EQ(show(val_eval(avg)), "1.5");
  EXPECT_GE(avg->size >> 8, option_scale());
  drive(sum, x, {nullptr});
  drive(count, x, {nullptr});
  val_invalidate(avg);
  EXPECT_EQ(show(val_eval(avg)), "NULL");
}

TEST_F(Aggregates, MaxMinKeepTheFirstAmongEquals) {
  Value* s = leaf(TYPE_VARCHAR, 10);
  Value* mx = bound(sig_max, s);
  EXPECT_EQ(mx->type->code, TYPE_VARCHAR);
  EXPECT_EQ(mx->size, 10);
  drive(mx, s, {txt("ab"), txt("AB")});  // the sort order folds case
  EXPECT_EQ(show(mx), "ab");
  // "b" starts the group, "a" is lower, the NULL is skipped and "c" replaces "b": two changes in
  // four rows.
  EXPECT_EQ(drive(mx, s, {txt("b"), txt("a"), nullptr, txt("c")}), 2);
  EXPECT_EQ(show(mx), "c");
  Value* n = leaf(TYPE_INT);
  Value* mn = bound(sig_min, n);
  drive(mn, n, {i32(5), i32(-2), nullptr, i32(7)});
  EXPECT_EQ(show(mn), "-2");
  drive(mn, n, {nullptr});
  EXPECT_EQ(show(mn), "NULL");
}

TEST_F(Aggregates, ListJoinsNonEmptyTexts) {
  Value* s = leaf(TYPE_LONG_VARCHAR, 32767);
  Value* l = bound(sig_list, s);
  drive(l, s, {txt("a", TYPE_LONG_VARCHAR), nullptr, txt("", TYPE_LONG_VARCHAR), txt("b", TYPE_LONG_VARCHAR)});
  EXPECT_EQ(show(l), "a,b");
  drive(l, s, {});
  EXPECT_EQ(show(l), "");
  // Unlike sum, max and min, a list over no rows is an empty text and not NULL.
  EXPECT_FALSE(l->state & VAL_NULL);
  std::vector<Value*> rows;
  std::string want;
  // w0 to w99 with 99 commas make 389 characters, gathered by many small appends to one result.
  for (int i = 0; i < 100; i++) {
    std::string word = "w" + std::to_string(i);
    rows.push_back(txt(word, TYPE_LONG_VARCHAR));
    want += (i ? "," : "") + word;
  }
  drive(l, s, rows);
  EXPECT_EQ(show(l), want);
}

}  // namespace
