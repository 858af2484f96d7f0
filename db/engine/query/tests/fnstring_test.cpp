// The string functions over short and long texts.
#include "engine/values/fnstring.h"
#include "fntest.h"

namespace {

// Builds calls to the string built-ins over hand-made argument values, evaluates them and compares
// the results as text. Each call is bound through a signature list, so the tests cover the choice
// of result type and declared size as well as the computed bytes. Texts change their stored form
// at 255 bytes, and so many checks come in a short and a long variant. Where just the type or size
// matters, the node is bound with call() and not evaluated.
class StringFunctions : public fnt::FunctionTest {};

// Steps 7 letters at a time, giving a, h, o, v, c and so on. As 7 and 26 share no factor, 26
// neighbouring letters all differ, and a cut that is off by one byte shows up in the comparison.
std::string pattern_text(size_t n) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; i++) s[i] = (char)('a' + (i * 7) % 26);
  return s;
}

TEST_F(StringFunctions, StringJoinsAndSkipsNulls) {
  Value* one = txt("1", TYPE_LONG_VARCHAR);
  Value* x = txt("x", TYPE_LONG_VARCHAR);
  Value* s = eval(sig_string, {one, null_of(TYPE_LONG_VARCHAR), x});
  EXPECT_EQ(show(s), "1x");
  EXPECT_EQ(show(eval(sig_string, {null_of(TYPE_LONG_VARCHAR)})), "");
  EXPECT_FALSE(eval(sig_string, {null_of(TYPE_LONG_VARCHAR)})->state & VAL_NULL);
  // Declared sizes add up; beyond 32766 the type stays long.
  Value* a = leaf(TYPE_LONG_VARCHAR, 20000);
  fstr_set(a, "a");
  Value* b = leaf(TYPE_LONG_VARCHAR, 20000);
  fstr_set(b, "b");
  // The sizes add to 40000, which is past the limit, so the declared size is held at 32767.
  // Binding alone settles this.
  Value* big = call(sig_string, {a, b});
  EXPECT_EQ(big->size, 32767);
  EXPECT_EQ(big->type->code, TYPE_LONG_VARCHAR);
  Value* small = call(sig_string, {txt("ab", TYPE_VARCHAR), txt("cd", TYPE_VARCHAR)});
  EXPECT_EQ(small->type->code, TYPE_VARCHAR);
  // txt() declares every varchar as 254 bytes whatever it holds, hence 254 + 254 = 508 for two
  // texts of two bytes.
  EXPECT_EQ(small->size, 508);
  // A long result.
  std::string l = pattern_text(700);
  EXPECT_EQ(show(eval(sig_string, {txt(l, TYPE_LONG_VARCHAR), txt("!", TYPE_LONG_VARCHAR)})), l + "!");
}

TEST_F(StringFunctions, LeftRightSubstrAndLengthOverLongTexts) {
  std::string t = pattern_text(300);
  Value* left = eval(sig_left, {txt(t), i32(280)});
  EXPECT_EQ(show(left), t.substr(0, 280));
  // 280 bytes are still too many for the short form, so the cut text must itself begin with the
  // long marker.
  EXPECT_EQ(left->d.data[0], TYPE_LONG_MARKER);
  EXPECT_EQ(show(eval(sig_right, {txt(t), i32(290)})), t.substr(10));
  // A negative count gives an empty text, not NULL; a count past the end gives the whole text.
  EXPECT_EQ(show(eval(sig_left, {txt("abc"), i32(-1)})), "");
  EXPECT_EQ(show(eval(sig_left, {txt("abc"), i32(10)})), "abc");
  EXPECT_EQ(show(eval(sig_right, {txt("abc"), i32(2)})), "bc");
  EXPECT_EQ(show(eval(sig_length, {txt(t, TYPE_LONG_VARCHAR)})), "300");
  EXPECT_EQ(show(eval(sig_length, {txt("")})), "0");
  EXPECT_EQ(show(eval(sig_substr, {txt("abcdef", TYPE_LONG_VARCHAR), i32(2), i32(3)})), "bcd");
  // A negative start counts from the end: -3 in "abcdef" is the d.
  EXPECT_EQ(show(eval(sig_substr, {txt("abcdef", TYPE_LONG_VARCHAR), i32(-3), i32(2)})), "de");
  // Starts are one-based, so 250 is offset 249 here. The 20 bytes run across offset 255.
  EXPECT_EQ(show(eval(sig_substr, {txt(t, TYPE_LONG_VARCHAR), i32(250), i32(20)})), t.substr(249, 20));
  // substr on a varchar matches the long varchar signature exactly and
  // takes the argument's own type and size.
  Value* v = leaf(TYPE_VARCHAR, 40);
  fstr_set(v, "hello");
  Value* s = call(sig_substr, {v, i32(2)});
  EXPECT_EQ(s->type->code, TYPE_VARCHAR);
  EXPECT_EQ(s->size, 40);
}

TEST_F(StringFunctions, TrimmingAndCase) {
  EXPECT_EQ(show(eval(sig_trim, {txt("\t \n\r ")})), "");
  EXPECT_EQ(show(eval(sig_ltrim, {txt("  a b  ")})), "a b  ");
  EXPECT_EQ(show(eval(sig_rtrim, {txt("  a b \t")})), "  a b");
  // Vertical tab and form feed are trimmed too, while the blank inside stays.
  EXPECT_EQ(show(eval(sig_trim, {txt("\va b\f")})), "a b");
  EXPECT_EQ(show(eval(sig_trim, {txt("")})), "");
  std::string t = "  " + pattern_text(400) + "   ";
  EXPECT_EQ(show(eval(sig_trim, {txt(t)})), t.substr(2, 400));
  // The byte 0xE9 lies outside ASCII and must come through unchanged.
  EXPECT_EQ(show(eval(sig_ucase, {txt("abC1\xE9")})), "ABC1\xE9");
  EXPECT_EQ(show(eval(sig_lcase, {txt("ABc1")})), "abc1");
  std::string upper = pattern_text(500);
  for (char& c : upper) c = (char)toupper(c);
  EXPECT_EQ(show(eval(sig_lcase, {txt(upper)})), pattern_text(500));
}

TEST_F(StringFunctions, RepeatInsertAndTheirLimits) {
  EXPECT_EQ(show(eval(sig_repeat, {txt("ab", TYPE_LONG_VARCHAR), i32(3)})), "ababab");
  EXPECT_EQ(show(eval(sig_repeat, {txt("ab", TYPE_LONG_VARCHAR), i32(0)})), "");
  EXPECT_EQ(show(eval(sig_repeat, {txt("", TYPE_LONG_VARCHAR), i32(5)})), "");
  EXPECT_EQ(show(eval(sig_repeat, {null_of(TYPE_LONG_VARCHAR), i32(5)})), "NULL");
  std::string r = show(eval(sig_repeat, {txt("xyz", TYPE_LONG_VARCHAR), i32(200)}));
  EXPECT_EQ(r.size(), 600u);
  EXPECT_EQ(r.substr(597), "xyz");
  // len x n beyond the long-value limit: 22003 and NULL, nothing built.
  err_set(0);
  // 4 x 0x40000000 is 2^32, which wraps to 0 in 32 bits, so a limit test on a 32-bit product would
  // let it pass.
  Value* huge = eval(sig_repeat, {txt(std::string(4, 'a'), TYPE_LONG_VARCHAR), i32(0x40000000)});
  EXPECT_EQ(show(huge), "NULL");
  char state[6];
  status_sqlstate(err_pending(), state);
  EXPECT_STREQ(state, "22003");
  err_set(0);
  // The number says how many bytes stay in front of the inserted text: 0 puts it first, 2 puts it
  // after "ab", and 9 is cut back to the length, which appends.
  EXPECT_EQ(show(eval(sig_insertstr, {i32(0), txt("abc", TYPE_LONG_VARCHAR), txt("x", TYPE_LONG_VARCHAR)})),
            "xabc");
  EXPECT_EQ(show(eval(sig_insertstr, {i32(2), txt("abc", TYPE_LONG_VARCHAR), txt("x", TYPE_LONG_VARCHAR)})),
            "abxc");
  EXPECT_EQ(show(eval(sig_insertstr, {i32(9), txt("abc", TYPE_LONG_VARCHAR), txt("x", TYPE_LONG_VARCHAR)})),
            "abcx");
  std::string t = pattern_text(260);
  EXPECT_EQ(show(eval(sig_insertstr, {i32(255), txt(t, TYPE_LONG_VARCHAR), txt("--", TYPE_LONG_VARCHAR)})),
            t.substr(0, 255) + "--" + t.substr(255));
}

TEST_F(StringFunctions, LocateCountsFromItsStart) {
  struct Case {
    const char* text;
    const char* pattern;
    int32_t start;  // 0: none given
    // Positions count from the start of the text even when the search begins later: "bc" in
    // "abcabc" from 3 is found at 5. In "aaab" the try at 1 fails on its third letter and the
    // search must resume at 2. Case is ignored, and a start of -5 acts like 1.
    const char* want;
  } cases[] = {{"abc", "bc", 0, "2"},   {"abc", "bc", 3, "0"},  {"abc", "", 0, "1"},     {"abcabc", "bc", 3, "5"},
               {"abcabc", "bc", 2, "2"}, {"abc", "abcd", 0, "0"}, {"abc", "a", -5, "1"}, {"xABc", "ab", 0, "2"},
               {"aaab", "aab", 1, "2"},  {"abcab", "ab", 4, "4"}, {"abcab", "ab", 5, "0"}};
  for (const Case& c : cases) {
    std::vector<Value*> args = {txt(c.text), txt(c.pattern)};
    if (c.start) args.push_back(i32(c.start));
    EXPECT_EQ(show(eval(sig_locate, args)), c.want) << c.text << " / " << c.pattern << " from " << c.start;
  }
  EXPECT_EQ(show(eval(sig_locate, {null_of(TYPE_VARCHAR), txt("a")})), "NULL");
  EXPECT_EQ(show(eval(sig_locate, {txt("abc"), null_of(TYPE_VARCHAR)})), "NULL");
  // A null start counts as none given, unlike a null text or pattern, which makes the result NULL.
  EXPECT_EQ(show(eval(sig_locate, {txt("abc"), txt("c"), null_of(TYPE_INT)})), "3");
  // A pattern of 255 bytes is refused with NULL, although the text is shorter and could not
  // contain it.
  EXPECT_EQ(show(eval(sig_locate, {txt("abc"), txt(std::string(255, 'a'))})), "NULL");
  std::string t = pattern_text(1000) + "needle";
  // No two neighbours in the pattern text are equal, so the "ee" of the needle cannot match before
  // position 1001.
  EXPECT_EQ(show(eval(sig_locate, {txt(t), txt("needle")})), "1001");
}

TEST_F(StringFunctions, CodesSoundexAndSimilarity) {
  EXPECT_EQ(show(eval(sig_ascii, {txt("A")})), "65");
  // The byte is read as unsigned; a signed char would give -1.
  EXPECT_EQ(show(eval(sig_ascii, {txt("\xFF")})), "255");
  EXPECT_EQ(show(eval(sig_ascii, {txt("")})), "0");
  EXPECT_EQ(show(eval(sig_char, {i16(65)})), "A");
  // char(0) is a text of one zero byte, not an empty one, which is why the length is checked.
  EXPECT_EQ(show(eval(sig_char, {i16(0)})).size(), 1u);
  EXPECT_EQ(show(eval(sig_char, {i16(256)})), "NULL");
  EXPECT_EQ(show(eval(sig_char, {i16(-1)})), "NULL");
  EXPECT_EQ(show(eval(sig_char, {null_of(TYPE_SMALLINT)})), "NULL");
  EXPECT_EQ(call(sig_char, {i16(1)})->size, 1);
  EXPECT_EQ(show(eval(sig_soundex, {txt("Robert")})), std::to_string((int16_t)coll_soundex("Robert", 6)));
  // Soundex gives both names the same code, since b and p fall into one consonant group.
  EXPECT_EQ(show(eval(sig_soundex, {txt("Robert")})), show(eval(sig_soundex, {txt("Rupert")})));
  EXPECT_EQ(show(eval(sig_similar, {txt("abc"), txt("abc")})), "100");
}

}  // namespace
