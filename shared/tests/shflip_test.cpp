/*
 * Checks in-place byte reversal of single fields, of a 16-byte decimal and of arrays of packed
 * records. A field flip returns the address just past its field, so a layout callback can chain
 * flips through one record, and the loop calls that callback once per record. The callback here
 * counts its calls in a shared counter, which shows whether a loop ran at all.
 */
#include <stdint.h>
#include <string.h>
#include <gtest/gtest.h>
#include "kvutil/shflip.h"

namespace {

// A record of the test: a word, a long and a double, 14 bytes.
void* flip_record(void* p, int16_t) {
  // Each returned pointer feeds the next flip, putting the fields at offsets 0, 2 and 6. The
  // direction goes unused because reversing bytes twice restores them.
  p = SHFLIPSHORT(p);
  p = SHFLIPLONG(p);
  return SHFLIPDOUBLE(p);
}

int g_layout_calls = 0;
void* counting_layout(void* p, int16_t direction) {
  ++g_layout_calls;
  return flip_record(p, direction);
}

}  // namespace

TEST(ByteOrder, FieldFlipsMatchTheCompilersByteSwapsAndRoundTrip) {
  const uint64_t samples[] = {0, 1, 0x0123456789ABCDEFull, 0xFFFFFFFFFFFFFFFFull,
                              0x8000000000000001ull, 0x00FF00FF00FF00FFull};
  for (uint64_t s : samples) {
    // The shifts give each width different bytes: 0x0123456789ABCDEF yields w 0xCDEF, l 0x6789ABCD
    // and t 0x23456789.
    uint16_t w = static_cast<uint16_t>(s);
    uint32_t l = static_cast<uint32_t>(s >> 8);
    uint64_t d = s;
    uint32_t t = static_cast<uint32_t>(s >> 24);
    EXPECT_EQ(SHFLIPSHORT(&w), reinterpret_cast<uint8_t*>(&w) + 2);
    EXPECT_EQ(w, __builtin_bswap16(static_cast<uint16_t>(s)));
    EXPECT_EQ(SHFLIPLONG(&l), reinterpret_cast<uint8_t*>(&l) + 4);
    EXPECT_EQ(l, __builtin_bswap32(static_cast<uint32_t>(s >> 8)));
    EXPECT_EQ(SHFLIPDOUBLE(&d), reinterpret_cast<uint8_t*>(&d) + 8);
    EXPECT_EQ(d, __builtin_bswap64(s));
    for (int16_t direction : {0, 1}) {
      uint32_t t2 = t;
      EXPECT_EQ(SHFLIPTIMET(&t2, direction), reinterpret_cast<uint8_t*>(&t2) + 4);
      EXPECT_EQ(t2, __builtin_bswap32(t));
    }
    SHFLIPSHORT(&w);
    SHFLIPLONG(&l);
    SHFLIPDOUBLE(&d);
    EXPECT_EQ(w, static_cast<uint16_t>(s));
    EXPECT_EQ(l, static_cast<uint32_t>(s >> 8));
    EXPECT_EQ(d, s);
  }
  // Fields need not be aligned.
  uint8_t odd[9] = {0xAA, 1, 2, 3, 4, 5, 6, 7, 8};
  SHFLIPDOUBLE(odd + 1);
  const uint8_t want[9] = {0xAA, 8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(memcmp(odd, want, 9), 0);
}

TEST(ByteOrder, DecimalSwapsSevenWordsAndLeavesTheLastTwoBytes) {
  uint8_t dec[17];
  for (int i = 0; i < 16; ++i) dec[i] = static_cast<uint8_t>(i);
  // A guard byte just past the 16-byte decimal; it must survive both flips.
  dec[16] = 0x77;
  const uint8_t want[17] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 14, 15, 0x77};
  EXPECT_EQ(SHFLIPSHDEC(dec), dec + 16);
  EXPECT_EQ(memcmp(dec, want, 17), 0);
  SHFLIPSHDEC(dec);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(dec[i], i);
}

TEST(ByteOrder, TheLoopWalksRecordsAndTheNativeEntryDoesNothing) {
  uint8_t records[3 * 14], original[3 * 14];
  // Multiplying by 7 modulo 256 keeps all 42 bytes distinct, so a misplaced byte cannot go
  // unnoticed.
  for (size_t i = 0; i < sizeof records; ++i) records[i] = original[i] = static_cast<uint8_t>(i * 7);

  EXPECT_EQ(SHGETFLIPDATANATIVE(), 1);
  g_layout_calls = 0;
  SHFLIPDATALOOPNATIVE(records, counting_layout, 3, SHFLIP_TO_STORED);
  EXPECT_EQ(g_layout_calls, 0);
  EXPECT_EQ(memcmp(records, original, sizeof records), 0);

  // Zero or negative counts and a null record pointer must end the loop before any callback.
  for (int32_t none : {0, -1, -70000}) SHFLIPDATALOOP(records, counting_layout, none, 1);
  SHFLIPDATALOOP(nullptr, counting_layout, 3, 1);
  EXPECT_EQ(g_layout_calls, 0);

  SHFLIPDATALOOP(records, counting_layout, 3, SHFLIP_TO_STORED);
  EXPECT_EQ(g_layout_calls, 3);
  for (int r = 0; r < 3; ++r) {  // each record converted field by field
    const uint8_t* o = original + 14 * r;
    const uint8_t* f = records + 14 * r;
    EXPECT_EQ(f[0], o[1]);
    EXPECT_EQ(f[1], o[0]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f[2 + i], o[5 - i]);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f[6 + i], o[13 - i]);
  }
  SHFLIPDATALOOP(records, counting_layout, 3, SHFLIP_TO_MEMORY);
  EXPECT_EQ(memcmp(records, original, sizeof records), 0);

  // The setter returns the new value, not the previous 1.
  EXPECT_EQ(SHSETFLIPDATANATIVE(0), 0);
  EXPECT_EQ(SHGETFLIPDATANATIVE(), 0);
  SHFLIPDATALOOPNATIVE(records, counting_layout, 3, SHFLIP_TO_STORED);
  // Still 3 + 3 from the two converting loops above, as the counter was not reset.
  EXPECT_EQ(g_layout_calls, 6);  // not called, whatever the switch says
  // Puts back the value the test found at its start, since the switch outlives the call.
  EXPECT_EQ(SHSETFLIPDATANATIVE(1), 1);
}
