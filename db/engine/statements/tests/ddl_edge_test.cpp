// Edge cases of table and index creation that could leave pages behind when
// they go wrong: a table refused for a taken name and a unique index whose
// build fails give back every page they took (counted in the database
// file's free lists, its page count unchanged).
#include "engine/statements/ddlalter.h"
#include "engine/statements/ddltable.h"
#include "engine/statements/tests/ddl_fixture.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/freepage.h"

namespace {

using namespace cattest;

class DdlEdgeTest : public DdlDbTest {
 protected:
  Status create(const std::string& elements, const char* name) {
    return run(std::string("DECLARE LOCAL TEMPORARY TABLE ") + name + " (" + elements + ")", 0, true);
  }
  // Pages the database file lists as free.
  static uint32_t free_pages() {
    DbFile* f = dbfile_slot(SLOT_DATABASE);
    return (uint32_t)f->alloc_list->count + f->checkpoint_list->count + f->pushable_list->count;
  }
};

TEST_F(DdlEdgeTest, RefusedCreationsGiveBackThePagesTheyTook) {
  open_db();
  ASSERT_EQ(create("a INTEGER, b INTEGER, PRIMARY KEY (a)", "t"), 0u);
  TableDef* t = cat_table_use(ddl_last_created_table(), nullptr);
  ASSERT_NE(t, nullptr);
  cat_load_table_indexes(t);
  for (int32_t k = 1; k <= 300; k++) ASSERT_EQ(insert(t, {k, k % 7}), 0u);
  DbFile* file = dbfile_slot(SLOT_DATABASE);
  uint32_t pages = file->page_count, free_before = free_pages();
  // A second table named t: its first page goes back.
  EXPECT_EQ(create("x INTEGER", "t"), DDL_STATUS_TABLE_TAKEN);
  EXPECT_EQ(file->page_count, pages);
  EXPECT_EQ(free_pages(), free_before) << "the refused table's first page is free again";
  // Index definitions over b (seven values in 300 rows). A plain one
  // builds; its catalog rows stay, and so do the pages they took.
  KeyColumnEntry* entries = nullptr;
  KeyColumnEntry* e = ddl_key_entry_append(&entries);
  e->image.column_id = 2;
  e->image.order[0] = 1;
  e->image.order[1] = 'A';
  IndexRowImage image = {};
  image.table_id = t->id;
  image.unique[0] = 1;
  image.unique[1] = 'N';
  image.creator = 3;
  conn_set_current(a);
  ASSERT_EQ(ddl_create_index(&image, "plain", entries), 0u);
  free_before = free_pages();
  // A unique one fails on the duplicates: its root and every page its
  // build filled go back, as do its catalog rows.
  image.unique[1] = 'Y';
  for (int round = 0; round < 2; round++) {
    EXPECT_NE(ddl_create_index(&image, "by_b", entries), 0u);
    err_set(0);
    EXPECT_EQ(file->page_count, pages);
    EXPECT_EQ(free_pages(), free_before) << "the failed build's pages are free again, round " << round;
  }
  ddl_key_entries_free(&entries);
  cat_table_release(t);
}

}  // namespace
