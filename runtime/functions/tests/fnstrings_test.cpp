// The text built-ins called by name with argument lists of value cells.
#include <string>

#include "fn_call.h"

namespace {

using fntest::Answer;
using fntest::Arg;

// Calls the text built-ins by name with lists of value cells and compares each Answer with a table
// row. text_is holds what the text answers share, and the number and pattern tests check type,
// flags and value themselves. Null arguments, out-of-range positions and oversized counts have
// their own rows or calls, since each gives a different kind of answer: a null flag, a clipped
// result or error 516.
struct Strings : ::testing::Test, fntest::CallRun {
  void text_is(const Answer& a, const std::string& text, bool null, const char* row) {
    EXPECT_EQ(a.handler, 1) << row;
    EXPECT_EQ(a.type, OT_TYPE_STRING) << row;
    // Null and empty texts both read as empty here, so the flag bit 0x0100 and the null field are
    // what tell them apart.
    EXPECT_EQ(a.flags, null ? 0x0D80 : 0x0C80) << row;
    EXPECT_EQ(a.text, text) << row;
    EXPECT_EQ(a.null, null) << row;
  }
};

TEST_F(Strings, CutsAndBuildsTexts) {
  struct Row {
    const char* name;
    std::vector<Arg> args;
    const char* text;
    bool null;
  } rows[] = {
      {"Fill", {s("ab"), l(5)}, "ababa", false},
      {"Fill", {s(""), l(5)}, "", false},
      {"Fill", {s("x"), l(3)}, "xxx", false},
      {"Fill", {s("abc"), l(-2)}, "", false},
      {"Fill", {null(OT_TYPE_STRING), l(3)}, "", true},
      {"Left", {s("abcdef"), l(2)}, "ab", false},
      {"Left", {s("abc"), l(5)}, "abc", false},
      {"Left", {s("abc"), l(-1)}, "", false},
      {"Left", {s("abc"), null(OT_TYPE_LONG)}, "", true},
      {"Right", {s("abc"), l(5)}, "abc", false},
      {"Right", {s("abcdef"), l(2)}, "ef", false},
      {"Right", {s("abc"), l(-1)}, "", false},
      {"Mid", {s("abcdef"), l(0), l(2)}, "ab", false},
      {"Mid", {s("abcdef"), l(1), l(2)}, "ab", false},
      {"Mid", {s("abcdef"), l(3)}, "cdef", false},
      {"Mid", {s("abcdef"), l(7)}, "", false},
      {"Mid", {s("abcdef"), l(2), l(-1)}, "", false},
      {"Mid", {s("abcdef"), l(5), l(10)}, "ef", false},
      {"Mid", {s("abcdef"), null(OT_TYPE_LONG), l(2)}, "", true},
      {"Replace", {s("abcdef"), l(3), l(100), s("X")}, "abX", false},
      {"Replace", {s("abcdef"), l(0), l(0), s("X")}, "Xabcdef", false},
      {"Replace", {s("abcdef"), l(9), l(1), s("X")}, "abcdefX", false},
      {"Replace", {s("abcdef"), l(2), l(2), s("")}, "adef", false},
      {"Replace", {s("abc"), l(1), l(1), null(OT_TYPE_STRING)}, "", true},
      {"Trim", {s("  a\tb \t  ")}, "a\tb \t", false},
      {"Trim", {s("\t a \t")}, "\t a \t", false},
      {"LeftTrim", {s("  a  ")}, "a  ", false},
      {"RightTrim", {s("  a  ")}, "  a", false},
      {"Trim", {null(OT_TYPE_STRING)}, "", true},
      {"Upper", {s("aBc1")}, "ABC1", false},
      {"Lower", {s("aBc1")}, "abc1", false},
      {"Upper", {null(OT_TYPE_STRING)}, "", true},
      {"Space", {l(3)}, "   ", false},
      {"Space", {l(-3)}, "", false},
      {"Space", {null(OT_TYPE_LONG)}, "", true},
  };
  // Positions count from 1, and a start of 0 acts like 1: Mid of abcdef from 0 for 2 gives ab.
  // Counts past the end are cut, so Replace at 3 for 100 gives abX, and a start beyond the end
  // appends. Fill repeats its text and cuts the last copy, so ab to length 5 is ababa. The trims
  // remove spaces but leave tabs.
  for (Row& row : rows) {
    Answer a = call(row.name, row.args);
    text_is(a, row.text, row.null, row.name);
    EXPECT_EQ(a.errors, 0) << row.name;
  }
}

// Counts beyond what a text holds raise 516 and give the empty text, also
// when the error is answered "stop"; nothing of the huge size is made.
TEST_F(Strings, OversizedCountsRaise516) {
  for (int16_t answer : {1, 0}) {
    // 60001 is the first size that Space refuses; 60000 is accepted below. The answer is empty but
    // not null, and the handler still returns 1 when the error is answered 0.
    Answer a = call("Space", {l(60001)}, answer);
    text_is(a, "", false, "Space 60001");
    EXPECT_EQ(a.errors, 1);
    EXPECT_EQ(a.error, 516);
    // Fill has a higher limit than Space: 65535 is refused and 65534 is the largest size accepted
    // here.
    a = call("Fill", {s("a"), l(65535)}, answer);
    text_is(a, "", false, "Fill 65535");
    EXPECT_EQ(a.error, 516);
    a = call("Fill", {s("ab"), l(0x7FFFFFFF)}, answer);
    EXPECT_EQ(a.error, 516);
  }
  Answer big = call("Space", {l(60000)});
  EXPECT_EQ(big.errors, 0);
  EXPECT_EQ(big.text, std::string(60000, ' '));
  big = call("Fill", {s("ab"), l(65534)});
  EXPECT_EQ(big.errors, 0);
  EXPECT_EQ(big.text.size(), 65534u);
  // The length is even, so the text ends on a whole copy of ab, and the last four characters start
  // at 65530.
  EXPECT_EQ(big.text.substr(65530), "abab");
}

TEST_F(Strings, AnswersNumbersOfTexts) {
  struct Row {
    const char* name;
    std::vector<Arg> args;
    uint16_t type;
    int32_t value;
    bool null;
  } rows[] = {
      {"Asc", {s("A")}, OT_TYPE_INT, 65, false},
      {"Asc", {s("\xE9")}, OT_TYPE_INT, 0xE9, false},
      {"Asc", {s("")}, OT_TYPE_INT, 0, false},
      {"Asc", {null(OT_TYPE_STRING)}, OT_TYPE_INT, -1, true},
      {"Len", {s("abcd")}, OT_TYPE_LONG, 4, false},
      {"Len", {blob(std::string("a\0b", 3))}, OT_TYPE_LONG, 3, false},
      {"Len", {null(OT_TYPE_STRING)}, OT_TYPE_LONG, 0, true},
      {"Pos", {s("abcabc"), s("bc")}, OT_TYPE_LONG, 2, false},
      {"Pos", {s("abcabc"), s("bc"), l(3)}, OT_TYPE_LONG, 5, false},
      {"Pos", {s("abcabc"), s("bc"), l(7)}, OT_TYPE_LONG, 0, false},
      {"Pos", {s("abcabc"), s("bc"), l(60001)}, OT_TYPE_LONG, 0, false},
      {"Pos", {s("abcabc"), s("bc"), l(0)}, OT_TYPE_LONG, 0, false},
      {"Pos", {s("abcabc"), s("BC")}, OT_TYPE_LONG, 0, false},
      {"Pos", {s("abcabc"), s("")}, OT_TYPE_LONG, 0, false},
      {"Pos", {s("abc"), null(OT_TYPE_STRING)}, OT_TYPE_LONG, 0, true},
      {"Char", {s("xy")}, OT_TYPE_CHAR, 'x', false},
      {"Char", {blob("")}, OT_TYPE_CHAR, 0, false},
      {"Char", {blob("q")}, OT_TYPE_CHAR, 'q', false},
      {"Char", {i(66)}, OT_TYPE_CHAR, 'B', false},
      {"Char", {null(OT_TYPE_INT)}, OT_TYPE_CHAR, 0, true},
  };
  // Asc reads its character as unsigned, so \xE9 gives 233 and not a negative number. Pos answers
  // from the start of the whole text even when the search begins later: bc in abcabc from 3 is
  // found at 5. Len of a blob counts the bytes after a zero as well.
  for (Row& row : rows) {
    Answer a = call(row.name, row.args);
    EXPECT_EQ(a.handler, 1) << row.name;
    EXPECT_EQ(a.type, row.type) << row.name;
    // Long answers carry 0x1C80 and the 16-bit types 0x0480; null adds the same bit to either.
    uint16_t flags = row.type == OT_TYPE_LONG ? 0x1C80 : 0x0480;
    EXPECT_EQ(a.flags, flags | (row.null ? 0x0100 : 0)) << row.name;
    // Only a long fills 32 bits, so the other types are read through i16.
    EXPECT_EQ(row.type == OT_TYPE_LONG ? a.i32() : a.i16(), row.value) << row.name;
  }
}

TEST_F(Strings, MatchesPatterns) {
  struct Row {
    const char* text;
    const char* pattern;
    bool found;
  } rows[] = {
      {"abc", "b", true},     {"abc", "^b", false},  {"abc", "c$", true},  {"abc", "a.c", true},
      {"abc", "[x-z]", false}, {"a1", "[0-9]+", true}, {"", "a", false},    {"abc", "", false},
      {"abc", "*a", false},   {"abc", "[abc", false}, {"a+b", "a\\+b", true},
  };
  // An empty pattern and the malformed ones, a leading star and an unclosed set, answer a plain
  // false rather than null.
  for (const Row& row : rows) {
    Answer a = call("Match", {s(row.text), s(row.pattern)});
    EXPECT_EQ(a.type, OT_TYPE_BOOLEAN);
    EXPECT_EQ(a.flags, 0x0480) << row.text << " " << row.pattern;
    EXPECT_EQ(a.i16(), row.found ? 1 : 0) << row.text << " " << row.pattern;
  }
  // A long pattern needs a program larger than twice its length.
  std::string many;
  // 200 sets make a pattern of 800 characters, and since each set takes one letter, all 200
  // letters of the text are needed for a match.
  for (int k = 0; k < 200; ++k) many += "[ab]";
  Answer a = call("Match", {s(std::string(200, 'a').c_str()), s(many.c_str())});
  EXPECT_EQ(a.i16(), 1);
  a = call("Match", {null(OT_TYPE_STRING), s("a")});
  EXPECT_EQ(a.flags, 0x0580);
  EXPECT_EQ(a.i16(), 0);
}

}  // namespace
