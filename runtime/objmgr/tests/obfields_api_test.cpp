// Value cells and the field accessors of instances.
#include "complextest.h"
#include "ob/obarray.h"
#include "ot/otvalue.h"

namespace {

using complextest::val;

// Gives each test a fresh group with one instance of four fields, numbered 0 to 3. The members are
// initialised in the order they are declared, so c must come first and g before s. The value inst
// names the same instance as the pair g and s, for the calls that take one combined id.
struct Fields : ::testing::Test {
  complextest::Context c;
  ObContext* ctx = c.ctx;
  int16_t g = c.group();
  int16_t s = c.instance(g, 4);
  ObInstId inst = OB_INST_ID(g, s);
};

TEST(ValueCells, EachStorageKindStartsWithItsEmptyValue) {
  // The low word is checked for every kind. The whole 32-bit value is checked only where
  // whole_counts is set; for kinds 0, 1 and 5 the upper word is left open.
  struct { uint16_t kind; uint16_t low; uint32_t whole; bool whole_counts; } cases[] = {
      {0, 0xFFFF, 0, false}, {1, 0, 0, false}, {2, 0, 0, true}, {3, 0, 0, true},
      {4, 0, 0, true}, {5, 0xFFFF, 0, false}, {6, 0xFFFF, 0xFFFFFFFFu, true}, {7, 0, 0, true}};
  for (auto& k : cases) {
    OtValue v;
    // Filling the cell with 0x5A first makes sure an expected 0 or 0xFFFF was really written.
    memset(&v, 0x5A, sizeof v);
    uint16_t flags = (uint16_t)(OT_FLAG_INUSE | OT_KIND_FLAGS(k.kind) | 3);
    ob_init_value_cell(&v, 12, flags);
    EXPECT_EQ(v.flags, flags);
    EXPECT_EQ(v.type, 12);
    EXPECT_EQ(v.data.w[0], k.low) << k.kind;
    if (k.whole_counts) {
      EXPECT_EQ(v.data.u32, k.whole) << k.kind;
    }
  }
  OtValue r;
  // The kind in the flags is replaced by an instance reference, while the embedded flag is kept.
  // The last argument decides the top bit of the slot: with 1, slot 5 is stored as 0x8005, and
  // with 0, slot 0x8005 is stored as 5.
  ob_set_obinst_cell(&r, 5, 3, (uint16_t)(OT_FLAGS_POINTER | OT_FLAG_EMBEDDED), 0x8002, 1);
  EXPECT_EQ(OT_VALUE_KIND(&r), OT_KIND_INSTREF);
  EXPECT_EQ(r.flags & OT_FLAG_EMBEDDED, OT_FLAG_EMBEDDED);
  EXPECT_EQ(r.data.u32, OB_INST_ID(3, 0x8005));
  ob_set_obinst_cell(&r, (int16_t)0x8005, 3, OT_FLAGS_INSTREF, 0x8002, 0);
  EXPECT_EQ(r.data.w[1], 5);
}

TEST_F(Fields, IntegersAndRealsGoInAndComeBack) {
  OtValue* f0 = c.field(g, s, 0);
  f0->flags |= OT_FLAG_NULL;
  f0->data.u32 = 0xABCD0000u;
  EXPECT_EQ(OB_GET_INT_FIELD(ctx, s, g, 0), 0);  // the null flag is not looked at
  // Storing a value also clears the null flag. The same word then reads as -2 signed and as 0xFFFE
  // unsigned.
  OB_SET_INT_FIELD(ctx, s, g, 0, -2);
  EXPECT_EQ(f0->flags & OT_FLAG_NULL, 0);
  EXPECT_EQ(OB_GET_INT_FIELD(ctx, s, g, 0), -2);
  EXPECT_EQ(OB_GET_UINT_FIELD(ctx, s, g, 0), 0xFFFE);
  EXPECT_EQ(OB_GET_ID_FIELD(ctx, s, g, 0), 0xFFFE);
  EXPECT_EQ(f0->data.w[1], 0xABCD);  // only the low word is written
  OB_SET_LONG_FIELD(ctx, s, g, 1, -70000);
  EXPECT_EQ(OB_GET_LONG_FIELD(ctx, s, g, 1), -70000);
  OB_SET_ULONG_FIELD(ctx, s, g, 1, 4000000000u);
  EXPECT_EQ(OB_GET_ULONG_FIELD(ctx, s, g, 1), 4000000000u);
  float x = 2.5f, out = 0;
  uint32_t bits;
  memcpy(&bits, &x, 4);
  // The float is passed in as its bit pattern. Reading writes it to the caller's variable and
  // returns that variable's address.
  OB_SET_FLOAT_FIELD(ctx, s, g, 2, bits);
  EXPECT_EQ(OB_GET_FLOAT_FIELD(ctx, s, g, 2, &out), &out);
  EXPECT_EQ(out, 2.5f);
  OtValue* fields = OB_GET_INSTANCE_PTR(ctx, g, s);
  // The PUT calls work on a field pointer fetched beforehand, and the GET calls must see what they
  // store.
  OB_PUT_UINT_FIELD(ctx, s, g, fields, 3, 7);
  OB_PUT_LONG_FIELD(ctx, s, g, fields, 2, 123456);
  EXPECT_EQ(OB_GET_UINT_FIELD(ctx, s, g, 3), 7);
  EXPECT_EQ(OB_GET_LONG_FIELD(ctx, s, g, 2), 123456);
  // A field beyond the instance reads 0 and takes nothing.
  OB_SET_LONG_FIELD(ctx, s, g, 4, 9);
  EXPECT_EQ(OB_GET_LONG_FIELD(ctx, s, g, 4), 0);
  EXPECT_EQ(OB_GET_INT_FIELD(ctx, (int16_t)0x8033, g, 0), 0);
}

// A store marks the group modified and resets the context's status, here from 9 to 0. Group -1
// stands for the current routine's table, and a store there leaves the group's mark alone.
TEST_F(Fields, WritingMarksTheGroupModifiedButNotForTheRoutinesTable) {
  c.rec(g)->modified = 0;
  EXPECT_EQ(OB_GET_LONG_FIELD(ctx, s, g, 0), -1);
  EXPECT_EQ(val(c.rec(g)->modified), 0);  // reading marks nothing
  ctx->status = 9;
  OB_SET_INT_FIELD(ctx, s, g, 0, 1);
  EXPECT_EQ(val(c.rec(g)->modified), 1);
  EXPECT_EQ(val(ctx->status), 0);
  // An instance of the current routine's table (group -1).
  ObRoutineEntry routine;
  memset(&routine, 0, sizeof routine);
  routine.complex = ob_init_complex(ctx, 10, c.rec(g)->pool);
  // Group -1 is resolved through this pointer, so it must be set before the store below.
  ctx->current_routine = &routine;
  uint16_t local = ob_add_complex(ctx, routine.complex);
  OtValue cells[2];
  ob_init_value_cell(&cells[0], OT_TYPE_INT, OT_FLAGS_INT16);
  ob_init_value_cell(&cells[1], OT_TYPE_INT, OT_FLAGS_INT16);
  OtValue cell{OT_FLAGS_POINTER, OT_TYPE_INT, {0}};
  // The instance uses this array directly, which is why the store can be checked in cells[1]
  // afterwards.
  cell.data.ptr = cells;
  ob_complex_fill_instance(local, 0, 2, &cell, -1, -1, routine.complex);
  c.rec(g)->modified = 0;
  OB_SET_INT_FIELD(ctx, (int16_t)local, -1, 1, 44);
  EXPECT_EQ(cells[1].data.s[0], 44);
  EXPECT_EQ(val(c.rec(g)->modified), 0);
  // The cells are on the stack, so they are detached first; deleting the table must not treat them
  // as an allocated block.
  routine.complex->entries[local].body.inst.fields.data.ptr = nullptr;
  ob_del_complex(ctx, routine.complex);
  // The routine is a local variable while the context outlives this test body, so the pointer must
  // not be left behind.
  ctx->current_routine = nullptr;
}

// The field takes over the block it is given without copying the text: the pointer read back is
// the one stored. Storing another pointer frees the previous block, so callers must not free or
// reuse it.
TEST_F(Fields, APointerFieldOwnsItsBlock) {
  int32_t live = c.live();
  for (int i = 0; i < 2; ++i) {
    char* text = (char*)KVSTG_ALLOC(c.storage, 6, ctx->result_pool);
    strcpy(text, i ? "econd" : "first");  // five characters each
    OB_SET_PTR_FIELD(ctx, inst, 1, text);
    EXPECT_EQ(OB_GET_PTR_FIELD(ctx, s, g, 1), text);
  }
  EXPECT_EQ(c.live(), live + 1);  // the first block was freed by the second store
  EXPECT_STREQ((char*)OB_GET_PTR_VALUE(ctx, c.field(g, s, 1), g), "econd");
  EXPECT_EQ(OT_VALUE_KIND(c.field(g, s, 1)), OT_KIND_POINTER);
  // The second block is still owned by the field and is released here.
  OT_FREE_VAL_PTR(ctx, c.field(g, s, 1));
}

// Each field that refers to an instance adds one record to that instance's reference list, and
// overwriting the field has to remove it again.
TEST_F(Fields, InstanceFieldsKeepTheReferenceRecords) {
  int16_t x = c.instance(g, 1);
  OB_SET_OBINST_FIELD(ctx, inst, 0, OB_INST_ID(g, x));
  uint32_t out;
  EXPECT_EQ(*(uint32_t*)OB_GET_OBINST_FIELD(ctx, inst, 0, &out), OB_INST_ID(g, x));
  EXPECT_EQ(c.refs(g, x), 1);
  // An instance variable of a script (bit 9) is recorded as such.
  c.field(g, s, 1)->flags |= OT_FLAG_INSTVAR;
  OtValue* fields = OB_GET_INSTANCE_PTR(ctx, g, s);
  OB_PUT_OBINST_FIELD(ctx, s, g, fields, 1, OB_INST_ID(g, x));
  ASSERT_EQ(c.refs(g, x), 2);
  // New records go to the end of the list, so the last one belongs to field 1.
  auto* second = (ObInstanceRef*)c.entry(g, x)->body.inst.refs->last->item;
  EXPECT_EQ(val(second->place), 3);
  EXPECT_EQ(val(second->symbol), 1);
  // Storing "no instance" drops the record.
  OB_SET_OBINST_FIELD(ctx, inst, 0, OB_INST_ID(g, -1));
  // Only the record of field 0 goes, and the one made for field 1 stays. The instance number sits
  // in the upper word, so -1 shows there as 0xFFFF.
  EXPECT_EQ(c.refs(g, x), 1);
  EXPECT_EQ(c.field(g, s, 0)->data.w[1], 0xFFFF);
}

TEST_F(Fields, ArrayItemsArePreparedOnFirstUse) {
  // A missing instance gives null and leaves the count untouched, so callers must test the pointer
  // before using the count.
  uint32_t count = 77;
  EXPECT_EQ(OB_GET_ARRAY_FIELD(ctx, -1, g, 0, &count), nullptr);
  EXPECT_EQ(count, 77u);
  // Storage beyond 64 KB: 9000 items, the last at offset 4 + 8 * 8999.
  const uint32_t n = 9000;
  // The block is 4 + 8 * 9000 = 72004 bytes long, so an offset cut to 16 bits would miss the last
  // item.
  auto* storage = (uint8_t*)KVSTG_ALLOC(c.storage, 4 + 8 * n, ctx->result_pool);
  for (uint32_t i = 0; i < n; ++i)
    ob_init_value_cell((OtValue*)(storage + 4 + 8 * i), OT_TYPE_STRING, OT_FLAGS_POINTER);
  ob_init_value_cell((OtValue*)(storage + 4), 0x8001, OT_FLAGS_INSTREF);
  // The group written into an unused instance item comes from here, so it must be set before the
  // item is fetched.
  ctx->current_array_group = g;
  OtValue* first = OB_ARRAY_ITEM(ctx, storage, 1);
  EXPECT_EQ((uint8_t*)first, storage + 4);
  EXPECT_EQ(first->data.s[0], g);  // the current array's group
  EXPECT_EQ(first->flags & OT_FLAG_INUSE, 0);
  uint16_t type = 0;
  // Items are numbered from 1. This call returns the address of the value, 4 bytes into the cell:
  // 4 + 8 * 8999 + 4 = 72000 for the last item.
  void* data = OB_ARRAY_INDEX(ctx, storage, n, &type);
  EXPECT_EQ((uint8_t*)data, storage + 4 + 8 * (n - 1) + 4);
  EXPECT_EQ(type, OT_TYPE_STRING);
  OtValue* last = (OtValue*)(storage + 4 + 8 * (n - 1));
  EXPECT_STREQ((char*)last->data.ptr, "");  // the default string
  EXPECT_EQ(OB_ARRAY_INDEX(ctx, nullptr, 1, &type), nullptr);
  EXPECT_EQ(OB_ARRAY_ITEM(ctx, storage, 0), nullptr);
  // The default string belongs to the item, so it is freed before the storage that holds the item.
  OT_FREE_VAL_PTR(ctx, last);
  KVSTG_FREE(c.storage, storage);

  // A field holding an array of five: its items and count, and it becomes
  // the current array.
  uint16_t a = ob_add_complex(ctx, c.table(g));
  ObArrayDef def{1, 1, 5};
  void* items = KVSTG_ALLOC(c.storage, 4 + 5 * 8, c.rec(g)->pool);
  ob_init_array_slot(ctx, c.table(g), a, 1, &def, OT_FLAGS_INT32, OT_TYPE_LONG, items, g);
  // The field refers to the array by its slot. The final 1 sets the top bit, which matches the a |
  // 0x8000 expected below.
  ob_set_obinst_cell(c.field(g, s, 2), (int16_t)a, -1, (uint16_t)(OT_FLAGS_INSTREF | OT_FLAG_COMPLEX), OT_TYPE_LONG, 1);
  // Clearing both values first shows that reading the field sets the current array; slot 0 could
  // never pass for a | 0x8000.
  ctx->current_array_group = ctx->current_array_slot = 0;
  EXPECT_EQ(OB_GET_ARRAY_FIELD(ctx, s, g, 2, &count), items);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(val(ctx->current_array_group), g);
  EXPECT_EQ(val(ctx->current_array_slot), (int16_t)(a | 0x8000));
  EXPECT_EQ(OB_GET_PTR_FIELD(ctx, s, g, 2), items);
}

// A field that refers to another instance does not own it. Clearing the field, or the slots of the
// instance referred to, must leave that instance alive and the reference unchanged.
TEST_F(Fields, ClearingAFieldThatNamesAWindowFreesNothing) {
  int16_t w = c.instance(g, 1);
  OB_SET_OBINST_FIELD(ctx, inst, 0, OB_INST_ID(g, w));
  OB_CLEAR_KOLVOBJ(&c.engine, s, g, 0);
  OB_CLEAR_KOLVOBJ_SLOTS(ctx, w, g);
  EXPECT_NE(OB_GET_INSTANCE_PTR(ctx, g, w), nullptr);
  EXPECT_EQ(c.field(g, s, 0)->data.u32, OB_INST_ID(g, w));
}

}  // namespace
