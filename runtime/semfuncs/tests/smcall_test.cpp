// The call opcodes and the call layer behind them: global, built-in and
// object function calls from running scripts, the result variants, the
// errors of a call, the grid engine's call entry.
#include "smcall_builtins.h"

#include <math.h>

#include "../../obtools/tests/dlllib/kvdlltest.h"
#include "smtest.h"
#include "ot/otdecml.h"
#include "ot/otdll.h"
#include "ot/otlvalue.h"
#include "ot/otreturn.h"
#include "ot/otvalue.h"
#include "rt/rtrun.h"
#include "win16/module.h"

namespace {

using smcall_fixture::arg;
using smcall_fixture::Calls;
using typedefs_fixture::v;

// Flags words for the 32-bit and 16-bit integer cells built below. Each is paired with a type id,
// as in {kInt, OT_TYPE_INT} for a local.
constexpr uint16_t kLong = OT_FLAGS_INT32;
constexpr uint16_t kInt = OT_FLAGS_INT16;

// a0 * 10 + a1
std::vector<uint16_t> add_code() {
  // Arguments are the function's first locals, so locals 0 and 1 are a0 and a1. With 2 and 3 the
  // stack goes 2, 10, then 20, then 20, 3, then 23, and SM_RETURN with 1 hands that top value
  // back.
  return {SM_PUSH_LOCAL_VAR, 0, SM_PUSH_CONST_INT, 10, SM_MULT_INT, SM_PUSH_LOCAL_VAR, 1, SM_ADD_INT,
          SM_RETURN, 1, 0};
}

// The caller cleans up: the arguments stay on the stack during the call, and SM_POP_N_TIMES with
// the same count drops them afterwards but keeps the result. A wrong count there would show up in
// the depth check.
TEST(SmCall, AGlobalFunctionGetsItsArgumentsAndHandsBackItsResult) {
  Calls t;
  uint16_t f = t.global_function("func_mix", {arg(OT_TYPE_INT, 2), arg(OT_TYPE_INT, 2)}, OT_TYPE_INT, add_code(),
                                 {{kInt, OT_TYPE_INT}, {kInt, OT_TYPE_INT}});
  // The class holds one function, so its index is 0. The 32-bit constant reference goes into the
  // code as two words, low half first, and the argument count follows it.
  ObConstRef r = t.ref(0, f, "func_mix");
  EXPECT_EQ(t.run_event({SM_PUSH_CONST_INT, 2, SM_PUSH_CONST_INT, 3, SM_GLOBFUNCCALL, t.lo(r), t.hi(r), 2,
                         SM_POP_N_TIMES, 2, SM_RETURN, 1, 0}),
            0);
  // 2 * 10 + 3 = 23. This reads the value out of the return slot, so it has to come before the
  // second fetch below.
  EXPECT_EQ(t.returned_int(), 23);
  EXPECT_EQ(t.depth(), 0u);
  EXPECT_EQ(rt_error_count(), 0);
  // A second fetch of the return slot sees void, holding nothing.
  int16_t group = 0;
  OtValue* again = ot_fetch_return_val(t.ctx, &group);
  EXPECT_EQ(v(again->type), OT_TYPE_VOID);
  EXPECT_EQ(v(again->flags), 0);
  EXPECT_EQ(v(again->data.u32), 0u);
}

// Each call of a function in one run starts with the function's own locals,
// whatever the calls before stored in theirs: func_acc sets its local a1 to
// a1 * 10 + a0 and returns it.
TEST(SmCall, EveryCallOfAFunctionStartsWithItsOwnLocals) {
  Calls t;
  // The reference to a1 is pushed first and waits under the computed value until SM_ASSIGN_INT
  // stores through it. The new a1 is then pushed again, because it is the value to return.
  std::vector<uint16_t> code = {SM_PUSH_LOCAL_VAR_LV, 1, SM_PUSH_LOCAL_VAR, 1, SM_PUSH_CONST_INT, 10, SM_MULT_INT,
                                SM_PUSH_LOCAL_VAR, 0, SM_ADD_INT, SM_ASSIGN_INT, SM_PUSH_LOCAL_VAR, 1,
                                SM_RETURN, 1, 0};
  uint16_t f = t.global_function("func_acc", {arg(OT_TYPE_INT, 2)}, OT_TYPE_INT, code,
                                 {{kInt, OT_TYPE_INT}, {kInt, OT_TYPE_INT}});
  uint16_t g = t.global_function("func_mix", {arg(OT_TYPE_INT, 2), arg(OT_TYPE_INT, 2)}, OT_TYPE_INT, add_code(),
                                 {{kInt, OT_TYPE_INT}, {kInt, OT_TYPE_INT}});
  ObConstRef acc = t.ref(0, f, "func_acc"), mix = t.ref(0, g, "func_mix");
  std::vector<uint16_t> event;
  // Appends one complete call to the event's code: the argument pushes, the call and the removal
  // of the arguments. It leaves one int on the stack, which the SM_ADD_INT after it adds to the
  // running sum.
  auto call = [&](ObConstRef r, std::vector<uint16_t> args) {
    for (uint16_t a : args) event.insert(event.end(), {SM_PUSH_CONST_INT, a});
    event.insert(event.end(), {SM_GLOBFUNCCALL, t.lo(r), t.hi(r), (uint16_t)args.size(), SM_POP_N_TIMES,
                               (uint16_t)args.size()});
  };
  call(acc, {3});
  call(mix, {1, 2});  // another function between, with other locals
  event.push_back(SM_ADD_INT);
  call(acc, {4});
  event.push_back(SM_ADD_INT);
  call(acc, {5});
  event.insert(event.end(), {SM_ADD_INT, SM_RETURN, 1, 0});
  // With a1 starting at 0 the calls give 3, 12, 4 and 5, together 24. If a1 kept its value, the
  // second func_acc call would give 3 * 10 + 4 = 34. The second pass checks that nothing is
  // carried over between runs of the event either.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(t.run_event(event), 0) << run;
    EXPECT_EQ(t.returned_int(), 3 + 12 + 4 + 5) << run;
    EXPECT_EQ(t.depth(), 0u);
    EXPECT_EQ(rt_error_count(), 0);
  }
}

TEST(SmCall, AGlobalFunctionCallIsTracedWithItsClassAndLibraryEntry) {
  Calls t;
  uint16_t f = t.global_function("func_mix", {arg(OT_TYPE_INT, 2), arg(OT_TYPE_INT, 2)}, OT_TYPE_INT, add_code(),
                                 {{kInt, OT_TYPE_INT}, {kInt, OT_TYPE_INT}});
  ObConstRef r = t.ref(0, f, "func_mix");
  // Tracing has to be on before the event runs, because the text is read back only afterwards.
  std::string file = t.trace_on({RT_TRC_EVENTS});
  EXPECT_EQ(t.run_event({SM_PUSH_CONST_INT, 2, SM_PUSH_CONST_INT, 3, SM_GLOBFUNCCALL, t.lo(r), t.hi(r), 2,
                         SM_POP_N_TIMES, 2, SM_RETURN, 1, 0}),
            0);
  std::string text = t.trace_text(file);
  // Names are declared in lower case but appear in upper case in the trace. The two positions are
  // compared below, so the start line must also come before the end line.
  size_t a = text.find("Executing global function FUNC_MIX for class FUNC_MIX, lib entry WIN_APP.WIN\r\n");
  size_t b = text.find("End global function FUNC_MIX for class FUNC_MIX, lib entry WIN_APP.WIN\r\n");
  EXPECT_NE(a, std::string::npos) << text;
  EXPECT_NE(b, std::string::npos) << text;
  EXPECT_LT(a, b);
}

TEST(SmCall, AnArgumentCountThatDiffersFromTheDeclarationRunsNothing) {
  Calls t;
  uint16_t f = t.global_function("func_mix", {arg(OT_TYPE_INT, 2), arg(OT_TYPE_INT, 2)}, OT_TYPE_INT, add_code(),
                                 {{kInt, OT_TYPE_INT}, {kInt, OT_TYPE_INT}});
  ObConstRef r = t.ref(0, f, "func_mix");
  // Empties the return slot first, so that the check at the end can't be met by a value left from
  // an earlier call.
  ot_clear_return(t.ctx);
  // Three arguments are passed to a function declared with two. The event answers 2, so the
  // cleanup and the return after the call are not reached.
  EXPECT_EQ(t.run_event({SM_PUSH_CONST_INT, 1, SM_PUSH_CONST_INT, 2, SM_PUSH_CONST_INT, 3, SM_GLOBFUNCCALL,
                         t.lo(r), t.hi(r), 3, SM_POP_N_TIMES, 3, SM_RETURN, 1, 0}),
            2);
  EXPECT_EQ(rt_error_last(), 524);
  EXPECT_EQ(rt_error_count(), 1);
  EXPECT_EQ(ot_return_is_set(t.ctx), 0);  // the function did not return
}

TEST(SmCall, ABuiltinReadsItsArgumentsAndWritesBackIntoAVariable) {
  Calls t;
  // testargs(int, double, string, ref long)
  std::vector<uint16_t> idx = t.declare_builtins(
      {{"other", 3},
       {"testargs", 5, {arg(OT_TYPE_INT, 1), arg(OT_TYPE_DOUBLE, 1), arg(OT_TYPE_STRING, 1), arg(OT_TYPE_LONG, 0)}}});
  // The call opcode takes the function's index within the class, idx[1], while the handler table
  // is keyed by the declared number, 5. The two are different numbers, and a missing index would
  // make the p-code below meaningless.
  ASSERT_NE(idx[1], OB_NO_INDEX);
  struct Seen {
    int16_t i = 0;
    double d = 0;
    std::string s;
    uint16_t count = 0;
  } seen;
  // The handler holds references to this test's locals, so it may only run while they exist. It
  // answers 1 for success and 0 when the reference argument can't be read or written.
  smcall_fixture::builtins()[5] = [&](RtEngineContext* e, uint16_t count) -> int16_t {
    ObContext* ob = e->ob;
    uint16_t null = 9;
    seen.count = count;
    // Each getter moves on to the next argument, so these calls must stay in the declared order:
    // int, double, string, reference.
    seen.i = OT_GET_INTARG(ob, &null);
    OT_GET_DOUBLEARG(ob, &seen.d, &null);
    const char* s = (const char*)OT_GET_VALPTR_ARG(ob, &null);
    seen.s = s ? s : "";
    uint16_t* lv = nullptr;
    // Writing back needs both the cell and its lvalue words, which is why the store below is given
    // the two together.
    OtValue* cell = OT_GET_NEXT_LVALUE_ARG(ob, &lv);
    if (!cell || !lv) return 0;
    OtValue sum{kLong, OT_TYPE_LONG, {0}};
    // 40 + 2 + 3 = 45: the cast cuts 2.75 down to 2, and "abc" has three characters.
    sum.data.i32 = seen.i + (int32_t)seen.d + (int32_t)seen.s.size();
    if (!OT_SET_LVALUE_DATA(ob, cell, lv, &sum)) return 0;
    OtValue answer{kInt, OT_TYPE_INT, {0}};
    answer.data.s[0] = 77;
    OT_SET_RETURN_VAL(ob, &answer);
    return 1;
  };
  double two = 2.75;
  ObConstRef d = t.constant(&two, 8);
  // The length of 4 includes the terminating zero, which the handler relies on when it builds a
  // std::string from the pointer.
  ObConstRef s = t.constant("abc", 4);
  // func_use() declares a long local x, hands it to the built-in and returns x
  // + the built-in's answer.
  uint16_t f = t.global_function(
      "func_use", {}, OT_TYPE_LONG,
      {SM_PUSH_CONST_INT, 40, SM_PUSH_CONST_DOUBLE, t.lo(d), t.hi(d), SM_PUSH_CONST_STRING, t.lo(s), t.hi(s),
       SM_PUSH_LOCAL_VAR_LV, 0, SM_SYSFUNCCALL, idx[1], 4, SM_POP_N_TIMES, 4, SM_CNV_INT_TO_LONG, 1,
       SM_PUSH_LOCAL_VAR, 0, SM_ADD_LONG, SM_RETURN, 1, 0},
      {{kLong, OT_TYPE_LONG}});
  ObConstRef r = t.ref(0, f, "func_use");
  EXPECT_EQ(t.run_event({SM_GLOBFUNCCALL, t.lo(r), t.hi(r), 0, SM_POP_N_TIMES, 0, SM_RETURN, 1, 0}), 0);
  EXPECT_EQ(rt_error_count(), 0) << rt_error_last();
  EXPECT_EQ(seen.count, 4);
  EXPECT_EQ(seen.i, 40);
  EXPECT_DOUBLE_EQ(seen.d, 2.75);
  EXPECT_EQ(seen.s, "abc");
  int16_t group = 0;
  // func_use pushes x only after the built-in has run, so it sees the 45 written through the
  // reference. The int answer 77 is widened to long before the addition, giving 122.
  EXPECT_EQ(v(ot_fetch_return_val(t.ctx, &group)->data.i32), 45 + 77);
  // The built-in ran as a global function, not on an object.
  EXPECT_EQ(OT_IS_AN_OBJECT_CALL(t.ctx), 0);
}

TEST(SmCall, ABuiltinThatSetsNothingGivesVoidAndAnIndexOutsideTheClassIsRefused) {
  Calls t;
  std::vector<uint16_t> idx = t.declare_builtins({{"quiet", 9}});
  smcall_fixture::builtins()[9] = [](RtEngineContext*, uint16_t) -> int16_t { return 1; };
  OtValue old{kInt, OT_TYPE_INT, {0}};
  // Puts an old int into the return slot. The void found after the call proves that a built-in
  // which sets nothing doesn't pass an earlier result off as its own.
  OT_SET_RETURN_VAL(t.ctx, &old);
  // The call layer is entered directly here, with no event running, so the test sets the current
  // group itself.
  t.engine->ob->current_group = t.g;
  EXPECT_EQ(ot_process_sysfunccall(t.ctx, idx[0], 0), 1);
  int16_t group = 0;
  EXPECT_EQ(v(ot_fetch_return_val(t.ctx, &group)->type), OT_TYPE_VOID);
  // The built-ins class was given a single function, so 400 lies far past its last index. The call
  // answers 0 and leaves 521 as the last error.
  EXPECT_EQ(ot_process_sysfunccall(t.ctx, 400, 0), 0);
  EXPECT_EQ(rt_error_last(), 521);
}

// An object of class win_main with the function meth_twice(int) whose script
// returns 2 * a0 + 1; the stack holds the object and one argument.
struct ObjectCall : Calls {
  uint16_t index = OB_NO_INDEX;
  ObConstRef r = 0;
  // The order matters: the routine's symbol is needed to declare the function, the rebuild must
  // come before the index lookup, and the instance is created once the class is complete. Setting
  // events_declared keeps run_event() from declaring the event a second time.
  ObjectCall() {
    declare_events({{"clicked", 1}});
    events_declared = true;
    uint16_t s = routine(g, cls, "meth_twice",
                         {SM_PUSH_LOCAL_VAR, 0, SM_PUSH_LOCAL_VAR, 0, SM_ADD_INT, SM_PUSH_CONST_INT, 1, SM_ADD_INT,
                          SM_RETURN, 1, 0},
                         {{kInt, OT_TYPE_INT}});
    funcs(g, cls, {{"meth_twice", {arg(OT_TYPE_INT, 2)}, OT_TYPE_INT, 0, 0, s}});
    rebuild(g, cls);
    ObGroup* at = g;
    uint16_t c = cls, rt = 0, kind = 0, error = 0;
    const char* lib = nullptr;
    OB_TYPE_FUNC_REF(ctx, &at, &c, "meth_twice", 0, nullptr, 0xFFFFu, &rt, &kind, &lib, &index, &error);
    // Unlike the reference of a global function, this one names no class, because the object on
    // the stack decides which class is meant.
    r = ref(index, OB_NO_CLASS, "meth_twice");
    inst = create();
  }
  // A script that calls the function on its own instance (pushed as
  // "this") with 20.
  std::vector<uint16_t> call_code(uint16_t opcode = SM_DOTFUNCCALL) {
    // The object lies below its arguments and is not part of the call's count. One argument is
    // announced, but two entries have to be popped afterwards.
    return {SM_PUSH_THIS, SM_PUSH_CONST_INT, 20, opcode, lo(r), hi(r), 1, SM_POP_N_TIMES, 2, SM_RETURN, 1, 0};
  }
};

TEST(SmCall, AnObjectFunctionRunsOnItsObjectByIndexAndBySignature) {
  // With group_check at 0 the function is found by the index in the reference, with 1 by its
  // signature. Both ways must give 20 + 20 + 1 = 41.
  for (uint16_t check : {0, 1}) {
    ObjectCall t;
    ASSERT_NE(t.index, OB_NO_INDEX);
    t.engine->group_check = check;
    EXPECT_EQ(t.run_event(t.call_code()), 0) << check;
    EXPECT_EQ(t.returned_int(), 41) << check;
    EXPECT_EQ(rt_error_count(), 0) << rt_error_last();
    EXPECT_EQ(t.depth(), 0u);
  }
}

TEST(SmCall, AnObjectFunctionThatIsNotFoundBySignatureIs521) {
  ObjectCall t;
  t.engine->group_check = 1;
  // The index is still the right one and only the name is wrong. The failure therefore shows that
  // the name decides when group_check is set.
  t.r = t.ref(t.index, OB_NO_CLASS, "meth_nothing");
  EXPECT_EQ(t.run_event(t.call_code()), 2);
  EXPECT_EQ(rt_error_last(), 521);
}

TEST(SmCall, ADotCallOnANullObjectGivesNullAndOnNoInstanceIs502) {
  ObjectCall t;
  // A hand-made stack lets the test pass object values that a script could not easily push. Entry
  // 0 is the object and entry 1 the argument, and top points one past the last used entry.
  OtStackEntry stack[4];
  memset(stack, 0, sizeof stack);
  t.ctx->evalstack.base = stack;
  t.ctx->evalstack.capacity = 4;
  t.ctx->current_group = t.g;
  // The null flag alone has to decide here, since the group and slot 3 look like an ordinary
  // instance reference.
  OtValue object{(uint16_t)(OT_FLAGS_INSTREF | OT_FLAG_NULL), t.cls, {0}};
  object.data.s[0] = t.g->id;
  object.data.s[1] = 3;
  stack[0].value = object;
  stack[1].value = OtValue{kInt, OT_TYPE_INT, {20}};
  t.ctx->evalstack.top = stack + 2;
  EXPECT_EQ(ot_process_dotfunccall(t.ctx, t.r, 1), 1);
  int16_t group = 0;
  OtValue* result = ot_fetch_return_val(t.ctx, &group);
  EXPECT_EQ(v(result->flags) & OT_FLAG_NULL, OT_FLAG_NULL);
  // The null result carries the object's class as its type, not the int that meth_twice is
  // declared to return.
  EXPECT_EQ(v(result->type), t.cls);
  EXPECT_EQ(rt_error_count(), 0);
  // The same object without the null flag but with slot -1 names no instance. That is an error,
  // where a null object was a quiet null result.
  stack[0].value.flags = OT_FLAGS_INSTREF;
  stack[0].value.data.s[1] = -1;
  EXPECT_EQ(ot_process_dotfunccall(t.ctx, t.r, 1), 0);
  EXPECT_EQ(rt_error_last(), 502);
  // The array is declared after t and so is destroyed before it. The context must let go of it
  // here, or it would hold a dangling pointer while t is torn down.
  t.ctx->evalstack.base = nullptr;
  t.ctx->evalstack.top = nullptr;
  t.ctx->evalstack.capacity = 0;
}

TEST(SmCall, WithoutWindowUpdatesOnlyBuiltinsRun) {
  ObjectCall t;
  std::vector<uint16_t> idx = t.declare_builtins({{"quiet", 9}});
  int calls = 0;
  smcall_fixture::builtins()[9] = [&](RtEngineContext*, uint16_t) -> int16_t { return ++calls, 1; };
  // The built-in still runs in this mode and its void result is dropped by SM_POP. The object call
  // that follows ends the script, so the event answers 2 although no error was raised.
  t.ctx->mode = OB_MODE_NO_WINDOWS;
  EXPECT_EQ(t.run_event({SM_SYSFUNCCALL, idx[0], 0, SM_POP_N_TIMES, 0, SM_POP, SM_PUSH_THIS, SM_PUSH_CONST_INT, 1,
                         SM_DOTFUNCCALL, t.lo(t.r), t.hi(t.r), 1, SM_POP_N_TIMES, 2, SM_RETURN, 1, 0}),
            2);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(rt_error_count(), 0);  // the script ends without a message
}

TEST(SmCall, ABuiltinThatHaltsTheRunFromOutsideEndsItsScript) {
  Calls t;
  std::vector<uint16_t> idx = t.declare_builtins({{"halt", 9}, {"count", 10}});
  int16_t answer = 9;
  int after = 0;
  smcall_fixture::builtins()[9] = [&](RtEngineContext*, uint16_t) -> int16_t {
    // The handler itself reports success with 1, so only the halt can be what ends the script. The
    // answer starts at 9 so that the 0 checked below must come from this call.
    answer = RT_EXTERNAL_HALT((uint16_t)GetCurrentTask());
    return 1;
  };
  smcall_fixture::builtins()[10] = [&](RtEngineContext*, uint16_t) -> int16_t { return ++after, 1; };
  EXPECT_EQ(t.run_event({SM_SYSFUNCCALL, idx[0], 0, SM_POP_N_TIMES, 0, SM_POP, SM_SYSFUNCCALL, idx[1], 0,
                         SM_POP_N_TIMES, 0, SM_POP, SM_RETURN, 0, 0}),
            2);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(after, 0);  // nothing after the halting call ran
  EXPECT_EQ(v(t.engine->halted), 1);
}

// The result variants, from a built-in that returns what the test sets.
struct Variants : Calls {
  uint16_t index = OB_NO_INDEX;
  std::function<void(ObContext*)> answer;
  Variants() {
    index = declare_builtins({{"answer", 7}})[0];
    // The handler captures this object and looks up the answer member on each call, so a test can
    // replace it between calls. It must be set before a built-in call runs, as an empty
    // std::function throws when called.
    smcall_fixture::builtins()[7] = [this](RtEngineContext* e, uint16_t) -> int16_t {
      answer(e->ob);
      return 1;
    };
  }
  // Runs one call opcode on its own, as the executor would; the handler's
  // answer.  The result area is f.result[0].
  OtStackEntry result[4];
  uint16_t flag = 1;
  // The operands argument is the number of 32-bit cells that follow the opcode's own cell: 2 for
  // the built-in calls (index and argument count) and 0 for SM_DESTROY.
  int32_t call(uint16_t opcode, int operands = 2) {
    // Filling the area with a pattern ensures that a zero or a cleared flag seen afterwards was
    // really written by the handler.
    memset(result, 0xEE, sizeof result);
    uint32_t thread[3] = {0, index, 0};
    RtExecFrame f;
    memset(&f, 0, sizeof f);
    f.engine = engine;
    f.ob = ctx;
    f.position = (uint8_t*)thread;
    f.base = f.position;
    f.result = result;
    flag = 1;
    f.result_flag = &flag;
    ctx->current_group = g;
    int32_t r = rt_opcode_handler(opcode)(&f);
    // A handler that continues must leave the position on the next opcode: 4 bytes for its own
    // cell and 4 for each operand, so 12 bytes after a built-in call. When the script ends the
    // position is not checked.
    if (r == RT_CONTINUE) { EXPECT_EQ(f.position, (uint8_t*)thread + 4 + 4 * operands); }
    return r;
  }
  // Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble
  // with the raw inline storage.
  double inline_double() {
    double d;
    memcpy(&d, result[0].inline_data, 8);
    return d;
  }
};

double from_bits(uint64_t bits) {
  double d;
  memcpy(&d, &bits, 8);
  return d;
}

// The mark is one exact bit pattern, not a limit. The values one bit step below and one above it
// must pass through unchanged.
TEST(SmCall, TheDoubleOverflowMarkRaises525AndItsNeighboursDoNot) {
  struct Case {
    uint64_t bits;
    bool overflow;
  } cases[] = {{0x7FEFFFFFFFFFFFFBull, true}, {0x7FEFFFFFFFFFFFFAull, false}, {0x7FEFFFFFFFFFFFFCull, false}};
  for (const Case& c : cases) {
    Variants t;
    double d = from_bits(c.bits);
    t.answer = [&](ObContext* ob) { OT_SET_RETURN_DOUBLE(ob, &d, 0); };
    // With answer 0 a raised error ends the script, hence RT_END and a cleared result flag. The
    // next test uses answer 1, which lets the script go on.
    rt_error_set_answer(0);
    int32_t r = t.call(SM_SYSFUNCCALL_DOUBLE);
    EXPECT_EQ(rt_error_count(), c.overflow ? 1 : 0);
    if (c.overflow) {
      EXPECT_EQ(r, RT_END);
      EXPECT_EQ(t.flag, 0);
      EXPECT_EQ(rt_error_last(), 525);
    } else {
      EXPECT_EQ(r, RT_CONTINUE);
      EXPECT_EQ(t.inline_double(), d);
      // The value points at the inline bytes of its own entry. A plain copy of the entry would
      // still point into the old one.
      EXPECT_EQ(v(t.result[0].value.data.ptr), (void*)t.result[0].inline_data);
      EXPECT_EQ(v(t.result[0].value.flags) & OT_FLAG_NULL, 0);
    }
  }
}

TEST(SmCall, AContinuedOverflowKeepsABuiltinsDoubleAndGivesANullRealOtherwise) {
  Variants t;
  rt_error_set_answer(1);
  double mark = from_bits(0x7FEFFFFFFFFFFFFBull);
  t.answer = [&](ObContext* ob) { OT_SET_RETURN_DOUBLE(ob, &mark, 0); };
  EXPECT_EQ(t.call(SM_SYSFUNCCALL_DOUBLE), RT_CONTINUE);
  EXPECT_EQ(t.inline_double(), mark);
  t.answer = [&](ObContext* ob) {
    // A real with these bits counts as an overflow too. Here the continued error replaces the
    // value with a null real whose data is 0, whereas the double above kept its bits.
    OtValue real{OT_FLAGS_REAL, OT_TYPE_REAL, {0x7F7FFFFFu}};
    OT_SET_RETURN_VAL(ob, &real);
  };
  EXPECT_EQ(t.call(SM_SYSFUNCCALL), RT_CONTINUE);
  EXPECT_EQ(rt_error_last(), 525);
  EXPECT_EQ(v(t.result[0].value.type), OT_TYPE_REAL);
  EXPECT_EQ(v(t.result[0].value.flags) & OT_FLAG_NULL, OT_FLAG_NULL);
  EXPECT_EQ(v(t.result[0].value.data.u32), 0u);
}

TEST(SmCall, ANullDecimalReachesTheResultAsZeroWithTheNullFlag) {
  Variants t;
  t.answer = [&](ObContext* ob) {
    // The handler runs once for each opcode and allocates a new block every time. The 0x55 filling
    // makes sure that the zero found in the result does not come from the source data.
    void* dec = KVSTG_ALLOC(ob->storage, 16, ob->temp_pool);
    memset(dec, 0x55, 16);
    OT_SET_RETURN_DEC(ob, dec, 1);
  };
  for (uint16_t op : {SM_SYSFUNCCALL_DEC, SM_SYSFUNCCALL_ANY}) {
    EXPECT_EQ(t.call(op), RT_CONTINUE);
    EXPECT_EQ(v(t.result[0].value.flags) & OT_FLAG_NULL, OT_FLAG_NULL);
    EXPECT_EQ(v(t.result[0].value.type), OT_TYPE_DECIMAL);
    // Starts at 1, so the 0.0 checked below must have been written by the conversion.
    double d = 1;
    const OtDecimal* m = ot_decimal();
    ASSERT_NE(m, nullptr);
    m->to_double(&d, t.result[0].inline_data);
    EXPECT_EQ(d, 0.0);
  }
  // The any variant of a plain value copies it with its type group.
  t.answer = [&](ObContext* ob) {
    OtValue i{kInt, OT_TYPE_INT, {0}};
    i.data.s[0] = -4;
    OT_SET_RETURN_VAL(ob, &i);
  };
  EXPECT_EQ(t.call(SM_SYSFUNCCALL_ANY), RT_CONTINUE);
  EXPECT_EQ(v(t.result[0].value.data.s[0]), -4);
  // The group is the one that call() made current before running the handler.
  EXPECT_EQ(v(t.result[0].lvalue.group), t.g->id);
}

TEST(SmCall, AnEventCallRunsTheAncestorsScriptAndNothingWhenThereIsNone) {
  Calls t;
  t.declare_events({{"clicked", 1}, {"ev_go", -1}, {"ev_none", -1}});
  t.events_declared = true;
  t.script("ev_go", {SM_RETURN, 0, 0});
  ObGroup* at = t.g;
  uint16_t c = t.cls;
  int16_t token = 0;
  uint16_t go = OB_TYPE_EVENT_REF(t.ctx, at, c, "ev_go", &token);
  uint16_t none = OB_TYPE_EVENT_REF(t.ctx, at, c, "ev_none", &token);
  ObConstRef r1 = t.ref(go, t.cls, "ev_go"), r2 = t.ref(none, t.cls, "ev_none");
  std::string file = t.trace_on({RT_TRC_EVENTS});
  // ev_none is called first on purpose: the script has to survive that call to reach ev_go. An
  // event call takes only the reference, with no count, and nothing is popped after it.
  EXPECT_EQ(t.run_event({SM_EVENTCALL, t.lo(r2), t.hi(r2), SM_EVENTCALL, t.lo(r1), t.hi(r1), SM_RETURN, 0, 0}), 0);
  EXPECT_EQ(rt_error_count(), 0);
  std::string text = t.trace_text(file);
  EXPECT_NE(text.find("Executing event script EV_GO for class WIN_MAIN, lib entry WIN_APP.WIN\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("End       event script EV_GO for class WIN_MAIN"), std::string::npos) << text;
  // A call to an event without a script must not leave even a start line in the trace.
  EXPECT_EQ(text.find("EV_NONE"), std::string::npos) << text;
}

TEST(SmCall, DestroyEndsTheScriptSilentlyWithoutAnInstanceAndDestroysOne) {
  Variants t;
  t.declare_events({{"clicked", 1}});
  ObInstId other = t.create();
  ASSERT_NE(OB_INST_SLOT(other), -1);
  OtStackEntry stack[2];
  memset(stack, 0, sizeof stack);
  t.ctx->evalstack.base = stack;
  t.ctx->evalstack.top = stack;
  t.ctx->evalstack.capacity = 2;
  OtStackEntry* e = t.ctx->evalstack.top++;
  // A null reference with slot -1 ends the script with RT_END and a cleared flag, but raises no
  // error.
  e->value = OtValue{(uint16_t)(OT_FLAGS_INSTREF | OT_FLAG_NULL), t.cls, {0}};
  e->value.data.s[0] = 1;
  e->value.data.s[1] = -1;
  EXPECT_EQ(t.call(SM_DESTROY, 0), RT_END);
  EXPECT_EQ(t.flag, 0);
  EXPECT_EQ(rt_error_count(), 0);
  e = t.ctx->evalstack.top++;
  e->value = OtValue{OT_FLAGS_INSTREF, t.cls, {other}};
  EXPECT_EQ(t.call(SM_DESTROY, 0), RT_CONTINUE);
  ObGroup* at = nullptr;
  // Looking up the class of the destroyed instance must now find none.
  EXPECT_EQ(ob_get_obinst_class(t.ctx, OB_INST_GROUP(other), OB_INST_SLOT(other), &at), OB_NO_CLASS);
  // Two entries were pushed in all, so top is back at the start only if both the failing and the
  // successful call removed theirs.
  EXPECT_EQ(v(t.ctx->evalstack.top), stack);
  t.ctx->evalstack.base = nullptr;
  t.ctx->evalstack.top = nullptr;
  t.ctx->evalstack.capacity = 0;
}

TEST(SmCall, AnExternalFunctionIsCalledFromAScriptAndItsCountCheckedFirst) {
  Calls t;
  // long func_add3(long a, int b, long c) of the test library, declared
  // globally: a * 100 + b * 10 + c.
  uint16_t cls = t.declare(t.g, "func_add3");
  uint16_t fi = 0, status = 0;
  // The routine symbol is declared by hand because the function has no p-code, which
  // global_function() would give it.
  uint16_t s = OB_ROUT_DECLARE(t.ctx, t.g, t.entry(t.g, cls), "func_add3", nullptr, 0, 0, t.g->pool, &fi, &status);
  std::vector<ObFormalArg> params = {arg(OT_TYPE_LONG, 1), arg(OT_TYPE_INT, 1), arg(OT_TYPE_LONG, 1)};
  std::string lib = kvdll_library_file();
  ob_clear_func_work();
  OB_TYPE_FUNC_DECL(t.ctx, t.g, cls, "func_add3", OT_TYPE_LONG, s, params.data(), 3, 2, lib.c_str(), "kvdll_add3", 0, 0,
                    0, 0, &status);
  ASSERT_EQ(status, 0);
  OB_TYPE_PROCESS_FUNCS(t.ctx, t.g, cls);
  // The reference carries the routine symbol s in the place where a script function's reference
  // has its index.
  ObConstRef r = t.ref(s, cls, "func_add3");
  // A long constant takes two words, low half first, so 4, 0 is 4. The result is 4 * 100 + 5 * 10
  // + 6 = 456.
  EXPECT_EQ(t.run_event({SM_PUSH_CONST_LONG, 4, 0, SM_PUSH_CONST_INT, 5, SM_PUSH_CONST_LONG, 6, 0, SM_DLLFUNCCALL,
                         t.lo(r), t.hi(r), 3, SM_POP_N_TIMES, 3, SM_RETURN, 1, 0}),
            0);
  EXPECT_EQ(rt_error_count(), 0) << rt_error_last();
  int16_t group = 0;
  EXPECT_EQ(v(ot_fetch_return_val(t.ctx, &group)->data.i32), 456);
  // One argument too many: 524 before any argument is read.
  EXPECT_EQ(t.run_event({SM_PUSH_CONST_LONG, 4, 0, SM_PUSH_CONST_INT, 5, SM_PUSH_CONST_LONG, 6, 0, SM_PUSH_CONST_INT,
                         7, SM_DLLFUNCCALL, t.lo(r), t.hi(r), 4, SM_POP_N_TIMES, 4, SM_RETURN, 1, 0}),
            2);
  EXPECT_EQ(rt_error_last(), 524);
}

// An object's external function that reads its own arguments: called with
// (engine context, count) in the pascal order, the object current.
ObInstId g_arglist_object = 0;
// The pascal convention pushes arguments from left to right and stdcall from right to left, while
// in both the called function clears the stack. Listing the parameters in reverse therefore lets a
// stdcall function take a pascal call.
int16_t __attribute__((stdcall)) arglist_function(uint32_t count, RtEngineContext* engine) {
  ObContext* ob = engine->ob;
  uint16_t null = 0;
  int16_t a = OT_GET_INTARG(ob, &null);
  int16_t b = OT_GET_INTARG(ob, &null);
  ObInstId current = 0;
  OT_GET_CURR_OBINST_EXPR(ob, &current, &null);
  OtValue r{kInt, OT_TYPE_INT, {0}};
  // Each part of the sum shows one fact: a - b the order of the arguments, the hundreds the count,
  // and the 1000 that the expected object was current. For 50, 8 and a count of 2 this gives 42 +
  // 200 + 1000 = 1242.
  r.data.s[0] = (int16_t)(a - b + (int16_t)count * 100 + (current == g_arglist_object ? 1000 : 0));
  OT_SET_RETURN_VAL(ob, &r);
  return 1;
}

TEST(SmCall, AnArglistFunctionReadsItsArgumentsWithTheObjectCurrent) {
  ObjectCall t;
  std::vector<ObFormalArg> params = {arg(OT_TYPE_INT, 1), arg(OT_TYPE_INT, 1)};
  // The class's functions anew: meth_twice and the arglist function.
  t.funcs(t.g, t.cls,
          {{"meth_twice", {arg(OT_TYPE_INT, 2)}, OT_TYPE_INT, 0, 0, 0}, {"meth_own", params, OT_TYPE_INT, 0, 5, 0}});
  t.rebuild(t.g, t.cls);
  ObClassEntry* e = t.entry(t.g, t.cls);
  uint16_t own = e->body->words[OB_BODY_OWN_FUNCS];
  // The entry address is written to func_list[1] below, so the list must really hold two functions
  // of the class itself.
  ASSERT_EQ(own, 2);
  // Its entry address, as resolving the library would cache it, with the
  // library ("user.dll") in the run's list.
  e->func_list[1].zero = (uint32_t)(uintptr_t)&arglist_function;
  // The cached address counts only while its library is in the run's list, so the entry must be
  // inserted before the first call.
  OtDllCacheEntry library{1, (char*)"user.dll"};
  t.engine->dlls = SHLIST_NEW(t.storage, t.ctx->perm_pool);
  SHLIST_INSERT(t.engine->dlls, &library);
  ObGroup* at = t.g;
  uint16_t c = t.cls, rt = 0, kind = 0, error = 0, index = OB_NO_INDEX;
  const char* lib = nullptr;
  OB_TYPE_FUNC_REF(t.ctx, &at, &c, "meth_own", 0, nullptr, 0xFFFFu, &rt, &kind, &lib, &index, &error);
  ASSERT_EQ(kind, 5);
  ObConstRef r = t.ref(index, OB_NO_CLASS, "meth_own");
  g_arglist_object = t.inst;
  // Three entries are popped after the call: the object and its two arguments.
  EXPECT_EQ(t.run_event({SM_PUSH_THIS, SM_PUSH_CONST_INT, 50, SM_PUSH_CONST_INT, 8, SM_DOTFUNCCALL, t.lo(r), t.hi(r),
                         2, SM_POP_N_TIMES, 3, SM_RETURN, 1, 0}),
            0);
  EXPECT_EQ(rt_error_count(), 0) << rt_error_last();
  EXPECT_EQ(t.returned_int(), 50 - 8 + 200 + 1000);
  // Once the run's libraries are closed the cached address is not used.
  SHLIST_DELETE(t.engine->dlls);
  // The pointer is cleared because the list it led to has just been deleted, and the next run
  // would otherwise look into freed memory.
  t.engine->dlls = nullptr;
  rt_error_set_answer(0);
  EXPECT_EQ(t.run_event({SM_PUSH_THIS, SM_PUSH_CONST_INT, 50, SM_PUSH_CONST_INT, 8, SM_DOTFUNCCALL, t.lo(r), t.hi(r),
                         2, SM_POP_N_TIMES, 3, SM_RETURN, 1, 0}),
            2);
  EXPECT_EQ(rt_error_last(), 514);  // "user.dll" does not load here
}

TEST(SmCall, AStatementsValueIsReleasedOnlyWhenTheStackOwnsIt) {
  smtest::Machine m;
  char* text = m.text("returned");
  int32_t live = m.storage->live_blocks;
  // sm_lvalue_expr drops the value of a statement that nobody uses. These flags mark the text as
  // owned by the stack, so exactly one block must be freed.
  m.put(smtest::pointer(OT_FLAGS_POINTER, OT_TYPE_STRING, text));  // a function's string
  ASSERT_EQ(m.exec(sm_lvalue_expr), RT_CONTINUE);
  EXPECT_EQ(m.storage->live_blocks, live - 1);
  // A variable's own text pushed by value, an array, an integer: nothing.
  char* own = m.text("variable");
  // Counted again after the second text was allocated, so the comparison at the end covers only
  // the three entries that must free nothing.
  live = m.storage->live_blocks;
  // Type and pointer kind are the same as for the returned string, and only the flags differ.
  // Freeing this text would take it away from its variable.
  m.put(smtest::pointer(OT_KIND_FLAGS(OT_KIND_POINTER), OT_TYPE_STRING, own));
  ASSERT_EQ(m.exec(sm_lvalue_expr), RT_CONTINUE);
  // The type says string, but the data word is an array reference and not a text pointer, so it
  // must not be freed as one.
  m.put(smtest::value((uint16_t)(OT_FLAGS_INSTREF | OT_FLAG_COMPLEX), OT_TYPE_STRING, 0x00010001u));
  ASSERT_EQ(m.exec(sm_lvalue_expr), RT_CONTINUE);
  m.put(smtest::value(kInt, OT_TYPE_INT, 5));
  ASSERT_EQ(m.exec(sm_lvalue_expr), RT_CONTINUE);
  EXPECT_EQ(m.storage->live_blocks, live);
  EXPECT_EQ(m.depth(), 0u);
}

// The grid engine's calls: an argument record of plain pointers.
TEST(SmCall, TheGridEnginesEntryCallsGlobalFunctionsAndBuiltins) {
  Calls t;
  // func_num(string s, double d) returns d.
  uint16_t f = t.global_function("func_num", {arg(OT_TYPE_STRING, 2), arg(OT_TYPE_DOUBLE, 2)}, OT_TYPE_DOUBLE,
                                 {SM_PUSH_LOCAL_VAR, 1, SM_RETURN, 1, 0},
                                 {{OT_FLAGS_POINTER, OT_TYPE_STRING}, {OT_FLAGS_POINTER, OT_TYPE_DOUBLE}});
  // An evaluation stack of the context's own, as a running application has.
  auto* stack = (OtStackEntry*)KVSTG_ALLOC(t.storage, 8 * sizeof(OtStackEntry), t.ctx->perm_pool);
  t.ctx->evalstack.base = stack;
  t.ctx->evalstack.top = stack;
  t.ctx->evalstack.capacity = 8;
  uint16_t types[] = {OT_TYPE_STRING, OT_TYPE_DOUBLE};
  uint16_t rt = 0, error = 0;
  ObFuncCallInfo info;
  memset(&info, 0, sizeof info);
  info.name = (char*)"func_num";
  info.arg_types = types;
  info.count = 2;
  // For a script function the record holds the routine symbol with where set to 2. For a built-in
  // it holds the declared number with where set to 0.
  info.symbol = t.entry(t.g, f)->funcs[0].symbol;
  info.where = 2;
  info.group = t.g->id;
  info.class_id = f;
  (void)rt;
  (void)error;
  double d = 6.5;
  // Each entry is a plain pointer matched with the type at the same position: a string is passed
  // as its text, a double by its address.
  void* args[] = {(void*)"hello", &d};
  OtValue* result = OT_FUNC_CALL(t.ctx, &info, args);
  ASSERT_NE(result, nullptr) << rt_error_last();
  EXPECT_EQ(v(result->type), OT_TYPE_DOUBLE);
  double got = 0;
  memcpy(&got, result->data.ptr, 8);
  EXPECT_EQ(got, 6.5);
  EXPECT_EQ(t.depth(), 0u);  // the arguments are gone again
  // A null pointer passes a null of the listed type: the function returns
  // a null double.
  void* nulls[] = {(void*)"x", nullptr};
  result = OT_FUNC_CALL(t.ctx, &info, nulls);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(v(result->flags) & OT_FLAG_NULL, OT_FLAG_NULL);
  // A type it cannot take is refused.
  uint16_t bad[] = {OT_TYPE_ANY, OT_TYPE_DOUBLE};
  // The count and the arguments stay as they were, so the null answer can only come from the any
  // type in the list.
  info.arg_types = bad;
  EXPECT_EQ(OT_FUNC_CALL(t.ctx, &info, args), nullptr);
  info.arg_types = types;

  // A built-in, found in its class by the record's symbol.
  t.declare_builtins({{"testargs", 5}});
  int16_t seen = 0;
  smcall_fixture::builtins()[5] = [&](RtEngineContext* e, uint16_t) -> int16_t {
    uint16_t null = 0;
    seen = OT_GET_INTARG(e->ob, &null);
    OT_SET_RETURN_DOUBLE(e->ob, &d, 0);
    return 1;
  };
  uint16_t one[] = {OT_TYPE_INT};
  int16_t twelve = 12;
  void* iargs[] = {&twelve};
  ObFuncCallInfo bi;
  memset(&bi, 0, sizeof bi);
  bi.name = (char*)"testargs";
  bi.arg_types = one;
  bi.count = 1;
  bi.symbol = 5;
  bi.where = 0;
  // t.sys is filled in by declare_builtins(), so the record can be completed only after that call.
  bi.group = t.sys->id;
  bi.class_id = smcall_fixture::kBuiltinsClass;
  result = OT_FUNC_CALL(t.ctx, &bi, iargs);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(seen, 12);
  memcpy(&got, result->data.ptr, 8);
  EXPECT_EQ(got, 6.5);
}

}  // namespace
