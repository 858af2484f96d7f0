// Instance references in value cells: the assignment that keeps the place
// records, the release of a reference, and the readers' edge results.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "../../objmgr/tests/complextest.h"
#include "ot/otlvalue.h"
#include "ot/otvalue.h"

// The window layer is not loaded in this program.  Weak, so that a test that
// records the calls defines its own.

namespace {

struct Refs : ::testing::Test {
  complextest::Context c;
  ObContext* ctx = c.ctx;
  int16_t g = c.group("win_a.win"), g2 = c.group("win_b.win");
  int16_t h = c.instance(g, 1);
  OtValue* cell = c.field(g, h, 0);
  OtLvalue lv{0, 0, g, (uint32_t)OB_INST_ID(g, h), 0, 0};
  OtValue ref(int16_t group, int16_t slot, uint16_t flags = OT_FLAGS_INSTREF) {
    OtValue v{flags, 0x8001, {0}};
    v.data.u32 = OB_INST_ID(group, slot);
    return v;
  }
  ObInstanceRef* only_record(int16_t group, int16_t slot) {
    ShList* list = c.entry(group, slot)->body.inst.refs;
    return list && list->count == 1 ? (ObInstanceRef*)list->first->item : nullptr;
  }
};

TEST_F(Refs, ARecordIsReusedWithinAGroupAndRemadeAcrossGroups) {
  int16_t x = c.instance(g, 1), y = c.instance(g, 1), z = c.instance(g2, 1);
  OtValue vx = ref(g, x), vy = ref(g, y), vz = ref(g2, z);
  ot_assign_obinst_ref(ctx, cell, &lv, &vx);
  EXPECT_EQ(cell->data.u32, OB_INST_ID(g, x));
  ObInstanceRef* first = only_record(g, x);
  ASSERT_NE(first, nullptr);
  ot_assign_obinst_ref(ctx, cell, &lv, &vy);  // same group: the record moves
  EXPECT_EQ(c.refs(g, x), 0);
  EXPECT_EQ(only_record(g, y), first);
  int32_t live = c.live();
  ot_assign_obinst_ref(ctx, cell, &lv, &vz);  // another group: a new record there
  EXPECT_EQ(c.refs(g, y), 0);
  ObInstanceRef* there = only_record(g2, z);
  ASSERT_NE(there, nullptr);
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(c.storage, there), complextest::val(c.rec(g2)->pool));
  EXPECT_EQ(c.live(), live + 1);  // the record and node in g2 for the record freed in g
  // The record still finds the cell: destroying z clears it.
  ob_complex_freeslot(ctx, z, g2);
  EXPECT_EQ(cell->data.w[1], 0xFFFF);
}

TEST_F(Refs, ANullOrEmptySourceDropsTheRecord) {
  int16_t x = c.instance(g, 1);
  OtValue vx = ref(g, x), none = ref(g, -1), null = ref(g, x, OT_FLAGS_INSTREF | OT_FLAG_NULL);
  int32_t live = c.live();
  ot_assign_obinst_ref(ctx, cell, &lv, &vx);
  ot_assign_obinst_ref(ctx, cell, &lv, &none);
  EXPECT_EQ(c.refs(g, x), 0);
  EXPECT_EQ(cell->data.u32, OB_INST_ID(g, -1));
  EXPECT_EQ(cell->flags & OT_FLAG_NULL, 0);
  ot_assign_obinst_ref(ctx, cell, &lv, &vx);
  ot_assign_obinst_ref(ctx, cell, &lv, &null);
  EXPECT_EQ(c.refs(g, x), 0);
  EXPECT_EQ(cell->flags & OT_FLAG_NULL, OT_FLAG_NULL);
  EXPECT_EQ(cell->data.w[0], 1);
  EXPECT_EQ(cell->data.w[1], 0xFFFF);
  EXPECT_EQ(c.live(), live + 1);  // only x's (now empty) list is left
}

TEST_F(Refs, ReleasingAReferenceToAnObjectOnlyDropsItsRecord) {
  int16_t x = c.instance(g, 1);
  OtValue vx = ref(g, x);
  ot_assign_obinst_ref(ctx, cell, &lv, &vx);
  ot_release_value(ctx, cell);
  EXPECT_EQ(c.refs(g, x), 0);
  EXPECT_EQ(cell->data.w[1], 0xFFFF);
  EXPECT_NE(OB_GET_INSTANCE_PTR(ctx, g, x), nullptr);  // the object lives on
}

OtValue real(double x, ObContext* ctx, StgContext* storage, uint16_t type) {
  OtValue v{OT_FLAGS_REAL, type, {0}};
  if (type == OT_TYPE_REAL) {
    v.data.real = (float)x;
  } else {
    v.flags = OT_FLAGS_POINTER;
    v.data.ptr = KVSTG_ALLOC(storage, 8, ctx->result_pool);
    memcpy(v.data.ptr, &x, 8);
  }
  return v;
}

TEST_F(Refs, RealsBeyondThirtyTwoBitsSaturateAndNaNReadsZero) {
  struct Case { double x; int32_t as_long; uint32_t as_ulong; int16_t as_int; };
  const Case cases[] = {
      {1e10, INT32_MAX, 0xFFFFFFFFu, -1},  {-1e10, INT32_MIN, 0, 0},
      {NAN, 0, 0, 0},                       {70000.9, 70000, 70000, 4464},
      {-2.9, -2, 0, -2},                    {4e9, INT32_MAX, 4000000000u, -1}};
  for (uint16_t type : {OT_TYPE_DOUBLE, OT_TYPE_REAL}) {
    for (const Case& k : cases) {
      if (type == OT_TYPE_REAL && k.x == 70000.9) continue;  // not exact as a real
      OtValue v = real(k.x, ctx, c.storage, type);
      EXPECT_EQ(OT_GET_LONG_VALUE(ctx, &v), k.as_long) << k.x << " type " << type;
      EXPECT_EQ(OT_GET_ULONG_VALUE(ctx, &v), k.as_ulong) << k.x << " type " << type;
      EXPECT_EQ(OT_GET_INT_VALUE(ctx, &v), k.as_int) << k.x << " type " << type;
      OT_FREE_VAL_PTR(ctx, &v);
    }
  }
}

TEST_F(Refs, ADecimalReadFromANonNumericRecordIsZero) {
  char text[] = "12";
  OtValue s{OT_FLAGS_POINTER, OT_TYPE_STRING, {0}};
  s.data.ptr = text;
  void* dec = OT_GET_DEC_VALUE(ctx, &s);
  OtValue d{OT_FLAGS_POINTER, OT_TYPE_DECIMAL, {0}};
  d.data.ptr = dec;
  EXPECT_EQ(OT_GET_LONG_VALUE(ctx, &d), 0);
  double out = 1;
  EXPECT_EQ(*OT_GET_DOUBLE_VALUE(ctx, &d, &out), 0.0);
  void* zero = OT_GET_DEC_VALUE(ctx, &d);  // a copy of the decimal zero
  EXPECT_EQ(memcmp(zero, dec, 16), 0);
  KVSTG_FREE(c.storage, zero);
  KVSTG_FREE(c.storage, dec);
}

}  // namespace
