// Free lists, file growth, saved images and the checkpoint's handover.
#include <set>

#include "engine/base/sched.h"
#include "engine/base/task.h"
#include "storage_fixture.h"

namespace {

using sqlt::StorageTest;

PageId new_page() {
  uint8_t* p = page_new(0);
  PageId id = reinterpret_cast<PageHeader*>(p)->page_id;
  reinterpret_cast<PageHeader*>(p)->kind |= PAGE_KIND_HEAP;
  page_release_changed(p);
  return id;
}

TEST_F(StorageTest, AFreshFileGrowsByAGroupAndHandsOutPageTwo) {
  create_database(sqlt::dos(dir.file("FRESH.DB")));
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  EXPECT_EQ(new_page(), 2u);
  EXPECT_EQ(f->page_count, 34u);
  EXPECT_EQ(StatisticCounters[STAT_EXTEND_DB_WR], 33u);
  EXPECT_EQ(f->flags & (DBF_IN_USE | DBF_CHANGED), DBF_IN_USE | DBF_CHANGED);
  EXPECT_EQ(dbfile_in_use(SLOT_DATABASE), 1);
  // Page 1 was the group's list page; it waits in the checkpoint list.
  EXPECT_EQ(f->checkpoint_list->count, 1);
  EXPECT_EQ(uint32_t{f->checkpoint_list->entries[0]}, 1u);
  EXPECT_EQ(new_page(), 3u);
  free_checkpoint();
  EXPECT_EQ(dbfile_in_use(SLOT_DATABASE), 0);
  EXPECT_EQ(f->checkpoint_limit, 34u);
  EXPECT_EQ(StatisticCounters[STAT_CHECKPOINT], 1u);
}

TEST_F(StorageTest, FreedPagesGoToThePushableOrTheCheckpointList) {
  create_database(sqlt::dos(dir.file("LISTS.DB")));
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  std::vector<PageId> old_pages, new_pages;
  for (int i = 0; i < 5; ++i) old_pages.push_back(new_page());
  free_checkpoint();
  for (int i = 0; i < 40; ++i) new_pages.push_back(new_page());
  // 31 pages made since the checkpoint fill the pushable list; the 32nd
  // becomes its first list page.
  for (int i = 0; i < 31; ++i) page_free_by_id(new_pages[i]);
  EXPECT_EQ(uint16_t{f->pushable_list->count}, 31);
  EXPECT_EQ(StatisticCounters[STAT_FREE_WRT_PUSH], 0u);
  page_free_by_id(new_pages[31]);
  EXPECT_EQ(uint16_t{f->pushable_list->count}, 0);
  EXPECT_EQ(PageId{f->pushable_list->next}, new_pages[31]);
  EXPECT_EQ(f->last_pushable_page, new_pages[31]);
  EXPECT_EQ(StatisticCounters[STAT_FREE_WRT_PUSH], 1u);
  // Pages of the checkpoint that were never changed are kept for it.
  uint16_t before = f->checkpoint_list->count;
  page_free_by_id(old_pages[0]);
  EXPECT_EQ(f->checkpoint_list->count, before + 1);
  // A new page takes the pushable pages first, loading their list page.
  PageId again = new_page();
  EXPECT_EQ(uint16_t{f->pushable_list->count}, 30);
  EXPECT_EQ(f->last_pushable_page, 0u);
  EXPECT_NE(again, old_pages[0]);
  free_checkpoint();
  // After the checkpoint every page freed before it can be used again.
  std::set<PageId> handed;
  for (int i = 0; i < 45; ++i) handed.insert(new_page());
  EXPECT_EQ(handed.count(old_pages[0]), 1u);
  close_database();
}

TEST_F(StorageTest, ThePushableListTakesBackAPageFreedFromTheTemporaryFile) {
  create_database(sqlt::dos(dir.file("TEMP.DB")));
  std::vector<PageId> ids;
  for (int i = 0; i < 3; ++i) {
    uint8_t* p = page_new(PAGE_ID_TEMP_BASE);
    ids.push_back(reinterpret_cast<PageHeader*>(p)->page_id);
    reinterpret_cast<PageHeader*>(p)->kind |= PAGE_KIND_HEAP;
    page_release_changed(p);
  }
  page_free_by_id(ids[1]);
  uint8_t* p = page_new(PAGE_ID_TEMP_BASE);
  EXPECT_EQ(reinterpret_cast<PageHeader*>(p)->page_id, ids[1]);  // reused before any checkpoint
  page_release_changed(p);
  EXPECT_EQ(StatisticCounters[STAT_EXTEND_TM_WR], 33u);
  EXPECT_EQ(StatisticCounters[STAT_CHKPT_PAGE], 0u);  // temporary pages are never saved
}

TEST_F(StorageTest, FreeListFaultsAreAssertions) {
  create_database(sqlt::dos(dir.file("ASSERT.DB")));
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  new_page();
  EXPECT_EQ(sqlt::assertion_of([] { free_page(dbfile_slot(0), 0x10000000u, 0, 1); }), 50223);
  free_page(f, 7, 0, 1);
  EXPECT_EQ(sqlt::assertion_of([] { free_page(dbfile_slot(0), 7 | FREE_REUSE_BIT, 0, 1); }), 50203);
  f->flags |= DBF_EXTENDING;
  EXPECT_EQ(sqlt::assertion_of([] { free_alloc(dbfile_slot(0), 1); }), 50211);
  f->flags &= ~DBF_EXTENDING;
}

TEST_F(StorageTest, TheCheckpointListNeverHoldsMoreThan32Entries) {
  create_database(sqlt::dos(dir.file("HOLD.DB")));
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  std::vector<PageId> ids;
  for (int i = 0; i < 70; ++i) ids.push_back(new_page());
  free_checkpoint();
  uint32_t spills = StatisticCounters[STAT_FREE_WRT_CURR];
  // Pages of the checkpoint freed with hold: the list fills to 32, then
  // spills into a list page instead of growing past its entries.
  for (int i = 0; i < 40; ++i) {
    free_page(f, PAGE_NUMBER(ids[i]), 1, 0);
    ASSERT_LE(f->checkpoint_list->count, FREE_LIST_ENTRIES);
  }
  EXPECT_NE(f->last_checkpoint_page, 0u);
  EXPECT_GE(StatisticCounters[STAT_FREE_WRT_CURR] - spills, 1u);
}

int hook_runs;
void count_hook() { ++hook_runs; }

TEST_F(StorageTest, TheCheckpointHandsOverItsListsWithoutLettingOtherTasksRun) {
  create_database(sqlt::dos(dir.file("EXCL.DB")));
  for (int i = 0; i < 30; ++i) new_page();
  hook_runs = 0;
  sched_set_switch_hook(count_hook);
  free_checkpoint();  // its flush asks to yield after every run
  EXPECT_EQ(hook_runs, 0);
  EXPECT_EQ(task_current()->no_switch, 0);
  EXPECT_EQ(conn_current->flags & 0x20, 0);
  sched_switch_check(0);
  EXPECT_EQ(hook_runs, 1);
  // Sections nest; only the outermost end lets other tasks run again.
  sched_enter_exclusive();
  sched_enter_exclusive();
  EXPECT_EQ(conn_current->flags & 0x20, 0x20);
  sched_yield_now();
  sched_pause_point();
  EXPECT_EQ(sched_leave_exclusive(), 0);
  sched_switch_check(0);
  EXPECT_EQ(sched_leave_exclusive(), 1);
  EXPECT_EQ(hook_runs, 1);
  sched_yield_now();
  EXPECT_EQ(hook_runs, 2);
  sched_set_switch_hook(nullptr);
}

}  // namespace
