// Stores through an lvalue that are refused or reported: the class check of
// an object stored into a class-typed variable (523), values of a type the
// target cannot hold, and the window layer's report of a changed field.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "../../objmgr/tests/typedefs_fixture.h"
#include "engine/rterror.h"
#include "fn/fnexports.h"
#include "ob/obappl.h"
#include "ob/obcomplx.h"
#include "ob/obglbsym.h"
#include "ob/obglobal.h"
#include "ob/oblksym.h"
#include "ob/obinst.h"
#include "ob/obsyscls.h"
#include "ob/obtables.h"
#include "ot/otarray.h"
#include "ot/otlvalue.h"
#include "ot/otvalue.h"
#include "rt/rtengine.h"
#include "rt/rtexec.h"

namespace {

int g_fields = 0, g_items = 0;
uint32_t g_item = 0;

}  // namespace

extern "C" int16_t FN_FIELDUPDATE(RtEngineContext*, ObInstId, uint16_t) {
  ++g_fields;
  return 1;
}
extern "C" int16_t FN_FIELDITEMUPDATE(RtEngineContext*, ObInstId, uint16_t, uint32_t item) {
  ++g_items;
  g_item = item;
  return 1;
}

namespace {

using typedefs_fixture::Types;

// Classes win_base <- win_child and the unrelated win_other in one group, with an
// instance of each; an engine context that only names the manager.
struct Classes : Types {
  RtEngineContext engine;
  ObGroup* g = group("win_app");
  uint16_t base = declare(g, "win_base");
  uint16_t child = declare(g, "win_child", OB_TYPE_KIND_CLASS, base);
  uint16_t other = declare(g, "win_other");
  uint16_t colour = declare(g, "e_colour", OB_TYPE_KIND_ENUM);
  Classes() {
    memset(&engine, 0, sizeof engine);
    engine.ob = ctx;
    ctx->engine = &engine;
    ctx->current_group = g;
    if (!g->complex) g->complex = ob_init_complex(ctx, 10, g->pool);
    rt_error_reset();
    g_fields = g_items = 0;
  }
  ~Classes() { rt_error_reset(); }
  // An instance of the class with one int field: its reference value.
  OtValue instance(uint16_t cls) {
    uint16_t slot = ob_add_complex(ctx, g->complex);
    auto* fields = (OtValue*)KVSTG_ALLOC(storage, 8, g->complex->pool);
    *fields = OtValue{OT_FLAGS_INT16, OT_TYPE_INT, {7}};
    OtValue cell{OT_FLAGS_POINTER, cls, {0}};
    cell.data.ptr = fields;
    ob_complex_fill_instance(slot, 0, 1, &cell, -1, -1, g->complex);
    OtValue ref{OT_FLAGS_INSTREF, cls, {0}};
    ref.data.w[0] = (uint16_t)g->id;
    ref.data.w[1] = (uint16_t)(slot | OB_SLOT_GROUP_LEVEL);
    return ref;
  }
  // A class of this group descending from the system structure class (a
  // system group whose declarations run up to that class id).
  uint16_t structure_class(const char* name) {
    ObGroup* sys = system_group();
    uint16_t id = 0;
    std::string last;
    for (int n = 0; id < OB_SYSCLS_STRUCTURE && id != OB_NO_CLASS; ++n) {
      last = "sys" + std::to_string(n);
      id = declare(sys, last.c_str());
    }
    if (id != OB_SYSCLS_STRUCTURE) return OB_NO_CLASS;
    return declare(g, name, OB_TYPE_KIND_CLASS, external(g, last.c_str(), sys));
  }
  // Slots of the group's complex table in use.
  uint32_t slots_in_use() const {
    uint32_t n = 0;
    for (uint16_t i = 0; g->complex->entries && i < g->complex->capacity; ++i)
      if (g->complex->entries[i].flags & OB_COMPLEX_INUSE) ++n;
    return n;
  }
  OtValue empty(uint16_t cls) {
    OtValue v{OT_FLAGS_INSTREF | OT_FLAG_NULL, cls, {0}};
    v.data.w[0] = 1;
    v.data.w[1] = OT_NO_SLOT;
    return v;
  }
};

// An evaluation stack of n zeroed entries, all in use, for the length of a
// test; entry i's lvalue names the fixture's group.
struct Stack {
  ObContext* ctx;
  OtStackEntry entries[4];
  Stack(Classes& k, uint16_t n) : ctx(k.ctx) {
    memset(entries, 0, sizeof entries);
    for (OtStackEntry& e : entries) e.lvalue.group = k.g->id;
    ctx->evalstack.base = entries;
    ctx->evalstack.capacity = 4;
    ctx->evalstack.top = entries + n;
  }
  ~Stack() { ctx->evalstack.base = ctx->evalstack.top = nullptr; }
};

TEST(OtLvalueCheck, AnObjectOfAnUnrelatedClassRaises523AndIsNotStored) {
  Classes k;
  OtValue child = k.instance(k.child);
  OtValue target = k.empty(k.base);
  EXPECT_EQ(OT_SET_LVALUE(k.ctx, k.g->id, &target, &child, nullptr, 1), 1);
  EXPECT_EQ(rt_error_count(), 0);
  EXPECT_EQ(target.data.u32, child.data.u32);

  for (int16_t answer : {1, 0}) {
    rt_error_reset();
    rt_error_set_answer(answer);
    OtValue other = k.instance(k.other);
    OtValue held = target;
    EXPECT_EQ(OT_SET_LVALUE(k.ctx, k.g->id, &target, &other, nullptr, 1), (uint16_t)answer);
    EXPECT_EQ(rt_error_last(), 523);
    const char *named, *declared;
    ot_object_class_names(k.ctx, other.data.u32, k.base, k.g->id, &named, &declared);
    EXPECT_STREQ(named, "win_other");
    EXPECT_STREQ(declared, "win_base");
    // Neither answer stores it: the variable keeps the child.
    EXPECT_EQ(target.data.u32, held.data.u32);
    EXPECT_EQ(target.flags, held.flags);
  }
  // Without the class check, or for an empty reference, nothing is checked.
  rt_error_reset();
  OtValue other = k.instance(k.other);
  EXPECT_EQ(OT_SET_LVALUE(k.ctx, k.g->id, &target, &other, nullptr, 0), 1);
  EXPECT_EQ(target.data.u32, other.data.u32);
  OtValue none = k.empty(k.other);
  none.flags &= (uint16_t)~OT_FLAG_NULL;
  EXPECT_EQ(ot_check_object_class(k.ctx, none.data.u32, k.base, k.g->id), 1);
  EXPECT_EQ(rt_error_count(), 0);
}

TEST(OtLvalueCheck, ACharIsStoredOnlyWhereItCanBeHeld) {
  Classes k;
  // Into an int it is converted, into an any kept as a char.
  OtValue ch{OT_FLAGS_INT16, OT_TYPE_CHAR, {'A'}};
  OtValue i{OT_FLAGS_INT16, OT_TYPE_INT, {0}};
  EXPECT_EQ(OT_SET_LVALUE(k.ctx, k.g->id, &i, &ch, nullptr, 0), 1);
  EXPECT_EQ(i.type, OT_TYPE_INT);
  OtValue any{OT_FLAGS_INT16, OT_TYPE_ANY, {0}};
  EXPECT_EQ(OT_SET_LVALUE(k.ctx, k.g->id, &any, &ch, nullptr, 0), 1);
  EXPECT_EQ(any.type, OT_TYPE_CHAR);
  EXPECT_EQ(any.data.w[0], 'A');
  EXPECT_EQ(rt_error_count(), 0);

  // Into a date, a blob: refused (540), the target unchanged.
  struct { uint16_t target_type; uint16_t source_type; } cases[] = {
      {OT_TYPE_DATE, OT_TYPE_CHAR}, {OT_TYPE_BLOB, OT_TYPE_CHAR}, {OT_TYPE_DATE, OT_TYPE_STRING},
      {OT_TYPE_BLOB, OT_TYPE_STRING}, {OT_TYPE_STRING, OT_TYPE_BLOB}};
  for (auto& c : cases) {
    for (int16_t answer : {1, 0}) {
      rt_error_reset();
      rt_error_set_answer(answer);
      OtValue target{OT_FLAGS_POINTER | OT_FLAG_NULL, c.target_type, {0}};
      OtValue source{OT_FLAGS_INT16, c.source_type, {'x'}};
      if (c.source_type != OT_TYPE_CHAR) {
        source.flags = OT_FLAGS_POINTER;
        source.data.ptr = KVSTG_ALLOC(k.storage, 8, k.ctx->result_pool);
        memset(source.data.ptr, 0, 8);
      }
      int32_t live = k.storage->live_blocks;
      EXPECT_EQ(OT_SET_LVALUE(k.ctx, k.g->id, &target, &source, nullptr, 0), (uint16_t)answer);
      EXPECT_EQ(rt_error_last(), 540) << c.target_type << " " << c.source_type;
      EXPECT_EQ(target.data.u32, 0u);
      EXPECT_NE(target.flags & OT_FLAG_NULL, 0);
      // The handed-over block is released, not stored.
      EXPECT_EQ(k.storage->live_blocks, live - (c.source_type != OT_TYPE_CHAR ? 1 : 0));
    }
  }
  // A date into a datetime: the one record moves in.
  rt_error_reset();
  OtValue when{OT_FLAGS_POINTER | OT_FLAG_NULL, OT_TYPE_DATETIME, {0}};
  OtValue date{OT_FLAGS_POINTER, OT_TYPE_DATE, {0}};
  date.data.ptr = KVSTG_ALLOC(k.storage, 12, k.ctx->result_pool);
  memset(date.data.ptr, 0, 12);
  EXPECT_EQ(OT_SET_LVALUE(k.ctx, k.g->id, &when, &date, nullptr, 0), 1);
  EXPECT_EQ(when.data.ptr, date.data.ptr);
  EXPECT_EQ(rt_error_count(), 0);
  OT_FREE_VAL_PTR(k.ctx, &when);
}

TEST(OtLvalueCheck, AFieldStoreIsReportedOnceAndALocalNever) {
  Classes k;
  OtValue cell{OT_FLAGS_INT16, OT_TYPE_INT, {0}};
  struct { uint16_t kind, item, mode; int fields, items; } cases[] = {
      {0, 0, OB_MODE_RUN_DEV, 1, 0}, {0, 1, OB_MODE_RUN_DEV, 0, 1}, {2, 0, OB_MODE_RUN_DEV, 0, 0},
      {1, 0, OB_MODE_RUN_DEV, 0, 0}, {3, 0, OB_MODE_RUN_DEV, 0, 0}, {0, 0, OB_MODE_NO_WINDOWS, 0, 0}};
  for (auto& c : cases) {
    g_fields = g_items = 0;
    k.ctx->mode = c.mode;
    OtLvalue lv{};
    lv.kind = c.kind;
    lv.item = c.item;
    lv.item_index = 6;
    lv.group = k.g->id;
    OtValue five{OT_FLAGS_INT16, OT_TYPE_INT, {5}};
    EXPECT_EQ(ot_set_lvalue_notify(k.ctx, &lv, &cell, &five, 0), 1);
    EXPECT_EQ(cell.data.w[0], 5);
    EXPECT_EQ(g_fields, c.fields) << c.kind << " " << c.mode;
    EXPECT_EQ(g_items, c.items) << c.kind << " " << c.mode;
    if (c.items) {
      EXPECT_EQ(g_item, 6u);
    }
    // A null store is not reported.
    OtValue null{OT_FLAGS_INT16 | OT_FLAG_NULL, OT_TYPE_INT, {0}};
    ot_set_lvalue_notify(k.ctx, &lv, &cell, &null, 0);
    EXPECT_EQ(g_fields + g_items, c.fields + c.items);
  }
}

TEST(OtLvalueCheck, AByReferenceWriteBackUsesTheStackEntrysLvalue) {
  Classes k;
  Stack stack(k, 3);
  k.ctx->mode = OB_MODE_NO_WINDOWS;  // not looked at here
  uint16_t argument[4] = {0, 0, 1, 0};
  OtValue cell{OT_FLAGS_INT32, OT_TYPE_LONG, {0}};
  OtValue value{OT_FLAGS_INT16, OT_TYPE_INT, {0xFFFF}};
  EXPECT_EQ(OT_SET_LVALUE_DATA(k.ctx, &cell, argument, &value), 1);
  EXPECT_EQ(cell.data.i32, -1);
  EXPECT_EQ(g_fields, 1);
  // An index past the stack: stored, not reported.
  argument[2] = 7;
  OtValue two{OT_FLAGS_INT16, OT_TYPE_INT, {2}};
  EXPECT_EQ(OT_SET_LVALUE_DATA(k.ctx, &cell, argument, &two), 1);
  EXPECT_EQ(cell.data.i32, 2);
  EXPECT_EQ(g_fields, 1);
}

TEST(OtLvalueCheck, CreatingAnObjectIntoAVariable) {
  Classes k;
  Stack stack(k, 2);
  stack.entries[0].lvalue.kind = 2;
  uint16_t argument[4] = {0, 0, 0, 0};
  const ObInstId none = 0xFFFFFFFFu;

  OtValue target = k.empty(k.base);
  ObInstId made = 0;
  EXPECT_EQ(OT_CREATE_OBINST_AT_LVAL(k.ctx, &target, argument, none, &made), &made);
  ASSERT_NE((uint16_t)OB_INST_SLOT(made), OT_NO_SLOT);
  EXPECT_EQ(target.data.u32, made);
  EXPECT_EQ(target.flags & OT_FLAG_NULL, 0);

  // A descendant by name is stored; an unrelated class raises 523 and the
  // instance made for it does not stay behind.
  EXPECT_EQ(*OT_CREATE_OBINST_WITH_NAME(k.ctx, &target, argument, "win_child", none, &made), made);
  EXPECT_EQ(target.data.u32, made);
  EXPECT_EQ(rt_error_count(), 0);
  OtValue before = target;
  ObInstId other = 0;
  uint32_t slots = k.slots_in_use();
  OT_CREATE_OBINST_WITH_NAME(k.ctx, &target, argument, "win_other", none, &other);
  EXPECT_EQ(rt_error_last(), 523);
  EXPECT_EQ((uint16_t)OB_INST_SLOT(other), OT_NO_SLOT);
  EXPECT_EQ(target.data.u32, before.data.u32);
  EXPECT_EQ(k.slots_in_use(), slots);  // the rejected instance was destroyed
  ObInstId again = 0;
  OT_CREATE_OBINST_AT_LVAL(k.ctx, &target, argument, none, &again);
  EXPECT_NE((uint16_t)OB_INST_SLOT(again), OT_NO_SLOT);

  // An unknown name: 522, no instance, the variable unchanged.
  rt_error_reset();
  before = target;
  OT_CREATE_OBINST_WITH_NAME(k.ctx, &target, argument, "win_nowhere", none, &other);
  EXPECT_EQ(rt_error_last(), 522);
  EXPECT_EQ((uint16_t)OB_INST_SLOT(other), OT_NO_SLOT);
  EXPECT_EQ(target.data.u32, before.data.u32);
}

// A structure (a class descending from the system structure class) is
// copied by ot_copy_value; a reference to any other object stays shared.
TEST(OtLvalueCheck, CopyingAValueCopiesAStructureButSharesAnObject) {
  Classes k;
  uint16_t s_point = k.structure_class("rec_point");
  ASSERT_NE(s_point, OB_NO_CLASS);
  OtValue point = k.instance(s_point);
  ASSERT_EQ(OB_GET_OBINST_SYSTEM_CLASS(k.ctx, point.data.u32), OB_SYSCLS_STRUCTURE);
  OtValue copy = point;
  ot_copy_value(k.ctx, k.g->id, &copy, 0);
  EXPECT_NE(copy.data.u32, point.data.u32);
  EXPECT_NE(ob_get_obinst_class(k.ctx, copy.data.s[0], copy.data.s[1], nullptr), OB_NO_CLASS);
  OtValue window = k.instance(k.base);
  OtValue shared = window;
  ot_copy_value(k.ctx, k.g->id, &shared, 0);
  EXPECT_EQ(shared.data.u32, window.data.u32);
}

// A shared variable of the fixture's group holding the value: the stores
// take only a reference entry that names a live variable cell.
OtValue& live(Classes& k, OtValue value, uint16_t* index) {
  static int n = 0;
  char name[16];
  snprintf(name, sizeof name, "live%d", n++);
  uint16_t status = 0;
  if (!k.g->symbols.lookup) ob_init_looksym(k.ctx, &k.g->symbols, 8, 16, 100, k.g->pool);
  if (!k.g->glbsym) k.g->glbsym = ob_init_glbsym(k.ctx, 10, k.g->pool);
  *index = OB_GLOBAL_VAR_DECLARE(k.ctx, k.g, name, OT_FLAGS_INT16 & ~OT_FLAG_INUSE, 0, OT_TYPE_INT, &status);
  EXPECT_NE(*index, OB_NO_INDEX);
  OtValue* cell = &ob_var_entry(&k.g->symbols, *index)->value;
  *cell = value;
  return *cell;
}

// SM_ASSIGN_OBJECT and SM_ASSIGN_ANCESTOR called as the executor calls them,
// on the class table of this fixture.
struct Opcode {
  Classes& k;
  Stack stack{k, 0};
  uint32_t thread[2] = {0, 0};
  uint16_t result = 1;
  RtExecFrame frame;
  explicit Opcode(Classes& c) : k(c) {}
  int32_t run(RtHandler h, OtValue* cell, uint16_t index, const OtValue& value) {
    OtStackEntry* r = k.ctx->evalstack.top++;
    memset(r, 0, sizeof *r);
    r->value = OtValue{OT_FLAGS_POINTER, cell->type, {0}};
    r->value.data.ptr = cell;
    r->lvalue.kind = 1;
    r->lvalue.group = k.g->id;
    r->lvalue.index = index;
    OtStackEntry* v = k.ctx->evalstack.top++;
    memset(v, 0, sizeof *v);
    v->value = value;
    memset(&frame, 0, sizeof frame);
    frame.engine = &k.engine;
    frame.ob = k.ctx;
    frame.position = frame.base = (uint8_t*)thread;
    result = 1;
    frame.result_flag = &result;
    return h(&frame);
  }
};

TEST(OtLvalueCheck, TheObjectOpcodesCopyStructuresAndCheckClasses) {
  Classes k;
  uint16_t s_point = k.structure_class("rec_point");
  ASSERT_NE(s_point, OB_NO_CLASS);
  Opcode op(k);
  OtValue point = k.instance(s_point);
  uint16_t at = 0, base_at = 0;
  OtValue& cell = live(k, k.empty(s_point), &at);
  ASSERT_EQ(op.run(sm_assign_object, &cell, at, point), RT_CONTINUE);
  ASSERT_NE(cell.data.w[1], OT_NO_SLOT);
  EXPECT_NE(cell.data.u32, point.data.u32);  // a copy the variable owns
  OtValue copy = cell;
  ASSERT_EQ(op.run(sm_assign_object, &cell, at, k.empty(s_point)), RT_CONTINUE);
  EXPECT_NE(cell.flags & OT_FLAG_NULL, 0);
  EXPECT_EQ(cell.data.w[1], OT_NO_SLOT);
  EXPECT_EQ(ob_get_obinst_class(k.ctx, copy.data.s[0], copy.data.s[1], nullptr), OB_NO_CLASS);  // destroyed
  EXPECT_NE(ob_get_obinst_class(k.ctx, point.data.s[0], point.data.s[1], nullptr), OB_NO_CLASS);

  // The ancestor check: a descendant is stored, an unrelated object raises
  // 523 and, continued, leaves the variable as it was.
  OtValue& base = live(k, k.empty(k.base), &base_at);
  OtValue child = k.instance(k.child);
  ASSERT_EQ(op.run(sm_assign_ancestor, &base, base_at, child), RT_CONTINUE);
  EXPECT_EQ(base.data.u32, child.data.u32);
  EXPECT_EQ(rt_error_count(), 0);
  for (int16_t answer : {1, 0}) {
    rt_error_reset();
    rt_error_set_answer(answer);
    int32_t r = op.run(sm_assign_ancestor, &base, base_at, k.instance(k.other));
    EXPECT_EQ(rt_error_last(), 523);
    EXPECT_EQ(r, answer ? RT_CONTINUE : RT_END);
    EXPECT_EQ(op.result, answer);
    EXPECT_EQ(base.data.u32, child.data.u32);
    k.ctx->evalstack.top = op.stack.entries;
  }
}

}  // namespace
