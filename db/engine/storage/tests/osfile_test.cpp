// The operating-system file layer: full path names, default extensions,
// numbered renames, database name resolution, the handle retry.
#include <sys/stat.h>

#include "engine/base/status.h"
#include "storage_fixture.h"

namespace {

using sqlt::StorageTest;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Moves the process into the folder sub of the test's directory, so drive-relative and plain names
// have a known base. The working directory belongs to the whole process, so TearDown must put it
// back for later tests.
class OsFileTest : public StorageTest {
 protected:
  std::string cwd_dos;  // the current directory, as the file layer names it
  char saved[4096];
  void SetUp() override {
    StorageTest::SetUp();
    ASSERT_TRUE(getcwd(saved, sizeof saved));
    mkdir(dir.file("sub").c_str(), 0755);
    ASSERT_EQ(chdir(dir.file("sub").c_str()), 0);
    cwd_dos = upper(sqlt::dos(dir.file("sub")));
  }
  void TearDown() override {
    ASSERT_EQ(chdir(saved), 0);
    // FullPathNames sets this global to 1; left so, it would change what later tests get from
    // file_set_extension.
    file_extension_trim = 0;
    StorageTest::TearDown();
  }
  std::string full(const char* name, const char* ext = nullptr) {
    char buf[FILE_PATH_SIZE];
    char* r = file_full_path(buf, name, ext);
    return r ? std::string(r) : std::string("<null>");
  }
  void touch(const std::string& leaf) {
    FILE* f = fopen(dir.file(leaf).c_str(), "wb");
    fputs("x", f);
    fclose(f);
  }
};

// Results are upper case, with forward slashes turned round and dots resolved. The default
// extension goes on only if the name has none: x.db with log stays X.DB. Climbing above the root
// is refused. So is excess length, counted with the extension: 3 + 136 + 3 = 142 characters pass,
// 3 + 139 + 3 = 145 do not.
TEST_F(OsFileTest, FullPathNames) {
  std::string parent = cwd_dos.substr(0, cwd_dos.rfind('\\'));
  struct Case {
    std::string name, ext, want;
  } cases[] = {
      {"c:..\\x", "", parent + "\\X"},
      {"c:x", "", cwd_dos + "\\X"},
      {"x.db", "log", cwd_dos + "\\X.DB"},
      {"x", "db", cwd_dos + "\\X.DB"},
      {".\\a\\.\\b", "", cwd_dos + "\\A\\B"},
      {"\\a\\..\\..\\b", "", "<null>"},
      {"c:\\a\\..\\b/c", "", "C:\\B\\C"},
      {"\\\\srv\\share\\a\\..\\b", "", "\\\\SRV\\SHARE\\B"},
      {"c:\\", "", "C:\\"},
      {"c:\\" + std::string(150, 'a'), "", "<null>"},
      {"c:\\" + std::string(139, 'a'), "db", "<null>"},
      {"c:\\" + std::string(136, 'a'), "db", "C:\\" + std::string(136, 'A') + ".DB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(full(c.name.c_str(), c.ext.empty() ? nullptr : c.ext.c_str()), c.want) << c.name;
  char p[FILE_PATH_SIZE] = "C:\\SALES.LOGFILE";
  // With trimming off, an extension longer than the wanted one stays; with it on, LOGFILE is cut
  // to LOG.
  file_set_extension(p, "log");
  EXPECT_STREQ(p, "C:\\SALES.LOGFILE");
  file_extension_trim = 1;
  file_set_extension(p, "log");
  EXPECT_STREQ(p, "C:\\SALES.LOG");
  char* built = file_build_path("C:\\DB\\MAIN.DB", "space.d01", nullptr);
  EXPECT_STREQ(built, "C:\\DB\\SPACE.D01");
  mem_free(built);
  built = file_build_path("C:\\DB\\MAIN.DB", "d:x", "db");
  EXPECT_EQ(built, nullptr);  // drive D has no folder here
}

TEST_F(OsFileTest, NumberedRenames) {
  touch("X.LOG");
  touch("X.000");
  touch("X.001");
  std::string x = sqlt::dos(dir.file("X.LOG"));
  char renamed[FILE_PATH_SIZE];
  // Numbers 000 and 001 are taken, so the next free one, 002, is used; the renamed file also loses
  // its write permission bits.
  ASSERT_EQ(file_rename_to_numbered(renamed, x.c_str()), 1);
  EXPECT_EQ(std::string(renamed), sqlt::dos(dir.file("X.002")));
  struct stat st;
  ASSERT_EQ(stat(dir.file("X.002").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  touch("Y.LOG");
  // Taking 000 to 999 leaves no number free, so the call must return 0 and leave Y.LOG in place.
  for (int i = 0; i <= 999; ++i) {
    char leaf[16];
    snprintf(leaf, sizeof leaf, "Y.%03d", i);
    touch(leaf);
  }
  std::string y = sqlt::dos(dir.file("Y.LOG"));
  EXPECT_EQ(file_rename_to_numbered(renamed, y.c_str()), 0);
  EXPECT_EQ(stat(dir.file("Y.LOG").c_str(), &st), 0);
}

TEST_F(OsFileTest, DatabaseNameResolution) {
  touch("NAME.DB");
  touch("NAME.WRT");
  mkdir(dir.file("DIR.DB").c_str(), 0755);
  char out[FILE_PATH_SIZE];
  std::string base = sqlt::dos(dir.file("NAME"));
  // With both files present .WRT wins over .DB, which is found only once the other is gone.
  ASSERT_EQ(file_resolve_database_name(base.c_str(), out), 1);
  EXPECT_EQ(std::string(out), upper(base) + ".WRT");
  remove(dir.file("NAME.WRT").c_str());
  ASSERT_EQ(file_resolve_database_name(base.c_str(), out), 1);
  EXPECT_EQ(std::string(out), upper(base) + ".DB");
  std::string missing = sqlt::dos(dir.file("NONE"));
  EXPECT_EQ(file_resolve_database_name(missing.c_str(), out), 0);
  EXPECT_EQ(err_pending(), STATUS(1, 0x0020));
  EXPECT_EQ(file_exists_with_extension(out, sqlt::dos(dir.file("DIR.DB")).c_str(), nullptr), 0);
  EXPECT_EQ(dos_errno(), FILE_ERR_NOT_REGULAR);
  // Clears the pending status, so the check after the next call shows that the network name itself
  // sets it.
  err_set(0);
  EXPECT_EQ(file_resolve_database_name("\\\\srv\\share\\x.db", out), 0);
  EXPECT_EQ(err_pending(), STATUS(1, 0x0020));
  std::string too_long = "c:\\" + std::string(200, 'a');
  EXPECT_EQ(file_resolve_database_name(too_long.c_str(), out), 0);
}

TEST_F(OsFileTest, HandleRetryRaisesTheAllowanceBy16) {
  touch("H.DB");
  std::string name = sqlt::dos(dir.file("H.DB"));
  std::vector<int16_t> held;
  int16_t h;
  while ((h = dos_sopen(name.c_str(), DOS_O_RDONLY, DOS_SH_DENYNO, 0)) >= 0) held.push_back(h);
  // The loop above ended at the first failed open, so the next open depends on the retry raising
  // the handle count. Both counters are read first because the call changes them.
  int16_t before = dos_handle_count();
  uint16_t allowance = file_handle_allowance;
  h = file_open_retry(name.c_str(), DOS_O_RDONLY, DOS_SH_DENYNO, 0);
  EXPECT_GE(h, 5);
  EXPECT_EQ(dos_handle_count(), before + 16);
  // With an allowance of 0 the sum starts from the current handle count instead.
  EXPECT_EQ(file_handle_allowance, (allowance ? allowance : before) + 16);
  held.push_back(h);
  for (int16_t x : held) dos_close(x);
}

}  // namespace
