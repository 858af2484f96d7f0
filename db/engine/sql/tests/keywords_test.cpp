// The keyword table and the quoting test of names.
#include "engine/sql/keywords.h"

#include <ctype.h>
#include <string.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

// Checks the keyword table from both ends: each token number is turned into its text and looked up
// again, as given and in upper case, while fixed word lists pin token numbers and quoting answers.
// kw_init runs before the first lookup, and each word goes through look(), which passes its length
// explicitly.
std::string upper(std::string s) {
  for (char& c : s) c = (char)toupper((unsigned char)c);
  return s;
}

int16_t look(const std::string& w) { return kw_lookup(w.data(), (int16_t)w.size()); }

TEST(KeywordTest, EveryKeywordIsFoundInAnyCase) {
  kw_init();
  std::set<std::string> words;
  for (int16_t t = TOKEN_FIRST_KEYWORD; t <= TOKEN_LAST_KEYWORD; t++) {
    char text[16];
    kw_text(t, text);
    // ASSERT, since the lookups below mean nothing for a token without text; the number is printed
    // because there is no word to show.
    ASSERT_GT(strlen(text), 0u) << t;
    words.insert(text);
    EXPECT_EQ(look(text), t) << text;
    EXPECT_EQ(look(upper(text)), t) << text;
  }
  // The six synonyms yield the token of the word they stand for.
  struct Synonym {
    const char* word;
    int16_t token;
  } synonyms[] = {{"dec", 302},      {"int", 300},      {"character", 299},
                  {"options", 326},  {"subtrans", 361}, {"reference", 346}};
  for (const Synonym& s : synonyms) {
    words.insert(s.word);
    EXPECT_EQ(look(s.word), s.token) << s.word;
  }
  // The set folds duplicates, so two tokens sharing a text, or a synonym equal to a keyword's own
  // text, would leave the count short of KW_COUNT.
  EXPECT_EQ(words.size(), (size_t)KW_COUNT);
  // Lookups move words to the front of their buckets; the answers stay.
  for (const std::string& w : words) EXPECT_NE(look(w), TOKEN_IDENTIFIER) << w;
}

TEST(KeywordTest, TokensAndIdentifiers) {
  struct Case {
    const char* word;
    int16_t token;
  } cases[] = {{"select", 256}, {"and", 257},     {"or", 258},       {"strip", 455},
               {"INT", 300},    {"Int", 300},     {"OPTIONS", 326},  {"CHARACTER", 299},
               {"decimal", 302}, {"selects", 136}, {"sel_ect", 136},  {"sel", 136},
               {"x", 136},      {"delimited", 454}};
  for (const Case& c : cases) EXPECT_EQ(look(c.word), c.token) << c.word;
  EXPECT_EQ(kw_lookup("", 0), TOKEN_IDENTIFIER);
  // Filled beforehand, so the empty result for 255, one below "select" at 256, shows that kw_text
  // really wrote to the buffer.
  char text[16] = "junk";
  kw_text(255, text);
  EXPECT_STREQ(text, "");
  kw_text(300, text);
  EXPECT_STREQ(text, "integer");
}

TEST(KeywordTest, NamesThatNeedQuotes) {
  // One character over the limit: 128 letters pass unquoted below, 129 do not.
  std::string long_name(129, 'a');
  struct Case {
    std::string name;
    int16_t quotes;
  } cases[] = {{"order", 1},          {"ORDER", 1},         {"1abc", 1}, {"a-b", 1}, {"", 1},
               {long_name, 1},        {std::string(128, 'a'), 0},        {"a b", 1}, {"a#1", 0},
               {"x_y", 0},            {"@v", 0},            {"$cost", 0}, {"customer", 0}};
  for (const Case& c : cases) EXPECT_EQ(lex_needs_quotes(c.name.c_str()), c.quotes) << c.name;
  for (int ch : {'a', 'Z', '5', '_', '#', '@', '$'}) EXPECT_EQ(lex_is_name_char(ch), 1) << (char)ch;
  for (int ch : {(int)'-', (int)' ', (int)'.', (int)'"', 0x82}) EXPECT_EQ(lex_is_name_char(ch), 0) << ch;
}

}  // namespace
