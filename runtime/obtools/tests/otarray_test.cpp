// Arrays of the engine: char arrays and strings, resetting an array
// variable, array assignment with item conversion and the freed source, and
// copies that share nothing.
#include "ot/otarray.h"

#include <gtest/gtest.h>
#include <string.h>

#include "../../objmgr/tests/vartest.h"
#include "ob/obarray.h"
#include "ob/obglobal.h"
#include "ot/otlvalue.h"

namespace {

using complextest::val;

// Fixture that makes arrays directly in the group's table of complex values, with no script
// variable behind them.
class OtArray : public vartest::GroupTest {
 protected:
  // The returned value does not contain the items. It only names the array, with the group in data
  // word 0 and the slot in word 1, so copying it in C gives a second name for the same array. In
  // the definitions used here {1, 1, 4} is a fixed array of four items and {1, 0, 0} an open one.
  OtValue array(ObArrayDef def, uint16_t type, uint16_t flags) {
    uint16_t slot = ob_add_complex(ctx, g->complex);
    ob_init_array_slot(ctx, g->complex, slot, 1, &def, flags, type, nullptr, id);
    OtValue v;
    ob_set_obinst_cell(&v, (int16_t)slot, id, (uint16_t)(OT_FLAGS_INSTREF | OT_FLAG_COMPLEX), type, 1);
    return v;
  }
  // The items start after a 4-byte word at the head of the array's data; n receives their count.
  OtValue* items(const OtValue& v, uint32_t* n) {
    return (OtValue*)((uint8_t*)ob_get_array_data(ctx, v.data.s[0], v.data.s[1], n, 0) + 4);
  }
  // The engine's text belongs to the caller, so it is copied and freed here.
  std::string text_of(OtValue& v) {
    char* t = ot_chararray_to_string(ctx, &v);
    std::string s = t;
    KVSTG_FREE(ctx->storage, t);
    return s;
  }
};

TEST_F(OtArray, CharArraysAndStrings) {
  OtValue a;
  ot_string_to_chararray(ctx, "ab", &a);
  uint32_t n = 0;
  items(a, &n);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(text_of(a), "ab");
  // A NUL item ends the text early.
  OtValue withnul = array({1, 1, 4}, OT_TYPE_CHAR, OT_FLAGS_INT16);
  OtValue* cells = items(withnul, &n);
  const char chars[4] = {'a', 'b', 0, 'c'};
  for (int k = 0; k < 4; ++k) cells[k].data.u32 = (uint8_t)chars[k];
  EXPECT_EQ(text_of(withnul), "ab");
  OtValue empty;
  ot_string_to_chararray(ctx, "", &empty);
  items(empty, &n);
  // An empty string becomes an array with no items, and reading that back gives an empty text, not
  // a null pointer.
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(text_of(empty), "");
  char* s = ot_char_to_string(ctx, 0);
  EXPECT_STREQ(s, "");
  KVSTG_FREE(ctx->storage, s);

  ObArrayDef def{9, 9, 9};
  // Only dimensions and shape change. The size keeps its 9, and the 77 does not show up in it.
  OT_SET_ARRAYDEF(ctx, &def, 2, 3, 77);
  EXPECT_EQ(def.dimensions, 2);
  EXPECT_EQ(def.shape, 3);
  EXPECT_EQ(def.size, 9u);
}

TEST_F(OtArray, ResettingGivesFreshDefaultItems) {
  OtValue strings = array({1, 1, 2}, OT_TYPE_STRING, OT_FLAGS_POINTER);
  EXPECT_EQ(OT_RESET_ARRAY(ctx, &strings, 3), 1);
  ObArrayDesc* d = ob_get_array(ctx, strings.data.s[0], strings.data.s[1], nullptr, 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ob_array_capacity(ctx, d), 2u);  // a fixed array keeps its declared size
  // Item indexes count from 1.
  for (uint32_t i = 1; i <= 2; ++i) {
    uint16_t flag = 9;
    OtValue* item = ob_array_item_for_index(ctx, d, id, &i, nullptr, &flag);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ((const char*)item->data.ptr, "");
  }
  OtValue open = array({1, 0, 0}, OT_TYPE_STRING, OT_FLAGS_POINTER);
  OT_RESET_ARRAY(ctx, &open, 3);
  uint32_t n = 0;
  items(open, &n);
  // The open array has no declared size, so it takes the 3 that was asked for.
  EXPECT_EQ(n, 3u);
}

TEST_F(OtArray, AssignmentConvertsItemsAndFreesTheSource) {
  OtValue ints = array({1, 1, 3}, OT_TYPE_INT, OT_FLAGS_INT16);
  uint32_t n = 0;
  OtValue* cells = items(ints, &n);
  // The items become -1, 0 and 1. The first is stored as 0xFFFF with a zero upper half, so getting
  // -1.0 below shows that only the low 16 bits are read, with their sign.
  for (int k = 0; k < 3; ++k) cells[k].data.u32 = (uint16_t)(k - 1);
  OtValue doubles = array({1, 0, 0}, OT_TYPE_DOUBLE, OT_FLAGS_POINTER);
  EXPECT_EQ(ot_assign_array(ctx, &doubles, &ints, id, nullptr), 1);
  OtValue* got = items(doubles, &n);
  ASSERT_EQ(n, 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(val(got[k].type), OT_TYPE_DOUBLE);
    ASSERT_EQ(OT_VALUE_KIND(&got[k]), OT_KIND_POINTER);
    EXPECT_EQ(*(double*)got[k].data.ptr, k - 1.0);
  }
  // The assignment uses up its source: the slot of the int array is free again and the value must
  // not be used after this.
  EXPECT_EQ(val(c.entry(id, ints.data.s[1])->flags) & OB_COMPLEX_INUSE, 0);
  // Source and target are the same slot here, so freeing the source as above would destroy the
  // target.
  EXPECT_EQ(ot_assign_array(ctx, &doubles, &doubles, id, nullptr), 1);  // itself: unchanged
  items(doubles, &n);
  EXPECT_EQ(n, 3u);
}

TEST_F(OtArray, AssignedObjectReferencesAreRecordedPerItem) {
  int16_t inst = c.instance(id, 1);
  OtValue refs = array({1, 1, 2}, 0x8001, OT_FLAGS_INSTREF);
  uint32_t n = 0;
  OtValue* cells = items(refs, &n);
  for (uint32_t k = 0; k < n; ++k) {
    cells[k].data.w[0] = (uint16_t)id;
    cells[k].data.w[1] = (uint16_t)inst;
    cells[k].type = 0x4001;  // restamped with the target's item type
  }
  OtValue target = array({1, 0, 0}, 0x8001, OT_FLAGS_INSTREF);
  // Names the variable that receives the array, so that the references held by its items can be
  // recorded.
  OtLvalue lv{};
  lv.kind = 1;
  lv.group = id;
  lv.index = 4;
  EXPECT_EQ(ot_assign_array(ctx, &target, &refs, id, &lv), 1);
  OtValue* got = items(target, &n);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(val(got[1].type), 0x8001);
  // Both items refer to the same instance, and each counts as a reference of its own.
  EXPECT_EQ(c.refs(id, inst), 2);
}

TEST_F(OtArray, ACopiedArraySharesNothing) {
  OtValue strings = array({1, 1, 2}, OT_TYPE_STRING, OT_FLAGS_POINTER);
  uint32_t one = 1;
  uint16_t flag;
  ObArrayDesc* d = ob_get_array(ctx, strings.data.s[0], strings.data.s[1], nullptr, 1);
  OtValue* item = ob_array_item_for_index(ctx, d, id, &one, nullptr, &flag);
  // The item owns its default text, which must be freed before the pointer is replaced.
  KVSTG_FREE(ctx->storage, item->data.ptr);
  item->data.ptr = KVSTG_ALLOC(ctx->storage, 3, ctx->result_pool);
  memcpy(item->data.ptr, "ab", 3);
  // This still names the same array; ot_copy_value then gives it a slot of its own, seen in data
  // word 1.
  OtValue copy = strings;
  ot_copy_value(ctx, id, &copy, 1);
  ASSERT_NE(copy.data.w[1], strings.data.w[1]);
  uint32_t n = 0;
  OtValue* cells = items(copy, &n);
  ASSERT_EQ(n, 2u);
  // Comparing the pointers matters, because a shared text would pass the comparison of contents
  // too.
  ASSERT_NE(cells[0].data.ptr, item->data.ptr);
  EXPECT_STREQ((const char*)cells[0].data.ptr, "ab");
}

}  // namespace
