// Library input and output: the read-ahead buffer around the 63984-byte
// boundary, absent and failing entries, writes and deletes through the
// library manager.
#include "ob/obio.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "kvtest.h"
#include "objmgr/oblibmgr.h"
#include "symtest.h"
#include "win16/module.h"

namespace {

void create_library(const std::string& path) {
  HINSTANCE m = LoadLibrary("KVLIBMGR.DLL");
  ASSERT_GE(m, 32);
  auto create = (int16_t(*)(LPVOID, LPCSTR, LPCSTR))GetProcAddress(m, MAKEINTRESOURCE(7));
  ASSERT_NE(create, nullptr);
  ASSERT_EQ(create(nullptr, path.c_str(), nullptr), 0);
  FreeLibrary(m);
}

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = (uint8_t)(i * 31 + (i >> 8));
  return v;
}

class ObIo : public ::testing::Test {
 protected:
  kvtest::TempDir dir;
  std::string lib = dir.file("objs.kvl");
  symtest::Context io;
  ObContext* ctx = &io.ctx;
  void SetUp() override { create_library(lib); }
  void write_entry(const char* name, const std::vector<uint8_t>& data) {
    ASSERT_EQ(ob_open_lib_for_write(ctx, lib.c_str()), 0);
    ASSERT_EQ(ob_open_entry_for_write(ctx, name, 0), 0);
    // Written in two records, as the section writers do.
    size_t half = data.size() / 2;
    ASSERT_EQ(ob_write(ctx, data.data(), (uint32_t)half), 0);
    ASSERT_EQ(ob_write(ctx, data.data() + half, (uint32_t)(data.size() - half)), 0);
    ob_close_entry(ctx);
    ob_close_lib(ctx);
    EXPECT_EQ(ctx->open_library, 0u);
  }
};

TEST_F(ObIo, EntriesRoundTripThroughTheReadAheadBuffer) {
  for (size_t n : {(size_t)0, (size_t)17, (size_t)OB_ENTRY_SMALL_MAX, (size_t)OB_ENTRY_SMALL_MAX + 1,
                   (size_t)200000}) {
    std::vector<uint8_t> data = pattern(n);
    write_entry("obj.win", data);
    ASSERT_EQ(ob_open_lib_for_read(ctx, lib.c_str()), 0);
    ASSERT_EQ(ob_open_entry_for_read(ctx, "OBJ.WIN"), 0) << n;
    ObEntryBuffer* b = ob_entry_buffer();
    EXPECT_EQ(b->length, (int32_t)n);
    EXPECT_EQ(b->position, 0u);
    EXPECT_EQ(b->small != nullptr, n <= OB_ENTRY_SMALL_MAX) << n;
    EXPECT_EQ(b->large != nullptr, n > OB_ENTRY_SMALL_MAX) << n;
    // Taken in uneven pieces, as section readers do; a take past the end
    // fails and takes nothing.
    std::vector<uint8_t> back(n);
    size_t at = 0;
    for (size_t step = 1; at < n; step = step * 3 + 1) {
      size_t take = std::min(step, n - at);
      ASSERT_EQ(ob_read(ctx, back.data() + at, (uint32_t)take), 0);
      at += take;
    }
    EXPECT_EQ(back, data) << n;
    uint8_t extra;
    EXPECT_EQ(ob_read(ctx, &extra, 1), 2);
    EXPECT_EQ(b->position, (uint32_t)n);
    ob_close_entry(ctx);
    EXPECT_EQ(b->small, nullptr);
    EXPECT_EQ(b->large, nullptr);
    EXPECT_EQ(b->position, 0u);
    EXPECT_EQ(b->length, 0);
    ob_close_lib(ctx);
  }
  StgStat st;
  KVSTG_STAT(ctx->storage, &st);
  EXPECT_EQ(st.live_blocks, 0u);  // every buffer was given back
}

TEST_F(ObIo, FailuresAndTheirResults) {
  EXPECT_EQ(ob_open_lib_for_read(ctx, dir.file("none.kvl").c_str()), 1);
  EXPECT_EQ(ctx->open_library, 0u);
  write_entry("a.fun", pattern(10));
  ASSERT_EQ(ob_open_lib_for_read(ctx, lib.c_str()), 0);
  DWORD first = ctx->open_library;
  EXPECT_EQ(ob_open_entry_for_read(ctx, "missing.fun"), 6);
  ob_close_entry(ctx);  // after a failed open: nothing to free, all zero
  ObEntryBuffer zero = {};
  EXPECT_EQ(memcmp(ob_entry_buffer(), &zero, sizeof zero), 0);
  // A handle opened for reading refuses writing and deleting.
  EXPECT_EQ(ob_open_entry_for_write(ctx, "b.fun", 0), 1);
  EXPECT_EQ(ob_lib_entry_delete(ctx, "a.fun"), 0);
  // A second library overwrites the handle; the first stays open.
  ASSERT_EQ(ob_open_lib_for_read(ctx, lib.c_str()), 0);
  EXPECT_NE(ctx->open_library, first);
  ob_close_lib(ctx);
  ctx->open_library = first;
  ASSERT_EQ(ob_open_entry_for_read(ctx, "a.fun"), 0);
  ob_close_entry(ctx);
  ob_close_lib(ctx);

  // A short write (no entry open) is 3, and nothing of that handle is kept.
  ASSERT_EQ(ob_open_lib_for_write(ctx, lib.c_str()), 0);
  ASSERT_EQ(ob_open_entry_for_write(ctx, "c.fun", 0), 0);
  ASSERT_EQ(ob_write(ctx, "abc", 3), 0);
  ob_close_entry(ctx);
  EXPECT_EQ(ob_write(ctx, "abc", 3), 3);
  ob_close_lib(ctx);
  ASSERT_EQ(ob_open_lib_for_read(ctx, lib.c_str()), 0);
  EXPECT_EQ(ob_open_entry_for_read(ctx, "c.fun"), 6);
  ob_close_lib(ctx);
  // Deleting: 1 when deleted, 0 when absent.
  ASSERT_EQ(ob_open_lib_for_write(ctx, lib.c_str()), 0);
  EXPECT_EQ(ob_lib_entry_delete(ctx, "a.fun"), 1);
  EXPECT_EQ(ob_lib_entry_delete(ctx, "a.fun"), 0);
  ob_close_lib(ctx);
  ASSERT_EQ(ob_open_lib_for_read(ctx, lib.c_str()), 0);
  EXPECT_EQ(ob_open_entry_for_read(ctx, "a.fun"), 6);
  ob_close_lib(ctx);
}

}  // namespace
