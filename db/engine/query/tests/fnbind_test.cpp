// The built-in functions bound through the function table in a statement
// context: folding, the nodes never folded, and conversions of arguments.
#include "engine/values/fnaggr.h"
#include "engine/values/fndate.h"
#include "engine/values/fnsystem.h"
#include "fntest.h"

namespace {

class BoundFunctions : public fnt::FunctionTest {
 protected:
  Value* bind(const char* name, std::vector<Value*> args) {
    const BuiltinFunction* f = expr_builtin_find(name);
    EXPECT_NE(f, nullptr) << name;
    if (!f) return nullptr;
    return expr_function(ctx, args.data(), (uint16_t)args.size(), f->list, (f->flags & BUILTIN_NEVER_FOLD) ? 1 : 0);
  }
};

TEST_F(BoundFunctions, NowAndTodayKeepTheirBindingTimeValue) {
  for (const char* name : {"now", "today"}) {
    Value* v = bind(name, {});
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->node & NODE_CONSTANT) << name;
    EXPECT_TRUE(v->state & VAL_VALID) << name;
    // Evaluating again (every row) never recomputes a constant.
    std::string first = text(v);
    uint32_t data = v->d.u32;
    val_eval(v);
    EXPECT_EQ(v->d.u32, data);
    EXPECT_EQ(text(v), first);
  }
  // A constant argument folds too: abs(-3) is one constant.
  Value* folded = bind("abs", {ExprTest::i32(-3)});
  EXPECT_TRUE(folded->node & NODE_CONSTANT);
  EXPECT_EQ(text(folded), "3");
}

TEST_F(BoundFunctions, NumberIsNeverFoldedAndSharedInItsBlock) {
  Value* a = bind("number", {});
  Value* b = bind("NUMBER", {});
  EXPECT_EQ(a, b);
  EXPECT_EQ(block->row_anchor, a);
  EXPECT_FALSE(a->node & NODE_CONSTANT);
  block->position = 7;
  val_invalidate(a);
  EXPECT_EQ(text(a), "7");
  // Aggregates are never folded either.
  Value* count = bind("count", {});
  EXPECT_FALSE(count->node & NODE_CONSTANT);
}

TEST_F(BoundFunctions, ArgumentsAreConvertedToTheChosenSignature) {
  // abs of a fixchar fits no signature and takes the last one (decimal).
  Value* f = var(TYPE_FIXCHAR, 10);
  set_text(f, "-2.5");
  Value* a = bind("abs", {f});
  EXPECT_EQ(a->type->base, TYPE_DECIMAL);
  EXPECT_EQ(text(a), "2.5");
  // substr of a varchar column keeps its type and size.
  Value* v = var(TYPE_VARCHAR, 40);
  set_text(v, "hello world");
  Value* s = bind("substr", {v, ExprTest::i32(7)});
  EXPECT_EQ(s->type->code, TYPE_VARCHAR);
  EXPECT_EQ(s->size, 40);
  EXPECT_EQ(text(s), "world");
  // left with a constant count gets that declared size.
  Value* l = bind("left", {v, ExprTest::i32(5)});
  EXPECT_EQ(l->size, 5);
  EXPECT_EQ(text(l), "hello");
  // string() of numbers and texts; NULL contributes nothing.
  Value* j = bind("string", {ExprTest::i32(1), null(), ExprTest::str("x")});
  EXPECT_EQ(text(j), "1x");
  // sqrt of an int goes through double.
  Value* r = bind("sqrt", {ExprTest::i32(16)});
  EXPECT_EQ(text(r), "4");
  // A date part of a text date; a date/time moved by months.
  Value* d = bind("year", {ExprTest::str("1999-05-06")});
  EXPECT_EQ(text(d), "1999");
  Value* when = var(TYPE_DATETIME);
  set_host(when, "1999-01-31 10:00", 16);
  Value* mo = bind("months", {when, ExprTest::i16(1)});
  EXPECT_EQ(mo->type->base, TYPE_DATETIME);
  EXPECT_EQ(text(mo).substr(0, 16), "1999-02-28 10:00");
  // avg of ints is the decimal quotient of a sum by a count.
  Value* x = var(TYPE_INT);
  Value* avg = bind("avg", {x});
  EXPECT_EQ(avg->type->base, TYPE_DECIMAL);
  EXPECT_GE(avg->size >> 8, option_scale());
}

}  // namespace
