// Arrays: growth of unbounded arrays, the item number of a list of indexes,
// bounds texts and info records, items prepared on first use, items turned
// into constants and back, and sizes that cannot be stored.
#include "ob/obarray.h"

#include <gtest/gtest.h>

#include "vartest.h"
#include "ob/obconst.h"
#include "ob/obcurent.h"
#include "ob/obglobal.h"
#include "ob/oblksym.h"

namespace {

using complextest::val;

// The helpers build on one another: bounds makes a definition, array puts it in a slot of the
// group's complex table, and desc turns that slot number into the descriptor the array routines
// take.
class ObArray : public vartest::GroupTest {
 protected:
  // A group-level array slot of the given definition; its slot number.
  int16_t array(ObArrayDef def, uint16_t type = OT_TYPE_INT, uint16_t flags = OT_FLAGS_INT16) {
    // The slot is only reserved here and has to be initialised before use. The returned number
    // carries OB_SLOT_GROUP_LEVEL, which must be masked off where the plain slot index is wanted.
    uint16_t slot = ob_add_complex(ctx, g->complex);
    ob_init_array_slot(ctx, g->complex, slot, 1, &def, flags, type, nullptr, id);
    return (int16_t)(slot | OB_SLOT_GROUP_LEVEL);
  }
  ObArrayDesc* desc(int16_t slot) { return ob_get_array(ctx, id, slot, nullptr, 1); }
  // Takes a low and a high bound for each dimension, so the number of values must be even. {2, 5,
  // 1, 3} becomes two dimensions and a constant of four longs, 16 bytes.
  ObArrayDef bounds(std::initializer_list<int32_t> b) {
    std::vector<int32_t> v(b);
    ObConstRef ref = OB_SET_CONST(ctx, g, v.data(), 2, (uint16_t)v.size(), 4u * (uint32_t)v.size());
    return ObArrayDef{(uint16_t)(v.size() / 2), 2, ref};
  }
  std::string text(ObArrayDef def) {
    char* t = ob_array_bounds_text(ctx, g, &def);
    std::string s = t;
    // The text is a block the caller has to free, so it is copied into the string first.
    KVSTG_FREE(ctx->storage, t);
    return s;
  }
};

TEST_F(ObArray, AnUnboundedArrayGrowsByATenthAndAtLeastTen) {
  int16_t s = array({1, 0, 3});
  ObArrayDesc* d = desc(s);
  ob_grow_array(ctx, d, 0, 13, ctx->result_pool);
  EXPECT_EQ(ob_array_capacity(ctx, d), 13u);
  uint16_t flag = 9;
  // Index 25 lies past the capacity of 13. A tenth of 25 is less than ten, so ten spare items are
  // added: 25 + 10 = 35. Flag 2 reports the growth, 0 an item already there and 1 a refused index.
  OtValue* item = ob_array_item_for_set(ctx, d, id, 25, &flag);
  EXPECT_EQ(flag, 2);
  EXPECT_EQ(ob_array_capacity(ctx, d), 35u);
  // The count follows the highest index set, not the capacity, so the ten spare items are not
  // counted.
  EXPECT_EQ(ob_array_item_count(ctx, d), 25u);
  // The storage starts with four bytes before the 8-byte cells, and index 25 is the cell at
  // position 24.
  EXPECT_EQ((uint8_t*)item - (uint8_t*)d->items.data.ptr, 4 + 8 * 24);
  // The last spare cell must already carry its flags and type, although it lies beyond the count.
  OtValue* last = &((OtValue*)((uint8_t*)d->items.data.ptr + 4))[34];
  EXPECT_EQ(val(last->flags), OT_FLAGS_INT16);
  EXPECT_EQ(val(last->type), OT_TYPE_INT);
  // Within the count nothing grows.
  ob_array_item_for_set(ctx, d, id, 20, &flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(ob_array_capacity(ctx, d), 35u);

  int16_t t = array({1, 0, 30});
  ObArrayDesc* e = desc(t);
  ob_grow_array(ctx, e, 0, 40, ctx->result_pool);
  ob_array_item_for_set(ctx, e, id, 200, &flag);
  // Here the tenth is the larger share: 200 + 20 = 220.
  EXPECT_EQ(ob_array_capacity(ctx, e), 220u);

  // Index 0 names no item, whatever the shape.
  int16_t f = array({1, 1, 10});
  int16_t b = array(bounds({2, 5}));
  for (int16_t x : {s, f}) {
    EXPECT_EQ(ob_array_item_for_set(ctx, desc(x), id, 0, &flag), nullptr);
    EXPECT_EQ(flag, 1);
  }
  uint32_t zero[1] = {0};
  EXPECT_EQ(ob_array_item_for_index(ctx, desc(b), id, zero, nullptr, &flag), nullptr);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(ob_array_item_for_set(ctx, desc(f), id, 11, &flag), nullptr);
  EXPECT_EQ(flag, 1);
}

TEST_F(ObArray, TheFirstDimensionVariesFastest) {
  ObArrayDef def = bounds({2, 5, 1, 3});
  int16_t s = array(def);
  ObArrayDesc* d = desc(s);
  EXPECT_EQ(ob_array_item_count(ctx, d), 12u);
  uint16_t flag = 9;
  uint32_t item = 0;
  // The item number counts from zero: (3 - 2) + (2 - 1) * 4 = 5, where 4 is the size of the first
  // dimension.
  uint32_t at[2] = {3, 2};
  OtValue* cell = ob_array_item_for_index(ctx, d, id, at, &item, &flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(item, 5u);
  EXPECT_EQ((uint8_t*)cell - (uint8_t*)d->items.data.ptr, 4 + 8 * 5);
  // Each index has to be tested against its own bounds. {6, 2} would give item 4 + 4 = 8, which is
  // below the count of 12 but belongs to another pair of indexes. 0xFFFFFFFF is -1 when read as
  // signed.
  struct { uint32_t a, b; } outside[] = {{1, 2}, {6, 2}, {3, 0}, {3, 4}, {0xFFFFFFFFu, 1}};
  for (auto o : outside) {
    uint32_t x[2] = {o.a, o.b};
    EXPECT_EQ(ob_array_item_for_index(ctx, d, id, x, &item, &flag), nullptr) << o.a << "," << o.b;
    EXPECT_EQ(flag, 1);
  }
  // A low bound of 1 is left out of the text, so 1 to 3 shows as 3.
  EXPECT_EQ(text(def), "[2 TO 5, 3]");
  EXPECT_EQ(text(bounds({-4, -1})), "[-4 TO -1]");
  EXPECT_EQ(text({1, 1, 10}), "[10]");
  EXPECT_EQ(text({1, 0, 0}), "[]");

  auto* info = (uint8_t*)ob_fill_array_info(ctx, id, s, ctx->client_pool);
  void* storage;
  uint16_t w[5];
  // The record is a 4-byte pointer to the items followed by words: the number of dimensions, then
  // the high bound before the low bound for each one.
  memcpy(&storage, info, 4);
  memcpy(w, info + 4, 10);
  EXPECT_EQ(storage, d->items.data.ptr);
  EXPECT_EQ(w[0], 2);
  EXPECT_EQ(w[1], 5);
  EXPECT_EQ(w[2], 2);
  EXPECT_EQ(w[3], 3);
  EXPECT_EQ(w[4], 1);
  KVSTG_FREE(ctx->storage, info);
}

TEST_F(ObArray, ItemsArePreparedOnFirstUseAndReleasedWithTheArray) {
  int32_t before = c.live();
  int16_t s = array({1, 1, 3}, OT_TYPE_STRING, OT_FLAGS_POINTER);
  ObArrayDesc* d = desc(s);
  uint16_t flag = 9;
  uint32_t at[1] = {2};
  OtValue* cell = ob_array_item_for_index(ctx, d, id, at, nullptr, &flag);
  ASSERT_NE(cell, nullptr);
  ASSERT_NE(cell->data.ptr, nullptr);
  EXPECT_STREQ((const char*)cell->data.ptr, "");
  // OB_FLAG_INUSE works as a waiting mark here: it is set until the item is first used and cleared
  // once the item has its empty string.
  EXPECT_EQ(val(cell->flags) & OT_FLAG_INUSE, 0);
  // The other items are still waiting for their first use.
  OtValue* first = (OtValue*)((uint8_t*)d->items.data.ptr + 4);
  EXPECT_EQ(first->data.ptr, nullptr);
  EXPECT_NE(val(first->flags) & OT_FLAG_INUSE, 0);
  // Must free the prepared string as well as the item storage, or the count of live blocks below
  // would be higher.
  ob_free_array_items(ctx, d);
  EXPECT_EQ(d->items.data.ptr, nullptr);
  EXPECT_EQ(c.live(), before + 1);  // the new complex-table block
}

TEST_F(ObArray, OwnedItemsBecomeOneConstantAndComeBack) {
  int16_t s = array({1, 1, 2}, OT_TYPE_STRING, OT_FLAGS_POINTER);
  ObArrayDesc* d = desc(s);
  uint16_t flag;
  uint32_t at[1] = {1};
  OtValue* cell = ob_array_item_for_index(ctx, d, id, at, nullptr, &flag);
  // The item owns its string, so the empty one is freed before the pointer is replaced. The new
  // one comes from the same storage because the array frees it later.
  KVSTG_FREE(ctx->storage, cell->data.ptr);
  cell->data.ptr = KVSTG_ALLOC(ctx->storage, 4, ctx->result_pool);
  memcpy(cell->data.ptr, "abc", 4);
  OtValue ref;
  ob_set_obinst_cell(&ref, s & 0x7FFF, -1, (uint16_t)(OT_FLAGS_INSTREF | OT_FLAG_COMPLEX), OT_TYPE_STRING, 1);
  EXPECT_EQ(ob_array_items_to_const(ctx, g, &ref), 1);
  EXPECT_EQ(val(d->items.flags), OT_FLAGS_CONSTREF);
  EXPECT_EQ(val(d->group), -1);
  // Asking for the items turns the constant back into storage of the array's own, with the string
  // again a separate block reached by a pointer.
  auto* storage = (uint8_t*)ob_array_items(ctx, d, 1);
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(OT_VALUE_KIND(&d->items), OT_KIND_POINTER);
  OtValue* back = (OtValue*)(storage + 4);
  EXPECT_EQ(OT_VALUE_KIND(back), OT_KIND_POINTER);
  EXPECT_STREQ((const char*)back->data.ptr, "abc");
  ob_free_array_items(ctx, d);
}

TEST_F(ObArray, SizesBeyondStorageAreRefusedWithAnError) {
  // Two dimensions of 2^31 items each: the product needs more than 32 bits.
  ObArrayDef huge = bounds({0, 0x7FFFFFFF, 0, 0x7FFFFFFF});
  EXPECT_EQ(ob_array_def_sound(ctx, g, &huge), 0);
  int16_t s = array(huge);
  // The product is 2^62, so the count is given as the largest 32-bit value instead of a wrapped
  // one, and no storage is made.
  EXPECT_EQ(ob_array_item_count(ctx, desc(s)), 0xFFFFFFFFu);
  EXPECT_EQ(ob_array_items(ctx, desc(s), 0), nullptr);
  EXPECT_EQ(rt_error_last(), 503);
  // A high bound below its low bound is refused at declaration.
  ObArrayDef backwards = bounds({5, 2});
  EXPECT_EQ(ob_array_def_sound(ctx, g, &backwards), 0);
  EXPECT_EQ(ob_array_item_count(ctx, desc(array(backwards))), 0u);
  ObLookSym set;
  ob_init_looksym(ctx, &set, 8, 16, 100, g->pool);
  uint16_t status = 0;
  // A refused declaration must not leave its name in the set; the later declaration of the same
  // name with sound bounds has to succeed.
  EXPECT_EQ(ob_array_declare(ctx, &set, g->complex, "a", OT_FLAGS_INT16, 0, OT_TYPE_INT, &backwards, 1, &status),
            OB_NO_INDEX);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(ob_looksym_reference(ctx, &set, "a"), OB_NO_INDEX);
  ObArrayDef fine = bounds({1, 4});
  EXPECT_NE(ob_array_declare(ctx, &set, g->complex, "a", OT_FLAGS_INT16, 0, OT_TYPE_INT, &fine, 1, &status),
            OB_NO_INDEX);
  // Growth to an index whose storage cannot be addressed.
  rt_error_reset();
  int16_t u = array({1, 0, 0});
  uint16_t flag = 0;
  // 0x20000000 items of 8 bytes are 2^32 bytes, which wraps to 0 in 32 bits. The failed growth
  // must leave the array empty.
  EXPECT_EQ(ob_array_item_for_set(ctx, desc(u), id, 0x20000000u, &flag), nullptr);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(rt_error_count(), 1);
  EXPECT_EQ(rt_error_last(), 503);
  EXPECT_EQ(ob_array_item_count(ctx, desc(u)), 0u);
  ob_del_looksym(ctx, &set);
}

}  // namespace
