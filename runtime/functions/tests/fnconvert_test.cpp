// The conversion built-ins and the display of values, called by name.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fn_call.h"
#include "fn/fnconvert.h"
#include "fn/fnformat.h"
#include "win16/profile.h"
#include "kvutil/shintl.h"

namespace {

using fntest::Answer;
using fntest::Arg;

// Calls the conversion built-ins by name through CallRun and checks the type, flags and value of
// each answer; the Display fixture further down formats single values with FN_FORMATDATA instead.
// In the flags, 0x0100 marks a null answer: 0x0480 becomes 0x0580, 0x0C80 becomes 0x0D80 and
// 0x1C80 becomes 0x1D80. Input that cannot be converted mostly gives a zero value without that
// bit, so the tests compare flags as well as values.
struct Convert : ::testing::Test, fntest::CallRun {
  static bool is_zero(const ShDateTime& t) {
    static const ShDateTime zero{};
    return std::memcmp(&t, &zero, sizeof t) == 0;
  }
};

TEST_F(Convert, TextsToNumbers) {
  std::string long_number = "1" + std::string(100, '0');  // 101 characters
  // Integer keeps the low 16 bits: 70000 - 65536 = 4464. Long answers INT32_MIN for a text outside
  // its range. Fractions are cut toward zero, so "-3.9" gives -3.
  struct Row {
    const char* name;
    // A blob is read as little-endian bytes: 34 12 gives 0x1234, and one byte is too short for an
    // integer and gives 0. Two integers make a long from low and high word: 5 + 1 * 65536 = 65541.
    // The low word counts as unsigned, so -1 and 0 give 65535.
    std::vector<Arg> args;
    uint16_t type;
    uint16_t flags;
    int32_t value;
  } rows[] = {
      {"Integer", {s("70000")}, OT_TYPE_INT, 0x0480, 4464},
      {"Integer", {s("3.9")}, OT_TYPE_INT, 0x0480, 3},
      {"Integer", {s("-3.9")}, OT_TYPE_INT, 0x0480, -3},
      {"Integer", {s(long_number.c_str())}, OT_TYPE_INT, 0x0480, 0},
      {"Integer", {s("1,234")}, OT_TYPE_INT, 0x0480, 1234},
      {"Integer", {s("abc")}, OT_TYPE_INT, 0x0480, 0},
      {"Integer", {s("")}, OT_TYPE_INT, 0x0480, 0},
      {"Integer", {null(OT_TYPE_STRING)}, OT_TYPE_INT, 0x0580, 0},
      {"Integer", {blob("\x34\x12")}, OT_TYPE_INT, 0x0480, 0x1234},
      {"Integer", {blob("\x34")}, OT_TYPE_INT, 0x0480, 0},
      {"Long", {s("2147483647")}, OT_TYPE_LONG, 0x1C80, 2147483647},
      {"Long", {s("2147483648")}, OT_TYPE_LONG, 0x1C80, INT32_MIN},
      {"Long", {s("-2147483649")}, OT_TYPE_LONG, 0x1C80, INT32_MIN},
      {"Long", {s("-12.7")}, OT_TYPE_LONG, 0x1C80, -12},
      {"Long", {blob(std::string("\x01\x00\x00\x80", 4))}, OT_TYPE_LONG, 0x1C80, INT32_MIN + 1},
      {"Long", {i(5), i(1)}, OT_TYPE_LONG, 0x1C80, 65541},
      {"Long", {i(-1), i(0)}, OT_TYPE_LONG, 0x1C80, 65535},
      {"Long", {i(5), null(OT_TYPE_INT)}, OT_TYPE_LONG, 0x1D80, 0},
  };
  for (Row& row : rows) {
    Answer a = call(row.name, row.args);
    EXPECT_EQ(a.handler, 1) << row.name;
    EXPECT_EQ(a.type, row.type) << row.name;
    EXPECT_EQ(a.flags, row.flags) << row.name;
    // An integer answer is read as 16 bits and a long as 32, so the row's type decides which
    // reading is compared.
    EXPECT_EQ(row.type == OT_TYPE_INT ? a.i16() : a.i32(), row.value) << row.name;
  }
  Answer a = call("Double", {s("2.5e3")});
  EXPECT_EQ(a.flags, 0x0C80);
  // Text that is no number gives 0 and not null; a null argument is what makes the answer null.
  EXPECT_EQ(a.number, 2500.0);
  a = call("Double", {s("x")});
  EXPECT_EQ(a.flags, 0x0C80);
  EXPECT_EQ(a.number, 0.0);
  a = call("Double", {null(OT_TYPE_STRING)});
  EXPECT_EQ(a.flags, 0x0D80);
  a = call("Real", {s("0.1")});
  EXPECT_EQ(a.type, OT_TYPE_REAL);
  EXPECT_EQ(a.flags, 0x0880);
  float f;
  // The four bytes of a real lie in the answer's data itself, while a double is read from number.
  // The copy avoids reading them through a pointer of another type.
  std::memcpy(&f, &a.data, 4);
  EXPECT_EQ(f, 0.1f);
  a = call("Dec", {s("")});
  EXPECT_EQ(a.flags, 0x0C80);
  EXPECT_EQ(a.text, "0");
  a = call("Dec", {s("-12.50")});
  // The trailing zero of the text is kept in a decimal, whereas an empty or bad text gives plain
  // "0".
  EXPECT_EQ(a.text, "-12.50");
  a = call("Dec", {s("zz")});
  EXPECT_EQ(a.flags, 0x0C80);
  EXPECT_EQ(a.text, "0");
  a = call("Dec", {null(OT_TYPE_STRING)});
  EXPECT_EQ(a.flags, 0x0D80);
}

// The C library's strtod with truncation toward zero as the peer, over
// texts around the 16- and 32-bit edges.
TEST_F(Convert, TextConversionsAgreeWithTheCLibrary) {
  const char* texts[] = {"0",          "1",          "-1",          "32767",      "32768",       "65535",
                         "65536",      "-32768",     "-32769",      "2147483647", "2147483648",  "-2147483648",
                         "-2147483649", "4294967296", "1e10",       "-1e10",      "123.999",     "-0.5",
                         "99999.99",   "1.5e-3",     "7e2",         "  42  ",     "+17",         "-.5"};
  for (const char* t : texts) {
    // A text the validity check refuses would give 0 from the built-ins, and the comparison with
    // strtod would then say nothing about the conversion.
    ASSERT_TRUE(SHISVALIDREAL(t)) << t;
    double peer = std::strtod(t, nullptr);
    // Casting a double that does not fit to int32_t is undefined in C++, so the edge is handled
    // first. The text "-2147483648" also takes this branch, with the right value.
    int32_t peer_long = (std::fabs(peer) >= 2147483648.0) ? INT32_MIN : static_cast<int32_t>(peer);
    EXPECT_EQ(call("Long", {s(t)}).i32(), peer_long) << t;
    // The expected integer is the low half of the long. For "99999.99" the long is 99999, less
    // 65536 is 34463, which reads as -31073 in 16 signed bits. For "1e10" the long is INT32_MIN,
    // whose low half is 0.
    EXPECT_EQ(call("Integer", {s(t)}).i16(), static_cast<int16_t>(peer_long & 0xFFFF)) << t;
    EXPECT_EQ(call("Double", {s(t)}).number, peer) << t;
  }
}

TEST_F(Convert, DatesAndTimes) {
  // A leap day, so the check of the day must know the year. In the answer the year counts from
  // 1900 and the month from 0, but the day from 1: 2024-02-29 is 124, 1, 29.
  Answer a = call("Date", {i(2024), i(2), i(29)});
  EXPECT_EQ(a.type, OT_TYPE_DATE);
  EXPECT_EQ(a.flags, 0x0C80);
  EXPECT_EQ(a.when.year, 124);
  EXPECT_EQ(a.when.month, 1);
  EXPECT_EQ(a.when.day, 29);
  EXPECT_EQ(a.when.hour, -1);  // a parsed date carries hour 255
  // All of these give the zero date and not null, even the one whose month is null.
  for (auto args : {std::vector<Arg>{i(2024), i(2), i(30)}, std::vector<Arg>{i(2024), null(OT_TYPE_INT), i(1)},
                    std::vector<Arg>{s("not a date")}, std::vector<Arg>{blob("short")}, std::vector<Arg>{b(true)}}) {
    a = call("Date", args);
    EXPECT_EQ(a.flags, 0x0C80);
    EXPECT_TRUE(is_zero(a.when));
  }
  // A null in the first position does make the answer null, unlike the null month above.
  a = call("Date", {null(OT_TYPE_INT), i(1), i(1)});
  EXPECT_EQ(a.flags, 0x0D80);
  EXPECT_TRUE(is_zero(a.when));
  // The date is taken from a date and time and the time part is cleared. The hour is 0 here, not
  // the -1 of a date that went through the parser.
  a = call("Date", {date(2020, 5, 6, 7, 8, 9, 10, OT_TYPE_DATETIME)});
  EXPECT_EQ(a.when.year, 120);
  EXPECT_EQ(a.when.day, 6);
  EXPECT_EQ(a.when.hour, 0);
  EXPECT_EQ(a.when.microseconds, 0);

  // The rows stand on the edges: 999999 microseconds is accepted and 1000000 is not, and hour 24,
  // minute 60 and hour -1 are refused. A refused time is all zeros with the flags of a normal
  // answer, and so is one with a null minute.
  struct TimeRow {
    std::vector<Arg> args;
    int hour, minute, second;
    int32_t us;
  } times[] = {
      {{i(10), i(5), i(6)}, 10, 5, 6, 0},   {{i(10), i(5), i(6), l(999999)}, 10, 5, 6, 999999},
      {{i(24), i(0), i(0)}, 0, 0, 0, 0},    {{i(10), i(60), i(0)}, 0, 0, 0, 0},
      {{i(10), i(5), i(6), l(1000000)}, 0, 0, 0, 0}, {{i(10), null(OT_TYPE_INT), i(0)}, 0, 0, 0, 0},
      {{i(-1), i(0), i(0)}, 0, 0, 0, 0},
  };
  for (TimeRow& row : times) {
    a = call("Time", row.args);
    EXPECT_EQ(a.type, OT_TYPE_TIME);
    EXPECT_EQ(a.flags, 0x0C80);
    EXPECT_EQ(a.when.hour, row.hour);
    EXPECT_EQ(a.when.minute, row.minute);
    EXPECT_EQ(a.when.second, row.second);
    EXPECT_EQ(a.when.microseconds, row.us);
  }
  a = call("Time", {s("13:14:15")});
  EXPECT_EQ(a.when.hour, 13);
  EXPECT_EQ(a.when.second, 15);
  EXPECT_EQ(static_cast<uint16_t>(a.when.year), 32769);  // a parsed time carries year 32769
  a = call("Time", {null(OT_TYPE_STRING)});
  EXPECT_EQ(a.flags, 0x0D80);

  // The date comes from the first argument and the time from the second, whose own date of 1900 is
  // dropped.
  a = call("DateTime", {date(2021, 3, 4), date(1900, 1, 1, 5, 6, 7, 8, OT_TYPE_TIME)});
  EXPECT_EQ(a.type, OT_TYPE_DATETIME);
  EXPECT_EQ(a.when.year, 121);
  EXPECT_EQ(a.when.hour, 5);
  EXPECT_EQ(a.when.microseconds, 8);
  // Here a null in the second position makes the answer null, where Date and Time gave a zero
  // value.
  a = call("DateTime", {date(2021, 3, 4), null(OT_TYPE_TIME)});
  EXPECT_EQ(a.flags, 0x0D80);
  EXPECT_TRUE(is_zero(a.when));
}

// kvutil's parser takes a leading four-digit year whatever the date order
// of [intl] says, so Date's three numbers hold under every order.
TEST_F(Convert, DateOfThreeNumbersUnderEveryDateOrder) {
  fntest::WinDir windows;
  for (const char* order : {"0", "1", "2"}) {
    WriteProfileString("intl", "iDate", order);
    // Has kvutil take up the setting just written, so it must follow each write.
    KVUTIL_INTL();
    // Both 12 and 3 could be a month, so a swap would not be refused but would show as month 2 and
    // day 12.
    Answer a = call("Date", {i(2024), i(12), i(3)});
    EXPECT_EQ(a.when.year, 124) << order;
    EXPECT_EQ(a.when.month, 11) << order;
    EXPECT_EQ(a.when.day, 3) << order;
  }
  // Writing null deletes the key, and the call after it brings kvutil back from the last order
  // tried, so later tests do not inherit it.
  WriteProfileString("intl", "iDate", nullptr);
  KVUTIL_INTL();
}

TEST_F(Convert, Blobs) {
  Answer a = call("Blob", {s("abc")});
  EXPECT_EQ(a.type, OT_TYPE_BLOB);
  EXPECT_EQ(a.flags, 0x0C80);
  EXPECT_EQ(a.text, "abc");
  a = call("Blob", {null(OT_TYPE_STRING)});
  EXPECT_EQ(a.flags, 0x0D80);
  EXPECT_EQ(a.text, "");
  // Positions count from 1, and 0 is taken as 1, so both calls give "ab". Without a length the
  // rest of the blob is returned.
  EXPECT_EQ(call("BlobMid", {blob("abcdef"), ul(0), ul(2)}).text, "ab");
  EXPECT_EQ(call("BlobMid", {blob("abcdef"), ul(1), ul(2)}).text, "ab");
  EXPECT_EQ(call("BlobMid", {blob("abcdef"), ul(3)}).text, "cdef");
  // A start past the end gives an empty blob and not null.
  a = call("BlobMid", {blob("abcdef"), ul(9)});
  EXPECT_EQ(a.flags, 0x0C80);
  EXPECT_EQ(a.text, "");
  a = call("BlobMid", {null(OT_TYPE_BLOB), ul(1)});
  EXPECT_EQ(a.flags, 0x0D80);

  Arg target = ref(blob("abcdef"));
  // A text is written with its terminator, so "XY" fills positions 2 to 4. The answer is the
  // position after the last byte written, 5, and the size of the blob does not change.
  a = call("BlobEdit", {target, ul(2), s("XY")});
  EXPECT_EQ(a.type, OT_TYPE_ULONG);
  EXPECT_EQ(a.flags, 0x1C80);
  EXPECT_EQ(a.i32(), 5);
  EXPECT_EQ(var_blob(target.var), std::string("aXY\0ef", 6));
  // The two bytes of 0x4241 go in low byte first, as "AB". They fill positions 5 and 6, and the
  // answer 7 lies one past the end of the blob.
  a = call("BlobEdit", {target, ul(5), i(0x4241)});
  EXPECT_EQ(a.i32(), 7);
  EXPECT_EQ(var_blob(target.var), std::string("aXY\0AB", 6));
  // An integer needs two bytes and the blob has one: the answer is null and the blob stays as it
  // was.
  Arg small = ref(blob("z"));
  a = call("BlobEdit", {small, ul(1), i(7)});
  EXPECT_TRUE(a.null);
  EXPECT_EQ(var_blob(small.var), "z");
  // Position 0 is before the first byte, and 6 leaves one byte for a value of two. The two largest
  // positions would wrap if the size were added in 32 bits: 0xFFFFFFFE + 2 is 0, which would look
  // as if it fitted.
  for (uint32_t position : {0u, 6u, 0xFFFFFFFFu, 0xFFFFFFFEu}) {
    a = call("BlobEdit", {target, ul(position), i(1)});
    EXPECT_TRUE(a.null) << position;
    EXPECT_EQ(var_blob(target.var), std::string("aXY\0AB", 6)) << position;
  }
  // A boolean takes two bytes: 1 + 2 = 3.
  a = call("BlobEdit", {target, ul(1), b(true)});
  EXPECT_EQ(a.i32(), 3);
  // A blob given by value is written as a temporary: the call still answers.
  a = call("BlobEdit", {blob("abcd"), ul(1), l(1)});
  // A long takes four bytes, just the size of this blob: 1 + 4 = 5.
  EXPECT_EQ(a.i32(), 5);
}

// A char value writes its one-character text (the character and the
// terminator), whether it comes by value or from a variable by reference.
TEST_F(Convert, BlobEditWritesACharAsItsText) {
  struct Row {
    Arg value;
    uint32_t position;
    bool null;
    // Compared only when the answer is not null. At position 3 the character and the terminator
    // just fit into four bytes, so the next position is 5.
    uint32_t next;
    std::string blob;
  } rows[] = {
      {ch('q'), 2, false, 4, std::string("aq\0d", 4)},
      {ref(ch('q')), 2, false, 4, std::string("aq\0d", 4)},
      {ref(ch('q')), 3, false, 5, std::string("abq\0", 4)},
      {ref(ch('q')), 4, true, 0, "abcd"},  // no room for the terminator
      {ref(null(OT_TYPE_CHAR)), 1, true, 0, "abcd"},
  };
  for (Row& row : rows) {
    // A fresh blob for each row, as each expected content starts from "abcd".
    Arg target = ref(blob("abcd"));
    Answer a = call("BlobEdit", {target, ul(row.position), row.value});
    EXPECT_EQ(a.type, OT_TYPE_ULONG) << row.position;
    EXPECT_EQ(a.null, row.null) << row.position;
    if (!row.null) {
      EXPECT_EQ(a.i32(), static_cast<int32_t>(row.next)) << row.position;
    }
    EXPECT_EQ(var_blob(target.var), row.blob) << row.position;
  }
}

// BlobEdit's blob is declared by reference: through the declaration, a blob
// value given there is a temporary (the built-in sees no reference) and the
// call answers as with a variable; the other positions go by value.
TEST_F(Convert, BlobEditTakesAValueWhereItsBlobIsByReference) {
  std::vector<uint16_t> by_reference;
  Answer a = call_declared("BlobEdit", {blob("abcd"), ul(2), s("X")}, &by_reference);
  // One entry for each argument, 0 where the built-in saw a plain value. The blob's entry is 0
  // too, though its position is declared by reference.
  EXPECT_EQ(by_reference, (std::vector<uint16_t>{0, 0, 0}));
  EXPECT_EQ(a.handler, 1);
  EXPECT_EQ(a.type, OT_TYPE_ULONG);
  EXPECT_EQ(a.flags, 0x1C80);
  EXPECT_EQ(a.i32(), 4);
  EXPECT_EQ(a.errors, 0);
  // A temporary too small for what is written: null, as for a variable.
  a = call_declared("BlobEdit", {blob("z"), ul(1), i(7)}, &by_reference);
  EXPECT_TRUE(a.null);
  EXPECT_EQ(by_reference[0], 0);
  // Built-ins with no by-reference position still take every argument by value.
  a = call_declared("Mid", {s("abcdef"), l(2), l(3)}, &by_reference);
  EXPECT_EQ(a.text, "bcd");
  EXPECT_EQ(by_reference, (std::vector<uint16_t>{0, 0, 0}));
}

TEST_F(Convert, StringOfValues) {
  // Without a format a decimal loses its trailing zero, so "12.50" shows as "12.5", and the format
  // "0.000" fills it up to "12.500". A blob is shown up to its first zero byte, and the format
  // word "address" gives an empty text in whatever letter case it is written.
  struct Row {
    std::vector<Arg> args;
    const char* text;
    // Needed beside the text, because a null answer and an empty one, such as that of a boolean,
    // both show "".
    bool null;
  } rows[] = {
      {{date(2024, 2, 29), s("yyyy-mm-dd")}, "2024-02-29", false},
      {{i(-5)}, "-5", false},
      {{d(2.5)}, "2.5", false},
      {{d(1234.5), s("#,##0.00")}, "1,234.50", false},
      {{dec("12.50")}, "12.5", false},
      {{dec("12.5"), s("0.000")}, "12.500", false},
      {{s("abc")}, "abc", false},
      {{s("abc"), s("@-@@")}, "a-bc", false},
      {{blob(std::string("ab\0cd", 5))}, "ab", false},
      {{b(true)}, "", false},
      {{null(OT_TYPE_DATE)}, "", true},
      {{i(5), null(OT_TYPE_STRING)}, "", true},
      {{l(1234), s("address")}, "", false},
      {{l(1234), s("ADDRESS")}, "", false},
      {{d(1234), s("AdDrEsS")}, "", false},
      // A char is the text of its one character, by value or by reference.
      {{ch('q')}, "q", false},
      {{ref(ch('q'))}, "q", false},
      {{ref(ch('q')), s("@-@")}, "q- ", false},  // as the text "q" shows
      {{ref(null(OT_TYPE_CHAR))}, "", true},
  };
  for (Row& row : rows) {
    Answer a = call("String", row.args);
    EXPECT_EQ(a.type, OT_TYPE_STRING);
    EXPECT_EQ(a.flags, row.null ? 0x0D80 : 0x0C80) << row.text;
    EXPECT_EQ(a.text, row.text);
  }
  // Without a format a null date made the answer null in the rows above; with this one the answer
  // is a normal text.
  Answer a = call("String", {null(OT_TYPE_DATE), s("[SHORTDATE]")});
  EXPECT_EQ(a.flags, 0x0C80);
  // Year 1900, month 1 and day 0 are stored as zeros, which makes this the same value that a
  // failed Date call answers with.
  a = call("String", {date(1900, 1, 0), s("yyyy-mm-dd")});  // the zero date shows 1 January 1900
  EXPECT_EQ(a.text, "1900-01-01");
}

TEST_F(Convert, Units) {
  Answer a = call("PixelsToUnits", {i(80), i(1)});
  EXPECT_EQ(a.flags, 0x0480);
  // The second argument has to reach FN_CONVERTUNITS unchanged: 1 for this call and 3 for the one
  // below.
  EXPECT_EQ(a.i16(), FN_CONVERTUNITS(80, 1));
  EXPECT_EQ(call("UnitsToPixels", {i(40), i(3)}).i16(), FN_CONVERTUNITS(40, 3));
  a = call("UnitsToPixels", {i(40), null(OT_TYPE_INT)});
  EXPECT_EQ(a.flags, 0x0580);
  EXPECT_EQ(a.i16(), 0);
}

// Formats one value straight from its cell, without calling a built-in. The size does not include
// the terminator, so 63 is the most that the buffer of 64 can take.
struct Display : ::testing::Test, fntest::CallRun {
  std::string show(OtValue v, int16_t* answer = nullptr, uint16_t size = 63) {
    char out[64];
    // Filled with a visible character, so that a buffer left untouched cannot pass for an empty
    // text.
    std::memset(out, 'x', sizeof out);
    int16_t r = FN_FORMATDATA(engine, &v, out, size);
    if (answer) *answer = r;
    return out;
  }
};

// The integer rows against printf's own conversions.
TEST_F(Display, IntegersAsPrintfShowsThem) {
  char peer[64];
  for (int16_t x : {0, 1, -1, 32767, -32768, 12345}) {
    std::snprintf(peer, sizeof peer, "%i", x);
    EXPECT_EQ(show(i(x).cell), peer);
    std::snprintf(peer, sizeof peer, "%u", static_cast<uint16_t>(x));
    // The same 16 bits read as unsigned: -1 must show as 65535.
    EXPECT_EQ(show(u(static_cast<uint16_t>(x)).cell), peer);
  }
  for (int32_t x : {0, -1, INT32_MAX, INT32_MIN, 70000}) {
    std::snprintf(peer, sizeof peer, "%li", static_cast<long>(x));
    EXPECT_EQ(show(l(x).cell), peer);
    // The value goes through uint32_t first: where unsigned long has 64 bits, -1 would otherwise
    // print far more than 4294967295.
    std::snprintf(peer, sizeof peer, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(x)));
    EXPECT_EQ(show(ul(static_cast<uint32_t>(x)).cell), peer);
  }
  for (char c : {'a', 'Z', '0', ' '}) {
    std::snprintf(peer, sizeof peer, "%c", c);
    EXPECT_EQ(show(cell(OT_FLAGS_INT16, OT_TYPE_CHAR, static_cast<uint8_t>(c))), peer);
  }
}

TEST_F(Display, EveryType) {
  int16_t answer = -1;
  // A null value has a text of its own, and the answer 1 says that something was shown.
  EXPECT_EQ(show(null(OT_TYPE_INT).cell, &answer), "null");
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(show(b(true).cell), "true");
  EXPECT_EQ(show(b(false).cell), "false");
  Arg x = blob("abc");
  // A blob has no display: the text is empty and the answer is 0, which tells this case from an
  // empty text that was shown.
  EXPECT_EQ(show(x.cell, &answer), "");
  EXPECT_EQ(answer, 0);
  // These values are not passed to a built-in, so the test itself has to release what their cells
  // hold.
  ot_release_value(ob, &x.cell);
  Arg t = s("abcdef");
  // The text is cut to three characters and still ends with a terminator. The answer stays 1, so
  // it does not tell that something was cut off.
  EXPECT_EQ(show(t.cell, &answer, 3), "abc");
  EXPECT_EQ(answer, 1);
  ot_release_value(ob, &t.cell);
  Arg dd = d(2.5);
  EXPECT_EQ(show(dd.cell), "2.5");
  ot_release_value(ob, &dd.cell);
  Arg zero = date(1900, 1, 0);
  Arg first = date(1900, 1, 1);
  EXPECT_EQ(show(zero.cell), show(first.cell));
  // Rules out that the two dates agree only because both show nothing.
  EXPECT_NE(show(zero.cell), "");
  ot_release_value(ob, &zero.cell);
  ot_release_value(ob, &first.cell);
  Arg late = date(2000, 1, 1, 25, 0, 0, 0, OT_TYPE_TIME);
  Arg midnight = date(2000, 1, 1, 0, 0, 0, 0, OT_TYPE_TIME);
  // An hour of 25 is out of range and is shown as midnight.
  EXPECT_EQ(show(late.cell), show(midnight.cell));
  ot_release_value(ob, &late.cell);
  ot_release_value(ob, &midnight.cell);
  char out[16] = "zz";
  // An unknown key in brackets gives an empty text. The buffer starts as "zz", so the empty result
  // shows that the function wrote to it.
  fn_format_double(engine, out, 15, "[unknownkey]", 1.0, 0);
  EXPECT_STREQ(out, "");
}

}  // namespace
