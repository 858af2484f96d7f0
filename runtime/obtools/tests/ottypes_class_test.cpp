// Type matching of class handles: classes resolved to their defining group
// before they are compared, and descendants accepted where an ancestor is
// declared.
#include <gtest/gtest.h>

#include "objmgr/tests/typedefs_fixture.h"
#include "ot/ottypes.h"

namespace {

using typedefs_fixture::Types;

// Builds two groups in which win_main inherits from win_base through an external reference of its
// own, so base_in_main and w_base are two type words for one class, while lone is given no
// ancestor. A type word has meaning only beside the group that issued it, so the tests pass the
// two together.
struct Classes {
  Types t;
  ObGroup *base, *main;
  uint16_t w_base, w_main, lone, base_in_main;
  Classes() {
    base = t.group("win_base");
    w_base = t.declare(base, "win_base");
    main = t.group("win_main");
    base_in_main = t.external(main, "win_base", base);
    w_main = t.declare(main, "win_main", OB_TYPE_KIND_CLASS, base_in_main);
    lone = t.declare(main, "lone");
  }
  ObClassHandle handle(ObGroup* g) { return OB_CLASS_HANDLE(g->id, 0); }
};

TEST(OtTypesClasses, SameTypeAfterResolution) {
  Classes c;
  ObContext* ctx = c.t.ctx;
  EXPECT_EQ(ot_same_type(ctx, c.base_in_main, c.main, c.w_base, c.base), 1);
  EXPECT_EQ(ot_same_type(ctx, c.w_main, c.main, c.w_main, c.main), 1);
  EXPECT_EQ(ot_same_type(ctx, c.w_main, c.main, c.w_base, c.base), 0);
  EXPECT_EQ(ot_same_type(ctx, 0x8033, c.main, 0x8033, c.main), 0);  // resolves in neither
  EXPECT_EQ(ot_same_type(ctx, OT_TYPE_INT, c.main, c.w_base, c.base), 0);
}

TEST(OtTypesClasses, ADescendantStandsWhereAnAncestorIsDeclared) {
  Classes c;
  ObContext* ctx = c.t.ctx;
  // The declared side comes first, its group given as a handle; the actual side follows with a
  // group pointer. Swapping the sides turns the answer to 0.
  EXPECT_EQ(ot_types_compatible(ctx, c.handle(c.base), c.w_base, c.main, c.w_main), 1);
  EXPECT_EQ(ot_types_compatible(ctx, c.handle(c.main), c.w_main, c.base, c.w_base), 0);
  EXPECT_EQ(ot_types_compatible(ctx, c.handle(c.main), c.lone, c.main, c.w_main), 0);
  EXPECT_EQ(ot_types_compatible(ctx, c.handle(c.main), c.base_in_main, c.base, c.w_base), 1);

  uint16_t distance = 7;
  // The distance counts inheritance steps, 1 from win_main up to win_base. Starting from 7 shows
  // that it is written on refusal too: the unrelated pair below leaves 0.
  EXPECT_EQ(ot_check_arg_type(ctx, c.base, c.w_base, c.main, c.w_main, &distance), 1);
  EXPECT_EQ(distance, 1);
  distance = 7;
  EXPECT_EQ(ot_check_arg_type(ctx, c.main, c.w_main, c.base, c.w_base, &distance), 0);
  EXPECT_EQ(distance, 2);  // the declared class descends from the actual one
  distance = 7;
  EXPECT_EQ(ot_check_arg_type(ctx, c.main, c.lone, c.main, c.w_main, &distance), 0);
  EXPECT_EQ(distance, 0);

  // Here 0 accepts and 2 refuses, the reverse of ot_check_arg_type, which returns 1 to accept.
  EXPECT_EQ(OT_CHECK_TYPES(ctx, c.handle(c.base), c.w_base, 0, c.main, c.w_main, 0, &distance), 0);
  EXPECT_EQ(OT_CHECK_TYPES(ctx, c.handle(c.main), c.lone, 0, c.main, c.w_main, 0, &distance), 2);
  EXPECT_EQ(OT_CHECK_TYPES(ctx, c.handle(c.base), c.w_base, 1, c.main, c.w_main, 1, &distance), 0);
}

}  // namespace
