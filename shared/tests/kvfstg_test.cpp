// The temporary-file block store: offsets, the file format, the checks of
// records read back, failures, and the life of the temporary file.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "env_setting.h"
#include "kvtest.h"
#include "kvutil/kvfstg.h"
#include "win16/dosname.h"

namespace {

class FStg : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = KVSTG_BEGIN(0);
    ASSERT_NE(ctx_, nullptr);
  }
  void TearDown() override { KVSTG_END(ctx_); }
  std::vector<std::string> temp_files() {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.path().c_str());
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    return names;
  }

  kvtest::TempDir dir_;
  EnvSetting temp_{"TEMP", dir_.path()};  // where the temporary files go
  StgContext* ctx_ = nullptr;
};

TEST_F(FStg, BlocksRoundTripAtTheirOffsetsInTheDocumentedFormat) {
  StgPoolId pool = KVSTG_NEW_POOL(ctx_);
  KvFStgStore* s = KVFSTG_BEGIN(ctx_, pool);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx_, s), pool);

  // The file: "~KVT" + four hex digits + ".TMP" in the temporary folder,
  // mode 0600, named in the store by its DOS name.
  std::vector<std::string> names = temp_files();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].substr(0, 4), "~KVT");
  EXPECT_EQ(names[0].substr(8), ".TMP");
  std::string host = dir_.file(names[0]);
  EXPECT_EQ(w16::dos_name(host), s->file_name);
  struct stat st;
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string ten(10, 'a'), twenty(20, 'b'), thirty = "0123456789abcdefghijklmnopqrst";
  EXPECT_EQ(KVFSTG_ALLOC(s, ten.data(), 10), 0u);
  EXPECT_EQ(KVFSTG_ALLOC(s, twenty.data(), 20), 14u);
  EXPECT_EQ(KVFSTG_ALLOC(s, thirty.data(), 30), 38u);
  EXPECT_EQ(KVFSTG_ALLOC(s, "", 0), 72u);
  EXPECT_EQ(s->next_offset, 76u);

  struct Case {
    uint32_t offset;
    const std::string& data;
  } cases[] = {{38, thirty}, {0, ten}, {14, twenty}};
  for (const Case& c : cases) {
    void* b = KVFSTG_GET(s, c.offset);
    ASSERT_NE(b, nullptr) << c.offset;
    EXPECT_EQ(std::string(static_cast<char*>(b), c.data.size()), c.data);
    EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx_, b), pool);
    KVSTG_FREE(ctx_, b);
  }
  void* empty = KVFSTG_GET(s, 72);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(KVSTG_SIZE(ctx_, empty), 0u);
  KVSTG_FREE(ctx_, empty);
  EXPECT_EQ(KVFSTG_FREE(s, 14), 1);

  // The bytes on disk: 32-bit little-endian lengths before the data.
  std::ifstream in(host, std::ios::binary);
  std::string disk((std::istreambuf_iterator<char>(in)), {});
  std::string want = std::string("\x0a\0\0\0", 4) + ten + std::string("\x14\0\0\0", 4) + twenty +
                     std::string("\x1e\0\0\0", 4) + thirty + std::string(4, '\0');
  EXPECT_EQ(disk, want);

  // Large blocks go through in pieces.
  std::string big(100000, 0);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  uint32_t at = KVFSTG_ALLOC(s, big.data(), static_cast<uint32_t>(big.size()));
  EXPECT_EQ(at, 76u);
  void* b = KVFSTG_GET(s, at);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(memcmp(b, big.data(), big.size()), 0);
  KVSTG_FREE(ctx_, b);

  EXPECT_EQ(KVFSTG_END(s), 1);
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(FStg, ReadsThatDoNotFitTheDataWrittenGiveNull) {
  KvFStgStore* s = KVFSTG_BEGIN(ctx_, 0);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(KVFSTG_ALLOC(s, "0123456789", 10), 0u);
  ASSERT_EQ(KVFSTG_ALLOC(s, "abcdefghij", 10), 14u);
  for (uint32_t off : {28u, 29u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 26u}) {
    EXPECT_EQ(KVFSTG_GET(s, off), nullptr) << off;
  }
  // A damaged length runs past the data written: refused, nothing allocated.
  ASSERT_EQ(_llseek(s->file, 14, 0), 14);
  ASSERT_EQ(_lwrite(s->file, "\x0b\0\0\0", 4), 4u);
  EXPECT_EQ(KVFSTG_GET(s, 14), nullptr);
  ASSERT_EQ(_llseek(s->file, 14, 0), 14);
  ASSERT_EQ(_lwrite(s->file, "\xff\xff\xff\x7f", 4), 4u);
  EXPECT_EQ(KVFSTG_GET(s, 14), nullptr);
  void* b = KVFSTG_GET(s, 0);  // the block before is untouched
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(b), 10), "0123456789");
  KVSTG_FREE(ctx_, b);

  // A record beyond the next offset (left by a failed write) is not a block.
  uint32_t next = s->next_offset;
  ASSERT_EQ(_llseek(s->file, next, 0), static_cast<LONG>(next));
  ASSERT_EQ(_lwrite(s->file, "\x01\0\0\0x", 5), 5u);
  EXPECT_EQ(KVFSTG_GET(s, next), nullptr);
  EXPECT_EQ(KVFSTG_END(s), 1);
}

TEST_F(FStg, FailuresAreReportedWithAnOffsetNoBlockHas) {
  KvFStgStore* s = KVFSTG_BEGIN(ctx_, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KVFSTG_ALLOC(s, nullptr, 4), KVFSTG_NO_BLOCK);
  EXPECT_EQ(KVFSTG_ALLOC(s, "x", 0x7FFFFFFC), KVFSTG_NO_BLOCK);  // would pass 2^31 bytes
  EXPECT_EQ(KVFSTG_ALLOC(nullptr, "x", 1), KVFSTG_NO_BLOCK);
  EXPECT_EQ(s->next_offset, 0u);
  EXPECT_EQ(KVFSTG_ALLOC(s, "x", 1), 0u);  // offset 0 is a real block

  // The file goes away underneath: writes fail, nothing changes.
  _lclose(s->file);
  EXPECT_EQ(KVFSTG_ALLOC(s, "abc", 3), KVFSTG_NO_BLOCK);
  EXPECT_EQ(s->next_offset, 5u);
  EXPECT_EQ(KVFSTG_GET(s, 0), nullptr);
  EXPECT_EQ(KVFSTG_END(s), 1);
  EXPECT_TRUE(temp_files().empty());
  EXPECT_EQ(KVFSTG_GET(nullptr, 0), nullptr);
  EXPECT_EQ(KVFSTG_END(nullptr), 0);

  // No temporary folder: no store.
  setenv("TEMP", dir_.file("missing").c_str(), 1);
  EXPECT_EQ(KVFSTG_BEGIN(ctx_, 0), nullptr);
  EXPECT_EQ(KVFSTG_BEGIN(nullptr, 0), nullptr);
}

}  // namespace
