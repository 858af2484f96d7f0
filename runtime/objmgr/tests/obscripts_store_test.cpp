// Script index tables through a library: the stored event- and
// function-script tables and the function declarations written with the
// typedef section, read back into another group, and restored there to the
// tables that a full build gives.
#include "grouptest.h"
#include "membertest.h"
#include "ob/obio.h"

namespace {

using membertest::arg;
using membertest::Members;
using membertest::same;
using membertest::show;
using membertest::v;

// Group g is built in full and written out. Group r gets its types only from the read, so each
// class of r can be restored first, then rebuilt in place, and the two results compared.
TEST(ObScriptStore, RestoredTablesEqualTheFullBuildsAfterAReadBack) {
  kvtest::TempDir dir;
  std::string lib = dir.file("objs.kvl");
  Members t;
  grouptest::make_library(t.ctx, lib, {});

  ObGroup* g = t.group("win_main");
  uint16_t base = t.declare(g, "win_base");
  uint16_t main = t.declare(g, "win_main", OB_TYPE_KIND_CLASS, base);
  t.events(g, base, {{"e1", 1}, {"e2", 2}});
  t.events(g, main, {{"e3", 3}});
  t.event_script(g, base, "e1", 0);
  t.event_script(g, main, "create", 0);
  t.event_script(g, main, "e3", 1);
  // The returned values go into the declarations below as their last field, which ties a declared
  // function to its script; "u" is declared without one.
  uint16_t bf = t.func_script(g, base, "f", 0);
  uint16_t mf = t.func_script(g, main, "f", 0);
  uint16_t md = t.func_script(g, main, "d", 1);
  t.funcs(g, base, {{"f", {arg(OT_TYPE_STRING)}, OT_TYPE_INT, 0, 0, bf}, {"u", {}}});
  t.funcs(g, main, {{"f", {arg(OT_TYPE_INT)}, OT_TYPE_INT, 0, 0, mf}, {"d", {}, OT_TYPE_INT, 0, 0, md}});
  t.rebuild(g, base);
  t.rebuild(g, main);
  // Both stored tables must hang on the class entry before the write, which is handed only the
  // typedef record and the group.
  for (uint16_t c : {base, main}) {
    ObClassEntry* e = t.entry(g, c);
    e->stored_events = ob_make_event_script_table(t.ctx, e, g);
    e->stored_funcs = ob_make_func_script_table(t.ctx, g, e);
  }

  ASSERT_EQ(ob_open_lib_for_write(t.ctx, lib.c_str()), 0);
  ASSERT_EQ(ob_open_entry_for_write(t.ctx, "obj.win", 0), 0);
  ASSERT_EQ(ob_typedef_write(t.ctx, g->typedef_rec, g), 0);
  ob_close_entry(t.ctx);
  ob_close_lib(t.ctx);

  ObGroup* r = t.group("win_main");
  // With the record cleared, any type found in r later can only come from the read.
  r->typedef_rec = nullptr;
  ASSERT_EQ(ob_open_lib_for_read(t.ctx, lib.c_str()), 0);
  ASSERT_EQ(ob_open_entry_for_read(t.ctx, "obj.win"), 0);
  ASSERT_NE(ob_typedef_read(t.ctx, 10, r, r->pool), nullptr);
  ob_close_entry(t.ctx);
  ob_close_lib(t.ctx);

  // The ids were handed out in g, so using them on r also requires that the read keeps class ids.
  for (uint16_t c : {base, main}) {
    ObClassEntry* e = t.entry(r, c);
    ASSERT_NE(v(e), nullptr);
    // Each class declares two functions of its own, and this count bounds the memcmp of two
    // declarations below.
    ASSERT_EQ(t.word(r, c, OB_BODY_OWN_FUNCS), 2);
    EXPECT_EQ(memcmp(e->funcs, t.entry(g, c)->funcs, 2 * sizeof(ObFuncDecl)), 0);
    ASSERT_NE(v(e->stored_funcs), nullptr);
    EXPECT_EQ(ob_restore_event_index_table(t.ctx, r, e, e->stored_events), 1);
    EXPECT_EQ(ob_restore_func_index_table(t.ctx, r, e), 1);
    // These are copies by value, taken before the rebuild replaces the restored tables in r.
    std::vector<ObScriptIndexEntry> events = t.event_table(r, c), funcs = t.func_table(r, c);
    t.rebuild(r, c);
    std::vector<ObScriptIndexEntry> full_events = t.event_table(r, c), full_funcs = t.func_table(r, c);
    // Equal sizes are asserted first because the loops below index both vectors by the length of
    // the restored one.
    ASSERT_EQ(events.size(), full_events.size());
    ASSERT_EQ(funcs.size(), full_funcs.size());
    for (size_t i = 0; i < events.size(); ++i)
      EXPECT_TRUE(same(events[i], full_events[i])) << c << " event " << i << " " << show(events[i]);
    for (size_t i = 0; i < funcs.size(); ++i)
      EXPECT_TRUE(same(funcs[i], full_funcs[i])) << c << " function " << i << " " << show(funcs[i]);
  }
  // What was scripted in the original is scripted in the copy.
  EXPECT_EQ(OB_GET_ROUTID_FROM_INDEX(t.ctx, main, r->id, 0), 0x8000);
  EXPECT_EQ(OB_GET_INDEX_FROM_ROUTID(t.ctx, main, r->id, 0x8001), 2);
  EXPECT_EQ(OB_GET_FUNCID_FROM_INDEX(t.ctx, main, r->id, 1), 1);
  // Slot 0 of main's function table still belongs to base, although main declares its own "f":
  // that one takes an int, base's takes a string.
  EXPECT_EQ(v(t.entry(r, main)->func_index[0].class_id), base);
}

}  // namespace
