// The dynamic description object's functions on an instance of the system
// class, its fields filled as the embedded-SQL layer fills them.
#include "fn_call.h"
#include "fn/fndynsql.h"
#include "ob/obobjstk.h"

namespace {

using fntest::Answer;
using fntest::Arg;

// Fills the array fields of a description object by hand and checks what the GetDynamic functions
// read from its outputs and what SetDynamicParm writes to its inputs. The calls take an index but
// no object, so the fixture makes its instance the current one for the length of a test. Field 15
// holds the output types and field 1 the input types; the values lie in separate arrays by type,
// at the same one-based index. The type code of an entry therefore decides which array is used,
// and an array may be shorter than the list of types.
constexpr uint16_t kDescription = 0x4058;

struct Descriptors : ::testing::Test, fntest::CallRun {
  ObInstId object = 0;
  Descriptors() {
    // The group must be open first, because the class handle below is built from
    // ob->typedef_group_id.
    EXPECT_EQ(OB_OPEN_TYPEDEF_GROUP(ob, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0), 1);
    object = OB_CREATE_OBINST(ob, OB_CLASS_HANDLE(ob->typedef_group_id, kDescription));
    EXPECT_NE(OB_INST_SLOT(object), -1);
    ob_push_curr_obinst(ob, OB_INST_GROUP(object), OB_INST_SLOT(object));
  }
  ~Descriptors() override { ob_pop_curr_obinst(ob); }
  // The field's cell holds a reference to the array, with the group in s[0] and the array number
  // in s[1]; OB_NO_GROUP there means the instance's own group. A missing field or array gives
  // nullptr.
  OtValue* item(uint16_t field, uint32_t i) {
    OtValue* cell = OB_GET_FIELD_DATA(ob, OB_INST_GROUP(object), OB_INST_SLOT(object), field);
    int16_t g = 0;
    ObArrayDesc* d = cell ? ob_get_array(ob, cell->data.s[0] == OB_NO_GROUP ? OB_INST_GROUP(object) : cell->data.s[0],
                                         cell->data.s[1], &g, 1)
                          : nullptr;
    uint16_t flag = 0;
    return d ? ob_array_item_for_set(ob, d, g, i, &flag) : nullptr;
  }
  void put(uint16_t field, uint32_t i, OtValue v) {
    OtValue* c = item(field, i);
    ASSERT_NE(c, nullptr);
    // The old value is released before it is overwritten, since the cell may own memory. The new
    // one is copied bit by bit, so a pointer in it now belongs to the array and the caller must
    // not release it.
    ot_release_value(ob, c);
    *c = v;
  }
  void out_type(uint32_t i, uint16_t type) { put(15, i, cell(OT_FLAGS_INT16, FN_DYN_PARM_TYPE, type)); }
};

TEST_F(Descriptors, ReadsOutputsByType) {
  out_type(1, 1);
  put(16, 1, i(-7).cell);
  out_type(2, 6);  // a string output reads field 19 as a number
  put(19, 2, d(2.5).cell);
  put(21, 2, s("text").cell);
  out_type(3, 5);
  put(20, 3, dec("12.25").cell);
  out_type(4, 9);
  // 4000000000 is above the signed 32-bit range, so reading the cell as a signed long would turn
  // it negative.
  put(24, 4, ul(4000000000u).cell);
  out_type(5, 2);
  put(17, 5, null(OT_TYPE_LONG).cell);
  struct Row {
    int16_t index;
    double value;
    bool null;
  } rows[] = {{1, -7, false}, {2, 2.5, false}, {3, 12.25, false}, {4, 4000000000.0, false},
              {5, 0, true},  {6, -1.0, false}, {0, -1.0, false}};
  // A stored null comes back as null (index 5), while an index outside the outputs (0 and 6) gives
  // a plain -1.0, which a caller can't tell from a real -1.
  for (const Row& r : rows) {
    Answer a = call("GetDynamicNumber", {i(r.index)});
    EXPECT_EQ(a.type, OT_TYPE_DOUBLE) << r.index;
    EXPECT_EQ(a.null, r.null) << r.index;
    if (!r.null) { EXPECT_EQ(a.number, r.value) << r.index; }
  }
  // Field 15 lists 5 outputs, but the int array holds only one item.
  EXPECT_EQ(call("GetDynamicNumber", {i(1)}).number, -7);
  // Index 6 is now a listed int output, but the int array has no sixth item, so the answer is
  // still -1.0 and not null.
  out_type(6, 1);
  Answer a = call("GetDynamicNumber", {i(6)});
  EXPECT_FALSE(a.null);
  EXPECT_EQ(a.number, -1.0);
  EXPECT_TRUE(call("GetDynamicNumber", {null(OT_TYPE_INT)}).null);

  a = call("GetDynamicString", {i(2)});
  EXPECT_EQ(a.flags, 0x0C80);
  EXPECT_EQ(a.text, "text");
  a = call("GetDynamicString", {i(3)});  // beyond the string array
  EXPECT_EQ(a.flags, 0x0C80);
  EXPECT_EQ(a.text, "");
  a = call("GetDynamicString", {null(OT_TYPE_INT)});
  EXPECT_EQ(a.flags, 0x0D80);
}

TEST_F(Descriptors, ReadsDatesAndTimes) {
  out_type(1, 12);
  // The same moment goes into the date-time, date and time arrays, so what is blank in a result
  // was blanked by the function and not by the input.
  Arg stamp = date(2024, 2, 29, 13, 14, 15, 16, OT_TYPE_DATETIME);
  put(27, 1, stamp.cell);
  put(25, 1, date(2024, 2, 29, 13, 14, 15, 16, OT_TYPE_DATE).cell);
  put(26, 1, date(2024, 2, 29, 13, 14, 15, 16, OT_TYPE_TIME).cell);
  Answer a = call("GetDynamicDate", {i(1)});
  EXPECT_EQ(a.type, OT_TYPE_DATETIME);
  EXPECT_EQ(a.flags, 0x0C80);
  EXPECT_EQ(a.when.year, 124);
  EXPECT_EQ(a.when.hour, -1);  // hour 255
  a = call("GetDynamicTime", {i(1)});
  EXPECT_EQ(a.type, OT_TYPE_DATETIME);
  // The year is a signed 16-bit field; 32769 is the bit pattern of -32767, the mark of a value
  // without a date. An hour of -1 marks one without a time.
  EXPECT_EQ(static_cast<uint16_t>(a.when.year), 32769);
  EXPECT_EQ(a.when.minute, 14);
  a = call("GetDynamicDateTime", {i(1)});
  EXPECT_EQ(a.when.year, 124);
  EXPECT_EQ(a.when.hour, 13);
  EXPECT_EQ(a.when.microseconds, 16);
  a = call("GetDynamicDateTime", {i(2)});  // beyond the outputs: the empty date-time
  EXPECT_FALSE(a.null);
  EXPECT_EQ(static_cast<uint16_t>(a.when.year), 32769);
  EXPECT_EQ(a.when.hour, -1);
  out_type(2, 10);
  a = call("GetDynamicDate", {i(2)});  // the date array holds one item
  EXPECT_EQ(a.when.hour, -1);
  EXPECT_EQ(static_cast<uint16_t>(a.when.year), 32769);
}

TEST_F(Descriptors, SetsInputs) {
  for (uint32_t n = 1; n <= 3; ++n) put(2, n, null(OT_TYPE_INT).cell);  // three inputs
  Answer a = call("SetDynamicParm", {i(1), s("abc")});
  EXPECT_EQ(a.flags, 0x0480);
  EXPECT_EQ(a.i16(), 1);
  EXPECT_EQ(item(1, 1)->type, FN_DYN_PARM_TYPE);
  EXPECT_EQ(item(1, 1)->data.w[0], 6);
  EXPECT_STREQ(static_cast<const char*>(reinterpret_cast<void*>(OT_GET_VALPTR(ob, item(7, 1)))), "abc");
  // A null still records its type, code 1 for an int, and the null itself is stored in the int
  // array.
  a = call("SetDynamicParm", {i(2), null(OT_TYPE_INT)});
  EXPECT_EQ(a.i16(), 1);
  EXPECT_EQ(item(1, 2)->data.w[0], 1);
  EXPECT_TRUE(item(2, 2)->flags & OT_FLAG_NULL);
  // A blob is refused with -1 and the input's type reads 0; the double set further down shows that
  // the same input can still be used.
  a = call("SetDynamicParm", {i(3), blob("xy")});
  EXPECT_EQ(a.i16(), -1);
  EXPECT_EQ(item(1, 3)->data.w[0], 0);
  EXPECT_EQ(call("SetDynamicParm", {i(4), i(1)}).i16(), -1);  // beyond the inputs
  EXPECT_EQ(call("SetDynamicParm", {i(0), i(1)}).i16(), -1);
  EXPECT_EQ(call("SetDynamicParm", {null(OT_TYPE_INT), i(1)}).i16(), -1);
  EXPECT_EQ(call("SetDynamicParm", {i(3), d(1.5)}).i16(), 1);
  EXPECT_EQ(item(1, 3)->data.w[0], 4);
}

// The decimal inputs are declared without places: a decimal keeps its
// value, whatever its scale.
TEST_F(Descriptors, SetsADecimalInputAsItIs) {
  // The scales run from 0 to 18 places, and the third value has 23 digits, more than a double can
  // hold, so rounding or a detour through floating point would change the text.
  const char* values[] = {"1.75", "-0.5", "12345.678901234567890123", "7"};
  uint32_t n = sizeof values / sizeof values[0];
  for (uint32_t k = 1; k <= n; ++k) put(2, k, null(OT_TYPE_INT).cell);
  for (uint32_t k = 1; k <= n; ++k) {
    const char* text = values[k - 1];
    Answer a = call("SetDynamicParm", {i(static_cast<int16_t>(k)), dec(text)});
    EXPECT_EQ(a.i16(), 1) << text;
    EXPECT_EQ(item(1, k)->data.w[0], 5) << text;
    OtValue* stored = item(6, k);
    ASSERT_NE(stored, nullptr) << text;
    EXPECT_EQ(stored->type, OT_TYPE_DECIMAL) << text;
    EXPECT_EQ(decimal_text(reinterpret_cast<void*>(OT_GET_VALPTR(ob, stored))), text);
  }
}

}  // namespace
