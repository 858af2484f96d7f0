// The conversion opcodes: every typed conversion of the table, strings,
// chars and char arrays, the double and decimal pointer forms, and the
// checked conversions of values from Any variables.
#include <float.h>

#include "ot/otarray.h"
#include "semfuncs/smconv.h"
#include "smexpr_test.h"

using namespace smexpr;
using smtest::v;

namespace {

// A source entry of a numeric type: integers from n, reals from x, decimals
// from the text.
struct Source {
  uint16_t type;
  // A double holds every 32-bit integer exactly, so one field serves the signed, unsigned and real
  // sources alike.
  double x;
  // Needed only for decimals, where push() hands it on as it stands.
  const char* text = nullptr;
};

OtStackEntry* push(Machine& m, const Source& s, bool null = false) {
  switch (s.type) {
    case OT_TYPE_INT:
    // The cast goes through a signed integer because converting a negative double straight to an
    // unsigned type is undefined in C++. So -1 becomes 0xFFFF, and 65535 still fits on the way.
    case OT_TYPE_UINT: return word(m, s.type, (uint16_t)(int32_t)s.x, null);
    case OT_TYPE_LONG: return dword(m, s.type, (uint32_t)(int64_t)s.x, null);
    // The ulong sources in the table are not negative, so an unsigned step is enough here; a
    // negative x would need the signed route of the long case.
    case OT_TYPE_ULONG: return dword(m, s.type, (uint32_t)(uint64_t)s.x, null);
    case OT_TYPE_REAL: return real(m, (float)s.x, null);
    case OT_TYPE_DOUBLE: return dbl(m, s.x, null);
    // Any type not listed above ends here and is pushed as a decimal, so a new numeric type needs
    // its own case.
    default: return dec(m, s.text, null);
  }
}

struct Case {
  const char* what;
  RtHandler h;
  Source source;
  uint16_t target;
  // Must lie in the target's unsigned range, because expect_result casts it straight to that
  // width. An int result of -2 is therefore written as 0xFFFE.
  double expect;            // integers as their unsigned bits, reals as values
  const char* dec = nullptr;  // decimal targets
};

void expect_result(Machine& m, const Case& c, bool null) {
  OtStackEntry* e = m.top();
  EXPECT_EQ(v(e->value.type), c.target) << c.what;
  // Added to every expected flag word, so a lost null bit and a stray one both fail.
  uint16_t nullbit = null ? OT_FLAG_NULL : 0;
  switch (c.target) {
    case OT_TYPE_INT:
    case OT_TYPE_UINT:
      EXPECT_EQ(v(e->value.flags), OT_FLAGS_INT16 | nullbit) << c.what;
      // For a null integer or real only type and flags are fixed; the data it carries is not
      // checked.
      if (!null) {
        EXPECT_EQ(e->value.data.w[0], (uint16_t)c.expect) << c.what;
      }
      break;
    case OT_TYPE_LONG:
    case OT_TYPE_ULONG:
      EXPECT_EQ(v(e->value.flags), OT_FLAGS_INT32 | nullbit) << c.what;
      if (!null) {
        EXPECT_EQ(e->value.data.u32, (uint32_t)c.expect) << c.what;
      }
      break;
    case OT_TYPE_REAL:
      EXPECT_EQ(v(e->value.flags), OT_FLAGS_REAL | nullbit) << c.what;
      if (!null) {
        EXPECT_EQ(e->value.data.real, (float)c.expect) << c.what;
      }
      break;
    case OT_TYPE_DOUBLE:
      EXPECT_EQ(v(e->value.flags), OT_FLAG_INUSE | nullbit) << c.what;
      // A double does not fit in the entry's data word. It lies in inline_data, and the pointer
      // must lead to the same entry's own buffer.
      EXPECT_EQ(e->value.data.ptr, (void*)e->inline_data) << c.what;
      if (!null) {
        EXPECT_EQ(top_double(m), c.expect) << c.what;
      }
      break;
    default:
      EXPECT_EQ(v(e->value.flags), OT_FLAG_INUSE | nullbit) << c.what;
      EXPECT_EQ(e->value.data.ptr, (void*)e->inline_data) << c.what;
      // Unlike the other targets, a null decimal has its value checked too: it must read as 0.
      EXPECT_EQ(dec_text(e), null ? "0" : c.dec) << c.what;
      break;
  }
}

const uint16_t I = OT_TYPE_INT, U = OT_TYPE_UINT, L = OT_TYPE_LONG, UL = OT_TYPE_ULONG, R = OT_TYPE_REAL,
               D = OT_TYPE_DOUBLE, C = OT_TYPE_DECIMAL;

// Integers narrow by dropping high bits: 70000 - 65536 = 4464. Reals are first cut toward zero, so
// 65537.9 becomes 65537 and then 1 as a uint, and -2.7 becomes -2, or 0xFFFE. Values beyond 32
// bits stop at the limit and NaN gives 0, but a real -1 wraps to 0xFFFFFFFF as a ulong. A float
// has 24 significant bits, so 16777217 rounds to 16777216. Each row runs twice, once with a null
// source.
const Case kCases[] = {
    {"int -1 to uint", sm_cnv_int_to_uint, {I, -1}, U, 65535},
    {"int -1 to long", sm_cnv_int_to_long, {I, -1}, L, 0xFFFFFFFFu},
    {"int -1 to ulong", sm_cnv_int_to_ulong, {I, -1}, UL, 0xFFFFFFFFu},
    {"int -5 to dec", sm_cnv_int_to_dec, {I, -5}, C, 0, "-5"},
    {"int -3 to real", sm_cnv_int_to_float, {I, -3}, R, -3},
    {"int -32768 to double", sm_cnv_int_to_double, {I, -32768}, D, -32768},
    {"uint 65535 to long", sm_cnv_uint_to_long, {U, 65535}, L, 65535},
    {"uint 65535 to ulong", sm_cnv_uint_to_ulong, {U, 65535}, UL, 65535},
    {"uint 65535 to dec", sm_cnv_uint_to_dec, {U, 65535}, C, 0, "65535"},
    {"uint 65535 to real", sm_cnv_uint_to_float, {U, 65535}, R, 65535},
    {"uint 40000 to double", sm_cnv_uint_to_double, {U, 40000}, D, 40000},
    {"long -1 to ulong", sm_cnv_long_to_ulong, {L, -1}, UL, 0xFFFFFFFFu},
    {"long -70000 to dec", sm_cnv_long_to_dec, {L, -70000}, C, 0, "-70000"},
    {"long 16777217 to real", sm_cnv_long_to_float, {L, 16777217}, R, 16777216},
    {"long min to double", sm_cnv_long_to_double, {L, -2147483648.0}, D, -2147483648.0},
    {"ulong max to dec", sm_cnv_ulong_to_dec, {UL, 4294967295.0}, C, 0, "4294967295"},
    {"ulong max to real", sm_cnv_ulong_to_float, {UL, 4294967295.0}, R, 4294967296.0},
    {"ulong max to double", sm_cnv_ulong_to_double, {UL, 4294967295.0}, D, 4294967295.0},
    {"dec 0.5 to real", sm_cnv_dec_to_float, {C, 0, "0.5"}, R, 0.5},
    {"dec -2.25 to double", sm_cnv_dec_to_double, {C, 0, "-2.25"}, D, -2.25},
    {"real 0.1 to double", sm_cnv_float_to_double, {R, 0.1}, D, (double)0.1f},
    {"uint 65535 to int", sm_cnv_uint_to_int, {U, 65535}, I, 0xFFFF},
    {"long 70000 to int", sm_cnv_long_to_int, {L, 70000}, I, 4464},
    {"long -1 to int", sm_cnv_long_to_int, {L, -1}, I, 0xFFFF},
    {"ulong 0x12345678 to int", sm_cnv_ulong_to_int, {UL, 0x12345678}, I, 0x5678},
    {"dec -2.7 to int", sm_cnv_dec_to_int, {C, 0, "-2.7"}, I, 0xFFFE},
    {"real -2.7 to int", sm_cnv_float_to_int, {R, -2.7}, I, 0xFFFE},
    {"double 2.7 to int", sm_cnv_double_to_int, {D, 2.7}, I, 2},
    {"double -2.7 to int", sm_cnv_double_to_int, {D, -2.7}, I, 0xFFFE},
    {"long 70000 to uint", sm_cnv_long_to_uint, {L, 70000}, U, 4464},
    {"ulong 65537 to uint", sm_cnv_ulong_to_uint, {UL, 65537}, U, 1},
    {"dec 65535 to uint", sm_cnv_dec_to_uint, {C, 0, "65535"}, U, 65535},
    {"real -2.7 to uint", sm_cnv_float_to_uint, {R, -2.7}, U, 65534},
    {"double 65537.9 to uint", sm_cnv_double_to_uint, {D, 65537.9}, U, 1},
    {"double -2.7 to uint", sm_cnv_double_to_uint, {D, -2.7}, U, 65534},
    {"ulong max to long", sm_cnv_ulong_to_long, {UL, 4294967295.0}, L, 0xFFFFFFFFu},
    {"dec -123456.9 to long", sm_cnv_dec_to_long, {C, 0, "-123456.9"}, L, (uint32_t)-123456},
    {"real 1e10 to long (saturated)", sm_cnv_float_to_long, {R, 1e10}, L, 0x7FFFFFFF},
    {"real NaN to long", sm_cnv_float_to_long, {R, NAN}, L, 0},
    {"double -1e20 to long (saturated)", sm_cnv_double_to_long, {D, -1e20}, L, 0x80000000u},
    {"dec 4000000000 to ulong", sm_cnv_dec_to_ulong, {C, 0, "4000000000"}, UL, 4000000000.0},
    {"real -1 to ulong", sm_cnv_float_to_ulong, {R, -1}, UL, 0xFFFFFFFFu},
    {"double 1e20 to ulong (saturated)", sm_cnv_double_to_ulong, {D, 1e20}, UL, 0xFFFFFFFFu},
    {"double NaN to ulong", sm_cnv_double_to_ulong, {D, NAN}, UL, 0},
    {"real 0.1 to dec", sm_cnv_float_to_dec, {R, 0.1}, C, 0, "0.1"},
    {"double 0.1 to dec", sm_cnv_double_to_dec, {D, 0.1}, C, 0, "0.1"},
    {"double 0.1 to real", sm_cnv_double_to_float, {D, 0.1}, R, 0.1f},
    {"double 1e300 to real", sm_cnv_double_to_float, {D, 1e300}, R, INFINITY},
};

TEST(SmConv, EveryTypedConversion) {
  for (const Case& c : kCases) {
    Machine m;
    push(m, c.source);
    // The operand 1 names the top entry.
    ASSERT_EQ(m.exec(c.h, {1}), RT_CONTINUE) << c.what;
    // The value is converted in place: nothing is popped or added.
    EXPECT_EQ(m.depth(), 1u);
    expect_result(m, c, false);
  }
  EXPECT_EQ(rt_error_count(), 0);
}

TEST(SmConv, NullSourcesKeepTheNullBit) {
  for (const Case& c : kCases) {
    Machine m;
    // The source keeps its ordinary value under the null flag, so a decimal target that merely
    // converted it would show that value instead of 0.
    push(m, c.source, true);
    m.exec(c.h, {1});
    expect_result(m, c, true);  // a null decimal source gives 0, a null into decimal is 0
  }
}

TEST(SmConv, TheOperandNamesTheDepth) {
  Machine m;
  dword(m, OT_TYPE_LONG, 70000);
  word(m, OT_TYPE_INT, 7);
  // Depth counts from 1 at the top, so 2 is the long below the int. The checks that follow make
  // sure the int above it keeps both type and value.
  m.exec(sm_cnv_long_to_int, {2});
  EXPECT_EQ(v(m.top(2)->value.type), OT_TYPE_INT);
  EXPECT_EQ(m.top(2)->value.data.w[0], 4464);
  EXPECT_EQ(v(m.top()->value.type), OT_TYPE_INT);
  EXPECT_EQ(m.top()->value.data.w[0], 7);
  EXPECT_EQ(m.depth(), 2u);
}

TEST(SmConv, StringsCharsAndCharArrays) {
  Machine m;
  str(m, "Hello");
  m.exec(sm_cnv_string_to_char, {1});
  // The pointer flags must be gone, since the entry now holds the character itself.
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_INT16);
  EXPECT_EQ(v(m.top()->value.type), OT_TYPE_CHAR);
  EXPECT_EQ(m.top()->value.data.w[0], 'H');
  // An empty string has no first character and gives the char 0, which is not null.
  str(m, "");
  m.exec(sm_cnv_string_to_char, {1});
  EXPECT_EQ(m.top()->value.data.w[0], 0);
  str(m, "x", true);
  m.exec(sm_cnv_string_to_char, {1});
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_INT16 | OT_FLAG_NULL);
  EXPECT_EQ(m.top()->value.data.w[0], 0);
  // A constant-pool string is read in its pool.
  m.put(smtest::value(OT_FLAGS_CONSTREF, OT_TYPE_STRING, m.constant("Kolvane", 8)));
  m.exec(sm_cnv_string_to_char, {1});
  EXPECT_EQ(m.top()->value.data.w[0], 'K');

  word(m, OT_TYPE_CHAR, 'A');
  m.exec(sm_cnv_char_to_string, {1});
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_POINTER);
  EXPECT_STREQ((const char*)m.top()->value.data.ptr, "A");
  // The char 0 becomes an empty string with a real pointer; only a null char, tested next, gives a
  // null pointer.
  word(m, OT_TYPE_CHAR, 0);
  m.exec(sm_cnv_char_to_string, {1});
  EXPECT_STREQ((const char*)m.top()->value.data.ptr, "");
  word(m, OT_TYPE_CHAR, 'A', true);
  m.exec(sm_cnv_char_to_string, {1});
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_POINTER | OT_FLAG_NULL);
  EXPECT_EQ(m.top()->value.data.ptr, nullptr);

  str(m, "abc");
  m.exec(sm_cnv_string_to_chararray, {1});
  // An array entry is a flagged instance reference whose type is that of its elements, so the type
  // alone cannot tell it from a single char.
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_INSTREF | OT_FLAG_COMPLEX);
  EXPECT_EQ(v(m.top()->value.type), OT_TYPE_CHAR);
  uint16_t count = 0;
  // The elements begin after a 4-byte header, the same layout that ACharArrayEndsAtItsFirstNul
  // builds by hand.
  OtValue* items = (OtValue*)((uint8_t*)OT_GET_ARRAY_VALUES(m.ob, &m.top()->value, &count) + 4);
  // Three elements for "abc": the closing zero is not stored. The ASSERT also keeps items[1]
  // within the array.
  ASSERT_EQ(count, 3);
  EXPECT_EQ(items[1].data.w[0], 'b');
  EXPECT_EQ(v(items[1].type), OT_TYPE_CHAR);
  m.exec(sm_cnv_chararray_to_string, {1});
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_POINTER);
  EXPECT_STREQ((const char*)m.top()->value.data.ptr, "abc");
  str(m, "", false);
  // An empty text must survive the way there and back as an empty text, not turn into a null.
  m.exec(sm_cnv_string_to_chararray, {1});
  m.exec(sm_cnv_chararray_to_string, {1});
  EXPECT_STREQ((const char*)m.top()->value.data.ptr, "");
  // Here the null must survive both steps, first as a null array and then as a null string with no
  // pointer.
  str(m, "x", true);
  m.exec(sm_cnv_string_to_chararray, {1});
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_INSTREF | OT_FLAG_COMPLEX | OT_FLAG_NULL);
  EXPECT_EQ(v(m.top()->value.type), OT_TYPE_CHAR);
  m.exec(sm_cnv_chararray_to_string, {1});
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_POINTER | OT_FLAG_NULL);
  EXPECT_EQ(m.top()->value.data.ptr, nullptr);
}

TEST(SmConv, TextSourcesThatAreNoText) {
  Machine m;
  // sm_cnv_any_to_string lets a char through unchanged, so the string opcodes can meet one and
  // must treat it as a text of one character.
  word(m, OT_TYPE_CHAR, 'q');  // an Any char passed as a string
  m.exec(sm_cnv_string_to_char, {1});
  EXPECT_EQ(m.top()->value.data.w[0], 'q');
  word(m, OT_TYPE_CHAR, 'q');
  m.exec(sm_cnv_string_to_chararray, {1});
  m.exec(sm_cnv_chararray_to_string, {1});
  EXPECT_STREQ((const char*)m.top()->value.data.ptr, "q");
  EXPECT_EQ(rt_error_count(), 0);
  for (RtHandler h : {sm_cnv_string_to_char, sm_cnv_string_to_chararray}) {
    Machine d;
    dword(d, OT_TYPE_LONG, 0x12345678);
    // A long is neither text nor char. The conversion stops with error 560 rather than follow
    // 0x12345678 as a pointer.
    EXPECT_EQ(d.exec(h, {1}), RT_END);
    EXPECT_EQ(rt_error_last(), 560);
  }
  // A char array operand that names no array reads as the empty text.
  Machine e;
  e.put(smtest::value(OT_FLAGS_INSTREF | OT_FLAG_COMPLEX, OT_TYPE_CHAR, 0x7000FFFFu));
  e.exec(sm_cnv_chararray_to_string, {1});
  // EXPECT_STREQ tells a null pointer from "", so the result must be a real empty string.
  EXPECT_STREQ((const char*)e.top()->value.data.ptr, "");
}

TEST(SmConv, ACharArrayEndsAtItsFirstNul) {
  Machine m;
  const char chars[] = {'a', 'b', 0, 'c'};
  // Room for the 4-byte header and four 8-byte values, 36 bytes in all.
  auto* storage = (uint8_t*)KVSTG_ALLOC(m.storage, 4 + 8 * 4, m.g->pool);
  memset(storage, 0, 4);
  for (int k = 0; k < 4; ++k) {
    // The cast through uint8_t keeps a char above 127 from being sign-extended into the data.
    OtValue c = smtest::value(OT_FLAGS_INT16, OT_TYPE_CHAR, (uint8_t)chars[k]);
    memcpy(storage + 4 + 8 * k, &c, 8);
  }
  OtValue array;
  // Turns the raw block into an array known to the object and fills in the reference that is
  // pushed next.
  ot_reset_array_to_decl(m.ob, m.g, OT_TYPE_CHAR, OT_FLAGS_INT16, storage, 4, &array);
  m.put(array);
  m.exec(sm_cnv_chararray_to_string, {1});
  // The zero at index 2 ends the text, so the 'c' behind it is dropped although the array has four
  // elements.
  EXPECT_STREQ((const char*)m.top()->value.data.ptr, "ab");
}

TEST(SmConv, DoubleAndDecimalResultsBecomeInlinePointers) {
  Machine m;
  OtStackEntry* e = dbl(m, 2.5, true);
  // Makes the entry look like a result handed over by pointer: the pointer is null while the
  // number already lies in inline_data.
  e->value.flags = OT_FLAGS_POINTER | OT_FLAG_NULL;
  e->value.data.ptr = nullptr;
  m.exec(sm_conv_dbl_rvalue_to_ptr, {1});
  EXPECT_EQ(v(e->value.flags), OT_FLAG_INUSE | OT_FLAG_NULL);
  EXPECT_EQ(e->value.data.ptr, (void*)e->inline_data);
  // The value is still there under the null flag, so the handler only redirects the pointer and
  // leaves the buffer alone.
  EXPECT_EQ(top_double(m), 2.5);
  OtStackEntry* d = dec(m, "1.25");
  d->value.flags = OT_FLAGS_POINTER;
  // A wrong type is set on purpose, so the check below proves that the handler writes
  // OT_TYPE_DECIMAL itself.
  d->value.type = OT_TYPE_ANY;
  m.exec(sm_conv_dec_rvalue_to_ptr, {1});
  EXPECT_EQ(v(d->value.flags), OT_FLAG_INUSE);
  EXPECT_EQ(v(d->value.type), OT_TYPE_DECIMAL);
  EXPECT_EQ(dec_text(d), "1.25");
}

// ---------------------------------------------------------------- ANY

TEST(SmConv, AnyNumericTargets) {
  // One machine serves all steps and the results pile up, so every check looks at the entry pushed
  // last.
  Machine m;
  dbl(m, 2.7);
  m.exec(sm_cnv_any_to_int, {1});
  EXPECT_EQ(v(m.top()->value.type), OT_TYPE_INT);
  EXPECT_EQ(m.top()->value.data.w[0], 2);
  OtStackEntry* i = word(m, OT_TYPE_INT, 9);
  // An unusual flag word serves as a marker: a real conversion would replace it with
  // OT_FLAGS_INT16.
  i->value.flags = 0x0400;  // an int already is not touched
  m.exec(sm_cnv_any_to_int, {1});
  EXPECT_EQ(v(i->value.flags), 0x0400);
  dword(m, OT_TYPE_LONG, 70000);
  m.exec(sm_cnv_any_to_uint, {1});
  EXPECT_EQ(m.top()->value.data.w[0], 4464);
  // The run-time type decides how the value widens: this int is -1 and fills all 32 bits, while
  // the uint 65535 further down stays 65535 as a long.
  word(m, OT_TYPE_INT, 0xFFFF);
  m.exec(sm_cnv_any_to_ulong, {1});
  EXPECT_EQ(m.top()->value.data.u32, 0xFFFFFFFFu);
  word(m, OT_TYPE_INT, 3, true);
  m.exec(sm_cnv_any_to_dec, {1});
  EXPECT_EQ(dec_text(m.top()), "0");
  EXPECT_TRUE(top_null(m));
  dbl(m, 0.1);
  m.exec(sm_cnv_any_to_float, {1});
  EXPECT_EQ(m.top()->value.data.real, 0.1f);
  word(m, OT_TYPE_UINT, 65535);
  m.exec(sm_cnv_any_to_long, {1});
  EXPECT_EQ(m.top()->value.data.u32, 65535u);
  // A decimal whose data lies in a block of its own is read from there.
  void* block = KVSTG_ALLOC(m.storage, 16, m.ob->result_pool);
  dectext().from(block, "1.5");
  // The decimal is outside the entry's inline buffer, so the handler has to follow the pointer and
  // then put the double inline.
  m.put(smtest::pointer(OT_FLAGS_POINTER, OT_TYPE_DECIMAL, block));
  m.exec(sm_cnv_any_to_double, {1});
  EXPECT_EQ(top_double(m), 1.5);
  // A string bound for a char becomes its first character; a char bound for
  // a string stays a char.
  str(m, "xyz");
  m.exec(sm_cnv_any_to_char, {1});
  EXPECT_EQ(v(m.top()->value.type), OT_TYPE_CHAR);
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_INT16);
  EXPECT_EQ(m.top()->value.data.w[0], 'x');
  word(m, OT_TYPE_CHAR, 'c');
  m.exec(sm_cnv_any_to_string, {1});
  EXPECT_EQ(v(m.top()->value.type), OT_TYPE_CHAR);
  // The unnamed numeric ids pass unchanged.
  word(m, 25, 77);
  m.exec(sm_cnv_any_to_double, {1});
  EXPECT_EQ(v(m.top()->value.type), 25);
  EXPECT_EQ(rt_error_count(), 0);
}

TEST(SmConv, AnyChecksTheRunTimeType) {
  struct {
    const char* what;
    RtHandler h;
    uint16_t type;
    bool accepted;
  } cases[] = {
      {"string to int", sm_cnv_any_to_int, OT_TYPE_STRING, false},
      {"boolean to double", sm_cnv_any_to_double, OT_TYPE_BOOLEAN, false},
      {"date to dec", sm_cnv_any_to_dec, OT_TYPE_DATE, false},
      {"char to string", sm_cnv_any_to_string, OT_TYPE_CHAR, true},
      {"int to string", sm_cnv_any_to_string, OT_TYPE_INT, false},
      {"boolean to bool", sm_cnv_any_to_bool, OT_TYPE_BOOLEAN, true},
      {"int to bool", sm_cnv_any_to_bool, OT_TYPE_INT, false},
      {"blob to binary", sm_cnv_any_to_binary, OT_TYPE_BLOB, true},
      {"date to binary", sm_cnv_any_to_binary, OT_TYPE_DATE, false},
      {"date to date", sm_cnv_any_to_date, OT_TYPE_DATE, true},
      {"datetime to date", sm_cnv_any_to_date, OT_TYPE_DATETIME, false},
      {"time to time", sm_cnv_any_to_time, OT_TYPE_TIME, true},
      {"date to time", sm_cnv_any_to_time, OT_TYPE_DATE, false},
      {"datetime to datetime", sm_cnv_any_to_datetime, OT_TYPE_DATETIME, true},
      {"string to datetime", sm_cnv_any_to_datetime, OT_TYPE_STRING, false},
      {"objhandle to handle", sm_cnv_any_to_handle, OT_TYPE_OBJHANDLE, true},
      {"long to handle", sm_cnv_any_to_handle, OT_TYPE_LONG, false},
      {"string to enum", sm_cnv_any_to_enum, OT_TYPE_STRING, true},
      {"blob to object", sm_cnv_any_to_object, OT_TYPE_BLOB, true},
  };
  for (auto& c : cases) {
    Machine m;
    // Every type gets the same data 0x1234, which is no usable pointer for a string, blob or date.
    // The check must therefore judge by the type alone and leave the data unread.
    OtStackEntry* e = m.put(smtest::value(0x0C80, c.type, 0x1234));
    ASSERT_EQ(m.exec(c.h, {1}), RT_CONTINUE) << c.what;
    // A refused type reports 519 but the execution goes on, and the value keeps its old type.
    // Later opcodes can thus meet an operand of the wrong type, as the comparison tests assume.
    EXPECT_EQ(rt_error_last(), c.accepted ? 0 : 519) << c.what;
    EXPECT_EQ(v(e->value.type), c.type) << c.what;  // unchanged either way
    EXPECT_EQ(v(e->value.data.u32), 0x1234u) << c.what;
    if (!c.accepted) {
      Machine u;
      // The same refusal answered with "stop" must end the execution and leave result_flag at 0.
      rt_error_set_answer(0);
      u.put(smtest::value(0x0C80, c.type, 0));
      EXPECT_EQ(u.exec(c.h, {1}), RT_END) << c.what;
      EXPECT_EQ(u.result_flag, 0);
    }
  }
}

}  // namespace
