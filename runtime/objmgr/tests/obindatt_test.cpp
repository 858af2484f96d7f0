// Indirect-attribute tables found along the ancestors, and the name order
// of the field sort comparison.
#include <gtest/gtest.h>

#include "ob/obfldsrt.h"
#include "ob/obindatt.h"
#include "typedefs_fixture.h"

namespace {

using typedefs_fixture::Types;

TEST(ObIndatt, TheNearestTableAlongTheAncestors) {
  Types t;
  ObGroup* base = t.group("win_base");
  uint16_t wb = t.declare(base, "win_base");
  ObGroup* g = t.group("win_main");
  uint16_t wm = t.declare(g, "win_main", OB_TYPE_KIND_CLASS, t.external(g, "win_base", base));
  void* table = KVSTG_ALLOC(t.storage, 24, base->pool);
  OB_TYPE_DECL_INDATTR_FUNCS(t.ctx, base, wb, table, 2);
  ObGroup* at = g;
  uint16_t c = wm, n = 0;
  EXPECT_EQ(OB_TYPE_INDATTR_SEARCH(t.ctx, &at, &c, &n), table);
  EXPECT_EQ(at, base);
  EXPECT_EQ(c, wb);
  EXPECT_EQ(n, 2);
  // A table of count 0 counts as none: the search goes on to the parent.
  OB_TYPE_DECL_INDATTR_FUNCS(t.ctx, g, wm, KVSTG_ALLOC(t.storage, 12, g->pool), 0);
  at = g;
  c = wm;
  EXPECT_EQ(OB_TYPE_INDATTR_SEARCH(t.ctx, &at, &c, &n), table);
  // No table anywhere: null, count untouched.
  uint16_t lone = t.declare(g, "lone");
  at = g;
  c = lone;
  n = 77;
  EXPECT_EQ(OB_TYPE_INDATTR_SEARCH(t.ctx, &at, &c, &n), nullptr);
  EXPECT_EQ(n, 77);
  OB_TYPE_DECL_INDATTR_FUNCS(t.ctx, g, 0x8055, table, 1);  // no class: ignored
}

TEST(ObFldsrt, NamesCompareByteByByte) {
  Types t;
  ObConstPool* pool = ob_init_conpool(t.ctx, 50, t.ctx->temp_pool);
  auto add = [&](const char* s) {
    return (uint16_t)OB_ADD_CONST_DATA(t.ctx, pool, s, 0, 1, (uint32_t)strlen(s) + 1);
  };
  uint16_t abc = add("abc"), abd = add("abd"), ab = add("ab"), abc2 = add("abc"), upper = add("Zeta"),
           high = add("\xE9t\xE9");
  ob_set_sort_pool(pool);
  struct { uint16_t a, b; int16_t want; } cases[] = {
      {abc, abd, -1}, {abd, abc, 1}, {ab, abc, -1}, {abc, ab, 1}, {abc, abc2, 0},
      {upper, abc, -1},  // upper case sorts before lower case
      {abc, high, -1},   // bytes compare unsigned
  };
  for (auto& c : cases) EXPECT_EQ(OB_FIELD_SORT_COMPARE(&c.a, &c.b), c.want) << c.a << " " << c.b;
  ob_set_sort_pool(nullptr);
  ob_del_conpool(t.ctx, pool);
}

}  // namespace
