// Ancestor queries over a hierarchy spread over four groups:
// window (system types) <- win_base (group win_base) <- win_mid, win_other (group
// win_mid) <- win_main (group win_main), and bounded walks over looping chains.
#include <gtest/gtest.h>

#include "ob/obancest.h"
#include "ob/obenums.h"
#include "ob/obindatt.h"
#include "typedefs_fixture.h"

namespace {

using typedefs_fixture::Types;

struct Hierarchy {
  Types t;
  ObGroup *sys, *base, *mid, *main;
  uint16_t window, w_base, w_mid, w_other, w_main, lone, colour;
  Hierarchy() {
    sys = t.system_group();
    window = t.declare(sys, "window");
    base = t.group("win_base");
    w_base = t.declare(base, "win_base", OB_TYPE_KIND_CLASS, t.external(base, "window", sys));
    mid = t.group("win_mid");
    uint16_t base_in_mid = t.external(mid, "win_base", base);
    w_mid = t.declare(mid, "win_mid", OB_TYPE_KIND_CLASS, base_in_mid);
    w_other = t.declare(mid, "win_other", OB_TYPE_KIND_CLASS, base_in_mid);
    main = t.group("win_main");
    w_main = t.declare(main, "win_main", OB_TYPE_KIND_CLASS, t.external(main, "win_mid", mid));
    lone = t.declare(main, "lone");
    colour = t.declare(main, "e_colour", OB_TYPE_KIND_ENUM);
  }
};

TEST(ObAncest, SystemAncestorAcrossGroups) {
  Hierarchy h;
  ObGroup* g = h.main;
  EXPECT_EQ(OB_GET_ANCESTOR_SYSTEM_CLASS(h.t.ctx, &g, h.w_main), h.window);
  EXPECT_EQ(h.window, 0x4000);
  EXPECT_EQ(g, h.sys);
  g = h.main;
  EXPECT_EQ(OB_GET_ANCESTOR_SYSTEM_CLASS(h.t.ctx, &g, h.lone), OB_NO_CLASS);
  EXPECT_EQ(g, h.main);
}

TEST(ObAncest, AncestorTests) {
  Hierarchy h;
  ObContext* ctx = h.t.ctx;
  uint16_t st = 9;
  EXPECT_EQ(OB_IS_AN_ANCESTOR(ctx, h.main, h.w_main, h.base, h.w_base, &st), 1);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(OB_IS_AN_ANCESTOR(ctx, h.base, h.w_base, h.main, h.w_main, &st), 0);
  EXPECT_EQ(OB_IS_AN_ANCESTOR(ctx, h.main, h.w_main, h.main, h.w_main, &st), 1);
  EXPECT_EQ(ob_has_ancestor(ctx, h.main, h.w_main, h.main, h.w_main, &st), 0);
  EXPECT_EQ(ob_has_ancestor(ctx, h.main, h.w_main, h.sys, h.window, &st), 1);
  EXPECT_EQ(OB_IS_AN_ANCESTOR(ctx, h.main, 0x8033, h.base, h.w_base, &st), 0);
  EXPECT_EQ(st, 0);

  struct { ObGroup* ga; uint16_t a; ObGroup* gb; uint16_t b; uint16_t want; } cases[] = {
      {h.base, h.w_base, h.mid, h.w_mid, 1},   // A the parent of B
      {h.mid, h.w_mid, h.base, h.w_base, 2},   // B the parent of A
      {h.mid, h.w_mid, h.mid, h.w_mid, 1},     // the same class
      {h.mid, h.w_other, h.main, h.w_main, 0}, // unrelated
      {h.main, h.colour, h.main, h.w_main, 0}, // an enumerated type
      {h.sys, h.window, h.main, h.w_main, 1},  // across three groups
  };
  for (auto& c : cases) EXPECT_EQ(OB_FIND_TYPE_ANCESTOR(ctx, c.ga, c.a, c.gb, c.b), c.want) << c.a << " " << c.b;

  EXPECT_EQ(ob_is_same_or_ancestor(ctx, nullptr, 2, nullptr, 2), 1);
  EXPECT_EQ(ob_is_same_or_ancestor(ctx, nullptr, 2, h.main, h.w_main), 0);
  EXPECT_EQ(ob_is_same_or_ancestor(ctx, h.main, h.w_main, h.mid, h.w_mid), 1);
}

TEST(ObAncest, CommonAncestor) {
  Hierarchy h;
  ObContext* ctx = h.t.ctx;
  ObGroup* g = h.mid;
  EXPECT_EQ(OB_FIND_COMMON_ANCESTOR(ctx, h.mid, h.w_mid, &g, h.w_other), h.w_base);  // siblings
  EXPECT_EQ(g, h.base);
  g = h.main;
  EXPECT_EQ(OB_FIND_COMMON_ANCESTOR(ctx, h.mid, h.w_mid, &g, h.w_main), h.w_mid);  // a class and its child
  EXPECT_EQ(g, h.mid);
  g = h.mid;
  EXPECT_EQ(OB_FIND_COMMON_ANCESTOR(ctx, h.main, h.w_main, &g, h.w_mid), h.w_base);  // the child and the class
  g = h.mid;
  EXPECT_EQ(OB_FIND_COMMON_ANCESTOR(ctx, h.mid, h.w_mid, &g, h.w_mid), h.w_base);  // itself: its parent
  g = h.main;
  EXPECT_EQ(OB_FIND_COMMON_ANCESTOR(ctx, h.main, h.lone, &g, h.w_main), OB_NO_CLASS);
}

TEST(ObAncest, SecondaryAncestorIsTheFirstLevelInAnotherGroup) {
  Hierarchy h;
  // A class of win_main whose parent is win_base directly: climbing win_main and it
  // in step, the first level where they part is win_mid's.
  uint16_t direct = h.t.declare(h.main, "direct", OB_TYPE_KIND_CLASS, h.t.external(h.main, "win_base", h.base));
  ObGroup* g = h.main;
  EXPECT_EQ(ob_sec_class_ancestor(h.t.ctx, &g, h.w_main, h.main, direct), h.w_mid);
  EXPECT_EQ(g, h.mid);
  // In step all the way to the system class: none.
  g = h.main;
  EXPECT_EQ(ob_sec_class_ancestor(h.t.ctx, &g, h.w_main, h.main, h.w_main), OB_NO_CLASS);
}

TEST(ObAncest, ChangedAncestors) {
  Hierarchy h;
  h.main->time2 = 100;
  h.base->stamp = 50;
  h.mid->stamp = 60;
  EXPECT_EQ(ob_ancestor_changed(h.t.ctx, h.main, h.w_main), 0);
  h.base->stamp = 150;
  EXPECT_EQ(ob_ancestor_changed(h.t.ctx, h.main, h.w_main), 1);
  EXPECT_EQ(ob_ancestor_changed(h.t.ctx, h.main, h.lone), 0);
  // An ancestor that does not resolve counts as changed.
  h.base->stamp = 50;
  h.main->glbsym->entries[0].group = OB_NO_GROUP;
  EXPECT_EQ(ob_ancestor_changed(h.t.ctx, h.main, h.w_main), 1);
}

TEST(ObAncest, LoopingParentChainsEndEveryWalk) {
  Hierarchy h;
  ObContext* ctx = h.t.ctx;
  // win_base's parent becomes win_other, whose parent is win_base: a loop across two groups.
  h.t.set_parent(h.base, h.w_base, h.t.external(h.base, "win_other", h.mid));
  uint16_t st = 0;
  EXPECT_EQ(OB_IS_AN_ANCESTOR(ctx, h.main, h.w_main, h.main, h.lone, &st), 0);
  ObGroup* g = h.main;
  EXPECT_EQ(OB_GET_ANCESTOR_SYSTEM_CLASS(ctx, &g, h.w_main), OB_NO_CLASS);
  g = h.main;
  EXPECT_EQ(OB_FIND_COMMON_ANCESTOR(ctx, h.main, h.lone, &g, h.w_main), OB_NO_CLASS);
  EXPECT_EQ(OB_FIND_TYPE_ANCESTOR(ctx, h.main, h.lone, h.main, h.w_main), 0);
  EXPECT_EQ(ob_ancestor_changed(ctx, h.main, h.w_main), 1);
  g = h.main;
  uint16_t c = h.w_main, n = 0;
  EXPECT_EQ(OB_TYPE_INDATTR_SEARCH(ctx, &g, &c, &n), nullptr);
  g = h.main;
  EXPECT_EQ(ob_type_ref_in_ancestors(ctx, &g, h.w_main, "nothing"), OB_NO_CLASS);
  g = h.main;
  EXPECT_EQ(ob_sec_class_ancestor(ctx, &g, h.w_main, h.main, h.w_main), OB_NO_CLASS);  // in step forever
}

TEST(ObAncest, TypeLookupAlongTheAncestors) {
  Hierarchy h;
  h.t.declare(h.base, "btn_ok", OB_TYPE_KIND_CLASS, OB_NO_CLASS, h.w_base);
  ObGroup* g = h.main;
  uint16_t found = ob_type_ref_in_ancestors(h.t.ctx, &g, h.w_main, "btn_ok");
  EXPECT_EQ(found, 0x8002);
  EXPECT_EQ(g, h.base);
  // The search stops short of the system types.
  g = h.main;
  EXPECT_EQ(ob_type_ref_in_ancestors(h.t.ctx, &g, h.w_main, "window"), 0x8000);  // win_main's own external
}

}  // namespace
