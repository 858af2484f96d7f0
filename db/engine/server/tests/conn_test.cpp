// Connections, scheduling services, the catalog's I/O count and database
// start errors.
#include "engine/server/conn.h"

#include <gtest/gtest.h>

#include "engine/catalog/catalog.h"
#include "engine/server/dbstart.h"
#include "engine/server/sched.h"
#include "engine/server/tests/sqltest_env.h"

namespace {

using sqltest::EngineTest;

class ConnTest : public EngineTest {};

TEST_F(ConnTest, HandlesAreTakenOnce) {
  EXPECT_EQ(conn_current, conn_system);
  EXPECT_EQ(conn_lookup(0), conn_system);
  Connection* c1 = conn_construct(1, nullptr);
  ASSERT_NE(c1, nullptr);
  EXPECT_EQ(c1->handle, 1);
  EXPECT_EQ(c1->undo_mark, 0xFFFFFFFFu);
  EXPECT_EQ(conn_lookup(1), c1);
  EXPECT_EQ(conn_construct(1, nullptr), nullptr);  // in use
  EXPECT_EQ(err_pending(), STATUS(0x7003, 0x0022));  // 08W03
  err_set(0);
  conn_destroy(c1);
  EXPECT_EQ(conn_lookup(1), nullptr);
}

TEST_F(ConnTest, SelectOrCreateCountsTheDatabasesConnections) {
  Database db = {};
  db.number = 4;
  db.page_size = 512;
  db_current = &db;
  conn_select_or_create(5);
  Connection* c = conn_current;
  ASSERT_NE(c, conn_system);
  EXPECT_EQ(c->handle, 5);
  EXPECT_EQ(c->db_number, 4);
  conn_select_or_create(5);
  EXPECT_EQ(conn_current, c);
  EXPECT_EQ(db.connection_count, 2);
  // Only client work counts page I/O in the SQLCA.
  sqlca_count_io();
  sqlca_count_io();
  EXPECT_EQ(c->io_count, 2u);
  conn_set_current(nullptr);
  EXPECT_EQ(conn_system->db_number, 4);
  sqlca_count_io();
  EXPECT_EQ(conn_system->io_count, 0u);
  EXPECT_EQ(cat_unload_unused_tables(), 0);
  db_current = nullptr;
}

TEST_F(ConnTest, WaitsForABlockerAreRefused) {
  Connection* holder = conn_construct(1, nullptr);
  Connection* c = conn_construct(2, nullptr);
  conn_set_current(c);
  EXPECT_EQ(sched_set_blocking_lock(1, STATUS(28744, 1034), "\x10\x00\x00\x00\x03"), 1);
  EXPECT_EQ(c->blocker, 1);
  EXPECT_EQ(c->blocking_row[4], 3);
  EXPECT_EQ(sched_wait_for_blocker(), STATUS(28678, 1026));  // no worker exists that could release it
  int32_t blocking_off[] = {0};
  c->option_values = blocking_off;
  sched_set_blocker(1);
  EXPECT_EQ(sched_wait_for_blocker(), STATUS(28744, 1034));
  c->option_values = nullptr;
  EXPECT_EQ(sched_switch_check(1), 0);
  sched_io_count_reset();
  sched_io_count_add(3);
  sched_io_count_add(1);
  EXPECT_EQ(sched_io_count(), 4u);
  sched_io_count_reset();
  EXPECT_EQ(sched_io_count(), 0u);
  conn_set_current(nullptr);
  conn_destroy(holder);
}

TEST_F(ConnTest, DatabaseStartErrorsCarryTheFileErrorText) {
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {
      {35536, "SALES.DB is not a database file"},
      {-30000, "SALES.DB is not a database file"},
      {35537, "SALES.DB was made by a version of the software that is not supported"},
      {35538, "The database file of write file SALES.DB has changed since the write file was made"},
      {35547, "SALES.DB cannot be used"},
      {2, "No such file or directory"},
      {28, "Operating system error 28"},
  };
  for (const Case& c : cases) {
    dbstart_file_error(c.code, "SALES.DB");
    EXPECT_EQ(err_pending(), STATUS_DB_START_FAILED);
    EXPECT_STREQ(err_argument(0), c.text) << c.code;
  }
  Database db = {};
  EXPECT_EQ(dbstart_init_database(&db, 3, "a.db", "a", nullptr), 0);
  EXPECT_EQ(db.fatal_handler, dbstart_fatal_handler);
}

}  // namespace
