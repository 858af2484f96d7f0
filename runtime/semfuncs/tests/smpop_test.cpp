// The pop, free and copy opcodes: which entries are dropped and which freed,
// the result area pushed after the two-entry and n-entry forms, freeing in
// place, and the copies that give a value below the top a block of its own
// (double, decimal, date, string, blob), with the cases they skip.
#include <string.h>

#include "ot/otvalue.h"
#include "smtest.h"

namespace {

using smtest::Machine;
using smtest::v;

constexpr uint16_t kOwned = OT_FLAGS_POINTER;  // 0x0C80

// Pushes an owned text.
OtStackEntry* put_text(Machine& m, const char* s) {
  return m.put(smtest::pointer(kOwned, OT_TYPE_STRING, m.text(s)));
}

TEST(SmPop, WhichEntriesAreDroppedAndWhichFreed) {
  struct Case {
    const char* name;
    RtHandler handler;
    uint32_t dropped;
    bool top_freed, below_freed, pushes_result;
  };
  const Case cases[] = {
      {"pop", sm_pop, 1, false, false, false},         {"free", sm_free, 1, true, false, false},
      {"pop_pop", sm_pop_pop, 2, false, false, true},  {"pop_free", sm_pop_free, 2, false, true, true},
      {"free_pop", sm_free_pop, 2, true, false, true}, {"free_free", sm_free_free, 2, true, true, true},
  };
  for (const Case& c : cases) {
    Machine m;
    put_text(m, "keep");
    OtStackEntry* below = put_text(m, "below");
    OtStackEntry* top = put_text(m, "top");
    void* below_text = below->value.data.ptr;
    m.result[0].value = smtest::value(OT_FLAGS_INT16, OT_TYPE_INT, 99);
    int32_t live = m.storage->live_blocks;
    ASSERT_EQ(m.exec(c.handler), RT_CONTINUE) << c.name;
    EXPECT_EQ(m.depth(), 3 - c.dropped + (c.pushes_result ? 1 : 0)) << c.name;
    EXPECT_EQ(live - m.storage->live_blocks, (c.top_freed ? 1 : 0) + (c.below_freed ? 1 : 0)) << c.name;
    // OT_FREE_VAL_PTR clears the pointer of what it freed (the entry below
    // is overwritten by the result when one is pushed).
    EXPECT_EQ(top->value.data.ptr == nullptr, c.top_freed) << c.name;
    if (!c.below_freed) { EXPECT_STREQ((const char*)below_text, "below") << c.name; }
    if (c.pushes_result) { EXPECT_EQ(v(m.top()->value.data.w[0]), 99) << c.name; }
    EXPECT_STREQ((const char*)m.ob->evalstack.base[0].value.data.ptr, "keep") << c.name;
  }
}

TEST(SmPop, PopNTimesAndFreeNodeN) {
  Machine m;
  for (const char* s : {"a", "b", "c"}) put_text(m, s);
  m.result[0].value = smtest::value(OT_FLAGS_INT16, OT_TYPE_INT, 5);
  // 0 and a negative count only push the result area's entry.
  ASSERT_EQ(m.exec(sm_pop_n_times, {0}), RT_CONTINUE);
  EXPECT_EQ(m.depth(), 4u);
  ASSERT_EQ(m.exec(sm_pop_n_times, {0xFFFF}), RT_CONTINUE);
  EXPECT_EQ(m.depth(), 5u);
  ASSERT_EQ(m.exec(sm_pop_n_times, {4}), RT_CONTINUE);
  EXPECT_EQ(m.depth(), 2u);
  EXPECT_STREQ((const char*)m.top(2)->value.data.ptr, "a");
  EXPECT_EQ(v(m.top()->value.data.w[0]), 5);
  // Free in place: the data goes, the entry stays.
  put_text(m, "d");
  ASSERT_EQ(m.exec(sm_free_node_n, {1}), RT_CONTINUE);
  EXPECT_EQ(m.depth(), 3u);
  EXPECT_EQ(v(m.top()->value.data.ptr), nullptr);
  ASSERT_EQ(m.exec(sm_free_node_n, {3}), RT_CONTINUE);
  EXPECT_EQ(v(m.top(3)->value.data.ptr), nullptr);
  // A depth that names no entry changes nothing.
  ASSERT_EQ(m.exec(sm_free_node_n, {9}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_lvalue_string, {0}), RT_CONTINUE);
  EXPECT_EQ(m.depth(), 3u);
}

TEST(SmPop, CopiesOfDoublesAndDecimals) {
  Machine m;
  OtStackEntry* d = m.put(smtest::value(0x0180, OT_TYPE_DOUBLE, 0));  // null
  double x = 1.25;
  memcpy(d->inline_data, &x, 8);
  d->value.data.ptr = d->inline_data;
  OtStackEntry* z = m.put(smtest::value(0x0080, OT_TYPE_DECIMAL, 0));
  for (int i = 0; i < 16; ++i) z->inline_data[i] = (uint8_t)(0xA0 + i);
  z->value.data.ptr = z->inline_data;
  // The lvalue forms skip a null; the constant form copies whatever is there.
  ASSERT_EQ(m.exec(sm_copy_lvalue_double, {2}), RT_CONTINUE);
  EXPECT_EQ(v(d->value.data.ptr), (void*)d->inline_data);
  ASSERT_EQ(m.exec(sm_copy_const_double, {2}), RT_CONTINUE);
  EXPECT_EQ(v(d->value.flags), kOwned);
  EXPECT_EQ(v(d->value.type), OT_TYPE_DOUBLE);
  ASSERT_NE(v(d->value.data.ptr), (void*)d->inline_data);
  EXPECT_EQ(*(double*)d->value.data.ptr, 1.25);
  ASSERT_EQ(m.exec(sm_copy_expr_dec, {1}), RT_CONTINUE);
  EXPECT_EQ(v(z->value.flags), kOwned);
  EXPECT_EQ(v(z->value.type), OT_TYPE_DECIMAL);
  EXPECT_EQ(memcmp(z->value.data.ptr, z->inline_data, 16), 0);
  EXPECT_NE(v(z->value.data.ptr), (void*)z->inline_data);
}

TEST(SmPop, CopiesOfDatesFromConstantsAndData) {
  Machine m;
  const uint8_t date[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ObConstRef ref = m.constant(date, 12);
  OtStackEntry* c = m.put(smtest::value(OT_FLAGS_CONSTREF, OT_TYPE_DATE, ref), m.gid);
  OtStackEntry* l = m.put(smtest::value(OT_FLAGS_CONSTREF, OT_TYPE_TIME, ref), m.gid);
  OtStackEntry* none = m.put(smtest::value(OT_FLAGS_CONSTREF, OT_TYPE_TIME, ref), -1);
  uint8_t own[12] = {9, 9, 9};
  OtStackEntry* p = m.put(smtest::pointer(0x0C00, OT_TYPE_DATETIME, own));
  OtStackEntry* nul = m.put(smtest::pointer(0x0D00, OT_TYPE_DATE, own));
  ASSERT_EQ(m.exec(sm_copy_const_date, {5}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_lvalue_time, {4}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_lvalue_time, {3}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_lvalue_datetime, {2}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_lvalue_date, {1}), RT_CONTINUE);
  for (OtStackEntry* e : {c, l}) {
    EXPECT_EQ(v(e->value.flags), kOwned);
    EXPECT_EQ(memcmp(e->value.data.ptr, date, 12), 0);
  }
  EXPECT_EQ(v(c->value.type), OT_TYPE_DATE);
  EXPECT_EQ(v(l->value.type), OT_TYPE_TIME);
  EXPECT_EQ(v(none->value.flags), OT_FLAGS_CONSTREF);  // group -1: no pool to look in
  EXPECT_EQ(v(p->value.type), OT_TYPE_DATETIME);
  EXPECT_NE(v(p->value.data.ptr), (void*)own);
  EXPECT_EQ(memcmp(p->value.data.ptr, own, 12), 0);
  EXPECT_EQ(v(nul->value.data.ptr), (void*)own);  // a null is skipped
}

TEST(SmPop, CopiesOfTextsAndBlobs) {
  Machine m;
  ObConstRef ref = m.constant("const", 6);
  OtStackEntry* c = m.put(smtest::value(OT_FLAGS_CONSTREF, OT_TYPE_STRING, ref), m.gid);
  OtStackEntry* k = m.put(smtest::value(OT_FLAGS_CONSTREF, OT_TYPE_STRING, ref), m.gid);
  char shared[] = "shared";
  OtStackEntry* s = m.put(smtest::pointer(0x0C00, OT_TYPE_STRING, shared));
  OtStackEntry* n = m.put(smtest::pointer(0x0D00, OT_TYPE_STRING, shared));
  OtStackEntry* z = m.put(smtest::pointer(0x0C00, OT_TYPE_STRING, nullptr));
  ASSERT_EQ(m.exec(sm_copy_const_string, {5}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_lvalue_string, {4}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_lvalue_string, {3}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_lvalue_string, {2}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_lvalue_string, {1}), RT_CONTINUE);
  EXPECT_STREQ((const char*)c->value.data.ptr, "const");
  EXPECT_STREQ((const char*)k->value.data.ptr, "const");
  EXPECT_EQ(v(c->value.flags), kOwned);
  EXPECT_EQ(v(k->value.flags), kOwned);
  EXPECT_NE(v(s->value.data.ptr), (void*)shared);
  EXPECT_STREQ((const char*)s->value.data.ptr, "shared");
  EXPECT_EQ(v(n->value.data.ptr), (void*)shared);  // a null string is left untouched
  EXPECT_EQ(v(n->value.flags), 0x0D00);
  EXPECT_EQ(v(z->value.data.ptr), nullptr);  // a null pointer stays null
  EXPECT_EQ(v(z->value.flags), kOwned);

  // Blobs: the length and the bytes; the flags as they were.
  uint8_t empty[4] = {0, 0, 0, 0};
  uint8_t three[7] = {3, 0, 0, 0, 'x', 'y', 'z'};
  OtStackEntry* e = m.put(smtest::pointer(0x0C00, OT_TYPE_BLOB, empty));
  OtStackEntry* t = m.put(smtest::pointer(0x0C00, OT_TYPE_BLOB, three));
  OtStackEntry* nb = m.put(smtest::pointer(0x0C00, OT_TYPE_BLOB, nullptr));
  ASSERT_EQ(m.exec(sm_copy_lvalue_binary, {3}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_lvalue_binary, {2}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_lvalue_binary, {1}), RT_CONTINUE);
  EXPECT_EQ(v(e->value.flags), 0x0C00);
  ASSERT_NE(v(e->value.data.ptr), (void*)empty);
  EXPECT_EQ(memcmp(e->value.data.ptr, empty, 4), 0);
  EXPECT_EQ(memcmp(t->value.data.ptr, three, 7), 0);
  EXPECT_NE(v(t->value.data.ptr), (void*)three);
  EXPECT_EQ(v(nb->value.data.ptr), nullptr);
}

TEST(SmPop, InstanceCopiesSkipWhatNamesNothing) {
  Machine m;
  OtStackEntry* s = m.put(smtest::value(OT_FLAGS_INSTREF, 0x4001, 0xFFFF0000u | (uint16_t)m.gid));
  OtStackEntry* a = m.put(smtest::value(OT_FLAGS_INT16, OT_TYPE_INT, 4));
  ASSERT_EQ(m.exec(sm_copy_structure_instance, {2}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_array_instance, {1}), RT_CONTINUE);
  EXPECT_EQ(v(s->value.data.w[1]), OT_NO_SLOT);
  EXPECT_EQ(v(a->value.data.w[0]), 4);
}

// P-code from a damaged library may apply an opcode to the wrong entry:
// nothing is then read or freed that is not the entry's own.
TEST(SmPop, DamagedCodeNeitherFreesNorReadsWhatIsNotItsOwn) {
  Machine m;
  // A variable's text pushed by value (bit 7 clear) is not freed.
  char* text = m.text("variable's own");
  OtStackEntry* shared = m.put(smtest::pointer(0x0C00, OT_TYPE_STRING, text));
  int32_t live = m.storage->live_blocks;
  ASSERT_EQ(m.exec(sm_free_node_n, {1}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_free), RT_CONTINUE);
  EXPECT_EQ(m.storage->live_blocks, live);
  EXPECT_EQ(v(shared->value.data.ptr), (void*)text);
  // Copies of the wrong type or storage kind change nothing.
  OtStackEntry* lng = m.put(smtest::value(OT_FLAGS_INT32, OT_TYPE_LONG, 0x12345678));
  OtStackEntry* str = m.put(smtest::pointer(0x0C00, OT_TYPE_STRING, text));
  OtStackEntry* num = m.put(smtest::value(OT_FLAGS_INT16, OT_TYPE_DATE, 0x10));
  OtStackEntry* ref = m.put(smtest::value(0x0000, OT_TYPE_STRING, 0x80000004), m.gid);
  ASSERT_EQ(m.exec(sm_copy_lvalue_string, {4}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_lvalue_binary, {3}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_const_date, {2}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_lvalue_date, {2}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_lvalue_string, {1}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_structure_instance, {4}), RT_CONTINUE);
  EXPECT_EQ(v(lng->value.data.u32), 0x12345678u);
  EXPECT_EQ(v(str->value.data.ptr), (void*)text);
  EXPECT_EQ(v(num->value.flags), OT_FLAGS_INT16);
  EXPECT_EQ(v(ref->value.data.u32), 0x80000004u);
  // A reference to a variable names the variable's cell, not its data.
  uint16_t blob_var = m.local("b", OT_FLAGS_POINTER, OT_TYPE_BLOB);
  ASSERT_EQ(m.exec(sm_push_local_var_lv, {blob_var}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_lvalue_binary, {1}), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.data.ptr), (void*)m.local_cell(blob_var));
  // A constant whose bytes would run past the end of its pool.
  ObConstRef tail = m.constant("ab", 3);
  OtStackEntry* date = m.put(smtest::value(OT_FLAGS_CONSTREF, OT_TYPE_DATE, tail), m.gid);
  OtStackEntry* blob = m.put(smtest::value(OT_FLAGS_CONSTREF, OT_TYPE_BLOB, tail), m.gid);
  ASSERT_EQ(m.exec(sm_copy_lvalue_date, {2}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_copy_lvalue_binary, {1}), RT_CONTINUE);
  EXPECT_EQ(v(date->value.flags), OT_FLAGS_CONSTREF);
  EXPECT_EQ(v(blob->value.flags), OT_FLAGS_CONSTREF);
}

}  // namespace
