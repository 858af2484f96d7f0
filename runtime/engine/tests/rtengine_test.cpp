// The engine context and the task table.
#include <gtest/gtest.h>
#include <string.h>

#include "engine/rtengine.h"
#include "kvutil/kvstg.h"
#include "ob/objapi.h"
#include "win16/module.h"

namespace {

template <typename T>
T v(T x) {
  return x;
}

// Runs a test on a task table of its own and puts the real one back.
struct Table {
  RtTaskTable saved;
  RtTaskTable* t = rt_task_table();
  uint16_t me = (uint16_t)GetCurrentTask();
  Table() {
    memcpy(&saved, t, sizeof saved);
    memset(t, 0, sizeof *t);
    t->initialised = 1;
  }
  ~Table() { memcpy(t, &saved, sizeof saved); }
  // Another task holding slot i.
  void occupy(uint16_t i, uint16_t task) {
    t->slots[i].task = task;
    t->slots[i].engine = (RtEngineContext*)(uintptr_t)(0x1000 + i);
  }
};

TEST(RtTasks, TheTwentyFifthTaskGetsNothingThenTheFreedSlot) {
  Table tb;
  RtEngineContext* mine = (RtEngineContext*)(uintptr_t)0x5000;
  // Slots are handed out in order first.
  for (uint16_t i = 0; i < 24; i++) {
    tb.occupy(i, (uint16_t)(0x7000 + i));
    tb.t->handed_out = i + 1u;
  }
  EXPECT_EQ(RT_GET_FREE_TASK_SLOT(), -1);
  EXPECT_EQ(RT_ADD_TASK(mine), 0);
  EXPECT_EQ(RT_GET_CURRENT_THIS(), nullptr);
  // One task frees its slot: the next new task receives exactly it, with its
  // pointers cleared.
  tb.t->slots[9].task = 0;
  tb.t->slots[9].engine = nullptr;
  tb.t->slots[9].info[2] = (void*)0x1234;
  EXPECT_EQ(RT_GET_FREE_TASK_SLOT(), 9);
  EXPECT_EQ(RT_ADD_TASK(mine), 1);
  EXPECT_EQ(v(tb.t->slots[9].task), tb.me);
  EXPECT_EQ(v(tb.t->slots[9].info[2]), nullptr);
  EXPECT_EQ(RT_GET_CURRENT_THIS(), mine);
  EXPECT_EQ(RT_GET_SPECIFIC_THIS(0x7003), (RtEngineContext*)(uintptr_t)0x1003);
  EXPECT_EQ(v(tb.t->handed_out), 24u);
}

TEST(RtTasks, SlotsAreHandedOutInOrderAndKeptByTheirTask) {
  Table tb;
  tb.occupy(0, 0x7000);
  tb.t->handed_out = 1;
  // A slot freed before all 24 were used is not reused yet.
  tb.t->slots[0].task = 0;
  tb.t->slots[0].engine = nullptr;
  RtEngineContext* a = (RtEngineContext*)(uintptr_t)0x5000;
  RtEngineContext* b = (RtEngineContext*)(uintptr_t)0x6000;
  EXPECT_EQ(RT_ADD_TASK(a), 1);
  EXPECT_EQ(v(tb.t->slots[1].task), tb.me);
  EXPECT_EQ(RT_SET_CURRENT_TASK_INFO(3, (void*)0x99), 1);
  // A second add keeps the slot and its pointers; only the context changes.
  EXPECT_EQ(RT_ADD_TASK(b), 1);
  EXPECT_EQ(v(tb.t->handed_out), 2u);
  EXPECT_EQ(RT_GET_CURRENT_THIS(), b);
  EXPECT_EQ(RT_GET_CURRENT_TASK_INFO(3), (void*)0x99);
  // Freeing leaves the pointers in the slot.
  EXPECT_EQ(RT_FREE_TASK(), 1);
  EXPECT_EQ(v(tb.t->slots[1].info[3]), (void*)0x99);
  EXPECT_EQ(RT_GET_CURRENT_THIS(), nullptr);
  EXPECT_EQ(RT_FREE_TASK(), 0);
}

TEST(RtTasks, TaskPointersAreCheckedByIndexAndTask) {
  Table tb;
  RtEngineContext* a = (RtEngineContext*)(uintptr_t)0x5000;
  EXPECT_EQ(RT_GET_CURRENT_TASK_INFO(2), nullptr);  // no slot yet
  EXPECT_EQ(RT_SET_CURRENT_TASK_INFO(2, (void*)1), 0);
  ASSERT_EQ(RT_ADD_TASK(a), 1);
  EXPECT_EQ(RT_SET_CURRENT_TASK_INFO(4, (void*)1), 0);
  EXPECT_EQ(RT_GET_CURRENT_TASK_INFO(4), nullptr);
  EXPECT_EQ(RT_GET_CURRENT_TASK_INFO((uint16_t)-1), nullptr);
  EXPECT_EQ(RT_SET_CURRENT_TASK_INFO(2, (void*)0x22), 1);
  EXPECT_EQ(RT_GET_SPECIFIC_TASK_INFO(tb.me, 2), (void*)0x22);
  EXPECT_EQ(RT_SET_SPECIFIC_TASK_INFO(tb.me, 3, (void*)0x33), 1);
  EXPECT_EQ(RT_GET_CURRENT_TASK_INFO(3), (void*)0x33);
  // Pointers 0 and 1 are the engine's own.
  EXPECT_EQ(RT_SET_CURRENT_TASK_INFO(0, (void*)0x44), 0);
  EXPECT_EQ(RT_SET_SPECIFIC_TASK_INFO(tb.me, 1, (void*)0x44), 0);
  EXPECT_EQ(rt_set_task_pointer(tb.me, 1, (void*)0x44), 1);
  EXPECT_EQ(RT_GET_CURRENT_TASK_INFO(1), (void*)0x44);
  // Task 0 is nobody, even where a free slot's task word is 0.
  EXPECT_EQ(RT_GET_SPECIFIC_THIS(0), nullptr);
  EXPECT_EQ(RT_GET_SPECIFIC_TASK_INFO(0, 2), nullptr);
  EXPECT_EQ(RT_SET_SPECIFIC_TASK_INFO(0, 2, (void*)1), 0);
  EXPECT_EQ(RT_SET_SPECIFIC_TASK_INFO(0x7777, 2, (void*)1), 0);
}

TEST(RtEngineContext, InitTerminateAndAFullTable) {
  StgContext* st = KVSTG_BEGIN(0);
  ObContext* ob = OB_MGR_INIT(nullptr, st);
  {
    Table tb;
    RtEngineContext* e = RT_INIT(ob, st);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(v(e->ob), ob);
    EXPECT_EQ(v(ob->engine), e);
    EXPECT_EQ(v(e->app_class) >> 16, 0xC000u);
    EXPECT_EQ(v(e->group_check), 1);
    EXPECT_EQ(v(e->step_line), -1);
    EXPECT_EQ(v(e->last_traced_line), -1);
    EXPECT_EQ(v(e->saved_ob_mode), OB_GET_MODE(ob));
    EXPECT_EQ(RT_GET_CURRENT_THIS(), e);
    RT_SET_CLASS_HANDLE(e, OB_CLASS_HANDLE(3, 0x8001), OB_INST_ID(3, 5));
    EXPECT_EQ(v(e->app_class), OB_CLASS_HANDLE(3, 0x8001));
    EXPECT_EQ(v(e->app_instance), OB_INST_ID(3, 5));
    RT_SET_MODE(e, 42);
    EXPECT_EQ(RT_GET_MODE(e), 42);
    int32_t live = st->live_blocks;
    RT_TERMINATE(e);
    EXPECT_EQ(st->live_blocks, live - 1);
    EXPECT_EQ(RT_GET_CURRENT_THIS(), nullptr);
    // With all 24 slots held by other tasks no context is made.
    for (uint16_t i = 0; i < 24; i++) tb.occupy(i, (uint16_t)(0x7000 + i));
    tb.t->handed_out = 24;
    ob->engine = nullptr;
    EXPECT_EQ(RT_INIT(ob, st), nullptr);
    EXPECT_EQ(v(ob->engine), nullptr);
    EXPECT_EQ(st->live_blocks, live - 1);
  }
  OB_MGR_TERMINATE(ob);
  KVSTG_END(st);
}

TEST(RtEngineContext, LibraryEntry) {
  EXPECT_EQ(rt_lib_entry(rt_instance(), 0, 0, nullptr), 0);
  EXPECT_EQ(rt_lib_entry(rt_instance(), 0, 1024, nullptr), 1);
  EXPECT_NE(rt_instance(), 0);
  EXPECT_EQ(rt_wep(7), 7);
  EXPECT_EQ(v(rt_task_table()->initialised), 1);
}

}  // namespace
