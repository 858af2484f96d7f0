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
// The run.  The program is a task of the desktop: it calls the window
// runtime's run entry FN_RUNEXECUTABLE with its own module instance (the
// platform's module table knows the program, so the runtime finds the
// executable's path and its start-up manifest from it), previous instance 0,
// the arguments after the program name joined by blanks, SW_SHOWNORMAL and
// its icon (resource 1).  The exit status is the run's result: the quit code
// of its last message loop (0 when the application's last window closed).
// A start-up failure (run-time errors 550, 551, 511... of the object
// manager's start-up, each shown as the system's box on standard error) ends
// the program with exit status 1.
//
// Other built executables.  The program registers an opener with the
// platform's program registration: WinExec of a file that begins with this
// program's own bytes (a built executable) runs that application as a new
// task of the same desktop, with a module of the file's path.
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <mutex>
#include <string>

#include "engine/rterror.h"
#include "fn/fnrunctl.h"
#include "win16/module.h"
#include "win16/module_testhooks.h"
#include "win16/user.h"
#include "win16/window.h"
#include "win16/winexec.h"

namespace {

constexpr int kStartFailed = 1;

std::string kvl_own_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A start-up failure before the runtime could report it: the system's box.
int kvl_fatal(const char* what) {
  std::string text = std::string("Fatal Application Error.\n\n") + what;
  MessageBox(0, text.c_str(), "Kolvane Unable To Continue", MB_ICONSTOP | MB_SYSTEMMODAL);
  return kStartFailed;
}

// One run of the application behind the module's file.
int kvl_run(HINSTANCE instance, const char* command_line, int16_t show) {
  uint16_t errors = rt_error_count();
  std::string line = command_line ? command_line : "";
  int16_t result = FN_RUNEXECUTABLE(instance, 0, line.data(), static_cast<uint16_t>(show), MAKEINTRESOURCE(1));
  // Nothing ran and the start-up showed an error box: a failed start.
  if (result == 0 && rt_error_count() != errors) return kStartFailed;
  return result;
}

// The files the opener claimed, in the order WinExec starts their tasks.
struct Claimed {
  std::mutex lock;
  std::deque<std::string> paths;
};

Claimed& claimed() {
  static Claimed c;
  return c;
}

// A built executable begins with this program's bytes and has more after.
bool kvl_is_built_executable(const char* host_path) {
  static const std::string own = [] {
    std::ifstream in(kvl_own_path(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  if (own.empty() || !host_path) return false;
  std::ifstream in(host_path, std::ios::binary);
  if (!in) return false;
  std::string head(own.size() + 1, '\0');
  in.read(&head[0], static_cast<std::streamsize>(head.size()));
  return static_cast<size_t>(in.gcount()) > own.size() && head.compare(0, own.size(), own) == 0;
}

// The entry of a built executable that WinExec started: its own module (the
// file's path), then the run.
int kvl_entry(HINSTANCE, const char* command_line, int16_t show) {
  std::string path;
  {
    std::lock_guard<std::mutex> g(claimed().lock);
    if (claimed().paths.empty()) return kStartFailed;
    path = claimed().paths.front();
    claimed().paths.pop_front();
  }
  HMODULE module = w16::module_add_virtual(path.c_str());
  if (!module) return kvl_fatal("No module for the program");
  w16::task_set_module(module);
  int status = kvl_run(module, command_line, show);
  w16::task_set_module(0);
  w16::module_remove_virtual(module);
  return status;
}

w16::ProgramEntry kvl_opener(const char* host_path) {
  if (!kvl_is_built_executable(host_path)) return nullptr;
  std::lock_guard<std::mutex> g(claimed().lock);
  claimed().paths.emplace_back(host_path);
  return &kvl_entry;
}

}  // namespace

int main(int argc, char** argv) {
  HINSTANCE instance = W16ModuleFromAddress(reinterpret_cast<const void*>(&kvl_run));
  if (instance < 32) return kvl_fatal("The program cannot find its own module");
  w16::program_register_opener(&kvl_opener);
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
