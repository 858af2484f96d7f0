// Drive images: absolute sectors, drive queries and FAT16 files of a drive
// letter mapped to an image that mkfs.fat made and mtools filled.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <random>

#include "fatdisk.h"
#include "kvtest.h"
#include "win16/dosrt.h"
#include "win16/fatimage.h"

namespace {

// Zero-based drive number, 23 for X. The absolute sector calls take it as it is, while the ioctl,
// drive data and getdcwd calls below count from 1 for A, so they are given kDriveX + 1.
constexpr uint8_t kDriveX = 'X' - 'A';

// Each test gets a new image in its own temporary folder. The environment variable set here is
// what ties the letter X to that image.
class FatImageTest : public ::testing::Test {
 protected:
  kvtest::TempDir dir;
  std::string image;

  void SetUp() override {
    // The skip returns from SetUp before an image is made or the variable is set. TearDown still
    // runs, and unsetting a variable that is not set does no harm.
    if (!fatdisk::tools_present()) GTEST_SKIP() << "dosfstools and mtools are not installed";
    image = dir.file("disk.img");
    ASSERT_TRUE(fatdisk::make_image(image, 8192));
    setenv("KV_DRIVE_X_IMAGE", image.c_str(), 1);
  }
  void TearDown() override { unsetenv("KV_DRIVE_X_IMAGE"); }

  // Reads the image through host calls alone, so that comparisons do not depend on the DOS layer
  // under test.
  std::vector<uint8_t> image_bytes(uint64_t at, size_t n) {
    std::vector<uint8_t> out(n);
    int fd = open(image.c_str(), O_RDONLY);
    EXPECT_EQ(pread(fd, out.data(), n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
    close(fd);
    return out;
  }

  // The same seed gives the same bytes on each run, so a failure can be repeated. Different seeds
  // keep old and new contents apart.
  static std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  }

  // The 1000-byte buffer is no multiple of a 512-byte sector, so successive reads start and end
  // inside sectors. The loop also stops on -1, so a failed read shows up as missing bytes in the
  // caller's comparison.
  std::vector<uint8_t> read_all(const char* name) {
    int16_t h = dos_sopen(name, DOS_O_RDONLY | DOS_O_BINARY, DOS_SH_DENYNO, 0);
    EXPECT_GE(h, 0) << name;
    std::vector<uint8_t> out;
    uint8_t buf[1000];
    int16_t n;
    while ((n = dos_read(h, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    dos_close(h);
    return out;
  }
};

TEST_F(FatImageTest, AbsoluteSectorsInBothFormsAreTheImagesSectors) {
  std::vector<uint8_t> buf(3 * 512);
  ASSERT_EQ(dos_abs_read(kDriveX, 3, 0, buf.data()), 0);
  EXPECT_EQ(buf, image_bytes(0, 3 * 512));
  std::vector<uint8_t> large(2 * 512);
  // A sector count of 0xFFFF marks the large form: the pointer then leads to a block with the
  // first sector, the count and the buffer, and the first-sector argument is passed as 0.
  DosDiskIo block{100, 2, large.data()};
  ASSERT_EQ(dos_abs_read(kDriveX, 0xFFFF, 0, &block), 0);
  EXPECT_EQ(large, image_bytes(100 * 512, 2 * 512));

  std::vector<uint8_t> data = pattern(512, 1);
  ASSERT_EQ(dos_abs_write(kDriveX, 1, 5000, data.data()), 0);
  EXPECT_EQ(image_bytes(5000 * 512, 512), data);
  DosDiskIo wblock{5001, 1, data.data()};
  ASSERT_EQ(dos_abs_write(kDriveX, 0xFFFF, 0, &wblock), 0);
  EXPECT_EQ(image_bytes(5001 * 512, 512), data);

  // The image holds 8192 KiB, which is 16384 sectors numbered 0 to 16383. Two sectors from 16383
  // would need sector 16384, so the whole request is refused.
  EXPECT_EQ(dos_abs_read(kDriveX, 2, 16383, buf.data()), DOS_DISK_NO_SECTOR);
  EXPECT_EQ(dos_abs_read('Q' - 'A', 1, 0, buf.data()), DOS_DISK_NOT_READY);

  // A volume of more than 65535 sectors takes only the large form.
  std::string big = dir.file("big.img");
  // 40960 KiB make 81920 sectors, more than a 16-bit sector number can reach. Sector 70000 below
  // lies inside the volume but beyond that reach.
  ASSERT_TRUE(fatdisk::make_image(big, 40960, "-F 16 -S 512 -s 2"));
  setenv("KV_DRIVE_Y_IMAGE", big.c_str(), 1);
  EXPECT_EQ(dos_abs_read('Y' - 'A', 1, 0, buf.data()), DOS_DISK_UNKNOWN_MEDIA);
  DosDiskIo far{70000, 1, buf.data()};
  EXPECT_EQ(dos_abs_read('Y' - 'A', 0xFFFF, 0, &far), 0);
  // TearDown clears only the variable for X, so this one has to be removed here.
  unsetenv("KV_DRIVE_Y_IMAGE");
}

TEST_F(FatImageTest, DriveQueries) {
  uint16_t info = 0;
  ASSERT_EQ(dos_ioctl_device_info(kDriveX + 1, &info), 0);
  EXPECT_EQ(info & DOS_DEVICE_REMOTE, 0);
  ASSERT_EQ(dos_ioctl_device_info('C' - 'A' + 1, &info), 0);
  EXPECT_NE(info & DOS_DEVICE_REMOTE, 0);  // a folder drive is no disk to go below

  uint8_t spc = 0, media = 0;
  uint16_t bps = 0, clusters = 0;
  ASSERT_EQ(dos_drive_data(kDriveX + 1, &spc, &bps, &clusters, &media), 0);
  EXPECT_EQ(spc, 1);
  EXPECT_EQ(bps, 512);
  EXPECT_EQ(media, 0xF8);
  EXPECT_GT(clusters, 4096);
  EXPECT_EQ(dos_drive_data('Q' - 'A' + 1, &spc, &bps, &clusters, &media), 0xFF);

  EXPECT_LT(dos_get_version() & 0xFF, 20);
  EXPECT_EQ(GetWinFlags() & WF_WINNT, 0u);
  EXPECT_EQ(dos_vxd_entry(0x0486), nullptr);
  w16::vxd_set_present(0x0486, true);
  EXPECT_NE(dos_vxd_entry(0x0486), nullptr);
  // The presence flag outlives the call that sets it, so it is taken back before the test ends.
  w16::vxd_set_present(0x0486, false);
  EXPECT_EQ(dos_vxd_entry(0x0486), nullptr);

  char cwd[DOS_PATH_MAX];
  ASSERT_EQ(dos_getdcwd(kDriveX + 1, cwd, sizeof cwd), 0);
  EXPECT_STREQ(cwd, "X:\\");
}

TEST_F(FatImageTest, FragmentedFilesReadAsMtypeShowsThem) {
  ASSERT_TRUE(fatdisk::make_dir(image, "DB"));
  std::vector<uint8_t> data = pattern(50000, 2);
  ASSERT_TRUE(fatdisk::copy_in_fragmented(image, dir.path(), "DB/FRAG.DAT", data, 1536, 512));
  // Checking with mtools first separates a badly prepared image from a fault in the reader tested
  // next.
  ASSERT_EQ(fatdisk::type_out(image, "DB/FRAG.DAT"), data);
  EXPECT_EQ(read_all("X:\\DB\\FRAG.DAT"), data);
  EXPECT_EQ(read_all("x:/db/frag.dat"), data);  // letter case and separators

  DosStat st;
  ASSERT_EQ(dos_stat("X:\\DB\\FRAG.DAT", &st), 0);
  EXPECT_EQ(st.st_size, data.size());
  EXPECT_EQ(st.st_mode & DOS_S_IFMT, DOS_S_IFREG);
  ASSERT_EQ(dos_stat("X:\\DB", &st), 0);
  EXPECT_EQ(st.st_mode & DOS_S_IFMT, DOS_S_IFDIR);
  EXPECT_NE(dos_stat("X:\\DB\\NONE.DAT", &st), 0);
  EXPECT_EQ(dos_errno(), DOS_ENOENT);

  // Seek and read in the middle, across cluster ends.
  int16_t h = dos_sopen("X:\\DB\\FRAG.DAT", DOS_O_RDONLY, DOS_SH_DENYNO, 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos_lseek(h, 0, DOS_SEEK_END), 50000);
  EXPECT_EQ(dos_lseek(h, 1500, DOS_SEEK_SET), 1500);
  uint8_t buf[700];
  // Bytes 1500 to 2199 cross the 512-byte cluster ends at 1536 and 2048, so the read has to follow
  // the chain twice.
  ASSERT_EQ(dos_read(h, buf, sizeof buf), 700);
  EXPECT_EQ(memcmp(buf, data.data() + 1500, 700), 0);
  EXPECT_EQ(dos_write(h, buf, 10), -1);  // opened for reading
  dos_close(h);
}

TEST_F(FatImageTest, WritesAndExtensionsAgreeWithMtoolsAndTheSectors) {
  std::vector<uint8_t> data = pattern(3000, 3);
  // The comma expression writes the host file first and then yields its name, so the file exists
  // by the time it is copied into the image.
  ASSERT_TRUE(fatdisk::copy_in(image, (fatdisk::write_host_file(dir.file("A.BIN"), data), dir.file("A.BIN")),
                               "A.BIN"));
  int16_t h = dos_sopen("X:\\A.BIN", DOS_O_RDWR | DOS_O_BINARY, DOS_SH_DENYRW, 0);
  ASSERT_GE(h, 0);
  std::vector<uint8_t> more = pattern(9000, 4);
  ASSERT_EQ(dos_lseek(h, 1000, DOS_SEEK_SET), 1000);
  // Writing 9000 bytes at offset 1000 replaces the last 2000 of the 3000 old bytes and adds 7000,
  // giving a file of 10000 bytes.
  ASSERT_EQ(dos_write(h, more.data(), 9000), 9000);
  EXPECT_EQ(dos_commit(h), 0);
  dos_close(h);
  std::vector<uint8_t> want(data.begin(), data.begin() + 1000);
  want.reserve(want.size() + more.size());
  want.insert(want.end(), more.begin(), more.end());
  EXPECT_EQ(fatdisk::type_out(image, "A.BIN"), want);
  EXPECT_TRUE(fatdisk::image_clean(image));

  // A sector written directly is what the file reads next.
  std::vector<uint8_t> sector(512);
  ASSERT_EQ(dos_abs_read(kDriveX, 1, 0, sector.data()), 0);
  // These boot sector fields are little-endian words: reserved sectors at 14, root entries at 17
  // and sectors per FAT at 22.
  uint16_t reserved = static_cast<uint16_t>(sector[14] | (sector[15] << 8));
  uint16_t spf = static_cast<uint16_t>(sector[22] | (sector[23] << 8));
  uint16_t roots = static_cast<uint16_t>(sector[17] | (sector[18] << 8));
  // The data area follows the reserved sectors, two FATs and the root directory at 32 bytes an
  // entry. With 512 root entries, for example, the directory takes 32 sectors.
  uint32_t data_first = reserved + 2u * spf + roots * 32u / 512u;
  std::vector<uint8_t> root(512);
  ASSERT_EQ(dos_abs_read(kDriveX, 1, static_cast<uint16_t>(reserved + 2 * spf), root.data()), 0);
  uint16_t first = 0;
  for (int e = 0; e < 16; ++e)
    if (memcmp(&root[32 * e], "A       BIN", 11) == 0) first = static_cast<uint16_t>(root[32 * e + 26] | (root[32 * e + 27] << 8));
  // Data clusters are numbered from 2, so this also catches the 0 left when the name is not among
  // the 16 entries of the first root sector.
  ASSERT_GE(first, 2);
  std::vector<uint8_t> mark(512, 'M');
  // Cluster 2 is the first in the data area, hence the subtraction. Adding clusters directly to a
  // sector number works only because this image has one sector per cluster.
  ASSERT_EQ(dos_abs_write(kDriveX, 1, static_cast<uint16_t>(data_first + first - 2), mark.data()), 0);
  std::vector<uint8_t> now = read_all("X:\\A.BIN");
  ASSERT_EQ(now.size(), want.size());
  EXPECT_EQ(std::vector<uint8_t>(now.begin(), now.begin() + 512), mark);

  // What an image refuses.
  EXPECT_LT(dos_sopen("X:\\NEW.BIN", DOS_O_RDWR | DOS_O_CREAT, DOS_SH_DENYNO, DOS_S_IWRITE), 0);
  EXPECT_LT(dos_sopen("X:\\A.BIN", DOS_O_RDWR | DOS_O_TRUNC, DOS_SH_DENYNO, 0), 0);
  EXPECT_NE(dos_remove("X:\\A.BIN"), 0);
  EXPECT_LT(dos_sopen("X:\\", DOS_O_RDONLY, DOS_SH_DENYNO, 0), 0);
}

TEST_F(FatImageTest, ADiskFullWriteIsShort) {
  std::string small = dir.file("small.img");
  ASSERT_TRUE(fatdisk::make_image(small, 2200, "-F 16 -S 512 -s 1"));
  // Replaces the mapping made by SetUp. TearDown removes the same variable, so no further cleanup
  // is needed.
  setenv("KV_DRIVE_X_IMAGE", small.c_str(), 1);
  ASSERT_TRUE(fatdisk::copy_in(small, (fatdisk::write_host_file(dir.file("B.BIN"), {1}), dir.file("B.BIN")), "B.BIN"));
  int16_t h = dos_sopen("X:\\B.BIN", DOS_O_RDWR, DOS_SH_DENYNO, 0);
  ASSERT_GE(h, 0);
  // 30000 fits the signed 16-bit result of dos_write, so a full write cannot be mistaken for an
  // error.
  std::vector<uint8_t> chunk(30000, 7);
  int32_t total = 0;
  int16_t n;
  while ((n = dos_write(h, chunk.data(), static_cast<uint16_t>(chunk.size()))) == 30000) total += n;
  // The image has 2200 KiB in all, so at most 75 full chunks fit and the loop must end. The last
  // result may be a partial count or an error; total counts only the full chunks.
  EXPECT_LT(n, 30000);
  EXPECT_EQ(dos_errno(), DOS_ENOSPC);
  dos_close(h);
  EXPECT_TRUE(fatdisk::image_clean(small));
  EXPECT_GT(total, 0);
}

}  // namespace
