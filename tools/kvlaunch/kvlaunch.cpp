// kvlaunch: the program at the head of every built executable.  The build
// (OB_CREATE_EXECUTABLE with this program's path as creation argument) writes
// the program's bytes and then the library container of the application;
// started from a shell, the program takes its own path and runs the
// application stored behind it.
//
// The run entry.  The window runtime's start of a run is not built yet, so
// the launcher's own entry stands in for it: it makes the run's storage,
// object-manager context (mode 2) and engine context, applies the start-up
// manifest with OB_INIT_EXECUTABLE on its own path, and reports on standard
// output that the run entry was reached, the path, the application class
// the manifest named and the group table it built.  Exit status 0 when the
// application class was found, 1 otherwise.
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "kvutil/kvstg.h"
#include "ob/appbuild.h"
#include "ob/objapi.h"
#include "ob/obmanip.h"
#include "rt/rtengine.h"

namespace {

std::string kvl_own_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

int kvl_run_entry(const std::string& path) {
  printf("run entry reached: %s\n", path.c_str());
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ob = storage ? OB_MGR_INIT(nullptr, storage) : nullptr;
  if (!ob) {
    printf("no object manager\n");
    if (storage) KVSTG_END(storage);
    return 1;
  }
  OB_SET_MODE(ob, OB_MODE_RUN_EXE);
  ob->run_flags |= 3u;
  RtEngineContext* engine = RT_INIT(ob, storage);
  ObClassHandle app = OB_INIT_EXECUTABLE(ob, path.c_str());
  uint16_t cls = static_cast<uint16_t>(app >> 16);
  int16_t group = OB_INST_GROUP(app);
  int status = 1;
  if (cls != OB_NO_CLASS && group != OB_NO_GROUP) {
    const char* name = OB_CLASS_NAME(ob, cls, group);
    printf("application: %s (group %d, class %u)\n", name ? name : "", group, static_cast<unsigned>(cls));
    status = 0;
  } else {
    printf("application: none\n");
  }
  for (uint16_t i = 0; i < ob->group_count; ++i)
    printf("group %u: %s\n", static_cast<unsigned>(i), ob->group_table[i].name ? ob->group_table[i].name : "");
  fflush(stdout);
  if (engine) RT_TERMINATE(engine);
  OB_MGR_TERMINATE(ob);
  KVSTG_END(storage);
  return status;
}

}  // namespace

int main() {
  std::string path = kvl_own_path();
  if (path.empty()) {
    fprintf(stderr, "kvlaunch: cannot find its own path\n");
    return 1;
  }
  return kvl_run_entry(path);
}
