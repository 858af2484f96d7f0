// The launcher's opener: WinExec of a built executable runs its application
// as a task of the same desktop (here, the test's), from the file's own
// path; files that are not built executables are left to the platform.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>

#include "kvasm.h"
#include "kvlopen.h"
#include "kvtest.h"
#include "kvutil/kvstg.h"
#include "ob/appbuild.h"
#include "ob/obinfo.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/obsource.h"
#include "ob/typedefs.h"
#include "win16/desktop_testhooks.h"
#include "win16/window.h"
#include "win16/winexec.h"

namespace {

const char* kApp = R"(object application shop
  script open
        return 0 0
  end script
end
)";

std::string launcher() { return std::string(getenv("KV_BUILD_DIR") ? getenv("KV_BUILD_DIR") : ".") + "/bin/kvlaunch"; }

// The application built into an executable that begins with the launcher.
bool build(const std::string& lib, const std::string& exe) {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  std::string error, l = lib, out = exe, program = launcher();
  bool ok = kvasm_assemble(ctx, kApp, lib, &error);
  EXPECT_TRUE(ok) << error;
  if (ctx->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ctx);
  char* paths[1] = {l.data()};
  OB_SET_LIBLIST(ctx, paths, 1);
  OB_SET_DEFAULT_APPL(ctx, l.c_str(), "shop");
  ok = ok && OB_OPEN_TYPEDEF_GROUP(ctx, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0) == 1;
  ObBuildLibItem item{0, l.data()};
  ShList* list = SHLIST_NEW(ctx->storage, ctx->temp_pool);
  SHLIST_INSERT(list, &item);
  ObBuildRequest request{out.data(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(program.c_str())), list, 0, 0};
  ok = ok && OB_CREATE_EXECUTABLE(ctx, &request, 0) == 1;
  SHLIST_DELETE(list);
  if (ctx->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ctx);
  OB_MGR_TERMINATE(ctx);
  KVSTG_END(storage);
  return ok;
}

TEST(LauncherOpener, WinExecOfABuiltExecutableRunsItOnTheSameDesktop) {
  kvtest::TempDir dir;
  std::string lib = dir.file("shop.kvl"), exe = dir.file("shop"), other = dir.file("again");
  ASSERT_TRUE(build(lib, exe));
  ASSERT_TRUE(build(lib, other));
  w16::program_unregister_all();
  // Registered from a built executable (as the launcher at its head does):
  // only the program at its start counts.
  kvl_register_opener(exe);
  EXPECT_TRUE(kvl_is_built_executable(other.c_str()));
  EXPECT_TRUE(kvl_is_built_executable(exe.c_str()));
  EXPECT_FALSE(kvl_is_built_executable(launcher().c_str())) << "the launcher alone has no application";
  EXPECT_FALSE(kvl_is_built_executable(lib.c_str()));
  EXPECT_FALSE(kvl_is_built_executable(dir.file("none").c_str()));
  UINT started = WinExec((other + " /kvdebug").c_str(), SW_SHOWNORMAL);
  EXPECT_GE(started, 32u);
  HTASK task = w16::winexec_last_task();
  ASSERT_NE(task, 0);
  EXPECT_EQ(w16::task_join(task), 0);
  std::ifstream in(other + ".dbg");
  std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(trace.find("event script\tOPEN for class SHOP"), std::string::npos) << trace;
  w16::program_unregister_all();
}

}  // namespace
