// Event declarations: indexes by name and by token over the ancestors, the
// token cache, adding and deleting events, the event info list, event names
// and event script symbols.
#include "fn/fnexports.h"
#include "membertest.h"
#include "ob/obroutin.h"

namespace {

using membertest::Members;
using membertest::v;

// win_base (e1 token 10, e2 token 11) <- win_main (e3 token 12), one group.
struct Chain {
  // Both class ids belong to the single group g, so every call on either class can be given the
  // same group pointer.
  ObGroup* g;
  uint16_t base, main;
};

// Builds the two-level chain that most tests here start from. The positions it gives win_main are
// create 0, destroy 1, e1 2, e2 3 and e3 4, and the expected indexes below follow from these.
Chain make_chain(Members& t) {
  Chain c;
  c.g = t.group("win_main");
  // The base has to be declared first, because its id is passed as the parent of win_main.
  c.base = t.declare(c.g, "win_base");
  c.main = t.declare(c.g, "win_main", OB_TYPE_KIND_CLASS, c.base);
  t.events(c.g, c.base, {{"e1", 10}, {"e2", 11}});
  t.events(c.g, c.main, {{"e3", 12}});
  return c;
}

// The two built-in names are answered without a group or class, and the token is left alone: it
// still holds 77 after both calls. Names are matched by exact case, so "Create" is not found.
TEST(ObEvents, CreateAndDestroyAreFixedWhateverTheClass) {
  Members t;
  int16_t token = 77;
  EXPECT_EQ(OB_TYPE_EVENT_REF(t.ctx, nullptr, OB_NO_CLASS, "create", &token), 0);
  EXPECT_EQ(OB_TYPE_EVENT_REF(t.ctx, nullptr, OB_NO_CLASS, "destroy", &token), 1);
  EXPECT_EQ(token, 77);
  EXPECT_EQ(OB_TYPE_EVENT_REF(t.ctx, nullptr, OB_NO_CLASS, "Create", &token), OB_NO_INDEX);
  ObGroup* g = t.group("win_main");
  uint16_t c = t.declare(g, "win_main");
  EXPECT_EQ(OB_TYPE_EVENT_REF(t.ctx, g, c, "create", &token), 0);
  // The count covers the two fixed events, so a class that declares none has 2 and its first own
  // event would get index 2.
  EXPECT_EQ(t.word(g, c, OB_BODY_EVENT_INDEX), 2);
}

// An event keeps the same index in the class that declares it and in its descendants, since
// inherited events come before own ones.
TEST(ObEvents, IndexesCountFromTheRootAncestor) {
  Members t;
  Chain c = make_chain(t);
  int16_t token = 0;
  EXPECT_EQ(OB_TYPE_EVENT_REF(t.ctx, c.g, c.main, "e3", &token), 4);
  EXPECT_EQ(token, 12);
  EXPECT_EQ(OB_TYPE_EVENT_REF(t.ctx, c.g, c.main, "e1", &token), 2);
  EXPECT_EQ(token, 10);
  // A lookup goes up the chain and never down: the base finds its own e2 at 3, but e3 of its child
  // is unknown to it.
  EXPECT_EQ(OB_TYPE_EVENT_REF(t.ctx, c.g, c.base, "e2", &token), 3);
  EXPECT_EQ(OB_TYPE_EVENT_REF(t.ctx, c.g, c.base, "e3", &token), OB_NO_INDEX);
  EXPECT_EQ(OB_TYPE_EVENT_REF(t.ctx, c.g, c.main, "E3", &token), OB_NO_INDEX);
  // The total is 2 fixed + 2 inherited + 1 own = 5, whereas the own count covers win_main's single
  // declaration.
  EXPECT_EQ(t.word(c.g, c.main, OB_BODY_EVENT_INDEX), 5);
  EXPECT_EQ(t.word(c.g, c.main, OB_BODY_OWN_EVENTS), 1);

  // Both outputs start at 9, so a call that failed to write them would show up.
  uint16_t count = 9, error = 9;
  ObEventInfo* info = OB_GET_TYPE_EVENT_INFO(t.ctx, c.g, c.main, &count, &error);
  // The list leaves out create and destroy, hence 3 and not 5. It runs from the root ancestor
  // down, so entry i describes the event with index i + 2. The loop below reads three entries,
  // which is why a wrong count must stop the test.
  ASSERT_EQ(count, 3);
  EXPECT_EQ(error, 0);
  const char* names[] = {"e1", "e2", "e3"};
  int16_t tokens[] = {10, 11, 12};
  uint16_t classes[] = {c.base, c.base, c.main};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(v(info[i].name), names[i]);
    // This compares pointers, not text: the entry must hold the very pointer the token's name
    // lookup returns.
    EXPECT_EQ(v(info[i].system_name), FN_SYSEVTNAME((uint16_t)tokens[i]));
    EXPECT_EQ(v(info[i].group), c.g->id);
    EXPECT_EQ(v(info[i].class_id), classes[i]);
  }
  // The caller owns the list and has to free it.
  KVSTG_FREE(t.storage, info);

  // Unlike the info list, this call uses full event indexes, where 0 and 1 are the fixed names.
  // With five events the last valid index is 4, so 5 gives null.
  EXPECT_STREQ(ob_get_event_name(t.ctx, c.main, c.g->id, 2), "e1");
  EXPECT_STREQ(ob_get_event_name(t.ctx, c.main, c.g->id, 4), "e3");
  EXPECT_STREQ(ob_get_event_name(t.ctx, c.main, c.g->id, 0), "create");
  EXPECT_STREQ(ob_get_event_name(t.ctx, c.main, c.g->id, 1), "destroy");
  EXPECT_EQ(ob_get_event_name(t.ctx, c.main, c.g->id, 5), nullptr);
  EXPECT_EQ(OB_HAS_EVENTS(t.ctx, OB_CLASS_HANDLE(c.g->id, c.main)), 1);
  EXPECT_EQ(OB_HAS_EVENTS(t.ctx, OB_CLASS_HANDLE(-1, c.main)), 0);
}

// The parent is reached through an external class of group b that stands for win_base in group a.
// Numbering runs on across the group border: clicked 2, moved 3, ev_go 4.
TEST(ObEvents, AncestorInAnotherGroup) {
  Members t;
  ObGroup* a = t.group("win_base");
  uint16_t base = t.declare(a, "win_base");
  t.publish(a, "win_base", base);
  t.events(a, base, {{"clicked", 8}, {"moved", -1}});
  ObGroup* b = t.group("win_main");
  // ext is the id by which group b knows the class. It is this id, not base, that must be given as
  // the parent, because base is an id of group a.
  uint16_t ext = t.external(b, "win_base", a);
  uint16_t main = t.declare(b, "win_main", OB_TYPE_KIND_CLASS, ext);
  t.events(b, main, {{"ev_go", 5}});
  int16_t token = 0;
  EXPECT_EQ(OB_TYPE_EVENT_REF(t.ctx, b, main, "moved", &token), 3);
  EXPECT_EQ(token, -1);
  EXPECT_EQ(OB_TYPE_EVENT_REF(t.ctx, b, main, "ev_go", &token), 4);
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, b, main, 8), 2);
  uint16_t count = 0, error = 0;
  ObEventInfo* info = OB_GET_TYPE_EVENT_INFO(t.ctx, b, main, &count, &error);
  ASSERT_EQ(count, 3);
  // Inherited entries name the group that defines the class, not the group that holds the external
  // reference.
  EXPECT_EQ(v(info[0].group), a->id);
  // The event moved was declared with token -1 and therefore has no system name.
  EXPECT_EQ(v(info[1].system_name), nullptr);
  EXPECT_EQ(v(info[2].group), b->id);
  KVSTG_FREE(t.storage, info);
}

// Adding appends to the class's own events and deleting closes the gap, so the indexes of later
// own events move. Both work on the named class only.
TEST(ObEvents, AddDeleteAndSetToken) {
  Members t;
  Chain c = make_chain(t);
  EXPECT_EQ(ob_type_event_add(t.ctx, c.g, c.main, "e3", 13), 1);  // no duplicate check
  EXPECT_EQ(ob_type_event_add(t.ctx, c.g, c.main, "e4", 14), 1);
  EXPECT_EQ(t.word(c.g, c.main, OB_BODY_OWN_EVENTS), 3);
  // Own events went from 1 to 3, so the total is 2 + 2 + 3 = 7, with e3 at 4, the second e3 at 5
  // and e4 at 6.
  EXPECT_EQ(t.word(c.g, c.main, OB_BODY_EVENT_INDEX), 7);
  int16_t token = 0;
  EXPECT_EQ(OB_TYPE_EVENT_REF(t.ctx, c.g, c.main, "e4", &token), 6);
  // Deleting a name that occurs twice removes both.
  EXPECT_EQ(ob_type_event_delete(t.ctx, c.g, c.main, "e3"), 1);
  EXPECT_EQ(t.word(c.g, c.main, OB_BODY_OWN_EVENTS), 1);
  EXPECT_EQ(OB_TYPE_EVENT_REF(t.ctx, c.g, c.main, "e3", &token), OB_NO_INDEX);
  // With both e3 entries gone, e4 moves down from 6 to 4, directly behind the inherited e2.
  EXPECT_EQ(OB_TYPE_EVENT_REF(t.ctx, c.g, c.main, "e4", &token), 4);
  EXPECT_EQ(ob_set_event_token(t.ctx, c.g, c.main, "e4", 99), 1);
  EXPECT_EQ(ob_set_event_token(t.ctx, c.g, c.main, "e1", 99), 0);  // an ancestor's
  // The new token must work for lookups at once, and it leads to the same index as the name.
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, c.g, c.main, 99), 4);
  // Deleting every event leaves no array.
  EXPECT_EQ(ob_type_event_delete(t.ctx, c.g, c.main, "e4"), 1);
  EXPECT_EQ(t.word(c.g, c.main, OB_BODY_OWN_EVENTS), 0);
  EXPECT_EQ(v(t.entry(c.g, c.main)->events), nullptr);
  // Only own events count here: win_main still inherits e1 and e2, yet the answer is 0.
  EXPECT_EQ(OB_HAS_EVENTS(t.ctx, OB_CLASS_HANDLE(c.g->id, c.main)), 0);
}

// Returns the tokens in slot order, so that callers can check the order of the entries as well as
// their presence.
std::vector<uint16_t> cache_tokens(Members& t, ObGroup* g, uint16_t c) {
  std::vector<uint16_t> out;
  for (auto& p : t.entry(g, c)->token_cache) out.push_back(v(p.token));
  return out;
}

// The cache is ordered by last use, not by first entry. A hit moves its token to the front, and a
// new token pushes out the one at the back.
TEST(ObEvents, TokenCacheKeepsTheThreeNewest) {
  Members t;
  ObGroup* g = t.group("win_main");
  uint16_t c = t.declare(g, "win_main");
  const uint16_t a = 100, b = 101, cc = 102, d = 103;
  t.events(g, c, {{"ea", (int16_t)a}, {"eb", (int16_t)b}, {"ec", (int16_t)cc}, {"ed", (int16_t)d}});
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, g, c, a), 2);
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, g, c, b), 3);
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, g, c, cc), 4);
  EXPECT_EQ(cache_tokens(t, g, c), (std::vector<uint16_t>{cc, b, a}));
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, g, c, a), 2);
  // Token 100 was last in the cache; looking it up again moves it to the front and shifts the
  // other two back.
  EXPECT_EQ(cache_tokens(t, g, c), (std::vector<uint16_t>{a, cc, b}));
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, g, c, d), 5);
  // Adding 103 to {100, 102, 101} drops 101. Without the earlier hit on 100, that one would have
  // been dropped instead.
  EXPECT_EQ(cache_tokens(t, g, c), (std::vector<uint16_t>{d, a, cc}));
  // An unknown token is cached too, with -1.
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, g, c, 500), OB_NO_INDEX);
  EXPECT_EQ(cache_tokens(t, g, c), (std::vector<uint16_t>{500, d, a}));
  EXPECT_EQ(v(t.entry(g, c)->token_cache[0].event_index), OB_NO_INDEX);
  // As a 16-bit word, -1 is 0xFFFF, the same value an emptied cache slot holds, so an empty slot
  // must not pass for a known event.
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, g, c, -1), OB_NO_INDEX);
}

// Declaring or deleting events moves event indexes, also those of the
// descendants: no cache may answer an old index afterwards.
TEST(ObEvents, TokenCachesAreEmptiedWhenEventsChange) {
  Members t;
  Chain c = make_chain(t);
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, c.g, c.main, 12), 4);
  // This puts a miss for token 40 into the child's cache. The add below gives that token to an
  // event of the parent, so a cached miss that survived would hide the new event.
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, c.g, c.main, 40), OB_NO_INDEX);
  EXPECT_EQ(ob_type_event_add(t.ctx, c.g, c.base, "e0", 40), 1);
  // The change was made to win_base, but the cache checked is that of win_main: emptying has to
  // reach the descendants.
  EXPECT_EQ(cache_tokens(t, c.g, c.main), (std::vector<uint16_t>{0xFFFF, 0xFFFF, 0xFFFF}));
  // The child's table is rebuilt by whoever processes it; its own event now
  // follows three inherited ones.
  t.rebuild(c.g, c.main);
  // e0 takes index 4 behind e1 and e2, which moves the child's e3 from 4 to 5.
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, c.g, c.main, 40), 4);
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, c.g, c.main, 12), 5);
  EXPECT_EQ(ob_type_event_delete(t.ctx, c.g, c.base, "e0"), 1);
  t.rebuild(c.g, c.main);
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, c.g, c.main, 12), 4);
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, c.g, c.main, 40), OB_NO_INDEX);
  // A new compile of the declarations empties the caches as well.
  t.events(c.g, c.main, {{"e3", 12}, {"e5", 50}});
  EXPECT_EQ(cache_tokens(t, c.g, c.main), (std::vector<uint16_t>{0xFFFF, 0xFFFF, 0xFFFF}));
  // Two fixed and two inherited events put e3 at 4 and the new e5 at 5.
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, c.g, c.main, 50), 5);
}

// A script symbol is created once per event name in a class. The search takes its group and class
// by pointer and changes the class to the one that owns the script.
TEST(ObEvents, ScriptSymbolsAndTheirSearch) {
  Members t;
  Chain c = make_chain(t);
  ObClassEntry* base = t.entry(c.g, c.base);
  uint16_t dup = 9;
  uint16_t s = ob_add_event_script_symbol(t.ctx, base, "e1", &dup);
  EXPECT_EQ(dup, 0);
  // Adding the same name again returns the existing symbol and sets dup, and the script count
  // stays at 1.
  EXPECT_EQ(ob_add_event_script_symbol(t.ctx, base, "e1", &dup), s);
  EXPECT_EQ(dup, 1);
  EXPECT_EQ(t.word(c.g, c.base, OB_BODY_EVENT_SCRIPTS), 1);
  EXPECT_STREQ(ob_routine_name(s, base), "e1");
  // The lookup table stores the name with a leading "+", while the routine name comes back without
  // it.
  EXPECT_STREQ(ob_lookup_getname(t.ctx, base->routines.lookup, s), "+e1");
  EXPECT_EQ(ob_find_event_script(t.ctx, base, "e1"), s);
  EXPECT_EQ(ob_find_event_script(t.ctx, base, "e2"), OB_NO_INDEX);

  ObGroup* g = c.g;
  uint16_t cls = c.main, found = 9;
  EXPECT_EQ(OB_TYPE_EVENT_SCRIPT_SRCH(t.ctx, &g, &cls, "e1", &found), s);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(cls, c.base);
  // The search before this one left cls at win_base, so it has to be set again to start from the
  // child.
  cls = c.main;
  EXPECT_EQ(OB_TYPE_EVENT_SCRIPT_SRCH(t.ctx, &g, &cls, "e3", &found), OB_NO_INDEX);
  // e3 is declared but has no script, and found is still 1. Callers must therefore test the
  // returned symbol and not rely on found alone.
  EXPECT_EQ(found, 1);
  cls = 0x8000 | 40;  // no such class
  EXPECT_EQ(OB_TYPE_EVENT_SCRIPT_SRCH(t.ctx, &g, &cls, "e1", &found), OB_NO_INDEX);
  EXPECT_EQ(found, 0);
}

// Resolving works by event index: index 3 is e2, whose script belongs to the parent, so cls is
// changed from win_main to win_base.
TEST(ObEvents, ResolvingAnEventScriptAndDroppingIt) {
  Members t;
  Chain c = make_chain(t);
  uint16_t s = t.event_script(c.g, c.base, "e2", 0);
  // The script was added to the parent, so the child's index table is rebuilt to take it up before
  // anything is resolved through the child.
  t.rebuild(c.g, c.main);
  ObGroup* g = c.g;
  uint16_t cls = c.main, flag = 9;
  EXPECT_EQ(ob_resolve_event_script(&cls, 3, &flag, t.ctx, &g), s);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(cls, c.base);
  cls = c.main;
  // Index 2 is e1, which has no script, and 5 lies just past the last index, 4. Both give no
  // index.
  EXPECT_EQ(ob_resolve_event_script(&cls, 2, &flag, t.ctx, &g), OB_NO_INDEX);
  EXPECT_EQ(ob_resolve_event_script(&cls, 5, &flag, t.ctx, &g), OB_NO_INDEX);
  cls = OB_NO_CLASS;
  EXPECT_EQ(ob_resolve_event_script(&cls, 3, &flag, t.ctx, &g), OB_NO_INDEX);
  EXPECT_EQ(flag, 0);

  ObClassEntry* base = t.entry(c.g, c.base);
  ASSERT_NE(ob_add_routine(t.ctx, base->event_routines, 1, 0, c.g->pool), OB_NO_INDEX);
  EXPECT_EQ(ob_drop_event_script(t.ctx, c.g, base, s), 1);
  EXPECT_EQ(t.word(c.g, c.base, OB_BODY_EVENT_SCRIPTS), 0);
  EXPECT_EQ(ob_find_event_script(t.ctx, base, "e2"), OB_NO_INDEX);
  // Dropping the script also clears its position in the class's own index table; no rebuild is
  // done in between.
  EXPECT_EQ(v(base->event_index[3].symbol), OB_NO_INDEX);
}

// A parent link that loops back ends every walk instead of running forever.
TEST(ObEvents, ALoopingParentChainEndsTheWalks) {
  Members t;
  Chain c = make_chain(t);
  // win_main now leads to win_base and back to win_main. The names and tokens searched below exist
  // nowhere, so that no walk can end early by finding something.
  t.set_parent(c.g, c.base, c.main);
  int16_t token = 0;
  EXPECT_EQ(OB_TYPE_EVENT_REF(t.ctx, c.g, c.main, "nothing", &token), OB_NO_INDEX);
  EXPECT_EQ(ob_type_eventtoken_ref(t.ctx, c.g, c.main, 77), OB_NO_INDEX);
  uint16_t count = 0, error = 0;
  // The list fails as a whole: null, count 0 and error 1, with no partial list to free.
  EXPECT_EQ(OB_GET_TYPE_EVENT_INFO(t.ctx, c.g, c.main, &count, &error), nullptr);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(count, 0);
  ObGroup* g = c.g;
  uint16_t cls = c.main, found = 9;
  EXPECT_EQ(OB_TYPE_EVENT_SCRIPT_SRCH(t.ctx, &g, &cls, "nothing", &found), OB_NO_INDEX);
  // The failed list leaves an index table of no counted entries.
  EXPECT_EQ(ob_build_event_index_table(t.ctx, c.g, t.entry(c.g, c.main)), 0);
  EXPECT_EQ(t.word(c.g, c.main, OB_BODY_EVENT_INDEX), 0);
  // Opens the loop again before the context goes out of scope.
  t.set_parent(c.g, c.base, OB_NO_CLASS);
}

}  // namespace

namespace {

// The event and function work tables belong to the library, their blocks to
// the context that grew them: a context that declares after that one is gone
// starts them afresh.
TEST(ObEvents, WorkTablesSurviveTheEndOfTheContextThatGrewThem) {
  Members t;
  ObGroup* g = t.group("win_main");
  uint16_t c = t.declare(g, "win_main");
  {
    // This context lives only inside the block. The outer one exists already but declares no
    // events or functions until this one is gone.
    Members other;
    ObGroup* og = other.group("win_other");
    uint16_t oc = other.declare(og, "win_other");
    std::vector<std::pair<const char*, int16_t>> many;
    static const char* names[] = {"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9", "e10", "e11"};
    for (const char* n : names) many.push_back({n, -1});
    other.events(og, oc, many);
    std::vector<Members::Func> funcs;
    for (const char* n : names) funcs.push_back({n, {}});
    other.funcs(og, oc, funcs);
    EXPECT_EQ(other.word(og, oc, OB_BODY_OWN_FUNCS), 12);
  }
  t.events(g, c, {{"e1", 1}, {"e2", 2}});
  t.funcs(g, c, {{"f", {}}});
  // Twelve events and twelve functions were declared before; counts of 2 and 1 show that none of
  // those entries carry over.
  EXPECT_EQ(t.word(g, c, OB_BODY_OWN_EVENTS), 2);
  EXPECT_EQ(t.word(g, c, OB_BODY_OWN_FUNCS), 1);
  int16_t token = 0;
  EXPECT_EQ(OB_TYPE_EVENT_REF(t.ctx, g, c, "e2", &token), 3);
}

}  // namespace
