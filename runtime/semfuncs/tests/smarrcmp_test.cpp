// Whole-array and object comparisons: item by item, by reference or by
// value for embedded instances, nulls, nested arrays and instances.
#include <vector>

#include "ob/obcomplx.h"
#include "ob/obvar.h"
#include "ot/otarray.h"
#include "semfuncs/smarrcmp.h"
#include "smexpr_test.h"

using namespace smexpr;
using smtest::v;

namespace {

OtValue cell(uint16_t flags, uint16_t type, uint32_t data) { return smtest::value(flags, type, data); }
OtValue i16(uint16_t x, bool null = false) { return cell((uint16_t)(0x0400 | nb(null)), OT_TYPE_INT, x); }
OtValue boolean(bool x) { return cell(0x0400, OT_TYPE_BOOLEAN, x); }

// An array value of the items, in the group.
OtValue array_of(Machine& m, uint16_t type, const std::vector<OtValue>& items) {
  uint32_t n = (uint32_t)items.size();
  // The block is a four-byte head followed by eight bytes an item, so three items take 4 + 24 = 28
  // bytes. An empty array still gets its cleared head.
  auto* storage = (uint8_t*)KVSTG_ALLOC(m.storage, 4 + 8 * n, m.g->pool);
  memset(storage, 0, 4);
  // An empty vector may give a null data pointer, which memcpy must not be passed even for a size
  // of zero.
  if (n) memcpy(storage + 4, items.data(), 8 * n);
  OtValue a;
  ot_reset_array_to_decl(m.ob, m.g, type, 0x0400, storage, n, &a);
  return a;
}

// A structure instance of the fields; a reference to it, embedded or not.
OtValue instance(Machine& m, const std::vector<OtValue>& fields, bool embedded = true) {
  uint16_t slot = ob_add_complex(m.ob, m.g->complex);
  // The eight spare bytes keep the request above zero when there are no fields; two fields ask for
  // 24 bytes.
  auto* cells = (OtValue*)KVSTG_ALLOC(m.storage, 8 * (uint32_t)fields.size() + 8, m.g->pool);
  if (!fields.empty()) memcpy(cells, fields.data(), 8 * fields.size());
  OtValue body = smtest::pointer(OT_FLAGS_POINTER, 0x4003, cells);
  ob_complex_fill_instance(slot, 0, (uint16_t)fields.size(), &body, -1, -1, m.g->complex);
  uint16_t s = (uint16_t)(slot | OB_SLOT_GROUP_LEVEL);
  // The data word holds the group id in its low half and the slot, with the group-level bit, in
  // its high half. The embedded flag is the one thing that separates an instance compared by value
  // from one compared by identity; the fields are stored the same way.
  return cell((uint16_t)(OT_FLAGS_INSTREF | (embedded ? OT_FLAG_EMBEDDED : 0)), 0x4003,
              (uint16_t)m.gid | ((uint32_t)s << 16));
}

// The flags are 0x0C00 either way, so a missing text is told from an empty one by its pointer
// alone.
OtValue text(Machine& m, const char* s) { return smtest::pointer(0x0C00, OT_TYPE_STRING, s ? m.text(s) : nullptr); }

// Runs the opcode on the two values; the boolean's word and null bit.
struct Answer {
  uint16_t value;
  bool null;
};
// The first value is pushed first and so is the left operand. The opcode has to leave a boolean on
// top, which is copied out before the stack is reset for the next comparison on the same Machine.
Answer run(Machine& m, RtHandler h, OtValue a, OtValue b) {
  m.put(a);
  m.put(b);
  EXPECT_EQ(m.exec(h), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.type), OT_TYPE_BOOLEAN);
  Answer r{m.top()->value.data.w[0], top_null(m)};
  m.ob->evalstack.top = m.ob->evalstack.base;
  return r;
}

TEST(SmArrCmp, ArraysItemByItem) {
  Machine m;
  OtValue a = array_of(m, OT_TYPE_INT, {i16(1), i16(2), i16(3)});
  OtValue b = array_of(m, OT_TYPE_INT, {i16(1), i16(2), i16(3)});
  OtValue c = array_of(m, OT_TYPE_INT, {i16(1), i16(2)});
  OtValue d = array_of(m, OT_TYPE_INT, {i16(1), i16(2), i16(4)});
  OtValue e1 = array_of(m, OT_TYPE_INT, {});
  OtValue e2 = array_of(m, OT_TYPE_INT, {});
  EXPECT_EQ(run(m, sm_eq_array, a, b).value, 1);
  EXPECT_EQ(run(m, sm_ne_array, a, b).value, 0);
  EXPECT_EQ(run(m, sm_eq_array, c, a).value, 0);
  EXPECT_EQ(run(m, sm_eq_array, a, d).value, 0);
  EXPECT_EQ(run(m, sm_ne_array, a, d).value, 1);
  EXPECT_EQ(run(m, sm_eq_array, e1, e2).value, 1);
  // The operands' own null bits are not consulted.
  OtValue na = a;
  na.flags |= OT_FLAG_NULL;
  Answer r = run(m, sm_eq_array, na, b);
  EXPECT_EQ(r.value, 1);
  EXPECT_FALSE(r.null);
}

TEST(SmArrCmp, ItemTypes) {
  Machine m;
  // Texts are compared with case: "Abc" and "abc" differ, although the second items match.
  EXPECT_EQ(run(m, sm_eq_array, array_of(m, OT_TYPE_STRING, {text(m, "Abc"), text(m, "x")}),
                array_of(m, OT_TYPE_STRING, {text(m, "abc"), text(m, "x")}))
                .value,
            0);
  EXPECT_EQ(run(m, sm_eq_array, array_of(m, OT_TYPE_STRING, {text(m, "abc"), text(m, nullptr)}),
                array_of(m, OT_TYPE_STRING, {text(m, "abc"), text(m, nullptr)}))
                .value,
            1);
  EXPECT_EQ(run(m, sm_eq_array, array_of(m, OT_TYPE_STRING, {text(m, nullptr)}),
                array_of(m, OT_TYPE_STRING, {text(m, "")}))
                .value,
            0);  // a missing text is not dereferenced and differs from any text
  EXPECT_EQ(run(m, sm_eq_array, array_of(m, OT_TYPE_BOOLEAN, {boolean(true), boolean(false)}),
                array_of(m, OT_TYPE_BOOLEAN, {boolean(true), boolean(false)}))
                .value,
            1);
  EXPECT_EQ(run(m, sm_eq_array, array_of(m, OT_TYPE_BOOLEAN, {boolean(true), boolean(false)}),
                array_of(m, OT_TYPE_BOOLEAN, {boolean(true), boolean(true)}))
                .value,
            0);
  // Doubles, decimals, blobs, dates and times through their data pointers.
  auto boxed = [&](uint16_t type, const void* data, uint32_t n) {
    // Each call makes its own block in the group's pool, so two equal boxed values have different
    // pointers and equality must come from the data behind them.
    void* p = KVSTG_ALLOC(m.storage, n, m.g->pool);
    memcpy(p, data, n);
    return smtest::pointer(0x0C00, type, p);
  };
  double x = 0.5, y = 0.5, z = 0.25;
  EXPECT_EQ(run(m, sm_eq_array, array_of(m, OT_TYPE_DOUBLE, {boxed(OT_TYPE_DOUBLE, &x, 8)}),
                array_of(m, OT_TYPE_DOUBLE, {boxed(OT_TYPE_DOUBLE, &y, 8)}))
                .value,
            1);
  EXPECT_EQ(run(m, sm_eq_array, array_of(m, OT_TYPE_DOUBLE, {boxed(OT_TYPE_DOUBLE, &x, 8)}),
                array_of(m, OT_TYPE_DOUBLE, {boxed(OT_TYPE_DOUBLE, &z, 8)}))
                .value,
            0);
  uint8_t d1[16], d2[16];
  // The same number written with two places and with one: decimals are compared by value, so 1.50
  // equals 1.5.
  dectext().from(d1, "1.50");
  dectext().from(d2, "1.5");
  EXPECT_EQ(run(m, sm_eq_array, array_of(m, OT_TYPE_DECIMAL, {boxed(OT_TYPE_DECIMAL, d1, 16)}),
                array_of(m, OT_TYPE_DECIMAL, {boxed(OT_TYPE_DECIMAL, d2, 16)}))
                .value,
            1);
  // The first two bytes agree and the extra one is zero, so the lengths, 2 against 3, have to
  // decide: a shorter blob is not treated as padded with zeros.
  OtValue b1 = smtest::pointer(0x0C00, OT_TYPE_BLOB, blob_block(m, "ab", 2));
  OtValue b2 = smtest::pointer(0x0C00, OT_TYPE_BLOB, blob_block(m, "ab\0", 3));
  EXPECT_EQ(run(m, sm_eq_array, array_of(m, OT_TYPE_BLOB, {b1}), array_of(m, OT_TYPE_BLOB, {b2})).value, 0);
  ShDateTime t1, t2;
  memset(&t1, 0, sizeof t1);
  memset(&t2, 0, sizeof t2);
  // Both times are 10:00:00 and differ in the last argument alone, 100 against 999999. They still
  // count as equal, so the fraction of a second takes no part in comparing times.
  SHDTBUILDTIME(&t1, 0, 0, 0, 10, 0, 0, 100);
  SHDTBUILDTIME(&t2, 0, 0, 0, 10, 0, 0, 999999);
  EXPECT_EQ(run(m, sm_eq_array, array_of(m, OT_TYPE_TIME, {boxed(OT_TYPE_TIME, &t1, 12)}),
                array_of(m, OT_TYPE_TIME, {boxed(OT_TYPE_TIME, &t2, 12)}))
                .value,
            1);
  SHDTBUILDTIME(&t2, 2026, 1, 1, 10, 0, 0, 0);
  SHDTBUILDTIME(&t1, 2026, 1, 2, 10, 0, 0, 0);
  EXPECT_EQ(run(m, sm_eq_array, array_of(m, OT_TYPE_DATETIME, {boxed(OT_TYPE_DATETIME, &t1, 12)}),
                array_of(m, OT_TYPE_DATETIME, {boxed(OT_TYPE_DATETIME, &t2, 12)}))
                .value,
            0);
  // Types without a rule of their own: the same bytes.
  EXPECT_EQ(run(m, sm_eq_array, array_of(m, OT_TYPE_OBJHANDLE, {cell(0x1C00, OT_TYPE_OBJHANDLE, 9)}),
                array_of(m, OT_TYPE_OBJHANDLE, {cell(0x1C00, OT_TYPE_OBJHANDLE, 9)}))
                .value,
            1);
  EXPECT_EQ(run(m, sm_eq_array, array_of(m, OT_TYPE_OBJHANDLE, {cell(0x1C00, OT_TYPE_OBJHANDLE, 9)}),
                array_of(m, OT_TYPE_OBJHANDLE, {cell(0x1C00, OT_TYPE_OBJHANDLE, 8)}))
                .value,
            0);
}

TEST(SmArrCmp, NullItemsCompareByTheirBytes) {
  Machine m;
  Answer r = run(m, sm_eq_array, array_of(m, OT_TYPE_INT, {i16(0, true), i16(1)}),
                 array_of(m, OT_TYPE_INT, {i16(0), i16(1)}));
  EXPECT_EQ(r.value, 1);
  EXPECT_FALSE(r.null);
  // Both items are null, yet 5 and 6 in their data words make the arrays unequal. Null bits
  // neither make items match nor make the answer null, unlike those in the fields of embedded
  // instances.
  r = run(m, sm_eq_array, array_of(m, OT_TYPE_INT, {i16(5, true)}), array_of(m, OT_TYPE_INT, {i16(6, true)}));
  EXPECT_EQ(r.value, 0);
  EXPECT_FALSE(r.null);
}

TEST(SmArrCmp, ReferencesAndEmbeddedInstances) {
  Machine m;
  OtValue w1 = instance(m, {i16(1), i16(2)}, false);
  OtValue w2 = instance(m, {i16(1), i16(2)}, false);
  EXPECT_EQ(run(m, sm_eq_obinst, w1, w1).value, 1);
  EXPECT_EQ(run(m, sm_eq_obinst, w1, w2).value, 0);  // equal fields, distinct instances
  EXPECT_EQ(run(m, sm_ne_obinst, w1, w2).value, 1);
  OtValue s1 = instance(m, {i16(1), i16(2)});
  OtValue s2 = instance(m, {i16(1), i16(2)});
  EXPECT_EQ(run(m, sm_eq_obinst, s1, s2).value, 1);
  // A null field makes the answer null; a difference before it does not.
  Answer r = run(m, sm_eq_obinst, instance(m, {i16(1), i16(0, true)}), instance(m, {i16(1), i16(2)}));
  // The first fields agree, 1 and 1, so the comparison reaches the null second field and cannot
  // decide.
  EXPECT_TRUE(r.null);
  // Here 1 against 3 settles it at the first field, before the null one matters.
  r = run(m, sm_eq_obinst, instance(m, {i16(1), i16(0, true)}), instance(m, {i16(3), i16(2)}));
  EXPECT_FALSE(r.null);
  EXPECT_EQ(r.value, 0);
  r = run(m, sm_ne_obinst, instance(m, {i16(1), i16(0, true)}), instance(m, {i16(3), i16(2)}));
  EXPECT_EQ(r.value, 1);
  // A null operand: null, nothing compared.
  OtValue ns = s1;
  ns.flags |= OT_FLAG_NULL;
  r = run(m, sm_eq_obinst, ns, s2);
  EXPECT_TRUE(r.null);
  // Different field counts are unequal (the shorter one is never overrun).
  EXPECT_EQ(run(m, sm_eq_obinst, instance(m, {i16(1)}), instance(m, {i16(1), i16(2)})).value, 0);
  EXPECT_EQ(run(m, sm_eq_obinst, instance(m, {i16(1), i16(2)}), instance(m, {i16(1)})).value, 0);
  // References that name no instance.
  OtValue none = cell(OT_FLAGS_INSTREF | OT_FLAG_EMBEDDED, 0x4003, (uint16_t)m.gid | 0xFFFF0000u);
  // The slot half is 0xFFFF. Two such references are equal to each other, and unequal to a real
  // instance on either side.
  EXPECT_EQ(run(m, sm_eq_obinst, none, none).value, 1);
  EXPECT_EQ(run(m, sm_eq_obinst, none, s1).value, 0);
  EXPECT_EQ(run(m, sm_eq_obinst, s1, none).value, 0);
  // A right operand that is no instance reference, or names an array slot.
  EXPECT_EQ(run(m, sm_eq_obinst, s1, i16(5)).value, 0);
  OtValue array = array_of(m, OT_TYPE_INT, {i16(1)});
  // The array's data word, group and slot, is reused under the flags of an instance reference, so
  // the slot exists but holds an array instead of fields.
  OtValue not_instance = cell(OT_FLAGS_INSTREF, 0x4003, array.data.u32);
  EXPECT_EQ(run(m, sm_eq_obinst, s1, not_instance).value, 0);
  // The slot half becomes 0xF000, which is 0x7000 with the top bit set, far beyond the few slots
  // this test has added.
  OtValue freed = cell(OT_FLAGS_INSTREF | OT_FLAG_EMBEDDED, 0x4003, (uint16_t)m.gid | (0x8000u | 0x7000u) << 16);
  EXPECT_EQ(run(m, sm_eq_obinst, freed, s1).value, 0);
}

TEST(SmArrCmp, NestedArraysAndInstances) {
  Machine m;
  // Field 0 is 7 on both sides, so the array in field 1 decides. Each call builds a new array and
  // a new instance, so an equal answer cannot come from matching slots.
  auto with_array = [&](std::vector<OtValue> items) {
    OtValue a = array_of(m, OT_TYPE_INT, items);
    return instance(m, {i16(7), a});
  };
  EXPECT_EQ(run(m, sm_eq_obinst, with_array({i16(1), i16(2)}), with_array({i16(1), i16(2)})).value, 1);
  EXPECT_EQ(run(m, sm_eq_obinst, with_array({i16(1), i16(2)}), with_array({i16(1), i16(3)})).value, 0);
  // The inner instance is embedded too, so the comparison goes down a level: nested(4) and
  // nested(5) agree in the outer 1 and differ at 4 against 5.
  auto nested = [&](uint16_t x) { return instance(m, {i16(1), instance(m, {i16(x)})}); };
  EXPECT_EQ(run(m, sm_eq_obinst, nested(4), nested(4)).value, 1);
  EXPECT_EQ(run(m, sm_eq_obinst, nested(4), nested(5)).value, 0);
  // Arrays of embedded instances compare by value, of plain references by identity.
  OtValue e1 = instance(m, {i16(1)}), e2 = instance(m, {i16(1)});
  EXPECT_EQ(run(m, sm_eq_array, array_of(m, 0x4003, {e1}), array_of(m, 0x4003, {e2})).value, 1);
  OtValue r1 = instance(m, {i16(1)}, false), r2 = instance(m, {i16(1)}, false);
  EXPECT_EQ(run(m, sm_eq_array, array_of(m, 0x4003, {r1}), array_of(m, 0x4003, {r2})).value, 0);
  EXPECT_EQ(run(m, sm_eq_array, array_of(m, 0x4003, {r1}), array_of(m, 0x4003, {r1})).value, 1);
  // A null field of an embedded item makes the array comparison null.
  Answer r = run(m, sm_eq_array, array_of(m, 0x4003, {instance(m, {i16(0, true)})}),
                 array_of(m, 0x4003, {instance(m, {i16(0)})}));
  // Both fields hold 0 in their data, but one has the null bit. For a plain int item that would be
  // equal, as in NullItemsCompareByTheirBytes; in a field of an embedded instance it makes the
  // whole answer null.
  EXPECT_TRUE(r.null);
}

}  // namespace
