// The ordered compile list over stored libraries (dependencies first, each
// object once, also in a cycle), the hierarchy list (ancestors first, a
// cycle ends), and the validation of classes (codes 8 and 9).
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "grouptest.h"
#include "ob/obclass.h"
#include "ob/obcmplst.h"
#include "ob/obglbsym.h"
#include "ob/obgrpio.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"

namespace {

template <typename T>
T v(T x) {
  return x;
}

struct Libs {
  grouptest::Context c;
  kvtest::TempDir dir;
  std::string one = dir.file("one.kvl"), two = dir.file("two.kvl");
  ObContext* ctx = c.ctx;
  Libs() {
    grouptest::make_library(ctx, one, {});
    grouptest::make_library(ctx, two, {});
    c.set_liblist({one, two});
  }
  ObGroup* rec(int16_t id) { return ob_group_by_id(ctx, id); }
  // A new object with a class of its own name, declared as a global class.
  int16_t object(const std::string& lib, const char* name, uint16_t sysclass) {
    int16_t id = OB_GROUP_DECLARE(ctx, lib.c_str(), name, sysclass);
    EXPECT_NE(id, OB_NO_GROUP) << name;
    ObGroup* g = rec(id);
    uint16_t status = 9;
    uint16_t cls = OB_TYPE_DECLARE(ctx, g, name, 2, OB_TYPE_KIND_CLASS, OB_NO_CLASS, OB_NO_CLASS, &status);
    OB_ADD_GLBSYM_CLASS(ctx, g, name, 1, 0, g->id, cls, sysclass);
    return id;
  }
  // The object uses class `name` at a level (0: derives from it); bit 10
  // marks the ancestor.
  void uses(int16_t id, const char* name, uint16_t level, bool ancestor = false) {
    ObGroup* g = rec(id);
    uint16_t i = OB_ADD_GLBSYM_CLASS(ctx, g, name, 0, level, OB_NO_GROUP, OB_NO_CLASS, OB_NO_CLASS);
    ASSERT_NE(i, OB_NO_INDEX);
    if (ancestor) g->glbsym->entries[i].flags |= 0x0400u;
  }
  void save(int16_t id, const std::string& lib, uint32_t stamp, uint32_t compiled) {
    ASSERT_EQ(OB_GROUP_SAVE(ctx, id, lib.c_str(), 0), 1);
    // The stamps as they stand in the stored header.
    ObGroup* g = rec(id);
    g->stamp = stamp;
    g->time2 = compiled;
    g->id = id;
    ASSERT_EQ(ob_open_lib_for_write(ctx, lib.c_str()), 0);
    ObGroupEntry e = ctx->group_table[id];
    ASSERT_EQ(ob_open_entry_for_write(ctx, e.name, 0), 0);
    ASSERT_EQ(ob_group_write(ctx, g), 0);
    ob_close_entry(ctx);
    ob_close_lib(ctx);
  }
  // The list as "library-letter:source entry" items (1 or 2 for the library).
  std::vector<std::string> compile_list() {
    uint16_t n = 99;
    ObCmpListItem* items = OB_BUILD_ORDERED_COMPILE_LIST(ctx, &n);
    std::vector<std::string> r;
    for (uint16_t i = 0; i < n; ++i)
      r.push_back(std::string(items[i].library == one ? "1:" : "2:") + items[i].source_entry);
    if (!n) {
      EXPECT_EQ(items, nullptr);
    }
    OB_FREE_ORDERED_COMPILE_LIST(ctx, items, n);
    return r;
  }
  // Every group leaves memory, as between two tool calls.
  void unload() { OB_CLEAR_UNLOCKED_GROUPS(ctx); }
};

TEST(ObCompileList, DependenciesComeFirstAndEachObjectOnce) {
  Libs t;
  // win_main (library 1) derives from uobj_base (library 2), which was saved
  // after win_main was compiled; win_child derives from win_main; win_other uses
  // (level 1) uobj_base; win_ok depends on nothing newer.
  int16_t main = t.object(t.one, "win_main", OB_SYSCLS_WINDOW);
  int16_t child = t.object(t.one, "win_child", OB_SYSCLS_WINDOW);
  int16_t other = t.object(t.one, "win_other", OB_SYSCLS_WINDOW);
  int16_t ok = t.object(t.one, "win_ok", OB_SYSCLS_WINDOW);
  int16_t base = t.object(t.two, "uobj_base", OB_SYSCLS_USEROBJECT);
  t.uses(child, "win_main", 0);
  t.uses(main, "uobj_base", 0);
  t.uses(other, "uobj_base", 1);
  t.uses(ok, "win_ok2", 1);
  t.save(base, t.two, 500, 400);
  t.save(main, t.one, 300, 300);
  t.save(child, t.one, 300, 300);
  t.save(other, t.one, 300, 300);
  t.save(ok, t.one, 300, 300);
  // A grid source of library 2, and one never-compiled object there.
  ASSERT_EQ(ob_open_lib_for_write(t.ctx, t.two.c_str()), 0);
  ASSERT_EQ(ob_open_entry_for_write(t.ctx, "gobj_grid.srv", 0), 0);
  ob_close_entry(t.ctx);
  ASSERT_EQ(ob_open_entry_for_write(t.ctx, "uobj_new.udo", 0), 0);
  uint16_t prefix[4] = {1, 0, 0, 0};
  ASSERT_EQ(ob_write(t.ctx, prefix, 8), 0);
  ob_close_entry(t.ctx);
  ob_close_lib(t.ctx);
  t.unload();
  std::vector<std::string> list = t.compile_list();
  // Library 1 is walked in name order: win_child first, which pulls in win_main.
  EXPECT_EQ(list, (std::vector<std::string>{"1:win_main.srw", "1:win_child.srw", "1:win_other.srw", "2:uobj_new.sru",
                                            "2:gobj_grid.srv"}));
  EXPECT_EQ(v(t.ctx->mode), OB_MODE_DEVELOP);
}

// Runs coreutils tsort on "a b" edge lines; true when it finds no cycle.
bool tsort_acyclic(const kvtest::TempDir& dir, const std::vector<std::pair<std::string, std::string>>& edges) {
  std::string path = dir.file("edges.txt");
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  for (auto& e : edges) fprintf(f, "%s %s\n", e.first.c_str(), e.second.c_str());
  fclose(f);
  std::string cmd = "tsort " + path + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

TEST(ObCompileList, EveryDependencyEdgeIsHonouredOnAGeneratedGraph) {
  Libs t;
  constexpr int kObjects = 14;
  unsigned seed = 12345;
  auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  // Object k depends on earlier-ranked objects; names are shuffled against
  // the ranks so that the library walk meets dependants first.
  std::vector<int> rank(kObjects);
  for (int i = 0; i < kObjects; ++i) rank[i] = i;
  for (int i = kObjects - 1; i > 0; --i) std::swap(rank[i], rank[next() % (i + 1)]);
  std::vector<std::string> names(kObjects);
  std::vector<int16_t> ids(kObjects);
  std::vector<std::string> lib(kObjects);
  for (int i = 0; i < kObjects; ++i) {
    char n[16];
    snprintf(n, sizeof n, "win_o%02d", rank[i]);
    names[i] = n;
    lib[i] = next() % 2 ? t.one : t.two;
    ids[i] = t.object(lib[i], n, OB_SYSCLS_WINDOW);
  }
  std::vector<std::pair<std::string, std::string>> edges;
  for (int i = 1; i < kObjects; ++i)
    for (int j = 0; j < i; ++j)
      if (next() % 3 == 0) {
        t.uses(ids[i], names[j].c_str(), 0);
        edges.push_back({names[j], names[i]});
      }
  for (int i = 0; i < kObjects; ++i) t.save(ids[i], lib[i], 100 + next() % 100, 100 + next() % 100);
  t.unload();
  ASSERT_TRUE(tsort_acyclic(t.dir, edges));
  std::vector<std::string> list = t.compile_list();
  ASSERT_FALSE(list.empty());
  std::map<std::string, size_t> at;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string stem = list[i].substr(2, list[i].find('.') - 2);
    EXPECT_TRUE(at.emplace(stem, i).second) << "listed twice: " << stem;
  }
  size_t checked = 0;
  for (auto& e : edges)
    if (at.count(e.first) && at.count(e.second)) {
      ++checked;
      EXPECT_LT(at[e.first], at[e.second]) << e.first << " before " << e.second;
    }
  EXPECT_GT(checked, 0u);  // the graph has listed dependencies to check
}

TEST(ObCompileList, ANewerDependencyIsNotMaskedByALaterCurrentOne) {
  Libs t;
  int16_t x = t.object(t.one, "win_x", OB_SYSCLS_WINDOW);
  int16_t newer = t.object(t.two, "uobj_newer", OB_SYSCLS_USEROBJECT);
  int16_t current = t.object(t.two, "uobj_current", OB_SYSCLS_USEROBJECT);
  t.uses(x, "uobj_newer", 0);
  t.uses(x, "uobj_current", 0);  // checked last, and older than win_x's compilation
  t.save(x, t.one, 300, 300);
  t.save(newer, t.two, 400, 400);
  t.save(current, t.two, 200, 200);
  t.unload();
  EXPECT_EQ(t.compile_list(), (std::vector<std::string>{"1:win_x.srw"}));
}

TEST(ObCompileList, CyclesEndWithEachObjectListedOnce) {
  Libs t;
  int16_t a = t.object(t.one, "win_a", OB_SYSCLS_WINDOW);
  int16_t b = t.object(t.one, "win_b", OB_SYSCLS_WINDOW);
  int16_t c = t.object(t.two, "win_c", OB_SYSCLS_WINDOW);
  t.uses(a, "win_b", 0);
  t.uses(b, "win_c", 0);
  t.uses(c, "win_a", 0);
  t.save(a, t.one, 900, 100);
  t.save(b, t.one, 900, 100);
  t.save(c, t.two, 900, 100);
  t.unload();
  std::vector<std::string> list = t.compile_list();
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{"1:win_a.srw", "1:win_b.srw", "2:win_c.srw"}));
}

TEST(ObCompileList, NothingToCompileGivesNull) {
  Libs t;
  int16_t a = t.object(t.one, "win_a", OB_SYSCLS_WINDOW);
  t.save(a, t.one, 100, 200);
  t.unload();
  EXPECT_TRUE(t.compile_list().empty());
}

TEST(ObHierarchyList, AncestorsComeFirstAndCyclesEnd) {
  Libs t;
  int16_t child = t.object(t.one, "win_child", OB_SYSCLS_WINDOW);
  int16_t main = t.object(t.two, "win_main", OB_SYSCLS_WINDOW);
  int16_t menu = t.object(t.one, "menu_menu", OB_SYSCLS_MENU);
  t.uses(child, "win_main", 0, true);
  t.uses(main, "window", 0, true);  // a system class: no item
  for (int16_t id : {child, menu}) t.save(id, t.one, 1, 1);
  t.save(main, t.two, 1, 1);
  t.unload();
  uint16_t n = 0;
  ObHierListItem* items = OB_BUILD_HIERARCHY_LIST(t.ctx, &n, OB_SYSCLS_WINDOW);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(items[0].name, "win_main");
  EXPECT_EQ(v(items[0].parent), -1);
  EXPECT_STREQ(items[1].name, "win_child");
  EXPECT_EQ(v(items[1].parent), 0);
  EXPECT_NE(v(items[1].class_id), OB_NO_CLASS);
  OB_FREE_HIERARCHY_LIST(t.ctx, items, n);
  items = OB_BUILD_HIERARCHY_LIST(t.ctx, &n, OB_SYSCLS_MENU);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(items[0].name, "menu_menu");
  OB_FREE_HIERARCHY_LIST(t.ctx, items, n);
}

TEST(ObHierarchyList, CyclicInheritanceEndsWithEveryObjectOnce) {
  Libs t;
  int16_t a = t.object(t.one, "win_a", OB_SYSCLS_WINDOW);
  int16_t b = t.object(t.one, "win_b", OB_SYSCLS_WINDOW);
  t.uses(a, "win_b", 0, true);
  t.uses(b, "win_a", 0, true);
  t.save(a, t.one, 1, 1);
  t.save(b, t.one, 1, 1);
  t.unload();
  uint16_t n = 0;
  ObHierListItem* items = OB_BUILD_HIERARCHY_LIST(t.ctx, &n, OB_SYSCLS_WINDOW);
  ASSERT_EQ(n, 2);
  // win_a is walked first: win_b is added as its ancestor, and win_b's own
  // ancestor (win_a, still being added) closes the cycle with -1.
  EXPECT_STREQ(items[0].name, "win_b");
  EXPECT_EQ(v(items[0].parent), -1);
  EXPECT_STREQ(items[1].name, "win_a");
  EXPECT_EQ(v(items[1].parent), 0);
  OB_FREE_HIERARCHY_LIST(t.ctx, items, n);
}

}  // namespace

#include "ob/obappl.h"
#include "typedefs_fixture.h"

namespace {

// A window win_main inherited from win_base (another object), each with a
// control cb_1; the system classes window and commandbutton.
struct Chain : typedefs_fixture::Types {
  ObGroup* sys = system_group();
  uint16_t window = declare(sys, "window");
  uint16_t button = declare(sys, "commandbutton");
  ObGroup* base = group("win_base");
  uint16_t w_base = declare(base, "win_base", OB_TYPE_KIND_CLASS, external(base, "window", sys));
  uint16_t base_cb = declare(base, "cb_1", OB_TYPE_KIND_CLASS, external(base, "commandbutton", sys), w_base);
  ObGroup* main = group("win_main");
  uint16_t w_main = declare(main, "win_main", OB_TYPE_KIND_CLASS, external(main, "win_base", base));
  uint16_t main_cb = declare(main, "cb_1", OB_TYPE_KIND_CLASS, external(main, "commandbutton", sys), w_main);
  std::vector<std::string> validate(uint16_t* count_out = nullptr) {
    uint16_t n = 99;
    ObClassProblem* p = OB_VALIDATE_CLASS(ctx, OB_CLASS_HANDLE(main->id, w_main), &n);
    if (count_out) *count_out = n;
    std::vector<std::string> r;
    for (uint16_t i = 0; i < n; ++i)
      r.push_back(std::to_string(p[i].code) + " " + (p[i].object ? p[i].object : "-") + " " +
                  (p[i].ancestor ? p[i].ancestor : "-") + " " + (p[i].class_name ? p[i].class_name : "-"));
    if (p) KVSTG_FREE(storage, p);
    return r;
  }
  bool validated(ObGroup* g) { return ctx->group_table[g->id].validated != 0; }
};

TEST(ObValidateClass, AControlDeclaredAgainInANewerAncestorIsAConflict) {
  Chain t;
  t.base->stamp = 500;
  t.main->time2 = 100;  // win_base was saved after win_main was compiled
  EXPECT_EQ(t.validate(), (std::vector<std::string>{"9 win_main win_base cb_1"}));
  EXPECT_FALSE(t.validated(t.main));
  EXPECT_TRUE(t.validated(t.base));  // the ancestor's own classes are sound
}

TEST(ObValidateClass, ASoundChainIsValidatedOnce) {
  Chain t;
  t.base->stamp = 100;
  t.main->time2 = 500;
  uint16_t n = 99;
  EXPECT_TRUE(t.validate(&n).empty());
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(t.validated(t.main));
  // The second time the validated mark answers at once.
  EXPECT_TRUE(t.validate(&n).empty());
  EXPECT_EQ(n, 0);
}

TEST(ObValidateClass, AMissingClassOnTheChainIsCode8) {
  Chain t;
  t.base->stamp = 100;
  t.main->time2 = 500;
  t.set_parent(t.base, t.w_base, OB_NO_CLASS);  // win_base lost its parent
  // The window's chain, and the control's, whose walk goes on from the
  // window's ancestor.
  EXPECT_EQ(t.validate(), (std::vector<std::string>{"8 win_main win_base win_main", "8 win_main win_base cb_1"}));
  EXPECT_FALSE(t.validated(t.main));
}

TEST(ObValidateClass, TheOrphanedClassesAreTheClassesOfTheMissingChains) {
  Chain t;
  t.base->stamp = 100;
  t.main->time2 = 500;
  uint16_t n = 99;
  EXPECT_EQ(OB_GET_ORPHANED_CLASSES(t.ctx, t.main->id, &n), nullptr);  // a sound chain
  EXPECT_EQ(n, 0);
  t.ctx->group_table[t.main->id].validated = 0;
  t.set_parent(t.base, t.w_base, OB_NO_CLASS);
  ObClassHandle* h = OB_GET_ORPHANED_CLASSES(t.ctx, t.main->id, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(h[0], OB_CLASS_HANDLE(t.main->id, t.w_main));
  EXPECT_EQ(h[1], OB_CLASS_HANDLE(t.main->id, t.main_cb));
  KVSTG_FREE(t.storage, h);
}

TEST(ObValidateClass, CyclicInheritanceIsCode8AndEnds) {
  Chain t;
  t.base->stamp = t.main->stamp = 100;
  t.base->time2 = t.main->time2 = 500;
  uint16_t back = t.external(t.base, "win_main", t.main);
  t.set_parent(t.base, t.w_base, back);  // win_base now inherits from win_main
  std::vector<std::string> problems = t.validate();
  ASSERT_FALSE(problems.empty());
  for (const std::string& p : problems) EXPECT_EQ(p.substr(0, 2), "8 ") << p;
  EXPECT_FALSE(t.validated(t.main));
}

}  // namespace
