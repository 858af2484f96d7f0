// Object instances: creation from the instance image with the create event,
// owners of controls, destruction with the destroy event (also when the
// destroy script destroys its own instance), copies of structure instances
// and the class of a slot.
#include <string.h>

#include "engine/rtevent.h"
#include "membertest.h"
#include "ob/obcomplx.h"
#include "ob/obcurent.h"
#include "ob/obfields.h"
#include "ob/obinst.h"
#include "ob/obappl.h"
#include "ob/obclass.h"
#include "ob/obsyscls.h"
#include "ot/otvalue.h"

namespace {

using membertest::Members;
using membertest::v;

constexpr uint16_t kInt = OT_FLAGS_INT16;

// Group "win_app": class win_main (n int 7, s string "pv") with the nested
// control class btn_ok (field btn_ok of win_main), and text_empty without fields.
struct App : Members {
  ObGroup* g;
  uint16_t main, cb, empty;
  App() {
    rt_event_reset();
    g = group("win_app");
    g->complex = ob_init_complex(ctx, 10, g->pool);
    main = declare(g, "win_main");
    cb = declare(g, "btn_ok", OB_TYPE_KIND_CLASS, OB_NO_CLASS, main);
    empty = declare(g, "text_empty");
    uint16_t iv = 0, st = 0;
    uint16_t n = OB_TYPE_FIELD_DECL(ctx, g, main, "n", kInt, 0, OT_TYPE_INT, nullptr, &iv, &st);
    OB_GET_FIELD_INIT_VALUE(ctx, g, main, n)->data.w[0] = 7;
    uint16_t s = OB_TYPE_FIELD_DECL(ctx, g, main, "s", OT_FLAGS_POINTER, 0, OT_TYPE_STRING, nullptr, &iv, &st);
    OB_SET_FIELD_INIT_VALUE(ctx, g, main, s, OB_SET_CONST(ctx, g, "pv", 0, 1, 3));
    EXPECT_EQ(ob_type_field_add(ctx, g, main, "btn_ok", cb), 0);
    uint16_t c = OB_TYPE_FIELD_DECL(ctx, g, cb, "c", kInt, 0, OT_TYPE_INT, nullptr, &iv, &st);
    EXPECT_NE(c, OB_NO_INDEX);
    EXPECT_EQ(OB_BUILD_INSTANCE_IMAGE(ctx, g, main), 0);
    EXPECT_EQ(OB_BUILD_INSTANCE_IMAGE(ctx, g, cb), 0);
    EXPECT_EQ(OB_BUILD_INSTANCE_IMAGE(ctx, g, empty), 0);
  }
  ~App() { rt_event_reset(); }
  ObInstId create(uint16_t c) { return OB_CREATE_OBINST(ctx, OB_CLASS_HANDLE(g->id, c)); }
  ObInstanceBody* body_of(ObInstId id) {
    uint16_t index = (uint16_t)OB_INST_SLOT(id) & 0x7FFFu;
    return &g->complex->entries[index].body.inst;
  }
  bool in_use(ObInstId id) {
    uint16_t index = (uint16_t)OB_INST_SLOT(id) & 0x7FFFu;
    return index < g->complex->capacity && (g->complex->entries[index].flags & OB_COMPLEX_INUSE);
  }
};

TEST(ObInst, CreateCopiesTheImageAndRunsTheCreateEventOnce) {
  App t;
  ObInstId id = t.create(t.main);
  ASSERT_EQ(OB_INST_GROUP(id), t.g->id);
  ASSERT_NE(OB_INST_SLOT(id), -1);
  EXPECT_TRUE((uint16_t)OB_INST_SLOT(id) & 0x8000u);
  EXPECT_EQ(rt_event_count_of(0), 1);
  EXPECT_EQ(rt_event_count_of(1), 0);
  EXPECT_EQ(rt_event_last_instance(), id);
  ObInstanceBody* b = t.body_of(id);
  EXPECT_EQ(v(b->field_count), 3);
  EXPECT_EQ(v(b->fields.flags), 0x0C80);
  EXPECT_EQ(v(b->fields.type), t.main);
  EXPECT_EQ(v(b->owner_slot), -1);
  OtValue* cells = (OtValue*)v(b->fields.data.ptr);
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(v(cells[0].data.w[0]), 7);
  // The string belongs to the instance: a copy of its own, not the image's.
  ASSERT_EQ(OT_VALUE_KIND(&cells[1]), OT_KIND_POINTER);
  EXPECT_STREQ((const char*)v(cells[1].data.ptr), "pv");
  EXPECT_NE(v(cells[1].data.ptr), v(t.entry(t.g, t.main)->image[1].data.ptr));
  EXPECT_EQ(v(cells[1].flags) & OT_FLAG_INUSE, 0);
  EXPECT_EQ(ob_get_obinst_class(t.ctx, t.g->id, OB_INST_SLOT(id), nullptr), t.main);
  EXPECT_EQ(OB_DESTROY_OBINST(t.ctx, id), 1);
  EXPECT_EQ(rt_event_count_of(1), 1);
  EXPECT_EQ(rt_event_last_index(), 1);
  EXPECT_FALSE(t.in_use(id));
  EXPECT_EQ(ob_get_obinst_class(t.ctx, t.g->id, OB_INST_SLOT(id), nullptr), OB_NO_CLASS);
}

TEST(ObInst, ClassWithoutFieldsAndNoInstance) {
  App t;
  ObInstId id = t.create(t.empty);
  ASSERT_NE(OB_INST_SLOT(id), -1);
  EXPECT_EQ(v(t.body_of(id)->field_count), 0);
  EXPECT_EQ(v(t.body_of(id)->fields.data.ptr), nullptr);
  EXPECT_EQ(rt_event_count_of(0), 1);
  EXPECT_EQ(OB_DESTROY_OBINST(t.ctx, id), 1);
  // Slot -1: nothing is destroyed and no script runs.
  uint16_t before = rt_event_count();
  EXPECT_EQ(OB_DESTROY_OBINST(t.ctx, OB_INST_ID(t.g->id, -1)), 1);
  EXPECT_EQ(rt_event_count(), before);
  // No class, no group: no instance.
  EXPECT_EQ(OB_CREATE_OBINST(t.ctx, OB_CLASS_HANDLE(t.g->id, OB_NO_CLASS)), OB_INST_ID(-1, -1));
  EXPECT_EQ(OB_CREATE_OBINST(t.ctx, OB_CLASS_HANDLE(-1, t.main)), OB_INST_ID(-1, -1));
  // Slots past the table, of another form or free answer no class.
  EXPECT_EQ(ob_get_obinst_class(t.ctx, t.g->id, (int16_t)(0x8000 | 2700), nullptr), OB_NO_CLASS);
  EXPECT_EQ(ob_get_obinst_class(t.ctx, t.g->id, (int16_t)0xFFFF, nullptr), OB_NO_CLASS);
}

TEST(ObInst, AControlOfTheCurrentWindowHasItAsOwner) {
  App t;
  ObInstId w = t.create(t.main);
  t.ctx->current_inst_group = OB_INST_GROUP(w);
  t.ctx->current_inst_slot = OB_INST_SLOT(w);
  ObInstId c = t.create(t.cb);
  ASSERT_NE(OB_INST_SLOT(c), -1);
  EXPECT_EQ(v(t.body_of(c)->owner_group), t.g->id);
  EXPECT_EQ(v(t.body_of(c)->owner_slot), OB_INST_SLOT(w));
  EXPECT_EQ(ob_get_outer_obinst(t.ctx, OB_INST_GROUP(c), OB_INST_SLOT(c)), w);
  EXPECT_EQ(ob_get_root_obinst(t.ctx, OB_INST_GROUP(c), OB_INST_SLOT(c)), w);
  EXPECT_EQ(ob_get_outer_obinst(t.ctx, OB_INST_GROUP(w), OB_INST_SLOT(w)), w);
  // A class that is not nested has no owner, whatever is current.
  ObInstId e = t.create(t.empty);
  EXPECT_EQ(v(t.body_of(e)->owner_slot), -1);
  // Destroying the current instance leaves none current.
  EXPECT_EQ(OB_DESTROY_OBINST(t.ctx, w), 1);
  EXPECT_EQ(t.ctx->current_inst_slot, -1);
  OB_DESTROY_OBINST(t.ctx, c);
  OB_DESTROY_OBINST(t.ctx, e);
}

// The "scripts": create fails; destroy destroys its own instance again.
uint16_t failing_create(RtEngineContext*, int16_t, int16_t, uint16_t event, void*) { return event == 0 ? 2 : 1; }

struct Reentry {
  ObContext* ctx;
  uint16_t inner_results = 0;
};

uint16_t destroy_self(RtEngineContext*, int16_t group, int16_t slot, uint16_t event, void* data) {
  auto* r = static_cast<Reentry*>(data);
  if (event == 1) r->inner_results += OB_DESTROY_OBINST(r->ctx, OB_INST_ID(group, slot));
  return 1;
}

uint16_t failing_destroy(RtEngineContext*, int16_t, int16_t, uint16_t event, void*) { return event == 1 ? 2 : 1; }

TEST(ObInst, ScriptsThatFailOrReenter) {
  App t;
  rt_event_set_script(failing_create, nullptr);
  EXPECT_EQ(t.create(t.main), OB_INST_ID(-1, -1));
  // The slot of the failed creation was given back.
  EXPECT_FALSE(t.in_use(OB_INST_ID(t.g->id, 0x8000)));
  rt_event_set_script(nullptr, nullptr);
  ObInstId a = t.create(t.main);
  ASSERT_NE(OB_INST_SLOT(a), -1);

  Reentry r{t.ctx};
  rt_event_set_script(destroy_self, &r);
  uint16_t destroys = rt_event_count_of(1);
  EXPECT_EQ(OB_DESTROY_OBINST(t.ctx, a), 1);
  EXPECT_EQ(r.inner_results, 1);
  EXPECT_EQ(rt_event_count_of(1), destroys + 1);  // the inner call ran no script
  EXPECT_FALSE(t.in_use(a));
  // Instances made afterwards are destroyed normally.
  rt_event_set_script(nullptr, nullptr);
  ObInstId b = t.create(t.main);
  ASSERT_NE(OB_INST_SLOT(b), -1);
  // A failed destroy script still frees the instance.
  rt_event_set_script(failing_destroy, nullptr);
  EXPECT_EQ(OB_DESTROY_OBINST(t.ctx, b), 0);
  EXPECT_FALSE(t.in_use(b));
}

TEST(ObInst, DestroyClearsTheReferencesToTheInstance) {
  App t;
  ObInstId a = t.create(t.empty);
  ObInstId holder = t.create(t.main);
  OtValue* cell = OB_GET_FIELD_DATA(t.ctx, t.g->id, OB_INST_SLOT(holder), 0);
  ASSERT_NE(cell, nullptr);
  cell->flags = OT_KIND_FLAGS(OT_KIND_INSTREF);
  cell->type = t.empty;
  cell->data.u32 = a;
  ObInstanceRef place{};
  place.place = 0;
  place.class_or_group = (uint16_t)t.g->id;
  place.routine_or_slot = (uint16_t)OB_INST_SLOT(holder);
  place.symbol = 0;
  ob_insert_instance_place(t.ctx, OB_INST_SLOT(a), t.g->id, &place);
  EXPECT_EQ(OB_DESTROY_OBINST(t.ctx, a), 1);
  EXPECT_EQ(v(cell->data.s[1]), -1);
  OB_DESTROY_OBINST(t.ctx, holder);
}

TEST(ObInst, CopiesOfStructureInstances) {
  App t;
  ObInstId a = t.create(t.main);
  OtValue target{};
  target.data.u32 = 0x12345678u;
  OB_COPY_STRUCTURE_INSTANCE(t.ctx, &target, OB_INST_ID(t.g->id, -1));
  EXPECT_EQ(v(target.data.u32), 0x12345678u);
  uint16_t creates = rt_event_count_of(0);
  ObInstId c = OB_COPY_STRUCTURE_INSTANCE(t.ctx, &target, a);
  ASSERT_NE(OB_INST_SLOT(c), -1);
  EXPECT_NE(c, a);
  EXPECT_EQ(v(target.data.u32), c);
  EXPECT_EQ(rt_event_count_of(0), creates);  // no script runs for a copy
  OtValue* src = (OtValue*)v(t.body_of(a)->fields.data.ptr);
  OtValue* dst = (OtValue*)v(t.body_of(c)->fields.data.ptr);
  EXPECT_EQ(v(t.body_of(c)->field_count), 3);
  EXPECT_EQ(v(dst[0].data.w[0]), 7);
  EXPECT_STREQ((const char*)v(dst[1].data.ptr), "pv");
  EXPECT_NE(v(dst[1].data.ptr), v(src[1].data.ptr));
  OB_DESTROY_OBINST(t.ctx, a);
  OB_DESTROY_OBINST(t.ctx, c);
}

}  // namespace

namespace {

// With the system types of the generated type library: a window whose
// create script makes a menu, after OB_CHECK_FOR_LOCKED_MENU, with the
// menu's group write-locked.
struct MenuScript {
  ObContext* ctx;
  ObClassHandle menu;
  ObInstId made = OB_INST_ID(-1, -1);
  uint16_t windows = 0;
};

uint16_t window_makes_menu(RtEngineContext*, int16_t group, int16_t slot, uint16_t event, void* data) {
  auto* s = static_cast<MenuScript*>(data);
  if (event != 0 || group != OB_INST_GROUP(s->menu) || slot == -1) return 1;
  ObGroup* rec = nullptr;
  if (ob_get_obinst_class(s->ctx, group, slot, &rec) == (uint16_t)(s->menu >> 16)) return 1;
  ++s->windows;
  s->made = OB_CREATE_OBINST(s->ctx, s->menu);
  return 1;
}

TEST(ObInst, AMenuOfALockedGroupIsNotMadeAfterTheLockCheck) {
  Members t;
  ASSERT_EQ(OB_OPEN_TYPEDEF_GROUP(t.ctx, OB_TYPES_LIBRARY, "_typedef.grp", 0), 1);
  ObGroup* g = t.group("win_app");
  g->complex = ob_init_complex(t.ctx, 10, g->pool);
  uint16_t status = 0;
  uint16_t menu_parent = OB_GET_LOCAL_CLASS(t.ctx, g, "menu", 0, &status);
  uint16_t win_parent = OB_GET_LOCAL_CLASS(t.ctx, g, "window", 0, &status);
  ASSERT_NE(menu_parent, OB_NO_CLASS);
  ASSERT_NE(win_parent, OB_NO_CLASS);
  t.link(g);
  uint16_t m = t.declare(g, "menu_main", OB_TYPE_KIND_CLASS, menu_parent);
  uint16_t w = t.declare(g, "win_main", OB_TYPE_KIND_CLASS, win_parent);
  EXPECT_EQ(OB_BUILD_INSTANCE_IMAGE(t.ctx, g, m), 0);
  EXPECT_EQ(OB_BUILD_INSTANCE_IMAGE(t.ctx, g, w), 0);
  rt_event_reset();
  MenuScript s{t.ctx, OB_CLASS_HANDLE(g->id, m)};
  rt_event_set_script(window_makes_menu, &s);
  // Unlocked: the window's menu is made.
  ObInstId a = OB_CREATE_OBINST(t.ctx, OB_CLASS_HANDLE(g->id, w));
  ASSERT_NE(OB_INST_SLOT(a), -1);
  EXPECT_NE(OB_INST_SLOT(s.made), -1);
  // Locked and checked: the window is made without its menu.
  ASSERT_EQ(OB_LOCK_GROUP(t.ctx, g->id, 1), 1);
  OB_CHECK_FOR_LOCKED_MENU(t.ctx);
  ObInstId b = OB_CREATE_OBINST(t.ctx, OB_CLASS_HANDLE(g->id, w));
  EXPECT_NE(OB_INST_SLOT(b), -1);
  EXPECT_EQ(s.made, OB_INST_ID(-1, -1));
  // The next outermost creation no longer checks.
  ObInstId c = OB_CREATE_OBINST(t.ctx, OB_CLASS_HANDLE(g->id, w));
  EXPECT_NE(OB_INST_SLOT(c), -1);
  EXPECT_NE(OB_INST_SLOT(s.made), -1);
  EXPECT_EQ(s.windows, 3);
  EXPECT_EQ(OB_GET_OBINST_SYSTEM_CLASS(t.ctx, s.made), OB_SYSCLS_MENU);
  rt_event_reset();
  OB_UNLOCK_GROUP(t.ctx, g->id);
  t.ctx->typedef_group = nullptr;
}

}  // namespace
