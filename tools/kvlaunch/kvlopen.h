// kvlopen: how the launcher runs the application behind a built executable,
// and how it has the platform start other built executables on the same
// desktop (WinExec).
//
// kvl_run calls FN_RUNEXECUTABLE with the module instance of the executable
// (a module the platform's module table knows, so the runtime finds the
// file's path and its start-up manifest from it), previous instance 0, the
// command line, the show state and icon resource 1.  Its answer is the exit
// status: the quit code of the run's last message loop, or 1 when a
// run-time error ended the run with its box (a start-up error, or an error
// that the application's system-error event did not take); an error that
// the event took leaves the status to the run's end.
//
// kvl_register_opener registers an opener with the platform's program
// registration: a file that begins with the launcher program's bytes (the
// ELF program at the start of the file at the path given: the launcher
// itself, or a built executable, whose container follows the program) and
// has more after them is a built executable; WinExec of it runs it as a new task of the same desktop, with a
// module of the file's path.
#pragma once
#include <stdint.h>

#include <string>

#include "win16/types.h"

int kvl_run(HINSTANCE instance, const char* command_line, int16_t show);
void kvl_register_opener(const std::string& launcher_path);
bool kvl_is_built_executable(const char* host_path);
