/*
 * Feeds short texts to the token scanner and compares the kinds, texts and positions it reports. A
 * fixture gives each test its own storage context, pool and scanner. Tests either scan a whole
 * text into a list of kind and text pairs, or open it and call the scanner step by step. Token
 * values belong to the test once returned and must be freed or pushed back, because the teardown
 * counts the blocks still alive.
 */
#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kvtest.h"
#include "kvutil/kvstg.h"
#include "kvutil/shtoken.h"

namespace {

using Token = std::pair<int, std::string>;
using Tokens = std::vector<Token>;

class ShTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = KVSTG_BEGIN(0);
    ASSERT_NE(ctx, nullptr);
    pool = KVSTG_NEW_POOL(ctx);
  }
  void TearDown() override {
    SHTOKENEND(s);
    // Counted after the scanner has ended and before the context goes, so a token value that a
    // test forgot to free fails here.
    EXPECT_EQ(ctx->live_blocks, 0);
    KVSTG_END(ctx);
  }
  void open(const std::string& text, bool period_ends_word = false) {
    // Ends the scanner of an earlier open, so one test can scan many texts; on the first call s is
    // still null.
    SHTOKENEND(s);
    s = SHTOKENINIT(ctx, pool, text.c_str());
    s->period_ends_word = period_ends_word;
  }
  // Takes over a non-null value. The text lies inside the block, so it is copied before the block
  // is freed.
  std::string take(ShTokenValue* v) {
    EXPECT_EQ(v->refs, 1);
    std::string text = v->text;
    KVSTG_FREE(ctx, v);
    return text;
  }
  // The next token, whatever its kind (asked for kind by kind).
  Token next() {
    // Asking for the wrong kind leaves the token pending, so the kinds can be tried in turn: "("
    // is refused for 0 to 7 and handed over at 8.
    for (int16_t kind = 0; kind <= SHTOKEN_ERROR; kind++)
      if (ShTokenValue* v = SHTOKEN(s, kind)) return {kind, take(v)};
    ADD_FAILURE() << "no kind matched";
    return {-1, ""};
  }
  // Every token up to and without the end of the text.
  Tokens all() {
    Tokens out;
    // The size limit stops the loop if next() keeps failing, since its -1 is never the end kind.
    for (Token t = next(); t.first != SHTOKEN_END && out.size() < 100000; t = next())
      out.push_back(t);
    return out;
  }
  // The scanner stays open afterwards, so a test can still look at its fields.
  Tokens scan(const std::string& text, bool period_ends_word = false) {
    open(text, period_ends_word);
    return all();
  }
  StgContext* ctx = nullptr;
  StgPoolId pool = 0;
  ShTokenScanner* s = nullptr;
};

constexpr int W = SHTOKEN_WORD, OP = SHTOKEN_OPERATOR, I = SHTOKEN_INTEGER, R = SHTOKEN_REAL,
              STR = SHTOKEN_STRING, ERR = SHTOKEN_ERROR;

TEST_F(ShTokenTest, KindsOfTokens) {
  struct Case {
    const char* text;
    Tokens want;
  };
  // An exponent needs digits: "7e x" gives 7, e and x. A minus joins the operator run, not the
  // number. A date of the right shape but with no such day is one error token, while "1995-2-28"
  // breaks off at "1995-2" and scanning resumes at the next minus. In strings ~h41, ~o101 and ~065
  // are all "A"; codes of zero or above 255, such as ~299, make the string an error.
  const Case cases[] = {
      {"x.y a.1", {{W, "x.y"}, {W, "a.1"}}},
      {"abc_1#$ Z9", {{W, "abc_1#$"}, {W, "Z9"}}},
      {"12 3.5 .5 1e5 2E-3 4e+1 7. 7e x", {{I, "12"}, {R, "3.5"}, {R, ".5"}, {R, "1e5"},
        {R, "2E-3"}, {R, "4e+1"}, {R, "7."}, {I, "7"}, {W, "e"}, {W, "x"}}},
      {"a<=b", {{W, "a"}, {OP, "<="}, {W, "b"}}},
      {"x=-1", {{W, "x"}, {OP, "=-"}, {I, "1"}}},
      {"f(a,b)", {{W, "f"}, {8, "("}, {W, "a"}, {OP, ","}, {W, "b"}, {9, ")"}}},
      {",,=:", {{OP, ","}, {OP, ",=:"}}},  // a comma ends a run but may start one
      {"{`}:.", {{12, "{"}, {2, "`"}, {13, "}"}, {7, ":"}, {6, "."}}},
      {"_a", {{OP, "_"}, {W, "a"}}},
      {"#12 # #=", {{14, "12"}, {OP, "#"}, {OP, "#="}}},
      {"+/* c\n */-// d\n*", {{OP, "+"}, {OP, "-"}, {OP, "*"}}},
      {"a/b", {{W, "a"}, {OP, "/"}, {W, "b"}}},
      {" \t\r\n", {}},
      // dates and times
      {"1995-02-28", {{15, "1995-02-28"}}},
      {"1995-02-28 10:20:30", {{17, "1995-02-28 10:20:30"}}},
      {"1995-02-28 10:20:30.25 1995-02-28 10:20:30:5",
       {{17, "1995-02-28 10:20:30.25"}, {17, "1995-02-28 10:20:30:5"}}},
      {"1995-02-28 1", {{15, "1995-02-28"}, {I, "1"}}},
      {"1:02:03 10:20:30.5 23:59:59.", {{16, "1:02:03"}, {16, "10:20:30.5"},
        {16, "23:59:59"}, {6, "."}}},
      {"1995-02-30", {{ERR, "1995-02-30"}}},
      {"10:20 x", {{ERR, "10:20"}, {W, "x"}}},
      {"100:00:00", {{ERR, "100:00:00"}}},
      {"24:00:00", {{ERR, "24:00:00"}}},
      {"1995-2-28", {{ERR, "1995-2"}, {OP, "-"}, {I, "28"}}},
      {"1995-02-288", {{ERR, "1995-02-288"}}},
      {"1995-02-28 10:2:30", {{ERR, "1995-02-28 10:2"}, {7, ":"}, {I, "30"}}},
      {"12345-01-01", {{I, "12345"}, {OP, "-"}, {I, "01"}, {OP, "-"}, {I, "01"}}},
      // strings
      {"\"a~tb\" 'it~'s'", {{STR, "a\tb"}, {STR, "it's"}}},
      {"\"~~~a~b~f~n~r~t~v~?~\"~'~\\\"",
       {{STR, std::string("~\a\b\f\n\r\t\v?\"'\\")}}},
      {"'~h41~H4a~o101~O102~065~x~5'", {{STR, "AJABA~x~5"}}},
      {"'line\nbreak' \"\"", {{STR, "line\nbreak"}, {STR, ""}}},
      {"\"a~h4\" x", {{ERR, "a"}, {W, "x"}}},
      {"\"~000\" \"~h00\" \"~o777\" \"~299\" \"~1\"", {{ERR, ""}, {ERR, ""}, {ERR, ""},
        {ERR, ""}, {ERR, ""}}},
      {"\"abc", {{ERR, "abc"}}},
      {"'abc~", {{ERR, "abc"}}},
      {"a /* open", {{W, "a"}, {ERR, "/*"}}},
      {"#define X", {{ERR, "#define"}, {W, "X"}}},
      {"#include", {{ERR, "#include"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(scan(c.text), c.want) << c.text;
}

TEST_F(ShTokenTest, PeriodFlagSplitsWords) {
  EXPECT_EQ(scan("x.y", true), (Tokens{{W, "x"}, {6, "."}, {W, "y"}}));
  // The period no longer belongs to the word, but with a digit after it, it starts a real number.
  EXPECT_EQ(scan("x.1", true), (Tokens{{W, "x"}, {R, ".1"}}));
}

TEST_F(ShTokenTest, EndOfTextComesAgain) {
  open("");
  for (int i = 0; i < 3; i++) EXPECT_EQ(take(SHTOKEN(s, SHTOKEN_END)), "");
  EXPECT_EQ(SHTOKEN(s, SHTOKEN_WORD), nullptr);
  // Ended by hand because s is assigned directly below; otherwise the old scanner would be lost. A
  // null text then reads as an empty one.
  SHTOKENEND(s);
  s = SHTOKENINIT(ctx, pool, nullptr);
  EXPECT_EQ(SHTOKENCHECK(s, SHTOKEN_END), 1);
}

TEST_F(ShTokenTest, WrongKindLeavesTheToken) {
  open("name 12");
  EXPECT_EQ(SHTOKEN(s, SHTOKEN_INTEGER), nullptr);
  EXPECT_EQ(SHTOKEN(s, SHTOKEN_REST), nullptr);  // a token is pending
  EXPECT_EQ(SHTOKENCHECK(s, SHTOKEN_STRING), 0);
  EXPECT_EQ(take(SHTOKEN(s, SHTOKEN_WORD)), "name");
  // A check that matches uses the token up without returning a value to free, so the next one is
  // the end.
  EXPECT_EQ(SHTOKENCHECK(s, SHTOKEN_INTEGER), 1);
  EXPECT_EQ(SHTOKENCHECK(s, SHTOKEN_ANY), 1);  // the end of the text
  EXPECT_EQ(SHTOKENCHECK(s, SHTOKEN_ANY), 1);
}

TEST_F(ShTokenTest, RestOfTheText) {
  open("a  b \"c\nd");
  EXPECT_EQ(SHTOKENCHECK(s, SHTOKEN_WORD), 1);
  // The rest comes back unscanned, with its leading blanks and the unclosed quote.
  EXPECT_EQ(take(SHTOKEN(s, SHTOKEN_REST)), "  b \"c\nd");
  EXPECT_EQ(SHTOKENLINE(s), 2);
  EXPECT_EQ(SHTOKENCOLUMN(s), 1);
  EXPECT_EQ(take(SHTOKEN(s, SHTOKEN_REST)), "");
  EXPECT_EQ(SHTOKENCHECK(s, SHTOKEN_END), 1);
}

TEST_F(ShTokenTest, PushBackHoldsFiveAndRefusesTheSixth) {
  open("tail");
  ShTokenValue* v[6];
  for (int i = 0; i < 6; i++) {
    // Four bytes ahead of the text, then one digit and its terminating zero.
    v[i] = (ShTokenValue*)KVSTG_ALLOC(ctx, 4 + 2, pool);
    v[i]->refs = 1;
    char text[2] = {(char)('0' + i), 0};
    memcpy(v[i]->text, text, 2);
  }
  // Each accepted value now belongs to the scanner.
  for (int i = 0; i < 5; i++) EXPECT_EQ(SHTOKENREJECT(s, v[i], SHTOKEN_INTEGER), 1);
  EXPECT_EQ(SHTOKENREJECT(s, v[5], SHTOKEN_INTEGER), 0);
  EXPECT_EQ(SHTOKENREJECT(s, nullptr, SHTOKEN_WORD), 0);
  EXPECT_EQ(v[5]->refs, 1);  // still the caller's
  KVSTG_FREE(ctx, v[5]);
  // The last one pushed comes back first, 4 down to 0, and all of them before the unread text.
  for (int i = 4; i >= 0; i--) EXPECT_EQ(next(), Token(I, std::string(1, (char)('0' + i))));
  EXPECT_EQ(next(), Token(W, "tail"));
  // A token read and pushed back again comes back; END releases what is left.
  ShTokenValue* end = SHTOKEN(s, SHTOKEN_END);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(SHTOKENREJECT(s, end, SHTOKEN_END), 1);
  ShTokenValue* extra = (ShTokenValue*)KVSTG_ALLOC(ctx, 5, pool);
  extra->refs = 1;
  extra->text[0] = 0;
  // Two values are left pushed back here on purpose; the block count in TearDown shows whether
  // both were released.
  EXPECT_EQ(SHTOKENREJECT(s, extra, SHTOKEN_WORD), 1);
}

TEST_F(ShTokenTest, LinesAndColumns) {
  open("ab\n  cd /* x\n\n */ e");
  EXPECT_EQ(SHTOKENLINE(s), 1);
  EXPECT_EQ(SHTOKENCOLUMN(s), 0);
  EXPECT_STREQ(SHTOKENFILE(s), "");
  EXPECT_EQ(SHTOKENCHECK(s, SHTOKEN_WORD), 1);
  EXPECT_EQ(SHTOKENLINE(s), 1);
  EXPECT_EQ(SHTOKENCOLUMN(s), 2);
  EXPECT_EQ(SHTOKENCHECK(s, SHTOKEN_WORD), 1);
  EXPECT_EQ(SHTOKENLINE(s), 2);
  EXPECT_EQ(SHTOKENCOLUMN(s), 4);
  EXPECT_EQ(SHTOKENCHECK(s, SHTOKEN_WORD), 1);
  EXPECT_EQ(SHTOKENLINE(s), 4);
  EXPECT_EQ(SHTOKENCOLUMN(s), 5);
}

TEST_F(ShTokenTest, TokenBufferGrowsToItsLimit) {
  // The largest token that fits, then one character more.
  const size_t most = SHTOKEN_BUFFER_MAX - 1;
  std::string word(most, 'w');
  EXPECT_EQ(scan(word + " x"), (Tokens{{W, word}, {W, "x"}}));
  EXPECT_EQ(s->capacity, SHTOKEN_BUFFER_MAX);
  // Two characters too many: the error token keeps what fits, the rest of the word is skipped and
  // x follows.
  Tokens t = scan(word + "ww x");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], Token(ERR, word));
  EXPECT_EQ(t[1], Token(W, "x"));
  // An overlong string is likewise skipped through its closing quote, so 1 is read as a number.
  t = scan("'" + std::string(70000, 's') + "'" + " 1");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].first, ERR);
  EXPECT_EQ(t[1], Token(I, "1"));
}

TEST_F(ShTokenTest, IncludeNamesASourceWithNoTextOfItsOwn) {
  // Nothing is read from the name: the directive yields no token and reading
  // goes on in the including text, on the line after it.
  open("a\n#include  C:\\SRC\\COMMON.INC b\nc");
  EXPECT_EQ(take(SHTOKEN(s, SHTOKEN_WORD)), "a");
  // The name ends at the blank, so b on the same line is the next token.
  EXPECT_EQ(take(SHTOKEN(s, SHTOKEN_WORD)), "b");
  EXPECT_STREQ(SHTOKENFILE(s), "");
  EXPECT_EQ(SHTOKENLINE(s), 2);
  EXPECT_EQ(s->depth, 0);
  EXPECT_EQ(all(), (Tokens{{W, "c"}}));
  EXPECT_EQ(scan("#include name"), (Tokens{}));
  EXPECT_EQ(scan("#include \"quoted\" x"), (Tokens{{W, "x"}}));
  // The name must stand on the directive's own line; x after the break is an ordinary word.
  EXPECT_EQ(scan("#include\nx"), (Tokens{{ERR, "#include"}, {W, "x"}}));
  EXPECT_EQ(scan("#define x"), (Tokens{{ERR, "#define"}, {W, "x"}}));
}

}  // namespace
