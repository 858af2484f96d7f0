// What the server's start and stop tests stand on: a builder's database
// started through the server's own start path (the first start with
// recovery, then the bring-up of a connect) and stopped by its stop.
#pragma once
#include <string>
#include <vector>

#include "engine/statements/tests/catalog_fixture.h"
#include "engine/server/dbstart.h"
#include "engine/base/msgwin.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/diskio.h"
#include "engine/storage/tablescan.h"

namespace servertest {

inline 
Status count_row(const RowId*, void* n) {
  ++*static_cast<uint32_t*>(n);
  return 0;
}

class DbStart : public cattest::CatalogDbTest {
 protected:
  Connection* a = nullptr;  // a client connection, made by bring_up
  void TearDown() override {
    for (uint8_t n = 0; n < db_table_count; n++)
      if (db_table[n]) {
        dbfile_set_current(n);
        conn_set_current(system_connection());
        if (db_current->state == DB_STATE_RUNNING) dbstart_close_database(0);
      }
    conn_table_free();
    disk_free_drives();
    running_databases = 0;
    CatalogDbTest::TearDown();
  }
  uint32_t rows_of(TableDef* t) {
    uint32_t n = 0;
    EXPECT_EQ(tscan_each_row(t, 0, count_row, &n), 0u);
    return n;
  }
  // The lines the message window received since the last clear.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (uint16_t i = 0; i < msgwin_line_count(); i++) out.push_back(msgwin_line(i));
    return out;
  }
  bool printed(const char* piece) {
    for (const std::string& l : lines())
      if (l.find(piece) != std::string::npos) return true;
    return false;
  }
  // The first start of the file as a start-list entry starts it: 1 and the
  // database current, or 0.
  Database* first_start(uint8_t second_flags = 0x71, const char* log = nullptr, const char* name = "demo") {
    DbStartArgs args = {{0xE0, second_flags, 0x50, 0x00}, log, cache_exponent, 0};
    Database* db = nullptr;
    int32_t code = sqlt::run_protected([&] { db = dbfile_start_database(db_path.c_str(), name, &args); });
    EXPECT_EQ(code, 0);
    if (db) {
      running_databases++;
      dbfile_set_current(db->number);
    }
    return db;
  }
  void bring_up() {
    ASSERT_EQ(dbstart_bring_up_with_log_check(), 1);
    ASSERT_EQ(db_current->state, DB_STATE_RUNNING);
    started = false;  // stopped by the server's own stop
    a = conn_construct(1, nullptr);
    ASSERT_NE(a, nullptr);
    a->db_number = db_current->number;  // as a connect attaches it
    db_current->connection_count++;
  }
  void stop_database() {
    conn_set_current(system_connection());
    dbstart_stop_current_database();
  }
};

}  // namespace servertest
