// The group table and the group locks.
#include "ob/obgrplst.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "grouptest.h"
#include "ob/oblookup.h"

namespace {

using grouptest::Context;

// Collects the group ids linked to a library node, in list order. The list stores each id plus one
// as a pointer-sized value: id 0 is held as 1, so it is not mistaken for the null that ends the
// walk, and the subtraction here undoes that.
std::vector<int16_t> ids_of_node(ObLibNode* node) {
  std::vector<int16_t> v;
  for (void* it = SHLIST_GET_FIRST(node->groups); it; it = SHLIST_GET_NEXT(node->groups))
    v.push_back((int16_t)((uint16_t)(uintptr_t)it - 1));
  return v;
}

TEST(ObGroupList, EnteringGrowsByTenAndFillsTheEntry) {
  Context c;
  EXPECT_EQ(c.ctx->group_count, 0);
  ObGroup* first = c.group(0x12345678);
  // The fourth argument comes back as source_loaded and the value given to c.group() as the
  // entry's stamp. The call returns the id, which is also written into the group itself.
  EXPECT_EQ(ob_add_grouplist_node(c.ctx, first, OB_ACCESS_HEADER, 1, OB_LOCK_WRITE, "w_0.win", "a.kvl"), 0);
  EXPECT_EQ(c.ctx->group_count, 10);
  ObGroupEntry e = c.entry(0);
  EXPECT_STREQ(e.name, "w_0.win");
  EXPECT_EQ(e.group, first);
  EXPECT_EQ(first->id, 0);
  EXPECT_EQ(e.stamp, 0x12345678u);
  EXPECT_EQ(e.mark, -1);
  EXPECT_EQ(e.lock, OB_LOCK_WRITE);
  EXPECT_EQ(e.access, OB_ACCESS_HEADER);
  EXPECT_EQ(e.source_loaded, 1);
  EXPECT_EQ(e.read_locks, 0);
  // A library not on the list is recorded at its end (kind 2).
  ASSERT_NE(e.lib, nullptr);
  EXPECT_EQ(e.lib->kind, OB_LIB_RECORDED);
  EXPECT_EQ(c.nodes(), (std::vector<std::string>{"1:kvtypes.dll", "2:a.kvl"}));
  // Ids 1 to 9 use up the first block of ten without growth. The eleventh group, id 10, is the one
  // that takes the table from 10 to 20 entries.
  for (int i = 1; i < 10; i++) EXPECT_EQ(c.enter(("w_" + std::to_string(i) + ".win").c_str(), "a.kvl"), i);
  EXPECT_EQ(c.ctx->group_count, 10);
  EXPECT_EQ(c.enter("w_10.win", "a.kvl"), 10);
  EXPECT_EQ(c.ctx->group_count, 20);
  EXPECT_EQ(c.entry(15).name, nullptr);  // new entries are zeroed
  EXPECT_EQ(ids_of_node(c.entry(0).lib).size(), 11u);
  // An existing name gives back its own id whatever its case. A new name gets the first free
  // entry, here 11, because 0 to 10 are taken.
  EXPECT_EQ(ob_next_group_id(c.ctx, "a.kvl", "w_3.WIN"), 3);
  EXPECT_EQ(ob_next_group_id(c.ctx, "a.kvl", "new.win"), 11);
  // Ids are signed 16-bit: growth past 32767 entries is refused.
  uint16_t count = 32760;
  // 32760 + 10 would be 32770, so the call hands back the same table, leaves count as it was and
  // reports through the context's status.
  EXPECT_EQ(ob_group_table_grow(c.ctx, c.ctx->group_table, &count, 10), c.ctx->group_table);
  EXPECT_EQ(count, 32760);
  EXPECT_EQ(c.ctx->status, OB_ERR_STORE);
}

TEST(ObGroupList, FreeEntriesAndSameNameEntriesAreReused) {
  Context c;
  c.set_liblist({"a.kvl"});
  int16_t g0 = c.enter("w_0.win", "a.kvl"), g1 = c.enter("w_1.win", "a.kvl"), g2 = c.enter("w_2.win", "a.kvl");
  ObLibNode* a = c.node("a.kvl");
  // Dropping clears the entry and also unlinks its id from the library node. The two must stay in
  // step, or the node would list an id whose entry is free.
  ob_drop_group_entry(c.ctx, c.ctx->group_table, g1);
  EXPECT_EQ(c.entry(g1).name, nullptr);
  EXPECT_EQ(c.entry(g1).group, nullptr);
  EXPECT_EQ(c.entry(g1).lock, OB_LOCK_NONE);
  EXPECT_EQ(ids_of_node(a), (std::vector<int16_t>{g0, g2}));
  EXPECT_EQ(ob_next_group_id(c.ctx, "a.kvl", "w_9.win"), g1);
  // An entry that lost its library (as the system type group's does) is
  // taken again for its own name before any free entry.
  ob_remove_lib_group(a, g2);
  c.ctx->group_table[g2].lib = nullptr;
  // Entry g1 is free and comes earlier in the table, so getting g2 back shows that the name match
  // wins over the first free slot.
  EXPECT_EQ(c.enter("w_2.win", "a.kvl"), g2);
  EXPECT_EQ(c.enter("w_3.win", "a.kvl"), g1);
  // The node keeps ids in the order they were linked, not by number: g2 was removed and linked
  // again, then g1 followed.
  EXPECT_EQ(ids_of_node(a), (std::vector<int16_t>{g0, g2, g1}));
  // A group without a name is refused and takes no id.
  EXPECT_EQ(ob_add_grouplist_node(c.ctx, c.group(), OB_ACCESS_FULL, 0, OB_LOCK_NONE, nullptr, "a.kvl"),
            OB_NO_GROUP);
}

TEST(ObGroupList, ExactAndCaseInsensitiveFinds) {
  Context c;
  c.set_liblist({"C:\\LIBS\\A.KVL", "b.kvl"});
  // The b.kvl group is entered first so that it has the lower id. The searches by bare name below
  // depend on this order.
  int16_t gb = c.enter("WIN_A.win", "b.kvl");
  int16_t ga = c.enter("WIN_A.win", "C:\\LIBS\\A.KVL");
  ObGroup* rec = c.entry(ga).group;
  EXPECT_EQ(ob_find_loaded_group(c.ctx, "WIN_A.win"), c.entry(gb).group);  // first by table order
  EXPECT_EQ(ob_find_loaded_group(c.ctx, "win_a.win"), nullptr);
  EXPECT_EQ(ob_find_group_id(c.ctx, "c:\\libs\\a.kvl", "win_a.WIN"), ga);
  EXPECT_EQ(c.entry(ga).group, rec);
  EXPECT_EQ(ob_find_group_id(c.ctx, "B.KVL", "win_a.win"), gb);
  EXPECT_EQ(ob_find_group_id(c.ctx, "a.kvl", "win_a.win"), OB_NO_GROUP);  // the path must match whole
  EXPECT_EQ(ob_find_group_id(c.ctx, nullptr, "win_a.win"), OB_NO_GROUP);
  EXPECT_EQ(ob_find_group_id(c.ctx, "b.kvl", nullptr), OB_NO_GROUP);
  // Unloading clears the group but keeps the named entry. The search by name stops at that first
  // match and returns its null group, even though the same name is still loaded from the other
  // library.
  ob_unload_group(c.ctx, c.entry(gb).group);
  EXPECT_EQ(ob_find_loaded_group(c.ctx, "WIN_A.win"), nullptr);  // the first one is not loaded
}

TEST(ObGroupList, LockQueries) {
  Context c;
  EXPECT_EQ(OB_IS_ANY_GROUP_LOCKED(c.ctx), 0);
  int16_t r = c.enter("win_r.win", "a.kvl", OB_LOCK_READ);
  int16_t w = c.enter("win_w.win", "a.kvl", OB_LOCK_WRITE);
  c.enter("win_u.win", "a.kvl");
  ob_unload_group(c.ctx, c.entry(w).group);
  // Of the three entries only win_r.win counts: win_w.win was entered with a lock but its group is
  // unloaded, and win_u.win has no lock.
  EXPECT_EQ(OB_GET_GROUP_LOCK_COUNT(c.ctx), 1);
  EXPECT_EQ(OB_IS_ANY_GROUP_LOCKED(c.ctx), 1);
  ob_unload_group(c.ctx, c.entry(r).group);
  EXPECT_EQ(OB_GET_GROUP_LOCK_COUNT(c.ctx), 0);
  EXPECT_EQ(OB_IS_ANY_GROUP_LOCKED(c.ctx), 0);
}

TEST(ObGroupList, ClearUnlockedGroupsByMode) {
  for (uint16_t mode : {OB_MODE_RUN_EXE, OB_MODE_DEVELOP}) {
    Context c;
    c.ctx->mode = mode;
    ObGroup* types = c.group();
    c.ctx->group_table = ob_add_typedef_group_node(c.ctx, 10, &c.ctx->group_count, c.ctx->liblist, types);
    int16_t u = c.enter("_sys.grp", "a.kvl"), w = c.enter("win_u.win", "a.kvl");
    int16_t l = c.enter("_lk.grp", "a.kvl", OB_LOCK_READ);
    // In both modes entry 0 and the locked group survive and both unlocked groups are unloaded.
    // The modes differ only in whether the _sys.grp entry itself is kept.
    OB_CLEAR_UNLOCKED_GROUPS(c.ctx);
    EXPECT_EQ(c.entry(0).group, types) << mode;
    EXPECT_NE(c.entry(l).group, nullptr);
    EXPECT_EQ(c.entry(w).group, nullptr);
    EXPECT_STREQ(c.entry(w).name, "win_u.win");
    EXPECT_EQ(c.entry(u).group, nullptr);
    if (mode == OB_MODE_RUN_EXE) {
      EXPECT_STREQ(c.entry(u).name, "_sys.grp");
    } else {
      // Here the entry is dropped as well, so its id leaves the library node, while win_u.win
      // keeps its name and its link.
      EXPECT_EQ(c.entry(u).name, nullptr);
      EXPECT_EQ(ids_of_node(c.node("a.kvl")), (std::vector<int16_t>{w, l}));
    }
  }
}

TEST(ObGroupList, FunctionGroupsUnloadOnlyDuringARun) {
  Context c;
  int16_t f = c.enter("func_x.fun", "a.kvl"), w = c.enter("win_f.win", "a.kvl");
  // With runtime still 0 the call does nothing. Once it is 1, the .fun group is unloaded but its
  // entry keeps the name, and the .win group stays loaded.
  ob_unload_function_groups(c.ctx);
  EXPECT_NE(c.entry(f).group, nullptr);
  c.ctx->runtime = 1;
  ob_unload_function_groups(c.ctx);
  EXPECT_EQ(c.entry(f).group, nullptr);
  EXPECT_STREQ(c.entry(f).name, "func_x.fun");
  EXPECT_NE(c.entry(w).group, nullptr);
  c.ctx->runtime = 0;
}

TEST(ObGroupList, SystemTypeGroupIsEntryZero) {
  Context c;
  ObGroup* types = c.group(7);
  uint16_t count = 0;
  // The table is built from a count of 0 and grows by the given 10. Table and count belong
  // together, so both are stored in the context before any entry is read.
  ObGroupEntry* table = ob_add_typedef_group_node(c.ctx, 10, &count, c.ctx->liblist, types);
  c.ctx->group_table = table;
  c.ctx->group_count = count;
  EXPECT_EQ(count, 10);
  ObGroupEntry e = c.entry(0);
  EXPECT_STREQ(e.name, "_typedef.grp");
  EXPECT_EQ(e.lock, OB_LOCK_TYPEDEF);
  EXPECT_EQ(e.access, OB_ACCESS_FULL);
  EXPECT_EQ(e.stamp, 7u);
  EXPECT_EQ(e.mark, -1);
  EXPECT_EQ(e.lib, c.node("kvtypes.dll"));
  EXPECT_EQ(ids_of_node(e.lib), (std::vector<int16_t>{0}));
  EXPECT_EQ(c.ctx->typedef_group, types);
  EXPECT_EQ(c.ctx->typedef_group_id, 0);
  EXPECT_EQ(types->id, 0);
  EXPECT_EQ(ob_find_group_id(c.ctx, "kvtypes.dll", "_TYPEDEF.GRP"), 0);
  // Freeing the list leaves the system type group entered, without a node.
  ob_free_liblist(c.ctx, c.ctx->liblist, c.ctx->group_table);
  // The list has just been freed, so the context must not keep pointing at it.
  c.ctx->liblist = nullptr;
  EXPECT_EQ(c.entry(0).lib, nullptr);
  EXPECT_EQ(c.entry(0).group, types);
}

// A lookup table of n entries holding 16-bit integers.
ObLookupTable* int_table(Context& c, StgPoolId pool, std::vector<int16_t> values) {
  ObLookupTable* t = ob_init_lookup(c.ctx, 4, nullptr, nullptr, pool);
  t->count = t->capacity = (uint16_t)values.size();
  // An entry is taken as 16 bytes, so two values need 32. The size is held in 16 bits, which
  // limits a table to 4095 values.
  t->capacity_bytes = (uint16_t)(16 * values.size());
  t->entries = (ObLookupEntry*)KVSTG_ALLOC(c.storage, t->capacity_bytes, pool);
  memset(t->entries, 0, t->capacity_bytes);
  for (size_t i = 0; i < values.size(); i++) {
    t->entries[i].value.type = 2;
    t->entries[i].value.data.s[0] = values[i];
  }
  return t;
}

int16_t int_at(ObLookupTable* t, uint16_t i) { return t->entries[i].value.data.s[0]; }

TEST(ObGroupList, RunEndRestoresTheSharedVariablesOfLockedGroups) {
  Context c;
  int16_t locked = c.enter("win_l.win", "a.kvl", OB_LOCK_WRITE), free_ = c.enter("win_f.win", "a.kvl");
  // Both groups get the same live values 7 and 8 and saved values 1 and 2, so the lock alone
  // accounts for any difference after the run.
  for (int16_t id : {locked, free_}) {
    ObGroup* g = c.entry(id).group;
    g->symbols.lookup = int_table(c, g->pool, {7, 8});
    // The address of c is only a recognisable value to compare later. It shows that the restored
    // table takes over this pointer from the live one.
    g->symbols.lookup->symtab = (ObSymTable*)&c;  // the live set's name index
    g->shared_copy = int_table(c, g->pool, {1, 2});
    g->complex_copy = (ObComplexTable*)KVSTG_ALLOC(c.storage, sizeof(ObComplexTable), g->pool);
    memset(g->complex_copy, 0, sizeof(ObComplexTable));
  }
  ob_run_end(c.ctx);
  ObLookupTable* t = c.entry(locked).group->symbols.lookup;
  ObLookupTable* saved = c.entry(locked).group->shared_copy;
  // The live table must be a separate copy. If it were the saved table itself, changes made during
  // the next run would overwrite the values to restore.
  ASSERT_NE(t, saved);
  EXPECT_EQ(t->count, 2);
  EXPECT_EQ(int_at(t, 0), 1);
  EXPECT_EQ(int_at(t, 1), 2);
  EXPECT_EQ(static_cast<ObSymTable*>(t->symtab), (ObSymTable*)&c);
  EXPECT_EQ(int_at(c.entry(free_).group->symbols.lookup, 0), 7);  // unlocked: untouched
  // A second run end starts again from the load-time copy.
  t->entries[0].value.data.s[0] = 99;
  ob_run_end(c.ctx);
  EXPECT_EQ(int_at(c.entry(locked).group->symbols.lookup, 0), 1);
}

TEST(ObGroupList, TraceLines) {
  kvtest::TempDir dir;
  Context c;
  ShTraceContext* trace = SH_DBG_INIT(c.storage);
  std::string path = dir.file("trace.log");
  ASSERT_EQ(SH_DBG_OUTFILE(trace, path.c_str()), 1);
  SH_DBG_SET(trace, OB_TRC_GROUPS);
  SH_DBG_SET(trace, OB_TRC_GROUPTABLE);
  SH_DBG_ON(trace);
  SH_DBG_HEADER(trace, 0);
  SH_DBG_INDENT(trace, 0);
  c.ctx->trace = trace;
  c.enter("win_a.win", "a.kvl");
  OB_IS_ANY_GROUP_LOCKED(c.ctx);
  OB_GET_GROUP_LOCK_COUNT(c.ctx);
  OB_CLEAR_UNLOCKED_GROUPS(c.ctx);
  ob_reset_locked_groups(c.ctx);
  // The context lets go of the trace before it is ended, so nothing done with c afterwards can
  // write to it.
  c.ctx->trace = nullptr;
  SH_DBG_TERM(trace);
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  // The whole file is compared, so call order and line ends count. The unlocked win_a.win is
  // deleted inside the clear call, hence the line between its Entering and Leaving; the reset
  // finds no locked group and prints only its pair.
  EXPECT_EQ(text.str(),
            "In ob_add_grouplist_node, Group: win_a.win, ID: 0\r\n"
            "In ob_is_any_group_locked\r\nIn ob_get_group_lock_count\r\n"
            "Entering ob_clear_unlocked_groups\r\n"
            "In ob_del_group_structure, Group: , ID: 0\r\n"
            "Leaving ob_clear_unlocked_groups\r\n"
            "Entering ob_reset_locked_groups\r\nLeaving ob_reset_locked_groups\r\n");
}

}  // namespace
