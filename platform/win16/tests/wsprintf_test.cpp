/*
 * Checks the wsprintf family, whose plain integers are 16 bits wide, against the C library and
 * against fixed texts. The formatter walks a raw block of arguments, which comes from a va_list,
 * from a variadic call or from an int array, so the tests rely on arguments lying one after
 * another in memory.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <gtest/gtest.h>
#include "win16/wsprintf.h"

namespace {

// The cast needs a va_list that is a plain pointer to the arguments. Each call also checks that
// the returned count equals the length of the text.
std::string fmt(const char* format, ...) {
  char out[WSPRINTF_LIMIT];
  va_list ap;
  va_start(ap, format);
  int16_t n = wvsprintf(out, format, reinterpret_cast<const void*>(ap));
  va_end(ap);
  EXPECT_EQ(n, static_cast<int16_t>(strlen(out))) << format;
  return out;
}

}  // namespace

// For 16-bit values, the integer directives agree with the C library's.
TEST(Wsprintf, IntegerDirectivesAgreeWithTheCLibrary) {
  const char* signed_formats[] = {"%d", "%i", "%5d", "%-5d|", "%05d", "%.3d", "%8.3d",
                                  "%+d", "% d", "%-+6d|", "%.0d", "%hd"};
  const char* unsigned_formats[] = {"%u", "%x", "%X", "%#x", "%#06X", "%-#8x|", "%8.3u",
                                    "%04x", "%.0x"};
  // All of these fit in 16 signed bits, so the C library can be given v unchanged for the signed
  // formats.
  const int values[] = {0, 1, -1, 42, -42, 32767, -32768, 1000};
  char want[64], got[64];
  for (int v : values) {
    for (const char* f : signed_formats) {
      snprintf(want, sizeof want, f, v);
      wsprintf(got, f, v);
      EXPECT_STREQ(got, want) << f << " " << v;
    }
    for (const char* f : unsigned_formats) {
      // The C library would print -1 as a 32-bit number; cutting it to 65535 first gives what
      // wsprintf should print.
      snprintf(want, sizeof want, f, static_cast<unsigned>(static_cast<uint16_t>(v)));
      wsprintf(got, f, v);
      EXPECT_STREQ(got, want) << f << " " << v;
    }
  }
}

TEST(Wsprintf, IntegersAreSixteenBitsUnlessLong) {
  EXPECT_EQ(fmt("%d", 70000), "4464");  // 70000 - 65536
  EXPECT_EQ(fmt("%ld", 70000L), "70000");
  EXPECT_EQ(fmt("%u", -1), "65535");
  EXPECT_EQ(fmt("%lu", -1L), "4294967295");
  EXPECT_EQ(fmt("%X", -1), "FFFF");
  EXPECT_EQ(fmt("%08lX", 0xBEEFL), "0000BEEF");
  // Written as a subtraction because 2147483648 does not fit in a 32-bit long.
  EXPECT_EQ(fmt("%li", -2147483647L - 1), "-2147483648");
  // Only the low byte of a %c argument counts.
  EXPECT_EQ(fmt("%c%c", 'O' + 0x100, 'k'), "Ok");
}

TEST(Wsprintf, TextsRealsAndArgumentStepping) {
  EXPECT_EQ(fmt("[%5s|%-5s|%.2s]", "ab", "cd", "efgh"), "[   ab|cd   |ef]");
  EXPECT_EQ(fmt("%s", static_cast<const char*>(nullptr)), "(null)");
  const char unterminated[3] = {'x', 'y', 'z'};
  EXPECT_EQ(fmt("%.3s", unterminated), "xyz");  // reads no further than the precision
  EXPECT_EQ(fmt("%*d|%-*d|%.*s", 6, 42, 4, 7, 2, "abc"), "    42|7   |ab");
  // A negative width from an argument means left-aligned in its absolute value.
  EXPECT_EQ(fmt("%*d", -3, 5), "5  ");
  EXPECT_EQ(fmt("%f %.2e %g %G", 2.5, 1234.5, 0.0001, 1e20), "2.500000 1.23e+03 0.0001 1E+20");
  EXPECT_EQ(fmt("%8.3f|", -1.0), "  -1.000|");
  // Every argument is stepped by its own size: int 4, long 4, pointer 4, double 8.
  EXPECT_EQ(fmt("%ld %s %f %d %c", 100000L, "x", 1.5, 7, 'q'), "100000 x 1.500000 7 q");
  EXPECT_EQ(fmt("%p", reinterpret_cast<void*>(0x12AB)), "000012AB");
  EXPECT_EQ(fmt("100%% %y %"), "100% y ");  // unknown conversions stand; a cut directive ends
}

TEST(Wsprintf, PercentNIsRefused) {
  char out[32] = "unchanged";
  int16_t target = 1234;
  EXPECT_EQ(wsprintf(out, "abc%n", &target), -1);
  EXPECT_EQ(target, 1234);
  // The "abc" before the refused directive is dropped too.
  EXPECT_STREQ(out, "");
  EXPECT_EQ(wsprintf(out, "%hn", &target), -1);
  EXPECT_EQ(target, 1234);
}

TEST(Wsprintf, OutputLimitsAndMeasuring) {
  char big[WSPRINTF_LIMIT + 100];
  memset(big, 'z', sizeof big);
  // The count is that of the characters kept, not the 2000 asked for.
  EXPECT_EQ(wsprintf(big, "%2000s", "x"), WSPRINTF_LIMIT - 1);
  EXPECT_EQ(strlen(big), static_cast<size_t>(WSPRINTF_LIMIT - 1));
  EXPECT_EQ(big[WSPRINTF_LIMIT], 'z');  // nothing written past the limit

  int args[] = {12345};
  char small[4] = {'a', 'b', 'c', 'd'};
  // Unlike wsprintf, this answers the full length, 8 for "n=12345!", though just 3 characters and
  // the null fit.
  EXPECT_EQ(wvsnprintf(small, sizeof small, "n=%d!", args), 8);
  EXPECT_STREQ(small, "n=1");
  // With no buffer it only measures, and WSPRINTF_LIMIT does not apply.
  EXPECT_EQ(wvsnprintf(nullptr, 0, "%5000d", args), 5000);
  int width[] = {40000, 1};  // widths stop at 32767
  EXPECT_EQ(wvsnprintf(nullptr, 0, "%*d", width), 32767);
}
