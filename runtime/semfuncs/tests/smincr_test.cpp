// The increment, decrement and operator-assignment opcodes: wrapping
// integers, null operands, numbers behind pointers (a constant gets a block
// of its own), decimal places, and the real and double overflow (525).
#include <float.h>

#include "smassign_test.h"
#include "semfuncs/smincr.h"

using namespace smexpr;
using namespace smassign_test;
using smtest::v;

namespace {

// Runs each row without nulls, then with a null cell and, for operator assignments, with a null
// value. A null on either side leaves the cell null with its old data word and sends no report.
TEST(SmIncr, IntegersWrapAndNullsSpread) {
  struct {
    const char* what;
    RtHandler h;
    // Chooses 32-bit flags and the u32 comparison; otherwise the cell is 16 bits wide and its low
    // word is compared.
    bool wide;
    uint32_t cell;
    bool operand;  // an operator assignment (a value entry on top)
    // The expected results are taken modulo 2^16 or 2^32. 300 x 300 is 90000, less 65536 gives
    // 24464; 65535 x 65535 is 0xFFFE0001, whose low word is 1; 65536 x 65537 is 2^32 + 65536,
    // which leaves 65536.
    uint32_t value, expect;
  } cases[] = {
      {"incr 32767", sm_incr_int, false, 32767, false, 0, 0x8000},
      {"incr uint 65535", sm_incr_uint, false, 65535, false, 0, 0},
      {"decr uint 0", sm_decr_uint, false, 0, false, 0, 65535},
      {"decr int -32768", sm_decr_int, false, 0x8000, false, 0, 32767},
      {"incr long max", sm_incr_long, true, 0x7FFFFFFF, false, 0, 0x80000000u},
      {"decr ulong 0", sm_decr_ulong, true, 0, false, 0, 0xFFFFFFFFu},
      {"32767 + 1", sm_addassign_int, false, 32767, true, 1, 0x8000},
      {"65535 + 2 (uint)", sm_addassign_uint, false, 65535, true, 2, 1},
      {"0 - 1", sm_subassign_int, false, 0, true, 1, 0xFFFF},
      {"300 x 300", sm_multassign_int, false, 300, true, 300, 24464},
      {"65535 x 65535 (uint)", sm_multassign_uint, false, 65535, true, 65535, 1},
      {"long max + 1", sm_addassign_long, true, 0x7FFFFFFF, true, 1, 0x80000000u},
      {"ulong 1 - 2", sm_subassign_ulong, true, 1, true, 2, 0xFFFFFFFFu},
      {"65536 x 65537", sm_multassign_long, true, 65536, true, 65537, 65536},
  };
  for (auto& c : cases) {
    for (int nulls = 0; nulls < 3; ++nulls) {  // none, the cell, the value
      // A plain step has no value entry on the stack, so the round with a null value does not
      // apply to it.
      if (nulls == 2 && !c.operand) continue;
      Machine m;
      reports = {};
      uint16_t flags = c.wide ? OT_FLAGS_INT32 : OT_FLAGS_INT16;
      // The type is long in every row, the 16-bit and unsigned ones too; the flags alone set the
      // width here.
      OtValue& cell = target(m, smtest::value((uint16_t)(flags | (nulls == 1 ? OT_FLAG_NULL : 0)), OT_TYPE_LONG, c.cell));
      ref(m, &cell, 0);
      if (c.operand) m.put(smtest::value((uint16_t)(flags | (nulls == 2 ? OT_FLAG_NULL : 0)), OT_TYPE_LONG, c.value));
      ASSERT_EQ(m.exec(c.h), RT_CONTINUE) << c.what;
      EXPECT_EQ(m.depth(), 0u) << c.what;
      uint32_t got = c.wide ? cell.data.u32 : cell.data.w[0];
      // With a null the old word must still be there: the handler may set the null bit but must
      // not compute on the data.
      EXPECT_EQ(got, nulls ? c.cell : c.expect) << c.what << " nulls " << nulls;
      EXPECT_EQ((cell.flags & OT_FLAG_NULL) != 0, nulls != 0) << c.what;
      EXPECT_EQ(reports.fields, nulls ? 0 : 1) << c.what;
    }
  }
}

// The first half steps 1.5 to 2.5 and back, then multiplies by 4 to get 6, with no error. The
// second half takes sums and products past the float range, where FLT_MAX is about 3.4e38.
TEST(SmIncr, RealsStepAndOperatorAssignmentsCheckOverflow) {
  Machine m;
  OtValue& cell = target(m, smtest::value(OT_FLAGS_REAL, OT_TYPE_REAL, 0));
  cell.data.real = 1.5f;
  ref(m, &cell, 2);
  ASSERT_EQ(m.exec(sm_incr_float), RT_CONTINUE);
  EXPECT_EQ(v(cell.data.real), 2.5f);
  ref(m, &cell, 2);
  ASSERT_EQ(m.exec(sm_decr_float), RT_CONTINUE);
  ref(m, &cell, 2);
  real(m, 4.0f);
  ASSERT_EQ(m.exec(sm_multassign_float), RT_CONTINUE);
  EXPECT_EQ(v(cell.data.real), 6.0f);
  EXPECT_EQ(rt_error_count(), 0);

  struct {
    const char* what;
    RtHandler h;
    float a, b;
  } over[] = {{"3e38 + 3e38", sm_addassign_float, 3.0e38f, 3.0e38f},
              {"-3e38 - 3e38", sm_subassign_float, -3.0e38f, 3.0e38f},
              {"1e20 x 1e20", sm_multassign_float, 1.0e20f, 1.0e20f}};
  for (auto& c : over) {
    // Answer 1 lets the run go on after the error, answer 0 ends it. The error state is global, so
    // the answer is set again for each round.
    for (int16_t answer : {1, 0}) {
      Machine x;
      rt_error_set_answer(answer);
      reports = {};
      OtValue& r = target(x, smtest::value(OT_FLAGS_REAL, OT_TYPE_REAL, 0));
      r.data.real = c.a;
      ref(x, &r, 0);
      real(x, c.b);
      int32_t result = x.exec(c.h);
      EXPECT_EQ(rt_error_last(), 525) << c.what;
      if (answer) {
        EXPECT_EQ(result, RT_CONTINUE) << c.what;
        // The mark is positive whatever the sign of the overflow: -3e38 - 3e38 also leaves
        // +FLT_MAX.
        EXPECT_EQ(v(r.data.real), FLT_MAX) << c.what;  // the mark is the result
        EXPECT_EQ(reports.fields, 1) << c.what;
      } else {
        EXPECT_EQ(result, RT_END) << c.what;
        EXPECT_EQ(x.result_flag, 0) << c.what;
        // When the run ends the cell keeps its old number and nothing is reported, so the check
        // has to come before the store.
        EXPECT_EQ(v(r.data.real), c.a) << c.what;
        EXPECT_EQ(reports.fields, 0) << c.what;
      }
    }
  }
}

// A constant in the group's pool can be named by more than one cell, so a step must not write into
// it. The cell changes from a constant reference to a pointer with 3.0 in a block of its own,
// while the pool still holds 2.0.
TEST(SmIncr, ADoubleHeldAsAConstantGetsItsOwnBlock) {
  Machine m;
  double initial = 2.0;
  ObConstRef k = m.constant(&initial, 8);
  OtValue& cell = target(m, smtest::value(OT_FLAGS_CONSTREF, OT_TYPE_DOUBLE, k));
  // The constant reference is looked up in a group's pool, so the lvalue has to name the group
  // that owns it. Later steps find a pointer in the cell and need no group.
  ref(m, &cell, 2)->lvalue.group = m.gid;
  ASSERT_EQ(m.exec(sm_incr_double), RT_CONTINUE);
  ASSERT_EQ(OT_VALUE_KIND(&cell), OT_KIND_POINTER);
  EXPECT_EQ(*(double*)cell.data.ptr, 3.0);
  // A fresh reference to the same constant, since the cell no longer refers to it.
  OtValue konst = smtest::value(OT_FLAGS_CONSTREF, OT_TYPE_DOUBLE, k);
  EXPECT_EQ(*(double*)(uintptr_t)ot_get_valptr_of_group(m.ob, m.gid, &konst), 2.0);
  ref(m, &cell, 2);
  ASSERT_EQ(m.exec(sm_decr_double), RT_CONTINUE);
  ref(m, &cell, 2);
  dbl(m, 0.5);
  ASSERT_EQ(m.exec(sm_subassign_double), RT_CONTINUE);
  // 3.0 stepped down is 2.0, less 0.5 is 1.5.
  EXPECT_EQ(*(double*)cell.data.ptr, 1.5);
  // A null value makes the cell null with no block.
  ref(m, &cell, 2);
  dbl(m, 1.0, true);
  ASSERT_EQ(m.exec(sm_addassign_double), RT_CONTINUE);
  EXPECT_NE(cell.flags & OT_FLAG_NULL, 0);
  EXPECT_EQ(cell.data.ptr, nullptr);
}

// The limit is the mark, not infinity: the second row adds 0.0 to a finite number slightly below
// DBL_MAX and still expects 525. The other two rows overflow to plus and minus infinity, and both
// leave the same positive mark.
TEST(SmIncr, DoubleOverflowRaises525) {
  struct {
    const char* what;
    RtHandler h;
    double a, b;
  } cases[] = {{"1e300 x 1e300 (infinite)", sm_multassign_double, 1e300, 1e300},
               {"the mark exactly", sm_addassign_double, 1.797693134862315e+308, 0.0},
               {"-max - max", sm_subassign_double, -DBL_MAX, DBL_MAX}};
  for (auto& c : cases) {
    for (int16_t answer : {1, 0}) {
      Machine m;
      rt_error_set_answer(answer);
      double* held = (double*)KVSTG_ALLOC(m.storage, 8, m.ob->result_pool);
      *held = c.a;
      OtValue& cell = target(m, smtest::pointer(OT_FLAGS_POINTER, OT_TYPE_DOUBLE, held));
      ref(m, &cell, 2);
      dbl(m, c.b);
      int32_t result = m.exec(c.h);
      EXPECT_EQ(rt_error_last(), 525) << c.what;
      if (answer) {
        EXPECT_EQ(result, RT_CONTINUE) << c.what;
        // Reads through the cell's present pointer, so the test does not require the old block to
        // be reused.
        EXPECT_EQ(*(double*)cell.data.ptr, sm_double_mark()) << c.what;
      } else {
        EXPECT_EQ(result, RT_END) << c.what;
        // On an ended run the cell must still point to the same block, with the old number in it.
        EXPECT_EQ(cell.data.ptr, (void*)held) << c.what;
        EXPECT_EQ(*held, c.a) << c.what;
      }
    }
  }
}

// One cell declared with 2 places goes through a chain of steps: 1.5, 2.5, 1.5, then 1.375 rounded
// to 1.38, then 2.76, then null. As each step starts from the last result, a changed step shifts
// the later numbers.
TEST(SmIncr, DecimalsStepAndKeepDeclaredPlaces) {
  Machine m;
  reports = {};
  ObConstRef k;
  OtValue& cell = target(m, dec_constant(m, "1.5", 2, &k));
  ref(m, &cell, 0)->lvalue.group = m.gid;
  ASSERT_EQ(m.exec(sm_incr_dec), RT_CONTINUE);
  ASSERT_EQ(OT_VALUE_KIND(&cell), OT_KIND_POINTER);
  EXPECT_EQ(dec_text(cell.data.ptr), "2.5");
  OtValue konst = smtest::value(OT_FLAGS_CONSTREF, OT_TYPE_DECIMAL, k);
  // The constant must still read 1.5 after the cell was stepped to 2.5.
  EXPECT_EQ(dec_text((const void*)(uintptr_t)ot_get_valptr_of_group(m.ob, m.gid, &konst)), "1.5");
  EXPECT_EQ(reports.fields, 1);
  ref(m, &cell, 0);
  ASSERT_EQ(m.exec(sm_decr_dec), RT_CONTINUE);
  ref(m, &cell, 0);
  dec(m, "0.125");
  ASSERT_EQ(m.exec(sm_subassign_dec), RT_CONTINUE);
  EXPECT_EQ(dec_text(cell.data.ptr), "1.38");  // 1.375 brought to 2 places
  ref(m, &cell, 0);
  dec(m, "2");
  ASSERT_EQ(m.exec(sm_multassign_dec), RT_CONTINUE);
  EXPECT_EQ(dec_text(cell.data.ptr), "2.76");
  ref(m, &cell, 0);
  dec(m, "1", true);
  ASSERT_EQ(m.exec(sm_addassign_dec), RT_CONTINUE);
  EXPECT_NE(cell.flags & OT_FLAG_NULL, 0);
  EXPECT_EQ(cell.data.ptr, nullptr);
  // Four reports for the increment, the decrement, the subtraction and the multiplication; the
  // assignment that made the cell null sent none.
  EXPECT_EQ(reports.fields, 4);
  // An increment leaves a null decimal alone.
  ref(m, &cell, 0);
  ASSERT_EQ(m.exec(sm_incr_dec), RT_CONTINUE);
  EXPECT_EQ(cell.data.ptr, nullptr);
  EXPECT_EQ(reports.fields, 4);
}

// Steps through a word that is no variable cell, or on a cell of another
// kind than the opcode's: 560, nothing changed, the entry gone.
TEST(SmIncr, AStepThroughAWordThatIsNoFittingCellIsRefused) {
  struct {
    const char* what;
    RtHandler h;
    uint16_t cell_flags, cell_type;
    // False makes the reference point to the local value below, which lies outside the machine's
    // variable storage, so even fitting flags and type must not get it accepted.
    bool real_cell;
  } cases[] = {
      {"a double step on an int", sm_decr_double, OT_FLAGS_INT16, OT_TYPE_INT, true},
      {"a decimal step on a double", sm_incr_dec, OT_FLAGS_POINTER, OT_TYPE_DOUBLE, true},
      {"an int step on a text", sm_incr_int, OT_FLAGS_POINTER, OT_TYPE_STRING, true},
      {"a real step on a constant", sm_decr_float, OT_FLAGS_CONSTREF, OT_TYPE_REAL, true},
      {"a long step through no cell", sm_incr_long, OT_FLAGS_INT32, OT_TYPE_LONG, false},
      {"a double step through no cell", sm_decr_double, OT_FLAGS_POINTER, OT_TYPE_DOUBLE, false},
  };
  for (auto& c : cases) {
    for (int16_t answer : {1, 0}) {
      Machine m;
      rt_error_set_answer(answer);
      // The same data word serves the pointer and constant kinds, where it names no block made by
      // the test; the refusal has to come before the data is followed.
      OtValue loose = smtest::value(c.cell_flags, c.cell_type, 0x1234);
      // Both arms are lvalues, so the reference binds to the machine's cell or to loose itself,
      // without a copy.
      OtValue& cell = c.real_cell ? target(m, loose) : loose;
      ref(m, &cell, 2);
      expect_refused(m, c.h, answer, cell, c.cell_flags, c.what);
    }
  }
}

// Through the executor: the verified blocks store and step a local.
TEST(SmIncr, AssignmentsAndStepsRunInVerifiedBlocks) {
  smtest::Executor e;
  ASSERT_NE(e.rt, nullptr);
  uint16_t n = e.local("n", OT_FLAGS_INT16, OT_TYPE_INT);
  e.local_cell(n)->flags = OT_FLAGS_INT16;
  // Each store or step uses up its reference, so the block pushes the local's lvalue again before
  // each of the three.
  EXPECT_EQ(e.run({SM_PUSH_LOCAL_VAR_LV, n, SM_PUSH_CONST_INT, 32767, SM_ASSIGN_INT, SM_PUSH_LOCAL_VAR_LV, n,
                   SM_INCR_INT, SM_PUSH_LOCAL_VAR_LV, n, SM_PUSH_CONST_INT, 3, SM_MULTASSIGN_INT}),
            1);
  // 32767 stepped up wraps to 0x8000; three times that is 0x18000, whose low word is again 0x8000,
  // or -32768.
  EXPECT_EQ(e.local_cell(n)->data.s[0], (int16_t)(0x8000 * 3));
  EXPECT_EQ(e.depth(), 0u);
}

}  // namespace
