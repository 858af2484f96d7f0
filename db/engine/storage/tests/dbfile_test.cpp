// The table of databases and the opening and closing of a database's files.
#include <sys/stat.h>

#include "storage_fixture.h"

namespace {

using sqlt::StorageTest;

TEST_F(StorageTest, AtMost254DatabasesRun) {
  restart_cache(11, 16, 28);  // room in the default heap for 254 records
  std::vector<Database*> started;
  for (int i = 0; i < DB_MAX_DATABASES; ++i) {
    Database* db = dbfile_start_database("C:\\X.DB", "x", nullptr);
    ASSERT_NE(db, nullptr) << i;
    EXPECT_EQ(db->number, i);
    EXPECT_EQ(db->starting, 0);
    started.push_back(db);
  }
  EXPECT_EQ(dbfile_start_database("C:\\Y.DB", "y", nullptr), nullptr);
  EXPECT_EQ(db_table_count, DB_MAX_DATABASES);
  for (int i = 0; i < DB_MAX_DATABASES; ++i) EXPECT_EQ(db_table[i], started[i]);
  // A stopped database's number goes to the next start.
  db_table[17] = nullptr;
  dbfile_free_database(started[17]);
  Database* again = dbfile_start_database("C:\\Z.DB", "z", nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->number, 17);
  EXPECT_EQ(dbfile_select(17), 1);
  EXPECT_EQ(db_current, again);
  EXPECT_STREQ(dbfile_find_database("c:\\z.db")->name, "z");
  EXPECT_EQ(sqlt::assertion_of([] { dbfile_select(DB_NONE); }), 50241);
  EXPECT_EQ(sqlt::assertion_of([] { dbfile_set_current(DB_NONE); }), 50240);
  EXPECT_EQ(sqlt::assertion_of([] { dbfile_new_database("C:\\A.DB", nullptr); }), 50250);
  EXPECT_EQ(sqlt::assertion_of([] { dbfile_new_database(nullptr, "a"); }), 50251);
}

TEST_F(StorageTest, FilesOfARunningDatabase) {
  std::string host = dir.file("RUN.DB");
  std::string name = sqlt::dos(host);
  Database* db = create_database(name);
  // The temporary file is made in the TMP folder, only for this user.
  DbFile* temp = dbfile_slot(SLOT_TEMP);
  ASSERT_GE(temp->handle, 5);
  std::string temp_host;
  ASSERT_TRUE(w16::host_path(temp->name, temp_host));
  struct stat st;
  ASSERT_EQ(stat(temp_host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(temp_host.rfind(dir.path(), 0), 0u);
  EXPECT_EQ(dbfile_slot_status(SLOT_COUNT), FILE_ERR_NO_SLOT);
  EXPECT_EQ(dbfile_slot_named(SLOT_DATABASE), 1);
  EXPECT_EQ(dbfile_slot_named(SLOT_TEMP), 0);
  const char* slot_name;
  uint32_t pages;
  DosStat fs;
  EXPECT_EQ(dbfile_slot_info(SLOT_DATABASE, &slot_name, &pages, &fs), 1);
  EXPECT_EQ(fs.st_size, 2048u);
  // A second engine cannot open the file while it runs.
  EXPECT_EQ(dos_sopen(name.c_str(), DOS_O_RDONLY, DOS_SH_DENYNO, 0), -1);
  close_database();
  EXPECT_NE(stat(temp_host.c_str(), &st), 0);  // deleted
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);  // read-only while no engine has it
  // Making a file new that exists already.
  db = new_record(name, 11, 0x5EED0000);
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  f->open_mode = DOS_O_RDWR | DOS_O_CREAT | DOS_O_TRUNC;
  DbFileHeader header;
  EXPECT_EQ(dbfile_attach_slot_file(f, name.c_str(), SLOT_DATABASE, &header), 0);
  EXPECT_EQ(f->status, FILE_ERR_EXISTS);
  EXPECT_EQ(f->name, nullptr);
  (void)db;
}

}  // namespace
