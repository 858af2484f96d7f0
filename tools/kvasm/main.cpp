// kvasm <library> <text file> [--exe <executable>]: assembles the text file
// into the library; with --exe also builds the executable of the
// application the text declares (OB_CREATE_EXECUTABLE with the launcher
// program kvlaunch beside this program), printing the link messages of a
// failed build.
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kvasm.h"
#include "kvutil/kvstg.h"
#include "kvutil/shlist.h"
#include "ob/appbuild.h"
#include "ob/obinfo.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/obsource.h"
#include "ob/typedefs.h"

namespace {

// The launcher is looked for beside the program itself, through the /proc/self/exe link, so the
// current folder of the shell does not matter.
std::string own_folder() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length. On
  // failure (-1) the path stays empty, no slash is found and "." is returned.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  size_t slash = path.find_last_of('/');
  // "/opt/kv/kvasm" gives "/opt/kv"; "/kvasm" gives an empty string, which still makes "/kvlaunch"
  // once the caller adds its part.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Builds the executable of the application in the library; 0 or 1.
int build_executable(const std::string& library, const std::string& application, const std::string& output) {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  // Only a successful OB_CREATE_EXECUTABLE clears this, so a null context or unreadable system
  // types also end as 1.
  int status = 1;
  if (ctx) {
    // The path array and the build item take a writable char*, hence the copy. Both strings must
    // live until the build call returns, since the request holds only their addresses.
    std::string lib = library, launcher = own_folder() + "/kvlaunch";
    char* paths[1] = {lib.data()};
    OB_SET_LIBLIST(ctx, paths, 1);
    OB_SET_DEFAULT_APPL(ctx, lib.c_str(), application.c_str());
    if (OB_OPEN_TYPEDEF_GROUP(ctx, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0) != 1) {
      fprintf(stderr, "kvasm: the system types (%s) cannot be read\n", OB_TYPES_LIBRARY);
    } else {
      ObBuildLibItem item{0, lib.data()};
      ShList* list = SHLIST_NEW(ctx->storage, ctx->temp_pool);
      SHLIST_INSERT(list, &item);
      ObBuildRequest request{const_cast<char*>(output.c_str()), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(launcher.c_str())),
                             list, 0, 0};
      if (OB_CREATE_EXECUTABLE(ctx, &request, 0) == 1) {
        status = 0;
      } else {
        fprintf(stderr, "kvasm: %s: the executable was not built\n", output.c_str());
        ShList* errors = ctx->link_errors;
        for (char* s = errors ? static_cast<char*>(SHLIST_GET_FIRST(errors)) : nullptr; s;
             s = static_cast<char*>(SHLIST_GET_NEXT(errors)))
          fprintf(stderr, "%s\n", s);
      }
      // The list was made from the context's storage and pool, so it goes before the manager and
      // the storage end.
      SHLIST_DELETE(list);
    }
    if (ctx->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ctx);
    OB_MGR_TERMINATE(ctx);
  }
  KVSTG_END(storage);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string exe;
  if (argc == 5 && strcmp(argv[3], "--exe") == 0) exe = argv[4];
  // An argument count of 4, a wrong option or an empty executable name all leave exe empty and end
  // here with status 2.
  if (argc != 3 && exe.empty()) {
    fprintf(stderr, "usage: kvasm <library> <text file> [--exe <executable>]\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    fprintf(stderr, "kvasm: cannot read %s\n", argv[2]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  std::string error;
  bool ok = ctx && kvasm_assemble(ctx, text.str(), argv[1], &error);
  if (!ok) fprintf(stderr, "kvasm: %s: %s\n", argv[2], ctx ? error.c_str() : "no object manager");
  // The application the text declared (its object's name).
  std::string application;
  // Copied while the context still exists. Only the last extension is cut: "sales.apl" becomes
  // "sales", "a.b.apl" becomes "a.b".
  if (ok && ctx->appl_name) {
    application = ctx->appl_name;
    size_t dot = application.rfind('.');
    if (dot != std::string::npos) application.resize(dot);
  }
  // This context ends before build_executable begins its own, which reads the library back from
  // disk.
  if (ctx && ctx->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ctx);
  if (ctx) OB_MGR_TERMINATE(ctx);
  KVSTG_END(storage);
  if (!ok) return 1;
  if (exe.empty()) return 0;
  // The library has already been written at this point; only the executable is refused.
  if (application.empty()) {
    fprintf(stderr, "kvasm: %s declares no application object; no executable is built\n", argv[2]);
    return 1;
  }
  return build_executable(argv[1], application, exe);
}
