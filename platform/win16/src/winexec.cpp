// WinExec: programs of this system as new desktop tasks, other programs with
// posix_spawn, and the C run-time's rules for splitting a command line.
#include <errno.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>
#include "desk.h"
#include "win16/desktop_testhooks.h"
#include "win16/dosname.h"
#include "win16/kernel.h"
#include "win16/module.h"
#include "win16/winexec.h"

// Starts a program from a command line and returns a 16-bit result, where values below 32 are
// errors. WinExec splits off the first word and looks its stem up in the registered names. If none
// matches, it resolves the word to a host file and offers that file to the openers, and only then
// spawns it as a host process. Registered and opened programs run as tasks inside this process and
// get the raw rest of the line, while spawned ones get split words. The names, openers and last
// task handle live in one shared registry.
extern char** environ;

namespace w16desk {
namespace {

struct Registry {
  std::vector<std::pair<std::string, w16::ProgramEntry>> names;   // upper-case stems
  std::vector<w16::ProgramOpener> openers;
  HTASK last_task = 0;
};

// Allocated on first use and never freed, so the registry stays usable while other static objects
// are being destroyed.
Registry& reg() {
  static Registry* r = new Registry;
  return *r;
}

std::string upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// The stem of a program name: no folder, no extension.
std::string stem(const std::string& name) {
  size_t slash = name.find_last_of("\\/:");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  size_t dot = base.rfind('.');
  // A dot in first place is kept, so ".X" does not become an empty stem. "C:\APPS\edit.v2.exe"
  // gives "EDIT.V2".
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return upper(base);
}

// Only a dot after the last separator counts, so "A.B\PROG" has no extension and find_program will
// also try it with ".EXE".
bool has_extension(const std::string& name) {
  size_t slash = name.find_last_of("\\/:");
  size_t dot = name.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// Splits one word off `p` (the run-time's rules); false at the end.
bool next_word(const char*& p, std::string* out) {
  while (*p == ' ' || *p == '\t') ++p;
  // Only blanks were left. An empty quoted word ("") passes this test and is returned as an empty
  // string with true.
  if (!*p) return false;
  out->clear();
  bool quoted = false;
  while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
    if (*p == '\\') {
      size_t n = 0;
      while (*p == '\\') {
        ++n;
        ++p;
      }
      if (*p == '"') {
        // Backslashes are special only before a quote: each pair gives one, and an odd one left
        // over makes the quote literal. Three and a quote give one backslash and a quote
        // character. After an even count the quote is not consumed, so the next pass treats it as
        // a delimiter.
        out->append(n / 2, '\\');
        if (n % 2) {
          out->push_back('"');
          ++p;
        }
      } else {
        out->append(n, '\\');
      }
      continue;
    }
    if (*p == '"') {
      // A doubled quote inside quotes gives one quote character and the quoted part goes on.
      if (quoted && p[1] == '"') {
        out->push_back('"');
        p += 2;
        continue;
      }
      quoted = !quoted;
      ++p;
      continue;
    }
    out->push_back(*p++);
  }
  return true;
}

enum class Found { Yes, NoFile, NoFolder };

Found file_state(const std::string& host) {
  struct stat st;
  // Something that exists but is not a regular file, such as a folder, is reported as NoFile.
  if (stat(host.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? Found::Yes : Found::NoFile;
  size_t slash = host.find_last_of('/');
  std::string folder = slash == std::string::npos || slash == 0 ? "/" : host.substr(0, slash);
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? Found::NoFile : Found::NoFolder;
}

// The host path of the program file; 0 or the WinExec error.
UINT find_program(const std::string& name, std::string* out) {
  std::vector<std::string> tries{name};
  if (!has_extension(name)) tries.push_back(name + ".EXE");
  // A name with a folder is looked for only there. The result is 3 if the path cannot be mapped or
  // its folder is missing, and 2 if only the file is missing.
  if (w16::has_folder(name.c_str())) {
    UINT err = 2;
    for (const std::string& t : tries) {
      std::string host;
      if (!w16::host_path(t.c_str(), host)) return 3;
      Found f = file_state(host);
      if (f == Found::Yes) {
        *out = host;
        return 0;
      }
      if (f == Found::NoFolder) err = 3;
    }
    return err;
  }
  std::vector<std::string> folders;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) folders.push_back(cwd);
  folders.push_back(w16::windows_dir());
  folders.push_back(w16::system_dir());
  folders.push_back(w16::program_dir());
  for (const std::string& f : w16::split_folder_list(getenv("PATH"))) folders.push_back(f);
  for (const std::string& folder : folders) {
    // Relative and empty entries are skipped; the earliest folder that holds a match wins, and
    // within it the exact name goes before the ".EXE" form.
    if (folder.empty() || folder[0] != '/') continue;
    for (const std::string& t : tries) {
      std::string host;
      if (!w16::host_path((folder + "/" + t).c_str(), host)) continue;
      if (file_state(host) == Found::Yes) {
        *out = host;
        return 0;
      }
    }
  }
  return 2;
}

w16::ProgramEntry registered(const std::string& name) {
  std::string s = stem(name);
  for (const auto& [n, e] : reg().names)
    if (n == s) return e;
  return nullptr;
}

UINT run_inside(w16::ProgramEntry entry, const std::string& tail, UINT show) {
  HINSTANCE instance = W16ModuleFromAddress(reinterpret_cast<const void*>(entry));
  // Results below 32 mean failure to the caller, so a smaller instance is raised to 32.
  if (instance < 32) instance = 32;
  // The lambda holds its own copy of the tail, because the task may run after WinExec has
  // returned.
  HTASK t = w16::task_start([entry, instance, tail, show] {
    return entry(instance, tail.c_str(), static_cast<int16_t>(show));
  });
  if (!t) return 0;
  reg().last_task = t;
  return instance;
}

UINT spawn(const std::string& host, const std::vector<std::string>& words) {
  if (access(host.c_str(), X_OK) != 0) return 11;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(host.c_str()));
  // Starts at 1 because the resolved host path takes the place of the typed program name. The
  // pointers borrow from host and words, which outlive the posix_spawn call.
  for (size_t i = 1; i < words.size(); ++i) argv.push_back(const_cast<char*>(words[i].c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, host.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc == ENOMEM || rc == EAGAIN) return 0;
  if (rc == ENOENT) return 2;
  if (rc != 0) return 11;
  // The child's end is collected so that it leaves no zombie behind.
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  // Setting the top bit keeps the value clear of the error range whatever the pid: 70000 (0x11170)
  // gives 0x9170.
  return static_cast<UINT>(0x8000 | (pid & 0x7FFF));
}

}  // namespace
}  // namespace w16desk

using namespace w16desk;

extern "C" UINT WinExec(LPCSTR command_line, UINT show) {
  task_enter();
  if (!command_line) return 2;
  const char* p = command_line;
  std::string program;
  if (!next_word(p, &program)) return 2;
  while (*p == ' ' || *p == '\t') ++p;
  std::string tail = p;
  // Registered names go before the file search, so such a program needs no file on disk, and a
  // folder typed before its name is ignored.
  if (w16::ProgramEntry e = registered(program)) return run_inside(e, tail, show);
  std::string host;
  if (UINT err = find_program(program, &host)) return err;
  for (w16::ProgramOpener o : reg().openers)
    if (w16::ProgramEntry e = o(host.c_str())) return run_inside(e, tail, show);
  return spawn(host, w16::command_line_split(command_line));
}

namespace w16 {

// Adds, replaces or, with a null entry, removes a name. Removing an unknown name still returns
// true; false means only that the name was null or empty.
bool program_register(const char* name, ProgramEntry entry) {
  task_enter();
  if (!name || !*name) return false;
  std::string s = stem(name);
  auto& v = reg().names;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->first == s) {
      if (entry) it->second = entry;
      else v.erase(it);
      return true;
    }
  if (entry) v.emplace_back(s, entry);
  return true;
}

void program_register_opener(ProgramOpener opener) {
  task_enter();
  // Openers are asked in the order they were added and the first non-null answer wins. The same
  // opener added twice is kept twice.
  if (opener) reg().openers.push_back(opener);
}

void program_unregister_all() {
  task_enter();
  reg().names.clear();
  reg().openers.clear();
  reg().last_task = 0;
}

HTASK winexec_last_task() {
  task_enter();
  return reg().last_task;
}

std::vector<std::string> command_line_split(const char* command_line) {
  std::vector<std::string> out;
  if (!command_line) return out;
  const char* p = command_line;
  std::string w;
  while (next_word(p, &w)) out.push_back(w);
  return out;
}

}  // namespace w16
