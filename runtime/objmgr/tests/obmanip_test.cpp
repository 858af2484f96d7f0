// The class API on group ids: declaring (with system and application
// parents, nested controls), finding in any case, parents and enclosing
// classes, inheritance tests, renaming and deleting nested classes, and the
// events bound to the window layer's event names.
#include <string.h>

#include "fn/fnexports.h"
#include "membertest.h"
#include "ob/obevents.h"
#include "ob/obcomplx.h"
#include "ob/obfields.h"
#include "ob/obinst.h"
#include "ob/obmanip.h"

// The window layer's event names, as far as these tests need them.
extern "C" int16_t FN_SYSEVTSRCH(const char* name) {
  if (strcmp(name, "clicked") == 0) return 5;
  if (strcmp(name, "getfocus") == 0) return 9;
  return -1;
}

namespace {

using membertest::Members;
using membertest::v;

uint16_t cls(ObClassHandle h) { return (uint16_t)(h >> 16); }
int16_t grp(ObClassHandle h) { return (int16_t)(h & 0xFFFFu); }

// The system group (window, commandbutton) and an application group.
struct Classes : Members {
  ObGroup* sys;
  ObGroup* app;
  uint16_t window, button;
  Classes() {
    sys = system_group();
    window = declare(sys, "window");
    button = declare(sys, "commandbutton");
    publish(sys, "window", window);
    publish(sys, "commandbutton", button);
    app = group("win_app");
    app->complex = ob_init_complex(ctx, 10, app->pool);
  }
  // Declares a class and marks the group's global symbols resolved, as
  // linking does for the external class of a parent.
  ObClassHandle decl(const char* name, uint16_t parent, uint16_t enclosing = OB_NO_CLASS) {
    ObClassHandle h = OB_CLASS_DECLARE(ctx, app->id, name, parent, enclosing);
    link(app);
    return h;
  }
  bool has_field(uint16_t c, const char* name) {
    uint16_t type = 0, number = 0;
    return OB_TYPE_FIELD_SEARCH(ctx, app, c, name, &type, &number) != OB_NO_INDEX;
  }
};

TEST(ObManip, DeclareWithSystemAndApplicationParents) {
  Classes t;
  ObClassHandle h = t.decl("Win_Main", t.window);
  ASSERT_EQ(grp(h), t.app->id);
  uint16_t main = cls(h);
  ASSERT_NE(main, OB_NO_CLASS);
  EXPECT_EQ(main & OB_CLASS_SPACE_MASK, OB_CLASS_SPACE_APPL);
  EXPECT_STREQ(OB_CLASS_NAME(t.ctx, main, t.app->id), "win_main");
  EXPECT_EQ(OB_CLASS_REFERENCE(t.ctx, t.app->id, "Win_MAIN"), h);
  EXPECT_EQ(cls(OB_CLASS_REFERENCE(t.ctx, t.app->id, "win_none")), OB_NO_CLASS);
  // The system parent became an external class of the group.
  ObClassHandle p = OB_GET_PARENT_CLASS(t.ctx, main, t.app->id);
  EXPECT_EQ(grp(p), t.app->id);
  EXPECT_NE(cls(p), t.window);
  EXPECT_STREQ(OB_CLASS_NAME(t.ctx, cls(p), t.app->id), "window");
  EXPECT_EQ(OB_IS_INH_FROM_USER_CLASS(t.ctx, main, t.app->id), 0);
  EXPECT_EQ(OB_IS_CLASS_INHERITED(t.ctx, main, t.app->id), 0);
  EXPECT_EQ(cls(OB_GET_WITHIN_CLASS(t.ctx, main, t.app->id)), OB_NO_CLASS);

  // A class of the application derived from win_main.
  ObClassHandle c = OB_CLASS_DECLARE(t.ctx, t.app->id, "win_child", main, OB_NO_CLASS);
  ASSERT_NE(cls(c), OB_NO_CLASS);
  EXPECT_EQ(cls(OB_GET_PARENT_CLASS(t.ctx, cls(c), t.app->id)), main);
  EXPECT_EQ(OB_IS_INH_FROM_USER_CLASS(t.ctx, cls(c), t.app->id), 1);
  EXPECT_EQ(OB_IS_CLASS_INHERITED(t.ctx, cls(c), t.app->id), 1);
  // The parent named through its own group.
  ObClassHandle d = OB_CLASS_DECLARE_INH(t.ctx, t.app->id, "win_other", t.window, t.sys->id, OB_NO_CLASS);
  EXPECT_NE(cls(d), OB_NO_CLASS);
  // A parent that is known nowhere: nothing is declared.
  ObGroup* other = t.group("win_lone");
  uint16_t lone = t.declare(other, "uobj_lone");
  EXPECT_EQ(cls(OB_CLASS_DECLARE_INH(t.ctx, t.app->id, "win_x", lone, other->id, OB_NO_CLASS)), OB_NO_CLASS);
  EXPECT_EQ(cls(OB_CLASS_REFERENCE(t.ctx, t.app->id, "win_x")), OB_NO_CLASS);
  // No group: no class.
  EXPECT_EQ(cls(OB_CLASS_DECLARE(t.ctx, -1, "win_y", t.window, OB_NO_CLASS)), OB_NO_CLASS);
  EXPECT_EQ(OB_CLASS_NAME(t.ctx, main, -1), nullptr);
}

TEST(ObManip, NestedClassesRenameAndDeleteTheirField) {
  Classes t;
  uint16_t main = cls(t.decl("win_main", t.window));
  ObClassHandle h = t.decl("BTN_OK", t.button, main);
  uint16_t cb = cls(h);
  ASSERT_NE(cb, OB_NO_CLASS);
  EXPECT_STREQ(OB_CLASS_NAME(t.ctx, cb, t.app->id), "btn_ok");
  EXPECT_TRUE(t.has_field(main, "btn_ok"));
  EXPECT_EQ(OB_CLASS_REFERENCE(t.ctx, t.app->id, "Btn_Ok"), h);
  EXPECT_EQ(OB_GET_WITHIN_CLASS(t.ctx, cb, t.app->id), OB_CLASS_HANDLE(t.app->id, main));

  EXPECT_EQ(OB_CLASS_RENAME(t.ctx, cb, t.app->id, "Btn_Go"), 1);
  EXPECT_STREQ(OB_CLASS_NAME(t.ctx, cb, t.app->id), "btn_go");
  EXPECT_TRUE(t.has_field(main, "btn_go"));
  EXPECT_FALSE(t.has_field(main, "btn_ok"));
  EXPECT_EQ(cls(OB_CLASS_REFERENCE(t.ctx, t.app->id, "btn_ok")), OB_NO_CLASS);
  // A class that is not there keeps every name.
  EXPECT_EQ(OB_CLASS_RENAME(t.ctx, 0x8000u | 300u, t.app->id, "x"), 0);

  OB_CLASS_DELETE(t.ctx, cb, t.app->id);
  EXPECT_FALSE(t.has_field(main, "btn_go"));
  EXPECT_EQ(cls(OB_CLASS_REFERENCE(t.ctx, t.app->id, "btn_go")), OB_NO_CLASS);
  EXPECT_EQ(cls(OB_CLASS_REFERENCE(t.ctx, t.app->id, "win_main")), main);
}

TEST(ObManip, EventsBoundToSystemEvents) {
  Classes t;
  uint16_t main = cls(t.decl("win_main", t.window));
  // Not one of the window layer's names: 0, nothing declared.
  EXPECT_EQ(OB_NEW_EVENT(t.ctx, main, t.app->id, "ev_x", "no such event"), 0);
  EXPECT_EQ(OB_GET_EVENT_TOKEN_ID(t.ctx, main, t.app->id, "ev_x"), -1);

  EXPECT_EQ(OB_NEW_EVENT(t.ctx, main, t.app->id, "Ev_Click", "clicked"), 1);
  EXPECT_EQ(OB_GET_EVENT_TOKEN_ID(t.ctx, main, t.app->id, "ev_click"), 5);
  uint16_t index = (uint16_t)OB_GET_EVENT_ID_FROM_TOKEN(t.ctx, main, t.app->id, 5);
  EXPECT_GE(index, 2);
  EXPECT_EQ(OB_GET_EVENT_ID_FROM_TOKEN(t.ctx, main, t.app->id, 9), -1);

  EXPECT_EQ(OB_MODIFY_EVENT(t.ctx, main, t.app->id, "ev_click", "nothing"), 0);
  EXPECT_EQ(OB_GET_EVENT_TOKEN_ID(t.ctx, main, t.app->id, "ev_click"), 5);
  EXPECT_EQ(OB_MODIFY_EVENT(t.ctx, main, t.app->id, "Ev_Click", "getfocus"), 1);
  EXPECT_EQ(OB_GET_EVENT_TOKEN_ID(t.ctx, main, t.app->id, "ev_click"), 9);
  EXPECT_EQ(OB_GET_EVENT_ID_FROM_TOKEN(t.ctx, main, t.app->id, 9), (int16_t)index);

  EXPECT_EQ(OB_DELETE_EVENT(t.ctx, main, t.app->id, "EV_CLICK"), 1);
  EXPECT_EQ(OB_GET_EVENT_TOKEN_ID(t.ctx, main, t.app->id, "ev_click"), -1);
}

TEST(ObManip, TypeNamesOfValues) {
  Classes t;
  uint16_t main = cls(t.decl("win_main", t.window));
  EXPECT_EQ(OB_BUILD_INSTANCE_IMAGE(t.ctx, t.app, main), 0);
  ObInstId id = OB_CREATE_OBINST(t.ctx, OB_CLASS_HANDLE(t.app->id, main));
  ASSERT_NE(OB_INST_SLOT(id), -1);
  OtValue ref{};
  ref.flags = OT_KIND_FLAGS(OT_KIND_INSTREF);
  ref.type = main;
  ref.data.u32 = id;
  EXPECT_STREQ(OB_GET_TYPE_NAME(t.ctx, &ref), "win_main");
  ref.data.u32 = OB_INST_ID(t.app->id, -1);
  EXPECT_EQ(OB_GET_TYPE_NAME(t.ctx, &ref), nullptr);
  OB_DESTROY_OBINST(t.ctx, id);
}

}  // namespace
