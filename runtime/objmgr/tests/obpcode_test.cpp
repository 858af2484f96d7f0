// P-code blocks: the stored form with and without code and lines, the
// engine's threaded code left out of it and freed with the block, and
// damaged stored blocks.
#include "ob/obpcode.h"

#include <gtest/gtest.h>

#include "symtest.h"

namespace {

using symtest::val;

using symtest::put16;

// Each test builds a block by hand or from raw words, passes it through ob_pcode_write or
// ob_pcode_read, and compares the bytes or the fields. Written bytes come back through
// symtest::Library, and a symtest::EntryBytes has to be in scope while the reader runs.
class ObPcode : public symtest::Test {
 protected:
  // Takes n elements, not bytes, from the context's storage: three uint16_t ask for 6 bytes. The
  // caller fills them and hangs them on a block, which then owns them.
  template <typename T>
  T* block_of(size_t n) {
    return static_cast<T*>(KVSTG_ALLOC(ctx->storage, uint32_t(n * sizeof(T)), pool));
  }
};

TEST_F(ObPcode, ABlockRoundTripsWithoutItsThreadedCode) {
  int32_t before = c.live();
  ObPcodeBlock* b = OB_INIT_PCODE_BLK(ctx, 100, 32, pool);
  EXPECT_EQ(val(b->growth[0]), 100);
  EXPECT_EQ(val(b->growth[1]), 32);
  EXPECT_EQ(val(b->code), nullptr);
  b->code = block_of<uint16_t>(3);
  b->code[0] = 0x0102;
  b->code[1] = 0xA0B0;
  b->code[2] = 7;
  // Code length is in bytes and line count in entries, so three 16-bit words give 6 while two line
  // records give 2.
  b->code_length = 6;
  b->lines = block_of<ObPcodeLine>(2);
  // Each record pairs a source line with a byte offset into the code: offset 4 is the third word.
  b->lines[0] = {10, 0};
  b->lines[1] = {12, 4};
  b->line_count = 2;
  b->header_word2 = 0x55AA;
  // What the engine built for the block.
  b->engine_word = 1;
  b->thread = block_of<uint32_t>(8);
  b->thread_word = 32;
  b->thread_lines = block_of<uint32_t>(2);

  symtest::Library lib;
  ASSERT_EQ(val(lib.write(ctx, [&] { return ob_pcode_write(ctx, b); })), 0);
  EXPECT_EQ(val(b->stored_code_length), 6);
  EXPECT_EQ(val(b->stored_line_count), 2);
  std::vector<uint8_t> bytes = lib.bytes(ctx);
  std::vector<uint8_t> expected;
  // Stored order is code length, line count and header word, then the code words, then the line
  // and offset pairs: ten words, 20 bytes. The engine's fields were set to non-zero values above,
  // so storing them would break this comparison.
  for (uint16_t w : {6, 2, 0x55AA, 0x0102, 0xA0B0, 7, 10, 0, 12, 4}) put16(expected, w);
  EXPECT_EQ(bytes, expected);

  symtest::EntryBytes in(bytes);
  ObPcodeBlock* r = ob_pcode_read(ctx, 100, 32, pool);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(val(in.position()), val(bytes.size()));
  EXPECT_EQ(val(r->code_length), 6);
  EXPECT_EQ(val(r->line_count), 2);
  EXPECT_EQ(val(r->header_word2), 0x55AA);
  // The growth values are not in the stored bytes; they come from the arguments of the read.
  EXPECT_EQ(val(r->growth[0]), 100);
  EXPECT_EQ(val(memcmp(r->code, b->code, 6)), 0);
  EXPECT_EQ(val(r->lines[1].line), 12);
  EXPECT_EQ(val(r->lines[1].offset), 4);
  EXPECT_EQ(val(r->thread), nullptr);
  EXPECT_EQ(val(r->thread_lines), nullptr);
  EXPECT_EQ(val(r->engine_word), 0);
  EXPECT_EQ(val(r->thread_word), 0);
  OB_DEL_PCODE_BLK(ctx, r);
  OB_DEL_PCODE_BLK(ctx, b);  // code, lines, thread and thread lines go with it
  EXPECT_EQ(val(c.live()), before);
}

TEST_F(ObPcode, AnEmptyBlockIsSixBytes) {
  ObPcodeBlock* b = OB_INIT_PCODE_BLK(ctx, 100, 32, pool);
  symtest::Library lib;
  ASSERT_EQ(val(lib.write(ctx, [&] { return ob_pcode_write(ctx, b); })), 0);
  std::vector<uint8_t> bytes = lib.bytes(ctx);
  // Only the three header words are left, all zero.
  EXPECT_EQ(bytes, std::vector<uint8_t>(6, 0));
  EXPECT_EQ(ob_pcode_write(ctx, b), OB_ERR_WRITE);  // no entry open for writing
  symtest::EntryBytes in(bytes);
  ObPcodeBlock* r = ob_pcode_read(ctx, 1, 2, pool);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(val(r->code), nullptr);
  EXPECT_EQ(val(r->lines), nullptr);
  // Read with 1 and 2, although the block was written with 100 and 32.
  EXPECT_EQ(val(r->growth[1]), 2);
  OB_DEL_PCODE_BLK(ctx, r);
  OB_DEL_PCODE_BLK(ctx, nullptr);
}

TEST_F(ObPcode, DamagedStoredBlocksFailTheSection) {
  auto image = [](std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> b;
    for (uint16_t w : words) put16(b, w);
    return b;
  };
  // Each image breaks one rule. The header needs 6 bytes and gets 4; 4 code bytes are claimed
  // where 2 follow; a length of 3 fits in the 4 bytes present but is odd; two line records need 8
  // bytes where 4 remain; offset 4 lies outside 2 bytes of code.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"short header", {4, 0, 0, 0}},
      {"code past the entry", image({4, 0, 0, 1})},
      {"code of half a word", image({3, 0, 0, 1, 2})},
      {"lines past the entry", image({2, 2, 0, 1, 5, 0})},
      {"line past the code", image({2, 1, 0, 1, 5, 4})},
  };
  for (Case& k : cases) {
    int32_t before = c.live();
    // The status is cleared for each case, or the error of the case before would satisfy the check
    // below.
    ctx->status = 0;
    symtest::EntryBytes in(k.bytes);
    EXPECT_EQ(ob_pcode_read(ctx, 100, 32, pool), nullptr) << k.what;
    EXPECT_EQ(val(ctx->status), OB_ERR_READ) << k.what;
    // Whatever the reader had allocated before it found the damage must be given back.
    EXPECT_EQ(val(c.live()), before) << k.what;
  }
}

TEST_F(ObPcode, TheCurrentBlockIsThatOfTheCurrentRoutine) {
  EXPECT_EQ(ob_get_curr_pcode_blk(ctx), nullptr);
  ObRoutineEntry routine{};
  routine.pcode = OB_INIT_PCODE_BLK(ctx, 100, 32, pool);
  ctx->current_routine = &routine;
  EXPECT_EQ(ob_get_curr_pcode_blk(ctx), val(routine.pcode));
  // The routine lives on this stack frame, so the context must let go of it before the test
  // returns.
  ctx->current_routine = nullptr;
}

TEST_F(ObPcode, TheReaderSurvivesDamagedImages) {
  ObPcodeBlock* b = OB_INIT_PCODE_BLK(ctx, 100, 32, pool);
  b->code = block_of<uint16_t>(2);
  b->code[0] = 1;
  b->code[1] = 2;
  b->code_length = 4;
  b->lines = block_of<ObPcodeLine>(1);
  b->lines[0] = {3, 2};
  b->line_count = 1;
  symtest::Library lib;
  ASSERT_EQ(lib.write(ctx, [&] { return ob_pcode_write(ctx, b); }), 0);
  // The callback reports whether a block was read and deletes it either way, since the delete call
  // takes a null block.
  symtest::every_damage(c, lib.bytes(ctx), [&] {
    ObPcodeBlock* r = ob_pcode_read(ctx, 100, 32, pool);
    bool ok = r != nullptr;
    OB_DEL_PCODE_BLK(ctx, r);
    return ok;
  });
  OB_DEL_PCODE_BLK(ctx, b);
}

}  // namespace
