// The event index table: full builds over the ancestors, entries set on
// demand, the stored event-script table and its restore, and the exported
// lookups by event number.
#include "membertest.h"

namespace {

using membertest::Members;
using membertest::same;
using membertest::show;
using membertest::v;

TEST(ObEvlook, AClassWithoutEventsHasCreateAndDestroyOnly) {
  Members t;
  ObGroup* g = t.group("win_main");
  uint16_t c = t.declare(g, "win_main");
  EXPECT_EQ(t.word(g, c, OB_BODY_EVENT_INDEX), 2);
  for (auto& e : t.event_table(g, c)) EXPECT_TRUE(same(e, ObScriptIndexEntry{0xFFFF, 0xFFFF, -1, 0xFFFF}));
  EXPECT_EQ(OB_GET_ROUTID_FROM_INDEX(t.ctx, c, g->id, 0), OB_NO_INDEX);
  EXPECT_EQ(OB_GET_EVTID_FROM_INDEX(t.ctx, 0x1234, 77, 5), 7);
  // Scripts for create and destroy only: no script counts for the test.
  t.event_script(g, c, "create", 0);
  t.event_script(g, c, "destroy", 1);
  EXPECT_EQ(v(t.entry(g, c)->event_index[0].routine_id), 0x8000);
  EXPECT_EQ(v(t.entry(g, c)->event_index[1].routine_id), 0x8001);
  EXPECT_EQ(OB_HAS_SCRIPTS(t.ctx, c, g->id), 0);
  EXPECT_EQ(OB_HAS_SCRIPTS(t.ctx, c, -1), 0);
}

// win_base (e1, e2) <- win_main (e3): the parent scripts e1, the child e3.
struct Scripted {
  ObGroup* g;
  uint16_t base, main;
};

Scripted make_scripted(Members& t, bool child_scripts = true) {
  Scripted s;
  s.g = t.group("win_main");
  s.base = t.declare(s.g, "win_base");
  s.main = t.declare(s.g, "win_main", OB_TYPE_KIND_CLASS, s.base);
  t.events(s.g, s.base, {{"e1", 1}, {"e2", 2}});
  t.events(s.g, s.main, {{"e3", 3}});
  t.event_script(s.g, s.base, "e1", 4);
  if (child_scripts) t.event_script(s.g, s.main, "e3", 6);
  t.rebuild(s.g, s.main);
  return s;
}

TEST(ObEvlook, AnEventScriptedInTheParentNamesTheParent) {
  Members t;
  Scripted s = make_scripted(t);
  auto table = t.event_table(s.g, s.main);
  ASSERT_EQ(table.size(), 5u);
  ObClassEntry* base = t.entry(s.g, s.base);
  EXPECT_TRUE(same(table[2], ObScriptIndexEntry{0x8004, ob_find_event_script(t.ctx, base, "e1"), s.g->id, s.base}))
      << show(table[2]);
  EXPECT_EQ(v(table[3].routine_id), OB_NO_INDEX);
  EXPECT_EQ(v(table[4].routine_id), 0x8006);
  EXPECT_EQ(v(table[4].class_id), s.main);
  // Number n is position n + 2; a parent's script counts for the routine id
  // but not for the routine-to-number lookup of the child.
  EXPECT_EQ(OB_GET_ROUTID_FROM_INDEX(t.ctx, s.main, s.g->id, 0), 0x8004);
  EXPECT_EQ(OB_GET_ROUTID_FROM_INDEX(t.ctx, s.main, s.g->id, 1), OB_NO_INDEX);
  EXPECT_EQ(OB_GET_ROUTID_FROM_INDEX(t.ctx, s.main, s.g->id, 3), OB_NO_INDEX);
  EXPECT_EQ(OB_GET_INDEX_FROM_ROUTID(t.ctx, s.main, s.g->id, 0x8004), OB_NO_INDEX);
  EXPECT_EQ(OB_GET_INDEX_FROM_ROUTID(t.ctx, s.main, s.g->id, 0x8006), 2);
  EXPECT_EQ(OB_GET_INDEX_FROM_ROUTID(t.ctx, s.base, s.g->id, 0x8004), 0);
  EXPECT_EQ(OB_HAS_SCRIPTS(t.ctx, s.main, s.g->id), 1);
}

TEST(ObEvlook, AChildWithoutScriptsAnswersNothing) {
  Members t;
  Scripted s = make_scripted(t, false);
  EXPECT_EQ(t.word(s.g, s.main, OB_BODY_EVENT_SCRIPTS), 0);
  for (uint16_t n = 0; n < 4; ++n) EXPECT_EQ(OB_GET_ROUTID_FROM_INDEX(t.ctx, s.main, s.g->id, n), OB_NO_INDEX);
  EXPECT_EQ(OB_HAS_SCRIPTS(t.ctx, s.main, s.g->id), 0);
  // A failed build leaves no counted entries.
  t.set_parent(s.g, s.main, 0x8000 | 50);
  EXPECT_EQ(ob_build_event_index_table(t.ctx, s.g, t.entry(s.g, s.main)), 0);
  EXPECT_EQ(OB_GET_INDEX_FROM_ROUTID(t.ctx, s.main, s.g->id, 0x8006), OB_NO_INDEX);
}

// While an executable is built the lists behind the builds are made in mode
// 5; the mode is 1 again afterwards.
TEST(ObEvlook, BuildsInModeOneReturnInModeOne) {
  Members t;
  Scripted s = make_scripted(t);
  std::vector<ObScriptIndexEntry> events = t.event_table(s.g, s.main);
  t.ctx->mode = OB_MODE_BUILD;
  EXPECT_EQ(ob_build_event_index_table(t.ctx, s.g, t.entry(s.g, s.main)), 1);
  EXPECT_EQ(t.ctx->mode, OB_MODE_BUILD);
  EXPECT_EQ(ob_build_func_index_table(t.ctx, s.g, t.entry(s.g, s.main)), 1);
  EXPECT_EQ(t.ctx->mode, OB_MODE_BUILD);
  std::vector<ObScriptIndexEntry> again = t.event_table(s.g, s.main);
  ASSERT_EQ(again.size(), events.size());
  for (size_t i = 0; i < events.size(); ++i) EXPECT_TRUE(same(events[i], again[i])) << i;
  t.ctx->mode = OB_MODE_DEVELOP;
}

TEST(ObEvlook, SettingAPositionBuildsTheTableAndStaysInside) {
  Members t;
  Scripted s = make_scripted(t);
  ObClassEntry* e = t.entry(s.g, s.main);
  KVSTG_FREE(t.storage, e->event_index);
  e->event_index = nullptr;
  ob_set_event_index_entry(t.ctx, s.g, e, 3, 0x8009, 12);
  ASSERT_NE(v(e->event_index), nullptr);
  EXPECT_TRUE(same(e->event_index[3], ObScriptIndexEntry{0x8009, 12, s.g->id, s.main}));
  EXPECT_EQ(v(e->event_index[2].class_id), s.base);  // the build filled the rest
  std::vector<ObScriptIndexEntry> before = t.event_table(s.g, s.main);
  ob_set_event_index_entry(t.ctx, s.g, e, OB_NO_INDEX, 1, 1);
  ob_set_event_index_entry(t.ctx, s.g, e, 5, 1, 1);
  std::vector<ObScriptIndexEntry> after = t.event_table(s.g, s.main);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(same(before[i], after[i])) << i;
}

// The stored table holds the scripted positions only; restoring it gives
// the table a full build gives.
TEST(ObEvlook, StoredTableRestoresTheFullBuild) {
  Members t;
  ObGroup* g = t.group("win_main");
  uint16_t base = t.declare(g, "win_base");
  uint16_t main = t.declare(g, "win_main", OB_TYPE_KIND_CLASS, base);
  t.events(g, base, {{"e1", 1}, {"e2", 2}});
  t.events(g, main, {{"e3", 3}, {"e4", 4}});
  t.event_script(g, main, "create", 0);
  t.event_script(g, base, "e2", 1);
  t.rebuild(g, main);
  ObClassEntry* e = t.entry(g, main);
  std::vector<ObScriptIndexEntry> full = t.event_table(g, main);
  ASSERT_EQ(full.size(), 6u);
  ObStoredEventScript* stored = ob_make_event_script_table(t.ctx, e, g);
  ASSERT_EQ(t.word(g, main, OB_BODY_STORED_EVENTS), 2);
  EXPECT_EQ(v(stored[0].event_index), 0);
  EXPECT_EQ(v(stored[0].class_id), main);
  EXPECT_EQ(v(stored[1].event_index), 3);
  EXPECT_EQ(v(stored[1].class_id), base);
  // Past the counted entries the block is all ones.
  std::vector<uint8_t> rest((uint8_t*)(stored + 2), (uint8_t*)(stored + 6));
  EXPECT_EQ(rest, std::vector<uint8_t>(rest.size(), 0xFF));
  e->stored_events = stored;
  EXPECT_EQ(ob_restore_event_index_table(t.ctx, g, e, stored), 1);
  EXPECT_EQ(v(e->stored_events), nullptr);
  std::vector<ObScriptIndexEntry> back = t.event_table(g, main);
  for (size_t i = 0; i < full.size(); ++i) EXPECT_TRUE(same(full[i], back[i])) << i << " " << show(back[i]);
}

TEST(ObEvlook, StoredTableAcrossGroupsAndTheModeThreeRule) {
  Members t;
  ObGroup* a = t.group("win_base");
  uint16_t base = t.declare(a, "win_base");
  t.publish(a, "win_base", base);
  t.events(a, base, {{"e1", 1}});
  t.event_script(a, base, "e1", 2);
  ObGroup* b = t.group("win_main");
  uint16_t ext = t.external(b, "win_base", a);
  uint16_t main = t.declare(b, "win_main", OB_TYPE_KIND_CLASS, ext);
  t.events(b, main, {{"e2", 2}});
  t.event_script(b, main, "e2", 3);
  t.rebuild(b, main);
  std::vector<ObScriptIndexEntry> full = t.event_table(b, main);
  EXPECT_EQ(v(full[2].group), a->id);
  EXPECT_EQ(v(full[2].class_id), base);
  ObClassEntry* e = t.entry(b, main);
  ObStoredEventScript* stored = ob_make_event_script_table(t.ctx, e, b);
  e = t.entry(b, main);
  ASSERT_EQ(t.word(b, main, OB_BODY_STORED_EVENTS), 2);
  // The parent's class is stored as the class id under which win_main's group
  // knows it.
  EXPECT_EQ(v(stored[0].class_id), ext);
  EXPECT_EQ(v(stored[1].class_id), main);
  e->stored_events = stored;
  ob_restore_event_index_table(t.ctx, b, e, stored);
  std::vector<ObScriptIndexEntry> back = t.event_table(b, main);
  for (size_t i = 0; i < full.size(); ++i) EXPECT_TRUE(same(full[i], back[i])) << i << " " << show(back[i]);

  // In mode 3 a position whose defining group has kind 0 stays unset.
  b->flags = (uint16_t)(b->flags | (1u << 2));
  stored = ob_make_event_script_table(t.ctx, e, b);
  t.ctx->mode = OB_MODE_NO_WINDOWS;
  ob_restore_event_index_table(t.ctx, b, e, stored);
  t.ctx->mode = OB_MODE_DEVELOP;
  back = t.event_table(b, main);
  EXPECT_EQ(v(back[2].symbol), OB_NO_INDEX);
  EXPECT_TRUE(same(back[3], full[3]));
}

}  // namespace
