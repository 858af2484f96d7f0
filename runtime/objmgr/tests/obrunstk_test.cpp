// The run stack, the group stack and the current-instance stack: nesting and
// restoring, recursion, and the window report of fields passed by reference
// when a routine closes.
#include "ob/obrunstk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grouptest.h"
#include "rt/rtengine.h"
#include "fn/fnexports.h"
#include "ob/obgrpstk.h"
#include "ob/obobjstk.h"
#include "ob/obcomplx.h"
#include "ob/oblksym.h"
#include "ob/obroutin.h"

namespace {

struct FieldUpdate {
  RtEngineContext* engine;
  ObInstId inst;
  uint16_t field;
};
std::vector<FieldUpdate> field_updates;

}  // namespace

// The window layer's report, as kvfuncs would receive it.
extern "C" int16_t FN_FIELDUPDATE(RtEngineContext* engine, ObInstId inst, uint16_t field) {
  field_updates.push_back({engine, inst, field});
  return 1;
}

namespace {

template <typename T>
T val(T x) {
  return x;
}

// A context made by OB_MGR_INIT with an engine context that only names it.
// (The report is defined here, so the shared complex-table context, which
// brings a stand-in of its own, is not used.)
struct Context : grouptest::Context {
  RtEngineContext engine;
  Context() {
    memset(&engine, 0, sizeof engine);
    engine.ob = ctx;
    ctx->engine = &engine;
  }
  int16_t group(const char* name) { return enter(name, "lib.kvl"); }
  ObGroup* rec(int16_t id) const { return ctx->group_table[id].group; }
  int32_t live() const { return storage->live_blocks; }
};

class ObRunStk : public ::testing::Test {
 protected:
  Context c;
  ObContext* ctx = c.ctx;
  StgPoolId pool = ob_new_subpool(ctx);
  ObRoutineList* list = ob_init_routlist(ctx, 2, pool);
  void SetUp() override {
    field_updates.clear();
    ob_add_routine(ctx, list, 0, 1, pool);
  }
  void TearDown() override { ob_del_routlist(ctx, list); }
  ObRoutineEntry* routine() { return &list->entries[0]; }
};

TEST_F(ObRunStk, GroupsAndInstancesComeBackInOrder) {
  int16_t a = c.group("a.win"), b = c.group("b.win");
  EXPECT_EQ(val(ctx->current_group), nullptr);
  ob_push_group(ctx, c.rec(a));  // nothing current: nothing saved
  ob_push_group(ctx, c.rec(b));
  EXPECT_EQ(val(ctx->current_group), c.rec(b));
  ob_pop_group(ctx);
  EXPECT_EQ(val(ctx->current_group), c.rec(a));
  ob_pop_group(ctx);
  EXPECT_EQ(val(ctx->current_group), nullptr);
  // A group id of -1 on the stack restores no group.
  ObGroup none = *c.rec(a);
  none.id = -1;
  ob_push_group(ctx, &none);
  ob_push_group(ctx, c.rec(b));
  ob_pop_group(ctx);
  EXPECT_EQ(val(ctx->current_group), nullptr);

  ob_push_curr_obinst(ctx, 3, 7);
  ob_push_curr_obinst(ctx, 4, 8);
  ob_push_curr_obinst(ctx, 5, 9);
  ob_pop_curr_obinst(ctx);
  EXPECT_EQ(val(ctx->current_inst_group), 4);
  EXPECT_EQ(val(ctx->current_inst_slot), 8);
  ob_pop_curr_obinst(ctx);
  EXPECT_EQ(val(ctx->current_inst_group), 3);
  ob_pop_curr_obinst(ctx);
  EXPECT_EQ(val(ctx->current_inst_group), -1);
  EXPECT_EQ(val(ctx->current_inst_slot), -1);

  // While a routine runs the saved instances' blocks are kept for the next
  // push; once no run goes on they are all freed.
  ob_push_routine(ctx, routine(), pool, 2, 0x8001, 5, 0, 0, 0, 0);
  ob_pop_routine(ctx);  // the run stack's list record is made
  int32_t before = c.live();
  ob_push_routine(ctx, routine(), pool, 2, 0x8001, 5, 0, 0, 0, 0);
  for (int round = 0; round < 3; ++round) {
    ob_push_curr_obinst(ctx, 6, 1);
    ob_push_curr_obinst(ctx, 7, 2);
    ob_push_curr_obinst(ctx, 8, 3);
    ob_pop_curr_obinst(ctx);
    EXPECT_EQ(val(ctx->current_inst_group), 7);
    ob_pop_curr_obinst(ctx);
    EXPECT_EQ(val(ctx->current_inst_group), 6);
    EXPECT_EQ(val(ctx->current_inst_slot), 1);
    ob_pop_curr_obinst(ctx);
    EXPECT_EQ(val(ctx->current_inst_group), -1);
  }
  EXPECT_GT(c.live(), before);  // the activation and the kept blocks
  ob_pop_routine(ctx);
  EXPECT_EQ(c.live(), before);
  ob_push_curr_obinst(ctx, 6, 1);
  ob_push_curr_obinst(ctx, 7, 2);
  ob_pop_curr_obinst(ctx);
  ob_pop_curr_obinst(ctx);
  EXPECT_EQ(c.live(), before);  // no run: nothing kept
}

TEST_F(ObRunStk, TheInnermostActivationIsFoundAndTheLastPopEmptiesTheStack) {
  int32_t before = c.live();
  ObRoutineEntry* outer = ob_push_routine(ctx, routine(), pool, 2, 0x8001, 5, 0, 0, 0, 0);
  ObRoutineEntry* inner = ob_push_routine(ctx, routine(), pool, 2, 0x8001, 5, 0, 0, 0, 0);
  EXPECT_NE(outer, inner);
  EXPECT_NE(outer, routine());
  EXPECT_EQ(ob_find_run_entry(ctx, 2, 0x8001, 5), inner);
  EXPECT_EQ(ob_find_run_entry(ctx, 2, 0x8001, 6), nullptr);
  EXPECT_EQ(ob_pop_routine(ctx), outer);
  EXPECT_EQ(ob_find_run_entry(ctx, 2, 0x8001, 5), outer);
  EXPECT_EQ(ob_pop_routine(ctx), nullptr);
  EXPECT_EQ(val(ctx->current_run_entry), nullptr);
  EXPECT_EQ(ob_pop_routine(ctx), nullptr);
  // The list record of the stack stays; every activation went.
  EXPECT_EQ(c.live(), before + 1);
  EXPECT_TRUE(field_updates.empty());
}

TEST_F(ObRunStk, AFieldPassedByReferenceIsReportedOnceWhenTheRoutineCloses) {
  OtStackEntry stack[4] = {};
  ctx->evalstack.base = stack;
  ctx->evalstack.capacity = 4;
  ctx->evalstack.top = stack + 3;
  // Argument 0: a field of an instance by reference; 1: a local by
  // reference; 2: a field by value.
  stack[1].value.flags = OT_FLAGS_ARGREF;
  stack[1].lvalue.kind = 0;
  stack[1].lvalue.owner = OB_INST_ID(3, 0x8002);
  stack[1].lvalue.index = 6;
  stack[2].value.flags = OT_FLAGS_ARGREF;
  stack[2].lvalue.kind = 2;
  stack[0].value.flags = OT_FLAGS_INT16;
  stack[0].lvalue.kind = 0;
  uint16_t args[9] = {0, 0, 1, 0, 0, 2, 0, 0, 0};
  uint32_t p = (uint32_t)(uintptr_t)args;
  ob_push_routine(ctx, routine(), pool, 2, 0x8001, 5, 0, (uint16_t)p, (uint16_t)(p >> 16), 3);
  ob_pop_routine(ctx);
  ASSERT_EQ(field_updates.size(), 1u);
  EXPECT_EQ(field_updates[0].engine, ctx->engine);
  EXPECT_EQ(field_updates[0].inst, OB_INST_ID(3, 0x8002));
  EXPECT_EQ(field_updates[0].field, 6);
  ctx->evalstack = OtEvalStack{};
}

}  // namespace

namespace {

// A routine of the list with locals holding the values given (ints); its
// index (the list's entries move as it grows).
uint16_t with_locals(ObContext* ctx, ObRoutineList* list, StgPoolId pool, std::vector<int16_t> values) {
  uint16_t id = ob_add_routine(ctx, list, 0, 1, pool);
  ObRoutineEntry* r = &list->entries[id];
  for (size_t i = 0; i < values.size(); ++i) {
    uint16_t status = 0;
    std::string name = "v" + std::to_string(i);
    uint16_t n = ob_looksym_declare(ctx, &status, name.c_str(), &r->locals);
    OtValue& cell = r->locals.lookup->entries[n].value;
    cell.flags = (uint16_t)(OT_FLAGS_INT16 | OT_FLAG_INUSE);
    cell.type = OT_TYPE_INT;
    cell.data.s[0] = values[i];
  }
  return id;
}

std::vector<int16_t> locals_of(const ObRoutineEntry* activation) {
  std::vector<int16_t> out;
  const ObLookupTable* t = activation->locals.lookup;
  for (uint16_t i = 0; t && i < t->count; ++i) out.push_back(t->entries[i].value.data.s[0]);
  return out;
}

}  // namespace

TEST_F(ObRunStk, AnOpeningAfterACloseHasTheRoutinesOwnLocalsAgain) {
  uint16_t narrow = with_locals(ctx, list, pool, {7, 9});
  uint16_t eleven = with_locals(ctx, list, pool, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  ObRoutineEntry* r = &list->entries[narrow];
  ObRoutineEntry* wide = &list->entries[eleven];
  int32_t before = c.live();
  ObRoutineEntry* outer = ob_push_routine(ctx, routine(), pool, 2, 0x8001, 5, 0, 0, 0, 0);  // the run goes on
  ObRoutineEntry* first = ob_push_routine(ctx, r, pool, 2, 0x8001, 6, 0, 0, 0, 0);
  ASSERT_EQ(locals_of(first), (std::vector<int16_t>{7, 9}));
  first->locals.lookup->entries[0].value.data.s[0] = 42;  // what the routine's script stores
  int32_t open = c.live();
  ob_pop_routine(ctx);
  for (int round = 0; round < 3; ++round) {
    ObRoutineEntry* again = ob_push_routine(ctx, r, pool, 2, 0x8001, 6, 0, 0, 0, 0);
    EXPECT_EQ(locals_of(again), (std::vector<int16_t>{7, 9})) << round;
    EXPECT_NE(val(again->locals.lookup), val(r->locals.lookup));
    EXPECT_NE(val(again->locals.lookup->entries), val(r->locals.lookup->entries));
    EXPECT_EQ(val(again->pcode), val(r->pcode));
    if (round == 0) { EXPECT_EQ(c.live(), open); }  // the closed activation's blocks serve
    // A recursive opening has its own activation.
    ObRoutineEntry* inner = ob_push_routine(ctx, r, pool, 2, 0x8001, 6, 0, 0, 0, 0);
    EXPECT_NE(inner, again);
    EXPECT_NE(val(inner->locals.lookup->entries), val(again->locals.lookup->entries));
    inner->locals.lookup->entries[1].value.data.s[0] = -1;
    EXPECT_EQ(ob_find_run_entry(ctx, 2, 0x8001, 6), inner);
    EXPECT_EQ(ob_pop_routine(ctx), again);
    EXPECT_EQ(locals_of(again), (std::vector<int16_t>{7, 9}));
    // A routine with more locals than the closed activations have room for.
    ObRoutineEntry* w = ob_push_routine(ctx, wide, pool, 2, 0x8001, 7, 0, 0, 0, 0);
    EXPECT_EQ(locals_of(w), (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(ob_pop_routine(ctx), again);
    EXPECT_EQ(ob_pop_routine(ctx), outer);
  }
  EXPECT_EQ(ob_pop_routine(ctx), nullptr);
  EXPECT_EQ(c.live(), before + 1);  // the run stack's list record stays; every activation went
}

TEST_F(ObRunStk, ClosedActivationsOfAFreedPoolAreNotReused) {
  StgPoolId other = ob_new_subpool(ctx);
  ObRoutineList* elsewhere = ob_init_routlist(ctx, 2, other);
  uint16_t there = with_locals(ctx, elsewhere, other, {3, 4});
  uint16_t mine = with_locals(ctx, list, pool, {5, 6});
  ObRoutineEntry* r = &elsewhere->entries[there];
  ObRoutineEntry* here = &list->entries[mine];
  ob_push_routine(ctx, routine(), pool, 2, 0x8001, 5, 0, 0, 0, 0);
  ob_push_routine(ctx, r, other, 3, 0x8001, 6, 0, 0, 0, 0);
  ob_pop_routine(ctx);  // its blocks are kept for the next opening in that pool
  ob_free_subpool(ctx, other);
  // Openings in the living pool and the end of the run touch nothing of the
  // freed one (the sanitizers see a use of a freed block).
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(locals_of(ob_push_routine(ctx, here, pool, 2, 0x8001, 7, 0, 0, 0, 0)), (std::vector<int16_t>{5, 6}));
    ob_pop_routine(ctx);
  }
  EXPECT_EQ(ob_pop_routine(ctx), nullptr);
}

TEST_F(ObRunStk, AnOpeningAfterACloseHasTheRoutinesOwnComplexSlots) {
  uint16_t id = with_locals(ctx, list, pool, {1});
  ObRoutineEntry* r = &list->entries[id];
  uint16_t slot = ob_add_complex(ctx, r->complex);
  ASSERT_NE(slot, OB_NO_INDEX);
  r->complex->entries[slot].body.bytes[0] = 0x5A;
  ob_push_routine(ctx, routine(), pool, 2, 0x8001, 5, 0, 0, 0, 0);  // the run goes on
  for (int round = 0; round < 3; ++round) {
    ObRoutineEntry* a = ob_push_routine(ctx, r, pool, 2, 0x8001, 6, 0, 0, 0, 0);
    ASSERT_NE(val(a->complex), nullptr);
    EXPECT_NE(val(a->complex), val(r->complex));
    ASSERT_GT(val(a->complex->capacity), slot);
    EXPECT_NE(val(a->complex->entries), val(r->complex->entries));
    EXPECT_EQ(a->complex->entries[slot].body.bytes[0], 0x5A) << round;
    a->complex->entries[slot].body.bytes[0] = 0x11;  // what the run does with its own slot
    ob_pop_routine(ctx);
  }
  EXPECT_EQ(r->complex->entries[slot].body.bytes[0], 0x5A);
  EXPECT_EQ(ob_pop_routine(ctx), nullptr);
}
