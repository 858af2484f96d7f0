// VALIDATE TABLE's check of a table: a sound table passes, a row count that
// differs and an index entry that went missing are reported by name.
#include "engine/storage/tablecheck.h"

#include "engine/statements/dml.h"
#include "engine/catalog/lookup.h"
#include "engine/statements/tests/catalog_fixture.h"
#include "engine/base/memheap.h"
#include "engine/storage/rowimage.h"
#include "engine/storage/tablescan.h"

namespace {

class Validate : public cattest::CatalogDbTest {
 protected:
  void SetUp() override {
    CatalogDbTest::SetUp();
    ASSERT_EQ(build("CHECK.DB"), 0);
    start();
    conn_set_current(system_connection());
  }
};

Status first_row(const RowId* row, void* out) {
  *static_cast<RowId*>(out) = *row;
  return 1;  // stops the scan
}

TEST_F(Validate, ASoundTablePassesAndDamageIsReportedByName) {
  uint16_t id = make_table("ledger", {{"k", TYPE_INT, false, true}, {"v"}});
  TableDef* t = cat_table_use(id, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->indexes, nullptr);
  fill(t, 30);
  EXPECT_EQ(table_validate(id), 0u);
  EXPECT_EQ(+t->storage->row_count, 30u);
  // A row count the table got wrong: reported, and the count is the rows'.
  t->storage->row_count = 99;
  err_set(0);
  EXPECT_EQ(table_validate(id), TABLE_STATUS_INCONSISTENT);
  EXPECT_STREQ(err_argument(0), "Table ledger has 30 rows, not the 99 it counted");
  EXPECT_EQ(+t->storage->row_count, 30u);
  // An index entry that went missing while its row stayed.
  RowId row;
  tscan_each_row(t, 0, first_row, &row);
  ValueVector* values = vec_for_table(t);
  row_read_values(&row, t, values);
  ValueVector* keys = dml_index_keys(t->indexes, values);
  ASSERT_EQ(btree_delete(t, t->indexes, keys, &row), 0u);
  mem_free(keys);
  vec_free(values);
  err_set(0);
  EXPECT_EQ(table_validate(id), TABLE_STATUS_INCONSISTENT);
  EXPECT_STREQ(err_argument(0), "Primary key or unique constraint ledger of table ledger does not match the table's rows");
  err_set(0);
  // A table that does not exist: the use's own status.
  EXPECT_NE(table_validate(4000), 0u);
  err_set(0);
  txn_drop_table_uses();
}

}  // namespace
