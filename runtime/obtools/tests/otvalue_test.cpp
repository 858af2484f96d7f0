// Value-record tools: categories, ownership, constants, defaults, equality
// and the numeric readers.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "kvutil/shdate.h"
#include "ob/obconst.h"
#include "ob/objapi.h"
#include "ot/otvalue.h"

namespace {

// Hands gtest a copy of a field. The comparison macros take their arguments by const reference, so
// passing the field directly would bind a reference into the record itself.
template <typename T>
T val(T x) {
  return x;
}

// An object-manager context with one group record that has a constant pool,
// made current.
struct Values {
  // Declared before ctx because members are initialised in declaration order and OB_MGR_INIT takes
  // this storage.
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  ObGroup group;
  ObGroupEntry entry;  // the group is group 0 of the table
  Values() {
    memset(&group, 0, sizeof group);
    memset(&entry, 0, sizeof entry);
    group.id = 0;
    group.pool_rec = ob_init_conpool(ctx, 200, ctx->perm_pool);
    // The table entry and the context point into this very object, so a Values must stay where it
    // was built and not be copied.
    entry.group = &group;
    entry.access = OB_ACCESS_FULL;
    ctx->group_table = &entry;
    ctx->group_count = 1;
    ctx->current_group = &group;
  }
  // The group table is a member of this object, so it is detached before the manager shuts down.
  // The storage goes last because the context was built on it.
  ~Values() {
    ctx->group_table = nullptr;
    ctx->group_count = 0;
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
  }
  // Tests take this count before an operation and compare it afterwards, which shows both a leaked
  // block and one freed by mistake.
  int32_t live() const { return storage->live_blocks; }
  // Copies the bytes into a block of the result pool, so the source may be a local variable. The
  // returned record owns that block: a test frees it through the record, or leaves it until the
  // storage ends.
  OtValue owned(uint16_t type, const void* data, uint32_t size) {
    void* block = KVSTG_ALLOC(storage, size, ctx->result_pool);
    memcpy(block, data, size);
    OtValue v;
    v.flags = OT_FLAGS_POINTER;
    v.type = type;
    v.data.ptr = block;
    return v;
  }
  // The size includes the terminating zero, so "abc" takes 4 bytes.
  OtValue text(const char* s) { return owned(OT_TYPE_STRING, s, (uint32_t)strlen(s) + 1); }
};

// Builds a record from raw parts without checking that flags and type agree. The tests use this to
// make mismatched records too, and pointer flags with data 0 give a variable that has no block
// yet.
OtValue inline_value(uint16_t flags, uint16_t type, uint32_t data) {
  OtValue v;
  v.flags = flags;
  v.type = type;
  v.data.u32 = data;
  return v;
}

OtValue real_value(float f) {
  // The float is written through its own union member, since passing it as the integer argument
  // would convert 2.9 to 2.
  OtValue v = inline_value(OT_FLAGS_REAL, OT_TYPE_REAL, 0);
  v.data.real = f;
  return v;
}

TEST(OtValue, CategoryTellsWhichRecordsHaveDataToRelease) {
  Values t;
  const uint16_t owning[] = {4, 5, 6, 11, 12, 13, 14, 15, 16};
  for (uint16_t type = 0; type < 20; ++type) {
    // The flags say int16 for every type, so the answer has to come from the type id and not from
    // the storage kind.
    OtValue v = inline_value(OT_FLAGS_INT16, type, 0);
    bool expected = false;
    for (uint16_t o : owning) expected |= o == type;
    EXPECT_EQ(ot_value_category(t.ctx, &v), expected ? 1 : 0) << type;
    v.flags |= OT_FLAG_COMPLEX;  // an array never
    EXPECT_EQ(ot_value_category(t.ctx, &v), 0) << type;
  }
  struct Case {
    uint16_t flags, type, category;
  } classes[] = {{OT_FLAGS_INSTREF, 0x4047, 1}, {OT_FLAGS_INSTREF | 1, 0x4047, 0},
                 {OT_FLAGS_INSTREF, 0x8003, 1}, {OT_FLAGS_INSTREF | 1, 0x8003, 0},
                 {OT_FLAGS_INSTREF, 0xC000, 0}, {OT_FLAGS_INSTREF, 0xC005, 0}};
  for (const Case& c : classes) {
    OtValue v = inline_value(c.flags, c.type, 0xFFFFFFFFu);
    EXPECT_EQ(ot_value_category(t.ctx, &v), c.category) << std::hex << c.type;
  }
}

TEST(OtValue, FreeingTouchesOnlyOwnedNonNullPointers) {
  Values t;
  int32_t live = t.live();
  OtValue owned = t.text("abc");
  EXPECT_EQ(t.live(), live + 1);
  // Both records now hold the same block. Had the null one released it, freeing owned below would
  // free it a second time.
  OtValue null_owned = owned;
  null_owned.flags |= OT_FLAG_NULL;
  OT_FREE_VAL_PTR(t.ctx, &null_owned);  // a null record is left alone
  EXPECT_EQ(t.live(), live + 1);
  // The data word of a constant is a reference into a pool, not an address, so it must come
  // through the free unchanged.
  OtValue constant = inline_value(OT_FLAGS_CONSTREF, OT_TYPE_STRING, 0x80000000u);
  OT_FREE_VAL_PTR(t.ctx, &constant);
  EXPECT_EQ(constant.data.u32, 0x80000000u);
  // Pointer flags with no block are a legal state, and freeing such a record does nothing.
  OtValue empty = inline_value(OT_FLAGS_POINTER, OT_TYPE_STRING, 0);
  OT_FREE_VAL_PTR(t.ctx, &empty);
  OT_FREE_VAL_PTR(t.ctx, &owned);
  EXPECT_EQ(owned.data.ptr, nullptr);
  EXPECT_EQ(t.live(), live);

  OtValue released = t.text("released");
  ot_release_value(t.ctx, &released);
  EXPECT_EQ(released.data.ptr, nullptr);
  EXPECT_EQ(t.live(), live);
}

TEST(OtValue, ConstantsMoveIntoTheGroupPoolAndResolveBack) {
  Values t;
  // Done before the count is taken, so that a block allocated for the pool itself cannot hide the
  // release of the string's block.
  OB_ADD_CONST_DATA(t.ctx, t.group.pool_rec, "x", 0, 1, 2);  // the pool's data area exists
  int32_t live = t.live();
  OtValue v = t.text("Hello");
  // 9 is neither answer, so a 1 or a 0 found here later was written by the call.
  uint16_t ok = 9;
  ot_value_to_const(t.ctx, &v, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(OT_VALUE_KIND(&v), OT_KIND_CONSTREF);
  EXPECT_TRUE(v.data.u32 & OB_CONST_GROUP_POOL);  // no routine open: the group's pool
  EXPECT_EQ(t.live(), live);                     // the owned block was freed
  const char* p = (const char*)(uintptr_t)OT_GET_VALPTR(t.ctx, &v);
  EXPECT_STREQ(p, "Hello");
  // Five letters and the terminating zero make 6.
  EXPECT_EQ(ot_value_data_size(t.ctx, &v, 0), 6u);
  EXPECT_EQ(ot_get_valptr_of_group(t.ctx, 0, &v), (uint32_t)(uintptr_t)p);

  OtValue resolved = v;
  // Resolving only swaps the reference for the address inside the pool, so this record must not be
  // freed although its kind is now pointer. ot_own_const_value makes a separate copy in the result
  // pool, and that one is released through its record.
  EXPECT_EQ(ot_resolve_const_ref(t.ctx, &t.group, &resolved), p);  // the constant itself
  EXPECT_EQ(OT_VALUE_KIND(&resolved), OT_KIND_POINTER);
  OtValue owned = v;
  char* copy = (char*)ot_own_const_value(t.ctx, &t.group, &owned);
  EXPECT_NE(copy, p);
  EXPECT_STREQ(copy, "Hello");
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(t.storage, copy), t.ctx->result_pool);
  OT_FREE_VAL_PTR(t.ctx, &owned);

  // Copying into a constant keeps the caller's block.
  double d = 2.5;
  OtValue dv = t.owned(OT_TYPE_DOUBLE, &d, 8);
  // The record is about to become a constant and lose this address, so it is saved here. Unlike
  // ot_value_to_const, the copying form does not free the block, and the test has to.
  void* block = dv.data.ptr;
  ot_copy_value_to_const(t.ctx, &dv, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(OT_VALUE_KIND(&dv), OT_KIND_CONSTREF);
  // The low 16 bits of the reference are taken as the offset in the pool.
  EXPECT_EQ((dv.data.u32 & 0xFFFF) % 8, 0u);  // a double constant is 8-aligned
  EXPECT_EQ(*(double*)block, 2.5);
  KVSTG_FREE(t.storage, block);
  double read;
  EXPECT_EQ(*OT_GET_DOUBLE_VALUE(t.ctx, &dv, &read), 2.5);

  // Cursor and dbproc constants are never owned or resolved.
  OtValue cursor = inline_value(OT_FLAGS_CONSTREF, OT_TYPE_CURSOR, 0x80000000u);
  ot_own_const_value(t.ctx, &t.group, &cursor);
  EXPECT_EQ(OT_VALUE_KIND(&cursor), OT_KIND_CONSTREF);
}

TEST(OtValue, AFullPoolLeavesTheRecordAsItWas) {
  Values t;
  // Static because 64 KB is a lot to put on the call stack. It takes 65530 bytes of the pool, and
  // the 22 bytes of the string no longer fit.
  static uint8_t filler[65530];
  // If the filler itself were refused, the pool would still have room and the checks below would
  // prove nothing.
  ASSERT_NE(OB_ADD_CONST_DATA(t.ctx, t.group.pool_rec, filler, 0, 1, sizeof filler), OB_CONST_FULL);
  OtValue v = t.text("too long for the rest");
  void* block = v.data.ptr;
  uint16_t ok = 9;
  ot_value_to_const(t.ctx, &v, &ok);
  EXPECT_EQ(ok, 0);
  // On failure the record still owns its original block, so the caller can go on using it and
  // remains responsible for freeing it.
  EXPECT_EQ(v.data.ptr, block);
  EXPECT_EQ(OT_VALUE_KIND(&v), OT_KIND_POINTER);
  OT_FREE_VAL_PTR(t.ctx, &v);
}

TEST(OtValue, DefaultsOfFreshVariables) {
  Values t;
  StgPoolId pool = t.ctx->temp_pool;
  // No block yet: the default is allocated in the pool passed in, here the temporary one, and not
  // in the result pool.
  OtValue s = inline_value(OT_FLAGS_POINTER, OT_TYPE_STRING, 0);
  ot_init_default_value(t.ctx, &s, &t.group, pool);
  ASSERT_TRUE(s.data.ptr);
  EXPECT_STREQ((char*)s.data.ptr, "");
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(t.storage, s.data.ptr), pool);
  void* kept = s.data.ptr;
  ot_init_default_value(t.ctx, &s, &t.group, pool);  // data present: nothing
  EXPECT_EQ(s.data.ptr, kept);

  OtValue date = inline_value(OT_FLAGS_POINTER, OT_TYPE_DATE, 0);
  ot_init_default_value(t.ctx, &date, &t.group, pool);
  const ShDateTime* dt = (const ShDateTime*)date.data.ptr;
  // Years count from 1900 and months from 0, but days from 1, so an all-zero record would not be a
  // valid default date.
  EXPECT_EQ(val(dt->year), 0);  // 1900
  EXPECT_EQ(dt->month, 0);      // January
  EXPECT_EQ(dt->day, 1);
  EXPECT_EQ(dt->hour, 0);
  EXPECT_EQ(val(dt->microseconds), 0);

  OtValue time = inline_value(OT_FLAGS_POINTER, OT_TYPE_TIME, 0);
  ot_init_default_value(t.ctx, &time, &t.group, pool);
  const ShDateTime* tm = (const ShDateTime*)time.data.ptr;
  EXPECT_EQ(tm->hour, 0);
  EXPECT_EQ(tm->minute, 0);
  EXPECT_EQ(tm->second, 0);

  // Until it is initialised, a sized blob keeps its size in the data word with int32 flags.
  // Initialising reads the 10, replaces it with a pointer and switches the kind to match.
  OtValue blob = inline_value(OT_FLAGS_INT32, OT_TYPE_BLOB, 10);  // declared with size 10
  ot_init_default_value(t.ctx, &blob, &t.group, pool);
  EXPECT_EQ(OT_VALUE_KIND(&blob), OT_KIND_POINTER);
  const uint8_t* b = (const uint8_t*)blob.data.ptr;
  uint32_t count;
  memcpy(&count, b, 4);
  EXPECT_EQ(count, 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b[4 + i], 0);
  // A 4-byte count, 10 data bytes and one trailing byte make 15.
  EXPECT_EQ(ot_value_data_size(t.ctx, &blob, -1), 15u);

  // Without a declared size the blob still gets a block, one with a count of 0, so readers can
  // fetch the count without testing for null.
  OtValue empty_blob = inline_value(OT_FLAGS_POINTER, OT_TYPE_BLOB, 0);
  ot_init_default_value(t.ctx, &empty_blob, &t.group, pool);
  memcpy(&count, empty_blob.data.ptr, 4);
  EXPECT_EQ(count, 0u);

  OtValue d = inline_value(OT_FLAGS_POINTER, OT_TYPE_DOUBLE, 0);
  ot_init_default_value(t.ctx, &d, &t.group, pool);
  EXPECT_EQ(*(double*)d.data.ptr, 0.0);
  OtValue dec = inline_value(OT_FLAGS_POINTER, OT_TYPE_DECIMAL, 0);
  ot_init_default_value(t.ctx, &dec, &t.group, pool);
  // Read through the long conversion, so the check does not depend on how a decimal zero is laid
  // out.
  EXPECT_EQ(OT_GET_LONG_VALUE(t.ctx, &dec), 0);

  OtValue i = inline_value(OT_FLAGS_INT16, OT_TYPE_INT, 0);
  ot_init_default_value(t.ctx, &i, &t.group, pool);  // inline zero: nothing to make
  EXPECT_EQ(i.data.u32, 0u);
}

TEST(OtValue, EqualityOfOutOfLineData) {
  Values t;
  ShDateTime a, b;
  SHDTBUILDTIME(&a, 2020, 5, 17, 10, 30, 15, 123);
  SHDTBUILDTIME(&b, 2020, 5, 17, 10, 30, 15, 999999);
  // The spare field is set by hand so that the copied records have no undetermined bytes.
  a.spare = b.spare = 0;
  OtValue ta = t.owned(OT_TYPE_TIME, &a, 12), tb = t.owned(OT_TYPE_TIME, &b, 12);
  EXPECT_EQ(ot_values_equal(t.ctx, &ta, &tb), 1);  // microseconds do not count
  // Taken from b, so c differs from a in its seconds, 16 against 15, and in the microseconds that
  // equality ignores.
  ShDateTime c = b;
  c.second = 16;
  OtValue tc = t.owned(OT_TYPE_TIME, &c, 12);
  EXPECT_EQ(ot_values_equal(t.ctx, &ta, &tc), 0);
  ShDateTime d = a;
  d.day = 18;
  OtValue da = t.owned(OT_TYPE_DATE, &a, 12), dd = t.owned(OT_TYPE_DATE, &d, 12);
  OtValue dta = t.owned(OT_TYPE_DATETIME, &a, 12), dtd = t.owned(OT_TYPE_DATETIME, &d, 12);
  OtValue dtc = t.owned(OT_TYPE_DATETIME, &c, 12);
  // A date is told apart by its day. A datetime is told apart by day and by seconds, and it
  // ignores microseconds just as a time does.
  EXPECT_EQ(ot_values_equal(t.ctx, &da, &dd), 0);
  EXPECT_EQ(ot_values_equal(t.ctx, &dta, &dtd), 0);
  EXPECT_EQ(ot_values_equal(t.ctx, &dta, &dtc), 0);
  OtValue dtb = t.owned(OT_TYPE_DATETIME, &b, 12);
  EXPECT_EQ(ot_values_equal(t.ctx, &dta, &dtb), 1);

  OtValue s1 = t.text("Abc"), s2 = t.text("abc"), s3 = t.text("Abc");
  EXPECT_EQ(ot_values_equal(t.ctx, &s1, &s2), 0);  // case matters
  EXPECT_EQ(ot_values_equal(t.ctx, &s1, &s3), 1);
  EXPECT_EQ(ot_values_equal(t.ctx, &s1, &ta), 0);  // other types

  // The layout is a 4-byte count with the low byte first, the data, then a trailing zero: 4 + 3 +
  // 1 = 8 bytes. The two bytes of blob3 match the start of blob1, so that pair differs in length
  // and not in shared content.
  const uint8_t blob1[] = {3, 0, 0, 0, 'x', 'y', 'z', 0}, blob2[] = {3, 0, 0, 0, 'x', 'y', 'q', 0};
  const uint8_t blob3[] = {2, 0, 0, 0, 'x', 'y', 0};
  OtValue b1 = t.owned(OT_TYPE_BLOB, blob1, 8), b1b = t.owned(OT_TYPE_BLOB, blob1, 8);
  OtValue b2 = t.owned(OT_TYPE_BLOB, blob2, 8), b3 = t.owned(OT_TYPE_BLOB, blob3, 7);
  EXPECT_EQ(ot_values_equal(t.ctx, &b1, &b1b), 1);
  EXPECT_EQ(ot_values_equal(t.ctx, &b1, &b2), 0);
  EXPECT_EQ(ot_values_equal(t.ctx, &b1, &b3), 0);

  double x = 0.5, y = 0.5;
  OtValue dx = t.owned(OT_TYPE_DOUBLE, &x, 8), dy = t.owned(OT_TYPE_DOUBLE, &y, 8);
  EXPECT_EQ(ot_values_equal(t.ctx, &dx, &dy), 1);

  // Decimals compare by value: 12.5 and 12.50.
  double h = 12.5;
  OtValue dh = t.owned(OT_TYPE_DOUBLE, &h, 8);
  void* dec1 = OT_GET_DEC_VALUE(t.ctx, &dh);
  uint8_t dec2[16];
  memcpy(dec2, dec1, 16);
  // 12.50: coefficient times ten at one more place.
  uint16_t words[7];
  // The first 14 bytes are treated as one long integer of seven 16-bit words, lowest first.
  // Multiplying by ten passes each word's overflow upwards: a word of 7000 gives 70000, which
  // stores 4464 and carries 1.
  memcpy(words, dec2, 14);
  uint32_t carry = 0;
  for (uint16_t& w : words) {
    uint32_t p = (uint32_t)w * 10 + carry;
    w = (uint16_t)p;
    carry = p >> 16;
  }
  memcpy(dec2, words, 14);
  // One more decimal place cancels the factor of ten, so the value stays the same while the bytes
  // differ; a plain byte comparison would fail here.
  dec2[14] = (uint8_t)(dec2[14] + 1);
  OtValue v1 = t.owned(OT_TYPE_DECIMAL, dec1, 16), v2 = t.owned(OT_TYPE_DECIMAL, dec2, 16);
  EXPECT_EQ(ot_values_equal(t.ctx, &v1, &v2), 1);
  KVSTG_FREE(t.storage, dec1);
}

TEST(OtValue, NumericReadersWrapAndTruncateAsTheRuntimeDoes) {
  Values t;
  OtValue l70000 = inline_value(OT_FLAGS_INT32, OT_TYPE_LONG, 70000);
  OtValue r29 = real_value(2.9f), rm29 = real_value(-2.9f);
  // These two records hold the same bits, 0xFFFF. The type decides how they widen: int extends the
  // sign to -1, or 4294967295 as ulong, while uint gives 65535.
  OtValue im1 = inline_value(OT_FLAGS_INT16, OT_TYPE_INT, 0xFFFF);
  OtValue u65535 = inline_value(OT_FLAGS_INT16, OT_TYPE_UINT, 0xFFFF);
  // Narrowing keeps the low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(OT_GET_INT_VALUE(t.ctx, &l70000), 4464);
  // Reals are cut toward zero, not rounded or floored: 2.9 gives 2 and -2.9 gives -2.
  EXPECT_EQ(OT_GET_INT_VALUE(t.ctx, &r29), 2);
  EXPECT_EQ(OT_GET_INT_VALUE(t.ctx, &rm29), -2);
  EXPECT_EQ(OT_GET_LONG_VALUE(t.ctx, &rm29), -2);
  EXPECT_EQ(OT_GET_ULONG_VALUE(t.ctx, &im1), 4294967295u);
  EXPECT_EQ(OT_GET_LONG_VALUE(t.ctx, &im1), -1);
  EXPECT_EQ(OT_GET_ULONG_VALUE(t.ctx, &u65535), 65535u);
  EXPECT_EQ(OT_GET_LONG_VALUE(t.ctx, &u65535), 65535);
  EXPECT_EQ(OT_GET_INT_VALUE(t.ctx, &u65535), -1);
  double out;
  EXPECT_EQ(*OT_GET_DOUBLE_VALUE(t.ctx, &u65535, &out), 65535.0);
  EXPECT_EQ(*OT_GET_DOUBLE_VALUE(t.ctx, &im1, &out), -1.0);
  float f;
  EXPECT_EQ(*OT_GET_FLOAT_VALUE(t.ctx, &r29, &f), 2.9f);  // the real itself
  // Compared with the widened float, because 2.9 has no exact binary form and the double 2.9 is a
  // different number.
  EXPECT_EQ(*OT_GET_DOUBLE_VALUE(t.ctx, &r29, &out), (double)2.9f);

  // -7.75 is exact in float, double and decimal alike, so the comparisons below need no tolerance.
  double big = 1e30, third = -7.75;
  OtValue dbig = t.owned(OT_TYPE_DOUBLE, &big, 8), dthird = t.owned(OT_TYPE_DOUBLE, &third, 8);
  EXPECT_EQ(OT_GET_INT_VALUE(t.ctx, &dthird), -7);
  EXPECT_EQ(OT_GET_LONG_VALUE(t.ctx, &dthird), -7);
  EXPECT_EQ(*OT_GET_FLOAT_VALUE(t.ctx, &dthird, &f), -7.75f);
  (void)OT_GET_LONG_VALUE(t.ctx, &dbig);  // out of range: a value, never a fault

  // Through the decimal module and back.
  void* dec = OT_GET_DEC_VALUE(t.ctx, &dthird);
  // The decimal comes back in a new block of the default pool that belongs to the caller. The test
  // copies it into a record and then frees it.
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(t.storage, dec), t.storage->default_pool);
  OtValue dv = t.owned(OT_TYPE_DECIMAL, dec, 16);
  KVSTG_FREE(t.storage, dec);
  EXPECT_EQ(OT_GET_INT_VALUE(t.ctx, &dv), -7);
  EXPECT_EQ(OT_GET_LONG_VALUE(t.ctx, &dv), -7);
  EXPECT_EQ(*OT_GET_DOUBLE_VALUE(t.ctx, &dv, &out), -7.75);
  EXPECT_EQ(*OT_GET_FLOAT_VALUE(t.ctx, &dv, &f), -7.75f);
  void* from_long = OT_GET_DEC_VALUE(t.ctx, &l70000);
  OtValue lv = t.owned(OT_TYPE_DECIMAL, from_long, 16);
  KVSTG_FREE(t.storage, from_long);
  EXPECT_EQ(OT_GET_ULONG_VALUE(t.ctx, &lv), 70000u);
  // The detour through decimal changes nothing: 70000 still wraps to 4464 as an int.
  EXPECT_EQ(OT_GET_INT_VALUE(t.ctx, &lv), 4464);

  // The converting readers free the record's data afterwards.
  int32_t live = t.live();
  double two = 2.0;
  OtValue owned = t.owned(OT_TYPE_DOUBLE, &two, 8);
  // The GET readers leave the record's block in place; this one frees it and nulls the pointer, so
  // the value can be read this way once.
  EXPECT_EQ(OT_CONVERT_TO_LONG(t.ctx, &owned), 2);
  EXPECT_EQ(owned.data.ptr, nullptr);
  EXPECT_EQ(t.live(), live);
}

TEST(OtValue, CommonTypeOfTwoNumbers) {
  struct Case {
    uint16_t a, b, common;
  } cases[] = {
      {OT_TYPE_INT, OT_TYPE_INT, OT_TYPE_LONG},         {OT_TYPE_UINT, OT_TYPE_INT, OT_TYPE_ULONG},
      {OT_TYPE_UINT, OT_TYPE_UINT, OT_TYPE_ULONG},      {OT_TYPE_REAL, OT_TYPE_DECIMAL, OT_TYPE_REAL},
      {OT_TYPE_DECIMAL, OT_TYPE_REAL, OT_TYPE_REAL},    {OT_TYPE_ANY, OT_TYPE_DECIMAL, OT_TYPE_DECIMAL},
      {OT_TYPE_DOUBLE, OT_TYPE_VOID, OT_TYPE_DOUBLE},   {OT_TYPE_LONG, OT_TYPE_ULONG, OT_TYPE_ULONG},
      {OT_TYPE_INT, OT_TYPE_DOUBLE, OT_TYPE_DOUBLE},    {OT_TYPE_DECIMAL, OT_TYPE_LONG, OT_TYPE_DECIMAL},
      {OT_TYPE_DOUBLE, OT_TYPE_DECIMAL, OT_TYPE_DOUBLE}, {OT_TYPE_REAL, OT_TYPE_ULONG, OT_TYPE_REAL},
  };
  for (const Case& c : cases) EXPECT_EQ(OT_MATH_TYPE_CONVERT(c.a, c.b), c.common) << c.a << "," << c.b;
}

TEST(OtValue, StackedValuesTakeCopiesOfTheirData) {
  Values t;
  OtStackEntry stack[4];
  memset(stack, 0, sizeof stack);
  t.ctx->evalstack.base = stack;
  t.ctx->evalstack.capacity = 4;
  // The top points one past the last entry in use, and values are numbered down from it: 1 is
  // stack[2], 2 is stack[1] and 3 is stack[0].
  t.ctx->evalstack.top = stack + 3;
  // The pool returns a bare offset. The group bit has to be added, or the reference would not say
  // which pool it belongs to.
  uint32_t ref = OB_ADD_CONST_DATA(t.ctx, t.group.pool_rec, "pooled", 0, 1, 7) | OB_CONST_GROUP_POOL;
  stack[0].value = inline_value(OT_FLAGS_CONSTREF | OT_FLAG_NULL, OT_TYPE_STRING, ref);
  stack[1].value = inline_value(OT_FLAGS_CONSTREF, OT_TYPE_STRING, ref);
  stack[2].value = inline_value(OT_FLAGS_INT16, OT_TYPE_INT, 5);
  ot_own_stacked_value(t.ctx, 1);  // an int: nothing
  EXPECT_EQ(val(stack[2].value.flags), OT_FLAGS_INT16);
  // The constant becomes an owned copy in the result pool. The type stays as it was and the kind
  // changes from reference to pointer.
  ot_own_stacked_value(t.ctx, 2);
  EXPECT_EQ(val(stack[1].value.flags), OT_FLAGS_POINTER);
  EXPECT_EQ(val(stack[1].value.type), OT_TYPE_STRING);
  char* copy = (char*)stack[1].value.data.ptr;
  EXPECT_STREQ(copy, "pooled");
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(t.storage, copy), t.ctx->result_pool);
  ot_own_stacked_value(t.ctx, 3);  // null: unchanged
  EXPECT_EQ(val(stack[0].value.flags), (uint16_t)(OT_FLAGS_CONSTREF | OT_FLAG_NULL));
  ot_own_stacked_value(t.ctx, 9);  // below the stack: nothing
  // Freed by hand because clearing the stack just resets its fields. That suits a stack that is a
  // local array here, which the storage never allocated.
  KVSTG_FREE(t.storage, copy);
  ot_evalstack_clear(t.ctx);
  EXPECT_EQ(val(t.ctx->evalstack.base), nullptr);
  EXPECT_EQ(val(t.ctx->evalstack.top), nullptr);
  EXPECT_EQ(val(t.ctx->evalstack.capacity), 0);

  int32_t live = t.live();
  // This time the stack is a block of the storage, so ot_evalstack_free must give it back and
  // bring the count to where it was.
  t.ctx->evalstack.base = (OtStackEntry*)KVSTG_ALLOC(t.storage, 4 * sizeof(OtStackEntry), 0);
  t.ctx->evalstack.top = t.ctx->evalstack.base;
  ot_evalstack_free(t.ctx);
  EXPECT_EQ(t.live(), live);
}

TEST(OtValue, WordsOfAnotherStorageKindAreNeverReadThrough) {
  // Damaged code may leave a number typed as out-of-line data: the readers
  // take it for no data, and an inline record's address counts only when it
  // is its own stack entry's area.
  Values t;
  // Starts at 7 so that a result of 0.0 cannot be a leftover.
  double out = 7;
  for (uint16_t flags : {OT_FLAGS_INT16, OT_FLAGS_INT32, OT_FLAGS_REAL, OT_FLAGS_INSTREF}) {
    // Taken as an address, this word would make the reader load from location 1. The storage kind
    // has to be checked before the pointer is followed.
    OtValue d = inline_value(flags, OT_TYPE_DOUBLE, 0x00000001u);
    EXPECT_EQ(*OT_GET_DOUBLE_VALUE(t.ctx, &d, &out), 0.0) << flags;
    OtValue e = inline_value(flags, OT_TYPE_DOUBLE, 0x6e67f854u);
    EXPECT_EQ(ot_values_equal(t.ctx, &d, &e), 1) << flags;  // neither has data
  }
  OtStackEntry entry;
  memset(&entry, 0, sizeof entry);
  double x = 2.5;
  memcpy(entry.inline_data, &x, 8);
  // These flags name no pointer kind, so the address is accepted just because it equals the
  // entry's own inline_data. Once the word is changed below, the same record reads as 0.0.
  entry.value = inline_value(OT_FLAG_INUSE, OT_TYPE_DOUBLE, 0);
  entry.value.data.ptr = entry.inline_data;
  EXPECT_EQ(*OT_GET_DOUBLE_VALUE(t.ctx, &entry.value, &out), 2.5);
  entry.value.data.u32 = 0x6e67f854u;
  EXPECT_EQ(*OT_GET_DOUBLE_VALUE(t.ctx, &entry.value, &out), 0.0);
  // Stacked copies: no block is made from a word, and none is left behind
  // as an owned pointer.
  OtStackEntry stack[3];
  memset(stack, 0, sizeof stack);
  t.ctx->evalstack.base = stack;
  t.ctx->evalstack.capacity = 3;
  t.ctx->evalstack.top = stack + 3;
  stack[0].value = inline_value(OT_FLAGS_INT16, OT_TYPE_STRING, 0x1234);
  stack[1].value = inline_value(OT_FLAGS_INT32, OT_TYPE_BLOB, 0x1234);
  stack[2].value = inline_value(OT_FLAGS_REAL, OT_TYPE_DATE, 0x1234);
  // Number n is stack[3 - n], so the loop runs from the top entry down. The records end up as
  // pointers with no block, a form that can later be freed without harm.
  for (uint16_t n = 1; n <= 3; n++) {
    ot_own_stacked_value(t.ctx, n);
    EXPECT_EQ(val(stack[3 - n].value.flags), OT_FLAGS_POINTER) << n;
    EXPECT_EQ(val(stack[3 - n].value.data.ptr), nullptr) << n;
  }
  // The stack is a local array, so the context has to let go of it before it is torn down.
  ot_evalstack_clear(t.ctx);
}

TEST(OtValue, DuplicatedDataIsAFreshBlockOfTheSameBytes) {
  Values t;
  const uint8_t blob[] = {4, 0, 0, 0, 1, 2, 3, 4, 0};
  OtValue b = t.owned(OT_TYPE_BLOB, blob, sizeof blob);
  // Duplicating replaces the pointer without freeing what it pointed to, because another record
  // may still own that block. The old address is kept here so that both blocks can be released.
  void* old = b.data.ptr;
  ot_dup_value_data(t.ctx, &b);
  EXPECT_NE(b.data.ptr, old);
  EXPECT_EQ(memcmp(b.data.ptr, blob, sizeof blob), 0);
  EXPECT_EQ(val(b.flags), OT_FLAGS_POINTER);
  KVSTG_FREE(t.storage, old);
  OT_FREE_VAL_PTR(t.ctx, &b);
  OtValue s = t.text("dup");
  EXPECT_EQ(ot_value_data_size(t.ctx, &s, -1), 4u);
  OT_FREE_VAL_PTR(t.ctx, &s);
}

}  // namespace
