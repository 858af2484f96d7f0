// The scanner: tokens, names, numbers, quoted texts, comments and lines.
#include "engine/sql/scanner.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/sql/keywords.h"
#include "engine/sql/tests/sql_fixture.h"

namespace {

using sqltest::Scan;
using sqltest::scan;

class ScannerTest : public sqltest::EngineTest {};

std::vector<uint16_t> codes(const Scan& s) {
  std::vector<uint16_t> out;
  for (const auto& t : s.tokens) out.push_back(t.code);
  return out;
}

const char* name_text(uint32_t value) { return reinterpret_cast<const char*>(value); }
const NameNode* node_of(uint32_t value) { return reinterpret_cast<const NameNode*>(value); }

TEST_F(ScannerTest, TokenCodesOfWordsNumbersAndOperators) {
  struct Case {
    const char* text;
    std::vector<uint16_t> codes;
  } cases[] = {
      {"", {1, 0}},
      {"Select SELECT selects", {1, 256, 256, 136, 0}},
      {"a#1 a1 _x @v $d", {1, 136, 136, 136, 136, 136, 0}},
      {"1. .5 12 1e5 99999999 100000000", {1, 137, 137, 141, 137, 141, 137, 0}},
      {"= <> != ~= > < <= !> >= !< == ||", {1, 127, 128, 128, 128, 129, 130, 131, 131, 132, 132, 133, 142, 0}},
      {"( ) , ; * + - / . : | ! ~ [", {1, '(', ')', ',', ';', '*', '+', '-', '/', '.', ':', '|', '!', '~', '[', 0}},
      {"? :? :x1 :#x", {1, 139, 139, 140, ':', 136, 0}},
      // Bytes above 0x7F come back as a character no rule takes (their own
      // codes are the parser's token codes).
      {"\x80 \xff", {1, LEX_UNUSED_CHARACTER, LEX_UNUSED_CHARACTER, 0}},
      {"'it''s' \"a b\"", {1, 138, 136, 0}},
      {"'open", {1, '\'', 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(codes(scan(c.text)), c.codes) << c.text;
  EXPECT_EQ(codes(scan("", 'c')), (std::vector<uint16_t>{2, 0}));
  EXPECT_EQ(codes(scan("", 'e')), (std::vector<uint16_t>{3, 0}));
}

TEST_F(ScannerTest, NamesAreInternedPerKind) {
  Scan s = scan("abc \"abc\" 'abc' abc :abc");
  ASSERT_EQ(s.tokens.size(), 7u);
  // The identifier, the quoted name and the host variable share one text.
  EXPECT_EQ(s.tokens[1].value, s.tokens[2].value);
  EXPECT_EQ(s.tokens[1].value, s.tokens[4].value);
  EXPECT_EQ(s.tokens[1].value, s.tokens[5].value);
  EXPECT_STREQ(name_text(s.tokens[1].value), "abc");
  // The string literal is another node, used as its header.
  const NameNode* str = node_of(s.tokens[3].value);
  EXPECT_EQ(str->kind, NAME_KIND_STRING);
  EXPECT_STREQ(str->text, "abc");
  EXPECT_EQ(ptree_name_header(name_text(s.tokens[1].value))->kind, NAME_KIND_IDENTIFIER);
  // A keyword's value is its code.
  EXPECT_EQ(scan("from").tokens[1].value, 264u);
}

TEST_F(ScannerTest, QuotedTextsAndEscapes) {
  struct Case {
    const char* text;
    uint16_t code;
    std::string value;
  } cases[] = {
      {"'it''s'", 138, "it's"},
      {"\"a b\"", 136, "a b"},
      {"\"say \"\"hi\"\"\"", 136, "say \"hi\""},
      {"'a\\x41b'", 138, "aAb"},
      {"'a\\X4a'", 138, "aJ"},
      {"'a\\qb'", 138, "a\\qb"},
      {"'a\\nb'", 138, "a\nb"},
      {"'a\\\\b'", 138, "a\\b"},
      {"'\\x4'", 138, "\\x4"},
      {"'\\xg1'", 138, "\\xg1"},
      {"'\\x4g'", 138, "\\x4g"},
      {"'\\'", 138, "\\"},
  };
  for (const Case& c : cases) {
    Scan s = scan(c.text);
    ASSERT_EQ(s.tokens.size(), 3u) << c.text;
    EXPECT_EQ(s.tokens[1].code, c.code) << c.text;
    const char* text = c.code == 136 ? name_text(s.tokens[1].value) : node_of(s.tokens[1].value)->text;
    EXPECT_EQ(std::string(text), c.value) << c.text;
  }
}

TEST_F(ScannerTest, NulEscapeAndNulByteAreRefused) {
  for (std::string text : {std::string("'a\\x00b'"), std::string("\"a\\x00b\""), std::string("'a\0b'", 5),
                           std::string("\"a\0b\"", 5)}) {
    Scan s = scan(text);
    EXPECT_EQ(s.error, LEX_STATUS_NUL_ESCAPE) << text;
    EXPECT_EQ(s.error_text, LEX_NUL_ESCAPE_TEXT) << text;
  }
  // Inside a comment a NUL byte is a blank: the text keeps its lines, and
  // "*\0/" does not become the end of the comment.
  Scan c = scan(std::string("commit /* a*\0/\nc */", 20));
  ASSERT_EQ(c.comment_texts.size(), 1u);
  EXPECT_EQ(c.comment_texts[0], " a* /\nc ");
  Scan d = scan(std::string("commit /* a\n\0 b */", 19));
  ASSERT_EQ(d.comment_texts.size(), 1u);
  EXPECT_EQ(d.comment_texts[0], " a\nb ");
  // A NUL byte inside the text would end the statement there.
  Scan s = scan(std::string("delete from t\0 where a = 1", 26));
  EXPECT_EQ(s.error, STATUS_SYNTAX_ERROR);
}

TEST_F(ScannerTest, NumbersCarryTheirDecimal) {
  Scan s = scan("12 1.5 1e999");
  ASSERT_EQ(s.tokens.size(), 5u);
  EXPECT_EQ(s.tokens[1].text, "12");
  EXPECT_EQ(s.tokens[2].code, 137);
  // An exponent the decimal form cannot hold: the number's text as a string.
  EXPECT_EQ(s.tokens[3].code, 138);
  EXPECT_STREQ(node_of(s.tokens[3].value)->text, "1e999");
}

TEST_F(ScannerTest, CommentsKeepKindTextAndLines) {
  Scan s = scan("-- note\nselect % pct\n// sl\r\n/* a\n    b */ 1 /* open");
  EXPECT_EQ(codes(s), (std::vector<uint16_t>{1, 256, 141, 0}));
  ASSERT_EQ(s.comments.size(), 5u);
  EXPECT_EQ(s.comments[0].kind, COMMENT_DASHES);
  EXPECT_EQ(s.comment_texts[0], " note");
  EXPECT_EQ(s.comments[1].kind, COMMENT_PERCENT);
  EXPECT_EQ(s.comment_texts[1], " pct");
  EXPECT_EQ(s.comments[1].first_line, 2);
  EXPECT_EQ(s.comments[2].kind, COMMENT_SLASHES);
  EXPECT_EQ(s.comments[3].kind, COMMENT_BLOCK);
  EXPECT_EQ(s.comment_texts[3], " a\nb ");
  EXPECT_EQ(s.comments[3].first_line, 4);
  EXPECT_EQ(s.comments[3].last_line, 5);
  // An unclosed block comment runs to the end of the text.
  EXPECT_EQ(s.comment_texts[4], " open");
  EXPECT_EQ(s.lines, 5);
  EXPECT_EQ(s.flags & LEX_FLAG_CRLF, LEX_FLAG_CRLF);
}

TEST_F(ScannerTest, LineEndsCountOnceForCrLf) {
  Scan s = scan("a\r\nb\rc\nd");
  EXPECT_EQ(s.lines, 4);
  EXPECT_EQ(s.flags & LEX_FLAG_CRLF, LEX_FLAG_CRLF);
  EXPECT_EQ(scan("a\nb").flags & LEX_FLAG_CRLF, 0);
}

TEST_F(ScannerTest, LongTokensAndLongTexts) {
  uint16_t limit = lex_buffer_limit() - 19;
  // A name reaching the limit: the first ten characters and the error text.
  Scan s = scan(std::string(limit + 5, 'n'));
  ASSERT_EQ(s.tokens.back().code, TOKEN_TOO_LONG);
  EXPECT_EQ(s.tokens.back().text, std::string(10, 'n') + LEX_TOO_LONG_TEXT);
  // Numbers and double-quoted names go through the same check.
  EXPECT_EQ(scan(std::string(limit + 5, '7')).tokens.back().code, TOKEN_TOO_LONG);
  EXPECT_EQ(scan("\"" + std::string(limit + 5, 'q') + "\"").tokens.back().code, TOKEN_TOO_LONG);
  // A string literal continues in pieces.
  std::string body(3 * limit + 7, 's');
  Scan text = scan("x '" + body + "' y");
  ASSERT_EQ(text.tokens.size(), 5u);
  ASSERT_EQ(text.tokens[2].code, 138);
  const NameNode* first = node_of(text.tokens[2].value);
  std::string joined;
  int pieces = 0;
  for (const NameNode* p = first; p; p = p->left, pieces++) {
    EXPECT_EQ(p->kind, NAME_KIND_LONG_STRING);
    joined += p->text;
    if (!p->left) { EXPECT_EQ(first->right, p); }
  }
  EXPECT_EQ(joined, body);
  EXPECT_EQ(pieces, 4);
  // A long line comment becomes several comment records.
  Scan comment = scan("-- " + std::string(2 * limit, 'c') + "\nz");
  EXPECT_EQ(comment.comments.size(), 3u);
}

TEST_F(ScannerTest, TextsOverSixtyFourKilobytesKeepCounting) {
  // 70,000 bytes of blanks, then a word: positions never wrap.
  std::string text(70000, ' ');
  text += "select";
  Scan s = scan(text);
  ASSERT_EQ(s.tokens.size(), 3u);
  EXPECT_EQ(s.tokens[1].code, 256);
}

}  // namespace
