// The start of an executable: a library made by hand that holds a start-up
// manifest "ob.exe" (a known-good image) and the application object; the
// library list and group table built from it; run-time errors 551, 550 and
// 511 for a manifest without system types, an application that is missing and
// one too old to read;
// and the manifest checks that refuse damaged images.
#include <string>
#include <vector>

#include "obmanifest.h"
#include "engine/rterror.h"
#include "grouptest.h"
#include "ob/appbuild.h"
#include "ob/obglbsym.h"
#include "ob/obmanip.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"
#include "rt/rtengine.h"

namespace {

template <typename T>
T v(T x) {
  return x;
}

using kvtest::manifest;

std::string text(uint16_t n) {
  StgContext* s = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, s);
  RtEngineContext e{};
  e.ob = ctx;
  char* t = rt_load_error_text(&e, n, ctx->temp_pool);
  std::string r = t ? t : "";
  OB_MGR_TERMINATE(ctx);
  KVSTG_END(s);
  return r;
}

struct Exe {
  kvtest::TempDir dir;
  std::string exe = dir.file("sales.exe");
  Exe() {
    // The application object "main" stored in the executable.
    grouptest::Context c;
    grouptest::make_library(c.ctx, exe, {});
    int16_t id = OB_GROUP_DECLARE(c.ctx, exe.c_str(), "main", OB_SYSCLS_APPLICATION);
    ObGroup* g = ob_group_by_id(c.ctx, id);
    uint16_t status = 9;
    uint16_t cls = OB_TYPE_DECLARE(c.ctx, g, "main", 2, OB_TYPE_KIND_CLASS, OB_NO_CLASS, OB_NO_CLASS, &status);
    OB_ADD_GLBSYM_CLASS(c.ctx, g, "main", 1, 0, g->id, cls, OB_SYSCLS_APPLICATION);
    EXPECT_EQ(OB_GROUP_SAVE(c.ctx, id, exe.c_str(), 0), 1);
    rt_error_reset();
  }
  void set_version(const std::string& entry, uint16_t major, uint16_t minor);
  void put_manifest(const std::string& bytes) {
    grouptest::Context c;
    ASSERT_EQ(ob_open_lib_for_write(c.ctx, exe.c_str()), 0);
    ASSERT_EQ(ob_open_entry_for_write(c.ctx, "ob.exe", 0), 0);
    ASSERT_EQ(ob_write(c.ctx, bytes.data(), (uint32_t)bytes.size()), 0);
    ob_close_entry(c.ctx);
    ob_close_lib(c.ctx);
  }
};

// Rewrites the version words at the head of a stored object entry.
inline void Exe::set_version(const std::string& entry, uint16_t major, uint16_t minor) {
  grouptest::Context c;
  ASSERT_EQ(ob_open_lib_for_read(c.ctx, exe.c_str()), 0);
  ASSERT_EQ(ob_open_entry_for_read(c.ctx, entry.c_str()), 0);
  std::string bytes((const char*)ob_entry_bytes(), ob_entry_remaining());
  ob_close_entry(c.ctx);
  ob_close_lib(c.ctx);
  ASSERT_GE(bytes.size(), 4u);
  bytes[0] = (char)minor, bytes[1] = (char)(minor >> 8), bytes[2] = (char)major, bytes[3] = (char)(major >> 8);
  ASSERT_EQ(ob_open_lib_for_write(c.ctx, exe.c_str()), 0);
  ASSERT_EQ(ob_open_entry_for_write(c.ctx, entry.c_str(), 0), 0);
  ASSERT_EQ(ob_write(c.ctx, bytes.data(), (uint32_t)bytes.size()), 0);
  ob_close_entry(c.ctx);
  ob_close_lib(c.ctx);
}

struct ExeRun : grouptest::Context {
  ExeRun() { ctx->mode = OB_MODE_RUN_EXE; }
};

TEST(ObExeStart, TheManifestGivesTheApplicationClass) {
  Exe x;
  {
    grouptest::Context c;
    grouptest::make_library(c.ctx, x.dir.file("one.kvd"), {});
  }
  x.put_manifest(manifest("main.apl", {"one.kvd", "two.kvd"}, {"main.apl", "w_1.win", "_typedef.grp"}));
  ExeRun r;
  ObClassHandle h = OB_INIT_EXECUTABLE(r.ctx, x.exe.c_str());
  ASSERT_EQ(rt_error_count(), 0) << rt_error_last();
  ASSERT_NE((uint16_t)(h >> 16), OB_NO_CLASS);
  EXPECT_EQ((int16_t)(h & 0xFFFF), 0);
  EXPECT_STREQ(OB_CLASS_NAME(r.ctx, (uint16_t)(h >> 16), 0), "main");
  // The list: system types, the executable, the libraries beside it.
  std::vector<std::string> nodes = r.nodes();
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0], std::string("1:") + OB_TYPES_LIBRARY);
  EXPECT_EQ(nodes[1], "0:" + x.exe);
  EXPECT_EQ(nodes[2], "0:" + x.dir.file("one.kvd"));
  EXPECT_EQ(nodes[3], "0:" + x.dir.file("two.kvd"));  // nowhere: never looked for on a search path
  // The table: three entries, the system types attached to the first node.
  EXPECT_EQ(v(r.ctx->group_count), 3);
  EXPECT_EQ(v(r.ctx->group_step), 10);
  EXPECT_STREQ(v(r.ctx->group_table[1].name), "w_1.win");
  EXPECT_EQ(v(r.ctx->group_table[1].lib), nullptr);
  EXPECT_EQ(v(r.ctx->group_table[1].lock), OB_LOCK_NONE);
  EXPECT_EQ(v(r.ctx->group_table[2].lock), OB_LOCK_TYPEDEF);
  EXPECT_EQ(v(r.ctx->typedef_group_id), 2);
  EXPECT_NE(v(r.ctx->typedef_group), nullptr);
  EXPECT_EQ(v(r.ctx->group_table[1].group), nullptr);  // loaded on demand only
  EXPECT_STREQ(v(r.ctx->appl_library), x.exe.c_str());
}

TEST(ObExeStart, FailuresAreTheRunTimeErrorsWithTheirTexts) {
  EXPECT_EQ(text(551), "Failure loading dynamic library");
  EXPECT_EQ(text(550), "Application reference could not be resolved");
  EXPECT_EQ(text(511), "Object file is out of date, must be converted to current version");
  Exe x;
  {
    // No system type group: 551.
    x.put_manifest(manifest("main.apl", {}, {"main.apl"}));
    ExeRun r;
    EXPECT_EQ(OB_INIT_EXECUTABLE(r.ctx, x.exe.c_str()), OB_CLASS_HANDLE(-1, OB_NO_CLASS));
    EXPECT_EQ(rt_error_last(), 551);
    EXPECT_EQ(r.nodes().size(), 2u);  // system types and the executable
  }
  {
    // The application entry is in no library: 550.
    rt_error_reset();
    x.put_manifest(manifest("other.apl", {}, {"other.apl", "_typedef.grp"}));
    ExeRun r;
    EXPECT_EQ(OB_INIT_EXECUTABLE(r.ctx, x.exe.c_str()), OB_CLASS_HANDLE(-1, OB_NO_CLASS));
    EXPECT_EQ(rt_error_last(), 550);
    EXPECT_EQ(v(r.ctx->appl_name), nullptr);
  }
  {
    // The application object is older than any readable version: 511.
    rt_error_reset();
    x.put_manifest(manifest("main.apl", {}, {"main.apl", "_typedef.grp"}));
    x.set_version("main.apl", 3, 20);
    ExeRun r;
    EXPECT_EQ(OB_INIT_EXECUTABLE(r.ctx, x.exe.c_str()), OB_CLASS_HANDLE(-1, OB_NO_CLASS));
    EXPECT_EQ(rt_error_last(), 511);
  }
  {
    // No manifest, or a file that is no library: nothing reported.
    rt_error_reset();
    ExeRun r;
    EXPECT_EQ(OB_INIT_EXECUTABLE(r.ctx, x.dir.file("none.exe").c_str()), OB_CLASS_HANDLE(-1, OB_NO_CLASS));
    EXPECT_EQ(rt_error_count(), 0);
  }
}

TEST(ObExeStart, DamagedManifestsAreRefused) {
  ObManifestParts p;
  std::string good = manifest("main.apl", {"a.kvd"}, {"main.apl", "_typedef.grp"});
  ASSERT_EQ(ob_check_exe_manifest((const uint8_t*)good.data(), (uint32_t)good.size(), &p), 1);
  EXPECT_EQ(p.libraries, 1);
  EXPECT_EQ(p.groups, 2);
  EXPECT_EQ(p.library_names, 11u);
  // Every shorter image is refused, and so is one with a byte after the end.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_EQ(ob_check_exe_manifest((const uint8_t*)good.data(), (uint32_t)n, &p), 0) << n;
  std::string longer = good + 'x';
  EXPECT_EQ(ob_check_exe_manifest((const uint8_t*)longer.data(), (uint32_t)longer.size(), &p), 0);
  const std::vector<std::string> bad = {
      manifest("main.apl", {"../evil.kvd"}, {"_typedef.grp"}),
      manifest("main.apl", {"/tmp/evil.kvd"}, {"_typedef.grp"}),
      manifest("main.apl", {"c:evil.kvd"}, {"_typedef.grp"}),
      manifest("main.apl", {"dir\\evil.kvd"}, {"_typedef.grp"}),
      manifest("main.apl", {""}, {"_typedef.grp"}),
      manifest("", {}, {"_typedef.grp"}),
      manifest("main.apl", {}, {std::string(300, 'g')}),
  };
  for (auto& m : bad) EXPECT_EQ(ob_check_exe_manifest((const uint8_t*)m.data(), (uint32_t)m.size(), &p), 0);
  // A group count past what the image holds.
  std::string counted = std::string("main.apl") + '\0' + '\0' + '\0' + '\xFF' + '\x7F';
  EXPECT_EQ(ob_check_exe_manifest((const uint8_t*)counted.data(), (uint32_t)counted.size(), &p), 0);
  // Applying a damaged manifest builds nothing.
  ExeRun r;
  EXPECT_EQ(ob_apply_exe_manifest(r.ctx, "x.exe", (const uint8_t*)counted.data(), (uint32_t)counted.size()),
            OB_CLASS_HANDLE(-1, OB_NO_CLASS));
  EXPECT_EQ(v(r.ctx->group_count), 0);
}

}  // namespace
