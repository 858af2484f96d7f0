// Direct disk access: database files on FAT16 images made by mkfs.fat and
// filled by mtools, mapped to sectors and read and written below the file
// system; every reason to fall back to the file layer, with its warning.
#include "engine/storage/diskio.h"
#include "fatdisk.h"
#include "storage_fixture.h"
#include "engine/base/olangfmt.h"
#include "engine/base/olangmsg.h"
#include "win16/fatimage.h"

namespace {

using sqlt::StorageTest;

class DirectDiskTest : public StorageTest {
 protected:
  std::string image, host_db;
  std::vector<std::string> drives;  // image settings made by the test

  void SetUp() override {
    StorageTest::SetUp();
    if (!fatdisk::tools_present()) GTEST_SKIP() << "dosfstools and mtools are not installed";
    image = dir.file("disk.img");
    host_db = dir.file("MAIN.DB");
    ASSERT_TRUE(fatdisk::make_image(image, 8192));
    mount('X', image);
  }

  void TearDown() override {
    for (uint16_t i = 0; i < db_table_count; ++i) {
      if (!db_table[i]) continue;
      dbfile_set_current(static_cast<uint8_t>(i));
      for (uint16_t s = 0; s < db_current->slot_count; ++s) disk_free_file_map(db_current->files[s]);
    }
    disk_free_drives();
    for (const std::string& v : drives) unsetenv(v.c_str());
    w16::vxd_set_present(DISK_VXD_ID, false);
    StorageTest::TearDown();
  }

  void mount(char letter, const std::string& path) {
    std::string v = std::string("KV_DRIVE_") + letter + "_IMAGE";
    setenv(v.c_str(), path.c_str(), 1);
    drives.push_back(v);
  }

  // A database of `pages` pages besides its header, on the host, closed.
  std::vector<uint8_t> make_host_database(int pages, uint8_t exponent = 11) {
    create_database(sqlt::dos(host_db), exponent);
    for (int i = 0; i < pages; ++i) make_page(static_cast<uint8_t>(0x30 + i));
    free_checkpoint();
    close_database();
    return sqlt::file_bytes(host_db);
  }

  // Opens a database file as start-up does, with direct disk access asked for.
  uint16_t open_direct(const std::string& name, uint8_t extra_options2 = 0) {
    int16_t n = dbfile_free_slot();
    Database* db = dbfile_new_database(name.c_str(), "test");
    db->number = static_cast<uint8_t>(n);
    db_table[n] = db;
    dbfile_set_current(db->number);
    db->options[1] |= static_cast<uint8_t>(DBO2_DIRECT_DISK | extra_options2);
    DbFileHeader header;
    uint16_t r = dbfile_open_database(name.c_str(), &header);
    if (r) return r;
    page_set_size(static_cast<uint8_t>(header.page_exponent), 1);
    return dbfile_open_main_files(name.c_str(), &header);
  }

  DiskFileMap* map_of(uint16_t slot) { return static_cast<DiskFileMap*>(dbfile_slot(slot)->disk_map); }

  // The lines that begin with "Warning: ".
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (uint16_t i = 0; i < msgwin_line_count(); ++i)
      if (strncmp(msgwin_line(i), "Warning: ", 9) == 0) out.push_back(msgwin_line(i));
    return out;
  }

  // Maps a file of that name for the current database: its map's state, or
  // -1 when no map was kept.
  int map_name(const char* name) {
    DbFile* f = dbfile_slot(3);
    f->name = file_dup_string(name);
    msgwin_clear();
    disk_map_file(f);
    int state = f->disk_map ? static_cast<DiskFileMap*>(f->disk_map)->state : -1;
    disk_free_file_map(f);
    mem_free(f->name);
    f->name = nullptr;
    return state;
  }
};

TEST_F(DirectDiskTest, AFragmentedDatabaseFileReadsEveryPageThroughTheSectorMap) {
  std::vector<uint8_t> bytes = make_host_database(40);
  ASSERT_TRUE(fatdisk::make_dir(image, "DB"));
  // Pieces of 3 KiB between 1 KiB fillers: 2 KiB pages span two extents.
  ASSERT_TRUE(fatdisk::copy_in_fragmented(image, dir.path(), "DB/MAIN.DB", bytes, 3072, 1024));
  std::vector<uint8_t> shown = fatdisk::type_out(image, "DB/MAIN.DB");
  ASSERT_EQ(shown, bytes);

  ASSERT_EQ(open_direct("X:\\DB\\MAIN.DB"), 0);
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  DiskFileMap* map = map_of(SLOT_DATABASE);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->state, DISK_STATE_USABLE);
  EXPECT_GT(map->extent_count, 10);
  EXPECT_EQ(map->drive->sectors_per_page, 4);
  EXPECT_TRUE(warnings().empty());
  bool spanning = false;
  for (uint16_t i = 1; i < map->extent_count; ++i) spanning |= map->extents[i].file_sector % 4 != 0;
  EXPECT_TRUE(spanning);

  const uint16_t size = db_current->page_size;
  std::vector<uint8_t> page(size);
  for (uint32_t n = 0; n < bytes.size() / size; ++n) {
    ASSERT_EQ(disk_read_page(f, n, page.data()), 1) << n;
    EXPECT_EQ(memcmp(page.data(), shown.data() + n * size, size), 0) << "page " << n;
  }
  const uint8_t* piece = static_cast<const uint8_t*>(disk_read_bytes(f, 5 * size + 100, 64));
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(memcmp(piece, shown.data() + 5 * size + 100, 64), 0);
  EXPECT_EQ(disk_read_bytes(f, 5 * size + 2000, 64), nullptr);  // crosses a page end

  // A page written through the map is what mtools and the file layer see.
  std::vector<uint8_t> mark(size, 'D');
  ASSERT_EQ(disk_write_page(f, 7, mark.data()), 1);
  shown = fatdisk::type_out(image, "DB/MAIN.DB");
  EXPECT_EQ(memcmp(shown.data() + 7 * size, mark.data(), size), 0);
  EXPECT_EQ(file_read_page(f->handle, page.data(), 7, 1), size);
  EXPECT_EQ(page, mark);
  EXPECT_TRUE(fatdisk::image_clean(image));
}

TEST_F(DirectDiskTest, TheEngineRunsOnTheMapAndAGrownFileGoesThroughTheFileLayerUntilRemapped) {
  std::vector<uint8_t> bytes = make_host_database(12);
  ASSERT_TRUE(fatdisk::copy_in_fragmented(image, dir.path(), "MAIN.DB", bytes, 5120, 512));
  ASSERT_EQ(open_direct("X:\\MAIN.DB"), 0);
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  ASSERT_NE(map_of(SLOT_DATABASE), nullptr);
  int32_t r = sqlt::run_protected([&] {
    uint8_t* p = page_fix_read(3);
    EXPECT_EQ(p[PAGE_HEADER_SIZE + 1], bytes[3 * db_current->page_size + PAGE_HEADER_SIZE + 1]);
    page_release(p);
    p = page_fix_write(3);
    memset(p + PAGE_HEADER_SIZE, 0x99, 100);
    page_release_changed(p);
    cache_flush(0, -1);
  });
  ASSERT_EQ(r, 0);
  std::vector<uint8_t> page(db_current->page_size);
  ASSERT_EQ(disk_read_page(f, 3, page.data()), 1);
  std::vector<uint8_t> shown = fatdisk::type_out(image, "MAIN.DB");
  EXPECT_EQ(memcmp(page.data(), shown.data() + 3 * page.size(), page.size()), 0);

  // The file grows by a page written through the file layer: until the map
  // is rebuilt no page goes through it, for reads and writes alike.
  uint32_t last = f->page_count;
  std::vector<uint8_t> added(page.size(), 'N');
  ASSERT_EQ(file_write_page(f->handle, added.data(), last, 1), static_cast<int32_t>(page.size()));
  f->next_seq_page = -1;
  EXPECT_EQ(disk_read_page(f, 3, page.data()), 0);
  EXPECT_EQ(disk_write_page(f, 3, page.data()), 0);
  EXPECT_EQ(disk_read_bytes(f, 3 * page.size(), 8), nullptr);
  dbfile_flush(f);
  ASSERT_NE(map_of(SLOT_DATABASE), nullptr);
  ASSERT_EQ(disk_read_page(f, last, page.data()), 1);
  EXPECT_EQ(page, added);
  shown = fatdisk::type_out(image, "MAIN.DB");
  ASSERT_EQ(shown.size(), (last + 1) * page.size());
  EXPECT_EQ(memcmp(shown.data() + last * page.size(), added.data(), page.size()), 0);
  close_database();
  EXPECT_TRUE(fatdisk::image_clean(image));
}

TEST_F(DirectDiskTest, AVolumeOfMoreThan65535SectorsUsesTheLargeForm) {
  std::string big = dir.file("big.img");
  ASSERT_TRUE(fatdisk::make_image(big, 40960, "-F 16 -S 512 -s 2"));
  mount('W', big);
  std::vector<uint8_t> bytes = make_host_database(4);
  ASSERT_TRUE(fatdisk::copy_in(big, host_db, "MAIN.DB"));
  ASSERT_EQ(open_direct("W:\\MAIN.DB"), 0);
  DiskFileMap* map = map_of(SLOT_DATABASE);
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(map->drive->flags & DISK_FLAG_LARGE);
  std::vector<uint8_t> page(db_current->page_size);
  ASSERT_EQ(disk_read_page(dbfile_slot(SLOT_DATABASE), 2, page.data()), 1);
  EXPECT_EQ(memcmp(page.data(), bytes.data() + 2 * page.size(), page.size()), 0);
}

TEST_F(DirectDiskTest, EveryReasonToStayOnTheFileLayer) {
  std::vector<uint8_t> bytes = make_host_database(2);
  ASSERT_TRUE(fatdisk::make_dir(image, "DB"));
  ASSERT_TRUE(fatdisk::copy_in(image, host_db, "DB/MAIN.DB"));
  auto image_with = [&](char letter, const std::string& options, unsigned kib) {
    std::string path = dir.file(std::string("drive") + letter + ".img");
    EXPECT_TRUE(fatdisk::make_image(path, kib, options));
    EXPECT_TRUE(fatdisk::copy_in(path, host_db, "MAIN.DB"));
    mount(letter, path);
  };
  image_with('M', "-F 16 -S 512 -s 1 -M 0xF0", 8192);
  image_with('T', "-F 12 -S 512 -s 1 -M 0xF8", 1440);
  image_with('S', "-F 16 -S 4096 -s 1", 20480);
  mount('V', dir.file("missing.img"));

  create_database(sqlt::dos(dir.file("HOST.DB")));
  db_current->options[1] |= DBO2_DIRECT_DISK;
  struct Case {
    const char* name;
    int state;      // of the map kept, -1 none
    int warning;    // the warning's message number, 0 none
  } cases[] = {
      {"X:\\DB\\MAIN.DB", DISK_STATE_USABLE, 0},
      {"x:/db/main.db", DISK_STATE_USABLE, 0},
      {"X:\\DB\\MAINFILE_TOO_LONG.DB", DISK_STATE_USABLE, 0},  // cut to MAINFILE
      {"X:\\DB\\OTHER.DB", -1, 5688},
      {"X:\\NODIR\\MAIN.DB", -1, 5688},
      {"M:\\MAIN.DB", -1, 5684},
      {"T:\\MAIN.DB", -1, 5685},
      {"S:\\MAIN.DB", -1, 5686},
      {"V:\\MAIN.DB", -1, 5687},
      {"C:\\MAIN.DB", -1, 0},  // a drive that is no image answers remote
  };
  ASSERT_TRUE(fatdisk::copy_in(image, host_db, "DB/MAINFILE.DB"));
  for (const Case& c : cases) {
    EXPECT_EQ(map_name(c.name), c.state) << c.name;
    std::vector<std::string> w = warnings();
    if (!c.warning) {
      EXPECT_TRUE(w.empty()) << c.name << ": " << (w.empty() ? "" : w[0]);
      continue;
    }
    ASSERT_EQ(w.size(), 1u) << c.name;
    char want[200];
    lang_format_message(static_cast<uint32_t>(c.warning), want, sizeof want, nullptr, 0);
    EXPECT_NE(w[0].find(want), std::string::npos) << c.name << ": " << w[0];
    char head[200];
    LangParam p;
    p.kind = LANG_TEXT;
    p.text = c.name;
    lang_format_message(DISK_MSG_HEAD, head, sizeof head, &p, 1);
    EXPECT_EQ(w[0].find(head), 9u) << c.name << ": " << w[0];
  }
  EXPECT_TRUE(db_current->options[1] & DBO2_DIRECT_DISK);

  // Quiet databases show nothing.
  db_current->options[1] |= DBO2_QUIET;
  EXPECT_EQ(map_name("M:\\MAIN.DB"), -1);
  EXPECT_TRUE(warnings().empty());
  db_current->options[1] &= static_cast<uint8_t>(~DBO2_QUIET);

  // The virtual device: warned once, direct access off; the option that
  // skips the test keeps it on.
  w16::vxd_set_present(DISK_VXD_ID, true);
  db_current->options[3] |= DBO4_NO_VXD_TEST;
  EXPECT_EQ(map_name("X:\\DB\\MAIN.DB"), DISK_STATE_USABLE);
  db_current->options[3] &= static_cast<uint8_t>(~DBO4_NO_VXD_TEST);
  EXPECT_EQ(map_name("X:\\DB\\MAIN.DB"), -1);
  std::vector<std::string> w = warnings();
  ASSERT_EQ(w.size(), 1u);
  char want[200];
  lang_format_message(6407, want, sizeof want, nullptr, 0);
  EXPECT_NE(w[0].find(want), std::string::npos) << w[0];
  EXPECT_FALSE(db_current->options[1] & DBO2_DIRECT_DISK);
}

TEST_F(DirectDiskTest, AFileTooFragmentedKeepsAMapOfItsLastExtents) {
  // 512-byte pages: the largest block of the default heap holds about 57
  // extents; the file has more than 70 one-cluster pieces.
  restart_cache(9, 4, 16);
  std::vector<uint8_t> bytes = make_host_database(70, 9);
  const uint32_t pages = static_cast<uint32_t>(bytes.size() / 512), last = pages - 1;
  ASSERT_GT(pages, 70u);
  ASSERT_TRUE(fatdisk::copy_in_fragmented(image, dir.path(), "MAIN.DB", bytes, 512, 512));
  ASSERT_EQ(open_direct("X:\\MAIN.DB"), 0);
  DiskFileMap* map = map_of(SLOT_DATABASE);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->state, DISK_STATE_FRAGMENTED);
  EXPECT_LT(map->extent_count, pages);
  std::vector<std::string> w = warnings();
  ASSERT_EQ(w.size(), 1u);
  char want[200];
  LangParam p;
  p.kind = LANG_TEXT;
  p.text = "X:\\MAIN.DB";
  lang_format_message(5683, want, sizeof want, &p, 1);
  EXPECT_EQ(w[0], std::string("Warning: ") + want);
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  std::vector<uint8_t> page(512);
  EXPECT_EQ(disk_read_page(f, 0, page.data()), 0);  // the first extents are not mapped
  ASSERT_EQ(disk_read_page(f, last, page.data()), 1);
  EXPECT_EQ(memcmp(page.data(), bytes.data() + last * 512, 512), 0);
  // The engine reads both through whichever path covers them.
  int32_t r = sqlt::run_protected([&] {
    for (uint32_t n : {2u, last}) {
      uint8_t* p = page_fix_read(n);
      EXPECT_EQ(p[PAGE_HEADER_SIZE], bytes[n * 512 + PAGE_HEADER_SIZE]) << n;
      page_release(p);
    }
  });
  EXPECT_EQ(r, 0);
}

}  // namespace
