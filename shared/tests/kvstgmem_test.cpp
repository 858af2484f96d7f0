// Huge memory operations, the text builders, in-place edits and DDE blocks.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvutil/kvstgmem.h"
#include "win16/testhooks.h"
#include "win16/user.h"

namespace {

// Gives each test a fresh context and checks afterwards that ending it returns every global block.
// Tests may therefore leave their buffers unfreed: KVSTG_END has to reclaim them, or the count in
// TearDown differs.
class StgMemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before KVSTG_BEGIN, so that blocks taken for the context itself also count as leaks if
    // they survive.
    base_ = w16::global_live_blocks();
    ctx_ = KVSTG_BEGIN(0);
    ASSERT_NE(ctx_, nullptr);
  }
  void TearDown() override {
    // Must come before the block count, which still includes the context's memory until then.
    KVSTG_END(ctx_);
    w16::global_fail_after(0, 0);
    EXPECT_EQ(w16::global_live_blocks(), base_);
  }
  char* huge(uint32_t n) { return static_cast<char*>(KVSTG_ALLOC(ctx_, n, 0)); }

  uint32_t base_ = 0;
  StgContext* ctx_ = nullptr;
};

// ---- Huge memory ----------------------------------------------------------------

TEST_F(StgMemTest, HugeCompareIsBySignedCharacters) {
  // The result is the difference of the first unequal characters, taken as signed: "\x80" is -128,
  // so against 1 it gives -129, and "\x01" against "\xff" gives 1 - (-1) = 2. A difference beyond
  // n does not count, and n = 0 compares equal.
  struct { const char* a; const char* b; uint32_t n; int expect; } cases[] = {
      {"abc", "abc", 3, 0},        {"abc", "abd", 3, 'c' - 'd'}, {"abc", "abd", 2, 0},
      {"\x80", "\x01", 1, -129},   {"\x01", "\xff", 1, 2},        {"\xff", "\x7f", 1, -128},
      {"x", "y", 0, 0},
  };
  for (auto& k : cases) EXPECT_EQ(KVSTG_HUGE_MEMCMP(k.a, k.b, k.n), k.expect) << k.a << " " << k.b;

  // Across 64 KB boundaries.
  const uint32_t n = 200000;
  char* a = huge(n);
  char* b = huge(n);
  for (uint32_t i = 0; i < n; ++i) a[i] = static_cast<char>(i * 7);
  EXPECT_EQ(KVSTG_HUGE_MEMCPY(b, a, n), b);
  EXPECT_EQ(KVSTG_HUGE_MEMCMP(a, b, n), 0);
  // Index 131075 lies 3 bytes past the second 64 KB boundary. The byte there is 21 (3 * 7), the
  // changed copy holds 26, and so the comparison gives -5.
  b[131075] = static_cast<char>(a[131075] + 5);
  EXPECT_EQ(KVSTG_HUGE_MEMCMP(a, b, n), static_cast<signed char>(a[131075]) - static_cast<signed char>(b[131075]));
  // This length ends at index 131074, just before the changed byte.
  EXPECT_EQ(KVSTG_HUGE_MEMCMP(a, b, 131075), 0);

  // Fills 65530 to 65549, across the boundary at 65536. The check below reads one byte more on
  // either side, to show that the neighbours keep their pattern.
  EXPECT_EQ(KVSTG_HUGE_MEMSET(a + 65530, 0x41, 20), a + 65530);
  EXPECT_EQ(std::string(a + 65529, 22), std::string(1, static_cast<char>(65529 * 7)) + std::string(20, 'A') +
                                             std::string(1, static_cast<char>(65550 * 7)));
}

TEST_F(StgMemTest, HugeMoveHandlesOverlapBothWays) {
  const uint32_t n = 150000;
  char* buf = huge(n + 1000);
  std::vector<char> model(n + 1000);
  auto reset = [&]() {
    // The pattern repeats every 251 bytes, which does not divide 64 KB, so a byte fetched from
    // exactly 64 KB away would have a different value.
    for (uint32_t i = 0; i < n + 1000; ++i) model[i] = buf[i] = static_cast<char>(i % 251);
  };
  // The first case moves up, so it must copy from the end or it overwrites source bytes not yet
  // read; the second moves down and needs the opposite order. The third shifts by a single byte
  // across a 64 KB boundary, and the last two cover equal pointers and zero length.
  struct { uint32_t dst, src, len; } cases[] = {{700, 0, n}, {0, 700, n}, {65535, 65536, 70000}, {10, 10, 500}, {5, 3, 0}};
  for (auto& k : cases) {
    reset();
    EXPECT_EQ(KVSTG_HUGE_MEMMOVE(buf + k.dst, buf + k.src, k.len), buf + k.dst);
    memmove(model.data() + k.dst, model.data() + k.src, k.len);
    // Compares the whole buffer, not just the target range, so a write outside it shows too.
    EXPECT_EQ(memcmp(buf, model.data(), n + 1000), 0) << k.dst << " " << k.src;
  }
}

TEST_F(StgMemTest, HugeStrings) {
  char* text = huge(100001);
  memset(text, 'q', 100000);
  text[100000] = 0;
  // The only 'z' is placed beyond the first 64 KB, so the searches below must cross that boundary
  // to find it.
  text[99990] = 'z';
  EXPECT_EQ(KVSTG_HUGE_STRLEN(text), 100000u);
  EXPECT_EQ(KVSTG_HUGE_STRCHR(text, 'z'), text + 99990);
  EXPECT_EQ(KVSTG_HUGE_STRCHR(text, 'y'), nullptr);
  // Differs from the standard strchr, which would return the address of the terminating NUL.
  EXPECT_EQ(KVSTG_HUGE_STRCHR(text, 0), nullptr);
  EXPECT_EQ(KVSTG_HUGE_STRSTR(text, "qzq"), text + 99989);
  EXPECT_EQ(KVSTG_HUGE_STRSTR(text, ""), text);
  EXPECT_EQ(KVSTG_HUGE_STRSTR(text, "zz"), nullptr);
  char* copy = huge(100001);
  EXPECT_EQ(KVSTG_HUGE_STRCPY(copy, text), copy);
  EXPECT_EQ(memcmp(copy, text, 100001), 0);
  char hi[] = "caf\xe9!";
  // The same character passed as 233 and, where char is signed, as -23: both forms must match.
  EXPECT_EQ(KVSTG_HUGE_STRCHR(hi, 0xE9), hi + 3);
  EXPECT_EQ(KVSTG_HUGE_STRCHR(hi, '\xe9'), hi + 3);
}

TEST(StgMemStrncpy, CopiesAtMostNAndAlwaysEndsWithNul) {
  // `written` is n + 1: the text is cut or padded with NULs to n bytes, then one more NUL follows.
  // "ab" with n = 5 writes 6 bytes, so a destination needs n + 1 bytes, unlike with strncpy.
  struct { const char* text; uint32_t n; const char* expect; size_t written; } cases[] = {
      {"abcdef", 3, "abc", 4}, {"ab", 5, "ab", 6}, {"abc", 3, "abc", 4}, {"abc", 0, "", 1}, {"", 2, "", 3},
  };
  for (auto& k : cases) {
    char dst[16];
    // The filler shows where writing stopped: the byte at k.written must still be '#'.
    memset(dst, '#', sizeof dst);
    EXPECT_EQ(KVSTG_HUGE_STRNCPY(dst, k.text, k.n), dst);
    EXPECT_STREQ(dst, k.expect) << k.text << " " << k.n;
    for (size_t i = strlen(k.expect); i < k.written; ++i) EXPECT_EQ(dst[i], 0) << k.text << " " << i;
    EXPECT_EQ(dst[k.written], '#') << k.text << " " << k.n;
  }
}

// ---- Text builders ---------------------------------------------------------------

TEST_F(StgMemTest, StrBuildGrowsByAQuarterOrAtLeast512) {
  // Starting from a null pointer with zero capacity and length makes the first call allocate the
  // buffer. Later calls may move it, which is why its address is passed.
  char* buf = nullptr;
  uint32_t cap = 0, len = 0;
  EXPECT_EQ(KVSTG_STR_BUILD(ctx_, 3, &buf, &cap, &len, "0123456789"), 10);
  // New capacity is the old one, plus the larger of a quarter of it and 512, plus the text length:
  // 0 + 512 + 10.
  EXPECT_EQ(cap, 522u);
  EXPECT_EQ(len, 10u);
  EXPECT_STREQ(buf, "0123456789");
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx_, buf), 3u);
  std::string expect = "0123456789";

  // 511 more bytes fill the buffer to its last byte (the NUL) without growing.
  std::string fill(511, 'f');
  EXPECT_EQ(KVSTG_STR_BUILD(ctx_, 3, &buf, &cap, &len, fill.c_str()), 511);
  expect += fill;
  EXPECT_EQ(cap, 522u);
  EXPECT_EQ(len, 521u);
  EXPECT_EQ(KVSTG_STR_BUILD(ctx_, 3, &buf, &cap, &len, ""), 0);
  EXPECT_EQ(cap, 522u);
  // The text now needs 522 characters and a NUL, one byte over the capacity, so the buffer grows.
  EXPECT_EQ(KVSTG_STR_BUILD(ctx_, 3, &buf, &cap, &len, "x"), 1);
  expect += "x";
  EXPECT_EQ(cap, 522u + 512 + 1);
  EXPECT_EQ(buf, expect);

  // Growth by a quarter once that is over 512.
  std::string big(3000, 'b');
  KVSTG_STR_BUILD(ctx_, 3, &buf, &cap, &len, big.c_str());
  expect += big;
  // A quarter of 1035 is only 258, so the step is still 512, giving 4547.
  EXPECT_EQ(cap, 1035u + 512 + 3000);
  KVSTG_STR_BUILD(ctx_, 3, &buf, &cap, &len, big.c_str());
  expect += big;
  // A quarter of 4547 is 1136 after rounding down, so the capacity becomes 8683.
  EXPECT_EQ(cap, 4547u + 4547 * 25 / 100 + 3000);
  EXPECT_EQ(buf, expect);
  EXPECT_GE(KVSTG_SIZE(ctx_, buf), cap);
  KVSTG_FREE(ctx_, buf);
}

TEST_F(StgMemTest, StrBuildFiguresFromTenCharactersThenSixHundred) {
  char* buf = nullptr;
  uint32_t cap = 0, len = 0;
  KVSTG_STR_BUILD(ctx_, 0, &buf, &cap, &len, "abcdefghij");
  std::string six(600, 's');
  EXPECT_EQ(KVSTG_STR_BUILD(ctx_, 0, &buf, &cap, &len, six.c_str()), 600);
  // 522 from the first call, plus 512, plus 600.
  EXPECT_EQ(cap, 1634u);
  EXPECT_EQ(len, 610u);
  EXPECT_EQ(buf, "abcdefghij" + six);
}

TEST_F(StgMemTest, StrBuildHugeTakesLongTexts) {
  char* buf = nullptr;
  uint32_t cap = 0, len = 0;
  std::string longer(70000, 'h');
  EXPECT_EQ(KVSTG_STR_BUILD_HUGE(ctx_, 0, &buf, &cap, &len, longer.c_str()), 70000u);
  EXPECT_EQ(cap, 70512u);
  EXPECT_EQ(KVSTG_STR_BUILD_HUGE(ctx_, 0, &buf, &cap, &len, longer.c_str()), 70000u);
  // 70512 + 17628 + 70000 = 158140, all of it beyond what 16 bits can count.
  EXPECT_EQ(cap, 70512u + 70512 / 4 + 70000);
  EXPECT_EQ(len, 140000u);
  EXPECT_EQ(KVSTG_HUGE_STRLEN(buf), 140000u);
  EXPECT_GE(KVSTG_SIZE(ctx_, buf), cap);
}

TEST_F(StgMemTest, StrBuildCharGrowsBy501) {
  char* buf = nullptr;
  uint32_t cap = 0, len = 0;
  char* end = KVSTG_STR_BUILD_CHAR(ctx_, 0, &buf, &cap, &len, 'a');
  EXPECT_EQ(cap, 501u);
  // The returned pointer addresses the NUL after the new character, not the start of the buffer.
  EXPECT_EQ(end, buf + 1);
  EXPECT_EQ(*end, 0);
  for (int i = 1; i < 500; ++i) KVSTG_STR_BUILD_CHAR(ctx_, 0, &buf, &cap, &len, static_cast<char>('a' + i % 26));
  EXPECT_EQ(len, 500u);
  EXPECT_EQ(cap, 501u);  // the last byte holds the NUL
  end = KVSTG_STR_BUILD_CHAR(ctx_, 0, &buf, &cap, &len, '!');
  EXPECT_EQ(cap, 1002u);
  EXPECT_EQ(len, 501u);
  EXPECT_EQ(end, buf + 501);
  EXPECT_EQ(buf[500], '!');
  // The last character written before the growth must survive it.
  EXPECT_EQ(buf[499], static_cast<char>('a' + 499 % 26));
  EXPECT_EQ(strlen(buf), 501u);
}

// ---- In-place edits ------------------------------------------------------------

TEST(StgMemEdits, RemoveTrimAndWordCapitals) {
  // Removal drops every occurrence, while trimming takes them only from the end: "a,b,,c," keeps
  // its inner commas and "  a" its leading spaces.
  struct { const char* in; char c; const char* removed; const char* trimmed; } cases[] = {
      {"a,b,,c,", ',', "abc", "a,b,,c"}, {"    ", ' ', "", ""},    {"  a", ' ', "a", "  a"},
      {"", 'x', "", ""},                 {"abc", 'z', "abc", "abc"}, {"xx.xx", 'x', ".", "xx."},
  };
  for (auto& k : cases) {
    std::string r = k.in, t = k.in;
    EXPECT_EQ(KVSTG_STR_REMOVE_CHAR(r.data(), k.c), r.data());
    EXPECT_STREQ(r.c_str(), k.removed) << k.in;
    EXPECT_EQ(KVSTG_STR_TRIM_CHAR(t.data(), k.c), t.data());
    EXPECT_STREQ(t.c_str(), k.trimmed) << k.in;
  }
  // Underscores and hyphens turn into spaces; tabs and line ends stay, but also start a new word.
  // Only a word's first character can become a capital, so in "3rd" the digit uses up that place,
  // as does "\xe9", which is left unchanged.
  struct { const char* in; const char* out; } caps[] = {
      {"hello_wORLD", "Hello World"},
      {"ONE two-three\tfOUR\nfive\rsix", "One Two Three\tFour\nFive\rSix"},
      {"3rd PLACE", "3rd Place"},
      {"__a--B", "  A  B"},
      {"\xe9LAN x", "\xe9lan X"},
      {"", ""},
  };
  for (auto& k : caps) {
    std::string s = k.in;
    EXPECT_EQ(KVSTG_STR_WORDCAP(s.data()), s.data());
    EXPECT_STREQ(s.c_str(), k.out) << k.in;
  }
}

// ---- DDE blocks ------------------------------------------------------------------

TEST(StgMemDde, BlocksCarryTheirOwnHandle) {
  uint32_t base = w16::global_live_blocks();
  char* p = static_cast<char*>(KVSTG_DDE_ALLOC(10));
  ASSERT_NE(p, nullptr);
  HGLOBAL h = KVSTG_DDE_GET_HANDLE(p);
  ASSERT_NE(h, 0);
  uint16_t stored;
  // The handle sits in the two bytes before the pointer, so a request for 10 bytes makes a block
  // of 12.
  memcpy(&stored, p - 2, 2);
  EXPECT_EQ(stored, h);
  EXPECT_EQ(GlobalSize(h), 12u);
  strcpy(p, "advise");
  // The receiving side locks the handle it was given.
  char* q = static_cast<char*>(KVSTG_DDE_LOCK(h));
  EXPECT_EQ(q, p);
  EXPECT_STREQ(q, "advise");
  // The low byte of GlobalFlags is the lock count. The block comes locked once from
  // KVSTG_DDE_ALLOC, and KVSTG_DDE_LOCK adds the second lock.
  EXPECT_EQ(GlobalFlags(h) & 0xFF, 2);
  KVSTG_DDE_UNLOCK(h);
  EXPECT_EQ(GlobalFlags(h) & 0xFF, 1);
  KVSTG_DDE_FREE(p);
  EXPECT_EQ(w16::global_live_blocks(), base);
  EXPECT_EQ(KVSTG_DDE_LOCK(h), nullptr);

  // The size is counted in 32 bits: no wrap near 64 KB or 4 GB.
  p = static_cast<char*>(KVSTG_DDE_ALLOC(65535));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GlobalSize(KVSTG_DDE_GET_HANDLE(p)), 65537u);
  KVSTG_DDE_FREE(p);
  w16::msgbox_clear_log();
  // Adding the two handle bytes to these sizes would wrap to 0 and 1 in 32 bits, so they must be
  // refused.
  EXPECT_EQ(KVSTG_DDE_ALLOC(0xFFFFFFFEu), nullptr);
  EXPECT_EQ(KVSTG_DDE_ALLOC(0xFFFFFFFFu), nullptr);
  // Makes the next allocation fail. This and the refused sizes must return null without a message
  // box, hence the log cleared above.
  w16::global_fail_after(0, 1);
  EXPECT_EQ(KVSTG_DDE_ALLOC(10), nullptr);
  w16::global_fail_after(0, 0);
  EXPECT_TRUE(w16::msgbox_log().empty());
  EXPECT_EQ(w16::global_live_blocks(), base);
}

}  // namespace
