// Base-100 decimals: byte forms, arithmetic against a model of the rules run
// in python3, text in and out, rounding, the integer conversion and the
// packed host form.
#include <gtest/gtest.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "engine/values/decimals.h"
#include "kvtest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies only the occupied length, so leftover bytes of a DEC_MAX_BYTES buffer never take part in
// a comparison.
Bytes bytes_of(const uint8_t* d) { return Bytes(d, d + dec_length(d)); }

// The length 0 means the text runs to its NUL; the count of characters used is dropped here.
Bytes parse(const char* text) {
  uint8_t d[DEC_MAX_BYTES];
  dec_parse(text, 0, d);
  return bytes_of(d);
}

// The buffer is filled with '#' first, so a return of 0 can be told apart: "<nothing>" if the
// first character is untouched, "<written>" if it was overwritten. Any other return must have a
// NUL right after the text.
std::string format(const Bytes& d, uint16_t width, uint16_t scale = 0) {
  char buffer[300];
  memset(buffer, '#', sizeof buffer);
  uint16_t n = dec_format(d.data(), buffer, width, scale);
  if (n == 0) return buffer[0] == '#' ? "<nothing>" : "<written>";
  EXPECT_EQ(buffer[n], 0);
  return std::string(buffer, n);
}

std::string hex(const Bytes& b) {
  std::string s;
  char t[3];
  for (uint8_t x : b) snprintf(t, sizeof t, "%02x", x), s += t;
  return s;
}

// The working precision is state shared by all decimal calls. It is set before and after each
// test, so one that leaves it at 6 or 126 does not change the results of the next.
class DecimalTest : public ::testing::Test {
 protected:
  void SetUp() override { dec_set_precision(30); }
  void TearDown() override { dec_set_precision(30); }
};

TEST_F(DecimalTest, StoredBytesOfTheWorkedExamples) {
  // Byte 0 counts the base-100 digits, byte 1 holds the sign (0x80 for positive) and the exponent,
  // and the digits follow with the lowest first. The lowest digit weighs 100^(exponent - 64): here
  // 0x3F gives 50 * 100^-1, plus 1, which is 1.5.
  EXPECT_EQ(parse("1.5"), (Bytes{0x02, 0xBF, 0x32, 0x01}));
  EXPECT_EQ(parse("0"), (Bytes{0x00, 0x81}));
  EXPECT_EQ(parse("-0.000"), (Bytes{0x00, 0x81}));  // no negative zero
  uint8_t zero[2] = {0, 0x81}, one[3] = {1, 0xC0, 1}, r[DEC_MAX_BYTES];
  // Division by zero gives the error value 00 80, which differs from zero, 00 81, only in its
  // second byte.
  dec_divide(r, one, zero);
  EXPECT_EQ(bytes_of(r), (Bytes{0x00, 0x80}));
  int32_t x = 7;
  // The refusal also overwrites the target: x goes from 7 to 0.
  EXPECT_EQ(dec_to_long(r, &x), 0);
  EXPECT_EQ(x, 0);
  // The return is the number of base-100 digits now kept, p / 2 + 1 in whole numbers: 30 gives 16,
  // 1 gives 1 and 126 gives 64.
  EXPECT_EQ(dec_set_precision(30), 16);
  // Precision is clamped to 1-126.
  EXPECT_EQ(dec_set_precision(0), 1);
  EXPECT_EQ(dec_set_precision(500), 64);
  EXPECT_EQ(dec_set_precision(126), 64);
  // An operand without value spoils every operation.
  uint8_t err[2] = {0, 0x80};
  for (auto op : {dec_add, dec_subtract, dec_multiply, dec_divide}) {
    op(r, one, err);
    EXPECT_EQ(bytes_of(r), (Bytes{0x00, 0x80}));
    op(r, err, err);
    EXPECT_EQ(bytes_of(r), (Bytes{0x00, 0x80}));
  }
  dec_subtract(r, one, one);  // the same object on both sides
  EXPECT_EQ(bytes_of(r), (Bytes{0x00, 0x81}));
  // A damaged image (more digits than any precision keeps) is no number.
  uint8_t damaged[300];
  // A count of 255 spans 257 bytes with the two header bytes, so even code that believes the count
  // stays inside the 300.
  memset(damaged, 99, sizeof damaged);
  damaged[0] = 255;
  damaged[1] = 0xC0;
  for (auto op : {dec_add, dec_subtract, dec_multiply, dec_divide}) {
    op(r, damaged, one);
    EXPECT_EQ(bytes_of(r), (Bytes{0x00, 0x80}));
  }
  EXPECT_EQ(dec_round(r, damaged, 10, 2), 0);
  EXPECT_EQ(bytes_of(r), (Bytes{0x00, 0x80}));
  char text[20];
  EXPECT_EQ(dec_format(damaged, text, 10, 0), 1);
  EXPECT_STREQ(text, "?");
  // A number without value compares as 0, so a result of 0 alone does not prove that two operands
  // are equal.
  EXPECT_EQ(dec_compare(damaged, zero), 0);
}

TEST_F(DecimalTest, FormatsEveryWorkedExample) {
  struct Case {
    const char* number;
    uint16_t width, scale;
    const char* text;
  } cases[] = {
      {"-1.5", 20, 0, "-1.5"},
      {"0.005", 20, 0, ".005"},
      {"150", 20, 0, "150"},
      {"1.5", 20, 3, "1.500"},
      {"0", 3, 2, "0.0"},
      {"0", 20, 2, "0.00"},
      {"0", 1, 2, "0"},
      {"0", 20, 0, "0"},
      {"1e12", 13, 0, "1000000000000"},
      {"1e12", 9, 0, "1E12"},
      {"1e12", 8, 0, "<nothing>"},
      {"1.25e12", 9, 0, "1.2E12"},
      {"1.25e12", 10, 0, "1.25E12"},
      {"-1.25e-30", 12, 0, "-.0000000000"},  // the fixed form fits: cut
      {"1.25e30", 12, 0, "1.25E30"},
      {"123.456", 5, 0, "123.4"},  // cut, not rounded
      {"123.456", 3, 0, "123"},
      {"-12", 3, 0, "-12"},
      {"0.5", 20, 0, ".5"},
      {"12.3", 20, 4, "12.3000"},
  };
  // A fixed form that fits the width may lose decimals, but integer digits are never cut. 1e12
  // needs width 13 for its digits; at 9 it turns to the exponent form, and at 8 nothing is
  // written, although "1E12" itself has only 4 characters.
  for (const Case& c : cases) EXPECT_EQ(format(parse(c.number), c.width, c.scale), c.text) << c.number;
  uint8_t err[2] = {0, 0x80};
  EXPECT_EQ(format(Bytes(err, err + 2), 10), "?");
  // With scale 0 the number's own decimals count, 3 + 2 = 5; a scale of 4 pads them, 3 + 4 = 7.
  EXPECT_EQ(dec_digits(parse("123.45").data(), 0), 5);
  EXPECT_EQ(dec_digits(parse("123.45").data(), 4), 7);
  EXPECT_EQ(dec_integer_digits(parse("0.45").data()), 0);
}

TEST_F(DecimalTest, ParsesTextWithSignsPointsAndExponents) {
  struct Case {
    const char* text;
    uint16_t used;
    const char* value;  // formatted in width 40
  } cases[] = {
      {"  -12.50xyz", 8, "-12.5"},
      {"+7", 2, "7"},
      {"1e3", 3, "1000"},
      {"1E-3 ", 4, ".001"},
      {"1e", 1, "1"},     // the exponent needs a digit after it
      {"2e+", 1, "2"},
      {".25", 3, ".25"},
      {"5.", 2, "5"},
      {"   ", 3, "0"},
      {"abc", 0, "0"},
      {"0001230", 7, "1230"},
  };
  for (const Case& c : cases) {
    uint8_t d[DEC_MAX_BYTES];
    // The count includes leading blanks but not trailing ones: "  -12.50xyz" uses 2 + 6 = 8. For
    // "abc" the value is 0 as well, so only the count of 0 shows that no number was read.
    EXPECT_EQ(dec_parse(c.text, 0, d), c.used) << c.text;
    EXPECT_EQ(format(bytes_of(d), 40), c.value) << c.text;
  }
  uint8_t d[DEC_MAX_BYTES];
  EXPECT_EQ(dec_parse("12345", 3, d), 3);  // the length bounds the text
  EXPECT_EQ(format(bytes_of(d), 10), "123");
  // Digits beyond the working precision are dropped.
  dec_set_precision(6);  // 4 base-100 digits
  // Digits pair up from the decimal point, so the text splits into 1 23 45 67 89 . 12 30. Four
  // pairs are kept and the first holds a single digit, which leaves seven decimal digits.
  dec_parse("123456789.123", 0, d);
  EXPECT_EQ(format(bytes_of(d), 40), "123456700");
  // The two ends of the exponent range differ: too large becomes the error value, too small
  // becomes zero.
  dec_parse("1e300", 0, d);
  EXPECT_EQ(format(bytes_of(d), 40), "?");
  dec_parse("1e-300", 0, d);
  EXPECT_EQ(format(bytes_of(d), 40), "0");
}

TEST_F(DecimalTest, RoundsHalfAwayFromZeroAndRefusesTooManyIntegerDigits) {
  struct Case {
    const char* number;
    uint16_t precision, scale;
    const char* rounded;
  } cases[] = {
      {"12.55", 5, 1, "12.6"},   {"-12.55", 5, 1, "-12.6"}, {"12.54", 5, 1, "12.5"},
      {"2.5", 5, 0, "3"},        {"-2.5", 5, 0, "-3"},      {"0.004", 5, 2, "0"},
      {"99.96", 3, 1, "?"},      {"99.96", 4, 1, "100"},     {"99.94", 3, 1, "99.9"},      {"99.94", 4, 1, "99.9"},
      {"12345.6", 5, 1, "?"},    {"1234.56", 6, 2, "1234.56"}, {"0.125", 10, 2, ".13"},
  };
  // The limit of precision - scale integer digits applies after rounding. 99.96 at (3, 1) becomes
  // 100.0, which has three integer digits where two are allowed, and is refused; at (4, 1) it
  // passes.
  for (const Case& c : cases) {
    uint8_t r[DEC_MAX_BYTES];
    int16_t ok = dec_round(r, parse(c.number).data(), c.precision, c.scale);
    EXPECT_EQ(format(bytes_of(r), 40), c.rounded) << c.number;
    EXPECT_EQ(ok, std::string(c.rounded) != "?") << c.number;
  }
}

TEST_F(DecimalTest, IntegerConversionReportsWhatDoesNotFit) {
  struct Case {
    const char* number;
    int16_t fits;
    int32_t value;
  } cases[] = {
      {"2147483647", 1, 2147483647},  {"-2147483648", 1, INT32_MIN}, {"2147483648", 0, 0},
      {"9999999999", 0, 0},           {"-2147483649", 0, 0},         {"12345678901", 0, 0},
      {"-7.9", 1, -7},                {"0.99", 1, 0},                {"0", 1, 0},
      {"1e20", 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from 99 shows that a refused conversion stores 0 instead of leaving the target
    // alone. Fractions are cut toward zero, so -7.9 gives -7.
    int32_t x = 99;
    EXPECT_EQ(dec_to_long(parse(c.number).data(), &x), c.fits) << c.number;
    EXPECT_EQ(x, c.value) << c.number;
  }
  // This limit is tighter than the int32 range: eight decimal digits pass, while 100000000 does
  // not, though an int32 would hold it.
  EXPECT_EQ(dec_fits_integer(parse("99999999").data()), 1);
  EXPECT_EQ(dec_fits_integer(parse("100000000").data()), 0);
  EXPECT_EQ(dec_fits_integer(parse("1.5").data()), 0);
  EXPECT_EQ(dec_fits_integer(parse("0").data()), 1);
  for (int32_t v : {0, 1, -1, 100, -12345, INT32_MAX, INT32_MIN}) {
    // Ten decimal digits take at most five base-100 digits, so with the two header bytes an int32
    // needs no more than 7 bytes.
    uint8_t d[8];
    dec_from_long(v, d);
    int32_t back;
    EXPECT_EQ(dec_to_long(d, &back), 1);
    EXPECT_EQ(back, v);
  }
}

TEST_F(DecimalTest, PackedHostFormBothWaysAndItsRefusals) {
  // 123.45 at precision 5, scale 2: 12 34 5C.
  uint8_t packed[3] = {0x12, 0x34, 0x5C}, r[DEC_MAX_BYTES];
  // Five digits and a sign nibble fill three bytes. The sign nibble C is positive and D negative;
  // F is also read as positive.
  EXPECT_EQ(dec_from_packed(r, packed, 5, 2), 1);
  EXPECT_EQ(format(bytes_of(r), 20), "123.45");
  packed[2] = 0x5D;
  EXPECT_EQ(dec_from_packed(r, packed, 5, 2), 1);
  EXPECT_EQ(format(bytes_of(r), 20), "-123.45");
  packed[2] = 0x5F;
  EXPECT_EQ(dec_from_packed(r, packed, 5, 2), 1);
  EXPECT_EQ(format(bytes_of(r), 20), "123.45");
  // Odd scale: 1234.5 at (5, 1).
  EXPECT_EQ(dec_from_packed(r, packed, 5, 1), 1);
  // An odd scale shifts the pairing by one nibble: the same digits 12345 must now be stored as 12
  // 34 . 50.
  EXPECT_EQ(format(bytes_of(r), 20), "1234.5");
  for (uint8_t bad : {0x5A, 0x5B, 0x5E, 0x50, 0x59}) {  // sign nibbles
    packed[2] = bad;
    EXPECT_EQ(dec_from_packed(r, packed, 5, 2), 0);
    EXPECT_EQ(bytes_of(r), (Bytes{0, 0x80}));
  }
  // The bad digit sits once in a low nibble and once in a high one, as both halves of a byte have
  // to be checked.
  uint8_t digit_a[3] = {0x1A, 0x34, 0x5C};
  EXPECT_EQ(dec_from_packed(r, digit_a, 5, 2), 0);
  uint8_t digit_f[3] = {0xF2, 0x34, 0x5C};
  EXPECT_EQ(dec_from_packed(r, digit_f, 5, 2), 0);

  uint8_t out[3] = {0xEE, 0xEE, 0xEE};
  // The value is padded to the scale and then with leading zeros: 3.10 becomes the digits 00310
  // and the sign D.
  EXPECT_EQ(dec_to_packed(parse("-3.1").data(), out, 5, 2), 1);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x00, 0x31, 0x0D}));
  EXPECT_EQ(dec_to_packed(parse("0").data(), out, 5, 2), 1);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x00, 0x00, 0x0C}));
  // Precision 4 has one more nibble than digits: 4 bytes would be 7 nibbles.
  uint8_t four[3];
  EXPECT_EQ(dec_to_packed(parse("12.34").data(), four, 4, 2), 1);
  EXPECT_EQ(Bytes(four, four + 3), (Bytes{0x01, 0x23, 0x4C}));
  // Digits outside the field, or the error value: nothing written.
  memset(out, 0xEE, 3);
  // The field (5, 2) has room for three integer digits, and 1234.5 has four. 1.234 has one decimal
  // too many and is refused, not rounded.
  EXPECT_EQ(dec_to_packed(parse("1234.5").data(), out, 5, 2), 0);
  EXPECT_EQ(dec_to_packed(parse("1.234").data(), out, 5, 2), 0);
  uint8_t err[2] = {0, 0x80};
  EXPECT_EQ(dec_to_packed(err, out, 5, 2), 0);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0xEE, 0xEE, 0xEE}));
}

// Random normalised decimals: mostly near each other, sometimes far apart,
// sometimes zero, of every digit count up to the working precision.
Bytes random_decimal(std::mt19937& rng, int working) {
  if (rng() % 23 == 0) return Bytes{0, 0x81};
  int n = 1 + (int)(rng() % working);
  Bytes d(2 + n);
  d[0] = (uint8_t)n;
  for (int i = 0; i < n; i++) d[2 + i] = (uint8_t)(rng() % 100);
  // A normalised number has no zero digit at either end, so both ends are forced into 1-99; with n
  // = 1 they are the same byte.
  if (d[2] == 0) d[2] = 1 + rng() % 99;
  if (d[1 + n] == 0) d[1 + n] = 1 + rng() % 99;
  // Exponents mostly lie in 56-71, around the 64 of whole numbers, so that operands overlap; one
  // in five is drawn from 1-126.
  int e = rng() % 5 == 0 ? 1 + (int)(rng() % 126) : 56 + (int)(rng() % 16);
  d[1] = (uint8_t)(e | (rng() % 2 ? 0x80 : 0));
  return d;
}

TEST_F(DecimalTest, ArithmeticAgreesWithAModelOfItsRules) {
  kvtest::TempDir dir;
  std::string in = dir.file("cases.txt"), out = dir.file("model.txt");
  std::string model = std::string(KV_SOURCE_FOLDER) + "/db/engine/query/tests/decimal_model.py";
  std::mt19937 rng(1224);
  const char* ops[] = {"add", "sub", "mul", "div", "cmp"};
  struct Row {
    int op, working;
    Bytes a, b;
  };
  std::vector<Row> rows;
  for (int working : {16, 4, 1, 64, 8}) {
    for (int i = 0; i < 1200; i++) {
      // Braces evaluate their items left to right, so a is drawn before b, and the fixed seed
      // gives the same rows on each run.
      Row r{i % 5, working, random_decimal(rng, working), random_decimal(rng, working)};
      rows.push_back(r);
    }
  }
  FILE* f = fopen(in.c_str(), "w");
  ASSERT_TRUE(f);
  for (const Row& r : rows) fprintf(f, "%s %d %s %s\n", ops[r.op], r.working, hex(r.a).c_str(), hex(r.b).c_str());
  // Closing flushes the buffered rows, which must be in the file before the model reads it.
  fclose(f);
  std::string command = "python3 '" + model + "' < '" + in + "' > '" + out + "'";
  ASSERT_EQ(system(command.c_str()), 0);
  FILE* g = fopen(out.c_str(), "r");
  ASSERT_TRUE(g);
  char line[400];
  int mismatches = 0;
  for (const Row& r : rows) {
    // The model answers one line for each row in the same order; a missing line ends the test.
    ASSERT_TRUE(fgets(line, sizeof line, g));
    std::string expected(line);
    expected.erase(expected.find_last_not_of("\r\n") + 1);
    // The inverse of p / 2 + 1: 16 digits need precision 30. For 1 this gives 0, which is clamped
    // to 1 and still keeps one digit.
    dec_set_precision((uint16_t)(2 * (r.working - 1)));
    ASSERT_EQ(dec_working_digits(), r.working);
    uint8_t res[DEC_MAX_BYTES];
    std::string got;
    switch (r.op) {
      case 0: dec_add(res, r.a.data(), r.b.data()); got = hex(bytes_of(res)); break;
      case 1: dec_subtract(res, r.a.data(), r.b.data()); got = hex(bytes_of(res)); break;
      case 2: dec_multiply(res, r.a.data(), r.b.data()); got = hex(bytes_of(res)); break;
      case 3: dec_divide(res, r.a.data(), r.b.data()); got = hex(bytes_of(res)); break;
      default: {
        int c = dec_compare(r.a.data(), r.b.data());
        // Only the sign of a comparison is defined, so it is reduced to -1, 0 or 1.
        got = std::to_string((c > 0) - (c < 0));
      }
    }
    // Every mismatch is counted, but only the first nine are printed.
    if (got != expected && ++mismatches < 10)
      ADD_FAILURE() << ops[r.op] << " " << r.working << " " << hex(r.a) << " " << hex(r.b) << ": " << got
                    << " against " << expected;
  }
  fclose(g);
  EXPECT_EQ(mismatches, 0);
}

TEST_F(DecimalTest, TextRoundTripsThroughParseAndFormat) {
  std::mt19937 rng(77);
  for (int i = 0; i < 3000; i++) {
    Bytes d = random_decimal(rng, 16);
    // Zero is skipped because the next step rewrites byte 1, which would destroy its 00 81 form.
    if (d[0] == 0) continue;
    // Keeps the sign and sets the exponent to 54-73. Sixteen digits then need at most 50 integer
    // digits or 20 decimals, so width 200 cuts nothing and the bytes can be compared exactly.
    d[1] = (uint8_t)((d[1] & 0x80) | (54 + rng() % 20));
    char text[300];
    uint16_t n = dec_format(d.data(), text, 200, 0);
    ASSERT_GT(n, 0);
    uint8_t back[DEC_MAX_BYTES];
    EXPECT_EQ(dec_parse(text, 0, back), n);
    EXPECT_EQ(bytes_of(back), d) << text;
  }
}

}  // namespace
