// Signature binding: which signature binds, argument conversion, the common
// type of two values, the function table and its failures.
#include "engine/query/tests/expr_fixture.h"

#include <initializer_list>
#include <vector>

namespace exprtest {
namespace {

class ExprBindTest : public ExprTest {};

const char* type_name(Value* v) { return v->type->name; }

TEST_F(ExprBindTest, OperatorsChooseTheirSignatureInListOrder) {
  struct Case {
    uint16_t a, b;
    const char* result;  // null: refused with -156
  } cases[] = {
      {TYPE_SMALLINT, TYPE_SMALLINT, "smallint"}, {TYPE_SMALLINT, TYPE_INT, "int"},
      {TYPE_INT, TYPE_DECIMAL, "decimal"},        {TYPE_FLOAT, TYPE_FLOAT, "float"},
      {TYPE_FLOAT, TYPE_DOUBLE, "double"},        {TYPE_INT, TYPE_DOUBLE, "decimal"},  // nothing fits: the last
      {TYPE_DATE, TYPE_TIME, "date/time"},        {TYPE_TIME, TYPE_DATE, "date/time"},
      {TYPE_DATETIME, TYPE_INT, "date/time"},     {TYPE_DATE, TYPE_INT, "date/time"},
      {TYPE_INT, TYPE_TIME, nullptr},             {TYPE_TIME, TYPE_INT, nullptr},
      {TYPE_DATETIME, TYPE_STRING, "date/time"},  {TYPE_STRING, TYPE_DATETIME, "date/time"},
  };
  for (const Case& c : cases) {
    err_set(0);
    Value* r = op(desc_add, var(c.a, c.a == TYPE_DECIMAL ? 10 : 0), var(c.b, c.b == TYPE_DECIMAL ? 10 : 0));
    if (!c.result) {
      EXPECT_EQ(r, null()) << c.a << "+" << c.b;
      EXPECT_EQ(err_pending(), status_from_sqlstate("42W08"));
      continue;
    }
    EXPECT_EQ(err_pending(), STATUS_OK) << c.a << "+" << c.b;
    EXPECT_STREQ(type_name(r), c.result) << c.a << "+" << c.b;
  }
  // The first error is kept.
  err_set(0);
  op(desc_add, var(TYPE_INT), var(TYPE_TIME));
  Status first = err_pending();
  op(desc_add, var(TYPE_BINARY), var(TYPE_INT));
  EXPECT_EQ(err_pending(), first);
}

TEST_F(ExprBindTest, MatchingIsExactOnTheChainCompatibleTheOtherWay) {
  static const Signature text_list[] = {
      {{TYPE_LONG_VARCHAR, TYPE_INT, TYPE_INT}, TYPE_LONG_VARCHAR, nullptr, expr_bind_same},
      {{TYPE_INT, TYPE_INT, TYPE_INT}, TYPE_INT, nullptr, expr_bind_same},
      SIG_END};
  Value* node = val_alloc(ctx, 2);
  node->slots[0].arg = var(TYPE_VARCHAR, 10);
  node->slots[1].arg = var(TYPE_SMALLINT);
  int16_t exact = 0;
  EXPECT_EQ(expr_match_signature(text_list, node, nullptr, 0, &exact), &text_list[0]);
  EXPECT_EQ(exact, 1);
  // An int where a smallint is asked for is compatible only.
  static const Signature small_list[] = {{{TYPE_SMALLINT, 0, 0}, TYPE_SMALLINT, nullptr, expr_bind_same},
                                         {{TYPE_DOUBLE, 0, 0}, TYPE_DOUBLE, nullptr, expr_bind_same}, SIG_END};
  node->slots[0].arg = var(TYPE_INT);
  EXPECT_EQ(expr_match_signature(small_list, node, nullptr, 0, &exact), &small_list[0]);
  EXPECT_EQ(exact, 0);
  // Nothing fits: none, or the last with take-last.
  node->slots[0].arg = var(TYPE_BINARY);
  EXPECT_EQ(expr_match_signature(small_list, node, nullptr, 0, &exact), nullptr);
  EXPECT_EQ(expr_match_signature(small_list, node, nullptr, 1, &exact), &small_list[1]);
  // A requested result type skips signatures off its chain.
  static const Signature any_list[] = {{{0, 0, 0}, TYPE_SMALLINT, nullptr, expr_bind_same},
                                       {{0, 0, 0}, TYPE_DOUBLE, nullptr, expr_bind_same}, SIG_END};
  EXPECT_EQ(expr_match_signature(any_list, node, nullptr, 0, &exact), &any_list[0]);
  EXPECT_EQ(expr_match_signature(any_list, node, &type_ops_double, 0, &exact), &any_list[1]);
  EXPECT_EQ(exact, 1);
  // No arguments: the first signature, exactly.
  Value* none = val_alloc(ctx, 0);
  EXPECT_EQ(expr_match_signature(small_list, none, nullptr, 0, &exact), &small_list[0]);
  EXPECT_EQ(exact, 1);
  val_free(none);
  val_free(node);
}

// A handler for the tests' own function lists: the first argument's value.
void eval_first_arg(Value* node) { type_assign(node, node->slots[0].arg); }

TEST_F(ExprBindTest, TakeLastConvertsTheArgumentOrFailsWithNoConversion) {
  static const Signature abs_like[] = {
      {{TYPE_SMALLINT, 0, 0}, TYPE_SMALLINT, eval_first_arg, expr_bind_same},
      {{TYPE_INT, 0, 0}, TYPE_INT, eval_first_arg, expr_bind_same},
      {{TYPE_DECIMAL, 0, 0}, TYPE_DECIMAL, eval_first_arg, expr_bind_same},
      SIG_END};
  Value* args[1] = {var(TYPE_SMALLINT)};
  EXPECT_STREQ(type_name(expr_function(ctx, args, 1, abs_like, 0)), "smallint");
  // A fixchar fits none: the last signature, the text converted to decimal.
  Value* fixed = var(TYPE_FIXCHAR, 8);
  set_host(fixed, "-12.25", 6);
  args[0] = fixed;
  Value* r = expr_function(ctx, args, 1, abs_like, 0);
  EXPECT_STREQ(type_name(r), "decimal");
  EXPECT_EQ(text(r), "-12.25");
  EXPECT_EQ(err_pending(), STATUS_OK);
  // A binary value has no conversion to decimal: -157 with both type names.
  args[0] = var(TYPE_BINARY, 4);
  Value* refused = expr_function(ctx, args, 1, abs_like, 0);
  EXPECT_EQ(text(refused), "NULL");  // the conversion became the NULL constant
  EXPECT_EQ(err_pending(), status_from_sqlstate("53018"));
  EXPECT_STREQ(err_argument(0), "binary");
  EXPECT_STREQ(err_argument(1), "decimal");
}

TEST_F(ExprBindTest, CommonTypeOfTwoValues) {
  struct Case {
    uint16_t a, b, common;
  } cases[] = {
      {TYPE_SMALLINT, TYPE_INT, TYPE_INT},       {TYPE_INT, TYPE_SMALLINT, TYPE_INT},
      {TYPE_SMALLINT, TYPE_DECIMAL, TYPE_DECIMAL}, {TYPE_FLOAT, TYPE_DOUBLE, TYPE_DOUBLE},
      {TYPE_INT, TYPE_DOUBLE, TYPE_DOUBLE},      {TYPE_DATE, TYPE_TIME, TYPE_TIME},
      {TYPE_DATE, TYPE_DATETIME, TYPE_DATETIME}, {TYPE_STRING, TYPE_DATE, TYPE_DATETIME},
      {TYPE_BINARY, TYPE_STRING, TYPE_LONG_BINARY}, {TYPE_STRING, TYPE_BINARY, TYPE_LONG_BINARY},
      {TYPE_STRING, TYPE_INT, TYPE_DECIMAL},     {TYPE_STRING, TYPE_DOUBLE, TYPE_DECIMAL},
      {TYPE_NULL, TYPE_DOUBLE, TYPE_DOUBLE},     {TYPE_STRING, TYPE_NULL, TYPE_STRING},
      {TYPE_STRING, TYPE_STRING, TYPE_STRING},
  };
  for (const Case& c : cases) EXPECT_EQ(expr_common_type(c.a, c.b), c.common) << c.a << "," << c.b;
  // A binary compared with a string compares as long binary.
  Value* b = var(TYPE_BINARY, 3);
  set_text(b, "\x03\x00" "abc");
  Value* cmp = expr_comparison(ctx, EXPR_CMP_EQ, b, str("abc"));
  EXPECT_STREQ(cmp->slots[1].arg->type->name, "binary");
  EXPECT_EQ(cmp->slots[2].arg->type->base, TYPE_BINARY);
}

TEST_F(ExprBindTest, TheFunctionTableHoldsItsEntriesAndFindsNamesInAnyCase) {
  int n = 0;
  while (BuiltinFunctions[n].name) n++;
  EXPECT_EQ(n, BUILTIN_COUNT);
  EXPECT_STREQ(BuiltinFunctions[0].name, "max");
  EXPECT_STREQ(BuiltinFunctions[BUILTIN_COUNT - 1].name, "osql_state");
  const BuiltinFunction* count = expr_builtin_find("COUNT");
  ASSERT_NE(count, nullptr);
  int min = count->min_args, max = count->max_args, flags = count->flags;
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 1);
  EXPECT_EQ(flags, BUILTIN_AGGREGATE | BUILTIN_NEVER_FOLD);
  int avg_flags = expr_builtin_find("Avg")->flags;
  EXPECT_EQ(avg_flags, BUILTIN_AGGREGATE);
  const Signature *isnull = expr_builtin_find("isnull")->list, *coalesce = expr_builtin_find("coalesce")->list;
  const Signature *rem = expr_builtin_find("remainder")->list, *mod = expr_builtin_find("MOD")->list;
  EXPECT_EQ(isnull, coalesce);
  EXPECT_EQ(rem, mod);
  int argn_max = expr_builtin_find("argn")->max_args;
  EXPECT_EQ(argn_max, BUILTIN_ANY);
  EXPECT_EQ(expr_builtin_find("nosuch"), nullptr);
  // A database that respects case still finds names through the case table.
  coll_build(1, 0, nullptr);
  for (int i = 0; i < 256; i++) db_current->case_fold[i] = coll_case_table()[i];
  EXPECT_EQ(expr_builtin_find("Count"), count);
  coll_build(0, 0, nullptr);
}

// Binding through the table's own lists, as the binder does.
Value* call(StatementContext* ctx, const char* name, std::initializer_list<Value*> args) {
  const BuiltinFunction* f = expr_builtin_find(name);
  std::vector<Value*> v(args);
  return expr_function(ctx, v.data(), (uint16_t)v.size(), f->list, (f->flags & BUILTIN_NEVER_FOLD) ? 1 : 0);
}

TEST_F(ExprBindTest, TableEntriesBindThroughTheirLists) {
  Value* count = call(ctx, "count", {});
  EXPECT_EQ(err_pending(), STATUS_OK);
  EXPECT_FALSE(count->node & NODE_CONSTANT);
  EXPECT_EQ(block->aggregate_list, count);
  EXPECT_STREQ(type_name(call(ctx, "abs", {var(TYPE_SMALLINT)})), "smallint");
  Value* fixed = var(TYPE_FIXCHAR, 8);
  set_host(fixed, "-2.5", 4);
  Value* a = call(ctx, "abs", {fixed});
  EXPECT_STREQ(type_name(a), "decimal");
  EXPECT_EQ(text(a), "2.5");
  Value* column = var(TYPE_VARCHAR, 10);
  Value* sub = call(ctx, "substr", {column, i32(2)});
  EXPECT_EQ(sub->type->base, TYPE_STRING);
  EXPECT_EQ(sub->slots[0].arg, column);  // exact: the text is not converted
  EXPECT_EQ(err_pending(), STATUS_OK);
}

TEST_F(ExprBindTest, ARequestedTypeConvertsTheResult) {
  Value* a = var(TYPE_SMALLINT);
  Value* b = var(TYPE_SMALLINT);
  Value* node = val_alloc(ctx, 2);
  node->slots[0].arg = a;
  node->slots[1].arg = b;
  Value* r = expr_bind(ctx, &desc_add, node, &type_ops_int, 4);
  EXPECT_STREQ(type_name(r), "int");
  set_i16(a, 32767);
  set_i16(b, 1);
  // An int result is computed as an int (the smallint operands widen), so
  // it never goes beyond a smallint's range on the way.
  EXPECT_EQ(text(r), "32768");
  EXPECT_EQ(err_pending(), STATUS_OK);
}

}  // namespace
}  // namespace exprtest
