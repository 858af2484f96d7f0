// WinExec: starting a program by its command line.
//
// The first word of the command line names the program; the rest (after the
// blanks that follow it) is the program's own command line.  Words follow
// the 16-bit C run-time's rules (w16::command_line_split): blanks and tabs
// separate words; a double quote starts or ends a quoted part in which blanks
// are kept; 2n backslashes before a quote give n backslashes and the quote
// counts as above, 2n + 1 give n backslashes and a literal quote; other
// backslashes are plain; inside a quoted part "" is a literal quote.
//
// Programs of this system run inside the desktop.  A program is one of ours
// when its name's stem ("SALES" of "C:\APPS\SALES.EXE", compared without
// regard to case) was registered with w16::program_register, or when a
// registered opener claims the program file (w16::program_register_opener:
// asked with the host path of a file that exists, e.g. a built executable).
// It runs as a new task of the same desktop, so it sees the caller's windows:
// entry(instance, command-line tail, show command) on the new task, which
// first runs when the caller gives the processor away.  WinExec answers the
// instance handle of the program's module (32 or more).
//
// Any other program is a file, found as win16/dosname.h maps names: a name
// with a folder part as it stands; a bare name in the current folder, the
// Windows folder, the system folder, the folder of the running executable,
// then the folders of PATH; a name without an extension is tried as written
// and then with ".EXE".  It is started with posix_spawn (never through a
// shell) with argv[0] its host path and the other words of the command line
// as its arguments, the environment inherited; nobody waits for it.  WinExec
// answers a value of 32 or more on success, else: 0 out of memory, 2 file not
// found, 3 path not found (its folder does not exist), 11 not a program (not
// an executable file).
#pragma once
#include "win16/types.h"
#ifdef __cplusplus
#include <string>
#include <vector>
#endif

#ifdef __cplusplus
extern "C" {
#endif

UINT WinExec(LPCSTR command_line, UINT show);

#ifdef __cplusplus
}

namespace w16 {

typedef int (*ProgramEntry)(HINSTANCE instance, const char* command_line, int16_t show);
// A function that answers the entry of a program file of ours (host path),
// or null for a file it does not know.
typedef ProgramEntry (*ProgramOpener)(const char* host_path);

// Registers (or, with a null entry, forgets) a program of this system by
// its name's stem; false for an empty name.
bool program_register(const char* name, ProgramEntry entry);
void program_register_opener(ProgramOpener opener);   // null openers are ignored
void program_unregister_all();                          // names and openers (for tests)
// The task of the program WinExec started last inside the desktop (0: none
// yet), so a caller can task_join it.
HTASK winexec_last_task();
// The words of a command line by the rules above.
std::vector<std::string> command_line_split(const char* command_line);

}  // namespace w16
#endif
