// kvlaunch: the program at the head of every built executable.  The build
// (OB_CREATE_EXECUTABLE with this program's path as creation argument) writes
// the program's bytes and then the library container of the application;
// started from a shell, the program runs the application stored behind it.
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
// The run.  The program is a task of the desktop: it runs the application
// through the window runtime's run entry with its own module instance (the
// platform's module table knows the program and its path), the arguments
// after the program name joined by blanks and SW_SHOWNORMAL (kvlopen.h).  The
// exit status is the run's result: the quit code of its last message loop (0
// when the application's last window closed); a start-up failure (run-time
// errors 550, 551, 511... of the object manager's start-up, each shown as the
// system's box on standard error), or a run-time error that ended the run
// because the application's systemerror event did not take it, ends the
// program with exit status 1; an error that the event took leaves the
// status to the run's end.  The program is one a person started: without
// scripted input and without a terminal it says that it waits for input
// (win16/scriptin.h).
// Before the run it registers with the platform's program registration, so
// that WinExec of a built executable runs it as a task of the same desktop.
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "kvlopen.h"
#include "win16/module.h"
#include "win16/scriptin.h"
#include "win16/user.h"
#include "win16/window.h"

namespace {

std::string kvl_own_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A start-up failure before the runtime could report it: the system's box.
int kvl_fatal(const char* what) {
  std::string text = std::string("Fatal Application Error.\n\n") + what;
  MessageBox(0, text.c_str(), "Kolvane Unable To Continue", MB_ICONSTOP | MB_SYSTEMMODAL);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  HINSTANCE instance = W16ModuleFromAddress(reinterpret_cast<const void*>(&kvl_own_path));
  if (instance < 32) return kvl_fatal("The program cannot find its own module");
  kvl_register_opener(kvl_own_path());
  w16::script_announce_waiting();
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  int status = kvl_run(instance, line.c_str(), SW_SHOWNORMAL);
  fflush(stdout);
  fflush(stderr);
  return status;
}
