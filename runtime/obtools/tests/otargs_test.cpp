// The argument list of a built-in call: built from evaluation-stack entries
// as a call would, read by a test built-in through the getters, written back
// through a by-reference argument; nested lists, the end of the list, null
// arguments, chars, and the type descriptors of stacked arguments.
#include "ot/otargs.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "../../objmgr/tests/typedefs_fixture.h"
#include "../../objmgr/tests/vartest.h"
#include "ob/obglobal.h"
#include "ot/otarray.h"
#include "ot/otlvalue.h"
#include "ot/otvalue.h"

namespace {

// Fixture that lends the context an evaluation stack made of its own eight entries. A test either
// pushes entries and has the engine build a list from them, or skips the stack and installs ready
// records with current().
class OtArgs : public vartest::GroupTest {
 protected:
  // push() does not look at the capacity, so a test may have at most eight entries on the stack.
  OtStackEntry entries[8];
  void SetUp() override {
    vartest::GroupTest::SetUp();
    memset(entries, 0, sizeof entries);
    ctx->evalstack.base = entries;
    ctx->evalstack.capacity = 8;
    ctx->evalstack.top = entries;
  }
  // The context is made to forget the current list and the stack, since the stack entries are
  // members of the fixture and go with it.
  void TearDown() override {
    ctx->arglist = OtArgList{};
    ctx->evalstack.base = ctx->evalstack.top = nullptr;
  }
  // Returns the entry so that the test can go on to fill its inline data or its reference. Kind
  // and index of the lvalue stay 0 from SetUp() unless the test sets them.
  OtStackEntry* push(OtValue v) {
    OtStackEntry* e = ctx->evalstack.top++;
    e->value = v;
    e->lvalue.group = id;
    return e;
  }
  // The text is a separate block that the value points to. Getters that convert a string free it;
  // after the ones that only hand over the pointer the test has to free it itself.
  OtValue text(const char* s) {
    OtValue v{OT_FLAGS_POINTER, OT_TYPE_STRING, {0}};
    v.data.ptr = KVSTG_ALLOC(ctx->storage, (uint32_t)strlen(s) + 1, ctx->result_pool);
    strcpy((char*)v.data.ptr, s);
    return v;
  }
  // Makes the given records the current list (lvalue records all by value).
  void current(std::initializer_list<OtValue> args) {
    // An OtValue takes 8 bytes and an lvalue record three 16-bit words, so two arguments need 16
    // and 12 bytes. The values are copied flat: a text is shared with the caller's OtValue, not
    // duplicated.
    uint16_t n = (uint16_t)args.size();
    values = (OtValue*)KVSTG_ALLOC(ctx->storage, n * 8, ctx->temp_pool);
    lvalues = (uint16_t*)KVSTG_ALLOC(ctx->storage, n * 6, ctx->temp_pool);
    uint16_t i = 0;
    for (const OtValue& v : args) {
      values[i] = v;
      lvalues[i * 3] = 0;
      // The middle word tells how the argument is passed: 1 by value, 0 by reference, 3 for a
      // reference to the stack entry. The last word is the index of the stack entry in a list
      // built off the stack; these records have no entry behind them, hence 0xFFFF.
      lvalues[i * 3 + 1] = 1;
      lvalues[i * 3 + 2] = 0xFFFF;
      ++i;
    }
    ot_set_arglist(ctx, values, lvalues, n, nullptr);
  }
  // Frees the two arrays only. What the values point to stays allocated, so a text that no getter
  // has freed must be freed separately.
  void release() { ot_free_arglist(ctx, values, lvalues); }
  // Both pointers belong to the latest current() call. The next call overwrites them, so release()
  // has to come first.
  OtValue* values = nullptr;
  uint16_t* lvalues = nullptr;
};

// A built-in that reads (int, double, string, by-ref long) and writes the
// sum of the two numbers and the text's length into the by-ref long.
struct Seen {
  int16_t i = 0;
  double d = 0;
  std::string s;
  // Starts at 9, which is neither of the getters' answers, so a sum of 0 later proves that all
  // three flags were written.
  uint16_t nulls[3] = {9, 9, 9};
  uint16_t lvalue_flag = 0;
};
// Each getter takes the next argument, so the calls must stand in the order of the parameters.
// OT_IS_ARG_AN_LVALUE only looks at the next argument and leaves it for the getter that follows.
int16_t test_builtin(ObContext* ctx, Seen* seen) {
  seen->i = OT_GET_INTARG(ctx, &seen->nulls[0]);
  OT_GET_DOUBLEARG(ctx, &seen->d, &seen->nulls[1]);
  const char* s = (const char*)OT_GET_VALPTR_ARG(ctx, &seen->nulls[2]);
  seen->s = s ? s : "";
  seen->lvalue_flag = OT_IS_ARG_AN_LVALUE(ctx);
  uint16_t* lv = nullptr;
  OtValue* cell = OT_GET_NEXT_LVALUE_ARG(ctx, &lv);
  if (!cell || !lv) return 0;
  OtValue result{OT_FLAGS_INT32, OT_TYPE_LONG, {0}};
  // The double is cut to a whole number before adding: 40 + 2.75 + "abc" gives 40 + 2 + 3 = 45.
  result.data.i32 = seen->i + (int32_t)seen->d + (int32_t)seen->s.size();
  return (int16_t)OT_SET_LVALUE_DATA(ctx, cell, lv, &result);
}

// Follows one call from stack entries through ot_build_arglist and ot_set_arglist to the getters
// and back into the variable, then damages the reference to see the build refused.
TEST_F(OtArgs, ABuiltinReadsItsArgumentsFromAListBuiltOffTheStackAndWritesBack) {
  // The caller's variables: a long shared variable of the group that the
  // built-in writes, pushed by reference.
  uint16_t status = 0;
  // The variable starts out null, so the later check of its flags shows that writing through the
  // reference also clears the null flag.
  uint16_t shared = OB_GLOBAL_VAR_DECLARE(ctx, g, "x", OT_FLAGS_INT32 | OT_FLAG_NULL, 0, OT_TYPE_LONG, &status);
  ASSERT_NE(shared, OB_NO_INDEX);
  OtValue& variable = ob_var_entry(&g->symbols, shared)->value;
  push({OT_FLAGS_INT16, OT_TYPE_INT, {40}});
  // A double does not fit the 4-byte data field. It lies in the entry's inline_data, and data.ptr
  // must point there.
  OtStackEntry* d = push({0x0080, OT_TYPE_DOUBLE, {0}});
  double two = 2.75;
  memcpy(d->inline_data, &two, 8);
  d->value.data.ptr = d->inline_data;
  push(text("abc"));
  OtStackEntry* ref = push({OT_FLAGS_INT32, OT_TYPE_LONG, {0}});
  // A reference needs two things: data.ptr leading to the variable's live cell, and an lvalue that
  // names the variable by kind, group and index. push() has already set the group.
  ref->value.data.ptr = &variable;
  ref->lvalue.kind = 1;
  ref->lvalue.index = shared;
  // The first field of each formal argument is the pass mode: 0 asks for a reference, 1 for a
  // value.
  ObFormalArg params[4] = {{1, OT_TYPE_INT, 0, 0, 0, 0}, {1, OT_TYPE_DOUBLE, 0, 0, 0, 0},
                           {2, OT_TYPE_STRING, 0, 0, 0, 0}, {0, OT_TYPE_LONG, 0, 0, 0, 0}};
  // Taken after text("abc") was allocated, so that text is part of the count and must still be
  // there at the end.
  int32_t before = c.live();
  uint16_t* lv = nullptr;
  OtValue* args = ot_build_arglist(ctx, 4, params, 4, &lv);
  ASSERT_TRUE(args && lv);
  // Records as the call builds them: copies by value, the cell by reference.
  EXPECT_EQ(args[0].data.w[0], 40);
  EXPECT_EQ(args[3].flags, OT_FLAGS_ARGREF);
  EXPECT_EQ(args[3].data.ptr, &variable);
  for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(lv[i * 3 + 2], i);
  EXPECT_EQ(lv[1], 1);
  EXPECT_EQ(lv[3 * 3 + 1], 0);

  OtArgList saved;
  // Making a list current starts reading at its first argument, which is why the same records can
  // be installed again below for a second reading.
  ot_set_arglist(ctx, args, lv, 4, &saved);
  Seen seen;
  EXPECT_EQ(test_builtin(ctx, &seen), 1);
  ot_restore_arglist(ctx, &saved);
  // The stacked double is handed over where its inline storage lies.
  ot_set_arglist(ctx, args, lv, 4, &saved);
  OT_GET_NEXT_EVALED_ARG(ctx);
  OtValue* dbl = OT_GET_NEXT_EVALED_ARG(ctx);
  EXPECT_EQ(dbl, &d->value);
  double read = 0;
  EXPECT_DOUBLE_EQ(*OT_GET_DOUBLE_VALUE(ctx, dbl, &read), 2.75);
  ot_restore_arglist(ctx, &saved);
  ot_free_arglist(ctx, args, lv);

  EXPECT_EQ(seen.i, 40);
  EXPECT_DOUBLE_EQ(seen.d, 2.75);
  EXPECT_EQ(seen.s, "abc");
  EXPECT_EQ(seen.nulls[0] + seen.nulls[1] + seen.nulls[2], 0);
  EXPECT_EQ(seen.lvalue_flag, 1);
  EXPECT_EQ(variable.flags & OT_FLAG_NULL, 0);
  EXPECT_EQ(variable.data.i32, 40 + 2 + 3);
  // A word that is no live variable's cell is no reference: the list is
  // not built.
  OtValue loose{OT_FLAGS_INT32, OT_TYPE_LONG, {0}};
  ref->value.data.ptr = &loose;
  uint16_t* none = nullptr;
  EXPECT_EQ(ot_build_arglist(ctx, 4, params, 4, &none), nullptr);
  // Address 1 cannot be read, so the builder has to refuse it without following the pointer.
  ref->value.data.u32 = 1;
  EXPECT_EQ(ot_build_arglist(ctx, 4, params, 4, &none), nullptr);
  // The restore put back the empty list from before, and a refused build does not make anything
  // current.
  EXPECT_EQ(ctx->arglist.values, nullptr);
  // Only the string argument's text is left (read by pointer, not freed).
  EXPECT_EQ(c.live(), before);
  // The getter only lent out the pointer, so the text still belongs to the stack entry and is
  // freed here.
  OT_FREE_VAL_PTR(ctx, &entries[2].value);
}

TEST_F(OtArgs, PassModesThreeToSevenReferToTheStackEntryAndAMissingReferenceStops) {
  push({OT_FLAGS_INT16, OT_TYPE_INT, {1}});
  push({OT_FLAGS_INT16, OT_TYPE_INT, {2}});
  push({OT_FLAGS_INT16, OT_TYPE_INT, {3}});
  // Mode 5 stands for the range three to seven. The second argument is by value, for contrast.
  ObFormalArg modes[2] = {{5, OT_TYPE_INT, 0, 0, 0, 0}, {1, OT_TYPE_INT, 0, 0, 0, 0}};
  uint16_t* lv = nullptr;
  // Three arguments, two declared: the third goes by value.
  OtValue* args = ot_build_arglist(ctx, 3, modes, 2, &lv);
  ASSERT_TRUE(args);
  EXPECT_EQ(args[0].data.ptr, &entries[0].value);
  // The word 3 sets a reference to the stack entry apart from a reference to a variable, which has
  // 0.
  EXPECT_EQ(lv[1], 3);
  EXPECT_EQ(lv[3 * 2 + 1], 1);
  ot_set_arglist(ctx, args, lv, 3, nullptr);
  OtValue* first = OT_GET_NEXT_EVALED_ARG(ctx);
  // The getter follows the reference and returns the stack entry's own value, not a copy in the
  // list.
  EXPECT_EQ(first, &entries[0].value);
  uint16_t is_null = 9;
  EXPECT_EQ(OT_GET_INTARG(ctx, &is_null), 2);
  EXPECT_EQ(OT_GET_INTARG(ctx, &is_null), 3);
  ot_free_arglist(ctx, args, lv);

  push({OT_FLAGS_INT16, OT_TYPE_INT, {0}});
  int32_t before = c.live();
  ObFormalArg by_ref[1] = {{0, OT_TYPE_INT, 0, 0, 0, 0}};
  EXPECT_EQ(ot_build_arglist(ctx, 1, by_ref, 1, &lv), nullptr);  // the entry holds no reference
  // A refused build also clears the caller's lvalue pointer, so there is nothing to free.
  EXPECT_EQ(lv, nullptr);
  // Four entries are on the stack by now, so five arguments cannot be served. A count of zero
  // below gives no list either.
  EXPECT_EQ(ot_build_arglist(ctx, 5, modes, 2, &lv), nullptr);   // fewer entries than arguments
  EXPECT_EQ(ot_build_arglist(ctx, 0, modes, 2, &lv), nullptr);
  EXPECT_EQ(c.live(), before);
}

// Script routines and built-ins differ here: ot_build_arglist refuses a value where a reference is
// declared, while ot_build_builtin_arglist puts a copy of it in the list.
TEST_F(OtArgs, ABuiltinTakesAValueAsATemporaryWhereAReferenceIsDeclared) {
  uint16_t status = 0;
  uint16_t shared = OB_GLOBAL_VAR_DECLARE(ctx, g, "x", OT_FLAGS_INT32, 0, OT_TYPE_LONG, &status);
  ASSERT_NE(shared, OB_NO_INDEX);
  OtValue& variable = ob_var_entry(&g->symbols, shared)->value;
  push({OT_FLAGS_INT32, OT_TYPE_LONG, {7}});  // a literal where a reference is declared
  OtStackEntry* ref = push({OT_FLAGS_INT32, OT_TYPE_LONG, {0}});
  ref->value.data.ptr = &variable;
  ref->lvalue.kind = 1;
  ref->lvalue.index = shared;
  ObFormalArg by_ref[2] = {{0, OT_TYPE_LONG, 0, 0, 0, 0}, {0, OT_TYPE_LONG, 0, 0, 0, 0}};
  int32_t before = c.live();
  // A script routine's call still needs a reference there.
  uint16_t* lv = nullptr;
  EXPECT_EQ(ot_build_arglist(ctx, 2, by_ref, 2, &lv), nullptr);
  EXPECT_EQ(c.live(), before);

  OtValue* args = ot_build_builtin_arglist(ctx, 2, by_ref, 2, &lv);
  ASSERT_TRUE(args && lv);
  EXPECT_EQ(lv[1], 1);          // the literal: a value
  EXPECT_EQ(lv[3 + 1], 0);      // the variable: by reference
  EXPECT_EQ(args[1].data.ptr, &variable);
  ot_set_arglist(ctx, args, lv, 2, nullptr);
  // The literal is not reported as a reference, yet the lvalue getter below still returns a cell
  // for it. A built-in that must know whether its result reaches a variable has to ask first.
  EXPECT_EQ(OT_IS_ARG_AN_LVALUE(ctx), 0);
  uint16_t* lvalue = nullptr;
  OtValue* temporary = OT_GET_NEXT_LVALUE_ARG(ctx, &lvalue);
  ASSERT_EQ(temporary, &args[0]);  // the list's own copy
  EXPECT_EQ(temporary->data.i32, 7);
  EXPECT_EQ(OT_IS_ARG_AN_LVALUE(ctx), 1);
  OtValue* cell = OT_GET_NEXT_LVALUE_ARG(ctx, &lvalue);
  OtValue written{OT_FLAGS_INT32, OT_TYPE_LONG, {0}};
  written.data.i32 = 42;
  // Cell and lvalue record must come from the same getter call; here both belong to the second
  // argument.
  EXPECT_EQ(OT_SET_LVALUE_DATA(ctx, cell, lvalue, &written), 1);
  EXPECT_EQ(variable.data.i32, 42);
  // The list is taken off the context before its arrays are freed, so that the context keeps no
  // pointer to them.
  ctx->arglist = OtArgList{};
  ot_free_arglist(ctx, args, lv);
  EXPECT_EQ(c.live(), before);
  EXPECT_EQ(entries[0].value.data.i32, 7);  // the stack entry itself is untouched
}

TEST_F(OtArgs, ANestedCallLeavesTheOuterListWhereItStood) {
  // 70000 does not fit 16 bits, so reading it back whole shows that the long getter was not cut to
  // an int.
  current({{OT_FLAGS_INT16, OT_TYPE_INT, {7}}, {OT_FLAGS_INT32, OT_TYPE_LONG, {70000}}});
  OtValue* outer_values = values;
  uint16_t* outer_lvalues = lvalues;
  uint16_t is_null = 9;
  EXPECT_EQ(OT_GET_INTARG(ctx, &is_null), 7);

  // The nested built-in call makes its own list of one argument current.
  OtValue inner_value{OT_FLAGS_INT16, OT_TYPE_INT, {5}};
  // The list is used in place and not copied, so these local records must live until the outer
  // list is restored.
  uint16_t inner_lv[3] = {0, 1, 0xFFFF};
  OtArgList saved;
  // The saved list includes the reading position. The nested call even reads past its own end, and
  // the outer list must still go on at its second argument.
  ot_set_arglist(ctx, &inner_value, inner_lv, 1, &saved);
  EXPECT_EQ(OT_GET_INTARG(ctx, &is_null), 5);
  EXPECT_EQ(OT_GET_LONGARG(ctx, &is_null), 0);  // past the inner list's end
  EXPECT_EQ(is_null, 1);
  ot_restore_arglist(ctx, &saved);

  EXPECT_EQ(OT_GET_LONGARG(ctx, &is_null), 70000);
  EXPECT_EQ(is_null, 0);
  ot_free_arglist(ctx, outer_values, outer_lvalues);
}

TEST_F(OtArgs, WithoutAListOrPastItsEndEveryGetterGivesNull) {
  // The first pass has no list at all; the second has a list whose single argument is already
  // taken.
  for (int past_end = 0; past_end < 2; ++past_end) {
    if (past_end) {
      current({{OT_FLAGS_INT16, OT_TYPE_INT, {1}}});
      OT_GET_NEXT_EVALED_ARG(ctx);
    }
    // The flag is set to 0 before the call so that the 1 can only come from the getter. The 9 in
    // the double and the float below serves the same end.
    uint16_t is_null = 0;
    EXPECT_EQ(OT_GET_INTARG(ctx, &is_null), 0);
    EXPECT_EQ(is_null, 1);
    is_null = 0;
    EXPECT_EQ(OT_GET_ULONGARG(ctx, &is_null), 0u);
    EXPECT_EQ(is_null, 1);
    is_null = 0;
    EXPECT_EQ(OT_GET_SIMPLE_INTARG(ctx, &is_null), 0);
    EXPECT_EQ(is_null, 1);
    EXPECT_EQ(OT_GET_PTRARG(ctx, &is_null), 0u);
    EXPECT_EQ(OT_GET_DECARG(ctx, &is_null), nullptr);
    EXPECT_EQ(OT_GET_VALPTR_ARG(ctx, &is_null), nullptr);
    double dbl = 9;
    EXPECT_EQ(*OT_GET_DOUBLEARG(ctx, &dbl, &is_null), 0.0);
    float flt = 9;
    EXPECT_EQ(*OT_GET_FLOATARG(ctx, &flt, &is_null), 0.0f);
    ObInstId inst = 0;
    OT_GET_OBINSTARG(ctx, &inst, &is_null);
    // Slot 0xFFFF marks the absence of an instance, since 0 could not be told from a real slot
    // number.
    EXPECT_EQ((uint16_t)OB_INST_SLOT(inst), 0xFFFF);
    EXPECT_EQ(is_null, 1);
    EXPECT_EQ(OT_GET_NEXT_EVALED_ARG(ctx), nullptr);
    // In the second pass this starts as a real pointer, so the null below shows that the getter
    // clears it.
    uint16_t* lv = lvalues;
    EXPECT_EQ(OT_GET_NEXT_LVALUE_ARG(ctx, &lv), nullptr);
    EXPECT_EQ(lv, nullptr);
    EXPECT_EQ(OT_IS_ARG_AN_LVALUE(ctx), 0);
    if (past_end) release();
  }
}

TEST_F(OtArgs, ConvertingGettersReadNothingFromANullArgument) {
  OtValue null_string{OT_FLAGS_POINTER | OT_FLAG_NULL, OT_TYPE_STRING, {0}};
  // Following this pointer would crash the test, so passing proves that the null flag is looked at
  // first.
  null_string.data.ptr = (void*)0x1;  // never read
  OtValue null_dec{OT_FLAGS_POINTER | OT_FLAG_NULL, OT_TYPE_DECIMAL, {0}};
  OtValue null_double{OT_FLAGS_POINTER | OT_FLAG_NULL, OT_TYPE_DOUBLE, {0}};
  // The data holds 1234, yet the getter must answer 0: the null flag outweighs whatever the data
  // field contains.
  OtValue null_long{OT_FLAGS_INT32 | OT_FLAG_NULL, OT_TYPE_LONG, {1234}};
  current({null_string, null_dec, null_double, null_long, null_string});
  uint16_t is_null = 0;
  EXPECT_EQ(OT_GET_INTARG(ctx, &is_null), 0);
  EXPECT_EQ(is_null, 1);
  is_null = 0;
  EXPECT_EQ(OT_GET_DECARG(ctx, &is_null), nullptr);
  EXPECT_EQ(is_null, 1);
  double dbl = 9;
  is_null = 0;
  EXPECT_EQ(*OT_GET_DOUBLEARG(ctx, &dbl, &is_null), 0.0);
  EXPECT_EQ(is_null, 1);
  is_null = 0;
  EXPECT_EQ(OT_GET_LONGARG(ctx, &is_null), 0);
  EXPECT_EQ(is_null, 1);
  // The record getters still hand the record over.
  OtValue* rec = OT_GET_NEXT_EVALED_ARG(ctx);
  ASSERT_NE(rec, nullptr);
  EXPECT_NE(rec->flags & OT_FLAG_NULL, 0);
  release();

  // A null variable passed by reference: its cell comes back to be written.
  OtValue variable{OT_FLAGS_POINTER | OT_FLAG_NULL, OT_TYPE_STRING, {0}};
  OtValue by_ref{OT_FLAGS_ARGREF, OT_TYPE_STRING, {0}};
  by_ref.data.ptr = &variable;
  // The same reference is given twice because each getter uses up one argument.
  current({by_ref, by_ref});
  // current() marks all its records as by value, so the answer here comes from OT_FLAGS_ARGREF in
  // the value and not from the lvalue record.
  EXPECT_EQ(OT_IS_ARG_AN_LVALUE(ctx), 1);
  uint16_t* lv = nullptr;
  EXPECT_EQ(OT_GET_NEXT_LVALUE_ARG(ctx, &lv), &variable);
  EXPECT_EQ(lv, &lvalues[0]);
  EXPECT_EQ(OT_GET_NEXT_EVALED_ARG(ctx), &variable);
  release();
}

// Conversion to a 16-bit int drops the fraction (3.7 gives 3) and keeps the low 16 bits: 65537 is
// 0x10001 and gives 1, and 0xFFFF as an unsigned int gives -1.
TEST_F(OtArgs, NumbersAreConvertedAndAStringArgumentIsFreedOnceRead) {
  struct Case {
    OtValue arg;
    int16_t expected;
  } cases[] = {
      {{OT_FLAGS_REAL, OT_TYPE_REAL, {0}}, 3},
      {{OT_FLAGS_INT32, OT_TYPE_LONG, {65537}}, 1},
      {{OT_FLAGS_INT16, OT_TYPE_UINT, {0xFFFF}}, -1},
  };
  cases[0].arg.data.real = 3.7f;
  for (const Case& k : cases) {
    current({k.arg});
    uint16_t is_null = 9;
    EXPECT_EQ(OT_GET_INTARG(ctx, &is_null), k.expected);
    EXPECT_EQ(is_null, 0);
    release();
  }
  int32_t before = c.live();
  current({text("12"), text("x")});
  uint16_t is_null = 9;
  OT_GET_INTARG(ctx, &is_null);
  // The getter frees the text it has converted and clears the pointer in the record, so that it
  // cannot be freed a second time.
  EXPECT_EQ(values[0].data.ptr, nullptr);
  double dbl = 9;
  OT_GET_DOUBLEARG(ctx, &dbl, &is_null);
  // A text that is no number, such as "x", does not count as null.
  EXPECT_EQ(is_null, 0);
  release();
  EXPECT_EQ(c.live(), before);

  // A decimal the built-in owns; a float read as a real.
  OtValue l{OT_FLAGS_INT32, OT_TYPE_LONG, {(uint32_t)-5}};
  current({l, l});
  void* dec = OT_GET_DECARG(ctx, &is_null);
  ASSERT_NE(dec, nullptr);
  // The decimal is a new block for the caller. The list does not free it.
  KVSTG_FREE(ctx->storage, dec);
  float flt = 0;
  EXPECT_EQ(*OT_GET_FLOATARG(ctx, &flt, &is_null), -5.0f);
  release();
}

TEST_F(OtArgs, CharArgumentsAreSeenAsStrings) {
  current({{OT_FLAGS_INT16, OT_TYPE_CHAR, {'x'}}, {OT_FLAGS_INT16, OT_TYPE_CHAR, {0}}});
  OtValue* x = OT_GET_NEXT_EVALED_ARG(ctx);
  EXPECT_EQ(x->type, OT_TYPE_STRING);
  EXPECT_EQ(x->flags, OT_FLAGS_POINTER);
  EXPECT_STREQ((const char*)x->data.ptr, "x");
  OtValue* nul = OT_GET_NEXT_EVALED_ARG(ctx);
  EXPECT_STREQ((const char*)nul->data.ptr, "");
  // The converted texts are new blocks that release() does not free, so they have to go before the
  // records that hold their pointers.
  OT_FREE_VAL_PTR(ctx, x);
  OT_FREE_VAL_PTR(ctx, nul);
  release();

  // A char array gives the text up to its first NUL item; the array goes.
  OtValue array{};
  ot_string_to_chararray(ctx, "ab", &array);
  array.type = OT_TYPE_CHAR;
  uint32_t* storage = (uint32_t*)OT_GET_ARRAY_VALUES(ctx, &array, nullptr);
  ASSERT_NE(storage, nullptr);
  // The array's storage starts with a 4-byte word, and the items follow it. Setting the second
  // item to NUL turns "ab" into "a".
  OtValue* cells = (OtValue*)(storage + 1);
  cells[1].data.u32 = 0;
  OtValue single{OT_FLAGS_INT16, OT_TYPE_CHAR, {'q'}};
  current({array, single});
  uint16_t is_null = 9;
  char* t = (char*)OT_GET_VALPTR_ARG(ctx, &is_null);
  EXPECT_STREQ(t, "a");
  EXPECT_EQ(is_null, 0);
  // The getter has used up the array and cleared the record; only the returned text remains, and
  // the caller frees it.
  EXPECT_EQ(values[0].data.ptr, nullptr);
  char* q = (char*)OT_GET_VALPTR_ARG(ctx, &is_null);
  EXPECT_STREQ(q, "q");
  KVSTG_FREE(ctx->storage, t);
  KVSTG_FREE(ctx->storage, q);
  release();
}

TEST_F(OtArgs, RawGettersHandTheDataOverUnchanged) {
  OtValue inst{OT_FLAGS_INSTREF, 0x8001, {0}};
  // An instance reference holds the group in the first word and the slot in the second, so 3 and 9
  // must come back as OB_INST_ID(3, 9).
  inst.data.w[0] = 3;
  inst.data.w[1] = 9;
  OtValue s = text("keep");
  current({{OT_FLAGS_INT16 | OT_FLAG_NULL, OT_TYPE_INT, {0x1234}}, {OT_FLAGS_INT32, OT_TYPE_LONG, {(uint32_t)-2}}, s, inst});
  uint16_t is_null = 0;
  // Unlike OT_GET_INTARG, which answers 0 for a null, the simple getter returns the stored number
  // and reports the null only through the flag.
  EXPECT_EQ(OT_GET_SIMPLE_INTARG(ctx, &is_null), 0x1234);
  EXPECT_EQ(is_null, 1);
  EXPECT_EQ(OT_GET_SIMPLE_LONGARG(ctx, &is_null), 0xFFFFFFFEu);
  EXPECT_EQ(is_null, 0);
  EXPECT_EQ(OT_GET_PTRARG(ctx, &is_null), (uint32_t)(uintptr_t)s.data.ptr);
  EXPECT_STREQ((const char*)s.data.ptr, "keep");
  ObInstId id_out = 0;
  EXPECT_EQ(*OT_GET_OBINSTARG(ctx, &id_out, &is_null), OB_INST_ID(3, 9));
  EXPECT_EQ(OT_INIT_ARGLIST(ctx, 77), 77);
  release();
  // The pointer getter did not take the text over, so it is freed here.
  OT_FREE_VAL_PTR(ctx, &s);
}

TEST_F(OtArgs, StackedArgumentsAreDescribedByTypeGroupAndArrayBit) {
  EXPECT_EQ(ot_describe_stack_args(ctx, 1), nullptr);
  push({OT_FLAGS_INT16, OT_TYPE_INT, {1}});
  OtStackEntry* obj = push({OT_FLAGS_INSTREF, 0x8004, {0}});
  obj->lvalue.group = 6;
  push({OT_FLAGS_INT16 | OT_FLAG_COMPLEX, OT_TYPE_STRING, {0}});
  uint16_t** d = ot_describe_stack_args(ctx, 3);
  ASSERT_NE(d, nullptr);
  // Each descriptor is type, group, bits. A simple type has no group and gets 0xFFFF; the object
  // type 0x8004 takes its entry's group 6. All three carry 0x40, and the array adds 8, which makes
  // 0x48.
  const uint16_t expected[3][3] = {{OT_TYPE_INT, 0xFFFF, 0x40}, {0x8004, 6, 0x40}, {OT_TYPE_STRING, 0xFFFF, 0x48}};
  for (int i = 0; i < 3; ++i)
    for (int w = 0; w < 3; ++w) EXPECT_EQ(d[i][w], expected[i][w]) << i << "," << w;
  KVSTG_FREE(ctx->storage, d);
  EXPECT_EQ(ot_describe_stack_args(ctx, 4), nullptr);

  // The class handle of an argument: its stack entry's group and its type.
  uint16_t lv[3] = {0, 1, 1};
  ObClassHandle h = 0;
  EXPECT_EQ(*OT_GET_CLASS_HNDL_FROM_LVALUE(ctx, &obj->value, lv, &h), (uint32_t)0x80040006u);
  ctx->evalstack.top = entries;
}

using typedefs_fixture::Types;

// Works on a context of its own from Types, so the stack is set up by hand instead of by the
// fixture above.
TEST(OtArgsEnum, AnEnumeratedArgumentTakesItsDefiningType) {
  Types t;
  ObGroup* g = t.group("win_app");
  uint16_t colour = t.declare(g, "e_colour", OB_TYPE_KIND_ENUM);
  uint16_t window = t.declare(g, "win_main");
  t.ctx->current_group = g;
  OtStackEntry entries[2];
  memset(entries, 0, sizeof entries);
  entries[0].value = {OT_FLAGS_INT16, colour, {2}};
  entries[0].lvalue.group = g->id;
  entries[1].value = {OT_FLAGS_INSTREF, window, {0}};
  entries[1].lvalue.group = g->id;
  t.ctx->evalstack.base = entries;
  t.ctx->evalstack.top = entries + 2;
  uint16_t* lv = nullptr;
  // Without declared parameters each argument goes by value.
  OtValue* args = ot_build_arglist(t.ctx, 2, nullptr, 0, &lv);
  ASSERT_TRUE(args);
  EXPECT_EQ(OT_GET_ENUM_ARG_TYPE(t.ctx, &args[0], lv), colour);
  EXPECT_EQ(OT_GET_ENUM_ARG_TYPE(t.ctx, &args[1], lv + 3), window);  // not an enumeration
  ot_set_arglist(t.ctx, args, lv, 2, nullptr);
  EXPECT_EQ(OT_GET_NEXT_EVALED_ARG(t.ctx)->type, colour);
  EXPECT_EQ(OT_GET_NEXT_EVALED_ARG(t.ctx)->type, window);
  // An empty list replaces the current one before its arrays are freed.
  ot_set_arglist(t.ctx, nullptr, nullptr, 0, nullptr);
  ot_free_arglist(t.ctx, args, lv);

  // An enumeration another group defines reports that group's class.
  ObGroup* lib = t.group("win_lib");
  uint16_t defined = t.declare(lib, "e_shade", OB_TYPE_KIND_ENUM);
  // The type is now known in g only as an external one. The getter has to follow it to the group
  // that defines it and report the type number used there.
  uint16_t seen_here = t.external(g, "e_shade", lib);
  entries[0].value = {OT_FLAGS_INT16, seen_here, {1}};
  t.ctx->evalstack.top = entries + 1;
  args = ot_build_arglist(t.ctx, 1, nullptr, 0, &lv);
  ASSERT_TRUE(args);
  ot_set_arglist(t.ctx, args, lv, 1, nullptr);
  EXPECT_EQ(OT_GET_NEXT_EVALED_ARG(t.ctx)->type, defined);
  ot_set_arglist(t.ctx, nullptr, nullptr, 0, nullptr);
  ot_free_arglist(t.ctx, args, lv);
  // The entries are local and go before t does, so its context must not keep pointing at them.
  t.ctx->evalstack.base = t.ctx->evalstack.top = nullptr;
}

}  // namespace
