// Constant pools: alignment and growth of the data area and the entry table,
// the 65535-byte limit, the stored forms (current, 3.01-3.16 and 3.00, the
// older two from hand-made images), damaged pools, and the item conversion
// when stored order is not native.
#include "ob/obconst.h"

#include <gtest/gtest.h>

#include "kvutil/shflip.h"
#include "symtest.h"

namespace {

using symtest::val;

using symtest::put16;
using symtest::put32;

// Exercises constant pools by appending items, checking the offsets returned and the pool's
// lengths and capacities, then writing a pool out and reading it back. Items go in through the add
// helper or directly through OB_ADD_CONST_DATA, and a refused item shows as OB_CONST_FULL. A
// written image comes from a symtest::Library entry, and EntryBytes presents bytes, real or
// hand-made, to one of the three readers. The stored-order switch is global, so the test that
// changes it has to put it back.
class ObConst : public symtest::Test {
 protected:
  uint32_t add(ObConstPool* p, uint16_t kind, uint16_t count, uint32_t length, const void* src = nullptr) {
    // The zeros are allocated at the full length even when src is given, so a test of a huge
    // length has to call OB_ADD_CONST_DATA directly.
    std::vector<uint8_t> zeros(length);
    return OB_ADD_CONST_DATA(ctx, p, src ? src : zeros.data(), kind, count, length);
  }
};

TEST_F(ObConst, ItemsAreAlignedByKindAndTheAreasGrowByTheirSteps) {
  ObConstPool* p = ob_init_conpool(ctx, 200, pool);
  // The data area is not allocated until the first item arrives.
  EXPECT_EQ(val(p->data), nullptr);
  EXPECT_EQ(add(p, 0, 1, 1, "x"), 0u);
  EXPECT_EQ(val(p->data_capacity), 200u);
  EXPECT_EQ(val(p->table), nullptr);  // kind 0 has no entry
  add(p, 0, 1, 4);               // data length 5
  // The data ends at 5, so a kind 1 item is padded to offset 6 and ends at 8.
  EXPECT_EQ(add(p, 1, 1, 2), 6u);
  EXPECT_EQ(val(p->data_length), 8u);
  EXPECT_EQ(add(p, 4, 1, 8), 8u);
  EXPECT_EQ(add(p, 0, 1, 1), 16u);
  // The data ends at 17 here. Alignment on 4 gives 20, and the 16 bytes end at 36, where the kind
  // 11 item follows without padding.
  EXPECT_EQ(add(p, 5, 1, 16), 20u);  // decimals align on 4
  EXPECT_EQ(add(p, 11, 1, 6), 36u);
  EXPECT_EQ(add(p, 0, 1, 1), 42u);
  EXPECT_EQ(add(p, 14, 1, 4), 44u);  // kind 14 aligns on 2
  // One table step is 160 bytes, which is twenty entries of 8 bytes. Only the five items of
  // nonzero kind have taken one.
  EXPECT_EQ(val(p->table_capacity), 160u);
  EXPECT_EQ(val(p->table_length), 5 * 8u);
  // Entry 1 belongs to the kind 4 item, the second typed one, because the kind 0 items in between
  // are not counted.
  const ObConstEntry& e = p->table[1];
  EXPECT_EQ(val(e.offset), 8u);
  EXPECT_EQ(val(e.kind), 4);

  // An add that needs more than one step grows by whole steps at once.
  add(p, 0, 1, 500);
  // The data ended at 48, so 500 more bytes reach 548. One further step of 200 would give only
  // 400, hence 600.
  EXPECT_EQ(val(p->data_capacity), 600u);
  // The 21st typed item grows the table from 160 to 320 bytes.
  for (int i = 5; i < 20; i++) add(p, 1, 1, 2);
  // Five entries plus these fifteen make exactly 160 bytes, and a table that is just full does not
  // grow yet.
  EXPECT_EQ(val(p->table_capacity), 160u);
  add(p, 2, 1, 4);
  EXPECT_EQ(val(p->table_capacity), 320u);
  EXPECT_EQ(val(p->table_length), 21 * 8u);
  ob_del_conpool(ctx, p);
}

TEST_F(ObConst, NoItemEndsPastOffset65535) {
  ObConstPool* p = ob_init_conpool(ctx, 200, pool);
  add(p, 0, 1, 65000);
  EXPECT_EQ(add(p, 0, 1, 536), OB_CONST_FULL);  // would end at 65536
  // A refused add leaves the length as it was, so the pool can still take a smaller item.
  EXPECT_EQ(val(p->data_length), 65000u);
  EXPECT_EQ(add(p, 1, 1, 536), OB_CONST_FULL);  // aligned to 65000, ends at 65536
  // A refused typed item must not leave an entry behind, and here not even the table has been
  // allocated.
  EXPECT_EQ(val(p->table), nullptr);
  EXPECT_EQ(add(p, 0, 1, 535), 65000u);         // ends exactly at 65535
  EXPECT_EQ(val(p->data_length), 65535u);
  ob_del_conpool(ctx, p);
}

TEST_F(ObConst, UnknownKindsAndHugeLengthsAreRefused) {
  ObConstPool* p = ob_init_conpool(ctx, 100, pool);
  char byte = 1;
  EXPECT_EQ(OB_ADD_CONST_DATA(ctx, p, &byte, 20, 1, 1), OB_CONST_FULL);
  // The source is a single byte, so the length has to be refused before anything is copied or
  // allocated.
  EXPECT_EQ(OB_ADD_CONST_DATA(ctx, p, &byte, 0, 1, 0xFFFFFFF0u), OB_CONST_FULL);
  EXPECT_EQ(val(p->data), nullptr);
  ob_del_conpool(ctx, p);
}

TEST_F(ObConst, ANameCopiedFromThePoolItselfSurvivesGrowth) {
  // An 8-byte item with a step of 8 gives a capacity of 16, so the data area grows even when an
  // item would fill it exactly. The second copy ends at 16 and therefore forces a reallocation.
  ObConstPool* p = ob_init_conpool(ctx, 8, pool);
  uint32_t at = add(p, 0, 1, 8, "abcdefg");
  ASSERT_EQ(val(p->data_capacity), 16u);
  // The source lies in the data area that this add reallocates.
  uint32_t copy = OB_ADD_CONST_DATA(ctx, p, p->data + at, 0, 1, 8);
  // If the add went on reading through the old address after the area moved, this text could be
  // lost.
  EXPECT_STREQ(val(reinterpret_cast<char*>(p->data + copy)), "abcdefg");
  ob_del_conpool(ctx, p);
}

TEST_F(ObConst, CurrentFormRoundTripsThroughALibraryEntry) {
  symtest::Library lib;
  ObConstPool* p = ob_init_conpool(ctx, 200, pool);
  add(p, 0, 1, 6, "hello");
  uint16_t words[3] = {1, 2, 3};
  OB_ADD_CONST_DATA(ctx, p, words, 1, 3, sizeof words);
  double d = 2.5;
  OB_ADD_CONST_DATA(ctx, p, &d, 4, 1, 8);
  // A kind 19 item is a 4-byte prefix followed by count cells of 8 bytes, here 4 + 2 * 8 = 20. The
  // nonzero prefix lets the later compare notice if it is dropped.
  uint8_t cells[4 + 16] = {9, 9, 9, 9};
  OB_ADD_CONST_DATA(ctx, p, cells, 19, 2, sizeof cells);
  ASSERT_EQ(val(lib.write(ctx, [&] { return ob_const_write(ctx, p); })), 0);

  std::vector<uint8_t> bytes = lib.bytes(ctx);
  // The image is the data length and the table length as two u32, then the data, then the entries,
  // with nothing between or after them.
  ASSERT_EQ(val(bytes.size()), val(8 + p->data_length + p->table_length));
  EXPECT_EQ(val(memcmp(bytes.data(), &p->data_length, 4)), 0);
  EXPECT_EQ(val(memcmp(bytes.data() + 4, &p->table_length, 4)), 0);
  EXPECT_EQ(val(memcmp(bytes.data() + 8, p->data, p->data_length)), 0);

  symtest::EntryBytes entry(bytes);
  // A separate storage pool shows that the reader allocates from the pool it is handed and not
  // from the one p lives in.
  StgPoolId other = KVSTG_NEW_POOL(ctx->storage);
  ObConstPool* q = ob_const_read(ctx, 77, other);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(val(entry.position()), val(bytes.size()));
  // The step is not stored. It comes from the reader's argument, which is why 77 differs from the
  // 200 used for p.
  EXPECT_EQ(val(q->step), 77);
  EXPECT_EQ(val(q->pool), other);
  EXPECT_EQ(val(KVSTG_GET_POINTER_SUBPOOL(ctx->storage, q->data)), other);
  // A pool read back has areas of exactly the stored size, with no room to spare.
  EXPECT_EQ(val(q->data_capacity), val(p->data_length));
  EXPECT_EQ(val(q->table_capacity), val(p->table_length));
  ASSERT_EQ(val(q->data_length), val(p->data_length));
  ASSERT_EQ(val(q->table_length), val(p->table_length));
  EXPECT_EQ(val(memcmp(q->data, p->data, p->data_length)), 0);
  EXPECT_EQ(val(memcmp(q->table, p->table, p->table_length)), 0);
  // A pool read back grows on its next add.
  EXPECT_EQ(add(q, 2, 1, 4), val((p->data_length + 3) / 4 * 4));
  // The three typed items fill the table at 24 bytes, so a fourth adds one whole step to that,
  // giving 184 and not a multiple of 160.
  EXPECT_EQ(val(q->table_capacity), val(p->table_length + 160));
  ob_del_conpool(ctx, q);
  ob_del_conpool(ctx, p);
}

TEST_F(ObConst, AnEmptyPoolIsEightZeroBytes) {
  symtest::Library lib;
  ObConstPool* p = ob_init_conpool(ctx, 200, pool);
  ASSERT_EQ(val(lib.write(ctx, [&] { return ob_const_write(ctx, p); })), 0);
  std::vector<uint8_t> bytes = lib.bytes(ctx);
  // Both lengths are zero and neither area follows.
  EXPECT_EQ(bytes, std::vector<uint8_t>(8, 0));
  EXPECT_EQ(ob_const_write(ctx, p), OB_ERR_WRITE);  // no entry open for writing
  symtest::EntryBytes entry(bytes);
  ObConstPool* q = ob_const_read(ctx, 200, pool);
  ASSERT_NE(q, nullptr);
  // Zero lengths leave both areas null, the same state as a newly made pool.
  EXPECT_EQ(val(q->data), nullptr);
  EXPECT_EQ(val(q->table), nullptr);
  ob_del_conpool(ctx, q);
  ob_del_conpool(ctx, p);
}

// Version 3.01 to 3.16: entries stored as kind u16, offset u32, count u16.
TEST_F(ObConst, ChangedFormEntriesAreRebuiltInTheCurrentOrder) {
  std::vector<uint8_t> b;
  // D counts the data, 2 * 2 + 2 * 4 = 12 bytes, and T counts two entries of 2 + 4 + 2 = 8 bytes
  // each.
  put32(b, 12);  // D
  put32(b, 16);  // T
  put16(b, 0x1234); put16(b, 0x5678);      // kind 1, two words at 0
  put32(b, 0xCAFEBABE); put32(b, 7);       // kind 2, two longs at 4
  put16(b, 1); put32(b, 0); put16(b, 2);   // {kind 1, offset 0, count 2}
  put16(b, 2); put32(b, 4); put16(b, 2);   // {kind 2, offset 4, count 2}
  symtest::EntryBytes entry(b);
  ObConstPool* p = ob_const_read_chg(ctx, 100, pool);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(val(entry.position()), val(b.size()));
  // An entry takes 8 bytes in either form, so the table length stays the same and only the order
  // of the fields changes.
  ASSERT_EQ(val(p->table_length), 16u);
  EXPECT_EQ(val(p->table[0].offset), 0u);
  EXPECT_EQ(val(p->table[0].kind), 1);
  EXPECT_EQ(val(p->table[0].count), 2);
  EXPECT_EQ(val(p->table[1].offset), 4u);
  EXPECT_EQ(val(p->table[1].kind), 2);
  EXPECT_EQ(val(p->table[1].count), 2);
  uint32_t l;
  memcpy(&l, p->data + 4, 4);
  EXPECT_EQ(l, 0xCAFEBABEu);
  ob_del_conpool(ctx, p);
}

// Version 3.00 and earlier: one u32 data length, the data, no entry table.
TEST_F(ObConst, OldFormHasNoEntriesUntilATypedAdd) {
  std::vector<uint8_t> b;
  put32(b, 5);
  symtest::put_text(b, "name");
  b.push_back(0xEE);  // the byte after the section is not taken
  symtest::EntryBytes entry(b);
  ObConstPool* p = ob_old_const_read(ctx, 200, pool);
  ASSERT_NE(p, nullptr);
  // The section is the 4-byte length plus 5 bytes of data, the text with its NUL.
  EXPECT_EQ(val(entry.position()), 9u);
  EXPECT_EQ(val(p->data_length), 5u);
  EXPECT_STREQ(val(reinterpret_cast<char*>(p->data)), "name");
  EXPECT_EQ(val(p->table), nullptr);
  EXPECT_EQ(val(p->table_length), 0u);
  EXPECT_EQ(val(p->table_capacity), 0u);
  // The data length of 5 is rounded up to 8 for kind 2, and this first typed item creates the
  // table with a normal step of 160.
  EXPECT_EQ(add(p, 2, 1, 4), 8u);
  EXPECT_EQ(val(p->table_capacity), 160u);
  EXPECT_EQ(val(p->table[0].offset), 8u);
  ob_del_conpool(ctx, p);
}

TEST_F(ObConst, DamagedPoolsFailTheSectionAndKeepNothing) {
  // The lengths d and t are written as given, whatever the vectors really hold, so that a header
  // can promise more than the image contains.
  auto pool_image = [](uint32_t d, uint32_t t, std::vector<uint8_t> data, std::vector<uint8_t> table) {
    std::vector<uint8_t> b;
    put32(b, d);
    put32(b, t);
    b.insert(b.end(), data.begin(), data.end());
    b.insert(b.end(), table.begin(), table.end());
    return b;
  };
  auto entry = [](uint32_t offset, uint16_t kind, uint16_t count) {
    std::vector<uint8_t> b;
    put32(b, offset);
    put16(b, kind);
    put16(b, count);
    return b;
  };
  std::vector<uint8_t> eight(8, 0);
  // Each image breaks one rule. For example, three longs from offset 0 need 12 bytes where the
  // data has 8, and offset 9 is refused even though its item has a count of 0.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"short header", {1, 0, 0}},
      {"data past the entry", pool_image(9, 0, eight, {})},
      {"data over 65535 bytes", pool_image(70000, 0, std::vector<uint8_t>(70000), {})},
      {"table not whole entries", pool_image(8, 4, eight, {0, 0, 0, 0})},
      {"table past the entry", pool_image(8, 16, eight, entry(0, 1, 1))},
      {"kind 20", pool_image(8, 8, eight, entry(0, 20, 1))},
      {"item past the data", pool_image(8, 8, eight, entry(0, 2, 3))},
      {"offset past the data", pool_image(8, 8, eight, entry(9, 0, 0))},
      {"kind 19 prefix past the data", pool_image(8, 8, eight, entry(0, 19, 1))},
      {"count overflowing the item length", pool_image(8, 8, eight, entry(4, 9, 0xFFFF))},
  };
  for (Case& k : cases) {
    // The live count is taken anew for each case, and the status is cleared so that an error left
    // by the case before cannot pass for this one's.
    int32_t before = c.live();
    ctx->status = 0;
    symtest::EntryBytes in(k.bytes);
    EXPECT_EQ(ob_const_read(ctx, 200, pool), nullptr) << k.what;
    EXPECT_EQ(val(ctx->status), OB_ERR_READ) << k.what;
    EXPECT_EQ(val(c.live()), before) << k.what;
  }
  // The same table checks hold for the older entry order.
  std::vector<uint8_t> b;
  put32(b, 8);
  put32(b, 8);
  b.insert(b.end(), eight.begin(), eight.end());
  put16(b, 2); put32(b, 4); put16(b, 2);  // two longs at 4 end at 12 > 8
  symtest::EntryBytes in(b);
  EXPECT_EQ(ob_const_read_chg(ctx, 200, pool), nullptr);
  EXPECT_EQ(val(ctx->status), OB_ERR_READ);
}

// With the stored order declared other than native, items are converted by
// their kinds on the way out and back, and memory is native afterwards.
TEST_F(ObConst, ItemsAreConvertedByKindWhenStoredOrderIsNotNative) {
  symtest::Library lib;
  ObConstPool* p = ob_init_conpool(ctx, 200, pool);
  uint16_t w = 0x1234;
  uint32_t l = 0x11223344;
  add(p, 0, 1, 3, "ab");
  OB_ADD_CONST_DATA(ctx, p, &w, 1, 1, 2);  // at 4
  OB_ADD_CONST_DATA(ctx, p, &l, 2, 1, 4);  // at 8
  // The switch is restored before the first ASSERT, because a failing ASSERT leaves the test at
  // once and later tests would run with the wrong order.
  int16_t was = SHGETFLIPDATANATIVE();
  SHSETFLIPDATANATIVE(0);
  int16_t status = lib.write(ctx, [&] { return ob_const_write(ctx, p); });
  SHSETFLIPDATANATIVE(was);
  ASSERT_EQ(status, 0);
  uint16_t w_back;
  memcpy(&w_back, p->data + 4, 2);
  EXPECT_EQ(w_back, 0x1234);  // native again after the write
  std::vector<uint8_t> bytes = lib.bytes(ctx);
  // The data is 12 bytes: the text at 0 to 2, the word at 4 and the long at 8 to 11, with padding
  // at 3, 6 and 7.
  ASSERT_GE(val(bytes.size()), 8u + 12u);
  const uint8_t* data = bytes.data() + 8;
  EXPECT_EQ(memcmp(data, "ab", 3), 0);
  // The high byte comes first, the reverse of a little-endian machine's memory, while the kind 0
  // text above is left as it was.
  EXPECT_EQ(data[4], 0x12);
  EXPECT_EQ(data[5], 0x34);
  EXPECT_EQ(data[8], 0x11);
  EXPECT_EQ(data[11], 0x44);

  // The reader has to run under the same setting as the writer, or the items would stay in stored
  // order.
  SHSETFLIPDATANATIVE(0);
  symtest::EntryBytes entry(bytes);
  ObConstPool* q = ob_const_read(ctx, 200, pool);
  SHSETFLIPDATANATIVE(was);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(val(memcmp(q->data, p->data, p->data_length)), 0);
  ob_del_conpool(ctx, q);
  ob_del_conpool(ctx, p);
}

TEST_F(ObConst, NamesAreFoundOnlyWhollyInsideTheData) {
  ObConstPool* p = ob_init_conpool(ctx, 200, pool);
  EXPECT_EQ(ob_const_name(p, 0), nullptr);
  add(p, 0, 1, 4, "abc");
  add(p, 0, 1, 2, "de");  // "de" without its NUL
  EXPECT_STREQ(ob_const_name(p, 0), "abc");
  // Any offset inside the data will do, not only the start of an item.
  EXPECT_STREQ(ob_const_name(p, 2), "c");
  // The data ends at 6 with no NUL after "de". The search must stop there, although the allocated
  // area goes on to 200.
  EXPECT_EQ(ob_const_name(p, 4), nullptr);
  EXPECT_EQ(ob_const_name(p, 6), nullptr);
  ob_del_conpool(ctx, p);
}

TEST_F(ObConst, EveryReaderSurvivesDamagedImages) {
  symtest::Library lib;
  ObConstPool* p = ob_init_conpool(ctx, 200, pool);
  add(p, 0, 1, 3, "ab");
  uint16_t words[2] = {1, 2};
  OB_ADD_CONST_DATA(ctx, p, words, 1, 2, sizeof words);
  uint8_t record[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  OB_ADD_CONST_DATA(ctx, p, record, 7, 1, sizeof record);
  uint8_t cells[4 + 8] = {0, 0, 0, 0, 0x80, 0x18, 6, 0, 1, 0, 2, 0};
  OB_ADD_CONST_DATA(ctx, p, cells, 19, 1, sizeof cells);
  ASSERT_EQ(lib.write(ctx, [&] { return ob_const_write(ctx, p); }), 0);
  std::vector<uint8_t> image = lib.bytes(ctx);
  // The same pool in the two older forms.
  uint32_t d = p->data_length;
  std::vector<uint8_t> old_image;
  // The oldest form keeps only the data length and the data, so the table length and the entries
  // are left out.
  put32(old_image, d);
  old_image.insert(old_image.end(), image.begin() + 8, image.begin() + 8 + d);
  // The header and data are the same as in the current form, and only the entries are written
  // again with kind before offset.
  std::vector<uint8_t> chg_image(image.begin(), image.begin() + 8 + d);
  for (uint32_t i = 0; i < p->table_length / 8; i++) {
    put16(chg_image, p->table[i].kind);
    put32(chg_image, p->table[i].offset);
    put16(chg_image, p->table[i].count);
  }
  struct Form {
    ObConstPool* (*reader)(ObContext*, uint16_t, StgPoolId);
    std::vector<uint8_t>& image;
  } forms[] = {{ob_const_read, image}, {ob_const_read_chg, chg_image}, {ob_old_const_read, old_image}};
  for (Form& f : forms) {
    auto reader = f.reader;
    // The callback reports whether the damaged image was accepted. It deletes the result either
    // way, so ob_del_conpool is also called with null when the reader refuses.
    symtest::every_damage(c, f.image, [&] {
      ObConstPool* q = reader(ctx, 200, pool);
      bool ok = q != nullptr;
      ob_del_conpool(ctx, q);
      return ok;
    });
    // The undamaged image must still be read, which shows that the form itself was right and not
    // refused for some other reason.
    symtest::EntryBytes whole(f.image);
    ObConstPool* q = reader(ctx, 200, pool);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(memcmp(q->data, p->data, d), 0) << (&f - forms);
    ob_del_conpool(ctx, q);
  }
  ob_del_conpool(ctx, p);
}

}  // namespace
