// One engine serves several databases one after another: what the system
// connection wrote for a database that has stopped must not reach the next.
#include "catalog_fixture.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/undo.h"

namespace cattest {
namespace {

class DbSwitchTest : public CatalogDbTest {
 protected:
  void start_logged(const char* name) {
    ASSERT_EQ(build(name), 0);
    start();
    db_current->options[0] |= DBO1_UNDO;
  }
};

// The first database's system connection inserts catalog rows (undo
// records written) and the database stops without a commit; the second
// database's system connection commits, writes and rolls back on a fresh
// stream.
TEST_F(DbSwitchTest, TheSystemConnectionsUndoEndsWithItsDatabase) {
  start_logged("FIRST.DB");
  make_table("carried", {{"id", TYPE_INT}});
  ASSERT_GT(system_connection()->undo_position, 0u);
  stop(true);
  EXPECT_EQ(system_connection()->undo_position, 0u);
  EXPECT_EQ(system_connection()->undo.page_id, 0u);
  EXPECT_EQ(system_connection()->undo.page, nullptr);

  start_logged("SECOND.DB");
  conn_set_current(system_connection());
  EXPECT_EQ(sqlt::run_protected([] { txn_commit(); }), 0);
  uint32_t mark = undo_mark();
  EXPECT_EQ(mark, 0u);
  make_table("fresh", {{"id", TYPE_INT}});
  EXPECT_GT(system_connection()->undo_position, 0u);
  EXPECT_EQ(sqlt::run_protected([] { undo_rollback_all(); }), 0);
  EXPECT_EQ(system_connection()->undo_position, 0u);
  EXPECT_EQ(err_pending(), 0u);
}

}  // namespace
}  // namespace cattest
