// Catalog definitions as rows rely on them: the column list and its counts,
// the storage record shared by definitions of one table, and table use.
#include "engine/catalog/catalog.h"

#include <gtest/gtest.h>

#include "engine/base/typeops.h"
#include "engine/base/conn.h"
#include "engine/storage/tests/storage_fixture.h"

namespace {

class CatalogTest : public sqlt::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    create_database(dir.file("CAT.DB"));
  }
};

TEST_F(CatalogTest, ColumnListOrderPositionsAndCounts) {
  TableDef* t = cat_tabledef_make(nullptr, 30, 1, 0, "orders");
  // Added out of order: primary-key columns first, then by column id.
  cat_column_new(t, 4, TYPE_STRING, 30, 0, COLUMN_NULLABLE);
  cat_column_new(t, 2, TYPE_INT, 0, 0, COLUMN_PRIMARY_KEY);
  cat_column_new(t, 1, TYPE_DATE, 0, 0, COLUMN_NULLABLE);
  cat_column_new(t, 3, TYPE_DOUBLE, 0, 0, COLUMN_FIXED_SIZE);  // the type decides
  struct Expect {
    uint16_t id, length;
    uint8_t flags;
  } expect[] = {{2, 4, COLUMN_PRIMARY_KEY | COLUMN_FIXED_SIZE},
                {1, 4, COLUMN_NULLABLE | COLUMN_FIXED_SIZE},
                {3, 8, COLUMN_FIXED_SIZE},
                {4, 30, COLUMN_NULLABLE}};
  uint16_t i = 0;
  for (ColumnDef* c = t->columns; c; c = c->next, i++) {
    ASSERT_LT(i, 4);
    EXPECT_EQ(+c->column_id, expect[i].id) << i;
    EXPECT_EQ(+c->position, i);
    EXPECT_EQ(+c->length, expect[i].length) << i;
    EXPECT_EQ(+c->flags, expect[i].flags) << i;
  }
  EXPECT_EQ(i, 4);
  EXPECT_EQ(+t->column_count, 4);
  EXPECT_EQ(+t->nullable_count, 2);
  EXPECT_FALSE(t->flags & TABLE_LONG_VALUES);
  // A character column wider than 254 bytes can hold long values.
  cat_column_new(t, 5, TYPE_LONG_VARCHAR, 1000, 0, COLUMN_NULLABLE);
  EXPECT_TRUE(t->flags & TABLE_LONG_VALUES);
  EXPECT_EQ(+t->nullable_count, 3);
  cat_tabledef_free(t);
}

TEST_F(CatalogTest, DefinitionsOfOneTableShareTheirStorage) {
  TableDef* a = cat_tabledef_make(nullptr, 31, 1, 0, "t");
  cat_tabledef_link(a);
  TableStorage* s = a->storage;
  EXPECT_EQ(+s->page_count, TABLE_NOT_COUNTED);
  EXPECT_EQ(+s->hint_threshold, 200);  // 2048-byte pages
  EXPECT_EQ(+s->row_count, 0u);
  TableDef* b = cat_tabledef_make(nullptr, 31, 1, 0, "t");
  TableDef* other = cat_tabledef_make(nullptr, 32, 1, 0, "u");
  EXPECT_EQ(+b->storage, s);
  EXPECT_NE(+other->storage, s);
  EXPECT_EQ(+s->use_count, 2);
  s->row_count = 7;
  cat_tabledef_free(a);  // the record stays with the other definition
  EXPECT_EQ(+b->storage->row_count, 7u);
  EXPECT_EQ(+b->storage->use_count, 1);
  cat_tabledef_free(b);
  cat_tabledef_free(other);
}

TEST_F(CatalogTest, TableUseFindsTemporaryTablesFirstAndCountsUses) {
  TableDef* base = cat_tabledef_make(nullptr, 40, 1, 0, "base");
  cat_tabledef_link(base);
  Status st = 0;
  EXPECT_EQ(cat_table_use(41, &st), nullptr);
  EXPECT_EQ(st, STATUS_TABLE_NOT_FOUND);
  // The system connection registers no use.
  EXPECT_EQ(cat_table_use(40, &st), base);
  EXPECT_EQ(st, STATUS_OK);
  EXPECT_EQ(+base->use_count, 0);

  Connection* conn = conn_construct(3, nullptr);
  ASSERT_NE(conn, nullptr);
  conn_set_current(conn);
  TableDef* temp = cat_tabledef_make(nullptr, 40, 1, 0, "temp");
  temp->kind = TABLE_KIND_TEMP;
  cat_tabledef_link(temp);
  EXPECT_EQ(+conn->temp_tables, temp);
  EXPECT_EQ(cat_table_use(40, &st), temp);
  EXPECT_EQ(cat_table_use(40, nullptr), temp);
  EXPECT_EQ(+temp->use_count, 2);
  ASSERT_NE(+conn->table_uses, nullptr);
  EXPECT_EQ(+conn->table_uses->table, temp);
  EXPECT_EQ(+conn->table_uses->count, 2);
  EXPECT_EQ(+conn->table_uses->next, nullptr);  // one entry per table
  cat_table_release(temp);
  cat_table_release(temp);
  EXPECT_EQ(+temp->use_count, 0);
  EXPECT_EQ(+conn->table_uses->count, 0);
  cat_tabledef_free(temp);
  EXPECT_EQ(+conn->temp_tables, nullptr);
  // Without the temporary table the database's table is found.
  EXPECT_EQ(cat_table_use(40, &st), base);
  EXPECT_EQ(+base->use_count, 1);
  cat_table_release(base);
  for (TableUse* u = conn->table_uses; u;) {
    TableUse* next = u->next;
    mem_free(u);
    u = next;
  }
  conn->table_uses = nullptr;
  conn_set_current(system_connection());
  conn_destroy(conn);
  cat_tabledef_free(base);
}

}  // namespace
