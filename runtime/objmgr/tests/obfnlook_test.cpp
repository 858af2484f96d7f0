// The function index table: the search for the nearest class that both
// declares a function with its signature and holds its script, routines
// entered by name, the stored function-script table and its restore, and
// the exported lookups by own function number.
#include "membertest.h"

namespace {

using membertest::arg;
using membertest::Members;
using membertest::same;
using membertest::show;
using membertest::v;

// win_base: f(string) scripted, a(), b() scripted, c(); win_main: f(int)
// scripted, c() without script, d() scripted.  Positions of win_main:
// 0 f(string), 1 a, 2 b, 3 c (win_base), 4 f(int), 5 c (win_main), 6 d.
struct Hierarchy {
  ObGroup* g;
  uint16_t base, main;
};

Hierarchy make_hierarchy(Members& t) {
  Hierarchy h;
  h.g = t.group("win_main");
  h.base = t.declare(h.g, "win_base");
  h.main = t.declare(h.g, "win_main", OB_TYPE_KIND_CLASS, h.base);
  t.funcs(h.g, h.base, {{"f", {arg(OT_TYPE_STRING)}}, {"a", {}}, {"b", {}}, {"c", {}}});
  t.func_script(h.g, h.base, "f", 0);
  t.func_script(h.g, h.base, "b", 1);
  t.func_script(h.g, h.base, "c", 2);
  t.funcs(h.g, h.main, {{"f", {arg(OT_TYPE_INT)}}, {"c", {}}, {"d", {}}});
  t.func_script(h.g, h.main, "f", 0);
  t.func_script(h.g, h.main, "d", 1);
  t.rebuild(h.g, h.base);
  t.rebuild(h.g, h.main);
  return h;
}

TEST(ObFnlook, EachPositionNamesTheNearestScriptingDeclarer) {
  Members t;
  Hierarchy h = make_hierarchy(t);
  auto table = t.func_table(h.g, h.main);
  ASSERT_EQ(table.size(), 7u);
  int16_t g = h.g->id;
  ObScriptIndexEntry expect[] = {
      {0, 0, g, h.base},            // f(string): the parent's
      {0xFFFF, 0xFFFF, -1, 0xFFFF},  // a: no script anywhere
      {1, 2, g, h.base},            // b
      {2, 3, g, h.base},            // win_base's c
      {0, 0, g, h.main},            // f(int): the class's own
      {2, 3, g, h.base},            // win_main's c has no script: the parent's
      {1, 2, g, h.main},            // d
  };
  for (size_t i = 0; i < 7; ++i) EXPECT_TRUE(same(table[i], expect[i])) << i << " " << show(table[i]);
  // The spare position after the counted ones stays unset.
  EXPECT_EQ(v(t.entry(h.g, h.main)->func_index[7].routine_id), OB_NO_INDEX);

  // Own function k is position 4 + k; answered only when it names the class.
  EXPECT_EQ(OB_GET_FUNCID_FROM_INDEX(t.ctx, h.main, g, 0), 0);
  EXPECT_EQ(OB_GET_FUNCID_FROM_INDEX(t.ctx, h.main, g, 1), OB_NO_INDEX);
  EXPECT_EQ(OB_GET_FUNCID_FROM_INDEX(t.ctx, h.main, g, 2), 1);
  EXPECT_EQ(OB_GET_FUNCID_FROM_INDEX(t.ctx, h.main, g, 3), OB_NO_INDEX);
  EXPECT_EQ(OB_GET_INDEX_FROM_FUNCID(t.ctx, h.main, g, 1), 2);
  EXPECT_EQ(OB_GET_INDEX_FROM_FUNCID(t.ctx, h.main, g, 2), OB_NO_INDEX);
  EXPECT_EQ(OB_HAS_FUNC_SCRIPTS(t.ctx, h.main, g), 1);
  EXPECT_EQ(OB_HAS_FUNC_SCRIPTS(t.ctx, h.main, -1), 0);

  // Script index to declaration, in the defining class.
  ObGroup* rg = h.g;
  uint16_t rc = h.main;
  EXPECT_EQ(ob_resolve_func_script(&rc, 5, t.ctx, &rg), 3);
  EXPECT_EQ(rc, h.base);
  rc = h.main;
  ObFuncListEntry* fe = OB_GET_TYPEFUNC(t.ctx, &rg, &rc, 4);
  ASSERT_NE(fe, nullptr);
  EXPECT_EQ(v(fe->decl), &t.entry(h.g, h.main)->funcs[0]);
  rc = h.main;
  EXPECT_EQ(ob_resolve_func_script(&rc, 1, t.ctx, &rg), OB_NO_INDEX);
  EXPECT_EQ(ob_resolve_func_script(&rc, 7, t.ctx, &rg), OB_NO_INDEX);
}

TEST(ObFnlook, OwnNumbersOfAClassWithThreeInheritedAndTwoOwn) {
  Members t;
  ObGroup* g = t.group("win_main");
  uint16_t base = t.declare(g, "win_base");
  uint16_t main = t.declare(g, "win_main", OB_TYPE_KIND_CLASS, base);
  t.funcs(g, base, {{"p", {}}, {"q", {}}, {"r", {}}});
  t.funcs(g, main, {{"p", {arg(OT_TYPE_INT)}}, {"s", {}}});
  t.func_script(g, base, "p", 3);  // the parent's p() is scripted, p(int) is not
  t.rebuild(g, main);
  EXPECT_EQ(t.word(g, main, OB_BODY_FUNC_INDEX), 5);
  EXPECT_EQ(v(t.entry(g, main)->func_index[3].symbol), OB_NO_INDEX);
  EXPECT_EQ(OB_GET_FUNCID_FROM_INDEX(t.ctx, main, g->id, 0), OB_NO_INDEX);
  // Now position 3 names an ancestor: still no answer for the class.
  t.funcs(g, main, {{"p", {}}, {"s", {}}});
  t.rebuild(g, main);
  EXPECT_EQ(v(t.entry(g, main)->func_index[3].class_id), base);
  EXPECT_EQ(OB_GET_FUNCID_FROM_INDEX(t.ctx, main, g->id, 0), OB_NO_INDEX);
  t.func_script(g, main, "p", 9);
  t.rebuild(g, main);
  EXPECT_EQ(OB_GET_FUNCID_FROM_INDEX(t.ctx, main, g->id, 0), 9);
  // A failed build leaves count 0 while the class has own declarations.
  t.set_parent(g, main, 0x8000 | 40);
  EXPECT_EQ(ob_build_func_index_table(t.ctx, g, t.entry(g, main)), 0);
  EXPECT_EQ(t.word(g, main, OB_BODY_FUNC_INDEX), 0);
  EXPECT_EQ(OB_GET_INDEX_FROM_FUNCID(t.ctx, main, g->id, 9), OB_NO_INDEX);
  EXPECT_EQ(OB_GET_FUNCID_FROM_INDEX(t.ctx, main, g->id, 0), OB_NO_INDEX);
  EXPECT_EQ(OB_HAS_FUNC_SCRIPTS(t.ctx, main, g->id), 0);
}

TEST(ObFnlook, EnteringRoutinesByName) {
  Members t;
  Hierarchy h = make_hierarchy(t);
  ObClassEntry* e = t.entry(h.g, h.main);
  // d is the class's own function 2.
  EXPECT_EQ(ob_set_func_index_entry(t.ctx, h.g, e, "d", 7), 6);
  EXPECT_EQ(v(e->func_index[6].routine_id), 7);
  EXPECT_EQ(v(e->func_index[6].symbol), 2);
  EXPECT_EQ(t.word(h.g, h.main, OB_BODY_CUR_FUNC), 2);
  // A name that no class declares goes to the spare position.
  EXPECT_EQ(ob_set_func_index_entry(t.ctx, h.g, e, "nowhere", 8), 7);
  EXPECT_EQ(v(e->func_index[7].routine_id), 8);
  EXPECT_EQ(v(e->func_index[7].symbol), 3);
  EXPECT_EQ(t.word(h.g, h.main, OB_BODY_CUR_FUNC), 3);
  // On demand the table is made with one spare position.
  KVSTG_FREE(t.storage, e->func_index);
  e->func_index = nullptr;
  EXPECT_EQ(ob_set_func_index_entry(t.ctx, h.g, e, "nowhere", 8), 7);
  EXPECT_EQ(v(e->func_index[0].routine_id), OB_NO_INDEX);
}

TEST(ObFnlook, StoredTableRestoresTheFullBuild) {
  Members t;
  ObGroup* a = t.group("win_base");
  uint16_t base = t.declare(a, "win_base");
  t.publish(a, "win_base", base);
  t.funcs(a, base, {{"f", {arg(OT_TYPE_STRING)}, OT_TYPE_INT, 0, 0, 0}, {"a", {}}});
  t.func_script(a, base, "f", 4);
  ObGroup* b = t.group("win_main");
  uint16_t ext = t.external(b, "win_base", a);
  uint16_t main = t.declare(b, "win_main", OB_TYPE_KIND_CLASS, ext);
  // A declaration names its script by the routine symbol (here 0, the
  // first symbol of the class's routine names).
  t.funcs(b, main, {{"g", {}, OT_TYPE_INT, 0, 0, 0}});
  EXPECT_EQ(t.func_script(b, main, "g", 5), 0);
  t.rebuild(b, main);
  std::vector<ObScriptIndexEntry> full = t.func_table(b, main);
  ASSERT_EQ(full.size(), 3u);
  EXPECT_EQ(v(full[0].group), a->id);
  ObClassEntry* e = t.entry(b, main);
  ObStoredFuncScript* stored = ob_make_func_script_table(t.ctx, b, e);
  e = t.entry(b, main);
  EXPECT_EQ(v(stored[0].class_id), ext);
  EXPECT_EQ(v(stored[0].func_id), 0);
  // The unscripted position is stored all ones, never left as it was.
  EXPECT_EQ(v(stored[1].func_id), 0xFFFF);
  EXPECT_EQ(v(stored[1].class_id), 0xFFFF);
  EXPECT_EQ(v(stored[2].class_id), main);
  e->stored_funcs = stored;
  EXPECT_EQ(ob_restore_func_index_table(t.ctx, b, e), 1);
  EXPECT_EQ(v(e->stored_funcs), nullptr);
  std::vector<ObScriptIndexEntry> back = t.func_table(b, main);
  for (size_t i = 0; i < full.size(); ++i) EXPECT_TRUE(same(full[i], back[i])) << i << " " << show(back[i]);
  EXPECT_EQ(ob_restore_func_index_table(t.ctx, b, e), 1);  // nothing attached: nothing done
}

}  // namespace
