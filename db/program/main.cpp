// ozsqlrun: the SQL engine as a program of the platform desktop.
//
// The program registers the engine's entry under the name OZSQLRUN, so that
// any task of the desktop can WinExec "OZSQLRUN ..." and get an engine as a
// task of that desktop, then starts one itself with its own command line and
// waits for it: the exit code is the engine's start-up code, or the code its
// message loop ended with.  SIGINT and SIGTERM close the engine's main window
// as a user would (an unanswered confirmation takes its default button), so
// the databases stop with a checkpoint.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "program/stopsignals.h"
#include "engine/base/msgwin.h"
#include "win16/desktop_testhooks.h"
#include "win16/message.h"
#include "win16/window.h"
#include "win16/winexec.h"

namespace {

int engine_entry(HINSTANCE instance, const char* command_line, int16_t show) {
  return shell_main(instance, command_line, show);
}

// One argument as the engine's command-line split reads it back.
std::string quoted(const char* arg) {
  if (*arg && !strpbrk(arg, " \t\r\n\"\\")) return arg;
  std::string out = "\"";
  for (const char* p = arg; *p; p++) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "\"";
}

// A stop signal closes the engine's main window.
void close_main_window() {
  if (shell_main_window) PostMessage(shell_main_window, WM_CLOSE, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  stopsig::watch_stop_signals(close_main_window);
  const char* tmp = getenv("TMPDIR");
  setenv("TMP", tmp && *tmp ? tmp : "/tmp", 0);
  w16::program_register("OZSQLRUN", engine_entry);
  std::string command = "OZSQLRUN";
  for (int i = 1; i < argc; i++) command += ' ' + quoted(argv[i]);
  UINT started = WinExec(command.c_str(), SW_SHOWNORMAL);
  if (started < 32) return 255;
  return w16::task_join(w16::winexec_last_task());
}
