// The request protocol's accessors and layouts, as both sides of the wire
// use them: words are little-endian, a far pointer is its offset word then
// its segment word, and a descriptor's entries lie where the records put
// them.
#include "protocol/dbrequest.h"

#include <string.h>

#include <gtest/gtest.h>

namespace {

TEST(RequestBlock, WordsAreLittleEndianAndFarPointersOffsetFirst) {
  uint8_t b[REQ_BLOCK_SIZE];
  memset(b, 0xEE, sizeof b);
  req_set_word(b, REQ_WORD_HANDLE, 0x1234);
  req_set_far(b, REQ_WORD_TEXT, 0xAABBCCDDu);
  EXPECT_EQ(b[2 * REQ_WORD_HANDLE], 0x34);
  EXPECT_EQ(b[2 * REQ_WORD_HANDLE + 1], 0x12);
  const uint8_t text[4] = {0xDD, 0xCC, 0xBB, 0xAA};
  EXPECT_EQ(memcmp(b + 2 * REQ_WORD_TEXT, text, 4), 0);
  EXPECT_EQ(req_word(b, REQ_WORD_TEXT), 0xCCDD);
  EXPECT_EQ(req_word(b, REQ_WORD_TEXT + 1), 0xAABB);
  EXPECT_EQ(req_far(b, REQ_WORD_TEXT), 0xAABBCCDDu);
  EXPECT_EQ(req_word(b, REQ_WORD_HANDLE), 0x1234);
  // Nothing else of the block was written.
  for (unsigned i = 0; i < sizeof b; i++) {
    bool written = i / 2 == REQ_WORD_HANDLE || (i / 2 >= REQ_WORD_TEXT && i / 2 <= REQ_WORD_TEXT + 1u);
    if (!written) {
      EXPECT_EQ(b[i], 0xEE) << "byte " << i;
    }
  }
  int here = 0;
  EXPECT_EQ(req_far_of(&here), (uint32_t)(uintptr_t)&here);
}

TEST(RequestBlock, DescriptorEntriesLieWhereTheRecordsPutThem) {
  alignas(4) uint8_t area[sqlda_bytes(3)] = {};
  Sqlda* da = reinterpret_cast<Sqlda*>(area);
  da->sqln = 3;
  da->sqld = 2;
  uint16_t n = 0;
  memcpy(&n, area + SQLDA_OFF_SQLN, 2);
  EXPECT_EQ(n, 3);
  memcpy(&n, area + SQLDA_OFF_SQLD, 2);
  EXPECT_EQ(n, 2);
  for (uint16_t i = 0; i < 3; i++) {
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&da->sqlvar[i]) - area, (ptrdiff_t)sqlda_var_offset(i)) << i;
    EXPECT_EQ(sqlda_bytes(i), sqlda_var_offset(i)) << i;
  }
  // The far pointers of an entry in the protocol's word order.
  da->sqlvar[1].sqldata = 0x11223344u;
  EXPECT_EQ(req_far(area + sqlda_var_offset(1), SQLVAR_OFF_SQLDATA / 2), 0x11223344u);
}

}  // namespace
