// Stores through an lvalue: conversion to the target's type, chars and
// strings both ways, fixed-size blobs, null values, any targets, and the
// place record of a stored object reference.
#include "ot/otlvalue.h"

#include <gtest/gtest.h>
#include <string.h>

#include "../../objmgr/tests/vartest.h"
#include "ob/obarray.h"
#include "ot/otarray.h"
#include "ot/otvalue.h"
#include "win16/module.h"

namespace {

class OtLvalueStore : public vartest::GroupTest {
 protected:
  OtValue text(const char* s) {
    OtValue v{OT_FLAGS_POINTER, OT_TYPE_STRING, {0}};
    v.data.ptr = KVSTG_ALLOC(ctx->storage, (uint32_t)strlen(s) + 1, ctx->result_pool);
    strcpy((char*)v.data.ptr, s);
    return v;
  }
  OtValue blob(uint32_t n, uint8_t fill) {
    OtValue v{OT_FLAGS_POINTER, OT_TYPE_BLOB, {0}};
    auto* b = (uint8_t*)KVSTG_ALLOC(ctx->storage, n + 5, ctx->result_pool);
    memcpy(b, &n, 4);
    memset(b + 4, fill, n + 1);
    v.data.ptr = b;
    return v;
  }
};

TEST_F(OtLvalueStore, NumbersCharsAndStringsAreConvertedToTheTarget) {
  OtValue target{OT_FLAGS_INT16, OT_TYPE_INT, {0}};
  OtValue big{OT_FLAGS_INT32, OT_TYPE_LONG, {100000}};
  EXPECT_EQ(OT_SET_LVALUE(ctx, id, &target, &big, nullptr, 0), 1);
  EXPECT_EQ(OT_VALUE_KIND(&target), OT_KIND_INT16);
  EXPECT_EQ(target.data.s[0], -31072);

  OtValue ch{OT_FLAGS_INT16, OT_TYPE_CHAR, {0}};
  OtValue abc = text("abc");
  OT_SET_LVALUE(ctx, id, &ch, &abc, nullptr, 0);
  EXPECT_EQ(ch.data.w[0], 'a');
  EXPECT_EQ(ch.type, OT_TYPE_CHAR);

  OtValue str{OT_FLAGS_POINTER, OT_TYPE_STRING, {0}};
  OtValue x{OT_FLAGS_INT16, OT_TYPE_CHAR, {'x'}};
  OT_SET_LVALUE(ctx, id, &str, &x, nullptr, 0);
  EXPECT_STREQ((const char*)str.data.ptr, "x");
  // A null value frees the old text and marks the target null.
  int32_t before = c.live();
  OtValue null{OT_FLAGS_POINTER | OT_FLAG_NULL, OT_TYPE_STRING, {0}};
  OT_SET_LVALUE(ctx, id, &str, &null, nullptr, 0);
  EXPECT_NE(str.flags & OT_FLAG_NULL, 0);
  EXPECT_EQ(c.live(), before - 1);
  // An any target takes the source's type; a later store clears the null bit.
  OtValue any{OT_FLAGS_INT16, OT_TYPE_ANY, {0}};
  OtValue l{OT_FLAGS_INT32, OT_TYPE_LONG, {5}};
  OT_SET_LVALUE(ctx, id, &any, &l, nullptr, 0);
  EXPECT_EQ(any.type, OT_TYPE_LONG);
  EXPECT_EQ(OT_VALUE_KIND(&any), OT_KIND_INT32);
  OtValue hello = text("hello");
  OT_SET_LVALUE(ctx, id, &str, &hello, nullptr, 0);
  EXPECT_EQ(str.flags & OT_FLAG_NULL, 0);
  EXPECT_STREQ((const char*)str.data.ptr, "hello");
}

// A value of the target's own type is stored as it stands: the null mark
// goes, the target's other flags stay, the data is the source's.
TEST_F(OtLvalueStore, AValueOfTheTargetsOwnTypeIsStoredAsItStands) {
  struct Case {
    uint16_t type, flags;
    uint32_t data;
  } cases[] = {{OT_TYPE_INT, OT_FLAGS_INT16, 0xFFFFu},   {OT_TYPE_UINT, OT_FLAGS_INT16, 65535},
               {OT_TYPE_LONG, OT_FLAGS_INT32, 0x80000000u}, {OT_TYPE_ULONG, OT_FLAGS_INT32, 7},
               {OT_TYPE_BOOLEAN, OT_FLAGS_INT16, 1},     {OT_TYPE_REAL, OT_FLAGS_REAL, 0x40490FDBu},
               {OT_TYPE_CHAR, OT_FLAGS_INT16, 'q'}};
  for (const Case& k : cases) {
    // A null target with the in-use and variable-kind bits of a declared local.
    uint16_t kept = (uint16_t)(OT_FLAG_INUSE | (2u << OT_FLAG_VARKIND_SHIFT));
    OtValue target{(uint16_t)(k.flags | OT_FLAG_NULL | kept), k.type, {0}};
    OtValue source{k.flags, k.type, {k.data}};
    EXPECT_EQ(OT_SET_LVALUE(ctx, id, &target, &source, nullptr, 1), 1) << k.type;
    EXPECT_EQ(target.flags, (uint16_t)(k.flags | kept)) << k.type;
    EXPECT_EQ(target.type, k.type);
    EXPECT_EQ(target.data.u32, k.data) << k.type;
  }
  // A null source of the same type marks the target null and keeps its data.
  OtValue target{OT_FLAGS_INT16, OT_TYPE_INT, {9}};
  OtValue null{(uint16_t)(OT_FLAGS_INT16 | OT_FLAG_NULL), OT_TYPE_INT, {4}};
  EXPECT_EQ(OT_SET_LVALUE(ctx, id, &target, &null, nullptr, 1), 1);
  EXPECT_NE(target.flags & OT_FLAG_NULL, 0);
  EXPECT_EQ(target.data.s[0], 9);
}

TEST_F(OtLvalueStore, ADecimalIsBroughtToTheTargetsDeclaredPlaces) {
  HINSTANCE m = LoadLibrary("KVDECML.DLL");
  ASSERT_GE(m, 32);
  auto from_text = (void* (*)(void*, const char*))(void*)GetProcAddress(m, MAKEINTRESOURCE(2));
  auto to_text = (char* (*)(char*, const void*))(void*)GetProcAddress(m, MAKEINTRESOURCE(3));
  ASSERT_TRUE(from_text && to_text);
  auto stored = [&](uint16_t places) {
    OtValue target{(uint16_t)(OT_FLAGS_POINTER | places), OT_TYPE_DECIMAL, {0}};
    OtValue source{OT_FLAGS_POINTER, OT_TYPE_DECIMAL, {0}};
    source.data.ptr = KVSTG_ALLOC(ctx->storage, 16, ctx->result_pool);
    from_text(source.data.ptr, "12.3456");
    OT_SET_LVALUE(ctx, id, &target, &source, nullptr, 0);
    char buf[64] = {};
    to_text(buf, target.data.ptr);
    EXPECT_EQ(target.flags & OT_FLAG_ATTR_MASK, places);
    return std::string(buf);
  };
  EXPECT_EQ(stored(2), "12.35");
  EXPECT_EQ(stored(31), "12.3456");  // no places fixed: every digit kept
  // An int stored into a decimal of no places is converted and fitted too.
  OtValue target{OT_FLAGS_POINTER, OT_TYPE_DECIMAL, {0}};
  OtValue seven{OT_FLAGS_INT16, OT_TYPE_INT, {7}};
  OT_SET_LVALUE(ctx, id, &target, &seven, nullptr, 0);
  char buf[64] = {};
  to_text(buf, target.data.ptr);
  EXPECT_EQ(std::string(buf), "7");
  FreeLibrary(m);
}

TEST_F(OtLvalueStore, AFixedSizeBlobKeepsItsSize) {
  struct { uint32_t n; uint8_t expect[5]; } cases[] = {{3, {9, 9, 9, 0, 0}}, {7, {9, 9, 9, 9, 9}},
                                                       {5, {9, 9, 9, 9, 9}}};
  for (auto& k : cases) {
    OtValue target{(uint16_t)(OT_FLAGS_INT32 | 1), OT_TYPE_BLOB, {5}};  // declared size 5
    OtValue source = blob(k.n, 9);
    OT_SET_LVALUE(ctx, id, &target, &source, nullptr, 0);
    ASSERT_EQ(OT_VALUE_KIND(&target), OT_KIND_POINTER);
    uint32_t count;
    memcpy(&count, target.data.ptr, 4);
    EXPECT_EQ(count, 5u) << k.n;
    EXPECT_EQ(memcmp((uint8_t*)target.data.ptr + 4, k.expect, 5), 0) << k.n;
    EXPECT_EQ(target.flags & OT_FLAG_ATTR_MASK, 1);
  }
}

TEST_F(OtLvalueStore, AStringStoredIntoACharArrayReplacesItsItems) {
  ObArrayDef def{1, 0, 0};
  uint16_t slot = ob_add_complex(ctx, g->complex);
  ob_init_array_slot(ctx, g->complex, slot, 1, &def, OT_FLAGS_INT16, OT_TYPE_CHAR, nullptr, id);
  OtValue arr;
  ob_set_obinst_cell(&arr, (int16_t)slot, id, (uint16_t)(OT_FLAGS_INSTREF | OT_FLAG_COMPLEX), OT_TYPE_CHAR, 1);
  OtValue hi = text("hi");
  EXPECT_EQ(OT_SET_LVALUE(ctx, id, &arr, &hi, nullptr, 0), 1);
  char* back = ot_chararray_to_string(ctx, &arr);
  EXPECT_STREQ(back, "hi");
  KVSTG_FREE(ctx->storage, back);
}

TEST_F(OtLvalueStore, AStoredObjectReferenceIsRecordedOnTheObject) {
  int16_t inst = c.instance(id, 1);
  OtValue target{OT_FLAGS_INSTREF, 0x8001, {0}};
  target.data.w[0] = (uint16_t)id;
  target.data.w[1] = OT_NO_SLOT;
  OtValue ref{OT_FLAGS_INSTREF, 0x8001, {0}};
  ref.data.w[0] = (uint16_t)id;
  ref.data.w[1] = (uint16_t)inst;
  OtLvalue lv{};
  lv.kind = 1;
  lv.group = id;
  lv.index = 3;
  EXPECT_EQ(OT_SET_LVALUE(ctx, id, &target, &ref, &lv, 0), 1);
  EXPECT_EQ(target.data.w[1], (uint16_t)inst);
  EXPECT_EQ(c.refs(id, inst), 1);
}

}  // namespace
