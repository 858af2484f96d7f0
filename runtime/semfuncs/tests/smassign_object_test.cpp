// The object assignment opcodes: references recorded with the object
// manager, the ancestor check ending the execution when its lookup fails.
#include "ob/obappl.h"
#include "ob/obinst.h"
#include "ob/obsyscls.h"
#include "smassign_test.h"

using namespace smexpr;
using namespace smassign_test;
using smtest::v;

namespace {

// A field-less instance of the class in the machine's group: its reference.
OtValue instance(Machine& m, uint16_t cls) {
  uint16_t slot = ob_add_complex(m.ob, m.g->complex);
  OtValue& cell = target(m, smtest::value(OT_FLAGS_POINTER, cls, 0));
  ob_complex_fill_instance(slot, 0, 0, &cell, -1, -1, m.g->complex);
  OtValue ref = smtest::value(OT_FLAGS_INSTREF, cls, 0);
  ref.data.w[0] = (uint16_t)m.gid;
  ref.data.w[1] = (uint16_t)(slot | OB_SLOT_GROUP_LEVEL);
  return ref;
}

OtValue empty(uint16_t cls) {
  OtValue x = smtest::value(OT_FLAGS_INSTREF | OT_FLAG_NULL, cls, 0);
  x.data.w[0] = 1;
  x.data.w[1] = OT_NO_SLOT;
  return x;
}

TEST(SmAssignObject, AReferenceIsRecordedWithTheObject) {
  Machine m;
  OtValue obj = instance(m, 0x8001);
  uint16_t i = m.shared("o", OT_FLAGS_INSTREF, 0x8001);
  OtValue& cell = *m.shared_cell(i);
  cell = empty(0x8001);
  auto push = [&] {
    OtStackEntry* r = ref(m, &cell, 1);
    r->lvalue.group = m.gid;
    r->lvalue.index = i;
  };
  push();
  m.put(obj);
  ASSERT_EQ(m.exec(sm_assign_object), RT_CONTINUE);
  EXPECT_EQ(v(cell.data.u32), obj.data.u32);
  EXPECT_EQ(cell.flags & OT_FLAG_NULL, 0);
  EXPECT_EQ(OB_OBJECT_REFERENCE_COUNT(m.ob, m.gid, obj.data.s[1]), 1);
  // A null reference drops the record.
  push();
  m.put(empty(0x8001));
  ASSERT_EQ(m.exec(sm_assign_object), RT_CONTINUE);
  EXPECT_NE(cell.flags & OT_FLAG_NULL, 0);
  EXPECT_EQ(v(cell.data.w[1]), OT_NO_SLOT);
  EXPECT_EQ(OB_OBJECT_REFERENCE_COUNT(m.ob, m.gid, obj.data.s[1]), 0);
}

TEST(SmAssignObject, AFailedLookupOfTheAncestorUnwindsAndLeavesTheCell) {
  Machine m;
  OtValue obj = instance(m, 0x8033);  // a class the group does not declare
  OtValue& cell = target(m, empty(0x8001));
  ref(m, &cell, 0)->lvalue.group = m.gid;
  m.put(obj);
  EXPECT_EQ(m.exec(sm_assign_ancestor), RT_END);
  EXPECT_EQ(m.result_flag, 0);
  EXPECT_EQ(v(cell.data.w[1]), OT_NO_SLOT);
  // An empty reference needs no check.
  ref(m, &cell, 0)->lvalue.group = m.gid;
  m.put(empty(0x8001));
  EXPECT_EQ(m.exec(sm_assign_ancestor), RT_CONTINUE);
}

}  // namespace
