// The member, index and creation opcodes: fields by compiled index and by
// name after a class was regenerated, items of the array shapes with their
// bounds and growth, item and field references through the stores, array
// literals, creation with its create event, the joins and the stack copy of
// a reference.
#include <string.h>

#include <string>
#include <vector>

#include "../../engine/tests/rtexec_fixture.h"
#include "../../objmgr/tests/typedefs_groups.h"
#include "engine/rtevent.h"
#include "engine/rtexpr.h"
#include "ob/obarray.h"
#include "ob/obfields.h"
#include "ob/obinst.h"
#include "semfuncs/smmember.h"
#include "smassign_test.h"

using namespace smexpr;
using smassign_test::reports;
using smtest::v;

namespace {

uint16_t lo(uint32_t x) { return (uint16_t)(x & 0xFFFF); }
uint16_t hi(uint32_t x) { return (uint16_t)(x >> 16); }

uint16_t no_script(RtEngineContext*, int16_t, int16_t, uint16_t, void*) { return 0; }

// The machine with a second group "win_obj" (classes, instances) beside the
// running group, whose routine's code does the accesses.
struct Objects : Machine {
  ObGroup* og;
  Objects() {
    rt_event_reset();
    rt_event_set_script(no_script, nullptr);
    reports = {};
    og = typedefs_groups::make(ob, "win_obj", "app.kvl");
    og->complex = ob_init_complex(ob, 10, og->pool);
  }
  ~Objects() { rt_event_reset(); }
  void clear() { ob->evalstack.top = ob->evalstack.base; }

  uint16_t cls(const char* name) {
    uint16_t status = 9;
    uint16_t c = OB_TYPE_DECLARE(ob, og, name, 2, OB_TYPE_KIND_CLASS, OB_NO_CLASS, OB_NO_CLASS, &status);
    EXPECT_EQ(status, 0) << name;
    return c;
  }
  void field(uint16_t c, const char* name, uint16_t flags, uint16_t type) {
    uint16_t iv = 0, st = 0;
    EXPECT_NE(OB_TYPE_FIELD_DECL(ob, og, c, name, flags, 0, type, nullptr, &iv, &st), OB_NO_INDEX) << name;
  }
  // An instance of the class: its reference value.
  OtValue create(uint16_t c) {
    EXPECT_EQ(OB_BUILD_INSTANCE_IMAGE(ob, og, c), 0);
    ObInstId id = OB_CREATE_OBINST(ob, OB_CLASS_HANDLE(og->id, c));
    EXPECT_NE(OB_INST_SLOT(id), -1);
    OtValue r = smtest::value(OT_FLAGS_INSTREF, c, id);
    return r;
  }
  OtValue* cell(const OtValue& obj, uint16_t f) { return OB_GET_FIELD_DATA(ob, obj.data.s[0], obj.data.s[1], f); }
  // A member descriptor of the routine's pool naming the field.
  ObConstRef member(const char* name, uint16_t index) {
    ObConstRef n = constant(name, (uint32_t)strlen(name) + 1);
    uint8_t d[6];
    memcpy(d, &n, 4);
    memcpy(d + 4, &index, 2);
    return constant(d, 6);
  }
  uint8_t* descriptor(ObConstRef ref) { return (uint8_t*)OB_GET_CONST(ob, g, ref); }
  // Pushes the object and the member entry (as SM_PUSH_CONST_REF does).
  void access(const OtValue& obj, ObConstRef desc) {
    put(obj, og->id);
    put(smtest::value(0, 0, desc), gid);
  }
  int32_t dot(RtHandler h, const OtValue& obj, ObConstRef desc) {
    access(obj, desc);
    return exec(h);
  }
};

uint32_t word_at(const uint8_t* p) {
  uint32_t w;
  memcpy(&w, p, 4);
  return w;
}
uint16_t index_at(const uint8_t* p) {
  uint16_t w;
  memcpy(&w, p + 4, 2);
  return w;
}

TEST(SmMember, FieldOfARegeneratedClassIsFoundByNameAndTheIndexCached) {
  Objects m;
  // Compiled against {a, b}; the class now reads {a, z, b}.
  uint16_t c = m.cls("obj_obj");
  m.field(c, "a", OT_FLAGS_INT16, OT_TYPE_INT);
  m.field(c, "z", OT_FLAGS_INT16, OT_TYPE_INT);
  m.field(c, "b", OT_FLAGS_INT16, OT_TYPE_INT);
  OtValue obj = m.create(c);
  for (uint16_t i = 0; i < 3; ++i) m.cell(obj, i)->data.u32 = 10u + i;
  m.engine.group_check = 1;
  m.g->time2 = 100;
  m.og->stamp = 200;  // newer than the calling code
  m.ob->runtime = 1;
  ObConstRef desc = m.member("b", 1);
  ASSERT_EQ(m.dot(sm_dot, obj, desc), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.data.s[0]), 12);
  EXPECT_EQ(v(m.top()->lvalue.index), 2);
  EXPECT_EQ(v(m.top()->lvalue.owner), obj.data.u32);
  EXPECT_EQ(word_at(m.descriptor(desc)), SM_MEMBER_RESOLVED);
  EXPECT_EQ(index_at(m.descriptor(desc)), 2);
  m.ob->evalstack.top = m.ob->evalstack.base;
  // The cached index is used without a lookup.
  ASSERT_EQ(m.dot(sm_dot, obj, desc), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.data.s[0]), 12);
  m.ob->evalstack.top = m.ob->evalstack.base;

  // Without the run-time flag the lookup is made each time, nothing cached.
  m.ob->runtime = 0;
  ObConstRef again = m.member("b", 1);
  ASSERT_EQ(m.dot(sm_dot, obj, again), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.data.s[0]), 12);
  EXPECT_NE(word_at(m.descriptor(again)), SM_MEMBER_RESOLVED);
  m.ob->evalstack.top = m.ob->evalstack.base;

  // An object group no newer than the calling code: the compiled index,
  // marked resolved.  Group check off: the compiled index, untouched.
  m.og->stamp = 100;
  ObConstRef fast = m.member("b", 1);
  ASSERT_EQ(m.dot(sm_dot, obj, fast), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.data.s[0]), 11);
  EXPECT_EQ(word_at(m.descriptor(fast)), SM_MEMBER_RESOLVED);
  EXPECT_EQ(index_at(m.descriptor(fast)), 1);
  m.ob->evalstack.top = m.ob->evalstack.base;
  m.og->stamp = 200;
  m.engine.group_check = 0;
  ObConstRef off = m.member("b", 1);
  ASSERT_EQ(m.dot(sm_dot, obj, off), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.data.s[0]), 11);
  EXPECT_NE(word_at(m.descriptor(off)), SM_MEMBER_RESOLVED);
  m.ob->evalstack.top = m.ob->evalstack.base;

  // A name the class no longer has: 513, continued with a null and a
  // normal end of the routine.
  m.engine.group_check = 1;
  rt_error_set_answer(1);
  EXPECT_EQ(m.dot(sm_dot, obj, m.member("gone", 1)), RT_END);
  EXPECT_EQ(rt_error_last(), 513);
  EXPECT_EQ(m.result_flag, 1);
  EXPECT_EQ(m.depth(), 1u);
  EXPECT_TRUE(top_null(m));
}

TEST(SmMember, NullObjectsAndFreeSlotsReport502) {
  Objects m;
  uint16_t c = m.cls("obj_obj");
  m.field(c, "a", OT_FLAGS_INT16, OT_TYPE_INT);
  OtValue obj = m.create(c);
  ObConstRef desc = m.member("a", 0);
  OtValue null_obj = obj;
  null_obj.flags |= OT_FLAG_NULL;
  OtValue no_slot = obj;
  no_slot.data.w[1] = OT_NO_SLOT;
  for (const OtValue& o : {null_obj, no_slot}) {
    rt_error_reset();
    rt_error_set_answer(1);
    ASSERT_EQ(m.dot(sm_dot_double, o, desc), RT_CONTINUE);
    EXPECT_EQ(rt_error_last(), 502);
    EXPECT_EQ(m.depth(), 1u);
    // A null double of the entry's own, with a field lvalue of field 0.
    EXPECT_EQ(v(m.top()->value.flags), OT_FLAG_INUSE | OT_FLAG_NULL);
    EXPECT_EQ(v(m.top()->value.type), OT_TYPE_DOUBLE);
    EXPECT_EQ(top_double(m), 0.0);
    EXPECT_EQ(v(m.top()->lvalue.index), 0);
    m.ob->evalstack.top = m.ob->evalstack.base;
    rt_error_set_answer(0);
    EXPECT_EQ(m.dot(sm_dot, o, desc), RT_END);
    EXPECT_EQ(m.result_flag, 0);
    m.ob->evalstack.top = m.ob->evalstack.base;
  }
  // A member entry that is null.
  rt_error_set_answer(1);
  m.put(obj, m.og->id);
  m.put(smtest::value(OT_FLAG_NULL, 0, desc), m.gid);
  ASSERT_EQ(m.exec(sm_dot), RT_CONTINUE);
  EXPECT_EQ(rt_error_last(), 502);
  m.ob->evalstack.top = m.ob->evalstack.base;
  // An instance no longer in use: 502, then the routine ends normally.
  ASSERT_EQ(OB_DESTROY_OBINST(m.ob, obj.data.u32), 1);
  rt_error_reset();
  EXPECT_EQ(m.dot(sm_dot, obj, desc), RT_END);
  EXPECT_EQ(rt_error_last(), 502);
  EXPECT_EQ(m.result_flag, 1);
  EXPECT_TRUE(top_null(m));
}

TEST(SmMember, FieldFormsAndAStoreThroughAFieldReference) {
  Objects m;
  uint16_t c = m.cls("obj_obj");
  m.field(c, "d", OT_FLAGS_POINTER, OT_TYPE_DOUBLE);
  m.field(c, "m", OT_FLAGS_POINTER, OT_TYPE_DECIMAL);
  m.field(c, "s", OT_FLAGS_POINTER, OT_TYPE_STRING);
  m.field(c, "n", OT_FLAGS_INT16, OT_TYPE_INT);
  OtValue obj = m.create(c);
  double d = 6.5;
  void* dblock = KVSTG_ALLOC(m.storage, 8, m.ob->result_pool);
  memcpy(dblock, &d, 8);
  *m.cell(obj, 0) = smtest::pointer(OT_FLAGS_POINTER & ~OT_FLAG_INUSE, OT_TYPE_DOUBLE, dblock);
  void* mblock = KVSTG_ALLOC(m.storage, 16, m.ob->result_pool);
  dectext().from(mblock, "12.25");
  *m.cell(obj, 1) = smtest::pointer(OT_FLAGS_POINTER & ~OT_FLAG_INUSE, OT_TYPE_DECIMAL, mblock);
  // The text is a constant of the object's group until it is read.
  ObRoutineEntry* r = m.ob->current_routine;
  m.ob->current_routine = nullptr;
  ObConstRef text = OB_SET_CONST(m.ob, m.og, "abc", 0, 1, 4);
  m.ob->current_routine = r;
  *m.cell(obj, 2) = smtest::value(OT_FLAGS_CONSTREF & ~OT_FLAG_INUSE, OT_TYPE_STRING, text);

  ASSERT_EQ(m.dot(sm_dot_double, obj, m.member("d", 0)), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAG_INUSE);
  EXPECT_EQ(v(m.top()->value.data.ptr), (void*)m.top()->inline_data);
  EXPECT_EQ(top_double(m), 6.5);
  ASSERT_EQ(m.dot(sm_dot_any, obj, m.member("m", 1)), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.type), OT_TYPE_DECIMAL);
  EXPECT_EQ(dec_text(m.top()), dec_text(mblock));
  // Plain: the constant text became the field's own; the value shares it.
  ASSERT_EQ(m.dot(sm_dot, obj, m.member("s", 2)), RT_CONTINUE);
  EXPECT_EQ(OT_VALUE_KIND(m.cell(obj, 2)), OT_KIND_POINTER);
  EXPECT_STREQ((const char*)v(m.top()->value.data.ptr), "abc");
  EXPECT_EQ(v(m.top()->value.data.ptr), v(m.cell(obj, 2)->data.ptr));
  // Any: a copy of its own.
  ASSERT_EQ(m.dot(sm_dot_any, obj, m.member("s", 2)), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_POINTER);
  EXPECT_NE(v(m.top()->value.data.ptr), v(m.cell(obj, 2)->data.ptr));
  EXPECT_STREQ((const char*)v(m.top()->value.data.ptr), "abc");
  m.ob->evalstack.top = m.ob->evalstack.base;

  // A reference to the field: the cell's address and a reported lvalue;
  // an assignment through it reaches the window layer.
  ASSERT_EQ(m.dot(sm_dot_lv, obj, m.member("n", 3)), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.data.ptr), (void*)m.cell(obj, 3));
  EXPECT_EQ(v(m.top()->lvalue.kind), 0);
  word(m, OT_TYPE_INT, 77);
  ASSERT_EQ(m.exec(sm_assign_int), RT_CONTINUE);
  EXPECT_EQ(v(m.cell(obj, 3)->data.s[0]), 77);
  EXPECT_EQ(reports.fields, 1);
  EXPECT_EQ(reports.owner, obj.data.u32);
  EXPECT_EQ(reports.index, 3);
  // A script instance variable is a field the window layer does not hear of.
  m.cell(obj, 3)->flags |= OT_FLAG_INSTVAR;
  ASSERT_EQ(m.dot(sm_dot_lv, obj, m.member("n", 3)), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->lvalue.kind), 3);
  word(m, OT_TYPE_INT, 78);
  ASSERT_EQ(m.exec(sm_assign_int), RT_CONTINUE);
  EXPECT_EQ(v(m.cell(obj, 3)->data.s[0]), 78);
  EXPECT_EQ(reports.fields, 1);
}

// Arrays of ints held in shared variables of the running group: item k
// (from 0) holds 100 + k.
struct Arrays : Objects {
  uint16_t var = 0;
  // Shape 0 / 1: `size` items; shape 2: the bounds {low, high} per dimension.
  OtValue array(uint16_t shape, uint32_t size, std::vector<int32_t> bounds = {}, uint16_t type = OT_TYPE_INT) {
    ObArrayDef def;
    def.shape = shape;
    def.dimensions = shape == 2 ? (uint16_t)(bounds.size() / 2) : 1;
    def.size = size;
    uint32_t n = size;
    if (shape == 2) {
      ObRoutineEntry* r = ob->current_routine;
      ob->current_routine = nullptr;
      def.size = OB_SET_CONST(ob, g, bounds.data(), 2, (uint16_t)bounds.size(), 4u * (uint32_t)bounds.size());
      ob->current_routine = r;
      n = 1;
      for (size_t k = 0; k < bounds.size(); k += 2) n *= (uint32_t)(bounds[k + 1] - bounds[k] + 1);
    }
    uint16_t flags = type == OT_TYPE_INT ? OT_FLAGS_INT16 & ~OT_FLAG_INUSE : OT_FLAGS_POINTER & ~OT_FLAG_INUSE;
    auto* storage = (uint8_t*)KVSTG_ALLOC(this->storage, 4 + 8 * n, ob->result_pool);
    memset(storage, 0, 4);
    auto* cells = (OtValue*)(storage + 4);
    for (uint32_t k = 0; k < n; ++k) {
      ob_init_value_cell(&cells[k], type, flags);
      if (type == OT_TYPE_INT) cells[k].data.u32 = 100 + k;
    }
    uint16_t slot = ob_add_complex(ob, g->complex);
    ob_init_array_slot(ob, g->complex, slot, 0, &def, flags, type, storage, gid);
    char name[16];
    snprintf(name, sizeof name, "arr%u", var);
    var = shared(name, OT_FLAGS_INSTREF | OT_FLAG_COMPLEX, type);
    OtValue a;
    ob_set_obinst_cell(&a, (int16_t)slot, gid, OT_FLAGS_INSTREF | OT_FLAG_COMPLEX, type, 1);
    *shared_cell(var) = a;
    return a;
  }
  ObArrayDesc* desc(const OtValue& a) { return ob_get_array(ob, a.data.s[0], a.data.s[1], nullptr, 1); }
  OtValue* item(const OtValue& a, uint32_t k) {
    return (OtValue*)((uint8_t*)desc(a)->items.data.ptr + 4) + k;
  }
  // Pushes the array (as a shared variable's value) and the subscripts.
  int32_t index(RtHandler h, const OtValue& a, std::vector<int32_t> subs, uint16_t n = 0xFFFF) {
    OtStackEntry* e = put(a, gid);
    e->lvalue.kind = 1;
    e->lvalue.index = var;
    for (int32_t s : subs) dword(*this, OT_TYPE_LONG, (uint32_t)s);
    return exec(h, {n == 0xFFFF ? (uint32_t)subs.size() : n});
  }
};

TEST(SmMember, ItemsOfEachShapeAndTheirBounds) {
  Arrays m;
  rt_error_set_answer(1);
  struct Case {
    const char* what;
    uint16_t shape;
    uint32_t size;
    std::vector<int32_t> bounds, subs;
    int32_t want;  // item number (from 0), -1 for 503
    uint16_t n = 0xFFFF;
  } cases[] = {
      {"unbounded, last", 0, 3, {}, {3}, 2},
      {"unbounded, index 0", 0, 3, {}, {0}, -1},
      {"fixed, first", 1, 4, {}, {1}, 0},
      {"fixed, index 0", 1, 4, {}, {0}, -1},
      {"fixed, past the end", 1, 4, {}, {5}, -1},
      {"bounds -2 to 2, index 0", 2, 0, {-2, 2}, {0}, 2},
      {"bounds -2 to 2, low end", 2, 0, {-2, 2}, {-2}, 0},
      {"bounds -2 to 2, past", 2, 0, {-2, 2}, {3}, -1},
      {"two dimensions", 2, 0, {1, 2, 1, 3}, {2, 3}, 5},
      {"two dimensions, one subscript", 2, 0, {1, 2, 1, 3}, {2}, -1},
      {"two dimensions, three subscripts", 2, 0, {1, 2, 1, 3}, {2, 3, 1}, -1},
      {"one dimension, two subscripts", 1, 4, {}, {1, 1}, -1},
      {"no subscript", 1, 4, {}, {}, -1},
  };
  for (auto& c : cases) {
    OtValue a = m.array(c.shape, c.size, c.bounds);
    rt_error_reset();
    rt_error_set_answer(1);
    ASSERT_EQ(m.index(sm_index, a, c.subs), RT_CONTINUE) << c.what;
    ASSERT_EQ(m.depth(), 1u) << c.what;
    if (c.want < 0) {
      EXPECT_EQ(rt_error_last(), 503) << c.what;
      EXPECT_TRUE(top_null(m)) << c.what;
      EXPECT_EQ(m.top()->value.flags & OT_FLAG_COMPLEX, 0) << c.what;
    } else {
      EXPECT_EQ(rt_error_count(), 0) << c.what;
      EXPECT_EQ(v(m.top()->value.data.u32), 100u + (uint32_t)c.want) << c.what;
      EXPECT_EQ(v(m.top()->lvalue.group), m.gid) << c.what;
      EXPECT_EQ(v(m.top()->lvalue.index), m.var) << c.what;
    }
    m.clear();
  }
  // Unwind when the report says so.
  OtValue a = m.array(1, 4);
  rt_error_set_answer(0);
  EXPECT_EQ(m.index(sm_index, a, {9}), RT_END);
  EXPECT_EQ(m.result_flag, 0);
}

TEST(SmMember, UnboundedArraysGrowExceptThroughTheCheckedForms) {
  Arrays m;
  rt_error_set_answer(1);
  OtValue a = m.array(0, 3);
  ASSERT_EQ(m.index(sm_index_err_chk, a, {5}), RT_CONTINUE);
  EXPECT_EQ(rt_error_last(), 503);
  EXPECT_TRUE(top_null(m));
  EXPECT_EQ(v(m.desc(a)->def2), 3u);
  m.clear();
  ASSERT_EQ(m.index(sm_index_err_chk_dbl, a, {4}), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAG_INUSE | OT_FLAG_NULL);
  EXPECT_EQ(top_double(m), 0.0);
  m.clear();
  rt_error_reset();
  ASSERT_EQ(m.index(sm_index_err_chk, a, {3}), RT_CONTINUE);
  EXPECT_EQ(rt_error_count(), 0);
  EXPECT_EQ(v(m.top()->value.data.u32), 102u);
  m.clear();
  // A reference to item 5 makes the count 5 and the storage 5 + 10 cells.
  ASSERT_EQ(m.index(sm_index_lv, a, {5}), RT_CONTINUE);
  EXPECT_EQ(rt_error_count(), 0);
  EXPECT_EQ(v(m.desc(a)->def2), 5u);
  EXPECT_EQ(ob_array_capacity(m.ob, m.desc(a)), 15u);
  EXPECT_EQ(v(m.top()->value.data.ptr), (void*)m.item(a, 4));
  EXPECT_EQ(v(m.top()->lvalue.item), 1);
  EXPECT_EQ(v(m.top()->lvalue.item_index), 4u);
  EXPECT_EQ(v(m.top()->lvalue.kind), 1);
  // A store through it is taken: the item cell is recognised.
  word(m, OT_TYPE_INT, 55);
  ASSERT_EQ(m.exec(sm_assign_int), RT_CONTINUE);
  EXPECT_EQ(rt_error_count(), 0);
  EXPECT_EQ(v(m.item(a, 4)->data.s[0]), 55);
  // Plain reads grow the array too.
  ASSERT_EQ(m.index(sm_index, a, {7}), RT_CONTINUE);
  EXPECT_EQ(v(m.desc(a)->def2), 7u);
}

TEST(SmMember, ANullSubscriptGivesANullOfTheFormAndTouchesNothing) {
  Arrays m;
  OtValue a = m.array(0, 3);
  for (RtHandler h : {sm_index, sm_index_double, sm_index_dec, sm_index_lv}) {
    rt_error_reset();
    rt_error_set_answer(1);
    m.put(a, m.gid);
    dword(m, OT_TYPE_LONG, 9, true);
    ASSERT_EQ(m.exec(h, {1}), RT_CONTINUE);
    EXPECT_EQ(rt_error_last(), 508);
    EXPECT_EQ(m.depth(), 1u);
    EXPECT_TRUE(top_null(m));
    EXPECT_EQ(m.top()->value.flags & OT_FLAG_COMPLEX, 0);
    EXPECT_EQ(v(m.desc(a)->def2), 3u);  // no growth
    if (h == sm_index_double) {
      EXPECT_EQ(top_double(m), 0.0);
    }
    if (h == sm_index_dec) {
      uint8_t zero[16];
      sm_dec_zero(zero);
      EXPECT_EQ(memcmp(m.top()->inline_data, zero, 16), 0);
      EXPECT_EQ(v(m.top()->value.type), OT_TYPE_DECIMAL);
    }
    m.clear();
  }
  rt_error_set_answer(0);
  m.put(a, m.gid);
  dword(m, OT_TYPE_LONG, 9, true);
  EXPECT_EQ(m.exec(sm_index, {1}), RT_END);
  EXPECT_EQ(m.result_flag, 0);
}

TEST(SmMember, ItemFormsAndAnItemOfAFieldReportsItsIndex) {
  Arrays m;
  OtValue a = m.array(1, 2, {}, OT_TYPE_STRING);
  *m.item(a, 0) = smtest::pointer(OT_FLAGS_POINTER & ~OT_FLAG_INUSE, OT_TYPE_STRING, m.text("first"));
  ASSERT_EQ(m.index(sm_index_any, a, {1}), RT_CONTINUE);
  EXPECT_STREQ((const char*)v(m.top()->value.data.ptr), "first");
  EXPECT_NE(v(m.top()->value.data.ptr), v(m.item(a, 0)->data.ptr));
  m.clear();
  OtValue d = m.array(1, 2, {}, OT_TYPE_DOUBLE);
  double x = -3.25;
  void* block = KVSTG_ALLOC(m.storage, 8, m.ob->result_pool);
  memcpy(block, &x, 8);
  *m.item(d, 1) = smtest::pointer(OT_FLAGS_POINTER & ~OT_FLAG_INUSE, OT_TYPE_DOUBLE, block);
  for (RtHandler h : {sm_index_double, sm_index_any, sm_index_err_chk_any}) {
    ASSERT_EQ(m.index(h, d, {2}), RT_CONTINUE);
    EXPECT_EQ(v(m.top()->value.data.ptr), (void*)m.top()->inline_data);
    EXPECT_EQ(top_double(m), -3.25);
    m.clear();
  }

  // An array field of an object: the item reference's store is reported
  // with the field and the item number.
  uint16_t c = m.cls("obj_obj");
  m.field(c, "list", OT_FLAGS_INT16, OT_TYPE_INT);
  OtValue obj = m.create(c);
  OtValue arr = m.array(1, 3);
  *m.cell(obj, 0) = arr;
  m.access(obj, m.member("list", 0));
  ASSERT_EQ(m.exec(sm_dot), RT_CONTINUE);
  dword(m, OT_TYPE_LONG, 2);
  ASSERT_EQ(m.exec(sm_index_lv, {1}), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->lvalue.kind), 0);
  EXPECT_EQ(v(m.top()->lvalue.owner), obj.data.u32);
  word(m, OT_TYPE_INT, 9);
  rt_error_reset();
  ASSERT_EQ(m.exec(sm_assign_int), RT_CONTINUE);
  EXPECT_EQ(rt_error_count(), 0);
  EXPECT_EQ(v(m.item(arr, 1)->data.s[0]), 9);
  EXPECT_EQ(reports.items, 1);
  EXPECT_EQ(reports.item, 1u);
  EXPECT_EQ(reports.index, 0);
  EXPECT_EQ(reports.owner, obj.data.u32);
  // An item reference whose number lies elsewhere names no cell: refused.
  m.access(obj, m.member("list", 0));
  ASSERT_EQ(m.exec(sm_dot), RT_CONTINUE);
  dword(m, OT_TYPE_LONG, 2);
  ASSERT_EQ(m.exec(sm_index_lv, {1}), RT_CONTINUE);
  m.top()->lvalue.item_index = 0;
  word(m, OT_TYPE_INT, 10);
  rt_error_set_answer(1);
  ASSERT_EQ(m.exec(sm_assign_int), RT_CONTINUE);
  EXPECT_EQ(rt_error_last(), 560);
  EXPECT_EQ(v(m.item(arr, 1)->data.s[0]), 9);
}

// Blocks run by the executor over an array field of an instance held in a
// shared variable: a stored lvalue of an item, a store and an operator
// assignment through item references.
TEST(SmMember, StoredLvalueOfAnItemReachesTheItemReport) {
  struct Run : smtest::Executor {} m;
  ASSERT_NE(m.rt, nullptr);
  rt_event_reset();
  rt_event_set_script(no_script, nullptr);
  reports = {};
  ObGroup* og = typedefs_groups::make(m.ob, "win_obj", "app.kvl");
  og->complex = ob_init_complex(m.ob, 10, og->pool);
  uint16_t status = 9;
  uint16_t c = OB_TYPE_DECLARE(m.ob, og, "obj_obj", 2, OB_TYPE_KIND_CLASS, OB_NO_CLASS, OB_NO_CLASS, &status);
  uint16_t iv = 0, st = 0;
  OB_TYPE_FIELD_DECL(m.ob, og, c, "list", OT_FLAGS_INT16, 0, OT_TYPE_INT, nullptr, &iv, &st);
  ASSERT_EQ(OB_BUILD_INSTANCE_IMAGE(m.ob, og, c), 0);
  ObInstId id = OB_CREATE_OBINST(m.ob, OB_CLASS_HANDLE(og->id, c));
  ASSERT_NE(OB_INST_SLOT(id), -1);
  // The field holds a fixed array of three ints of the object's group.
  ObArrayDef def = {1, 1, 3};
  auto* storage = (uint8_t*)KVSTG_ALLOC(m.storage, 4 + 24, m.ob->result_pool);
  memset(storage, 0, 4 + 24);
  for (int k = 0; k < 3; ++k) ob_init_value_cell((OtValue*)(storage + 4) + k, OT_TYPE_INT, OT_FLAGS_INT16 & ~OT_FLAG_INUSE);
  uint16_t slot = ob_add_complex(m.ob, og->complex);
  ob_init_array_slot(m.ob, og->complex, slot, 0, &def, OT_FLAGS_INT16 & ~OT_FLAG_INUSE, OT_TYPE_INT, storage, og->id);
  OtValue* field = OB_GET_FIELD_DATA(m.ob, OB_INST_GROUP(id), OB_INST_SLOT(id), 0);
  ASSERT_NE(field, nullptr);
  ob_set_obinst_cell(field, (int16_t)slot, og->id, OT_FLAGS_INSTREF | OT_FLAG_COMPLEX, OT_TYPE_INT, 1);
  OtValue* item2 = (OtValue*)(storage + 4) + 1;
  uint16_t s = m.shared("o", OT_FLAGS_INSTREF & ~OT_FLAG_INUSE, c);
  *m.shared_cell(s) = smtest::value(OT_FLAGS_INSTREF & ~OT_FLAG_INUSE, c, id);
  // Descriptor and stored expressions in the group's pool.
  ObRoutineEntry* r = m.ob->current_routine;
  m.ob->current_routine = nullptr;
  ObConstRef name = m.constant("list", 5);
  uint8_t d[6] = {};
  memcpy(d, &name, 4);
  ObConstRef desc = m.constant(d, 6);
  std::vector<uint16_t> item_ref = {SM_PUSH_SHARED_VAR, s, SM_PUSH_CONST_REF, lo(desc), hi(desc), SM_DOT,
                                    SM_PUSH_CONST_LONG, 2, 0, SM_INDEX_LV, 1};
  std::vector<uint16_t> expr = {(uint16_t)(2 * item_ref.size()), 0, 4};
  expr.insert(expr.end(), item_ref.begin(), item_ref.end());
  ObConstRef stored = m.constant(expr.data(), (uint32_t)(2 * expr.size()));
  m.ob->current_routine = r;

  OtValue source = smtest::value(OT_FLAGS_INT16, OT_TYPE_INT, 41);
  ASSERT_EQ(ot_store_stored_lvalue(m.ob, stored, &source, 0), 1);
  EXPECT_EQ(v(item2->data.s[0]), 41);
  EXPECT_EQ(reports.items, 1);
  EXPECT_EQ(reports.owner, id);
  EXPECT_EQ(reports.item, 1u);
  EXPECT_EQ(reports.fields, 0);

  // The same reference in a script: item := 5, then item += 3 through the
  // copy of the stacked reference.
  std::vector<uint16_t> code = item_ref;
  code.insert(code.end(), {SM_PUSH_CONST_INT, 5, SM_ASSIGN_INT});
  code.insert(code.end(), item_ref.begin(), item_ref.end());
  code.insert(code.end(), {SM_DUP_STACKED_LVALUE, 1, SM_PUSH_CONST_INT, 3, SM_ADD_INT, SM_ASSIGN_INT});
  rt_error_reset();
  EXPECT_EQ(m.run(code), 1);
  EXPECT_EQ(rt_error_count(), 0);
  EXPECT_EQ(v(item2->data.s[0]), 8);
  EXPECT_EQ(reports.items, 3);
  rt_event_reset();
}

TEST(SmMember, CreationFindsTheClassAndRunsTheCreateEvent) {
  Objects m;
  uint16_t c = m.cls("obj_obj");
  m.field(c, "a", OT_FLAGS_INT16, OT_TYPE_INT);
  ASSERT_EQ(OB_BUILD_INSTANCE_IMAGE(m.ob, m.og, c), 0);
  // The creating code runs in the object's group.
  ObGroup* calling = m.ob->current_group;
  ObRoutineEntry* r = m.ob->current_routine;
  m.ob->current_group = m.og;
  m.ob->current_routine = nullptr;
  ObConstRef name = OB_SET_CONST(m.ob, m.og, "obj_obj", 0, 1, 8);
  ObConstRef gone = OB_SET_CONST(m.ob, m.og, "obj_gone", 0, 1, 7);
  uint8_t rec[6];
  memcpy(rec, &name, 4);
  memcpy(rec + 4, &c, 2);
  ObConstRef by_name = OB_SET_CONST(m.ob, m.og, rec, 0, 1, 6);
  ObConstRef by_ref = by_name;
  memcpy(rec, &gone, 4);
  uint16_t bad = 0x4FF0;
  memcpy(rec + 4, &bad, 2);
  ObConstRef missing = OB_SET_CONST(m.ob, m.og, rec, 0, 1, 6);

  for (RtHandler h : {sm_create, sm_create_ext_obj}) {
    rt_event_reset();
    rt_event_set_script(no_script, nullptr);
    ASSERT_EQ(m.exec(h, {lo(by_ref), hi(by_ref)}), RT_CONTINUE);
    ASSERT_EQ(m.depth(), 1u);
    OtValue got = m.top()->value;
    EXPECT_EQ(v(got.flags), OT_FLAGS_INSTREF);
    EXPECT_EQ(v(got.type), c);
    EXPECT_EQ(v(got.data.s[0]), m.og->id);
    EXPECT_EQ(v(m.top()->lvalue.group), m.og->id);
    EXPECT_EQ(rt_event_count_of(0), 1);
    EXPECT_EQ(rt_event_last_instance(), got.data.u32);
    EXPECT_EQ(ob_get_obinst_class(m.ob, got.data.s[0], got.data.s[1], nullptr), c);
    m.clear();
    // A class that cannot be found ends the execution without a message.
    uint16_t errors = rt_error_count();
    EXPECT_EQ(m.exec(h, {lo(missing), hi(missing)}), RT_END);
    EXPECT_EQ(m.result_flag, 0);
    EXPECT_EQ(rt_error_count(), errors);
    EXPECT_EQ(m.depth(), 0u);
  }
  m.ob->current_group = calling;
  m.ob->current_routine = r;
}

// The create event turns single-stepping on: the creating script goes on
// instrumented, so the debugger stops at its next line.
std::vector<uint16_t> g_stopped_lines;
int16_t stepping_debugger(void*, void* location) {
  RtLocation loc;
  memcpy(&loc, location, sizeof loc);
  g_stopped_lines.push_back(loc.line);
  return 3;  // keep stepping
}
uint16_t step_on_create(RtEngineContext* engine, int16_t, int16_t, uint16_t event, void*) {
  if (event == 0) engine->step = 1;
  return 0;
}

TEST(SmMember, ACreateEventThatStartsSteppingInstrumentsTheCreatingScript) {
  rtexec_fixture::Engine t;
  ObGroup* g = t.group("win_app");
  g->complex = ob_init_complex(t.ctx, 10, g->pool);
  uint16_t c = t.declare(g, "obj_obj");
  ASSERT_EQ(OB_BUILD_INSTANCE_IMAGE(t.ctx, g, c), 0);
  t.ctx->current_group = g;
  ObConstRef name = OB_SET_CONST(t.ctx, g, "obj_obj", 0, 1, 8);
  uint8_t rec[6];
  memcpy(rec, &name, 4);
  memcpy(rec + 4, &c, 2);
  ObConstRef ref = OB_SET_CONST(t.ctx, g, rec, 0, 1, 6);
  ObRunStackEntry run;
  memset(&run, 0, sizeof run);
  run.group = g->id;
  run.class_id = c;
  run.symbol = 1;
  t.ctx->current_run_entry = &run;
  t.engine->debugger = (RtDebugCallback)(void*)stepping_debugger;
  g_stopped_lines.clear();
  rt_event_set_script(step_on_create, nullptr);
  for (RtHandler h : {sm_create, sm_create_ext_obj}) {
    uint16_t op = h == sm_create ? SM_CREATE : SM_CREATE_EXT_OBJ;
    ObPcodeBlock* b = t.block({op, lo(ref), hi(ref), SM_POP, SM_PUSH_CONST_INT, 1, SM_POP, SM_RETURN, 0, 0}, 4,
                              {{1, 0}, {2, 6}, {3, 8}, {4, 12}});
    g_stopped_lines.clear();
    t.engine->step = 0;
    EXPECT_EQ(t.run(b), 1);
    EXPECT_EQ(rt_event_count_of(0), h == sm_create ? 1 : 2);
    ASSERT_GE(g_stopped_lines.size(), 1u);
    EXPECT_EQ(g_stopped_lines[0], 2);
  }
  t.ctx->current_run_entry = nullptr;
  t.engine->debugger = nullptr;
  t.engine->step = 0;
  rt_event_reset();
}

TEST(SmMember, ArrayLiteralsOwnTheirItems) {
  Arrays m;
  SmArrayDecl decl = {OT_FLAGS_POINTER & ~OT_FLAG_INUSE, OT_TYPE_STRING, {1, 0, 0}};
  ObConstRef dref = m.constant(&decl, sizeof decl);
  ObConstRef text = m.constant("const", 6);
  uint16_t var = m.local("t", OT_FLAGS_POINTER & ~OT_FLAG_INUSE, OT_TYPE_STRING);
  char* own = m.text("variable");
  *m.local_cell(var) = smtest::pointer(OT_FLAGS_POINTER & ~OT_FLAG_INUSE, OT_TYPE_STRING, own);
  m.put(smtest::value(OT_FLAGS_CONSTREF, OT_TYPE_STRING, text), m.gid);
  m.put(*m.local_cell(var), m.gid);  // the variable's text, pushed by value
  str(m, "made");
  ASSERT_EQ(m.exec(sm_arraylist, {lo(dref), hi(dref), 3}), RT_CONTINUE);
  ASSERT_EQ(m.depth(), 1u);
  OtValue a = m.top()->value;
  EXPECT_NE(a.flags & OT_FLAG_COMPLEX, 0);
  EXPECT_EQ(v(m.top()->lvalue.group), m.gid);
  uint32_t count = 0;
  auto* items = (OtValue*)((uint8_t*)ob_get_array_data(m.ob, a.data.s[0], a.data.s[1], &count, 0) + 4);
  ASSERT_EQ(count, 3u);
  const char* want[] = {"const", "variable", "made"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(OT_VALUE_KIND(&items[i]), OT_KIND_POINTER) << i;
    EXPECT_STREQ((const char*)v(items[i].data.ptr), want[i]) << i;
  }
  EXPECT_NE(v(items[1].data.ptr), (void*)own);
  EXPECT_STREQ(own, "variable");
  m.clear();

  // Numbers are converted to the item type; a double held in its entry gets
  // a block of its own.
  SmArrayDecl dd = {OT_FLAGS_POINTER & ~OT_FLAG_INUSE, OT_TYPE_DOUBLE, {1, 0, 0}};
  ObConstRef ddref = m.constant(&dd, sizeof dd);
  dbl(m, 1.5);
  word(m, OT_TYPE_INT, 4);
  ASSERT_EQ(m.exec(sm_arraylist, {lo(ddref), hi(ddref), 2}), RT_CONTINUE);
  a = m.top()->value;
  items = (OtValue*)((uint8_t*)ob_get_array_data(m.ob, a.data.s[0], a.data.s[1], &count, 0) + 4);
  ASSERT_EQ(count, 2u);
  double got[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(OT_VALUE_KIND(&items[i]), OT_KIND_POINTER);
    auto* p = (const uint8_t*)v(items[i].data.ptr);
    EXPECT_FALSE(p >= (const uint8_t*)m.ob->evalstack.base && p < (const uint8_t*)(m.ob->evalstack.base + smtest::kStack));
    memcpy(&got[i], p, 8);
  }
  EXPECT_EQ(got[0], 1.5);
  EXPECT_EQ(got[1], 4.0);
  m.clear();
  // A declaration whose flags carry a variable kind still makes a plain
  // array: its storage is never taken for another descriptor.
  SmArrayDecl odd = {(uint16_t)(OT_FLAGS_INT16 | OT_FLAG_VARKIND_MASK), OT_TYPE_INT, {1, 0, 0}};
  ObConstRef oref = m.constant(&odd, sizeof odd);
  word(m, OT_TYPE_INT, 31);
  word(m, OT_TYPE_INT, 32);
  ASSERT_EQ(m.exec(sm_arraylist, {lo(oref), hi(oref), 2}), RT_CONTINUE);
  dword(m, OT_TYPE_LONG, 2);
  rt_error_reset();
  ASSERT_EQ(m.exec(sm_index, {1}), RT_CONTINUE);
  EXPECT_EQ(rt_error_count(), 0);
  EXPECT_EQ(v(m.top()->value.data.s[0]), 32);
  m.clear();
  // No item: an empty array.
  ASSERT_EQ(m.exec(sm_arraylist, {lo(ddref), hi(ddref), 0}), RT_CONTINUE);
  a = m.top()->value;
  ob_get_array_data(m.ob, a.data.s[0], a.data.s[1], &count, 0);
  EXPECT_EQ(count, 0u);
}

TEST(SmMember, JoinsLeaveTheirOperandsAndTheLimitGivesANullString) {
  Machine m;
  std::string left(30000, 'a'), right(30000, 'b');
  rt_error_set_answer(1);
  str(m, left.c_str());
  str(m, right.c_str());
  m.result[0].value = smtest::value(OT_FLAGS_INT16, OT_TYPE_INT, 5);
  ASSERT_EQ(m.exec(sm_cat_string), RT_CONTINUE);
  EXPECT_EQ(rt_error_last(), 516);
  EXPECT_EQ(m.depth(), 2u);
  EXPECT_EQ(v(m.result[0].value.type), OT_TYPE_STRING);
  EXPECT_NE(m.result[0].value.flags & OT_FLAG_NULL, 0);
  EXPECT_EQ(v(m.result[0].value.data.ptr), nullptr);
  rt_error_set_answer(0);
  EXPECT_EQ(m.exec(sm_cat_string), RT_END);
  EXPECT_EQ(m.result_flag, 0);
  m.ob->evalstack.top = m.ob->evalstack.base;
  // 29999 + 30000 and the terminator: 60000 bytes pass.
  rt_error_reset();
  str(m, left.substr(1).c_str());
  ObConstRef k = m.constant(right.c_str(), (uint32_t)right.size() + 1);
  m.put(smtest::value(OT_FLAGS_CONSTREF, OT_TYPE_STRING, k), m.gid);
  ASSERT_EQ(m.exec(sm_cat_string), RT_CONTINUE);
  EXPECT_EQ(rt_error_count(), 0);
  EXPECT_EQ(v(m.result[0].value.flags), OT_FLAGS_POINTER);
  EXPECT_EQ(strlen((const char*)v(m.result[0].value.data.ptr)), 59999u);
  EXPECT_EQ(m.depth(), 2u);
  m.ob->evalstack.top = m.ob->evalstack.base;

  // Blobs: two empty ones give an empty blob; a null one a null blob.
  blob(m, "", 0);
  blob(m, "", 0);
  ASSERT_EQ(m.exec(sm_cat_binary), RT_CONTINUE);
  EXPECT_EQ(v(m.result[0].value.type), OT_TYPE_BLOB);
  ASSERT_NE(v(m.result[0].value.data.ptr), nullptr);
  uint32_t n = 9;
  memcpy(&n, v(m.result[0].value.data.ptr), 4);
  EXPECT_EQ(n, 0u);
  m.ob->evalstack.top = m.ob->evalstack.base;
  blob(m, "xy", 2);
  blob(m, "", 0, true);
  ASSERT_EQ(m.exec(sm_cat_binary), RT_CONTINUE);
  EXPECT_EQ(v(m.result[0].value.type), OT_TYPE_BLOB);
  EXPECT_NE(m.result[0].value.flags & OT_FLAG_NULL, 0);
  blob(m, "ab", 2);
  blob(m, "cde", 3);
  ASSERT_EQ(m.exec(sm_cat_binary), RT_CONTINUE);
  memcpy(&n, v(m.result[0].value.data.ptr), 4);
  ASSERT_EQ(n, 5u);
  EXPECT_EQ(memcmp((const uint8_t*)v(m.result[0].value.data.ptr) + 4, "abcde", 5), 0);
}

TEST(SmMember, StackedReferenceCopiesMoveTheEntriesAboveIt) {
  Machine m;
  uint16_t dv = m.local("d", OT_FLAGS_POINTER & ~OT_FLAG_INUSE, OT_TYPE_DOUBLE);
  double x = 2.5;
  void* block = KVSTG_ALLOC(m.storage, 8, m.ob->result_pool);
  memcpy(block, &x, 8);
  *m.local_cell(dv) = smtest::pointer(OT_FLAGS_POINTER & ~OT_FLAG_INUSE, OT_TYPE_DOUBLE, block);
  OtValue* cell = m.local_cell(dv);

  // k = 1: the copy lands on top, the entry below is unchanged.
  word(m, OT_TYPE_INT, 3);
  smassign_test::ref(m, cell, 2)->lvalue.index = dv;
  ASSERT_EQ(m.exec(sm_dup_stacked_lvalue, {1}), RT_CONTINUE);
  ASSERT_EQ(m.depth(), 3u);
  EXPECT_EQ(v(m.top(3)->value.data.u32), 3u);
  EXPECT_EQ(v(m.top(2)->value.data.ptr), (void*)cell);
  EXPECT_EQ(v(m.top()->value.data.ptr), block);
  EXPECT_EQ(v(m.top()->lvalue.index), dv);
  EXPECT_EQ(top_double(m), 2.5);
  m.ob->evalstack.top = m.ob->evalstack.base;

  // k = 3: two entries above the reference move up, a double held in its
  // entry follows it to its new place.
  smassign_test::ref(m, cell, 2);
  dbl(m, 7.25);
  word(m, OT_TYPE_INT, 4);
  ASSERT_EQ(m.exec(sm_dup_stacked_lvalue, {3}), RT_CONTINUE);
  ASSERT_EQ(m.depth(), 4u);
  EXPECT_EQ(v(m.top(4)->value.data.ptr), (void*)cell);
  EXPECT_EQ(sm_entry_double(m.top(3)), 2.5);
  EXPECT_EQ(v(m.top(2)->value.data.ptr), (void*)m.top(2)->inline_data);
  EXPECT_EQ(sm_entry_double(m.top(2)), 7.25);
  EXPECT_EQ(v(m.top(1)->value.data.u32), 4u);
  m.ob->evalstack.top = m.ob->evalstack.base;

  // A decimal's 16 bytes; a reference to no cell is refused.
  uint16_t mv = m.local("m", OT_FLAGS_POINTER & ~OT_FLAG_INUSE, OT_TYPE_DECIMAL);
  void* mblock = KVSTG_ALLOC(m.storage, 16, m.ob->result_pool);
  dectext().from(mblock, "-4.5");
  *m.local_cell(mv) = smtest::pointer(OT_FLAGS_POINTER & ~OT_FLAG_INUSE, OT_TYPE_DECIMAL, mblock);
  smassign_test::ref(m, m.local_cell(mv), 2);
  ASSERT_EQ(m.exec(sm_dup_stacked_lvalue, {1}), RT_CONTINUE);
  EXPECT_EQ(memcmp(m.top()->inline_data, mblock, 16), 0);
  m.ob->evalstack.top = m.ob->evalstack.base;
  OtValue stray = smtest::value(OT_FLAGS_INT16, OT_TYPE_INT, 0);
  smassign_test::ref(m, &stray, 2);
  rt_error_set_answer(1);
  ASSERT_EQ(m.exec(sm_dup_stacked_lvalue, {1}), RT_CONTINUE);
  EXPECT_EQ(rt_error_last(), 560);
  EXPECT_EQ(m.depth(), 2u);
  EXPECT_TRUE(top_null(m));
}

}  // namespace
