// The parameter formatter of the engine's messages.
#include "engine/base/olangfmt.h"

#include <string>

#include <gtest/gtest.h>

#include "win16/testhooks.h"

namespace {

// The log of shown boxes outlives a test, so it is emptied before each one. The helpers below then
// see just the boxes that the test itself caused.
class LangFormatTest : public ::testing::Test {
 protected:
  void SetUp() override { w16::msgbox_clear_log(); }
  // The texts of the assertion boxes shown, first lines only.
  std::vector<std::string> boxes() {
    // A box text without a newline is kept whole, because find then gives npos.
    std::vector<std::string> out;
    for (const auto& b : w16::msgbox_log()) out.push_back(b.text.substr(0, b.text.find('\n')));
    return out;
  }
  // size must not exceed the 256 bytes of out. Every call also checks that the returned count is
  // the length without the terminator.
  std::string format(const char* tmpl, std::initializer_list<LangParam> params, int16_t size = 256) {
    char out[256];
    int16_t n = lang_format(out, size, tmpl, params.begin(), (uint16_t)params.size());
    EXPECT_EQ(n, (int16_t)strlen(out));
    return out;
  }
};

TEST_F(LangFormatTest, EveryTypeMarkerShowsItsParameter) {
  EXPECT_EQ(format("%1!s!|%2!d!|%3!c!|%4!u!|%5!ld!|%6!lu!|%7.",
                   {lang_s("txt"), lang_d(-5), lang_c('Q'), lang_u(65535), lang_ld(-70000),
                    lang_lu(4000000000u), lang_s("plain")}),
            "txt|-5|Q|65535|-70000|4000000000|plain.");
  // A number marker shows the value in its own width and sign.
  EXPECT_EQ(format("%1!d! %2!u! %3!lu!", {lang_ld(70000), lang_d(-1), lang_ld(-1)}), "4464 65535 4294967295");
  // A number shown through another number marker is no mismatch: 70000 through !d! keeps its low
  // 16 bits, 70000 - 65536 = 4464, and no box appears.
  EXPECT_TRUE(boxes().empty());
}

TEST_F(LangFormatTest, ParametersGoByNumberNotByPlace) {
  EXPECT_EQ(format("%2!d! then %1!ld!", {lang_ld(100000), lang_d(7)}), "7 then 100000");
  // The first !s has no closing exclamation mark before the next percent sign, so it stays as
  // literal text behind the x.
  EXPECT_EQ(format("%1!s%1!s!", {lang_s("x")}), "x!sx");  // without a type marker: a text
}

TEST_F(LangFormatTest, PercentSignsOfTheTemplateOnly) {
  // A lone percent sign at the end of the template is dropped.
  EXPECT_EQ(format("50%% done%nnext%", {}), "50% done\nnext");
  // A substituted text is copied as it stands.
  EXPECT_EQ(format("[%1!s!]", {lang_s("100%n %% %1!s!")}), "[100%n %% %1!s!]");
  // The pair %% is consumed first, so 1!s! is plain text and the parameter is not used.
  EXPECT_EQ(format("%%1!s!", {lang_s("x")}), "%1!s!");
}

TEST_F(LangFormatTest, ResultsAreCutToTheDestination) {
  // The size counts the terminator: 6 leaves five characters, and 1 leaves the empty text.
  EXPECT_EQ(format("abcdefgh", {}, 6), "abcde");
  EXPECT_EQ(format("%1!s!xyz", {lang_s("abcdefgh")}, 4), "abc");
  EXPECT_EQ(format("x", {}, 1), "");
}

TEST_F(LangFormatTest, MisuseShowsAnAssertionBoxAndGoesOn) {
  // A parameter that no specifier names raises the box, yet the third one is still substituted.
  EXPECT_EQ(format("%1!s! %3!s!", {lang_s("a"), lang_s("b"), lang_s("c")}), "a c");
  EXPECT_EQ(boxes(), std::vector<std::string>{"Parameter specifiers missing in string"});
  auto log = w16::msgbox_log();
  EXPECT_EQ(log[0].caption, "Assertion Failure");
  EXPECT_NE(log[0].text.find("olangfmt"), std::string::npos);
  EXPECT_NE(log[0].text.find("at line #199.\nContinue?"), std::string::npos);
  w16::msgbox_clear_log();

  // The opposite case, a specifier without a parameter, raises the same box and puts in nothing.
  EXPECT_EQ(format("%1!s! %2!s!", {lang_s("a")}), "a ");
  EXPECT_EQ(boxes(), std::vector<std::string>{"Parameter specifiers missing in string"});
  w16::msgbox_clear_log();

  EXPECT_EQ(format("%1!s!/%2!d!", {lang_d(5), lang_s("x")}), "5/x");  // read as what they are
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Parameter type mismatch", "Parameter type mismatch"}));
  w16::msgbox_clear_log();

  EXPECT_EQ(format("<%1!s!>", {lang_s(nullptr)}), "<>");
  EXPECT_EQ(boxes(), std::vector<std::string>{"Invalid string ptr"});
  w16::msgbox_clear_log();

  char out[8] = "junk";
  // A null template still empties a usable destination; "junk" must be gone.
  EXPECT_EQ(lang_format(out, 8, nullptr, nullptr, 0), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(lang_format(out, 0, "x", nullptr, 0), 0);
  EXPECT_EQ(lang_format(nullptr, 8, "x", nullptr, 0), 0);
  EXPECT_EQ(boxes().size(), 3u);
}

TEST_F(LangFormatTest, ArraysOfTexts) {
  const char* texts[] = {"one", "two"};
  char out[64];
  // The count is 3 + 5 + 3 = 11; %2 without a marker is a text here too.
  EXPECT_EQ(lang_format_array(out, sizeof out, "%2 and %1!s!", texts, 2), 11);
  EXPECT_STREQ(out, "two and one");
  // Array entries are texts, so a number marker raises a box but the text is still put in.
  lang_format_array(out, sizeof out, "%1!d!", texts, 1);
  EXPECT_STREQ(out, "one");
  ASSERT_EQ(w16::msgbox_log().size(), 1u);
  EXPECT_NE(w16::msgbox_log()[0].text.find("at line #470."), std::string::npos);
}

TEST_F(LangFormatTest, BackslashNSequencesBecomeNewlines) {
  // The text is rewritten in place and needs a writable array. Each backslash and n become one
  // character, the result counts the replacements, and the backslash before x stays.
  char text[] = "line\\none\\n\\x";
  EXPECT_EQ(lang_expand_newlines(text), 2);
  EXPECT_STREQ(text, "line\none\n\\x");
}

}  // namespace
