// A database started through its write file: the database file is only
// read, every change goes to the write file, and reads see the changes.
#include "engine/storage/pagemap.h"
#include "storage_fixture.h"

namespace {

using sqlt::StorageTest;

class WriteFileTest : public StorageTest {
 protected:
  std::string main_host, write_host;

  void SetUp() override {
    StorageTest::SetUp();
    main_host = dir.file("MAIN.DB");
    write_host = dir.file("MAIN.WRT");
  }

  uint8_t body_byte(PageId id) {
    uint8_t* p = page_fix_read(id);
    uint8_t b = p[PAGE_HEADER_SIZE + 7];
    page_release(p);
    return b;
  }

  // The write file a tool makes for the database file: a header page with
  // the database's stamp, the database file's date and time and its name.
  void make_write_file(uint32_t stamp) { StorageTest::make_write_file(write_host, main_host, stamp, "MAIN.DB"); }
};

TEST_F(WriteFileTest, ChangesGoToTheWriteFileAndTheDatabaseFileStaysAsItWas) {
  create_database(sqlt::dos(main_host));
  std::vector<PageId> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(make_page(static_cast<uint8_t>(0x10 + i)));
  free_checkpoint();
  uint32_t stamp = db_current->db_stamp;
  close_database();
  make_write_file(stamp);
  const std::vector<uint8_t> original = sqlt::file_bytes(main_host);

  Database* db = nullptr;
  ASSERT_EQ(open_database(sqlt::dos(write_host), &db), 0);
  EXPECT_EQ(db->header_page_id, PAGE_ID_WRITE_BASE);
  EXPECT_EQ(dbfile_slot(SLOT_DATABASE)->open_mode & DOS_O_RDWR, 0);
  EXPECT_NE(dbfile_slot(SLOT_DATABASE)->page_map_root, 0u);
  EXPECT_EQ(body_byte(ids[2]), 0x12);
  uint8_t* p = page_fix_write(ids[2]);
  memset(p + PAGE_HEADER_SIZE, 0x99, 50);
  page_release_changed(p);
  PageId added = make_page(0x44);
  EXPECT_EQ(body_byte(ids[2]), 0x99);
  cache_flush(0, -1);
  free_checkpoint();
  close_database();
  EXPECT_EQ(sqlt::file_bytes(main_host), original);

  // Opened again through the write file: the changes are there, read
  // through the map; unchanged pages come from the database file.
  ASSERT_EQ(open_database(sqlt::dos(write_host)), 0);
  EXPECT_EQ(body_byte(ids[2]), 0x99);
  EXPECT_EQ(body_byte(added), 0x44);
  EXPECT_EQ(body_byte(ids[3]), 0x13);
  EXPECT_NE(chain_map_lookup(dbfile_slot(SLOT_DATABASE)->page_map_root, PAGE_NUMBER(ids[2]), 1), 0u);
  EXPECT_EQ(chain_map_lookup(dbfile_slot(SLOT_DATABASE)->page_map_root, PAGE_NUMBER(ids[3]), 1), 0u);
  close_database();
  EXPECT_EQ(sqlt::file_bytes(main_host), original);
}

// Pages freed through the write file go back under their own numbers: a
// loaded free-list page that is released, and the pages freed and made again
// across checkpoints, never meet a page that is still in use.
TEST_F(WriteFileTest, PagesFreedThroughTheWriteFileReturnUnderTheirOwnNumbers) {
  create_database(sqlt::dos(main_host));
  std::vector<PageId> kept;
  for (int i = 0; i < 4; ++i) kept.push_back(make_page(static_cast<uint8_t>(0x20 + i)));
  free_checkpoint();
  uint32_t stamp = db_current->db_stamp;
  close_database();
  make_write_file(stamp);
  ASSERT_EQ(open_database(sqlt::dos(write_host)), 0);
  std::vector<PageId> made;
  EXPECT_EQ(sqlt::assertion_of([&] {
              for (int round = 0; round < 3; ++round) {
                std::vector<PageId> ids;
                for (int i = 0; i < 120; ++i) ids.push_back(make_page(static_cast<uint8_t>(0x60 + round)));
                free_checkpoint();
                for (PageId id : ids) page_free_by_id(id);
                free_checkpoint();
              }
              for (int i = 0; i < 120; ++i) made.push_back(make_page(0x77));
              free_checkpoint();
            }),
            0);
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(body_byte(kept[i]), 0x20 + i);
  for (PageId id : made) EXPECT_EQ(body_byte(id), 0x77) << id;
  close_database();
  ASSERT_EQ(open_database(sqlt::dos(write_host)), 0);
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(body_byte(kept[i]), 0x20 + i);
  for (PageId id : made) EXPECT_EQ(body_byte(id), 0x77) << id;
}

TEST_F(WriteFileTest, ADatabaseFileChangedSinceItsWriteFileIsRefused) {
  create_database(sqlt::dos(main_host));
  make_page(1);
  free_checkpoint();
  uint32_t stamp = db_current->db_stamp;
  close_database();
  make_write_file(stamp);
  uint32_t other = 0x12345678;
  sqlt::patch_file(write_host, 20, &other, 4);
  EXPECT_EQ(open_database(sqlt::dos(write_host)), FILE_ERR_WRITE_DATE);
  char missing[40] = "GONE.DB";
  sqlt::patch_file(write_host, 46, missing, sizeof missing);
  EXPECT_EQ(open_database(sqlt::dos(write_host)), FILE_ERR_WRITE_BASE);
}

}  // namespace
