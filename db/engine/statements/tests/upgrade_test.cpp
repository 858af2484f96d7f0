// The format upgrade over databases the builder wrote at older versions: the
// request kept on the connection, the date/time domains with the
// statement's work, the header written and on disk once the statement
// committed, nothing after a rollback, the option words kept from version 7
// on, and no request without RESOURCE or DBA authority.
#include "engine/catalog/upgrade.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/statements/tests/catalog_fixture.h"
#include "engine/statements/tran.h"
#include "engine/catalog/users.h"
#include "engine/storage/dbheader.h"
#include "engine/storage/pageaccess.h"

namespace {

using namespace cattest;

class UpgradeTest : public CatalogDbTest {
 protected:
  Connection* a = nullptr;
  void open_at(uint16_t version) {
    ozsqlmk::Options o;
    o.version = version;
    o.dba = "ADMIN";
    o.password = "pw for admin";
    ASSERT_EQ(build("OLD.DB", o), 0);
    start();
    system_row(9, {{1, 5}, {2, 0, "CLERK"}, {3, 0, "pw"}, {4, 0, "N"}, {5, 0, "N"}, {6, 0, "N"}, {7, 0, "N"}});
    conn_set_current(system_connection());
    EXPECT_EQ(txn_checkpoint(), 0u);
    a = conn_construct(1, nullptr);
    a->db_number = db_current->number;
    as("ADMIN");
  }
  void as(const char* user) {
    conn_set_current(a);
    if (a->effective_user) user_release(a->effective_user);
    a->effective_user = user_find_by_name(user);
  }
  void TearDown() override {
    disconnect(a);
    user_cache_flush();
    CatalogDbTest::TearDown();
  }
  // A DDL statement that asks for the version (and fails when asked to).
  int16_t statement(uint16_t version, bool fail = false) {
    conn_set_current(a);
    err_set(0);
    tran_commit_before_ddl();
    int16_t asked = upgrade_database_format(version);
    if (fail) err_set(STATUS(0, 0x0400));
    tran_commit_after_ddl();
    return asked;
  }
  uint16_t header_word() {
    uint8_t* p = page_fix_read(db_current->header_page_id);
    uint16_t v = reinterpret_cast<DbFileHeader*>(p)->version;
    page_release(p);
    return v;
  }
  uint32_t header_options() {
    uint8_t* p = page_fix_read(db_current->header_page_id);
    uint32_t v = reinterpret_cast<DbFileHeader*>(p)->options;
    page_release(p);
    return v;
  }
  // Bit 15 of the version word and the option words, made durable.
  void set_header(uint16_t bit15, uint32_t options) {
    uint8_t* p = page_fix_write(db_current->header_page_id);
    auto* h = reinterpret_cast<DbFileHeader*>(p);
    h->version = (uint16_t)((h->version & 0x7FFF) | bit15);
    h->options = options;
    page_release_changed(p);
    conn_set_current(system_connection());
    EXPECT_EQ(txn_checkpoint(), 0u);
    conn_set_current(a);
  }
  uint16_t word_on_disk() {
    int fd = open(db_path.c_str(), O_RDONLY);
    uint16_t v = 0;
    EXPECT_EQ(pread(fd, &v, 2, 24), 2);
    close(fd);
    return v;
  }
  std::vector<std::string> domains(std::initializer_list<uint16_t> ids) {
    std::vector<std::string> names;
    conn_set_current(system_connection());
    for (uint16_t id : ids) {
      cat_update_begin();
      StatementContext* c = tcur_systable_open(8);
      tcur_key_equals(cat_system_column(51), &id);
      ColumnRef* name = cat_system_column(52);
      tcur_fetch_column(name);
      names.push_back(tcur_fetch_next(c) ? val_text(tcur_column_value(name)) : "-");
      tcur_systable_close(c);
      cat_update_end();
    }
    conn_set_current(a);
    return names;
  }
};

TEST_F(UpgradeTest, AVersion6DatabaseGetsItsDomainsAndTheHeaderOnceCommitted) {
  open_at(6);
  EXPECT_EQ(domains({13, 14}), (std::vector<std::string>{"-", "-"}));
  set_header(0x8000, 0x00000005);
  EXPECT_EQ(header_word(), 0x8006);
  // Rolled back: nothing changes.
  EXPECT_EQ(statement(7, true), 1);
  EXPECT_EQ(+db_current->format_version, 6);
  EXPECT_EQ(header_word(), 0x8006);
  EXPECT_EQ(domains({13, 14}), (std::vector<std::string>{"-", "-"}));
  EXPECT_EQ(+a->format_request, 0);
  err_set(0);
  // Committed: the domains, the version with bit 15 kept, the words at 154
  // and 156 cleared, the word on disk at once.
  EXPECT_EQ(statement(7), 1);
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_EQ(+db_current->format_version, 7);
  EXPECT_EQ(header_word(), 0x8007);
  EXPECT_EQ(header_options(), 0u);
  EXPECT_EQ(word_on_disk() & 0x7FFF, 7);
  EXPECT_EQ(domains({13, 14}), (std::vector<std::string>{"timestamp", "time"}));
  // A second raise changes nothing.
  EXPECT_EQ(statement(7), 1);
  EXPECT_EQ(header_word(), 0x8007);
  EXPECT_EQ(domains({13, 14}), (std::vector<std::string>{"timestamp", "time"}));
  set_header(0, 0);
  // It lasts through a restart.
  restart();
  EXPECT_EQ(+db_current->format_version, 7);
}

TEST_F(UpgradeTest, RaisingFrom8KeepsTheOptionWordsAndNeedsAuthority) {
  open_at(8);
  // Option flags the header holds from version 7 on (kept as they are).
  uint32_t options = 0x00000004;
  set_header(0, options);
  // Without RESOURCE or DBA nothing is asked.
  as("CLERK");
  EXPECT_EQ(statement(10), 0);
  EXPECT_EQ(+db_current->format_version, 8);
  as("ADMIN");
  // At or below the version: nothing to do.
  EXPECT_EQ(statement(8), 1);
  EXPECT_EQ(header_word() & 0x7FFF, 8);
  EXPECT_EQ(statement(10), 1);
  EXPECT_EQ(+db_current->format_version, 10);
  EXPECT_EQ(header_word() & 0x7FFF, 10);
  EXPECT_EQ(header_options(), options);
  EXPECT_EQ(domains({13}), (std::vector<std::string>{"timestamp"}));
}

}  // namespace
