// Types and variable queries: the type-name table, attributes and display
// names, the common type of two numbers, the argument check table, and the
// variables set from outside p-code.
#include "ot/ottypes.h"

#include <gtest/gtest.h>
#include <string.h>

#include "../../objmgr/tests/vartest.h"
#include "ob/obarray.h"
#include "ob/obconst.h"
#include "ob/obglobal.h"
#include "ob/oblksym.h"
#include "ot/otvalue.h"

namespace {

// Several spellings share one id, so the lookup is many to one: "uint", "unsignedint" and
// "UnsignedInteger" all give 9. A name that is not found gives -1, and so do void, cursor and
// dbproc when asked for without their leading \x01 byte.
TEST(OtTypes, NamesAreFoundInAnyCaseAndHiddenNamesAreNot) {
  struct { const char* name; int16_t id; } cases[] = {
      {"integer", 1}, {"INT", 1}, {"Integer", 1}, {"UnsignedInteger", 9}, {"unsignedint", 9}, {"uint", 9},
      {"long", 2}, {"ulong", 10}, {"unsignedlong", 10}, {"real", 3}, {"double", 4}, {"dec", 5},
      {"decimal", 5}, {"string", 6}, {"boolean", 7}, {"any", 8}, {"vartype", 8}, {"blob", 11},
      {"date", 12}, {"time", 13}, {"datetime", 14}, {"basictype", 17}, {"char", 18}, {"character", 18},
      {"objhandle", 19}, {"void", -1}, {"cursor", -1}, {"dbproc", -1}, {"", -1}, {"window", -1}};
  for (auto& c : cases) EXPECT_EQ(OT_TYPE_SRCH(c.name), c.id) << c.name;
  // The literal is split because c is a hexadecimal digit and would otherwise be read as part of
  // the \x01 escape.
  EXPECT_EQ(OT_TYPE_SRCH("\x01" "cursor"), 15);
  EXPECT_EQ(OT_TYPE_SRCH(nullptr), -1);
}

TEST(OtTypes, AttributesAndDisplayNames) {
  // Indexed by type id, 0 to 19. Class words lie outside the table: those with 0x4000 or 0x8000
  // set answer 2, but 0xC000, with both bits, answers 0.
  const uint16_t attr[20] = {0, 1, 1, 1, 1, 1, 3, 2, 0, 1, 1, 2, 3, 3, 3, 2, 2, 0, 3, 2};
  for (uint16_t t = 0; t < 20; ++t) EXPECT_EQ(OT_TYPE_ATTR(t), attr[t]) << t;
  EXPECT_EQ(OT_TYPE_ATTR(0x4005), 2);
  EXPECT_EQ(OT_TYPE_ATTR(0x8005), 2);
  EXPECT_EQ(OT_TYPE_ATTR(0xC000), 0);
  // The way back from id to name gives one fixed spelling, so 9 is "unsignedinteger" even if it
  // was looked up as "uint". Built-in names need neither context nor group, void keeps its \x01
  // byte, and an id past the table gives an empty string, not null.
  EXPECT_STREQ(OT_GET_CLASS_NAME(nullptr, nullptr, 1), "integer");
  EXPECT_STREQ(OT_GET_CLASS_NAME(nullptr, nullptr, 18), "character");
  EXPECT_STREQ(OT_GET_CLASS_NAME(nullptr, nullptr, 9), "unsignedinteger");
  EXPECT_STREQ(OT_GET_CLASS_NAME(nullptr, nullptr, 0), "\x01" "void");
  EXPECT_STREQ(OT_GET_CLASS_NAME(nullptr, nullptr, 25), "");
}

TEST(OtTypes, TheCommonTypeOfTwoNumbers) {
  const uint16_t order[7] = {OT_TYPE_INT, OT_TYPE_LONG, OT_TYPE_UINT, OT_TYPE_ULONG,
                             OT_TYPE_REAL, OT_TYPE_DOUBLE, OT_TYPE_DECIMAL};
  const uint16_t L = OT_TYPE_LONG, U = OT_TYPE_ULONG, R = OT_TYPE_REAL, D = OT_TYPE_DOUBLE, C = OT_TYPE_DECIMAL;
  // Rows and columns both follow order[], and the table is symmetric, so operand order does not
  // matter. Two ints already widen to long, an unsigned operand makes an integer pair ulong, real
  // wins over decimal, and double wins over everything.
  const uint16_t table[7][7] = {{L, L, U, U, R, D, C}, {L, L, U, U, R, D, C}, {U, U, U, U, R, D, C},
                                {U, U, U, U, R, D, C}, {R, R, R, R, R, D, R}, {D, D, D, D, D, D, D},
                                {C, C, C, C, R, D, C}};
  for (int a = 0; a < 7; ++a)
    for (int b = 0; b < 7; ++b) EXPECT_EQ(OT_MATH_TYPE_CONVERT(order[a], order[b]), table[a][b]) << a << b;
  // A type with no numeric rank gives way to the other operand, whichever side it stands on.
  for (uint16_t none : {OT_TYPE_VOID, OT_TYPE_ANY, OT_TYPE_BASICTYPE}) {
    EXPECT_EQ(OT_MATH_TYPE_CONVERT(none, OT_TYPE_DECIMAL), OT_TYPE_DECIMAL);
    EXPECT_EQ(OT_MATH_TYPE_CONVERT(OT_TYPE_REAL, none), OT_TYPE_REAL);
  }
}

TEST(OtTypes, ArgumentsAgainstParameters) {
  // Results: 0 accepts, 1 is two arrays whose items do not match, 2 is two scalars that do not
  // convert, and 3 is an array against a scalar. String and char are the exception to the last: a
  // char array passes for a string and a string for a char array, yet an array of one is refused
  // for an array of the other.
  struct { uint16_t declared, darray, actual, aarray, result; } cases[] = {
      {OT_TYPE_DOUBLE, 0, OT_TYPE_INT, 0, 0},      {OT_TYPE_INT, 0, OT_TYPE_STRING, 0, 2},
      {OT_TYPE_STRING, 0, OT_TYPE_CHAR, 0, 0},     {OT_TYPE_CHAR, 0, OT_TYPE_STRING, 0, 0},
      {OT_TYPE_DATE, 0, OT_TYPE_TIME, 0, 2},       {OT_TYPE_STRING, 0, OT_TYPE_ANY, 0, 0},
      {OT_TYPE_ANY, 0, OT_TYPE_BLOB, 0, 0},        {OT_TYPE_BOOLEAN, 0, OT_TYPE_BOOLEAN, 0, 0},
      {OT_TYPE_BOOLEAN, 0, OT_TYPE_INT, 0, 2},     {OT_TYPE_STRING, 0, OT_TYPE_CHAR, 1, 0},
      {OT_TYPE_STRING, 0, OT_TYPE_STRING, 1, 3},   {OT_TYPE_CHAR, 1, OT_TYPE_STRING, 0, 0},
      {OT_TYPE_INT, 1, OT_TYPE_INT, 0, 3},         {OT_TYPE_STRING, 1, OT_TYPE_CHAR, 1, 1},
      {OT_TYPE_CHAR, 1, OT_TYPE_STRING, 1, 1},     {OT_TYPE_LONG, 1, OT_TYPE_INT, 1, 0},
      {OT_TYPE_INT, 1, OT_TYPE_BLOB, 1, 1}};
  for (auto& c : cases) {
    // 7 is a marker that no case expects as a real distance, so finding it afterwards proves the
    // call left the variable alone.
    uint16_t distance = 7;
    EXPECT_EQ(OT_CHECK_TYPES(nullptr, 0xFFFF, c.declared, c.darray, nullptr, c.actual, c.aarray, &distance),
              c.result)
        << c.declared << "/" << c.darray << " " << c.actual << "/" << c.aarray;
    // No classes were compared; a parameter that takes anything is at distance 0.
    EXPECT_EQ(distance, c.declared == OT_TYPE_ANY ? 0 : 7);
  }
  uint16_t d = 0;
  // An int argument may be converted to a double parameter, but ot_types_compatible is stricter
  // and refuses the same pair; it does let an actual any through.
  EXPECT_EQ(ot_check_arg_type(nullptr, nullptr, OT_TYPE_DOUBLE, nullptr, OT_TYPE_INT, &d), 1);
  EXPECT_EQ(ot_types_compatible(nullptr, 0xFFFF, OT_TYPE_DOUBLE, nullptr, OT_TYPE_INT), 0);
  EXPECT_EQ(ot_types_compatible(nullptr, 0xFFFF, OT_TYPE_DOUBLE, nullptr, OT_TYPE_ANY), 1);
  EXPECT_EQ(ot_same_type(nullptr, OT_TYPE_INT, nullptr, OT_TYPE_INT, nullptr), 1);
  EXPECT_EQ(ot_same_type(nullptr, OT_TYPE_INT, nullptr, 0x8001, nullptr), 0);
}

class OtVariables : public vartest::GroupTest {};


TEST_F(OtVariables, SettersConvertAndReachArrayItems) {
  uint16_t status = 0;
  // The three variables cover an inline int16, a string held by pointer, and an array whose items
  // are int32.
  uint16_t n = OB_GLOBAL_VAR_DECLARE(ctx, g, "n", OT_FLAGS_INT16, 0, OT_TYPE_INT, &status);
  uint16_t s = OB_GLOBAL_VAR_DECLARE(ctx, g, "s", OT_FLAGS_POINTER, 0, OT_TYPE_STRING, &status);
  ObArrayDef unbounded{1, 0, 0};
  uint16_t a = OB_GLOBAL_ARRAY_DECLARE(ctx, g, "a", OT_FLAGS_INT32, 0, OT_TYPE_LONG, &unbounded, &status);
  ASSERT_NE(a, OB_NO_INDEX);

  // 100000 does not fit in 16 bits, and the setter keeps the low half: 100000 - 131072 = -31072.
  OtValue big{OT_FLAGS_INT32, OT_TYPE_LONG, {100000}};
  EXPECT_EQ(OT_SET_SHARED_VAR(ctx, id, n, &big), 1);
  EXPECT_EQ(OT_GET_SHARED_VAR(ctx, id, n)->data.s[0], -31072);
  OtValue* text = OT_GET_SHARED_VAR(ctx, id, s);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ((const char*)text->data.ptr, "");  // its default, on first read

  OtValue seven{OT_FLAGS_INT16, OT_TYPE_INT, {7}};
  // Items are numbered from 1. Setting item 3 of the still empty array grows it to a count of 3,
  // and item 0 is refused further down.
  EXPECT_EQ(OT_SET_SHARED_ARRAY_ITEM(ctx, id, a, 3, &seven), 1);
  OtValue* cell = OT_GET_SHARED_VAR(ctx, id, a);
  uint32_t count = 0;
  auto* storage = (uint8_t*)ob_get_array_data(ctx, id, cell->data.s[1], &count, 0);
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(count, 3u);
  // The items start 4 bytes into the storage, so the third is two records past that. The int16
  // source arrives as int32, the kind the array was declared with.
  OtValue* item = (OtValue*)(storage + 4) + 2;
  EXPECT_EQ(OT_VALUE_KIND(item), OT_KIND_INT32);
  EXPECT_EQ(item->data.i32, 7);
  EXPECT_EQ(OT_SET_SHARED_ARRAY_ITEM(ctx, id, a, 0, &seven), 0);
  EXPECT_EQ(OT_SET_SHARED_ARRAY_ITEM(ctx, id, n, 1, &seven), 0);  // not an array
}

TEST_F(OtVariables, UnreachableVariablesChangeNothing) {
  OtValue v{OT_FLAGS_INT16, OT_TYPE_INT, {1}};
  // Setters report failure as 0 and getters as a null pointer, so callers have to test the result
  // before using it.
  EXPECT_EQ(OT_SET_OBINST_VAR(ctx, OB_INST_ID(id, -1), 0, &v), 0);
  EXPECT_EQ(OT_SET_OBINST_ARRAY_ITEM(ctx, OB_INST_ID(id, -1), 0, 1, &v), 0);
  EXPECT_EQ(OT_SET_LOCAL_VAR(ctx, 0, &v), 0);
  EXPECT_EQ(OT_SET_LOCAL_ARRAY_ITEM(ctx, 0, 1, &v), 0);
  EXPECT_EQ(OT_GET_LOCAL_VAR(ctx, id, 0), nullptr);
  // Clearing the current group leaves group -1 with nothing to stand for. The read after it names
  // its group explicitly and fails for another reason: this test declares no variable 40.
  ctx->current_group = nullptr;
  EXPECT_EQ(OT_SET_SHARED_VAR(ctx, -1, 0, &v), 0);
  EXPECT_EQ(OT_GET_SHARED_VAR(ctx, id, 40), nullptr);
}

}  // namespace
