// Collation tables, comparisons, soundex and similarity.
#include "engine/values/collation.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "engine/storage/dbfile.h"

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

class CollationTest : public ::testing::Test {
 protected:
  void SetUp() override { db_current = nullptr; }
  void TearDown() override {
    db_current = nullptr;
    coll_build(0, 0, nullptr);
  }
};

TEST_F(CollationTest, BuiltTablesCompareAsTheirFlagsSay) {
  // (respect case, fold) -> how pairs compare through the order table and
  // through the case table: sign of the result.
  struct Case {
    int16_t respect;
    int16_t fold;
    const char* a;
    const char* b;
    int order;
    int case_table;
  } cases[] = {
      {0, 0, "abc", "ABC", 0, 0},
      {1, 0, "abc", "ABC", 1, 0},       // 'a' (0x61) sorts after 'A' (0x41)
      {1, 0, "ABC", "abc", -1, 0},
      {0, 0, "abc", "abd", -1, -1},
      {1, 0, "\x82t\x82", "ete", 0, 0},  // OEM e-acute sorts as e
      {1, 0, "\xe9", "e", -1, 1},        // 0xE9 sorts as 'U', folded 'u'
      {0, 0, "\x82", "E", 0, 0},         // accented letters fold to their base letter
      {1, 0, "\x90", "E", 0, 0},          // capital E-acute is E
      {0, 0, "\x90", "e", 0, 0},
      {0, 1, "\x90", "e", -1, -1},       // folding through the order table keeps E
      {0, 1, "A", "a", 0, 0},
      {1, 1, "A", "a", -1, 0},
      {0, 0, "ab", "abc", -1, -1},
      {0, 0, "abc", "ab", 1, 1},
  };
  for (const Case& c : cases) {
    coll_build(c.respect, c.fold, nullptr);
    SCOPED_TRACE(std::string(c.a) + " / " + c.b + " respect " + std::to_string(c.respect) + " fold " +
                 std::to_string(c.fold));
    EXPECT_EQ(sign(coll_order_compare(c.a, c.b)), c.order);
    EXPECT_EQ(sign(coll_compare(c.a, c.b)), c.case_table);
  }
}

TEST_F(CollationTest, ResultsAreTheDifferenceOfTheMappedBytes) {
  coll_build(1, 0, nullptr);
  EXPECT_EQ(coll_order_compare("a", "A"), 0x61 - 0x41);
  EXPECT_EQ(coll_compare("b", "A"), 'b' - 'a');
  EXPECT_EQ(coll_compare("\xff", "a"), 0xff - 'a');  // unsigned bytes
  // The counted forms stop after count bytes; the others after a's NUL.
  EXPECT_EQ(coll_compare_n("abcX", "ABCy", 3), 0);
  EXPECT_NE(coll_compare_n("abcX", "ABCy", 4), 0);
  EXPECT_EQ(coll_order_compare_n("abX", "abY", 2), 0);
  const char a[] = {'a', 0, 'x'};
  const char b[] = {'a', 0, 'y'};
  EXPECT_EQ(coll_compare(a, b), 0);
}

TEST_F(CollationTest, TablesBuiltFromAGivenOrderAndLoadedFromARecord) {
  uint8_t reversed[256];
  for (int i = 0; i < 256; i++) reversed[i] = (uint8_t)(255 - i);
  coll_build(1, 0, reversed);
  EXPECT_GT(coll_order_compare("a", "b"), 0);
  EXPECT_EQ(coll_order_table()[(uint8_t)'a'], 255 - 'a');
  // case[i] = lower(order[i]): 255 - 'a' = 0x9E is no letter, so unchanged.
  EXPECT_EQ(coll_case_table()[(uint8_t)'a'], 255 - 'a');

  uint8_t record[512];
  for (int i = 0; i < 256; i++) {
    record[i] = (uint8_t)i;                                               // respects case
    record[256 + i] = (uint8_t)((i >= 'A' && i <= 'Z') ? i + 32 : i);     // folds case
  }
  coll_load(1, record);
  EXPECT_NE(coll_order_compare("A", "a"), 0);
  EXPECT_EQ(coll_compare("A", "a"), 0);
  coll_load(0, record);
  EXPECT_EQ(coll_order_compare("A", "a"), 0);
  EXPECT_EQ(coll_check(), 1);

  uint8_t builtin[256];
  EXPECT_EQ(coll_builtin_order(builtin, 300), 256);
  EXPECT_EQ(builtin[0x41], 0x41);
  EXPECT_EQ(builtin[0x80], 0x43);  // C-cedilla sorts as C
  EXPECT_EQ(builtin[0xff], 0xff);
  EXPECT_EQ(coll_builtin_order(builtin, 10), 10);
}

TEST_F(CollationTest, TheCurrentDatabasesTablesAreUsed) {
  uint8_t order[256], fold[256];
  Database db = {};
  db.sort_order = order;
  db.case_fold = fold;
  db_current = &db;
  coll_build(1, 0, nullptr);  // builds into the database's tables
  EXPECT_EQ(coll_order_table(), order);
  EXPECT_EQ(order[(uint8_t)'a'], 'a');
  EXPECT_EQ(fold[(uint8_t)'A'], 'a');
  db_current = nullptr;
  coll_build(0, 0, nullptr);
  EXPECT_NE(coll_order_table(), order);
  EXPECT_EQ(order[(uint8_t)'A'], 'A');  // left as the database had it
}

TEST_F(CollationTest, IdentifierCharacters) {
  const int yes[] = {'a', 'z', 'A', 'Z', '#', '@', '_', 128, 154, 160, 167, 181, 183, 208, 216, 224, 238};
  const int no[] = {'0', '$', '-', ' ', 127, 155, 159, 168, 180, 184, 207, 217, 223, 239, 255};
  for (int ch : yes) {
    EXPECT_EQ(coll_is_ident_char(ch), 1) << ch;
  }
  for (int ch : no) {
    EXPECT_EQ(coll_is_ident_char(ch), 0) << ch;
  }
}

uint16_t soundex_of(const std::string& s) { return coll_soundex(s.data(), (uint16_t)s.size()); }
uint16_t code(char first, int c1, int c2, int c3) {
  return (uint16_t)(first | c1 << 7 | c2 << 10 | c3 << 13);
}

TEST_F(CollationTest, Soundex) {
  // The first letter is its order-table value: the letter itself with
  // case-respecting tables, its lower case with folding ones.
  coll_build(0, 0, nullptr);
  EXPECT_EQ(soundex_of("Robert"), code('r', 1, 6, 3));
  coll_build(1, 0, nullptr);
  EXPECT_EQ(soundex_of("Robert"), code('R', 1, 6, 3));
  EXPECT_EQ(soundex_of("Rupert"), code('R', 1, 6, 3));
  EXPECT_EQ(soundex_of("1234 !"), 0);
  EXPECT_EQ(soundex_of(""), 0);
  EXPECT_EQ(soundex_of("  ashcraft"), code('a', 2, 2, 6));  // leading non-letters skipped; h is a code 0
  EXPECT_EQ(soundex_of("Pfister"), code('P', 1, 2, 3));     // the first letter is no previous code
  EXPECT_EQ(soundex_of("Tymczak"), code('T', 5, 2, 2));     // a vowel separates equal codes
  EXPECT_EQ(soundex_of("Lee"), code('L', 0, 0, 0));
  EXPECT_EQ(soundex_of("B-b-c"), code('B', 1, 2, 0));       // non-letters do not reset
}

int16_t similar(const std::string& a, const std::string& b) {
  return coll_similar(a.data(), (uint16_t)a.size(), b.data(), (uint16_t)b.size());
}

TEST_F(CollationTest, Similarity) {
  EXPECT_EQ(similar("", ""), 100);
  EXPECT_EQ(similar("abc", "abc"), 100);
  std::string hundred;
  for (int i = 0; i < 120; i++) hundred += (char)('a' + i % 26);
  EXPECT_EQ(similar(hundred, hundred), 100);
  std::string longest(255, 'x');
  EXPECT_EQ(similar(longest, longest), 100);
  EXPECT_EQ(similar("abc", "abd"), 66);
  EXPECT_EQ(similar("Robert", "Rupert"), 25);
  EXPECT_EQ(similar("abc", ""), 0);
  EXPECT_EQ(similar("", "abc"), 0);
  EXPECT_EQ(similar("abc", "ABC"), 100);  // through the case-folding order table
  EXPECT_EQ(similar("abc", "xyz"), 0);
}

}  // namespace
