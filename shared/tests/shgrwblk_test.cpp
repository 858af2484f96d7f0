/*
 * Drives growable arrays of fixed-size items through set-up, adding, appending, setting by index,
 * closing and deleting, and checks capacity, count and contents along the way. The fixture holds
 * one storage context and one block; its tests allocate from that context, and teardown expects no
 * live blocks, so a leak fails the test that caused it. Growth that cannot be met is tried in two
 * ways: with a catch buffer set on the context, where control jumps back and the block is
 * unchanged, and with none, where a message box is logged and the fatal handler runs.
 */
#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvutil/kvstg.h"
#include "kvutil/shgrwblk.h"
#include "win16/testhooks.h"
#include "win16/user.h"

namespace {

class ShGrwBlkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = KVSTG_BEGIN(0);
    ASSERT_NE(ctx, nullptr);
  }
  // The data goes before the count is checked, and the context last, since the check reads it. A
  // test that never grew blk arrives here with null data.
  void TearDown() override {
    KVSTG_FREE(ctx, blk.data);
    EXPECT_EQ(ctx->live_blocks, 0);
    KVSTG_END(ctx);
  }
  // Reads the data as 32-bit items with no range check, so it fits only blocks with item size 4
  // and an index below the capacity.
  int32_t at(uint32_t i) const { return static_cast<int32_t*>(blk.data)[i]; }
  // Passes the address of its own parameter, so the block must have copied the value by the time
  // the call returns. The 4 is the pool for the data.
  void add(int32_t v) { SH_ADD_TO_GRWBLK(ctx, &blk, &v, 4); }
  StgContext* ctx = nullptr;
  ShGrwBlk blk{};
};

TEST_F(ShGrwBlkTest, InitUnpacksStepAndItemSize) {
  // Dirty bytes first, so that a field the initialiser forgets to set shows up.
  memset(&blk, 0xAB, sizeof blk);
  // The high word is the step, 0x14 = 20, and the low word the item size, 4.
  SH_GRWBLK_INIT(&blk, 0x00140004);
  EXPECT_EQ(blk.data, nullptr);
  EXPECT_EQ(blk.step, 20);
  EXPECT_EQ(blk.item_size, 4);
  EXPECT_EQ(blk.capacity, 0);
  EXPECT_EQ(blk.count, 0);
  EXPECT_EQ(SH_GRWBLK_SIZES(20, 4), 0x00140004u);
}

TEST_F(ShGrwBlkTest, AddGrowsByOneStepWhenFull) {
  SH_GRWBLK_INIT(&blk, SH_GRWBLK_SIZES(20, 4));
  add(0);
  EXPECT_EQ(blk.capacity, 20);
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx, blk.data), 4u);
  for (int i = 1; i < 20; ++i) add(i);
  EXPECT_EQ(blk.capacity, 20);
  // Twenty items fill the capacity exactly without growth; the 21st adds one step, 20 + 20 = 40.
  add(20);
  EXPECT_EQ(blk.capacity, 40);
  EXPECT_EQ(blk.count, 21);
  for (int i = 0; i < 21; ++i) ASSERT_EQ(at(i), i);
}

TEST_F(ShGrwBlkTest, AppendGrowsByWholeStepsPastTheExcess) {
  SH_GRWBLK_INIT(&blk, SH_GRWBLK_SIZES(20, 4));
  std::vector<int32_t> v(45);
  for (int i = 0; i < 45; ++i) v[i] = 100 + i;
  SH_APPEND_TO_GRWBLK(ctx, &blk, v.data(), 45, 4);
  EXPECT_EQ(blk.capacity, 60);  // (45 / 20 + 1) x 20
  EXPECT_EQ(blk.count, 45);
  SH_APPEND_TO_GRWBLK(ctx, &blk, v.data(), 15, 4);  // exactly full: no growth
  EXPECT_EQ(blk.capacity, 60);
  // 60 held + 20 new is 20 past the capacity, and 20 / 20 + 1 = 2 steps, so the capacity becomes
  // 100 although 80 would hold them.
  SH_APPEND_TO_GRWBLK(ctx, &blk, v.data(), 20, 4);  // excess 20: two steps
  EXPECT_EQ(blk.capacity, 100);
  EXPECT_EQ(blk.count, 80);
  for (int i = 0; i < 45; ++i) ASSERT_EQ(at(i), 100 + i);
  for (int i = 0; i < 15; ++i) ASSERT_EQ(at(45 + i), 100 + i);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(at(60 + i), 100 + i);
  SH_APPEND_TO_GRWBLK(ctx, &blk, v.data(), 0, 4);
  EXPECT_EQ(blk.count, 80);
}

TEST_F(ShGrwBlkTest, SetItemPastTheCountZeroFillsTheGap) {
  SH_GRWBLK_INIT(&blk, SH_GRWBLK_SIZES(8, 4));
  int32_t v = 55;
  // Growth here is index + step, not whole steps from the old capacity: 5 + 8 = 13, and later 20 +
  // 8 = 28.
  SH_SET_GRWBLK_ITEM(ctx, &blk, 5, &v, 4);
  EXPECT_EQ(blk.capacity, 13);
  EXPECT_EQ(blk.count, 6);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(at(i), 0);
  EXPECT_EQ(at(5), 55);
  // Stale bytes past the count never show through a gap.
  memset(blk.data, 0xAB, 13 * 4);
  // Lowering the count alone turns items 2 to 12 into leftovers inside the capacity.
  blk.count = 2;
  v = 77;
  SH_SET_GRWBLK_ITEM(ctx, &blk, 9, &v, 4);  // within the capacity
  EXPECT_EQ(blk.capacity, 13);
  EXPECT_EQ(blk.count, 10);
  // Zero-filling starts at the old count, so item 1 keeps its bytes.
  EXPECT_EQ(at(1), int32_t(0xABABABAB));
  for (int i = 2; i < 9; ++i) EXPECT_EQ(at(i), 0);
  EXPECT_EQ(at(9), 77);
  v = 88;
  SH_SET_GRWBLK_ITEM(ctx, &blk, 3, &v, 4);  // below the count: replaced
  EXPECT_EQ(blk.count, 10);
  EXPECT_EQ(at(3), 88);
  // The gap 10 to 19 spans the old capacity of 13: items 10 to 12 hold old 0xAB bytes and the rest
  // is new, and both parts must read zero.
  SH_SET_GRWBLK_ITEM(ctx, &blk, 20, &v, 4);
  EXPECT_EQ(blk.capacity, 28);
  EXPECT_EQ(blk.count, 21);
  EXPECT_EQ(at(9), 77);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(at(i), 0);
}

TEST_F(ShGrwBlkTest, NewCloseAndDeleteOwnership) {
  ShGrwBlk* b = SH_NEW_GRWBLK(ctx, SH_GRWBLK_SIZES(4, 2), 6);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx, b), 6u);
  EXPECT_EQ(b->step, 4);
  EXPECT_EQ(b->item_size, 2);
  // Starts nonzero so that the 0 written by the close is visible.
  uint16_t count = 9;
  EXPECT_EQ(SH_GRWBLK_CLOSE(ctx, b, &count), nullptr);  // never grew
  EXPECT_EQ(count, 0);
  b = SH_NEW_GRWBLK(ctx, SH_GRWBLK_SIZES(4, 2), 6);
  int16_t items[3] = {7, 8, 9};
  SH_APPEND_TO_GRWBLK(ctx, b, items, 3, 6);
  auto* data = static_cast<int16_t*>(SH_GRWBLK_CLOSE(ctx, b, &count));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(data[2], 9);
  EXPECT_EQ(ctx->live_blocks, 1);  // the record is gone, the data is the caller's
  KVSTG_FREE(ctx, data);
  b = SH_NEW_GRWBLK(ctx, SH_GRWBLK_SIZES(4, 2), 6);
  SH_APPEND_TO_GRWBLK(ctx, b, items, 3, 6);
  SH_GRWBLK_DELETE(ctx, b);
  EXPECT_EQ(ctx->live_blocks, 0);
  SH_GRWBLK_DELETE(ctx, nullptr);
  // count still holds 3 from the earlier close, so a null block must write 0 too.
  EXPECT_EQ(SH_GRWBLK_CLOSE(ctx, nullptr, &count), nullptr);
  EXPECT_EQ(count, 0);
}

// Growth past capacity x item size 65535 unwinds to the context's catch
// buffer; the block is left as it was.
TEST_F(ShGrwBlkTest, GrowthPastTheSizeLimitUnwindsToTheCatchBuffer) {
  struct Case {
    const char* name;
    uint16_t step, item_size;
    std::function<void(StgContext*, ShGrwBlk*)> fill, grow;  // fill fits, grow does not
  };
  static char zeros[65536];
  // Each fill stops at a size that fits. Setting index 65534 with step 1 gives capacity 65535, and
  // index 65535 would need 65536. In the rounding case 32699 items take 327 steps, 32700 x 2 =
  // 65400 bytes; 67 more exceed that by 66, so one step makes 32800 x 2 = 65600. With step 0 the
  // first growth already fails.
  const Case cases[] = {
      {"add past 60000 bytes", 60, 1000,
       [](StgContext* c, ShGrwBlk* b) {
         for (int i = 0; i < 60; ++i) SH_ADD_TO_GRWBLK(c, b, zeros, 0);
       },
       [](StgContext* c, ShGrwBlk* b) { SH_ADD_TO_GRWBLK(c, b, zeros, 0); }},
      {"set index 65535", 1, 1,
       [](StgContext* c, ShGrwBlk* b) { SH_SET_GRWBLK_ITEM(c, b, 65534, zeros, 0); },
       [](StgContext* c, ShGrwBlk* b) { SH_SET_GRWBLK_ITEM(c, b, 65535, zeros, 0); }},
      {"add the 65536th byte", 1, 1,
       [](StgContext* c, ShGrwBlk* b) {
         // 65534 / 1 + 1 = 65535 steps leave one free place, which the next add takes.
         SH_APPEND_TO_GRWBLK(c, b, zeros, 65534, 0);  // capacity 65535
         SH_ADD_TO_GRWBLK(c, b, zeros, 0);
       },
       [](StgContext* c, ShGrwBlk* b) { SH_ADD_TO_GRWBLK(c, b, zeros, 0); }},
      // 32766 items would fit in 65532 bytes, but whole steps make 32800.
      {"append rounds past the limit", 100, 2,
       [](StgContext* c, ShGrwBlk* b) { SH_APPEND_TO_GRWBLK(c, b, zeros, 32699, 0); },
       [](StgContext* c, ShGrwBlk* b) { SH_APPEND_TO_GRWBLK(c, b, zeros, 67, 0); }},
      {"add with step 0", 0, 4, [](StgContext*, ShGrwBlk*) {},
       [](StgContext* c, ShGrwBlk* b) { SH_ADD_TO_GRWBLK(c, b, zeros, 0); }},
      {"append with step 0", 0, 4, [](StgContext*, ShGrwBlk*) {},
       [](StgContext* c, ShGrwBlk* b) { SH_APPEND_TO_GRWBLK(c, b, zeros, 3, 0); }},
      {"set with step 0", 0, 4, [](StgContext*, ShGrwBlk*) {},
       [](StgContext* c, ShGrwBlk* b) { SH_SET_GRWBLK_ITEM(c, b, 0, zeros, 0); }},
  };
  CATCHBUF cb;
  KVSTG_SOS(ctx, &cb);
  w16::msgbox_clear_log();
  // 1 when the growth unwound to the catch buffer (the catch has a function
  // of its own, so that no variable of the loop lives across it).
  auto unwinds = [&](const Case& c) {
    volatile int thrown = 0;
    // Catch returns 0 when it fills the buffer and nonzero when a Throw comes back to it.
    if (Catch(&cb) != 0)
      thrown = 1;
    else
      c.grow(ctx, &blk);
    return thrown;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SH_GRWBLK_INIT(&blk, SH_GRWBLK_SIZES(c.step, c.item_size));
    c.fill(ctx, &blk);
    ShGrwBlk before = blk;
    EXPECT_EQ(unwinds(c), 1);
    EXPECT_EQ(blk.data, before.data);
    EXPECT_EQ(blk.capacity, before.capacity);
    EXPECT_EQ(blk.count, before.count);
    EXPECT_LT(uint32_t(blk.capacity) * blk.item_size, 65536u);
    KVSTG_FREE(ctx, blk.data);
    // Initialising does not free old data, so each round frees its own; the null keeps teardown
    // from freeing the last one again.
    blk.data = nullptr;
  }
  EXPECT_TRUE(w16::msgbox_log().empty());
  // cb is a local, so the context must forget it before the function returns.
  KVSTG_SOS(ctx, nullptr);
}

CATCHBUF g_fatal_exit;
std::string* g_fatal_text;
// The handler receives only the text, so the jump target and the result string are globals. It
// copies the text before jumping and never returns.
void on_fatal(const char* text) {
  *g_fatal_text = text;
  Throw(&g_fatal_exit, 1);
}

// Without a catch buffer: the "Out of Memory" box, then the program ends.
TEST(ShGrwBlkExhaustion, WithoutCatchBufferTheBoxAndTheFatalExit) {
  std::string text;
  g_fatal_text = &text;
  w16::msgbox_clear_log();
  w16::set_fatal_handler(on_fatal);
  StgContext* doomed = KVSTG_BEGIN(0);
  ASSERT_NE(doomed, nullptr);
  ShGrwBlk b;
  // Step 0 makes the very first add fail, with no need to use up memory.
  SH_GRWBLK_INIT(&b, SH_GRWBLK_SIZES(0, 4));
  int32_t v = 1;
  volatile int ended = 0;
  if (Catch(&g_fatal_exit) != 0)
    ended = 1;
  else
    SH_ADD_TO_GRWBLK(doomed, &b, &v, 0);  // ends the context too
  // g_fatal_text points at a local string, so the handler must not stay installed after this test.
  w16::set_fatal_handler(nullptr);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(text, "Insufficient memory to continue.");
  std::vector<w16::MsgBoxRecord> log = w16::msgbox_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].text, "Out of Memory");
  EXPECT_TRUE(log[0].caption_null);
  EXPECT_EQ(log[0].flags & MB_TYPEMASK, MB_RETRYCANCEL);
  EXPECT_EQ(log[0].flags & MB_ICONMASK, MB_ICONHAND);
  EXPECT_TRUE(log[0].flags & MB_TASKMODAL);
  w16::msgbox_clear_log();
}

}  // namespace
