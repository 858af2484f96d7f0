// The typed assignment opcodes: what each stores into the target cell, how
// out-of-line data changes hands, and when the window layer hears of it.
#include "smassign_test.h"

#include "ob/obarray.h"

using namespace smexpr;
using smtest::v;

namespace smassign_test {
// Both report functions below write to this one object. It outlives each Machine, so a test that
// counts reports clears it first.
Reports reports;
}

// C linkage lets a call to this plain name end up here. The call is counted and its arguments are
// kept for the test; a later report overwrites them.
extern "C" int16_t FN_FIELDUPDATE(RtEngineContext*, ObInstId inst, uint16_t field) {
  smassign_test::reports.fields++;
  smassign_test::reports.owner = inst;
  smassign_test::reports.index = field;
  return 1;
}
extern "C" int16_t FN_FIELDITEMUPDATE(RtEngineContext*, ObInstId inst, uint16_t field, uint32_t item) {
  smassign_test::reports.items++;
  smassign_test::reports.owner = inst;
  smassign_test::reports.index = field;
  smassign_test::reports.item = item;
  return 1;
}

namespace {

using namespace smassign_test;

// Each row runs twice, with a plain and with a null value. The cell starts as 0xABCD1234: a 16-bit
// store replaces the low half only, so 0xFFFF8000 leaves 0xABCD8000, while a 32-bit store replaces
// the whole word. A null value stores its data as well, but is not reported.
TEST(SmAssign, InlineStoresTouchOnlyTheNullBitAndTheData) {
  struct {
    const char* what;
    RtHandler h;
    uint16_t cell_flags, type;
    uint32_t value, expect;
    bool wide;
  } cases[] = {
      {"int", sm_assign_int, OT_FLAGS_INT16 | 3, OT_TYPE_INT, 0xFFFF8000u, 0xABCD8000u, false},
      {"uint", sm_assign_uint, OT_FLAGS_INT16, OT_TYPE_UINT, 65535, 0xABCDFFFFu, false},
      {"enum", sm_assign_enum, OT_FLAGS_INT16, 0x4005, 7, 0xABCD0007u, false},
      {"long", sm_assign_long, OT_FLAGS_INT32, OT_TYPE_LONG, 0x80000000u, 0x80000000u, true},
      {"ulong", sm_assign_ulong, OT_FLAGS_INT32, OT_TYPE_ULONG, 0xFFFFFFFFu, 0xFFFFFFFFu, true},
      {"real", sm_assign_float, OT_FLAGS_REAL, OT_TYPE_REAL, 0x40490FDBu, 0x40490FDBu, true},
  };
  for (auto& c : cases) {
    for (bool null : {false, true}) {
      Machine m;
      reports = {};
      OtValue& cell = target(m, smtest::value((uint16_t)(c.cell_flags | OT_FLAG_NULL), c.type, 0xABCD1234u));
      ref(m, &cell, 0);
      m.put(smtest::value((uint16_t)((c.wide ? OT_FLAGS_INT32 : OT_FLAGS_INT16) | nb(null)), c.type, c.value));
      ASSERT_EQ(m.exec(c.h), RT_CONTINUE) << c.what;
      EXPECT_EQ(m.depth(), 0u) << c.what;
      EXPECT_EQ(v(cell.data.u32), c.expect) << c.what;
      // The whole flag word is compared: bits such as the 3 in the int row must survive the store.
      EXPECT_EQ(v(cell.flags), (uint16_t)(c.cell_flags | nb(null))) << c.what;
      EXPECT_EQ(v(cell.type), c.type) << c.what;
      EXPECT_EQ(reports.fields, null ? 0 : 1) << c.what;
    }
  }
}

// Only kind 0 with windows allowed is reported. The first two rows differ in the item flag alone,
// which turns a field report into an item report; kinds 1 to 3 and the mode without windows give
// none.
TEST(SmAssign, TheReportFollowsTheLvalueKindItemAndMode) {
  struct {
    uint16_t kind, item, mode;
    int fields, items;
  } cases[] = {
      {0, 0, OB_MODE_RUN_DEV, 1, 0}, {0, 1, OB_MODE_RUN_DEV, 0, 1}, {1, 0, OB_MODE_RUN_DEV, 0, 0},
      {2, 0, OB_MODE_RUN_DEV, 0, 0}, {3, 0, OB_MODE_RUN_DEV, 0, 0}, {0, 0, OB_MODE_NO_WINDOWS, 0, 0},
  };
  for (auto& c : cases) {
    Machine m;
    reports = {};
    m.ob->mode = c.mode;
    OtValue& cell = target(m, smtest::value(OT_FLAGS_INT16, OT_TYPE_INT, 0));
    OtStackEntry* r = ref(m, &cell, c.kind);
    r->lvalue.item = c.item;
    r->lvalue.item_index = 4;
    r->lvalue.owner = 0x00050002;
    r->lvalue.index = 9;
    word(m, OT_TYPE_INT, 5);
    ASSERT_EQ(m.exec(sm_assign_int), RT_CONTINUE);
    EXPECT_EQ(reports.fields, c.fields) << c.kind << " " << c.item << " " << c.mode;
    EXPECT_EQ(reports.items, c.items) << c.kind << " " << c.item << " " << c.mode;
    if (c.fields + c.items) {
      EXPECT_EQ(reports.owner, 0x00050002u);
      EXPECT_EQ(reports.index, 9);
      if (c.items) {
        EXPECT_EQ(reports.item, 4u);
      }
    }
  }
}

TEST(SmAssign, AStringMovesIntoTheCellAndTheOldTextIsFreedOnce) {
  Machine m;
  reports = {};
  OtValue& cell = target(m, smtest::pointer(OT_FLAGS_POINTER, OT_TYPE_STRING, m.text("old")));
  // Taken while "old" is alive and before "new" exists. The push adds one block and the store
  // frees one, so an unchanged count means one free and no copy left over.
  int32_t live = m.storage->live_blocks;
  ref(m, &cell, 0);
  OtStackEntry* s = str(m, "new");
  void* moved = s->value.data.ptr;
  ASSERT_EQ(m.exec(sm_assign_string), RT_CONTINUE);
  EXPECT_EQ(cell.data.ptr, moved);
  EXPECT_STREQ((const char*)cell.data.ptr, "new");
  EXPECT_EQ(m.storage->live_blocks, live);  // "old" freed, "new" now the cell's
  EXPECT_EQ(reports.fields, 1);

  // A null string: the text is freed, the pointer is null, nothing reported.
  ref(m, &cell, 0);
  str(m, nullptr, true);
  ASSERT_EQ(m.exec(sm_assign_string), RT_CONTINUE);
  EXPECT_EQ(cell.data.ptr, nullptr);
  EXPECT_NE(cell.flags & OT_FLAG_NULL, 0);
  EXPECT_EQ(m.storage->live_blocks, live - 1);
  EXPECT_EQ(reports.fields, 1);

  // A variable's own text pushed by value (bit 7 clear) is copied, never shared.
  char* own = m.text("shared");
  ref(m, &cell, 2);
  m.put(smtest::pointer(OT_KIND_FLAGS(OT_KIND_POINTER), OT_TYPE_STRING, own));
  ASSERT_EQ(m.exec(sm_assign_string), RT_CONTINUE);
  EXPECT_NE(cell.data.ptr, (void*)own);
  EXPECT_STREQ((const char*)cell.data.ptr, "shared");
  OT_FREE_VAL_PTR(m.ob, &cell);
}

TEST(SmAssign, ADateMovesLikeAString) {
  Machine m;
  OtValue& cell = target(m, smtest::value(OT_FLAGS_POINTER | OT_FLAG_NULL, OT_TYPE_DATE, 0));
  ref(m, &cell, 1);
  OtStackEntry* d = when(m, OT_TYPE_DATE, 2024, 2, 29, 0, 0, 0, 0);
  void* moved = d->value.data.ptr;
  ASSERT_EQ(m.exec(sm_assign_time), RT_CONTINUE);
  // The same pointer as in the pushed entry: the block changed hands and was not copied.
  EXPECT_EQ(cell.data.ptr, moved);
  EXPECT_EQ(cell.flags & OT_FLAG_NULL, 0);
}

TEST(SmAssign, ADecimalKeepsItsPlacesAndAConstantGetsItsOwnBlock) {
  Machine m;
  reports = {};
  ObConstRef k;
  // The cell starts as a reference to the pooled constant 7.5 with two declared places. A store
  // must not write through that reference, or the constant itself would change; the cell becomes a
  // pointer to a block of its own instead.
  OtValue& cell = target(m, dec_constant(m, "7.5", 2, &k));
  ref(m, &cell, 0)->lvalue.group = m.gid;
  dec(m, "1.236");
  ASSERT_EQ(m.exec(sm_assign_dec), RT_CONTINUE);
  EXPECT_EQ(OT_VALUE_KIND(&cell), OT_KIND_POINTER);
  // Two places are kept and the third rounds up: 1.236 becomes 1.24.
  EXPECT_EQ(dec_text(cell.data.ptr), "1.24");
  EXPECT_EQ(reports.fields, 1);
  // Reading the constant again through k shows that the store left it alone.
  OtValue konst = smtest::value(OT_FLAGS_CONSTREF, OT_TYPE_DECIMAL, k);
  EXPECT_EQ(dec_text((const void*)(uintptr_t)ot_get_valptr_of_group(m.ob, m.gid, &konst)), "7.5");

  // Without declared places every digit stays; a null stores zero.
  OtValue& all = target(m, smtest::value((uint16_t)(OT_FLAGS_POINTER | 31), OT_TYPE_DECIMAL, 0));
  ref(m, &all, 1);
  dec(m, "1.236");
  ASSERT_EQ(m.exec(sm_assign_dec), RT_CONTINUE);
  EXPECT_EQ(dec_text(all.data.ptr), "1.236");
  // The cell has its block now; the next store writes into it instead of making another, even for
  // a null.
  void* block = all.data.ptr;
  ref(m, &all, 1);
  // The 5 pushed with the null bit is discarded: zero goes into the block and the cell turns null.
  dec(m, "5", true);
  ASSERT_EQ(m.exec(sm_assign_dec), RT_CONTINUE);
  EXPECT_EQ(all.data.ptr, block);
  EXPECT_EQ(dec_text(all.data.ptr), "0");
  EXPECT_NE(all.flags & OT_FLAG_NULL, 0);
}

TEST(SmAssign, ADoubleGoesIntoTheCellsOwnBlock) {
  Machine m;
  // A prepared variable's cell (bit 7 clear: set, it would ask for preparation again).
  OtValue& cell = target(m, smtest::value(OT_KIND_FLAGS(OT_KIND_CONSTREF) | OT_FLAG_NULL, OT_TYPE_DOUBLE, 0));
  ref(m, &cell, 2);
  dbl(m, 2.5);
  ASSERT_EQ(m.exec(sm_assign_double), RT_CONTINUE);
  ASSERT_NE(cell.data.ptr, nullptr);
  EXPECT_EQ(*(double*)cell.data.ptr, 2.5);
  // The exact flag word: the kind changed from constant reference to pointer, the null bit is gone
  // and bit 7 is still clear.
  EXPECT_EQ(v(cell.flags), OT_KIND_FLAGS(OT_KIND_POINTER));
  OT_FREE_VAL_PTR(m.ob, &cell);
}

// The cell keeps its five bytes whatever arrives: "abc" gets two zeros behind it, "abcdefg" loses
// f and g, and five bytes go in as they are.
TEST(SmAssign, AFixedBlobIsPaddedOrCut) {
  struct {
    uint32_t n;
    const char* bytes;
    uint8_t expect[5];
  } cases[] = {{3, "abc", {'a', 'b', 'c', 0, 0}}, {7, "abcdefg", {'a', 'b', 'c', 'd', 'e'}},
               {5, "vwxyz", {'v', 'w', 'x', 'y', 'z'}}};
  for (auto& c : cases) {
    Machine m;
    reports = {};
    uint8_t zeros[5] = {};
    OtValue& cell = target(m, smtest::pointer(OT_FLAGS_POINTER | 1, OT_TYPE_BLOB, blob_block(m, zeros, 5)));
    // Taken before the new blob is pushed, so the same count afterwards means that one blob was
    // freed for the one that came in.
    int32_t live = m.storage->live_blocks;
    ref(m, &cell, 0);
    blob(m, c.bytes, c.n);
    ASSERT_EQ(m.exec(sm_assign_binary), RT_CONTINUE) << c.n;
    uint32_t count;
    memcpy(&count, cell.data.ptr, 4);
    EXPECT_EQ(count, 5u) << c.n;
    EXPECT_EQ(memcmp((uint8_t*)cell.data.ptr + 4, c.expect, 5), 0) << c.n;
    EXPECT_EQ(m.storage->live_blocks, live) << c.n;  // one blob in, one out
    EXPECT_EQ(reports.fields, 1);
  }
}

TEST(SmAssign, ABlobItDoesNotOwnIsCopiedAndANullBlobLeavesNoPointer) {
  Machine m;
  OtValue& cell = target(m, smtest::value(OT_FLAGS_POINTER | OT_FLAG_NULL | 31, OT_TYPE_BLOB, 0));
  void* own = blob_block(m, "xy", 2);
  ref(m, &cell, 2);
  m.put(smtest::pointer(OT_KIND_FLAGS(OT_KIND_POINTER), OT_TYPE_BLOB, own));
  ASSERT_EQ(m.exec(sm_assign_binary), RT_CONTINUE);
  ASSERT_NE(cell.data.ptr, nullptr);
  // A different pointer with the same bytes: the cell has a copy, so freeing the cell's blob later
  // cannot take away the block behind own.
  EXPECT_NE(cell.data.ptr, own);
  EXPECT_EQ(memcmp((uint8_t*)cell.data.ptr + 4, "xy", 2), 0);
  ref(m, &cell, 2);
  blob(m, nullptr, 0, true);
  ASSERT_EQ(m.exec(sm_assign_binary), RT_CONTINUE);
  EXPECT_EQ(cell.data.ptr, nullptr);
  EXPECT_NE(cell.flags & OT_FLAG_NULL, 0);
  // A text holds no blob (no length word in front of its bytes): the blob
  // variable becomes null, nothing is read past the text.
  ref(m, &cell, 2);
  str(m, "abc");
  ASSERT_EQ(m.exec(sm_assign_binary), RT_CONTINUE);
  EXPECT_EQ(cell.data.ptr, nullptr);
  EXPECT_NE(cell.flags & OT_FLAG_NULL, 0);
}

// An entry with no value stops the execution before anything is stored: RT_END with a zero result
// flag, both entries still on the stack, the cell still 3. An int cell would not fit
// sm_assign_string, yet no error is raised, so the missing value is noticed before the misfit that
// AStoreThroughAWordThatIsNoFittingCellIsRefused covers.
TEST(SmAssign, AnEntryWithoutAValueEndsSilently) {
  for (RtHandler h : {sm_assign_dec, sm_assign_double, sm_assign_binary, sm_assign_string, sm_assign_time,
                      sm_assign_object, sm_assign_ancestor, sm_assign_enum, sm_assign_array}) {
    Machine m;
    OtValue& cell = target(m, smtest::value(OT_FLAGS_INT16, OT_TYPE_INT, 3));
    ref(m, &cell, 0);
    m.put(smtest::value(0, OT_TYPE_NONE, 0));
    EXPECT_EQ(m.exec(h), RT_END);
    EXPECT_EQ(m.result_flag, 0);
    EXPECT_EQ(m.depth(), 2u);
    EXPECT_EQ(v(cell.data.u32), 3u);
    EXPECT_EQ(rt_error_count(), 0);
  }
}

TEST(SmAssign, AnAnyCellTakesTheValuesType) {
  Machine m;
  reports = {};
  OtValue& cell = target(m, smtest::value(OT_FLAGS_INT16, OT_TYPE_ANY, 0));
  ref(m, &cell, 0);
  dbl(m, 4.25);
  ASSERT_EQ(m.exec(sm_assign_any), RT_CONTINUE);
  EXPECT_EQ(v(cell.type), OT_TYPE_DOUBLE);
  EXPECT_EQ(OT_VALUE_KIND(&cell), OT_KIND_POINTER);
  EXPECT_EQ(*(double*)cell.data.ptr, 4.25);
  // A string replaces the double: its block is freed, the text moves in.
  ref(m, &cell, 0);
  OtStackEntry* s = str(m, "text");
  // Taken after the push here, unlike in the string test, so the new text is already counted.
  // Moving it adds nothing, and freeing the double's block takes one away.
  int32_t live = m.storage->live_blocks;
  void* moved = s->value.data.ptr;
  ASSERT_EQ(m.exec(sm_assign_any), RT_CONTINUE);
  EXPECT_EQ(v(cell.type), OT_TYPE_STRING);
  EXPECT_EQ(cell.data.ptr, moved);
  EXPECT_EQ(m.storage->live_blocks, live - 1);
  // A decimal into it, then one more decimal reuses the block.
  ref(m, &cell, 0);
  dec(m, "2.5");
  ASSERT_EQ(m.exec(sm_assign_any), RT_CONTINUE);
  void* block = cell.data.ptr;
  // 31 in the attribute bits marks a decimal without declared places, so every digit is kept.
  EXPECT_EQ(cell.flags & OT_FLAG_ATTR_MASK, 31);
  ref(m, &cell, 0);
  dec(m, "3.75");
  ASSERT_EQ(m.exec(sm_assign_any), RT_CONTINUE);
  EXPECT_EQ(cell.data.ptr, block);
  EXPECT_EQ(dec_text(cell.data.ptr), "3.75");
  // Four stores went through kind 0 and not one was reported, whereas sm_assign_int does report
  // such a store.
  EXPECT_EQ(reports.fields, 0);
  OT_FREE_VAL_PTR(m.ob, &cell);
}

// A blob constant whose length word counts more bytes than its pool holds
// is stored as a null blob, never read past the pool.
TEST(SmAssign, ABlobConstantLongerThanItsPoolIsStoredAsNull) {
  Machine m;
  // The length word says 200 while only two bytes, x and y, follow it.
  const uint8_t longer[6] = {200, 0, 0, 0, 'x', 'y'};
  ObConstRef k = m.constant(longer, 6);
  OtValue& cell = target(m, smtest::value(OT_FLAGS_POINTER | OT_FLAG_NULL | 31, OT_TYPE_BLOB, 0));
  ref(m, &cell, 0);
  m.put(smtest::value(OT_FLAGS_CONSTREF, OT_TYPE_BLOB, k), m.gid);
  ASSERT_EQ(m.exec(sm_assign_binary), RT_CONTINUE);
  EXPECT_NE(cell.flags & OT_FLAG_NULL, 0);
  EXPECT_EQ(cell.data.ptr, nullptr);
  EXPECT_EQ(rt_error_count(), 0);
}

// A damaged block can leave any word in the reference entry: a store
// through a word that is no variable cell, or into a cell of another kind
// than the opcode's, raises 560 and changes nothing; continued, both
// entries are gone.
TEST(SmAssign, AStoreThroughAWordThatIsNoFittingCellIsRefused) {
  enum Value { kInt, kDouble, kText };
  struct {
    const char* what;
    RtHandler h;
    uint16_t cell_flags, cell_type;
    Value value;
    bool real_cell;
  } cases[] = {
      {"an int into a text", sm_assign_int, OT_FLAGS_POINTER, OT_TYPE_STRING, kInt, true},
      {"a long into a constant", sm_assign_long, OT_FLAGS_CONSTREF, OT_TYPE_DOUBLE, kInt, true},
      {"a double into an int", sm_assign_double, OT_FLAGS_INT16, OT_TYPE_INT, kDouble, true},
      {"a text into a double", sm_assign_string, OT_FLAGS_POINTER, OT_TYPE_DOUBLE, kText, true},
      {"a text into a blob", sm_assign_binary, OT_FLAGS_POINTER, OT_TYPE_STRING, kText, true},
      {"an int into an array", sm_assign_any, (uint16_t)(OT_FLAGS_INSTREF | OT_FLAG_COMPLEX), OT_TYPE_INT, kInt,
       true},
      {"an object into a text", sm_assign_object, OT_FLAGS_POINTER, OT_TYPE_STRING, kInt, true},
      {"an int step into a text", sm_addassign_int, OT_FLAGS_POINTER, OT_TYPE_STRING, kInt, true},
      {"a double product into a text", sm_multassign_double, OT_FLAGS_POINTER, OT_TYPE_STRING, kDouble, true},
      {"an int through no cell", sm_assign_int, OT_FLAGS_INT16, OT_TYPE_INT, kInt, false},
      {"a text through no cell", sm_assign_string, OT_FLAGS_POINTER, OT_TYPE_STRING, kText, false},
  };
  for (auto& c : cases) {
    for (int16_t answer : {1, 0}) {
      Machine m;
      rt_error_set_answer(answer);
      reports = {};
      // A plain local: with real_cell false the reference entry points at it, a well-formed value
      // at an address that is no variable cell of the machine. Its flags and type do fit the
      // opcode in those rows, so the address alone must cause the refusal.
      OtValue loose = smtest::value(c.cell_flags, c.cell_type, 0x1234);
      // Both arms are lvalues, so cell names the very value the entry points at and a stray write
      // would show.
      OtValue& cell = c.real_cell ? target(m, loose) : loose;
      ref(m, &cell, 0);
      if (c.value == kInt) word(m, OT_TYPE_INT, 5);
      if (c.value == kDouble) dbl(m, 2.5);
      if (c.value == kText) str(m, "text");
      expect_refused(m, c.h, answer, cell, c.cell_flags, c.what);
      EXPECT_EQ(reports.fields, 0) << c.what;
    }
  }
}

// An array of the machine's group (def: dimensions, kind, bound).
OtValue array(Machine& m, ObArrayDef def, uint16_t type, uint16_t flags) {
  uint16_t slot = ob_add_complex(m.ob, m.g->complex);
  ob_init_array_slot(m.ob, m.g->complex, slot, 1, &def, flags, type, nullptr, m.gid);
  OtValue a;
  ob_set_obinst_cell(&a, (int16_t)slot, m.gid, (uint16_t)(OT_FLAGS_INSTREF | OT_FLAG_COMPLEX), type, 1);
  return a;
}
OtValue* array_items(Machine& m, const OtValue& a, uint32_t* n) {
  // The four-byte head is skipped to reach the items; n receives their count.
  return (OtValue*)((uint8_t*)ob_get_array_data(m.ob, a.data.s[0], a.data.s[1], n, 0) + 4);
}

TEST(SmAssign, AnArrayTakesTheItemsConvertedAndItselfChangesNothing) {
  Machine m;
  reports = {};
  OtValue ints = array(m, {1, 1, 3}, OT_TYPE_INT, OT_FLAGS_INT16);
  uint32_t n = 0;
  OtValue* cells = array_items(m, ints, &n);
  // The low words become 0xFFFF, 0 and 1, which are -1, 0 and 1 as ints. Converted to long, the
  // first must keep its sign and give -1, not 65535.
  for (int k = 0; k < 3; ++k) cells[k].data.u32 = (uint16_t)(k - 1);
  OtValue& longs = target(m, array(m, {1, 0, 0}, OT_TYPE_LONG, OT_FLAGS_INT32));
  ref(m, &longs, 0);
  m.put(ints);
  ASSERT_EQ(m.exec(sm_assign_array), RT_CONTINUE);
  // Fetched again after the store, since the array's storage may have been replaced.
  OtValue* got = array_items(m, longs, &n);
  ASSERT_EQ(n, 3u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k].data.i32, k - 1) << k;
  EXPECT_EQ(reports.fields, 1);
  // The array into itself: the same items, still there.
  ref(m, &longs, 0);
  // Source and target are the same array here. Were its old items released before the copy, the
  // source would be lost with them; the last item must still be 1.
  m.put(longs);
  ASSERT_EQ(m.exec(sm_assign_array), RT_CONTINUE);
  got = array_items(m, longs, &n);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(got[2].data.i32, 1);
}

}  // namespace
