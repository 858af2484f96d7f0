// Complex tables: slot taking and growth, the 2729-slot cap, copies, storing,
// instance data, idle groups, and the instance-reference lists.
#include "complextest.h"
#include "grouptest.h"
#include "ob/obarray.h"
#include "ob/obglobal.h"
#include "ob/oblksym.h"
#include "ot/otlvalue.h"

// The window layer is not loaded in this program.  Weak, so that a test that
// records the calls defines its own.

namespace {

using complextest::val;

struct Complex : ::testing::Test {
  complextest::Context c;
  ObContext* ctx = c.ctx;
  StgPoolId pool = ob_new_subpool(c.ctx);
  ObComplexTable* t = ob_init_complex(c.ctx, 10, pool);
  void set_kind(uint16_t slot, uint16_t kind, uint16_t form) {
    ObComplexEntry* e = &t->entries[slot];
    e->flags = (uint16_t)(OB_COMPLEX_INUSE | (kind << OB_COMPLEX_KIND_SHIFT) | (form << OB_COMPLEX_FORM_SHIFT));
  }
};

TEST_F(Complex, SlotsComeFromTheHintAndTheTableGrowsByItsStep) {
  EXPECT_EQ(ob_add_complex(ctx, t), 0);
  EXPECT_EQ(val(t->capacity), 10);
  EXPECT_EQ(val(t->capacity_bytes), 240);
  for (int i = 1; i < 10; ++i) ob_add_complex(ctx, t);
  EXPECT_EQ(ob_add_complex(ctx, t), 10);
  EXPECT_EQ(val(t->capacity), 20);
  // A slot freed below the hint is not reused while the table can grow.
  ObComplexTable* u = ob_init_complex(ctx, 10, pool);
  for (int i = 0; i < 5; ++i) ob_add_complex(ctx, u);
  ob_complex_release_slot(ctx, &u->entries[2]);
  EXPECT_EQ(ob_add_complex(ctx, u), 5);
  ob_del_complex(ctx, u);
}

TEST_F(Complex, TheTableStopsAt2729SlotsAndAFullTableHandsOutNoSlot) {
  t->step = 5;
  for (int i = 0; i < 2725; ++i) ob_add_complex(ctx, t);
  ASSERT_EQ(val(t->capacity), 2725);
  t->step = 10;
  t->step_bytes = 240;
  EXPECT_EQ(ob_add_complex(ctx, t), 2725);
  EXPECT_EQ(val(t->capacity), 2729);
  for (int i = 0; i < 3; ++i) ob_add_complex(ctx, t);
  EXPECT_EQ(rt_error_count(), 0);
  // Full: error 545 is reported and no slot is taken, whatever the answer.
  for (int16_t answer : {1, 0}) {
    rt_error_set_answer(answer);
    EXPECT_EQ(ob_add_complex(ctx, t), 0xFFFF);
    EXPECT_EQ(rt_error_last(), 545);
  }
  EXPECT_EQ(rt_error_count(), 2);
  EXPECT_EQ(val(t->capacity), 2729);
  // At the cap a slot freed anywhere is found again.
  ob_complex_release_slot(ctx, &t->entries[100]);
  EXPECT_EQ(ob_add_complex(ctx, t), 100);
}

TEST_F(Complex, EveryTakingOfASlotAdvancesItsGeneration) {
  uint16_t g[3];
  for (uint16_t& x : g) {
    ASSERT_EQ(ob_add_complex(ctx, t), 0);
    memcpy(&x, t->entries[0].reserved, 2);
    ob_complex_release_slot(ctx, &t->entries[0]);
    t->hint = 0;
  }
  EXPECT_NE(g[0], 0);
  EXPECT_NE(g[0], g[1]);
  EXPECT_NE(g[1], g[2]);
}

TEST_F(Complex, ACopyKeepsTheUsedSlotsDownToTheHint) {
  for (int i = 0; i < 6; ++i) ob_add_complex(ctx, t);
  for (uint16_t s : {3, 4, 5}) ob_complex_release_slot(ctx, &t->entries[s]);
  t->hint = 4;
  ObComplexTable* copy = ob_complex_copy(ctx, t, pool);
  EXPECT_EQ(val(copy->capacity), 4);  // 3 used, but not below the hint
  EXPECT_EQ(val(copy->hint), 4);
  EXPECT_EQ(val(copy->step), 10);
  EXPECT_EQ(memcmp(copy->entries, t->entries, 4 * 24), 0);
  ob_del_complex_copy(ctx, copy, nullptr, 0);
  ObComplexTable* empty = ob_init_complex(ctx, 10, pool);
  ObComplexTable* none = ob_complex_copy(ctx, empty, pool);
  EXPECT_EQ(val(none->capacity), 0);
  EXPECT_EQ(none->entries, nullptr);
  ob_del_complex_copy(ctx, none, nullptr, 0);
  ob_del_complex(ctx, empty);
}

TEST_F(Complex, AStoredTableComesBackWithoutItsRuntimeSlots) {
  for (int i = 0; i < 10; ++i) ob_add_complex(ctx, t);
  for (uint16_t s = 0; s < 10; ++s) set_kind(s, s < 3 ? 1 : 0, OB_FORM_RESERVED);
  t->entries[1].body.resv.word8 = 0x1234;
  kvtest::TempDir dir;
  std::string lib = dir.file("t.kvl");
  grouptest::make_library(ctx, lib, {});
  ASSERT_EQ(ob_open_lib_for_write(ctx, lib.c_str()), 0);
  ASSERT_EQ(ob_open_entry_for_write(ctx, "t.win", 0), 0);
  EXPECT_EQ(ob_complex_write(ctx, t), 0);
  ASSERT_EQ(ob_write(ctx, "\x05\x00", 2), 0);  // a count without its entries
  ob_close_entry(ctx);
  ob_close_lib(ctx);

  ASSERT_EQ(ob_open_lib_for_read(ctx, lib.c_str()), 0);
  ASSERT_EQ(ob_open_entry_for_read(ctx, "t.win"), 0);
  ObComplexTable* r = ob_complex_read(ctx, 10, pool);
  int32_t live = c.live();
  EXPECT_EQ(ob_complex_read(ctx, 10, pool), nullptr);
  EXPECT_EQ(c.live(), live);
  ob_close_entry(ctx);
  ob_close_lib(ctx);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(val(r->capacity), 10);
  EXPECT_EQ(val(r->hint), 10);
  for (uint16_t s = 0; s < 10; ++s) EXPECT_EQ(r->entries[s].flags & OB_COMPLEX_INUSE, s < 3 ? 1 : 0) << s;
  EXPECT_EQ(val(r->entries[1].body.resv.word8), 0x1234);
  EXPECT_EQ(ob_add_complex(ctx, r), 10);
  EXPECT_EQ(val(r->capacity), 20);
  ob_del_complex(ctx, r);
}

struct Instances : ::testing::Test {
  complextest::Context c;
  ObContext* ctx = c.ctx;
  int16_t g = c.group();
};

TEST_F(Instances, FieldDataIsCheckedBySlotAndFieldIndex) {
  int16_t s = c.instance(g, 4);
  OtValue* data = OB_GET_INSTANCE_PTR(ctx, g, s);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ((uint8_t*)OB_GET_FIELD_DATA(ctx, g, s, 3), (uint8_t*)data + 24);
  EXPECT_EQ(OB_GET_FIELD_DATA(ctx, g, s, 4), nullptr);  // beyond the field count
  EXPECT_EQ(OB_GET_FIELD_DATA(ctx, g, (int16_t)(0x8000 | 50), 0), nullptr);  // beyond the capacity
  EXPECT_EQ(OB_GET_FIELD_DATA(ctx, g, -1, 0), nullptr);
  EXPECT_EQ(OB_GET_FIELD_DATA(ctx, 99, s, 0), nullptr);  // no such group
  uint16_t n = 0;
  EXPECT_EQ(ob_get_instance_data(&n, ctx, s, g), data);
  EXPECT_EQ(n, 4);
  ob_complex_freeslot(ctx, s, g);
  EXPECT_EQ(OB_GET_INSTANCE_PTR(ctx, g, s), nullptr);
}

TEST_F(Instances, FreeingASlotReleasesItsFieldsAndAnIdleGroupIsUnloaded) {
  int16_t id = c.group("_tmp.win");
  int16_t s = c.instance(id, 2);
  OtValue* f = c.field(id, s, 1);
  char* text = (char*)KVSTG_ALLOC(c.storage, 4, c.rec(id)->pool);
  strcpy(text, "abc");
  int32_t live = c.live();
  f->flags = OT_FLAGS_POINTER;
  f->type = OT_TYPE_STRING;
  f->data.ptr = text;
  ctx->runtime = 1;
  ob_complex_freeslot(ctx, s, id);
  EXPECT_EQ(c.entry(id, s)->flags & OB_COMPLEX_INUSE, 0);
  EXPECT_EQ(c.live(), live - 1);  // the text and the field data went, the list came
  ASSERT_EQ(SHLIST_GET_COUNT(ctx->release_groups), 1);
  EXPECT_EQ((uintptr_t)SHLIST_GET_FIRST(ctx->release_groups), (uintptr_t)(id + 1));
  ob_complex_freeslot(ctx, s, id);  // a free slot is left alone
  ob_complex_freeslot(ctx, -1, id);

  // A locked group stays; an unlocked one goes, and with "_" its entry too.
  ctx->group_table[id].lock = OB_LOCK_READ;
  ob_release_idle_group(ctx, id);
  EXPECT_NE(val(ctx->group_table[id].group), nullptr);
  ctx->group_table[id].lock = OB_LOCK_NONE;
  ob_release_idle_group(ctx, id);
  EXPECT_EQ(val(ctx->group_table[id].group), nullptr);
  EXPECT_EQ(val(ctx->group_table[id].name), nullptr);
  // A group holding a live instance of kind 0 is not idle.
  c.instance(g, 1);
  ob_release_idle_group(ctx, g);
  EXPECT_NE(val(ctx->group_table[g].group), nullptr);
}

// A place record of field n of the instance (group, slot).
ObInstanceRef field_place(int16_t group, int16_t slot, uint16_t n) {
  ObInstanceRef r;
  memset(&r, 0, sizeof r);
  r.class_or_group = (uint16_t)group;
  r.routine_or_slot = (uint16_t)slot;
  r.symbol = n;
  return r;
}

OtValue ref_value(int16_t group, int16_t slot) {
  OtValue v;
  v.flags = OT_FLAGS_INSTREF;
  v.type = 0x8001;
  v.data.u32 = OB_INST_ID(group, slot);
  return v;
}

ObInstanceRef* list_item(ObContext* ctx, int16_t g, int16_t s, uint16_t i) {
  ObComplexEntry* e = &ctx->group_table[g].group->complex->entries[s & 0x7FFF];
  ShListNode* n = e->body.inst.refs->first;
  while (i--) n = n->next;
  return (ObInstanceRef*)n->item;
}

TEST_F(Instances, OverwritingAFieldRemovesExactlyItsRecord) {
  int16_t x = c.instance(g, 1), y = c.instance(g, 1), h = c.instance(g, 2);
  OB_SET_OBINST_FIELD(ctx, OB_INST_ID(g, h), 0, OB_INST_ID(g, x));
  OB_SET_OBINST_FIELD(ctx, OB_INST_ID(g, h), 1, OB_INST_ID(g, x));
  EXPECT_EQ(c.refs(g, x), 2);
  ObInstanceRef* second = list_item(ctx, g, x, 1);
  OB_SET_OBINST_FIELD(ctx, OB_INST_ID(g, h), 0, OB_INST_ID(g, y));
  EXPECT_EQ(c.refs(g, x), 1);
  EXPECT_EQ(c.refs(g, y), 1);
  EXPECT_EQ(list_item(ctx, g, x, 0), second);
  EXPECT_EQ(val(second->symbol), 1);
  // Destroying x clears the one cell left naming it, and only that one.
  ob_complex_freeslot(ctx, x, g);
  EXPECT_EQ(c.field(g, h, 1)->data.w[1], 0xFFFF);
  EXPECT_EQ(c.field(g, h, 0)->data.u32, OB_INST_ID(g, y));
}

TEST_F(Instances, AClearAllReachesASharedVariableAndAnItemOfASharedArray) {
  // Shared variables of the group: "ref" a reference, "arr" an array of three.
  ObGroup* rec = c.rec(g);
  ob_init_looksym(ctx, &rec->symbols, 17, 10, 120, rec->pool);
  ctx->current_group = rec;
  uint16_t status = 0;
  uint16_t var = OB_GLOBAL_VAR_DECLARE(ctx, rec, "ref", OT_FLAGS_INSTREF, 0, 0x8001, &status);
  ObArrayDef def{1, 1, 3};
  uint16_t arr = OB_GLOBAL_ARRAY_DECLARE(ctx, rec, "arr", OT_FLAGS_INSTREF, 0, 0x8001, &def, &status);
  ASSERT_NE(var, OB_NO_INDEX);
  ASSERT_NE(arr, OB_NO_INDEX);
  OtValue* shared = &rec->symbols.lookup->entries[var].value;
  OtValue* array = &rec->symbols.lookup->entries[arr].value;
  uint32_t count = 0;
  void* storage = ob_get_array_data(ctx, g, array->data.s[1], &count, 1);
  ASSERT_NE(storage, nullptr);
  ASSERT_EQ(count, 3u);
  ctx->current_array_group = g;
  OtValue* item = OB_ARRAY_ITEM(ctx, storage, 3);

  int16_t x = c.instance(g, 1);
  OtValue v = ref_value(g, x);
  OtLvalue place_var{1, 0, g, 0, var, 0}, place_item{1, 1, g, 0, arr, 2};
  ot_assign_obinst_ref(ctx, shared, &place_var, &v);
  ot_assign_obinst_ref(ctx, item, &place_item, &v);
  EXPECT_EQ(c.refs(g, x), 2);
  int32_t live = c.live();
  ob_clear_all_instance_refs(ctx, x, g);
  EXPECT_EQ(shared->data.w[1], 0xFFFF);
  EXPECT_EQ(item->data.w[1], 0xFFFF);
  EXPECT_EQ(c.refs(g, x), 0);
  EXPECT_EQ(c.live(), live - 5);  // two records, their list nodes and the list
  ctx->current_group = nullptr;
}

TEST_F(Instances, AStaleRecordNeverResolvesToTheSlotsNextOwner) {
  int16_t x = c.instance(g, 1), y = c.instance(g, 1), h = c.instance(g, 1);
  OB_SET_OBINST_FIELD(ctx, OB_INST_ID(g, h), 0, OB_INST_ID(g, x));
  // The holder's slot goes without its fields being released: its record
  // stays in x's list.  The slot's next owner refers to x from field 0 too.
  ob_complex_release_slot(ctx, c.entry(g, h));
  c.table(g)->hint = (uint16_t)(h & 0x7FFF);
  ASSERT_EQ(c.instance(g, 1), h);
  OB_SET_OBINST_FIELD(ctx, OB_INST_ID(g, h), 0, OB_INST_ID(g, x));
  ASSERT_EQ(c.refs(g, x), 2);
  ObInstanceRef* stale = list_item(ctx, g, x, 0);
  // Overwriting the new owner's field removes its own record, not the stale one.
  OB_SET_OBINST_FIELD(ctx, OB_INST_ID(g, h), 0, OB_INST_ID(g, y));
  ASSERT_EQ(c.refs(g, x), 1);
  EXPECT_EQ(list_item(ctx, g, x, 0), stale);
  // Destroying x leaves the new owner's field naming y.
  ob_complex_freeslot(ctx, x, g);
  EXPECT_EQ(c.field(g, h, 0)->data.u32, OB_INST_ID(g, y));
  EXPECT_EQ(c.refs(g, y), 1);
}

TEST_F(Instances, InsertingForAMissingInstanceFreesTheRecord) {
  int32_t live = c.live();
  auto* r = (ObInstanceRef*)KVSTG_ALLOC(c.storage, sizeof(ObInstanceRef), ctx->temp_pool);
  *r = field_place(g, 0, 0);
  ob_insert_instance_ref(ctx, (int16_t)(0x8000 | 7), g, r);
  EXPECT_EQ(c.live(), live);
  OtValue none;
  ob_init_value_cell(&none, 0x8001, OT_FLAGS_INSTREF);
  EXPECT_EQ(ob_clear_instance_ref(ctx, &none), nullptr);
}

}  // namespace
