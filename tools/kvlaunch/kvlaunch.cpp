// kvlaunch: the program at the head of every built executable.  The build
// (OB_CREATE_EXECUTABLE with this program's path as creation argument) writes
// the program's bytes and then the library container of the application;
// started from a shell, the program takes its own path and runs the
// application stored behind it.
//
// Finding the runtime.  The program is linked to the runtime's libraries
// (kvutil, kvengine, kvfuncs, the platform) and looks for them beside itself
// first (an installed runtime folder: ./lib or ../lib), then in the build
// tree's lib folder.  Everything else is found from the runtime's own folder:
// the modules it loads by name (the platform's module path starts there) and
// the system type library kvtypes.dll (the library manager looks in its own
// folder), so no setting is needed to start a built executable from any
// folder.
//
// The start-up.  The program makes the run's storage, object-manager context
// (mode 2) and engine context and applies the start-up manifest with
// OB_INIT_EXECUTABLE on its own path.  Every failure there reaches the user as
// the system's own message box (run-time errors 550, 551, 511...; the
// platform writes each box to standard error as one line) and the program
// ends with exit status 1.
//
// The run entry.  The window runtime's start of a run is not built yet: after
// a successful start-up the program reports on standard output the path, the
// application class the manifest named and the group table it built, says on
// standard error that the run entry is not built yet, and ends with exit
// status 3 (nothing of the application has run).
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "engine/rterror.h"
#include "kvutil/kvstg.h"
#include "ob/appbuild.h"
#include "ob/objapi.h"
#include "ob/obmanip.h"
#include "rt/rtengine.h"
#include "win16/user.h"

namespace {

constexpr int kStartFailed = 1;
constexpr int kRunEntryMissing = 3;

std::string kvl_own_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A start-up failure without a context to report it through: the system's
// fatal box.
int kvl_fatal(const char* what) {
  std::string text = std::string("Fatal Application Error.\n\n") + what;
  MessageBox(0, text.c_str(), "Kolvane Unable To Continue", MB_ICONSTOP | MB_SYSTEMMODAL);
  return kStartFailed;
}

int kvl_run_entry(const std::string& path) {
  StgContext* storage = KVSTG_BEGIN(0);
  if (!storage) return kvl_fatal("No storage for the run");
  ObContext* ob = OB_MGR_INIT(nullptr, storage);
  if (!ob) {
    KVSTG_END(storage);
    return kvl_fatal("No object manager for the run");
  }
  OB_SET_MODE(ob, OB_MODE_RUN_EXE);
  ob->run_flags |= 3u;
  RtEngineContext* engine = RT_INIT(ob, storage);
  int status = kStartFailed;
  if (!engine) {
    kvl_fatal("No engine for the run");
  } else {
    uint16_t errors = rt_error_count();
    ObClassHandle app = OB_INIT_EXECUTABLE(ob, path.c_str());
    uint16_t cls = static_cast<uint16_t>(app >> 16);
    int16_t group = OB_INST_GROUP(app);
    if (cls != OB_NO_CLASS && group != OB_NO_GROUP) {
      const char* name = OB_CLASS_NAME(ob, cls, group);
      printf("executable: %s\n", path.c_str());
      printf("application: %s (group %d, class %u)\n", name ? name : "", group, static_cast<unsigned>(cls));
      for (uint16_t i = 0; i < ob->group_count; ++i)
        printf("group %u: %s\n", static_cast<unsigned>(i), ob->group_table[i].name ? ob->group_table[i].name : "");
      fflush(stdout);
      fprintf(stderr, "kvlaunch: %s: the run entry is not built yet; the application was not run\n", path.c_str());
      status = kRunEntryMissing;
    } else if (rt_error_count() == errors) {
      // A file the library manager cannot open, or one without a start-up
      // manifest: no error box was shown yet.
      RT_ERROR(engine, 550);
    }
  }
  if (engine) RT_TERMINATE(engine);
  OB_MGR_TERMINATE(ob);
  KVSTG_END(storage);
  return status;
}

}  // namespace

int main() {
  std::string path = kvl_own_path();
  if (path.empty()) return kvl_fatal("The program cannot find its own path");
  return kvl_run_entry(path);
}
