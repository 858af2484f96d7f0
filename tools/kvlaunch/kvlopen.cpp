// The launcher's run and opener (see kvlopen.h).
#include "kvlopen.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>

#include "engine/rterror.h"
#include "fn/fnrunctl.h"
#include "win16/module.h"
#include "win16/module_testhooks.h"
#include "win16/user.h"
#include "win16/winexec.h"

namespace {

constexpr int kStartFailed = 1;

struct Opener {
  std::mutex lock;
  std::string launcher;             // the launcher program's bytes
  std::deque<std::string> claimed;  // files claimed, in the order WinExec starts their tasks
};

Opener& opener() {
  static Opener o;
  return o;
}

// The entry of a built executable that WinExec started: its own module (the
// file's path), then the run.
int kvl_entry(HINSTANCE, const char* command_line, int16_t show) {
  std::string path;
  {
    std::lock_guard<std::mutex> g(opener().lock);
    if (opener().claimed.empty()) return kStartFailed;
    path = opener().claimed.front();
    opener().claimed.pop_front();
  }
  HMODULE module = w16::module_add_virtual(path.c_str());
  if (!module) return kStartFailed;
  w16::task_set_module(module);
  int status = kvl_run(module, command_line, show);
  w16::task_set_module(0);
  w16::module_remove_virtual(module);
  return status;
}

w16::ProgramEntry kvl_open(const char* host_path) {
  if (!kvl_is_built_executable(host_path)) return nullptr;
  std::lock_guard<std::mutex> g(opener().lock);
  opener().claimed.emplace_back(host_path);
  return &kvl_entry;
}

// The launcher program's own bytes: the ELF file's extent (its headers,
// segments and section headers); a built executable has the application's
// container after them.
std::string elf_extent(const std::string& file) {
  auto u16 = [&](size_t at) { return at + 2 <= file.size() ? uint32_t(uint8_t(file[at]) | uint8_t(file[at + 1]) << 8) : 0u; };
  auto u32 = [&](size_t at) { return at + 4 <= file.size() ? u16(at) | u16(at + 2) << 16 : 0u; };
  if (file.size() < 52 || file.compare(0, 4, "\x7f" "ELF") != 0 || file[4] != 1) return std::string();
  uint64_t end = uint64_t(u32(32)) + uint64_t(u16(46)) * u16(48);
  uint32_t ph = u32(28), phsize = u16(42), phnum = u16(44);
  for (uint32_t i = 0; i < phnum; ++i) {
    size_t at = ph + size_t(i) * phsize;
    end = std::max<uint64_t>(end, uint64_t(u32(at + 4)) + u32(at + 16));
  }
  return end > file.size() ? std::string() : file.substr(0, size_t(end));
}

}  // namespace

int kvl_run(HINSTANCE instance, const char* command_line, int16_t show) {
  uint16_t errors = rt_error_unhandled_count();
  std::string line = command_line ? command_line : "";
  int16_t result = FN_RUNEXECUTABLE(instance, 0, line.data(), static_cast<uint16_t>(show), MAKEINTRESOURCE(1));
  // An error the application's system-error event took is part of the run;
  // one that ended the run (its box shown) makes the status 1.
  if (result == 0 && rt_error_unhandled_count() != errors) return kStartFailed;
  return result;
}

bool kvl_is_built_executable(const char* host_path) {
  std::string own;
  {
    std::lock_guard<std::mutex> g(opener().lock);
    own = opener().launcher;
  }
  if (own.empty() || !host_path) return false;
  std::ifstream in(host_path, std::ios::binary);
  if (!in) return false;
  std::string head(own.size() + 1, '\0');
  in.read(&head[0], static_cast<std::streamsize>(head.size()));
  return static_cast<size_t>(in.gcount()) > own.size() && head.compare(0, own.size(), own) == 0;
}

void kvl_register_opener(const std::string& launcher_path) {
  std::ifstream in(launcher_path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  {
    std::lock_guard<std::mutex> g(opener().lock);
    opener().launcher = elf_extent(bytes);
  }
  w16::program_register_opener(&kvl_open);
}
